// The route search driver and rerouting of XrRouteProviderImpl.
#include <algorithm>
#include <cmath>
#include <memory>

#include "common/addr/xr_streetfinder.h"
#include "common/base/xr_loopwork.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/impl/xr_routeproviderimpl.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/corvanel_core/interfaces/xr_positionprovider.h"
#include "common/graph/xr_dijkstrapath.h"
#include "common/graph/xr_dynpenaltymanager.h"
#include "common/graph/xr_graphaccessor.h"
#include "common/graph/xr_routemode.h"
#include "common/graph/xr_routingpolicy.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_eventloopbase.h"
#include "common/storage/xr_storageaccessor.h"

struct XrRouteProviderImpl::XrMatch {
    XrGid gid = 0;
    XrPoint point;
    bool off_road = false;
};

// What one search_route call holds until its end: the calculation's own
// settings, its reader, the answers given so far and how it ends.
struct XrRouteProviderImpl::XrSearchRun {
    XrOwnedPtrArray<XrRouteInstructions>* routes = nullptr;
    bool interactive = false;
    bool refused_charge = false;
    bool taken_by_service = false;
    int mode = 0;
    bool use_heading = true;  // the vehicle's heading matches the roads
    XrGeomStorage* roads = nullptr;
    XrGraphAccessor2* graph = nullptr;
    // The reader opened here (a reader passed in stays the caller's).
    std::unique_ptr<XrFileStorageAccessor> graph_file;
    std::unique_ptr<XrGraphAccessor2> own_graph;
    bool destination_restricted = false; // a destination lies in a charge zone
    bool start_restricted = false;       // the start does (read with the first leg)
    XrRouteInstructions* old_route = nullptr;
    XrHash<int, int>* old_edges = nullptr;
};

// One leg of a calculation: where it begins and ends and how its start is
// taken.
struct XrRouteProviderImpl::XrLeg {
    XrMatch from, to;
    const XrWaypoint* from_waypoint = nullptr;
    int heading = -1;    // at the start, -1 none
    int hint_value = -1; // the car's speed (m/s), 5 for the heading of the leg before, -1 none
};

namespace {

int straight(const XrPoint& a, const XrPoint& b)
{
    return static_cast<int>(std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y));
}

// A street-finder radius: factor times the map-view provider's distance
// unit (1 while there is no map-view provider).
int finder_radius(int factor)
{
    XrMapViewProvider* views = XrMapViewProvider::get_instance();
    const double unit = views != nullptr ? views->get_zoom_ratio() : 1.0;
    return static_cast<int>(factor * unit);
}

} // namespace

bool XrRouteProviderImpl::edge_restricted(XrGraphAccessor2* graph, XrGid gid)
{
    XrGeomStorage* roads = get_road_data();
    if (graph == nullptr || roads == nullptr || gid == 0)
        return false;
    const int handle = graph->get_edge_handle_by_geometry(roads, gid, nullptr);
    XrGraphAccessor2::XrEdgeData edge;
    return handle != -1 && graph->get_edge_by_handle(handle, edge) != -1 && edge.restricted != 0;
}

