// Frames of a compiled region (40 km of countryside, country roads every
// 2 km, a motorway and a town of streets every 10 km, as make_region.py
// writes it) read through its own layer configuration and address
// database, drawn into an 800 x 480 X pixmap flat and in perspective,
// waiting for the server each frame (a private Xvfb when there is no
// display). The view is on a town's south-west corner.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_city.h"
#include "bench_surface.h"
#include "common/addr/xr_addraccessor.h"
#include "common/base/xr_singleton.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/geometry/xr_projection.h"
#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapconfig.h"
#include "common/map/xr_maplayerkinds.h"
#include "common/map/xr_mapview.h"
#include "common/misc/xr_path_resolver.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/ui/fonts/xr_fontrepository_maemo.h"

namespace fs = std::filesystem;

namespace {

const std::string REGION = XR_BENCH_REGION_DIR;

std::unique_ptr<XrProjection> region_projection()
{
    std::ifstream ini(REGION + "/mapdata.ini");
    std::string line, text;
    while (std::getline(ini, line))
        if (line.rfind("projection=", 0) == 0)
            text = line.substr(11);
    return std::unique_ptr<XrProjection>(text.empty() ? nullptr : create_projection(XrString(text.c_str())));
}

// The region on a card as the program finds it: "mapdata" with the map's
// files and "kestrova/maemo.reg".
class XrBenchRegion {
public:
    XrBenchRegion() : view(nullptr)
    {
        char dir_template[] = "/tmp/xr-bench-region-XXXXXX";
        if (mkdtemp(dir_template) == nullptr)
            fail("no temporary folder");
        dir = dir_template;
        const fs::path card = fs::path(dir) / "card";
        fs::create_directories(card / "mapdata");
        fs::create_directories(card / "kestrova");
        for (const auto& e : fs::directory_iterator(REGION))
            fs::create_symlink(e.path(), card / "mapdata" / e.path().filename());
        fs::create_symlink(fs::path(REGION) / "maemo.reg", card / "kestrova" / "maemo.reg");
        card_root = XrString((card.string() + "/").c_str());
        resolver = std::make_unique<XrPathResolver>(card_root.c_str());
        set_path_resolver(resolver.get());

        XrGDI::init_stock_objects();
        fonts = std::make_unique<XrFontRepositoryMaemo>();
        fonts->initialize();
        XrSingleton::set_instance(XrString(L"XrFontRepository"), fonts.get());

        XrStorageAccessor* reg =
            open_storage_accessor(XrString((card / "kestrova" / "maemo.reg").string().c_str()), true);
        if (reg == nullptr)
            fail("the layer configuration does not open");
        config = std::make_unique<XrStorageConfiguration>(reg, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnok");
        if (config->open(true) != XrConfiguration::OK)
            fail("the layer configuration does not read");
        register_map_layer_kinds();
        if (read_map_configuration(&map, config.get(), context, nullptr) == MapConfigFailed)
            fail("the map configuration does not read");
        addr.set_storage(open_storage_accessor(XrString(L"?:/mapdata/addr.dat"), true));
        if (addr.open() != XrAddrAccessor::OK)
            fail("the address database does not open");
        road = dynamic_cast<XrLineLabelLayer*>(map.get_layer(XrString(L"road")));
        if (road == nullptr)
            fail("no road layer");
        road->set_addr_accessor(&addr);

        // The town whose centre lies 5 km south-west of the region's centre,
        // seen from its south-west corner: streets, country roads and fields.
        const std::unique_ptr<XrProjection> projection = region_projection();
        const double lat = 31.0 - 5900.0 / 111320.0;
        const double lon = -24.0 - 5900.0 / (111320.0 * std::cos(31.0 * 3.14159265358979 / 180.0));
        if (!projection || !projection->to_map(lon, lat, centre.x, centre.y))
            fail("the region's projection does not read");
        view.set_map(&map);
        view.set_screen_size(XrSize(800, 480));
        view.set_visible_rect(XrRectangle(0, 0, 800, 480));
        view.set_default_scale_reference();
        view.set_limits(XrRectangle());
    }
    ~XrBenchRegion()
    {
        road->set_addr_accessor(nullptr);
        set_path_resolver(nullptr);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The view at a scale, flat or in perspective, as the dense city's.
    void set_view(unsigned scale, bool is_3d)
    {
        xr_bench_set_view(map, view, centre, scale, is_3d);
        XrLineLabelLayer::invalidate_3d_width_tables();
    }

    static void fail(const char* what)
    {
        std::fprintf(stderr, "bench: %s\n", what);
        std::abort();
    }

    std::string dir;
    XrString card_root;
    std::unique_ptr<XrPathResolver> resolver;
    std::unique_ptr<XrFontRepositoryMaemo> fonts;
    std::unique_ptr<XrStorageConfiguration> config;
    XrMapConfigContext context;
    XrMap map;
    XrAddrAccessor addr;
    XrLineLabelLayer* road = nullptr;
    XrPoint centre;
    XrMapView view;
};

using Surface = XrBenchSurface<XrBenchRegion>;

void BM_RegionRenderFrame(benchmark::State& state)
{
    Surface& s = Surface::get();
    if (!s.ready) {
        state.SkipWithError("no X display and no Xvfb");
        return;
    }
    s.scene->set_view(static_cast<unsigned>(state.range(0)), state.range(1) != 0);
    XrMapView& view = s.scene->view;
    xr_bench_first_frame(view, s.target->dc);
    for (auto _ : state) {
        view.draw(s.target->dc, nullptr, XrMap::AllLayers, -1, -1);
        gdk_display_sync(gdk_display_get_default());
    }
    state.counters["labels"] = static_cast<double>(s.scene->road->get_placed_labels().size());
}

BENCHMARK(BM_RegionRenderFrame)
    ->ArgNames({"scale", "3d"})
    ->ArgsProduct({{5000, 10000, 20000, 50000, 100000, 250000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
