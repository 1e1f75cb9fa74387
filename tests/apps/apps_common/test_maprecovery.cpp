// The map recovery on a card below a temporary root: which folder becomes
// the active map, what is moved aside and marked, and when it gives up.
#include "apps/apps_common/xr_maprecovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/container/xr_string.h"
#include "common/misc/xr_path_resolver.h"
#include "common/update/xr_mapcatalogue.h"
#include "support/xr_another_user.h"
#include "support/xr_temp_root.h"

namespace fs = std::filesystem;

namespace {

std::string ini(const char* name)
{
    return std::string("REGEDIT4\n\n[\\general]\nprojection=wgs84://0,1,0,0\nname=") + name + "\n";
}

// What a damaged map's "mapdata.ini" holds after the recovery.
const std::string corrupted_ini = "[\\general]\nname=\"Corrupted\"";

class MapRecoveryUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.write_file("/usr/share/kestrova/atlantis/mapdata.ini", ini("Atlantis"));
        root.write_file("/usr/share/kestrova/atlantis/graph.bin", "demo graph");
        root.make_dirs("/media/mmc1/map/kestrova");
    }
    std::string card() const { return root.dir() + "/media/mmc1/map/"; }
    std::string demo() const { return root.dir() + "/usr/share/kestrova/atlantis"; }
    void map(const std::string& folder, const char* name)
    {
        root.write_file("/media/mmc1/map/" + folder + "/mapdata.ini", ini(name));
        root.write_file("/media/mmc1/map/" + folder + "/graph.bin", std::string(name) + " graph");
    }
    std::string names() const
    {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(card()))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        std::string out;
        for (const std::string& n : found)
            out += n + " ";
        return out;
    }
    std::string read(const std::string& relative) const { return XrTempRoot::read_file(card() + relative); }
    // The maps as the maps window lists them: names, the active one starred.
    std::string listed_names() const
    {
        XrMapCatalogue catalogue(from_platform_path(card().c_str()), XrString(L"mapdata"));
        std::string out;
        for (int i = 0; i < catalogue.get_count(); ++i) {
            out += platform_path(catalogue.get_item(i)->get_name());
            out += catalogue.get_item(i)->is_active() ? "* " : " ";
        }
        return out;
    }

    XrTempRoot root;
};

TEST_F(MapRecoveryUnitTest, InstalledDemoMapIsActivatedAndTheBrokenMapKeptWhole)
{
    map("mapdata", "Region");
    map("mapdata_Atlantis", "Atlantis");
    std::string reason;
    ASSERT_EQ(xr_recover_corrupted_map(card(), demo(), reason), XrMapRecoveryResult::RESTART) << reason;
    EXPECT_EQ(read("mapdata/graph.bin"), "Atlantis graph");
    EXPECT_TRUE(fs::exists(card() + "mapdata/.recovered"));
    // The broken map is aside under its folder name with its files; its map
    // name is now "Corrupted", and the maps list shows it so.
    EXPECT_EQ(read("mapdata_Region/graph.bin"), "Region graph");
    EXPECT_EQ(read("mapdata_Region/mapdata.ini"), corrupted_ini);
    EXPECT_FALSE(fs::exists(card() + "mapdata_Region/.corrupted"));
    EXPECT_TRUE(xr_map_marked_corrupted(card() + "mapdata_Region"));
    EXPECT_EQ(listed_names(), "Atlantis* Corrupted ");
    // Once it opened, the demo map is no longer a fresh recovery.
    xr_map_recovery_confirm(card());
    EXPECT_FALSE(fs::exists(card() + "mapdata/.recovered"));
}

TEST_F(MapRecoveryUnitTest, BrokenDemoMapMovesAsideUnderTheNextFreeNameAndACopyComesIn)
{
    map("mapdata", "Atlantis");
    map("mapdata_Corrupted", "Atlantis");
    root.write_file("/media/mmc1/map/mapdata_Corrupted/.corrupted", "earlier\n");
    std::string reason;
    ASSERT_EQ(xr_recover_corrupted_map(card(), demo(), reason), XrMapRecoveryResult::RESTART) << reason;
    // The earlier damaged Atlantis is not taken for an installed demo map.
    EXPECT_EQ(names(), "kestrova mapdata mapdata_Corrupted mapdata_Corrupted2 ");
    EXPECT_EQ(read("mapdata_Corrupted2/graph.bin"), "Atlantis graph");
    EXPECT_TRUE(xr_map_marked_corrupted(card() + "mapdata_Corrupted2"));
    EXPECT_EQ(read("mapdata_Corrupted2/mapdata.ini"), corrupted_ini);
    EXPECT_EQ(read("mapdata/graph.bin"), "demo graph");
}

