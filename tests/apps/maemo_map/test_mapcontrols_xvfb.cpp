// The on-map controls on the whole program. The grip at the right edge of
// the map opens the quick menu, a tap through the X server chooses a
// button, and what the button does shows on the screen (a window of that
// title, the scroll menu of settings over the map, the route gone); the GPS
// icon beside the guidance opens the GPS status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <set>

#include "navigator_run.h"

namespace {

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// The middle of the full-screen button cells: plan route, detour, clear
// route (first row), waypoints and settings (second row).
const XrPoint plan_button(146 + 85, 108 + 60), detour_button(336 + 85, 109 + 60),
    clear_button(526 + 85, 102 + 60), waypoints_button(245 + 85, 224 + 60), settings_button(433 + 85, 227 + 60);
// The grip of the side panel, the quick menu's control.
const XrPoint grip(772, 156);

void tap(const XrPoint& p)
{
    xdo("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
}

class MapControlsTest : public XrDemoDriveTest {
protected:
    // Starts the drive (towards the destination when given) and waits for
    // the map, and for the route when there is one until its preview has
    // ended (the map takes no taps while the whole route is shown).
    void start(bool with_route, bool with_position = true)
    {
        std::vector<std::string> env;
        if (with_position)
            env.push_back("KESTROVA_DRIVE_TRACK=" + track);
        if (with_route)
            env.push_back("KESTROVA_DRIVE_DESTINATION=30.995,-24.005");
        run.start(env);
        ASSERT_TRUE(xr_wait_map(run)) << run.output();
        if (with_route) {
            ASSERT_TRUE(run.wait_screen(40, [](GdkPixbuf* pb) { return xr_route_pixels(pb) > 300; })) << run.output();
            ASSERT_TRUE(xr_wait_following(run, 90, 1)) << run.output();
        }
        xr_focus_window();
    }
    // Opens the quick menu by its grip and waits until it has slid in; the
    // grip is tapped again while no menu came (a tap while a closing window
    // still holds the map is not taken; a second one on an open menu misses
    // its buttons).
    void open_quick_menu()
    {
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            tap(grip);
            shown = run.wait_screen(20, xr_quick_menu_shown);
        }
        ASSERT_TRUE(shown) << run.output();
    }
};

TEST_F(MapControlsTest, ButtonsWithoutARouteOpenTheirWindows)
{
    start(false);
    struct Case {
        const char* name;
        XrPoint button;
        const char* chosen; // what the program logs
        const char* opened; // what the program logs as the window opens, or null
        const char* title;  // the window's title, or null
    } cases[] = {
        // With a position the route is planned from it: the destination is asked.
        {"plan route", plan_button, "quick menu: 0", "show_address_dlg type 1", nullptr},
        {"waypoints", waypoints_button, "quick menu: 4", nullptr, "Waypoints"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int said = run.said(c.chosen);
        open_quick_menu();
        const std::set<std::string> before = xr_navigator_windows();
        tap(c.button);
        EXPECT_TRUE(run.wait_said(c.chosen, said + 1)) << run.output();
        const std::string window = xr_wait_new_window(before);
        ASSERT_FALSE(window.empty()) << run.output();
        if (c.opened != nullptr) {
            EXPECT_TRUE(run.wait_said(c.opened)) << run.output();
        } else {
            EXPECT_TRUE(xr_wait_window_titled(c.title)) << run.output();
            xr_focus_window(c.title);
        }
        xdo("key Escape");
        ASSERT_TRUE(xr_run_loop_until([&] { return xr_navigator_windows().count(window) == 0; }, 10))
            << run.output();
        ASSERT_TRUE(xr_wait_map(run, 10)) << run.output();
    }
    // Without a route the route buttons are disabled: a tap on one leaves
    // the menu open and chooses nothing (the key after it closes the menu).
    open_quick_menu();
    tap(clear_button);
    xdo("key Escape");
    EXPECT_TRUE(run.wait_said("quick menu: -1")) << run.output();
    EXPECT_EQ(run.said("quick menu: 1"), 0);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Without a position the map stands still, so that the screens compare.
TEST_F(MapControlsTest, SettingsButtonOpensTheScrollMenuAndBackClosesIt)
{
    start(false, false);
    ASSERT_TRUE(xr_wait_sample_layer(run)) << run.output();
    GdkPixbuf* flat = xr_settled_screen(run);
    ASSERT_NE(flat, nullptr);
    open_quick_menu();
    tap(settings_button);
    EXPECT_TRUE(run.wait_said("quick menu: 26")) << run.output();
    // The scroll menu replaces the quick menu on the screen.
    EXPECT_TRUE(run.wait_screen(30, xr_scroll_menu_shown)) << run.output();
    xdo("key Escape");
    EXPECT_TRUE(run.wait_said("scroll menu: cancelled")) << run.output();
    ASSERT_TRUE(xr_wait_map(run, 10)) << run.output();
    // Cancelled: the map is as it was.
    EXPECT_TRUE(run.wait_screen(10, [&](GdkPixbuf* pb) { return xr_differing_pixels(flat, pb) < 200; }));

    // Confirmed with the display row (the fourth) moved to 3D: the map turns 3D.
    open_quick_menu();
    tap(settings_button);
    EXPECT_TRUE(run.wait_said("quick menu: 26", 2)) << run.output();
    EXPECT_TRUE(run.wait_screen(30, xr_scroll_menu_shown)) << run.output();
    xdo("key --delay 150 Down Down Down Right Return");
    EXPECT_TRUE(run.wait_said("scroll menu: confirmed")) << run.output();
    // The map is up again, 3D, with no menu left open over it: the screen
    // settles away from the flat map (the change into 3D draws frames on
    // the way).
    ASSERT_TRUE(run.wait_screen(
        30, [&](GdkPixbuf* pb) { return xr_map_shown(pb) && xr_differing_pixels(flat, pb) > 20000; }))
        << run.output();
    GdkPixbuf* after = xr_settled_screen(run, flat, 20000, 30);
    ASSERT_NE(after, nullptr) << run.output();
    EXPECT_TRUE(xr_map_shown(after));
    // It stays so.
    GdkPixbuf* later = xr_settled_screen(run);
    ASSERT_NE(later, nullptr) << run.output();
    EXPECT_GT(xr_differing_pixels(flat, later), 20000);
    g_object_unref(later);
    g_object_unref(after);
    g_object_unref(flat);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

TEST_F(MapControlsTest, RouteButtonsActOnTheRoute)
{
    start(true);
    // Detour: the route is searched again and stays on the map.
    open_quick_menu();
    tap(detour_button);
    EXPECT_TRUE(run.wait_said("quick menu: 2")) << run.output();
    EXPECT_TRUE(run.wait_screen(30, [](GdkPixbuf* pb) { return xr_route_pixels(pb) > 300; })) << run.output();
    // Then guidance follows the car.
    EXPECT_TRUE(xr_wait_following(run, 90, 1)) << run.output();
    // Clear route: asks first; yes takes the route off the map.
    open_quick_menu();
    const std::set<std::string> before = xr_navigator_windows();
    tap(clear_button);
    EXPECT_TRUE(run.wait_said("quick menu: 1")) << run.output();
    EXPECT_TRUE(run.wait_said("query r_str_clear_route")) << run.output();
    // The question's window has the keyboard focus once it is on screen.
    EXPECT_FALSE(xr_wait_new_window(before).empty()) << run.output();
    xdo("key Return");
    EXPECT_TRUE(run.wait_said("query r_str_clear_route: yes")) << run.output();
    EXPECT_TRUE(run.wait_screen(20, [](GdkPixbuf* pb) { return xr_route_pixels(pb) < 20; })) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

TEST_F(MapControlsTest, GpsIconBesideTheGuidanceOpensTheGpsStatus)
{
    start(true);
    // With a route the icon sits below the map, left of the guidance panel.
    tap(XrPoint(524, 455));
    EXPECT_TRUE(xr_wait_window_titled("GPS status")) << run.output();
    xr_focus_window("GPS status");
    xdo("key Escape");
    EXPECT_TRUE(run.wait_said("GPS status window closed")) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
