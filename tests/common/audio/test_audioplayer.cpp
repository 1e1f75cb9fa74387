/*
 * Runs XrAudioPlayer against XrEsdCapture, which stands in for the sound daemon and records plays
 * and kills in a directory. Tests write prompts into a temporary tree, play them singly or as
 * sentences, then compare the recorded images and log entries with the samples they generated. The
 * same route covers volume, timing, reconnection and the prompt cache. Several cache tests delete
 * the files first, so that a later play can succeed from memory alone.
 */
#include "common/audio/xr_audioplayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "common/base/xr_memorynotifier.h"
#include "common/misc/xr_path_resolver.h"
#include "platform/esd/xr_esd_capture.h"
#include "platform/esd/xr_wavformat.h"
#include "support/xr_temp_root.h"
#include "common/misc/xr_text.h"
#include "tools/mapgen/wav_writer.h"

namespace fs = std::filesystem;

namespace {

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { dir = root.make_dirs("/media/mmc1/kestrova/sounds/eng"); }

    // A 16-bit (or 8-bit) mono prompt of frames frames.
    XrWavDef prompt(const std::string& name, std::uint32_t frames, unsigned bits = 16, std::uint32_t rate = 22050,
                     unsigned channels = 1)
    {
        XrWavDef s;
        s.rate = rate;
        s.bits = bits;
        s.channels = channels;
        // Different names usually get different tones, so swapped prompts show up in a comparison:
        // a.wav gives 200 + 37 * (5 + 97) = 3974 Hz, b.wav 4011 Hz. Names of equal length with the
        // same first letter, such as p1.wav and p2.wav, share one tone and cannot be told apart by
        // content.
        const double freq = 200.0 + 37.0 * static_cast<double>(name.size() + name[0]);
        s.samples = bits == 16 ? wav_tone16(rate, channels, frames, freq) : wav_tone8(rate, channels, frames, freq);
        EXPECT_TRUE(write_wav_file(path(name), s));
        return s;
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    XrString wpath(const std::string& name) const { return xr_from_utf8(path(name)); }

    // Callers dereference the returned pointer inside the call, so the array lives until that full
    // expression ends and is gone afterwards.
    std::unique_ptr<XrSimpleArray<XrString>> names(std::initializer_list<const char*> list) const
    {
        auto a = std::make_unique<XrSimpleArray<XrString>>(8);
        for (const char* n : list)
            a->append(wpath(n));
        return a;
    }

    // Must be declared before capture, whose initializer calls root.dir(). Destruction runs the
    // other way, so the capture goes before the tree it writes to.
    XrTempRoot root;
    XrEsdCapture capture{root.dir() + "/capture"};
    std::string dir;
};

// Takes pointers so that the sample vectors are not copied into the list; they need to live only
// for the call.
std::vector<BYTE> concat(std::initializer_list<const std::vector<BYTE>*> parts)
{
    std::vector<BYTE> out;
    for (const auto* p : parts)
        out.insert(out.end(), p->begin(), p->end());
    return out;
}

// Two bytes make one frame of mono input, so out.size() is also the frame count that convert
// expects.
std::vector<BYTE> to8(const std::vector<BYTE>& samples16)
{
    std::vector<BYTE> out(samples16.size() / 2);
    XrWavReader::convert(samples16.data(), 16, out.data(), 8, out.size());
    return out;
}

TEST_F(AudioPlayerTest, SentenceIsOneImageOfAllItsSamples)
{
    const XrWavDef a = prompt("a.wav", 1000);
    const XrWavDef b = prompt("b.wav", 2000);
    // Argument 1 selects 16-bit output and 0 selects 8-bit, as the BITS checks here and in the
    // next test show.
    XrAudioPlayer player(1);
    std::unique_ptr<BYTE[]> buffer;
    std::uint32_t size = 0;
    ASSERT_TRUE(player.make_wav_buffer(*names({"a.wav", "b.wav"}), buffer, size));
    ASSERT_EQ(size, 44u + 6000u);
    // The RIFF size leaves out the first 8 bytes of the image: 44 + 6000 - 8 = 6036.
    EXPECT_EQ(xr_bytes::get_u32_le(buffer.get() + xr_wav::RIFF_SIZE), 6036u);
    EXPECT_EQ(xr_bytes::get_u32_le(buffer.get() + xr_wav::DATA_SIZE), 6000u);
    EXPECT_EQ(xr_bytes::get_u16_le(buffer.get() + xr_wav::BITS), 16u);
    EXPECT_EQ(std::vector<BYTE>(buffer.get() + 44, buffer.get() + size), concat({&a.samples, &b.samples}));
    const std::vector<BYTE> image(buffer.get(), buffer.get() + size);

    EXPECT_EQ(player.play_files(*names({"a.wav", "b.wav"})), XrAudioPlayerBase::PLAYED);
    auto plays = capture.plays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(capture.read(plays[0].file), image);
    // The exact length is 136.05 ms. The recorded figure is not rounded up, whereas
    // XrAudioPlayer::duration_ms would give 137.
    EXPECT_EQ(plays[0].duration, 136); // 3000 frames at 22050 Hz
    // The cache holds the two prompts, not the joined sentence, although they were asked for
    // twice.
    EXPECT_EQ(player.get_cache_count(), 2);
}

TEST_F(AudioPlayerTest, EightBitPlayerConvertsEveryPrompt)
{
    const XrWavDef a = prompt("a.wav", 1000, 16);
    // Already 8 bits wide, so its samples are expected in the output unchanged, behind the
    // converted ones of a.wav.
    const XrWavDef c = prompt("c.wav", 500, 8);
    XrAudioPlayer player(0);
    ASSERT_EQ(player.get_sample_width(), 8);
    ASSERT_EQ(player.play_files(*names({"a.wav", "c.wav"})), XrAudioPlayerBase::PLAYED);
    const std::vector<BYTE> file = capture.read();
    ASSERT_EQ(file.size(), 44u + 1500u);
    EXPECT_EQ(xr_bytes::get_u16_le(file.data() + xr_wav::BITS), 8u);
    EXPECT_EQ(xr_bytes::get_u16_le(file.data() + xr_wav::BLOCK_ALIGN), 1u);
    const std::vector<BYTE> a8 = to8(a.samples);
    EXPECT_EQ(std::vector<BYTE>(file.begin() + 44, file.end()), concat({&a8, &c.samples}));
}

TEST_F(AudioPlayerTest, PromptsOfDifferentFormatsAreNotJoined)
{
    prompt("a.wav", 1000);
    prompt("slow.wav", 1000, 16, 16000);
    prompt("stereo.wav", 1000, 16, 22050, 2);
    XrAudioPlayer player(1);
    for (const char* other : {"slow.wav", "stereo.wav"}) {
        std::unique_ptr<BYTE[]> buffer;
        // Starts at a nonzero value so that the check for 0 proves that a failed call resets it.
        std::uint32_t size = 1;
        EXPECT_FALSE(player.make_wav_buffer(*names({"a.wav", other}), buffer, size)) << other;
        EXPECT_FALSE(buffer);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(player.play_files(*names({"a.wav", other})), XrAudioPlayerBase::FAILED);
    }
    // A sentence that cannot be joined is refused as a whole; not even its first prompt reaches
    // the daemon.
    EXPECT_TRUE(capture.log().empty());
    // Each plays on its own.
    EXPECT_EQ(player.play_files(*names({"stereo.wav"})), XrAudioPlayerBase::PLAYED);
}

TEST_F(AudioPlayerTest, DamagedPromptFailsItsAnnouncementAndTheNextOnePlays)
{
    prompt("a.wav", 1000);
    prompt("b.wav", 800);
    // At 64 bytes this is long enough to hold a 44-byte header, so it has to be refused for its
    // content and not for its length.
    root.write_file("/media/mmc1/kestrova/sounds/eng/bad.wav", std::string("RIFF") + std::string(60, '\xff'));
    XrAudioPlayer player(0);
    EXPECT_EQ(player.play_files(*names({"a.wav", "bad.wav", "b.wav"})), XrAudioPlayerBase::FAILED);
    EXPECT_EQ(player.play_files(*names({"a.wav", "missing.wav"})), XrAudioPlayerBase::FAILED);
    // A sentence without prompts counts as a failure, unlike a muted one, which reports PLAYED.
    EXPECT_EQ(player.play_files(*names({})), XrAudioPlayerBase::FAILED);
    EXPECT_TRUE(capture.log().empty());

    EXPECT_EQ(player.play_files(*names({"a.wav", "b.wav"})), XrAudioPlayerBase::PLAYED);
    ASSERT_EQ(capture.plays().size(), 1u);
    // Both prompts at 8 bits: 1000 + 800 bytes after the header.
    EXPECT_EQ(capture.read().size(), 44u + 1800u);
}

TEST_F(AudioPlayerTest, MutedPlayerPlaysNothing)
{
    prompt("a.wav", 1000);
    XrAudioPlayer player(0);
    player.set_muted(true);
    // Muting reports success, so callers carry on as if the prompt had been heard. The log shows
    // that the daemon was never asked.
    EXPECT_EQ(player.play_file(wpath("a.wav")), XrAudioPlayerBase::PLAYED);
    EXPECT_FALSE(player.is_playing());
    EXPECT_TRUE(capture.log().empty());
    player.set_muted(false);
    EXPECT_EQ(player.play_file(wpath("a.wav")), XrAudioPlayerBase::PLAYED);
    EXPECT_EQ(capture.plays().size(), 1u);
}

TEST_F(AudioPlayerTest, VolumeStartsAtTheSettingsDefaultAndSetsThePan)
{
    prompt("a.wav", 100);
    XrAudioPlayer player(0);
    EXPECT_EQ(player.get_volume_level(), 3);
    EXPECT_EQ(player.get_volume(), 100);
    ASSERT_EQ(player.play_file(wpath("a.wav")), XrAudioPlayerBase::PLAYED);
    EXPECT_EQ(capture.plays().back().left, 255);
    EXPECT_EQ(capture.plays().back().right, 255);

    struct Case {
        int level;
        int volume;
        int level_back;
        int pan;
    };
    // Levels 0 to 3 stand for volumes 0, 15, 50 and 100, and the pan is that share of 255 rounded
    // down: 15 gives 38.25, so 38, and 50 gives 127.5, so 127. Levels 4 and -1 are expected to
    // read back as 0.
    const Case cases[] = {{1, 15, 1, 38}, {2, 50, 2, 127}, {0, 0, 0, 0}, {4, 0, 0, 0}, {-1, 0, 0, 0}, {3, 100, 3, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        player.set_volume_level(c.level);
        EXPECT_EQ(player.get_volume(), c.volume);
        EXPECT_EQ(player.get_volume_level(), c.level_back);
        ASSERT_EQ(player.play_file(wpath("a.wav")), XrAudioPlayerBase::PLAYED);
        EXPECT_EQ(capture.plays().back().left, c.pan);
        EXPECT_EQ(capture.plays().back().right, c.pan);
    }
}

TEST(AudioPlayerDuration, MillisecondsRoundedUp)
{
    struct Case {
        std::uint32_t bytes;
        unsigned channels;
        std::uint32_t rate;
        unsigned bits;
        std::uint32_t ms;
    };
    // Part milliseconds round up: 1000 bytes at 22050 bytes a second last 45.35 ms and give 46.
    // Zero channels or a zero rate give 0 instead of a division by zero. In the last case bytes *
    // 1000 does not fit in 32 bits; the exact result is 536870911.75.
    const Case cases[] = {
        {33075, 1, 22050, 16, 750}, {1000, 1, 22050, 8, 46},  {88200, 2, 22050, 16, 1000},
        {88204, 2, 22050, 16, 1001}, {31752, 1, 22050, 8, 1440}, {0, 1, 22050, 16, 0},
        {100, 0, 22050, 16, 0},      {100, 1, 0, 16, 0},        {0xFFFFFFFEu, 1, 8000, 8, 536870912u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XrAudioPlayer::duration_ms(c.bytes, c.channels, c.rate, c.bits), c.ms) << c.bytes;
}

TEST_F(AudioPlayerTest, PlayingLastsTheWholePrompt)
{
    prompt("short.wav", 19845); // 900 ms: 0 in whole seconds cut down
    XrAudioPlayer player(0);
    EXPECT_FALSE(player.is_playing());
    // Taken before the play starts, so the time measured can only be longer than the prompt and
    // the lower bound at the end holds.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(player.play_file(wpath("short.wav")), XrAudioPlayerBase::PLAYED);
    EXPECT_TRUE(player.is_playing());
    EXPECT_EQ(capture.plays().back().duration, 900);
    // The limit of 30 seconds keeps a player that never finishes from hanging the run. No tighter
    // upper bound is checked, because a busy machine may wake late.
    while (player.is_playing() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(player.is_playing());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

// Without an event loop nothing can wait for a sentence's end: the next one
// takes its place.
TEST_F(AudioPlayerTest, WithoutALoopTheNextPromptStopsTheOneStillPlaying)
{
    prompt("long.wav", 44100); // 2 s
    prompt("next.wav", 2205);
    XrAudioPlayer player(0);
    ASSERT_EQ(player.play_file(wpath("long.wav")), XrAudioPlayerBase::PLAYED);
    ASSERT_EQ(player.play_file(wpath("next.wav")), XrAudioPlayerBase::PLAYED);
    auto log = capture.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].what, "play");
    EXPECT_EQ(log[1].what, "kill");
    // The kill must name the first prompt's file and come before the second play, so that the two
    // never sound together.
    EXPECT_EQ(log[1].file, log[0].file);
    EXPECT_EQ(log[2].what, "play");

    // Ends the second prompt with a kill of its own. A further stop() with nothing playing must
    // leave the log at four entries.
    player.stop();
    EXPECT_FALSE(player.is_playing());
    log = capture.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].what, "kill");
    EXPECT_EQ(log[3].file, log[2].file);
    // Nothing left to stop.
    player.stop();
    EXPECT_EQ(capture.log().size(), 4u);
}

TEST_F(AudioPlayerTest, CacheKeepsTheTenMostRecentlyUsedPrompts)
{
    XrAudioPlayer player(0);
    // Loads eleven prompts, one more than fits, which pushes out p0.
    for (int i = 0; i <= 10; ++i) {
        const std::string n = "p" + std::to_string(i) + ".wav";
        prompt(n, 100);
        ASSERT_EQ(player.play_file(wpath(n)), XrAudioPlayerBase::PLAYED);
        EXPECT_EQ(player.get_cache_count(), std::min(i + 1, XrAudioPlayerBase::cache_limit));
    }
    // p1 used again: p2 is now the oldest after p0.
    ASSERT_EQ(player.play_file(wpath("p1.wav")), XrAudioPlayerBase::PLAYED);
    // With the files gone, PLAYED can only mean that the prompt was in the cache.
    for (int i = 0; i <= 10; ++i)
        fs::remove(path("p" + std::to_string(i) + ".wav"));
    // Tried first on purpose: a load that fails must not push out a cached prompt, and p1 to p10
    // are all still there afterwards.
    EXPECT_EQ(player.play_file(wpath("p0.wav")), XrAudioPlayerBase::FAILED);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(player.play_file(wpath("p" + std::to_string(i) + ".wav")), XrAudioPlayerBase::PLAYED) << i;
    EXPECT_EQ(player.get_cache_count(), XrAudioPlayerBase::cache_limit);
}

TEST_F(AudioPlayerTest, PinnedPromptsStayUntilTheCacheIsCleared)
{
    XrAudioPlayer player(0);
    prompt("pinned.wav", 100);
    // A preloaded prompt is pinned. It would otherwise be the first to go when the twelve prompts
    // below overrun the cache.
    EXPECT_TRUE(player.preload(wpath("pinned.wav")));
    EXPECT_FALSE(player.preload(wpath("missing.wav")));
    for (int i = 0; i < 12; ++i) {
        const std::string n = "p" + std::to_string(i) + ".wav";
        prompt(n, 100);
        ASSERT_EQ(player.play_file(wpath(n)), XrAudioPlayerBase::PLAYED);
    }
    // The pinned prompt counts towards the limit, leaving one place fewer for the others.
    EXPECT_EQ(player.get_cache_count(), XrAudioPlayerBase::cache_limit);
    fs::remove(path("pinned.wav"));
    EXPECT_EQ(player.play_file(wpath("pinned.wav")), XrAudioPlayerBase::PLAYED);

    // Drops everything except pinned prompts, hence the count of 1. clear_cache() drops those too,
    // and as the file has been removed, the last play fails.
    player.free_memory();
    EXPECT_EQ(player.get_cache_count(), 1);
    EXPECT_EQ(player.play_file(wpath("pinned.wav")), XrAudioPlayerBase::PLAYED);
    player.clear_cache();
    EXPECT_EQ(player.get_cache_count(), 0);
    EXPECT_EQ(player.play_file(wpath("pinned.wav")), XrAudioPlayerBase::FAILED);
}

TEST_F(AudioPlayerTest, EightBitPlayerFreesItsCacheOnLowMemory)
{
    XrMemoryNotifier notifier;
    // Has to be set before the players are built, since the 8-bit player registers with the
    // current instance and the 16-bit one with none.
    XrMemoryNotifier::set_instance(&notifier);
    prompt("a.wav", 100);
    {
        XrAudioPlayer narrow(0);
        XrAudioPlayer wide_player(1);
        EXPECT_EQ(narrow.get_notifier(), &notifier);
        EXPECT_EQ(wide_player.get_notifier(), nullptr);
        ASSERT_EQ(narrow.play_file(wpath("a.wav")), XrAudioPlayerBase::PLAYED);
        ASSERT_EQ(wide_player.play_file(wpath("a.wav")), XrAudioPlayerBase::PLAYED);
        notifier.notify_clients();
        EXPECT_EQ(narrow.get_cache_count(), 0);
        EXPECT_EQ(wide_player.get_cache_count(), 1);
    }
    // The inner block has destroyed both players by now, so this checks that the 8-bit one signed
    // off. The instance is then cleared because notifier is a local object about to vanish.
    EXPECT_EQ(notifier.get_client_count(), 0);
    XrMemoryNotifier::set_instance(nullptr);
}

TEST_F(AudioPlayerTest, BackslashNamesFindTheSamePrompt)
{
    const XrWavDef a = prompt("a.wav", 500);
    XrAudioPlayer player(1);
    const std::string back = root.dir() + "\\media\\mmc1\\kestrova\\sounds\\eng\\a.wav";
    ASSERT_EQ(player.play_file(xr_from_utf8(back)), XrAudioPlayerBase::PLAYED);
    EXPECT_EQ(capture.read().size(), 44u + a.samples.size());
    // The prompt was loaded under its backslash name. Finding it under the slash name without the
    // file shows that both spellings share one cache entry.
    fs::remove(path("a.wav"));
    EXPECT_EQ(player.play_file(wpath("a.wav")), XrAudioPlayerBase::PLAYED);
    EXPECT_EQ(player.get_cache_count(), 1);
}

TEST_F(AudioPlayerTest, SamePromptTwiceInASentence)
{
    const XrWavDef a = prompt("a.wav", 500);
    XrAudioPlayer player(1);
    // The cached image has to survive its first use in the sentence, as the second use copies from
    // the same entry.
    ASSERT_EQ(player.play_files(*names({"a.wav", "a.wav"})), XrAudioPlayerBase::PLAYED);
    const std::vector<BYTE> file = capture.read();
    EXPECT_EQ(std::vector<BYTE>(file.begin() + 44, file.end()), concat({&a.samples, &a.samples}));
    EXPECT_EQ(player.get_cache_count(), 1);
}

TEST_F(AudioPlayerTest, UnreachableDaemonFailsAndTheNextPromptConnectsAgain)
{
    prompt("a.wav", 100);
    XrAudioPlayer player(0);
    const std::string later = root.dir() + "/later";
    {
        // Takes over from the fixture's capture for this block. Its directory does not exist yet,
        // so the first play finds no daemon.
        XrEsdCapture missing(later, false);
        EXPECT_EQ(player.play_file(wpath("a.wav")), XrAudioPlayerBase::FAILED);
        EXPECT_FALSE(player.is_playing());
        fs::create_directories(later);
        EXPECT_EQ(player.play_file(wpath("a.wav")), XrAudioPlayerBase::PLAYED);
        // The sink goes away under a connection that is open.
        fs::remove_all(later);
        // The player held an open connection here. After this failure it must give that connection
        // up, or the next play could not succeed once the directory is back.
        EXPECT_EQ(player.play_file(wpath("a.wav")), XrAudioPlayerBase::FAILED);
        fs::create_directories(later);
        EXPECT_EQ(player.play_file(wpath("a.wav")), XrAudioPlayerBase::PLAYED);
    }
    // A new capture on the same directory reads what was recorded there. The first successful play
    // was wiped out with the directory, which leaves one.
    EXPECT_EQ(XrEsdCapture(later, false).plays().size(), 1u);
}

TEST_F(AudioPlayerTest, ImagesTheDaemonCannotPlayAreRefused)
{
    XrAudioPlayer player(1);
    // Hands the image over to the player, reporting it cut bytes shorter than it is; the buffer
    // itself keeps its full length.
    auto play = [&player](const XrWavDef& s, int cut = 0) {
        const std::vector<BYTE> bytes = wav_file(s);
        std::unique_ptr<BYTE[]> p(new BYTE[bytes.size()]);
        std::memcpy(p.get(), bytes.data(), bytes.size());
        return player.play_buffer(std::move(p), static_cast<std::uint32_t>(bytes.size()) - cut);
    };
    XrWavDef good;
    good.samples = wav_tone16(22050, 1, 100, 300.0);
    EXPECT_EQ(player.play_buffer(nullptr, 100), XrAudioPlayerBase::FAILED);
    XrWavDef tiny = good;
    tiny.samples.resize(2);
    // 44 + 2 - 3 = 43 bytes, one short of a complete header.
    EXPECT_EQ(play(tiny, 3), XrAudioPlayerBase::FAILED);
    XrWavDef three = good;
    three.channels = 3;
    EXPECT_EQ(play(three), XrAudioPlayerBase::FAILED);
    XrWavDef rate0 = good;
    rate0.rate = 0;
    EXPECT_EQ(play(rate0), XrAudioPlayerBase::FAILED);
    XrWavDef long_format = good;
    // A format chunk of 18 bytes instead of 16 moves the samples two bytes on, so they no longer
    // start at offset 44.
    long_format.fmt_body_size = 18;
    EXPECT_EQ(play(long_format), XrAudioPlayerBase::FAILED);
    EXPECT_TRUE(capture.log().empty());

    // A data size beyond the image: what the image holds is played.
    XrWavDef lying = good;
    // The header claims 100000 bytes, but 100 frames of 16 bits make 200, and that is what gets
    // recorded.
    lying.declared_data_size = 100000;
    EXPECT_EQ(play(lying), XrAudioPlayerBase::PLAYED);
    EXPECT_EQ(capture.read().size(), 44u + 200u);
}

} // namespace
