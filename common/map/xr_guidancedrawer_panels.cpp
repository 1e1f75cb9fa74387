// XrGuidanceDrawer: the proximity alert, the traffic box and the guidance
// signs and lane glyphs.
#include <algorithm>
#include <utility>

#include "common/bmloader/xr_bitmaprectangle.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_guidancedrawer.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_poilayer.h"
#include "common/map/xr_routelayer_draw.h"
#include "common/map/xr_trafficlayout.h"
#include "common/map/xr_trafficstate.h"

using xr_routelayer::font_of;

namespace {

// Font numbers for font_of. Each use tests the result for null and leaves out the text concerned,
// not the whole display.
constexpr int FONT_ALERT = 41;
constexpr int FONT_SIGNPOST = 44;
constexpr int FONT_TRAFFIC = 77;
// The traffic display state's distance font.
constexpr int FONT_TRAFFIC_STATE = 50;
// How far the traffic state's box reaches left and right of its rectangle.
constexpr int TRAFFIC_STATE_MARGIN = 100;
// Pixels between the traffic displays and what is around them.
constexpr int TRAFFIC_GAP = 6;
constexpr int ALERT_TEXT_MAX = 64;
// The sign strip's icon that is the large picture of an alert of a kind.
constexpr int ALERT_LARGE_ICON = 11;

// A text cut at the first at sign or tab, at most ALERT_TEXT_MAX characters.
XrString alert_plain_text(const wchar_t* text)
{
    // Stays empty for null text, which the caller takes as no text to draw.
    XrString out;
    if (text == nullptr)
        return out;
    int n = 0;
    // The length is tested before the character is read, so no more than 64 characters are looked
    // at. "School@50" gives n = 6 and the result "School".
    while (n < ALERT_TEXT_MAX && text[n] != 0 && text[n] != L'@' && text[n] != L'\t')
        ++n;
    out.assign(text, n);
    return out;
}

} // namespace

// The icon's bitmap is null when the strip could not be loaded, so callers test it before drawing
// or measuring.
XrIcon XrGuidanceDrawer::alert_sign(int index)
{
    // The strip stays loaded: the icon cut from it is a lookup.
    held_picture(ICON_ALERT_SIGNS);
    return XrIcon(ICON_ALERT_SIGNS, index, false, 0);
}

// An alert still counts at its exact end time: with the end at 1000 it holds at 1000 and is over
// at 1001. The signed difference allows for a wrapping counter. Once the time is over, the host is
// not asked, and the picture stays unfilled.
bool XrGuidanceDrawer::alert_in_force(const View& v, AlertPicture& out)
{
    return static_cast<std::int32_t>(v.now - v.alert_end) <= 0 &&
           host.get_alert_icon(out.bitmap, out.mask, out.source_x, out.width, out.height);
}

bool XrGuidanceDrawer::draw_proximity_alert(XrDCHandleRec* dc, const XrPoint& position, const XrPoint* offset)
{
    return draw_proximity_alert(take_view(), dc, position, offset);
}

