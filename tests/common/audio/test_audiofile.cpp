/*
 * Exercises XrAudioFile against real files in a temporary tree: tests write WAV files and text
 * files posing as Ogg streams, load them with create_for_file, and compare size, header and
 * samples with values worked out in the test. Ogg input goes through FakeDecoder, which reaches
 * the loader by way of the factory given to set_decoder_factory. Its mode and counters are static,
 * so the fixture resets them before a test and removes the factory afterwards. Name handling is
 * checked separately, with no files at all.
 */
#include "common/audio/xr_audiofile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/misc/xr_path_resolver.h"
#include "platform/esd/xr_wavformat.h"
#include "support/xr_temp_root.h"
#include "common/misc/xr_text.h"
#include "tools/mapgen/wav_writer.h"

namespace {

// A stand-in decoder: a file "FAKE" followed by a frame count decodes into
// that many 16-bit mono frames of value 7 (or 0x87 at 8 bits).
struct FakeDecoder : XrPromptDecoder {
    // Picks the stage at which decoding goes wrong. In both failing modes open() still succeeds
    // and get_size() still reports the full size, so a caller learns of the failure from
    // get_wav_data() alone.
    enum Mode { NORMAL, FAIL_DECODE, NOTHING_DECODED };
    // Static because the factory builds the decoder inside XrAudioFile, where a test has no object
    // to configure.
    static inline Mode mode = NORMAL;
    static inline int opened = 0;
    static inline int decoded = 0;

    std::uint32_t frames = 0;
    int width = 16;

    // Follows the width passed to open(): 300 frames give 344 bytes at 8 bits and 644 at 16.
    std::uint32_t get_size() override { return 44 + frames * (width / 8); }
    std::unique_ptr<BYTE[]> get_wav_data() override
    {
        ++decoded;
        if (mode == FAIL_DECODE)
            return nullptr;
        // NOTHING_DECODED puts a zero data size in the header, yet the buffer keeps its full
        // length and its samples. The header field is the sole sign that nothing came out.
        const std::uint32_t d = mode == NOTHING_DECODED ? 0 : frames * (width / 8);
        std::unique_ptr<BYTE[]> image(new BYTE[get_size()]);
        xr_wav::put_header(image.get(), 1, 16000, static_cast<unsigned>(width), d);
        for (std::uint32_t i = 0; i < frames; ++i) {
            if (width == 16)
                xr_bytes::put_u16_le(image.get() + 44 + 2 * i, 7);
            else
                image[44 + i] = 0x87;
        }
        return image;
    }
    bool open(const XrString& name, int w) override
    {
        ++opened;
        const std::string content = XrTempRoot::read_file(xr_utf8(name));
        // rfind with position 0 tests for a prefix. Digits must follow it, since std::stoul throws
        // when it finds no number.
        if (content.rfind("FAKE", 0) != 0)
            return false;
        frames = static_cast<std::uint32_t>(std::stoul(content.substr(4)));
        width = w;
        return true;
    }
    static std::unique_ptr<XrPromptDecoder> create() { return std::make_unique<FakeDecoder>(); }
};

class AudioFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Holds the real path on disk, whereas root.write_file is given the path as seen inside
        // the tree. Both forms name the same directory.
        dir = root.make_dirs("/media/mmc1/kestrova/sounds/eng");
        FakeDecoder::mode = FakeDecoder::NORMAL;
        FakeDecoder::opened = 0;
        FakeDecoder::decoded = 0;
    }
    // The factory outlives a test. Left installed, it would break the part of
    // WavIsUsedWhenTheTwinDoesNotDecode that counts on having no decoder.
    void TearDown() override { XrAudioFile::set_decoder_factory(nullptr); }

    // Returns the path even if writing failed: a fatal ASSERT cannot be used in a function that
    // returns a value, so the failure is recorded and the test goes on.
    std::string put_wav(const std::string& name, const XrWavDef& def)
    {
        EXPECT_TRUE(write_wav_file(dir + "/" + name, def));
        return dir + "/" + name;
    }

    XrTempRoot root;
    std::string dir;
};

