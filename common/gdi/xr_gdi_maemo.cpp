// XrGDI on GDK 2, Pango and GdkPixbuf: pens, brushes and device contexts
// (shapes, text and bitmaps are in the files beside it).
#include "common/gdi/xr_gdi.h"

#include <unistd.h>

#include <algorithm>

#include "common/gdi/xr_app_map_window.h"

namespace xr_gdi_maemo {

// Keeps pens and brushes as plain value records and applies them to the GC of a device context.
// Selecting copies the record into the context, and later colour and width changes work on that
// copy. A memory context starts as a copy of a reference context, with its own pixmap but the same
// GC, so GC settings made through one show in the other. Window contexts are borrowed from the map
// window source and go back to it.
GdkColor make_color(int r, int g, int b)
{
    GdkColor c;
    c.pixel = 0;
    // GDK channels have 16 bits; the 8-bit value goes into the high byte, so 255 becomes 0xFF00.
    // Higher bits of the argument are dropped: 256 counts as 0.
    c.red = static_cast<guint16>((r & 0xFF) << 8);
    c.green = static_cast<guint16>((g & 0xFF) << 8);
    c.blue = static_cast<guint16>((b & 0xFF) << 8);
    // Without a display (a program that reads maps and draws nothing) a
    // colour is only described: its true-colour pixel, nothing allocated.
    if (gdk_display_get_default() == nullptr) {
        // Red is in the high byte: 255, 128, 0 gives 0xFF8000.
        c.pixel = static_cast<guint32>((r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF));
        return c;
    }
    // The last argument accepts the closest colour when the exact one is not available. g_error
    // ends the program, so a failed allocation never reaches the return.
    if (!gdk_colormap_alloc_color(gdk_colormap_get_system(), &c, FALSE, TRUE))
        g_error("Couldn't allocate color");
    return c;
}

GdkColor make_color(XrColorHandle color)
{
    return make_color(XrGDI::get_r(color), XrGDI::get_g(color), XrGDI::get_b(color));
}

} // namespace xr_gdi_maemo

using namespace xr_gdi_maemo;

namespace {

// Null until init_stock_objects has run; selecting a stock pen or brush before that changes
// nothing.
XrPenHandle g_black_pen = {{0, 0, 0, 0}, 1, XrPenHandle::Null};
XrPenHandle g_white_pen = {{0, 0, 0, 0}, 1, XrPenHandle::Null};
XrBrushHandle g_black_brush = {0, XrBrushHandle::NullMarker, {0, 0, 0, 0}};
XrBrushHandle g_white_brush = {0, XrBrushHandle::NullMarker, {0, 0, 0, 0}};
XrBrushHandle g_hollow_brush = {0, XrBrushHandle::NullMarker, {0, 0, 0, 0}};

// A line width the platform accepts: 0 (thin) to 32767.
int gc_line_width(int width)
{
    return std::clamp(width, 0, 32767);
}

} // namespace

// ---------------------------------------------------------------------------
// Pens and brushes

XrPenHandle XrGDI::create_pen(PenStyle style, int width, int r, int g, int b)
{
    XrPenHandle pen;
    pen.color = make_color(r, g, b);
    pen.width = width;
    // PenDot and 4 come out solid, PenDashDot as a plain dash. A style outside the cases gives a
    // null pen, which select_pen ignores.
    switch (static_cast<int>(style)) {
    case PenSolid:
    case PenDot:
    case 4:
        pen.style = XrPenHandle::Solid;
        break;
    case PenDash:
    case PenDashDot:
        pen.style = XrPenHandle::Dashed;
        break;
    default:
        pen.style = XrPenHandle::Null;
        break;
    }
    return pen;
}

XrBrushHandle XrGDI::create_brush(BrushStyle style, int r, int g, int b)
{
    XrBrushHandle brush;
    brush.color = make_color(r, g, b);
    brush.null_marker = 0;
    // A hollow brush can be selected and replaces the one in the context. An unknown style is also
    // marked null, so select_brush skips it and the earlier brush stays.
    if (style == BrushHollow) {
        brush.fill = XrBrushHandle::Hollow;
    } else if (style == BrushSolid) {
        brush.fill = XrBrushHandle::SolidFill;
    } else {
        brush.fill = XrBrushHandle::Hollow;
        brush.null_marker = XrBrushHandle::NullMarker;
    }
    return brush;
}

