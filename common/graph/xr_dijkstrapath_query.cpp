// A route query, step by step: its ends located, the start direction from
// the heading and the car rule (xr_carstart.h), the seeds, the search
// attempts (each relaxing the search where the one before failed), the turn
// at the start when no route leads on, and the route built from the search.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "common/base/xr_loopwork.h"
#include "common/db/xr_geomstorage.h"
#include "common/graph/xr_carstart.h"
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
    XrRouteQuery query;
    query.start = start;
    query.start_gid = sgid;
    query.target = target;
    query.target_gid = tgid;
    query.costs = costs;
    query.heading = heading;
    query.speed = speed;
    query.avoid_ahead = avoid_ahead;
    query.end_flag = end;
    query.target_set = tset;
    return find_route(query, out);
}

// Clears the caller's pointer first, so a query that fails leaves it empty. The order of the steps
// matters: the start line must be located before its direction is fixed, locate_target doubles the
// budget that fix_start_direction worked out, and choose_seeds reads the fixed direction.
bool XrDijkstraPath2::find_route(const XrRouteQuery& query, std::unique_ptr<XrRouteInstructions>* out)
{
    if (out != nullptr)
        out->reset();
    const XrCostTable table = query.costs != nullptr ? *query.costs : default_cost_table(route_mode);
    begin_query(query);
    if (!locate_start())
        return false;
    fix_start_direction(query, query.avoid_ahead);
    if (!locate_target() || !choose_seeds(false))
        return false;
    bool found = run_attempts(table);
    // Only a search whose seeds were narrowed to the car's direction gets here. begin_query sets
    // the query state back, and passing false to fix_start_direction means this pass adds no
    // penalties to the edges ahead.
    if (!found && q.ahead_only) {
        // No route leads on from the car: the turn at the start after all,
        // as a query of its own (the road ahead left as it is).
        begin_query(query);
        if (!locate_start())
            return false;
        fix_start_direction(query, false);
        if (!locate_target() || !choose_seeds(true))
            return false;
        found = run_attempts(table);
    }
    return found && finish_route(out);
}

// Resets the per-query state that the later steps build on. It runs again for the second pass, so
// the attempt and settled counts then cover that pass alone.
void XrDijkstraPath2::begin_query(const XrRouteQuery& query)
{
    q.route_cost = 0;
    q.settled_total = 0;
    q.attempts = 0;
    q.start_equals_target = query.start_gid == query.target_gid;
    params->geom_opt = pruning;
    q.fixed_start_dir = xr_car_start::FREE;
    q.fixed_start_gid = 0;
    q.start_budget = 0;
    q.retry = false;
    q.end_reached = false;
    q.start_point = query.start;
    q.target_point = query.target;
    q.start_gid = query.start_gid;
    q.target_gid = query.target_gid;
    // The subtraction is done in double so that distant points can't overflow an int, and the cap
    // comes before the cast because converting a double beyond the int range is undefined. A gap
    // of 3,000,000,000 is stored as 2,000,000,000, just under the int limit of 2,147,483,647.
    q.straight = static_cast<int>(std::min(2e9, std::hypot(static_cast<double>(query.start.x) - query.target.x,
                                                            static_cast<double>(query.start.y) - query.target.y)));
    q.target_set = query.target_set;
    q.end_flag = query.end_flag;
    q.start_side = 0;
    q.driving_on = xr_car_start::drives_on(query.from_car, query.heading, query.speed);
    q.ahead_only = false;
}

bool XrDijkstraPath2::locate_start()
{
    q.start_handle = graph->get_edge_handle_by_geometry(geometry, q.start_gid, &q.start_line);
    if (q.start_handle == NO_EDGE)
        return false;
    std::unique_ptr<XrGeomCursor> cur(geometry->get_cursor(nullptr, 0));
    XrGraphAccessor2::read_polyline(cur.get(), q.start_gid, q.start_line, &q.start_line_type);
    return true;
}

