// A service request from the menu as a person makes it (menu key, arrows,
// Return through the X server): the request goes to the online service, and
// its result comes back as a banner over the map, read from the X server.
// Without a service server the request fails: the banner says so, with the
// stop icon, and the program goes on running.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "servicesim_drive.h"

namespace {

using namespace servicesim_drive;

TEST(ServiceBannerTest, FailedSafetyCameraUpdateShowsStopBanner)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrSessionBus bus;
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    XrNavigatorRun run(root);
    // The service server is this machine, where nothing listens on its port.
    ASSERT_TRUE(write_user_settings(root, {{"address", "127.0.0.1"}, {"httpport", "1"}}));
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    select_camera_update();
    ASSERT_TRUE(wait_output(run, "service update 3 requested", 60)) << run.output();

    // The titles on screen from then on: the banner stays three seconds.
    std::set<std::string> titles;
    ASSERT_TRUE(wait_output_and_titles(run, "banner service result 1 gtk-stop: ", 60, titles)) << run.output();
    const std::string out = run.output();
    const size_t at = out.find("banner service result 1 gtk-stop: ");
    const std::string text = out.substr(at + 34, out.find('\n', at) - at - 34);
    EXPECT_FALSE(text.empty()) << out;
    EXPECT_EQ(text.find("r_str_"), std::string::npos) << text;

    // The banner is on screen with that text.
    std::string names;
    const bool shown = titles.count(text) > 0 || wait_window_named(text, names);
    EXPECT_TRUE(shown) << "windows: " << names << "\n" << out;

    // The program goes on and ends normally.
    EXPECT_EQ(run.wait_exit(2), -1) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
