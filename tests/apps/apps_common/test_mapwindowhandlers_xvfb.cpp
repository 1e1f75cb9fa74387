// The map window's handlers on a bare map view: the default keys and view
// history, the zoom ladder, the route-step distance, the forwarding base,
// and input with no map open.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "apps/apps_common/xr_defaultwindoweventhandler.h"
#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_naviapphandler.h"
#include "apps/apps_common/xr_navistephandler.h"
#include "apps/maemo_map/navigator_run.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapview.h"
#include "common/geometry/xr_polygon.h"
#include "common/map/xr_layer.h"

namespace {

// Calls the map window's input handlers directly with key codes and pixel positions, then reads
// the scale, centre and rotation back from the view. The fixture ties one default handler to a
// bare view at scale 10000, so its tests start from the same state and put the view back with
// at_scale between cases. The zoom ladder and the route-step distance are static calculations,
// checked from tables without a view. The last two tests cover a handler with no manager behind it
// and a whole app that has opened no map.
class ViewFixture : public ::testing::Test {
protected:
    ViewFixture() : view(&map)
    {
        view.set_screen_size(XrSize(800, 480));
        view.set_visible_rect(XrRectangle(0, 0, 800, 480));
        view.set_default_scale_reference();
        view.set_max_scale(200000000);
        // EXPECT rather than ASSERT: the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(view.set_center_and_scale(&centre, 10000, true));
    }

    // A failed ASSERT here leaves only this helper; the calling test goes on.
    void at_scale(std::uint32_t scale) { ASSERT_TRUE(view.set_center_and_scale(&centre, scale, true)); }

    // The order of these members matters: the view takes the map's address and the handler the
    // view's, so each must be built after the one it points to and destroyed before it.
    const XrPoint centre{100000, 200000};
    XrMap map;
    XrMapView view;
    XrDefaultWindowEventHandler handler{&view};
};

struct KeyCase {
    int key;
    std::uint32_t from, to;
};

TEST_F(ViewFixture, ZoomKeysScaleByTheirFactorsAndKeepTheCentre)
{
    // Zooming in multiplies by a factor that depends on the scale, and zooming out divides by it:
    // 100000 x 0.75 = 75000, but 100001 x 0.66 = 66000 and 400000 x 0.6 = 240000; outwards, 300000
    // / 0.66 = 454545 and 90000 / 0.75 = 120000. The pair 100000 and 100001 pins the edge between
    // the first two factors.
    const KeyCase cases[] = {
        {XrMapWindow::KeyF7, 100000, 75000},  {XrMapWindow::KeyF7, 100001, 66000},
        {XrMapWindow::KeyF7, 400000, 240000}, {XrDefaultWindowEventHandler::KeyZoomIn, 100000, 75000},
        {XrMapWindow::KeyF8, 300000, 454545}, {XrDefaultWindowEventHandler::KeyZoomOut, 90000, 120000},
        {XrMapWindow::KeyF8, 600000, 1000000},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.from);
        at_scale(c.from);
        EXPECT_EQ(handler.handle_key(c.key, nullptr), 1);
        // The factors leave fractions (100001 x 0.66 = 66000.66), so either rounding is accepted.
        EXPECT_NEAR(static_cast<double>(view.get_scale_value()), c.to, 1.0);
        EXPECT_EQ(view.get_centre(), centre);
    }
    // A code the handler does not know is not taken.
    EXPECT_EQ(handler.handle_key(XrMapWindow::KeyReturn, nullptr), 0);
}

