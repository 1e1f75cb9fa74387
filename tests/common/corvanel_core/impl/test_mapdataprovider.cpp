// The map data provider against the map provider: the same map folders
// open, with the same data for the searches, and the same damaged ones fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/corvanel_core/impl/map_folder.h"
#include "common/corvanel_core/impl/provider_files.h"
#include "common/corvanel_core/impl/xr_mapdataprovider.h"
#include "common/corvanel_core/impl/xr_mapproviderimpl.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "common/geometry/xr_projection.h"
#include "support/xr_temp_root.h"

namespace {

namespace fs = std::filesystem;

// Gives -1 for a missing storage and 0 for an empty one, so that a comparison of two providers
// tells these cases apart. Records are counted, not compared by content.
int records(XrGeomStorage* storage)
{
    if (storage == nullptr)
        return -1;
    std::unique_ptr<XrGeomCursor> cursor(storage->get_cursor(nullptr, 0));
    int n = 0;
    const BYTE* data = nullptr;
    XrGeomStorage::XrRecordType kind;
    while (cursor && cursor->get_next_record(data, kind) == XrGeomCursor::OK)
        ++n;
    return n;
}

// Kept outside the fixture because the note function is a plain function without an object; the
// fixture resets it for each test.
int notes = 0;
void count_note(const XrString&, const XrString&)
{
    ++notes;
}

// Holds both providers over the same card folder. The folder helper is declared first, so it is
// set up before the providers and outlives them.
class MapDataProviderTest : public ::testing::Test {
protected:
    MapDataProviderTest()
    {
        notes = 0;
        xr_set_note_function(count_note);
        register_test_fonts();
    }
    // The function is taken out again so that notes of later tests do not reach this counter.
    ~MapDataProviderTest() override { xr_set_note_function(nullptr); }

    std::string active() const { return files.card_root + "mapdata"; }
    std::string configuration() const { return files.card_root + "kestrova/maemo.reg"; }
    static fs::path demo() { return fs::path(XrTempRoot::stage_dir()) / "usr/share/kestrova/atlantis"; }
    void install_demo()
    {
        // The old folder goes first, so that files damaged or removed by the previous case cannot
        // remain. The configuration lies outside that folder and is overwritten separately, which
        // undoes a case that changed it.
        fs::remove_all(active());
        fs::copy(demo(), active());
        fs::create_directories(files.card_root + "kestrova");
        fs::copy_file(demo() / "maemo.reg", configuration(), fs::copy_options::overwrite_existing);
    }

    // Both open the card's map, or both fail (the map provider's notes
    // counted once).
    void expect_same_opening(bool expected)
    {
        // The second provider must show as many notes as the first. If the first shows one, the
        // counter goes from 5 to 6 and then to 7, and 7 - 5 equals 2 x 1. The first has to run
        // alone before the total is taken.
        const int before = notes;
        const bool full_opened = full.open_map();
        const int full_notes = notes - before;
        EXPECT_EQ(full_opened, expected);
        EXPECT_EQ(data.open_map(), full_opened);
        EXPECT_EQ(notes - before, 2 * full_notes);
        // Both are closed whatever the result, so the next case starts from closed providers.
        full.close_map();
        data.close_map();
    }

