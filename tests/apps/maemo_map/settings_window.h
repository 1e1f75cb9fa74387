// The navigator's settings window driven through the X server (xdotool):
// opened from the menu, tapped at its controls wherever the window manager
// put the window, closed with OK or Back. The rows of its first page are
// found on screen by their labels; a row below the page's visible part is
// scrolled into view first.
#pragma once

#include <chrono>
#include <set>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "navigator_run.h"

namespace xr_settings_window {

inline void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
inline void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until a window of that exact title is shown (or gone).
inline bool window_shown(const std::string& title, bool wanted, int seconds = 30)
{
    return xr_wait_window_titled(title, wanted, seconds);
}

// The first page's rows, by their order (units_row: the last row).
constexpr int autozoom_row = 0, voice_row = 2, theme_row = 7, units_row = -1;
// Where the window puts its controls: the check boxes' and the combo
// boxes' column (from the window's left edge), the buttons (from its right
// and bottom edges).
constexpr int check_x = 229, combo_x = 497;
constexpr int ok_x = -141, back_x = -50, buttons_y = -22;

inline XrXWindow settings_place() { return xr_window_titled("Settings"); }

// A tap at (x, y) of the settings window (negative: from its right or
// bottom edge).
inline void click_in_settings(int x, int y)
{
    EXPECT_TRUE(xr_tap_in_window("Settings", x, y)) << "no settings window";
}

// The middles of the page's label rows on a screen of the window at w
// (window coordinates, top to bottom): text in the labels' column between
// the tabs and the buttons.
inline std::vector<int> rows_on(GdkPixbuf* pb, const XrXWindow& w)
{
    std::vector<int> rows;
    const int width = gdk_pixbuf_get_width(pb), height = gdk_pixbuf_get_height(pb);
    int first = -1;
    const XrPixels pb_px(pb);
    for (int y = 36; y < w.height - 50 && w.y + y < height; ++y) {
        bool text = false;
        for (int x = 12; x < 200 && !text; ++x) {
            if (w.x + x < 0 || w.y + y < 0 || w.x + x >= width)
                continue;
            const XrRgb c = pb_px.at(w.x + x, w.y + y);
            text = c.r + c.g + c.b < 300;
        }
        if (text && first < 0)
            first = y;
        if (!text && first >= 0) {
            if (y - first >= 4)
                rows.push_back((first + y - 1) / 2);
            first = -1;
        }
    }
    return rows;
}

// The window drawn and still, and the screen then (null when there is no
// such window; the caller unrefs it): rows are found and measured on one
// screen of a page that is laid out, at the window's place of that screen.
inline GdkPixbuf* settled_settings(XrXWindow& w, int seconds = 20)
{
    GdkPixbuf* pb = nullptr;
    w = xr_settled_window("Settings", &pb, seconds);
    return w.id.empty() ? nullptr : pb;
}

// The page's label rows once the window is drawn and still.
inline std::vector<int> shown_rows()
{
    XrXWindow w;
    GdkPixbuf* pb = settled_settings(w);
    if (pb == nullptr)
        return std::vector<int>();
    const std::vector<int> rows = rows_on(pb, w);
    g_object_unref(pb);
    return rows;
}

// Scrolls the page by the wheel over its labels (button 4 up, 5 down) and
// gives its rows once the page has moved and stands still.
inline std::vector<int> scroll_rows(const XrXWindow& w, int button)
{
    const std::vector<int> before = shown_rows();
    xdo("mousemove --sync " + std::to_string(w.x + 100) + " " + std::to_string(w.y + w.height / 2) +
        " click --repeat 10 " + std::to_string(button));
    std::vector<int> rows, last;
    xr_run_loop_until(
        [&] {
            rows = shown_rows();
            const bool moved = rows != before && rows == last;
            last = rows;
            return moved;
        },
        10);
    return rows;
}

// The window's y of a row's middle, once it is in view (-1: not found).
// A window opens on the page's top; the last row lies below its visible
// part, and the page is scrolled to its end for it (and back for the
// others).
inline int row_y(int row)
{
    // The window whose page is scrolled to its end.
    static std::string scrolled;
    const XrXWindow w = settings_place();
    std::vector<int> rows;
    if (row == units_row && w.id != scrolled) {
        rows = scroll_rows(w, 5);
        scrolled = w.id;
    } else if (row != units_row && w.id == scrolled) {
        rows = scroll_rows(w, 4);
        scrolled.clear();
    } else {
        rows = shown_rows();
    }
    if (row == units_row)
        return rows.empty() ? -1 : rows.back();
    return row >= 0 && row < static_cast<int>(rows.size()) ? rows[row] : -1;
}

// A tap on a row's control at x.
inline void click_row(int x, int row)
{
    const int y = row_y(row);
    EXPECT_GE(y, 0) << "row " << row << " not shown";
    click_in_settings(x, y);
}

// The menu key, six rows down to the settings entry, Return; true once the
// window is on screen with its rows drawn.
inline bool open_settings()
{
    if (!xr_press_menu_key())
        return false;
    xdo("key --delay 80 Down Down Down Down Down Down Return");
    if (!window_shown("Settings", true))
        return false;
    return xr_run_loop_until([] { return shown_rows().size() >= 8; }, 20);
}

// OK (keep) or Back; true once the window is gone.
inline bool close_settings(bool keep)
{
    click_in_settings(keep ? ok_x : back_x, buttons_y);
    return window_shown("Settings", false);
}

// Opens a combo box of the window's row and takes the row of its list that
// the keys reach; returns once the list has closed.
inline void choose(int row, const std::string& keys)
{
    const std::set<std::string> before = xr_navigator_windows();
    click_row(combo_x, row);
    const std::string list = xr_wait_new_window(before);
    EXPECT_FALSE(list.empty()) << "no list opened";
    xdo("key --delay 150 " + keys + " Return");
    EXPECT_TRUE(xr_run_loop_until([&] { return xr_navigator_windows().count(list) == 0; }, 10)) << "list stays";
}

} // namespace xr_settings_window
