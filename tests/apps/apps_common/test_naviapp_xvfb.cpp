#include "apps/apps_common/xr_naviapp.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/corvanel_core/impl/xr_routeproviderimpl.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/corvanel_core/interfaces/xr_roadblocksprovider.h"
#include "common/addr/xr_streetfinder.h"
#include "common/graph/xr_dynpenaltymanager.h"
#include "apps/apps_common/xr_appmaplayers.h"
#include "apps/apps_common/xr_mapmenus.h"
#include "apps/apps_common/xr_naviapphandler.h"
#include "apps/apps_common/xr_serviceaggregate.h"
#include "apps/apps_common/xr_touchctrllayer_maemo.h"
#include "common/base/xr_root.h"
#include "common/base/xr_singletonref.h"
#include "common/visualization/xr_visualsetting.h"
#include "common/gdi/window/xr_radialmenu.h"
#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_overlaylayer.h"
#include "common/map/xr_routelayer.h"
#include "common/ui/fonts/xr_fontrepository_maemo.h"

#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "apps/maemo_map/navigator_run.h"
#include "support/xr_map_record.h"
#include "support/xr_temp_root.h"

namespace {

class TestApp : public XrNaviApp {
public:
    void create_position_provider() override {}
    bool show_route_query(const char* title_key, const char* text_key, bool ask) override
    {
        queries.push_back(std::string(ask ? "ask " : "note ") + (title_key != nullptr ? title_key : "") + "/" + text_key);
        return answer;
    }
    void on_deferred_refresh() override { calls.push_back("refresh"); }
    void show_location_details(const XrPoint&, const XrString&) override { calls.push_back("details"); }
    bool answer = false;            // what the route questions answer
    std::vector<std::string> calls; // deferred refreshes and details shown, in order
    void show_map_message(const XrString& text, int duration_ms, int kind) override
    {
        std::string narrow;
        for (int i = 0; i < text.length(); ++i)
            narrow += static_cast<char>(text.c_str()[i]);
        queries.push_back("map " + narrow + " " + std::to_string(duration_ms) + " " + std::to_string(kind));
    }
    bool show_address_dialog(const XrString&, int page, XrPoint&, XrString&, const XrPoint*) override
    {
        pages.push_back(page);
        XrMapViewProvider* views = XrMapViewProvider::get_instance();
        cursor_while_asked.push_back(views != nullptr && views->is_cursor_visible());
        return false;
    }
    bool create_providers() override
    {
        handler_before_providers = get_map_handler() != nullptr && get_window_manager().top_handler() == get_map_handler();
        return XrNaviApp::create_providers();
    }
    std::vector<bool> cursor_while_asked; // the map cursor shown while the address dialog asked
    bool handler_before_providers = false;
    void route_changed() override
    {
        XrNaviApp::route_changed();
        ++route_changes;
    }
    std::vector<std::string> queries;
    std::vector<int> pages;
    int route_changes = 0;
    void exit_application() override { ++exits; }
    XrMemoryNotifier& notifier() { return memory_notifier; }
    std::uint32_t follow_until() const { return follow_suspended_until; }
    std::uint32_t scale_until() const { return scale_suspended_until; }
    int volume_level() const { return audio_player.get_volume_level(); }
    int exits = 0;
    bool ask_text(const char* title_key, const char*, int, XrString& text) override
    {
        asked_texts.push_back(std::string(title_key != nullptr ? title_key : "") + ": " + xr_utf8(text));
        return false; // cancelled: nothing is added
    }
    std::vector<std::string> asked_texts; // the text inputs asked for, with the text proposed
};

class Cache : public XrMemoryNotifierClient {
public:
    void free_memory() override { ++frees; }
    int frees = 0;
};

class NaviAppTest : public ::testing::Test {
protected:
    // A display of the suite's own, kept for the whole process (GTK stays
    // connected to it).
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(xr_own_process_display());
    }
    XrTempRoot root;
};

TEST_F(NaviAppTest, SecondLowMemoryInARowEndsTheApplication)
{
    TestApp app;
    Cache cache;
    app.notifier().add_client(&cache);
    EXPECT_EQ(call_low_memory_callback(1), 0);
    EXPECT_EQ(call_low_memory_callback(0), 1);
    EXPECT_EQ(cache.frees, 1);
    EXPECT_EQ(app.exits, 0);
    EXPECT_EQ(call_low_memory_callback(0), 0);
    EXPECT_EQ(app.exits, 1);
    // A normal level in between starts the count again.
    EXPECT_EQ(call_low_memory_callback(1), 0);
    EXPECT_EQ(call_low_memory_callback(0), 1);
    EXPECT_EQ(app.exits, 1);
}

TEST_F(NaviAppTest, SuspendingFollowNeverShortensAndMinusOneResumes)
{
    TestApp app;
    const std::uint32_t now = get_tick_count_ms();
    app.suspend_auto_follow(15000, 4000);
    EXPECT_GE(app.follow_until(), now + 15000);
    EXPECT_GE(app.scale_until(), now + 4000);
    EXPECT_TRUE(app.is_follow_suspended());
    const std::uint32_t until = app.follow_until();
    app.suspend_auto_follow(4000, 0); // shorter: the later end stays
    EXPECT_EQ(app.follow_until(), until);
    app.suspend_auto_follow(-1, -1);
    EXPECT_FALSE(app.is_follow_suspended());
    app.suspend_auto_follow(15000, 15000);
    app.resume_auto_follow();
    EXPECT_EQ(app.follow_until(), 0u);
    EXPECT_EQ(app.scale_until(), 0u);
}

TEST_F(NaviAppTest, ProvidersNeverBuiltAreSkippedOnTeardown)
{
    TestApp app;
    app.destroy_providers();
    EXPECT_EQ(XrSingleton::get_instance(XrString(L"XrMapProvider")), nullptr);
    EXPECT_EQ(app.get_idle_seconds(), 0u);
}

// The speed of a fast move and the time of a long stillness come from the
// user's settings file; a value missing, not a number or not above zero
// leaves the default.
TEST_F(NaviAppTest, TuningValuesComeFromTheSettingsFileElseTheDefaults)
{
    const struct Case {
        const char* name;
        const char* lines;
        double velocity;
        int stalled;
    } cases[] = {
        {"neither", "", 4.0, 10800},
        {"both", "fast_move_velocity=6.5\nstalled_long_time=600\n", 6.5, 600},
        {"not numbers", "fast_move_velocity=fast\nstalled_long_time=ten\n", 4.0, 10800},
        {"zero and below", "fast_move_velocity=0\nstalled_long_time=-5\n", 4.0, 10800},
    };
    xr_install_demo_card(root);
    const std::string folder = XrRoot::home_dir() + "/.kestrova";
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder + "/settings.txt") << "REGEDIT4\n\n[\\settings]\n" << c.lines;
        TestApp app;
        ASSERT_TRUE(app.construct());
        EXPECT_DOUBLE_EQ(app.get_fast_move_velocity(), c.velocity);
        EXPECT_EQ(app.get_stalled_long_time(), c.stalled);
        app.destroy_providers();
    }
}

