// The touch targets of the map window on the whole program, through the X
// server: the zoom and guidance buttons show their shipped pictures on the
// rectangles their taps are tested against; a tap on a quick menu tile where
// it is drawn chooses that tile's command; the scroll menu's close and back
// buttons end it without applying the choices, its confirm button applies
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/apps_common/xr_mapmenus.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/window/xr_newscrollmenu.h"
#include "navigator_run.h"
#include "settings_window.h"

namespace {

using xr_settings_window::window_shown;
using xr_settings_window::xdo;

// Full screen: the layouts without and with a route.
constexpr int kPlain = 0, kRoute = 2;

void tap(int x, int y) { xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); }
void tap(const XrPoint& p) { tap(p.x, p.y); }

XrPoint middle(const XrRectangle& r) { return XrPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

bool near(const XrRgb& a, const XrRgb& b, int tolerance = 12)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string text(const XrRectangle& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// A shipped picture by file name; the caller unrefs it.
GdkPixbuf* shipped(const std::string& name)
{
    return gdk_pixbuf_new_from_file((XrTempRoot::stage_dir() + "/usr/share/kestrova/images/" + name).c_str(), nullptr);
}

// The share of a picture's opaque pixels that the screen shows where the
// picture's top-left corner is at `at`, leaving out `cover` (what the
// program draws over the picture).
double shown_share(GdkPixbuf* screen, GdkPixbuf* picture, const XrPoint& at, const XrRectangle& cover = {})
{
    const int w = gdk_pixbuf_get_width(picture), h = gdk_pixbuf_get_height(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture), channels = gdk_pixbuf_get_n_channels(picture);
    const guchar* pixels = gdk_pixbuf_get_pixels(picture);
    int opaque = 0, shown = 0;
    const XrPixels screen_px(screen);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            const int sx = at.x + x, sy = at.y + y;
            if ((channels == 4 && p[3] != 255) || sx >= gdk_pixbuf_get_width(screen) ||
                sy >= gdk_pixbuf_get_height(screen))
                continue;
            if (sx >= cover.left && sx <= cover.right && sy >= cover.top && sy <= cover.bottom)
                continue;
            ++opaque;
            shown += near(screen_px.at(sx, sy), XrRgb{p[0], p[1], p[2]}) ? 1 : 0;
        }
    return opaque > 0 ? double(shown) / opaque : 0.0;
}

// The box of the pixels of `area` that hold `pred`; left > right when none.
template <class Pred> XrRectangle drawn_box(GdkPixbuf* screen, const XrRectangle& area, Pred pred)
{
    XrRectangle box(area.right, area.bottom, area.left - 1, area.top - 1);
    const XrPixels screen_px(screen);
    for (int y = std::max(0, area.top); y <= std::min(area.bottom, gdk_pixbuf_get_height(screen) - 1); ++y)
        for (int x = std::max(0, area.left); x <= std::min(area.right, gdk_pixbuf_get_width(screen) - 1); ++x)
            if (pred(screen_px.at(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// Colours of the quick menu's screen: the back strip and a tile.
const XrRgb kBackStrip{50, 62, 84}, kTile{60, 74, 100};
// Colours of the scroll menu: its title bar, body and line, and the
// highlight behind the chosen icon of the row with the keys.
const XrRgb kTitleBar{44, 52, 68}, kCanvas{30, 36, 48}, kCanvasLine{70, 80, 100}, kCurrentHighlight{80, 140, 220};

// The cells of the quick menu's commands in full screen: plan route, detour,
// clear route, waypoints, settings.
struct Tile {
    int command, column, row;
};
constexpr Tile kTiles[5] = {{0, 0, 0}, {2, 1, 0}, {1, 2, 0}, {4, 0, 1}, {26, 1, 1}};

class TouchTargetsTest : public XrDemoDriveTest {
protected:
    // Starts the program and waits for the map. Without a position the map
    // stands still, so that screens compare.
    void start(bool with_route)
    {
        std::vector<std::string> env;
        if (with_route)
            env = {"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_DRIVE_DESTINATION=30.995,-24.005"};
        run.start(env);
        ASSERT_TRUE(xr_wait_map(run)) << run.output();
        xr_focus_window();
    }

    // Opens the quick menu by the grip and waits until it has slid in.
    // The menu slides in and takes taps once it stands: the back strip is
    // drawn from the start, so the screen must also have stopped changing.
    void open_quick_menu()
    {
        tap(middle(XrMapWindow::get_ctrl_rectangle_of(kPlain, 6)));
        ASSERT_TRUE(run.wait_screen(15, [](GdkPixbuf* pb) {
            return near(xr_pixel(pb, 30, 150), kBackStrip, 2) && near(xr_pixel(pb, 30, 390), kBackStrip, 2);
        })) << run.output();
        GdkPixbuf* standing = xr_settled_screen(run, nullptr, 0, 15);
        ASSERT_NE(standing, nullptr) << run.output();
        g_object_unref(standing);
    }

    // The drawn tile of a quick menu cell: its pixels of the tile colour
    // within 40 pixels of the cell.
    // The drawn tile of a quick menu cell: the pixels of the tile colour
    // joined to the first one from 10 pixels inside the cell's left edge
    // (halfway down, beside the label).
    static XrRectangle drawn_tile(GdkPixbuf* screen, const Tile& t)
    {
        const int w = gdk_pixbuf_get_width(screen), h = gdk_pixbuf_get_height(screen);
        auto tile = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < w && y < h && near(xr_pixel(screen, x, y), kTile, 2);
        };
        const XrRectangle cell = XrQuickMenuHandler::cell_rect(t.column, t.row, true);
        XrPoint seed(cell.left + 10, (cell.top + cell.bottom) / 2);
        while (seed.x < cell.left + 40 && !tile(seed.x, seed.y))
            ++seed.x;
        XrRectangle box(seed.x, seed.y, seed.x - 1, seed.y - 1);
        if (!tile(seed.x, seed.y))
            return box;
        std::vector<bool> seen(static_cast<size_t>(w) * h, false);
        std::vector<XrPoint> open{seed};
        seen[seed.y * w + seed.x] = true;
        box = XrRectangle(seed.x, seed.y, seed.x, seed.y);
        while (!open.empty()) {
            const XrPoint p = open.back();
            open.pop_back();
            box.left = std::min(box.left, p.x);
            box.top = std::min(box.top, p.y);
            box.right = std::max(box.right, p.x);
            box.bottom = std::max(box.bottom, p.y);
            for (const XrPoint& q :
                {XrPoint(p.x + 1, p.y), XrPoint(p.x - 1, p.y), XrPoint(p.x, p.y + 1), XrPoint(p.x, p.y - 1)})
                if (tile(q.x, q.y) && !seen[q.y * w + q.x]) {
                    seen[q.y * w + q.x] = true;
                    open.push_back(q);
                }
        }
        return box;
    }

    // From the map: the settings tile of the quick menu, then waits for the
    // scroll menu (its confirm button drawn).
    void open_scroll_menu()
    {
        const int chosen = run.said("quick menu: 26");
        open_quick_menu();
        tap(middle(XrQuickMenuHandler::cell_rect(1, 1, true)));
        ASSERT_TRUE(run.wait_said("quick menu: 26", chosen + 1)) << run.output();
        const XrRectangle confirm = XrNewScrollMenu::get_button_rect(XrNewScrollMenu::ButtonConfirm, true);
        ASSERT_TRUE(run.wait_screen(15, [&](GdkPixbuf* pb) {
            return near(xr_pixel(pb, 5, 5), kTitleBar, 2) && near(xr_pixel(pb, 5, 300), kCanvas, 2) &&
                   near(xr_pixel(pb, confirm.left + 20, confirm.top + 20), XrRgb{40, 140, 70}, 4);
        })) << run.output();
    }

    // The drawn picture of a scroll menu button: the pixels that are not the
    // menu's background in its columns, from its top down to 80 lines.
    static XrRectangle drawn_button(GdkPixbuf* screen, int button)
    {
        const XrRectangle r = XrNewScrollMenu::get_button_rect(button, true);
        return drawn_box(screen, XrRectangle(r.left, r.top, r.right, std::min(r.top + 80, 479)),
            [](const XrRgb& c) { return !near(c, kTitleBar, 2) && !near(c, kCanvas, 2) && !near(c, kCanvasLine, 2); });
    }
};

// The zoom buttons without a route; with one, the zoom buttons and the
// guidance buttons 7 to 11 (released) show their pictures on their controls.
TEST_F(TouchTargetsTest, OnMapButtonsShowTheirPicturesOnTheirControls)
{
    start(false);
    struct Button {
        int control;
        const char* picture;
    };
    auto check = [&](int layout, std::initializer_list<Button> buttons) {
        GdkPixbuf* screen = run.screenshot();
        ASSERT_NE(screen, nullptr);
        for (const Button& b : buttons) {
            SCOPED_TRACE(b.picture);
            GdkPixbuf* picture = shipped(b.picture);
            ASSERT_NE(picture, nullptr);
            const XrRectangle control = XrMapWindow::get_ctrl_rectangle_of(layout, b.control);
            EXPECT_GE(control.right - control.left + 1, gdk_pixbuf_get_width(picture) - 1);
            EXPECT_GE(control.bottom - control.top + 1, gdk_pixbuf_get_height(picture) - 1);
            // The GPS state is drawn over button 8, the compass needle in 7.
            const XrRectangle cover = b.control == 8 ? XrRectangle(501, 430, 546, 475) : XrRectangle();
            EXPECT_GT(shown_share(screen, picture, XrPoint(control.left, control.top), cover), 0.85)
                << "control " << b.control << " " << text(control);
            g_object_unref(picture);
        }
        g_object_unref(screen);
    };
    // Read once the window is drawn and still (a screen read as soon as
    // the map's land showed may not have the buttons over it yet).
    GdkPixbuf* drawn = xr_settled_screen(run);
    ASSERT_NE(drawn, nullptr) << run.output();
    g_object_unref(drawn);
    check(kPlain, {{0, "zoomin.png"}, {1, "zoomout.png"}});
    ASSERT_EQ(run.terminate(), 0) << run.output();

    start(true);
    // Waits for the route's layout: the clear-route button at its place.
    GdkPixbuf* clear = shipped("navigation04_up_half.png");
    ASSERT_NE(clear, nullptr);
    const XrRectangle control11 = XrMapWindow::get_ctrl_rectangle_of(kRoute, 11);
    EXPECT_TRUE(run.wait_screen(60, [&](GdkPixbuf* pb) {
        return shown_share(pb, clear, XrPoint(control11.left, control11.top)) > 0.85;
    })) << run.output();
    g_object_unref(clear);
    // Zoom in moves down below the route's panel at the top left, with its
    // control: it is drawn somewhere between that panel and zoom out.
    GdkPixbuf* screen = run.screenshot();
    GdkPixbuf* zoom_in = shipped("zoomin.png");
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(zoom_in, nullptr);
    const XrRectangle control0 = XrMapWindow::get_ctrl_rectangle_of(kRoute, 0);
    const XrRectangle control1 = XrMapWindow::get_ctrl_rectangle_of(kRoute, 1);
    int zoom_in_at = -1;
    for (int y = control0.top; y + gdk_pixbuf_get_height(zoom_in) <= control1.top && zoom_in_at < 0; ++y)
        if (shown_share(screen, zoom_in, XrPoint(control0.left, y)) > 0.85)
            zoom_in_at = y;
    EXPECT_GE(zoom_in_at, 0) << "zoom in not drawn in its column";
    g_object_unref(zoom_in);
    g_object_unref(screen);
    check(kRoute,
        {{1, "zoomout.png"}, {7, "navigation01_up_half.png"}, {8, "blank_up_half.png"}, {9, "navigation02_up_half.png"},
            {10, "navigation03_up_half.png"}, {11, "navigation04_up_half.png"}});
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Each tile lies on its cell; a tap just inside a drawn tile's corner
// chooses its command; a disabled tile chooses nothing; the back strip
// closes the menu without a choice.
TEST_F(TouchTargetsTest, TapsOnTheDrawnQuickMenuTilesLand)
{
    start(false);
    open_quick_menu();
    GdkPixbuf* screen = run.screenshot();
    ASSERT_NE(screen, nullptr);
    XrRectangle tiles[5];
    for (int i = 0; i < 5; ++i) {
        const XrRectangle cell = XrQuickMenuHandler::cell_rect(kTiles[i].column, kTiles[i].row, true);
        tiles[i] = drawn_tile(screen, kTiles[i]);
        SCOPED_TRACE(
            "tile " + std::to_string(kTiles[i].command) + ": drawn " + text(tiles[i]) + ", cell " + text(cell));
        ASSERT_GT(tiles[i].right - tiles[i].left, 100);
        ASSERT_GT(tiles[i].bottom - tiles[i].top, 60);
        EXPECT_TRUE(tiles[i].left >= cell.left && tiles[i].top >= cell.top && tiles[i].right <= cell.right &&
                    tiles[i].bottom <= cell.bottom);
    }
    g_object_unref(screen);

    // Without a route the clear-route tile is disabled: a tap on it leaves
    // the menu open; the back strip then closes it (in that order).
    tap(middle(tiles[2]));
    tap(30, 250);
    EXPECT_TRUE(run.wait_said("quick menu: -1")) << run.output();
    EXPECT_EQ(run.said("quick menu: 1\n"), 0) << run.output();
    ASSERT_TRUE(xr_wait_map(run, 15)) << run.output();

    // Waypoints, by the drawn tile's lower left corner: its window opens.
    open_quick_menu();
    tap(tiles[3].left + 4, tiles[3].bottom - 4);
    EXPECT_TRUE(run.wait_said("quick menu: 4")) << run.output();
    ASSERT_TRUE(window_shown("Waypoints", true)) << run.output();
    // Closed by a tap on its Back button: Escape typed while a loaded X
    // server is slow to take the key's release repeats it, and the repeat
    // reaches the map window and closes the next menu.
    EXPECT_TRUE(xr_tap_in_window("Waypoints", -50, -22)) << run.output();
    ASSERT_TRUE(window_shown("Waypoints", false)) << run.output();
    ASSERT_TRUE(xr_wait_map(run, 15)) << run.output();

    // Settings, by its lower right corner: the scroll menu opens.
    open_quick_menu();
    tap(tiles[4].right - 4, tiles[4].bottom - 4);
    EXPECT_TRUE(run.wait_said("quick menu: 26")) << run.output();
    EXPECT_TRUE(run.wait_screen(15, [](GdkPixbuf* pb) { return near(xr_pixel(pb, 5, 5), kTitleBar, 2); }))
        << run.output();
    xdo("key Escape");
    EXPECT_TRUE(run.wait_said("scroll menu: cancelled")) << run.output();
    ASSERT_TRUE(xr_wait_map(run, 15)) << run.output();

    // Plan a route, by its upper left corner.
    open_quick_menu();
    tap(tiles[0].left + 4, tiles[0].top + 4);
    EXPECT_TRUE(run.wait_said("quick menu: 0")) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Close and back end the scroll menu and leave the map as it was, though
// the 3D view was chosen; confirm applies the choice: the map turns 3D.
TEST_F(TouchTargetsTest, ScrollMenuButtonsCloseItByATap)
{
    start(false);
    // The sample add-on draws its point over the map once the Java VM runs:
    // the map to compare with is the one with the point on it.
    ASSERT_TRUE(run.wait_said("sample: layer drawn", 1, 30)) << run.output();
    ASSERT_TRUE(run.wait_screen(15, [](GdkPixbuf* pb) {
        const XrPixels pb_px(pb);
        for (int y = 0; y < gdk_pixbuf_get_height(pb); y += 2)
            for (int x = 0; x < gdk_pixbuf_get_width(pb); x += 2)
                if (near(pb_px.at(x, y), XrRgb{255, 0, 255}, 30))
                    return true;
        return false;
    })) << run.output();
    GdkPixbuf* flat = run.screenshot();
    ASSERT_NE(flat, nullptr);
    // The display row (the fourth, rows 46 pixels apart from line 60), its
    // second icon (3D; icons 66 pixels apart from x 300).
    const XrPoint view_3d(300 + 66 + 20, 60 + 3 * 46 + 20);
    struct Case {
        int button;
        const char* said;
    } cases[] = {{XrNewScrollMenu::ButtonClose, "scroll menu: cancelled"},
        {XrNewScrollMenu::ButtonBack, "scroll menu: cancelled"},
        {XrNewScrollMenu::ButtonConfirm, "scroll menu: confirmed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.button));
        const int said = run.said(c.said);
        open_scroll_menu();
        tap(view_3d);
        // The highlight of the row with the keys behind the 3D icon.
        ASSERT_TRUE(run.wait_screen(10, [&](GdkPixbuf* pb) {
            return near(xr_pixel(pb, view_3d.x - 18, view_3d.y - 18), kCurrentHighlight, 4);
        })) << run.output();
        GdkPixbuf* menu = run.screenshot();
        ASSERT_NE(menu, nullptr);
        // The row's label stands beside its marker, halfway down on it, and
        // ends before the row's first icon.
        auto white = [](const XrRgb& p) { return p.r > 200 && p.g > 200 && p.b > 200; };
        const int row_top = 60 + 3 * 46;
        const XrRectangle marker = drawn_box(menu, XrRectangle(10, row_top, 30, row_top + 45), white);
        const XrRectangle label = drawn_box(menu, XrRectangle(36, row_top, 296, row_top + 45), white);
        ASSERT_GT(label.right, label.left) << "no label";
        EXPECT_NEAR(label.top + label.bottom, marker.top + marker.bottom, 6)
            << "label " << text(label) << ", marker " << text(marker);
        EXPECT_LT(label.right, 296);
        const XrRectangle hit = XrNewScrollMenu::get_button_rect(c.button, true);
        const XrRectangle drawn = drawn_button(menu, c.button);
        g_object_unref(menu);
        // Drawn on its rectangle, its width across; tapped at the drawn
        // picture's upper right.
        EXPECT_TRUE(drawn.left >= hit.left && drawn.right <= hit.right && drawn.top >= hit.top)
            << "drawn " << text(drawn) << ", tapped " << text(hit);
        ASSERT_GT(drawn.right - drawn.left, (hit.right - hit.left) * 3 / 4) << text(drawn);
        tap(drawn.right - 6, drawn.top + 6);
        EXPECT_TRUE(run.wait_said(c.said, said + 1)) << run.output();
        ASSERT_TRUE(xr_wait_map(run, 15)) << run.output();
        if (c.button != XrNewScrollMenu::ButtonConfirm) {
            EXPECT_TRUE(run.wait_screen(10, [&](GdkPixbuf* pb) { return xr_differing_pixels(flat, pb) < 200; }))
                << "the map changed";
        } else {
            EXPECT_TRUE(run.wait_screen(10, [&](GdkPixbuf* pb) { return xr_differing_pixels(flat, pb) > 20000; }))
                << "the map did not turn 3D";
        }
    }
    g_object_unref(flat);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
