// The POI provider: the class catalogue, saved visibility and alerts, the
// POI layer's class table, and dynamic POI sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/corvanel_core/impl/provider_files.h"
#include "common/corvanel_core/impl/xr_poiproviderimpl.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/misc/xr_msgids.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "search_doubles.h"
#include "tools/mapgen/xrqt_writer.h"

namespace {

// The notes shown: title and text.
std::vector<std::pair<std::wstring, std::wstring>> g_notes;
// The note function is a plain function without any state of its own, so the notes go into a
// global, which a test clears before use.
void record_note(const XrString& title, const XrString& text)
{
    g_notes.emplace_back(title.c_str(), text.c_str());
}

struct Listener : XrPoiListener {
    int calls = 0;
    void poi_settings_changed() override { ++calls; }
};

struct PoiProvider : ::testing::Test {
    PoiProvider()
    {
        // The class catalogue is a shipped file of the program.
        std::filesystem::create_directories(files.root().dir() + "/usr/share/kestrova");
        // The classes are listed in neither name nor number order, so the sorting has something to
        // do. Both the default and the English section hold the same names.
        files.write(files.root().dir() + "/usr/share/kestrova/poi.reg", "REGEDIT4\r\n[\\poi\\default]\r\n7=Zoo\r\n"
                                               "5=Fuel\r\n69=Cameras\r\n[\\poi\\eng]\r\n"
                                               "7=Zoo\r\n5=Fuel\r\n69=Cameras\r\n");
        poi_root = files.card_root + "mapdata/poi";
        std::filesystem::create_directories(poi_root);
    }

    // The new provider has no classes yet; a test sends map_initialized afterwards, so it can
    // first write the files that are to be read.
    std::unique_ptr<XrPoiProviderImpl> make()
    {
        auto p = std::make_unique<XrPoiProviderImpl>(XrString(poi_root.c_str()), nullptr);
        return p;
    }

    // A POI set: its ".poi" description and (when data_ok) its geometry file.
    void write_set(const std::string& folder, const std::string& file, const std::string& body, bool data_ok = true)
    {
        // Each set gets a folder of its own below the POI folder. The geometry file holds a single
        // text record, enough for the set to load.
        const std::string dir = poi_root + "/" + folder;
        std::filesystem::create_directories(dir);
        files.write(dir + "/" + file, "REGEDIT4\r\n" + body);
        if (data_ok) {
            std::string error;
            XrTextGeomRec rec(1, 100, 100, 0, 0, "Partner");
            std::vector<XrGeomRec*> recs = {&rec};
            // A failed ASSERT leaves this helper and not the test that called it.
            ASSERT_TRUE(write_xrqt(dir + "/data.qt", recs, XrGeomFileOptions(), error)) << error;
        }
    }

    std::vector<std::wstring> names(XrPoiProviderImpl& p)
    {
        std::vector<std::wstring> out;
        for (int i = 0; i < p.get_poi_settings().get_num_items(); ++i)
            out.emplace_back((*p.get_poi_settings().get_item_ptr(i))->get_name().c_str());
        return out;
    }

    // Reads the class table of the layer: -1 is hidden, 1 is shown without an alert, and a larger
    // number is the alert distance in metres. -99 is the helper's own mark for a class that has no
    // entry at all, which must be told apart from a hidden one.
    int layer_value(int class_id)
    {
        int v = 0;
        return maps.poi->get_visibility(class_id, v) ? v : -99;
    }

