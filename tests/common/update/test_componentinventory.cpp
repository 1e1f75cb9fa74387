/*
 * Checks how the content of a map card becomes a list of components with versions, using small
 * tables of its own. The fixture writes files under a temporary root, build_inventory walks them,
 * and text_of turns the result into "id|version" lines to compare. Since a build can also rename
 * map folders, the tests look at the disk as well as at the list. Files stay on the card between
 * builds of one test, so a case that must not see earlier files removes or overwrites them first.
 */
#include "common/update/xr_componentinventory.h"
#include "tests/support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

const XrInventoryTables::RootPrefix root_prefixes[] = {
    {"KESTROVA-OLD", L"old/", L"kestrova/version/version.txt"},
    {"KESTROVA-NEW", L"", L"kestrova/version/version.txt"},
};
const XrInventoryTables::PartnerExtension partners[] = {{L"fuel.nce", "PARTNER-FUEL"}};
// Language folder, set folder and id. The entry serves a set without a version file, which is then
// reported as 2.0.0.0.
const XrInventoryTables::Voice voices[] = {{L"sound_cze", L"eva", "VOICE-EVA"}};
// Ties the name in a folder's mapdata.ini to an id. The version comes from elsewhere, in these
// tests from mapdata.ver.
const XrInventoryTables::MapRegion regions[] = {{L"Atlantis", "MAP-ATLANTIS"}};

// The counts are set by hand and must follow the arrays above when an entry is added. The tables
// hold pointers to those arrays, which live as long as the program, so returning the struct by
// value is fine.
XrInventoryTables tables()
{
    XrInventoryTables t;
    t.root_prefixes = root_prefixes;
    t.num_root_prefixes = 2;
    t.partner_extensions = partners;
    t.num_partner_extensions = 1;
    t.voices = voices;
    t.num_voices = 1;
    t.map_regions = regions;
    t.num_map_regions = 1;
    return t;
}

// Keeps the status texts instead of passing them on. They add up over several builds, so a test
// that builds twice clears them in between if it counts them.
class Inventory : public XrComponentInventory {
public:
    using XrComponentInventory::XrComponentInventory;
    std::vector<std::string> statuses;

protected:
    void report_status(const XrString& text) override { statuses.push_back(wide_to_narrow_static(text.c_str())); }
};

// The length is passed explicitly, so the result does not depend on a terminating zero. EXPECT is
// used because ASSERT needs a function that returns void.
std::string text_of(const XrComponentInventory& inv)
{
    XrByteArray out;
    EXPECT_TRUE(inv.format_components(out));
    return std::string(reinterpret_cast<const char*>(out.get_items()), (size_t)out.get_num_items());
}

// Ends its lines in CR LF; files written out by hand in the tests below use a bare LF, so both
// forms get read.
std::string version_file(const std::string& guid, const std::string& version)
{
    return "GUID: " + guid + "\r\nVersion: " + version + "\r\n";
}

// The name goes in as it is, so a backslash or a quote in it would have to be escaped by the
// caller.
std::string ini(const std::string& name)
{
    return "REGEDIT4\n\n[\\general]\nname=\"" + name + "\"\n";
}

TEST(ComponentInventory, RegisterKeepsHighestVersion)
{
    struct Case {
        unsigned second[4];
        const char* expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 3}, "Map|1.2.3.4"},
        {{1, 2, 3, 4}, "Map|1.2.3.4"},
        {{1, 2, 3, 5}, "MAP|1.2.3.5"},
        {{2, 0, 0, 0}, "MAP|2.0.0.0"},
        {{0, 9, 9, 9}, "Map|1.2.3.4"},
    };
    const XrInventoryTables none;
    for (const Case& c : cases) {
        XrComponentInventory inv(none);
        ASSERT_TRUE(inv.register_component("Map", 1, 2, 3, 4));
        ASSERT_TRUE(inv.register_component("MAP", c.second[0], c.second[1], c.second[2], c.second[3]));
        EXPECT_EQ(text_of(inv), c.expected);
    }
    XrComponentInventory inv(none);
    // An id of 80 characters is cut to 63.
    const std::string long_id(80, 'x');
    inv.register_component(long_id.c_str(), 1, 0, 0, 0);
    inv.register_component("other", 1, 0, 0, 0);
    // Byte E9 is an e with acute accent in Latin-1. The higher version takes over the existing
    // entry, so three ids remain from four registrations and the order stays.
    inv.register_component("Kart\xe9", 1, 0, 0, 0);
    inv.register_component("KARTE", 2, 0, 0, 0); // accents and case do not count
    EXPECT_EQ(text_of(inv), std::string(63, 'x') + "|1.0.0.0\nother|1.0.0.0\nKARTE|2.0.0.0");
}

