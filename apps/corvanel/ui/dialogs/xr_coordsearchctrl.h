// The address dialog's entry of a geographic coordinate: two rows
// (latitude, longitude), each an icon, a caption and an edit. The tablet
// has its own coordinates page: there the factory gives no control.
#pragma once

#include "apps/corvanel/ui/dialogs/xr_searchctrlbase.h"
#include "common/ui/controls/xr_controlbase.h"

class XrDialogBase;
class XrEditCtrlBase;
class XrTextCtrl;

class XrCoordSearchCtrl : public XrControlBase, private XrSearchCtrlBase {
public:
    enum Row { ROW_LATITUDE = 0, ROW_LONGITUDE = 1, ROWS = 2 };
    // Icons of the rows in the icon strip.
    static constexpr int LATITUDE_ICON = 9;
    static constexpr int LONGITUDE_ICON = 8;

    XrCoordSearchCtrl(XrDialogBase* owner, XrEditCtrlBase* latitude_edit, XrEditCtrlBase* longitude_edit,
                      XrTextCtrl* latitude_caption, XrTextCtrl* longitude_caption);
    ~XrCoordSearchCtrl() override;

    // The control the dialog core uses; null on this platform, whose
    // coordinates page has widgets of its own.
    static XrCoordSearchCtrl* create(XrDialogBase* owner, XrEditCtrlBase* latitude_edit,
                                     XrEditCtrlBase* longitude_edit, XrTextCtrl* latitude_caption,
                                     XrTextCtrl* longitude_caption);

    // Presses only: the row hit (edges included) gets the focus.
    bool handle_pointer_event(const XrPointerEvent& event) override;
    virtual void draw(XrDCHandleRec* dc);
    // Hook of draw for the focused row; empty.
    virtual void highlight_row(const XrRectangle& rect, int row);

    // Row 0 or 1; a larger value keeps the current row. The owner's focused
    // control becomes the row's edit.
    void set_focus(int item);
    int get_focused_item() const { return m_focused; }
    // Two rows of a third of R each, the third left free.
    void handle_layout_change(const XrRectangle& r);
    void load_bitmaps() { XrSearchCtrlBase::load_bitmaps(); }
    const XrRectangle& get_row_rect(int row) const { return m_rows[row]; }

private:
    int m_focused = ROW_LATITUDE;
    XrEditCtrlBase* m_edits[ROWS];
    XrTextCtrl* m_captions[ROWS];
    XrRectangle m_rows[ROWS];
    XrRectangle m_icon_rects[ROWS];
};
