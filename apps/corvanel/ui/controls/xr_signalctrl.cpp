/*
 * Draws the satellite picture in two parts, a sky plot and a bar chart, which the control lays out
 * and paints into its own off-screen context before copying the result to the target in one go.
 * The control's draw needs size_changed to have run first, because that makes the off-screen
 * context. Both parts look up the position provider again on every draw and keep no satellite data
 * between draws. With no provider or no connection, a status message takes the place of both
 * parts.
 */
#include "apps/corvanel/ui/controls/xr_signalctrl.h"
#include "apps/corvanel/ui/controls/xr_gpspositionctrl.h"

#include <algorithm>
#include <cstdio>

#include "common/base/xr_singleton.h"
#include "common/base/xr_singletonref.h"
#include "common/corvanel_core/interfaces/xr_positionprovider.h"
#include "common/misc/xr_locale_dummy.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/types/xr_trig.h"
#include "common/ui/fonts/xr_fontrepository.h"

namespace {

constexpr int kStatusFont = 17;
constexpr int kBarNumberFont = 20;
constexpr int kSkyNumberFont = 21;

constexpr int kSkyNoFixIcon = 0x49A7001B;
constexpr int kSkyFixIcon = 0x49A7001C;
constexpr int kBarIcon = 0x49A7001A;

XrPositionProvider* position_provider()
{
    // The result can be null, so callers test it before they read positions.
    return xr_registered<XrPositionProvider>(L"XrPositionProvider");
}

XrFontHandleRec* font_of(int context)
{
    XrFontRepository* fonts = xr_registered<XrFontRepository>(L"XrFontRepository");
    return fonts != nullptr ? fonts->get_font(context) : nullptr;
}

int font_size(int context)
{
    XrFontHandleRec* font = font_of(context);
    // Without a font the size is 0, so the heights computed from it shrink instead of failing.
    return font != nullptr ? XrGDI::get_font_size(font) : 0;
}

// Id -1 gives an empty bitmap. The drawing and height code tests bitmap() for null and then leaves
// the picture out.
XrBitmap icon_bitmap(int id) { return id == -1 ? XrBitmap() : XrBitmap(static_cast<unsigned>(id), false); }

// A receiver reports no ratio as a negative value or garbage: no signal.
int signal_of(int snr) { return snr > 0 ? snr : 0; }

// The bitmap from its column sx on, into (left, top, right, bottom).
void draw_image(XrDCHandleRec& dc, XrBitmap& bitmap, int left, int top, int right, int bottom, int sx = 0)
{
    // A bitmap with a mask goes through the masked call, so that its transparent parts leave the
    // background visible.
    if (bitmap.mask() != nullptr)
        XrGDI::draw_bitmap_masked(&dc, left, top, right, bottom, bitmap.bitmap(), sx, 0, bitmap.mask());
    else
        XrGDI::draw_bitmap(&dc, left, top, right, bottom, bitmap.bitmap(), sx, 0);
}

} // namespace

bool xr_satellite_used(const XrStaticArray<int>& used, int number)
{
    for (int i = 0; i < used.get_num_items(); ++i)
        if (*used.get_item_ptr(i) == number)
            return true;
    return false;
}

// ---- the sky plot

XrSatellitePositions::XrSatellitePositions(int no_fix_icon, int fix_icon)
    : m_no_fix_background(icon_bitmap(no_fix_icon)), m_fix_background(icon_bitmap(fix_icon))
{
}

// The height of the fix background counts even while the other one is shown, so the layout doesn't
// shift when a fix is gained or lost.
int XrSatellitePositions::get_height() { return m_fix_background.bitmap() != nullptr ? m_fix_background.height() : 0; }

XrPoint XrSatellitePositions::satellite_point(int cx, int cy, int r, const XrSVData& sv)
{
    // The distance from the centre shrinks as the satellite stands higher: elevation 90 lands on
    // the centre, elevation 0 on the circle of radius r. With r = 100, elevation 60 gives a
    // distance of about 50.
    const double d = r * cos_deg(sv.elevation);
    const int angle = 120 - static_cast<int>(sv.azimuth);
    return XrPoint(static_cast<int>(cx + d * cos_deg(angle)), static_cast<int>(cy + d * sin_deg(angle)));
}

