// The map in use compared with its record of its files at start-up, on a
// card with the demo map "Atlantis" in use and a second compiled map,
// "Town", beside it. Each of the 19 files of a compiled map cut short (to
// nothing, one byte, half, all but its last byte), swapped with Town's
// file, or given other bytes of its own size: the map is named with the
// file in the note's text, moved aside whole (every byte kept) and not
// used, and Town is the map in use, whole. A swap with a file that is the
// same in both maps changes nothing and is no damage. Without another map
// the shipped demo map comes in; a map written before records is used as
// before. A record copied in from another map is named as such, and the
// map goes aside under its own name; a map in use removed from the card is
// told apart from a card this start prepared.
#include "apps/maemo_map/xr_cardsetup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "common/misc/xr_text.h"
#include "common/update/xr_mapcontentslayout.h"
#include "navigator_run.h"
#include "support/xr_english_texts.h"

namespace fs = std::filesystem;

namespace {

// The files of a compiled map folder, as its record lists them.
const char* const MAP_FILES[] = {"addr.dat",    "areas.qt",   "graph.bin",  "labels.qt", "maemo.reg",
                                 "mapdata.ini", "maplcs.dat", "numbers.qt", "pb.qt",     "pc.qt",
                                 "poi.reg",     "pois.qt",    "roads.qt",   "signs.bin", "symbols.lib",
                                 "symbols.qt",  "tmc_locations.bin", "tmc_paths.bin", "version.txt"};

// Every file below a folder with its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out[fs::relative(e.path(), folder).string()] = e.is_directory() ? "/" : XrTempRoot::read_file(e.path().string());
    return out;
}

class MapCheckStartTest : public ::testing::Test {
protected:
    // Town, compiled once from a town of a real extract's shape.
    static void SetUpTestSuite()
    {
        char dir[] = "/tmp/xr-mapcheck-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        town_dir = dir;
        const std::string osm = town_dir + "/town.osm", log = town_dir + "/compile.log";
        const std::string cmd = "python3 " XR_SOURCE_DIR "/tools/atlantis/make_region.py " + osm +
                                " 0.5 --real >" + log + " 2>&1 && ASAN_OPTIONS=detect_leaks=0 " +
                                XrNavigatorRun::binary("tools/mapgen/mapgen") + " compile " + osm + " " + town_dir +
                                "/Town --name Town >>" + log + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << XrTempRoot::read_file(log);
    }
    static void TearDownTestSuite() { fs::remove_all(town_dir); }

    void SetUp() override
    {
        ASSERT_TRUE(texts.bound);
        ASSERT_TRUE(fs::exists(town_dir + "/Town/" + xr_mapcontents::FILE_NAME));
        shipped = XrTempRoot::stage_dir() + "/usr/share/kestrova/atlantis";
    }

    // A card with Atlantis in use (and Town beside it when asked).
    void make_card(bool with_town)
    {
        fs::remove_all(texts.root.dir() + "/media");
        card = texts.root.make_dirs("/media/mmc1/map/");
        fs::copy(shipped, card + "mapdata", fs::copy_options::recursive);
        if (with_town)
            fs::copy(town_dir + "/Town", card + "mapdata_Town", fs::copy_options::recursive);
        fs::create_directories(texts.root.dir() + "/usr/share/kestrova");
        if (!fs::exists(texts.root.dir() + "/usr/share/kestrova/atlantis"))
            fs::copy(shipped, texts.root.dir() + "/usr/share/kestrova/atlantis", fs::copy_options::recursive);
    }
    // Start-up's choice of the map in use, on the card.
    bool choose_map(XrCardSetup& setup) const
    {
        setup.map_root = card;
        return xr_ensure_active_map(setup);
    }
    std::string map_name(const std::string& folder) const
    {
        const std::string ini = XrTempRoot::read_file(card + folder + "/mapdata.ini");
        const auto at = ini.find("\nname=");
        return at == std::string::npos ? std::string() : ini.substr(at + 6, ini.find('\n', at + 6) - at - 6);
    }

    static inline std::string town_dir;
    EnglishTexts texts;
    std::string shipped, card;
};

