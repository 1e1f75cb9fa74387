// The compass without a route: a tap on it switches north up on and off,
// as the menu's entry does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "navigator_run.h"
#include "touch_tour.h"

namespace {

// The needle's centre without a route (full screen) and the part of its red
// half just above that centre when the map is north up.
constexpr int kNeedleX = 130, kNeedleY = 397;

// With XR_TEST_SHOTS set, the screen is kept there under the name.
void keep_shot(XrNavigatorRun& run, const char* name)
{
    const char* dir = std::getenv("XR_TEST_SHOTS");
    if (dir == nullptr)
        return;
    if (GdkPixbuf* pb = run.screenshot()) {
        gdk_pixbuf_save(pb, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
    }
}

int red_above_centre(GdkPixbuf* pb)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = kNeedleY - 15; y <= kNeedleY - 9; ++y)
        for (int x = kNeedleX - 4; x <= kNeedleX + 2; ++x) {
            const XrRgb c = pb_px.at(x, y);
            n += c.r > 180 && c.g < 90 && c.b < 90;
        }
    return n;
}

// The stored orientation without a route (1 north up, 0 with the heading),
// or -1 when the file does not hold it.
int stored_north(const std::string& settings)
{
    const std::string key = "map_orientation_to_north=";
    const size_t at = settings.find(key);
    return at == std::string::npos ? -1 : settings[at + key.size()] - '0';
}

class CompassTest : public XrNavigatorOnMap<> {
protected:
    // Waits until the settings file holds the orientation.
    bool wait_stored(int wanted)
    {
        return xr_run_loop_until([&] { return stored_north(XrTempRoot::read_file(settings_file)) == wanted; }, 20);
    }

    const std::string settings_file = root.dir() + "/home/user/.kestrova/settings.txt";
};

// Without a route the compass (window control 7) is a button: each tap
// switches between north up and the map turning with the heading, as the
// menu's "north up" does, and the choice is stored.
TEST_F(CompassTest, ATapOnTheCompassTogglesNorthUp)
{
    ASSERT_TRUE(run.wait_screen(30, [](GdkPixbuf* pb) { return red_above_centre(pb) >= 10; })) << run.output();
    keep_shot(run, "compass-north");
    const int first = stored_north(XrTempRoot::read_file(settings_file));
    ASSERT_TRUE(first == 0 || first == 1) << XrTempRoot::read_file(settings_file);
    xr_tour_tap(kNeedleX - 2, kNeedleY);
    EXPECT_TRUE(wait_stored(1 - first)) << run.output();
    xr_tour_tap(kNeedleX - 2, kNeedleY);
    EXPECT_TRUE(wait_stored(first)) << run.output();
    // No heading to turn with: the needle still points up.
    EXPECT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return red_above_centre(pb) >= 10; })) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
