// How a route leaves a car: the one place of the rule, which the route
// search (its seeds, its fallback and the roads straight ahead), the search
// driver (which start is a car) and guidance (the U-turn at the start) read.
//
// A start given with the car's own heading and a speed of DRIVE_ON_SPEED or
// more is a car driving on. Its direction on the start road is fixed
// whenever the heading leads along or against the road within
// DRIVE_ON_ALONG degrees (a start of a place keeps the narrower
// HEADING_ALONG and the HEADING_AGAINST range), and the route leaves in
// that direction where the road lets the car go on. It begins with a turn at
// the car only where the start road is one-way against the car, or where no
// route leads on; such a route says so (XrRouteInstructions::turns_at_start)
// and guidance says and shows the U-turn once.
#pragma once

#include <cstdlib>

#include "common/graph/xr_routingpolicy.h"

namespace xr_car_start {

namespace policy = xr_routing_policy;

// Directions on an edge, as the search seeds them.
constexpr int AGAINST = 0;
constexpr int ALONG = 1;
constexpr int FREE = -1;

// Whether a start is a car driving on.
inline bool drives_on(bool from_car, int heading, int speed)
{
    return from_car && heading >= 0 && speed >= policy::DRIVE_ON_SPEED.value;
}

// The start direction that a heading fixes on a road whose direction at
// the start is road_direction (degrees): ALONG, AGAINST or FREE.
inline int fixed_direction(int heading, int road_direction, bool driving_on)
{
    const int d = std::abs(((heading - road_direction) % 360 + 360) % 360);
    if (driving_on) {
        const int along = policy::DRIVE_ON_ALONG.value;
        if (d < along || d > 360 - along)
            return ALONG;
        if (d > 180 - along && d < 180 + along)
            return AGAINST;
        return FREE;
    }
    if (d < policy::HEADING_ALONG.value || d > 360 - policy::HEADING_ALONG.value)
        return ALONG;
    if (d >= policy::HEADING_AGAINST_FROM.value && d < policy::HEADING_AGAINST_TO.value)
        return AGAINST;
    return FREE;
}

// Whether the search seeds the start edge in the car's direction alone (bit
// 0 against, bit 1 along in open, the directions the road is open in): a car
// driving on whose direction is open, until no route led on (turn_allowed).
// The start edge then counts as settled in the car's direction only, so that
// a route may come back along the car's road the other way.
inline bool ahead_only(int open, int fixed, bool driving_on, bool turn_allowed)
{
    return driving_on && fixed != FREE && (open & (1 << fixed)) != 0 && !turn_allowed;
}

// Whether a route of a start with a fixed direction begins with a turn at
// the start: it leaves the start edge, driven in direction dir, against the
// fixed direction.
inline bool turns_at_start(int fixed, int dir) { return fixed != FREE && dir != fixed; }

// Whether a route that leaves the start edge behind the driver (through its
// end behind the fixed direction) begins with the roads straight ahead
// instead, driven back to the start edge: when the road is open ahead.
inline bool turns_ahead(int fixed, int open, int leaving_end)
{
    return fixed != FREE && leaving_end == fixed && (open & (1 << fixed)) != 0;
}

} // namespace xr_car_start
