// XrGuidanceDrawer: the guidance box (status line, next street, instruction
// box with its follow-up, the U-turn off the route) and the signpost items.
#include <algorithm>

#include "common/gdi/window/xr_mapwindow.h"
#include "common/graph/xr_routemode.h"
#include "common/map/xr_guidancedrawer.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_routelayer_draw.h"
#include "common/map/xr_routelayer_model.h"

using xr_routelayer::font_of;

namespace {

// Fonts of the font repository.
constexpr int FONT_NEXT_STREET = 30;
constexpr int FONT_STATUS = 31;
constexpr int FONT_STATUS_VALUE = 35;
constexpr int FONT_DISTANCE = 36;
constexpr int FONT_SIGNPOST = 44;
constexpr int FONT_STREET = 51;
constexpr int FONT_STREET_SMALL = 52;

constexpr int BOX_MARGIN = 4;
// Width of the map window's top-right button (the arrow of the route
// layouts), which stands over the right end of the map.
constexpr int TOP_RIGHT_BUTTON = 40;
// The safety screen's top panel: its place without a status line above it
// (the Part's), the pixels between the status line and it, and between it
// and what the panels keep free on its right.
constexpr int TOP_PANEL_X = 5, TOP_PANEL_Y = 10;
constexpr int TOP_PANEL_GAP = 3;
constexpr int PANEL_RIGHT_GAP = 5;

// Measures a capital and a descender together, so the height covers both extremes of a line. A
// null font gives 0, which the callers take as a sign to leave out the part that needs it.
int text_height(XrFontHandleRec* font)
{
    return font != nullptr ? XrGDI::measure_text(font, L"Xg").height : 0;
}

// The status line's height: its font's line and a quarter.
int status_line_height() { return text_height(font_of(FONT_STATUS)) * 5 / 4; }

// Returns false after a warning when the picture has no bitmap, so the caller can drop whatever
// was to be drawn on top of it. A picture without a mask is passed on as one drawn without it.
bool draw_picture(XrDCHandleRec* dc, XrBitmap& bitmap, int x, int y, const char* what)
{
    if (bitmap.bitmap() == nullptr) {
        xr_map_warning("route layer: %s picture missing", what);
        return false;
    }
    XrGDI::draw_bitmap_object(dc, x, y, &bitmap, bitmap.mask() != nullptr);
    return true;
}

} // namespace

// Gives the width and the bottom edge (a y position, not a height) that draw_instruction_box
// stored when it last drew. A pass that draws no instruction box leaves the older values in place.
void XrGuidanceDrawer::get_box_metrics(int& first, int& second) const
{
    first = box_metrics[0];
    second = box_metrics[1];
}

// Keeps one scaled picture, keyed by the icon number alone, so repeated redraws of the same
// follow-up skip the scaling. The returned pointer belongs to the drawer and lasts only until a
// different number is scaled; null means there is nothing to draw.
XrBitmap* XrGuidanceDrawer::follow_up_icon(int number, XrBitmap& frame)
{
    if (number < 0 || number >= DIRECTION_ICON_COUNT || direction_icons == nullptr)
        return nullptr;
    if (number == follow_up_number && follow_up_picture != nullptr)
        return follow_up_picture.get();
    XrBitmap& icon = held_picture(direction_icons[number]);
    // The whole direction icon, scaled into the frame inside its border.
    const int side = std::min(frame.width(), frame.height()) - 2 * FOLLOW_UP_BORDER;
    // A frame no larger than its two borders leaves a side of 0 or less, which cannot be scaled
    // to.
    if (icon.bitmap() == nullptr || side <= 0)
        return nullptr;
    XrBitmapHandleRec* scaled = XrGDI::scale_bitmap(icon.bitmap(), icon.mask(), side, side);
    if (scaled == nullptr)
        return nullptr;
    // The scaled handle passes into the new XrBitmap, and the assignment destroys the picture held
    // before. Taking ownership on the next line is what ties the handle's release to this object.
    follow_up_picture = std::make_unique<XrBitmap>(scaled, nullptr);
    follow_up_picture->set_owns_handles(true);
    // Recorded only after the scaling succeeded, so the number and the held picture always match;
    // a failed attempt leaves the earlier pair usable.
    follow_up_number = number;
    return follow_up_picture.get();
}