XrWavDef tone16(std::uint32_t frames)
{
    XrWavDef s;
    s.samples = wav_tone16(s.rate, 1, frames, 500.0, 30000);
    return s;
}

// Copies the image so that it can be compared as a vector. An empty result stands for a null
// image.
std::vector<BYTE> image_of(XrAudioFile& f)
{
    const BYTE* p = f.get_data();
    return p ? std::vector<BYTE>(p, p + f.get_size()) : std::vector<BYTE>();
}

TEST_F(AudioFileTest, WavIsConvertedToTheTargetWidthFromTheDataChunkOnly)
{
    // A declared value of 1 << 20 claims a mebibyte of samples where 3000 frames of 16 bits fill
    // just 6000 bytes, so the loader has to limit itself to what the file holds.
    struct Case {
        const char* label;
        unsigned bits;
        int width;
        bool chunk_after;
        std::int64_t declared;
    };
    const Case cases[] = {
        {"16 to 8, chunk after the samples", 16, 8, true, -1},
        {"16 to 8, data size beyond the file", 16, 8, false, 1 << 20},
        {"8 to 16, chunk after the samples", 8, 16, true, -1},
        {"16 to 16 with a chunk after", 16, 16, true, -1},
        {"8 to 8", 8, 8, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        XrWavDef def;
        def.bits = c.bits;
        def.samples = c.bits == 16 ? wav_tone16(def.rate, 1, 3000, 440.0, 20000) : wav_tone8(def.rate, 1, 3000, 440.0);
        // These 50000 bytes follow the samples. A loader that read on to the end of the file would
        // return a longer image and fail the size checks below.
        if (c.chunk_after)
            def.after_data.push_back({"LIST", std::vector<BYTE>(50000, 0xEE)});
        def.declared_data_size = c.declared;
        const std::string path = put_wav("p.wav", def);

        auto f = XrAudioFile::create_for_file(xr_from_utf8(path), c.width);
        ASSERT_TRUE(f);
        // 3000 bytes at 8 bits and 6000 at 16, whatever the width of the source file.
        const std::uint32_t data = 3000 * (c.width / 8);
        EXPECT_EQ(f->get_size(), 44 + data);
        const std::vector<BYTE> image = image_of(*f);
        ASSERT_EQ(image.size(), 44 + data);

        std::vector<BYTE> header(44);
        xr_wav::put_header(header.data(), 1, def.rate, static_cast<unsigned>(c.width), data);
        EXPECT_EQ(std::vector<BYTE>(image.begin(), image.begin() + 44), header);
        // The expected samples come from XrWavReader::convert itself, so this test proves which
        // bytes are converted and where they land, not the arithmetic of the conversion.
        std::vector<BYTE> expected(data);
        XrWavReader::convert(def.samples.data(), c.bits, expected.data(), static_cast<unsigned>(c.width), 3000);
        EXPECT_EQ(std::vector<BYTE>(image.begin() + 44, image.end()), expected);
    }
}

TEST_F(AudioFileTest, FilesThePlayerCannotPlayAreRefused)
{
    // Starts from a valid prompt and changes one property, as do the two below, so that a refusal
    // can be traced to that property.
    XrWavDef bits4 = tone16(100);
    bits4.bits = 4;
    XrWavDef bits24 = tone16(100);
    bits24.bits = 24;
    XrWavDef empty = tone16(100);
    empty.samples.clear();
    put_wav("bits4.wav", bits4);
    put_wav("bits24.wav", bits24);
    put_wav("empty.wav", empty);
    root.write_file("/media/mmc1/kestrova/sounds/eng/short.wav", "RIFF\x10\0\0\0WAVE");
    root.write_file("/media/mmc1/kestrova/sounds/eng/text.wav", std::string(100, 'a'));
    for (const char* name : {"missing.wav", "bits4.wav", "bits24.wav", "empty.wav", "short.wav", "text.wav"}) {
        EXPECT_FALSE(XrAudioFile::create_for_file(xr_from_utf8(dir + "/" + name), 8)) << name;
        EXPECT_FALSE(XrAudioFile::create_for_file(xr_from_utf8(dir + "/" + name), 16)) << name;
    }
    // A playable file, so that the refusal of width 12 is due to the width alone. The last check
    // passes the directory itself as the name.
    put_wav("good.wav", tone16(100));
    EXPECT_FALSE(XrAudioFile::create_for_file(xr_from_utf8(dir + "/good.wav"), 12));
    EXPECT_FALSE(XrAudioFile::create_for_file(xr_from_utf8(dir), 16));
}

TEST_F(AudioFileTest, AFileCutShortAfterLoadingGivesNoImage)
{
    const std::string path = put_wav("cut.wav", tone16(4000));
    auto f = XrAudioFile::create_for_file(xr_from_utf8(path), 8);
    ASSERT_TRUE(f);
    // The file held 44 + 8000 bytes. Creation succeeded while it was whole, but the samples are
    // read when get_data() is called, so the loss shows up there as null.
    std::filesystem::resize_file(path, 1000);
    EXPECT_EQ(f->get_data(), nullptr);
}

TEST_F(AudioFileTest, OggTwinIsPreferredAndCachedUnderTheWavName)
{
    XrAudioFile::set_decoder_factory(&FakeDecoder::create);
    // The lengths differ on purpose: the twin's 300 frames give 344 or 644 bytes, the WAV's 5000
    // would give 5044 or 10044, so the size tells which file was used.
    put_wav("left.wav", tone16(5000));
    root.write_file("/media/mmc1/kestrova/sounds/eng/left.ogg", "FAKE300");

    // Asked for with the separators of the prompt tables.
    const std::string asked = root.dir() + "\\media\\mmc1\\kestrova\\sounds\\eng\\left.wav";
    for (int width : {8, 16}) {
        auto f = XrAudioFile::create_for_file(xr_from_utf8(asked), width);
        ASSERT_TRUE(f);
        // The name keeps the .wav ending although the data came from the .ogg, and its backslashes
        // have become slashes.
        EXPECT_EQ(xr_utf8(f->get_name()), dir + "/left.wav");
        EXPECT_EQ(f->get_size(), 44u + 300u * (width / 8));
        const std::vector<BYTE> image = image_of(*f);
        ASSERT_EQ(image.size(), f->get_size());
        // 16000 is the rate FakeDecoder writes, which shows that its header was passed on.
        EXPECT_EQ(xr_bytes::get_u32_le(image.data() + xr_wav::RATE), 16000u);
        EXPECT_EQ(xr_bytes::get_u16_le(image.data() + xr_wav::BITS), width);
    }

    // An Ogg file alone is enough.
    root.write_file("/media/mmc1/kestrova/sounds/eng/only.ogg", "FAKE10");
    auto only = XrAudioFile::create_for_file(xr_from_utf8(dir + "/only.wav"), 16);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->get_size(), 64u);
}

