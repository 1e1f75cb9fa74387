// Turning a finished search into a route: segments and instructions, from
// the target back to the start.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <set>

#include "common/db/xr_geomstorage.h"
#include "common/graph/xr_carstart.h"
#include "common/graph/xr_dijkstrapath.h"
#include "common/graph/xr_graphlayout.h"
#include "common/graph/xr_routemode.h"

using namespace xr_graph;
using Edge = XrGraphAccessor2::XrEdgeData;
using Directive = XrRouteInstructions::XrRouteDirective;
using Route = XrRouteInstructions;
namespace policy = xr_routing_policy;

namespace {

// Clears the HANDLE_DIRECTION bit, leaving the plain edge handle. That bit has two meanings here:
// in predecessors, gaps and route handles it is the direction of travel, while in handles from
// get_next_edge_connection it marks a wrong-way connection. Compare edges with both sides
// stripped.
int strip(int handle)
{
    return handle & ~HANDLE_DIRECTION;
}

// Meant for handles that carry a direction of travel. On a handle straight from
// get_next_edge_connection the same bit means wrong-way; there the direction is taken from
// TURN_TARGET_DIR in the turn byte.
int dir_of_handle(int handle)
{
    return (handle & HANDLE_DIRECTION) ? 1 : 0;
}

bool is_type(int t, int a, int b)
{
    return t == a || t == b;
}

// Slip roads and ramps.
bool is_link(int type)
{
    return is_type(type, ROAD_SLIP, ROAD_RAMP);
}

// The code of a turn to the left (side bit clear) or to the right.
std::uint32_t sided(bool right, std::uint32_t left_code, std::uint32_t right_code)
{
    return right ? right_code : left_code;
}

bool is_code(std::uint32_t c, std::initializer_list<std::uint32_t> set)
{
    for (std::uint32_t x : set)
        if (c == x)
            return true;
    return false;
}

constexpr int NOT_SETTLED_PRED = -2;

// The turn byte of the connection by which an edge left in direction pdir
// enters edge cur in direction dir; -1 when there is none. Where both ends of
// an edge meet cur (a loop, or a start edge turned at a fixed heading), the
// end bit that agrees with pdir picks the connection the search drove.
int connection_turn(XrGraphAccessor2* graph, Edge from, int pdir, int cur, int dir)
{
    // The edge is passed by value, so rewinding its cursor here leaves the caller's own walk over
    // the connections undisturbed.
    from.connection_cursor = from.first_connection;
    from.connections_read = 0;
    int h = 0, t = 0;
    while (graph->get_next_edge_connection(from, h, t)) {
        if (strip(h) != cur || ((t & TURN_TARGET_DIR) ? 1 : 0) != dir)
            continue;
        // An edge driven in direction 1 is left at its far end, where TURN_FROM_START is clear;
        // one driven in direction 0 is left at its start, where the bit is set.
        if (pdir ? (t & TURN_FROM_START) != 0 : (t & TURN_FROM_START) == 0)
            continue;
        return t;
    }
    return -1;
}

} // namespace

// Scans the connections at the same end of the from edge as the turn and stops at the first that
// counts as another road. choose_code uses it to keep silent where a straight turn is the sole way
// on.
bool XrDijkstraPath2::other_road(const Edge& from, int to_handle, int turn)
{
    Edge e = from;
    e.connection_cursor = e.first_connection;
    e.connections_read = 0;
    int h = 0, t = 0;
    while (graph->get_next_edge_connection(e, h, t)) {
        if ((t & TURN_FROM_START) != (turn & TURN_FROM_START) || strip(h) == strip(to_handle))
            continue;
        // Wrong-way connections count as roads for pedestrians, who may use them, and are passed
        // over in the other modes.
        if ((h & HANDLE_DIRECTION) && route_mode != ROUTE_MODE_PEDESTRIAN)
            continue;
        // For cars, a ROAD_LENGTH_CHARGED edge or one that cannot be read is no alternative. Other
        // modes accept the connection without reading its edge.
        if (is_car_route_mode(route_mode)) {
            Edge o;
            if (graph->get_edge_by_handle(strip(h), o) == NO_EDGE || o.road_type == ROAD_LENGTH_CHARGED)
                continue;
        }
        return true;
    }
    return false;
}

// Walks round the ring from the given edge, adding lengths until an edge comes up a second time.
// Edges of 30, 40 and 50 give 120. The result is 0 when the ring does not close: an edge is
// unreadable or of another type, no roundabout edge follows, or 256 steps pass. choose_code then
// sets the angle to 0.
int XrDijkstraPath2::measure_roundabout(int handle)
{
    std::set<int> seen;
    int total = 0;
    int cur = strip(handle);
    for (int steps = 0; steps < 256; ++steps) {
        // Tested before the length is added, so the edge that closes the ring is not counted
        // twice.
        if (seen.count(cur))
            return total;
        seen.insert(cur);
        Edge e;
        if (graph->get_edge_by_handle(cur, e) == NO_EDGE || e.road_type != ROAD_ROUNDABOUT)
            return 0;
        total += e.length;
        int next = NO_EDGE, h = 0, t = 0;
        while (graph->get_next_edge_connection(e, h, t)) {
            // Wrong-way connections are skipped so that the walk follows the ring in its driving
            // direction. If several roundabout edges follow, the last one read is taken.
            if (h & HANDLE_DIRECTION)
                continue;
            Edge o;
            if (graph->get_edge_by_handle(strip(h), o) != NO_EDGE && o.road_type == ROAD_ROUNDABOUT)
                next = strip(h);
        }
        if (next == NO_EDGE)
            return 0;
        cur = next;
    }
    return 0;
}

// Skips the ramps stored last and lets the first other road type decide. A route that ends while
// still on ramps, or has no segments yet, gives false.
bool XrDijkstraPath2::joins_motorway(const XrRouteInstructions* res)
{
    // The segments run from the route's end: the last one stored is the edge
    // after the one being entered.
    for (int i = res->segments.items() - 1; i >= 0; --i) {
        const int type = res->segments.get_item_ptr(i)->road_type();
        if (type == ROAD_RAMP)
            continue;
        return type == ROAD_MOTORWAY;
    }
    return false;
}

