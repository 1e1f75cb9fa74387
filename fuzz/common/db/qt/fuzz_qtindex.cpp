// The point index reader on arbitrary files; every query is read to its
// end. The first byte picks the input: bit 0 clear, a u16 length n, n bytes
// of index file, the rest the ".data" file; bit 0 set, both files are
// written here from a tree described by the rest, the points of each leaf
// compressed here into blocks, so that the point decoder (not zlib) sees
// what varies. Bit 1 set, the count words are the points there are; when
// all is sound (and the area the root's square), the query of everything
// must give every point.
#include <fstream>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/container/xr_bytes.h"
#include "common/db/qt/xr_geodata.h"
#include "common/db/qt/xr_geodatasearcher.h"
#include "common/db/qt/xr_geodatalayout.h"
#include "common/db/qt/xr_geodataquad.h"
#include "tools/mapgen/zlib_stream.h"

namespace {

std::string g_folder;

void remove_files()
{
    std::remove((g_folder + "/index").c_str());
    std::remove((g_folder + "/index" + SSGEO_DATA_SUFFIX).c_str());
    rmdir(g_folder.c_str());
}

const std::string& index_name()
{
    static const std::string name = [] {
        char folder[] = "/tmp/fuzz-qtindex-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            std::abort();
        g_folder = folder;
        std::atexit(remove_files);
        return g_folder + "/index";
    }();
    return name;
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        std::abort();
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The points a query gives, and the status that ended it.
std::uint64_t drain(SSGeoDataSearcher* searcher, const SSRect& area, const SSRect* exclude, SSGeoDataStatus& end)
{
    SSPointCursor* cursor = searcher->query(area, exclude);
    char buffer[64];
    SSPoint point;
    point.data = buffer;
    point.capacity = sizeof(buffer);
    std::uint64_t points = 0;
    while ((end = cursor->get_next_point(&point)) == SSGEO_OK)
        ++points;
    cursor->release();
    return points;
}

// Nodes of a built tree at most, and its depth (past the reader's stack).
constexpr int MAX_NODES = 4096;
constexpr int MAX_DEPTH = 48;

// A tree read from the input in pre-order. A node: a flags byte (the child
// flags in the low four bits; 0x10 stores a leaf's blocks raw, 0x20 turns
// the inner-node mark of the count word over), a u16 count word, and for a
// leaf a u16 length and the bytes of its points.
struct Tree {
    XrByteCursor in;
    std::size_t block = SSGEO_BLOCK_SIZE;
    bool counted = false;
    int nodes = 0;
    // Every node there, every leaf whole points, counts right.
    bool sound = true;
    XrByteWriter index;
    XrByteWriter data;
};

// Whole points in a leaf's bytes; rest gets the bytes behind them.
std::uint32_t count_points(const BYTE* p, std::size_t n, std::size_t& rest)
{
    std::uint32_t points = 0;
    std::size_t at = 0;
    while (n - at >= SSGEO_POINT_HEADER) {
        const std::size_t next = at + SSGEO_POINT_HEADER + xr_bytes::get_u16_le(p + at + SSGEO_POINT_LENGTH);
        if (next > n)
            break;
        at = next;
        ++points;
    }
    rest = n - at;
    return points;
}

void write_blocks(Tree& t, const BYTE* p, std::size_t n, bool raw)
{
    for (std::size_t at = 0; at < n; at += t.block) {
        const std::size_t len = std::min(t.block, n - at);
        std::vector<BYTE> stream = xr_zlib_stream(p + at, len);
        const bool stored = raw || stream.empty() || stream.size() >= len;
        t.data.u16_le(static_cast<std::uint16_t>(len - 1));
        t.data.u16_le(static_cast<std::uint16_t>((stored ? len : stream.size()) - 1));
        if (stored)
            t.data.bytes(p + at, len);
        else
            t.data.bytes(stream);
    }
}

// Writes the node and those below it; the points below it.
std::uint32_t node(Tree& t, int depth)
{
    if (t.in.remaining() < 3 || t.nodes >= MAX_NODES) {
        t.sound = false;
        return 0;
    }
    ++t.nodes;
    const BYTE f = t.in.u8();
    const std::uint16_t given = t.in.u16_le();
    const unsigned flags = depth < MAX_DEPTH ? f & 15u : 0u;
    const std::size_t at = t.data.size();
    t.index.u32_le(geo_node_word(flags, at));
    t.data.u32_le(0);
    std::uint32_t points = 0;
    if (flags == 0) {
        const std::size_t want = t.in.u16_le();
        const std::size_t n = std::min(want, t.in.remaining());
        const BYTE* p = t.in.take(n);
        std::size_t rest = 0;
        points = count_points(p, n, rest);
        if (points == 0 || rest != 0)
            t.sound = false;
        write_blocks(t, p, n, (f & 0x10) != 0);
        t.data.align(SSGEO_DATA_ALIGN);
    } else {
        for (unsigned q = 0; q < 4; ++q) {
            if (flags & geo_quarter_flag(q))
                points += node(t, depth + 1);
        }
    }
    std::uint32_t word = t.counted ? points : given;
    if ((flags != 0) != ((f & 0x20) != 0))
        word |= SSGEO_INNER_NODE;
    if ((f & 0x20) != 0 || !t.counted)
        t.sound = false;
    t.data.patch_le(at, word, 4);
    return points;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3 || size > (1u << 20))
        return 0;
    const std::string& name = index_name();
    const bool built = (data[0] & 1) != 0;
    std::uint64_t points = 0;
    bool sound = false;
    if (built) {
        // The area (16 bytes), a byte of block size in units of 128, the tree.
        Tree t;
        t.in = XrByteCursor(data + 1, size - 1);
        t.counted = (data[0] & 2) != 0;
        const BYTE* area = t.in.take(SSGEO_INDEX_HEADER);
        if (area == nullptr)
            return 0;
        t.index.bytes(area, SSGEO_INDEX_HEADER);
        t.block = (t.in.u8() + 1u) * (SSGEO_BLOCK_SIZE / 256);
        points = node(t, 0);
        // The query of everything takes every point only when it covers
        // the root's square: an area as wide as high, 2^k - 1.
        XrByteCursor a(area, SSGEO_INDEX_HEADER);
        SSRect r;
        r.x0 = a.i32_le();
        r.y0 = a.i32_le();
        r.x1 = a.i32_le();
        r.y1 = a.i32_le();
        const std::int64_t w = std::int64_t{r.x1} - r.x0;
        sound = t.sound && w > 0 && w == std::int64_t{r.y1} - r.y0 && geo_root_size(r) == w;
        write_file(name, t.index.bytes().data(), t.index.size());
        write_file(name + SSGEO_DATA_SUFFIX, t.data.bytes().data(), t.data.size());
    } else {
        std::size_t index_size = xr_bytes::get_u16_le(data + 1);
        if (index_size > size - 3)
            index_size = size - 3;
        write_file(name, data + 3, index_size);
        write_file(name + SSGEO_DATA_SUFFIX, data + 3 + index_size, size - 3 - index_size);
    }

    SSGeoDataSearcher* searcher = create_geo_data_searcher();
    if (searcher->open(name.c_str()) == SSGEO_OK) {
        std::int32_t b[4];
        searcher->get_bounds(b);
        const SSRect everything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        const std::int32_t mx = static_cast<std::int32_t>((static_cast<std::int64_t>(b[0]) + b[2]) / 2);
        const std::int32_t my = static_cast<std::int32_t>((static_cast<std::int64_t>(b[1]) + b[3]) / 2);
        const SSRect part{b[0], b[1], mx, b[3]};
        const SSRect hole{b[0], my, mx, my};
        SSGeoDataStatus end = SSGEO_OK;
        const std::uint64_t all = drain(searcher, everything, nullptr, end);
        if (sound && (all != points || end != SSGEO_NO_MORE_POINTS))
            std::abort();
        drain(searcher, part, &hole, end);
    } else if (sound) {
        std::abort();
    }
    searcher->release();
    return 0;
}
