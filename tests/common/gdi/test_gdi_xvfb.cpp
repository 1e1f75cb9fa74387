// XrGDI drawing on off-screen pixmaps, checked pixel by pixel.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/bmloader/xr_bitmap.h"
#include "common/gdi/xr_gdi.h"
#include "common/gdi/xr_palette.h"
#include "gdi_test_dc.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/mbm_writer.h"

namespace {

// Fixture for the tests that need a display. The skip is raised in SetUp, so GoogleTest does not
// enter the test body, and the bodies may create pixmaps without checking again.
class GdiTest : public ::testing::Test {
protected:
    void SetUp() override { XR_REQUIRE_DISPLAY(); }
};

// A handle of the given size over an RGB buffer or a pixbuf (either may be
// null); XrGDI::delete_bitmap frees it.
XrBitmapHandleRec* make_bitmap(int width, int height, BYTE* rgb, GdkPixbuf* pixbuf)
{
    // The record is value-initialised, so the fields not set here, such as mask and pixmap, start
    // out null. Tests rely on that when they check whether a draw has built a mask.
    auto bm = std::make_unique<XrBitmapHandleRec>();
    // The handle keeps its header as a raw pointer, so ownership is released here and passes on
    // with the handle. The buffer and pixbuf handed in also go to the handle; the caller must not
    // free them after this.
    bm->header = std::make_unique<XrBitmapHeader>().release();
    bm->buffer = rgb;
    bm->pixbuf = pixbuf;
    bm->header->width = width;
    bm->header->height = height;
    return bm.release();
}

// A handle with an RGB buffer of one colour (or a pattern function).
XrBitmapHandleRec* make_rgb_bitmap(int width, int height, XrColorHandle (*pixel)(int x, int y))
{
    // Three bytes per pixel and no padding at the row ends: pixel (x, y) starts at (y * width + x)
    // * 3, so in an 8-wide bitmap pixel (4, 1) starts at byte 36. The buffer comes from new[].
    XrBitmapHandleRec* bm = make_bitmap(width, height, std::make_unique<BYTE[]>(width * height * 3).release(), nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const XrColorHandle c = pixel(x, y);
            BYTE* p = bm->buffer + (y * width + x) * 3;
            // The buffer holds red, green, blue in memory order, while a colour value keeps red in
            // its lowest byte. Taking the channels out one by one keeps this independent of the
            // machine's byte order.
            p[0] = XrGDI::get_r(c);
            p[1] = XrGDI::get_g(c);
            p[2] = XrGDI::get_b(c);
        }
    return bm;
}

// --- Colours, pens and brushes ----------------------------------------------

TEST_F(GdiTest, RgbPacksRedLowest)
{
    // Each channel has a value of its own, so two swapped channels would show: 0x12 stays in the
    // lowest byte, 0x34 moves up by 8 bits and 0x56 by 16.
    EXPECT_EQ(XrGDI::rgb(0x12, 0x34, 0x56), 0x563412u);
    EXPECT_EQ(XrGDI::get_r(0x563412), 0x12);
    EXPECT_EQ(XrGDI::get_g(0x563412), 0x34);
    EXPECT_EQ(XrGDI::get_b(0x563412), 0x56);
}

// Style numbers map onto three platform styles. Numbers 0, 2 and 4 give a solid pen, 1 and 3 a
// dashed one, and 5, 7, 255 and -1 the null pen. The width is kept even for a null pen.
TEST_F(GdiTest, PenStylesAndPlatformColour)
{
    struct {
        int style;
        int expected;
    } cases[] = {{0, XrPenHandle::Solid}, {1, XrPenHandle::Dashed}, {2, XrPenHandle::Solid},
                 {3, XrPenHandle::Dashed}, {4, XrPenHandle::Solid}, {5, XrPenHandle::Null},
                 {7, XrPenHandle::Null},   {255, XrPenHandle::Null}, {-1, XrPenHandle::Null}};
    for (const auto& c : cases) {
        const XrPenHandle pen = XrGDI::create_pen(static_cast<XrGDI::PenStyle>(c.style), 3, 255, 128, 1);
        EXPECT_EQ(pen.style, c.expected) << "style " << c.style;
        EXPECT_EQ(pen.width, 3);
        // 8-bit channels shifted by 8: 255 gives 0xFF00.
        EXPECT_EQ(pen.color.red, 0xFF00);
        // The middle and the low end of the range show that it is a plain shift: 128 << 8 is
        // 0x8000 and 1 << 8 is 0x0100. Scaling to the full 16 bits would give 0xFFFF for 255
        // instead.
        EXPECT_EQ(pen.color.green, 0x8000);
        EXPECT_EQ(pen.color.blue, 0x0100);
    }
}

// Two kinds of brush have fill 0 and differ in null_marker. A hollow brush (marker 0) is a real
// choice that replaces the brush in the DC; a null brush (marker 255), which a hatch style gives,
// is ignored when selected. Code that tests fill alone cannot tell them apart.
TEST_F(GdiTest, BrushStyles)
{
    const XrBrushHandle hollow = XrGDI::create_brush(XrGDI::BrushHollow, 1, 2, 3);
    EXPECT_EQ(hollow.fill, 0u);
    EXPECT_EQ(hollow.null_marker, 0);
    const XrBrushHandle solid = XrGDI::create_brush(XrGDI::BrushSolid, 1, 2, 3);
    EXPECT_EQ(solid.fill, 1u);
    EXPECT_EQ(solid.null_marker, 0);
    const XrBrushHandle null_brush = XrGDI::create_brush(XrGDI::BrushHatchDiagonal, 1, 2, 3);
    EXPECT_EQ(null_brush.fill, 0u);
    EXPECT_EQ(null_brush.null_marker, 255);
}

TEST_F(GdiTest, StockObjects)
{
    EXPECT_EQ(XrGDI::get_stock_pen(XrGDI::StockBlackPen).style, XrPenHandle::Solid);
    EXPECT_EQ(XrGDI::get_stock_pen(XrGDI::StockBlackPen).color.red, 0);
    EXPECT_EQ(XrGDI::get_stock_pen(XrGDI::StockWhitePen).color.red, 0xFF00);
    // Number 42 still yields a usable pen, with the same blue channel as white, instead of an
    // error.
    EXPECT_EQ(XrGDI::get_stock_pen(static_cast<XrGDI::StockPen>(42)).color.blue, 0xFF00);
    EXPECT_EQ(XrGDI::get_stock_brush(XrGDI::StockBlackBrush).fill, 1u);
    EXPECT_EQ(XrGDI::get_stock_brush(XrGDI::StockBlackBrush).color.green, 0);
    EXPECT_EQ(XrGDI::get_stock_brush(XrGDI::StockWhiteBrush).color.green, 0xFF00);
    EXPECT_EQ(XrGDI::get_stock_brush(XrGDI::StockHollowBrush).fill, 0u);
    EXPECT_EQ(XrGDI::get_stock_brush(XrGDI::StockHollowBrush).null_marker, 0);
}

// Selecting a null pen or brush must leave the earlier choice in place. The first pair is
// therefore given a width and colours that the second pair does not share, so a wrong replacement
// would show in each value checked.
TEST_F(GdiTest, NullPenAndBrushAreIgnoredWhenSelected)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 2, 255, 0, 0));
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
    // Style 7 produces a null pen, so neither its width of 5 nor its blue colour may reach the DC.
    XrGDI::select_pen(t.dc, XrGDI::create_pen(static_cast<XrGDI::PenStyle>(7), 5, 0, 0, 255));
    XrGDI::select_brush(t.dc, XrGDI::create_brush(static_cast<XrGDI::BrushStyle>(9), 0, 0, 255));
    EXPECT_EQ(XrGDI::get_pen(t.dc).width, 2);
    EXPECT_EQ(XrGDI::get_pen(t.dc).color.red, 0xFF00);
    EXPECT_EQ(XrGDI::get_brush(t.dc).color.green, 0xFF00);
}

// A colour change goes to the pen or brush already in the DC. A new test DC has a null pen, so the
// first call has nothing to change; the hollow brush takes no colour either.
TEST_F(GdiTest, PenColourAndBrushColourNeedAPenAndASolidBrush)
{
    XrTestDC t;
    XrGDI::set_pen_color(t.dc, 255, 0, 0); // null pen: no change
    EXPECT_EQ(t.dc->pen.color.red, 0);
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushHollow, 0, 0, 0));
    XrGDI::set_brush_color(t.dc, 255, 0, 0); // hollow brush: no change
    EXPECT_EQ(t.dc->brush.color.red, 0);

    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 0, 0, 0));
    XrGDI::set_pen_color(t.dc, 0, 0, 255);
    // Drawing proves that the new colour reached the GC and not just the DC's record: the pen was
    // created black and the line must come out blue.
    XrGDI::draw_line(t.dc, 0, 5, 50, 5);
    EXPECT_EQ(XrTestPixels(t.dc).at(20, 5), kBlue);

    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 0, 0));
    XrGDI::set_brush_color(t.dc, 0, 255, 0);
    EXPECT_EQ(t.dc->brush.color.green, 0xFF00);
}

// The division truncates towards zero, which matters for the negative argument: -30 / 9 is -3, and
// -3 + 7 is 4. Rounding down would give 3. For 3 it is 90 / 9 + 7 = 17.
TEST_F(GdiTest, DashLengthFollowsTheWidthArgument)
{
    // (width x 30) / 9 + 7: -1 gives 4-pixel dashes, 3 gives 17-pixel dashes.
    struct {
        int width_arg;
        int dash;
    } cases[] = {{-1, 4}, {3, 17}};
    for (const auto& c : cases) {
        XrTestDC t;
        // The pen itself is 3 wide in both cases, and the last argument overrides that width. With
        // -1 the line still covers three rows, so -1 keeps the pen's own width while the dash
        // formula uses the -1 itself.
        XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenDash, 3, 0, 0, 0), c.width_arg);
        XrGDI::draw_line(t.dc, 0, 10, 199, 10);
        XrTestPixels px(t.dc);
        EXPECT_EQ(px.at(0, 10), kBlack) << c.width_arg;
        // The pattern starts at the line's first pixel. For a dash of 17, columns 0 to 16 are
        // black, 17 to 33 white, and 34 is black again. Testing the last pixel of a dash and the
        // first after it pins the length exactly.
        EXPECT_EQ(px.at(c.dash - 1, 10), kBlack) << c.width_arg;
        EXPECT_EQ(px.at(c.dash, 10), kWhite) << c.width_arg;
        EXPECT_EQ(px.at(2 * c.dash - 1, 10), kWhite) << c.width_arg;
        EXPECT_EQ(px.at(2 * c.dash, 10), kBlack) << c.width_arg;
        // A width-3 line either way.
        EXPECT_EQ(px.at(1, 9), kBlack);
        EXPECT_EQ(px.at(1, 11), kBlack);
        EXPECT_EQ(px.at(1, 12), kWhite);
    }
}

// By the dash formula a width of 1000 would give 30000 / 9 + 7 = 3340, far more than the 8-bit
// dash length that GDK and X accept. The length has to be limited, yet the line must keep its
// dashes and its full width.
TEST_F(GdiTest, HugeDashedPenWidthStaysDashed)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenDash, 1, 0, 0, 0), 1000);
    GdkGCValues values;
    gdk_gc_get_values(t.gc, &values);
    EXPECT_EQ(values.line_style, GDK_LINE_ON_OFF_DASH);
    EXPECT_EQ(values.line_width, 1000);
}

// GDK sets width, line style, cap and join in one call, so a width change has to pass the other
// attributes along. Losing them would turn a dashed pen solid or change its round caps. The DC's
// own pen record must follow the new width as well.
TEST_F(GdiTest, SetPenWidthKeepsTheLineStyle)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenDash, 1, 0, 0, 0));
    XrGDI::set_pen_width(t.dc, 6);
    GdkGCValues values;
    gdk_gc_get_values(t.gc, &values);
    EXPECT_EQ(values.line_width, 6);
    EXPECT_EQ(values.line_style, GDK_LINE_ON_OFF_DASH);
    EXPECT_EQ(values.cap_style, GDK_CAP_ROUND);
    EXPECT_EQ(t.dc->pen.width, 6);
}

// The copy cases come after XOR and AND on the same DC. A new GC already copies, so testing 0
// first would prove nothing; here it has to undo AND. Number 3 falls back to copying too.
TEST_F(GdiTest, RasterOps)
{
    XrTestDC t;
    const struct {
        int op;
        GdkFunction function;
    } cases[] = {{1, GDK_XOR}, {2, GDK_AND}, {0, GDK_COPY}, {3, GDK_COPY}};
    for (const auto& c : cases) {
        XrGDI::set_raster_op(t.dc, static_cast<XrGDI::RasterOp>(c.op));
        GdkGCValues values;
        gdk_gc_get_values(t.gc, &values);
        EXPECT_EQ(values.function, c.function) << c.op;
    }
}

// --- Shapes -------------------------------------------------------------------

