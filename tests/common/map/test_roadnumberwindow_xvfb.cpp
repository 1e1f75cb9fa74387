// The road number layer spaces its shields by the map window's size for its
// layout, which beside the route panels is more than the view's.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/gdi/window/window_test_support.h"
#include "roadnumber_fixture.h"

using namespace xr_map_test;

namespace {

class RoadNumberWindowTest : public XrWindowFixture, public RoadNumberMap {
protected:
    int placed(const wchar_t* text) const
    {
        auto it = layer->get_signs().find(text);
        return it != layer->get_signs().end() ? static_cast<int>(it->second.size()) : 0;
    }
    void draw()
    {
        XrDCHandleRec* dc = window->get_window_dc();
        ASSERT_NE(dc, nullptr);
        XrMapView& map_view = RoadNumberMap::view;
        layer->draw(dc, &map_view);
        window->release_window_dc(dc);
    }
};

TEST_F(RoadNumberWindowTest, ShieldsAreSpacedByTheWindowsSizeForItsLayout)
{
    for (int n = 1; n <= 2; ++n)
        layer->set_scheme(n, green_road_number_scheme(1));
    // With a route the windowed layout's map view is 676 x 336 pixels of
    // the window's 696 x 396: the spacing is half the window's smaller side.
    services.route = true;
    window->update_layout();
    ASSERT_EQ(window->get_current_layout(), 3);
    XrMapView& map_view = RoadNumberMap::view;
    map_view.set_screen_size(XrMapWindow::get_view_size_of(3));
    EXPECT_EQ(layer->window_size(&map_view), XrMapWindow::get_nominal_size_of(3));
    const int window_half = std::min(map_view.pixels_to_world(696), map_view.pixels_to_world(396)) / 2;
    const int view_half = std::min(map_view.pixels_to_world(676), map_view.pixels_to_world(336)) / 2;
    ASSERT_GT(window_half, view_half + 2);
    // Two shields of one road farther apart than the view's half side but
    // nearer than the window's: one is shown.
    add_text(*storage, 1, at(0, 0), "A1");
    add_text(*storage, 1, at((window_half + view_half) / 2, 0), "A1");
    draw();
    EXPECT_EQ(placed(L"A1"), 1);

    // The size set for the layer counts before the window's.
    layer->set_window_size(XrSize(800, 480));
    EXPECT_EQ(layer->window_size(&map_view), XrSize(800, 480));
}

} // namespace
