// The service aggregate (reply routing, services made per map, storages in
// the map) and the speed-camera service (check, download, verification,
// installation as a POI extension), on the demo card with the controller's
// providers.
#include "apps/apps_common/xr_serviceaggregate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/maemo_map/navigator_run.h"
#include "apps/services/xr_speedcamservice.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_mapsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_poiprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/corvanel_core/interfaces/xr_serviceprovider.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "common/db/xr_datasource.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_text.h"
#include "common/container/xr_bytes.h"
#include "common/misc/xr_path_resolver.h"
#include "common/db/xr_geomstorage.h"
#include "common/map/xr_maplayer.h"
#include "common/map/xr_poilayer.h"
#include "common/map/xr_mapview.h"
#include "common/gdi/gdi_test_dc.h"
#include "apps/services/xr_trafficservice.h"
#include "common/map/xr_mapobject.h"
#include "common/types/xr_coordinate.h"
#include "common/misc/xr_msgids.h"
#include "support/xr_card_mount.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/extension_writer.h"
#include "tools/mapgen/xrqt_writer.h"

namespace {

// The controller with its position provider and its exit emptied out, and with two hooks turned
// into records: the map messages it is asked to show, and a count of route changes that the tests
// wait on while the main loop runs.
class TestApp : public XrNaviApp {
public:
    void create_position_provider() override {}
    void exit_application() override {}
    void show_map_message(const XrString& text, int duration_ms, int kind) override
    {
        // One string per message, as text/duration/kind, so a test can compare a whole call at
        // once: a text "Traffic ahead" for 3000 ms of kind 1 becomes "Traffic ahead/3000/1". The
        // base class is not called, so nothing is shown.
        messages.push_back(xr_utf8(text) + "/" + std::to_string(duration_ms) + "/" + std::to_string(kind));
    }
    std::vector<std::string> messages;
    void route_changed() override
    {
        // The controller's own handling runs first; a test that sees the count go up can rely on
        // that handling being finished.
        XrNaviApp::route_changed();
        ++route_changes;
    }
    int route_changes = 0; // the route provider's reports of a changed route
};

// Widens byte by byte without decoding, so it is right for ASCII only. The tests pass it checksums
// in hex digits.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
// The file system's name of a resolved path.
std::string native(const XrString& path)
{
    std::string out = xr_utf8(path);
    // Resolved paths may carry backslashes; std::filesystem and the streams need slashes here.
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// One result as a listener heard it. The text is stored as a copy, because the pointer handed to
// the listener need not outlive the call.
struct Outcome {
    int code = -1;
    std::wstring text;
};

// Keeps each result it is given. With a log set, it also writes there, so that its calls can be
// ordered against those of the services sharing that log.
class RecordingListener : public XrServiceListener {
public:
    void service_result(int result, const TCHAR* text) override
    {
        // A null text is kept as an empty string, since a std::wstring must not be built from a
        // null pointer.
        results.push_back({result, text != nullptr ? text : L""});
        if (log != nullptr)
            log->push_back("listener " + std::to_string(result));
    }
    std::vector<Outcome> results;
    // Borrowed and optional; when it is null, the results are only collected in the vector.
    std::vector<std::string>* log = nullptr;
};

// A service that records what reaches it.
class RecordingService : public XrService {
public:
    // The log is borrowed and has to outlive the service. It may be null only for a service that
    // receives no data, because receive_data writes to it unchecked.
    RecordingService(int type, int server_id, std::vector<std::string>* log) : type(type), server_id(server_id), log(log)
    {
        name = XrString(L"recording");
    }
    bool configure(XrServiceHelper*, XrProjection*) override { return true; }
    // Sends nothing. The 1 is there to be recognised when call_service hands back what the service
    // answered.
    int request(const XrString*, XrServComClient*, XrServiceListener*) override { return 1; }
    int get_type() const override { return type; }
    // The status is given up as a raw pointer, which the caller then owns; the tests below put it
    // into a unique_ptr at once.
    XrServiceStatus* get_status() override { return std::make_unique<XrServiceStatus>().release(); }
    // The payload is only noted as present or absent and is not freed here: a service borrows it,
    // unlike a further client, which takes it over.
    void receive_data(int a, int b, Status status, const XrString*, XrPropertyBag* payload,
                      XrServiceListener*) override
    {
        log->push_back("service " + std::to_string(server_id) + " status " + std::to_string(status) + " a " +
                       std::to_string(a) + " b " + std::to_string(b) + (payload != nullptr ? " payload" : ""));
    }
    int get_server_id() const override { return server_id; }

    int type;
    int server_id;
    std::vector<std::string>* log;
};

// An aggregate without a channel whose services are two recording ones.
class RoutingAggregate : public XrServiceAggregate {
public:
    // The two services write here through the address they were given, and a test may point its
    // listener at it too, which gives one sequence of calls for all of them.
    std::vector<std::string> log;

protected:
    // With no channel nothing can be sent, so replies enter only where a test calls route_reply
    // itself.
    XrServCom* acquire_channel() override { return nullptr; }
    void create_services() override
    {
        // The arguments are type and server id. They are equal for the first service but differ
        // for the second (type 3, server id 4), so a lookup that mixed up the two numbers would
        // show. The number 3 is thus a type here, but no server id.
        add_service(std::make_unique<RecordingService>(2, 2, &log));
        add_service(std::make_unique<RecordingService>(3, 4, &log));
    }
};

// A further client that records the payload it is handed.
class FurtherClient : public XrServComClient {
public:
    // A further client owns the payload it is handed. The unique_ptr frees it when the call ends,
    // and a null payload does no harm.
    void reply_received(int status, int, const XrString&, const XrString&, int id, int, int,
                        XrPropertyBag* payload) override
    {
        const std::unique_ptr<XrPropertyBag> taken(payload);
        calls.push_back(std::to_string(status) + "/" + std::to_string(id));
    }
    std::vector<std::string> calls;
};

TEST(ServiceAggregate, RepliesReachTheServiceOfTheirServerId)
{
    // The status given is the channel's, while the numbers in the expected strings are on two
    // other scales. A cancelled exchange is status 1 for the service but result 2 for the
    // listener; a time-out is status 2 for the service and result 1 for the listener.
    struct Case {
        const char* what;
        int status;
        int server_id;
        std::vector<std::string> expected; // service calls, then listener results
    } cases[] = {
        {"success to traffic", XR_SERVCOM_OK, 2, {"service 2 status 0 a 7 b 8 payload"}},
        {"success to speed cameras", XR_SERVCOM_OK, 4, {"service 4 status 0 a 7 b 8 payload"}},
        {"cancelled: service first, then the listener", XR_SERVCOM_CANCELLED, 4,
         {"service 4 status 1 a 7 b 8 payload", "listener 2"}},
        {"time-out counts as failed", XR_SERVCOM_TIMEOUT, 2, {"service 2 status 2 a 7 b 8 payload", "listener 1"}},
        {"an unknown server id reaches nobody", XR_SERVCOM_OK, 3, {}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the log starts empty and holds the calls of one reply only.
        RoutingAggregate aggregate;
        aggregate.initialize_services(nullptr);
        RecordingListener listener;
        // Sharing the log makes the comparison check the order as well: the service has to come
        // before the listener.
        listener.log = &aggregate.log;
        // The 7 and 8 are carried through untouched and come out as a and b in the service's
        // entry. The payload is released to route_reply, and the test does not free it.
        aggregate.route_reply(c.status, 0, XrString(L"title"), XrString(), c.server_id, 7, 8, std::make_unique<XrPropertyBag>().release(),
                              nullptr, &listener);
        EXPECT_EQ(aggregate.log, c.expected) << c.what;
        if (c.status == XR_SERVCOM_TIMEOUT) {
            ASSERT_EQ(listener.results.size(), 1u);
            EXPECT_EQ(listener.results[0].text, L"title"); // the failure's title
        }
    }
}

TEST(ServiceAggregate, AFurtherClientTakesThePayload)
{
    RoutingAggregate aggregate;
    aggregate.initialize_services(nullptr);
    FurtherClient further;
    // Server id 4 belongs to a service and 3 in the next call to none. The further client gets
    // both replies, so its part does not depend on a service being found.
    aggregate.route_reply(XR_SERVCOM_OK, 0, XrString(), XrString(), 4, 1, 1, std::make_unique<XrPropertyBag>().release(), &further,
                          nullptr);
    aggregate.route_reply(XR_SERVCOM_OK, 0, XrString(), XrString(), 3, 1, 1, std::make_unique<XrPropertyBag>().release(), &further,
                          nullptr);
    EXPECT_EQ(further.calls, (std::vector<std::string>{"0/4", "0/3"}));
}

// The channel's error code and details of a failed exchange reach the
// further client unchanged.
TEST(ServiceAggregate, AFurtherClientHearsTheErrorCodeAndDetails)
{
    // Keeps every field that tells about the failure, which FurtherClient above leaves out.
    struct Further : XrServComClient {
        void reply_received(int status, int code, const XrString& title, const XrString& details, int id, int, int,
                            XrPropertyBag* payload) override
        {
            const std::unique_ptr<XrPropertyBag> taken(payload);
            heard = std::to_string(status) + "/" + std::to_string(code) + "/" + xr_utf8(title) + "/" +
                    xr_utf8(details) + "/" + std::to_string(id);
        }
        std::string heard;
    } further;
    RoutingAggregate aggregate;
    aggregate.initialize_services(nullptr);
    aggregate.route_reply(XR_SERVCOM_TIMEOUT, 18, XrString(L"Timed out"), XrString(L"Timed out (30 s)"), 4, 1, 1,
                          nullptr, &further, nullptr);
    // The leading 3 is the channel's own time-out status. The further client gets it as it is,
    // whereas services and listeners get a status translated to their scales.
    EXPECT_EQ(further.heard, "3/18/Timed out/Timed out (30 s)/4");
}

TEST(ServiceAggregate, FindCallAndListenersByType)
{
    RoutingAggregate aggregate;
    // Before initialize_services there are no services: a lookup gives null and a call gives 0,
    // and neither needs a check by the caller first.
    EXPECT_EQ(aggregate.find_service(3), nullptr);
    EXPECT_EQ(aggregate.call_service(3, nullptr, nullptr, nullptr), 0);
    aggregate.initialize_services(nullptr);
    ASSERT_NE(aggregate.find_service(3), nullptr);
    EXPECT_EQ(aggregate.find_service(3)->get_server_id(), 4);
    // The 1 is the answer of RecordingService::request, so the call did reach the service.
    EXPECT_EQ(aggregate.call_service(3, nullptr, nullptr, nullptr), 1);

    RecordingListener traffic, cameras;
    // Listeners are registered by service type, not by server id. Notifying for the service of
    // type 3 must therefore reach the second listener and leave the first one without a result.
    aggregate.add_service_listener(2, &traffic);
    aggregate.add_service_listener(3, &cameras);
    aggregate.notify_service_listeners(aggregate.find_service(3));
    EXPECT_TRUE(traffic.results.empty());
    ASSERT_EQ(cameras.results.size(), 1u);
    EXPECT_EQ(cameras.results[0].code, XrServiceListener::DONE);
    aggregate.remove_service_listener(3, &cameras);
    aggregate.notify_service_listeners(aggregate.find_service(3));
    // Still the one result from before: after the removal the second notification no longer
    // arrives.
    EXPECT_EQ(cameras.results.size(), 1u);
}

TEST(ServiceAggregate, Md5HexOfBytes)
{
    const std::string abc = "abc";
    // An MD5 digest is 16 bytes, so 32 hex digits and the terminating zero.
    char hex[33];
    XrServiceHelper::compute_md5_hex(reinterpret_cast<const BYTE*>(abc.data()), abc.size(), hex);
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
    // The check is exact: 32 characters in lower case, matching the digest. The same digest in
    // upper case, or with one character less or more, is refused, and so is an empty text.
    struct Case {
        const wchar_t* text;
        bool ok;
    } cases[] = {{L"900150983cd24fb0d6963f7d28e17f72", true},
                 {L"900150983cd24fb0d6963f7d28e17f7", false},   // 31 characters
                 {L"900150983cd24fb0d6963f7d28e17f72a", false}, // 33
                 {L"900150983CD24FB0D6963F7D28E17F72", false},  // upper case
                 {L"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(XrServiceHelper::check_md5_hex(reinterpret_cast<const BYTE*>(abc.data()), abc.size(),
                                                 XrString(c.text)),
                  c.ok)
            << std::wstring(c.text).size();
}

// ---- with the controller on the demo card

class ServicesOnCard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(xr_own_process_display()); }
    // The card has to be in place before the controller is constructed, because constructing it
    // opens the map, and the services are made for an open map. The aggregate belongs to the
    // controller; the pointer kept here ends with it.
    void SetUp() override
    {
        xr_install_demo_card(root);
        app = std::make_unique<TestApp>();
        ASSERT_TRUE(app->construct());
        aggregate = app->get_service_aggregate();
        ASSERT_NE(aggregate, nullptr);
    }
    // Looks through the members of the map's POI storage by name. No POI storage at all counts as
    // not having it, so the question may also be asked after the map has closed.
    bool has_storage(const XrString& name)
    {
        XrAggregateGeomStorage* pois = xr_poi_layer_storage();
        for (int i = 0; pois != nullptr && i < pois->get_member_count(); ++i)
            if (pois->get_member(i)->get_name() == name)
                return true;
        return false;
    }
    // Declared before the controller so that it is destroyed after it: the card's files are still
    // there while the controller shuts down.
    XrTempRoot root;
    std::unique_ptr<TestApp> app;
    XrServiceAggregate* aggregate = nullptr;
};

TEST_F(ServicesOnCard, TheProgramsAggregateMakesItsServicesPerMap)
{
    auto* provider = xr_registered<XrServiceProvider>(L"XrServiceProvider");
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->get_service_aggregate(), aggregate);
    XrService* cameras = aggregate->find_service(XrService::TYPE_SPEEDCAM);
    ASSERT_NE(cameras, nullptr);
    // The service and its storage go by the same name, the translated text of this resource, and
    // the storage is looked for under that name.
    EXPECT_EQ(cameras->get_name(), XrString(R_STR_SPEED_CAMERAS));
    EXPECT_TRUE(has_storage(cameras->get_name()));
    EXPECT_NE(aggregate->get_channel(), nullptr);

