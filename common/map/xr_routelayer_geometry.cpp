// XrRouteLayer: edge polylines, geometry along the route and the rerouting
// decision.
#include "common/map/xr_routelayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "common/addr/xr_streetfinder.h"
#include "common/db/xr_geomstorage.h"
#include "common/geometry/xr_geometry.h"
#include "common/map/xr_routelayer_draw.h"

using Directive = XrRouteInstructions::XrRouteDirective;

namespace {

// The cast cuts towards zero, so 44.9 gives 44 and -0.5 gives 0. Negative angles stay negative
// here; normal_degrees wraps them.
int to_degrees(double radians) { return static_cast<int>(radians * 180 / 3.14159265); }

int normal_degrees(int d)
{
    // The remainder keeps the sign of d, so -90 stays -90 and needs the added 360 to become 270.
    d %= 360;
    return d < 0 ? d + 360 : d;
}

// The box of a polyline grown on every side.
XrRectangle grown_box(const XrPolygon& line, int grow)
{
    XrRectangle box;
    if (const XrRectangle* b = line.get_bounding_box())
        box = XrRectangle(b->left - grow, b->top - grow, b->right + grow, b->bottom + grow);
    return box;
}

} // namespace

bool XrRouteLayer::should_reroute(XrPoint& position, int heading_, XrPoint* last_point, XrGid* last_gid,
                                  XrGraphAccessor2::XrEdgeData* edge)
{
    // A locked route that was already left is decided without a street search. The caller's edge
    // then stays as it was passed in.
    if (route_locked && guidance.get_state() == STATE_OFF_ROUTE)
        return true;
    return is_off_route_road(position, heading_, last_point, last_gid, edge);
}

// Walks from the start of the route, which is the highest segment index, towards the destination
// at index 0. walked holds the metres before the segment being tested, so with metres = 100 and
// lengths 60, 50 and 80 the first two are tested in full and the third is not, because walked is
// then 110.
bool XrRouteLayer::lies_on_route_start(const XrRouteInstructions& route, const XrPoint& at, int metres)
{
    const double reach = static_cast<double>(margin_reset) * units_per_metre;
    int walked = 0;
    for (int i = route.segments.items() - 1; i >= 0 && walked <= metres; --i) {
        const XrRouteSegment* s = route.segments.get_item_ptr(i);
        const XrPolygon* line = nullptr;
        // The first and last roads may be driven in part. Their own cut geometry is tested where
        // the route has it, so a point on the undriven rest of the road does not count. If one
        // segment is both, the start piece wins.
        if ((s->flags & XrRouteSegment::FLAG_FIRST) != 0 && route.start_geometry != nullptr)
            line = route.start_geometry.get();
        else if (i == 0 && route.end_geometry != nullptr)
            line = route.end_geometry.get();
        else
            line = get_edge_polygon(s->gid, true, false);
        XrPoint nearest;
        if (line != nullptr && line->get_nearest_point(at, nearest) && nearest.distance(at) <= reach)
            return true;
        // A negative length must not set the walk back, or it would run past the limit.
        walked += std::max(0, s->length);
    }
    return false;
}

bool XrRouteLayer::confirm_departure(XrPoint& position, int heading_, XrPoint* last_point, XrGid* last_gid)
{
    // Off the route within its first 16 m there is no street search: the departure counts at once.
    if (guidance.get_state() == STATE_OFF_ROUTE && gs().distance_travelled < 16)
        return true;
    return should_reroute(position, heading_, last_point, last_gid, nullptr);
}

