// Map objects: drawing of the three shapes and taps offered to their areas.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/geometry/xr_projection.h"
#include "common/map/xr_mapobject.h"
#include "common/map/xr_mapservices.h"
#include "map_test_support.h"

using namespace xr_map_test;

namespace {

// These tests draw and tap single objects without a layer, so only the projection is supplied.
struct IdentityServices : XrMapEngineServices {
    XrNullProjection projection;
    const XrProjection* get_projection() override { return &projection; }
};

// Records the actions it runs and answers from a table by id.
struct RecordingContext : XrMapObjectActionContext {
    // The log and the deleted flag belong to the test, so they can still be read after the context
    // has deleted itself.
    std::vector<int>* log;
    // Ids for which run_action answers true; any other id is logged but declined.
    std::vector<int> taking;
    bool* deleted;
    RecordingContext(std::vector<int>* log, std::vector<int> taking, bool* deleted)
        : log(log), taking(std::move(taking)), deleted(deleted)
    {
    }
    // The one sign the tests have that the last reference was released.
    ~RecordingContext() override { *deleted = true; }
    bool run_action(int, int id, const XrCoordinate&) override
    {
        // Logged before the answer is looked up, so areas that decline show up in the log too.
        log->push_back(id);
        for (int t : taking)
            if (t == id)
                return true;
        return false;
    }
};

// Like a layer's surroundings but without the layer: services, map, view and a recording device
// context, so an object's own calls can be compared exactly.
struct MapObjectTest : ::testing::Test {
    MapObjectTest() : view(&map)
    {
        set_map_engine_services(&services);
        set_up_view(view);
        dc = xr_recording_dc(800, 480);
        // The recorder is shared by the whole program and may still hold calls from an earlier
        // test.
        XrGdiRecording::instance().clear();
    }
    ~MapObjectTest() override
    {
        XrGDI::delete_dc(dc);
        // The registered pointer leads to a member of this fixture, so it is withdrawn before that
        // member is destroyed.
        set_map_engine_services(nullptr);
    }
    // The drawing calls in order, one a line.
    static std::string calls()
    {
        std::string s;
        char buf[64];
        for (const XrGdiCall& c : XrGdiRecording::instance().get_calls()) {
            if (c.name == "draw_ellipse") {
                std::snprintf(buf, sizeof buf, "ellipse %lld,%lld %lld,%lld", c.args[0], c.args[1], c.args[2],
                              c.args[3]);
                s += buf;
            } else if (c.name == "select_pen") {
                // Colours print with blue in the high byte and red in the low one, so red 255,
                // green 0, blue 0 reads 0000FF. The number after the slash is the pen's width.
                std::snprintf(buf, sizeof buf, "pen %06llX/%lld", c.args[0], c.args[1]);
                s += buf;
            } else if (c.name == "select_brush") {
                std::snprintf(buf, sizeof buf, "brush %06llX", c.args[0]);
                s += buf;
            } else if (c.name == "draw_polygon" || c.name == "draw_polyline") {
                s += c.name == "draw_polygon" ? "polygon" : "line";
                for (const XrPoint& p : c.points)
                    s += " " + std::to_string(p.x) + "," + std::to_string(p.y);
            } else {
                // Skips the line break as well, so calls of other kinds leave no trace in the text
                // and do not affect the expected strings.
                continue;
            }
            s += "\n";
        }
        return s;
    }

    IdentityServices services;
    XrMap map;
    XrMapView view;
    XrDCHandleRec* dc;
};

} // namespace

