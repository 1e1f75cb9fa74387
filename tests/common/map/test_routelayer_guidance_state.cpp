// The guidance and announcement state of the guidance model, set and read
// without a device context: what a new directive and a new route clear.
#include <gtest/gtest.h>

#include "common/map/xr_routelayer.h"
#include "routelayer_test_support.h"

// Both tests write through the edit accessors and read back through the const ones, so they need
// the two to reach the same stored state. Here all nine flags start true, so a flag changes only
// if new_directive() clears it: four must fall, while five and the distance of 300 must survive.
TEST(GuidanceState, ANewDirectiveClearsOnlyWhatWasAnnouncedForTheLastOne)
{
    XrGuidanceModel model;
    XrAnnouncementState& a = model.edit_announcement();
    a.started = a.announced_far = a.announced_near = a.second_far_pending = a.exit_taken = true;
    a.exit_announcement = a.close_follow_up = a.chain = a.uturn_announced = true;
    a.announce_distance = 300;
    a.new_directive();
    const XrAnnouncementState& r = model.announcement();
    EXPECT_FALSE(r.announced_far || r.announced_near || r.second_far_pending || r.exit_taken);
    EXPECT_TRUE(r.started && r.exit_announcement && r.close_follow_up && r.chain && r.uturn_announced);
    EXPECT_EQ(r.announce_distance, 300);
}

TEST(GuidanceState, ANewRouteStartsFromTheLastDirectiveWithNothingAnnounced)
{
    RouteTestLoop loop;
    XrRouteLayer layer(&loop, nullptr, 1, nullptr, nullptr);
    const route_test::RoutePoints p{XrPoint(0, 0), XrPoint(600, 0), XrPoint(600, 400)};
    // This first route only gives the layer a state to spoil; the same points are set again below,
    // so whatever is reset comes from setting a route, not from a different shape.
    route_test::set_route(layer, route_test::make_route(p));
    XrGuidanceModel& model = layer.edit_guidance();
    XrAnnouncementState& a = model.edit_announcement();
    a.started = a.announced_far = a.uturn_announced = true;
    a.near_distance = 80;
    a.largest_announce = 2000;
    model.edit().distance_travelled = 450;
    model.edit().street_name = XrString(L"Harbour Road");

    route_test::set_route(layer, route_test::make_route(p));
    const XrGuidanceState& g = layer.get_guidance().view();
    EXPECT_EQ(g.current_directive_index, 1);
    // The pointer is compared with the address inside the route now active, so index and pointer
    // must name the same directive.
    EXPECT_EQ(g.current_directive, layer.get_active_route()->directives.get_item_ptr(1));
    EXPECT_EQ(g.distance_travelled, 0);
    EXPECT_TRUE(g.street_name.is_empty());
    const XrAnnouncementState& r = layer.get_guidance().announcement();
    EXPECT_FALSE(r.started || r.announced_far || r.uturn_announced);
    // 500 and 1000 differ from the 80 and 2000 written above, so they can only come from a reset.
    EXPECT_EQ(r.near_distance, 500);
    EXPECT_EQ(r.largest_announce, 1000);
    EXPECT_EQ(layer.get_guidance().get_state(), XrGuidanceModel::STATE_ON_ROUTE);
}
