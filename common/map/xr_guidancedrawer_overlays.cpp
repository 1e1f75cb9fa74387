// XrGuidanceDrawer: the screen overlays: vehicle marker, compass needle,
// scale bar, speed and the GPS status icon.
#include <cmath>

#include "common/gdi/window/xr_mapwindow.h"
#include "common/geometry/xr_geometry.h"
#include "common/map/xr_guidancedrawer.h"
#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_routelayer_draw.h"
#include "common/map/xr_routelayer_model.h"

namespace {

// Compared with a strict greater-than and only on the flat map: at exactly 250000 the marker is
// still the large arrow, and from 250001 it is the small one on a disc.
constexpr unsigned ZOOMED_OUT_SCALE = 250000;
// The three font numbers go through font_of, whose result is tested for null before it is used.
constexpr int FONT_SCALE_BAR = 43;
constexpr int FONT_SPEED_UNIT = 46;
constexpr int FONT_SPEED = 47;
// The compass needle's centre from the north button's top left corner.
constexpr int COMPASS_ON_BUTTON_X = 32, COMPASS_ON_BUTTON_Y = 22;
// Pixels between the speed and the zoom buttons, and kept free below it.
constexpr int SPEED_GAP = 6;
// Added to the text height when looking for room, but left out of the rectangle that place_speed
// hands back.
constexpr int SPEED_BELOW = 5;

// The comparisons are strict, so rectangles that only share an edge do not meet: one ending at x =
// 100 and one starting at x = 100 may stand side by side.
bool meets(const XrRectangle& a, const XrRectangle& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

using xr_routelayer::font_of;

} // namespace

// Turns the points about the origin and then moves them, so callers must give shapes relative to
// their own pivot. With the move first, the shape would swing around the origin of the coordinates
// instead of turning in place. The points are changed in the caller's array.
void XrGuidanceDrawer::transform_points(XrPoint* points, int count, int angle, int dx, int dy)
{
    for (int i = 0; i < count; ++i) {
        if (angle != 0)
            rotate_point(points[i], angle);
        points[i].x += dx;
        points[i].y += dy;
    }
}

// Draws one closed polygon and puts the former pen and brush back, so callers can chain shapes
// without tracking the device context. A null pen, or one of Null style, means no outline. A null
// brush, or one with the null marker, means no fill.
void XrGuidanceDrawer::draw_shape(XrDCHandleRec* dc, XrPoint* points, int count, const XrPenHandle* pen,
                                  const XrBrushHandle* brush)
{
    const XrPenHandle old_pen = XrGDI::get_pen(dc);
    const XrBrushHandle old_brush = XrGDI::get_brush(dc);
    const bool outline = pen != nullptr && pen->style != XrPenHandle::Null;
    if (outline)
        XrGDI::select_pen(dc, *pen);
    if (brush != nullptr && brush->null_marker != XrBrushHandle::NullMarker)
        XrGDI::select_brush(dc, *brush);
    else
        XrGDI::select_brush(dc, XrGDI::get_stock_brush(XrGDI::StockHollowBrush));
    // The polygon call takes a list of rings with their point counts; here there is one ring that
    // holds all the points.
    const int rings[1] = {count};
    XrGDI::draw_polygon_outlined(dc, points, rings, 1, outline);
    XrGDI::restore_pen(dc, old_pen);
    XrGDI::restore_brush(dc, old_brush);
}

// The overloads without a View take a fresh one and pass it on. Code that draws several things in
// one frame should take one View and use the other overloads, so that all parts see the same
// state.
void XrGuidanceDrawer::draw_vehicle_marker(XrDCHandleRec* dc, XrMapView* view)
{
    draw_vehicle_marker(take_view(), dc, view);
}

// Draws the arrow at the browse marker if that is shown, otherwise at the matched position. On the
// flat map the arrow is built in screen pixels; in 3D it is built in world coordinates and
// projected point by point.
void XrGuidanceDrawer::draw_vehicle_marker(const View& v, XrDCHandleRec* dc, XrMapView* view)
{
    if (v.active_route == nullptr)
        return;
    const std::uint32_t t = v.now;
    // The signed difference keeps the test right when the 32-bit counter wraps: with the toggle at
    // 0xFFFFFFF0 and now at 5, the difference is 21 and the time counts as passed. The flag flips
    // before the position is tested, so it goes on alternating while no marker can be drawn.
    if (static_cast<std::int32_t>(t - show_distance_toggle) > 0) {
        show_distance = !show_distance;
        show_distance_toggle = t + 4000;
    }
    if ((!guidance().view().matched_valid && !v.browse_marker_shown) || view == nullptr)
        return;
    const XrPoint& at = v.browse_marker_shown ? v.browse_marker : guidance().view().matched_point;
    const int heading = v.browse_marker_shown ? v.browse_heading : guidance().view().heading;
    const double factor = v.scale_factor;
    const XrPenHandle& outline = pens[PenLine];
    const XrBrushHandle& fill1 = brushes[BrushBlack];
    const XrBrushHandle& fill2 = brushes[BrushGreen];
    const XrBrushHandle& fill3 = brushes[BrushYellowGreen];
    const XrBrushHandle& halo = brushes[BrushYellow1];

    if (!view->is_3d()) {
        const bool zoomed_out = view->get_scale_value() > ZOOMED_OUT_SCALE;
        // The arrow's unit length: its tip lies 3 units from the centre and its wings reach 2
        // units sideways, before scaling.
        const int s = zoomed_out ? 2 : 5;
        const XrRectangle world = view->get_world_rect();
        // A position outside the visible part of the world draws nothing.
        if (!world.contains(at))
            return;
        int x = 0, y = 0;
        view->world_to_screen_2d(at.x, at.y, x, y);
        XrGDI::select_pen(dc, outline);
        XrGDI::select_brush(dc, fill2);
        // A heading of -1 means that no direction is known, so a plain circle of radius 10 stands
        // in for the arrow. This radius does not follow the scale factor.
        if (heading == -1) {
            XrGDI::draw_ellipse(dc, x - 10, y - 10, x + 10, y + 10);
            return;
        }
        // The radius equals the distance from centre to tip, so the circle touches the arrow's
        // point. With s = 5 and a factor of 1.0 it is 15 pixels; zoomed out it is 6.
        const int r = static_cast<int>(3 * s * factor);
        if (zoomed_out) {
            XrGDI::select_brush(dc, halo);
            XrGDI::draw_ellipse(dc, x - r, y - r, x + r, y + r);
        }
        // Tip, wing, notch at the pivot, other wing. The fifth slot is filled later, when the
        // outline is closed.
        XrPoint p[5] = {XrPoint(0, 3 * s), XrPoint(2 * s, -3 * s), XrPoint(0, 0), XrPoint(-2 * s, -3 * s)};
        for (int i = 0; i < 4; ++i) {
            p[i].x = static_cast<int>(p[i].x * factor);
            p[i].y = static_cast<int>(p[i].y * factor);
        }
        // Subtracting the map's rotation keeps the arrow aligned with the turned map. A heading of
        // 90 on a map rotated by 30 gives a turn of 150.
        transform_points(p, 4, heading - view->get_rotation() + 90, x, y);
        // The black shape goes down first and acts as a shadow for the coloured ones drawn over
        // it.
        draw_shape(dc, p, 4, nullptr, &fill1);
        if (zoomed_out)
            return;
        for (int i = 0; i < 3; ++i) {
            p[i].x -= 2;
            p[i].y -= 2;
        }
        // Repeats the tip in its present place, so that the five points form a closed outline.
        p[4] = p[0];
        draw_shape(dc, p, 5, nullptr, &fill2);
        draw_shape(dc, p, 5, nullptr, &fill3);
        // The hollow brush is needed here: draw_shape has put the earlier filled brush back, and
        // circles drawn with that would cover the arrow.
        XrGDI::select_brush(dc, XrGDI::get_stock_brush(XrGDI::StockHollowBrush));
        XrGDI::select_pen(dc, outline);
        XrGDI::draw_ellipse(dc, x - r, y - r, x + r, y + r);
        // The second ring lies just outside the first: at a factor of 1.0 the radii are 15 and 17.
        const int r2 = r + static_cast<int>(2 * factor);
        XrGDI::draw_ellipse(dc, x - r2, y - r2, x + r2, y + r2);
        return;
    }

    XrPoint p[5];
    // A screen 352 pixels wide has its own fixed shape, which ignores the scale factor.
    if (view->get_screen_width() == 352) {
        const XrPoint fixed[5] = {XrPoint(0, -12), XrPoint(8, 9), XrPoint(0, 0), XrPoint(-8, 9), XrPoint(0, -12)};
        for (int i = 0; i < 5; ++i)
            p[i] = fixed[i];
    } else {
        // The unit is cut to a whole number before it is multiplied, which keeps the proportions
        // exact: a factor of 1.5 gives k = 4, so the tip is at -20 and the wings are at 8 and 12.
        const int k = static_cast<int>(3 * factor);
        const XrPoint scaled[5] = {XrPoint(0, -5 * k), XrPoint(2 * k, 3 * k), XrPoint(0, -k), XrPoint(-2 * k, 3 * k),
                                   XrPoint(0, -5 * k)};
        for (int i = 0; i < 5; ++i)
            p[i] = scaled[i];
    }
    // The turn and the move happen in world coordinates, before the projection, so the arrow lies
    // flat on the map and takes its perspective. An unknown heading counts as 0 and gives a turn
    // of 270; a heading of 90 gives 180.
    transform_points(p, 5, 270 - (heading < 0 ? 0 : heading),
        at.x, at.y);
    // On the road it drives on: the height at which the roads are drawn.
    for (int i = 0; i < 5; ++i) {
        int sx = 0, sy = 0;
        view->world_to_screen_3d(p[i].x, p[i].y, XrMapView::POINT_HEIGHT, sx, sy);
        p[i] = XrPoint(sx, sy);
    }
    // Only the first pass has an outline; the fills that follow are drawn over it without one.
    draw_shape(dc, p, 5, &outline, &fill1);
    draw_shape(dc, p, 5, nullptr, &fill2);
    draw_shape(dc, p, 5, nullptr, &fill3);
}

void XrGuidanceDrawer::draw_compass(XrDCHandleRec* dc, XrMapView* view, int x, int y)
{
    draw_compass(take_view(), dc, view, x, y);
}

// Draws the needle and then the scale bar. The bar has its own conditions and stays away while a
// route is active, so in practice it appears only with the needle at the map's lower edge.
void XrGuidanceDrawer::draw_compass(const View& v, XrDCHandleRec* dc, XrMapView* view, int x, int y)
{
    if (view == nullptr)
        return;
    const bool route = v.active_route != nullptr;
    // With a route the needle is 1.4 times as large. Coordinates are cut to whole pixels: at a
    // scale factor of 1.0 the half length 10 becomes 14 and the half width 4 becomes 5.
    const double factor = v.scale_factor * (route ? 1.4 : 1.0);
    // Two triangles on a common base through the pivot. The first three points become the red
    // half, the last three the white half.
    XrPoint p[6] = {XrPoint(4, 0), XrPoint(0, -10), XrPoint(-4, 0), XrPoint(4, 0), XrPoint(0, 10), XrPoint(-4, 0)};
    for (auto& q : p) {
        q.x = static_cast<int>(q.x * factor);
        q.y = static_cast<int>(q.y * factor);
    }
    // The place without a route. The x and y arguments have no effect on it.
    int cx = 130, cy = view->get_screen_height() - 25;
    // A button rectangle without width counts as not placed, and the fixed positions below are
    // used instead.
    if (route && v.screen.first_button.right > v.screen.first_button.left) {
        // On the north button where the window puts it (the Part's places
        // are these from the button's corner, for the tables' sizes).
        cx = x + v.screen.first_button.left + COMPASS_ON_BUTTON_X;
        cy = y + v.screen.first_button.top + COMPASS_ON_BUTTON_Y;
    } else if (route) {
        const bool full = XrMapWindow::is_fullscreen();
        cx = x + (full ? 421 : 397);
        cy = y + (full ? 449 : 364);
    }
    // The needle turns against the map, so a map rotated by 30 turns it by 330.
    transform_points(p, 6, 360 - view->get_rotation(), cx, cy);

    const XrPenHandle& pen = pens[PenDark];
    const XrBrushHandle& shadow = brushes[BrushBlack];
    // Without a route the halves get a black shadow, and the shape then moves one pixel up and
    // left so that the shadow shows at its lower right edge. With a route a three pixel outline
    // takes the shadow's place.
    if (!route) {
        draw_shape(dc, p, 3, nullptr, &shadow);
        draw_shape(dc, p + 3, 3, nullptr, &shadow);
        for (auto& q : p) {
            q.x -= 1;
            q.y -= 1;
        }
    } else {
        XrGDI::select_pen(dc, pen, 3);
        draw_shape(dc, p, 3, &pen, &shadow);
        draw_shape(dc, p + 3, 3, &pen, &shadow);
        // Back to one pixel, so that the thick stroke does not carry over into later drawing.
        XrGDI::set_pen_width(dc, 1);
    }
    draw_shape(dc, p, 3, nullptr, &brushes[BrushRed]);
    draw_shape(dc, p + 3, 3, nullptr, &brushes[BrushWhite]);
    draw_scale_bar(v, dc, view);
}

void XrGuidanceDrawer::draw_guidance_panel(XrDCHandleRec* dc, XrMapView* view, bool pressed, bool pressed_look)
{
    const View v = take_view();
    if (v.active_route == nullptr)
        return;
    // A pressed button shifts its needle by one pixel right and down, to follow the button's
    // pressed look.
    const int offset = pressed || pressed_look ? 1 : 0;
    draw_compass(v, dc, view, offset, offset);
}

// Draws a dark frame between two grey ones, one pixel outside and one inside, and fills two
// opposite quarters. The frames use the hollow brush so that the other two quarters let the map
// show through. The former pen and brush are restored at the end.
void XrGuidanceDrawer::draw_bevel_box(XrDCHandleRec* dc, const XrRectangle& box)
{
    const XrPenHandle old_pen = XrGDI::get_pen(dc);
    const XrBrushHandle old_brush = XrGDI::get_brush(dc);
    const XrPenHandle grey = XrGDI::create_pen(XrGDI::PenSolid, 1, 192, 192, 192);
    const XrPenHandle dark = XrGDI::create_pen(XrGDI::PenSolid, 1, 32, 32, 32);
    const XrBrushHandle dark_fill = XrGDI::create_brush(XrGDI::BrushSolid, 32, 32, 32);
    XrGDI::select_brush(dc, XrGDI::get_stock_brush(XrGDI::StockHollowBrush));
    XrGDI::select_pen(dc, grey);
    XrGDI::draw_rectangle(dc, box.left - 1, box.top - 1, box.right + 1, box.bottom + 1);
    XrGDI::draw_rectangle(dc, box.left + 1, box.top + 1, box.right - 1, box.bottom - 1);
    XrGDI::select_pen(dc, dark);
    XrGDI::draw_rectangle(dc, box);
    // Top-left and bottom-right quarters.
    XrGDI::select_brush(dc, dark_fill);
    const int mx = (box.left + box.right) / 2;
    const int my = (box.top + box.bottom) / 2;
    XrGDI::draw_rectangle(dc, box.left, box.top, mx, my);
    XrGDI::draw_rectangle(dc, mx, my, box.right, box.bottom);
    XrGDI::restore_pen(dc, old_pen);
    XrGDI::restore_brush(dc, old_brush);
}

void XrGuidanceDrawer::draw_scale_bar(XrDCHandleRec* dc, XrMapView* view)
{
    draw_scale_bar(take_view(), dc, view);
}

// Shows the scale only on the flat map without a route; in 3D one length would not hold for the
// whole picture.
void XrGuidanceDrawer::draw_scale_bar(const View& v, XrDCHandleRec* dc, XrMapView* view)
{
    if (view == nullptr || view->is_3d() || v.active_route != nullptr)
        return;
    const double factor = v.scale_factor;
    const unsigned scale = view->get_scale_value();
    const int ref_units = view->get_reference_units();
    const int ref_pixels = view->get_reference_pixels();
    auto to_pixels = [&](double metres) {
        return xr_routelayer::scale_metres_to_pixels(metres, scale, ref_units, ref_pixels);
    };
    int count = 0;
    const xr_routelayer::XrScaleCandidate* list = xr_routelayer::scale_bar_candidates(v.display_units, count);
    // The wanted length grows with the display: 30 pixels at a factor of 1.0, 60 at 2.0. The same
    // candidate index then serves for the bar's length and for its label.
    const int best = xr_routelayer::choose_scale_candidate(v.display_units, 30 * factor, to_pixels);
    const int length = static_cast<int>(to_pixels(xr_routelayer::scale_candidate_metres(list[best])));
    const int thickness = xr_routelayer::scale_bar_thickness(factor);
    const int bottom = view->get_screen_height() - 10;
    const XrRectangle bar(180, bottom - thickness, 180 + length, bottom);
    draw_bevel_box(dc, bar);

    XrFontHandleRec* font = font_of(FONT_SCALE_BAR);
    // The bar is already drawn at this point, so a missing font costs only the label.
    if (font == nullptr)
        return;
    const XrString label = xr_routelayer::scale_candidate_label(list[best]);
    XrGDI::select_font(dc, font);
    int w = 0, h = 0;
    XrGDI::get_dc_text_size(dc, label.c_str(), &w, &h);
    // Centres the label over the bar. A label wider than the bar sticks out on both sides: 60
    // pixels over a bar of 40 start at 170 instead of 180. The lower bound of 2 keeps it on the
    // screen.
    int x = bar.left + (length - w) / 2;
    if (x < 2)
        x = 2;
    const int y = bar.top - 2 - h;
    XrColorHandle colour = colours[ColourBlack1];
    XrColorHandle halo = XrGDI::rgb(192, 192, 192);
    // The street label layer, when there is one, may replace the default colours, so that the
    // label matches the street names.
    if (v.street_labels != nullptr)
        v.street_labels->get_label_colors(colour, &halo);
    draw_fixed_text(dc, label, x, y, colour, halo);
}

void XrGuidanceDrawer::draw_speed(XrDCHandleRec* dc, const XrPoint& screen)
{
    draw_speed(take_view(), dc, screen);
}

// Draws the number above its unit, both centred in one column. Traffic modes 1 to 3 suppress it,
// and so does an invalid GPS position or a negative speed.
void XrGuidanceDrawer::draw_speed(const View& v, XrDCHandleRec* dc, const XrPoint& screen)
{
    if (v.traffic_mode >= 1 && v.traffic_mode <= 3)
        return;
    if (!v.gps_fix_valid || v.current_speed < 0)
        return;
    XrColorHandle colour = XrGDI::rgb(255, 128, 128);
    XrColorHandle halo = XrGDI::rgb(128, 0, 0);
    if (v.street_labels != nullptr)
        v.street_labels->get_label_colors(colour, &halo);

    // Noted before the fonts and the room are checked, so it is set even when the speed finds no
    // place on the screen.
    last_shown_speed = v.current_speed;
    XrString number;
    number.format(16, L"%.0lf", xr_routelayer::display_speed(v.current_speed, v.display_units));
    const XrString unit(xr_routelayer::display_speed_unit(v.display_units));
    XrFontHandleRec* big = font_of(FONT_SPEED);
    XrFontHandleRec* small = font_of(FONT_SPEED_UNIT);
    if (big == nullptr || small == nullptr)
        return;
    const XrSize number_size = XrGDI::measure_text(big, number.c_str());
    const XrSize unit_size = XrGDI::measure_text(small, unit.c_str());
    // The sample text sets a least width for the column, so the place does not jump as the digits
    // change: 5 and 120 get the same column.
    const XrSize wide = XrGDI::measure_text(big, L"200");
    const int column = unit_size.width > wide.width ? unit_size.width : wide.width;
    XrRectangle box;
    if (!place_speed(v, screen, XrSize(column, number_size.height + unit_size.height), box))
        return;
    // Changed only when a place was found; otherwise the box of the last drawn speed remains.
    speed_box = box;
    const int left = box.left, top = box.top;
    XrGDI::select_font(dc, big);
    draw_fixed_text(dc, number, left + (column - number_size.width) / 2, top, colour, halo);
    XrGDI::select_font(dc, small);
    draw_fixed_text(dc, unit, left + (column - unit_size.width) / 2, top + number_size.height, colour, halo);
}

// Tries the place below control 0 first, then the one to its right. It returns false and leaves
// out untouched if neither has room.
bool XrGuidanceDrawer::place_speed(const View& v, const XrPoint& screen, const XrSize& size, XrRectangle& out)
{
    // Control 0 where the window puts it in this frame: moved down by what
    // this layer's panels took above the map (status line, next street,
    // instruction box), so that the speed never lands on them.
    XrRectangle zoom_in = XrMapWindow::get_ctrl_rectangle_of(0, 0), zoom_out;
    if (v.screen.window) {
        zoom_in = v.screen.zoom_in;
        zoom_out = v.screen.zoom_out;
    }
    const XrRectangle placed = XrMapWindow::place_zoom_in(zoom_in, zoom_out, panel_sizes[0]);
    // Above the bottom band, clear of both zoom buttons, inside the map's part.
    const int limit = screen.y - panel_sizes[1];
    const int right = map_right(v, screen);
    const int need = size.height + SPEED_BELOW;
    // Where the traffic displays stand the speed gives way to them (as the
    // traffic display mode gates it).
    XrRectangle traffic[2];
    const int taken = traffic_region(v, screen, traffic);
    // The traffic displays are tested against the text alone, while the limits and the buttons are
    // tested against the rectangle with the spare pixels below it.
    auto fits = [&](const XrRectangle& r) {
        const XrRectangle text(r.left, r.top, r.right, r.top + size.height);
        for (int i = 0; i < taken; ++i)
            if (meets(text, traffic[i]))
                return false;
        return r.top >= panel_sizes[0] && r.bottom <= limit && r.right <= right && !meets(r, placed) &&
               !meets(r, zoom_out);
    };
    // The Part's place: 6 pixels in from control 0's left edge, below it.
    const XrRectangle below(placed.left + SPEED_GAP, placed.bottom + SPEED_GAP, placed.left + SPEED_GAP + size.width,
                            placed.bottom + SPEED_GAP + need);
    // Where that has no room (control 1 close below): right of control 0.
    const int top = std::min(placed.top, limit - need);
    // The top follows control 0 but moves up when the bottom band is near: with control 0 at 300,
    // a limit of 320 and 45 pixels needed, it is 275.
    const XrRectangle beside(placed.right + SPEED_GAP, top, placed.right + SPEED_GAP + size.width, top + need);
    for (const XrRectangle& r : {below, beside}) {
        if (fits(r)) {
            out = XrRectangle(r.left, r.top, r.right, r.top + size.height);
            return true;
        }
    }
    return false;
}

void XrGuidanceDrawer::draw_gps_status_icon(XrDCHandleRec* dc, const XrPoint& top_right)
{
    // Only states 1 to 3 have an icon; any other value draws nothing and gives no warning.
    const int gps_status = host.current_gps_status();
    int index = -1;
    switch (gps_status) {
    case 1:
        index = IconGps1;
        break;
    case 2:
        index = IconGps2;
        break;
    case 3:
        index = IconGps3;
        break;
    default:
        return;
    }
    XrBitmap& icon = icons[index];
    if (icon.bitmap() == nullptr) {
        xr_map_warning("route layer: GPS status icon %d missing", gps_status);
        return;
    }
    const int w = icon.width();
    // The icon's right edge lies 2 pixels left of the given corner: with the corner at x = 480 and
    // a width of 20, drawing starts at 458.
    XrGDI::draw_bitmap_object(dc, top_right.x - 2 - w, top_right.y + 18, &icon, icon.mask() != nullptr);
}