// A version file needs both a GUID and a version of four numbers. One that lacks either is refused
// and leaves the list empty.
TEST(ComponentInventory, ReadVersionFile)
{
    XrTempRoot root;
    struct Case {
        const char* content;
        bool ok;
    };
    const Case cases[] = {
        {"GUID: G1\nVersion: 1.2.3.4\n", true},
        {"Version: 1.2.3.4\n", false},
        {"GUID: G1\n", false},
        {"GUID: G1\nVersion: 1.2.3\n", false},
        {"GUID: G1\nVersion: 1.2.3.x\n", false},
    };
    const XrInventoryTables none;
    for (const Case& c : cases) {
        // A new inventory for each case, so the count below can be only 0 or 1.
        XrComponentInventory inv(none);
        std::string path = root.write_file("/v/version.txt", c.content);
        EXPECT_EQ(inv.read_version_file(XrString(path.c_str())), c.ok) << c.content;
        EXPECT_EQ(inv.get_components().get_num_items(), c.ok ? 1 : 0);
    }
    XrComponentInventory inv(none);
    EXPECT_FALSE(inv.read_version_file(XrString(L"/nonexistent/version.txt")));
}

// Gives each test an empty card and an inventory over the small tables. Paths handed to put and
// exists are relative to the map folder.
class InventoryPass : public ::testing::Test {
protected:
    void put(const std::string& rel, const std::string& content) { root.write_file(map + rel, content); }
    bool exists(const std::string& rel) const
    {
        struct stat st;
        return stat((root.dir() + map + rel).c_str(), &st) == 0;
    }
    // Runs the default mode, in which a damaged file makes the whole pass fail.
    bool build() { return inv.build_inventory(XrString((root.dir() + map).c_str())); }

    XrTempRoot root;
    const std::string map = "/media/mmc1/map/";
    // Declared before inv, which is constructed from it: members are initialised in the order of
    // their declaration.
    XrInventoryTables t = tables();
    Inventory inv{t};
};

