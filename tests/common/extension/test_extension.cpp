/*
 * Drives extension installing, scanning, listing and removal against a real directory tree below a
 * temporary root. The fixture publishes a path resolver and a map provider globally, so the
 * functions under test find the map folder and map id without being passed them. A typical test
 * writes an extension file into the inbox, calls install_extension_file or scan_extensions, then
 * checks three independent outcomes: the files on disk, the state text kept under the \extensions
 * key, and the codes given to the handler. The kill test replaces the in-memory registry with one
 * kept in a file, because the memory of a killed child is lost.
 */
#include "common/extension/xr_extension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/base/xr_singleton.h"
#include "common/config/xr_memoryconfiguration.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_kill_test.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/extension_writer.h"

namespace fs = std::filesystem;

namespace {

// Answers the map id question from a plain field that a test can change between two calls. An
// empty id plays the part of a missing map: get_map_id then returns false and leaves its output
// alone.
class FakeMapProvider : public XrMapProvider {
public:
    bool get_map_id(XrString& out) override
    {
        if (id.is_empty())
            return false;
        out = id;
        return true;
    }
    XrString id;
};

// Keeps result codes in the order they arrive and answers the consent question with a preset
// value. The tests below expect 0 for installed, 1 for invalid, 2 for an extension of another map
// and 3 for uninstalling a name that has no entry.
class RecordingHandler : public XrExtensionHandler {
public:
    void on_extension_result(int code, const XrExtensionItem& item) override
    {
        // The name is copied into a std::string because the item is only lent for the duration of
        // the call, while the record is compared after the install has returned.
        results.emplace_back(code, std::string(wide_to_narrow_static(item.get_name().c_str())));
    }
    bool confirm_install(const XrExtensionItem&) override
    {
        // Counted before the answer is given, so a refused question counts too. A count of 0
        // therefore means that the install ended before it got as far as asking.
        ++confirms;
        return confirm;
    }
    std::vector<std::pair<int, std::string>> results;
    int confirms = 0;
    bool confirm = true;
};

// Takes the characters without a terminator and keeps any 0 bytes among them. An empty string
// gives an empty vector, which becomes a file of size 0 once installed.
std::vector<BYTE> bytes(const std::string& s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

// A file that cannot be opened reads as an empty string, exactly like an empty file. Where an
// empty file is expected, the test has to check for existence separately.
std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file and folder below a folder with the contents of the files.
std::vector<std::string> snapshot(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // Cutting off the folder leaves entries that start with a slash when dir has none at its
        // end, as in "/partner.poi=poi data". A folder is listed by its path alone, so folders
        // created or lost between two snapshots show up as well.
        std::string entry = e.path().string().substr(dir.size());
        if (e.is_regular_file())
            entry += "=" + read_text(e.path().string());
        out.push_back(entry);
    }
    // Directory iteration has no defined order, so two snapshots can be compared only after
    // sorting.
    std::sort(out.begin(), out.end());
    return out;
}

// Owns everything the global registrations point to. Each test gets its own tree, registry and
// handler, so no state carries over from one test to the next.
class ExtensionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Used as a prefix with its trailing slash, so tests append "mapdata/..." directly. The
        // inbox path has no trailing slash and needs one added before a file name.
        map_root = root.make_dirs("/media/mmc1/map/");
        root_text = xr_from_utf8(map_root);
        resolver = std::make_unique<XrPathResolver>(root_text.c_str());
        // Only a raw pointer is handed over. The resolver still belongs to the fixture and has to
        // stay alive until TearDown withdraws it.
        set_path_resolver(resolver.get());
        maps.id = L"FIN-2024";
        XrSingleton::set_instance(XrString(L"XrMapProvider"), static_cast<XrMapProvider*>(&maps));
        inbox = root.make_dirs("/media/mmc1/map/extensions/inbox");
        // Opened from zero bytes, the registry starts without entries. The configuration has to be
        // open before write_entry or an install can store anything in it, hence the assertion that
        // stops the test.
        ASSERT_EQ(config.open(reinterpret_cast<const BYTE*>(""), 0, false), XrConfiguration::OK);
    }
    // The registrations outlive the fixture object. Without clearing them here, they would point
    // at destroyed members once the test is over.
    void TearDown() override
    {
        XrSingleton::set_instance(XrString(L"XrMapProvider"), nullptr);
        set_path_resolver(nullptr);
    }

    // Writes an extension file into the inbox and returns its path.
    std::string write(const std::string& name, const XrExtensionFileDef& def)
    {
        std::string path = inbox + "/" + name;
        // EXPECT is used because an ASSERT macro returns without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(write_extension_file(path, def));
        return path;
    }

    // Looks a value up without disturbing the key the configuration currently stands on. A missing
    // key and a missing value both give "<missing>", which keeps them apart from a value that
    // exists but is empty.
    std::string registry_value(const std::string& key, const std::string& name)
    {
        XrString out;
        // The push is paired with the pop below on success and failure alike. That is why a failed
        // lookup only sets the text and does not return early.
        config.push_key();
        if (config.open_key(xr_from_utf8(key).c_str()) != XrConfiguration::OK ||
            config.get_string(xr_from_utf8(name).c_str(), out) != XrConfiguration::OK)
            out = L"<missing>";
        config.pop_key();
        return wide_to_narrow_static(out.c_str());
    }

    std::string state_of(const std::string& name) { return registry_value("\\extensions\\" + name, "state"); }

    XrTempRoot root;
    std::string map_root;
    XrString root_text;
    std::unique_ptr<XrPathResolver> resolver;
    FakeMapProvider maps;
    std::string inbox;
    XrMemoryConfiguration config{L""};
    RecordingHandler handler;
};

