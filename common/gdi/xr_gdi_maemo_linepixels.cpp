// XrGDI on GDK 2: short wide lines drawn as the X server's own pixels.
//
// The pixels the server draws for a wide line depend on the line's vector,
// width, cap style and dashes (which restart at each segment), not on where
// it starts. A shape drawn for the first time is drawn as a line and noted;
// when the program is idle the server draws the noted shapes into a scratch
// bitmap, each twice, at places of different parity, and the covered
// pixels are kept as a row of bits per pixel row (a shape whose two copies
// differ stays a line). A list of short segments of one pen is then drawn
// as the union of their kept pixels, one filled rectangle per run of that
// union: the same pixels, without one wide-line rasterization (and its
// allocations) per segment in the server, and no frame waits for the
// server to draw shapes for it.
#include "common/gdi/xr_gdi.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// Shapes kept: |dx|, |dy| up to MAX_REACH, widths 1 to MAX_WIDTH.
constexpr int MAX_REACH = 16;
constexpr int MAX_WIDTH = 16;
constexpr int SPAN = 2 * MAX_REACH + 1;
// A scratch cell holds one copy of a shape, its start at (CELL_ORIGIN,
// CELL_ORIGIN) or one pixel further for the second copy: room for the
// farthest reach plus a cap of the widest line on every side. A shape
// touching the cell's edge stays a line.
constexpr int CELL = 64;
constexpr int CELL_ORIGIN = 31;
constexpr int CELLS_ACROSS = 16;
constexpr int SHAPES_PER_SCRATCH = 256;
// Lists shorter than this are left to the server's lines.
constexpr std::size_t MIN_SEGMENTS = 16;

// Entry of a shape: not yet drawn, stays a line, noted to be learnt, or
// FIRST_KEPT + its place in the pool.
constexpr std::int32_t UNKNOWN = 0;
constexpr std::int32_t AS_LINE = 1;
constexpr std::int32_t WANTED = 2;
constexpr std::int32_t FIRST_KEPT = 3;

const char* const DASH_KEY = "xr-dash-length";
std::uint64_t g_drawn_as_pixels = 0;

// What a line's pixels depend on besides its vector: the pen's width, cap
// style and dashes (on-off dashes of one length from offset 0, or none).
struct LineStyle {
    int width, cap, dash;
    std::uint32_t key() const
    {
        return static_cast<std::uint32_t>(width) | static_cast<std::uint32_t>(cap) << 8 |
               static_cast<std::uint32_t>(dash) << 12;
    }
};

struct ShapeVector {
    int dx, dy;
};

// A kept shape: its first row and leftmost column relative to the line's
// start, its row count, then a word a row, bit 0 the leftmost column.
struct ShapeHeader {
    int top, left, rows;
};

class ShapeCache {
public:
    // The entries of a style's shapes, by vector (see entry_index).
    std::vector<std::int32_t>& entries(const LineStyle& style)
    {
        std::vector<std::int32_t>& block = blocks[style.key()];
        if (block.empty())
            block.assign(SPAN * SPAN, UNKNOWN);
        return block;
    }
    // The index of a vector's entry; -1 out of the kept range.
    static int entry_index(int dx, int dy)
    {
        if (dx < -MAX_REACH || dx > MAX_REACH || dy < -MAX_REACH || dy > MAX_REACH)
            return -1;
        return (dy + MAX_REACH) * SPAN + dx + MAX_REACH;
    }

    const std::uint64_t* shape(std::int32_t entry, ShapeHeader& header) const
    {
        const std::uint64_t* at = pool.data() + (entry - FIRST_KEPT);
        header.top = static_cast<std::int8_t>(at[0] & 0xFF);
        header.left = static_cast<std::int8_t>(at[0] >> 8 & 0xFF);
        header.rows = static_cast<int>(at[0] >> 16 & 0xFF);
        return at + 1;
    }