TEST_F(GdiTest, PolylineIsClippedToTheDrawable)
{
    // X sends coordinates as 16-bit numbers, so -100000 and 100000 would wrap round if passed on
    // unclipped. Clipped first, the line covers columns 0 to 199 of row 50.
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
    const XrPoint far_line[] = {XrPoint(-100000, 50), XrPoint(100000, 50)};
    XrGDI::draw_polyline(t.dc, far_line, 2);
    // These segments stay at negative x, even the one that runs to the ends of the int range,
    // where coordinate differences no longer fit in an int. They must leave no pixel.
    const XrPoint outside[] = {XrPoint(-50, -50), XrPoint(-10, -80), XrPoint(INT_MIN, INT_MAX)};
    XrGDI::draw_polyline(t.dc, outside, 3);
    const XrPoint one[] = {XrPoint(5, 5)};
    XrGDI::draw_polyline(t.dc, one, 1);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.count(kRed, 0, 50, 200, 51), 200);
    // The total equals the count in row 50, so neither the outside polyline nor the single point
    // added anything.
    EXPECT_EQ(px.count(kRed), 200);
}

// The line enters through the top edge, turns at (100, 20) and leaves through the right edge.
// Clipping must keep both visible parts: column 100 from row 0 down, and row 20 up to the last
// column, 199.
TEST_F(GdiTest, PolylineSegmentsCrossingTheEdge)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
    const XrPoint line[] = {XrPoint(100, -100), XrPoint(100, 20), XrPoint(300, 20)};
    XrGDI::draw_polyline(t.dc, line, 3);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.at(100, 0), kRed);
    EXPECT_EQ(px.at(100, 19), kRed);
    EXPECT_EQ(px.at(199, 20), kRed);
}

// Corners are inclusive, so equal corners describe a rectangle of size 1. With no brush selected
// it is drawn as a GDK outline, which covers one pixel more than its size each way: columns and
// rows 10 and 11, hence the box to 12.
TEST_F(GdiTest, RectangleOfOnePointIsThePlatformOutlineOfSizeOne)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 0, 0, 0));
    XrGDI::draw_rectangle(t.dc, 10, 10, 10, 10);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.at(10, 10), kBlack);
    EXPECT_EQ(px.ink(kWhite), XrRectangle(10, 10, 12, 12));
}

// Right and bottom are inclusive: 10 to 29 by 10 to 19 is 20 x 10 pixels, and the frame lies
// within them. A pen of 2 takes two pixels from each side, which leaves columns 12 to 27 and rows
// 12 to 17, or 16 x 6.
TEST_F(GdiTest, FilledRectanglePenFrameAndBrushInside)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 2, 255, 0, 0));
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
    XrGDI::draw_rectangle(t.dc, XrRectangle(10, 10, 29, 19));
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.ink(kWhite), XrRectangle(10, 10, 30, 20));
    EXPECT_EQ(px.at(10, 10), kRed);
    EXPECT_EQ(px.at(11, 11), kRed);
    EXPECT_EQ(px.at(12, 12), kGreen);
    EXPECT_EQ(px.at(27, 17), kGreen);
    EXPECT_EQ(px.at(28, 17), kRed);
    EXPECT_EQ(px.count(kGreen), 16 * 6);
}

// The rectangle is 2 pixels wide, and a pen of 1 on either side leaves an inside of width 0. No
// brush colour may appear, and the pen covers all 2 x 21 pixels.
TEST_F(GdiTest, FilledRectangleWithoutInsideIsPenColoured)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
    XrGDI::draw_rectangle(t.dc, 10, 10, 11, 30);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.count(kGreen), 0);
    EXPECT_EQ(px.count(kRed), 2 * 21);
}

// The ellipse fills its inclusive box of 40 x 40 pixels, with the pen inside the box. The probes
// take the centre (brush), the leftmost point (pen) and a corner of the box, which the curve
// leaves untouched.
TEST_F(GdiTest, FilledEllipse)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 2, 255, 0, 0));
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
    XrGDI::draw_ellipse(t.dc, 10, 10, 49, 49);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.at(30, 30), kGreen);
    EXPECT_EQ(px.at(10, 30), kRed);
    EXPECT_EQ(px.at(11, 11), kWhite);
    EXPECT_EQ(px.ink(kWhite), XrRectangle(10, 10, 50, 50));
    // Too small for an inside: no brush-coloured arc of negative size.
    XrGDI::draw_ellipse(t.dc, 100, 10, 102, 12);
    // The second ellipse is 3 x 3 with a pen of 2, so the inside would be 3 - 4 = -1 wide. The
    // counted area starts at column 90, clear of the first ellipse's brush pixels.
    EXPECT_EQ(XrTestPixels(t.dc).count(kGreen, 90, 0, 120, 30), 0);
}

// With these coordinates right - left and left - pen width do not fit in an int, so the sizes have
// to be worked out in a wider type or clipped first. Signed overflow is undefined in C++ and might
// give any picture.
TEST_F(GdiTest, ShapesAtTheEndsOfTheIntRangeDoNotOverflow)
{
    constexpr int lo = INT32_MIN, hi = INT32_MAX;
    using Draw = void (*)(XrDCHandleRec*, int, int, int, int);
    const Draw rectangle = [](XrDCHandleRec* dc, int l, int t, int r, int b) { XrGDI::draw_rectangle(dc, l, t, r, b); };
    const Draw ellipse = [](XrDCHandleRec* dc, int l, int t, int r, int b) { XrGDI::draw_ellipse(dc, l, t, r, b); };
    // The case cut on the left shows how the counts come about: the left frame lies far outside,
    // the right one is column 49, so columns 0 to 48 are filled; the frame takes rows 10 and 19
    // and leaves 8. That makes 49 * 8 green pixels.
    struct {
        const char* name;
        Draw draw;
        int l, t, r, b;
        int pen_width;
        int green; // brush-coloured pixels of the 200 x 100 surface
    } cases[] = {
        {"rectangle over everything", rectangle, lo, lo, hi, hi, 1, 200 * 100},
        {"rectangle with a huge pen", rectangle, lo, lo, hi, hi, hi, 200 * 100},
        {"rectangle cut on the left", rectangle, lo, 10, 49, 19, 1, 49 * 8},
        {"rectangle outside", rectangle, hi - 10, 0, hi, 10, 1, 0},
        {"ellipse over everything", ellipse, lo, lo, hi, hi, 1, 200 * 100},
        {"ellipse with a huge pen", ellipse, lo, lo, hi, hi, hi, 200 * 100},
        {"ellipse outside", ellipse, lo, lo, lo + 100, hi, 1, 0},
    };
    for (const auto& c : cases) {
        XrTestDC t;
        // The third argument of select_pen replaces the width of 1 the pen was created with, so
        // one pen serves the ordinary and the huge case.
        XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0), c.pen_width);
        XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
        c.draw(t.dc, c.l, c.t, c.r, c.b);
        XrTestPixels px(t.dc);
        EXPECT_EQ(px.count(kGreen), c.green) << c.name;
        // No green alone would also hold if just an outline were drawn, so a shape that lies
        // outside must leave the whole surface white.
        if (c.green == 0) {
            EXPECT_EQ(px.count(kWhite), 200 * 100) << c.name;
        }
    }
    // A dashed pen of any width argument: dash lengths stay within 1..127.
    for (int width : {hi, lo, -1000000}) {
        // No pixels are compared here; the loop shows that such lines can be drawn at all.
        // Unlimited, the dash formula would leave the range at both ends: for -1000000 it gives a
        // large negative length, and for the ends of the int range the product itself overflows.
        XrTestDC t;
        XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenDash, 1, 0, 0, 0), width);
        XrGDI::draw_line(t.dc, 0, 10, 199, 10);
    }
}

// The filled shape and the line share one GC, whose foreground is a single colour. The fill
// switches it to the brush colour and has to switch it back; otherwise the line drawn next, with
// no new pen selected, would come out green.
TEST_F(GdiTest, PolygonFilledInTheBrushColourThenPenColourRestored)
{
    XrTestDC t;
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
    const XrPoint square[] = {XrPoint(10, 10), XrPoint(50, 10), XrPoint(50, 50), XrPoint(10, 50)};
    const int sizes[] = {4};
    XrGDI::draw_polygon(t.dc, square, sizes, 1);
    XrGDI::draw_line(t.dc, 100, 5, 150, 5);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.at(30, 30), kGreen);
    EXPECT_EQ(px.at(120, 5), kRed);
}

// One point array holds both rings, and sizes tells where each ends: the first four points are the
// outer ring, the next four the hole. The probes lie between the rings, in the hole and right of
// the polygon.
TEST_F(GdiTest, PolygonWithHole)
{
    XrTestDC t;
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
    const XrPoint rings[] = {XrPoint(10, 10), XrPoint(90, 10), XrPoint(90, 90), XrPoint(10, 90),
                             XrPoint(30, 30), XrPoint(70, 30), XrPoint(70, 70), XrPoint(30, 70)};
    const int sizes[] = {4, 4};
    XrGDI::draw_polygon(t.dc, rings, sizes, 2);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.at(20, 20), kGreen);
    EXPECT_EQ(px.at(50, 50), kWhite);
    EXPECT_EQ(px.at(95, 50), kWhite);
}

TEST_F(GdiTest, PolygonEdgeCases)
{
    XrTestDC t;
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
    // First ring wholly outside: nothing.
    const XrPoint outside[] = {XrPoint(-50, -50), XrPoint(-10, -50), XrPoint(-10, -10)};
    const int three[] = {3};
    XrGDI::draw_polygon(t.dc, outside, three, 1);
    // A ring count of 0 is allowed and draws nothing, whatever the arrays hold.
    XrGDI::draw_polygon(t.dc, outside, three, 0);
    EXPECT_EQ(XrTestPixels(t.dc).count(kGreen), 0);
    // A hole that clips to fewer than 3 points is not cut out.
    const XrPoint rings[] = {XrPoint(10, 10), XrPoint(90, 10), XrPoint(90, 90), XrPoint(10, 90),
                             XrPoint(-50, -50), XrPoint(-10, -50), XrPoint(-10, -10)};
    const int sizes[] = {4, 3};
    XrGDI::draw_polygon(t.dc, rings, sizes, 2);
    XrTestPixels px(t.dc);
    // Each of the 80 x 80 pixels is filled. Had the clipped-away hole still been applied as an
    // empty or broken region, part or all of the square would be missing.
    EXPECT_EQ(px.count(kGreen, 10, 10, 90, 90), 80 * 80);
}

// Cutting out a hole needs a clip region on the GC, the same place where the caller's clip
// rectangle lives. The fill must combine the two and then put the rectangle back.
TEST_F(GdiTest, PolygonWithHolesKeepsTheClipRectangle)
{
    XrTestDC t;
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
    XrGDI::set_clip_rect(t.dc, XrRectangle(0, 0, 50, 100));
    const XrPoint rings[] = {XrPoint(10, 10), XrPoint(90, 10), XrPoint(90, 90), XrPoint(10, 90),
                             XrPoint(30, 30), XrPoint(40, 30), XrPoint(40, 40), XrPoint(30, 40)};
    const int sizes[] = {4, 4};
    XrGDI::draw_polygon(t.dc, rings, sizes, 2);
    // Drawn after the polygon and wholly right of the clip edge at 50. If the fill had left the GC
    // without its clip, this rectangle would show up green.
    XrGDI::draw_rectangle(t.dc, 100, 10, 150, 20);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.at(20, 20), kGreen);
    EXPECT_EQ(px.at(60, 20), kWhite);
    EXPECT_EQ(px.count(kGreen, 100, 0, 200, 100), 0);
    // The DC also records its clip rectangle, and the two must agree: the pixel counts prove the
    // GC's state, this line the record's.
    EXPECT_EQ(t.dc->clip, XrRectangle(0, 0, 50, 100));
}

