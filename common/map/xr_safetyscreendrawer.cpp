/*
 * Draws the safety screen from values the host supplies, on coordinates from a small or a large
 * layout chosen by screen width. The shared layout is copied and shifted by the host's frame, then
 * adjusted so that the second picture clears the buttons. Drawing then splits on the guidance
 * state: off the route there is a sign and the street name, otherwise the manoeuvre sign,
 * direction icon, street boxes or signpost, and countdown bars. Time, remaining distance and
 * compass follow in both cases. Text colour and font are state of the device context, so the order
 * of drawing calls matters.
 */
#include "common/map/xr_safetyscreendrawer.h"

#include <algorithm>

#include "common/bmloader/xr_bitmap.h"
#include "common/types/xr_datetime.h"
#include "common/types/xr_duration.h"

const XrSafetyScreenLayout& XrSafetyScreenLayout::for_width(int width)
{
    static const XrSafetyScreenLayout small = {
        XrPoint(525, 243), XrPoint(525, 295), XrPoint(517, 61), XrPoint(515, 60), XrPoint(645, 196),
        XrPoint(653, 259), XrPoint(653, 313), XrRectangle(540, 14, 653, 313), XrRectangle(620, 71, 648, 153),
        175, 81, 78,
        {L"?:/kestrova/images/route_01_half.png", L"?:/kestrova/images/route_02_half.png",
         L"?:/kestrova/images/route_03_half.png"}};
    static const XrSafetyScreenLayout large = {
        XrPoint(595, 302), XrPoint(595, 372), XrPoint(590, 94), XrPoint(597, 90), XrPoint(749, 242),
        XrPoint(746, 323), XrPoint(746, 392), XrRectangle(623, 30, 746, 392), XrRectangle(709, 102, 740, 187),
        203, 76, 71,
        {L"?:/kestrova/images/route_01.png", L"?:/kestrova/images/route_02.png", L"?:/kestrova/images/route_03.png"}};
    // A width of 689 takes the small layout, 690 the large one. Both are shared constants, so
    // changes are made on the copy from moved().
    return width < LARGE_WIDTH ? small : large;
}

// Works on a copy; the margin and the fonts are not positions and stay as they are. As the icon
// box keeps its top but moves its bottom, a downward offset makes it taller.
XrSafetyScreenLayout XrSafetyScreenLayout::moved(const XrPoint& offset) const
{
    XrSafetyScreenLayout out = *this;
    auto move = [&](XrPoint& p) {
        p.x += offset.x;
        p.y += offset.y;
    };
    auto move_rect = [&](XrRectangle& r) {
        r = XrRectangle(r.left + offset.x, r.top + offset.y, r.right + offset.x, r.bottom + offset.y);
    };
    for (XrPoint* p : {&out.first_picture, &out.second_picture, &out.sign, &out.sign_off_route, &out.distance,
                       &out.remaining, &out.time})
        move(*p);
    move_rect(out.bars_box);
    // The icon's box begins at the top, beside the window's top buttons.
    out.icon_box = XrRectangle(icon_box.left + offset.x, icon_box.top, icon_box.right + offset.x,
                               icon_box.bottom + offset.y);
    return out;
}

void XrSafetyScreenDrawer::draw_distance_bars(XrDCHandleRec* dc, const XrRectangle& rect, const XrDistance& distance,
                                              int gap, int corner_radius)
{
    if (dc == nullptr)
        return;
    double value = NO_DISTANCE;
    // Every imperial setting, feet included, is compared in yards, so the same threshold numbers
    // serve both systems.
    if (!distance.get_value(value, units == 0 ? XrDistance::Metres : XrDistance::Yards))
        value = NO_DISTANCE;
    // Each bar gives up one gap, the last included, and the division rounds down. A box 82 high
    // with gap 2 gives (82 - 12) / 6 = 11 pixels per bar.
    const int bar = (rect.bottom - rect.top - BAR_COUNT * gap) / BAR_COUNT;
    for (int i = 0; i < BAR_COUNT; ++i) {
        // At 300 the thresholds 250, 100 and 50 are met, so the upper three bars are bright; the
        // lower ones go dark first as the manoeuvre nears. An invalid distance counts as 100000
        // and leaves all six dark.
        const bool bright = value <= LIGHT_DISTANCE && value >= THRESHOLDS[i];
        const int r = bright ? 255 : 100;
        XrGDI::select_pen(dc, XrGDI::create_pen(XrGDI::PenSolid, 1, r, 0, 0));
        XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, r, 0, 0));
        // Index 0 lands at the bottom: in a box from 71 with bars of 11 and gap 2 its top is 71 +
        // 5 * 13 = 136.
        const int top = rect.top + (BAR_COUNT - 1 - i) * (bar + gap);
        XrGDI::draw_round_rect(dc, rect.left, top, rect.right, top + bar, 1, corner_radius);
    }
}

