/*
 * Turns pixels into multi-bitmap files in memory and writes them out in one step. The two makers
 * lay pixels out as rows and pass the result through with_compression; mbm_record puts a header
 * before each bitmap's data, and mbm_file or mbm_packed_file joins the records behind the file's
 * identifiers. The offsets stored in both kinds count from the start of the file. The 12-bit
 * encoder is not reached from the makers, so its output has to be placed in a bitmap's data by the
 * caller.
 */
#include "tools/mapgen/mbm_writer.h"

#include <cstring>
#include <iterator>

#include "common/container/xr_bytes.h"
#include "common/misc/xr_packedfilelayout.h"
#include "tools/mapgen/output_files.h"
#include "tools/mapgen/zlib_stream.h"

namespace L = xr_mbm_layout;

namespace {

XrMbmBitmap with_compression(XrMbmBitmap b, std::uint32_t compression)
{
    b.compression = compression;
    // The data changes only for the byte run-length; for other values it stays as the maker laid
    // it out.
    if (compression == L::COMPRESSION_RLE_BYTE)
        b.data = mbm_encode_rle_byte(b.data);
    return b;
}

} // namespace

// Each pass takes a run if two equal bytes stand at i, else a literal. For example 5 5 5 7 8 8
// becomes 2 5, then 255 7, then 1 8. Empty input gives empty output.
std::vector<BYTE> mbm_encode_rle_byte(const std::vector<BYTE>& raw)
{
    XrByteWriter out;
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t run = 1;
        while (i + run < raw.size() && run < L::RLE_MAX_RUN && raw[i + run] == raw[i])
            ++run;
        if (run >= 2) {
            // A run's count byte is 0 to 127 and a literal's is 128 to 255, so the limit of 128 is
            // what keeps the two apart.
            out.u8(static_cast<BYTE>(run - 1));
            out.u8(raw[i]);
            i += run;
            continue;
        }
        // Literals up to the next pair of equal bytes.
        std::size_t n = 1;
        // The byte at i is already known to differ from its follower, so the search starts at the
        // one after it. The last byte of the input has no follower and joins the literal.
        while (i + n < raw.size() && n < L::RLE_MAX_RUN && !(i + n + 1 < raw.size() && raw[i + n] == raw[i + n + 1]))
            ++n;
        out.u8(static_cast<BYTE>(256 - n));
        out.bytes(raw.data() + i, n);
        i += n;
    }
    return out.take();
}

std::vector<BYTE> mbm_encode_rle_12bit(const std::vector<std::uint16_t>& pixels)
{
    XrByteWriter out;
    std::size_t i = 0;
    while (i < pixels.size()) {
        // Masked here and in the comparison, so stray high bits neither split a run nor spill into
        // the count.
        std::uint16_t v = pixels[i] & L::RLE12_VALUE_MASK;
        std::size_t run = 1;
        while (i + run < pixels.size() && run < L::RLE12_MAX_RUN && (pixels[i + run] & L::RLE12_VALUE_MASK) == v)
            ++run;
        // Three pixels of 0x0ABC give 0x2ABC: the count less one above the 12-bit value.
        out.u16_le(static_cast<std::uint16_t>(((run - 1) << L::RLE12_RUN_SHIFT) | v));
        i += run;
    }
    return out.take();
}

XrMbmBitmap mbm_make_rgb(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& rgb,
                         std::uint32_t bits_per_pixel, std::uint32_t compression)
{
    XrMbmBitmap b;
    b.width = width;
    b.height = height;
    b.bits_per_pixel = bits_per_pixel;
    const std::uint32_t bytes = bits_per_pixel / 8;
    // Counted in pixels, not bytes: a width of 5 gives 6, which is 18 bytes at 24 bits.
    const std::uint32_t row = (width + 1) / 2 * 2;
    // The zeros remain as the padding pixel of an odd width and as the fourth byte of a 32-bit
    // pixel.
    b.data.assign(std::size_t(row) * bytes * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t c = rgb[std::size_t(y) * width + x];
            BYTE* p = b.data.data() + (std::size_t(y) * row + x) * bytes;
            p[0] = static_cast<BYTE>(c);       // blue
            p[1] = static_cast<BYTE>(c >> 8);  // green
            p[2] = static_cast<BYTE>(c >> 16); // red
        }
    }
    return with_compression(std::move(b), compression);
}