// Draws the text, the small sign to its right and the large picture, each only if it has what it
// needs. The result is true for an alert in force, even when no picture could be drawn, so it does
// not tell the caller what is on the screen.
bool XrGuidanceDrawer::draw_proximity_alert(const View& v, XrDCHandleRec* dc, const XrPoint& position,
                                            const XrPoint* offset)
{
    AlertPicture picture;
    if (!alert_in_force(v, picture))
        return false;
    XrBitmapHandleRec* bitmap = picture.bitmap;
    XrBitmapHandleRec* mask = picture.mask;
    int source_x = picture.source_x, width = picture.width, height = picture.height;

    const XrString& alert_text = *v.alert_text;
    double limit = -1.0;
    int angle = 0, kind = 0;
    const wchar_t* rest = nullptr;
    // A text without readable attributes is shown from its start. When parsing succeeds, rest
    // points behind the attributes, so they do not appear in the message.
    if (alert_text.is_empty() || !XrPoiLayer::parse_poi_attributes(alert_text.c_str(), limit, angle, kind, &rest))
        rest = alert_text.is_empty() ? L"" : alert_text.c_str();

    XrMapWindow* window = XrMapWindow::get_instance();
    const XrRectangle view_rect = v.screen.window ? v.screen.map_area : XrRectangle();
    // Starts below the panels already drawn at the top, and never above the map area.
    int top = panel_sizes[0] + (offset != nullptr ? offset->y : 0);
    if (top < view_rect.top)
        top = view_rect.top;
    // The right edge of sign and text leaves room for what stands further right, more of it with
    // an active route. For position.x = 800 that gives 574 with a route in full screen and 604
    // outside it.
    int right = position.x - (v.active_route != nullptr ? 226 : 56);
    if (!XrMapWindow::is_fullscreen())
        right += 30;
    // The upper edge of the bottom band. Without a window, a height of 480 below the position is
    // assumed.
    const int band_top = (window != nullptr ? window->get_height() : position.y + 480) - panel_sizes[1];

    XrString value;
    // A negative index means that there is no sign for this alert. The text to be written on the
    // sign comes back in value.
    const int icon_index = xr_routelayer::alert_sign_icon(kind, limit, v.display_units, value);
    XrIcon sign;
    // Stays 0 without a sign, so the text box then reaches to the right edge itself.
    int sign_side = 0;
    if (icon_index >= 0) {
        sign = alert_sign(icon_index);
        sign_side = sign.icon_height();
    }

    bool text_drawn = false;
    const XrString plain = alert_plain_text(rest);
    XrFontHandleRec* font = font_of(FONT_ALERT);
    if (!plain.is_empty() && font != nullptr) {
        XrGDI::select_font(dc, font);
        XrString text = plain;
        // What is left for the text once the sign and the box's padding are taken off: 574 with a
        // sign of 40 leaves 526. At least 10 is passed on, so a narrow window does not give a
        // negative width.
        const int room = right - sign_side - 8;
        XrGDI::ellipsize_text(dc, text, room > 10 ? room : 10);
        int tw = 0, th = 0;
        XrGDI::get_dc_text_size(dc, text.c_str(), &tw, &th);
        const int box_h = static_cast<int>(th * 1.1);
        XrRectangle box(right - sign_side - tw - 8, top, right - sign_side, top + box_h);
        // Kind 0 gets a white box, any other kind a light red one.
        XrGDI::select_brush(dc, kind == 0 ? XrGDI::get_stock_brush(XrGDI::StockWhiteBrush) : brushes[BrushLightRed]);
        XrGDI::select_pen(dc, pens[PenLine]);
        int border = line_width;
        draw_rounded_frame(dc, box, border);
        XrGDI::set_opaque_text(dc, false);
        XrGDI::set_text_color(dc, colours[ColourBlack1]);
        XrGDI::draw_text(dc, text.c_str(), XrRectangle(box.left + 4, box.top, box.right - 2, box.bottom),
                         XrGDI::LeftMiddle);
        // Reserves the height at the top, so that what is placed later goes below the text. The
        // alert's own bottom edge is kept separately in panel_sizes[2].
        reserve_top(top + th + 2);
        panel_sizes[2] = top + th + 2;
        text_drawn = true;
    }

    // The sign goes with the text if that was drawn; standing alone, it must end above the bottom
    // band.
    if (icon_index >= 0 && sign.bitmap() != nullptr && (text_drawn || top + sign_side <= band_top)) {
        const int sx = right - sign_side;
        XrGDI::draw_bitmap_masked(dc, sx, top, sx + sign_side, top + sign_side, sign.bitmap(), sign.x_offset(), 0,
                                  sign.mask());
        XrFontHandleRec* value_font = font_of(FONT_SIGNPOST);
        if (!value.is_empty() && value_font != nullptr) {
            XrGDI::select_font(dc, value_font);
            XrGDI::set_opaque_text(dc, false);
            XrGDI::set_text_color(dc, colours[ColourBlack1]);
            // The shift moves the value left from the sign's middle according to its text, and 16
            // pixels bring it up. A sign of 40 at (534, 10) puts the text at x = 554 less the
            // shift, y = 14.
            const int shift = xr_routelayer::alert_value_offset(value);
            XrGDI::draw_text(dc, value.c_str(), XrPoint(sx + sign_side / 2 - shift, top + sign_side / 2 - 16));
        }
    } else if (icon_index >= 0 && sign.bitmap() == nullptr) {
        xr_map_warning("route layer: alert sign %d missing", icon_index);
    }

    // The large alert picture: for an alert of a kind, the strip's own
    // sign while the strip is loaded; the alerter's picture otherwise.
    XrIcon large;
    if (kind != 0) {
        large = alert_sign(ALERT_LARGE_ICON);
        // Bitmap, mask, offset and size must be replaced together, as they describe one picture.
        // If the strip is missing, all five keep the host's values.
        if (large.bitmap() != nullptr) {
            bitmap = large.bitmap();
            mask = large.mask();
            source_x = large.x_offset();
            width = large.icon_width();
            height = large.icon_height();
        }
    }
    if (bitmap == nullptr) {
        xr_map_warning("route layer: proximity alert without a picture");
    } else if (top + height <= band_top) {
        // The picture's right edge lies at position.x, so a wider picture grows to the left.
        const int left = position.x - width;
        XrGDI::draw_bitmap_masked(dc, left, top, left + width, top + height, bitmap, source_x, 0, mask);
        // Replaces the bottom edge noted for the text, since the large picture is drawn last.
        panel_sizes[2] = top + height;
    }
    return true;
}

