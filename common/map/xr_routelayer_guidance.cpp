// XrRouteLayer: guidance on position updates: route matching, off-route
// counting, the rerouting requests and the announcement distances.
#include "common/map/xr_routelayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/addr/xr_signpostacc.h"
#include "common/addr/xr_streetfinder.h"
#include "common/audio/xr_audioplayer.h"
#include "common/container/xr_ownedptrarray.h"
#include "common/geometry/xr_geometry.h"
#include "common/graph/xr_routemode.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_poilayer.h"

using Directive = XrRouteInstructions::XrRouteDirective;
using Route = XrRouteInstructions;

namespace {

int normal_degrees(int d)
{
    d %= 360;
    return d < 0 ? d + 360 : d;
}

int to_degrees(double radians) { return static_cast<int>(radians * 180 / 3.14159265); }

} // namespace

// ---- Route matching

bool XrRouteLayer::match_route(const XrPoint& position, int heading_in, double speed, int extra_distance)
{
    if (active_route == nullptr)
        return false;
    int search = margin;
    if (speed >= 20.0)
        search *= 2;
    if (active_route->route_mode == ROUTE_MODE_PEDESTRIAN)
        search = 2;
    search += extra_distance;
    XrRouteMatch match;
    if (!XrGuidanceModel::match_position(*active_route, edge_link, position, heading_in, search * units_per_metre,
                                         units_per_metre, guidance.get_state() == STATE_OFF_ROUTE, match))
        return false;
    road_heading = match.direction;
    heading_difference = match.heading_difference;
    gs().distance_travelled = match.travelled;
    gs().current_segment = match.segment;
    gs().matched_point = match.point;
    gs().matched_valid = true;
    matched_directive_index = find_directive_index(active_route->directives, match.segment, true);
    // Remaining time: the rest of this route and the following ones.
    const XrRouteSegment* s = active_route->segments.get_item_ptr(match.segment);
    const long long seconds =
        static_cast<long long>(get_route_time(active_route, s->length - match.into, s->speed_class(), match.segment)) +
        get_following_routes_time();
    // Whole minutes rounded up: the panel's "<2 min" then means less
    // than two minutes, and it never shows less than the estimate.
    gs().remaining_minutes = static_cast<int>((std::max(0LL, seconds) + 59) / 60);
    return true;
}

// ---- The route's edge polylines for the matcher

XrPolygon* XrRouteLayer::XrEdgeLink::get_line(XrGid gid, bool create, bool pinned)
{
    return layer->get_edge_polygon(gid, create, pinned);
}

const XrRectangle* XrRouteLayer::XrEdgeLink::get_match_box(const XrPolygon* line, bool pinned) const
{
    for (int e = pinned ? 0 : 1; e < EDGE_CACHE_SIZE; ++e)
        if (layer->edge_cache[e].polygon.get() == line)
            return &layer->edge_cache[e].box;
    return nullptr;
}

// ---- Rerouting requests

void XrRouteLayer::request_reroute(bool hold)
{
    if (!guidance.reroute_request_due(hold))
        return;
    if (route_observer == nullptr) {
        guidance.set_state(STATE_REROUTING);
        return;
    }
    // An observer that already handed a new route over (the layer then
    // guides on it) leaves the state alone.
    const XrRouteInstructions* before = active_route;
    if (route_observer->reroute(this) && active_route == before)
        guidance.set_state(STATE_REROUTING);
}

// ---- Position updates

void XrRouteLayer::update_position(const XrPoint& position, int heading_in, double speed, bool hold, XrGid* street,
                                   XrPoint* road_data, int extra_distance)
{
    XrFix fix{position, heading_in, speed, hold, extra_distance, now(), pending_fix_age};
    pending_fix_age = 0;
    begin_fix(fix);
    speak_proximity_warning(fix);
    XrStreetSnap snap{street, road_data, false, XrPoint()};
    if (street != nullptr || road_data != nullptr)
        snap_to_street(fix, snap);
    if (active_route == nullptr || guidance.get_state() == STATE_ARRIVED) {
        finish_fix(fix);
        return;
    }
    const MatchOutcome outcome = match_fix(fix, snap);
    if (outcome == MatchOutcome::Left) {
        check_uturn();
        finish_fix(fix);
        return;
    }
    if (outcome == MatchOutcome::OnRoute) {
        guidance.route_matched();
        margin = margin_reset;
        check_start(fix);
        advance_directive();
        const XrRouteSegment* seg = active_route->segments.get_item_ptr(gs().current_segment);
        if (update_street_names(seg))
            find_signposts_ahead(seg);
        update_follow_up(seg);
        if (ann().started && gs().distance_travelled >= gs().route_length - 20) {
            finish_route_leg(fix);
            return;
        }
        count_progress(fix);
    }
    if (guidance.get_state() == STATE_ON_ROUTE) {
        if (outcome == MatchOutcome::OnRoute)
            update_announcement_distances(fix);
        move_announcement_behind_side_road();
    }
    announce_due();
    check_uturn();
    finish_fix(fix);
}

