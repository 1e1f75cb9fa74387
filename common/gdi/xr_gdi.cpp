// The platform-independent half of XrGDI: argument checks, text alignment
// by flags, outlines and the textured triangle.
#include "common/gdi/xr_gdi.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/gdi/xr_gdi_decode.h"
#include "common/gdi/xr_mbm.h"
#include "common/gdi/xr_textlayout.h"
#include "common/misc/xr_locale_dummy.h"

// Builds drawing out of a few primitives: lines and polygon outlines go to draw_polyline,
// unwrapped text goes to draw_text_rect, wrapped text goes to an XrFontTextLayout, and textured
// triangles are plotted pixel by pixel. Colour, pen and GC live in the device context passed in,
// and the triangle code changes the drawing colour there as it goes. Wrapped text depends on state
// outside its arguments, the font last selected in the process. The functions at the end turn an
// MBM record into packed one-bit rows or RGB bytes.
void XrGDI::draw_line(XrDCHandleRec* dc, int x1, int y1, int x2, int y2)
{
    const XrPoint points[2] = {XrPoint(x1, y1), XrPoint(x2, y2)};
    draw_polyline(dc, points, 2);
}

// Fills first, then strokes each ring as open runs of edges that is_cut_edge lets through. The
// last point is not joined to the first, so a ring that needs a closed outline must repeat its
// first point.
void XrGDI::draw_polygon_outlined(XrDCHandleRec* dc, const XrPoint* points, const int* ring_sizes, int ring_count,
                                  bool outline, bool)
{
    draw_polygon(dc, points, ring_sizes, ring_count);
    if (!outline || points == nullptr || ring_sizes == nullptr || dc->pen.style == XrPenHandle::Null)
        return;
    const XrPoint* ring = points;
    for (int r = 0; r < ring_count; ++r) {
        // A negative size counts as an empty ring, so the ring pointer never steps backwards.
        const int size = std::max(ring_sizes[r], 0);
        int start = 0;
        // For (0,0), (3,0), (3,10), (0,10) the middle edge is 10 long and cut: points 0 to 1 are
        // drawn at i = 1, start becomes 2, and points 2 to 3 are drawn after the loop.
        for (int i = 0; i + 1 < size; ++i) {
            if (!xr_gdi_maemo::is_cut_edge(ring[i], ring[i + 1]))
                continue;
            // Two cut edges in a row leave a run of one point, which has no edge to draw.
            if (i > start)
                draw_polyline(dc, ring + start, i - start + 1);
            start = i + 1;
        }
        if (size - 1 > start)
            draw_polyline(dc, ring + start, size - start);
        ring += size;
    }
}

namespace {

// (x, texture u, texture v) of an edge at row y.
struct XrEdgePoint {
    int x;
    double u;
    double v;
};

// Interpolates linearly along the edge. The two rows must differ or the division is by zero;
// draw_textured_triangle checks this before using an edge. From (0,0) to (10,4), row 1 gives f =
// 0.25 and x = 2.5, which the added 0.5 makes 3.
XrEdgePoint edge_at(const XrPoint& s0, const XrPoint& t0, const XrPoint& s1, const XrPoint& t1, int y)
{
    // Converting to double before subtracting keeps far apart coordinates from overflowing int.
    const double f = (static_cast<double>(y) - s0.y) / (static_cast<double>(s1.y) - s0.y);
    XrEdgePoint e;
    e.x = xr_trunc_coord(s0.x + (static_cast<double>(s1.x) - s0.x) * f + 0.5);
    e.u = t0.x + (static_cast<double>(t1.x) - t0.x) * f;
    e.v = t0.y + (static_cast<double>(t1.y) - t0.y) * f;
    return e;
}

void draw_triangle_row(XrDCHandleRec* dc, XrBitmapHandleRec* bitmap, int y, int width, XrEdgePoint a, XrEdgePoint b)
{
    if (b.x < a.x)
        std::swap(a, b);
    // The right end is exclusive, so ends that meet draw nothing. Only the loop is clipped: f
    // below still counts from the true a.x, so a row from -10 to 10 starts at column 0 with f =
    // 0.5, and the texture does not shift.
    const int from = std::max(a.x, 0), to = std::min(b.x, width);
    const double span = static_cast<double>(b.x) - a.x;
    for (int x = from; x < to; ++x) {
        const double f = span != 0 ? (x - a.x) / span : 0.0;
        const int u = xr_trunc_coord(a.u + (b.u - a.u) * f + 0.5);
        const int v = xr_trunc_coord(a.v + (b.v - a.v) * f + 0.5);
        // get_bitmap_pixel clamps u and v, so texture corners outside the bitmap repeat its border
        // pixels.
        const XrColorHandle c = XrGDI::get_bitmap_pixel(bitmap, u, v);
        if (dc->pen.style != XrPenHandle::Null) {
            XrGDI::set_pen_color(dc, XrGDI::get_r(c), XrGDI::get_g(c), XrGDI::get_b(c));
        } else {
            // With a null pen the colour goes straight to the GC and the DC's pen record stays
            // null. The GC keeps the last pixel's colour as its foreground afterwards.
            GdkColor color = {0, static_cast<guint16>(XrGDI::get_r(c) << 8),
                              static_cast<guint16>(XrGDI::get_g(c) << 8), static_cast<guint16>(XrGDI::get_b(c) << 8)};
            // Allocation fills in color.pixel, the value gdk_gc_set_foreground uses.
            gdk_colormap_alloc_color(gdk_colormap_get_system(), &color, FALSE, TRUE);
            gdk_gc_set_foreground(dc->gc, &color);
        }
        gdk_draw_point(dc->drawable, dc->gc, x, y);
    }
}

} // namespace