namespace {

constexpr int kStreetFont = XrSafetyScreenLayout::STREET_FONT;
// The driven street's line and the bottom of the next-street box in the
// small and the large layout.
constexpr int kStreetTopSmall = 352, kStreetTopLarge = 433;
constexpr int kStreetBoxBottomSmall = 48, kStreetBoxBottomLarge = 54;
// The box bottoms here are y values for a panel that starts at 10. Taking this off gives heights
// that hold for a moved panel: 48 - 10 = 38, 54 - 10 = 44 and 95 - 10 = 85.
constexpr int kPanelTop = 10;
constexpr int kSuffixFont = 74;
constexpr int kRemainingFontLarge = 76;
constexpr int kRemainingFontSmall = 81;
constexpr int kStreetWidth = 330;
constexpr int kStreetX = 23;
constexpr int kInstructionBottom = 95;
constexpr int kUturnAfterMetres = 20;
constexpr int kOffRouteIconRight = 6;
constexpr int kOffRouteIconLeft = 28;
constexpr int kNextStreetMaxDistance = 1000;
constexpr int kSignMargin = 4;

// Selects the font (when there is one) and draws the text with its top
// right corner at (right, top).
void draw_right_aligned(XrDCHandleRec* dc, XrFontHandleRec* font, const XrString& text, int right, int top)
{
    if (text.is_empty())
        return;
    if (font != nullptr)
        XrGDI::select_font(dc, font);
    // Measured in the same font that was selected for drawing, otherwise the right edge would not
    // line up.
    const XrSize size = XrGDI::measure_text(font, text.c_str());
    XrGDI::draw_text(dc, text.c_str(), XrPoint(right - size.width, top));
}

// The distance to the manoeuvre, right-aligned on the guidance sign: in the
// layout's distance font, or in the smaller figure fonts where that would
// reach past the sign's left edge (a manoeuvre 100 km ahead or more).
void draw_distance_on_sign(XrDCHandleRec* dc, XrSafetyScreenHost& host, const XrSafetyScreenLayout& layout,
                           const XrString& text)
{
    // The large layout leaves 749 - 590 - 4 = 155 pixels, the small one 645 - 517 - 4 = 124. A
    // column offset shifts both points and so changes nothing.
    const int room = layout.distance.x - layout.sign.x - kSignMargin;
    XrFontHandleRec* font = nullptr;
    for (const int context : {layout.distance_font, kRemainingFontLarge, kRemainingFontSmall}) {
        XrFontHandleRec* candidate = host.get_font(context);
        if (candidate == nullptr)
            continue;
        // Kept before the width test, so when no font fits, the last one available is used rather
        // than none.
        font = candidate;
        if (XrGDI::measure_text(font, text.c_str()).width <= room)
            break;
    }
    draw_right_aligned(dc, font, text, layout.distance.x, layout.distance.y);
}

void draw_picture(XrDCHandleRec* dc, const XrPoint& at, XrBitmap* picture)
{
    if (picture != nullptr && picture->bitmap() != nullptr)
        XrGDI::draw_bitmap_object(dc, at.x, at.y, picture, true);
}

XrString distance_text(int metres, int units)
{
    return XrDistance(metres, XrDistance::Metres).to_display_string(units, 1);
}

} // namespace

XrSafetyScreenFrame XrSafetyScreenFrame::for_width(int width)
{
    const bool small = width < XrSafetyScreenLayout::LARGE_WIDTH;
    XrSafetyScreenFrame frame;
    // With the default panel at x 5, a screen 800 wide gives 5 + 800 - 203 = 602.
    frame.panel_right = frame.panel.x + width - XrSafetyScreenLayout::for_width(width).instruction_margin;
    frame.street = XrPoint(kStreetX, small ? kStreetTopSmall : kStreetTopLarge);
    frame.street_right = kStreetX + kStreetWidth;
    return frame;
}

