// The controller with the demo map and a position provider of the test's
// own: what a fix does to the view, the route and the map handler, and what
// waits while a dialog has the user.
#include "apps/apps_common/xr_naviapp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/apps_common/xr_mapmenus.h"
#include "apps/apps_common/xr_naviapphandler.h"
#include "common/corvanel_core/impl/xr_routeproviderimpl.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_maplayerparts.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/geometry/xr_projection.h"
#include "common/map/xr_overlaylayer.h"
#include "common/map/xr_routelayer.h"
#include "common/gdi/window/xr_radialmenu.h"

#include "apps/maemo_map/navigator_run.h"
#include "apps/maemo_map/position_double.h"
#include "support/xr_temp_root.h"

namespace {

class PositionApp : public XrNaviApp {
public:
    void create_position_provider() override
    {
        position = static_cast<XrTestPosition*>(register_position_provider(std::make_unique<XrTestPosition>()));
    }
    void exit_application() override {}
    bool show_route_query(const char* title_key, const char* text_key, bool ask) override
    {
        queries.push_back(std::string(title_key != nullptr ? title_key : "") + "/" + text_key);
        return ask && answer;
    }
    std::vector<std::string> queries;
    bool answer = false;
    // The tablet's key mapping: back (Escape) is the highlight-stepping mode.
    int adjust_key_code(int& code) override { return code == XrMapWindow::KeyEscape ? 6 : 0; }
    // The address dialog answers with the place set here.
    bool show_address_dialog(const XrString&, int, XrPoint& point, XrString& name, const XrPoint*) override
    {
        point = place.point;
        name = place.name;
        chosen_place_kind = place.kind;
        chosen_place_id = place.id;
        return true;
    }
    struct Place {
        XrPoint point;
        XrString name;
        int kind = 0;
        int id = 0;
    } place;

    // One fix of the receiver at a place (degrees), as the position
    // provider reports it; whether the map window was drawn again.
    bool fix(double lat, double lon, double speed, double heading)
    {
        XrPositionInfo& info = position->info;
        info.set_coordinate(XrCoordinate(lon, lat));
        info.set_velocity(XrVelocity(speed, XrVelocity::MetresPerSecond));
        info.set_heading(XrAngle(heading, XrAngle::Degrees));
        info.set_fix(true);
        bool redrawn = false;
        provider_position_changed(&redrawn);
        return redrawn;
    }
    XrTestPosition* position = nullptr;
    void on_status_update() override { ++status_updates; }
    int status_updates = 0;
    void route_changed() override
    {
        XrNaviApp::route_changed();
        ++route_changes;
    }
    int route_changes = 0; // the route provider's reports of a changed route
};

std::uint32_t fake_now = 0;
std::uint32_t fake_clock() { return fake_now; }

void set_powersave(bool on)
{
    auto* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
    settings->set_powersave(on);
    settings->save(false);
}

XrPoint at(double lat, double lon)
{
    return XrCoordinate(lon, lat).to_point(XrMapProvider::get_instance()->get_projection());
}

class NaviAppPositionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(xr_own_process_display()); }
    void SetUp() override
    {
        xr_install_demo_card(root);
        app = std::make_unique<PositionApp>();
        ASSERT_TRUE(app->construct());
        app->get_map_view().set_screen_size(XrSize(800, 480));
        route = dynamic_cast<XrRouteProviderImpl*>(XrRouteProvider::get_instance());
        ASSERT_NE(route, nullptr);
        ASSERT_NE(app->get_route_layer(), nullptr);
        ASSERT_NE(app->get_map_handler(), nullptr);
    }
    ~NaviAppPositionTest() override
    {
        if (app)
            app->destroy_providers();
        app.reset();
    }
    // Along the demo drive's road, south to north.
    static constexpr double LON = -24.0007860, FROM_LAT = 30.99730, TO_LAT = 31.00404;
    // The controller on the test's clock and the car's first fix at the
    // start of the road.
    void first_fix_on_test_clock(double speed)
    {
        app->set_tick_source(&fake_clock);
        fake_now = 1000000;
        app->fix(FROM_LAT, LON, speed, 0.0);
    }
    // A route along the demo drive's road, its preview over.
    void drive_route()
    {
        const XrPoint from = at(FROM_LAT, LON), to = at(TO_LAT, LON);
        app->app_navigate_to(&from, &to, XrString(L"End"));
        XrRouteLayer* layer = app->get_route_layer();
        ASSERT_TRUE(xr_run_loop_until([&] { return layer->get_active_route() != nullptr; }, 20))
            << route->get_route_status();
        ASSERT_TRUE(xr_run_loop_until([&] { return !app->is_route_preview_running(); }, 10));
    }
    XrTempRoot root;
    // Made once the card is in place (the controller looks for it).
    std::unique_ptr<PositionApp> app;
    XrRouteProviderImpl* route = nullptr;
};

