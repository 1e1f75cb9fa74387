// A route the person plans, driven and left: the navigator starts by its
// real start-up path, the route is planned in the address dialog by taps and
// typing through the X server, the drive track follows it and leaves it
// (KESTROVA_DRIVE_LEAVE_AT), and the navigator's own decision brings a new
// route at the first fix off the old one: drawn, its next turn announced
// through the sound daemon (whose capture folder is read back) and no U-turn,
// its guidance box counting down, and driven to the destination, whose
// arrival is announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "address_run.h"
#include "common/map/xr_routelayer_model.h"
#include "map_roads.h"
#include "prompt_capture.h"
#include "servicesim_drive.h"
#include "tools/servicesim/servicesim_tmc.h"

namespace fs = std::filesystem;

namespace {

using namespace xr_addr_icons;
using namespace prompt_capture;

const char* const card_voice = "/media/mmc2/map/kestrova/sounds/sound_eng";

// The fixes between the drive turning off the route and the search of a
// new route: those within the distance at which a fix still matches the
// route (up to 36 m, at 12 m a fix), the fix beyond it, and one for the
// junction lying between two fixes.
constexpr int kFixesToLeave = 5;

// Degrees, minutes and seconds of a latitude or longitude, as the
// coordinates page takes them.
struct Dms {
    std::string degrees, minutes, seconds;
    bool negative;
};

Dms dms(double value, int degree_digits)
{
    Dms out;
    out.negative = value < 0;
    const long total = std::lround(std::fabs(value) * 3600.0);
    char d[24], m[24], s[24];
    std::snprintf(d, sizeof d, "%0*ld", degree_digits, total / 3600);
    std::snprintf(m, sizeof m, "%02ld", total / 60 % 60);
    std::snprintf(s, sizeof s, "%02ld", total % 60);
    out.degrees = d;
    out.minutes = m;
    out.seconds = s;
    return out;
}

// The guidance box, top left of the map, as the route layer draws it.
bool guidance_box_differs(GdkPixbuf* a, GdkPixbuf* b)
{
    int n = 0;
    const XrPixels a_px(a);
    const XrPixels b_px(b);
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 200; ++x) {
            const XrRgb p = a_px.at(x, y), q = b_px.at(x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    return n > 20;
}

// A drive: the map driven on (the demo map, or a region written by the
// region generator and compiled by mapgen onto the card as its map), where
// the car starts and the destination, and how it leaves the route.
struct DriveMap {
    const char* name;
    bool compiled;
    double start_lat, start_lon; // NaN: the demo track's start
    double to_lat, to_lon;
    const char* leave_by; // KESTROVA_DRIVE_LEAVE_BY
    int leave_at;         // KESTROVA_DRIVE_LEAVE_AT: metres into the planned route
    Sentence next_turn;   // the first sentence of the new route: its next turn
};

// A search of a new route: the fixes after the one where the drive left its
// route, and when (milliseconds of the monotonic clock, as the sound
// daemon's log has them).
struct Search {
    int fixes;
    long long at_ms;
};

// The searches of new routes, in order.
std::vector<Search> searches_after_leaving(const std::string& output)
{
    static const std::regex said(
        "a new route is searched ([0-9]+) fixes after the drive left the route, at ([0-9]+) ms");
    std::vector<Search> out;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), said); it != std::sregex_iterator(); ++it)
        out.push_back(Search{std::stoi((*it)[1]), std::stoll((*it)[2])});
    return out;
}

// The instruction box of guidance, top left below the status line: its
// dark green.
bool instruction_box_shown(GdkPixbuf* pb)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 40; y < 120; ++y)
        for (int x = 0; x < 90; ++x) {
            const XrRgb c = pb_px.at(x, y);
            n += c.r == 0 && c.g == 64 && c.b == 32;
        }
    return n > 1000;
}

class RerouteDriveTest : public XrAddressDialogFixture {
protected:
    // The drive of the test.
    virtual DriveMap drive() const = 0;

    void SetUp() override
    {
        capture = root.make_dirs("/capture");
        if (drive().compiled) {
            // A 10 km region: country roads, and a town of 100 m blocks in
            // its middle, where the drive goes.
            const std::string osm = root.dir() + "/region.osm";
            ASSERT_EQ(std::system(("python3 " XR_TEST_SOURCE_DIR "/tools/atlantis/make_region.py " + osm + " 10")
                                      .c_str()),
                      0);
            root.make_dirs("/media/mmc2/map");
            ASSERT_EQ(std::system(("ASAN_OPTIONS=detect_leaks=0 " + XrNavigatorRun::binary("tools/mapgen/mapgen") +
                                   " compile " + osm + " " + root.dir() + "/media/mmc2/map/mapdata >/dev/null")
                                      .c_str()),
                      0);
        }
        XrAddressDialogFixture::SetUp();
    }
    // The car waits at its start until a route is planned.
    std::vector<std::string> env() override
    {
        char start[64];
        std::snprintf(start, sizeof start, "%.7f,%.7f", drive().start_lat, drive().start_lon);
        const std::string at = std::isnan(drive().start_lat) ? xr_track_start(track) : std::string(start);
        const std::string parked = xr_write_parked_track(root, at);
        return {"KESTROVA_DRIVE_TRACK=" + parked, "KESTROVA_DRIVE_LEAVE_AT=" + std::to_string(drive().leave_at),
                std::string("KESTROVA_DRIVE_LEAVE_BY=") + drive().leave_by, "KESTROVA_ESD_CAPTURE=" + capture,
                "KESTROVA_SKIP_START_MAPS_WINDOW=1"};
    }

    // The destination typed on the address dialog's coordinates page.
    void plan_to(double lat, double lon)
    {
        open_dialog();
        ASSERT_TRUE(tap_image(COORDINATES_BUTTON));
        ASSERT_TRUE(wait_image(LATITUDE)) << run.output();
        const Dms a = dms(lat, 2), o = dms(lon, 3);
        ASSERT_TRUE(tap_row_entry(LATITUDE));
        type(a.degrees);
        xdo("key Tab");
        type(a.minutes);
        xdo("key Tab");
        type(a.seconds);
        ASSERT_TRUE(tap_row_entry(LONGITUDE));
        type(o.degrees);
        xdo("key Tab");
        type(o.minutes);
        xdo("key Tab");
        type(o.seconds);
        xdo(o.negative ? "key Tab Down" : "key Tab");
        tap_ok();
        ASSERT_TRUE(wait_output("address dialog: place chosen")) << run.output();
    }

    // The sentences played so far (after after_ms on the monotonic clock),
    // each cut back into its prompts, in the words that do not depend on
    // timing or chance; a silent lead-in alone is no sentence.
    std::vector<Sentence> heard(long long after_ms = -1)
    {
        std::vector<Sentence> out;
        if (prompts.empty() && fs::is_directory(root.dir() + card_voice))
            prompts = load_prompts(root.dir() + card_voice);
        for (const std::string& file : played_files(capture, after_ms)) {
            const std::string wav = XrTempRoot::read_file(capture + "/" + file);
            Sentence sentence;
            if (cut(samples_of(reinterpret_cast<const BYTE*>(wav.data()), wav.size()), 0, prompts, sentence) &&
                !(sentence = spoken(sentence)).empty())
                out.push_back(sentence);
        }
        return out;
    }
    bool wait_heard(const std::function<bool(const std::vector<Sentence>&)>& done, int seconds,
                    long long after_ms = -1)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done(heard(after_ms)))
                return true;
            pause_ms(200);
        }
        return false;
    }
    static bool is_arrival(const Sentence& s) { return std::find(s.begin(), s.end(), "dest") != s.end(); }

    std::string capture;
    std::map<std::string, Bytes> prompts;
};

