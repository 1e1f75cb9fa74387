// XrGDI without a display: every operation is logged (see xr_gdi_recording.h).
#include "common/gdi/recording/xr_gdi_recording.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "common/bmloader/xr_bitmap.h"
#include "common/gdi/xr_app_map_window.h"
#include "common/misc/xr_text.h"

using xr_gdi_maemo::g_last_font;

namespace {

// Adds a size to the handle record. get_dc_size and delete_dc cast a handle down to this type
// without a check, so a handle passed to them must have been made by xr_recording_dc.
struct XrRecordingDC : XrDCHandleRec {
    int width = 0;
    int height = 0;
};

// Filled by init_stock_objects; the stock getters hand out copies, so changing a returned pen or
// brush leaves these as they are.
XrPenHandle g_black_pen, g_white_pen;
XrBrushHandle g_black_brush, g_white_brush, g_hollow_brush;

// Keeps the low eight bits of each component and moves them into the high byte of GDK's 16-bit
// channel: 255 becomes 0xFF00 and 256 wraps to 0. rgb_of shifts back by the same eight bits, so a
// colour survives the round trip exactly.
GdkColor make_color(int r, int g, int b)
{
    GdkColor c{};
    c.red = static_cast<guint16>((r & 0xFF) << 8);
    c.green = static_cast<guint16>((g & 0xFF) << 8);
    c.blue = static_cast<guint16>((b & 0xFF) << 8);
    return c;
}

int rgb_of(const GdkColor& c) { return XrGDI::rgb(c.red >> 8, c.green >> 8, c.blue >> 8); }

// A negative len means the whole string, and a len past the end is cut to the end: for "abc", -1
// and 10 both give 3, and 2 gives 2. The string is measured first, so it must be null-terminated
// even when len is given.
int text_length(const TCHAR* str, int len)
{
    if (str == nullptr)
        return 0;
    const int n = static_cast<int>(std::wcslen(str));
    return len < 0 || len > n ? n : len;
}

// Returns the new entry so that the caller can attach points, rings or text, or null while
// recording is disabled. The entry copies the state of dc at this moment, which is why the setters
// below change dc first and log afterwards.
XrGdiCall* log(const char* name, const XrDCHandleRec* dc, std::initializer_list<long long> args = {})
{
    XrGdiCall* call = XrGdiRecording::instance().add(name, dc);
    if (call != nullptr)
        call->args.assign(args);
    return call;
}

// Accepts the null that log returns while recording is disabled, so the two calls can be nested. A
// null array or a count of zero or less leaves the entry without points.
void log_points(XrGdiCall* call, const XrPoint* points, int count)
{
    if (call != nullptr && points != nullptr && count > 0)
        call->points.assign(points, points + count);
}

// Copies the text into the entry, so the caller's string need not outlive the call. The length
// follows text_length: negative takes everything, too long is cut.
void log_text(XrGdiCall* call, const TCHAR* str, int len)
{
    if (call != nullptr && str != nullptr)
        call->text.assign(str, static_cast<size_t>(text_length(str, len)));
}

// The handle starts without a pixel buffer; scale_bitmap attaches one when its source has pixels.
// The caller owns the result and releases it with delete_bitmap, which frees the header allocated
// here as well.
XrBitmapHandleRec* new_bitmap_handle(int width, int height)
{
    auto* bm = new XrBitmapHandleRec{new XrBitmapHeader{}, nullptr, nullptr, nullptr, nullptr};
    bm->header->width = static_cast<std::uint32_t>(width);
    bm->header->height = static_cast<std::uint32_t>(height);
    return bm;
}

} // namespace

// --- The log --------------------------------------------------------------------

int XrGdiCall::pen_rgb() const { return rgb_of(pen.color); }
int XrGdiCall::brush_rgb() const { return rgb_of(brush.color); }

