/*
 * Connects the GTK window of the favourites dialog to the working copy. Signals arrive in static
 * handlers that get the dialog back from their data pointer and change the working copy and the
 * list rows in step, so one index names the same favourite in both. While the window is up, a
 * sliced loader appends the stored favourites at the end of both. OK and the navigate button save
 * the edits before leaving. The three ways out (a response, a chosen row, navigating) meet in
 * finish, which hides the window and leaves the destruction to an idle callback, after the running
 * handler has returned.
 */
#include "apps/corvanel/ui/dialogs/favouritesdlg/xr_favouritesdlg_maemo.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/corvanel/ui/dialogs/xr_corvaneldialogfacade.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_text.h"
#include "common/ui/dialog/xr_builders.h"
#include "common/ui/dialog/xr_commondialogs.h"
#include "common/ui/dialog/xr_maemocommon.h"

namespace {

XrString text_of(int id)
{
    XrString out;
    get_translated_text(out, id);
    return out;
}

XrProjection* map_projection()
{
    // looked up at each use: the dialogs keep no provider
    XrMapProvider* maps = XrMapProvider::get_instance();
    return maps != nullptr ? maps->get_projection() : nullptr;
}

// The route layer's current position, when there is one.
bool current_position(XrNaviApp* app, XrPoint& out)
{
    // looked up at each use: the dialogs keep no provider
    XrRouteLayer* layer = app != nullptr && XrMapProvider::get_instance() != nullptr ? app->get_route_layer() : nullptr;
    // A null layer stands for three cases: no app, no map provider, or an app without a route
    // layer. out is left untouched when the answer is false, so callers must test the result
    // before using it.
    if (layer == nullptr || !layer->has_last_position())
        return false;
    out = layer->get_last_position();
    return true;
}

} // namespace

XrFavouritesDlgMaemo::XrFavouritesDlgMaemo(XrNaviApp* app, const XrFavourite& highlight)
    : XrFavouritesDlg(app, highlight)
{
}

XrFavouritesDlgMaemo::XrFavouritesDlgMaemo(XrNaviApp* app) : XrFavouritesDlg(app) {}

XrFavouritesDlgMaemo::~XrFavouritesDlgMaemo()
{
    // The loader's step works on this object, so the loader goes before anything the step uses.
    m_loading.reset();
    // An idle callback still waiting would get a dangling pointer. finish_later zeroes the id
    // before it destroys the dialog, so the source that is just running is not removed from here.
    if (m_finish_source != 0)
        g_source_remove(m_finish_source);
}

void XrFavouritesDlgMaemo::open(const int& mode, bool modal)
{
    m_dialog = create_favourites_dlg();
    // The window does not go down with the map window it stands over; finish_later decides when it
    // is destroyed.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(m_dialog), FALSE);
    if (GtkWidget* top = XrMapWindow::get_toplevel())
        gtk_window_set_transient_for(GTK_WINDOW(m_dialog), GTK_WINDOW(top));
    XrMaemoCommon::enable_help(m_dialog, "Applications_maps_favouritesconfiguration");
    construct(m_dialog);
    set_display_mode(mode);
    // Counted before a modal show, which returns when the dialog is gone.
    XrCorvanelDialogFacade::add_open_count(XrString(open_count_name), 1);
    show(modal);
}

