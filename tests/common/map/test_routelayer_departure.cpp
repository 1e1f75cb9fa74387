// Before the start of a route: a car driving towards a start that lies ahead
// of it has not left the route, and hears no U-turn; a car driving away from
// it has, and the layer asks for a new route. Against the route, the U-turn
// is said where the car turns, and handed to the player once.
#include "common/map/xr_routelayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/gdi/recording/xr_gdi_recording.h"
#include "common/gdi/xr_gdi.h"
#include "support/xr_sentence_player.h"
#include "support/xr_text_network.h"
#include "tests/common/map/routelayer_fixture.h"

namespace {

std::uint32_t g_departure_now = 100000;
std::uint32_t departure_clock() { return g_departure_now; }

struct DepartureObserver : XrRouteLayerObserver {
    bool reroute(XrRouteLayer*) override
    {
        ++reroutes;
        return answer;
    }
    void waypoint_reached(int, bool) override {}
    int reroutes = 0;
    bool answer = true; // false: no new route is searched (one is already, say)
};

struct DepartureCase {
    const char* name;
    int step;      // metres a fix along the main road, east
    bool departs;  // a new route is asked for
};

// The layer over a network (the ladder unless given) with an observer that
// counts the requests for a new route.
struct ObservedLayer {
    explicit ObservedLayer(const XrNetwork& net = xr_ladder_network())
        : map(net), layer(nullptr, nullptr, 1, &player, nullptr)
    {
        g_departure_now = 100000;
        layer.set_tick_source(departure_clock);
        layer.initialize(map.roads.get(), nullptr);
        layer.set_graph_path(XrString(map.graph_path.c_str()));
        layer.set_route_observer(&observer);
        layer.set_fix_valid(true);
    }
    ~ObservedLayer() { layer.set_route_observer(nullptr); }

    // A fix a second on the main road, the heading from the way moved.
    void fix(int x)
    {
        g_departure_now += 1000;
        layer.update_position(XrPoint(x, 200000), -1, 12.0, false, nullptr, nullptr, 0);
    }
    // The route along the main road from x to to (by default its east end),
    // with the car's heading and speed when given.
    bool set_route_from(int x, int to = 102900, int heading = -1, int speed = -1)
    {
        XrPtrArray<XrRouteInstructions*> list;
        list.append(map.route(XrPoint(x, 200000), XrPoint(to, 200000), heading, speed));
        if (list.get_item(0) == nullptr)
            return false;
        layer.set_routes(&list, 0);
        return layer.get_active_route() != nullptr;
    }

    XrRouteMap map;
    XrSentencePlayer player;
    DepartureObserver observer;
    XrRouteLayer layer;
};

class BeforeTheStart : public ::testing::TestWithParam<DepartureCase>, protected ObservedLayer {};

} // namespace

// The route starts on the main road 60 m ahead of the car, which drives
// east at 12 m/s (towards it), or west (away from it).
TEST_P(BeforeTheStart, OnlyDrivingAwayFromTheStartIsADeparture)
{
    const DepartureCase& c = GetParam();
    const int car = 100540, start = 100600;
    for (int k = 3; k >= 0; --k)
        fix(car - k * c.step);
    ASSERT_TRUE(set_route_from(start));
    int x = car;
    for (int k = 0; k < 10 && observer.reroutes == 0; ++k)
        fix(x += c.step);
    EXPECT_EQ(observer.reroutes > 0, c.departs) << x;
    if (!c.departs) {
        EXPECT_TRUE(layer.is_started()) << x;
        EXPECT_EQ(layer.get_guidance_state(), XrRouteLayer::STATE_ON_ROUTE);
    }
    EXPECT_EQ(player.said("uturn"), 0);
}

const DepartureCase kDepartureCases[] = {
    {"Towards", 12, false},
    {"Away", -12, true},
};

INSTANTIATE_TEST_SUITE_P(Car, BeforeTheStart, ::testing::ValuesIn(kDepartureCases),
                         [](const ::testing::TestParamInfo<DepartureCase>& info) { return std::string(info.param.name); });

// Turned round 250 m into the route, the car drives it the wrong way and,
// after the fixes without progress, is off it; no new route is searched
// (the observer declines). The fix says the U-turn, and the frames drawn
// after the fixes (their safety screen too) do not say it again.
TEST(UTurnAgainstTheRoute, IsHandedToThePlayerOnce)
{
    ObservedLayer l;
    l.observer.answer = false;
    for (int x = 100064; x <= 100100; x += 12)
        l.fix(x);
    ASSERT_TRUE(l.set_route_from(100100));
    for (int x = 100112; x <= 100352; x += 12)
        l.fix(x);
    ASSERT_TRUE(l.layer.is_started());
    for (int x = 100340, k = 0; k < XrRouteLayer::OFF_ROUTE_FIXES + 3; x -= 12, ++k) {
        l.fix(x);
        XrDCHandleRec* dc = xr_recording_dc(800, 480);
        l.layer.draw_safety_screen(dc, XrPoint(800, 480));
        XrGDI::delete_dc(dc);
    }
    EXPECT_EQ(l.layer.get_guidance_state(), XrRouteLayer::STATE_OFF_ROUTE);
    EXPECT_GT(l.observer.reroutes, 0);
    EXPECT_EQ(l.player.said("uturn"), 1) << ::testing::PrintToString(l.player.sentences);
}

// Heading east on AB with the destination behind on XA, and ahead only the
// dead end BH: the route turns ahead, beginning at H and running back past
// the car. Driving on to H says nothing and asks for no new route; at H the
// U-turn is said, once, and the route is driven back to the destination.
TEST(UTurnAgainstTheRoute, IsSaidWhereARouteThatTurnsAheadBegins)
{
    ObservedLayer l(xr_text_network(R"(
        cell 500
        0 |X-A-B-H
        way
        XA
        AB
        BH
    )",
                                    XrPoint(100000, 200000), xr_street({}))
                        .net);
    for (int x = 101464; x <= 101500; x += 12)
        l.fix(x);
    ASSERT_TRUE(l.set_route_from(101500, 100500, 0, 12));
    XrPoint start;
    short heading = 0;
    ASSERT_EQ(l.layer.get_route_start(&start, &heading), 0);
    ASSERT_EQ(start, XrPoint(103000, 200000));
    int said_at = -1;
    for (int x = 101512; x <= 103000; x += 12) {
        l.fix(x);
        if (said_at < 0 && l.player.said("uturn") > 0)
            said_at = x;
    }
    EXPECT_GE(said_at, 103000 - XrRouteLayer::START_RADIUS);
    for (int x = 102988; x > 100400 && l.layer.get_guidance_state() != XrRouteLayer::STATE_ARRIVED; x -= 12)
        l.fix(x);
    EXPECT_EQ(l.layer.get_guidance_state(), XrRouteLayer::STATE_ARRIVED);
    EXPECT_EQ(l.observer.reroutes, 0);
    EXPECT_EQ(l.player.said("uturn"), 1) << ::testing::PrintToString(l.player.sentences);
}
