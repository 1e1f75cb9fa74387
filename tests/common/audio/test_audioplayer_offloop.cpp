// The player with an event loop: sentences are decoded on a worker thread
// while the loop runs on, the loop plays them when they are ready, and a
// sentence asked for while another is heard waits for its end unless it is
// more urgent.
#include "common/audio/xr_audioplayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <glib.h>

#include "common/container/xr_bytes.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_eventloop.h"
#include "platform/esd/xr_esd_capture.h"
#include "platform/esd/xr_wavformat.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/wav_writer.h"

namespace {

// A decoder of "*.ogg" prompts whose decoding waits at a gate until the test
// opens it: a long decode for as long as the test needs.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0; // decodes waiting or done
    std::vector<BYTE> samples;
};
Gate* g_gate = nullptr;

class GatedDecoder : public XrPromptDecoder {
public:
    std::uint32_t get_size() override { return static_cast<std::uint32_t>(xr_wav::HEADER_SIZE + g_gate->samples.size()); }
    bool open(const XrString& name, int width) override
    {
        std::string n;
        return to_platform_path(name, false, n) && width == 16 && n.size() > 9 && n.compare(n.size() - 9, 9, "/long.ogg") == 0;
    }
    std::unique_ptr<BYTE[]> get_wav_data() override
    {
        std::unique_lock<std::mutex> lock(g_gate->mutex);
        ++g_gate->entered;
        g_gate->changed.notify_all();
        g_gate->changed.wait(lock, [] { return g_gate->open; });
        std::unique_ptr<BYTE[]> image(new BYTE[get_size()]);
        xr_wav::put_header(image.get(), 1, 22050, 16, static_cast<std::uint32_t>(g_gate->samples.size()));
        std::copy(g_gate->samples.begin(), g_gate->samples.end(), image.get() + xr_wav::SAMPLES);
        return image;
    }
    static std::unique_ptr<XrPromptDecoder> create() { return std::make_unique<GatedDecoder>(); }
};

// Counts the firings of a loop timeout.
struct Ticker : XrEventHandler {
    int fired = 0;
    void execute(XrEventloopBase*, void*) override { ++fired; }
};

class AudioPlayerOffLoopTest : public ::testing::Test {
public:
    void SetUp() override
    {
        dir = root.make_dirs("/media/mmc1/kestrova/sounds/eng");
        g_gate = &gate;
        gate.samples = wav_tone16(22050, 1, 30000, 440.0);
        XrAudioFile::set_decoder_factory(&GatedDecoder::create);
        // The gated prompt exists as WAV too, so that only its Ogg twin is decoded.
        short_prompt = prompt("b.wav", 700);
        prompt("long.wav", 10);
        prompt("two.wav", 44100); // 2 s
        prompt("c.wav", 900);
        ASSERT_TRUE(player.set_event_loop(&loop));
    }
    void TearDown() override
    {
        open_gate();
        player.set_event_loop(nullptr);
        XrAudioFile::set_decoder_factory(nullptr);
        g_gate = nullptr;
    }

    XrWavDef prompt(const std::string& name, std::uint32_t frames)
    {
        XrWavDef s;
        s.rate = 22050;
        s.bits = 16;
        s.channels = 1;
        s.samples = wav_tone16(22050, 1, frames, 300.0 + static_cast<double>(frames));
        EXPECT_TRUE(write_wav_file(dir + "/" + name, s));
        return s;
    }
    std::unique_ptr<XrSimpleArray<XrString>> names(std::initializer_list<const char*> list) const
    {
        auto a = std::make_unique<XrSimpleArray<XrString>>(8);
        for (const char* n : list)
            a->append(from_platform_path((dir + "/" + n).c_str()));
        return a;
    }
    // Runs the loop until done() holds; false after sixty seconds.
    bool pump_until(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (!g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool decode_waiting()
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        return gate.entered > 0;
    }
    void open_gate()
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
        gate.changed.notify_all();
    }
    std::vector<BYTE> played_samples() const
    {
        const std::vector<BYTE> file = capture.read();
        return file.size() < xr_wav::HEADER_SIZE ? std::vector<BYTE>()
                                                 : std::vector<BYTE>(file.begin() + xr_wav::HEADER_SIZE, file.end());
    }

    XrTempRoot root;
    XrEsdCapture capture{root.dir() + "/capture"};
    std::string dir;
    Gate gate;
    XrWavDef short_prompt;
    XrEventLoop loop;
    XrAudioPlayer player{1};
};

