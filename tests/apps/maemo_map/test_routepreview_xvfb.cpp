// The route preview buttons beside the map while guided, as a person uses
// them (input only through the X server): a held button keeps the whole
// route on the map with its frame lit and the street names off the map,
// outlasting the preview's own time; letting go gives the map back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "navigator_run.h"

namespace {

bool xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// The full-screen layout's preview buttons: whole route, next instruction,
// next waypoint (their frame, drawn while lit, is light blue).
struct Button {
    int control;
    int left, top, right;
};
constexpr Button whole_route{12, 588, 291, 750};

bool is_frame(const XrRgb& c) { return c.r > 100 && c.r < 140 && c.g > 175 && c.g < 205 && c.b > 240; }

// The frame's top edge runs along the button's top.
bool lit(GdkPixbuf* pb, const Button& b)
{
    int frame = 0, seen = 0;
    const XrPixels pb_px(pb);
    for (int x = b.left + 10; x < b.right - 10; x += 2) {
        bool any = false;
        for (int y = b.top; y < b.top + 4; ++y)
            any = any || is_frame(pb_px.at(x, y));
        frame += any;
        ++seen;
    }
    return frame * 10 > seen * 8;
}

// The street names' box at the top of the map (filled dark green).
bool street_names(GdkPixbuf* pb)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 0; y < 100; y += 2)
        for (int x = 0; x < 580; x += 2) {
            const XrRgb c = pb_px.at(x, y);
            n += c.r == 0 && c.g == 64 && c.b == 32;
        }
    return n > 200;
}

class RoutePreviewTest : public XrDemoDriveTest {
protected:
    // Guided on the demo map, the new route's own preview over.
    void start_guided()
    {
        run.start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_DRIVE_DESTINATION=30.995,-24.005"});
        ASSERT_TRUE(run.wait_screen(90, [](GdkPixbuf* pb) { return street_names(pb) && !lit(pb, whole_route); }))
            << run.output();
    }
    // A finger on the whole-route button (let go by "mouseup 1").
    static void hold_whole_route()
    {
        xdo("mousemove " + std::to_string((whole_route.left + whole_route.right) / 2) + " " +
            std::to_string(whole_route.top + 30) + " mousedown 1");
    }
};

TEST_F(RoutePreviewTest, HeldButtonKeepsTheWholeRouteUntilLetGo)
{
    ASSERT_NO_FATAL_FAILURE(start_guided());
    hold_whole_route();
    ASSERT_TRUE(run.wait_screen(20, [](GdkPixbuf* pb) { return lit(pb, whole_route) && !street_names(pb); }))
        << "no preview while the button is held\n" << run.output();
    // Held on past the preview's own 2.5 s (and past the quick tap's
    // 1.5 s): the route stays shown whole.
    EXPECT_FALSE(xr_poll_screen(4, std::chrono::milliseconds(200), [this] { return run.screenshot(); },
                                [](GdkPixbuf* pb) { return !lit(pb, whole_route) || street_names(pb); }))
        << "the preview ended while its button was held\n" << run.output();

    xdo("mouseup 1");
    EXPECT_TRUE(run.wait_screen(20, [](GdkPixbuf* pb) { return street_names(pb) && !lit(pb, whole_route); }))
        << "the preview stays after the button was let go\n" << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The whole route, previewed, lies in the part of the map the guidance
// panel leaves free, with room to the buttons: nothing of it in the strip
// left of the panel.
TEST_F(RoutePreviewTest, WholeRouteIsShownClearOfThePanel)
{
    ASSERT_NO_FATAL_FAILURE(start_guided());
    hold_whole_route();
    // The panel starts at x 580; the free part ends 120 pixels before it.
    EXPECT_TRUE(run.wait_screen(20, [](GdkPixbuf* pb) {
        return lit(pb, whole_route) && !street_names(pb) && xr_route_pixels(pb, 0, 40, 460, 420) > 200 &&
               xr_route_pixels(pb, 480, 40, 580, 420) == 0;
    })) << "the route runs up to the panel\n" << run.output();
    xdo("mouseup 1");
    EXPECT_TRUE(run.wait_screen(20, [](GdkPixbuf* pb) { return street_names(pb) && !lit(pb, whole_route); }))
        << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
