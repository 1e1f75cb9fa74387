// A network that keeps its edges' points in one shared list: the writer and
// the network fitting read them as they read points an edge holds itself,
// and a shared list that does not match the edges is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/graph/graph_fixture.h"
#include "tools/mapgen/graph_writer.h"

namespace {

// The same network with its points moved to the shared list.
XrNetwork shared_copy(XrNetwork net)
{
    net.shared_first.push_back(0);
    for (const XrNetworkEdge& e : net.edges) {
        net.shared_values.push_back(e);
        net.shared_points.insert(net.shared_points.end(), e.points.begin(), e.points.end());
        net.shared_first.push_back(static_cast<std::uint32_t>(net.shared_points.size()));
    }
    net.edges.clear();
    return net;
}

XrNetwork grid()
{
    XrGridOptions o;
    o.columns = 24;
    o.rows = 18;
    o.bends = 3;
    o.long_links = 6;
    return xr_make_grid_network(o);
}

// A grid with shared points built once without the caller's hooks, and the
// outputs of a second build that does have them.
struct HookedBuild : ::testing::Test {
    void SetUp() override
    {
        options.name_references = true;
        ASSERT_TRUE(build_graph(net, options, geometry, graph, result, error)) << error;
    }
    XrNetwork net = shared_copy(grid());
    XrGraphWriterOptions options;
    std::vector<BYTE> geometry, graph;
    XrGraphWriterResult result;
    std::string error;
    std::vector<BYTE> later_geometry, later_graph, taken;
    XrGraphWriterResult later;
};

TEST(GraphWriterSharedPoints, SameFilesAndFittingAsPointsOfTheEdges)
{
    XrNetwork own = grid();
    XrNetwork shared = shared_copy(own);
    ASSERT_TRUE(shared.edges.empty());
    ASSERT_EQ(shared.edge_count(), own.edges.size());
    EXPECT_EQ(xr_backbone_category(own), xr_backbone_category(shared));
    const int raised = xr_raise_connectors(own);
    EXPECT_EQ(xr_raise_connectors(shared), raised);
    EXPECT_EQ(own.drawn_categories, shared.drawn_categories);
    for (size_t i = 0; i < own.edges.size(); ++i)
        ASSERT_EQ(own.edges[i].category, shared.shared_values[i].category) << i;

    std::vector<BYTE> graph[2], geometry[2];
    XrGraphWriterResult result[2];
    XrGraphWriterOptions options[2];
    for (int k = 0; k < 2; ++k) {
        const XrNetwork& net = k == 0 ? own : shared;
        options[k].name_references = true;
        xr_fit_category_limits(net, options[k]);
        xr_fit_hash_capacities(net, options[k]);
        std::string error;
        ASSERT_TRUE(build_graph(net, options[k], geometry[k], graph[k], result[k], error)) << error;
    }
    EXPECT_EQ(std::memcmp(options[0].category_limits, options[1].category_limits, sizeof options[0].category_limits), 0);
    EXPECT_EQ(options[0].routing_values, options[1].routing_values);
    EXPECT_EQ(result[0].gids, result[1].gids);
    EXPECT_TRUE(graph[0] == graph[1]);
    EXPECT_TRUE(geometry[0] == geometry[1]);
}

TEST_F(HookedBuild, PointsAndGeometryMayGoOnceTheGeometryIsDone)
{

    // The caller takes the geometry and frees the points (clobbered first,
    // so that a later read of them would show).
    auto take = [&](std::string&) {
        EXPECT_EQ(later.gids, result.gids);
        taken.swap(later_geometry);
        for (XrPoint& p : net.shared_points)
            p = XrPoint(1, 1);
        std::vector<XrPoint>().swap(net.shared_points);
        std::vector<std::uint32_t>().swap(net.shared_first);
        return true;
    };
    ASSERT_TRUE(build_graph(net, options, later_geometry, later_graph, later, error, take)) << error;
    EXPECT_TRUE(taken == geometry);
    EXPECT_TRUE(later_graph == graph);

    // A failure of the caller's ends the build with its error.
    XrNetwork again = shared_copy(grid());
    EXPECT_FALSE(build_graph(again, options, later_geometry, later_graph, later, error, [](std::string& err) {
        err = "the disk is full";
        return false;
    }));
    EXPECT_EQ(error, "the disk is full");

    // The graph handed on in pieces: the same bytes, in file order, the
    // geometry still taken when done; a refused piece ends the build.
    XrNetwork pieces_net = shared_copy(grid());
    std::vector<BYTE> joined;
    size_t pieces = 0;
    auto sink = [&](const BYTE* data, size_t size, std::string&) {
        joined.insert(joined.end(), data, data + size);
        ++pieces;
        return true;
    };
    later_geometry.clear();
    ASSERT_TRUE(build_graph(pieces_net, options, later_geometry, sink, later, error)) << error;
    EXPECT_TRUE(joined == graph);
    EXPECT_GT(pieces, 1u);
    EXPECT_TRUE(later_geometry == geometry);
    auto refuse = [](const BYTE*, size_t, std::string& err) {
        err = "no room for the graph";
        return false;
    };
    EXPECT_FALSE(build_graph(pieces_net, options, later_geometry, refuse, later, error));
    EXPECT_EQ(error, "no room for the graph");
}

TEST_F(HookedBuild, PointsMayGoBeforeTheGeometryIsReadBack)
{

    // The points are clobbered and freed as soon as the geometry file is
    // made, before it is read back and before the geometry is done.
    std::vector<std::string> calls;
    auto points_gone = [&](std::string&) {
        calls.push_back("points");
        EXPECT_FALSE(later_geometry.empty());
        for (XrPoint& p : net.shared_points)
            p = XrPoint(1, 1);
        std::vector<XrPoint>().swap(net.shared_points);
        std::vector<std::uint32_t>().swap(net.shared_first);
        return true;
    };
    auto geometry_taken = [&](std::string&) {
        calls.push_back("geometry");
        EXPECT_EQ(later.gids, result.gids);
        taken.swap(later_geometry);
        return true;
    };
    auto sink = [&](const BYTE* data, size_t size, std::string&) {
        later_graph.insert(later_graph.end(), data, data + size);
        return true;
    };
    ASSERT_TRUE(build_graph(net, options, later_geometry, sink, later, error, geometry_taken, points_gone)) << error;
    EXPECT_EQ(calls, (std::vector<std::string>{"points", "geometry"}));
    EXPECT_TRUE(taken == geometry);
    EXPECT_TRUE(later_graph == graph);
    EXPECT_EQ(later.gids, result.gids);

    // A failure of the caller's ends the build with its error.
    XrNetwork again = shared_copy(grid());
    bool geometry_called = false;
    EXPECT_FALSE(build_graph(
        again, options, later_geometry, sink, later, error,
        [&](std::string&) {
            geometry_called = true;
            return true;
        },
        [](std::string& err) {
            err = "no room to set the points aside";
            return false;
        }));
    EXPECT_EQ(error, "no room to set the points aside");
    EXPECT_FALSE(geometry_called);
}

TEST(GraphWriterSharedPoints, ListThatDoesNotMatchTheEdgesIsRefused)
{
    const struct {
        const char* name;
        std::function<void(XrNetwork&)> spoil;
        const char* error;
    } cases[] = {
        {"one start too few", [](XrNetwork& n) { n.shared_first.pop_back(); }, "do not match"},
        {"past the end of the list", [](XrNetwork& n) { n.shared_points.resize(n.shared_points.size() - 1); },
         "do not match"},
        {"a start behind the one before", [](XrNetwork& n) { std::swap(n.shared_first[3], n.shared_first[4]); },
         "edge 3: points out of order"},
        {"edges of their own too",
         [](XrNetwork& n) {
             n.edges.emplace_back();
             n.edges.back().points = {XrPoint(100000, 200000), XrPoint(100100, 200000)};
         },
         "do not match"},
        {"values of one edge too few", [](XrNetwork& n) { n.shared_values.pop_back(); }, "do not match"},
        {"an edge of one point", [](XrNetwork& n) { n.shared_first[2] = n.shared_first[1] + 1; },
         "edge 1: fewer than two points"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XrNetwork net = shared_copy(grid());
        c.spoil(net);
        std::vector<BYTE> graph, geometry;
        XrGraphWriterResult result;
        std::string error;
        EXPECT_FALSE(build_graph(net, XrGraphWriterOptions(), geometry, graph, result, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace
