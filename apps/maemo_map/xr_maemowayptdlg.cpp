/*
 * Edits a route's waypoints in a list window and hands the result back on OK. XrWaypointEdit holds
 * the rows and the current index and decides what a row allows; XrMaemoWayptDlg wraps it in GTK.
 * The handlers for delete, move and activate check the selected row, change the copy, refill the
 * list and then select a row or refresh the buttons directly. The route provider is read in the
 * constructor and written in on_response(), which then deletes the object, so create it with new
 * and don't touch it after the answer.
 */
#include "apps/maemo_map/xr_maemowayptdlg.h"

#include "apps/apps_common/xr_naviapp.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_positionprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/ui/dialog/xr_builders.h"
#include "common/ui/dialog/xr_busydlg_maemo.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "common/ui/controls/xr_listmodel.h"
#include "common/bmloader/xr_bitmap.h"
#include "common/gdi/xr_gdi.h"

namespace {

XrString text_of(int id)
{
    XrString out;
    get_translated_text(out, id);
    return out;
}

// The route layer's current position, when the receiver is connected.
bool current_position(XrNaviApp* app, XrPoint& out)
{
    // Without a map provider the position counts as unknown too. The out parameter is written only
    // when the result is true.
    auto* position = xr_registered<XrPositionProvider>(L"XrPositionProvider");
    if (app == nullptr || position == nullptr || !position->is_connected() || XrMapProvider::get_instance() == nullptr)
        return false;
    XrRouteLayer* layer = app->get_route_layer();
    if (layer == nullptr || !layer->has_last_position())
        return false;
    out = layer->get_last_position();
    return true;
}

} // namespace

// ---- the working copy

bool XrWaypointEdit::can_delete(int s) const
{
    // With a fixed place first, each existing row qualifies; with a current-position start (used
    // is 0) row 0 is locked. on_activate() relies on the same test.
    return s >= 0 && s < count() && (first_is_place() || s > 0);
}

bool XrWaypointEdit::can_move_up(int s) const
{
    // Row 1 can go up only when row 0 is a place, since the swap would push a current-position
    // start down. With three rows and such a start, only row 2 qualifies.
    return s >= 0 && s < count() && (s > 1 || (first_is_place() && s > 0));
}

bool XrWaypointEdit::can_move_down(int s) const
{
    return s >= 0 && s < count() - 1 && (first_is_place() || s > 0);
}

void XrWaypointEdit::remove(int index)
{
    if (index < 0 || index >= count())
        return;
    waypoints.remove_item(index);
    // count() is already the new count here. Four rows with current 2: removing row 1 gives index
    // 1, the same waypoint; removing row 2 keeps index 2, now the waypoint that followed. Three
    // rows with current 2: removing row 2 gives 1, the new last row.
    if (current > 0 && (index < current || (index == current && current >= count() && count() >= 2)))
        --current;
    // Covers what the step above leaves: when two rows with current 1 become one row, the index
    // drops to 0. An empty copy also ends at 0.
    if (current > count() - 1)
        current = count() > 0 ? count() - 1 : 0;
}

void XrWaypointEdit::move(int index, int step)
{
    const int other = index + step;
    if (index < 0 || other < 0 || index >= count() || other >= count())
        return;
    // A copy, because the first assignment overwrites the row it came from.
    Waypoint moved = at(index);
    *waypoints.get_item_ptr(index) = at(other);
    *waypoints.get_item_ptr(other) = moved;
    if (current == index)
        current = other;
    else if (current == other)
        current = index;
}

int XrWaypointEdit::index_for_route() const
{
    if (count() < 2)
        return -1;
    // Row 0 is where the route begins, so it can't be the row headed for: with three rows, current
    // 0 gives 1 and an index too large, say 5, gives 2.
    if (current < 1)
        return 1;
    return current < count() ? current : count() - 1;
}

int XrWaypointEdit::role_of(int index) const
{
    // The order of the tests decides where roles overlap. Five rows with current 2 give start,
    // passed, current, other, destination. With current 4 the last row is the destination rather
    // than the current one, and with current 0 no row shows as current.
    if (index == 0)
        return ROLE_START;
    if (index < current)
        return ROLE_PASSED;
    if (index == count() - 1)
        return ROLE_DESTINATION;
    if (index == current)
        return ROLE_CURRENT;
    return ROLE_OTHER;
}

// ---- the window

