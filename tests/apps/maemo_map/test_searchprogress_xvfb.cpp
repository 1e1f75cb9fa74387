// A long route search shows its progress bar over the map: a town of a few
// hundred blocks compiled with mapgen, the drive's first fix and a
// destination at the far corner. The bar (panel, driven and remaining
// parts) is on screen while the search runs, and gone once the route is
// drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "navigator_run.h"

namespace {

constexpr double kLat0 = 60.0, kLon0 = 25.0;
constexpr int kBlocks = 140;     // nodes per side
constexpr double kSpacing = 120; // metres between crossings

double lat_of(double north) { return kLat0 + north / 111320.0; }
double lon_of(double east) { return kLon0 + east / (111320.0 * std::cos(kLat0 * M_PI / 180)); }

// A square town of residential streets, one way per row and per column.
bool write_town(const std::string& path)
{
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n";
    auto id = [](int row, int col) { return 1 + row * kBlocks + col; };
    char buf[160];
    for (int r = 0; r < kBlocks; ++r)
        for (int c = 0; c < kBlocks; ++c) {
            std::snprintf(buf, sizeof buf, "  <node id=\"%d\" lat=\"%.7f\" lon=\"%.7f\"/>\n", id(r, c),
                          lat_of(r * kSpacing), lon_of(c * kSpacing));
            out << buf;
        }
    int way = 1000000;
    for (int dir = 0; dir < 2; ++dir)
        for (int i = 0; i < kBlocks; ++i) {
            out << "  <way id=\"" << way++ << "\">\n";
            for (int j = 0; j < kBlocks; ++j)
                out << "    <nd ref=\"" << (dir == 0 ? id(i, j) : id(j, i)) << "\"/>\n";
            out << "    <tag k=\"highway\" v=\"residential\"/>\n    <tag k=\"name\" v=\""
                << (dir == 0 ? "Row " : "Column ") << i << "\"/>\n  </way>\n";
        }
    out << "</osm>\n";
    return static_cast<bool>(out);
}

// The corner of the town farthest from the track's first point, as
// "lat,lon".
std::string far_corner(const std::string& track)
{
    std::ifstream in(track);
    double t = 0, lat = 0, lon = 0;
    char c1 = 0, c2 = 0;
    if (!(in >> t >> c1 >> lat >> c2 >> lon))
        return "";
    const double side = (kBlocks - 1) * kSpacing;
    const double north = (lat - kLat0) * 111320.0;
    const double east = (lon - kLon0) * 111320.0 * std::cos(kLat0 * M_PI / 180);
    char out[64];
    std::snprintf(out, sizeof out, "%.7f,%.7f", lat_of(north < side / 2 ? side : 0), lon_of(east < side / 2 ? side : 0));
    return out;
}

bool near(const XrRgb& c, int r, int g, int b) { return std::abs(c.r - r) < 6 && std::abs(c.g - g) < 6 && std::abs(c.b - b) < 6; }

// Pixels of the bar's driven part, its remaining part and of the panel.
struct BarPixels {
    int driven = 0, remaining = 0, panel = 0;
};
BarPixels bar_pixels(GdkPixbuf* pb)
{
    BarPixels n;
    const XrPixels pb_px(pb);
    for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x) {
            const XrRgb c = pb_px.at(x, y);
            n.driven += near(c, 128, 128, 212);
            n.remaining += near(c, 192, 192, 212);
            n.panel += near(c, 236, 240, 246);
        }
    return n;
}
bool bar_shown(GdkPixbuf* pb)
{
    const BarPixels n = bar_pixels(pb);
    return n.driven + n.remaining > 2000 && n.panel > 10000;
}

class SearchProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        const std::string osm = root.dir() + "/town.osm";
        ASSERT_TRUE(write_town(osm));
        map = root.dir() + "/media/mmc2/map/mapdata";
        std::filesystem::create_directories(root.dir() + "/media/mmc2/map");
        const std::string compile = "ASAN_OPTIONS=detect_leaks=0 " + XrNavigatorRun::binary("tools/mapgen/mapgen") +
                                    " compile " + osm + " " + map + " >" + root.dir() + "/compile.log 2>&1";
        ASSERT_EQ(std::system(compile.c_str()), 0) << XrTempRoot::read_file(root.dir() + "/compile.log");
        track = root.dir() + "/track.csv";
        const std::string make_track = "ASAN_OPTIONS=detect_leaks=0 " +
                                       XrNavigatorRun::binary("tools/probe/kestrova-probe") + " track " + map + " " +
                                       track + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(make_track.c_str()), 0);
        xr_card_without_addons(root);
    }

    XrOwnDisplay display;
    XrTempRoot root;
    XrNavigatorRun run{root};
    std::string map, track;
};

TEST_F(SearchProgressTest, LongSearchShowsTheBarUntilTheRouteIsThere)
{
    const std::string destination = far_corner(track);
    ASSERT_FALSE(destination.empty());
    XrScreenReader screen;
    ASSERT_TRUE(screen.ok());
    run.start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_DRIVE_DESTINATION=" + destination});
    BarPixels shown;
    ASSERT_TRUE(screen.wait(120, [&shown](GdkPixbuf* pb) {
        shown = bar_pixels(pb);
        // PROGRESS_SHOT=FILE keeps the screen with the bar.
        if (bar_shown(pb) && std::getenv("PROGRESS_SHOT") != nullptr)
            gdk_pixbuf_save(pb, std::getenv("PROGRESS_SHOT"), "png", nullptr, nullptr);
        return bar_shown(pb);
    })) << run.output();
    // Both parts of the bar: the search is under way.
    EXPECT_GT(shown.driven, 100);
    EXPECT_GT(shown.remaining, 100);

    // Once found, the route is drawn and the bar is gone, on a settled
    // screen: a read while the window is laid out anew for the route can show
    // part of the old picture.
    BarPixels gone;
    std::chrono::steady_clock::time_point since{};
    bool held = false;
    EXPECT_TRUE(screen.wait(120, [&](GdkPixbuf* pb) {
        gone = bar_pixels(pb);
        const auto now = std::chrono::steady_clock::now();
        if (!(!bar_shown(pb) && xr_route_pixels(pb, 0, 40, 740, 420, 1) > 300)) {
            held = false;
            return false;
        }
        if (!held) {
            held = true;
            since = now;
        }
        return now - since >= std::chrono::milliseconds(300);
    })) << run.output();
    EXPECT_LT(gone.driven + gone.remaining, 50);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
