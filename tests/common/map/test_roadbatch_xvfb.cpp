// Perspective road segments gathered in a run batch draw the same pixels as
// drawing each segment in turn (their runs worked out once for two pens
// too), and the GDI's batched lines the same as
// two-point polylines, edges of the drawable included; rows and columns of
// touching segments the GDI joins draw the same as the segments one by one,
// and so do streets whose touching pieces the batch joins first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/gdi/gdi_test_dc.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_roadpainter.h"
#include "map_test_support.h"

using xr_map_test::set_up_view;

namespace {

bool same_pixels(const XrTestPixels& a, const XrTestPixels& b, int& differing)
{
    differing = a.differing(b);
    return differing == 0;
}

struct RoadBatch : ::testing::Test {
    RoadBatch() : view(&map) {}
    void SetUp() override
    {
        XR_REQUIRE_DISPLAY();
        set_up_view(view);
        map.set_3d(true);
        view.set_tilt(44);
        view.set_3d_parameters(1000, 200, 80, 2000, 4000, 500);
        view.update_3d();
        XrRoadPainter::compute_3d_width_tables(&view);
    }
    XrMap map;
    XrMapView view;
};

struct BatchCase {
    const char* name;
    int width;   // > 0 narrow table, < 0 wide table
    bool clip;   // cut to the screen by the painter
    int reach;   // segment ends up to this far outside the 800 x 480 screen
    int longest; // longest segment
};

TEST_F(RoadBatch, BatchedRunsDrawTheSamePixelsAsOneSegmentAtATime)
{
    const BatchCase cases[] = {
        {"narrow, short, on screen", 3, false, 0, 30},
        {"wide, long, on screen", -3, false, 0, 600},
        {"narrow, clipped by the painter", 1, true, 400, 900},
        {"wide, clipped by the drawable", -2, false, 300, 500},
    };
    const XrSize screen(800, 480);
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        XrTestDC one(800, 480, kWhite), batched(800, 480, kWhite), shared(800, 480, kWhite);
        const XrPenHandle casing = XrGDI::create_pen(XrGDI::PenSolid, 1, 80, 60, 40);
        const XrPenHandle core = XrGDI::create_pen(XrGDI::PenSolid, 1, 250, 250, 250);
        XrTestLcg rng{7};
        std::vector<XrPoint> ends;
        for (int i = 0; i < 1500; ++i) {
            const XrPoint a(rng.next(-c.reach, 800 + c.reach), rng.next(-c.reach, 480 + c.reach));
            ends.push_back(a);
            ends.push_back(XrPoint(a.x + rng.next(-c.longest, c.longest), a.y + rng.next(-c.longest, c.longest)));
        }
        ends.push_back(ends[0]); // a segment of no length draws nothing
        ends.push_back(ends[0]);
        // The runs worked out once for both pens, as the road layer does.
        XrRoadRuns runs;
        for (size_t i = 0; i + 1 < ends.size(); i += 2)
            runs.add_segment(ends[i], ends[i + 1], screen, c.width < 0, c.clip);
        // Two pens one over the other, as the casing and core sweeps.
        for (int sweep = 0; sweep < 2; ++sweep) {
            const XrPenHandle& pen = sweep == 0 ? casing : core;
            const int width = sweep == 0 ? c.width : c.width / 3 + (c.width > 0 ? 1 : -1);
            XrGDI::select_pen(one.dc, pen, 1);
            XrGDI::select_pen(batched.dc, pen, 1);
            XrGDI::select_pen(shared.dc, pen, 1);
            XrRoadRunBatch batch;
            for (size_t i = 0; i + 1 < ends.size(); i += 2) {
                XrRoadPainter::draw_3d_segment(one.dc, ends[i], ends[i + 1], screen, width, c.clip);
                batch.add_segment(ends[i], ends[i + 1], screen, width, c.clip);
            }
            EXPECT_FALSE(batch.empty());
            batch.flush(batched.dc);
            EXPECT_TRUE(batch.empty());
            batch.add_runs(runs.data(), runs.size(), std::abs(width));
            batch.flush(shared.dc);
        }
        const XrTestPixels a(one.dc), b(batched.dc), d(shared.dc);
        EXPECT_GT(a.count(kWhite), 0);
        EXPECT_LT(a.count(kWhite), 800 * 480);
        int differing = 0;
        EXPECT_TRUE(same_pixels(a, b, differing)) << differing << " pixels differ";
        EXPECT_TRUE(same_pixels(a, d, differing)) << differing << " pixels differ from runs worked out once";
    }
}