TEST_F(AudioPlayerOffLoopTest, LoopRunsWhileALongSentenceDecodesAndThenItPlays)
{
    ASSERT_EQ(player.play_files(*names({"long.wav", "b.wav"})), XrAudioPlayerBase::PLAYED);
    EXPECT_TRUE(player.is_playing());
    ASSERT_TRUE(pump_until([&] { return decode_waiting(); }));

    // The decode holds its thread, not the loop: a timer armed now fires.
    Ticker ticker;
    ASSERT_TRUE(loop.add_timeout(0, 5, &ticker, nullptr));
    ASSERT_TRUE(pump_until([&] { return ticker.fired > 0; }));
    EXPECT_TRUE(capture.plays().empty());
    EXPECT_TRUE(player.is_playing());

    open_gate();
    ASSERT_TRUE(pump_until([&] { return !player.is_decoding(); }));
    ASSERT_EQ(capture.plays().size(), 1u);
    std::vector<BYTE> expected = gate.samples;
    expected.insert(expected.end(), short_prompt.samples.begin(), short_prompt.samples.end());
    EXPECT_EQ(played_samples(), expected);
    EXPECT_TRUE(player.is_playing()); // 1.39 s of sound
    EXPECT_EQ(player.get_cache_count(), 2);
}

TEST_F(AudioPlayerOffLoopTest, SentenceCutShortWhileDecodingNeverPlays)
{
    struct Case {
        const char* what;
        std::function<void(AudioPlayerOffLoopTest&)> cut;
        bool playing_after; // is_playing() right after the cut
        std::size_t plays_of_b; // the short prompt played as the cut
    };
    const Case cases[] = {
        {"stop", [](AudioPlayerOffLoopTest& t) { t.player.stop(); }, false, 0},
        {"more urgent sentence",
         [](AudioPlayerOffLoopTest& t) { t.player.play_files(*t.names({"b.wav"}), XrAudioPlayerBase::URGENT); }, true,
         1},
        {"muted", [](AudioPlayerOffLoopTest& t) { t.player.set_muted(true); }, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = capture.plays().size();
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.open = false;
            gate.entered = 0;
        }
        player.clear_cache();
        ASSERT_EQ(player.play_files(*names({"long.wav"})), XrAudioPlayerBase::PLAYED);
        ASSERT_TRUE(pump_until([&] { return decode_waiting(); }));
        c.cut(*this);
        EXPECT_EQ(player.is_playing(), c.playing_after);
        open_gate();
        ASSERT_TRUE(pump_until([&] { return !player.is_decoding(); }));
        player.set_muted(false);
        // A sentence after the cut one: the worker hands both back in order.
        player.stop();
        ASSERT_EQ(player.play_files(*names({"b.wav"})), XrAudioPlayerBase::PLAYED);
        ASSERT_TRUE(pump_until([&] { return !player.is_decoding(); }));
        const auto plays = capture.plays();
        ASSERT_EQ(plays.size(), before + c.plays_of_b + 1);
        for (std::size_t i = before; i < plays.size(); ++i)
            EXPECT_EQ(capture.read(plays[i].file).size(), xr_wav::HEADER_SIZE + short_prompt.samples.size()) << i;
    }
}

// A sentence with a prompt whose file is missing or shorter than a WAV
// header fails at once, as without a loop: in silence and while another
// sentence is heard; nothing is decoded and nothing waits.
TEST_F(AudioPlayerOffLoopTest, MissingOrShortPromptFailsTheSentenceAtOnce)
{
    using P = XrAudioPlayerBase;
    {
        std::ofstream short_file(dir + "/short.wav", std::ios::binary);
        short_file << std::string(xr_wav::HEADER_SIZE - 1, 'R');
    }
    for (const bool heard : {false, true}) {
        SCOPED_TRACE(heard ? "while a sentence is heard" : "in silence");
        if (heard) {
            ASSERT_EQ(player.play_files(*names({"two.wav"})), P::PLAYED);
            ASSERT_TRUE(pump_until([&] { return !capture.plays().empty(); }));
        }
        for (const char* missing : {"missing.wav", "short.wav"}) {
            SCOPED_TRACE(missing);
            EXPECT_EQ(player.play_files(*names({"b.wav", missing})), P::FAILED);
            EXPECT_EQ(player.play_file(names({missing})->get_items()[0], P::URGENT), P::FAILED);
            EXPECT_FALSE(player.is_decoding());
            EXPECT_EQ(player.get_waiting_count(), 0);
        }
    }
    player.stop();
    // The prompts that are there still play.
    const std::size_t before = capture.plays().size();
    EXPECT_EQ(player.play_files(*names({"b.wav"})), P::PLAYED);
    ASSERT_TRUE(pump_until([&] { return capture.plays().size() == before + 1; }));
    EXPECT_EQ(played_samples(), short_prompt.samples);
}

