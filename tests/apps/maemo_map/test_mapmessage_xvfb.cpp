// Messages over the map on the whole program: navigating from the current
// position before the GPS has a fix paints the "GPS is not active yet" box
// in the middle of the map for three seconds while the map goes on under it
// (a zoom is drawn at once, the main loop never held), then the map comes
// back; Help says in a banner that there is none.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "navigator_run.h"

namespace {

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// The shipped message box.
bool is_box(const XrRgb& c) { return c.r == 24 && c.g == 96 && c.b == 160; }

int box_pixels(GdkPixbuf* pb)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 100; y < 380; y += 2)
        for (int x = 150; x < 650; x += 2)
            n += is_box(pb_px.at(x, y));
    return n;
}

class MapMessageTest : public XrNavigatorOnCard<> {
protected:
    MapMessageTest() : XrNavigatorOnCard(XrBus::none) {}
};

TEST_F(MapMessageTest, NavigatingWithoutAFixShowsTheMessageOverAMapThatGoesOn)
{
    // No add-on: nothing but the zoom changes the map under the message.
    xr_card_without_addons(root);
    const std::string probe = root.dir() + "/frames.txt";
    run.start({"KESTROVA_FRAME_PROBE=" + probe});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    xr_focus_window();
    GdkPixbuf* before = xr_settled_screen(run);
    ASSERT_NE(before, nullptr) << run.output();
    EXPECT_EQ(box_pixels(before), 0);
    g_object_unref(before);
    // A long press on the map, then the radial menu's "navigate here".
    ASSERT_FALSE(xr_long_press_menu(620, 120).empty()) << "no radial menu\n" << run.output();
    const double since = xr_epoch_seconds();
    xdo("key --delay 150 Down Return");
    ASSERT_TRUE(run.wait_said("radial menu: command 1")) << run.output();
    GdkPixbuf* shown = run.screen_where(10, [](GdkPixbuf* pb) { return box_pixels(pb) > 5000; });
    ASSERT_NE(shown, nullptr) << run.output();
    EXPECT_NE(run.output().find("GPS is not active yet"), std::string::npos) << run.output();

    // The zoom-in button while the message stands: the map under it is
    // drawn anew at once, the message still over it.
    const auto tapped = std::chrono::steady_clock::now();
    xdo("mousemove 27 27 click 1");
    GdkPixbuf* zoomed = run.screen_where(
        10, [&](GdkPixbuf* pb) { return box_pixels(pb) > 5000 && xr_differing_pixels(shown, pb) > 2000; });
    const double tap_to_zoom_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tapped).count();
    EXPECT_NE(zoomed, nullptr) << "the zoom is not drawn while the message stands\n" << run.output();
    g_object_unref(shown);
    if (zoomed != nullptr)
        g_object_unref(zoomed);

    // It stands for its three seconds, then goes.
    EXPECT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return box_pixels(pb) == 0; })) << run.output();
    // The gaps up to the message's end.
    const std::optional<std::string> gaps = xr_probe_gaps(probe);
    EXPECT_TRUE(gaps.has_value());
    double most_cpu_ms = 0, most_still_ms = 0;
    const XrLoopGap gap = xr_longest_loop_gap(gaps.value_or(""), since, &most_cpu_ms, &most_still_ms);
    std::printf("zoom drawn under the message %.0f ms after the tap; longest main-loop gap while it stood %.0f ms "
                "(%.0f ms of processor time, %s); the longest time the main thread slept in a gap %.0f ms\n",
                tap_to_zoom_ms, gap.ms, gap.cpu_ms, gap.source.c_str(), most_still_ms);
    // The message held the loop for its whole time (3,000 ms) while it
    // slept: the time the main thread neither ran nor waited for a
    // processor in one gap, which a loaded machine does not stretch.
    EXPECT_LT(most_still_ms, 1500) << gap.source;
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Help from the main menu: this device has no help pages, and a banner over
// the map says so for a few seconds instead of nothing.
TEST_F(MapMessageTest, HelpSaysInABannerThatThereIsNone)
{
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    const char* text = "No help is available on this device.";
    // Help is the eighth entry of the menu.
    ASSERT_TRUE(xr_press_menu_key()) << run.output();
    xdo("key --delay 80 Down Down Down Down Down Down Down Down Return");
    ASSERT_TRUE(run.wait_said("menu: r_menu_main_help")) << run.output();
    XrXWindow banner;
    ASSERT_TRUE(xr_run_loop_until([&] { return !(banner = xr_window_titled(text)).id.empty(); }, 20))
        << run.output();
    EXPECT_GE(banner.x, 0);
    EXPECT_GE(banner.y, 0);
    EXPECT_LE(banner.x + banner.width, 800);
    EXPECT_LE(banner.y + banner.height, 480);
    // It goes by itself.
    EXPECT_TRUE(xr_run_loop_until([&] { return xr_window_titled(text).id.empty(); }, 20)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