    // The map closing takes the services and their storages; the next map
    // makes them again with fresh storages.
    aggregate->map_closing();
    // Any service pointer taken before the closing, such as cameras above, is no longer valid from
    // here on; the service has to be looked up again.
    EXPECT_EQ(aggregate->find_service(XrService::TYPE_SPEEDCAM), nullptr);
    EXPECT_FALSE(has_storage(XrString(R_STR_SPEED_CAMERAS)));
    aggregate->map_initialized();
    ASSERT_NE(aggregate->find_service(XrService::TYPE_SPEEDCAM), nullptr);
    EXPECT_TRUE(has_storage(XrString(R_STR_SPEED_CAMERAS)));
    // has_storage stops at the first match and would not notice a second storage of the same name.
    // Counting them all shows that the closing really removed the old one before the new one was
    // added.
    int storages = 0;
    XrAggregateGeomStorage* pois = xr_poi_layer_storage();
    for (int i = 0; i < pois->get_member_count(); ++i)
        storages += pois->get_member(i)->get_name() == XrString(R_STR_SPEED_CAMERAS) ? 1 : 0;
    EXPECT_EQ(storages, 1);
}

// What a traffic reroute reads of the program's route: the remaining travel
// time, and whether a new route keeps to the roads recorded before it.
TEST_F(ServicesOnCard, TheRouteAsTheTrafficRerouteSeesIt)
{
    XrRouteLayer* layer = app->get_route_layer();
    ASSERT_NE(layer, nullptr);
    // The answers without a route: a remaining time of -1, not 0, and edges that count as being in
    // the set, since there is no road that could leave it.
    EXPECT_EQ(aggregate->get_route_remaining_time(), -1);
    EXPECT_TRUE(aggregate->route_edges_in_set());

    XrMapProvider* maps = XrMapProvider::get_instance();
    ASSERT_NE(maps, nullptr);
    // The route before stays shown until the new one is calculated (which
    // may take the freed route's memory, and so its address).
    auto go = [&](double from_lon, double from_lat, double to_lon, double to_lat) {
        // Read before the route is asked for, so that a change reported during the call itself is
        // not missed.
        const int changes = app->route_changes;
        const XrPoint from = XrCoordinate(from_lon, from_lat).to_point(maps->get_projection());
        const XrPoint to = XrCoordinate(to_lon, to_lat).to_point(maps->get_projection());
        app->app_navigate_to(&from, &to, XrString(L"End"));
        return xr_run_loop_until(
            [&] { return app->route_changes > changes && layer->get_active_route() != nullptr; }, 20);
    };
    // Along the demo drive's road.
    ASSERT_TRUE(go(-24.0007860, 30.99730, -24.0007860, 31.00404));
    // The route is about 0.0067 degrees of latitude long, roughly 750 m. At no less than 1 m/s the
    // time in seconds cannot exceed the length in metres, so some 750 s is the ceiling that the
    // checks below apply.
    const int remaining = aggregate->get_route_remaining_time();
    int driven = 0, total = 0;
    ASSERT_TRUE(aggregate->get_route_lengths(driven, total));
    // Not yet driven: the whole route, at no less than 1 m/s.
    EXPECT_GT(remaining, 0);
    EXPECT_LE(remaining, total);
    // A route not recorded yet is not in the set; recorded, it is.
    EXPECT_FALSE(aggregate->route_edges_in_set());
    aggregate->update_route_edge_set(false);
    EXPECT_TRUE(aggregate->route_edges_in_set());
    // The same route found again keeps to its roads; one elsewhere leaves them.
    ASSERT_TRUE(go(-24.0007860, 30.99730, -24.0007860, 31.00404));
    EXPECT_TRUE(aggregate->route_edges_in_set());
    // The same start, but an end to the south-west instead of the north. The set still holds the
    // roads of the first route, as nothing has recorded since, so this route leaves it.
    ASSERT_TRUE(go(-24.0007860, 30.99730, -24.005, 30.995));
    EXPECT_FALSE(aggregate->route_edges_in_set());
}

