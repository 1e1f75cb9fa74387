// kestrova-probe route on a map folder written by the graph writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/geometry/xr_projection.h"
#include "probe_run.h"
#include "support/xr_temp_root.h"
#include "tests/common/graph/graph_fixture.h"
#include "tools/mapgen/graph_writer.h"

namespace {

// Used twice, to place the grid and in the map's mapdata.ini, so that the probe turns latitude and
// longitude into the same map units as the test does.
const char* PROJECTION = "wgs84://25,1,0,0";

ProbeRun probe(const std::string& args)
{
    return run_probe("route " + args);
}

// Builds a fresh map folder for each test, so a test may spoil its files without harm to the
// others. The network stays in memory as well, because the tests take the end points of their
// routes from its edges.
class ProbeRoute : public ::testing::Test {
protected:
    void SetUp() override
    {
        proj.reset(create_projection(XrString(PROJECTION)));
        ASSERT_TRUE(proj);
        int x = 0, y = 0;
        // Longitude comes first here and in from_map, while the command line of the probe wants
        // latitude first; latlon() does the swap.
        ASSERT_TRUE(proj->to_map(24.94, 60.17, x, y));
        XrGridOptions g;
        g.columns = 8;
        g.rows = 8;
        g.oneway = 0;
        g.drop = 0;
        g.long_links = 0;
        g.origin_x = x;
        g.origin_y = y;
        net = xr_make_grid_network(g);
        // The folder has to be there before write_graph, which gets full paths under it;
        // write_file and make_dirs take paths relative to the temporary root.
        root.make_dirs("/map/mapdata");
        dir = root.dir() + "/map";
        XrGraphWriterResult result;
        std::string error;
        ASSERT_TRUE(write_graph(dir + "/mapdata/graph.bin", dir + "/mapdata/roads.qt", net, XrGraphWriterOptions(),
                                result, error))
            << error;
        root.write_file("/map/mapdata/mapdata.ini",
                        std::string("REGEDIT4\n\n[\\general]\n\"projection\"=\"") + PROJECTION + "\"\n");
    }

    // Gives a map point as one "lat,lon" argument without a space. Seven decimals are steps of
    // about a centimetre, so the text still names the same point of the road.
    std::string latlon(const XrPoint& p)
    {
        double lon = 0, lat = 0;
        proj->from_map(p.x, p.y, lon, lat);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.7f,%.7f", lat, lon);
        return buf;
    }

    XrTempRoot root;
    std::unique_ptr<XrProjection> proj;
    XrNetwork net;
    std::string dir;
};

TEST_F(ProbeRoute, PrintsCostLengthTimeEdgesAndInstructions)
{
    const XrPoint a = net.edges.front().points.front();
    const XrPoint b = net.edges.back().points.back();
    ProbeRun r = probe(dir + " " + latlon(a) + " " + latlon(b));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("cost "), std::string::npos);
    // The newline in front asks for the field at the start of a line of its own.
    EXPECT_NE(r.out.find("\nlength_m "), std::string::npos);
    EXPECT_NE(r.out.find("\ntime_s "), std::string::npos);
    EXPECT_NE(r.out.find("\nedge 0x"), std::string::npos);
    EXPECT_NE(r.out.find("instruction 7 "), std::string::npos);
    // Skips the 9 characters of "length_m "; atoll then reads the digits and stops at the first
    // character that is none.
    const long long len = std::atoll(r.out.c_str() + r.out.find("length_m ") + 9);
    // Corner to corner of a 7 x 7 grid of 200 m blocks.
    EXPECT_GT(len, 2000);
    // Along the streets it is 14 blocks of 200 m, 2800 m. The straight diagonal is only about 1980
    // m, so the lower bound rules out a length measured as the crow flies.
    EXPECT_LT(len, 4500);
}

TEST_F(ProbeRoute, JsonHasTheFields)
{
    const XrPoint a = net.edges[3].points.front();
    const XrPoint b = net.edges[60].points.back();
    ProbeRun r = probe(dir + " " + latlon(a) + " " + latlon(b) + " --mode 1 --json");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* key : {"\"length_m\":", "\"time_s\":", "\"edges\":[", "\"instructions\":["})
        EXPECT_NE(r.out.find(key), std::string::npos) << key << " in " << r.out;
    // Nothing, not even a heading, may come before the JSON object.
    EXPECT_EQ(r.out.front(), '{');
}