// Formats one entry on one line. A polyline through (1,2) and (3,4), with a black pen of width 1
// and a white brush, gives "draw_polyline(2;1,2 3,4) pen 000000/1 brush FFFFFF". Ring sizes, font
// and text colour are kept in the entry but not printed, so two entries differing only in those
// look the same here.
std::string XrGdiCall::to_string() const
{
    std::string s = name + "(";
    for (size_t i = 0; i < args.size(); ++i)
        s += (i ? "," : "") + std::to_string(args[i]);
    if (!points.empty()) {
        s += args.empty() ? "" : ";";
        for (size_t i = 0; i < points.size(); ++i)
            s += (i ? " " : "") + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
    }
    if (!text.empty()) {
        s += " \"";
        xr_append_utf8(s, text.c_str(), static_cast<int>(text.size()));
        s += "\"";
    }
    // Large enough for the longest case: two colours of eight hex digits, an eleven-character
    // width and the fixed words take 42 bytes with the terminator.
    char state[64];
    std::snprintf(state, sizeof state, ") pen %06X/%d brush %06X", static_cast<unsigned>(pen_rgb()), pen.width,
                  static_cast<unsigned>(brush_rgb()));
    return s + state;
}

// One log shared by all device contexts, created on first use; entries of different contexts are
// interleaved in call order and told apart by their dc.
XrGdiRecording& XrGdiRecording::instance()
{
    static XrGdiRecording recording;
    return recording;
}

XrGdiCall* XrGdiRecording::add(const char* name, const XrDCHandleRec* dc)
{
    // Only the logging stops while disabled. The drawing functions still update the device
    // context, so its state is right when recording is switched on again.
    if (!enabled)
        return nullptr;
    calls.emplace_back();
    XrGdiCall& call = calls.back();
    call.name = name;
    call.dc = dc;
    // Pen, brush and text colour are taken as they are now, so later selections on the same
    // context do not alter earlier entries. Without a dc the entry keeps its default state.
    if (dc != nullptr) {
        call.pen = dc->pen;
        call.brush = dc->brush;
        call.font = dc->font;
        call.text_color = static_cast<XrColorHandle>(rgb_of(dc->text_color));
    }
    return &call;
}

// The pointers refer to the log's own entries, in call order, and are valid only as long as those
// entries are. The name must match in full: "draw_polygon" does not find "draw_polygon_outlined".
std::vector<const XrGdiCall*> XrGdiRecording::find(const char* name) const
{
    std::vector<const XrGdiCall*> out;
    for (const XrGdiCall& c : calls)
        if (c.name == name)
            out.push_back(&c);
    return out;
}

int XrGdiRecording::count(const char* name) const
{
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const XrGdiCall& c) { return c.name == name; }));
}

std::string XrGdiRecording::dump() const
{
    std::string s;
    for (const XrGdiCall& c : calls)
        s += c.to_string() + "\n";
    return s;
}

// The new context has a null brush and a null pen, so set_pen_color and set_brush_color do nothing
// until a real pen or brush is selected. The caller owns it and frees it with delete_dc.
XrDCHandleRec* xr_recording_dc(int width, int height)
{
    auto* dc = new XrRecordingDC();
    dc->brush = XrBrushHandle{0, XrBrushHandle::NullMarker, {0, 0, 0, 0}};
    dc->pen = XrPenHandle{{0, 0, 0, 0}, 1, XrPenHandle::Null};
    dc->transparent_text = 1;
    dc->width = width;
    dc->height = height;
    return dc;
}

XrSize xr_recording_text_size(const XrFontHandleRec* font, const TCHAR* str, int len)
{
    int size = XrGDI::get_font_size(font);
    if (size <= 0)
        size = 10;
    const int n = text_length(str, len);
    // Integer division would make the characters of a size 1 font 0 wide (3 / 5); the lower bound
    // of 1 keeps text from vanishing in the layout.
    return XrSize(n * std::max(1, size * 3 / 5), n == 0 ? 0 : size * 5 / 4);
}

// --- Colours, pens and brushes ------------------------------------------------------

XrPenHandle XrGDI::create_pen(PenStyle style, int width, int r, int g, int b)
{
    XrPenHandle pen;
    pen.color = make_color(r, g, b);
    pen.width = width;
    // Styles 0, 2 and 4 become solid, 1 and 3 dashed, and any other the null style. select_pen
    // ignores a null pen, so selecting one keeps the previous pen.
    pen.style = style == 0 || style == 2 || style == 4 ? XrPenHandle::Solid
                : style == 1 || style == 3           ? XrPenHandle::Dashed
                                                      : XrPenHandle::Null;
    return pen;
}

XrBrushHandle XrGDI::create_brush(BrushStyle style, int r, int g, int b)
{
    XrBrushHandle brush;
    brush.color = make_color(r, g, b);
    brush.null_marker = 0;
    // Style 1 fills, and style 0 is a hollow brush that can be selected like any other. Other
    // styles also get the null marker, which makes select_brush skip them and keep the current
    // brush.
    brush.fill = style == 1 ? XrBrushHandle::SolidFill : XrBrushHandle::Hollow;
    if (style != 0 && style != 1)
        brush.null_marker = XrBrushHandle::NullMarker;
    return brush;
}

