// The navigator's common menu and toolbar, used as a person would: the menu
// key and the arrow keys, clicks on the toolbar, all through the X server
// (xdotool). Each entry shows its English text and reaches its command;
// entries whose dialog the platform lacks reach the dialog facade.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "navigator_run.h"

namespace {

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// A browser of the test's own: it writes the address it was given.
std::string install_browser(const XrTempRoot& root)
{
    const std::string bin = root.dir() + "/bin";
    std::filesystem::create_directories(bin);
    const std::string script = bin + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> " << root.dir() << "/browser.log\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return bin;
}

class MainMenuTest : public ::testing::Test {
protected:
    // What the card holds before the start.
    virtual void prepare() { root.make_dirs("/media/mmc2"); }

    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        prepare();
        const std::string bin = install_browser(root);
        run.start({"PATH=" + bin + ":" + std::string(std::getenv("PATH"))});
        // The map is up: land colour on screen and the menu built.
        ASSERT_TRUE(xr_wait_map(run)) << run.output();
        xr_focus_window();
    }

    // Waits until the program's output holds text at least `count` times
    // (the bound is for a failing test: a loaded machine takes long).
    bool wait_output(const std::string& text, int count, int seconds = 60) { return run.wait_said(text, count, seconds); }

    // Opens the menu with the menu key and walks to an entry: `top` rows
    // down, then into its submenu and `sub` rows down (sub < 0: none).
    void choose(int top, int sub)
    {
        ASSERT_TRUE(xr_press_menu_key()) << run.output();
        std::string keys;
        for (int i = 0; i <= top; ++i)
            keys += " Down";
        if (sub >= 0) {
            keys += " Right";
            for (int i = 0; i < sub; ++i)
                keys += " Down";
        }
        // The menu holds the keyboard: the keys reach it in order.
        xdo("key --delay 80" + keys + " Return");
    }

    // Keys to the list window of that title, once it is on screen.
    static void list_keys(const char* title, const std::string& keys)
    {
        std::string id;
        EXPECT_TRUE(xr_run_loop_until([&] { return !(id = xr_window_titled(title).id).empty(); }, 30)) << title;
        if (!id.empty())
            xdo("windowfocus --sync " + id + " key --delay 80 " + keys);
    }

    // Waits until no window of that title is on screen.
    static bool window_gone(const char* title)
    {
        return xr_run_loop_until(
            [&] {
                for (const XrXWindow& w : xr_program_windows())
                    if (w.title == title)
                        return false;
                return true;
            },
            20);
    }

    // Keys to the list window of that title, then waits until it is gone.
    static void close_with(const char* title, const char* keys)
    {
        list_keys(title, keys);
        EXPECT_TRUE(window_gone(title)) << title;
    }

    // The favourites and POI lists and the settings window stay open until
    // answered: Escape.
    void close_list(const char* effect)
    {
        if (std::strcmp(effect, "GPS status window shown") == 0)
            close_with("GPS status", "Escape");
        if (std::strcmp(effect, "favourites list") == 0)
            close_with("Favourites", "Escape");
        if (std::strcmp(effect, "POI categories") == 0)
            close_with("Places", "Escape");
        if (std::strcmp(effect, "maps window shown") == 0)
            close_with("Maps", "Escape");
        if (std::strcmp(effect, "settings window on page 0") == 0)
            close_with("Settings", "Escape");
    }

    // The modal address dialog is left by Escape: its `count`th "nothing
    // chosen". The key goes to the navigator's newest titled window that was
    // not among `before` (menus have no title), once the window manager has
    // put one on screen; a note may come and go before the dialog, and the
    // window manager may still be handing the focus over: the key is sent
    // again to whichever such window is then on screen.
    void leave_address_dialog(const std::set<std::string>& before, int count)
    {
        auto new_titled = [&] {
            std::string id;
            for (const XrXWindow& w : xr_program_windows())
                if (before.count(w.id) == 0 && !w.title.empty())
                    id = w.id;
            return id;
        };
        bool left = false;
        for (int attempt = 0; attempt < 5 && !left; ++attempt) {
            std::string dialog;
            if (!xr_run_loop_until([&] { return !(dialog = new_titled()).empty(); }, 30))
                break;
            xdo("windowfocus --sync " + dialog + " key Escape");
            left = wait_output("address dialog: nothing chosen", count, 5);
        }
        EXPECT_TRUE(left || wait_output("address dialog: nothing chosen", count)) << window_list() << run.output();
    }

