// Traffic across a border in the whole program: a map compiled with mapgen
// from two countries (a road from a town of "AAA" to one of "BBB"), and the
// loopback service server with data for "BBB" only (it refuses "AAA"). The
// car starts in AAA and drives into BBB: the traffic status icon shows old
// data (amber) while the car is in AAA and current data (green) once it is
// in BBB, and every request told the server the program and the map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "servicesim_drive.h"

namespace {

using namespace servicesim_drive;

constexpr double kLat0 = 45.0, kLon0 = 10.0;

double lat_of(double north) { return kLat0 + north / 111320.0; }
double lon_of(double east) { return kLon0 + east / (111320.0 * std::cos(kLat0 * M_PI / 180)); }

// "lat,lon" (or with another separator) of a point east and north of the
// map's origin, in metres.
std::string place(double east, double north, const char* separator = ",")
{
    char out[64];
    std::snprintf(out, sizeof out, "%.7f%s%.7f", lat_of(north), separator, lon_of(east));
    return out;
}

// Alpha Road in AAA from 4 km west of the border to it, Beta Road in BBB on
// to 4 km east; a town of each country beside its road (BBB's first, so that
// it is the map's own country and the first asked for).
bool write_border_map(const std::string& path)
{
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n";
    char buf[200];
    for (int i = 0; i <= 40; ++i) {
        std::snprintf(buf, sizeof buf, "  <node id=\"%d\" lat=\"%.7f\" lon=\"%.7f\"/>\n", i + 1, lat_of(0),
                      lon_of(-4000 + i * 200));
        out << buf;
    }
    const struct {
        int id;
        double east;
        const char* name;
        const char* country;
    } towns[] = {{100, 3000, "Beta", "BBB"}, {101, -3000, "Alpha", "AAA"}};
    for (const auto& t : towns) {
        std::snprintf(buf, sizeof buf, "  <node id=\"%d\" lat=\"%.7f\" lon=\"%.7f\">\n", t.id, lat_of(300),
                      lon_of(t.east));
        out << buf << "    <tag k=\"place\" v=\"town\"/>\n    <tag k=\"name\" v=\"" << t.name
            << "\"/>\n    <tag k=\"is_in:country\" v=\"" << t.country << "\"/>\n  </node>\n";
    }
    for (int w = 0; w < 2; ++w) {
        out << "  <way id=\"" << 1000 + w << "\">\n";
        for (int i = w * 20; i <= w * 20 + 20; ++i)
            out << "    <nd ref=\"" << i + 1 << "\"/>\n";
        out << "    <tag k=\"highway\" v=\"primary\"/>\n    <tag k=\"name\" v=\""
            << (w == 0 ? "Alpha Road" : "Beta Road") << "\"/>\n  </way>\n";
    }
    out << "</osm>\n";
    return static_cast<bool>(out);
}

// The status icon's lit light: green (data current) or amber (data old).
int light_pixels(GdkPixbuf* pb, int r, int g, int b)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x) {
            const XrRgb c = pb_px.at(x, y);
            n += std::abs(c.r - r) < 10 && std::abs(c.g - g) < 10 && std::abs(c.b - b) < 10;
        }
    return n;
}
int green(GdkPixbuf* pb) { return light_pixels(pb, 40, 200, 80); }
int amber(GdkPixbuf* pb) { return light_pixels(pb, 245, 170, 20); }

class TrafficBorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        const std::string osm = root.dir() + "/border.osm";
        ASSERT_TRUE(write_border_map(osm));
        map = root.dir() + "/media/mmc2/map/mapdata";
        std::filesystem::create_directories(root.dir() + "/media/mmc2/map");
        const std::string compile = "ASAN_OPTIONS=detect_leaks=0 " + XrNavigatorRun::binary("tools/mapgen/mapgen") +
                                    " compile " + osm + " " + map + " --name Borderland >" + root.dir() +
                                    "/compile.log 2>&1";
        ASSERT_EQ(std::system(compile.c_str()), 0) << XrTempRoot::read_file(root.dir() + "/compile.log");
        xr_card_without_addons(root);
    }

    XrOwnDisplay display;
    XrTempRoot root;
    XrNavigatorRun run{root};
    std::string map;
};

TEST_F(TrafficBorderTest, TheStatusFollowsTheCarIntoTheOtherCountry)
{
    const std::string services = root.make_dirs("/services");
    ServiceServer server(services, "fail-country AAA\ncountry BBB\n0 event 1 " + place(2000, 0, " ") +
                                       " 101 15 Stationary traffic\n",
                         {"--map", map});
    ASSERT_NE(server.port, 0);
    ASSERT_TRUE(write_user_settings(root, {{"address", "127.0.0.1"},
                                           {"httpport", std::to_string(server.port)},
                                           {"trafficenabled", "1"}}));
    // Parked 500 m inside AAA for 20 s, then east at 12 m/s across the
    // border (at 62 s) on towards BBB's town.
    std::string lines;
    for (int t = 0; t <= 150; ++t) {
        const double east = t < 20 ? -500.0 : -500.0 + 12.0 * (t - 20);
        const std::string p = place(east, 0);
        lines += std::to_string(t) + "," + p + "\n";
    }
    const std::string track = root.write_file("/track.csv", lines);
    run.start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_DRIVE_DESTINATION=" + place(3800, 0)});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();

    // In AAA, whose data the server refuses: old data (once AAA was asked
    // for: at the start the status can show the map's own country).
    const std::string requests = services + "/state/requests.log";
    EXPECT_TRUE(run.wait_screen(50, [&](GdkPixbuf* pb) {
        return XrTempRoot::read_file(requests).find("country=AAA") != std::string::npos && amber(pb) > 40 &&
               green(pb) < 10;
    })) << run.output();
    // In BBB: current data, at the latest a minute after the border.
    EXPECT_TRUE(run.wait_screen(120, [](GdkPixbuf* pb) { return green(pb) > 40 && amber(pb) < 10; }))
        << run.output();

    // The server was asked for both countries (BBB, the map's own, first)
    // and heard which program on which map asked.
    std::ifstream log(requests);
    std::string first, line, unnamed;
    bool both = false;
    for (int n = 0; std::getline(log, line); ++n) {
        if (n == 0)
            first = line;
        both = both || line.find("country=AAA") != std::string::npos;
        if (line.find(" Borderland App ") == std::string::npos || line.size() < 6 ||
            line.compare(line.size() - 6, 6, " Linux") != 0)
            unnamed = line;
    }
    EXPECT_NE(first.find("country=BBB"), std::string::npos) << first;
    EXPECT_TRUE(both);
    EXPECT_TRUE(unnamed.empty()) << unnamed;
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
