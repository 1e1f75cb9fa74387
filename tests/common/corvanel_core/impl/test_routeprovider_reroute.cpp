// Leaving a route the person planned: the route layer follows each fix and
// decides, the route provider confirms and searches anew, exactly as in the
// navigator (no observer of the test's own).
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "provider_files.h"
#include "route_world.h"

using namespace xr_route_world;

namespace {

// toll_network(false): the main road east along y 200000 from x 100000 to
// 103000; a side street north at x 101000 to y 200500, east to x 102000 and
// back south to the main road.
const XrPoint kHome(100250, 200000);
const XrPoint kGoal(102750, 200000);

struct PlannedRouteLeft : ::testing::Test, GuidedWorld {
    PlannedRouteLeft() : GuidedWorld(toll_network(false)) {}

    // One fix a second; the heading from the way moved (as the receivers
    // without a heading of their own give it).
    void fix(const XrPoint& p, double speed = 14.0)
    {
        world->layer.update_position(p, -1, speed, false, nullptr, nullptr, 0);
        ++fixes;
    }

    // The person plans a route from the vehicle's position to kGoal.
    void plan_from_here()
    {
        fix(kHome, 0.0);
        XrRouteProvider::XrWaypoint here;
        here.used = 0;
        provider->set_start_and_destination(here, World::place(kGoal, L"Goal"));
        ASSERT_TRUE(world->run_until_calculated());
        ASSERT_TRUE(world->layer.get_active_route() != nullptr);
        world->listener.log.clear();
        world->ui.log.clear();
    }

    // Along the main road east to x, then north on the side street to y;
    // stops at the first fix that brought a new route.
    void drive_into_the_side_street(int x, int y)
    {
        for (int at = kHome.x + 14; at <= x; at += 14)
            fix(XrPoint(at, 200000));
        ASSERT_TRUE(world->layer.is_started());
        for (int at = 200000 + 14; at <= y && reroutes() == 0; at += 14)
            fix(XrPoint(x, at));
    }

    int reroutes() const
    {
        int n = 0;
        for (const std::string& s : world->ui.log)
            n += s == "rerouting";
        return n;
    }

    // Drives the active route from the vehicle's place to its end, 14 m a
    // fix; false when the layer left the route on the way.
    bool drive_to_the_end()
    {
        XrRouteLayer& layer = world->layer;
        for (int guard = 0; guard < 1000 && layer.get_guidance_state() != XrRouteLayer::STATE_ARRIVED; ++guard) {
            XrPoint p;
            short heading = 0;
            const int along = std::min(layer.get_distance_travelled() + 14, layer.get_route_length());
            if (layer.get_point_on_route(&p, &heading, along) != 0)
                return false;
            fix(p);
            if (layer.get_guidance_state() == XrRouteLayer::STATE_OFF_ROUTE)
                return false;
        }
        return layer.get_guidance_state() == XrRouteLayer::STATE_ARRIVED;
    }

    int fixes = 0;
};

} // namespace

// Into the side street: the first fix off the route brings a new route that
// goes on along the street (no U-turn), and it is driven to the end.
TEST_F(PlannedRouteLeft, APlannedRouteIsRecalculatedAtTheFirstFixOffIt)
{
    plan_from_here();
    const XrRouteInstructions* planned = world->layer.get_active_route();
    ASSERT_FALSE(route_has_gid(planned, result.gids[7]));
    drive_into_the_side_street(101000, 200400);
    ASSERT_EQ(reroutes(), 1);
    // Within 30 m of the route the fix still matches it; the first one past
    // that asks, and the new route is searched at once.
    EXPECT_EQ(world->listener.log, (std::vector<std::string>{"started", "finished", "changed"}));
    const XrRouteInstructions* fresh = world->layer.get_active_route();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(route_has_gid(fresh, result.gids[7]));
    EXPECT_EQ(fresh->target_x, kGoal.x);
    EXPECT_EQ(world->layer.get_guidance_state(), XrRouteLayer::STATE_ON_ROUTE);
    EXPECT_TRUE(drive_to_the_end());
    EXPECT_EQ(reroutes(), 1);
}

