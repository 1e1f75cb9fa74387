// The touch control layer tells its observers when a finger takes one of
// its controls and when it leaves it again, and draws the guidance buttons
// only where the map window lays them out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

using TouchLayerTest = XrWindowFixture;

TEST_F(TouchLayerTest, ObserversHearAControlTakenAndLeftInTheirOrder)
{
    XrTouchCtrlLayer layer("touch_ctrl", nullptr, nullptr, nullptr);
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

// The registered route provider of a route with waypoints; the route layer
// has no route unless a test gives it one.
class WaypointsOnly : public XrRouteProvider {
public:
    WaypointsOnly() : layer(&loop, nullptr, 1, nullptr, nullptr)
    {
        XrSingleton::set_instance(XrString(L"XrRouteProvider"), static_cast<XrRouteProvider*>(this));
    }
    ~WaypointsOnly() override { XrSingleton::set_instance(XrString(L"XrRouteProvider"), nullptr); }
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
    XrTouchCtrlLayer layer("touch_ctrl", nullptr, nullptr, nullptr);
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

} // namespace