    // Notes a shape to be learnt when the program is idle.
    void want(GdkDrawable* drawable, const LineStyle& style, std::int32_t& entry, ShapeVector vector);

private:
    struct Wanted {
        LineStyle style;
        ShapeVector vector;
    };
    std::vector<Wanted> wanted;
    GdkScreen* screen = nullptr;
    guint idle_source = 0;

    // Learns up to one scratch bitmap of the wanted shapes, in the idle
    // source; false when none are left.
    static gboolean learn_wanted(gpointer cache);
    // Draws the shapes with the server and keeps their pixels.
    void learn(const Wanted* shapes, std::size_t count);

    std::unordered_map<std::uint32_t, std::vector<std::int32_t>> blocks;
    std::vector<std::uint64_t> pool;
    std::vector<std::uint64_t> copies[2];

    // One copy in the pool's layout, relative to its origin; false when a
    // pixel touches the cell's edge (the shape may reach beyond it).
    static bool read_copy(const XImage* image, int cell_x, int cell_y, int origin, std::vector<std::uint64_t>& out);
};

// The 64 pixels of a bitmap row from x (a multiple of 8), bit 0 the first.
std::uint64_t row_bits(const XImage* image, int x, int y)
{
    std::uint64_t bits = 0;
    // Units of one byte, or units whose byte order is their bit order, are
    // read a byte at a time; others through Xlib.
    if (image->bitmap_unit == 8 || image->byte_order == image->bitmap_bit_order) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(image->data) +
                            static_cast<std::ptrdiff_t>(y) * image->bytes_per_line + x / 8;
        for (int i = 0; i < 8; ++i) {
            unsigned b = bytes[i];
            if (image->bitmap_bit_order == MSBFirst) {
                b = ((b & 0xF0u) >> 4) | ((b & 0x0Fu) << 4);
                b = ((b & 0xCCu) >> 2) | ((b & 0x33u) << 2);
                b = ((b & 0xAAu) >> 1) | ((b & 0x55u) << 1);
            }
            bits |= static_cast<std::uint64_t>(b) << (8 * i);
        }
        return bits;
    }
    for (int i = 0; i < 64; ++i)
        if (XGetPixel(const_cast<XImage*>(image), x + i, y) != 0)
            bits |= std::uint64_t{1} << i;
    return bits;
}

bool ShapeCache::read_copy(const XImage* image, int cell_x, int cell_y, int origin, std::vector<std::uint64_t>& out)
{
    constexpr std::uint64_t edges = std::uint64_t{1} | std::uint64_t{1} << (CELL - 1);
    out.assign(1, 0);
    int first = -1, last = -1, left = CELL;
    for (int y = 0; y < CELL; ++y) {
        const std::uint64_t bits = row_bits(image, cell_x, cell_y + y);
        out.push_back(bits);
        if (bits == 0)
            continue;
        if ((bits & edges) != 0 || y == 0 || y == CELL - 1)
            return false;
        if (first < 0)
            first = y;
        last = y;
        left = std::min(left, std::countr_zero(bits));
    }
    if (first < 0) {
        out.assign(1, 0); // nothing drawn: no rows
        return true;
    }
    // Rows first..last, shifted to the leftmost column.
    for (int y = first; y <= last; ++y)
        out[static_cast<std::size_t>(1 + y - first)] = out[static_cast<std::size_t>(1 + y)] >> left;
    out.resize(static_cast<std::size_t>(1 + last - first + 1));
    out[0] = static_cast<std::uint8_t>(first - origin) |
             static_cast<std::uint64_t>(static_cast<std::uint8_t>(left - origin)) << 8 |
             static_cast<std::uint64_t>(last - first + 1) << 16;
    return true;
}

void ShapeCache::want(GdkDrawable* drawable, const LineStyle& style, std::int32_t& entry, ShapeVector vector)
{
    entry = WANTED;
    wanted.push_back(Wanted{style, vector});
    if (screen == nullptr)
        screen = gdk_drawable_get_screen(drawable);
    if (idle_source == 0)
        idle_source = g_idle_add_full(G_PRIORITY_LOW, learn_wanted, this, nullptr);
}

