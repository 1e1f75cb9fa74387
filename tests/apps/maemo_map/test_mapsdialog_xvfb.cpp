// The maps window of the whole navigator against the loopback update
// server, used through the X server as a person would: the menu opens it,
// "update" lists what the server offers, "download" fetches and installs a
// second map with the progress window, the card then holds the map whole
// and registered, and closing the window with the new map chosen opens it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/bgxfer/updatesim_server.h"
#include "update_content.h"

namespace {

class MapsDialogTest : public ::testing::Test {
protected:
    void shot(const char* name) { save_update_shot(run, name); }
    void tap(int dx, int dy) { EXPECT_TRUE(xr_tap_in_window(title, dx, dy)) << title << " not on screen"; }
    // A tap, then waits until the screen shows its effect.
    bool tap_and_wait_change(int dx, int dy)
    {
        // Compared with the window drawn and still: a change seen then is
        // the tap's, not the rest of the window's drawing.
        GdkPixbuf* before = nullptr;
        if (xr_settled_window(title, &before).id.empty())
            return false;
        tap(dx, dy);
        const bool changed = run.wait_screen(20, [&](GdkPixbuf* pb) { return xr_differing_pixels(before, pb) > 0; });
        g_object_unref(before);
        return changed;
    }
    // Whether the list's first row shows a map, wherever the window lies.
    bool first_row_shown(GdkPixbuf* pb) const
    {
        return row_shown_in(pb, title, 55);
    }

    XrOwnDisplay display;
    XrSessionBus bus;
    XrTempRoot root;
    XrNavigatorRun run{root};
    std::string title = "Maps";
};

TEST_F(MapsDialogTest, ListsDownloadsInstallsAndOpensASecondMap)
{
    ASSERT_TRUE(display.ok());
    const std::string content = root.make_dirs("/srv/content/");
    write_content(content);
    UpdatesimServer server(content, root.dir());
    ASSERT_GT(server.port(), 0);
    root.make_dirs("/media/mmc2");
    point_settings_at_update_server(root, server.port());

    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    ASSERT_TRUE(xr_press_menu_key()) << run.output();
    xdo("key --delay 80 Down Down Down Return");
    ASSERT_TRUE(window_shown(title, true)) << run.output();
    shot("1-open");
    // The window's tabs on top, its buttons along the bottom ("remove",
    // "download", "update", "ok"), read from where the window manager put
    // the window.
    ASSERT_TRUE(tap_and_wait_change(175, 16)); // "Available maps"
    shot("2-available");
    tap(-145, -21); // "update"
    ASSERT_TRUE(wait_for([&] { return fs::exists(root.dir() + "/media/mmc2/map/map.lst"); }, 30)) << run.output();
    EXPECT_TRUE(run.wait_screen(20, [&](GdkPixbuf* pb) { return first_row_shown(pb); }))
        << "the offered map is listed";
    shot("3-listed");
    ASSERT_TRUE(tap_and_wait_change(200, 55)); // the offered map
    shot("4-selected");
    tap(-238, -21); // "download"
    // The progress window over the list while the update runs.
    EXPECT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return progress_shown(pb); })) << run.output();
    shot("5-downloading");
    const std::string card = root.dir() + "/media/mmc2/map/";
    ASSERT_TRUE(wait_for([&] { return fs::exists(card + "versions/map_second"); }, 60)) << run.output();
    // Gone when the update ended; the installed map is no longer offered.
    EXPECT_TRUE(run.wait_screen(10, [&](GdkPixbuf* pb) { return !progress_shown(pb) && !first_row_shown(pb); }))
        << run.output();
    shot("6-installed");
    const std::string shipped = XrTempRoot::stage_dir() + "/usr/share/kestrova/atlantis/";
    // The files as sent; the record of them is the installer's own, of the
    // files as it checked them.
    for (const auto& entry : fs::directory_iterator(content + "components/map_second/1.2.0.3"))
        if (entry.path().filename() != "contents.dat") {
            EXPECT_EQ(XrTempRoot::read_file(card + "mapdata_Second/" + entry.path().filename().string()),
                      XrTempRoot::read_file(entry.path().string()))
                << entry.path();
        }
    EXPECT_EQ(xr_check_map_folder(card + "mapdata_Second").verdict, XrMapFolderCheck::WHOLE);
    EXPECT_FALSE(fs::exists(card + "map_second.dl"));
    EXPECT_FALSE(fs::exists(card + "kestrova/update"));
    // The window installs from the fetched file list of the component: the
    // list and the files are asked for, and no session, card report or
    // logger event reaches the server.
    std::string asked;
    for (const std::string& line : server.requests())
        asked += line + "\n";
    EXPECT_NE(asked.find("POST /maemo/list_maps "), std::string::npos) << asked;
    EXPECT_NE(asked.find("POST /maemo/component_files "), std::string::npos) << asked;
    EXPECT_NE(asked.find("GET /components/map_second/"), std::string::npos) << asked;
    EXPECT_EQ(asked.find(" /rpc/"), std::string::npos) << asked;

    // The installed page lists it; chosen and closed with "ok", it opens.
    ASSERT_TRUE(tap_and_wait_change(60, 16));
    EXPECT_TRUE(run.wait_screen(20, [&](GdkPixbuf* pb) { return first_row_shown(pb); }))
        << "the new map is listed";
    ASSERT_TRUE(tap_and_wait_change(200, 55));
    shot("7-chosen");
    tap(-52, -21); // "ok"
    EXPECT_TRUE(window_shown(title, false)) << run.output();
    EXPECT_NE(XrTempRoot::read_file(card + "mapdata/mapdata.ini").find("name=Second"), std::string::npos);
    EXPECT_NE(XrTempRoot::read_file(card + "mapdata_Atlantis/mapdata.ini").find("name=Atlantis"), std::string::npos);
    EXPECT_TRUE(xr_wait_map(run)) << run.output();
    shot("8-map");
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
