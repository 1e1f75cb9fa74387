// The address dialog's POI page used as a person would, on the demo map
// while driving: a POI of a class found by its name, and, once a route is
// driven, the where-choice's "en route" and recent-place rows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "address_run.h"

namespace {

using namespace xr_addr_icons;

class AddressPoiAreasTest : public XrAddressDialogFixture {
protected:
    // The car waits on the street of the fuel station, west of it, and
    // stays at the route's start: what lies near it and ahead on the route
    // does not depend on how long the test takes.
    std::vector<std::string> env() override
    {
        const std::string parked = xr_write_parked_track(root, "30.9959576,-23.9997000");
        return {"KESTROVA_DRIVE_TRACK=" + parked, "KESTROVA_DRIVE_SPEED=0"};
    }
    bool routed() const
    {
        return run.wait_screen(40, [](GdkPixbuf* pb) { return xr_route_pixels(pb) > 300; });
    }
    // Activates the list row `rows` rows below the one showing `row`.
    void tap_row_below(const std::string& row, int rows = 1)
    {
        const std::vector<XrSpot> at = spots(row);
        ASSERT_FALSE(at.empty()) << row;
        tap(at[0].x + 150, at[0].y + 64 + 10 + 42 * (rows - 1), 2);
    }
};

TEST_F(AddressPoiAreasTest, PoiOfAClassByNameThenAlongTheRoute)
{
    open_dialog();
    ASSERT_TRUE(tap_image(POI_BUTTON));
    ASSERT_TRUE(wait_image(ALL_TYPES_ROW)) << run.output();
    tap_row_below(ALL_TYPES_ROW); // the first class, "Restaurant"
    ASSERT_TRUE(wait_image(POI_BACK_ROW)) << run.output();
    shot("a1restaurants");
    const std::vector<XrSpot> back = spots(POI_BACK_ROW);
    ASSERT_FALSE(back.empty());
    tap(back[0].x + 150, back[0].y - 85); // the search field above the where-choice and the list
    type("gold");
    // The list on screen until the search runs is the class's whole list:
    // look at it once the search for the name is reported.
    ASSERT_TRUE(wait_output("address dialog: POI list \"gold\": 2 rows")) << run.output();
    ASSERT_TRUE(wait_image(POI_BACK_ROW)) << run.output();
    shot("a2named");
    tap_row_below(POI_BACK_ROW);
    EXPECT_TRUE(wait_output("address dialog: chosen \"The Golden Trident\"")) << run.output();
    EXPECT_TRUE(wait_count("address dialog: place chosen", 1)) << run.output();
    EXPECT_TRUE(routed()) << run.output();

    // With a route, the where-choice offers the route and the recent place.
    open_dialog();
    ASSERT_TRUE(tap_image(POI_BUTTON));
    ASSERT_TRUE(wait_image(ALL_TYPES_ROW)) << run.output();
    const std::vector<XrSpot> list = spots(ALL_TYPES_ROW);
    ASSERT_FALSE(list.empty());
    // The where-choice lies between the search field and the list.
    GdkPixbuf* closed = reader.grab();
    ASSERT_NE(closed, nullptr);
    tap(list[0].x + 150, list[0].y - 38);
    // Its rows open over it, the chosen one where the choice was: "en
    // route" is the row after the cursor's.
    EXPECT_TRUE(wait_change(closed, list[0].x + 100, list[0].y - 38 + 20, 100, 10));
    g_object_unref(closed);
    shot("a3where");
    tap(list[0].x + 150, list[0].y - 38 + 25);
    EXPECT_TRUE(wait_output("address dialog: POIs along the route")) << run.output();
    tap_ok(); // all types: the POIs along the route still ahead
    ASSERT_TRUE(wait_image(POI_BACK_ROW)) << run.output();
    shot("a4enroute");
    EXPECT_EQ(count("address dialog: POIs along the route"), 1) << run.output();
    tap_row_below(POI_BACK_ROW); // the first POI
    // The route passes the fuel station on its way to the restaurant.
    EXPECT_TRUE(wait_output("address dialog: chosen \"Poseidon Fuel\"")) << run.output();
    EXPECT_TRUE(wait_count("address dialog: place chosen", 2)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
