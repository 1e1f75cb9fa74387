// Whether traffic justifies asking for another route: traffic on the route
// ahead that the search of the route shown was not given, or was given at
// another penalty. What the search weighed is in the route already, however
// quickly it was found.
#include "apps/services/xr_trafficservice.h"

#include <gtest/gtest.h>

namespace {

using Traffic = XrTrafficService::RouteTraffic;

struct DecisionCase {
    const char* what;
    bool lengths;
    int driven;
    int total;
    std::vector<Traffic> events;
    bool reroute;
};

TEST(TrafficRerouteTest, TheDecisionByTheTrafficTheRouteWasSearchedWith)
{
    const Traffic jam{3000, 0x1234, false, 0};         // ends 3 km into the route, unknown to its search
    const Traffic known{3000, 0x1234, true, 0x1234};   // given to its search
    const Traffic harder{3000, -1, true, 0x1234};      // given, now closed
    const Traffic faded{3000, 0, false, 0};            // weighs nothing now
    const DecisionCase cases[] = {
        {"no route lengths", false, 0, 0, {jam}, false},
        {"route of length 0", true, 0, 0, {jam}, false},
        {"no traffic on the route", true, 0, 10000, {}, false},
        {"a jam the search did not weigh", true, 0, 10000, {jam}, true},
        {"a jam the search weighed", true, 0, 10000, {known}, false},
        {"a jam now closed", true, 0, 10000, {harder}, true},
        {"a jam that weighs nothing now", true, 0, 10000, {faded}, false},
        {"a jam driven past", true, 3000, 10000, {jam}, false},
        {"a jam driven into", true, 2999, 10000, {jam}, true},
        {"among weighed ones", true, 0, 10000, {known, faded, jam}, true},
    };
    for (const DecisionCase& c : cases)
        EXPECT_EQ(XrTrafficService::reroute_decision(c.lengths, c.driven, c.total, c.events), c.reroute) << c.what;
}

} // namespace
