/*
 * Draws the records of a geometry storage and finds and highlights picked ones. draw sets up an
 * XrSweep and runs sweep once or twice; sweep walks a cursor and hands each record to the method
 * for its kind, which culls, projects and then draws or queues it. Queued work must be flushed
 * before the pen, brush or kind of record changes, or it would come out in the wrong style or
 * order. The scratch lists are static and shared by all layers, so one draw must finish before
 * another starts. pick wraps its hits in items that draw_picked_item accepts only from the same
 * layer.
 */
#include "common/map/xr_geomlayer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/gdi/xr_app_map_window.h"
#include "common/geometry/xr_polygon.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_mapview.h"
#include "common/symbol/xr_drawablesymbol.h"
#include "common/visualization/xr_visualsetting.h"

namespace {

// Boxes overlap with some area (touching edges do not count).
bool overlaps_strictly(const XrRectangle& a, const XrRectangle& b)
{
    // The compares are strict, so 0..10 and 10..20 do not overlap. A box without height, as a
    // level line has, still passes when it lies inside: at 5 in 0..10 both 5 < 10 and 0 < 5 hold.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void grow(XrRectangle& box, const XrPoint& p, bool first)
{
    if (first) {
        box = XrRectangle(p.x, p.y, p.x, p.y);
        return;
    }
    box.left = std::min(box.left, p.x);
    box.right = std::max(box.right, p.x);
    box.top = std::min(box.top, p.y);
    box.bottom = std::max(box.bottom, p.y);
}

// The screen range 0..size (a negative size gives size..0).
void screen_range(int size, int& from, int& to)
{
    from = std::min(0, size);
    to = std::max(0, size);
}

// Length of a text up to its first tab.
int length_to_tab(const TCHAR* text)
{
    int n = 0;
    while (text[n] != 0 && text[n] != L'\t')
        ++n;
    return n;
}

// Owns a cursor for one walk.
using XrCursorPtr = std::unique_ptr<XrGeomCursor>;

} // namespace

// State of one draw call, carried through both sweeps. prev_kind and last_style together tell
// whether the pen, brush or font now selected still fits the next record; the line, polygon and
// text methods reset last_style when the kind changes, since another kind may have selected its
// own.
struct XrGeomLayer::XrSweep {
    XrDCHandleRec* dc = nullptr;
    bool is_3d = false;
    XrRectangle world;  // box
    XrRectangle screen; // inclusive pixel range
    int scale_index = -1;
    int polyline_tol = 0;
    int polygon_tol = 0;
    int language = 0;
    int last_style = NO_STYLE;
    int prev_kind = 0;
    // The style of the current polyline run.
    XrPenHandle outer{};
    XrPenHandle inner{};
    int outer_width = 0;
    int inner_width = 0;
    // The font of the current text run (null: the run is skipped).
    XrFontHandleRec* font = nullptr;
    XrColorHandle text_color = 0;
    // 3D: the screen segments of the current polyline run, drawn in one
    // request when the pen or the kind of record changes (a segment list
    // draws each segment as a line of its own would).
    std::vector<XrPoint>* segments = nullptr;

    void flush_segments()
    {
        if (segments == nullptr || segments->empty())
            return;
        XrGDI::draw_segments(dc, segments->data(), static_cast<int>(segments->size() / 2));
        segments->clear();
    }

    // The current run of polygons of one style, drawn in one call when the
    // style or the kind of record changes.
    // (Lists kept from frame to frame.)
    bool outline = true;
    std::vector<XrPoint>& polygon_points = kept<XrPoint, 0>();
    std::vector<int>& polygon_ring_sizes = kept<int, 1>();
    std::vector<int>& polygon_rings = kept<int, 2>();

    // N only keeps the two int lists apart, as each pair of T and N has a list of its own. The
    // lists outlive the XrSweep and are emptied when the next one is built, so two XrSweep objects
    // must not be in use at once.
    template <typename T, int N>
    static std::vector<T>& kept()
    {
        static std::vector<T> list;
        list.clear();
        return list;
    }

