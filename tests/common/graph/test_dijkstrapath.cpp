#include "common/graph/xr_dijkstrapath.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include "common/db/xr_heapgeomstorage.h"
#include "common/graph/xr_graphlayout.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_temp_root.h"
#include "tests/common/graph/folder_maker.h"
#include "tests/common/graph/graph_fixture.h"

using namespace xr_graph;
using Edge = XrGraphAccessor2::XrEdgeData;

namespace {

// A written network opened with its reader and road geometry.
struct Map {
    Map(const XrNetwork& n, const XrGraphWriterOptions& opt = XrGraphWriterOptions()) : net(n)
    {
        geometry_path = root.dir() + "/roads.qt";
        std::string error;
        EXPECT_TRUE(build_graph(net, opt, geometry_path, bytes, result, error)) << error;
        storage = std::make_unique<XrMemoryStorageAccessor>(
            true, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
        graph = std::make_unique<XrGraphAccessor2>(storage.get(), 0x80000);
        EXPECT_EQ(graph->open(nullptr), 0);
        auto a = std::make_unique<XrFileStorageAccessor>();
        EXPECT_TRUE(a->open(XrString(geometry_path.c_str()), true));
        geometry = std::make_unique<XrSimpleGeomStorage>(std::move(a), true, false, nullptr);
        EXPECT_EQ(geometry->open(), 0);
    }
    XrPoint mid(size_t i) const
    {
        const XrNetworkEdge& e = net.edges[i];
        const XrPoint& a = e.points.front();
        const XrPoint& b = e.points.back();
        return XrPoint((a.x + b.x) / 2, (a.y + b.y) / 2);
    }

    XrTempRoot root;
    XrNetwork net;
    std::string geometry_path;
    std::vector<BYTE> bytes;
    XrGraphWriterResult result;
    std::unique_ptr<XrMemoryStorageAccessor> storage;
    std::unique_ptr<XrGraphAccessor2> graph;
    std::unique_ptr<XrSimpleGeomStorage> geometry;
};

using BGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                     boost::property<boost::edge_weight_t, long long>>;

// The reference: every (edge, direction) a vertex, every legal transition an
// arc weighted as the search weighs it, shortest paths by Boost.
struct Reference {
    std::map<std::pair<int, int>, int> vertex; // (handle, dir) -> vertex
    std::unique_ptr<BGraph> g;

    int v(int h, int d)
    {
        auto it = vertex.emplace(std::make_pair(h, d), static_cast<int>(vertex.size())).first;
        return it->second;
    }

    void build(XrGraphAccessor2& acc, XrDijkstraPath2& search, const XrDijkstraPath2::XrCostTable& table, int mode)
    {
        const int inner = acc.get_num_inner_nodes();
        std::vector<std::tuple<int, int, long long>> arcs;
        for (int t = inner; t < inner + 4 * acc.get_num_leaves(); ++t)
            for (int main = 0; main < 2; ++main) {
                if (main && (t - inner) % 4 != 0)
                    continue;
                for (int en = 0; en < MAX_TILE_EDGES; ++en) {
                    const int h = acc.make_handle(t, main != 0, en);
                    Edge e;
                    int len = 0;
                    if (acc.get_tile_data(t, main != 0, len) == nullptr || len == 0)
                        break;
                    if (acc.get_edge_by_handle(h, e) == -1)
                        break;
                    int ch = 0, turn = 0;
                    while (acc.get_next_edge_connection(e, ch, turn)) {
                        if ((ch & HANDLE_DIRECTION) && mode != 2)
                            continue;
                        const int d = (turn & TURN_FROM_START) ? 0 : 1;
                        const int td = (turn & TURN_TARGET_DIR) ? 1 : 0;
                        Edge f;
                        ASSERT_NE(acc.get_edge_by_handle(ch & ~HANDLE_DIRECTION, f), -1);
                        int result = 0;
                        const long long w = search.edge_cost(e, table) + search.edge_cost(f, table) +
                                            search.calc_turn_penalty(e, f, turn, (ch & HANDLE_DIRECTION) != 0, result);
                        arcs.emplace_back(v(h, d), v(ch & ~HANDLE_DIRECTION, td), w);
                    }
                }
            }
        g = std::make_unique<BGraph>(vertex.size());
        for (auto& a : arcs)
            boost::add_edge(std::get<0>(a), std::get<1>(a), std::get<2>(a), *g);
    }

