// The 3D view and the map's orientation through the whole program, chosen
// from the main menu. Entering the 3D view shows the car at the detail
// scale; leaving it brings back the scale the map had. "North up" chosen
// during a drive keeps the map, and its compass, pointing north for the
// rest of the drive. The navigator's draw record gives each frame's scale,
// rotation and view; the screen shows the car and the compass.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "draw_record.h"
#include "navigator_run.h"

namespace {

using draw_record::Frame;

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// The main menu's entry `sub` rows down in its second menu ("View"): 0 the
// 3D view, 5 north up.
void choose_view_entry(int sub)
{
    xr_focus_window();
    xr_press_menu_key();
    std::string keys = "key --delay 80 Down Down Right";
    for (int i = 0; i < sub; ++i)
        keys += " Down";
    xdo(keys + " Return");
}

// The first frame after `after` that passes the test, within the seconds.
template <class Pred>
bool wait_frame(const std::string& record, long after, Frame& out, Pred pred, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long seen = after;
    while (std::chrono::steady_clock::now() < end) {
        Frame f = draw_record::read(record);
        if (f.number > seen) {
            seen = f.number;
            if (pred(f)) {
                out = f;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool is_red_marker(const XrRgb& c) { return c.r > 230 && c.g < 30 && c.b < 30; }

// Pixels of the position marker (the test's red square) in the map area.
int marker_pixels(GdkPixbuf* pb)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 30; y < 421; ++y)
        for (int x = 0; x < 580; ++x)
            n += is_red_marker(pb_px.at(x, y));
    return n;
}

// Whether the screen shows the position marker now.
bool marker_shown(const XrScreenReader& screen, int least)
{
    GdkPixbuf* pb = screen.grab();
    const bool shown = pb != nullptr && marker_pixels(pb) >= least;
    if (pb != nullptr)
        g_object_unref(pb);
    return shown;
}

// The compass's needle below the map: the middles of its red (north) and
// white halves; false when either is missing.
bool compass(GdkPixbuf* pb, double& red_x, double& red_y, double& white_x, double& white_y)
{
    double rx = 0, ry = 0, wx = 0, wy = 0;
    int rn = 0, wn = 0;
    const XrPixels pb_px(pb);
    for (int y = 422; y < 480; ++y)
        for (int x = 395; x < 450; ++x) {
            const XrRgb c = pb_px.at(x, y);
            if (c.r > 150 && c.g < 100 && c.b < 100) {
                rx += x;
                ry += y;
                ++rn;
            } else if (c.r > 240 && c.g > 240 && c.b > 240) {
                wx += x;
                wy += y;
                ++wn;
            }
        }
    if (rn < 10 || wn < 10)
        return false;
    red_x = rx / rn;
    red_y = ry / rn;
    white_x = wx / wn;
    white_y = wy / wn;
    return true;
}

// The highlight's white run along the black line just above the map's
// bottom edge, in pixels from its left end; 0 without the line.
int highlight_run(GdkPixbuf* pb)
{
    const int y = 418;
    int black = 0, white = 0;
    const XrPixels pb_px(pb);
    for (int x = 70; x < 510; ++x) {
        const XrRgb c = pb_px.at(x, y);
        black += c.r < 30 && c.g < 30 && c.b < 30;
        if (c.r > 240 && c.g > 240 && c.b > 240 && x == 71 + white)
            ++white;
    }
    return black + white > 400 ? std::max(white, 1) : 0;
}

class ViewModesTest : public XrDemoDriveTest {
protected:
    void SetUp() override
    {
        XrDemoDriveTest::SetUp();
        xr_card_without_addons(root);
        record = root.dir() + "/draw.txt";
        parked = xr_write_parked_track(root, xr_track_start(track));
    }
    std::string record, parked;
};

TEST_F(ViewModesTest, ThreeDViewShowsTheCarAndLeavesAtTheScaleBefore)
{
    XrScreenReader screen;
    ASSERT_TRUE(screen.ok());
    run.start({"KESTROVA_DRIVE_TRACK=" + parked, "KESTROVA_DRAW_RECORD=" + record});
    Frame f;
    // The car is shown (its first fix), then a zoom step out: a scale of
    // the ladder that the 3D view does not have.
    ASSERT_TRUE(wait_frame(record, -1, f, [&](const Frame&) { return marker_shown(screen, 50); }, 120)) << run.output();
    xr_focus_window();
    const long before = f.scale;
    xdo("key F8");
    ASSERT_TRUE(wait_frame(record, f.number, f, [&](const Frame& g) { return g.scale != before; })) << run.output();
    const long scale = f.scale;
    ASSERT_NE(scale, 6250);

    choose_view_entry(0);
    ASSERT_TRUE(wait_frame(record, f.number, f, [](const Frame& g) { return g.is_3d; })) << run.output();
    EXPECT_EQ(f.scale, 6250);
    bool seen = false;
    for (int i = 0; i < 300 && !seen; ++i) {
        seen = marker_shown(screen, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(seen) << "the car in the 3D view";

    choose_view_entry(0);
    ASSERT_TRUE(wait_frame(record, f.number, f, [](const Frame& g) { return !g.is_3d; })) << run.output();
    EXPECT_EQ(f.scale, scale);
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ViewModesTest, NorthUpChosenDuringADriveHoldsForTheRestOfIt)
{
    XrScreenReader screen;
    ASSERT_TRUE(screen.ok());
    // Nova Thera, a few kilometres east, past turns.
    run.start({"KESTROVA_DRIVE_TRACK=" + parked, "KESTROVA_DRIVE_DESTINATION=30.9973,-23.9690",
               "KESTROVA_DRAW_RECORD=" + record});
    Frame f;
    // Guided, turned with the heading (the drive starts northwards on
    // the demo map, the route then turns east).
    ASSERT_TRUE(wait_frame(record, -1, f, [](const Frame& g) { return g.rotation != 0; }, 180)) << run.output();
    choose_view_entry(5);
    ASSERT_TRUE(wait_frame(record, f.number, f, [](const Frame& g) { return g.rotation == 0; })) << run.output();
    // For the next ten frames of driving: every frame north up, and the
    // compass's red half straight above its white one.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int frames = 0, probes = 0;
    while ((frames < 10 || probes < 20) && std::chrono::steady_clock::now() < end) {
        Frame g = draw_record::read(record);
        if (g.number > f.number) {
            f = g;
            ++frames;
            EXPECT_EQ(f.rotation, 0) << "frame " << f.number;
        }
        GdkPixbuf* pb = screen.grab();
        double rx = 0, ry = 0, wx = 0, wy = 0;
        if (pb != nullptr && std::getenv("COMPASS_SHOT") != nullptr)
            gdk_pixbuf_save(pb, std::getenv("COMPASS_SHOT"), "png", nullptr, nullptr);
        if (pb != nullptr && compass(pb, rx, ry, wx, wy)) {
            ++probes;
            EXPECT_LT(ry, wy - 4) << "the compass's north half on top";
            EXPECT_NEAR(rx, wx, 1.5) << "the compass upright";
        }
        if (pb != nullptr)
            g_object_unref(pb);
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // probes spread over the frames
    }
    EXPECT_GE(frames, 10);
    EXPECT_GE(probes, 20);
    // Browsing the route ahead holds the view for a while: the highlight
    // under the map runs from left to right meanwhile, and is gone once
    // the view follows the car again.
    xr_focus_window();
    xdo("key Up");
    int first = 0, last = 0;
    const auto shown_until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < shown_until) {
        GdkPixbuf* pb = screen.grab();
        const int run = pb != nullptr ? highlight_run(pb) : 0;
        if (pb != nullptr)
            g_object_unref(pb);
        if (run > 0 && first == 0)
            first = run;
        if (first > 0 && run == 0)
            break;
        last = std::max(last, run);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_GT(first, 0) << "the highlight shown";
    EXPECT_GT(last, first + 50) << "the highlight grows";
    EXPECT_LT(std::chrono::steady_clock::now(), shown_until) << "the highlight ends";

    // The setting is kept for the drive.
    EXPECT_NE(XrTempRoot::read_file(root.dir() + "/home/user/.kestrova/settings.txt").find("route_orientation_to_north=1"),
              std::string::npos);
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
