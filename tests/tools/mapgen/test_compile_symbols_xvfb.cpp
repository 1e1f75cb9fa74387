// The symbols of compiled maps: the motorway exit sign comes from the map's
// symbol library and is drawn at each motorway junction, on a compiled map
// and on the shipped demo map.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/xr_temp_root.h"
#include "tools/mapgen/compile_osm.h"
#include "tools/mapgen/xr_map_picture_test.h"
#include "tools/mapgen/xr_osm_text_test.h"

namespace fs = std::filesystem;

namespace {

using Rgb = XrRgb;

// The sign's disc is filled with the brush of water; (3, 3) from its centre
// lies inside it, off its ring and its arrow.
constexpr int DISC_X = 33, DISC_Y = 33;

// A motorway from west to east, a lake north of it, and a node on the
// motorway 1 km from its start that is a junction when junction is set.
std::string motorway(bool junction)
{
    OsmText o;
    o.node(1, 0, 0);
    o.node(2, 1000, 0,
        junction ? std::map<std::string, std::string>{{"highway", "motorway_junction"}, {"ref", "1"}}
                 : std::map<std::string, std::string>{});
    o.node(3, 3000, 0);
    o.way(1, {1, 2, 3}, {{"highway", "motorway"}, {"ref", "A1"}});
    o.node(10, 1500, 500);
    o.node(11, 2500, 500);
    o.node(12, 2500, 1500);
    o.node(13, 1500, 1500);
    o.way(2, {10, 11, 12, 13, 10}, {{"natural", "water"}});
    return o.text();
}

TEST(CompileSymbols, TheExitSignIsDrawnFromTheMapsLibraryAtAJunctionOnly)
{
    XrTempRoot root;
    fs::create_directories(root.dir() + "/out");
    std::string error;
    Rgb water{}, with_sign{}, without_sign{};
    for (const bool junction : {true, false}) {
        SCOPED_TRACE(junction ? "junction" : "no junction");
        const std::string name = junction ? "exit" : "plain";
        const std::string in = root.write_file("/in/" + name + ".osm", motorway(junction));
        const std::string map = root.dir() + "/out/" + name;
        XrCompileOptions options;
        XrCompileStats stats;
        ASSERT_TRUE(xr_compile_osm_file(in, map, options, stats, error)) << error;
        EXPECT_EQ(stats.symbols, junction ? 1 : 0);
        // The library is a file of the folder, as the configuration names it.
        EXPECT_TRUE(fs::is_regular_file(map + "/symbols.lib"));
        ASSERT_TRUE(xr_map_picture_colour(map, root.dir() + "/" + name + ".png", OsmText::at(1000, 0), DISC_X, DISC_Y,
            junction ? with_sign : without_sign, error))
            << error;
        if (junction) {
            ASSERT_TRUE(
                xr_map_picture_colour(map, root.dir() + "/water.png", OsmText::at(2000, 1000), 30, 30, water, error))
                << error;
        }
    }
    EXPECT_EQ(with_sign, water) << "the sign's disc is not drawn";
    EXPECT_NE(without_sign, water) << "a sign where there is no junction";
}

TEST(CompileSymbols, TheDemoMapDrawsItsExitSigns)
{
    // The colour of water from a compiled lake, then Atlantis at its first
    // motorway junction (node 819).
    XrTempRoot root;
    fs::create_directories(root.dir() + "/out");
    const std::string lake = root.dir() + "/out/lake";
    XrCompileOptions options;
    XrCompileStats stats;
    std::string error;
    ASSERT_TRUE(xr_compile_osm_file(root.write_file("/in/lake.osm", motorway(false)), lake, options, stats, error))
        << error;
    Rgb water{}, sign{};
    ASSERT_TRUE(xr_map_picture_colour(lake, root.dir() + "/water.png", OsmText::at(2000, 1000), 30, 30, water, error))
        << error;
    const std::string map = std::string(XR_STAGE_DIR) + "/usr/share/kestrova/atlantis";
    ASSERT_TRUE(fs::is_regular_file(map + "/symbols.lib"));
    ASSERT_TRUE(
        xr_map_picture_colour(map, root.dir() + "/sign.png", "30.9882501,-24.0262000", DISC_X, DISC_Y, sign, error))
        << error;
    EXPECT_EQ(sign, water) << "the exit sign's disc is not drawn";
}

} // namespace
