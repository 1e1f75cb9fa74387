// The way the demo car takes along a route and off it: where it leaves the
// route for each way asked, that it never jumps (its steps are metres as the
// route layer counts them), and what it says when a leave cannot be had.
#include "apps/maemo_map/xr_drivetrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/map/xr_routelayer.h"
#include "tests/common/map/routelayer_fixture.h"

namespace {

constexpr double kSpeed = 12;

// The largest step between two points in a row, in map units.
double largest_step(const std::vector<XrPoint>& points)
{
    double largest = 0;
    for (size_t i = 1; i < points.size(); ++i)
        largest = std::max(largest, points[i - 1].distance(points[i]));
    return largest;
}

// The ladder (tests/common/map/routelayer_fixture.h) with the route along its
// main road from A to G, 3000 m east: junctions at B (500 m: the parallel
// road north, back onto the main road at D), D (1500 m) and E (2000 m: a
// dead end north), and no way to G but the main road past D.
struct LadderDrive : ::testing::Test {
    LadderDrive() : map(xr_ladder_network()), layer(nullptr, nullptr, 1, nullptr, nullptr)
    {
        layer.initialize(map.roads.get(), nullptr);
        XrPtrArray<XrRouteInstructions*> list;
        list.append(map.route(map_point('A'), map_point('G')));
        if (list.get_item(0) != nullptr)
            layer.set_routes(&list, 0);
    }
    static XrPoint map_point(char letter) { return XrPoint(100000 + (letter - 'A') * 500, 200000); }
    std::vector<XrPoint> drive(int from, double speed, int leave, XrLeaveWay way, XrDriveLeave& left)
    {
        return xr_drive_along_routes(layer, from, speed, leave, way, map.roads.get(),
                                     XrString(map.graph_path.c_str()), left);
    }

    XrRouteMap map;
    XrRouteLayer layer;
};

struct LeaveCase {
    const char* name;
    int from;  // metres into the route where the car joins it
    int leave; // metres on from there; -1 none
    XrLeaveWay way;
    int metres_min, metres_max; // where it leaves, metres on from `from`; -1: it does not
    const char* cannot;         // part of the reason it cannot, or null
    XrPoint last;               // where the drive ends (within a step)
};

const LeaveCase kLeaveCases[] = {
    // Back: at the point, then the route back to its start.
    {"Back", 0, 700, XrLeaveWay::Back, 700, 700, nullptr, XrPoint(100000, 200000)},
    // Counted from where the car joins the route.
    {"BackFromWhereItJoins", 400, 300, XrLeaveWay::Back, 300, 300, nullptr, XrPoint(100000, 200000)},
    // Off: at the point, 720 m to the right of the way (east: south).
    {"Off", 0, 700, XrLeaveWay::Off, 700, 700, nullptr, XrPoint(100700, 200000 - 720)},
    // A detour turns off at the first junction past the point (B), onto the
    // parallel road, and still reaches the destination.
    {"Detour", 0, 200, XrLeaveWay::Detour, 497, 503, nullptr, XrPoint(103000, 200000)},
    // Past D no other road leads to G: the route is driven to its end.
    {"DetourWithNoOtherWay", 0, 1600, XrLeaveWay::Detour, -1, -1, "no other way", XrPoint(103000, 200000)},
    {"PastTheEnd", 0, 3500, XrLeaveWay::Back, -1, -1, "shorter than that", XrPoint(103000, 200000)},
    {"PastTheEndFromWhereItJoins", 2000, 1200, XrLeaveWay::Off, -1, -1, "shorter than that", XrPoint(103000, 200000)},
    {"NoLeave", 0, -1, XrLeaveWay::Detour, -1, -1, nullptr, XrPoint(103000, 200000)},
};

class LeavesTheRoute : public LadderDrive, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeavesTheRoute, WhereAndHowAskedWithoutAJump)
{
    const LeaveCase& c = GetParam();
    ASSERT_NE(layer.get_active_route(), nullptr);
    ASSERT_EQ(layer.get_active_route()->total_length, 3000);
    XrDriveLeave left;
    const std::vector<XrPoint> points = drive(c.from, kSpeed, c.leave, c.way, left);
    ASSERT_FALSE(points.empty());
    // From where the car joins the route, a second's way at a time.
    EXPECT_LE(points.front().distance(XrPoint(100000 + c.from, 200000)), 1.0);
    EXPECT_LE(largest_step(points), kSpeed + 1);
    EXPECT_LE(points.back().distance(c.last), kSpeed);
    if (c.cannot != nullptr) {
        ASSERT_NE(left.cannot, nullptr);
        EXPECT_NE(std::strstr(left.cannot, c.cannot), nullptr) << left.cannot;
    } else {
        EXPECT_EQ(left.cannot, nullptr) << left.cannot;
    }
    if (c.metres_min < 0) {
        EXPECT_EQ(left.index, -1);
        EXPECT_EQ(left.metres, -1);
        return;
    }
    EXPECT_GE(left.metres, c.metres_min);
    EXPECT_LE(left.metres, c.metres_max);
    // The point where it leaves lies on the main road that far in (a
    // detour's, within the step that turns off).
    ASSERT_GE(left.index, 0);
    ASSERT_LT(left.index, static_cast<int>(points.size()) - 1);
    EXPECT_EQ(points[left.index].y, 200000);
    EXPECT_LE(points[left.index].distance(XrPoint(100000 + c.from + left.metres, 200000)), kSpeed);
    // And the next one no longer does further on: back it goes west, off
    // and detour away from the road.
    const XrPoint& next = points[left.index + 1];
    if (c.way == XrLeaveWay::Back)
        EXPECT_LT(next.x, points[left.index].x);
    else
        EXPECT_NE(next.y, 200000);
}

