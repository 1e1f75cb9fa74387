// The navigator killed (SIGKILL) while the maps window downloads a newer
// version of an installed map, and again while it installs it: after each
// start the card holds the old map folder whole, the active map opens, the
// next download resumes the half-fetched file with a Range request, and the
// last one installs the new version whole. Killed while the installation
// has the map in use in its named folder, the next start opens that map.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>

#include "common/bgxfer/updatesim_server.h"
#include "update_content.h"

namespace {

// The files of a folder, name to bytes.
std::map<std::string, std::string> folder_files(const std::string& folder)
{
    std::map<std::string, std::string> out;
    if (fs::is_directory(folder))
        for (const auto& e : fs::directory_iterator(folder))
            out[e.path().filename().string()] = XrTempRoot::read_file(e.path().string());
    return out;
}

class UpdateKillTest : public ::testing::Test {
protected:
    // Starts the navigator and asks the maps window for the offered map.
    void start_download()
    {
        // The list of offers an earlier run fetched goes: the one this run's
        // "update" writes is waited for (a download tapped while the update
        // still runs is not taken).
        fs::remove(root.dir() + "/media/mmc2/map/map.lst");
        run.start();
        ASSERT_TRUE(xr_wait_map(run)) << run.output();
        ASSERT_TRUE(xr_press_menu_key()) << run.output();
        xdo("key --delay 80 Down Down Down Return");
        ASSERT_TRUE(window_shown("Maps", true)) << run.output();
        // Taps where the window manager put the window: the tabs from its
        // top left corner, the buttons from its right and bottom edges. The
        // installed page's first row shows the map in use: the offer is
        // looked for once the other page is drawn.
        ASSERT_TRUE(show_available_page(run)) << run.output();
        tap(-145, -21); // "update"
        ASSERT_TRUE(run.wait_screen(60, [](GdkPixbuf* pb) { return row_shown_in(pb, "Maps", 55); }))
            << "the offered map is listed\n"
            << run.output();
        tap(200, 55);   // the offered map
        tap(-238, -21); // "download"
    }
    static void tap(int dx, int dy) { EXPECT_TRUE(xr_tap_in_window("Maps", dx, dy)) << "no maps window"; }
    void kill_navigator()
    {
        kill(run.pid, SIGKILL);
        run.wait_exit(10);
    }

    XrOwnDisplay display;
    XrSessionBus bus;
    XrTempRoot root;
    XrNavigatorRun run{root};
};

TEST_F(UpdateKillTest, KilledDownloadAndInstallLeaveTheOldMapAndResume)
{
    ASSERT_TRUE(display.ok());
    const std::string content = root.make_dirs("/srv/content/");
    write_content(content, 4 << 20);
    const std::string card = root.dir() + "/media/mmc2/map/";
    // Version 7 of the map is installed beside the demo map.
    fs::create_directories(card + "mapdata_Second");
    fs::copy(content + "components/map_second/1.2.0.3", card + "mapdata_Second", fs::copy_options::recursive);
    fs::remove(card + "mapdata_Second/big.dat");
    write(card + "mapdata_Second/version.txt", "GUID: map_second\nVersion: 1.0\nMap version: 7\n");
    xr_record_map_folder(card + "mapdata_Second");
    const auto old_files = folder_files(card + "mapdata_Second");
    // The record of the files is the installer's own, of the files as it
    // checked them: compared apart.
    auto new_files = folder_files(content + "components/map_second/1.2.0.3");
    new_files.erase("contents.dat");

    UpdatesimServer server(content, root.dir(), {"--chunk-delay", "0.1"});
    ASSERT_GT(server.port(), 0);
    point_settings_at_update_server(root, server.port());
    const std::string partial = card + "kestrova/update/target/map_second/big.dat";

    // Killed in the middle of the big file.
    start_download();
    ASSERT_TRUE(wait_for([&] { return fs::exists(partial) && fs::file_size(partial) > (1 << 20); }, 60))
        << run.output();
    kill_navigator();
    const auto fetched = fs::file_size(partial);
    EXPECT_LT(fetched, std::uintmax_t(4 << 20));
    EXPECT_EQ(folder_files(card + "mapdata_Second"), old_files);

    // Started again: the file resumes; killed once the installation began.
    start_download();
    ASSERT_TRUE(wait_for([&] { return fs::exists(card + ".mapdata_Second.staging"); }, 90)) << run.output();
    kill_navigator();
    EXPECT_EQ(folder_files(card + "mapdata_Second"), old_files);
    bool resumed = false;
    for (const auto& line : server.requests())
        if (line.find("big.dat") != std::string::npos && line.find("bytes=") != std::string::npos) {
            const auto at = line.find("bytes=") + 6;
            const auto offset = std::stoull(line.substr(at));
            resumed = resumed || (offset > 0 && offset <= fetched);
        }
    EXPECT_TRUE(resumed) << "the second download asks for the rest of the file";

    // The third run installs the new version whole.
    start_download();
    ASSERT_TRUE(wait_for([&] { return fs::exists(card + "versions/map_second"); }, 90)) << run.output();
    auto installed = folder_files(card + "mapdata_Second");
    installed.erase("contents.dat");
    EXPECT_EQ(installed, new_files);
    EXPECT_EQ(xr_check_map_folder(card + "mapdata_Second").verdict, XrMapFolderCheck::WHOLE);
    EXPECT_FALSE(fs::exists(card + ".mapdata_Second.staging"));
    EXPECT_NE(XrTempRoot::read_file(card + "mapdata/mapdata.ini").find("name=Atlantis"), std::string::npos);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The map in use ("Town") is not the first installed map by name
// ("Atlantis"): killed while an installation has it in its named folder,
// the next start takes it back, not the first map it finds.
TEST_F(UpdateKillTest, KilledWhileTheMapInUseIsAsideTheNextStartOpensIt)
{
    ASSERT_TRUE(display.ok());
    const std::string content = root.make_dirs("/srv/content/");
    // Large enough that its installation takes several steps with pauses.
    write_content(content, 16 << 20);
    const std::string card = install_demo_card_with_map_in_use(root, "Town");

    UpdatesimServer server(content, root.dir());
    ASSERT_GT(server.port(), 0);
    point_settings_at_update_server(root, server.port());

    start_download();
    // The installation has moved the map in use to its named folder.
    const auto moved = [&] { return !fs::exists(card + "mapdata") && fs::exists(card + "mapdata_Town/mapdata.ini"); };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!moved() && !fs::exists(card + "versions/map_second") && std::chrono::steady_clock::now() < end)
        pause_ms(10);
    ASSERT_TRUE(moved()) << run.output();
    kill_navigator();
    ASSERT_FALSE(fs::exists(card + "mapdata"));

    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    EXPECT_NE(XrTempRoot::read_file(card + "mapdata/mapdata.ini").find("name=Town"), std::string::npos);
    EXPECT_NE(XrTempRoot::read_file(card + "mapdata_Atlantis/mapdata.ini").find("name=Atlantis"), std::string::npos);
    EXPECT_FALSE(fs::exists(card + "mapdata_Town"));
    EXPECT_FALSE(fs::exists(card + ".mapdata.moved"));
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