gboolean ShapeCache::learn_wanted(gpointer data)
{
    auto* cache = static_cast<ShapeCache*>(data);
    std::vector<Wanted>& list = cache->wanted;
    const std::size_t count = std::min<std::size_t>(SHAPES_PER_SCRATCH, list.size());
    // The last ones noted first; one style after another.
    const auto first = list.end() - static_cast<std::ptrdiff_t>(count);
    std::stable_sort(first, list.end(), [](const Wanted& a, const Wanted& b) { return a.style.key() < b.style.key(); });
    cache->learn(&*first, count);
    list.erase(first, list.end());
    if (!list.empty())
        return TRUE;
    cache->idle_source = 0;
    return FALSE;
}

void ShapeCache::learn(const Wanted* shapes, std::size_t count)
{
    // Two cells a shape, side by side.
    const int cells = static_cast<int>(2 * count);
    const int width = CELL * CELLS_ACROSS;
    const int height = CELL * ((cells + CELLS_ACROSS - 1) / CELLS_ACROSS);
    GdkPixmap* scratch = gdk_pixmap_new(gdk_screen_get_root_window(screen), width, height, 1);
    GdkGC* gc = gdk_gc_new(scratch);
    GdkColor colour{};
    colour.pixel = 0;
    gdk_gc_set_foreground(gc, &colour);
    gdk_draw_rectangle(scratch, gc, TRUE, 0, 0, width, height);
    colour.pixel = 1;
    gdk_gc_set_foreground(gc, &colour);
    std::uint32_t style_key = ~std::uint32_t{0};
    for (std::size_t i = 0; i < count; ++i) {
        const LineStyle& style = shapes[i].style;
        if (style.key() != style_key) {
            style_key = style.key();
            if (style.dash > 0)
                xr_gdi_maemo::set_gc_dashes(gc, style.dash);
            gdk_gc_set_line_attributes(gc, style.width, style.dash > 0 ? GDK_LINE_ON_OFF_DASH : GDK_LINE_SOLID,
                static_cast<GdkCapStyle>(style.cap), GDK_JOIN_MITER);
        }
        const ShapeVector& v = shapes[i].vector;
        for (int copy = 0; copy < 2; ++copy) {
            const int cell = static_cast<int>(2 * i) + copy;
            const int x = CELL * (cell % CELLS_ACROSS) + CELL_ORIGIN + copy;
            const int y = CELL * (cell / CELLS_ACROSS) + CELL_ORIGIN + copy;
            GdkSegment segment{x, y, x + v.dx, y + v.dy};
            gdk_draw_segments(scratch, gc, &segment, 1);
        }
    }
    XImage* image = XGetImage(GDK_DRAWABLE_XDISPLAY(scratch), GDK_PIXMAP_XID(scratch), 0, 0,
        static_cast<unsigned>(width), static_cast<unsigned>(height), 1, XYPixmap);
    for (std::size_t i = 0; i < count; ++i) {
        const ShapeVector& v = shapes[i].vector;
        std::int32_t& e = entries(shapes[i].style)[static_cast<std::size_t>(entry_index(v.dx, v.dy))];
        bool same = image != nullptr;
        for (int copy = 0; copy < 2 && same; ++copy) {
            const int cell = static_cast<int>(2 * i) + copy;
            same = read_copy(
                image, CELL * (cell % CELLS_ACROSS), CELL * (cell / CELLS_ACROSS), CELL_ORIGIN + copy, copies[copy]);
        }
        if (!same || copies[0] != copies[1]) {
            e = AS_LINE;
            continue;
        }
        e = static_cast<std::int32_t>(pool.size()) + FIRST_KEPT;
        pool.insert(pool.end(), copies[0].begin(), copies[0].end());
    }
    if (image != nullptr)
        XDestroyImage(image);
    g_object_unref(gc);
    g_object_unref(scratch);
}

