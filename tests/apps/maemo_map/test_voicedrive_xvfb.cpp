// The demo drive with a destination speaks. The navigator starts on an
// empty card by its real start-up path, installs the shipped voice set and
// plays its prompts through the sound daemon stand-in, whose capture folder
// receives every sample. Each captured sample is cut back into the prompt
// files it was joined from; the sentences, in order, are those that
// kestrova-probe drive gives for the same route. Through the demo map's
// roundabout every sentence is heard whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/oggvorbis/xr_oggvorbisfile.h"
#include "common/audio/xr_audiofile.h"
#include "common/audio/xr_wavreader.h"
#include "navigator_run.h"
#include "prompt_capture.h"

namespace fs = std::filesystem;

namespace {

using namespace prompt_capture;

// From the demo track's start two right turns lead to this place (1047 m);
// the route's prompts are the same a metre or a few centimetres a second
// either way, which the replayed drive may be off by.
const char* const destination = "30.9965,-24.0035";
// The voice set on the card, below the root.
const char* const card_voice = "/media/mmc2/map/kestrova/sounds/sound_eng";

// The sentences the probe speaks driving the same route at 12 m/s.
std::vector<Sentence> probe_sentences(const std::string& map, const std::string& from, const std::string& voice)
{
    const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + XrNavigatorRun::binary("tools/probe/kestrova-probe") +
                            " drive " + map + " --from " + from + " --to " + destination + " --speed 43.2 --voice " +
                            voice;
    std::vector<Sentence> sentences;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return sentences;
    char line[1024];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::istringstream words(line);
        std::string second, kind;
        words >> second >> kind;
        if (kind != "prompt")
            continue;
        Sentence s;
        for (std::string w; words >> w;)
            s.push_back(w);
        if (!(s = spoken(s)).empty())
            sentences.push_back(s);
    }
    pclose(p);
    return sentences;
}

class VoiceDriveTest : public XrDemoDriveTest {};

TEST_F(VoiceDriveTest, PromptsOfTheRouteArePlayedThroughTheSoundDaemon)
{
    // The car waits at the demo track's start until the route is there, so
    // that the route starts where the probe's does.
    const std::string start = xr_track_start(track);
    const std::string parked = xr_write_parked_track(root, start);
    const std::string capture = root.make_dirs("/capture");
    run.start({"KESTROVA_DRIVE_TRACK=" + parked, std::string("KESTROVA_DRIVE_DESTINATION=") + destination,
               "KESTROVA_ESD_CAPTURE=" + capture});

    // The drive takes about 90 s; it has ended once the arrival was played.
    std::vector<Sentence> heard;
    std::map<std::string, Bytes> prompts;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < end && (heard.empty() || heard.back() != Sentence{"dest"})) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (prompts.empty() && fs::is_directory(root.dir() + card_voice))
            prompts = load_prompts(root.dir() + card_voice);
        heard.clear();
        for (const std::string& file : played_files(capture)) {
            const std::string wav = XrTempRoot::read_file(capture + "/" + file);
            const Bytes samples = samples_of(reinterpret_cast<const BYTE*>(wav.data()), wav.size());
            Sentence sentence;
            ASSERT_TRUE(cut(samples, 0, prompts, sentence)) << file << " is not a run of prompts\n" << run.output();
            if (!(sentence = spoken(sentence)).empty())
                heard.push_back(sentence);
        }
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();

    // The shipped voice set was installed whole, under the default name.
    ASSERT_GE(prompts.size(), 60u);
    for (const auto& entry : fs::directory_iterator(root.dir() + "/usr/share/kestrova/sounds/english"))
        EXPECT_TRUE(fs::exists(root.dir() + card_voice + "/" + entry.path().filename().string()))
            << entry.path();

    const std::vector<Sentence> expected =
        probe_sentences(root.dir() + "/media/mmc2/map/mapdata", start, root.dir() + card_voice);
    // The start prompt (the first turn ahead), the first turn, the second
    // announced and then taken, and the arrival.
    ASSERT_EQ(expected.size(), 5u) << text(expected);
    EXPECT_EQ(expected.front(), (Sentence{"300", "right"}));
    EXPECT_EQ(expected[1], Sentence{"herer"});
    EXPECT_EQ(expected.back(), Sentence{"dest"});
    EXPECT_EQ(text(heard), text(expected)) << run.output();

    // Every sentence was played whole: only a silent lead-in on its own
    // gives way to the announcement after it.
    for (const Cut& c : cut_samples(capture)) {
        const std::string wav = XrTempRoot::read_file(capture + "/" + c.file);
        Sentence sentence;
        ASSERT_TRUE(cut(samples_of(reinterpret_cast<const BYTE*>(wav.data()), wav.size()), 0, prompts, sentence));
        std::string words;
        for (const std::string& w : sentence)
            words += w + " ";
        EXPECT_EQ(sentence, Sentence{"delay"}) << words << "(" << c.file << ") was stopped after " << c.played_ms
                                               << " of its " << c.length_ms << " ms";
    }
}