void XrFavouritesDlgMaemo::create_controls()
{
    // The base makes the list control; it has to exist before the tree view is bound to it below.
    XrFavouritesDlg::create_controls();
    XrMaemoCommon::set_dialog_title(m_dialog, text_of(R_MENU_FAVOURITES), true);
    static const XrMaemoCommon::ItemText texts[] = {
        {"rename_button", R_FAV_DLG_MENU_RENAME, XrMaemoCommon::BUTTON},
        {"delete_button", R_FAV_DLG_MENU_DELETE, XrMaemoCommon::BUTTON},
        {"navigate_to_button", R_FAV_DLG_MENU_FIND_ROUTE, XrMaemoCommon::BUTTON},
        {"add_current_location_button", R_MENU_FAVOURITES_ADD_CURRENT_LOC, XrMaemoCommon::BUTTON},
        {"add_address_button", R_MENU_FAVOURITES_ADD_ADDRESS, XrMaemoCommon::BUTTON},
        {"ok_button", R_STR_DLG_OK, XrMaemoCommon::BUTTON},
        {"back_button", R_STR_DLG_CANCEL, XrMaemoCommon::BUTTON},
        {"move_up_button", R_STR_DLG_FW_CMD_MOVE_UP, XrMaemoCommon::BUTTON},
        {"move_down_button", R_STR_DLG_FW_CMD_MOVE_DOWN, XrMaemoCommon::BUTTON},
    };
    XrMaemoCommon::set_item_texts(m_dialog, texts, sizeof texts / sizeof texts[0]);
    // Reordering has no other road on this window.
    gtk_widget_show(XrMaemoCommon::lookup_widget(m_dialog, "move_up_button"));
    gtk_widget_show(XrMaemoCommon::lookup_widget(m_dialog, "move_down_button"));

    g_signal_connect(m_dialog, "response", G_CALLBACK(on_response), this);
    struct Button {
        const char* name;
        void (*handler)(GtkButton*, gpointer);
    } buttons[] = {
        {"rename_button", on_rename},           {"delete_button", on_delete},
        {"navigate_to_button", on_navigate},    {"add_current_location_button", on_add_current},
        {"add_address_button", on_add_address}, {"move_up_button", on_move_up},
        {"move_down_button", on_move_down},
    };
    for (const Button& b : buttons)
        g_signal_connect(XrMaemoCommon::lookup_widget(m_dialog, b.name), "clicked", G_CALLBACK(b.handler), this);

    GtkWidget* view = XrMaemoCommon::lookup_widget(m_dialog, "fav_list");
    XrContextualListWidgets widgets;
    widgets.tree_view = view;
    // 100,000 favourites may come: rows of one height.
    get_list()->set_uniform_rows(true);
    get_list()->set_native_control(&widgets);
    // The columns have no titles: no header row.
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    g_signal_connect(view, "row-activated", G_CALLBACK(on_row_activated), this);
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), "changed", G_CALLBACK(on_selection_changed),
                     this);
    XrMaemoCommon::set_thumb_scrollbar(m_dialog, "scrolledwindow");

    // An empty list says so where the rows would be.
    GtkWidget* empty = gtk_label_new(nullptr);
    gtk_label_set_text(GTK_LABEL(empty), xr_utf8(empty_text()).c_str());
    gtk_label_set_line_wrap(GTK_LABEL(empty), TRUE);
    GtkWidget* scrolled = XrMaemoCommon::lookup_widget(m_dialog, "scrolledwindow");
    // The label shares the box of the scrolled window and is moved to its front. update_commands
    // shows one of the two and hides the other, so the text takes the place of the rows.
    GtkWidget* row = gtk_widget_get_parent(scrolled);
    gtk_box_pack_start(GTK_BOX(row), empty, TRUE, TRUE, 0);
    gtk_box_reorder_child(GTK_BOX(row), empty, 0);
    // The label is made by hand, so it is filed on the dialog under the name by which
    // update_commands looks it up. The extra reference belongs to this entry and is dropped with
    // it.
    g_object_set_data_full(G_OBJECT(m_dialog), "empty_label", gtk_widget_ref(empty),
                           reinterpret_cast<GDestroyNotify>(gtk_widget_unref));

    // Started last, because its steps end in update_commands, which needs the list, the buttons
    // and the label in place.
    m_loading = std::make_unique<XrSlicedWork>("favourites rows", [this] { return add_rows(); });
    m_loading->start();
    update_commands();
}

// One step of the loader; true asks for another. With 150 stored favourites the first two steps
// add 64 rows each, the third adds 22, and its next load_next fails and ends the work.
bool XrFavouritesDlgMaemo::add_rows()
{
    // A few rows a step: the slice looks at the clock between steps.
    for (int i = 0; i < 64; ++i) {
        if (!load_next()) {
            std::fprintf(stderr, "kestrova-navigator: favourites window: %d rows\n", get_list()->own_count());
            // add_row refreshes the buttons for the first and the preselected row alone. When row
            // 0 came it was also the last row, which kept move down off; the full count is known
            // here.
            update_commands();
            return false;
        }
        // load_next has just appended the favourite, so it is the last one of the working copy,
        // even if add_first put others in front meanwhile.
        add_row(static_cast<int>(get_favourites().size()) - 1);
    }
    return true;
}

