/*
 * Places position fixes on a route, decides when the vehicle counts as off it, and splices a new
 * route onto an old one. Segments and instructions are stored from the target back to the start,
 * so index 0 is the end of the journey and loops that follow the travel direction count down.
 * match_position yields the metres travelled, the measure in which reverse_at_start sets
 * off_route_mark and matched_fix tests it. Those two share the state and the counter with
 * count_off_route, while reroute_request_due keeps its own record of the last request.
 * match_position and join_routes work only on their arguments.
 */
#include "common/map/xr_routelayer_model.h"

#include <algorithm>
#include <vector>

#include "common/geometry/xr_geometry.h"
#include "common/geometry/xr_polygon.h"
#include "common/graph/xr_dijkstrapath.h"

using Directive = XrRouteInstructions::XrRouteDirective;

namespace {

// Brings an angle into 0 to 359. The C++ remainder keeps the sign, so -90 needs the added 360 to
// become 270.
int normal_degrees(int d)
{
    d %= 360;
    return d < 0 ? d + 360 : d;
}

} // namespace

// ---- Position matching

bool XrGuidanceModel::match_position(const XrRouteInstructions& route, XrEdgeLines& lines, const XrPoint& position,
                                     int heading, int search_units, int units_per_metre, bool off_route,
                                     XrRouteMatch& out)
{
    // Every segment near enough gets a cost from its distance and heading, and the cheapest one
    // wins. A negative heading means none is known and leaves the distance alone to decide. out is
    // written only on success, and units_per_metre must not be zero.
    const int count = route.segments.items();
    struct Best {
        int index = -1;
        double cost = 0;
        double distance = 0;
        double along = 0;
        int direction = 0;
        int before = 0;
    };
    Best best;
    int before = 0;
    // Goes from the start towards the target. The loop step adds the length to before even after a
    // continue, so skipped segments still count in the metres travelled.
    for (int i = count - 1; i >= 0; before += route.segments.get_item_ptr(i)->length, --i) {
        const XrRouteSegment* s = route.segments.get_item_ptr(i);
        const bool pinned = (s->flags & XrRouteSegment::FLAG_FIRST) != 0;
        XrPolygon* line = lines.get_line(s->gid, false, pinned);
        if (line == nullptr) {
            // Read the edge only when the position lies near its
            // neighbours' reference points.
            XrRectangle box(s->x, s->y, s->x, s->y);
            for (int j = i - 1; j <= i + 1; j += 2)
                if (const XrRouteSegment* n = route.segments.get_item_ptr(j)) {
                    box.left = std::min(box.left, n->x);
                    box.top = std::min(box.top, n->y);
                    box.right = std::max(box.right, n->x);
                    box.bottom = std::max(box.bottom, n->y);
                }
            const int grow = 2 * search_units;
            if (position.x < box.left - grow || position.x > box.right + grow || position.y < box.top - grow ||
                position.y > box.bottom + grow)
                continue;
            line = lines.get_line(s->gid, true, pinned);
            if (line == nullptr)
                continue;
        }
        // Spares the nearest point search for lines too far away; without a box the line is
        // measured in any case.
        const XrRectangle* grown = lines.get_match_box(line, pinned);
        if (grown != nullptr && (position.x < grown->left || position.x > grown->right ||
                                 position.y < grown->top || position.y > grown->bottom))
            continue;
        XrPoint nearest;
        double distance = 0, offset = 0;
        int direction = 0;
        if (!line->get_nearest_point(position, nearest, &distance, &offset, nullptr, &direction))
            continue;
        // Without FLAG_ALONG the route runs against the line's own direction, so the direction of
        // travel is the opposite one.
        const bool along = (s->flags & XrRouteSegment::FLAG_ALONG) != 0;
        if (!along)
            direction = normal_degrees(direction + 180);
        double cost = distance;
        if (heading >= 0) {
            // Once off the route, driving along it the wrong way costs no more than the right way:
            // a difference of 170 degrees becomes 10.
            int diff = get_angle_between(normal_degrees(direction), heading);
            if (off_route && diff > 90)
                diff = 180 - diff;
            // Three degrees weigh as much as one unit of distance, so a right angle adds 30.
            cost += diff / 3.0;
        }
        // On equal cost the segment nearer the start stays, because it was seen first.
        if (best.index < 0 || cost < best.cost) {
            best.index = i;
            best.cost = cost;
            best.distance = distance;
            best.direction = normal_degrees(direction);
            best.before = before;
            const double length = line->get_length();
            // offset counts from the line's own beginning. Against the line, an offset of 300 on a
            // length of 800 means 500 units driven.
            best.along = along ? offset : length - offset;
            if (best.along < 0)
                best.along = 0;
        }
    }
    if (best.index < 0)
        return false;
    // The winner must lie within the search distance (a fifth more on the
    // two fastest road classes); a nearer road that lost on the heading
    // does not stand in for it.
    const XrRouteSegment* s = route.segments.get_item_ptr(best.index);
    if (best.distance >= search_units * (s->speed_class() <= 1 ? 1.2 : 1.0))
        return false;
    out.direction = best.direction;
    out.heading_difference = heading >= 0 ? get_angle_between(best.direction, heading) : -1;
    // The drawn line and the stored length can differ, so the metres are capped and travelled does
    // not run past the segment. With 500 m before it and 120 m into it, travelled is 620.
    int into = static_cast<int>(best.along / units_per_metre);
    if (into > s->length)
        into = s->length;
    out.into = into;
    out.travelled = best.before + into;
    out.segment = best.index;
    // Asked for again without reading the edge; if no line comes back, the raw position is
    // reported as the matched point.
    const XrPolygon* line = lines.get_line(s->gid, false, (s->flags & XrRouteSegment::FLAG_FIRST) != 0);
    if (line != nullptr) {
        XrPoint nearest;
        line->get_nearest_point(position, nearest);
        out.point = nearest;
    } else
        out.point = position;
    return true;
}