// A width of -1 takes the pen's own width; any other value overrides it in the context only, not
// in the pen passed in. A null pen changes nothing and leaves no entry.
void XrGDI::select_pen(XrDCHandleRec* dc, const XrPenHandle& pen, int width)
{
    if (pen.style == XrPenHandle::Null)
        return;
    dc->pen = pen;
    dc->pen.width = width == -1 ? pen.width : width;
    log("select_pen", dc, {rgb_of(pen.color), dc->pen.width, pen.style});
}

// Applies even to a null pen, unlike set_pen_color, and -1 has no special meaning here.
void XrGDI::set_pen_width(XrDCHandleRec* dc, int width)
{
    dc->pen.width = width;
    log("set_pen_width", dc, {width});
}

// Puts back a pen saved earlier, with its saved width. It appears in the log as a select_pen
// entry, or not at all if the saved pen was null, in which case the current pen stays.
void XrGDI::restore_pen(XrDCHandleRec* dc, const XrPenHandle& pen)
{
    if (pen.style != XrPenHandle::Null)
        select_pen(dc, pen, -1);
}

void XrGDI::restore_brush(XrDCHandleRec* dc, const XrBrushHandle& brush)
{
    if (brush.null_marker != XrBrushHandle::NullMarker)
        select_brush(dc, brush);
}

// Tests the null marker and not the fill, so a hollow brush is selected and logged while a null
// brush is ignored.
void XrGDI::select_brush(XrDCHandleRec* dc, const XrBrushHandle& brush)
{
    if (brush.null_marker == XrBrushHandle::NullMarker)
        return;
    dc->brush = brush;
    log("select_brush", dc, {rgb_of(brush.color), static_cast<long long>(brush.fill)});
}

// 0 is the black pen; every other value gives the white one.
XrPenHandle XrGDI::get_stock_pen(StockPen which) { return which == 0 ? g_black_pen : g_white_pen; }

XrBrushHandle XrGDI::get_stock_brush(StockBrush which)
{
    // 0 is black, 1 is white, and every other value gives the hollow brush.
    return which == 0 ? g_black_brush : which == 1 ? g_white_brush : g_hollow_brush;
}

// Must run before the stock getters are used, since they only copy these globals. Running it again
// assigns the same values.
void XrGDI::init_stock_objects()
{
    g_black_pen = create_pen(PenSolid, 1, 0, 0, 0);
    g_white_pen = create_pen(PenSolid, 1, 255, 255, 255);
    g_black_brush = create_brush(BrushSolid, 0, 0, 0);
    g_white_brush = create_brush(BrushSolid, 255, 255, 255);
    g_hollow_brush = create_brush(BrushHollow, 0, 0, 0);
}

// The stock objects are plain values in globals, so there is nothing to release.
void XrGDI::free_stock_objects() {}

// Without a real pen there is nothing to recolour, so no entry is written. The entry holds the
// components as passed, while the pen gets only their low eight bits: 256 is logged as 256 but
// stored as 0.
void XrGDI::set_pen_color(XrDCHandleRec* dc, int r, int g, int b)
{
    if (dc->pen.style == XrPenHandle::Null)
        return;
    dc->pen.color = make_color(r, g, b);
    log("set_pen_color", dc, {r, g, b});
}

void XrGDI::set_brush_color(XrDCHandleRec* dc, int r, int g, int b)
{
    // Only a solid brush takes a colour; a null or hollow one stays as it is and nothing is
    // logged.
    if (dc->brush.null_marker == XrBrushHandle::NullMarker || dc->brush.fill != XrBrushHandle::SolidFill)
        return;
    dc->brush.color = make_color(r, g, b);
    log("set_brush_color", dc, {r, g, b});
}

// The operation is not stored in the context, so later entries do not show it; a reader of the log
// has to look back for this entry.
void XrGDI::set_raster_op(XrDCHandleRec* dc, RasterOp op) { log("set_raster_op", dc, {op}); }

// --- Shapes -----------------------------------------------------------------------------

void XrGDI::draw_line(XrDCHandleRec* dc, int x1, int y1, int x2, int y2)
{
    log("draw_line", dc, {x1, y1, x2, y2});
}

