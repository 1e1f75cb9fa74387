// The GPS status window in the running navigator, fed by the gpsd producer
// through a stand-in helper that repeats the sentences of a file once a
// second: opened from the menu through the X server, it draws the sky plot,
// the signal bars and the position rows as the receiver reports them, and
// its check button disconnects and reconnects the receiver. Fed by gpsd
// replaying a receiver log under gpsfake through the real helper, the bars
// and the sky plot follow the log's satellites.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <fstream>

#include "launcher/xr_helper_test_support.h"
#include "navigator_run.h"
#include "settings_window.h"
#include "support/xr_loopback_port.h"

namespace {

namespace fs = std::filesystem;

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

std::string nmea(const std::string& body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail + "\r\n";
}

// One second of a receiver: a fix at lon/lat text, and four satellites:
// 5 (overhead, ratio 45) and 12 (horizon, azimuth 120, ratio 30) used, 20
// (elevation 45, azimuth 210, ratio 20) and 28 (no ratio) not.
std::string receiver_second(const std::string& lon)
{
    return nmea("GPRMC,120000.00,A,3059.7000,N," + lon + ",36.0,90.0,111226,,") +
           nmea("GPGGA,120000.00,3059.7000,N," + lon + ",1,04,1.0,10.0,M,0.0,M,,") +
           nmea("GPGSA,A,3,05,12,,,,,,,,,,,2.0,1.0,1.5") +
           nmea("GPGSV,1,1,04,05,90,000,45,12,00,120,30,20,45,210,20,28,10,300,");
}

bool near(const XrRgb& c, int r, int g, int b, int tolerance = 6)
{
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

bool is_used_green(const XrRgb& c) { return near(c, 60, 255, 60); }
bool is_bar_grey(const XrRgb& c) { return near(c, 192, 192, 192, 2); }
bool is_box_grey(const XrRgb& c) { return near(c, 180, 180, 180, 2); }
bool is_sky(const XrRgb& c) { return near(c, 235, 242, 250, 3); }
bool is_dark(const XrRgb& c) { return c.r < 80 && c.g < 80 && c.b < 80; }

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The GPS status window's place on the screen (inside the window manager's
// frame).
Rect window_rect()
{
    const XrXWindow w = xr_window_titled("GPS status");
    return Rect{w.x, w.y, w.width, w.height};
}

// What a screenshot shows of the window's drawing.
struct Reading {
    int sky_cx = -1, sky_cy = -1, sky_r = 0; // the sky disc
    std::vector<int> green_bars, grey_bars;  // bar heights, left to right
    int baseline = -1;
};

// Runs of columns on row y where pred holds, with the height of each run
// (counted upward at its middle column).
std::vector<int> bars_on(GdkPixbuf* pb, const Rect& w, int y, bool (*pred)(const XrRgb&))
{
    std::vector<int> heights;
    const XrPixels pb_px(pb);
    for (int x = w.x; x < w.x + w.w; ++x) {
        if (!pred(pb_px.at(x, y)))
            continue;
        int end = x;
        while (end + 1 < w.x + w.w && pred(pb_px.at(end + 1, y)))
            ++end;
        if (end - x >= 6) {
            const int mid = (x + end) / 2;
            int h = 0;
            while (y - h > w.y && pred(pb_px.at(mid, y - h)))
                ++h;
            heights.push_back(h);
        }
        x = end;
    }
    return heights;
}

Reading read_window(GdkPixbuf* pb, const Rect& w)
{
    Reading out;
    int minx = 1 << 20, maxx = -1, miny = 1 << 20, maxy = -1;
    const XrPixels pb_px(pb);
    for (int y = w.y; y < w.y + w.h; ++y)
        for (int x = w.x; x < w.x + w.w; ++x)
            if (is_sky(pb_px.at(x, y))) {
                minx = std::min(minx, x);
                maxx = std::max(maxx, x);
                miny = std::min(miny, y);
                maxy = std::max(maxy, y);
            }
    if (maxx >= 0) {
        out.sky_cx = (minx + maxx) / 2;
        out.sky_cy = (miny + maxy) / 2;
        out.sky_r = (maxx - minx) / 2;
    }
    // The bars stand on one line below the sky plot: the lowest row of the
    // drawing with green in it.
    for (int y = w.y + w.h - 70; y > w.y && out.baseline < 0; --y)
        for (int x = w.x; x < w.x + w.w; ++x)
            if (is_used_green(pb_px.at(x, y))) {
                out.baseline = y;
                break;
            }
    if (out.baseline >= 0) {
        out.green_bars = bars_on(pb, w, out.baseline, is_used_green);
        out.grey_bars = bars_on(pb, w, out.baseline, is_bar_grey);
    }
    return out;
}

// Whether a box of the colour lies within 4 pixels of (x, y).
bool box_near(GdkPixbuf* pb, int x, int y, bool (*pred)(const XrRgb&))
{
    const XrPixels pb_px(pb);
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
            if (pred(pb_px.at(x + dx, y + dy)))
                return true;
    return false;
}

// Dark pixels in a band of rows [y0, y1) and columns [x0, x1).
int dark_in(GdkPixbuf* pb, int x0, int x1, int y0, int y1)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += is_dark(pb_px.at(x, y)) ? 1 : 0;
    return n;
}

// Pixels that differ between two screenshots in a band.
int changed_in(GdkPixbuf* a, GdkPixbuf* b, int x0, int x1, int y0, int y1)
{
    int n = 0;
    const XrPixels a_px(a);
    const XrPixels b_px(b);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const XrRgb p = a_px.at(x, y), q = b_px.at(x, y);
            n += (p.r != q.r || p.g != q.g || p.b != q.b) ? 1 : 0;
        }
    return n;
}