TEST_F(MapCheckStartTest, EachFileCutOrSwappedOrChangedIsNamedAndAnotherMapIsUsed)
{
    using Check = XrMapFolderCheck;
    int damaged = 0, harmless_swaps = 0;
    for (const char* name : MAP_FILES) {
        const std::string own = XrTempRoot::read_file(shipped + "/" + name);
        const std::string other = XrTempRoot::read_file(town_dir + "/Town/" + name);
        ASSERT_FALSE(own.empty()) << name;
        std::string flipped = own;
        flipped[own.size() / 2] ^= 0x20;
        const struct {
            std::string what, bytes;
            Check::Fault fault;
        } cases[] = {
            {"emptied", "", Check::INCOMPLETE},
            {"cut to one byte", own.substr(0, 1), Check::INCOMPLETE},
            {"cut to half", own.substr(0, own.size() / 2), Check::INCOMPLETE},
            {"cut by its last byte", own.substr(0, own.size() - 1), Check::INCOMPLETE},
            {"swapped with Town's", other,
             other.size() < own.size()   ? Check::INCOMPLETE
             : other == own              ? Check::NONE
                                         : Check::CHANGED},
            {"other bytes of its size", flipped, Check::CHANGED},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.what);
            if (c.what == "cut to one byte" && own.size() <= 1)
                continue;
            make_card(true);
            const auto before = snapshot(card + "mapdata");
            texts.root.write_file("/media/mmc1/map/mapdata/" + std::string(name), c.bytes);
            auto damaged_files = snapshot(card + "mapdata");
            XrCardSetup setup;
            ASSERT_TRUE(choose_map(setup));
            if (c.fault == Check::NONE) {
                // The same file in both maps: nothing to tell, nothing moved.
                ++harmless_swaps;
                EXPECT_EQ(setup.active_check.verdict, Check::WHOLE);
                EXPECT_EQ(snapshot(card + "mapdata"), before);
                EXPECT_TRUE(fs::exists(card + "mapdata_Town"));
                continue;
            }
            ++damaged;
            EXPECT_EQ(setup.active_check.verdict, Check::DAMAGED);
            EXPECT_EQ(setup.active_check.fault, c.fault);
            EXPECT_EQ(setup.active_check.file, name);
            // Named by its record, also when its own "mapdata.ini" is cut.
            const char* kind = c.fault == Check::INCOMPLETE ? " is incomplete." : " has changed since the map was made.";
            EXPECT_EQ(xr_utf8(xr_map_damage_note(setup.active_check, setup.damaged_aside)),
                      "The map Atlantis is damaged: " + std::string(name) + kind +
                          " Copy it to the memory card again.");
            // Moved aside whole, to its named folder; Town in use, whole.
            EXPECT_EQ(setup.damaged_aside, card + "mapdata_Atlantis");
            EXPECT_EQ(snapshot(card + "mapdata_Atlantis"), damaged_files);
            EXPECT_FALSE(fs::exists(card + "mapdata_Town"));
            EXPECT_EQ(map_name("mapdata"), "Town");
            EXPECT_EQ(xr_check_map_folder(card + "mapdata").verdict, Check::WHOLE);
            EXPECT_TRUE(setup.demo_map); // the maps window opens at start
        }
    }
    // The four files the compiler writes alike in every map are all the
    // swaps that change nothing.
    EXPECT_EQ(harmless_swaps, 4);
    EXPECT_EQ(damaged, 19 * 6 - 4);
}