    void add_polygon(const XrPoint* points, const int* ring_sizes, int ring_count)
    {
        // points must hold as many entries as the ring sizes add up to, a negative size counting
        // as 0. The points are copied, so the caller may reuse its scratch lists for the next
        // record.
        int total = 0;
        for (int i = 0; i < ring_count; ++i)
            total += std::max(ring_sizes[i], 0);
        polygon_points.insert(polygon_points.end(), points, points + total);
        polygon_ring_sizes.insert(polygon_ring_sizes.end(), ring_sizes, ring_sizes + ring_count);
        polygon_rings.push_back(ring_count);
    }
    void flush_polygons()
    {
        if (polygon_rings.empty())
            return;
        XrGDI::draw_polygons_outlined(dc, polygon_points.data(), polygon_ring_sizes.data(), polygon_rings.data(),
                                      static_cast<int>(polygon_rings.size()), outline, is_3d);
        polygon_points.clear();
        polygon_ring_sizes.clear();
        polygon_rings.clear();
    }
};

XrGeomLayer::XrGeomLayer(XrMap* map, XrVisualSetting* visual_setting, bool owns_visual_setting)
    : map(map), owns_visual_setting(owns_visual_setting), visual_setting(visual_setting)
{
    scratch_points();
    scratch_ring_sizes();
}

XrGeomLayer::~XrGeomLayer()
{
    if (owns_visual_setting)
        delete visual_setting;
}

void XrGeomLayer::set_visual_setting(XrVisualSetting* setting)
{
    // Returning here for the same pointer keeps an owned setting from being deleted while it is
    // still in use.
    if (setting == visual_setting)
        return;
    if (owns_visual_setting)
        delete visual_setting;
    // The layer never owns a setting given here; the caller must keep it alive while the layer
    // uses it.
    owns_visual_setting = false;
    visual_setting = setting;
}

XrArray<XrPoint>& XrGeomLayer::scratch_points()
{
    static XrArray<XrPoint> points(200, 400);
    return points;
}

XrArray<int>& XrGeomLayer::scratch_ring_sizes()
{
    static XrArray<int> sizes(200, 100);
    return sizes;
}

XrRectangle XrGeomLayer::get_bounding_box() { return storage.get_bounding_box(); }

// There is room for one set of values: a second save before restore_options overwrites the first.
void XrGeomLayer::save_options()
{
    saved_polygon_tolerance = polygon_tolerance;
    saved_polyline_tolerance = polyline_tolerance;
    saved_outline_polygons = outline_polygons;
    saved_lines_in_2phases = lines_in_2phases;
}

void XrGeomLayer::restore_options()
{
    polygon_tolerance = saved_polygon_tolerance;
    polyline_tolerance = saved_polyline_tolerance;
    outline_polygons = saved_outline_polygons;
    lines_in_2phases = saved_lines_in_2phases;
}

int XrGeomLayer::tolerance_to_world(int pixels, int world_width, int screen_width)
{
    if (screen_width == 0 || pixels <= 0 || world_width <= 0)
        return 0;
    // Two pixels on a screen 800 wide that shows 10000 world units give 2 * 10000 / 800 = 25. The
    // product is formed in 64 bits, and a result cut down to 0 turns thinning off, since no
    // distance is below 0.
    const long long v = static_cast<long long>(pixels) * world_width / std::llabs(screen_width);
    return static_cast<int>(std::min<long long>(v, INT32_MAX));
}

bool XrGeomLayer::map_is_3d(XrMapView* view) const
{
    // The map's own mode wins; the view is asked only by a layer without a map.
    if (map != nullptr)
        return map->is_3d();
    return view->is_3d();
}

int XrGeomLayer::pre_draw(XrDCHandleRec*, XrMapView*) { return 0; }
int XrGeomLayer::post_draw(XrDCHandleRec*, XrMapView*) { return 0; }
bool XrGeomLayer::draw_3d(XrDCHandleRec* dc, XrMapView* view) { return draw(dc, view); }

bool XrGeomLayer::draw(XrDCHandleRec* dc, XrMapView* view)
{
    if (visual_setting == nullptr)
        return true;
    XrSweep s;
    s.dc = dc;
    s.is_3d = map_is_3d(view);
    s.outline = outline_polygons;
    s.world = s.is_3d ? view->get_world_rect_3d() : view->get_draw_rect();
    screen_range(view->get_screen_width(), s.screen.left, s.screen.right);
    screen_range(view->get_screen_height(), s.screen.top, s.screen.bottom);
    s.language = get_map_engine_services().get_text_language();
    s.scale_index = visual_setting->get_scale_index(view->get_scale_value());
    reset_draw_state();
    const int width = s.world.right - s.world.left;
    s.polyline_tol = tolerance_to_world(polyline_tolerance, width, view->get_screen_width());
    s.polygon_tol = tolerance_to_world(polygon_tolerance, width, view->get_screen_width());

    XrGDI::set_opaque_text(dc, false);
    // Pen, brush and state are saved because the records change them; they are put back after the
    // last sweep.
    const XrPenHandle saved_pen = XrGDI::get_pen(dc);
    const XrBrushHandle saved_brush = XrGDI::get_brush(dc);
    XrDCState saved_state;
    XrGDI::get_dc_state(dc, saved_state);

    // In two-phase mode the first sweep draws the outer lines and the second the inner ones over
    // them, so where lines cross, no outer line cuts through an inner one. Points, polygons and
    // texts do not look at the phase and are drawn in both sweeps.
    const bool lines_only = sweep(s, view, lines_in_2phases ? 1 : 0);
    // In 3D both sweeps draw a line alike (outer pen, no inner line): after
    // a first sweep of lines alone the second would paint the same pixels
    // again with the same pens.
    if (lines_in_2phases && !(s.is_3d && lines_only))
        sweep(s, view, 2);

    XrGDI::restore_pen(dc, saved_pen);
    XrGDI::restore_brush(dc, saved_brush);
    XrGDI::set_dc_state(dc, saved_state);
    return true;
}

// phase: 0 one sweep, 1 and 2 the sweeps of two-phase lines.
bool XrGeomLayer::sweep(XrSweep& s, XrMapView* view, int phase)
{
    XrCursorPtr cursor(storage.get_cursor(&s.world, static_cast<int>(view->get_scale_value())));
    if (!cursor)
        return true;
    bool lines_only = true;
    static std::vector<XrPoint> segments;
    segments.clear();
    s.segments = &segments;
    const BYTE* record = nullptr;
    XrGeomStorage::XrRecordType kind{};
    while (cursor->get_next_record(record, kind) == XrGeomCursor::OK) {
        // A queue is emptied as soon as a record of another kind comes, so that the storage order
        // holds on the screen: what comes later paints over what came before.
        if (kind != XrGeomStorage::RecPolyline) {
            s.flush_segments();
            lines_only = false;
        }
        if (kind != XrGeomStorage::RecPolygon)
            s.flush_polygons();
        switch (kind) {
        case XrGeomStorage::RecPoint:
            draw_symbol(s, cursor.get(), record, view);
            break;
        case XrGeomStorage::RecPolyline:
            draw_polyline(s, cursor.get(), record, view, phase);
            break;
        case XrGeomStorage::RecPolygon:
            draw_polygon(s, cursor.get(), record, view);
            break;
        case XrGeomStorage::RecText:
            draw_text(s, cursor.get(), record, view);
            break;
        default:
            xr_map_warning("geometry record of unknown kind %d skipped", static_cast<int>(kind));
            break;
        }
        // An unknown kind is recorded too, so the next known record starts a new run and selects
        // its style afresh.
        s.prev_kind = kind;
    }
    s.flush_segments();
    s.segments = nullptr;
    s.flush_polygons();
    return lines_only;
}

void XrGeomLayer::draw_symbol(XrSweep& s, XrGeomCursor* cursor, const BYTE* record, XrMapView* view)
{
    int id = 0, x = 0, y = 0;
    short type = 0, angle = 0;
    const BYTE* attributes = nullptr;
    if (!cursor->get_pt(record, id, x, y, type, angle, attributes)) {
        xr_map_warning("point record that cannot be read skipped");
        return;
    }
    if (!s.world.contains(x, y))
        return;
    int sx = 0, sy = 0;
    if (s.is_3d)
        view->world_to_screen_3d(x, y, XrMapView::TEXT_HEIGHT, sx, sy);
    else
        view->world_to_screen_2d(x, y, sx, sy);
    if (!s.screen.contains(sx, sy))
        return;
    if (s.prev_kind != XrGeomStorage::RecPoint)
        reset_draw_state();
    XrDrawableSymbol* symbol = visual_setting->get_symbol(type);
    if (symbol == nullptr)
        return;
    symbol->draw(s.dc, sx, sy, angle - view->get_rotation(), s.scale_index, view);
}

void XrGeomLayer::draw_polyline(XrSweep& s, XrGeomCursor* cursor, const BYTE* record, XrMapView* view, int phase)
{
    // Another kind of record may have left its own pen selected, so the style is looked up and
    // selected again.
    if (s.prev_kind != XrGeomStorage::RecPolyline)
        s.last_style = NO_STYLE;
    int id = 0, x = 0, y = 0;
    short type = 0, aux = 0;
    const BYTE* points = nullptr;
    const BYTE* attributes = nullptr;
    BYTE coding = 0;
    const int count = cursor->get_pp(record, id, x, y, type, aux, points, coding, attributes);
    if (count <= 0) {
        xr_map_warning("polyline record that cannot be read skipped");
        return;
    }
    if (type != s.last_style) {
        short w = 0;
        if (visual_setting->get_line_info(type, s.scale_index, s.outer, s.inner, w) != 0 ||
            s.outer.style == XrPenHandle::Null || w == 0)
            return;
        // A negative width asks for a rim: -5 gives an inner line of 5 over an outer one of 7,
        // with one pixel showing on each side. A positive 5 gives 5 for both.
        s.inner_width = std::abs(w);
        s.outer_width = w < 0 ? s.inner_width + 2 : w;
        // The waiting segments belong to the pen still selected, so they go out before it is
        // replaced.
        s.flush_segments();
        XrGDI::select_pen(s.dc, s.outer, s.outer_width);
        s.last_style = type;
    }

    XrArray<XrPoint>& pts = scratch_points();
    pts.remove_all();
    XrPoint last(x, y);
    pts.append(last);
    XrRectangle box;
    grow(box, last, true);
    for (int i = 1; i < count; ++i) {
        cursor->get_pp_next_pt(coding, x, y, points);
        // Drops a point that is nearer than the tolerance on both axes to the last kept one, not
        // to its neighbour, so small steps add up: with tolerance 10 the points 0, 4, 8, 12, 20
        // along x keep 0, 12 and 20. The last point is exempt, so that the line still reaches its
        // end.
        if (i < count - 1 && std::abs(static_cast<long long>(x) - last.x) < s.polyline_tol &&
            std::abs(static_cast<long long>(y) - last.y) < s.polyline_tol)
            continue;
        last = XrPoint(x, y);
        pts.append(last);
        grow(box, last, false);
    }
    if (!overlaps_strictly(box, s.world))
        return;

    XrPoint* p = pts.get_items();
    const int n = pts.get_num_items();
    if (s.is_3d) {
        static const XrPolygon::ClipSide sides[] = {XrPolygon::Left, XrPolygon::Right, XrPolygon::Top,
                                                     XrPolygon::Bottom};
        // A point inside the box is left as it is by every side's clip.
        auto unclipped = [&](const XrPoint& q) {
            return s.world.contains(q) && q.x > -2147483646 && q.y > -2147483646;
        };
        // The last end projected: the next segment mostly starts there.
        XrPoint last_world, last_screen;
        bool have_last = false;
        for (int i = 0; i + 1 < n; ++i) {
            XrPoint a = p[i], b = p[i + 1];
            bool inside = true;
            if (!unclipped(a) || !unclipped(b)) {
                for (XrPolygon::ClipSide side : sides) {
                    const XrPoint a0 = a;
                    // Both ends are clipped against the same segment: the first call may move a,
                    // so the second one gets the copy a0. A segment that one side rejects is
                    // dropped as a whole.
                    if (!clip_segment_side(s.world, side, a, b) || !clip_segment_side(s.world, side, b, a0)) {
                        inside = false;
                        break;
                    }
                }
            }
            if (!inside)
                continue;
            XrPoint seg[2];
            // Where the clip moved the shared end, the next segment starts at a point other than
            // last_world and is projected anew.
            if (have_last && a == last_world)
                seg[0] = last_screen;
            else
                view->world_to_screen_3d(a.x, a.y, XrMapView::POINT_HEIGHT, seg[0].x, seg[0].y);
            view->world_to_screen_3d(b.x, b.y, XrMapView::POINT_HEIGHT, seg[1].x, seg[1].y);
            last_world = b;
            last_screen = seg[1];
            have_last = true;
            if (s.segments != nullptr) {
                s.segments->push_back(seg[0]);
                s.segments->push_back(seg[1]);
            } else {
                XrGDI::draw_polyline(s.dc, seg, 2);
            }
        }
        return;
    }

    // Converts the scratch list in place, so p holds screen points from here on, and a short line
    // may now have both ends on one pixel.
    view->world_to_screen_2d_array(p, static_cast<unsigned>(n));
    if (n < 2 || (n == 2 && p[0] == p[1]))
        return;
    if (phase != 2)
        XrGDI::draw_polyline(s.dc, p, n);
    if (phase != 1 && s.inner.style != XrPenHandle::Null) {
        XrGDI::select_pen(s.dc, s.inner, s.inner_width);
        XrGDI::draw_polyline(s.dc, p, n);
        // last_style still stands for the outer pen, and the next line of this style draws without
        // selecting one, so the outer pen must be put back here.
        XrGDI::select_pen(s.dc, s.outer, s.outer_width);
    }
}

void XrGeomLayer::draw_polygon(XrSweep& s, XrGeomCursor* cursor, const BYTE* record, XrMapView* view)
{
    if (s.prev_kind != XrGeomStorage::RecPolygon)
        s.last_style = NO_STYLE;
    int id = 0, x = 0, y = 0;
    short type = 0, aux = 0;
    const BYTE* points = nullptr;
    const BYTE* attributes = nullptr;
    BYTE coding = 0;
    const int count = cursor->get_pp(record, id, x, y, type, aux, points, coding, attributes);
    if (count <= 0) {
        xr_map_warning("polygon record that cannot be read skipped");
        return;
    }
    if (type != s.last_style) {
        XrPenHandle pen{};
        XrBrushHandle brush{};
        if (visual_setting->get_polygon_info(type, s.scale_index, brush, pen) != 0 ||
            pen.style == XrPenHandle::Null || brush.null_marker == XrBrushHandle::NullMarker)
            return;
        // Queued polygons are drawn with whatever pen and brush are selected at the flush, so they
        // must go out before these change.
        s.flush_polygons();
        XrGDI::select_pen(s.dc, pen, -1);
        XrGDI::select_brush(s.dc, brush);
        s.last_style = type;
    }

    XrArray<XrPoint>& pts = scratch_points();
    XrArray<int>& rings = scratch_ring_sizes();
    pts.remove_all();
    rings.remove_all();
    // A ring starts with its first point and ends where that point comes back; the next point then
    // starts a new ring. Within a ring, points near the last kept one (keep) are held in pending,
    // and only the latest of them can still be written.
    const long long tol = s.polygon_tol;
    int ring_start = 0;
    XrPoint ring_first, keep, pending;
    bool new_ring = true, has_pending = false;
    XrRectangle box;
    bool box_empty = true;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            cursor->get_pp_next_pt(coding, x, y, points);
        const XrPoint p(x, y);
        if (new_ring) {
            ring_start = pts.get_num_items();
            ring_first = keep = p;
            pts.append(p);
            has_pending = false;
            new_ring = false;
            continue;
        }
        const bool closes = p == ring_first;
        // The first point came back with nothing kept in between, so the ring has collapsed: its
        // single point is removed again and no ring is recorded.
        if (closes && pts.get_num_items() - ring_start == 1) {
            pts.remove_item(pts.get_num_items() - 1);
            has_pending = false;
            new_ring = true;
            continue;
        }
        const long long dx = std::llabs(static_cast<long long>(p.x) - keep.x);
        const long long dy = std::llabs(static_cast<long long>(p.y) - keep.y);
        // The closing point is exempt, or a ring could stay open and swallow the one after it.
        if (!closes && dx < tol && dy < tol) {
            pending = p;
            has_pending = true;
            continue;
        }
        // The last dropped point is written before a far one, so that a long edge keeps its true
        // start. With tolerance 10 and points 0, 4, 50 along x, 4 waits in pending and is written
        // ahead of 50; without it the edge to 50 would start at 0.
        if (has_pending && !(dx <= tol && dy <= tol) && !(pending == keep))
            pts.append(pending);
        pts.append(p);
        keep = p;
        has_pending = false;
        if (closes) {
            rings.append(pts.get_num_items() - ring_start);
            new_ring = true;
        }
    }
    for (int i = 0; i < pts.get_num_items(); ++i) {
        grow(box, *pts.get_item_ptr(i), box_empty);
        box_empty = false;
    }
    if (box_empty || !overlaps_strictly(box, s.world))
        return;