// ---- Off-route counting and the rerouting decision

void XrGuidanceModel::reset()
{
    // Only the off-route state is cleared; the last reroute request and the trip values stay. With
    // the mark at -1, any travelled distance from 0 up puts the vehicle on the route in
    // matched_fix.
    state = STATE_ON_ROUTE;
    off_route_mark = -1;
    off_route_count = 0;
    reversed_start = false;
}

bool XrGuidanceModel::reverse_at_start(int travelled)
{
    // The vehicle must get more than 5 m beyond this point before matched_fix accepts it: from 12
    // m the mark is 17, and 18 is the first whole metre that passes.
    off_route_mark = travelled + 5;
    off_route_count = REVERSED_START_COUNT;
    // Returns true only when the state changes, so repeated calls while off the route report
    // nothing new.
    const bool was_on = state != STATE_OFF_ROUTE;
    state = STATE_OFF_ROUTE;
    reversed_start = true;
    return was_on;
}

bool XrGuidanceModel::matched_fix(int travelled, bool started, double speed, bool hold)
{
    // A hold or progress beyond the mark ends the off-route count at once. Up to and including the
    // mark, state and count stay as they are.
    if (hold || travelled > off_route_mark) {
        off_route_count = 0;
        state = STATE_ON_ROUTE;
        if (off_route_mark >= 0)
            reversed_start = false;
        return false;
    }
    // Below the mark the answer is true only for a started trip that is not known to stand still.
    // A negative speed counts as unknown, not as standing.
    return started && !(speed >= 0 && speed < 1.0);
}

