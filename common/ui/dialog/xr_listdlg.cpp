/*
 * Shows a list in a builder-made window and reports the index of the chosen row, or -1 for none.
 * open makes the window, and show calls create_controls, which fills the list either at once from
 * an array or in slices from a source. A response or an activated row stores the choice and calls
 * finish, which leads to the deletion of the dialog. The listener hears the result from the
 * destructor, after the window has gone.
 */
#include "common/ui/dialog/xr_listdlg.h"

#include <memory>

#include "common/gdi/window/xr_mapwindow.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/ui/dialog/xr_builders.h"
#include "common/ui/dialog/xr_dialogimpl_maemo.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "common/ui/layout/xr_borderlayout.h"

#include <cstdlib>

namespace {

XrString text_of(int id)
{
    XrString text;
    get_translated_text(text, id);
    return text;
}

} // namespace

// Only a pointer to items is kept, so the array must still exist when create_controls reads it.
XrListDlg::XrListDlg(const XrString& title, XrArray<XrListDlgItem>& items, int default_icon_id,
                     XrListDlgListener* listener)
    : m_title(title), m_items(&items), m_default_icon_id(default_icon_id), m_listener(listener)
{
}

// Runs after the destructor of XrListDlgMaemo, which has already released the window. The listener
// must outlive the dialog and may no longer use it as a list.
XrListDlg::~XrListDlg()
{
    if (m_listener != nullptr)
        m_listener->item_chosen(m_chosen);
}

void XrListDlg::create_controls()
{
    set_title(m_title);
    add_page(0, XrString(), -1);
    set_bitmap(DIALOG_BITMAP_ID);
    set_page_mode(0);
    add_standard_commands();

    auto list = std::make_unique<XrContextualListCtrl<void*>>(XrSimpleListCtrl::STYLE_TWO_LINES);
    m_list = list.get();
    m_list->construct();
    m_list->set_display_flag(false);
    m_list->set_background(XrBitmap(DIALOG_BITMAP_ID, false));
    m_list->set_background_alpha(XrBitmap(DIALOG_BITMAP_ALPHA_ID, false));
    m_list->add_listener(this);
    // m_list remains as a plain pointer for later calls. The implementation deletes the control,
    // so the pointer is dead after release_impl.
    add_control(0, list.release(), true); // the dialog owns it
}

void XrListDlg::handle_layout_change(const XrRectangle& rect)
{
    XrBorderLayout layout;
    layout.add_control(m_list, XrBorderLayout::CENTER);
    layout.layout_controls(rect);
}

// Close asks the list to select its active item instead of hiding at once. Passing it to the base
// would hide the dialog without recording an index.
void XrListDlg::handle_command(int id)
{
    if (id == CMD_CLOSE) {
        if (m_list != nullptr)
            m_list->select_active_item();
        return;
    }
    XrCorvanelDialog::handle_command(id);
}

void XrListDlg::item_selected(XrListItem&, int index)
{
    // Stored before hide, which ends a modal run.
    m_chosen = index;
    hide();
}

XrListDlgMaemo::XrListDlgMaemo(const XrString& title, XrArray<XrListDlgItem>& items, int default_icon_id,
                               XrListDlgListener* listener)
    : XrListDlg(title, items, default_icon_id, listener)
{
}

XrListDlgMaemo::~XrListDlgMaemo()
{
    // The filling work captures this and adds rows to the list, so it has to stop before either
    // goes.
    m_filling.reset();
    if (m_list != nullptr)
        m_list->release_rows_later();
    // Called here rather than left to the root destructor, so that the window is gone before the
    // base destructor calls the listener.
    release_impl();
    m_widget = nullptr;
}

void XrListDlgMaemo::construct()
{
    m_widget = create_list_dlg();
    if (GtkWidget* top = XrMapWindow::get_toplevel())
        gtk_window_set_transient_for(GTK_WINDOW(m_widget), GTK_WINDOW(top));
    gtk_window_set_modal(GTK_WINDOW(m_widget), TRUE);
    // Only the implementation may destroy the window; if it went with its parent, m_widget would
    // point to a dead widget.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(m_widget), FALSE);
    XrDialogBase::construct(m_widget);
}

// Needs construct first. After a modal start the dialog has been deleted, so the caller must not
// touch it.
void XrListDlgMaemo::start(const int& mode, bool modal)
{
    set_display_mode(mode);
    show(modal);
}

// Replaces the base sequence, which would construct an empty window without the list widgets.
void XrListDlgMaemo::open(const int& mode, bool modal)
{
    construct();
    start(mode, modal);
}

