/*
 * Runs the start-up steps for a memory card against a temporary directory tree that stands in for
 * the device's root. A test lays out shipped files and card folders, makes the calls and then
 * looks at return values, flags and what lies on disk. An XrCardSetup carries the state between
 * the calls: xr_prepare_card picks the card and fills map_root, and xr_ensure_active_map and
 * xr_check_packages work on the same object afterwards, so the order matters. Several tests check
 * as much what must stay untouched or absent as what is made.
 */
#include "apps/maemo_map/xr_cardsetup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/xr_temp_root.h"

namespace fs = std::filesystem;

namespace {

// A root with the shipped demo map (two files) and layer configuration.
class CardSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.write_file("/usr/share/kestrova/atlantis/mapdata.ini", "[\\general]\nname=\"Atlantis\"\n");
        root.write_file("/usr/share/kestrova/atlantis/maemo.reg", "REGEDIT4\n");
    }
    // Plain concatenation, so the path has to begin with a slash.
    std::string at(const std::string& absolute) const { return root.dir() + absolute; }
    bool exists(const std::string& absolute) const { return fs::exists(at(absolute)); }

    // GoogleTest builds a new fixture object for each test, so no test sees another's card or
    // shipped files.
    XrTempRoot root;
};

TEST_F(CardSetupTest, EmptyCardGetsSkeletonDemoMapAndShippedFiles)
{
    root.make_dirs("/media/mmc2");
    root.write_file("/usr/share/kestrova/legal/eula.txt", "terms");
    root.write_file("/usr/share/kestrova/legal/readme.md", "not copied");
    XrCardSetup setup;
    ASSERT_TRUE(xr_prepare_card(setup));
    EXPECT_EQ(setup.map_root, at("/media/mmc2/map/"));
    EXPECT_TRUE(setup.demo_map);
    EXPECT_TRUE(exists("/media/mmc2/map/kestrova/fonts"));
    EXPECT_TRUE(exists("/media/mmc2/map/kestrova/maemo.reg"));
    EXPECT_TRUE(exists("/media/mmc2/map/kestrova/legal/eula.txt"));
    EXPECT_FALSE(exists("/media/mmc2/map/kestrova/legal/readme.md"));
    EXPECT_TRUE(exists("/media/mmc2/map/mapdata/mapdata.ini"));
    // The contents of the shipped atlantis folder become mapdata itself; the folder is not placed
    // inside it.
    EXPECT_FALSE(exists("/media/mmc2/map/mapdata/atlantis"));
}

TEST_F(CardSetupTest, NoMountedCardCreatesNothing)
{
    XrCardSetup setup;
    EXPECT_FALSE(xr_prepare_card(setup));
    EXPECT_FALSE(exists("/media"));
}

TEST_F(CardSetupTest, SecondCardIsTriedWhenTheFirstIsMissing)
{
    root.make_dirs("/media/mmc1");
    XrCardSetup setup;
    ASSERT_TRUE(xr_prepare_card(setup));
    EXPECT_EQ(setup.map_root, at("/media/mmc1/map/"));
    // Looking for a card must not create the folder of one that is not mounted.
    EXPECT_FALSE(exists("/media/mmc2"));
}

TEST_F(CardSetupTest, UsersMapIsNeitherNestedNorDeleted)
{
    root.write_file("/media/mmc2/map/mapdata/mine.txt", "user data");
    XrCardSetup setup;
    ASSERT_TRUE(xr_prepare_card(setup));
    EXPECT_EQ(XrTempRoot::read_file(at("/media/mmc2/map/mapdata/mine.txt")), "user data");
    EXPECT_FALSE(exists("/media/mmc2/map/mapdata/atlantis"));
    EXPECT_FALSE(exists("/media/mmc2/map/mapdata/mapdata.ini"));
}

TEST_F(CardSetupTest, FailedInstallRemovesOnlyWhatItMade)
{
    root.write_file("/media/mmc2/map/mapdata/mine.txt", "user data");
    fs::remove(at("/usr/share/kestrova/atlantis/maemo.reg")); // a required shipped file
    XrCardSetup setup;
    EXPECT_FALSE(xr_prepare_card(setup));
    EXPECT_EQ(XrTempRoot::read_file(at("/media/mmc2/map/mapdata/mine.txt")), "user data");
    // The kestrova folder was absent before the call, so a failed install has to take it away
    // again, while the map folder was there already and stays.
    EXPECT_FALSE(exists("/media/mmc2/map/kestrova"));
    EXPECT_TRUE(exists("/media/mmc2/map"));
}

// Both cards have a map folder, but only the one on mmc1 holds kestrova, and that card is chosen.
// Nothing is installed on it, so demo_map stays false.
TEST_F(CardSetupTest, FoundCardIsUsedAsItIs)
{
    root.make_dirs("/media/mmc1/map/kestrova");
    root.make_dirs("/media/mmc1/map/MapData_Other");
    root.make_dirs("/media/mmc2/map/mapdata");
    XrCardSetup setup;
    ASSERT_TRUE(xr_prepare_card(setup));
    EXPECT_EQ(setup.map_root, at("/media/mmc1/map/"));
    EXPECT_FALSE(setup.demo_map);
    EXPECT_TRUE(setup.ambiguous);
}