// Headings as the route layer takes them: counter-clockwise from east, the
// grid's north turned by the meridian convergence away from the zone's
// middle, whole degrees of the wrapped value.
TEST(DisplayHeading, TurnsByTheConvergenceAndKeepsWholeDegreesInRange)
{
    const XrWGS84Projection zone(27.0, 1.0, 0.0, 0.0); // 3 degrees east of the place below: offset -3
    struct Case {
        const XrProjection* projection;
        double lon, lat, heading;
        int shown;
    } cases[] = {
        {nullptr, 30.0, 30.0, 0.0, 90},
        {nullptr, 30.0, 30.0, 90.0, 0},
        {nullptr, 30.0, 30.0, 90.4, 359}, // -0.4 wraps to 359.6, not to 0
        {nullptr, 30.0, 30.0, 270.0, 180},
        {&zone, 27.0, 30.0, 0.0, 90},     // on the central meridian: no convergence
        {&zone, 30.0, 30.0, 0.0, 91},     // -3 x sin 30 = -1.5: 91.5
        {&zone, 30.0, -30.0, 0.0, 91},    // the same south of the equator
        {&zone, 30.0, 30.0, 91.2, 0},     // 0.3
        {&zone, 30.0, 30.0, 92.0, 359},   // -0.5 wraps to 359.5
        {&zone, 30.0, 60.0, 45.0, 47},    // -3 x 0.866 = -2.6: 47.6
    };
    for (const Case& c : cases)
        EXPECT_EQ(xr_display_heading(c.projection, XrCoordinate(c.lon, c.lat), c.heading), c.shown)
            << c.lon << " " << c.lat << " " << c.heading;
}

// A route resumed from the saved state is calculated without a preview; the
// first fix once it is shown puts the keys into route-step mode.
TEST_F(NaviAppPositionTest, ResumedRouteSwitchesTheKeysToRouteStepsOnTheNextFix)
{
    const XrPoint from = at(FROM_LAT, LON), to = at(TO_LAT, LON);
    app->app_navigate_to(&from, &to, XrString(L"End"));
    XrRouteLayer* layer = app->get_route_layer();
    ASSERT_TRUE(xr_run_loop_until([&] { return layer->get_active_route() != nullptr; }, 20)) << route->get_route_status();
    ASSERT_TRUE(xr_run_loop_until([&] { return !app->is_route_preview_running(); }, 10));

    // As at start: the saved route comes back with the keys panning. The
    // route driven so far stays shown until the saved one is calculated.
    const int changes = app->route_changes;
    ASSERT_TRUE(route->restore_route_state());
    EXPECT_EQ(app->get_route_request_state(), 2);
    app->get_map_handler()->set_step_mode(false);
    ASSERT_TRUE(xr_run_loop_until(
        [&] { return app->route_changes > changes && layer->get_active_route() != nullptr; }, 20));
    EXPECT_FALSE(app->is_route_preview_running());
    EXPECT_FALSE(app->get_map_handler()->is_step_mode());

    app->fix(FROM_LAT, LON, 10.0, 0.0);
    app->fix(FROM_LAT + 0.0005, LON, 10.0, 0.0);
    EXPECT_TRUE(app->get_map_handler()->is_step_mode());
    EXPECT_EQ(app->get_route_request_state(), 1);
    // Only once: the user's own choice stays after that.
    app->get_map_handler()->set_step_mode(false);
    app->fix(FROM_LAT + 0.0010, LON, 10.0, 0.0);
    EXPECT_FALSE(app->get_map_handler()->is_step_mode());
}

// While one of the controller's dialogs is open (the guard down) the route
// provider neither searches nor asks; it does both once the dialog closed.
TEST_F(NaviAppPositionTest, CalculationDueWhileADialogIsOpenRunsWhenItCloses)
{
    const XrPoint from = at(FROM_LAT, LON), to = at(TO_LAT, LON);
    app->app_navigate_to(&from, &to, XrString(L"End"));
    app->set_dialog_guard(false);
    ASSERT_TRUE(xr_run_loop_until([&] { return route->has_held_back(); }, 20));
    XrRouteLayer* layer = app->get_route_layer();
    EXPECT_EQ(layer->get_active_route(), nullptr);
    EXPECT_FALSE(app->is_route_preview_running());

    app->set_dialog_guard(true); // the dialog has closed
    ASSERT_TRUE(xr_run_loop_until([&] { return layer->get_active_route() != nullptr; }, 20)) << route->get_route_status() << " " << route->get_waypoint_count();
    EXPECT_TRUE(app->is_route_preview_running()) << "the new route is shown";
    EXPECT_FALSE(route->has_held_back());
}