// Planned in the address dialog and shown; then driven, and left.
class LeftRoute : public RerouteDriveTest {
protected:
    void plan_and_leave()
    {
        plan_to(drive().to_lat, drive().to_lon);
        ASSERT_TRUE(run.wait_screen(60, [](GdkPixbuf* pb) { return xr_route_pixels(pb) > 300; })) << run.output();
        ASSERT_TRUE(wait_output("the drive leaves the route", 120)) << run.output();
    }
    // The new route is shown and its guidance box counts down.
    void expect_guided()
    {
        GdkPixbuf* first = nullptr;
        EXPECT_TRUE(run.wait_screen(60, [&](GdkPixbuf* pb) {
            if (xr_route_pixels(pb) <= 300)
                return false;
            if (first == nullptr) {
                first = static_cast<GdkPixbuf*>(g_object_ref(pb));
                return false;
            }
            return guidance_box_differs(first, pb);
        })) << run.output();
        if (first != nullptr)
            g_object_unref(first);
    }
};

// The town of the region lies around 31 N 24 W, its streets every 100 m;
// its country roads run every 2 km from 31.0270 S, 24.0524 W.
constexpr double kMetreLat = 1.0 / 111320.0;
const double kMetreLon = 1.0 / (111320.0 * std::cos(31.0 * 3.14159265358979 / 180.0));

// The route left for another road (or turned back on): the new route comes
// at the first fix off the old one (driving back on the route's own road,
// once the fixes without progress have counted up), is shown, counts down,
// announces its next turn first, never a U-turn (the drive goes on along
// it), and is driven to the destination, whose arrival is announced.
class Recalculated : public LeftRoute {
protected:
    void drive_to_the_end()
    {
        plan_and_leave();
        ASSERT_TRUE(wait_output("a new route is searched", 60)) << run.output();
        const std::vector<Search> searches = searches_after_leaving(run.output());
        ASSERT_EQ(searches.size(), 1u) << run.output();
        const bool back = std::string(drive().leave_by) == "back";
        EXPECT_LE(searches[0].fixes, back ? XrGuidanceModel::OFF_ROUTE_FIXES + 1 : kFixesToLeave) << run.output();
        expect_guided();
        // Driven to the end: the arrival.
        const long long searched = searches[0].at_ms;
        EXPECT_TRUE(wait_heard([](const std::vector<Sentence>& h) { return !h.empty() && is_arrival(h.back()); },
                               180, searched))
            << run.output();
        const std::vector<Sentence> after = heard(searched);
        ASSERT_FALSE(after.empty()) << run.output();
        EXPECT_EQ(after.front(), drive().next_turn) << text(after);
        for (const Sentence& s : after)
            EXPECT_EQ(std::count(s.begin(), s.end(), "uturn"), 0) << text(after);
        EXPECT_EQ(run.said("a new route is searched"), 1) << run.output();
        EXPECT_EQ(run.terminate(), 0) << run.output();
    }
};

// On the demo map two right turns lead from the track's start to the
// destination; the drive goes on straight at the first.
class RecalculatedOnTheDemoMap : public Recalculated {
    DriveMap drive() const override
    {
        return {"demo", false, NAN, NAN, 30.9965, -24.0035, "detour", 120, {"300", "left"}};
    }
};

TEST_F(RecalculatedOnTheDemoMap, AndDrivenToTheEnd) { drive_to_the_end(); }

// In the region's town the route crosses its grid of streets.
class RecalculatedOnACompiledRegion : public Recalculated {
    DriveMap drive() const override
    {
        return {"region", true, 31.0 - 300 * kMetreLat, -24.0 - 300 * kMetreLon, 31.0 + 100 * kMetreLat,
                -24.0 + 200 * kMetreLon, "detour", 120, {"200", "left"}};
    }
};

TEST_F(RecalculatedOnACompiledRegion, AndDrivenToTheEnd) { drive_to_the_end(); }

// Turned round 240 m into the route, back along its own road.
class RecalculatedDrivingTheRouteTheWrongWay : public Recalculated {
    DriveMap drive() const override
    {
        return {"demo", false, NAN, NAN, 30.9965, -24.0035, "back", 240, {"300", "left"}};
    }
};

TEST_F(RecalculatedDrivingTheRouteTheWrongWay, AndDrivenToTheEnd) { drive_to_the_end(); }

// A route too short to leave (the preset destination, 60 m along the road)
// does not use the leave up: it is driven to its end, and the route planned
// next in the address dialog is left 120 m into it and searched again.
class RecalculatedAfterARouteTooShortToLeave : public Recalculated {
    DriveMap drive() const override
    {
        return {"demo", false, NAN, NAN, 30.9965, -24.0035, "detour", 120, {"300", "right"}};
    }
    std::vector<std::string> env() override
    {
        std::vector<std::string> out = Recalculated::env();
        out.push_back("KESTROVA_DRIVE_DESTINATION=30.9919433,-24.0014150");
        return out;
    }
};

TEST_F(RecalculatedAfterARouteTooShortToLeave, AndTheNextRouteIsLeft)
{
    // The first route is shown, then driven to its end.
    ASSERT_TRUE(wait_output("route preview ended", 60)) << run.output();
    ASSERT_TRUE(wait_heard([](const std::vector<Sentence>& h) { return !h.empty() && is_arrival(h.back()); }, 120))
        << run.output();
    EXPECT_EQ(run.said("the drive leaves the route"), 0) << run.output();
    drive_to_the_end();
}

// Driven off the roads, away from a country road at right angles, and
// parked 720 m from it: while a road lies within 100 m the road under the
// car is the route's and nothing is searched; beyond, a new route from the
// nearest road is guided, and one is searched again now and then, not on
// every fix.
class OffTheRoads : public LeftRoute {
    DriveMap drive() const override
    {
        return {"region", true, 31.0 - 3000 * kMetreLat, -24.0 - 4000 * kMetreLon, 31.0 - 3000 * kMetreLat,
                -24.0 - 2000 * kMetreLon, "off", 120, {}};
    }
};

