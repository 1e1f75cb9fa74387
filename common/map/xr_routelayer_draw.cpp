// XrRouteLayer: route drawing: the drawing steps of the flat and the
// perspective view, the route line when zoomed out beyond the roads, the
// route flags, the turn arrow of the current instruction and the icon
// number of an instruction.
#include <cmath>
#include <utility>
#include <vector>

#include "common/map/xr_map.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_routelayer.h"
#include "common/map/xr_routelayer_draw.h"

using Directive = XrRouteInstructions::XrRouteDirective;
using Route = XrRouteInstructions;

namespace {

// Draws the route part of a map frame: the route line beyond the roads' scale limit, the arrow of
// the current instruction and the flags at the end points. Both entries, flat and perspective,
// clear the panel sizes and step the traffic state before the route is drawn, and paint the panels
// after it. Arrow geometry is built once in map units, kept in arrows and projected again for each
// frame. One point buffer is handed down and refilled for each line. Segments are stored
// backwards: index 0 ends at the target, so driving order means falling indexes.
constexpr int POINT_BUFFER = 200;
// The two heights go to world_to_screen_3d and have no effect in the flat view.
constexpr int FLAG_HEIGHT = 140;
constexpr int ARROW_HEIGHT = 150;
// Metres of road shown on either side of the junction; build_arrow_path multiplies by
// units_per_metre to get map units.
constexpr int ARROW_LENGTH = 50;

// A rectangle with left <= right and top <= bottom.
XrRectangle normalised(const XrRectangle& r)
{
    return XrRectangle(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                       std::max(r.top, r.bottom));
}

// The comparisons include equality, so touching boxes meet and a box without width or height still
// counts. A segment running exactly along one axis gives such a box and would otherwise never be
// drawn.
bool boxes_meet(const XrRectangle& a, const XrRectangle& b)
{
    const XrRectangle x = normalised(a), y = normalised(b);
    return x.left <= y.right && y.left <= x.right && x.top <= y.bottom && y.top <= x.bottom;
}

double point_distance(const XrPoint& a, const XrPoint& b)
{
    // Widening to double before subtracting keeps coordinates far apart from overflowing int.
    return std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
}

// Appends the points of line to out until length map units are covered
// (the last point cut at that length); returns the length left.
double append_up_to(std::vector<XrPoint>& out, const std::vector<XrPoint>& line, double length)
{
    for (size_t i = 0; i < line.size() && length > 0; ++i) {
        // The first point of an empty path costs no length. Otherwise the gap from the last point
        // is charged, including the gap between two joined lines, which is 0 when they share a
        // point.
        if (!out.empty()) {
            const double step = point_distance(out.back(), line[i]);
            if (step > length) {
                // With 30 units left and a step from (0,0) to (0,40), t is 0.75 and the path ends
                // at (0,30).
                const double t = length / step;
                const XrPoint& a = out.back();
                out.emplace_back(static_cast<int>(std::lround(a.x + (line[i].x - a.x) * t)),
                                 static_cast<int>(std::lround(a.y + (line[i].y - a.y) * t)));
                return 0;
            }
            length -= step;
        }
        out.push_back(line[i]);
    }
    // A result above 0 means the line was too short and the caller may go on with the next
    // segment.
    return length;
}

} // namespace

bool XrRouteLayer::draw(XrDCHandleRec* dc, XrMapView* view)
{
    drawer.clear_panel_sizes();
    const XrPoint screen(view->get_screen_width(), view->get_screen_height());
    drawer_link.step_traffic_state(dc);
    if (active_route != nullptr)
        draw_route(dc, view);
    // Panels come after the route so that they cover it, and the external canvas paints over both.
    drawer.draw_frame_panels(get_draw_view(), dc, view, screen);
    if (external_canvas != nullptr)
        external_canvas->draw(this, dc, view);
    return true;
}

bool XrRouteLayer::draw_3d(XrDCHandleRec* dc, XrMapView* view)
{
    drawer.clear_panel_sizes();
    const XrPoint screen(view->get_screen_width(), view->get_screen_height());
    // Here the external canvas draws only while there is no active route, and before the panels,
    // so the panels stay on top of it.
    if (active_route == nullptr && external_canvas != nullptr)
        external_canvas->draw(this, dc, view);
    drawer_link.step_traffic_state(dc);
    if (active_route != nullptr && draw_3d_route)
        draw_route(dc, view);
    drawer.draw_frame_panels(get_draw_view(), dc, view, screen);
    return true;
}

