// Traffic ahead on the route in the whole program: the navigator drives a
// route along the demo map's motorway with the loopback service server as
// its service host (route searches not using traffic, so the route keeps
// the jam). A jam far ahead shows in the strip along the route beside the
// status icon but is not yet warned of; within 2500 m the warning box and the
// blinking traffic box come with its sound, and within 500 m the sound comes again; when the jam ends,
// the warning and the strip go.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "servicesim_drive.h"

namespace fs = std::filesystem;

namespace {

using namespace servicesim_drive;

bool near(int value, int want, int tolerance) { return std::abs(value - want) <= tolerance; }

// Pixels of a colour on the screen.
int pixels_of(GdkPixbuf* pb, int r, int g, int b, int tolerance)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x) {
            const XrRgb c = pb_px.at(x, y);
            if (near(c.r, r, tolerance) && near(c.g, g, tolerance) && near(c.b, b, tolerance))
                ++n;
        }
    return n;
}

// The strip's green line, the status icon's green lamp (data current), and
// the warning box's light yellow.
int strip_pixels(GdkPixbuf* pb) { return pixels_of(pb, 0, 192, 0, 6); }
int lamp_pixels(GdkPixbuf* pb) { return pixels_of(pb, 40, 200, 80, 6); }
int box_pixels(GdkPixbuf* pb) { return pixels_of(pb, 255, 255, 105, 4); }
// The yellow frame of the blinking traffic box with the distance.
int frame_pixels(GdkPixbuf* pb) { return pixels_of(pb, 255, 220, 0, 4); }

// Pixels of the jam's icon (its purple) beside the strip's line.
int strip_icon_pixels(GdkPixbuf* pb)
{
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int line_x = -1, most = 0;
    const XrPixels pb_px(pb);
    for (int x = 0; x < w; ++x) {
        int n = 0;
        for (int y = 0; y < h; ++y) {
            const XrRgb c = pb_px.at(x, y);
            n += near(c.r, 0, 6) && near(c.g, 192, 6) && near(c.b, 0, 6);
        }
        if (n > most)
            most = n, line_x = x;
    }
    int n = 0;
    for (int y = 0; line_x >= 0 && y < h; ++y)
        for (int x = std::max(0, line_x - 12); x <= std::min(w - 1, line_x + 12); ++x) {
            const XrRgb c = pb_px.at(x, y);
            n += near(c.r, 150, 8) && near(c.g, 0, 8) && near(c.b, 190, 8);
        }
    return n;
}

// The user's settings: the loopback server, traffic on, searches that do not
// avoid traffic.
bool point_at(const XrTempRoot& root, int port)
{
    return write_user_settings(root, {{"address", "127.0.0.1"},
                                      {"httpport", std::to_string(port)},
                                      {"trafficenabled", "1"},
                                      {"routingoption", "0"}});
}

class TrafficWarningTest : public XrDemoDriveTest {
protected:
    void start(const std::string& scenario, const std::string& track_points, const std::string& destination)
    {
        const std::string services = root.make_dirs("/services");
        server = std::make_unique<ServiceServer>(
            services, scenario, std::vector<std::string>{"--map", XrTempRoot::stage_dir() + "/usr/share/kestrova/atlantis"});
        ASSERT_NE(server->port, 0);
        ASSERT_TRUE(point_at(root, server->port));
        const std::string parked = root.write_file("/parked.csv", track_points);
        capture = root.make_dirs("/capture");
        run.start({"KESTROVA_DRIVE_TRACK=" + parked, "KESTROVA_DRIVE_DESTINATION=" + destination,
                   "KESTROVA_ESD_CAPTURE=" + capture});
        ASSERT_TRUE(xr_wait_map(run)) << run.output();
    }

    std::vector<std::string> warnings()
    {
        if (prompts.empty() && fs::is_directory(root.dir() + card_voice))
            prompts = load_prompts(root.dir() + card_voice, {"tf_warning"});
        return heard(capture, prompts);
    }

