// The guidance screen laid out for the window as it really is: full screen
// (800 x 480) and windowed (the 696 x 420 that the window manager gives it),
// by day and by night, in right- and left-hand traffic, on the demo drive,
// before a signposted motorway exit and with a jam ahead (the route's
// traffic strip and the traffic display). On every settled frame of the
// drive the draw record shows: no text of the guidance lies on another text,
// on a button or partly under a picture of the guidance; every such text
// lies inside the window; every button lies whole inside the window with
// nothing drawn over it. The status line's figure, the speed and the scene's
// own panel (signpost, jam) are seen. The zoom buttons take the taps where
// they are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "draw_record.h"
#include "servicesim_drive.h"

namespace guidance_layout {

using draw_record::Frame;
using draw_record::Item;
using draw_record::Pt;
using namespace servicesim_drive;

// What draws the guidance and the buttons over the map.
bool is_guidance(const Item& item) { return item.owner == "route_layer" || item.owner == "route_overlays"; }
bool is_button(const Item& item) { return !item.text && (item.owner == "touch_ctrl" || item.owner == "window"); }

struct Box {
    double l = 0, t = 0, r = 0, b = 0;
};

Box box_of(const Item& item)
{
    Box b;
    draw_record::bounds(item, b.l, b.t, b.r, b.b);
    return b;
}

// Boxes that share more than their edges (a pixel's overlap is left to the
// letters' anti-aliasing).
bool meet(const Box& a, const Box& b) { return a.l < b.r - 1 && b.l < a.r - 1 && a.t < b.b - 1 && b.t < a.b - 1; }
bool inside(const Box& a, const Box& b) { return a.l >= b.l && a.t >= b.t && a.r <= b.r && a.b <= b.b; }
bool within(const Box& a, int width, int height)
{
    return a.l >= -1 && a.t >= -1 && a.r <= width + 1 && a.b <= height + 1;
}

std::string describe(const Item& item)
{
    const Box b = box_of(item);
    char where[96];
    std::snprintf(where, sizeof where, " (%.0f,%.0f)-(%.0f,%.0f)", b.l, b.t, b.r, b.b);
    return item.owner + (item.text ? " '" + item.words + "'" : std::string(" picture")) + where;
}

// The faults of a frame drawn in a window of that size, one line each.
std::vector<std::string> faults_of(const Frame& f, int width, int height)
{
    std::vector<std::string> out;
    const std::vector<Pt> screen =
        draw_record::oriented({{0, 0}, {double(width), 0}, {double(width), double(height)}, {0, double(height)}});
    std::vector<size_t> buttons;
    for (size_t i = 0; i < f.items.size(); ++i) {
        const Item& item = f.items[i];
        if (!is_button(item))
            continue;
        // A picture drawn inside an earlier button of its owner is a part
        // of it (the GPS state on its button).
        bool part = false;
        for (size_t k : buttons)
            part = part || (f.items[k].owner == item.owner && inside(box_of(item), box_of(f.items[k])));
        if (!part)
            buttons.push_back(i);
    }
    for (size_t k : buttons) {
        const Item& button = f.items[k];
        if (!within(box_of(button), width, height))
            out.push_back("button outside the window: " + describe(button));
        for (size_t m : buttons)
            if (m > k && meet(box_of(button), box_of(f.items[m])))
                out.push_back("buttons on each other: " + describe(button) + ", " + describe(f.items[m]));
        // Nothing of the guidance drawn over it after it.
        for (size_t j = k + 1; j < f.items.size(); ++j) {
            const Item& later = f.items[j];
            if (!later.text && !is_button(later) && meet(box_of(button), box_of(later)))
                out.push_back(describe(later) + " over the button " + describe(button));
        }
    }
    for (size_t i = 0; i < f.items.size(); ++i) {
        const Item& a = f.items[i];
        if (!a.text || !is_guidance(a))
            continue;
        if (!within(box_of(a), width, height))
            out.push_back("text outside the window: " + describe(a));
        for (size_t k : buttons)
            if (meet(box_of(a), box_of(f.items[k])))
                out.push_back(describe(a) + " and the button " + describe(f.items[k]));
        // A picture or box of the guidance drawn later hides it whole or not
        // at all.
        for (size_t j = i + 1; j < f.items.size(); ++j) {
            const Item& later = f.items[j];
            if (!later.text && is_guidance(later) && meet(box_of(a), box_of(later)) &&
                !draw_record::covers(later, draw_record::shrunk(a.corners, 1.0)))
                out.push_back(describe(a) + " partly under " + describe(later));
        }
        const std::vector<Pt> pa = draw_record::oriented(draw_record::shrunk(a.corners, 1.0));
        for (size_t j = i + 1; j < f.items.size(); ++j) {
            const Item& b = f.items[j];
            // The copies of a text with a halo lie on each other.
            if (!b.text || !is_guidance(b) || (b.owner == a.owner && b.words == a.words))
                continue;
            std::vector<Pt> meeting =
                draw_record::intersection(pa, draw_record::oriented(draw_record::shrunk(b.corners, 1.0)));
            if (!meeting.empty())
                meeting = draw_record::intersection(draw_record::oriented(meeting), screen);
            if (meeting.empty())
                continue;
            bool hidden = false;
            for (size_t k = i + 1; k < j && !hidden; ++k)
                hidden = !f.items[k].text && draw_record::covers(f.items[k], meeting);
            if (!hidden)
                out.push_back(describe(a) + " under " + describe(b));
        }
    }
    return out;
}

bool guided(const Frame& f)
{
    for (const Item& item : f.items)
        if (item.text && item.owner == "route_overlays")
            return true;
    return false;
}

// The status line's figure: the remaining time or distance at its right end.
bool status_figure(const Frame& f)
{
    for (const Item& item : f.items) {
        if (!item.text || item.owner != "route_layer" || box_of(item).b > 32)
            continue;
        const std::string& w = item.words;
        if (w.find("min") != std::string::npos || (w.size() > 2 && w.compare(w.size() - 2, 2, " m") == 0) ||
            w.find(" km") != std::string::npos)
            return true;
    }
    return false;
}

bool has_text(const Frame& f, const char* owner, const std::string& words)
{
    for (const Item& item : f.items)
        if (item.text && item.owner == owner && item.words.find(words) != std::string::npos)
            return true;
    return false;
}

// The night map: most of the map's part dark.
bool night_map(GdkPixbuf* pb, int x0, int y0)
{
    int dark = 0, all = 0;
    const XrPixels pb_px(pb);
    for (int y = y0 + 100; y < y0 + 300; y += 5)
        for (int x = x0 + 100; x < x0 + 400; x += 5) {
            const XrRgb c = pb_px.at(x, y);
            dark += c.r < 90 && c.g < 90 && c.b < 90;
            ++all;
        }
    return dark * 2 > all;
}

enum class Scene { demo, signpost, jam };

struct Case {
    const char* name;
    bool windowed;
    bool night;
    bool left_hand;
    Scene scene;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string lat_lon(double x, double y)
{
    const double m_per_deg = 111320.0;
    char text[64];
    std::snprintf(
        text, sizeof text, "%.7f,%.7f", 31.0 + y / m_per_deg, -24.0 + x / (m_per_deg * std::cos(31.0 * M_PI / 180.0)));
    return text;
}

class GuidanceLayoutTest : public XrServiceDriveTest, public ::testing::WithParamInterface<Case> {
protected:
    // Starts the drive of the case's scene with the draw record on; waits
    // until it is guided and the route's preview is over (the view follows
    // the car again), in the case's window, whose size it gives.
    void start_guided(const Case& c, int& width, int& height)
    {
        ASSERT_NO_FATAL_FAILURE(start_scene(c));
        ASSERT_TRUE(xr_run_loop_until(
            [&] {
                const int shown = run.said("route preview shown");
                return shown > 0 && run.said("route preview ended") >= shown && guided(draw_record::read(record));
            },
            120))
            << run.output();
        width = 800;
        height = 480;
        first = -1;
        if (!c.windowed)
            return;
        xr_focus_window();
        servicesim_drive::xdo("key F6");
        XrXWindow w;
        ASSERT_TRUE(xr_run_loop_until(
            [&] {
                w = xr_main_window();
                return w.width > 0 && w.width < 800;
            },
            30))
            << run.output();
        width = w.width;
        height = w.height;
        // Frames drawn from now on have the window's new size.
        first = draw_record::read(record).number + 1;
    }

