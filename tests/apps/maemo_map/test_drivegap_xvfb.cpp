// A minute without fixes before a turn: the navigator drives the demo route
// by its real start-up path and speaks through the sound daemon stand-in
// (whose capture folder is read back). Once the first turn has been
// announced the navigator is stopped for 60 s (SIGSTOP): no fix reaches the
// route layer, as while the car stands at a junction (the application does
// not hand over the fixes of a car standing) or drives through a tunnel.
// When it goes on, the turn's final prompt comes at the turn, after the car
// has driven the way left to it, not at the first fix after the stop.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "navigator_run.h"
#include "prompt_capture.h"

namespace fs = std::filesystem;

namespace {

using namespace prompt_capture;

// From the demo track's start two right turns lead to this place; the first
// is announced at the start.
const char* const destination = "30.9965,-24.0035";
const char* const card_voice = "/media/mmc2/map/kestrova/sounds/sound_eng";

// A sentence heard and when (the monotonic clock's milliseconds, as the
// sound daemon's log has them).
struct Heard {
    Sentence words;
    long long at_ms;
};

// The seconds of the probe's drive of the same route at 12 m/s at which it
// speaks each sentence.
std::vector<std::pair<int, Sentence>> probe_prompts(const std::string& map, const std::string& from,
                                                    const std::string& voice)
{
    const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + XrNavigatorRun::binary("tools/probe/kestrova-probe") +
                            " drive " + map + " --from " + from + " --to " + destination + " --speed 43.2 --voice " +
                            voice;
    std::vector<std::pair<int, Sentence>> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    char line[1024];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::istringstream words(line);
        int second = 0;
        std::string kind;
        words >> second >> kind;
        if (kind != "prompt")
            continue;
        Sentence s;
        for (std::string w; words >> w;)
            s.push_back(w);
        if (!(s = spoken(s)).empty())
            out.emplace_back(second, s);
    }
    pclose(p);
    return out;
}

long long monotonic_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

class DriveGapTest : public XrDemoDriveTest {
protected:
    std::vector<Heard> heard()
    {
        if (prompts.empty() && fs::is_directory(root.dir() + card_voice))
            prompts = load_prompts(root.dir() + card_voice);
        std::vector<Heard> out;
        for (const std::vector<std::string>& fields : log_lines(capture)) {
            if (fields.size() != 7 || fields[1] != "play")
                continue;
            const std::string wav = XrTempRoot::read_file(capture + "/" + fields[2]);
            Sentence s;
            if (cut(samples_of(reinterpret_cast<const BYTE*>(wav.data()), wav.size()), 0, prompts, s) &&
                !(s = spoken(s)).empty())
                out.push_back(Heard{s, std::stoll(fields[0])});
        }
        return out;
    }
    // Waits until a sentence is heard as the n-th (from 0); at most `seconds`
    // (a guard for a failing run).
    bool wait_heard(size_t n, int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (heard().size() <= n) {
            if (std::chrono::steady_clock::now() > end || run.exited())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    std::string capture;
    std::map<std::string, Bytes> prompts;
};

TEST_F(DriveGapTest, TheTurnAfterAMinuteWithoutFixesIsAnnouncedAtTheTurn)
{
    const std::string start = xr_track_start(track);
    const std::string parked = xr_write_parked_track(root, start);
    capture = root.make_dirs("/capture");
    run.start({"KESTROVA_DRIVE_TRACK=" + parked, std::string("KESTROVA_DRIVE_DESTINATION=") + destination,
               "KESTROVA_ESD_CAPTURE=" + capture});

    // The first turn's announcement; the navigator stops right after it.
    ASSERT_TRUE(wait_heard(0, 180)) << run.output();
    ASSERT_EQ(kill(run.pid, SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    const long long resumed = monotonic_ms();
    ASSERT_EQ(kill(run.pid, SIGCONT), 0);
    ASSERT_TRUE(wait_heard(1, 180)) << text([&] {
        std::vector<Sentence> s;
        for (const Heard& h : heard())
            s.push_back(h.words);
        return s;
    }()) << run.output();
    const std::vector<Heard> said = heard();
    EXPECT_EQ(run.terminate(), 0) << run.output();

    // The probe drives the same route without a gap: from the announcement
    // to the turn's final prompt it takes that many fixes, one a second.
    const std::vector<std::pair<int, Sentence>> expected =
        probe_prompts(root.dir() + "/media/mmc2/map/mapdata", start, root.dir() + card_voice);
    ASSERT_GE(expected.size(), 2u);
    ASSERT_EQ(expected[0].second, (Sentence{"300", "right"}));
    ASSERT_EQ(expected[1].second, Sentence{"herer"});
    const int fixes = expected[1].first - expected[0].first;
    ASSERT_GE(fixes, 8) << "the turn lies too near its announcement to tell";

    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[0].words, expected[0].second);
    EXPECT_EQ(said[1].words, Sentence{"herer"});
    // The fixes come a second apart at the soonest; the navigator may have
    // given two more before it stopped.
    const long long after_ms = said[1].at_ms - resumed;
    EXPECT_GE(after_ms, (fixes - 3) * 1000LL)
        << "\"herer\" came " << after_ms << " ms after the stop, the turn " << fixes << " fixes ahead\n"
        << run.output();
}

} // namespace
