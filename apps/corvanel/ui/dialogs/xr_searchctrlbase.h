// What the address dialog's two entry controls share: the owner dialog,
// the font repository, the three bitmaps of their look (row skin, focused
// row skin, icon strip) and the layout of one row (icon, caption above the
// edit). The tablet lays its rows out with GTK instead and never draws.
#pragma once

#include "common/bmloader/xr_bitmap.h"
#include "common/geometry/xr_point.h"

class XrDialogBase;
class XrEditCtrlBase;
class XrFontRepository;
class XrTextCtrl;

class XrSearchCtrlBase {
public:
    static constexpr unsigned int ROW_BITMAP_ID = 0x49A7002C;
    static constexpr unsigned int FOCUSED_ROW_BITMAP_ID = 0x49A7002D;
    static constexpr unsigned int ICON_STRIP_ID = 0x49A70015;
    // The font of captions and edits.
    static constexpr int FONT = 6;

    // The rectangles of one laid-out row.
    struct RowLayout {
        XrRectangle icon;
        XrRectangle caption;
        XrRectangle edit;
    };

    explicit XrSearchCtrlBase(XrDialogBase* owner);
    XrSearchCtrlBase(const XrSearchCtrlBase&) = delete;
    XrSearchCtrlBase& operator=(const XrSearchCtrlBase&) = delete;
    virtual ~XrSearchCtrlBase();

    // Loads the row skin, the focused row's skin and the icon strip.
    void load_bitmaps();

    // The size in points of the font, 0 without a repository or font.
    int font_size() const;
    // The margin between rows and parts of a row: a tenth of the font size.
    static int margin_of(int font_size) { return static_cast<int>(font_size / 10.0 + 0.5); }

    // Lays out one row in R for a font of font_size points, an icon of side
    // icon_side and an edit of edit_height; direction 1 is right to left.
    static RowLayout layout_row(const XrRectangle& r, int font_size, int icon_side, int edit_height,
                                int direction);
    // The same for the control's font, icon strip and text direction.
    RowLayout layout_row(const XrRectangle& r, const XrTextCtrl* caption, const XrEditCtrlBase* edit);

    // The first of the rows (edges included) that a press hits; -1 for none
    // or for any other pointer event.
    static int row_pressed(const XrRectangle* rows, int count, int kind, int x, int y);

    XrDialogBase* get_owner() const { return m_owner; }
    XrFontRepository* get_fonts() const { return m_fonts; }

protected:
    // A row's icon from the strip over the matching skin, and a caption in
    // white (focused row) or black, each through an off-screen copy of the
    // skin as large as the part (the skins are as large as the control).
    void paint_icon(XrDCHandleRec* dc, const XrRectangle& icon_rect, int icon_index, bool focused);
    void paint_caption(XrDCHandleRec* dc, XrTextCtrl* caption, bool focused);
    // The whole control from the row skin.
    void paint_background(XrDCHandleRec* dc, const XrRectangle& whole);
    // Every row's icon, then every row's caption, the focused row's on its skin.
    void paint_rows(XrDCHandleRec* dc, const XrRectangle* icon_rects, const int* icons, XrTextCtrl* const* captions,
                    int count, int focused);

    XrDialogBase* m_owner;
    XrFontRepository* m_fonts;
    XrBitmap m_row;
    XrBitmap m_focused_row;
    XrBitmap m_icons;
};
