// Reading OSM PBF files block by block: the framing read and checked here
// against the format's bounds, each data block inflated and decoded by
// libosmium's decoder on a pool of threads, a few blocks ahead (as many as
// 64 MiB of decoded objects allow); a block whose objects would take more
// than 16 MiB decoded is decoded in pieces of whole objects as it is
// handed on.
#pragma once

#include <functional>
#include <string>

#include <osmium/memory/buffer.hpp>

// The format's bounds: a block's header, and its data as stored and as
// inflated.
constexpr size_t XR_PBF_MAX_HEADER_BYTES = size_t(64) << 10;
constexpr size_t XR_PBF_MAX_BLOCK_BYTES = size_t(32) << 20;

// Reads the PBF file at path, handing the nodes, ways and relations of each
// data block to sink in file order, on the calling thread (a block in
// pieces in more than one buffer). Throws
// osmium::pbf_error at the first block that is not sound, naming it (its
// number, the header block being 0, and the byte it starts at) and why:
// a header or data over the format's bounds, a file that ends inside a
// block, a block of another type, data that inflates to other than the
// size it declares (found as it inflates) or that does not start as a
// block of its type, a way or relation past the bound on references
// (osm_limits.h; found before the block is decoded), or what libosmium's
// decoder refuses. No block after
// a refused one is read.
void xr_read_osm_pbf(const std::string& path, const std::function<void(osmium::memory::Buffer&)>& sink);
