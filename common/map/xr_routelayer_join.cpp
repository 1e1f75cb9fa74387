// XrRouteLayer: travel times and traffic delays along the routes; the
// joining of a new route onto the one being driven (done by the guidance
// model).
#include "common/map/xr_routelayer.h"
#include "common/graph/xr_routemode.h"

#include <algorithm>
#include <cstdint>

namespace {

// Cruising speed by road class, metres per second.
constexpr int kClassSpeed[8] = {30, 23, 22, 19, 16, 13, 13, 11};

// Classes outside 0 to 7 get 3 m/s, so the divisions by this speed never meet a zero.
int class_speed(int road_class) { return road_class >= 0 && road_class < 8 ? kClassSpeed[road_class] : 3; }

} // namespace

// ---- Travel times and traffic delays

std::uint32_t XrRouteLayer::segment_traffic_delay(const XrRouteSegment& segment, std::uint32_t value)
{
    // Own driving time in 1/256 seconds, so that the divisions below lose little: 2300 m at 23 m/s
    // gives 25600. A negative length counts as zero.
    const std::uint32_t base =
        static_cast<std::uint32_t>(std::max(0, segment.length)) * 256u / static_cast<std::uint32_t>(class_speed(segment.speed_class()));
    // The low byte divides the segment's own time, and zero means no share: 4 turns the 25600 into
    // 25600 / 4 / 256 = 25 seconds.
    const std::uint32_t f = value & 0xFF;
    // The share of the segment's own time is kept in seconds like the rest.
    std::uint32_t delay = f != 0 ? base / f / 256 : 0;
    // The upper 24 bits add a delay that does not depend on the segment: 1000 gives 60000 / 2000 =
    // 30 seconds. The largest 24-bit value times 60 still fits in 32 bits.
    delay += (value >> 8) * 60 / 2000;
    return delay;
}

std::uint32_t XrRouteLayer::packed_traffic_delay(std::uint64_t seconds)
{
    // The delay part d gives d * 60 / 2000 seconds: the smallest d that
    // reaches the seconds, within the 24 bits above the share.
    const std::uint64_t d = std::min<std::uint64_t>((seconds * 100 + 2) / 3, 0xFFFFFFu);
    // The low byte stays zero, so segment_traffic_delay adds no share. 10 seconds become d = 1002
    // / 3 = 334, which reads back as 20040 / 2000 = 10, while 333 would give only 9.
    return static_cast<std::uint32_t>(d << 8);
}

void XrRouteLayer::clear_traffic_delays()
{
    traffic_delays.clear();
    // The travel_time stored in the following routes may contain the old delays, so
    // get_following_routes_time has to compute it again.
    delays_summed = false;
}

bool XrRouteLayer::set_traffic_delay(const XrRouteSegment& segment, std::uint32_t value, std::uint32_t* out)
{
    delays_summed = false;
    const std::uint32_t delay = segment_traffic_delay(segment, value);
    if (out != nullptr)
        *out = delay;
    // The key is the edge's gid cast to int; the look-ups below must use the same cast. Every
    // route segment with that gid gets the delay.
    return traffic_delays.insert(static_cast<int>(segment.gid), delay);
}

// Adds the segments below start to part metres of road_class road. Lower indexes lie nearer the
// target, so these are the segments still ahead; start itself is not included.
int XrRouteLayer::get_route_time(XrRouteInstructions* route, int part, int road_class, int start)
{
    if (route == nullptr)
        return 0;
    // Walking counts at 1 m/s and cycling at 5 m/s on every road. Zero lets the road class decide,
    // and only then do traffic delays count.
    const int fixed = route->route_mode == ROUTE_MODE_PEDESTRIAN ? 1 : route->route_mode == ROUTE_MODE_BICYCLE ? 5 : 0;
    long long time = 0;
    if (part > 0) {
        // The part gets its class speed only if start is the index of an existing segment,
        // otherwise 3 m/s. 100 m of class 4 give 25600 / 16 = 1600, which is 6.25 seconds.
        int s = fixed;
        if (s == 0)
            s = road_class >= 0 && road_class < 8 && route->segments.get_item_ptr(start) != nullptr
                    ? kClassSpeed[road_class]
                    : 3;
        time = static_cast<long long>(part) * 256 / s;
    }
    for (int i = std::min(start, route->segments.items()) - 1; i >= 0; --i) {
        const XrRouteSegment* seg = route->segments.get_item_ptr(i);
        const int s = fixed != 0 ? fixed : class_speed(seg->speed_class());
        time += static_cast<long long>(std::max(0, seg->length)) * 256 / s;
        if (fixed == 0)
            if (const std::uint32_t* delay = traffic_delays.find_ptr(static_cast<int>(seg->gid)))
                time += static_cast<long long>(*delay) * 256;
    }
    return static_cast<int>(time / 256);
}

