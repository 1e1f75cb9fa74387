/*
 * Searches a road graph for the cheapest route, with directed edges as the nodes. search_route
 * takes the cheapest open edge from visit, settles it in edge_hash with its predecessor, gathers
 * the onward edges through collect_candidates, prices them with transition_cost and puts them back
 * into visit, until a target comes off the queue. Detour penalties and blocked points feed both
 * the filters and the costs, so they have to be added before a search runs. The query state q is
 * shared by these steps and changes on the way: usable lowers q.reference and transition_cost can
 * set q.retry.
 */
#include "common/graph/xr_dijkstrapath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/db/xr_geomstorage.h"
#include "common/graph/xr_graphlayout.h"
#include "common/graph/xr_routemode.h"

using namespace xr_graph;
namespace policy = xr_routing_policy;
using Edge = XrGraphAccessor2::XrEdgeData;

namespace {

constexpr int NOT_SETTLED = XrEdgeHash::NOT_SETTLED;

int strip(int handle)
{
    return handle == NO_EDGE ? NO_EDGE : (handle & ~HANDLE_DIRECTION);
}

int dir_of(int handle)
{
    return (handle & HANDLE_DIRECTION) ? 1 : 0;
}

// Tests the same bit as dir_of, but on the handle of a connection, where it marks a link against
// the permitted direction. In popped, predecessor and chain handles the bit is the direction of
// travel, so the two helpers must not be swapped.
bool is_wrong_way(int handle)
{
    return (handle & HANDLE_DIRECTION) != 0;
}

// The end of the from edge at which a connection lies matches the travel direction.
bool right_end(int turn, int direction)
{
    return direction ? (turn & TURN_FROM_START) == 0 : (turn & TURN_FROM_START) != 0;
}

} // namespace

// ---- XrDijkstraPath2 ---------------------------------------------------------

XrDijkstraPath2::XrDijkstraPath2(XrGraphAccessor2* graph, XrGeomStorage* geometry, const XrString& spill_folder,
                                 XrRoutingParams* p)
    : graph(graph), geometry(geometry), spill_folder(spill_folder), params(p), visit(512), penalties(128, false, 80),
      avoid_points(8)
{
    // Without parameters from the caller the object owns a set of its own, filled from the graph
    // if there is one. params then points into owned_params and stays valid as long as this object
    // does.
    if (params == nullptr) {
        owned_params = std::make_unique<XrRoutingParams>();
        params = owned_params.get();
        if (graph != nullptr)
            graph->read_routing_params(params);
    }
}

XrDijkstraPath2::~XrDijkstraPath2()
{
    // Every way out of find_route deletes the edge hash.
    XR_ASSERT_MSG(!edge_hash, "!edge_hash");
}

XrDijkstraPath2::XrCostTable XrDijkstraPath2::default_cost_table(int mode)
{
    const int row = mode <= ROUTE_MODE_FASTEST ? 0 : mode == ROUTE_MODE_SHORTEST ? 1 : 2;
    XrCostTable t(policy::SPEED_CLASSES);
    for (int i = 0; i < policy::SPEED_CLASSES; ++i)
        t[i].factor = policy::COST_FACTORS[row][i];
    return t;
}

unsigned XrDijkstraPath2::penalty_bit(XrGid gid)
{
    // Fibonacci hashing spreads the block and offset parts of a gid over
    // the whole bitmap: gids of one block differ mostly in a few low bits.
    return (gid * 0x9E3779B1u) >> (32 - PENALTY_BITS_LOG2);
}

// The bitmap is allocated with the first penalty. Bit 200, for example, lies in word 3 (200 >> 6)
// at position 8 (200 & 63). Several gids can share a bit, so a set bit only means that the table
// has to be asked, while a clear one proves that the gid has no penalty.
void XrDijkstraPath2::mark_penalty(XrGid gid)
{
    if (penalty_bits.empty())
        penalty_bits.assign((std::size_t{1} << PENALTY_BITS_LOG2) / 64, 0);
    const unsigned bit = penalty_bit(gid);
    penalty_bits[bit >> 6] |= std::uint64_t{1} << (bit & 63u);
}