TEST_F(OffTheRoads, ARouteFromTheNearestRoadAndNoSearchEveryFix)
{
    plan_and_leave();
    ASSERT_TRUE(wait_count("a new route is searched", 3, 120)) << run.output();
    const std::vector<Search> searches = searches_after_leaving(run.output());
    ASSERT_GE(searches.size(), 3u) << run.output();
    // 100 m and the distance of a match: 12 m a fix, and the back-off.
    EXPECT_GE(searches[0].fixes, 100 / 12) << run.output();
    for (size_t i = 1; i < searches.size(); ++i)
        EXPECT_GE(searches[i].fixes - searches[i - 1].fixes, XrGuidanceModel::REROUTE_BACKOFF_FIXES) << run.output();
    // The new route's road lies off the screen: its instruction box shows.
    EXPECT_TRUE(run.wait_screen(60, instruction_box_shown)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Every way of leaving, on the demo map, on a compiled town of a real
// extract's shape (curved streets of many short ways, one-way streets, turn
// restrictions) and on the compiled extract of Liechtenstein, on routes
// planned in the address dialog and preset ones: the car leaves where it is
// told (detour: at the first junction past the point, back and off: at the
// point), each fix at most a second's drive from the one before, and the
// navigator's own off-route decision brings a new route that is driven to the
// arrival (off the roads, where the car stays, a new route from the nearest
// road is shown).
enum class Planned { Dialog, Preset };

struct LeaveCase {
    const char* name;
    bool town;       // the town of real shape, else the demo map (or the extract)
    Planned planned; // in the address dialog (demo map: by address, else by coordinates), or preset
    double start_lat, start_lon; // NaN: the demo track's start
    double to_lat, to_lon;
    const char* leave_by;
    int leave_at;
    // The car drives the demo track, without a destination
    // (KESTROVA_DRIVE_DESTINATION set but empty), while the route is planned.
    bool driving = false;
    // The extract of Liechtenstein in place of the demo map (planned by
    // coordinates).
    bool extract = false;
};

// The town is 2.5 km square around 31 N 24 W, its streets every 160 m from
// its south-west corner.
constexpr double kTownSouth = 31.0 - 1250 * kMetreLat;
const double kTownWest = -24.0 - 1250 * kMetreLon;
double town_lat(double metres) { return kTownSouth + metres * kMetreLat; }
double town_lon(double metres) { return kTownWest + metres * kMetreLon; }

// Laurel Street 12 on the demo map, and a place in the town seven blocks
// north and three east of the start. Planned while driving, the car is on the
// ring road heading west, and the route leads on west along it, whose first
// junction with a way on lies about 550 m in.
const LeaveCase kLeaveCases[] = {
    {"DemoDetourDialog", false, Planned::Dialog, NAN, NAN, 30.9989220, -23.9974953, "detour", 150},
    {"DemoDetourDialogFurther", false, Planned::Dialog, NAN, NAN, 30.9989220, -23.9974953, "detour", 300},
    {"DemoBackPreset", false, Planned::Preset, NAN, NAN, 30.9989220, -23.9974953, "back", 300},
    {"DemoOffDialog", false, Planned::Dialog, NAN, NAN, 30.9989220, -23.9974953, "off", 200},
    {"TownDetourDialog", true, Planned::Dialog, town_lat(480), town_lon(1120), town_lat(1600), town_lon(1600),
     "detour", 400},
    {"TownDetourPreset", true, Planned::Preset, town_lat(480), town_lon(1120), town_lat(1600), town_lon(1600),
     "detour", 250},
    {"TownBackDialog", true, Planned::Dialog, town_lat(480), town_lon(1120), town_lat(1600), town_lon(1600),
     "back", 400},
    {"TownBackPreset", true, Planned::Preset, town_lat(480), town_lon(1120), town_lat(1600), town_lon(1600),
     "back", 1000},
    {"TownOffDialog", true, Planned::Dialog, town_lat(480), town_lon(1120), town_lat(1600), town_lon(1600),
     "off", 400},
    {"DemoDetourDialogWhileDriving", false, Planned::Dialog, NAN, NAN, 30.9989220, -23.9974953, "detour", 400,
     true},
    // Above Vaduz, from Städtle down the hillside road, whose first
    // junction lies 740 m south, to a place 1,964 m away by road. (The
    // road runs 2 km north without a junction: a route to the Zollstrasse
    // can be left by no detour, and turned back on it leads 5 km round.)
    {"LiechtensteinDetourDialog", false, Planned::Dialog, 47.134921, 9.534930, 47.1242543, 9.5406529, "detour", 700,
     false, true},
    {"LiechtensteinBackDialog", false, Planned::Dialog, 47.134921, 9.534930, 47.1242543, 9.5406529, "back", 400,
     false, true},
    {"LiechtensteinOffDialog", false, Planned::Dialog, 47.134921, 9.534930, 47.1242543, 9.5406529, "off", 400, false,
     true},
};

constexpr double kSpeed = 12; // the drive's speed, m/s

// A metre of longitude, in degrees, at a latitude (kMetreLon holds at the
// town's 31 degrees only).
double metre_of_longitude(double lat) { return kMetreLat / std::cos(lat * 3.14159265358979 / 180.0); }

// Metres between two places near each other.
double metres_apart(double lat, double lon, double lat2, double lon2)
{
    return std::hypot((lat2 - lat) / kMetreLat, (lon2 - lon) / metre_of_longitude((lat + lat2) / 2));
}

// The compass direction (degrees) from one place to another near it.
double bearing(double lat, double lon, double lat2, double lon2)
{
    const double north = (lat2 - lat) / kMetreLat, east = (lon2 - lon) / metre_of_longitude((lat + lat2) / 2);
    return std::fmod(std::atan2(east, north) * 180 / 3.14159265358979 + 360, 360);
}

// The fixes the car gave (KESTROVA_DRIVE_RECORD) and the largest step
// between two in a row, in metres.
double largest_step(const std::string& record, std::string& where)
{
    std::ifstream in(record);
    std::string line;
    double last_lat = NAN, last_lon = NAN, largest = 0;
    while (std::getline(in, line)) {
        double n = 0, lat = 0, lon = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &n, &lat, &lon) != 3)
            continue;
        if (!std::isnan(last_lat)) {
            const double step = metres_apart(last_lat, last_lon, lat, lon);
            if (step > largest) {
                largest = step;
                where = line;
            }
        }
        last_lat = lat;
        last_lon = lon;
    }
    return largest;
}

// Where the drive said it leaves its routes: metres into them.
std::vector<int> leaving_points(const std::string& output)
{
    static const std::regex said("the drive leaves the route ([0-9]+) m into it");
    std::vector<int> out;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), said); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1]));
    return out;
}

// The fixes the car gave (KESTROVA_DRIVE_RECORD), latitude and longitude.
std::vector<std::pair<double, double>> recorded_fixes(const std::string& record)
{
    std::ifstream in(record);
    std::vector<std::pair<double, double>> out;
    std::string line;
    double n = 0, lat = 0, lon = 0;
    while (std::getline(in, line))
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &n, &lat, &lon) == 3)
            out.emplace_back(lat, lon);
    return out;
}

// The car stands: its last three fixes are one place.
bool car_stands(const std::string& record)
{
    const std::vector<std::pair<double, double>> fixes = recorded_fixes(record);
    const size_t n = fixes.size();
    return n >= 3 && fixes[n - 1] == fixes[n - 2] && fixes[n - 2] == fixes[n - 3];
}

// The navigator's off-road distance: a car farther than this from every
// road is off the roads (metres).
constexpr double kOffRoad = 40;

// A town of a real extract's shape, compiled by mapgen onto the card as its
// map, as make run MAP= does.
bool compile_town(const XrTempRoot& root)
{
    const std::string osm = root.dir() + "/town.osm";
    if (std::system(("python3 " XR_TEST_SOURCE_DIR "/tools/atlantis/make_region.py " + osm + " 2.5 --real").c_str()) !=
        0)
        return false;
    root.make_dirs("/media/mmc2/map");
    return std::system(("ASAN_OPTIONS=detect_leaks=0 " + XrNavigatorRun::binary("tools/mapgen/mapgen") + " compile " +
                        osm + " " + root.dir() + "/media/mmc2/map/mapdata >/dev/null")
                           .c_str()) == 0;
}

// The extract of Liechtenstein in the project's data, compiled by mapgen
// onto the card as its map, as make run MAP= does.
const char* const kExtract = XR_TEST_SOURCE_DIR "/../shared/data/liechtenstein-2013-08-03.osm.pbf";

::testing::AssertionResult compile_extract(const XrTempRoot& root)
{
    if (!fs::exists(kExtract))
        return ::testing::AssertionFailure() << "the extract is missing: " << kExtract;
    root.make_dirs("/media/mmc2/map");
    if (std::system(("ASAN_OPTIONS=detect_leaks=0 " + XrNavigatorRun::binary("tools/mapgen/mapgen") + " compile " +
                     kExtract + " " + root.dir() + "/media/mmc2/map/mapdata >/dev/null")
                        .c_str()) != 0)
        return ::testing::AssertionFailure() << "mapgen could not compile " << kExtract;
    return ::testing::AssertionSuccess();
}

// The loopback service server playing the traffic scenario that make run
// starts (its first exchange refused, the traffic on the retry, a jam and a
// speed camera), the jam on the roads of the map in mapdir; the user's
// settings name it, with traffic on.
// The scenario's file, which the server reads at every request.
const char* const kScenarioFile = "/services/test.scenario";

std::string make_run_scenario() { return XrTempRoot::read_file(XR_TEST_SOURCE_DIR "/tools/servicesim/atlantis.scenario"); }