bool XrGuidanceDrawer::draw_guidance_box(XrDCHandleRec* dc, const XrPoint& screen,
                                         const XrRouteInstructions::XrRouteDirective* directive, int d)
{
    return draw_guidance_box(take_view(), dc, screen, directive, d);
}

// Returns true only when the instruction box itself was drawn; the status line, the street line or
// the U-turn may be on the screen although the result is false. Without a usable directive nothing
// is drawn at all, not even the status line.
bool XrGuidanceDrawer::draw_guidance_box(const View& v, XrDCHandleRec* dc, const XrPoint& screen,
                                         const XrRouteInstructions::XrRouteDirective* directive, int d)
{
    if (directive == nullptr || directive->code() == XrRouteInstructions::CODE_NONE)
        return false;
    // The drawing steps below select many pens and brushes of their own, so the caller's are held
    // here and put back at the end. The early return above comes before any selection and needs no
    // restore.
    const XrPenHandle old_pen = XrGDI::get_pen(dc);
    const XrBrushHandle old_brush = XrGDI::get_brush(dc);
    // The box is laid out from the top; the panel size grows to its bottom.
    // In the window's route layout the safety screen draws its top panel
    // (the next street's box, or the signpost of the junction ahead) in the
    // room below the status line; elsewhere the box shows the signpost.
    int top = draw_status_line(v, dc, screen);
    const bool signpost = host.should_show_signpost(directive, d);
    // 0 means no panel takes up room, and the drawing then falls through to the street line below.
    const int panel_bottom = v.screen.route_layout ? top_panel_bottom(v, screen, signpost) : 0;
    if (panel_bottom > 0) {
        // The safety screen's panel already carries the street or the signpost, so neither is
        // drawn here and the next part just starts below the panel.
        top = std::max(top, panel_bottom);
    } else {
        if (signpost && !v.screen.route_layout) {
            int h = 0;
            const XrPoint origin(0, top);
            draw_signpost_items(v, dc, screen, h, true, &origin, true);
        }
        top = draw_next_street_line(dc, map_right(v, screen), directive, d, top);
    }
    bool drawn = false;
    // A route that begins with a turn at the car shows the U-turn until the
    // car is on its way along it.
    const bool turn_at_start =
        v.active_route != nullptr && v.active_route->turns_at_start && !guidance().announcement().started;
    // The announcement distance is exclusive: with a largest distance of 1000, the box appears at
    // 999 but not at 1000. draw_next_street_line applies the same limit, so both appear together.
    if (guidance().get_state() == XrGuidanceModel::STATE_ON_ROUTE && d < guidance().announcement().largest_announce &&
        !turn_at_start) {
        top = draw_instruction_box(v, dc, screen, directive, d, top);
        drawn = true;
    }
    // Never applies together with the instruction box, which needs the on-route state and no turn
    // at the start. Off the route the U-turn waits for 21 travelled: at 20 it stays hidden.
    if ((guidance().get_state() == XrGuidanceModel::STATE_OFF_ROUTE && guidance().view().distance_travelled >= 21) ||
        turn_at_start)
        top = draw_off_route(v, dc, top);
    // Must follow all the parts above, since each of them moves top down to its own lower edge.
    reserve_top(top);
    XrGDI::restore_pen(dc, old_pen);
    XrGDI::restore_brush(dc, old_brush);
    return drawn;
}