    if (s.is_3d) {
        draw_polygon_3d(s, view, pts.get_num_items());
        return;
    }

    XrPoint* p = pts.get_items();
    const int n = pts.get_num_items();
    view->world_to_screen_2d_array(p, static_cast<unsigned>(n));
    XrRectangle screen_box;
    for (int i = 0; i < n; ++i)
        grow(screen_box, p[i], i == 0);
    int in_rings = 0;
    for (int i = 0; i < rings.get_num_items(); ++i)
        in_rings += *rings.get_item_ptr(i);
    // Points after the last closed ring form one more ring when there are at least two. A single
    // one is not drawn, as add_polygon copies only what the ring sizes cover.
    if (n - in_rings >= 2)
        rings.append(n - in_rings);
    if (rings.get_num_items() == 0 || !overlaps_strictly(screen_box, s.screen))
        return;
    s.add_polygon(p, rings.get_items(), rings.get_num_items());
}

void XrGeomLayer::draw_polygon_3d(XrSweep& s, XrMapView* view, int count)
{
    static std::vector<XrPoint> camera;
    XrArray<XrPoint>& pts = scratch_points();
    XrArray<int>& rings = scratch_ring_sizes();
    // The scratch list is both input and output here: the world points are copied out first,
    // because emit fills the same list with screen points.
    camera.assign(pts.get_items(), pts.get_items() + count);
    const int n = view->to_camera_space(camera.data(), count);
    const XrPoint* c = camera.data();
    // Camera points with y at or above this limit count as in front and can be projected; an edge
    // that crosses it is cut by zclip first.
    const int near = -view->get_eye_distance();
    bool any_front = false, any_behind = false;
    for (int i = 0; i < n; ++i) {
        if (c[i].y >= near)
            any_front = true;
        else
            any_behind = true;
    }
    if (!any_front)
        return;
    if (!any_behind && s.screen.left == 0 && s.screen.top == 0) {
        // Every point lies beyond one side of the screen (told without
        // dividing): the projected box would miss the screen.
        const XrSize size(s.screen.right - s.screen.left, s.screen.bottom - s.screen.top);
        const XrMapView::XrCameraScreenBounds bounds = view->camera_screen_bounds(size, 1);
        unsigned beyond = ~0u;
        // Each point gives a mask of the sides it lies beyond, and the AND keeps the sides shared
        // by all points so far. Masks 5 and 1 leave 1, so the polygon is skipped; 1 and 2 leave 0,
        // so the loop stops and the polygon goes on to be projected.
        for (int i = 0; i < n && beyond != 0; ++i)
            beyond &= XrMapView::camera_projection_outside(
                view->start_camera_projection(c[i].x, c[i].y, XrMapView::POINT_HEIGHT), bounds);
        if (beyond != 0)
            return;
    }

    pts.remove_all();
    rings.remove_all();
    XrRectangle screen_box;
    bool box_empty = true;
    auto emit = [&](int x, int depth) {
        XrPoint sp;
        view->project_camera_point(x, depth, XrMapView::POINT_HEIGHT, sp.x, sp.y);
        pts.append(sp);
        grow(screen_box, sp, box_empty);
        box_empty = false;
    };

    int start = 0;
    while (start < n) {
        // The ring runs from start to the repeat of its first point.
        int end = start + 1;
        while (end < n && !(c[end] == c[start]))
            ++end;
        if (end >= n)
            break; // points after the last closed ring are not filled
        const int before = pts.get_num_items();
        if (!any_behind) {
            for (int i = start; i <= end; ++i)
                emit(c[i].x, c[i].y);
        } else {
            // Cuts the ring at the near limit, edge by edge from prev to cur. Both in front writes
            // cur, coming in writes the crossing and cur, going out writes only the crossing, and
            // both behind writes nothing. prev starts at the closing point, which equals the
            // first, so the first step adds no crossing.
            const XrPoint* prev = &c[end];
            for (int i = start; i <= end; ++i) {
                const XrPoint* cur = &c[i];
                const bool prev_front = prev->y >= near, cur_front = cur->y >= near;
                int x = 0, depth = 0;
                if (prev_front && cur_front) {
                    emit(cur->x, cur->y);
                } else if (!prev_front && cur_front) {
                    if (cur->y != prev->y) {
                        view->zclip(*cur, *prev, x, depth);
                        emit(x, depth);
                    }
                    emit(cur->x, cur->y);
                } else if (prev_front && !cur_front) {
                    view->zclip(*prev, *cur, x, depth);
                    emit(x, depth);
                }
                prev = cur;
            }
        }
        const int added = pts.get_num_items() - before;
        // A ring wholly behind the limit leaves no points and gets no entry.
        if (added != 0)
            rings.append(added);
        start = end + 1;
    }
    if (rings.get_num_items() == 0 || box_empty || !overlaps_strictly(screen_box, s.screen))
        return;
    s.add_polygon(pts.get_items(), rings.get_items(), rings.get_num_items());
}