// Draws just the alert's picture at the given place, without text or sign. Unlike
// draw_proximity_alert, it returns false when the picture is missing.
bool XrGuidanceDrawer::draw_alert_icon(XrDCHandleRec* dc, XrPoint& position)
{
    AlertPicture p;
    if (!alert_in_force(take_view(), p))
        return false;
    if (p.bitmap == nullptr) {
        xr_map_warning("route layer: proximity alert without a picture");
        return false;
    }
    XrGDI::draw_bitmap_masked(dc, position.x, position.y, position.x + p.width, position.y + p.height, p.bitmap,
                              p.source_x, 0, p.mask);
    return true;
}

// Runs its body once: the pointer is set even when loading fails, so a missing picture is warned
// about once and not looked for in every frame. Drawing therefore tests the frame's size as well
// as the pointer.
void XrGuidanceDrawer::init_traffic_bitmaps()
{
    if (traffic_frame != nullptr)
        return;
    traffic_frame = std::make_unique<XrBitmapRectangle>();
    if (!traffic_frame->load_bitmap(ICON_YELLOW_FRAME))
        xr_map_warning("route layer: yellow frame picture 0x%08X missing", ICON_YELLOW_FRAME);
}

// Flips between shown (0) and hidden (1) after more than 3000 counts: with blink_time = 10000
// nothing changes at 13000, and the phase flips at 13001. Any other blink_count stays as it is and
// stops the blinking. It is called only while the box is requested, so the phase stands still
// otherwise.
void XrGuidanceDrawer::blink_traffic_box(const View& v)
{
    const std::uint32_t t = v.now;
    if (static_cast<std::int32_t>(t - (blink_time + 3000)) > 0 && (blink_count == 0 || blink_count == 1)) {
        blink_count ^= 1;
        blink_time = t;
    }
}

