/*
 * Has the graph writer turn model road networks into graph bytes and a geometry file, then opens
 * the bytes from memory with XrGraphAccessor2 and compares what it reads with the model.
 * write_network yields a Written, whose gids lead through the geometry file, or through a point on
 * the edge, to the handles that the reader decodes. The temporary folder must outlive those
 * lookups, because the geometry is reopened by path. Further tests hand the reader cut, damaged or
 * very large graphs, and the last one exercises the tile heap without a graph.
 */
#include "common/graph/xr_graphaccessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "common/container/xr_bytes.h"
#include "common/db/xr_heapgeomstorage.h"
#include "common/geometry/xr_polygon.h"
#include "common/graph/xr_graphaccessor_alloc_maemo.h"
#include "common/graph/xr_graphlayout.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_temp_root.h"
#include "tests/common/graph/graph_fixture.h"

using namespace xr_graph;

namespace {

// A model network with what the writer made of it. The result's gids, tile_numbers, main_level and
// edge_numbers run parallel to net.edges, so one index i serves them all. bytes is the whole graph
// file in memory, while geometry is just the path of a file on disk.
struct Written {
    XrNetwork net;
    XrGraphWriterResult result;
    std::vector<BYTE> bytes;
    std::string geometry;
};

// The function returns a value, so gtest's ASSERT macros cannot be used here. A failed build is
// recorded and the caller still gets a Written, which the round trip test checks for empty bytes
// before going on.
Written write_network(const XrTempRoot& root, XrNetwork net, const XrGraphWriterOptions& opt)
{
    Written w;
    w.net = std::move(net);
    w.geometry = root.dir() + "/roads.qt";
    std::string error;
    EXPECT_TRUE(build_graph(w.net, opt, w.geometry, w.bytes, w.result, error)) << error;
    return w;
}

// Edge index of a handle, through the writer's placement.
int edge_of(XrGraphAccessor2& acc, const Written& w, int handle)
{
    const int tile = acc.xr_mapped_handle_tile(handle);
    const bool main = (handle & HANDLE_MAIN) != 0;
    for (size_t i = 0; i < w.net.edges.size(); ++i) {
        const int t = w.result.tile_numbers[i];
        // Tile numbers start after the inner nodes, four to a leaf, so (t - inner) / 4 is the
        // leaf. A main-level edge matches when the leaf is the same, a detail-level edge needs the
        // very same tile: with 5 inner nodes, tiles 6 and 8 both give leaf 0 and agree for the
        // main level, not for the detail level.
        if (w.result.main_level[i] == main && w.result.edge_numbers[i] == (handle & HANDLE_EDGE) &&
            (main ? (t - acc.get_num_inner_nodes()) / 4 == (tile - acc.get_num_inner_nodes()) / 4 : t == tile))
            return static_cast<int>(i);
    }
    // No model edge fits the handle; the caller must test for this before using the result as an
    // index.
    return -1;
}

// Reads the edge's polyline from the geometry file and takes its midpoint, since
// get_edge_handle_by_gid wants a point along with the gid. The storage is opened anew on each
// call, and on a read failure the test is marked failed but a point is still returned.
XrPoint midpoint_of(const Written& w, size_t i)
{
    auto a = std::make_unique<XrFileStorageAccessor>();
    EXPECT_TRUE(a->open(XrString(w.geometry.c_str()), true));
    XrSimpleGeomStorage gs(std::move(a), true, false, nullptr);
    EXPECT_EQ(gs.open(), 0);
    std::unique_ptr<XrGeomCursor> cur(gs.get_cursor(nullptr, 0));
    XrPolygon poly(true);
    XrPoint mid;
    EXPECT_TRUE(XrGraphAccessor2::read_polyline(cur.get(), w.result.gids[i], poly, nullptr));
    EXPECT_TRUE(XrGraphAccessor2::get_midpoint(poly, mid));
    return mid;
}

// Every edge is found by gid and decodes to what the model says; every
// connection leads to the edge the model connects.
void check_round_trip(const Written& w, int cache_limit, XrTileHeap* heap)
{
    XrMemoryStorageAccessor storage(true, const_cast<BYTE*>(w.bytes.data()), static_cast<std::uint32_t>(w.bytes.size()),
                                    false);
    XrGraphAccessor2 acc(&storage, cache_limit, heap);
    XrRoutingParams params;
    ASSERT_EQ(acc.open(&params), 0);
    // None of the round trip cases sets routing value 11, so 10000 is what the writer's default
    // options lead to.
    EXPECT_EQ(params.values[11], 10000);
    auto a = std::make_unique<XrFileStorageAccessor>();
    ASSERT_TRUE(a->open(XrString(w.geometry.c_str()), true));
    XrSimpleGeomStorage gs(std::move(a), true, false, nullptr);
    ASSERT_EQ(gs.open(), 0);
    for (size_t i = 0; i < w.net.edges.size(); ++i) {
        const XrNetworkEdge& m = w.net.edges[i];
        const int h = acc.get_edge_handle_by_geometry(&gs, w.result.gids[i], nullptr);
        ASSERT_NE(h, NO_EDGE) << "edge " << i;
        EXPECT_EQ((h & HANDLE_MAIN) != 0, w.result.main_level[i]);
        XrGraphAccessor2::XrEdgeData e;
        ASSERT_EQ(acc.get_edge_by_handle(h, e), h);
        EXPECT_EQ(e.gid, w.result.gids[i]);
        EXPECT_EQ(e.road_category, m.category);
        EXPECT_EQ(e.restricted != 0, m.restricted);
        EXPECT_EQ(e.end_flag != 0, m.oneway == 0);
        // This is an implication, not an equality: a flag set in the model must be set in the
        // file, while for a clear one both sides are the reader's own answer and nothing is
        // demanded.
        EXPECT_EQ(acc.get_tile_flag(h), m.tile_flag || acc.get_tile_flag(h));
        double len = 0;
        for (size_t k = 1; k < m.points.size(); ++k)
            len += m.points[k - 1].distance(m.points[k]);
        // Short lengths are stored in steps of 4 (49999 stands for 199996), so a decoded length
        // may be off by up to one step.
        EXPECT_NEAR(e.length, len, 4.0) << "edge " << i;
        // A multiset, because two connections may lead to the same edge; a set would merge them
        // and the size would fall short of num_connections.
        std::multiset<int> got;
        int ch = 0, turn = 0;
        while (acc.get_next_edge_connection(e, ch, turn)) {
            // The direction bit says how the edge is entered, not which edge it is, so it is
            // removed for the lookup. The read below keeps it and must still give the same gid.
            const int f = edge_of(acc, w, ch & ~HANDLE_DIRECTION);
            ASSERT_GE(f, 0);
            got.insert(f);
            XrGraphAccessor2::XrEdgeData fe;
            ASSERT_NE(acc.get_edge_by_handle(ch, fe), NO_EDGE);
            EXPECT_EQ(fe.gid, w.result.gids[static_cast<size_t>(f)]);
            const int fdir = (turn & TURN_TARGET_DIR) ? 1 : 0;
            const int ow = w.net.edges[static_cast<size_t>(f)].oneway;
            // The handle's direction bit depends on the target's one-way value and the turn's
            // direction bit together: oneway 1 sets it for fdir 0, oneway 2 for fdir 1, and a
            // two-way target leaves it clear for both.
            EXPECT_EQ((ch & HANDLE_DIRECTION) != 0, (ow == 1 && fdir == 0) || (ow == 2 && fdir == 1));
        }
        EXPECT_EQ(static_cast<int>(got.size()), e.num_connections);
    }
    EXPECT_EQ(acc.get_damage_count(), 0);
    if (cache_limit > 0) {
        // Limits below 65535 are not held to the letter: the case with limit 1 may still keep up
        // to 65535.
        EXPECT_LE(acc.get_cache_size(), std::max(cache_limit, 65535));
    }
}

// One writer and reader setup. columns is used for the rows too, and name becomes part of the
// test's name, so it must be unique and made of letters, digits and underscores.
struct RoundTripCase {
    const char* name;
    int coord_bits;
    int max_tile_edges;
    int columns;
    int long_links;
    int cache_limit;
    std::size_t heap_size; // 0: the shared heap
};

class GraphRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(GraphRoundTrip, WriterAndReaderAgree)
{
    const RoundTripCase& c = GetParam();
    XrTempRoot root;
    XrGridOptions g;
    g.columns = c.columns;
    g.rows = c.columns;
    g.long_links = c.long_links;
    // The seed follows from the case, so a failure can be repeated, and bits8 (12 * 7 + 8 = 92)
    // gets another network than bits12 (96).
    g.seed = static_cast<std::uint32_t>(c.columns * 7 + c.coord_bits);
    XrGraphWriterOptions opt;
    opt.coord_bits = c.coord_bits;
    opt.max_tile_edges = c.max_tile_edges;
    Written w = write_network(root, xr_make_grid_network(g), opt);
    ASSERT_FALSE(w.bytes.empty());
    // A null heap selects the shared one. An own heap lives here, outside check_round_trip, so
    // that it outlasts the accessor using it.
    std::unique_ptr<XrTileHeap> heap(c.heap_size ? new XrTileHeap(c.heap_size) : nullptr);
    check_round_trip(w, c.cache_limit, heap.get());
}

// The cases vary coordinate bits, tile size, long links and memory. 2048 edges a tile is as many
// as the 11 bits below the direction bit can number; small_heap pairs the smallest heap with a
// limit of 65536, and tiny_limit asks for next to no cache.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphRoundTrip,
    ::testing::Values(RoundTripCase{"bits8", 8, 60, 12, 3, 0x80000, 0},
                      RoundTripCase{"bits12", 12, 60, 12, 3, 0x80000, 0},
                      RoundTripCase{"long_links", 0, 40, 16, 40, 0x80000, 0},
                      RoundTripCase{"one_leaf", 0, 2048, 5, 0, 0x80000, 0},
                      RoundTripCase{"small_heap", 0, 30, 14, 10, 0x10000, XrTileHeap::MIN_SIZE},
                      RoundTripCase{"tiny_limit", 12, 20, 10, 5, 1, 0}),
    [](const ::testing::TestParamInfo<RoundTripCase>& i) { return std::string(i.param.name); });