// The online services' map layers lie under the touch controls: the
// buttons are drawn over the traffic drawings and take the taps first.
TEST_F(NaviAppTest, TouchControlsLieOverTheServicesLayers)
{
    xr_install_demo_card(root);
    TestApp app;
    ASSERT_TRUE(app.construct());
    XrMap* map = XrMapProvider::get_instance()->get_map();
    ASSERT_NE(map, nullptr);
    XrServiceAggregate* services = app.get_service_aggregate();
    ASSERT_NE(services, nullptr);
    XrService* traffic = services->find_service(XrService::TYPE_TRAFFIC);
    ASSERT_NE(traffic, nullptr);
    const int touch = map->get_layer_index(XrString(L"touch_ctrl"));
    const int overlay = map->get_layer_index(traffic->get_name());
    ASSERT_GE(touch, 0);
    ASSERT_GE(overlay, 0);
    EXPECT_LT(overlay, touch);
    app.destroy_providers();
}

// A configuration file shared by two users: one load, one configuration
// with count 2; the second close deletes it. A missing file is created.
TEST_F(NaviAppTest, RefCountedSettingsAreSharedAndDeletedByTheLastClose)
{
    xr_install_demo_card(root);
    TestApp app;
    int count = 0;
    XrConfiguration* shared = nullptr;
    const std::string file = root.dir() + "/media/mmc2/map/kestrova/shared.reg";
    ASSERT_FALSE(std::filesystem::exists(file));
    XrConfiguration* first = app.open_ref_counted_setting(L"?:\\kestrova\\shared.reg", &count, &shared, L"shared");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(std::filesystem::exists(file)) << "created";
    EXPECT_EQ(count, 1);
    EXPECT_EQ(shared, first);
    XrConfiguration* second = app.open_ref_counted_setting(L"?:\\kestrova\\shared.reg", &count, &shared, L"shared");
    EXPECT_EQ(second, first);
    EXPECT_EQ(count, 2);
    app.close_ref_counted_setting(&count, &shared);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(shared, first);
    app.close_ref_counted_setting(&count, &shared);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(shared, nullptr);
    app.close_ref_counted_setting(&count, &shared); // nothing open: nothing happens
    EXPECT_EQ(count, 0);
}

// The receiver of the settings: written whole, read back only while it
// connects automatically.
TEST_F(NaviAppTest, GpsDeviceIsReadOnlyWhileItConnectsAutomatically)
{
    xr_install_demo_card(root);
    TestApp app;
    ASSERT_TRUE(app.construct());
    auto* settings = static_cast<XrAppSettingsProvider*>(XrSingleton::get_instance(XrString(L"XrAppSettingsProvider")));
    ASSERT_NE(settings, nullptr);
    const unsigned char written[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    app.set_gps_device(written, 3, XrString(L"Receiver"));
    unsigned char address[6] = {9, 9, 9, 9, 9, 9};
    int port = -1;
    XrString name(L"unchanged");
    settings->set_gps_autoconnect(false);
    EXPECT_FALSE(app.get_gps_device(address, port, name));
    EXPECT_EQ(port, -1);
    EXPECT_EQ(address[0], 9);
    EXPECT_STREQ(name.c_str(), L"unchanged");
    settings->set_gps_autoconnect(true);
    EXPECT_TRUE(app.get_gps_device(address, port, name));
    EXPECT_EQ(port, 3);
    EXPECT_EQ(std::vector<unsigned char>(address, address + 6), std::vector<unsigned char>(written, written + 6));
    EXPECT_STREQ(name.c_str(), L"Receiver");
    app.destroy_providers();
}

XrPoint at(double lat, double lon)
{
    return XrCoordinate(lon, lat).to_point(XrMapProvider::get_instance()->get_projection());
}

TEST_F(NaviAppTest, RouteProviderKeepsItsPlaceAndRoutesOnTheLoop)
{
    xr_install_demo_card(root);
    TestApp app;
    ASSERT_TRUE(app.construct());
    auto* route = dynamic_cast<XrRouteProviderImpl*>(XrRouteProvider::get_instance());
    ASSERT_NE(route, nullptr);
    // Registered before the map opened: it took the map's route layer, which
    // the map holds under its name.
    XrRouteLayer* layer = app.get_route_layer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(route->get_route_layer2(), layer);
    XrMap* map = XrMapProvider::get_instance()->get_map();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->get_layer(XrString(L"route_layer")), static_cast<XrLayer*>(layer));
    // The controller listens first.
    EXPECT_EQ(route->get_listener(0), static_cast<XrRouteListener*>(&app));

    // Along the demo drive's road: the search runs 100 ms later on the loop.
    const XrPoint from = at(30.99730, -24.0007860), to = at(31.00404, -24.0007860);
    app.app_navigate_to(&from, &to, XrString(L"End"));
    EXPECT_EQ(layer->get_active_route(), nullptr);
    EXPECT_EQ(route->get_waypoint_count(), 2);
    ASSERT_TRUE(xr_run_loop_until([&] { return layer->get_active_route() != nullptr; }, 20));
    EXPECT_GE(app.route_changes, 1);
    EXPECT_GT(layer->get_route_length(), 600);
    // The new route is previewed, then the map returns to following.
    EXPECT_TRUE(app.is_route_preview_running());
    EXPECT_TRUE(xr_run_loop_until([&] { return !app.is_route_preview_running(); }, 10));

    // The car on the route's road: the automatic zoom sees the way ahead
    // (and no instruction passed yet) and comes closer than it does without
    // a route.
    XrGid street;
    XrPoint matched;
    layer->update_position(from, -1, 15.0, true, &street, &matched, 0);
    const XrNaviApp::AutoZoomInputs ahead = app.auto_zoom_inputs();
    EXPECT_GE(ahead.lookahead, 0);
    EXPECT_EQ(ahead.distance_to_next, -1);
    const int near_the_end = app.apply_auto_zoom(60.0);

    // Cleared while the keys step through the route: no waypoints, the
    // listeners told, the keys back to panning.
    ASSERT_NE(app.get_map_handler(), nullptr);
    app.get_map_handler()->set_step_mode(true);
    const int changes = app.route_changes;
    app.end_navigation();
    EXPECT_EQ(layer->get_active_route(), nullptr);
    EXPECT_EQ(route->get_waypoint_count(), 0);
    EXPECT_GT(app.route_changes, changes);
    EXPECT_FALSE(app.get_map_handler()->is_step_mode());
    EXPECT_EQ(app.auto_zoom_inputs().lookahead, -1);
    EXPECT_EQ(app.auto_zoom_inputs().distance_to_next, -1);
    EXPECT_LT(near_the_end, app.apply_auto_zoom(60.0));

    app.destroy_providers();
    EXPECT_EQ(XrRouteProvider::get_instance(), nullptr);
    EXPECT_EQ(XrSingleton::get_instance(XrString(L"XrMapProvider")), nullptr);
}