void XrRouteLayer::draw_route(XrDCHandleRec* dc, XrMapView* view)
{
    XrArray<XrPoint> buffer(POINT_BUFFER);
    const bool perspective = view->is_3d();
    const XrRectangle visible = perspective ? view->get_world_rect_3d() : view->get_world_rect();

    // This limit holds when there is no map or no layer called "road". A road layer whose
    // highest_scale is 0 has no upper limit, so the limit becomes the largest 32-bit value and the
    // line is in practice left out.
    std::uint32_t road_limit = 100000;
    if (map != nullptr) {
        if (XrMap::XrLayerInfo* road = map->get_layer_info(XrString(L"road")))
            road_limit = road->highest_scale != 0 ? road->highest_scale : 0xFFFFFFFFu;
    }
    if (view->get_scale_value() >= road_limit) {
        // The pen in use is remembered first and put back after the pieces, so the route pen does
        // not leak into later drawing.
        const XrPenHandle previous = XrGDI::get_pen(dc);
        const int width = static_cast<int>(5 * host->get_scale_factor());
        const XrPenHandle pen = XrGDI::create_pen(XrGDI::PenSolid, width, 30, 170, 30);
        XrGDI::select_pen(dc, pen);
        draw_route_pieces(dc, view, buffer);
        XrGDI::restore_pen(dc, previous);
    }

    // The index must be tested before get_arrow, as a negative one means there is no current
    // instruction.
    if (guidance.get_state() != STATE_OFF_ROUTE && options[OPTION_TURN_ARROW] &&
        guidance.view().current_directive_index >= 0) {
        XrRouteArrow* arrow = get_arrow(guidance.view().current_directive_index);
        // draw_turn_arrow reads the last point of the line without testing for an empty one, so
        // this count check is its precondition.
        if (arrow != nullptr && arrow->polyline != nullptr && arrow->polyline->get_point_count() > 0) {
            const int f = xr_routelayer::turn_arrow_width_factor(view->get_scale_value());
            draw_turn_arrow(dc, view, arrow, f * static_cast<int>(host->get_scale_factor()), buffer);
        }
    }

    const int count = end_points.get_num_items();
    // The first point gets the start flag, the last the destination flag and those between a
    // waypoint flag. A single point is a start, because that test comes first.
    for (int i = 0; i < count; ++i) {
        XrPoint p;
        end_points.get_item(i, p);
        // The test is on the point, not on the icon around it.
        if (!normalised(visible).contains(p))
            continue;
        XrBitmap& icon = drawer.get_icon(i == 0           ? XrGuidanceDrawer::IconFlagStart
                                         : i == count - 1 ? XrGuidanceDrawer::IconFlagDestination
                                                          : XrGuidanceDrawer::IconFlagWaypoint);
        // A missing bitmap costs just this flag; the loop goes on with the others.
        if (icon.bitmap() == nullptr) {
            xr_map_warning("route layer: route flag %d missing", i);
            continue;
        }
        int sx = 0, sy = 0;
        if (perspective)
            view->world_to_screen_3d(p.x, p.y, FLAG_HEIGHT, sx, sy);
        else
            view->world_to_screen_2d(p.x, p.y, sx, sy);
        // Half the icon size is taken off so that the icon's centre lies on the point.
        XrGDI::draw_bitmap_object(dc, sx - icon.width() / 2, sy - icon.height() / 2, &icon, icon.mask() != nullptr);
    }
}