void XrDijkstraPath2::add_edge_penalty(XrGid gid, int penalty)
{
    int* old = penalties.find_ptr(static_cast<int>(gid));
    if (old == nullptr) {
        mark_penalty(gid);
        penalties.insert(static_cast<int>(gid), penalty);
        return;
    }
    // -1 closes the edge and outlasts later additions: 300 and then 200 give 500, but -1 and then
    // 200 stay -1. The bitmap needs no update here, because the first insertion has already marked
    // the gid.
    if (*old == -1 || penalty == -1)
        *old = -1;
    else
        *old += penalty;
}

// Works in two ways: the edge itself is closed, and the remembered point makes near_avoid_point
// report the surroundings, where usable and may_descend relax their limits so that a way round can
// be found on smaller roads.
void XrDijkstraPath2::add_blocked_point(const XrPoint& point, XrGid gid)
{
    avoid_points.append(point);
    add_edge_penalty(gid, -1);
}

// Called for each edge looked at, so the cheap answers come first: no penalties at all, then a
// clear bit, and only then the table lookup. Returns 0 for an edge without a penalty and -1 for a
// closed one.
int XrDijkstraPath2::penalty_of(XrGid gid) const
{
    if (penalties.get_count() == 0)
        return 0;
    const unsigned bit = penalty_bit(gid);
    if (!penalty_bits.empty() && (penalty_bits[bit >> 6] & (std::uint64_t{1} << (bit & 63u))) == 0)
        return 0;
    const int* p = penalties.find_ptr(static_cast<int>(gid));
    return p ? *p : 0;
}

bool XrDijkstraPath2::allowed(const Edge& e) const
{
    if (e.road_type == ROAD_TYPE_8 && !allow_road_type8)
        return false;
    if (e.road_type == ROAD_TYPE_7 && !allow_road_type7)
        return false;
    if (e.restricted && !allow_restricted)
        return false;
    if (penalty_of(e.gid) == -1)
        return false;
    if (allowed_gids != nullptr && allowed_gids->find_ptr(static_cast<int>(e.gid)) == nullptr)
        return false;
    return true;
}

// Straight-line distance from the edge's stored point. The arithmetic is done in double because
// the squares would overflow an int, and the result is capped at 2000000000 so that the conversion
// back stays in range.
int XrDijkstraPath2::distance_to(const Edge& e, const XrPoint& p) const
{
    const double dx = static_cast<double>(e.x) - p.x;
    const double dy = static_cast<double>(e.y) - p.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    return d > 2e9 ? 2000000000 : static_cast<int>(d);
}

bool XrDijkstraPath2::near_avoid_point(const Edge& e) const
{
    for (int i = 0; i < avoid_points.get_num_items(); ++i) {
        const XrPoint* p = avoid_points.get_item_ptr(i);
        const long long square = policy::AVOID_SQUARE.value;
        if (std::llabs(static_cast<long long>(p->x) - e.x) < square && std::llabs(static_cast<long long>(p->y) - e.y) < square)
            return true;
    }
    return false;
}

