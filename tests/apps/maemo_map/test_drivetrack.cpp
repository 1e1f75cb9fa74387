// The way the demo car takes along a route and off it: where it leaves the
// route for each way asked, that it never jumps (its steps are metres as the
// route layer counts them), and what it says when a leave cannot be had.
#include "apps/maemo_map/xr_drivetrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/geometry/xr_geometry.h"
#include "common/map/xr_routelayer.h"
#include "map_roads.h"
#include "tests/common/map/routelayer_fixture.h"
#include "tools/mapgen/compile_osm.h"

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

// The navigator's off-road distance: a car farther than this from every
// road is off the roads (map units, here metres).
constexpr double kOffRoad = 40;

// The distance from p to the nearest road of the network.
double metres_from_roads(const XrNetwork& net, const XrPoint& p)
{
    double nearest = INFINITY;
    for (const XrNetworkEdge& e : net.edges)
        for (size_t i = 1; i < e.points.size(); ++i)
            nearest = std::min(nearest, distance_to_segment(p, e.points[i - 1], e.points[i]));
    return nearest;
}

// The way off the roads from points[from] on: more than the off-road
// distance from every road within its first 100 m, never nearer one again,
// and so where it ends.
template <typename Metres>
void expect_off_the_roads(const std::vector<XrPoint>& points, int from, Metres metres_from_roads)
{
    ASSERT_GE(from, 0);
    int off = -1, back = -1;
    for (int i = from; i < static_cast<int>(points.size()) && back < 0; ++i) {
        const bool beyond = metres_from_roads(points[i]) > kOffRoad;
        if (off < 0 && beyond)
            off = i;
        else if (off >= 0 && !beyond)
            back = i;
    }
    ASSERT_GE(off, 0) << "never off the roads";
    EXPECT_EQ(back, -1) << "point " << back << " of " << points.size() << " is "
                        << metres_from_roads(points[back]) << " m from a road, off the roads since point " << off;
    EXPECT_LE(points[from].distance(points[off]), 100 + kSpeed);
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
    if (c.way == XrLeaveWay::Off)
        expect_off_the_roads(points, left.index, [&](const XrPoint& p) { return metres_from_roads(map.net, p); });
}

INSTANTIATE_TEST_SUITE_P(Ladder, LeavesTheRoute, ::testing::ValuesIn(kLeaveCases),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

// Off the roads where roads lie close beside the route: the car drives
// straight away from every road, at right angles to the route where it can
// (to its right first), else turned from there, else from a point further on,
// and once it is off the roads it comes near none again. Where no point
// more than the off-road distance from the roads lies near, it cannot leave
// the route so and drives it to its end.

// Streets every spacing metres, n running east and n north, from
// (100000, 200000); where they cross the graph has no junction, which the
// drive does not need.
XrNetwork street_grid(int spacing, int n)
{
    XrNetwork net;
    const int x0 = 100000, y0 = 200000, span = spacing * (n - 1);
    for (int k = 0; k < n; ++k) {
        net.edges.push_back(xr_street({XrPoint(x0, y0 + k * spacing), XrPoint(x0 + span, y0 + k * spacing)}));
        net.edges.push_back(xr_street({XrPoint(x0 + k * spacing, y0), XrPoint(x0 + k * spacing, y0 + span)}));
    }
    return net;
}

struct OffCase {
    const char* name;
    XrNetwork net;
    XrPoint from, to;           // the route's ends
    int leave;                  // metres into it
    int metres_min, metres_max; // where it leaves, metres into the route; -1: it cannot
    int side;                   // +1 to the right of the route, -1 to its left, 0 either
    bool whole;                 // straight away for all of the 720 m
};

void PrintTo(const OffCase& c, std::ostream* out) { *out << c.name; }

std::vector<OffCase> off_cases()
{
    // A road 30 m to the right of the route, east along the main road.
    const XrTextNetwork beside = xr_text_network(R"(
        cell 100
           0 |A--------------B
         -30 |C--------------D
        way
        AB
        CD
        AC
        BD
    )",
                                                  XrPoint(100000, 200000), xr_street({}));
    // Roads 30 m either side of the route along its first 200 m.
    const XrTextNetwork between = xr_text_network(R"(
        cell 20
          30 |E---------F
           0 |A-----------------------------------------------------------------------------B
         -30 |C---------D
        way
        AB
        CD
        EF
        AE
        AC
    )",
                                                   XrPoint(100000, 200000), xr_street({}));
    const auto o = [](int east, int north) { return XrPoint(100000 + east, 200000 + north); };
    return {
        {"RoadToTheRight", beside.net, o(10, 0), o(1490, 0), 700, 700, 700, -1, true},
        // As beside Harbour Avenue on the demo map: 30 m north of a cross
        // street of 150 m blocks the way at right angles runs along it, over
        // the next streets.
        {"BesideACrossStreet", street_grid(150, 11), o(750, 75), o(750, 1425), 105, 105, 105, 0, false},
        {"BetweenRoadsFurtherOn", between.net, o(10, 0), o(1570, 0), 100, 150, 300, 0, false},
        // No place 40 m from the roads in a grid of 60 m.
        {"DenseStreets", street_grid(60, 9), o(240, 30), o(240, 450), 70, -1, -1, 0, false},
    };
}

