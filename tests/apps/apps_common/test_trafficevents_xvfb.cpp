// The traffic service's events on the demo card: updates become map
// objects, road marks and route-search penalties; changed, vanished and
// expired events take theirs away; a bad update keeps them.
#include "apps/services/xr_trafficservice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/maemo_map/navigator_run.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/geometry/xr_projection.h"
#include "common/misc/xr_msgids.h"
#include "common/map/xr_trafficstate.h"
#include "common/misc/xr_path_resolver.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/gdiff_writer.h"
#include "tools/mapgen/penaltymap_writer.h"
#include "tools/mapgen/trafficdata_writer.h"

#include "service_test_support.h"

namespace {

namespace L = xr_trafficdata_layout;

using namespace service_test;

// Stands in for the aggregate: the map's countries (one unless a test
// names others), TMC events resolved to the edges a test gives per first
// location code (except codes it names unresolved), and a record of what
// the service puts on the map and into searches.
class EventHelper : public XrServiceHelper {
public:
    XrServComMessage* send_request(XrService*, int, int, XrPropertyBag* payload, const XrString*, XrServComClient*,
                                   XrServiceListener*) override
    {
        const std::unique_ptr<XrPropertyBag> dropped(payload);
        return nullptr;
    }
    void cancel_request(XrServComMessage**) override {}
    int get_country_count() override { return static_cast<int>(countries.size()); }
    void get_country_name(int i, XrString& name) override { name = countries[static_cast<std::size_t>(i)].c_str(); }
    XrStorageConfiguration* open_configuration(const XrString& path) override
    {
        auto accessor = std::make_unique<XrFileStorageAccessor>();
        if (!accessor->open(path, false))
            return nullptr;
        auto config = std::make_unique<XrStorageConfiguration>(accessor.release(), L"");
        return config->open(false) == XrConfiguration::OK ? config.release() : nullptr;
    }
    // Armed timeouts by id, in ms.
    bool add_timeout(XrEventHandler*, int seconds, int ms, int id) override
    {
        timeouts[id] = seconds * 1000 + ms;
        return true;
    }
    void remove_timeout(XrEventHandler*, int id) override { timeouts.erase(id); }
    void redraw_map() override {}

    void begin_tmc_resolution(int) override
    {
        segments.clear();
        added.clear();
    }
    bool add_tmc_event(const XrString&, const std::uint16_t* codes, int count, int event, int& x, int& y) override
    {
        if (count == 1) {
            x = 500;
            y = 700;
            return true;
        }
        added.emplace_back(codes[0], event);
        return true;
    }
    void resolve_tmc_events() override
    {
        for (const auto& [code, event] : added) {
            if (unresolved.count(code) != 0)
                continue;
            XrTmcSegment s;
            s.event = event;
            s.edges = roads[code];
            s.located = true;
            s.x = 1000 + code;
            s.y = 2000;
            segments.push_back(s);
        }
    }
    const std::vector<XrTmcSegment>& get_tmc_segments() const override { return segments; }

    void add_event_object(XrService*, std::uint32_t id, int x, int y, int category, const XrString&) override
    {
        objects[id] = {x, y, category};
    }
    void remove_event_object(XrService*, std::uint32_t id) override { objects.erase(id); }
    void reserve_road_marks(int) override { marks.clear(); }
    bool mark_road(unsigned int gid, bool along, int cls) override
    {
        marks[gid] = along ? cls : -cls - 100;
        return true;
    }
    void unmark_road(unsigned int gid) override { marks.erase(gid); }
    void add_edge_penalty(XrDijkstraPath2*, unsigned int gid, int penalty) override { penalties[gid] += penalty; }
    // A reroute records the route's roads; the test then hands the new
    // route over.
    void update_route_edge_set(bool refresh) override
    {
        edge_set = route;
        reroutes += refresh ? 1 : 0;
    }
    void reconsider_route() override
    {
        edge_set = route;
        ++reroutes;
        ++reconsidered;
    }
    bool route_edges_in_set() override
    {
        return std::all_of(route.begin(), route.end(), [&](unsigned int gid) { return edge_set.count(gid) != 0; });
    }
    int get_route_remaining_time() override { return route.empty() ? -1 : remaining; }
    bool get_route_layer_flag() override { return announcing; }
    void play_prompts(const TCHAR* name, const TCHAR*, const TCHAR*) override { sounds.push_back(xr_utf8(XrString(name))); }
    // The route: its roads in order, 100 m each, the first one `first` m
    // from the route's beginning; the car has driven `driven` m.
    bool get_route_lengths(int& out_driven, int& total) override
    {
        out_driven = driven;
        total = first + 100 * static_cast<int>(route.size());
        return !route.empty();
    }
    bool match_event_on_route(int segment, const std::vector<std::uint32_t>& edges, std::int32_t, int& start,
                              int& end, int& delay) override
    {
        if (route.empty() || segment != 0)
            return false;
        start = end = -1;
        delay = 0;
        int at = first;
        for (unsigned int gid : route) {
            for (std::uint32_t edge : edges)
                if ((edge & 0x7FFFFFFFu) == gid) {
                    if (start < 0)
                        start = at;
                    end = at + 100;
                }
            at += 100;
        }
        return true;
    }
    // The warning ahead is sounded when it asks for attention.
    void warn_event_ahead(int a, int b, const XrTrafficARecord* record) override
    {
        ahead = record != nullptr ? xr_utf8(record->sound) : std::string();
        if (record != nullptr)
            ahead_call = std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(record->length);
    }
    void ask_attention() override
    {
        if (!ahead.empty())
            sounds.push_back(ahead);
    }
    void set_route_events(XrService* service) override
    {
        handed.push_back(static_cast<int>(static_cast<XrTrafficService*>(service)->get_route_events().size()));
    }
    void report_inside_event(int a, int b, const XrTrafficCRecord* record) override
    {
        if (record != nullptr)
            inside_call = std::to_string(a) + "/" + std::to_string(b);
        inside_left = record != nullptr ? record->distance : -1;
    }
    bool get_position(XrPoint& at) override
    {
        at = car;
        return true;
    }
    bool get_next_waypoint(XrPoint& at) override
    {
        at = waypoint;
        return !route.empty();
    }

