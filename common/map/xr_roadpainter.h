// The road painter's perspective widths: two row width tables (narrow and
// wide roads) shared by all road layers, valid until the view's 3D set-up
// changes, and the drawing of one road segment with them.
#pragma once

#include <algorithm>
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
    // width: the base width (1 and up) added to the table's, negative for
    // the wide table.
    static void draw_3d_segment(XrDCHandleRec* dc, const XrPoint& p1, const XrPoint& p2, const XrSize& screen,
                                int width, bool clip);

private:
    friend class XrRoadRunBatch;
    friend class XrRoadRuns;
    // The runs of one table width a segment is drawn as, top to bottom:
    // emit(from, to, table_width) for each. Drawn with a base width of 1
    // or more, a run's pen width (table width + base) changes where the
    // table width does.
    template <typename Emit>
    static void for_each_3d_run(const XrPoint& p1, const XrPoint& p2, const XrSize& screen, bool wide, bool clip,
                                Emit&& emit);
    // A run's pen width under a pen of this base width.
    static int run_pen_width(int table, int base) { return std::max(1, table + base); }
};

// The perspective runs of segments, worked out once and drawn under pens
// of several base widths (a road's casing and core).
class XrRoadRuns {
public:
    struct Run {
        XrPoint a, b;
        int table; // the table's width; the pen's is this plus the base
    };
    void add_segment(const XrPoint& p1, const XrPoint& p2, const XrSize& screen, bool wide, bool clip);
    void clear() { runs.clear(); }
    std::size_t size() const { return runs.size(); }
    const Run* data() const { return runs.data(); }

private:
    std::vector<Run> runs;
};

// Perspective segments of one pen gathered and drawn together: the same
// pixels as draw_3d_segment of each in turn, with one pen width change and
// one line request per width. The caller flushes before the pen changes;
// the pen draws by copy (as the map's do).
class XrRoadRunBatch {
public:
    void add_segment(const XrPoint& p1, const XrPoint& p2, const XrSize& screen, int width, bool clip);
    // Runs worked out before, under a pen of this base width (1 and up).
    void add_runs(const XrRoadRuns::Run* first, std::size_t count, int base);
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
