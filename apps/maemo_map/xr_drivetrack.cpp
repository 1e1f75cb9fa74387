#include "apps/maemo_map/xr_drivetrack.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <memory>

#include "common/geometry/xr_projection.h"
#include "common/graph/xr_graphaccessor.h"
#include "common/graph/xr_routebetween.h"
#include "common/map/xr_routelayer.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/types/xr_coordinate.h"

namespace {

constexpr int GRAPH_CACHE_BYTES = 524288;
constexpr double OFF_ROAD_METRES = 720;

// Appends a route's points from metres from to until, every step metres
// (the last at until); false when a point cannot be had.
bool add_points(XrRouteLayer& layer, const XrRouteInstructions* route, int from, int until, double step,
                XrProjection* projection, std::vector<XrTrackPoint>& out)
{
    for (double m = from;; m += step) {
        const int at = std::min(static_cast<int>(m), until);
        XrPoint p;
        short heading = 0;
        if (layer.get_point_on_route(route, &p, &heading, at) != 0)
            return false;
        const XrCoordinate c(p, projection);
        out.push_back(XrTrackPoint{static_cast<double>(out.size()), c.get_latitude(), c.get_longitude()});
        if (at >= until)
            return true;
    }
}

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

// Back from metres at along the route to its start, every step metres.
void add_points_back(XrRouteLayer& layer, const XrRouteInstructions* route, int at, double step,
                     XrProjection* projection, std::vector<XrTrackPoint>& out)
{
    for (double m = at - step; m > -step; m -= step) {
        XrPoint p;
        short heading = 0;
        if (layer.get_point_on_route(route, &p, &heading, std::max(0, static_cast<int>(m))) != 0)
            return;
        const XrCoordinate c(p, projection);
        out.push_back(XrTrackPoint{static_cast<double>(out.size()), c.get_latitude(), c.get_longitude()});
    }
}

// From the point at metres along the route straight away from it at right
// angles (to its right), every step metres, for length metres.
void add_points_off(XrRouteLayer& layer, const XrRouteInstructions* route, int at, double step, double length,
                    XrProjection* projection, std::vector<XrTrackPoint>& out)
{
    XrPoint a, b;
    short heading = 0;
    if (layer.get_point_on_route(route, &a, &heading, at) != 0 ||
        layer.get_point_on_route(route, &b, &heading, std::min(at + 10, route->total_length)) != 0 || a == b)
        return;
    const double dx = b.x - a.x, dy = b.y - a.y, norm = std::hypot(dx, dy);
    const double units = layer.get_map_units_per_metre();
    // World y grows northwards: (dy, -dx) points to the right of the way.
    for (double m = step; m <= length; m += step) {
        const XrPoint p(static_cast<int>(a.x + dy / norm * m * units), static_cast<int>(a.y - dx / norm * m * units));
        const XrCoordinate c(p, projection);
        out.push_back(XrTrackPoint{static_cast<double>(out.size()), c.get_latitude(), c.get_longitude()});
    }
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

namespace {

// Metres between two points of a drive (the plane near them).
double metres_between(const XrTrackPoint& a, const XrTrackPoint& b)
{
    constexpr double metres_per_degree = 6371000.0 * 3.14159265358979323846 / 180;
    const double north = (b.lat - a.lat) * metres_per_degree;
    const double east = (b.lon - a.lon) * metres_per_degree * std::cos((a.lat + b.lat) / 2 * 3.14159265358979323846 / 180);
    return std::hypot(north, east);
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
        short heading = 0;
        return layer.get_point_on_route(r, &out, &heading, std::clamp(d, 0, r->total_length)) == 0;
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

} // namespace

std::vector<XrTrackPoint> xr_drive_without_jumps(const XrTrackPoint* at, const std::vector<XrTrackPoint>& points,
                                                 double speed, int& index)
{
    std::vector<XrTrackPoint> out;
    int moved = -1;
    const XrTrackPoint* last = at;
    for (size_t i = 0; i < points.size(); ++i) {
        const XrTrackPoint& p = points[i];
        if (last != nullptr && speed > 0) {
            // A little over a second's way is one step; longer ones are cut.
            const double gap = metres_between(*last, p);
            const int steps = static_cast<int>(std::ceil(gap / speed - 0.05));
            const XrTrackPoint from = *last;
            for (int k = 1; k < steps; ++k) {
                const double f = static_cast<double>(k) / steps;
                out.push_back(XrTrackPoint{0, from.lat + (p.lat - from.lat) * f, from.lon + (p.lon - from.lon) * f});
            }
        }
        if (static_cast<int>(i) == index)
            moved = static_cast<int>(out.size());
        out.push_back(p);
        last = &points[i];
    }
    for (size_t i = 0; i < out.size(); ++i)
        out[i].seconds = static_cast<double>(i);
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
        short heading = 0;
        if (layer.get_point_on_route(active, &q, &heading, d) != 0)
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

std::vector<XrTrackPoint> xr_drive_along_routes(XrRouteLayer& layer, XrProjection* projection, int from,
                                                double speed, int leave, XrLeaveWay way, XrGeomStorage* roads,
                                                const XrString& graph_path, XrDriveLeave& left)
{
    left = XrDriveLeave{};
    std::vector<XrTrackPoint> points;
    const XrRouteInstructions* active = layer.get_active_route();
    if (active == nullptr || projection == nullptr || speed < 0)
        return points;
    from = std::clamp(from, 0, active->total_length);
    if (speed == 0) {
        add_points(layer, active, from, from, 1, projection, points);
        return points;
    }
    // The leave is counted from where the car joins the route: a route
    // searched while the car drives on may begin behind it.
    const int at = leave >= 0 ? from + leave : -1;
    const bool can = at >= 0 && at < active->total_length;
    if (leave >= 0 && !can)
        left.cannot = "it is shorter than that";
    if (can && way != XrLeaveWay::Detour) {
        if (!add_points(layer, active, from, at, speed, projection, points))
            return points;
        left.index = static_cast<int>(points.size()) - 1;
        left.metres = leave;
        if (way == XrLeaveWay::Back)
            add_points_back(layer, active, at, speed, projection, points);
        else
            add_points_off(layer, active, at, speed, OFF_ROAD_METRES, projection, points);
        return xr_drive_without_jumps(nullptr, points, speed, left.index);
    }
    if (can) {
        int start = at, shared = 0;
        if (std::unique_ptr<XrRouteInstructions> detour =
                detour_from(layer, active, at, from, roads, graph_path, start, shared)) {
            if (!add_points(layer, active, from, start, speed, projection, points))
                return points;
            // The detour runs on the route's roads up to the junction where
            // it turns off.
            left.index = static_cast<int>(points.size()) - 1 + static_cast<int>(std::ceil(shared / speed));
            left.metres = start + shared - from;
            add_points(layer, detour.get(), 0, detour->total_length, speed, projection, points);
            if (left.index >= static_cast<int>(points.size()))
                left = XrDriveLeave{};
            return xr_drive_without_jumps(nullptr, points, speed, left.index);
        }
        left.cannot = "no other way to the destination leads on from there";
    }
    if (!add_points(layer, active, from, active->total_length, speed, projection, points))
        return points;
    for (int r = layer.get_active_index() + 1; r < layer.get_route_count(); ++r)
        if (const XrRouteInstructions* leg = layer.get_route(r))
            if (!add_points(layer, leg, 0, leg->total_length, speed, projection, points))
                break;
    int none = -1;
    return xr_drive_without_jumps(nullptr, points, speed, none);
}
