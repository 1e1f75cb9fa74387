#include "apps/maemo_map/xr_drivetrack.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "common/addr/xr_streetfinder.h"
#include "common/corvanel_core/impl/xr_routeproviderimpl.h"
#include "common/graph/xr_graphaccessor.h"
#include "common/graph/xr_routebetween.h"
#include "common/map/xr_routelayer.h"
#include "common/storage/xr_storageaccessor.h"

namespace {

constexpr int GRAPH_CACHE_BYTES = 524288;

// The way off the roads: straight, at most OFF_ROAD_METRES long, and once
// off the roads never within OFF_ROAD_CLEARANCE of one (give or take half the
// step between two points looked at), which is beyond the navigator's
// off-road distance (40 m) with room to spare.
constexpr double OFF_ROAD_METRES = 720;
constexpr double OFF_ROAD_CLEARANCE = 50;
// It gets that far from the roads within this way (leaving the road at 30
// degrees or more), its distance from them growing all the time (else a
// road lies across or beside it): give or take OFF_ROAD_DIP while the
// navigator still takes it to be on a road, not at all from there on;
// looked at every OFF_ROAD_LOOK metres.
constexpr double OFF_ROAD_EXIT_WITHIN = 2 * OFF_ROAD_CLEARANCE;
constexpr double OFF_ROAD_DIP = 2;
constexpr double OFF_ROAD_LOOK = 2;
// Beyond the clearance, roads are looked for this much farther.
constexpr double OFF_ROAD_LOOK_AHEAD = 150;
// The directions tried: at right angles to the route, to its right, then to
// its left, then turned from there by these degrees, each way.
constexpr int OFF_ROAD_TURNS[] = {15, 30, 45, 60};
// Where none leads off the roads, the points this far on along the route,
// up to so many of them.
constexpr int OFF_ROAD_NEXT_POINT = 50;
constexpr int OFF_ROAD_POINTS_TRIED = 9;

// The point metres into a route; false when the route layer has none there.
bool point_on(XrRouteLayer& layer, const XrRouteInstructions* route, int metres, XrPoint& out)
{
    short heading = 0;
    return layer.get_point_on_route(route, &out, &heading, metres) == 0;
}

// The points of a drive as it is laid out, every step metres.
struct XrDriveLayout {
    XrRouteLayer& layer;
    double step;
    std::vector<XrPoint> points;

    // A route's points from metres from to until (the last at until); false
    // when a point cannot be had.
    bool along(const XrRouteInstructions* route, int from, int until)
    {
        for (double m = from;; m += step) {
            const int at = std::min(static_cast<int>(m), until);
            XrPoint p;
            if (!point_on(layer, route, at, p))
                return false;
            points.push_back(p);
            if (at >= until)
                return true;
        }
    }

    // Back from metres at along the route to its start.
    void back(const XrRouteInstructions* route, int at)
    {
        for (double m = at - step; m > -step; m -= step) {
            XrPoint p;
            if (!point_on(layer, route, std::max(0, static_cast<int>(m)), p))
                return;
            points.push_back(p);
        }
    }

    // From the point at metres along the route straight along the unit
    // vector (ux, uy) for length metres.
    void straight(const XrPoint& a, double ux, double uy, double length)
    {
        const double units = layer.get_map_units_per_metre();
        for (double m = step;; m += step) {
            const double d = std::min(m, length);
            points.emplace_back(static_cast<int>(std::lround(a.x + ux * d * units)),
                                static_cast<int>(std::lround(a.y + uy * d * units)));
            if (d >= length)
                return;
        }
    }

