// The navigator under the tablet's window manager, read back through the X
// server: it starts full screen; F6 gives it the place beside the desktop's
// panels and back; a tap on the title area, and the menu key in full screen,
// open the main menu at the window's top left corner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address_run.h"
#include "navigator_run.h"

namespace {

std::string describe(const XrXWindow& w)
{
    return w.title + " " + std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) + "x" +
           std::to_string(w.height);
}

bool same_place(const XrXWindow& w, int x, int y, int width, int height)
{
    return w.x == x && w.y == y && w.width == width && w.height == height;
}

// The program's visible windows other than the main window (open menus
// among them), keyed by id.
std::vector<XrXWindow> other_windows()
{
    const XrXWindow main = xr_main_window();
    std::vector<XrXWindow> out;
    for (const XrXWindow& w : xr_program_windows())
        if (w.id != main.id)
            out.push_back(w);
    return out;
}

class TabletWindowTest : public XrNavigatorOnMap<> {
protected:
    void prepare() override { xr_card_without_addons(root); }

    // Waits until the main window lies there, as the X server tells.
    bool main_window_at(int x, int y, int width, int height)
    {
        XrXWindow last;
        const bool there = xr_run_loop_until(
            [&] {
                last = xr_main_window();
                return same_place(last, x, y, width, height);
            },
            30);
        if (!there)
            ADD_FAILURE() << "main window: " << describe(last);
        return there;
    }

    // Waits for one window more than before (the menu) and gives it.
    XrXWindow wait_new_window()
    {
        std::vector<XrXWindow> now;
        xr_run_loop_until(
            [&] {
                now = other_windows();
                return !now.empty();
            },
            30);
        return now.empty() ? XrXWindow{} : now.front();
    }

    bool no_other_window()
    {
        return xr_run_loop_until([] { return other_windows().empty(); }, 30);
    }
};

TEST_F(TabletWindowTest, F6GivesTheWindowItsPlaceAndTheTitleAreaOpensTheMenu)
{
    // Full screen from the start: the whole screen.
    ASSERT_TRUE(main_window_at(0, 0, 800, 480));
    xr_focus_window();
    xdo("key F6");
    // Beside the task navigator and under the title area.
    ASSERT_TRUE(main_window_at(104, 60, 696, 420));

    // The map fills the window above the toolbar (696 x 362), without the
    // black borders of a map smaller than its window; the panels are dark.
    ASSERT_TRUE(run.wait_screen(30, [](GdkPixbuf* pb) {
        int black = 0, land = 0;
        const XrPixels pb_px(pb);
        for (int y = 62; y < 60 + 362; y += 4)
            for (int x = 106; x < 800; x += 4) {
                const XrRgb c = pb_px.at(x, y);
                black += c.r < 16 && c.g < 16 && c.b < 16;
                land += xr_is_land(c);
            }
        const XrRgb title = xr_pixel(pb, 790, 4), navigator = xr_pixel(pb, 50, 300);
        return black < 20 && land > 1000 && title.r < 80 && title.b < 100 && navigator.r < 80 && navigator.b < 100;
    })) << run.output();

    // A tap on the title area: the menu opens at the window's top left
    // corner, and it works (Help, the eighth entry, is chosen by keys).
    xdo("mousemove 400 30 click 1");
    const XrXWindow menu = wait_new_window();
    EXPECT_EQ(menu.x, 104) << describe(menu);
    EXPECT_EQ(menu.y, 60) << describe(menu);
    EXPECT_LE(menu.y + menu.height, 480) << describe(menu);
    xdo("key --delay 80 Down Down Down Down Down Down Down Down Return");
    EXPECT_TRUE(run.wait_said("menu: r_menu_main_help", 1, 30)) << run.output();
    ASSERT_TRUE(no_other_window());

    // Back to full screen: the menu key opens the menu at the screen's
    // corner, not where the pointer is.
    xr_focus_window();
    xdo("key F6");
    ASSERT_TRUE(main_window_at(0, 0, 800, 480));
    xdo("mousemove 500 300");
    xdo("key F4");
    const XrXWindow full_menu = wait_new_window();
    EXPECT_EQ(full_menu.x, 0) << describe(full_menu);
    EXPECT_EQ(full_menu.y, 0) << describe(full_menu);
    xdo("key Escape");
    EXPECT_TRUE(no_other_window());
}

} // namespace
