// The radial menu of the map on the whole program: a long press through the
// X server opens it, and its "navigate to" computes a route from the
// current position to the pressed place, drawn in the route colour.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "navigator_run.h"

namespace {

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

class RadialNavigateTest : public XrDemoDriveTest {};

TEST_F(RadialNavigateTest, LongPressThenNavigateToComputesAndDrawsARoute)
{
    run.start({"KESTROVA_DRIVE_TRACK=" + track});
    // The map on the car's position, with no route.
    int route = -1;
    ASSERT_TRUE(run.wait_screen(40, [&](GdkPixbuf* pb) {
        int x = 0, y = 0;
        route = xr_route_pixels(pb);
        return (xr_is_land(xr_pixel(pb, 300, 150)) || xr_is_land(xr_pixel(pb, 600, 300))) &&
               xr_car_at(pb, x, y);
    })) << run.output();
    EXPECT_LT(route, 20);

    // A press held still opens the menu.
    ASSERT_FALSE(xr_long_press_menu(620, 120).empty()) << "no radial menu\n" << run.output();
    // Its first entry: navigate to the place.
    xdo("key --delay 150 Down Return");
    ASSERT_TRUE(run.wait_said("radial menu: command 1", 1, 10)) << run.output();
    // The route from the car to the place is computed and drawn.
    EXPECT_TRUE(run.wait_screen(30, [](GdkPixbuf* pb) { return xr_route_pixels(pb) > 100; })) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