XrAppSettingsProvider* settings() { return xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider"); }

TEST_F(NaviAppTest, SavedSettingsAreTakenOverAtOnce)
{
    xr_install_demo_card(root);
    TestApp app;
    ASSERT_TRUE(app.construct());
    XrAppSettingsProvider* s = settings();
    ASSERT_NE(s, nullptr);
    XrRouteLayer* layer = app.get_route_layer();
    ASSERT_NE(layer, nullptr);
    auto* parts = dynamic_cast<XrAppRouteLayer*>(layer);
    ASSERT_NE(parts, nullptr);
    XrMap* map = XrMapProvider::get_instance()->get_map();
    ASSERT_NE(map, nullptr);

    // The map's orientation: turned with the heading, then north up at once.
    EXPECT_FALSE(app.is_heading_up());
    s->set_int(XrString(L"map_orientation_to_north"), 0);
    s->save(false);
    EXPECT_TRUE(app.is_heading_up());
    app.get_map_view().set_rotation(90);
    s->set_int(XrString(L"map_orientation_to_north"), 1);
    s->save(false);
    EXPECT_FALSE(app.is_heading_up());
    EXPECT_EQ(app.get_map_view().get_rotation(), 0);

    // The sound level: 0 silences the prompts, 2 speaks them at half volume.
    s->set_volume(XrAppSettingsProvider::VolumeOff);
    s->save(false);
    EXPECT_FALSE(layer->are_voice_prompts_on());
    EXPECT_EQ(app.volume_level(), 0);
    s->set_volume(XrAppSettingsProvider::VolumeMedium);
    s->save(false);
    EXPECT_TRUE(layer->are_voice_prompts_on());
    EXPECT_EQ(app.volume_level(), 2);

    // The theme: the map's colours follow.
    const XrColorHandle day = map->get_background()->get_text_halo_color();
    s->set_theme(1);
    s->save(false);
    EXPECT_NE(map->get_background()->get_text_halo_color(), day);
    s->set_theme(0);
    s->save(false);
    EXPECT_EQ(map->get_background()->get_text_halo_color(), day);

    // Hands-free.
    s->set_handsfree_invoke(true);
    s->save(false);
    EXPECT_TRUE(parts->is_handsfree());

    // A silent save tells nobody.
    s->set_int(XrString(L"map_orientation_to_north"), 0);
    s->save(true);
    EXPECT_FALSE(app.is_heading_up());
    app.destroy_providers();
}

// The idle watch's tuning and the orientation come from the settings file,
// through the settings provider.
TEST_F(NaviAppTest, TuningAndOrientationOfTheSettingsFileAreTaken)
{
    xr_install_demo_card(root);
    const std::string folder = XrRoot::home_dir() + "/.kestrova";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/settings.txt") << "REGEDIT4\n\n[\\settings]\nsettings_compatibility=2.2.8\n"
                                               "fast_move_velocity=2.5\nstalled_long_time=60\n"
                                               "map_orientation_to_north=0\n";
    TestApp app;
    ASSERT_TRUE(app.construct());
    EXPECT_DOUBLE_EQ(app.get_fast_move_velocity(), 2.5);
    EXPECT_EQ(app.get_stalled_long_time(), 60);
    EXPECT_TRUE(app.is_heading_up());
    app.destroy_providers();
}

TEST_F(NaviAppTest, ThreeDViewShowsTheCarAtTheDetailScaleAndLeavesAtTheScaleBefore)
{
    xr_install_demo_card(root);
    TestApp app;
    ASSERT_TRUE(app.construct());
    XrRouteLayer* layer = app.get_route_layer();
    ASSERT_NE(layer, nullptr);
    XrMapViewProvider* views = XrMapViewProvider::get_instance();
    ASSERT_NE(views, nullptr);
    XrMapView& view = app.get_map_view();

    // The tablet's screen; the car, heading east; the map elsewhere at
    // another scale.
    view.set_screen_size(XrSize(800, 480));
    const XrPoint car = at(30.99730, -24.0007860);
    layer->update_position(car, 0, 0.0, true, nullptr, nullptr, 0);
    ASSERT_TRUE(layer->has_last_position());
    const XrPoint elsewhere = at(31.005, -24.0);
    view.set_center_and_scale(&elsewhere, 27894, true);

    app.toggle_3d_view(true);
    EXPECT_TRUE(views->is_3d());
    EXPECT_EQ(view.get_scale_value(), 6250u);
    EXPECT_EQ(view.get_centre(), car);

    // Back on the flat map at the scale before, the car a quarter of the
    // view behind the centre (east of it).
    app.toggle_3d_view(true);
    EXPECT_FALSE(views->is_3d());
    EXPECT_EQ(view.get_scale_value(), 27894u);
    const int quarter = view.pixels_to_world(view.get_screen_height() / 4);
    EXPECT_NEAR(view.get_centre().x, car.x + quarter, 2);
    EXPECT_NEAR(view.get_centre().y, car.y, 2);

    // A new route's preview shows it on the flat map and goes back to the
    // 3D view; leaving that brings back the scale the 3D view was entered
    // at.
    app.toggle_3d_view(true);
    ASSERT_TRUE(views->is_3d());
    const XrPoint to = at(31.00404, -24.0007860);
    app.app_navigate_to(&car, &to, XrString(L"End"));
    ASSERT_TRUE(xr_run_loop_until([&] { return app.is_route_preview_running(); }, 20));
    ASSERT_TRUE(xr_run_loop_until([&] { return !views->is_3d() || !app.is_route_preview_running(); }, 10));
    EXPECT_FALSE(views->is_3d()) << "the preview on the flat map";
    ASSERT_TRUE(xr_run_loop_until([&] { return !app.is_route_preview_running(); }, 10));
    EXPECT_TRUE(views->is_3d());
    app.toggle_3d_view(true);
    EXPECT_EQ(view.get_scale_value(), 27894u);
    app.destroy_providers();
}

TEST_F(NaviAppTest, PreviewWithoutRouteEndsAtOnce)
{
    xr_install_demo_card(root);
    TestApp app;
    ASSERT_TRUE(app.construct());
    for (int mode : {0, 1, 2}) {
        app.start_route_preview(true, false, mode);
        EXPECT_TRUE(app.is_route_preview_running());
        EXPECT_TRUE(xr_run_loop_until([&] { return !app.is_route_preview_running(); }, 5)) << mode;
    }
    app.start_route_preview(false, false, 0);
    EXPECT_FALSE(app.is_route_preview_running());
}

// While a route is previewed its button is lit (a new route's preview
// lights it itself; a held button has lit itself), the map keys wait and
// the route layer's guidance box and street names over the map are off; at
// the end all comes back
// and the keys browse the route.
TEST_F(NaviAppTest, PreviewLightsItsButtonAndClearsTheTopOfTheMap)
{
    xr_install_demo_card(root);
    TestApp app;
    ASSERT_TRUE(app.construct());
    XrRouteLayer* layer = app.get_route_layer();
    XrTouchCtrlLayer* touch = app.get_touch_layer();
    XrNaviAppHandler* handler = app.get_map_handler();
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(touch, nullptr);
    ASSERT_NE(handler, nullptr);
    const XrPoint from = at(30.99730, -24.0007860), to = at(31.00404, -24.0007860);
    app.app_navigate_to(&from, &to, XrString(L"End"));
    ASSERT_TRUE(xr_run_loop_until([&] { return layer->get_active_route() != nullptr; }, 20));
    ASSERT_TRUE(xr_run_loop_until([&] { return !app.is_route_preview_running(); }, 10));

    const struct Case {
        const char* name;
        bool keep_scale; // held by its button
        int mode;
        int lit;
    } cases[] = {
        {"new route, whole", false, 0, 12},
        {"new route, next waypoint", false, 2, 14},
        {"held button", true, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler->set_step_mode(false);
        app.start_route_preview(true, c.keep_scale, c.mode);
        EXPECT_EQ(touch->get_highlighted_control(), c.lit);
        ASSERT_TRUE(xr_run_loop_until([&] { return !layer->are_street_names_shown(); }, 10));
        EXPECT_FALSE(layer->is_guidance_box_drawn());
        EXPECT_TRUE(handler->is_busy());
        EXPECT_EQ(touch->get_highlighted_control(), c.lit);
        if (c.keep_scale) {
            // Held: the timer's next run keeps it; the release ends it.
            ASSERT_TRUE(xr_run_loop_until([&] { return app.is_route_preview_held(); }, 10));
            EXPECT_TRUE(app.is_route_preview_running());
            app.end_route_preview(true);
        }
        ASSERT_TRUE(xr_run_loop_until([&] { return !app.is_route_preview_running(); }, 10));
        EXPECT_EQ(touch->get_highlighted_control(), -1);
        EXPECT_TRUE(layer->are_street_names_shown());
        EXPECT_TRUE(layer->is_guidance_box_drawn());
        EXPECT_FALSE(handler->is_busy());
        EXPECT_TRUE(handler->is_step_mode());
    }
    app.destroy_providers();
}

// The map window's input reaches the map handler before the providers are
// made: it is the active handler of the window's stack by then.
TEST_F(NaviAppTest, MapHandlerIsActiveBeforeTheProvidersAreMade)
{
    xr_install_demo_card(root);
    TestApp app;
    ASSERT_TRUE(app.construct());
    EXPECT_TRUE(app.handler_before_providers);
    EXPECT_EQ(app.get_window_manager().top_handler(), app.get_map_handler());
    app.destroy_providers();
}

// Guidance runs while a route is shown and the car is on it or off it; not
// without a route, once it arrived, nor while a new route is asked for.
TEST(NaviAppGuidance, GuidingOnlyOnOrOffTheShownRoute)
{
    const struct Case {
        bool shown;
        int state;
        bool guiding;
    } cases[] = {
        {true, XrRouteLayer::STATE_ON_ROUTE, true},   {true, XrRouteLayer::STATE_OFF_ROUTE, true},
        {true, XrRouteLayer::STATE_ARRIVED, false},   {true, XrRouteLayer::STATE_REROUTING, false},
        {false, XrRouteLayer::STATE_ON_ROUTE, false}, {false, XrRouteLayer::STATE_OFF_ROUTE, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XrNaviApp::is_guiding(c.shown, c.state), c.guiding) << c.shown << " " << c.state;
}

// A second roadblock on a road blocked already adds nothing, wherever on
// that road it is put; another road takes one.
TEST_F(NaviAppTest, RoadBlockedAlreadyTakesNoSecondRoadblock)
{
    xr_install_demo_card(root);
    TestApp app;
    ASSERT_TRUE(app.construct());
    XrMapProvider* maps = XrMapProvider::get_instance();
    auto* roadblocks = xr_registered<XrRoadblocksProvider>(L"XrRoadblocksProvider");
    ASSERT_NE(roadblocks, nullptr);
    ASSERT_NE(maps->get_road_geometry(), nullptr);
    // A road near the demo's start and the nearest point on it.
    XrStreetFinder finder(maps->get_road_geometry());
    std::size_t found = 0;
    ASSERT_EQ(finder.find_street(at(30.99730, -24.0007860), 500, 1, found, nullptr, nullptr, -1, nullptr, -1.0),
              XrStreetFinder::OK);
    ASSERT_GT(found, 0u);
    XrGid road = 0;
    bool first_half = false;
    int segment = 0;
    XrPoint on_road;
    double distance = 0;
    ASSERT_TRUE(finder.get_result(0, road, first_half, segment, on_road, distance));
    auto count = [&] {
        XrSimpleArray<XrRoadblock> all;
        roadblocks->get_roadblocks(all);
        return all.get_count();
    };
    ASSERT_EQ(count(), 0);
    app.add_roadblock(on_road, 0, false);
    ASSERT_EQ(count(), 1);
    ASSERT_TRUE(roadblocks->is_roadblock_on_edge(road, maps->get_road_geometry()));
    // Beside the first one, on the same road: no second.
    const XrPoint beside(on_road.x + 3, on_road.y + 3);
    XrStreetFinder again(maps->get_road_geometry());
    ASSERT_EQ(again.find_street(beside, XrDynPenaltyManager::SNAP_RADIUS, 1, found, nullptr, nullptr, -1, nullptr, -1.0),
              XrStreetFinder::OK);
    XrGid same = 0;
    ASSERT_TRUE(again.get_result(0, same, first_half, segment, on_road, distance));
    ASSERT_EQ(same, road);
    app.add_roadblock(beside, 0, false);
    EXPECT_EQ(count(), 1);
    app.destroy_providers();
}

// Removing a roadblock says so only when the file took it; a card that
// refuses the write says that instead.
TEST_F(NaviAppTest, RemovingARoadblockSaysWhetherTheCardTookIt)
{
    xr_install_demo_card(root);
    TestApp app;
    ASSERT_TRUE(app.construct());
    auto* roadblocks = xr_registered<XrRoadblocksProvider>(L"XrRoadblocksProvider");
    ASSERT_NE(roadblocks, nullptr);
    std::string file;
    ASSERT_TRUE(to_platform_path(XrPathResolver::resolve(XrString(L"?:\\mapdata\\blks.bin")), false, file));
    const struct {
        const char* what;
        bool writable;
        const char* note;
    } cases[] = {
        {"the card takes it", true, "note /r_str_msg_roadblock_removed"},
        {"the card refuses it", false, "note /r_str_memory_card_write_error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.add_roadblock(at(30.99730, -24.0007860), 0, false);
        XrSimpleArray<XrRoadblock> all;
        roadblocks->get_roadblocks(all);
        ASSERT_EQ(all.get_count(), 1);
        if (!c.writable) {
            std::filesystem::remove(file);
            std::filesystem::create_directories(file); // a folder in the way
        }
        app.queries.clear();
        app.remove_roadblock(all.get_item_ptr(0)->get_id(), false);
        EXPECT_EQ(app.queries, std::vector<std::string>{c.note});
        roadblocks->get_roadblocks(all);
        EXPECT_EQ(all.get_count(), 0);
    }
    app.destroy_providers();
}

// The application on the demo card with a map window of its own; both go,
// the providers ended, with the helper.
struct AppWithWindow {
    explicit AppWithWindow(XrTempRoot& root) : card_installed((xr_install_demo_card(root), true))
    {
        const bool built = app.construct();
        window = std::make_unique<XrMapWindow>(hildon_program_get_instance(), app.get_window_view(),
                                               &app.get_window_manager(), nullptr);
        app.set_map_window(window.get());
        layer = app.get_route_layer();
        touch = app.get_touch_layer();
        constructed = built && layer != nullptr && touch != nullptr;
    }
    // Puts the window on screen; the map handler that takes its input.
    XrNaviAppHandler* show()
    {
        gtk_widget_show_all(GTK_WIDGET(window->get_window()));
        return app.get_map_handler();
    }
    ~AppWithWindow()
    {
        app.set_map_window(nullptr);
        app.destroy_providers();
        window.reset();
    }
    bool card_installed; // before the application is built
    TestApp app;
    std::unique_ptr<XrMapWindow> window;
    XrRouteLayer* layer = nullptr;
    XrTouchCtrlLayer* touch = nullptr;
    bool constructed = false; // with a route layer and a touch layer
};

std::uint32_t fake_now = 0;
std::uint32_t fake_clock() { return fake_now; }

// A preview button let go before 1500 ms leaves the route shown whole until
// the preview's own time is up; let go later, the map goes back at once.
TEST_F(NaviAppTest, PreviewButtonLetGoQuicklyLeavesThePreviewToItsTime)
{
    AppWithWindow shell(root);
    ASSERT_TRUE(shell.constructed);
    TestApp& app = shell.app;
    XrMapWindow& window = *shell.window;
    XrRouteLayer* layer = shell.layer;
    XrTouchCtrlLayer* touch = shell.touch;
    const XrPoint from = at(30.99730, -24.0007860), to = at(31.00404, -24.0007860);
    app.app_navigate_to(&from, &to, XrString(L"End"));
    ASSERT_TRUE(xr_run_loop_until([&] { return layer->get_active_route() != nullptr; }, 20));
    ASSERT_TRUE(xr_run_loop_until([&] { return !app.is_route_preview_running(); }, 10));

    touch->set_tick_source(&fake_clock);
    const XrRectangle button = window.get_ctrl_rectangle(XrMapWindow::Control(12));
    ASSERT_GT(button.right, button.left);
    const int x = (button.left + button.right) / 2, y = (button.top + button.bottom) / 2;
    const struct Case {
        std::uint32_t held_ms;
        bool shown_after_release;
    } cases[] = {{1, true}, {1499, true}, {1500, false}, {2000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.held_ms) + " ms");
        fake_now = 100000;
        EXPECT_FALSE(touch->on_press(&window, x, y));
        ASSERT_TRUE(app.is_route_preview_running());
        ASSERT_TRUE(xr_run_loop_until([&] { return !layer->are_street_names_shown(); }, 10)) << "shown whole";
        fake_now += c.held_ms;
        EXPECT_FALSE(touch->on_release(&window, x, y));
        EXPECT_EQ(app.is_route_preview_running(), c.shown_after_release);
        EXPECT_TRUE(xr_run_loop_until([&] { return !app.is_route_preview_running(); }, 10));
        EXPECT_EQ(touch->get_highlighted_control(), -1);
    }
    touch->set_tick_source(nullptr);
}

// A finger let go on the map away from every control stops the view
// following the position while the route layer has no position yet; once
// it has one, such a release leaves following alone.
TEST_F(NaviAppTest, ReleaseOffTheControlsWithoutPositionStopsFollowing)
{
    AppWithWindow shell(root);
    ASSERT_TRUE(shell.constructed);
    const int x = 300, y = 250; // on no control
    const struct Case {
        const char* name;
        bool position;
        bool following_after;
    } cases[] = {{"no position", false, false}, {"position", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.position)
            shell.layer->update_position(at(30.99730, -24.0007860), 90, 0.0, false, nullptr, nullptr, 0);
        ASSERT_EQ(shell.layer->has_last_position(), c.position);
        shell.app.set_auto_scale_allowed(true);
        shell.touch->on_press(shell.window.get(), x, y);
        shell.touch->on_release(shell.window.get(), x, y);
        EXPECT_EQ(shell.app.is_auto_scale_allowed(), c.following_after);
    }
}

// A finger that moves up to 15 pixels from its press leaves the map where
// it is; farther, the map pans by the whole way: the place under the finger
// at the press is under it again.
TEST_F(NaviAppTest, MapPansOnlyOnceTheFingerMovedMoreThanFifteenPixels)
{
    AppWithWindow shell(root);
    ASSERT_TRUE(shell.constructed);
    XrMapWindow& window = *shell.window;
    ASSERT_TRUE(window.is_toggle_off());
    XrMapView& view = shell.app.get_map_view();
    view.set_screen_size(XrSize(800, 480));
    const XrPoint place = at(30.99730, -24.0007860);
    const int x0 = 400, y0 = 240; // on no control
    const struct Case {
        int dx, dy;
        bool pans;
    } cases[] = {{12, 0, false}, {0, -12, false}, {9, 9, false},  {15, 0, false},
                 {16, 0, true},  {11, 11, true},  {-10, 12, true}, {0, 40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        view.set_center_and_scale(&place, 6250, false);
        const XrPoint centre = view.get_centre();
        XrPoint pressed;
        view.screen_to_world_2d(x0, y0, pressed.x, pressed.y);
        EXPECT_FALSE(shell.touch->on_press(&window, x0, y0));
        EXPECT_EQ(shell.touch->on_move(&window, x0 + c.dx, y0 + c.dy), !c.pans) << "taken when it pans";
        EXPECT_EQ(view.get_centre() != centre, c.pans);
        XrPoint under;
        view.screen_to_world_2d(x0 + c.dx, y0 + c.dy, under.x, under.y);
        if (c.pans) {
            EXPECT_NEAR(under.x, pressed.x, 2);
            EXPECT_NEAR(under.y, pressed.y, 2);
        }
        shell.touch->on_release(&window, x0 + c.dx, y0 + c.dy);
        EXPECT_FALSE(shell.touch->is_dragging());
    }
}

// Closes every radial menu that comes up and counts them; from the third
// on it also takes the pin away, so that a menu reopening itself stops.
struct MenuCloser {
    XrOverlayLayer* overlay = nullptr;
    GtkWidget* closed = nullptr; // weak: null once the menu is gone
    int opened = 0;

    static gboolean tick(gpointer p)
    {
        auto* self = static_cast<MenuCloser*>(p);
        GtkWidget* open = XrRadialMenu::get_open_menu();
        if (open == nullptr || open == self->closed || !GTK_WIDGET_MAPPED(open))
            return TRUE;
        if (++self->opened >= 3)
            self->overlay->clear_pin();
        if (self->closed != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(self->closed), reinterpret_cast<gpointer*>(&self->closed));
        self->closed = open;
        g_object_add_weak_pointer(G_OBJECT(open), reinterpret_cast<gpointer*>(&self->closed));
        gtk_menu_shell_cancel(GTK_MENU_SHELL(open));
        return TRUE;
    }
};

// The radial menu of a pin in the corner of the map closes for good: the
// press that opened it is forgotten without being tested as a tap there.
TEST_F(NaviAppTest, ClosedMenuOfAPinInTheCornerStaysClosed)
{
    AppWithWindow shell(root);
    ASSERT_TRUE(shell.constructed);
    TestApp& app = shell.app;
    XrMapWindow& window = *shell.window;
    gtk_widget_show_all(GTK_WIDGET(window.get_window()));
    XrNaviAppHandler* handler = app.get_map_handler();
    XrMapProvider* maps = XrMapProvider::get_instance();
    auto* overlay = maps != nullptr ? dynamic_cast<XrOverlayLayer*>(maps->get_overlay_layer()) : nullptr;
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(overlay, nullptr);
    XrPoint pin;
    app.get_map_view().screen_to_world_2d(10, 10, pin.x, pin.y);
    overlay->set_pin(pin, XrString(L"Pin"));

    MenuCloser closer;
    closer.overlay = overlay;
    const guint source = g_timeout_add(20, &MenuCloser::tick, &closer);
    handler->open_radial_menu(&window, &pin);
    g_source_remove(source);
    if (closer.closed != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(closer.closed), reinterpret_cast<gpointer*>(&closer.closed));
    EXPECT_EQ(closer.opened, 1) << "the closed menu came back";
    EXPECT_EQ(XrRadialMenu::get_open_menu(), nullptr);
    EXPECT_EQ(app.get_touch_layer()->get_pressed_touch_control(), -1);
    overlay->clear_pin();
}

// Chooses the radial menu's entry of a command once the menu is up.
struct MenuChooser {
    int command = 0;
    bool chosen = false;

    static gboolean tick(gpointer p)
    {
        auto* self = static_cast<MenuChooser*>(p);
        GtkWidget* open = XrRadialMenu::get_open_menu();
        if (self->chosen || open == nullptr || !GTK_WIDGET_MAPPED(open))
            return TRUE;
        GList* items = gtk_container_get_children(GTK_CONTAINER(open));
        for (GList* i = items; i != nullptr; i = i->next) {
            if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(i->data), "cmd_id")) == self->command) {
                self->chosen = true;
                gtk_menu_shell_activate_item(GTK_MENU_SHELL(open), GTK_WIDGET(i->data), TRUE);
                break;
            }
        }
        g_list_free(items);
        return TRUE;
    }
};

// Opens the radial menu of the place at (200, 150) of the shown window and
// chooses the entry of a command; true once it was chosen.
bool choose_in_radial_menu(AppWithWindow& shell, int command)
{
    XrPoint place;
    shell.app.get_map_view().screen_to_world_2d(200, 150, place.x, place.y);
    MenuChooser chooser;
    chooser.command = command;
    const guint source = g_timeout_add(20, &MenuChooser::tick, &chooser);
    shell.app.get_map_handler()->open_radial_menu(shell.window.get(), &place);
    g_source_remove(source);
    return chooser.chosen;
}

// "Navigate to" in the radial menu shows the cursor at the view's centre
// while the route is asked for, and hides it afterwards.
TEST_F(NaviAppTest, NavigateFromTheRadialMenuMarksTheCentreWhileItAsks)
{
    AppWithWindow shell(root);
    ASSERT_TRUE(shell.constructed);
    XrNaviAppHandler* handler = shell.show();
    ASSERT_NE(handler, nullptr);
    ASSERT_TRUE(choose_in_radial_menu(shell, RC_NAVIGATE));
    // No position: the start is asked for, with the cursor at the centre.
    ASSERT_EQ(shell.app.pages, std::vector<int>({1}));
    EXPECT_EQ(shell.app.cursor_while_asked, std::vector<bool>({true}));
    const XrRectangle r = shell.window->get_view_rect();
    EXPECT_EQ(handler->get_cursor_point(), XrPoint((r.right - r.left) / 2, (r.bottom - r.top) / 2));
    EXPECT_FALSE(XrMapViewProvider::get_instance()->is_cursor_visible());
}

// "Add favourite" in the radial menu of a POI proposes the map's name for
// the place, not the POI's own: zoomed out, the town's.
TEST_F(NaviAppTest, FavouriteFromTheRadialMenuProposesTheMapsNameOfThePlace)
{
    AppWithWindow shell(root);
    ASSERT_TRUE(shell.constructed);
    ASSERT_NE(shell.show(), nullptr);
    XrMapViewProvider* views = XrMapViewProvider::get_instance();
    ASSERT_NE(views, nullptr);
    // The demo map's Coral Cafe, highlighted among the POIs on screen.
    const XrPoint cafe =
        XrCoordinate(-24.0015720, 30.9986525).to_point(XrMapProvider::get_instance()->get_projection());
    XrMapView& view = shell.app.get_map_view();
    view.set_center_and_scale(&cafe, 5000, true);
    auto highlighted_name = [&] {
        const auto* poi = dynamic_cast<const XrPoi*>(views->get_hilighted_point());
        return poi != nullptr ? xr_utf8(poi->get_name()) : std::string();
    };
    for (int i = 0; i < 100 && highlighted_name() != "Coral Cafe"; ++i)
        views->hilight_next();
    ASSERT_EQ(highlighted_name(), "Coral Cafe");
    view.set_center_and_scale(&cafe, 100000, true);
    const std::string town = xr_utf8(shell.app.get_place_name(cafe));
    ASSERT_FALSE(town.empty());
    ASSERT_NE(town, "Coral Cafe");
    ASSERT_TRUE(choose_in_radial_menu(shell, RC_ADD_FAVOURITE));
    EXPECT_EQ(shell.app.asked_texts, std::vector<std::string>{"r_str_add_favourite_dialog_title: " + town});
}

// "Details" in the radial menu runs the deferred refresh right before the
// details and again right after them.
TEST_F(NaviAppTest, DetailsFromTheRadialMenuRefreshBeforeAndAfter)
{
    AppWithWindow shell(root);
    ASSERT_TRUE(shell.constructed);
    ASSERT_NE(shell.show(), nullptr);
    shell.app.calls.clear();
    ASSERT_TRUE(choose_in_radial_menu(shell, RC_DETAILS));
    const std::vector<std::string>& calls = shell.app.calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"refresh", "details", "refresh"}));
}