    static std::string window_list()
    {
        std::string all;
        for (const XrXWindow& w : xr_program_windows())
            all += w.id + " " + w.title + " " + std::to_string(w.width) + "x" + std::to_string(w.height) + "\n";
        return all;
    }

    XrOwnDisplay display;
    XrSessionBus bus;
    XrTempRoot root;
    XrNavigatorRun run{root};
};

struct Entry {
    int top, sub;
    const char* key;
    const char* text; // English catalogue
    const char* effect; // what the program then says
};

// "Edit route" and "About" open windows of their own
// (test_menudialogs_xvfb.cpp).
// Keyboard order of the menu: Find, View, Maps, Favourites, Services,
// Settings, About, Help, Plugins (the sample add-on's command), Exit ("Clear
// route" is not offered without a route).
const Entry kEntries[] = {
    {0, 0, "r_menu_find_location", "Find location", "show_address_dlg"},
    {0, 1, "r_menu_find_route", "Plan route", "show_address_dlg"},
    {1, 0, "r_menu_view_3d", "3D view", "menu: r_menu_view_3d"},
    {1, 1, "r_menu_gps_status", "GPS status", "GPS status window shown"},
    {1, 2, "r_str_menu_view_zoom", "Drag to zoom", "menu: r_str_menu_view_zoom"},
    {1, 3, "r_str_menu_view_show_current_location", "Show current location", "banner: Waiting for GPS position"},
    {1, 4, "r_menu_settings_set_as_default_view", "Set as default view", "menu: r_menu_settings_set_as_default_view"},
    {1, 5, "r_menu_view_reset_north", "North up", "menu: r_menu_view_reset_north"},
    {2, -1, "r_str_maps_dlg_title", "Maps", "maps window shown"},
    {3, -1, "r_menu_favourites", "Favourites", "favourites list"},
    {4, 0, "r_str_posdlg_page_poi", "Places", "POI categories"},
    {4, 2, "r_menu_services_update_safety_cams", "Update safety cameras", "banner service result"},
    {5, -1, "r_menu_main_settings", "Settings", "settings window on page 0"},
    {7, -1, "r_menu_main_help", "Help", "help topic \"Applications_maps_mainview\""},
};

TEST_F(MainMenuTest, EveryEntryShowsItsTextAndReachesItsCommand)
{
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.key);
        const std::string line = std::string("menu: ") + e.key + " \"" + e.text + "\"";
        const int before_effect = [&] {
            const std::string out = run.output();
            int n = 0;
            for (size_t at = out.find(e.effect); at != std::string::npos; at = out.find(e.effect, at + 1))
                ++n;
            return n;
        }();
        const std::set<std::string> before = xr_navigator_windows();
        choose(e.top, e.sub);
        EXPECT_TRUE(wait_output(line, 1)) << run.output();
        EXPECT_TRUE(wait_output(e.effect, before_effect + 1)) << run.output();
        close_list(e.effect);
        // The address dialog is modal: leave it before the next entry.
        if (std::string(e.effect) == "show_address_dlg")
            leave_address_dialog(before, before_effect + 1);
    }
    // The web link opens the partner's page in the browser.
    choose(6, 1);
    EXPECT_TRUE(wait_output("menu: r_menu_about_web_link_label \"Visit the Kestrova web site\"", 1)) << run.output();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (XrTempRoot::read_file(root.dir() + "/browser.log").empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(XrTempRoot::read_file(root.dir() + "/browser.log"), "https://www.kestrovatech.com/internettablet/\n");

    // Exit ends the program with status 0.
    choose(9, -1);
    EXPECT_TRUE(wait_output("menu: r_menu_main_exit \"Exit\"", 1)) << run.output();
    EXPECT_EQ(run.wait_exit(20), 0) << run.output();
}

