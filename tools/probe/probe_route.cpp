// kestrova-probe route: snaps two points to the nearest roads of a map
// folder, searches the route between them and prints it.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "common/db/xr_heapgeomstorage.h"
#include "common/geometry/xr_polygon.h"
#include "common/geometry/xr_projection.h"
#include "common/graph/xr_dijkstrapath.h"
#include "common/graph/xr_graphaccessor.h"
#include "common/graph/xr_graphlayout.h"
#include "common/storage/xr_storageaccessor.h"
#include "tools/probe/probe.h"
#include "tools/probe/probe_roads.h"

using Directive = XrRouteInstructions::XrRouteDirective;

namespace {

// Declared ahead because route_cmd takes its address, while the body in turn needs route_cmd for
// probe_usage().
int run_route(const std::vector<std::string>& args);

XrProbeCommand route_cmd("route", "MAPDIR (LAT,LON LAT,LON | --pairs FILE) [--mode N] [--json]",
                         "snaps both points to the nearest road, searches a route and prints it; with --pairs "
                         "the routes between the two points of each line of FILE, one line each",
                         run_route);

// Speeds by speed class, in km/h, for the travel time.
const auto& SPEED_KMH = xr_routing_policy::SPEED_CLASS_KMH;

// A code without a case of its own reads "continue", so the caller always gets a printable text.
// The exit number of a roundabout is not part of it; route_between() appends that.
const char* code_text(std::uint32_t code)
{
    switch (code) {
    case XrRouteInstructions::CODE_KEEP: return "keep on";
    case XrRouteInstructions::CODE_SLIGHT_LEFT: return "bear left";
    case XrRouteInstructions::CODE_LEFT: return "turn left";
    case XrRouteInstructions::CODE_SLIGHT_RIGHT: return "bear right";
    case XrRouteInstructions::CODE_RIGHT: return "turn right";
    case XrRouteInstructions::CODE_UTURN: return "turn twice";
    case XrRouteInstructions::CODE_DESTINATION: return "destination";
    case XrRouteInstructions::CODE_MOTORWAY_EXIT_LEFT: return "exit left";
    case XrRouteInstructions::CODE_MOTORWAY_EXIT_RIGHT: return "exit right";
    case XrRouteInstructions::CODE_RAMP_LEFT: return "merge left";
    case XrRouteInstructions::CODE_RAMP_RIGHT: return "merge right";
    case XrRouteInstructions::CODE_ROUNDABOUT: return "enter the roundabout";
    case XrRouteInstructions::CODE_ROUNDABOUT_EXIT: return "leave the roundabout";
    case XrRouteInstructions::CODE_LANE_LEFT: return "slight left";
    case XrRouteInstructions::CODE_LANE_RIGHT: return "slight right";
    case XrRouteInstructions::CODE_KEEP_LEFT: return "keep left";
    case XrRouteInstructions::CODE_KEEP_RIGHT: return "keep right";
    case XrRouteInstructions::CODE_LANE_TURN_LEFT: return "sharp left";
    case XrRouteInstructions::CODE_LANE_TURN_RIGHT: return "sharp right";
    default: return "continue";
    }
}

// The nearest road polyline to a point.
bool snap(XrGeomStorage& roads, const XrPoint& p, XrGid& gid, XrPoint& on_road)
{
    // Each box is five times as wide as the last, so a point close to a road reads few records and
    // a remote one still gets its chance. gid and on_road may have been written even when the
    // result is false, so callers must go by the return value.
    for (int radius : {200, 1000, 5000, 25000, 125000}) {
        XrRectangle r{p.x - radius, p.y - radius, p.x + radius, p.y + radius};
        std::unique_ptr<XrGeomCursor> cur(roads.get_cursor(&r, 0));
        if (!cur)
            return false;
        // Negative means that no line has been measured yet; 0 is a real distance, for a point
        // lying on the road.
        double best = -1;
        const BYTE* rec = nullptr;
        XrGeomStorage::XrRecordType kind;
        while (cur->get_next_record(rec, kind) == XrGeomCursor::OK) {
            XrPolygon line(true);
            XrGid id = 0;
            // A record that does not read as a polyline or has no id is skipped, and the rest of
            // the box is still searched.
            if (!line.read_from_cursor(XrGeomStorage::RecPolyline, rec, cur.get(), true) ||
                !cur->get_current_record_geom_id(id))
                continue;
            XrPoint n;
            double d = 0;
            if (line.get_nearest_point(p, n, &d) && (best < 0 || d < best)) {
                best = d;
                gid = id;
                on_road = n;
            }
        }
        if (best >= 0 && best <= radius)
            return true;
    }
    return false;
}

std::string json_escape(const std::string& s)
{
    std::string o;
    // Quotes and backslashes get a leading backslash and other bytes pass unchanged, so the input
    // must hold no control characters, which is true of the texts from code_text().
    for (char c : s)
        o += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return o;
}

// One route between two points of the map; false (with a message) when it
// cannot be found. With pair > 0 one line "pair N ..." is printed.
bool route_between(XrProbeRoadData& data, int mode, bool json, const XrPoint& from, const XrPoint& to, int pair)
{
    XrSimpleGeomStorage& roads = *data.roads;
    XrGid g1 = 0, g2 = 0;
    XrPoint p1, p2;
    if (!snap(roads, from, g1, p1) || !snap(roads, to, g2, p2)) {
        // In a list the failure goes to stdout, so that each pair handled here still has its own
        // numbered line there; a single route reports it on stderr.
        if (pair > 0)
            std::printf("pair %d no road\n", pair);
        else
            std::fprintf(stderr, "kestrova-probe route: no road near a point\n");
        return false;
    }
    XrDijkstraPath2 search(data.graph.get(), &roads, XrString(), nullptr);
    // The spill folder, the hash tables and the route mode must be in place before find_route()
    // runs. The search borrows the first two from data, which outlives it.
    data.spill.serve(search);
    search.hash_keeper = &data.hash_tables;
    search.route_mode = mode;
    // The reader serves every route of the command: its tiles stay cached.
    search.keep_tile_cache = true;
    std::unique_ptr<XrRouteInstructions> res;
    // Both the return value and res are checked, as the loops below use res without another test.
    if (!search.find_route(p1, g1, p2, g2, &res, nullptr, -1, -1, false, false, nullptr) || res == nullptr) {
        if (pair > 0)
            std::printf("pair %d no route\n", pair);
        else
            std::fprintf(stderr, "kestrova-probe route: no route found\n");
        return false;
    }
    long long length = 0;
    double seconds = 0;
    std::ostringstream edges, jedges;
    for (int i = res->segments.items() - 1; i >= 0; --i) {
        const XrRouteSegment* s = res->segments.get_item_ptr(i);
        length += s->length;
        // Dividing km/h by 3.6 gives metres a second: 900 m at 90 km/h is 900 / 25 = 36 s. The sum
        // stays a double and is rounded once after the loop, so the rounding of short segments
        // cannot add up.
        seconds += s->length / (SPEED_KMH[s->speed_class()] / 3.6);
        // A line of a list shows only the totals, so the edge texts are not built, but the sums
        // above must come first.
        if (pair > 0)
            continue;
        char buf[96];
        std::snprintf(buf, sizeof buf, "0x%08x %d %d", s->gid, s->length, s->road_type());
        edges << "edge " << buf << '\n';
        std::snprintf(buf, sizeof buf, "{\"gid\":%u,\"length_m\":%d,\"road_type\":%d}", s->gid, s->length,
                      s->road_type());
        // The loop runs from the last index down, so the item at items() - 1 is written first and
        // is the one without a comma.
        jedges << (i == res->segments.items() - 1 ? "" : ",") << buf;
    }
    const long long time_s = std::llround(seconds);
    const long long cost = static_cast<long long>(search.get_route_cost());
    if (pair > 0) {
        std::printf("pair %d cost %lld length_m %lld time_s %lld\n", pair, cost, length, time_s);
        return true;
    }
    std::ostringstream instr, jinstr;
    // Directives with code 0 are skipped, so the index cannot tell which one is printed first;
    // this flag places the commas instead.
    bool first = true;
    for (int i = res->directives.items() - 1; i >= 0; --i) {
        const auto* d = res->directives.get_item_ptr(i);
        if (d->code() == 0)
            continue;
        // Taking the stored distance from the total turns it into metres from the start: 1200 on a
        // route of 5000 m is printed as 3800. The total must therefore be complete before this
        // loop.
        const long long at = length - static_cast<long long>(d->words[Directive::W_DISTANCE]);
        std::string text = code_text(d->code());
        // The low 16 bits hold the exit counted from zero, hence the + 1: a value of 2 there gives
        // "exit 3". The upper bits are masked off.
        if (d->code() == XrRouteInstructions::CODE_ROUNDABOUT)
            text += ", exit " + std::to_string((d->words[Directive::W_TURN_DATA] & 0xFFFF) + 1);
        instr << "instruction " << d->code() << ' ' << at << ' ' << text << '\n';
        jinstr << (first ? "" : ",") << "{\"code\":" << d->code() << ",\"at_m\":" << at << ",\"text\":\""
               << json_escape(text) << "\"}";
        first = false;
    }
    if (json) {
        std::printf("{\"cost\":%lld,\"length_m\":%lld,\"time_s\":%lld,\"edges\":[%s],\"instructions\":[%s]}\n", cost,
                    length, time_s, jedges.str().c_str(), jinstr.str().c_str());
    } else {
        std::printf("cost %lld\nlength_m %lld\ntime_s %lld\n%s%s", cost, length, time_s, edges.str().c_str(),
                    instr.str().c_str());
    }
    return true;
}

int run_route(const std::vector<std::string>& args)
{
    std::vector<std::string> pos;
    int mode = 0;
    bool json = false;
    std::string pairs;
    for (size_t i = 0; i < args.size(); ++i) {
        // An unknown option, or a last one that lacks its value, lands among the positional
        // arguments, which are counted below.
        if (args[i] == "--json")
            json = true;
        else if (args[i] == "--pairs" && i + 1 < args.size())
            pairs = args[++i];
        else if (args[i] == "--mode" && i + 1 < args.size()) {
            if (!probe_parse_int(args[++i], 0, 3, mode))
                return probe_usage(route_cmd);
        } else
            pos.push_back(args[i]);
    }
    std::vector<std::array<double, 4>> list;
    if (pairs.empty()) {
        // Each entry holds latitude and longitude of the start, then of the destination. A single
        // route becomes a list of one, so both forms share the loop below.
        std::array<double, 4> ll{};
        if (pos.size() != 3 || !probe_parse_lat_lon(pos[1], ll[0], ll[1]) || !probe_parse_lat_lon(pos[2], ll[2], ll[3]))
            return probe_usage(route_cmd);
        list.push_back(ll);
    } else {
        // With --pairs only the map folder may remain, and --json is turned down because a pair
        // has its own fixed line format.
        if (pos.size() != 1 || json)
            return probe_usage(route_cmd);
        std::ifstream in(pairs);
        std::string error;
        if (!in) {
            std::fprintf(stderr, "kestrova-probe route: cannot read %s\n", pairs.c_str());
            return 1;
        }
        // The whole list is read before the map is opened, so a malformed file ends the command
        // before any route is printed.
        if (!probe_read_pairs(in, pairs, list, error)) {
            std::fprintf(stderr, "kestrova-probe route: %s\n", error.c_str());
            return 1;
        }
    }
    XrProbeRoadData data;
    if (!data.open(pos[0], "route"))
        return 1;
    int failed = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        int x1, y1, x2, y2;
        // A point outside the projection ends the command at once, even within a list, while a
        // pair without a road or route only gets its line and the loop goes on.
        if (!data.to_map(list[k][0], list[k][1], x1, y1, "route") || !data.to_map(list[k][2], list[k][3], x2, y2, "route"))
            return 1;
        // Pairs are numbered from 1, as 0 tells route_between() to print the full single route.
        if (!route_between(data, mode, json, XrPoint(x1, y1), XrPoint(x2, y2), pairs.empty() ? 0 : static_cast<int>(k + 1)))
            ++failed;
    }
    // A list is answered line by line; a single route that fails fails.
    return pairs.empty() && failed > 0 ? 1 : 0;
}

} // namespace