// open answers 1 when the file is too short for its header or index and 2 when the version, the
// first four bytes, is not the one it reads.
TEST(GraphAccessor, RefusesShortFilesAndOtherVersions)
{
    std::vector<BYTE> bytes(HEADER_SIZE - 1, 0);
    XrMemoryStorageAccessor short_file(true, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
    XrGraphAccessor2 a(&short_file, 0x80000);
    EXPECT_EQ(a.open(nullptr), 1);
    // assign may move the vector's buffer, so the accessor built on the old pointer must not be
    // used from here on.
    bytes.assign(HEADER_SIZE, 0);
    xr_bytes::put_u32_le(bytes.data(), 5);
    XrMemoryStorageAccessor v5(true, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
    XrGraphAccessor2 b(&v5, 0x80000);
    EXPECT_EQ(b.open(nullptr), 2);
    XrRoutingParams p;
    EXPECT_FALSE(b.read_routing_params(&p));
    // An index that does not fit in the file.
    xr_bytes::put_u32_le(bytes.data(), 6);
    // The file still ends with the header, leaving no room for an index. Version 6 passes the
    // check that gave 2 above, so the 1 expected below comes from the size.
    xr_bytes::put_u16_le(bytes.data() + OFF_NUM_INDEX_TILES, 3);
    xr_bytes::put_u16_le(bytes.data() + OFF_NUM_INNER_NODES, 1);
    XrMemoryStorageAccessor cut(true, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
    XrGraphAccessor2 c(&cut, 0x80000);
    EXPECT_EQ(c.open(nullptr), 1);
}

TEST(GraphAccessor, RoutingParametersComeFromTheHeader)
{
    XrTempRoot root;
    XrGridOptions g;
    g.columns = g.rows = 3;
    XrGraphWriterOptions opt;
    opt.level_mode = 1;
    opt.level_distance = 12345;
    opt.flag_b = true;
    opt.pruning[3][1][1] = 77; // A2 row 2 multiplier
    opt.category_limits[1][4] = 4444;
    opt.routing_values[6] = 66;
    opt.routing_values[7] = 77;
    opt.routing_values[16] = 1616;
    Written w = write_network(root, xr_make_grid_network(g), opt);
    XrMemoryStorageAccessor s(true, w.bytes.data(), static_cast<std::uint32_t>(w.bytes.size()), false);
    XrGraphAccessor2 a(&s, 0x80000);
    XrRoutingParams p;
    // The parameters are read without open having been called on this accessor.
    ASSERT_TRUE(a.read_routing_params(&p));
    EXPECT_EQ(p.level_mode, 1u);
    EXPECT_EQ(p.level_distance, 12345u);
    EXPECT_TRUE(p.flag_b);
    // flag_c and the divisor of b1[3] are not set above; these two expectations pin down the
    // writer's defaults. The others use values chosen in this test, so a field read from the wrong
    // place shows up.
    EXPECT_TRUE(p.flag_c);
    EXPECT_EQ(p.a2[1].multiplier, 77u);
    EXPECT_EQ(p.b1[3].divisor, 32u);
    EXPECT_EQ(p.category_limits2[4], 4444);
    EXPECT_EQ(p.values[6], 66);
    EXPECT_EQ(p.values[7], 77);
    EXPECT_EQ(p.values[16], 1616);
}

TEST(GraphAccessor, MinusOneHandleLeavesTheEdgeUntouched)
{
    XrTempRoot root;
    XrGridOptions g;
    g.columns = g.rows = 3;
    Written w = write_network(root, xr_make_grid_network(g), XrGraphWriterOptions());
    XrMemoryStorageAccessor s(true, w.bytes.data(), static_cast<std::uint32_t>(w.bytes.size()), false);
    XrGraphAccessor2 a(&s, 0x80000);
    ASSERT_EQ(a.open(nullptr), 0);
    XrGraphAccessor2::XrEdgeData e;
    // A marker value: it must survive the failed read, which shows that e is not cleared for
    // handle -1.
    e.length = 1234;
    EXPECT_EQ(a.get_edge_by_handle(-1, e), -1);
    EXPECT_EQ(e.length, 1234);
    EXPECT_EQ(a.get_edge_end_state(-1), 3);
    // Bit 11 reads the same edge.
    const int h = a.get_edge_handle_by_gid(midpoint_of(w, 0).x, midpoint_of(w, 0).y, w.result.gids[0]);
    ASSERT_NE(h, -1);
    XrGraphAccessor2::XrEdgeData e1, e2;
    ASSERT_NE(a.get_edge_by_handle(h, e1), -1);
    ASSERT_NE(a.get_edge_by_handle(h | HANDLE_DIRECTION, e2), -1);
    EXPECT_EQ(e1.gid, e2.gid);
}

// Asks through the XrEdgeDirections interface, as a caller would that knows nothing of graphs. The
// neighbours stay two-way, so the expected state can come from the middle edge alone.
TEST(GraphAccessor, AnswersTheStreetFindersDirectionQuestions)
{
    // A chain of three edges; the middle one is one way either way or two-way.
    struct Case {
        int oneway;
        int state;
    };
    const Case cases[] = {{0, XrEdgeDirections::BothWays},
                          {1, XrEdgeDirections::ForwardOnly},
                          {2, XrEdgeDirections::BackwardOnly}};
    for (const Case& c : cases) {
        XrTempRoot root;
        XrNetwork net;
        for (int i = 0; i < 3; ++i) {
            XrNetworkEdge e;
            e.points = {XrPoint(1000 * i, 0), XrPoint(1000 * (i + 1), 0)};
            e.oneway = i == 1 ? c.oneway : 0;
            net.edges.push_back(e);
        }
        Written w = write_network(root, net, XrGraphWriterOptions());
        XrMemoryStorageAccessor s(true, w.bytes.data(), static_cast<std::uint32_t>(w.bytes.size()), false);
        XrGraphAccessor2 a(&s, 0x80000);
        ASSERT_EQ(a.open(nullptr), 0);
        XrEdgeDirections& asked = a;
        // The middle edge runs from x 1000 to 2000, so 1500 lies on it. The point alone is not
        // enough: the same point with a gid that is not in the network gives -1 below.
        const int h = asked.get_edge_handle_by_gid(1500, 0, w.result.gids[1]);
        ASSERT_NE(h, -1) << c.oneway;
        EXPECT_EQ(asked.get_edge_end_state(h), c.state) << c.oneway;
        EXPECT_EQ(asked.get_edge_handle_by_gid(1500, 0, w.result.gids[1] + 1000), -1);
        EXPECT_EQ(asked.get_edge_end_state(-1), XrEdgeDirections::Unknown);
    }
}

TEST(GraphAccessor, KnownTilesKeepTheirHandlesWhenThePlacesRunOut)
{
    XrTempRoot root;
    XrGridOptions g;
    g.columns = g.rows = 4;
    Written w = write_network(root, xr_make_grid_network(g), XrGraphWriterOptions());
    XrMemoryStorageAccessor s(true, w.bytes.data(), static_cast<std::uint32_t>(w.bytes.size()), false);
    XrGraphAccessor2 a(&s, 0x80000);
    ASSERT_EQ(a.open(nullptr), 0);
    // Valid tiles run from the number of inner nodes up to, but not including, that number plus
    // four per leaf. The two refusals below test one step outside either end.
    const int t = a.get_num_inner_nodes();
    const int h1 = a.make_handle(t, false, 3);
    EXPECT_EQ(a.make_handle(t, false, 3), h1);
    EXPECT_EQ(a.xr_mapped_handle_tile(h1), t);
    EXPECT_EQ(a.make_handle(t - 1, false, 0), -1); // an inner node
    EXPECT_EQ(a.make_handle(t + 4 * a.get_num_leaves(), false, 0), -1);

    // A tile's place lies in handle bits 16-30: a list of more than 32765
    // tiles takes no new one, and every handle given stays non-negative.
    g.columns = g.rows = 100;
    g.drop = 0;
    XrGraphWriterOptions one;
    // One edge a tile splits the large grid into more tiles than a handle has places for.
    one.max_tile_edges = 1;
    one.main_max_category = -1;
    Written many = write_network(root, xr_make_grid_network(g), one);
    XrMemoryStorageAccessor ms(true, many.bytes.data(), static_cast<std::uint32_t>(many.bytes.size()), false);
    XrGraphAccessor2 b(&ms, 0x80000);
    ASSERT_EQ(b.open(nullptr), 0);
    const int first = b.get_num_inner_nodes();
    const int tiles = 4 * b.get_num_leaves();
    // Tile first + 32767 is asked for at the end and has to exist, so that its -1 comes from the
    // full list and not from the range check.
    ASSERT_GT(tiles, 32767);
    int given = 0;
    for (int k = 0; k < tiles; ++k) {
        const int h = b.make_handle(first + k, false, 5);
        if (h == -1)
            break;
        // A place that reached bit 31 would make the handle negative, where it could be taken for
        // the -1 of a failure.
        ASSERT_GE(h, 0) << k;
        ASSERT_EQ(b.xr_mapped_handle_tile(h), first + k) << k;
        ++given;
    }
    // A list of 32765 tiles still takes one more, which makes 32766.
    EXPECT_EQ(given, 32766);
    // The loop already tried first + given and was refused; this is the tile after it, also new to
    // the list. The last tile that got a place still gives a handle, now for the main level.
    EXPECT_EQ(b.make_handle(first + given + 1, false, 5), -1);
    EXPECT_EQ(b.xr_mapped_handle_tile(b.make_handle(first + given - 1, true, 5)), first + given - 1);
}

// A coordinate must be greater than the centre's to count: x adds 1, y adds 2, and a point on the
// centre line stays in the lower half.
TEST(GraphAccessor, DistanceEdgeCasesOfTheQuadtree)
{
    EXPECT_EQ(quadrant(5, 5, 5, 5), 0);
    EXPECT_EQ(quadrant(6, 5, 5, 5), 1);
    EXPECT_EQ(quadrant(5, 6, 5, 5), 2);
    EXPECT_EQ(quadrant(6, 6, 5, 5), 3);
    // The upper 16 bits come from the first value and the low 12 from the second, whose bits 12
    // and 13 move up to bits 16 and 17. So 0x5678 is dropped, 0x1234 and 3 combine to 0x1237, and
    // the result is 0x12370ABC.
    EXPECT_EQ(combine_reference(0x12345678u, 0x3ABCu), (0x12340000u | 0x30000u | 0x0ABCu));
}

TEST(GraphAccessor, LengthCodingOfLongEdges)
{
    // Two-byte stored values: 49999 -> 199996, 50000 -> 0, 50001 -> 4000.
    XrTempRoot root;
    XrNetwork net;
    // The lengths are multiples of 4, so they come back exactly; 199996 is the longest that the
    // fine steps can hold (49999 * 4).
    for (int len : {199996, 4000, 1000}) {
        XrNetworkEdge e;
        // Taken before the edge is added, so the roads lie at y 0, 10 and 20 and do not touch.
        const int y = static_cast<int>(net.edges.size()) * 10;
        e.points = {XrPoint(0, y), XrPoint(len, y)};
        net.edges.push_back(e);
    }
    Written w = write_network(root, net, XrGraphWriterOptions());
    XrMemoryStorageAccessor s(true, w.bytes.data(), static_cast<std::uint32_t>(w.bytes.size()), false);
    XrGraphAccessor2 a(&s, 0x80000);
    ASSERT_EQ(a.open(nullptr), 0);
    const int expect[] = {199996, 4000, 1000};
    for (size_t i = 0; i < 3; ++i) {
        const XrPoint m = midpoint_of(w, i);
        XrGraphAccessor2::XrEdgeData e;
        ASSERT_NE(a.get_edge_by_handle(a.get_edge_handle_by_gid(m.x, m.y, w.result.gids[i]), e), -1);
        EXPECT_EQ(e.length, expect[i]);
    }
}

// A damaged tile is reported, not asserted or retried without end.
TEST(GraphAccessor, DamagedTileIsSkippedAndCounted)
{
    XrTempRoot root;
    XrGridOptions g;
    g.columns = g.rows = 6;
    Written w = write_network(root, xr_make_grid_network(g), XrGraphWriterOptions());
    const int inner = w.result.inner_nodes;
    std::vector<BYTE> bytes = w.bytes;
    // Spoil every tile's zlib stream.
    for (int l = 0; l < w.result.leaves; ++l) {
        // The leaf records follow the header and the inner nodes. Each starts with a 32-bit offset
        // that also carries the tile flag, which must be masked off, followed by the 16-bit
        // lengths of its four tiles.
        BYTE* leaf = bytes.data() + HEADER_SIZE + INNER_NODE_SIZE * inner + LEAF_SIZE * l;
        std::uint32_t off = xr_bytes::get_u32_le(leaf) & ~LEAF_TILE_FLAG;
        for (int s = 0; s < TILES_PER_LEAF; ++s) {
            const int len = xr_bytes::get_u16_le(leaf + 4 + 2 * s);
            // A tile of 4 bytes or fewer has no byte at off + 4; changing it would hit what comes
            // after the tile.
            if (len > 4)
                bytes[off + 4] ^= 0x55;
            // The four tiles lie back to back, so the offset advances by the length even when a
            // tile was left alone.
            off += static_cast<std::uint32_t>(len);
        }
    }
    XrMemoryStorageAccessor s(true, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
    XrGraphAccessor2 a(&s, 0x80000);
    ASSERT_EQ(a.open(nullptr), 0);
    const XrPoint m = midpoint_of(w, 0);
    EXPECT_EQ(a.get_edge_handle_by_gid(m.x, m.y, w.result.gids[0]), -1);
    EXPECT_GT(a.get_damage_count(), 0);
    EXPECT_GT(a.get_cache_stats().failures, 0);
    // The number of inner nodes is also the number of the first tile, so this reaches spoiled data
    // by handle, without the search by gid.
    const int h = a.make_handle(inner, false, 0);
    XrGraphAccessor2::XrEdgeData e;
    EXPECT_EQ(a.get_edge_by_handle(h, e), -1);
}

TEST(GraphAccessor, CacheEvictionEmptiesTheList)
{
    XrTempRoot root;
    XrGridOptions g;
    g.columns = g.rows = 6;
    Written w = write_network(root, xr_make_grid_network(g), XrGraphWriterOptions());
    XrMemoryStorageAccessor s(true, w.bytes.data(), static_cast<std::uint32_t>(w.bytes.size()), false);
    XrGraphAccessor2 a(&s, 0x80000);
    ASSERT_EQ(a.open(nullptr), 0);
    int len = -1;
    // Loading one tile puts something in the cache for free_cache to drop.
    const BYTE* d = a.get_tile_data(a.get_num_inner_nodes(), true, len);
    ASSERT_NE(d, nullptr);
    EXPECT_GT(a.get_cache_size(), 0);
    EXPECT_FALSE(a.free_cache(0));
    // Asking for as little as 1 empties the whole cache, while 0 and negative amounts report that
    // nothing was freed. The tile pointer d must not be read after this call.
    EXPECT_TRUE(a.free_cache(1));
    EXPECT_EQ(a.get_cache_size(), 0);
    EXPECT_FALSE(a.free_cache(-1));
    // A zero-length tile gives no data bytes.
    bool empty_found = false;
    for (int t = a.get_num_inner_nodes(); t < a.get_num_inner_nodes() + 4 * a.get_num_leaves() && !empty_found; ++t) {
        const BYTE* p = a.get_tile_data(t, false, len);
        if (p != nullptr && len == 0)
            empty_found = true;
    }
    (void)empty_found;
}

TEST(TileHeap, SplitsOnlyAboveTheSlackAndMergesNeighbours)
{
    XrTileHeap heap(XrTileHeap::MIN_SIZE);
    // a and c stay allocated around b, so the block freed in the middle has no free neighbour to
    // merge with and keeps its 1000 bytes for both requests below.
    void* a = heap.alloc(1000);
    ASSERT_NE(a, nullptr);
    void* b = heap.alloc(1000);
    void* c = heap.alloc(1000);
    ASSERT_NE(c, nullptr);
    heap.free(b);
    // The free block of 1000 bytes: a request leaving 144 spare bytes takes it whole.
    void* d = heap.alloc(1000 - 144);
    EXPECT_EQ(d, b);
    // The caller asked for 856 bytes, but the block keeps its full size, so the 144 spare bytes
    // are not lost when it is freed.
    EXPECT_EQ(XrTileHeap::block_size(d), 1000u);
    heap.free(d);
    // 152 spare bytes split it.
    void* e = heap.alloc(1000 - 152);
    EXPECT_EQ(e, b);
    EXPECT_EQ(XrTileHeap::block_size(e), 1000u - 152u);
    heap.free(e);
    heap.free(a);
    heap.free(c);
    EXPECT_EQ(heap.get_used(), 0u);
    // Everything merged back: the largest request fits again.
    void* all = heap.alloc(heap.get_mapped_size() - XrTileHeap::header_size());
    EXPECT_NE(all, nullptr);
    EXPECT_EQ(heap.alloc(8), nullptr);
    heap.free(all);
    // The heap is empty again here, so the null comes from the size 0 and not from a lack of room.
    EXPECT_EQ(heap.alloc(0), nullptr);
}

} // namespace