::testing::AssertionResult serve_traffic(const XrTempRoot& root, const std::string& mapdir,
                                         std::unique_ptr<servicesim_drive::ServiceServer>& server,
                                         const std::string& scenario = make_run_scenario())
{
    const std::string dir = root.make_dirs("/services");
    server = std::make_unique<servicesim_drive::ServiceServer>(dir, scenario, std::vector<std::string>{"--map", mapdir},
                                                               dir + "/server.log");
    if (server->port == 0)
        return ::testing::AssertionFailure() << "the service server did not start";
    if (!servicesim_drive::write_user_settings(
            root, {{"address", "127.0.0.1"}, {"httpport", std::to_string(server->port)}, {"trafficenabled", "1"}}))
        return ::testing::AssertionFailure() << "a settings key is missing";
    return ::testing::AssertionSuccess();
}

// The map folder a test's card holds: the demo map's as installed, or the
// one compiled onto the card.
std::string card_map(const XrTempRoot& root, bool compiled)
{
    return compiled ? root.dir() + "/media/mmc2/map/mapdata" : XrTempRoot::stage_dir() + "/usr/share/kestrova/atlantis";
}

class LeavesAsAsked : public LeftRoute, public ::testing::WithParamInterface<LeaveCase> {
protected:
    DriveMap drive() const override
    {
        const LeaveCase& c = GetParam();
        return {c.name, false, c.start_lat, c.start_lon, c.to_lat, c.to_lon, c.leave_by, c.leave_at, {}};
    }
    void SetUp() override
    {
        if (GetParam().town) {
            ASSERT_TRUE(compile_town(root));
        }
        if (GetParam().extract) {
            ASSERT_TRUE(compile_extract(root));
        }
        // Traffic data arrives meanwhile, as in make run.
        ASSERT_TRUE(serve_traffic(root, card_map(root, GetParam().town || GetParam().extract), services));
        record = root.dir() + "/drive.csv";
        if (GetParam().planned == Planned::Dialog) {
            RerouteDriveTest::SetUp();
            return;
        }
        // A preset route is driven at once: its preview, not the car in the
        // middle of the map, tells that the navigator is up.
        capture = root.make_dirs("/capture");
        XrDemoDriveTest::SetUp();
        if (HasFatalFailure())
            return;
        run.start(env());
        ASSERT_TRUE(wait_output("route preview shown", 120)) << run.output();
    }
    std::vector<std::string> env() override
    {
        std::vector<std::string> out = RerouteDriveTest::env();
        out.push_back("KESTROVA_DRIVE_RECORD=" + record);
        if (GetParam().driving) {
            out.front() = "KESTROVA_DRIVE_TRACK=" + track;
            out.push_back("KESTROVA_DRIVE_DESTINATION=");
        }
        if (GetParam().planned == Planned::Preset) {
            char to[64];
            std::snprintf(to, sizeof to, "%.7f,%.7f", GetParam().to_lat, GetParam().to_lon);
            out.push_back(std::string("KESTROVA_DRIVE_DESTINATION=") + to);
        }
        return out;
    }
    void plan()
    {
        if (GetParam().planned == Planned::Preset)
            return;
        if (GetParam().town || GetParam().extract) {
            plan_to(GetParam().to_lat, GetParam().to_lon);
            return;
        }
        open_dialog();
        ASSERT_TRUE(tap_image(ADDRESS_BUTTON));
        ASSERT_TRUE(wait_image(NUMBER)) << run.output();
        ASSERT_NO_FATAL_FAILURE(type_address("Atlan", "Laurel Str", "12"));
        ASSERT_TRUE(wait_output("address dialog: place chosen")) << run.output();
    }
    // What the capture folder's log names, in order.
    std::string capture_log() const { return XrTempRoot::read_file(capture + "/esd.log"); }

    std::string record;
    std::unique_ptr<servicesim_drive::ServiceServer> services;
};

TEST_P(LeavesAsAsked, WithoutAJumpAndARouteFollows)
{
    const LeaveCase& c = GetParam();
    const std::string way = c.leave_by;
    ASSERT_NO_FATAL_FAILURE(plan());
    // The leave is said as the car leaves, once, before any new route.
    ASSERT_TRUE(wait_output("the drive leaves the route", 240)) << run.output();
    ASSERT_TRUE(wait_output("fixes after the drive left the route", 120)) << run.output();
    const std::string output = run.output();
    // Every route here can be left where asked, and the route planned is
    // the one left (one planned from a moving car too): nothing replaces it
    // before the leave.
    EXPECT_EQ(output.find("cannot leave"), std::string::npos) << output;
    const std::vector<int> left = leaving_points(output);
    ASSERT_EQ(left.size(), 1u) << output;
    // back at the point; off there or where a straight way leads off the
    // roads from one of the points every 50 m after it (up to 400 m); a
    // detour at the first junction past it where another road leads on (the
    // demo map's blocks are 150 m, the town's 160 m). A route planned from
    // the moving car begins where the car was when the place was chosen,
    // which a slower machine reaches later along the track: another route,
    // whose first junction past the point with a road leading on may lie
    // blocks further (298 m past it on two processors under load).
    const int detour_within = c.driving ? 450 : 200;
    EXPECT_GE(left[0], c.leave_at - (way == "detour" ? 3 : 0)) << output;
    EXPECT_LE(left[0], c.leave_at + (way == "detour" ? detour_within : way == "off" ? 400 : 1)) << output;
    if (way == "off") {
        EXPECT_EQ((left[0] - c.leave_at) % 50, 0) << output;
    }
    const std::vector<Search> searches = searches_after_leaving(output);
    ASSERT_FALSE(searches.empty()) << output;
    // The route is replaced only after the leave, however it was planned
    // (from a parked car, preset, or from a moving car).
    EXPECT_LT(output.find("the drive leaves the route"), output.find("a new route is searched")) << output;
    EXPECT_LT(output.find("the drive leaves the route"), output.find("fixes after the drive left the route"))
        << output;
    // The navigator's own decision: off the route's roads, or without
    // progress on them (a detour turning off where the route's roads are
    // still matched).
    if (way != "off") {
        EXPECT_LE(searches[0].fixes, XrGuidanceModel::OFF_ROUTE_FIXES + 1) << output;
    }
    if (way == "off") {
        // Off the roads: a new route from the nearest road is shown.
        EXPECT_TRUE(run.wait_screen(60, instruction_box_shown)) << output;
        // The car stops beyond the off-road distance from every road of the
        // map, and once that far from them it came near none again.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (!car_stands(record) && std::chrono::steady_clock::now() < end)
            pause_ms(500);
        ASSERT_TRUE(car_stands(record)) << run.output();
        XrMapRoads roads;
        ASSERT_TRUE(roads.load(root.dir() + "/media/mmc2/map/mapdata"));
        const std::vector<std::pair<double, double>> fixes = recorded_fixes(record);
        std::vector<double> metres;
        for (const auto& [lat, lon] : fixes)
            metres.push_back(roads.metres_from(lat, lon));
        const auto off = std::find_if(metres.begin(), metres.end(), [](double m) { return m > kOffRoad; });
        ASSERT_TRUE(off != metres.end()) << "never off the roads";
        const auto back = std::find_if(off, metres.end(), [](double m) { return !(m > kOffRoad); });
        EXPECT_TRUE(back == metres.end()) << "fix " << back - metres.begin() << " is " << *back
                                          << " m from a road, off the roads since fix " << off - metres.begin();
        std::printf("%s: off the roads from fix %td of %zu, the car stands %.0f m from the nearest road\n", c.name,
                    off - metres.begin(), metres.size(), metres.back());
    } else {
        expect_guided();
        EXPECT_TRUE(wait_heard([](const std::vector<Sentence>& h) { return !h.empty() && is_arrival(h.back()); },
                               300, searches[0].at_ms))
            << run.output();
        // The new route leads on the way the car drives: no U-turn after it
        // (one, said once, only where it must begin with a turn at the car).
        int uturns = 0;
        for (const Sentence& s : heard(searches[0].at_ms))
            uturns += static_cast<int>(std::count(s.begin(), s.end(), "uturn"));
        EXPECT_EQ(uturns, run.said("the route begins with a turn at the car")) << text(heard(searches[0].at_ms));
    }
    // The traffic that came meanwhile announces no route of the driver's
    // departure: tf_reroute only for a route traffic asked for.
    int reroutes_said = 0;
    for (const Sentence& s : heard())
        reroutes_said += static_cast<int>(std::count(s.begin(), s.end(), "tf_reroute"));
    EXPECT_LE(reroutes_said, run.said("traffic on the route asks for another route")) << text(heard());
    std::string where;
    const double step = largest_step(record, where);
    EXPECT_LE(step, kSpeed + 2) << "at " << where << "\n" << run.output();
    std::printf("%s: left %d m in, %zu searches, the largest step %.1f m; heard: %s\nthe capture log:\n%s", c.name,
                left[0], searches_after_leaving(run.output()).size(), step, text(heard()).c_str(),
                capture_log().c_str());
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

INSTANTIATE_TEST_SUITE_P(Maps, LeavesAsAsked, ::testing::ValuesIn(kLeaveCases),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

// Routes planned in the address dialog from the moving car, while the
// loopback service server plays make run's traffic scenario. The car drives
// a track that keeps to the one-way streets (the demo track, or
// kestrova-probe track's on the compiled extract of Liechtenstein), each
// route is planned to a place on the track ahead of the car or behind it,
// driven to its destination, and the car goes on along its track from there
// until the next is planned. For each: how far from the car the route
// begins, the route searches until the arrival (the one planned, and one
// more only when traffic on the route asks for another route), the U-turns
// heard (one, at the car, only where the route must begin with a turn
// there; none where the car's road lets it drive on), the traffic sentences
// (only for a route that traffic changed), and the arrival.

// A track's points, its seconds rising from 0 (a loop: its last point is
// its first).
struct LoopPoint {
    double t, lat, lon;
};

std::vector<LoopPoint> read_loop(const std::string& path)
{
    std::vector<LoopPoint> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        LoopPoint p{};
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &p.t, &p.lat, &p.lon) == 3)
            out.push_back(p);
    }
    return out;
}