int XrSatellitePositions::snr_fill_height(int snr, int inner_height)
{
    // The height is 35 percent of the ratio in whole pixels, kept between 0 and the inner height.
    // A ratio of 40 gives 14, but only 10 in a box with 10 inner pixels. A negative inner height
    // counts as 0.
    return std::min(signal_of(snr) * 35 / 100, std::max(inner_height, 0));
}

void XrSatellitePositions::draw(XrDCHandleRec& dc, bool snr_fill)
{
    XrPositionProvider* positions = position_provider();
    const bool fix = positions != nullptr && positions->get_position_info().has_fix();
    XrBitmap& background = fix ? m_fix_background : m_no_fix_background;
    int radius = 0;
    if (background.bitmap() != nullptr) {
        const int bw = background.width(), bh = background.height();
        draw_image(dc, background, m_cx - bw / 2, m_cy - bw / 2, m_cx + bw / 2, m_cy + bw / 2);
        // Half a text line and one pixel are taken off, so that a box at the top or bottom rim
        // stays within the picture. A background 100 high with a font size of 12 gives 50 - 6 - 1
        // = 43. Without a background the radius stays 0 and the boxes gather at the centre.
        radius = bh / 2 - font_size(kSkyNumberFont) / 2 - 1;
    }
    // fix can only be true when there is a provider, so testing it first keeps is_connected() from
    // being called on null.
    if (!fix || !positions->is_connected())
        return;

    XrFontHandleRec* font = font_of(kSkyNumberFont);
    if (font != nullptr)
        XrGDI::select_font(&dc, font);
    XrGDI::set_text_color(&dc, XrGDI::rgb(0, 0, 0));
    XrGDI::set_opaque_text(&dc, false);
    const XrPenHandle pen = XrGDI::create_pen(XrGDI::PenSolid, 1, 0, 0, 0);
    const XrPenHandle fill_pen = XrGDI::create_pen(static_cast<XrGDI::PenStyle>(4), 1, 0, 0, 0);
    const XrBrushHandle green = XrGDI::create_brush(XrGDI::BrushSolid, 60, 255, 60);
    const XrBrushHandle grey = XrGDI::create_brush(XrGDI::BrushSolid, 180, 180, 180);
    XrGDI::select_pen(&dc, pen);

    const XrPositionInfo& info = positions->get_position_info();
    const XrStaticArray<XrSVData>& in_view = info.get_satellites_in_view();
    const XrStaticArray<int>& used = info.get_used_satellites();
    // The first pass draws the satellites not used in the fix, the second the used ones. Where
    // boxes overlap, a used satellite therefore ends up on top.
    for (int pass = 0; pass < 2; ++pass) {
        const bool used_pass = pass == 1;
        XrGDI::select_brush(&dc, used_pass ? green : grey);
        for (int i = 0; i < in_view.get_num_items(); ++i) {
            const XrSVData& sv = *in_view.get_item_ptr(i);
            if (xr_satellite_used(used, sv.number) != used_pass)
                continue;
            const XrPoint p = satellite_point(m_cx, m_cy, radius, sv);
            wchar_t label[8];
            std::swprintf(label, 8, L"%d", static_cast<int>(sv.number));
            int tw = 0, th = 0;
            XrGDI::get_dc_text_size(&dc, label, &tw, &th);
            // The box is the label's size plus 3 pixels at each side and 1 above and below. A
            // label of 12 by 14 gives a box of 18 by 16, and inner, one pixel smaller all round,
            // is 16 by 14.
            XrRectangle box(p.x - tw / 2 - 3, p.y - th / 2 - 1, p.x + tw / 2 + 3, p.y + th / 2 + 1);
            if (box.left > box.right)
                std::swap(box.left, box.right);
            if (box.top > box.bottom)
                std::swap(box.top, box.bottom);
            XrGDI::draw_rectangle(&dc, box);
            const XrRectangle inner(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1);
            if (used_pass && snr_fill) {
                // The box is already filled green, so grey is laid over its upper part and the
                // lowest k pixels stay green. With an inner height of 14 and a ratio of 20, k is 7
                // and grey covers the upper 7.
                const int k = snr_fill_height(sv.snr, inner.bottom - inner.top);
                XrGDI::select_brush(&dc, grey);
                XrGDI::select_pen(&dc, fill_pen);
                XrGDI::draw_rectangle(&dc, inner.left, inner.top, inner.right, inner.bottom - k);
                // Brush and pen go back to those of the pass, because the next used satellite's
                // box is drawn with whatever is selected.
                XrGDI::select_brush(&dc, green);
                XrGDI::select_pen(&dc, pen);
            }
            // The label comes last, since the grey part would otherwise cover it.
            XrGDI::draw_text_rect(&dc, label, inner.left, inner.top + th / 10, inner.right, inner.bottom,
                                  XrGDI::CentreMiddle, -1);
        }
    }
    XrGDI::deselect_font(&dc);
}

