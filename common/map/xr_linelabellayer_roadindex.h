// XrRoadIndex: the road layer's lookup of the roads that lie on the current
// routes (the active one and the others, with the route polylines) and of the
// roads that have traffic, with each traffic road's place on its route.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/db/xr_gid.h"
#include "common/geometry/xr_polygon.h"

class XrRouteEdgeSource;
namespace xr_road_drawing {
class XrRoadRecordCursor;
}

// How a road is drawn: its type and traffic value, and its id when it was read.
struct XrRoadStyle {
    int type = 0;
    int traffic = 0;
    bool have_gid = false;
    XrGid gid = 0;
};

class XrRoadIndex {
public:
    static constexpr int MAX_TRAFFIC_LEVEL = 15;

    void set_route_edges(const XrRouteEdgeSource* const* routes, int count, int active);
    void reset_traffic(unsigned capacity);
    // Level is clamped to 0..15. True when the road lies on a route.
    bool add_traffic_road(unsigned gid, bool along, int level);
    void clear_traffic_road(unsigned gid);
    // The traffic value of a road (0 without one): direction bits 0-1,
    // level in bits 4-7.
    int get_traffic_value(unsigned gid) const;
    bool find_route_edge(unsigned gid, int route, int* position) const;
    // The style of the current road of a cursor: active_type on the active
    // route, other_type on another route, the road's own type elsewhere. The
    // road's id is read only while a route with a type of its own or traffic
    // is shown; false when it is needed and unreadable (the road is skipped).
    // (Inline: it runs for every road record drawn; the cursor is a template
    // parameter so that this header needs only its declaration.)
    template <typename RoadCursor = xr_road_drawing::XrRoadRecordCursor>
    bool style_road(RoadCursor& road, int active_type, int other_type, XrRoadStyle& style) const
    {
        style = XrRoadStyle{};
        style.type = road.get_own_type();
        if (!(active_type != 0 && has_active_route_edges()) && !(other_type != 0 && has_other_route_edges()) &&
            !has_traffic())
            return true;
        if (!road.get_gid(style.gid))
            return false;
        style_road_by_id(active_type, other_type, style);
        return true;
    }

    // The route type and traffic value of a road whose id style.gid holds.
    void style_road_by_id(int active_type, int other_type, XrRoadStyle& style) const;

    bool has_active_route_edges() const { return active_route_edges != nullptr; }
    bool has_other_route_edges() const { return other_route_edges != nullptr; }
    bool has_traffic() const { return traffic_roads != nullptr; }
    bool on_active_route(XrGid gid) const { return active_route_edges && active_route_edges->count(gid) != 0; }
    bool on_other_route(XrGid gid) const { return other_route_edges && other_route_edges->count(gid) != 0; }
    // Two polylines per route (null where a route has none).
    const std::vector<std::unique_ptr<XrPolygon>>& get_route_polylines() const { return route_polylines; }
    int get_active_route() const { return active_route; }

private:
    std::unique_ptr<std::unordered_set<XrGid>> active_route_edges;
    std::unique_ptr<std::unordered_set<XrGid>> other_route_edges;
    std::vector<std::unique_ptr<XrPolygon>> route_polylines;
    int active_route = -1;
    std::unique_ptr<std::unordered_map<XrGid, std::uint8_t>> traffic_roads;
    std::vector<std::unordered_map<XrGid, int>> route_edge_index;
};
