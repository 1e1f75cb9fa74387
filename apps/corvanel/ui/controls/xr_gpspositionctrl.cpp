/*
 * Draws a navigation status panel: text rows for position, heading, speed and remaining distance,
 * with a strip compass beneath, or one status message while there is no fix. The compass is placed
 * by size_changed, which also makes the off-screen context, so it has to run before the first
 * draw. Each draw pulls position, route and map data afresh from the registered providers, passes
 * heading and target to the compass and finally copies the finished picture to the target. Only
 * labels, units and the metric flag are kept between draws; a settings change that flips the
 * metric flag renews the units and the layout.
 */
#include "apps/corvanel/ui/controls/xr_gpspositionctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

#include "common/base/xr_singleton.h"
#include "common/base/xr_singletonref.h"
#include "common/corvanel_core/interfaces/xr_maplayerparts.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_positionprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/geometry/xr_geometry.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_locale_dummy.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/ui/fonts/xr_fontrepository.h"

namespace {

// These are context numbers for get_font, not sizes; the size of the font behind one comes from
// font_size.
constexpr int kStatusFont = 17;
constexpr int kRowFont = 19;
constexpr int kCompassFont = 68;

// Null when no font repository is registered; callers then skip select_font and go on drawing.
XrFontHandleRec* font_of(int context)
{
    auto* fonts = xr_registered<XrFontRepository>(L"XrFontRepository");
    return fonts != nullptr ? fonts->get_font(context) : nullptr;
}

// Returns 0 without a font, so the layout sums that use it still work and just reserve no height
// for text.
int font_size(int context)
{
    XrFontHandleRec* font = font_of(context);
    return font != nullptr ? XrGDI::get_font_size(font) : 0;
}

XrString text_of(int id)
{
    XrString out;
    get_translated_text(out, id);
    return out;
}

XrString joined(const XrString& a, const wchar_t* b)
{
    std::wstring s = a.c_str();
    s += L" ";
    s += b;
    return XrString(s.c_str());
}

// The sign only picks the hemisphere letter, the digits come from the absolute value. Exactly 0
// counts as E or N, while -0.0001 gives zeros with W or S.
XrString format_dms_text(double degrees, bool longitude)
{
    // Whole seconds, truncated; the small allowance keeps a value that is a
    // whole second in decimal (30.995 = 30° 59' 42") from losing it to the
    // binary fraction below it.
    const long long total = static_cast<long long>(std::fabs(degrees) * 3600.0 + 1e-6);
    // Splits the seconds: 40530 gives 40530 / 3600 = 11 degrees, 675 % 60 = 15 minutes and 40530 %
    // 60 = 30 seconds. Because the total is already whole, no part can round up to 60.
    const int d = static_cast<int>(total / 3600);
    const int m = static_cast<int>(total / 60 % 60);
    const int s = static_cast<int>(total % 60);
    const wchar_t hemisphere = longitude ? (degrees >= 0 ? L'E' : L'W') : (degrees >= 0 ? L'N' : L'S');
    wchar_t buf[32];
    // Longitude pads its degrees to three digits, latitude to two. %lc takes a wint_t, hence the
    // cast of the letter.
    std::swprintf(buf, 32, longitude ? L"%03d\u00B0 %02d' %02d\"%lc" : L"%02d\u00B0 %02d' %02d\"%lc", d, m, s,
                  static_cast<wint_t>(hemisphere));
    return XrString(buf);
}

} // namespace

XrRectangle xr_status_text_box(int w, int h, int font_size)
{
    // For w = 240, h = 300 and a font of 20 the box is (10, 0, 230, 200); right-to-left text gets
    // (230, 200, 10, 0), so code using the result must not assume left < right or top < bottom.
    XrRectangle box(font_size / 2, 0, w - font_size / 2, (2 * h) / 3);
    if (XrLocale::get_text_direction() == XrLocale::RightToLeft) {
        std::swap(box.left, box.right);
        std::swap(box.top, box.bottom);
    }
    return box;
}

// ---- the strip compass