// A traffic delay stored on a road of the leg after the active one reaches
// the remaining time that a traffic reroute reads.
TEST_F(ServicesOnCard, ADelayOnTheNextLegCountsInTheRemainingTime)
{
    XrRouteLayer* layer = app->get_route_layer();
    XrMapProvider* maps = XrMapProvider::get_instance();
    auto* routes = xr_registered<XrRouteProvider>(L"XrRouteProvider");
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(maps, nullptr);
    ASSERT_NE(routes, nullptr);
    // Along the demo drive's road, by a point in between.
    const XrPoint from = XrCoordinate(-24.0007860, 30.99730).to_point(maps->get_projection());
    const XrPoint to = XrCoordinate(-24.0007860, 31.00404).to_point(maps->get_projection());
    const XrPoint via = XrCoordinate(-24.0007860, 31.00050).to_point(maps->get_projection());
    // Both waits below compare with a count taken just before their request, and also ask for the
    // number of legs, so that a report about the earlier route cannot end them too soon.
    int changes = app->route_changes;
    app->app_navigate_to(&from, &to, XrString(L"End"));
    ASSERT_TRUE(xr_run_loop_until([&] { return app->route_changes > changes && layer->get_route_count() == 1; }, 20));
    changes = app->route_changes;
    // The point lies between the two ends on the same road (latitude 31.00050 between 30.99730 and
    // 31.00404). The route becomes two legs: index 0 up to the point, index 1 from there to the
    // end.
    routes->navigate_via(via, XrString(L"Via"));
    ASSERT_TRUE(xr_run_loop_until([&] { return app->route_changes > changes && layer->get_route_count() == 2; }, 20));
    const XrRouteInstructions* next = layer->get_route(1);
    ASSERT_GT(next->segments.items(), 0);
    const XrRouteSegment& last_road = *next->segments.get_item_ptr(0);
    // The road must not be on the active leg as well. Otherwise the delay could be counted there,
    // and the test would say nothing about the next leg.
    ASSERT_FALSE(layer->get_active_route()->contains_gid(last_road.gid));
    // Taken before the delay is stored, as the base for the exact comparison at the end.
    const int remaining = aggregate->get_route_remaining_time();
    ASSERT_GT(remaining, 0);
    ASSERT_TRUE(layer->set_traffic_delay(last_road, XrRouteLayer::packed_traffic_delay(600), nullptr));
    // The delay has to arrive in full: 600 s go in through the packed form, and exactly 600 must
    // be added to the time read before.
    EXPECT_EQ(aggregate->get_route_remaining_time(), remaining + 600);
}

