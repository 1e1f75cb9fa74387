// What the navigator opens by itself and what it refuses offline, used
// through the X server as a person would: a device without a network shows
// the offline note at start, again for each service and maps update asked
// for, and nothing reaches the service or update server; a first start on
// the demo map opens the maps window over the map, which closes with its
// button and leaves the map as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/bgxfer/updatesim_server.h"
#include "servicesim_drive.h"

namespace {

using namespace servicesim_drive;
namespace fs = std::filesystem;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits for a note on screen and answers it with Escape; true when one was
// shown and went away.
bool answer_note(int seconds)
{
    std::vector<std::string> notes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while ((notes = xr_windows_with_role("hildon-note")).empty()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pause_ms(200);
    }
    xdo("windowfocus --sync " + notes.front() + " key Escape");
    for (int i = 0; i < 50; ++i) {
        if (xr_windows_with_role("hildon-note").empty())
            return true;
        pause_ms(100);
    }
    return false;
}

// The menu key, then the keys to an entry, Return.
void menu(const std::string& keys)
{
    ASSERT_TRUE(xr_press_menu_key());
    xdo("key --delay 80 " + keys + " Return");
}

// A tap on the maps window at (dx, dy) from its top left corner (negative:
// from its right or bottom edge), wherever the window manager put it.
void tap_maps(int dx, int dy) { EXPECT_TRUE(xr_tap_in_window("Maps", dx, dy)) << "no maps window"; }

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Where the maps window has its tabs (from its top left corner) and buttons
// (from its right and bottom edges).
constexpr int available_tab_x = 175, tabs_y = 16;
constexpr int download_x = -238, update_x = -145, ok_x = -52, buttons_y = -21;
// The available page's first row.
constexpr int available_row_x = 200, first_row_y = 55;

// Offline: the note at start, for each service update and for the maps
// window's list update and download; no request reaches either server, and
// every window stays usable (the maps window's buttons come back after each
// note).
TEST(StartWindowsTest, OfflineDeviceShowsTheNoteAndSendsNothing)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrSessionBus bus;
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    const std::string content = root.make_dirs("/srv/content/");
    root.write_file("/srv/content/map.lst", "Beta;beta-guid;2097152\n");
    UpdatesimServer updates(content, root.dir());
    ASSERT_GT(updates.port(), 0);
    const std::string services_log = root.dir() + "/services.log";
    ServiceServer services(root.make_dirs("/services"), "", {}, services_log);
    ASSERT_GT(services.port, 0);
    ASSERT_TRUE(write_user_settings(root, {{"address", "127.0.0.1"},
                                           {"httpport", std::to_string(services.port)},
                                           {"trafficenabled", "1"},
                                           {"updateaddress", "127.0.0.1"},
                                           {"updateport", std::to_string(updates.port())}}));
    XrNavigatorRun run(root);
    run.start({"KESTROVA_CONIC_OFFLINE=1"});

    // At start: the note over the map, then the map.
    ASSERT_TRUE(answer_note(90)) << run.output();
    EXPECT_TRUE(wait_output(run, "note r_str_device_offline: The device is offline", 5)) << run.output();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();

    // Services > Update traffic information, and > Update safety cameras.
    menu("Down Down Down Down Down Right Down");
    ASSERT_TRUE(answer_note(20)) << run.output();
    menu("Down Down Down Down Down Right Down Down");
    ASSERT_TRUE(answer_note(20)) << run.output();
    EXPECT_EQ(count_of(run.output(), "note r_str_device_offline"), 3) << run.output();
    EXPECT_EQ(run.output().find("service update 2 requested"), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("service update 3 requested"), std::string::npos) << run.output();

    // Maps > the available page > update: the note. A map that an earlier
    // list offered > download: the note again. The window stays and closes
    // with its OK.
    root.write_file("/media/mmc2/map/map.lst", "Gamma;gamma-guid;1048576\n");
    menu("Down Down Down");
    ASSERT_TRUE(xr_wait_window_titled("Maps", true)) << run.output();
    tap_maps(available_tab_x, tabs_y);
    tap_maps(update_x, buttons_y);
    ASSERT_TRUE(answer_note(20)) << run.output();
    EXPECT_EQ(count_of(run.output(), "note r_str_device_offline"), 4) << run.output();
    tap_maps(available_row_x, first_row_y);
    tap_maps(download_x, buttons_y);
    ASSERT_TRUE(answer_note(20)) << run.output();
    EXPECT_EQ(count_of(run.output(), "note r_str_device_offline"), 5) << run.output();
    tap_maps(ok_x, buttons_y);
    EXPECT_TRUE(xr_wait_window_titled("Maps", false)) << "the buttons are free again after the note\n"
                                                          << run.output();

    // Nothing went out.
    EXPECT_TRUE(updates.requests().empty());
    EXPECT_EQ(XrTempRoot::read_file(services_log).find("POST"), std::string::npos)
        << XrTempRoot::read_file(services_log);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A first start on an empty card installs the demo map and opens the maps
// window over it; the demo map is not listed there, and the window's OK
// closes it and keeps the demo map open.
TEST(StartWindowsTest, FirstStartOnTheDemoMapOpensTheMapsWindow)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrSessionBus bus;
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    XrNavigatorRun run(root);
    run.start({"KESTROVA_SKIP_START_MAPS_WINDOW=0"});
    ASSERT_TRUE(xr_wait_window_titled("Maps", true, 90)) << run.output();
    // The log names the window by its title, as a person reads it.
    EXPECT_TRUE(wait_output(run, "maps window \"Maps\" opens at start", 5)) << run.output();
    EXPECT_EQ(run.output().find("r_str_maps_dlg_title"), std::string::npos) << run.output();
    EXPECT_EQ(count_of(run.output(), "maps window shown"), 1) << run.output();
    // The installed page lists no map: its first row, inside the list's
    // frame (which starts below the tabs, 47 pixels under the window's
    // top), is empty. Read once the window is drawn and still (an empty
    // row read before the list was drawn would prove nothing).
    GdkPixbuf* shown = nullptr;
    const XrXWindow maps = xr_settled_window("Maps", &shown);
    ASSERT_FALSE(maps.id.empty()) << run.output();
    int ink = 0;
    const XrPixels shown_px(shown);
    for (int px = maps.x + 22; px < maps.x + 300; ++px)
        for (int py = maps.y + 52; py < maps.y + 72; ++py) {
            const XrRgb c = shown_px.at(px, py);
            ink += c.r < 90 && c.g < 90 && c.b < 90 ? 1 : 0;
        }
    EXPECT_EQ(ink, 0) << "the demo map is not listed";
    g_object_unref(shown);
    tap_maps(ok_x, buttons_y);
    ASSERT_TRUE(xr_wait_window_titled("Maps", false)) << run.output();
    EXPECT_TRUE(xr_wait_map(run, 30)) << run.output();
    EXPECT_TRUE(fs::exists(root.dir() + "/media/mmc2/map/mapdata/graph.bin"));
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