    // Cheapest cost from either seed direction of start to either direction of target.
    long long cost(int start, const std::vector<int>& seeds, int target)
    {
        long long best = std::numeric_limits<long long>::max();
        std::vector<long long> dist(boost::num_vertices(*g));
        for (int sd : seeds) {
            if (!vertex.count({start, sd}))
                continue;
            boost::dijkstra_shortest_paths(*g, static_cast<BGraph::vertex_descriptor>(vertex[{start, sd}]),
                                           boost::distance_map(dist.data()));
            for (int d = 0; d < 2; ++d)
                if (vertex.count({target, d}))
                    best = std::min(best, dist[static_cast<size_t>(vertex[{target, d}])]);
        }
        return best;
    }
};

int handle_of(Map& m, size_t i)
{
    return m.graph->get_edge_handle_by_geometry(m.geometry.get(), m.result.gids[i], nullptr);
}

struct CompareCase {
    std::uint32_t seed;
    int mode;
};

class SearchVsBoost : public ::testing::TestWithParam<CompareCase> {};

TEST_P(SearchVsBoost, CostsEqualTheReferenceWithPruningOff)
{
    XrGridOptions g;
    g.columns = 14;
    g.rows = 12;
    g.seed = GetParam().seed;
    g.long_links = 6;
    XrGraphWriterOptions opt;
    opt.max_tile_edges = 50;
    Map m(xr_make_grid_network(g), opt);
    const int mode = GetParam().mode;
    XrDijkstraPath2 search(m.graph.get(), m.geometry.get(), XrString(m.root.dir().c_str()), nullptr);
    search.route_mode = mode;
    search.set_pruning(false);
    const auto table = XrDijkstraPath2::default_cost_table(mode);
    Reference ref;
    ref.build(*m.graph, search, table, mode);
    const long long damage = m.graph->get_damage_count(); // the walk above probes past each tile's last edge
    std::mt19937 rng(GetParam().seed);
    const int n = static_cast<int>(m.net.edges.size());
    int found = 0;
    for (int q = 0; q < 12; ++q) {
        const size_t a = static_cast<size_t>(std::uniform_int_distribution<int>(0, n - 1)(rng));
        const size_t b = static_cast<size_t>(std::uniform_int_distribution<int>(0, n - 1)(rng));
        if (a == b)
            continue;
        std::unique_ptr<XrRouteInstructions> res;
        const bool ok = search.find_route(
            m.mid(a), m.result.gids[a], m.mid(b), m.result.gids[b], &res, &table, -1, -1, false, false, nullptr);
        std::vector<int> seeds;
        const XrNetworkEdge& se = m.net.edges[a];
        if (se.oneway != 2 || mode == 2)
            seeds.push_back(1);
        if (se.oneway != 1 || mode == 2)
            seeds.push_back(0);
        const long long expect = ref.cost(handle_of(m, a), seeds, handle_of(m, b));
        if (expect == std::numeric_limits<long long>::max()) {
            EXPECT_FALSE(ok) << a << " -> " << b;
            continue;
        }
        ASSERT_TRUE(ok) << a << " -> " << b;
        EXPECT_EQ(search.get_route_cost(), expect) << a << " -> " << b;
        ASSERT_NE(res, nullptr);
        EXPECT_GE(res->segments.items(), 2);
        EXPECT_EQ(res->segments.get_item_ptr(0)->gid, m.result.gids[b]);
        EXPECT_EQ(res->segments.get_item_ptr(res->segments.items() - 1)->gid, m.result.gids[a]);
        // No one-way edge is driven against its direction.
        for (int i = 0; i < res->segments.items(); ++i) {
            const XrRouteSegment* s = res->segments.get_item_ptr(i);
            for (size_t k = 0; k < m.result.gids.size(); ++k)
                if (m.result.gids[k] == s->gid && m.net.edges[k].oneway != 0 && mode != 2 && i > 0 &&
                    i + 1 < res->segments.items()) {
                    EXPECT_EQ((s->flags & XrRouteSegment::FLAG_ALONG) != 0, m.net.edges[k].oneway == 1);
                }
        }
        ++found;
    }
    EXPECT_GT(found, 3);
    EXPECT_EQ(m.graph->get_damage_count(), damage);
}

INSTANTIATE_TEST_SUITE_P(Graphs, SearchVsBoost,
                         ::testing::Values(CompareCase{1, 3}, CompareCase{2, 3}, CompareCase{3, 1}, CompareCase{4, 0},
                                           CompareCase{5, 2}));

// A straight road of three edges with a bypass: a --e0-- b --e1-- c --e2-- d,
// and b --e3-- x --e4-- c.
XrNetwork line_with_bypass()
{
    XrNetwork net;
    auto add = [&](std::vector<XrPoint> pts, int speed) {
        XrNetworkEdge e;
        e.points = std::move(pts);
        e.speed_class = speed;
        e.category = 3;
        e.road_type = 4;
        net.edges.push_back(e);
    };
    add({XrPoint(0, 0), XrPoint(400, 0)}, 2);
    add({XrPoint(400, 0), XrPoint(800, 0)}, 2);
    add({XrPoint(800, 0), XrPoint(1200, 0)}, 2);
    add({XrPoint(400, 0), XrPoint(600, 300)}, 2);
    add({XrPoint(600, 300), XrPoint(800, 0)}, 2);
    return net;
}

long long route_cost(
    Map& m, XrDijkstraPath2& s, size_t a, size_t b, std::unique_ptr<XrRouteInstructions>* keep = nullptr)
{
    std::unique_ptr<XrRouteInstructions> res;
    if (!s.find_route(m.mid(a), m.result.gids[a], m.mid(b), m.result.gids[b], &res, nullptr, -1, -1, false, false,
                      nullptr))
        return -1;
    if (keep)
        *keep = std::move(res);
    return s.get_route_cost();
}

// With pruning on, in mode 3 and on a network small enough that the tables
// prune nothing, roads without a choice are followed without settling their
// edges: the costs stay those of the reference and fewer edges are settled.
TEST(RouteSearch, ChainsKeepTheCostsAndSettleFewerEdges)
{
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        XrGridOptions g;
        g.columns = 9;
        g.rows = 9;
        g.seed = seed;
        g.drop = 0.3;
        g.long_links = 0;
        XrGraphWriterOptions opt;
        opt.max_tile_edges = 40;
        Map m(xr_make_grid_network(g), opt);
        XrDijkstraPath2 plain(m.graph.get(), m.geometry.get(), XrString(), nullptr);
        plain.route_mode = 3;
        plain.set_pruning(false);
        XrDijkstraPath2 chained(m.graph.get(), m.geometry.get(), XrString(), nullptr);
        chained.route_mode = 3;
        const auto table = XrDijkstraPath2::default_cost_table(3);
        Reference ref;
        ref.build(*m.graph, plain, table, 3);
        std::mt19937 rng(seed);
        const int n = static_cast<int>(m.net.edges.size());
        long long settled_plain = 0, settled_chained = 0;
        int found = 0;
        for (int q = 0; q < 16; ++q) {
            const size_t a = static_cast<size_t>(std::uniform_int_distribution<int>(0, n - 1)(rng));
            const size_t b = static_cast<size_t>(std::uniform_int_distribution<int>(0, n - 1)(rng));
            if (a == b)
                continue;
            std::unique_ptr<XrRouteInstructions> r1;
            std::unique_ptr<XrRouteInstructions> r2;
            const bool ok1 = plain.find_route(m.mid(a), m.result.gids[a], m.mid(b), m.result.gids[b], &r1, &table, -1,
                                              -1, false, false, nullptr);
            const bool ok2 = chained.find_route(
                m.mid(a), m.result.gids[a], m.mid(b), m.result.gids[b], &r2, &table, -1, -1, false, false, nullptr);
            ASSERT_EQ(ok1, ok2) << seed << ": " << a << " -> " << b;
            if (!ok1)
                continue;
            std::vector<int> seeds;
            if (m.net.edges[a].oneway != 2)
                seeds.push_back(1);
            if (m.net.edges[a].oneway != 1)
                seeds.push_back(0);
            EXPECT_EQ(plain.get_route_cost(), ref.cost(handle_of(m, a), seeds, handle_of(m, b)));
            EXPECT_EQ(chained.get_route_cost(), plain.get_route_cost()) << seed << ": " << a << " -> " << b;
            // The edges passed by chains are back in the route.
            ASSERT_NE(r2, nullptr);
            EXPECT_EQ(r2->segments.get_item_ptr(0)->gid, m.result.gids[b]);
            EXPECT_EQ(r2->segments.get_item_ptr(r2->segments.items() - 1)->gid, m.result.gids[a]);
            settled_plain += plain.get_settled_count();
            settled_chained += chained.get_settled_count();
            ++found;
        }
        EXPECT_GT(found, 4);
        EXPECT_LT(settled_chained, settled_plain) << seed;
    }
}

// A straight road of ten edges of 100 with a side road at x = 400.
XrNetwork straight_road(int middle_type)
{
    XrNetwork net;
    for (int i = 0; i < 10; ++i) {
        XrNetworkEdge e;
        e.points = {XrPoint(100 * i, 0), XrPoint(100 * (i + 1), 0)};
        e.category = 3;
        e.road_type = (i >= 5 && i <= 7) ? middle_type : 4;
        e.speed_class = e.road_type == 7 ? 6 : 2;
        net.edges.push_back(e);
    }
    XrNetworkEdge side;
    side.points = {XrPoint(400, 0), XrPoint(400, 300)};
    side.category = 3;
    side.road_type = 4;
    side.speed_class = 2;
    net.edges.push_back(side);
    return net;
}

TEST(RouteSearch, ChainStepsAreNotSettledAndComeBackInTheRoute)
{
    struct Case {
        int mode;
        int middle_type;    // type 7 roads are never followed as chains
        int most_settled;   // with chains
    };
    const Case cases[] = {{0, 4, 5}, {3, 4, 5}, {0, 7, 9}, {3, 7, 9}};
    for (const Case& c : cases) {
        Map m(straight_road(c.middle_type));
        XrDijkstraPath2 plain(m.graph.get(), m.geometry.get(), XrString(), nullptr);
        plain.route_mode = c.mode;
        plain.set_pruning(false);
        XrDijkstraPath2 chained(m.graph.get(), m.geometry.get(), XrString(), nullptr);
        chained.route_mode = c.mode;
        std::unique_ptr<XrRouteInstructions> res;
        const long long expect = route_cost(m, plain, 0, 9);
        ASSERT_GT(expect, 0);
        ASSERT_EQ(route_cost(m, chained, 0, 9, &res), expect) << c.mode << " " << c.middle_type;
        EXPECT_GE(plain.get_settled_count(), 11);
        EXPECT_LE(chained.get_settled_count(), c.most_settled) << c.mode << " " << c.middle_type;
        EXPECT_GE(chained.get_expanded_count(), 9);
        // Every edge of the road, last first, each driven along its points.
        ASSERT_EQ(res->segments.items(), 10);
        for (int i = 0; i < 10; ++i) {
            const XrRouteSegment* s = res->segments.get_item_ptr(i);
            EXPECT_EQ(s->gid, m.result.gids[static_cast<size_t>(9 - i)]) << i;
            if (i < 9) {
                EXPECT_NE(s->flags & XrRouteSegment::FLAG_ALONG, 0) << i;
            }
        }
        EXPECT_EQ(res->total_length, 900); // half of the first and of the last edge
    }
}

// A turn restriction whose earlier edge was passed by a chain still counts.
TEST(RouteSearch, ManoeuvreSeenThroughAChain)
{
    XrNetwork net;
    auto add = [&](XrPoint a, XrPoint b) {
        XrNetworkEdge e;
        e.points = {a, b};
        e.category = 3;
        e.road_type = 4;
        e.speed_class = 2;
        net.edges.push_back(e);
    };
    add(XrPoint(0, 0), XrPoint(400, 0));       // 0
    add(XrPoint(400, 0), XrPoint(800, 0));     // 1: passed by a chain
    add(XrPoint(800, 0), XrPoint(1200, 0));    // 2
    add(XrPoint(1200, 0), XrPoint(1600, 0));   // 3
    add(XrPoint(800, 0), XrPoint(1000, 300));  // 4
    add(XrPoint(1000, 300), XrPoint(1200, 0)); // 5
    for (int restricted = 0; restricted < 2; ++restricted) {
        if (restricted)
            net.manoeuvres.push_back(XrNetworkManoeuvre{{2, 1, 0}});
        Map m(net);
        XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), nullptr);
        std::unique_ptr<XrRouteInstructions> res;
        ASSERT_GT(route_cost(m, s, 0, 3, &res), 0);
        EXPECT_TRUE(res->contains_gid(m.result.gids[1]));
        EXPECT_EQ(res->contains_gid(m.result.gids[2]), restricted == 0);
        EXPECT_EQ(res->contains_gid(m.result.gids[4]), restricted == 1);
    }
}

