// A tour of the navigator by finger, on the whole program through the X
// server: taps, long presses and drags, and only the tablet's hardware keys
// (F4 menu, F6 full screen, F7/F8 zoom, Escape, Return). Every window the
// tour opens is checked to lie inside the screen and is closed by a tap on
// one of its buttons; every on-map button is tapped and its effect seen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "apps/apps_common/xr_mapmenus.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/window/xr_newscrollmenu.h"
#include "navigator_run.h"
#include "touch_tour.h"

namespace {

constexpr int kPlain = 0; // the full-screen layout without a route
constexpr int kRoute = 2; // with a route

XrPoint middle(const XrRectangle& r) { return XrPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

bool near(const XrRgb& a, const XrRgb& b, int tolerance = 2)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

const XrRgb kBackStrip{50, 62, 84};
const XrRgb kTitleBar{44, 52, 68};

// Scroll menu rows drawn: the rows whose label (white, x 40 to 296) shows.
int scroll_rows_drawn(GdkPixbuf* pb)
{
    int rows = 0;
    const XrPixels pb_px(pb);
    for (int r = 0; r < 6; ++r) {
        bool label = false;
        for (int y = 60 + r * 46; y < 60 + r * 46 + 46 && !label; ++y)
            for (int x = 40; x < 296 && !label; ++x) {
                const XrRgb c = pb_px.at(x, y);
                label = c.r > 200 && c.g > 200 && c.b > 200;
            }
        rows += label ? 1 : 0;
    }
    return rows;
}

class TouchTourTest : public XrDemoDriveTest {
protected:
    void start(const std::vector<std::string>& env = {})
    {
        run.start(env);
        ASSERT_TRUE(xr_wait_map(run)) << run.output();
        for (const std::string& id : xr_navigator_windows()) {
            XrTourWindow w;
            w.id = id;
            if (xr_tour_geometry(w) && w.width == 800)
                map_window = id;
        }
        ASSERT_FALSE(map_window.empty());
        focus_map();
        ASSERT_TRUE(screen.ok());
    }

    // The keys go to the map window (without a window manager nobody gives
    // it the focus back when a window closes).
    void focus_map() { xr_tour_xdo("windowfocus --sync " + map_window); }

    // The map screen, once it has stopped changing.
    GdkPixbuf* settled()
    {
        GdkPixbuf* last = nullptr;
        for (int i = 0; i < 60; ++i) {
            GdkPixbuf* now = screen.grab();
            const bool same = last != nullptr && now != nullptr && xr_differing_pixels(last, now) == 0;
            if (last != nullptr)
                g_object_unref(last);
            last = now;
            if (same)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return last;
    }

    // The map changes from `before` (more than `pixels` differ).
    bool map_changes(GdkPixbuf* before, int pixels = 500)
    {
        return screen.wait(10, [&](GdkPixbuf* pb) { return xr_differing_pixels(before, pb) > pixels; });
    }

    // A long press at (x, y): held until the popup menu is mapped; the menu.
    XrTourWindow long_press(int x, int y)
    {
        const std::set<std::string> before = xr_navigator_windows();
        xr_tour_xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
        XrTourWindow menu;
        const bool shown = xr_tour_wait_new_window(before, menu);
        xr_tour_xdo("mouseup 1");
        EXPECT_TRUE(shown) << "no menu after a long press\n" << run.output();
        return menu;
    }

    // Opens a window by `open` (a tap or a key), checks it lies inside the
    // screen and closes it by a tap on its rightmost bottom button. Banners
    // that come and go while it opens are passed over: the window is the
    // smallest new one with buttons, taken once it shows the same buttons at
    // the same place twice in a row (laid out, not half drawn over the map).
    // Everything the visit opened is closed after it.
    void visit_window(const std::string& what, const std::function<void()>& open)
    {
        SCOPED_TRACE(what);
        const std::set<std::string> before = xr_navigator_windows();
        open();
        XrTourWindow w;
        std::vector<XrPoint> buttons;
        std::map<std::string, std::string> seen; // window -> its place and buttons at the last look
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (buttons.empty() && std::chrono::steady_clock::now() < end) {
            for (const std::string& id : xr_navigator_windows()) {
                XrTourWindow c;
                c.id = id;
                if (before.count(id) != 0 || !xr_tour_geometry(c) || c.width <= 40 || c.height <= 20 ||
                    xr_is_banner(id))
                    continue;
                const std::vector<XrPoint> b = xr_tour_bottom_buttons(screen, c);
                std::string look = c.text();
                for (const XrPoint& p : b)
                    look += " " + std::to_string(p.x) + "," + std::to_string(p.y);
                const bool steady = seen[id] == look;
                seen[id] = look;
                if (!b.empty() && steady && (buttons.empty() || c.width * c.height < w.width * w.height)) {
                    w = c;
                    buttons = b;
                }
            }
            if (buttons.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_FALSE(buttons.empty()) << "no window with buttons\n" << run.output();
        EXPECT_TRUE(w.inside_screen()) << w.text();
        shot(what);
        xr_tour_tap(buttons.back().x, buttons.back().y);
        EXPECT_TRUE(xr_tour_wait_gone(w.id)) << "a tap on " << buttons.back().x << ", " << buttons.back().y
                                             << " left " << w.text();
        EXPECT_TRUE(xr_run_loop_until(
            [&] {
                for (const std::string& id : xr_navigator_windows())
                    if (before.count(id) == 0 && !xr_is_banner(id))
                        return false;
                return true;
            },
            15))
            << "a window opened by the visit stays after " << w.text() << " closed\n"
            << run.output();
    }

    // The main menu by the menu key, or windowed by a tap on the title area
    // (the menu then opens at the window's corner, under the title area);
    // the rows of the popup.
    std::vector<XrPoint> open_main_menu(XrTourWindow& menu, bool by_title = false)
    {
        const std::set<std::string> before = xr_navigator_windows();
        if (by_title) {
            const XrXWindow title = title_area();
            EXPECT_FALSE(title.id.empty()) << "no title area";
            xr_tour_tap(title.x + title.width / 2, title.y + title.height / 2);
        } else {
            focus_map();
            xr_tour_xdo("key F4");
        }
        EXPECT_TRUE(xr_tour_wait_new_window(before, menu)) << run.output();
        EXPECT_TRUE(menu.inside_screen()) << menu.text();
        if (by_title) {
            const XrXWindow window = xr_x_window(map_window);
            EXPECT_EQ(menu.x, window.x) << menu.text();
            EXPECT_EQ(menu.y, window.y) << menu.text();
        }
        std::vector<XrPoint> rows;
        // Drawn late on a loaded machine: the bound only ends a failure.
        screen.wait(20, [&](GdkPixbuf*) { return (rows = xr_tour_menu_rows(screen, menu)).size() >= 8; });
        return rows;
    }

    // The desktop's title area on screen (id empty while there is none).
    static XrXWindow title_area()
    {
        for (const XrXWindow& w : xr_program_windows("hildon-desktop"))
            if (w.title == "hildon-title-area")
                return w;
        return XrXWindow{};
    }

    // Taps row `top` of the main menu, then row `sub` of its submenu (sub <
    // 0: none).
    void choose(int top, int sub, bool by_title = false)
    {
        XrTourWindow menu;
        const std::vector<XrPoint> rows = open_main_menu(menu, by_title);
        ASSERT_GT(static_cast<int>(rows.size()), top) << menu.text();
        const std::set<std::string> with_menu = xr_navigator_windows();
        xr_tour_tap(rows[top].x, rows[top].y);
        if (sub < 0)
            return;
        XrTourWindow submenu;
        ASSERT_TRUE(xr_tour_wait_new_window(with_menu, submenu)) << run.output();
        EXPECT_TRUE(submenu.inside_screen()) << submenu.text();
        std::vector<XrPoint> subrows;
        ASSERT_TRUE(screen.wait(20, [&](GdkPixbuf*) {
            return static_cast<int>((subrows = xr_tour_menu_rows(screen, submenu)).size()) > sub;
        })) << submenu.text();
        xr_tour_tap(subrows[sub].x, subrows[sub].y);
    }

    // With XR_TOUR_SHOTS naming a folder, the screen is saved there.
    void shot(const std::string& name)
    {
        if (std::getenv("XR_TOUR_SHOTS") == nullptr)
            return;
        if (GdkPixbuf* pb = screen.grab()) {
            gdk_pixbuf_save(pb, (std::string(std::getenv("XR_TOUR_SHOTS")) + "/" + name + ".png").c_str(), "png",
                            nullptr, nullptr);
            g_object_unref(pb);
        }
    }

    XrScreenReader screen;
    std::string map_window;
};

// The buttons drawn on the map, the quick menu and the scroll menu.
TEST_F(TouchTourTest, TouchTourOnMapButtonsQuickAndScrollMenus)
{
    start();
    // Zoom in and zoom out: the map changes each time.
    for (int control : {0, 1}) {
        SCOPED_TRACE(control);
        GdkPixbuf* before = settled();
        ASSERT_NE(before, nullptr);
        const XrPoint p = middle(XrMapWindow::get_ctrl_rectangle_of(kPlain, control));
        xr_tour_tap(p.x, p.y);
        EXPECT_TRUE(map_changes(before)) << run.output();
        g_object_unref(before);
    }
    // The grip opens the quick menu; its back strip closes it.
    const XrPoint grip = middle(XrMapWindow::get_ctrl_rectangle_of(kPlain, 6));
    auto open_quick_menu = [&] {
        xr_tour_tap(grip.x, grip.y);
        ASSERT_TRUE(screen.wait(15, [](GdkPixbuf* pb) {
            return near(xr_pixel(pb, 30, 150), kBackStrip) && near(xr_pixel(pb, 30, 390), kBackStrip);
        })) << run.output();
    };
    open_quick_menu();
    xr_tour_tap(30, 250);
    EXPECT_TRUE(run.wait_said("quick menu: -1")) << run.output();
    ASSERT_TRUE(xr_wait_map(run, 15)) << run.output();

    // The plan-route and waypoints tiles open their windows.
    for (const XrPoint cell : {XrPoint(0, 0), XrPoint(0, 1)}) {
        visit_window("quick menu tile " + std::to_string(cell.x) + "," + std::to_string(cell.y), [&] {
            open_quick_menu();
            const XrPoint p = middle(XrQuickMenuHandler::cell_rect(cell.x, cell.y, true));
            xr_tour_tap(p.x, p.y);
        });
        ASSERT_TRUE(xr_wait_map(run, 15)) << run.output();
    }

    // The settings tile opens the scroll menu.
    auto open_scroll_menu = [&] {
        open_quick_menu();
        const XrPoint settings = middle(XrQuickMenuHandler::cell_rect(1, 1, true));
        xr_tour_tap(settings.x, settings.y);
        ASSERT_TRUE(screen.wait(15, [](GdkPixbuf* pb) { return near(xr_pixel(pb, 5, 5), kTitleBar); }))
            << run.output();
    };
    open_scroll_menu();
    ASSERT_TRUE(screen.wait(20, [](GdkPixbuf* pb) { return scroll_rows_drawn(pb) == 6; }));
    // The bicycle on the route-mode page (row 1, second icon): the route
    // type is not offered any more, one row less is drawn.
    xr_tour_tap(300 + 66 + 20, 60 + 46 + 20);
    EXPECT_TRUE(screen.wait(20, [](GdkPixbuf* pb) { return scroll_rows_drawn(pb) == 5; })) << run.output();
    // The car again: the route type is back.
    xr_tour_tap(300 + 20, 60 + 46 + 20);
    EXPECT_TRUE(screen.wait(20, [](GdkPixbuf* pb) { return scroll_rows_drawn(pb) == 6; })) << run.output();
    const XrPoint close = middle(XrNewScrollMenu::get_button_rect(XrNewScrollMenu::ButtonClose, true));
    xr_tour_tap(close.x, close.y);
    EXPECT_TRUE(run.wait_said("scroll menu: cancelled on page 1")) << run.output();
    ASSERT_TRUE(xr_wait_map(run, 15)) << run.output();
    // Opened again, it shows the page it was left on: the marker on row 1.
    open_scroll_menu();
    EXPECT_TRUE(screen.wait(20, [](GdkPixbuf* pb) {
        const XrRgb m = xr_pixel(pb, 18, 60 + 46 + 25);
        return m.r > 200 && m.g > 200 && m.b > 200;
    })) << run.output();
    const XrPoint back = middle(XrNewScrollMenu::get_button_rect(XrNewScrollMenu::ButtonBack, true));
    xr_tour_tap(back.x, back.y);
    EXPECT_TRUE(run.wait_said("scroll menu: cancelled on page 1", 2)) << run.output();
    ASSERT_TRUE(xr_wait_map(run, 15)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A long press opens the place's menu: a favourite added from it is drawn
// on the map; a marker set from it is tapped and the route goes there.
TEST_F(TouchTourTest, TouchTourLongPressFavouriteAndMarker)
{
    start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_DRIVE_DESTINATION="});
    // The car is on the map once the drive runs; the map is then followed.
    GdkPixbuf* before = settled();
    ASSERT_NE(before, nullptr);

    // Add to favourites (the third entry): the name window, then the note.
    XrTourWindow menu = long_press(560, 150);
    EXPECT_TRUE(menu.inside_screen()) << menu.text();
    shot("radial");
    std::vector<XrPoint> rows;
    ASSERT_TRUE(screen.wait(20, [&](GdkPixbuf*) { return (rows = xr_tour_menu_rows(screen, menu, 50)).size() == 5; }))
        << menu.text() << " rows " << rows.size();
    std::set<std::string> windows = xr_navigator_windows();
    xr_tour_tap(rows[2].x, rows[2].y);
    EXPECT_TRUE(run.wait_said("radial menu: command 14")) << run.output();
    XrTourWindow input;
    ASSERT_TRUE(xr_tour_wait_new_window(windows, input)) << run.output();
    EXPECT_TRUE(input.inside_screen()) << input.text();
    xr_tour_xdo("windowactivate --sync " + input.id);
    xr_tour_xdo("key ctrl+a");
    xr_tour_xdo("type --delay 30 'Tour stop'");
    shot("input");
    const std::vector<XrPoint> buttons = xr_tour_bottom_buttons(screen, input);
    ASSERT_FALSE(buttons.empty()) << input.text();
    // OK is the first button of the name window.
    windows = xr_navigator_windows();
    xr_tour_tap(buttons.front().x, buttons.front().y);
    EXPECT_TRUE(xr_tour_wait_gone(input.id)) << run.output();
    XrTourWindow note;
    if (xr_tour_wait_new_window(windows, note, 5)) {
        EXPECT_TRUE(note.inside_screen()) << note.text();
        const std::vector<XrPoint> ok = xr_tour_bottom_buttons(screen, note);
        if (!ok.empty())
            xr_tour_tap(ok.back().x, ok.back().y);
        EXPECT_TRUE(xr_tour_wait_gone(note.id)) << note.text();
    }
    const std::string favourites = XrTempRoot::read_file(root.dir() + "/media/mmc2/map/mapdata/favourites.txt");
    EXPECT_NE(favourites.find("Tour stop"), std::string::npos) << favourites << run.output();
    // The favourite's icon is drawn where the finger was.
    EXPECT_TRUE(screen.wait(10, [&](GdkPixbuf* pb) {
        int changed = 0;
        const XrPixels before_px(before);
        const XrPixels pb_px(pb);
        for (int y = 130; y < 170; ++y)
            for (int x = 540; x < 580; ++x) {
                const XrRgb a = pb_px.at(x, y), b = before_px.at(x, y);
                changed += a.r != b.r || a.g != b.g || a.b != b.b;
            }
        return changed > 40;
    })) << run.output();
    g_object_unref(before);

    // Details (the fourth entry) opens the place's window.
    visit_window("details", [&] {
        XrTourWindow m = long_press(400, 330);
        std::vector<XrPoint> r;
        ASSERT_TRUE(screen.wait(20, [&](GdkPixbuf*) { return (r = xr_tour_menu_rows(screen, m, 50)).size() == 5; }))
            << m.text();
        EXPECT_TRUE(m.inside_screen()) << m.text();
        xr_tour_tap(r[3].x, r[3].y);
    });

    // Set the marker (the last entry) elsewhere, tap on it: its menu opens
    // with "navigate to" first, and the route to it is drawn.
    menu = long_press(620, 300);
    ASSERT_TRUE(screen.wait(20, [&](GdkPixbuf*) { return (rows = xr_tour_menu_rows(screen, menu, 50)).size() == 5; }))
        << menu.text();
    xr_tour_tap(rows.back().x, rows.back().y);
    EXPECT_TRUE(run.wait_said("radial menu: command 11")) << run.output();
    ASSERT_TRUE(xr_tour_wait_gone(menu.id));
    windows = xr_navigator_windows();
    xr_tour_tap(620, 300);
    XrTourWindow pin_menu;
    ASSERT_TRUE(xr_tour_wait_new_window(windows, pin_menu)) << "a tap on the marker opens no menu\n" << run.output();
    EXPECT_TRUE(pin_menu.inside_screen()) << pin_menu.text();
    ASSERT_TRUE(screen.wait(20, [&](GdkPixbuf*) { return !(rows = xr_tour_menu_rows(screen, pin_menu, 50)).empty(); }));
    xr_tour_tap(rows.front().x, rows.front().y);
    EXPECT_TRUE(run.wait_said("radial menu: command 1\n")) << run.output();
    EXPECT_TRUE(screen.wait(30, [](GdkPixbuf* pb) { return xr_route_pixels(pb) > 100; })) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Every entry of the main menu, opened by the menu key in full screen and
// chosen by taps; each window it opens is closed by a tap.
TEST_F(TouchTourTest, TouchTourMainMenuWindows)
{
    // A browser of the test's own: it writes the address it was given.
    const std::string bin = root.make_dirs("/bin");
    {
        std::ofstream browser(bin + "/xdg-open");
        browser << "#!/bin/sh\necho \"$1\" >> " << root.dir() << "/browser.log\n";
    }
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    start({"PATH=" + bin + ":" + std::string(std::getenv("PATH"))});
    struct Entry {
        const char* what;
        int top, sub;
        bool window;
    };
    // Rows without a route: Find, View, Maps, Favourites, Services,
    // Settings, About, Help, Plugins (the sample add-on's command), Exit.
    const Entry entries[] = {
        {"find location", 0, 0, true}, {"plan route", 0, 1, true},   {"edit route", 0, 2, true},
        {"GPS status", 1, 1, true},    {"maps", 2, -1, true},        {"favourites", 3, -1, true},
        {"places", 4, 0, true},        {"settings", 5, -1, true},    {"about", 6, 0, true},
        {"traffic update", 4, 1, true},
    };
    for (const Entry& e : entries)
        visit_window(e.what, [&] { choose(e.top, e.sub); });

    // Entries that change the map or say something, without a window.
    const struct {
        const char* what;
        int top, sub;
        const char* said;
    } others[] = {
        {"3D view", 1, 0, "menu: r_menu_view_3d"},
        {"3D view off", 1, 0, "menu: r_menu_view_3d"},
        {"zoom box", 1, 2, "menu: r_str_menu_view_zoom"},
        {"current location", 1, 3, "menu: r_str_menu_view_show_current_location"},
        {"default view", 1, 4, "menu: r_menu_settings_set_as_default_view"},
        {"north up", 1, 5, "menu: r_menu_view_reset_north"},
        {"safety cameras", 4, 2, "menu: r_menu_services_update_safety_cams"},
        {"help", 7, -1, "menu: r_menu_main_help"},
        {"web link", 6, 1, "menu: r_menu_about_web_link_label"},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(o.what);
        const int said = run.said(o.said);
        choose(o.top, o.sub);
        EXPECT_TRUE(run.wait_said(o.said, said + 1)) << run.output();
    }

    EXPECT_TRUE(screen.wait(10, [&](GdkPixbuf*) {
        return !XrTempRoot::read_file(root.dir() + "/browser.log").empty();
    })) << "the web link opened no browser";

    // The zoom box is on: a drag zooms into its rectangle.
    ASSERT_TRUE(xr_wait_map(run, 15));
    GdkPixbuf* before = settled();
    ASSERT_NE(before, nullptr);
    // The first step goes with the press (a finger held still for half a
    // second starts no box).
    xr_tour_xdo("mousemove --sync 300 150 mousedown 1 mousemove --sync 320 162");
    for (int i = 2; i <= 10; ++i)
        xr_tour_xdo("mousemove --sync " + std::to_string(300 + 20 * i) + " " + std::to_string(150 + 12 * i));
    xr_tour_xdo("mouseup 1");
    EXPECT_TRUE(map_changes(before, 5000)) << run.output();
    g_object_unref(before);

    // The add-on's command in the Plugins submenu reaches the add-on.
    const int asked = run.said("sample: location");
    choose(8, 0);
    EXPECT_TRUE(run.wait_said("sample: location", asked + 1)) << run.output();

    // Exit ends the program.
    choose(9, -1);
    EXPECT_EQ(run.wait_exit(20), 0) << run.output();
}

// Windowed (F6), the window lies beside the desktop's panels and a tap on
// the title area opens the main menu at its corner; its entries open their
// windows, each closed by a tap, and the menu key works there too.
TEST_F(TouchTourTest, TouchTourMainMenuWindowed)
{
    start();
    focus_map();
    xr_tour_xdo("key F6");
    XrXWindow window;
    ASSERT_TRUE(xr_run_loop_until(
        [&] {
            window = xr_x_window(map_window);
            return window.width < 800;
        },
        30))
        << run.output();
    ASSERT_FALSE(title_area().id.empty());
    const struct {
        const char* what;
        int top, sub;
    } entries[] = {{"plan route (windowed)", 0, 1}, {"maps (windowed)", 2, -1}, {"settings (windowed)", 5, -1},
                   {"about (windowed)", 6, 0}};
    for (const auto& e : entries)
        visit_window(e.what, [&] { choose(e.top, e.sub, true); });
    visit_window("favourites (windowed, menu key)", [&] { choose(3, -1); });
    EXPECT_EQ(xr_x_window(map_window).width, window.width) << "the window stays windowed";
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The toolbar's buttons, the hardware keys for full screen and zoom.
TEST_F(TouchTourTest, TouchTourToolbarAndKeys)
{
    start();
    // The toolbar: six equal cells under the map.
    const int y = 451;
    const char* const windows[] = {"search", "favourites", "places", "GPS status"};
    for (int cell = 0; cell < 4; ++cell)
        visit_window(windows[cell], [&] { xr_tour_tap(800 / 12 * (2 * cell + 1), y); });
    // The zoom box toggle and the current position (a note without a fix).
    xr_tour_tap(800 / 12 * 9, y);
    EXPECT_TRUE(run.wait_said("menu: toolbutton5")) << run.output();
    xr_tour_tap(800 / 12 * 11, y);
    EXPECT_TRUE(run.wait_said("banner: Waiting for GPS position")) << run.output();

    // F7 and F8 zoom, also after F6 has left full screen and come back.
    for (const char* keys : {"F7", "F8", "F6 F7", "F6 F8"}) {
        SCOPED_TRACE(keys);
        GdkPixbuf* before = settled();
        ASSERT_NE(before, nullptr);
        focus_map();
        xr_tour_xdo(std::string("key --delay 200 ") + keys);
        EXPECT_TRUE(map_changes(before)) << run.output();
        g_object_unref(before);
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// With a route: the guidance buttons, and the quick menu's route commands.
TEST_F(TouchTourTest, TouchTourGuidanceButtons)
{
    start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_DRIVE_DESTINATION=30.995,-24.005"});
    // The route's layout is up once the clear-route button is drawn.
    const XrRectangle clear = XrMapWindow::get_ctrl_rectangle_of(kRoute, 11);
    ASSERT_TRUE(screen.wait(60, [&](GdkPixbuf* pb) { return xr_route_pixels(pb) > 100; })) << run.output();
    // North up, then the GPS state's and the places' windows.
    const XrPoint north = middle(XrMapWindow::get_ctrl_rectangle_of(kRoute, 7));
    xr_tour_tap(north.x, north.y);
    visit_window("GPS status (guidance)", [&] {
        const XrPoint p = middle(XrMapWindow::get_ctrl_rectangle_of(kRoute, 8));
        xr_tour_tap(p.x, p.y);
    });
    visit_window("places (guidance)", [&] {
        const XrPoint p = middle(XrMapWindow::get_ctrl_rectangle_of(kRoute, 10));
        xr_tour_tap(p.x, p.y);
    });
    // Clear route asks first; its rightmost button keeps the route.
    visit_window("clear route", [&] { xr_tour_tap(middle(clear).x, middle(clear).y); });
    GdkPixbuf* after = settled();
    ASSERT_NE(after, nullptr);
    EXPECT_GT(xr_route_pixels(after), 100) << run.output();
    g_object_unref(after);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