// A text record in the in-memory layout: id, type, aux, x, y, the text.
std::vector<BYTE> text_record(int id, int x, int y, const std::string& text)
{
    // Little-endian: 4 bytes of id, 2 of type, 2 of aux, and 4 each for x and y make 16 bytes
    // ahead of the text. With its 23 characters and the closing zero, "Camera on the ring road"
    // gives a record of 40 bytes.
    XrByteWriter w;
    w.u32_le(static_cast<std::uint32_t>(id));
    w.u16_le(0);
    w.u16_le(0);
    w.u32_le(static_cast<std::uint32_t>(x));
    w.u32_le(static_cast<std::uint32_t>(y));
    w.bytes(text.data(), text.size());
    // The text carries no length, so its end is marked by this zero.
    w.u8(0);
    return w.take();
}

// A service's own storage takes records and gives them back: the first one
// as a POI of type 51 when it is a text, carrying its text and the storage.
TEST_F(ServicesOnCard, AServicesOwnStorageTakesRecordsAndGivesAPoint)
{
    XrService* cameras = aggregate->find_service(XrService::TYPE_SPEEDCAM);
    ASSERT_NE(cameras, nullptr);
    // An empty storage is not an error; it gives no point.
    EXPECT_EQ(aggregate->make_record_map_point(cameras), nullptr); // empty
    XrMapProvider* maps = XrMapProvider::get_instance();
    const XrPoint place = XrCoordinate(-24.0, 31.0).to_point(maps->get_projection());
    const std::vector<BYTE> camera = text_record(7, place.x, place.y, "Camera on the ring road");
    ASSERT_TRUE(aggregate->add_storage_record(cameras, XrGeomStorage::RecText, camera.data(), camera.size()));
    // A different id, so that each record can be deleted by itself, and a place 10 map units
    // further on.
    const std::vector<BYTE> other = text_record(8, place.x + 10, place.y, "Second");
    ASSERT_TRUE(aggregate->add_storage_record(cameras, XrGeomStorage::RecText, other.data(), other.size()));

    std::unique_ptr<XrPoi> point = aggregate->make_record_map_point(cameras);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->get_type(), XrMapPoint::TypePoi);
    EXPECT_EQ(point->get_id(), XrServiceHelper::SERVICE_POINT_TYPE);
    EXPECT_EQ(point->get_name(), XrString(L"Camera on the ring road"));
    // The record holds the place in whole map units, so the way to the projection and back may
    // lose a fraction. The tolerance of 1e-4 degrees is about 11 m in latitude.
    EXPECT_NEAR(point->get_coordinate().get_longitude(), -24.0, 1e-4);
    EXPECT_NEAR(point->get_coordinate().get_latitude(), 31.0, 1e-4);
    ASSERT_NE(point->get_storage(), nullptr);
    EXPECT_EQ(point->get_storage()->get_name(), cameras->get_name());

    // Deleting the first record by its id: the second one is found next.
    EXPECT_EQ(aggregate->delete_storage_records(cameras, 7), 1);
    // The call returns how many records it removed, so a second try with the same id gives 0
    // instead of failing.
    EXPECT_EQ(aggregate->delete_storage_records(cameras, 7), 0);
    point = aggregate->make_record_map_point(cameras);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->get_name(), XrString(L"Second"));
    // A first record that is not a text gives no point.
    EXPECT_EQ(aggregate->delete_storage_records(cameras, 8), 1);
    // Even with an empty text the record ends in the zero byte, 17 bytes in all. It is cut to the
    // size of a plain point record, which has no text to make a name from.
    std::vector<BYTE> dot = text_record(9, place.x, place.y, "");
    dot.resize(xr_memory_record::POINT_SIZE);
    ASSERT_TRUE(aggregate->add_storage_record(cameras, XrGeomStorage::RecPoint, dot.data(), dot.size()));
    EXPECT_EQ(aggregate->make_record_map_point(cameras), nullptr);

    // Without the service's storage there is nothing to take or give.
    aggregate->map_closing();
    // The service behind cameras went with the map, so that pointer may not be used any more. This
    // one has the same type and server id but was not added to the aggregate, and its name is that
    // of no storage. Its log can be null because no data reaches it.
    RecordingService stranger(3, 4, nullptr);
    EXPECT_FALSE(aggregate->add_storage_record(&stranger, XrGeomStorage::RecText, camera.data(), camera.size()));
    EXPECT_EQ(aggregate->make_record_map_point(&stranger), nullptr);
}

// An event's object moves with its place; the object of an unknown event
// does not exist to move.
TEST_F(ServicesOnCard, AnEventsObjectMovesToItsNewPlace)
{
    aggregate->add_event_object(nullptr, 5, 1000, 2000, 0, XrString(L"Jam"));
    ASSERT_NE(aggregate->get_event_layer(), nullptr);
    ASSERT_EQ(aggregate->get_event_layer()->get_object_count(), 1);
    // The event is found by the id it was added with: 5 exists and is moved, while 6 was not added
    // and gives false without creating an object.
    EXPECT_TRUE(aggregate->move_event_object(nullptr, 5, 3000, 4000));
    EXPECT_FALSE(aggregate->move_event_object(nullptr, 6, 3000, 4000));
    ASSERT_EQ(aggregate->get_event_object_count(), 1);
    // The only object of the layer is the event's.
    XrMapObject* moved = nullptr;
    // The layer gives its objects ids of its own, which need not be the event's 5, so the first
    // few are tried. With a single object in the layer, the first hit is the right one.
    for (int id = 1; moved == nullptr && id < 10; ++id)
        moved = aggregate->get_event_layer()->get_object(id);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->get_point(), XrPoint(3000, 4000));
}