void XrRouteLayer::begin_fix(XrFix& fix)
{
    // A held update goes over the last fix again (a new route, say): it is
    // no fix of its own.
    if (!fix.hold)
        guidance.new_fix();
    browse_marker_shown = false;
    // Without a heading of its own the fix takes the direction of movement.
    if (fix.heading == -1 && has_last && !(fix.position == last_position))
        fix.heading = normal_degrees(to_degrees(get_angle(last_position, fix.position)));
    if (fix.speed >= 0)
        current_speed = fix.speed;
    if (has_last)
        odometer += last_position.distance(fix.position);
}

void XrRouteLayer::finish_fix(const XrFix& fix)
{
    gs().heading = fix.heading;
    last_heading = fix.heading;
    last_position = fix.position;
    has_last = true;
    last_update = fix.time;
}

void XrRouteLayer::speak_proximity_warning(const XrFix& fix)
{
    if (warning_source == nullptr || options[OPTION_PROXIMITY_ALERTS] == 0)
        return;
    const int mode = host->get_routing_mode();
    XrString sound;
    // The open-road restriction holds for every mode but walking and cycling.
    const bool open_road_only = options[OPTION_OPEN_ROAD_ONLY] != 0 && mode != ROUTE_MODE_PEDESTRIAN &&
                                mode != ROUTE_MODE_BICYCLE;
    if (warning_source->get_proximity_alert(&fix.position, fix.speed, fix.heading, last_warning_text, sound,
                                            open_road_only)) {
        if (!sound.is_empty() && audio != nullptr && !audio->is_playing())
            play_prompts(sound.c_str(), nullptr, nullptr);
        warning_pause_end = fix.time + 5000;
        // The alert box shows the warned point for as long as the pause.
        alert_text = last_warning_text;
        alert_end = warning_pause_end;
    }
}

void XrRouteLayer::snap_to_street(const XrFix& fix, XrStreetSnap& snap)
{
    if (snap.snapped || road_storage == nullptr)
        return;
    snap.snapped = true;
    XrStreetFinder finder(road_storage);
    size_t found = 0;
    if (finder.find_street(fix.position, MATCH_RADIUS * units_per_metre, 1, found, nullptr, nullptr, fix.heading,
                           nullptr, fix.speed) != XrStreetFinder::OK ||
        found == 0)
        return;
    XrGid gid = 0;
    bool first_half = false;
    int segment = 0;
    double distance = 0;
    if (finder.get_result(0, gid, first_half, segment, snap.point, distance)) {
        if (snap.street != nullptr)
            *snap.street = gid;
        if (snap.road_data != nullptr)
            *snap.road_data = snap.point;
    } else
        snap.snapped = false;
}

XrRouteLayer::MatchOutcome XrRouteLayer::match_fix(const XrFix& fix, XrStreetSnap& snap)
{
    bool matched = match_route(fix.position, fix.heading, fix.speed, fix.extra_distance);
    if (!matched) {
        snap_to_street(fix, snap);
        if (snap.snapped && !(snap.point == fix.position))
            matched = match_route(snap.point, fix.heading, fix.speed, fix.extra_distance);
    }
    if (matched)
        return MatchOutcome::OnRoute;
    gs().heading = fix.heading;
    gs().matched_point = fix.position;
    // Left the route after the start: the observer is asked at once.
    if (ann().started) {
        request_reroute(fix.hold);
        return MatchOutcome::Left;
    }
    // Before the start: near the start point guidance goes on from there;
    // within the largest distance seen so far only the distances update.
    // A held update records its distance: a route selected with the car
    // short of its start counts as left only once the car is farther from
    // the start than it was then, not while it drives towards it.
    const int d = static_cast<int>(fix.position.distance(route_start) / units_per_metre);
    if (d < START_RADIUS && gs().current_segment != -1) {
        gs().matched_point = route_start;
        return MatchOutcome::OnRoute;
    }
    if (fix.hold)
        largest_start_distance = std::max(largest_start_distance, d);
    if (fix.hold || d <= largest_start_distance)
        return MatchOutcome::NearStart;
    largest_start_distance = d;
    guidance.set_state(STATE_OFF_ROUTE);
    request_reroute(fix.hold);
    return MatchOutcome::Left;
}

