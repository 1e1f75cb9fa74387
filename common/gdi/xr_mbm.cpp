/*
 * Fetches bitmap records from MBM files, plain or packed, and turns their pixel data into
 * uncompressed rows. A load by path and index goes through a small list of open files, each with
 * its directory already read, then reads one record and checks its length fields. Decoding is a
 * separate step on that record in memory: the header is read, the output size is worked out from
 * it, and the data is expanded, zero-filled and adjusted for the low depths. The decoding side
 * trusts the length fields, so a record must have passed check_record first. The list of open
 * files is shared by all threads and used under one mutex.
 */
#include "common/gdi/xr_mbm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/container/xr_bytes.h"
#include "common/misc/xr_packed_file_array.h"
#include "common/misc/xr_path_resolver.h"

namespace L = xr_mbm_layout;

namespace {

using PFA = XrPackedFileArray;

// Widest and highest bitmap accepted.
constexpr std::uint32_t max_side = 65535;

// 12 and 16 are absent because read_header has already turned them into 32 by the time a depth
// gets here.
bool known_depth(std::uint32_t bpp)
{
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32;
}

// Byte run-length (see the layout).
bool decode_rle_byte(const BYTE* in, std::uint32_t in_len, BYTE*& out, std::uint32_t out_len)
{
    // A marker below the threshold repeats the next byte marker + 1 times, so 3 followed by 0x55
    // gives four bytes of 0x55. Otherwise 256 - marker bytes are copied as they stand, so 254
    // copies two. A run that would read past the input or write past the output fails the whole
    // decode. Output may end short of out_len, and out then tells the caller where.
    while (in_len > 0) {
        unsigned marker = *in++;
        --in_len;
        if (marker < L::RLE_LITERALS) {
            std::uint32_t run = marker + 1;
            if (in_len < 1 || run > out_len)
                return false;
            std::memset(out, *in++, run);
            --in_len;
            out += run;
            out_len -= run;
        } else {
            std::uint32_t run = 256 - marker;
            if (run > in_len || run > out_len)
                return false;
            std::memcpy(out, in, run);
            in += run;
            in_len -= run;
            out += run;
            out_len -= run;
        }
    }
    return true;
}

// 12-bit run-length (see the layout): each channel widened to 8 bits, and a
// zero byte.
bool decode_rle_12bit(const BYTE* in, std::uint32_t in_len, BYTE*& out, std::uint32_t out_len)
{
    // Each word is a run count less one above three 4-bit channels, the lowest channel written
    // first. Multiplying by 17 spreads 0 to 15 evenly over 0 to 255: 8 becomes 136 and 15 becomes
    // 255. An odd last byte is ignored.
    for (; in_len >= 2; in += 2, in_len -= 2) {
        unsigned word = xr_bytes::get_u16_le(in);
        std::uint32_t run = (word >> L::RLE12_RUN_SHIFT) + 1;
        if (std::uint64_t(run) * L::RLE12_PIXEL_SIZE > out_len)
            return false;
        BYTE px[L::RLE12_PIXEL_SIZE] = {BYTE((word & 0xF) * 17), BYTE(((word >> 4) & 0xF) * 17),
                                        BYTE(((word >> 8) & 0xF) * 17), 0};
        for (std::uint32_t i = 0; i < run; ++i, out += L::RLE12_PIXEL_SIZE)
            std::memcpy(out, px, L::RLE12_PIXEL_SIZE);
        out_len -= run * L::RLE12_PIXEL_SIZE;
    }
    return true;
}

// Files whose directory was read, kept open: start-up loads dozens of
// bitmaps of one file. An entry serves while the file at its path is the one
// it opened (device, inode, size and modification time the same). A file
// changed in place within one clock tick of being read keeps those, so only
// files older than YOUNG_NS when opened are kept.
struct XrOpenMbm {
    std::string path;
    // Taken from the opened descriptor, not from the path, so it describes the file that the
    // offsets were read from.
    struct stat identity = {};
    PFA::File file;
    XrArray<std::uint32_t> offsets;
    bool packed = false;
};

constexpr std::size_t OPEN_FILES = 4;
constexpr long long YOUNG_NS = 100'000'000;

// Held for the whole of a load, not just the lookup: another load could otherwise drop the entry,
// and its open file, while a record is being read from it.
std::mutex g_open_mutex;
std::vector<std::unique_ptr<XrOpenMbm>> g_open; // the last used first

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool old_enough(const struct stat& st)
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long age = (static_cast<long long>(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000LL +
                          (now.tv_nsec - st.st_mtim.tv_nsec);
    // A modification time in the future gives a negative age, so such a file counts as young and
    // is not kept.
    return age > YOUNG_NS;
}

// The open entry of a path, opened and its directory read when needed (and
// kept when the file is old enough); null when the file is not an MBM file.
// The caller holds g_open_mutex; a fresh entry not kept is handed in
// uncached.
XrOpenMbm* open_mbm(const XrString& path, std::unique_ptr<XrOpenMbm>& uncached)
{
    std::string native;
    struct stat st = {};
    if (!to_platform_path(path, true, native) || ::stat(native.c_str(), &st) != 0)
        return nullptr;
    for (std::size_t i = 0; i < g_open.size(); ++i) {
        if (g_open[i]->path != native)
            continue;
        if (same_file(g_open[i]->identity, st)) {
            // Moves the entry found to the front and keeps the order of the others: with A, B, C
            // and i = 2 the list becomes C, A, B. The last place thus holds the entry unused for
            // longest.
            std::rotate(g_open.begin(), g_open.begin() + static_cast<std::ptrdiff_t>(i),
                        g_open.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return g_open.front().get();
        }
        // The path now leads to another or a changed file, so the old offsets no longer apply.
        // Paths are unique in the list, so the search can stop here.
        g_open.erase(g_open.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    auto entry = std::make_unique<XrOpenMbm>();
    entry->path = native;
    // Not handed to the programs the navigator starts.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        entry->file.reset(::fdopen(fd, "rb"));
        // Without a stream nothing owns the descriptor, so it has to be closed by hand.
        if (entry->file == nullptr)
            ::close(fd);
    }
    // A failure is not remembered; the next load of the path tries again from the start.
    if (entry->file == nullptr || ::fstat(fileno(entry->file.get()), &entry->identity) != 0 ||
        !XrMbm::read_directory(entry->file.get(), entry->offsets, entry->packed))
        return nullptr;
    // The identities differ when the file was replaced or changed between the stat of the path and
    // the open. Such an entry, like a young one, serves this one load and goes away with the
    // caller's uncached pointer.
    if (!same_file(entry->identity, st) || !old_enough(entry->identity)) {
        uncached = std::move(entry);
        return uncached.get();
    }
    if (g_open.size() >= OPEN_FILES)
        g_open.pop_back();
    g_open.insert(g_open.begin(), std::move(entry));
    return g_open.front().get();
}

} // namespace

// The record comes back still compressed, in a buffer the caller owns; null means the file, the
// index or the record was not usable, and size is then 0.
std::unique_ptr<BYTE[]> XrMbm::load(const XrString& path, int index, int* size)
{
    if (size != nullptr)
        *size = 0;
    const std::lock_guard<std::mutex> lock(g_open_mutex);
    std::unique_ptr<XrOpenMbm> uncached;
    XrOpenMbm* mbm = open_mbm(path, uncached);
    if (mbm == nullptr)
        return nullptr;
    return read_record(mbm->file.get(), mbm->offsets, mbm->packed, index, size);
}

// Reads the whole record even for the header alone. With a null header it only tells whether the
// record can be loaded.
bool XrMbm::load_header(const XrString& path, int index, XrBitmapHeader* header)
{
    const std::unique_ptr<BYTE[]> record = load(path, index);
    if (record == nullptr)
        return false;
    if (header != nullptr)
        read_header(record.get(), *header);
    return true;
}

// The first identifier must match for both kinds of file; the second decides between them, and
// with it where the directory lies: at a fixed place when packed, through a pointer when plain.
bool XrMbm::read_directory(std::FILE* file, XrArray<std::uint32_t>& offsets, bool& packed)
{
    offsets.remove_all();
    packed = false;
    BYTE uids[L::UIDS_SIZE];
    if (!PFA::read_at(file, 0, uids, sizeof uids) || xr_bytes::get_u32_le(uids + L::UID1_OFFSET) != UID1)
        return false;
    std::uint32_t uid2 = xr_bytes::get_u32_le(uids + L::UID2_OFFSET);
    if (uid2 == UID2_PACKED) {
        packed = true;
        return PFA::read_directory(file, PACKED_DIRECTORY, offsets);
    }
    if (uid2 != UID2_PLAIN)
        return false;
    // The plain directory has the packed directory's layout: a count, then
    // the record offsets.
    BYTE word[4];
    if (!PFA::read_at(file, PLAIN_DIRECTORY_POINTER, word, sizeof word))
        return false;
    return PFA::read_directory(file, xr_bytes::get_u32_le(word), offsets);
}

std::unique_ptr<BYTE[]> XrMbm::read_record(std::FILE* file, const XrArray<std::uint32_t>& offsets, bool packed,
                                           int index, int* size)
{
    if (size != nullptr)
        *size = 0;
    if (index < 0 || index >= offsets.get_num_items())
        return nullptr;
    std::uint32_t offset = *offsets.get_item_ptr(index);
    std::unique_ptr<BYTE[]> record;
    int got = 0;
    if (packed) {
        record.reset(PFA::read_entry(file, offset, got));
    } else {
        BYTE word[4];
        if (!PFA::read_at(file, offset + L::RECORD_LENGTH, word, sizeof word))
            return nullptr;
        std::uint32_t len = xr_bytes::get_u32_le(word);
        // The length comes from the file, so it is bounded before anything is allocated. The sum
        // is made in 64 bits, as an offset near 4 GiB would wrap in 32 and pass the test.
        if (len < HEADER_SIZE || len > MAX_DECODED_SIZE ||
            std::uint64_t(offset) + len > PFA::file_size(file))
            return nullptr;
        record = std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[len]);
        if (record != nullptr && !PFA::read_at(file, offset, record.get(), len))
            return nullptr;
        got = static_cast<int>(len);
    }
    // Also catches a failed allocation above, which leaves record null.
    if (record == nullptr || !check_record(record.get(), static_cast<std::uint32_t>(got)))
        return nullptr;
    // This is the length the record states for itself, which may be less than the bytes held in
    // the buffer.
    if (size != nullptr)
        *size = static_cast<int>(xr_bytes::get_u32_le(record.get() + L::RECORD_LENGTH));
    return record;
}

bool XrMbm::check_record(const BYTE* record, std::uint32_t size)
{
    if (record == nullptr || size < HEADER_SIZE)
        return false;
    std::uint32_t record_length = xr_bytes::get_u32_le(record + L::RECORD_LENGTH);
    std::uint32_t header_length = xr_bytes::get_u32_le(record + L::HEADER_LENGTH);
    // A header no longer than its record is what keeps the subtraction in decode_into from
    // wrapping round to a huge data length.
    return record_length >= HEADER_SIZE && record_length <= size && header_length >= HEADER_SIZE &&
           header_length <= record_length;
}

void XrMbm::read_header(const BYTE* record, XrBitmapHeader& header)
{
    header.record_length = xr_bytes::get_u32_le(record + L::RECORD_LENGTH);
    header.header_length = xr_bytes::get_u32_le(record + L::HEADER_LENGTH);
    header.width = xr_bytes::get_u32_le(record + L::WIDTH);
    header.height = xr_bytes::get_u32_le(record + L::HEIGHT);
    header.twips_width = xr_bytes::get_u32_le(record + L::TWIPS_WIDTH);
    header.twips_height = xr_bytes::get_u32_le(record + L::TWIPS_HEIGHT);
    header.bits_per_pixel = xr_bytes::get_u32_le(record + L::BITS_PER_PIXEL);
    header.color_flag = xr_bytes::get_u32_le(record + L::COLOR_FLAG);
    header.palette_entries = xr_bytes::get_u32_le(record + L::PALETTE_ENTRIES);
    header.compression = xr_bytes::get_u32_le(record + L::COMPRESSION);
    // The header thus describes the pixels as decoded: decode_rle_12bit writes whole bytes per
    // channel and a zero byte. Sizes worked out from this depth match that output, not the stored
    // data.
    if (header.bits_per_pixel == 12 || header.bits_per_pixel == 16)
        header.bits_per_pixel = 32;
}

void XrMbm::get_row_padding(const XrBitmapHeader& header, int& padded_width, int& padding)
{
    // Widths are rounded up to a multiple of 32 pixels at 1 bit and of 4 otherwise. A width of 33
    // at 1 bit gives 64 with 31 of padding; a width of 10 at 8 bits gives 12 with 2.
    std::uint64_t unit = header.bits_per_pixel == 1 ? 32 : 4;
    std::uint64_t padded = (std::uint64_t(header.width) + unit - 1) / unit * unit;
    // A width close to the 32-bit limit would not fit the int results; it is capped, and the
    // padding below cannot go negative.
    if (padded > 0x7FFFFFFF)
        padded = 0x7FFFFFFF;
    padded_width = static_cast<int>(padded);
    padding = static_cast<int>(padded - (header.width < padded ? header.width : padded));
}

bool XrMbm::get_decoded_size(const XrBitmapHeader& header, std::uint32_t& size)
{
    size = 0;
    if (!known_depth(header.bits_per_pixel) || header.width == 0 || header.height == 0 ||
        header.width > max_side || header.height > max_side)
        return false;
    int padded = 0;
    int padding = 0;
    get_row_padding(header, padded, padding);
    // Padding counts towards the size: 10 by 3 pixels at 24 bits take 24 * 3 * 12 / 8 = 108 bytes.
    // The product can exceed 32 bits at the largest sides, hence the 64-bit arithmetic.
    std::uint64_t bytes = std::uint64_t(header.bits_per_pixel) * header.height * std::uint64_t(padded) / 8;
    if (bytes > MAX_DECODED_SIZE)
        return false;
    size = static_cast<std::uint32_t>(bytes);
    return true;
}

// Must succeed before decode_into is called: it supplies the header and output size, and refuses
// the compressions that decode_into would otherwise send to its default case.
bool XrMbm::decodable(const BYTE* record, XrBitmapHeader& h, std::uint32_t& decoded)
{
    read_header(record, h);
    decoded = 0;
    if (!get_decoded_size(h, decoded))
        return false;
    return h.compression == NONE || h.compression == RLE_BYTE || h.compression == RLE_12BIT;
}

bool XrMbm::decode_into(const BYTE* record, const XrBitmapHeader& h, std::uint32_t decoded, BYTE* out)
{
    const BYTE* data = record + h.header_length;
    std::uint32_t data_len = h.record_length - h.header_length;
    // The decoders move end past what they wrote; the rest is zeroed.
    BYTE* end = out;
    bool ok = true;
    switch (h.compression) {
    case NONE:
        // Surplus data is ignored here, whereas a run-length stream that overruns the output
        // fails.
        std::memcpy(out, data, data_len < decoded ? data_len : decoded);
        end = out + (data_len < decoded ? data_len : decoded);
        break;
    case RLE_BYTE:
        ok = decode_rle_byte(data, data_len, end, decoded);
        break;
    default:
        ok = decode_rle_12bit(data, data_len, end, decoded);
        break;
    }
    if (!ok)
        return false;
    // Comes before the adjustments below, so the part of a 1-bit picture that the data did not
    // cover ends up as 0xFF, not 0.
    std::memset(end, 0, decoded - static_cast<std::uint32_t>(end - out));
    if (h.bits_per_pixel == 1) {
        for (std::uint32_t i = 0; i < decoded; ++i)
            out[i] = BYTE(~out[i]);
    } else if (h.bits_per_pixel == 4) {
        // Swaps the two pixels in each byte: 0x1A becomes 0xA1.
        for (std::uint32_t i = 0; i < decoded; ++i)
            out[i] = BYTE((out[i] << 4) | (out[i] >> 4));
    }
    return true;
}

// On entry size is the room in pixels, on success the bytes written. On failure size is unchanged,
// but pixels may already be partly overwritten.
bool XrMbm::fill_bit_values(const BYTE* record, BYTE* pixels, int& size)
{
    XrBitmapHeader h;
    std::uint32_t decoded = 0;
    if (!decodable(record, h, decoded) || pixels == nullptr || size < 0 || std::uint32_t(size) < decoded ||
        !decode_into(record, h, decoded, pixels))
        return false;
    size = static_cast<int>(decoded);
    return true;
}

// Like fill_bit_values, but into a new buffer of exactly the decoded size; size is set only on
// success.
std::unique_ptr<BYTE[]> XrMbm::decode_bit_values(const BYTE* record, int& size)
{
    XrBitmapHeader h;
    std::uint32_t decoded = 0;
    if (!decodable(record, h, decoded))
        return nullptr;
    std::unique_ptr<BYTE[]> pixels(new (std::nothrow) BYTE[decoded]);
    if (pixels == nullptr || !decode_into(record, h, decoded, pixels.get()))
        return nullptr;
    size = static_cast<int>(decoded);
    return pixels;
}