TEST(RouteSearch, MajorRoadFlagKeepsToMajorRoads)
{
    struct Case {
        int type_of_minor;  // type 7 roads are exempt
        int flag;
        bool takes_minor;
    };
    const Case cases[] = {{4, 0, true}, {4, 1, false}, {7, 1, true}};
    for (const Case& c : cases) {
        XrNetwork net = line_with_bypass();
        net.edges[1].category = 5;
        net.edges[1].road_type = c.type_of_minor;
        net.edges[1].speed_class = c.type_of_minor == 7 ? 6 : 2;
        Map m(net);
        XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), nullptr);
        s.major_road = static_cast<std::uint16_t>(c.flag);
        std::unique_ptr<XrRouteInstructions> res;
        ASSERT_GT(route_cost(m, s, 0, 2, &res), 0);
        EXPECT_EQ(res->contains_gid(m.result.gids[1]), c.takes_minor) << c.type_of_minor << " " << c.flag;
        EXPECT_EQ(res->contains_gid(m.result.gids[3]), !c.takes_minor) << c.type_of_minor << " " << c.flag;
    }
}

TEST(RouteSearch, ClosedEdgeIsNeverEntered)
{
    Map m(line_with_bypass());
    XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), nullptr);
    s.set_pruning(false);
    std::unique_ptr<XrRouteInstructions> res;
    const long long direct = route_cost(m, s, 0, 2, &res);
    ASSERT_GT(direct, 0);
    EXPECT_TRUE(res->contains_gid(m.result.gids[1]));
    res.reset();
    XrDijkstraPath2 closed(m.graph.get(), m.geometry.get(), XrString(), nullptr);
    closed.set_pruning(false);
    closed.add_blocked_point(m.mid(1), m.result.gids[1]);
    const long long around = route_cost(m, closed, 0, 2, &res);
    ASSERT_GT(around, direct);
    EXPECT_FALSE(res->contains_gid(m.result.gids[1]));
    EXPECT_TRUE(res->contains_gid(m.result.gids[3]));
    res.reset();
}

