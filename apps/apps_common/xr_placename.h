// The name of the nearest named item of a map layer: what the map window
// proposes for a place the user picked (a favourite's name).
#pragma once

#include "common/container/xr_string.h"
#include "common/geometry/xr_point.h"

class XrMap;

// The name of the nearest text item of the layer `layer_name` of `map`
// within `radius` map units of `point`, empty when none. Items whose level
// (record type) exceeds `level_limit` are skipped unless it is -1; on the
// "poi" layer, items of classes the POI settings hide are skipped. The part
// of an item's text after a TAB goes to `second` when given.
XrString xr_find_nearest_name(XrMap* map, const XrString& layer_name, const XrPoint& point, int radius,
                              int level_limit, XrString* second = nullptr);
