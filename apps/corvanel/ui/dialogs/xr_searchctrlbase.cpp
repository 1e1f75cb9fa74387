/*
 * Lays out, hit-tests and paints rows made of an icon, a caption and an edit. load_bitmaps comes
 * before layout and painting, since the icon strip's height gives the icon side used by both.
 * Layout yields rectangles only; painting takes the icon rectangles as arguments but reads each
 * caption's place from its control. Each icon or caption is composed on a memory surface and then
 * copied to the target in one step.
 */
#include "apps/corvanel/ui/dialogs/xr_searchctrlbase.h"

#include "common/base/xr_singleton.h"
#include "common/gdi/xr_gdi.h"
#include "common/misc/xr_locale_dummy.h"
#include "common/ui/controls/xr_controlbase.h"
#include "common/ui/controls/xr_editctrl.h"
#include "common/ui/controls/xr_textctrl.h"
#include "common/ui/fonts/xr_fontrepository.h"

#include <algorithm>

XrSearchCtrlBase::XrSearchCtrlBase(XrDialogBase* owner)
    : m_owner(owner),
      m_fonts(static_cast<XrFontRepository*>(XrSingleton::get_instance(XrString(L"XrFontRepository"))))
{
}

XrSearchCtrlBase::~XrSearchCtrlBase() = default;

void XrSearchCtrlBase::load_bitmaps()
{
    m_row = XrBitmap(ROW_BITMAP_ID, false);
    m_focused_row = XrBitmap(FOCUSED_ROW_BITMAP_ID, false);
    m_icons = XrBitmap(ICON_STRIP_ID, false);
}

int XrSearchCtrlBase::font_size() const
{
    // Either lookup may yield null; the resulting 0 also makes margin_of return 0, so layout still
    // works, with a caption of no height.
    if (m_fonts == nullptr)
        return 0;
    XrFontHandleRec* font = m_fonts->get_font(FONT);
    return font != nullptr ? XrGDI::get_font_size(font) : 0;
}

int XrSearchCtrlBase::row_pressed(const XrRectangle* rows, int count, int kind, int x, int y)
{
    if (kind != XrPointerEvent::POINTER_DOWN)
        return -1;
    // Where two rows share an edge, the lower index wins: with rows spanning 0 to 40 and 40 to 80,
    // a press at y 40 gives row 0.
    for (int row = 0; row < count; ++row)
        if (rows[row].contains(x, y))
            return row;
    return -1;
}

// With a row of 0,0 to 300,60, font size 20, icon side 32 and edit height 24, the margin is 2.
// Left to right, the icon spans x 2 to 34 and y 14 to 46, the edit x 36 to 298 and y 31 to 55, and
// the caption y 2 to 22. Right to left, the icon spans x 266 to 298 and the edit x 2 to 264.
XrSearchCtrlBase::RowLayout XrSearchCtrlBase::layout_row(const XrRectangle& r, int font_size, int icon_side,
                                                         int edit_height, int direction)
{
    RowLayout out;
    const int m = margin_of(font_size);
    const int height = r.bottom - r.top;
    if (direction == XrLocale::RightToLeft) {
        out.icon.right = r.right - m;
        out.icon.left = out.icon.right - icon_side;
        out.edit.left = r.left + m;
        out.edit.right = out.icon.left - m;
    } else {
        out.icon.left = r.left + m;
        out.icon.right = out.icon.left + icon_side;
        out.edit.left = out.icon.right + m;
        out.edit.right = r.right - m;
    }
    out.icon.top = r.top + (height >> 1) - icon_side / 2;
    out.icon.bottom = out.icon.top + icon_side;
    out.edit.top = r.top + (m / 2 + (height >> 1));
    // The edit starts just below the middle and is cut short in a low row: at height 40 in the
    // same example it would end at 45 but stops at 38.
    out.edit.bottom = std::min(out.edit.top + edit_height, r.bottom - m);
    out.caption.left = out.edit.left;
    out.caption.right = out.edit.right;
    out.caption.top = r.top + m;
    out.caption.bottom = out.caption.top + font_size;
    return out;
}

