/*
 * Runs the map provider against map folders written into a temporary card: opening, closing,
 * switching between maps, and refusing damaged ones. A recording note function and a listener that
 * logs letters show what the user and the other providers get to know and in which order. A second
 * fixture adds a layer maker whose route and overlay layers log the calls they get, so the setup
 * order and the freeing of the layers can be read from one string. The last tests cut map files
 * and the layer configuration at many places and expect the opening to fail while leaving the
 * provider usable.
 */
#include "common/corvanel_core/impl/xr_mapproviderimpl.h"
#include "common/corvanel_core/impl/map_folder.h"
#include "common/corvanel_core/impl/provider_files.h"
#include "common/addr/xr_signpostacc.h"
#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"
#include "common/corvanel_core/impl/xr_favouritesproviderimpl.h"
#include "common/corvanel_core/impl/xr_historyproviderimpl.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_maplayerparts.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/geometry/xr_projection.h"
#include "common/map/xr_geomlayer.h"
#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_poilayer.h"
#include "common/visualization/xr_visualsetting.h"
#include "common/map/xr_map.h"
#include "common/os/xr_eventloop.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_unicodeutil.h"
#include "tools/mapgen/graph_writer.h"
#include "tools/mapgen/signs_writer.h"
#include "tools/mapgen/unicode_binmap.h"
#include "support/xr_map_record.h"
#include "support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Note {
    XrString title, text;
};
// Global because the note function is a plain function and cannot carry the fixture along; the
// fixture empties it before each test.
std::vector<Note> g_notes;
void record_note(const XrString& title, const XrString& text)
{
    g_notes.push_back({title, text});
}

// Loads the expected text by its id, so the tests compare messages without repeating their
// wording.
XrString message(int id)
{
    XrString text;
    text.load_text(id);
    return text;
}

// One letter for each event, so that a log such as "ici" reads as opened, closed, opened. A failed
// opening must add nothing.
class Listener : public XrMapListener {
public:
    void map_initialized() override { log += "i"; }
    void map_closing() override { log += "c"; }
    std::string log;
};

class MapProviderTest : public ::testing::Test {
protected:
    MapProviderTest()
    {
        // The configuration is written and the provider registered before a test opens a map,
        // because the opening reads the layers from that configuration.
        g_notes.clear();
        xr_set_note_function(record_note);
        register_test_fonts();
        write_static_configuration(files.card_root);
        XrSingleton::set_instance(XrString(L"XrMapProvider"), static_cast<XrMapProvider*>(&maps));
        maps.add_listener(&listener);
    }
    ~MapProviderTest() override
    {
        // Closed here while the listener member still exists, since members are destroyed after
        // this body and closing calls the listener.
        maps.close_map();
        XrSingleton::set_instance(XrString(L"XrMapProvider"), nullptr);
        xr_set_note_function(nullptr);
    }
    std::string active() const { return files.card_root + "mapdata"; }
    // Alpha, the open map, and Beta beside it.
    void write_alpha_and_beta()
    {
        write_test_map(active());
        XrTestMapOptions beta;
        beta.name = "Beta";
        beta.guid = "beta-guid";
        // A map that is not open lies beside "mapdata" in a folder with its own name added;
        // select_map finds it there.
        write_test_map(files.card_root + "mapdata_Beta", beta);
    }

    ProviderFiles files;
    XrMapProviderImpl maps;
    Listener listener;
};

} // namespace

TEST_F(MapProviderTest, OpensAMapFolderOfOurWriters)
{
    write_test_map(active());
    ASSERT_TRUE(maps.open_map());
    EXPECT_EQ(listener.log, "i");
    ASSERT_NE(maps.get_projection(), nullptr);
    XrString name;
    ASSERT_TRUE(maps.get_projection_name(name));
    EXPECT_EQ(name, L"simple://100000,0,0");
    EXPECT_NE(maps.get_road_layer(), nullptr);
    EXPECT_NE(maps.get_sm_layer(), nullptr);
    EXPECT_NE(maps.get_poi_layer(), nullptr);
    EXPECT_NE(maps.get_road_geometry(), nullptr);
    // What the searches read: the storages of the "poi" and "sm" layers and
    // the icon sets of a POI layer ("poi" over a memory storage is a plain
    // geometry layer, which has none).
    auto* poi = dynamic_cast<XrGeomLayer*>(maps.get_poi_layer());
    auto* sm = dynamic_cast<XrGeomLayer*>(maps.get_sm_layer());
    ASSERT_NE(poi, nullptr);
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(maps.get_poi_storage(), poi->get_storage());
    EXPECT_EQ(dynamic_cast<XrPoiLayer*>(poi), nullptr);
    EXPECT_EQ(maps.get_poi_icon_sets(), nullptr);
    EXPECT_EQ(maps.get_sm_storage(), sm->get_storage());
    EXPECT_EQ(maps.get_pb_storage(), nullptr); // without pb.qt the map still opens
    EXPECT_EQ(maps.get_map_name(), L"Alpha");
    XrString id;
    ASSERT_TRUE(maps.get_map_id(id));
    EXPECT_EQ(id, L"alpha-guid");
    // The provider also serves as the position map while a map is open. The cast picks the base
    // that the getter returns, so that the two pointers can be compared.
    EXPECT_EQ(XrPositionMap::get_instance(), static_cast<XrPositionMap*>(&maps));
    EXPECT_TRUE(maps.has_map());

    // The list is created for the caller, who has to delete it.
    std::unique_ptr<XrArray<XrString>> countries(maps.create_country_list());
    ASSERT_NE(countries, nullptr);
    ASSERT_EQ(countries->get_num_items(), 1);
    EXPECT_EQ(*countries->get_item_ptr(0), L"Finland");

    maps.close_map();
    EXPECT_EQ(listener.log, "ic");
    EXPECT_EQ(maps.get_projection(), nullptr);
    EXPECT_FALSE(maps.has_map());
}