int xr_street_box_height(int width)
{
    return (width < XrSafetyScreenLayout::LARGE_WIDTH ? kStreetBoxBottomSmall : kStreetBoxBottomLarge) - kPanelTop;
}

void xr_draw_street_boxes(XrDCHandleRec* dc, const XrPoint& screen, XrSafetyScreenHost& host,
                          const XrString& next_street, const XrString& street, const XrSafetyScreenFrame& frame)
{
    const bool small = screen.x < XrSafetyScreenLayout::LARGE_WIDTH;
    XrFontHandleRec* font = host.get_font(kStreetFont);
    if (font != nullptr)
        XrGDI::select_font(dc, font);
    if (!street.is_empty()) {
        // The text is cut in place, so a copy is cut and the caller's string stays whole.
        XrString name = street;
        XrGDI::ellipsize_text(dc, name, std::min(kStreetWidth, frame.street_right - frame.street.x));
        XrGDI::draw_text(dc, name.c_str(), frame.street);
    }
    if (next_street.is_empty())
        return;
    const XrPoint origin = frame.panel;
    const int bottom = origin.y + xr_street_box_height(screen.x);
    host.draw_street_box(dc, XrRectangle(origin.x, origin.y, frame.panel_right, bottom));
    // Selected again because the host has drawn the box in between and may have left another font
    // in the context.
    if (font != nullptr)
        XrGDI::select_font(dc, font);
    XrString text = next_street;
    // Inside the box, 5 pixels in from either side.
    XrGDI::ellipsize_text(dc, text, frame.panel_right - origin.x - 10);
    XrGDI::draw_text(dc, text.c_str(), XrPoint(origin.x + 5, origin.y + (small ? 1 : 5)));
}