XrMbmBitmap mbm_make_mono(std::uint32_t width, std::uint32_t height, const std::vector<bool>& set,
                          std::uint32_t compression)
{
    XrMbmBitmap b;
    b.width = width;
    b.height = height;
    b.bits_per_pixel = 1;
    // A width of 33 takes 8 bytes a row.
    const std::uint32_t row_bytes = (width + 31) / 32 * 4;
    // Starts all white, padding bits included; the loop only clears the bits of drawn pixels.
    // Pixel 10 of a row is bit 2 of its byte 1.
    b.data.assign(std::size_t(row_bytes) * height, 0xFF);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (set[std::size_t(y) * width + x])
                b.data[std::size_t(y) * row_bytes + x / 8] &= static_cast<BYTE>(~(1u << (x % 8)));
        }
    }
    return with_compression(std::move(b), compression);
}

std::vector<BYTE> mbm_record(const XrMbmBitmap& b)
{
    // The data never starts before the fixed fields end, even when header_length is smaller; the
    // header field itself keeps the length as given.
    const std::uint32_t header = b.header_length < L::HEADER_SIZE ? L::HEADER_SIZE : b.header_length;
    const std::uint32_t fields[] = {
        header + static_cast<std::uint32_t>(b.data.size()),
        b.header_length,
        b.width,
        b.height,
        b.width * 15, // twips at 96 dpi
        b.height * 15,
        b.bits_per_pixel,
        b.color_flag,
        b.palette_entries,
        b.compression,
    };
    // The fields are copied in array order, so a field added or dropped must fail here rather than
    // shift the data.
    static_assert(sizeof fields == L::HEADER_SIZE);
    // Made at its size at once: the record is its header's fields, zeros up
    // to the header's length, then the data.
    std::vector<BYTE> out(header + b.data.size(), 0);
    for (std::size_t i = 0; i < std::size(fields); ++i)
        xr_bytes::put_u32_le(out.data() + 4 * i, fields[i]);
    // An empty vector may give a null pointer, which memcpy must not get even for no bytes.
    if (!b.data.empty())
        std::memcpy(out.data() + header, b.data.data(), b.data.size());
    return out;
}

std::vector<BYTE> mbm_file(const std::vector<XrMbmBitmap>& bitmaps)
{
    XrByteWriter out;
    out.u32_le(L::UID1);
    out.u32_le(L::UID2_PLAIN);
    out.zeros(L::PLAIN_HEAD_SIZE - out.size()); // the directory offset is set below
    std::vector<std::uint32_t> offsets;
    for (const XrMbmBitmap& b : bitmaps) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out.bytes(mbm_record(b));
    }
    // Patched only now because the directory follows the last record, and its place is the size
    // reached so far.
    out.patch_le(L::PLAIN_DIRECTORY_POINTER, out.size(), 4);
    out.u32_le(static_cast<std::uint32_t>(offsets.size()));
    for (std::uint32_t o : offsets)
        out.u32_le(o);
    return out.take();
}

std::vector<BYTE> packed_file_array(const std::vector<BYTE>& head, const std::vector<std::vector<BYTE>>& items)
{
    namespace P = xr_packed_file_layout;
    XrByteWriter out;
    out.bytes(head);
    const std::size_t directory = out.size();
    out.u32_le(static_cast<std::uint32_t>(items.size()));
    // Room for the offsets is held first, since where an entry starts depends on the compressed
    // sizes of those before it.
    out.zeros(P::OFFSET_SIZE * items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        out.patch_le(directory + P::DIRECTORY_HEAD + P::OFFSET_SIZE * i, out.size(), 4);
        const std::vector<BYTE> packed = xr_zlib_stream(items[i]);
        // The inflated size comes before the stored one.
        out.u32_le(static_cast<std::uint32_t>(items[i].size()));
        out.u32_le(static_cast<std::uint32_t>(packed.size()));
        out.bytes(packed);
    }
    return out.take();
}

std::vector<BYTE> mbm_packed_file(const std::vector<XrMbmBitmap>& bitmaps)
{
    XrByteWriter head;
    head.u32_le(L::UID1);
    head.u32_le(L::UID2_PACKED);
    std::vector<std::vector<BYTE>> records;
    for (const XrMbmBitmap& b : bitmaps)
        records.push_back(mbm_record(b));
    return packed_file_array(head.bytes(), records);
}

bool write_mbm_file(const std::string& path, const std::vector<XrMbmBitmap>& bitmaps, bool packed,
                    std::string& error)
{
    return xr_write_file_atomic(path, packed ? mbm_packed_file(bitmaps) : mbm_file(bitmaps), error);
}
