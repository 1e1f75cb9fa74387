// The map configuration reader: layers from their definitions, in number
// order, with their storages and options; failures and the kinds to come.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "common/map/xr_geomlayer.h"
#include "common/map/xr_mapconfig.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_maptxtlayer.h"
#include "map_test_support.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/heapgeom_writer.h"
#include "tools/mapgen/xrqt_writer.h"
#include "tools/mapstyle/city_gen.h"

using namespace xr_map_test;

namespace {

// Puts one two-point road on disk in both geometry formats. Tests describe layers with def(), load
// them with read() and look at the outcome through names() and geom().
struct ConfigFixture : ::testing::Test {
    ConfigFixture() : view(&map)
    {
        register_fonts();
        // dir is the path under which the directory can be reached by ordinary file calls, while
        // functions of root take the short "/media/mmc1/map" form. Both lead to the same place:
        // garbage.qt is written below through one and read through the other.
        dir = root.make_dirs("/media/mmc1/map");
        // One small geometry file for the layers that need one.
        std::vector<XrGeomRec*> recs;
        // The road is owned here and recs holds only a bare pointer to it, so it has to live until
        // the last writer call has returned.
        const auto road = std::make_unique<XrPolypointGeomRec>(false, 1, 2);
        road->add_point(at(-100, 0));
        road->add_point(at(100, 0));
        recs.push_back(road.get());
        std::string error;
        EXPECT_TRUE(write_xrqt(dir + "/roads.qt", recs, XrGeomFileOptions(), error)) << error;
        XrGeomFileOptions heap_options;
        // No layer in these tests has this name, so roads.heap is reached by its path and not by
        // its stored name.
        heap_options.name = "heaproads";
        EXPECT_TRUE(write_heap_geom(dir + "/roads.heap", recs, heap_options, error)) << error;
        root.make_dirs("/media/mmc1/map/vector");
        // The stored name differs from the file name on purpose: a.heap answers to "scanned", and
        // b.heap is there so that a search of the directory has to choose.
        heap_options.name = "scanned";
        EXPECT_TRUE(write_heap_geom(dir + "/vector/a.heap", recs, heap_options, error)) << error;
        heap_options.name = "other";
        EXPECT_TRUE(write_heap_geom(dir + "/vector/b.heap", recs, heap_options, error)) << error;
        set_up_view(view);
    }

    XrLayerDef def(const char* name, int number, const char* type = "geom")
    {
        XrLayerDef d;
        d.name = name;
        d.number = number;
        d.type = type;
        d.resource = dir + "/roads.qt";
        return d;
    }

    // Turns the definitions into configuration text and parses that, so the reader gets them in
    // text form as it would from a file. The configuration stays in a member because
    // reload_layer() needs it later; each call replaces the previous one. The directory is where
    // heap files are looked up by stored name.
    int read(const std::vector<XrLayerDef>& layers, const std::string& vector_dir = "")
    {
        config = config_from(xr_map_config_text(layers, {}, vector_dir));
        EXPECT_EQ(config->open_key(L"\\map"), XrConfiguration::OK);
        return read_map_configuration(&map, config.get(), context, nullptr);
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < map.get_layer_count(); ++i) {
            std::string n;
            // Cutting each character down to char is enough for the plain ASCII layer names used
            // here.
            for (const TCHAR* p = map.get_layer_info_at(i)->name.c_str(); *p; ++p)
                n += static_cast<char>(*p);
            out.push_back(n);
        }
        return out;
    }

    // Gives null for an unknown name or a layer of another class. An XrMapTxtLayer passes as an
    // XrGeomLayer, so tests that care about the exact class compare typeid instead.
    XrGeomLayer* geom(const TCHAR* name) { return dynamic_cast<XrGeomLayer*>(map.get_layer(XrString(name))); }

    XrTempRoot root;
    std::string dir;
    XrMapConfigContext context; // outlives the map's layers (declared first)
    XrMap map;
    XrMapView view;
    std::unique_ptr<XrMemoryConfiguration> config;
};