// Sorts the corners by row and splits the triangle at the middle one. Each row then runs between
// the long edge 0 -> 2 and one of the two shorter edges. A triangle with all corners on one row
// draws nothing.
void XrGDI::draw_textured_triangle(XrDCHandleRec* dc, const XrPoint* screen, const XrPoint* texture,
                                   XrBitmapHandleRec* bitmap)
{
    // Decoding has to come first, because a deferred bitmap has no buffer until then. A bitmap
    // with only a mask has no colours to sample and is skipped.
    if (!decode_bitmap(bitmap) || (bitmap->buffer == nullptr && bitmap->pixbuf == nullptr))
        return;
    XrPoint s[3] = {screen[0], screen[1], screen[2]};
    XrPoint t[3] = {texture[0], texture[1], texture[2]};
    // Each texture corner moves with its screen corner, so the pairs stay matched. Rows 5, 3, 1
    // become 3, 5, 1, then 1, 5, 3, then 1, 3, 5.
    auto order = [&](int i, int j) {
        if (s[j].y < s[i].y) {
            std::swap(s[i], s[j]);
            std::swap(t[i], t[j]);
        }
    };
    order(0, 1);
    order(0, 2);
    order(1, 2);

    int width = 0, height = 0;
    get_dc_size(dc, &width, &height);
    // Upper part: edges 0 -> 1 and 0 -> 2.
    const bool upper = s[1].y != s[0].y && s[2].y != s[0].y;
    if (upper) {
        for (int y = std::max(s[0].y, 0), end = std::min(s[1].y, height); y <= end; ++y)
            draw_triangle_row(dc, bitmap, y, width, edge_at(s[0], t[0], s[1], t[1], y),
                              edge_at(s[0], t[0], s[2], t[2], y));
    }
    // Lower part: edges 1 -> 2 and 0 -> 2.
    if (s[2].y != s[1].y && s[2].y != s[0].y) {
        // The upper part already drew the middle corner's row, so this part starts one below it:
        // corners at rows 0, 4 and 9 give 0 to 4 and 5 to 9. With a flat top there was no upper
        // part and the middle row is included. The INT_MAX test keeps the + 1 from overflowing.
        const int first = upper ? (s[1].y == INT_MAX ? INT_MAX : s[1].y + 1) : s[1].y;
        for (int y = std::max(first, 0), end = std::min(s[2].y, height); y <= end; ++y)
            draw_triangle_row(dc, bitmap, y, width, edge_at(s[1], t[1], s[2], t[2], y),
                              edge_at(s[0], t[0], s[2], t[2], y));
    }
}

XrFontMetrics XrGDI::get_font_metrics(const XrFontHandleRec* font)
{
    // Both values come from the font size alone. Ascent takes the remainder of the division, so
    // the two add up to the size: 16 gives 11 and 5.
    const int size = get_font_size(font);
    return XrFontMetrics(size - size / 3, size / 3);
}

void XrGDI::set_text_underline(XrDCHandleRec*, bool)
{
    // A negated string literal is false, so this condition fails on every call.
    XR_ASSERT(!"set_text_underline(...) not implemented !!!");
}