bool XrRouteLayer::is_off_route_road(XrPoint& position, int heading_, XrPoint* last_point, XrGid* last_gid,
                                     XrGraphAccessor2::XrEdgeData* edge)
{
    // Every failure answers true: the route provider then searches anew,
    // and that search fails in its own way. Without a road under the
    // vehicle (none within the radius) it has left the route too.
    if (road_storage == nullptr || active_route == nullptr)
        return true;
    XrGraphAccessor2* graph = get_graph_reader();
    if (graph == nullptr)
        return true;
    // The finder works on copies, so the caller's point and road id change only after a search
    // that found a street. Both hints must be given; one alone is ignored.
    XrPoint prev_point = last_point != nullptr ? *last_point : XrPoint(0, 0);
    XrGid prev_gid = last_gid != nullptr ? *last_gid : 0;
    XrStreetFinder finder(road_storage);
    const double speed = gps_fix_valid ? current_speed : -1.0;
    size_t found = 0;
    const bool hints = last_point != nullptr && last_gid != nullptr;
    if (finder.find_street(position, MATCH_RADIUS * units_per_metre, 1, found, hints ? &prev_point : nullptr,
                           hints ? &prev_gid : nullptr, heading_, graph, speed) != XrStreetFinder::OK ||
        found == 0)
        return true;
    if (hints) {
        *last_point = prev_point;
        *last_gid = prev_gid;
    }
    XrGid gid = 0;
    bool first_half = false;
    int segment = 0;
    XrPoint nearest;
    double distance = 0;
    if (!finder.get_result(0, gid, first_half, segment, nearest, distance))
        return true;
    // The edge is filled whether or not the road turns out to be on the route. If it can't be read
    // it is reset, so no half-filled data reach the caller.
    if (edge != nullptr) {
        const XrPoint& at = gs().matched_valid ? gs().matched_point : nearest;
        const int handle = graph->get_edge_handle_by_gid(at.x, at.y, gid);
        if (handle == -1 || graph->get_edge_by_handle(handle, *edge) == -1)
            *edge = XrGraphAccessor2::XrEdgeData();
    }
    // The road's id alone decides here; how far along the route the vehicle is plays no part.
    return !active_route->contains_gid(gid);
}

// Searches from the destination end (index 0) back towards the start, so of several segments in
// reach the one nearest the destination is taken. distance is in map units, not metres, and out
// and index are written only on success.
bool XrRouteLayer::find_segment_near_position(int distance, XrRouteSegment* out, int* index)
{
    if (active_route == nullptr || active_route->segments.items() == 0 || !gs().matched_valid)
        return false;
    const double limit = distance;
    for (int i = 0; i < active_route->segments.items(); ++i) {
        const XrRouteSegment* s = active_route->segments.get_item_ptr(i);
        if (gs().matched_point.distance(XrPoint(s->x, s->y)) < limit) {
            // A higher index than the current segment means road already driven. Later hits would
            // lie still further back, so the search ends: with current segment 5, a first hit at 7
            // fails and one at 3 is returned.
            if (gs().current_segment != -1 && i > gs().current_segment)
                return false;
            if (out != nullptr)
                *out = *s;
            if (index != nullptr)
                *index = i;
            return true;
        }
    }
    return false;
}

// The line stays owned by the route or by the edge cache. A cached one can be dropped by a later
// get_edge_polygon call, so use it at once and don't store it.
const XrPolygon* XrRouteLayer::segment_line(const XrRouteInstructions& route, int index)
{
    const XrRouteSegment* s = route.segments.get_item_ptr(index);
    if (s == nullptr)
        return nullptr;
    const bool first = (s->flags & XrRouteSegment::FLAG_FIRST) != 0;
    // The shown route's driven parts of its first and last edges are held
    // in the polyline cache; another route has its own.
    if (&route != active_route) {
        if (first && route.start_geometry != nullptr)
            return route.start_geometry.get();
        if (index == 0 && route.end_geometry != nullptr)
            return route.end_geometry.get();
        return get_edge_polygon(s->gid, true, false);
    }
    // Only the first segment may use cache slot 0. If the route comes over the same road again
    // later, that segment must not get the cut start piece.
    return get_edge_polygon(s->gid, true, first);
}

bool XrRouteLayer::point_in_segment(const XrRouteSegment& segment, int offset, XrPoint& point, int& direction)
{
    return point_in_line(get_edge_polygon(segment.gid, true, (segment.flags & XrRouteSegment::FLAG_FIRST) != 0),
                         segment, offset, point, direction);
}