// A prompt that is there but cannot be loaded is found off the loop: the
// sentence is on its way (PLAYED) and then plays nothing, and the cache keeps
// the prompts that did load.
TEST_F(AudioPlayerOffLoopTest, UnloadablePromptPlaysNothingAndTheCacheKeepsTheLoadedOnes)
{
    {
        std::ofstream damaged(dir + "/damaged.wav", std::ios::binary);
        damaged << std::string(2 * xr_wav::HEADER_SIZE, 'x');
    }
    ASSERT_TRUE(player.preload(names({"b.wav"})->get_items()[0]));
    EXPECT_EQ(player.play_files(*names({"b.wav", "damaged.wav"})), XrAudioPlayerBase::PLAYED);
    ASSERT_TRUE(pump_until([&] { return !player.is_decoding(); }));
    EXPECT_TRUE(capture.plays().empty());
    EXPECT_FALSE(player.is_playing());
    EXPECT_EQ(player.get_cache_count(), 1);

    // The pinned prompt survives a memory squeeze while it is out decoding.
    open_gate();
    EXPECT_EQ(player.play_files(*names({"b.wav", "long.wav", "b.wav"})), XrAudioPlayerBase::PLAYED);
    player.free_memory();
    ASSERT_TRUE(pump_until([&] { return !player.is_decoding(); }));
    ASSERT_EQ(capture.plays().size(), 1u);
    EXPECT_EQ(played_samples().size(), 2 * short_prompt.samples.size() + gate.samples.size());
    player.free_memory();
    EXPECT_EQ(player.get_cache_count(), 1);

    // Muted: nothing is decoded at all.
    player.set_muted(true);
    EXPECT_EQ(player.play_files(*names({"long.wav"})), XrAudioPlayerBase::PLAYED);
    EXPECT_FALSE(player.is_decoding());
}

// What the sound daemon heard of each sentence, in order: its prompt (by
// length), when it began, how long it is and how long it played (cut
// short when a kill line follows it).
struct Heard {
    std::string prompt;
    long long at = 0;
    long long length = 0;
    long long played = 0;
};

std::vector<Heard> heard(const XrEsdCapture& capture, const std::vector<std::pair<std::string, std::size_t>>& sizes)
{
    std::vector<Heard> out;
    for (const XrEsdLogLine& l : capture.log()) {
        if (l.what == "play") {
            Heard h;
            const std::size_t size = capture.read(l.file).size();
            for (const auto& [name, bytes] : sizes)
                if (bytes == size)
                    h.prompt = name;
            h.at = l.time;
            h.length = h.played = l.duration;
            out.push_back(h);
        } else if (l.what == "kill" && !out.empty()) {
            out.back().played = l.time - out.back().at;
        }
    }
    return out;
}

