// XrGDI on GDK 2: lines, polygons, rectangles and ellipses.
#include "common/gdi/xr_gdi.h"
#include "common/gdi/xr_drawrecord.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/geometry/xr_polygon.h"

using namespace xr_gdi_maemo;

// ---------------------------------------------------------------------------
// Shapes

namespace {

// A line cut to the drawable's area; false when nothing of it is left.
bool clip_line_to_area(const XrRectangle& area, XrPoint& a, XrPoint& b)
{
    // Ends inside the area stay where they are on every side.
    if (area.contains(a) && area.contains(b))
        return true;
    static const XrPolygon::ClipSide sides[4] = {XrPolygon::Left, XrPolygon::Right, XrPolygon::Top,
                                                 XrPolygon::Bottom};
    for (XrPolygon::ClipSide side : sides)
        clip_segment_side(area, side, a, b);
    for (XrPolygon::ClipSide side : sides)
        clip_segment_side(area, side, b, a);
    return area.contains(a) && area.contains(b);
}

// Segments drawn with a solid, opaque pen cover the same pixels in any order
// and any grouping; a horizontal or vertical run of segments that touch or
// overlap covers what one segment from its first end to its last does. Such
// runs go out as one segment each, the others once each (a repeat adds
// nothing).
bool runs_can_join(const GdkGCValues& v)
{
    return v.function == GDK_COPY && v.fill == GDK_SOLID && v.line_style == GDK_LINE_SOLID &&
           (v.cap_style == GDK_CAP_ROUND || v.cap_style == GDK_CAP_BUTT);
}

// A horizontal run keyed by its row, a vertical one by its column; ends in
// increasing order.
struct AxisRun {
    int line, from, to;
    bool operator<(const AxisRun& o) const { return line != o.line ? line < o.line : from < o.from; }
};

// Counts of one counting pass: values within this range of each other sort
// by counting, wider ranges by comparison.
constexpr long long MAX_COUNTED_RANGE = 1 << 16;
constexpr std::size_t MIN_COUNTED_RUNS = 64;

// Moves the runs from `in` to `out` ordered by the field (stable); lowest is
// the smallest value of the field, range the number of values.
template <int AxisRun::*Field>
void counting_pass(const std::vector<AxisRun>& in, std::vector<AxisRun>& out, int lowest, std::size_t range,
                   std::vector<std::uint32_t>& counts)
{
    counts.assign(range + 1, 0);
    for (const AxisRun& r : in)
        ++counts[static_cast<std::size_t>(r.*Field - lowest) + 1];
    for (std::size_t i = 1; i <= range; ++i)
        counts[i] += counts[i - 1];
    out.resize(in.size());
    for (const AxisRun& r : in)
        out[counts[static_cast<std::size_t>(r.*Field - lowest)]++] = r;
}

// Sorts runs by line, then by first end. Ends are cut to the drawable, so a
// counting pass by first end and a stable one by line usually do it in
// linear time.
void sort_runs(std::vector<AxisRun>& runs)
{
    if (runs.size() < MIN_COUNTED_RUNS) {
        std::sort(runs.begin(), runs.end());
        return;
    }
    int line_lo = runs[0].line, line_hi = line_lo, from_lo = runs[0].from, from_hi = from_lo;
    for (const AxisRun& r : runs) {
        line_lo = std::min(line_lo, r.line);
        line_hi = std::max(line_hi, r.line);
        from_lo = std::min(from_lo, r.from);
        from_hi = std::max(from_hi, r.from);
    }
    const long long line_range = static_cast<long long>(line_hi) - line_lo + 1;
    const long long from_range = static_cast<long long>(from_hi) - from_lo + 1;
    if (line_range > MAX_COUNTED_RANGE || from_range > MAX_COUNTED_RANGE) {
        std::sort(runs.begin(), runs.end());
        return;
    }
    static std::vector<AxisRun> by_from;
    static std::vector<std::uint32_t> counts;
    counting_pass<&AxisRun::from>(runs, by_from, from_lo, static_cast<std::size_t>(from_range), counts);
    counting_pass<&AxisRun::line>(by_from, runs, line_lo, static_cast<std::size_t>(line_range), counts);
}

// Drops the repeats of segments, keeping the first of each where it is (a
// hash set of the kept ones).
void drop_repeats(std::vector<GdkSegment>& segments)
{
    const std::size_t n = segments.size();
    if (n < 2)
        return;
    int bits = 4;
    while ((std::size_t{1} << bits) < 2 * n)
        ++bits;
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    static std::vector<std::uint32_t> table; // kept index + 1; 0: free
    table.assign(mask + 1, 0);
    auto slot_of = [bits](const GdkSegment& g) {
        const std::uint64_t a = static_cast<std::uint64_t>(static_cast<std::uint32_t>(g.x1)) << 32 |
                                static_cast<std::uint32_t>(g.y1);
        const std::uint64_t b = static_cast<std::uint64_t>(static_cast<std::uint32_t>(g.x2)) << 32 |
                                static_cast<std::uint32_t>(g.y2);
        return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ULL ^ b * 0xC2B2AE3D27D4EB4FULL) >> (64 - bits));
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const GdkSegment g = segments[i];
        std::size_t slot = slot_of(g);
        bool seen = false;
        for (; table[slot] != 0; slot = (slot + 1) & mask) {
            const GdkSegment& o = segments[table[slot] - 1];
            if (o.x1 == g.x1 && o.y1 == g.y1 && o.x2 == g.x2 && o.y2 == g.y2) {
                seen = true;
                break;
            }
        }
        if (seen)
            continue;
        segments[kept] = g;
        table[slot] = static_cast<std::uint32_t>(++kept);
    }
    segments.resize(kept);
}