TEST_F(ViewFixture, ArrowsPanByAThirdAndRotationKeysTurn)
{
    // Taken once, before the first pan: a pan keeps the size of the rectangle, so the same width
    // and height serve for both arrows.
    const XrRectangle r = view.get_world_rect();
    EXPECT_EQ(handler.handle_key(XrMapWindow::KeyRight, nullptr), 1);
    EXPECT_EQ(view.get_centre().x, centre.x + (r.right - r.left) / 3);
    EXPECT_EQ(handler.handle_key(XrMapWindow::KeyUp, nullptr), 1);
    EXPECT_EQ(view.get_centre().y, centre.y + (r.bottom - r.top) / 3);
    EXPECT_EQ(handler.handle_key(XrDefaultWindowEventHandler::KeyRotateLeft, nullptr), 1);
    EXPECT_EQ(view.get_rotation(), 10);
    EXPECT_EQ(handler.handle_key(XrDefaultWindowEventHandler::KeyRotateRight, nullptr), 1);
    EXPECT_EQ(handler.handle_key(XrDefaultWindowEventHandler::KeyRotateRight, nullptr), 1);
    // Each press turns by 10 degrees: from 10, two turns to the right give 0 and then 350, not
    // -10.
    EXPECT_EQ(view.get_rotation(), 350);
    EXPECT_EQ(handler.handle_key(XrDefaultWindowEventHandler::KeyNorth, nullptr), 1);
    EXPECT_EQ(view.get_rotation(), 0);
    // Every step went to the history: back through them to the start.
    while (handler.step_back(&view)) {
    }
    EXPECT_EQ(view.get_centre(), centre);
}