// Where the position rows stand: the drawing area's origin follows from
// the sky plot, which is centred in the right half (800 x 360 with a margin
// of 10 while the map window is full-screen, 672 x 290 and 5 otherwise; the
// window manager's frame keeps the window itself narrower than the screen).
struct RowsLayout {
    RowsLayout(const Rect&, const Reading& r)
    {
        const bool full = xr_main_window().width >= 800;
        W = full ? 800 : 672;
        H = full ? 360 : 290;
        m = full ? 10 : 5;
        const int ax = r.sky_cx - (W / 2 + m + (W / 2 - 2 * m) / 2);
        ay = r.sky_cy - (m + (H - 2 * m - 180 - 60) / 4 + 90);
        x0 = ax + m;
        x1 = ax + W / 2 - m;
    }
    // The top of a row (40 pixels apart).
    int band(int row) const { return ay + m + 40 * row; }
    // Whether rows 0 .. count-1 all carry text: the rows, not the window
    // before its area is drawn or a status line in their place.
    bool drawn(GdkPixbuf* pb, int count) const
    {
        for (int row = 0; row < count; ++row)
            if (dark_in(pb, x0, x1, band(row), band(row) + 22) <= 30)
                return false;
        return true;
    }
    int W, H, m, ay, x0, x1;
};