// Relies on the order of the connection record: the entered connection splits it in two. With a
// wrong-way road, then the entered one, then two more wrong-way roads, the result is 2 for side
// bit set and 1 for side bit clear.
int XrDijkstraPath2::wrong_ways_on_side(const Edge& from, int to_handle, int turn)
{
    Edge e = from;
    e.connection_cursor = e.first_connection;
    e.connections_read = 0;
    int h = 0, t = 0, n = 0;
    bool after = false;
    const bool side = (turn & TURN_SIDE) != 0;
    while (graph->get_next_edge_connection(e, h, t)) {
        if ((t & TURN_FROM_START) != (turn & TURN_FROM_START))
            continue;
        // The direction is compared as well as the handle, since an edge that meets the junction
        // with both ends appears there twice.
        if (strip(h) == strip(to_handle) && !(h & HANDLE_DIRECTION) &&
            (t & TURN_TARGET_DIR) == (turn & TURN_TARGET_DIR)) {
            after = true;
            continue;
        }
        if ((h & HANDLE_DIRECTION) && after == side)
            ++n;
    }
    return n;
}

// Gives false as soon as a second road is met or the one found cannot be read, and also when there
// is no other road at all.
bool XrDijkstraPath2::single_minor_road(const Edge& from, int to_handle, int turn)
{
    Edge e = from;
    e.connection_cursor = e.first_connection;
    e.connections_read = 0;
    int h = 0, t = 0, n = 0, type = -1;
    while (graph->get_next_edge_connection(e, h, t)) {
        if ((t & TURN_FROM_START) != (turn & TURN_FROM_START) || (h & HANDLE_DIRECTION) ||
            strip(h) == strip(to_handle))
            continue;
        Edge o;
        if (++n > 1 || graph->get_edge_by_handle(strip(h), o) == NO_EDGE)
            return false;
        type = o.road_type;
    }
    return n == 1 && is_link(type);
}

// A single straight or fork connection among those examined rejects the road at once. Otherwise at
// least one turn is needed, so a road without further connections gives false.
bool XrDijkstraPath2::short_connector(const Edge& road, int turn)
{
    if (road.length > policy::SHORT_CONNECTOR_LENGTH.value)
        return false;
    Edge e = road;
    e.connection_cursor = e.first_connection;
    e.connections_read = 0;
    int h = 0, t = 0;
    bool turning = false;
    while (graph->get_next_edge_connection(e, h, t)) {
        if ((t & TURN_FROM_START) == (turn & TURN_FROM_START) || strip(h) == strip(road.handle))
            continue;
        const int k = junction_kind(t);
        if (k == JUNCTION_STRAIGHT || k == JUNCTION_FORK)
            return false;
        turning = turning || k == JUNCTION_TURN || k == JUNCTION_TURN_SECOND || k == JUNCTION_TURN_THIRD;
    }
    return turning;
}

// Looks for one connection that could be mistaken for the slight turn. Those that plainly differ
// are passed over; the first left over gives true. choose_code sets a mark on the turn when the
// answer is false.
bool XrDijkstraPath2::competes(const Edge& from, int to_handle, int turn)
{
    const bool side = (turn & TURN_SIDE) != 0;
    Edge e = from;
    e.connection_cursor = e.first_connection;
    e.connections_read = 0;
    int h = 0, t = 0;
    while (graph->get_next_edge_connection(e, h, t)) {
        if ((t & TURN_FROM_START) != (turn & TURN_FROM_START) || strip(h) == strip(to_handle))
            continue;
        const int k = junction_kind(t);
        const int cls = t & TURN_CLASS;
        const bool other_side = ((t & TURN_SIDE) != 0) != side;
        // A slight turn to the opposite side cannot be confused with this one.
        if (cls == TURN_CLASS_SLIGHT && k == JUNCTION_TURN && other_side)
            continue;
        // A wrong-way road that turns off sharply or backwards is no rival either.
        if ((h & HANDLE_DIRECTION) && k == JUNCTION_TURN && (cls == TURN_CLASS_SHARP || cls == TURN_CLASS_REVERSAL))
            continue;
        if (k == JUNCTION_STRAIGHT) {
            // A short road that only bends away to the other side.
            Edge o;
            if (graph->get_edge_by_handle(strip(h), o) != NO_EDGE && o.road_type == ROAD_TYPE_4 &&
                o.length < policy::BEND_AWAY_LENGTH.value) {
                // The direction in which the short road would be driven; it picks the end whose
                // connections are examined below.
                const int far_dir = (t & TURN_TARGET_DIR) ? 1 : 0;
                bool away = true;
                int oh = 0, ot = 0;
                while (away && graph->get_next_edge_connection(o, oh, ot)) {
                    if (far_dir ? (ot & TURN_FROM_START) != 0 : (ot & TURN_FROM_START) == 0)
                        continue;
                    const int ok = junction_kind(ot);
                    if ((oh & HANDLE_DIRECTION) && ok == JUNCTION_TURN)
                        continue;
                    // Each connection at the far end must be a slight turn to the other side,
                    // wrong-way turns excepted. One that is not ends the loop, and the road
                    // competes. With no connection there, away stays true and the road is passed
                    // over.
                    away = (ot & TURN_CLASS) == TURN_CLASS_SLIGHT && ok == JUNCTION_TURN &&
                           ((ot & TURN_SIDE) != 0) != side;
                }
                if (away)
                    continue;
            }
        }
        return true;
    }
    return false;
}