ShapeCache& shape_cache()
{
    static ShapeCache cache;
    return cache;
}

// The union of the shapes drawn, a bit a pixel of the drawable (a word to
// spare after the last row); the rows and words touched are remembered so
// that reading and clearing cost what was drawn.
class PixelMask {
public:
    void begin(int w, int h)
    {
        width = w;
        height = h;
        words = (w + 63) / 64;
        const std::size_t size = static_cast<std::size_t>(words) * static_cast<std::size_t>(h) + 1;
        if (bits.size() < size)
            bits.assign(size, 0);
        row_lo = h;
        row_hi = -1;
        word_lo = words;
        word_hi = -1;
    }

    // Sets the pixels of a kept shape whose line starts at (x, y), cut to
    // the drawable.
    void add_shape(int x, int y, const ShapeHeader& shape, const std::uint64_t* pattern)
    {
        const int top = y + shape.top, bottom = top + shape.rows - 1, left = x + shape.left;
        if (shape.rows == 0 || bottom < 0 || top >= height || left >= width || left + 63 < 0)
            return;
        const int first_row = std::max(top, 0), last_row = std::min(bottom, height - 1);
        std::uint64_t* row = bits.data() + static_cast<std::ptrdiff_t>(first_row) * words;
        pattern += first_row - top;
        // Columns past the right edge are cut off.
        const int room = width - std::max(left, 0);
        const std::uint64_t keep = room >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << room) - 1;
        if (left >= 0) {
            const int word = left >> 6, shift = left & 63;
            row += word;
            if (shift == 0) {
                for (int r = first_row; r <= last_row; ++r, row += words)
                    row[0] |= *pattern++ & keep;
            } else if (room >= 64) {
                // Wholly inside: nothing to cut.
                for (int r = first_row; r <= last_row; ++r, row += words) {
                    const std::uint64_t p = *pattern++;
                    row[0] |= p << shift;
                    row[1] |= p >> (64 - shift);
                }
            } else {
                for (int r = first_row; r <= last_row; ++r, row += words) {
                    const std::uint64_t p = *pattern++ & keep;
                    row[0] |= p << shift;
                    row[1] |= p >> (64 - shift);
                }
            }
            word_lo = std::min(word_lo, word);
        } else {
            for (int r = first_row; r <= last_row; ++r, row += words)
                row[0] |= (*pattern++ >> -left) & keep;
            word_lo = 0;
        }
        row_lo = std::min(row_lo, first_row);
        row_hi = std::max(row_hi, last_row);
        word_hi = std::max(word_hi, std::min(left + 63, width - 1) >> 6);
    }

    // The set pixels as rectangles, rows of equal runs one below the other
    // joined; the mask is left clear.
    void take_rectangles(std::vector<XRectangle>& out)
    {
        out.clear();
        open.clear();
        for (int y = row_lo; y <= row_hi; ++y) {
            std::uint64_t* row = bits.data() + static_cast<std::ptrdiff_t>(y) * words;
            next_open.clear();
            std::size_t o = 0;
            // A run equal to one of the row above grows that rectangle.
            auto emit = [&](int from, int stop) __attribute__((always_inline)) {
                while (o < open.size() && out[open[o]].x < from)
                    ++o;
                if (o < open.size() && out[open[o]].x == from && out[open[o]].x + out[open[o]].width == stop) {
                    ++out[open[o]].height;
                    next_open.push_back(open[o++]);
                    return;
                }
                next_open.push_back(out.size());
                out.push_back(XRectangle{
                    static_cast<short>(from), static_cast<short>(y), static_cast<unsigned short>(stop - from), 1});
            };
            int open_from = -1; // a run going on from the word before
            for (int k = word_lo; k <= word_hi; ++k) {
                std::uint64_t w = row[k];
                row[k] = 0;
                const int base = k * 64;
                if (open_from >= 0) {
                    if (w == ~std::uint64_t{0})
                        continue;
                    const int ones = std::countr_one(w);
                    emit(open_from, base + ones);
                    open_from = -1;
                    w &= ~std::uint64_t{0} << ones;
                }
                while (w != 0) {
                    const int start = std::countr_zero(w);
                    const int ones = std::countr_one(w >> start);
                    if (start + ones == 64) {
                        open_from = base + start;
                        break;
                    }
                    emit(base + start, base + start + ones);
                    w &= ~std::uint64_t{0} << (start + ones);
                }
            }
            if (open_from >= 0)
                emit(open_from, (word_hi + 1) * 64);
            open.swap(next_open);
        }
    }