    // The last point laid out so far.
    int last() const { return static_cast<int>(points.size()) - 1; }
};

// The route from the point at metres into route to its destination that
// avoids the road next, null when there is none.
std::unique_ptr<XrRouteInstructions> route_avoiding(XrRouteLayer& layer, const XrRouteInstructions* route, int at,
                                                    XrGid next, XrGeomStorage* roads, XrGraphAccessor2& graph)
{
    XrPoint p;
    short heading = 0;
    if (next == 0 || roads == nullptr || layer.get_point_on_route(route, &p, &heading, at) != 0)
        return nullptr;
    return xr_route_between(&graph, roads, p, XrPoint(route->target_x, route->target_y), heading, {next});
}

// How far a detour runs on the route's roads from the point at metres into
// the route: the edges the two share from there, each the same way, where
// the detour then lies, and stays, well away from the route's point as far
// on (else up to where it does); -1 when it keeps to the route to its end, does not start near the
// point, or turns round on the route's road.
int detour_turns_off(XrRouteLayer& layer, const XrRouteInstructions* route, int at,
                     const XrRouteInstructions* detour)
{
    const double units = layer.get_map_units_per_metre();
    auto point = [&](const XrRouteInstructions* r, int d, XrPoint& out) {
        return point_on(layer, r, std::clamp(d, 0, r->total_length), out);
    };
    XrPoint on_detour, on_route;
    if (!point(detour, 0, on_detour) || !point(route, at, on_route) || on_detour.distance(on_route) > 12 * units)
        return -1;
    // The edges shared from the route's edge under the point.
    int i = route->segments.items() - 1;
    for (int rest = at; i > 0 && route->segments.get_item_ptr(i)->length <= rest; --i)
        rest -= route->segments.get_item_ptr(i)->length;
    int shared = 0;
    for (int j = detour->segments.items() - 1; j >= 0 && i >= 0; --j, --i) {
        const XrRouteSegment* d = detour->segments.get_item_ptr(j);
        const XrRouteSegment* r = route->segments.get_item_ptr(i);
        if (d->gid != r->gid)
            break;
        if ((d->flags & XrRouteSegment::FLAG_ALONG) != (r->flags & XrRouteSegment::FLAG_ALONG))
            return -1;
        shared += d->length;
    }
    // Then where the two part, beyond the shapes of a corner.
    const double apart = 15 * units;
    auto off = [&](int d) {
        XrPoint p, q;
        return point(detour, d, p) && point(route, at + d, q) && p.distance(q) > apart;
    };
    for (int d = shared; d <= detour->total_length; d += 2) {
        if (!off(d) || !off(d + 10))
            continue;
        // Turned round: the detour a little further on lies on the route
        // behind the point.
        XrPoint further;
        if (!point(detour, d + 20, further))
            return -1;
        for (int back = at; back >= std::max(0, at - 400); back -= 4) {
            XrPoint behind;
            if (point(route, back, behind) && further.distance(behind) <= apart)
                return -1;
        }
        // Where their edges part, when the shapes part there.
        return d <= shared + 40 ? shared : d;
    }
    return -1;
}

// A detour from the first junction at or past leave metres into the route
// (or one of the two after it) that does not take the route's road on from
// there: the detour, where it starts on the route (start, just before the
// junction and not before from) and how far on it leaves the route's roads
// (shared). Null when there is none.
std::unique_ptr<XrRouteInstructions> detour_from(XrRouteLayer& layer, const XrRouteInstructions* route, int leave,
                                                 int from, XrGeomStorage* roads, const XrString& graph_path,
                                                 int& start, int& shared)
{
    XrFileStorageAccessor file;
    if (roads == nullptr || !file.open(graph_path, true))
        return nullptr;
    XrGraphAccessor2 graph(&file, GRAPH_CACHE_BYTES);
    if (graph.open(nullptr) != 0)
        return nullptr;
    int junction = 0;
    int tried = 0;
    for (int i = route->segments.items() - 1; i > 0 && tried < 3; --i) {
        junction += route->segments.get_item_ptr(i)->length;
        if (junction < leave)
            continue;
        ++tried;
        // From just before the junction, along the route.
        start = std::max(from, junction - 3);
        std::unique_ptr<XrRouteInstructions> detour =
            route_avoiding(layer, route, start, route->segments.get_item_ptr(i - 1)->gid, roads, graph);
        if (detour != nullptr && (shared = detour_turns_off(layer, route, start, detour.get())) >= 0)
            return detour;
    }
    return nullptr;
}

// The distance from p to the nearest road, in map units; within when no
// road is nearer than that.
double road_distance(XrStreetFinder& finder, const XrPoint& p, double within)
{
    // The finder looks in the square of twice the radius each way.
    size_t found = 0;
    if (finder.find_street(p, static_cast<int>(std::ceil(within / 2)), 1, found, nullptr, nullptr, -1, nullptr, -1.0) !=
            XrStreetFinder::OK ||
        found == 0)
        return within;
    XrGid gid = 0;
    bool first_half = false;
    int segment = 0;
    XrPoint on_road;
    double distance = within;
    if (!finder.get_result(0, gid, first_half, segment, on_road, distance))
        return within;
    return std::min(distance, within);
}

// A straight way off the roads: where it leaves the route, its direction
// (a unit vector in map units) and its length in metres (0: none).
struct XrWayOff {
    int at = -1;
    XrPoint from;
    double ux = 0, uy = 0;
    double length = 0;
};

// How far the straight way from a (on a road) along (ux, uy) may run, in
// metres: first away from the roads, nearer none on the way, beyond the
// clearance within its first stretch; then on while it keeps the clearance,
// up to its whole length. 0 when it does not get off the roads so.
double clear_length(XrStreetFinder& finder, const XrPoint& a, double ux, double uy, double units)
{
    const double clearance = OFF_ROAD_CLEARANCE * units;
    const double off_road = XrRouteProviderImpl::OFF_ROAD_DISTANCE;
    auto point = [&](double m) {
        return XrPoint(static_cast<int>(std::lround(a.x + ux * m * units)),
                       static_cast<int>(std::lround(a.y + uy * m * units)));
    };
    double m = 0, farthest = 0;
    for (;;) {
        m += OFF_ROAD_LOOK;
        if (m > OFF_ROAD_EXIT_WITHIN)
            return 0;
        const double d = road_distance(finder, point(m), clearance);
        if (d < farthest - (farthest > off_road ? 0 : OFF_ROAD_DIP * units))
            return 0;
        farthest = std::max(farthest, d);
        if (d >= clearance)
            break;
    }
    // Every point within d - clearance of one d from the nearest road keeps
    // the clearance; a shorter step is looked at where it ends.
    for (;;) {
        if (m >= OFF_ROAD_METRES)
            return OFF_ROAD_METRES;
        const double room = (road_distance(finder, point(m), clearance + OFF_ROAD_LOOK_AHEAD * units) - clearance) / units;
        if (room >= OFF_ROAD_LOOK) {
            m = std::min(m + room, OFF_ROAD_METRES);
            continue;
        }
        const double next = std::min(m + OFF_ROAD_LOOK, OFF_ROAD_METRES);
        if (road_distance(finder, point(next), clearance) < clearance)
            return m;
        m = next;
    }
}

// The way off the roads from the point at metres into the route: the first
// direction tried that runs its whole length, else the longest (ties: the
// first tried); length 0 when none leads off the roads.
XrWayOff way_off_at(XrRouteLayer& layer, const XrRouteInstructions* route, int at, XrStreetFinder& finder)
{
    XrWayOff best;
    XrPoint a, b;
    if (!point_on(layer, route, at, a) || !point_on(layer, route, std::min(at + 10, route->total_length), b) ||
        a == b)
        return best;
    const double norm = a.distance(b);
    // World y grows northwards: (dy, -dx) points to the right of the way.
    const double right_x = (b.y - a.y) / norm, right_y = -(b.x - a.x) / norm;
    const double units = layer.get_map_units_per_metre();
    std::vector<double> turns = {0, 180};
    for (const int t : OFF_ROAD_TURNS)
        turns.insert(turns.end(), {double(t), double(-t), 180.0 + t, 180.0 - t});
    for (const double t : turns) {
        const double r = t * M_PI / 180;
        const double ux = right_x * std::cos(r) - right_y * std::sin(r);
        const double uy = right_x * std::sin(r) + right_y * std::cos(r);
        if (const double length = clear_length(finder, a, ux, uy, units); length > best.length)
            best = XrWayOff{at, a, ux, uy, length};
        if (best.length >= OFF_ROAD_METRES)
            break;
    }
    return best;
}

// The way off the roads from the point leave metres into the route, else
// from one of the points after it; length 0 when none has one.
XrWayOff way_off_the_roads(XrRouteLayer& layer, const XrRouteInstructions* route, int leave, XrGeomStorage* roads)
{
    XrStreetFinder finder(roads);
    for (int k = 0; k < OFF_ROAD_POINTS_TRIED; ++k) {
        const int at = leave + k * OFF_ROAD_NEXT_POINT;
        if (at >= route->total_length)
            break;
        if (const XrWayOff off = way_off_at(layer, route, at, finder); off.length > 0)
            return off;
    }
    return XrWayOff{};
}

} // namespace

