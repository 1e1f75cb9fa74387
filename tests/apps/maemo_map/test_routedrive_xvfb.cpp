// The demo drive with a destination: the route is computed on the main loop
// and drawn in the route colour, and the position marker moves along it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "navigator_run.h"

namespace {

// The middle of the car's marker; false without one. During guidance the
// route layer draws the car (an arrow filled light green, 192, 255, 0), not
// the overlay's position image.
bool marker_at(GdkPixbuf* pb, int& mx, int& my)
{
    long sx = 0, sy = 0, n = 0;
    // The map part of the route layout (the safety screen's red countdown
    // bars stand right of it).
    const XrPixels pb_px(pb);
    for (int y = 40; y < 420; ++y) {
        for (int x = 0; x < 580; ++x) {
            const XrRgb c = pb_px.at(x, y);
            if (c.r > 170 && c.r < 215 && c.g > 235 && c.b < 40) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    }
    if (n < 20)
        return false;
    mx = static_cast<int>(sx / n);
    my = static_cast<int>(sy / n);
    return true;
}

// Route pixels round the marker: the vehicle is on the route.
bool marker_on_route(GdkPixbuf* pb)
{
    int mx = 0, my = 0;
    if (!marker_at(pb, mx, my))
        return false;
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = std::max(0, my - 20); y < std::min(480, my + 20); ++y)
        for (int x = std::max(0, mx - 20); x < std::min(800, mx + 20); ++x)
            n += xr_is_route(pb_px.at(x, y));
    return n >= 10;
}

// The track's point farthest from its start, as "lat,lon".
std::string turning_point(const std::string& track)
{
    std::ifstream in(track);
    double t = 0, lat = 0, lon = 0, lat0 = 0, lon0 = 0, best = -1;
    char c1 = 0, c2 = 0;
    std::string out;
    bool first = true;
    while (in >> t >> c1 >> lat >> c2 >> lon) {
        if (first) {
            lat0 = lat;
            lon0 = lon;
            first = false;
        }
        const double d = std::hypot(lat - lat0, lon - lon0);
        if (d >= best) {
            best = d;
            char text[64];
            std::snprintf(text, sizeof text, "%.7f,%.7f", lat, lon);
            out = text;
        }
    }
    return out;
}

class RouteDriveTest : public XrDemoDriveTest {};

TEST_F(RouteDriveTest, RouteIsDrawnAndTheMarkerFollowsIt)
{
    const std::string destination = turning_point(track);
    ASSERT_FALSE(destination.empty());

    run.start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_DRIVE_DESTINATION=" + destination});
    const auto on_route = [](GdkPixbuf* pb) {
        return xr_route_pixels(pb, 0, 40, 740, 420, 1) > 300 && marker_on_route(pb);
    };
    GdkPixbuf* first = run.screen_where(40, on_route);
    ASSERT_NE(first, nullptr) << run.output();
    // Later the map under the marker has moved along the route, the marker
    // still on it.
    int moved = 0;
    EXPECT_TRUE(xr_wait_moved_on(run, first, on_route, moved)) << moved << " pixels moved\n" << run.output();
    g_object_unref(first);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

TEST_F(RouteDriveTest, UnreadableDestinationIsReportedAndTheDriveGoesOn)
{
    run.start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_DRIVE_DESTINATION=31.0,east"});
    // Said at start-up; then the map comes and the drive moves it on.
    EXPECT_TRUE(run.wait_said("KESTROVA_DRIVE_DESTINATION \"31.0,east\" is not \"latitude,longitude\"", 1, 60))
        << run.output();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    GdkPixbuf* first = run.screenshot();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(run.wait_screen(60, [&](GdkPixbuf* pb) { return xr_differing_pixels(first, pb) > 1000; }))
        << run.output();
    g_object_unref(first);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