void XrRouteLayer::check_start(XrFix& fix)
{
    if (ann().started)
        return;
    if (fix.heading < 0 || heading_difference <= 140) {
        const bool close = fix.position.distance(gs().matched_point) <= 10.0 * units_per_metre;
        // A route too short for 15 m of it to be driven starts where its
        // end is in reach: it would otherwise never be arrived at.
        const bool travelled = gs().distance_travelled > 15 || gs().distance_travelled >= gs().route_length - 20;
        if (travelled && close && heading_difference <= 19) {
            ann().started = true;
            route_locked = true;
            ann().new_directive();
        }
        return;
    }
    // Against a route that turns ahead (it begins with whole roads ahead of
    // the car, driven back past it), short of its start: the car drives to
    // the start first, and nothing is due until it is there.
    if (active_route->start_geometry == nullptr &&
        fix.position.distance(route_start) >= START_RADIUS * units_per_metre)
        return;
    // Against the route at the start.
    fix.heading = normal_degrees(fix.heading + 180);
    if (guidance.reverse_at_start(gs().distance_travelled)) {
        ann().announced_near = false;
        ann().exit_taken = false;
    }
}

void XrRouteLayer::advance_directive()
{
    int idx = matched_directive_index >= 0 ? matched_directive_index : gs().current_directive_index;
    if (idx != gs().current_directive_index && idx >= 0) {
        const XrRouteInstructions::XrRouteDirective* d = active_route->directives.get_item_ptr(idx);
        if (d != nullptr
            && !(idx == ann().left_directive_index && gs().distance_travelled > d->value(Directive::W_DISTANCE) - 25)) {
            ann().left_directive_index = gs().current_directive_index;
            gs().current_directive_index = idx;
            gs().current_directive = d;
            ann().follow_limit1 = ann().follow_limit2 = -1;
            ann().largest_announce = 1000;
            ann().chain_before = ann().chain;
            get_arrow(idx);
            ann().new_directive();
        }
    }
    // The roundabout entry learns its exit class once: as the current
    // directive, or as the entry behind the current exit when it was
    // passed between two fixes.
    if (gs().current_directive != nullptr) {
        const std::uint32_t code = gs().current_directive->code();
        const int entry_index = gs().current_directive_index + (code == Route::CODE_ROUNDABOUT_EXIT ? 1 : 0);
        Directive* entry = code == Route::CODE_ROUNDABOUT || code == Route::CODE_ROUNDABOUT_EXIT
            ? active_route->directives.get_item_ptr(entry_index)
            : nullptr;
        if (entry != nullptr && entry->code() == Route::CODE_ROUNDABOUT && entry->words[Directive::W_EXIT_GID] != 0)
            classify_exit(*entry, active_route->segments);
    }
    gs().next_directive = nullptr;
    if (gs().current_directive_index > 0) {
        int n = gs().current_directive_index - 1;
        const XrRouteInstructions::XrRouteDirective* nd = active_route->directives.get_item_ptr(n);
        if (nd != nullptr && nd->code() == Route::CODE_ROUNDABOUT_EXIT && n > 0)
            nd = active_route->directives.get_item_ptr(n - 1);
        gs().next_directive = nd;
    }
}

bool XrRouteLayer::update_street_names(const XrRouteSegment* seg)
{
    if (seg == nullptr || seg->gid == gs().street_id)
        return false;
    gs().street_id = seg->gid;
    if (!get_edge_street_name(gs().street_id, &gs().street_name, nullptr))
        gs().street_name.clear();
    gs().next_street_name.clear();
    gs().next_street_id = 0;
    if (gs().current_directive == nullptr)
        return true;
    for (int i = gs().current_directive->value(Directive::W_SEGMENT) - 1; i >= 0; --i) {
        const XrRouteSegment* ns = active_route->segments.get_item_ptr(i);
        if (ns == nullptr)
            break;
        if (get_edge_street_name(ns->gid, &gs().next_street_name, nullptr) && !gs().next_street_name.is_empty()) {
            gs().next_street_id = ns->gid;
            break;
        }
        if (ns->road_type() < 2 || ns->road_type() > 4)
            break;
    }
    return true;
}