// One item for each of the three target prefixes. The tile needs folders that do not exist yet,
// and its 1000 bytes exceed the 127 that fit into a short BER length. The readme has no contents
// and must still appear as a file.
XrExtensionFileDef three_files(const std::string& map_id)
{
    return XrExtensionFileDef{
        map_id,
        {},
        {
            {"e:/poi/partner.poi", bytes("poi data")},
            {"e:/mapdata/sub/dir/tile.bin", bytes(std::string(1000, 'T'))},
            {"e:/extensions/readme.txt", {}},
        }};
}

} // namespace

// Follows one successful install through all its effects. Note that e:/poi/ lands in mapdata/poi/
// and not in a poi folder directly below the map root.
TEST_F(ExtensionTest, InstallsEveryItemAndMovesTheFile)
{
    const std::string path = write("partner.nce", three_files("FIN-2024"));
    EXPECT_TRUE(install_extension_file(&handler, &config, xr_from_utf8(path)));

    EXPECT_EQ(read_text(map_root + "mapdata/poi/partner.poi"), "poi data");
    EXPECT_EQ(read_text(map_root + "mapdata/sub/dir/tile.bin"), std::string(1000, 'T'));
    EXPECT_TRUE(fs::is_regular_file(map_root + "extensions/readme.txt"));
    // The size is checked together with the file type because read_text could not tell an empty
    // readme from a missing one.
    EXPECT_EQ(fs::file_size(map_root + "extensions/readme.txt"), 0u);
    EXPECT_FALSE(fs::exists(path));
    // The inbox file is kept in the installed subfolder rather than deleted. Uninstalling later
    // depends on this copy to learn which targets belong to the extension.
    EXPECT_TRUE(fs::exists(inbox + "/installed/partner.nce"));

    // The registry has two levels: numbered values directly under \extensions hold the names, and
    // a subkey for each name holds its state and path. The stored path is the folder, without the
    // file name.
    EXPECT_EQ(registry_value("\\extensions", "0"), "partner.nce");
    EXPECT_EQ(state_of("partner.nce"), "installed");
    EXPECT_EQ(registry_value("\\extensions\\partner.nce", "path"), inbox);
    EXPECT_EQ(handler.confirms, 1);
    EXPECT_EQ(handler.results, (std::vector<std::pair<int, std::string>>{{0, "partner.nce"}}));
    // No staging files stay behind.
    EXPECT_EQ(snapshot(map_root + "mapdata/poi"), (std::vector<std::string>{"/partner.poi=poi data"}));
}

TEST_F(ExtensionTest, RemovalByAnUpdateReachesEveryMapFolder)
{
    // The extension's files in every map folder of the card, whatever the
    // case of its name, and the same files in a folder that holds no map.
    const std::string folders[] = {"mapdata", "mapdata_Other", "MapData_Upper", "maps"};
    for (const std::string& f : folders) {
        root.write_file("/media/mmc1/map/" + f + "/poi/partner.poi", "poi");
        root.write_file("/media/mmc1/map/" + f + "/sub/tile.bin", "tile");
    }
    const XrExtensionFileDef def{
        "FIN-2024", {}, {{"e:/poi/partner.poi", bytes("poi")}, {"e:/mapdata/sub/tile.bin", bytes("tile")}}};
    const std::string folder = root.make_dirs("/media/mmc1/map/extensions/update");
    ASSERT_TRUE(write_extension_file(folder + "/partner.nce", def));

    // The items of partner.nce serve as the list of what to delete, applied to each map folder in
    // turn: e:/poi/partner.poi becomes mapdata_Other/poi/partner.poi and so on. The extension file
    // itself goes as well. No registry or handler takes part in this call.
    EXPECT_TRUE(remove_extension_everywhere(root_text, xr_from_utf8(folder), XrString(L"partner.nce")));
    for (const std::string& f : folders) {
        SCOPED_TRACE(f);
        // A folder counts by its "mapdata" beginning, compared without regard to case. "maps"
        // shares only the first three letters, so both of its files stay.
        const bool kept = f == "maps";
        EXPECT_EQ(fs::exists(map_root + f + "/poi/partner.poi"), kept);
        EXPECT_EQ(fs::exists(map_root + f + "/sub/tile.bin"), kept);
    }
    EXPECT_FALSE(fs::exists(folder + "/partner.nce"));
}

// Each refused target comes last, behind three acceptable items. The tree can stay unchanged only
// if those three are either not yet in place or undone when the fourth is rejected.
TEST_F(ExtensionTest, FailedInstallLeavesEverythingAsItWas)
{
    root.write_file("/media/mmc1/map/mapdata/poi/partner.poi", "old poi");
    root.write_file("/media/mmc1/map/mapdata/keep.bin", "keep");
    const char* bad_targets[] = {
        "c:/poi/x.poi",              // no known prefix
        "e:/poi/../../etc/passwd",   // leaves the folder
        "e:/mapdata/a/..\\..\\x",    // the same with backslashes
        "e:/poi/sub/",               // no file name
        "e:/poi",                    // the folder itself
        "/etc/passwd",               // absolute
        "E:/POI/x.poi",              // prefixes are exact
    };
    for (const char* bad : bad_targets) {
        SCOPED_TRACE(bad);
        // The acceptable items cover replacing two existing files and creating a file two new
        // folders deep. Because snapshots list folders, newdir and deeper must be gone again too.
        XrExtensionFileDef def{"FIN-2024", {}, {
            {"e:/poi/partner.poi", bytes("new poi")},
            {"e:/mapdata/newdir/deeper/tile.bin", bytes("tile")},
            {"e:/mapdata/keep.bin", bytes("replaced")},
            {bad, bytes("evil")},
        }};
        const std::string path = write("bad.nce", def);
        // Taken after bad.nce is written, so the comparison also demands that a failed file stays
        // in the inbox and is not moved to the installed folder.
        const std::vector<std::string> before = snapshot(map_root);
        // An install called directly tries again even if the name is already registered as
        // invalid, and reports again. Clearing the list gives each round exactly one result to
        // compare.
        handler.results.clear();
        EXPECT_FALSE(install_extension_file(&handler, &config, xr_from_utf8(path)));
        EXPECT_EQ(snapshot(map_root), before);
        EXPECT_EQ(state_of("bad.nce"), "invalid");
        EXPECT_EQ(handler.results, (std::vector<std::pair<int, std::string>>{{1, "bad.nce"}}));
    }
    // Taken literally, e:/poi/../../etc/passwd would become mapdata/poi/../../etc/passwd, which is
    // etc/passwd below the map root. The second check looks above the map root, where the
    // snapshots do not reach.
    EXPECT_FALSE(fs::exists(map_root + "etc"));
    EXPECT_FALSE(fs::exists(root.dir() + "/etc"));
}

// Covers the later stage of an install, when replacing has already begun and has to be undone.
// Refused target paths never get that far.
TEST_F(ExtensionTest, FailureWhileRenamingRestoresReplacedFiles)
{
    // The last target is a folder: every file is staged, then renaming the
    // last one fails after the first has already replaced its old file.
    root.write_file("/media/mmc1/map/mapdata/poi/partner.poi", "old poi");
    // The subfolder makes the target a folder with contents, so the snapshot would also reveal it
    // if the folder were moved aside or emptied.
    root.make_dirs("/media/mmc1/map/mapdata/taken/inside");
    XrExtensionFileDef def{"FIN-2024", {}, {
        {"e:/poi/partner.poi", bytes("new poi")},
        {"e:/mapdata/fresh/new.bin", bytes("new")},
        {"e:/mapdata/taken", bytes("cannot replace a folder")},
    }};
    const std::string path = write("clash.nce", def);
    const std::vector<std::string> before = snapshot(map_root);
    EXPECT_FALSE(install_extension_file(&handler, &config, xr_from_utf8(path)));
    // Equality here means that partner.poi holds "old poi" again, that the new folder "fresh" is
    // gone, and that no staged or set-aside file remains next to a target.
    EXPECT_EQ(snapshot(map_root), before);
    EXPECT_EQ(state_of("clash.nce"), "invalid");
}

TEST_F(ExtensionTest, ItemThatCannotBeReadFailsTheInstall)
{
    // A SEQUENCE without the contents string, then one with a 0 byte in its path.
    namespace L = xr_extension_layout;
    // The layout is an outer SET that holds a header SET followed by one SEQUENCE per item, each
    // with a path string and a contents string. The first file is built by hand because its
    // SEQUENCE stops after the path.
    std::vector<BYTE> header = ber_item(L::TAG_SET, {});
    std::vector<BYTE> half = ber_item(L::TAG_SEQUENCE, ber_item(L::TAG_OCTET_STRING, bytes("e:/poi/a.poi")));
    std::vector<BYTE> contents = header;
    contents.insert(contents.end(), half.begin(), half.end());
    const std::vector<BYTE> files[] = {
        ber_item(L::TAG_SET, contents),
        build_extension_file({"", {}, {{std::string("e:/poi/a.poi\0x", 14), bytes("x")}}}),
    };
    for (const std::vector<BYTE>& file : files) {
        const std::string path = inbox + "/broken.nce";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the install reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        EXPECT_FALSE(install_extension_file(&handler, &config, xr_from_utf8(path)));
        EXPECT_EQ(state_of("broken.nce"), "invalid");
        EXPECT_FALSE(fs::exists(map_root + "mapdata/poi/a.poi"));
    }
}