TEST_F(AudioFileTest, WavIsUsedWhenTheTwinDoesNotDecode)
{
    put_wav("right.wav", tone16(5000));
    root.write_file("/media/mmc1/kestrova/sounds/eng/right.ogg", "FAKE300");
    const XrString wav = xr_from_utf8(dir + "/right.wav");

    // No decoder installed.
    auto f = XrAudioFile::create_for_file(wav, 16);
    ASSERT_TRUE(f);
    // 44 + 5000 * 2 bytes, the size of the WAV; the twin would have given 644.
    EXPECT_EQ(f->get_size(), 10044u);

    XrAudioFile::set_decoder_factory(&FakeDecoder::create);
    for (FakeDecoder::Mode mode : {FakeDecoder::FAIL_DECODE, FakeDecoder::NOTHING_DECODED}) {
        FakeDecoder::mode = mode;
        // Since open() succeeds in these modes, create_for_file must run the decoder before it
        // returns; otherwise get_size() could not already be that of the WAV.
        auto g = XrAudioFile::create_for_file(wav, 16);
        ASSERT_TRUE(g) << mode;
        EXPECT_EQ(g->get_size(), 10044u) << mode;
    }
    // Now the failure comes earlier, in open(), because the prefix is missing.
    root.write_file("/media/mmc1/kestrova/sounds/eng/right.ogg", "not a stream");
    FakeDecoder::mode = FakeDecoder::NORMAL;
    auto h = XrAudioFile::create_for_file(wav, 16);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->get_size(), 10044u);

    std::filesystem::remove(dir + "/right.wav");
    EXPECT_FALSE(XrAudioFile::create_for_file(wav, 16));
}