class LeavesTheRoads : public ::testing::TestWithParam<OffCase> {};

TEST_P(LeavesTheRoads, BeyondTheOffRoadDistanceAndStays)
{
    const OffCase& c = GetParam();
    XrRouteMap map(c.net);
    XrRouteLayer layer(nullptr, nullptr, 1, nullptr, nullptr);
    layer.initialize(map.roads.get(), nullptr);
    XrPtrArray<XrRouteInstructions*> list;
    list.append(map.route(c.from, c.to));
    ASSERT_NE(list.get_item(0), nullptr);
    layer.set_routes(&list, 0);
    const XrRouteInstructions* route = layer.get_active_route();
    ASSERT_NE(route, nullptr);
    XrDriveLeave left;
    const std::vector<XrPoint> points = xr_drive_along_routes(layer, 0, kSpeed, c.leave, XrLeaveWay::Off,
                                                              map.roads.get(), XrString(map.graph_path.c_str()), left);
    ASSERT_GE(points.size(), 2u);
    EXPECT_LE(largest_step(points), kSpeed + 1);
    if (c.metres_min < 0) {
        ASSERT_NE(left.cannot, nullptr);
        EXPECT_NE(std::strstr(left.cannot, "no straight way leads off the roads"), nullptr) << left.cannot;
        EXPECT_EQ(left.index, -1);
        EXPECT_LE(points.back().distance(c.to), kSpeed);
        return;
    }
    EXPECT_EQ(left.cannot, nullptr) << left.cannot;
    EXPECT_GE(left.metres, c.metres_min);
    EXPECT_LE(left.metres, c.metres_max);
    EXPECT_EQ((left.metres - c.leave) % 50, 0) << left.metres;
    ASSERT_GT(left.index, 0);
    // It leaves from the route, that far into it.
    XrPoint on_route;
    short heading = 0;
    ASSERT_EQ(layer.get_point_on_route(route, &on_route, &heading, left.metres), 0);
    EXPECT_LE(points[left.index].distance(on_route), 1.0);
    expect_off_the_roads(points, left.index, [&](const XrPoint& p) { return metres_from_roads(map.net, p); });
    const XrPoint& at = points[left.index];
    if (c.whole) {
        EXPECT_NEAR(at.distance(points.back()), 720, 1);
    }
    if (c.side != 0) {
        // The cross product of the way driven and the way off: negative to
        // the right (y grows northwards).
        const XrPoint& before = points[left.index - 1];
        const double cross = static_cast<double>(at.x - before.x) * (points.back().y - at.y) -
                             static_cast<double>(at.y - before.y) * (points.back().x - at.x);
        EXPECT_EQ(cross < 0 ? 1 : -1, c.side) << cross;
    }
}