// Decides whether an edge is worth following, from its distances to start and target. This is more
// than a test: an edge that gets past the distance tables can lower q.reference, which tightens
// the limit for later edges, so the order of calls influences the result.
bool XrDijkstraPath2::usable(const Edge& e, bool table_check, bool near_avoid)
{
    if (!pruning)
        return true;
    const int dE = distance_to(e, q.target_point);
    const int dS = distance_to(e, q.start_point);
    const int* v = params->values;
    // Level mode 0 treats each edge as far and mode 1 treats none so; in the other modes an edge
    // is far when it lies more than level_distance from the target.
    const bool far = params->level_mode == 0 ||
                     (params->level_mode != 1 && static_cast<std::int64_t>(params->level_distance) < dE);
    const bool skip = (v[RV_TARGET_OPEN_RADIUS] != 0 && v[RV_TARGET_OPEN_RADIUS] >= dE) ||
                      (!far && (v[RV_START_RADIUS] >= dS || v[RV_END_RADIUS] >= dE)) || !params->geom_opt ||
                      !table_check;
    if (!skip) {
        const XrRoutingParams::Row* table = nullptr;
        const bool a = (far && e.road_category == 0 && e.road_type >= ROAD_MOTORWAY && e.road_type <= ROAD_RAMP) ||
                       (!far && e.road_category < 3);
        if (a && dE > policy::TABLE_A_DISTANCE.value)
            table = params->table_a;
        else if (params->flag_b && (!graph->get_tile_flag(e.handle) || e.road_category < 2))
            table = params->table_c;
        else
            table = params->table_b;
        const XrRoutingParams::Row* row = nullptr;
        // The last row whose distance is below dE wins, so the rows are expected in rising order
        // of distance. If no row matches, the edge is not limited by the table.
        for (std::uint32_t r = 0; r < params->rows_per_table; ++r)
            if (static_cast<std::int64_t>(table[r].distance) < dE)
                row = &table[r];
        if (row != nullptr) {
            const std::int64_t div = static_cast<std::int32_t>(row->divisor);
            // With multiplier 3, divisor 2 and a reference of 10000 the limit is 15000, so an edge
            // 16000 from the target is rejected. Divisor 0 means no limit; -1 negates the product,
            // and a negative limit rejects whatever distance is compared with it.
            const std::int64_t lim = div == -1 ? -(static_cast<std::int64_t>(row->multiplier) * q.reference)
                                     : div == 0 ? std::numeric_limits<std::int64_t>::max()
                                                : static_cast<std::int64_t>(row->multiplier) * q.reference / div;
            if (lim < dE)
                return false;
        }
    }
    // The reference starts as q.straight and follows the closest approach to the target so far. It
    // is lowered before the category check below, so even an edge rejected there can tighten it.
    if (q.reference > dE && e.road_type != ROAD_TYPE_7)
        q.reference = dE;
    if (near_avoid || !is_car_route_mode(route_mode) || v[RV_START_OPEN_RADIUS] >= dS || v[RV_END_OPEN_RADIUS] >= dE)
        return true;
    int c = e.road_category;
    // Near the start, in flagged tiles, the edge is judged one category higher: 3 is tested as 4,
    // while 6 and above are tested as 6.
    if (dS < policy::CATEGORY_RAISE_RADIUS.value && params->flag_b && graph->get_tile_flag(e.handle) && c >= 2)
        c = std::min(c + 1, 6);
    const int limit = q.category_limits[std::clamp(c, 0, 8)];
    // A limit of -1 leaves the category open everywhere. Otherwise being within the limit of one
    // end is enough, so smaller roads stay usable around both the start and the target.
    return limit == -1 || dS <= limit || dE <= limit;
}

// Prices half an edge, because transition_cost charges half of the edge left and half of the edge
// entered: costs run from the middle of one edge to the middle of the next. Fixed amounts and
// penalty extras are added per half, so an edge that is entered and left again pays them twice.
std::int64_t XrDijkstraPath2::edge_cost(const Edge& e, const XrCostTable& table) const
{
    const std::int64_t half = e.length / 2;
    if (e.speed_class >= table.get_count())
        return half;
    if (e.road_type == ROAD_LENGTH_CHARGED && is_car_route_mode(route_mode))
        return std::max<std::int64_t>(half * policy::CHARGED_FACTOR.value, 0) / policy::COST_FACTOR_UNIT.value +
               policy::CHARGED_FIXED.value;
    std::int64_t f = table[e.speed_class].factor;
    if (e.road_type == ROAD_RAMP && route_mode != ROUTE_MODE_PEDESTRIAN)
        f = f * policy::RAMP_FACTOR_NUM.value / policy::RAMP_FACTOR_DEN.value;
    std::int64_t extra = 0;
    const int p = penalty_of(e.gid);
    // A closed edge adds nothing here, since -1 is a marker and not an amount; allowed() is what
    // keeps such edges out of the route.
    if (p != policy::PENALTY_CLOSED.value && p != 0) {
        extra = policy::penalty_extra(p);
        if (policy::penalty_divisor(p) != 0)
            f = f * policy::PENALTY_DIVISOR_UNIT.value / policy::penalty_divisor(p);
    }
    return table[e.speed_class].fixed + std::max<std::int64_t>(f * half, 0) / policy::COST_FACTOR_UNIT.value + extra;
}