TEST_F(CardSetupTest, MissingActiveMapGetsTheDemoMap)
{
    root.make_dirs("/media/mmc1/map/kestrova");
    XrCardSetup setup;
    ASSERT_TRUE(xr_prepare_card(setup));
    ASSERT_TRUE(xr_ensure_active_map(setup));
    EXPECT_TRUE(setup.demo_map);
    EXPECT_TRUE(exists("/media/mmc1/map/mapdata/mapdata.ini"));
}

TEST_F(CardSetupTest, MissingActiveMapIsNeverAMapMarkedDamaged)
{
    root.make_dirs("/media/mmc1/map/kestrova");
    root.write_file("/media/mmc1/map/mapdata_Corrupted/mapdata.ini", "[\\general]\nname=\"Broken\"\n");
    root.write_file("/media/mmc1/map/mapdata_Corrupted/.corrupted", "");
    XrCardSetup setup;
    ASSERT_TRUE(xr_prepare_card(setup));
    ASSERT_TRUE(xr_ensure_active_map(setup));
    // The demo map is installed; the damaged one stays aside, its earlier
    // marker turned into the name "Corrupted".
    EXPECT_EQ(XrTempRoot::read_file(at("/media/mmc1/map/mapdata/mapdata.ini")), "[\\general]\nname=\"Atlantis\"\n");
    // Compared byte for byte: the rewritten file ends without the newline that the damaged map's
    // file was given above.
    EXPECT_EQ(XrTempRoot::read_file(at("/media/mmc1/map/mapdata_Corrupted/mapdata.ini")),
              "[\\general]\nname=\"Corrupted\"");
}