// One item of each kind, mixed with some that must not be reported. The folder in use stays
// "mapdata" on disk although its name is given as mapdata_Nordic; mapdata2 is renamed after the
// name in its mapdata.ini.
TEST_F(InventoryPass, BuildsFromCardContent)
{
    put("kestrova/version/version.txt", version_file("KESTROVA-NEW", "3.0.0.1"));
    put("versions/a.txt", version_file("EXTRA", "1.0.0.0"));
    put("mapdata/mapdata.ini", ini("Nordic"));
    put("mapdata/version.txt", version_file("MAP-NORDIC", "5.1.0.0"));
    put("mapdata2/mapdata.ini", ini("Atlantis"));
    // The version is the part before the first '#', here 4.3.2.1.
    put("mapdata2/mapdata.ver", "4.3.2.1#7#8#rest");
    put("mapdata3/readme", "no mapdata.ini: skipped");
    put("extensions/fuel.nce", "x");
    // Not in the partner table, so it adds nothing to the list.
    put("extensions/installed/other.nce", "x");
    put("kestrova/sounds/sound_cze/eva/voice.ogg", "x");
    put("kestrova/sounds/sound_eng/john/version.txt", version_file("VOICE-JOHN", "2.1.0.0"));
    // Neither a version file nor a table entry describes this set, so it is left out.
    put("kestrova/sounds/sound_eng/nobody/voice.ogg", "x");

    ASSERT_TRUE(build());
    EXPECT_EQ(inv.get_old_root_prefix(), XrString(L""));
    EXPECT_EQ(inv.get_active_mapdata_name(), XrString(L"mapdata_Nordic"));
    EXPECT_TRUE(exists("mapdata/mapdata.ini"));
    EXPECT_TRUE(exists("mapdata_Atlantis/mapdata.ver"));
    EXPECT_FALSE(exists("mapdata2"));
    EXPECT_TRUE(inv.statuses.empty());

    std::string text = text_of(inv);
    for (const char* line : {"KESTROVA-NEW|3.0.0.1", "EXTRA|1.0.0.0", "MAP-NORDIC|5.1.0.0", "MAP-ATLANTIS|4.3.2.1",
                             "PARTNER-FUEL|1.0.0.0", "VOICE-EVA|2.0.0.0", "VOICE-JOHN|2.1.0.0"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // The exact count proves that mapdata3, other.nce and the set "nobody" added nothing; the
    // searches above could not show that.
    EXPECT_EQ(inv.get_components().get_num_items(), 7) << text;

    // A second pass starts afresh and finds the renamed folder.
    ASSERT_TRUE(build());
    EXPECT_EQ(text_of(inv), text);
}

// Voice sets sit either right below the voice root (the shipped set, the
// folder the prompts play from) or one level lower, below a language folder
// (stored cards); both are reported, a folder without a version file only
// through the voice table.
TEST_F(InventoryPass, VoiceSetsAtEitherDepth)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* reported; // components, one line each
    } cases[] = {
        {"shipped set below the root",
         {{"sound_eng/version.txt", version_file("VOICE-ENG", "1.0.0.0")}, {"sound_eng/prompt.wav", "x"}},
         "VOICE-ENG|1.0.0.0"},
        {"set below a language folder", {{"sound_eng/john/version.txt", version_file("VOICE-JOHN", "2.1.0.0")}},
         "VOICE-JOHN|2.1.0.0"},
        {"undescribed set of the table", {{"sound_cze/eva/voice.ogg", "x"}}, "VOICE-EVA|2.0.0.0"},
        {"described language folder holding a described set",
         {{"sound_eng/version.txt", version_file("VOICE-ENG", "1.0.0.0")},
          {"sound_eng/john/version.txt", version_file("VOICE-JOHN", "2.1.0.0")}},
         "VOICE-ENG|1.0.0.0\nVOICE-JOHN|2.1.0.0"},
        {"undescribed folders", {{"sound_deu/prompt.wav", "x"}, {"sound_deu/anna/prompt.wav", "x"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Voice sets of the case before would otherwise be reported again.
        std::filesystem::remove_all(root.dir() + map + "kestrova/sounds");
        for (const auto& [rel, content] : c.files)
            put("kestrova/sounds/" + rel, content);
        ASSERT_TRUE(build());
        std::string text = text_of(inv);
        std::vector<std::string> lines;
        // The last line has no line feed: "A\nB" gives "A", moves on to position 2, then takes the
        // rest and ends the loop.
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        // Folders may be found in any order, so the lines are sorted before comparing.
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (const std::string& l : lines)
            sorted += (sorted.empty() ? "" : "\n") + l;
        EXPECT_EQ(sorted, c.reported);
    }
}

// The map below old/ has no version file and its name is not in the region table, so its name is
// found but no component is reported for it.
TEST_F(InventoryPass, OldRootPrefix)
{
    put("old/kestrova/version/version.txt", version_file("KESTROVA-OLD", "1.0.0.0"));
    put("old/mapdata/mapdata.ini", ini("Nordic"));
    ASSERT_TRUE(build());
    EXPECT_EQ(inv.get_old_root_prefix(), XrString(L"old/"));
    EXPECT_EQ(inv.get_active_mapdata_name(), XrString(L"mapdata_Nordic"));
    EXPECT_EQ(text_of(inv), "KESTROVA-OLD|1.0.0.0");
}

// Each kind of damage fails the pass by itself. The first file is removed so that the second
// failure can come only from the map folder without a name.
TEST_F(InventoryPass, FailingSteps)
{
    put("versions/bad.txt", "GUID: X\n");
    EXPECT_FALSE(build());
    ASSERT_EQ(remove((root.dir() + map + "versions/bad.txt").c_str()), 0);
    put("mapdata5/mapdata.ini", "REGEDIT4\n\n[\\general]\nother=\"x\"\n");
    EXPECT_FALSE(build());
}

// The pass that only looks for the map in use and the map folders' names
// reports what it cannot read and goes on with the rest of the card.
TEST_F(InventoryPass, ASkippingPassReportsDamageAndGoesOn)
{
    const struct {
        const char* what;
        const char* file;
        const char* content;
        const char* status; // "%s": the damaged path
        const char* path;
    } cases[] = {
        {"an unreadable version file", "versions/bad.txt", "GUID: X\n\n", "Skipped the unreadable version file `%s'",
         "versions/bad.txt"},
        {"a map folder without a name", "mapdata5/mapdata.ini", "REGEDIT4\n\n[\\general]\nother=\"x\"\n",
         "Skipped the map folder `%s' without a name", "mapdata5"},
    };
    put("mapdata/mapdata.ini", ini("Nordic"));
    put("versions/good.txt", version_file("EXTRA", "1.0.0.0"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.file, c.content);
        // The default mode fails on the same card. Its texts are dropped next, so only those of
        // the skipping pass are compared.
        EXPECT_FALSE(build());
        inv.statuses.clear();
        ASSERT_TRUE(inv.build_inventory(XrString((root.dir() + map).c_str()), XrComponentInventory::Damaged::skip));
        std::string status = c.status;
        status.replace(status.find("%s"), 2, root.dir() + map + c.path);
        EXPECT_EQ(inv.statuses, std::vector<std::string>{status});
        EXPECT_EQ(inv.get_active_mapdata_name(), XrString(L"mapdata_Nordic"));
        EXPECT_EQ(text_of(inv), "EXTRA|1.0.0.0");
        // Takes the damage away so that the next case reports only its own.
        std::filesystem::remove_all(root.dir() + map + c.file);
    }
}

// The map in use moves to one folder of the card's map folder while an
// update installs, however it is named.
TEST_F(InventoryPass, TheMapInUseHasOneNamedFolder)
{
    // Each '/' in the name becomes '_' after the prefix "mapdata_", so "../../up" gives
    // "mapdata_.._.._up", a single folder name.
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"Nordic", "mapdata_Nordic"},
        {"Trinidad/Tobago", "mapdata_Trinidad_Tobago"},
        {"../../up", "mapdata_.._.._up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("mapdata/mapdata.ini", ini(c.name));
        ASSERT_TRUE(build());
        EXPECT_EQ(inv.get_active_mapdata_name(), XrString(c.folder));
    }
}

// Two reasons to leave a folder where it is: a name with path parts in it, and a target that
// already exists. Neither fails the pass; each gives one status text.
TEST_F(InventoryPass, UnsafeOrTakenNameIsNotRenamed)
{
    put("mapdata2/mapdata.ini", ini("../../escape"));
    put("mapdata2/version.txt", version_file("MAP-2", "1.0.0.0"));
    put("mapdata3/mapdata.ini", ini("Taken"));
    put("mapdata3/version.txt", version_file("MAP-3", "1.0.0.0"));
    put("mapdata_Taken/keep/file", "x"); // a non-empty folder cannot be replaced
    ASSERT_TRUE(build());
    EXPECT_TRUE(exists("mapdata2/mapdata.ini"));
    EXPECT_TRUE(exists("mapdata3/mapdata.ini"));
    ASSERT_EQ(inv.statuses.size(), 2u);
    // rfind with position 0 tests whether the text starts with these words.
    EXPECT_EQ(inv.statuses[0].rfind("DEBUG: Failed to rename mapdata ", 0), 0u) << inv.statuses[0];
    // The folders are still reported under their old names.
    std::string text = text_of(inv);
    EXPECT_NE(text.find("MAP-2|1.0.0.0"), std::string::npos) << text;
    EXPECT_NE(text.find("MAP-3|1.0.0.0"), std::string::npos) << text;
}

} // namespace