    ProviderFiles files;
    SearchMapProvider maps;
    std::string poi_root;
};

TEST_F(PoiProvider, CatalogueSortedByNameAllVisibleWithoutSettings)
{
    auto p = make();
    maps.notify_listeners(&XrMapListener::map_initialized);
    // By name, although the catalogue lists them as 7, 5, 69.
    EXPECT_EQ(names(*p), (std::vector<std::wstring>{L"Cameras", L"Fuel", L"Zoo"}));
    EXPECT_EQ(layer_value(5), 1);
    EXPECT_EQ(layer_value(7), 1);
    EXPECT_TRUE(std::filesystem::exists(files.map_file("poi_settings.txt"))); // made when missing
}

TEST_F(PoiProvider, SavedVisibilityAndAlertsEnterTheLayerTable)
{
    // Each value is the visible flag and then the alert distance in hundredths of a metre: 50000
    // is 500 m.
    files.write(files.map_file("poi_settings.txt"),
                "REGEDIT4\r\n[\\poi\\visibility]\r\n5=1,50000\r\n69=0,0\r\n");
    auto p = make();
    maps.notify_listeners(&XrMapListener::map_initialized);
    EXPECT_EQ(layer_value(5), 500);
    EXPECT_EQ(layer_value(7), -1); // the key exists but class 7 has no entry: hidden
    EXPECT_EQ(layer_value(69), 1); // always shown

    // One saved value, whether it can be parsed, the visibility that comes out, and the number the
    // layer gets. Hidden wins over an alert, and a missing distance means no alert.
    struct Case {
        const wchar_t* value;
        bool readable, visible;
        int layer;
    } cases[] = {
        {L"1,50000", true, true, 500}, {L"1,0", true, true, 1}, {L"1", true, true, 1}, {L"0,50000", true, false, -1},
        {L"1,150", true, true, 2}, // an alert of 1.5 m must not read as "no alert"
        {L"x", false, false, -1},
    };
    for (const Case& c : cases) {
        // Starts out as the opposite of the expected value, so parse_visibility has to write it,
        // even for text it cannot read.
        bool visible = !c.visible;
        XrDistance alert;
        EXPECT_EQ(XrPoiProviderImpl::parse_visibility(XrString(c.value), visible, alert), c.readable) << c.value;
        EXPECT_EQ(visible, c.visible) << c.value;
        XrStaticPoiSettings s;
        s.set_class_id(5);
        s.set_visible(visible ? 1 : 0);
        s.set_distance(alert);
        // 1 already means shown without an alert, so 150 (1.5 m) is rounded up to 2 instead of
        // being cut to 1.
        EXPECT_EQ(XrPoiProviderImpl::layer_value(s), c.layer) << c.value;
    }
}

TEST_F(PoiProvider, SaveWritesValuesAndTellsListeners)
{
    auto p = make();
    Listener listener;
    p->add_listener(&listener);
    maps.notify_listeners(&XrMapListener::map_initialized);
    // The setters change the settings in memory. The layer and the file follow with
    // save_poi_settings, so several changes can be made and then applied together.
    ASSERT_TRUE(p->set_poi_class_proximity_alert(5, XrDistance(500, XrDistance::Metres)));
    ASSERT_TRUE(p->set_poi_class_visibility(7, false));
    // A class that is not in the catalogue is refused.
    EXPECT_FALSE(p->set_poi_class_visibility(12345, false));
    EXPECT_EQ(layer_value(5), 1); // nothing pushed before the save
    ASSERT_TRUE(p->save_poi_settings(false));
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(layer_value(5), 500);
    EXPECT_EQ(layer_value(7), -1);
    const std::string saved = ProviderFiles::read(files.map_file("poi_settings.txt"));
    EXPECT_NE(saved.find("5=1,50000"), std::string::npos) << saved;
    EXPECT_NE(saved.find("7=0,0"), std::string::npos) << saved;
    // With true the save still succeeds but the listeners are not told, so the count stays at one.
    ASSERT_TRUE(p->save_poi_settings(true));
    EXPECT_EQ(listener.calls, 1);

    // A new provider reads the saved values.
    p->remove_listener(&listener);
    // The old provider is destroyed first; the values seen below can then have come from nowhere
    // but the file.
    p.reset();
    auto again = make();
    maps.notify_listeners(&XrMapListener::map_initialized);
    EXPECT_EQ(layer_value(5), 500);
    EXPECT_EQ(layer_value(7), -1);
}

TEST_F(PoiProvider, DynamicSetsGetClassesFromAThousand)
{
    write_set("a", "first.poi", "[\\data]\r\ndata=data.qt\r\ninternal_type=1\r\n"
                                "[\\data\\name\\ENG]\r\n0=Partners\r\n");
    // The upper-case extension is accepted, and so is version 1.2. No name is given, so the class
    // is later called after the file and its index, "second.POI 0".
    write_set("b", "second.POI", "[\\data]\r\nversion=1.2\r\ndata=data.qt\r\ninternal_type=1\r\n");
    // Version 2.0 is too new, which is the one failure reported with reason 0; the other four sets
    // fail with reason 1.
    write_set("c", "newer.poi", "[\\data]\r\nversion=2.0\r\ndata=data.qt\r\n");
    write_set("d", "nodata.poi", "[\\data]\r\ninternal_type=1\r\n");
    // The file it points to exists, since set a has written it. The set is refused because the
    // path leaves its own folder.
    write_set("e", "escape.poi", "[\\data]\r\ndata=../a/data.qt\r\ninternal_type=1\r\n");
    write_set("f", "absolute.poi", "[\\data]\r\ndata=/etc/passwd\r\ninternal_type=1\r\n");
    write_set("g", "noicons.poi", "[\\data]\r\ndata=data.qt\r\n");
    files.write(poi_root + "/top.poi", "REGEDIT4\r\n"); // the folder itself is not searched
    auto p = make();
    g_notes.clear();
    // Installed just for this first load, so the notes of the later reload are not recorded.
    xr_set_note_function(record_note);
    maps.notify_listeners(&XrMapListener::map_initialized);
    xr_set_note_function(nullptr);
    // One error note per failed set, titled as an extension install, its
    // text the reason's message.
    ASSERT_EQ(g_notes.size(), 5u);
    XrString version_text, load_text;
    // Built from the same message ids as the provider's notes, so the test does not depend on the
    // wording.
    version_text.format_text(100, R_STR_MSG_DYN_POI_VERSION_ERROR, L"newer.poi", L"");
    load_text.format_text(100, R_STR_MSG_DYN_POI_LOAD_FAILED, L"nodata.poi", L"");
    for (const auto& note : g_notes)
        EXPECT_EQ(note.first, XrString(R_STR_MSG_EXTENSION_INSTALL_TITLE).c_str()) << note.second;
    // The notes follow the folders in name order: c comes first, then d.
    EXPECT_EQ(g_notes[0].second, version_text.c_str());
    EXPECT_EQ(g_notes[1].second, load_text.c_str());

    const XrArray<XrPoiProvider::XrDynPoiFailedResult>* failed = p->get_failed_results();
    ASSERT_NE(failed, nullptr);
    std::vector<std::pair<std::wstring, int>> got;
    for (int i = 0; i < failed->get_num_items(); ++i)
        got.emplace_back(failed->get_item_ptr(i)->file.c_str(), failed->get_item_ptr(i)->reason);
    EXPECT_EQ(got, (std::vector<std::pair<std::wstring, int>>{
                       {L"newer.poi", 0}, {L"nodata.poi", 1}, {L"escape.poi", 1}, {L"absolute.poi", 1},
                       {L"noicons.poi", 1}}));

    std::vector<std::pair<std::wstring, int>> dynamic;
    for (int i = 0; i < p->get_poi_settings().get_num_items(); ++i) {
        const XrPoiSettings* s = *p->get_poi_settings().get_item_ptr(i);
        if (s->get_kind() == XrPoiSettings::KindDynamic)
            dynamic.emplace_back(s->get_name().c_str(), s->get_class_id());
    }
    // Numbers go to the sets that load, in folder order. The failed ones use up none, so a gets
    // 1000 and b gets 1001.
    EXPECT_EQ(dynamic, (std::vector<std::pair<std::wstring, int>>{{L"Partners", 1000}, {L"second.POI 0", 1001}}));
    EXPECT_EQ(maps.poi->get_storage()->get_member_count(), 3); // the map's own and the two sets

    // The caller owns the returned array, hence the unique_ptr. A reload first drops the sets
    // already loaded: the numbers start at 1000 again, and the storage still has three members
    // rather than five.
    const std::unique_ptr<XrArray<XrPoiProvider::XrDynPoiFailedResult>> again(p->reload_extensions());
    EXPECT_EQ(again->get_num_items(), 5);
    dynamic.clear();
    for (int i = 0; i < p->get_poi_settings().get_num_items(); ++i) {
        const XrPoiSettings* s = *p->get_poi_settings().get_item_ptr(i);
        if (s->get_kind() == XrPoiSettings::KindDynamic)
            dynamic.emplace_back(s->get_name().c_str(), s->get_class_id());
    }
    EXPECT_EQ(dynamic.size(), 2u);
    EXPECT_EQ(dynamic[0].second, 1000);
    EXPECT_EQ(maps.poi->get_storage()->get_member_count(), 3);

    // Takes away the sets and their classes and leaves the map's own storage and the catalogue's
    // classes.
    p->unload_dynamic_pois();
    EXPECT_EQ(maps.poi->get_storage()->get_member_count(), 1);
    EXPECT_EQ(names(*p), (std::vector<std::wstring>{L"Cameras", L"Fuel", L"Zoo"}));
}

// A set installed while the map is open (a downloaded camera database)
// enters the layer's class table on reload, with its saved visibility, so
// that the layer alerts of its POIs without a restart.
TEST_F(PoiProvider, ReloadedSetsEnterTheLayerTable)
{
    // The saved visibility of a set is stored under its file name, because its class number
    // depends on which other sets are installed.
    files.write(files.map_file("poi_settings.txt"), "REGEDIT4\r\n[\\poi\\dyn_visibility]\r\nbeta.poi=0,0\r\n");
    auto p = make();
    maps.notify_listeners(&XrMapListener::map_initialized);
    EXPECT_EQ(layer_value(1000), -99); // no set yet

    write_set("a", "alpha.poi", "[\\data]\r\n0=Cameras\r\ndata=data.qt\r\ninternal_type=1\r\n");
    write_set("b", "beta.poi", "[\\data]\r\n0=Hidden\r\ndata=data.qt\r\ninternal_type=1\r\n");
    std::unique_ptr<XrArray<XrPoiProvider::XrDynPoiFailedResult>> failed(p->reload_extensions());
    // Checked for null before the count is read through it.
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->get_num_items(), 0);
    EXPECT_EQ(layer_value(1000), 1);
    // beta is the second set, and its saved 0,0 hides it from the moment it is loaded.
    EXPECT_EQ(layer_value(1001), -1);
    EXPECT_EQ(layer_value(5), 1); // the static classes stay in the table

