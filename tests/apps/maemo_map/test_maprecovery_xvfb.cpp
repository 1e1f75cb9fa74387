// A damaged active map that has no record of its files (one written before
// maps had one), through the real launcher: the navigator marks the map,
// moves it aside whole, installs the demo map and ends with 42; the
// launcher starts it again on the demo map. A demo map that cannot open
// either is tried once: a note, a status other than 42, and the launcher
// ends. A map file that cannot be opened (another user's card) is not a
// damaged one: a note names it and the card stays as it was. A mapdata.ini
// of 2 GB is damaged and never read.
#include <gtest/gtest.h>

#include <map>

#include "navigator_run.h"
#include "support/xr_another_user.h"

namespace fs = std::filesystem;

namespace {

const char* const damaged_ini = "REGEDIT4\n\n[\\general]\nprojection=nowhere://0\nname=Atlantis\n";

class MapRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        xr_install_demo_card(root);
        root.make_dirs("/usr/libexec");
        fs::create_symlink(XrNavigatorRun::binary("apps/maemo_map/kestrova-navigator"),
                           root.dir() + "/usr/libexec/kestrova-navigator");
        // A map written before maps had a record of their files: it opens
        // (or fails to) unchecked.
        root.write_file("/media/mmc2/map/mapdata/mapdata.ini", damaged_ini);
        fs::remove(card("mapdata/contents.dat"));
        setenv("HOME", "/home/user", 1);
    }
    ~MapRecoveryTest() override
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    void start_launcher(bool as_another_user = false)
    {
        pid = fork();
        if (pid == 0) {
            if (as_another_user)
                xr_drop_permission_override();
            // As every run of the navigator; the launcher ends with 0 after a
            // leak report: wait_launcher looks for it.
            XrNavigatorRun::set_child_environment();
            const int fd = ::open(log().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            const std::string path = XrNavigatorRun::binary("launcher/launcher");
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // The launcher's status once it ended within `seconds`; -1 otherwise.
    // A leak report of a navigator it ran fails the test.
    int wait_launcher(int seconds)
    {
        for (int i = 0; i < seconds * 10; ++i) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                XrNavigatorRun::expect_no_leaks(output());
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
    std::string log() const { return root.dir() + "/launcher.log"; }
    std::string output() const { return XrTempRoot::read_file(log()); }
    std::string card(const std::string& name) const { return root.dir() + "/media/mmc2/map/" + name; }
    // The map folders on the card, sorted.
    std::vector<std::string> map_folders() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(card("")))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // Every entry below a folder: its bytes (a folder: "/") and its mode.
    static std::map<std::string, std::pair<std::string, unsigned>> snapshot(const std::string& folder)
    {
        std::map<std::string, std::pair<std::string, unsigned>> out;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            struct stat st;
            ::lstat(e.path().c_str(), &st);
            out[e.path().string()] = {e.is_directory() ? std::string("/") : XrTempRoot::read_file(e.path().string()),
                                      static_cast<unsigned>(st.st_mode)};
        }
        return out;
    }
    // The navigator's (the launcher's child's) peak memory in kB; -1
    // when it cannot be read.
    long navigator_peak_kb() const
    {
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::ifstream status(e.path() / "status");
            long parent = -1, peak = -1;
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("PPid:", 0) == 0)
                    parent = std::stol(line.substr(5));
                else if (line.rfind("VmHWM:", 0) == 0)
                    peak = std::stol(line.substr(6));
            }
            if (parent == pid && peak > 0)
                return peak;
        }
        return -1;
    }

    XrOwnDisplay display;
    XrTempRoot root;
    XrNavigatorRun run{root};
    pid_t pid = -1;
};

TEST_F(MapRecoveryTest, DamagedMapIsMovedAsideAndTheRestartOpensTheDemoMap)
{
    start_launcher();
    // The restarted navigator shows the demo map's land.
    ASSERT_TRUE(run.wait_screen(90, [](GdkPixbuf* pb) { return xr_is_land(xr_pixel(pb, 300, 150)); })) << output();
    EXPECT_EQ(count(output(), "the demo map is in place; starting again"), 1) << output();
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_launcher(20), 0) << output();

    // Beside the maps, the add-on folder that start-up installs.
    EXPECT_EQ(map_folders(), (std::vector<std::string>{"extensions", "kestrova", "mapdata", "mapdata_Corrupted"}));
    // The damaged map keeps its other files; it is named "Corrupted" now.
    EXPECT_EQ(XrTempRoot::read_file(card("mapdata_Corrupted/mapdata.ini")), "[\\general]\nname=\"Corrupted\"");
    // The demo map is whole and, having opened, no longer a fresh recovery.
    const std::string shipped = root.dir() + "/usr/share/kestrova/atlantis";
    for (const auto& e : fs::directory_iterator(shipped))
        EXPECT_EQ(XrTempRoot::read_file(card("mapdata/" + e.path().filename().string())),
                  XrTempRoot::read_file(e.path().string()))
            << e.path();
    EXPECT_FALSE(fs::exists(card("mapdata/.recovered")));
}

TEST_F(MapRecoveryTest, DemoMapThatCannotOpenIsTriedOnceAndTheLauncherEnds)
{
    root.write_file("/usr/share/kestrova/atlantis/mapdata.ini", damaged_ini);
    fs::remove(root.dir() + "/usr/share/kestrova/atlantis/contents.dat");
    start_launcher();
    EXPECT_EQ(wait_launcher(90), 0) << output();
    const std::string out = output();
    EXPECT_EQ(count(out, "the demo map is in place; starting again"), 1) << out;
    EXPECT_EQ(count(out, "cannot be opened either"), 1) << out;
    EXPECT_EQ(count(out, "note r_str_no_mmc_title r_str_no_mmc_message"), 1) << out;
    // One folder moved aside, none added by a second round.
    EXPECT_EQ(map_folders(), (std::vector<std::string>{"extensions", "kestrova", "mapdata", "mapdata_Corrupted"}));
}