void join_axis_runs(std::vector<GdkSegment>& segments)
{
    static std::vector<AxisRun> rows, columns;
    rows.clear();
    columns.clear();
    std::size_t kept = 0;
    for (const GdkSegment& g : segments) {
        if (g.y1 == g.y2 && g.x1 != g.x2)
            rows.push_back(AxisRun{g.y1, std::min(g.x1, g.x2), std::max(g.x1, g.x2)});
        else if (g.x1 == g.x2 && g.y1 != g.y2)
            columns.push_back(AxisRun{g.x1, std::min(g.y1, g.y2), std::max(g.y1, g.y2)});
        else
            segments[kept++] = g;
    }
    segments.resize(kept);
    drop_repeats(segments);
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<AxisRun>& runs = axis == 0 ? rows : columns;
        sort_runs(runs);
        for (std::size_t i = 0; i < runs.size();) {
            AxisRun r = runs[i++];
            while (i < runs.size() && runs[i].line == r.line && runs[i].from <= r.to)
                r.to = std::max(r.to, runs[i++].to);
            segments.push_back(axis == 0 ? GdkSegment{r.from, r.line, r.to, r.line}
                                         : GdkSegment{r.line, r.from, r.line, r.to});
        }
    }
}

void draw_gdk_segments(XrDCHandleRec* dc, std::vector<GdkSegment>& segments)
{
    if (segments.empty())
        return;
    if (segments.size() > 1) {
        GdkGCValues values;
        gdk_gc_get_values(dc->gc, &values);
        if (runs_can_join(values))
            join_axis_runs(segments);
        draw_short_segments_as_pixels(dc->drawable, dc->gc, values, segments);
        if (segments.empty())
            return;
    }
    gdk_draw_segments(dc->drawable, dc->gc, segments.data(), static_cast<gint>(segments.size()));
}

} // namespace

void XrGDI::draw_polyline(XrDCHandleRec* dc, const XrPoint* points, int count)
{
    if (points == nullptr || count < 2)
        return;
    int width = 0, height = 0;
    gdk_drawable_get_size(dc->drawable, &width, &height);
    const XrRectangle area(0, 0, width, height);
    // Each segment on its own, as separate lines would be, in one request
    // (the server draws a segment list as so many single lines).
    static std::vector<GdkSegment> segments;
    segments.clear();
    for (int i = 0; i + 1 < count; ++i) {
        XrPoint a = points[i], b = points[i + 1];
        if (clip_line_to_area(area, a, b))
            segments.push_back(GdkSegment{a.x, a.y, b.x, b.y});
    }
    draw_gdk_segments(dc, segments);
}

