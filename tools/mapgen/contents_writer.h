// Writer of a map folder's record of its files, "contents.dat".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/container/xr_defs.h"

struct XrContentsEntry {
    std::string name; // relative to the folder, "/" between folders
    std::uint64_t size = 0;
    std::uint32_t digest = 0; // of the sampled bytes
    // The CRC-32 of every byte, when known (has_whole).
    bool has_whole = false;
    std::uint32_t whole = 0;
};

// The digest of a file's bytes: of bytes in memory, or of an open file of
// `size` bytes (false when its sampled bytes cannot be read).
std::uint32_t contents_digest(const BYTE* data, std::uint64_t size);
bool contents_file_digest(int fd, std::uint64_t size, std::uint32_t& digest);
// The whole digest of a file's bytes; taken piece by piece as they are
// written, each piece with the digest of those before it (0 before the
// first).
std::uint32_t contents_whole_digest(const BYTE* data, std::uint64_t size, std::uint32_t so_far = 0);

// The record of the map's files, in the order given.
std::vector<BYTE> write_map_contents(const std::string& map_name, const std::vector<XrContentsEntry>& files);
