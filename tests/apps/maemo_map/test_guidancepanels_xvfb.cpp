// The guidance panels of the whole program on the demo map: the signpost
// panel before the motorway exit to Atlantis (its "destination" sign), and
// the safety screen beside the map while a route is driven.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "navigator_run.h"
#include "support/xr_map_record.h"

namespace {

// Metres from the demo map's origin (31 N, 24 W) as "lat,lon".
std::string lat_lon(double x, double y)
{
    const double m_per_deg = 111320.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.7f,%.7f", 31.0 + y / m_per_deg,
                  -24.0 + x / (m_per_deg * std::cos(31.0 * M_PI / 180.0)));
    return text;
}

// The box colour of the guidance panel.
bool is_panel(const XrRgb& c) { return c.r == 0 && c.g == 64 && c.b == 32; }

// The top of the panel below the status line (the next street's box, or
// the signpost in its place): 3 pixels below the line's frame where the
// line is shown (its frame at the top, its fill under it), else 10.
int panel_top(GdkPixbuf* pb)
{
    const XrRgb frame = xr_pixel(pb, 300, 0);
    if (!(frame.r == 192 && frame.g == 255 && frame.b == 192) || !is_panel(xr_pixel(pb, 300, 1)))
        return 10;
    int y = 1;
    while (y < 100 && is_panel(xr_pixel(pb, 300, y)))
        ++y;
    // y is the line's bottom frame row.
    return y + 4;
}

// The lower band of the guidance panel, which only a signpost makes tall
// enough to reach: panel-coloured pixels of three rows under the street box
// (which ends 44 pixels below the panel's top).
int signpost_band(GdkPixbuf* pb)
{
    const int top = panel_top(pb);
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y : {top + 52, top + 56, top + 60})
        for (int x = 150; x < 560; ++x)
            n += is_panel(pb_px.at(x, y));
    return n;
}
constexpr int kBand = 3 * 410;

// The signpost in the panel's place: the white bar at the left of its
// plate (x 11 and 12 down the plate's height), where the next street's box
// has its dark fill.
int signpost_bar(GdkPixbuf* pb)
{
    const int top = panel_top(pb);
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = top + 4; y < top + 40; ++y)
        for (int x : {11, 12}) {
            const XrRgb c = pb_px.at(x, y);
            n += c.r == 255 && c.g == 255 && c.b == 255;
        }
    return n;
}
constexpr int kBar = 2 * 36;

// Pixels of the map part of the route layout (left of the safety screen)
// that pass the test.
template <class Pred>
int map_pixels(GdkPixbuf* pb, Pred pred)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 100; y < 420; ++y)
        for (int x = 0; x < 580; ++x)
            n += pred(pb_px.at(x, y));
    return n;
}
bool is_red_marker(const XrRgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool is_vehicle_arrow(const XrRgb& c) { return c.r == 192 && c.g == 255 && c.b == 0; }

// The guidance panel is up (its top row, the status line, above its texts:
// the remaining time or distance ends near x 560).
bool guidance_shown(GdkPixbuf* pb) { return is_panel(xr_pixel(pb, 300, 3)) && is_panel(xr_pixel(pb, 500, 3)); }

// Red pixels of the safety screen's countdown bars (bright or dark red),
// in their box beside the map of the route layout.
int countdown_bar_pixels(GdkPixbuf* pb)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 102; y < 188; ++y) {
        for (int x = 709; x < 741; ++x) {
            const XrRgb c = pb_px.at(x, y);
            n += c.r >= 90 && c.g < 30 && c.b < 30;
        }
    }
    return n;
}