// Unlike in get_route_time, the segment first is included and traffic delays are left out. A
// negative first gives 0.
int XrRouteLayer::get_free_flow_time(const XrRouteInstructions& route, int first) const
{
    const int fixed = route.route_mode == ROUTE_MODE_PEDESTRIAN ? 1 : route.route_mode == ROUTE_MODE_BICYCLE ? 5 : 0;
    long long time = 0;
    for (int i = std::min(first, route.segments.items() - 1); i >= 0; --i) {
        const XrRouteSegment* seg = route.segments.get_item_ptr(i);
        time += static_cast<long long>(std::max(0, seg->length)) * 256 / (fixed != 0 ? fixed : class_speed(seg->speed_class()));
    }
    return static_cast<int>(std::min<long long>(time / 256, INT32_MAX));
}

int XrRouteLayer::get_following_routes_time()
{
    long long seconds = 0;
    for (int r = active_index + 1; r < routes.get_num_items(); ++r) {
        XrRouteInstructions* route = routes.get_item(r);
        // While delays_summed holds, the times stored by an earlier call are added up without
        // walking the segments.
        if (!delays_summed)
            route->travel_time = get_route_time(route, 0, 0, route->segments.items());
        seconds += route->travel_time;
    }
    delays_summed = true;
    return static_cast<int>(std::min<long long>(seconds, INT32_MAX));
}

// Returns -1 without an active route and 0 when no distance is left after taking off
// largest_announce, which whole leaves in.
int XrRouteLayer::get_time_ahead(bool whole)
{
    if (active_route == nullptr)
        return -1;
    const int d = gs().directive_distance - (whole ? 0 : ann().largest_announce);
    if (d < 1)
        return 0;
    long long time = 0;
    int summed = 0;
    for (int i = gs().current_segment - 1; i >= 0 && summed < d; --i) {
        const XrRouteSegment* seg = active_route->segments.get_item_ptr(i);
        if (seg == nullptr)
            break;
        // The last segment counts only up to the distance: with d = 500 and 300 m summed, a 400 m
        // segment adds 200 m. Its traffic delay is still added in full.
        const int part = std::min(seg->length, d - summed);
        time += static_cast<long long>(std::max(0, part)) * 256 / class_speed(seg->speed_class());
        if (const std::uint32_t* delay = traffic_delays.find_ptr(static_cast<int>(seg->gid)))
            time += static_cast<long long>(*delay) * 256;
        summed += seg->length;
    }
    return static_cast<int>(time / 256);
}

int XrRouteLayer::get_traffic_delay_ahead(int distance)
{
    if (active_route == nullptr || gs().current_segment < 0)
        return 0;
    long long delay = 0;
    int summed = 0;
    for (int i = gs().current_segment; i >= 0; --i) {
        const XrRouteSegment* seg = active_route->segments.get_item_ptr(i);
        if (seg == nullptr)
            break;
        if (const std::uint32_t* d = traffic_delays.find_ptr(static_cast<int>(seg->gid)))
            delay += static_cast<long long>(*d) * 256;
        summed += seg->length;
        // Tested after adding, so the segment that crosses the distance counts in full: of 400,
        // 300 and 500 m with a distance of 600, the first two count.
        if (summed > distance)
            break;
    }
    return static_cast<int>(delay / 256);
}

// ---- Route joining

int XrRouteLayer::find_directive_index(const XrBlockStorage<XrRouteInstructions::XrRouteDirective>& directives,
                                       int segment, bool backward)
{
    return XrGuidanceModel::find_directive_index(directives, segment, backward);
}

bool XrRouteLayer::join_routes(XrGraphAccessor2* graph, XrRouteInstructions* new_route,
                               XrRouteInstructions* old_route, XrRouteInstructions::XrRouteDirective* junction)
{
    // The layer's own routes count their directive distances from the start.
    bool converted = false;
    for (int r = 0; r < routes.get_num_items() && !converted; ++r)
        converted = routes.get_item(r) == old_route;
    // The old route is recognised by its pointer, so a copy of one of the layer's routes would be
    // read as counting from the target.
    return XrGuidanceModel::join_routes(graph, road_storage, new_route, old_route, junction, converted);
}