// Stores what the box shows and uses one rectangle for both box and state. It does not request the
// box itself: traffic_box_requested must be set beforehand, or the box stays away.
bool XrGuidanceDrawer::draw_traffic_box(XrDCHandleRec* dc, XrPoint& position, XrRectangle& box, int icon, int distance)
{
    traffic_icon = icon;
    traffic_distance = distance;
    bool state_drawn = false;
    bool box_drawn = false;
    return draw_traffic_box(take_view(), dc, position, box, box, state_drawn, box_drawn);
}

// Draws what the two request flags ask for and clears them at the end, so a caller must set them
// again for each frame. The out flags tell which part was really drawn; the return value only
// tells whether the box was requested and in its shown phase.
bool XrGuidanceDrawer::draw_traffic_box(const View& v, XrDCHandleRec* dc, XrPoint& position,
                                        XrRectangle& state_rect, XrRectangle& box, bool& state_drawn, bool& box_drawn)
{
    // The state advances on each call, whether or not anything was requested.
    host.step_traffic_state(dc);
    state_drawn = false;
    box_drawn = false;
    if (traffic_box_requested) {
        blink_traffic_box(v);
        init_traffic_bitmaps();
        if (blink_count == 0) {
            XrIcon picture = alert_sign(traffic_icon);
            if (picture.bitmap() != nullptr) {
                const int side = picture.icon_height();
                XrGDI::draw_bitmap_masked(dc, position.x, position.y, position.x + side, position.y + side,
                                          picture.bitmap(), picture.x_offset(), 0, picture.mask());
            } else {
                xr_map_warning("route layer: traffic icon %d missing", traffic_icon);
            }
            // A frame whose picture failed to load has no size and is skipped; sign and distance
            // are still drawn.
            if (traffic_frame != nullptr && traffic_frame->get_min_size().width > 0)
                traffic_frame->draw(dc, XrPoint(box.left, box.top),
                                    XrSize(box.right - box.left, box.bottom - box.top));
            XrFontHandleRec* font = font_of(FONT_TRAFFIC);
            if (font != nullptr) {
                XrGDI::select_font(dc, font);
                XrGDI::set_opaque_text(dc, false);
                XrGDI::set_text_color(dc, colours[ColourBlack1]);
                // The distance is kept in metres and turned into the driver's units only for the
                // text.
                const XrString text =
                    XrDistance(traffic_distance, XrDistance::Metres).to_display_string(v.display_units, 1);
                XrGDI::draw_text(dc, text.c_str(), XrRectangle(box.left, box.top - 2, box.right, box.bottom - 2),
                                 XrGDI::CentreMiddle);
            }
            box_drawn = true;
        }
        // The state does not blink: it is also drawn while the box is in its hidden phase.
        state_drawn = host.draw_traffic_state_in(dc, state_rect);
    } else if (traffic_state_drawn) {
        state_drawn = host.draw_traffic_state_in(dc, state_rect);
    }
    // Leaves the device context with white text, a transparent background and a hollow brush,
    // whichever branch was taken.
    XrGDI::set_text_color(dc, XrGDI::rgb(255, 255, 255));
    XrGDI::set_opaque_text(dc, false);
    XrGDI::select_brush(dc, XrGDI::get_stock_brush(XrGDI::StockHollowBrush));
    // Must be worked out before the flags are cleared below, or it would always be false.
    const bool result = traffic_box_requested && blink_count == 0;
    traffic_box_requested = false;
    traffic_state_drawn = false;
    return result;
}

XrGuidanceDrawer::XrTrafficPlaces XrGuidanceDrawer::get_traffic_places(const XrPoint& screen)
{
    return get_traffic_places(take_view(), screen);
}

