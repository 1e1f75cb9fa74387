// The traffic displays' layout follows the map window's display mode: the
// full-screen variant while the window is full screen, the windowed one
// otherwise, at the size the window last had.
#include "common/gdi/window/window_test_support.h"
#include "common/map/xr_trafficlayout.h"

namespace {

using TrafficLayoutWindowTest = XrWindowFixture;

TEST_F(TrafficLayoutWindowTest, TheVariantFollowsFullScreen)
{
    xr_set_traffic_layout_variant(0); // the window decides
    xr_set_traffic_reference_size(800, 480);
    window->set_fullscreen(false);
    EXPECT_EQ(xr_get_traffic_layout_variant(), 11);
    EXPECT_EQ(xr_traffic_metric_point(1), XrPoint(26, 26));
    window->set_fullscreen(true);
    EXPECT_EQ(xr_get_traffic_layout_variant(), 12);
    EXPECT_EQ(xr_traffic_metric_point(1), XrPoint(22, 22));
    // A variant set by hand holds until it is given back.
    xr_set_traffic_layout_variant(11);
    EXPECT_EQ(xr_get_traffic_layout_variant(), 11);
    xr_set_traffic_layout_variant(0);
    window->set_fullscreen(false);
    xr_set_traffic_reference_size(0, 0);
}

} // namespace