bool xr_parse_leave_way(const char* text, XrLeaveWay& out)
{
    const std::string way = text != nullptr ? text : "";
    if (way == "detour")
        out = XrLeaveWay::Detour;
    else if (way == "back")
        out = XrLeaveWay::Back;
    else if (way == "off")
        out = XrLeaveWay::Off;
    else
        return false;
    return true;
}

std::vector<XrPoint> xr_drive_without_jumps(const XrPoint* at, const std::vector<XrPoint>& points, double speed,
                                            int units_per_metre, int& index)
{
    std::vector<XrPoint> out;
    const double units = std::max(1, units_per_metre);
    int moved = -1;
    const XrPoint* last = at;
    for (size_t i = 0; i < points.size(); ++i) {
        const XrPoint& p = points[i];
        if (last != nullptr && speed > 0) {
            // A little over a second's way is one step; longer ones are cut.
            const int steps = static_cast<int>(std::ceil(last->distance(p) / units / speed - 0.05));
            const XrPoint from = *last;
            for (int k = 1; k < steps; ++k) {
                const double f = static_cast<double>(k) / steps;
                out.emplace_back(static_cast<int>(std::lround(from.x + (p.x - from.x) * f)),
                                 static_cast<int>(std::lround(from.y + (p.y - from.y) * f)));
            }
        }
        if (static_cast<int>(i) == index)
            moved = static_cast<int>(out.size());
        out.push_back(p);
        last = &points[i];
    }
    index = moved;
    return out;
}

