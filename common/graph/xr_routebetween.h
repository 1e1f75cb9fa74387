// A route between two points of the map, each taken to its nearest road:
// what the tools' route and drive commands search, and the simulated drive
// of the navigator when it leaves its route.
#pragma once

#include <memory>
#include <vector>

#include "common/db/xr_gid.h"
#include "common/geometry/xr_point.h"
#include "common/graph/xr_routeinstructions.h"

class XrGeomStorage;
class XrGraphAccessor2;
class XrDijkstraPath2;
template <typename K, typename V> class XrHash;

// The nearest road to p within 200, 1000 or 5000 map units (the first
// radius that finds one): its edge and the point on it. False when none.
bool xr_snap_to_road(XrGeomStorage* roads, const XrPoint& p, XrGid& gid, XrPoint& on_road);

// A route (the caller's) from one point to another, or null when a point
// lies near no road or no route joins them. heading (degrees, -1 none) is
// the vehicle's at from; closed edges are not used; targets, when given,
// ends the search on any of its edges (see XrDijkstraPath2::find_route).
// prepare, when given, sees the search before it runs.
std::unique_ptr<XrRouteInstructions> xr_route_between(XrGraphAccessor2* graph, XrGeomStorage* roads,
                                                      const XrPoint& from, const XrPoint& to, int heading,
                                                      const std::vector<XrGid>& closed = {},
                                                      XrHash<int, int>* targets = nullptr,
                                                      void (*prepare)(XrDijkstraPath2&, void*) = nullptr,
                                                      void* prepare_data = nullptr);