void XrGDI::draw_polyline(XrDCHandleRec* dc, const XrPoint* points, int count)
{
    log_points(log("draw_polyline", dc, {count}), points, count);
}

// Recorded as the two-point lines it draws.
void XrGDI::draw_segments(XrDCHandleRec* dc, const XrPoint* ends, int count)
{
    if (ends == nullptr)
        return;
    // Segment i runs from ends[2 * i] to ends[2 * i + 1], so ends must hold twice count points: 3
    // segments read 6. A count of zero or less leaves no entry.
    for (int i = 0; i < count; ++i)
        draw_polyline(dc, ends + 2 * i, 2);
}

void XrGDI::draw_polygon(XrDCHandleRec* dc, const XrPoint* points, const int* ring_sizes, int ring_count)
{
    XrGdiCall* call = log("draw_polygon", dc, {ring_count});
    // With an array missing, the entry stays in the log with its ring count but without rings or
    // points.
    if (call == nullptr || points == nullptr || ring_sizes == nullptr)
        return;
    // The rings lie one after another in points, so their sizes add up to the number of points to
    // copy: sizes 4 and 3 copy 7. A negative size is recorded as given but adds nothing to the
    // sum.
    int total = 0;
    for (int i = 0; i < ring_count; ++i) {
        call->rings.push_back(ring_sizes[i]);
        total += std::max(ring_sizes[i], 0);
    }
    log_points(call, points, total);
}

void XrGDI::draw_polygon_outlined(XrDCHandleRec* dc, const XrPoint* points, const int* ring_sizes, int ring_count,
                                  bool outline, bool is_3d)
{
    XrGdiCall* call = log("draw_polygon_outlined", dc, {ring_count, outline ? 1 : 0, is_3d ? 1 : 0});
    if (call == nullptr || points == nullptr || ring_sizes == nullptr)
        return;
    // As in draw_polygon, the points of all rings are stored as one run, and the ring sizes are
    // what divides it again.
    int total = 0;
    for (int i = 0; i < ring_count; ++i) {
        call->rings.push_back(ring_sizes[i]);
        total += std::max(ring_sizes[i], 0);
    }
    log_points(call, points, total);
}

// Recorded as the call with its polygon count, then as the polygons it
// draws, each a draw_polygon_outlined.
void XrGDI::draw_polygons_outlined(XrDCHandleRec* dc, const XrPoint* points, const int* ring_sizes,
                                   const int* polygon_rings, int polygon_count, bool outline, bool is_3d)
{
    log("draw_polygons_outlined", dc, {polygon_count, outline ? 1 : 0, is_3d ? 1 : 0});
    // The entry above is already written, so a call with a missing array still shows up, with no
    // polygons after it.
    if (points == nullptr || ring_sizes == nullptr || polygon_rings == nullptr)
        return;
    draw_polygons_each(dc, points, ring_sizes, polygon_rings, polygon_count, outline, is_3d);
}

void XrGDI::draw_rectangle(XrDCHandleRec* dc, int left, int top, int right, int bottom)
{
    log("draw_rectangle", dc, {left, top, right, bottom});
}

void XrGDI::draw_ellipse(XrDCHandleRec* dc, int left, int top, int right, int bottom)
{
    log("draw_ellipse", dc, {left, top, right, bottom});
}

void XrGDI::draw_round_rect(XrDCHandleRec* dc, int left, int top, int right, int bottom, int border, int radius)
{
    log("draw_round_rect", dc, {left, top, right, bottom, border, radius});
}

// Only the three screen corners are recorded; the texture points and the bitmap are ignored. A
// non-null screen must hold at least three points.
void XrGDI::draw_textured_triangle(XrDCHandleRec* dc, const XrPoint* screen, const XrPoint*, XrBitmapHandleRec*)
{
    log_points(log("draw_textured_triangle", dc), screen, 3);
}

// --- Text and fonts ---------------------------------------------------------------------

void XrGDI::select_font(XrDCHandleRec* dc, XrFontHandleRec* font)
{
    if (font == nullptr)
        return;
    // The context and the global last font change together, here and in deselect_font. The global
    // is shared by all contexts, so it follows whichever one selected or deselected a font last.
    dc->font = font;
    g_last_font = font;
    log("select_font", dc, {get_font_size(font)});
}