    struct Object {
        int x, y, category;
    };
    std::vector<std::wstring> countries{L"ATL"};
    std::map<std::uint16_t, std::vector<std::uint32_t>> roads;
    std::set<std::uint16_t> unresolved;
    std::vector<std::pair<std::uint16_t, int>> added;
    std::vector<XrTmcSegment> segments;
    std::map<std::uint32_t, Object> objects;
    std::map<unsigned int, int> marks;
    std::map<unsigned int, int> penalties;
    std::set<unsigned int> route;
    std::set<unsigned int> edge_set;
    std::map<int, int> timeouts;
    int remaining = 600;
    bool announcing = true;
    int reroutes = 0;
    int reconsidered = 0; // of the reroutes: those that keep the route unless another is faster
    std::vector<std::string> sounds;
    std::string ahead;
    std::string ahead_call;  // the update's values and the event's length
    std::string inside_call; // the update's values
    std::vector<int> handed; // the sizes of the route event lists handed on
    int first = 100;
    int driven = 0;
    int inside_left = -1;
    XrPoint car{1000, 2000};
    XrPoint waypoint{2000, 2000};
};

// Event code 101 is class 2 in the penalty map: 50 % speed, 5 minutes;
// 401 is class 0, a closed road.
XrTrafficRecordDef tmc_event(std::uint32_t id, std::uint16_t first, int code, std::uint32_t end = 0)
{
    XrTrafficRecordDef r;
    r.event_id = id;
    r.revision = 1;
    r.flags = L::FLAG_TMC;
    r.end = end;
    r.start = end != 0 ? end - 3600 : 0;
    r.name = "Event";
    r.items = {{1, static_cast<std::uint16_t>(code), 0, "", 0}};
    r.tmc_table = 1;
    r.tmc_codes = {first, static_cast<std::uint16_t>(first + 1)};
    return r;
}

// The record again at its next revision.
XrTrafficRecordDef revised(XrTrafficRecordDef r)
{
    ++r.revision;
    return r;
}

XrTrafficRecordDef point_event(std::uint32_t id)
{
    XrTrafficRecordDef r;
    r.event_id = id;
    r.revision = 1;
    r.flags = L::FLAG_COORDINATES;
    r.name = "Roadworks";
    r.items = {{11, 701, 0, "", 0}};
    r.points = {{traffic_coordinate(-24.0), traffic_coordinate(31.0)}};
    return r;
}

// The service on a clock the test sets.
class ClockedService : public XrTrafficService {
public:
    std::int64_t clock = 1700000000;

protected:
    std::int64_t current_time() const override { return clock; }
};

class TrafficEvents : public DemoCardAppTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start_app());
        const std::string kestrova =
            std::filesystem::path(native(XrTrafficService::data_path(XrString(L"ATL")))).parent_path().string();
        std::filesystem::create_directories(kestrova);
        ASSERT_TRUE(write_penalty_map(kestrova + "/penaltymap_ATL.txt", {{101, 2}, {401, 0}, {701, 1}}));
        settings->set_traffic_enabled(true);
        settings->set_update_interval(0);
        settings->set_routing_option(true);
        helper.roads[10] = {7, 8 | 0x80000000u};
        helper.roads[20] = {9};
        service = std::make_unique<ClockedService>();
        service->configure(&helper, &projection);
        ASSERT_EQ(service->get_countries().size(), 1u);
    }
    void TearDown() override { service.reset(); }

    // Sends the country's file as the server's answer to the version held.
    bool update(std::vector<XrTrafficRecordDef> records, bool right_digest = true, const std::string& code = "ATL")
    {
        XrTrafficFileDef f;
        f.header_value = ++version;
        f.country = code;
        f.penalty = XrTrafficPenaltyDef{50, 80, 150, {{0, 0, 0}, {1, 80, 2}, {2, 50, 5}}, {}};
        f.records = std::move(records);
        const std::vector<BYTE> now = build_traffic_file(f);
        const std::vector<BYTE> diff = make_gdiff(held[code], now);
        char hex[33];
        XrServiceHelper::compute_md5_hex(now.data(), now.size(), hex);
        std::string digest = hex;
        if (!right_digest)
            digest[0] = digest[0] == '0' ? '1' : '0';
        XrPropertyBag bag;
        bag.add_int(XrTrafficService::KEY_KIND, 2);
        bag.add_string(XrTrafficService::KEY_CODE, XrString(code.c_str()));
        bag.add_string(XrTrafficService::KEY_LANGUAGE, XrString(L"ENG"));
        auto blob = std::make_unique<XrByteArray>();
        blob->set(diff.data(), static_cast<int>(diff.size()));
        bag.add_blob(XrTrafficService::KEY_DATA, std::move(blob));
        bag.add_string(XrTrafficService::KEY_DIGEST, XrString(std::wstring(digest.begin(), digest.end()).c_str()));
        service->receive_data(2, 1, XrService::SUCCEEDED, nullptr, &bag, nullptr);
        const bool taken = service->get_status_value() != XrTrafficService::STATUS_FAILED;
        if (taken)
            held[code] = now;
        return taken;
    }
    // Fires an armed timer; false when it is not armed.
    bool fire(int id)
    {
        if (helper.timeouts.erase(id) == 0)
            return false;
        service->execute(nullptr, reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
        return true;
    }
    std::map<unsigned int, int> search_penalties()
    {
        helper.penalties.clear();
        EXPECT_FALSE(service->route_request(nullptr, XrPoint(0, 0), XrPoint(0, 0)));
        return helper.penalties;
    }
    // Traffic's answer after the warning of a jam: a new route that leaves
    // it is announced once; the same answer again announces nothing.
    void expect_new_route_announced_once()
    {
        helper.route = {1, 2, 5};
        service->route_event(XrRouteChange::Traffic);
        EXPECT_EQ(helper.sounds, (std::vector<std::string>{"tf_warning.wav", "tf_reroute.wav"}));
        EXPECT_FALSE(service->is_reroute_pending());
        service->route_event(XrRouteChange::Traffic);
        EXPECT_EQ(helper.sounds.size(), 2u);
    }

    XrProjection projection{100000.0, 0.0, 0.0};
    EventHelper helper;
    std::unique_ptr<ClockedService> service;
    std::map<std::string, std::vector<BYTE>> held; // by country code
    std::uint32_t version = 0;
};