void XrRouteLayer::find_signposts_ahead(const XrRouteSegment* seg)
{
    // From the road driven up to the instruction.
    if (signposts == nullptr || gs().current_directive == nullptr)
        return;
    const int limit = 1000 + seg->length;
    int summed = 0;
    for (int i = gs().current_segment; i >= gs().current_directive->value(Directive::W_SEGMENT) && summed <= limit;
         --i) {
        if (find_signpost(i))
            break;
        if (const XrRouteSegment* a = active_route->segments.get_item_ptr(i))
            summed += a->length;
    }
}

void XrRouteLayer::update_follow_up(const XrRouteSegment* seg)
{
    // A close follow-up instruction and the signpost distance.
    if (gs().next_directive == nullptr || gs().current_directive == nullptr) {
        ann().close_follow_up = false;
        ann().follow_up_announced = false;
        return;
    }
    const bool road_type_one = seg != nullptr && seg->road_type() == 1;
    const std::uint32_t code = gs().current_directive->code();
    const int gap
        = gs().next_directive->value(Directive::W_DISTANCE) - gs().current_directive->value(Directive::W_DISTANCE);
    const int ahead = gs().directive_distance;
    int l1, l2;
    const double v = guidance_speed;
    if (v > 25) {
        l1 = 500;
        l2 = 2000;
        signpost_distance = std::max(signpost_distance, 2000);
    } else if (v > 75 / 3.6 || road_type_one) {
        l1 = 500;
        l2 = 2000;
        signpost_distance = std::max(signpost_distance, 1000);
    } else {
        l1 = code == Route::CODE_KEEP ? 200 : 100;
        l2 = 300;
        signpost_distance = std::max(signpost_distance, 500);
    }
    if (ann().follow_limit1 > l1) {
        l1 = ann().follow_limit1;
        l2 = ann().follow_limit2;
    }
    ann().close_follow_up = gap < l1 && ahead < l2;
    if (ann().close_follow_up && (v > 75 / 3.6 || road_type_one)
        && (Route::is_motorway_exit(gs().next_directive->code()) || Route::is_lane(gs().next_directive->code()))) {
        ann().follow_up_announced = true;
        ann().chain = true;
    } else {
        ann().chain = false;
        ann().follow_limit1 = 100;
        ann().follow_limit2 = 300;
        if (code != Route::CODE_KEEP)
            l2 = 300;
        ann().follow_up_announced = gap < (code == Route::CODE_KEEP ? 200 : 100) && ahead < l2;
        ann().close_follow_up = gap < 500 && ahead < l2;
    }
}

void XrRouteLayer::finish_route_leg(const XrFix& fix)
{
    ann().announced_far = ann().announced_near = true;
    guidance.set_state(STATE_ARRIVED);
    finish_fix(fix);
    if (active_index >= routes.get_num_items() - 1) {
        if (options[OPTION_SPEAK_WAYPOINTS] != 0)
            if (const wchar_t* name = choose_prompt(speaker.get_arrival_prompts(), nullptr))
                play_prompts(name, nullptr, nullptr);
        if (route_observer != nullptr)
            route_observer->waypoint_reached(-1, fix.hold);
        return;
    }
    if (options[OPTION_SPEAK_WAYPOINTS] != 0)
        play_prompts(L"waypt.wav", nullptr, nullptr);
    const int reached = active_index;
    if (route_observer != nullptr)
        route_observer->waypoint_reached(reached, fix.hold);
    select_route(reached + 1);
}

void XrRouteLayer::count_progress(const XrFix& fix)
{
    // No progress along the route counts as off the route; a standing
    // vehicle neither counts nor resets. Without a speed of the fix's own,
    // the way moved since the last fix tells whether it stands.
    double speed = fix.speed;
    if (speed < 0 && has_last && fix.time != last_update)
        speed = last_position.distance(fix.position) / units_per_metre
                / (static_cast<double>(fix.time - last_update) / 1000.0);
    if (guidance.matched_fix(gs().distance_travelled, ann().started, speed, fix.hold)
        && guidance.count_off_route(fix.hold))
        request_reroute(fix.hold);
}

