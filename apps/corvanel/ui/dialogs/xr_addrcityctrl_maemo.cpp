/*
 * Fits the portable address control onto GTK widgets found by name, showing and hiding them so
 * that either the whole form or one row with its match list is visible. attach_widgets binds edits
 * and lists and connects the callbacks; before it runs, expand and collapse change only the list
 * mode and the expanded flag. The callbacks that open a list record the focused row first, because
 * expand and the getters choose by that row. Choices and searches go on to the owning XrAddrDlg,
 * whose list mode changes together with the expanded flag.
 */
#include "apps/corvanel/ui/dialogs/xr_addrcityctrl_maemo.h"

#include "apps/corvanel/ui/dialogs/xr_addrdlg_maemo.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/ui/controls/xr_contextuallistctrl.h"
#include "common/ui/controls/xr_editctrl.h"
#include "common/ui/dialog/xr_maemocommon.h"

#include "platform/hildon/hildon.h"

#include <cstdlib>
#include <cstring>
#include <memory>

XrAddrCityCtrlMaemo* XrAddrCityCtrlMaemo::create(XrDialogBase* owner, XrEditCtrlBase* street_edit,
                                                 XrEditCtrlBase* city_edit, XrEditCtrlBase* number_edit,
                                                 XrListCtrlBase* street_list, XrListCtrlBase* city_list,
                                                 XrTextCtrl* street_caption, XrTextCtrl* city_caption,
                                                 XrTextCtrl* number_caption)
{
    // The caller receives ownership of the raw pointer; XrAddrDlg puts it back into a unique_ptr
    // at once.
    return std::make_unique<XrAddrCityCtrlMaemo>(owner, street_edit, city_edit, number_edit, street_list, city_list,
                                                 street_caption, city_caption, number_caption)
        .release();
}

XrAddrCityCtrlMaemo::~XrAddrCityCtrlMaemo()
{
    // The idle source and the signal handlers all carry this object as their data, so one that
    // fired after destruction would use a dead pointer. A source id of 0 means that no expansion
    // is pending.
    if (m_expand_source != 0)
        g_source_remove(m_expand_source);
    for (const auto& [instance, id] : m_handlers)
        g_signal_handler_disconnect(instance, id);
}

XrEditCtrlBase* XrAddrCityCtrlMaemo::get_focused_edit()
{
    const int row = get_focused_item();
    // store_focus accepts any number, so the row is checked here before it indexes the edits.
    return row >= ROW_STREET && row <= ROW_NUMBER ? get_edit(row) : nullptr;
}

XrListCtrlBase* XrAddrCityCtrlMaemo::get_focused_list()
{
    const int row = get_focused_item();
    // The number row gives null here, whereas the base class gives the city list for it, so
    // callers must test the result.
    return row == ROW_STREET || row == ROW_CITY ? row_list(row) : nullptr;
}

int XrAddrCityCtrlMaemo::get_focused_item()
{
    return XrAddrCityCtrl::get_focused_item();
}

void XrAddrCityCtrlMaemo::set_focus(int item)
{
    store_focus(item);
}

void XrAddrCityCtrlMaemo::move_focus_to(int target)
{
    store_focus(target);
}

GtkWidget* XrAddrCityCtrlMaemo::widget(const char* name) const
{
    // Needs m_dialog, so it may be called only after attach_widgets has set it.
    return XrMaemoCommon::lookup_widget(m_dialog->get_window(), name);
}

GtkWidget* XrAddrCityCtrlMaemo::optional_widget(const char* name) const
{
    // g_object_get_data returns null for a name that was never set, which is how a missing widget
    // shows itself.
    return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(m_dialog->get_window()), name));
}

void XrAddrCityCtrlMaemo::show(const char* name, bool shown) const
{
    // Only the filter is looked up in the way that allows for its absence; in a window without it
    // the call ends at the null test.
    GtkWidget* w = std::strcmp(name, "filter_select") == 0 ? optional_widget(name) : widget(name);
    if (w == nullptr)
        return;
    if (shown)
        gtk_widget_show(w);
    else
        gtk_widget_hide(w);
}

void XrAddrCityCtrlMaemo::connect(GtkWidget* w, const char* signal, GCallback callback)
{
    // The handler id is stored beside its instance because disconnecting needs both.
    m_handlers.emplace_back(w, g_signal_connect(w, signal, callback, this));
}