// An event whose locations do not resolve is placed by its coordinates,
// except one of Germany or Italy on a map of more than one country.
TEST_F(TrafficEvents, UnresolvedEventsTakeTheirCoordinatesUnlessOfGermanyOrItalyBesideOthers)
{
    const std::string kestrova =
        std::filesystem::path(native(XrTrafficService::data_path(XrString(L"ATL")))).parent_path().string();
    const struct {
        std::vector<std::wstring> countries;
        const char* code; // of the update
        bool placed;
    } cases[] = {
        {{L"DEU", L"ITA"}, "DEU", false},
        {{L"DEU", L"ITA"}, "ITA", false},
        {{L"DEU"}, "DEU", true},
        {{L"ITA"}, "ITA", true},
        {{L"FRA", L"DEU"}, "FRA", true},
    };
    helper.unresolved = {40};
    XrTrafficRecordDef unresolved = tmc_event(1, 40, 101);
    unresolved.flags |= L::FLAG_COORDINATES;
    unresolved.tmc_point = point_event(1).points[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        service.reset();
        for (const std::wstring& code : c.countries) {
            const std::string narrow(code.begin(), code.end());
            std::filesystem::remove(native(XrTrafficService::data_path(XrString(code.c_str()))));
            ASSERT_TRUE(write_penalty_map(kestrova + "/penaltymap_" + narrow + ".txt", {{101, 2}}));
        }
        held.clear();
        helper.objects.clear();
        helper.countries = c.countries;
        service = std::make_unique<ClockedService>();
        service->configure(&helper, &projection);
        ASSERT_EQ(service->get_countries().size(), c.countries.size());
        ASSERT_TRUE(update({unresolved, tmc_event(2, 10, 101)}, true, c.code));
        // The resolved event is placed in every case.
        EXPECT_EQ(helper.objects.count(2), 1u);
        ASSERT_EQ(helper.objects.count(1), c.placed ? 1u : 0u);
        if (c.placed) {
            EXPECT_EQ(helper.objects[1].x, -2400000);
            EXPECT_EQ(helper.objects[1].y, 3100000);
        }
    }
}

TEST_F(TrafficEvents, AnUpdatePutsEventsOnTheMapTheRoadsAndTheSearch)
{
    ASSERT_TRUE(update({tmc_event(1, 10, 101), tmc_event(2, 20, 401), point_event(3)}));
    // One object per event: located TMC events at their segment's point,
    // the coordinate event at its projected point.
    ASSERT_EQ(helper.objects.size(), 3u);
    EXPECT_EQ(helper.objects[1].x, 1010);
    EXPECT_EQ(helper.objects[2].x, 1020);
    EXPECT_EQ(helper.objects[3].x, -2400000);
    EXPECT_EQ(helper.objects[3].y, 3100000);
    // Roads by class and direction; the coordinate event marks none.
    EXPECT_EQ(helper.marks, (std::map<unsigned int, int>{{7, 2}, {8, -102}, {9, 0}}));
    // Penalties: the jam its code (5 minutes spread over its two roads, at
    // 50 %), the closure -1; none for the coordinate event.
    const std::int32_t jam = XrTrafficPenalty::penalty_code(5 * 2000 / 2, 50);
    EXPECT_EQ(search_penalties(), (std::map<unsigned int, int>{{7, jam}, {8, jam}, {9, -1}}));
    EXPECT_EQ(service->count_events(nullptr), 3);

    // Searches get no penalties unless they use traffic.
    settings->set_routing_option(false);
    EXPECT_TRUE(search_penalties().empty());
}