// Long horizontal and vertical edges are left out of the outline while the fill still covers the
// whole shape. Here the edge of 4 is drawn and those of 40 and 44 are not. Edges left out may
// still show the brush colour, so those probes just rule out red.
TEST_F(GdiTest, OutlineSkipsLongAxisParallelEdges)
{
    XrTestDC t;
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
    // A triangle: a diagonal edge, a vertical edge of 4 and a long
    // horizontal one; no closing edge.
    const XrPoint ring[] = {XrPoint(10, 10), XrPoint(50, 50), XrPoint(50, 54), XrPoint(10, 54), XrPoint(10, 10)};
    const int sizes[] = {5};
    XrGDI::draw_polygon_outlined(t.dc, ring, sizes, 1, true);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.at(30, 30), kRed);     // diagonal drawn
    EXPECT_EQ(px.at(50, 52), kRed);     // short vertical drawn
    EXPECT_NE(px.at(30, 54), kRed);     // long horizontal cut
    EXPECT_NE(px.at(10, 30), kRed);     // long vertical cut
    EXPECT_EQ(px.at(20, 40), kGreen);

    // The 3D view's call draws the same.
    XrTestDC t3;
    XrGDI::select_brush(t3.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
    XrGDI::select_pen(t3.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
    // The last argument selects the 3D view's form. Comparing the whole pixel arrays also catches
    // differences that a few probes would miss.
    XrGDI::draw_polygon_outlined(t3.dc, ring, sizes, 1, true, true);
    EXPECT_EQ(XrTestPixels(t3.dc).pixels, px.pixels);
}

TEST_F(GdiTest, OnlyASolidBrushFillsPolygonsRectanglesAndEllipses)
{
    // A map style with the brush word NULL (a hollow brush) draws outlines
    // only; so does a DC without a brush (a null brush is never selected).
    using Shape = void (*)(XrDCHandleRec*);
    const Shape polygon = [](XrDCHandleRec* dc) {
        // A diamond: no long axis-parallel edge, so all of it is outlined.
        const XrPoint ring[] = {XrPoint(50, 10), XrPoint(90, 50), XrPoint(50, 90), XrPoint(10, 50), XrPoint(50, 10)};
        const int sizes[] = {5};
        XrGDI::draw_polygon_outlined(dc, ring, sizes, 1, true);
    };
    // The rectangle drawn on top supplies the pen frame that the red count expects: its edges
    // alone give more than 200 pixels. With a solid brush it also fills the hole, so the probe at
    // (40, 40) has the same expected colour for each shape.
    const Shape polygon_with_hole = [](XrDCHandleRec* dc) {
        const XrPoint rings[] = {XrPoint(20, 20), XrPoint(80, 20), XrPoint(80, 80), XrPoint(20, 80),
                                 XrPoint(60, 60), XrPoint(70, 60), XrPoint(70, 70), XrPoint(60, 70)};
        const int sizes[] = {4, 4};
        XrGDI::draw_polygon(dc, rings, sizes, 2);
        XrGDI::draw_rectangle(dc, 20, 20, 80, 80);
    };
    const Shape rectangle = [](XrDCHandleRec* dc) { XrGDI::draw_rectangle(dc, 20, 20, 80, 80); };
    const Shape ellipse = [](XrDCHandleRec* dc) { XrGDI::draw_ellipse(dc, 20, 20, 80, 80); };
    const struct {
        const char* name;
        Shape shape;
    } shapes[] = {{"polygon", polygon}, {"polygon with a hole", polygon_with_hole}, {"rectangle", rectangle},
                  {"ellipse", ellipse}};
    const struct {
        const char* name;
        // A style of -1 skips select_brush, so the DC keeps the null brush a new test DC starts
        // with. That covers the state which cannot be reached by selecting, as a null brush is
        // ignored.
        int style; // -1: none selected
        bool fills;
    } brushes[] = {{"solid", XrGDI::BrushSolid, true},
                   {"hollow", XrGDI::BrushHollow, false},
                   {"hatched (null)", XrGDI::BrushHatchCross, false},
                   {"none", -1, false}};
    for (const auto& shape : shapes)
        for (const auto& brush : brushes) {
            // Each pairing of shape and brush gets its own DC, because a brush selected earlier
            // would otherwise stay in force for the case that selects none.
            XrTestDC t;
            XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
            if (brush.style >= 0)
                XrGDI::select_brush(t.dc, XrGDI::create_brush(static_cast<XrGDI::BrushStyle>(brush.style), 0, 255, 0));
            shape.shape(t.dc);
            XrTestPixels px(t.dc);
            const std::string what = std::string(shape.name) + ", " + brush.name;
            EXPECT_EQ(px.at(40, 40), brush.fills ? kGreen : kWhite) << what;
            EXPECT_EQ(px.count(kGreen) > 0, brush.fills) << what;
            // The outline in the pen colour either way, nothing beyond it.
            EXPECT_GT(px.count(kRed), 100) << what;
            // The shapes end left of column 95, so the 105 columns from there to the edge must
            // stay white over all 100 rows.
            EXPECT_EQ(px.count(kWhite, 95, 0, 200, 100), 105 * 100) << what;
        }
}

// The border is in the pen colour and the body in the brush colour, so the DC's colours may change
// while the shape is drawn. The caller's pen and brush must read the same afterwards, or the next
// shape would have wrong colours.
TEST_F(GdiTest, RoundRectangleInTwoColours)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
    XrGDI::draw_round_rect(t.dc, 10, 10, 89, 59, 3, 8);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.at(50, 11), kRed);   // border
    EXPECT_EQ(px.at(50, 35), kGreen); // inside
    EXPECT_EQ(px.at(10, 10), kWhite); // rounded corner
    // Colours come back.
    EXPECT_EQ(t.dc->pen.color.red, 0xFF00);
    EXPECT_EQ(t.dc->brush.color.green, 0xFF00);
    EXPECT_EQ(t.dc->brush.color.red, 0);
}

// This passes when the call returns and has drawn something in the pen colour. A hollow brush
// takes no colour changes, so the drawing must not depend on setting one.
TEST_F(GdiTest, RoundRectangleWithHollowBrushEnds)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushHollow, 0, 255, 0));
    XrGDI::draw_round_rect(t.dc, 10, 10, 89, 59, 3, 8);
    EXPECT_GT(XrTestPixels(t.dc).count(kRed), 0);
}

TEST_F(GdiTest, TexturedTriangle)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 0, 0, 0));
    // Left half red, right half blue.
    XrBitmapHandleRec* bm = make_rgb_bitmap(20, 20, [](int x, int) { return x < 10 ? kRed : kBlue; });
    const XrPoint screen[] = {XrPoint(10, 10), XrPoint(110, 90), XrPoint(10, 90)};
    const XrPoint texture[] = {XrPoint(0, 0), XrPoint(19, 19), XrPoint(0, 19)};
    XrGDI::draw_textured_triangle(t.dc, screen, texture, bm);
    XrTestPixels px(t.dc);
    // The texture's 20 columns spread over 100 screen columns. Screen x 15 falls near u = 5 * 19 /
    // 100, about 1, in the red half, and x 90 near u = 80 * 19 / 100, about 15, in the blue half.
    // The point (100, 20) lies above the slanted edge.
    EXPECT_EQ(px.at(15, 80), kRed);
    EXPECT_EQ(px.at(90, 85), kBlue);
    EXPECT_EQ(px.at(100, 20), kWhite);
    // Far outside: rows and columns stay within the drawable.
    const XrPoint huge[] = {XrPoint(-1000000, -1000000), XrPoint(1000000, 5), XrPoint(0, 1000000)};
    // No pixels are checked for this one; it must finish without writing outside its buffers. The
    // corners are a million pixels away, so row and column loops have to be cut to the drawable
    // before they run.
    XrGDI::draw_textured_triangle(t.dc, huge, texture, bm);
    XrGDI::delete_bitmap(bm);
}

// The probes pin two rules: which texel a pixel takes, and which pixels belong to the triangle.
// The right end of a row is exclusive, so two triangles sharing an edge need not draw it twice.
// The second case shows that the order of the vertices does not matter.
TEST_F(GdiTest, TexturedTriangleMapsEachPixelExactly)
{
    // Every texel has its own colour: red = 10 u, green = 10 v.
    XrBitmapHandleRec* bm = make_rgb_bitmap(21, 21, [](int u, int v) { return XrGDI::rgb(u * 10, v * 10, 77); });
    struct Probe {
        int x, y;
        int u, v; // -1: not drawn
    };
    const struct {
        const char* name;
        XrPoint screen[3];
        XrPoint texture[3];
        std::vector<Probe> probes;
    } cases[] = {
        // Twice the texture's size: the rows run from 10 down, row y from
        // x 10 up to (not including) x 60 - y; u = (x - 10) / 2 and
        // v = (y - 10) / 2, rounded. (Probes keep off the exact halves.)
        {"scaled by two",
         {XrPoint(10, 10), XrPoint(50, 10), XrPoint(10, 50)},
         {XrPoint(0, 0), XrPoint(20, 0), XrPoint(0, 20)},
         {{10, 10, 0, 0}, {12, 10, 1, 0}, {14, 10, 2, 0}, {48, 10, 19, 0}, {50, 10, -1, -1}, {10, 12, 0, 1},
          {20, 20, 5, 5}, {28, 30, 9, 10}, {30, 30, -1, -1}, {10, 48, 0, 19}, {12, 48, -1, -1}, {10, 50, -1, -1}}},
        // One to one with an offset, vertices out of order: rows 60 to 70,
        // row y from x 100 up to x 40 + y.
        {"shifted, vertices unsorted",
         {XrPoint(110, 70), XrPoint(100, 60), XrPoint(100, 70)},
         {XrPoint(10, 10), XrPoint(0, 0), XrPoint(0, 10)},
         {{100, 60, -1, -1}, {100, 61, 0, 1}, {101, 61, -1, -1}, {104, 65, 4, 5}, {105, 65, -1, -1},
          {109, 70, 9, 10}, {110, 70, -1, -1}, {100, 71, -1, -1}}},
    };
    for (const auto& c : cases) {
        XrTestDC t;
        XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 0, 0, 0));
        XrGDI::draw_textured_triangle(t.dc, c.screen, c.texture, bm);
        XrTestPixels px(t.dc);
        for (const Probe& p : c.probes) {
            // A negative u means the pixel must be untouched, hence white. The fixed blue of 77
            // sets the texels apart from both the white surface and the black pen, even texel (0,
            // 0), whose red and green are 0.
            const XrColorHandle expected = p.u < 0 ? kWhite : XrGDI::rgb(p.u * 10, p.v * 10, 77);
            EXPECT_EQ(px.at(p.x, p.y), expected) << c.name << " at " << p.x << "," << p.y;
        }
    }
    // Both cases draw from the same bitmap, so it is freed after the loop and not inside it.
    XrGDI::delete_bitmap(bm);
}

// No brush is selected, so an edge that is left out shows as white and not as fill.
TEST_F(GdiTest, OutlineCutStartsAtEdgesOfFive)
{
    // Between two diagonal edges, one axis-parallel edge of the given
    // length: 4 is outlined, 5 and more are cut.
    struct {
        bool horizontal;
        int length;
        bool drawn;
    } cases[] = {{true, 4, true}, {true, 5, false}, {true, 6, false}, {false, 4, true}, {false, 5, false}};
    for (const auto& c : cases) {
        XrTestDC t;
        XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
        const int dx = c.horizontal ? c.length : 0, dy = c.horizontal ? 0 : c.length;
        // The tested edge starts at (40, 20) with a slanted edge on each side. For the horizontal
        // length 5 it runs to (45, 20) and is probed at (42, 20); for the vertical length 4 it
        // runs to (40, 24) and is probed at (40, 22). Both slanted edges must be drawn whether or
        // not it is cut.
        const XrPoint ring[] = {XrPoint(10, 50), XrPoint(40, 20), XrPoint(40 + dx, 20 + dy),
                                XrPoint(70 + dx, 50 + dy)};
        const int sizes[] = {4};
        XrGDI::draw_polygon_outlined(t.dc, ring, sizes, 1, true);
        XrTestPixels px(t.dc);
        const std::string what = std::string(c.horizontal ? "horizontal " : "vertical ") + std::to_string(c.length);
        // Inside the edge, away from the diagonals' ends.
        EXPECT_EQ(px.at(40 + dx / 2, 20 + dy / 2), c.drawn ? kRed : kWhite) << what;
        EXPECT_EQ(px.at(25, 35), kRed) << what;          // the first diagonal
        EXPECT_EQ(px.at(55 + dx, 35 + dy), kRed) << what; // the last
    }
}