bool XrRouteProviderImpl::match_waypoint(const XrWaypoint& wp, XrGraphAccessor2* graph, bool position_may_replace,
                                         bool use_heading, XrMatch& out)
{
    out = XrMatch();
    XrGeomStorage* roads = get_road_data();
    XrPoint point(wp.x, wp.y);
    int heading = -1;
    double speed = -1.0;
    if (wp.used != 0) {
        if (position_may_replace && usable_position()) {
            point = route_layer->get_matched_point();
        } else if (wp.gid != 0) {
            out.gid = wp.gid;
            out.point = point;
            return true;
        }
    } else {
        if (!usable_position())
            return false;
        point = route_layer->get_last_position();
        heading = route_layer->get_heading();
        speed = route_layer->get_gps_fix_valid() ? route_layer->get_current_speed() : -1.0;
        if (!use_heading) {
            heading = -1;
            speed = -1.0;
        }
    }
    if (roads == nullptr)
        return false;
    XrStreetFinder finder(roads);
    // The car's own place: the road under it. The nearest road scoring
    // best with the heading further away (a road open only against the
    // heading costs 180 at speed) would start the route up to a few hundred
    // units off, on another street.
    if (wp.used == 0 && road_under_car(finder, point, heading, graph, speed, out))
        return true;
    size_t found = 0;
    if (finder.find_street(point, finder_radius(100), 1, found, nullptr, nullptr, heading, graph, speed) !=
            XrStreetFinder::OK ||
        found == 0) {
        if (finder.find_street(point, finder_radius(5000), 1, found, nullptr, nullptr, heading, graph, speed) !=
                XrStreetFinder::OK ||
            found == 0)
            return false;
    }
    bool first_half = false;
    int segment = 0;
    double distance = 0;
    if (!finder.get_result(0, out.gid, first_half, segment, out.point, distance))
        return false;
    if (distance > OFF_ROAD_DISTANCE && wp.used == 0) {
        out.off_road = true;
        return false;
    }
    return true;
}

bool XrRouteProviderImpl::road_under_car(XrStreetFinder& finder, const XrPoint& at, int heading,
                                         XrGraphAccessor2* graph, double speed, XrMatch& out)
{
    // Every road within the off-road distance lies in the box of half that
    // radius; among them the one that scores best with the heading (of two
    // carriageways, the one driven in the car's direction). A road crossing
    // a moving car's heading is its road only where no other is: a few
    // metres short of a side road, a car driving against a one-way street
    // is still on that street (it scores the one-way's 180 against the
    // side road's 90 and its distance).
    size_t found = 0;
    if (finder.find_street(at, OFF_ROAD_DISTANCE / 2, NEAR_ROADS, found, nullptr, nullptr, heading, graph, speed) !=
        XrStreetFinder::OK)
        return false;
    int chosen = -1;
    for (int i = 0; i < static_cast<int>(found); ++i) {
        XrGid gid = 0;
        bool first_half = false;
        int segment = 0;
        XrPoint point;
        double distance = 0;
        if (!finder.get_result(i, gid, first_half, segment, point, distance) || distance > OFF_ROAD_DISTANCE)
            continue;
        if (chosen < 0)
            chosen = i;
        if (!finder.result_crosses(i, heading, speed)) {
            chosen = i;
            break;
        }
    }
    bool first_half = false;
    int segment = 0;
    double distance = 0;
    return chosen >= 0 && finder.get_result(chosen, out.gid, first_half, segment, out.point, distance);
}

bool XrRouteProviderImpl::closest_road(XrWaypoint& out, XrPoint& on_road)
{
    XrGeomStorage* roads = get_road_data();
    if (roads == nullptr || route_layer == nullptr)
        return false;
    XrAppSettingsProvider* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
    const int max_factor =
        settings != nullptr ? settings->get_int(XrString(L"routing_offroute_max_seek_dist"), 50) : 50;
    // From the matched position; without a route shown the layer matches
    // nothing, and the last position stands for it.
    const XrPoint at = route_layer->has_matched_point() ? route_layer->get_matched_point()
                                                        : route_layer->get_last_position();
    XrStreetFinder finder(roads);
    size_t found = 0;
    for (int factor = 49;; factor += 10) {
        if (finder.find_street(at, finder_radius(factor), 1, found, nullptr, nullptr, -1, nullptr, -1.0) !=
            XrStreetFinder::OK)
            found = 0;
        if (found > 0 || factor + 10 >= max_factor)
            break;
    }
    XrGid gid = 0;
    bool first_half = false;
    int segment = 0;
    XrPoint nearest;
    double distance = 0;
    // No road within any radius: no result to take.
    if (found == 0 || !finder.get_result(0, gid, first_half, segment, nearest, distance))
        return false;
    out = XrWaypoint();
    out.used = 1;
    out.x = at.x;
    out.y = at.y;
    out.gid = gid;
    out.name = XrString(L"Closest road");
    on_road = nearest;
    return true;
}