// After an update only what touches the route ahead asks for the reroute
// decision: new roads marked off the route's events, or an event gone from
// near the route (within 1.5 times the way to the next waypoint). Events
// already on the route, and ones gone far from it, only renew the route's
// events.
TEST_F(TrafficEvents, OnlyAnUpdateTouchingTheRouteAheadAsksForANewRoute)
{
    helper.route = {1, 2, 7, 8};
    helper.roads[30] = {50};   // beside the route, centre 30 m from the car
    helper.roads[3000] = {60}; // 3 km away
    ASSERT_TRUE(update({tmc_event(1, 10, 101), tmc_event(6, 30, 101), tmc_event(7, 3000, 101)}));
    ASSERT_TRUE(fire(XrTrafficService::TIMER_REROUTE)); // new roads marked
    std::uint32_t id = 0, delay = 0;
    int start = 0, length = 0;
    ASSERT_TRUE(service->route_event_by_index(0, id, start, length, delay));
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(start, 300);
    EXPECT_EQ(length, 200);
    EXPECT_FALSE(service->route_event_by_index(1, id, start, length, delay));
    EXPECT_TRUE(service->near_route(XrPoint(1030, 2000)));
    EXPECT_FALSE(service->near_route(XrPoint(4000, 2000)));
    EXPECT_FALSE(service->near_route(XrPoint(1000, 3200))); // off to the side

    struct Step {
        const char* what;
        std::vector<XrTrafficRecordDef> records;
        bool decision;
    } steps[] = {
        {"the far event goes", {tmc_event(1, 10, 101), tmc_event(6, 30, 101)}, false},
        {"the event on the route changes", {[] {
                                                auto r = tmc_event(1, 10, 101);
                                                r.revision = 2;
                                                return r;
                                            }(),
                                            tmc_event(6, 30, 101)},
         false},
        {"the near event goes", {tmc_event(1, 10, 101)}, true},
    };
    for (Step& step : steps) {
        helper.timeouts.erase(XrTrafficService::TIMER_REROUTE);
        ASSERT_TRUE(update(std::move(step.records))) << step.what;
        EXPECT_EQ(helper.timeouts.count(XrTrafficService::TIMER_REROUTE), step.decision ? 1u : 0u) << step.what;
        ASSERT_TRUE(service->route_event_by_index(0, id, start, length, delay)) << step.what;
        EXPECT_EQ(id, 1u) << step.what;
    }
}

TEST_F(TrafficEvents, ChangedAndVanishedEventsTakeTheirObjectsAndMarksAway)
{
    ASSERT_TRUE(update({tmc_event(1, 10, 101), tmc_event(2, 20, 401)}));
    XrTrafficRecordDef changed = tmc_event(1, 20, 101);
    changed.revision = 2;
    ASSERT_TRUE(update({changed}));
    ASSERT_EQ(helper.objects.size(), 1u);
    EXPECT_EQ(helper.objects[1].x, 1020); // rebuilt from its new record
    EXPECT_EQ(helper.marks, (std::map<unsigned int, int>{{9, 2}}));

    ASSERT_TRUE(update({}));
    EXPECT_TRUE(helper.objects.empty());
    EXPECT_TRUE(helper.marks.empty());
    EXPECT_TRUE(search_penalties().empty());
}

TEST_F(TrafficEvents, ExpiredEventsGoOnTheHousekeepingTimer)
{
    const std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr));
    // Event 1 ends a minute from now: a slow update does not end it first.
    ASSERT_TRUE(update({tmc_event(1, 10, 101, now + 60), tmc_event(2, 20, 101), tmc_event(4, 30, 101, now - 10)}));
    // Ended already when it came: never shown, counted as expired.
    EXPECT_EQ(helper.objects.count(4), 0u);
    EXPECT_EQ(service->count_events(nullptr), 2);
    ASSERT_EQ(helper.objects.size(), 2u);

    service->expire_events(static_cast<std::int64_t>(now) + 65);
    EXPECT_EQ(helper.objects.size(), 1u);
    EXPECT_EQ(helper.objects.count(2), 1u); // no end time: never expires
    EXPECT_EQ(helper.marks, (std::map<unsigned int, int>{{9, 2}}));
    EXPECT_EQ(service->count_events(nullptr), 1);
    std::unique_ptr<XrServiceStatus> status(service->get_status());
    EXPECT_EQ(xr_utf8(status->text2), "1 active events");
}

TEST_F(TrafficEvents, ABadUpdateKeepsTheEventsShown)
{
    ASSERT_TRUE(update({tmc_event(1, 10, 101)}));
    EXPECT_FALSE(update({tmc_event(1, 10, 101), tmc_event(2, 20, 401)}, false));
    --version;
    EXPECT_EQ(helper.objects.size(), 1u);
    EXPECT_EQ(helper.marks, (std::map<unsigned int, int>{{7, 2}, {8, -102}}));
    EXPECT_EQ(service->count_events(nullptr), 1);
}