TEST(RouteSearch, PenaltyAddsToHalfEdgeCostsAndTurns)
{
    Map m(line_with_bypass());
    XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), nullptr);
    Edge e;
    ASSERT_NE(m.graph->get_edge_by_handle(handle_of(m, 1), e), -1);
    const auto table = XrDijkstraPath2::default_cost_table(0);
    const long long base = s.edge_cost(e, table);
    s.add_edge_penalty(m.result.gids[1], 0x500);
    EXPECT_EQ(s.edge_cost(e, table), base + 5);
    Edge from;
    ASSERT_NE(m.graph->get_edge_by_handle(handle_of(m, 0), from), -1);
    int result = 0;
    const int straight = s.calc_turn_penalty(from, e, 0, false, result);
    EXPECT_EQ(straight, 2010);
    // Penalties add up; -1 on either side closes, and a closed start edge is
    // never left.
    auto route_from_1 = [&](std::initializer_list<int> penalties) {
        XrDijkstraPath2 t(m.graph.get(), m.geometry.get(), XrString(), nullptr);
        for (int p : penalties)
            t.add_edge_penalty(m.result.gids[1], p);
        std::unique_ptr<XrRouteInstructions> out;
        const bool found = t.find_route(m.mid(1), m.result.gids[1], m.mid(2), m.result.gids[2], &out, nullptr, -1,
                                        -1, false, false, nullptr);
        out.reset();
        return found;
    };
    EXPECT_TRUE(route_from_1({0x500, 0x500}));
    EXPECT_FALSE(route_from_1({0x500, -1}));
    EXPECT_FALSE(route_from_1({-1, 0x500}));
}

TEST(RouteSearch, LongEdgeCostsStayPositive)
{
    Map m(line_with_bypass());
    XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), nullptr);
    Edge e;
    e.length = 62000000;
    e.speed_class = 7;
    e.road_type = 4;
    const auto table = XrDijkstraPath2::default_cost_table(0);
    EXPECT_EQ(s.edge_cost(e, table), 31000000LL * 1536 / 128);
}

TEST(RouteSearch, TurnRestrictionAddsTheManoeuvrePenalty)
{
    XrNetwork net = line_with_bypass();
    Map plain(net);
    XrDijkstraPath2 s1(plain.graph.get(), plain.geometry.get(), XrString(), nullptr);
    s1.set_pruning(false);
    std::unique_ptr<XrRouteInstructions> res;
    ASSERT_GT(route_cost(plain, s1, 0, 2, &res), 0);
    EXPECT_TRUE(res->contains_gid(plain.result.gids[1]));
    res.reset();
    // e1 entered from e0, then e2 entered from e1: both penalised sequences.
    net.manoeuvres.push_back(XrNetworkManoeuvre{{2, 1, 0}});
    Map restricted(net);
    XrDijkstraPath2 s2(restricted.graph.get(), restricted.geometry.get(), XrString(), nullptr);
    s2.set_pruning(false);
    ASSERT_GT(route_cost(restricted, s2, 0, 2, &res), 0);
    EXPECT_FALSE(res->contains_gid(restricted.result.gids[1]));
    EXPECT_TRUE(res->contains_gid(restricted.result.gids[3]));
    res.reset();
}

TEST(RouteSearch, OneWayStartIsLeftOnlyInItsDirection)
{
    XrNetwork net = line_with_bypass();
    net.edges[1].oneway = 1; // b -> c only
    Map m(net);
    XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), nullptr);
    s.set_pruning(false);
    std::unique_ptr<XrRouteInstructions> res;
    // From the one-way edge to the edge behind it: around through the bypass.
    ASSERT_GT(route_cost(m, s, 1, 0, &res), 0);
    EXPECT_TRUE(res->contains_gid(m.result.gids[4]));
    res.reset();
}

TEST(RouteSearch, MissingEdgesFail)
{
    Map m(line_with_bypass());
    XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), nullptr);
    EXPECT_FALSE(s.find_route(XrPoint(0, 0), 0x7FFF0000u, m.mid(1), m.result.gids[1], nullptr, nullptr, -1, -1, false,
                              false, nullptr));
}

// A grid of size x size junctions, every road two-way, none dropped,
// without long links or bends.
XrNetwork plain_grid(int size)
{
    XrGridOptions g;
    g.columns = size;
    g.rows = size;
    g.drop = 0;
    g.oneway = 0;
    g.long_links = 0;
    g.bends = 0;
    return xr_make_grid_network(g);
}

XrNetwork large_plain_grid()
{
    return plain_grid(240);
}

// The writer's options for a network: edge hash capacities fitted to it.
XrGraphWriterOptions fitted(const XrNetwork& net)
{
    XrGraphWriterOptions o;
    xr_fit_hash_capacities(net, o);
    return o;
}

// A search of every usable edge (no pruning) in mode 3, spilling into the
// map's folder.
std::unique_ptr<XrDijkstraPath2> unpruned_search(Map& m)
{
    auto s = std::make_unique<XrDijkstraPath2>(m.graph.get(), m.geometry.get(), XrString(m.root.dir().c_str()), nullptr);
    s->set_pruning(false);
    s->route_mode = 3;
    return s;
}

// A long route settles more edges than two pages of the edge hash hold: the
// older pages go to the spill folder and come back for the route. With the
// default capacities the same search fails its attempts.
TEST(RouteSearch, ALongSearchSpillsItsSettledEdgesAndBuildsTheRoute)
{
    const XrNetwork net = large_plain_grid();
    Map small(net);
    const std::unique_ptr<XrDijkstraPath2> bounded = unpruned_search(small);
    EXPECT_LT(route_cost(small, *bounded, 0, net.edges.size() - 1), 0);

    Map m(net, fitted(net));
    const std::unique_ptr<XrDijkstraPath2> s = unpruned_search(m);
    const size_t last = m.net.edges.size() - 1;
    std::unique_ptr<XrRouteInstructions> res;
    const long long cost = route_cost(m, *s, 0, last, &res);
    ASSERT_GT(cost, 0);
    EXPECT_GT(s->get_settled_count(), 110000);
    EXPECT_GT(res->segments.items(), 400);
    // The spill files are gone with the search's edge hash.
    EXPECT_FALSE(std::filesystem::exists(m.root.dir() + "/h1"));

    // Without a folder, one made when the search first spills serves alike.
    XrCountingFolderMaker maker{m.root.dir()};
    XrDijkstraPath2 made(m.graph.get(), m.geometry.get(), XrString(), nullptr);
    made.set_pruning(false);
    made.route_mode = 3;
    made.make_spill_folder = &XrCountingFolderMaker::make;
    made.spill_folder_data = &maker;
    std::unique_ptr<XrRouteInstructions> again;
    ASSERT_EQ(route_cost(m, made, 0, last, &again), cost);
    EXPECT_EQ(again->segments.items(), res->segments.items());
    EXPECT_EQ(maker.calls, 1);
    EXPECT_FALSE(std::filesystem::exists(m.root.dir() + "/h1"));
    // A short search asks for no folder.
    ASSERT_GT(route_cost(m, made, 0, 2), 0);
    EXPECT_EQ(maker.calls, 1);
}