TEST_F(ProbeRoute, BadInputGivesUsageOrErrors)
{
    // Status 2 means bad arguments, status 1 a map or list that cannot be used. The map folder is
    // good in this first group, so only the arguments can be at fault. "nan" and "inf" are there
    // because the usual C number parsers accept them, and the mode of twenty nines because it does
    // not fit in 64 bits.
    EXPECT_EQ(probe(dir + " 60.1,24.9").status, 2);
    EXPECT_EQ(probe(dir + " 60.1,x 60.2,24.9").status, 2);
    EXPECT_EQ(probe(dir + " 60.1,24.9 60.2,24.9 --mode 9").status, 2);
    // Numbers out of range or of no kind at all.
    for (const char* args : {" nan,nan 60.2,24.9", " 60.1,24.9 inf,24.9", " 91,24.9 60.2,24.9", " 60.1,181 60.2,24.9",
                             " 60.1,24.9 60.2,24.9 --mode 99999999999999999999", " 60.1,24.9 60.2,24.9 --mode 1x",
                             " ,24.9 60.2,24.9"})
        EXPECT_EQ(probe(dir + args).status, 2) << args;
    ProbeRun missing = probe(root.dir() + "/nothing 60.1,24.9 60.2,24.9");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("cannot open"), std::string::npos);
    // Spoils the map of this test for good, so whatever needs a readable graph has to run before
    // it.
    root.write_file("/map/mapdata/graph.bin", "not a graph");
    ProbeRun bad = probe(dir + " 60.1,24.9 60.2,24.9");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("not a road graph"), std::string::npos);
}

TEST_F(ProbeRoute, PairsFromAFileOneLineEach)
{
    // Each pair's line carries what the single route prints; a pair far off
    // every road, beside the others, says so and the list goes on.
    const std::string ab = latlon(net.edges[3].points.front()) + " " + latlon(net.edges[60].points.back());
    const std::string ba = latlon(net.edges[60].points.back()) + " " + latlon(net.edges[3].points.front());
    // Moved 500000 map units along x from a point of the network, which leaves the start without a
    // road near it.
    const std::string off = latlon(XrPoint(net.edges[0].points[0].x - 500000, net.edges[0].points[0].y)) + " " +
                            latlon(net.edges[3].points.front());
    const std::string list = root.write_file("/pairs.txt", ab + "\n\n" + off + "\n" + ba + "\n");
    ProbeRun r = probe(dir + " --pairs " + list + " --mode 1");
    // A pair without a road does not make the whole run fail.
    ASSERT_EQ(r.status, 0) << r.out;
    ProbeRun single = probe(dir + " " + ab + " --mode 1");
    ASSERT_EQ(single.status, 0) << single.out;
    // Cuts "length_m" and its number out of the single route, up to the line end, to look for the
    // same text in the list's output.
    const std::string length = single.out.substr(single.out.find("length_m "), single.out.find('\n', single.out.find("length_m ")) - single.out.find("length_m "));
    EXPECT_NE(r.out.find("pair 1 cost "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(length), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pair 2 no road\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pair 3 cost "), std::string::npos) << r.out;

    const std::string bad = root.write_file("/bad.txt", ab + "\n60.1,24.9\n");
    ProbeRun refused = probe(dir + " --pairs " + bad);
    EXPECT_EQ(refused.status, 1);
    // The number after the file name counts lines of the file, and the message points at the
    // second one, which holds one point only.
    EXPECT_NE(refused.out.find("bad.txt:2: not two points"), std::string::npos) << refused.out;
    EXPECT_EQ(probe(dir + " --pairs " + root.dir() + "/none.txt").status, 1);
    // A list and two points on one command line contradict each other, so this is bad usage,
    // though each would be fine alone.
    EXPECT_EQ(probe(dir + " --pairs " + list + " " + ab).status, 2);
    // A folder, or a file without a pair, is no list of pairs.
    ProbeRun folder = probe(dir + " --pairs " + root.dir());
    // On Linux a folder can be opened for reading and fails only at the first read, so it gets a
    // message other than "cannot open".
    EXPECT_EQ(folder.status, 1) << folder.out;
    EXPECT_NE(folder.out.find("cannot be read"), std::string::npos) << folder.out;
    ProbeRun empty = probe(dir + " --pairs " + root.write_file("/empty.txt", "\n\n"));
    EXPECT_EQ(empty.status, 1) << empty.out;
    EXPECT_NE(empty.out.find("holds no pair"), std::string::npos) << empty.out;
}

TEST_F(ProbeRoute, StartsWithoutTheDrawingLibraries)
{
    // The loader lists the libraries it maps; none of GTK, GDK, Pango or cairo.
    const XrCommandRun r = xr_run_command("LD_DEBUG=files " + std::string(XR_TEST_BINARY_DIR) +
                                          "/tools/probe/kestrova-probe route " + dir + " " +
                                          latlon(net.edges[3].points.front()) + " " +
                                          latlon(net.edges[60].points.back()));
    ASSERT_EQ(r.status, 0) << r.out;
    // The check on the check: if the loader's list were missing from the output, the searches
    // below would find nothing and pass without proving anything.
    EXPECT_NE(r.out.find("libz.so"), std::string::npos) << "the loader's list was not seen";
    for (const char* lib : {"libgtk", "libgdk", "libpango", "libcairo"})
        EXPECT_EQ(r.out.find(lib), std::string::npos) << lib;
    // The drawing commands are still there, by the same name.
    EXPECT_NE(run_probe("--help").out.find("render"), std::string::npos);
}

} // namespace
