// The natives of the add-on map classes (com/kestrovatech/map): layers of
// map objects with their tap areas, and image layers whose tiles the add-on
// supplies. The VM binds them at start and drops the image layers'
// listeners, the unplaced map objects and the layers before it goes.
#pragma once

#include <vector>

#include "common/java/xr_java_natives.h"

// Those of Layer, MapObject, Point, Polyline and ImageLayer, and their
// classes' registration work.
const std::vector<XrJavaNative>& xr_java_map_natives();
const std::vector<XrJavaRegistration>& xr_java_map_registrations();
// Binds both, before the VM registers the classes; false when refused.
bool xr_java_bind_map();
// Drops the image-layer listeners, the map objects no layer holds and the
// layers Java made with their objects (before the VM goes).
void xr_java_release_map_objects();