private:
    std::vector<std::uint64_t> bits;
    std::vector<std::size_t> open, next_open;
    int width = 0, height = 0, words = 0;
    int row_lo = 0, row_hi = -1, word_lo = 0, word_hi = -1;
};

} // namespace

namespace xr_gdi_maemo {

void set_gc_dashes(GdkGC* gc, int length)
{
    const gint8 dashes[2] = {static_cast<gint8>(length), static_cast<gint8>(length)};
    gdk_gc_set_dashes(gc, 0, const_cast<gint8*>(dashes), 2);
    g_object_set_data(G_OBJECT(gc), DASH_KEY, GINT_TO_POINTER(length));
}

int gc_dash_length(GdkGC* gc) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(gc), DASH_KEY)); }

std::uint64_t segments_drawn_as_pixels() { return g_drawn_as_pixels; }

void draw_short_segments_as_pixels(
    GdkDrawable* drawable, GdkGC* gc, const GdkGCValues& values, std::vector<GdkSegment>& segments)
{
    const int dash = values.line_style == GDK_LINE_ON_OFF_DASH ? gc_dash_length(gc) : 0;
    if (segments.size() < MIN_SEGMENTS || values.line_width < 1 || values.line_width > MAX_WIDTH ||
        values.function != GDK_COPY || values.fill != GDK_SOLID || (values.line_style != GDK_LINE_SOLID && dash <= 0) ||
        !GDK_IS_PIXMAP(drawable))
        return;
    ShapeCache& cache = shape_cache();
    const LineStyle style{values.line_width, static_cast<int>(values.cap_style), dash};
    std::vector<std::int32_t>& entries = cache.entries(style);
    int area_width = 0, area_height = 0;
    gdk_drawable_get_size(drawable, &area_width, &area_height);
    static PixelMask mask;
    mask.begin(area_width, area_height);
    std::size_t kept = 0, drawn = 0;
    for (const GdkSegment& s : segments) {
        const int index = ShapeCache::entry_index(s.x2 - s.x1, s.y2 - s.y1);
        const std::int32_t e = index >= 0 ? entries[static_cast<std::size_t>(index)] : AS_LINE;
        if (e < FIRST_KEPT) {
            // A shape seen for the first time is learnt when the program is idle.
            if (e == UNKNOWN)
                cache.want(
                    drawable, style, entries[static_cast<std::size_t>(index)], ShapeVector{s.x2 - s.x1, s.y2 - s.y1});
            segments[kept++] = s;
            continue;
        }
        ShapeHeader header{};
        const std::uint64_t* pattern = cache.shape(e, header);
        mask.add_shape(s.x1, s.y1, header, pattern);
        ++drawn;
    }
    segments.resize(kept);
    g_drawn_as_pixels += drawn;
    static std::vector<XRectangle> rectangles;
    mask.take_rectangles(rectangles);
    if (drawn == 0 || rectangles.empty())
        return;
    XFillRectangles(GDK_DRAWABLE_XDISPLAY(drawable), GDK_DRAWABLE_XID(drawable), gdk_x11_gc_get_xgc(gc),
        rectangles.data(), static_cast<int>(rectangles.size()));
}

} // namespace xr_gdi_maemo