// offset counts metres from where the car enters the segment, while the line may be stored the
// other way round. Offsets outside the line are held to its ends.
bool XrRouteLayer::point_in_line(const XrPolygon* line, const XrRouteSegment& segment, int offset, XrPoint& point,
                                 int& direction) const
{
    if (line == nullptr || line->get_point_count() < 2)
        return false;
    const double length = line->get_length();
    double at = static_cast<double>(offset) * units_per_metre;
    if (at > length)
        at = length;
    if (at < 0)
        at = 0;
    std::int16_t d = 0;
    if ((segment.flags & XrRouteSegment::FLAG_ALONG) != 0) {
        if (!line->get_point_at_distance(at, point, d))
            return false;
        direction = d;
        return true;
    }
    // Driven against the stored direction, the distance is taken from the far end and the heading
    // turned round. On a line of 1000 units, 200 units in is read at 800, and a line direction of
    // 90 becomes 270.
    double back = length - at;
    if (back < 0)
        back = 0;
    if (!line->get_point_at_distance(back, point, d))
        return false;
    direction = normal_degrees(d + 180);
    return true;
}

// Returns 0 on success and 1 on failure, with the outputs untouched on failure. The active route
// goes to the other overload, which takes its length from the guidance state.
int XrRouteLayer::get_point_on_route(const XrRouteInstructions* route, XrPoint* point, short* heading_out,
                                     int distance)
{
    if (route == active_route)
        return get_point_on_route(point, heading_out, distance);
    if (route == nullptr || route->segments.items() == 0)
        return 1;
    distance = std::clamp(distance, 0, route->total_length);
    int i = route->segments.items() - 1;
    // A distance exactly on a joint belongs to the following segment: with lengths 100 and 50,
    // distance 100 gives offset 0 of the second. Stopping at index 0 keeps the route's end on its
    // last segment.
    for (; i > 0 && route->segments.get_item_ptr(i)->length <= distance; --i)
        distance -= route->segments.get_item_ptr(i)->length;
    const XrRouteSegment* s = route->segments.get_item_ptr(i);
    XrPoint p;
    int d = 0;
    if (!point_in_line(segment_line(*route, i), *s, std::min(distance, s->length), p, d))
        return 1;
    if (point != nullptr)
        *point = p;
    if (heading_out != nullptr)
        *heading_out = static_cast<short>(d);
    return 0;
}

int XrRouteLayer::get_point_on_route(XrPoint* point, short* heading_out, int distance)
{
    if (active_route == nullptr || active_route->segments.items() == 0)
        return 1;
    if (distance > gs().route_length)
        distance = gs().route_length;
    if (distance < 0)
        distance = 0;
    int rest = distance;
    int i = active_route->segments.items() - 1;
    // Uses up whole segments from the start, leaving in rest the metres into segment i. Index 0 is
    // not skipped, so a distance equal to the route length ends there.
    for (; i > 0; --i) {
        const XrRouteSegment* s = active_route->segments.get_item_ptr(i);
        if (s->length > rest)
            break;
        rest -= s->length;
    }
    const XrRouteSegment* s = active_route->segments.get_item_ptr(i);
    if (rest > s->length)
        rest = s->length;
    XrPoint p;
    int d = 0;
    if (!point_in_segment(*s, rest, p, d))
        return 1;
    if (point != nullptr)
        *point = p;
    if (heading_out != nullptr)
        *heading_out = static_cast<short>(d);
    return 0;
}

int XrRouteLayer::step_back(XrPoint* point, short* heading_out, int step)
{
    // update_position does no guidance while the state is arrived, so going back from the
    // destination must put the route in use again and begin the directive anew.
    if (guidance.get_state() == STATE_ARRIVED) {
        guidance.set_state(STATE_ON_ROUTE);
        ann().new_directive();
    }
    // A step of 0 means 25 m. The result is held to the route, so 10 m from the start it gives the
    // start point. distance_travelled itself does not change here.
    return get_point_on_route(point, heading_out, gs().distance_travelled - (step == 0 ? 25 : step));
}

int XrRouteLayer::step_forward(XrPoint* point, short* heading_out, int step)
{
    return get_point_on_route(point, heading_out, gs().distance_travelled + (step == 0 ? 25 : step));
}