// A route found while the guard is down is shown (the preview) only when the
// dialog has closed.
TEST_F(NaviAppPositionTest, PreviewOfARouteFoundUnderADialogWaitsForIt)
{
    const XrPoint from = at(FROM_LAT, LON), to = at(TO_LAT, LON);
    app->app_navigate_to(&from, &to, XrString(L"End"));
    XrRouteLayer* layer = app->get_route_layer();
    ASSERT_TRUE(xr_run_loop_until([&] { return layer->get_active_route() != nullptr; }, 20));
    ASSERT_TRUE(xr_run_loop_until([&] { return !app->is_route_preview_running(); }, 10));

    // A search that runs while a dialog is open (the user opened it while
    // the search let the loop run).
    app->set_dialog_guard(false);
    route->calculate_route(true, false, false);
    EXPECT_NE(layer->get_active_route(), nullptr);
    EXPECT_FALSE(app->is_route_preview_running());
    EXPECT_TRUE(route->has_held_back());
    app->set_dialog_guard(true); // the dialog has closed
    EXPECT_TRUE(app->is_route_preview_running());
}

// The view moved away from a highlighted place (a scale change about
// another centre, the automatic zoom, following the car): the highlight
// that left the screen goes.
TEST_F(NaviAppPositionTest, ViewMovedAwayFromTheHighlightDropsIt)
{
    XrMapViewProvider* views = XrMapViewProvider::get_instance();
    ASSERT_NE(views, nullptr);
    const XrPoint place = at(FROM_LAT, LON);
    app->set_map_scale(place, 6250);
    XrCoordinateMapPoint pin(XrCoordinate(LON, FROM_LAT));
    views->hilight(pin);
    ASSERT_NE(views->get_hilighted_point(), nullptr);

    app->set_map_scale(place, 3000); // still on screen
    EXPECT_NE(views->get_hilighted_point(), nullptr);
    app->set_map_scale(at(TO_LAT, LON), 2500);
    EXPECT_EQ(views->get_hilighted_point(), nullptr);

    // Following the car away from it.
    app->set_map_scale(place, 6250);
    views->hilight(pin);
    ASSERT_NE(views->get_hilighted_point(), nullptr);
    app->resume_auto_follow();
    app->fix(TO_LAT, LON, 10.0, 0.0);
    app->fix(TO_LAT - 0.0002, LON, 10.0, 180.0);
    EXPECT_EQ(views->get_hilighted_point(), nullptr);
}

// A place chosen in the address dialog is shown as what it is: where a
// favourite lies on a point of interest, choosing the one or the other
// highlights that one.
TEST_F(NaviAppPositionTest, ShownPlaceIsHighlightedAsTheKindChosen)
{
    XrMapViewProvider* views = XrMapViewProvider::get_instance();
    const XrCoordinate hall(-24.0006288, 31.0010780); // "Atlantis Town Hall"
    const XrPoint at_hall = hall.to_point(XrMapProvider::get_instance()->get_projection());
    app->set_map_scale(at_hall, 6250);
    views->hilight(XrCoordinateMapPoint(hall));
    const XrMapPoint* found = views->get_hilighted_point();
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->get_type(), XrMapPoint::TypePoi);
    const int poi_id = static_cast<const XrPoi*>(found)->get_id();
    views->clear_hilight();
    auto* favourites = xr_registered<XrFavouritesProvider>(L"XrFavouritesProvider");
    ASSERT_TRUE(favourites->add_favourite(XrFavourite(hall, 0, XrString(L"Hall"), -1)));

    struct Case {
        const TCHAR* name;
        int kind, id, shown;
    } cases[] = {
        {L"Atlantis Town Hall", XrMapPoint::TypePoi, poi_id, XrMapPoint::TypePoi},
        {L"Hall", XrMapPoint::TypeFavourite, 0, XrMapPoint::TypeFavourite},
        {L"Somewhere", XrMapPoint::TypeCoordinate, 0, XrMapPoint::TypeCoordinate},
    };
    for (const Case& c : cases) {
        views->clear_hilight();
        app->place = {c.kind == XrMapPoint::TypeCoordinate ? at(FROM_LAT, LON) : at_hall, XrString(c.name), c.kind, c.id};
        app->get_map_view().set_rotation(90);
        app->show_place();
        ASSERT_NE(views->get_hilighted_point(), nullptr) << c.kind;
        EXPECT_EQ(views->get_hilighted_point()->get_type(), c.shown) << c.kind;
        EXPECT_EQ(app->get_map_view().get_rotation(), 0) << c.kind;
    }
}

// In the 3D view the automatic zoom keeps the scale and sets the
// perspective by the speed: a wider look ahead the faster the car.
TEST_F(NaviAppPositionTest, AutoZoomIn3DSetsThePerspectiveBySpeed)
{
    XrMapViewProvider* views = XrMapViewProvider::get_instance();
    app->toggle_3d_view(true);
    ASSERT_TRUE(views->is_3d());
    const std::uint32_t scale = app->get_map_view().get_scale_value();
    app->apply_auto_zoom(0.0);
    const int slow = views->get_perspective();
    app->apply_auto_zoom(40.0);
    const int fast = views->get_perspective();
    EXPECT_EQ(app->get_map_view().get_scale_value(), scale);
    EXPECT_GE(slow, 1);
    EXPECT_LE(fast, 5);
    EXPECT_GT(fast, slow);
}