XrRectCompass::XrRectCompass()
{
    m_strip_brush = XrGDI::create_brush(XrGDI::BrushSolid, 255, 255, 255);
    m_tick_brush = XrGDI::create_brush(XrGDI::BrushSolid, 0, 0, 0);
    m_target_brush = XrGDI::create_brush(XrGDI::BrushSolid, 0, 255, 0);
    m_arrow_brush = XrGDI::create_brush(XrGDI::BrushSolid, 120, 120, 120);
    m_tick_pen = XrGDI::create_pen(XrGDI::PenSolid, 1, 0, 0, 0);
    m_arrow_pen = XrGDI::create_pen(XrGDI::PenSolid, 1, 200, 200, 200);
}

// The arrows take a quarter of the height at each end, with a gap of 2 to the strip. A rectangle
// 240 wide and 40 high gives q = 10: strip 10..230, left arrow 0..8, right arrow 232..240.
void XrRectCompass::set_rect(const XrRectangle& rect)
{
    m_rect = rect;
    const int q = static_cast<int>(static_cast<unsigned>(rect.bottom - rect.top) / 4u);
    m_strip = XrRectangle(rect.left + q, rect.top, rect.right - q, rect.bottom);
    m_left_arrow = XrRectangle(rect.left, rect.top, m_strip.left - 2, rect.bottom);
    m_right_arrow = XrRectangle(m_strip.right + 2, rect.top, rect.right, rect.bottom);
}

// Draws an upward triangle standing on the strip's bottom edge; x counts from the strip's left,
// not from the context's. A strip 40 high gives e = 5, so the tip is 6 above the bottom and the
// base runs from x - 5 to x + 5. Leaves the target brush selected, which is why draw selects the
// tick brush again after it.
void XrRectCompass::draw_marker(XrDCHandleRec& dc, int x)
{
    const int sh = m_strip.bottom - m_strip.top;
    // The clamp comes before the cast, since a negative height turned unsigned would become a huge
    // number.
    const int e = static_cast<int>(static_cast<unsigned>(std::max(sh, 0)) / 8u);
    const int L = m_strip.left, B = m_strip.bottom;
    const XrPoint tri[3] = {XrPoint(L + x, B - e - 1), XrPoint(L + x - e, B - 1), XrPoint(L + x + e, B - 1)};
    const int ring = 3;
    XrGDI::select_pen(&dc, m_tick_pen);
    XrGDI::select_brush(&dc, m_target_brush);
    XrGDI::draw_polygon(&dc, tri, &ring, 1);
    XrGDI::draw_polygon_outlined(&dc, tri, &ring, 1, true);
}

void XrRectCompass::draw_arrows(XrDCHandleRec& dc)
{
    XrGDI::select_pen(&dc, m_arrow_pen, 1);
    bool left_green = false, right_green = false;
    if (has_target()) {
        bool counter_clockwise = false;
        // The call reports the turning side through its last argument. With a target exactly one
        // arrow turns green, even when the heading already equals it; without a target both stay
        // grey.
        get_angle_difference(m_heading, m_target, counter_clockwise);
        (counter_clockwise ? left_green : right_green) = true;
    }
    const int ring = 3;
    const XrRectangle& l = m_left_arrow;
    const XrPoint left[3] = {XrPoint(l.left, l.top + (l.bottom - l.top) / 2), XrPoint(l.right, l.top),
                             XrPoint(l.right, l.bottom)};
    XrGDI::select_brush(&dc, left_green ? m_target_brush : m_arrow_brush);
    XrGDI::draw_polygon(&dc, left, &ring, 1);
    XrGDI::draw_polygon_outlined(&dc, left, &ring, 1, true);
    const XrRectangle& r = m_right_arrow;
    const XrPoint right[3] = {XrPoint(r.right, r.top + (r.bottom - r.top) / 2), XrPoint(r.left, r.top),
                              XrPoint(r.left, r.bottom)};
    XrGDI::select_brush(&dc, right_green ? m_target_brush : m_arrow_brush);
    XrGDI::draw_polygon(&dc, right, &ring, 1);
    XrGDI::draw_polygon_outlined(&dc, right, &ring, 1, true);
}