// Adds to the next instruction the distance to a junction that the driver passes before it without
// being told anything. As the route is built backwards, the first junction noted is the nearest to
// that instruction and the second lies further before it. There are two words for them, so a third
// is not recorded.
void XrDijkstraPath2::note_side_road(XrRouteInstructions* res, const Edge& from, const Edge& to, int turn,
                                     int distance)
{
    Directive* next = res->directives.get_item_ptr(res->directives.items() - 1);
    if (next == nullptr || side_roads >= 2)
        return;
    // The next instruction's code decides which side roads matter: for a turn to one side, those
    // on that side; for CODE_KEEP and the motorway exits, those on both. For other codes nothing
    // is noted.
    const std::uint32_t code = next->code();
    int side = -1; // -1: either side
    switch (code) {
    case Route::CODE_SLIGHT_LEFT: case Route::CODE_LEFT: case Route::CODE_RAMP_LEFT: case Route::CODE_LANE_LEFT:
    case Route::CODE_KEEP_LEFT: case Route::CODE_LANE_TURN_LEFT:
        side = 0;
        break;
    case Route::CODE_SLIGHT_RIGHT: case Route::CODE_RIGHT: case Route::CODE_RAMP_RIGHT: case Route::CODE_LANE_RIGHT:
    case Route::CODE_KEEP_RIGHT: case Route::CODE_LANE_TURN_RIGHT:
        side = 1;
        break;
    case Route::CODE_KEEP: case Route::CODE_MOTORWAY_EXIT_LEFT: case Route::CODE_MOTORWAY_EXIT_RIGHT:
        break;
    default:
        return;
    }
    // Distances are counted back from the destination, so the difference is the length from this
    // junction to the next instruction: 800 here and 500 there give 300.
    const int summed = distance - next->value(Directive::W_DISTANCE);
    const bool near_keep = code == Route::CODE_KEEP && summed <= policy::SIDE_ROAD_NEAR_KEEP.value;
    const bool short_entered =
        is_type(to.road_type, ROAD_RAMP, ROAD_TYPE_4) && to.length < policy::SIDE_ROAD_SHORT_ENTERED.value;
    // Just before a CODE_KEEP, a junction that leads into a short ramp or ROAD_TYPE_4 edge is not
    // worth noting.
    if (short_entered && near_keep)
        return;
    Edge e = from;
    e.connection_cursor = e.first_connection;
    e.connections_read = 0;
    int h = 0, t = 0;
    int found = NO_EDGE, found_turn = 0;
    bool ferry = false;
    while (graph->get_next_edge_connection(e, h, t)) {
        if ((t & TURN_FROM_START) != (turn & TURN_FROM_START) || strip(h) == strip(to.handle) ||
            strip(h) == strip(from.handle))
            continue;
        const bool on_side = side < 0 || ((t & TURN_SIDE) != 0) == (side == 1);
        if (!on_side)
            continue;
        // Looked up before the filters below, so a length-charged road on the matching side sets
        // the flag even if it is not the connection chosen as found.
        if (!ferry) {
            Edge o;
            ferry = graph->get_edge_by_handle(strip(h), o) != NO_EDGE && o.road_type == ROAD_LENGTH_CHARGED;
        }
        const int k = junction_kind(t);
        // The first connection that fits is kept. The loop runs on after that because a later one
        // may still set ferry.
        if (found != NO_EDGE || k == JUNCTION_STRAIGHT ||
            (k == JUNCTION_TURN_THIRD && (t & TURN_CLASS) == TURN_CLASS_REVERSAL))
            continue;
        if ((h & HANDLE_DIRECTION) && short_entered)
            continue;
        if (k == JUNCTION_LANE_TURN && near_keep)
            continue;
        found = strip(h);
        found_turn = t;
    }
    if (found == NO_EDGE)
        return;
    // The first junction fills the junction distance and the close flag, the second the after
    // distance. make_instruction sets side_roads back to 0 when it stores a new instruction, as
    // the notes then belong to that one.
    if (side_roads == 0) {
        next->words[Directive::W_JUNCTION_DISTANCE] = static_cast<std::uint32_t>(summed);
        Edge road;
        const bool connector = graph->get_edge_by_handle(found, road) != NO_EDGE && short_connector(road, found_turn);
        next->words[Directive::W_CLOSE_FLAG] = (ferry || connector) ? 1 : 0;
    } else {
        next->words[Directive::W_AFTER_DISTANCE] = static_cast<std::uint32_t>(summed);
    }
    ++side_roads;
}

// Adds up the ring while the route is walked back from its exit. With ring edges A 20, B 30 and C
// 40 and the exit after C, choose_code starts the length at 40; the step from B to C makes it 70,
// the step from A to B 90. The exit taken is not counted in exits.
void XrDijkstraPath2::pass_roundabout_edge(Directive* next, const Edge& from, const Edge& to, int turn)
{
    // The state is not active when no exit was met, that is when the route ends inside the
    // roundabout. The edge driven last then stands in for the exit.
    if (!roundabout.active) {
        roundabout = XrRoundabout();
        roundabout.active = true;
        roundabout.exit_gid = to.gid;
        roundabout.exit_dir = (turn & TURN_TARGET_DIR) ? 1 : 0;
    }
    // The length from this junction on to the exit, taken before the from edge is added. For the
    // step from B to C in the example it is 40.
    const int before = roundabout.length;
    roundabout.length += from.length;
    Edge e = from;
    e.connection_cursor = e.first_connection;
    e.connections_read = 0;
    int h = 0, t = 0;
    while (graph->get_next_edge_connection(e, h, t)) {
        if ((h & HANDLE_DIRECTION) && route_mode != ROUTE_MODE_PEDESTRIAN)
            continue;
        if ((t & TURN_FROM_START) != (turn & TURN_FROM_START))
            continue;
        // A change of road type at the end of a ring edge is a way out of the ring, unless it
        // doubles back.
        if (junction_kind(t) == JUNCTION_TYPE_CHANGE && (t & TURN_CLASS) != TURN_CLASS_REVERSAL) {
            Edge o;
            if (is_car_route_mode(route_mode) &&
                (graph->get_edge_by_handle(strip(h), o) == NO_EDGE || o.road_type == ROAD_LENGTH_CHARGED))
                continue;
            // The first exit found in the backward walk is the last one passed before the driver's
            // own. Its distance goes to the next instruction if no junction distance is there yet.
            if (++roundabout.exits == 1 && next != nullptr && next->words[Directive::W_JUNCTION_DISTANCE] == 0)
                next->words[Directive::W_JUNCTION_DISTANCE] = static_cast<std::uint32_t>(before);
            // One junction counts as one exit, however many roads leave there.
            break;
        }
    }
}

