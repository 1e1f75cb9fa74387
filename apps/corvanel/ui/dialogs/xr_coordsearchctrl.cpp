/*
 * Places two rows of icon, caption and edit, draws them and moves the dialog's focus between the
 * edits. The layout step computes the row and icon rectangles that pointer handling and drawing
 * then read, so it has to run before either is useful. The focused row is shared state: set_focus
 * changes it and draw passes it on.
 */
#include "apps/corvanel/ui/dialogs/xr_coordsearchctrl.h"

#include "common/misc/xr_locale_dummy.h"
#include "common/ui/controls/xr_editctrl.h"
#include "common/ui/controls/xr_textctrl.h"
#include "common/ui/dialog/xr_dialogbase.h"

#include <algorithm>

XrCoordSearchCtrl::XrCoordSearchCtrl(XrDialogBase* owner, XrEditCtrlBase* latitude_edit,
                                     XrEditCtrlBase* longitude_edit, XrTextCtrl* latitude_caption,
                                     XrTextCtrl* longitude_caption)
    : XrSearchCtrlBase(owner), m_edits{latitude_edit, longitude_edit}, m_captions{latitude_caption, longitude_caption}
{
}

XrCoordSearchCtrl::~XrCoordSearchCtrl() = default;

XrCoordSearchCtrl* XrCoordSearchCtrl::create(XrDialogBase*, XrEditCtrlBase*, XrEditCtrlBase*, XrTextCtrl*,
                                             XrTextCtrl*)
{
    return nullptr;
}

void XrCoordSearchCtrl::set_focus(int item)
{
    // A row out of range, negative ones included, leaves m_focused alone, but the owner is still
    // told: set_focus(2) gives the current row's edit the focus again.
    if (item >= ROW_LATITUDE && item <= ROW_LONGITUDE)
        m_focused = item;
    if (XrDialogBase* owner = get_owner())
        owner->set_focused_control(m_edits[m_focused]);
}

bool XrCoordSearchCtrl::handle_pointer_event(const XrPointerEvent& event)
{
    // A negative row means that the event was no press on a row; it is then reported as not
    // handled.
    const int row = row_pressed(m_rows, ROWS, event.kind, event.x, event.y);
    if (row >= 0)
        set_focus(row);
    return row >= 0;
}

void XrCoordSearchCtrl::handle_layout_change(const XrRectangle& r)
{
    set_rectangle(r);
    for (XrTextCtrl* caption : m_captions)
        if (caption != nullptr)
            caption->set_font(FONT);
    const int fs = font_size();
    const int m = margin_of(fs);
    // Takes four margins off the height, then rounds a third of the rest to the nearest pixel:
    // height 100 and margin 5 give 80 / 3 = 26.67, so 27.
    const int h = static_cast<int>((r.bottom - r.top - 4 * m) / 3.0 + 0.5);
    m_rows[0] = XrRectangle(r.left + m, r.top + m, r.right - m, r.top + h);
    m_rows[1] = XrRectangle(r.left + m, m_rows[0].bottom + m, r.right - m, m_rows[0].bottom + m + h);
    for (int row = 0; row < ROWS; ++row) {
        XrRectangle& x = m_rows[row];
        // Puts the edges in order when the area is smaller than its margins: a width of 6 from 0
        // with margin 5 gives left 5 and right 1, stored as 1 to 5.
        x = XrRectangle(std::min(x.left, x.right), std::min(x.top, x.bottom), std::max(x.left, x.right),
                        std::max(x.top, x.bottom));
        const int eh = m_edits[row] != nullptr ? m_edits[row]->get_minimum_size().height : 0;
        // The text direction is read at each layout, so a change of it shows after the next
        // layout. A missing edit counts as height 0.
        const RowLayout parts = XrSearchCtrlBase::layout_row(x, fs, m_icons.height(), eh,
                                                             XrLocale::get_text_direction());
        m_icon_rects[row] = parts.icon;
        if (m_edits[row] != nullptr)
            m_edits[row]->set_rectangle(parts.edit);
        if (m_captions[row] != nullptr)
            m_captions[row]->set_rectangle(parts.caption);
    }
}

void XrCoordSearchCtrl::highlight_row(const XrRectangle&, int) {}

void XrCoordSearchCtrl::draw(XrDCHandleRec* dc)
{
    // The background goes first and the rows last, so whatever an override of highlight_row paints
    // lies between them, under icons and captions.
    paint_background(dc, get_rectangle());
    highlight_row(m_rows[m_focused], m_focused);
    const int icons[ROWS] = {LATITUDE_ICON, LONGITUDE_ICON};
    paint_rows(dc, m_icon_rects, icons, m_captions, ROWS, m_focused);
}
