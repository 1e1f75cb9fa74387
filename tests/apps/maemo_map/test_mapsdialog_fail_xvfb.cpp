// The maps window's download ending otherwise than installed, through the
// whole navigator against the loopback update server: cancelled in the
// progress window, the server gone, a file whose MD5 is wrong, a file
// answered by a redirect whose body never ends, the card full. In each the
// card keeps the installed older version of the map whole, the working
// folder and the download list are gone, and a failure (not a cancel)
// shows the catalogue's note text, never a message key.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/bgxfer/updatesim_server.h"
#include "support/xr_card_mount.h"
#include "update_content.h"

namespace {

std::map<std::string, std::string> folder_files(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = XrTempRoot::read_file(entry.path().string());
    return files;
}

class MapsDialogFailTest : public ::testing::Test {
protected:
    void shot(const std::string& name) { save_update_shot(run, "fail-" + name); }
    // A tap at (dx, dy) in the maps window, wherever the window manager put
    // it (negative values count from its right or bottom edge).
    void click(int dx, int dy, int ms = 500)
    {
        EXPECT_TRUE(xr_tap_in_window("Maps", dx, dy)) << "the maps window is not on screen";
        pause_ms(ms);
    }

    XrOwnDisplay display;
    XrSessionBus bus;
    XrTempRoot root;
    XrNavigatorRun run{root};
};

TEST_F(MapsDialogFailTest, CancelledOrFailedDownloadKeepsTheInstalledMapWhole)
{
    ASSERT_TRUE(display.ok());
    enum Way { CANCEL, SERVER_GONE, BAD_MD5, ENDLESS_REDIRECT };
    struct Case {
        const char* name;
        Way way;
        const char* note; // the English note; empty: none
    } cases[] = {
        {"cancel", CANCEL, ""},
        {"server-gone", SERVER_GONE, "The map could not be downloaded."},
        {"bad-md5", BAD_MD5, "The map could not be downloaded."},
        {"endless-redirect", ENDLESS_REDIRECT, "The map could not be downloaded."},
    };
    const std::string content = root.make_dirs("/srv/content/");
    // A large extra file, sent slowly below, keeps the download going.
    write_content(content, 6 * 1024 * 1024);
    const std::string files = content + "components/map_second/1.2.0.3/";
    const std::string card = root.dir() + "/media/mmc2/map/";
    // The older version installed: the same files, an older map version.
    for (const auto& entry : fs::directory_iterator(files))
        write(card + "mapdata_Second/" + entry.path().filename().string(), XrTempRoot::read_file(entry.path().string()));
    write(card + "mapdata_Second/version.txt", "GUID: map_second\nVersion: 0.9\nMap version: 7\n");
    xr_record_map_folder(card + "mapdata_Second");
    const auto installed = folder_files(card + "mapdata_Second");
    const std::string settings = root.dir() + "/home/user/.kestrova/settings.txt";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string big = XrTempRoot::read_file(files + "big.dat");
        if (c.way == BAD_MD5) // the bytes served differ from those listed
            write(files + "big.dat", std::string(big.size(), 'x'));
        const std::string big_path = "/components/map_second/1.2.0.3/big.dat";
        std::vector<std::string> options;
        if (c.way == CANCEL)
            options = {"--chunk-delay", "0.1"};
        else if (c.way == ENDLESS_REDIRECT)
            options = {"--redirect-endless", big_path + "=" + big_path};
        auto server = std::make_unique<UpdatesimServer>(content, root.dir(), options);
        ASSERT_GT(server->port(), 0);
        std::string text = XrTempRoot::read_file(XrTempRoot::stage_dir() + "/usr/share/kestrova/settings.txt");
        text.replace(text.find("updateaddress=update.kestrova.example"), 37, "updateaddress=127.0.0.1");
        text.replace(text.find("updateport=80"), 13, "updateport=" + std::to_string(server->port()));
        write(settings, text);

        // The list of offers an earlier case fetched goes: the one this
        // case's "update" writes is waited for (a download tapped while the
        // update still runs is not taken).
        fs::remove(card + "map.lst");
        run.start();
        ASSERT_TRUE(xr_wait_map(run)) << run.output();
        ASSERT_TRUE(xr_press_menu_key()) << run.output();
        xdo("key --delay 80 Down Down Down Return");
        ASSERT_TRUE(window_shown("Maps", true)) << run.output();
        // The installed page lists the older version: the offer is looked
        // for once the other page is drawn.
        ASSERT_TRUE(show_available_page(run)) << run.output();
        click(-145, -21); // "update"
        ASSERT_TRUE(wait_for([&] { return fs::exists(card + "map.lst"); }, 60)) << run.output();
        EXPECT_TRUE(run.wait_screen(30, [](GdkPixbuf* pb) { return row_shown_in(pb, "Maps", 55); }))
            << "the newer version is listed";
        click(200, 55); // the newer version offered
        if (c.way == SERVER_GONE)
            server.reset();
        click(-238, -21, 300); // "download"
        if (c.way == CANCEL) {
            EXPECT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return progress_shown(pb); })) << run.output();
            pause_ms(1500);
            shot(std::string(c.name) + "-progress");
            // The progress window's cancel button, in the middle of its foot.
            const XrXWindow progress = xr_window_titled("Download");
            EXPECT_TRUE(xr_tap_in_window("Download", progress.width / 2, -29)) << "no progress window";
            pause_ms(500);
        }
        if (*c.note != 0) {
            // The note over the window; its OK closes it.
            EXPECT_TRUE(wait_for([&] { return !update_notes(run.output()).empty(); }, 60)) << run.output();
            EXPECT_EQ(close_update_note(run, "fail-" + std::string(c.name) + "-note"), "");
        }
        // The window is idle again once the progress window has gone.
        EXPECT_TRUE(run.wait_screen(60, [](GdkPixbuf* pb) { return !progress_shown(pb); })) << run.output();
        shot(std::string(c.name) + "-ended");
        EXPECT_TRUE(wait_for([&] { return !fs::exists(card + "kestrova/update"); }, 10)) << run.output();
        EXPECT_FALSE(fs::exists(card + "map_second.dl"));
        EXPECT_TRUE(folder_files(card + "mapdata_Second") == installed) << "the installed version is whole";
        const std::string said = update_notes(run.output());
        EXPECT_EQ(said, *c.note != 0 ? std::string(c.note) + "|" : std::string()) << run.output();
        EXPECT_EQ(said.find("r_str_"), std::string::npos);
        EXPECT_EQ(run.terminate(), 0) << run.output();
        write(files + "big.dat", big);
    }
}