bool XrRouteProviderImpl::search_route(XrArray<XrWaypoint>& list, XrOwnedPtrArray<XrRouteInstructions>& routes,
                                       bool from_position, XrGraphAccessor2* graph, XrRouteInstructions* old_route,
                                       XrHash<int, int>* old_edges, bool interactive)
{
    XrSearchRun run;
    run.routes = &routes;
    run.interactive = interactive;
    run.old_route = old_route;
    run.old_edges = old_edges;
    begin_search(run);
    if (list.get_num_items() > 0 && list.get_item_ptr(0)->used == 0 && !usable_position()) {
        ui->show_route_status(STATUS_NO_FIX);
        *status = STATUS_NO_FIX;
        notify_route_changed();
        return true;
    }
    auto* positions = xr_registered<XrPositionProvider>(L"XrPositionProvider");
    if (positions != nullptr && !positions->is_connected() && route_layer != nullptr)
        route_layer->forget_last_position();
    if (!open_graph(run, graph) || list.get_num_items() < 2)
        return false;

    XrMatch start;
    if (!match_start(run, *list.get_item_ptr(0), from_position, start))
        return finish_search(run, false);
    if (roadblocks != nullptr && roadblocks->is_roadblock_on_edge(start.gid, run.roads)) {
        if (*status != STATUS_START_BLOCKED)
            ui->show_route_status(STATUS_START_BLOCKED);
        *status = STATUS_START_BLOCKED;
        return true;
    }
    *status = STATUS_OK;
    notify_memory_clients();
    pin_route_bitmaps(true);
    list.get_item_ptr(0)->road_x = start.point.x;
    list.get_item_ptr(0)->road_y = start.point.y;
    legs_total_distance = legs_done_distance = progress_third = 0;
    match_destinations(run, list, start.point);

    notify_calculation(true);
    ui->begin_calculation();
    *cancel_requested = false;
    ui->set_interaction_enabled(true);

    XrMatch leg_from = start;
    bool found = false;
    for (int i = 1; i < list.get_num_items(); ++i) {
        XrLeg leg;
        leg.from = leg_from;
        leg.from_waypoint = list.get_item_ptr(i - 1);
        if (!match_waypoint(*list.get_item_ptr(i), run.graph, false, run.use_heading, leg.to) && !leg.to.off_road)
            return finish_search(run, false);
        leg_from = leg.to;
        if (i < current_index)
            continue; // passed: matched, not searched
        if (i == 1 && !ask_charge_zone(run, leg))
            return finish_search(run, false);
        if (!leg_start_heading(run, leg))
            return finish_search(run, false);
        legs_done_distance += straight(leg.from.point, leg.to.point);
        std::unique_ptr<XrRouteInstructions> route = search_leg(run, leg);
        if (route == nullptr)
            return finish_search(run, false);
        reroute_threshold = 0;
        if (old_route != nullptr && route->end_geometry == nullptr && route_layer != nullptr)
            route_layer->join_routes(run.graph, route.get(), old_route, nullptr);
        routes.append(std::move(route));
        found = true;
    }
    return finish_search(run, found);
}

void XrRouteProviderImpl::begin_search(XrSearchRun& run)
{
    run.mode = get_routing_mode();
    if (run.mode == ROUTE_MODE_PEDESTRIAN || run.mode == ROUTE_MODE_BICYCLE || run.mode == ROUTE_MODE_OTHER) {
        toll_policy = POLICY_ALLOW;
        charge_policy = POLICY_ALLOW;
    }
    if (run.old_route == nullptr) {
        reroute_count = 0;
        reroute_skip = 0;
    }
    run.use_heading = run.mode != ROUTE_MODE_PEDESTRIAN;
    ui->reset_calculation_ui();
    run.roads = get_road_data();
}