// Computes the places for drawing, and traffic_region uses the same result to keep the speed away
// from them. A change here therefore moves both together. Both event pointers of the View must be
// set, as they are read without a test.
XrGuidanceDrawer::XrTrafficPlaces XrGuidanceDrawer::get_traffic_places(const View& v, const XrPoint& screen)
{
    // The free map area's bottom-left corner: right of the window's left
    // column of buttons, above the bottom band.
    XrRectangle zoom_in = XrMapWindow::get_ctrl_rectangle_of(0, 0), zoom_out = XrMapWindow::get_ctrl_rectangle_of(0, 1);
    if (v.screen.window) {
        zoom_in = XrMapWindow::place_zoom_in(v.screen.zoom_in, v.screen.zoom_out, panel_sizes[0]);
        zoom_out = v.screen.zoom_out;
    }
    // The wider of the two buttons decides: right edges at 60 and 64 give 70.
    const int left = std::max(zoom_in.right, zoom_out.right) + TRAFFIC_GAP;
    // With a screen height of 480 and a bottom band of 60 this is 414.
    const int bottom = screen.y - panel_sizes[1] - TRAFFIC_GAP;

    // The state's rectangle holds its icon, delay disc and distance between
    // its chevrons; its box reaches TRAFFIC_STATE_MARGIN further each side.
    const int u = xr_traffic_metric_point(6).x;
    const int g = xr_traffic_metric_point(7).x;
    const XrPoint chevron = xr_traffic_metric_point(8);
    const int step = xr_traffic_metric_point(9).x;
    // Takes the larger size of both events' icons, so that the rectangle holds either one. A kind
    // without a size adds nothing.
    int icon_w = 0, icon_h = 0;
    for (int kind : {v.a_event->icon_kind, v.c_event->icon_kind}) {
        int w = 0, h = 0;
        if (host.traffic_icon_size(kind, w, h)) {
            icon_w = std::max(icon_w, w);
            icon_h = std::max(icon_h, h);
        }
    }
    XrFontHandleRec* distance_font = font_of(FONT_TRAFFIC_STATE);
    // Measures a long sample instead of the current distance, so the box keeps its width while the
    // distance counts down.
    const XrSize text = distance_font != nullptr ? XrGDI::measure_text(distance_font, L"9999 yd") : XrSize();
    const int lead = icon_w + 2 * u + g;
    const int chevrons = 2 * step + chevron.x;
    // Chevrons and the gap g around the text count on both sides. With a lead of 43, chevrons of
    // 22, a text of 70 and g = 5 the width is 43 + 44 + 70 + 10 + 6 = 173.
    const int width = lead + 2 * chevrons + text.width + 2 * g + TRAFFIC_GAP;
    // The tallest part decides; disc, icon and text each get 4 pixels on top of their own height.
    const int height = std::max({xr_traffic_metric_point(5).y, 2 * u + 4, icon_h + 4, text.height + 4});
    XrTrafficPlaces places;
    // The box rests one height above the bottom, so that it slides up from
    // inside the free area. It starts right of the buttons where the map's
    // part is wide enough; in a narrower one it keeps inside the map's part,
    // its left margin (plain yellow) under the buttons, what it writes right
    // of them.
    const int state_left =
        std::max(left, std::min(left + TRAFFIC_STATE_MARGIN, map_right(v, screen) - TRAFFIC_STATE_MARGIN - width));
    // With left = 70 and width = 173, a map part of 480 gives a state_left of 170, since min(170,
    // 207) is 170. A part of 400 gives 127, which keeps the right margin inside. With a bottom of
    // 414 and a height of 40, the box rests from 334 to 374.
    places.state = XrRectangle(state_left, bottom - 2 * height, state_left + width, bottom - height);

    // The blinking box above it: the sign, and the framed distance right of it.
    XrIcon picture = alert_sign(TRAFFIC_BOX_ICON);
    // Without the strip a side of 40 is assumed, so the places stay usable for the distance and
    // its frame.
    const int side = picture.bitmap() != nullptr ? picture.icon_height() : 40;
    XrFontHandleRec* font = font_of(FONT_TRAFFIC);
    const XrSize box_text = font != nullptr ? XrGDI::measure_text(font, L"9999 yd") : XrSize();
    const int top = places.state.top - TRAFFIC_GAP - side;
    places.sign = XrPoint(left, top);
    // Half the sign's height, or more if the text needs it. The frame is then centred on the sign:
    // a side of 40 and a text of 20 give 24, starting 8 pixels below the sign's top.
    const int frame_h = std::max(side / 2, box_text.height + 4);
    const int frame_top = top + (side - frame_h) / 2;
    places.box = XrRectangle(left + side + 4, frame_top, left + side + 4 + std::max(96, box_text.width + 12),
                             frame_top + frame_h);
    return places;
}