void XrGDI::draw_segments(XrDCHandleRec* dc, const XrPoint* ends, int count)
{
    if (ends == nullptr || count <= 0)
        return;
    int width = 0, height = 0;
    gdk_drawable_get_size(dc->drawable, &width, &height);
    const XrRectangle area(0, 0, width, height);
    static std::vector<GdkSegment> segments;
    segments.clear();
    for (int i = 0; i < count; ++i) {
        XrPoint a = ends[2 * i], b = ends[2 * i + 1];
        if (clip_line_to_area(area, a, b))
            segments.push_back(GdkSegment{a.x, a.y, b.x, b.y});
    }
    draw_gdk_segments(dc, segments);
}

namespace {

// The points of a ring cut to the area as GDK points, as the polygon
// clipping gives them; false when fewer than three are left.
bool clipped_gdk_ring(const XrPoint* points, int size, const XrRectangle& area, std::vector<GdkPoint>& out)
{
    out.clear();
    if (std::all_of(points, points + size, [&area](const XrPoint& p) { return area.contains(p); })) {
        if (size < 3)
            return false;
        for (int i = 0; i < size; ++i)
            out.push_back(GdkPoint{points[i].x, points[i].y});
        // The clipping closes the ring once for each side it cuts at.
        out.insert(out.end(), 4, out.front());
        return true;
    }
    static XrPolygon ring;
    ring.clear();
    for (int i = 0; i < size; ++i)
        ring.add_point(points[i]);
    ring.clip_polygon(area);
    const XrArray<XrPoint>& pts = ring.get_points();
    if (pts.get_num_items() < 3)
        return false;
    for (int i = 0; i < pts.get_num_items(); ++i) {
        const XrPoint& p = *pts.get_item_ptr(i);
        out.push_back(GdkPoint{p.x, p.y});
    }
    return true;
}

} // namespace

namespace {

// The fill of a polygon in the GC's foreground (a solid brush's colour).
void fill_polygon(XrDCHandleRec* dc, const XrPoint* points, const int* ring_sizes, int ring_count, int width,
                  int height)
{
    const XrRectangle area(0, 0, width, height);
    static std::vector<GdkPoint> gdk_points;
    if (!clipped_gdk_ring(points, std::max(ring_sizes[0], 0), area, gdk_points))
        return;
    if (ring_count == 1) {
        gdk_draw_polygon(dc->drawable, dc->gc, TRUE, gdk_points.data(), static_cast<gint>(gdk_points.size()));
        return;
    }
    GdkRegion* region = gdk_region_polygon(gdk_points.data(), static_cast<gint>(gdk_points.size()), GDK_EVEN_ODD_RULE);
    const XrPoint* next = points + std::max(ring_sizes[0], 0);
    for (int r = 1; r < ring_count; ++r) {
        const int size = std::max(ring_sizes[r], 0);
        const bool kept = clipped_gdk_ring(next, size, area, gdk_points);
        next += size;
        if (!kept)
            continue;
        GdkRegion* hole = gdk_region_polygon(gdk_points.data(), static_cast<gint>(gdk_points.size()), GDK_WINDING_RULE);
        gdk_region_subtract(region, hole);
        gdk_region_destroy(hole);
    }
    // The DC's clip rectangle still applies to the fill and stays set.
    if (has_clip(dc->clip)) {
        const GdkRectangle clip = {dc->clip.left, dc->clip.top, dc->clip.right - dc->clip.left,
                                   dc->clip.bottom - dc->clip.top};
        GdkRegion* clip_region = gdk_region_rectangle(&clip);
        gdk_region_intersect(region, clip_region);
        gdk_region_destroy(clip_region);
    }
    gdk_gc_set_clip_region(dc->gc, region);
    gdk_gc_set_clip_origin(dc->gc, 0, 0);
    gdk_draw_rectangle(dc->drawable, dc->gc, TRUE, 0, 0, width, height);
    gdk_gc_set_clip_region(dc->gc, nullptr);
    gdk_region_destroy(region);
    if (has_clip(dc->clip))
        XrGDI::set_clip_rect(dc, dc->clip);
}

// The outline segments of draw_polygon_outlined of a polygon, cut to the
// area, appended to out.
void add_outline_segments(const XrPoint* points, const int* ring_sizes, int ring_count, const XrRectangle& area,
                          std::vector<GdkSegment>& out)
{
    const XrPoint* ring = points;
    for (int r = 0; r < ring_count; ++r) {
        const int size = std::max(ring_sizes[r], 0);
        for (int i = 0; i + 1 < size; ++i) {
            XrPoint a = ring[i], b = ring[i + 1];
            if (!is_cut_edge(a, b) && clip_line_to_area(area, a, b))
                out.push_back(GdkSegment{a.x, a.y, b.x, b.y});
        }
        ring += size;
    }
}

// Which cells of a drawable (CELL pixels square) boxes of pixels touch: the
// outlines drawn so far in a run of polygons.
class XrCellMarks {
public:
    static constexpr int CELL = 8;

