// Roadblocks snap onto a road only when they lie on it: a block tapped beside
// a street closes that street, not one a few hundred metres away.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

#include "common/db/xr_simplegeomstorage.h"
#include "common/graph/xr_dijkstrapath.h"
#include "common/graph/xr_dynpenaltymanager.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/graph_writer.h"

namespace {

// Straight roads 2 km long, west to east, one at each y: their graph and
// road geometry in a temporary folder.
struct Roads {
    XrTempRoot root;
    XrGraphWriterResult result;
    std::unique_ptr<XrSimpleGeomStorage> storage;

    explicit Roads(std::initializer_list<int> ys)
    {
        XrNetwork net;
        for (int y : ys) {
            XrNetworkEdge road;
            road.points = {XrPoint(500000, y), XrPoint(502000, y)};
            net.edges.push_back(road);
        }
        std::string error;
        EXPECT_TRUE(write_graph(root.dir() + "/graph.bin", root.dir() + "/roads.qt", net, XrGraphWriterOptions(),
                                result, error))
            << error;
        auto file = std::make_unique<XrFileStorageAccessor>();
        EXPECT_TRUE(file->open(XrString((root.dir() + "/roads.qt").c_str()), true));
        storage = std::make_unique<XrSimpleGeomStorage>(file.release(), true, false, nullptr);
        EXPECT_EQ(storage->open(), 0);
    }
};

TEST(Roadblocks, SnapOnlyOntoTheRoadTheyLieOn)
{
    Roads m({6000000});
    XrTempRoot& root = m.root;
    const XrGraphWriterResult& result = m.result;
    XrSimpleGeomStorage& roads = *m.storage;
    struct Case {
        int off; // metres north of the road's middle
        XrDynPenaltyManager::Status status;
    };
    const Case cases[] = {{0, XrDynPenaltyManager::OnEdge},
                          {25, XrDynPenaltyManager::OnEdge},
                          {60, XrDynPenaltyManager::NotOnEdge},
                          {900, XrDynPenaltyManager::NotOnEdge}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off);
        const std::string path = root.dir() + "/blks" + std::to_string(c.off) + ".bin";
        XrDynPenaltyManager blocks{XrString(path.c_str())};
        ASSERT_EQ(blocks.add_roadblock(XrPoint(501000, 6000000 + c.off)), XrDynPenaltyManager::Ok);
        EXPECT_EQ(blocks.find_roadblock_on_edge(result.gids[0], &roads), c.status);
    }
}

TEST(Roadblocks, ARoadblockOffTheRoadsKeepsTheOthersWithTheirEdges)
{
    Roads m({6000000, 6010000});
    XrTempRoot& root = m.root;
    const XrGraphWriterResult& result = m.result;
    XrSimpleGeomStorage& roads = *m.storage;
    const std::string path = root.dir() + "/blks.bin";
    XrDynPenaltyManager blocks{XrString(path.c_str())};
    // The first and the last lie on roads, the middle one in a field.
    ASSERT_EQ(blocks.add_roadblock(XrPoint(501000, 6000000)), XrDynPenaltyManager::Ok);
    ASSERT_EQ(blocks.add_roadblock(XrPoint(501000, 6005000)), XrDynPenaltyManager::Ok);
    ASSERT_EQ(blocks.add_roadblock(XrPoint(501500, 6010010)), XrDynPenaltyManager::Ok);
    XrArray<XrPoint> points(10, 0);
    XrSimpleArray<XrGid> edges;
    EXPECT_EQ(blocks.collect_blocked_edges(points, edges, &roads), XrDynPenaltyManager::Ok);
    ASSERT_EQ(points.get_num_items(), 2);
    ASSERT_EQ(edges.get_count(), 2);
    EXPECT_EQ(*points.get_item_ptr(0), XrPoint(501000, 6000000));
    EXPECT_EQ(edges.get_items()[0], result.gids[0]);
    EXPECT_EQ(*points.get_item_ptr(1), XrPoint(501500, 6010010));
    EXPECT_EQ(edges.get_items()[1], result.gids[1]);
    // add_roadblock wrote the file: a fresh manager reads all three.
    XrDynPenaltyManager again{XrString(path.c_str())};
    EXPECT_TRUE(again.ensure_loaded());
    EXPECT_EQ(again.get_roadblock_count(), 3);
}