// The radial menu's "add a roadblock" puts it, once asked, on the street
// nearest to the point within 1000 map units; with no street that near
// nothing is asked nor added.
TEST_F(NaviAppTest, RoadblockFromTheRadialMenuGoesOnTheNearestStreet)
{
    xr_install_demo_card(root);
    TestApp app;
    ASSERT_TRUE(app.construct());
    app.answer = true;
    XrMapProvider* maps = XrMapProvider::get_instance();
    auto* roadblocks = xr_registered<XrRoadblocksProvider>(L"XrRoadblocksProvider");
    ASSERT_NE(roadblocks, nullptr);
    XrGeomStorage* roads = maps->get_road_geometry();
    ASSERT_NE(roads, nullptr);
    auto blocks = [&] {
        XrSimpleArray<XrRoadblock> all;
        roadblocks->get_roadblocks(all);
        std::vector<XrPoint> out;
        for (int i = 0; i < all.get_count(); ++i)
            out.push_back(all.get_item_ptr(i)->get_map_point());
        return out;
    };
    ASSERT_TRUE(blocks().empty());

    // A place off the roads: outside their box, beside its right edge (the
    // first of a few such places whose nearest road lies between a snap and
    // 1000 map units away), and the street nearest to it.
    const XrRectangle box = roads->get_bounding_box();
    ASSERT_LT(box.left, box.right);
    XrPoint beside;
    XrGid road = 0;
    XrPoint on_road;
    bool off_road = false;
    std::string seen;
    for (int i = 0; i < 25 && !off_road; ++i) {
        const int y = box.top + static_cast<int>((static_cast<long long>(box.bottom) - box.top) * (i % 5 + 1) / 6);
        beside = XrPoint(box.right + 100 * (i / 5 + 1), y);
        XrStreetFinder finder(roads);
        std::size_t found = 0;
        bool first_half = false;
        int segment = 0;
        double distance = 0;
        off_road = finder.find_street(beside, ROADBLOCK_STREET_RADIUS, 1, found, nullptr, nullptr, -1, nullptr, -1.0) ==
                       XrStreetFinder::OK &&
                   finder.get_result(0, road, first_half, segment, on_road, distance) &&
                   distance > 2 * XrDynPenaltyManager::SNAP_RADIUS && distance <= ROADBLOCK_STREET_RADIUS;
        seen += " " + std::to_string(static_cast<int>(distance));
    }
    ASSERT_TRUE(off_road) << "no place off the roads near the start:" << seen;

    EXPECT_TRUE(xr_add_roadblock_near(&app, beside));
    EXPECT_EQ(app.queries, std::vector<std::string>{"ask r_str_add_block_title/r_str_add_block"});
    const std::vector<XrPoint> added = blocks();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_LE(added[0].distance(on_road), 2.0) << "on the street, not at the point";
    EXPECT_TRUE(roadblocks->is_roadblock_on_edge(road, roads));

    // Far beyond the map's roads.
    app.queries.clear();
    EXPECT_FALSE(xr_add_roadblock_near(&app, XrPoint(box.right + 5000, box.bottom + 5000)));
    EXPECT_TRUE(app.queries.empty());
    EXPECT_EQ(blocks().size(), 1u);
    app.destroy_providers();
}