void XrAddrCityCtrlMaemo::attach_widgets(XrDialogBase* dialog)
{
    // The cast is unchecked, so dialog must be an XrAddrDlgMaemo. It comes first because widget()
    // reads m_dialog.
    m_dialog = static_cast<XrAddrDlgMaemo*>(dialog);
    struct {
        int row;
        const char* entry;
    } entries[] = {{ROW_STREET, "street_text"}, {ROW_NUMBER, "number_text"}, {ROW_CITY, "county_text"}};
    for (const auto& e : entries) {
        GtkWidget* entry = widget(e.entry);
        get_edit(e.row)->set_native_control(entry);
        // GTK delivers button events only to widgets whose event mask asks for them, so the mask
        // is widened before the handler can be of use; the row boxes below need the same for
        // presses.
        gtk_widget_add_events(entry, GDK_BUTTON_RELEASE_MASK);
        connect(entry, "button-release-event", G_CALLBACK(&entry_released_cb));
        if (e.row == ROW_NUMBER)
            hildon_gtk_entry_set_input_mode(GTK_ENTRY(entry), HILDON_GTK_INPUT_MODE_NUMERIC);
    }
    struct {
        int row;
        const char* view;
        const char* scrolled;
    } lists[] = {{ROW_STREET, "street_list", "scrolledwindow1"}, {ROW_CITY, "county_list", "scrolledwindow2"}};
    for (const auto& l : lists) {
        XrContextualListWidgets widgets;
        widgets.tree_view = widget(l.view);
        row_list(l.row)->set_native_control(&widgets);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(widgets.tree_view), FALSE);
        hildon_helper_set_thumb_scrollbar(widget(l.scrolled), TRUE);
        connect(widgets.tree_view, "row-activated", G_CALLBACK(&list_row_activated_cb));
    }
    for (const char* button : {"street_list_button", "city_list_button"})
        connect(widget(button), "clicked", G_CALLBACK(&list_button_clicked_cb));
    for (const char* box : {"street_box", "city_box", "number_box"}) {
        gtk_widget_add_events(widget(box), GDK_BUTTON_PRESS_MASK);
        connect(widget(box), "button_press_event", G_CALLBACK(&row_box_pressed_cb));
    }
}

XrAddrDlg* XrAddrCityCtrlMaemo::core() const
{
    // The cast holds because XrAddrDlg creates this control with itself as the owner.
    return static_cast<XrAddrDlg*>(get_owner());
}

void XrAddrCityCtrlMaemo::expand()
{
    // Both states are set before the test for widgets, so the dialog's commands follow the list
    // mode even when nothing is bound.
    core()->set_list_mode(true);
    set_expanded(true);
    if (m_dialog == nullptr)
        return; // not bound to widgets
    show("filter_select", false);
    // The recorded row decides which widgets change: street hides the city row and opens the
    // street list, and any other value is treated as city.
    const bool street = get_focused_item() == ROW_STREET;
    show(street ? "city_row" : "address_row", false);
    show("number_row", false);
    show("action_area", false);
    show(street ? "street_list_row" : "city_list_row", true);
    show("separator", true);
    const char* button = street ? "street_list_button" : "city_list_button";
    XrByteArray label(16, 16);
    XrMaemoCommon::text_to_utf8(R_STR_DLG_BACK, label);
    // The list button becomes the Back button while the list is open; its click handler tells the
    // two uses apart by the list mode. GTK copies the label, so the local buffer may go
    // afterwards.
    gtk_button_set_label(GTK_BUTTON(widget(button)), reinterpret_cast<const char*>(label.get_items()));
    gtk_widget_show(widget(button));
    gtk_widget_set_sensitive(widget(button), TRUE);
    gtk_widget_grab_focus(widget(street ? "street_text" : "county_text"));
}