TEST_F(MapRecoveryUnitTest, DamagedMapNamedCorruptedIsNeverTakenForTheDemoMap)
{
    // A first recovery renamed the broken Atlantis; the new copy breaks too
    // (without its recovery marker, as after it had opened once).
    map("mapdata", "Atlantis");
    std::string reason;
    ASSERT_EQ(xr_recover_corrupted_map(card(), demo(), reason), XrMapRecoveryResult::RESTART) << reason;
    xr_map_recovery_confirm(card());
    ASSERT_EQ(xr_recover_corrupted_map(card(), demo(), reason), XrMapRecoveryResult::RESTART) << reason;
    EXPECT_EQ(names(), "kestrova mapdata mapdata_Corrupted mapdata_Corrupted2 ");
    EXPECT_EQ(read("mapdata/graph.bin"), "demo graph");
    EXPECT_EQ(listed_names(), "Atlantis* Corrupted Corrupted ");
}

TEST_F(MapRecoveryUnitTest, OldMarkerFilesBecomeTheCorruptedName)
{
    struct Case {
        const char* folder;
        bool marker;
        bool converted;
    };
    const Case cases[] = {
        {"mapdata_Region", true, true},   // marked by an earlier release
        {"MapData_Hills", true, true},    // the prefix in any case
        {"mapdata_Valley", false, false}, // a sound map
        {"notes", true, false},           // no map folder
    };
    for (const Case& c : cases) {
        map(c.folder, c.folder);
        if (c.marker)
            root.write_file(std::string("/media/mmc1/map/") + c.folder + "/.corrupted", "earlier\n");
    }
    EXPECT_EQ(xr_convert_old_corrupted_markers(card()), 2);
    for (const Case& c : cases) {
        const std::string folder = c.folder;
        EXPECT_EQ(read(folder + "/mapdata.ini"), c.converted ? corrupted_ini : ini(c.folder)) << folder;
        EXPECT_EQ(fs::exists(card() + folder + "/.corrupted"), c.marker && !c.converted) << folder;
        EXPECT_EQ(read(folder + "/graph.bin"), folder + " graph") << folder;
    }
    EXPECT_EQ(xr_convert_old_corrupted_markers(card()), 0);
}

TEST_F(MapRecoveryUnitTest, EndsWithoutRestartWhenNoUsableMapCanBeMade)
{
    struct Case {
        const char* what;
        bool recovered_demo; // the active map was put in place by a recovery
        bool demo_shipped;
        const char* reason;
    };
    const Case cases[] = {
        {"the recovered demo cannot open", true, true, "cannot be opened either"},
        {"no shipped demo map", false, false, "no demo map"},
    };
    for (const Case& c : cases) {
        fs::remove_all(card());
        root.make_dirs("/media/mmc1/map/kestrova");
        map("mapdata", "Atlantis");
        if (c.recovered_demo)
            root.write_file("/media/mmc1/map/mapdata/.recovered", "");
        if (!c.demo_shipped)
            fs::remove_all(demo());
        std::string reason;
        EXPECT_EQ(xr_recover_corrupted_map(card(), demo(), reason), XrMapRecoveryResult::GAVE_UP) << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    }
}

TEST_F(MapRecoveryUnitTest, NoActiveMapGetsTheDemoCopy)
{
    std::string reason;
    ASSERT_EQ(xr_recover_corrupted_map(card(), demo(), reason), XrMapRecoveryResult::RESTART) << reason;
    EXPECT_EQ(names(), "kestrova mapdata ");
    EXPECT_EQ(read("mapdata/mapdata.ini"), ini("Atlantis"));
}

} // namespace