void XrGDI::deselect_font(XrDCHandleRec* dc)
{
    dc->font = nullptr;
    g_last_font = nullptr;
    log("deselect_font", dc);
}

XrFontMetrics XrGDI::get_font_metrics(const XrFontHandleRec* font)
{
    const int size = font != nullptr ? get_font_size(font) : 10;
    // For a positive size the two values add up to the line height of xr_recording_text_size: size
    // 10 gives 10 and 2, and the height is 12. Change both formulas together.
    return XrFontMetrics(size, size / 4);
}

void XrGDI::set_text_color(XrDCHandleRec* dc, XrColorHandle color)
{
    dc->text_color = make_color(get_r(color), get_g(color), get_b(color));
    log("set_text_color", dc, {color});
}

// The context stores the opposite flag, so opaque text is transparent_text 0. A new context starts
// with transparent text.
void XrGDI::set_opaque_text(XrDCHandleRec* dc, bool opaque)
{
    dc->transparent_text = opaque ? 0 : 1;
    log("set_opaque_text", dc, {opaque ? 1 : 0});
}

// Logged only; nothing in the context remembers it, and measured text sizes do not change.
void XrGDI::set_text_underline(XrDCHandleRec* dc, bool on) { log("set_text_underline", dc, {on ? 1 : 0}); }

void XrGDI::draw_text(XrDCHandleRec* dc, const TCHAR* str, const XrRectangle& rect, int align, int str_len)
{
    log_text(log("draw_text", dc, {rect.left, rect.top, rect.right, rect.bottom, align}), str, str_len);
}

// Shares the name "draw_text" with the rectangle form, so a search by name finds both; this one
// has two arguments, the other five.
void XrGDI::draw_text(XrDCHandleRec* dc, const TCHAR* str, const XrPoint& point, int str_len)
{
    log_text(log("draw_text", dc, {point.x, point.y}), str, str_len);
}

void XrGDI::draw_text_rect(XrDCHandleRec* dc, const TCHAR* str, int left, int top, int right, int bottom, int align,
                           int str_len)
{
    log_text(log("draw_text_rect", dc, {left, top, right, bottom, align}), str, str_len);
}

// The text is recorded in the order given, with no reordering for right-to-left scripts, and
// always in full because there is no length parameter.
void XrGDI::draw_bidi_text(XrDCHandleRec* dc, const TCHAR* str, const XrRectangle& rect, int flags)
{
    log_text(log("draw_bidi_text", dc, {rect.left, rect.top, rect.right, rect.bottom, flags}), str, -1);
}

void XrGDI::draw_bidi_text(XrDCHandleRec* dc, const TCHAR* str, const XrPoint& point, int flag)
{
    log_text(log("draw_bidi_text", dc, {point.x, point.y, flag}), str, -1);
}

// The text is never wrapped, so the result is the height of a single line, or 0 for null or empty
// text.
int XrGDI::bidi_text_height(XrFontHandleRec* font, const TCHAR* str, int, int)
{
    return xr_recording_text_size(font, str, -1).height;
}

// Left and top are input and stay unchanged; only right and bottom are set. With left and top at
// 5, "abc" at size 10 gives right 23 and bottom 17.
void XrGDI::bidi_text_rect(XrFontHandleRec* font, const TCHAR* str, XrRectangle& rect, int)
{
    const XrSize size = xr_recording_text_size(font, str, -1);
    rect.right = rect.left + size.width;
    rect.bottom = rect.top + size.height;
}

// Without a font the size is 0 by 0, not the fallback of size 10 that xr_recording_text_size uses
// for sizes of zero or less.
XrSize XrGDI::measure_text(XrFontHandleRec* font, const TCHAR* str, int str_len)
{
    if (font == nullptr)
        return XrSize(0, 0);
    return xr_recording_text_size(font, str, str_len);
}

void XrGDI::get_text_size(XrFontHandleRec* font, const TCHAR* str, int* width, int* height, int str_len)
{
    const XrSize size = measure_text(font, str, str_len);
    if (width != nullptr)
        *width = size.width;
    if (height != nullptr)
        *height = size.height;
}

// Measures with the font selected in the context; either result pointer may be null if that value
// is not wanted.
void XrGDI::get_dc_text_size(XrDCHandleRec* dc, const TCHAR* str, int* width, int* height, int str_len)
{
    const XrSize size = xr_recording_text_size(dc->font, str, str_len);
    if (width != nullptr)
        *width = size.width;
    if (height != nullptr)
        *height = size.height;
}