// Polygons given to draw_polygons_outlined at once come out as drawing each
// with draw_polygon_outlined in turn would draw them: touching, overlapping,
// with holes, partly off the drawable, with a hollow brush, a wide pen or a
// clip rectangle. Apart, they take one request each (the fills) and a few.
TEST_F(GdiTest, PolygonsDrawnAtOnceMatchThemDrawnOneByOne)
{
    // A diamond (no long axis-parallel edge: outlined all round) at x, y.
    auto diamond = [](std::vector<XrPoint>& pts, std::vector<int>& sizes, std::vector<int>& rings, int x, int y,
                      int r) {
        // The first point is repeated at the end, since the outline is drawn along the given
        // points and adds no closing edge. Each call appends five points, one ring size and one
        // polygon of one ring.
        for (const XrPoint& p : {XrPoint(x, y - r), XrPoint(x + r, y), XrPoint(x, y + r), XrPoint(x - r, y),
                                 XrPoint(x, y - r)})
            pts.push_back(p);
        sizes.push_back(5);
        rings.push_back(1);
    };
    struct Case {
        const char* what;
        int pitch;       // between diamond centres
        int radius;      // of the diamonds
        bool hollow;     // hollow brush
        int pen_width;
        bool clip;
        bool apart;      // no fill touches an outline drawn before it
    };
    // The pitch against twice the radius decides how diamonds meet: 24 leaves a gap of 8, at 16
    // the tips share a point, at 10 and 12 they overlap. The wide pen also has gaps but is not
    // marked apart, so the request limit is not applied to it.
    const Case cases[] = {
        {"apart", 24, 8, false, 1, false, true},       {"touching", 16, 8, false, 1, false, false},
        {"overlapping", 10, 8, false, 1, false, false}, {"wide pen", 24, 8, false, 5, false, false},
        {"hollow brush", 12, 8, true, 1, false, false}, {"clipped", 12, 8, false, 1, true, false},
    };
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    for (const Case& c : cases) {
        std::vector<XrPoint> pts;
        std::vector<int> sizes, rings;
        // A row running off the right edge of the drawable.
        int count = 0;
        // With a pitch of 24 the centres run from 20 to 260, eleven to a row, and from 20 to 140,
        // six rows: 66 diamonds. On the 240 wide surface the one at 236 is cut by the edge and the
        // one at 260 lies wholly outside.
        for (int y = 20; y <= 140; y += c.pitch)
            for (int x = 20; x <= 260; x += c.pitch, ++count)
                diamond(pts, sizes, rings, x, y, c.radius);
        // A square with a square hole, over the diamonds near it, then one
        // more diamond in its hole.
        for (const XrPoint& p : {XrPoint(150, 60), XrPoint(200, 60), XrPoint(200, 110), XrPoint(150, 110),
                                 XrPoint(150, 60), XrPoint(165, 75), XrPoint(185, 75), XrPoint(185, 95),
                                 XrPoint(165, 95), XrPoint(165, 75)})
            pts.push_back(p);
        // Two ring sizes but one entry in rings: the square and its hole form a single polygon.
        // From here on sizes has one entry more than rings, so the two must not be walked with the
        // same index.
        sizes.push_back(5);
        sizes.push_back(5);
        rings.push_back(2);
        // This diamond reaches from 169 to 181 across the hole, which spans 165 to 185. It has to
        // be drawn after the square to show that the hole's region no longer applies to the next
        // polygon.
        diamond(pts, sizes, rings, 175, 85, 6);
        // Counts polygons and not rings: the square with its hole is one, the diamond in it the
        // other. At a pitch of 24 the total is 68.
        count += 2;

        // Both surfaces go through the same setup, so a difference in pixels can come just from
        // the way the polygons are drawn.
        auto prepare = [&c](XrTestDC& t) {
            XrGDI::select_brush(t.dc, c.hollow ? XrGDI::create_brush(XrGDI::BrushHollow, 0, 255, 0)
                                               : XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
            XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, c.pen_width, 255, 0, 0));
            if (c.clip)
                XrGDI::set_clip_rect(t.dc, XrRectangle(30, 25, 180, 130));
        };
        XrTestDC one_by_one(240, 160), at_once(240, 160);
        prepare(one_by_one);
        // Two cursors walk the shared arrays. A polygon moves p by the points of all its rings and
        // size by its ring count; for the square with a hole that is 10 points and 2 sizes.
        const XrPoint* p = pts.data();
        const int* size = sizes.data();
        for (int ring_count : rings) {
            XrGDI::draw_polygon_outlined(one_by_one.dc, p, size, ring_count, true);
            for (int r = 0; r < ring_count; ++r)
                p += size[r];
            size += ring_count;
        }
        prepare(at_once);
        // Finishes the work queued so far before counting. The request XSync itself sends comes
        // before the first reading and so is not counted.
        XSync(display, False);
        // Xlib numbers the requests on a connection one after another, so the difference between
        // two readings is the number sent in between. This measures the cost without timing
        // anything.
        const unsigned long first = XNextRequest(display);
        XrGDI::draw_polygons_outlined(at_once.dc, pts.data(), sizes.data(), rings.data(), count, true);
        const unsigned long requests = XNextRequest(display) - first;
        const XrTestPixels want(one_by_one.dc), got(at_once.dc);
        // Zero differing pixels is the real demand. Joining fills and outlines changes the drawing
        // order, and where polygons touch or overlap that would let an earlier outline show over a
        // later fill.
        EXPECT_EQ(got.differing(want), 0) << c.what;
        // Two blank surfaces would also be equal, so the result must contain outline pixels and,
        // with a solid brush, fill pixels.
        EXPECT_GT(got.count(kRed), 0) << c.what;
        if (!c.hollow) {
            EXPECT_GT(got.count(kGreen), 0) << c.what;
        }
        // The DC's state is as one by one leaves it.
        EXPECT_TRUE(xr_gdi_maemo::same_rgb(at_once.dc->pen.color, one_by_one.dc->pen.color)) << c.what;
        if (c.apart) {
            // The fills, the hole's region and colour changes, the outlines.
            EXPECT_LE(requests, static_cast<unsigned long>(count) + 12) << c.what;
        }
    }
}

// --- Fonts and text -----------------------------------------------------------

class GdiTextTest : public GdiTest {
protected:
    // The skip in the base SetUp returns from that function alone, so it must be checked here
    // before pixmaps or fonts are created. Without a display those calls would crash.
    void SetUp() override
    {
        GdiTest::SetUp();
        if (IsSkipped())
            return;
        surface = std::make_unique<XrTestDC>(300, 200);
        // The DC needs a selected font before text is drawn. Weight 1 is bold, which gives the ink
        // measurements broad strokes to find.
        font = XrGDI::create_font(L"Sans", 14, 1, false);
        XrGDI::select_font(t().dc, font);
        XrGDI::set_text_color(t().dc, kBlack);
    }
    // GoogleTest runs this after a skipped SetUp too, with font still null and no surface. The
    // font goes first because deleting it also clears the record of the last selected font.
    void TearDown() override
    {
        XrGDI::delete_font(font);
        surface.reset();
    }

    XrTestDC& t() { return *surface; }
    // Reads the whole surface back on each call, so a test must clear the surface between two
    // draws it wants to measure apart.
    XrRectangle ink() { return XrTestPixels(t().dc).ink(kWhite); }

    std::unique_ptr<XrTestDC> surface;
    XrFontHandleRec* font = nullptr;
};

// Weight 0 means normal, 1 bold, and 2 leaves the weight unset in the description, which is why
// the last check looks at the set-fields mask. Pango keeps sizes in units of 1/1024, so 13 becomes
// 13 * 1024.
TEST_F(GdiTextTest, FontCreation)
{
    XrFontHandleRec* f = XrGDI::create_font(L"Arial", 13, 0, true);
    EXPECT_EQ(pango_font_description_get_size(f->desc), 13 * 1024);
    EXPECT_EQ(pango_font_description_get_weight(f->desc), PANGO_WEIGHT_NORMAL);
    EXPECT_EQ(pango_font_description_get_style(f->desc), PANGO_STYLE_ITALIC);
    EXPECT_STREQ(pango_font_description_get_family(f->desc), "Arial");
    EXPECT_EQ(f->angle, 0u);
    XrGDI::delete_font(f);

    f = XrGDI::create_font_rotated(L"Arial", 10, 1, false, XrFontAngle(90));
    EXPECT_EQ(pango_font_description_get_weight(f->desc), PANGO_WEIGHT_BOLD);
    EXPECT_EQ(pango_font_description_get_style(f->desc), PANGO_STYLE_NORMAL);
    EXPECT_EQ(f->angle, 90u);
    // The angle changes in the existing font record, so a DC that already has this font selected
    // needs no new selection.
    XrGDI::set_font_angle(f, 45);
    EXPECT_EQ(f->angle, 45u);
    XrGDI::delete_font(f);

    f = XrGDI::create_font(L"Arial", 10, 2, false);
    EXPECT_FALSE(pango_font_description_get_set_fields(f->desc) & PANGO_FONT_MASK_WEIGHT);
    XrGDI::delete_font(f);
}

// Ascent and descent add up to the font size, 10 + 4 = 14. A null font is allowed and has size 0.
TEST_F(GdiTextTest, SizeAndMetrics)
{
    EXPECT_EQ(XrGDI::get_font_size(font), 14);
    const XrFontMetrics m = XrGDI::get_font_metrics(font);
    EXPECT_EQ(m.ascent, 10);
    EXPECT_EQ(m.descent, 4);
    EXPECT_EQ(m.height(), 14);
    EXPECT_EQ(XrGDI::get_font_size(nullptr), 0);
}

// Selecting null is ignored and keeps the current font; removing it takes deselect_font. The last
// selected font is global state beside the DC's own field, and both have to change together.
TEST_F(GdiTextTest, SelectAndDeselectTrackTheLastFont)
{
    EXPECT_EQ(XrGDI::get_last_selected_font(), font);
    EXPECT_EQ(t().dc->font, font);
    XrGDI::select_font(t().dc, nullptr);
    EXPECT_EQ(t().dc->font, font);
    XrGDI::deselect_font(t().dc);
    EXPECT_EQ(t().dc->font, nullptr);
    EXPECT_EQ(XrGDI::get_last_selected_font(), nullptr);
    // Deleting the last selected font forgets it.
    XrFontHandleRec* other = XrGDI::create_font(L"Sans", 9, 0, false);
    XrGDI::select_font(t().dc, other);
    // The global record must not keep pointing to a font that is gone.
    XrGDI::delete_font(other);
    EXPECT_EQ(XrGDI::get_last_selected_font(), nullptr);
    // The DC was last given the font just deleted, so it gets the fixture's font back before
    // anything else can use it.
    XrGDI::select_font(t().dc, font);
}

// The three ways to measure must agree: by font, by font with output arguments, and by the DC's
// selected font. A null font measures as 0 x 0, and the optional length limits the text, here to
// "Hello".
TEST_F(GdiTextTest, Measuring)
{
    EXPECT_EQ(XrGDI::measure_text(nullptr, L"abc"), XrSize(0, 0));
    const XrSize whole = XrGDI::measure_text(font, L"Hello world");
    EXPECT_GT(whole.width, 0);
    EXPECT_GT(whole.height, 0);
    EXPECT_LT(XrGDI::measure_text(font, L"Hello world", 5).width, whole.width);
    int w = 0, h = 0;
    XrGDI::get_text_size(font, L"Hello world", &w, &h);
    EXPECT_EQ(XrSize(w, h), whole);
    XrGDI::get_dc_text_size(t().dc, L"Hello world", &w, &h);
    EXPECT_EQ(XrSize(w, h), whole);
    XrFontHandleRec* big = XrGDI::create_font(L"Sans", 28, 1, false);
    EXPECT_GT(XrGDI::measure_text(big, L"Hello world").width, whole.width);
    XrGDI::delete_font(big);
    // Characters without a UTF-8 form end the measured text.
    const TCHAR bad[] = {L'a', L'b', static_cast<TCHAR>(0xD800), L'c', 0};
    EXPECT_EQ(XrGDI::measure_text(font, bad), XrGDI::measure_text(font, L"ab"));
}

TEST_F(GdiTextTest, MeasuringOnTheMapWindowWidget)
{
    // Registers itself as the map window source for the length of this test and, unlike its base,
    // returns a real widget. That takes text measuring through its widget path.
    struct WidgetSource : XrTestMapWindowSource {
        GtkWidget* get_widget(XrMapWindow*) override { return widget; }
        GtkWidget* widget = gtk_label_new("");
    } source;
    // A new GTK widget has a floating reference. Sinking it makes the test the owner, so the unref
    // below frees the label; it comes after the last measurement.
    g_object_ref_sink(source.widget);
    EXPECT_GT(XrGDI::measure_text(font, L"Hello").width, 0);
    g_object_unref(source.widget);
}

// Codes 1 and 2 place the text right and centred, 3 centres it vertically, 4 and 5 combine that
// with right and centre; 7 and -3 act like 0. Shifts are compared with the ink of code 0, so the
// blank space around the glyphs cancels out.
TEST_F(GdiTextTest, AlignmentCodes)
{
    const XrRectangle rect(20, 10, 280, 110);
    int w = 0, h = 0;
    XrGDI::get_dc_text_size(t().dc, L"Hgx", &w, &h);
    XrGDI::draw_text_rect(t().dc, L"Hgx", rect.left, rect.top, rect.right, rect.bottom, 0, -1);
    const XrRectangle base = ink();
    // Without this, a draw that produced no ink would leave an empty box and make the comparisons
    // meaningless.
    ASSERT_NE(base, XrRectangle());
    // Each half is rounded down separately, as the position has to be computed. For a text 31
    // wide, (20 + 280) / 2 - 31 / 2 - 20 is 150 - 15 - 20 = 115; halving the free space of 229 at
    // once would give 114.
    const int cx = (rect.left + rect.right) / 2 - w / 2 - rect.left;
    const int cy = (rect.top + rect.bottom) / 2 - h / 2 - rect.top;
    const int rx = rect.right - w - rect.left;
    const struct {
        int align;
        int dx;
        int dy;
    } cases[] = {{1, rx, 0}, {2, cx, 0}, {3, 0, cy}, {4, rx, cy}, {5, cx, cy}, {7, 0, 0}, {-3, 0, 0}};
    for (const auto& c : cases) {
        t().clear(kWhite);
        XrGDI::draw_text_rect(t().dc, L"Hgx", rect.left, rect.top, rect.right, rect.bottom, c.align, -1);
        const XrRectangle r = ink();
        EXPECT_EQ(r.left - base.left, c.dx) << "align " << c.align;
        EXPECT_EQ(r.top - base.top, c.dy) << "align " << c.align;
    }
}