// Works out without drawing the same value that draw_status_line returns, so the panel can be
// placed before or apart from the drawing. Both must change together. A font line of 20 pixels
// gives a line of 25 and a bottom of 26; no route, no guidance box or no font gives 0.
int XrGuidanceDrawer::status_line_bottom(const View& v) const
{
    if (v.active_route == nullptr || !v.guidance_box)
        return 0;
    const int line_h = status_line_height();
    return line_h > 0 ? line_h + 1 : 0;
}

XrPoint XrGuidanceDrawer::top_panel_origin(const View& v) const
{
    // In the window's route layout below the status line; elsewhere (no
    // map window) at the Part's place.
    const int status = v.screen.route_layout ? status_line_bottom(v) : 0;
    // With a status bottom of 26 the panel starts at y 29; without a status line it starts at y
    // 10.
    return XrPoint(TOP_PANEL_X, status > 0 ? status + TOP_PANEL_GAP : TOP_PANEL_Y);
}

int XrGuidanceDrawer::top_panel_bottom(const View& v, const XrPoint& screen, bool signpost)
{
    const XrGuidanceState& ahead = guidance().view();
    // The Part's heights from the top of the screen, the panel then at
    // (5, 10): 0, the next street's box, or the signpost.
    const int part = xr_routelayer::guidance_box_height(!ahead.next_street_name.is_empty(), ahead.directive_distance,
                                                       screen.x, signpost);
    // No height means no panel, whatever its origin would be, so the shift below must not turn 0
    // into a positive bottom.
    if (part <= 0)
        return 0;
    const XrPoint origin = top_panel_origin(v);
    // The height is counted from the top of the screen with the panel at y 10, so only the shift
    // of the panel is added. A part of 60 with the panel at y 29 ends at 79.
    int bottom = part + origin.y - TOP_PANEL_Y;
    // A signpost of more rows than the Part's room takes its own.
    if (signpost && v.screen.route_layout && v.signpost_items->get_num_items() > 0) {
        const int width = safety_frame(v, screen).panel_right - origin.x;
        // Lays the rows out in the panel's own width to learn their height. This overwrites
        // signpost_gfx, whose first entry is the frame around all rows; the list stays empty when
        // the signpost font is missing, hence the check that follows.
        layout_signpost_items(v, XrPoint(width, screen.y), false);
        if (signpost_gfx.get_num_items() > 0)
            bottom = std::max(bottom, origin.y + signpost_gfx.get_item_ptr(0)->bottom + 1);
    }
    return bottom;
}

// Starts from the defaults for the screen width and replaces only what the window's real buttons
// and map edge decide. Without a window just the panel's origin is changed.
XrSafetyScreenFrame XrGuidanceDrawer::safety_frame(const View& v, const XrPoint& screen) const
{
    XrSafetyScreenFrame frame = XrSafetyScreenFrame::for_width(screen.x);
    frame.panel = top_panel_origin(v);
    if (!v.screen.window)
        return frame;
    const XrGuidanceScreen& s = v.screen;
    frame.column_offset = s.column_offset;
    // The panel may only get narrower here: a map that ends further right than the default does
    // not widen it.
    frame.panel_right = std::min(frame.panel_right, map_right(v, screen) - PANEL_RIGHT_GAP);
    // The driven street's name: in the black band below the map, right of
    // the down arrow and left of the guidance buttons.
    const int gap = XrMapWindow::ZOOM_GAP;
    // A rectangle with no width stands for a button that is not there; its default then stays. The
    // same test is used for the first guidance button and the clear-route button.
    if (s.down_arrow.right > s.down_arrow.left)
        frame.street.x = s.down_arrow.right + gap;
    if (s.first_button.right > s.first_button.left) {
        frame.street_right = s.first_button.left - gap;
        frame.column_bottom = s.first_button.top - 2;
    }
    const int band = s.area.height - screen.y;
    const int line = text_height(font_of(XrSafetyScreenLayout::STREET_FONT));
    // Centres the line in the band: a band of 40 and a line of 20 put the name 10 pixels below the
    // map. If the band is too low for the font, the default y stays.
    if (line > 0 && band >= line)
        frame.street.y = screen.y + (band - line) / 2;
    // The direction icon keeps left of the clear-route button.
    if (s.clear_route.right > s.clear_route.left)
        frame.icon_right = s.clear_route.left - BOX_MARGIN;
    return frame;
}

