// The program's online services against the loopback service server
// (tools/servicesim): traffic data and the speed-camera database fetched
// through the service channel, and a server that stops answering.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_serviceaggregate.h"
#include "common/corvanel_core/impl/xr_versioninfo.h"
#include "apps/maemo_map/navigator_run.h"
#include "apps/services/xr_speedcamservice.h"
#include "apps/services/xr_trafficservice.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapsettingsprovider.h"
#include "common/misc/xr_msgids.h"
#include "support/xr_temp_root.h"

#include "servicesim_fixture.h"

namespace {

using namespace servicesim_fixture;

using ServiceServerTest = ServiceSimTest;

TEST_F(ServiceServerTest, TrafficAndCamerasComeFromTheServer)
{
    ASSERT_NO_FATAL_FAILURE(start("0 event 1 30.9975 -24.0 101 15 Stationary traffic\n"
                                  "0 event 2 30.99 -24.01 101 0 Roadworks\n0 camera 30.9985 -24.0\n"));
    Listener listener;
    aggregate->call_service(XrService::TYPE_TRAFFIC, nullptr, nullptr, &listener);
    ASSERT_TRUE(wait_for_result(listener, 20));
    EXPECT_EQ(listener.results, std::vector<std::string>{"0 " + xr_utf8(XrString(R_STR_UPDATE_SUCCESSFUL))});
    XrTrafficInfoFile* file = traffic->find_country(code)->file.get();
    ASSERT_EQ(file->get_event_count(), 2);
    XrTrafficInfoParams* jam = file->get_record(1, true);
    ASSERT_NE(jam, nullptr);
    EXPECT_EQ(jam->name, XrString(L"Stationary traffic"));
    EXPECT_EQ(traffic->get_status_value(), XrTrafficService::STATUS_CURRENT);
    // Asked again, the version held is the server's.
    Listener second;
    aggregate->call_service(XrService::TYPE_TRAFFIC, nullptr, nullptr, &second);
    ASSERT_TRUE(wait_for_result(second, 20));
    EXPECT_EQ(second.results, std::vector<std::string>{"0 " + xr_utf8(XrString(R_STR_DATABASE_IS_UPTODATE))});

    Listener cameras;
    aggregate->call_service(XrService::TYPE_SPEEDCAM, nullptr, nullptr, &cameras);
    ASSERT_TRUE(wait_for_result(cameras, 20));
    EXPECT_EQ(cameras.results, std::vector<std::string>{"0 " + xr_utf8(XrString(R_STR_UPDATE_SUCCESSFUL))});
    auto* cam = static_cast<XrSpeedCamService*>(aggregate->find_service(XrService::TYPE_SPEEDCAM));
    EXPECT_TRUE(cam->is_installed());
    Listener again;
    aggregate->call_service(XrService::TYPE_SPEEDCAM, nullptr, nullptr, &again);
    ASSERT_TRUE(wait_for_result(again, 20));
    EXPECT_EQ(again.results, std::vector<std::string>{"0 " + xr_utf8(XrString(R_STR_DATABASE_IS_UPTODATE))});

    // Every request told the server the program and the map it runs on.
    const std::string client = xr_utf8(format_version_string()) + " Linux";
    EXPECT_NE(client.find(" Atlantis App "), std::string::npos) << client;
    {
        // ... and the map's versions from its version file.
        const std::string file = XrTempRoot::read_file(root->dir() + "/media/mmc2/map/mapdata/version.txt");
        auto value = [&](const std::string& key) {
            const auto at = file.find(key);
            if (at == std::string::npos)
                return std::string();
            const auto from = at + key.size();
            return file.substr(from, file.find('\n', from) - from);
        };
        const std::string map = value("\nVersion: "), edition = value("\nMap version: ");
        EXPECT_FALSE(map.empty() || edition.empty()) << file;
        EXPECT_NE(client.find(" Map " + map + " " + edition + " Linux"), std::string::npos) << client;
    }
    std::ifstream log(root->dir() + "/state/requests.log");
    int lines = 0;
    for (std::string line; std::getline(log, line); ++lines)
        EXPECT_EQ(line.substr(line.find(" client=") + 8), client) << line;
    // Two rounds of traffic (a request a country), two checks and a download.
    EXPECT_EQ(lines, 2 * static_cast<int>(traffic->get_countries().size()) + 3);
}

// Each hostile server: the exchange ends as failed for the listener, the
// round ends, no data is taken and no camera database installed. (One card
// a process: the card root is found once.)
void expect_held_data_whole(ServiceServerTest& t)
{
    t.aggregate->get_channel()->set_timeout(2);
    Listener listener;
    t.aggregate->call_service(XrService::TYPE_TRAFFIC, nullptr, nullptr, &listener);
    ASSERT_TRUE(t.wait_for_result(listener, 30));
    EXPECT_EQ(listener.results[0][0], '1');
    EXPECT_FALSE(t.traffic->is_request_in_flight());
    EXPECT_EQ(t.traffic->queued_requests(), 0u);
    EXPECT_EQ(t.traffic->find_country(t.code)->file->get_event_count(), 0);
    Listener cameras;
    t.aggregate->call_service(XrService::TYPE_SPEEDCAM, nullptr, nullptr, &cameras);
    ASSERT_TRUE(t.wait_for_result(cameras, 30));
    EXPECT_EQ(cameras.results[0][0], '1');
    EXPECT_FALSE(static_cast<XrSpeedCamService*>(t.aggregate->find_service(XrService::TYPE_SPEEDCAM))->is_installed());
}

TEST_F(ServiceServerTest, AServerThatStopsAnsweringMidExchange)
{
    ASSERT_NO_FATAL_FAILURE(start("0 event 1 30.9975 -24.0 101 15 Jam\n", {"--stall-after", "0"}));
    expect_held_data_whole(*this);
}

TEST_F(ServiceServerTest, AServerThatSendsAByteAtATimeForEver)
{
    // One byte a second re-arms the 2 s inactivity time-out each time; the
    // overall deadline ends each exchange.
    ASSERT_NO_FATAL_FAILURE(start("0 event 1 30.9975 -24.0 101 15 Jam\n", {"--trickle"}));
    expect_held_data_whole(*this);
}

TEST_F(ServiceServerTest, AServerThatAnswersWithAnError)
{
    ASSERT_NO_FATAL_FAILURE(start("fail 100\n0 event 1 30.9975 -24.0 101 15 Jam\n"));
    expect_held_data_whole(*this);
}

// Traffic switched on and a server that fails: the person is told once,
// in a banner naming the failure, not at each of the service's own
// requests; again only after an exchange has worked. Each failed exchange
// is a line on standard error.
TEST_F(ServiceServerTest, FailuresAreToldOnceUntilAnExchangeWorksAndEachIsLogged)
{
    ASSERT_NO_FATAL_FAILURE(start("fail 1000\n0 event 1 30.9975 -24.0 101 15 Jam\n"));
    auto* test_app = static_cast<TestApp*>(app.get());
    const std::string told = "Traffic information could not be fetched: ";
    // The service's own request (as its refresh timer makes it), to its end.
    auto own_request = [&] {
        traffic->request(nullptr, nullptr, nullptr);
        return xr_run_loop_until([&] { return !traffic->is_request_in_flight(); }, 30);
    };
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(own_request()) << i;
    // A request the person made: the listener's result says it.
    Listener listener;
    aggregate->call_service(XrService::TYPE_TRAFFIC, nullptr, nullptr, &listener);
    ASSERT_TRUE(wait_for_result(listener, 30));
    EXPECT_EQ(listener.results[0][0], '1');
    EXPECT_EQ(test_app->banners.size(), 1u);
    for (const std::string& banner : test_app->banners) {
        EXPECT_EQ(banner.rfind(told, 0), 0u) << banner;
        EXPECT_GT(banner.size(), told.size()) << "names the failure";
    }

    // It works once: the next failure is told again.
    server->set_scenario("0 event 1 30.9975 -24.0 101 15 Jam\n");
    ASSERT_TRUE(own_request());
    EXPECT_EQ(traffic->get_status_value(), XrTrafficService::STATUS_CURRENT);
    server->set_scenario("fail 1000\n");
    ASSERT_TRUE(own_request());
    ASSERT_TRUE(own_request());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(test_app->banners.size(), 2u);
    int lines = 0;
    for (std::size_t at = log.find("service channel: http://127.0.0.1:"); at != std::string::npos;
         at = log.find("service channel: http://127.0.0.1:", at + 1))
        ++lines;
    EXPECT_EQ(lines, 6) << log;
    std::printf("6 failed exchanges: %d lines on standard error, %zu banners\n", lines, test_app->banners.size());
}

// A further client given with a request hears the end of the exchange as
// the channel reported it: the server's refusal with its title and message,
// after the service and its listener.
TEST_F(ServiceServerTest, AFurtherClientHearsTheServersRefusalWhole)
{
    ASSERT_NO_FATAL_FAILURE(start("fail 1\n"));
    struct Further : XrServComClient {
        void reply_received(int status_, int code_, const XrString& title_, const XrString& details_, int id_, int,
                            int, XrPropertyBag* payload) override
        {
            const std::unique_ptr<XrPropertyBag> taken(payload);
            status = status_;
            code = code_;
            title = xr_utf8(title_);
            details = xr_utf8(details_);
            id = id_;
            ++calls;
        }
        int calls = 0, status = -1, code = -1, id = -1;
        std::string title, details;
    } further;
    Listener listener;
    aggregate->call_service(XrService::TYPE_SPEEDCAM, nullptr, &further, &listener);
    ASSERT_TRUE(xr_run_loop_until([&] { return further.calls > 0; }, 20));
    EXPECT_EQ(further.calls, 1);
    EXPECT_NE(further.status, XR_SERVCOM_OK);
    EXPECT_NE(further.status, XR_SERVCOM_CANCELLED);
    EXPECT_EQ(further.code, 0); // the server answered: no error of the channel's own
    EXPECT_EQ(further.title, "Service unavailable");
    EXPECT_EQ(further.details, "The scenario refuses this request");
    EXPECT_EQ(further.id, 4);
    EXPECT_EQ(listener.results, std::vector<std::string>{"1 Service unavailable"});
}

} // namespace
