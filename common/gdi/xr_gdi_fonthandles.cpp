// Font handles, shared by every drawing backend: a Pango description with
// its angle, and the font selected last.
#include "common/gdi/xr_gdi.h"

#include "common/gdi/xr_textextentcache.h"
#include "common/misc/xr_utf8.h"

namespace xr_gdi_maemo {

// Builds and frees font handles and prepares family names as the UTF-8 that Pango expects.
// create_font is create_font_rotated at angle 0. g_last_font points at a handle without owning it,
// so delete_font has to clear it before the handle goes.
XrFontHandleRec* g_last_font = nullptr;

void xr_gdi_to_utf8(const TCHAR* str, int len, XrByteArray& out)
{
    out.remove_all();
    if (str != nullptr)
        XrUTF8::encode_utf8(str, len, out);
    const gchar* end = nullptr;
    const char* data = reinterpret_cast<const char*>(out.get_items());
    if (out.get_num_items() > 0 && !g_utf8_validate(data, out.get_num_items(), &end)) {
        // end stands at the first invalid byte: with 10 bytes and a bad one at offset 6, valid is
        // 6 and the last 4 are removed.
        const int valid = static_cast<int>(end - data);
        out.remove_range(valid, out.get_num_items() - valid);
    }
}

} // namespace xr_gdi_maemo

using namespace xr_gdi_maemo;

XrFontHandleRec* XrGDI::create_font_rotated(const TCHAR* family, int size, int weight, bool italic,
                                            XrFontAngle angle)
{
    auto* font = new XrFontHandleRec{pango_font_description_new(), angle.degrees};
    XrByteArray name(32, 0);
    xr_gdi_to_utf8(family, -1, name);
    name.append_byte(0);
    pango_font_description_set_family(font->desc, reinterpret_cast<const char*>(name.get_items()));
    // Pango counts sizes in 1/PANGO_SCALE units; get_font_size divides by the same factor, so 12
    // comes back as 12.
    pango_font_description_set_size(font->desc, size * PANGO_SCALE);
    // 0 is normal and 1 is bold; another value leaves the weight unset in the description, and
    // Pango falls back to its default.
    if (weight == 0)
        pango_font_description_set_weight(font->desc, PANGO_WEIGHT_NORMAL);
    else if (weight == 1)
        pango_font_description_set_weight(font->desc, PANGO_WEIGHT_BOLD);
    pango_font_description_set_style(font->desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return font;
}

XrFontHandleRec* XrGDI::create_font(const TCHAR* family, int size, int weight, bool italic)
{
    return create_font_rotated(family, size, weight, italic, XrFontAngle(0));
}

void XrGDI::set_font_angle(XrFontHandleRec* font, unsigned int degrees)
{
    if (font != nullptr)
        font->angle = degrees;
}

void XrGDI::delete_font(XrFontHandleRec* font)
{
    if (font == nullptr)
        return;
    // Without this, get_last_selected_font would hand out a freed handle.
    if (g_last_font == font)
        g_last_font = nullptr;
    pango_font_description_free(font->desc);
    delete font;
    xr_text_extents::fonts_changed();
}

XrFontHandleRec* XrGDI::get_last_selected_font()
{
    return g_last_font;
}

int XrGDI::get_font_size(const XrFontHandleRec* font)
{
    return font == nullptr ? 0 : pango_font_description_get_size(font->desc) / PANGO_SCALE;
}