void XrGDI::select_pen(XrDCHandleRec* dc, const XrPenHandle& pen, int width)
{
    if (is_null_pen(pen))
        return;
    dc->pen = pen;
    // -1 means the pen's own width. The context remembers the width as asked for, while the GC
    // gets the clamped one.
    const int line_width = width == -1 ? pen.width : width;
    dc->pen.width = line_width;
    const int gc_width = gc_line_width(line_width);
    // Pen and brush share the GC's one foreground, so whichever was selected last decides the
    // colour drawn.
    gdk_gc_set_foreground(dc->gc, &dc->pen.color);
    if (pen.style == XrPenHandle::Dashed) {
        // GDK dash lengths are 1..127 pixels; 64 bits for any width.
        const int dash = static_cast<int>(std::clamp<long long>(width * 30LL / 9 + 7, 1, 127));
        set_gc_dashes(dc->gc, dash);
        gdk_gc_set_line_attributes(dc->gc, gc_width, GDK_LINE_ON_OFF_DASH, GDK_CAP_BUTT, GDK_JOIN_MITER);
    } else {
        gdk_gc_set_line_attributes(dc->gc, gc_width, GDK_LINE_SOLID, GDK_CAP_ROUND, GDK_JOIN_ROUND);
    }
}

void XrGDI::set_pen_width(XrDCHandleRec* dc, int width)
{
    // Colour and dash lengths stay as they are in the GC; just the width, the line kind and the
    // cap and join styles are set again.
    dc->pen.width = width;
    const GdkLineStyle style = dc->pen.style == XrPenHandle::Dashed ? GDK_LINE_ON_OFF_DASH : GDK_LINE_SOLID;
    gdk_gc_set_line_attributes(dc->gc, gc_line_width(width), style, GDK_CAP_ROUND, GDK_JOIN_ROUND);
}

void XrGDI::restore_pen(XrDCHandleRec* dc, const XrPenHandle& pen)
{
    // A pen saved from dc->pen carries the width it was selected with, so -1 brings that width
    // back.
    if (!is_null_pen(pen))
        select_pen(dc, pen, -1);
}

void XrGDI::restore_brush(XrDCHandleRec* dc, const XrBrushHandle& brush)
{
    if (!is_null_brush(brush))
        select_brush(dc, brush);
}

void XrGDI::select_brush(XrDCHandleRec* dc, const XrBrushHandle& brush)
{
    if (is_null_brush(brush))
        return;
    dc->brush = brush;
    // A hollow brush is just recorded: the GC keeps its colours and fill.
    if (brush.fill == XrBrushHandle::SolidFill) {
        gdk_gc_set_fill(dc->gc, GDK_SOLID);
        gdk_gc_set_foreground(dc->gc, &dc->brush.color);
        gdk_gc_set_background(dc->gc, &dc->brush.color);
    }
}

XrPenHandle XrGDI::get_stock_pen(StockPen which)
{
    return which == StockBlackPen ? g_black_pen : g_white_pen;
}

XrBrushHandle XrGDI::get_stock_brush(StockBrush which)
{
    if (which == StockBlackBrush)
        return g_black_brush;
    if (which == StockWhiteBrush)
        return g_white_brush;
    return g_hollow_brush;
}

void XrGDI::init_stock_objects()
{
    // Colours are made here, so with no display open the stock objects hold composed pixels
    // instead of allocated ones until the next call.
    g_black_pen = create_pen(PenSolid, 1, 0, 0, 0);
    g_white_pen = create_pen(PenSolid, 1, 255, 255, 255);
    g_black_brush = create_brush(BrushSolid, 0, 0, 0);
    g_white_brush = create_brush(BrushSolid, 255, 255, 255);
    g_hollow_brush = create_brush(BrushHollow, 0, 0, 0);
}

void XrGDI::free_stock_objects()
{
    // Value records: nothing to free.
}

void XrGDI::set_pen_color(XrDCHandleRec* dc, int r, int g, int b)
{
    if (is_null_pen(dc->pen))
        return;
    dc->pen.color = make_color(r, g, b);
    // Takes over the foreground even when a brush was selected after the pen.
    gdk_gc_set_foreground(dc->gc, &dc->pen.color);
}

void XrGDI::set_brush_color(XrDCHandleRec* dc, int r, int g, int b)
{
    // Hollow and null brushes have no colour to draw with, so the GC is left alone.
    if (!is_solid_brush(dc->brush))
        return;
    dc->brush.color = make_color(r, g, b);
    gdk_gc_set_foreground(dc->gc, &dc->brush.color);
    gdk_gc_set_background(dc->gc, &dc->brush.color);
}

void XrGDI::set_raster_op(XrDCHandleRec* dc, RasterOp op)
{
    // An op other than RopXor and RopAnd means a plain copy. The setting stays in the GC until the
    // next call.
    gdk_gc_set_function(dc->gc, op == RopXor ? GDK_XOR : op == RopAnd ? GDK_AND : GDK_COPY);
}