TEST_F(RoadBatch, StreetsCutIntoTouchingPiecesDrawTheSamePixelsBatched)
{
    // Rows and columns of a street grid cut into pieces that touch, overlap,
    // repeat, leave gaps or run backwards, some running off the drawable,
    // among slanted pieces; pieces of one street follow each other as a
    // road's records do.
    struct StreetCase {
        const char* name;
        int width;
        int reach; // how far pieces run off the 800 x 480 drawable
    };
    const StreetCase cases[] = {
        {"narrow, on the drawable", 2, 0},
        {"wide, on the drawable", -4, 0},
        {"narrow, off the edges", 1, 120},
        {"wide, off the edges", -3, 60},
    };
    const XrSize screen(800, 480);
    for (const StreetCase& c : cases) {
        SCOPED_TRACE(c.name);
        XrTestLcg rng{23};
        std::vector<XrPoint> ends;
        for (int street = 0; street < 80; ++street) {
            const bool row = street % 2 == 0;
            const int at = rng.next(-c.reach / 4, (row ? 480 : 800) + c.reach / 4);
            const int last = (row ? 800 : 480) + c.reach;
            int from = rng.next(-c.reach, 60);
            while (from < last) {
                const int to = from + rng.next(1, 50);
                XrPoint a = row ? XrPoint(from, at) : XrPoint(at, from), b = row ? XrPoint(to, at) : XrPoint(at, to);
                if (rng.next(0, 3) == 0)
                    std::swap(a, b);
                ends.push_back(a);
                ends.push_back(b);
                if (rng.next(0, 9) == 0) {
                    ends.push_back(b);
                    ends.push_back(a);
                }
                const int step = rng.next(0, 9);
                from = step < 6 ? to : step < 8 ? to - rng.next(1, 5) : to + rng.next(1, 30);
            }
            const XrPoint s(rng.next(0, 799), rng.next(0, 479));
            ends.push_back(s);
            ends.push_back(XrPoint(s.x + rng.next(-60, 60), s.y + rng.next(-60, 60)));
        }
        XrTestDC one(800, 480, kWhite), batched(800, 480, kWhite), shared(800, 480, kWhite);
        const XrPenHandle casing = XrGDI::create_pen(XrGDI::PenSolid, 1, 80, 60, 40);
        const XrPenHandle core = XrGDI::create_pen(XrGDI::PenSolid, 1, 250, 250, 250);
        for (int sweep = 0; sweep < 2; ++sweep) {
            const XrPenHandle& pen = sweep == 0 ? casing : core;
            const int width = sweep == 0 ? 3 * c.width : c.width;
            XrGDI::select_pen(one.dc, pen, 1);
            XrGDI::select_pen(batched.dc, pen, 1);
            XrRoadRunBatch batch;
            for (size_t i = 0; i + 1 < ends.size(); i += 2) {
                XrRoadPainter::draw_3d_segment(one.dc, ends[i], ends[i + 1], screen, width, false);
                batch.add_segment(ends[i], ends[i + 1], screen, width, false);
            }
            batch.flush(batched.dc);
        }
        const XrTestPixels a(one.dc), b(batched.dc);
        EXPECT_LT(a.count(kWhite), 800 * 480);
        int differing = 0;
        EXPECT_TRUE(same_pixels(a, b, differing)) << differing << " pixels differ";
    }
}

