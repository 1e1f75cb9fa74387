// Whether traffic justifies a new route: the time the rest of the route
// takes at the speed the route was found with, against the route's own
// remaining travel time.
#include "apps/services/xr_trafficservice.h"

#include <gtest/gtest.h>

namespace {

struct DecisionCase {
    const char* what;
    bool lengths;
    int driven;
    int total;
    int speed;     // m/s
    int remaining; // s, -1 without a route
    bool reroute;
};

TEST(TrafficRerouteTest, TheDecisionByRouteSpeedAndRemainingTime)
{
    const DecisionCase cases[] = {
        {"no route lengths", false, 0, 0, 0, 600, true},
        {"route of length 0", true, 0, 0, 20, 600, true},
        {"no route speed yet", true, 0, 10000, 0, 0, true},
        {"no remaining time", true, 0, 10000, 20, -1, true},
        {"remaining time 0 keeps the route", true, 0, 10000, 20, 0, false},
        // 10000 m at 20 m/s: 500 s.
        {"faster than the estimate", true, 0, 10000, 20, 501, true},
        {"as fast as the estimate", true, 0, 10000, 20, 500, false},
        {"slower than the estimate", true, 0, 10000, 20, 499, false},
        // Only what is left counts: 6000 m at 20 m/s, 300 s.
        {"part driven, faster", true, 4000, 10000, 20, 301, true},
        {"part driven, as fast", true, 4000, 10000, 20, 300, false},
        {"the seconds are whole (319.95 s is 319)", true, 3601, 10000, 20, 320, true},
        {"long route (no overflow)", true, 0, 2000000000, 1, 2000000000, false},
    };
    for (const DecisionCase& c : cases)
        EXPECT_EQ(XrTrafficService::reroute_decision(c.lengths, c.driven, c.total, c.speed, c.remaining), c.reroute)
            << c.what;
}

} // namespace