// The map's orientation setting: heading-up (0) or north-up (1).
void set_map_north_up(bool north_up)
{
    auto* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
    settings->set_int(XrString(L"map_orientation_to_north"), north_up ? 1 : 0);
    settings->save(false);
}

// Zooming in while stepping along the route turns the map heading-up with
// the car, but not for a pedestrian (routing mode 2), who holds the map as
// it is.
TEST_F(NaviAppPositionTest, ZoomInTurnsHeadingUpExceptForPedestrians)
{
    set_map_north_up(false);
    XrRouteLayer* layer = app->get_route_layer();
    const XrPoint car = at(FROM_LAT, LON);
    layer->update_position(car, 0, 0.0, true, nullptr, nullptr, 0);
    ASSERT_TRUE(layer->has_last_position());
    const int heading_up = (layer->get_heading() - 90 + 720) % 360;
    ASSERT_NE(heading_up, 0);
    XrNaviAppHandler* handler = app->get_map_handler();
    handler->set_step_mode(true);
    auto* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
    struct Case {
        int routing_mode, rotation;
    } cases[] = {{0, heading_up}, {1, heading_up}, {2, 0}, {3, heading_up}};
    for (const Case& c : cases) {
        settings->set_route_type(c.routing_mode);
        app->get_map_view().set_center_and_scale(&car, 20000, true);
        app->get_map_view().set_rotation(0);
        EXPECT_EQ(handler->handle_key(XrMapWindow::KeyF7, nullptr), 1);
        EXPECT_EQ(app->get_map_view().get_rotation(), c.rotation) << c.routing_mode;
    }
}

// In the 3D view the arrows drive: left and right turn by the rotation
// step (north-up keeps the map north), up and down move the view 50 pixels
// along the heading; the view stays at the detail scale.
TEST_F(NaviAppPositionTest, ArrowsDriveIn3D)
{
    app->toggle_3d_view(true);
    XrMapView& view = app->get_map_view();
    ASSERT_TRUE(view.is_3d());
    XrNaviAppHandler* handler = app->get_map_handler();
    handler->set_step_mode(false);
    const XrPoint start = at(FROM_LAT, LON);
    const int step = view.pixels_to_world(50);
    struct Case {
        int key;
        bool north_up;
        int rotation_before, rotation;
        int dx, dy;
    } cases[] = {
        {XrMapWindow::KeyLeft, false, 0, 15, 0, 0},  {XrMapWindow::KeyRight, false, 0, 345, 0, 0},
        {XrMapWindow::KeyLeft, true, 0, 0, 0, 0},    {XrMapWindow::KeyUp, false, 0, 0, 0, step},
        {XrMapWindow::KeyDown, false, 0, 0, 0, -step}, {XrMapWindow::KeyUp, false, 270, 270, step, 0},
        {XrMapWindow::KeyLeft, false, 350, 5, 0, 0}, {XrMapWindow::KeyRight, false, 350, 335, 0, 0},
    };
    for (const Case& c : cases) {
        set_map_north_up(c.north_up);
        view.set_center_and_scale(&start, 6250, true);
        view.set_rotation(c.rotation_before);
        EXPECT_EQ(handler->handle_key(c.key, nullptr), 1);
        EXPECT_EQ(view.get_rotation(), c.rotation) << c.key;
        EXPECT_NEAR(view.get_centre().x, start.x + c.dx, 1) << c.key;
        EXPECT_NEAR(view.get_centre().y, start.y + c.dy, 1) << c.key;
        EXPECT_EQ(view.get_scale_value(), 6250u) << c.key;
        EXPECT_TRUE(view.is_3d());
    }
}

// In the 3D view the zoom keys tilt the map; the cursor stays on its
// screen point, so its place on the map is the one now under that point.
TEST_F(NaviAppPositionTest, TiltIn3DMovesTheCursorsPlaceWithTheView)
{
    app->toggle_3d_view(true);
    XrMapView& view = app->get_map_view();
    ASSERT_TRUE(view.is_3d());
    XrMapViewProvider* views = XrMapViewProvider::get_instance();
    XrProjection* projection = XrMapProvider::get_instance()->get_projection();
    XrNaviAppHandler* handler = app->get_map_handler();
    handler->set_step_mode(false);
    const XrPoint start = at(FROM_LAT, LON);
    view.set_center_and_scale(&start, 6250, true);
    views->set_perspective(2);
    const XrPoint screen(400, 120);
    handler->set_cursor_mode(nullptr, true, &screen);
    ASSERT_TRUE(handler->is_cursor_visible());
    for (int key : {XrMapWindow::KeyF8, XrMapWindow::KeyF7, XrMapWindow::KeyF7}) {
        const XrPoint before = views->get_cursor_coordinate().to_point(projection);
        const int tilt = views->get_perspective();
        EXPECT_EQ(handler->handle_key(key, nullptr), 1);
        ASSERT_NE(views->get_perspective(), tilt) << key;
        XrPoint under;
        view.screen_to_world_3d(screen.x, screen.y, 150, under.x, under.y);
        const XrPoint now = views->get_cursor_coordinate().to_point(projection);
        EXPECT_NEAR(now.x, under.x, 2) << key;
        EXPECT_NEAR(now.y, under.y, 2) << key;
        EXPECT_GT(std::abs(now.y - before.y) + std::abs(now.x - before.x), 10) << key;
        EXPECT_EQ(handler->get_cursor_point(), screen);
    }
}