// Searches that pass their edge hash tables on through a keeper find what
// searches with tables of their own find: near and far routes, ones that
// spill and ones that fill every page, with the tables of one size or
// another (flag C's).
TEST(RouteSearch, SearchesSharingTheirHashTablesFindTheSameRoutes)
{
    const XrNetwork net = plain_grid(40);
    XrGraphWriterOptions o;
    o.routing_values[RV_HASH_CAPACITY] = 2600;
    o.routing_values[RV_HASH_CAPACITY_C] = 2800;
    o.routing_values[RV_CROSS_CAPACITY] = 700;
    o.routing_values[RV_CROSS_CAPACITY_C] = 900;
    Map m(net, o);
    const size_t last = m.net.edges.size() - 1;
    const std::pair<size_t, size_t> legs[] = {{0, 2}, {0, last}, {last / 2, 3}, {5, last / 3}, {last, 1}, {7, 9}};
    XrEdgeHash::Keeper keeper;
    int spilled = 0, failed = 0;
    for (int mode : {0, 3}) {
        for (const auto& leg : legs) {
            const size_t a = leg.first, b = leg.second;
            auto search = [&](XrEdgeHash::Keeper* k, std::unique_ptr<XrRouteInstructions>& res) {
                XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(m.root.dir().c_str()), nullptr);
                s.set_pruning(mode != 0);
                s.route_mode = mode;
                s.hash_keeper = k;
                const long long cost = route_cost(m, s, a, b, &res);
                spilled += s.get_settled_count() >
                           2 * (o.routing_values[RV_HASH_CAPACITY] - static_cast<int>(XrEdgeHash::PAGE_MARGIN));
                return cost;
            };
            std::unique_ptr<XrRouteInstructions> own, shared;
            const long long cost = search(nullptr, own);
            EXPECT_EQ(search(&keeper, shared), cost) << mode << " " << a << " " << b;
            failed += cost < 0;
            if (cost > 0 && own && shared) {
                EXPECT_EQ(shared->segments.items(), own->segments.items()) << mode << " " << a << " " << b;
            }
        }
    }
    EXPECT_GT(spilled, 0);
    EXPECT_GT(failed, 0);
    EXPECT_FALSE(std::filesystem::exists(m.root.dir() + "/h1"));
}