// Draws the frame, then the remaining distance or time at the right, then the street in what is
// left. Returns the y where the next part may start, or 0 with nothing drawn when the font has no
// height.
int XrGuidanceDrawer::draw_status_line(const View& v, XrDCHandleRec* dc, const XrPoint& screen)
{
    // The status line ends left of the window's top-right button, which
    // the window puts at the right edge of its layout's nominal width; in
    // the map window's layouts, where the map's part ends.
    const XrMapWindow* window = XrMapWindow::get_instance();
    // -1 stands for no map window or no current layout; the width of the canvas is then used
    // instead of a nominal one.
    const int layout = window != nullptr ? window->get_current_layout() : -1;
    const int window_width = layout >= 0 ? XrMapWindow::get_nominal_size_of(layout).width : screen.x;
    // Without the window's own map edge, a canvas and a nominal width of 480 give 480 - 40 - 1 =
    // 439. Taking the smaller width keeps the line on a canvas narrower than the layout.
    const int top_right =
        v.screen.window ? map_right(v, screen) - 1 : std::min(screen.x, window_width) - TOP_RIGHT_BUTTON - 1;
    XrFontHandleRec* status_font = font_of(FONT_STATUS);
    const int line_h = status_line_height();
    // The traffic display state is drawn in the free map area's bottom-left
    // corner, not over the status line: the line stays while it shows.
    if (line_h <= 0)
        return 0;
    XrRectangle line(0, 0, top_right, line_h);
    XrGDI::select_brush(dc, XrGDI::get_stock_brush(XrGDI::StockHollowBrush));
    XrGDI::select_pen(dc, pens[PenGreenLight1]);
    int border = line_width;
    draw_rounded_frame(dc, line, border);
    // One pixel inside the line, so the dark fill leaves the light border drawn before it visible.
    XrRectangle inner(line.left + 1, line.top + 1, line.right - 1, line.bottom - 1);
    XrGDI::select_brush(dc, brushes[BrushGreenDark]);
    XrGDI::select_pen(dc, pens[PenGreenDark]);
    int one = 1;
    draw_rounded_frame(dc, inner, one);

    const XrGuidanceState& view = guidance().view();
    XrString value;
    // Until the car has moved along the route the value stays empty, takes no width, and leaves
    // that room to the street name.
    if (guidance().get_state() == XrGuidanceModel::STATE_ON_ROUTE && view.distance_travelled > 0) {
        if (show_distance) {
            // Widened before the subtraction so that long routes with later legs cannot overflow
            // an int. 12000 of route, 2000 travelled and 3000 of later legs leave 13000; a result
            // below 0, from driving more than the route's length, is shown as 0.
            const long long left =
                static_cast<long long>(view.route_length) - view.distance_travelled + v.later_legs_length;
            value = XrDistance(static_cast<double>(left < 0 ? 0 : left), XrDistance::Metres)
                        .to_display_string(v.display_units, 1);
        } else {
            value = xr_routelayer::format_remaining_time(view.remaining_minutes);
        }
    }
    XrGDI::set_opaque_text(dc, false);
    XrGDI::set_text_color(dc, colours[ColourWhite]);
    int value_w = 0;
    if (!value.is_empty()) {
        XrFontHandleRec* value_font = font_of(FONT_STATUS_VALUE);
        if (value_font != nullptr) {
            XrGDI::select_font(dc, value_font);
            // The width is needed further down: the value is drawn in full, and the street name is
            // the one to be shortened.
            value_w = XrGDI::measure_text(value_font, value.c_str()).width;
            XrGDI::draw_text(dc, value.c_str(), XrRectangle(line.left, line.top, line.right - 6, line.bottom),
                             XrGDI::RightMiddle);
        }
    }
    if (!view.street_name.is_empty() && status_font != nullptr) {
        XrGDI::select_font(dc, status_font);
        XrString name(view.street_name.c_str(), std::min(view.street_name.length(), 64));
        // Takes off a margin of 6 at both ends and a gap of 12 before the value. A line ending at
        // 400 with a value 80 wide leaves 296 pixels for the name.
        const int room = line.right - 6 - value_w - 12 - (line.left + 6);
        if (room > 0) {
            XrGDI::ellipsize_text(dc, name, room);
            XrGDI::draw_text(dc, name.c_str(), XrRectangle(line.left + 6, line.top, line.left + 6 + room, line.bottom),
                             XrGDI::LeftMiddle);
        }
    }
    return line_h + 1;
}

