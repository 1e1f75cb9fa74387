// Windows of the navigator as the X server shows them, for tests that use
// the program by taps only: a window's place, whether it is mapped, the
// rows of a popup menu and the buttons of a window, read from the screen.
// Works with and without a window manager: windows are found by their
// class, their places read from the X server.
#pragma once

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "navigator_run.h"

struct XrTourWindow {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
    bool inside_screen() const { return x >= 0 && y >= 0 && x + width <= 800 && y + height <= 480; }
    std::string text() const
    {
        return id + " at (" + std::to_string(x) + ", " + std::to_string(y) + ") " + std::to_string(width) + "x" +
               std::to_string(height);
    }
};

inline void xr_tour_xdo(const std::string& args) { xr_command_output("xdotool " + args + " 2>/dev/null"); }
inline void xr_tour_tap(int x, int y)
{
    xr_tour_xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// A window's place on the screen, read from the X server (xr_x_window);
// false when it is gone.
inline bool xr_tour_geometry(XrTourWindow& w)
{
    const XrXWindow x = xr_x_window(w.id);
    w.x = x.x;
    w.y = x.y;
    w.width = x.width;
    w.height = x.height;
    return w.width > 1 && w.height > 1;
}

// Waits until a window that is not in `before` is mapped with a size (at
// most `seconds`); of several, the smallest (a dialog over a window of the
// screen's size that comes with it). Banners are passed over.
inline bool xr_tour_wait_mapped_window(const std::set<std::string>& before, XrTourWindow& found, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        bool any = false;
        for (const std::string& id : xr_navigator_windows()) {
            if (before.count(id) != 0)
                continue;
            XrTourWindow w;
            w.id = id;
            if (xr_tour_geometry(w) && w.width > 40 && w.height > 20 &&
                (!any || w.width * w.height < found.width * found.height) && !xr_is_banner(id)) {
                found = w;
                any = true;
            }
        }
        if (any)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Waits until a window that is not in `before` is mapped with a size (at
// most `seconds`); of several, the smallest (a dialog over a window of the
// screen's size that comes with it). Banners are passed over. The window's
// place is given once it is drawn and still (one read as it was mapped may
// be where the window manager had not yet put it, over nothing yet drawn).
inline bool xr_tour_wait_new_window(const std::set<std::string>& before, XrTourWindow& found, int seconds = 30)
{
    XrTourWindow mapped;
    if (!xr_tour_wait_mapped_window(before, mapped, seconds))
        return false;
    const XrXWindow settled = xr_settled_window_id(mapped.id);
    if (settled.id.empty())
        return false;
    found = mapped;
    found.x = settled.x;
    found.y = settled.y;
    found.width = settled.width;
    found.height = settled.height;
    return true;
}

// Waits until the window is no longer mapped.
inline bool xr_tour_wait_gone(const std::string& id, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (xr_navigator_windows().count(id) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Text of a label, also greyed out, on the toolkit's light background.
inline bool xr_tour_dark(const XrRgb& c) { return c.r + c.g + c.b < 480; }

// The middles of the text rows of a popup menu (its labels, from x0 of the
// window on), top to bottom, as screen points; separators have no text.
inline std::vector<XrPoint> xr_tour_menu_rows(const XrScreenReader& screen, const XrTourWindow& w, int x0 = 4)
{
    std::vector<XrPoint> rows;
    GdkPixbuf* pb = screen.grab(w.x, w.y, w.width, w.height);
    if (pb == nullptr)
        return rows;
    int first = -1;
    const XrPixels pb_px(pb);
    for (int y = 0; y <= w.height; ++y) {
        bool text = false;
        for (int x = x0; y < w.height && x < w.width - 4 && !text; ++x)
            text = xr_tour_dark(pb_px.at(x, y));
        if (text && first < 0)
            first = y;
        if (!text && first >= 0) {
            if (y - first >= 4)
                rows.push_back(XrPoint(w.x + w.width / 2, w.y + (first + y - 1) / 2));
            first = -1;
        }
    }
    g_object_unref(pb);
    return rows;
}

// The buttons along the bottom of a window, left to right, as screen
// points: the lowest line of the window that holds dark runs as long as a
// button's frame (but not across the whole window) is their lower edge;
// each run is a button, tapped halfway across, above that edge.
inline std::vector<XrPoint> xr_tour_bottom_buttons(const XrScreenReader& screen, const XrTourWindow& w)
{
    std::vector<XrPoint> buttons;
    GdkPixbuf* pb = screen.grab(w.x, w.y, w.width, w.height);
    if (pb == nullptr)
        return buttons;
    auto frame = [](const XrRgb& c) { return c.r + c.g + c.b < 300; };
    const XrPixels pb_px(pb);
    for (int y = w.height - 1; y >= 12 && buttons.empty(); --y) {
        int first = -1;
        for (int x = 0; x <= w.width; ++x) {
            const bool dark = x < w.width && frame(pb_px.at(x, y));
            if (dark && first < 0)
                first = x;
            if (!dark && first >= 0) {
                const int length = x - first;
                if (length >= 30 && length < w.width - 20)
                    buttons.push_back(XrPoint(w.x + (first + x - 1) / 2, w.y + y - 10));
                first = -1;
            }
        }
    }
    g_object_unref(pb);
    return buttons;
}
