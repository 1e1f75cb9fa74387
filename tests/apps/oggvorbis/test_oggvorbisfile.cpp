/*
 * Encodes short test tones to Ogg Vorbis and plays them back through XrOggVorbisFile, checking the
 * WAV image it builds, its seeking, and its answers to wrong, changed or damaged files. The
 * fixture supplies a temporary sounds folder and an encoder helper; a test then calls open() with
 * a sample width and asks get_wav_data() for the image, whose header fields are read by offset.
 * Because Vorbis is lossy, samples are compared by error energy and not byte by byte. The last
 * test goes through XrAudioPlayer and a capture of its output, and depends on the decoder being
 * installed first and removed afterwards.
 */
#include "apps/oggvorbis/xr_oggvorbisfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/audio/xr_audioplayer.h"
#include "common/misc/xr_path_resolver.h"
#include "platform/esd/xr_esd_capture.h"
#include "platform/esd/xr_wavformat.h"
#include "support/xr_temp_root.h"
#include "common/misc/xr_text.h"
#include "tools/mapgen/ogg_writer.h"
#include "tools/mapgen/wav_writer.h"

namespace fs = std::filesystem;

namespace {

// frames counts sample moments, not samples: 3000 frames in two channels make 6000 samples, or
// 12000 bytes.
XrWavDef tone(std::uint32_t frames, unsigned channels = 1, std::uint32_t rate = 22050, double freq = 440.0)
{
    XrWavDef s;
    s.channels = channels;
    s.rate = rate;
    s.samples = wav_tone16(rate, channels, frames, freq, 12000);
    return s;
}

std::vector<BYTE> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<BYTE>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Energy of the difference against the energy of the source (16-bit
// samples, the decoded ones scaled by scale and offset by bias).
double relative_error(const std::vector<BYTE>& source16, const BYTE* decoded, unsigned width, std::size_t count)
{
    // count is in samples over all channels, so a stereo caller passes frames times two. The
    // source must not be silent, since the result is divided by its energy.
    double err = 0;
    double sig = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s = xr_bytes::get_i16_le(source16.data() + 2 * i);
        // 8-bit WAV samples are unsigned with silence at 128, so they are centred and widened to
        // the 16-bit scale: 128 gives 0, 192 gives 64 * 256 = 16384.
        const double d = width == 16 ? xr_bytes::get_i16_le(decoded + 2 * i) : (decoded[i] - 128.0) * 256.0;
        err += (s - d) * (s - d);
        sig += s * s;
    }
    return err / sig;
}

class OggTest : public ::testing::Test {
protected:
    void SetUp() override { dir = root.make_dirs("/media/mmc1/kestrova/sounds/eng"); }
    std::string make_ogg(const std::string& name, const XrWavDef& def)
    {
        const std::string p = dir + "/" + name;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a string. After a failed encoding the test goes on, and its own
        // checks on the file decide what follows.
        EXPECT_TRUE(write_ogg_file(p, def)) << "oggenc";
        return p;
    }

