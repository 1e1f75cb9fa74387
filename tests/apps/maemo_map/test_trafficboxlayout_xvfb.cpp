// The traffic box in the whole program: a jam ahead on the route brings the
// traffic box and the traffic display state onto the driver's screen; they
// lie in the free map area, and the guidance panels stay where they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "servicesim_drive.h"

namespace trafficbox_layout {

using namespace servicesim_drive;

class TrafficBoxLayoutTest : public XrServiceDriveTest {};

TEST_F(TrafficBoxLayoutTest, TheBoxAndTheStateStayInTheFreeMapArea)
{
    // Routes that do not avoid traffic: the drive, which follows the route
    // in force, stays on the road of the jam.
    ASSERT_TRUE(serve(jam_scenario, {}, {{"trafficenabled", "1"}, {"routingoption", "0"}}));
    start_parked_drive(jam_destination);
    ASSERT_TRUE(xr_wait_map(run)) << run.output();

    // Frames go to XR_TBOX_SHOTS when it names a folder.
    const char* shots = std::getenv("XR_TBOX_SHOTS");
    int frame = 0;
    EXPECT_TRUE(run.wait_screen(90, [&](GdkPixbuf* pb) { return jam_pixels(pb) > 40; })) << run.output();
    // The traffic display state's box, light yellow, while the jam lies
    // ahead: right of the left column of buttons (the zoom buttons end at x
    // 60), above the bottom bar (from y 421), on five frames.
    int boxes = 0;
    EXPECT_TRUE(run.wait_screen(90, [&](GdkPixbuf* pb) {
        if (shots != nullptr)
            gdk_pixbuf_save(
                pb, (std::string(shots) + "/f" + std::to_string(frame) + ".png").c_str(), "png", nullptr, nullptr);
        ++frame;
        int n = 0, left = 800, bottom = 0;
        const XrPixels pb_px(pb);
        for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
            for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x) {
                const XrRgb c = pb_px.at(x, y);
                if (c.r == 255 && c.g == 255 && c.b == 105) {
                    ++n;
                    left = std::min(left, x);
                    bottom = std::max(bottom, y + 1);
                }
            }
        if (n < 500)
            return false;
        EXPECT_GT(left, 60) << frame;
        EXPECT_LE(bottom, 421) << frame;
        return ++boxes == 5;
    })) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace trafficbox_layout