// ---- the signal bars

XrSignalStrengthIndicator::XrSignalStrengthIndicator(int icon)
    : m_icon(icon_bitmap(icon)), m_text_color(XrGDI::rgb(0, 0, 0))
{
}

int XrSignalStrengthIndicator::get_height()
{
    // The sum is the icon, two text rows for the tens and units digits, and a small gap r of a
    // fifteenth of the font size, rounded. With font size 20 and an icon 30 high, r is 1 and the
    // result is max(71, 61) = 71.
    const int fs20 = font_size(kBarNumberFont);
    const int r = static_cast<int>(fs20 / 15.0 + 0.5);
    const int ih = m_icon.bitmap() != nullptr ? m_icon.height() : 0;
    return std::max(2 * fs20 + r + ih, 3 * fs20 + r);
}

int XrSignalStrengthIndicator::get_min_height()
{
    // This is what the control tests against to decide whether the bars fit, and it is never more
    // than get_height(). With font size 20 and an icon 30 high it is max(61, 30) = 61.
    const int fs20 = font_size(kBarNumberFont);
    const int r = static_cast<int>(fs20 / 15.0 + 0.5);
    const int ih = m_icon.bitmap() != nullptr ? m_icon.height() : 0;
    return std::max(3 * fs20 + r, ih);
}

int XrSignalStrengthIndicator::bar_height(const XrSVData* sv, int full_height)
{
    // Twenty units make a full bar, so a ratio of 50 or more fills it. At least 3 units are used,
    // which leaves a stub for a missing satellite or one without signal. With a full height of 30,
    // a ratio of 25 gives 10 units and 15 pixels, and a missing satellite gives 4 pixels.
    const int units = sv != nullptr ? std::max(signal_of(sv->snr) * 40 / 100, 3) : 3;
    return std::min(static_cast<int>(units * full_height / 20.0), full_height);
}

std::vector<const XrSVData*> XrSignalStrengthIndicator::sorted_by_snr(const XrStaticArray<XrSVData>& satellites)
{
    // The pointers lead into the array passed in, so the result must not outlive it or be used
    // after it changes.
    std::vector<const XrSVData*> out;
    out.reserve(static_cast<size_t>(satellites.get_num_items()));
    for (int i = 0; i < satellites.get_num_items(); ++i)
        out.push_back(satellites.get_item_ptr(i));
    // A stable sort keeps satellites of equal strength in the receiver's order, so equal bars
    // don't swap places between draws. Negative ratios compare as 0.
    std::stable_sort(out.begin(), out.end(),
                     [](const XrSVData* a, const XrSVData* b) { return signal_of(a->snr) > signal_of(b->snr); });
    return out;
}