// The route layer's announcing and the application's map message and
// following, as a service reaches them; the flag byte starts at 1.
TEST_F(ServicesOnCard, TheRouteLayerAndTheApplicationThroughTheHelper)
{
    // Used through the base class from here on, since that is the interface a service is given.
    XrServiceHelper* helper = aggregate;
    EXPECT_EQ(helper->get_service_flag(), 1);
    helper->set_service_flag(0);
    EXPECT_EQ(helper->get_service_flag(), 0);

    XrRouteLayer* layer = app->get_route_layer();
    ASSERT_NE(layer, nullptr);
    // An alert being shown keeps guidance busy, but only with a route.
    layer->set_alert(XrString(L"Camera"), get_tick_count_ms() + 600000);
    // The alert was set to last ten minutes (600000 ms), so it cannot run out while the route is
    // calculated. The later change of this answer therefore comes from the route alone.
    EXPECT_FALSE(helper->is_guidance_busy());
    XrMapProvider* maps = XrMapProvider::get_instance();
    const XrPoint from = XrCoordinate(-24.0007860, 30.99730).to_point(maps->get_projection());
    const XrPoint to = XrCoordinate(-24.0007860, 31.00404).to_point(maps->get_projection());
    app->app_navigate_to(&from, &to, XrString(L"End"));
    ASSERT_TRUE(xr_run_loop_until([&] { return layer->get_active_route() != nullptr; }, 20));
    EXPECT_TRUE(helper->is_guidance_busy());

    helper->suspend_auto_follow(15000, 4000);
    EXPECT_TRUE(app->is_follow_suspended());
    // A pair of negative values ends the suspension at once, without waiting for the times given
    // before.
    helper->suspend_auto_follow(-1, -1);
    EXPECT_FALSE(app->is_follow_suspended());
    helper->show_map_message(XrString(L"Traffic ahead"), 3000, 1);
    EXPECT_EQ(app->messages, std::vector<std::string>{"Traffic ahead/3000/1"});
}

// The traffic status icon over the map is drawn whole: its white rim, 28
// pixels square, shows on all four sides.
TEST_F(ServicesOnCard, TheTrafficStatusIconIsDrawnWhole)
{
    auto* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
    ASSERT_NE(settings, nullptr);
    // Both settings are stored before settings_changed is called, because that call is what makes
    // the service take them up.
    settings->set_update_interval(0);
    settings->set_traffic_enabled(true);
    auto* traffic = static_cast<XrTrafficService*>(aggregate->find_service(XrService::TYPE_TRAFFIC));
    ASSERT_NE(traffic, nullptr);
    traffic->settings_changed();
    ASSERT_FALSE(traffic->is_request_in_flight()); // it would blink
    XrMapView& view = app->get_map_view();
    view.set_screen_size(XrSize(800, 480));
    view.set_visible_rect(XrRectangle(0, 0, 800, 480));
    // The ground is plain blue, so a white pixel can only come from the icon, and the box around
    // all white pixels is the box of its rim.
    const XrColorHandle ground = XrGDI::rgb(0, 0, 255);
    XrTestDC target(800, 480, ground);
    traffic->draw_overlay(target.dc, &view);
    const XrRectangle rim = XrTestPixels(target.dc).box_of(XrGDI::rgb(255, 255, 255));
    EXPECT_EQ(rim.right - rim.left, 28);
    EXPECT_EQ(rim.bottom - rim.top, 28);
    // On a target of 800 by 480 this puts the icon in the lower right corner. Being 28 pixels wide
    // and high, it can start at 772 and 452 at the most without being cut off.
    EXPECT_GT(rim.left, 700);
    EXPECT_GT(rim.top, 400);
}

// A traffic event's icon, drawn through the aggregate, is whole: a 16-pixel
// square centred on its point.
TEST_F(ServicesOnCard, AnEventsIconIsDrawnWhole)
{
    XrMapProvider* maps = XrMapProvider::get_instance();
    // Gives null both when the map has no such layer and when the layer is of another class, so
    // one check covers both.
    auto* pois = dynamic_cast<XrPoiLayer*>(maps->get_map()->get_layer(XrString(L"poi")));
    ASSERT_NE(pois, nullptr);
    // Icons of types of their own that fill their squares.
    const int type = 1000;
    const XrColorHandle fill = XrGDI::rgb(255, 0, 255);
    // A strip of ten icons side by side, 160 by 16 pixels, for the types 1000 to 1009. All of it
    // is filled, so a missing row or column of a drawn icon shows as missing pixels.
    XrTestDC paint(16 * 10, 16, fill);
    XrPoiLayerIconSet set;
    set.kind = 3;
    set.first_type = type;
    set.count = 10;
    set.small = XrGDI::create_bitmap(paint.dc, 16 * 10, 16);
    XrGDI::draw_to_bitmap(set.small, 0, 0, 16 * 10, 16, paint.dc, 0, 0, nullptr);
    pois->add_icon_set(set, false);
    int w = 0, h = 0;
    ASSERT_TRUE(aggregate->get_poi_icon_size(type, w, h));
    ASSERT_EQ(w, 16);
    XrTestDC target(800, 480, kWhite);
    ASSERT_TRUE(aggregate->draw_poi_icon(target.dc, type, 400, 240));
    const XrTestPixels px(target.dc);
    // Centred on (400, 240), a 16-pixel square covers 392 to 408 across and 232 to 248 down, 256
    // pixels in all. The second count, over the whole target, makes sure that nothing was painted
    // outside that square.
    EXPECT_EQ(px.count(fill, 392, 232, 408, 248), 16 * 16);
    EXPECT_EQ(px.count(fill), 16 * 16);
    // The layer borrows the icons.
    app.reset();
    XrGDI::delete_bitmap(set.small);
}

