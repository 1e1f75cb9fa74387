/*
 * Checks reading MBM bitmap files, from finding a record in a file to decoding its pixels. The
 * load tests build a file with the mbm_writer helpers, write it under a temporary root and fetch
 * records by index through XrMbm::load; one fixture runs each of its tests on both the plain and
 * the packed kind of file, another damages files and expects null. The decoding tests need no
 * file: raw_bitmap and mbm_record make a record in memory, and the decoded bytes are compared with
 * values worked out by hand. A loaded record is a 40-byte header followed by pixel data that is
 * still encoded, so decoding is a separate step.
 */
#include "common/gdi/xr_mbm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/container/xr_bytes.h"
#include "common/misc/xr_packed_file_array.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/mbm_writer.h"

namespace {

using Bytes = std::vector<BYTE>;

// Takes the data as already encoded and checks nothing, so a test can pair any header with bytes
// that do not fit it.
XrMbmBitmap raw_bitmap(std::uint32_t w, std::uint32_t h, std::uint32_t bpp, std::uint32_t compression,
                       Bytes data)
{
    XrMbmBitmap b;
    b.width = w;
    b.height = h;
    b.bits_per_pixel = bpp;
    b.compression = compression;
    b.data = std::move(data);
    return b;
}

// The decoded pixels of a record, or nothing when decoding fails.
bool decode(const Bytes& record, Bytes& out)
{
    int size = 0;
    const std::unique_ptr<BYTE[]> pixels = XrMbm::decode_bit_values(record.data(), size);
    // On failure out keeps its former content, so a test that reuses one buffer must assert the
    // result before comparing.
    if (pixels == nullptr)
        return false;
    out.assign(pixels.get(), pixels.get() + size);
    return true;
}

// Needs n to be at most b.size(). Used to compare the leading pixels without the row padding
// behind them.
Bytes head(const Bytes& b, std::size_t n)
{
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

// The parameter is the kind of file: true for packed, false for plain.
class MbmFileTest : public ::testing::TestWithParam<bool> {
protected:
    XrString write(const Bytes& data)
    {
        std::string path = root.write_file("/pics/test.mbm", std::string(data.begin(), data.end()));
        return XrString(path.c_str());
    }
    XrString write(const std::vector<XrMbmBitmap>& bitmaps)
    {
        // Both builders return Bytes, so this call goes to the overload above, not back to itself.
        return write(GetParam() ? mbm_packed_file(bitmaps) : mbm_file(bitmaps));
    }

    XrTempRoot root;
};

TEST_P(MbmFileTest, LoadsEachRecordWithItsHeader)
{
    std::vector<XrMbmBitmap> bitmaps = {
        mbm_make_rgb(3, 2, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203}),
        mbm_make_mono(33, 2, std::vector<bool>(66, true), 1),
        raw_bitmap(5, 1, 12, 2, {0x80, 0x2F}),
    };
    XrString path = write(bitmaps);

    int size = 0;
    std::unique_ptr<BYTE[]> rgb(XrMbm::load(path, 0, &size));
    ASSERT_NE(rgb, nullptr);
    // The size covers the header and the data as stored, before any decoding, and is the same for
    // both kinds of file.
    EXPECT_EQ(std::size_t(size), 40 + bitmaps[0].data.size());
    XrBitmapHeader h;
    XrMbm::read_header(rgb.get(), h);
    EXPECT_EQ(h.record_length, std::uint32_t(size));
    EXPECT_EQ(h.header_length, 40u);
    EXPECT_EQ(h.width, 3u);
    EXPECT_EQ(h.height, 2u);
    // 3 pixels at 15 twips each.
    EXPECT_EQ(h.twips_width, 45u);
    EXPECT_EQ(h.bits_per_pixel, 24u);
    EXPECT_EQ(h.compression, 0u);
    Bytes px;
    ASSERT_TRUE(decode(Bytes(rgb.get(), rgb.get() + size), px));
    // Rows of 4 pixels (3 bytes each) in blue, green, red order.
    EXPECT_EQ(px.size(), 24u * 2 * 4 / 8);
    EXPECT_EQ(head(px, 6), (Bytes{0x30, 0x20, 0x10, 0x60, 0x50, 0x40}));

    std::unique_ptr<BYTE[]> mono(XrMbm::load(path, 1, &size));
    ASSERT_NE(mono, nullptr);
    XrMbm::read_header(mono.get(), h);
    EXPECT_EQ(h.bits_per_pixel, 1u);
    EXPECT_EQ(h.compression, 1u);
    // A row of 33 pixels takes 64 bits, or 8 bytes. The first pixel is the lowest bit of its byte,
    // so the 33rd shows as 0x01 in the fifth byte.
    ASSERT_TRUE(decode(Bytes(mono.get(), mono.get() + size), px));
    // 64-pixel rows; the black pixels come out as set bits.
    EXPECT_EQ(px, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0}));

    std::unique_ptr<BYTE[]> deep(XrMbm::load(path, 2, &size));
    ASSERT_NE(deep, nullptr);
    XrMbm::read_header(deep.get(), h);
    // The bitmap was given 12 bits per pixel, but the header read back tells 32, the depth its
    // pixels have once decoded.
    EXPECT_EQ(h.bits_per_pixel, 32u);

    // Three records were written, so 3 is the first index past the end.
    EXPECT_EQ(XrMbm::load(path, 3), nullptr);
    EXPECT_EQ(XrMbm::load(path, -1), nullptr);
}

