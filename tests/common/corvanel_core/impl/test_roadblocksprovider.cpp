/*
 * Tests XrRoadblocksProviderImpl from adding and removing roadblocks to what ends up in blks.bin,
 * in its list and in the records the map gets. The map must be opened first, as that makes the
 * provider read the file; each later change rewrites the file and calls the listeners. Failures
 * are provoked with a damaged record or with a folder placed where the file should be.
 */
#include "common/corvanel_core/impl/xr_roadblocksproviderimpl.h"
#include "common/corvanel_core/interfaces/xr_locationdetailsprovider.h"
#include "common/corvanel_core/impl/map_doubles.h"
#include "common/corvanel_core/impl/provider_files.h"
#include "common/graph/xr_blkslayout.h"
#include "tools/mapgen/blks_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class Counter : public XrRoadblocksListener {
public:
    void roadblocks_changed() override { ++calls; }
    int calls = 0;
};

class RoadblocksTest : public ::testing::Test {
protected:
    // The counter is declared after the provider, but the constructor body runs once all members
    // are built, so its address can be registered here.
    RoadblocksTest() { roadblocks.add_listener(&counter); }
    std::string path() const { return files.map_file("blks.bin"); }
    // Copies the roadblocks out of the local array, so the result stays valid after a later change
    // to the provider.
    std::vector<XrRoadblock> list()
    {
        XrSimpleArray<XrRoadblock> got;
        roadblocks.get_roadblocks(got);
        return std::vector<XrRoadblock>(got.get_items(), got.get_items() + got.get_count());
    }
    // The longitude is fixed, so the roadblocks of a test differ only in latitude. A failed ASSERT
    // leaves just this helper, and the calling test goes on.
    void add(double lat)
    {
        XrRoadblock r(XrCoordinate(24.9, lat));
        ASSERT_TRUE(roadblocks.add_roadblock(r));
    }

    ProviderFiles files;
    FakeMapProvider maps;
    XrRoadblocksProviderImpl roadblocks;
    Counter counter;
};

} // namespace

TEST_F(RoadblocksTest, ThreeRoadblocksMakeTwentySevenBytes)
{
    maps.open();
    add(60.1);
    add(60.2);
    add(60.3);
    // The size is exactly three records, so the file has no header and no trailer.
    EXPECT_EQ(std::filesystem::file_size(path()), 3 * xr_blks::RECORD_SIZE);
    auto l = list();
    ASSERT_EQ(l.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(l[i].get_id(), i);
    // The tolerance of 1e-4 degrees, about 11 m, allows for rounding of the position, yet is far
    // below the 0.1 degrees between neighbours.
    EXPECT_NEAR(l[1].get_coordinate().get_latitude(), 60.2, 1e-4);
    EXPECT_EQ(counter.calls, 3);

    auto records = maps.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].type, 93);
}

TEST_F(RoadblocksTest, RemovingByIdRenumbersTheRest)
{
    maps.open();
    add(60.1);
    add(60.2);
    add(60.3);
    // The ids are 0, 1 and 2 before this. Removing id 1 moves the roadblock at 60.3 from id 2 to
    // id 1, so an id kept from before a removal may name another roadblock.
    ASSERT_TRUE(roadblocks.remove_roadblock(list()[1]));
    auto l = list();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1].get_id(), 1);
    EXPECT_NEAR(l[1].get_coordinate().get_latitude(), 60.3, 1e-4);
}

TEST_F(RoadblocksTest, RemovingAnAbsentRoadblockChangesNothing)
{
    maps.open();
    add(60.1);
    const auto before = ProviderFiles::read(path());
    const int calls = counter.calls;
    // Has the position of the existing roadblock but an id that is not in the list: the match goes
    // by id, not by position.
    XrRoadblock absent(XrCoordinate(24.9, 60.1));
    absent.set_id(5);
    EXPECT_FALSE(roadblocks.remove_roadblock(absent));
    EXPECT_FALSE(roadblocks.remove_roadblock(XrRoadblock(XrCoordinate(24.9, 60.1)))); // never given an id
    EXPECT_EQ(ProviderFiles::read(path()), before);
    EXPECT_EQ(counter.calls, calls);
}