TEST_F(MainMenuTest, TrafficUpdateAsksToSwitchTrafficOnFirst)
{
    choose(4, 1);
    ASSERT_TRUE(wait_output("query r_str_traffic_not_enabled", 1)) << run.output();
    // No (Escape on the note): nothing is requested.
    const std::string main_id = xr_main_window().id;
    std::string note;
    ASSERT_TRUE(xr_run_loop_until(
        [&] {
            for (const XrXWindow& w : xr_program_windows())
                if (w.id != main_id)
                    note = w.id;
            return !note.empty();
        },
        20));
    xdo("windowfocus --sync " + note + " key Escape");
    ASSERT_TRUE(wait_output("query r_str_traffic_not_enabled: no", 1)) << run.output();
    EXPECT_EQ(run.output().find("service update 2"), std::string::npos) << run.output();
}

// A key held until the window it opened is on screen gives its release to
// that window: the menu key's to the menu, Return's (on Favourites) to the
// list. The map still takes the first key once the list has gone by a tap:
// one press of the zoom key zooms.
TEST_F(MainMenuTest, TheFirstKeyAfterAListHasGoneIsTaken)
{
    // Holds the key until a new window of the navigator is on screen and
    // takes the keys (a menu grabs them, a list gets the focus), then lets
    // it go; that window's id.
    auto held = [](const std::string& key, bool focused) {
        const std::set<std::string> before = xr_navigator_windows();
        xdo("keydown " + key);
        const std::string opened = xr_wait_new_window(before);
        if (focused) {
            EXPECT_TRUE(xr_run_loop_until(
                [&] { return xr_command_output("xdotool getwindowfocus 2>/dev/null") == opened + "\n"; }, 30));
        }
        xdo("keyup " + key);
        return opened;
    };
    // The map as the add-on's layer leaves it.
    ASSERT_TRUE(xr_wait_sample_layer(run)) << run.output();
    xr_focus_window();
    const std::string menu = held("F4", false);
    ASSERT_FALSE(menu.empty()) << run.output();
    xdo("key --delay 80 Down Down Down Down");
    const std::string list = held("Return", true);
    ASSERT_EQ(xr_x_window(list).title, "Favourites") << run.output();
    // Its Cancel button, bottom right.
    ASSERT_TRUE(xr_tap_in_window("Favourites", -50, -22));
    ASSERT_TRUE(window_gone("Favourites"));

    GdkPixbuf* before = xr_settled_screen(run);
    ASSERT_NE(before, nullptr);
    xr_focus_window();
    xdo("key F7");
    EXPECT_TRUE(run.wait_screen(30, [&](GdkPixbuf* pb) { return xr_differing_pixels(before, pb) > 1000; }))
        << "the first key after the list had gone was lost\n"
        << run.output();
    g_object_unref(before);
}

// The six toolbar buttons stand under the map with their icons; a click on
// each reaches its command.
TEST_F(MainMenuTest, ToolbarButtonsShowTheirIconsAndAct)
{
    // Read once the window is drawn and still.
    GdkPixbuf* pb = xr_settled_screen(run);
    ASSERT_NE(pb, nullptr) << run.output();
    // The gold star of the favourites button: its row is the toolbar's.
    int star_y = -1, star_x = -1;
    const XrPixels pb_px(pb);
    for (int y = 0; y < 480 && star_y < 0; ++y)
        for (int x = 0; x < 800; ++x) {
            const XrRgb c = pb_px.at(x, y);
            if (c.r > 215 && c.r < 245 && c.g > 155 && c.g < 185 && c.b < 40) {
                star_y = y;
                star_x = x;
                break;
            }
        }
    g_object_unref(pb);
    ASSERT_GE(star_y, 0) << "no toolbar icon on screen";
    // The toolbar is the 58 lines under the 422 of the map.
    EXPECT_GE(star_y, 422);
    // Six equal cells: the star is in the second.
    EXPECT_GT(star_x, 800 / 6);
    EXPECT_LT(star_x, 2 * 800 / 6);
    const int y = star_y + 10;
    const struct {
        int cell;
        const char* effect;
    } kButtons[] = {
        {0, "show_address_dlg"},
        {1, "favourites list"},
        {2, "POI categories"},
        {3, "GPS status window shown"},
        {4, "menu: toolbutton5"},
        {5, "banner: Waiting for GPS position"},
    };
    for (const auto& b : kButtons) {
        SCOPED_TRACE(b.effect);
        const int x = 800 / 12 * (2 * b.cell + 1);
        const std::set<std::string> before = xr_navigator_windows();
        // Three quick taps on the POI button open one list.
        const char* taps = b.cell == 2 ? " click --repeat 3 --delay 80 1" : " click 1";
        xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + taps);
        EXPECT_TRUE(wait_output("menu: toolbutton" + std::to_string(b.cell + 1), 1)) << run.output();
        EXPECT_TRUE(wait_output(b.effect, 1)) << run.output();
        close_list(b.effect);
        // The address dialog is modal: leave it before the next button.
        if (std::string(b.effect) == "show_address_dlg")
            leave_address_dialog(before, 1);
    }
    // Every tap before the last button's effect has been taken.
    EXPECT_EQ(run.said("POI categories: "), 1) << run.output();
}

