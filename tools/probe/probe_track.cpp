// kestrova-probe track: writes a drive track ("seconds,lat,lon" lines, as
// the navigator replays them) over the roads of a map folder: from the
// longest road on along the roads that join it most nearly straight ahead,
// up to a few kilometres, and back again, at SPEED metres a second. The car
// keeps to one-way roads: each road of the way out is driven in a direction
// it allows, and the way back is the route the road graph gives from its
// end to its start.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/addr/xr_edgedirections.h"
#include "common/db/xr_geomstorage.h"
#include "common/geometry/xr_polygon.h"
#include "common/graph/xr_routebetween.h"
#include "common/graph/xr_routeinstructions.h"
#include "tools/probe/probe.h"
#include "tools/probe/probe_roads.h"

namespace {

int run_track(const std::vector<std::string>& args);
XrProbeCommand track_cmd("track", "MAPDIR OUT.csv [SPEED]",
                         "writes a drive track along the map's roads, out and back (SPEED m/s, default 12)",
                         run_track);

// The way out ends after this many metres (or where no road goes on).
constexpr double max_length_m = 4000;

struct Road {
    std::vector<std::pair<int, int>> points; // map units
    double length = 0;                        // metres
    bool forward = true;                      // may be driven from the first point to the last
    bool backward = true;                     // and from the last to the first
};

struct LatLon {
    double lat, lon;
};

double distance_m(const LatLon& a, const LatLon& b)
{
    const double rad = 3.14159265358979323846 / 180;
    const double north = (b.lat - a.lat) * rad * 6371000.0;
    const double east = (b.lon - a.lon) * rad * 6371000.0 * std::cos(a.lat * rad);
    return std::hypot(north, east);
}

// The polyline of a road by its gid, its points in map units.
bool road_points(XrProbeRoadData& data, XrGid gid, std::vector<std::pair<int, int>>& out)
{
    std::unique_ptr<XrGeomCursor> cursor(data.roads->get_cursor(nullptr, 0));
    const BYTE* rec = nullptr;
    XrGeomStorage::XrRecordType kind = XrGeomStorage::RecPoint;
    XrPolygon line;
    if (!cursor || cursor->get_record_by_geom_id(gid, kind, rec) != XrGeomCursor::OK ||
        !line.read_from_cursor(kind, rec, cursor.get(), false))
        return false;
    out.clear();
    for (int i = 0; i < line.get_point_count(); ++i) {
        XrPoint p;
        line.get_point(i, p);
        out.emplace_back(p.x, p.y);
    }
    return !out.empty();
}

// Appends points to path, the first left out when it repeats path's last.
void append_points(std::vector<std::pair<int, int>>& path, const std::vector<std::pair<int, int>>& points)
{
    for (const auto& p : points)
        if (path.empty() || path.back() != p)
            path.push_back(p);
}

// The points of a route, its first edge first, each edge's part driven in
// the direction it is driven; false when an edge cannot be read.
bool route_points(XrProbeRoadData& data, const XrRouteInstructions& route, std::vector<std::pair<int, int>>& out)
{
    const int n = route.segments.items();
    for (int i = n - 1; i >= 0; --i) {
        const XrRouteSegment* seg = route.segments.get_item_ptr(i);
        const XrPolygon* part = i == n - 1 && route.start_geometry   ? route.start_geometry.get()
                                : i == 0 && route.end_geometry ? route.end_geometry.get()
                                                                      : nullptr;
        std::vector<std::pair<int, int>> points;
        if (part != nullptr) {
            for (int k = 0; k < part->get_point_count(); ++k) {
                XrPoint p;
                part->get_point(k, p);
                points.emplace_back(p.x, p.y);
            }
        } else if (!road_points(data, seg->gid, points)) {
            return false;
        }
        if ((seg->flags & XrRouteSegment::FLAG_ALONG) == 0)
            std::reverse(points.begin(), points.end());
        append_points(out, points);
    }
    return out.size() >= 2;
}

// Every polyline of the road geometry, with its length and the directions
// the road graph lets it be driven in.
bool read_roads(XrProbeRoadData& data, std::vector<Road>& roads)
{
    std::unique_ptr<XrGeomCursor> cursor(data.roads->get_cursor(nullptr, 0));
    if (!cursor)
        return false;
    for (;;) {
        const BYTE* rec = nullptr;
        XrGeomStorage::XrRecordType kind = XrGeomStorage::RecPoint;
        const XrGeomCursor::Status s = cursor->get_next_record(rec, kind);
        if (s == XrGeomCursor::END)
            return true;
        if (s != XrGeomCursor::OK)
            return false;
        if (kind != XrGeomStorage::RecPolyline)
            continue;
        XrPolygon line;
        if (!line.read_from_cursor(kind, rec, cursor.get(), false) || line.get_point_count() < 2)
            continue;
        Road road;
        for (int i = 0; i < line.get_point_count(); ++i) {
            XrPoint p;
            line.get_point(i, p);
            road.points.emplace_back(p.x, p.y);
        }
        XrGid gid = 0;
        if (cursor->get_current_record_geom_id(gid) && gid != 0) {
            const auto& mid = road.points[road.points.size() / 2];
            const int handle = data.graph->get_edge_handle_by_gid(mid.first, mid.second, gid);
            const int state = handle < 0 ? XrEdgeDirections::Unknown : data.graph->get_edge_end_state(handle);
            road.forward = state != XrEdgeDirections::BackwardOnly;
            road.backward = state != XrEdgeDirections::ForwardOnly;
        }
        roads.push_back(std::move(road));
    }
}

using RoadEnds = std::multimap<std::pair<int, int>, std::size_t>;

// The way out: the longest road, then on where the heading changes least,
// up to max_length_m.
std::vector<std::pair<int, int>> way_out(const std::vector<Road>& roads, const RoadEnds& ends, std::size_t longest)
{
    std::vector<std::pair<int, int>> path = roads[longest].points;
    if (!roads[longest].forward)
        std::reverse(path.begin(), path.end());
    std::vector<bool> used(roads.size(), false);
    used[longest] = true;
    double length = roads[longest].length;
    while (length < max_length_m) {
        const auto here = path.back();
        const auto before = path[path.size() - 2];
        const double heading = std::atan2(here.second - before.second, here.first - before.first);
        std::size_t best = roads.size();
        bool best_reversed = false;
        double best_turn = 0;
        const auto range = ends.equal_range(here);
        for (auto it = range.first; it != range.second; ++it) {
            const Road& r = roads[it->second];
            if (used[it->second])
                continue;
            const bool reversed = r.points.front() != here;
            if (reversed ? !r.backward : !r.forward)
                continue; // one way the other way
            const auto next = reversed ? r.points[r.points.size() - 2] : r.points[1];
            double turn = std::fabs(std::atan2(next.second - here.second, next.first - here.first) - heading);
            if (turn > 3.14159265358979323846)
                turn = 2 * 3.14159265358979323846 - turn;
            if (best == roads.size() || turn < best_turn) {
                best = it->second;
                best_reversed = reversed;
                best_turn = turn;
            }
        }
        if (best == roads.size())
            break;
        used[best] = true;
        const Road& r = roads[best];
        if (best_reversed)
            path.insert(path.end(), r.points.rbegin() + 1, r.points.rend());
        else
            path.insert(path.end(), r.points.begin() + 1, r.points.end());
        length += r.length;
    }
    return path;
}

int run_track(const std::vector<std::string>& args)
{
    if (args.size() != 2 && args.size() != 3)
        return probe_usage(track_cmd);
    double speed = 12;
    if (args.size() == 3) {
        if (!probe_parse_number(args[2], 0.001, 999.999, speed))
            return probe_usage(track_cmd);
    }
    XrProbeRoadData data;
    if (!data.open(args[0], "track"))
        return 1;
    std::vector<Road> roads;
    if (!read_roads(data, roads)) {
        std::fprintf(stderr, "kestrova-probe track: the road geometry of %s is damaged\n", args[0].c_str());
        return 1;
    }
    auto to_lat_lon = [&](const std::pair<int, int>& p) {
        LatLon l{0, 0};
        data.projection->from_map(p.first, p.second, l.lon, l.lat);
        return l;
    };
    // Lengths, and the roads by their end points.
    RoadEnds ends;
    std::size_t longest = roads.size();
    for (std::size_t i = 0; i < roads.size(); ++i) {
        Road& r = roads[i];
        for (std::size_t k = 1; k < r.points.size(); ++k)
            r.length += distance_m(to_lat_lon(r.points[k - 1]), to_lat_lon(r.points[k]));
        ends.emplace(r.points.front(), i);
        ends.emplace(r.points.back(), i);
        if (longest == roads.size() || r.length > roads[longest].length)
            longest = i;
    }
    if (longest == roads.size() || roads[longest].length <= 0) {
        std::fprintf(stderr, "kestrova-probe track: no road in %s\n", args[0].c_str());
        return 1;
    }

    std::vector<std::pair<int, int>> path = way_out(roads, ends, longest);

    // And back (unless the way out came back to its start): by the route
    // from its end to its start (turning there where the road allows); the
    // same way back when that route cannot be had.
    if (path.back() != path.front()) {
        const auto& end = path.back();
        const std::unique_ptr<XrRouteInstructions> back =
            xr_route_between(data.graph.get(), data.roads.get(), XrPoint(end.first, end.second),
                             XrPoint(path.front().first, path.front().second), -1);
        std::vector<std::pair<int, int>> back_points;
        if (back == nullptr || !route_points(data, *back, back_points)) {
            std::fprintf(stderr,
                         "kestrova-probe track: no route back to the start; the track drives the way out back\n");
            back_points.assign(path.rbegin(), path.rend());
        }
        append_points(path, back_points);
    }
    std::vector<LatLon> track;
    for (const auto& p : path)
        track.push_back(to_lat_lon(p));
    const std::string tmp = args[1] + ".part";
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "kestrova-probe track: cannot write %s\n", args[1].c_str());
        return 1;
    }
    auto put = [&out](double t, const LatLon& p) {
        char line[96];
        std::snprintf(line, sizeof line, "%.1f,%.7f,%.7f\n", t, p.lat, p.lon);
        out << line;
    };
    double t = 0;
    put(t, track[0]);
    for (std::size_t i = 1; i < track.size(); ++i) {
        t += std::max(distance_m(track[i - 1], track[i]) / speed, 0.1);
        put(t, track[i]);
    }
    out.close();
    if (out.fail() || std::rename(tmp.c_str(), args[1].c_str()) != 0) {
        std::fprintf(stderr, "kestrova-probe track: cannot write %s\n", args[1].c_str());
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}

} // namespace