void XrRouteLayer::update_announcement_distances(const XrFix& fix)
{
    guidance.mark_progress(gs().distance_travelled);
    guidance_speed = fix.speed < 0 ? 0 : fix.speed;
    if (gs().current_directive != nullptr) {
        // What is left of the route from the matched point, less the way
        // driven since the fix was measured (at most one fix period). The
        // time since the last update is no part of it: the matched point
        // already holds the way driven meanwhile, however long.
        int lag = 0;
        if (gps_fix_valid)
            lag = static_cast<int>(static_cast<double>(std::min(fix.age, FIX_PERIOD_MS)) / 1000.0 * guidance_speed);
        gs().directive_distance
            = std::max(0, gs().current_directive->value(Directive::W_DISTANCE) - gs().distance_travelled - lag);
    }
    const double v = guidance_speed;
    const XrRouteInstructions::XrRouteDirective* d = gs().current_directive;
    const std::uint32_t code = d != nullptr ? d->code() : 0;
    const XrRouteSegment* dseg =
        d != nullptr ? active_route->segments.get_item_ptr(d->value(Directive::W_SEGMENT)) : nullptr;
    const XrRouteSegment* cseg = active_route->segments.get_item_ptr(gs().current_segment);
    const bool motorway = Route::is_motorway_exit(code) || is_road_type_one(d);
    if (!ann().second_far_pending) {
        int a = v < 6 ? 200 : v < 10 ? 250 : v < 16 ? 300 : v < 20 ? 350 : v < 30 ? 400 : 500;
        if (motorway)
            a += 1800;
        else if (!ann().exit_taken && dseg != nullptr && dseg->speed_class() <= 3
            && (dseg->flags & XrRouteSegment::FLAG_NOT_END) != 0 && cseg != nullptr
            && (cseg->flags & XrRouteSegment::FLAG_NOT_END) != 0 && Route::is_turn(code)
            && gs().directive_distance > 600) {
            a = 700;
            ann().exit_announcement = true;
        }
        if (a > 2000)
            a = 2000;
        ann().largest_announce = std::max(ann().largest_announce, a);
        if (Route::is_ramp(code) && v > 20)
            a = std::min(a + 300, 540);
        ann().announce_distance = a;
    }
    int n = v <= 0 ? 40 : v < 6 ? 45 : v < 10 ? 65 : v < 16 ? 75 : v < 20 ? 90 : v < 30 ? 150 : 200;
    if (motorway)
        n += 50;
    if ((Route::is_ramp(code) && v > 20) || code == Route::CODE_ROUNDABOUT)
        n += 100;
    if (d != nullptr && d->words[Directive::W_JUNCTION_DISTANCE] != 0) {
        const int l = d->value(Directive::W_JUNCTION_DISTANCE);
        if (code == Route::CODE_ROUNDABOUT_EXIT)
            n = std::min(n, l + 10);
        else if (n > l)
            n = l + 10;
    }
    ann().near_distance = n;
}

void XrRouteLayer::move_announcement_behind_side_road()
{
    // An announcement just before a side road moves behind it.
    if (gs().current_directive == nullptr || ann().announce_distance <= 100)
        return;
    const std::uint32_t code = gs().current_directive->code();
    int r = gs().current_directive->value(Directive::W_AFTER_DISTANCE);
    if (r == 0 || code == Route::CODE_KEEP)
        r = gs().current_directive->value(Directive::W_JUNCTION_DISTANCE);
    const int gap = ann().announce_distance - r;
    int limit;
    if (code == Route::CODE_KEEP)
        limit = ann().announce_distance < 200 ? 80 : ann().announce_distance < 300 ? 120 : 160;
    else
        limit = ann().announce_distance < 200 ? 50 : ann().announce_distance < 300 ? 80 : 120;
    if (r > 0 && gap > 0 && gap < limit)
        ann().announce_distance = r;
}