// Picks the code from the junction kind, then the road types and turn class. It also starts and
// ends the roundabout state, so it must be called once per junction and in backward order. Within
// a type change the order of the tests matters: roundabouts come before motorway exits, and these
// before ramps.
std::uint32_t XrDijkstraPath2::choose_code(const XrRouteInstructions* res, const Edge& from, const Edge& to,
                                           int turn, Directive& made, int& roundabout_length)
{
    const int k = junction_kind(turn);
    const bool s = (turn & TURN_SIDE) != 0;
    const int cls = turn & TURN_CLASS;
    const int tf = from.road_type, tt = to.road_type;
    const bool off_motorway = is_type(tf, ROAD_MOTORWAY, ROAD_TYPE_8);
    if (k == JUNCTION_TYPE_CHANGE) {
        if (tf == ROAD_ROUNDABOUT && tt != ROAD_ROUNDABOUT) {
            // Walking back, the exit is met before the entry, so the collecting of length and
            // exits starts here, with the last ring edge already counted.
            roundabout = XrRoundabout();
            roundabout.active = true;
            roundabout.length = from.length;
            roundabout.exit_gid = to.gid;
            roundabout.exit_dir = (turn & TURN_TARGET_DIR) ? 1 : 0;
            return Route::CODE_ROUNDABOUT_EXIT;
        }
        if (tt == ROAD_ROUNDABOUT && tf != ROAD_ROUNDABOUT) {
            const int whole = measure_roundabout(to.handle);
            // The share of the ring that is driven, in degrees: 90 of 120 gives 270 and a full
            // round 360. The product is formed in 64 bits so that long rings do not overflow. A
            // ring that could not be measured gives 0.
            const int angle = whole > 0 ? static_cast<int>(360LL * roundabout.length / whole) % 361 : 0;
            // Packs three values into one word: exits passed in bits 0 to 15, the angle in bits 16
            // to 30 and the direction of the exit edge in bit 31.
            made.words[Directive::W_TURN_DATA] = static_cast<std::uint32_t>(roundabout.exits & 0xFFFF) |
                                                 static_cast<std::uint32_t>(angle & 0x7FFF) << 16 |
                                                 (roundabout.exit_dir ? 0x80000000u : 0);
            made.words[Directive::W_EXIT_GID] = roundabout.exit_gid;
            // Copied out before the state is cleared; make_instruction uses it as the junction
            // distance of the exit instruction.
            roundabout_length = roundabout.length;
            roundabout = XrRoundabout();
            return Route::CODE_ROUNDABOUT;
        }
        if (off_motorway)
            return sided(s, Route::CODE_MOTORWAY_EXIT_LEFT, Route::CODE_MOTORWAY_EXIT_RIGHT);
        if (tt == ROAD_RAMP && joins_motorway(res)) {
            // Onto a slip road that joins a motorway: a merge, not an exit. A
            // keep (slight) or a turn (sharp) to the side of the slip road.
            return cls >= TURN_CLASS_SHARP ? sided(s, Route::CODE_LEFT, Route::CODE_RIGHT)
                                           : sided(s, Route::CODE_KEEP_LEFT, Route::CODE_KEEP_RIGHT);
        }
        if (is_type(tt, ROAD_RAMP, ROAD_TYPE_8)) {
            // A straight change from one link road to another is a matter of lanes; other ways
            // onto a ramp or ROAD_TYPE_8 are announced as a ramp.
            return is_link(tf) && cls == TURN_CLASS_STRAIGHT ? sided(s, Route::CODE_LANE_LEFT, Route::CODE_LANE_RIGHT)
                                                             : sided(s, Route::CODE_RAMP_LEFT, Route::CODE_RAMP_RIGHT);
        }
        return Route::CODE_NONE;
    }
    switch (k) {
    case JUNCTION_LANE:
        return sided(s, Route::CODE_LANE_LEFT, Route::CODE_LANE_RIGHT);
    case JUNCTION_LANE_TURN:
        return sided(s, Route::CODE_LANE_TURN_LEFT, Route::CODE_LANE_TURN_RIGHT);
    case JUNCTION_FORK:
        // A side is named where both roads are ordinary ones and the sole alternative is a link
        // road. Other forks get the neutral CODE_KEEP.
        if (!is_link(tf) && !is_link(tt) && single_minor_road(from, to.handle, turn))
            return sided(s, Route::CODE_KEEP_LEFT, Route::CODE_KEEP_RIGHT);
        return Route::CODE_KEEP;
    case JUNCTION_TURN:
    case JUNCTION_TURN_SECOND:
    case JUNCTION_TURN_THIRD: {
        // The number of roads on the turn's side to let pass first. Wrong-way roads there are
        // taken off, since the driver cannot turn into them: a JUNCTION_TURN_THIRD with one such
        // road gives 2 - 1 = 1. At 0, or for a reversal, it is treated as a plain turn below.
        int count = k == JUNCTION_TURN_SECOND ? 1 : k == JUNCTION_TURN_THIRD ? 2 : 0;
        if (count > 0)
            count = std::max(0, count - wrong_ways_on_side(from, to.handle, turn));
        if (cls == TURN_CLASS_REVERSAL)
            count = 0;
        if (count > 0) {
            made.words[Directive::W_TURN_DATA] = static_cast<std::uint32_t>(count);
            return sided(s, Route::CODE_LEFT, Route::CODE_RIGHT);
        }
        if (cls == TURN_CLASS_STRAIGHT) {
            // Going straight on needs no words when there is nothing else to choose.
            if (!other_road(from, to.handle, turn))
                return Route::CODE_NONE;
            return is_link(tt) ? sided(s, Route::CODE_LEFT, Route::CODE_RIGHT)
                               : sided(s, Route::CODE_SLIGHT_LEFT, Route::CODE_SLIGHT_RIGHT);
        }
        // For turns this word serves as a mark that no other road competes; for a roundabout entry
        // the same word holds the gid of the exit edge. Readers must look at the code first.
        if (cls == TURN_CLASS_SLIGHT && !competes(from, to.handle, turn))
            made.words[Directive::W_EXIT_GID] = 1;
        return sided(s, Route::CODE_LEFT, Route::CODE_RIGHT);
    }
    default:
        return Route::CODE_NONE;
    }
}