// What the service sends, without a server.
class SendingHelper : public XrServiceHelper {
public:
    // Takes over the payload, as a real send would, and frees it on return. The null result means
    // there is no pending message; the test plays the server and feeds the reply to the service
    // itself.
    XrServComMessage* send_request(XrService*, int a, int b, XrPropertyBag* payload, const XrString*,
                                   XrServComClient*, XrServiceListener*) override
    {
        const std::unique_ptr<XrPropertyBag> taken(payload);
        // The two numbers of a request become one: 1 and 1 give 11 for a check, 2 and 1 give 21
        // for a download.
        sent.push_back(a * 10 + b);
        // Has to be read before the payload is freed. Each request overwrites it, so it tells only
        // about the last one sent.
        countries = taken->get_value_count(0);
        return nullptr;
    }
    void cancel_request(XrServComMessage**) override {}
    int get_country_count() override { return 2; }
    void get_country_name(int index, XrString& name) override { name = index == 0 ? L"Atlantis" : L"Lemuria"; }
    XrStorageConfiguration* open_configuration(const XrString&) override { return nullptr; }
    bool add_timeout(XrEventHandler*, int, int, int) override { return false; }
    void remove_timeout(XrEventHandler*, int) override {}
    void redraw_map() override {}
    std::vector<int> sent;
    int countries = 0;
};

std::string md5_hex(const std::vector<BYTE>& bytes)
{
    char hex[33];
    XrServiceHelper::compute_md5_hex(bytes.data(), bytes.size(), hex);
    return hex;
}

// A check reply's payload.
std::unique_ptr<XrPropertyBag> check_reply(const std::wstring& checksum)
{
    // A reply is a bag in a bag: the payload holds a data bag, and that holds the checksum. Each
    // inner part is released to the bag it is added to, and the caller gets only the outermost one
    // to own.
    auto data = std::make_unique<XrPropertyBag>();
    data->add_string(XrSpeedCamService::KEY_CHECKSUM, XrString(checksum.c_str()));
    auto payload = std::make_unique<XrPropertyBag>();
    payload->add_bag(XrSpeedCamService::KEY_DATA, data.release());
    return payload;
}

// Built like the check reply, with the bytes of the database in the data bag in place of the
// checksum.
std::unique_ptr<XrPropertyBag> download_reply(const std::vector<BYTE>& bytes)
{
    auto blob = std::make_unique<XrByteArray>();
    blob->set(bytes.data(), static_cast<int>(bytes.size()));
    auto data = std::make_unique<XrPropertyBag>();
    data->add_blob(XrSpeedCamService::KEY_DATABASE, blob.release());
    auto payload = std::make_unique<XrPropertyBag>();
    payload->add_bag(XrSpeedCamService::KEY_DATA, data.release());
    return payload;
}

// Tests a speed-camera service of its own, not the aggregate's one. It talks to SendingHelper
// instead of a channel, but uses the controller's real settings and POI provider, so installing
// and loading work on the temporary card.
class SpeedCams : public ServicesOnCard {
protected:
    void SetUp() override
    {
        ServicesOnCard::SetUp();
        map_settings = xr_registered<XrMapSettingsProvider>(L"XrMapSettingsProvider");
        ASSERT_NE(map_settings, nullptr);
        // The service takes over the stored description of the database here. Tests that change
        // those settings afterwards have to configure it again.
        service.configure(&helper, nullptr);
    }
    // A speed-camera set as the server sends it: an extension file with a
    // POI set and its geometry.
    std::vector<BYTE> camera_database()
    {
        // One text record is enough for geometry that loads. The writer can only write to a file,
        // so the result is read back to become an item of the extension.
        XrTextGeomRec rec(1, 100, 100, 0, 0, "Camera");
        std::vector<XrGeomRec*> recs = {&rec};
        const std::string qt = root.dir() + "/cameras.qt";
        std::string error;
        EXPECT_TRUE(write_xrqt(qt, recs, XrGeomFileOptions(), error)) << error;
        std::ifstream in(qt, std::ios::binary);
        std::vector<BYTE> geometry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The POI set names its geometry by file name, so "data=speedcams.qt" must match the
        // second item below. "Speed cameras" is the name that camera_set_loaded looks for.
        const std::string poi = "REGEDIT4\r\n[\\data]\r\n0=Speed cameras\r\ndata=speedcams.qt\r\ninternal_type=1\r\n";
        XrExtensionFileDef def;
        def.items = {{"e:/poi/speedcams/speedcams.poi", std::vector<BYTE>(poi.begin(), poi.end())},
                     {"e:/poi/speedcams/speedcams.qt", geometry}};
        return build_extension_file(def);
    }
    // Asks the POI provider's settings, not the service, so it tells whether the set is really in
    // use and not just recorded as installed.
    bool camera_set_loaded()
    {
        auto* pois = xr_registered<XrPoiProvider>(L"XrPoiProvider");
        for (int i = 0; i < pois->get_poi_settings().get_num_items(); ++i)
            if ((*pois->get_poi_settings().get_item_ptr(i))->get_name() == XrString(L"Speed cameras"))
                return true;
        return false;
    }
    void receive(std::unique_ptr<XrPropertyBag> payload)
    {
        // The service only borrows the payload, which is freed when this function returns. It must
        // not keep a pointer to it.
        service.receive_data(0, 0, XrService::SUCCEEDED, nullptr, payload.get(), &listener);
    }
    // Writes only the description, a size other than 0 and a checksum, and puts no file on the
    // card. The service then counts the database as installed although there is none to load.
    void mark_installed(const std::string& checksum)
    {
        map_settings->set_speedcam_db_size(1234);
        map_settings->set_speedcam_latest_checksum(XrString(wide(checksum).c_str()));
        service.configure(&helper, nullptr);
    }

    SendingHelper helper;
    XrSpeedCamService service;
    RecordingListener listener;
    XrMapSettingsProvider* map_settings = nullptr;
};

