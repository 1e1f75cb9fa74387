/*
 * Loads the drawing styles of one colour theme from the configuration and answers lookups for them
 * by style id and scale index. read empties the tables, opens the theme, fills the pens, brushes
 * and fonts and only then the style sections, because styles name these by table index. A line,
 * polygon or text style holds one group of values per scale index; the groups of one kind lie one
 * behind another in a shared array, and the style's table entry gives their start and count.
 * get_scale_index turns a scale into the index that the lookups take.
 */
#include "common/visualization/xr_visualsetting.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

#include "common/base/xr_singleton.h"
#include "common/container/xr_bytes.h"
#include "common/gdi/xr_palette.h"
#include "common/misc/xr_tokenparser.h"
#include "common/symbol/xr_drawablesymbol.h"
#include "common/symbol/xr_symbol.h"
#include "common/ui/fonts/xr_fontrepository.h"

namespace {

// Largest index of the pen and brush tables.
constexpr int kMaxTableIndex = 0xFFFF;

// Line and polygon records are appended to byte arrays and copied back with memcpy, which is valid
// only for types without copy logic of their own.
static_assert(std::is_trivially_copyable_v<XrPenHandle> && std::is_trivially_copyable_v<XrBrushHandle>,
              "style records are kept as bytes");

// The value names of the configuration's current key.
class XrValueNames {
public:
    explicit XrValueNames(XrConfiguration& config) : m_it(config.create_value_iterator()) {}
    bool next(XrString& name) { return m_it != nullptr && m_it->get_next(name); }

private:
    std::unique_ptr<XrConfigurationIterator> m_it;
};

// A decimal number with optional sign and one '.' when allow_point; blanks
// around it are ignored and an empty text reads as 0, as the token parser
// reads fields. Magnitudes beyond 2^40 are refused.
bool to_number(const TCHAR* s, bool allow_point, double& out)
{
    while (xr_bytes::is_blank(*s))
        ++s;
    bool negative = false;
    if (*s == L'+' || *s == L'-')
        negative = *s++ == L'-';
    // In "12.5" the digits before the point give 12, the point sets scale to 1, and the 5 lowers
    // scale to 0.1 and adds 0.5. A scale above 0 also makes a second point fail.
    double v = 0;
    double scale = 0; // > 0 after the point
    for (; *s != 0 && !xr_bytes::is_blank(*s); ++s) {
        if (*s >= L'0' && *s <= L'9') {
            if (scale > 0) {
                scale /= 10;
                v += (*s - L'0') * scale;
            } else {
                v = v * 10 + (*s - L'0');
                // Up to this limit every whole number is exact in a double, so to_int can compare
                // and convert without rounding.
                if (v > 1099511627776.0)
                    return false;
            }
        } else if (*s == L'.' && allow_point && scale == 0) {
            scale = 1;
        } else {
            return false;
        }
    }
    while (xr_bytes::is_blank(*s))
        ++s;
    if (*s != 0)
        return false;
    out = negative ? -v : v;
    return true;
}

bool to_int(const TCHAR* s, long long low, long long high, int& out)
{
    double v = 0;
    // The range is tested on the double, because converting one that doesn't fit the integer type
    // is undefined.
    if (!to_number(s, false, v) || v < static_cast<double>(low) || v > static_cast<double>(high))
        return false;
    out = static_cast<int>(static_cast<long long>(v));
    return true;
}

bool to_int(const TCHAR* s, int& out)
{
    return to_int(s, INT32_MIN, INT32_MAX, out);
}

// The next comma-separated field as a number; false at the end.
bool next_int(XrTokenParser& p, int& out)
{
    const TCHAR* t = p.parse_next();
    // The result is false both at the end and for a field that is no integer, so the loops that
    // read lists with it stop at either.
    return t != nullptr && to_int(t, out);
}

// A style or symbol id: a 16-bit number, signed or unsigned.
bool to_style_id(const XrString& name, short& id)
{
    int v = 0;
    if (!to_int(name.c_str(), -32768, 65535, v))
        return false;
    // 65535 becomes -1, so the names "65535" and "-1" stand for the same id.
    id = static_cast<short>(v);
    return true;
}

int clamp_channel(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Three colour channels, each clamped to 0..255.
bool next_rgb(XrTokenParser& p, int& r, int& g, int& b)
{
    if (!next_int(p, r) || !next_int(p, g) || !next_int(p, b))
        return false;
    r = clamp_channel(r);
    g = clamp_channel(g);
    b = clamp_channel(b);
    return true;
}

bool read_rgb_value(XrConfiguration& config, const TCHAR* name, int& r, int& g, int& b)
{
    XrString text;
    if (config.get_string(name, text) != XrConfiguration::OK)
        return false;
    XrTokenParser p(text, L',');
    int rr = 0, gg = 0, bb = 0;
    if (!next_rgb(p, rr, gg, bb))
        return false;
    r = rr;
    g = gg;
    b = bb;
    return true;
}

template <class Style>
struct XrStyleWord {
    const TCHAR* word;
    Style style;
};

// The style of a word (any case); fallback for any other word.
template <class Style, std::size_t N>
Style style_of(const TCHAR* word, const XrStyleWord<Style> (&words)[N], Style fallback)
{
    for (const XrStyleWord<Style>& w : words) {
        if (wide_stricmp(word, w.word) == 0)
            return w.style;
    }
    return fallback;
}

const XrStyleWord<XrGDI::PenStyle> kPenStyles[] = {
    {L"SOLID", XrGDI::PenSolid}, {L"DASH", XrGDI::PenDash}, {L"DOT", XrGDI::PenDot}, {L"DASHDOT", XrGDI::PenDashDot}};
const XrStyleWord<XrGDI::BrushStyle> kBrushStyles[] = {
    {L"SOLID", XrGDI::BrushSolid},
    {L"NULL", XrGDI::BrushHollow},
    {L"HATCH_DIAGONAL", XrGDI::BrushHatchDiagonal},
    {L"HATCH_CROSS", XrGDI::BrushHatchCross},
    {L"HATCH_DIAGCROSS", XrGDI::BrushHatchDiagCross},
    {L"HATCH_FDIAGONAL", XrGDI::BrushHatchFDiagonal},
    {L"HATCH_HORIZONTAL", XrGDI::BrushHatchHorizontal},
    {L"HATCH_VERTICAL", XrGDI::BrushHatchVertical},
};

XrPenHandle null_pen()
{
    XrPenHandle pen{};
    pen.width = 1;
    pen.style = XrPenHandle::Null;
    return pen;
}

// The null_marker sets this brush apart from unset_brush. get_polygon_info hands it out for a
// style it can't find, and the background brush starts with it.
XrBrushHandle null_brush()
{
    XrBrushHandle brush{};
    brush.fill = XrBrushHandle::Hollow;
    brush.null_marker = XrBrushHandle::NullMarker;
    return brush;
}

// What an unset brush index holds: a hollow black brush.
XrBrushHandle unset_brush()
{
    XrBrushHandle brush{};
    brush.fill = XrBrushHandle::Hollow;
    return brush;
}

} // namespace

void XrVisualSetting::XrSymbolTable::free_item(short*, XrDrawableSymbol** value)
{
    // The table's values are the symbols it owns.
    const std::unique_ptr<XrDrawableSymbol> symbol(*value);
    *value = nullptr;
}

bool XrVisualSetting::XrSymbolTable::replace(short id, std::unique_ptr<XrDrawableSymbol> symbol)
{
    XrDrawableSymbol** old = find_ptr(id);
    if (old != nullptr) {
        free_item(&id, old);
        remove(id);
    }
    // Ownership passes to the table only after the insert. When that fails, symbol still deletes
    // the new object, and the entry it was to replace is already gone.
    if (!insert(id, symbol.get()))
        return false;
    symbol.release();
    return true;
}

// The background pen and brush start as null handles, because read and the destructor pass them to
// delete_pen and delete_brush whether or not a theme was read before.
XrVisualSetting::XrVisualSetting()
    : m_polygon_records(4000, 4000), m_polygons(5, false, 80), m_font_entries(100), m_texts(5, false, 80),
      m_lines(5, false, 80), m_line_records(200, 200), m_text_halo(XrGDI::rgb(212, 212, 212)),
      m_bg_pen(null_pen()), m_bg_brush(null_brush())
{
}

XrVisualSetting::~XrVisualSetting()
{
    clear();
    XrGDI::delete_pen(m_bg_pen);
    XrGDI::delete_brush(m_bg_brush);
}

void XrVisualSetting::clear()
{
    // The styles have to go together with the pens and brushes: line records point at pen entries,
    // and polygon records hold copies of the handles deleted below. The background pen and brush
    // and the library list stay, since read replaces them itself.
    m_symbols.clear();
    m_polygons.clear();
    m_texts.clear();
    m_lines.clear();
    m_font_entries.remove_all();
    m_polygon_records.remove_all();
    m_line_records.remove_all();
    m_fonts.reset();
    m_font_count = 0;
    for (int i = 0; i < m_pen_count; ++i)
        XrGDI::delete_pen(m_pens[i].pen);
    m_pens.reset();
    m_pen_count = 0;
    for (int i = 0; i < m_brush_count; ++i)
        XrGDI::delete_brush(m_brushes[i]);
    m_brushes.reset();
    m_brush_count = 0;
    m_scales.reset();
    m_scale_count = 0;
}

template <class T>
bool XrVisualSetting::put(XrHash<short, T>& table, short key, const T& value)
{
    // An id that comes up twice, for example as "65535" and "-1", takes the later value. The
    // groups of the earlier one stay in the shared array, but no table entry leads to them any
    // more.
    if (T* old = table.find_ptr(key)) {
        *old = value;
        return true;
    }
    return table.insert(key, value);
}

int XrVisualSetting::read(XrConfiguration& config, XrPalette& palette, const XrPtrArray<XrSymbolLibrary*>& libraries,
                          const int* theme)
{
    clear();
    // read_themes passes m_libraries itself; without this test remove_all would empty the list
    // before it could be copied.
    if (&libraries != &m_libraries) {
        m_libraries.remove_all();
        for (int i = 0; i < libraries.get_num_items(); ++i)
            m_libraries.XrArray<void*>::append(libraries.get_item(i)); // null entries keep their places
    }
    m_theme = -1;
    XrKeyGuard home(config);

    if (config.open_key(L"themes") != XrConfiguration::OK)
        return 1;
    // The theme asked for is tried first, then theme 0. With neither, m_theme stays -1 and the
    // values are read from the key that is already open.
    bool theme_open = false;
    if (theme != nullptr) {
        TCHAR name[16];
        wide_snprintf(name, 16, L"%d", *theme);
        theme_open = config.open_key(name) == XrConfiguration::OK;
    }
    if (theme_open)
        m_theme = *theme;
    else if (config.open_key(L"0") == XrConfiguration::OK) // else the values stand in "themes" itself
        m_theme = 0;

    const int zero = 0;
    if (config.get_int(L"contrast", &m_contrast, &zero) != XrConfiguration::OK)
        m_contrast = 0;
    if (config.get_int(L"brightness", &m_brightness, &zero) != XrConfiguration::OK)
        m_brightness = 0;
    int r = 212, g = 212, b = 212;
    // A missing or malformed value leaves the 212 grey set above, since read_rgb_value writes its
    // results only after all three channels were read.
    read_rgb_value(config, L"txt_halo", r, g, b);
    m_text_halo = XrGDI::rgb(r, g, b);
    // The three variables hold the halo colour at this point, so the background needs its own
    // default here.
    if (!read_rgb_value(config, L"map_bg_color", r, g, b)) {
        r = 200;
        g = 255;
        b = 154;
    }
    m_bg_color = XrGDI::rgb(r, g, b);
    XrGDI::delete_brush(m_bg_brush);
    XrGDI::delete_pen(m_bg_pen);
    m_bg_brush = XrGDI::create_brush(XrGDI::BrushSolid, r, g, b);
    m_bg_pen = XrGDI::create_pen(XrGDI::PenSolid, 1, r, g, b);

    // These tables must be filled before the style sections, which check their indexes against the
    // table sizes and take pens, brushes and fonts from them. A failure returns 1 and leaves in
    // place what was read so far.
    if (!read_pens(config, palette) || !read_brushes(config, palette) || !read_fonts(config, palette))
        return 1;

    // Back to the visual-setting key.
    config.pop_key();
    config.push_key();
    if (!read_scales(config, palette) || !read_lines(config, palette) || !read_polygons(config, palette) ||
        !read_texts(config, palette) || !read_symbols(config, palette, libraries))
        return 1;
    return 0;
}

int XrVisualSetting::read_themes(int theme, XrPalette& palette, XrConfiguration& config, XrThemeColors* colors,
                                 int& applied)
{
    // Everything is read again: the styles refer to the pens and brushes of
    // the theme, which a new theme replaces.
    const int result = read(config, palette, m_libraries, &theme);
    // applied can differ from theme: it is 0 when that theme can't be opened but theme 0 can, and
    // -1 when neither can. It and the colours are handed over even when the read failed.
    applied = m_theme;
    if (colors != nullptr) {
        colors->background = m_bg_color;
        colors->text_halo = m_text_halo;
    }
    return result;
}

namespace {

// Calls fn(name, value) for every value of the sub-key of the current key;
// false when the sub-key is missing or fn fails. The current key stays.
template <class F>
bool for_each_value(XrConfiguration& config, const TCHAR* key, F&& fn)
{
    // The guard brings the current key back on each way out, also when fn stops the loop early, so
    // that sections can be read one after another from the same key.
    XrKeyGuard scope(config);
    if (config.open_key(key) != XrConfiguration::OK)
        return false;
    XrValueNames names(config);
    XrString name;
    XrString value;
    while (names.next(name)) {
        config.get_string(name.c_str(), value);
        if (!fn(name, value))
            return false;
    }
    return true;
}

// The size of an indexed table (largest index + 1) from its value names;
// false for a name that is no index from 0 to max_index.
bool table_size(XrConfiguration& config, const TCHAR* key, int max_index, int& size)
{
    size = 0;
    // Names "1" and "4" give size 5; the slots between them keep whatever filler the caller puts
    // in. This pass also checks the names, so a bad one fails before the new table is allocated.
    return for_each_value(config, key, [&](const XrString& name, const XrString&) {
        int index = 0;
        if (!to_int(name.c_str(), 0, max_index, index))
            return false;
        if (index + 1 > size)
            size = index + 1;
        return true;
    });
}

// fn(index, fields) for every entry of an indexed table.
template <class F>
bool for_each_entry(XrConfiguration& config, const TCHAR* key, int max_index, F&& fn)
{
    return for_each_value(config, key, [&](const XrString& name, const XrString& value) {
        int index = 0;
        to_int(name.c_str(), 0, max_index, index); // checked by table_size
        XrTokenParser fields(value, L',');
        return fn(index, fields);
    });
}

// fn(id, fields) for every style of a style section.
template <class F>
bool for_each_style(XrConfiguration& config, const TCHAR* key, F&& fn)
{
    return for_each_value(config, key, [&](const XrString& name, const XrString& value) {
        short id = 0;
        if (!to_style_id(name, id))
            return false;
        XrTokenParser fields(value, L',');
        return fn(id, fields);
    });
}

// r, g, b and a style word.
bool next_styled_rgb(XrTokenParser& p, int& r, int& g, int& b, const TCHAR*& word)
{
    if (!next_rgb(p, r, g, b))
        return false;
    // A missing word fails the entry, while an unknown one passes and ends up as the solid style
    // through the fallback of style_of.
    word = p.parse_next(true, true);
    return word != nullptr;
}

// An index below count; with zero_allowed also 0 (no entry), whatever the count.
bool valid_index(int index, int count, bool zero_allowed)
{
    // With zero_allowed, 0 passes even for an empty table, so a caller must deal with 0 on its own
    // before it uses the index to reach into that table.
    return (zero_allowed && index == 0) || (index >= 0 && index < count);
}

} // namespace

void XrVisualSetting::theme_color(int& r, int& g, int& b) const
{
    // A contrast of 0 leaves the colour as it is, and the brightness then has no effect either.
    if (m_contrast != 0)
        adjust_color(m_contrast, m_brightness, r, g, b);
}

bool XrVisualSetting::read_pens(XrConfiguration& config, XrPalette&)
{
    int size = 0;
    if (!table_size(config, L"pens", kMaxTableIndex, size))
        return false;

    // Line styles point into the pen table.
    m_lines.clear();
    m_line_records.remove_all();
    for (int i = 0; i < m_pen_count; ++i)
        XrGDI::delete_pen(m_pens[i].pen);
    m_pens = std::make_unique<XrPenEntry[]>(size > 0 ? size : 1);
    m_pen_count = size;
    // Each slot gets a null pen first. A style may name an index that the section leaves out: it
    // passes valid_index and yields this null pen.
    for (int i = 0; i < size; ++i)
        m_pens[i] = XrPenEntry{null_pen(), 0, 0, 0};

    return for_each_entry(config, L"pens", kMaxTableIndex, [&](int index, XrTokenParser& p) {
        int r = 0, g = 0, b = 0;
        const TCHAR* word = nullptr;
        if (!next_styled_rgb(p, r, g, b, word))
            return false;
        theme_color(r, g, b);
        XrPenEntry& e = m_pens[index];
        // Releases the filler, or the earlier pen when two names give the same index, such as "1"
        // and "01".
        XrGDI::delete_pen(e.pen);
        e.pen = XrGDI::create_pen(style_of(word, kPenStyles, XrGDI::PenSolid), 1, r, g, b);
        e.r = static_cast<std::uint8_t>(r);
        e.g = static_cast<std::uint8_t>(g);
        e.b = static_cast<std::uint8_t>(b);
        return true;
    });
}

bool XrVisualSetting::read_brushes(XrConfiguration& config, XrPalette&)
{
    int size = 0;
    if (!table_size(config, L"brushes", kMaxTableIndex, size))
        return false;

    for (int i = 0; i < m_brush_count; ++i)
        XrGDI::delete_brush(m_brushes[i]);
    m_brushes = std::make_unique<XrBrushHandle[]>(size > 0 ? size : 1);
    m_brush_count = size;
    for (int i = 0; i < size; ++i)
        m_brushes[i] = unset_brush();

    return for_each_entry(config, L"brushes", kMaxTableIndex, [&](int index, XrTokenParser& p) {
        int r = 0, g = 0, b = 0;
        const TCHAR* word = nullptr;
        if (!next_styled_rgb(p, r, g, b, word))
            return false;
        theme_color(r, g, b);
        XrGDI::delete_brush(m_brushes[index]);
        m_brushes[index] = XrGDI::create_brush(style_of(word, kBrushStyles, XrGDI::BrushSolid), r, g, b);
        return true;
    });
}

bool XrVisualSetting::read_fonts(XrConfiguration& config, XrPalette& palette)
{
    int size = 0;
    if (!table_size(config, L"fonts", 3, size))
        return false;
    auto* repository = static_cast<XrFontRepository*>(XrSingleton::get_instance(XrString(L"XrFontRepository")));
    // Each font entry is fetched through the repository, so its absence is accepted only when the
    // section has no entries and the code below never reaches it.
    if (repository == nullptr && size > 0)
        return false;

    // Text styles point into the font table.
    m_texts.clear();
    m_font_entries.remove_all();
    m_fonts = std::make_unique<XrFontData[]>(size > 0 ? size : 1);
    m_font_count = size;
    for (int i = 0; i < size; ++i)
        m_fonts[i] = XrFontData{0, nullptr};

    return for_each_entry(config, L"fonts", 3, [&](int index, XrTokenParser& p) {
        // The array is indexed by font number and has four slots to match the largest index, 3,
        // passed to table_size and for_each_entry. A higher limit needs more slots here.
        static const int contexts[4] = {0, 38, 39, 37};
        int r = 0, g = 0, b = 0;
        if (index == 0 || !next_rgb(p, r, g, b))
            return false; // only fonts 1, 2 and 3 exist
        theme_color(r, g, b);
        // Close colours share one palette entry.
        m_fonts[index].color = palette.get_color(palette.add_color(r, g, b));
        m_fonts[index].font = repository->get_font(contexts[index]);
        return true;
    });
}

bool XrVisualSetting::read_scales(XrConfiguration& config, XrPalette&)
{
    // The first pass only counts, so that the table can be allocated at its final size. The names
    // of the values are ignored: the order in which they are listed gives the scale index, and
    // with it the group of a style that applies.
    int count = 0;
    if (!for_each_value(config, L"scales", [&](const XrString&, const XrString&) {
            ++count;
            return true;
        }))
        return false;
    m_scales = std::make_unique<XrScaleRange[]>(count > 0 ? count : 1);
    m_scale_count = 0;

    return for_each_value(config, L"scales", [&](const XrString&, const XrString& value) {
        XrTokenParser p(value, L',');
        double bound[2];
        for (double& v : bound) {
            const TCHAR* t = p.parse_next();
            // Scales are unsigned 32-bit; a negative one stands for its bit pattern.
            if (t == nullptr || !to_number(t, false, v) || v < -2147483648.0 || v > 4294967295.0)
                return false;
        }
        // Going through a signed 64-bit number keeps negative bounds defined: -1 becomes
        // 4294967295. The count test keeps the second pass inside the allocation should it list
        // more values than the first.
        if (m_scale_count < count)
            m_scales[m_scale_count++] = XrScaleRange{static_cast<std::uint32_t>(static_cast<long long>(bound[0])),
                                                     static_cast<std::uint32_t>(static_cast<long long>(bound[1]))};
        return true;
    });
}

bool XrVisualSetting::read_lines(XrConfiguration& config, XrPalette&)
{
    return for_each_style(config, L"lines", [&](short id, XrTokenParser& p) {
        XrLineInfo info;
        // first is a byte offset, since the record array counts bytes, while count is in records.
        // line_record finds group n at first plus n times the record size.
        info.first = m_line_records.get_num_items();
        int outer = 0, inner = 0, v = 0;
        // Each three fields make the group of one scale index. The first group that is incomplete
        // or not numeric ends the list without an error, whereas a pen index out of range fails
        // the whole section.
        while (next_int(p, outer) && next_int(p, inner) && next_int(p, v)) {
            // Pen 0 is no pen.
            if (!valid_index(outer, m_pen_count, true) || !valid_index(inner, m_pen_count, true))
                return false;
            const XrLineRecord rec{outer != 0 ? &m_pens[outer] : nullptr, inner != 0 ? &m_pens[inner] : nullptr,
                                   static_cast<short>(v)};
            if (!m_line_records.append(&rec, sizeof rec))
                return false;
            ++info.count;
        }
        return put(m_lines, id, info);
    });
}

bool XrVisualSetting::read_polygons(XrConfiguration& config, XrPalette&)
{
    return for_each_style(config, L"polygons", [&](short id, XrTokenParser& p) {
        XrPolygonInfo info;
        info.first = m_polygon_records.get_num_items();
        int pen = 0, brush = 0;
        while (next_int(p, pen) && next_int(p, brush)) {
            if (!valid_index(pen, m_pen_count, true) || !valid_index(brush, m_brush_count, true))
                return false;
            XrPolygonRecord rec;
            // Brush 0 drops the pen, whatever its index: "3,0" yields brush slot 0 and a null pen.
            // With another brush, pen 0 means slot 0 of the pen table, unlike in a line style,
            // where it means no pen.
            if (brush == 0) {
                rec.brush = m_brush_count > 0 ? m_brushes[0] : unset_brush();
                rec.pen = null_pen();
            } else {
                // The handles are copied but still belong to the pen and brush tables, so these
                // must not be replaced while polygon records are in use.
                rec.brush = m_brushes[brush];
                // Pen 0 of an empty pen table is unset: a null pen.
                rec.pen = pen < m_pen_count ? m_pens[pen].pen : null_pen();
            }
            if (!m_polygon_records.append(&rec, sizeof rec))
                return false;
            ++info.count;
        }
        return put(m_polygons, id, info);
    });
}

bool XrVisualSetting::read_texts(XrConfiguration& config, XrPalette&)
{
    return for_each_style(config, L"texts", [&](short id, XrTokenParser& p) {
        XrFontInfo info;
        // Unlike the byte offsets of lines and polygons, this counts entries of one pointer each,
        // and get_font_info adds the scale index to it directly.
        info.first = m_font_entries.get_num_items();
        int index = 0;
        while (next_int(p, index)) {
            if (!valid_index(index, m_font_count, true))
                return false;
            // XrPtrArray refuses null: an entry without font goes in through the base.
            void* entry = index != 0 ? static_cast<void*>(&m_fonts[index]) : nullptr;
            if (!m_font_entries.XrArray<void*>::append(entry))
                return false;
            ++info.count;
        }
        return put(m_texts, id, info);
    });
}

bool XrVisualSetting::read_symbols(XrConfiguration& config, XrPalette&, const XrPtrArray<XrSymbolLibrary*>& libraries)
{
    return for_each_style(config, L"symbols", [&](short id, XrTokenParser& p) {
        // The fields "0,12,1,3,scales,1.5,2" mean symbol 12 of library 0, one pair of pen 1 and
        // brush 3, and the factors 1.5 and 2. The word "scales" is required even when no pair
        // stands before it. Pen 0 and brush 0 are ordinary entries here and must exist.
        int lib = 0, code = 0;
        if (!next_int(p, lib) || !next_int(p, code) || !valid_index(lib, libraries.get_num_items(), false))
            return false;
        const XrSymbol* symbol = libraries.get_item(lib)->find(static_cast<std::uint16_t>(code));
        if (symbol == nullptr)
            return false;

        XrArray<XrBrushHandle> brushes(4);
        XrArray<XrPenHandle> pens(4);
        for (;;) {
            const TCHAR* t = p.parse_next(true, true);
            if (t == nullptr)
                return false; // ended before "scales"
            if (wide_stricmp(t, L"scales") == 0)
                break;
            int pen = 0, brush = 0;
            if (!to_int(t, pen) || !next_int(p, brush) || !valid_index(pen, m_pen_count, false) ||
                !valid_index(brush, m_brush_count, false))
                return false;
            if (!pens.append(m_pens[pen].pen) || !brushes.append(m_brushes[brush]))
                return false;
        }
        XrArray<double> factors(8);
        // A field that is no number fails the section here instead of ending the list. A symbol
        // without factors is accepted.
        while (const TCHAR* t = p.parse_next()) {
            double f = 0;
            if (!to_number(t, true, f) || !factors.append(f))
                return false;
        }

        int length = 0;
        const BYTE* program = symbol->get_data(length);
        return m_symbols.replace(id, std::make_unique<XrDrawableSymbol>(
                                         brushes.get_items(), brushes.get_num_items(), pens.get_items(),
                                         pens.get_num_items(), true, factors.get_items(), factors.get_num_items(),
                                         program, length));
    });
}

int XrVisualSetting::get_scale_index(std::uint32_t scale) const
{
    // The lookups by scale index refuse -1 and report the style as not found.
    if (m_scale_count == 0)
        return -1;
    for (int i = 0; i < m_scale_count; ++i) {
        if (m_scales[i].low <= scale && scale <= m_scales[i].high)
            return i;
    }
    // No range holds the scale, so the one with the largest upper bound is taken. The bounds
    // compare as signed numbers: 4294967295 counts as -1 and loses to 50000. Among equal bounds
    // the first one listed stays.
    int best = 0;
    for (int i = 1; i < m_scale_count; ++i) {
        if (static_cast<std::int32_t>(m_scales[i].high) > static_cast<std::int32_t>(m_scales[best].high))
            best = i;
    }
    return best;
}

bool XrVisualSetting::line_record(short style, int scale_index, XrLineRecord& out) const
{
    const XrLineInfo* info = m_lines.find_ptr(style);
    if (info == nullptr || scale_index < 0 || scale_index >= info->count)
        return false;
    const int offset = info->first + scale_index * static_cast<int>(sizeof(XrLineRecord));
    XR_ASSERT(offset + static_cast<int>(sizeof(XrLineRecord)) <= m_line_records.get_num_items());
    // A byte array promises no alignment for the record type, so the record is copied out instead
    // of being accessed in place.
    std::memcpy(&out, m_line_records.get_items() + offset, sizeof out);
    return true;
}

bool XrVisualSetting::polygon_record(short style, int scale_index, XrPolygonRecord& out) const
{
    const XrPolygonInfo* info = m_polygons.find_ptr(style);
    if (info == nullptr || scale_index < 0 || scale_index >= info->count)
        return false;
    const int offset = info->first + scale_index * static_cast<int>(sizeof(XrPolygonRecord));
    XR_ASSERT(offset + static_cast<int>(sizeof(XrPolygonRecord)) <= m_polygon_records.get_num_items());
    std::memcpy(&out, m_polygon_records.get_items() + offset, sizeof out);
    return true;
}

int XrVisualSetting::get_line_info(short style, int scale_index, XrPenHandle& outer, XrPenHandle& inner,
                                   short& value) const
{
    XrLineRecord rec;
    if (!line_record(style, scale_index, rec)) {
        outer = null_pen();
        inner = null_pen();
        value = 0;
        return 1;
    }
    outer = rec.outer != nullptr ? rec.outer->pen : null_pen();
    inner = rec.inner != nullptr ? rec.inner->pen : null_pen();
    value = rec.value;
    return 0;
}

int XrVisualSetting::get_line_colors(short style, int scale_index, int& r1, int& g1, int& b1, int& r2, int& g2,
                                     int& b2, short& value) const
{
    // A pen that is absent leaves 0, 0, 0, the same as a black one; get_line_info tells the two
    // apart by returning a null pen.
    r1 = g1 = b1 = r2 = g2 = b2 = 0;
    value = 0;
    XrLineRecord rec;
    if (!line_record(style, scale_index, rec))
        return 1;
    if (rec.outer != nullptr) {
        r1 = rec.outer->r;
        g1 = rec.outer->g;
        b1 = rec.outer->b;
    }
    if (rec.inner != nullptr) {
        r2 = rec.inner->r;
        g2 = rec.inner->g;
        b2 = rec.inner->b;
    }
    value = rec.value;
    return 0;
}

int XrVisualSetting::get_polygon_info(short style, int scale_index, XrBrushHandle& brush, XrPenHandle& pen) const
{
    XrPolygonRecord rec;
    if (!polygon_record(style, scale_index, rec)) {
        brush = null_brush();
        pen = null_pen();
        return 1;
    }
    brush = rec.brush;
    pen = rec.pen;
    return 0;
}

int XrVisualSetting::get_font_info(short style, int scale_index, XrFontHandleRec*& font, XrColorHandle& color) const
{
    font = nullptr;
    const XrFontInfo* info = m_texts.find_ptr(style);
    if (info == nullptr || scale_index < 0 || scale_index >= info->count)
        return 1;
    const XrFontData* entry = m_font_entries.get_item(info->first + scale_index);
    // An entry made from font index 0 is null: the call still returns 0, but font is null and
    // color keeps the caller's value, as it does on failure.
    if (entry != nullptr) {
        font = entry->font;
        color = entry->color;
    }
    return 0;
}

XrDrawableSymbol* XrVisualSetting::get_symbol(short id) const
{
    XrDrawableSymbol* symbol = nullptr;
    // The table keeps ownership, and the next read deletes the symbol, so the pointer must not be
    // held across one.
    return m_symbols.find(id, symbol) ? symbol : nullptr;
}