// Besides the penalty it reports the kind of turn for the double-turn check in transition_cost: 1
// and 2 are a minor and a full turn without TURN_SIDE, 3 and 4 the same with it, and 0 is no turn
// that counts.
int XrDijkstraPath2::calc_turn_penalty(const Edge& from, const Edge& to, int turn, bool wrong_way,
                                       int& turn_result) const
{
    turn_result = 0;
    if (!is_car_route_mode(route_mode))
        return 0;
    const int k = turn & TURN_CLASS;
    const int* v = params->values;
    if (wrong_way && k == 3)
        return v[RV_TURN1_PENALTY];
    int sum = 0;
    if (to.road_type == ROAD_ROUNDABOUT && from.road_type != ROAD_ROUNDABOUT)
        sum += v[RV_ROUNDABOUT_PENALTY];
    const int pf = penalty_of(from.gid), pt = penalty_of(to.gid);
    // Charged only on the step from an edge without a penalty to one that has one. Moving on
    // between penalised edges costs no further entry fee. The cap of 1 << 30 keeps the 64-bit
    // amount within an int.
    if (pf == 0 && pt != 0 && pt != policy::PENALTY_CLOSED.value) {
        std::int64_t add =
            policy::penalty_extra(pt) * policy::PENALTY_ENTRY_EXTRA_TIMES.value + policy::PENALTY_ENTRY_FIXED.value;
        if (policy::penalty_divisor(pt) != 0)
            add = add * policy::PENALTY_DIVISOR_UNIT.value / policy::penalty_divisor(pt);
        sum += static_cast<int>(std::min<std::int64_t>(add, 1 << 30));
    }
    const bool side = (turn & TURN_SIDE) != 0;
    if (from.road_type != ROAD_ROUNDABOUT && to.road_type != ROAD_ROUNDABOUT) {
        const bool minor = from.road_type == ROAD_SLIP || from.road_type == ROAD_RAMP || to.road_type == ROAD_SLIP ||
                           to.road_type == ROAD_RAMP;
        switch (k) {
        case 1:
            sum += minor ? v[RV_MINOR_TURN_PENALTY] : v[RV_TURN1_PENALTY];
            turn_result = minor ? (side ? 3 : 1) : (side ? 4 : 2);
            break;
        case 2:
            sum += v[RV_TURN2_PENALTY];
            turn_result = side ? 4 : 2;
            break;
        case 3:
            sum += v[RV_TURN3_PENALTY];
            turn_result = side ? 4 : 2;
            break;
        default:
            break;
        }
    } else if (k == 3) {
        sum += v[RV_TURN3_PENALTY];
    }
    return sum;
}

// Looks for a stored manoeuvre that starts with this pair of edges and whose remaining words match
// the way driven so far, read backwards. With edges [A, B], the third word is compared with A,
// taken from the list, and the fourth with the predecessor of A, taken from edge_hash. A way that
// runs out before the words do is no match.
bool XrDijkstraPath2::manoeuvre_penalty(const std::vector<int>& edges, int to_handle)
{
    if (route_mode == ROUTE_MODE_PEDESTRIAN || !graph->has_manoeuvres() || edges.empty())
        return false;
    const int from_handle = strip(edges.back());
    const std::uint32_t rf = graph->handle_to_reference(from_handle);
    const std::uint32_t rt = graph->handle_to_reference(to_handle);
    const std::uint32_t* entry = nullptr;
    int count = 0;
    for (int k = 0; k < 16 && graph->find_manoeuvre(rf, rt, k, entry, count); ++k) {
        // Further words: the predecessors of the from edge, one after the
        // other: the edges passed by a chain first, then the settled ones.
        int at = static_cast<int>(edges.size()) - 1;
        int h = from_handle, d = dir_of(edges.back());
        bool match = true;
        for (int w = 2; w < count && match; ++w) {
            if (at > 0) {
                --at;
                h = strip(edges[static_cast<size_t>(at)]);
                d = dir_of(edges[static_cast<size_t>(at)]);
            } else {
                const int pred = edge_hash ? edge_hash->find(h, d) : NOT_SETTLED;
                if (pred < 0) {
                    match = false;
                    break;
                }
                h = strip(pred);
                d = dir_of(pred);
            }
            match = graph->handle_to_reference(h) == entry[w];
        }
        if (match)
            return true;
    }
    return false;
}