TEST_F(SpeedCams, CheckRepliesDecideTheDownload)
{
    // Has the form of a checksum, 32 lower-case hex digits, which is all that is needed here: no
    // database is downloaded in this test.
    const std::string known(32, 'a');
    struct Case {
        const char* what;
        bool installed;
        std::wstring checksum; // empty: no data bag
        std::vector<int> sent; // check 11, download 21
        int result;            // -1: none yet
        int text;
    } cases[] = {
        {"same checksum, installed: up to date", true, std::wstring(32, L'a'), {11}, XrServiceListener::DONE,
         R_STR_DATABASE_IS_UPTODATE},
        {"same checksum, nothing installed: download", false, std::wstring(32, L'a'), {11, 21}, -1, 0},
        {"another checksum: download", true, std::wstring(32, L'b'), {11, 21}, -1, 0},
        {"31 characters: corrupt", true, std::wstring(31, L'a'), {11}, XrServiceListener::FAILED,
         R_STR_SAFETY_CAMERA_CORRUPT_DATA},
        {"no data bag", true, L"", {11}, XrServiceListener::FAILED, R_STR_SAFETY_CAMERA_NO_DATA},
    };
    for (const Case& c : cases) {
        // Helper, listener and service are shared by all cases, so the records of the case before
        // have to go first.
        helper.sent.clear();
        listener.results.clear();
        // A size of 0 means that nothing is installed. The checksum stays the same in both
        // situations, so the second case shows that a matching checksum alone does not make the
        // database up to date.
        map_settings->set_speedcam_db_size(c.installed ? 1234 : 0);
        map_settings->set_speedcam_latest_checksum(XrString(wide(known).c_str()));
        service.configure(&helper, nullptr);
        service.request(nullptr, nullptr, &listener);
        // Checked before the reply is fed in, since a download request would overwrite the count
        // of the check request.
        EXPECT_EQ(helper.countries, 2) << c.what; // every country of the map
        receive(c.checksum.empty() ? std::make_unique<XrPropertyBag>() : check_reply(c.checksum));
        EXPECT_EQ(helper.sent, c.sent) << c.what;
        // The download has been asked for but not answered, so the listener must not have heard
        // anything yet, neither success nor failure.
        if (c.result < 0) {
            EXPECT_TRUE(listener.results.empty()) << c.what;
        } else {
            ASSERT_EQ(listener.results.size(), 1u) << c.what;
            EXPECT_EQ(listener.results[0].code, c.result) << c.what;
            EXPECT_EQ(XrString(listener.results[0].text.c_str()), XrString(c.text)) << c.what;
        }
    }
}

TEST_F(SpeedCams, AVerifiedDownloadIsInstalledAndLoaded)
{
    const std::vector<BYTE> database = camera_database();
    // The order matters: the check reply announces the checksum and starts the download, and the
    // downloaded bytes are then held against that checksum.
    service.request(nullptr, nullptr, &listener);
    receive(check_reply(wide(md5_hex(database))));
    receive(download_reply(database));
    ASSERT_EQ(listener.results.size(), 1u);
    EXPECT_EQ(listener.results[0].code, XrServiceListener::DONE);
    EXPECT_EQ(XrString(listener.results[0].text.c_str()), XrString(R_STR_UPDATE_SUCCESSFUL));
    EXPECT_TRUE(service.is_installed());
    // The size recorded is that of the whole extension file as downloaded, not of the items
    // unpacked from it, and the status reports the same number.
    EXPECT_EQ(map_settings->get_speedcam_db_size(), static_cast<int>(database.size()));
    EXPECT_EQ(map_settings->get_speedcam_latest_checksum(), XrString(wide(md5_hex(database)).c_str()));
    EXPECT_TRUE(camera_set_loaded());
    const std::unique_ptr<XrServiceStatus> status(service.get_status());
    EXPECT_EQ(status->value, static_cast<int>(database.size()));
}

TEST_F(SpeedCams, AFailedDownloadKeepsTheInstalledDatabase)
{
    // A database installed through the service first.
    const std::vector<BYTE> database = camera_database();
    service.request(nullptr, nullptr, &listener);
    receive(check_reply(wide(md5_hex(database))));
    receive(download_reply(database));
    ASSERT_EQ(listener.results.size(), 1u);
    ASSERT_EQ(listener.results[0].code, XrServiceListener::DONE);
    ASSERT_TRUE(camera_set_loaded());
    const std::string installed_copy = native(XrSpeedCamService::installed_copy_path());
    ASSERT_TRUE(std::filesystem::exists(installed_copy));
    // The content is kept, not just the path, because a wrongly replaced file would still exist
    // under the same name.
    const std::string installed_bytes = XrTempRoot::read_file(installed_copy);
    const int size = map_settings->get_speedcam_db_size();
    const XrString checksum = map_settings->get_speedcam_latest_checksum();

    // Half a file has another digest than the one announced for it in the first case, so it is
    // refused before anything is installed.
    std::vector<BYTE> damaged = database;
    damaged.resize(damaged.size() / 2);
    const std::string garbage_text = "not an extension file";
    const std::vector<BYTE> garbage(garbage_text.begin(), garbage_text.end());
    // An extension that installs but whose POI set does not load.
    const std::string broken_poi = "this is no POI set";
    XrExtensionFileDef unloadable_def;
    unloadable_def.items = {{"e:/poi/speedcams/speedcams.poi", std::vector<BYTE>(broken_poi.begin(), broken_poi.end())}};
    const std::vector<BYTE> unloadable = build_extension_file(unloadable_def);
    struct Case {
        const char* what;
        std::string announced;
        std::vector<BYTE> sent;
    } cases[] = {
        {"bytes that are not the announced database", md5_hex(unloadable), damaged},
        {"a verified file that does not install", md5_hex(garbage), garbage},
        {"a verified file whose POI set does not load", md5_hex(unloadable), unloadable},
    };
    // The cases get further one by one: the first fails at the checksum, the second passes it but
    // cannot be unpacked, and the third is unpacked and fails only on loading. In the last one the
    // old database has to be brought back, not merely left alone.
    for (const Case& c : cases) {
        listener.results.clear();
        service.request(nullptr, nullptr, &listener);
        receive(check_reply(wide(c.announced)));
        receive(download_reply(c.sent));
        ASSERT_EQ(listener.results.size(), 1u) << c.what;
        // Reported as a failure, never as done.
        EXPECT_EQ(listener.results[0].code, XrServiceListener::FAILED) << c.what;
        EXPECT_EQ(XrString(listener.results[0].text.c_str()), XrString(R_STR_SAFETY_CAMERA_CORRUPT_DATA)) << c.what;
        // The database in use stays installed, loaded and described.
        EXPECT_TRUE(service.is_installed()) << c.what;
        EXPECT_EQ(map_settings->get_speedcam_db_size(), size) << c.what;
        EXPECT_EQ(map_settings->get_speedcam_latest_checksum(), checksum) << c.what;
        EXPECT_EQ(XrTempRoot::read_file(installed_copy), installed_bytes) << c.what;
        EXPECT_TRUE(camera_set_loaded()) << c.what;
        // The copy put aside during an installation must not stay behind, because a later
        // configure takes it as the sign of an installation that was cut off.
        EXPECT_FALSE(std::filesystem::exists(native(XrSpeedCamService::previous_path()))) << c.what;
        const std::unique_ptr<XrServiceStatus> status(service.get_status());
        EXPECT_EQ(status->text, XrString(R_STR_SAFETY_CAMERA_OK)) << c.what;
    }
}

