// Traffic from the loopback service server on the demo map: a jam placed on
// a road comes as TMC locations, which the program resolves onto the road
// graph: the road is marked, the event has its object on the map and a
// route search gets the road's penalty.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "apps/apps_common/xr_commandhandler.h"
#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_serviceaggregate.h"
#include "apps/maemo_map/navigator_run.h"
#include "apps/services/xr_speedcamservice.h"
#include "apps/services/xr_trafficservice.h"
#include "common/graph/xr_dijkstrapath.h"
#include "common/map/xr_routelayer.h"
#include "common/types/xr_coordinate.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapsettingsprovider.h"
#include "common/misc/xr_msgids.h"
#include "support/xr_temp_root.h"

#include "servicesim_fixture.h"

namespace {

using namespace servicesim_fixture;

class TrafficJamTest : public ServiceSimTest {
public:
    // Jams lie on the demo map's roads; route searches use traffic, with the
    // shipped default penalty map where start-up puts it.
    void start(const std::string& scenario)
    {
        ServiceSimTest::start(
            scenario, std::vector<std::string>{"--map", XrTempRoot::stage_dir() + "/usr/share/kestrova/atlantis"},
            [this] {
                settings->set_routing_option(true);
                std::filesystem::copy(XrTempRoot::stage_dir() + "/usr/share/kestrova/penaltymap_DEFAULT.txt",
                                      root->dir() + "/media/mmc2/map/kestrova/penaltymap_DEFAULT.txt");
            });
    }
};

TEST_F(TrafficJamTest, AJamOnARoadMarksItAndPlacesItsIcon)
{
    ASSERT_NO_FATAL_FAILURE(start("0 jam 1 30.9975 -24.0 101 15 Stationary traffic\n"
                                  "0 event 2 30.99 -24.01 101 0 Roadworks\n"));
    Listener listener;
    aggregate->call_service(XrService::TYPE_TRAFFIC, nullptr, nullptr, &listener);
    ASSERT_TRUE(wait_for_result(listener, 20));
    EXPECT_EQ(listener.results, std::vector<std::string>{"0 " + xr_utf8(XrString(R_STR_UPDATE_SUCCESSFUL))});
    XrTrafficService::Country* country = traffic->find_country(code);
    ASSERT_NE(country, nullptr);
    // The jam each way the road is driven, and the coordinate event.
    ASSERT_GE(country->events.size(), 2u);
    const auto jam = country->events.find(1);
    ASSERT_NE(jam, country->events.end());
    ASSERT_FALSE(jam->second->edges.empty());
    EXPECT_NE(jam->second->x, 0);
    for (std::uint32_t edge : jam->second->edges)
        EXPECT_NE(aggregate->get_road_mark(edge & 0x7FFFFFFFu), 0) << edge;
    EXPECT_NE(jam->second->penalty_code, 0);
    // Every event has its object; the coordinate event marks no road.
    EXPECT_EQ(aggregate->get_event_object_count(), static_cast<int>(country->events.size()));
    EXPECT_TRUE(country->events.at(2)->edges.empty());
}

// The details of an event through the aggregate, and its texts: the
// validity label with the event's times and the one-line description; an
// unknown event gives the label alone.
TEST_F(TrafficJamTest, EventDetailsGiveTheValidityAndTheDescription)
{
    ASSERT_NO_FATAL_FAILURE(start("0 jam 1 30.9975 -24.0 101 15 Stationary traffic\n"));
    Listener listener;
    aggregate->call_service(XrService::TYPE_TRAFFIC, nullptr, nullptr, &listener);
    ASSERT_TRUE(wait_for_result(listener, 20));

    std::uint32_t start = 0, end = 0;
    XrString text;
    XrTrafficService::EventDetails details;
    ASSERT_EQ(aggregate->get_traffic_event_info(1, start, end, text, &details), 1);
    EXPECT_FALSE(text.is_empty());
    EXPECT_NE(details.centre.x, 0);
    EXPECT_EQ(aggregate->get_traffic_event_info(99, start, end, text), 0);

    XrString label;
    label.load_text(R_STR_TRAFFIC_LABEL_VALIDITY);
    XrString validity, description;
    ASSERT_TRUE(format_traffic_event_texts(aggregate, 1, validity, description));
    const std::string line = xr_utf8(validity);
    EXPECT_EQ(line.rfind(xr_utf8(label) + ": ", 0), 0u) << line;
    EXPECT_GT(line.size(), xr_utf8(label).size() + 2) << line;
    // Without an end: the start's date and an open arrow.
    if (end == 0) {
        EXPECT_EQ(line.substr(line.size() - 3), " ->") << line;
    }
    EXPECT_EQ(xr_utf8(description).find('.'), std::string::npos);
    EXPECT_EQ(xr_utf8(description).find("  "), std::string::npos);
    EXPECT_FALSE(description.is_empty());

    EXPECT_FALSE(format_traffic_event_texts(aggregate, 99, validity, description));
    EXPECT_EQ(xr_utf8(validity), xr_utf8(label));
    EXPECT_FALSE(format_traffic_event_texts(nullptr, 1, validity, description));
}

// A jam on the route becomes the route layer's traffic delay: the route's
// travel time grows by the jam's delay, and loses it again when traffic is
// switched off.
TEST_F(TrafficJamTest, AJamOnTheRouteAddsItsDelayToTheRoutesTime)
{
    ASSERT_NO_FATAL_FAILURE(start("0 jam 1 30.9975 -24.0 101 15 Stationary traffic\n"));
    // Searches that keep to the jam's road.
    settings->set_routing_option(false);
    Listener listener;
    aggregate->call_service(XrService::TYPE_TRAFFIC, nullptr, nullptr, &listener);
    ASSERT_TRUE(wait_for_result(listener, 20));

    XrRouteLayer* layer = app->get_route_layer();
    XrMapProvider* maps = XrMapProvider::get_instance();
    const XrPoint from = XrCoordinate(-24.0007860, 30.99730).to_point(maps->get_projection());
    const XrPoint to = XrCoordinate(-24.0007860, 31.00404).to_point(maps->get_projection());
    app->app_navigate_to(&from, &to, XrString(L"End"));
    std::uint32_t id = 0, delay = 0;
    int at = 0, length = 0;
    ASSERT_TRUE(xr_run_loop_until(
        [&] {
            return layer->get_active_route() != nullptr && aggregate->route_event_by_index(0, id, at, length, delay);
        },
        20));
    // The jam's events (one for each way the road is driven) with their delays.
    int delays = 0;
    for (int i = 0; aggregate->route_event_by_index(i, id, at, length, delay); ++i) {
        EXPECT_EQ(id & 0xFFFFu, 1u) << id;
        EXPECT_GT(length, 0);
        delays += static_cast<int>(delay);
    }
    ASSERT_GT(delays, 0);
    XrRouteInstructions* route = layer->get_active_route();
    const int segments = route->segments.items();
    // The stored time was taken when the route came, before traffic.
    EXPECT_EQ(layer->get_route_time(route, 0, 0, segments), route->travel_time + delays);

    settings->set_traffic_enabled(false);
    traffic->settings_changed();
    EXPECT_FALSE(aggregate->route_event_by_index(0, id, at, length, delay));
    EXPECT_EQ(layer->get_route_time(route, 0, 0, segments), route->travel_time);
}

TEST_F(TrafficJamTest, AnEndedJamLeavesTheRoadsAndTheMap)
{
    const std::string scenario = "0 jam 1 30.9975 -24.0 101 15 Stationary traffic\n";
    const auto before_server = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(start(scenario));
    // The jam ends 4 s after the request, in the server's seconds since it
    // started (it started after before_server): how long the start took
    // does not matter.
    const long ends =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - before_server).count() +
        1 + 4;
    server->set_scenario(scenario + std::to_string(ends) + " expire 1\n");
    Listener listener;
    aggregate->call_service(XrService::TYPE_TRAFFIC, nullptr, nullptr, &listener);
    ASSERT_TRUE(wait_for_result(listener, 20));
    XrTrafficService::Country* country = traffic->find_country(code);
    const auto jam = country->events.find(1);
    ASSERT_NE(jam, country->events.end());
    ASSERT_NE(jam->second->end_time, 0u);
    const std::vector<std::uint32_t> edges = jam->second->edges;
    ASSERT_FALSE(edges.empty());
    ASSERT_GT(aggregate->get_event_object_count(), 0);

    // The housekeeping timer once the clock has passed the end time.
    const std::int64_t end_time = jam->second->end_time;
    while (std::time(nullptr) <= end_time)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    traffic->execute(nullptr, reinterpret_cast<void*>(static_cast<std::intptr_t>(XrTrafficService::TIMER_HOUSEKEEPING)));
    EXPECT_TRUE(country->events.empty());
    EXPECT_EQ(aggregate->get_event_object_count(), 0);
    for (std::uint32_t edge : edges)
        EXPECT_EQ(aggregate->get_road_mark(edge & 0x7FFFFFFFu), 0) << edge;
    EXPECT_EQ(traffic->count_events(nullptr), 0);
}

} // namespace
