// The traffic display state drawn by the route layer into an 800x480 screen:
// its box lies in the free map area right of the window's buttons, its delay
// disc and its distance do not cover each other, and a state taller than the
// status line leaves it and the panels below it in place; the blinking box
// stands above the state with its sign beside its framed distance.
#include <gtest/gtest.h>

#include <string>

#include "common/bmloader/xr_bitmap_loader.h"
#include "common/gdi/gdi_test_dc.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_routelayer_draw.h"
#include "common/map/xr_trafficlayout.h"
#include "map_test_support.h"
#include "routelayer_test_support.h"
#include "support/xr_temp_root.h"
#include "tools/mapstyle/xr_routelayer_pictures.h"

using namespace xr_map_test;

namespace routelayer_trafficbox {

constexpr XrColorHandle kGround = 0xC0C0C0;
const XrColorHandle kBox = XrGDI::rgb(255, 255, 105);
const XrColorHandle kDiscWhite = XrGDI::rgb(255, 255, 255);
const XrColorHandle kTextBlack = XrGDI::rgb(0, 0, 0);
const XrColorHandle kNear = XrGDI::rgb(255, 255, 0);

std::uint32_t g_now = 500000;
std::uint32_t test_now() { return g_now; }

struct RouteLayerTrafficBox : ::testing::Test {
    void SetUp() override
    {
        XR_REQUIRE_DISPLAY();
        register_fonts();
        std::string error;
        ASSERT_TRUE(
            xr_register_route_layer_pictures(XR_ROUTELAYER_IMAGES, XR_ROUTELAYER_IDS, root.make_dirs("/images"), error))
            << error;
        set_up_view(view);
        // The full-screen layout's metrics on an 800x480 window.
        xr_set_traffic_reference_size(800, 480);
        xr_set_traffic_layout_variant(12);
        layer = std::make_unique<XrRouteLayer>(&loop, nullptr, 1, nullptr, nullptr);
        layer->set_tick_source(test_now);
        ASSERT_TRUE(layer->initialize(nullptr, nullptr));
        access = std::make_unique<RouteLayerSetup>(*layer);
        target = std::make_unique<XrTestDC>(800, 480, kGround);
        route_test::set_route(*layer, route_test::make_route(points, 3));
        access->set_guidance(1, 150, L"North Street");
    }
    void TearDown() override
    {
        access.reset();
        layer.reset();
        xr_set_traffic_reference_size(0, 0);
        xr_set_traffic_layout_variant(0);
        XrBitmapLoader::shutdown();
    }
    // A jam on the current road 700 m long; after the "no traffic" state's
    // time the next draw takes its state.
    void jam_on_the_road()
    {
        XrTrafficCRecord c;
        c.present = true;
        c.text = XrString(L"Stationary traffic");
        c.distance = 700;
        c.id = 5;
        layer->set_info_record(c);
        g_now += 4000;
        target->clear(kGround);
        layer->draw(target->dc, &view);
    }
    static int status_height() { return XrGDI::measure_text(xr_routelayer::font_of(31), L"Xg").height * 5 / 4; }

    XrTempRoot root;
    RouteTestLoop loop;
    XrMapView view;
    std::unique_ptr<XrRouteLayer> layer;
    std::unique_ptr<RouteLayerSetup> access;
    std::unique_ptr<XrTestDC> target;
    route_test::RoutePoints points{at(-200, -50), at(100, -50), at(100, 100)};
};

} // namespace routelayer_trafficbox

using routelayer_trafficbox::RouteLayerTrafficBox;