    std::unique_ptr<ServiceServer> server;
    std::string capture;
    std::map<std::string, Bytes> prompts;
};

// The eastbound Atlantic Motorway: the drive starts 500 m east of its west
// end; the jam lies between its junctions 3400 m and 3800 m east of that end,
// so it starts 2900 m ahead, and the scenario ends it at the server's 75th
// second (the service drops it at its next minute's housekeeping).
TEST_F(TrafficWarningTest, AJamFarAheadIsInTheStripThenWarnedOfAndGoesWhenItEnds)
{
    ASSERT_NO_FATAL_FAILURE(start("0 jam 1 30.988322 -24.0021 101 15 Stationary traffic\n75 expire 1\n",
                                  "0,30.988322,-24.032488\n", "30.988322,-23.9600"));

    // Far ahead: the strip with the jam beside the status icon, no box and
    // nothing heard.
    int strip = 0, icon = 0, lamp = 0, box = 0;
    ASSERT_TRUE(run.wait_screen(60, [&](GdkPixbuf* pb) {
        strip = strip_pixels(pb);
        icon = strip_icon_pixels(pb);
        lamp = lamp_pixels(pb);
        box = box_pixels(pb);
        return strip > 40 && icon > 20 && lamp > 40;
    })) << strip << " " << icon << " " << lamp << "\n"
        << run.output();
    EXPECT_LT(box, 20);
    int frame = 0;
    ASSERT_TRUE(run.wait_screen(5, [&](GdkPixbuf* pb) {
        frame = frame_pixels(pb);
        return true;
    }));
    EXPECT_LT(frame, 20);
    ASSERT_TRUE(warnings().empty()) << run.output();

    // Within 2500 m: the box and its sound, once.
    const bool boxed = run.wait_screen(60, [&](GdkPixbuf* pb) {
        box = box_pixels(pb);
        return box > 100;
    });
    EXPECT_TRUE(boxed) << box << "\n" << run.output();
    // And the blinking traffic box under the guidance box.
    EXPECT_TRUE(run.wait_screen(30, [&](GdkPixbuf* pb) {
        frame = frame_pixels(pb);
        return frame > 100;
    })) << frame << "\n"
        << run.output();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (warnings().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(warnings(), std::vector<std::string>{"tf_warning"}) << run.output();

    // The jam ends: no box, no strip (the strip is drawn only for events).
    EXPECT_TRUE(run.wait_screen(120, [&](GdkPixbuf* pb) {
        strip = strip_pixels(pb);
        box = box_pixels(pb);
        return strip < 10 && box < 20;
    })) << strip << " " << box << "\n"
        << run.output();
    EXPECT_EQ(warnings(), std::vector<std::string>{"tf_warning"}) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The same motorway: the drive starts 400 m east of its west end and the
// jam lies between its junctions 1300 m and 3400 m east of that end, 900 m
// ahead (the first level); some 33 s later the drive is within 500 m of it.
// The sound comes at each level, twice in all.
TEST_F(TrafficWarningTest, EachLevelCloserSoundsTheWarningOnce)
{
    ASSERT_NO_FATAL_FAILURE(start("0 jam 1 30.988322 -24.024104 101 15 Stationary traffic\n",
                                  "0,30.988322,-24.033536\n", "30.988322,-23.9600"));
    std::vector<std::string> sounds;
    const auto first_until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((sounds = warnings()).empty() && std::chrono::steady_clock::now() < first_until)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(sounds.size(), 1u) << run.output();
    const auto first = std::chrono::steady_clock::now();
    const auto second_until = first + std::chrono::seconds(90);
    while ((sounds = warnings()).size() < 2 && std::chrono::steady_clock::now() < second_until)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(sounds, (std::vector<std::string>{"tf_warning", "tf_warning"})) << run.output();
    // Not at once: the drive had to come 400 m closer.
    EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::seconds(20));
    // Driving into the jam sounds nothing more.
    std::this_thread::sleep_for(std::chrono::seconds(15));
    EXPECT_EQ(warnings().size(), 2u) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