void XrAddrCityCtrlMaemo::collapse()
{
    core()->set_list_mode(false);
    set_expanded(false);
    if (m_dialog == nullptr)
        return;
    for (const char* name : {"street_list_row", "city_list_row", "separator"})
        show(name, false);
    // All parts are shown whichever row was open, so nothing has to remember what expand hid.
    for (const char* name : {"address_row", "city_row", "number_row", "action_area", "filter_select"})
        show(name, true);
    show("city_list_button", false);
    show("street_list_button", false);
    const char* street = gtk_entry_get_text(GTK_ENTRY(widget("street_text")));
    const char* county = gtk_entry_get_text(GTK_ENTRY(widget("county_text")));
    // With street and city both filled in, the keyboard focus moves on to the number; if either is
    // empty it stays where it is.
    if (street != nullptr && *street != 0 && county != nullptr && *county != 0)
        gtk_widget_grab_focus(widget("number_text"));
}

gboolean XrAddrCityCtrlMaemo::entry_released_cb(GtkWidget* entry, GdkEventButton*, gpointer data)
{
    auto* self = static_cast<XrAddrCityCtrlMaemo*>(data);
    gboolean focused = FALSE;
    g_object_get(entry, "has-focus", &focused, nullptr);
    if (!focused)
        gtk_widget_grab_focus(entry);
    const bool street = entry == self->widget("street_text");
    const bool county = entry == self->widget("county_text");
    // The row must be recorded before the idle callback runs, since expand reads it then.
    self->set_focus(street ? ROW_STREET : county ? ROW_CITY : ROW_NUMBER);
    // The expansion waits until the main loop is idle, after this event has been dispatched. A
    // second tap before that finds the source id set and queues nothing more.
    if (entry != self->widget("number_text") && self->m_expand_source == 0)
        self->m_expand_source = g_idle_add(&expand_idle_cb, self);
    // FALSE lets the entry's own handling of the release go on.
    return FALSE;
}

gboolean XrAddrCityCtrlMaemo::expand_idle_cb(gpointer data)
{
    auto* self = static_cast<XrAddrCityCtrlMaemo*>(data);
    // Returning FALSE removes the source, so the id is cleared to keep the destructor from
    // removing it again and to let the next tap queue a new one.
    self->m_expand_source = 0;
    self->expand();
    return FALSE;
}

gboolean XrAddrCityCtrlMaemo::row_box_pressed_cb(GtkWidget* box, GdkEventButton*, gpointer data)
{
    auto* self = static_cast<XrAddrCityCtrlMaemo*>(data);
    const char* entry = box == self->widget("street_box") ? "street_text"
                        : box == self->widget("city_box") ? "county_text"
                                                          : "number_text";
    // A press beside the entry only gives it the keyboard focus; recording the row and opening the
    // list are left to a release on the entry itself.
    gtk_widget_grab_focus(self->widget(entry));
    return TRUE;
}

void XrAddrCityCtrlMaemo::list_row_activated_cb(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer data)
{
    auto* self = static_cast<XrAddrCityCtrlMaemo*>(data);
    // An activation that arrives while choose_item is still running is dropped.
    if (self->m_activating)
        return;
    self->m_activating = true;
    gchar* text = gtk_tree_path_to_string(path);
    // atoi reads the first number of the path: "12" gives row 12, and a nested "3:1" would give 3.
    const int index = std::atoi(text);
    g_free(text);
    self->core()->choose_item(index, true);
    self->m_activating = false;
}

void XrAddrCityCtrlMaemo::list_button_clicked_cb(GtkButton* button, gpointer data)
{
    auto* self = static_cast<XrAddrCityCtrlMaemo*>(data);
    if (GTK_WIDGET(button) == self->widget("street_list_button")) {
        self->store_focus(ROW_STREET);
        gtk_widget_hide(GTK_WIDGET(button));
        self->show("filter_select", true);
    } else {
        self->store_focus(ROW_CITY);
    }
    // Outside list mode the click opens the row's list. expand comes first because it sets the
    // list mode, then the search fills the list.
    if (!self->core()->is_list_mode()) {
        self->expand();
        self->core()->refresh_page();
        return;
    }
    // In list mode the click means Back: the row's matches and text are discarded before collapse,
    // which reads the entries to decide on the focus.
    if (XrListCtrlBase* list = self->get_focused_list())
        list->remove_all_items();
    if (XrEditCtrlBase* edit = self->get_focused_edit())
        edit->set_text(XrString());
    self->show("city_list_button", false);
    self->show("filter_select", true);
    self->collapse();
}