// The slices of a long search and of the building of its route end at their
// fixed counts of edges, and a short search runs whole; a slice's end that
// says stop ends the search, in either part, without a route.
TEST(RouteSearch, SlicesEndThroughoutTheSearchAndTheRouteBuildingAndCanStopIt)
{
    const XrNetwork net = large_plain_grid();
    Map m(net, fitted(net));
    const size_t last = m.net.edges.size() - 1;
    struct Slices {
        int ended = 0;
        int stop_at = -1; // the slice end that says stop; -1: none
    };
    auto end = [](void* user) {
        auto* s = static_cast<Slices*>(user);
        return ++s->ended != s->stop_at;
    };

    // Every slice runs to the end: the first after PROGRESS_EDGES expanded
    // edges, then one per SLICE_EDGES, then one per SLICE_STEPS edges of the
    // route.
    Slices whole;
    const std::unique_ptr<XrDijkstraPath2> s = unpruned_search(m);
    s->slice_end = end;
    s->slice_data = &whole;
    std::unique_ptr<XrRouteInstructions> res;
    ASSERT_GT(route_cost(m, *s, 0, last, &res), 0);
    const int search_ends = (s->get_expanded_count() - 1 - XrDijkstraPath2::PROGRESS_EDGES) /
                                XrDijkstraPath2::SLICE_EDGES +
                            1;
    EXPECT_GT(search_ends, 50);
    EXPECT_GT(res->segments.items(), XrDijkstraPath2::SLICE_STEPS);
    EXPECT_GE(whole.ended - search_ends, res->segments.items() / XrDijkstraPath2::SLICE_STEPS);

    // A search shorter than the first slice runs whole.
    Slices short_search;
    const std::unique_ptr<XrDijkstraPath2> near = unpruned_search(m);
    near->slice_end = end;
    near->slice_data = &short_search;
    ASSERT_GT(route_cost(m, *near, 0, 2), 0);
    EXPECT_LT(near->get_expanded_count(), XrDijkstraPath2::PROGRESS_EDGES);
    EXPECT_EQ(short_search.ended, 0);

    const struct {
        const char* name;
        int stop_at;
    } cases[] = {{"in the search", search_ends / 2}, {"in the building of the route", search_ends + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slices stopped;
        stopped.stop_at = c.stop_at;
        const std::unique_ptr<XrDijkstraPath2> t = unpruned_search(m);
        t->slice_end = end;
        t->slice_data = &stopped;
        std::unique_ptr<XrRouteInstructions> none;
        EXPECT_FALSE(t->find_route(m.mid(0), m.result.gids[0], m.mid(last), m.result.gids[last], &none, nullptr, -1,
                                   -1, false, false, nullptr));
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(stopped.ended, c.stop_at);
    }
}

// Every field of a route in one text, so that two routes compare whole.
std::string route_text(const XrRouteInstructions& r)
{
    std::ostringstream o;
    o << r.route_mode << ' ' << r.start_x << ' ' << r.start_y << ' ' << r.target_x << ' ' << r.target_y << ' '
      << r.total_length << ' ' << r.travel_time << '\n';
    for (int i = 0; i < r.segments.items(); ++i) {
        const XrRouteSegment* s = r.segments.get_item_ptr(i);
        o << "s " << s->gid << ' ' << s->x << ' ' << s->y << ' ' << s->length << ' ' << int(s->flags) << ' '
          << int(s->kind) << '\n';
    }
    for (int i = 0; i < r.directives.items(); ++i) {
        o << 'd';
        for (std::uint32_t w : r.directives.get_item_ptr(i)->words)
            o << ' ' << w;
        o << '\n';
    }
    for (const XrPolygon* line : {r.start_geometry.get(), r.end_geometry.get()}) {
        o << 'g';
        XrPoint p;
        for (int i = 0; line != nullptr && line->get_point(i, p); ++i)
            o << ' ' << p.x << ',' << p.y;
        o << '\n';
    }
    return o.str();
}

// A batch of searches over one reader of its own heap that keeps its tiles
// from search to search finds the routes, byte for byte, of a reader whose
// small limit and emptied cache make it inflate its tiles again and again.
TEST(RouteSearch, KeptTilesGiveTheSameRoutes)
{
    XrGridOptions g;
    g.columns = 40;
    g.rows = 40;
    g.seed = 11;
    XrGraphWriterOptions opt;
    opt.max_tile_edges = 50;
    Map m(xr_make_grid_network(g), opt);
    constexpr int SMALL_LIMIT = 0x4000;
    XrGraphAccessor2 emptied(m.storage.get(), SMALL_LIMIT);
    ASSERT_EQ(emptied.open(nullptr), 0);
    const std::unique_ptr<XrGraphAccessor2> kept = XrGraphAccessor2::with_own_heap(m.storage.get(), SMALL_LIMIT);
    ASSERT_EQ(kept->open(nullptr), 0);
    std::mt19937 rng(5);
    std::uniform_int_distribution<size_t> pick(0, m.net.edges.size() - 1);
    int found = 0;
    for (int k = 0; k < 16; ++k) {
        const size_t a = pick(rng), b = pick(rng);
        const int mode = k % 4;
        SCOPED_TRACE(testing::Message() << "edges " << a << ", " << b << ", mode " << mode);
        std::unique_ptr<XrRouteInstructions> routes[2];
        bool ok[2] = {};
        std::int64_t cost[2] = {};
        for (int i = 0; i < 2; ++i) {
            XrDijkstraPath2 s(i == 0 ? &emptied : kept.get(), m.geometry.get(), XrString(m.root.dir().c_str()),
                              nullptr);
            s.route_mode = mode;
            s.keep_tile_cache = i == 1;
            std::unique_ptr<XrRouteInstructions> res;
            ok[i] = s.find_route(m.mid(a), m.result.gids[a], m.mid(b), m.result.gids[b], &res, nullptr, -1, -1, false,
                                 false, nullptr);
            routes[i] = std::move(res);
            cost[i] = s.get_route_cost();
        }
        ASSERT_EQ(ok[0], ok[1]);
        if (!ok[0])
            continue;
        ++found;
        EXPECT_EQ(cost[0], cost[1]);
        EXPECT_EQ(route_text(*routes[0]), route_text(*routes[1]));
    }
    EXPECT_GE(found, 12);
    // The limit is only stored: the kept tiles outgrow it, and far fewer
    // tiles are inflated.
    EXPECT_GT(kept->get_cache_size(), SMALL_LIMIT);
    EXPECT_EQ(emptied.get_cache_size(), 0);
    EXPECT_LT(kept->get_cache_stats().inflates * 3, emptied.get_cache_stats().inflates);
}

TEST(VisitInfoHash, BothDirectionsAreKeptApartAndHeapOrderHolds)
{
    XrVisitInfoHash v(4);
    XrVisitInfo r;
    r.edge_handle = 0x10005;
    r.direction = 0;
    v.add(r, 50);
    r.direction = 1;
    v.add(r, 40);
    for (int i = 0; i < 100; ++i) {
        XrVisitInfo x;
        x.edge_handle = 0x20000 + i;
        v.add(x, 1000 + (i * 37) % 100);
    }
    ASSERT_NE(v.find(0x10005, 0), nullptr);
    ASSERT_NE(v.find(0x10005, 1), nullptr);
    EXPECT_EQ(v.find(0x10005, 0)->cost, 50);
    v.update_visit_info(0x10005, 10, 0);
    EXPECT_EQ(v.find(0x10005, 1)->cost, 40);
    std::int64_t c = -1, last = -1;
    XrVisitInfo* first = v.get_first_visit_info(c);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(c, 10);
    EXPECT_EQ(first->direction, 0);
    int n = 1;
    while (v.get_first_visit_info(c) != nullptr) {
        EXPECT_GE(c, last);
        last = c;
        ++n;
    }
    EXPECT_EQ(n, 102);
    c = 77;
    EXPECT_EQ(v.get_first_visit_info(c), nullptr);
    EXPECT_EQ(c, 77);
    // A reused record keeps no old links.
    XrVisitInfo y;
    y.edge_handle = 0x30000;
    XrVisitInfo* again = v.add(y, 5);
    EXPECT_EQ(again->prev_list_item, nullptr);
    EXPECT_EQ(v.find(0x30000, 0), again);
}

// A start road and a target road joined only by one 15 km road of category
// 6: too far from both ends for its category limit, so only a retry that
// relaxes the limits finds the route.
// A straight road of type 4 between two points.
void add_road(XrNetwork& net, XrPoint a, XrPoint b, int category = 3)
{
    XrNetworkEdge e;
    e.points = {a, b};
    e.category = category;
    e.road_type = 4;
    net.edges.push_back(e);
}

XrNetwork long_minor_link()
{
    XrNetwork net;
    add_road(net, XrPoint(0, 0), XrPoint(1000, 0), 2);
    add_road(net, XrPoint(1000, 0), XrPoint(16000, 0), 6);
    add_road(net, XrPoint(16000, 0), XrPoint(17000, 0), 2);
    return net;
}

// Retries: stage 2 widens the start (values 0 and 4 by 5000), stage 3
// takes the second set of tables and limits, stages 4 to 6 open the target
// and clear flag C unless the route is too long or the search too large;
// flag C is true again at the end. (Stage 1, the start's halved turning
// budget, is seen in the costs of the start tests.)
TEST(RouteSearch, RetriesRelaxTheSearchStageByStage)
{
    Map m(long_minor_link());
    {
        // The second set of category limits lets the link through.
        XrRoutingParams p;
        p.category_limits2[6] = -1;
        XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), &p);
        ASSERT_GT(route_cost(m, s, 0, 2), 0);
        EXPECT_EQ(s.get_attempts(), 2); // stages 0 and 2 failed, 3 found it (retries counted)
        EXPECT_EQ(p.values[RV_START_RADIUS], 3000 + 5000);
        EXPECT_EQ(p.values[RV_START_OPEN_RADIUS], 1000 + 5000);
        EXPECT_EQ(p.table_a, p.a2);
        EXPECT_EQ(p.table_c, p.c2);
        EXPECT_TRUE(p.flag_c);
    }
    {
        // Stage 2 is enough when the widened start reaches the link.
        XrRoutingParams p;
        p.values[RV_START_OPEN_RADIUS] = 4000;
        XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), &p);
        ASSERT_GT(route_cost(m, s, 0, 2), 0);
        EXPECT_EQ(s.get_attempts(), 1);
        EXPECT_EQ(p.table_a, p.a1);
    }
    {
        // No stage relaxes the limits far enough: after stage 3, stage 4
        // opens the target (value 12: 40000 for a reference of at most
        // 10000) and clears flag C when the reference stops falling; the
        // search fails with flag C true again.
        XrRoutingParams p;
        XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), &p);
        EXPECT_LT(route_cost(m, s, 0, 2), 0);
        EXPECT_EQ(s.get_attempts(), 4); // searched at stages 0, 2, 3, 4, 4
        EXPECT_EQ(p.values[RV_TARGET_OPEN_RADIUS], 40000);
        EXPECT_TRUE(p.flag_c);
    }
    {
        // A straight distance at or above value 2, or a settled count at or
        // above value 3, ends the search after stage 3: the target is not
        // opened.
        const struct {
            const char* name;
            int value;
            int limit;
        } cases[] = {{"straight distance", RV_RETRY_MAX_STRAIGHT, 16000}, {"settled edges", RV_RETRY_MAX_SETTLED, 1}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            XrRoutingParams p;
            p.values[c.value] = c.limit;
            XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), &p);
            EXPECT_LT(route_cost(m, s, 0, 2), 0);
            EXPECT_EQ(s.get_attempts(), 2); // stages 0, 2 and 3
            EXPECT_EQ(p.values[RV_TARGET_OPEN_RADIUS], 0);
            EXPECT_TRUE(p.flag_c);
        }
    }
    {
        // A reference still 200000 or more from the target when stage 4 comes
        // clears flag C at once: one search at stage 4, the target not opened.
        XrNetwork far;
        add_road(far, XrPoint(0, 0), XrPoint(1000, 0), 2);
        for (int x = 1000; x < 251000; x += 10000)
            add_road(far, XrPoint(x, 0), XrPoint(x + 10000, 0), 6);
        add_road(far, XrPoint(251000, 0), XrPoint(252000, 0), 2);
        Map fm(far);
        XrRoutingParams p;
        XrDijkstraPath2 s(fm.graph.get(), fm.geometry.get(), XrString(), &p);
        EXPECT_LT(route_cost(fm, s, 0, far.edges.size() - 1), 0);
        EXPECT_EQ(s.get_attempts(), 3); // searched at stages 0, 2, 3, 4
        EXPECT_EQ(p.values[RV_TARGET_OPEN_RADIUS], 0);
        EXPECT_TRUE(p.flag_c);
    }
    {
        // Without flag C the search ends after stage 3.
        XrRoutingParams p;
        p.flag_c = false;
        XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), &p);
        EXPECT_LT(route_cost(m, s, 0, 2), 0);
        EXPECT_EQ(s.get_attempts(), 1); // stages 0 and 3
        EXPECT_EQ(p.values[RV_START_RADIUS], 3000);
        EXPECT_EQ(p.values[RV_TARGET_OPEN_RADIUS], 0);
        EXPECT_FALSE(p.flag_c);
    }
}