int XrRouteLayer::get_route_start(XrPoint* point, short* heading_out)
{
    return get_point_on_route(point, heading_out, 0);
}

// Reads the stored line of a road afresh and hands it to the caller. Null means no storage, no
// cursor, an unknown id, a record that is no polyline, or a failed read.
std::unique_ptr<XrPolygon> XrRouteLayer::read_edge_polygon(XrGid gid)
{
    if (road_storage == nullptr)
        return nullptr;
    std::unique_ptr<XrGeomCursor> cursor(road_storage->get_cursor(nullptr, 0));
    if (cursor == nullptr)
        return nullptr;
    const BYTE* record = nullptr;
    XrGeomStorage::XrRecordType type = XrGeomStorage::RecPoint;
    if (cursor->get_record_by_geom_id(gid, type, record) != XrGeomCursor::OK || type != XrGeomStorage::RecPolyline)
        return nullptr;
    auto line = std::make_unique<XrPolygon>(true);
    if (!line->read_from_cursor(type, record, cursor.get(), false))
        return nullptr;
    return line;
}

// Looks in the cache first and reads from storage only when create is set. Slot 0 is searched only
// for pinned requests. The cache keeps ownership, and the pointer holds until its entry is
// replaced or cleared.
XrPolygon* XrRouteLayer::get_edge_polygon(XrGid gid, bool create, bool pinned)
{
    for (int i = pinned ? 0 : 1; i < EDGE_CACHE_SIZE; ++i)
        if (edge_cache[i].polygon != nullptr && edge_cache[i].gid == gid)
            return edge_cache[i].polygon.get();
    if (!create)
        return nullptr;
    std::unique_ptr<XrPolygon> line = read_edge_polygon(gid);
    if (line == nullptr)
        return nullptr;
    // Twice the margin is the search width match_route uses from speed 20 up, before any extra
    // distance. The box must be made before the line is moved into its slot.
    const XrRectangle box = grown_box(*line, 2 * units_per_metre * margin);
    int slot = -1;
    for (int i = 0; i < EDGE_CACHE_SIZE && slot < 0; ++i)
        if (edge_cache[i].polygon == nullptr)
            slot = i;
    if (slot < 0) {
        // With no slot free, the entries behind the pinned ones move down by one. This drops the
        // oldest of them, whose line is destroyed, and frees the last slot.
        for (int i = PIN_ENTRIES; i + 1 < EDGE_CACHE_SIZE; ++i)
            edge_cache[i] = std::move(edge_cache[i + 1]);
        slot = EDGE_CACHE_SIZE - 1;
    }
    edge_cache[slot].polygon = std::move(line);
    edge_cache[slot].gid = gid;
    edge_cache[slot].box = box;
    return edge_cache[slot].polygon.get();
}

// Empties the pinned slots too, so lines handed out earlier from the cache are no longer valid.
void XrRouteLayer::clear_edge_polygons()
{
    for (XrEdgeEntry& e : edge_cache)
        e = XrEdgeEntry();
}

// Takes over a cut piece for the start (slot 0) or the end (slot 1) of the route. A null polygon
// leaves the slot empty, and lookups pass over it whatever its gid says.
void XrRouteLayer::pin_edge_polygon(XrGid gid, std::unique_ptr<XrPolygon> polygon, bool first)
{
    XrEdgeEntry& e = edge_cache[first ? 0 : 1];
    e.box = polygon != nullptr ? grown_box(*polygon, 2 * units_per_metre * margin) : XrRectangle();
    e.polygon = std::move(polygon);
    e.gid = gid;
}

std::unique_ptr<XrPolygon> XrRouteLayer::copy_polygon(const XrPolygon& polygon)
{
    auto copy = std::make_unique<XrPolygon>(polygon.is_open(), polygon.get_type());
    *copy = polygon;
    return copy;
}