int xr_nearest_on_route(XrRouteLayer& layer, const XrPoint& p, int up_to)
{
    const XrRouteInstructions* active = layer.get_active_route();
    if (active == nullptr)
        return -1;
    // The first stretch of the route near p (a route turning back passes
    // it again later), else the nearest point.
    const double near = 20.0 * layer.get_map_units_per_metre();
    int best = -1;
    double best_distance = 0;
    const int end = std::min(up_to, active->total_length);
    for (int d = 0; d <= end; d += 2) {
        XrPoint q;
        if (!point_on(layer, active, d, q))
            break;
        const double distance = q.distance(p);
        if (best >= 0 && best_distance <= near && distance > best_distance)
            break;
        if (best < 0 || distance < best_distance) {
            best = d;
            best_distance = distance;
        }
    }
    return best;
}

std::vector<XrPoint> xr_drive_along_routes(XrRouteLayer& layer, int from, double speed, int leave, XrLeaveWay way,
                                           XrGeomStorage* roads, const XrString& graph_path, XrDriveLeave& left)
{
    left = XrDriveLeave{};
    const XrRouteInstructions* active = layer.get_active_route();
    if (active == nullptr || speed < 0)
        return {};
    const int units = layer.get_map_units_per_metre();
    from = std::clamp(from, 0, active->total_length);
    XrDriveLayout drive{layer, speed > 0 ? speed : 1, {}};
    if (speed == 0) {
        drive.along(active, from, from);
        return std::move(drive.points);
    }
    // The leave is counted from where the car joins the route: a route
    // searched while the car drives on may begin behind it.
    const int at = leave >= 0 ? from + leave : -1;
    const bool can = at >= 0 && at < active->total_length;
    if (leave >= 0 && !can)
        left.cannot = "it is shorter than that";
    if (can && way == XrLeaveWay::Back) {
        if (!drive.along(active, from, at))
            return std::move(drive.points);
        left.index = drive.last();
        left.metres = leave;
        drive.back(active, at);
        return xr_drive_without_jumps(nullptr, drive.points, speed, units, left.index);
    }
    if (can && way == XrLeaveWay::Off) {
        if (const XrWayOff off = way_off_the_roads(layer, active, at, roads); off.length > 0) {
            if (!drive.along(active, from, off.at))
                return std::move(drive.points);
            left.index = drive.last();
            left.metres = off.at - from;
            drive.straight(off.from, off.ux, off.uy, off.length);
            return xr_drive_without_jumps(nullptr, drive.points, speed, units, left.index);
        }
        left.cannot = "no straight way leads off the roads there";
    }
    if (can && way == XrLeaveWay::Detour) {
        int start = at, shared = 0;
        if (std::unique_ptr<XrRouteInstructions> detour =
                detour_from(layer, active, at, from, roads, graph_path, start, shared)) {
            if (!drive.along(active, from, start))
                return std::move(drive.points);
            // The detour runs on the route's roads up to the junction where
            // it turns off.
            left.index = drive.last() + static_cast<int>(std::ceil(shared / speed));
            left.metres = start + shared - from;
            drive.along(detour.get(), 0, detour->total_length);
            if (left.index > drive.last())
                left = XrDriveLeave{};
            return xr_drive_without_jumps(nullptr, drive.points, speed, units, left.index);
        }
        left.cannot = "no other way to the destination leads on from there";
    }
    if (!drive.along(active, from, active->total_length))
        return std::move(drive.points);
    for (int r = layer.get_active_index() + 1; r < layer.get_route_count(); ++r)
        if (const XrRouteInstructions* leg = layer.get_route(r))
            if (!drive.along(leg, 0, leg->total_length))
                break;
    int none = -1;
    return xr_drive_without_jumps(nullptr, drive.points, speed, units, none);
}