TEST_F(ConfigFixture, LayersInNumberOrderWithTheirFlags)
{
    // Defined in the order 30, 10, 20, so the expected "ten", "twenty", "thirty" can only come
    // from sorting by number.
    XrLayerDef a = def("thirty", 30), b = def("ten", 10, "maptxt"), c = def("twenty", 20);
    b.extra = {"visible=0", "pickable=0", "visibility_low=100", "visibility_high=2000", "double_bufferable=1"};
    // This layer and the next three are left out, for an unsupported type, no type, an unknown
    // style and an unknown storage, and the read still succeeds. Their numbers 5 to 8 would place
    // them before "ten", so one kept by mistake would show at the front of names().
    XrLayerDef raster = def("raster", 5, "raster");
    XrLayerDef untyped = def("untyped", 6, "");
    XrLayerDef unknown_vs = def("nostyle", 7);
    unknown_vs.visual_settings = "nosuch";
    XrLayerDef bad_storage = def("badstorage", 8);
    bad_storage.storage = "tape";
    ASSERT_EQ(read({a, b, c, raster, untyped, unknown_vs, bad_storage}), MapConfigOk);
    EXPECT_EQ(names(), (std::vector<std::string>{"ten", "twenty", "thirty"}));
    const XrMap::XrLayerInfo* ten = map.get_layer_info(XrString(L"ten"));
    EXPECT_FALSE(ten->visible);
    EXPECT_FALSE(ten->pickable);
    EXPECT_EQ(ten->lowest_scale, 100u);
    EXPECT_EQ(ten->highest_scale, 2000u);
    EXPECT_EQ(ten->kind, LayerMapText);
    EXPECT_TRUE(ten->layer->is_double_bufferable());
    EXPECT_NE(dynamic_cast<XrMapTxtLayer*>(ten->layer), nullptr);
    EXPECT_FALSE(map.get_layer(XrString(L"twenty"))->is_double_bufferable());
    EXPECT_EQ(geom(L"twenty")->get_storage()->get_member_count(), 1);
    EXPECT_EQ(geom(L"twenty")->get_storage()->get_member(0)->get_name(), XrString((dir + "/roads.qt").c_str()));
    // The background is the style named by "map_vs".
    ASSERT_NE(map.get_background(), nullptr);
    // A colour channel has 16 bits here, and the shift keeps its upper byte for the comparison
    // with 245.
    EXPECT_EQ(map.get_background()->get_background_brush().color.red >> 8, 245);
    // The view's limits come from the layers "a7" and "wa" (none here).
    XrRectangle extent;
    EXPECT_FALSE(view.get_map_extent(extent));
}

TEST_F(ConfigFixture, NameAlreadyInTheMapDropsTheConfiguredLayer)
{
    // A layer the application added first keeps its name; the configured
    // one of that name is deleted, not leaked.
    auto own_owned = std::make_unique<XrGeomLayer>(&map, nullptr, false);
    auto* own = own_owned.get();
    ASSERT_TRUE(map.add_layer(std::move(own_owned), XrString(L"a")));
    // The counter is a running total, so the check compares it with its value before the read.
    const int warnings = xr_map_warning_count();
    ASSERT_EQ(read({def("a", 1), def("b", 2)}), MapConfigOk);
    EXPECT_EQ(map.get_layer(XrString(L"a")), own);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(xr_map_warning_count(), warnings + 1);
}

TEST_F(ConfigFixture, DrawOptions)
{
    XrLayerDef keep = def("keep", 1), fallback = def("fallback", 2), set = def("set", 3);
    // There are three cases: -1 keeps the layer's own values (tolerances 0 and 7, outlines on), a
    // missing entry gives the reader's defaults (5 and 5, outlines and two phases off), and any
    // other value tested here is applied as given.
    keep.extra = {"draw_opt=-1", "outline_polygons=-1", "lines_in_2phases=-1"};
    set.extra = {"draw_opt=9", "outline_polygons=1", "lines_in_2phases=1"};
    ASSERT_EQ(read({keep, fallback, set}), MapConfigOk);
    EXPECT_EQ(geom(L"keep")->get_polygon_tolerance(), 0);
    EXPECT_EQ(geom(L"keep")->get_polyline_tolerance(), 7);
    EXPECT_TRUE(geom(L"keep")->get_outline_polygons());
    EXPECT_EQ(geom(L"fallback")->get_polygon_tolerance(), 5);
    EXPECT_EQ(geom(L"fallback")->get_polyline_tolerance(), 5);
    EXPECT_FALSE(geom(L"fallback")->get_outline_polygons());
    EXPECT_FALSE(geom(L"fallback")->get_lines_in_2phases());
    EXPECT_EQ(geom(L"set")->get_saved_polyline_tolerance(), 9);
    EXPECT_TRUE(geom(L"set")->get_saved_lines_in_2phases());
    EXPECT_TRUE(geom(L"set")->get_outline_polygons());
}