// A length of -1 draws up to the terminating zero and 1 draws a single character. Both start at
// the same left edge, so only the right end of the ink moves.
TEST_F(GdiTextTest, TextLengthAndPointForm)
{
    XrGDI::draw_text(t().dc, L"Hgx", XrPoint(20, 10), -1);
    const XrRectangle all = ink();
    t().clear(kWhite);
    XrGDI::draw_text(t().dc, L"Hgx", XrPoint(20, 10), 1);
    const XrRectangle first = ink();
    EXPECT_EQ(first.left, all.left);
    EXPECT_LT(first.right, all.right);
}

// Opaque text fills its background with the brush colour, so a solid brush must be selected first.
// By default no background is drawn. The DC stores the opposite sense: opaque false sets
// transparent_text to 1.
TEST_F(GdiTextTest, OpaqueTextUsesTheBrushColour)
{
    XrGDI::select_brush(t().dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0));
    XrGDI::draw_text(t().dc, L"Hi", XrPoint(10, 10));
    EXPECT_EQ(XrTestPixels(t().dc).count(kGreen), 0);
    XrGDI::set_opaque_text(t().dc, true);
    XrGDI::draw_text(t().dc, L"Hi", XrPoint(10, 10));
    EXPECT_GT(XrTestPixels(t().dc).count(kGreen), 10);
    XrGDI::set_opaque_text(t().dc, false);
    EXPECT_EQ(t().dc->transparent_text, 1);
}

// The angle is read from the font at each draw. At 90 degrees the ink must be taller than wide.
// The last part checks that no rotation is left behind in the DC: the ink must return to exactly
// the first box.
TEST_F(GdiTextTest, RotatedFontDrawsUpright)
{
    XrGDI::draw_text(t().dc, L"Rotated text", XrPoint(100, 150));
    const XrRectangle flat = ink();
    EXPECT_GT(flat.right - flat.left, flat.bottom - flat.top);
    t().clear(kWhite);
    XrGDI::set_font_angle(font, 90);
    XrGDI::draw_text(t().dc, L"Rotated text", XrPoint(100, 150));
    const XrRectangle turned = ink();
    EXPECT_LT(turned.right - turned.left, turned.bottom - turned.top);
    // Back to horizontal once the angle is 0 again.
    XrGDI::set_font_angle(font, 0);
    t().clear(kWhite);
    XrGDI::draw_text(t().dc, L"Rotated text", XrPoint(100, 150));
    EXPECT_EQ(ink(), flat);
}

TEST_F(GdiTextTest, Ellipsize)
{
    XrString short_text(L"ab");
    // A width of 0 leaves the text as it is; it does not cut it down to the dots.
    XrGDI::ellipsize_text(t().dc, short_text, 0);
    EXPECT_TRUE(short_text == L"ab");

    XrString text(L"A rather long text that will not fit");
    XrGDI::ellipsize_text(t().dc, text, 80);
    int w = 0, h = 0;
    XrGDI::get_dc_text_size(t().dc, text.c_str(), &w, &h);
    EXPECT_LE(w, 80);
    ASSERT_GE(text.length(), 3);
    // The result ends in three dots, and the characters before them must be an unchanged start of
    // the original text. The measured width includes the dots.
    EXPECT_EQ(wide_strcmp(text.c_str_at(text.length() - 3), L"..."), 0);
    // One character less would fit as well only when the dots came last.
    EXPECT_EQ(wide_strncmp(text.c_str(), L"A rather long text", text.length() - 3), 0);

    XrString empty;
    // An empty string with a negative width must simply return, without trying to remove
    // characters that are not there.
    XrGDI::ellipsize_text(t().dc, empty, -5);
    EXPECT_TRUE(empty.is_empty());
}

// The flags are bits: 1 centres, 2 centres vertically, 64 aligns right. When 1 and 64 are both
// set, centring wins. Each flag value must give the same ink as draw_text_rect with the alignment
// code beside it.
TEST_F(GdiTextTest, BidiFlagsPickTheAlignment)
{
    const XrRectangle rect(20, 10, 280, 110);
    const struct {
        int flags;
        int align;
    } cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 5}, {64, 1}, {2 | 64, 4}, {1 | 64, 2}};
    for (const auto& c : cases) {
        t().clear(kWhite);
        XrGDI::draw_text_rect(t().dc, L"Hgx", rect.left, rect.top, rect.right, rect.bottom, c.align, -1);
        const XrRectangle expected = ink();
        t().clear(kWhite);
        XrGDI::draw_bidi_text(t().dc, L"Hgx", rect, c.flags);
        EXPECT_EQ(ink(), expected) << "flags " << c.flags;
    }
    t().clear(kWhite);
    XrGDI::draw_bidi_text(t().dc, L"Hgx", XrPoint(20, 10), 0);
    const XrRectangle point_form = ink();
    t().clear(kWhite);
    XrGDI::draw_text(t().dc, L"Hgx", XrPoint(20, 10));
    EXPECT_EQ(ink(), point_form);
}

// Flag 8 shortens the text to one line ending within the rectangle, and flag 4 wraps it at words.
// The rectangle is 100 wide, so the wrapped text needs several lines, and its ink must be over
// twice as tall as the single line.
TEST_F(GdiTextTest, BidiEllipsizeAndWordWrap)
{
    const XrRectangle rect(20, 10, 120, 110);
    XrGDI::draw_bidi_text(t().dc, L"A rather long text that will not fit", rect, 8);
    const XrRectangle one_line = ink();
    EXPECT_LE(one_line.right, rect.right);

    t().clear(kWhite);
    XrGDI::draw_bidi_text(t().dc, L"A rather long text that will wrap", rect, 4);
    const XrRectangle wrapped = ink();
    EXPECT_GT(wrapped.bottom - wrapped.top, 2 * (one_line.bottom - one_line.top));
    EXPECT_LE(wrapped.right, rect.right);

    // Centred both ways: the block sits in the middle of the rectangle.
    t().clear(kWhite);
    XrGDI::draw_bidi_text(t().dc, L"two words", rect, 1 | 2 | 4);
    const XrRectangle centred = ink();
    // The tolerance is needed because ink is measured, while the centring works on whole lines. A
    // line also has room for tall letters and descenders that these words do not fill evenly.
    EXPECT_NEAR((centred.top + centred.bottom) / 2, (rect.top + rect.bottom) / 2, 4);
    EXPECT_NEAR((centred.left + centred.right) / 2, (rect.left + rect.right) / 2, 3);
}

// At width 1000 the words fit on one line, at 60 they need at least three. A negative width counts
// as its absolute value.
TEST_F(GdiTextTest, BidiMeasures)
{
    const TCHAR* text = L"one two three four five six";
    const int wide = XrGDI::bidi_text_height(font, text, 1000, 0);
    const int narrow = XrGDI::bidi_text_height(font, text, 60, 0);
    EXPECT_GT(wide, 0);
    EXPECT_GT(narrow, 2 * wide);
    EXPECT_EQ(XrGDI::bidi_text_height(font, text, -60, 0), narrow);

    // The rectangle comes in 60 wide and 5 high. Its width sets the wrapping, so the height must
    // match the narrow measurement; left and top stay, and bottom is replaced by top plus that
    // height.
    XrRectangle r(10, 20, 70, 25);
    XrGDI::bidi_text_rect(font, text, r, 0);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_GT(r.right, 40);
    EXPECT_EQ(r.bottom - r.top, narrow);
}

// --- Bitmaps --------------------------------------------------------------------

TEST_F(GdiTest, CreatedBitmapReceivesDcPixels)
{
    // The red block covers 40 to 49 both ways. Copying 20 x 10 pixels from (35, 35) puts it at 5
    // in the bitmap and cuts it after row 9. Drawn at (100, 50) it covers columns 105 to 114 and
    // rows 55 to 59.
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 255, 0, 0));
    XrGDI::draw_rectangle(t.dc, 40, 40, 49, 49);
    XrBitmapHandleRec* bm = XrGDI::create_bitmap(t.dc, 20, 10);
    ASSERT_NE(bm, nullptr);
    int w = 0, h = 0;
    EXPECT_TRUE(XrGDI::get_bitmap_size(bm, &w, &h));
    EXPECT_EQ(XrSize(w, h), XrSize(20, 10));
    XrGDI::draw_to_bitmap(bm, 0, 0, 20, 10, t.dc, 35, 35, nullptr);
    XrTestDC out;
    XrGDI::draw_bitmap(out.dc, 100, 50, 120, 60, bm, 0, 0);
    XrTestPixels px(out.dc);
    EXPECT_EQ(px.at(104, 54), kWhite);
    EXPECT_EQ(px.at(105, 55), kRed);
    EXPECT_EQ(px.at(114, 59), kRed);
    EXPECT_EQ(px.ink(kWhite), XrRectangle(105, 55, 115, 60));
    XrGDI::delete_bitmap(bm);
    EXPECT_EQ(XrGDI::create_bitmap(t.dc, 0, 10), nullptr);
}

TEST_F(GdiTest, BitmapSizesOfNullAndPlaceholder)
{
    // Starting at 7 shows that the placeholder's size of 0 x 0 is really written and not just left
    // over.
    int w = 7, h = 7;
    EXPECT_FALSE(XrGDI::get_bitmap_size(nullptr, &w, &h));
    EXPECT_TRUE(XrGDI::get_bitmap_size(XrGDI::unsupported_bitmap(), &w, &h));
    EXPECT_EQ(XrSize(w, h), XrSize(0, 0));
    XrGDI::delete_bitmap(nullptr);
    // The placeholder is shared, so deleting it must do nothing. It is drawn right afterwards to
    // show that it still exists and, like null, leaves the surface as it was.
    XrGDI::delete_bitmap(XrGDI::unsupported_bitmap());
    XrTestDC t;
    XrGDI::draw_bitmap(t.dc, 0, 0, 10, 10, XrGDI::unsupported_bitmap(), 0, 0);
    XrGDI::draw_bitmap(t.dc, 0, 0, 10, 10, nullptr, 0, 0);
    EXPECT_EQ(XrTestPixels(t.dc).count(kWhite), 200 * 100);
}

TEST_F(GdiTest, BitmapPixelsAreClamped)
{
    XrBitmapHandleRec* bm = make_rgb_bitmap(4, 3, [](int x, int y) { return XrGDI::rgb(x * 10, y * 10, 7); });
    EXPECT_EQ(XrGDI::get_bitmap_pixel(bm, 2, 1), XrGDI::rgb(20, 10, 7));
    // Coordinates outside the bitmap move to the nearest edge. In this 4 x 3 bitmap (-5, 1000)
    // becomes (0, 2), whose colour is (0, 20, 7).
    EXPECT_EQ(XrGDI::get_bitmap_pixel(bm, -5, 1000), XrGDI::rgb(0, 20, 7));
    EXPECT_EQ(XrGDI::get_bitmap_pixel(bm, 1000, -1), XrGDI::rgb(30, 0, 7));
    XrGDI::delete_bitmap(bm);
}

// The area starts at pixel (1, 1) and is 4 wide, one column more than the bitmap has left. The
// blue value is 7 in every real pixel, so the 0 in the fourth column shows that it was cleared and
// not read from beyond the row.
TEST_F(GdiTest, BitmapToPixbuf)
{
    XrBitmapHandleRec* bm = make_rgb_bitmap(4, 3, [](int x, int y) { return XrGDI::rgb(x * 10, y * 10, 7); });
    GdkPixbuf* pb = XrGDI::bitmap_to_pixbuf(bm, 1, 1, 4, 2);
    ASSERT_NE(pb, nullptr);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(pb));
    EXPECT_EQ(gdk_pixbuf_get_width(pb), 4);
    const guchar* p = gdk_pixbuf_get_pixels(pb);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 10);
    EXPECT_EQ(p[2], 7);
    // Past the bitmap's right edge: zero.
    EXPECT_EQ(p[3 * 3 + 2], 0);
    // The returned pixbuf belongs to the caller and is released apart from the bitmap it was made
    // from.
    g_object_unref(pb);
    EXPECT_EQ(XrGDI::bitmap_to_pixbuf(bm, 0, 0, 0, 5), nullptr);
    XrGDI::delete_bitmap(bm);

    GdkPixbuf* source = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2);
    // The fill value is read as red, green, blue, alpha from the highest byte down, so the alpha
    // is 0x44. A bitmap that holds a pixbuf keeps its alpha when converted, and the single-pixel
    // read leaves it out.
    gdk_pixbuf_fill(source, 0x11223344);
    XrBitmapHandleRec* alpha = make_bitmap(2, 2, nullptr, source);
    pb = XrGDI::bitmap_to_pixbuf(alpha, 0, 0, 2, 2);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pb));
    EXPECT_EQ(gdk_pixbuf_get_pixels(pb)[3], 0x44);
    EXPECT_EQ(XrGDI::get_bitmap_pixel(alpha, 1, 1), XrGDI::rgb(0x11, 0x22, 0x33));
    g_object_unref(pb);
    XrGDI::delete_bitmap(alpha);
}