bool XrGuidanceModel::count_off_route(bool hold)
{
    // A hold throws away the fixes counted so far, so the count begins again from zero afterwards.
    if (hold) {
        off_route_count = 0;
        state = STATE_ON_ROUTE;
        return false;
    }
    ++off_route_count;
    // A few stray fixes do not leave the route: the state turns only at OFF_ROUTE_FIXES. A reroute
    // in progress keeps its state here and below.
    if (off_route_count < OFF_ROUTE_FIXES) {
        if (state != STATE_REROUTING)
            state = STATE_ON_ROUTE;
        return false;
    }
    if (state != STATE_REROUTING)
        state = STATE_OFF_ROUTE;
    // Against the route at the start the vehicle is expected to turn: the
    // count alone asks for no new route then.
    return !reversed_start;
}

bool XrGuidanceModel::reroute_request_due(bool hold)
{
    if (hold)
        return false;
    // A second request waits for REROUTE_BACKOFF_FIXES fixes unless the route was matched in
    // between. A negative reroute_asked_at means none was made yet.
    if (reroute_asked_at >= 0 && !matched_since_request && fix_count - reroute_asked_at < REROUTE_BACKOFF_FIXES)
        return false;
    // A true answer starts the waiting time, so call this only when the request will really be
    // made.
    reroute_asked_at = fix_count;
    matched_since_request = false;
    return true;
}

// ---- Trip statistics

void XrGuidanceModel::start_trip(std::uint32_t now)
{
    trip_value = 0;
    trip_start = now;
}

long long XrGuidanceModel::get_trip_statistics(std::uint32_t now, int& seconds) const
{
    // The unsigned difference stays right when the millisecond counter wraps once: from 4294967000
    // to 704 it is 1000, one second.
    seconds = static_cast<int>((now - trip_start) / 1000);
    return trip_value;
}

// ---- Route joining

int XrGuidanceModel::find_directive_index(const XrBlockStorage<XrRouteInstructions::XrRouteDirective>& directives,
                                          int segment, bool backward)
{
    // Relies on the instructions being in rising order of W_SEGMENT. For segments 0, 4 and 9 and
    // segment 5, backward finds index 1 (the last one not above it) and forward finds index 2 (the
    // first one above it). -1 means there is none.
    const int count = directives.items();
    if (backward) {
        for (int i = count - 1; i >= 0; --i)
            if (directives.get_item_ptr(i)->value(Directive::W_SEGMENT) <= segment)
                return i;
        return -1;
    }
    for (int i = 0; i < count; ++i)
        if (directives.get_item_ptr(i)->value(Directive::W_SEGMENT) > segment)
            return i;
    return -1;
}