void XrListDlgMaemo::create_controls()
{
    // Must come first: it creates m_list, which is used below.
    XrListDlg::create_controls();
    XrMaemoCommon::set_button_label(m_widget, "ok_button", text_of(R_STR_DLG_OK));
    XrMaemoCommon::set_button_label(m_widget, "cancel_button", text_of(R_STR_DLG_CANCEL));
    XrMaemoCommon::set_dialog_title(m_widget, m_title, true);
    // The implementation connects no response handler to a builder-made window, so the dialog does
    // it.
    g_signal_connect(m_widget, "response", G_CALLBACK(&response), this);

    GtkWidget* view = XrMaemoCommon::lookup_widget(m_widget, "base_list");
    g_signal_connect(view, "row-activated", G_CALLBACK(&row_activated), this);

    XrContextualListWidgets widgets;
    widgets.tree_view = view;
    // Rows from a source may be 100,000 (the favourites): one height, no
    // second texts.
    m_list->set_uniform_rows(static_cast<bool>(m_source.next));
    m_list->set_native_control(&widgets);
    XrMaemoCommon::set_thumb_scrollbar(m_widget, "scrolledwindow");

    if (m_source.next) {
        // The first rows now, the others while the window shows.
        m_filling = std::make_unique<XrSlicedWork>("list rows", [this] { return add_source_rows(); });
        m_filling->start();
        return;
    }
    const int count = m_items->get_num_items();
    // Two items can always be chosen from; a single one only if its icon index is not
    // UNCHOOSABLE_ICON_INDEX; an empty list gives false.
    m_choosable = count > 1 || (count == 1 && m_items->get_items()[0].icon_index != UNCHOOSABLE_ICON_INDEX);
    if (!m_choosable)
        XrMaemoCommon::set_widget_sensitive(m_widget, "ok_button", false);
    // The list control owns the rows: each item is added once, through it.
    for (int i = 0; i < count; ++i) {
        const XrListDlgItem& item = m_items->get_items()[i];
        // A negative icon id means the default: with a default of 7, -1 becomes 7 while 0 stays 0.
        const int icon_id = item.icon_id < 0 ? m_default_icon_id : item.icon_id;
        m_list->add_item(item.text, item.detail_text, nullptr, item.icon_index, icon_id);
    }
    if (count == 0) {
        XrListDlgItem none;
        none.text = text_of(R_STR_LIST_NO_CONTACTS);
        show_none(none);
    }
}

// Returns true while more rows may follow. With 150 rows, two steps add 64 each, and the third
// adds 22 and returns false. With exactly 64, a second step finds the end and adds nothing.
bool XrListDlgMaemo::add_source_rows()
{
    // A few rows a step: the slice looks at the clock between steps.
    for (int i = 0; i < 64; ++i) {
        // A fresh item for each row, so no field is carried over from the row before.
        XrListDlgItem item;
        if (!m_source.next(item)) {
            if (m_source_rows == 0 && m_source.none)
                show_none(m_source.none());
            if (m_source.done)
                m_source.done(m_source_rows);
            return false;
        }
        const int icon_id = item.icon_id < 0 ? m_default_icon_id : item.icon_id;
        m_list->add_item(item.text, item.detail_text, nullptr, item.icon_index, icon_id);
        // True for the first row only, so a choice is possible while the rest is still being
        // added.
        if (m_source_rows++ == 0) {
            m_choosable = true;
            // The first row chosen as it comes (the window shows with it).
            m_list->set_selection(0);
        }
    }
    return true;
}

// The row is a message, not a choice: the button and the list are made insensitive, and
// m_choosable keeps any answer at -1. Its icon id is used as given, without the default.
void XrListDlgMaemo::show_none(const XrListDlgItem& none)
{
    m_choosable = false;
    XrMaemoCommon::set_widget_sensitive(m_widget, "ok_button", false);
    m_list->add_item(none.text, none.detail_text, nullptr, none.icon_index, none.icon_id);
    gtk_widget_set_sensitive(XrMaemoCommon::lookup_widget(m_widget, "base_list"), FALSE);
}

void XrListDlgMaemo::finish()
{
    if (m_finished)
        return;
    // Set before anything else, so a further response or activation during closing is ignored.
    m_finished = true;
    if (XrMapWindow* window = XrMapWindow::get_instance())
        window->set_busy(false);
    auto* impl = static_cast<XrDialogImplMaemo*>(get_impl());
    if (impl != nullptr && impl->is_running()) {
        // The modal run ends with this response and then destroys the
        // dialog: it has one owner.
        gtk_widget_hide(m_widget);
        return;
    }
    // Without a modal run nobody else deletes the dialog. The callers must return at once after
    // finish.
    destroy();
}

void XrListDlgMaemo::response(GtkDialog*, gint id, gpointer dialog_object)
{
    auto* self = static_cast<XrListDlgMaemo*>(dialog_object);
    if (self->m_finished)
        return;
    // Read while the list still exists. Cancel, closing the window, or OK on an unchoosable list
    // all give -1.
    self->m_chosen = id == GTK_RESPONSE_OK && self->m_choosable ? self->m_list->get_selected_index() : -1;
    self->m_filling.reset();
    self->finish();
}

// Activating a row chooses it without the OK button, so m_choosable is checked here too.
void XrListDlgMaemo::row_activated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer dialog_object)
{
    auto* self = static_cast<XrListDlgMaemo*>(dialog_object);
    if (self->m_finished || !self->m_choosable)
        return;
    self->m_filling.reset();
    gchar* text = gtk_tree_path_to_string(path);
    // In a flat list the path text is just the row number, so "7" gives index 7.
    self->m_chosen = std::atoi(text);
    g_free(text);
    self->finish();
}