// A layer that counts how often it is drawn.
class CountingLayer : public XrLayer {
public:
    bool draw(XrDCHandleRec*, XrMapView*) override
    {
        ++draws;
        return true;
    }
    int draws = 0;
};

// The two in-between frames of an animated zoom draw only the layers of
// the frame's scale (here the address points, not a layer of no such
// name), the road labels off; afterwards every layer is as it was.
TEST_F(NaviAppTest, AnimatedZoomFramesDrawOnlyTheirLayers)
{
    AppWithWindow shell(root);
    ASSERT_TRUE(shell.constructed);
    XrNaviAppHandler* handler = shell.show();
    XrMapWindow& window = *shell.window;
    XrMap* map = XrMapProvider::get_instance()->get_map();
    ASSERT_NE(map, nullptr);
    CountingLayer addresses, other;
    ASSERT_TRUE(map->add_borrowed_layer(&addresses, XrString(L"addr_pt")));
    ASSERT_TRUE(map->add_borrowed_layer(&other, XrString(L"other")));
    auto* roads = dynamic_cast<XrLineLabelLayer*>(map->get_layer(XrString(L"road")));
    ASSERT_NE(roads, nullptr);
    ASSERT_TRUE(roads->get_draw_labels());
    ASSERT_TRUE(xr_run_loop_until([&] { return window.is_composite_valid() && other.draws > 0; }, 20));
    XrMapView& view = shell.app.get_map_view();
    const XrPoint place = at(30.99730, -24.0007860);
    view.set_center_and_scale(&place, 100000, false);
    addresses.draws = other.draws = 0;
    handler->zoom_animated(2.0, nullptr, true);
    EXPECT_GE(addresses.draws, 2);
    EXPECT_EQ(other.draws, 0);
    EXPECT_EQ(view.get_scale_value(), 200000u);
    EXPECT_TRUE(map->get_layer_info(XrString(L"other"))->visible);
    EXPECT_TRUE(map->get_layer_info(XrString(L"road"))->visible);
    EXPECT_TRUE(roads->get_draw_labels());
    // The full picture follows with every layer.
    EXPECT_TRUE(xr_run_loop_until([&] { return other.draws > 0; }, 20));
    map->remove_layer(XrString(L"other"));
    map->remove_layer(XrString(L"addr_pt"));
}