bool XrGuidanceModel::join_routes(XrGraphAccessor2* graph, XrGeomStorage* roads, XrRouteInstructions* new_route,
                                  XrRouteInstructions* old_route, XrRouteInstructions::XrRouteDirective* junction,
                                  bool converted)
{
    if (new_route == nullptr || old_route == nullptr || new_route == old_route)
        return false;
    const int old_count = old_route->segments.items();
    const int new_count = new_route->segments.items();
    if (old_count == 0 || new_count == 0)
        return false;

    // 1. The first edge both routes share.
    int meet_old = -1, meet_new = -1;
    // The old route is searched from its target, so the shared edge nearest the target wins and as
    // much as possible of the new route is kept.
    for (int io = 0; io < old_count && meet_old < 0; ++io) {
        const XrRouteSegment* o = old_route->segments.get_item_ptr(io);
        for (int in = 0; in < new_count; ++in) {
            const XrRouteSegment* n = new_route->segments.get_item_ptr(in);
            if (n->gid == o->gid) {
                meet_new = in;
                meet_old = io;
                // If the routes use the edge in opposite directions it belongs to neither part. At
                // old index 0 this gives -1, and the outer loop goes on looking for another shared
                // edge.
                if ((n->flags & XrRouteSegment::FLAG_ALONG) != (o->flags & XrRouteSegment::FLAG_ALONG))
                    --meet_old;
                break;
            }
        }
    }
    // The shared edge is taken from the old route, so the new route's part begins one segment
    // further from the target.
    int new_first = meet_new + 1;
    if (meet_new < 0) {
        // 2. An old edge that the new route's last edge leads onto.
        if (graph == nullptr)
            return false;
        // Index 0 is the edge on which the new route ends.
        const XrRouteSegment* n0 = new_route->segments.get_item_ptr(0);
        XrGraphAccessor2::XrEdgeData edge;
        const int handle = graph->get_edge_handle_by_gid(n0->x, n0->y, n0->gid);
        if (handle == -1 || graph->get_edge_by_handle(handle, edge) == -1)
            return false;
        std::vector<XrGid> next;
        int h = 0, turn = 0;
        while (graph->get_next_edge_connection(edge, h, turn)) {
            if ((h & 0x800) != 0)
                continue;
            XrGraphAccessor2::XrEdgeData other;
            if (graph->get_edge_by_handle(h, other) != -1)
                next.push_back(other.gid);
        }
        // Searched from the old route's start, so the longest possible rest of it is kept.
        for (int io = old_count - 1; io >= 0 && meet_old < 0; --io) {
            const XrGid g = old_route->segments.get_item_ptr(io)->gid;
            if (std::find(next.begin(), next.end(), g) != next.end())
                meet_old = io;
        }
        if (meet_old < 0)
            return false;
        new_first = 0;
    }
    // Reached when the only shared edge was dropped for its direction at the very target, leaving
    // nothing of the old route to keep.
    if (meet_old < 0)
        return false;
    // 3. The old instruction that covers the meeting point.
    const int keep_directive = find_directive_index(old_route->directives, meet_old, true);
    if (keep_directive < 0)
        return false;

    // 4. The joined storages: the old route from its end up to the meeting
    // point, the junction, then the new route back to its start.
    const std::uint32_t old_base = converted ? old_route->directives.get_item_ptr(0)->words[Directive::W_DISTANCE] : 0;
    auto from_target = [&](std::uint32_t w) { return converted ? old_base - w : w; };

    // Built apart from new_route, whose segments and instructions are still being read; until step
    // 5 a failure leaves both routes unchanged.
    XrBlockStorage<XrRouteSegment> segments(50);
    XrBlockStorage<Directive> directives(10);
    int old_length = 0;
    for (int i = 0; i <= meet_old; ++i) {
        const XrRouteSegment* s = old_route->segments.get_item_ptr(i);
        segments.add_item(*s);
        old_length += s->length;
    }
    const int kept_old = meet_old + 1;
    for (int i = 0; i <= keep_directive; ++i) {
        Directive d = *old_route->directives.get_item_ptr(i);
        d.words[Directive::W_PREV_DISTANCE] = from_target(d.words[Directive::W_PREV_DISTANCE]);
        d.words[Directive::W_DISTANCE] = from_target(d.words[Directive::W_DISTANCE]);
        d.words[Directive::W_SPARE] = 0;
        directives.add_item(d);
    }
    // Length of the new route's dropped end, which its instruction distances still include.
    int new_before = 0;
    for (int i = 0; i < new_first; ++i)
        new_before += new_route->segments.get_item_ptr(i)->length;
    // Moves new segment indexes to their joined place. Meeting at old 6 and new 2 gives 7 - 3 = 4,
    // so new segment 3 lands at index 7.
    const int shift = kept_old - new_first;
    for (int i = new_first; i < new_count; ++i) {
        XrRouteSegment s = *new_route->segments.get_item_ptr(i);
        // Of the segments copied here only the last, where the journey starts, may carry
        // FLAG_FIRST, and only if it had it before.
        s.flags &= static_cast<std::uint8_t>(~XrRouteSegment::FLAG_FIRST);
        if (i == new_count - 1)
            s.flags |= new_route->segments.get_item_ptr(i)->flags & XrRouteSegment::FLAG_FIRST;
        segments.add_item(s);
    }
    // The junction instruction, made by the route search's instruction
    // builder from the edges on either side of it.
    Directive turn_here;
    bool has_turn = false;
    // A junction needs a segment on either side; if the new route adds none, there is no turn to
    // describe.
    if (graph != nullptr && kept_old < segments.items()) {
        // Holds the route after the junction without the edge that leaves it, because that edge
        // and the arriving one are passed separately.
        XrRouteInstructions beyond;
        for (int i = 0; i + 1 < kept_old; ++i)
            beyond.segments.add_item(*segments.get_item_ptr(i));
        XrDijkstraPath2 search(graph, roads, XrString(), nullptr);
        search.route_mode = old_route->route_mode;
        has_turn = search.junction_instruction(beyond, *segments.get_item_ptr(kept_old),
                                               *segments.get_item_ptr(kept_old - 1), old_length, turn_here);
        if (has_turn) {
            turn_here.words[Directive::W_DISTANCE] = static_cast<std::uint32_t>(old_length);
            turn_here.words[Directive::W_SEGMENT] = static_cast<std::uint32_t>(kept_old);
        }
    }
    if (has_turn)
        directives.add_item(turn_here);
    // Finds the first instruction at or beyond new_first; those before it belong to the dropped
    // end.
    const int first_new_directive = find_directive_index(new_route->directives, new_first - 1, false);
    if (first_new_directive >= 0)
        for (int i = first_new_directive; i < new_route->directives.items(); ++i) {
            Directive d = *new_route->directives.get_item_ptr(i);
            if (d.value(Directive::W_SEGMENT) < new_first)
                continue;
            d.words[Directive::W_SEGMENT] = static_cast<std::uint32_t>(d.value(Directive::W_SEGMENT) + shift);
            // With 900 m dropped and 4000 m of old route, an instruction at 2600 moves to 2600 -
            // 900 + 4000 = 5700 m from the target.
            d.words[Directive::W_DISTANCE] =
                static_cast<std::uint32_t>(d.value(Directive::W_DISTANCE) - new_before + old_length);
            d.words[Directive::W_SPARE] = 0;
            directives.add_item(d);
        }
    // Chain the instructions: each knows the one before it on the route.
    int total = 0;
    for (int i = 0; i < segments.items(); ++i)
        total += segments.get_item_ptr(i)->length;
    // Has to wait until all instructions are in place, as the junction changes who follows whom.
    // Distances 0, 1200 and 4000 in a 5700 m route get the previous distances 1200, 4000 and 5700.
    for (int i = 0; i < directives.items(); ++i) {
        Directive* d = directives.get_item_ptr(i);
        // The instruction before this one on the road has the next higher index. This one takes
        // over at the segment just after that manoeuvre, hence the minus one.
        if (const Directive* before = directives.get_item_ptr(i + 1)) {
            d->words[Directive::W_PREV_DISTANCE] = before->words[Directive::W_DISTANCE];
            d->words[Directive::W_FIRST_SEGMENT] = before->words[Directive::W_SEGMENT] - 1;
        } else {
            d->words[Directive::W_PREV_DISTANCE] = static_cast<std::uint32_t>(total);
            d->words[Directive::W_FIRST_SEGMENT] = static_cast<std::uint32_t>(segments.items() - 1);
        }
    }
    // An empty instruction tells the caller that no turn was made at the junction.
    if (junction != nullptr)
        *junction = has_turn ? turn_here : Directive();

    // 5. The new route takes the joined storages and the old end geometry.
    new_route->segments.clear();
    for (int i = 0; i < segments.items(); ++i)
        new_route->segments.add_item(*segments.get_item_ptr(i));
    new_route->directives.clear();
    for (int i = 0; i < directives.items(); ++i)
        new_route->directives.add_item(*directives.get_item_ptr(i));
    // Moved, not copied: after a successful join the old route can no longer be relied on for its
    // end geometry, though its segments and instructions remain.
    new_route->end_geometry = std::move(old_route->end_geometry);
    new_route->target_x = old_route->target_x;
    new_route->target_y = old_route->target_y;
    new_route->total_length = total;
    return true;
}