void XrGeomLayer::draw_text(XrSweep& s, XrGeomCursor* cursor, const BYTE* record, XrMapView* view)
{
    if (s.prev_kind != XrGeomStorage::RecText) {
        s.last_style = NO_STYLE;
        XrGDI::set_opaque_text(s.dc, false);
    }
    int id = 0, x = 0, y = 0;
    short type = 0, aux = 0;
    const TCHAR* text = nullptr;
    const BYTE* attributes = nullptr;
    if (!cursor->get_txt(record, id, x, y, type, aux, text, attributes, s.language, nullptr) || text == nullptr) {
        xr_map_warning("text record that cannot be read skipped");
        return;
    }
    if (type != s.last_style) {
        // Stored before the lookup, so a type without a font is looked up once per run and its
        // further texts are skipped.
        s.last_style = type;
        s.font = nullptr;
        XrFontHandleRec* font = nullptr;
        XrColorHandle color = 0;
        if (visual_setting->get_font_info(type, s.scale_index, font, color) == 0 && font != nullptr) {
            s.font = font;
            s.text_color = color;
            XrGDI::select_font(s.dc, font);
        }
    }
    if (s.font == nullptr || !s.world.contains(x, y))
        return;
    int sx = 0, sy = 0;
    if (s.is_3d)
        view->world_to_screen_3d(x, y, XrMapView::TEXT_HEIGHT, sx, sy);
    else
        view->world_to_screen_2d(x, y, sx, sy);
    if (!s.screen.contains(sx, sy))
        return;
    const int len = length_to_tab(text);
    // The halo is the same text drawn twice in its own colour, shifted by -1 and by +1 pixel on
    // both axes, with the real text on top. The rectangle has no size, so centring puts the middle
    // of the text on the point.
    XrGDI::set_text_color(s.dc, visual_setting->get_text_halo_color());
    XrGDI::draw_text_rect(s.dc, text, sx - 1, sy - 1, sx - 1, sy - 1, XrGDI::CentreMiddle, len);
    XrGDI::draw_text_rect(s.dc, text, sx + 1, sy + 1, sx + 1, sy + 1, XrGDI::CentreMiddle, len);
    XrGDI::set_text_color(s.dc, s.text_color);
    XrGDI::draw_text_rect(s.dc, text, sx, sy, sx, sy, XrGDI::CentreMiddle, len);
}