TEST_P(MbmFileTest, ReadDirectoryTellsTheKind)
{
    XrString path = write(std::vector<XrMbmBitmap>{mbm_make_rgb(1, 1, {0}), mbm_make_rgb(1, 1, {1})});
    const XrPackedFileArray::File f = XrPackedFileArray::open_file(path);
    ASSERT_NE(f, nullptr);
    XrArray<std::uint32_t> offsets;
    // Starts as the wrong answer, so the check below passes only if read_directory sets it.
    bool packed = !GetParam();
    EXPECT_TRUE(XrMbm::read_directory(f.get(), offsets, packed));
    EXPECT_EQ(packed, GetParam());
    EXPECT_EQ(offsets.get_num_items(), 2);
}

// A file is read again when it changes in place, is replaced (the same
// size and time, another file) or goes, however often it was read before.
TEST_P(MbmFileTest, ChangedFilesAreReadAgain)
{
    // Byte 40 is the first one behind the header, the blue byte of the single uncompressed pixel:
    // 0x000011 gives 0x11. A file that does not load gives -1, which no byte can equal.
    auto colour_of = [](const XrString& path, int index) -> long {
        std::unique_ptr<BYTE[]> r(XrMbm::load(path, index));
        return r == nullptr ? -1 : r[40];
    };
    // Old files: modified a minute before.
    const timespec old[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    // Sets the file's times to the same fixed moment on every call, so two files aged here cannot
    // be told apart by modification time. The path is narrowed one character at a time, which
    // works only for ASCII paths.
    auto age = [&](const XrString& path) {
        std::string p;
        for (TCHAR c : std::wstring(path.c_str()))
            p += static_cast<char>(c);
        EXPECT_EQ(utimensat(AT_FDCWD, p.c_str(), old, 0), 0) << p;
        return p;
    };
    const XrString path = write(std::vector<XrMbmBitmap>{mbm_make_rgb(1, 1, {0x000011})});
    const std::string native = age(path);
    // Reads repeatedly, so that anything load may keep between calls is in use before the file
    // changes.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(colour_of(path, 0), 0x11);

    const struct {
        const char* what;
        std::uint32_t colour;
        bool replace;
    } cases[] = {{"rewritten in place", 0x22, false}, {"replaced", 0x33, true}};
    for (const auto& c : cases) {
        // Only the colour differs from the first file; the dimensions are the same.
        const std::vector<XrMbmBitmap> bitmaps = {mbm_make_rgb(1, 1, {c.colour})};
        const Bytes data = GetParam() ? mbm_packed_file(bitmaps) : mbm_file(bitmaps);
        if (c.replace) {
            const std::string other = root.write_file("/pics/other.mbm", std::string(data.begin(), data.end()));
            // Aged before the rename, so the new file takes over the path with the old
            // modification time already on it.
            age(XrString(other.c_str()));
            ASSERT_EQ(std::rename(other.c_str(), native.c_str()), 0);
        } else {
            // Over the old bytes, without truncating first.
            std::fstream out(native, std::ios::in | std::ios::out | std::ios::binary);
            ASSERT_TRUE(out.is_open());
            out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
            out.close();
            ASSERT_FALSE(out.fail());
        }
        // Checked twice: first as the change left the file, then with its modification time set
        // back, when the time no longer tells that the content is new.
        EXPECT_EQ(colour_of(path, 0), long(c.colour)) << c.what;
        age(path);
        EXPECT_EQ(colour_of(path, 0), long(c.colour)) << c.what;
    }
    ASSERT_EQ(std::remove(native.c_str()), 0);
    EXPECT_EQ(colour_of(path, 0), -1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MbmFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Packed" : "Plain"; });

class MbmCorruptTest : public ::testing::Test {
protected:
    XrString write(const Bytes& data)
    {
        std::string path = root.write_file("/bad.mbm", std::string(data.begin(), data.end()));
        return XrString(path.c_str());
    }
    XrTempRoot root;
};

// A plain file of one 24-bit 2 x 1 bitmap: the head, the record behind it,
// then the directory.
TEST_F(MbmCorruptTest, BadFilesAndRecordsGiveNull)
{
    namespace L = xr_mbm_layout;
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    // The first record starts right behind the plain head, so a field's place in the file is this
    // plus its offset in the record.
    const std::size_t record = L::PLAIN_HEAD_SIZE;
    // Each case overwrites one 32-bit field. The lengths lie outside what the reader may accept:
    // 39 is one byte less than a header, and 400 is far more than a record holding one row of two
    // pixels.
    const Case cases[] = {
        {"UID1", L::UID1_OFFSET, 0x10000038},
        {"UID2 neither kind", L::UID2_OFFSET, 0x10000043},
        {"directory offset past the end", L::PLAIN_DIRECTORY_POINTER, 0x7FFFFFFF},
        {"record length below a header", record + L::RECORD_LENGTH, 39},
        {"record length past the file", record + L::RECORD_LENGTH, 0x00100000},
        {"header length below 40", record + L::HEADER_LENGTH, 12},
        {"header length past the record", record + L::HEADER_LENGTH, 400},
    };
    for (const Case& c : cases) {
        // Built afresh for each case, so that a file has one fault only.
        Bytes file = mbm_file({mbm_make_rgb(2, 1, {0xFFFFFF, 0})});
        xr_bytes::put_u32_le(file.data() + c.at, c.value);
        std::unique_ptr<BYTE[]> r(XrMbm::load(write(file), 0));
        EXPECT_EQ(r, nullptr) << c.what;
    }
    EXPECT_EQ(XrMbm::load(XrString((root.dir() + "/missing.mbm").c_str()), 0), nullptr);
    // Three bytes do not even hold the first 32-bit UID.
    EXPECT_EQ(XrMbm::load(write(Bytes{0x37, 0, 0}), 0), nullptr);
}

TEST_F(MbmCorruptTest, PackedRecordShorterThanAHeaderGivesNull)
{
    XrByteWriter head;
    head.u32_le(XrMbm::UID1);
    head.u32_le(XrMbm::UID2_PACKED);
    Bytes short_record(30, 0);
    // The record states the 30 bytes it really has, so it is the 40-byte minimum that rules it
    // out, not a mismatch of lengths.
    short_record[0] = 30;
    EXPECT_EQ(XrMbm::load(write(packed_file_array(head.bytes(), {short_record})), 0), nullptr);
}

TEST(MbmDecodeTest, ByteRunLength)
{
    Bytes px;
    // A count byte of 0 to 127 repeats the next byte count + 1 times; a negative one copies that
    // many bytes as they are. So 0x02 gives 0x41 three times and 0xFE, -2, copies 0x42 and 0x43.
    // Zeros pad the row from 5 to 8 bytes.
    ASSERT_TRUE(decode(mbm_record(raw_bitmap(5, 1, 8, 1, {0x02, 0x41, 0xFE, 0x42, 0x43})), px));
    EXPECT_EQ(px, (Bytes{0x41, 0x41, 0x41, 0x42, 0x43, 0, 0, 0}));
}

TEST(MbmDecodeTest, TwelveBitRunLength)
{
    Bytes px;
    // The two bytes form the little-endian word 0x2F80. Its top four bits, 2, mean three pixels,
    // and 0xF80 is red F, green 8, blue 0. Each digit is doubled into a byte and stored as blue,
    // green, red, zero: 00 88 FF 00. The row is padded to 4 pixels, hence 16 bytes.
    ASSERT_TRUE(decode(mbm_record(raw_bitmap(3, 1, 12, 2, {0x80, 0x2F})), px));
    EXPECT_EQ(px.size(), 16u);
    EXPECT_EQ(head(px, 12), (Bytes{0x00, 0x88, 0xFF, 0x00, 0x00, 0x88, 0xFF, 0x00, 0x00, 0x88, 0xFF, 0x00}));
}

TEST(MbmDecodeTest, EncodersRoundTrip)
{
    // Mixes short runs with 150 equal bytes and then 150 bytes that differ from their neighbours.
    // Both stretches exceed the 128 bytes one count can cover, so the encoder has to split them.
    Bytes raw = {1, 1, 1, 2, 3, 4, 4, 5};
    for (int i = 0; i < 300; ++i)
        raw.push_back(static_cast<BYTE>(i < 150 ? 9 : i));
    raw.resize(8 * 40, 0); // 40 rows of 8 bytes at 8 bits per pixel
    Bytes px;
    ASSERT_TRUE(decode(mbm_record(raw_bitmap(8, 40, 8, 1, mbm_encode_rle_byte(raw))), px));
    EXPECT_EQ(px, raw);

    std::vector<std::uint16_t> pix(4 * 5, 0x0ABC);
    // Breaks the 20 pixels into runs of 3, 1 and 16; 16 is the longest run that four count bits
    // can give.
    pix[3] = 0x0123;
    ASSERT_TRUE(decode(mbm_record(raw_bitmap(4, 5, 12, 2, mbm_encode_rle_12bit(pix))), px));
    EXPECT_EQ(head(px, 16), (Bytes{0xCC, 0xBB, 0xAA, 0, 0xCC, 0xBB, 0xAA, 0, 0xCC, 0xBB, 0xAA, 0,
                                   0x33, 0x22, 0x11, 0}));
}

TEST(MbmDecodeTest, OneBitRowsPadTo32AndAreInverted)
{
    XrBitmapHeader h{};
    h.width = 33;
    h.bits_per_pixel = 1;
    int padded = 0;
    int padding = 0;
    XrMbm::get_row_padding(h, padded, padding);
    EXPECT_EQ(padded, 64);
    EXPECT_EQ(padding, 31);
    h.width = 64;
    XrMbm::get_row_padding(h, padded, padding);
    EXPECT_EQ(padded, 64);
    EXPECT_EQ(padding, 0);
    // At 24 bits a row is padded to a multiple of 4 pixels, so 5 becomes 8.
    h.width = 5;
    h.bits_per_pixel = 24;
    XrMbm::get_row_padding(h, padded, padding);
    EXPECT_EQ(padded, 8);
    EXPECT_EQ(padding, 3);

    Bytes px;
    // The five stored bytes come out inverted, 0x0F as 0xF0. The three bytes the data lacks count
    // as zeros and are inverted too, so the padding ends up as 0xFF.
    ASSERT_TRUE(decode(mbm_record(raw_bitmap(33, 1, 1, 0, {0x0F, 0xFF, 0, 0, 0x80})), px));
    EXPECT_EQ(px, (Bytes{0xF0, 0x00, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}));
}

TEST(MbmDecodeTest, FourBitNibblesAreSwapped)
{
    Bytes px;
    // Two pixels share a byte and change places, 0x12 to 0x21. Eight of them fill 32 bits, so
    // there is no padding.
    ASSERT_TRUE(decode(mbm_record(raw_bitmap(8, 1, 4, 0, {0x12, 0x34, 0xAB, 0xF0})), px));
    EXPECT_EQ(px, (Bytes{0x21, 0x43, 0xBA, 0x0F}));
}

TEST(MbmDecodeTest, ShortDataLeavesZerosAndLongDataIsCut)
{
    Bytes px;
    // Uncompressed data of the wrong length is not an error, unlike a run that goes past the size:
    // 3 bytes for 8 pixels leave five zeros, and bytes beyond the fourth are dropped in the next
    // case.
    ASSERT_TRUE(decode(mbm_record(raw_bitmap(4, 2, 8, 0, {1, 2, 3})), px));
    EXPECT_EQ(px, (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(decode(mbm_record(raw_bitmap(4, 1, 8, 0, {1, 2, 3, 4, 5, 6})), px));
    EXPECT_EQ(px, (Bytes{1, 2, 3, 4}));
}

// Faults of the pixel data are reported, never fatal.
TEST(MbmDecodeTest, BadPixelDataFails)
{
    struct Case {
        const char* what;
        XrMbmBitmap bitmap;
    };
    // The runs are off by their counts: 0x04 asks for 5 bytes where 4 fit, 0xFC for 4 where 2 are
    // left, and the word 0xF000 for 16 pixels in a row of 4. The last case would decode to about
    // 16 GiB, more than an int size can tell.
    const Case cases[] = {
        {"repeat run past the size", raw_bitmap(4, 1, 8, 1, {0x04, 0x41})},
        {"literal run past the size", raw_bitmap(4, 1, 8, 1, {0xFB, 1, 2, 3, 4, 5})},
        {"literal run past the data", raw_bitmap(8, 1, 8, 1, {0xFC, 1, 2})},
        {"repeat marker without its byte", raw_bitmap(8, 1, 8, 1, {0x01, 7, 0x01})},
        {"12-bit run past the size", raw_bitmap(3, 1, 12, 2, {0x00, 0xF0})},
        {"16-bit run-length", raw_bitmap(2, 2, 16, 3, {0, 0})},
        {"24-bit run-length", raw_bitmap(2, 2, 24, 4, {0, 0})},
        {"unknown compression", raw_bitmap(2, 2, 24, 9, {0, 0})},
        {"unknown depth", raw_bitmap(2, 2, 7, 0, {0, 0})},
        {"no pixels", raw_bitmap(0, 2, 24, 0, {})},
        {"too wide", raw_bitmap(70000, 1, 1, 0, {})},
        {"too large", raw_bitmap(65535, 65535, 32, 0, {})},
    };
    for (const Case& c : cases) {
        Bytes px;
        EXPECT_FALSE(decode(mbm_record(c.bitmap), px)) << c.what;
    }
}

TEST(MbmDecodeTest, DecodesIntoTheCallersBuffer)
{
    Bytes record = mbm_record(raw_bitmap(4, 1, 8, 1, {0x03, 0x07}));
    BYTE buffer[6] = {9, 9, 9, 9, 9, 9};
    // On entry size is the room in the buffer, on success the number of bytes written. The row
    // needs 4, so 3 fails; with 6 the last two bytes stay 9.
    int size = 3;
    EXPECT_FALSE(XrMbm::fill_bit_values(record.data(), buffer, size));
    size = 6;
    ASSERT_TRUE(XrMbm::fill_bit_values(record.data(), buffer, size));
    EXPECT_EQ(size, 4);
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{7, 7, 7, 7, 9, 9}));
}

TEST(MbmDecodeTest, CheckRecord)
{
    // The second argument is the number of bytes available. More than the record states is fine,
    // one less is not, and 39 cannot hold a header.
    Bytes r = mbm_record(raw_bitmap(1, 1, 8, 0, {5}));
    EXPECT_TRUE(XrMbm::check_record(r.data(), static_cast<std::uint32_t>(r.size())));
    EXPECT_TRUE(XrMbm::check_record(r.data(), static_cast<std::uint32_t>(r.size() + 10)));
    EXPECT_FALSE(XrMbm::check_record(r.data(), static_cast<std::uint32_t>(r.size() - 1)));
    EXPECT_FALSE(XrMbm::check_record(r.data(), 39));
    EXPECT_FALSE(XrMbm::check_record(nullptr, 100));
}

} // namespace