    // For a drawable of this size, nothing marked.
    void reset(int width, int height)
    {
        const int c = std::max(1, (width + CELL - 1) / CELL), r = std::max(1, (height + CELL - 1) / CELL);
        if (c != columns || r != rows || marks.empty()) {
            columns = c;
            rows = r;
            marks.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
            used = false;
        }
        clear();
    }
    void clear()
    {
        if (used)
            std::fill(marks.begin(), marks.end(), 0);
        used = false;
    }
    // Inclusive pixel box grown by margin; false when it lies off the drawable.
    bool cells(long long left, long long top, long long right, long long bottom, long long margin, int& c0, int& r0,
               int& c1, int& r1) const
    {
        left -= margin;
        top -= margin;
        right += margin;
        bottom += margin;
        if (right < 0 || bottom < 0 || left >= static_cast<long long>(columns) * CELL ||
            top >= static_cast<long long>(rows) * CELL)
            return false;
        c0 = static_cast<int>(std::max<long long>(left, 0) / CELL);
        r0 = static_cast<int>(std::max<long long>(top, 0) / CELL);
        c1 = static_cast<int>(std::min<long long>(right / CELL, columns - 1));
        r1 = static_cast<int>(std::min<long long>(bottom / CELL, rows - 1));
        return true;
    }
    void mark(int c0, int r0, int c1, int r1)
    {
        used = true;
        for (int r = r0; r <= r1; ++r)
            std::fill_n(marks.begin() + static_cast<std::ptrdiff_t>(r) * columns + c0, c1 - c0 + 1, 1);
    }
    bool any(int c0, int r0, int c1, int r1) const
    {
        for (int r = r0; r <= r1; ++r) {
            const auto row = marks.begin() + static_cast<std::ptrdiff_t>(r) * columns;
            if (std::find(row + c0, row + c1 + 1, 1) != row + c1 + 1)
                return true;
        }
        return false;
    }

private:
    int columns = 1, rows = 1;
    bool used = false;
    std::vector<std::uint8_t> marks;
};

} // namespace

void XrGDI::draw_polygon(XrDCHandleRec* dc, const XrPoint* points, const int* ring_sizes, int ring_count)
{
    // Only a solid brush fills, as for rectangles and ellipses: a hollow
    // brush (the style word NULL) or none leaves the outline alone.
    if (points == nullptr || ring_sizes == nullptr || ring_count <= 0 || !is_solid_brush(dc->brush))
        return;
    gdk_gc_set_foreground(dc->gc, &dc->brush.color);
    int width = 0, height = 0;
    gdk_drawable_get_size(dc->drawable, &width, &height);
    fill_polygon(dc, points, ring_sizes, ring_count, width, height);
    if (!is_null_pen(dc->pen))
        gdk_gc_set_foreground(dc->gc, &dc->pen.color);
}