// ---------------------------------------------------------------------------
// Device contexts

XrDCHandleRec* XrGDI::create_memory_dc(XrDCHandleRec* reference, int width, int height, int, int x, int y)
{
    XrMapWindow* window = nullptr;
    XrDCHandleRec* window_dc = nullptr;
    // Without a reference the application's map window stands in. Its context is borrowed until
    // the pixels are copied, then released below, also when no memory context was made.
    if (reference == nullptr) {
        window = get_app_map_window();
        window_dc = window != nullptr ? get_window_dc(window) : nullptr;
        reference = window_dc;
    }
    XrDCHandleRec* dc = nullptr;
    if (reference != nullptr && width > 0 && height > 0) {
        GdkPixmap* pixmap = gdk_pixmap_new(reference->drawable, width, height, -1);
        // Copying the record copies its pointers. The layout gets a reference of its own, which
        // delete_dc drops; the GC remains the reference context's, and delete_dc does not touch
        // it.
        dc = new XrDCHandleRec(*reference);
        g_object_ref(dc->layout);
        dc->drawable = pixmap;
        dc->owns_drawable = 1;
        if (GdkColormap* colormap = gdk_drawable_get_colormap(reference->drawable)) {
            if (gdk_drawable_get_colormap(pixmap) != colormap)
                gdk_drawable_set_colormap(pixmap, colormap);
        }
        // The new pixmap starts with the reference's pixels from (x, y) on. The copy runs through
        // the reference's GC, so a clip there would cut it; draw_bitmap_masked lifts the clip
        // first for that reason.
        gdk_draw_drawable(pixmap, reference->gc, reference->drawable, x, y, 0, 0, width, height);
    }
    if (window_dc != nullptr)
        release_window_dc(window, window_dc);
    return dc;
}

void XrGDI::delete_dc(XrDCHandleRec* dc)
{
    if (dc == nullptr)
        return;
    if (dc->layout != nullptr)
        g_object_unref(dc->layout);
    // A context that does not own its drawable leaves it to the owner.
    if (dc->owns_drawable && dc->drawable != nullptr)
        g_object_unref(dc->drawable);
    delete dc;
}

void XrGDI::get_dc_size(XrDCHandleRec* dc, int* width, int* height)
{
    int w = 0, h = 0;
    gdk_drawable_get_size(dc->drawable, &w, &h);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

void XrGDI::bit_blt(XrDCHandleRec* dc, int left, int top, int right, int bottom, XrDCHandleRec* source, int sx,
                    int sy)
{
    // GDK reads a width or height of -1 as "to the edge": an empty area copies nothing.
    if (right <= left || bottom <= top)
        return;
    // right and bottom are exclusive: left 10 and right 14 copy 4 columns. The clip and raster op
    // of dc's GC apply.
    gdk_draw_drawable(dc->drawable, dc->gc, source->drawable, sx, sy, left, top, right - left, bottom - top);
}

void XrGDI::set_clip_rect(XrDCHandleRec* dc, const XrRectangle& rect)
{
    // Remembered beside the GC because draw_bitmap_masked replaces the GC's clip with a mask and
    // sets this rectangle again afterwards.
    dc->clip = rect;
    GdkRectangle r = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    gdk_gc_set_clip_rectangle(dc->gc, &r);
}

void XrGDI::clear_clip_rect(XrDCHandleRec* dc)
{
    dc->clip = XrRectangle();
    gdk_gc_set_clip_rectangle(dc->gc, nullptr);
}

void XrGDI::flush_and_wait(XrDCHandleRec* dc, int ms)
{
    // Flushing sends the queued requests without waiting for them to be carried out; the pause, 20
    // ms being 20000 microseconds, gives them time.
    gdk_display_flush(gdk_drawable_get_display(dc->drawable));
    if (ms > 0)
        usleep(static_cast<useconds_t>(ms) * 1000);
}

XrDCHandleRec* XrGDI::get_window_dc(XrMapWindow* window, int)
{
    // Null when no source is installed, so callers have to expect no context; create_memory_dc
    // then returns null too.
    XrAppMapWindowSource* source = get_app_map_window_source();
    return source != nullptr ? source->get_window_dc(window) : nullptr;
}

void XrGDI::release_window_dc(XrMapWindow* window, XrDCHandleRec* dc, int)
{
    if (XrAppMapWindowSource* source = get_app_map_window_source())
        source->release_window_dc(window, dc);
}