bool XrRouteProviderImpl::open_graph(XrSearchRun& run, XrGraphAccessor2* graph)
{
    if (graph != nullptr) {
        run.graph = graph;
        return true;
    }
    run.graph_file = std::make_unique<XrFileStorageAccessor>();
    if (!run.graph_file->open(XrPathResolver::resolve(graph_file_path), true))
        return false;
    // The calculation's own reader: its tiles stay cached while it
    // searches, bounded by a heap of its own that goes with it.
    run.own_graph = XrGraphAccessor2::with_own_heap(run.graph_file.get(), GRAPH_CACHE_SIZE);
    if (run.own_graph->open(nullptr) != 0)
        return false;
    run.graph = run.own_graph.get();
    return true;
}

bool XrRouteProviderImpl::match_start(XrSearchRun& run, const XrWaypoint& wp, bool from_position, XrMatch& start)
{
    if (match_waypoint(wp, run.graph, from_position, run.use_heading, start)) {
        set_guidance_option1(true);
        return true;
    }
    if (!start.off_road || wp.used != 0)
        return false;
    // Off the roads: the legs start on the closest road, where the car
    // joins the network, not on the farther road that scored best with the
    // heading.
    XrWaypoint closest;
    XrPoint on_road;
    if (closest_road(closest, on_road)) {
        set_pending_start(closest);
        start.gid = closest.gid;
        start.point = on_road;
    } else {
        clear_pending_start(); // no road near
    }
    set_guidance_option1(false);
    set_guidance_option1(true);
    *status = STATUS_OK;
    return true;
}

void XrRouteProviderImpl::match_destinations(XrSearchRun& run, XrArray<XrWaypoint>& list, const XrPoint& start)
{
    // Every destination matched, the straight distances of the legs to come
    // summed for the progress.
    XrPoint previous = start;
    for (int i = 1; i < list.get_num_items(); ++i) {
        XrMatch m;
        const bool ok = match_waypoint(*list.get_item_ptr(i), run.graph, false, run.use_heading, m);
        if (ok && edge_restricted(run.graph, m.gid))
            run.destination_restricted = true;
        if (ok || m.off_road) {
            list.get_item_ptr(i)->road_x = m.point.x;
            list.get_item_ptr(i)->road_y = m.point.y;
            if (i >= current_index)
                legs_total_distance += straight(previous, m.point);
            previous = m.point;
        }
    }
}

bool XrRouteProviderImpl::ask_charge_zone(XrSearchRun& run, const XrLeg& leg)
{
    run.start_restricted = edge_restricted(run.graph, leg.from.gid);
    if (run.start_restricted || charge_policy == POLICY_ALLOW || !run.destination_restricted)
        return true;
    ui->set_interaction_enabled(false);
    const bool yes = ui->XrCommonDialogs_show_query_msg(STR_DESTINATION_CHARGE, true);
    ui->set_interaction_enabled(true);
    if (!yes) {
        run.refused_charge = true;
        return false;
    }
    charge_policy = POLICY_ALLOW;
    return true;
}

bool XrRouteProviderImpl::leg_start_heading(XrSearchRun& run, XrLeg& leg)
{
    if (leg.from_waypoint->used == 0) {
        // The car: its heading and, with a valid fix, its speed.
        if (!usable_position())
            return false;
        leg.heading = route_layer->get_heading();
        leg.hint_value = route_layer->get_gps_fix_valid() ? static_cast<int>(route_layer->get_current_speed()) : -1;
        return true;
    }
    if (run.routes->get_num_items() == 0)
        return true;
    // The previous leg's heading where it ends. Its end geometry runs in the
    // edge's own direction: driven against it, the target is its first
    // point. Two points are needed that differ: a via point on the node
    // where its last edge is entered gives two equal points (no edge
    // driven), and no hint.
    const XrRouteInstructions* prev = run.routes->get_item(run.routes->get_num_items() - 1);
    const XrPolygon* end = prev->end_geometry.get();
    const XrRouteSegment* last = prev->segments.get_item_ptr(0);
    const int n = end != nullptr ? end->get_point_count() : 0;
    const bool along = last == nullptr || (last->flags & XrRouteSegment::FLAG_ALONG) != 0;
    XrPoint target, before;
    if (n == 0 || !end->get_point(along ? n - 1 : 0, target))
        return true;
    for (int k = 1; k < n; ++k) {
        if (end->get_point(along ? n - 1 - k : k, before) && before != target) {
            const int h = static_cast<int>(std::lround(
                std::atan2(static_cast<double>(target.y) - before.y, static_cast<double>(target.x) - before.x) * 180.0 /
                M_PI));
            leg.heading = (h + 360) % 360;
            leg.hint_value = 5;
            break;
        }
    }
    return true;
}

