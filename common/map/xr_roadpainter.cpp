// XrRoadPainter: the perspective road widths, shared by all road layers:
// row width tables computed from the view's 3D set-up, and segments drawn
// with widths that grow towards the viewer.
#include "common/map/xr_roadpainter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/map/xr_linelabellayer_draw.h"
#include "common/map/xr_mapview.h"
#include "common/types/xr_trig.h"

using namespace xr_road_drawing;

namespace {

// The 3D row width tables: 64 entries each; entry 0 holds 127 while invalid.
signed char g_narrow[64] = {127};
signed char g_wide[64] = {127};
int g_row_shift = 3;

} // namespace

void XrRoadPainter::invalidate_3d_width_tables()
{
    g_narrow[0] = 127;
    g_wide[0] = 127;
}

bool XrRoadPainter::width_tables_valid() { return g_narrow[0] != 127 && g_wide[0] != 127; }
bool XrRoadPainter::width_tables_fit(int screen_height)
{
    return width_tables_valid() && g_row_shift == row_shift_for(screen_height);
}
int XrRoadPainter::narrow_width(int index) { return g_narrow[std::clamp(index, 0, 63)]; }
int XrRoadPainter::wide_width(int index) { return g_wide[std::clamp(index, 0, 63)]; }

void XrRoadPainter::compute_3d_width_tables(const XrMapView* view)
{
    g_row_shift = row_shift_for(view->get_screen_height());
    for (int i = 0; i < 64; ++i) {
        g_narrow[i] = 0;
        g_wide[i] = 0;
    }
    // The camera's axes in world units: scanning ahead along them is the
    // scan of a north-up view of the same set-up.
    const int r = 360 - view->get_rotation();
    const XrPoint centre = view->get_centre();
    // rotate_point by r with its sine and cosine taken once.
    const double rs = sin_deg(r), rc = cos_deg(r);
    auto rotated = [r, rs, rc](int px, int py) {
        if (r == 0)
            return XrPoint(px, py);
        const double x = px, y = py;
        return XrPoint(xr_round_coord(x * rc + y * rs), xr_round_coord(y * rc - x * rs));
    };
    int next_start = 0;
    for (int table = 0; table < 2; ++table) {
        const int h = table == 0 ? 18 : 26;
        signed char* out = table == 0 ? g_narrow : g_wide;
        const int start = table == 0 ? -10000 : next_start - 10000;
        int ended = 0;
        for (int t = start; t <= 9999; ++t) {
            const XrPoint l = rotated(-h, t), rr = rotated(h, t);
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            view->world_to_screen_3d(centre.x + l.x, centre.y + l.y, XrMapView::POINT_HEIGHT, x1, y1);
            view->world_to_screen_3d(centre.x + rr.x, centre.y + rr.y, XrMapView::POINT_HEIGHT, x2, y2);
            if (y1 != y2)
                continue;
            const int index = y1 >> g_row_shift;
            if (index >= 0 && index <= 63) {
                out[index] = static_cast<signed char>(std::min(126.0, std::abs(x2 - x1) / 3.1));
            } else if (index == -1) {
                ended = t;
                break;
            }
        }
        next_start = ended;
    }
    int last = g_narrow[0];
    for (int i = 1; i < 63; ++i) {
        if (g_narrow[i] == 0)
            g_narrow[i] = static_cast<signed char>(last);
        else
            last = g_narrow[i];
    }
    // A computed table never reads as invalid.
    if (g_narrow[0] == 127)
        g_narrow[0] = 126;
    if (g_wide[0] == 127)
        g_wide[0] = 126;
}

int XrRoadPainter::slope_width_factor(int dx, int dy)
{
    if (dx == 0)
        return 1024;
    const int r = static_cast<int>((static_cast<std::int64_t>(dy) * 256) / dx);
    if (r < 128)
        return r * 342 / 128 + 512;
    if (r < 256)
        return (r * 134 - 17152) / 128 + 854;
    if (r < 384)
        return (r * 32 - 8192) / 128 + 989;
    return 1024;
}