// The direction of a track over its first `metres` from point `from` on,
// or back to it over its last ones before it (backwards); -1 when the track
// does not go that far.
double track_direction(const std::vector<LoopPoint>& track, size_t from, double metres, bool backwards)
{
    if (from >= track.size())
        return -1;
    const LoopPoint& a = track[from];
    for (size_t k = 1; k <= (backwards ? from : track.size() - 1 - from); ++k) {
        const LoopPoint& b = track[backwards ? from - k : from + k];
        if (metres_apart(a.lat, a.lon, b.lat, b.lon) >= metres)
            return backwards ? bearing(b.lat, b.lon, a.lat, a.lon) : bearing(a.lat, a.lon, b.lat, b.lon);
    }
    return -1;
}

// The loop begun at its point `from` (and back to it), written below the
// root as name; its path.
std::string write_loop_from(const std::vector<LoopPoint>& loop, size_t from, const XrTempRoot& root,
                            const std::string& name)
{
    const size_t n = loop.size() - 1; // the last point is the first
    std::string text;
    double t = 0;
    for (size_t k = 0; k <= n; ++k) {
        const size_t i = (from + k) % n;
        if (k > 0) {
            const size_t before = (from + k - 1) % n;
            t += loop[before + 1].t - loop[before].t;
        }
        char line[96];
        std::snprintf(line, sizeof line, "%.1f,%.7f,%.7f\n", t, loop[i].lat, loop[i].lon);
        text += line;
    }
    return root.write_file("/" + name, text);
}

// The time of the loop nearest to a place (the nearest point of its
// stretches).
double loop_time_at(const std::vector<LoopPoint>& loop, double lat, double lon)
{
    const double metre_lon = metre_of_longitude(lat);
    double best = 1e18, at = 0;
    for (size_t i = 0; i + 1 < loop.size(); ++i) {
        const LoopPoint& a = loop[i];
        const LoopPoint& b = loop[i + 1];
        const double ax = (a.lon - lon) / metre_lon, ay = (a.lat - lat) / kMetreLat;
        const double dx = (b.lon - a.lon) / metre_lon, dy = (b.lat - a.lat) / kMetreLat;
        const double span = dx * dx + dy * dy;
        const double f = span > 0 ? std::clamp(-(ax * dx + ay * dy) / span, 0.0, 1.0) : 0;
        const double d = std::hypot(ax + f * dx, ay + f * dy);
        if (d < best) {
            best = d;
            at = a.t + f * (b.t - a.t);
        }
    }
    return at;
}

// The loop's place at a time (taken round the loop).
LoopPoint loop_at(const std::vector<LoopPoint>& loop, double t)
{
    const double length = loop.back().t;
    t = std::fmod(std::fmod(t, length) + length, length);
    size_t i = 0;
    while (i + 2 < loop.size() && loop[i + 1].t <= t)
        ++i;
    const LoopPoint& a = loop[i];
    const LoopPoint& b = loop[i + 1];
    const double f = b.t > a.t ? (t - a.t) / (b.t - a.t) : 0;
    return {t, a.lat + f * (b.lat - a.lat), a.lon + f * (b.lon - a.lon)};
}

// The fixes the drive recorded so far, and the last of them.
int recorded_fixes(const std::string& record, double& lat, double& lon)
{
    std::ifstream in(record);
    std::string line;
    int found = 0;
    while (std::getline(in, line)) {
        double n = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &n, &lat, &lon) == 3)
            ++found;
    }
    return found;
}

// Waits until the drive recorded at least n fixes (it drives a second a fix).
bool wait_fixes(const std::string& record, int n)
{
    double lat = 0, lon = 0;
    for (int waited = 0; recorded_fixes(record, lat, lon) < n; waited += 200) {
        if (waited > (n + 60) * 1000)
            return false;
        pause_ms(200);
    }
    return true;
}

// "the drive joins a route of L m M m into it, D m from its start": D of the
// n-th such line (-1 when there is none).
int joined_from_start(const std::string& output, int n)
{
    static const std::regex said("the drive joins a route of [0-9]+ m [0-9]+ m into it, ([0-9]+) m from its start");
    int k = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), said); it != std::sregex_iterator(); ++it)
        if (k++ == n)
            return std::stoi((*it)[1]);
    return -1;
}

// "the drive joins a route of L m ...": L of the n-th such line (0 when
// there is none).
int joined_length(const std::string& output, int n)
{
    static const std::regex said("the drive joins a route of ([0-9]+) m");
    int k = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), said); it != std::sregex_iterator(); ++it)
        if (k++ == n)
            return std::stoi((*it)[1]);
    return 0;
}

struct PlannedRow {
    double car_lat = 0, car_lon = 0, to_lat = 0, to_lon = 0;
    int from_start = -1; // metres from the car to the route's start
    int allowance = 0;   // at most that, from the car's drive since the plan
    int searches = 0;    // route searches from the plan to the arrival
    int asked = 0;       // of them, those traffic on the route asked for
    int uturns = 0;      // U-turns heard meanwhile
    int turns_at_car = 0; // routes that begin with a turn at the car (the road led on: 0)
    int reroutes_said = 0; // traffic's sentences of a new route
    bool arrived = false;
    std::string heard;
};

struct TableCase {
    const char* name;
    bool extract;    // the extract of Liechtenstein, else the demo map
    double start_at; // where on its loop the car starts, a fraction of it
    int routes;
};

// Seconds of the loop from the car's place to the destination: ahead on
// the loop, or behind it (the car goes on while the route is planned).
constexpr double kAheadSeconds[] = {30, -15, 25, 40, -20};
// How far the route's start may lie from the car beyond what the car drove
// on from its place at the plan while the route was searched: a fix's
// spread.
constexpr int kStartFromCar = 15;

// The most the route's start may lie from the car once the car has it: the
// route begins where the car was when it was planned (a slower machine
// searches longer, and the car drives on meanwhile), within a fix's spread.
int start_allowance(const std::string& record, double plan_lat, double plan_lon)
{
    double lat = plan_lat, lon = plan_lon;
    recorded_fixes(record, lat, lon);
    return kStartFromCar + static_cast<int>(std::ceil(metres_apart(plan_lat, plan_lon, lat, lon)));
}

