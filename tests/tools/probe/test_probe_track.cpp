// kestrova-probe track on a map compiled from a small OpenStreetMap file: a
// straight road of two parts with a side road at their joint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "probe_run.h"
#include "support/xr_temp_root.h"

namespace {

// One point of a driven track, t in seconds and the place in degrees. The map's nodes use the same
// type with t at 0, so metres() can compare a fix with a node directly.
struct Fix {
    double t, lat, lon;
};

// Nodes: A (west end), B (joint), C (east end), D (end of the side road).
constexpr Fix A{0, 60.17, 24.940}, B{0, 60.17, 24.950}, C{0, 60.17, 24.958}, D{0, 60.173, 24.950};

std::string node(int id, const Fix& f)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "  <node id=\"%d\" lat=\"%.7f\" lon=\"%.7f\"/>\n", id, f.lat, f.lon);
    return std::string(buf);
}

// A residential road of two nodes. With oneway set it may be driven from `from` to `to` only, so
// the order of the two ids matters.
std::string way(int id, int from, int to, const char* name, bool oneway = false)
{
    return "  <way id=\"" + std::to_string(id) + "\">\n    <nd ref=\"" + std::to_string(from) + "\"/>\n    <nd ref=\"" +
           std::to_string(to) + "\"/>\n    <tag k=\"highway\" v=\"residential\"/>\n    <tag k=\"name\" v=\"" + name +
           "\"/>\n" + (oneway ? "    <tag k=\"oneway\" v=\"yes\"/>\n" : "") + "  </way>\n";
}

// Opens the osm element only; whoever builds a text on it has to add "</osm>" at the end.
const char* const osm_head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n";

std::string osm_text()
{
    return osm_head + node(1, A) + node(2, B) + node(3, C) + node(4, D) + way(10, 1, 2, "West Road") +
           way(11, 2, 3, "East Road") + way(12, 2, 4, "Side Road") + "</osm>\n";
}

// Treats the ground as flat, with degrees of longitude shrunk by the cosine of the latitude, which
// is good enough over a kilometre. A to C is 0.018 degrees of longitude at 60.17 north: about 2002
// m x 0.497 = 996 m.
double metres(const Fix& a, const Fix& b)
{
    const double rad = 3.14159265358979323846 / 180;
    return std::hypot((b.lat - a.lat) * rad * 6371000.0, (b.lon - a.lon) * rad * 6371000.0 * std::cos(a.lat * rad));
}

// Reads lines of "t,lat,lon" and passes over those that do not parse. A file that is missing gives
// an empty list and no error, so callers check the size before they use front() or back().
std::vector<Fix> read_track(const std::string& path)
{
    std::vector<Fix> fixes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        Fix f{};
        char c1 = 0, c2 = 0;
        std::istringstream s(line);
        if (s >> f.t >> c1 >> f.lat >> c2 >> f.lon && c1 == ',' && c2 == ',')
            fixes.push_back(f);
    }
    return fixes;
}

class ProbeTrack : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The map is compiled by the mapgen program itself, so the OSM file has to be written
        // first and a failure there ends the test before the probe runs.
        root.write_file("/small.osm", osm_text());
        map = root.dir() + "/small";
        const XrCommandRun r = xr_run_command(std::string(XR_TEST_BINARY_DIR) + "/tools/mapgen/mapgen compile " +
                                              root.dir() + "/small.osm " + map);
        ASSERT_EQ(r.status, 0) << r.out;
    }

    XrTempRoot root;
    std::string map;
};

TEST_F(ProbeTrack, GoesStraightOnAndBackAtTheSpeed)
{
    const std::string out = root.dir() + "/track.csv";
    const ProbeRun r = run_probe("track " + map + " " + out + " 10");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<Fix> track = read_track(out);
    ASSERT_GE(track.size(), 5u);
    EXPECT_EQ(track.front().t, 0);
    for (size_t i = 1; i < track.size(); ++i)
        EXPECT_GT(track[i].t, track[i - 1].t) << i;
    // From one end of the straight road to the other and back, never onto
    // the side road (map units round positions to a few metres).
    const double tolerance = 3;
    // Index of the fix farthest from the start, which is where the track turns round.
    size_t far = 0;
    for (size_t i = 0; i < track.size(); ++i) {
        // The same longitude on the road's latitude, so the distance is only how far north or
        // south the fix lies. The side road leads 334 m north and would show at once.
        const Fix on_road{0, A.lat, track[i].lon};
        EXPECT_LT(metres(track[i], on_road), tolerance) << "off the straight road at " << i;
        // 0.0001 degrees of longitude is about 5.5 m here, room for the rounding at either end of
        // the road.
        EXPECT_GT(track[i].lon, A.lon - 0.0001) << i;
        EXPECT_LT(track[i].lon, C.lon + 0.0001) << i;
        if (metres(track[i], track.front()) > metres(track[far], track.front()))
            far = i;
    }
    const double length = metres(A, C);
    // Both fixes may be off by the tolerance, hence twice its value.
    EXPECT_NEAR(metres(track.front(), track[far]), length, 2 * tolerance);
    EXPECT_LT(metres(track.front(), track.back()), tolerance);
    // The track may begin at either end of the road.
    EXPECT_LT(std::min(metres(track.front(), A), metres(track.front(), C)), tolerance);
    // There and back is 2 x 996 m, about 199 s at the 10 m/s given on the command line.
    EXPECT_NEAR(track.back().t, 2 * length / 10, 3);
}