    ProviderFiles files;
    XrMapProviderImpl full;
    XrMapDataProvider data;
};

TEST_F(MapDataProviderTest, TheDemoMapGivesTheSearchesTheSameData)
{
    install_demo();
    ASSERT_TRUE(full.open_map());
    ASSERT_TRUE(data.open_map());
    XrString a, b;
    ASSERT_TRUE(full.get_projection_name(a));
    ASSERT_TRUE(data.get_projection_name(b));
    EXPECT_EQ(a, b);
    EXPECT_NE(data.get_projection(), nullptr);
    EXPECT_NE(data.get_addr_accessor(), nullptr);
    EXPECT_EQ(data.are_country_names_included(), full.are_country_names_included());
    // These two storages may be missing from the map, in which case both sides give -1; the ones
    // below must also hold records, so that equal counts mean something.
    EXPECT_EQ(records(data.get_pb_storage()), records(full.get_pb_storage()));
    EXPECT_EQ(records(data.get_pc_storage()), records(full.get_pc_storage()));
    EXPECT_GT(records(data.get_road_geometry()), 0);
    EXPECT_EQ(records(data.get_road_geometry()), records(full.get_road_geometry()));
    EXPECT_GT(records(data.get_sm_storage()), 0);
    EXPECT_EQ(records(data.get_sm_storage()), records(full.get_sm_storage()));
    EXPECT_GT(records(data.get_poi_storage()), 0);
    EXPECT_EQ(records(data.get_poi_storage()), records(full.get_poi_storage()));
    EXPECT_NE(data.get_poi_icon_sets(), nullptr);
    EXPECT_NE(full.get_poi_icon_sets(), nullptr);
    data.close_map();
    // After closing, the getters must give null and not pointers into the closed map.
    EXPECT_EQ(data.get_projection(), nullptr);
    EXPECT_EQ(data.get_poi_storage(), nullptr);
    EXPECT_EQ(data.get_poi_icon_sets(), nullptr);
}

// Our writers' map: its "poi" layer over a memory storage is no POI layer,
// so neither provider has POI icon sets for it.
TEST_F(MapDataProviderTest, APoiLayerInMemoryHasNoIconSets)
{
    write_static_configuration(files.card_root);
    write_test_map(active());
    ASSERT_TRUE(full.open_map());
    ASSERT_TRUE(data.open_map());
    // Zero and not -1: the layer has a storage, it is just empty.
    EXPECT_EQ(records(data.get_poi_storage()), 0);
    EXPECT_EQ(data.get_poi_icon_sets(), nullptr);
    EXPECT_EQ(full.get_poi_icon_sets(), nullptr);
}

TEST_F(MapDataProviderTest, WhatFailsTheMapProviderFailsItToo)
{
    // The road graph and pb.qt are optional, so the map opens without them, but a graph that is
    // present and cut short still fails. The change runs after a fresh install, so damage does not
    // add up from case to case.
    const struct {
        const char* what;
        bool opens;
        std::function<void()> change;
    } cases[] = {
        {"the whole map", true, [] {}},
        {"no address database", false, [&] { fs::remove(active() + "/addr.dat"); }},
        {"address database cut short", false, [&] { fs::resize_file(active() + "/addr.dat", 100); }},
        {"road graph cut short", false, [&] { fs::resize_file(active() + "/graph.bin", 100); }},
        {"no road graph", true, [&] { fs::remove(active() + "/graph.bin"); }},
        {"road file missing", false, [&] { fs::remove(active() + "/roads.qt"); }},
        {"another layer's file missing", false, [&] { fs::remove(active() + "/areas.qt"); }},
        {"no mapdata.ini", false, [&] { fs::remove(active() + "/mapdata.ini"); }},
        {"no pb.qt", true, [&] { fs::remove(active() + "/pb.qt"); }},
        {"no road layer", false, [&] { write_static_configuration(files.card_root, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install_demo();
        c.change();
        expect_same_opening(c.opens);
    }
}

// The card's layer configuration cut short anywhere.
TEST_F(MapDataProviderTest, TheConfigurationCutAnywhereFailsBoth)
{
    install_demo();
    const std::string whole = ProviderFiles::read((demo() / "maemo.reg").string());
    // Steps of 97 bytes put the cut at varying places within lines and sections while keeping the
    // number of openings moderate. The first cut leaves an empty file, and the whole size is never
    // reached inside the loop.
    for (size_t keep = 0; keep < whole.size(); keep += 97) {
        SCOPED_TRACE("cut to " + std::to_string(keep) + " of " + std::to_string(whole.size()));
        write_bytes(configuration(), whole.substr(0, keep));
        expect_same_opening(false);
    }
    // The whole text must open again, which shows that the failures came from the cuts and left
    // neither provider stuck.
    write_bytes(configuration(), whole);
    expect_same_opening(true);
}

} // namespace