void XrSignalStrengthIndicator::draw(XrDCHandleRec& dc, bool numbers, bool mirrored)
{
    const int L = m_rect.left, T = m_rect.top, Rt = m_rect.right, B = m_rect.bottom;
    // The clip stays on the context until it is cleared, so each way out of this method has to
    // clear it.
    XrGDI::set_clip_rect(&dc, m_rect);
    XrGDI::set_opaque_text(&dc, false);
    int iw = 0, H = B - T;
    if (m_icon.bitmap() != nullptr) {
        iw = m_icon.width();
        const int ih = m_icon.height();
        const int y = T + static_cast<int>(static_cast<unsigned>(B - T - ih) / 2u);
        if (mirrored) {
            // Column c of the icon (at L + c) goes to L + Rt - (L + c) - 1:
            // the picture itself is flipped.
            for (int c = 0; c < iw; ++c)
                draw_image(dc, m_icon, Rt - c - 1, y, Rt - c, y + ih, c);
        } else {
            draw_image(dc, m_icon, L, y, L + iw, y + ih);
        }
        // With an icon, a full bar is as high as the icon, and the space below is left for the
        // numbers. Without one, the bars use the whole height of the rectangle.
        H = ih;
    }
    const XrPenHandle pen = XrGDI::create_pen(XrGDI::PenSolid, 1, 0, 0, 0);
    const XrBrushHandle green = XrGDI::create_brush(XrGDI::BrushSolid, 60, 255, 60);
    const XrBrushHandle grey = XrGDI::create_brush(XrGDI::BrushSolid, 192, 192, 192);
    XrGDI::select_pen(&dc, pen);

    XrPositionProvider* positions = position_provider();
    if (positions == nullptr) {
        XrGDI::clear_clip_rect(&dc);
        return;
    }
    const XrPositionInfo& info = positions->get_position_info();
    const std::vector<const XrSVData*> sorted = sorted_by_snr(info.get_satellites_in_view());

    const int gap = std::max(1, iw / 28);
    // The width left beside the icon, less 5 pixels, is shared among the bars, and each gives up
    // one gap. With a width of 245 and an icon of 56, the gap is 2 and the bar (245 - 56 - 5) / 12
    // - 2 = 13. The last bar then ends at 240.
    const int bw = ((Rt - L) - iw - 5) / kBars - gap;
    const int fs20 = font_size(kBarNumberFont);
    for (int i = 0; i < kBars; ++i) {
        XrGDI::set_pen_color(&dc, 0, 0, 0);
        // Places beyond the last satellite have none, and bar_height turns them into grey stubs,
        // so the chart keeps its twelve bars.
        const XrSVData* sv = i < static_cast<int>(sorted.size()) ? sorted[static_cast<size_t>(i)] : nullptr;
        const int n = sv != nullptr ? sv->number : 0;
        const int height = bar_height(sv, H);
        XrGDI::select_brush(&dc, sv != nullptr && xr_satellite_used(info.get_used_satellites(), n) ? green : grey);
        int x1 = L + i * (bw + gap) + 3 * gap + iw, x2 = x1 + bw;
        if (mirrored) {
            // Mirroring swaps the roles of the edges: the old right edge becomes the new left one.
            // With L = 0 and Rt = 245, a bar from 62 to 75 moves to 170 to 183.
            const int m1 = L + Rt - x2, m2 = L + Rt - x1;
            x1 = m1;
            x2 = m2;
        }
        XrGDI::draw_rectangle(&dc, x1, T + H - height, x2, T + H);
        if (numbers && sv != nullptr) {
            XrGDI::set_text_color(&dc, m_text_color);
            if (XrFontHandleRec* font = font_of(kBarNumberFont))
                XrGDI::select_font(&dc, font);
            const int t1 = T + H + static_cast<int>(fs20 * 0.15);
            const int o = 3 - fs20 / 4;
            wchar_t tens[12], units[4];
            // The number is written as two stacked digits, to fit under a narrow bar: 27 is 2
            // above 7, and 7 is 0 above 7. The remainder has one digit, so the small buffer is
            // enough.
            std::swprintf(tens, 12, L"%d", n / 10);
            std::swprintf(units, 4, L"%d", n % 10);
            XrGDI::draw_text_rect(&dc, tens, x1 + o, t1, x2 + o, t1 + fs20, XrGDI::CentreMiddle, -1);
            XrGDI::draw_text_rect(&dc, units, x1 + 2, t1 + fs20, x2 + 2, t1 + 2 * fs20, XrGDI::CentreMiddle, -1);
        }
    }
    XrGDI::clear_clip_rect(&dc);
}

// ---- the control

XrSignalCtrl* XrSignalCtrl::create()
{
    XrSignalCtrl* ctrl = new XrSignalCtrl();
    XR_ASSERT_MSG(ctrl != nullptr, "ctrl");
    ctrl->construct();
    return ctrl;
}

