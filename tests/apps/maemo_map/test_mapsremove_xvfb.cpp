// The maps window removes the map that is open: the navigator goes over to
// the map left on the card, the removed map's folder is gone, and the map
// left keeps its own folder and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "update_content.h"

namespace {

// A tap in the maps window, from its top left corner (negative: from its
// right or bottom edge), wherever the window manager put it.
void tap(int dx, int dy) { EXPECT_TRUE(xr_tap_in_window("Maps", dx, dy)) << "no maps window"; }

// The card holds "Second" as the open map and the demo map beside it.
void install_two_maps(const XrTempRoot& root)
{
    const std::string card = install_demo_card_with_map_in_use(root, "Second");
    write(card + "mapdata/version.txt", "GUID: map_second\nVersion: 1.0\nMap version: 8\n");
    xr_record_map_folder(card + "mapdata");
}

// The card's map folders, each marked when it holds no map description.
std::string map_folders(const std::string& card)
{
    std::string out;
    for (const auto& entry : fs::directory_iterator(card))
        if (entry.path().filename().string().rfind("mapdata", 0) == 0)
            out += entry.path().filename().string() + (fs::exists(entry.path() / "mapdata.ini") ? " " : "(no map) ");
    return out;
}

TEST(MapsRemoveTest, RemovingTheOpenMapOpensTheOneLeft)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrSessionBus bus;
    XrTempRoot root;
    install_two_maps(root);
    const std::string card = root.dir() + "/media/mmc2/map/";
    const std::string atlantis_ini = XrTempRoot::read_file(card + "mapdata_Atlantis/mapdata.ini");

    XrNavigatorRun run{root};
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    ASSERT_TRUE(xr_press_menu_key()) << run.output();
    xdo("key --delay 80 Down Down Down Return");
    ASSERT_TRUE(window_shown("Maps", true)) << run.output();
    // The installed page lists "Second" (the demo map is never listed);
    // its row is chosen, then "remove" along the bottom.
    ASSERT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return row_shown_in(pb, "Maps", 55); })) << run.output();
    tap(200, 55);
    const int windows = xr_visible_windows();
    tap(-331, -21); // "remove"
    // The question whether to remove it.
    ASSERT_TRUE(wait_for([&] { return xr_visible_windows() > windows; }, 10)) << run.output();
    xdo("key Return"); // Yes
    // The open map is set aside as "mapdata_Second", the demo map takes
    // "mapdata", then the set-aside folder goes. Checked in that order: once
    // "mapdata_Atlantis" is gone, "mapdata_Second" was made, so its absence
    // then means it was removed.
    ASSERT_TRUE(wait_for([&] { return !fs::exists(card + "mapdata_Atlantis") && !fs::exists(card + "mapdata_Second"); },
                         30))
        << map_folders(card) << "\n"
        << run.output();
    // The removed map is nowhere on the card; the demo map is the open one,
    // its folder whole.
    EXPECT_EQ(XrTempRoot::read_file(card + "mapdata/mapdata.ini"), atlantis_ini);
    EXPECT_EQ(map_folders(card), "mapdata ");
    EXPECT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return !row_shown_in(pb, "Maps", 55); }))
        << "the list is empty";
    tap(-52, -21); // "ok"
    EXPECT_TRUE(window_shown("Maps", false)) << run.output();
    EXPECT_TRUE(xr_wait_map(run)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