void XrGDI::draw_text(XrDCHandleRec* dc, const TCHAR* str, const XrRectangle& rect, int align, int str_len)
{
    XR_ASSERT(dc);
    XR_ASSERT(str);
    XR_ASSERT(rect.left <= rect.right);
    XR_ASSERT(rect.top <= rect.bottom);
    XR_ASSERT(str_len >= -1);
    draw_text_rect(dc, str, rect.left, rect.top, rect.right, rect.bottom, align, str_len);
}

void XrGDI::draw_text(XrDCHandleRec* dc, const TCHAR* str, const XrPoint& point, int str_len)
{
    XR_ASSERT(dc);
    XR_ASSERT(str);
    XR_ASSERT(str_len >= -1);
    draw_text_rect(dc, str, point.x, point.y, point.x, point.y, LeftTop, str_len);
}

namespace {

// Layout mode of word-wrapped bidi text.
int bidi_layout_mode(int flags, int direction)
{
    if (flags & XrGDI::BidiHCentre)
        return XrTextLayout::Centre;
    return direction == XrLocale::RightToLeft ? XrTextLayout::Right : XrTextLayout::Left;
}

// A layout over the rectangle that counts every line (no bottom limit).
XrTextLayout::XrMeasurement measure_wrapped(XrFontHandleRec* font, const TCHAR* str, const XrRectangle& rect,
                                            int flag)
{
    // The rectangle's own bottom is ignored; left, top and right set where lines start and wrap.
    XrFontTextLayout layout(font, XrRectangle(rect.left, rect.top, rect.right, INT_MAX / 4));
    XrTextLayout::XrMeasurement m;
    layout.measure(XrString(str), &m, nullptr, bidi_layout_mode(flag, XrLocale::get_text_direction()));
    return m;
}

} // namespace

void XrGDI::draw_bidi_text(XrDCHandleRec* dc, const TCHAR* str, const XrRectangle& rect, int flags)
{
    XR_ASSERT(XrLocale::get_text_direction() == XrLocale::LeftToRight);
    const int direction = XrLocale::get_text_direction();
    XrString text(str);
    // This runs before the wrap test, so text with both flags is shortened to the rectangle's
    // width before it is wrapped.
    if (flags & BidiEllipsize)
        ellipsize_text(dc, text, rect.right - rect.left);

    if (flags & BidiWordWrap) {
        XrRectangle area = rect;
        // The font is the one selected last on any DC, not dc->font, so select the font for this
        // text immediately before the call.
        XrFontHandleRec* font = get_last_selected_font();
        const int mode = bidi_layout_mode(flags, direction);
        // Wrapped text is centred vertically only when both centring flags are set.
        if ((flags & BidiHCentre) && (flags & BidiVCentre)) {
            const int height = measure_wrapped(font, text.c_str(), rect, flags).height;
            // Text at least as tall as the rectangle starts at its top. Otherwise, with top 10,
            // bottom 110 and a height of 40, the text starts at 10 + 50 - 20 = 40.
            if (height < rect.bottom - rect.top)
                area.top = rect.top + (rect.bottom - rect.top) / 2 - height / 2;
        }
        XrFontTextLayout layout(font, area);
        layout.set_dc(dc);
        layout.draw(text, nullptr, mode);
        return;
    }

    // Each Right value of Align directly follows its Left one, so adding the direction picks the
    // side. This relies on the directions being numbered 0 for left to right and 1 for right to
    // left.
    int align;
    if ((flags & BidiHCentre) && (flags & BidiVCentre))
        align = CentreMiddle;
    else if (flags & BidiHCentre)
        align = CentreTop;
    else if (flags & BidiVCentre)
        align = LeftMiddle + direction;
    else
        align = LeftTop + direction;
    if (flags & BidiMirror) {
        // Indexed by Align: left and right swap within a row, so LeftMiddle (3) becomes
        // RightMiddle (4), and the centred values map to themselves. Wrapped text has returned by
        // now and is not mirrored.
        static const int mirrored[8] = {1, 0, 2, 4, 3, 5, 7, 6};
        align = mirrored[align];
    }
    draw_text_rect(dc, text.c_str(), rect.left, rect.top, rect.right, rect.bottom, align, -1);
}

void XrGDI::draw_bidi_text(XrDCHandleRec* dc, const TCHAR* str, const XrPoint& point, int)
{
    XR_ASSERT(XrLocale::get_text_direction() == XrLocale::LeftToRight);
    draw_text(dc, str, point, -1);
}