// The zoom keys: small scales step along the ladder, at most one step a
// tenth of a second; zooming out above 40000 doubles the scale, zooming in
// above 50000 halves it.
TEST_F(NaviAppPositionTest, ZoomKeysStepTheLadderOrDoubleAndHalve)
{
    XrMapView& view = app->get_map_view();
    XrNaviAppHandler* handler = app->get_map_handler();
    handler->set_step_mode(false);
    const XrPoint start = at(FROM_LAT, LON);
    struct Case {
        std::uint32_t from;
        int key;
        std::uint32_t to;
    } cases[] = {
        {40000, XrMapWindow::KeyF8, 42615}, {40001, XrMapWindow::KeyF8, 80002}, {50000, XrMapWindow::KeyF7, 42615},
        {50001, XrMapWindow::KeyF7, 25000}, {2600, XrMapWindow::KeyF7, 2500},   {2500, XrMapWindow::KeyF7, 2500},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(xr_run_loop_until([&] { return handler->is_zoom_ready(); }, 5));
        view.set_center_and_scale(&start, c.from, true);
        ASSERT_EQ(view.get_scale_value(), c.from);
        EXPECT_EQ(handler->handle_key(c.key, nullptr), 1);
        EXPECT_EQ(view.get_scale_value(), c.to) << c.from;
    }

    // A second step right after the first is not taken; once the tenth of
    // a second has passed it is.
    ASSERT_TRUE(xr_run_loop_until([&] { return handler->is_zoom_ready(); }, 5));
    view.set_center_and_scale(&start, 20000, true);
    handler->handle_key(XrMapWindow::KeyF7, nullptr);
    EXPECT_EQ(view.get_scale_value(), 18623u);
    handler->handle_key(XrMapWindow::KeyF7, nullptr);
    EXPECT_EQ(view.get_scale_value(), 18623u);
    ASSERT_TRUE(xr_run_loop_until([&] { return handler->is_zoom_ready(); }, 5));
    handler->handle_key(XrMapWindow::KeyF7, nullptr);
    EXPECT_EQ(view.get_scale_value(), 12682u);
}

// The arrows move the cursor 10 pixels, never closer than 2 pixels to the
// edge; a key against the edge pans the map by a tenth of the view instead.
TEST_F(NaviAppPositionTest, CursorKeysMoveTheCursorAndPanAtTheEdge)
{
    XrMapView& view = app->get_map_view();
    ASSERT_FALSE(view.is_3d());
    XrNaviAppHandler* handler = app->get_map_handler();
    handler->set_step_mode(false);
    const XrPoint start = at(FROM_LAT, LON);
    struct Case {
        XrPoint from;
        int key;
        XrPoint to;
        int pan_x, pan_y; // tenths of the view's width and height
    } cases[] = {
        {{100, 200}, XrMapWindow::KeyLeft, {90, 200}, 0, 0},  {{2, 200}, XrMapWindow::KeyLeft, {2, 200}, -1, 0},
        {{7, 200}, XrMapWindow::KeyLeft, {2, 200}, 0, 0},     {{400, 2}, XrMapWindow::KeyUp, {400, 2}, 0, 1},
        {{400, 100}, XrMapWindow::KeyDown, {400, 110}, 0, 0}, {{400, 100}, XrMapWindow::KeyRight, {410, 100}, 0, 0},
    };
    for (const Case& c : cases) {
        view.set_center_and_scale(&start, 20000, true);
        view.set_rotation(0);
        handler->set_cursor_mode(nullptr, true, &c.from);
        ASSERT_TRUE(handler->is_cursor_visible());
        const XrRectangle before = view.get_world_rect();
        EXPECT_EQ(handler->handle_key(c.key, nullptr), 1);
        EXPECT_EQ(handler->get_cursor_point(), c.to) << c.from.x << "," << c.from.y << " key " << c.key;
        const XrRectangle after = view.get_world_rect();
        EXPECT_NEAR(after.left - before.left, c.pan_x * (before.right - before.left) / 10, 2) << c.key;
        EXPECT_NEAR(after.top - before.top, c.pan_y * (before.bottom - before.top) / 10, 2) << c.key;
        handler->set_cursor_mode(nullptr, false, nullptr);
    }
}

