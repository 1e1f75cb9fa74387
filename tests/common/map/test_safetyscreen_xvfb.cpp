// The safety screen drawn into real pixels: the countdown bars and the
// shipped pictures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/gdi/gdi_test_dc.h"
#include "common/map/xr_safetyscreendrawer.h"
#include "safetyscreen_host.h"
#include "tests/support/xr_temp_root.h"
#include "tools/imagegen/imagegen.h"

namespace {

// Its three channel bytes are equal, so this grey reads the same in either channel order, and it
// differs from both bar colours: a pixel of this value counts as not drawn on.
constexpr XrColorHandle kGround = 0x202020;
const XrColorHandle kBright = XrGDI::rgb(255, 0, 0);
const XrColorHandle kDark = XrGDI::rgb(100, 0, 0);

// The bars' box of the large layout: 85 high, bars of (85 - 12) / 6 = 12.
const XrRectangle kBox(709, 102, 740, 187);
constexpr int kGap = 2;
// Six bars and five gaps take 6 * 12 + 5 * 2 = 82 of the 85 rows, so 3 rows stay free under the
// lowest bar.
constexpr int kBar = 12;

// Counts from the lowest bar, like the strings of expected bars: bar 0 starts at 102 + 5 * 14 =
// 172, bar 5 at the box's top, 102.
int bar_top(int i) { return kBox.top + (5 - i) * (kBar + kGap); }

} // namespace

TEST(SafetyScreenBars, CountDownFromTheBottom)
{
    XR_REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        XrDistance distance;
        int units;
        const char* bright; // per bar from the lowest (800) up: 1 bright, 0 dark
    };
    // Bars go dark from the bottom as the distance shrinks, and beyond 1000 all are dark. The
    // limits apply to the number in the shown unit: 780 m is below 800 and loses the lowest bar,
    // but as 853 yd it keeps it; 950 m lights all bars, but as 1039 yd it is too far. 50 m still
    // lights the top bar, 49 m does not.
    const Case cases[] = {
        {"1200 m", XrDistance(1200, XrDistance::Metres), 0, "000000"},
        {"1000 m", XrDistance(1000, XrDistance::Metres), 0, "111111"},
        {"950 m", XrDistance(950, XrDistance::Metres), 0, "111111"},
        {"780 m", XrDistance(780, XrDistance::Metres), 0, "011111"},
        {"700 m", XrDistance(700, XrDistance::Metres), 0, "011111"},
        {"75 m", XrDistance(75, XrDistance::Metres), 0, "000001"},
        {"50 m", XrDistance(50, XrDistance::Metres), 0, "000001"},
        {"49 m", XrDistance(49, XrDistance::Metres), 0, "000000"},
        {"300 yd", XrDistance(300, XrDistance::Yards), 1, "000111"},
        // 780 m are 853 yd, 950 m are 1039 yd.
        {"780 m in yards", XrDistance(780, XrDistance::Metres), 1, "111111"},
        {"950 m in yards", XrDistance(950, XrDistance::Metres), 2, "000000"},
        {"no distance", XrDistance(), 0, "000000"},
    };
    XrTestDC dc(800, 480, kGround);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The cases share the context, so bars left by the previous one must go before the ink
        // bounds are measured.
        dc.clear(kGround);
        XrSafetyScreenDrawer drawer;
        drawer.set_units(k.units);
        drawer.draw_distance_bars(dc.dc, kBox, k.distance, kGap, 3);
        const XrTestPixels px(dc.dc);
        for (int i = 0; i < XrSafetyScreenDrawer::BAR_COUNT; ++i) {
            SCOPED_TRACE(i);
            const XrColorHandle colour = k.bright[i] == '1' ? kBright : kDark;
            const int top = bar_top(i);
            EXPECT_EQ(px.at(724, top + kBar / 2), colour);
            // Together with the next check this samples one pixel in from opposite corners, which
            // shows that the bar fills its width and height and not just its middle.
            EXPECT_EQ(px.at(kBox.left + 1, top + 1), colour);
            EXPECT_EQ(px.at(kBox.right - 1, top + kBar - 1), colour);
            // Rounded corners and the gap above stay background.
            EXPECT_EQ(px.at(kBox.left, top), kGround);
            // For the top bar this is row 101, above the box; for the others it is the lower row
            // of the gap.
            EXPECT_EQ(px.at(724, top - 1), kGround);
        }
        // Nothing outside the box.
        EXPECT_EQ(px.ink(kGround).left, kBox.left);
        EXPECT_LE(px.ink(kGround).right, kBox.right + 1);
        EXPECT_EQ(px.ink(kGround).top, kBox.top);
        // An upper bound and not an exact value, since the lowest bar ends 3 rows above the box's
        // bottom.
        EXPECT_LE(px.ink(kGround).bottom, kBox.bottom);
    }
}

TEST(SafetyScreenLayout, SwitchesAt690Pixels)
{
    struct Case {
        int width;
        XrRectangle bars;
        int margin;
        const wchar_t* picture;
    };
    // 689 and 690 pin the switch to the pixel. 480 and 689 expect the same values, because a
    // layout's coordinates are fixed and not scaled to the width.
    const Case cases[] = {
        {480, XrRectangle(620, 71, 648, 153), 175, L"?:/kestrova/images/route_01_half.png"},
        {689, XrRectangle(620, 71, 648, 153), 175, L"?:/kestrova/images/route_01_half.png"},
        {690, XrRectangle(709, 102, 740, 187), 203, L"?:/kestrova/images/route_01.png"},
        {800, XrRectangle(709, 102, 740, 187), 203, L"?:/kestrova/images/route_01.png"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.width);
        const XrSafetyScreenLayout& l = XrSafetyScreenLayout::for_width(k.width);
        EXPECT_EQ(l.bars_box, k.bars);
        EXPECT_EQ(l.instruction_margin, k.margin);
        EXPECT_STREQ(l.pictures[0], k.picture);
    }
}