// --- Picking ----------------------------------------------------------------------

bool XrGeomLayer::pick(const XrPolygon& area, XrMapView* view, XrMapItems* items)
{
    // The cursor narrows the records down to the area's box, and a test that depends on the kind
    // then decides on each. The result is true in every case, also when nothing can be picked; the
    // hits are found in items.
    const XrRectangle* area_box = area.get_bounding_box();
    if (visual_setting == nullptr || area_box == nullptr || items == nullptr)
        return true;
    const int language = get_map_engine_services().get_text_language();
    XrMapWindow* window = get_app_map_window();
    // Only texts need a device context, to measure them; without a window they are skipped and the
    // other kinds are still picked.
    XrDCHandleRec* dc = window != nullptr ? XrGDI::get_window_dc(window) : nullptr;
    const int scale_index = visual_setting->get_scale_index(view->get_scale_value());

    XrCursorPtr cursor(storage.get_cursor(area_box, static_cast<int>(view->get_scale_value())));
    XrPolygon shape;
    const BYTE* record = nullptr;
    XrGeomStorage::XrRecordType kind{};
    while (cursor && cursor->get_next_record(record, kind) == XrGeomCursor::OK) {
        int id = 0, x = 0, y = 0;
        short type = 0, aux = 0;
        const BYTE* attributes = nullptr;
        bool hit = false;
        if (kind == XrGeomStorage::RecPoint) {
            XrDrawableSymbol* symbol = nullptr;
            if (!cursor->get_pt(record, id, x, y, type, aux, attributes) ||
                (symbol = visual_setting->get_symbol(type)) == nullptr)
                continue;
            XrRectangle sbox = symbol->get_screen_bbox(aux, scale_index);
            rotate_bounding_box(sbox, aux - view->get_rotation());
            // Half the world size of the symbol's box, laid out to both sides of the point: a box
            // 20 pixels wide at 3 units per pixel reaches 30 units each way.
            const int w = view->pixels_to_world(sbox.right - sbox.left) / 2;
            const int h = view->pixels_to_world(sbox.bottom - sbox.top) / 2;
            hit = area.intersects(XrRectangle(x - w, y - h, x + w, y + h));
        } else if (kind == XrGeomStorage::RecPolyline || kind == XrGeomStorage::RecPolygon) {
            const BYTE* points = nullptr;
            BYTE coding = 0;
            if (cursor->get_pp(record, id, x, y, type, aux, points, coding, attributes) <= 0)
                continue;
            // The same style rule as drawing: the full style type.
            XrPenHandle outer{}, inner{};
            short w = 0;
            if (visual_setting->get_line_info(type, scale_index, outer, inner, w) != 0 ||
                outer.style == XrPenHandle::Null || w == 0)
                continue;
            shape.clear();
            if (!shape.read_from_cursor(kind, record, cursor.get(), false))
                continue;
            hit = area.intersects(shape);
        } else if (kind == XrGeomStorage::RecText) {
            const TCHAR* text = nullptr;
            XrFontHandleRec* font = nullptr;
            XrColorHandle color = 0;
            if (!cursor->get_txt(record, id, x, y, type, aux, text, attributes, language, nullptr) ||
                text == nullptr || visual_setting->get_font_info(type, scale_index, font, color) != 0 ||
                font == nullptr || dc == nullptr)
                continue;
            XrGDI::select_font(dc, font);
            int tw = 0, th = 0;
            XrGDI::get_dc_text_size(dc, text, &tw, &th, -1);
            XrGDI::deselect_font(dc);
            hit = area.intersects(XrRectangle(x, y, x + view->pixels_to_world(tw), y + view->pixels_to_world(th)));
        }
        // The layer is stored with the item, which lets draw_picked_item tell its own items from
        // those of other layers.
        if (hit)
            items->add_item(
                std::make_unique<XrLayerMapItem>(this, std::unique_ptr<XrMapItem>(cursor->get_current_map_item())));
    }
    cursor.reset();
    if (dc != nullptr)
        XrGDI::release_window_dc(window, dc);
    return true;
}