// The straight road one way east from A to C, then on to a dead end H: the
// track drives it east and comes back from H by the road south of it (C, E,
// G, F, A), never west along its one-way part.
TEST_F(ProbeTrack, KeepsToOneWayRoads)
{
    // H lies about 220 m east of C. E and F lie about 220 m south of C and A, with G between them,
    // so the way back can be told from the way out by latitude alone.
    constexpr Fix H{0, 60.17, 24.962}, E{0, 60.168, 24.958}, G{0, 60.168, 24.949}, F{0, 60.168, 24.940};
    root.write_file("/oneway.osm", osm_head + node(1, A) + node(2, B) + node(3, C) + node(8, H) + node(5, E) +
                                       node(6, G) + node(7, F) + way(10, 1, 2, "West Road", true) +
                                       way(11, 2, 3, "East Road", true) + way(17, 3, 8, "East End") +
                                       way(13, 3, 5, "Back Lane") + way(14, 5, 6, "South Road") +
                                       way(15, 6, 7, "South Road") + way(16, 7, 1, "Back Lane") + "</osm>\n");
    // A map of its own, since the one from SetUp has no one-way road.
    const std::string oneway = root.dir() + "/oneway";
    const XrCommandRun c = xr_run_command(std::string(XR_TEST_BINARY_DIR) + "/tools/mapgen/mapgen compile " +
                                          root.dir() + "/oneway.osm " + oneway);
    ASSERT_EQ(c.status, 0) << c.out;
    const std::string out = root.dir() + "/oneway.csv";
    const ProbeRun r = run_probe("track " + oneway + " " + out);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<Fix> track = read_track(out);
    ASSERT_GE(track.size(), 5u);
    const double tolerance = 3;
    bool south = false;
    for (size_t i = 1; i < track.size(); ++i) {
        // A step counts as on the one-way road when both its fixes lie on that latitude and it
        // begins no farther east than C. The last condition leaves out the drive back from H to C,
        // which goes west on a road open both ways.
        const bool on_main = metres(track[i], Fix{0, A.lat, track[i].lon}) < tolerance &&
                             metres(track[i - 1], Fix{0, A.lat, track[i - 1].lon}) < tolerance &&
                             track[i - 1].lon < C.lon + 0.0001;
        EXPECT_FALSE(on_main && track[i].lon < track[i - 1].lon) << "west on the one-way road at " << i;
        south = south || metres(track[i], Fix{0, E.lat, track[i].lon}) < tolerance;
    }
    EXPECT_TRUE(south);
    // Here the start has to be A, as the one-way road cannot be driven from C.
    EXPECT_LT(metres(track.front(), A), tolerance);
    EXPECT_LT(metres(track.front(), track.back()), tolerance);
    EXPECT_TRUE(std::any_of(track.begin(), track.end(), [&](const Fix& f) { return metres(f, H) < tolerance; }));
}

TEST_F(ProbeTrack, RefusesBadArgumentsAndFolders)
{
    // Status 2 goes with arguments that make no sense, among them a speed of 0; status 1 with good
    // arguments whose map cannot be opened or whose output cannot be written.
    struct {
        std::string args;
        int status;
        const char* text;
    } cases[] = {
        {"", 2, "usage"},
        {map + " " + root.dir() + "/t.csv 0", 2, "usage"},
        {map + " " + root.dir() + "/t.csv fast", 2, "usage"},
        {root.dir() + "/nothing " + root.dir() + "/t.csv", 1, "cannot open"},
        {map + " " + root.dir() + "/no/such/folder/t.csv", 1, "cannot write"},
    };
    for (const auto& c : cases) {
        const ProbeRun r = run_probe("track " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
    }
}

} // namespace
