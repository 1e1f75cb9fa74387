// The address dialog's entry of a postal address: three rows (street, city
// or postal code, house number), each an icon, a caption and an edit; the
// focused street or city row can be expanded so that its list of matches
// opens inside it. The controls it groups belong to the dialog core. The
// tablet uses XrAddrCityCtrlMaemo, which shows and hides the dialog's own
// widgets instead of laying out, drawing and animating.
#pragma once

#include "apps/corvanel/ui/dialogs/xr_searchctrlbase.h"
#include "common/ui/controls/xr_controlbase.h"

#include <initializer_list>

class XrDialogBase;
class XrEditCtrlBase;
class XrListCtrlBase;
class XrTextCtrl;

class XrAddrCityCtrl : public XrControlBase, private XrSearchCtrlBase {
public:
    enum Row { ROW_STREET = 0, ROW_CITY = 1, ROW_NUMBER = 2, ROWS = 3 };

    XrAddrCityCtrl(XrDialogBase* owner, XrEditCtrlBase* street_edit, XrEditCtrlBase* city_edit,
                   XrEditCtrlBase* number_edit, XrListCtrlBase* street_list, XrListCtrlBase* city_list,
                   XrTextCtrl* street_caption, XrTextCtrl* city_caption, XrTextCtrl* number_caption);
    ~XrAddrCityCtrl() override;

    // Only presses, and only while collapsed: the row hit (edges included)
    // gets the focus.
    bool handle_pointer_event(const XrPointerEvent& event) override;

    virtual XrEditCtrlBase* get_focused_edit();
    // Row 0 the street list, rows 1 and 2 the city list.
    virtual XrListCtrlBase* get_focused_list();
    virtual int get_focused_item();
    // Rows 0-2 (anything else is fatal); tells the owner which edit has the
    // keyboard focus (none for the number row while expanded).
    virtual void set_focus(int item);
    // Opens the focused row's list in four animated steps.
    virtual void expand();
    virtual void collapse();
    // Moves the focus row by row to target, a frame each.
    virtual void move_focus_to(int target);
    // Binds the control to the dialog's platform widgets; nothing here.
    virtual void attach_widgets(XrDialogBase* dialog);
    virtual void draw(XrDCHandleRec* dc);
    // Hook of draw for the focused row; empty.
    virtual void highlight_row(const XrRectangle& rect, int row);
    // Hook between animation frames; empty.
    virtual void animation_delay(int milliseconds);

    void focus_next();
    void focus_previous();
    // The rows in R: the focused row grows by percent of the free height
    // (percent 0: three equal rows).
    void handle_layout_change(const XrRectangle& r, int percent);
    void invalidate_all();
    void load_bitmaps() { XrSearchCtrlBase::load_bitmaps(); }

    bool is_expanded() const { return m_expanded; }
    const XrRectangle& get_row_rect(int row) const { return m_rows[row]; }
    const XrRectangle& get_icon_rect(int row) const { return m_icon_rects[row]; }
    XrEditCtrlBase* get_edit(int row) const { return m_edits[row]; }
    XrListCtrlBase* get_list(int row) const { return row < 2 ? m_lists[row] : nullptr; }
    XrTextCtrl* get_caption(int row) const { return m_captions[row]; }
    using XrSearchCtrlBase::get_owner;

protected:
    // Records the focused row only (the tablet's operations).
    void store_focus(int item) { m_focused = item; }
    void set_expanded(bool expanded) { m_expanded = expanded; }

private:
    void animate(std::initializer_list<int> steps);

    bool m_expanded = false;
    int m_focused = ROW_STREET;
    XrEditCtrlBase* m_edits[ROWS];
    XrTextCtrl* m_captions[ROWS];
    XrListCtrlBase* m_lists[2];
    XrRectangle m_rows[ROWS];
    XrRectangle m_icon_rects[ROWS];
};
