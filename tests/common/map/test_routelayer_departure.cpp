// Before the start of a route: a car driving towards a start that lies ahead
// of it has not left the route, and hears no U-turn; a car driving away from
// it has, and the layer asks for a new route. Against the route, the U-turn
// is handed to the player once.
#include "common/map/xr_routelayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/gdi/recording/xr_gdi_recording.h"
#include "common/gdi/xr_gdi.h"
#include "support/xr_sentence_player.h"
#include "tests/common/map/routelayer_fixture.h"

namespace {

std::uint32_t g_departure_now = 100000;
std::uint32_t departure_clock() { return g_departure_now; }

struct DepartureObserver : XrRouteLayerObserver {
    bool reroute(XrRouteLayer*) override
    {
        ++reroutes;
        return true;
    }
    void waypoint_reached(int, bool) override {}
    int reroutes = 0;
};

struct DepartureCase {
    const char* name;
    int step;      // metres a fix along the main road, east
    bool departs;  // a new route is asked for
};

// The layer over the ladder network with an observer that counts the
// requests for a new route.
struct ObservedLayer {
    ObservedLayer() : map(xr_ladder_network()), layer(nullptr, nullptr, 1, &player, nullptr)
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
    // The route along the main road from x to its east end.
    bool set_route_from(int x)
    {
        XrPtrArray<XrRouteInstructions*> list;
        list.append(map.route(XrPoint(x, 200000), XrPoint(102900, 200000)));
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

// A car 200 m into the route driving it the wrong way: the fix says the
// U-turn, and the frame drawn after it (its safety screen too) does not say
// it again.
TEST(UTurnAgainstTheRoute, IsHandedToThePlayerOnce)
{
    ObservedLayer l;
    for (int x = 100396; x >= 100360; x -= 12)
        l.fix(x);
    ASSERT_TRUE(l.set_route_from(100100));
    for (int x = 100348; x >= 100300; x -= 12) {
        l.fix(x);
        XrDCHandleRec* dc = xr_recording_dc(800, 480);
        l.layer.draw_safety_screen(dc, XrPoint(800, 480));
        XrGDI::delete_dc(dc);
    }
    EXPECT_EQ(l.layer.get_guidance_state(), XrRouteLayer::STATE_OFF_ROUTE);
    EXPECT_EQ(l.player.said("uturn"), 1) << ::testing::PrintToString(l.player.sentences);
}