// Walks all routes, not just the active one, and draws each segment that may be in view, by its
// road geometry if available and else as a straight line. The caller selects the pen.
void XrRouteLayer::draw_route_pieces(XrDCHandleRec* dc, XrMapView* view, XrArray<XrPoint>& buffer)
{
    const XrRectangle visible = normalised(view->is_3d() ? view->get_world_rect_3d() : view->get_world_rect());
    // Passed on to get_edge_polygon; it is true only below scale_limit.
    const bool read_geometry = view->get_scale_value() < static_cast<std::uint32_t>(scale_limit);
    for (int r = 0; r < routes.get_num_items(); ++r) {
        XrRouteInstructions* route = routes.get_item(r);
        if (route == nullptr)
            continue;
        // Counting down follows the driving direction. Segment s runs from its own point to the
        // point of s - 1, and segment 0 to the target of the route.
        for (int s = route->segments.items() - 1; s >= 0; --s) {
            const XrRouteSegment* seg = route->segments.get_item_ptr(s);
            const XrRouteSegment* next = s > 0 ? route->segments.get_item_ptr(s - 1) : nullptr;
            const XrPoint a(seg->x, seg->y);
            const XrPoint b = next != nullptr ? XrPoint(next->x, next->y) : XrPoint(route->target_x, route->target_y);
            // This cheap test on the two end points comes first, so get_edge_polygon is not called
            // for segments it rejects.
            if (!boxes_meet(XrRectangle(a.x, a.y, b.x, b.y), visible))
                continue;
            XrPolygon* line = get_edge_polygon(seg->gid, read_geometry, (seg->flags & XrRouteSegment::FLAG_FIRST) != 0);
            const XrRectangle* box = line != nullptr ? line->get_bounding_box() : nullptr;
            if (box != nullptr && boxes_meet(*box, visible)) {
                const int n = line->get_point_count();
                // The buffer still holds the previous line, so it is emptied before it is filled.
                buffer.remove_all();
                for (int i = 0; i < n; ++i) {
                    XrPoint p;
                    line->get_point(i, p);
                    int sx = 0, sy = 0;
                    view->world_to_screen_2d(p.x, p.y, sx, sy);
                    buffer.append(XrPoint(sx, sy));
                }
                XrGDI::draw_polyline(dc, buffer.get_items(), n);
            } else {
                // Reached without a polygon, without a bounding box, or when the box misses the
                // view; the straight line keeps the route connected.
                int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
                view->world_to_screen_2d(a.x, a.y, x1, y1);
                view->world_to_screen_2d(b.x, b.y, x2, y2);
                XrGDI::draw_line(dc, x1, y1, x2, y2);
            }
        }
    }
}

namespace {

// The points of segment s in driving order; without its geometry the
// straight line from its point to the next segment's point (or the target).
std::vector<XrPoint> driven_points(XrRouteLayer& layer, const XrRouteInstructions& route, int s)
{
    // The index s must be valid, since the segment is used without a null test. The result has at
    // least two points when the geometry is missing.
    std::vector<XrPoint> out;
    const XrRouteSegment& seg = *route.segments.get_item_ptr(s);
    XrPolygon* line = layer.get_edge_polygon(seg.gid, true, (seg.flags & XrRouteSegment::FLAG_FIRST) != 0);
    if (line == nullptr || line->get_point_count() == 0) {
        out.emplace_back(seg.x, seg.y);
        const XrRouteSegment* next = s > 0 ? route.segments.get_item_ptr(s - 1) : nullptr;
        out.push_back(next != nullptr ? XrPoint(next->x, next->y) : XrPoint(route.target_x, route.target_y));
        return out;
    }
    const int n = line->get_point_count();
    out.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        line->get_point(i, out[static_cast<size_t>(i)]);
    // The geometry has its own direction; without FLAG_ALONG the route runs against it, so the
    // points are turned round.
    if ((seg.flags & XrRouteSegment::FLAG_ALONG) == 0)
        std::reverse(out.begin(), out.end());
    return out;
}

} // namespace