// The marker entry of the radial menu hides the pin when the pin stands
// less than 50 pixels from the menu's point, and sets it otherwise.
TEST_F(NaviAppPositionTest, MarkerEntryHidesAPinCloserThanFiftyPixels)
{
    XrMapViewProvider* views = XrMapViewProvider::get_instance();
    XrMapView* view = views->get_map_view();
    ASSERT_NE(view, nullptr);
    auto* overlay = dynamic_cast<XrOverlayLayer*>(XrMapProvider::get_instance()->get_overlay_layer());
    ASSERT_NE(overlay, nullptr);
    const XrPoint start = at(FROM_LAT, LON);
    // Whole map units per pixel: pixel distances survive the conversions.
    view->set_center_and_scale(&start, 20000, true);
    view->set_rotation(0);
    XrPoint pin;
    view->screen_to_world_2d(300, 240, pin.x, pin.y);
    struct Case {
        int dx, dy;
        bool pin;
        int command;
    } cases[] = {
        {49, 0, true, RC_HIDE_MARKER}, {50, 0, true, RC_SET_MARKER}, {0, 49, true, RC_HIDE_MARKER},
        {30, 40, true, RC_SET_MARKER}, {0, 0, false, RC_SET_MARKER},
    };
    for (const Case& c : cases) {
        if (c.pin)
            overlay->set_pin(pin, XrString());
        else
            overlay->clear_pin();
        XrPoint point;
        view->screen_to_world_2d(300 + c.dx, 240 + c.dy, point.x, point.y);
        const std::unique_ptr<XrRadialMenuData> data =
            create_radial_menu_data(app->own_providers(), RADIAL_PLACE, XrString(), XrString(), false, &point);
        ASSERT_GT(data->get_item_count(), 0);
        EXPECT_EQ(data->get_item(data->get_item_count() - 1).command, c.command) << c.dx << "," << c.dy;
    }
    overlay->clear_pin();
}

// Back steps the highlight through the points of interest on screen, the
// cursor hidden; where the map shows no points of interest (a large scale)
// nothing is highlighted.
TEST_F(NaviAppPositionTest, BackStepsTheHighlightThroughThePointsOnScreen)
{
    XrMapViewProvider* views = XrMapViewProvider::get_instance();
    XrNaviAppHandler* handler = app->get_map_handler();
    const XrPoint hall = XrCoordinate(-24.0006288, 31.0010780).to_point(XrMapProvider::get_instance()->get_projection());
    app->set_map_scale(hall, 15000);
    EXPECT_EQ(handler->handle_key(XrMapWindow::KeyEscape, nullptr), 1);
    ASSERT_NE(views->get_hilighted_point(), nullptr);
    const XrPoint first = views->get_hilighted_point()->get_map_point();
    EXPECT_EQ(handler->handle_key(XrMapWindow::KeyEscape, nullptr), 1);
    ASSERT_NE(views->get_hilighted_point(), nullptr);
    EXPECT_NE(views->get_hilighted_point()->get_map_point(), first) << "the next point";
    EXPECT_FALSE(handler->is_cursor_visible());

    views->clear_hilight();
    app->set_map_scale(hall, 9000000);
    EXPECT_EQ(handler->handle_key(XrMapWindow::KeyEscape, nullptr), 1);
    EXPECT_EQ(views->get_hilighted_point(), nullptr);
}

// A confirmed scroll menu applies every page: the routing mode from the
// route mode and type, the 3D view, the theme, the sound level, and the
// traffic information, which is switched on only after a yes.
TEST_F(NaviAppPositionTest, ScrollMenuChoiceAppliesEveryPage)
{
    auto* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
    XrMapViewProvider* views = XrMapViewProvider::get_instance();
    struct Case {
        XrScrollChoice choice;
        bool yes;
        int routing_mode;
        bool is_3d, traffic;
    } cases[] = {
        {{0, 0, 1, 0, 1, 0}, false, 1, false, false}, // car, shortest
        {{1, 0, 0, 1, 2, 1}, false, 0, true, false},  // car, fastest; traffic refused
        {{2, 1, 1, 1, 0, 1}, true, 3, true, true},    // bicycle; traffic accepted
        {{3, 2, 0, 0, 1, 1}, false, 2, false, true},  // pedestrian; traffic already on: no question
        {{3, 3, 0, 0, 0, 0}, false, 4, false, false},
    };
    for (const Case& c : cases) {
        app->queries.clear();
        app->answer = c.yes;
        const bool traffic_was_on = settings->get_traffic_enabled();
        xr_apply_scroll_choice(app.get(), c.choice);
        EXPECT_EQ(settings->get_route_type(), c.routing_mode) << c.choice.mode;
        EXPECT_EQ(views->is_3d(), c.is_3d) << c.choice.mode;
        EXPECT_EQ(app->get_active_theme(), c.choice.theme) << c.choice.mode;
        EXPECT_EQ(static_cast<int>(settings->get_volume()), c.choice.sound) << c.choice.mode;
        EXPECT_EQ(settings->get_traffic_enabled(), c.traffic) << c.choice.mode;
        const bool asked = c.choice.traffic == 1 && !traffic_was_on;
        EXPECT_EQ(app->queries.size(), asked ? 1u : 0u) << c.choice.mode;
    }
}