// A record that the file's index lists but that cannot be read leaves the
// country without events: the icons of the events held from before go too,
// those listed after the unreadable record included.
TEST_F(TrafficEvents, AnUnreadableRecordTakesEveryEventOfTheCountryOffTheMap)
{
    ASSERT_TRUE(update({tmc_event(1, 10, 101), tmc_event(3, 20, 101)}));
    ASSERT_EQ(helper.objects.size(), 2u);

    // The file now lists event 2 between them, with an item count that no
    // record may have.
    XrTrafficFileDef f;
    f.header_value = ++version;
    f.country = "ATL";
    const XrTrafficRecordDef unreadable = point_event(2);
    f.records = {tmc_event(1, 10, 101), unreadable, tmc_event(3, 20, 101)};
    std::vector<BYTE> bytes = build_traffic_file(f);
    const std::vector<BYTE> record = build_traffic_record(unreadable);
    const auto at = std::search(bytes.begin(), bytes.end(), record.begin(), record.end());
    ASSERT_NE(at, bytes.end());
    at[L::REC_NAME + record[L::REC_NAME_LENGTH]] = L::MAX_ITEMS + 1;
    const XrString path = XrTrafficService::data_path(XrString(L"ATL"));
    {
        std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    XrTrafficService::Country& country = *service->get_countries()[0];
    country.file = std::make_unique<XrTrafficInfoFile>(path, country.penalty);
    ASSERT_EQ(country.file->get_event_count(), 3);
    ASSERT_EQ(country.file->get_record(2, false), nullptr);

    EXPECT_EQ(service->rebuild_events(country, service->clock), 0);
    EXPECT_TRUE(helper.objects.empty());
    EXPECT_TRUE(country.events.empty());
    EXPECT_TRUE(country.ids.empty());
}

TEST_F(TrafficEvents, SwitchingTrafficOffClearsTheMap)
{
    ASSERT_TRUE(update({tmc_event(1, 10, 101), point_event(3)}));
    settings->set_traffic_enabled(false);
    service->settings_changed();
    EXPECT_TRUE(helper.objects.empty());
    EXPECT_TRUE(helper.marks.empty());
    EXPECT_TRUE(search_penalties().empty());
}

TEST_F(TrafficEvents, TheEventListIsOrderedByDistanceWhenThePositionIsKnown)
{
    ASSERT_TRUE(update({tmc_event(1, 10, 101), tmc_event(2, 20, 401), point_event(3)}));
    auto list = [&](const XrPoint& at) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        std::uint32_t id = 0, distance = 0;
        for (int i = 0; service->event_by_distance(i, at, id, distance); ++i)
            out.emplace_back(id, distance);
        return out;
    };
    using List = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // Events at x 1010 and 1020 (y 2000) and the coordinate event far off.
    const List near = list(XrPoint(1030, 2000));
    ASSERT_EQ(near.size(), 3u);
    EXPECT_EQ(near[0], (std::pair<std::uint32_t, std::uint32_t>{2, 10}));
    EXPECT_EQ(near[1], (std::pair<std::uint32_t, std::uint32_t>{1, 20}));
    EXPECT_EQ(near[2].first, 3u);
    // Without a position: index order, no distances.
    EXPECT_EQ(list(XrPoint(0, 0)), (List{{1, 0}, {2, 0}, {3, 0}}));
    // A vanished event leaves the list with the next update.
    ASSERT_TRUE(update({tmc_event(2, 20, 401)}));
    EXPECT_EQ(list(XrPoint(0, 0)), (List{{2, 0}}));
    settings->set_traffic_enabled(false);
    service->settings_changed();
    EXPECT_TRUE(list(XrPoint(0, 0)).empty());
}