TEST_F(GdiTest, MaskFromAnRgbBufferIsBuiltOnceAndKept)
{
    XrTestDC t;
    XrBitmapHandleRec* bm = make_rgb_bitmap(8, 2, [](int, int) { return kRed; });
    // Drawn where the mask's red is 0: the left half.
    XrBitmapHandleRec* mask = make_rgb_bitmap(8, 2, [](int x, int) { return x < 4 ? kBlack : kWhite; });
    XrGDI::draw_bitmap_masked(t.dc, 10, 10, 18, 12, bm, 0, 0, mask);
    ASSERT_NE(mask->mask, nullptr);
    // The 1-bit mask is built at the first masked draw and stored in the mask's handle. Holding on
    // to the pointer lets the second draw show that it is reused and not built again.
    GdkBitmap* built = mask->mask;
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.ink(kWhite), XrRectangle(10, 10, 14, 12));
    XrGDI::draw_bitmap_masked(t.dc, 30, 10, 38, 12, bm, 0, 0, mask);
    EXPECT_EQ(mask->mask, built);
    // The left 4 of 8 columns over 2 rows make 8 pixels. At another position the mask must move
    // along with the picture.
    EXPECT_EQ(XrTestPixels(t.dc).count(kRed, 30, 10, 38, 12), 8);
    // The GC has no clip mask afterwards.
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 0, 0, 0));
    // A clip mask left on the GC would hide most of this line, so all 200 pixels prove that it was
    // removed.
    XrGDI::draw_line(t.dc, 0, 50, 199, 50);
    EXPECT_EQ(XrTestPixels(t.dc).count(kBlack, 0, 50, 200, 51), 200);
    XrGDI::delete_bitmap(bm);
    XrGDI::delete_bitmap(mask);

    // Widths that are not a multiple of 8 get no 1-bit mask: all drawn.
    bm = make_rgb_bitmap(6, 2, [](int, int) { return kBlue; });
    mask = make_rgb_bitmap(6, 2, [](int x, int) { return x < 3 ? kBlack : kWhite; });
    XrGDI::draw_bitmap_masked(t.dc, 50, 10, 56, 12, bm, 0, 0, mask);
    EXPECT_EQ(mask->mask, nullptr);
    // All 6 x 2 pixels are drawn, including the right half that the mask would have hidden.
    EXPECT_EQ(XrTestPixels(t.dc).count(kBlue), 12);
    XrGDI::delete_bitmap(bm);
    XrGDI::delete_bitmap(mask);
}

// Of the target, columns 10 to 17 and rows 10 to 13, the clip leaves columns 12 to 17 and rows 10
// and 11. The source has to shift by the same 2 columns: screen column 12 shows source column 2
// (red) and column 14 source column 4 (blue).
TEST_F(GdiTest, BitmapDrawingIntersectsTheClipRectangle)
{
    XrTestDC t;
    XrBitmapHandleRec* bm = make_rgb_bitmap(8, 4, [](int x, int) { return x < 4 ? kRed : kBlue; });
    XrGDI::set_clip_rect(t.dc, XrRectangle(12, 0, 200, 12));
    XrGDI::draw_bitmap(t.dc, 10, 10, 18, 14, bm, 0, 0);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.ink(kWhite), XrRectangle(12, 10, 18, 12));
    EXPECT_EQ(px.at(12, 10), kRed); // source moved with the left edge
    EXPECT_EQ(px.at(14, 10), kBlue);
    EXPECT_EQ(t.dc->clip, XrRectangle(12, 0, 200, 12));
    // The clip rectangle is back on the GC.
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 0, 255, 0));
    XrGDI::draw_line(t.dc, 0, 5, 199, 5);
    // The line is 200 long and the clip begins at column 12, which leaves 188 pixels.
    EXPECT_EQ(XrTestPixels(t.dc).count(kGreen), 188);
    XrGDI::delete_bitmap(bm);
}

TEST_F(GdiTest, SourceOffsetPicksTheStripCell)
{
    XrTestDC t;
    XrBitmapHandleRec* bm = make_rgb_bitmap(8, 2, [](int x, int) { return x < 4 ? kRed : kBlue; });
    // Starting at source column 4 takes the second 4 x 2 cell of the strip. The target size
    // decides how much is copied, so nothing of the red cell shows.
    XrGDI::draw_bitmap(t.dc, 10, 10, 14, 12, bm, 4, 0);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.ink(kWhite), XrRectangle(10, 10, 14, 12));
    EXPECT_EQ(px.count(kBlue), 8);
    XrGDI::delete_bitmap(bm);
}

TEST_F(GdiTest, AlphaBlendsOverThePixelsUnderTheCell)
{
    // A strip of two fully transparent cells drawn from its second cell over
    // a black column: the column must stay black.
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 0, 0, 0));
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 0, 0));
    XrGDI::draw_rectangle(t.dc, 50, 0, 51, 99);
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 2);
    // Full red with alpha 0, so a draw that ignored the alpha would show red. The source offset of
    // 2 must not be added when the pixels underneath are read: that would fetch the white columns
    // from 52 on and turn the black column white.
    gdk_pixbuf_fill(pixbuf, 0xFF000000);
    XrBitmapHandleRec* bm = make_bitmap(4, 2, nullptr, pixbuf);
    XrGDI::draw_bitmap(t.dc, 50, 5, 52, 7, bm, 2, 0);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.at(50, 5), kBlack);
    EXPECT_EQ(px.at(51, 6), kBlack);
    EXPECT_EQ(px.at(52, 5), kWhite);
    XrGDI::delete_bitmap(bm);
}

// --- Loading --------------------------------------------------------------------

class GdiLoadTest : public GdiTest {
protected:
    // Writes an MBM file into the test's temporary directory and returns its path. A failed write
    // is reported as a test failure with the writer's message, but the path is returned all the
    // same.
    std::string write_mbm(const std::string& name, const std::vector<XrMbmBitmap>& bitmaps, bool packed = false)
    {
        const std::string path = root.dir() + "/" + name;
        std::string error;
        EXPECT_TRUE(write_mbm_file(path, bitmaps, packed, error)) << error;
        return path;
    }
    // Returns a temporary, so its c_str() holds just for the statement that calls the loader and
    // must not be stored in a pointer.
    static XrString wide(const std::string& s) { return XrString(s.c_str()); }

    XrTempRoot root;
};

// The wanted picture is the second in the file, behind one of another size, so a loader that
// ignored the index would fail. Both depths are read, plain and packed. The width of 5 at 24 bits
// also makes rows whose bytes do not end on a 4-byte boundary.
TEST_F(GdiLoadTest, RgbBitmapsOfBothDepths)
{
    std::vector<std::uint32_t> pixels;
    for (int i = 0; i < 5 * 3; ++i)
        pixels.push_back(0x102030u * (i + 1) & 0xFFFFFF);
    for (std::uint32_t bpp : {24u, 32u}) {
        for (bool packed : {false, true}) {
            const std::string path =
                write_mbm("rgb.mbm", {mbm_make_rgb(2, 2, {0, 0, 0, 0}), mbm_make_rgb(5, 3, pixels, bpp, 1)}, packed);
            XrBitmapHandleRec* bm = XrGDI::load_bitmap(wide(path).c_str(), 1);
            ASSERT_NE(bm, nullptr) << bpp;
            EXPECT_NE(bm->buffer, nullptr);
            EXPECT_EQ(bm->mask, nullptr);
            EXPECT_EQ(bm->header->bits_per_pixel, bpp);
            int w = 0, h = 0;
            XrGDI::get_bitmap_size(bm, &w, &h);
            EXPECT_EQ(XrSize(w, h), XrSize(5, 3));
            for (int i = 0; i < 15; ++i) {
                // The test pixels are written with red in the high byte, the reverse of an XrGDI
                // colour, so the channels are taken apart first: 0x102030 becomes red 0x10, green
                // 0x20, blue 0x30, which XrGDI::rgb packs as 0x302010.
                const std::uint32_t rgb = pixels[i];
                EXPECT_EQ(XrGDI::get_bitmap_pixel(bm, i % 5, i / 5),
                          XrGDI::rgb(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF))
                    << "pixel " << i << " bpp " << bpp;
            }
            XrGDI::delete_bitmap(bm);
        }
    }
}

TEST_F(GdiLoadTest, MonoBitmapBecomesAMask)
{
    // A width of 33 needs one bit more than a 32-bit word, so the row length has to be rounded up
    // properly. The set pixels are the first and last of row 0 and, at 33 + 5, column 5 of row 1.
    std::vector<bool> set(33 * 2, false);
    set[0] = set[32] = set[33 + 5] = true;
    const std::string path = write_mbm("mono.mbm", {mbm_make_mono(33, 2, set)});
    XrBitmapHandleRec* bm = XrGDI::load_bitmap(wide(path).c_str(), 0);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->buffer, nullptr);
    ASSERT_NE(bm->mask, nullptr);
    int w = 0, h = 0;
    gdk_drawable_get_size(bm->mask, &w, &h);
    EXPECT_EQ(XrSize(w, h), XrSize(33, 2));
    // Used as the mask of a red picture: exactly the set pixels are drawn.
    XrTestDC t;
    XrBitmapHandleRec* red = make_rgb_bitmap(33, 2, [](int, int) { return kRed; });
    XrGDI::draw_bitmap_masked(t.dc, 0, 0, 33, 2, red, 0, 0, bm);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.count(kRed), 3);
    EXPECT_EQ(px.at(0, 0), kRed);
    EXPECT_EQ(px.at(32, 0), kRed);
    EXPECT_EQ(px.at(5, 1), kRed);
    XrGDI::delete_bitmap(red);
    XrGDI::delete_bitmap(bm);
}

// Two kinds of failure are told apart. A picture that exists in a depth the loader does not handle
// gives the shared placeholder; an index past the end, a missing file or a file of another format
// gives null. Callers therefore cannot take non-null to mean drawable pixels.
TEST_F(GdiLoadTest, FailuresAndThePlaceholder)
{
    XrMbmBitmap eight;
    eight.width = 4;
    eight.height = 1;
    eight.bits_per_pixel = 8;
    eight.data.assign(4, 0);
    const std::string path = write_mbm("misc.mbm", {eight});
    EXPECT_EQ(XrGDI::load_bitmap(wide(path).c_str(), 0), XrGDI::unsupported_bitmap());
    EXPECT_EQ(XrGDI::load_bitmap(wide(path).c_str(), 1), nullptr);
    EXPECT_EQ(XrGDI::load_bitmap(wide(root.dir() + "/missing.mbm").c_str(), 0), nullptr);
    const std::string junk = root.write_file("/junk.mbm", std::string(100, 'x'));
    EXPECT_EQ(XrGDI::load_bitmap(wide(junk).c_str(), 0), nullptr);
}

