// The touch control layer tells its observers when a finger takes one of
// its controls and when it leaves it again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/apps_common/xr_touchctrllayer_maemo.h"
#include "common/gdi/window/window_test_support.h"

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

    // A release with no control taken (the one that closes a menu) tells
    // nobody; a hidden layer takes nothing.
    heard.clear();
    layer.on_release(window.get(), 0, 0);
    layer.set_hidden(true);
    const XrRectangle r = window->get_ctrl_rectangle(XrMapWindow::Control(0));
    EXPECT_TRUE(layer.on_press(window.get(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_TRUE(heard.empty());
}

} // namespace