// A target is judged by its path parts, not by resolving it. A ".." part is refused wherever it
// stands, while "..x" is an ordinary name. A "." in the middle is passed through unchanged, but as
// the last part it is refused because it names no file.
TEST_F(ExtensionTest, MapsTargetPaths)
{
    struct Case {
        const char* target;
        const char* mapped; // below the map root; null: refused
    } cases[] = {
        {"e:/poi/a.poi", "mapdata/poi/a.poi"},
        {"e:/poi/sub/b.poi", "mapdata/poi/sub/b.poi"},
        {"e:/mapdata/x/y.bin", "mapdata/x/y.bin"},
        {"e:/extensions/z.jar", "extensions/z.jar"},
        {"e:/mapdata/./y.bin", "mapdata/./y.bin"},
        {"e:/mapdata/..x/y.bin", "mapdata/..x/y.bin"},
        {"e:/mapdata/../y.bin", nullptr},
        {"e:/mapdata/..", nullptr},
        {"e:/mapdata/a/.", nullptr},
        {"e:/other/y.bin", nullptr},
        {"poi/y.bin", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The preset text shows that a refused path leaves the output alone, so a caller must go
        // by the return value and not by the string.
        XrString out(L"untouched");
        EXPECT_EQ(map_extension_path(xr_from_utf8(c.target), out), c.mapped != nullptr);
        if (c.mapped != nullptr)
            EXPECT_EQ(std::string(wide_to_narrow_static(out.c_str())), map_root + c.mapped);
        else
            EXPECT_TRUE(out == L"untouched");
    }
}

// Two items may name the same target without failing the install. They take effect in file order,
// and the exact folder listing shows that staging the same name twice leaves nothing extra behind.
TEST_F(ExtensionTest, LaterItemForTheSameTargetWins)
{
    XrExtensionFileDef def{"FIN-2024", {}, {{"e:/poi/a.poi", bytes("first")}, {"e:/poi/a.poi", bytes("second")}}};
    EXPECT_TRUE(install_extension_file(&handler, &config, xr_from_utf8(write("twice.nce", def))));
    EXPECT_EQ(snapshot(map_root + "mapdata/poi"), (std::vector<std::string>{"/a.poi=second"}));
}

// The map id is compared before the user is asked, so a foreign extension costs no question. Its
// file stays in the inbox, and the stored "ignored" state is what keeps later scans quiet about
// it.
TEST_F(ExtensionTest, ExtensionOfAnotherMapIsIgnoredOnce)
{
    const std::string path = write("other.nce", three_files("SWE-2023"));
    EXPECT_FALSE(install_extension_file(&handler, &config, xr_from_utf8(path)));
    EXPECT_EQ(state_of("other.nce"), "ignored");
    EXPECT_EQ(handler.results, (std::vector<std::pair<int, std::string>>{{2, "other.nce"}}));
    EXPECT_EQ(handler.confirms, 0);
    EXPECT_FALSE(fs::exists(map_root + "mapdata/poi/partner.poi"));
    EXPECT_TRUE(fs::exists(path));

    // Scanning again reports nothing.
    handler.results.clear();
    // The scan returns true although it installs nothing: its result tells that the folder was
    // processed, not that something new was found.
    EXPECT_TRUE(scan_extensions(&handler, &config, xr_from_utf8(inbox), L".nce"));
    EXPECT_TRUE(handler.results.empty());
    EXPECT_EQ(state_of("other.nce"), "ignored");
}

// Without a map id in the header the comparison that makes other.nce "ignored" does not apply, and
// the same three items go in.
TEST_F(ExtensionTest, HeaderWithoutMapIdInstalls)
{
    EXPECT_TRUE(install_extension_file(&handler, &config, xr_from_utf8(write("any.nce", three_files("")))));
    EXPECT_EQ(state_of("any.nce"), "installed");
}

TEST_F(ExtensionTest, NothingHappensWithoutConsentOrMap)
{
    const std::string path = write("partner.nce", three_files("FIN-2024"));
    handler.confirm = false;
    EXPECT_FALSE(install_extension_file(&handler, &config, xr_from_utf8(path)));
    // A refusal is stored as "unhandled" and not as "invalid" or "ignored", and no result code is
    // reported for it.
    EXPECT_EQ(state_of("partner.nce"), "unhandled");
    EXPECT_TRUE(handler.results.empty());
    EXPECT_FALSE(fs::exists(map_root + "mapdata/poi"));

    handler.confirm = true;
    // The provider now answers false. The count below stays at 1 from the first call, which shows
    // that the map is looked up before consent is asked for.
    maps.id.clear();
    EXPECT_FALSE(install_extension_file(&handler, &config, xr_from_utf8(path)));
    EXPECT_EQ(handler.confirms, 1);
    // A provider that is not registered at all has to end the same way as one without a map:
    // false, no file written and no result reported.
    XrSingleton::set_instance(XrString(L"XrMapProvider"), nullptr);
    EXPECT_FALSE(install_extension_file(&handler, &config, xr_from_utf8(path)));
    XrSingleton::set_instance(XrString(L"XrMapProvider"), static_cast<XrMapProvider*>(&maps));
    EXPECT_FALSE(fs::exists(map_root + "mapdata/poi"));
    EXPECT_TRUE(handler.results.empty());
}

// The file is parsed before consent is requested, so unreadable contents are reported as invalid
// without a question.
TEST_F(ExtensionTest, FileThatIsNoExtensionIsInvalid)
{
    root.write_file("/media/mmc1/map/extensions/inbox/junk.nce", "not BER at all");
    EXPECT_FALSE(install_extension_file(&handler, &config, xr_from_utf8(inbox + "/junk.nce")));
    EXPECT_EQ(state_of("junk.nce"), "invalid");
    EXPECT_EQ(handler.confirms, 0);
    EXPECT_EQ(handler.results, (std::vector<std::pair<int, std::string>>{{1, "junk.nce"}}));
}

TEST_F(ExtensionTest, FindsFilesByExtension)
{
    root.write_file("/media/mmc1/map/extensions/inbox/SPEEDCAMS.NCE", "x");
    root.write_file("/media/mmc1/map/extensions/inbox/readme.txt", "x");
    root.write_file("/media/mmc1/map/extensions/inbox/.nce", "x");
    root.write_file("/media/mmc1/map/extensions/inbox/a.nce", "x");
    root.make_dirs("/media/mmc1/map/extensions/inbox/dir.nce");
    XrExtensionItemList list;
    EXPECT_TRUE(find_extension_files(xr_from_utf8(inbox), L".nce", list));
    std::vector<std::string> names;
    for (int i = 0; i < list.get_num_items(); ++i) {
        names.push_back(wide_to_narrow_static(list.get_item(i)->get_name().c_str()));
        // The search takes no configuration, so what it returns carries the starting state and not
        // whatever the registry may hold for that name.
        EXPECT_EQ(list.get_item(i)->get_state(), XR_EXTENSION_UNHANDLED);
        EXPECT_EQ(std::string(wide_to_narrow_static(list.get_item(i)->get_path().c_str())), inbox + "/" + names.back());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SPEEDCAMS.NCE", "a.nce"}));
    // A folder that cannot be read is a failure, unlike a folder without matching files.
    EXPECT_FALSE(find_extension_files(xr_from_utf8(inbox + "/missing"), L".nce", list));
}

TEST_F(ExtensionTest, RegistryEntries)
{
    const std::string file = root.write_file("/home/user/.kestrova/ext.txt", "");
    {
        // The inner block ends the life of this configuration before the file is opened again. The
        // checks after it therefore see only what reached the file.
        XrStorageConfiguration stored(create_storage_accessor(xr_from_utf8(file)), L"");
        ASSERT_EQ(stored.open(false), XrConfiguration::OK);
        EXPECT_TRUE(write_entry(&stored, XrExtensionItem(L"a.nce", L"/x/a", XR_EXTENSION_UNHANDLED)));
        EXPECT_TRUE(write_entry(&stored, XrExtensionItem(L"b.nce", L"C:\\x\\b", XR_EXTENSION_INSTALLED)));
        EXPECT_TRUE(write_entry(&stored, XrExtensionItem(L"c.nce", L"e:/poi/c", XR_EXTENSION_DELETED)));
        // Writing a known name again changes its values only.
        EXPECT_TRUE(write_entry(&stored, XrExtensionItem(L"a.nce", L"/x/a", XR_EXTENSION_INVALID)));
        // Only states with a stored text can be written. Both attempts must fail without leaving a
        // trace of d.nce, which the count of 3 below confirms together with the repeated a.nce.
        EXPECT_FALSE(write_entry(&stored, XrExtensionItem(L"d.nce", L"/x", XR_EXTENSION_UNKNOWN)));
        EXPECT_FALSE(write_entry(&stored, XrExtensionItem(L"d.nce", L"/x", 9)));
    }
    XrStorageConfiguration reread(open_storage_accessor(xr_from_utf8(file), true), L"");
    ASSERT_EQ(reread.open(true), XrConfiguration::OK);
    XrExtensionItemList list;
    list_entries(&reread, list);
    ASSERT_EQ(list.get_num_items(), 3);
    const char* names[] = {"a.nce", "b.nce", "c.nce"};
    const int states[] = {XR_EXTENSION_INVALID, XR_EXTENSION_INSTALLED, XR_EXTENSION_DELETED};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(wide_to_narrow_static(list.get_item(i)->get_name().c_str())), names[i]);
        EXPECT_EQ(list.get_item(i)->get_state(), states[i]);
    }
    // Only a path with a target prefix gives a folder.
    EXPECT_TRUE(list.get_item(0)->get_folder().is_empty());
    // The stored path is mapped like an install target: e:/poi/c becomes mapdata/poi/c below the
    // map root. The path of a.nce, /x/a, has no such prefix and yields nothing.
    EXPECT_EQ(std::string(wide_to_narrow_static(list.get_item(2)->get_folder().c_str())), map_root + "mapdata/poi/c");

    XrString path;
    reread.open_key(L"\\extensions\\b.nce");
    reread.get_string(L"path", path);
    // Backslashes are turned into forward slashes on the way into the registry, so C:\x\b comes
    // back as C:/x/b.
    EXPECT_TRUE(path == L"C:/x/b");
    reread.open_key(L"\\extensions");
    // The numbered values count from 0 in the order of first writing: a.nce is 0, b.nce is 1 and
    // c.nce is 2. Rewriting a.nce did not take a new number.
    reread.get_string(L"2", path);
    EXPECT_TRUE(path == L"c.nce");
    EXPECT_EQ(read_entry(&reread, XrString(L"none.nce")), nullptr);
}