// A long sentence is being heard when a second one is asked for: a second one
// of the same urgency or a lower one (but the lead-in) waits and is heard
// whole after it; a more urgent one cuts it; a lead-in tone is dropped.
TEST_F(AudioPlayerOffLoopTest, SecondSentenceWaitsForTheOneHeardUnlessMoreUrgent)
{
    using P = XrAudioPlayerBase;
    const std::vector<std::pair<std::string, std::size_t>> sizes = {{"two", xr_wav::HEADER_SIZE + 44100 * 2},
                                                                    {"b", xr_wav::HEADER_SIZE + 700 * 2}};
    const struct {
        P::Urgency first, second;
        const char* then; // "waits", "cuts" or "dropped"
    } cases[] = {
        {P::NORMAL, P::NORMAL, "waits"}, {P::URGENT, P::URGENT, "waits"}, {P::URGENT, P::NORMAL, "waits"},
        {P::NORMAL, P::URGENT, "cuts"},  {P::LEAD_IN, P::NORMAL, "cuts"}, {P::NORMAL, P::LEAD_IN, "dropped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        const std::size_t before = capture.plays().size();
        ASSERT_EQ(player.play_files(*names({"two.wav"}), c.first), P::PLAYED);
        ASSERT_TRUE(pump_until([&] { return capture.plays().size() == before + 1; }));
        ASSERT_EQ(player.play_files(*names({"b.wav"}), c.second), P::PLAYED);
        ASSERT_TRUE(pump_until([&] { return !player.is_playing(); }));

        const std::vector<Heard> h = heard(capture, sizes);
        const std::string then = c.then;
        ASSERT_EQ(h.size(), before + (then == "dropped" ? 1 : 2));
        const Heard& first = h[before];
        EXPECT_EQ(first.prompt, "two");
        EXPECT_EQ(first.length, 2000);
        if (then != "cuts") {
            EXPECT_EQ(first.played, 2000);
        }
        if (then == "dropped")
            continue;
        const Heard& second = h[before + 1];
        EXPECT_EQ(second.prompt, "b");
        EXPECT_EQ(second.played, second.length);
        if (then == "waits")
            EXPECT_GE(second.at, first.at + first.length);
        else
            EXPECT_LT(first.played, 2000);
    }
}

// Sentences that wait are heard in the order asked; an urgent one goes ahead
// and drops the less urgent ones waiting (they name what it makes stale); the
// same sentence asked for while it is heard or waits is known as such; a
// fifth waiting one is refused.
TEST_F(AudioPlayerOffLoopTest, WaitingSentencesFollowInOrderAndAnUrgentOneDropsThem)
{
    using P = XrAudioPlayerBase;
    const std::vector<std::pair<std::string, std::size_t>> sizes = {
        {"two", xr_wav::HEADER_SIZE + 44100 * 2}, {"b", xr_wav::HEADER_SIZE + 700 * 2}, {"c", xr_wav::HEADER_SIZE + 900 * 2}};
    const auto order = [&] {
        std::string out;
        for (const Heard& h : heard(capture, sizes))
            out += h.prompt + (h.played < h.length ? "(cut) " : " ");
        return out;
    };

    ASSERT_EQ(player.play_files(*names({"two.wav"})), P::PLAYED);
    ASSERT_EQ(player.play_files(*names({"b.wav"})), P::PLAYED);
    ASSERT_EQ(player.play_files(*names({"c.wav"})), P::PLAYED);
    EXPECT_EQ(player.get_waiting_count(), 2);
    EXPECT_TRUE(player.is_heard_or_waiting(*names({"two.wav"})));
    EXPECT_TRUE(player.is_heard_or_waiting(*names({"c.wav"})));
    EXPECT_FALSE(player.is_heard_or_waiting(*names({"b.wav", "c.wav"})));
    ASSERT_TRUE(pump_until([&] { return !player.is_playing(); }));
    EXPECT_EQ(order(), "two b c ");
    EXPECT_FALSE(player.is_heard_or_waiting(*names({"c.wav"})));

    // The urgent sentence cuts the one heard and the waiting one is dropped;
    // a normal one asked for after it follows it.
    ASSERT_EQ(player.play_files(*names({"two.wav"})), P::PLAYED);
    ASSERT_TRUE(pump_until([&] { return capture.plays().size() == 4; }));
    ASSERT_EQ(player.play_files(*names({"b.wav"})), P::PLAYED);
    ASSERT_EQ(player.play_files(*names({"c.wav"}), P::URGENT), P::PLAYED);
    ASSERT_EQ(player.play_files(*names({"b.wav"})), P::PLAYED);
    ASSERT_TRUE(pump_until([&] { return !player.is_playing(); }));
    EXPECT_EQ(order(), "two b c two(cut) c b ");

    // At most four wait.
    ASSERT_EQ(player.play_files(*names({"two.wav"})), P::PLAYED);
    for (int i = 0; i < P::max_waiting; ++i)
        EXPECT_EQ(player.play_files(*names({i % 2 == 0 ? "b.wav" : "c.wav"})), P::PLAYED) << i;
    EXPECT_EQ(player.play_files(*names({"b.wav"})), P::FAILED);
    EXPECT_EQ(player.get_waiting_count(), P::max_waiting);
    // Going back to no loop drops them.
    player.set_event_loop(nullptr);
    EXPECT_EQ(player.get_waiting_count(), 0);
}

} // namespace