std::unique_ptr<XrDijkstraPath2> XrRouteProviderImpl::new_leg_search(XrSearchRun& run)
{
    auto search =
        std::make_unique<XrDijkstraPath2>(run.graph, run.roads, XrPathResolver::resolve(spill_folder_path), nullptr);
    detour_state.apply(*search);
    search->set_geom_opt(true);
    if (run.interactive)
        ui->attach_search_progress(search.get());
    leg_progress = search->progress;
    leg_progress_data = search->progress_data;
    search->progress = &XrRouteProviderImpl::search_progress;
    search->progress_data = this;
    search->slice_end = &XrRouteProviderImpl::end_search_slice;
    search->slice_data = this;
    slice_start_ms = get_tick_count_ms();
    if (roadblocks != nullptr) {
        // Each roadblock on a road closes its edge and keeps the search's
        // pruning open around its point.
        XrArray<XrPoint> points(10, 0);
        XrSimpleArray<XrGid> blocked;
        roadblocks->collect_blocked_edges(points, blocked, run.roads);
        XR_ASSERT_MSG(points.get_num_items() == blocked.get_count(), "points.items() == gids.items()");
        for (int k = 0; k < blocked.get_count(); ++k)
            search->add_blocked_point(*points.get_item_ptr(k), blocked.get_items()[k]);
    }
    return search;
}

std::unique_ptr<XrRouteInstructions> XrRouteProviderImpl::search_leg(XrSearchRun& run, const XrLeg& leg)
{
    for (;;) {
        std::unique_ptr<XrDijkstraPath2> search = new_leg_search(run);
        ui->set_interaction_enabled(false);
        if (services != nullptr && *services != nullptr &&
            (*services)->dispatch_route_request(search.get(), leg.from.point, leg.to.point)) {
            run.taken_by_service = true;
            return nullptr;
        }
        ui->set_interaction_enabled(true);
        search->allow_road_type8 = toll_policy != POLICY_AVOID;
        search->allow_road_type7 = ferry_policy != POLICY_AVOID;
        search->allow_restricted = run.start_restricted || charge_policy != POLICY_AVOID;
        search->route_mode = run.mode;
        notify_memory_clients();
        previous_leg_start = leg.from.point;
        leg_start = leg.to.point;
        XrDijkstraPath2::XrRouteQuery query;
        query.start = leg.from.point;
        query.start_gid = leg.from.gid;
        query.target = leg.to.point;
        query.target_gid = leg.to.gid;
        query.heading = leg.heading;
        query.speed = leg.hint_value;
        query.from_car = leg.from_waypoint->used == 0;
        query.end_flag = run.old_route == nullptr;
        query.target_set = run.old_edges;
        std::unique_ptr<XrRouteInstructions> route;
        if (!search->find_route(query, &route) || route == nullptr)
            return nullptr;
        if (!asks_for_another_pass(run, *route))
            return route;
        ui->refresh_map();
    }
}