// Fills out with the areas the traffic displays may cover and returns how many entries are valid;
// entries beyond that count are not written. Its tests for route and distance must match those in
// draw_traffic_panel, or the speed would avoid an empty area or land on a display.
int XrGuidanceDrawer::traffic_region(const View& v, const XrPoint& screen, XrRectangle out[2])
{
    if (!v.traffic_panel || v.active_route == nullptr)
        return 0;
    const XrTrafficARecord& ahead = *v.a_event;
    const bool box = ahead.present && ahead.distance >= 0 && ahead.distance < TRAFFIC_BOX_RANGE;
    // Without an event in range, the state alone takes room, and only while its value is above 0.
    if (!box && !(v.has_traffic_state && v.traffic_value > 0))
        return 0;
    const XrTrafficPlaces places = get_traffic_places(v, screen);
    // The area reserved is wider and taller than the rectangle itself: a state from (170, 334) to
    // (343, 374) reserves (70, 334) to (443, 414).
    const XrRectangle& st = places.state;
    // The state's box with its margins, over the height it slides through.
    out[0] = XrRectangle(st.left - TRAFFIC_STATE_MARGIN, st.top, st.right + TRAFFIC_STATE_MARGIN,
                         st.bottom + (st.bottom - st.top));
    if (!box)
        return 1;
    XrIcon picture = alert_sign(TRAFFIC_BOX_ICON);
    const int side = picture.bitmap() != nullptr ? picture.icon_height() : places.box.bottom - places.box.top;
    // Sign and distance frame form one area, as high as the sign, including the gap between them.
    out[1] = XrRectangle(places.sign.x, places.sign.y, places.box.right, places.sign.y + side);
    return 2;
}

void XrGuidanceDrawer::draw_traffic_panel(XrDCHandleRec* dc, const XrPoint& screen)
{
    draw_traffic_panel(take_view(), dc, screen);
}

// With a route and an event in range, draws the blinking box and the state together. Otherwise it
// leaves everything to draw_traffic_state, which also handles a missing route.
void XrGuidanceDrawer::draw_traffic_panel(const View& v, XrDCHandleRec* dc, const XrPoint& screen)
{
    const XrTrafficARecord& ahead = *v.a_event;
    if (v.active_route == nullptr || !ahead.present || ahead.distance < 0 || ahead.distance >= TRAFFIC_BOX_RANGE) {
        draw_traffic_state(v, dc, screen);
        return;
    }
    XrTrafficPlaces places = get_traffic_places(v, screen);
    traffic_icon = TRAFFIC_BOX_ICON;
    traffic_distance = ahead.distance;
    // Both requests are set just before the call because draw_traffic_box clears them each time.
    traffic_box_requested = true;
    traffic_state_drawn = true;
    bool state_drawn = false;
    bool box_drawn = false;
    draw_traffic_box(v, dc, places.sign, places.state, places.box, state_drawn, box_drawn);
    // Counts only frames in which the state was really drawn.
    if (state_drawn)
        host.count_traffic_value();
}

void XrGuidanceDrawer::draw_traffic_state(XrDCHandleRec* dc, const XrPoint& screen)
{
    draw_traffic_state(take_view(), dc, screen);
}