XrMaemoWayptDlg::XrMaemoWayptDlg(XrNaviApp* application) : app(application)
{
    // The role strip, loaded now (and kept while the dialog lives).
    XrBitmap strip(ROLE_ICONS_ID, false);
    // The icons are squares as high as the strip, so a strip of 80 by 16 pixels yields five. Icons
    // that don't fit whole, or a strip without a bitmap, leave null entries.
    const int side = strip.height();
    for (int i = 0; i < 5 && side > 0 && strip.bitmap() != nullptr; ++i)
        if ((i + 1) * side <= strip.width())
            role_icons[i] = XrGDI::masked_bitmap_to_pixbuf(strip.bitmap(), strip.mask(), i * side, 0, side, side);
    // looked up at each use: the dialogs keep no provider
    if (XrRouteProvider* route = XrRouteProvider::get_instance()) {
        edit.set_current(route->get_current_index());
        route->copy_waypoints(edit.items());
    }
}

XrMaemoWayptDlg::~XrMaemoWayptDlg()
{
    // The window goes first, then the object's own references; the tree view and the store hold
    // separate ones on the store and the icons.
    if (dialog != nullptr)
        gtk_widget_destroy(dialog);
    if (store != nullptr)
        g_object_unref(store);
    for (GdkPixbuf* icon : role_icons)
        if (icon != nullptr)
            g_object_unref(icon);
}

void XrMaemoWayptDlg::show()
{
    dialog = create_route_plan_dlg();
    if (GtkWidget* top = XrMapWindow::get_toplevel())
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(top));
    // The destructor destroys the window, so the parent must not do it first and leave dialog
    // pointing at a dead widget.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), FALSE);
    XrMaemoCommon::set_thumb_scrollbar(dialog, "scrolledwindow");
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    XrMaemoCommon::enable_help(dialog, "Applications_maps_editroute");
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), this);
    XrMaemoCommon::set_dialog_title(dialog, text_of(R_STR_WAYPOINTS_TITLE), true);
    static const XrMaemoCommon::ItemText texts[] = {
        {"new_button", R_WAYPT_NEW, XrMaemoCommon::BUTTON},
        {"delete_button", R_WAYPT_DELETE, XrMaemoCommon::BUTTON},
        {"ok_button", R_STR_DLG_OK, XrMaemoCommon::BUTTON},
        {"cancel_button", R_STR_DLG_CANCEL, XrMaemoCommon::BUTTON},
        {"up_button", R_STR_DLG_FW_CMD_MOVE_UP, XrMaemoCommon::BUTTON},
        {"down_button", R_STR_DLG_FW_CMD_MOVE_DOWN, XrMaemoCommon::BUTTON},
        {"activate_button", R_WAYPT_ACTIVATE, XrMaemoCommon::BUTTON},
    };
    XrMaemoCommon::set_item_texts(dialog, texts, sizeof texts / sizeof texts[0]);

    GtkWidget* view = XrMaemoCommon::lookup_widget(dialog, "waypt_list");
    // Column 0 is the role icon and column 1 the name; the renderers below and fill_list() depend
    // on these numbers.
    store = gtk_list_store_new(2, GDK_TYPE_PIXBUF, G_TYPE_STRING);
    gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(store));
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "", gtk_cell_renderer_pixbuf_new(), "pixbuf",
                                                0, nullptr);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "", gtk_cell_renderer_text_new(), "text", 1,
                                                nullptr);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), "changed", G_CALLBACK(on_selection_changed),
                     this);
    XrPoint here;
    // An empty route begins with the current position if there is one. The coordinates are only a
    // test of that: used = 0 marks the row, which makes first_is_place() false and locks it at the
    // top.
    if (edit.count() == 0 && current_position(app, here)) {
        XrWaypointEdit::Waypoint start;
        start.used = 0;
        start.name = text_of(R_STR_MSG_CURRENT_LOCATION);
        edit.append(start);
    }
    fill_list();
    struct Button {
        const char* name;
        void (*handler)(GtkButton*, gpointer);
    } buttons[] = {{"new_button", on_new}, {"delete_button", on_delete}, {"up_button", on_up},
                   {"down_button", on_down}, {"activate_button", on_activate}};
    for (const Button& b : buttons)
        g_signal_connect(XrMaemoCommon::lookup_widget(dialog, b.name), "clicked", G_CALLBACK(b.handler), this);
    // No row has been selected from here yet, so the buttons get their first state by a direct
    // call.
    on_selection_changed(nullptr, this);
    gtk_widget_show(dialog);
    XrBusyDlgMaemo::close_current();
}

void XrMaemoWayptDlg::fill_list()
{
    // Refilled from scratch, because a change of the current index can alter the role of several
    // rows. Clearing drops the selection, so callers select again or refresh the buttons
    // afterwards.
    gtk_list_store_clear(store);
    for (int i = 0; i < edit.count(); ++i) {
        // The role's icon before the name: the list shows which waypoint
        // guidance heads for.
        XrByteArray name(16, 16);
        XrMaemoCommon::to_utf8(edit.at(i).name, name);
        GtkTreeIter row;
        gtk_list_store_append(store, &row);
        // The store copies the string and takes its own reference on the icon, so the buffer may
        // go at the end of the pass; -1 ends the column list.
        gtk_list_store_set(store, &row, 0, role_icons[edit.role_of(i)], 1,
                           reinterpret_cast<const char*>(name.get_items()), -1);
    }
}

