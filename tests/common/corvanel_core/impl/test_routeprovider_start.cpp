// A route planned from a moving car: it starts on the road under the car, at
// the car, leaving in its direction wherever the road allows (with a U-turn
// only where the road is one-way against the car), and the fixes that follow
// bring no new route. The route layer follows each fix and the route provider
// decides, as in the navigator.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/graph/xr_dijkstrapath.h"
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
// On AB, behind the car: ahead round the block, or back with a U-turn.
const XrPoint kBehind(100100, 200100);
// On CD 8 m short of D, where BD leaves it north: BD, across the car's
// heading, is nearer in score than a CD one-way against the car.
const XrPoint kShortOfD(100692, 200000);

struct StartCase {
    const char* name;
    int oneway;   // of the car's road: 0 both ways, 2 west only (against the car)
    double speed; // m/s
    bool uturn;   // the only legal way begins with one
    int approach = 0;           // degrees between the car's way to its place and the road (a bend)
    XrPoint to = kDestination;
    bool turns_on_the_spot = false; // the car heads along the route from the next fix on
    XrPoint car = kCar;             // where the route is planned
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
    // East along CD to the car's place (on a bend: at an angle to it), a
    // fix a second, for 36 m.
    const double a = c.approach * M_PI / 180;
    for (int k = 36 / step; k >= 0; --k)
        fix(XrPoint(c.car.x - static_cast<int>(std::lround(k * step * std::cos(a))),
                    c.car.y - static_cast<int>(std::lround(k * step * std::sin(a)))));
    XrRouteProvider::XrWaypoint here;
    here.used = 0;
    provider->set_start_and_destination(here, World::place(c.to, L"Goal"));
    ASSERT_TRUE(world->run_until_calculated());
    const XrRouteInstructions* route = world->layer.get_active_route();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(searches(), 1);

    // Searched from the car, on the road under it, and it begins there.
    EXPECT_LE(std::hypot(route->start_x - c.car.x, route->start_y - c.car.y), 1.0)
        << route->start_x << "," << route->start_y;
    XrPoint begins;
    short heading = 0;
    ASSERT_EQ(world->layer.get_route_start(&begins, &heading), 0);
    EXPECT_LE(std::hypot(begins.x - c.car.x, begins.y - c.car.y), 1.0) << begins.x << "," << begins.y;
    const XrRouteSegment* first = route->segments.get_item_ptr(route->segments.items() - 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->gid, result.gids[start_network(c.oneway).way("CD")]);
    // East with the car where the road allows; west (a U-turn) on a road
    // one-way against it, and the route says so.
    EXPECT_EQ((first->flags & XrRouteSegment::FLAG_ALONG) != 0, !c.uturn);
    EXPECT_EQ(route->turns_at_start, c.uturn);

    // The car drives on for a second: the U-turn is said where the road is
    // one-way against it (also by a car that turns on the spot: it never
    // drives against the route). Then it turns (a second more) and drives
    // the route to its end: no new route on the way, the U-turn said once.
    fix(c.turns_on_the_spot ? XrPoint(c.car.x - step, c.car.y) : XrPoint(c.car.x + step, c.car.y));
    EXPECT_EQ(player.said("uturn"), c.uturn ? 1 : 0) << ::testing::PrintToString(player.sentences);
    if (c.uturn && !c.turns_on_the_spot)
        fix(XrPoint(c.car.x + step / 2, c.car.y + 3));
    EXPECT_TRUE(drive_to_the_end());
    EXPECT_EQ(searches(), 1);
    EXPECT_EQ(std::count(world->ui.log.begin(), world->ui.log.end(), "rerouting"), 0);
    EXPECT_EQ(player.said("uturn"), c.uturn ? 1 : 0) << ::testing::PrintToString(player.sentences);
}

const StartCase kStartCases[] = {
    {"OneWayAgainstTheCar", 2, 12.0, true},
    {"TwoWay", 0, 12.0, false},
    {"OneWayAgainstTheCarSlowly", 2, 3.0, true},
    {"OneWayAgainstTheCarTurningOnTheSpot", 2, 12.0, true, 0, kDestination, true},
    {"TwoWayDestinationBehind", 0, 12.0, false, 0, kBehind},
    {"TwoWayOnABendDestinationBehind", 0, 12.0, false, 45, kBehind},
    {"OneWayAgainstTheCarShortOfASideRoad", 2, 12.0, true, 0, kDestination, false, kShortOfD},
};