template <typename Emit>
void XrRoadPainter::for_each_3d_run(const XrPoint& q1, const XrPoint& q2, const XrSize& screen, bool wide, bool clip,
                                    Emit&& emit)
{
    if (q1 == q2)
        return;
    const signed char* table = wide ? g_wide : g_narrow;
    XrPoint p1 = q1, p2 = q2;
    if (p2.y < p1.y)
        std::swap(p1, p2);
    if (clip) {
        XrPoint a, b;
        if (!clip_line_to_screen(p1.x, p1.y, p2.x, p2.y, screen, a.x, a.y, b.x, b.y))
            return;
        p1 = a;
        p2 = b;
        if (p2.y < p1.y)
            std::swap(p1, p2);
    }
    const int f = slope_width_factor(std::abs(p2.x - p1.x), std::abs(p2.y - p1.y));
    auto pen_width = [&](int end_row) {
        const int t = table[std::clamp(end_row >> g_row_shift, 0, 63)];
        return f != 1024 ? (f * t) / 1024 : t;
    };
    // Consecutive bands of one width make one run (the band ends lie on it).
    // A band end's point is worked out only where the width changes.
    const std::int64_t dy = static_cast<std::int64_t>(p2.y) - p1.y;
    auto point_at = [&](int row) {
        const double t = static_cast<double>(row - p1.y) / static_cast<double>(dy);
        return XrPoint(static_cast<int>(std::floor(p1.x + (p2.x - p1.x) * t + 0.5)), row);
    };
    XrPoint run_start = p1;
    int run_width = -1;
    // Bands of 20 rows, aligned to multiples of 20.
    int band_end = p1.y >= 0 ? (p1.y / 20 + 1) * 20 - 1 : -((-p1.y - 1) / 20) * 20 - 1;
    for (int guard = 0; guard < 10000; ++guard) {
        const bool last = !(band_end < p2.y && dy > 0);
        const int w = pen_width(last ? p2.y : band_end);
        if (run_width >= 0 && w != run_width) {
            // The previous band's end, where this band starts.
            const XrPoint from = point_at(band_end - 20);
            emit(run_start, from, run_width);
            run_start = from;
        }
        run_width = w;
        if (last)
            break;
        band_end += 20;
    }
    emit(run_start, p2, run_width);
}

void XrRoadPainter::draw_3d_segment(XrDCHandleRec* dc, const XrPoint& q1, const XrPoint& q2, const XrSize& screen,
                                    int width, bool clip)
{
    // Each run one line, the pen width set only when it changes.
    const int base = std::abs(width);
    for_each_3d_run(q1, q2, screen, width < 0, clip, [dc, base](const XrPoint& a, const XrPoint& b, int table) {
        const int w = run_pen_width(table, base);
        if (XrGDI::get_pen(dc).width != w)
            XrGDI::set_pen_width(dc, w);
        const XrPoint seg[2] = {a, b};
        XrGDI::draw_polyline(dc, seg, 2);
    });
}

// --- XrRoadRunBatch ----------------------------------------------------------------------------

void XrRoadRuns::add_segment(const XrPoint& p1, const XrPoint& p2, const XrSize& screen, bool wide, bool clip)
{
    XrRoadPainter::for_each_3d_run(p1, p2, screen, wide, clip, [this](const XrPoint& a, const XrPoint& b, int table) {
        runs.push_back(Run{a, b, table});
    });
}

void XrRoadRunBatch::add_segment(const XrPoint& p1, const XrPoint& p2, const XrSize& screen, int width, bool clip)
{
    const int base = std::abs(width);
    XrRoadPainter::for_each_3d_run(p1, p2, screen, width < 0, clip,
                                   [this, base](const XrPoint& a, const XrPoint& b, int table) {
                                       runs.push_back(Run{XrRoadPainter::run_pen_width(table, base), a, b});
                                   });
}

void XrRoadRunBatch::add_runs(const XrRoadRuns::Run* first, std::size_t count, int base)
{
    for (const XrRoadRuns::Run* r = first; r != first + count; ++r)
        runs.push_back(Run{XrRoadPainter::run_pen_width(r->table, base), r->a, r->b});
}