void XrRectCompass::draw(XrDCHandleRec& dc)
{
    const int L = m_strip.left, T = m_strip.top, Rt = m_strip.right, B = m_strip.bottom;
    const int sw = Rt - L, sh = B - T;
    // Nothing is drawn before set_rect has given the strip an area; this also keeps the division
    // by sw below from dividing by zero.
    if (sw <= 0 || sh <= 0)
        return;
    XrGDI::select_pen(&dc, m_tick_pen);
    XrGDI::select_brush(&dc, m_strip_brush);
    XrGDI::set_pen_color(&dc, 0, 0, 0);
    XrGDI::set_brush_color(&dc, 255, 255, 255);
    XrGDI::set_text_color(&dc, XrGDI::rgb(0, 0, 0));
    XrFontHandleRec* font = font_of(kCompassFont);
    if (font != nullptr)
        XrGDI::select_font(&dc, font);
    const int f = font != nullptr ? XrGDI::get_font_size(font) : 0;

    // The bottom line for the labels: half the strip's height plus the font size, but not below
    // the strip.
    const int line = std::min(sh, f + sh / 2);
    // Pen width is a twelfth of the font size, rounded to the nearest: 24 gives 30 / 12 = 2.
    const int p = (f + 6) / 12;
    // Tick lengths for the letters, the 45 degree numbers and the 5 degree steps: a strip 40 high
    // gives 16, 8 and 4.
    const int t90 = static_cast<int>((4u * static_cast<unsigned>(sh)) / 10u);
    const int t45 = t90 / 2, t5 = t90 / 4;
    // Degrees per pixel: the whole strip spans 135 degrees, so 270 pixels give 0.5.
    const double g = 135.0 / sw;

    XrGDI::set_pen_width(&dc, p);
    XrGDI::draw_rectangle(&dc, L, T, Rt, B);
    // Cuts off labels and markers that reach past the strip's ends. It has to be cleared before
    // draw_arrows, because the arrows lie outside the strip.
    XrGDI::set_clip_rect(&dc, m_strip);

    // The left edge is half of 135 degrees before the heading, which puts the heading under the
    // centre line. A heading of 30 starts at -37, wrapped to 323. One wrap is enough for headings
    // of 0..359.
    int angle = m_heading - 67;
    if (angle < 0)
        angle += 360;
    double accumulator = 0.0;
    bool ticked = false;
    for (int x = 0; x < sw; ++x) {
        // Moves on by one degree once more than a full degree has built up. With g = 0.5 the first
        // degree covers pixels 0 to 2 and later ones two pixels each. The modulo keeps angle in
        // 0..359, which the letter lookup relies on.
        if (accumulator > 1.0) {
            accumulator -= 1.0;
            angle = (angle + 1) % 360;
            ticked = false;
        }
        // Tested at every pixel of the target's degree, not just the first, so the marker is drawn
        // once per pixel that degree covers.
        if (has_target() && m_target == angle)
            draw_marker(dc, x);
        XrGDI::select_pen(&dc, m_tick_pen);
        XrGDI::select_brush(&dc, m_tick_brush);
        // A degree can span several pixels; the flag limits its tick and label to the first of
        // them.
        if (!ticked) {
            const wchar_t* letter = nullptr;
            wchar_t number[8] = {0};
            int length = 0;
            if (angle % 90 == 0) {
                static const wchar_t* const kLetters[] = {L"N", L"E", L"S", L"W"};
                // Multiples of 90 are caught before those of 45, so angle / 90 is 0..3 here: 270
                // gives W.
                letter = kLetters[angle / 90];
                length = t90;
            } else if (angle % 45 == 0) {
                std::swprintf(number, 8, L"%d", angle);
                letter = number;
                length = t45;
            } else if (angle % 5 == 0) {
                length = t5;
            }
            if (angle % 5 == 0) {
                // Labelled ticks are drawn with twice the pen width of the plain 5 degree ones.
                XrGDI::set_pen_width(&dc, letter != nullptr ? 2 * p : p);
                XrGDI::draw_rectangle(&dc, L + x, T, L + x + 1, T + length);
                if (letter != nullptr) {
                    int tw = 0, th = 0;
                    XrGDI::get_dc_text_size(&dc, letter, &tw, &th);
                    XrGDI::draw_text_rect(&dc, letter, L + x - tw / 2, T + line - th, L + x + tw / 2, T + line + 2,
                                          XrGDI::CentreMiddle, -1);
                }
                ticked = true;
            }
        }
        accumulator += g;
    }

    XrGDI::set_pen_width(&dc, p);
    XrGDI::set_pen_color(&dc, 255, 0, 0);
    XrGDI::set_brush_color(&dc, 255, 0, 0);
    // The red heading line comes after the ticks and the marker so that it stays on top of them.
    XrGDI::draw_rectangle(&dc, L + sw / 2, T, L + sw / 2 + 1, B);

    XrGDI::clear_clip_rect(&dc);
    draw_arrows(dc);
    XrGDI::deselect_font(&dc);
}