// In the last seconds of a route an update waits in a file beside the data
// and is applied when the route allows, or after thirty waits.
TEST_F(TrafficEvents, AnUpdateNearTheRoutesEndWaitsInAFileUntilTheRouteAllows)
{
    struct Case {
        const char* name;
        int remaining_after;  // route time left while the update waits
        bool announcing;      // the route layer's flag while it waits
        int waits;            // 2-second waits before it is applied
        bool right_digest;
    };
    const Case cases[] = {
        {"the route's end passes", 30, true, 3, true},
        {"the end stays near: thirty waits at most", 5, true, 30, true},
        {"the route layer does not announce", 5, false, 0, true},
        {"the route ends meanwhile", -1, true, 0, true},
        {"a bad difference keeps the events", 30, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        std::filesystem::remove(native(XrTrafficService::data_path(XrString(L"ATL"))));
        service = std::make_unique<ClockedService>();
        service->configure(&helper, &projection);
        held.clear();
        helper.timeouts.clear();
        helper.objects.clear();
        helper.route = {1, 2, 5};
        helper.remaining = 600;
        ASSERT_TRUE(update({point_event(3)}));
        ASSERT_EQ(helper.objects.size(), 1u);

        helper.remaining = 8;
        helper.announcing = true;
        update({point_event(3), tmc_event(1, 10, 101)}, c.right_digest);
        const std::string parked = native(service->get_parked_path());
        ASSERT_FALSE(parked.empty());
        EXPECT_TRUE(std::filesystem::exists(parked));
        EXPECT_EQ(helper.objects.size(), 1u);
        EXPECT_EQ(helper.timeouts[XrTrafficService::TIMER_PARKED], 2000);
        EXPECT_EQ(helper.timeouts.count(XrTrafficService::TIMER_ANIMATION), 1u);

        helper.announcing = c.announcing;
        for (int wait = 0; wait < c.waits; ++wait) {
            ASSERT_TRUE(fire(XrTrafficService::TIMER_PARKED)) << wait;
            ASSERT_EQ(service->get_parked_retries(), wait + 1);
            EXPECT_EQ(helper.objects.size(), 1u);
        }
        if (c.remaining_after < 0)
            helper.route.clear();
        else if (c.remaining_after > XrTrafficService::PARKED_REMAINING_MAX)
            helper.remaining = c.remaining_after;
        ASSERT_TRUE(fire(XrTrafficService::TIMER_PARKED));
        EXPECT_TRUE(service->get_parked_path().is_empty());
        EXPECT_FALSE(std::filesystem::exists(parked));
        EXPECT_EQ(helper.timeouts.count(XrTrafficService::TIMER_PARKED), 0u);
        EXPECT_EQ(helper.timeouts.count(XrTrafficService::TIMER_ANIMATION), 0u);
        EXPECT_EQ(helper.objects.size(), c.right_digest ? 2u : 1u);
        EXPECT_EQ(service->get_status_value(),
                  c.right_digest ? XrTrafficService::STATUS_CURRENT : XrTrafficService::STATUS_FAILED);
    }
}

TEST_F(TrafficEvents, AnUpdateParkedWhileTrafficIsSwitchedOffIsDropped)
{
    helper.route = {1, 2, 5};
    helper.remaining = 5;
    update({point_event(3)});
    const std::string parked = native(service->get_parked_path());
    ASSERT_TRUE(std::filesystem::exists(parked));
    settings->set_traffic_enabled(false);
    service->settings_changed();
    EXPECT_FALSE(std::filesystem::exists(parked));
    EXPECT_EQ(helper.timeouts.count(XrTrafficService::TIMER_PARKED), 0u);
    EXPECT_TRUE(helper.objects.empty());
}

// The country code of a reply names the file an update waits in near the
// route's end: a code of no country of this map, one that leads out of the
// program folder, puts nothing anywhere and is no update.
TEST_F(TrafficEvents, AnUpdateForNoCountryOfTheMapIsNotPutAside)
{
    helper.route = {1, 2, 5};
    helper.remaining = 5;
    const std::string data = native(XrTrafficService::data_path(XrString(L"x"))); // .../trafficdata_x.bin
    const std::filesystem::path below(data.substr(0, data.size() - 4));
    std::filesystem::create_directories(below);
    const std::filesystem::path outside = below.parent_path().parent_path() / "escaped.bin_diff";
    EXPECT_FALSE(update({point_event(3)}, true, "x/../../escaped"));
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_TRUE(service->get_parked_path().is_empty());
    EXPECT_EQ(helper.timeouts.count(XrTrafficService::TIMER_PARKED), 0u);
    std::filesystem::remove(outside);
    std::filesystem::remove_all(below);
}

TEST_F(TrafficEvents, AJamOnTheRouteIsWarnedOfAndTheNewRouteAnnounced)
{
    helper.route = {1, 2, 8};
    ASSERT_TRUE(update({tmc_event(1, 10, 101), point_event(3)}));
    EXPECT_EQ(helper.sounds, std::vector<std::string>{"tf_warning.wav"});
    ASSERT_TRUE(fire(XrTrafficService::TIMER_REROUTE));
    EXPECT_EQ(helper.reroutes, 1);
    EXPECT_TRUE(service->is_reroute_pending());

    // The new route leaves the jam: announced once; the same update again
    // neither warns nor searches again.
    expect_new_route_announced_once();
    EXPECT_EQ(helper.reroutes, 1);
}

TEST_F(TrafficEvents, ARouteThatCannotLeaveTheJamIsNotAnnounced)
{
    helper.route = {9, 11};
    helper.roads[22] = {11};
    settings->set_routing_option(false);
    ASSERT_TRUE(update({tmc_event(2, 20, 401)}));
    // Searches without traffic: warned of, but no new search.
    EXPECT_EQ(helper.sounds, std::vector<std::string>{"tf_warning.wav"});
    EXPECT_EQ(helper.reroutes, 0);

    // A new closure on the route, searched with traffic: a new search.
    settings->set_routing_option(true);
    ASSERT_TRUE(update({tmc_event(2, 20, 401), tmc_event(5, 22, 401)}));
    ASSERT_TRUE(fire(XrTrafficService::TIMER_REROUTE));
    EXPECT_EQ(helper.reroutes, 1);
    service->route_event(XrRouteChange::Traffic); // the new route still takes the closed road
    EXPECT_EQ(helper.sounds, (std::vector<std::string>{"tf_warning.wav"}));
}

// A jam found on the route is warned of at once; whether to ask for another
// route is decided 100 ms later by what the search of the route shown was
// given, and while the route is kept, again every 10 s.
TEST_F(TrafficEvents, TheRerouteDecisionFollowsOnItsTimerAndAKeptRouteIsCheckedAgain)
{
    helper.route = {1, 2, 8}; // 400 m
    ASSERT_TRUE(update({tmc_event(1, 10, 101)}));
    EXPECT_EQ(helper.sounds, std::vector<std::string>{"tf_warning.wav"});
    EXPECT_EQ(helper.reroutes, 0);
    ASSERT_EQ(helper.timeouts.count(XrTrafficService::TIMER_REROUTE), 1u);
    EXPECT_EQ(helper.timeouts[XrTrafficService::TIMER_REROUTE], 100);

    // The route was searched before the jam came: another route is asked
    // for, one that is kept unless it is faster.
    ASSERT_TRUE(fire(XrTrafficService::TIMER_REROUTE));
    EXPECT_EQ(helper.reconsidered, 1);
    EXPECT_TRUE(service->is_reroute_pending());
    EXPECT_EQ(helper.timeouts.count(XrTrafficService::TIMER_REROUTE), 0u);
    // Its search was given the jam; the route is kept (the same roads):
    // nothing said, and the next decisions keep it, every 10 s.
    search_penalties();
    service->route_event(XrRouteChange::Traffic);
    EXPECT_FALSE(service->is_reroute_pending());
    EXPECT_EQ(helper.sounds, std::vector<std::string>{"tf_warning.wav"});
    for (int check = 0; check < 3; ++check) {
        service->reroute_check(false);
        ASSERT_TRUE(fire(XrTrafficService::TIMER_REROUTE)) << check;
        EXPECT_EQ(helper.reroutes, 1) << check;
        EXPECT_EQ(helper.timeouts[XrTrafficService::TIMER_REROUTE], 10000) << check;
        ASSERT_TRUE(fire(XrTrafficService::TIMER_REROUTE)) << check;
        EXPECT_EQ(helper.reroutes, 1) << check;
    }
    // Switching traffic off drops the decision still to come.
    helper.roads[12] = {33};
    ASSERT_TRUE(update({tmc_event(1, 10, 101), tmc_event(4, 12, 101), point_event(3)}));
    ASSERT_EQ(helper.timeouts.count(XrTrafficService::TIMER_REROUTE), 1u);
    settings->set_traffic_enabled(false);
    service->settings_changed();
    EXPECT_EQ(helper.timeouts.count(XrTrafficService::TIMER_REROUTE), 0u);
}

// Traffic that touches no road of the route keeps it, however quickly the
// route was searched; a jam that the route was searched with keeps it too
// (also after a restart, whose search is given what the card holds); a jam
// on the route that its search did not weigh, or weighed at another penalty,
// asks once.
TEST_F(TrafficEvents, OnlyTrafficOnTheRouteThatItsSearchDidNotWeighAsksForAnotherRoute)
{
    helper.roads[40] = {70}; // a road of no route
    struct Case {
        const char* what;
        std::vector<XrTrafficRecordDef> known; // the route's search was given these
        std::vector<XrTrafficRecordDef> now;
        int driven;
        bool asks;
    };
    const Case cases[] = {
        {"off the route", {}, {tmc_event(6, 40, 101)}, 0, false},
        {"on the route, new", {}, {tmc_event(1, 10, 101)}, 0, true},
        {"on the route, weighed", {tmc_event(1, 10, 101)}, {tmc_event(1, 10, 101)}, 0, false},
        {"on the route, now closed", {tmc_event(1, 10, 101)}, {revised(tmc_event(1, 10, 401))}, 0, true},
        {"behind the car", {}, {tmc_event(1, 10, 101)}, 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        helper.route = {1, 2, 8};
        helper.driven = 0;
        helper.reroutes = 0;
        ASSERT_TRUE(update(c.known));
        search_penalties();
        service->route_event(XrRouteChange::Calculated);
        ASSERT_TRUE(update(c.now));
        helper.driven = c.driven;
        service->reroute_check(false);
        ASSERT_TRUE(fire(XrTrafficService::TIMER_REROUTE));
        EXPECT_EQ(helper.reroutes, c.asks ? 1 : 0);
        EXPECT_EQ(service->is_reroute_pending(), c.asks);
        service->route_event(XrRouteChange::Traffic);
        ASSERT_TRUE(update({}));
    }
}

// The traffic announcement is traffic's own: a route that the driver's
// departure or a plan brought while traffic's question waits is not
// announced, and traffic's answer (new roads) is, once.
TEST_F(TrafficEvents, OnlyARouteTrafficChangedIsAnnounced)
{
    helper.route = {1, 2, 8};
    ASSERT_TRUE(update({tmc_event(1, 10, 101)}));
    ASSERT_TRUE(fire(XrTrafficService::TIMER_REROUTE));
    ASSERT_TRUE(service->is_reroute_pending());
    for (XrRouteChange other : {XrRouteChange::Rerouted, XrRouteChange::Calculated}) {
        helper.route = {1, 2, 6};
        service->route_event(other);
        EXPECT_EQ(helper.sounds, std::vector<std::string>{"tf_warning.wav"});
        EXPECT_TRUE(service->is_reroute_pending());
    }
    expect_new_route_announced_once();
}

// Changing whether searches use traffic searches the route again at once;
// while they do not, updates never arm the decision.
TEST_F(TrafficEvents, ChangingTheUseOfTrafficInSearchesReroutesAtOnce)
{
    helper.route = {1, 2, 8};
    settings->set_routing_option(false);
    service->settings_changed();
    EXPECT_EQ(helper.reroutes, 1);
    EXPECT_TRUE(service->is_reroute_pending());
    // The same roads again: nothing to announce.
    service->route_event(XrRouteChange::Traffic);
    EXPECT_FALSE(service->is_reroute_pending());
    EXPECT_TRUE(helper.sounds.empty());

    ASSERT_TRUE(update({tmc_event(1, 10, 101)}));
    EXPECT_EQ(helper.sounds, std::vector<std::string>{"tf_warning.wav"});
    EXPECT_EQ(helper.timeouts.count(XrTrafficService::TIMER_REROUTE), 0u);
    // Saving settings that change nothing does not search again.
    service->settings_changed();
    EXPECT_EQ(helper.reroutes, 1);

    settings->set_routing_option(true);
    service->settings_changed();
    EXPECT_EQ(helper.reroutes, 2);
    helper.route = {1, 2, 5};
    service->route_event(XrRouteChange::Traffic);
    EXPECT_EQ(helper.sounds, (std::vector<std::string>{"tf_warning.wav", "tf_reroute.wav"}));

    // Without a route nothing is searched.
    helper.route.clear();
    settings->set_routing_option(false);
    service->settings_changed();
    EXPECT_EQ(helper.reroutes, 2);
    EXPECT_FALSE(service->is_reroute_pending());
}

// The next event on the route is warned of from 9999 m ahead; coming within
// 2500 m and within 500 m sounds the warning again, each once.
TEST_F(TrafficEvents, TheNextEventOnTheRouteIsWarnedOfByDistanceLevels)
{
    settings->set_routing_option(false);
    helper.route = {1, 2, 8};
    helper.first = 20000;
    ASSERT_TRUE(update({tmc_event(1, 10, 101)}));
    ASSERT_EQ(service->get_route_events().size(), 1u);
    const XrTrafficService::RouteEvent jam = service->get_route_events()[0];
    ASSERT_GE(jam.start, helper.first);
    ASSERT_GT(jam.length, 10);
    EXPECT_TRUE(helper.sounds.empty());
    struct Step {
        int ahead;
        bool warned;
        int level;
        std::size_t sounds;
    };
    const Step steps[] = {
        {10000, false, 0, 0}, {9999, true, 0, 0}, {2501, true, 0, 0}, {2500, true, 1, 1},
        {800, true, 1, 1},    {501, true, 1, 1},   {500, true, 2, 2},  {1, true, 2, 2},
    };
    for (const Step& step : steps) {
        helper.driven = jam.start - step.ahead;
        service->route_warning_check(0, 0);
        EXPECT_EQ(!helper.ahead.empty(), step.warned) << step.ahead;
        EXPECT_EQ(service->get_warning_level(), step.level) << step.ahead;
        EXPECT_EQ(helper.sounds.size(), step.sounds) << step.ahead;
        EXPECT_EQ(helper.inside_left, -1) << step.ahead;
    }
    // In the jam: nothing ahead any more, the jam reported with what is
    // left of it.
    helper.driven = jam.start + 10;
    service->route_warning_check(0, 0);
    EXPECT_TRUE(helper.ahead.empty());
    EXPECT_EQ(service->get_warning_level(), 0);
    EXPECT_EQ(helper.inside_left, jam.length - 10);
    // Past it: neither.
    helper.driven = jam.start + jam.length;
    service->route_warning_check(0, 0);
    EXPECT_EQ(helper.inside_left, -1);
    EXPECT_EQ(helper.sounds, (std::vector<std::string>{"tf_warning.wav", "tf_warning.wav"}));
}

// The warnings carry the values of the update that found them, the one
// ahead also the event's length; every list of route events made is handed
// on, an emptied one too.
TEST_F(TrafficEvents, WarningsCarryTheUpdatesValuesAndEveryRouteEventListIsHandedOn)
{
    settings->set_routing_option(false);
    helper.route = {1, 2, 8};
    helper.first = 1000;
    ASSERT_TRUE(update({tmc_event(1, 10, 101)}));
    ASSERT_EQ(service->get_route_events().size(), 1u);
    ASSERT_FALSE(helper.handed.empty());
    EXPECT_EQ(helper.handed.back(), 1);
    const XrTrafficService::RouteEvent jam = service->get_route_events()[0];

    // The application's refresh: its first value, the second forced to 0.
    helper.driven = jam.start - 300;
    service->refresh(7, 9);
    EXPECT_EQ(helper.ahead_call, "7/0/" + std::to_string(jam.length));
    helper.driven = jam.start + 10;
    service->route_warning_check(3, 4);
    EXPECT_EQ(helper.inside_call, "3/4");

    const std::size_t lists = helper.handed.size();
    settings->set_traffic_enabled(false);
    service->settings_changed();
    ASSERT_GT(helper.handed.size(), lists);
    EXPECT_EQ(helper.handed.back(), 0);
}

} // namespace