INSTANTIATE_TEST_SUITE_P(Ladder, LeavesTheRoute, ::testing::ValuesIn(kLeaveCases),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

TEST_F(LadderDrive, AtSpeedZeroTheCarStaysWhereItJoinsAndLeavesNothing)
{
    XrDriveLeave left;
    const std::vector<XrPoint> points = drive(900, 0, 100, XrLeaveWay::Back, left);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_LE(points[0].distance(XrPoint(100900, 200000)), 1.0);
    EXPECT_EQ(left.index, -1);
}

TEST_F(LadderDrive, NearestPointIsTheFirstStretchNearTheCar)
{
    EXPECT_EQ(xr_nearest_on_route(layer, XrPoint(100700, 200008), 2000), 700);
    // Beyond where it is looked for: the nearest point looked at.
    EXPECT_EQ(xr_nearest_on_route(layer, XrPoint(102500, 200000), 1000), 1000);
}

struct JumpCase {
    const char* name;
    int units_per_metre;
    XrPoint to;          // from (0, 0)
    int points_between;  // points added between the two
};

// A step is measured in metres of the route layer: the same map units are
// a tenth as far at 10 units a metre. A little over a second's way is one
// step.
const JumpCase kJumpCases[] = {
    {"ThreeSecondsAway", 1, XrPoint(36, 0), 2},
    {"ASecondAtTenUnitsAMetre", 10, XrPoint(120, 0), 0},
    {"ThreeSecondsAtTenUnitsAMetre", 10, XrPoint(0, -360), 2},
    {"ASecondAway", 1, XrPoint(12, 0), 0},
    {"ALittleOverASecond", 1, XrPoint(8, 9), 0},
};

class WithoutJumps : public ::testing::TestWithParam<JumpCase> {};

TEST_P(WithoutJumps, LongStepsAreCutIntoSeconds)
{
    const JumpCase& c = GetParam();
    const XrPoint at(0, 0);
    int index = 1;
    const std::vector<XrPoint> out =
        xr_drive_without_jumps(&at, {c.to, XrPoint(c.to.x, c.to.y + 1)}, kSpeed, c.units_per_metre, index);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.points_between + 2));
    // The named point moved with the points put before it.
    EXPECT_EQ(index, c.points_between + 1);
    EXPECT_EQ(out[c.points_between], c.to);
    EXPECT_LE(largest_step(out) / c.units_per_metre, kSpeed + 0.1);
    EXPECT_LE(at.distance(out.front()) / c.units_per_metre, kSpeed + 0.1);
}

INSTANTIATE_TEST_SUITE_P(Steps, WithoutJumps, ::testing::ValuesIn(kJumpCases),
                         [](const ::testing::TestParamInfo<JumpCase>& info) { return std::string(info.param.name); });

} // namespace
