// The controller's routing commands: the address dialog by purpose and the
// waypoint it gives, the route commands' calls of the route provider, the
// start of a route browse, and the rectangle a route preview shows.
#include "apps/apps_common/xr_naviapp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "apps/apps_common/xr_naviapphandler.h"
#include "apps/apps_common/xr_touchctrllayer_maemo.h"
#include "common/base/xr_singletonref.h"
#include "common/corvanel_core/impl/xr_routeproviderimpl.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/graph/xr_routeinstructions.h"
#include "common/map/xr_routelayer.h"

#include "apps/maemo_map/navigator_run.h"
#include "apps/maemo_map/position_double.h"
#include "support/xr_temp_root.h"

namespace {

std::string narrow(const XrString& text)
{
    std::string out;
    for (int i = 0; i < text.length(); ++i)
        out += static_cast<char>(text.c_str()[i]);
    return out;
}

// The application: its address dialog answers with the place set here and
// notes how it was opened.
class TestApp : public XrNaviApp {
public:
    void create_position_provider() override
    {
        if (with_position)
            register_position_provider(std::make_unique<XrTestPosition>());
    }
    void exit_application() override {}
    using XrNaviApp::use_route_provider;
    using XrNaviApp::show_address_dialog;
    bool show_address_dialog(const XrString& title, int page, XrPoint& point, XrString& name,
                             const XrPoint* centre) override
    {
        opened.push_back({narrow(title), page, get_dialog_guard(), centre != nullptr ? *centre : XrPoint(-1, -1)});
        if (!choose)
            return false;
        point = place;
        name = XrString(L"Harbour");
        chosen_place_kind = kind;
        chosen_place_id = id;
        return true;
    }
    struct Opened {
        std::string title;
        int page;
        bool guard;
        XrPoint centre; // -1, -1 for none
    };
    std::vector<Opened> opened;
    bool with_position = false; // a position provider, always active
    bool choose = true;
    XrPoint place{5000, 7000};
    int kind = XrMapPoint::TypeCoordinate;
    int id = 0;
};

// A route provider that notes which of its operations were called.
class RouteCalls : public XrRouteProvider {
public:
    RouteCalls() { XrSingleton::set_instance(XrString(L"XrRouteProvider"), static_cast<XrRouteProvider*>(this)); }
    ~RouteCalls() override { XrSingleton::set_instance(XrString(L"XrRouteProvider"), nullptr); }
    bool calculate_route(bool new_route, bool, bool) override
    {
        calls.push_back(std::string("calculate ") + (new_route ? "new" : "again"));
        return false;
    }
    void queue_calculation(bool new_route) override
    {
        calls.push_back(std::string("queue ") + (new_route ? "new" : "again"));
    }
    void recalculate_from_position(bool) override { calls.push_back("recalculate"); }
    void detour() override { calls.push_back("detour"); }
    void browsing_started() override { calls.push_back("browsing"); }
    std::vector<std::string> calls;
};

class NaviAppRoutingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(xr_own_process_display()); }
    XrTempRoot root;
};

