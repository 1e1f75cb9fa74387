// A service exchange that goes wrong, in the whole program: the user
// updates the safety cameras from the menu (keys through the X server)
// against the loopback service server, which either refuses the request
// with its own error or accepts it and never answers. The banner over the
// map gives the server's title, or the translated time-out text once the
// server time-out of the settings has passed (never a message key);
// nothing is installed, and the program goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "servicesim_drive.h"

namespace fs = std::filesystem;

namespace {

using namespace servicesim_drive;

struct Case {
    const char* name;
    const char* scenario;
    std::vector<std::string> server_args;
    const char* banner;   // the text on screen
    int min_seconds;      // not before this many seconds after the request
};

class ServiceErrorTest : public XrServiceDriveTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ServiceErrorTest, TheFailureIsShownAsABannerAndNothingIsInstalled)
{
    const Case& c = GetParam();
    ASSERT_TRUE(serve(c.scenario, c.server_args, {{"timeout", "30"}}));

    run.start({"KESTROVA_DRIVE_TRACK=" + track});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    // The request comes after this (a loaded machine may show it late: the
    // time is counted from before it).
    const auto asked = std::chrono::steady_clock::now();
    select_camera_update();
    ASSERT_TRUE(wait_output(run, "service update 3 requested", 60)) << run.output();

    // The banner, on screen (read back through the X server) from when the
    // line is written.
    const std::string line = std::string("banner service result 1 gtk-stop: ") + c.banner + "\n";
    std::set<std::string> titles;
    ASSERT_TRUE(wait_output_and_titles(run, line, 90, titles)) << run.output();
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_GE(after, c.min_seconds) << run.output();
    std::string names;
    const bool shown = titles.count(c.banner) > 0 || wait_window_named(c.banner, names);
    EXPECT_TRUE(shown) << "windows: " << names << "\n" << run.output();

    EXPECT_FALSE(fs::exists(root.dir() + "/media/mmc2/map/mapdata/poi/speedcams/speedcams.poi")) << run.output();
    EXPECT_EQ(run.wait_exit(1), -1) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, ServiceErrorTest,
    ::testing::Values(
        // The server answers with an error reply of its own: its title.
        Case{"Refused", "fail 10\n", {}, "Service unavailable", 0},
        // The server takes the request and never answers: the time-out of
        // the settings (30 s, the shortest it offers) ends the exchange.
        Case{"Stalled", "", {"--stall-after", "0"}, "The operation timed out.", 30}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