TEST(RoadRunJoin, TouchingRowsAndColumnsInsideTheAreaJoin)
{
    const XrRectangle area(0, 0, 800, 480);
    struct JoinRunsCase {
        const char* name;
        std::vector<XrPoint> ends;
        std::vector<XrPoint> kept;
    };
    const JoinRunsCase cases[] = {
        {"touching rows", {{10, 5}, {20, 5}, {20, 5}, {35, 5}}, {{10, 5}, {35, 5}}},
        {"overlapping, backwards", {{30, 5}, {10, 5}, {25, 5}, {12, 5}, {40, 5}, {28, 5}}, {{10, 5}, {40, 5}}},
        {"touching columns", {{7, 50}, {7, 10}, {7, 50}, {7, 90}}, {{7, 10}, {7, 90}}},
        {"a gap", {{10, 5}, {20, 5}, {21, 5}, {30, 5}}, {{10, 5}, {20, 5}, {21, 5}, {30, 5}}},
        {"other rows", {{10, 5}, {20, 5}, {20, 6}, {30, 6}}, {{10, 5}, {20, 5}, {20, 6}, {30, 6}}},
        {"a row and a column", {{10, 5}, {20, 5}, {20, 5}, {20, 9}}, {{10, 5}, {20, 5}, {20, 5}, {20, 9}}},
        {"slanted", {{10, 5}, {20, 6}, {20, 6}, {30, 7}}, {{10, 5}, {20, 6}, {20, 6}, {30, 7}}},
        {"no length", {{10, 5}, {20, 5}, {20, 5}, {20, 5}}, {{10, 5}, {20, 5}, {20, 5}, {20, 5}}},
        {"on the edge", {{790, 480}, {800, 480}, {800, 480}, {795, 480}}, {{790, 480}, {800, 480}}},
        {"off the area", {{790, 5}, {801, 5}, {801, 5}, {820, 5}}, {{790, 5}, {801, 5}, {801, 5}, {820, 5}}},
    };
    for (const JoinRunsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<XrPoint> ends = c.ends;
        const std::size_t kept = XrRoadRunBatch::join_touching_axis_runs(ends.data(), ends.size() / 2, area);
        ASSERT_EQ(kept, c.kept.size() / 2);
        ends.resize(2 * kept);
        EXPECT_EQ(ends, c.kept);
    }
}

TEST_F(RoadBatch, SegmentsMatchTwoPointPolylinesAtTheEdges)
{
    // Lines running off every side and across corners, wide and thin.
    const std::vector<XrPoint> ends = {
        {-50, 10},  {60, 40},  {790, -30}, {820, 100}, {400, 470}, {420, 600}, {-10, -10}, {810, 490},
        {100, 100}, {100, 100}, {0, 0},    {799, 0},   {5, 479},   {795, 479}, {-900, 200}, {1700, 260},
    };
    for (int width : {0, 1, 7, 25}) {
        SCOPED_TRACE(width);
        XrTestDC lines(800, 480, kWhite), segments(800, 480, kWhite);
        const XrPenHandle pen = XrGDI::create_pen(XrGDI::PenSolid, width, 0, 0, 0);
        XrGDI::select_pen(lines.dc, pen, -1);
        XrGDI::select_pen(segments.dc, pen, -1);
        for (size_t i = 0; i + 1 < ends.size(); i += 2)
            XrGDI::draw_polyline(lines.dc, &ends[i], 2);
        XrGDI::draw_segments(segments.dc, ends.data(), static_cast<int>(ends.size() / 2));
        XrGDI::draw_segments(segments.dc, nullptr, 3); // nothing to draw
        XrGDI::draw_segments(segments.dc, ends.data(), 0);
        const XrTestPixels a(lines.dc), b(segments.dc);
        EXPECT_GT(a.count(kBlack), 0);
        int differing = 0;
        EXPECT_TRUE(same_pixels(a, b, differing)) << differing << " pixels differ";
    }
}

// The lines as separate requests, one segment each: what a segment list
// must look like however the GDI groups it.
void draw_one_by_one(XrTestDC& t, const std::vector<XrPoint>& ends)
{
    for (size_t i = 0; i + 1 < ends.size(); i += 2)
        gdk_draw_line(t.dc->drawable, t.dc->gc, ends[i].x, ends[i].y, ends[i + 1].x, ends[i + 1].y);
}

