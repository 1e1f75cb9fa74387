// The touch control layer tells its observers when a finger takes one of
// its controls and when it leaves it again, finds the control under a
// finger, draws the guidance buttons only where the map window lays them
// out and shows the fix icon for a while in full screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/apps_common/xr_appproviders.h"
#include "apps/apps_common/xr_touchctrllayer_maemo.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/gdi/window/window_test_support.h"
#include "common/map/xr_routelayer.h"
#include "tests/support/xr_recording_loop.h"

namespace {

struct Heard : XrTouchCtrlLayerObserver {
    Heard(const char* name, std::vector<std::string>& log) : name(name), log(log) {}
    void on_touch_ctrl_event(bool flag, int value) override
    {
        log.push_back(name + (flag ? " on " : " off ") + std::to_string(value));
    }
    std::string name;
    std::vector<std::string>& log;
};

class TouchLayerTest : public XrWindowFixture {
protected:
    XrRecordingLoop loop;
    XrRouteLayer route{&loop, nullptr, 1, nullptr, nullptr};
};

TEST_F(TouchLayerTest, ObserversHearAControlTakenAndLeftInTheirOrder)
{
    XrTouchCtrlLayer layer("touch_ctrl", nullptr, nullptr, &route);
    std::vector<std::string> heard;
    Heard first("first", heard), second("second", heard), gone("gone", heard);
    layer.add_observer(&first);
    layer.add_observer(&gone);
    layer.add_observer(&second);
    layer.remove_observer(&gone);

    // Touch control 4 is the zoom-in button (window control 0), 5 the
    // zoom-out button (window control 1).
    struct {
        XrMapWindow::Control control;
        int index;
    } cases[] = {{XrMapWindow::Control(0), 4}, {XrMapWindow::Control(1), 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        heard.clear();
        const XrRectangle r = window->get_ctrl_rectangle(c.control);
        ASSERT_GT(r.right, r.left);
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        EXPECT_FALSE(layer.on_press(window.get(), x, y)) << "the press is the layer's";
        EXPECT_EQ(layer.get_pressed_touch_control(), c.index);
        EXPECT_FALSE(layer.on_release(window.get(), x, y)) << "the release is the layer's";
        const std::string n = std::to_string(c.index);
        EXPECT_EQ(heard, (std::vector<std::string>{"first on " + n, "second on " + n, "first off " + n,
                                                   "second off " + n}));
    }

    // A forgotten press (a menu took the finger) lets the control go
    // without a tap; with no control taken it tells nobody. A hidden layer
    // takes nothing.
    const XrRectangle r = window->get_ctrl_rectangle(XrMapWindow::Control(0));
    heard.clear();
    EXPECT_FALSE(layer.on_press(window.get(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
    layer.forget_press(window.get());
    EXPECT_EQ(layer.get_pressed_touch_control(), -1);
    EXPECT_EQ(heard, (std::vector<std::string>{"first on 4", "second on 4", "first off 4", "second off 4"}));
    heard.clear();
    layer.forget_press(window.get());
    layer.set_hidden(true);
    EXPECT_TRUE(layer.on_press(window.get(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_TRUE(heard.empty());
}

// The application's route provider of a route with waypoints; the route
// layer has no route unless a test gives it one.
class WaypointsOnly : public XrRouteProvider {
public:
    WaypointsOnly() : layer(&loop, nullptr, 1, nullptr, nullptr) {}
    XrRouteLayer* get_route_layer2() override { return &layer; }
    bool has_waypoints() override { return true; }

    XrRecordingLoop loop;
    XrRouteLayer layer;
};

// With waypoints but no computed route (a search, or navigating without a
// fix) the window keeps its layout without guidance controls: no guidance
// picture may land on the zoom-in button at the corner. With a computed
// route each picture lies on its control.
TEST_F(TouchLayerTest, GuidancePicturesOnlyWhereTheWindowLaysThemOut)
{
    constexpr XrColorHandle kKey = 0xFF00FF, kGuidance = 0x00FF00;
    const std::string images = root->make_dirs("/usr/share/kestrova/images");
    for (const char* name : {"navigation01_up_half.png", "blank_up_half.png", "navigation02_up_half.png",
                             "navigation03_up_half.png", "navigation04_up_half.png"})
        xr_write_png(images + "/" + name, 40, 40, kGuidance);
    WaypointsOnly routes;
    XrAppProviders own;
    own.route = &routes;
    XrTouchCtrlLayer layer("touch_ctrl", nullptr, nullptr, nullptr);
    layer.set_providers(&own);
    layer.load_bitmaps();

    for (const bool computed : {false, true}) {
        SCOPED_TRACE(computed ? "computed route" : "waypoints only");
        services.route = computed;
        window->update_layout();
        XrTestDC screen(800, 480, kKey);
        XrTouchCtrlLayer::draw_callback(screen.dc, window.get(), &layer);
        const XrTestPixels pixels(screen.dc);
        const XrRectangle zoom_in = window->get_ctrl_rectangle(XrMapWindow::Control(0));
        EXPECT_EQ(pixels.count(kGuidance, zoom_in.left, zoom_in.top, zoom_in.right, zoom_in.bottom), 0)
            << "a guidance picture over the zoom-in button";
        for (int c = 8; c <= 11; ++c) {
            SCOPED_TRACE(c);
            const XrRectangle r = window->get_ctrl_rectangle(XrMapWindow::Control(c));
            EXPECT_EQ(r.right > r.left, computed);
            if (computed) {
                EXPECT_EQ(pixels.at(r.left + 5, r.top + 5), kGuidance);
            }
        }
        if (!computed) {
            EXPECT_EQ(pixels.count(kGuidance), 0) << "no guidance picture anywhere";
        }
    }
    services.route = false;
    window->update_layout();
}

// A control narrower or lower than 15 pixels is hit within a wider area,
// grown on each side by the shortfall; one of 15 or more pixels as it is.
TEST(TouchArea, NarrowControlsGrowByTheirShortfallOnEachSide)
{
    const struct Case {
        const char* name;
        XrRectangle control, area;
    } cases[] = {
        {"10 wide: 20 wide", {100, 200, 110, 240}, {95, 200, 115, 240}},
        {"14 wide: 16 wide", {100, 200, 114, 240}, {99, 200, 115, 240}},
        {"15 wide: as it is", {100, 200, 115, 240}, {100, 200, 115, 240}},
        {"10 high: 20 high", {100, 200, 140, 210}, {100, 195, 140, 215}},
        {"10 by 10: 20 by 20", {100, 200, 110, 210}, {95, 195, 115, 215}},
        {"a button: as it is", {0, 0, 55, 55}, {0, 0, 55, 55}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XrTouchCtrlLayer::touch_area(c.control), c.area) << c.name;
}

// A finger finds the touch control of the window control under it, up to
// the rectangle's edges and not past them (the window's controls are wide
// enough to be hit as they are).
TEST_F(TouchLayerTest, FingerHitsATouchControlUpToItsEdges)
{
    XrTouchCtrlLayer layer("touch_ctrl", nullptr, nullptr, &route);
    const struct Case {
        int window_control, touch_control;
    } cases[] = {{0, 4}, {1, 5}, {6, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window_control);
        const XrRectangle r = window->get_ctrl_rectangle(XrMapWindow::Control(c.window_control));
        ASSERT_GE(r.right - r.left, XrTouchCtrlLayer::MIN_TOUCH_SIZE);
        ASSERT_GE(r.bottom - r.top, XrTouchCtrlLayer::MIN_TOUCH_SIZE);
        const int mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
        const struct Probe {
            int x, y;
            bool hit;
        } probes[] = {{r.left, my, true},       {r.right - 1, my, true}, {mx, r.top, true},
                      {mx, r.bottom - 1, true}, {r.left - 1, my, false}, {r.right, my, false},
                      {mx, r.top - 1, false},   {mx, r.bottom, false}};
        for (const Probe& p : probes)
            EXPECT_EQ(layer.hittest(nullptr, p.x, p.y, &route) == c.touch_control, p.hit) << p.x << "," << p.y;
    }
    // Window controls 2 to 5 have no rectangle: their touch controls (0 to
    // 3) take no finger, not even at the window's top-left corner, where
    // the zoom-in button (touch control 4) is.
    for (int control = 2; control <= 5; ++control) {
        const XrRectangle r = window->get_ctrl_rectangle(XrMapWindow::Control(control));
        EXPECT_TRUE(r.right <= r.left && r.bottom <= r.top) << control;
    }
    EXPECT_EQ(layer.hittest(nullptr, 0, 0, &route), 4);
    EXPECT_EQ(layer.hittest(nullptr, 14, 14, &route), 4);
    // Without a route layer to test against the call is a fault.
    EXPECT_DEATH(layer.hittest(nullptr, 0, 0, nullptr), "rl");
}

// Without a route the window lays out one guidance control, 7, where the
// compass is drawn: a finger on it is the layer's (a tap there turns the
// map north up) and does not reach the map below.
TEST_F(TouchLayerTest, TheCompassIsAControlWithoutARoute)
{
    XrTouchCtrlLayer layer("touch_ctrl", nullptr, nullptr, &route);
    std::vector<std::string> heard;
    Heard observer("compass", heard);
    layer.add_observer(&observer);
    const XrRectangle compass = window->get_ctrl_rectangle(XrMapWindow::Control(7));
    ASSERT_GT(compass.right, compass.left);
    for (int c = 8; c <= 14; ++c) {
        const XrRectangle r = window->get_ctrl_rectangle(XrMapWindow::Control(c));
        EXPECT_FALSE(r.right > r.left && r.bottom > r.top) << "control " << c << " laid out without a route";
    }
    const int x = (compass.left + compass.right) / 2, y = (compass.top + compass.bottom) / 2;
    EXPECT_FALSE(layer.on_press(window.get(), x, y)) << "the press is the layer's";
    EXPECT_EQ(layer.get_pressed_guidance_control(), 7);
    EXPECT_FALSE(layer.is_dragging());
    EXPECT_FALSE(layer.on_release(window.get(), x, y)) << "the release is the layer's";
    EXPECT_EQ(layer.get_pressed_guidance_control(), -1);
    EXPECT_EQ(heard, (std::vector<std::string>{"compass on 107", "compass off 107"}));
}

std::uint32_t fake_now = 0;
std::uint32_t fake_clock() { return fake_now; }

// Without a route the GPS state shows in full screen only; a fix shows for
// 5 seconds from when it was first shown there (time in the normal layout
// does not count) and again after another state came in between.
TEST_F(TouchLayerTest, FixIconShowsForFiveSecondsOfFullScreen)
{
    constexpr XrColorHandle kKey = 0xFF00FF, kFix = 0x00FF00, kNoFix = 0x00FFFF;
    const std::string images = root->make_dirs("/usr/share/kestrova/images");
    xr_write_png(images + "/gps_green.png", 20, 20, kFix);
    xr_write_png(images + "/gps_yellow.png", 20, 20, kNoFix);
    XrTouchCtrlLayer layer("touch_ctrl", nullptr, nullptr, nullptr);
    layer.load_bitmaps();
    layer.set_tick_source(&fake_clock);
    services.position_provider = services.position_active = true;
    const struct Step {
        const char* name;
        bool full, fix;
        std::uint32_t now;
        XrColorHandle shown; // kKey: no icon
    } steps[] = {
        {"normal layout", false, true, 100000, kKey},
        {"normal layout, 6 s on", false, true, 106000, kKey},
        {"full screen: first shown", true, true, 106000, kFix},
        {"4999 ms shown", true, true, 110999, kFix},
        {"5000 ms shown", true, true, 111000, kKey},
        {"fix lost", true, false, 112000, kNoFix},
        {"fix back", true, true, 113000, kFix},
        {"normal layout again", false, true, 114000, kKey},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        window->set_fullscreen(s.full);
        services.fix = s.fix;
        fake_now = s.now;
        XrTestDC screen(800, 480, kKey);
        XrTouchCtrlLayer::draw_callback(screen.dc, window.get(), &layer);
        EXPECT_EQ(XrTestPixels(screen.dc).at(750, 30), s.shown);
    }
    window->set_fullscreen(false);
}

} // namespace
