// kestrova-probe render: draws a map folder's map through the real layers
// into a PNG file. The layers come from MAPDIR/mapcfg.txt (key "\map"), or,
// for a card's map folder, from its "kestrova/maemo.reg"; the "projection"
// value of mapcfg.txt or of mapdata.ini turns LAT,LON into map units (without
// one they are map units: LON the x, LAT the y). Without a display the drawing runs under a
// private Xvfb.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "common/addr/xr_addraccessor.h"
#include "common/bmloader/xr_bitmap_loader.h"
#include "common/corvanel_core/impl/xr_poiproviderimpl.h"
#include "common/map/xr_poilayer.h"
#include "common/base/xr_singleton.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/gdi/xr_gdi.h"
#include "common/geometry/xr_projection.h"
#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapconfig.h"
#include "common/map/xr_maplayerkinds.h"
#include "common/map/xr_mapview.h"
#include "common/misc/xr_path_resolver.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/ui/fonts/xr_fontrepository_maemo.h"
#include "tools/mapstyle/xr_pixmap_dc.h"
#include "tools/mapstyle/xr_private_display.h"
#include "tools/probe/probe.h"

// Font caches that fontconfig keeps for the life of the process.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    // The leak sanitizer's runtime looks this function up by its C name and ignores leaks whose
    // stack matches the pattern. Nothing here calls it, so the "used" attribute keeps it from
    // being dropped.
    return "leak:libfontconfig\n";
}

namespace {

const TCHAR* const CARD_CONFIG_ROOT = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnok";

// The drawing's fonts, the registered repository for as long as they live.
class XrProbeFonts {
public:
    XrProbeFonts()
    {
        // Initialised before it is registered, so whoever looks the repository up finds it ready.
        fonts.initialize();
        XrSingleton::set_instance(XrString(L"XrFontRepository"), &fonts);
    }
    ~XrProbeFonts() { XrSingleton::set_instance(XrString(L"XrFontRepository"), nullptr); }
    // The registration holds the address of this object's own member, and the destructor clears
    // it; a copy going away would unregister the original's fonts.
    XrProbeFonts(const XrProbeFonts&) = delete;
    XrProbeFonts& operator=(const XrProbeFonts&) = delete;

private:
    XrFontRepositoryMaemo fonts;
};

int run_render(const std::vector<std::string>& args);

XrProbeCommand render_cmd("render",
                          "MAPDIR --center LAT,LON --scale S [--rotation DEG] [--3d] [--size WxH] -o OUT.png "
                          "[--frames N]",
                          "draws the map to a PNG; --frames N redraws N times and prints the median frame time",
                          run_render);

struct Options {
    std::string map_dir;
    double lat = 0, lon = 0;
    bool has_center = false;
    unsigned scale = 0;
    int rotation = 0;
    bool is_3d = false;
    int width = 800, height = 480;
    std::string out;
    int frames = 0;
};

// Walks the arguments once, with ++i consuming an option's value. An option that takes a value
// matches only when another argument follows, so a trailing "--scale" drops to the last branch and
// fails, as does a second folder name. A repeated option overrides the earlier one.
bool parse(const std::vector<std::string>& args, Options& o)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--center" && has_value) {
            if (!probe_parse_lat_lon(args[++i], o.lat, o.lon))
                return false;
            o.has_center = true;
        } else if (a == "--scale" && has_value) {
            // The lower bound of 1 keeps zero free to mean "not given", which the final check
            // relies on.
            int v = 0;
            if (!probe_parse_int(args[++i], 1, 1000000000, v))
                return false;
            o.scale = static_cast<unsigned>(v);
        } else if (a == "--rotation" && has_value) {
            if (!probe_parse_int(args[++i], -360, 360, o.rotation))
                return false;
        } else if (a == "--3d") {
            o.is_3d = true;
        } else if (a == "--size" && has_value) {
            const std::string& size = args[++i];
            // Split at the first "x": "800x480" gives width 800 and height 480, each limited to
            // 1..8192. Without an "x" the option is refused.
            const size_t x = size.find('x');
            if (x == std::string::npos || !probe_parse_int(size.substr(0, x), 1, 8192, o.width) ||
                !probe_parse_int(size.substr(x + 1), 1, 8192, o.height))
                return false;
        } else if (a == "-o" && has_value) {
            o.out = args[++i];
        } else if (a == "--frames" && has_value) {
            if (!probe_parse_int(args[++i], 1, 1000000, o.frames))
                return false;
        } else if (!a.empty() && a[0] != '-' && o.map_dir.empty()) {
            o.map_dir = a;
        } else {
            return false;
        }
    }
    // The folder, centre and scale are required. has_center is a flag of its own because 0,0 is a
    // usable centre. The output file may be left out only with --frames, where the printed time is
    // the result.
    return !o.map_dir.empty() && o.has_center && o.scale != 0 && (!o.out.empty() || o.frames > 0);
}