// A deferred load knows the size at once and draws, as a mask or a picture,
// exactly what the eager load draws; the placeholder and unreadable files
// are answered at once. Pixels that cannot be decoded draw nothing.
TEST_F(GdiLoadTest, DeferredLoadsDecodeAtFirstUse)
{
    std::vector<std::uint32_t> pixels;
    for (int i = 0; i < 5 * 3; ++i)
        pixels.push_back(0x0F1E2Du * (i + 3) & 0xFFFFFF);
    std::vector<bool> set(33 * 2, false);
    set[0] = set[32] = set[33 + 5] = true;
    XrMbmBitmap eight;
    eight.width = 4;
    eight.height = 1;
    eight.bits_per_pixel = 8;
    eight.data.assign(4, 0);
    XrMbmBitmap bad_runs = mbm_make_rgb(2, 1, {0, 0});
    bad_runs.compression = 1;
    bad_runs.data = {0x7F, 0x00}; // a run of 128 bytes into 12
    // The indexes used below follow this order: 0 is the colour picture, 1 the mono one, 2 the
    // 8-bit one, 3 the one that cannot be decoded. Index 4 is past the end.
    const std::string path =
        write_mbm("deferred.mbm", {mbm_make_rgb(5, 3, pixels), mbm_make_mono(33, 2, set), eight, bad_runs}, true);
    XrBitmapHandleRec* red = make_rgb_bitmap(33, 2, [](int, int) { return kRed; });

    const struct {
        int index;
        bool as_mask;
        int width, height;
    } cases[] = {{0, false, 5, 3}, {1, true, 33, 2}};
    for (const auto& c : cases) {
        XrBitmapHandleRec* eager = XrGDI::load_bitmap(wide(path).c_str(), c.index);
        XrBitmapHandleRec* deferred = XrGDI::load_bitmap_deferred(wide(path).c_str(), c.index);
        ASSERT_NE(eager, nullptr) << c.index;
        ASSERT_NE(deferred, nullptr) << c.index;
        int w = 0, h = 0;
        XrGDI::get_bitmap_size(deferred, &w, &h);
        EXPECT_EQ(XrSize(w, h), XrSize(c.width, c.height)) << c.index;
        // Asking for the size must not start the decoding, so both pixel fields are still null
        // here and the draw below is the first use.
        EXPECT_EQ(deferred->buffer, nullptr) << c.index;
        EXPECT_EQ(deferred->mask, nullptr) << c.index;
        XrTestDC t;
        // The eager bitmap is drawn at column 10 and the deferred one at 60. The widest is 33, so
        // they cannot overlap, and each pixel can be compared with the one 50 columns further
        // right.
        for (int i = 0; i < 2; ++i) {
            XrBitmapHandleRec* bm = i == 0 ? eager : deferred;
            const int left = 10 + 50 * i;
            if (c.as_mask)
                XrGDI::draw_bitmap_masked(t.dc, left, 10, left + w, 10 + h, red, 0, 0, bm);
            else
                XrGDI::draw_bitmap(t.dc, left, 10, left + w, 10 + h, bm, 0, 0);
        }
        const XrTestPixels px(t.dc);
        int drawn = 0;
        for (int y = 10; y < 10 + h; ++y)
            for (int x = 10; x < 10 + w; ++x) {
                EXPECT_EQ(px.at(x + 50, y), px.at(x, y)) << c.index << " at " << x << "," << y;
                // Counts the pixels that changed, so that two draws which both left the surface
                // white do not pass as equal. The mask has 3 set pixels, and all 15 of the colour
                // picture differ from white.
                drawn += px.at(x, y) != kWhite;
            }
        EXPECT_EQ(drawn, c.as_mask ? 3 : 15) << c.index;
        // After its first draw the deferred bitmap must hold the same kind of data as the eager
        // one: a buffer for the colour picture, a mask for the mono one.
        EXPECT_EQ(deferred->buffer != nullptr, eager->buffer != nullptr) << c.index;
        EXPECT_EQ(deferred->mask != nullptr, eager->mask != nullptr) << c.index;
        XrGDI::delete_bitmap(eager);
        XrGDI::delete_bitmap(deferred);
    }
    // Read before any draw: the pixels of the eager load.
    XrBitmapHandleRec* read = XrGDI::load_bitmap_deferred(wide(path).c_str(), 0);
    // Reading a pixel has to decode too, without a draw before it. Pixel (4, 2) of the 5-wide
    // picture is number 2 * 5 + 4 = 14.
    EXPECT_EQ(XrGDI::get_bitmap_pixel(read, 4, 2), XrGDI::rgb(pixels[14] >> 16, (pixels[14] >> 8) & 0xFF,
                                                                pixels[14] & 0xFF));
    XrGDI::delete_bitmap(read);

    EXPECT_EQ(XrGDI::load_bitmap_deferred(wide(path).c_str(), 2), XrGDI::unsupported_bitmap());
    EXPECT_EQ(XrGDI::load_bitmap_deferred(wide(path).c_str(), 4), nullptr);
    EXPECT_EQ(XrGDI::load_bitmap_deferred(wide(root.dir() + "/missing.mbm").c_str(), 0), nullptr);

    // Undecodable pixels: the eager load fails; the deferred one draws
    // nothing, neither as a picture nor as a mask, and is empty afterwards.
    EXPECT_EQ(XrGDI::load_bitmap(wide(path).c_str(), 3), nullptr);
    for (bool as_mask : {false, true}) {
        XrBitmapHandleRec* bad = XrGDI::load_bitmap_deferred(wide(path).c_str(), 3);
        // The header can be read, so the deferred load still returns a bitmap. The fault in the
        // pixel data does not show until they are decoded at first use.
        ASSERT_NE(bad, nullptr);
        XrTestDC t;
        if (as_mask)
            XrGDI::draw_bitmap_masked(t.dc, 0, 0, 33, 2, red, 0, 0, bad);
        else
            XrGDI::draw_bitmap(t.dc, 0, 0, 2, 1, bad, 0, 0);
        // As a mask, undecodable data must block the whole red picture. Treating it as no mask at
        // all would draw the picture in full.
        EXPECT_EQ(XrTestPixels(t.dc).ink(kWhite), XrRectangle(0, 0, 0, 0)) << as_mask;
        int w = -1, h = -1;
        XrGDI::get_bitmap_size(bad, &w, &h);
        EXPECT_EQ(XrSize(w, h), XrSize(0, 0)) << as_mask;
        XrGDI::delete_bitmap(bad);
    }
    XrGDI::delete_bitmap(red);
}

// A deferred load keeps only where its pixels are: they are read from the
// file at first draw. What the file holds then decides: the same picture
// draws as loaded; a record that is gone, of another size, unreadable or
// undecodable leaves the bitmap empty and draws nothing. Bitmaps of one file
// read their pixels independently of each other.
TEST_F(GdiLoadTest, DeferredLoadReadsItsFileAtFirstDraw)
{
    // In these files 0x0000FF is blue, as red is in the high byte. The loaded pixels therefore
    // equal kBlue, although kRed has the same number.
    std::vector<std::uint32_t> five_by_three(15, 0x0000FFu);
    XrMbmBitmap bad_runs = mbm_make_rgb(5, 3, five_by_three);
    bad_runs.compression = 1;
    bad_runs.data = {0x7F, 0x00}; // a run of 128 bytes into 60
    const struct {
        const char* what;
        std::vector<XrMbmBitmap> later; // the file at first draw; empty: removed
        bool junk;                       // the file's bytes are not an MBM file
        int drawn;                       // blue pixels drawn
    } cases[] = {
        {"same picture", {mbm_make_rgb(5, 3, five_by_three)}, false, 15},
        {"removed", {}, false, 0},
        {"other size", {mbm_make_rgb(4, 3, std::vector<std::uint32_t>(12, 0x0000FFu))}, false, 0},
        {"not an MBM file", {}, true, 0},
        {"undecodable", {bad_runs}, false, 0},
    };
    for (const auto& c : cases) {
        const std::string path = write_mbm("late.mbm", {mbm_make_rgb(5, 3, five_by_three)}, true);
        XrBitmapHandleRec* bm = XrGDI::load_bitmap_deferred(wide(path).c_str(), 0);
        ASSERT_NE(bm, nullptr) << c.what;
        // The stored path marks a bitmap whose pixels are still to be read.
        ASSERT_NE(bm->source_file, nullptr) << c.what;
        // The file changes between load and first draw: it goes away and, depending on the case,
        // is replaced under the same name. What the draw shows then depends on the file as it is
        // at that moment.
        std::filesystem::remove(path);
        if (c.junk)
            root.write_file("/late.mbm", std::string(100, 'x'));
        else if (!c.later.empty())
            write_mbm("late.mbm", c.later, true);
        XrTestDC t;
        XrGDI::draw_bitmap(t.dc, 10, 10, 15, 13, bm, 0, 0);
        EXPECT_EQ(XrTestPixels(t.dc).count(kBlue), c.drawn) << c.what;
        int w = -1, h = -1;
        XrGDI::get_bitmap_size(bm, &w, &h);
        // A failed read also resets the size to 0 x 0, so later callers see an empty bitmap and
        // not 5 x 3 without pixels.
        EXPECT_EQ(XrSize(w, h), c.drawn > 0 ? XrSize(5, 3) : XrSize(0, 0)) << c.what;
        // The path is dropped after the one attempt, whether or not it worked. A failed bitmap
        // does not go back to the file at each draw.
        EXPECT_EQ(bm->source_file, nullptr) << c.what;
        // Drawn again: nothing is read any more.
        XrTestDC again;
        XrGDI::draw_bitmap(again.dc, 10, 10, 15, 13, bm, 0, 0);
        EXPECT_EQ(XrTestPixels(again.dc).count(kBlue), c.drawn) << c.what;
        XrGDI::delete_bitmap(bm);
    }

    // Two bitmaps of one file share its path; the second decodes after the
    // first let go of it.
    const std::string two =
        write_mbm("two.mbm", {mbm_make_rgb(5, 3, five_by_three), mbm_make_mono(8, 1, std::vector<bool>(8, true))});
    XrBitmapHandleRec* picture = XrGDI::load_bitmap_deferred(wide(two).c_str(), 0);
    XrBitmapHandleRec* mask = XrGDI::load_bitmap_deferred(wide(two).c_str(), 1);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(mask, nullptr);
    // Compares pointers and not text: both handles hold the very same path. Each must give up its
    // share by itself, or the second decode would use a path that the first had freed.
    EXPECT_EQ(picture->source_file, mask->source_file);
    XrTestDC t;
    XrGDI::draw_bitmap(t.dc, 0, 0, 5, 3, picture, 0, 0);
    XrBitmapHandleRec* fill = make_rgb_bitmap(8, 1, [](int, int) { return kBlue; });
    XrGDI::draw_bitmap_masked(t.dc, 0, 20, 8, 21, fill, 0, 0, mask);
    // The picture gives 5 x 3 pixels and the mask, with all 8 bits set, lets the whole 8 x 1 fill
    // through.
    EXPECT_EQ(XrTestPixels(t.dc).count(kBlue), 15 + 8);
    XrGDI::delete_bitmap(fill);
    XrGDI::delete_bitmap(picture);
    XrGDI::delete_bitmap(mask);
}

// The same picture is saved under two names, so the extension alone decides which reader is used.
// The picture is black, and so each of its pixels counts as ink on the white surface.
TEST_F(GdiLoadTest, JpegPathIsCaseSensitive)
{
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 6, 4);
    gdk_pixbuf_fill(pb, 0x000000FF);
    const std::string jpg = root.dir() + "/photo.jpg";
    const std::string upper = root.dir() + "/photo.JPG";
    ASSERT_TRUE(gdk_pixbuf_save(pb, jpg.c_str(), "jpeg", nullptr, "quality", "100", nullptr));
    ASSERT_TRUE(gdk_pixbuf_save(pb, upper.c_str(), "jpeg", nullptr, "quality", "100", nullptr));
    g_object_unref(pb);

    XrBitmapHandleRec* bm = XrGDI::load_bitmap(wide(jpg).c_str(), 0);
    ASSERT_NE(bm, nullptr);
    EXPECT_NE(bm->pixbuf, nullptr);
    EXPECT_EQ(bm->buffer, nullptr);
    int w = 0, h = 0;
    XrGDI::get_bitmap_size(bm, &w, &h);
    EXPECT_EQ(XrSize(w, h), XrSize(6, 4));
    XrTestDC t;
    XrGDI::draw_bitmap(t.dc, 0, 0, 6, 4, bm, 0, 0);
    EXPECT_EQ(XrTestPixels(t.dc).ink(kWhite), XrRectangle(0, 0, 6, 4));
    XrGDI::delete_bitmap(bm);
    // Upper case goes to the MBM reader, which rejects a JPEG file.
    EXPECT_EQ(XrGDI::load_bitmap(wide(upper).c_str(), 0), nullptr);
    EXPECT_EQ(XrGDI::load_bitmap(wide(root.dir() + "/none.jpg").c_str(), 0), nullptr);
}

// Loading an image with alpha gives a pair: the picture with its alpha, and a 1-bit mask that lets
// through alpha values of 50 and more. The columns hold both extremes and the two values on either
// side of that limit.
TEST_F(GdiLoadTest, ImageFileWithAlphaMask)
{
    // Alpha per column: 255, 0, 49, 50.
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 1);
    const guint8 alpha[4] = {255, 0, 49, 50};
    guchar* p = gdk_pixbuf_get_pixels(pb);
    for (int x = 0; x < 4; ++x) {
        p[x * 4] = 255;
        p[x * 4 + 1] = p[x * 4 + 2] = 0;
        p[x * 4 + 3] = alpha[x];
    }
    const std::string png = root.dir() + "/icon.png";
    ASSERT_TRUE(gdk_pixbuf_save(pb, png.c_str(), "png", nullptr, nullptr));
    g_object_unref(pb);

    std::unique_ptr<XrBitmap> bitmap = XrGDI::load_bitmap_file(wide(png).c_str());
    ASSERT_NE(bitmap, nullptr);
    // The object owns both handles, so destroying it frees picture and mask, and the test must not
    // delete them one by one.
    EXPECT_TRUE(bitmap->owns_handles());
    EXPECT_EQ(bitmap->width(), 4);
    EXPECT_EQ(bitmap->height(), 1);
    ASSERT_NE(bitmap->bitmap(), nullptr);
    EXPECT_NE(bitmap->bitmap()->pixbuf, nullptr);
    ASSERT_NE(bitmap->mask(), nullptr);
    EXPECT_NE(bitmap->mask()->mask, nullptr);

    XrTestDC t;
    XrGDI::draw_bitmap_object(t.dc, 10, 10, bitmap.get(), true);
    XrGDI::draw_bitmap_object(t.dc, 10, 20, bitmap.get(), false);
    // A null object is accepted and draws nothing.
    XrGDI::draw_bitmap_object(t.dc, 10, 30, nullptr, false);
    XrTestPixels px(t.dc);
    EXPECT_EQ(px.at(10, 10), kRed);
    EXPECT_EQ(px.at(11, 10), kWhite);
    EXPECT_EQ(px.at(12, 10), kWhite); // below the threshold of 50
    // Alpha 50 passes the mask but is still blended: over white, green and blue drop from 255 to
    // about 205. That is why the check asks for not white instead of red.
    EXPECT_NE(px.at(13, 10), kWhite);
    EXPECT_EQ(px.at(10, 20), kRed);
    EXPECT_NE(px.at(12, 20), kWhite); // blended without the mask
    bitmap.reset();

    EXPECT_EQ(XrGDI::load_bitmap_file(wide(root.dir() + "/missing.png").c_str()), nullptr);
}