// The POI list: the categories, then the POIs of the chosen one around the
// view's middle. Escape ends a list with nothing.
TEST_F(MainMenuTest, PoiCategoriesThenThePoisOfOne)
{
    choose(4, 0);
    ASSERT_TRUE(wait_output("POI categories: ", 1)) << run.output();
    EXPECT_EQ(run.output().find("POI categories: 0 rows"), std::string::npos) << run.output();
    close_with("Places", "Escape");

    // A category chosen: the POIs of that class around the view's middle
    // are listed; Escape leaves that list with nothing shown.
    choose(4, 0);
    ASSERT_TRUE(wait_output("POI categories: ", 2)) << run.output();
    // The first list's Escape listed nothing.
    EXPECT_EQ(run.output().find("POIs of class"), std::string::npos) << run.output();
    std::string categories;
    ASSERT_TRUE(xr_run_loop_until([&] { return !(categories = xr_window_titled("Places").id).empty(); }, 30));
    xdo("windowfocus --sync " + categories + " key Return");
    ASSERT_TRUE(wait_output("POIs of class", 1)) << run.output();
    // The line comes as the class's list, of the same title, opens: the
    // categories' window may not have left the screen yet.
    ASSERT_TRUE(xr_run_loop_until([&] { return xr_navigator_windows().count(categories) == 0; }, 20));
    close_with("Places", "Escape");
    // The map takes keys again: the menu opens.
    choose(3, -1);
    EXPECT_TRUE(wait_output("favourites list", 1)) << run.output();
    EXPECT_EQ(run.output().find("POI shown"), std::string::npos) << run.output();
    close_list("favourites list");
}

// A card with favourites: the list shows them, and the one chosen is shown
// on the map (both lie on the demo map: a place outside it cannot be shown).
class FavouritesListTest : public MainMenuTest {
protected:
    void prepare() override
    {
        xr_install_demo_card(root);
        const std::string file = root.dir() + "/media/mmc2/map/mapdata/favourites.txt";
        std::ofstream out(file, std::ios::binary);
        ASSERT_TRUE(out);
        out << "\xEF\xBB\xBF" "31.0010000000|-24.0020000000|0|First place|\r\n"
               "30.9950000000|-24.0050000000|0|Second place|\r\n";
        out.close();
        ASSERT_TRUE(out);
    }
};

TEST_F(FavouritesListTest, ChosenFavouriteIsShownOnTheMap)
{
    // The map drawn and still before the list: a change seen later is the
    // view moving, not the first view being finished.
    GdkPixbuf* before = xr_settled_screen(run);
    ASSERT_NE(before, nullptr) << run.output();
    choose(3, -1);
    ASSERT_TRUE(wait_output("favourites list: 2 rows", 1)) << run.output();
    close_with("Favourites", "Escape");

    choose(3, -1);
    ASSERT_TRUE(wait_output("favourites list: 2 rows", 2)) << run.output();
    // The first list's Escape showed nothing.
    EXPECT_EQ(run.output().find("favourite shown"), std::string::npos) << run.output();
    list_keys("Favourites", "Down Return");
    EXPECT_TRUE(wait_output("favourite shown: Second place", 1)) << run.output();
    // The view moved to it.
    EXPECT_TRUE(run.wait_screen(60, [&](GdkPixbuf* pb) { return xr_differing_pixels(before, pb) > 1000; }));
    g_object_unref(before);
}

} // namespace