// Returns top unchanged when there is nothing to show, so the instruction box moves up into the
// free room. Otherwise it returns one pixel below the line: top 26 with a font height of 20 gives
// 49.
int XrGuidanceDrawer::draw_next_street_line(XrDCHandleRec* dc, int right,
                                            const XrRouteInstructions::XrRouteDirective* directive, int d, int top)
{
    const XrString& next_street = guidance().view().next_street_name;
    if (directive->code() == XrRouteInstructions::CODE_DESTINATION || next_street.is_empty() ||
        d >= guidance().announcement().largest_announce || guidance().get_state() == XrGuidanceModel::STATE_OFF_ROUTE)
        return top;
    XrFontHandleRec* font = font_of(FONT_NEXT_STREET);
    const int h = text_height(font);
    if (font == nullptr || h <= 0)
        return top;
    XrRectangle line(0, top, right - 1, top + h + 2);
    // Below 200 the line turns yellow with black text; at 200 exactly it is still green with white
    // text. Fill and text colour must switch together to stay readable.
    const bool near = d < 200;
    XrGDI::select_pen(dc, pens[PenGreenDark]);
    XrGDI::select_brush(dc, near ? brushes[BrushYellow1] : brushes[BrushGreenDark]);
    int border = line_width;
    draw_rounded_frame(dc, line, border);
    XrGDI::select_font(dc, font);
    XrGDI::set_opaque_text(dc, false);
    XrGDI::set_text_color(dc, near ? colours[ColourBlack1] : colours[ColourWhite]);
    XrString name = next_street;
    XrGDI::ellipsize_text(dc, name, line.right - line.left - 12);
    XrGDI::draw_text(dc, name.c_str(), XrRectangle(line.left + 6, line.top, line.right - 6, line.bottom),
                     XrGDI::CentreMiddle);
    return line.bottom + 1;
}