class PlannedWhileDriving : public RerouteDriveTest {
protected:
    // The map, the car's start on its track, and how many routes.
    virtual TableCase table() const = 0;
    DriveMap drive() const override { return {table().name, false, NAN, NAN, NAN, NAN, "detour", 0, {}}; }
    void SetUp() override
    {
        record = root.dir() + "/drive.csv";
        if (table().extract) {
            ASSERT_TRUE(compile_extract(root));
            map_track = root.dir() + "/map_track.csv";
            ASSERT_EQ(std::system(("ASAN_OPTIONS=detect_leaks=0 " + XrNavigatorRun::binary("tools/probe/kestrova-probe") +
                                   " track " + root.dir() + "/media/mmc2/map/mapdata " + map_track)
                                      .c_str()),
                      0);
        }
        ASSERT_TRUE(serve_traffic(root, card_map(root, table().extract), services, scenario()));
        RerouteDriveTest::SetUp();
    }
    // What the service server plays: make run's traffic scenario.
    virtual std::string scenario() const { return make_run_scenario(); }
    std::vector<std::string> env() override
    {
        const std::vector<LoopPoint> whole = read_loop(table().extract ? map_track : track);
        loop = read_loop(write_loop_from(whole, static_cast<size_t>(table().start_at * (whole.size() - 1)), root,
                                         "loop.csv"));
        return {"KESTROVA_DRIVE_TRACK=" + root.dir() + "/loop.csv", "KESTROVA_DRIVE_DESTINATION=",
                "KESTROVA_DRIVE_SPEED=" + std::to_string(route_speed()), "KESTROVA_ESD_CAPTURE=" + capture,
                "KESTROVA_SKIP_START_MAPS_WINDOW=1",
                "KESTROVA_DRIVE_RECORD=" + record};
    }
    // Plans route n from where the car is and waits for its arrival.
    PlannedRow plan_and_arrive(int n)
    {
        PlannedRow row;
        EXPECT_GT(recorded_fixes(record, row.car_lat, row.car_lon), 0) << run.output();
        const double ahead = kAheadSeconds[n % std::size(kAheadSeconds)];
        const LoopPoint to = loop_at(loop, loop_time_at(loop, row.car_lat, row.car_lon) + ahead);
        row.to_lat = to.lat;
        row.to_lon = to.lon;
        const int searched = run.said("a route search begins");
        const int asked = run.said("traffic on the route asks for another route");
        const int turns = run.said("the route begins with a turn at the car");
        const int joined = run.said("the drive joins a route");
        const long long planned_ms = g_get_monotonic_time() / 1000;
        plan_to(to.lat, to.lon);
        // The drive takes the route's length at its speed: a route leading
        // on from a road joined to the others at one end only goes round a
        // block beyond that end (kilometres on the extract).
        const int length = wait_count("the drive joins a route", joined + 1, 120) ? joined_length(run.output(), joined)
                                                                                 : 0;
        row.allowance = start_allowance(record, row.car_lat, row.car_lon);
        row.arrived = wait_heard([](const std::vector<Sentence>& h) { return !h.empty() && is_arrival(h.back()); },
                                 120 + 2 * length / route_speed(), planned_ms);
        const std::vector<Sentence> said = heard(planned_ms);
        row.heard = text(said);
        for (const Sentence& s : said) {
            row.uturns += static_cast<int>(std::count(s.begin(), s.end(), "uturn"));
            row.reroutes_said += static_cast<int>(std::count(s.begin(), s.end(), "tf_reroute"));
        }
        row.searches = run.said("a route search begins") - searched;
        row.asked = run.said("traffic on the route asks for another route") - asked;
        row.turns_at_car = run.said("the route begins with a turn at the car") - turns;
        row.from_start = joined_from_start(run.output(), joined);
        return row;
    }

    // The speed routes are driven at (m/s): the extract's long ones faster.
    int route_speed() const { return table().extract ? 40 : 18; }
    // Plans the table's routes one after the other, each once the car drives
    // its track again, and prints the table.
    void plan_each_and_arrive();

    std::string record, map_track;
    std::vector<LoopPoint> loop;
    std::unique_ptr<servicesim_drive::ServiceServer> services;
};

