// A simulated drive on the demo map: the map follows the position marker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "navigator_run.h"

namespace {

// A red marker where the vehicle is: the column of the view's centre.
bool marker_near_centre(GdkPixbuf* pb)
{
    const XrPixels pb_px(pb);
    for (int y = 100; y < 420; ++y) {
        for (int x = 385; x < 415; ++x) {
            const XrRgb c = pb_px.at(x, y);
            if (c.r > 200 && c.g < 60 && c.b < 60)
                return true;
        }
    }
    return false;
}

class DriveTest : public XrDemoDriveTest {};

TEST_F(DriveTest, MapFollowsTheMarkerAlongTheTrack)
{

    run.start({"KESTROVA_DRIVE_TRACK=" + track});
    GdkPixbuf* first = run.screen_where(30, marker_near_centre);
    ASSERT_NE(first, nullptr) << run.output();
    // At 12 m/s the map under the marker moves on while the marker stays in
    // the middle.
    int moved = 0;
    EXPECT_TRUE(xr_wait_moved_on(run, first, marker_near_centre, moved)) << moved << " pixels moved\n" << run.output();
    g_object_unref(first);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
