// XrGDI on GDK 2 and Pango: fonts, drawing and measuring text.
#include "common/gdi/xr_gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/gdi/xr_app_map_window.h"
#include "common/gdi/xr_drawrecord.h"
#include "common/gdi/xr_textextentcache.h"

using namespace xr_gdi_maemo;

namespace {

PangoContext* fallback_pango_context()
{
    static PangoContext* context = nullptr;
    if (context == nullptr)
        context = gdk_pango_context_get();
    return context;
}

// The context text is measured in: the application's map window widget's,
// or the default screen's while there is none.
PangoContext* measuring_context()
{
    if (XrAppMapWindowSource* source = get_app_map_window_source()) {
        if (GtkWidget* widget = source->get_widget(source->get_map_window()))
            return gtk_widget_get_pango_context(widget);
    }
    return fallback_pango_context();
}

// Gives the layout the text, unless it holds it already (and keeps its
// lines then: a text measured, then drawn with its halo, is laid out once).
void hold_text(PangoLayout* layout, const TCHAR* str, int len)
{
    XrByteArray utf8(64, 0);
    xr_gdi_to_utf8(str, len, utf8);
    const char* text = reinterpret_cast<const char*>(utf8.get_items());
    const std::size_t size = static_cast<std::size_t>(utf8.get_num_items());
    const char* held = pango_layout_get_text(layout);
    if (held == nullptr || std::strlen(held) != size || (size > 0 && std::memcmp(held, text, size) != 0))
        pango_layout_set_text(layout, text, static_cast<int>(size));
}

void layout_pixel_size(PangoLayout* layout, const TCHAR* str, int len, int* width, int* height)
{
    hold_text(layout, str, len);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

// The size of the text in the layout's font, through the cache of sizes
// (on a miss the layout is left holding the text).
XrSize cached_pixel_size(PangoLayout* layout, const TCHAR* str, int len)
{
    const xr_text_extents::Probe probe = xr_text_extents::probe(
        pango_layout_get_context(layout), pango_layout_get_font_description(layout), str, len);
    XrSize size;
    if (!xr_text_extents::find(probe, size)) {
        layout_pixel_size(layout, str, len, &size.width, &size.height);
        xr_text_extents::insert(probe, size);
    }
    return size;
}

// Sets the context's matrix (null: none), keeping the cache of sizes.
void set_context_matrix(PangoContext* context, const PangoMatrix* matrix)
{
    const bool current = xr_text_extents::before_matrix_change(context);
    pango_context_set_matrix(context, matrix);
    xr_text_extents::matrix_set(context, current);
}

// Tells the draw record where the letters of the layout drawn at (x, y)
// landed: the ink box, turned with the context's matrix.
void record_text(XrDCHandleRec* dc, const TCHAR* str, int len, int x, int y)
{
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(dc->layout, &ink, &logical);
    const PangoMatrix* m = pango_context_get_matrix(dc->context);
    auto turn = [m](double u, double v, double& px, double& py) {
        px = m != nullptr ? m->xx * u + m->xy * v : u;
        py = m != nullptr ? m->yx * u + m->yy * v : v;
    };
    // The layout's turned box has its top left corner at (x, y).
    double min_x = 0, min_y = 0;
    bool first = true;
    for (int k = 0; k < 4; ++k) {
        double px = 0, py = 0;
        turn(logical.x + (k == 1 || k == 2 ? logical.width : 0), logical.y + (k >= 2 ? logical.height : 0), px, py);
        min_x = first || px < min_x ? px : min_x;
        min_y = first || py < min_y ? py : min_y;
        first = false;
    }
    XrPoint corners[4];
    for (int k = 0; k < 4; ++k) {
        double px = 0, py = 0;
        turn(ink.x + (k == 1 || k == 2 ? ink.width : 0), ink.y + (k >= 2 ? ink.height : 0), px, py);
        corners[k] = XrPoint(x + static_cast<int>(std::lround(px - min_x)), y + static_cast<int>(std::lround(py - min_y)));
    }
    // What a clip rectangle cuts off an upright text is not drawn.
    if (has_clip(dc->clip) && corners[0].y == corners[1].y && corners[0].x == corners[3].x) {
        const XrRectangle& c = dc->clip;
        const int left = std::max(std::min(corners[0].x, corners[2].x), c.left);
        const int right = std::min(std::max(corners[0].x, corners[2].x), c.right);
        const int top = std::max(std::min(corners[0].y, corners[2].y), c.top);
        const int bottom = std::min(std::max(corners[0].y, corners[2].y), c.bottom);
        if (left >= right || top >= bottom)
            return;
        corners[0] = XrPoint(left, top);
        corners[1] = XrPoint(right, top);
        corners[2] = XrPoint(right, bottom);
        corners[3] = XrPoint(left, bottom);
    }
    const GdkColor& c = dc->text_color;
    XrDrawRecord::add_text(dc, corners, str, len, XrGDI::rgb(c.red >> 8, c.green >> 8, c.blue >> 8));
}

} // namespace

// ---------------------------------------------------------------------------
// Fonts and text

void XrGDI::select_font(XrDCHandleRec* dc, XrFontHandleRec* font)
{
    if (font == nullptr)
        return;
    pango_layout_set_font_description(dc->layout, font->desc);
    dc->font = font;
    g_last_font = font;
}

void XrGDI::deselect_font(XrDCHandleRec* dc)
{
    pango_layout_set_font_description(dc->layout, nullptr);
    dc->font = nullptr;
    g_last_font = nullptr;
}

void XrGDI::set_text_color(XrDCHandleRec* dc, XrColorHandle color)
{
    dc->text_color = make_color(color);
}

void XrGDI::set_opaque_text(XrDCHandleRec* dc, bool opaque)
{
    dc->transparent_text = opaque ? 0 : 1;
}

void XrGDI::draw_text_rect(XrDCHandleRec* dc, const TCHAR* str, int left, int top, int right, int bottom,
                           int align, int str_len)
{
    // The size in the context as it is (a turned font turns it below): a
    // size kept is not laid out again before the turn.
    const XrSize size = cached_pixel_size(dc->layout, str, str_len);
    hold_text(dc->layout, str, str_len);
    const int w = size.width, h = size.height;
    int x = left, y = top;
    switch (align) {
    case RightTop:
        x = right - w;
        break;
    case CentreTop:
        x = (left + right) / 2 - w / 2;
        break;
    case LeftMiddle:
        y = (top + bottom) / 2 - h / 2;
        break;
    case RightMiddle:
        x = right - w;
        y = (top + bottom) / 2 - h / 2;
        break;
    case CentreMiddle:
        x = (left + right) / 2 - w / 2;
        y = (top + bottom) / 2 - h / 2;
        break;
    default:
        break;
    }
    if (dc->font != nullptr && dc->font->angle != 0) {
        PangoMatrix matrix = PANGO_MATRIX_INIT;
        pango_matrix_rotate(&matrix, dc->font->angle);
        // The same turn again (a halo's second pass, the text over it)
        // leaves the layout as it was laid out.
        const PangoMatrix* held = pango_context_get_matrix(dc->context);
        if (held == nullptr || std::memcmp(held, &matrix, sizeof matrix) != 0) {
            set_context_matrix(dc->context, &matrix);
            pango_layout_context_changed(dc->layout);
        }
        int w2 = 0, h2 = 0;
        pango_layout_get_pixel_size(dc->layout, &w2, &h2);
        if (w2 * matrix.yx >= 0)
            x += xr_trunc_coord(h2 * matrix.xy);
        else
            y += xr_trunc_coord(w2 * matrix.yx);
    } else if (pango_context_get_matrix(dc->context) != nullptr) {
        set_context_matrix(dc->context, nullptr);
        pango_layout_context_changed(dc->layout);
    }
    gdk_draw_layout_with_colors(dc->drawable, dc->gc, x, y, dc->layout, &dc->text_color,
                                dc->transparent_text ? nullptr : &dc->brush.color);
    if (XrDrawRecord::recording(dc))
        record_text(dc, str, str_len, x, y);
}

XrSize XrGDI::measure_text(XrFontHandleRec* font, const TCHAR* str, int str_len)
{
    if (font == nullptr)
        return XrSize(0, 0);
    PangoContext* context = measuring_context();
    const xr_text_extents::Probe probe = xr_text_extents::probe(context, font->desc, str, str_len);
    XrSize size;
    if (xr_text_extents::find(probe, size))
        return size;
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font->desc);
    layout_pixel_size(layout, str, str_len, &size.width, &size.height);
    g_object_unref(layout);
    xr_text_extents::insert(probe, size);
    return size;
}

void XrGDI::get_text_size(XrFontHandleRec* font, const TCHAR* str, int* width, int* height, int str_len)
{
    const XrSize size = measure_text(font, str, str_len);
    if (width != nullptr)
        *width = size.width;
    if (height != nullptr)
        *height = size.height;
}

void XrGDI::get_dc_text_size(XrDCHandleRec* dc, const TCHAR* str, int* width, int* height, int str_len)
{
    const XrSize size = cached_pixel_size(dc->layout, str, str_len);
    if (width != nullptr)
        *width = size.width;
    if (height != nullptr)
        *height = size.height;
}
