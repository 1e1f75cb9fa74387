// The zlib stream of a byte vector, for the writers of compressed formats.
#pragma once

#include <cstddef>
#include <vector>

#include "common/container/xr_defs.h"

// The zlib stream (RFC 1950) at the given level (-1: zlib's default of 6, 0:
// stored, up to 12), made by libdeflate, much faster than zlib on the small
// blocks of the map files; an empty vector when compressing fails. An empty
// input gives the stream of no bytes.
std::vector<BYTE> xr_zlib_stream(const BYTE* data, size_t size, int level = -1);
std::vector<BYTE> xr_zlib_stream(const std::vector<BYTE>& bytes, int level = -1);

// Inflates the zlib stream of size bytes into out (room bytes); true with
// produced set when the whole stream fits. Safe on several threads at once.
bool xr_zlib_inflate(const BYTE* data, size_t size, BYTE* out, size_t room, size_t& produced);