void XrGDI::ellipsize_text(XrDCHandleRec* dc, XrString& text, int max_width)
{
    while (!text.is_empty() && xr_recording_text_size(dc->font, text.c_str(), -1).width > max_width) {
        text.remove_last_char();
        XrString shortened = text;
        shortened += L"...";
        if (xr_recording_text_size(dc->font, shortened.c_str(), -1).width <= max_width) {
            text = shortened;
            break;
        }
    }
}

// --- Bitmaps ----------------------------------------------------------------------------------

XrBitmapHandleRec* XrGDI::create_bitmap(XrDCHandleRec*, int width, int height)
{
    // The bitmap gets a size but no pixels, so get_bitmap_pixel returns 0 for it. A width or
    // height of zero or less gives null.
    return width > 0 && height > 0 ? new_bitmap_handle(width, height) : nullptr;
}

// No image is read from a file or resource in this backend: the loaders return null, so callers
// take their path for a missing image.
XrBitmapHandleRec* XrGDI::load_bitmap(const TCHAR*, int) { return nullptr; }
XrBitmapHandleRec* XrGDI::load_bitmap_deferred(const TCHAR*, int) { return nullptr; }
bool XrGDI::decode_bitmap(const XrBitmapHandleRec* bitmap)
{
    // Decodes nothing, only reports whether the bitmap is usable as it stands: it must exist, not
    // be the shared placeholder, and have no source file set.
    return bitmap != nullptr && bitmap != unsupported_bitmap() && bitmap->source_file == nullptr;
}
// Always fails and leaves the two size results untouched, so callers must not read them after
// false.
bool XrGDI::read_bitmap_size(const TCHAR*, int, int&, int&) { return false; }

bool XrGDI::load_image_file(const TCHAR*, XrBitmapHandleRec*&, XrBitmapHandleRec*&) { return false; }

void XrGDI::delete_bitmap(XrBitmapHandleRec* bitmap)
{
    // The placeholder and its header are static objects, so they must never reach delete; they are
    // recognised by address.
    if (bitmap == nullptr || bitmap == unsupported_bitmap())
        return;
    delete bitmap->header;
    delete[] bitmap->buffer;
    delete bitmap;
}

// Either result pointer may be null. For a null bitmap it returns false and writes neither value.
bool XrGDI::get_bitmap_size(const XrBitmapHandleRec* bitmap, int* width, int* height)
{
    if (bitmap == nullptr)
        return false;
    if (width != nullptr)
        *width = static_cast<int>(bitmap->header->width);
    if (height != nullptr)
        *height = static_cast<int>(bitmap->header->height);
    return true;
}

// Returns the same static object each time, so callers can test for it by comparing pointers. It
// belongs to no caller.
XrBitmapHandleRec* XrGDI::unsupported_bitmap()
{
    static XrBitmapHeader header{};
    static XrBitmapHandleRec placeholder{&header, nullptr, nullptr, nullptr, nullptr};
    return &placeholder;
}

void XrGDI::draw_bitmap_masked(XrDCHandleRec* dc, int left, int top, int right, int bottom, XrBitmapHandleRec*,
                               int sx, int sy, XrBitmapHandleRec* mask)
{
    // The entry does not say which bitmap was drawn; of the mask it records only whether there was
    // one.
    log("draw_bitmap_masked", dc, {left, top, right, bottom, sx, sy, mask != nullptr ? 1 : 0});
}

void XrGDI::draw_to_bitmap(XrBitmapHandleRec*, int x, int y, int width, int height, XrDCHandleRec* dc, int sx, int sy,
                           void*)
{
    // Logged against the source context; the target bitmap is neither changed nor named in the
    // entry.
    log("draw_to_bitmap", dc, {x, y, width, height, sx, sy});
}

XrColorHandle XrGDI::get_bitmap_pixel(const XrBitmapHandleRec* bitmap, int x, int y)
{
    if (bitmap == nullptr || bitmap->buffer == nullptr || bitmap->header->width == 0 || bitmap->header->height == 0)
        return 0;
    const int w = static_cast<int>(bitmap->header->width), h = static_cast<int>(bitmap->header->height);
    // A position outside the bitmap reads the nearest edge pixel. Both sizes are known to be
    // non-zero here, which keeps the upper bound from falling below 0.
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    // Rows are packed with three bytes a pixel and no padding: in a bitmap 4 wide, pixel (2, 1)
    // starts at byte (1 * 4 + 2) * 3 = 18.
    const BYTE* p = bitmap->buffer + (static_cast<size_t>(y) * w + x) * 3;
    return rgb(p[0], p[1], p[2]);
}