class GpsStatusTest : public XrNavigatorOnMap<> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(XrNavigatorOnMap::SetUp());
        xr_focus_window();
    }

    void prepare() override { install_receiver(); }
    virtual std::string first_second() { return receiver_second("02400.0480,W"); }

    // The helper stand-in repeats the file that feed() writes once a second.
    virtual void install_receiver()
    {
        feed(first_second());
        const std::string helper = "/usr/libexec/kestrova-gpsd-helper";
        root.write_file(helper, "#!/bin/sh\n"
                                "while true; do\n"
                                "  cat \"" + root.dir() + "/receiver.nmea\" || exit 0\n"
                                "  sleep 1\n"
                                "done\n");
        fs::permissions(root.dir() + helper, fs::perms::owner_all);
    }

    // What the receiver says from now on (replaced whole).
    void feed(const std::string& text)
    {
        root.write_file("/receiver.nmea.tmp", text);
        fs::rename(root.dir() + "/receiver.nmea.tmp", root.dir() + "/receiver.nmea");
    }

    // Waits until the program has said text count times.
    bool wait_output_for(const std::string& text, int seconds, int count = 1) { return run.wait_said(text, count, seconds); }

    // Opens the window and reads its frame (at least 300 pixels wide).
    Rect open_and_measure(int opened = 1)
    {
        open_window();
        EXPECT_TRUE(wait_output_for("GPS status window shown", 10, opened)) << run.output();
        const Rect w = shown_window_rect();
        EXPECT_GT(w.w, 300) << run.output();
        return w;
    }

    // The window's frame once the window manager has put it on screen at
    // its size (more than 300 pixels wide) and it stands still there: the
    // same place in two looks with something drawn (its drawing follows
    // the receiver and may change between the looks).
    Rect shown_window_rect()
    {
        Rect w{};
        EXPECT_TRUE(xr_run_loop_until(
            [&] {
                const XrXWindow s =
                    xr_settled_window_part("GPS status", [](const XrXWindow&) { return XrArea{}; }, nullptr, 30);
                w = Rect{s.x, s.y, s.width, s.height};
                return w.w > 300;
            },
            30))
            << run.output();
        return w;
    }

    // View > GPS status through the menu key.
    void open_window()
    {
        xr_press_menu_key();
        xdo("key --delay 80 Down Down Right Down Return");
    }

    // Waits until a screenshot satisfies pred on the window's drawing.
    template <class Pred>
    bool wait_reading(int seconds, const Rect& w, Pred pred)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        do {
            if (GdkPixbuf* pb = run.screenshot()) {
                const bool ok = pred(pb, read_window(pb, w));
                g_object_unref(pb);
                if (ok)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
};

TEST_F(GpsStatusTest, ShowsTheSatellitesAndTheFixAndFollowsThem)
{
    const Rect w = open_and_measure();
    ASSERT_GT(w.w, 300);

    // The bars: the two used satellites green, 45 over 30 (heights 18 and
    // 12 twentieths); the rest grey, satellite 20 at 8 twentieths, the
    // others at the 3 twentieths of an empty place.
    Reading r;
    ASSERT_TRUE(wait_reading(20, w, [&](GdkPixbuf*, const Reading& got) {
        r = got;
        return got.green_bars.size() == 2 && got.sky_r > 0;
    })) << "green bars " << r.green_bars.size() << "\n" << run.output();
    const double full_bar = r.green_bars[0] * 20.0 / 18.0;
    EXPECT_NEAR(r.green_bars[1], full_bar * 12 / 20, 2.5);
    ASSERT_GE(r.grey_bars.size(), 8u);
    EXPECT_NEAR(r.grey_bars[0], full_bar * 8 / 20, 2.5);
    for (size_t i = 1; i < r.grey_bars.size(); ++i)
        EXPECT_NEAR(r.grey_bars[i], full_bar * 3 / 20, 2.5) << "bar " << i;

    // The sky plot: satellite 5 overhead on the centre, 12 on the horizon
    // to the right (azimuth 120), both green; 20 grey above the centre.
    GdkPixbuf* first = run.screenshot();
    ASSERT_NE(first, nullptr);
    const int plot_r = r.sky_r - 10; // the boxes sit just inside the rim
    EXPECT_TRUE(box_near(first, r.sky_cx, r.sky_cy, is_used_green));
    EXPECT_TRUE(box_near(first, r.sky_cx + plot_r, r.sky_cy, is_used_green));
    EXPECT_FALSE(box_near(first, r.sky_cx - plot_r, r.sky_cy, is_used_green));
    const int r45 = static_cast<int>(plot_r * 0.7071);
    EXPECT_TRUE(box_near(first, r.sky_cx, r.sky_cy - r45, is_box_grey));

    // With a fix the position rows stand in the left half: longitude,
    // latitude, heading and speed, 40 pixels apart; no destination row
    // without a route.
    const RowsLayout rows(w, r);
    const int x0 = rows.x0, x1 = rows.x1, ay = rows.ay, H = rows.H;
    auto band = [&](int row) { return rows.band(row); };
    for (int row = 0; row < 4; ++row)
        EXPECT_GT(dark_in(first, x0, x1, band(row), band(row) + 22), 30) << "row " << row;
    EXPECT_EQ(dark_in(first, x0, x1, band(4), band(4) + 20), 0);
    // The compass strip under the rows, its red heading line in the middle.
    int red = 0;
    const XrPixels first_px(first);
    for (int y = band(4) + 20; y < ay + H; ++y)
        for (int x = (x0 + x1) / 2 - 2; x <= (x0 + x1) / 2 + 2; ++x)
            red += near(first_px.at(x, y), 255, 0, 0, 40) ? 1 : 0;
    EXPECT_GT(red, 20);

    // The fix moves east of Greenwich: the longitude row changes at the
    // next second; heading and speed stay.
    feed(receiver_second("00400.0480,E"));
    GdkPixbuf* moved = run.screen_where(20, [&](GdkPixbuf* pb) {
        return rows.drawn(pb, 4) && changed_in(first, pb, x0, x1, band(0), band(0) + 22) > 10;
    });
    ASSERT_NE(moved, nullptr) << "the longitude row did not follow the fix\n" << run.output();
    if (std::getenv("XR_GPS_SHOTS") != nullptr) {
        gdk_pixbuf_save(first, "/tmp/gpsdlg_a.png", "png", nullptr, nullptr);
        gdk_pixbuf_save(moved, "/tmp/gpsdlg_b.png", "png", nullptr, nullptr);
    }
    EXPECT_EQ(changed_in(first, moved, x0, x1, band(2), band(2) + 22), 0) << "heading";
    EXPECT_EQ(changed_in(first, moved, x0, x1, band(3), band(3) + 22), 0) << "speed";
    g_object_unref(moved);
    g_object_unref(first);

    // Escape closes the window; the map is usable again (the window opens
    // a second time).
    xr_focus_window("GPS status");
    xdo("key Escape");
    ASSERT_TRUE(wait_output_for("GPS status window closed", 10)) << run.output();
    ASSERT_TRUE(xr_wait_window_titled("GPS status", false)) << run.output();
    xr_focus_window();
    open_window();
    EXPECT_TRUE(wait_output_for("GPS status window shown", 10, 2)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The check button disconnects the receiver at once (the bars give way to
// the no-connection text) and connects it again.
TEST_F(GpsStatusTest, TheCheckButtonDisconnectsAndReconnects)
{
    open_window();
    ASSERT_TRUE(wait_output_for("GPS status window shown", 10)) << run.output();
    const Rect w = shown_window_rect();
    ASSERT_GT(w.w, 300);
    ASSERT_TRUE(wait_reading(20, w, [](GdkPixbuf*, const Reading& r) { return r.green_bars.size() == 2; }))
        << run.output();
    // The check button is the first of the action area, at its left edge.
    auto click_check = [&] {
        const Rect now = window_rect();
        xdo("mousemove " + std::to_string(now.x + 40) + " " + std::to_string(now.y + now.h - 28) + " click 1");
    };
    click_check();
    EXPECT_TRUE(wait_reading(10, w, [](GdkPixbuf*, const Reading& r) { return r.baseline < 0; }))
        << "the bars are still drawn after disconnecting\n" << run.output();
    click_check();
    EXPECT_TRUE(wait_reading(20, w, [](GdkPixbuf*, const Reading& r) { return r.green_bars.size() == 2; }))
        << "the bars did not come back after connecting\n" << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A receiver heading 300 degrees (west-north-west) at 36 knots, with
// satellite 123 used beside satellite 23.
std::string route_second()
{
    return nmea("GPRMC,120000.00,A,3059.7000,N,02400.0480,W,36.0,300.0,111226,,") +
           nmea("GPGGA,120000.00,3059.7000,N,02400.0480,W,1,04,1.0,10.0,M,0.0,M,,") +
           nmea("GPGSA,A,3,05,23,123,,,,,,,,,,2.0,1.0,1.5") +
           nmea("GPGSV,1,1,03,05,90,000,45,23,30,060,40,123,30,240,40");
}

// The same window while a route leads to a place due west of the fix.
class GpsStatusRouteTest : public GpsStatusTest {
protected:
    std::vector<std::string> environment() override { return {"KESTROVA_DRIVE_DESTINATION=30.995,-24.005"}; }
    std::string first_second() override { return route_second(); }
};

// The number under a bar: its dark columns (ink) in the two text lines under
// the bar baseline, between x0 and x1.
int ink_columns(GdkPixbuf* pb, int x0, int x1, int y0, int y1)
{
    int columns = 0;
    const XrPixels pb_px(pb);
    for (int x = x0; x < x1; ++x) {
        bool ink = false;
        for (int y = y0; y < y1 && !ink; ++y)
            ink = is_dark(pb_px.at(x, y));
        columns += ink ? 1 : 0;
    }
    return columns;
}

// With a route: the fifth row gives the distance to the destination, the
// compass marks the destination's bearing (green, left of the heading line,
// since the destination lies west and the car heads west-north-west) and
// fills the left turn arrow green; satellite 123 keeps its hundreds under its
// bar. Imperial units in the settings change the speed and distance rows,
// not the heading.
TEST_F(GpsStatusRouteTest, ShowsTheDistanceTheTargetAndTheUnitsOfARoute)
{
    const Rect w = open_and_measure();
    ASSERT_GT(w.w, 300);
    Reading r;
    ASSERT_TRUE(wait_reading(30, w, [&](GdkPixbuf*, const Reading& got) {
        r = got;
        return got.green_bars.size() == 3 && got.sky_r > 0;
    })) << "green bars " << r.green_bars.size() << "\n" << run.output();
    const RowsLayout rows(w, r);
    const int x0 = rows.x0, x1 = rows.x1, ay = rows.ay, H = rows.H;
    auto band = [&](int row) { return rows.band(row); };
    // The route is computed from the first fix: the fifth row appears.
    GdkPixbuf* metric = run.screen_where(60, [&](GdkPixbuf* pb) { return rows.drawn(pb, 5); });
    ASSERT_NE(metric, nullptr) << "no distance row\n" << run.output();

    // The compass strip: its red heading line in the middle, the green
    // target marker left of it, the left arrow green and the right one grey.
    const int centre = (x0 + x1) / 2;
    int red_y = -1;
    const XrPixels metric_px(metric);
    for (int y = band(4) + 24; y < ay + H && red_y < 0; ++y)
        if (near(metric_px.at(centre, y), 255, 0, 0, 40) || near(metric_px.at(centre + 1, y), 255, 0, 0, 40))
            red_y = y;
    ASSERT_GE(red_y, 0) << "no heading line";
    int marker_left = 0, marker_right = 0, arrow_left = 0, arrow_right = 0;
    const int quarter = (x1 - x0) / 8;
    for (int y = red_y; y < ay + H; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!near(metric_px.at(x, y), 0, 255, 0, 30))
                continue;
            if (x < x0 + quarter)
                ++arrow_left;
            else if (x > x1 - quarter)
                ++arrow_right;
            else if (x < centre)
                ++marker_left;
            else
                ++marker_right;
        }
    }
    EXPECT_GT(marker_left, 10) << "the target marker left of the heading";
    EXPECT_EQ(marker_right, 0);
    EXPECT_GT(arrow_left, 20) << "the left arrow shows the turn";
    EXPECT_EQ(arrow_right, 0);

    // Satellite 23 shows "2" over "3", satellite 123 "12" over "3": its
    // upper number is about twice as wide.
    ASSERT_EQ(r.green_bars.size(), 3u);
    {
        // The three green bars' columns, left to right (strongest first:
        // 5, 23, 123 with 45, 40, 40).
        std::vector<std::pair<int, int>> runs;
        const XrPixels metric_px(metric);
        for (int x = w.x; x < w.x + w.w; ++x) {
            if (!is_used_green(metric_px.at(x, r.baseline)))
                continue;
            int end = x;
            while (is_used_green(metric_px.at(end + 1, r.baseline)))
                ++end;
            if (end - x >= 6)
                runs.emplace_back(x, end);
            x = end;
        }
        ASSERT_EQ(runs.size(), 3u);
        const int spacing = runs[1].first - runs[0].first;
        const int line = 14; // about one line of the bar numbers
        auto upper = [&](const std::pair<int, int>& bar) {
            return ink_columns(metric, bar.first - spacing / 3, bar.second + spacing / 3, r.baseline + 2,
                               r.baseline + 2 + line);
        };
        const int one = upper(runs[1]), three = upper(runs[2]);
        EXPECT_GT(one, 0);
        EXPECT_GE(three, one + 3) << "the hundreds of satellite 123 are drawn";
    }

    // Imperial units: close, the settings' units box, open again.
    xr_focus_window("GPS status");
    xdo("key Escape");
    ASSERT_TRUE(wait_output_for("GPS status window closed", 10)) << run.output();
    ASSERT_TRUE(xr_settings_window::open_settings()) << run.output();
    xr_settings_window::choose(xr_settings_window::units_row, "Down");
    ASSERT_TRUE(xr_settings_window::close_settings(true)) << run.output();
    xr_focus_window();
    open_window();
    ASSERT_TRUE(wait_output_for("GPS status window shown", 10, 2)) << run.output();
    GdkPixbuf* imperial = run.screen_where(20, [&](GdkPixbuf* pb) {
        return rows.drawn(pb, 5) && changed_in(metric, pb, x0, x1, band(3), band(3) + 22) >= 10;
    });
    ASSERT_NE(imperial, nullptr) << "the speed row kept its unit\n" << run.output();
    // (The position rows may move a little between fixes: dead reckoning.)
    EXPECT_GT(changed_in(metric, imperial, x0, x1, band(4), band(4) + 22), 10) << "distance";
    EXPECT_EQ(changed_in(metric, imperial, x0, x1, band(2), band(2) + 22), 0) << "heading";
    if (std::getenv("XR_GPS_SHOTS") != nullptr) {
        gdk_pixbuf_save(metric, "/tmp/gpsdlg_route_km.png", "png", nullptr, nullptr);
        gdk_pixbuf_save(imperial, "/tmp/gpsdlg_route_mi.png", "png", nullptr, nullptr);
    }
    g_object_unref(imperial);
    g_object_unref(metric);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

bool can_connect(int family, const void* addr, socklen_t len)
{
    const int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = connect(s, static_cast<const sockaddr*>(addr), len) == 0;
    close(s);
    return ok;
}

// One second of a receiver at second `s` of the minute: the four satellites
// of receiver_second, or satellite 5 alone.
std::string logged_second(int s, bool four)
{
    char t[16];
    std::snprintf(t, sizeof t, "1200%02d.00", s);
    const std::string time = t;
    return nmea("GPRMC," + time + ",A,3059.7000,N,02400.0480,W,36.0,90.0,111226,,") +
           nmea("GPGGA," + time + ",3059.7000,N,02400.0480,W,1,04,1.0,10.0,M,0.0,M,,") +
           (four ? nmea("GPGSA,A,3,05,12,,,,,,,,,,,2.0,1.0,1.5") +
                       nmea("GPGSV,1,1,04,05,90,000,45,12,00,120,30,20,45,210,20,28,10,300,")
                 : nmea("GPGSA,A,3,05,,,,,,,,,,,,2.0,1.0,1.5") + nmea("GPGSV,1,1,01,05,90,000,45"));
}

// The real helper talks to gpsd, which gpsfake feeds from a receiver log on
// a private port (a private system bus for the helper): six seconds of four
// satellites, six of satellite 5 alone, over and over.
class GpsdStatusTest : public GpsStatusTest {
protected:
    void install_receiver() override
    {
        using namespace xr_test;
        const std::string dir = root.make_dirs("/daemons");
        const std::string socket_path = dir + "/bus";
        std::ofstream(dir + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << socket_path
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
               "<allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "</policy></busconfig>\n";
        const int log = open((dir + "/daemons.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_TRUE(system_bus.start(dies_with_test({"dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork",
                                                     "--nopidfile", "--nosyslog"}),
                                     {}, -1, log, log));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        socket_path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
        ASSERT_TRUE(wait_for([&] { return can_connect(AF_UNIX, &addr, sizeof(addr)); }));
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket_path).c_str(), 1);

        std::string text;
        for (int i = 0; i < 12; ++i)
            text += logged_second(i, i < 6);
        std::ofstream(dir + "/receiver.nmea") << text;
        // gpsfake names its control socket by its process id in TMPDIR, and
        // gpsd, no longer root, leaves it behind: one left in /tmp under the
        // same id made gpsfake go on without handing the receiver over, so it
        // goes in the test's folder. The port stays held until gpsd listens
        // on it (another try when another program took it first).
        static const bool ipc_namespace = Process::run_ok({"unshare", "--ipc", "true"});
        bool listening = false;
        for (int attempt = 0; attempt < 3 && !listening; ++attempt) {
            if (gpsfake.running())
                ::kill(-gpsfake.pid(), SIGKILL);
            gpsfake.wait(std::chrono::seconds(5));
            held = std::make_unique<XrReservedPort>();
            ASSERT_NE(held->port(), 0);
            std::vector<std::string> argv;
            if (ipc_namespace)
                argv = {"unshare", "--ipc"};
            // -n: gpsd opens the receiver as soon as gpsfake hands it over.
            for (const char* a : {"gpsfake", "-q", "-n", "-P"})
                argv.push_back(a);
            argv.push_back(std::to_string(held->port()));
            argv.push_back("-c");
            argv.push_back("0.25"); // four sentences a second
            argv.push_back(dir + "/receiver.nmea");
            ASSERT_TRUE(gpsfake.start(dies_with_test(argv), {"TMPDIR=" + dir}, -1, log, log, true));
            listening = xr_wait_port_listener(gpsfake.pid(), *held, std::chrono::seconds(20)) == XrPortListener::OURS;
        }
        close(log);
        ASSERT_TRUE(listening) << std::ifstream(dir + "/daemons.log").rdbuf();
        const int port = held->port();
        setenv("KESTROVA_GPSD_PORT", std::to_string(port).c_str(), 1);
        root.make_dirs("/usr/libexec");
        fs::create_symlink(XR_GPSD_HELPER_PROGRAM, root.dir() + "/usr/libexec/kestrova-gpsd-helper");
    }

    void TearDown() override
    {
        unsetenv("KESTROVA_GPSD_PORT");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        // gpsfake runs gpsd in its own process group.
        if (gpsfake.running())
            ::kill(-gpsfake.pid(), SIGTERM);
        gpsfake.wait(std::chrono::seconds(5));
    }

    xr_test::Process system_bus;
    xr_test::Process gpsfake;
    std::unique_ptr<xr_test::XrReservedPort> held;
};

// The bars and the sky plot follow the log: satellites 5 and 12 used (two
// green bars, 12 on the horizon to the right), then 5 alone (one green bar,
// nothing at 12's place), then both again.
TEST_F(GpsdStatusTest, BarsAndSkyPlotFollowTheReceiverLog)
{
    open_window();
    ASSERT_TRUE(wait_output_for("GPS status window shown", 10)) << run.output();
    const Rect w = shown_window_rect();
    ASSERT_GT(w.w, 300) << run.output();
    auto twelve_shown = [](GdkPixbuf* pb, const Reading& r) {
        return box_near(pb, r.sky_cx + r.sky_r - 10, r.sky_cy, is_used_green);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Reading both;
        EXPECT_TRUE(wait_reading(30, w, [&](GdkPixbuf* pb, const Reading& r) {
            both = r;
            return r.green_bars.size() == 2 && r.sky_r > 0 && twelve_shown(pb, r) &&
                   box_near(pb, r.sky_cx, r.sky_cy, is_used_green);
        })) << "green bars " << both.green_bars.size() << "\n" << run.output();
        if (both.green_bars.size() == 2) {
            EXPECT_NEAR(both.green_bars[1], both.green_bars[0] * 12.0 / 18.0, 2.5);
        }
        EXPECT_TRUE(wait_reading(30, w, [&](GdkPixbuf* pb, const Reading& r) {
            return r.green_bars.size() == 1 && r.sky_r > 0 && !twelve_shown(pb, r) &&
                   box_near(pb, r.sky_cx, r.sky_cy, is_used_green);
        })) << run.output();
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
