// XrGuidanceModel: the route layer's guidance without drawing: the matching
// of a position onto the route, the guidance state, the counting of fixes without progress along the route, the
// decision when a new route is asked for (with its back-off), the trip
// statistics, and the joining of a recalculated route onto the driven one.
#pragma once

#include <cstdint>

#include "common/container/xr_string.h"
#include "common/db/xr_gid.h"
#include "common/geometry/xr_point.h"
#include "common/graph/xr_graphaccessor.h"
#include "common/graph/xr_routeinstructions.h"

class XrGeomStorage;
class XrPolygon;

// The polylines of the route's edges as the matcher reads them (map units).
class XrEdgeLines {
public:
    virtual ~XrEdgeLines() = default;
    // The edge's polyline: the cached one, or read when create; null when
    // there is none.
    virtual XrPolygon* get_line(XrGid gid, bool create, bool pinned) = 0;
    // The box that positions matched onto a cached polyline lie in; null
    // when the line is not cached.
    virtual const XrRectangle* get_match_box(const XrPolygon* line, bool pinned) const = 0;
};

// A position matched onto the route.
struct XrRouteMatch {
    int segment = -1;            // the matched segment's index
    int into = 0;                // metres into it, in driving direction
    int travelled = 0;           // metres from the route's start
    int direction = 0;           // driving direction of the road there, degrees
    int heading_difference = -1; // to the fix's heading (-1 without one)
    XrPoint point;               // the nearest point on the road
};

// What guidance knows after the last fix: the directive ahead and the
// distance to it, the streets, the matched point and the route progress.
// The drawers read it; only guidance writes it.
struct XrGuidanceState {
    const XrRouteInstructions::XrRouteDirective* current_directive = nullptr;
    int current_directive_index = -1;
    const XrRouteInstructions::XrRouteDirective* next_directive = nullptr;
    int directive_distance = 0; // metres to the current directive
    XrGid street_id = 0;
    XrString street_name;
    XrGid next_street_id = 0;
    XrString next_street_name;
    XrPoint matched_point;
    bool matched_valid = false;
    int heading = -1;
    int distance_travelled = 0; // metres along the active route
    int route_length = 0;
    int current_segment = -1;
    int remaining_minutes = 0;
};

// The announcement state: what was announced for the current directive,
// the distances the next prompts are due at, and the flags that choose the
// next prompt.
struct XrAnnouncementState {
    int left_directive_index = -1;
    int announce_distance = 0;
    int near_distance = 500;
    int largest_announce = 1000;
    int follow_limit1 = -1, follow_limit2 = -1;
    bool started = false, announced_far = false, announced_near = false, second_far_pending = false,
         exit_announcement = false, exit_taken = false, close_follow_up = false, follow_up_announced = false,
         chain = false, chain_before = false, follow_up_spoken = false;
    bool uturn_announced = false;
    bool start_uturn_said = false; // the U-turn of a route that begins with one

    // A directive ahead that nothing has been announced for yet.
    void new_directive() { announced_far = announced_near = second_far_pending = exit_taken = false; }
};

class XrGuidanceModel {
public:
    // Guidance states.
    enum : int { STATE_ON_ROUTE = 1, STATE_ARRIVED = 2, STATE_REROUTING = 3, STATE_OFF_ROUTE = 4 };
    static constexpr int OFF_ROUTE_FIXES = 10; // fixes without progress before a new route is asked for
    // Fixes between two requests for a new route when the first brought no
    // route that the vehicle then followed (refused, failed, or a route it
    // never got onto): each request may block the loop for a whole search.
    static constexpr int REROUTE_BACKOFF_FIXES = 5;
    // The off-route count set when the vehicle drives against the route at
    // the start.
    static constexpr int REVERSED_START_COUNT = 15;

    // Matches position onto the route: of the route's roads near it, the
    // nearest, the heading counting a third of its difference (off the
    // route, a reversed one counts as the same). The roads near do not
    // depend on the heading, so a second search without it finds none
    // either. False when no road lies near or the winner lies search_units
    // (map units; a fifth more on the two fastest road classes) or farther
    // away.
    static bool match_position(const XrRouteInstructions& route, XrEdgeLines& lines, const XrPoint& position,
                               int heading, int search_units, int units_per_metre, bool off_route,
                               XrRouteMatch& out);

    // The guidance and announcement state: read by everyone, written by
    // guidance (and by tests that set up a situation).
    const XrGuidanceState& view() const { return values; }
    XrGuidanceState& edit() { return values; }
    const XrAnnouncementState& announcement() const { return announced; }
    XrAnnouncementState& edit_announcement() { return announced; }

    int get_state() const { return state; }
    void set_state(int value) { state = value; }
    int get_off_route_count() const { return off_route_count; }
    bool is_reversed_start() const { return reversed_start; }

    // A new route: on the route, nothing counted, no request made.
    void reset();
    // Every position fix.
    void new_fix() { ++fix_count; }
    // Progress up to travelled metres: fixes that get no further count.
    void mark_progress(int travelled) { off_route_mark = travelled; }
    // The vehicle drives against the route at the start (travelled metres
    // along it): it is off the route, expected to turn. True when it was
    // not off the route before.
    bool reverse_at_start(int travelled);
    // A fix matched onto the route at travelled metres. True when it made
    // no progress and counts as off the route (a standing vehicle neither
    // counts nor resets; a held fix resets).
    bool matched_fix(int travelled, bool started, double speed, bool hold);
    // Counts a matched fix without progress. True from the limit on, every
    // fix: a new route may be asked for (never against the route at the
    // start, never for a held fix).
    bool count_off_route(bool hold);
    // Whether a request for a new route may be made now: at once, unless the
    // last request was made fewer than REROUTE_BACKOFF_FIXES fixes ago and
    // no fix has matched a route since. A due request is recorded.
    bool reroute_request_due(bool hold);
    // A fix matched onto the route (a request before it was answered).
    void route_matched() { matched_since_request = true; }

    // Trip statistics: the summed traffic value and the trip's start.
    void start_trip(std::uint32_t now);
    void add_trip_value(long long value) { trip_value += value; }
    long long get_trip_statistics(std::uint32_t now, int& seconds) const;

    // Joins new_route onto old_route (see XrRouteLayer::join_routes);
    // converted: the old route's directive distances count from its start.
    static bool join_routes(XrGraphAccessor2* graph, XrGeomStorage* roads, XrRouteInstructions* new_route,
                            XrRouteInstructions* old_route, XrRouteInstructions::XrRouteDirective* junction,
                            bool converted);
    // The directive that applies at a segment, searched from the end
    // (backward) or from the start; -1 when none.
    static int find_directive_index(const XrBlockStorage<XrRouteInstructions::XrRouteDirective>& directives,
                                    int segment, bool backward);

private:
    XrGuidanceState values;
    XrAnnouncementState announced;
    int state = STATE_ON_ROUTE;
    int off_route_mark = -1;
    int off_route_count = 0;
    bool reversed_start = false;
    // Fixes seen, the fix of the last request for a new route (-1 none) and
    // whether a fix matched a route after it. Kept over new routes, so that
    // a new route the vehicle never reaches does not bring a search a fix.
    int fix_count = 0;
    int reroute_asked_at = -1;
    bool matched_since_request = false;
    long long trip_value = 0;
    std::uint32_t trip_start = 0;
};