TEST_F(ConfigFixture, MemoryStorageAlwaysGivesAGeometryLayer)
{
    XrLayerDef poi = def("poi", 1, "poi");
    poi.storage = "memory";
    poi.resource.clear();
    ASSERT_EQ(read({poi}), MapConfigOk);
    XrLayer* layer = map.get_layer(XrString(L"poi"));
    ASSERT_NE(layer, nullptr);
    // typeid compares the exact class, where a dynamic_cast would accept a derived one too. The
    // "poi" type has no say in the class here but still sets the recorded kind.
    EXPECT_EQ(typeid(*layer), typeid(XrGeomLayer));
    EXPECT_EQ(map.get_layer_info(XrString(L"poi"))->kind, LayerPoi);
}

TEST_F(ConfigFixture, MissingLayerFileIsReported)
{
    XrLayerDef missing = def("missing", 1);
    missing.resource = dir + "/nosuch.qt";
    XrLayerDef not_geometry = def("garbage", 2);
    root.write_file("/media/mmc1/map/garbage.qt", "this is no geometry file");
    not_geometry.resource = dir + "/garbage.qt";
    // A bad file does not stop the read: "fine", last in order, is still loaded, and the return
    // code tells of the trouble. A file that exists but holds no geometry is listed as missing
    // too.
    ASSERT_EQ(read({missing, not_geometry, def("fine", 3)}), MapConfigMissingFiles);
    // The layers are there, without the storage.
    EXPECT_EQ(names(), (std::vector<std::string>{"missing", "garbage", "fine"}));
    EXPECT_EQ(geom(L"missing")->get_storage()->get_member_count(), 0);
    EXPECT_EQ(geom(L"garbage")->get_storage()->get_member_count(), 0);
    ASSERT_EQ(context.missing_files.get_num_items(), 2);
    // The order of the list is not part of the contract, so the path may be in either entry.
    const XrString first = *context.missing_files.get_item_ptr(0), second = *context.missing_files.get_item_ptr(1);
    const XrString expected((dir + "/nosuch.qt").c_str());
    EXPECT_TRUE(first == expected || second == expected);
}

TEST_F(ConfigFixture, HeapStoragesByPathAndByStoredName)
{
    XrLayerDef by_path = def("bypath", 1);
    by_path.storage = "heap";
    by_path.resource = dir + "/roads.heap";
    // Without a path, the reader looks in the vector directory for a file whose stored name equals
    // the layer's name, and so arrives at a.heap.
    XrLayerDef scanned = def("scanned", 2);
    scanned.storage = "heap";
    scanned.resource.clear();
    XrLayerDef nothing = def("nothing", 3);
    nothing.storage = "heap";
    nothing.resource.clear();
    // Given to show that it is not applied: the layer keeps its own polyline tolerance of 7.
    // Finding no file this way does not count as a missing file, so the result stays MapConfigOk.
    nothing.extra = {"draw_opt=9"};
    ASSERT_EQ(read({by_path, scanned, nothing}, dir + "/vector"), MapConfigOk);
    EXPECT_EQ(geom(L"bypath")->get_storage()->get_member_count(), 1);
    ASSERT_EQ(geom(L"scanned")->get_storage()->get_member_count(), 1);
    EXPECT_EQ(geom(L"scanned")->get_storage()->get_member(0)->get_name(), XrString((dir + "/vector/a.heap").c_str()));
    // Neither a path nor a file of its name: no draw options either.
    EXPECT_EQ(geom(L"nothing")->get_storage()->get_member_count(), 0);
    EXPECT_EQ(geom(L"nothing")->get_polyline_tolerance(), 7);
    // The heap layer draws its road.
    XrDCHandleRec* dc = xr_recording_dc(800, 480);
    XrGdiRecording::instance().clear();
    // Called on the layer itself and not through the map, so the recording holds this layer's
    // calls alone. The single road gives two draw_polyline calls.
    geom(L"bypath")->draw(dc, &view);
    EXPECT_EQ(XrGdiRecording::instance().count("draw_polyline"), 2);
    XrGDI::delete_dc(dc);
}

// Builds a text layer where the reader would otherwise make a plain geometry layer. It shows which
// font name it read by using the name's length as the first tolerance: the fallback "arial" gives
// 5.
std::unique_ptr<XrGeomLayer> label_factory(
    XrMap* map, XrVisualSetting* vs, XrConfiguration& config, XrMapConfigContext&)
{
    auto layer = std::make_unique<XrMapTxtLayer>(map, vs, false);
    XrString font;
    const TCHAR* fallback = L"arial";
    config.get_string(L"street_font_name", font, fallback);
    layer->set_tolerances(static_cast<int>(font.length()), 1);
    return layer;
}