// Gives the direction from one end of the road to a point 30 map units further in, or to the other
// end on a shorter road. Looking inwards this way, a tiny first piece does not decide the heading.
// A missing line gives 0, the same as a true heading of 0.
int XrRouteLayer::get_edge_heading(XrGeomStorage* /*storage*/, XrGid gid, bool at_start, bool pinned)
{
    XrPolygon* line = get_edge_polygon(gid, true, pinned);
    if (line == nullptr || line->get_point_count() < 2)
        return 0;
    const int length = static_cast<int>(line->get_length());
    bool start_form = at_start;
    // The route's last road is measured from its first point, whatever at_start says.
    if (!start_form && active_route != nullptr) {
        const XrRouteSegment* last = active_route->segments.get_item_ptr(0);
        start_form = last != nullptr && last->gid == gid;
    }
    XrPoint end, inner;
    std::int16_t d = 0;
    if (start_form) {
        line->get_point(0, end);
        line->get_point_at_distance(length < 30 ? length : 30, inner, d);
    } else {
        line->get_point(line->get_point_count() - 1, end);
        line->get_point_at_distance(length > 30 ? length - 30 : 0, inner, d);
    }
    return to_degrees(get_angle(end, inner));
}

// Replaces the raw exit data of a roundabout entry by a class from 0 to 7. It compares the road
// driven up to the entry with the exit road, and mixes in the angle stored with the directive.
void XrRouteLayer::classify_exit(XrRouteInstructions::XrRouteDirective& directive,
                                 const XrBlockStorage<XrRouteSegment>& segments)
{
    const XrGid exit_gid = directive.words[Directive::W_EXIT_GID];
    if (exit_gid == 0)
        return;
    // A zero id marks the entry as done. The turn word is overwritten below, so a second pass
    // would read the class as an angle.
    directive.words[Directive::W_EXIT_GID] = 0;
    // The low 16 bits hold the count, the next 15 the angle, and the top bit tells at which end
    // the exit road is measured.
    const std::uint32_t word = directive.words[Directive::W_TURN_DATA];
    const int count = static_cast<int>(word & 0xFFFF);
    const int t = static_cast<int>((word >> 16) & 0x7FFF);
    const bool direction = (word & 0x80000000u) != 0;
    const XrRouteSegment* s = segments.get_item_ptr(directive.value(Directive::W_SEGMENT));
    const int in = get_edge_heading(road_storage, exit_gid, direction, false);
    int out = 0;
    // Measured at the end the car reaches, which is the line's last point when driven along it and
    // its first point otherwise.
    if (s != nullptr)
        out = get_edge_heading(road_storage, s->gid, (s->flags & XrRouteSegment::FLAG_ALONG) == 0,
                               (s->flags & XrRouteSegment::FLAG_FIRST) != 0);
    // For left-hand traffic the angle is mirrored, so one set of limits serves both sides.
    const int d = right_hand_traffic ? angle_between(out, in) : 360 - angle_between(out, in);
    int cls;
    // A small d with a large stored angle is an exit far round the circle, where the average would
    // mislead: d = 90 and t = 290 give class 7 here, but the average of 140 would give class 2.
    if (d < 135 && t >= 281)
        cls = 7;
    else if (d < 135 && t > 240)
        cls = 6;
    else {
        // The measured angle weighs three times the stored one: d = 180 and t = 200 give 185,
        // class 3.
        const int w = (3 * d + t) / 4;
        cls = w < 67 ? 0 : w < 113 ? 1 : w < 158 ? 2 : w < 203 ? 3 : w < 248 ? 4 : w <= 282 ? 5 : w < 337 ? 6 : 7;
    }
    // The class takes the place of the angle and the top bit is dropped: count 2 and class 3
    // become 0x00030002.
    directive.words[Directive::W_TURN_DATA] =
        static_cast<std::uint32_t>(count) | (static_cast<std::uint32_t>(cls) << 16);
}

