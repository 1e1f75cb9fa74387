// Perspective road segments gathered in a run batch draw the same pixels as
// drawing each segment in turn, and the GDI's batched lines the same as
// two-point polylines, edges of the drawable included.
#include <gtest/gtest.h>

#include <vector>

#include "common/gdi/gdi_test_dc.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_roadpainter.h"
#include "map_test_support.h"

using xr_map_test::set_up_view;

namespace {

// A fixed pseudo-random sequence (the same segments on every run).
struct Lcg {
    unsigned state;
    int next(int lo, int hi)
    {
        state = state * 1103515245u + 12345u;
        return lo + static_cast<int>((state >> 8) % static_cast<unsigned>(hi - lo + 1));
    }
};

bool same_pixels(const XrTestPixels& a, const XrTestPixels& b, int& differing)
{
    differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            differing += a.at(x, y) != b.at(x, y);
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
        XrTestDC one(800, 480, kWhite), batched(800, 480, kWhite);
        const XrPenHandle casing = XrGDI::create_pen(XrGDI::PenSolid, 1, 80, 60, 40);
        const XrPenHandle core = XrGDI::create_pen(XrGDI::PenSolid, 1, 250, 250, 250);
        Lcg rng{7};
        std::vector<XrPoint> ends;
        for (int i = 0; i < 1500; ++i) {
            const XrPoint a(rng.next(-c.reach, 800 + c.reach), rng.next(-c.reach, 480 + c.reach));
            ends.push_back(a);
            ends.push_back(XrPoint(a.x + rng.next(-c.longest, c.longest), a.y + rng.next(-c.longest, c.longest)));
        }
        ends.push_back(ends[0]); // a segment of no length draws nothing
        ends.push_back(ends[0]);
        // Two pens one over the other, as the casing and core sweeps.
        for (int sweep = 0; sweep < 2; ++sweep) {
            const XrPenHandle& pen = sweep == 0 ? casing : core;
            const int width = sweep == 0 ? c.width : c.width / 3 + (c.width > 0 ? 1 : -1);
            XrGDI::select_pen(one.dc, pen, 1);
            XrGDI::select_pen(batched.dc, pen, 1);
            XrRoadRunBatch batch;
            for (size_t i = 0; i + 1 < ends.size(); i += 2) {
                XrRoadPainter::draw_3d_segment(one.dc, ends[i], ends[i + 1], screen, width, c.clip);
                batch.add_segment(ends[i], ends[i + 1], screen, width, c.clip);
            }
            EXPECT_FALSE(batch.empty());
            batch.flush(batched.dc);
            EXPECT_TRUE(batch.empty());
        }
        const XrTestPixels a(one.dc), b(batched.dc);
        EXPECT_GT(a.count(kWhite), 0);
        EXPECT_LT(a.count(kWhite), 800 * 480);
        int differing = 0;
        EXPECT_TRUE(same_pixels(a, b, differing)) << differing << " pixels differ";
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

} // namespace