    // The next frame drawn after `after` in the window's size, settled (a
    // frame at the same scale before it) and guided; false after `seconds`.
    bool next_frame(long after, Frame& out, int seconds = 60)
    {
        Frame last;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const Frame f = draw_record::read(record);
            if (f.number <= std::max(after, first) || f.number == last.number)
                continue;
            const bool settled = last.number > std::max(after, first) && f.scale == last.scale && f.is_3d == last.is_3d;
            last = f;
            if (settled && guided(f)) {
                out = f;
                return true;
            }
        }
        return false;
    }

    std::vector<std::pair<std::string, std::string>> extra_settings;
    long first = -1;

    // Starts the drive of the case's scene with the draw record on.
    void start_scene(const Case& c)
    {
        std::vector<std::pair<std::string, std::string>> settings = extra_settings;
        if (c.night)
            settings.emplace_back("theme", "1");
        if (c.scene == Scene::jam) {
            // Routes that keep to the jam's road.
            settings.emplace_back("trafficenabled", "1");
            settings.emplace_back("routingoption", "0");
            ASSERT_TRUE(serve(jam_scenario, {}, settings));
        } else if (!settings.empty()) {
            ASSERT_TRUE(write_user_settings(root, settings));
        }
        if (c.left_hand) {
            xr_install_demo_card(root);
            root.write_file("/media/mmc2/map/mapdata/map_settings_v2.txt",
                "REGEDIT4\r\n\r\n[\\settings]\r\nright_side_traffic=0\r\n");
        }
        record = root.dir() + "/draw.txt";
        std::string drive, destination;
        switch (c.scene) {
        case Scene::demo:
            drive = track;
            destination = "30.995,-24.005";
            break;
        case Scene::signpost: {
            // On the motorway's westbound carriageway 480 m before the exit
            // to Atlantis, to the end of its slip road.
            std::string points;
            double t = 0;
            for (double x : {680.0, 660.0, 640.0, 620.0}) {
                points += std::to_string(t) + "," + lat_lon(x, -1330.0) + "\n";
                t += 1.7;
            }
            drive = root.write_file("/motorway.csv", points);
            destination = lat_lon(0.0, -900.0);
            break;
        }
        case Scene::jam:
            drive = xr_write_parked_track(root, xr_track_start(track));
            destination = jam_destination;
            break;
        }
        run.start({"KESTROVA_DRIVE_TRACK=" + drive, "KESTROVA_DRIVE_DESTINATION=" + destination,
            "KESTROVA_DRAW_RECORD=" + record});
    }