// Zoom steps: one per tick of the zoom timer. A second step before the
// timer has run is not taken (two keys that reach the program together
// zoom once); once it has run, the next step goes on along the ladder.
TEST_F(NaviAppTest, ZoomStepsOnePerTickOfTheZoomTimer)
{
    AppWithWindow shell(root);
    ASSERT_TRUE(shell.constructed);
    XrNaviAppHandler* handler = shell.show();
    XrMapView& view = shell.app.get_map_view();
    const XrPoint place = at(30.99730, -24.0007860);
    view.set_center_and_scale(&place, 8809, false);
    ASSERT_TRUE(xr_run_loop_until([&] { return handler->is_zoom_ready(); }, 20));

    handler->zoom_step(true, nullptr);
    EXPECT_EQ(view.get_scale_value(), 6242u);
    EXPECT_FALSE(handler->is_zoom_ready());
    handler->zoom_step(true, nullptr);
    EXPECT_EQ(view.get_scale_value(), 6242u) << "a step before the timer ran";

    ASSERT_TRUE(xr_run_loop_until([&] { return handler->is_zoom_ready(); }, 20));
    handler->zoom_step(false, nullptr);
    EXPECT_EQ(view.get_scale_value(), 8809u);
    ASSERT_TRUE(xr_run_loop_until([&] { return handler->is_zoom_ready(); }, 20));
    handler->zoom_step(true, nullptr);
    EXPECT_EQ(view.get_scale_value(), 6242u);
}