// Here code belongs to the junction just reached, which the driver meets first, and next to the
// one after it. A dropped instruction is not removed: it stays in the list with CODE_NONE, so
// readers must expect such entries.
bool XrDijkstraPath2::fuse_with_next(Directive* next, std::uint32_t& code, const Edge& to, int cls, bool sharp_before,
                                     bool adjacent)
{
    const int tt = to.road_type;
    const std::uint32_t nc = next != nullptr ? next->code() : Route::CODE_NONE;
    if (is_link(tt) && nc != Route::CODE_NONE) {
        // Two turns in quick succession onto and off a link road become one.
        if (to.length <= policy::FUSE_LINK_LENGTH.value && !sharp_before && adjacent) {
            // Three outcomes: both become a lane turn (CODE_KEEP_RIGHT, then CODE_RIGHT gives
            // CODE_LANE_TURN_RIGHT), the first absorbs the second (CODE_RAMP_RIGHT, then
            // CODE_RIGHT stays CODE_RAMP_RIGHT), or both remain, as with CODE_LANE_LEFT before
            // CODE_RIGHT.
            bool fused = true;
            if (is_code(code, {Route::CODE_LANE_RIGHT, Route::CODE_KEEP_RIGHT}) &&
                is_code(nc, {Route::CODE_SLIGHT_RIGHT, Route::CODE_RIGHT}))
                code = Route::CODE_LANE_TURN_RIGHT;
            else if (is_code(code, {Route::CODE_LANE_LEFT, Route::CODE_KEEP_LEFT}) &&
                     is_code(nc, {Route::CODE_SLIGHT_LEFT, Route::CODE_LEFT}))
                code = Route::CODE_LANE_TURN_LEFT;
            else if (!((code == Route::CODE_RAMP_RIGHT && is_code(nc, {Route::CODE_SLIGHT_RIGHT, Route::CODE_RIGHT})) ||
                       (code == Route::CODE_RAMP_LEFT && is_code(nc, {Route::CODE_SLIGHT_LEFT, Route::CODE_LEFT})) ||
                       code == nc ||
                       (is_code(code, {Route::CODE_LANE_RIGHT, Route::CODE_KEEP_RIGHT, Route::CODE_SLIGHT_RIGHT,
                                       Route::CODE_LANE_TURN_RIGHT}) &&
                        nc == Route::CODE_RIGHT) ||
                       (is_code(code, {Route::CODE_LANE_LEFT, Route::CODE_KEEP_LEFT, Route::CODE_SLIGHT_LEFT,
                                       Route::CODE_LANE_TURN_LEFT}) &&
                        nc == Route::CODE_LEFT)))
                fused = false;
            if (fused)
                next->words[Directive::W_CODE] = Route::CODE_NONE;
        }
    } else if (next != nullptr && to.length < policy::CANCEL_OPPOSITE_LENGTH.value && adjacent &&
               ((code == Route::CODE_LEFT && nc == Route::CODE_RIGHT) ||
                (code == Route::CODE_RIGHT && nc == Route::CODE_LEFT))) {
        // Two short opposite turns in a row cancel out.
        next->words[Directive::W_CODE] = Route::CODE_NONE;
        // The caller then stores nothing for this junction, and the blanked entry stays the last
        // in the list.
        return false;
    } else if (next != nullptr && (is_type(tt, ROAD_RAMP, ROAD_TYPE_4) || tt == ROAD_TYPE_8) &&
               to.length <= policy::FUSE_SHORT_ROAD_LENGTH.value && adjacent) {
        // Two equal slight turns over a short road merge into one. A turn that has to count roads
        // keeps its own instruction, hence the test of the turn data.
        if (code == nc && cls == TURN_CLASS_SLIGHT && next->words[Directive::W_TURN_DATA] == 0) {
            code = Route::CODE_UTURN;
            next->words[Directive::W_CODE] = Route::CODE_NONE;
        }
        // Reads the code from next again instead of using nc, because the step above may just have
        // blanked it. Here the earlier instruction keeps its code and the later one is dropped.
        if ((is_code(next->code(), {Route::CODE_RAMP_LEFT, Route::CODE_RAMP_RIGHT}) &&
             is_code(code, {Route::CODE_LEFT, Route::CODE_RIGHT, Route::CODE_LANE_LEFT, Route::CODE_LANE_RIGHT,
                            Route::CODE_KEEP_LEFT, Route::CODE_KEEP_RIGHT})) ||
            (is_code(next->code(), {Route::CODE_LEFT, Route::CODE_RIGHT}) &&
             is_code(code, {Route::CODE_LANE_LEFT, Route::CODE_LANE_RIGHT})))
            next->words[Directive::W_CODE] = Route::CODE_NONE;
    }
    return true;
}