XrSearchCtrlBase::RowLayout XrSearchCtrlBase::layout_row(const XrRectangle& r, const XrTextCtrl*,
                                                         const XrEditCtrlBase* edit)
{
    // Without an edit the height is 0, so the edit rectangle is empty unless the row's bottom
    // limit pulls it up further.
    const int edit_height = edit != nullptr ? edit->get_minimum_size().height : 0;
    return layout_row(r, font_size(), m_icons.height(), edit_height, XrLocale::get_text_direction());
}

void XrSearchCtrlBase::paint_icon(XrDCHandleRec* dc, const XrRectangle& icon_rect, int icon_index, bool focused)
{
    XrBitmap& skin = focused ? m_focused_row : m_row;
    const int side = m_icons.height();
    const int w = icon_rect.right - icon_rect.left, h = icon_rect.bottom - icon_rect.top;
    if (w > 0 && h > 0) {
        XrDCHandleRec* surface = XrGDI::create_memory_dc(dc, w, h);
        if (skin.bitmap() != nullptr)
            XrGDI::draw_bitmap(surface, 0, 0, w, h, skin.bitmap(), icon_rect.left, icon_rect.top);
        // The strip holds square icons side by side, so index 3 with side 32 is read from x 96.
        if (m_icons.bitmap() != nullptr && side > 0)
            XrGDI::draw_bitmap_masked(surface, 0, 0, side, side, m_icons.bitmap(), icon_index * side, 0,
                                      m_icons.mask());
        XrGDI::bit_blt(dc, icon_rect.left, icon_rect.top, icon_rect.right, icon_rect.bottom, surface, 0, 0);
        XrGDI::delete_dc(surface);
    }
}

void XrSearchCtrlBase::paint_caption(XrDCHandleRec* dc, XrTextCtrl* caption, bool focused)
{
    XrBitmap& skin = focused ? m_focused_row : m_row;
    if (caption == nullptr)
        return;
    // Kept so that the control can be put back after drawing; the early returns come before the
    // surface exists, so none is left undeleted.
    const XrRectangle place = caption->get_rectangle();
    const int cw = place.right - place.left, ch = place.bottom - place.top;
    if (cw <= 0 || ch <= 0)
        return;
    XrDCHandleRec* surface = XrGDI::create_memory_dc(dc, cw, ch);
    // The caption's place doubles as the offset into the skin, which makes the patch line up with
    // the background around it.
    if (skin.bitmap() != nullptr)
        XrGDI::draw_bitmap(surface, 0, 0, cw, ch, skin.bitmap(), place.left, place.top);
    if (focused)
        caption->set_text_color(255, 255, 255);
    else
        caption->set_text_color(0, 0, 0);
    // The caption draws at its own rectangle, so it is moved to the surface's origin for the call;
    // without the restore below, the next paint would put it at the control's corner.
    caption->set_rectangle(XrRectangle(0, 0, cw, ch));
    caption->draw(surface);
    caption->set_rectangle(place);
    XrGDI::bit_blt(dc, place.left, place.top, place.right, place.bottom, surface, 0, 0);
    XrGDI::delete_dc(surface);
}

void XrSearchCtrlBase::paint_background(XrDCHandleRec* dc, const XrRectangle& whole)
{
    if (m_row.bitmap() != nullptr)
        XrGDI::draw_bitmap(dc, whole.left, whole.top, whole.right, whole.bottom, m_row.bitmap(), whole.left,
                           whole.top);
}

// The three arrays must hold count entries each; a null caption is skipped. A focused value
// outside the rows, such as -1, paints them all unfocused.
void XrSearchCtrlBase::paint_rows(XrDCHandleRec* dc, const XrRectangle* icon_rects, const int* icons,
                                  XrTextCtrl* const* captions, int count, int focused)
{
    for (int row = 0; row < count; ++row)
        paint_icon(dc, icon_rects[row], icons[row], row == focused);
    for (int row = 0; row < count; ++row)
        paint_caption(dc, captions[row], row == focused);
}