void XrGDI::draw_polygons_outlined(XrDCHandleRec* dc, const XrPoint* points, const int* ring_sizes,
                                   const int* polygon_rings, int polygon_count, bool outline, bool is_3d)
{
    if (points == nullptr || ring_sizes == nullptr || polygon_rings == nullptr || polygon_count <= 0)
        return;
    const bool fills = is_solid_brush(dc->brush);
    const bool outlines = outline && !is_null_pen(dc->pen);
    GdkGCValues values;
    gdk_gc_get_values(dc->gc, &values);
    // Another raster operation draws each polygon as it comes.
    if (values.function != GDK_COPY) {
        draw_polygons_each(dc, points, ring_sizes, polygon_rings, polygon_count, outline, is_3d);
        return;
    }
    int width = 0, height = 0;
    gdk_drawable_get_size(dc->drawable, &width, &height);
    const XrRectangle area(0, 0, width, height);
    // An outline reaches this far past its points (round ends and joins).
    const long long reach = std::clamp<long long>(dc->pen.width, 0, 4096) / 2 + 2;
    static XrCellMarks outlined;
    outlined.reset(width, height);
    static std::vector<GdkSegment> segments;
    segments.clear();
    // The run of polygons whose fills are drawn and whose outlines wait.
    bool run_filled = false;
    auto end_run = [&]() {
        if (run_filled && !is_null_pen(dc->pen))
            gdk_gc_set_foreground(dc->gc, &dc->pen.color);
        run_filled = false;
        draw_gdk_segments(dc, segments);
        segments.clear();
        outlined.clear();
    };
    for (int i = 0; i < polygon_count; ++i) {
        const int rings = std::max(polygon_rings[i], 0);
        int total = 0;
        for (int r = 0; r < rings; ++r)
            total += std::max(ring_sizes[r], 0);
        if (total > 0) {
            long long left = points[0].x, top = points[0].y, right = left, bottom = top;
            for (int k = 1; k < total; ++k) {
                left = std::min<long long>(left, points[k].x);
                right = std::max<long long>(right, points[k].x);
                top = std::min<long long>(top, points[k].y);
                bottom = std::max<long long>(bottom, points[k].y);
            }
            int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
            if (fills && rings > 0) {
                // A fill over an outline waiting to be drawn would come out
                // under it: the outlines go first.
                if (!segments.empty() && outlined.cells(left, top, right, bottom, 1, c0, r0, c1, r1) &&
                    outlined.any(c0, r0, c1, r1))
                    end_run();
                if (!run_filled)
                    gdk_gc_set_foreground(dc->gc, &dc->brush.color);
                run_filled = true;
                fill_polygon(dc, points, ring_sizes, rings, width, height);
            }
            if (outlines) {
                const std::size_t before = segments.size();
                add_outline_segments(points, ring_sizes, rings, area, segments);
                if (segments.size() > before && outlined.cells(left, top, right, bottom, reach, c0, r0, c1, r1))
                    outlined.mark(c0, r0, c1, r1);
            }
        }
        points += total;
        ring_sizes += rings;
    }
    end_run();
}