// Follows the road straight on from an edge and appends what it passes to out, without the first
// edge. It stops when the budget is used up or the road gives no further edge; the limit of 1000
// steps ends a walk round a closed loop. With a budget of 500 and two edges of 300 both are
// appended, because 200 are left after the first.
bool XrDijkstraPath2::travel_forwards(int handle, int direction, int budget, XrArray<int>& out, bool check_back)
{
    int cur = strip(handle), dir = direction;
    for (int steps = 0; budget > 0 && steps < 1000; ++steps) {
        Edge e;
        if (graph->get_edge_by_handle(cur, e) == NO_EDGE || e.num_connections == 0)
            return true;
        int best = NO_EDGE, best_turn = 0, best_speed = 10;
        int h = 0, turn = 0;
        while (graph->get_next_edge_connection(e, h, turn)) {
            if (is_wrong_way(h) || !right_end(turn, dir) || (turn & TURN_CLASS) != 0)
                continue;
            Edge t;
            if (graph->get_edge_by_handle(strip(h), t) == NO_EDGE)
                continue;
            // A lower speed class wins and a tie keeps the connection found first. Starting at 10
            // means that classes of 10 and above are not followed.
            if (t.speed_class < best_speed) {
                best_speed = t.speed_class;
                best = strip(h);
                best_turn = turn;
            }
        }
        if (best == NO_EDGE)
            return true;
        int last_turn = best_turn;
        // The next edge must also have a permitted connection back to the current one, otherwise
        // the walk ends here. The turn bits of that return connection then decide the direction
        // bit of the appended handle, in place of those of the way out.
        if (check_back) {
            Edge t;
            if (graph->get_edge_by_handle(best, t) == NO_EDGE)
                return true;
            bool back = false;
            while (graph->get_next_edge_connection(t, h, turn))
                if (!is_wrong_way(h) && strip(h) == cur) {
                    back = true;
                    last_turn = turn;
                    break;
                }
            if (!back)
                return true;
        }
        out.append((last_turn & TURN_FROM_START) ? best : (best | HANDLE_DIRECTION));
        Edge t;
        graph->get_edge_by_handle(best, t);
        budget -= t.length;
        cur = best;
        dir = (best_turn & TURN_TARGET_DIR) ? 1 : 0;
    }
    return true;
}

// Keeps the part of a line behind or before the point nearest to p. If that point lies between
// points 2 and 3 of a five-point line, from_point gives nearest, 3, 4 and otherwise 0, 1, 2,
// nearest. If no nearest point is found, out is left empty and length is untouched. The local q
// hides the query state of the same name.
bool XrDijkstraPath2::cut_polyline(const XrPolygon& line, const XrPoint& p, bool from_point, XrPolygon& out,
                                   double& length)
{
    XrPoint nearest;
    int index = 0;
    double offset = 0;
    out.clear();
    if (!line.get_nearest_point(p, nearest, nullptr, &offset, &index))
        return false;
    const int n = line.get_point_count();
    XrPoint q;
    if (from_point) {
        out.add_point(nearest);
        for (int i = index + 1; i < n; ++i)
            if (line.get_point(i, q))
                out.add_point(q);
    } else {
        for (int i = 0; i <= index && i < n; ++i)
            if (line.get_point(i, q))
                out.add_point(q);
        out.add_point(nearest);
    }
    length = out.get_length();
    return true;
}

bool XrDijkstraPath2::same_edge_seed_ends(int direction)
{
    // Start and target on one edge: may the seed end the search at once?
    const bool fwd = (q.start_line_type & 32) != 0;
    const bool back = !fwd && (q.start_line_type & 64) != 0;
    XrPoint n;
    double so = 0, to = 0;
    const bool ok = q.start_line.get_nearest_point(q.start_point, n, nullptr, &so) &&
                    q.start_line.get_nearest_point(q.target_point, n, nullptr, &to);
    // The offsets are measured along the start line: a start at 40 and a target at 90 leave the
    // target ahead for direction 1. Equal offsets, or a failed projection, count as not after.
    const bool start_after = ok && so > to;
    if (fwd)
        return direction == 1 && !start_after;
    if (back)
        return direction == 0 && start_after;
    // Both ways with the driver's direction fixed: a seed ends only at a
    // target ahead in its direction. A target behind the driver is reached
    // by driving on and round, or by the turn the other seed costs, not
    // with a turn of no cost.
    if (q.fixed_start_dir >= 0 && ok)
        return direction == 1 ? !start_after : start_after;
    return true;
}

bool XrDijkstraPath2::was_settled(int handle, int direction) const
{
    return edge_hash != nullptr && edge_hash->find(strip(handle), direction) != NOT_SETTLED;
}

// Restricts only the step from a main-level edge down to one that is not; the distances are taken
// from the edge being left, with half its length as allowance. The target edge is exempt, as it
// could otherwise become unreachable.
bool XrDijkstraPath2::may_descend(const Edge& cur, int target, bool near_avoid) const
{
    // Away from both ends the search stays on the main level.
    if (!pruning || near_avoid || !params->geom_opt || !(cur.handle & HANDLE_MAIN) || (target & HANDLE_MAIN) ||
        target == strip(q.target_handle))
        return true;
    const int lim = q.category_limits[4] + cur.length / 2;
    return distance_to(cur, q.start_point) <= lim || distance_to(cur, q.target_point) <= lim;
}