void xr_draw_safety_screen(XrDCHandleRec* dc, const XrPoint& screen, XrSafetyScreenHost& host,
                           std::uint32_t ms_since_start, int now)
{
    if (dc == nullptr || !host.has_active_route())
        return;
    const bool small = screen.x < XrSafetyScreenLayout::LARGE_WIDTH;
    const XrSafetyScreenFrame frame = host.get_frame(screen);
    XrSafetyScreenLayout layout = XrSafetyScreenLayout::for_width(screen.x).moved(frame.column_offset);
    const int phase = XrSafetyScreenLayout::phase(ms_since_start);
    // The second picture, with the time it carries, ends above the buttons.
    if (XrBitmap* second = host.get_picture(1 + phase, small)) {
        // With the picture at y 372, a height of 100 and a column bottom of 450, over is 22 and
        // both picture and time move up by 22. The frame's default bottom is so large that nothing
        // moves.
        const int over = layout.second_picture.y + second->height() - frame.column_bottom;
        if (over > 0) {
            layout.second_picture.y -= over;
            layout.time.y -= over;
        }
    }
    const int units = host.get_display_units();
    const int distance = host.get_directive_distance();
    XrSafetyScreenDrawer drawer;
    drawer.set_units(units);

    draw_picture(dc, layout.first_picture, host.get_picture(0, small));
    // Phase 0 shows picture 1 with the remaining time, phase 1 picture 2 with the arrival time;
    // the time text below must use the same phase.
    draw_picture(dc, layout.second_picture, host.get_picture(1 + phase, small));
    // At exactly 1000 m the next street is still shown; beyond that the empty string suppresses
    // its box.
    const XrString next_street = distance > kNextStreetMaxDistance ? XrString() : host.get_next_street_text();
    XrGDI::set_text_color(dc, XrGDI::rgb(255, 255, 255));
    XrGDI::set_opaque_text(dc, false);

    const int state = host.get_guidance_state();
    if (state == 4) {
        // The screen is redrawn again and again, so the announced flag is what keeps the prompt
        // from sounding on each drawing.
        if (host.get_distance_travelled() > kUturnAfterMetres && !host.is_uturn_announced()) {
            host.play_prompt(L"uturn.wav");
            host.set_uturn_announced();
        }
        host.draw_guidance_sign(dc, layout.sign_off_route,
                                host.is_right_hand_traffic() ? kOffRouteIconRight : kOffRouteIconLeft);
        // Serves the street name only when the host has no street font, as xr_draw_street_boxes
        // selects its own when it can.
        if (XrFontHandleRec* font = host.get_font(layout.large_font))
            XrGDI::select_font(dc, font);
        xr_draw_street_boxes(dc, screen, host, XrString(), host.get_street_name(), frame);
    } else {
        bool bend = false;
        if (state == 1 || state == 3) {
            int icon = -1;
            // Within the largest announcement distance the manoeuvre's own icon goes on the sign;
            // farther off it is the bend-ahead icon. An icon of -1 leaves out both the sign and
            // its distance.
            if (distance <= host.get_largest_announcement()) {
                icon = host.get_direction_icon();
            } else {
                icon = host.get_bend_ahead_icon();
                bend = true;
            }
            if (icon >= 0) {
                host.draw_guidance_sign(dc, layout.sign, icon);
                draw_distance_on_sign(dc, host, layout, distance_text(distance, units));
            }
        }
        // The icon's box less what the window's top buttons take of it.
        XrRectangle icon_box = layout.icon_box;
        icon_box.right = std::min(icon_box.right, frame.icon_right);
        // The current manoeuvre's icon is tried first, and the one after it only if there is none.
        // While the manoeuvre is still too far for its own sign, the first try is skipped.
        if (bend || !host.draw_direction_icon(dc, icon_box, false))
            host.draw_direction_icon(dc, icon_box, true);

        // A signpost takes the next-street box's place (it would stand over
        // the box, which is taller than a row of plates).
        const bool signpost = host.should_show_signpost();
        const XrString street = host.get_street_name();
        // Only the next-street box gives way to a signpost; the driven street's name is still
        // drawn.
        const XrString box_street = signpost ? XrString() : next_street;
        if (host.shows_street_names() && (!box_street.is_empty() || !street.is_empty()))
            xr_draw_street_boxes(dc, screen, host, box_street, street, frame);
        if (signpost) {
            // A y coordinate, not a height: 95 for the default panel at 10, 125 for a panel moved
            // down to 40. The host receives this same value.
            const int bottom = frame.panel.y + kInstructionBottom - kPanelTop;
            host.draw_instruction_graphics(dc, XrRectangle(frame.panel.x, frame.panel.y, frame.panel_right, bottom));
            host.set_guidance_box_height(bottom);
        }
        drawer.draw_distance_bars(dc, layout.bars_box, XrDistance(distance, XrDistance::Metres), 2, 3);
    }

    // Set again because the host's drawing calls above may have changed the text state.
    XrGDI::set_text_color(dc, XrGDI::rgb(255, 255, 255));
    XrGDI::set_opaque_text(dc, false);
    XrFontHandleRec* large = host.get_font(layout.large_font);
    const int minutes = host.get_remaining_minutes();
    if (phase == 1) {
        XrDatetime arrival(now);
        // The arrival is worked out from the remaining minutes at each drawing: 90 minutes add
        // 5400 seconds to now.
        arrival.add_seconds(minutes * 60);
        XrString clock, suffix;
        arrival.to_string_12h(clock, suffix, false, true);
        // The clock ends 18 pixels left of the time point, which leaves 20 pixels for the suffix
        // in its own font, set 4 pixels lower. An empty suffix draws nothing.
        draw_right_aligned(dc, large, clock, layout.time.x - 18, layout.time.y);
        draw_right_aligned(dc, host.get_font(kSuffixFont), suffix, layout.time.x + 2, layout.time.y + 4);
    } else {
        draw_right_aligned(dc, large, XrDuration(minutes, XrDuration::Minutes).to_string(XrDuration::DisplayHoursMinutes),
                           layout.time.x, layout.time.y);
    }

    // What is left of the active leg plus the later legs: 250000 - 40000 + 30000 = 240000 m. The
    // cast on the first operand makes the whole sum 64-bit.
    const long long remaining = static_cast<long long>(host.get_route_length()) - host.get_distance_travelled() +
                                host.get_later_legs_length();
    // The large layout changes to the other font above 1000000 m, where the figure gets longer;
    // the small layout uses that font at any distance.
    const int font = !small && remaining <= 1000000 ? kRemainingFontLarge : kRemainingFontSmall;
    draw_right_aligned(dc, host.get_font(font), distance_text(static_cast<int>(remaining), units), layout.remaining.x,
                       layout.remaining.y);

    host.draw_compass(dc);
    host.update_signpost_height(dc, screen);
}
