// The natives of the add-on map classes (com/kestrovatech/map): layers of
// map objects with their tap areas, and image layers whose tiles the add-on
// supplies. The VM binds them at start and drops the image layers'
// listeners and the unplaced map objects before it goes.
#pragma once

#include <vector>

#include "common/java/xr_java_natives.h"

// Those of Layer, MapObject, Point, Polyline and ImageLayer.
const std::vector<XrJavaNative>& xr_java_map_natives();
// Drops the image-layer listeners and the map objects no layer holds
// (before the VM goes).
void xr_java_release_map_objects();