XrSignalCtrl::XrSignalCtrl() : m_text_color(XrGDI::rgb(0, 0, 0)) {}

void XrSignalCtrl::construct()
{
    // Both parts have to exist before the first draw with a connected receiver, which uses them
    // without a test.
    m_sky = std::make_unique<XrSatellitePositions>(kSkyNoFixIcon, kSkyFixIcon);
    m_bars = std::make_unique<XrSignalStrengthIndicator>(kBarIcon);
}

XrSignalCtrl::~XrSignalCtrl()
{
    m_sky.reset();
    m_bars.reset();
    if (m_dc != nullptr)
        XrGDI::delete_dc(m_dc);
}

void XrSignalCtrl::size_changed()
{
    // A memory context has a fixed size, so a new one replaces it at each change. Its old picture
    // needn't be kept, because draw repaints the whole area.
    const XrRectangle r = get_rectangle();
    if (m_dc != nullptr)
        XrGDI::delete_dc(m_dc);
    m_dc = XrGDI::create_memory_dc(m_reference, r.right - r.left, r.bottom - r.top);
}

void XrSignalCtrl::draw(XrDCHandleRec* target)
{
    // There is nothing to draw into until size_changed has made the context.
    if (m_dc == nullptr)
        return;
    const XrRectangle r = get_rectangle();
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Without a background of its own, the control copies what the target already shows and draws
    // on top of that. The target must therefore hold its own picture before this call.
    if (m_background.bitmap() != nullptr)
        XrGDI::draw_bitmap(m_dc, 0, 0, w, h, m_background.bitmap(), 0, 0);
    else
        XrGDI::bit_blt(m_dc, 0, 0, w, h, target, r.left, r.top);

    XrPositionProvider* positions = position_provider();
    if (positions == nullptr || !positions->is_connected()) {
        XrGDI::set_text_color(m_dc, m_text_color);
        XrGDI::set_opaque_text(m_dc, false);
        XrString message;
        // An active provider that isn't connected reports a missing connection. An inactive or
        // absent one reports that no positioning method is selected.
        get_translated_text(message, positions != nullptr && positions->is_active()
                                         ? R_STR_GPS_DLG_NO_GPS_CONNECTION
                                         : R_STR_GPS_DLG_POSITIONING_METHOD_NOT_SELECTED);
        if (XrFontHandleRec* font = font_of(kStatusFont))
            XrGDI::select_font(m_dc, font);
        const int f17 = font_size(kStatusFont);
        XrGDI::draw_bidi_text(m_dc, message.c_str(), xr_status_text_box(w, h, f17),
                              XrGDI::BidiEllipsize | XrGDI::BidiWordWrap | XrGDI::BidiVCentre |
                                  XrGDI::BidiHCentre);
        XrGDI::deselect_font(m_dc);
    } else {
        const int margin = static_cast<int>(static_cast<unsigned>(std::max(w, 0)) / 48u);
        const bool mirrored = XrLocale::get_text_direction() == XrLocale::RightToLeft;
        const int sky = m_sky->get_height();
        // A quarter of the spare height goes above the sky plot and a quarter below the bars. With
        // h = 400, a sky of 200 and a least bar height of 61, free is 139 and q is 34, so the sky
        // centre is at 134. With h = 240 there is no room for bars: free becomes 40 and q is 10.
        int free = h - (sky + m_bars->get_min_height());
        const bool room = free > 0;
        if (!room)
            free = h - sky;
        const int q = free / 4;
        m_sky->set_center(XrPoint(w / 2, q + sky / 2));
        // When the bars are left out, the sky boxes show the signal strength instead.
        m_sky->draw(*m_dc, !room);
        if (room) {
            m_bars->set_rect(XrRectangle(margin, h - m_bars->get_height() - q, w - margin, h - q));
            m_bars->set_text_color(m_text_color);
            m_bars->draw(*m_dc, true, mirrored);
        }
    }
    // The target receives only the finished picture, so the separate drawing steps are not seen as
    // flicker.
    XrGDI::bit_blt(target, r.left, r.top, r.right, r.bottom, m_dc, 0, 0);
}