    XrTempRoot root;
    std::string dir;
};

TEST_F(OggTest, MonoPromptDecodesIntoACanonicalImageAtEitherWidth)
{
    const XrWavDef src = tone(22050);
    const std::string p = make_ogg("one.ogg", src);
    struct Case {
        int width;
        std::uint32_t size;
    };
    // The sizes are the 44-byte header plus the samples: 44 + 22050 * 2 = 44144 at 16 bits and 44
    // + 22050 = 22094 at 8 bits. The same stream is opened at both widths, so the width is the
    // decoder's choice and not a property of the file.
    for (const Case c : {Case{16, 44144}, Case{8, 22094}}) {
        SCOPED_TRACE(c.width);
        XrOggVorbisFile f;
        ASSERT_TRUE(f.open(xr_from_utf8(p), c.width));
        EXPECT_EQ(f.get_size(), c.size);
        std::unique_ptr<BYTE[]> image = f.get_wav_data();
        ASSERT_TRUE(image);
        const BYTE* h = image.get();
        const std::uint32_t bytes = static_cast<std::uint32_t>(c.width / 8);
        EXPECT_TRUE(xr_wav::is_tag(h + xr_wav::RIFF_TAG, xr_wav::TAG_RIFF));
        // The RIFF size leaves out the tag and the size field itself, 8 bytes: 44144 gives 44136.
        EXPECT_EQ(xr_bytes::get_u32_le(h + xr_wav::RIFF_SIZE), c.size - 8);
        EXPECT_TRUE(xr_wav::is_tag(h + xr_wav::WAVE_TAG, xr_wav::TAG_WAVE));
        EXPECT_TRUE(xr_wav::is_tag(h + xr_wav::FMT_TAG, xr_wav::TAG_FMT));
        EXPECT_EQ(xr_bytes::get_u32_le(h + xr_wav::FMT_SIZE), 16u);
        EXPECT_EQ(xr_bytes::get_u16_le(h + xr_wav::FORMAT_TAG), 1u);
        EXPECT_EQ(xr_bytes::get_u16_le(h + xr_wav::CHANNELS), 1u);
        EXPECT_EQ(xr_bytes::get_u32_le(h + xr_wav::RATE), 22050u);
        EXPECT_EQ(xr_bytes::get_u32_le(h + xr_wav::BYTE_RATE), 22050u * bytes);
        EXPECT_EQ(xr_bytes::get_u16_le(h + xr_wav::BLOCK_ALIGN), bytes);
        EXPECT_EQ(xr_bytes::get_u16_le(h + xr_wav::BITS), static_cast<unsigned>(c.width));
        EXPECT_TRUE(xr_wav::is_tag(h + xr_wav::DATA_TAG, xr_wav::TAG_DATA));
        EXPECT_EQ(xr_bytes::get_u32_le(h + xr_wav::DATA_SIZE), 22050u * bytes);
        // Less than one percent of the energy may differ. A shift in time or a wrong sample scale
        // would raise the error as well, so this also checks that decoding starts at the first
        // sample.
        EXPECT_LT(relative_error(src.samples, h + xr_wav::SAMPLES, static_cast<unsigned>(c.width), 22050), 0.01);
    }
}

TEST_F(OggTest, StereoImageHoldsBothChannels)
{
    const XrWavDef src = tone(3000, 2);
    const std::string p = make_ogg("stereo.ogg", src);
    XrOggVorbisFile f;
    ASSERT_TRUE(f.open(xr_from_utf8(p), 16));
    // 44 + 3000 frames * 2 channels * 2 bytes = 12044, of which the data chunk holds 12000.
    EXPECT_EQ(f.get_size(), 44u + 3000u * 2 * 2);
    std::unique_ptr<BYTE[]> image = f.get_wav_data();
    ASSERT_TRUE(image);
    EXPECT_EQ(xr_bytes::get_u16_le(image.get() + xr_wav::CHANNELS), 2u);
    EXPECT_EQ(xr_bytes::get_u16_le(image.get() + xr_wav::BLOCK_ALIGN), 4u);
    EXPECT_EQ(xr_bytes::get_u32_le(image.get() + xr_wav::DATA_SIZE), 12000u);
    // 6000 samples are 3000 frames of two interleaved channels.
    EXPECT_LT(relative_error(src.samples, image.get() + 44, 16, 6000), 0.01);
}

TEST_F(OggTest, SeekStaysInsideTheFile)
{
    const std::string p = make_ogg("s.ogg", tone(2000));
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(p));
    XrOggVorbisFile f;
    ASSERT_TRUE(f.open(xr_from_utf8(p), 16));
    struct Case {
        std::int64_t offset;
        int whence;
        int result;
        long position; // afterwards
    };
    // The cases share one open file and run in order, each starting where the one before left the
    // position. Seeking exactly to the end is allowed, one byte further is not, and a refused seek
    // must leave the position alone: after 10, the refused {1, SEEK_END} keeps 10, so the
    // following -4 from the current position arrives at 6.
    const Case cases[] = {
        {size, SEEK_SET, 0, static_cast<long>(size)},
        {size + 1, SEEK_SET, -1, static_cast<long>(size)},
        {-size, SEEK_END, 0, 0},
        {-1, SEEK_CUR, -1, 0},
        {10, SEEK_CUR, 0, 10},
        {1, SEEK_END, -1, 10},
        {-4, SEEK_CUR, 0, 6},
        {0, SEEK_END, 0, static_cast<long>(size)},
        {-1, SEEK_SET, -1, static_cast<long>(size)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.ogg_seek(c.offset, c.whence), c.result) << c.offset << " " << c.whence;
        EXPECT_EQ(f.ogg_tell(), c.position) << c.offset << " " << c.whence;
    }
    EXPECT_EQ(f.ogg_close(), 0);
}