// Returns the kept arrow of an instruction or builds it on first use. The result belongs to
// arrows, so callers must not delete it. Null means no active route, no such directive or a failed
// append.
XrRouteArrow* XrRouteLayer::get_arrow(int directive_index)
{
    if (active_route == nullptr)
        return nullptr;
    const XrRouteInstructions::XrRouteDirective* directive = active_route->directives.get_item_ptr(directive_index);
    if (directive == nullptr)
        return nullptr;
    for (int i = 0; i < arrows.get_num_items(); ++i) {
        XrRouteArrow* a = arrows.get_item(i);
        if (a != nullptr && a->directive_index == directive_index)
            return a;
    }
    auto owned = std::make_unique<XrRouteArrow>();
    // The plain pointer is taken before ownership moves into the array, because owned is empty
    // afterwards.
    XrRouteArrow* arrow = owned.get();
    arrow->directive_index = directive_index;
    arrow->polyline = std::make_unique<XrPolygon>(true, 1);
    if (!arrows.append(std::move(owned)))
        return nullptr;
    const std::uint32_t code = directive->code();
    // The approach must be built first, since the second call continues from the last point it
    // left. A motorway exit gets 100 m of approach instead of 50.
    build_arrow_path(arrow, directive_index, true, Route::is_motorway_exit(code) ? 2 * ARROW_LENGTH : ARROW_LENGTH);
    // The leaving part is asked for with the index before, and build_arrow_path adds 1 again, so
    // both calls work from the same directive. The first directive has an approach only.
    if (directive_index >= 1)
        build_arrow_path(arrow, directive_index - 1, false, ARROW_LENGTH);
    return arrow;
}

// Adds one side of the junction to the arrow's line and sets its head again; returns the line's
// point count. When the directive or the segments are missing, the line stays as it was.
int XrRouteLayer::build_arrow_path(XrRouteArrow* arrow, int directive_index, bool forward, int length)
{
    if (arrow == nullptr || active_route == nullptr || arrow->polyline == nullptr)
        return 0;
    const XrRouteInstructions::XrRouteDirective* directive = active_route->directives.get_item_ptr(directive_index);
    const int segment_count = active_route->segments.items();
    if (directive == nullptr || segment_count == 0)
        return arrow->polyline->get_point_count();
    const double units = static_cast<double>(length) * units_per_metre;
    std::vector<XrPoint> points;
    if (forward) {
        // The road before the junction of directive i, walked back from the
        // junction and then turned to run towards it.
        const XrRouteInstructions::XrRouteDirective* d = active_route->directives.get_item_ptr(arrow->directive_index);
        // If W_SEGMENT is 5, the approach starts with segment 4 and goes on to 5, 6 and so on
        // towards the start, while the leaving part takes 3, 2, 1 and 0.
        int s = d->value(Directive::W_SEGMENT) - 1;
        s = std::max(0, std::min(s, segment_count - 1));
        double left = units;
        for (; s < segment_count && left > 0; ++s) {
            std::vector<XrPoint> line = driven_points(*this, *active_route, s);
            // Each segment is turned to run away from the junction, so that the length is measured
            // from there and the cut falls at the far end.
            std::reverse(line.begin(), line.end());
            left = append_up_to(points, line, left);
        }
        std::reverse(points.begin(), points.end());
    } else {
        // The road after the junction, in driving order.
        const XrRouteInstructions::XrRouteDirective* d = active_route->directives.get_item_ptr(directive_index + 1);
        // A W_SEGMENT of 1 gives -1 here: the directive is at the target, the loop does not run
        // and no road is added.
        int s = d->value(Directive::W_SEGMENT) - 2;
        double left = units;
        // The path is seeded with the arrow's last point so that any gap to the next segment
        // counts towards the length.
        if (arrow->polyline->get_point_count() > 0) {
            XrPoint last;
            arrow->polyline->get_point(arrow->polyline->get_point_count() - 1, last);
            points.push_back(last);
        }
        for (; s >= 0 && s < segment_count && left > 0; --s)
            left = append_up_to(points, driven_points(*this, *active_route, s), left);
        // The seed is already in the polyline, so it is taken out again.
        if (!points.empty() && arrow->polyline->get_point_count() > 0)
            points.erase(points.begin());
    }
    for (const XrPoint& p : points) {
        const int n = arrow->polyline->get_point_count();
        XrPoint last;
        // Neighbouring segments share their junction point; equal neighbours are dropped here.
        if (n > 0 && arrow->polyline->get_point(n - 1, last) && last.x == p.x && last.y == p.y)
            continue;
        arrow->polyline->add_point(p);
    }
    const int n = arrow->polyline->get_point_count();
    if (n > 0) {
        arrow->polyline->get_point(n - 1, arrow->head);
        // Searching back for a point more than 5 units away keeps rounded or very short steps from
        // setting the direction. From (0,0) to a head at (10,10) it is 45 degrees. If no point is
        // far enough, head_direction keeps its value.
        for (int i = n - 2; i >= 0; --i) {
            XrPoint p;
            arrow->polyline->get_point(i, p);
            if (point_distance(p, arrow->head) > 5) {
                const double rad = std::atan2(static_cast<double>(arrow->head.y) - p.y,
                                              static_cast<double>(arrow->head.x) - p.x);
                arrow->head_direction = static_cast<int>(rad * 180 / 3.14159265);
                break;
            }
        }
    }
    return n;
}