// Draws the box with icon and distance, the street beside it and the follow-up below, and returns
// the y under the lowest of the box and follow-up.
int XrGuidanceDrawer::draw_instruction_box(const View& v, XrDCHandleRec* dc, const XrPoint& screen,
                                           const XrRouteInstructions::XrRouteDirective* directive, int d, int top)
{
    XrFontHandleRec* dist_font = font_of(FONT_DISTANCE);
    const int icon_column = icons[IconBox].width();
    // A fixed sample sets the width, so the box does not change size as the distance counts down.
    const int text_w = dist_font != nullptr ? XrGDI::measure_text(dist_font, L"999 yd").width : 0;
    // With an icon 64 wide, a sample text 50 wide and a line width of 2, the box is 64 + 2 * (2 +
    // 4) = 76 pixels wide.
    const int width = std::max(icon_column, text_w) + 2 * (line_width + BOX_MARGIN);
    // A missing picture still reserves 64 pixels, so the distance text keeps its place below the
    // icon.
    const int icon_h = icons[IconBox].height() > 0 ? icons[IconBox].height() : 64;
    const int dist_h = text_height(dist_font);
    XrRectangle box(0, top, width, top + icon_h + dist_h + 2 * BOX_MARGIN);
    XrGDI::select_pen(dc, pens[PenGreenLight1]);
    XrGDI::select_brush(dc, brushes[BrushGreenDark]);
    int border = line_width;
    draw_rounded_frame(dc, box, border);
    const int icon_x = box.left + (width - icon_column) / 2;
    const int icon_y = box.top + BOX_MARGIN;
    if (icons[IconBox].bitmap() != nullptr)
        XrGDI::draw_bitmap_object(dc, icon_x, icon_y, &icons[IconBox], icons[IconBox].mask() != nullptr);
    // Goes to the same place as the box picture and must come after it, or the picture would cover
    // the direction.
    draw_direction_icon(v, dc, directive, XrPoint(icon_x, icon_y), d);
    box_metrics[0] = width;
    box_metrics[1] = box.bottom;

    // The street after the instruction, right of the box.
    const XrString& next_street = guidance().view().next_street_name;
    if (!next_street.is_empty()) {
        XrFontHandleRec* font = font_of(FONT_STREET);
        const int room = map_right(v, screen) - box.right - 12;
        if (font != nullptr && room > 0) {
            // The small font is tried only when the name does not fit in the normal one; the
            // shortening below then cuts what is still too long.
            if (XrGDI::measure_text(font, next_street.c_str()).width > room && font_of(FONT_STREET_SMALL))
                font = font_of(FONT_STREET_SMALL);
            XrGDI::select_font(dc, font);
            XrString name = next_street;
            XrGDI::ellipsize_text(dc, name, room);
            draw_fixed_text(dc, name, box.right + 8, box.top + BOX_MARGIN, colours[ColourBlack1],
                            XrGDI::rgb(255, 255, 255));
        }
    }
    // The distance below the icon.
    if (dist_font != nullptr) {
        // Uses the prompt units, while the status line formats its distance in the display units.
        const XrString text = XrDistance(d, XrDistance::Metres).to_display_string(v.prompt_units, 1);
        XrGDI::select_font(dc, dist_font);
        XrGDI::set_opaque_text(dc, false);
        XrGDI::set_text_color(dc, colours[ColourWhite]);
        XrGDI::draw_text(dc, text.c_str(),
                         XrRectangle(box.left, icon_y + icon_h, box.right, box.bottom - BOX_MARGIN / 2),
                         XrGDI::CentreMiddle);
    }
    return draw_follow_up(v, dc, box);
}

// Returns the y below whatever was drawn: under the box alone when there is no follow-up, when it
// is the destination, or when the frame picture is missing.
int XrGuidanceDrawer::draw_follow_up(const View& v, XrDCHandleRec* dc, const XrRectangle& box)
{
    // A close follow-up: its small icon under the box.
    const XrRouteInstructions::XrRouteDirective* next = guidance().view().next_directive;
    if (next == nullptr || next->code() == XrRouteInstructions::CODE_NONE ||
        next->code() == XrRouteInstructions::CODE_DESTINATION)
        return box.bottom + 1;
    XrBitmap& follow = icons[IconFollow];
    const int fy = box.bottom + 1;
    if (!draw_picture(dc, follow, box.left, fy, "follow-up"))
        return box.bottom + 1;
    const int number = get_direction_icon(v, next, nullptr, -1, guidance().view().current_directive_index - 1);
    // Without a scaled icon the frame stays empty but still takes up its height. A frame 40 wide
    // and an icon 32 wide leave 4 pixels on each side.
    if (XrBitmap* small = follow_up_icon(number, follow)) {
        const int x = box.left + (follow.width() - small->width()) / 2;
        const int y = fy + (follow.height() - small->height()) / 2;
        XrGDI::draw_bitmap_masked(dc, x, y, x + small->width(), y + small->height(), small->bitmap(), 0, 0,
                                  small->mask());
    }
    return fy + follow.height() + 1;
}

