/*
 * Lays out and steers a search form of three rows (street, city, number), where the street or the
 * city row can grow over the others to make room for its result list. handle_layout_change works
 * out all rectangles from the control's own, the focused row and a percentage of growth; expand
 * and collapse run it through a series of percentages. The focus is changed through set_focus,
 * which also picks the control the owner focuses, depending on m_expanded. draw uses the rows and
 * icon places left by the last layout, so a layout has to come first.
 */
#include "apps/corvanel/ui/dialogs/xr_addrcityctrl.h"

#include "common/container/xr_defs.h"
#include "common/misc/xr_locale_dummy.h"
#include "common/ui/controls/xr_editctrl.h"
#include "common/ui/controls/xr_listctrlbase.h"
#include "common/ui/controls/xr_textctrl.h"
#include "common/ui/dialog/xr_dialogbase.h"

#include <algorithm>

namespace {

// Margins wider than the space would turn a rectangle inside out: left 8 and right 2 become 2 and
// 8.
XrRectangle normalised(const XrRectangle& r)
{
    return XrRectangle(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                       std::max(r.top, r.bottom));
}

void shift(XrRectangle& r, int dy)
{
    r.top += dy;
    r.bottom += dy;
}

} // namespace

XrAddrCityCtrl::XrAddrCityCtrl(XrDialogBase* owner, XrEditCtrlBase* street_edit, XrEditCtrlBase* city_edit,
                               XrEditCtrlBase* number_edit, XrListCtrlBase* street_list, XrListCtrlBase* city_list,
                               XrTextCtrl* street_caption, XrTextCtrl* city_caption, XrTextCtrl* number_caption)
    : XrSearchCtrlBase(owner), m_edits{street_edit, city_edit, number_edit},
      m_captions{street_caption, city_caption, number_caption}, m_lists{street_list, city_list}
{
}

XrAddrCityCtrl::~XrAddrCityCtrl() = default;

XrEditCtrlBase* XrAddrCityCtrl::get_focused_edit()
{
    return m_focused >= 0 && m_focused < ROWS ? m_edits[m_focused] : nullptr;
}

XrListCtrlBase* XrAddrCityCtrl::get_focused_list()
{
    // The number row has no list of its own and gets the city list.
    return m_focused == ROW_STREET ? m_lists[0] : m_lists[1];
}

int XrAddrCityCtrl::get_focused_item()
{
    return m_focused;
}

void XrAddrCityCtrl::set_focus(int item)
{
    XR_ASSERT_MSG(item >= ROW_STREET && item <= ROW_NUMBER, "Invalid item");
    // Stored before the owner is looked up, so the row changes even without an owner.
    m_focused = item;
    XrDialogBase* owner = get_owner();
    if (owner == nullptr)
        return;
    // The expanded state decides the target here, which is why expand and collapse call set_focus
    // again after changing it.
    if (item == ROW_NUMBER && m_expanded)
        owner->set_focused_control(static_cast<XrControlBase*>(nullptr));
    else
        owner->set_focused_control(m_edits[item]);
}

void XrAddrCityCtrl::focus_next()
{
    if (m_focused < ROW_NUMBER)
        set_focus(m_focused + 1);
}

void XrAddrCityCtrl::focus_previous()
{
    if (m_focused > ROW_STREET)
        set_focus(m_focused - 1);
}

bool XrAddrCityCtrl::handle_pointer_event(const XrPointerEvent& event)
{
    // Rows can be pressed while collapsed; when expanded the event is reported as not handled.
    const int row = m_expanded ? -1 : row_pressed(m_rows, ROWS, event.kind, event.x, event.y);
    if (row >= 0)
        set_focus(row);
    return row >= 0;
}

void XrAddrCityCtrl::invalidate_all()
{
    invalidate();
    for (XrEditCtrlBase* edit : m_edits)
        if (edit != nullptr)
            edit->invalidate();
    for (XrListCtrlBase* list : m_lists)
        if (list != nullptr)
            list->invalidate();
}

