// The way the simulated car of a drive track takes once the navigator has a
// route: along the route in force, and off it where the drive is told to
// leave it.
#pragma once

#include <vector>

#include "apps/maemo_map/xr_trackpositionproducer.h"

class XrGeomStorage;
class XrProjection;
class XrRouteLayer;
class XrString;

// How the car leaves its route: on another road to the destination, back
// along the route the wrong way, or off the roads altogether.
enum class XrLeaveWay { Detour, Back, Off };

// The way out of text ("detour", "back", "off"); false for other text.
bool xr_parse_leave_way(const char* text, XrLeaveWay& out);

// The points the car passes, one a second at speed (m/s), along the route
// layer's routes from the active one on, starting from metres into it; empty
// without an active route. With leave >= from the car leaves the active
// route leave metres into it, the way given: a route to the active route's
// destination that does not take the route's next road (searched over
// graph_path and roads; the route itself when there is none), the route
// back to its start, or 720 m straight away from it at right angles, where
// it stays. left_at then receives the index of the point where it leaves
// the route's roads (else -1). At speed 0 the car stays from metres into
// the active route: that point alone, and it leaves nothing.
std::vector<XrTrackPoint> xr_drive_along_routes(XrRouteLayer& layer, XrProjection* projection, int from,
                                                double speed, int leave, XrLeaveWay way, XrGeomStorage* roads,
                                                const XrString& graph_path, int& left_at);