TEST_F(MapObjectTest, ShapesDrawWithFillAndOutline)
{
    // The view centre (100000, 200000) is at screen (400, 240); 1.6 pixels a
    // unit, y growing north.
    const XrPoint line[] = {XrPoint(100000, 200000), XrPoint(100010, 200000)};
    // The third point is 10 units north of the first, which is 16 pixels up the screen: y 240
    // becomes 224.
    const XrPoint area[] = {XrPoint(100000, 200000), XrPoint(100010, 200000), XrPoint(100000, 200010)};
    struct Case {
        const char* name;
        // Builds the object inside the loop. The lambdas that use the two point arrays hold them
        // by reference, so the arrays must outlive the table.
        std::function<std::unique_ptr<XrMapObject>()> make;
        std::string expected;
    };
    const Case cases[] = {
        {"disc",
            []() -> std::unique_ptr<XrMapObject> {
                // The radius is in pixels and does not grow with the scale: 400 - 8 and 400 + 8
                // give 392 and 408.
                return std::make_unique<XrMapPointObject>(XrPoint(100000, 200000), 8, 255, 0, 0);
            },
            "brush 0000FF\nellipse 392,232 408,248\n"},
        {"disc with outline",
            []() -> std::unique_ptr<XrMapObject> {
                auto o = std::make_unique<XrMapPointObject>(XrCoordinate(100000, 200000), 8, 255, 0, 0);
                // A disc's outline is not a pen line. The full disc is filled in the outline
                // colour, then a smaller one in the disc's own colour on top, 2 pixels in on each
                // side: 392 to 408 becomes 394 to 406.
                o->set_outline(2, 0, 0, 255);
                return o;
            },
            "brush FF0000\nellipse 392,232 408,248\nbrush 0000FF\nellipse 394,234 406,246\n"},
        {"line with outline 2 of width 6",
            [&]() -> std::unique_ptr<XrMapObject> {
                auto o = std::make_unique<XrMapPolyline>(line, 2, 6, 0, 255, 0);
                // For a line the outline is taken once from the whole width: a pen of 6 in the
                // outline colour, then one of 6 - 2 = 4 along the same points. The order matters,
                // since the wide stroke would cover the narrow one.
                o->set_outline(2, 0, 0, 0);
                return o;
            },
            "pen 000000/6\nline 400,240 416,240\npen 00FF00/4\nline 400,240 416,240\n"},
        {"line without points",
            []() -> std::unique_ptr<XrMapObject> { return std::make_unique<XrMapPolyline>(4, 0, 255, 0); }, ""},
        {"polygon without outline",
            [&]() -> std::unique_ptr<XrMapObject> { return std::make_unique<XrMapPolygon>(area, 3, 1, 2, 3); },
            "brush 030201\npolygon 400,240 416,240 400,224\n"},
        {"polygon with outline",
            [&]() -> std::unique_ptr<XrMapObject> {
                auto o = std::make_unique<XrMapPolygon>(area, 3, 1, 2, 3);
                // The polygon is filled first and its outline is stroked after it as a line that
                // repeats the first point, because a polyline does not close itself.
                o->set_outline(3, 9, 9, 9);
                return o;
            },
            "brush 030201\npolygon 400,240 416,240 400,224\npen 090909/3\nline 400,240 416,240 400,224 400,240\n"},
        {"count below 1 appends nothing",
            [&]() -> std::unique_ptr<XrMapObject> { return std::make_unique<XrMapPolygon>(area, 0, 1, 2, 3); }, ""},
        // World (0, 0) lies 160000 pixels west and 320000 south of the centre.
        {"disc without points at world (0, 0)",
            []() -> std::unique_ptr<XrMapObject> {
                auto o = std::make_unique<XrMapPointObject>(XrPoint(100000, 200000), 2, 0, 0, 0);
                // Without points a disc falls back to (0, 0), where a line draws nothing. The
                // centre is then x 400 - 160000 = -159600 and y 240 + 320000 = 320240, and the
                // radius of 2 gives the sides.
                o->clear_points();
                return o;
            },
            "brush 000000\nellipse -159602,320238 -159598,320242\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<XrMapObject> object = c.make();
        // Emptied for each case, so that the text compared below holds the calls of one object.
        XrGdiRecording::instance().clear();
        object->draw(dc, &view);
        EXPECT_EQ(calls(), c.expected);
    }
}

// Points given as coordinates pass through the projection, which here leaves the numbers alone.
// add_coordinate appends at the end, and get_point gives the first point, or (0, 0) when there is
// none.
TEST_F(MapObjectTest, PointsFromCoordinatesAndClearing)
{
    const XrCoordinate coords[] = {XrCoordinate(10, 20), XrCoordinate(30, 40)};
    XrMapPolyline line(coords, 2, 3, 0, 0, 0);
    EXPECT_TRUE(line.add_coordinate(XrCoordinate(50, 60)));
    ASSERT_EQ(line.get_points().get_num_items(), 3);
    EXPECT_EQ(*line.get_points().get_item_ptr(2), XrPoint(50, 60));
    EXPECT_EQ(line.get_point(), XrPoint(10, 20));
    line.clear_points();
    EXPECT_EQ(line.get_point(), XrPoint(0, 0));
}

TEST_F(MapObjectTest, TapRunsTheFirstAreaThatTakesIt)
{
    // Screen (400, 240) is world (100000, 200000).
    struct Case {
        const char* name;
        // The ids the context accepts; run holds the ids expected in the log, in the order in
        // which the areas were added.
        std::vector<int> taking;
        bool result;
        std::vector<int> run;
    };
    const Case cases[] = {
        {"first takes it", {1, 2}, true, {1}},
        {"first declines, second takes it", {2}, true, {1, 2}},
        {"none takes it", {}, false, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> log;
        bool deleted = false;
        {
            // No reference is taken here, so the three areas hold the only ones and the context
            // lives exactly as long as the object's areas.
            auto* context = new RecordingContext(&log, c.taking, &deleted);
            XrMapPointObject disc(XrPoint(100000, 200000), 5, 0, 0, 0);
            disc.add_hot_spot(XrCoordinate(100000, 200000), 5, 1, context);
            disc.add_screen_rect(XrRectangle(390, 230, 410, 250), 2, context);
            // Given in world units, unlike the rectangle above: it covers screen x 560 to 720 and
            // y 80 upwards, far from the tap. Id 3 must therefore not run even when both others
            // decline.
            disc.add_action_area(XrCoordinate(100100, 200100), XrCoordinate(100200, 200200), 3, context);
            EXPECT_EQ(disc.get_area_count(), 3);
            EXPECT_EQ(disc.handle_tap(0, 400, 240, &view), c.result);
            EXPECT_EQ(log, c.run);
            // The object still exists and its areas still hold the context, whether or not an area
            // took the tap.
            EXPECT_FALSE(deleted);
        }
        // The object's areas released the shared context.
        EXPECT_TRUE(deleted);
    }
}

TEST_F(MapObjectTest, MissAndClearedAreasRunNothing)
{
    std::vector<int> log;
    bool deleted = false;
    auto* context = new RecordingContext(&log, {1}, &deleted);
    // Lets the context survive clear_areas, so the test can tell the areas' references from its
    // own.
    context->add_ref();
    XrMapPointObject disc(XrPoint(100000, 200000), 5, 0, 0, 0);
    disc.add_hot_spot(XrCoordinate(100000, 200000), 5, 1, context);
    // Six pixels to the side misses a hot spot of 5.
    EXPECT_FALSE(disc.handle_tap(0, 406, 240, &view));
    // Five pixels off in both directions still hits, though the straight distance is about 7: a
    // hot spot is a square with its edges included, not a circle.
    EXPECT_TRUE(disc.handle_tap(0, 405, 235, &view));
    disc.clear_areas();
    EXPECT_EQ(disc.get_area_count(), 0);
    EXPECT_FALSE(disc.handle_tap(0, 400, 240, &view));
    // Just the one hit is logged; neither the miss nor the tap after clearing ran the action.
    EXPECT_EQ(log, std::vector<int>{1});
    EXPECT_FALSE(deleted);
    // The areas gave theirs up in clear_areas, so this is the last reference and the context
    // deletes itself.
    context->release();
    EXPECT_TRUE(deleted);
}