bool XrDijkstraPath2::may_enter(const Edge& cur, const Edge& to, bool near_avoid)
{
    if (!allowed(to))
        return false;
    if (major_road != 0 && to.road_category >= 4 && cur.road_category <= 3 && cur.road_type != ROAD_TYPE_7 &&
        to.road_type != ROAD_TYPE_7)
        return false;
    // The distance tables are left out here by passing false; search_route applies them in its own
    // call to usable, once it knows whether the edge is followed directly or queued.
    return !params->geom_opt || strip(to.handle) == strip(q.target_handle) || usable(to, false, near_avoid);
}

// Fills out with the edges that can be entered next and returns their number. Neighbours that are
// already settled are counted apart, because search_route must not mistake a junction with settled
// branches for a road without a choice.
int XrDijkstraPath2::collect_candidates(Edge& cur, int dir, bool near_avoid, bool directional, const int* passed,
                                        int num_passed, XrCandidate* out, int& settled)
{
    int n = 0;
    settled = 0;
    int handles[HEAD0_CONNECTIONS], turns[HEAD0_CONNECTIONS];
    const int num = graph->get_edge_connections(cur, handles, turns);
    for (int k = 0; k < num; ++k) {
        const int h = handles[k], turn = turns[k];
        const bool wrong = is_wrong_way(h);
        if (wrong && route_mode != ROUTE_MODE_PEDESTRIAN)
            continue;
        if (!right_end(turn, dir))
            continue;
        const int th = strip(h);
        // Edges followed in a chain are not in edge_hash, so they are compared by hand to keep the
        // chain from running back over itself.
        bool seen = false;
        for (int i = 0; i < num_passed && !seen; ++i)
            seen = passed[i] == th;
        if (seen || !may_descend(cur, th, near_avoid))
            continue;
        const int tdir = (turn & TURN_TARGET_DIR) ? 1 : 0;
        // Settled in the direction it would be entered in, or in either
        // direction unless the popped edge allows turning back there. A
        // route leading on from a car driving on counts every road in its
        // own direction: it may come back along the car's road the other
        // way (round a block, to a destination behind the car), which it
        // cannot by a turn at the car, and along the roads that lead back
        // to it (a road joined to the others at one end only is entered
        // again by the roads it was left by).
        const bool own_direction = directional || q.ahead_only;
        if (own_direction ? edge_hash->find(th, tdir) != NOT_SETTLED : edge_hash->find_any(th)) {
            ++settled;
            continue;
        }
        // The slot is filled in place and n moves on only after the checks, so a rejected edge is
        // overwritten by the next one.
        XrCandidate& c = out[n];
        if (graph->get_edge_by_handle(th, c.edge) == NO_EDGE || !may_enter(cur, c.edge, near_avoid))
            continue;
        c.handle = th;
        c.dir = tdir;
        c.turn = turn;
        c.wrong = wrong;
        if (++n == HEAD0_CONNECTIONS)
            break;
    }
    return n;
}

// Extends the cost from the middle of one edge to the middle of the next: lengths of 100 and 60
// count as 50 + 30 before factors, turns and penalties. prev_result holds the previous turn on
// entry and this one on return.
std::int64_t XrDijkstraPath2::transition_cost(std::int64_t cost, const Edge& from, const Edge& to, int turn, bool wrong,
                                              int run_length, const XrCostTable& table, int& prev_result)
{
    int result = 0;
    std::int64_t c = cost + edge_cost(from, table) + edge_cost(to, table) + calc_turn_penalty(from, to, turn, wrong, result);
    if (is_car_route_mode(route_mode) && run_length < policy::DOUBLE_TURN_RUN.value &&
        (from.road_type == ROAD_RAMP || from.road_type == ROAD_TYPE_4)) {
        const int prev = prev_result;
        // Two turns with the same side flag count as a double turn if at least one is a full turn:
        // 1 then 2 does, 1 then 1 does not, nor does 2 then 4.
        const bool twice = (prev == 1 && result == 2) || (prev == 2 && (result == 1 || result == 2)) ||
                           (prev == 3 && result == 4) || (prev == 4 && (result == 3 || result == 4));
        if (twice) {
            c += static_cast<std::int64_t>(policy::DOUBLE_TURN_FACTOR.value) * params->values[RV_TURN2_PENALTY];
            q.retry = true;
        }
    }
    prev_result = result;
    // Paid on changing to a higher category number above 2: from 2 to 3 it is due, from 3 to 3 or
    // from 1 to 2 it is not.
    if (params->geom_opt && is_car_route_mode(route_mode) && to.road_category > 2 &&
        to.road_category > from.road_category)
        c += params->values[RV_CATEGORY_UP_PENALTY];
    return c;
}

