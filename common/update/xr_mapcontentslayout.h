// Layout of a map folder's record of its files, "contents.dat": what makes
// the folder whole. Written last into a map folder by whatever writes one
// (the map compiler, the installer); start-up compares the folder with it.
// Little-endian throughout:
//
//   header   magic "XRMC" (4), version (u16), file count (u16),
//            map name length (u16), the map's name (UTF-8)
//   a file   name length (u16), name (UTF-8, relative to the folder, "/"
//            between folders), size in bytes (u64), digest (u32),
//            and from version 2 on: flags (u8), whole digest (u32)
//   trailer  CRC-32 (zlib's) of every byte before it (u32)
//
// A file's digest is the CRC-32 of its sampled bytes (sample_ranges): the
// whole file up to WHOLE_BYTES, else its head, INNER_BLOCKS blocks spread
// evenly between and its tail; with the size it tells a file cut short or
// put in from another map without reading a large file whole. Its whole
// digest is the CRC-32 of every byte, given when the flag WHOLE_DIGEST is
// set (0 otherwise: a file an installer kept from a version 1 record); the
// navigator reads each file whole against it once, after the start.
// Version 1 records (no flags, no whole digests) are still read.
//
// A folder whose "mapdata.ini" has the value RECORDED_KEY in "\general"
// was written with a record: without one it is damaged (a copy cut off
// before the record arrived), where an older map simply has none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xr_mapcontents {

constexpr const char* FILE_NAME = "contents.dat";
constexpr const char* RECORDED_KEY = "contents";

constexpr unsigned char MAGIC[4] = {'X', 'R', 'M', 'C'};
constexpr std::uint16_t VERSION = 2;       // the version written
constexpr std::uint16_t FIRST_VERSION = 1; // the oldest one read
constexpr std::size_t MAGIC_OFFSET = 0;
constexpr std::size_t VERSION_OFFSET = 4;
constexpr std::size_t COUNT_OFFSET = 6;
constexpr std::size_t NAME_LENGTH_OFFSET = 8;
constexpr std::size_t HEADER_SIZE = 10; // before the map's name
constexpr std::size_t FILE_FIXED_SIZE_V1 = 2 + 8 + 4; // besides the file's name
constexpr std::size_t FILE_FIXED_SIZE = FILE_FIXED_SIZE_V1 + 1 + 4;
// The flags of a file (version 2); a record with any other bit is refused.
constexpr std::uint8_t WHOLE_DIGEST = 1;
constexpr std::size_t TRAILER_SIZE = 4;

// Bounds a reader holds: a record is a few hundred bytes.
constexpr std::size_t MAX_RECORD_BYTES = 64 * 1024;
constexpr std::size_t MAX_FILES = 1024;
constexpr std::size_t MAX_NAME_BYTES = 255; // a file's name, and the map's

// The digest's samples.
constexpr std::uint64_t WHOLE_BYTES = 256 * 1024;
constexpr std::uint64_t HEAD_BYTES = 64 * 1024;
constexpr std::uint64_t TAIL_BYTES = 64 * 1024;
constexpr int INNER_BLOCKS = 16;
constexpr std::uint64_t INNER_BLOCK_BYTES = 4096;
constexpr int MAX_RANGES = INNER_BLOCKS + 2;

struct Range {
    std::uint64_t at = 0;
    std::uint64_t length = 0;
};

// The byte ranges of a file of `size` bytes its digest covers, in file
// order and apart; returns how many (at most MAX_RANGES).
inline int sample_ranges(std::uint64_t size, Range* out)
{
    if (size <= WHOLE_BYTES) {
        out[0] = {0, size};
        return 1;
    }
    int n = 0;
    out[n++] = {0, HEAD_BYTES};
    // Between head and tail lie more than INNER_BLOCKS blocks' room.
    const std::uint64_t step = (size - HEAD_BYTES - TAIL_BYTES - INNER_BLOCK_BYTES) / (INNER_BLOCKS - 1);
    for (int i = 0; i < INNER_BLOCKS; ++i)
        out[n++] = {HEAD_BYTES + step * static_cast<std::uint64_t>(i), INNER_BLOCK_BYTES};
    out[n++] = {size - TAIL_BYTES, TAIL_BYTES};
    return n;
}

} // namespace xr_mapcontents