// The clear-route key asks first; only yes clears the route. Without
// waypoints there is nothing to ask.
TEST_F(NaviAppPositionTest, ClearRouteKeyAsksBeforeClearing)
{
    XrNaviAppHandler* handler = app->get_map_handler();
    handler->handle_key(XrNaviAppHandler::KeyClearRoute, nullptr);
    EXPECT_TRUE(app->queries.empty());

    const XrPoint from = at(FROM_LAT, LON), to = at(TO_LAT, LON);
    app->app_navigate_to(&from, &to, XrString(L"End"));
    XrRouteLayer* layer = app->get_route_layer();
    ASSERT_TRUE(xr_run_loop_until([&] { return layer->get_active_route() != nullptr; }, 20));
    ASSERT_TRUE(xr_run_loop_until([&] { return !app->is_route_preview_running(); }, 10));
    for (bool yes : {false, true}) {
        app->queries.clear();
        app->answer = yes;
        EXPECT_EQ(handler->handle_key(XrNaviAppHandler::KeyClearRoute, nullptr), 1);
        EXPECT_EQ(app->queries, std::vector<std::string>{"r_str_clear_route_title/r_str_clear_route"});
        EXPECT_EQ(layer->get_active_route() == nullptr, yes);
        EXPECT_EQ(route->get_waypoint_count() == 0, yes);
    }
}

// Below the heading threshold (1.5433 m/s) a car keeps the heading of its
// last faster fix, since a slow receiver's heading wanders; a pedestrian or
// cyclist (routing modes 2 to 4) gets the receiver's heading as it is.
TEST_F(NaviAppPositionTest, SlowFixKeepsTheLastFastHeadingOnlyForCars)
{
    XrRouteLayer* layer = app->get_route_layer();
    auto* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
    const XrProjection* projection = XrMapProvider::get_instance()->get_projection();
    const struct Case {
        int routing_mode;
        double shown;
    } cases[] = {{0, 30.0}, {1, 30.0}, {2, 200.0}, {3, 200.0}, {4, 200.0}};
    double lat = FROM_LAT;
    app->fix(lat, LON, 10.0, 30.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routing_mode);
        settings->set_route_type(c.routing_mode);
        lat += 0.0005;
        app->fix(lat, LON, 10.0, 30.0);
        lat += 0.0005;
        app->fix(lat, LON, 1.5, 200.0);
        EXPECT_EQ(layer->get_heading(), xr_display_heading(projection, XrCoordinate(LON, lat), c.shown));
    }
}

// A first fix outside the map's limits leaves the view where it is and the
// automatic scale off.
TEST_F(NaviAppPositionTest, FirstFixOutsideTheMapLeavesTheView)
{
    const XrPoint centre = app->get_map_view().get_centre();
    const std::uint32_t scale = app->get_map_view().get_scale_value();
    app->fix(-33.9, 151.2, 10.0, 0.0); // far from the demo map
    EXPECT_EQ(app->get_map_view().get_centre(), centre);
    EXPECT_EQ(app->get_map_view().get_scale_value(), scale);
    EXPECT_FALSE(app->is_auto_scale_allowed());
}

// Under 3 m/s a car that moved less than three reference steps (3 x 1000 /
// the view's reference pixels) without a route is not moved on the map; at
// 3 m/s, or farther, it is.
TEST_F(NaviAppPositionTest, SmallMovesAtLowSpeedLeaveTheCarWhereItIs)
{
    XrRouteLayer* layer = app->get_route_layer();
    const int r = app->get_map_view().get_reference_pixels();
    ASSERT_GT(r, 0);
    const double threshold = 3 * (1000.0 / r);
    const double units_per_degree = (at(FROM_LAT + 0.01, LON).y - at(FROM_LAT, LON).y) / 0.01;
    ASSERT_GT(units_per_degree, 0);
    const double near = 0.5 * threshold / units_per_degree, far = 2 * threshold / units_per_degree;
    const struct Case {
        double dlat, speed;
        bool moves;
    } cases[] = {{near, 2.9, false}, {near, 3.0, true}, {far, 2.9, true}};
    double lat = FROM_LAT;
    app->fix(lat, LON, 2.0, 0.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dlat) + " degrees at " + std::to_string(c.speed) + " m/s");
        lat += far;
        app->fix(lat, LON, 2.0, 0.0);
        const XrPoint before = layer->get_last_position();
        ASSERT_EQ(before, at(lat, LON));
        lat += c.dlat;
        ASSERT_EQ(std::hypot(double(at(lat, LON).x - before.x), double(at(lat, LON).y - before.y)) < threshold,
                  c.dlat == near);
        app->fix(lat, LON, c.speed, 0.0);
        EXPECT_EQ(layer->get_last_position() == at(lat, LON), c.moves);
        EXPECT_EQ(layer->get_last_position() == before, !c.moves);
    }
}