TEST_F(ConfigFixture, KindsToComeUseTheirRegisteredFactory)
{
    // Without a factory a label layer still draws its data as geometry.
    ASSERT_EQ(read({def("road", 1, "linelabel"), def("numbers", 2, "RoadNumber")}), MapConfigOk);
    const XrLayer* road_layer = map.get_layer(XrString(L"road"));
    EXPECT_EQ(typeid(*road_layer), typeid(XrGeomLayer));
    EXPECT_EQ(map.get_layer_info(XrString(L"road"))->kind, LayerLineLabel);
    EXPECT_EQ(map.get_layer_info(XrString(L"numbers"))->kind, LayerRoadNumber);

    // The registration belongs to no particular map and would carry over into later reads. It is
    // undone right after the read, ahead of the ASSERT_NE that would leave the test early on
    // failure.
    register_configured_layer_kind(LayerLineLabel, label_factory);
    XrMap other;
    auto cfg = config_from(xr_map_config_text({def("road", 1, "linelabel")}));
    ASSERT_EQ(cfg->open_key(L"\\map"), XrConfiguration::OK);
    XrMapConfigContext ctx;
    EXPECT_EQ(read_map_configuration(&other, cfg.get(), ctx, nullptr), MapConfigOk);
    register_configured_layer_kind(LayerLineLabel, nullptr);
    auto* road = dynamic_cast<XrMapTxtLayer*>(other.get_layer(XrString(L"road")));
    ASSERT_NE(road, nullptr);
    // "draw_opt" (5) is applied after the factory; the factory saw the default font name.
    EXPECT_EQ(road->get_saved_polygon_tolerance(), 5);
}

TEST_F(ConfigFixture, SectionFailuresEndTheRead)
{
    // Each text gets a map and a context of its own, so what a broken read leaves behind cannot
    // affect the next case.
    auto failing = [&](const std::string& text) {
        XrMap m;
        XrMapConfigContext ctx;
        auto cfg = config_from(text);
        cfg->open_key(L"\\map");
        return read_map_configuration(&m, cfg.get(), ctx, nullptr);
    };
    const std::string good = xr_map_config_text({def("a", 1)});
    // The unchanged text has to pass first, so that each failure below can be put down to its own
    // edit.
    EXPECT_EQ(failing(good), MapConfigOk);
    // No symbol library key, an unreadable library, no layers key, a broken style.
    std::string t = good;
    // The number is the length of the header with its newline. If the header were not in the text,
    // find() would return npos and replace() would throw, so a change in the text's format cannot
    // go unnoticed.
    t.replace(t.find("[\\map\\symbol_libs]\n"), 19, "");
    EXPECT_EQ(failing(t), MapConfigFailed);
    t = good;
    t.replace(t.find("[\\map\\symbol_libs]\n"), 19, "[\\map\\symbol_libs]\nlib=" + dir + "/nosuch.lib\n");
    EXPECT_EQ(failing(t), MapConfigFailed);
    t = good;
    t.replace(t.find("[\\map\\layers]\n"), 14, "");
    // The layer's own key is renamed as well, since it would otherwise still lie under the key
    // that is meant to be absent.
    t.replace(t.find("[\\map\\layers\\a]"), 15, "[\\map\\other\\a]");
    EXPECT_EQ(failing(t), MapConfigFailed);
    t = good;
    // The header stays and a bad entry is put right after it. A style that cannot be read ends the
    // whole read, whereas a layer that names an unknown style is merely dropped.
    t.replace(t.find("[\\map\\visual_settings\\city\\lines]\n"), 34, "[\\map\\visual_settings\\city\\lines]\n1=99,99,1\n");
    EXPECT_EQ(failing(t), MapConfigFailed);
}