namespace {

// Hands the screen points of a polyline to stroke, or those of each ring of
// a polygon (a ring ends where it comes back to its first point).
template <class Stroke>
void stroke_shape(XrGeomCursor& cursor, const XrMapView& view, bool polygon, XrPoint start, const BYTE* points,
                  BYTE coding, int count, Stroke&& stroke)
{
    int x = start.x, y = start.y;
    XrArray<XrPoint> line(count > 0 ? count : 1);
    XrPoint first(x, y);
    int ring_start = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            cursor.get_pp_next_pt(coding, x, y, points);
        XrPoint sp;
        view.world_to_screen_2d(x, y, sp.x, sp.y);
        // Of the points A B C A D E D, A to A goes out as one line and D to D as the next. The
        // test i > ring_start keeps a first point from closing its own ring, and world points are
        // compared because different ones may share a pixel.
        if (polygon && i > ring_start && XrPoint(x, y) == first) {
            line.append(sp);
            stroke(line.get_items(), line.get_num_items());
            line.remove_all();
            ring_start = i + 1;
            continue;
        }
        if (i == ring_start)
            first = XrPoint(x, y);
        line.append(sp);
    }
    // Sends a whole polyline, which is never split above, or the points after a polygon's last
    // closed ring.
    if (line.get_num_items() > 0)
        stroke(line.get_items(), line.get_num_items());
}

} // namespace

