// The details window of a place, opened as a person would: a long press on
// the map, then the radial menu's "details" entry through the X server. It
// shows over the map with its translated title and closes again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "navigator_run.h"

namespace {

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

class LocDetailsTest : public XrDemoDriveTest {};

TEST_F(LocDetailsTest, RadialDetailsShowsThePlaceAndCloses)
{
    run.start({"KESTROVA_DRIVE_TRACK=" + track});
    // The map is on the car's position.
    GdkPixbuf* before = run.screen_where(30, [](GdkPixbuf* pb) {
        int x = 0, y = 0;
        return xr_map_shown(pb) && xr_car_at(pb, x, y);
    });
    ASSERT_NE(before, nullptr) << run.output();

    ASSERT_FALSE(xr_long_press_menu(620, 120).empty()) << "no radial menu\n" << run.output();
    // Before the marker entry, last of the ring: the place's details.
    xdo("key --delay 150 Up Up Return");
    ASSERT_TRUE(run.wait_said("details window shown", 1, 10)) << run.output();
    ASSERT_TRUE(xr_wait_window_titled("Location details")) << run.output();
    EXPECT_TRUE(run.wait_screen(10, [&](GdkPixbuf* pb) { return xr_differing_pixels(before, pb) > 2000; }))
        << "the window covers part of the map";
    g_object_unref(before);
    EXPECT_EQ(run.output().find("r_str_locdetails"), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("show_location_details_dlg"), std::string::npos) << run.output();

    EXPECT_TRUE(xr_xdo_in_window("Location details", "key Escape"));
    EXPECT_TRUE(xr_wait_window_titled("Location details", false)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
