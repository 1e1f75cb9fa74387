// The way the simulated car of a drive track takes once the navigator has a
// route: along the route in force, and off it where the drive is told to
// leave it. Points are map points of the route layer; lengths are metres as
// the route layer counts them (map units over its map units per metre).
#pragma once

#include <vector>

#include "common/geometry/xr_point.h"

class XrGeomStorage;
class XrRouteLayer;
class XrString;

// How the car leaves its route: on another road to the destination, back
// along the route the wrong way, or off the roads altogether (beyond the
// navigator's off-road distance from every road).
enum class XrLeaveWay { Detour, Back, Off };

// The way out of text ("detour", "back", "off"); false for other text.
bool xr_parse_leave_way(const char* text, XrLeaveWay& out);

// Where and why a drive leaves its active route.
struct XrDriveLeave {
    int index = -1;  // the point of the drive where it leaves the route's roads; -1: it does not
    int metres = -1; // how far into the route that is
    // Why a leave asked for cannot be had on this route (null when it can,
    // or none was asked for).
    const char* cannot = nullptr;
};

// The points the car passes, one a second at speed (m/s), along the route
// layer's routes from the active one on, starting from metres into it; empty
// without an active route. With leave >= 0 the car leaves the active route
// leave metres on from metres from into it (a route searched while the car
// drives on may begin behind it), the way given: a route to the active route's
// destination that does not take the route's next road (searched by
// xr_route_between over the graph file graph_path and roads), the route back
// to its start, or straight away from the roads (those of roads) for at most
// 720 m, once 50 m from every road never nearer one, staying where that way
// ends. The way off is the first of the directions tried (at right angles
// to the route, to its right, then its left, then turned from those by up
// to 60 degrees) that runs its whole length, else the longest; where none
// leads off the roads at the point, the points every 50 m after it are
// tried (up to eight). A detour leaves the route's roads at the junction
// where it turns off them. A route it cannot leave there (that point past
// its end, no other way, or no way off the roads) is driven to its end; the
// metres of the leave count from from.
// No two points in a row lie more than speed metres apart. At speed 0 the car
// stays from metres into the active route: that point alone, and it leaves
// nothing.
std::vector<XrPoint> xr_drive_along_routes(XrRouteLayer& layer, int from, double speed, int leave, XrLeaveWay way,
                                           XrGeomStorage* roads, const XrString& graph_path, XrDriveLeave& left);

// How far into the active route p lies: the nearest point of the first
// stretch of it within 20 m of p, else its nearest point, looked for over
// its first up_to metres; -1 without an active route.
int xr_nearest_on_route(XrRouteLayer& layer, const XrPoint& p, int up_to);

// The points of a drive from `at` to the first of points, a second apart at
// speed, followed by points; steps longer than speed metres (units_per_metre
// map units each) are cut into seconds the same way. index is moved with the
// point it names (-1 stays).
std::vector<XrPoint> xr_drive_without_jumps(const XrPoint* at, const std::vector<XrPoint>& points, double speed,
                                            int units_per_metre, int& index);