// Each purpose opens the dialog with its own title and page; the dialog
// guard is down while the dialog is open and comes back after it.
TEST_F(NaviAppRoutingTest, AddressDialogTakesTitleAndPageFromItsPurpose)
{
    const struct Case {
        int mode;
        const char* title;
        int page;
    } cases[] = {
        {0, "Start point", 1},
        {1, "Destination", 2},
        {2, "Find location", 0},
        {3, "New", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TestApp app;
        XrPoint point;
        XrString name;
        EXPECT_TRUE(app.show_address_dialog(c.mode, point, name, nullptr));
        ASSERT_EQ(app.opened.size(), 1u);
        EXPECT_EQ(app.opened[0].title, c.title);
        EXPECT_EQ(app.opened[0].page, c.page);
        EXPECT_FALSE(app.opened[0].guard);
        EXPECT_TRUE(app.get_dialog_guard());
        EXPECT_EQ(point, app.place);
        EXPECT_EQ(narrow(name), "Harbour");
    }
}

// A chosen plain place brings the road it lies on into the waypoint; the
// id of a point of interest or a favourite is no road and stays out.
TEST_F(NaviAppRoutingTest, WaypointTakesTheRoadOfAPlainPlaceOnly)
{
    const struct Case {
        const char* name;
        int kind;
        int id;
        XrGid road;
    } cases[] = {
        {"street", XrMapPoint::TypeCoordinate, 4711, 4711},
        {"place without road", XrMapPoint::TypeCoordinate, 0, 0},
        {"point of interest", XrMapPoint::TypePoi, 77, 0},
        {"favourite", XrMapPoint::TypeFavourite, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        app.kind = c.kind;
        app.id = c.id;
        XrRouteProvider::XrWaypoint wpt;
        wpt.used = 0;
        wpt.gid = 99;
        ASSERT_TRUE(app.ask_waypoint(wpt, 3, nullptr));
        EXPECT_EQ(app.opened.at(0).title, "New");
        EXPECT_EQ(wpt.used, 1);
        EXPECT_EQ(XrPoint(wpt.x, wpt.y), app.place);
        EXPECT_EQ(narrow(wpt.name), "Harbour");
        EXPECT_EQ(wpt.gid, c.road);
    }
    // Cancelled: the waypoint is left alone.
    TestApp app;
    app.choose = false;
    XrRouteProvider::XrWaypoint wpt;
    wpt.x = 12;
    EXPECT_FALSE(app.ask_waypoint(wpt, 1, nullptr));
    EXPECT_EQ(wpt.x, 12);
}

// The route commands hand their work to the route provider; "calculate
// again" queues it on the provider's timer instead of searching at once.
TEST_F(NaviAppRoutingTest, RouteCommandsCallTheRouteProvider)
{
    const struct Case {
        int command;
        const char* call;
    } cases[] = {
        {0x101A, "recalculate"},
        {0x101B, "queue again"},
        {0x101C, "detour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        RouteCalls route;
        TestApp app;
        app.use_route_provider(&route);
        app.handle_command(c.command, nullptr);
        EXPECT_EQ(route.calls, std::vector<std::string>{c.call});
    }
}

// The first browse step tells the route provider and lets the view turn
// again; later steps of the same browse change neither.
TEST_F(NaviAppRoutingTest, BrowsingStartsOnceUntilItEnds)
{
    RouteCalls route;
    TestApp app;
    app.use_route_provider(&route);
    EXPECT_FALSE(app.is_browsing());
    app.freeze_rotation();
    app.start_browsing();
    EXPECT_TRUE(app.is_browsing());
    EXPECT_TRUE(app.can_follow());
    EXPECT_TRUE(app.is_follow_suspended());
    app.freeze_rotation();
    app.start_browsing();
    EXPECT_FALSE(app.can_follow()) << "a later step let the view turn again";
    EXPECT_EQ(route.calls, std::vector<std::string>{"browsing"});
}

// Navigating without a start: the current position when there is one the
// route can start from, else the start is asked for and the destination's
// dialog opens on it.
TEST_F(NaviAppRoutingTest, NavigateAsksForTheStartOnlyWithoutAUsablePosition)
{
    const XrPoint car(4000, 6000);
    const struct Case {
        const char* name;
        bool position_provider;
        int route_type;
        bool car_on_route_layer;
        std::vector<int> pages;
        int start_used;
        const char* start_name;
        XrPoint destination_centre;
    } cases[] = {
        {"position, car route", true, 0, true, {2}, 0, "Current location", car},
        {"no position", false, 0, true, {1, 2}, 1, "Harbour", XrPoint(5000, 7000)},
        {"route type 4 without the car", true, 4, false, {1, 2}, 1, "Harbour", XrPoint(5000, 7000)},
    };
    xr_install_demo_card(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        app.with_position = c.position_provider;
        ASSERT_TRUE(app.construct());
        auto* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
        ASSERT_NE(settings, nullptr);
        settings->set_route_type(c.route_type);
        if (c.car_on_route_layer)
            app.get_route_layer()->update_position(car, 90, 0.0, false, nullptr, nullptr, 0);
        XrRouteProvider* route = XrRouteProvider::get_instance();

        app.app_navigate_to(nullptr, nullptr, XrString(L""));
        std::vector<int> pages;
        for (const TestApp::Opened& o : app.opened)
            pages.push_back(o.page);
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(app.opened.back().centre, c.destination_centre);
        ASSERT_EQ(route->get_waypoint_count(), 2);
        XrRouteProvider::XrWaypoint start, destination;
        ASSERT_TRUE(route->get_waypoint(0, start));
        ASSERT_TRUE(route->get_waypoint(1, destination));
        EXPECT_EQ(start.used, c.start_used);
        EXPECT_EQ(narrow(start.name), c.start_name);
        EXPECT_EQ(narrow(destination.name), "Harbour");
        EXPECT_TRUE(app.get_dialog_guard());
        EXPECT_TRUE(app.is_follow_enabled());
        app.destroy_providers();
    }
}

XrPoint at(double lat, double lon)
{
    return XrCoordinate(lon, lat).to_point(XrMapProvider::get_instance()->get_projection());
}

// The screen box of world points in the view.
XrRectangle screen_box(XrMapView& view, const std::vector<XrPoint>& points)
{
    XrRectangle box(1 << 30, 1 << 30, -(1 << 30), -(1 << 30));
    for (const XrPoint& p : points) {
        int x = 0, y = 0;
        view.world_to_screen_2d(p.x, p.y, x, y);
        box = XrRectangle(std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                          std::max(box.bottom, y));
    }
    return box;
}

// The application on the demo card, its map view on an 800 x 480 screen;
// its providers end with the helper.
struct AppOnCard {
    explicit AppOnCard(const XrTempRoot& root) : card_installed((xr_install_demo_card(root), true))
    {
        constructed = app.construct() && (layer = app.get_route_layer()) != nullptr;
        app.get_map_view().set_screen_size(XrSize(800, 480));
    }
    ~AppOnCard() { app.destroy_providers(); }
    bool card_installed; // before the application looks for it
    TestApp app;
    XrRouteLayer* layer = nullptr;
    bool constructed = false; // with a route layer
};

// The whole route's preview shows the route and its flags (the destination
// lies off the road) 40 pixels clear of the edges, and clear of the buttons
// and of what the panels and the toolbar hide.
TEST_F(NaviAppRoutingTest, WholeRoutePreviewKeepsRouteAndFlagsInTheFreePart)
{
    AppOnCard shell(root);
    ASSERT_TRUE(shell.constructed);
    TestApp& app = shell.app;
    XrRouteLayer* layer = shell.layer;
    XrMapView& view = app.get_map_view();

    const struct Case {
        const char* name;
        int visible_width, visible_height;
    } cases[] = {{"whole screen", 800, 480}, {"panel on the right, toolbar below", 580, 420}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.set_visible_rect(XrRectangle(0, 0, c.visible_width, c.visible_height));
        const XrPoint from = at(30.99730, -24.0007860), to = at(31.00404 + 0.0005, -24.0007860 + 0.0030);
        app.app_navigate_to(&from, &to, XrString(L"End"));
        ASSERT_TRUE(xr_run_loop_until([&] { return layer->get_active_route() != nullptr; }, 20));
        ASSERT_TRUE(xr_run_loop_until([&] { return !layer->are_street_names_shown(); }, 10)) << "previewed";

        std::vector<XrPoint> points;
        int low = 1 << 30, high = -(1 << 30); // the routes' north-south extent
        for (int i = 0; i < layer->get_route_count(); ++i) {
            XrRectangle route;
            layer->get_route(i)->get_bounds(route);
            points.push_back(XrPoint(route.left, route.top));
            points.push_back(XrPoint(route.right, route.bottom));
            low = std::min(low, route.top);
            high = std::max(high, route.bottom);
        }
        const XrArray<XrPoint>& flags = layer->get_route_end_points();
        ASSERT_GE(flags.get_num_items(), 2);
        const XrPoint flag = *flags.get_item_ptr(flags.get_num_items() - 1);
        ASSERT_FALSE(flag.y >= low && flag.y <= high) << "the destination's flag is off the road";
        for (int i = 0; i < flags.get_num_items(); ++i)
            points.push_back(*flags.get_item_ptr(i));

        const XrRectangle shown = screen_box(view, points);
        const int right_edge = c.visible_width - 80 - 40, bottom_edge = c.visible_height - 40;
        // Within 2 pixels (the view's fixed-point rounding).
        EXPECT_GE(shown.left, 38);
        EXPECT_LE(shown.right, right_edge + 2);
        EXPECT_GE(shown.top, 38);
        EXPECT_LE(shown.bottom, bottom_edge + 2);
        // As large as the free part allows: one direction fills it.
        EXPECT_TRUE((shown.left <= 42 && shown.right >= right_edge - 2) ||
                    (shown.top <= 42 && shown.bottom >= bottom_edge - 2))
            << shown.left << "," << shown.top << " " << shown.right << "," << shown.bottom;
        ASSERT_TRUE(xr_run_loop_until([&] { return !app.is_route_preview_running(); }, 10));
        app.end_navigation();
    }
}

// The previews of the next instruction and of the next waypoint show that
// point with 500 and 300 map units round it, nothing added.
TEST_F(NaviAppRoutingTest, PreviewOfAPointShowsItsSquareAlone)
{
    AppOnCard shell(root);
    ASSERT_TRUE(shell.constructed);
    TestApp& app = shell.app;
    XrRouteLayer* layer = shell.layer;
    XrRouteProvider* route = XrRouteProvider::get_instance();
    XrMapView& view = app.get_map_view();
    view.set_visible_rect(XrRectangle(0, 0, 580, 420));
    const XrPoint from = at(30.99730, -24.0007860), to = at(31.00404, -24.0007860);
    app.app_navigate_to(&from, &to, XrString(L"End"));
    ASSERT_TRUE(xr_run_loop_until([&] { return layer->get_active_route() != nullptr; }, 20));
    ASSERT_TRUE(xr_run_loop_until([&] { return !app.is_route_preview_running(); }, 10));
    // The car on the route: an instruction lies ahead.
    XrGid street;
    XrPoint matched;
    layer->update_position(from, -1, 15.0, true, &street, &matched, 0);
    ASSERT_NE(layer->get_current_directive(), nullptr);

    XrPoint instruction, leg_from, waypoint;
    short heading = 0;
    ASSERT_EQ(layer->get_point_on_route(&instruction, &heading,
                                        layer->get_distance_travelled() + layer->get_distance_to_directive()),
              0);
    ASSERT_TRUE(route->get_current_leg(leg_from, waypoint));
    const struct Case {
        int mode;
        XrPoint point;
        int half;
    } cases[] = {{1, instruction, 500}, {2, waypoint, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        app.start_route_preview(true, true, c.mode); // held: it stays until ended
        ASSERT_TRUE(xr_run_loop_until([&] { return !layer->are_street_names_shown(); }, 10));
        EXPECT_NEAR(view.get_centre().x, c.point.x, 2);
        EXPECT_NEAR(view.get_centre().y, c.point.y, 2);
        // 480 pixels high, 800 wide: the height holds the square.
        EXPECT_NEAR(view.pixels_to_world(480), 2 * c.half, 3);
        app.end_route_preview(false);
    }
}

// A preview of the whole route with no route to show goes at once and
// leaves the map where it was and its keys panning.
TEST_F(NaviAppRoutingTest, WholeRoutePreviewWithoutRouteLeavesTheMapAsItWas)
{
    AppOnCard shell(root);
    ASSERT_TRUE(shell.constructed);
    TestApp& app = shell.app;
    XrNaviAppHandler* handler = app.get_map_handler();
    XrTouchCtrlLayer* touch = app.get_touch_layer();
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(touch, nullptr);
    XrMapView& view = app.get_map_view();
    const XrPoint centre = view.get_centre();
    const std::uint32_t scale = view.get_scale_value();
    handler->set_step_mode(false);

    app.start_route_preview(true, false, 0);
    EXPECT_EQ(touch->get_highlighted_control(), 12);
    ASSERT_TRUE(xr_run_loop_until([&] { return !app.is_route_preview_running(); }, 5));
    EXPECT_EQ(touch->get_highlighted_control(), -1);
    EXPECT_FALSE(handler->is_step_mode()) << "the keys browse a route that is not there";
    EXPECT_FALSE(handler->is_busy());
    EXPECT_EQ(view.get_centre(), centre);
    EXPECT_EQ(view.get_scale_value(), scale);
}

} // namespace