// A 60 km main road whose middle edge (x 29600 to 30400) is blocked, and a
// detour of minor roads (category 6) around it, 30 km from either end: far
// beyond its category's limit, so only the roadblock's point keeps the
// search open there. Edges by index: 0-8 the main road from west to east,
// 4 the blocked one, 9-11 the detour; the main road's edges next to the
// block are short, so that the search is near the block on them.
struct BlockedMainRoad {
    XrTempRoot root;
    XrGraphWriterResult result;
    std::unique_ptr<XrFileStorageAccessor> file;
    std::unique_ptr<XrGraphAccessor2> graph;
    std::unique_ptr<XrSimpleGeomStorage> roads;

    BlockedMainRoad()
    {
        XrNetwork net;
        auto add = [&](std::vector<XrPoint> points, int category) {
            XrNetworkEdge e;
            e.points = std::move(points);
            e.category = static_cast<std::int8_t>(category);
            e.road_type = 4;
            e.speed_class = category <= 2 ? 1 : 5;
            net.edges.push_back(e);
        };
        const int main_x[] = {0, 10000, 20000, 29000, 29600, 30400, 31000, 40000, 50000, 60000};
        for (size_t i = 0; i + 1 < std::size(main_x); ++i)
            add({XrPoint(main_x[i], 0), XrPoint(main_x[i + 1], 0)}, 2);
        add({XrPoint(29600, 0), XrPoint(29600, 400)}, 6);
        add({XrPoint(29600, 400), XrPoint(30400, 400)}, 6);
        add({XrPoint(30400, 400), XrPoint(30400, 0)}, 6);
        std::string error;
        EXPECT_TRUE(write_graph(root.dir() + "/graph.bin", root.dir() + "/roads.qt", net, XrGraphWriterOptions(),
                                result, error))
            << error;
        file = std::make_unique<XrFileStorageAccessor>();
        EXPECT_TRUE(file->open(XrString((root.dir() + "/graph.bin").c_str()), true));
        graph = std::make_unique<XrGraphAccessor2>(file.get(), 0x80000);
        EXPECT_EQ(graph->open(nullptr), 0);
        auto geometry = std::make_unique<XrFileStorageAccessor>();
        EXPECT_TRUE(geometry->open(XrString((root.dir() + "/roads.qt").c_str()), true));
        roads = std::make_unique<XrSimpleGeomStorage>(geometry.release(), true, false, nullptr);
        EXPECT_EQ(roads->open(), 0);
    }
};