void XrFavouritesDlgMaemo::add_row(int index)
{
    const XrFavourite& f = get_favourites()[static_cast<std::size_t>(index)];
    XrContextualListCtrl<XrFavourite>* list = get_list();
    list->add_item(f.get_name(), XrString(), f, icon_for(f.get_speed_dial()), ICON_STRIP_ID);
    // The first row is chosen as it comes, the favourite to show when it
    // comes.
    const XrFavourite* shown = get_preselected();
    // Matched by id. If the favourite to show is the 40th, row 0 is highlighted first and the
    // highlight goes to row 39 when that row arrives.
    if (list->own_count() == 1 || (shown != nullptr && f.get_id() == shown->get_id())) {
        list->set_highlighted(list->own_count() - 1);
        list->set_selection(list->own_count() - 1);
        update_commands();
    }
}

void XrFavouritesDlgMaemo::complete_list()
{
    // Null before create_controls has made the loader and after finish_later has dropped it;
    // nothing is left to read then.
    if (m_loading != nullptr)
        m_loading->finish();
}

void XrFavouritesDlgMaemo::update_commands()
{
    // The list's callbacks lead here too, so a call may come before the window or the list exists.
    if (m_dialog == nullptr || get_list() == nullptr)
        return;
    XrContextualListCtrl<XrFavourite>* list = get_list();
    const int rows = list->own_count();
    const int active = highlighted();
    XrMaemoCommon::set_widget_sensitive(m_dialog, "rename_button", rows > 0);
    XrMaemoCommon::set_widget_sensitive(m_dialog, "delete_button", rows > 0);
    XrMaemoCommon::set_widget_sensitive(m_dialog, "navigate_to_button", rows > 0);
    // With 5 rows, move up is on for highlighted rows 1 to 4 and move down for 0 to 3, which
    // matches the bounds that move checks.
    XrMaemoCommon::set_widget_sensitive(m_dialog, "move_up_button", active > 0);
    XrMaemoCommon::set_widget_sensitive(m_dialog, "move_down_button", rows > 0 && active < rows - 1);
    // Just a probe, the point itself is not used. on_add_current asks again, since the position
    // may have gone by the time of the click.
    XrPoint position;
    XrMaemoCommon::set_widget_sensitive(m_dialog, "add_current_location_button", current_position(get_app(), position));
    XrMaemoCommon::set_widget_sensitive(m_dialog, "add_address_button", true);
    GtkWidget* empty = XrMaemoCommon::lookup_widget(m_dialog, "empty_label");
    GtkWidget* scrolled = XrMaemoCommon::lookup_widget(m_dialog, "scrolledwindow");
    if (rows == 0) {
        gtk_widget_hide(scrolled);
        gtk_widget_show(empty);
    } else {
        gtk_widget_hide(empty);
        gtk_widget_show(scrolled);
    }
}

void XrFavouritesDlgMaemo::finish(bool count_dropped)
{
    // A second call would queue a second destruction and lower the open count twice.
    if (m_finishing)
        return;
    // From here on the response, row and navigate handlers return at once, though the window still
    // exists until the idle callback runs.
    m_finishing = true;
    // The one added in open is taken back once: here, or by a caller that did so before going to
    // the map and passes true.
    if (!count_dropped)
        XrCorvanelDialogFacade::add_open_count(XrString(open_count_name), -1);
    gtk_widget_hide(m_dialog);
    // The caller is usually a signal handler of this very window, so destroying it now would pull
    // the widget away under the running emission.
    m_finish_source = g_idle_add(finish_later, this);
}