// Street names come from the card's address database, looked up by road
// gid as in the program.
void use_street_names(XrMap* map, XrAddrAccessor& addr)
{
    // The cast gives null when the layer is not a line label layer; the map is then drawn without
    // these names. Failing to open the database has the same mild effect.
    auto* road = dynamic_cast<XrLineLabelLayer*>(map->get_layer(XrString(L"road")));
    XrStorageAccessor* storage = open_storage_accessor(XrString(L"?:/mapdata/addr.dat"), true);
    if (storage != nullptr) {
        addr.set_storage(storage);
        if (road != nullptr && addr.open() == XrAddrAccessor::OK)
            road->set_addr_accessor(&addr);
    }
}

// POI icons: the standard icon strips of the shipped map bitmaps, icon n
// for POI class n (what the POI provider gives the layer in the program).
void use_poi_icons(XrMap* map, XrIcon (&poi_strips)[3])
{
    auto* poi = dynamic_cast<XrPoiLayer*>(map->get_layer(XrString(L"poi")));
    XrBitmapLoader::initialize(XrPathResolver::resolve(XrString(L"?:/kestrova/images")), XrString(L"maemo"));
    const unsigned int ids[3] = {XrPoiProviderImpl::SMALL_STRIP, XrPoiProviderImpl::NORMAL_STRIP,
                                 XrPoiProviderImpl::LARGE_STRIP};
    // The flag carries the first failure along: a missing layer, index or strip stops the loading,
    // so the layer gets all three sizes or no set. The height test also protects the division
    // below.
    bool loaded = poi != nullptr && XrBitmapLoader::load_index(XrString(L"map_bitmaps.def"));
    for (int i = 0; i < 3 && loaded; ++i)
        loaded = XrBitmapLoader::load_bitmap_internal(ids[i], poi_strips[i], false) && poi_strips[i].height() > 0;
    if (loaded) {
        XrPoiLayerIconSet set;
        // Icons are square and lie side by side, so a small strip of 320 by 16 pixels holds 20.
        // The count from the small strip is used for the other two sizes as well.
        set.count = poi_strips[0].width() / poi_strips[0].height();
        set.small = poi_strips[0].bitmap();
        set.small_mask = poi_strips[0].mask();
        set.medium = poi_strips[1].bitmap();
        set.medium_mask = poi_strips[1].mask();
        set.large = poi_strips[2].bitmap();
        set.large_mask = poi_strips[2].mask();
        set.small_id = ids[0];
        set.medium_id = ids[1];
        set.large_id = ids[2];
        poi->add_icon_set(set, true);
    }
}

