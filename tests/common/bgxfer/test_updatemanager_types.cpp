// The update manager through every kind of file a download list holds,
// against the loopback update server: whole, compressed ("+z") and
// difference downloads, a difference that does not apply fetched whole
// instead, type 2 removals (a file, the folders it leaves empty, an
// extension, a whole map), type 3 through the platform's binary installer,
// type 4 files checked and repaired, type 5 files installed only when
// missing, and destination folders form-encoded and in UTF-8.
#include "update_manager_fixture.h"

#include "common/update/xr_mapcontents.h"
#include "common/update/xr_updateextension.h"
#include "platform/updatehooks/xr_updateplatformhooks.h"
#include "tools/mapgen/gdiff_writer.h"
#include "tools/mapgen/package_writer.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace update_test;

std::vector<BYTE> bytes_of(const std::string& s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

std::string text_of(const std::vector<BYTE>& v)
{
    return std::string(v.begin(), v.end());
}

std::vector<std::string> g_binaries;
bool record_binary(const XrString& component, const XrString& file)
{
    std::string entry = wide_to_narrow_static(component.c_str());
    entry += "/";
    entry += wide_to_narrow_static(file.c_str());
    g_binaries.push_back(entry);
    return true;
}

std::vector<std::string> g_removed_extensions;
bool record_extension(const XrString&, const XrString& folder, const XrString& name)
{
    std::string entry = wide_to_narrow_static(folder.c_str());
    entry += "|";
    entry += wide_to_narrow_static(name.c_str());
    g_removed_extensions.push_back(entry);
    return true;
}

class UpdateTypesTest : public UpdateCardFixture, public XrUpdateManagerListener {
protected:
    void SetUp() override
    {
        UpdateCardFixture::SetUp();
        g_binaries.clear();
        g_removed_extensions.clear();
        XrUpdatePlatformHooks::set_binary_installer(&record_binary);
        xr_update_set_extension_remover(&record_extension);
    }
    void TearDown() override
    {
        delete manager;
        manager = nullptr;
        XrUpdatePlatformHooks::set_binary_installer(nullptr);
        xr_update_set_extension_remover(nullptr);
        tear_down(200);
    }
    void on_message(const XrString&) override {}
    void on_status(const XrString& t) override { statuses.push_back(wide_to_narrow_static(t.c_str())); }
    void on_progress(const XrString&, unsigned, unsigned) override {}
    void on_error(const XrString& t) override { errors.push_back(wide_to_narrow_static(t.c_str())); }
    void on_finished() override { ++finished; }

    bool install(const UpdatesimServer& server, const std::string& list_bytes)
    {
        manager = XrUpdateManager::create(&loop, &params);
        EXPECT_NE(manager, nullptr);
        manager->set_server(x("127.0.0.1"), server.port());
        manager->set_listener(this);
        const std::string list = card + "component_files.ber";
        write(list, list_bytes);
        manager->use_download_list(x(list));
        EXPECT_TRUE(manager->start());
        return pump_until([&] { return finished > 0; }, 60000);
    }
    int count(const std::vector<std::string>& texts, const std::string& text) const
    {
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }
    // The server's request lines naming the path.
    int requested(const UpdatesimServer& server, const std::string& path) const
    {
        int n = 0;
        for (const auto& line : server.requests())
            n += line.find(" " + path + " ") != std::string::npos ? 1 : 0;
        return n;
    }

    XrUpdateManager* manager = nullptr;
    std::vector<std::string> statuses, errors;
    int finished = 0;
};

TEST_F(UpdateTypesTest, EveryKindOfFileIsBuiltAndInstalled)
{
    const std::string v = "components/map_b/1.2.0.3/";
    // Type 1: whole, compressed, a difference and a difference that fails.
    const std::string roads = random_bytes(200000, 1);
    write(content + v + "roads.qt", roads);
    const std::string big = random_bytes(100000, 2) + std::string(400000, 'z');
    write(content + v + "+z/big.dat", text_of(XrPackageWriter().add(bytes_of(big)).bytes()));
    const int big_stored = static_cast<int>(fs::file_size(content + v + "+z/big.dat"));
    const std::string labels_old = random_bytes(150000, 3);
    std::string labels_new = labels_old;
    labels_new.replace(1000, 5000, random_bytes(5000, 4));
    write(card + "mapdata_b/labels.qt", labels_old);
    const std::vector<BYTE> labels_diff = make_gdiff(bytes_of(labels_old), bytes_of(labels_new));
    write(content + "diffs/labels.gdiff", text_of(labels_diff));
    const std::string areas_old = random_bytes(80000, 5), areas_new = random_bytes(80000, 6);
    write(card + "mapdata_b/areas.qt", areas_old);
    // A difference cut short: it does not apply, so the whole file comes
    // instead.
    std::vector<BYTE> cut = make_gdiff(bytes_of(areas_old), bytes_of(areas_new));
    cut.resize(cut.size() / 2);
    write(content + "diffs/areas.gdiff", text_of(cut));
    write(content + v + "areas.qt", areas_new);
    // Type 4: one installed whole, one damaged on the card.
    const std::string index = random_bytes(30000, 8), poi = random_bytes(40000, 9);
    write(card + "mapdata_b/index.qt", index);
    write(card + "mapdata_b/pois.qt", poi.substr(0, 100) + "damage" + poi.substr(106));
    write(content + v + "pois.qt", poi);
    // Type 5: installed only when missing.
    write(card + "mapdata_b/settings.txt", "the user's");
    write(content + v + "settings.txt", "defaults");
    write(content + v + "legal.txt", "legal text");
    // Type 2: a file and the folder it leaves empty; type 3.
    write(card + "mapdata_b/stale.dat", "old");
    write(card + "mapdata_b/old/only.txt", "old");
    write(content + v + "tool.bin", "binary");
    // Untouched files of the folder stay.
    write(card + "mapdata_b/poi/speedcams/speedcams.qt", "cameras");
    // The folder's record of its files, from before: a file this component
    // leaves as it is, one it removes.
    XrMapContents before{"B", {}};
    for (const char* name : {"poi/speedcams/speedcams.qt", "stale.dat"}) {
        XrMapContentsFile entry;
        ASSERT_TRUE(xr_map_file_entry(card + "mapdata_b/" + name, entry, true));
        entry.name = name;
        before.files.push_back(entry);
    }
    ASSERT_TRUE(xr_write_map_contents(card + "mapdata_b", before));

    ListComponent map{"map_b", 0, "mapdata_b", {}};
    map.files = {
        {"roads.qt", md5_hex(roads), int(roads.size())},
        {"big.dat", md5_hex(big), int(big.size()), 1, big_stored},
        {"labels.qt", md5_hex(labels_new), int(labels_new.size()), 1, -1, "diffs/labels.gdiff",
         int(labels_diff.size())},
        {"areas.qt", md5_hex(areas_new), int(areas_new.size()), 1, -1, "diffs/areas.gdiff",
         int(fs::file_size(content + "diffs/areas.gdiff"))},
        {"index.qt", md5_hex(index), int(index.size()), 4},
        {"pois.qt", md5_hex(poi), int(poi.size()), 4},
        {"settings.txt", md5_hex("defaults"), 8, 5},
        {"legal.txt", md5_hex("legal text"), 10, 5},
        {"stale.dat", "", 0, 2},
        {"old/only.txt", "", 0, 2},
        {"tool.bin", md5_hex("binary"), 6, 3},
    };
    // A voice set whose destination folder comes form-encoded, in UTF-8.
    write(content + "components/voice_e/1.2.0.3/1.ogg", "prompt");
    ListComponent voice{"voice_e", 0, "kestrova/sounds/voix%20%C3%A9t%C3%A9", {{"1.ogg", md5_hex("prompt"), 6}}};
    // An extension removed.
    ListComponent extension{"ext_x", 0, "extensions", {{"old.nce", "", 0, 2}}};

    UpdatesimServer server(content, root.dir());
    ASSERT_GT(server.port(), 0);
    ASSERT_TRUE(install(server, encode_list({map, voice, extension})));
    EXPECT_TRUE(errors.empty()) << errors[0];

    const std::string m = card + "mapdata_b/";
    EXPECT_EQ(XrTempRoot::read_file(m + "roads.qt"), roads);
    EXPECT_EQ(XrTempRoot::read_file(m + "big.dat"), big);
    EXPECT_EQ(XrTempRoot::read_file(m + "labels.qt"), labels_new);
    EXPECT_EQ(XrTempRoot::read_file(m + "areas.qt"), areas_new);
    EXPECT_EQ(XrTempRoot::read_file(m + "index.qt"), index);
    EXPECT_EQ(XrTempRoot::read_file(m + "pois.qt"), poi);
    EXPECT_EQ(XrTempRoot::read_file(m + "settings.txt"), "the user's");
    EXPECT_EQ(XrTempRoot::read_file(m + "legal.txt"), "legal text");
    EXPECT_FALSE(fs::exists(m + "stale.dat"));
    EXPECT_FALSE(fs::exists(m + "old"));
    EXPECT_FALSE(fs::exists(m + "tool.bin")); // handed to the platform instead
    EXPECT_EQ(g_binaries, std::vector<std::string>{"map_b/tool.bin"});
    EXPECT_EQ(XrTempRoot::read_file(m + "poi/speedcams/speedcams.qt"), "cameras");
    EXPECT_EQ(XrTempRoot::read_file(card + "kestrova/sounds/voix \xc3\xa9t\xc3\xa9/1.ogg"), "prompt");
    ASSERT_EQ(g_removed_extensions.size(), 1u);
    EXPECT_EQ(g_removed_extensions[0], card + ".extensions.staging|old.nce");

    // The map folder's record: the files as the installer checked them
    // (types 1 and 4, a difference or a reload among them), the file it
    // left as it was; none that it copied unchecked (type 5), removed
    // (type 2) or handed on (type 3). The folder is whole by it.
    XrMapContents after;
    ASSERT_TRUE(xr_read_map_contents(card + "mapdata_b", after));
    std::set<std::string> recorded;
    for (const XrMapContentsFile& f : after.files)
        recorded.insert(f.name);
    EXPECT_EQ(recorded, (std::set<std::string>{"poi/speedcams/speedcams.qt", "roads.qt", "big.dat", "labels.qt",
                                                "areas.qt", "index.qt", "pois.qt"}));
    EXPECT_EQ(xr_check_map_folder(card + "mapdata_b").verdict, XrMapFolderCheck::WHOLE);
    // Each with the whole digest of its bytes: taken as it was written, as
    // it was checked, or kept from the record before.
    for (const XrMapContentsFile& f : after.files) {
        XrMapContentsFile on_disk;
        ASSERT_TRUE(xr_map_file_entry(card + "mapdata_b/" + f.name, on_disk, true)) << f.name;
        EXPECT_TRUE(f.has_whole) << f.name;
        EXPECT_EQ(f.whole, on_disk.whole) << f.name;
    }
    EXPECT_FALSE(fs::exists(card + "kestrova/sounds/voix \xc3\xa9t\xc3\xa9/contents.dat")); // no map folder

    // What was fetched: the whole file, the "+z" form, both differences,
    // the failed one's whole file, the damaged type 4 file; nothing else.
    EXPECT_EQ(requested(server, "/" + v + "roads.qt"), 1);
    EXPECT_EQ(requested(server, "/" + v + "%2Bz/big.dat"), 1);
    EXPECT_EQ(requested(server, "/diffs/labels.gdiff"), 1);
    EXPECT_EQ(requested(server, "/" + v + "labels.qt"), 0);
    EXPECT_EQ(requested(server, "/diffs/areas.gdiff"), 1);
    EXPECT_EQ(requested(server, "/" + v + "areas.qt"), 1);
    EXPECT_EQ(requested(server, "/" + v + "index.qt"), 0);
    EXPECT_EQ(requested(server, "/" + v + "pois.qt"), 1);
    EXPECT_EQ(requested(server, "/" + v + "settings.txt"), 1);
    EXPECT_EQ(count(statuses, "Integrity check failed for file `pois.qt'"), 1);
    EXPECT_EQ(count(statuses, "Integrity check failed for file `index.qt'"), 0);
    EXPECT_EQ(count(statuses, "Update completed."), 1);
    EXPECT_EQ(params.notes, std::vector<XrString>{x("Kestrova Update completed")});
    EXPECT_EQ(XrTempRoot::read_file(card + "versions/map_b"), "Version: 1.2.0.3\nGUID: map_b\n");
    EXPECT_FALSE(fs::exists(card + "kestrova/update"));
}

TEST_F(UpdateTypesTest, AMapRemovedByItsComponentLeavesTheOtherMaps)
{
    write(card + "mapdata_gone/roads.qt", "roads");
    write(card + "mapdata_gone/version.txt", "GUID: map_gone\nVersion: 1.0\n");
    write(card + "mapdata_kept/roads.qt", "roads");
    write(card + "mapdata_kept/version.txt", "GUID: map_kept\nVersion: 1.0\n");
    UpdatesimServer server(content, root.dir());
    ASSERT_GT(server.port(), 0);
    // The file itself is not there: the map goes all the same.
    ListComponent gone{"map_gone", 4, "mapdata_gone", {{"missing.qt", "", 0, 2}}};
    ASSERT_TRUE(install(server, encode_list({gone})));
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_FALSE(fs::exists(card + "mapdata_gone"));
    EXPECT_FALSE(fs::exists(card + ".mapdata_gone.staging"));
    EXPECT_EQ(XrTempRoot::read_file(card + "mapdata_kept/roads.qt"), "roads");
}

TEST_F(UpdateTypesTest, AModelsInstallerPackageReplacesTheGenericOneAtTheCardRoot)
{
    write(card + "kestrova_armel.deb", "old generic package");
    write(content + "components/client/1.2.0.3/kestrova_t1_armel.deb", "t1 package");
    write(content + "components/client/1.2.0.3/notes.txt", "notes");
    UpdatesimServer server(content, root.dir());
    ASSERT_GT(server.port(), 0);
    ListComponent client{"client", 0, "", {{"kestrova_t1_armel.deb", md5_hex("t1 package"), 10},
                                           {"notes.txt", md5_hex("notes"), 5}}};
    ASSERT_TRUE(install(server, encode_list({client})));
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(XrTempRoot::read_file(card + "kestrova_t1_armel.deb"), "t1 package");
    EXPECT_EQ(XrTempRoot::read_file(card + "notes.txt"), "notes");
    EXPECT_FALSE(fs::exists(card + "kestrova_armel.deb"));
}

TEST_F(UpdateTypesTest, RefusedBinariesAndBrokenFolderNamesFailTheUpdate)
{
    write(content + "components/c/1.2.0.3/tool.bin", "binary");
    write(content + "components/c/1.2.0.3/a.txt", "a");
    UpdatesimServer server(content, root.dir());
    ASSERT_GT(server.port(), 0);
    XrUpdatePlatformHooks::set_binary_installer([](const XrString&, const XrString&) { return false; });
    ASSERT_TRUE(install(server, encode_list({{"c", 0, "folder_c", {{"tool.bin", md5_hex("binary"), 6, 3}}}})));
    EXPECT_EQ(count(statuses, "Failed to install binary `tool.bin'."), 1);
    EXPECT_EQ(count(errors, "Kestrova Update Failed"), 1);
    delete manager;
    manager = nullptr;
    pump_for(50);

    // A folder with a broken escape, and one that decodes to a parent.
    for (const char* folder : {"folder%2", "..%2Fup"}) {
        SCOPED_TRACE(folder);
        errors.clear();
        finished = 0;
        ASSERT_TRUE(install(server, encode_list({{"c", 0, folder, {{"a.txt", md5_hex("a"), 1}}}})));
        EXPECT_EQ(count(errors, "Kestrova Update Failed"), 1);
        EXPECT_FALSE(fs::exists(card + "up"));
        delete manager;
        manager = nullptr;
        pump_for(50);
    }
}

} // namespace