// An update cut off while the map in use was in its named folder left a
// record naming that folder: the next start takes that map, not the first
// by name; a record that names no such folder of the map folder is dropped.
TEST_F(CardSetupTest, TheMapAnUpdateHadMovedAsideIsInUseAgain)
{
    // Atlantis sorts before Town, so the resulting name tells whether the record was followed. The
    // third record does lead to an existing folder when resolved from the map folder, yet Atlantis
    // is expected: only a plain folder name counts, not a path. In the last case Harbour is
    // already in place and wins over the record.
    const struct {
        const char* what;
        const char* record;
        bool in_use; // a folder "mapdata" before the start
        const char* map_after;
        bool chosen_by_name; // the first installed map, as for any card without a map in use
    } cases[] = {
        {"the record's map", "mapdata_Town", false, "Town", false},
        {"a record naming a folder that is gone", "mapdata_Gone", false, "Atlantis", true},
        {"a record naming a folder elsewhere", "../map/mapdata_Town", false, "Atlantis", true},
        {"a record left while the map is in place", "mapdata_Town", true, "Harbour", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one root. A mapdata folder left by the case before would count as the
        // map in use and hide what the record does.
        fs::remove_all(at("/media"));
        root.make_dirs("/media/mmc1/map/kestrova");
        root.write_file("/media/mmc1/map/mapdata_Atlantis/mapdata.ini", "[\\general]\nname=\"Atlantis\"\n");
        root.write_file("/media/mmc1/map/mapdata_Town/mapdata.ini", "[\\general]\nname=\"Town\"\n");
        if (c.in_use)
            root.write_file("/media/mmc1/map/mapdata/mapdata.ini", "[\\general]\nname=\"Harbour\"\n");
        root.write_file("/media/mmc1/map/.mapdata.moved", c.record);
        XrCardSetup setup;
        ASSERT_TRUE(xr_prepare_card(setup));
        ASSERT_TRUE(xr_ensure_active_map(setup));
        EXPECT_EQ(XrTempRoot::read_file(at("/media/mmc1/map/mapdata/mapdata.ini")),
                  std::string("[\\general]\nname=\"") + c.map_after + "\"\n");
        // demo_map is also expected true when an already installed map was picked by name, not
        // only after a copy from the shipped files.
        EXPECT_EQ(setup.demo_map, c.chosen_by_name);
        EXPECT_FALSE(exists("/media/mmc1/map/.mapdata.moved"));
    }
}

TEST_F(CardSetupTest, FirstStartCopiesTheSettings)
{
    root.write_file("/usr/share/kestrova/settings.txt", "REGEDIT4\n");
    setenv("HOME", "/home/user", 1);
    bool first = false;
    EXPECT_TRUE(xr_ensure_user_settings(first));
    EXPECT_TRUE(first);
    // HOME names an absolute path, but the settings are looked for below the temporary root, so
    // the real home directory is not touched.
    EXPECT_EQ(XrTempRoot::read_file(at("/home/user/.kestrova/settings.txt")), "REGEDIT4\n");
    // first is still true from the call before, so this also checks that the function writes false
    // and does not merely leave the flag alone.
    EXPECT_TRUE(xr_ensure_user_settings(first));
    EXPECT_FALSE(first);
}

// What saves of the user's files in the map in use left when a kill cut
// them off goes at the next start; the files and everything else stay.
TEST_F(CardSetupTest, CutOffSavesOfTheMapInUseAreRemoved)
{
    XrCardSetup setup;
    // Set by hand in place of xr_prepare_card, with the closing slash that map_root has there too.
    setup.map_root = root.make_dirs("/media/mmc2/map") + "/";
    const std::string files[] = {"map_settings_v2.txt", "favourites.txt", "history.txt", "parking.txt", "blks.bin"};
    for (const std::string& f : files) {
        root.write_file("/media/mmc2/map/mapdata/" + f, "whole");
        root.write_file("/media/mmc2/map/mapdata/" + f + ".Xy12aB", "cut off");
    }
    // Two near misses: this name has the six-character ending but is not one of the user's files,
    // and the next is a user's file with a different ending. Removal needs both parts to match.
    root.write_file("/media/mmc2/map/mapdata/graph.bin.Xy12aB", "not a save");
    root.write_file("/media/mmc2/map/mapdata/favourites.txt.old", "kept");
    xr_remove_cut_off_saves(setup);
    for (const std::string& f : files) {
        EXPECT_EQ(XrTempRoot::read_file(at("/media/mmc2/map/mapdata/" + f)), "whole") << f;
        EXPECT_FALSE(exists("/media/mmc2/map/mapdata/" + f + ".Xy12aB")) << f;
    }
    EXPECT_TRUE(exists("/media/mmc2/map/mapdata/graph.bin.Xy12aB"));
    EXPECT_TRUE(exists("/media/mmc2/map/mapdata/favourites.txt.old"));
}

// A newer package is announced once: it is re-stamped to the threshold.
TEST_F(CardSetupTest, NewerPackageIsAnnouncedOnce)
{
    root.make_dirs("/media/mmc1/map/kestrova");
    const std::string program = root.write_file("/usr/bin/kestrova", "");
    // The program's time sets the threshold: 1000000 plus one day of 86400 seconds gives 1086400.
    // The package written below carries the current time, far beyond that, so the first check
    // reports it. Once stamped to exactly 1086400 it no longer counts as newer, and the second
    // check returns false.
    struct utimbuf old = {1000000, 1000000};
    utime(program.c_str(), &old);
    root.write_file("/media/mmc1/kestrova_armel.deb", "");
    // A folder with a package-like name in capitals, also with a current time; it must not cause
    // an announcement on the second check.
    root.make_dirs("/media/mmc1/KESTROVA_DIR.DEB");
    XrCardSetup setup;
    ASSERT_TRUE(xr_prepare_card(setup));
    EXPECT_TRUE(xr_check_packages(setup));
    struct stat st;
    ASSERT_EQ(stat(at("/media/mmc1/kestrova_armel.deb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000 + 86400);
    EXPECT_FALSE(xr_check_packages(setup));
}

} // namespace

namespace {

// A card whose path holds non-ASCII letters is prepared at that path, not at
// a path made of the letters' low bytes.
TEST(CardSetupPaths, ACardPathWithNonAsciiLettersIsKept)
{
    // The two escaped bytes are one letter in UTF-8. The process id keeps test programs running at
    // the same time out of each other's folder.
    const fs::path parent = fs::temp_directory_path() / ("xr-card-M\xc3\xbcller-" + std::to_string(::getpid()));
    fs::create_directories(parent);
    const char* old_tmp = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the string getenv returned. Afterwards old_tmp is
    // only compared with null, to tell an unset variable from an empty one.
    const std::string saved = old_tmp != nullptr ? old_tmp : "";
    setenv("TMPDIR", parent.c_str(), 1);
    {
        // Created after TMPDIR is changed, so that its path contains the letter. The block ends
        // its life before the variable is restored and the parent folder deleted.
        XrTempRoot root;
        root.write_file("/usr/share/kestrova/atlantis/mapdata.ini", "[\\general]\nname=\"Atlantis\"\n");
        root.write_file("/usr/share/kestrova/atlantis/maemo.reg", "REGEDIT4\n");
        root.make_dirs("/media/mmc2");
        XrCardSetup setup;
        // EXPECT rather than ASSERT: a failing ASSERT would return at once, leaving TMPDIR changed
        // for later tests and the parent folder on disk.
        EXPECT_TRUE(xr_prepare_card(setup));
        EXPECT_EQ(setup.map_root, root.dir() + "/media/mmc2/map/");
        EXPECT_TRUE(fs::exists(root.dir() + "/media/mmc2/map/mapdata/mapdata.ini"));
    }
    if (old_tmp != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    fs::remove_all(parent);
}

} // namespace