// Handles one junction of the backward walk. It must run before the segment of the to edge is
// stored: the segment count then gives the edges beyond to, on which joins_motorway and the
// adjacency test depend. Returns true when an instruction was stored.
bool XrDijkstraPath2::make_instruction(XrRouteInstructions* res, const Edge& from, const Edge& to, int turn,
                                       int distance)
{
    // Read and cleared at once, so that it speaks of the junction handled just before this one and
    // does not linger over junctions without an instruction.
    const bool sharp_before = last_made_sharp;
    last_made_sharp = false;
    // The instruction stored last is the next one in driving order. junction_instruction starts
    // with an empty list, so the uses of next below are guarded against null.
    Directive* next = res->directives.get_item_ptr(res->directives.items() - 1);
    if (from.road_type == ROAD_ROUNDABOUT && to.road_type == ROAD_ROUNDABOUT) {
        // Inside the roundabout: count the exits passed.
        pass_roundabout_edge(next, from, to, turn);
        return false;
    }
    Directive d;
    int roundabout_length = -1; // the length driven, for the junction distance of the exit instruction
    std::uint32_t code = choose_code(res, from, to, turn, d, roundabout_length);
    if (code == Route::CODE_NONE) {
        note_side_road(res, from, to, turn, distance);
        return false;
    }
    const int cls = turn & TURN_CLASS;
    const int segs = res->segments.items();
    // True when the next instruction was made at the very next junction. One made with 4 segments
    // stored carries 5; its edge is then added, so at the following call segs is 5 and the two
    // match.
    const bool adjacent = next != nullptr && next->value(Directive::W_SEGMENT) == segs;
    if (!fuse_with_next(next, code, to, cls, sharp_before, adjacent))
        return false;
    d.words[Directive::W_CODE] = code;
    d.words[Directive::W_DISTANCE] = static_cast<std::uint32_t>(distance);
    d.words[Directive::W_SEGMENT] = static_cast<std::uint32_t>(segs + 1);
    last_made_sharp = cls == TURN_CLASS_SHARP || cls == TURN_CLASS_REVERSAL;
    side_roads = 0;
    if (next != nullptr) {
        // Closes the stretch that leads to the next instruction: it starts at this junction, and
        // its first edge is to, which will be stored at index segs.
        next->words[Directive::W_PREV_DISTANCE] = static_cast<std::uint32_t>(distance);
        next->words[Directive::W_FIRST_SEGMENT] = static_cast<std::uint32_t>(segs);
        std::uint32_t& junction = next->words[Directive::W_JUNCTION_DISTANCE];
        std::uint32_t& after = next->words[Directive::W_AFTER_DISTANCE];
        // The next instruction is now normally the roundabout's exit. The length driven in the
        // ring is used unless a passed exit has already set the distance.
        if (roundabout_length >= 0 && junction == 0)
            junction = static_cast<std::uint32_t>(roundabout_length);
        const std::uint32_t summed = static_cast<std::uint32_t>(distance - next->value(Directive::W_DISTANCE));
        // Without a noted side road, the junction before the next instruction is this one.
        // Otherwise this junction becomes the second distance, provided it lies more than
        // SIDE_ROAD_SECOND_GAP beyond the first; if not, the word stays 0.
        if (junction == 0)
            junction = summed;
        else if (after == 0)
            after = summed > junction + static_cast<std::uint32_t>(policy::SIDE_ROAD_SECOND_GAP.value) ? summed : 0;
        // A keep-lane instruction just ahead of a new one goes.
        if (next->code() == Route::CODE_KEEP &&
            next->value(Directive::W_DISTANCE) + policy::KEEP_DROP_AHEAD.value >= distance &&
            res->directives.items() >= 2) {
            res->directives.add_item(d, res->directives.items() - 1);
            return true;
        }
    }
    res->directives.add_item(d);
    return true;
}

// Uses make_instruction outside a route build. It overwrites roundabout, last_made_sharp and
// side_roads, which build_path shares, so it must not be called while a route is being built.
bool XrDijkstraPath2::junction_instruction(const XrRouteInstructions& after, const XrRouteSegment& from,
                                           const XrRouteSegment& into, int distance,
                                           XrRouteInstructions::XrRouteDirective& out)
{
    // Segments keep gid and position, not handles, so both edges are looked up again in the graph.
    const int fh = graph->get_edge_handle_by_gid(from.x, from.y, from.gid);
    const int th = graph->get_edge_handle_by_gid(into.x, into.y, into.gid);
    Edge f, t;
    if (fh == NO_EDGE || th == NO_EDGE || graph->get_edge_by_handle(strip(fh), f) == NO_EDGE ||
        graph->get_edge_by_handle(strip(th), t) == NO_EDGE)
        return false;
    // The connection at the end of from that the route leaves by, into the
    // direction in which into is driven.
    const int leave_end = (from.flags & XrRouteSegment::FLAG_ALONG) != 0 ? 0 : TURN_FROM_START;
    const int enter_dir = (into.flags & XrRouteSegment::FLAG_ALONG) != 0 ? TURN_TARGET_DIR : 0;
    int turn = -1;
    Edge e = f;
    int h = 0, tb = 0;
    while (graph->get_next_edge_connection(e, h, tb)) {
        if (strip(h) != strip(th) || (tb & TURN_FROM_START) != leave_end)
            continue;
        if ((h & HANDLE_DIRECTION) && route_mode != ROUTE_MODE_PEDESTRIAN)
            continue;
        // The loop does not stop at a match: if several connections fit, the last one is used.
        if ((tb & TURN_TARGET_DIR) == enter_dir)
            turn = tb;
    }
    if (turn < 0)
        return false;
    // The instruction is made as while building a route: the edges beyond
    // into are in place, no instruction of theirs is fused with it.
    XrRouteInstructions res;
    // The segments beyond into are needed to tell a ramp that joins a motorway from one that does
    // not, and their number goes into the segment word of the instruction.
    for (int i = 0; i < after.segments.items(); ++i)
        res.segments.add_item(*after.segments.get_item_ptr(i));
    // With the state cleared, an instruction for a roundabout entry carries no exits and no angle.
    roundabout = XrRoundabout();
    last_made_sharp = false;
    side_roads = 0;
    if (!make_instruction(&res, f, t, turn, distance) || res.directives.items() == 0)
        return false;
    out = *res.directives.get_item_ptr(res.directives.items() - 1);
    return out.code() != 0;
}