// The perspective view: its rectangle reaches far ahead, so an arrow moves
// the map 100 units (at the scale base of 1000), turned with the view.
TEST_F(ViewFixture, ArrowsInThePerspectiveViewPanAFixedStep)
{
    view.set_3d_parameters(1000, 200, 80, 1000, 3500, 400);
    map.set_3d(true);
    ASSERT_TRUE(view.is_3d());
    // With the view turned by 90, Up moves the centre by (-100, 0) instead of (0, 100): the step
    // follows the screen's upward direction, not the map's north.
    const struct {
        int key, rotation;
        XrPoint moved;
    } cases[] = {
        {XrMapWindow::KeyRight, 0, {100, 0}}, {XrMapWindow::KeyLeft, 0, {-100, 0}},
        {XrMapWindow::KeyUp, 0, {0, 100}},    {XrMapWindow::KeyDown, 0, {0, -100}},
        {XrMapWindow::KeyUp, 90, {-100, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key * 1000 + c.rotation);
        // Puts the centre back, so that no case starts from where the last one panned to.
        at_scale(10000);
        view.set_rotation(c.rotation);
        const XrPoint before = view.get_centre();
        EXPECT_EQ(handler.handle_key(c.key, nullptr), 1);
        EXPECT_NEAR(view.get_centre().x - before.x, c.moved.x, 1);
        EXPECT_NEAR(view.get_centre().y - before.y, c.moved.y, 1);
    }
}

// A layer that keeps the square it was asked to pick in.
class PickArea : public XrLayer {
public:
    // The map owns the layer once it is added, so the result goes out through a reference to the
    // test's own rectangle, which must still exist whenever a pick runs.
    explicit PickArea(XrRectangle& box) : box(box) {}
    bool pick(const XrPolygon& area, XrMapView*, XrMapItems*) override
    {
        box = *area.get_bounding_box();
        return true;
    }
    XrRectangle& box;
};

// A tap picks in a square around the point: in the perspective view its
// side is the distance that 12 pixels reach at the tap.
TEST_F(ViewFixture, APerspectiveTapPicksASquareOfTheDistanceOf12Pixels)
{
    XrRectangle box;
    ASSERT_TRUE(map.add_layer(std::make_unique<PickArea>(box), XrString(L"pick")));
    view.set_3d_parameters(1000, 200, 80, 1000, 3500, 400);
    view.set_tilt(44);
    map.set_3d(true);
    // The turned cases show that the square stays aligned with the map's axes: a square turned by
    // 45 degrees with the view would have a bounding box about 1.41 times as wide.
    for (int rotation : {0, 30, 45}) {
        SCOPED_TRACE(rotation);
        at_scale(10000);
        view.set_rotation(rotation);
        view.update_3d();
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        view.screen_to_world_3d(400, 300, 0, x0, y0);
        view.screen_to_world_3d(412, 300, 0, x1, y1);
        // In a turned view the 12 pixels run slantwise across the map, so their length needs both
        // differences.
        const int side = static_cast<int>(std::hypot(double(x1) - x0, double(y1) - y0));
        // Keeps the checks below meaningful: with a side near zero, their tolerance of 1 would
        // accept almost anything.
        ASSERT_GT(side, 2);
        handler.pointer_down(400, 300, 1, nullptr);
        handler.pointer_up(400, 300, XrDefaultWindowEventHandler::FlagTap, nullptr);
        // The square reaches a whole number of units to each side of the tap, so an odd side loses
        // one: 25 gives 12 + 12 = 24.
        EXPECT_NEAR(box.right - box.left, side / 2 * 2, 1);
        EXPECT_NEAR(box.bottom - box.top, side / 2 * 2, 1);
    }
}

TEST_F(ViewFixture, OverviewKeyTwiceReturnsToTheScaleBefore)
{
    at_scale(12000);
    EXPECT_EQ(handler.handle_key(XrDefaultWindowEventHandler::KeyOverview, nullptr), 1);
    EXPECT_EQ(view.get_scale_value(), 200000u);
    EXPECT_EQ(handler.handle_key(XrDefaultWindowEventHandler::KeyOverview, nullptr), 1);
    EXPECT_EQ(view.get_scale_value(), 12000u);
    // -1 means that no scale is remembered, so the next press would zoom to the overview again.
    EXPECT_EQ(handler.get_overview_scale(), -1);
}

TEST_F(ViewFixture, HistoryKeepsTheLastFiftyViews)
{
    for (int i = 0; i < 51; ++i) {
        const XrPoint p(centre.x + 10 * i, centre.y);
        ASSERT_TRUE(view.set_center_and_scale(&p, 10000, true));
        // The view is saved after it has moved, so the first step back restores the view already
        // shown (i = 50) and the fiftieth restores i = 1.
        handler.push_view(&view);
    }
    EXPECT_EQ(handler.history_count(), 50);
    int restored = 0;
    while (handler.step_back(&view))
        ++restored;
    EXPECT_EQ(restored, 50);
    // The oldest view (i = 0) was overwritten; the first kept is i = 1.
    EXPECT_EQ(view.get_centre().x, centre.x + 10);
    // With the history used up, a further step reports false; the loops that step back to the
    // start rely on this to end.
    EXPECT_FALSE(handler.step_back(&view));
}

TEST_F(ViewFixture, DragOfTwentyPixelsZoomsAndNineteenIsATap)
{
    // 19 pixels each way: a tap, which centres the map on the point.
    handler.pointer_down(400, 240, 1, nullptr);
    handler.pointer_up(419, 259, 0, nullptr);
    EXPECT_EQ(view.get_scale_value(), 10000u);
    EXPECT_NE(view.get_centre(), centre);
    // 20 pixels to the right: a zoom into the dragged rectangle.
    at_scale(10000);
    handler.pointer_down(400, 240, 1, nullptr);
    handler.pointer_up(600, 360, 0, nullptr);
    EXPECT_LT(view.get_scale_value(), 10000u);
    // Right to left: zoom out, by at most 15.
    at_scale(10000);
    handler.pointer_down(400, 240, 1, nullptr);
    // Only 5 pixels to the left, but 21 upwards, which is enough for a drag. Fitting 800 x 480
    // into so small a box would ask for far more than 15 times, so the limit decides: 10000 x 15 =
    // 150000.
    handler.pointer_up(395, 219, 0, nullptr);
    EXPECT_EQ(view.get_scale_value(), 150000u);
    // Flag 0x20 ends a drag without zooming.
    at_scale(10000);
    handler.pointer_down(400, 240, 1, nullptr);
    handler.pointer_up(600, 360, XrDefaultWindowEventHandler::FlagNoZoom, nullptr);
    EXPECT_EQ(view.get_scale_value(), 10000u);
    // The centre is checked too: a drag ended this way must not be taken for a tap, which would
    // move the map.
    EXPECT_EQ(view.get_centre(), centre);
}

struct LadderCase {
    std::uint32_t from;
    bool zoom_in;
    std::uint32_t to;
};

TEST(ZoomLadder, StepsToTheNeighbouringValue)
{
    // A scale between two rungs goes to the next one in the direction asked: 7650 zooms in to
    // 6242. At the ends the scale stays (2500 inwards, 100000000 outwards), and 200000000, above
    // the top rung, zooms in to that rung.
    const LadderCase cases[] = {
        {2600, true, 2500},       {2550, true, 2500},          {3400, true, 3325},
        {2500, true, 2500},       {7650, true, 6242},          {40000, false, 42615},
        {6242, false, 8809},      {100000000, false, 100000000}, {200000000, true, 100000000},
    };
    for (const LadderCase& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(XrNaviAppHandler::ladder_target(c.from, c.zoom_in), c.to);
    }
}

struct StepCase {
    std::uint32_t scale;
    bool is_3d;
    int elapsed_ms;
    double step;
};

TEST(RouteStep, DistanceFollowsTheScaleOrTheKeyRate)
{
    // In 2D only the scale counts: 1100000 gives 2000 whether the elapsed time is -1 or 300. In 3D
    // the time since the last key decides, 36.11 at 300 ms and 57.78 at 800 ms, until at 1200 ms
    // the distance for the scale applies again.
    const StepCase cases[] = {
        {5500, false, -1, 12},       {11000000, false, -1, 10000}, {1100000, false, -1, 2000},
        {1100000, true, 300, 36.11}, {1100000, true, 800, 57.78},  {1100000, true, 1200, 2000},
        {1100000, false, 300, 2000},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.elapsed_ms);
        EXPECT_NEAR(XrNaviStepHandler::step_distance(c.scale, c.is_3d, c.elapsed_ms), c.step, 0.01);
    }
}