// A map whose mapdata.ini cannot be opened by the user the navigator runs
// as is not damaged: a note says which file cannot be read, the program
// ends without a restart, and the card's map stays as it was (the file
// was renamed "Corrupted" and the map moved aside before).
TEST_F(MapRecoveryTest, AMapFileThatCannotBeOpenedIsNamedAndNothingIsChanged)
{
    const std::string ini = card("mapdata/mapdata.ini");
    for (const char* name : {"mapdata.ini", "contents.dat"})
        fs::copy_file(root.dir() + "/usr/share/kestrova/atlantis/" + name, card(std::string("mapdata/") + name),
                      fs::copy_options::overwrite_existing);
    ::chmod(ini.c_str(), 0);
    if (!xr_unreadable_for_another_user(ini))
        GTEST_SKIP() << "file permissions cannot be enforced on this test's process";
    const auto before = snapshot(card("mapdata"));
    start_launcher(true);
    // The note on screen, naming the file as a person reads it.
    std::vector<std::string> shown;
    EXPECT_TRUE(run.wait_screen(90, [&](GdkPixbuf*) { return !(shown = xr_windows_with_role("hildon-note")).empty(); }))
        << "no note on screen\n" << output();
    EXPECT_NE(output().find("note r_str_cannot_read_file: Cannot read " + ini + ". Nothing was changed."),
              std::string::npos)
        << output();
    if (!shown.empty())
        std::system(("xdotool windowfocus --sync " + shown.front() + " key Return >/dev/null 2>&1").c_str());
    EXPECT_EQ(wait_launcher(90), 0) << output();
    const std::string out = output();
    EXPECT_EQ(count(out, "r_str_map_data_corrupted"), 0) << out;
    EXPECT_EQ(count(out, "starting again"), 0) << out;
    EXPECT_EQ(map_folders(), (std::vector<std::string>{"extensions", "kestrova", "mapdata"}));
    EXPECT_TRUE(snapshot(card("mapdata")) == before) << "the map changed";
}

// A mapdata.ini of 2 GB (sparse) is damaged, and none of it is read: the
// repair note comes with the navigator's memory small (it took 2.1 GB and
// 80 s), and the map is recovered as any damaged one.
TEST_F(MapRecoveryTest, AHugeMapdataIniIsDamagedAndNotRead)
{
    const std::string ini = card("mapdata/mapdata.ini");
    ASSERT_EQ(::truncate(ini.c_str(), off_t(2) << 30), 0);
    start_launcher();
    std::vector<std::string> shown;
    ASSERT_TRUE(run.wait_screen(90, [&](GdkPixbuf*) { return !(shown = xr_windows_with_role("hildon-note")).empty(); }))
        << "no note on screen\n" << output();
    EXPECT_EQ(count(output(), "note r_str_map_data_corrupted"), 1) << output();
    const long peak = navigator_peak_kb();
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 1024 * 1024) << "kB at the note";
    std::printf("navigator peak memory at the repair note: %ld kB\n", peak);
    ASSERT_TRUE(run.wait_screen(90, [](GdkPixbuf* pb) { return xr_is_land(xr_pixel(pb, 300, 150)); })) << output();
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_launcher(20), 0) << output();
    EXPECT_EQ(map_folders(), (std::vector<std::string>{"extensions", "kestrova", "mapdata", "mapdata_Corrupted"}));
}

// The layer configuration on a prepared card ("kestrova/maemo.reg", a
// shipped file) emptied, cut short or deleted: it is put back from the
// shipped files and the map, which is whole, opens; nothing is moved aside.
class LayerConfigurationTest : public MapRecoveryTest {
protected:
    void SetUp() override
    {
        MapRecoveryTest::SetUp();
        const std::string shipped = root.dir() + "/usr/share/kestrova/atlantis/";
        for (const char* name : {"mapdata.ini", "contents.dat"})
            fs::copy_file(shipped + name, card(std::string("mapdata/") + name), fs::copy_options::overwrite_existing);
        root.write_file("/media/mmc2/map/kestrova/.prepared", "");
    }
};

TEST_F(LayerConfigurationTest, ADamagedOneIsRestoredAndTheMapKept)
{
    const std::string shipped = XrTempRoot::read_file(root.dir() + "/usr/share/kestrova/atlantis/maemo.reg");
    const std::string configuration = card("kestrova/maemo.reg");
    const struct {
        const char* what;
        bool remove;
        size_t keep;
    } cases[] = {{"emptied", false, 0},
                 {"cut short", false, shipped.size() / 3},
                 // Without its road layer, and with it whole but its POI layer gone.
                 {"cut before the road layer", false, shipped.rfind('\n', shipped.rfind("\\layers\\road]")) + 1},
                 {"cut before the POI layer", false, shipped.rfind('\n', shipped.rfind("\\layers\\poi]")) + 1},
                 {"deleted", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.remove)
            fs::remove(configuration);
        else
            root.write_file("/media/mmc2/map/kestrova/maemo.reg", shipped.substr(0, c.keep));
        start_launcher();
        ASSERT_TRUE(run.wait_screen(90, [](GdkPixbuf* pb) { return xr_is_land(xr_pixel(pb, 300, 150)); }))
            << output();
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_launcher(20), 0) << output();
        EXPECT_EQ(count(output(), "starting again"), 0) << output();
        EXPECT_EQ(map_folders(), (std::vector<std::string>{"extensions", "kestrova", "mapdata"}));
        EXPECT_EQ(XrTempRoot::read_file(configuration), shipped);
    }
}

} // namespace