// The map's projection: a card's from "mapdata/mapdata.ini", else the
// configuration's; none when neither names one.
std::unique_ptr<XrProjection> map_projection(const XrProbeCardRoot* card, XrStorageConfiguration& config)
{
    XrString projection_text;
    std::unique_ptr<XrProjection> projection;
    // For a card only "mapdata.ini" is asked: if it is missing or names no projection, the
    // configuration's own value is not tried and the null projection below is used.
    if (card != nullptr) {
        XrStorageAccessor* ini = open_storage_accessor(XrString((card->root() + "mapdata/mapdata.ini").c_str()), true);
        if (ini != nullptr) {
            XrStorageConfiguration settings(ini, L"");
            if (settings.open(true) == XrConfiguration::OK && settings.open_key(L"\\general") == XrConfiguration::OK &&
                settings.get_string(L"projection", projection_text) == XrConfiguration::OK)
                projection.reset(create_projection(projection_text));
        }
    } else if (config.get_string(L"projection", projection_text) == XrConfiguration::OK) {
        projection.reset(create_projection(projection_text));
    }
    // This also covers a null result from create_projection(), so the caller can use the returned
    // object without a test.
    if (!projection)
        projection = std::make_unique<XrNullProjection>();
    return projection;
}

// Sets the view over the map as the options ask; false with the reason
// printed.
bool set_up_view(XrMapView& view, XrMap* map, const Options& o, XrPoint centre)
{
    view.set_map(map);
    view.set_screen_size(XrSize(o.width, o.height));
    view.set_visible_rect(XrRectangle(0, 0, o.width, o.height));
    view.set_default_scale_reference();
    view.set_limits(XrRectangle()); // draw wherever asked
    if (!view.set_center_and_scale(&centre, o.scale, true)) {
        std::fprintf(stderr, "kestrova-probe render: the centre lies outside the map\n");
        return false;
    }
    view.set_rotation(o.rotation);
    if (o.is_3d) {
        // The depth values are derived from the world rectangle, so this has to follow the centre,
        // scale and rotation. The lower bound of 1 keeps an empty rectangle from giving a zero
        // width. With 4000 units across, the last three arguments below are 8000, 24000 and 2000.
        const XrRectangle w = view.get_world_rect();
        const int across = std::max(1, w.right - w.left);
        map->set_3d(true);
        view.set_tilt(44);
        view.set_factor_3d(view.get_pixels_per_unit());
        view.set_3d_parameters(1000, 200, 80, across * 2, across * 6, across / 2);
    }
    return true;
}

// Draws the frames asked for, printing their median time when timed.
void draw_frames(XrMapView& view, XrPixmapDC& target, const Options& o)
{
    // Without --frames one frame is still drawn, for the PNG, but its time is not printed.
    const int frames = o.frames > 0 ? o.frames : 1;
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        view.draw(target.dc, nullptr, XrMap::AllLayers, -1, -1);
        // Drawing requests are queued for the X server. Waiting until it has processed them makes
        // the measured time cover the drawing itself and not just the sending.
        gdk_display_sync(gdk_display_get_default());
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (o.frames > 0) {
        std::sort(times.begin(), times.end());
        // For an even number of frames this takes the upper of the two middle values: the third of
        // four sorted times.
        std::printf("frames %d median %.2f ms\n", o.frames, times[times.size() / 2]);
    }
}