void XrRouteLayer::announce_due()
{
    if (!ann().started || guidance.get_state() != STATE_ON_ROUTE || gs().current_directive == nullptr)
        return;
    if (options[OPTION_SPEAK_WAYPOINTS] != 0)
        check_lead_in();
    const std::uint32_t code = gs().current_directive->code();
    const XrRouteSegment* cseg = active_route->segments.get_item_ptr(gs().current_segment);
    const bool motorway = Route::is_motorway_exit(code) || (cseg != nullptr && cseg->road_type() == 1);
    XrPoint at;
    bool located = false;
    if (gs().directive_distance < ann().near_distance) {
        if (!ann().announced_near) {
            located = instruction_point(at);
            if (!(located && still_spoken(spoken_near, at))) {
                ann().follow_up_spoken = false;
                announce_near(gs().current_directive);
                if (located)
                    remember_spoken(spoken_near, at);
            }
            ann().announced_near = ann().announced_far = true;
        }
        return;
    }
    if (gs().directive_distance >= ann().announce_distance || ann().announced_far)
        return;
    // Announced already before the route was selected anew, and the car
    // has hardly moved since.
    located = instruction_point(at);
    if (located && still_spoken(spoken_far, at) && !ann().second_far_pending) {
        ann().announced_far = true;
        return;
    }
    if (ann().second_far_pending) {
        if (gs().directive_distance > 250)
            announce_far(gs().current_directive, gs().directive_distance);
        ann().announced_far = true;
        return;
    }
    if (ann().chain_before && !ann().chain) {
        ann().announced_far = true;
        return;
    }
    announce_far(gs().current_directive, gs().directive_distance);
    if (located)
        remember_spoken(spoken_far, at);
    if (motorway) {
        ann().second_far_pending = true;
        ann().announce_distance = gs().directive_distance <= 1500 ? 650 : 1050;
    } else if (ann().exit_announcement && !ann().exit_taken && Route::is_turn(code)) {
        guidance_speed = 12;
        ann().exit_taken = true;
        ann().second_far_pending = cseg != nullptr && cseg->road_type() == 1;
    } else {
        ann().announce_distance = 60;
        ann().second_far_pending = true;
    }
    if (!(gs().directive_distance >= ann().announce_distance && guidance_speed > 12 && !Route::is_motorway_exit(code)
            && !is_road_type_one(gs().current_directive)))
        ann().announced_far = true;
}

bool XrRouteLayer::instruction_point(XrPoint& out)
{
    short heading = 0;
    return gs().current_directive != nullptr &&
           get_point_on_route(&out, &heading, gs().current_directive->value(Directive::W_DISTANCE)) == 0;
}

int XrRouteLayer::get_distance_to_next_instruction()
{
    if (active_route == nullptr)
        return -1;
    // Off the route (whatever the guidance state): what is left of the road
    // under the vehicle. Without a matched road (none near, no graph, or the
    // locked route already left) the reading along the route stays.
    XrGraphAccessor2::XrEdgeData edge;
    XrPoint at = gs().matched_point;
    if (should_reroute(at, gs().heading, nullptr, nullptr, &edge) && edge.handle != -1)
        return std::max(0, static_cast<int>((edge.length - XrPoint(edge.x, edge.y).distance(at)) / units_per_metre));
    // On the route: the way driven since the instruction passed last, the
    // one stored after the current one.
    if (gs().current_directive_index < 0)
        return -1;
    const Directive* passed = active_route->directives.get_item_ptr(gs().current_directive_index + 1);
    if (passed == nullptr)
        return -1;
    const int d = gs().distance_travelled - passed->value(Directive::W_DISTANCE);
    return d < -1 ? -1 : d;
}

bool XrRouteLayer::find_signpost(int segment)
{
    if (signposts == nullptr || active_route == nullptr || gs().current_directive == nullptr)
        return false;
    const XrRouteSegment* s = active_route->segments.get_item_ptr(segment);
    if (s == nullptr)
        return false;
    // The path must cover both edges around the instruction point.
    const int from_edge = gs().current_directive->value(Directive::W_SEGMENT);
    const int to_edge = from_edge - 1;
    XrArray<XrGid> path;
    for (int n = signposts->get_first_path(s->gid, path); n > 0; n = signposts->get_next_path(path)) {
        bool same = n <= segment + 1;
        for (int k = 0; k < n && same; ++k) {
            const XrRouteSegment* r = active_route->segments.get_item_ptr(segment - k);
            XrGid g = 0;
            same = r != nullptr && path.get_item(k, g) && g == r->gid;
        }
        if (!same || segment < from_edge || segment - n + 1 > to_edge)
            continue;
        XrOwnedPtrArray<XrSignpostAccessor::XrInstruction> list;
        const bool read =
            signposts->get_instructions(list, static_cast<XrLC>(get_map_engine_services().get_text_language()));
        if (read) {
            clear_signpost_items();
            for (int i = 0; i < list.get_num_items(); ++i) {
                const XrSignpostAccessor::XrInstruction* in = list.get_item(i);
                XrSignpostItemRec item;
                item.kind = in->kind;
                item.text = in->text;
                signpost_items.append(item);
            }
            drawer.forget_signpost_layout();
            signpost_segment = gs().current_segment;
            signpost_start = segment;
            signpost_distance = -1;
        }
        if (read)
            return true;
    }
    return false;
}