int XrGDI::bidi_text_height(XrFontHandleRec* font, const TCHAR* str, int width, int flag)
{
    XR_ASSERT(XrLocale::get_text_direction() == XrLocale::LeftToRight);
    // A negative width still gives an ordered rectangle: -50 spans -50 to 0.
    const XrRectangle rect = width >= 0 ? XrRectangle(0, 0, width, 0) : XrRectangle(width, 0, 0, 0);
    return measure_wrapped(font, str, rect, flag).height;
}

void XrGDI::bidi_text_rect(XrFontHandleRec* font, const TCHAR* str, XrRectangle& rect, int flag)
{
    XR_ASSERT(XrLocale::get_text_direction() == XrLocale::LeftToRight);
    // The rectangle is both input and output: its left, top and right steer the wrapping, then all
    // of it is replaced by the measured one.
    rect = measure_wrapped(font, str, rect, flag).rect;
}

void XrGDI::ellipsize_text(XrDCHandleRec* dc, XrString& text, int max_width)
{
    for (;;) {
        int width = 0, height = 0;
        get_dc_text_size(dc, text.c_str(), &width, &height, -1);
        const int n = text.length();
        // Below four characters the loop gives up, so the result can still be wider than
        // max_width.
        if (width <= max_width || text.is_empty() || n < 4)
            return;
        // One character less, the last three of the rest become dots.
        text.truncate(n - 4);
        // "Station" becomes "Sta...", then "St...". Each pass is one character shorter, so the
        // loop ends.
        text.append(L"...");
    }
}

bool mbm_depth_decodable(std::uint32_t bits_per_pixel)
{
    // decode_mbm_record relies on this list: any depth but 1 is taken there as whole bytes per
    // pixel, 3 or 4.
    return bits_per_pixel == 1 || bits_per_pixel == 24 || bits_per_pixel == 32;
}

XrDecodedMbm::Kind decode_mbm_record(const BYTE* record, XrDecodedMbm& out)
{
    // The header is filled in before any check, so the caller has it even when the result is
    // Unsupported or Failed.
    XrMbm::read_header(record, out.header);
    const int bpp = static_cast<int>(out.header.bits_per_pixel);
    if (!mbm_depth_decodable(out.header.bits_per_pixel))
        return XrDecodedMbm::Unsupported;
    int size = 0;
    const std::unique_ptr<BYTE[]> pixels = XrMbm::decode_bit_values(record, size);
    if (pixels == nullptr)
        return XrDecodedMbm::Failed;

    const long long width = out.header.width, height = out.header.height;
    // Stays Failed unless a branch below finds a non-empty size and enough decoded bytes, so a
    // pixel array is allocated only after those checks pass.
    XrDecodedMbm::Kind kind = XrDecodedMbm::Failed;
    if (bpp == 1) {
        // Decoded rows are padded to 32 pixels.
        const long long in_stride = (width + 31) / 32 * 4, out_stride = (width + 7) / 8;
        if (width > 0 && height > 0 && in_stride * height <= size) {
            out.bits = std::make_unique<BYTE[]>(static_cast<std::size_t>(out_stride * height));
            // Drops the row padding: at width 33 a decoded row has 8 bytes and 5 of them are kept.
            for (long long y = 0; y < height; ++y)
                std::memcpy(out.bits.get() + y * out_stride, pixels.get() + y * in_stride, out_stride);
            kind = XrDecodedMbm::Mono;
        }
    } else {
        // Rows of the width rounded up to an even number of pixels: blue,
        // green, red (and a fourth byte at 32 bits).
        const int bytes = bpp / 8;
        const long long in_stride = (width + 1) / 2 * 2 * bytes;
        if (width > 0 && height > 0 && in_stride * height <= size) {
            // The array starts uninitialised, which works because the loops write all three bytes
            // of every pixel.
            out.rgb = std::make_unique_for_overwrite<BYTE[]>(static_cast<std::size_t>(width * height * 3));
            for (long long y = 0; y < height; ++y) {
                // Recomputed for each row to skip the padding pixel of odd widths: 5 pixels at 24
                // bits take 18 bytes, of which 15 are read.
                const BYTE* in = pixels.get() + y * in_stride;
                BYTE* px = out.rgb.get() + y * width * 3;
                for (long long x = 0; x < width; ++x, in += bytes, px += 3) {
                    px[0] = in[2];
                    px[1] = in[1];
                    px[2] = in[0];
                }
            }
            kind = XrDecodedMbm::Rgb;
        }
    }
    return kind;
}