// A map file that cannot be opened (another user's card) is named, whatever
// it is; a missing one, a link to nothing and a whole map are not.
TEST_F(MapRecoveryUnitTest, UnreadableMapFilesAreNamed)
{
    map("mapdata", "Mine");
    root.write_file("/media/mmc1/map/kestrova/maemo.reg", "REGEDIT4\n");
    root.write_file("/media/mmc1/map/mapdata/poi/poi.reg", "REGEDIT4\n");
    fs::create_symlink(card() + "mapdata/nothing", card() + "mapdata/dangling");
    EXPECT_EQ(xr_unreadable_map_file(card()), "");
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"mapdata.ini", card() + "mapdata/mapdata.ini"},
        {"a file of a sub-folder", card() + "mapdata/poi/poi.reg"},
        {"a sub-folder", card() + "mapdata/poi"},
        {"the map folder", card() + "mapdata"},
        {"the layer configuration", card() + "kestrova/maemo.reg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::chmod(c.path.c_str(), 0);
        if (!xr_unreadable_for_another_user(c.path)) {
            ::chmod(c.path.c_str(), fs::is_directory(c.path) ? 0755 : 0644);
            GTEST_SKIP() << "file permissions cannot be enforced on this test's process";
        }
        const pid_t child = fork();
        if (child == 0) {
            xr_drop_permission_override();
            _exit(xr_unreadable_map_file(card()) == c.path ? 0 : 1);
        }
        int st = 0;
        waitpid(child, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        ::chmod(c.path.c_str(), fs::is_directory(c.path) ? 0755 : 0644);
    }
    // Nothing was changed by looking.
    EXPECT_EQ(read("mapdata/mapdata.ini"), ini("Mine"));
    EXPECT_EQ(names(), "kestrova mapdata ");
}

// The card's layer configuration that cannot be opened is not put back:
// it is left as it is.
TEST_F(MapRecoveryUnitTest, AnUnreadableLayerConfigurationIsLeft)
{
    root.write_file("/usr/share/kestrova/atlantis/maemo.reg", "REGEDIT4\n\n[\\layers]\n");
    const std::string target = card() + "kestrova/maemo.reg";
    root.write_file("/media/mmc1/map/kestrova/maemo.reg", "REGEDIT4\n\n[\\layers]\nmine=1\n");
    ::chmod(target.c_str(), 0);
    if (!xr_unreadable_for_another_user(target))
        GTEST_SKIP() << "file permissions cannot be enforced on this test's process";
    const pid_t child = fork();
    if (child == 0) {
        xr_drop_permission_override();
        _exit(xr_restore_layer_configuration(card(), demo() + "/maemo.reg") ? 1 : 0);
    }
    int st = 0;
    waitpid(child, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    ::chmod(target.c_str(), 0644);
    EXPECT_EQ(read("kestrova/maemo.reg"), "REGEDIT4\n\n[\\layers]\nmine=1\n");
}

// A card's missing layer configuration is put back in its program folder;
// a card without that folder (taken out, or another put in) or a card root
// that is gone gets nothing: no folder is made there.
TEST_F(MapRecoveryUnitTest, OnlyACardWithItsProgramFolderGetsTheLayerConfiguration)
{
    root.write_file("/usr/share/kestrova/atlantis/maemo.reg", "REGEDIT4\n\n[\\layers]\n");
    struct Case {
        const char* what;
        std::string card;           // the card root, ending in '/'
        const char* program_folder; // made below the root first; null: none
        bool restored;
    } cases[] = {
        {"the program folder without it", card(), "kestrova", true},
        {"a card without the program folder", root.dir() + "/media/mmc3/map/", "", false},
        {"a card root that is gone", root.dir() + "/media/mmc4/map/", nullptr, false},
    };
    for (const Case& c : cases) {
        if (c.program_folder != nullptr)
            fs::create_directories(c.card + c.program_folder);
        EXPECT_EQ(xr_restore_layer_configuration(c.card, demo() + "/maemo.reg"), c.restored) << c.what;
        EXPECT_EQ(XrTempRoot::read_file(c.card + "kestrova/maemo.reg"), c.restored ? "REGEDIT4\n\n[\\layers]\n" : "")
            << c.what;
        EXPECT_EQ(fs::exists(c.card + "kestrova"), c.restored) << c.what;
        EXPECT_EQ(fs::exists(c.card), c.program_folder != nullptr) << c.what;
    }
}

// The peak memory of this process in kB.
long peak_kb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A copy on the card far longer than any configuration (the card's was
// 3.95 GB) differs from the shipped one without being read, and is put
// back.
TEST_F(MapRecoveryUnitTest, AHugeLayerConfigurationIsPutBackUnread)
{
    root.write_file("/usr/share/kestrova/atlantis/maemo.reg", "REGEDIT4\n\n[\\layers]\n");
    const std::string target = root.write_file("/media/mmc1/map/kestrova/maemo.reg", "REGEDIT4\n");
    ASSERT_EQ(::truncate(target.c_str(), off_t(512) << 20), 0);
    const long before = peak_kb();
    EXPECT_TRUE(xr_restore_layer_configuration(card(), demo() + "/maemo.reg"));
    EXPECT_LT(peak_kb() - before, 64 * 1024) << "kB more at the peak";
    EXPECT_EQ(read("kestrova/maemo.reg"), "REGEDIT4\n\n[\\layers]\n");
}