// Needs q.start_line from locate_start. With a heading in a car mode it fixes the start direction,
// prices the turn against it and may penalise the edges ahead. Otherwise it returns early, leaving
// the direction FREE and the budget 0.
void XrDijkstraPath2::fix_start_direction(const XrRouteQuery& query, bool avoid_ahead)
{
    const XrPoint& start = query.start;
    const XrPoint& target = query.target;
    XrPoint m;
    double so = 0, to = 0;
    if (query.heading < 0 || !is_car_route_mode(route_mode)) {
        // Without a heading the start side of a shared edge still follows
        // the two points, so a route of that edge alone runs between them.
        if (q.start_equals_target && q.start_line.get_nearest_point(start, m, nullptr, &so) &&
            q.start_line.get_nearest_point(target, m, nullptr, &to))
            q.start_side = so <= to ? 0 : 128;
        return;
    }
    int direction = 0;
    if (q.start_line.get_nearest_point(start, m, nullptr, nullptr, nullptr, &direction))
        q.fixed_start_dir = xr_car_start::fixed_direction(query.heading, direction, q.driving_on);
    if (q.fixed_start_dir != xr_car_start::FREE) {
        q.fixed_start_gid = q.start_gid;
        // The first entry of START_STEPS whose limit lies above the speed wins, so the order of
        // that table matters. A negative speed, or one at or above every limit, keeps the step for
        // no speed.
        int step = policy::START_STEP_NO_SPEED;
        if (query.speed >= 0)
            for (const policy::XrSpeedStep& s : policy::START_STEPS)
                if (query.speed < s.below_speed) {
                    step = s.step;
                    break;
                }
        // Widened to 64 bits before multiplying, so the product can't overflow an int. If the
        // first product were 300 and the turn penalty 50, the budget would be 400 here and 800
        // once locate_target has doubled it.
        q.start_budget = static_cast<std::int64_t>(policy::START_STEP_FACTOR.value) * step +
                         2LL * params->values[RV_TURN1_PENALTY];
        // Edges ahead are penalised only when the penalty table already holds something; with an
        // empty table this step does nothing.
        if (avoid_ahead && penalties.get_count() > 0) {
            // Edges ahead of the start: real handles, with the direction bit at most.
            XrArray<int> ahead(8);
            travel_forwards(q.start_handle, q.fixed_start_dir, policy::AHEAD_DISTANCE.value, ahead, false);
            for (int i = 0; i < ahead.get_num_items(); ++i) {
                Edge e;
                // The handles from travel_forwards may carry the direction bit, which is masked
                // off for the lookup. The start edge itself is skipped, since the car already
                // stands on it.
                if (graph->get_edge_by_handle(*ahead.get_item_ptr(i) & ~HANDLE_DIRECTION, e) == NO_EDGE ||
                    e.gid == q.start_gid)
                    continue;
                int* p = penalties.find_ptr(static_cast<int>(e.gid));
                // A closed edge keeps its exact value, because multiplying it would lose the mark
                // that it is closed. Other known penalties are scaled, and edges without one get
                // AHEAD_PENALTY.
                if (p != nullptr && *p != policy::PENALTY_CLOSED.value)
                    *p *= policy::AHEAD_MULTIPLIER.value;
                else if (p == nullptr) {
                    mark_penalty(e.gid);
                    penalties.insert(static_cast<int>(e.gid), policy::AHEAD_PENALTY.value);
                }
            }
        }
    }
    // A tie gives 128 here but 0 in the branch without a heading: with both positions at 40, so <
    // to is false.
    if (q.start_line.get_nearest_point(start, m, nullptr, &so) && q.start_line.get_nearest_point(target, m, nullptr, &to))
        q.start_side = so < to ? 0 : 128;
}

