// Routes whose start and target lie on one edge, where no edge lies ahead of
// the start: the route is the piece of road between the two points.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/db/xr_simplegeomstorage.h"
#include "common/graph/xr_dijkstrapath.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/graph_writer.h"

namespace {

// Roads of 400 m west to east from x = 500000, each joined to the next.
struct Roads {
    // Writes the road network to two files under the temporary root and opens them again for the
    // search. The checks are EXPECT, since ASSERT returns from the function and cannot be used in
    // a constructor; a failed step is recorded and the rest still runs.
    explicit Roads(int count)
    {
        XrNetwork net;
        for (int k = 0; k < count; ++k) {
            XrNetworkEdge e;
            // Road k ends at the x where road k + 1 begins: road 0 runs from 500000 to 500400,
            // road 1 from 500400 to 500800.
            e.points = {XrPoint(500000 + 400 * k, 6000000), XrPoint(500400 + 400 * k, 6000000)};
            net.edges.push_back(e);
        }
        std::string error;
        EXPECT_TRUE(write_graph(root.dir() + "/graph.bin", root.dir() + "/roads.qt", net, XrGraphWriterOptions(),
                                result, error))
            << error;
        EXPECT_TRUE(graph_file.open(XrString((root.dir() + "/graph.bin").c_str()), true));
        graph = std::make_unique<XrGraphAccessor2>(&graph_file, 0x80000);
        EXPECT_EQ(graph->open(nullptr), 0);
        auto roads_file = std::make_unique<XrFileStorageAccessor>();
        EXPECT_TRUE(roads_file->open(XrString((root.dir() + "/roads.qt").c_str()), true));
        // The storage takes over roads_file, whereas the graph only points to the member
        // graph_file.
        storage = std::make_unique<XrSimpleGeomStorage>(std::move(roads_file), true, false, nullptr);
        EXPECT_EQ(storage->open(), 0);
    }

    // Members are destroyed in reverse order, so the graph goes before the graph_file it points
    // to, and root goes last.
    XrTempRoot root;
    XrGraphWriterResult result;
    XrFileStorageAccessor graph_file;
    std::unique_ptr<XrGraphAccessor2> graph;
    std::unique_ptr<XrSimpleGeomStorage> storage;
};

TEST(RouteSearchOneEdge, RoutedWithNoEdgeAhead)
{
    struct Case {
        const char* what;
        int roads, edge;
        // Both must lie on the road given by edge: for edge 1, between 500400 and 500800.
        int from, to; // x of the points
        int heading;  // -1: none; 90 east, 270 west
        int mode;
    };
    const Case cases[] = {
        {"a lone road, east", 1, 0, 500100, 500300, -1, 0},
        {"a lone road, west", 1, 0, 500300, 500100, -1, 0},
        {"a lone road, heading east, target ahead", 1, 0, 500100, 500300, 90, 0},
        {"a lone road, heading east, target behind", 1, 0, 500300, 500100, 90, 0},
        {"a lone road, heading west, target behind", 1, 0, 500100, 500300, 270, 0},
        {"a lone road, shortest", 1, 0, 500300, 500100, -1, 1},
        {"a dead end, heading east, target behind", 2, 1, 500700, 500500, 90, 0},
        {"a dead end, heading west, target ahead", 2, 1, 500700, 500500, 270, 0},
        {"a dead end, heading east, target ahead", 2, 1, 500500, 500700, 90, 0},
        {"a dead end, heading west, target behind", 2, 1, 500500, 500700, 270, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case and declared before the search, which is given raw pointers
        // into it and is destroyed first.
        Roads net(c.roads);
        XrDijkstraPath2 search(net.graph.get(), net.storage.get(), XrString(), nullptr);
        search.route_mode = c.mode;
        std::unique_ptr<XrRouteInstructions> out;
        const XrGid gid = net.result.gids[static_cast<size_t>(c.edge)];
        // A heading comes with speed 10; without one both values are -1.
        ASSERT_TRUE(search.find_route(XrPoint(c.from, 6000000), gid, XrPoint(c.to, 6000000), gid, &out, nullptr,
                                      c.heading, c.heading < 0 ? -1 : 10, false, false, nullptr));
        // Stops the test here rather than dereferencing an empty pointer below.
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->contains_gid(gid));
    }
}

} // namespace