TEST_F(ExtensionTest, UnknownStateTextReadsAsZero)
{
    // Creating the key path also makes it the current key, so the two values below land under
    // odd.nce.
    config.create_key_path(L"\\extensions\\odd.nce");
    config.set_string(L"state", L"weird");
    config.set_string(L"path", L"/x");
    // The caller owns the returned item, hence the unique_ptr. A state text that is not recognised
    // still yields an item, whereas a missing path yields none.
    std::unique_ptr<XrExtensionItem> item(read_entry(&config, XrString(L"odd.nce")));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->get_state(), XR_EXTENSION_UNKNOWN);
    // Works on the current key, which is still odd.nce because read_entry returned to the key it
    // started from.
    config.delete_value(L"path");
    EXPECT_EQ(read_entry(&config, XrString(L"odd.nce")), nullptr);
}

TEST_F(ExtensionTest, Uninstall)
{
    root.write_file("/media/mmc1/map/mapdata/poi/other.poi", "stays");
    const std::string path = write("partner.nce", three_files("FIN-2024"));
    ASSERT_TRUE(install_extension_file(&handler, &config, xr_from_utf8(path)));
    handler.results.clear();

    // The original inbox path is passed although the file now lies in the installed subfolder: the
    // call finds the copy there and deletes the targets it lists. Only those go, so other.poi and
    // its folder survive.
    EXPECT_TRUE(uninstall_extension(&handler, &config, xr_from_utf8(path)));
    EXPECT_FALSE(fs::exists(map_root + "mapdata/poi/partner.poi"));
    EXPECT_FALSE(fs::exists(map_root + "mapdata/sub/dir/tile.bin"));
    EXPECT_FALSE(fs::exists(map_root + "extensions/readme.txt"));
    EXPECT_FALSE(fs::exists(inbox + "/installed/partner.nce"));
    EXPECT_TRUE(fs::exists(map_root + "mapdata/poi/other.poi"));
    // The entry is kept with a new state instead of being removed. Success is silent, and the
    // handler hears only of a failure, as for never.nce below.
    EXPECT_EQ(state_of("partner.nce"), "deleted");
    EXPECT_TRUE(handler.results.empty());

    EXPECT_FALSE(uninstall_extension(&handler, &config, xr_from_utf8(inbox + "/never.nce")));
    EXPECT_EQ(handler.results, (std::vector<std::pair<int, std::string>>{{3, "never.nce"}}));
}

