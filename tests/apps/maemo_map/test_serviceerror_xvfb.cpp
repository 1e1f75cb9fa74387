// A service exchange that goes wrong, in the whole program: the user
// updates the safety cameras from the menu (keys through the X server)
// against the loopback service server, which either refuses the request
// with its own error or accepts it and never answers. The banner over the
// map gives the server's title, or the translated time-out text once the
// server time-out of the settings has passed (never a message key);
// nothing is installed, and the program goes on.
#include <gtest/gtest.h>

#include <array>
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

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

std::string xdo_read(const std::string& args)
{
    std::string out;
    FILE* p = popen(("xdotool " + args + " 2>/dev/null").c_str(), "r");
    if (p == nullptr)
        return out;
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p) != nullptr)
        out += buf.data();
    pclose(p);
    return out;
}

bool wait_output(const XrNavigatorRun& run, const std::string& text, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (run.output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The names of the visible windows whose name is the text.
bool window_named(const std::string& text, std::string& names)
{
    const std::string windows = xdo_read("search --onlyvisible --name '.'");
    bool shown = false;
    for (std::size_t from = 0; from < windows.size();) {
        const std::size_t end = windows.find('\n', from);
        const std::string id = windows.substr(from, end - from);
        from = end == std::string::npos ? windows.size() : end + 1;
        if (id.empty())
            continue;
        std::string name = xdo_read("getwindowname " + id);
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        names += name + "|";
        shown = shown || name == text;
    }
    return shown;
}

struct Case {
    const char* name;
    const char* scenario;
    std::vector<std::string> server_args;
    const char* banner;   // the text on screen
    int min_seconds;      // not before this many seconds after the request
};

class ServiceErrorTest : public XrDemoDriveTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ServiceErrorTest, TheFailureIsShownAsABannerAndNothingIsInstalled)
{
    const Case& c = GetParam();
    const std::string services = root.make_dirs("/services");
    std::vector<std::string> args = {"--map", XrTempRoot::stage_dir() + "/usr/share/kestrova/atlantis"};
    args.insert(args.end(), c.server_args.begin(), c.server_args.end());
    ServiceServer server(services, c.scenario, args);
    ASSERT_NE(server.port, 0);
    ASSERT_TRUE(write_user_settings(
        root, {{"address", "127.0.0.1"}, {"httpport", std::to_string(server.port)}, {"timeout", "30"}}));

    run.start({"KESTROVA_DRIVE_TRACK=" + track});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    xdo("search --onlyvisible --classname kestrova-navigator windowfocus --sync");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdo("key F4");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    xdo("key --delay 80 Down Down Down Down Down Right Down Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    xdo("key Return");
    ASSERT_TRUE(wait_output(run, "service update 3 requested", 10)) << run.output();
    const auto asked = std::chrono::steady_clock::now();

    const std::string line = std::string("banner service result 1 gtk-stop: ") + c.banner + "\n";
    ASSERT_TRUE(wait_output(run, line, 75)) << run.output();
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_GE(after, c.min_seconds) << run.output();

    // On screen, read back through the X server.
    std::string names;
    bool shown = false;
    for (int i = 0; i < 20 && !shown; ++i) {
        names.clear();
        shown = window_named(c.banner, names);
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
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