// The roadblocks that lie on roads close their edges and keep the search
// open around their points, also when another roadblock lies off every road:
// the route takes the minor roads around the block. Closing the edge without
// its point lets the search prune the detour away, and no route is found.
TEST(Roadblocks, TheRouteGoesAroundARoadblockOverMinorRoadsFarFromBothEnds)
{
    BlockedMainRoad m;
    const XrPoint start(5000, 0), target(55000, 0);
    const XrGid blocked = m.result.gids[4];
    const std::string path = m.root.dir() + "/blks.bin";
    XrDynPenaltyManager blocks{XrString(path.c_str())};
    ASSERT_EQ(blocks.add_roadblock(XrPoint(45000, 5000)), XrDynPenaltyManager::Ok); // in a field
    ASSERT_EQ(blocks.add_roadblock(XrPoint(30000, 10)), XrDynPenaltyManager::Ok);
    ASSERT_EQ(blocks.find_roadblock_on_edge(blocked, m.roads.get()), XrDynPenaltyManager::OnEdge);

    const struct {
        const char* name;
        bool with_points;
    } cases[] = {{"the manager's points and edges", true}, {"the edge closed alone", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XrDijkstraPath2 search(m.graph.get(), m.roads.get(), XrString(), nullptr);
        if (c.with_points)
            ASSERT_EQ(blocks.block_edges(search, m.roads.get()), XrDynPenaltyManager::Ok);
        else
            search.add_edge_penalty(blocked, -1);
        std::unique_ptr<XrRouteInstructions> res;
        const bool found = search.find_route(
            start, m.result.gids[0], target, m.result.gids[8], &res, nullptr, -1, -1, false, false, nullptr);
        ASSERT_EQ(found, c.with_points);
        if (!found)
            continue;
        EXPECT_FALSE(res->contains_gid(blocked));
        for (size_t detour : {9u, 10u, 11u})
            EXPECT_TRUE(res->contains_gid(m.result.gids[detour])) << detour;
    }
}

TEST(Roadblocks, FileLoadingAndRemoval)
{
    XrTempRoot root;
    const std::string path = root.dir() + "/blks.bin";
    // A missing file: no roadblocks, loaded.
    XrDynPenaltyManager none{XrString(path.c_str())};
    EXPECT_TRUE(none.ensure_loaded());
    EXPECT_EQ(none.get_roadblock_count(), 0);
    EXPECT_EQ(none.remove_roadblock(XrPoint(1, 2)), XrDynPenaltyManager::Failed);
    // A file of 10 bytes: one roadblock and a load failure.
    const unsigned char bytes[10] = {0, 1, 0, 0, 0, 2, 0, 0, 0, 0};
    root.write_file("/blks.bin", std::string(std::begin(bytes), std::end(bytes)));
    XrDynPenaltyManager damaged{XrString(path.c_str())};
    EXPECT_FALSE(damaged.ensure_loaded());
    EXPECT_TRUE(damaged.ensure_loaded()); // the list exists now
    EXPECT_EQ(damaged.get_roadblock_count(), 1);
    XrPoint p;
    XrString first = XrString(L"unchanged");
    ASSERT_EQ(damaged.get_roadblock(0, p, &first, nullptr), XrDynPenaltyManager::Ok);
    EXPECT_EQ(p, XrPoint(1, 2));
    EXPECT_EQ(first, XrString(L"unchanged")); // no text source given
    EXPECT_EQ(damaged.get_roadblock(1, p), XrDynPenaltyManager::Failed);
    EXPECT_EQ(damaged.remove_roadblock(XrPoint(1, 3)), XrDynPenaltyManager::Failed);
    EXPECT_EQ(damaged.remove_roadblock(XrPoint(1, 2)), XrDynPenaltyManager::Ok);
    EXPECT_EQ(damaged.get_roadblock_count(), 0);
}

// A roadblock's texts come from the owner's text source, and only those
// asked for: the first and the third of the point's location details.
TEST(Roadblocks, ARoadblocksTextsAreTheOnesAskedFor)
{
    struct Texts : XrDynPenaltyManager::XrPointTexts {
        int calls = 0;
        XrPoint seen;
        void describe(const XrPoint& point, XrString* first, XrString* second) override
        {
            ++calls;
            seen = point;
            if (first != nullptr)
                *first = XrString(L"Harbour Road");
            if (second != nullptr)
                *second = XrString(L"Port Atlas");
        }
        void coordinate_texts(const XrPoint&, XrString& latitude, XrString& longitude) override
        {
            latitude = XrString(L"N 31");
            longitude = XrString(L"W 24");
        }
    } texts;
    XrTempRoot root;
    XrDynPenaltyManager m{XrString((root.dir() + "/blks.bin").c_str()), &texts};
    ASSERT_EQ(m.add_roadblock(XrPoint(70, 80)), XrDynPenaltyManager::Ok);
    XrPoint p;
    ASSERT_EQ(m.get_roadblock(0, p), XrDynPenaltyManager::Ok);
    EXPECT_EQ(texts.calls, 0); // no text asked for
    const struct {
        const char* name;
        bool first, second;
    } cases[] = {{"both", true, true}, {"the first", true, false}, {"the second", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XrString first(L"unchanged"), second(L"unchanged");
        texts.calls = 0;
        ASSERT_EQ(m.get_roadblock(0, p, c.first ? &first : nullptr, c.second ? &second : nullptr),
                  XrDynPenaltyManager::Ok);
        EXPECT_EQ(p, XrPoint(70, 80));
        EXPECT_EQ(texts.calls, 1);
        EXPECT_EQ(texts.seen, XrPoint(70, 80));
        EXPECT_EQ(first, XrString(c.first ? L"Harbour Road" : L"unchanged"));
        EXPECT_EQ(second, XrString(c.second ? L"Port Atlas" : L"unchanged"));
    }
    XrString first(L"unchanged");
    EXPECT_EQ(m.get_roadblock(1, p, &first, nullptr), XrDynPenaltyManager::Failed);
    EXPECT_EQ(first, XrString(L"unchanged"));
}

} // namespace