class GuidancePanelsTest : public XrNavigatorOnCard<> {
protected:
    GuidancePanelsTest() : XrNavigatorOnCard(XrBus::none) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(XrNavigatorOnCard::SetUp());
        ASSERT_TRUE(xr_install_red_marker(root));
        // On the motorway's westbound carriageway, 480 m before the exit to
        // Atlantis, driving west; the destination is the ring road's south
        // point at the end of the exit's slip road.
        track = root.dir() + "/motorway.csv";
        std::ofstream out(track);
        double t = 0;
        for (double x : {680.0, 660.0, 640.0, 620.0}) {
            out << t << "," << lat_lon(x, -1330.0) << "\n";
            t += 1.7;
        }
        destination = lat_lon(0.0, -900.0);
    }

    void start_drive() { run.start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_DRIVE_DESTINATION=" + destination}); }

    std::string track;
    std::string destination;
};

TEST_F(GuidancePanelsTest, SignpostPanelBeforeTheExitAndSafetyScreenWhileGuided)
{
    start_drive();
    // Before the exit the exit's sign takes the panel's place below the
    // status line; the safety screen stands beside the map while the route
    // is driven, and the route layer shows the vehicle, where the overlay's
    // marker gives way: all on one screen (the drive passes the exit within
    // seconds).
    int bar = 0, countdown = 0, arrow = 0;
    GdkPixbuf* guided = run.screen_where(60, [&](GdkPixbuf* pb) {
        bar = signpost_bar(pb);
        countdown = countdown_bar_pixels(pb);
        arrow = map_pixels(pb, is_vehicle_arrow);
        return guidance_shown(pb) && bar > kBar * 8 / 10 && countdown > 600 && arrow > 100;
    });
    ASSERT_NE(guided, nullptr) << "signpost bar " << bar << ", countdown bar " << countdown << ", arrow " << arrow
                               << "\n" << run.output();
    EXPECT_LT(map_pixels(guided, is_red_marker), 20);
    // The sign keeps to the panel's place: nothing of it in the band below.
    EXPECT_LT(signpost_band(guided), kBand / 10);
    g_object_unref(guided);
    // Past the exit, on the slip road, the sign is gone again.
    EXPECT_TRUE(run.wait_screen(60, [](GdkPixbuf* pb) {
        return guidance_shown(pb) && signpost_bar(pb) < kBar / 10 && signpost_band(pb) < kBand / 10;
    })) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

TEST_F(GuidancePanelsTest, WithoutTheSignpostFileThePanelStaysLow)
{
    std::filesystem::remove(root.dir() + "/usr/share/kestrova/atlantis/signs.bin");
    // A demo map made without signposts (its record without them too).
    ASSERT_TRUE(xr_record_map_folder(root.dir() + "/usr/share/kestrova/atlantis"));
    start_drive();
    ASSERT_TRUE(run.wait_screen(60, guidance_shown)) << run.output();
    // The same approach to the exit: no sign, and the panel never reaches
    // the band.
    int highest = 0, bar = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (GdkPixbuf* pb = run.screenshot()) {
            if (guidance_shown(pb)) {
                highest = std::max(highest, signpost_band(pb));
                bar = std::max(bar, signpost_bar(pb));
            }
            g_object_unref(pb);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_LT(highest, kBand / 10);
    EXPECT_LT(bar, kBar / 10);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

TEST_F(GuidancePanelsTest, NoSafetyScreenWithoutARoute)
{
    // The drive without a destination: the map follows, no route is shown.
    run.start({"KESTROVA_DRIVE_TRACK=" + track});
    // Without a route the overlay draws the position marker.
    GdkPixbuf* first = run.screen_where(60, [](GdkPixbuf* pb) { return map_pixels(pb, is_red_marker) > 50; });
    ASSERT_NE(first, nullptr) << run.output();
    // Every look until the map has followed the car a good way: no
    // countdown bar, no guidance.
    int looks = 0, with_panels = 0;
    EXPECT_TRUE(run.wait_screen(60, [&](GdkPixbuf* pb) {
        ++looks;
        with_panels += countdown_bar_pixels(pb) >= 10 || guidance_shown(pb);
        return xr_differing_pixels(first, pb) > 5000;
    })) << run.output();
    EXPECT_EQ(with_panels, 0) << "of " << looks << " looks";
    EXPECT_LT(countdown_bar_pixels(first), 10);
    EXPECT_FALSE(guidance_shown(first));
    g_object_unref(first);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