// --- Device contexts --------------------------------------------------------------

TEST_F(GdiTest, MemoryDcCopiesItsReference)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
    XrGDI::select_brush(t.dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 0, 255));
    XrGDI::draw_rectangle(t.dc, 30, 20, 39, 29);
    // The last two numbers are the point in the reference DC that becomes (0, 0) in the new one.
    // With (25, 15) the rectangle at (30, 20) lands at (5, 5), and the contents are copied at
    // once.
    XrDCHandleRec* mem = XrGDI::create_memory_dc(t.dc, 50, 40, 0, 25, 15);
    ASSERT_NE(mem, nullptr);
    // The memory DC owns its pixmap but borrows GC and layout from its reference. Deleting it must
    // leave those two alone, and a pen selected in one of them also changes the GC of the other.
    EXPECT_EQ(mem->owns_drawable, 1);
    EXPECT_EQ(mem->gc, t.dc->gc);
    EXPECT_EQ(mem->layout, t.dc->layout);
    EXPECT_EQ(mem->pen.color.red, 0xFF00);
    int w = 0, h = 0;
    XrGDI::get_dc_size(mem, &w, &h);
    EXPECT_EQ(XrSize(w, h), XrSize(50, 40));
    XrTestPixels px(mem);
    EXPECT_EQ(px.at(5, 5), kRed);
    EXPECT_EQ(px.at(7, 7), kBlue);
    EXPECT_EQ(px.at(4, 4), kWhite);

    // Copied back elsewhere with bit_blt.
    XrGDI::bit_blt(t.dc, 100, 50, 120, 70, mem, 0, 0);
    EXPECT_EQ(XrTestPixels(t.dc).at(105, 55), kRed);
    XrGDI::delete_dc(mem);
    XrGDI::delete_dc(nullptr);
    EXPECT_EQ(XrGDI::create_memory_dc(t.dc, 0, 10), nullptr);
}

// Unlike draw_rectangle, bit_blt takes exclusive right and bottom edges. Right below left and
// bottom equal to top are both empty areas. Ten by ten then gives exactly 100 pixels.
TEST_F(GdiTest, EmptyBitBltCopiesNothing)
{
    XrTestDC t;
    XrTestDC source(200, 100, kRed);
    XrGDI::bit_blt(t.dc, 10, 10, 9, 20, source.dc, 0, 0);
    XrGDI::bit_blt(t.dc, 10, 10, 20, 10, source.dc, 0, 0);
    EXPECT_EQ(XrTestPixels(t.dc).count(kRed), 0);
    XrGDI::bit_blt(t.dc, 10, 10, 20, 20, source.dc, 0, 0);
    EXPECT_EQ(XrTestPixels(t.dc).count(kRed), 100);
}

TEST_F(GdiTest, MemoryDcWithoutReferenceUsesTheMapWindow)
{
    // No reference and no registered map window leaves nothing to copy from, so the result is
    // null. This has to run before the source below registers itself in its constructor.
    EXPECT_EQ(XrGDI::create_memory_dc(nullptr, 10, 10), nullptr);
    XrTestMapWindowSource source;
    source.window_dc.clear(kGreen);
    XrDCHandleRec* mem = XrGDI::create_memory_dc(nullptr, 800, 480);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(source.dcs_handed_out, 1);
    // The window's DC is borrowed for the copy and must be given back exactly once, even though
    // the memory DC lives on.
    EXPECT_EQ(source.dcs_released, 1);
    // All 800 x 480 pixels are green, so the new DC starts with the window's contents and is not
    // blank.
    EXPECT_EQ(XrTestPixels(mem).count(kGreen), 800 * 480);
    XrGDI::delete_dc(mem);
}

// The clip's right edge is exclusive: columns 10 to 19 show 10 pixels of the line. After the clip
// is cleared the next line is drawn in full, and 10 + 200 makes 210. The record in the DC goes
// back to the empty rectangle as well.
TEST_F(GdiTest, ClipRectangle)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
    XrGDI::set_clip_rect(t.dc, XrRectangle(10, 0, 20, 100));
    XrGDI::draw_line(t.dc, 0, 5, 199, 5);
    EXPECT_EQ(XrTestPixels(t.dc).count(kRed), 10);
    XrGDI::clear_clip_rect(t.dc);
    EXPECT_EQ(t.dc->clip, XrRectangle());
    XrGDI::draw_line(t.dc, 0, 6, 199, 6);
    EXPECT_EQ(XrTestPixels(t.dc).count(kRed), 210);
}

TEST_F(GdiTest, FlushAndWait)
{
    XrTestDC t;
    const gint64 start = g_get_monotonic_time();
    XrGDI::flush_and_wait(t.dc, 0);
    XrGDI::flush_and_wait(t.dc, 20);
    // The clock counts microseconds, so 20000 is the 20 ms asked for. There is just a lower bound,
    // since a busy machine may take longer.
    EXPECT_GE(g_get_monotonic_time() - start, 20000);
}

// The forms the map engine, the route layer and the application call.
TEST_F(GdiTest, CallerFormsGiveWhatTheValueFormsGive)
{
    // The palette argument is accepted but does not change the colour, so passing one, passing
    // null and leaving it out must give the same result.
    XrPalette palette;
    EXPECT_EQ(XrGDI::rgb(1, 2, 3, &palette), XrGDI::rgb(1, 2, 3));
    EXPECT_EQ(XrGDI::rgb(1, 2, 3, nullptr), 0x030201u);

    const struct {
        int style;
    } pen_styles[] = {{XrGDI::PenSolid}, {XrGDI::PenDash}, {XrGDI::PenNull}};
    for (const auto& c : pen_styles) {
        XrPenHandle out{};
        XrGDI::create_pen(out, static_cast<XrGDI::PenStyle>(c.style), 3, 10, 20, 30, &palette);
        const XrPenHandle value = XrGDI::create_pen(static_cast<XrGDI::PenStyle>(c.style), 3, 10, 20, 30);
        EXPECT_EQ(out.style, value.style);
        EXPECT_EQ(out.width, 3);
        // The channel is stored in 16 bits, so 20 becomes 20 << 8 = 5120. It is kept for the null
        // pen too, as is the width.
        EXPECT_EQ(out.color.green, 20 << 8);
    }
    XrBrushHandle brush{};
    XrGDI::create_brush(brush, XrGDI::BrushSolid, 40, 50, 60, nullptr);
    EXPECT_EQ(brush.fill, XrBrushHandle::SolidFill);
    EXPECT_EQ(brush.color.blue, 60 << 8);

    // get_pen / get_brush into the caller's records.
    XrTestDC t;
    XrPenHandle pen{};
    XrGDI::create_pen(pen, XrGDI::PenDash, 2, 1, 2, 3, &palette);
    XrGDI::select_pen(t.dc, pen);
    XrGDI::select_brush(t.dc, brush);
    // These forms copy the DC's current pen and brush into records of the caller, who can select
    // them again later to restore the state.
    XrPenHandle saved_pen{};
    XrBrushHandle saved_brush{};
    XrGDI::get_pen(t.dc, saved_pen);
    XrGDI::get_brush(t.dc, saved_brush);
    EXPECT_EQ(saved_pen.style, XrPenHandle::Dashed);
    EXPECT_EQ(saved_pen.width, 2);
    EXPECT_EQ(saved_brush.color.red, 40 << 8);

    // The window's DC with the callers' flag, and a flush through the window.
    XrTestMapWindowSource source;
    XrMapWindow* window = source.get_map_window();
    XrDCHandleRec* dc = XrGDI::get_window_dc(window, 1);
    EXPECT_EQ(dc, source.window_dc.dc);
    const gint64 start = g_get_monotonic_time();
    // Waiting through the window uses the DC passed in and must not fetch another. The counts
    // below therefore stay at one DC handed out and one released.
    XrGDI::flush_and_wait(window, dc, 10);
    EXPECT_GE(g_get_monotonic_time() - start, 10000);
    XrGDI::release_window_dc(window, dc, 1);
    EXPECT_EQ(source.dcs_handed_out, 1);
    EXPECT_EQ(source.dcs_released, 1);
}

// create_font_rotated takes family, size, weight, italic and then the
// angle as its own type: the order "name, size, angle, ..." does not compile.
template <class... Args>
concept RotatedFontArgs = requires(Args... args) { XrGDI::create_font_rotated(args...); };
// The correct call must be accepted first. Otherwise the refusals below would also hold if the
// concept itself could not be satisfied by anything.
static_assert(RotatedFontArgs<const TCHAR*, int, int, bool, XrFontAngle>);
static_assert(!RotatedFontArgs<const TCHAR*, int, unsigned int, int, bool, int>);
static_assert(!RotatedFontArgs<const TCHAR*, int, unsigned int, int, bool>);
// Even in the right position a plain number is refused as the angle. The caller has to write
// XrFontAngle, so a size or weight cannot slip into its place.
static_assert(!RotatedFontArgs<const TCHAR*, int, int, bool, unsigned int>);

// The map engine calls the hooks with its DC, its palette and its state.
TEST_F(GdiTest, HooksTakeTheMapEnginesArgumentsAndChangeNothing)
{
    XrTestDC t;
    XrGDI::select_pen(t.dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 0, 0));
    XrGDI::draw_line(t.dc, 0, 0, 9, 9);
    // Taken before the hooks run, so the comparison at the end covers the whole surface, with a
    // line on it that a stray clear or redraw would disturb.
    const XrTestPixels before(t.dc);
    XrPalette palette;
    XrDCState state;
    XrGDI::map_draw_hook(t.dc, &palette, 7);
    XrGDI::get_dc_state(t.dc, state);
    XrGDI::begin_draw(t.dc);
    XrGDI::end_draw(t.dc);
    XrGDI::reset_pen(t.dc);
    XrGDI::flush_text(t.dc);
    // The state goes back after get_dc_state has filled it; set_dc_state must not be given a
    // record that was never filled.
    XrGDI::set_dc_state(t.dc, state);
    EXPECT_EQ(palette.get_count(), 0u);
    EXPECT_EQ(XrTestPixels(t.dc).pixels, before.pixels);
}

// --- Fatal checks ---------------------------------------------------------------

using GdiDeathTest = GdiTest;

// GoogleTest runs suites whose names end in DeathTest before the others. The alias gives this test
// such a name while it keeps the fixture and its display check.
TEST_F(GdiDeathTest, ArgumentChecks)
{
    // In this style the child process starts the test program afresh and runs this test up to the
    // checked statement. It thus opens its own X connection instead of sharing the parent's, which
    // a plain fork would do.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    XrTestDC t;
    // Each call breaks one rule and keeps the others, so the message shows which check fired. The
    // expected text is a regular expression searched for in the child's error output.
    EXPECT_DEATH(XrGDI::draw_text(t.dc, nullptr, XrRectangle(0, 0, 10, 10), 0), "str");
    EXPECT_DEATH(XrGDI::draw_text(t.dc, L"x", XrRectangle(10, 0, 0, 10), 0), "rect.left <= rect.right");
    EXPECT_DEATH(XrGDI::draw_text(t.dc, L"x", XrRectangle(0, 10, 10, 0), 0), "rect.top <= rect.bottom");
    // The length -1 means the whole string and is the lowest value allowed; -2 is the first one
    // refused.
    EXPECT_DEATH(XrGDI::draw_text(t.dc, L"x", XrRectangle(0, 0, 10, 10), 0, -2), "str_len >= -1");
    EXPECT_DEATH(XrGDI::draw_text(nullptr, L"x", XrPoint(0, 0)), "dc");
    EXPECT_DEATH(XrGDI::set_text_underline(t.dc, true), "set_text_underline\\(...\\) not implemented");
    // A handle with nothing in it: no header, pixels, pixbuf or pixmap. Reading a pixel or copying
    // into it ends the program with a message, where null and the placeholder are tolerated by the
    // drawing calls.
    XrBitmapHandleRec empty = {nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_DEATH(XrGDI::get_bitmap_pixel(&empty, 0, 0), "not bitmap to get_bitmap_pixel");
    EXPECT_DEATH(XrGDI::draw_to_bitmap(&empty, 0, 0, 1, 1, t.dc, 0, 0, nullptr), "bm->pixmap != 0");
}

} // namespace