void PlannedWhileDriving::plan_each_and_arrive()
{
    const TableCase c = table();
    const auto started = std::chrono::steady_clock::now();
    std::string table;
    for (int n = 0; n < c.routes; ++n) {
        // The car drives its track for a few seconds first, and on along it
        // after each arrival.
        if (n > 0) {
            ASSERT_TRUE(wait_count("the drive goes on along its track", n, 60)) << run.output();
        }
        double lat = 0, lon = 0;
        ASSERT_TRUE(wait_fixes(record, recorded_fixes(record, lat, lon) + 3)) << run.output();
        const PlannedRow row = plan_and_arrive(n);
        char line[1024];
        std::snprintf(line, sizeof line,
                      "| %s %d | %.6f,%.6f | %.6f,%.6f | %d (at most %d) | %d (%d asked by traffic) | %d (%s) | %d | %s | "
                      "%s\n",
                      c.name, n + 1, row.car_lat, row.car_lon, row.to_lat, row.to_lon, row.from_start, row.allowance,
                      row.searches, row.asked, row.uturns, row.turns_at_car > 0 ? "turn at the car" : "the road led on",
                      row.reroutes_said, row.arrived ? "yes" : "no", row.heard.c_str());
        table += line;
        EXPECT_GE(row.from_start, 0) << line << run.output();
        EXPECT_LE(row.from_start, row.allowance) << line;
        // One search a plan, and one more only where traffic on the route
        // asked for another route.
        EXPECT_LE(row.asked, 1) << line;
        EXPECT_EQ(row.searches, 1 + row.asked) << line;
        // A U-turn, said once, only where the route must begin with a turn
        // at the car; none where the road led on.
        EXPECT_LE(row.turns_at_car, 1) << line;
        EXPECT_EQ(row.uturns, row.turns_at_car) << line << run.output();
        // Traffic's sentence only for a route that traffic changed.
        EXPECT_LE(row.reroutes_said, row.asked) << line;
        ASSERT_TRUE(row.arrived) << line << run.output();
    }
    std::printf("| route | car | destination | from the car to the start, m | searches | U-turns | traffic sentences | "
                "arrived | heard\n%s"
                "%s: %lld s\n",
                table.c_str(), c.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Four runs on each map, from four places round the track, five routes
// each (every offset of kAheadSeconds once): 20 routes on the demo map, 20
// on the extract of Liechtenstein. Runs of their own rather than one long
// table: they go side by side.
class PlannedOnTheTrack : public PlannedWhileDriving, public ::testing::WithParamInterface<TableCase> {
    TableCase table() const override { return GetParam(); }
};

TEST_P(PlannedOnTheTrack, EachStartsAtTheCarIsKeptAndArrives) { plan_each_and_arrive(); }

INSTANTIATE_TEST_SUITE_P(Maps, PlannedOnTheTrack,
                         ::testing::Values(TableCase{"Demo", false, 0.0, 5}, TableCase{"DemoFromAQuarter", false, 0.25, 5},
                                           TableCase{"DemoFromHalfway", false, 0.5, 5},
                                           TableCase{"DemoFromThreeQuarters", false, 0.75, 5},
                                           TableCase{"Liechtenstein", true, 0.0, 5},
                                           TableCase{"LiechtensteinFromAQuarter", true, 0.25, 5},
                                           TableCase{"LiechtensteinFromHalfway", true, 0.5, 5},
                                           TableCase{"LiechtensteinFromThreeQuarters", true, 0.75, 5}),
                         [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

// On the extract of Liechtenstein, from the car driving its track, routes
// planned where a person found them wrong: in Vaduz heading north-north-west
// to Städtle 32, where the road ahead is open (the route leaves in the car's
// direction), and heading south-south-east to Zollstrasse 16 (a route that
// must begin with a turn at the car says and shows the U-turn once; one
// that leads on says none). The car joins the route at its start, which is
// searched once (and once more only for traffic on it), and arrives.
//
// On the way to Städtle a jam comes up on the route the navigator planned,
// ahead of the car: the service server refuses every exchange until the
// route is known (the drive writes it beside its record), then plays a jam
// placed on it. Traffic asks for another route once; the route changes
// only for a faster one, and then the traffic sentence is said once and
// whole; no U-turn follows while the car drives on along the route it has.
struct FromTheCar {
    const char* name;
    double car_lat, car_lon; // the car on its track when the route is planned
    double to_lat, to_lon;
    bool leads_on;  // the road ahead is open: the route leaves in the car's direction
    bool jam_ahead; // a jam comes up on the planned route ahead of the car
};

const FromTheCar kFromTheCar[] = {
    {"ToStaedtle", 47.134921, 9.534930, 47.139692, 9.521563, true, true},
    {"ToZollstrasse", 47.140543, 9.531588, 47.132727, 9.520716, false, false},
};

// Every exchange refused, until the scenario is written anew.
constexpr const char* kRefuseAll = "fail 1000000\n";

class PlannedOnLiechtensteinFromTheCar : public PlannedWhileDriving,
                                         public ::testing::WithParamInterface<FromTheCar> {
protected:
    TableCase table() const override { return {GetParam().name, true, 0.0, 1}; }
    std::string scenario() const override { return GetParam().jam_ahead ? kRefuseAll : make_run_scenario(); }
    std::vector<std::string> env() override
    {
        // The track from 8 s before the car's place.
        const std::vector<LoopPoint> whole = read_loop(map_track);
        const double at = loop_time_at(whole, GetParam().car_lat, GetParam().car_lon);
        size_t from = 0;
        while (from + 1 < whole.size() && whole[from + 1].t <= at - 8)
            ++from;
        loop = read_loop(write_loop_from(whole, from, root, "loop.csv"));
        // Planned at the track's 12 m/s; the long routes driven at 40.
        return {"KESTROVA_DRIVE_TRACK=" + root.dir() + "/loop.csv", "KESTROVA_DRIVE_DESTINATION=",
                "KESTROVA_DRIVE_SPEED=" + std::to_string(kFastSpeed), "KESTROVA_ESD_CAPTURE=" + capture,
                "KESTROVA_SKIP_START_MAPS_WINDOW=1", "KESTROVA_DRIVE_RECORD=" + record};
    }
    // The route the drive follows, which it writes beside its record once
    // the route is no longer shown whole and the car sets off (empty when
    // none came within two minutes).
    std::vector<LoopPoint> route_driven() const
    {
        std::vector<LoopPoint> route;
        for (int waited = 0; (route = read_loop(record + ".route")).empty() && waited < 120000; waited += 200)
            pause_ms(200);
        return route;
    }
    // Places a jam on the route the drive follows, secs_ahead seconds ahead
    // of the car on it, and lets the server answer from then on; the jam's
    // place, or a failure.
    ::testing::AssertionResult jam_the_route(int secs_ahead, LoopPoint& jam)
    {
        const std::vector<LoopPoint> route = route_driven();
        if (route.size() < static_cast<size_t>(secs_ahead) + 10)
            return ::testing::AssertionFailure() << "the route is too short for a jam ahead: " << route.size();
        // The server puts the jam on the stretch from the TMC location
        // nearest its place to the next one along each path through it,
        // which need not be a road of the route (a crossing road, or the way
        // the route came): the place is the first route point from
        // secs_ahead on whose stretch runs along the route ahead.
        const int at = jam_place(route, secs_ahead);
        if (at < 0)
            return ::testing::AssertionFailure() << "no TMC stretch runs along the route ahead";
        jam = route[static_cast<size_t>(at)];
        char line[160];
        std::snprintf(line, sizeof line, "0 jam 2 %.7f %.7f 101 15 Stationary traffic\n", jam.lat, jam.lon);
        // Whole or not at all: the server reads it at every request.
        const std::string path = root.dir() + kScenarioFile;
        root.write_file(std::string(kScenarioFile) + ".tmp", std::string("fail 0\n") + line);
        if (std::rename((path + ".tmp").c_str(), path.c_str()) != 0)
            return ::testing::AssertionFailure() << "the scenario cannot be written";
        return ::testing::AssertionSuccess();
    }
    // The first route point from index first on where the server's jam
    // would lie on the route ahead (its stretch runs along the route); -1
    // when there is none.
    int jam_place(const std::vector<LoopPoint>& route, int first) const
    {
        const servicesim_tmc::TmcMap tmc = servicesim_tmc::read_tmc_map(card_map(root, true));
        if (!tmc.projection)
            return -1;
        std::vector<std::pair<double, double>> line; // the route in map units
        for (const LoopPoint& p : route) {
            int x = 0, y = 0;
            if (!tmc.projection->to_map(p.lon, p.lat, x, y))
                return -1;
            line.emplace_back(x, y);
        }
        std::map<std::uint32_t, std::pair<double, double>> place;
        for (const auto& l : tmc.locations)
            place[l.key] = {l.x, l.y};
        // Where along the route (a segment's index and the share of it)
        // the location lies, on the first segment from index from on that
        // passes within a lane or two of it; -1 when none does.
        const auto along = [&](std::uint32_t key, size_t from) {
            const auto found = place.find(key);
            if (found == place.end())
                return -1.0;
            const auto [px, py] = found->second;
            for (size_t i = from; i + 1 < line.size(); ++i) {
                const auto [ax, ay] = line[i];
                const auto [bx, by] = line[i + 1];
                const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
                const double u =
                    length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0.0;
                if (std::hypot(ax + u * dx - px, ay + u * dy - py) <= kOnTheRoute)
                    return static_cast<double>(i) + u;
            }
            return -1.0;
        };
        // A stretch of a few metres (a link between two locations of one
        // junction) is a road of its own, not the route's.
        const auto length = [&](std::uint32_t from, std::uint32_t to) {
            const auto a = place.find(from), b = place.find(to);
            return a == place.end() || b == place.end()
                       ? 0.0
                       : std::hypot(b->second.first - a->second.first, b->second.second - a->second.second);
        };
        for (size_t k = static_cast<size_t>(first); k + 10 < route.size(); ++k)
            for (const auto& [from, to] : servicesim_tmc::road_at(tmc, route[k].lat, route[k].lon)) {
                const double start = along(from, k > 2 ? k - 2 : 0);
                if (start >= 0 && length(from, to) >= kStretchAlong && along(to, static_cast<size_t>(start)) > start)
                    return static_cast<int>(k);
            }
        return -1;
    }
    // Map units (metres) from the route's line within which a TMC
    // location lies on it, and the least length of a stretch that runs
    // along the route between two of them.
    static constexpr double kOnTheRoute = 15;
    static constexpr double kStretchAlong = 50;
    // The captured files that say word (played after after_ms).
    std::vector<std::string> files_saying(const std::string& word, long long after_ms)
    {
        std::vector<std::string> out;
        for (const std::string& file : played_files(capture, after_ms)) {
            const std::string wav = XrTempRoot::read_file(capture + "/" + file);
            Sentence sentence;
            if (cut(samples_of(reinterpret_cast<const BYTE*>(wav.data()), wav.size()), 0, prompts, sentence) &&
                std::find(sentence.begin(), sentence.end(), word) != sentence.end())
                out.push_back(file);
        }
        return out;
    }
    static constexpr int kFastSpeed = 40; // m/s once planned
};

TEST_P(PlannedOnLiechtensteinFromTheCar, LeavesAsTheRoadLetsItAndArrives)
{
    const FromTheCar& c = GetParam();
    // The car comes to its place (12 m/s, a fix a second).
    double lat = 0, lon = 0;
    for (int waited = 0; waited < 60; ++waited) {
        ASSERT_TRUE(wait_fixes(record, recorded_fixes(record, lat, lon) + 1)) << run.output();
        if (metres_apart(lat, lon, c.car_lat, c.car_lon) < 12)
            break;
    }
    const long long planned_ms = g_get_monotonic_time() / 1000;
    const int searched = run.said("a route search begins");
    plan_to(c.to_lat, c.to_lon);
    ASSERT_TRUE(wait_output("the drive joins a route", 120)) << run.output();
    const int allowance = start_allowance(record, lat, lon);
    // How sharply the route the car sets off on leaves its way: its first
    // 30 m against the car's last 15 m before it (the drive writes the
    // route once the car sets off; the car stands at its start till then).
    const std::vector<LoopPoint> route = route_driven();
    const std::vector<LoopPoint> fixes = read_loop(record);
    size_t at_start = fixes.size();
    for (size_t k = 0; k < fixes.size() && !route.empty(); ++k)
        if (metres_apart(fixes[k].lat, fixes[k].lon, route[0].lat, route[0].lon) < 2)
            at_start = k;
    const double came = track_direction(fixes, at_start, 15, true), leaves = track_direction(route, 0, 30, false);
    const double turned = came >= 0 && leaves >= 0 ? std::fabs(std::remainder(leaves - came, 360.0)) : -1;
    LoopPoint jam{};
    if (c.jam_ahead) {
        // A minute and a half or more ahead at the drive's speed: the car is
        // far short of it when the next exchange (half a minute at most)
        // brings it.
        ASSERT_TRUE(jam_the_route(90, jam)) << run.output();
    }
    ASSERT_TRUE(wait_heard([](const std::vector<Sentence>& h) { return !h.empty() && is_arrival(h.back()); }, 300,
                           planned_ms))
        << run.output();
    const std::vector<Sentence> said = heard(planned_ms);
    int uturns = 0, reroutes_said = 0;
    for (const Sentence& s : said) {
        uturns += static_cast<int>(std::count(s.begin(), s.end(), "uturn"));
        reroutes_said += static_cast<int>(std::count(s.begin(), s.end(), "tf_reroute"));
    }
    const int turns = run.said("the route begins with a turn at the car");
    const int from_start = joined_from_start(run.output(), 0);
    const int asked = run.said("traffic on the route asks for another route");
    // A route that traffic changed is followed as the planned one was.
    const int changed = run.said("the drive joins a route") - 1;
    std::printf("%s: car %.6f,%.6f, %d m from the start, %d searches (%d asked by traffic, %d route changed), "
                "%d U-turns (%s; the route leaves %.0f degrees from the car's way), %d traffic sentences; heard: "
                "%s\n",
                c.name, lat, lon, from_start, run.said("a route search begins") - searched, asked, changed, uturns,
                turns > 0 ? "turn at the car" : "the road led on", turned, reroutes_said,
                text(said).c_str());
    EXPECT_GE(from_start, 0) << run.output();
    EXPECT_LE(from_start, allowance) << run.output();
    EXPECT_EQ(run.said("a route search begins") - searched, 1 + asked) << run.output();
    // "Make a U-turn" once where the route begins with a turn at the car,
    // none where the road leads on. Where the road ahead does not lead on,
    // the car's place at the search decides: past a bend the search may not
    // fix the car's direction (more than 60 degrees off the road) and the
    // route leaves sharply back, which guidance takes for a turn from 141
    // degrees on; the U-turn is then said at most once.
    if (c.leads_on) {
        EXPECT_EQ(turns, 0) << run.output();
        EXPECT_EQ(uturns, 0) << text(said) << "\n" << run.output();
    } else {
        EXPECT_GE(uturns, turns) << text(said) << "\n" << run.output();
        EXPECT_LE(uturns, 1) << text(said) << "\n" << run.output() << XrTempRoot::read_file(capture + "/esd.log");
    }
    EXPECT_LE(changed, asked) << run.output();
    EXPECT_EQ(reroutes_said, changed) << text(said);
    if (c.jam_ahead) {
        std::printf("%s: the jam at %.6f,%.6f\n", c.name, jam.lat, jam.lon);
        // The jam lies on the route ahead: one search for it.
        EXPECT_EQ(asked, 1) << run.output();
        // Said whole: no sample of it stopped before its end.
        for (const std::string& file : files_saying("tf_reroute", planned_ms))
            for (const Cut& cutoff : cut_samples(capture))
                EXPECT_NE(cutoff.file, file) << "cut after " << cutoff.played_ms << " of " << cutoff.length_ms << " ms";
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

INSTANTIATE_TEST_SUITE_P(Vaduz, PlannedOnLiechtensteinFromTheCar, ::testing::ValuesIn(kFromTheCar),
                         [](const ::testing::TestParamInfo<FromTheCar>& info) { return std::string(info.param.name); });

// The car drives Bronze Street north, against the street's one way: the
// route planned from it begins at the car with the one legal way, a U-turn,
// said once; it is the only route searched, and it is driven to its end.
class PlannedDrivingTheWrongWay : public PlannedWhileDriving {
protected:
    TableCase table() const override { return {"BronzeNorth", false, 0, 1}; }
    std::vector<std::string> env() override
    {
        // Bronze Street is the demo track's last stretch, driven south:
        // north, the other way, it is the wrong-way track.
        const std::vector<LoopPoint> whole = read_loop(track);
        size_t first = whole.size() - 1;
        while (first > 0 && whole[first - 1].lon == whole.back().lon)
            --first;
        std::string text;
        for (size_t i = whole.size(); i-- > first;) {
            char line[96];
            std::snprintf(line, sizeof line, "%.1f,%.7f,%.7f\n", whole.back().t - whole[i].t, whole[i].lat,
                          whole[i].lon);
            text += line;
        }
        const std::string wrong = root.write_file("/wrongway.csv", text);
        loop = read_loop(wrong);
        std::vector<std::string> out = PlannedWhileDriving::env();
        out.front() = "KESTROVA_DRIVE_TRACK=" + wrong;
        return out;
    }
};

TEST_F(PlannedDrivingTheWrongWay, BeginsWithOneUTurnAtTheCar)
{
    // 10 s north from the ring road, then to the ring road's corner with
    // Cypress Street, west of Bronze Street.
    ASSERT_TRUE(wait_fixes(record, 10)) << run.output();
    double lat = 0, lon = 0;
    recorded_fixes(record, lat, lon);
    const long long planned_ms = g_get_monotonic_time() / 1000;
    const int searched = run.said("a route search begins");
    plan_to(31.0 - 871 * kMetreLat, -24.0 - 225 * kMetreLon);
    ASSERT_TRUE(wait_output("the drive joins a route", 120)) << run.output();
    const int allowance = start_allowance(record, lat, lon);
    ASSERT_TRUE(wait_heard([](const std::vector<Sentence>& h) { return !h.empty() && is_arrival(h.back()); }, 240,
                           planned_ms))
        << run.output();
    const std::vector<Sentence> said = heard(planned_ms);
    int uturns = 0;
    for (const Sentence& s : said)
        uturns += static_cast<int>(std::count(s.begin(), s.end(), "uturn"));
    const int from_start = joined_from_start(run.output(), 0);
    std::printf("wrong way: %d m from the start, %d searches, %d U-turns; heard: %s\n", from_start,
                run.said("a route search begins") - searched, uturns, text(said).c_str());
    EXPECT_GE(from_start, 0) << run.output();
    EXPECT_LE(from_start, allowance) << run.output();
    // One search, and one more only where traffic on the route asked.
    EXPECT_EQ(run.said("a route search begins") - searched,
              1 + run.said("traffic on the route asks for another route"))
        << run.output();
    EXPECT_EQ(uturns, 1) << text(said);
    EXPECT_EQ(run.said("the route begins with a turn at the car"), 1) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