TEST_F(ConfigFixture, ReloadKeepsTheOldLayerUntilTheNewOneIsRead)
{
    ASSERT_EQ(read({def("a", 1), def("b", 2), def("c", 3)}), MapConfigOk);
    // Kept for its address only; it must not be dereferenced after a successful reload. The new
    // address is sure to differ only if the new layer is made while the old one still exists.
    XrLayer* old_b = map.get_layer(XrString(L"b"));
    ASSERT_EQ(config->open_key(L"\\map"), XrConfiguration::OK);
    // 0 means the layer was replaced, 1 that the map was left as it was. The new layer takes over
    // the old one's place, so "b" stays between "a" and "c".
    EXPECT_EQ(reload_layer(&map, XrString(L"b"), config.get(), context, nullptr), 0);
    EXPECT_NE(map.get_layer(XrString(L"b")), old_b);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(reload_layer(&map, XrString(L"zz"), config.get(), context, nullptr), 1);

    // A definition that no longer gives a layer keeps the one in the map.
    XrLayerDef broken = def("b", 2);
    // No style has this name, so the definition gives no layer and the reload has nothing to put
    // in place of the current one.
    broken.visual_settings = "gone";
    config = config_from(xr_map_config_text({def("a", 1), broken, def("c", 3)}));
    ASSERT_EQ(config->open_key(L"\\map"), XrConfiguration::OK);
    XrLayer* current = map.get_layer(XrString(L"b"));
    EXPECT_EQ(reload_layer(&map, XrString(L"b"), config.get(), context, nullptr), 1);
    EXPECT_EQ(map.get_layer(XrString(L"b")), current);
}

TEST_F(ConfigFixture, GeneratedCityDrawsAtMost80SeparateTexts)
{
    XrCityOptions options;
    // Sets the city's origin 2000 units before kCentre on both axes, so that the views centred
    // there look at the city and not at its corner.
    options.origin_x = kCentre.x - 2000;
    options.origin_y = kCentre.y - 2000;
    std::string error;
    ASSERT_TRUE(xr_write_city_map(dir + "/city", options, error)) << error;
    std::string text = XrTempRoot::read_file(dir + "/city/mapcfg.txt");
    config = config_from(text);
    ASSERT_EQ(config->open_key(L"\\map"), XrConfiguration::OK);
    ASSERT_EQ(read_map_configuration(&map, config.get(), context, nullptr), MapConfigOk);
    EXPECT_EQ(names(), (std::vector<std::string>{"wa", "a7", "txt"}));
    // The view was set up while the map was still empty. Handing it the map again lets it take its
    // limits from the layers that are there now.
    view.set_map(&map);
    XrRectangle extent;
    ASSERT_TRUE(view.get_map_extent(extent));
    EXPECT_EQ(view.get_limits(), extent);

    XrDCHandleRec* dc = xr_recording_dc(800, 480);
    for (unsigned scale : {5000u, 20000u, 60000u, 250000u}) {
        ASSERT_TRUE(view.set_center_and_scale(&kCentre, scale, true));
        XrGdiRecording::instance().clear();
        view.draw(dc, nullptr, XrMap::AllLayers, -1, -1);
        const auto texts = XrGdiRecording::instance().find("draw_bidi_text");
        // Each label is recorded as three draw_bidi_text calls, so a count that is not a multiple
        // of three would make the division and the index steps below meaningless.
        ASSERT_EQ(texts.size() % 3, 0u);
        EXPECT_LE(texts.size() / 3, 80u) << scale;
        if (scale >= 20000) { // the closest view may fall between the names
            EXPECT_GT(texts.size(), 0u) << scale;
        }
        // Takes the last call of each group of three as the label's rectangle: with six calls
        // these are indexes 2 and 5. Starting j after i compares each pair once and no label with
        // itself.
        for (size_t i = 2; i < texts.size(); i += 3)
            for (size_t j = i + 3; j < texts.size(); j += 3) {
                const XrRectangle a(static_cast<int>(texts[i]->args[0]), static_cast<int>(texts[i]->args[1]),
                                    static_cast<int>(texts[i]->args[2]), static_cast<int>(texts[i]->args[3]));
                const XrRectangle b(static_cast<int>(texts[j]->args[0]), static_cast<int>(texts[j]->args[1]),
                                    static_cast<int>(texts[j]->args[2]), static_cast<int>(texts[j]->args[3]));
                // Strict comparisons let labels touch: one ending at 100 and another starting at
                // 100 do not overlap.
                EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                    << scale << ": overlapping labels";
            }
        // Polygons and lines must appear at each scale, which shows that the view really had the
        // city in it even where no text was drawn.
        EXPECT_GT(XrGdiRecording::instance().count("draw_polygon_outlined"), 0) << scale;
        EXPECT_GT(XrGdiRecording::instance().count("draw_polyline"), 0) << scale;
    }
    XrGDI::delete_dc(dc);
}

} // namespace
