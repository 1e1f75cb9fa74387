// The road number layer's tests share a map with one road number layer ("rn")
// over one in-memory storage, the view of the layer tests, and schemes of
// green plates with white text and border.
#pragma once

#include <memory>

#include "common/map/xr_roadnumberlayer.h"
#include "map_test_support.h"

namespace xr_map_test {

// Green plates with white text and border, drawn in the given shape.
inline XrRoadNumberLayer::XrScheme green_road_number_scheme(int shape)
{
    XrRoadNumberLayer::XrScheme s;
    s.pen = XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 255, 255);
    s.brush = XrGDI::create_brush(XrGDI::BrushSolid, 0, 100, 0);
    s.text_colour = XrGDI::rgb(255, 255, 255);
    s.shape = shape;
    s.read = true;
    return s;
}

struct RoadNumberMap {
    RoadNumberMap() : view(&map)
    {
        register_fonts();
        auto layer_owned = std::make_unique<XrRoadNumberLayer>(&map, nullptr, false);
        layer = layer_owned.get();
        auto storage_owned = std::make_unique<XrMemoryGeomStorage>();
        storage = storage_owned.get();
        layer->get_storage()->add_storage(std::move(storage_owned), 0);
        map.add_layer(std::move(layer_owned), XrString(L"rn"));
        set_up_view(view);
    }

    XrMap map;
    XrMapView view;
    XrRoadNumberLayer* layer = nullptr;
    XrMemoryGeomStorage* storage = nullptr;
};

} // namespace xr_map_test