// ---- the position control

XrGpsPositionCtrl* XrGpsPositionCtrl::create()
{
    XrGpsPositionCtrl* ctrl = new XrGpsPositionCtrl();
    XR_ASSERT_MSG(ctrl != nullptr, "ctrl");
    ctrl->construct();
    return ctrl;
}

XrGpsPositionCtrl::XrGpsPositionCtrl() : m_text_color(XrGDI::rgb(0, 0, 0))
{
    // looked up by name: the control keeps no provider
    if (auto* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider"))
        settings->add_listener(this);
}

// The listener is removed here so that the settings provider does not keep a pointer to a
// destroyed control.
XrGpsPositionCtrl::~XrGpsPositionCtrl()
{
    if (m_dc != nullptr)
        XrGDI::delete_dc(m_dc);
    m_compass.reset();
    // looked up by name: the control keeps no provider
    if (auto* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider"))
        settings->remove_listener(this);
}

// The row labels are translated once, here, so they keep the language in force at creation; the
// status messages are translated at each draw.
void XrGpsPositionCtrl::construct()
{
    m_compass = std::make_unique<XrRectCompass>();
    const bool reversed = XrLocale::get_text_direction() == XrLocale::RightToLeft;
    m_label_align = reversed ? XrGDI::RightTop : XrGDI::LeftTop;
    m_value_align = reversed ? XrGDI::LeftTop : XrGDI::RightTop;
    m_heading_label = text_of(R_STR_GPS_DLG_HEADING);
    m_speed_label = text_of(R_STR_GPS_DLG_SPEED);
    m_destination_label = text_of(R_STR_GPS_DLG_DESTINATION);
    m_latitude_label = text_of(R_STR_COMPASS_LAT_LABEL);
    m_longitude_label = text_of(R_STR_COMPASS_LON_LABEL);
    m_metric = read_metric();
    update_unit_labels();
}

bool XrGpsPositionCtrl::read_metric()
{
    auto* map_settings = xr_registered<XrMapSettingsProvider>(L"XrMapSettingsProvider");
    // Measurement system 0 is metric, and metric is also the answer when no map settings provider
    // is registered.
    return map_settings == nullptr || map_settings->get_measurement_system() == 0;
}

// Reads m_metric, so that has to be set first.
void XrGpsPositionCtrl::update_unit_labels()
{
    m_heading_unit = XrString(L"\u00B0");
    m_speed_unit = XrString(XrLocale::get_unit(m_metric ? XrLocale::KilometresPerHour : XrLocale::MilesPerHour));
    m_distance_unit = XrString(XrLocale::get_unit(m_metric ? XrLocale::Kilometres : XrLocale::Miles));
}

void XrGpsPositionCtrl::units_changed()
{
    const bool metric = read_metric();
    // Called for settings changes of whatever kind; leaving early avoids rebuilding the off-screen
    // context when the units stayed the same.
    if (metric == m_metric)
        return;
    m_metric = metric;
    update_unit_labels();
    size_changed();
}

void XrGpsPositionCtrl::size_changed()
{
    XR_ASSERT_MSG(m_compass != nullptr, "compass");
    const XrRectangle r = get_rectangle();
    const int w = r.right - r.left, h = r.bottom - r.top;
    // The old context has the old size, so it is replaced, not reused. A reference context set
    // later takes effect only at the next call.
    if (m_dc != nullptr)
        XrGDI::delete_dc(m_dc);
    m_dc = XrGDI::create_memory_dc(m_reference, w, h);
    // Compass height s grows with the control, and the margin m below it is 3/16 of the height
    // left after the compass and four text rows. For 240 x 320 and a row font of 20: s = 19360 /
    // 300 = 64, spare = 176 * 100 / 16 = 1100, m = 33, so the compass spans y 223 to 287. These
    // are coordinates of the off-screen context.
    const int s = static_cast<int>(static_cast<unsigned>(22 * (w + 2 * h)) / 300u);
    const int f = font_size(kRowFont);
    const int spare = std::max(0, h - s - 4 * f) * 100 / 16;
    const int m = 3 * spare / 100;
    m_compass->set_rect(XrRectangle(0, h - s - m, w, h - m));
}

XrString XrGpsPositionCtrl::format_longitude(double degrees) { return format_dms_text(degrees, true); }

XrString XrGpsPositionCtrl::format_latitude(double degrees) { return format_dms_text(degrees, false); }

XrString XrGpsPositionCtrl::format_value(double value)
{
    XrString out;
    // The limit is 9.95 because one decimal would round it to 10.0: 9.94 shows as 9.9, 9.96 as 10.
    XrLocale::format_double(out, value, value < 9.95 ? 1 : 0);
    return out;
}

void XrGpsPositionCtrl::draw(XrDCHandleRec* target) const
{
    XR_ASSERT_MSG(m_dc != nullptr, "bm_dc");
    const XrRectangle r = get_rectangle();
    const int w = r.right - r.left, h = r.bottom - r.top;
    // The final copy overwrites the whole rectangle, so without a background picture the target's
    // own pixels are fetched first and show through between the texts.
    if (m_background.bitmap() != nullptr)
        XrGDI::draw_bitmap(m_dc, 0, 0, w, h, m_background.bitmap(), 0, 0);
    else
        XrGDI::bit_blt(m_dc, 0, 0, w, h, target, r.left, r.top);

    XrFontHandleRec* row_font = font_of(kRowFont);
    if (row_font != nullptr)
        XrGDI::select_font(m_dc, row_font);
    XrGDI::set_text_color(m_dc, m_text_color);
    XrGDI::set_brush_color(m_dc, 0, 0, 0);
    XrGDI::set_opaque_text(m_dc, false);

    auto* positions = xr_registered<XrPositionProvider>(L"XrPositionProvider");
    if (positions == nullptr || !positions->get_position_info().has_fix()) {
        // The message names the first obstacle: no provider or an inactive one, then no
        // connection, and a missing fix only when both are in order.
        int id = R_STR_GPS_DLG_NO_GPS_FIX;
        if (positions == nullptr || !positions->is_active())
            id = R_STR_GPS_DLG_POSITIONING_METHOD_NOT_SELECTED;
        else if (!positions->is_connected())
            id = R_STR_GPS_DLG_NO_GPS_CONNECTION;
        XrFontHandleRec* status_font = font_of(kStatusFont);
        if (status_font != nullptr)
            XrGDI::select_font(m_dc, status_font);
        const int f17 = font_size(kStatusFont);
        const XrString message = text_of(id);
        XrGDI::draw_bidi_text(m_dc, message.c_str(), xr_status_text_box(w, h, f17),
                              XrGDI::BidiEllipsize | XrGDI::BidiVCentre | XrGDI::BidiHCentre);
    } else {
        const XrPositionInfo& info = positions->get_position_info();
        const XrCoordinate& c = info.get_coordinate();

        // The destination: the last waypoint while a route is set.
        XrRouteProvider* routes = XrRouteProvider::get_instance();
        bool route = false;
        XrPoint destination;
        if (routes != nullptr && routes->has_route()) {
            XrRouteProvider::XrWaypoint last;
            const int n = routes->get_waypoint_count();
            // The route counts only if its last waypoint can be read; otherwise the distance row
            // and the compass target are left out.
            if (n > 0 && routes->get_waypoint(n - 1, last)) {
                route = true;
                destination = XrPoint(last.x, last.y);
            }
        }
        XrMapProvider* maps = XrMapProvider::get_instance();
        // The position is projected to a map point so that it can be compared with the waypoint's
        // x and y.
        const XrPoint here = c.to_point(maps != nullptr ? maps->get_projection() : nullptr);

        double heading = 0.0;
        // An unreadable heading counts as 0, so the row shows 0 and the compass centres on north;
        // an unreadable speed likewise shows as 0.
        if (!info.get_heading().get_value(heading, XrAngle::Degrees))
            heading = 0.0;
        double speed = 0.0;
        if (!info.get_velocity().get_value(speed, m_metric ? XrVelocity::KilometresPerHour
                                                           : XrVelocity::MilesPerHour))
            speed = 0.0;
        XrString heading_text;
        XrLocale::format_int(heading_text, static_cast<int>(heading), 1);

        // Label and value share a line: the rectangles are empty and serve as anchor points at x =
        // 0 and x = w, with the alignment deciding which way the text runs.
        auto row = [&](int y, const XrString& label, const XrString& value) {
            XrGDI::draw_text_rect(m_dc, label.c_str(), 0, y, 0, y, m_label_align, -1);
            XrGDI::draw_text_rect(m_dc, value.c_str(), w, y, w, y, m_value_align, -1);
        };
        row(0, m_longitude_label, format_longitude(c.get_longitude()));
        row(40, m_latitude_label, format_latitude(c.get_latitude()));
        row(80, m_heading_label, joined(heading_text, m_heading_unit.c_str()));
        row(120, m_speed_label, joined(format_value(speed), m_speed_unit.c_str()));
        if (route) {
            // Along the route the map's route layer shows, else straight.
            double metres = here.distance(destination);
            XrMapRouteLayer* map_layer = maps != nullptr ? maps->get_route_layer() : nullptr;
            // Null when there is no map layer or it is of another type; the straight distance
            // computed above then stands.
            const auto* layer = map_layer != nullptr ? dynamic_cast<const XrRouteLayer*>(map_layer->as_layer()) : nullptr;
            // Clamped at 0, so a travelled distance beyond the route's length does not show as
            // negative.
            if (layer != nullptr && layer->get_active_route() != nullptr)
                metres = std::max(0, layer->get_route_length() - layer->get_distance_travelled());
            // A mile is 1609.344 metres: 16093 metres show as 16 kilometres or 10 miles.
            const double distance = m_metric ? metres / 1000.0 : metres / 1609.344;
            row(160, m_destination_label, joined(format_value(distance), m_distance_unit.c_str()));
        }

        // The compass remembers its target between draws, so -1 has to be passed on to remove the
        // marker once the route is gone.
        int target = -1;
        if (route) {
            const double a = get_angle(here, destination);
            const int d = static_cast<int>(a * 180.0 / 3.14159265);
            // Turns an angle counted counter-clockwise from east into a clockwise bearing from
            // north: 90 - d, plus 360 to stay positive. d = 0 gives 450, then 90 (east); d = 90
            // gives 360, then 0 (north); d = 180 gives 270 (west).
            target = 450 - d;
            if (target >= 360)
                target -= 360;
        }
        m_compass->set_target(target);
        m_compass->set_heading(static_cast<int>(heading));
        m_compass->draw(*m_dc);
    }
    XrGDI::deselect_font(m_dc);
    // The corners are given as edges, not as a width and height. This single copy is what makes
    // the new picture appear at once, for the status message as well as for the rows.
    XrGDI::bit_blt(target, r.left, r.top, r.right, r.bottom, m_dc, 0, 0);
}