GdkPixbuf* XrGDI::bitmap_to_pixbuf(const XrBitmapHandleRec*, int, int, int, int) { return nullptr; }

// Nearest pixels of the RGB buffer (none without one); the mask is not kept.
XrBitmapHandleRec* XrGDI::scale_bitmap(const XrBitmapHandleRec* bitmap, const XrBitmapHandleRec*, int width,
                                       int height)
{
    if (bitmap == nullptr || bitmap->header == nullptr || width <= 0 || height <= 0)
        return nullptr;
    const int w = static_cast<int>(bitmap->header->width), h = static_cast<int>(bitmap->header->height);
    if (w <= 0 || h <= 0)
        return nullptr;
    XrBitmapHandleRec* out = new_bitmap_handle(width, height);
    if (bitmap->buffer != nullptr) {
        // The cast comes first so that the whole product is computed as size_t. The array form of
        // new matches the delete[] in delete_bitmap.
        out->buffer = new BYTE[static_cast<size_t>(width) * height * 3];
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Integer division picks the source pixel: scaling a width of 2 to 4 reads columns
                // 0, 0, 1, 1, and 4 to 2 reads columns 0 and 2. As x stays below width, the column
                // stays below w, and likewise for rows.
                const BYTE* from = bitmap->buffer + (static_cast<size_t>(y * h / height) * w + x * w / width) * 3;
                BYTE* to = out->buffer + (static_cast<size_t>(y) * width + x) * 3;
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
            }
    }
    return out;
}

// --- Device contexts ------------------------------------------------------------------------

XrDCHandleRec* XrGDI::create_memory_dc(XrDCHandleRec*, int width, int height, int, int, int)
{
    // The new context takes nothing from the one passed in, neither its pen, brush nor font. The
    // caller frees it with delete_dc.
    return width > 0 && height > 0 ? xr_recording_dc(width, height) : nullptr;
}

// Deletes through the type xr_recording_dc allocated, so the cast must stay. Null is allowed and
// does nothing.
void XrGDI::delete_dc(XrDCHandleRec* dc) { delete static_cast<XrRecordingDC*>(dc); }

void XrGDI::get_dc_size(XrDCHandleRec* dc, int* width, int* height)
{
    const auto* rdc = static_cast<XrRecordingDC*>(dc);
    if (width != nullptr)
        *width = rdc->width;
    if (height != nullptr)
        *height = rdc->height;
}

void XrGDI::bit_blt(XrDCHandleRec* dc, int left, int top, int right, int bottom, XrDCHandleRec*, int sx, int sy)
{
    // Logged against the target context; the source context is not recorded, only the position
    // read from it.
    log("bit_blt", dc, {left, top, right, bottom, sx, sy});
}

void XrGDI::set_clip_rect(XrDCHandleRec* dc, const XrRectangle& rect)
{
    // The clip is stored but filters nothing: later drawing is logged in full even when it lies
    // outside. Entries do not copy the clip, so it has to be read from this one.
    dc->clip = rect;
    log("set_clip_rect", dc, {rect.left, rect.top, rect.right, rect.bottom});
}

void XrGDI::clear_clip_rect(XrDCHandleRec* dc)
{
    dc->clip = XrRectangle();
    log("clear_clip_rect", dc);
}

// Calls are logged at once, so there is no queued drawing to wait for.
void XrGDI::flush_and_wait(XrDCHandleRec*, int) {}

XrDCHandleRec* XrGDI::get_window_dc(XrMapWindow* window, int)
{
    // Window contexts come from the registered source, and without one the result is null. Neither
    // getting nor releasing a window context is logged.
    XrAppMapWindowSource* source = get_app_map_window_source();
    return source != nullptr ? source->get_window_dc(window) : nullptr;
}

void XrGDI::release_window_dc(XrMapWindow* window, XrDCHandleRec* dc, int)
{
    // Hands the context back to the source instead of deleting it here; without a source nothing
    // happens.
    if (XrAppMapWindowSource* source = get_app_map_window_source())
        source->release_window_dc(window, dc);
}