INSTANTIATE_TEST_SUITE_P(Beside, LeavesTheRoads, ::testing::ValuesIn(off_cases()),
                         [](const ::testing::TestParamInfo<OffCase>& info) { return std::string(info.param.name); });

// The town of a real extract's shape that the whole-program leave tests
// drive (curved streets of many short ways, 2.5 km square), compiled by the
// map compiler: routes across it, each left off the roads at a quarter,
// half and three quarters of its way. Each way off ends beyond the off-road
// distance from every road of the map and came near none once that far.
TEST(OffTheRoadsOfATown, EveryWayOffStaysBeyondTheOffRoadDistance)
{
    XrTempRoot root;
    const std::string osm = root.dir() + "/town.osm", folder = root.dir() + "/town";
    ASSERT_EQ(std::system(("python3 " XR_TEST_SOURCE_DIR "/tools/atlantis/make_region.py " + osm + " 2.5 --real").c_str()),
              0);
    XrCompileStats stats;
    std::string error;
    ASSERT_TRUE(xr_compile_osm_file(osm, folder, XrCompileOptions(), stats, error)) << error;
    XrRouteMap map(folder);
    XrMapRoads roads;
    ASSERT_TRUE(roads.load(folder));
    const XrRectangle box = map.roads->get_bounding_box();
    auto place = [&](double east, double north) {
        return XrPoint(box.left + static_cast<int>(east * (box.right - box.left)),
                       box.top + static_cast<int>(north * (box.bottom - box.top)));
    };
    // From and to, as parts of the map's width and height.
    const double legs[][4] = {{0.2, 0.2, 0.8, 0.8},   {0.8, 0.2, 0.2, 0.8},  {0.5, 0.15, 0.5, 0.85},
                              {0.15, 0.5, 0.85, 0.5}, {0.3, 0.7, 0.7, 0.3},  {0.6, 0.6, 0.35, 0.25},
                              {0.25, 0.4, 0.75, 0.6}, {0.9, 0.9, 0.1, 0.1}};
    int tried = 0, left_roads = 0;
    for (const auto& leg : legs) {
        XrRouteLayer layer(nullptr, nullptr, 1, nullptr, nullptr);
        layer.initialize(map.roads.get(), nullptr);
        XrPtrArray<XrRouteInstructions*> list;
        list.append(map.route(place(leg[0], leg[1]), place(leg[2], leg[3])));
        ASSERT_NE(list.get_item(0), nullptr) << leg[0] << "," << leg[1];
        layer.set_routes(&list, 0);
        const int length = layer.get_active_route()->total_length;
        for (const int quarter : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "route " << leg[0] << "," << leg[1] << " " << quarter << "/4");
            XrDriveLeave left;
            const std::vector<XrPoint> points =
                xr_drive_along_routes(layer, 0, kSpeed, length * quarter / 4, XrLeaveWay::Off, map.roads.get(),
                                      XrString(map.graph_path.c_str()), left);
            ++tried;
            EXPECT_LE(largest_step(points), kSpeed + 1);
            if (left.index < 0) {
                EXPECT_NE(left.cannot, nullptr);
                std::printf("a route of %d m, left %d m into it: no way off the roads\n", length, length * quarter / 4);
                continue;
            }
            ++left_roads;
            EXPECT_EQ(left.cannot, nullptr) << left.cannot;
            expect_off_the_roads(points, left.index, [&](const XrPoint& p) { return roads.distance(p); });
            std::printf("a route of %d m, left %d m into it off the roads for %.0f m, ending %.0f m from a road\n",
                        length, left.metres, points[left.index].distance(points.back()), roads.distance(points.back()));
        }
    }
    // Every point asked for has a way off the roads there or on from there.
    EXPECT_EQ(left_roads, tried);
}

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
