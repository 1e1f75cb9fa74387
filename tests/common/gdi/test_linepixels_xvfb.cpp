// Lists of short wide segments drawn as the pixels the X server draws for
// each: the same pixels as one server line per segment, for every pen the
// map uses (solid and dashed, each cap), across and beyond the drawable's
// edges, under a clip rectangle, as lines on first use and from the shapes
// learnt while the program is idle afterwards; pens whose segments do not
// draw as a union (XOR) stay lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/gdi/xr_gdi.h"
#include "gdi_test_dc.h"

namespace {

// Runs what the main loop has ready: the idle learning of the shapes noted.
void run_idle_work()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

struct PenCase {
    const char* name;
    XrGDI::PenStyle style;
    int select_width; // the width select_pen is given
    int line_width; // set_pen_width afterwards; 0: none (the pen's own caps stay)
    int raster_op; // XrGDI::RasterOp
    bool clip;
    bool as_pixels; // some segments are expected to be drawn as pixels
};

class LinePixelsTest : public ::testing::Test {
protected:
    void SetUp() override { XR_REQUIRE_DISPLAY(); }

    // Puts the pen of a case on a DC.
    static void select(const PenCase& c, XrDCHandleRec* dc)
    {
        XrGDI::set_raster_op(dc, static_cast<XrGDI::RasterOp>(c.raster_op));
        XrGDI::select_pen(dc, XrGDI::create_pen(c.style, c.select_width, 200, 40, 30), c.select_width);
        if (c.line_width > 0)
            XrGDI::set_pen_width(dc, c.line_width);
        if (c.clip)
            XrGDI::set_clip_rect(dc, XrRectangle(37, 21, 251, 170));
    }

    // Draws each segment of a list as a line of its own.
    static void draw_each(XrDCHandleRec* dc, const std::vector<XrPoint>& ends)
    {
        for (std::size_t i = 0; i + 1 < ends.size(); i += 2)
            XrGDI::draw_polyline(dc, &ends[i], 2);
    }

    // Draws a list once and lets the shapes it noted be learnt, then clears
    // the drawable: the list's next draw uses the kept shapes.
    static void learn_shapes(XrTestDC& dc, const std::vector<XrPoint>& ends)
    {
        XrGDI::draw_segments(dc.dc, ends.data(), static_cast<int>(ends.size() / 2));
        run_idle_work();
        dc.clear(kWhite);
    }
};

TEST_F(LinePixelsTest, ShortWideSegmentsDrawTheSamePixelsAsOneLineEach)
{
    const PenCase cases[] = {
        {"solid, round caps, width 1", XrGDI::PenSolid, 1, 0, 0, false, true},
        {"solid, width 3", XrGDI::PenSolid, 3, 0, 0, false, true},
        {"solid, width 6", XrGDI::PenSolid, 6, 0, 0, false, true},
        {"solid, width 16, the widest kept", XrGDI::PenSolid, 16, 0, 0, false, true},
        {"solid, width 17, wider than kept", XrGDI::PenSolid, 17, 0, 0, false, false},
        {"solid, width 4, clipped", XrGDI::PenSolid, 4, 0, 0, true, true},
        {"dashed, butt caps, width 1", XrGDI::PenDash, 1, 0, 0, false, true},
        {"dashed, butt caps, width 3", XrGDI::PenDash, 3, 0, 0, false, true},
        {"dashed, long dashes, width 12", XrGDI::PenDash, 12, 0, 0, false, true},
        {"dashed, then round caps", XrGDI::PenDash, 2, 5, 0, false, true},
        {"solid, width 0 (thin)", XrGDI::PenSolid, 0, 0, 0, false, false},
        {"solid, XOR", XrGDI::PenSolid, 3, 0, 1, false, false},
    };
    for (const PenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Short segments everywhere, some beyond the edges, some longer than
        // the shapes kept, repeats and points among them.
        XrTestLcg rng{11};
        std::vector<XrPoint> ends;
        for (int i = 0; i < 900; ++i) {
            const int reach = i % 10 == 0 ? 24 : 16;
            const XrPoint a(rng.next(-20, 320), rng.next(-20, 220));
            ends.push_back(a);
            ends.push_back(XrPoint(a.x + rng.next(-reach, reach), a.y + rng.next(-reach, reach)));
            if (i % 50 == 0) {
                ends.push_back(a);
                ends.push_back(a);
                ends.push_back(ends[ends.size() - 4]);
                ends.push_back(ends[ends.size() - 4]);
            }
        }
        const int count = static_cast<int>(ends.size() / 2);

        XrTestDC one(300, 200, kWhite);
        select(c, one.dc);
        for (int i = 0; i < count; ++i)
            XrGDI::draw_polyline(one.dc, &ends[2 * static_cast<std::size_t>(i)], 2);
        const XrTestPixels expected(one.dc);
        EXPECT_GT(expected.count(kWhite), 0);
        EXPECT_LT(expected.count(kWhite), 300 * 200);

        // The first list draws lines and notes its shapes, learnt when the
        // program is idle; the second draws the kept ones.
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(kept ? "kept shapes" : "first use");
            XrTestDC listed(300, 200, kWhite);
            select(c, listed.dc);
            const std::uint64_t before = xr_gdi_maemo::segments_drawn_as_pixels();
            XrGDI::draw_segments(listed.dc, ends.data(), count);
            const std::uint64_t drawn = xr_gdi_maemo::segments_drawn_as_pixels() - before;
            if (kept && c.as_pixels)
                EXPECT_GT(drawn, static_cast<std::uint64_t>(count / 2));
            else
                EXPECT_EQ(drawn, 0u);
            EXPECT_EQ(expected.differing(XrTestPixels(listed.dc)), 0);
            run_idle_work();
        }
    }
}