int XrRouteLayer::get_bend_ahead_icon(XrRouteInstructions* route)
{
    using namespace xr_routelayer;
    const int ahead = get_route_heading_between(route, gs().distance_travelled, gs().distance_travelled + 300);
    // The bend relative to the car's heading, in 0 to 359. Heading 350 with the road ahead at 20
    // gives 30, which falls into the 55 icon because the limits below exclude their upper value.
    const int r = normal_degrees(ahead - gs().heading);
    if (r <= 9)
        return ICON_BEND_0;
    if (r < 30)
        return ICON_BEND_20;
    if (r < 80)
        return ICON_BEND_55;
    if (r <= 99)
        return ICON_BEND_90;
    if (r < 170)
        return ICON_BEND_135;
    if (r < 190)
        return ICON_BEND_180;
    if (r < 260)
        return ICON_BEND_225;
    if (r < 280)
        return ICON_BEND_270;
    if (r < 330)
        return ICON_BEND_305;
    if (r < 350)
        return ICON_BEND_340;
    // 350 to 359 is nearly straight ahead, like 0 to 9.
    return ICON_BEND_0;
}

// Gives the direction of the straight line between two points of the route, not of the road at
// either. -1 means no result and can't be mistaken for a heading, since those are wrapped to 0 to
// 359.
int XrRouteLayer::get_route_heading_between(XrRouteInstructions* route, int from, int to)
{
    if (route == nullptr || route->segments.items() == 0)
        return -1;
    const int total = route == active_route ? gs().route_length : route->total_length;
    auto point_at = [&](int distance, XrPoint& out) {
        // Past the end the point lies one metre short of it. The check for negative values comes
        // second, so a route of length 0 still gives 0.
        if (distance > total)
            distance = total - 1;
        if (distance < 0)
            distance = 0;
        int rest = distance;
        for (int i = route->segments.items() - 1; i >= 0; --i) {
            const XrRouteSegment* s = route->segments.get_item_ptr(i);
            if (s->length > rest || i == 0) {
                int d = 0;
                return point_in_segment(*s, rest < s->length ? rest : s->length, out, d);
            }
            rest -= s->length;
        }
        return false;
    };
    XrPoint a, b;
    if (!point_at(from, a) || !point_at(to, b))
        return -1;
    return normal_degrees(to_degrees(get_angle(a, b)));
}

// Both ends count, and indices without a segment are skipped. With first above last the sum is 0.
int XrRouteLayer::sum_segment_lengths(int first, int last, const XrBlockStorage<XrRouteSegment>& segments)
{
    int sum = 0;
    for (int i = first; i <= last; ++i)
        if (const XrRouteSegment* s = segments.get_item_ptr(i))
            sum += s->length;
    return sum;
}

bool XrRouteLayer::is_road_type_one(const XrRouteInstructions::XrRouteDirective* directive)
{
    if (directive == nullptr || active_route == nullptr)
        return false;
    // W_SEGMENT is the road driven up to the instruction, not the one after it.
    const XrRouteSegment* s = active_route->segments.get_item_ptr(directive->value(Directive::W_SEGMENT));
    return s != nullptr && s->road_type() == 1;
}

// Appends to out the first length map units of the line, walked from either end; from the far end
// the points come out in reverse. A negative length, or one beyond the line, copies it whole.
void XrRouteLayer::cut_polyline(XrPolygon* out, const XrPolygon& line, bool from_start, int length)
{
    const int n = line.get_point_count();
    if (out == nullptr || n < 2)
        return;
    XrPoint prev;
    line.get_point(from_start ? 0 : n - 1, prev);
    out->add_point(prev);
    double used = 0;
    for (int k = 1; k < n; ++k) {
        XrPoint p;
        line.get_point(from_start ? k : n - 1 - k, p);
        const double step = prev.distance(p);
        if (length >= 0 && used + step >= length) {
            // Places the cut within the step: with points at 0, 100 and 250 and length 150, the
            // second step has f = 50 / 150, so the cut lies at 150. Repeated points make a step of
            // 0, which must not be divided by.
            const double f = step > 0 ? (length - used) / step : 0;
            out->add_point(XrPoint(prev.x + static_cast<int>(std::lround((p.x - prev.x) * f)),
                                   prev.y + static_cast<int>(std::lround((p.y - prev.y) * f))));
            return;
        }
        used += step;
        out->add_point(p);
        prev = p;
    }
}

// The turn from a up to b, in 1 to 360 for headings of 0 to 359: 350 to 10 gives 20, and equal
// headings give 360, not 0.
int XrRouteLayer::angle_between(int a, int b) { return b > a ? b - a : b - a + 360; }