TEST_F(ExtensionTest, UninstallRemovesNothingOutsideItsFolders)
{
    // An installed copy planted with an escaping item deletes nothing outside.
    root.write_file("/victim.txt", "precious");
    root.make_dirs("/media/mmc1/map/extensions/inbox/installed");
    // Written straight into the installed folder, past the checks an install would make. From
    // mapdata/poi, five steps up lead through mapdata, map, mmc1 and media to the temporary root,
    // where victim.txt lies.
    write_extension_file(inbox + "/installed/evil.nce",
                         {"FIN-2024", {}, {{"e:/poi/../../../../../victim.txt", bytes("")}}});
    // The registry entry makes the planted copy look like a regular installation, so the call goes
    // on to its items instead of ending with code 3.
    write_entry(&config, XrExtensionItem(L"evil.nce", xr_from_utf8(inbox), XR_EXTENSION_INSTALLED));
    // The item that leads outside is passed over and does not make the uninstall as a whole fail.
    EXPECT_TRUE(uninstall_extension(&handler, &config, xr_from_utf8(inbox + "/evil.nce")));
    EXPECT_EQ(read_text(root.dir() + "/victim.txt"), "precious");
}

TEST_F(ExtensionTest, InstallationCutOffIsFinishedOnTheNextScan)
{
    // Killed during the commit: one target replaced, one still old, one
    // missing, and the registry still says "installing".
    const std::string path = write("partner.nce", three_files("FIN-2024"));
    // This state is what tells the scan to resume. The complete extension file is still in the
    // inbox, so every item can be written again whatever the targets contain.
    write_entry(&config, XrExtensionItem(L"partner.nce", xr_from_utf8(inbox), XR_EXTENSION_INSTALLING));
    root.write_file("/media/mmc1/map/mapdata/poi/partner.poi", "poi data");
    root.write_file("/media/mmc1/map/mapdata/sub/dir/tile.bin", "old tile");
    handler.confirm = false; // confirmed before the kill: not asked again

    // With consent refused, an ordinary install would return false and stay "unhandled". Success
    // here shows that resuming skips the question, and the result is still reported once.
    EXPECT_TRUE(scan_extensions(&handler, &config, xr_from_utf8(inbox), L".nce"));
    EXPECT_EQ(handler.confirms, 0);
    EXPECT_EQ(handler.results, (std::vector<std::pair<int, std::string>>{{0, "partner.nce"}}));
    EXPECT_EQ(state_of("partner.nce"), "installed");
    EXPECT_EQ(read_text(map_root + "mapdata/poi/partner.poi"), "poi data");
    EXPECT_EQ(read_text(map_root + "mapdata/sub/dir/tile.bin"), std::string(1000, 'T'));
    EXPECT_TRUE(fs::is_regular_file(map_root + "extensions/readme.txt"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(inbox + "/installed/partner.nce"));
}

TEST_F(ExtensionTest, WhatAKilledInstallationLeftIsRolledBackThenInstalled)
{
    // Killed while committing: the poi file was moved aside and its new
    // file put in place, the tile still waits staged (half written), the old
    // tile is aside; the readme was never reached.
    const std::string path = write("partner.nce", three_files("FIN-2024"));
    write_entry(&config, XrExtensionItem(L"partner.nce", xr_from_utf8(inbox), XR_EXTENSION_INSTALLING));
    root.write_file("/media/mmc1/map/mapdata/poi/partner.poi", "poi data");
    // An old file set aside carries the suffix .replaced and a new file not yet in place carries
    // .staged. Together they tell the next scan how far the commit had come.
    root.write_file("/media/mmc1/map/mapdata/poi/partner.poi.replaced", "old poi");
    // Three of the 1000 bytes: simply renaming this file into place would give a broken tile. The
    // expected contents below can only come from the extension file.
    root.write_file("/media/mmc1/map/mapdata/sub/dir/tile.bin.staged", "TTT");
    root.write_file("/media/mmc1/map/mapdata/sub/dir/tile.bin.replaced", "old tile");
    root.write_file("/media/mmc1/map/extensions/readme.txt.staged", "");

    EXPECT_TRUE(scan_extensions(&handler, &config, xr_from_utf8(inbox), L".nce"));
    EXPECT_EQ(state_of("partner.nce"), "installed");
    // The full listing rules out both the short tile and the old one, as well as leftovers with
    // either suffix.
    EXPECT_EQ(snapshot(map_root + "mapdata"),
              (std::vector<std::string>{"/poi", "/poi/partner.poi=poi data", "/sub", "/sub/dir",
                                        "/sub/dir/tile.bin=" + std::string(1000, 'T')}));
    // What counts here is the set of names: partner.nce only below installed, and readme.txt
    // without its staged twin.
    EXPECT_EQ(snapshot(map_root + "extensions"),
              (std::vector<std::string>{"/inbox", "/inbox/installed", "/inbox/installed/partner.nce=" +
                                                                           read_text(inbox + "/installed/partner.nce"),
                                        "/readme.txt="}));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ExtensionTest, InstallationSurvivesAKillAtAnyMoment)
{
    // A child installs an extension of three larger files and is killed at
    // a random moment; the next scan (in this process) must leave every
    // target new and complete, the extension installed and no staging file.
    const std::string poi(300000, 'P'), tile(400000, 'T');
    const XrExtensionFileDef def{"FIN-2024", {}, {
        {"e:/poi/partner.poi", bytes(poi)},
        {"e:/mapdata/sub/tile.bin", bytes(tile)},
        {"e:/extensions/readme.txt", bytes("read me")},
    }};
    const std::string settings = root.write_file("/home/user/.kestrova/extensions.reg", "REGEDIT4\n\n");
    const std::string poi_path = map_root + "mapdata/poi/partner.poi";
    const std::string tile_path = map_root + "mapdata/sub/tile.bin";
    const std::string readme_path = map_root + "extensions/readme.txt";
    // Opens the registry afresh from the file, which is the only way the state written by a killed
    // child can reach this process. Gives null if either the file or the configuration cannot be
    // opened.
    auto open_settings = [&] {
        auto conf = std::make_unique<XrStorageConfiguration>(std::make_unique<XrFileStorageAccessor>().release(), L"");
        auto* accessor = static_cast<XrFileStorageAccessor*>(conf->get_storage_accessor());
        // The accessor has to be open before the configuration can read through it, so the order
        // of the two conditions matters.
        if (!accessor->open(xr_from_utf8(settings), false) || conf->open(false) != XrConfiguration::OK)
            return std::unique_ptr<XrStorageConfiguration>();
        return conf;
    };
    // Restores the state before an installation: old targets, no readme, no installed copy, the
    // extension in the inbox and an empty registry. Anything left from the round before would hide
    // what the next kill does.
    auto reset = [&] {
        root.write_file("/media/mmc1/map/mapdata/poi/partner.poi", "old poi");
        root.write_file("/media/mmc1/map/mapdata/sub/tile.bin", "old tile");
        // Removing a file that does not exist is no error, which covers the first round.
        fs::remove(readme_path);
        fs::remove(inbox + "/installed/partner.nce");
        write("partner.nce", def);
        root.write_file("/home/user/.kestrova/extensions.reg", "REGEDIT4\n\n");
    };
    std::vector<std::string> faults;
    XrKillTestWriter writer;
    writer.save = [&] {
        std::unique_ptr<XrStorageConfiguration> conf = open_settings();
        // Returning false marks a failed install, which the check of saves_failed below does not
        // tolerate. After a success the child waits, so it ends by the kill and never by
        // returning.
        if (!conf || !install_extension_file(&handler, conf.get(), xr_from_utf8(inbox + "/partner.nce")))
            return false;
        for (;;)
            pause(); // installed: wait for the kill
    };
    writer.recover = [&] {
        std::unique_ptr<XrStorageConfiguration> conf = open_settings();
        // Has to cope with a kill at any stage. Before the first registry write the scan sees a
        // new file and installs it with the handler's consent; after the last step there is
        // nothing left to do and it still returns true.
        if (!conf || !scan_extensions(&handler, conf.get(), xr_from_utf8(inbox), L".nce")) {
            faults.push_back("scan failed");
            return;
        }
        // Problems are gathered in a list and compared after the run. The poi file is missing here
        // because the kill test itself compares that one.
        if (read_text(tile_path) != tile || read_text(readme_path) != "read me")
            faults.push_back("tile or readme not installed");
        for (const auto& e : fs::recursive_directory_iterator(map_root)) {
            const std::string name = e.path().filename().string();
            if (name.find(".staged") != std::string::npos || name.find(".replaced") != std::string::npos)
                faults.push_back("left behind: " + name);
        }
        XrString state;
        conf->push_key();
        if (conf->open_key(L"\\extensions\\partner.nce") != XrConfiguration::OK ||
            conf->get_string(L"state", state) != XrConfiguration::OK || !(state == XrString(L"installed")))
            faults.push_back("not registered as installed");
        conf->pop_key();
    };
    XrKillTestOptions options;
    options.max_kills = 40;
    options.max_ms = 5000;
    options.max_delay_ms = 30;
    // After the recovering scan the poi file is always the new one.
    XrKillTestResult r = xr_kill_test(poi_path, poi, poi, reset, writer, options);
    // Each round forks, installs and scans: a loaded machine gets few.
    EXPECT_GE(r.kills, 3);
    EXPECT_EQ(r.saves_failed, 0);
    EXPECT_EQ(r.faults, std::vector<std::string>());
    EXPECT_EQ(faults, std::vector<std::string>());
    EXPECT_EQ(r.leftovers, 0);
}

TEST_F(ExtensionTest, ScanProcessesTheFolder)
{
    write("good.nce", three_files("FIN-2024"));
    write("foreign.nce", three_files("SWE-2023"));
    root.write_file("/media/mmc1/map/extensions/inbox/notes.txt", "x");
    // A registered file that was ignored before is not reported again.
    write_entry(&config, XrExtensionItem(L"foreign.nce", xr_from_utf8(inbox), XR_EXTENSION_IGNORED));

    // The upper-case extension still selects the .nce files, while notes.txt is passed over.
    EXPECT_TRUE(scan_extensions(&handler, &config, xr_from_utf8(inbox), L".NCE"));
    EXPECT_EQ(handler.results, (std::vector<std::pair<int, std::string>>{{0, "good.nce"}}));
    EXPECT_EQ(state_of("good.nce"), "installed");
    EXPECT_EQ(state_of("foreign.nce"), "ignored");
    EXPECT_EQ(registry_value("\\extensions", "0"), "foreign.nce");
    EXPECT_EQ(registry_value("\\extensions", "1"), "good.nce");
    EXPECT_TRUE(fs::exists(inbox + "/installed/good.nce"));
    EXPECT_TRUE(fs::exists(inbox + "/foreign.nce"));
}