namespace {

// Line widths the platform takes (its requests carry 16-bit sizes).
constexpr long long MAX_LINE_WIDTH = 4096;

long long pen_width_of(const XrDCHandleRec* dc)
{
    return std::clamp<long long>(dc->pen.width, 0, MAX_LINE_WIDTH);
}

// Shape corners come from outside data too (symbol programs): a shape is
// computed in 64 bits and a side far outside the drawable is moved to just
// outside it, past the reach of the pen, which leaves the drawn pixels
// unchanged and keeps every size within the platform's range.
struct XrShapeBox {
    long long left, top, right, bottom; // inclusive
};

long long shape_margin(const XrDCHandleRec* dc)
{
    return pen_width_of(dc) + 2;
}

// False when the box cannot touch the drawable.
bool clip_shape_box(XrDCHandleRec* dc, XrShapeBox& box)
{
    int width = 0, height = 0;
    gdk_drawable_get_size(dc->drawable, &width, &height);
    const long long m = shape_margin(dc);
    if (box.right < -m || box.bottom < -m || box.left > width + m || box.top > height + m)
        return false;
    box.left = std::max(box.left, -m);
    box.top = std::max(box.top, -m);
    box.right = std::min<long long>(box.right, width + m);
    box.bottom = std::min<long long>(box.bottom, height + m);
    return true;
}

int to_int(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Ellipses whose box is larger than this are drawn as polygons, which the
// polygon and polyline drawing clip to the drawable.
constexpr long long MAX_ARC_SIZE = 8192;
constexpr int ELLIPSE_POINTS = 128;

// The points of an ellipse through its inclusive box, the first repeated
// at the end.
void ellipse_points(const XrShapeBox& box, XrPoint* out)
{
    const double cx = (static_cast<double>(box.left) + static_cast<double>(box.right) + 1) / 2;
    const double cy = (static_cast<double>(box.top) + static_cast<double>(box.bottom) + 1) / 2;
    const double rx = (static_cast<double>(box.right) - static_cast<double>(box.left) + 1) / 2;
    const double ry = (static_cast<double>(box.bottom) - static_cast<double>(box.top) + 1) / 2;
    // Far points are pulled in to where the polygon clipping works exactly;
    // the drawable is a tiny part of that range.
    constexpr double far = 1 << 30;
    for (int i = 0; i < ELLIPSE_POINTS; ++i) {
        const double a = 2 * G_PI * i / ELLIPSE_POINTS;
        out[i] = XrPoint(static_cast<int>(std::lround(std::clamp(cx + rx * std::cos(a), -far, far))),
                         static_cast<int>(std::lround(std::clamp(cy + ry * std::sin(a), -far, far))));
    }
    out[ELLIPSE_POINTS] = out[0];
}

} // namespace

void XrGDI::draw_rectangle(XrDCHandleRec* dc, int left, int top, int right, int bottom)
{
    const bool filled = is_solid_brush(dc->brush);
    XrShapeBox box{left, top, right, bottom};
    if (!clip_shape_box(dc, box))
        return;
    if (!is_null_pen(dc->pen)) {
        gdk_gc_set_foreground(dc->gc, &dc->pen.color);
        gdk_draw_rectangle(dc->drawable, dc->gc, filled, to_int(box.left), to_int(box.top),
                           to_int(box.right - box.left + 1), to_int(box.bottom - box.top + 1));
    }
    const long long pw = pen_width_of(dc);
    const long long inner_w = box.right - box.left - 2 * pw + 1, inner_h = box.bottom - box.top - 2 * pw + 1;
    if (filled && XrDrawRecord::recording(dc))
        XrDrawRecord::add_fill(dc, to_int(box.left), to_int(box.top), to_int(box.right + 1), to_int(box.bottom + 1));
    if (filled && inner_w > 0 && inner_h > 0) {
        gdk_gc_set_foreground(dc->gc, &dc->brush.color);
        gdk_draw_rectangle(dc->drawable, dc->gc, TRUE, to_int(box.left + pw), to_int(box.top + pw), to_int(inner_w),
                           to_int(inner_h));
    }
}

void XrGDI::draw_ellipse(XrDCHandleRec* dc, int left, int top, int right, int bottom)
{
    const bool filled = is_solid_brush(dc->brush);
    XrShapeBox box{left, top, right, bottom};
    XrShapeBox clipped = box;
    if (!clip_shape_box(dc, clipped))
        return;
    const long long w = box.right - box.left + 1, h = box.bottom - box.top + 1;
    if (w > MAX_ARC_SIZE || h > MAX_ARC_SIZE) {
        // Too large for the platform's arcs (a box that reaches the drawable
        // and is not larger lies within their range).
        XrPoint points[ELLIPSE_POINTS + 1];
        ellipse_points(box, points);
        if (filled) {
            const int ring = ELLIPSE_POINTS;
            draw_polygon(dc, points, &ring, 1);
        }
        if (!is_null_pen(dc->pen)) {
            gdk_gc_set_foreground(dc->gc, &dc->pen.color);
            draw_polyline(dc, points, ELLIPSE_POINTS + 1);
        }
        if (filled)
            gdk_gc_set_foreground(dc->gc, &dc->brush.color);
        return;
    }
    if (!is_null_pen(dc->pen)) {
        gdk_gc_set_foreground(dc->gc, &dc->pen.color);
        gdk_draw_arc(dc->drawable, dc->gc, filled, left, top, to_int(w), to_int(h), 0, 360 * 64);
    }
    const long long pw = pen_width_of(dc);
    const long long inner_w = w - 2 * pw, inner_h = h - 2 * pw;
    if (filled && inner_w > 0 && inner_h > 0) {
        gdk_gc_set_foreground(dc->gc, &dc->brush.color);
        gdk_draw_arc(dc->drawable, dc->gc, TRUE, to_int(left + pw), to_int(top + pw), to_int(inner_w),
                     to_int(inner_h), 0, 360 * 64);
    }
}

namespace {

// The one-colour form: four corner circles and two crossing rectangles.
void round_rect_plain(XrDCHandleRec* dc, int left, int top, int right, int bottom, int radius)
{
    const int d = 2 * radius;
    if (d > 0) {
        gdk_gc_set_foreground(dc->gc, is_solid_brush(dc->brush) ? &dc->brush.color : &dc->pen.color);
        gdk_draw_arc(dc->drawable, dc->gc, TRUE, right - d, top, d, d, 0, 360 * 64);
        gdk_draw_arc(dc->drawable, dc->gc, TRUE, right - d, bottom - d, d, d, 0, 360 * 64);
        gdk_draw_arc(dc->drawable, dc->gc, TRUE, left, top, d, d, 0, 360 * 64);
        gdk_draw_arc(dc->drawable, dc->gc, TRUE, left, bottom - d, d, d, 0, 360 * 64);
    }
    XrGDI::draw_rectangle(dc, left, top + radius, right, bottom - radius);
    XrGDI::draw_rectangle(dc, left + radius, top, right - radius, bottom);
}

} // namespace

void XrGDI::draw_round_rect(XrDCHandleRec* dc, int left, int top, int right, int bottom, int border, int radius)
{
    if (is_solid_brush(dc->brush) && XrDrawRecord::recording(dc))
        XrDrawRecord::add_fill(dc, std::min(left, right) + radius / 2, std::min(top, bottom) + radius / 2,
                               std::max(left, right) - radius / 2, std::max(top, bottom) - radius / 2);
    // Without a solid brush and a pen the two colours cannot be made equal:
    // the plain form is drawn with what is selected.
    if (same_rgb(dc->pen.color, dc->brush.color) || !is_solid_brush(dc->brush) || is_null_pen(dc->pen)) {
        round_rect_plain(dc, left, top, right, bottom, radius);
        return;
    }
    const GdkColor brush_color = dc->brush.color;
    const GdkColor pen_color = dc->pen.color;
    // Outer shape in the pen colour.
    set_brush_color(dc, pen_color.red >> 8, pen_color.green >> 8, pen_color.blue >> 8);
    select_brush(dc, dc->brush);
    round_rect_plain(dc, left, top, right, bottom, radius);
    set_brush_color(dc, brush_color.red >> 8, brush_color.green >> 8, brush_color.blue >> 8);
    // Inner shape in the brush colour.
    set_pen_color(dc, brush_color.red >> 8, brush_color.green >> 8, brush_color.blue >> 8);
    select_pen(dc, dc->pen, -1);
    select_brush(dc, dc->brush);
    round_rect_plain(dc, left + border, top + border, right - border, bottom - border, radius);
    set_pen_color(dc, pen_color.red >> 8, pen_color.green >> 8, pen_color.blue >> 8);
    select_pen(dc, dc->pen, -1);
}