// A map turned with the car (heading up) turns north-up from the scale
// 250000 on.
TEST_F(NaviAppPositionTest, MapTurnsWithTheCarBelowTheNorthUpScale)
{
    set_map_north_up(false);
    auto* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
    settings->set_autozoom(false);
    settings->save(false);
    XrRouteLayer* layer = app->get_route_layer();
    XrMapView& view = app->get_map_view();
    double lat = FROM_LAT;
    app->fix(lat, LON, 10.0, 45.0);
    const struct Case {
        std::uint32_t scale;
        bool north_up;
    } cases[] = {{20000, false}, {200000, false}, {300000, true}, {1000000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const XrPoint here = at(lat, LON);
        view.set_center_and_scale(&here, c.scale, false);
        view.set_rotation(123);
        lat += 0.0005;
        app->fix(lat, LON, 10.0, 45.0);
        ASSERT_EQ(view.get_scale_value() >= XrMapView::NORTH_UP_SCALE, c.north_up) << view.get_scale_value();
        const int turned = ((layer->get_heading() - 90) % 360 + 360) % 360;
        ASSERT_NE(turned, 0);
        EXPECT_EQ(view.get_rotation(), c.north_up ? 0 : turned);
    }
}

// Without a route, a map the finger moved stays where the user put it,
// both while following waits and after; the car is drawn at each fix all
// the same (with power saving on, once the wait is over).
TEST_F(NaviAppPositionTest, CarIsDrawnAtEachFixOnAMapTheUserMoved)
{
    first_fix_on_test_clock(10.0);
    XrRouteLayer* layer = app->get_route_layer();
    double lat = FROM_LAT;
    const struct Case {
        const char* name;
        bool powersave;
        std::uint32_t later_ms; // after the finger's pan
    } cases[] = {
        {"following waits", false, 1000},
        {"following still waits", false, 14999},
        {"the wait is over", false, 15000},
        {"power saving, the wait is over", true, 15000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_powersave(c.powersave);
        app->suspend_auto_follow(15000, 15000); // as a finger's pan does
        ASSERT_FALSE(app->is_auto_scale_allowed());
        const XrPoint centre = app->get_map_view().get_centre();
        fake_now += c.later_ms;
        lat += 0.0005;
        EXPECT_TRUE(app->fix(lat, LON, 10.0, 0.0)) << "the car drawn again";
        EXPECT_EQ(layer->get_last_position(), at(lat, LON));
        EXPECT_EQ(app->get_map_view().get_centre(), centre) << "the map stays";
    }
}

// With a route, while following waits after the user moved the map, the
// route goes on with the car (its position and speed shown) without moving
// the map; with power saving on it waits too.
TEST_F(NaviAppPositionTest, RouteGoesOnWithTheCarWhileFollowingWaitsUnlessSavingPower)
{
    drive_route();
    first_fix_on_test_clock(10.0);
    XrRouteLayer* layer = app->get_route_layer();
    double lat = FROM_LAT;
    const struct Case {
        bool powersave;
        bool route_moves;
        double speed_shown;
    } cases[] = {{false, true, 12.0}, {true, false, -1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.powersave ? "power saving" : "no power saving");
        set_powersave(c.powersave);
        fake_now += 1000;
        app->suspend_auto_follow(15000, 15000);
        ASSERT_TRUE(app->is_auto_scale_allowed()) << "a route keeps the automatic scale";
        const XrPoint centre = app->get_map_view().get_centre();
        const XrPoint before = layer->get_last_position();
        fake_now += 2000;
        lat += 0.0005;
        EXPECT_TRUE(app->fix(lat, LON, 12.0, 0.0));
        EXPECT_EQ(layer->get_last_position() != before, c.route_moves);
        EXPECT_EQ(layer->get_current_speed(), c.speed_shown);
        EXPECT_EQ(app->get_map_view().get_centre(), centre) << "the map waits";
    }
}

// With power saving on, a fix on a map the user moved still reaches the
// status hook (which keeps the display lit while driving), even when the car
// moved too little for the saving rule to call it.
TEST_F(NaviAppPositionTest, StatusHookHearsTheCarOnAMovedMapWithPowerSaving)
{
    set_powersave(true);
    first_fix_on_test_clock(4.0);
    app->suspend_auto_follow(15000, 15000);
    fake_now += 20000; // the wait is over; the map stays where it was put
    ASSERT_FALSE(app->is_auto_scale_allowed());
    app->status_updates = 0;
    app->fix(FROM_LAT, LON, 4.0, 0.0);
    EXPECT_GE(app->status_updates, 1);
}

} // namespace
