// The tablet's hardware keys on the map: how the application object turns
// a key before the map handler sees it (left and right zoom while a route
// is shown, back steps through the highlights), and the select key, which
// opens the menu that fits what is shown.
#include "apps/maemo_map/xr_maemomapapp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/geometry/xr_projection.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_path_resolver.h"
#include "navigator_run.h"
#include "position_double.h"
#include "support/xr_temp_root.h"

namespace {

// The tablet's application object on the demo map, with a position
// provider of the test's own.
class KeyApp : public XrMaemoMapApp {
public:
    KeyApp() : XrMaemoMapApp(nullptr)
    {
        inactivity_timer = std::make_unique<XrMaemoInactivityTimer>(&event_loop, nullptr);
    }
    ~KeyApp() override
    {
        destroy_providers();
        inactivity_timer.reset();
    }
    void create_position_provider() override { register_position_provider(std::make_unique<XrTestPosition>()); }
};

XrPoint at(double lat, double lon)
{
    return XrCoordinate(lon, lat).to_point(XrMapProvider::get_instance()->get_projection());
}

class MapKeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(xr_own_process_display()); }
    ~MapKeysTest() override { forget_map_card_root(); }
    XrTempRoot root;
};

TEST_F(MapKeysTest, KeysAreAdjustedByWhetherARouteIsShown)
{
    xr_install_demo_card(root);
    KeyApp app;
    ASSERT_TRUE(app.construct());
    enum { Up = 0, Down = 1, Left = 2, Right = 3, ZoomIn = 7, ZoomOut = 8, Select = 17, Space = 22, Back = 24 };
    const struct Case {
        bool route;
        int key;
        int adjusted;
        int mode; // 6: back steps through the highlights
    } cases[] = {
        {false, Up, Up, 0},         {false, Down, Down, 0},     {false, Left, Left, 0},
        {false, Right, Right, 0},   {false, ZoomIn, ZoomIn, 0}, {false, ZoomOut, ZoomOut, 0},
        {false, Select, Select, 0}, {false, Space, Space, 0},   {false, Back, Back, 6},
        {true, Up, Up, 0},          {true, Down, Down, 0},      {true, Left, ZoomOut, 0},
        {true, Right, ZoomIn, 0},   {true, ZoomIn, ZoomIn, 0},  {true, ZoomOut, ZoomOut, 0},
        {true, Select, Select, 0},  {true, Space, Space, 0},    {true, Back, Back, 6},
    };
    bool routed = false;
    for (const Case& c : cases) {
        if (c.route && !routed) {
            // Along the demo drive's road.
            const XrPoint from = at(30.99730, -24.0007860), to = at(31.00404, -24.0007860);
            app.app_navigate_to(&from, &to, XrString(L"End"));
            ASSERT_TRUE(xr_run_loop_until([&] { return app.get_route_layer()->get_active_route() != nullptr; }, 20));
            routed = true;
        }
        SCOPED_TRACE(std::string(c.route ? "route, key " : "no route, key ") + std::to_string(c.key));
        int code = c.key;
        EXPECT_EQ(app.adjust_key_code(code), c.mode);
        EXPECT_EQ(code, c.adjusted);
    }
}

bool xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

class SelectKeyTest : public XrDemoDriveTest {};

// With nothing chosen on the map, select opens the radial menu for the
// map's middle; while a route is shown it opens the scroll menu. Back
// closes either.
TEST_F(SelectKeyTest, OpensTheRadialMenuWithoutARouteAndTheScrollMenuWithOne)
{
    const struct Case {
        const char* name;
        bool route;
        const char* closed; // what the navigator says when the menu closes
    } cases[] = {
        {"no route", false, "radial menu: closed"},
        {"route shown", true, "scroll menu: cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XrNavigatorRun navigator(root);
        if (c.route) {
            navigator.start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_DRIVE_DESTINATION=30.995,-24.005"});
            ASSERT_TRUE(navigator.wait_screen(90, [](GdkPixbuf* pb) { return xr_route_pixels(pb) > 300; }))
                << navigator.output();
            // The map's keys wait until the new route has been shown whole.
            ASSERT_TRUE(navigator.wait_said("route preview ended", 1, 60)) << navigator.output();
        } else {
            navigator.start();
            ASSERT_TRUE(xr_wait_map(navigator)) << navigator.output();
        }
        const int windows = xr_visible_windows();
        xdo("key Return");
        // Back only once the menu is up: before, it is the map's key.
        if (c.route)
            EXPECT_TRUE(navigator.wait_screen(20, xr_scroll_menu_shown)) << navigator.output();
        else
            EXPECT_TRUE(xr_run_loop_until([&] { return xr_visible_windows() > windows; }, 20)) << navigator.output();
        xdo("key Escape");
        EXPECT_TRUE(navigator.wait_said(c.closed, 1, 20)) << navigator.output();
        EXPECT_EQ(navigator.said("radial menu: closed") + navigator.said("scroll menu: cancelled"), 1)
            << "one menu, the right one\n" << navigator.output();
        EXPECT_EQ(navigator.terminate(), 0) << navigator.output();
    }
}

} // namespace