// Finds again the edges that a chain step skipped, under the same entry rules as the search. Both
// ends are left out of the result. If from and to touch directly it returns true with an empty
// list, which build_path treats as a failure.
bool XrDijkstraPath2::build_gaps(std::vector<int>& out, int from, int to, int direction)
{
    out.clear();
    // Without geom_opt no gap is closed, and the caller gives up the route.
    if (!params->geom_opt)
        return false;
    int visited = 0;
    std::vector<int> path;
    // The edge sought is looked for among all connections of an edge before
    // the walk goes deeper; chains are at most five steps long.
    auto walk = [&](auto& self, int h, int depth) -> bool {
        // Together with the depth limit this keeps the walk short: the eleventh edge visited ends
        // it.
        if (++visited > 10)
            return false;
        Edge e;
        if (graph->get_edge_by_handle(strip(h), e) == NO_EDGE)
            return false;
        const bool near_avoid = near_avoid_point(e);
        int next[HEAD0_CONNECTIONS];
        int n = 0;
        int c = 0, turn = 0;
        while (graph->get_next_edge_connection(e, c, turn)) {
            if ((c & HANDLE_DIRECTION) && route_mode != ROUTE_MODE_PEDESTRIAN)
                continue;
            if (dir_of_handle(h) ? (turn & TURN_FROM_START) != 0 : (turn & TURN_FROM_START) == 0)
                continue;
            const int th = strip(c);
            if (!may_descend(e, th, near_avoid))
                continue;
            const int tdir = (turn & TURN_TARGET_DIR) ? 1 : 0;
            // Handle and direction must both match, since the edge could also be entered from its
            // other end. The test comes before the depth limit and may_enter, which therefore do
            // not apply to the edge sought.
            if (th == strip(to) && tdir == direction)
                return true;
            Edge t;
            if (depth >= 5 || th == strip(from) || graph->get_edge_by_handle(th, t) == NO_EDGE ||
                !may_enter(e, t, near_avoid))
                continue;
            // Edges already on the path are not entered again in either direction, so the walk
            // cannot go round in circles.
            bool seen = false;
            for (int p : path)
                seen = seen || strip(p) == th;
            if (!seen && n < HEAD0_CONNECTIONS)
                next[n++] = th | (tdir ? HANDLE_DIRECTION : 0);
        }
        // On success the path is left as it stands, from the first edge after from to the last
        // before to. On failure the edge is taken off again before the next is tried.
        for (int i = 0; i < n && visited < 10; ++i) {
            path.push_back(next[i]);
            if (self(self, next[i], depth + 1))
                return true;
            path.pop_back();
        }
        return false;
    };
    if (!walk(walk, from, 0))
        return false;
    out = path;
    return true;
}