int XrGuidanceDrawer::draw_off_route(const View& v, XrDCHandleRec* dc, int top)
{
    // The side of the road that traffic keeps to decides which way the U-turn picture turns.
    const int number = xr_routelayer::uturn_icon(v.right_hand_traffic);
    if (direction_icons != nullptr) {
        XrBitmap& uturn = held_picture(direction_icons[number]);
        draw_picture(dc, uturn, BOX_MARGIN, top + BOX_MARGIN, "U-turn");
        if (uturn.bitmap() != nullptr)
            top += uturn.height() + 2 * BOX_MARGIN;
    }
    // Called on every pass through here, even when the picture is missing, so the spoken hint does
    // not depend on the drawing.
    host.announce_uturn_once();
    return top;
}

// Fills signpost_gfx with at most three rows of entries, placed relative to the panel's own
// corner; draw_signpost_items adds the origin later. Entry 0 is the frame. Without the font the
// list is left empty.
void XrGuidanceDrawer::layout_signpost_items(const View& v, const XrPoint& screen, bool with_icon)
{
    signpost_gfx.remove_all();
    XrFontHandleRec* font = font_of(FONT_SIGNPOST);
    if (font == nullptr)
        return;
    const int row_h = XrGDI::measure_text(font, L"fog").height + 6;
    int start = with_icon ? icons[IconBox].width() + line_width + 7 : 6;
    // An external canvas has no icon column to keep clear, whatever the caller asked for.
    if (v.external_canvas)
        start = 6;
    XrSiGfx frame;
    frame.kind = 0;
    // Holds the first place so the frame is drawn before the entries on it. Its size is known only
    // after the last row and is filled in at the end; this is also why row_first begins at 1.
    signpost_gfx.append(frame);
    int x = start, row = 0, bottom = row_h;
    int row_first = 1;
    for (int i = 0; i < v.signpost_items->get_num_items(); ++i) {
        const XrRouteSignpostItem* item = v.signpost_items->get_item_ptr(i);
        XrString text = item->text;
        int kind = item->kind == 0 ? 1 : item->kind == 3 ? 3 : 2;
        // The scheme prefix is cut off only to measure the visible text. The entry keeps the full
        // text, because drawing parses the prefix again to find the scheme.
        if (item->kind == 0) {
            int s = 0, idx = 0;
            xr_routelayer::parse_scheme_prefix(item->text, s, idx);
            text = XrString(item->text.is_empty() ? L"" : item->text.c_str_at(s));
        }
        const int w = XrGDI::measure_text(font, text.is_empty() ? L"" : text.c_str()).width +
                      (item->kind == 3 ? 12 : 4);
        // An item of this kind is only a gap: it moves x on by its text's width and adds no entry.
        if (item->kind == 2) {
            x += w;
            continue;
        }
        // The test for x > start lets an item wider than the whole row stand on a row of its own
        // instead of wrapping and leaving an empty one.
        if (x + w > screen.x - 2 && x > start) {
            // Row 2 is the third and last one; the items that no longer fit are dropped.
            if (row == 2)
                break;
            // Runs when a row is closed by a wrap and lowers its plain texts by two pixels.
            // row_first marks where that row begins in the list, so earlier rows are not moved
            // again.
            for (int k = row_first; k < signpost_gfx.get_num_items(); ++k) {
                XrSiGfx* g = signpost_gfx.get_item_ptr(k);
                if (g->kind == 2) {
                    g->top += 2;
                    g->bottom += 2;
                }
            }
            ++row;
            x = start;
            row_first = signpost_gfx.get_num_items();
            bottom = (row + 1) * row_h;
        }
        XrSiGfx g;
        g.kind = kind;
        g.left = x;
        // With a row height of 20, an entry in row 1 runs from 22 to 39, which keeps a gap between
        // the shapes of neighbouring rows.
        g.top = row * row_h + 2;
        g.right = x + w;
        g.bottom = (row + 1) * row_h - 1;
        g.text = item->kind == 0 ? item->text : text;
        signpost_gfx.append(g);
        x += w + 4;
    }
    XrSiGfx* first = signpost_gfx.get_item_ptr(0);
    first->left = 0;
    first->top = 0;
    // The frame spans the whole given width, not just the entries. Two rows of 20 give a bottom of
    // 42.
    first->right = screen.x - 1;
    first->bottom = bottom + 2;
}

