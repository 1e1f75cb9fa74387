// Messages over the map on the whole program: navigating from the current
// position before the GPS has a fix paints the "GPS is not active yet" box
// in the middle of the map for three seconds, then the map comes back; Help
// says in a banner that there is none.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "navigator_run.h"

namespace {

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// The shipped message box.
bool is_box(const XrRgb& c) { return c.r == 24 && c.g == 96 && c.b == 160; }

int box_pixels(GdkPixbuf* pb)
{
    int n = 0;
    for (int y = 100; y < 380; y += 2)
        for (int x = 150; x < 650; x += 2)
            n += is_box(xr_pixel(pb, x, y));
    return n;
}

class MapMessageTest : public XrNavigatorOnCard<> {
protected:
    MapMessageTest() : XrNavigatorOnCard(XrBus::none) {}
};

TEST_F(MapMessageTest, NavigatingWithoutAFixShowsTheMessageOverTheMap)
{
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    xr_focus_window();
    GdkPixbuf* before = xr_settled_screen(run);
    ASSERT_NE(before, nullptr) << run.output();
    EXPECT_EQ(box_pixels(before), 0);
    g_object_unref(before);
    // A long press on the map, then the radial menu's "navigate here".
    ASSERT_FALSE(xr_long_press_menu(620, 120).empty()) << "no radial menu\n" << run.output();
    xdo("key --delay 150 Down Return");
    ASSERT_TRUE(run.wait_said("radial menu: command 1")) << run.output();
    EXPECT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return box_pixels(pb) > 5000; })) << run.output();
    EXPECT_NE(run.output().find("GPS is not active yet"), std::string::npos) << run.output();
    // Held for three seconds, then gone.
    EXPECT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return box_pixels(pb) == 0; })) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Help from the main menu: this device has no help pages, and a banner over
// the map says so for a few seconds instead of nothing.
TEST_F(MapMessageTest, HelpSaysInABannerThatThereIsNone)
{
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    const char* text = "No help is available on this device.";
    // Help is the eighth entry of the menu.
    ASSERT_TRUE(xr_press_menu_key()) << run.output();
    xdo("key --delay 80 Down Down Down Down Down Down Down Down Return");
    ASSERT_TRUE(run.wait_said("menu: r_menu_main_help")) << run.output();
    XrXWindow banner;
    ASSERT_TRUE(xr_run_loop_until([&] { return !(banner = xr_window_titled(text)).id.empty(); }, 20))
        << run.output();
    EXPECT_GE(banner.x, 0);
    EXPECT_GE(banner.y, 0);
    EXPECT_LE(banner.x + banner.width, 800);
    EXPECT_LE(banner.y + banner.height, 480);
    // It goes by itself.
    EXPECT_TRUE(xr_run_loop_until([&] { return xr_window_titled(text).id.empty(); }, 20)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