gboolean XrFavouritesDlgMaemo::finish_later(gpointer dialog)
{
    auto* self = static_cast<XrFavouritesDlgMaemo*>(dialog);
    // Returning FALSE removes this source, so the destructor must not find its id and remove it
    // again.
    self->m_finish_source = 0;
    // 100,000 rows and favourites go a slice at a time after the window.
    self->m_loading.reset();
    if (XrContextualListCtrl<XrFavourite>* list = self->get_list())
        list->release_rows_later();
    if (self->get_favourites().size() > static_cast<std::size_t>(XrListCtrlBase::FREED_AT_ONCE)) {
        auto copy = std::make_shared<std::deque<XrFavourite>>();
        // The swap moves the whole deque at once and leaves the dialog an empty one. The shared
        // pointer keeps the favourites alive in the closure after the dialog is gone.
        copy->swap(self->get_favourites());
        xr_finish_later("favourites", [copy] {
            const std::size_t freed = static_cast<std::size_t>(XrListCtrlBase::FREED_AT_ONCE);
            // Cuts one portion off the end per call. The test keeps the unsigned subtraction from
            // wrapping when less than a portion is left; two and a half portions take three calls.
            copy->resize(copy->size() > freed ? copy->size() - freed : 0);
            return !copy->empty();
        });
    }
    // The object may be deleted by this call, so self must not be used after it.
    self->destroy();
    return FALSE;
}

void XrFavouritesDlgMaemo::on_response(GtkDialog*, gint response, gpointer data)
{
    auto* self = static_cast<XrFavouritesDlgMaemo*>(data);
    if (self->m_finishing)
        return;
    // Fetched now because the idle callback below runs when this object may be gone; it gets the
    // app, not the dialog.
    XrNaviApp* app = self->get_app();
    // Closing the window by its frame arrives as another response and so counts as Cancel: the
    // edits are dropped with the working copy.
    const bool ok = response == GTK_RESPONSE_OK;
    if (ok)
        self->save_favourites(true);
    if (XrMapWindow* map = XrMapWindow::get_instance())
        map->set_busy(false);
    // Queued before the callback that shows the favourites list. GLib runs idle sources of equal
    // priority in the order they were added, so this window goes first.
    self->finish(false);
    // The favourites list again, over the map, once this window has gone.
    if (ok && app != nullptr)
        g_idle_add(
            +[](gpointer application) -> gboolean {
                static_cast<XrNaviApp*>(application)->show_favourites_list();
                return FALSE;
            },
            app);
}

void XrFavouritesDlgMaemo::on_row_activated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer data)
{
    auto* self = static_cast<XrFavouritesDlgMaemo*>(data);
    // The list is flat, so the first index of the path is the row number.
    const int index = gtk_tree_path_get_indices(path)[0];
    XrContextualListCtrl<XrFavourite>* list = self->get_list();
    if (self->m_finishing || index < 0 || index >= list->own_count())
        return;
    // Lowered before item_selected acts on the row, hence finish(true) afterwards.
    XrCorvanelDialogFacade::add_open_count(XrString(open_count_name), -1);
    list->set_highlighted(index);
    self->item_selected(list->get_ctx_item(index), index);
    self->finish(true);
}

void XrFavouritesDlgMaemo::on_selection_changed(GtkTreeSelection*, gpointer data)
{
    static_cast<XrFavouritesDlgMaemo*>(data)->update_commands();
}

void XrFavouritesDlgMaemo::on_rename(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrFavouritesDlgMaemo*>(data);
    XrContextualListCtrl<XrFavourite>* list = self->get_list();
    if (list->own_count() == 0)
        return;
    self->rename_favourite(self->m_dialog);
    // Only the highlighted row changed.
    const int active = self->highlighted();
    list->refresh_item(active);
    // The new name is in the list's row; it is copied back to the same index so that the working
    // copy agrees with what is shown.
    if (active >= 0 && active < static_cast<int>(self->get_favourites().size())) {
        self->get_favourites()[static_cast<std::size_t>(active)] = list->get_ctx_item(active).get_context();
        list->set_selection(active);
    }
    self->update_commands();
}

void XrFavouritesDlgMaemo::on_delete(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrFavouritesDlgMaemo*>(data);
    if (self->get_list()->own_count() == 0)
        return;
    if (!XrCommonDialogs::show_query_msg(text_of(R_STR_CONFIRM_DELETE), text_of(R_STR_FAV_DEL),
                                         GTK_WINDOW(self->m_dialog)))
        return;
    // The favourite and its row go; the other rows stay as they are.
    const int active = self->highlighted();
    // The highlight is read after the question, not before: rows may still arrive and the
    // highlight may move while the message is up.
    if (active < 0 || active >= self->get_list()->own_count())
        return;
    // The favourite goes before its row, while the index still fits both. delete_favourite(false)
    // then removes just the row.
    if (active < static_cast<int>(self->get_favourites().size()))
        self->get_favourites().erase(self->get_favourites().begin() + active);
    self->delete_favourite(false);
}

