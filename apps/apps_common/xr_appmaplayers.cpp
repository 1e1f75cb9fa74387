/*
 * Answers the map window and the route layer from the shared set of providers, and gives the route
 * layer what it needs from an opened map. The set is held by reference and read again at each
 * question, so a provider that comes or goes is noticed without further wiring. A missing one
 * gives a neutral answer such as false, 0 or the base class's value. Drawing goes straight through
 * to the map view, while the safety screen and the panel height come from the route provider's
 * current layer.
 */
#include "apps/apps_common/xr_appmaplayers.h"

#include <cstdio>

#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_mapsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/corvanel_core/interfaces/xr_positionprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapview.h"
#include "common/misc/xr_path_resolver.h"
#include "common/update/xr_soundsetcatalogue.h"

namespace {

// The open map's route layer, or null.
XrRouteLayer* route_layer(XrRouteProvider* route) { return route != nullptr ? route->get_route_layer2() : nullptr; }

} // namespace

XrMapRouteLayer* XrAppMapLayers::create_route_layer(XrEventloopBase* event_loop, XrMap* map, XrAudioPlayer* audio)
{
    return new XrAppRouteLayer(event_loop, map, audio);
}

// Street labels reach the route layer here and through set_road_layer. In both, the cast passes
// over a layer that is not a line label layer; here the kind must be 1 as well.
void XrAppRouteLayer::attach_layer(XrMap::XrLayerInfo& info)
{
    if (info.kind == 1) {
        if (auto* labels = dynamic_cast<XrLineLabelLayer*>(info.layer))
            set_street_label_layer(labels);
    }
}

void XrAppRouteLayer::set_road_layer(XrLayer* road, XrGeomStorage*)
{
    if (auto* labels = dynamic_cast<XrLineLabelLayer*>(road))
        set_street_label_layer(labels);
}

// Finds the road layer's entry by its pointer. A limit of 0 counts as no limit and leaves the
// route layer's own value alone; a highest scale of 50000 becomes a limit of 50000.
void XrAppRouteLayer::take_road_layer_values(XrLayer* road)
{
    XrMap* m = get_map();
    if (m == nullptr || road == nullptr)
        return;
    for (int i = 0; i < m->get_layer_count(); ++i) {
        const XrMap::XrLayerInfo* info = m->get_layer_info_at(i);
        if (info->layer == road) {
            if (info->highest_scale > 0)
                set_scale_limit(static_cast<int>(info->highest_scale));
            return;
        }
    }
}

// False only without geometry. A failed initialize is logged and still gives true, since the
// caller's route line does not depend on the pictures.
bool XrAppRouteLayer::set_road_data(XrGeomStorage* geometry, XrAddrAccessor* addr)
{
    if (geometry == nullptr)
        return false;
    if (!initialize(geometry, addr))
        std::fprintf(stderr, "kestrova-navigator: the guidance pictures did not load; no guidance box\n");
    load_safety_screen_images();
    return true;
}

bool XrAppRouteLayerHost::has_map_view_provider()
{
    return providers.views != nullptr;
}

bool XrAppRouteLayerHost::redraw_map_window()
{
    // The window is asked for at each call and not kept, so one that is made later or is already
    // gone is handled.
    XrMapWindow* w = window(data);
    if (w == nullptr)
        return false;
    w->redraw(true, false, -1, -1);
    return true;
}

int XrAppRouteLayerHost::get_routing_mode()
{
    XrRouteProvider* route = providers.route;
    return route != nullptr ? route->get_routing_mode() : 0;
}

XrString XrAppRouteLayerHost::get_sounds_path()
{
    // The layer also looks at the folder itself: the platform's separators.
    return backslashes_to_slashes(XrSoundsetCatalogue::get_voice_root());
}

double XrAppRouteLayerHost::get_scale_factor()
{
    XrMapViewProvider* provider = providers.views;
    return provider != nullptr ? provider->get_scale_factor() : XrRouteLayerHost::get_scale_factor();
}

int XrAppRouteLayerHost::get_distance_units()
{
    XrMapSettingsProvider* settings = providers.map_settings;
    return settings != nullptr ? settings->get_measurement_system() : 0;
}

bool XrAppMapWindowView::has_map() { return view->get_map() != nullptr; }

void XrAppMapWindowView::draw_map(XrDCHandleRec* dc, int pass, int arg1, int arg2)
{
    // Pass 1 draws the buffered layers; any other number draws the unbuffered ones.
    view->draw(dc, nullptr, pass == 1 ? XrMap::BufferedLayers : XrMap::UnbufferedLayers, arg1, arg2);
}

void XrAppMapWindowView::notify_draw(XrDCHandleRec* dc) { view->notify_draw(dc); }

void XrAppMapWindowView::set_screen_size(const XrSize& size)
{
    // Only a size of 0 by 0 is dropped, so the view keeps its last one; 0 by 480 still goes
    // through.
    if (size.width != 0 || size.height != 0)
        view->set_screen_size(size);
}

XrSize XrAppMapWindowView::get_screen_size() { return XrSize(view->get_screen_width(), view->get_screen_height()); }

void XrAppMapWindowView::set_update_rect(const XrRectangle* rect)
{
    if (rect == nullptr)
        view->set_override_rect(nullptr);
}

void XrAppMapWindowView::set_visible_rect(const XrRectangle& rect) { view->set_visible_rect(rect); }

std::string XrAppMapWindowView::get_draw_state()
{
    // A text key of scale, rotation and 3D flag, such as "25000 90 1". The centre is not part of
    // it, so moving the map alone leaves the key unchanged.
    return std::to_string(view->get_scale_value()) + " " + std::to_string(view->get_rotation()) + " " +
           (view->is_3d() ? "1" : "0");
}

XrMapWindowPlace XrAppMapWindowView::get_place()
{
    return XrMapWindowPlace{view->get_centre(), view->get_scale_value(), view->get_rotation(), view->is_3d()};
}

bool XrAppMapWindowView::has_route_provider() { return providers.route != nullptr; }

bool XrAppMapWindowView::has_route()
{
    XrRouteProvider* route = providers.route;
    return route != nullptr && route->has_route();
}

int XrAppMapWindowView::get_route_panel_top()
{
    XrRouteLayer* layer = route_layer(providers.route);
    int top = 0, band = 0;
    // Without a route layer, or when the drawer has no sizes to give, the panel counts as 0 high.
    // The band is fetched only because the call fills both.
    if (layer == nullptr || !layer->get_drawer().get_panel_sizes(top, band, nullptr, nullptr))
        return 0;
    return top;
}

void XrAppMapWindowView::draw_route_overlays(XrDCHandleRec* dc, const XrSize& screen)
{
    if (XrRouteLayer* layer = route_layer(providers.route))
        layer->draw_safety_screen(dc, XrPoint(screen.width, screen.height));
}

bool XrAppMapWindowView::use_alternate_units()
{
    XrMapSettingsProvider* settings = providers.map_settings;
    // 0 is the metric system, which is also the answer without map settings.
    return settings != nullptr && settings->get_measurement_system() != 0;
}

bool XrAppMapWindowView::has_position_provider() { return providers.position != nullptr; }

bool XrAppMapWindowView::is_position_active()
{
    XrPositionProvider* p = providers.position;
    return p != nullptr && p->is_active();
}

bool XrAppMapWindowView::position_has_fix()
{
    XrPositionProvider* p = providers.position;
    return p != nullptr && p->get_position_info().has_fix();
}