bool XrRouteProviderImpl::asks_for_another_pass(const XrSearchRun& run, const XrRouteInstructions& route)
{
    // Toll roads, ferries and charge zones the policy asks about: a "no"
    // searches the leg again without them.
    bool again = false;
    auto ask = [&](bool used, int& policy, EnumStrSel which) {
        if (!used || policy != POLICY_ASK)
            return;
        ui->set_interaction_enabled(false);
        const bool yes = ui->XrCommonDialogs_show_query_msg(which, true);
        ui->set_interaction_enabled(true);
        policy = yes ? POLICY_ALLOW : POLICY_AVOID;
        again = again || !yes;
    };
    ask(route.uses_road_type(8, false), toll_policy, STR_ALLOW_TOLLROADS);
    ask(route.uses_ferry(), ferry_policy, STR_ALLOW_FERRY);
    if (!run.start_restricted)
        ask(route.uses_road_type(-1, true), charge_policy, STR_ALLOW_CHARGE);
    return again;
}

bool XrRouteProviderImpl::search_progress(void* provider, int count, int zero, int reference)
{
    auto* self = static_cast<XrRouteProviderImpl*>(provider);
    if (self->leg_progress != nullptr && !self->leg_progress(self->leg_progress_data, count, zero, reference))
        return false;
    return !*self->cancel_requested;
}

bool XrRouteProviderImpl::end_search_slice(void* provider)
{
    auto* self = static_cast<XrRouteProviderImpl*>(provider);
    if (get_tick_count_ms() - self->slice_start_ms >= SEARCH_SLICE_MS) {
        // Frames, fixes and input go on while the search runs; a
        // calculation asked for meanwhile waits for this one's end.
        if (XrEventloopBase* loop = event_loop())
            loop->run_ready_work(LOOP_WORK_MS);
        self->slice_start_ms = get_tick_count_ms();
    }
    return !*self->cancel_requested;
}

bool XrRouteProviderImpl::finish_search(XrSearchRun& run, bool found)
{
    XrLoopWork work("route search", "finish");
    notify_calculation(false);
    ui->set_interaction_enabled(false);
    ui->release_progress();
    ui->reset_calculation_ui();
    run.graph = nullptr;
    run.own_graph.reset();
    run.graph_file.reset();
    if (*status != STATUS_START_BLOCKED)
        set_guidance_option1(true);
    if (!found) {
        route_valid = false;
        *guidance_active = true;
        *guidance_flag_b = true;
        run.routes->delete_all();
        pin_route_bitmaps(false);
        if (run.taken_by_service) {
            ui->set_search_active(false);
            return false;
        }
        if (run.interactive && !*cancel_requested && !run.refused_charge)
            ui->XrCommonDialogs_show_query_msg(STR_NO_ROUTE_FOUND, false);
    }
    if (*cancel_requested) {
        ui->set_search_active(true);
        ui->refresh_map();
        ui->search_finished();
        *status = STATUS_FAILED;
        return true;
    }
    ui->refresh_map();
    return found;
}

// ---- Rerouting

void XrRouteProviderImpl::build_reroute_hint(XrRouteInstructions*& hint_route,
                                             std::unique_ptr<XrHash<int, int>>& hint_edges)
{
    hint_route = nullptr;
    XrRouteInstructions* active = route_layer->get_active_route();
    if (active == nullptr)
        return;
    const int travelled = route_layer->get_distance_travelled();
    if (reroute_threshold != 0 && travelled > reroute_threshold)
        reroute_count = 0;
    const XrArray<XrPoint>& ends = route_layer->get_route_end_points();
    const int next = route_layer->get_active_index() + 1;
    const double d = next < ends.get_num_items()
                         ? std::hypot(static_cast<double>(ends.get_item_ptr(next)->x) - route_layer->get_matched_point().x,
                                      static_cast<double>(ends.get_item_ptr(next)->y) - route_layer->get_matched_point().y)
                         : 0.0;
    if (reroute_skip >= 2) {
        reroute_skip = 0;
        reroute_count = 0;
        return;
    }
    if (reroute_count != 3 && d > 20000.0 && active->total_length - travelled > 20000) {
        // The old route still ahead: from its destination end up to and
        // including the segment found (its own index: a route may drive one
        // edge twice).
        int found = -1;
        if (route_layer->find_segment_near_position(10000, nullptr, &found)) {
            hint_route = active;
            hint_edges = std::make_unique<XrHash<int, int>>(
                static_cast<std::size_t>(active->segments.items() * 1.25), true, 80);
            for (int i = 0; i <= found; ++i)
                hint_edges->insert(static_cast<int>(active->segments.get_item_ptr(i)->gid), i);
        }
        ++reroute_count;
        return;
    }
    reroute_skip = 0;
    reroute_count = 0;
}