INSTANTIATE_TEST_SUITE_P(Roads, PlannedFromAMovingCar, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// Traffic asks for the route again (recalculate_for_traffic): the route
// shown stays while the search runs and afterwards unless the new route is
// faster with the traffic known now (the same roads, or other roads that
// the traffic makes slower, keep it: not selected anew, so nothing said is
// said again); a road closed on it brings the new one. The services learn
// each answer as traffic's.
namespace {

struct TrafficStub : XrRouteServices {
    bool dispatch_route_request(XrDijkstraPath2* search, const XrPoint&, const XrPoint&) override
    {
        for (const auto& [gid, penalty] : penalties)
            search->add_edge_penalty(gid, penalty);
        return false;
    }
    void route_changed(XrRouteChange why) override { whys.push_back(why); }
    std::int64_t traffic_delay(const XrRouteInstructions& route, int first) override
    {
        std::int64_t seconds = 0;
        for (int i = std::min(first, route.segments.items() - 1); i >= 0; --i) {
            auto it = delays.find(route.segments.get_item_ptr(i)->gid);
            seconds += it != delays.end() ? it->second : 0;
        }
        return seconds;
    }
    std::map<XrGid, int> penalties;
    std::map<XrGid, std::int64_t> delays;
    std::vector<XrRouteChange> whys;
};

struct TrafficCase {
    const char* name;
    double speed;                      // m/s of the car
    const char* penalised;             // the way traffic makes dearer in the search (null: none)
    int penalty;                       // -1 closed
    const char* delayed;               // the way traffic delays (null: none)
    std::int64_t delay;                // seconds
    bool replaced;
};

class TrafficAsksAgain : public ::testing::TestWithParam<TrafficCase>, protected GuidedWorld {
protected:
    TrafficAsksAgain() : GuidedWorld(start_network(0).net)
    {
        world->layer.set_route_observer(nullptr);
        provider = world->make_provider(&holder);
        provider->share_app_state(&dialog_guard, &request_state);
        world->layer.set_route_observer(provider.get());
    }
    XrGid gid(const char* way) { return result.gids[start_network(0).way(way)]; }
    void fix(const XrPoint& p) { world->layer.update_position(p, -1, GetParam().speed, false, nullptr, nullptr, 0); }

    TrafficStub services;
    XrRouteServices* holder = &services;
};

} // namespace

TEST_P(TrafficAsksAgain, KeepsTheRouteUnlessTheNewOneIsFaster)
{
    const TrafficCase& c = GetParam();
    const int step = std::max(1, static_cast<int>(c.speed));
    for (int k = 3; k >= 0; --k)
        fix(XrPoint(kCar.x - k * step, kCar.y));
    XrRouteProvider::XrWaypoint here;
    here.used = 0;
    provider->set_start_and_destination(here, World::place(kDestination, L"Goal"));
    ASSERT_TRUE(world->run_until_calculated());
    const XrRouteInstructions* shown = world->layer.get_active_route();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->contains_gid(gid("BD")));

    if (c.penalised != nullptr)
        services.penalties[gid(c.penalised)] = c.penalty;
    if (c.delayed != nullptr)
        services.delays[gid(c.delayed)] = c.delay;
    const std::size_t changes = world->listener.log.size();
    provider->recalculate_for_traffic(true);
    ASSERT_TRUE(world->run_until([&] { return services.whys.size() == 2; }));
    EXPECT_EQ(services.whys, (std::vector<XrRouteChange>{XrRouteChange::Calculated, XrRouteChange::Traffic}));
    // Searched again: started and finished; a route selected anew changed.
    const std::vector<std::string> after(world->listener.log.begin() + static_cast<std::ptrdiff_t>(changes),
                                         world->listener.log.end());
    EXPECT_EQ(std::count(after.begin(), after.end(), "started"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "changed"), c.replaced ? 1 : 0);
    EXPECT_EQ(world->layer.get_active_route() != shown, c.replaced);
    ASSERT_NE(world->layer.get_active_route(), nullptr);
    EXPECT_EQ(world->layer.get_active_route()->contains_gid(gid("BD")), !c.replaced);
}

const TrafficCase kTrafficCases[] = {
    {"TheSameRoads", 12.0, nullptr, 0, nullptr, 0, false},
    {"ARoadClosedOnTheRoute", 12.0, "BD", -1, "BD", XrRouteServices::ROAD_CLOSED, true},
    // A slow car may turn: the search leaves the dearer road, but traffic
    // makes the other roads slower still.
    {"OtherRoadsSlowerStill", 1.0, "BD", 200000 << 8, "AC", 5000, false},
};

INSTANTIATE_TEST_SUITE_P(Traffic, TrafficAsksAgain, ::testing::ValuesIn(kTrafficCases),
                         [](const ::testing::TestParamInfo<TrafficCase>& info) { return std::string(info.param.name); });
