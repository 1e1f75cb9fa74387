// A route query: the start and target edges, the start direction from the
// heading, the search attempts (relaxing the start where the first fails)
// and the route built from the search.
#include <algorithm>
#include <utility>

#include "common/base/xr_loopwork.h"
#include <cmath>
#include <cstdlib>
#include <memory>

#include "common/db/xr_geomstorage.h"
#include "common/graph/xr_dijkstrapath.h"
#include "common/graph/xr_graphlayout.h"
#include "common/graph/xr_routemode.h"

using Directive = XrRouteInstructions::XrRouteDirective;

using namespace xr_graph;
namespace policy = xr_routing_policy;
using Edge = XrGraphAccessor2::XrEdgeData;

bool XrDijkstraPath2::find_route(const XrPoint& start, XrGid sgid, const XrPoint& target, XrGid tgid,
    std::unique_ptr<XrRouteInstructions>* out, const XrCostTable* costs, int heading, int speed, bool avoid_ahead,
    bool end, XrHash<int, int>* tset)
{
    if (out != nullptr)
        out->reset();
    route_cost = 0;
    settled_total = 0;
    attempts = 0;
    start_equals_target = sgid == tgid;
    params->geom_opt = pruning;
    fixed_start_dir = -1;
    fixed_start_gid = 0;
    start_budget = 0;
    retry = false;
    end_reached = false;
    start_point = start;
    target_point = target;
    start_gid = sgid;
    target_gid = tgid;
    straight = static_cast<int>(std::min(2e9, std::hypot(static_cast<double>(start.x) - target.x,
                                                          static_cast<double>(start.y) - target.y)));
    target_set = tset;
    end_flag = end;
    start_side = 0;
    start_handle = graph->get_edge_handle_by_geometry(geometry, sgid, &start_line);
    if (start_handle == NO_EDGE)
        return false;
    {
        std::unique_ptr<XrGeomCursor> cur(geometry->get_cursor(nullptr, 0));
        XrGraphAccessor2::read_polyline(cur.get(), sgid, start_line, &start_line_type);
    }
    const XrCostTable table = costs != nullptr ? *costs : default_cost_table(route_mode);
    if (heading >= 0 && is_car_route_mode(route_mode)) {
        XrPoint n;
        int direction = 0;
        if (start_line.get_nearest_point(start, n, nullptr, nullptr, nullptr, &direction)) {
            int d = std::abs(((heading - direction) % 360 + 360) % 360);
            if (d < policy::HEADING_ALONG.value || d > 360 - policy::HEADING_ALONG.value)
                fixed_start_dir = 1;
            else if (d >= policy::HEADING_AGAINST_FROM.value && d < policy::HEADING_AGAINST_TO.value)
                fixed_start_dir = 0;
        }
        if (fixed_start_dir >= 0) {
            fixed_start_gid = sgid;
            int s = policy::START_STEP_NO_SPEED;
            if (speed >= 0)
                for (const policy::XrSpeedStep& step : policy::START_STEPS)
                    if (speed < step.below_speed) {
                        s = step.step;
                        break;
                    }
            start_budget = static_cast<std::int64_t>(policy::START_STEP_FACTOR.value) * s +
                           2LL * params->values[RV_TURN1_PENALTY];
            if (avoid_ahead && penalties.get_count() > 0) {
                // Edges ahead of the start: real handles, with the direction bit at most.
                XrArray<int> ahead(8);
                travel_forwards(start_handle, fixed_start_dir, policy::AHEAD_DISTANCE.value, ahead, false);
                for (int i = 0; i < ahead.get_num_items(); ++i) {
                    Edge e;
                    if (graph->get_edge_by_handle(*ahead.get_item_ptr(i) & ~HANDLE_DIRECTION, e) == NO_EDGE || e.gid == sgid)
                        continue;
                    int* p = penalties.find_ptr(static_cast<int>(e.gid));
                    if (p != nullptr && *p != policy::PENALTY_CLOSED.value)
                        *p *= policy::AHEAD_MULTIPLIER.value;
                    else if (p == nullptr) {
                        mark_penalty(e.gid);
                        penalties.insert(static_cast<int>(e.gid), policy::AHEAD_PENALTY.value);
                    }
                }
            }
        }
        XrPoint m;
        double so = 0, to = 0;
        if (start_line.get_nearest_point(start, m, nullptr, &so) && start_line.get_nearest_point(target, m, nullptr, &to))
            start_side = so < to ? 0 : 128;
    } else if (start_equals_target) {
        // Without a heading the start side of a shared edge still follows
        // the two points, so a route of that edge alone runs between them.
        XrPoint m;
        double so = 0, to = 0;
        if (start_line.get_nearest_point(start, m, nullptr, &so) && start_line.get_nearest_point(target, m, nullptr, &to))
            start_side = so <= to ? 0 : 128;
    }
    target_handle = graph->get_edge_handle_by_geometry(geometry, tgid, &target_line);
    if (target_handle == NO_EDGE)
        return false;
    const int plain_target = target_handle;
    params->table_a = params->a1;
    params->table_b = params->b1;
    params->table_c = params->c1;
    category_limits = params->category_limits1;
    start_budget *= 2;
    const bool saved_c = params->flag_c;
    bool restore_c = saved_c;
    int smallest_reference = -1;
    // Directions the start edge may be left in.
    Edge se;
    if (graph->get_edge_by_handle(start_handle, se) == NO_EDGE)
        return false;
    int allowed_dirs = 3;
    if (!se.end_flag && route_mode != ROUTE_MODE_PEDESTRIAN) {
        const int state = graph->get_edge_end_state(start_handle);
        if (state == 0)
            allowed_dirs = 2; // direction 1 only
        else if (state == 1)
            allowed_dirs = 1;
    }
    start_dirs = allowed_dirs;
    // A car driving on leaves in its direction where the road allows: the
    // seed the other way (a turn at the start, at the budget's cost) only
    // when no route leads on.
    const bool only_ahead = drive_on && fixed_start_dir >= 0 && (allowed_dirs & (1 << fixed_start_dir)) != 0;
    if (only_ahead) {
        allowed_dirs = 1 << fixed_start_dir;
        start_budget = 0;
    }
    bool ok = false;
    for (int stage = 0;; ++attempts) {
        visit.reset();
        target_handle = plain_target;
        for (int d = 0; d < 2; ++d) {
            if (!(allowed_dirs & (1 << d)))
                continue;
            XrVisitInfo seed;
            seed.edge_handle = start_handle;
            seed.pred_handle = NO_EDGE;
            seed.direction = static_cast<std::uint8_t>(d);
            std::int64_t c = 0;
            if (fixed_start_dir >= 0 && d != fixed_start_dir)
                c = start_budget;
            visit.add(seed, c);
        }
        const int* v = params->values;
        const int capacity = params->flag_c ? v[RV_HASH_CAPACITY_C] : v[RV_HASH_CAPACITY];
        const int cross = params->flag_c ? v[RV_CROSS_CAPACITY_C] : v[RV_CROSS_CAPACITY];
        edge_hash = std::make_unique<XrEdgeHash>(static_cast<std::uint32_t>(std::max(1, capacity)),
                                                 static_cast<std::uint32_t>(std::max(1, cross)), spill_folder,
                                                 hash_keeper);
        edge_hash->set_folder_maker(make_spill_folder, spill_folder_data);
        if (!edge_hash->is_valid()) {
            edge_hash.reset();
            params->flag_c = restore_c;
            return false;
        }
        bool found = false;
        {
            XrLoopWork work("route search", "expand");
            found = search_route(table);
        }
        const int settled = static_cast<int>(edge_hash->get_count());
        settled_total += settled;
        if (found) {
            ok = true;
            break;
        }
        edge_hash.reset();
        if (start_budget != 0 && retry && stage == 0) {
            start_budget /= 2;
            graph->free_cache(-1);
            stage = 1;
            continue;
        }
        if (!pruning)
            break;
        if (settled < policy::RETRY_FEW_SETTLED.value && params->flag_c && stage < 2) {
            params->values[RV_START_RADIUS] += policy::RETRY_START_WIDENING.value;
            params->values[RV_START_OPEN_RADIUS] += policy::RETRY_START_WIDENING.value;
            graph->free_cache(-1);
            stage = 2;
            continue;
        }
        if (stage < 3 && category_limits != params->category_limits2) {
            params->table_a = params->a2;
            params->table_b = params->b2;
            params->table_c = params->c2;
            category_limits = params->category_limits2;
            graph->free_cache(-1);
            stage = 3;
            continue;
        }
        if (!params->flag_c)
            break;
        if (straight >= params->values[RV_RETRY_MAX_STRAIGHT] || settled >= params->values[RV_RETRY_MAX_SETTLED])
            break;
        if (reference < policy::RETRY_FAR_REFERENCE.value) {
            params->values[RV_TARGET_OPEN_RADIUS] =
                reference <= policy::RETRY_NEAR_REFERENCE.value
                    ? policy::RETRY_NEAR_OPEN_RADIUS.value
                    : static_cast<int>(policy::RETRY_OPEN_RADIUS_TIMES.value * reference);
            if (smallest_reference < 0 || reference < smallest_reference)
                smallest_reference = static_cast<int>(reference);
            else
                params->flag_c = false;
        } else {
            params->flag_c = false;
        }
        restore_c = true; // flag C is true again at the end
        graph->free_cache(-1);
        stage = 4;
        if (attempts > policy::RETRY_MAX_ATTEMPTS.value)
            break;
    }
    params->flag_c = restore_c;
    if (!ok && only_ahead) {
        // No route leads on: the turn at the start after all.
        drive_on = false;
        const bool found = find_route(start, sgid, target, tgid, out, costs, heading, speed, false, end, tset);
        drive_on = true;
        return found;
    }
    if (!ok)
        return false;
    if (!keep_tile_cache)
        graph->free_cache(policy::EVICT_BEFORE_BUILD.value);
    // The spilled pages of the edge hash come back for the route's walk.
    if (!edge_hash->reload()) {
        graph->free_cache(-1);
        if (!edge_hash->reload()) {
            edge_hash.reset();
            return false;
        }
    }
    std::unique_ptr<XrRouteInstructions> res;
    bool built = false;
    {
        XrLoopWork work("route search", "build");
        built = build_path(res);
    }
    if (!keep_tile_cache)
        graph->free_cache(-1);
    edge_hash.reset();
    if (!built)
        return false;
    res->start_x = start.x;
    res->start_y = start.y;
    res->target_x = target.x;
    res->target_y = target.y;
    const XrRouteInstructions::XrRouteDirective* first = res->directives.get_item_ptr(res->directives.items() - 1);
    res->total_length = first ? first->value(Directive::W_PREV_DISTANCE) : 0;
    res->travel_time = 0;
    res->route_mode = route_mode;
    if (out != nullptr)
        *out = std::move(res);
    return true;
}
