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

// The route from the point leave metres into route to its destination
// that avoids the road the route takes next; null when there is none.
std::unique_ptr<XrRouteInstructions> detour_from(XrRouteLayer& layer, const XrRouteInstructions* route, int leave,
                                                 XrGeomStorage* roads, const XrString& graph_path)
{
    XrGid next = 0;
    int rest = leave;
    for (int i = route->segments.items() - 1; i > 0; --i) {
        const XrRouteSegment* s = route->segments.get_item_ptr(i);
        if (rest < s->length) {
            next = route->segments.get_item_ptr(i - 1)->gid;
            break;
        }
        rest -= s->length;
    }
    XrPoint at;
    short heading = 0;
    if (next == 0 || roads == nullptr || layer.get_point_on_route(route, &at, &heading, leave) != 0)
        return nullptr;
    XrFileStorageAccessor file;
    if (!file.open(graph_path, true))
        return nullptr;
    XrGraphAccessor2 graph(&file, GRAPH_CACHE_BYTES);
    if (graph.open(nullptr) != 0)
        return nullptr;
    return xr_route_between(&graph, roads, at, XrPoint(route->target_x, route->target_y), heading, {next});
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

std::vector<XrTrackPoint> xr_drive_along_routes(XrRouteLayer& layer, XrProjection* projection, int from,
                                                double speed, int leave, XrLeaveWay way, XrGeomStorage* roads,
                                                const XrString& graph_path, int& left_at)
{
    left_at = -1;
    std::vector<XrTrackPoint> points;
    const XrRouteInstructions* active = layer.get_active_route();
    if (active == nullptr || projection == nullptr || speed < 0)
        return points;
    from = std::clamp(from, 0, active->total_length);
    if (speed == 0) {
        add_points(layer, active, from, from, 1, projection, points);
        return points;
    }
    if (leave >= from && leave < active->total_length && way != XrLeaveWay::Detour) {
        if (!add_points(layer, active, from, leave, speed, projection, points))
            return points;
        left_at = static_cast<int>(points.size()) - 1;
        if (way == XrLeaveWay::Back)
            add_points_back(layer, active, leave, speed, projection, points);
        else
            add_points_off(layer, active, leave, speed, OFF_ROAD_METRES, projection, points);
        return points;
    }
    if (leave >= from && leave < active->total_length) {
        if (std::unique_ptr<XrRouteInstructions> detour = detour_from(layer, active, leave, roads, graph_path)) {
            if (add_points(layer, active, from, leave, speed, projection, points)) {
                // The detour runs on the route's roads up to the junction
                // where it turns off.
                int shared = 0;
                for (int i = detour->segments.items() - 1;
                     i >= 0 && active->contains_gid(detour->segments.get_item_ptr(i)->gid); --i)
                    shared += detour->segments.get_item_ptr(i)->length;
                left_at = static_cast<int>(points.size()) - 1 + static_cast<int>(shared / speed);
                add_points(layer, detour.get(), 0, detour->total_length, speed, projection, points);
            }
            return points;
        }
    }
    if (!add_points(layer, active, from, active->total_length, speed, projection, points))
        return points;
    for (int r = layer.get_active_index() + 1; r < layer.get_route_count(); ++r)
        if (const XrRouteInstructions* leg = layer.get_route(r))
            if (!add_points(layer, leg, 0, leg->total_length, speed, projection, points))
                break;
    return points;
}