// The room a note asks for: whole kB up to 1 MB, whole MB above, rounded up.
std::string room(std::uint64_t bytes)
{
    if (bytes <= 1048576)
        return std::to_string((bytes + 1023) / 1024) + " kB";
    return std::to_string((bytes + 1048575) / 1048576) + " MB";
}

// A card that fills up while the map downloads: the note says the card lacks
// room and how much more the map needs (the listed need less the free space
// once the failed download's files are gone), not only that it failed.
TEST_F(MapsDialogFailTest, ACardFullDuringTheDownloadSaysHowMuchRoomIsNeeded)
{
    ASSERT_TRUE(display.ok());
    XrCardMount mount(root.dir() + "/media/mmc2", "64m");
    if (!mount.ok())
        GTEST_SKIP() << "no tmpfs mount allowed here: " << std::strerror(errno);
    const std::string content = root.make_dirs("/srv/content/");
    write_content(content, 6 * 1024 * 1024);
    const std::string list = XrTempRoot::read_file(content + "map.lst");
    const std::int64_t need = std::stoll(list.substr(list.rfind(';', list.rfind(';') - 1) + 1));
    const std::string card = root.dir() + "/media/mmc2/map/";
    // An older version installed, which the maps window lists.
    const std::string files = content + "components/map_second/1.2.0.3/";
    for (const auto& entry : fs::directory_iterator(files))
        write(card + "mapdata_Second/" + entry.path().filename().string(), XrTempRoot::read_file(entry.path().string()));
    write(card + "mapdata_Second/version.txt", "GUID: map_second\nVersion: 0.9\nMap version: 7\n");
    xr_record_map_folder(card + "mapdata_Second");
    UpdatesimServer server(content, root.dir(), {"--chunk-delay", "0.1"});
    ASSERT_GT(server.port(), 0);
    std::string text = XrTempRoot::read_file(XrTempRoot::stage_dir() + "/usr/share/kestrova/settings.txt");
    text.replace(text.find("updateaddress=update.kestrova.example"), 37, "updateaddress=127.0.0.1");
    text.replace(text.find("updateport=80"), 13, "updateport=" + std::to_string(server.port()));
    write(root.dir() + "/home/user/.kestrova/settings.txt", text);

    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    ASSERT_TRUE(xr_press_menu_key()) << run.output();
    xdo("key --delay 80 Down Down Down Return");
    ASSERT_TRUE(window_shown("Maps", true)) << run.output();
    ASSERT_TRUE(show_available_page(run)) << run.output();
    click(-145, -21); // "update"
    ASSERT_TRUE(wait_for([&] { return fs::exists(card + "map.lst"); }, 60)) << run.output();
    ASSERT_TRUE(run.wait_screen(30, [](GdkPixbuf* pb) { return row_shown_in(pb, "Maps", 55); })) << run.output();
    click(200, 55);
    click(-238, -21, 300); // "download"
    // The download runs: its working folder is on the card. Then the card fills.
    ASSERT_TRUE(wait_for([&] { return fs::exists(card + "kestrova/update"); }, 60)) << run.output();
    {
        std::ofstream filler(card + "filler", std::ios::binary);
        const std::string block(65536, 'f');
        while (filler.write(block.data(), std::streamsize(block.size())))
            ;
    }
    ASSERT_TRUE(wait_for([&] { return !update_notes(run.output()).empty(); }, 120)) << run.output();
    struct statvfs st {};
    ASSERT_EQ(statvfs(card.c_str(), &st), 0);
    const std::int64_t free = std::int64_t(st.f_frsize) * std::int64_t(st.f_bavail);
    ASSERT_LT(free, need);
    const std::string note = update_notes(run.output());
    EXPECT_EQ(note.rfind("There is not enough space on ", 0), 0u) << note;
    EXPECT_NE(note.find(". Free " + room(std::uint64_t(need - free)) + " and try again.|"), std::string::npos)
        << note << " (needs " << need << " bytes, " << free << " free)";
    EXPECT_EQ(close_update_note(run, "fail-full-note"), "");
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A map whose list installs it into the open map's folder "mapdata" is
// refused with the window's note, also when the name hides behind NUL bytes
// (that list was taken as one without the map: nothing installed, no note);
// the open map keeps its files.
TEST_F(MapsDialogFailTest, AListInstallingIntoTheOpenMapIsRefusedWithANote)
{
    ASSERT_TRUE(display.ok());
    root.make_dirs("/media/mmc2");
    const std::string card = root.dir() + "/media/mmc2/map/";
    for (const char* folder : {"mapdata", "mapdata@@"}) {
        SCOPED_TRACE(folder);
        const std::string content = root.make_dirs("/srv/content/");
        write_content(content, 0, folder);
        UpdatesimServer server(content, root.dir());
        ASSERT_GT(server.port(), 0);
        point_settings_at_update_server(root, server.port());
        fs::remove(card + "map.lst");
        run.start();
        ASSERT_TRUE(xr_wait_map(run)) << run.output();
        const auto open_map = folder_files(card + "mapdata");
        ASSERT_TRUE(xr_press_menu_key()) << run.output();
        xdo("key --delay 80 Down Down Down Return");
        ASSERT_TRUE(window_shown("Maps", true)) << run.output();
        click(175, 16); // "Available maps"
        click(-145, -21); // "update"
        ASSERT_TRUE(wait_for([&] { return fs::exists(card + "map.lst"); }, 60)) << run.output();
        EXPECT_TRUE(run.wait_screen(30, [](GdkPixbuf* pb) { return row_shown_in(pb, "Maps", 55); }));
        click(200, 55);
        click(-238, -21, 300); // "download"
        EXPECT_TRUE(wait_for([&] { return !update_notes(run.output()).empty(); }, 60)) << run.output();
        EXPECT_EQ(close_update_note(run, std::string("fail-open-map-") + folder + "-note"), "");
        EXPECT_EQ(update_notes(run.output()), "The map could not be downloaded.|") << run.output();
        EXPECT_TRUE(folder_files(card + "mapdata") == open_map) << "the open map changed";
        EXPECT_FALSE(fs::exists(card + "versions/map_second"));
        EXPECT_EQ(run.terminate(), 0) << run.output();
    }
}

} // namespace