// Puts the first set of pruning tables and category limits back, because relax_after_failure may
// have left the second set in place during an earlier search. The budget is doubled here so that
// the first relaxation can halve it again.
bool XrDijkstraPath2::locate_target()
{
    q.target_handle = graph->get_edge_handle_by_geometry(geometry, q.target_gid, &q.target_line);
    if (q.target_handle == NO_EDGE)
        return false;
    // Kept as a copy because seed_start sets target_handle back to it before each attempt.
    q.plain_target = q.target_handle;
    params->table_a = params->a1;
    params->table_b = params->b1;
    params->table_c = params->c1;
    q.category_limits = params->category_limits1;
    q.start_budget *= 2;
    return true;
}

bool XrDijkstraPath2::choose_seeds(bool turn_allowed)
{
    Edge se;
    if (graph->get_edge_by_handle(q.start_handle, se) == NO_EDGE)
        return false;
    // A bit mask of the directions the start edge may be left in: bit 0 for direction 0, bit 1 for
    // direction 1, so 3 means both. End state 0 leaves only direction 1, state 1 only direction 0.
    // Pedestrians and edges with end_flag set keep both.
    int open = 3;
    if (!se.end_flag && route_mode != ROUTE_MODE_PEDESTRIAN) {
        const int state = graph->get_edge_end_state(q.start_handle);
        if (state == 0)
            open = 2; // direction 1 only
        else if (state == 1)
            open = 1;
    }
    q.start_dirs = open;
    q.ahead_only = xr_car_start::ahead_only(open, q.fixed_start_dir, q.driving_on, turn_allowed);
    // The shift needs a fixed direction of 0 or 1; direction 1 gives 1 << 1 = 2, so only that
    // direction is seeded. start_dirs still holds the full mask.
    q.seed_dirs = q.ahead_only ? 1 << q.fixed_start_dir : open;
    if (q.ahead_only)
        q.start_budget = 0; // no turn at the start to weigh
    return true;
}

// Starts each attempt from a clean visit list. With a fixed direction of 1 and a budget of 800,
// direction 1 is seeded at cost 0 and direction 0 at 800, so turning round pays off only if it
// saves more than that.
void XrDijkstraPath2::seed_start()
{
    visit.reset();
    q.target_handle = q.plain_target;
    for (int d = 0; d < 2; ++d) {
        if (!(q.seed_dirs & (1 << d)))
            continue;
        XrVisitInfo seed;
        seed.edge_handle = q.start_handle;
        seed.pred_handle = NO_EDGE;
        seed.direction = static_cast<std::uint8_t>(d);
        // The turn at the start costs the budget.
        visit.add(seed, q.fixed_start_dir >= 0 && d != q.fixed_start_dir ? q.start_budget : 0);
    }
}

// Searches until a route is found or relax_after_failure returns a negative stage. On success
// edge_hash stays alive, because finish_route builds the route from it; on failure it is released.
// Relaxing may switch flag C off, so each way out puts it back.
bool XrDijkstraPath2::run_attempts(const XrCostTable& table)
{
    const bool saved_c = params->flag_c;
    bool restore_c = saved_c;
    int smallest_reference = -1;
    for (int stage = 0;; ++q.attempts) {
        seed_start();
        const int* v = params->values;
        const int capacity = params->flag_c ? v[RV_HASH_CAPACITY_C] : v[RV_HASH_CAPACITY];
        const int cross = params->flag_c ? v[RV_CROSS_CAPACITY_C] : v[RV_CROSS_CAPACITY];
        // Sizes are chosen anew for each attempt, since flag C may have changed. The lower bound
        // of 1 also stops a negative setting from turning into a huge unsigned number: -1 would
        // become 4,294,967,295.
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
        // Read before the hash is released, as the choice of the next relaxation depends on it.
        const int settled = static_cast<int>(edge_hash->get_count());
        q.settled_total += settled;
        if (found) {
            params->flag_c = restore_c;
            return true;
        }
        edge_hash.reset();
        stage = relax_after_failure(stage, settled, smallest_reference, restore_c);
        if (stage < 0)
            break;
    }
    params->flag_c = restore_c;
    return false;
}