// The progress callback: (user, count, 0, reference) at the first expanded
// edge and every 10000th, then (user, count, 0, 0) once the target is found;
// false cancels. (The count given includes the edge being expanded.)
TEST(RouteSearch, ProgressCallsCarryTheCountAndTheReference)
{
    Map m(line_with_bypass());
    struct Call {
        int count, zero, reference;
    };
    struct Log {
        std::vector<Call> calls;
        bool answer = true;
    } log;
    auto progress = [](void* user, int count, int zero, int reference) {
        auto* l = static_cast<Log*>(user);
        l->calls.push_back({count, zero, reference});
        return l->answer;
    };
    XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), nullptr);
    s.progress = progress;
    s.progress_data = &log;
    ASSERT_GT(route_cost(m, s, 0, 2), 0);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].count, 0);
    EXPECT_EQ(log.calls[0].zero, 0);
    const XrPoint a = m.mid(0), b = m.mid(2);
    EXPECT_EQ(log.calls[0].reference, static_cast<int>(std::hypot(double(a.x) - b.x, double(a.y) - b.y)));
    EXPECT_EQ(log.calls[1].count, s.get_expanded_count());
    EXPECT_EQ(log.calls[1].zero, 0);
    EXPECT_EQ(log.calls[1].reference, 0);

    // Over a grid: a call at the first expanded edge and after every 10000
    // more, each with the reference, and the last with 0.
    const XrNetwork grid = plain_grid(90);
    Map gm(grid, fitted(grid));
    const std::unique_ptr<XrDijkstraPath2> wide = unpruned_search(gm);
    wide->progress = progress;
    wide->progress_data = &log;
    log.calls.clear();
    ASSERT_GT(route_cost(gm, *wide, 0, grid.edges.size() - 1), 0);
    ASSERT_GE(log.calls.size(), 3u);
    const size_t during = log.calls.size() - 1;
    for (size_t i = 0; i < during; ++i) {
        EXPECT_EQ(log.calls[i].count, static_cast<int>(10000 * i)) << i;
        EXPECT_GT(log.calls[i].reference, 0) << i;
    }
    EXPECT_GT(wide->get_expanded_count(), static_cast<int>(10000 * (during - 1)));
    EXPECT_LE(wide->get_expanded_count(), static_cast<int>(10000 * during));
    EXPECT_EQ(log.calls.back().count, wide->get_expanded_count());
    EXPECT_EQ(log.calls.back().reference, 0);

    log.calls.clear();
    log.answer = false;
    XrDijkstraPath2 cancelled(m.graph.get(), m.geometry.get(), XrString(), nullptr);
    cancelled.progress = progress;
    cancelled.progress_data = &log;
    EXPECT_LT(route_cost(m, cancelled, 0, 2), 0);
    EXPECT_FALSE(log.calls.empty());
}

// Only edges of the allowed-gid set are entered.
TEST(RouteSearch, AllowedGidsKeepTheSearchOnThem)
{
    Map m(line_with_bypass());
    XrHash<int, unsigned char> allowed(16, false, 80);
    for (size_t e : {0u, 3u, 4u, 2u})
        allowed.insert(static_cast<int>(m.result.gids[e]), 1);
    XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), nullptr);
    s.allowed_gids = &allowed;
    std::unique_ptr<XrRouteInstructions> res;
    ASSERT_GT(route_cost(m, s, 0, 2, &res), 0);
    EXPECT_TRUE(res->contains_gid(m.result.gids[3]));
    EXPECT_FALSE(res->contains_gid(m.result.gids[1]));

    // Without the bypass's second edge there is no way.
    XrHash<int, unsigned char> cut(16, false, 80);
    for (size_t e : {0u, 3u, 2u})
        cut.insert(static_cast<int>(m.result.gids[e]), 1);
    XrDijkstraPath2 none(m.graph.get(), m.geometry.get(), XrString(), nullptr);
    none.set_pruning(false);
    none.allowed_gids = &cut;
    EXPECT_LT(route_cost(m, none, 0, 2), 0);
}