void XrFavouritesDlgMaemo::on_navigate(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrFavouritesDlgMaemo*>(data);
    XrContextualListCtrl<XrFavourite>* list = self->get_list();
    const int active = self->highlighted();
    if (self->m_finishing || active < 0 || active >= list->own_count())
        return;
    // A copy, so that the favourite does not depend on the row while the edits are saved and the
    // map is brought up.
    const XrFavourite favourite = list->get_ctx_item(active).get_context();
    gtk_widget_hide(self->m_dialog);
    XrCorvanelDialogFacade::add_open_count(XrString(open_count_name), -1);
    // Edits made before are kept, as on every other road to the map.
    self->save_favourites(true);
    self->navigate_to_favourite(favourite);
    self->finish(true);
}

// Goes in at index 0 of both the copy and the list, which keeps them paired. This holds during
// loading too, since the loader appends at the other end.
void XrFavouritesDlgMaemo::add_first(const XrFavourite& favourite)
{
    get_favourites().push_front(favourite);
    get_list()->insert_item(favourite.get_name(), XrString(), favourite, icon_for(favourite.get_speed_dial()),
                            ICON_STRIP_ID, 0);
    get_list()->set_highlighted(0);
    get_list()->set_selection(0);
    update_commands();
}

void XrFavouritesDlgMaemo::on_add_current(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrFavouritesDlgMaemo*>(data);
    XrPoint position;
    if (!current_position(self->get_app(), position))
        return;
    XrString name = text_of(R_STR_MSG_CURRENT_LOCATION);
    // name goes in as the suggested text and comes back as typed; false means the user gave up.
    if (!XrCommonDialogs::show_input_dlg(text_of(R_MENU_FAVOURITES_ADD_CURRENT_LOC), text_of(R_STR_FAVOURITE_NAME_DIALOG),
                                         name, MAX_NAME, false, GTK_WINDOW(self->m_dialog)))
        return;
    // Trims the name and refuses an empty or used one with a note. The input is not opened again;
    // the user has to press the button once more.
    if (!self->check_name(name, self->m_dialog))
        return;
    XrFavourite favourite;
    favourite.set_name(name);
    favourite.set_coordinate(XrCoordinate(position, map_projection()));
    self->add_first(favourite);
}

void XrFavouritesDlgMaemo::on_add_address(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrFavouritesDlgMaemo*>(data);
    if (self->get_app() == nullptr)
        return;
    XrPoint point;
    XrString name;
    if (!self->get_app()->show_address_dialog(2, point, name, nullptr)) // a location
        return;
    XrFavourite favourite;
    favourite.set_name(name);
    favourite.set_coordinate(XrCoordinate(point, map_projection()));
    self->add_first(favourite);
}

void XrFavouritesDlgMaemo::move(int step)
{
    const int active = highlighted();
    const int other = active + step;
    std::deque<XrFavourite>& copy = get_favourites();
    // Stops at both ends: row 0 moved up gives -1, row 4 of 5 moved down gives 5, and neither does
    // anything. Both sizes are checked because both are changed below.
    if (active < 0 || other < 0 || other >= static_cast<int>(copy.size()) || other >= get_list()->own_count())
        return;
    std::swap(copy[static_cast<std::size_t>(active)], copy[static_cast<std::size_t>(other)]);
    // The two rows change places; the others stay as they are.
    get_list()->swap_items(active, other);
    // The highlight follows the favourite, so repeated clicks carry it on: from row 3, two clicks
    // up take it to 2 and then 1.
    get_list()->set_highlighted(other);
    get_list()->set_selection(other);
    update_commands();
}

void XrFavouritesDlgMaemo::on_move_up(GtkButton*, gpointer data)
{
    static_cast<XrFavouritesDlgMaemo*>(data)->move(-1);
}

void XrFavouritesDlgMaemo::on_move_down(GtkButton*, gpointer data)
{
    static_cast<XrFavouritesDlgMaemo*>(data)->move(1);
}