// Picks the next relaxation and returns its stage, or -1 to give up. Stages 1 to 3 each happen at
// most once and may be skipped, while stage 4 can repeat. Each change is followed by
// free_cache(-1) before the next attempt.
int XrDijkstraPath2::relax_after_failure(int stage, int settled, int& smallest_reference, bool& restore_c)
{
    // 1. The turn at the start within half the budget.
    if (q.start_budget != 0 && q.retry && stage == 0) {
        q.start_budget /= 2;
        graph->free_cache(-1);
        return 1;
    }
    if (!pruning)
        return -1;
    // 2. Few edges settled: the start's open radius widened.
    if (settled < policy::RETRY_FEW_SETTLED.value && params->flag_c && stage < 2) {
        params->values[RV_START_RADIUS] += policy::RETRY_START_WIDENING.value;
        params->values[RV_START_OPEN_RADIUS] += policy::RETRY_START_WIDENING.value;
        graph->free_cache(-1);
        return 2;
    }
    // 3. The second set of pruning tables and category limits.
    if (stage < 3 && q.category_limits != params->category_limits2) {
        params->table_a = params->a2;
        params->table_b = params->b2;
        params->table_c = params->c2;
        q.category_limits = params->category_limits2;
        graph->free_cache(-1);
        return 3;
    }
    // Once stage 4 has switched flag C off, the next failure ends here, so that switch buys one
    // last attempt.
    if (!params->flag_c)
        return -1;
    if (q.straight >= params->values[RV_RETRY_MAX_STRAIGHT] || settled >= params->values[RV_RETRY_MAX_SETTLED])
        return -1;
    // 4. The target's open radius from the reference, while it falls.
    if (q.reference < policy::RETRY_FAR_REFERENCE.value) {
        params->values[RV_TARGET_OPEN_RADIUS] =
            q.reference <= policy::RETRY_NEAR_REFERENCE.value
                ? policy::RETRY_NEAR_OPEN_RADIUS.value
                : static_cast<int>(policy::RETRY_OPEN_RADIUS_TIMES.value * q.reference);
        // For references of 900, 700 and 700, all below the far limit, the first two each become
        // the smallest so far and flag C stays on. The third brings no fall, so flag C goes off.
        if (smallest_reference < 0 || q.reference < smallest_reference)
            smallest_reference = static_cast<int>(q.reference);
        else
            params->flag_c = false;
    } else {
        params->flag_c = false;
    }
    restore_c = true; // flag C is true again at the end
    graph->free_cache(-1);
    // attempts counts the failures before this one. With a limit of 3, the check stops the search
    // after the fifth failed attempt.
    if (q.attempts > policy::RETRY_MAX_ATTEMPTS.value)
        return -1;
    return 4;
}

// Needs the edge_hash left by a successful run_attempts and releases it on each path. If the
// spilled pages can't be reloaded, the whole tile cache is freed and the reload tried once more.
bool XrDijkstraPath2::finish_route(std::unique_ptr<XrRouteInstructions>* out)
{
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
    res->start_x = q.start_point.x;
    res->start_y = q.start_point.y;
    res->target_x = q.target_point.x;
    res->target_y = q.target_point.y;
    // Takes the last entry of the directive list, whose W_PREV_DISTANCE becomes the total length;
    // without an entry the length is 0.
    const Directive* first = res->directives.get_item_ptr(res->directives.items() - 1);
    res->total_length = first ? first->value(Directive::W_PREV_DISTANCE) : 0;
    res->travel_time = 0;
    res->route_mode = route_mode;
    // A caller that passes no pointer still learns whether a route exists; the built route is then
    // dropped.
    if (out != nullptr)
        *out = std::move(res);
    return true;
}