TEST_F(MapProviderTest, SetThemeReadsTheVisualSettingWithTheTheme)
{
    // A second theme whose font colours enter the map's palette.
    const std::string vs = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnok\\visual_settings\\gt_vs\\themes\\2";
    const std::string reg = files.card_root + "kestrova/maemo.reg";
    std::string text;
    {
        std::ifstream in(reg, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Appended to the shipped text instead of replacing it, so the default theme and the layers
    // stay as they are. The font colour 7,77,177 serves as the marker that is looked for below.
    text += "[" + vs + "]\nmap_bg_color=1,2,3\n[" + vs + "\\pens]\n1=10,10,10,SOLID\n[" + vs +
            "\\brushes]\n1=20,20,20,SOLID\n[" + vs + "\\fonts]\n1=7,77,177\n";
    write_bytes(reg, text);
    write_test_map(active());
    ASSERT_TRUE(maps.open_map());
    XrPalette& palette = maps.get_map()->get_palette();
    // Scans the whole palette, because the position at which a theme's colours are entered is not
    // fixed by the test.
    auto has = [&](XrColorHandle c) {
        for (std::uint32_t i = 0; i < palette.get_count(); ++i)
            if (palette.get_color(static_cast<int>(i)) == c)
                return true;
        return false;
    };
    // Checked before the switch, as otherwise the colour could have been there from the opening.
    EXPECT_FALSE(has(XrGDI::rgb(7, 77, 177)));
    EXPECT_TRUE(maps.set_theme(2));
    EXPECT_TRUE(has(XrGDI::rgb(7, 77, 177)));
    // Themes are read again as often as they change.
    EXPECT_TRUE(maps.set_theme(0));
    EXPECT_TRUE(maps.set_theme(2));
    // Reloading must also work after the themes have been switched on an open map.
    maps.reload_layer_settings();
}

TEST_F(MapProviderTest, WithPbQtTheStorageIsThere)
{
    XrTestMapOptions o;
    o.pb = true;
    write_test_map(active(), o);
    ASSERT_TRUE(maps.open_map());
    EXPECT_NE(maps.get_pb_storage(), nullptr);
    // The two storages are independent: having the first does not bring the second.
    EXPECT_EQ(maps.get_pc_storage(), nullptr);
}

TEST_F(MapProviderTest, WithoutAddressDatabaseTheOpeningFailsCleanly)
{
    XrTestMapOptions o;
    o.addr = false;
    write_test_map(active(), o);
    EXPECT_FALSE(maps.open_map());
    // The listener must hear nothing of a failed opening, neither a start nor a closing, as the
    // other providers would otherwise act on a map that never existed.
    EXPECT_EQ(listener.log, "");
    EXPECT_FALSE(maps.has_map());
    EXPECT_EQ(maps.get_projection(), nullptr);
    // Nothing half-open is left: a second try runs through again.
    write_test_map(active());
    EXPECT_TRUE(maps.open_map());
}

TEST_F(MapProviderTest, ADamagedPbQtIsLeftOut)
{
    write_test_map(active());
    // Unlike a broken address database, a broken pb.qt does not stop the map: it is treated as if
    // the file were missing.
    write_bytes(active() + "/pb.qt", "XRQT but not really");
    ASSERT_TRUE(maps.open_map());
    EXPECT_EQ(maps.get_pb_storage(), nullptr);
}

TEST_F(MapProviderTest, WithoutRoadLayerANoteIsShown)
{
    write_static_configuration(files.card_root, false);
    write_test_map(active());
    // The map folder is whole here; it is the card's configuration that lacks the road layer, and
    // this is told to the user in exactly one note.
    EXPECT_FALSE(maps.open_map());
    ASSERT_EQ(g_notes.size(), 1u);
    // An error note: its title says so.
    EXPECT_FALSE(g_notes[0].title.is_empty());
    EXPECT_EQ(g_notes[0].title, message(R_STR_MSG_ERROR));
    EXPECT_EQ(g_notes[0].text, message(R_STR_MSG_CONFIG_NO_ROAD));
    EXPECT_FALSE(maps.has_map());
}

TEST_F(MapProviderTest, SelectMapBetweenTwoMapsAndBack)
{
    write_alpha_and_beta();
    ASSERT_TRUE(maps.open_map());

    // The catalogue sorts by name: Alpha 0, Beta 1.
    ASSERT_TRUE(maps.select_map(1));
    EXPECT_EQ(maps.get_map_name(), L"Beta");
    XrString id;
    ASSERT_TRUE(maps.get_map_id(id));
    EXPECT_EQ(id, L"beta-guid");
    EXPECT_EQ(listener.log, "ici");
    ASSERT_TRUE(maps.select_map(0));
    EXPECT_EQ(maps.get_map_name(), L"Alpha");
    // Choosing the open map succeeds without closing and opening it again, so the log must not
    // grow.
    EXPECT_TRUE(maps.select_map(0)); // already active
    EXPECT_EQ(listener.log, "icici");
}

// The providers save their per-map data into "mapdata" when the map
// closes: at that moment the folder must still hold the closing map.
TEST_F(MapProviderTest, TheClosingMapStillOwnsTheActiveFolder)
{
    write_alpha_and_beta();
    ASSERT_TRUE(maps.open_map());

    // A listener that looks at the disk at the very moment of closing. It adds itself on
    // construction and removes itself on destruction, which comes at the end of the test, before
    // the fixture's provider goes.
    struct FolderAtClosing : XrMapListener {
        FolderAtClosing(XrMapProviderImpl& m, std::string file) : maps(m), ini(std::move(file))
        {
            maps.add_listener(this);
        }
        ~FolderAtClosing() override { maps.remove_listener(this); }
        XrMapProviderImpl& maps;
        std::string ini;
        std::vector<std::string> seen;
        void map_initialized() override { }
        void map_closing() override
        {
            // The file is read inside the call, because the folders are exchanged right afterwards
            // and a later look would find the next map.
            std::ifstream in(ini);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            seen.push_back(text.find("name=Beta") != std::string::npos ? "Beta" : "Alpha");
        }
    } closing(maps, active() + "/mapdata.ini");
    ASSERT_TRUE(maps.select_map(1));
    EXPECT_EQ(maps.get_map_name(), L"Beta");
    ASSERT_TRUE(maps.select_map(0));
    EXPECT_EQ(maps.get_map_name(), L"Alpha");
    // One entry per switch, naming the map that was being left: Alpha on the way to Beta, then
    // Beta on the way back.
    EXPECT_EQ(closing.seen, (std::vector<std::string>{"Alpha", "Beta"}));
}

TEST_F(MapProviderTest, ADamagedMapLeavesTheProviderUsable)
{
    write_test_map(active());
    XrTestMapOptions broken;
    broken.name = "Broken";
    broken.addr = false;
    write_test_map(files.card_root + "mapdata_Broken", broken);
    ASSERT_TRUE(maps.open_map());

    // True here means that a map is open afterwards, not that it is the chosen one; a caller has
    // to ask for the name. The log "ici" shows Alpha closed and opened again, with no event for
    // the map that failed.
    EXPECT_TRUE(maps.select_map(1)); // Broken cannot be opened: back to Alpha
    EXPECT_EQ(maps.get_map_name(), L"Alpha");
    EXPECT_TRUE(maps.has_map());
    EXPECT_NE(maps.get_projection(), nullptr);
    EXPECT_EQ(listener.log, "ici");
}

// A map its record finds damaged (its road geometry cut short by a copy
// pulled early) is named in a note when chosen and not opened: the open
// map stays, and the chosen map's folder is left as it is.
TEST_F(MapProviderTest, AMapItsRecordFindsDamagedIsNotChosen)
{
    namespace fs = std::filesystem;
    write_alpha_and_beta();
    const std::string beta = files.card_root + "mapdata_Beta";
    // The record has to be made while the folder is whole, since the later check compares the
    // files with it.
    ASSERT_TRUE(xr_record_map_folder(beta, "Beta"));
    ASSERT_TRUE(maps.open_map());
    ASSERT_TRUE(maps.select_map(1));
    ASSERT_TRUE(maps.select_map(0)); // whole: chosen and back
    EXPECT_EQ(listener.log, "icici");

    // Cut after the switch back, when Beta lies in its own folder again.
    fs::resize_file(beta + "/roads.qt", fs::file_size(beta + "/roads.qt") / 2);
    // Read after the cut, so that the comparison at the end shows whether the refused choice
    // touched the file.
    const std::string roads = XrTempRoot::read_file(beta + "/roads.qt");
    // False, in contrast to a map that fails while opening: the record is checked before the open
    // map is closed, so there is nothing to go back to.
    EXPECT_FALSE(maps.select_map(1));
    EXPECT_EQ(maps.get_map_name(), L"Alpha");
    EXPECT_TRUE(maps.has_map());
    EXPECT_EQ(listener.log, "icici"); // not closed
    ASSERT_EQ(g_notes.size(), 1u);
    XrString expected;
    const XrString format = message(R_STR_MAP_FILE_INCOMPLETE);
    // The extra 20 characters leave room for the two inserted names, which take 4 and 8.
    expected.format(format.length() + 20, format.c_str(), L"Beta", L"roads.qt");
    EXPECT_EQ(g_notes[0].text, expected);
    EXPECT_EQ(XrTempRoot::read_file(beta + "/roads.qt"), roads);
    EXPECT_TRUE(fs::exists(beta + "/mapdata.ini"));
}

TEST_F(MapProviderTest, LanguagesOfMaplcs)
{
    // Codes are separated by blanks or line ends, and leading ones are skipped. An empty text and
    // one of 513 characters both give a list with the single code 0, so a caller gets one item and
    // not an empty list.
    const struct {
        std::string text;
        std::vector<XrLC> codes;
    } cases[] = {
        {"eng fin\r\nswe", {xr_make_lc('e', 'n', 'g'), xr_make_lc('f', 'i', 'n'), xr_make_lc('s', 'w', 'e')}},
        {std::string(513, 'a'), {0}},
        {"", {0}},
        {"\n ger", {xr_make_lc('g', 'e', 'r')}},
    };
    for (const auto& c : cases) {
        XrTestMapOptions o;
        o.languages = c.text;
        write_test_map(active(), o);
        // A new provider for each case keeps nothing from the case before. It is never opened: the
        // languages are read from the folder without opening the map.
        XrMapProviderImpl fresh;
        XrArray<XrLC> got(8, 0);
        fresh.get_map_languages(got);
        ASSERT_EQ(got.get_num_items(), static_cast<int>(c.codes.size())) << c.text;
        for (std::size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(*got.get_item_ptr(static_cast<int>(i)), c.codes[i]);
    }
}

TEST_F(MapProviderTest, AddressFilterAndCountryNames)
{
    XrTestMapOptions o;
    // The blanks around the commas and at the end of the line are not part of the items: " CA ,
    // NY,TX " gives "CA", "NY" and "TX".
    o.mapdata_extra = "address_filter= CA , NY,TX \ncountry_names_included=1\n";
    o.countries = {"Finland", "Sweden"};
    write_test_map(active(), o);
    ASSERT_TRUE(maps.open_map());
    XrArray<XrString> filter(4, 0);
    ASSERT_TRUE(maps.get_address_filter(filter));
    ASSERT_EQ(filter.get_num_items(), 3);
    EXPECT_EQ(*filter.get_item_ptr(0), L"CA");
    EXPECT_EQ(*filter.get_item_ptr(2), L"TX");
    EXPECT_TRUE(maps.are_country_names_included());
}

TEST_F(MapProviderTest, AnAmericanDatabaseAlwaysIncludesCountryNames)
{
    XrTestMapOptions o;
    // No key about country names is written, so the true below comes from the database's country
    // alone. Likewise there is no filter key, and the filter call reports false.
    o.countries = {"USA"};
    write_test_map(active(), o);
    ASSERT_TRUE(maps.open_map());
    EXPECT_TRUE(maps.are_country_names_included());
    XrArray<XrString> filter(4, 0);
    EXPECT_FALSE(maps.get_address_filter(filter));
}

TEST_F(MapProviderTest, ProvidersOfTheMapFindItsPoiLayer)
{
    write_test_map(active());
    XrHistoryProviderImpl history;
    XrSingleton::set_instance(XrString(L"XrHistoryProvider"), static_cast<XrHistoryProvider*>(&history));
    // Both files are written before the opening, since the providers load the data of a map when
    // it is opened.
    write_bytes(active() + "/history.txt", "60.1|24.9|Home\n");
    write_bytes(active() + "/favourites.txt", "60.1|24.9|0|Home\n");
    {
        XrFavouritesProviderImpl favourites(nullptr);
        ASSERT_TRUE(maps.open_map());
        XrArray<XrHistoryMapPoint> h(4, 0);
        history.get_history(h);
        EXPECT_EQ(h.get_num_items(), 1);
        auto* poi = dynamic_cast<XrGeomLayer*>(maps.get_poi_layer());
        ASSERT_NE(poi, nullptr);
        EXPECT_EQ(poi->get_storage()->get_member_count(), 2); // its own and the favourites'
        // Closed inside the block, while the favourites provider still exists, because that
        // provider has put a storage of its own into the map's layer.
        maps.close_map();
    }
    // The history provider is a local of this test, so its entry must be cleared before it goes.
    XrSingleton::set_instance(XrString(L"XrHistoryProvider"), nullptr);
}

namespace {

// Route and overlay layers that log what the map provider does with them.
struct LayerLog {
    std::vector<std::string> calls;
    // Set to false, it makes the route layer refuse the road data, which lets a test fail the
    // opening at its last step.
    bool road_data_ok = true;
    XrAddrAccessor* addr = nullptr;
    XrSignpostAccessor* signposts = nullptr;
    // Joins the calls with single blanks, so a test can compare the whole order in one string or
    // search it for a single call.
    std::string text() const
    {
        std::string out;
        for (const auto& c : calls)
            out += (out.empty() ? "" : " ") + c;
        return out;
    }
};

// Writes its calls, including its own deletion, into a log that belongs to the maker. The log
// therefore has to outlive the layer, which is why the tests look for deletions there and not in
// the layer.
struct LoggingRouteLayer : XrLayer, XrMapRouteLayer {
    explicit LoggingRouteLayer(LayerLog& log) : log(log) {}
    ~LoggingRouteLayer() override { log.calls.push_back("route:deleted"); }
    XrLayer* as_layer() override { return this; }
    void load_images() override { log.calls.push_back("route:images"); }
    void set_voice_folder(const XrString& folder) override
    {
        std::string name;
        // Narrows the name character by character, which is enough for the plain ASCII folder and
        // layer names used here.
        for (const TCHAR* c = folder.c_str(); *c != 0; ++c)
            name += static_cast<char>(*c);
        log.calls.push_back("route:voice-" + name);
    }
    // The route layer owns the signpost reader.
    void set_signpost_accessor(XrSignpostAccessor* s) override
    {
        // The log keeps the bare address to show that a reader was handed over; the unique_ptr
        // below owns it and frees it with the layer.
        log.signposts = s;
        signposts.reset(s);
        log.calls.push_back("route:signposts");
    }
    std::unique_ptr<XrSignpostAccessor> signposts;
    void set_handsfree(bool on) override { log.calls.push_back(on ? "route:handsfree" : "route:no-handsfree"); }
    void set_prompts_on(bool on) override { log.calls.push_back(on ? "route:prompts" : "route:silent"); }
    void take_road_layer_values(XrLayer*) override { log.calls.push_back("route:road-values"); }
    void attach_layer(XrMap::XrLayerInfo& info) override
    {
        std::string name;
        for (const TCHAR* c = info.name.c_str(); *c != 0; ++c)
            name += static_cast<char>(*c);
        log.calls.push_back("route:attach-" + name);
    }
    void set_road_layer(XrLayer* road, XrGeomStorage* geometry) override
    {
        log.calls.push_back(road != nullptr && geometry != nullptr ? "route:road-layer" : "route:no-road");
    }
    bool set_road_data(XrGeomStorage* geometry, XrAddrAccessor* addr) override
    {
        // Remembered so that a test can check that the layer gets the same accessor as the one the
        // provider gives out.
        log.addr = addr;
        log.calls.push_back(geometry != nullptr ? "route:road-data" : "route:no-data");
        return log.road_data_ok;
    }
    LayerLog& log;
};

struct LoggingOverlay : XrLayer, XrMapOverlayLayer {
    explicit LoggingOverlay(LayerLog& log) : log(log) {}
    ~LoggingOverlay() override { log.calls.push_back("overlay:deleted"); }
    XrLayer* as_layer() override { return this; }
    void load_images() override { log.calls.push_back("overlay:images"); }
    void set_pin(const XrPoint&, const XrString&) override {}
    void clear_pin() override {}
    LayerLog& log;
};

// Creates the logging layers and owns their log. The new layers are handed over as raw pointers,
// and the provider has to see to their deletion.
struct LoggingMaker : XrMapLayerMaker {
    XrMapRouteLayer* create_route_layer(XrEventloopBase* loop, XrMap* map, XrAudioPlayer*) override
    {
        // An opening with no event loop or map at hand leaves a different entry, so the expected
        // order also proves that both were passed.
        log.calls.push_back(loop != nullptr && map != nullptr ? "route:new" : "route:new-without-map");
        return new LoggingRouteLayer(log);
    }
    XrMapOverlayLayer* create_overlay_layer() override
    {
        log.calls.push_back("overlay:new");
        return new LoggingOverlay(log);
    }
    LayerLog log;
};

// Counts how often the route is dropped, since closing a map has to drop the route that runs on
// it.
struct RouteProviderDouble : XrRouteProvider {
    RouteProviderDouble() { XrSingleton::set_instance(XrString(L"XrRouteProvider"), static_cast<XrRouteProvider*>(this)); }
    ~RouteProviderDouble() override { XrSingleton::set_instance(XrString(L"XrRouteProvider"), nullptr); }
    void drop_route() override { ++dropped; }
    int dropped = 0;
};

class MapProviderLayersTest : public MapProviderTest {
protected:
    MapProviderLayersTest()
    {
        maps.set_layer_maker(&maker);
        // Volume off and handsfree on are what the expected log later shows as "route:silent" and
        // "route:handsfree".
        settings.set_volume(XrAppSettingsProvider::VolumeOff);
        settings.set_handsfree_invoke(true);
        XrSingleton::set_instance(XrString(L"XrAppSettingsProvider"), static_cast<XrAppSettingsProvider*>(&settings));
    }
    ~MapProviderLayersTest() override
    {
        // The map is closed here and not left to the base class, whose destructor runs after the
        // maker and the settings have been destroyed; the layers would then log into a dead
        // object.
        maps.close_map();
        XrSingleton::set_instance(XrString(L"XrAppSettingsProvider"), nullptr);
    }
    bool open()
    {
        XrEventLoop loop;
        return maps.initialize(&loop, nullptr, nullptr, nullptr);
    }

    LoggingMaker maker;
    XrAppSettingsProviderImpl settings;
    RouteProviderDouble route;
};

} // namespace

TEST_F(MapProviderLayersTest, RouteAndOverlayLayersAreSetUpInOrder)
{
    write_test_map(active());
    XrSignsFile signs;
    std::string error;
    // A signs file without any signs is enough for the provider to create a reader and hand it to
    // the route layer.
    ASSERT_TRUE(write_signs(active() + "/signs.bin", signs, error)) << error;
    ASSERT_TRUE(open());
    // The whole order is fixed: the route layer has its images, signposts and settings before it
    // sees the road layer, and the road data comes last, as that is the step that may still
    // refuse.
    EXPECT_EQ(maker.log.text(), "route:new overlay:new overlay:images route:images route:signposts "
                                "route:handsfree route:silent route:road-values route:attach-road route:road-layer "
                                "route:road-data");
    EXPECT_EQ(maker.log.addr, maps.get_addr_accessor());
    EXPECT_NE(maker.log.signposts, nullptr);
    ASSERT_NE(maps.get_route_layer(), nullptr);
    ASSERT_NE(maps.get_overlay_layer(), nullptr);
    EXPECT_FALSE(maps.get_route_layer()->as_layer()->is_double_bufferable());
    // Both on top of the map's own layers, the route layer first.
    XrMap* map = maps.get_map();
    const int n = map->get_layer_count();
    ASSERT_GE(n, 2);
    // Later layers lie on top, so the pins of the overlay stay above the route.
    EXPECT_EQ(map->get_layer_info_at(n - 2)->name, L"route_layer");
    EXPECT_EQ(map->get_layer_info_at(n - 1)->name, L"overlay_layer");
    EXPECT_EQ(map->get_layer(XrString(L"route_layer")), maps.get_route_layer()->as_layer());

    // Closing drops the route first, then the map takes its layers along.
    maker.log.calls.clear();
    // The cleared log then holds two entries, the deletion of each layer. The route counter lives
    // in another object and does not show up in that number.
    maps.close_map();
    EXPECT_EQ(route.dropped, 1);
    EXPECT_EQ(maps.get_route_layer(), nullptr);
    EXPECT_EQ(maps.get_overlay_layer(), nullptr);
    EXPECT_EQ(maker.log.calls.size(), 2u);
}

TEST_F(MapProviderLayersTest, VolumeDecidesThePrompts)
{
    write_test_map(active());
    const struct {
        XrAppSettingsProvider::Volume volume;
        const char* prompts;
    } cases[] = {{XrAppSettingsProvider::VolumeOff, "route:silent"},
                 {XrAppSettingsProvider::VolumeLow, "route:prompts"},
                 {XrAppSettingsProvider::VolumeHigh, "route:prompts"}};
    for (const auto& c : cases) {
        settings.set_volume(c.volume);
        // Cleared for each case, since closing the previous map has logged the deletions of its
        // layers.
        maker.log.calls.clear();
        ASSERT_TRUE(maps.open_map());
        const std::string log = maker.log.text();
        EXPECT_NE(log.find(c.prompts), std::string::npos) << log;
        EXPECT_EQ(log.find("route:signposts"), std::string::npos); // no signs.bin
        maps.close_map();
    }
}

// The route layer speaks the voice set of the settings while the card
// holds it; else the default set, which the settings then name.
TEST_F(MapProviderLayersTest, VoiceFolderIsTheSettingsWhileOnTheCard)
{
    write_test_map(active());
    // Two sets are put on the card, while "sound_fra" is named in the settings but never created.
    // An empty setting and a missing set both lead to "sound_eng".
    for (const char* set : {"sound_eng", "sound_deu"}) {
        const std::string folder = files.card_root + "kestrova/sounds/" + set;
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/left.ogg") << "prompt";
    }
    const struct {
        const wchar_t* setting;
        const char* spoken;
    } cases[] = {{L"sound_deu", "sound_deu"}, {L"", "sound_eng"}, {L"sound_fra", "sound_eng"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken);
        settings.set_soundset(XrString(c.setting));
        maker.log.calls.clear();
        ASSERT_TRUE(maps.open_map());
        const std::string log = maker.log.text();
        // The blank after the name makes the match cover the whole folder name, so a longer name
        // with the same start would not pass.
        EXPECT_NE(log.find(std::string("route:voice-") + c.spoken + " "), std::string::npos) << log;
        // The settings are corrected as well: after "sound_fra" they name "sound_eng", the set
        // really in use.
        EXPECT_EQ(settings.get_soundset(), XrString(std::wstring(c.spoken, c.spoken + std::strlen(c.spoken)).c_str()));
        maps.close_map();
    }
}

TEST_F(MapProviderLayersTest, RefusedRoadDataFailsTheOpeningAndFreesTheLayers)
{
    write_test_map(active());
    maker.log.road_data_ok = false;
    // The refusal comes after the layers have been added to the map, so giving up the map has to
    // take them along.
    EXPECT_FALSE(open());
    EXPECT_FALSE(maps.has_map());
    EXPECT_EQ(listener.log, "");
    EXPECT_EQ(maps.get_route_layer(), nullptr);
    const std::string log = maker.log.text();
    EXPECT_NE(log.find("route:deleted"), std::string::npos) << log;
    EXPECT_NE(log.find("overlay:deleted"), std::string::npos) << log;
    // A map that fails before the layers are added frees them too.
    maker.log.calls.clear();
    maker.log.road_data_ok = true;
    // Now the failure comes earlier: the layers exist but do not belong to the map yet, so they
    // have to be freed on their own. The missing "route:road-values" proves that the opening
    // stopped before that step.
    std::filesystem::remove(active() + "/addr.dat");
    EXPECT_FALSE(maps.open_map());
    EXPECT_NE(maker.log.text().find("route:deleted"), std::string::npos);
    EXPECT_EQ(maker.log.text().find("route:road-values"), std::string::npos);
}

TEST_F(MapProviderTest, ReloadLayerSettingsReadsEachListedLayer)
{
    maps.reload_layer_settings(); // without a map: nothing
    const std::string conf = files.card_root + "kestrova/maemo.reg";
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnok\\visual_settings\\gt_vs\\layers\\";
    // The first key is cut by its trailing backslash so that it names the "layers" section itself;
    // the following ones add a layer's name to it.
    write_bytes(conf, ProviderFiles::read(conf) + "\n" + key.substr(0, key.size() - 1) + "]\n" + key + "sm]\nvisible=0\npickable=0\nvisibility_low=500\n" +
                          "visibility_high=90000\n" + key + "poi]\nvisibility_high=7000\n" + key +
                          "road]\nstreet_font_name=\"DejaVu Sans\"\nstreet_font_size=15\n");
    write_test_map(active());
    ASSERT_TRUE(maps.open_map());
    XrMap* map = maps.get_map();
    const struct {
        const wchar_t* layer;
        bool visible, pickable;
        std::uint32_t low, high;
    } cases[] = {
        {L"sm", false, false, 500, 90000},
        {L"poi", true, true, 0, 7000}, // only what is listed changes; a missing range value is 0
    };
    for (const auto& c : cases) {
        XrMap::XrLayerInfo* info = map->get_layer_info(XrString(c.layer));
        ASSERT_NE(info, nullptr);
        // Set to values that differ from the expected ones, so that the results must come from the
        // reload and not from the opening.
        info->lowest_scale = 1; // to see the reset to 0
        info->visible = info->pickable = true;
    }
    XrMap::XrLayerInfo* road = map->get_layer_info(XrString(L"road"));
    auto* labels = dynamic_cast<XrLineLabelLayer*>(road->layer);
    ASSERT_NE(labels, nullptr);
    // Another visual setting, which the reload replaces by "gt_vs".
    XrVisualSetting other;
    // This setting is a local of the test, while the map stays open until the fixture ends, so the
    // reload must also have replaced the pointer by then.
    labels->set_visual_setting(&other);
    EXPECT_STREQ(labels->get_street_font_name().c_str(), L"arial");
    maps.reload_layer_settings();
    // The line-label layer's street font; every listed layer draws with
    // the one visual setting "gt_vs".
    EXPECT_STREQ(labels->get_street_font_name().c_str(), L"DejaVu Sans");
    EXPECT_EQ(labels->get_street_font_size(), 15);
    auto* sm = dynamic_cast<XrGeomLayer*>(map->get_layer_info(XrString(L"sm"))->layer);
    ASSERT_NE(sm, nullptr);
    EXPECT_NE(labels->get_visual_setting(), &other);
    EXPECT_NE(labels->get_visual_setting(), nullptr);
    // The same object and not merely an equal one: a change of the visual setting then reaches the
    // layers together.
    EXPECT_EQ(labels->get_visual_setting(), sm->get_visual_setting());
    // Changed between the two reloads to show that the second one reads the configuration again
    // and does not skip a layer it has already set.
    road->lowest_scale = 123;
    maps.reload_layer_settings();
    for (const auto& c : cases) {
        XrMap::XrLayerInfo* info = map->get_layer_info(XrString(c.layer));
        EXPECT_EQ(info->visible, c.visible) << info->name.c_str();
        EXPECT_EQ(info->pickable, c.pickable);
        EXPECT_EQ(info->lowest_scale, c.low);
        EXPECT_EQ(info->highest_scale, c.high);
    }
    EXPECT_EQ(road->lowest_scale, 0u); // listed without a range: 0
}

TEST_F(MapProviderTest, EachMapBringsItsCharacterTables)
{
    write_alpha_and_beta();
    // Beta's table folds "A" to "z".
    XrUnicodeEntries fold, upper, lower;
    built_in_unicode_tables(fold, upper, lower);
    bool changed = false;
    // Starts from the built-in tables and changes the single entry for "A", so any difference seen
    // later can come from Beta's file alone.
    for (auto& e : fold) {
        if (e.c == 'A') {
            e.m = 'z';
            changed = true;
        }
    }
    ASSERT_TRUE(changed);
    ASSERT_TRUE(write_unicode_binmap(files.card_root + "mapdata_Beta/unicode.binmap", fold, upper, lower));
    ASSERT_TRUE(maps.open_map());
    // Alpha's result is remembered instead of written down, because the test just needs it to
    // differ from Beta's.
    const TCHAR plain = XrUnicodeUtil::get_instance()->fold_char(L'A');
    EXPECT_NE(plain, L'z');

    ASSERT_TRUE(maps.select_map(1));
    EXPECT_EQ(XrUnicodeUtil::get_instance()->fold_char(L'A'), L'z');
    // The tables are shared by the whole process, so going back has to replace Beta's; otherwise
    // searches in Alpha would fold "A" to "z".
    ASSERT_TRUE(maps.select_map(0));
    EXPECT_EQ(XrUnicodeUtil::get_instance()->fold_char(L'A'), plain);
}

namespace {

// Keeps the first `keep` bytes of a file.
void cut_file(const std::string& path, std::uintmax_t keep)
{
    std::filesystem::resize_file(path, keep);
}

} // namespace

// Files cut off or emptied (a card pulled while copying, a full card) are
// found when the map opens, which then fails, so that the application
// treats the map as damaged, rather than when a route or a search reads
// the missing part.
TEST_F(MapProviderTest, CutOffOrEmptyMapFilesFailTheOpening)
{
    const std::string graph = active() + "/graph.bin";
    // Builds a chain of 40 edges of 200 units, each starting where the last one ended: edge 0 runs
    // from 2490000 to 2490200, edge 39 ends at 2498000.
    auto write_graph_file = [&] {
        XrNetwork net;
        for (int i = 0; i < 40; ++i) {
            XrNetworkEdge e;
            e.points = {XrPoint(2490000 + 200 * i, 6010000), XrPoint(2490000 + 200 * (i + 1), 6010000)};
            net.edges.push_back(e);
        }
        XrGraphWriterResult result;
        std::string error;
        ASSERT_TRUE(write_graph(graph, active() + "/graph_roads.qt", net, XrGraphWriterOptions(), result, error))
            << error;
        // The writer also produces a road file for its graph. The test map has its own roads.qt,
        // so this one is removed again.
        std::filesystem::remove(active() + "/graph_roads.qt");
    };
    // Asked when the damage is done, after the files have been written anew, so that "size - 1" is
    // one byte short of the current file.
    auto size_of = [&](const std::string& name) { return std::filesystem::file_size(active() + "/" + name); };
    const struct {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"empty graph.bin", [&] { cut_file(graph, 0); }},
        {"graph.bin cut short", [&] { cut_file(graph, size_of("graph.bin") - 1); }},
        {"graph.bin of its header only", [&] { cut_file(graph, 788); }},
        {"addr.dat cut short", [&] { cut_file(active() + "/addr.dat", size_of("addr.dat") - 1); }},
        {"roads.qt cut short", [&] { cut_file(active() + "/roads.qt", size_of("roads.qt") - 1); }},
        {"labels.qt cut short", [&] { cut_file(active() + "/labels.qt", size_of("labels.qt") - 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_test_map(active());
        write_graph_file();
        // The same map is first opened whole, so the failure that follows can be put down to the
        // damage.
        ASSERT_TRUE(maps.open_map());
        maps.close_map();
        c.damage();
        EXPECT_FALSE(maps.open_map());
        EXPECT_FALSE(maps.has_map());
    }
    // Without a road graph at all (a map for drawing only) it opens.
    write_test_map(active());
    // A missing graph is allowed while an empty one is not: the first is a map without routing,
    // the second a file that lost its content.
    std::filesystem::remove(graph);
    EXPECT_TRUE(maps.open_map());
}

// The demo map as the map compiler writes it, each of the files the opening
// reads emptied, cut at every eighth or short by a byte: the opening fails
// every time, and the whole map opens again afterwards.
TEST_F(MapProviderTest, TheDemoMapWithAnyOfItsFilesCutFailsTheOpening)
{
    namespace fs = std::filesystem;
    const fs::path shipped = fs::path(XrTempRoot::stage_dir()) / "usr/share/kestrova/atlantis";
    ASSERT_TRUE(fs::is_regular_file(shipped / "graph.bin")) << shipped;
    // The demo map needs its own layers, so its configuration replaces the one the fixture has
    // written.
    fs::copy_file(shipped / "maemo.reg", files.card_root + "kestrova/maemo.reg", fs::copy_options::overwrite_existing);
    auto install = [&] {
        fs::remove_all(active());
        fs::copy(shipped, active());
    };
    install();
    ASSERT_TRUE(maps.open_map());
    maps.close_map();
    for (const char* name : {"graph.bin", "addr.dat", "roads.qt", "pois.qt", "labels.qt", "areas.qt", "numbers.qt"}) {
        const std::uintmax_t size = fs::file_size(shipped / name);
        // Nine cuts for each file. With a size of 800 they keep 0 and 799 bytes, then 100, 200 and
        // so on up to 700.
        std::vector<std::uintmax_t> cuts = {0, size - 1};
        for (int eighth = 1; eighth < 8; ++eighth)
            cuts.push_back(size * eighth / 8);
        for (const std::uintmax_t keep : cuts) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep) + " of " + std::to_string(size));
            // Copied anew before each cut, so that exactly one file is damaged at a time.
            install();
            cut_file(active() + "/" + name, keep);
            EXPECT_FALSE(maps.open_map());
            EXPECT_FALSE(maps.has_map());
        }
    }
    install();
    EXPECT_TRUE(maps.open_map());
}

// The card's layer configuration cut short anywhere: the opening fails (so
// that the shipped one is put back), and the process goes on.
TEST_F(MapProviderTest, TheLayerConfigurationCutAnywhereFailsTheOpening)
{
    namespace fs = std::filesystem;
    const fs::path shipped = fs::path(XrTempRoot::stage_dir()) / "usr/share/kestrova/atlantis";
    ASSERT_TRUE(fs::is_regular_file(shipped / "maemo.reg")) << shipped;
    fs::remove_all(active());
    fs::copy(shipped, active());
    const std::string whole = ProviderFiles::read((shipped / "maemo.reg").string());
    const std::string configuration = files.card_root + "kestrova/maemo.reg";
    // Right before the map's POI layer and inside it, the road layer whole.
    const size_t poi = whole.rfind("\\layers\\poi]");
    ASSERT_NE(poi, std::string::npos);
    // The first cut ends right after the line before the section's header. The header's matched
    // part is 12 characters long, so the second one ends 8 characters behind it, within the
    // section.
    std::vector<size_t> cuts = {whole.rfind('\n', poi) + 1, poi + 20};
    // Opened whole once, to show that the configuration and the map fit together before the
    // cutting starts.
    write_bytes(configuration, whole);
    ASSERT_TRUE(maps.open_map());
    maps.close_map();
    for (size_t keep = 0; keep < whole.size(); keep += 97)
        cuts.push_back(keep);
    for (const size_t keep : cuts) {
        SCOPED_TRACE("cut to " + std::to_string(keep) + " of " + std::to_string(whole.size()));
        // Cut from the text in memory, so one case does not build on the file the last one left
        // behind.
        write_bytes(configuration, whole.substr(0, keep));
        EXPECT_FALSE(maps.open_map());
        EXPECT_FALSE(maps.has_map());
    }
    // After all the failed openings the same provider must still be able to open the map.
    write_bytes(configuration, whole);
    EXPECT_TRUE(maps.open_map());
}