int XrMaemoWayptDlg::selected() const
{
    return xr_selected_row(GTK_TREE_VIEW(XrMaemoCommon::lookup_widget(dialog, "waypt_list")));
}

void XrMaemoWayptDlg::select(int index)
{
    if (index < 0 || index >= edit.count())
        return;
    GtkWidget* view = XrMaemoCommon::lookup_widget(dialog, "waypt_list");
    GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
    // Emits "changed", which refreshes the buttons. Handlers that end with select() therefore need
    // no update of their own, while on_delete() selects nothing and calls on_selection_changed()
    // itself.
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
    gtk_tree_path_free(path);
}

void XrMaemoWayptDlg::on_selection_changed(GtkTreeSelection*, gpointer data)
{
    auto* self = static_cast<XrMaemoWayptDlg*>(data);
    const int s = self->selected();
    XrMaemoCommon::set_widget_sensitive(self->dialog, "delete_button", self->edit.can_delete(s));
    XrMaemoCommon::set_widget_sensitive(self->dialog, "activate_button", self->edit.can_delete(s));
    XrMaemoCommon::set_widget_sensitive(self->dialog, "up_button", self->edit.can_move_up(s));
    XrMaemoCommon::set_widget_sensitive(self->dialog, "down_button", self->edit.can_move_down(s));
}

void XrMaemoWayptDlg::on_new(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrMaemoWayptDlg*>(data);
    if (self->app == nullptr)
        return;
    XrPoint centre;
    const XrPoint* centre_of = nullptr;
    // The point handed to the question is the receiver's position, else the last waypoint if it is
    // a fixed place, else null.
    if (current_position(self->app, centre)) {
        centre_of = &centre;
    } else if (self->edit.count() > 0 && self->edit.at(self->edit.count() - 1).used != 0) {
        centre = XrPoint(self->edit.at(self->edit.count() - 1).x, self->edit.at(self->edit.count() - 1).y);
        centre_of = &centre;
    }
    // Hidden while the application asks, and shown again before the answer is tested, so a refusal
    // also brings the window back, with the list unchanged.
    gtk_widget_hide(self->dialog);
    XrWaypointEdit::Waypoint added;
    const bool ok = self->app->ask_waypoint(added, self->edit.count() > 0 ? 1 : 0, centre_of);
    gtk_widget_show(self->dialog);
    if (!ok)
        return;
    self->edit.append(added);
    self->fill_list();
    self->select(self->edit.count() - 1);
}

void XrMaemoWayptDlg::on_delete(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrMaemoWayptDlg*>(data);
    const int s = self->selected();
    if (!self->edit.can_delete(s))
        return;
    self->edit.remove(s);
    self->fill_list();
    on_selection_changed(nullptr, self);
}

void XrMaemoWayptDlg::on_up(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrMaemoWayptDlg*>(data);
    const int s = self->selected();
    if (!self->edit.can_move_up(s))
        return;
    self->edit.move(s, -1);
    self->fill_list();
    self->select(s - 1);
}

void XrMaemoWayptDlg::on_down(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrMaemoWayptDlg*>(data);
    const int s = self->selected();
    if (!self->edit.can_move_down(s))
        return;
    self->edit.move(s, 1);
    self->fill_list();
    self->select(s + 1);
}

void XrMaemoWayptDlg::on_activate(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrMaemoWayptDlg*>(data);
    const int s = self->selected();
    if (!self->edit.can_delete(s))
        return;
    // Row 0 can become current here when it is a place; index_for_route() turns that into 1 on OK.
    self->edit.set_current(s);
    self->fill_list();
    self->select(s);
}

void XrMaemoWayptDlg::on_response(GtkDialog*, gint response, gpointer data)
{
    auto* self = static_cast<XrMaemoWayptDlg*>(data);
    // Other responses, such as closing the window, drop the copy and leave the route as it was.
    if (response == GTK_RESPONSE_OK) {
        // looked up at each use: the dialogs keep no provider
        if (XrRouteProvider* route = XrRouteProvider::get_instance()) {
            const int index = self->edit.index_for_route();
            if (index < 0) {
                // Fewer than two waypoints make no route.
                route->clear_route();
                route->clear_waypoints();
            } else {
                route->set_waypoints(self->edit.items(), index);
                route->calculate_route(true, false, true);
            }
        }
    }
    // The destructor destroys the window; GTK keeps the widget referenced while its signal is
    // being emitted. Nothing may use self after this.
    delete self;
}