// Without a route the host's state is reset, so nothing from the old route shows up on the next
// one. With a route but no state, it returns and changes nothing.
void XrGuidanceDrawer::draw_traffic_state(const View& v, XrDCHandleRec* dc, const XrPoint& screen)
{
    if (v.active_route == nullptr) {
        host.reset_traffic_state();
        return;
    }
    if (!v.has_traffic_state)
        return;
    // Measured for what the state draws, in the free map area: a small box
    // by the screen's bottom-right corner would leave the event's icon, disc
    // and distance off the screen and the box over the traffic status icon.
    const XrRectangle r = get_traffic_places(v, screen).state;
    if (host.draw_traffic_state_in(dc, r))
        host.count_traffic_value();
}

void XrGuidanceDrawer::draw_guidance_sign(XrDCHandleRec* dc, const XrPoint& position, bool panel, const XrPoint* offset)
{
    // The pictures lie in a row of four: the two panel signs first, then the two others, with the
    // USA form second in each pair. No panel and usa_signs set gives an offset of 3.
    const unsigned id = ICON_GUIDANCE_SIGNS + (panel ? 0 : 2) + (usa_signs ? 1 : 0);
    XrBitmap& sign = held_picture(id);
    const int x = position.x + (offset != nullptr ? offset->x : 0);
    const int y = position.y + (offset != nullptr ? offset->y : 0);
    if (sign.bitmap() == nullptr) {
        xr_map_warning("route layer: guidance sign 0x%08X missing", id);
        return;
    }
    // The mask is used only for the panel sign; the other one is drawn as a full rectangle.
    XrGDI::draw_bitmap_object(dc, x, y, &sign, panel && sign.mask() != nullptr);
    // Only the panel sign takes height from the map. Its offset is already part of y, so a shifted
    // sign reserves down to its true lower edge.
    if (panel)
        reserve_top(y + sign.height());
}

// Draws a red strip over a blue field for kind 1, a white ellipse on green for kind 3, and a plain
// white field for any other kind. The brush found at the start is put back at the end.
void XrGuidanceDrawer::draw_lane_glyph(XrDCHandleRec* dc, int kind, XrPoint& top_left, XrPoint& bottom_right)
{
    const XrBrushHandle old = XrGDI::get_brush(dc);
    if (kind == 1) {
        XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, 255, 0, 0));
        // The red strip takes the upper sixth: from 10 to 70 the line lies at 20.
        const int line = top_left.y + (bottom_right.y - top_left.y) / 6;
        XrGDI::draw_rectangle(dc, top_left.x, top_left.y, bottom_right.x, line);
        // This changes the caller's point, which afterwards marks the top of the blue field. A
        // caller that draws again from the same point must set it anew.
        top_left.y = line;
        XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 0, 255));
        // Starts one pixel higher, so that the blue field overlaps the red strip and no gap shows
        // between them.
        XrGDI::draw_rectangle(dc, top_left.x, line - 1, bottom_right.x, bottom_right.y);
    } else if (kind == 3) {
        XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, 60, 130, 100));
        XrGDI::draw_rectangle(dc, top_left.x, top_left.y - 1, bottom_right.x, bottom_right.y);
        XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, 255, 255, 255));
        XrGDI::draw_ellipse(dc, top_left.x + 4, top_left.y + 1, bottom_right.x - 4, bottom_right.y - 1);
    } else {
        XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, 255, 255, 255));
        XrGDI::draw_rectangle(dc, top_left.x, top_left.y, bottom_right.x, bottom_right.y);
    }
    XrGDI::restore_brush(dc, old);
}

// Hands out the sizes noted by the drawing methods, so they are as recent as the last drawing. The
// two pointers may be null. The traffic value comes from a fresh view, which is taken only when it
// is asked for.
bool XrGuidanceDrawer::get_panel_sizes(int& top, int& band, int* alert_bottom, int* traffic_value) const
{
    top = panel_sizes[0];
    band = panel_sizes[1];
    if (alert_bottom != nullptr)
        *alert_bottom = panel_sizes[2];
    if (traffic_value != nullptr)
        *traffic_value = take_view().traffic_value;
    return true;
}