struct JoinCase {
    const char* name;
    int width;
    bool xor_op; // overlapping lines cancel: nothing may be joined
};

TEST_F(RoadBatch, AxisRunsJoinedDrawTheSamePixelsAsTheirSegments)
{
    // Rows and columns cut into pieces at random points (touching, some
    // overlapping, some drawn backwards, some repeated, some with gaps),
    // among slanted and zero-length segments.
    const JoinCase cases[] = {
        {"thin", 0, false}, {"one pixel", 1, false}, {"two pixels", 2, false}, {"odd", 5, false},
        {"even", 8, false}, {"wide", 25, false},     {"exclusive or", 3, true},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        XrTestLcg rng{11};
        std::vector<XrPoint> ends;
        for (int line = 0; line < 60; ++line) {
            const bool row = line % 2 == 0;
            const int at = rng.next(5, row ? 470 : 790);
            // Inside the drawable: what the GDI cuts at its edges is the
            // other test's.
            const int last = row ? 799 : 479;
            int from = rng.next(0, 100);
            while (from < last) {
                const int to = std::min(from + rng.next(1, 60), last);
                XrPoint a = row ? XrPoint(from, at) : XrPoint(at, from), b = row ? XrPoint(to, at) : XrPoint(at, to);
                if (rng.next(0, 3) == 0)
                    std::swap(a, b);
                ends.push_back(a);
                ends.push_back(b);
                if (rng.next(0, 9) == 0) { // the same piece again
                    ends.push_back(a);
                    ends.push_back(b);
                }
                const int step = rng.next(0, 9);
                from = step < 6 ? to : step < 8 ? std::max(to - rng.next(1, 5), 0) : to + rng.next(1, 30);
            }
            const XrPoint s(rng.next(0, 799), rng.next(0, 479));
            ends.push_back(s);
            ends.push_back(
                XrPoint(std::clamp(s.x + rng.next(-80, 80), 0, 799), std::clamp(s.y + rng.next(-80, 80), 0, 479)));
            ends.push_back(s);
            ends.push_back(s);
        }
        // Black lines on white; under exclusive or red on black, where a
        // pixel drawn twice is black again.
        const XrColorHandle ground = c.xor_op ? kBlack : kWhite;
        XrTestDC one(800, 480, ground), joined(800, 480, ground), polyline(800, 480, ground);
        const XrPenHandle pen = XrGDI::create_pen(XrGDI::PenSolid, c.width, c.xor_op ? 255 : 0, 0, 0);
        for (XrTestDC* t : {&one, &joined, &polyline}) {
            XrGDI::select_pen(t->dc, pen, -1);
            if (c.xor_op)
                XrGDI::set_raster_op(t->dc, XrGDI::RopXor);
        }
        draw_one_by_one(one, ends);
        XrGDI::draw_segments(joined.dc, ends.data(), static_cast<int>(ends.size() / 2));
        // A polyline through the same points: its segments are the pieces
        // and the steps between them.
        XrGDI::draw_polyline(polyline.dc, ends.data(), static_cast<int>(ends.size()));
        const XrTestPixels a(one.dc), b(joined.dc);
        EXPECT_GT(a.count(ground), 0);
        EXPECT_LT(a.count(ground), 800 * 480);
        int differing = 0;
        EXPECT_TRUE(same_pixels(a, b, differing)) << differing << " pixels differ";

        XrTestDC steps(800, 480, ground);
        XrGDI::select_pen(steps.dc, pen, -1);
        if (c.xor_op)
            XrGDI::set_raster_op(steps.dc, XrGDI::RopXor);
        std::vector<XrPoint> chain;
        for (size_t i = 0; i + 1 < ends.size(); ++i) {
            chain.push_back(ends[i]);
            chain.push_back(ends[i + 1]);
        }
        draw_one_by_one(steps, chain);
        EXPECT_TRUE(same_pixels(XrTestPixels(steps.dc), XrTestPixels(polyline.dc), differing))
            << differing << " pixels differ in the polyline";
    }
}

} // namespace