    std::string record;
};

TEST_P(GuidanceLayoutTest, NoTextOnTextOrButtonAndEveryButtonWhole)
{
    const Case& c = GetParam();
    int width = 0, height = 0;
    ASSERT_NO_FATAL_FAILURE(start_guided(c, width, height));
    // Every settled frame (two frames in a row at one scale) while guided,
    // until the scene has been seen for a while.
    std::set<std::string> faults;
    int checked = 0, scene_frames = 0, night_frames = 0;
    bool figure = false, speed = false;
    Frame f;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < end && (checked < 6 || scene_frames < 3 || !figure || !speed)) {
        if (!next_frame(f.number, f, 30))
            break;
        const XrXWindow w = xr_main_window();
        if (w.width != width || w.height != height)
            continue;
        for (const std::string& fault : faults_of(f, width, height))
            faults.insert(fault);
        ++checked;
        figure = figure || status_figure(f);
        speed = speed || has_text(f, "route_layer", "km/h");
        bool scene = true;
        if (c.scene == Scene::signpost)
            scene = has_text(f, "route_overlays", "Atlantis Centre");
        if (c.scene == Scene::jam) {
            GdkPixbuf* pb = run.screenshot();
            scene = pb != nullptr && jam_pixels(pb) > 40 && has_text(f, "route_layer", " m");
            if (pb != nullptr)
                g_object_unref(pb);
        }
        scene_frames += scene ? 1 : 0;
        if (c.night) {
            GdkPixbuf* pb = run.screenshot();
            night_frames += pb != nullptr && night_map(pb, w.x, w.y) ? 1 : 0;
            if (pb != nullptr)
                g_object_unref(pb);
        }
    }
    std::string list;
    for (const std::string& fault : faults)
        list += "  " + fault + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults in " << checked << " frames of " << width << " x "
                                << height << ":\n"
                                << list;
    EXPECT_GE(checked, 6) << run.output();
    EXPECT_GE(scene_frames, 3) << "frames showing the scene's panel";
    EXPECT_TRUE(figure) << "the status line's remaining time or distance";
    EXPECT_TRUE(speed) << "the speed";
    if (c.night) {
        EXPECT_GT(night_frames, 0) << "the night map";
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The zoom buttons take the taps where they are drawn, in the column below
// the guidance box and, where it has no room for them, side by side.
class GuidanceZoomTest : public GuidanceLayoutTest { };

TEST_P(GuidanceZoomTest, ZoomButtonsTakeTapsWhereTheyAreDrawn)
{
    const Case& c = GetParam();
    // The scale changes only by the buttons.
    extra_settings = {{"autozoom", "0"}};
    int width = 0, height = 0;
    ASSERT_NO_FATAL_FAILURE(start_guided(c, width, height));
    const XrXWindow w = xr_main_window();
    Frame f;
    ASSERT_TRUE(next_frame(-1, f)) << run.output();
    // Zoom in, then out: the first and the second picture the touch
    // controls draw.
    for (int button : {0, 1}) {
        std::vector<Box> pictures;
        for (const Item& item : f.items)
            if (!item.text && item.owner == "touch_ctrl")
                pictures.push_back(box_of(item));
        ASSERT_GT(pictures.size(), 1u);
        const Box& b = pictures[static_cast<size_t>(button)];
        const int x = w.x + static_cast<int>((b.l + b.r) / 2), y = w.y + static_cast<int>((b.t + b.b) / 2);
        const long before = f.scale;
        servicesim_drive::xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        bool zoomed = false;
        while (!zoomed && next_frame(f.number, f, 30))
            zoomed = button == 0 ? f.scale * 10 < before * 9 : f.scale * 9 > before * 10;
        EXPECT_TRUE(zoomed) << (button == 0 ? "zoom in" : "zoom out") << " at " << x << "," << y << ": scale " << before
                            << " then " << f.scale;
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

INSTANTIATE_TEST_SUITE_P(Screens, GuidanceZoomTest,
    ::testing::Values(Case{"FullScreenDemoDrive", false, false, false, Scene::demo},
        Case{"WindowedSignpost", true, false, false, Scene::signpost}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Screens, GuidanceLayoutTest,
    ::testing::Values(Case{"FullScreenDemoDrive", false, false, false, Scene::demo},
        Case{"WindowedDemoDrive", true, false, false, Scene::demo},
        Case{"FullScreenSignpostByNightLeftHand", false, true, true, Scene::signpost},
        Case{"WindowedSignpost", true, false, false, Scene::signpost},
        Case{"FullScreenJam", false, false, false, Scene::jam},
        Case{"WindowedJamByNightLeftHand", true, true, true, Scene::jam}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace guidance_layout
