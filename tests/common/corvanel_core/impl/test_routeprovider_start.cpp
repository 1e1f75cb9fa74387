// A route planned from a moving car: it starts on the road under the car, at
// the car, leaving in its direction wherever the road allows (with a U-turn
// only where the road is one-way against the car), and the fixes that follow
// bring no new route. The route layer follows each fix and the route provider
// decides, as in the navigator.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "route_world.h"
#include "support/xr_text_network.h"

using namespace xr_route_world;

namespace {

// The car's road CD runs east along y 200000; a two-way street AB runs 100 m
// north of it, joined at both ends; the destination lies on BE, east.
XrTextNetwork start_network(int oneway)
{
    return xr_text_network(R"(
        cell 50
        100 |A-------------B-------E
          0 |C-------------D
        way oneway
        AB  -
        BE  -
        AC  -
        BD  -
        CD  )" + std::to_string(oneway) + "\n",
                           XrPoint(100000, 200000), street({}));
}

const XrPoint kCar(100300, 200000);
const XrPoint kDestination(101000, 200100);

struct StartCase {
    const char* name;
    int oneway;   // of the car's road: 0 both ways, 2 west only (against the car)
    double speed; // m/s
    bool uturn;   // the only legal way begins with one
};

class PlannedFromAMovingCar : public ::testing::TestWithParam<StartCase>, protected GuidedWorld {
protected:
    PlannedFromAMovingCar() : GuidedWorld(start_network(GetParam().oneway).net) {}

    // A fix; the heading from the way moved.
    void fix(const XrPoint& p) { world->layer.update_position(p, -1, GetParam().speed, false, nullptr, nullptr, 0); }

    int searches() const
    {
        return static_cast<int>(std::count(world->listener.log.begin(), world->listener.log.end(), "started"));
    }

    // Along the active route from the car's place on it to its end, a
    // second's drive a fix; false when it does not arrive.
    bool drive_to_the_end()
    {
        XrRouteLayer& layer = world->layer;
        const int step = std::max(1, static_cast<int>(GetParam().speed));
        for (int guard = 0; guard < 2000 && layer.get_guidance_state() != XrRouteLayer::STATE_ARRIVED; ++guard) {
            XrPoint p;
            short heading = 0;
            if (layer.get_point_on_route(&p, &heading,
                                         std::min(layer.get_distance_travelled() + step, layer.get_route_length())) != 0)
                return false;
            fix(p);
        }
        return layer.get_guidance_state() == XrRouteLayer::STATE_ARRIVED;
    }

};

} // namespace

TEST_P(PlannedFromAMovingCar, StartsAtTheCarOnItsRoadAndIsKept)
{
    const StartCase& c = GetParam();
    const int step = static_cast<int>(c.speed);
    // East along CD to the car's place, a fix a second, for 36 m.
    for (int k = 36 / step; k >= 0; --k)
        fix(XrPoint(kCar.x - k * step, kCar.y));
    XrRouteProvider::XrWaypoint here;
    here.used = 0;
    provider->set_start_and_destination(here, World::place(kDestination, L"Goal"));
    ASSERT_TRUE(world->run_until_calculated());
    const XrRouteInstructions* route = world->layer.get_active_route();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(searches(), 1);

    // Searched from the car, on the road under it, and it begins there.
    EXPECT_LE(std::hypot(route->start_x - kCar.x, route->start_y - kCar.y), 1.0)
        << route->start_x << "," << route->start_y;
    XrPoint begins;
    short heading = 0;
    ASSERT_EQ(world->layer.get_route_start(&begins, &heading), 0);
    EXPECT_LE(std::hypot(begins.x - kCar.x, begins.y - kCar.y), 1.0) << begins.x << "," << begins.y;
    const XrRouteSegment* first = route->segments.get_item_ptr(route->segments.items() - 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->gid, result.gids[start_network(c.oneway).way("CD")]);
    // East with the car where the road allows; west (a U-turn) on a road
    // one-way against it.
    EXPECT_EQ((first->flags & XrRouteSegment::FLAG_ALONG) != 0, !c.uturn);

    // The car drives on for a second: the U-turn is said where the road is
    // one-way against it. Then it turns (a second more) and drives the route
    // to its end: no new route on the way, the U-turn said once.
    fix(XrPoint(kCar.x + step, kCar.y));
    EXPECT_EQ(player.said("uturn"), c.uturn ? 1 : 0) << ::testing::PrintToString(player.sentences);
    if (c.uturn)
        fix(XrPoint(kCar.x + step / 2, kCar.y + 3));
    EXPECT_TRUE(drive_to_the_end());
    EXPECT_EQ(searches(), 1);
    EXPECT_EQ(std::count(world->ui.log.begin(), world->ui.log.end(), "rerouting"), 0);
    EXPECT_EQ(player.said("uturn"), c.uturn ? 1 : 0) << ::testing::PrintToString(player.sentences);
}

const StartCase kStartCases[] = {
    {"OneWayAgainstTheCar", 2, 12.0, true},
    {"TwoWay", 0, 12.0, false},
    {"OneWayAgainstTheCarSlowly", 2, 3.0, true},
};

INSTANTIATE_TEST_SUITE_P(Roads, PlannedFromAMovingCar, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });
