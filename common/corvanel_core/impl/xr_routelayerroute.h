// The route ahead of a guidance layer, as the POI search follows it: the
// layer's routes are the parts, the active one is the part the car is on.
#pragma once

#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/map/xr_routelayer.h"

class XrRouteLayerRoute : public XrPoiSearchRoute {
public:
    explicit XrRouteLayerRoute(XrRouteLayer* layer) : layer(layer) {}
    int get_route_part_count() override { return layer != nullptr ? layer->get_route_count() : 0; }
    const XrRouteInstructions* get_route_part(int index) override { return layer->get_route(index); }
    int get_current_part() override { return layer != nullptr ? layer->get_active_index() : -1; }
    int get_current_segment() override { return layer != nullptr ? layer->get_current_segment() : -1; }

private:
    XrRouteLayer* layer;
};