TEST_F(MapCheckStartTest, WithoutAnotherMapTheDemoMapComesInAndTheDamagedOneIsKept)
{
    make_card(false);
    texts.root.write_file("/media/mmc1/map/mapdata/graph.bin", "cut");
    XrCardSetup setup;
    ASSERT_TRUE(choose_map(setup));
    EXPECT_EQ(setup.active_check.verdict, XrMapFolderCheck::DAMAGED);
    EXPECT_EQ(XrTempRoot::read_file(card + "mapdata_Atlantis/graph.bin"), "cut");
    EXPECT_EQ(snapshot(card + "mapdata"), snapshot(shipped));

    // A second damaged map of that name goes beside the first.
    texts.root.write_file("/media/mmc1/map/mapdata/roads.qt", "");
    XrCardSetup again;
    ASSERT_TRUE(choose_map(again));
    EXPECT_EQ(again.damaged_aside, card + "mapdata_Atlantis2");
    EXPECT_EQ(XrTempRoot::read_file(card + "mapdata_Atlantis/graph.bin"), "cut");
    EXPECT_EQ(XrTempRoot::read_file(card + "mapdata_Atlantis2/roads.qt"), "");
    EXPECT_EQ(xr_check_map_folder(card + "mapdata").verdict, XrMapFolderCheck::WHOLE);

    // The shipped demo map damaged as well: no map is put in use (start-up
    // ends with the note); the damaged one lies aside all the same.
    texts.root.write_file("/media/mmc1/map/mapdata/pb.qt", "");
    texts.root.write_file("/usr/share/kestrova/atlantis/pc.qt", "");
    XrCardSetup none;
    EXPECT_FALSE(choose_map(none));
    EXPECT_EQ(none.active_check.verdict, XrMapFolderCheck::DAMAGED);
    EXPECT_FALSE(fs::exists(card + "mapdata"));
    EXPECT_EQ(XrTempRoot::read_file(card + "mapdata_Atlantis3/pb.qt"), "");
}

TEST_F(MapCheckStartTest, ARecordOfAnotherMapIsNamedAsSuchAndTheMapGoesAsideUnderItsOwnName)
{
    make_card(true);
    fs::copy_file(town_dir + "/Town/contents.dat", card + "mapdata/contents.dat",
                  fs::copy_options::overwrite_existing);
    const auto damaged_files = snapshot(card + "mapdata");
    XrCardSetup setup;
    ASSERT_TRUE(choose_map(setup));
    EXPECT_EQ(setup.active_check.verdict, XrMapFolderCheck::DAMAGED);
    EXPECT_EQ(setup.active_check.fault, XrMapFolderCheck::FOREIGN_RECORD);
    EXPECT_EQ(xr_utf8(xr_map_damage_note(setup.active_check, setup.damaged_aside)),
              "The map Atlantis is damaged: its list of files, contents.dat, belongs to the map Town. Copy it to the "
              "memory card again.");
    EXPECT_EQ(setup.damaged_aside, card + "mapdata_Atlantis");
    EXPECT_EQ(snapshot(card + "mapdata_Atlantis"), damaged_files);
    EXPECT_EQ(map_name("mapdata"), "Town");
}

TEST_F(MapCheckStartTest, AMapInUseRemovedFromTheCardIsToldFromAPreparedCard)
{
    make_card(true);
    fs::remove_all(card + "mapdata");
    XrCardSetup setup;
    setup.found_prepared = true;
    ASSERT_TRUE(choose_map(setup));
    EXPECT_TRUE(setup.active_missing);
    EXPECT_EQ(setup.active_check.verdict, XrMapFolderCheck::WHOLE);
    EXPECT_EQ(map_name("mapdata"), "Town");

    // A card that no start prepared yet (a voice set put on it by hand, say)
    // had no map in use to lose.
    fs::remove_all(card + "mapdata");
    XrCardSetup first;
    ASSERT_TRUE(choose_map(first));
    EXPECT_FALSE(first.active_missing);
}

TEST_F(MapCheckStartTest, AMapWrittenBeforeRecordsIsUsedAsBefore)
{
    make_card(true);
    fs::remove(card + "mapdata/contents.dat");
    texts.root.write_file("/media/mmc1/map/mapdata/mapdata.ini", "REGEDIT4\n\n[\\general]\nname=Atlantis\n");
    texts.root.write_file("/media/mmc1/map/mapdata/graph.bin", "cut");
    XrCardSetup setup;
    ASSERT_TRUE(choose_map(setup));
    EXPECT_EQ(setup.active_check.verdict, XrMapFolderCheck::UNRECORDED);
    EXPECT_EQ(map_name("mapdata"), "Atlantis");
    EXPECT_TRUE(fs::exists(card + "mapdata_Town"));
}

} // namespace