// The settings describe a database whose file is gone; a verified download
// that then does not load leaves nothing installed, and the settings say
// so: the next start does not report a database.
TEST_F(SpeedCams, AFailedInstallWithNothingInPlaceLeavesNoDatabaseDescribed)
{
    const std::vector<BYTE> database = camera_database();
    // The settings now claim a database, while the two checks after the next line confirm that no
    // file backs the claim. There is thus nothing to go back to when the installation fails.
    mark_installed(md5_hex(database));
    ASSERT_TRUE(service.is_installed());
    ASSERT_FALSE(std::filesystem::exists(native(XrSpeedCamService::installed_copy_path())));
    ASSERT_FALSE(std::filesystem::exists(native(XrSpeedCamService::database_path())));
    const std::string broken_poi = "this is no POI set";
    XrExtensionFileDef unloadable_def;
    unloadable_def.items = {{"e:/poi/speedcams/speedcams.poi", std::vector<BYTE>(broken_poi.begin(), broken_poi.end())}};
    const std::vector<BYTE> unloadable = build_extension_file(unloadable_def);
    service.request(nullptr, nullptr, &listener);
    receive(check_reply(wide(md5_hex(unloadable))));
    receive(download_reply(unloadable));
    ASSERT_EQ(listener.results.size(), 1u);
    EXPECT_EQ(listener.results[0].code, XrServiceListener::FAILED);
    EXPECT_FALSE(service.is_installed());
    // Unlike in the test before, the old description must not be kept: 0 is what makes the service
    // report that nothing is installed.
    EXPECT_EQ(map_settings->get_speedcam_db_size(), 0);
    // Nothing of the file that failed is left to load.
    EXPECT_FALSE(std::filesystem::exists(native(XrSpeedCamService::installed_copy_path())));
    EXPECT_FALSE(std::filesystem::exists(native(XrSpeedCamService::database_path())));
    EXPECT_FALSE(std::filesystem::exists(root.dir() + "/media/mmc2/map/mapdata/poi/speedcams/speedcams.poi"));
    // The next start.
    XrSpeedCamService restarted;
    // A new service on the same settings knows only what was stored, just as after a restart of
    // the program.
    restarted.configure(&helper, nullptr);
    EXPECT_FALSE(restarted.is_installed());
    const std::unique_ptr<XrServiceStatus> status(restarted.get_status());
    EXPECT_EQ(status->text, XrString(R_STR_SAFETY_CAMERA_NOT_INSTALLED));
}

// A card without room for the downloaded database says so, and the
// settings keep describing the database they described; nothing of the
// refused file is left in the folder.
TEST_F(SpeedCams, ACardWithoutRoomSaysSoAndKeepsTheDescription)
{
    // The small file system is mounted on the very folder the download is written to, so that only
    // the database runs out of room and the rest of the card does not.
    const std::string folder = std::filesystem::path(native(XrSpeedCamService::database_path())).parent_path();
    const XrCardMount card(folder, "64k");
    // Mounting needs rights that not every machine gives. The test is then skipped, with the
    // system's reason, instead of failing.
    if (!card.ok())
        GTEST_SKIP() << "no tmpfs mount allowed here: " << std::strerror(errno);
    const std::string known(32, 'a');
    mark_installed(known);
    std::vector<BYTE> database = camera_database();
    // 256 KiB against the 64 KiB of the mount. The checksum below is computed from the enlarged
    // bytes, so the download passes verification and fails for want of room, not as corrupt data.
    database.resize(256 * 1024, 0x5A); // more than the card holds
    service.request(nullptr, nullptr, &listener);
    receive(check_reply(wide(md5_hex(database))));
    receive(download_reply(database));
    ASSERT_EQ(listener.results.size(), 1u);
    EXPECT_EQ(listener.results[0].code, XrServiceListener::FAILED);
    EXPECT_EQ(XrString(listener.results[0].text.c_str()), XrString(R_STR_SAFETY_CAMERA_NOT_ENOUGH_SPACE));
    // Still the 1234 written by mark_installed: the description changes only once a new database
    // is in place.
    EXPECT_EQ(map_settings->get_speedcam_db_size(), 1234);
    EXPECT_EQ(map_settings->get_speedcam_latest_checksum(), XrString(wide(known).c_str()));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(SpeedCams, AnInstallCutOffBringsTheDatabaseItReplacedBack)
{
    const std::vector<BYTE> database = camera_database();
    service.request(nullptr, nullptr, &listener);
    receive(check_reply(wide(md5_hex(database))));
    receive(download_reply(database));
    ASSERT_TRUE(camera_set_loaded());
    // Killed after the database in use was put aside and before the new
    // one was in place: neither file is there, the copy aside is.
    const std::string installed_copy = native(XrSpeedCamService::installed_copy_path());
    // Recreates by hand what such a cut leaves on the card: the installed copy is missing and its
    // bytes lie under the name used for putting it aside.
    std::filesystem::rename(installed_copy, native(XrSpeedCamService::previous_path()));
    // The recovery is part of configuring, so it needs neither a request nor a server.
    service.configure(&helper, nullptr);
    EXPECT_TRUE(std::filesystem::exists(installed_copy));
    EXPECT_FALSE(std::filesystem::exists(native(XrSpeedCamService::previous_path())));
    EXPECT_TRUE(camera_set_loaded());
}

TEST_F(SpeedCams, StatusFollowsInstallationAndTheAlertSetting)
{
    auto* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
    // The alert setting comes first: with alerts off the status is -1 and the text says disabled,
    // whether or not a database is installed. Only with alerts on does the installation decide
    // between 3 and 5.
    struct Case {
        bool installed;
        bool alerts;
        int status;
        int text;
    } cases[] = {{true, true, 3, R_STR_SAFETY_CAMERA_OK},
                 {false, true, 5, R_STR_SAFETY_CAMERA_NOT_INSTALLED},
                 {true, false, -1, R_STR_DISABLED},
                 {false, false, -1, R_STR_DISABLED}};
    for (const Case& c : cases) {
        map_settings->set_speedcam_db_size(c.installed ? 99 : 0);
        // Set in every case, also when nothing is installed, so that the size alone makes the
        // difference.
        map_settings->set_speedcam_latest_checksum(XrString(wide(std::string(32, 'd')).c_str()));
        settings->set_trafficcam_alert(c.alerts);
        service.configure(&helper, nullptr);
        std::unique_ptr<XrServiceStatus> status(service.get_status());
        EXPECT_EQ(status->status, c.status);
        EXPECT_EQ(status->text, XrString(c.text));
        // The date follows the installation only. In the third case the status says disabled, yet
        // the date is there because the database is.
        EXPECT_EQ(status->date != nullptr, c.installed);
    }
}

} // namespace