// Finds the picked record again through the item made by pick and strokes its outline, with the 2D
// projection in every case. Returns 0 without a visual setting, for an item not from this layer or
// when the record is not found; otherwise 1, even if a missing style leaves nothing to stroke.
int XrGeomLayer::draw_picked_item(XrDCHandleRec* dc, XrMapView* view, const XrMapItem* item)
{
    const auto* own = dynamic_cast<const XrLayerMapItem*>(item);
    if (visual_setting == nullptr || own == nullptr || own->layer != this || own->inner == nullptr)
        return 0;
    // The second pen is two pixels narrower and is drawn on top, so one pixel of the first shows
    // on each side. Both pens must be deleted on every way out from here.
    XrPenHandle pens[2] = {XrGDI::create_pen(XrGDI::PenSolid, 9, 0, 0, 0), XrGDI::create_pen(XrGDI::PenSolid, 7, 0, 128, 128)};
    XrCursorPtr cursor(storage.get_cursor(nullptr, static_cast<int>(view->get_scale_value())));
    const BYTE* record = nullptr;
    XrGeomStorage::XrRecordType kind{};
    if (!cursor || cursor->get_record(own->inner.get(), kind, record) != XrGeomCursor::OK) {
        XrGDI::delete_pen(pens[0]);
        XrGDI::delete_pen(pens[1]);
        return 0;
    }
    const int language = get_map_engine_services().get_text_language();
    const int scale_index = visual_setting->get_scale_index(view->get_scale_value());
    const XrPenHandle saved_pen = XrGDI::get_pen(dc);
    const XrBrushHandle saved_brush = XrGDI::get_brush(dc);
    XrDCState saved_state;
    XrGDI::get_dc_state(dc, saved_state);

    auto stroke = [&](const XrPoint* p, int n) {
        for (const XrPenHandle& pen : pens) {
            XrGDI::select_pen(dc, pen, pen.width);
            XrGDI::draw_polyline(dc, p, n);
        }
    };

    int id = 0, x = 0, y = 0;
    short type = 0, aux = 0;
    const BYTE* attributes = nullptr;
    if (kind == XrGeomStorage::RecPoint) {
        XrDrawableSymbol* symbol = nullptr;
        if (cursor->get_pt(record, id, x, y, type, aux, attributes) && view->get_world_rect().contains(x, y) &&
            (symbol = visual_setting->get_symbol(type)) != nullptr) {
            XrPoint centre;
            view->world_to_screen_2d(x, y, centre.x, centre.y);
            const XrRectangle b = symbol->get_screen_bbox(aux, scale_index);
            // The corners are relative to the symbol's point, with 3 pixels of margin and the
            // first corner repeated to close the line: a box of -8..8 gives -11..11. Turning comes
            // before the shift to centre, so that the frame turns about the point.
            XrPoint frame[5] = {{b.left - 3, b.top - 3}, {b.right + 3, b.top - 3}, {b.right + 3, b.bottom + 3},
                                {b.left - 3, b.bottom + 3}, {b.left - 3, b.top - 3}};
            for (XrPoint& p : frame) {
                rotate_point(p, aux - view->get_rotation());
                p.x += centre.x;
                p.y += centre.y;
            }
            stroke(frame, 5);
        }
    } else if (kind == XrGeomStorage::RecPolyline || kind == XrGeomStorage::RecPolygon) {
        const BYTE* points = nullptr;
        BYTE coding = 0;
        const int count = cursor->get_pp(record, id, x, y, type, aux, points, coding, attributes);
        XrPenHandle outer{}, inner{};
        XrBrushHandle brush{};
        short w = 0;
        // Only the result code counts here: it tells whether the type has a style at this scale,
        // and the pens, brush and width found are not used.
        const bool styled = kind == XrGeomStorage::RecPolyline
                                ? visual_setting->get_line_info(type, scale_index, outer, inner, w) == 0
                                : visual_setting->get_polygon_info(type, scale_index, brush, outer) == 0;
        if (count > 0 && styled) {
            stroke_shape(*cursor, *view, kind == XrGeomStorage::RecPolygon, XrPoint(x, y), points, coding, count, stroke);
        }
    } else if (kind == XrGeomStorage::RecText) {
        const TCHAR* text = nullptr;
        XrFontHandleRec* font = nullptr;
        XrColorHandle color = 0;
        if (cursor->get_txt(record, id, x, y, type, aux, text, attributes, language, nullptr) && text != nullptr &&
            visual_setting->get_font_info(type, scale_index, font, color) == 0 && font != nullptr) {
            XrGDI::select_font(dc, font);
            int tw = 0, th = 0;
            XrGDI::get_dc_text_size(dc, text, &tw, &th, -1);
            XrPoint c;
            view->world_to_screen_2d(x, y, c.x, c.y);
            XrPoint frame[5] = {{c.x, c.y}, {c.x + tw, c.y}, {c.x + tw, c.y + th}, {c.x, c.y + th}, {c.x, c.y}};
            stroke(frame, 5);
        }
    }

    // The old pen goes back first, so that neither of the two is still selected when it is
    // deleted.
    XrGDI::restore_pen(dc, saved_pen);
    XrGDI::restore_brush(dc, saved_brush);
    XrGDI::set_dc_state(dc, saved_state);
    XrGDI::delete_pen(pens[0]);
    XrGDI::delete_pen(pens[1]);
    return 1;
}