void XrDijkstraPath2::update_visit_info(int handle, int pred, int dir, int countdown, int turn_result,
                                        std::int64_t cost)
{
    XrVisitInfo* info = visit.update_visit_info(handle, cost, dir);
    XR_ASSERT_MSG(info != nullptr && info->edge_handle == handle, "pvi->info->edge_handle == handle");
    info->direction = static_cast<std::uint8_t>(dir);
    info->pred_handle = pred;
    info->byte = static_cast<std::uint8_t>(turn_result);
    // Counts down by one per step and stays at 0: 3 becomes 2, and 0 remains 0.
    info->countdown = countdown < 1 ? 0 : countdown - 1;
}

// Expects q to be filled in, edge_hash to exist and the start seeds to be in visit. On success
// q.target_handle carries the direction of arrival and q.route_cost the cost. False can mean an
// empty queue, a refusing callback, a failed insertion or the start budget being reached.
bool XrDijkstraPath2::search_route(const XrCostTable& table)
{
    q.reference = q.straight;
    q.expanded = 0;
    q.flag_c_at_start = params->flag_c;
    Edge cur;
    XrCandidate cands[HEAD0_CONNECTIONS];
    constexpr int MAX_CHAIN_STEPS = 5;
    int passed[MAX_CHAIN_STEPS + 1];
    for (;;) {
        std::int64_t cost = 0;
        XrVisitInfo* vi = visit.get_first_visit_info(cost);
        if (vi == nullptr)
            return false;
        const int handle = vi->edge_handle;
        const int dir = vi->direction;
        const int pred = vi->pred_handle;
        const int countdown = vi->countdown;
        const int turn_in = vi->byte;
        if (edge_hash->find(handle, dir) != NOT_SETTLED)
            continue;
        // The start edge coming off the queue at or above its budget ends the search with q.retry
        // set. Once q.retry is set, also by a double turn in transition_cost, this check no longer
        // applies.
        if (handle == q.start_handle && q.start_budget != 0 && cost >= q.start_budget && !q.retry) {
            q.retry = true;
            return false;
        }
        const bool is_seed = pred == NO_EDGE && handle == q.start_handle;
        if (handle == q.target_handle) {
            bool done = false;
            if (!q.start_equals_target) {
                done = true;
            } else if (route_mode == ROUTE_MODE_PEDESTRIAN) {
                done = true;
            } else if (!is_seed) {
                // The edge was reached by driving round and back to it, so the order of start and
                // target along it no longer matters.
                done = true;
            } else {
                Edge e;
                if (graph->get_edge_by_handle(handle, e) == NO_EDGE)
                    return false;
                if (e.end_flag)
                    done = same_edge_seed_ends(dir); // both ways: unless the target lies behind the driver
                else {
                    const bool fwd = (q.start_line_type & 32) != 0;
                    const bool back = !fwd && (q.start_line_type & 64) != 0;
                    if ((fwd && dir == 0) || (back && dir == 1))
                        continue; // that seed is dropped
                    done = same_edge_seed_ends(dir);
                }
            }
            if (done) {
                // The target is settled before returning so that the route can be traced back from
                // it through the predecessors.
                if (!edge_hash->add(handle, dir, pred))
                    return false;
                q.target_handle = handle | (dir ? HANDLE_DIRECTION : 0);
                q.route_cost = cost;
                q.end_reached = true;
                if (progress != nullptr && !progress(progress_data, q.expanded, 0, 0))
                    return false;
                return true;
            }
        }
        // When start and target share an edge, a seed that does not end the search is left
        // unsettled. Otherwise the check at the top of the loop would drop the same edge when a
        // way round leads back to it.
        if (!(q.start_equals_target && is_seed) && !edge_hash->add(handle, dir, pred))
            return false;
        if (graph->get_edge_by_handle(handle, cur) == NO_EDGE)
            continue; // a damaged record is skipped (and counted by the reader)
        if (q.target_set != nullptr && q.target_set->find_ptr(static_cast<int>(cur.gid)) != nullptr) {
            q.target_handle = handle | (dir ? HANDLE_DIRECTION : 0);
            q.route_cost = cost;
            if (q.start_equals_target && is_seed)
                edge_hash->add(handle, dir, pred);
            return progress == nullptr || progress(progress_data, q.expanded, 0, 0);
        }
        if (!allowed(cur))
            continue;
        const int popped = handle | (dir ? HANDLE_DIRECTION : 0);
        // Settled targets are passed over in their own direction only while
        // the popped edge's countdown runs or it lies within the start's
        // turning budget; otherwise in either direction.
        const bool directional = countdown > 0 || (q.start_budget != 0 && cost < q.start_budget && !q.retry);
        chain.clear();
        chain.push_back(popped);
        std::int64_t running = cost;
        int run_length = 0;
        int prev_result = turn_in;
        int cur_dir = dir;
        int steps = 0;
        for (;;) {
            // Chain steps count as expansions too, so the callbacks keep coming at the same rate.
            // Progress is reported from the first expansion on, the end of a slice only after
            // PROGRESS_EDGES of them.
            const int count = q.expanded++;
            if (count % PROGRESS_EDGES == 0 && progress != nullptr &&
                !progress(progress_data, count, 0, static_cast<int>(q.reference)))
                return false;
            if (count >= PROGRESS_EDGES && count % SLICE_EDGES == 0 && slice_end != nullptr &&
                !slice_end(slice_data))
                return false;
            const bool near_avoid = near_avoid_point(cur);
            int settled = 0;
            const int n = collect_candidates(cur, cur_dir, near_avoid, directional, passed, steps, cands, settled);
            // A road without a choice is followed at once, without settling
            // its edges.
            if (steps < MAX_CHAIN_STEPS && params->geom_opt && n == 1 && settled == 0 &&
                !(q.start_equals_target && is_seed) && cur.road_type != ROAD_ROUNDABOUT &&
                cur.road_type != ROAD_TYPE_7 && cands[0].edge.road_type != ROAD_ROUNDABOUT &&
                cands[0].edge.road_type != ROAD_TYPE_7 && cands[0].handle != strip(q.target_handle)) {
                const XrCandidate& c = cands[0];
                if (!usable(c.edge, q.flag_c_at_start, near_avoid))
                    break; // the expansion ends: nothing is added
                passed[steps++] = strip(cur.handle);
                run_length += cur.length;
                running = transition_cost(running, cur, c.edge, c.turn, c.wrong, run_length, table, prev_result);
                cur_dir = c.dir;
                cur = c.edge;
                chain.push_back(c.handle | (cur_dir ? HANDLE_DIRECTION : 0));
                continue;
            }
            for (int i = 0; i < n; ++i) {
                const XrCandidate& c = cands[i];
                if (params->geom_opt && c.handle != strip(q.target_handle) && !usable(c.edge, q.flag_c_at_start, near_avoid))
                    continue;
                // Each candidate starts from a copy of the previous turn, since transition_cost
                // overwrites it and would otherwise carry one branch's turn into the next.
                int result = prev_result;
                std::int64_t cc =
                    transition_cost(running, cur, c.edge, c.turn, c.wrong, run_length + cur.length, table, result);
                if (manoeuvre_penalty(chain, c.handle))
                    cc += params->values[RV_TURN3_PENALTY];
                XrVisitInfo* known = visit.find(c.handle, c.dir);
                if (known == nullptr) {
                    XrVisitInfo rec;
                    rec.edge_handle = c.handle;
                    // The predecessor is the popped edge even at the end of a chain. Up to five
                    // followed edges can therefore lie between the two, and the predecessor links
                    // do not name them.
                    rec.pred_handle = popped;
                    rec.direction = static_cast<std::uint8_t>(c.dir);
                    rec.byte = static_cast<std::uint8_t>(result);
                    rec.countdown = (c.edge.road_type == ROAD_RAMP || c.edge.road_type == ROAD_ROUNDABOUT)
                                        ? policy::TURN_COUNTDOWN.value
                                        : 0;
                    visit.add(rec, cc);
                } else if (cc < known->cost) {
                    update_visit_info(c.handle, popped, c.dir, countdown, result, cc);
                }
            }
            break;
        }
    }
}
