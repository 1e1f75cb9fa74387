// The road painter's perspective widths: two row width tables (narrow and
// wide roads) shared by all road layers, valid until the view's 3D set-up
// changes, and the drawing of one road segment with them.
#pragma once

#include <cstddef>
#include <vector>

#include "common/gdi/xr_gdi.h"
#include "common/geometry/xr_point.h"

class XrMapView;

class XrRoadPainter {
public:
    static void invalidate_3d_width_tables();
    static bool width_tables_valid();
    // Valid and computed for a screen of this height.
    static bool width_tables_fit(int screen_height);
    static int narrow_width(int index);
    static int wide_width(int index);
    static void compute_3d_width_tables(const XrMapView* view);
    static int slope_width_factor(int dx, int dy);
    static int row_shift_for(int screen_height) { return screen_height < 257 ? 2 : 3; }
    static void draw_3d_segment(XrDCHandleRec* dc, const XrPoint& p1, const XrPoint& p2, const XrSize& screen,
                                int width, bool clip);

private:
    friend class XrRoadRunBatch;
    // The runs of one width a segment is drawn as, top to bottom:
    // emit(from, to, pen_width) for each.
    template <typename Emit>
    static void for_each_3d_run(const XrPoint& p1, const XrPoint& p2, const XrSize& screen, int width, bool clip,
                                Emit&& emit);
};

// Perspective segments of one pen gathered and drawn together: the same
// pixels as draw_3d_segment of each in turn, with one pen width change and
// one line request per width. The caller flushes before the pen changes;
// the pen draws by copy (as the map's do).
class XrRoadRunBatch {
public:
    void add_segment(const XrPoint& p1, const XrPoint& p2, const XrSize& screen, int width, bool clip);
    void flush(XrDCHandleRec* dc);
    bool empty() const { return runs.empty(); }
    // Joins each segment (ends in pairs) into the one kept before it when
    // both are rows (columns) of one line that touch or overlap, all ends in
    // the area; returns the count kept, moved to the front.
    static std::size_t join_touching_axis_runs(XrPoint* ends, std::size_t count, const XrRectangle& area);

private:
    struct Run {
        int width;
        XrPoint a, b;
    };
    std::vector<Run> runs;
    std::vector<XrPoint> ends;
    std::vector<std::size_t> starts, fill;
};