void XrRouteProviderImpl::set_reroute_thresholds(XrRouteInstructions* route)
{
    if (route_layer->get_heading_difference() > 120) {
        ++reroute_skip;
        reroute_threshold = 0;
        reroute_count = 0;
        return;
    }
    const int last = route->segments.items() - 1;
    const XrRouteSegment* first = last >= 0 ? route->segments.get_item_ptr(last) : nullptr;
    if (first != nullptr && first->road_type() == 1) {
        if (route_layer->get_active_route() == nullptr)
            reroute_threshold = -2;
        else
            reroute_threshold = std::min(
                2 * route_layer->get_distance_to_directive() * route_layer->get_map_units_per_metre(), 10000);
        reroute_count = 3;
    } else {
        reroute_threshold = first != nullptr && (first->flags & 1) != 0 ? 200 : 1000;
    }
    reroute_skip = 0;
}

bool XrRouteProviderImpl::reroute(XrRouteLayer* /*layer*/)
{
    if (route_layer == nullptr)
        return false;
    XrRouteInstructions* active = route_layer->get_active_route();
    if (active != nullptr && active->route_mode == ROUTE_MODE_PEDESTRIAN)
        return false;
    // Guidance stopped, or a dialog of the application has the user: no
    // search now; the route layer asks again.
    if (guidance_stopped || guard_down())
        return true;
    if (*calculating != 0)
        return false; // a search is running already
    XrPoint position(0, 0);
    int heading = -1;
    if (route_layer->has_last_position()) {
        position = route_layer->get_matched_point();
        heading = route_layer->get_heading();
    }
    if (!route_layer->confirm_departure(position, heading, last_point, last_gid))
        return false;
    XrRouteInstructions* hint_route = nullptr;
    std::unique_ptr<XrHash<int, int>> hint_edges;
    if (get_routing_mode() != ROUTE_MODE_PEDESTRIAN)
        build_reroute_hint(hint_route, hint_edges);
    ui->rerouting_started();
    drop_passed_waypoints_from_position();
    if (waypoints.get_num_items() < 2)
        return false;
    XrArray<XrWaypoint> two(2, 2);
    two.append(*waypoints.get_item_ptr(0));
    two.append(*waypoints.get_item_ptr(1));
    const int saved_index = current_index;
    current_index = 1;
    const bool whole = hint_route == nullptr && waypoints.get_num_items() <= 2;
    if (whole)
        route_layer->set_routes(nullptr, 0);
    XrOwnedPtrArray<XrRouteInstructions> fresh(8);
    const bool ok = search_route(two, fresh, false, nullptr, hint_route, hint_edges.get(), true);
    if (!ok || fresh.get_num_items() == 0 || route_layer == nullptr) {
        if (route_layer != nullptr)
            route_layer->set_routes(nullptr, 0);
    } else {
        if (whole)
            route_layer->set_routes(&fresh, 0);
        else
            route_layer->replace_active_route(fresh.take(0).release());
        fresh.delete_all();
        if (hint_route == nullptr)
            reroute_skip = -1;
        if (route_layer->get_active_route() != nullptr)
            set_reroute_thresholds(route_layer->get_active_route());
        tell_services(XrRouteChange::Rerouted);
        notify_route_changed();
    }
    current_index = saved_index;
    return false;
}