// After a pan step the complete picture comes at once while roads are drawn
// at the scale, queued when they are not.
TEST_F(NaviAppTest, PanStepForcesTheRedrawOnlyAtRoadScales)
{
    AppWithWindow shell(root);
    ASSERT_TRUE(shell.constructed);
    XrMap* map = XrMapProvider::get_instance()->get_map();
    ASSERT_NE(map, nullptr);
    XrMap::XrLayerInfo* road = map->get_layer_info(XrString(L"road"));
    ASSERT_NE(road, nullptr);
    const std::uint32_t highest = road->highest_scale;
    road->highest_scale = 50000;
    XrNaviAppHandler* handler = shell.app.get_map_handler();
    XrMapView& view = shell.app.get_map_view();
    view.set_screen_size(XrSize(800, 480));
    const XrPoint place = at(30.99730, -24.0007860);
    const struct Case {
        std::uint32_t scale;
        bool forced;
    } cases[] = {{100000, false}, {20000, true}, {50000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        view.set_center_and_scale(&place, c.scale, false);
        const XrPoint centre = view.get_centre();
        handler->pan_step(3);
        ASSERT_TRUE(view.get_centre() != centre);
        EXPECT_EQ(handler->is_redraw_forced(), c.forced);
        // The complete picture comes and clears the flag.
        EXPECT_TRUE(xr_run_loop_until([&] { return !handler->is_redraw_forced(); }, 10));
    }
    road->highest_scale = highest;
}

TEST_F(NaviAppTest, NavigateWithoutPositionAsksForTheStartAndCancelLeavesNoRoute)
{
    xr_install_demo_card(root);
    TestApp app;
    ASSERT_TRUE(app.construct());
    XrRouteProvider* route = XrRouteProvider::get_instance();
    ASSERT_NE(route, nullptr);
    // No position provider: the start is asked for; cancelling ends it.
    app.app_navigate_to(nullptr, nullptr, XrString(L""));
    EXPECT_EQ(app.pages, std::vector<int>({1}));
    EXPECT_EQ(route->get_waypoint_count(), 0);
    XrRouteProvider::XrWaypoint pending;
    EXPECT_FALSE(route->get_pending_start(pending));
    // A given start: only the destination is asked for (page 2).
    const XrPoint from = at(30.99730, -24.0007860);
    app.app_navigate_to(&from, nullptr, XrString(L""));
    EXPECT_EQ(app.pages, std::vector<int>({1, 2}));
    EXPECT_FALSE(route->get_pending_start(pending));
    EXPECT_EQ(route->get_waypoint_count(), 0);
}

TEST_F(NaviAppTest, RouteQuestionsGoThroughTheDialogHook)
{
    TestApp app;
    EXPECT_FALSE(app.XrCommonDialogs_show_query_msg(XrRouteProvider::STR_NO_ROUTE_FOUND, false));
    EXPECT_FALSE(app.XrCommonDialogs_show_query_msg(XrRouteProvider::STR_ALLOW_TOLLROADS, true));
    app.show_route_status(3);
    app.show_route_status(1);
    EXPECT_EQ(app.queries, std::vector<std::string>({"note /r_str_msg_no_route_found",
                                                     "ask r_str_allow_tollroads_title/r_str_allow_tollroads",
                                                     "map GPS is not active yet 3000 1"}));
}

// The command 0x1090, the end of a navigation, the end of a route and a
// map closing each make the application the map window's alternate drawer.
TEST_F(NaviAppTest, AlternateDrawerIsInstalledOnTheMapWindow)
{
    const struct Case {
        const char* name;
        void (*act)(TestApp&);
    } cases[] = {
        {"command 0x1090", [](TestApp& app) { app.handle_command(0x1090, nullptr); }},
        {"navigation ended", [](TestApp& app) { app.end_navigation(); }},
        {"destination reached", [](TestApp& app) { app.destination_reached(false); }},
        {"map closing", [](TestApp& app) { app.map_closing(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        XrMapWindow window(hildon_program_get_instance(), app.get_window_view(), &app.get_window_manager(), nullptr);
        app.set_map_window(&window);
        ASSERT_EQ(window.get_alternate_drawer(), nullptr);
        c.act(app);
        EXPECT_EQ(window.get_alternate_drawer(), static_cast<XrAlternateDrawer*>(&app));
        app.set_map_window(nullptr);
    }
}

class Telephony : public XrPhoneCallProvider {
public:
    void call(const XrString&) override {}
};

// A telephony registered before the start has the controller among its
// listeners until the providers go.
TEST_F(NaviAppTest, RegisteredTelephonyHasTheControllerAsListener)
{
    xr_install_demo_card(root);
    Telephony phone;
    XrSingleton::set_instance(XrString(L"XrPhoneCallProvider"), static_cast<XrPhoneCallProvider*>(&phone));
    {
        TestApp app;
        ASSERT_TRUE(app.construct());
        ASSERT_EQ(phone.get_listener_count(), 1);
        EXPECT_EQ(phone.get_listener(0), static_cast<XrPhoneCallListener*>(&app));
        app.destroy_providers();
        EXPECT_EQ(phone.get_listener(0), nullptr);
    }
    XrSingleton::set_instance(XrString(L"XrPhoneCallProvider"), nullptr);
}

// Two applications one after the other in one process, each on a card of its
// own, the first card gone before the second start (as the test programs
// run one case after another): the second start finds its own card and
// opens its map, a map switch in it stays on that card, and nothing is made
// where the first card was.
TEST(NaviAppStarts, TwiceInOneProcessEachOnItsOwnCard)
{
    ASSERT_TRUE(xr_own_process_display());
    std::string first_root;
    {
        XrTempRoot root;
        xr_install_demo_card(root);
        first_root = root.dir();
        TestApp app;
        ASSERT_TRUE(app.construct());
        EXPECT_EQ(xr_utf8(XrMapProvider::get_instance()->get_map_name()), "Atlantis");
        EXPECT_EQ(xr_utf8(XrPathResolver::readable(XrString(L"?:\\mapdata\\graph.bin"))),
                  first_root + "/media/mmc2/map/mapdata/graph.bin");
    }
    ASSERT_FALSE(std::filesystem::exists(first_root));

    XrTempRoot root;
    xr_install_demo_card(root);
    // A second map beside the demo map on this card.
    const std::string card = root.dir() + "/media/mmc2/map/";
    std::filesystem::copy(card + "mapdata", card + "mapdata_Second", std::filesystem::copy_options::recursive);
    std::string ini = XrTempRoot::read_file(card + "mapdata_Second/mapdata.ini");
    ini.replace(ini.find("name=Atlantis"), 13, "name=Second");
    std::ofstream(card + "mapdata_Second/mapdata.ini", std::ios::binary | std::ios::trunc) << ini;
    ASSERT_TRUE(xr_record_map_folder(card + "mapdata_Second"));
    TestApp app;
    const bool constructed = app.construct();
    EXPECT_FALSE(std::filesystem::exists(first_root));
    ASSERT_TRUE(constructed);
    XrMapProvider* maps = XrMapProvider::get_instance();
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(xr_utf8(maps->get_map_name()), "Atlantis");
    EXPECT_EQ(xr_utf8(XrPathResolver::readable(XrString(L"?:\\mapdata\\graph.bin"))),
              root.dir() + "/media/mmc2/map/mapdata/graph.bin");
    // The catalogue sorts by name: Atlantis 0, Second 1.
    ASSERT_TRUE(maps->select_map(1));
    EXPECT_EQ(xr_utf8(maps->get_map_name()), "Second");
    EXPECT_TRUE(std::filesystem::is_directory(card + "mapdata_Atlantis"));
    ASSERT_TRUE(maps->select_map(0));
    EXPECT_EQ(xr_utf8(maps->get_map_name()), "Atlantis");
    EXPECT_FALSE(std::filesystem::exists(first_root));
}

} // namespace