TEST_F(OggTest, FilesThatAreNoPromptStreamsAreRefused)
{
    root.write_file("/media/mmc1/kestrova/sounds/eng/empty.ogg", "");
    root.write_file("/media/mmc1/kestrova/sounds/eng/text.ogg", std::string(5000, 'x'));
    write_wav_file(dir + "/wav.ogg", tone(1000));
    // A properly encoded stream that must be refused for its three channels alone.
    make_ogg("three.ogg", tone(1000, 3));
    std::vector<BYTE> cut = read_bytes(make_ogg("cut.ogg", tone(1000)));
    // 60 bytes keep the first Ogg page (27 bytes of page header, one segment length, 30 bytes of
    // identification header) and two bytes of the next, so the comment and setup headers are gone.
    cut.resize(60);
    write_bytes(dir + "/cut.ogg", cut);
    for (const char* n : {"missing.ogg", "empty.ogg", "text.ogg", "wav.ogg", "three.ogg", "cut.ogg"}) {
        XrOggVorbisFile f;
        EXPECT_FALSE(f.open(xr_from_utf8(dir + "/" + n), 16)) << n;
        // A failed open must leave the object answering like an empty one: size 0, no image,
        // position 0.
        EXPECT_EQ(f.get_size(), 0u) << n;
        EXPECT_FALSE(f.get_wav_data()) << n;
        EXPECT_EQ(f.ogg_tell(), 0) << n;
    }
}

TEST_F(OggTest, AStreamChangedSinceOpenGivesNoImage)
{
    const std::string p = make_ogg("c.ogg", tone(1000));
    XrOggVorbisFile f;
    ASSERT_TRUE(f.open(xr_from_utf8(p), 16));
    // The same path now holds three times the frames. An image sized at open() for 1000 frames,
    // 2044 bytes, would not fit the 6044 that these need, so no image may come back; nor may one
    // once the file is removed.
    make_ogg("c.ogg", tone(3000));
    EXPECT_FALSE(f.get_wav_data());
    fs::remove(p);
    EXPECT_FALSE(f.get_wav_data());
}

// Decoder reads replaced: errors forever, or an error before every read.
class FaultyOgg : public XrOggVorbisFile {
public:
    enum Mode { ALWAYS, EVERY_OTHER };
    explicit FaultyOgg(Mode mode) : m_mode(mode) {}
    // Counts failed reads as well as good ones.
    int calls = 0;

protected:
    long read_pcm(char* buffer, int length) override
    {
        ++calls;
        // calls is raised before this test, so the first read fails, the second succeeds, and so
        // on: in EVERY_OTHER two errors never follow each other.
        if (m_mode == ALWAYS || calls % 2 == 1)
            return -3; // a gap in the stream
        // A faked error returns before the real decoder is touched, so no samples are lost and the
        // next read carries on where the last good one stopped.
        return XrOggVorbisFile::read_pcm(buffer, length);
    }

private:
    Mode m_mode;
};

TEST_F(OggTest, ReadErrorsInARowEndTheDecoding)
{
    const std::string p = make_ogg("e.ogg", tone(5000));
    FaultyOgg always(FaultyOgg::ALWAYS);
    ASSERT_TRUE(always.open(xr_from_utf8(p), 16));
    std::unique_ptr<BYTE[]> image = always.get_wav_data();
    ASSERT_TRUE(image);
    // With errors only, decoding must stop after exactly max_read_errors reads instead of looping
    // forever. The image is still returned, and its header states 0 data bytes.
    EXPECT_EQ(always.calls, XrOggVorbisFile::max_read_errors);
    EXPECT_EQ(xr_bytes::get_u32_le(image.get() + xr_wav::DATA_SIZE), 0u);

    // Isolated gaps are skipped.
    FaultyOgg gaps(FaultyOgg::EVERY_OTHER);
    ASSERT_TRUE(gaps.open(xr_from_utf8(p), 16));
    image = gaps.get_wav_data();
    ASSERT_TRUE(image);
    // All 5000 frames of 2 bytes arrive despite the error before each good read.
    EXPECT_EQ(xr_bytes::get_u32_le(image.get() + xr_wav::DATA_SIZE), 10000u);
}