// A sentence the sound daemon played: its words, when it began, its length
// and how long it played (milliseconds of the monotonic clock).
struct Played {
    Sentence words;
    long long at = 0;
    long long length = 0;
    long long played = 0;
};

std::vector<Played> played_sentences(const std::string& capture, const std::map<std::string, Bytes>& prompts)
{
    std::vector<Played> out;
    std::map<std::string, std::size_t> by_file;
    for (const std::vector<std::string>& f : log_lines(capture)) {
        if (f.size() == 7 && f[1] == "play") {
            const std::string wav = XrTempRoot::read_file(capture + "/" + f[2]);
            Played p;
            cut(samples_of(reinterpret_cast<const BYTE*>(wav.data()), wav.size()), 0, prompts, p.words);
            p.at = std::stoll(f[0]);
            p.length = p.played = std::stoll(f[6]);
            by_file[f[2]] = out.size();
            out.push_back(p);
        } else if (f.size() >= 3 && f[1] == "kill" && by_file.count(f[2]) != 0) {
            Played& p = out[by_file[f[2]]];
            p.played = std::stoll(f[0]) - p.at;
        }
    }
    return out;
}

std::string describe(const std::vector<Played>& sentences)
{
    std::ostringstream out;
    for (const Played& p : sentences) {
        for (const std::string& w : p.words)
            out << w << " ";
        out << "(" << p.played << " of " << p.length << " ms at " << p.at << ")\n";
    }
    return out.str();
}

// Into the demo map's roundabout from South-West Boulevard, out at its
// second exit and left at the next corner, at 25 m/s: "leave the roundabout,
// then turn left" is still being said when the left turn's "turn left now"
// is due. Each sentence is heard whole, one after the other (before, the turn
// cut the roundabout's sentence short after 2.0 of its 3.5 s); only a silent
// lead-in on its own gives way.
TEST_F(VoiceDriveTest, RoundaboutSentencesAreHeardWhole)
{
    const std::string parked = xr_write_parked_track(root, "30.9979790,-24.0023580");
    const std::string capture = root.make_dirs("/capture");
    run.start({"KESTROVA_DRIVE_TRACK=" + parked, "KESTROVA_DRIVE_DESTINATION=31.0020212,-23.9992140", "KESTROVA_DRIVE_SPEED=25",
               "KESTROVA_ESD_CAPTURE=" + capture});

    std::map<std::string, Bytes> prompts;
    std::vector<Played> heard;
    const auto arrived = [&] {
        if (prompts.empty() && fs::is_directory(root.dir() + card_voice))
            prompts = load_prompts(root.dir() + card_voice);
        if (prompts.empty())
            return false;
        heard = played_sentences(capture, prompts);
        return !heard.empty() && spoken(heard.back().words) == Sentence{"dest"};
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < end && !arrived())
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(run.terminate(), 0) << run.output();
    ASSERT_TRUE(arrived()) << describe(heard) << run.output();

    std::vector<Sentence> words;
    for (const Played& p : heard)
        if (!spoken(p.words).empty())
            words.push_back(spoken(p.words));
    const auto exit = std::find(words.begin(), words.end(), Sentence{"tcexit", "then", "left"});
    ASSERT_NE(exit, words.end()) << describe(heard);
    ASSERT_NE(exit + 1, words.end()) << describe(heard);
    EXPECT_EQ(exit[1], Sentence{"herel"}) << describe(heard);
    EXPECT_NE(std::find(words.begin(), exit, Sentence{"tc", "2e"}), exit) << describe(heard);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const Played& p = heard[i];
        if (spoken(p.words).empty())
            continue;
        EXPECT_EQ(p.played, p.length) << "cut short:\n" << describe(heard);
        if (i > 0) {
            EXPECT_GE(p.at, heard[i - 1].at + heard[i - 1].played) << "over the one before:\n" << describe(heard);
        }
    }
    std::printf("%s", describe(heard).c_str());
}

} // namespace