TEST_F(AudioFileTest, ExistenceIsToldFromHeadersWithoutDecoding)
{
    XrAudioFile::set_decoder_factory(&FakeDecoder::create);
    put_wav("wav.wav", tone16(100));
    put_wav("both.wav", tone16(100));
    root.write_file("/media/mmc1/kestrova/sounds/eng/both.ogg", "FAKE300");
    root.write_file("/media/mmc1/kestrova/sounds/eng/ogg.ogg", "FAKE300");
    root.write_file("/media/mmc1/kestrova/sounds/eng/broken.ogg", "not a stream");
    root.write_file("/media/mmc1/kestrova/sounds/eng/text.wav", std::string(100, 'a'));
    XrWavDef bits24 = tone16(100);
    bits24.bits = 24;
    put_wav("bits24.wav", bits24);
    // FakeDecoder accepts any width, so the refusal of ogg.wav at 12 bits has to come from
    // XrAudioFile. For broken.wav there is a twin that does not open and no WAV to fall back on.
    const struct {
        const char* name;
        int width;
        bool exists;
    } cases[] = {
        {"wav.wav", 8, true},     {"wav.wav", 16, true},   {"both.wav", 8, true},     {"ogg.wav", 16, true},
        {"broken.wav", 8, false}, {"text.wav", 8, false},  {"bits24.wav", 8, false},  {"missing.wav", 8, false},
        {"wav.wav", 12, false},   {"ogg.wav", 12, false},
    };
    for (const auto& c : cases) {
        const XrString name = xr_from_utf8(dir + "/" + c.name);
        EXPECT_EQ(XrAudioFile::exists_for_file(name, c.width), c.exists) << c.name << " " << c.width;
        // The same answer as loading the prompt.
        FakeDecoder::decoded = 0;
        EXPECT_EQ(XrAudioFile::create_for_file(name, c.width) != nullptr, c.exists) << c.name << " " << c.width;
    }
    // The loop above also loaded the prompts, which does decode. The counter is cleared and the
    // existence checks run again alone, so that a zero speaks for them.
    FakeDecoder::decoded = 0;
    for (const auto& c : cases)
        XrAudioFile::exists_for_file(xr_from_utf8(dir + "/" + c.name), c.width);
    EXPECT_EQ(FakeDecoder::decoded, 0);
}

TEST(AudioFileNames, OggTwinName)
{
    struct Case {
        const TCHAR* name;
        const TCHAR* twin;
    };
    // Only the last extension of the file name is replaced, and the new one is in lower case
    // whatever the old one was. A dot in a directory name, as in eng.d, does not count as an
    // extension, and a name without one gets .ogg appended.
    const Case cases[] = {
        {L"/s/eng/left.wav", L"/s/eng/left.ogg"},
        {L"/s/eng/LEFT.WAV", L"/s/eng/LEFT.ogg"},
        {L"/s/eng/x.tar.wav", L"/s/eng/x.tar.ogg"},
        {L"\\s\\eng\\left.wav", L"/s/eng/left.ogg"},
        {L"/s/eng.d/left", L"/s/eng.d/left.ogg"},
        {L"left", L"left.ogg"},
        {L"", L".ogg"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(XrAudioFile::ogg_name(c.name) == c.twin) << xr_utf8(c.name);
}

// The three parts are joined with single slashes, and backslashes inside the first part are turned
// as well.
TEST(AudioFileNames, PromptPathsUseSlashes)
{
    EXPECT_TRUE(XrAudioFile::prompt_path(L"/media/mmc1\\kestrova\\sounds", L"sound_eng", L"left.wav") ==
                L"/media/mmc1/kestrova/sounds/sound_eng/left.wav");
    EXPECT_TRUE(XrAudioFile::prompt_path(L"/r", L"s", L"delay.wav") == L"/r/s/delay.wav");
}

} // namespace