int run_render(const std::vector<std::string>& args)
{
    Options o;
    if (!parse(args, o))
        return probe_usage(render_cmd);

    // Declared ahead of everything that draws, so it is destroyed after them on every return.
    // ensure() has to come before gtk_init_check(), which opens the display.
    XrPrivateDisplay private_display;
    if (!private_display.ensure()) {
        std::fprintf(stderr, "kestrova-probe render: no display and Xvfb could not be started\n");
        return 1;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "kestrova-probe render: cannot open the display\n");
        return 1;
    }
    XrGDI::init_stock_objects();
    const XrProbeFonts fonts;

    // A folder with "mapcfg.txt" (key "\\map"), or a card's map folder: the
    // layers of "kestrova/maemo.reg", "?:" paths resolved on the card and the
    // projection of "mapdata/mapdata.ini".
    std::string cfg_path = o.map_dir + "/mapcfg.txt";
    std::unique_ptr<XrProbeCardRoot> card;
    std::unique_ptr<XrPathResolver> resolver;
    XrString card_root;
    // A "mapcfg.txt" takes precedence; only without one is the folder tried as a card. If that
    // fails too, cfg_path still names "mapcfg.txt", and that name appears in the error below. From
    // here on a non-null resolver is the sign that a card is being drawn.
    if (!probe_file_exists(cfg_path)) {
        card = std::make_unique<XrProbeCardRoot>(o.map_dir);
        if (!card->root().empty()) {
            cfg_path = card->root() + "kestrova/maemo.reg";
            card_root = XrString(card->root().c_str());
            resolver = std::make_unique<XrPathResolver>(card_root.c_str());
            set_path_resolver(resolver.get());
        }
    }
    XrStorageAccessor* accessor = open_storage_accessor(XrString(cfg_path.c_str()), true);
    if (accessor == nullptr) {
        std::fprintf(stderr, "kestrova-probe render: cannot open %s\n", cfg_path.c_str());
        return 1;
    }
    auto config = std::make_unique<XrStorageConfiguration>(accessor, resolver ? CARD_CONFIG_ROOT : L"");
    if (config->open(true) != XrConfiguration::OK) {
        std::fprintf(stderr, "kestrova-probe render: %s is not a configuration file\n", cfg_path.c_str());
        return 1;
    }
    // A card's settings are reached through the root passed above, while "mapcfg.txt" needs its
    // key selected. map_projection() later reads from this same object without choosing a key
    // itself.
    if (!resolver)
        config->open_key(L"\\map");

    XrMapConfigContext context;
    auto map = std::make_unique<XrMap>();
    // The layer kinds are registered before the configuration is read, so that they are known when
    // the reader comes to the layers.
    register_map_layer_kinds();
    const int rc = read_map_configuration(map.get(), config.get(), context, nullptr);
    // Only this result ends the run. Layer files that could not be used are listed on standard
    // error, and the drawing goes on without them.
    if (rc == MapConfigFailed) {
        std::fprintf(stderr, "kestrova-probe render: cannot read the map configuration\n");
        return 1;
    }
    for (int i = 0; i < context.missing_files.get_num_items(); ++i)
        std::fprintf(stderr, "kestrova-probe render: layer file not usable: %ls\n",
                     context.missing_files.get_item_ptr(i)->c_str());

    XrAddrAccessor addr;
    if (resolver)
        use_street_names(map.get(), addr);

    // The strips live here and not in use_poi_icons() because the layer is given their bitmaps and
    // masks and draws only after that function has returned.
    XrIcon poi_strips[3];
    if (resolver)
        use_poi_icons(map.get(), poi_strips);

    // The resolver decides, not the card pointer: a card object is also created for a folder that
    // turns out to have no card root.
    const std::unique_ptr<XrProjection> projection = map_projection(resolver ? card.get() : nullptr, *config);
    XrPoint centre;
    // Longitude goes first, the reverse of the LAT,LON order on the command line, because it
    // becomes the x coordinate.
    if (!projection->to_map(o.lon, o.lat, centre.x, centre.y)) {
        std::fprintf(stderr, "kestrova-probe render: the centre lies outside the map's projection\n");
        return 1;
    }

    XrMapView view(nullptr);
    if (!set_up_view(view, map.get(), o, centre))
        return 1;

    XrPixmapDC target(o.width, o.height);
    draw_frames(view, target, o);
    // With --frames and no -o the run is for timing only and no file is written.
    if (!o.out.empty() && !target.save_png(o.out)) {
        std::fprintf(stderr, "kestrova-probe render: cannot write %s\n", o.out.c_str());
        return 1;
    }
    // Released by hand because locals are destroyed in reverse order: addr and poi_strips,
    // declared after the map, would otherwise go before the layers that were given them.
    map.reset();
    if (resolver)
        set_path_resolver(nullptr);
    return 0;
}

} // namespace
