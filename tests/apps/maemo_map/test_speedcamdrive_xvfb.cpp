// A speed camera in the whole program: the navigator drives the demo road
// with the loopback service server as its service host; the user updates the
// safety cameras from the menu (keys through the X server), and the server's
// camera (a fixed camera of a 50 km/h limit, alerted at 350 m) is installed.
// The car then waits outside the alert distance, drives on towards the
// camera, and only then hears the camera prompt and sees the alert box.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "servicesim_drive.h"

namespace fs = std::filesystem;

namespace {

using namespace servicesim_drive;

// Pixels of the camera alert box's fill (light red).
int alert_pixels(GdkPixbuf* pb)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x) {
            const XrRgb c = pb_px.at(x, y);
            if (c.r > 248 && std::abs(c.g - 80) < 6 && std::abs(c.b - 80) < 6)
                ++n;
        }
    return n;
}

constexpr double metres_per_degree = 111320.0;

// The demo road runs north along one meridian; the drive's plan in seconds
// of the track: waiting 700 m before the camera while the cameras are
// fetched, driving to 430 m before it, waiting there, then driving past it
// at 12 m/s.
constexpr double camera_along = 1100.0; // metres north of the demo track's start
constexpr double first_wait_end = 50.0;
constexpr double second_wait_start = first_wait_end + (700.0 - 430.0) / 12.0;
constexpr double second_wait_end = 92.0;
constexpr double alert_distance = 350.0;

struct Drive {
    std::string track; // "seconds,lat,lon" lines
    double camera_lat = 0, lon = 0;
    double enters = 0; // track second of the first fix within the alert distance
};

Drive plan(double start_lat, double lon)
{
    Drive d;
    d.lon = lon;
    d.camera_lat = start_lat + camera_along / metres_per_degree;
    auto at = [&](double before) { return d.camera_lat - before / metres_per_degree; };
    std::ostringstream out;
    out.precision(10);
    auto point = [&](double t, double lat) { out << t << ',' << lat << ',' << lon << '\n'; };
    point(0, at(700));
    point(first_wait_end, at(700));
    point(second_wait_start, at(430));
    point(second_wait_end, at(430));
    const double past_end = second_wait_end + (430.0 + 200.0) / 12.0;
    point(past_end, at(-200));
    d.track = out.str();
    d.enters = second_wait_end + std::ceil((430.0 - alert_distance) / 12.0);
    return d;
}

class SpeedCamDriveTest : public XrServiceDriveTest {};

TEST_F(SpeedCamDriveTest, TheCameraIsAlertedAtItsDistanceAndNotBefore)
{
    double start_lat = 0, lon = 0;
    ASSERT_EQ(std::sscanf(xr_track_start(track).c_str(), "%lf,%lf", &start_lat, &lon), 2) << track;
    const Drive drive = plan(start_lat, lon);

    char camera[96];
    std::snprintf(camera, sizeof camera, "0 camera %.7f %.7f 50\n", drive.camera_lat, drive.lon);
    ASSERT_TRUE(serve(camera));

    const std::string drive_track = root.write_file("/camera-drive.csv", drive.track);
    const std::string capture = root.make_dirs("/capture");
    const auto started = std::chrono::steady_clock::now();
    auto seconds_since_start = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    run.start({"KESTROVA_DRIVE_TRACK=" + drive_track, "KESTROVA_ESD_CAPTURE=" + capture});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();

    select_camera_update();
    ASSERT_TRUE(wait_output(run, "banner service result 0", 30)) << run.output();
    // The database is in before the car comes within 430 m of the camera
    // (the track's clock starts after the program, so its time is below
    // ours): what follows looks for nothing heard or drawn before that. A
    // loaded machine may take longer than the first wait to install it.
    ASSERT_LT(seconds_since_start(), second_wait_start) << run.output();
    EXPECT_TRUE(fs::exists(root.dir() + "/media/mmc2/map/mapdata/poi/speedcams/speedcams.poi")) << run.output();

    std::map<std::string, Bytes> prompts;
    std::vector<std::string> sounds;
    auto listen = [&] {
        if (prompts.empty() && fs::is_directory(root.dir() + card_voice))
            prompts = load_prompts(root.dir() + card_voice, {"camera", "ding"});
        sounds = heard(capture, prompts);
    };
    // Until the second wait ends the car is 430 m or more from the camera:
    // nothing is heard, nothing is drawn.
    while (seconds_since_start() < second_wait_end - 1) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        listen();
        ASSERT_TRUE(sounds.empty()) << sounds[0] << " at " << seconds_since_start() << " s\n" << run.output();
    }
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_FALSE(run.wait_screen(1, [](GdkPixbuf* pb) { return alert_pixels(pb) > 100; }));

    // Within the alert distance the camera prompt plays once and the alert
    // box is drawn.
    int pixels = 0;
    const bool drawn = run.wait_screen(static_cast<int>(drive.enters - second_wait_end) + 30, [&](GdkPixbuf* pb) {
        pixels = alert_pixels(pb);
        return pixels > 100;
    });
    const double drawn_at = seconds_since_start();
    EXPECT_TRUE(drawn) << pixels << "\n" << run.output();
    EXPECT_GE(drawn_at, drive.enters) << run.output();
    listen();
    ASSERT_EQ(sounds, std::vector<std::string>{"camera"}) << run.output();

    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