TEST(SafetyScreenLayout, SecondPictureAlternatesEveryTenSeconds)
{
    // Consistent with ms / 10000 % 2: 19999 gives 1, and 20000 gives 2 % 2 = 0.
    const std::pair<std::uint32_t, int> cases[] = {{0, 0}, {9999, 0}, {10000, 1}, {19999, 1}, {20000, 0}};
    for (auto [ms, phase] : cases)
        EXPECT_EQ(XrSafetyScreenLayout::phase(ms), phase) << ms;
}

TEST(SafetyScreen, WholeScreenCountsDownInRealPixels)
{
    XR_REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        int metres;
        int units;
        const char* bright;
    };
    // 274 m are 300 yd.
    const Case cases[] = {{"1200 m", 1200, 0, "000000"},
                          {"700 m", 700, 0, "011111"},
                          {"75 m", 75, 0, "000001"},
                          {"300 yd", 274, 1, "000111"}};
    XrTestDC dc(800, 480, kGround);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        dc.clear(kGround);
        // A new host for each case, because the end of the loop body switches its route off.
        FakeSafetyHost host(false);
        host.distance = k.metres;
        host.units = k.units;
        // Width 800 is past the switch at 690, so the large layout applies and kBox and bar_top()
        // hold here too.
        xr_draw_safety_screen(dc.dc, XrPoint(800, 480), host, 0, 0);
        const XrTestPixels px(dc.dc);
        for (int i = 0; i < XrSafetyScreenDrawer::BAR_COUNT; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(px.at(724, bar_top(i) + kBar / 2), k.bright[i] == '1' ? kBright : kDark);
        }
        // Without a route nothing at all.
        host.route = false;
        // Without this the first draw's bars would remain and the count below could not reach all
        // 384000 pixels.
        dc.clear(kGround);
        xr_draw_safety_screen(dc.dc, XrPoint(800, 480), host, 0, 0);
        EXPECT_EQ(XrTestPixels(dc.dc).count(kGround), 800 * 480);
    }
}

TEST(SafetyScreen, ShippedPicturesAlternate)
{
    XR_REQUIRE_DISPLAY();
    XrTempRoot root;
    std::ifstream in(XR_SAFETY_IMAGES);
    std::stringstream text;
    text << in.rdbuf();
    const XrImageGenResult r = xr_generate_images(text.str(), "safety.img", root.dir());
    ASSERT_TRUE(r.ok) << r.error;
    FakeSafetyHost host(false);
    for (const char* name : {"route_01", "route_02", "route_03", "route_01_half", "route_02_half", "route_03_half"}) {
        const std::string file = root.dir() + "/" + name + ".png";
        host.pictures.emplace_back(XrGDI::load_bitmap_file(XrString(file.c_str()).c_str()));
        // Stops at the first picture that fails to load and names it, instead of letting it show
        // up as wrong pixels below.
        ASSERT_NE(host.pictures.back(), nullptr) << name;
    }
    const XrColorHandle panel = XrGDI::rgb(0, 64, 32), edge = XrGDI::rgb(192, 255, 192);
    const XrColorHandle icon = XrGDI::rgb(170, 220, 170);
    XrTestDC dc(800, 480, kGround);
    // Dark panels with a light edge, sized to their figures: route_01 at
    // (595, 302) to (756, 366) with its road icon at the top left; at
    // (595, 372) to (756, 430) route_02 (an hourglass) or route_03 (a clock
    // face, its hand where the hourglass has its top).
    for (std::uint32_t ms : {0u, 10000u}) {
        SCOPED_TRACE(ms);
        dc.clear(kGround);
        xr_draw_safety_screen(dc.dc, XrPoint(800, 480), host, ms, 0);
        const XrTestPixels px(dc.dc);
        EXPECT_EQ(px.at(606, 325), icon);
        EXPECT_EQ(px.at(700, 360), panel);
        EXPECT_EQ(px.at(755, 340), edge);
        EXPECT_EQ(px.at(757, 340), kGround);
        EXPECT_EQ(px.at(700, 425), panel);
        EXPECT_EQ(px.at(700, 432), kGround);
        // These two points tell the second pictures apart in both directions: at 0 ms the first is
        // icon and the second panel, at 10000 ms the reverse. A picture that never changes fails
        // in one of the two passes.
        EXPECT_EQ(px.at(612, 379), ms == 0 ? icon : panel);
        EXPECT_EQ(px.at(607, 390), ms == 0 ? panel : icon);
    }
    // The half pictures on a small screen: route_01_half at (525, 243) with
    // its icon at the left middle, route_02_half at (525, 295).
    dc.clear(kGround);
    // Width 600 picks the small layout although the context is still 800 wide, and 0 ms is phase
    // 0, hence route_02_half.
    xr_draw_safety_screen(dc.dc, XrPoint(600, 480), host, 0, 0);
    const XrTestPixels small(dc.dc);
    EXPECT_EQ(small.at(534, 278), icon);
    EXPECT_EQ(small.at(600, 288), panel);
    EXPECT_EQ(small.at(540, 319), icon);
    EXPECT_EQ(small.at(600, 336), panel);
}