void XrAddrCityCtrl::handle_layout_change(const XrRectangle& r, int percent)
{
    set_rectangle(r);
    int edit_height[ROWS] = {0, 0, 0};
    for (int row = 0; row < ROWS; ++row) {
        if (m_edits[row] != nullptr)
            edit_height[row] = m_edits[row]->get_minimum_size().height;
        if (m_captions[row] != nullptr)
            m_captions[row]->set_font(FONT);
    }
    const int fs = font_size();
    const int m = margin_of(fs);
    const int height = r.bottom - r.top;
    // With top 0, height 200 and margin 5, h is 60 and the rows are 5 to 60, 65 to 125 and 130 to
    // 190.
    const int h = static_cast<int>((height - 4 * m) / 3.0 + 0.5);
    m_rows[0] = normalised(XrRectangle(r.left + m, r.top + m, r.right - m, r.top + h));
    m_rows[1] = normalised(XrRectangle(r.left + m, m_rows[0].bottom + m, r.right - m, m_rows[0].bottom + m + h));
    m_rows[2] = normalised(XrRectangle(r.left + m, m_rows[1].bottom + m, r.right - m, m_rows[1].bottom + m + h));
    if (percent > 0) {
        if (m_focused == ROW_STREET) {
            // Continuing those numbers, d is 135 at 100 percent: the street row reaches from 5 to
            // 195 and the other two are pushed below the control.
            const int d = percent * (height - 2 * m - (m_rows[0].bottom - m_rows[0].top)) / 100;
            m_rows[0].bottom += d;
            shift(m_rows[1], d);
            shift(m_rows[2], d);
        } else if (m_focused == ROW_CITY) {
            // Halved, as the city row grows at both edges. In the same example d is 65, giving 0
            // to 190.
            const int d = percent * (height - 2 * m - (m_rows[1].bottom - m_rows[1].top)) / 200;
            shift(m_rows[0], -d);
            m_rows[1].top -= d;
            m_rows[1].bottom += d;
            shift(m_rows[2], d);
            // The growth can pass the upper margin; all rows then move down together, here by 5,
            // so the city row ends at 5 to 195.
            if (m_rows[1].top < r.top + m) {
                const int down = r.top + m - m_rows[1].top;
                for (XrRectangle& row : m_rows)
                    shift(row, down);
            }
        } else {
            // The number row cannot grow, so expand and collapse need the street or the city
            // focused.
            XR_ASSERT_MSG(false, "false");
        }
    }
    RowLayout parts[ROWS];
    const int side = m_icons.height();
    for (int row = 0; row < ROWS; ++row) {
        parts[row] = XrSearchCtrlBase::layout_row(m_rows[row], fs, side, edit_height[row],
                                                  XrLocale::get_text_direction());
        m_icon_rects[row] = parts[row].icon;
    }
    XrRectangle lists[2];
    // In a growing row the caption sits at the top, the edit at the bottom and the list between.
    // For a row from 5 to 195, margin 5, font size 20 and edit height 30: caption 10 to 30, list
    // 35 to 155, edit 160 to 190.
    if (percent > 0 && m_focused < ROW_NUMBER) {
        const XrRectangle& row = m_rows[m_focused];
        RowLayout& p = parts[m_focused];
        const int eh = edit_height[m_focused];
        p.edit.bottom = row.bottom - m;
        p.edit.top = row.bottom - eh - m;
        p.caption.top = row.top + m;
        p.caption.bottom = row.top + fs + m;
        lists[m_focused] = XrRectangle(p.edit.left, row.top + fs + 2 * m, p.edit.right, row.bottom - eh - 2 * m);
    }
    for (int row = 0; row < ROWS; ++row) {
        if (m_edits[row] != nullptr)
            m_edits[row]->set_rectangle(parts[row].edit);
        if (m_captions[row] != nullptr)
            m_captions[row]->set_rectangle(parts[row].caption);
    }
    for (int i = 0; i < 2; ++i)
        if (m_lists[i] != nullptr)
            m_lists[i]->set_rectangle(lists[i]);
}

void XrAddrCityCtrl::animate(std::initializer_list<int> steps)
{
    for (int percent : steps) {
        // Each step is laid out afresh from the whole rectangle, so rounding does not add up.
        handle_layout_change(get_rectangle(), percent);
        invalidate_all();
        animation_delay(12);
    }
}

void XrAddrCityCtrl::expand()
{
    animate({10, 25, 50, 100});
    m_expanded = true;
    set_focus(m_focused);
}

void XrAddrCityCtrl::collapse()
{
    animate({90, 75, 50, 0});
    m_expanded = false;
    set_focus(m_focused);
}

// Passes through the rows one at a time with a repaint after each, so street to number goes by way
// of city. target must be one of the rows, or the loop never meets it.
void XrAddrCityCtrl::move_focus_to(int target)
{
    for (;;) {
        animation_delay(100);
        if (m_focused == target)
            return;
        set_focus(m_focused + (target > m_focused ? 1 : -1));
        invalidate_all();
    }
}

void XrAddrCityCtrl::attach_widgets(XrDialogBase*) {}

void XrAddrCityCtrl::highlight_row(const XrRectangle&, int) {}

void XrAddrCityCtrl::animation_delay(int) {}

void XrAddrCityCtrl::draw(XrDCHandleRec* dc)
{
    paint_background(dc, get_rectangle());
    highlight_row(m_rows[m_focused], m_focused);
    const int icons[ROWS] = {ROW_STREET, ROW_CITY, ROW_NUMBER}; // each row's own icon
    paint_rows(dc, m_icon_rects, icons, m_captions, ROWS, m_focused);
}