TEST(WindowEventHandler, WithoutAManagerOnlyTapAndHoldGoesOn)
{
    XrWindowEventHandler handler;
    EXPECT_EQ(handler.handle_key(XrMapWindow::KeyUp, nullptr), 0);
    EXPECT_EQ(handler.pointer_down(1, 2, 1, nullptr), 0);
    EXPECT_EQ(handler.pointer_move(1, 2, 0, nullptr), 0);
    // The one call answered with 1 when there is nobody to forward to; 0 means that the input was
    // not taken.
    EXPECT_EQ(handler.can_tap_and_hold(1, 2, nullptr), 1);
    EXPECT_EQ(handler.tap_and_hold(nullptr), 0);
}

// Both hooks are empty, so no position source is created and a request to quit does nothing during
// the test.
class NoMapApp : public XrNaviApp {
public:
    void create_position_provider() override {}
    void exit_application() override {}
};

// No map opened (no providers at all): taps, drags, long presses, keys and
// touch buttons end without touching a map.
TEST(NoMap, InputIsTakenWithoutAMap)
{
    ASSERT_TRUE(xr_own_process_display());
    NoMapApp app;
    app.install_map_handler();
    XrNaviAppHandler* handler = app.get_map_handler();
    ASSERT_NE(handler, nullptr);
    handler->pointer_down(100, 100, 1, nullptr);
    handler->pointer_move(103, 101, 0, nullptr);
    // Moved by 3 and 1 pixels, this press counts as a tap; the next one moves by 100 and 50 and is
    // a drag, so both paths run without a map.
    handler->pointer_up(103, 101, 0, nullptr);
    handler->pointer_down(100, 100, 1, nullptr);
    handler->pointer_move(200, 150, 0, nullptr);
    handler->pointer_up(200, 150, 0, nullptr);
    EXPECT_EQ(handler->can_tap_and_hold(50, 60, nullptr), 1);
    handler->tap_and_hold(nullptr);
    for (int key : {0, 1, 2, 3, 7, 8, 9, 17, 18, 21, 22, 24})
        handler->handle_key(key, nullptr);
    for (int button = 0; button <= 15; ++button) {
        if (button != 11)
            handler->touch_button(button);
    }
    app.handle_command(0x1009, nullptr);
    app.handle_command(0x1004, nullptr);
    // The calls above are mostly made without checking their results: the test passes by getting
    // this far.
    SUCCEED();
}

} // namespace
