// Roadblocks snap onto a road only when they lie on it: a block tapped beside
// a street closes that street, not one a few hundred metres away.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/db/xr_simplegeomstorage.h"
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
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes, 1, sizeof bytes, f);
        std::fclose(f);
    }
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

} // namespace