// Projects the arrow, strokes it twice and puts a triangle on its end. The polyline needs at least
// one point.
void XrRouteLayer::draw_turn_arrow(XrDCHandleRec* dc, XrMapView* view, XrRouteArrow* arrow, int width,
                                   XrArray<XrPoint>& buffer)
{
    if (arrow == nullptr || arrow->polyline == nullptr)
        return;
    const XrRectangle* box = arrow->polyline->get_bounding_box();
    const bool perspective = view->is_3d();
    const XrRectangle visible = perspective ? view->get_world_rect_3d() : view->get_world_rect();
    if (box == nullptr || !boxes_meet(*box, visible))
        return;
    const int n = arrow->polyline->get_point_count();
    buffer.remove_all();
    for (int i = 0; i < n; ++i) {
        XrPoint p;
        arrow->polyline->get_point(i, p);
        int sx = 0, sy = 0;
        if (perspective)
            view->world_to_screen_3d(p.x, p.y, ARROW_HEIGHT, sx, sy);
        else
            view->world_to_screen_2d(p.x, p.y, sx, sy);
        buffer.append(XrPoint(sx, sy));
    }
    const XrPenHandle old_pen = XrGDI::get_pen(dc);
    // The stroke is at least 3 pixels wide, so the light line inside it is at least 1.
    const int w = std::max(width, 3);
    XrGDI::select_pen(dc, drawer.get_pen(XrGuidanceDrawer::PenGreenDark), w);
    XrGDI::draw_polyline(dc, buffer.get_items(), n);
    // The light line is 2 pixels narrower and drawn over the dark one, which leaves a dark edge of
    // about 1 pixel on each side.
    XrGDI::select_pen(dc, drawer.get_pen(XrGuidanceDrawer::PenGreenLight1), std::max(1, w - 2));
    XrGDI::draw_polyline(dc, buffer.get_items(), n);

    // The head: a triangle pointing along the last piece on the screen.
    const XrPoint head = buffer.get_items()[n - 1];
    // Used only if no projected point is more than 2 pixels from the head. The sign is turned
    // because y grows downwards on the screen.
    double angle = -(arrow->head_direction - view->get_rotation()) * 3.14159265 / 180;
    for (int i = n - 2; i >= 0; --i) {
        const XrPoint p = buffer.get_items()[i];
        if (point_distance(p, head) > 2) {
            // Measuring between projected points makes the head follow the line as seen, with
            // rotation and perspective already included.
            angle = std::atan2(static_cast<double>(head.y) - p.y, static_cast<double>(head.x) - p.x);
            break;
        }
    }
    const double c = std::cos(angle), s = std::sin(angle);
    // Offsets along and across the direction. For w = 8 the tip is 12 pixels ahead of the head
    // point and the base 4 behind it and 24 wide.
    const double shape[3][2] = {{1.5 * w, 0}, {-0.5 * w, -1.5 * w}, {-0.5 * w, 1.5 * w}};
    XrPoint tri[3];
    for (int i = 0; i < 3; ++i)
        tri[i] = XrPoint(head.x + static_cast<int>(std::lround(shape[i][0] * c - shape[i][1] * s)),
                         head.y + static_cast<int>(std::lround(shape[i][0] * s + shape[i][1] * c)));
    drawer.draw_shape(dc, tri, 3, &drawer.get_pen(XrGuidanceDrawer::PenGreenDark),
                      &drawer.get_brush(XrGuidanceDrawer::BrushGreenLight));
    XrGDI::restore_pen(dc, old_pen);
}