TEST_F(LinePixelsTest, ShapesCutAtTheEdgesOfDrawablesOfAnyWidth)
{
    // Drawables narrower than a word of the mask, and of widths that are
    // not a multiple of it, with shapes over every edge.
    const struct {
        int width, height;
    } sizes[] = {{40, 30}, {64, 64}, {70, 50}, {129, 20}, {1, 9}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        XrTestLcg rng{5};
        std::vector<XrPoint> ends;
        for (int i = 0; i < 300; ++i) {
            const XrPoint a(rng.next(-12, size.width + 12), rng.next(-12, size.height + 12));
            ends.push_back(a);
            ends.push_back(XrPoint(a.x + rng.next(-9, 9), a.y + rng.next(-9, 9)));
        }
        const int count = static_cast<int>(ends.size() / 2);
        XrTestDC one(size.width, size.height, kWhite), listed(size.width, size.height, kWhite);
        for (XrDCHandleRec* dc : {one.dc, listed.dc})
            XrGDI::select_pen(dc, XrGDI::create_pen(XrGDI::PenSolid, 7, 0, 0, 0), 7);
        draw_each(one.dc, ends);
        learn_shapes(listed, ends);
        const std::uint64_t before = xr_gdi_maemo::segments_drawn_as_pixels();
        XrGDI::draw_segments(listed.dc, ends.data(), count);
        EXPECT_GT(xr_gdi_maemo::segments_drawn_as_pixels() - before, 0u);
        EXPECT_EQ(XrTestPixels(one.dc).differing(XrTestPixels(listed.dc)), 0);
    }
}

TEST_F(LinePixelsTest, ShapesAreKeptPerDashLength)
{
    // Two dashed pens of one width and different dash lengths: the second
    // does not draw the first one's shapes.
    std::vector<XrPoint> ends;
    for (int i = 0; i < 40; ++i) {
        ends.push_back(XrPoint(10 + 7 * i, 20 + (i % 5) * 30));
        ends.push_back(XrPoint(10 + 7 * i + 14, 20 + (i % 5) * 30 + (i % 3)));
    }
    const int count = static_cast<int>(ends.size() / 2);
    for (int select_width : {1, 4, 1}) {
        SCOPED_TRACE(select_width);
        XrTestDC one(300, 200, kWhite), listed(300, 200, kWhite);
        for (XrDCHandleRec* dc : {one.dc, listed.dc}) {
            XrGDI::select_pen(dc, XrGDI::create_pen(XrGDI::PenDash, 2, 0, 0, 0), select_width);
            XrGDI::set_pen_width(dc, 2);
        }
        draw_each(one.dc, ends);
        learn_shapes(listed, ends);
        XrGDI::draw_segments(listed.dc, ends.data(), count);
        EXPECT_EQ(XrTestPixels(one.dc).differing(XrTestPixels(listed.dc)), 0);
    }
}

TEST_F(LinePixelsTest, WhatIsDrawnAfterAListIsDrawnAsBefore)
{
    // A list drawn as pixels, then a wide line, a filled rectangle and the
    // list again with the same DC: the same pixels as when the list was
    // drawn as lines.
    std::vector<XrPoint> ends;
    for (int i = 0; i < 60; ++i) {
        ends.push_back(XrPoint(8 + 4 * i, 30 + (i % 7) * 20));
        ends.push_back(XrPoint(8 + 4 * i + 9, 30 + (i % 7) * 20 + (i % 4) - 2));
    }
    const int count = static_cast<int>(ends.size() / 2);
    const XrPoint line[2] = {XrPoint(10, 190), XrPoint(290, 120)};
    auto draw_rest = [&](XrDCHandleRec* dc) {
        XrGDI::draw_polyline(dc, line, 2);
        XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, 20, 90, 200));
        XrGDI::draw_rectangle(dc, 40, 20, 260, 110);
    };
    XrTestDC one(300, 200, kWhite), listed(300, 200, kWhite);
    for (XrDCHandleRec* dc : {one.dc, listed.dc})
        XrGDI::select_pen(dc, XrGDI::create_pen(XrGDI::PenSolid, 5, 200, 40, 30), 5);
    draw_each(one.dc, ends);
    draw_rest(one.dc);
    draw_each(one.dc, ends);

    learn_shapes(listed, ends);
    const std::uint64_t before = xr_gdi_maemo::segments_drawn_as_pixels();
    XrGDI::draw_segments(listed.dc, ends.data(), count);
    draw_rest(listed.dc);
    XrGDI::draw_segments(listed.dc, ends.data(), count);
    EXPECT_EQ(xr_gdi_maemo::segments_drawn_as_pixels() - before, 2u * static_cast<std::uint64_t>(count));
    EXPECT_EQ(XrTestPixels(one.dc).differing(XrTestPixels(listed.dc)), 0);
}

} // namespace