TEST_F(RouteLayerTrafficBox, TheStateLiesInTheFreeMapAreaWithItsDiscBesideItsDistance)
{
    using namespace routelayer_trafficbox;
    jam_on_the_road();
    const XrTestPixels px(target->dc);
    // The box: right of the window's left column of buttons, on the screen.
    const XrRectangle box = px.box_of(kBox);
    ASSERT_GT(px.count(kBox), 1000);
    const int column =
        std::max(XrMapWindow::get_ctrl_rectangle_of(0, 0).right, XrMapWindow::get_ctrl_rectangle_of(0, 1).right);
    EXPECT_GE(box.left, column);
    EXPECT_LE(box.bottom, 480);
    EXPECT_GT(box.top, 480 / 2); // at the bottom, clear of the guidance box

    // The white delay disc inside the box, and nothing but white inside it.
    XrRectangle disc(800, 480, 0, 0);
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (px.at(x, y) == kDiscWhite) {
                disc.left = std::min(disc.left, x);
                disc.top = std::min(disc.top, y);
                disc.right = std::max(disc.right, x + 1);
                disc.bottom = std::max(disc.bottom, y + 1);
            }
    ASSERT_GT(disc.right - disc.left, 8);
    const int cx = (disc.left + disc.right) / 2, cy = (disc.top + disc.bottom) / 2;
    const int r = (disc.right - disc.left) / 2 - 3;
    int covered = 0;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r && px.at(x, y) != kDiscWhite)
                ++covered;
    EXPECT_EQ(covered, 0);
    // The distance in black right of the disc, inside the box.
    EXPECT_GT(px.count(kTextBlack, disc.right + 1, box.top + 1, box.right - 1, box.bottom - 1), 20);
}

TEST_F(RouteLayerTrafficBox, AStateTallerThanTheStatusLineLeavesItAndThePanelsBelowInPlace)
{
    using namespace routelayer_trafficbox;
    const int line = status_height() + 6;
    target->clear(kGround);
    layer->get_drawer().draw_guidance_box(target->dc, XrPoint(800, 480), layer->get_current_directive(), 150);
    int top = 0, band = 0, value = 0;
    layer->get_drawer().get_panel_sizes(top, band, nullptr, &value);
    const int plain_top = top;
    const XrColorHandle status = XrTestPixels(target->dc).at(400, 2);
    EXPECT_NE(status, kGround);
    EXPECT_EQ(XrTestPixels(target->dc).at(400, line), kNear);

    jam_on_the_road();
    layer->get_drawer().get_panel_sizes(top, band, nullptr, &value);
    // The state's box is taller than the status line, but it is drawn in
    // the free map area's bottom-left corner: the status line stays.
    ASSERT_GT(value, status_height());
    target->clear(kGround);
    layer->get_drawer().draw_guidance_box(target->dc, XrPoint(800, 480), layer->get_current_directive(), 150);
    const XrTestPixels px(target->dc);
    EXPECT_EQ(px.at(400, 2), status);
    EXPECT_EQ(px.at(400, line), kNear);
    layer->get_drawer().get_panel_sizes(top, band, nullptr, &value);
    EXPECT_EQ(top, plain_top);
}

TEST_F(RouteLayerTrafficBox, TheBlinkingBoxStandsAboveTheStateWithItsSignBesideItsDistance)
{
    using namespace routelayer_trafficbox;
    // The sign's yellow and the yellow frame's edge in the generated pictures.
    const XrColorHandle sign = XrGDI::rgb(255, 210, 0);
    const XrColorHandle frame = XrGDI::rgb(120, 90, 0);
    XrTrafficARecord a;
    a.present = true;
    a.distance = 700;
    a.id = 7;
    a.text = XrString(L"Stationary traffic");
    layer->set_info_record2(a);
    // The box blinks every 3 s; after its first change of phase it shows, and
    // the state has taken the event and slid into place.
    bool shown = false;
    for (int i = 0; i < 4 && !shown; ++i) {
        g_now += 2500;
        target->clear(kGround);
        layer->draw(target->dc, &view);
        const XrTestPixels drawn(target->dc);
        shown = drawn.count(sign) > 50 && drawn.count(kBox) > 1000;
    }
    ASSERT_TRUE(shown);
    const XrTestPixels px(target->dc);
    const XrRectangle s = px.box_of(sign), f = px.box_of(frame), state = px.box_of(kBox);
    const int column =
        std::max(XrMapWindow::get_ctrl_rectangle_of(0, 0).right, XrMapWindow::get_ctrl_rectangle_of(0, 1).right);
    // Right of the buttons, above the state's box, the sign left of the frame.
    EXPECT_GE(s.left, column);
    EXPECT_LE(std::max(s.bottom, f.bottom), state.top);
    EXPECT_LE(s.right, f.left);
    // The distance in black inside the frame, none of it under the sign.
    EXPECT_GT(px.count(kTextBlack, f.left, f.top, f.right, f.bottom), 20);
    EXPECT_EQ(px.count(kTextBlack, s.left, s.top, s.right, s.bottom), 0);
}
