/*
 * Computes CRC-32 digests of file contents and serialises a list of files into a record that ends
 * with a CRC of itself. The in-memory and open-file digests share one sampling routine and differ
 * only in how a range is fetched, so equal bytes give equal digests either way. The record writer
 * reads no files: the caller fills in each entry's size and digests beforehand.
 */
#include "tools/mapgen/contents_writer.h"

#include <zlib.h>

#include <algorithm>

#include "common/container/xr_bytes.h"
#include "common/db/qt/xr_geodatastreams.h"
#include "common/update/xr_mapcontentslayout.h"

namespace layout = xr_mapcontents;

namespace {

// Feeds the sampled bytes of a file of `size` bytes to a CRC, each range
// read by read(at, length, out).
template <class Read>
bool sampled_crc(std::uint64_t size, std::uint32_t& digest, Read read)
{
    layout::Range ranges[layout::MAX_RANGES];
    const int count = layout::sample_ranges(size, ranges);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::vector<BYTE> buffer;
    for (int i = 0; i < count; ++i) {
        // Sized before the read, because the readers take the length to fetch from the buffer
        // itself.
        buffer.resize(static_cast<std::size_t>(ranges[i].length));
        // On failure digest keeps the caller's value; it is set only once all ranges are in.
        if (!read(ranges[i].at, buffer))
            return false;
        crc = crc32(crc, buffer.data(), static_cast<uInt>(buffer.size()));
    }
    digest = static_cast<std::uint32_t>(crc);
    return true;
}

} // namespace

std::uint32_t contents_digest(const BYTE* data, std::uint64_t size)
{
    std::uint32_t digest = 0;
    sampled_crc(size, digest, [&](std::uint64_t at, std::vector<BYTE>& out) {
        std::copy(data + at, data + at + out.size(), out.begin());
        return true;
    });
    return digest;
}

bool contents_file_digest(int fd, std::uint64_t size, std::uint32_t& digest)
{
    return sampled_crc(size, digest, [&](std::uint64_t at, std::vector<BYTE>& out) {
        return geo_pread_all(fd, at, out.data(), out.size());
    });
}

std::uint32_t contents_whole_digest(const BYTE* data, std::uint64_t size, std::uint32_t so_far)
{
    uLong crc = so_far; // zlib's CRC of nothing is 0
    for (std::uint64_t done = 0; done < size;) {
        // zlib takes a 32-bit length, so large input goes in parts of at most 1 GiB: 2.5 GiB takes
        // three calls, of 1, 1 and 0.5 GiB.
        const uInt part = static_cast<uInt>(std::min<std::uint64_t>(size - done, 1u << 30));
        crc = crc32(crc, data + done, part);
        done += part;
    }
    return static_cast<std::uint32_t>(crc);
}

std::vector<BYTE> write_map_contents(const std::string& map_name, const std::vector<XrContentsEntry>& files)
{
    XrByteWriter w;
    w.bytes(layout::MAGIC, sizeof layout::MAGIC);
    w.u16_le(layout::VERSION);
    w.u16_le(static_cast<std::uint16_t>(files.size()));
    w.u16_le(static_cast<std::uint16_t>(map_name.size()));
    w.bytes(map_name.data(), map_name.size());
    for (const XrContentsEntry& f : files) {
        w.u16_le(static_cast<std::uint16_t>(f.name.size()));
        w.bytes(f.name.data(), f.name.size());
        w.u64_le(f.size);
        w.u32_le(f.digest);
        w.u8(f.has_whole ? layout::WHOLE_DIGEST : 0);
        // Written as 0 when unknown, so an entry always takes 19 bytes plus its name.
        w.u32_le(f.has_whole ? f.whole : 0);
    }
    // Covers everything from the magic to the last entry, but not these four bytes, which are
    // appended after the CRC is computed.
    w.u32_le(static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), w.bytes().data(), static_cast<uInt>(w.size()))));
    return w.take();
}