TEST_F(OggTest, DamagedPagesDecodeNoFurtherThanTheImage)
{
    const std::vector<BYTE> good = read_bytes(make_ogg("d.ogg", tone(22050)));
    // Damage in the audio at a third and at half of the file, and near its end, where 30 of the
    // last 40 bytes change. Each round starts from a fresh copy, so damage does not add up.
    for (std::size_t at : {good.size() / 3, good.size() / 2, good.size() - 40}) {
        SCOPED_TRACE(at);
        std::vector<BYTE> bad = good;
        for (std::size_t i = at; i < at + 30 && i < bad.size(); ++i)
            bad[i] ^= 0x5A;
        write_bytes(dir + "/bad.ogg", bad);
        for (int width : {8, 16}) {
            XrOggVorbisFile f;
            // Refusing the file, here or by giving no image below, is an accepted outcome. The
            // test only requires that an image which is given stays within its size.
            if (!f.open(xr_from_utf8(dir + "/bad.ogg"), width))
                continue;
            std::unique_ptr<BYTE[]> image = f.get_wav_data();
            if (!image)
                continue;
            // get_size() is the size announced for the whole image, so header plus stated data
            // must not exceed it, or a reader trusting the header would run past the buffer.
            EXPECT_LE(xr_bytes::get_u32_le(image.get() + xr_wav::DATA_SIZE) + 44u, f.get_size());
        }
    }
}

TEST_F(OggTest, PlayerPrefersTheOggTwinOfAPrompt)
{
    XrOggVorbisFile::install();
    XrEsdCapture capture(root.dir() + "/capture");
    XrWavDef wav = tone(11025);
    ASSERT_TRUE(write_wav_file(dir + "/left.wav", wav));
    // The twin differs from the WAV in length, 4410 frames against 11025, so the captured size
    // tells which of the two was played.
    make_ogg("left.ogg", tone(4410, 1, 22050, 600.0));
    XrWavDef then = tone(2205);
    ASSERT_TRUE(write_wav_file(dir + "/then.wav", then));
    make_ogg("only.ogg", tone(1000));

    XrAudioPlayer player(1);
    XrSimpleArray<XrString> names;
    // A backslash path must find its file and its twin too. The third name, only.wav, has no WAV
    // file at all and plays from its twin alone.
    names.append(xr_from_utf8(dir + "\\left.wav"));
    names.append(xr_from_utf8(dir + "/then.wav"));
    names.append(xr_from_utf8(dir + "/only.wav"));
    ASSERT_EQ(player.play_files(names), XrAudioPlayerBase::PLAYED);
    const std::vector<BYTE> file = capture.read();
    // The three prompts are captured as one WAV with a single header: 44 + 2 * 7615 = 15274 bytes.
    // The middle prompt takes bytes 8864 to 13274.
    ASSERT_EQ(file.size(), 44u + 2u * (4410 + 2205 + 1000));
    // The WAV prompt's samples follow the Ogg one's unchanged.
    EXPECT_EQ(std::vector<BYTE>(file.begin() + 44 + 2 * 4410, file.begin() + 44 + 2 * (4410 + 2205)), then.samples);

    // A twin that does not decode leaves the WAV prompt.
    player.clear_cache();
    // Written after the cache is cleared, so that the player has to look at the files again and
    // meets the undecodable twin.
    write_bytes(dir + "/left.ogg", std::vector<BYTE>(3000, 'O'));
    ASSERT_EQ(player.play_file(xr_from_utf8(dir + "/left.wav")), XrAudioPlayerBase::PLAYED);
    // 44 + 22050 bytes: the capture now holds this play alone, at the full length of the WAV.
    EXPECT_EQ(capture.read().size(), 44u + wav.samples.size());
    // The factory is static state of XrAudioFile and would otherwise carry over into later tests
    // of the same process.
    XrAudioFile::set_decoder_factory(nullptr);
}

} // namespace
