// The navigator's menu opens the about and route-edit windows, used as a
// person would (menu key, arrows, Return, Escape through the X server): the
// window shows up over the map with its translated title and goes away
// again, leaving the map as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

#include "navigator_run.h"

namespace {

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// The window that has the keyboard focus.
std::string focused_window()
{
    std::string id = xr_command_output("xdotool getwindowfocus 2>/dev/null");
    while (!id.empty() && id.back() == '\n')
        id.pop_back();
    return id;
}

class MenuDialogsTest : public XrNavigatorOnMap<> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(XrNavigatorOnMap::SetUp());
        ASSERT_TRUE(xr_wait_sample_layer(run)) << run.output();
        xr_focus_window();
    }

    // The menu key, then `top` rows down and into the submenu `sub` rows.
    void choose(int top, int sub)
    {
        xr_press_menu_key();
        std::string keys;
        for (int i = 0; i <= top; ++i)
            keys += " Down";
        keys += " Right";
        for (int i = 0; i < sub; ++i)
            keys += " Down";
        xdo("key --delay 80" + keys + " Return");
    }
};

TEST_F(MenuDialogsTest, AboutAndRouteEditOpenFromTheMenuAndClose)
{
    struct Case {
        const char* name;
        int top, sub;
        const char* title;
        bool version_note; // opened before the window closes
    } cases[] = {
        // A tap on the version button shows the versions note, Escape
        // closes it, a second Escape the window.
        {"about", 6, 0, "About Kestrova Navigator", true},
        {"edit route", 0, 2, "Waypoints", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GdkPixbuf* before = xr_settled_screen(run);
        ASSERT_NE(before, nullptr);
        choose(c.top, c.sub);
        ASSERT_TRUE(xr_wait_window_titled(c.title)) << run.output();
        // The window drawn over the map.
        GdkPixbuf* open = run.screen_where(10, [&](GdkPixbuf* pb) { return xr_differing_pixels(before, pb) > 2000; });
        ASSERT_NE(open, nullptr) << "the window covers part of the map";
        xr_focus_window(c.title);
        if (c.version_note) {
            const std::set<std::string> windows = xr_navigator_windows();
            EXPECT_TRUE(xr_tap_in_window(c.title, 94, -47)) << run.output();
            const std::string note = xr_wait_new_window(windows);
            ASSERT_FALSE(note.empty()) << "the note shows\n" << run.output();
            // Keys reach the note once the window manager has given it the
            // focus.
            EXPECT_TRUE(xr_run_loop_until([&] { return focused_window() == note; }, 10)) << run.output();
            xdo("key Escape");
            EXPECT_TRUE(xr_run_loop_until([&] { return xr_navigator_windows().count(note) == 0; }, 10))
                << "the note stays\n" << run.output();
            xr_focus_window(c.title);
        }
        xdo("key Escape");
        EXPECT_TRUE(xr_wait_window_titled(c.title, false)) << run.output();
        // The map is back as it was.
        EXPECT_TRUE(run.wait_screen(10, [&](GdkPixbuf* pb) { return xr_differing_pixels(before, pb) < 200; }))
            << run.output();
        EXPECT_EQ(run.output().find("show_about_dlg"), std::string::npos) << run.output();
        EXPECT_EQ(run.output().find("show_waypoints_dlg"), std::string::npos) << run.output();
        g_object_unref(before);
        g_object_unref(open);
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