// While a dialog of the application has the user, or after guidance was
// stopped, nothing is searched; the next fix off the route after the dialog
// asks again.
TEST_F(PlannedRouteLeft, NoSearchWhileADialogIsOpenOrAfterGuidanceStopped)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        plan_from_here();
        if (stopped)
            provider->stop_guidance();
        else
            dialog_guard = false;
        for (int at = kHome.x + 14; at <= 101000; at += 14)
            fix(XrPoint(at, 200000));
        for (int at = 200014; at <= 200200; at += 14)
            fix(XrPoint(101000, at));
        EXPECT_TRUE(world->listener.log.empty()); // no search
        EXPECT_FALSE(route_has_gid(world->layer.get_active_route(), result.gids[7]));
        if (stopped) {
            // Guidance stays stopped until a route is asked for.
            world->ui.log.clear();
            continue;
        }
        dialog_guard = true;
        for (int at = 200214; at <= 200480 && world->listener.log.empty(); at += 14)
            fix(XrPoint(101000, at));
        EXPECT_EQ(world->listener.log, (std::vector<std::string>{"started", "finished", "changed"}));
        EXPECT_TRUE(route_has_gid(world->layer.get_active_route(), result.gids[7]));
        world->ui.log.clear();
    }
}

// Turned round after the start, back along the route's own road: the road
// under the vehicle is the route's, yet it has left the route; after the
// count of fixes without progress a new route takes it to the goal.
TEST_F(PlannedRouteLeft, DrivingTheRoutesRoadTheWrongWayIsRerouted)
{
    plan_from_here();
    for (int at = kHome.x + 14; at <= 100800; at += 14)
        fix(XrPoint(at, 200000));
    ASSERT_TRUE(world->layer.is_started());
    int wrong_way = 0;
    for (int at = 100786; at > 100000 && world->listener.log.empty(); at -= 14, ++wrong_way)
        fix(XrPoint(at, 200000));
    ASSERT_EQ(world->listener.log, (std::vector<std::string>{"started", "finished", "changed"}));
    EXPECT_LE(wrong_way, XrRouteLayer::OFF_ROUTE_FIXES + 1);
    // The new route starts where the vehicle is, in its direction.
    EXPECT_EQ(world->layer.get_guidance_state(), XrRouteLayer::STATE_ON_ROUTE);
    EXPECT_TRUE(drive_to_the_end());
}

// Far from any road (a car park off the map's roads): the first fix off the
// route asks, the provider finds no road under the vehicle and searches from
// the nearest road; standing there does not bring a search on every fix.
TEST_F(PlannedRouteLeft, FarFromAnyRoadARouteFromTheClosestRoad)
{
    plan_from_here();
    for (int at = kHome.x + 14; at <= 100600; at += 14)
        fix(XrPoint(at, 200000));
    ASSERT_TRUE(world->layer.is_started());
    // South, away from every road, 14 m a second.
    for (int at = 199986; at >= 199700 && world->listener.log.empty(); at -= 14)
        fix(XrPoint(100600, at));
    ASSERT_EQ(world->listener.log, (std::vector<std::string>{"started", "finished", "changed"}));
    ASSERT_NE(world->layer.get_active_route(), nullptr);
    EXPECT_EQ(world->layer.get_active_route()->target_x, kGoal.x);
    // Parked there for a minute: a search now and then, not one a fix.
    world->listener.log.clear();
    const XrPoint parked(100600, 199700);
    for (int i = 0; i < 60; ++i)
        fix(parked, 0.0);
    int searches = 0;
    for (const std::string& s : world->listener.log)
        searches += s == "started";
    EXPECT_LE(searches, 60 / XrRouteLayer::REROUTE_BACKOFF_FIXES);
}