TEST_F(RoadblocksTest, ADamagedFileKeepsTheRecordsBeforeTheDamage)
{
    // The second record has 1 in its last field where the others have 0, and reading stops there.
    // The third record is lost too although it is well formed, which leaves a list of one. The
    // file must exist before the map opens, since that is when it is read.
    ASSERT_TRUE(write_blks_file(path(), {{100, 200, 0}, {300, 400, 1}, {500, 600, 0}}));
    maps.open();
    auto l = list();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].get_coordinate().to_point(maps.projection.get()).x, 100);
}

TEST_F(RoadblocksTest, AFailedWriteIsReported)
{
    maps.open();
    std::filesystem::create_directories(path()); // a folder in the way
    XrRoadblock r(XrCoordinate(24.9, 60.1));
    EXPECT_FALSE(roadblocks.add_roadblock(r));
    // The id is given even though the write failed, so a valid id does not prove that the
    // roadblock was saved.
    EXPECT_EQ(r.get_id(), 0);
}

// A removal whose file cannot be written answers false; the list in
// memory has lost the roadblock.
TEST_F(RoadblocksTest, AFailedWriteOfARemovalIsReported)
{
    maps.open();
    add(60.1);
    add(60.2);
    // The two adds have created a file at this path, and a folder cannot be made until it is gone.
    std::filesystem::remove(path());
    std::filesystem::create_directories(path()); // a folder in the way
    EXPECT_FALSE(roadblocks.remove_roadblock(list()[0]));
    auto l = list();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NEAR(l[0].get_coordinate().get_latitude(), 60.2, 1e-4);
}

TEST_F(RoadblocksTest, RemoveAllEmptiesTheFile)
{
    maps.open();
    add(60.1);
    ASSERT_TRUE(roadblocks.remove_all_roadblocks());
    // The file is emptied, not deleted; file_size would throw if it were missing.
    EXPECT_EQ(std::filesystem::file_size(path()), 0u);
    EXPECT_TRUE(list().empty());
    maps.close();
    EXPECT_TRUE(list().empty());
}

namespace {

// A location details provider that names one place.
class NamedPlace : public XrLocationDetailsProvider {
public:
    // Only this overload, which takes an XrPoint, gives a result. The others find nothing, so the
    // expected text can only come from a lookup by map point.
    bool get_details(const XrPoint&, XrLocationDetails& out) override
    {
        out.text = XrString(L"Harbour Street 4");
        // Filled in to show that the record's text takes the street text alone, without the county
        // part.
        out.county_part1 = XrString(L"Old Town");
        return true;
    }
    bool get_details(const XrCoordinate&, XrLocationDetails&) override { return false; }
    void get_details_or_coordinates(const XrCoordinate&, XrLocationDetails&) override {}
    void get_details_or_coordinates(const XrPoint&, XrLocationDetails&) override {}
    void get_details_or_nearest_label(const XrCoordinate&, XrLocationDetails&) override {}
    void get_details_or_nearest_label(const XrPoint&, XrLocationDetails&) override {}
    void get_nearest_label(const XrPoint&, XrString& text, XrString*) override { text.clear(); }
};

} // namespace

TEST_F(RoadblocksTest, MapRecordsCarryTheLocationTextOrTheCoordinates)
{
    maps.open();
    add(60.1);
    // No location details: latitude and longitude.
    XrString lat, lon;
    XrCoordinate(24.9, 60.1).to_strings(lat, lon);
    auto records = maps.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, lat + XrString(L" ") + lon);
    EXPECT_FALSE(records[0].text.is_empty());

    NamedPlace named;
    XrSingleton::set_instance(L"XrLocationDetailsProvider", static_cast<XrLocationDetailsProvider*>(&named));
    add(60.2);
    records = maps.records();
    // Cleared before the assertions, because a failed ASSERT returns at once and would leave the
    // registry pointing at a local object that no longer exists.
    XrSingleton::set_instance(L"XrLocationDetailsProvider", nullptr);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].text, XrString(L"Harbour Street 4"));
}