void XrGuidanceDrawer::draw_signpost_items(XrDCHandleRec* dc, const XrPoint& screen, int& height,
                                           bool draw_frame, const XrPoint* origin, bool frame_bottom)
{
    draw_signpost_items(take_view(), dc, screen, height, draw_frame, origin, frame_bottom);
}

void XrGuidanceDrawer::draw_signpost_items(const View& v, XrDCHandleRec* dc, const XrPoint& screen, int& height,
                                           bool draw_frame, const XrPoint* origin, bool frame_bottom)
{
    // Set before the font check, so the caller reads 0 when nothing could be drawn.
    height = 0;
    XrFontHandleRec* font = font_of(FONT_SIGNPOST);
    if (font == nullptr)
        return;
    XrGDI::select_font(dc, font);
    if (v.signpost_items->get_num_items() > 0)
        layout_signpost_items(v, screen, origin == nullptr);
    XrGDI::select_pen(dc, pens[PenLine]);
    const int ox = origin != nullptr ? origin->x : 0;
    const int oy = origin != nullptr ? origin->y : 0;
    for (int i = 0; i < signpost_gfx.get_num_items(); ++i) {
        const XrSiGfx* g = signpost_gfx.get_item_ptr(i);
        XrRectangle r(ox + g->left, oy + g->top, ox + g->right, oy + g->bottom);
        switch (g->kind) {
        case 0:
            // Taken from the entry before the origin is added, so the caller gets the height of
            // the signpost itself and not its lower edge on the screen.
            height = std::max(height, g->bottom);
            if (draw_frame) {
                // Without a bottom of its own the frame runs on to the lower edge of the screen.
                if (!frame_bottom)
                    r.bottom = screen.y;
                XrGDI::select_brush(dc, brushes[BrushGreenDark]);
                XrGDI::select_pen(dc, pens[PenLine]);
                int border = line_width;
                draw_rounded_frame(dc, r, border);
            }
            break;
        case 1:
        case 3: {
            // Kind 3 has no prefix to parse and keeps these values: the whole text, drawn in the
            // scheme at index 19. For kind 1 the parser replaces both.
            int start = 0, index = 19;
            if (g->kind == 1)
                xr_routelayer::parse_scheme_prefix(g->text, start, index);
            const XrRouteSignpostScheme& s = v.schemes[index];
            XrGDI::select_pen(dc, s.pen, line_width);
            XrGDI::select_brush(dc, s.brush);
            // Shape 2 is a rounded box, 1 and everything from 20 up a plain one; with other values
            // only the text is drawn.
            if (s.shape == 2)
                XrGDI::draw_round_rect(dc, r, line_width, 5);
            else if (s.shape == 1 || s.shape >= 20)
                XrGDI::draw_rectangle(dc, r);
            XrGDI::set_opaque_text(dc, false);
            XrGDI::set_text_color(dc, s.text_colour);
            // Skips the prefix that was parsed above, so only the part measured in the layout is
            // shown. An empty text is handled apart, as there is no character to start from.
            const XrString text(g->text.is_empty() ? L"" : g->text.c_str_at(start));
            XrGDI::draw_bidi_text(dc, text.c_str(), XrRectangle(r.left, r.top + 2, r.right, r.bottom + 2), 11);
            break;
        }
        case 2:
            XrGDI::set_opaque_text(dc, false);
            XrGDI::set_text_color(dc, XrGDI::rgb(255, 255, 255));
            XrGDI::draw_bidi_text(dc, g->text.is_empty() ? L"" : g->text.c_str(), r, 8);
            break;
        default:
            break;
        }
    }
}