// Follows the predecessors from the target to the start, storing one segment per edge and the
// instructions between them, both destination first. On false, out may already hold part of a
// route, so the caller must heed the result.
bool XrDijkstraPath2::build_path(std::unique_ptr<XrRouteInstructions>& out)
{
    out = std::make_unique<XrRouteInstructions>();
    XrRouteInstructions* res = out.get();
    roundabout = XrRoundabout();
    side_roads = 0;
    last_made_sharp = false;
    Directive dest;
    dest.words[Directive::W_CODE] = Route::CODE_DESTINATION;
    // Stored first, so the instructions made later have a next one whose distances they can fill
    // in.
    res->directives.add_item(dest);
    int cur = strip(q.target_handle);
    int dir = (q.target_handle & HANDLE_DIRECTION) ? 1 : 0;
    int distance = 0;
    // Used as a stack and served before the edge hash, because the edges of a gap or of the roads
    // ahead need not have been settled.
    std::vector<int> pending; // predecessors found by closing a gap, nearest last
    int last_turn = -1;       // the turn by which the route leaves the current edge
    bool turned_ahead = false;
    // An upper bound on the length of a sound route, so that a cycle among the predecessors ends
    // the loop instead of running for ever.
    const int limit = q.settled_total + q.expanded + 4;
    for (int steps = 0; steps <= limit; ++steps) {
        // First asked at step 255, then every 256 edges; a shorter route is built without a call.
        if (steps % SLICE_STEPS == SLICE_STEPS - 1 && slice_end != nullptr && !slice_end(slice_data))
            return false;
        Edge e;
        if (graph->get_edge_by_handle(cur, e) == NO_EDGE)
            return false;
        XrRouteSegment seg;
        seg.gid = e.gid;
        seg.x = e.x;
        seg.y = e.y;
        // A negative length would spoil the running distance, so it counts as 1.
        seg.length = e.length < 0 ? 1 : e.length;
        seg.flags = static_cast<std::uint8_t>((graph->get_tile_flag(cur) ? XrRouteSegment::FLAG_TILE : 0) |
                                              (e.restricted ? XrRouteSegment::FLAG_RESTRICTED : 0) |
                                              (dir ? XrRouteSegment::FLAG_ALONG : 0) |
                                              (e.end_flag ? 0 : XrRouteSegment::FLAG_NOT_END));
        // Speed class in bits 0 to 2, road type in bits 3 to 6: class 5 and type 2 give 5 + 16 =
        // 21.
        seg.kind = static_cast<std::uint8_t>((e.speed_class & 7) | (e.road_type & 15) << 3);
        int pred = NOT_SETTLED_PRED;
        if (!pending.empty()) {
            pred = pending.back();
            pending.pop_back();
        } else if (steps > 0 && q.start_equals_target && cur == q.start_handle) {
            // The start edge reached a second time, after a loop back to
            // the target on it: the seed, driven in its own direction. Its
            // entry in the table belongs to the target's visit.
            pred = NO_EDGE;
        } else {
            pred = edge_hash->find(cur, dir);
        }
        if (pred < 0 && !turned_ahead && q.fixed_start_gid != 0 && e.gid == q.fixed_start_gid && last_turn >= 0 &&
            xr_car_start::turns_ahead(q.fixed_start_dir, q.start_dirs, (last_turn & TURN_FROM_START) ? 1 : 0)) {
            // The route leaves the start edge behind the driver, who may
            // drive on: it begins with the roads straight ahead, driven back
            // to the start edge. With none ahead it begins at the start
            // point, with the turn there (the whole start edge would put
            // its beginning ahead of the driver, who would then be partway
            // into a route running the other way). A start edge one-way
            // against the driver is left behind from the start point too.
            graph->free_cache(-1);
            // The list starts with the edge next to the start edge. With three edges a0, a1, a2,
            // pred becomes a0 and pending yields a1, a2 and then NO_EDGE, so the driver starts on
            // a2.
            XrArray<int> ahead(8);
            travel_forwards(cur, q.fixed_start_dir, xr_routing_policy::TURN_AHEAD_BUDGET.value, ahead, true);
            const int n = ahead.get_num_items();
            if (n > 0) {
                turned_ahead = true;
                pending.push_back(NO_EDGE); // the last one listed has no predecessor
                for (int i = n - 1; i >= 1; --i)
                    pending.push_back(*ahead.get_item_ptr(i));
                pred = *ahead.get_item_ptr(0);
            }
        }
        // A negative predecessor marks the start of the route. It is read after the block above,
        // which may have put roads ahead of the start edge.
        const bool is_first = pred < 0;
        const bool last_edge = steps == 0;
        const bool ends_at_target =
            last_edge && (q.end_reached || q.end_flag) && cur == strip(q.target_handle) && e.gid == q.target_gid;
        // A route of the start edge alone: the start side says which way it
        // is driven, and it runs from the start point to the target point.
        const bool one_edge = ends_at_target && is_first && q.start_equals_target && !turned_ahead;
        if (one_edge) {
            dir = q.start_side ? 0 : 1;
            // The flags were filled in before the direction was corrected, so the along bit is set
            // anew.
            seg.flags = static_cast<std::uint8_t>((seg.flags & ~XrRouteSegment::FLAG_ALONG) |
                                                  (dir ? XrRouteSegment::FLAG_ALONG : 0));
        }
        if (ends_at_target) {
            // The driven part of the last edge ends at the target point.
            auto part = std::make_unique<XrPolygon>(true);
            double len = 0;
            // In direction 1 the edge is driven up to the target point, in direction 0 from its
            // far end back to that point, so the part from the point onwards is the one kept. If
            // the line cannot be cut, the full length stands.
            if (cut_polyline(q.target_line, q.target_point, dir == 0, *part, len)) {
                res->end_geometry = std::move(part);
                seg.length = static_cast<int>(len);
            }
        }
        if (!is_first) {
            const int ph = strip(pred);
            const int pdir = (pred & HANDLE_DIRECTION) ? 1 : 0;
            Edge pe;
            if (graph->get_edge_by_handle(ph, pe) == NO_EDGE)
                return false;
            int turn = connection_turn(graph, pe, pdir, cur, dir);
            if (turn < 0) {
                // A chain joined the two: the edges it passed come in between.
                std::vector<int> gap;
                if (!build_gaps(gap, pred, cur, dir) || gap.empty())
                    return false;
                // For edges a, b, c between pred and cur, pending receives pred, a, b, and c
                // becomes the new predecessor. The following steps then take b, a and pred, after
                // which the edge hash is asked again.
                pending.push_back(pred);
                pending.insert(pending.end(), gap.begin(), gap.end() - 1);
                pred = gap.back();
                if (graph->get_edge_by_handle(strip(pred), pe) == NO_EDGE)
                    return false;
                turn = connection_turn(graph, pe, dir_of_handle(pred), cur, dir);
                if (turn < 0)
                    return false;
            }
            // Added before the instruction is made, so distance runs from the destination back to
            // the junction where the current edge is entered.
            distance += seg.length;
            make_instruction(res, pe, e, turn, distance);
            // Kept for the next round, where the predecessor is the current edge and this is the
            // turn by which it is left.
            last_turn = turn;
        } else {
            seg.flags |= XrRouteSegment::FLAG_FIRST;
            // A car's route that leaves it the other way: a U-turn at the car.
            res->turns_at_start = q.driving_on && !turned_ahead && e.gid == q.fixed_start_gid &&
                                  xr_car_start::turns_at_start(q.fixed_start_dir, dir);
            if (turned_ahead) {
                // Driven whole: no start geometry.
            } else {
                auto part = std::make_unique<XrPolygon>(true);
                double len = 0;
                // The mirror of the cut at the target: in direction 1 the part after the start
                // point is driven, in direction 0 the part before it.
                if (cut_polyline(q.start_line, q.start_point, dir == 1, *part, len)) {
                    seg.length = static_cast<int>(len);
                    res->start_geometry = std::move(part);
                }
                if (one_edge) {
                    // Only the stretch between the two points is driven.
                    XrPoint n;
                    double so = 0, to = 0;
                    // Replaces the length cut above by the difference of the two offsets: points
                    // at 120 and 300 give 180, whichever comes first.
                    if (q.start_line.get_nearest_point(q.start_point, n, nullptr, &so) &&
                        q.start_line.get_nearest_point(q.target_point, n, nullptr, &to))
                        seg.length = static_cast<int>(std::fabs(to - so));
                }
            }
            distance += seg.length;
        }
        // Stored after make_instruction has run, which counts on the current edge not being in the
        // list yet.
        res->segments.add_item(seg);
        if (is_first) {
            // No earlier instruction will follow to close the stretch before the driver's first
            // one, so its distance and first segment are filled in here.
            Directive* first = res->directives.get_item_ptr(res->directives.items() - 1);
            first->words[Directive::W_PREV_DISTANCE] = static_cast<std::uint32_t>(distance);
            first->words[Directive::W_FIRST_SEGMENT] = static_cast<std::uint32_t>(res->segments.items() - 1);
            return true;
        }
        cur = strip(pred);
        dir = (pred & HANDLE_DIRECTION) ? 1 : 0;
    }
    return false; // a loop in the predecessors
}