// The caller's target set (a reroute's old route ahead): the search ends at
// the first edge of the set it reaches, which becomes the route's end.
TEST(RouteSearch, TheCallersTargetSetEndsTheSearchAtItsFirstEdge)
{
    Map m(line_with_bypass());
    XrHash<int, int> targets(16, true, 80);
    targets.insert(static_cast<int>(m.result.gids[1]), 1);
    targets.insert(static_cast<int>(m.result.gids[2]), 1);
    XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), nullptr);
    std::unique_ptr<XrRouteInstructions> res;
    ASSERT_TRUE(s.find_route(m.mid(0), m.result.gids[0], m.mid(2), m.result.gids[2], &res, nullptr, -1, -1, false,
                             false, &targets));
    // The middle edge is reached first and ends the route there.
    Edge end;
    ASSERT_NE(m.graph->get_edge_by_handle(s.get_target_handle() & ~HANDLE_DIRECTION, end), NO_EDGE);
    EXPECT_EQ(end.gid, m.result.gids[1]);
    EXPECT_EQ(res->segments.get_item_ptr(0)->gid, m.result.gids[1]);
    EXPECT_FALSE(res->contains_gid(m.result.gids[2]));
    EXPECT_EQ(res->end_geometry, nullptr); // not the caller's end edge: no cut end
}

// A settled edge is passed over in either direction, except from an edge
// entered as a ramp (or roundabout) while its countdown runs: then only in
// the direction it was settled in. Here the road x is settled westwards from
// the junction of the target road t (reached cheaply over y, from which t is
// a U-turn), before the long road r reaches x's western end: only a ramp r
// may go on eastwards over x and straight into t.
TEST(RouteSearch, ARampMayEnterARoadSettledTheOtherWay)
{
    enum { S, Y, R, X, T };
    auto network = [](int r_type) {
        XrNetwork net;
        auto add = [&](std::vector<XrPoint> points, int road_type) {
            XrNetworkEdge e;
            e.points = std::move(points);
            e.category = 3;
            e.road_type = static_cast<std::int8_t>(road_type);
            e.speed_class = 1;
            net.edges.push_back(e);
        };
        // S, the start; y, short, north to t's junction; r, long, to x's
        // western end; x; t, the target.
        add({XrPoint(0, -200), XrPoint(0, -100)}, 4);
        add({XrPoint(0, -100), XrPoint(0, 0)}, 4);
        add({XrPoint(0, -100), XrPoint(-500, -600), XrPoint(-100, 0)}, r_type);
        add({XrPoint(-100, 0), XrPoint(0, 0)}, 4);
        add({XrPoint(0, 0), XrPoint(100, 0)}, 4);
        net.turns.push_back(XrNetworkTurn{Y, T, 3, 0, false});
        for (auto [from, to] : {std::pair{S, R}, std::pair{R, X}, std::pair{X, T}})
            net.turns.push_back(XrNetworkTurn{from, to, 0, 0, false});
        return net;
    };
    const struct {
        const char* name;
        int r_type;
        bool over_x;
    } cases[] = {{"a ramp", ROAD_RAMP, true}, {"an ordinary road", 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Map m(network(c.r_type));
        XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), nullptr);
        std::unique_ptr<XrRouteInstructions> res;
        const long long cost = route_cost(m, s, S, T, &res);
        ASSERT_GT(cost, 0);
        EXPECT_EQ(res->contains_gid(m.result.gids[X]), c.over_x);
        EXPECT_EQ(res->contains_gid(m.result.gids[R]), c.over_x);
        EXPECT_EQ(res->contains_gid(m.result.gids[Y]), !c.over_x);
        // The U-turn from y into t costs value 11.
        EXPECT_EQ(cost > ROUTING_VALUE_DEFAULTS[RV_TURN3_PENALTY], !c.over_x) << cost;
    }
}

// Two turns in a row around a road shorter than 50 of type 3 or 4 (a
// hairpin over a short connector) cost eight class-2 turns more when the
// second turn result follows the first as a double turn: 1 then 2, 2 then 1
// or 2, 3 then 4, 4 then 3 or 4. The roads in and out are slip roads, so a
// class-1 turn gives result 1 (3 with the side bit) and a class-2 turn 2 (4).
// The same hairpin over a connector of type 0 shows the cost without it.
TEST(RouteSearch, TwoTurnsInARowOnAShortRoadCostTheDoubleTurnPenalty)
{
    struct Turn {
        int turn_class;
        bool side;
    };
    auto hairpin = [](Turn first, Turn second, int connector_type) {
        XrNetwork net;
        add_road(net, XrPoint(0, 0), XrPoint(1000, 0));     // 0: in
        add_road(net, XrPoint(1000, 0), XrPoint(1000, 40)); // 1: the short connector
        add_road(net, XrPoint(1000, 40), XrPoint(0, 40));   // 2: out
        add_road(net, XrPoint(1000, 0), XrPoint(2000, 0));  // 3, 4: spurs, so that no chain step passes the junctions
        add_road(net, XrPoint(1000, 40), XrPoint(2000, 40));
        net.edges[0].road_type = ROAD_SLIP;
        net.edges[2].road_type = ROAD_SLIP;
        net.edges[1].road_type = static_cast<std::int8_t>(connector_type);
        net.turns.push_back(XrNetworkTurn{0, 1, first.turn_class, 2, first.side});
        net.turns.push_back(XrNetworkTurn{1, 2, second.turn_class, 2, second.side});
        return net;
    };
    const Turn r1{1, false}, r2{2, false}, r3{1, true}, r4{2, true};
    const struct {
        const char* name;
        Turn first, second;
        bool twice;
    } cases[] = {
        {"1 then 2", r1, r2, true},   {"2 then 1", r2, r1, true},   {"2 then 2", r2, r2, true},
        {"3 then 4", r3, r4, true},   {"4 then 3", r4, r3, true},   {"4 then 4", r4, r4, true},
        {"1 then 1", r1, r1, false},  {"1 then 3", r1, r3, false},  {"1 then 4", r1, r4, false},
        {"2 then 3", r2, r3, false},  {"2 then 4", r2, r4, false},  {"3 then 1", r3, r1, false},
        {"3 then 2", r3, r2, false},  {"3 then 3", r3, r3, false},  {"4 then 1", r4, r1, false},
        {"4 then 2", r4, r2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long long cost[2];
        for (int type : {ROAD_TYPE_4, 0}) {
            Map m(hairpin(c.first, c.second, type));
            XrDijkstraPath2 s(m.graph.get(), m.geometry.get(), XrString(), nullptr);
            cost[type == 0] = route_cost(m, s, 0, 2);
            ASSERT_GT(cost[type == 0], 0);
            // In mode 3 there are no turn penalties at all.
            XrDijkstraPath2 plain(m.graph.get(), m.geometry.get(), XrString(), nullptr);
            plain.route_mode = 3;
            ASSERT_GT(route_cost(m, plain, 0, 2), 0);
        }
        EXPECT_EQ(cost[0] - cost[1], c.twice ? 8LL * ROUTING_VALUE_DEFAULTS[RV_TURN2_PENALTY] : 0);
    }
}

} // namespace