void XrRoadRunBatch::flush(XrDCHandleRec* dc)
{
    if (runs.empty())
        return;
    // One pen colour draws the same pixels in any order: the runs go out by
    // width, in the order added within a width, one line request per width.
    // Widths are small: counted into one slot range each.
    int widest = 0;
    for (const Run& r : runs)
        widest = std::max(widest, r.width);
    starts.assign(static_cast<std::size_t>(widest) + 2, 0);
    for (const Run& r : runs)
        ++starts[static_cast<std::size_t>(r.width) + 1];
    for (std::size_t w = 1; w < starts.size(); ++w)
        starts[w] += starts[w - 1];
    ends.resize(2 * runs.size());
    fill = starts;
    for (const Run& r : runs) {
        const std::size_t at = 2 * fill[static_cast<std::size_t>(r.width)]++;
        ends[at] = r.a;
        ends[at + 1] = r.b;
    }
    // Touching rows (columns) of one width inside the drawable go out as one
    // run: the GDI joins them so for a solid pen, and has fewer to sort.
    const bool solid = XrGDI::get_pen(dc).style == XrPenHandle::Solid;
    int area_width = 0, area_height = 0;
    XrGDI::get_dc_size(dc, &area_width, &area_height);
    const XrRectangle area(0, 0, area_width, area_height);
    for (int w = 0; w <= widest; ++w) {
        const std::size_t first = starts[static_cast<std::size_t>(w)], end = starts[static_cast<std::size_t>(w) + 1];
        if (first == end)
            continue;
        XrPoint* e = ends.data() + 2 * first;
        std::size_t count = end - first;
        if (solid)
            count = join_touching_axis_runs(e, count, area);
        if (XrGDI::get_pen(dc).width != w)
            XrGDI::set_pen_width(dc, w);
        XrGDI::draw_segments(dc, e, static_cast<int>(count));
    }
    runs.clear();
}

namespace {

// Joins b into a when both are rows (columns) of one line that touch or
// overlap; a becomes the run over both, ends in increasing order.
bool join_axis_run(XrPoint& a0, XrPoint& a1, const XrPoint& b0, const XrPoint& b1)
{
    const bool row = a0.y == a1.y && b0.y == b1.y && a0.y == b0.y && a0.x != a1.x && b0.x != b1.x;
    const bool column = a0.x == a1.x && b0.x == b1.x && a0.x == b0.x && a0.y != a1.y && b0.y != b1.y;
    if (!row && !column)
        return false;
    auto along = [row](const XrPoint& p) { return row ? p.x : p.y; };
    const int lo_a = std::min(along(a0), along(a1)), hi_a = std::max(along(a0), along(a1));
    const int lo_b = std::min(along(b0), along(b1)), hi_b = std::max(along(b0), along(b1));
    if (std::max(lo_a, lo_b) > std::min(hi_a, hi_b))
        return false;
    const int lo = std::min(lo_a, lo_b), hi = std::max(hi_a, hi_b);
    a0 = row ? XrPoint(lo, a0.y) : XrPoint(a0.x, lo);
    a1 = row ? XrPoint(hi, a0.y) : XrPoint(a0.x, hi);
    return true;
}

} // namespace

std::size_t XrRoadRunBatch::join_touching_axis_runs(XrPoint* ends, std::size_t count, const XrRectangle& area)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const XrPoint a = ends[2 * i], b = ends[2 * i + 1];
        // Only rows and columns join (most perspective runs are neither),
        // and only with ends the GDI leaves as they are: it cuts the
        // others first. The kept run must lie on the same row (column).
        if (kept > 0) {
            const XrPoint& k0 = ends[2 * kept - 2];
            const XrPoint& k1 = ends[2 * kept - 1];
            const bool same_row = a.y == b.y && k0.y == a.y && k1.y == a.y;
            const bool same_column = a.x == b.x && k0.x == a.x && k1.x == a.x;
            if ((same_row || same_column) && area.contains(a) && area.contains(b) && area.contains(k0) &&
                area.contains(k1) && join_axis_run(ends[2 * kept - 2], ends[2 * kept - 1], a, b))
                continue;
        }
        ends[2 * kept] = a;
        ends[2 * kept + 1] = b;
        ++kept;
    }
    return kept;
}