    // Once a set is gone, its number no longer stands in the table.
    std::filesystem::remove_all(poi_root + "/a");
    // With alpha gone, beta moves from 1001 to 1000. Its saved setting moves with it, and the old
    // number must go, or the layer would keep a class that nothing has.
    failed.reset(p->reload_extensions());
    EXPECT_EQ(layer_value(1000), -1); // now beta's number, saved hidden
    EXPECT_EQ(layer_value(1001), -99);
}

// The classes without icons or a POI layer: the sets' storages and icon
// sets go to the map provider's POI storage and icon sets, which give a
// set's POIs their class.
TEST_F(PoiProvider, TheCatalogueFillsTheProvidersPoiStorageWithoutALayer)
{
    // A map provider without a POI layer: it offers just a storage and the icon sets. It takes the
    // registered place, so the catalogue built after it works with this one and not with the
    // fixture's.
    struct StorageOnlyMaps : XrMapProvider {
        StorageOnlyMaps()
        {
            // In the fixture's provider's place.
            XrSingleton::set_instance(XrString(L"XrMapProvider"), nullptr);
            XrSingleton::set_instance(XrString(L"XrMapProvider"), static_cast<XrMapProvider*>(this));
        }
        ~StorageOnlyMaps() override { XrSingleton::set_instance(XrString(L"XrMapProvider"), nullptr); }
        XrAggregateGeomStorage* get_poi_storage() override { return &storage; }
        XrPoiIconSets* get_poi_icon_sets() override { return &sets; }
        XrAggregateGeomStorage storage;
        XrPoiIconSets sets;
    } plain;
    write_set("a", "alpha.poi", "[\\data]\r\n0=Partners\r\ndata=data.qt\r\ninternal_type=1\r\n");
    write_set("b", "beta.poi", "[\\data]\r\ndata=data.qt\r\ninternal_type=1\r\n");
    // Declared after the map provider and so destroyed before it, while the storage and the icon
    // sets still exist.
    XrPoiCatalogueImpl catalogue(XrString(poi_root.c_str()), nullptr);
    plain.notify_listeners(&XrMapListener::map_initialized);
    std::vector<std::wstring> got;
    for (int i = 0; i < catalogue.get_poi_settings().get_num_items(); ++i)
        got.emplace_back((*catalogue.get_poi_settings().get_item_ptr(i))->get_name().c_str());
    // The order ignores case: compared by character code, "beta.poi 0" would come after every name
    // with a capital letter.
    EXPECT_EQ(got, (std::vector<std::wstring>{L"beta.poi 0", L"Cameras", L"Fuel", L"Partners", L"Zoo"}));
    // Two and not three as with the layer: this storage starts out empty, without a member of the
    // map's own.
    ASSERT_EQ(plain.storage.get_member_count(), 2);
    ASSERT_EQ(plain.sets.count(), 2);
    // The offset turns a class number within a set into the catalogue's number: class 0 of the
    // first set is 1000, class 0 of the second 1001.
    for (int m = 0; m < 2; ++m)
        EXPECT_EQ(plain.sets.class_offset(plain.storage.get_member(m), 0), 1000 + m);

    // Both places have to be emptied together, since the icon sets are looked up by storage
    // member. The catalogue's own classes stay until the map closes.
    catalogue.unload_dynamic_pois();
    EXPECT_EQ(plain.storage.get_member_count(), 0);
    EXPECT_EQ(plain.sets.count(), 0);
    plain.notify_listeners(&XrMapListener::map_closing);
    EXPECT_EQ(catalogue.get_poi_settings().get_num_items(), 0);
}

TEST_F(PoiProvider, MapClosingClearsTheClasses)
{
    auto p = make();
    maps.notify_listeners(&XrMapListener::map_initialized);
    EXPECT_EQ(p->get_poi_settings().get_num_items(), 3);
    // Closing drops the catalogue's classes too, not just the dynamic sets. The next
    // map_initialized reads everything again.
    maps.notify_listeners(&XrMapListener::map_closing);
    EXPECT_EQ(p->get_poi_settings().get_num_items(), 0);
}

} // namespace
