/*
 * Builds the main menu and the toolbar under the map and routes their signals to the application
 * or to the xr_ functions. Apart from plugin commands and the key handler, callbacks get the
 * XrMaemoMapApp as user data. Widgets that later code must update are kept in file-level pointers,
 * which xr_build_menu() renews. Check items set from code are changed under a flag that their
 * handlers test, so an update isn't taken for a choice. xr_rebuild_menu() puts off a rebuild while
 * the menu is on screen. The functions at the end keep the north setting, view and menu item in
 * step and gate online updates.
 */
#include "apps/maemo_map/xr_mainmenu.h"

#include <gdk/gdkkeysyms.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "apps/apps_common/xr_mapmenus.h"
#include "apps/corvanel/ui/dialogs/xr_corvaneldialogfacade.h"
#include "apps/maemo_map/xr_listdlglisteners.h"
#include "apps/maemo_map/xr_maemomapapp.h"
#include "apps/maemo_map/xr_maemomapdialogfacade.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/corvanel_core/interfaces/xr_positionprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "common/os/xr_system.h"
#include "common/ui/dialog/xr_builders.h"
#include "common/ui/dialog/xr_maemocommon.h"

namespace {

// Height of the toolbar under the map (the map view is 422 of 480 lines).
constexpr int toolbar_height = 58;

// The partner's page of the about menu.
const char* const partner_page = "https://www.kestrovatech.com/internettablet/";

// The menu now in use, or null before the first build. It owns the items that the pointers below
// refer to, so they hold until the next build.
GtkWidget* g_menu = nullptr;
// The "Plugins" submenu; null while no command was added.
GtkWidget* g_plugins_menu = nullptr;
GtkWidget* g_view_3d_item = nullptr;
GtkWidget* g_zoom_item = nullptr;
GtkWidget* g_north_item = nullptr;
GtkWidget* g_clear_route_item = nullptr;
// Setting a check item from code emits "toggled" just as a tap does. These flags are true during
// such a call, and the handlers return at once when they see them.
bool g_syncing_view_item = false;
bool g_syncing_zoom_item = false;
// True while the orientation is being applied or toggled. It stops on_north() from answering the
// tick set in that work, which would flip and save the setting again.
bool g_north_busy = false;
// Re-entry counters of the toolbar buttons 1, 3 and 4.
int g_place_count = 0;
int g_poi_count = 0;
int g_gps_count = 0;

// Valid only for callbacks connected with the application as data; on_plugin_command() gets a
// command item and on_window_key() gets null.
XrMaemoMapApp& app_of(gpointer data) { return *static_cast<XrMaemoMapApp*>(data); }

// Looked up at each call and possibly null; the callers then fall back to defaults or skip saving.
XrAppSettingsProvider* app_settings() { return xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider"); }

// Runs f unless a run of it is under way (counter guard).
template <class F>
void guarded(int& counter, F f)
{
    // A dialog opened by f may run its own main loop, in which a second click can arrive; that
    // click is dropped. A menu entry and its toolbar button share one counter, so a place window
    // opened from the menu also blocks toolbar button 1.
    if (counter != 0)
        return;
    ++counter;
    f();
    --counter;
}

// Each entry chosen is logged with its key and text.
void log_entry(const char* key)
{
    // Toolbar keys are widget names without a text, so they are logged with an empty one instead
    // of being looked up.
    g_printerr("menu: %s \"%s\"\n", key, g_str_has_prefix(key, "toolbutton") ? "" : translate_key(key));
}

GtkWidget* append_item(GtkWidget* menu, const char* key, GCallback callback, gpointer data)
{
    // The key gives the label and is also set as the widget's name. The menu takes over the new
    // item's floating reference, so the returned pointer is borrowed and dies with the menu.
    GtkWidget* item = gtk_menu_item_new_with_label(translate_key(key));
    gtk_widget_set_name(item, key);
    if (callback != nullptr)
        g_signal_connect(item, "activate", callback, data);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

GtkWidget* append_check(GtkWidget* menu, const char* key, GCallback callback, gpointer data)
{
    GtkWidget* item = gtk_check_menu_item_new_with_label(translate_key(key));
    gtk_widget_set_name(item, key);
    // "toggled" also fires when code sets the tick, so a callback passed here needs a flag to tell
    // the two apart.
    g_signal_connect(item, "toggled", callback, data);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

GtkWidget* append_submenu(GtkWidget* menu, const char* key)
{
    // The entry itself has no callback, since it just opens the submenu. The submenu is returned,
    // not the entry, so that items can be appended to it directly.
    GtkWidget* item = append_item(menu, key, nullptr, nullptr);
    GtkWidget* sub = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
    return sub;
}

void append_separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

// ---- entries

void on_find_location(GtkMenuItem*, gpointer data)
{
    // Logged before the guard, so a choice dropped as a re-entry still shows in the log.
    log_entry("r_menu_find_location");
    guarded(g_place_count, [&] { app_of(data).show_place(); });
}

void on_plan_route(GtkMenuItem*, gpointer data)
{
    log_entry("r_menu_find_route");
    app_of(data).plan_route();
}

void on_edit_route(GtkMenuItem*, gpointer data)
{
    log_entry("r_menu_find_edit_route");
    app_of(data).show_waypoints();
}

void on_clear_route(GtkMenuItem*, gpointer data)
{
    log_entry("r_menu_find_clear_route");
    app_of(data).clear_route_with_query();
}

void on_view_3d(GtkCheckMenuItem*, gpointer data)
{
    // GTK has flipped the tick before this runs. The handler toggles the view without reading the
    // tick; xr_update_3d_item() sets it from the view's real state.
    if (g_syncing_view_item)
        return;
    log_entry("r_menu_view_3d");
    app_of(data).toggle_3d_view();
}

void on_gps_status(GtkMenuItem*, gpointer data)
{
    log_entry("r_menu_gps_status");
    // The window holds the map window's busy flag until it closes.
    guarded(g_gps_count, [&] { app_of(data).show_gps_status(); });
}

void on_zoom_item(GtkCheckMenuItem* item, gpointer data)
{
    if (g_syncing_zoom_item)
        return;
    log_entry("r_str_menu_view_zoom");
    // The window's flag has the opposite sense: a ticked item passes false, an unticked one true.
    if (XrMapWindow* window = app_of(data).get_map_window())
        window->set_toggle_off(!gtk_check_menu_item_get_active(item));
}

void on_current_location(GtkMenuItem*, gpointer data)
{
    log_entry("r_str_menu_view_show_current_location");
    xr_show_current_location(app_of(data));
}

void on_store_view(GtkMenuItem*, gpointer data)
{
    log_entry("r_menu_settings_set_as_default_view");
    app_of(data).store_view();
}

void on_north(GtkCheckMenuItem*, gpointer data)
{
    if (g_north_busy)
        return;
    log_entry("r_menu_view_reset_north");
    // The new value comes from the stored setting, not from the tick, which GTK has already
    // flipped.
    xr_toggle_north(app_of(data), true);
}

void on_maps(GtkMenuItem*, gpointer data)
{
    log_entry("r_str_maps_dlg_title");
    app_of(data).show_maps_window(false);
}

void on_debug_settings(GtkMenuItem*, gpointer data)
{
    log_entry("Debug settings");
    app_of(data).show_debug_settings();
}

void on_favourites(GtkMenuItem*, gpointer data)
{
    log_entry("r_menu_favourites");
    xr_show_favourites_list(app_of(data));
}

void on_poi(GtkMenuItem*, gpointer data)
{
    log_entry("r_str_posdlg_page_poi");
    guarded(g_poi_count, [&] { xr_show_poi_categories(app_of(data)); });
}

void on_traffic(GtkMenuItem*, gpointer data)
{
    log_entry("r_menu_services_update_traffic_info");
    // Type 2 is the one for which xr_request_service_update() first checks that traffic is
    // enabled; type 3 below goes straight to the online check.
    xr_request_service_update(app_of(data), 2);
}

void on_safety_cams(GtkMenuItem*, gpointer data)
{
    log_entry("r_menu_services_update_safety_cams");
    xr_request_service_update(app_of(data), 3);
}

void on_settings(GtkMenuItem*, gpointer data)
{
    log_entry("r_menu_main_settings");
    app_of(data).show_settings(0);
}

void on_about(GtkMenuItem*, gpointer data)
{
    log_entry("r_menu_about_map");
    app_of(data).show_about();
}

void on_web_link(GtkMenuItem*, gpointer)
{
    log_entry("r_menu_about_web_link_label");
    open_url_in_browser(XrString(partner_page));
}

void on_help(GtkMenuItem*, gpointer data)
{
    log_entry("r_menu_main_help");
    const osso_return_t shown = hildon_help_show(app_of(data).get_osso_context(), "Applications_maps_mainview", 0);
    g_printerr("kestrova-navigator: help topic \"Applications_maps_mainview\"%s\n",
               shown == OSSO_OK ? "" : ": no help on this platform");
    // The platform's help comes first; the application's own help is shown when that call reports
    // anything but OSSO_OK.
    if (shown != OSSO_OK)
        app_of(data).show_help();
}

void on_exit_entry(GtkMenuItem*, gpointer data)
{
    log_entry("r_menu_main_exit");
    app_of(data).exit_application();
}

// The menu key opens the common menu.
gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer)
{
    // Returning FALSE lets other keys travel on to the focused widget and further handlers; TRUE
    // ends the handling of the menu key here.
    if (event->keyval != GDK_F4)
        return FALSE;
    xr_popup_main_menu();
    return TRUE;
}

// ---- toolbar

void on_tool_place(GtkToolButton*, gpointer data)
{
    log_entry("toolbutton1");
    guarded(g_place_count, [&] { app_of(data).show_place(); });
}

void on_tool_favourites(GtkToolButton*, gpointer data)
{
    log_entry("toolbutton2");
    xr_show_favourites_list(app_of(data));
}

void on_tool_poi(GtkToolButton*, gpointer data)
{
    log_entry("toolbutton3");
    guarded(g_poi_count, [&] { xr_show_poi_categories(app_of(data)); });
}

void on_tool_gps(GtkToolButton* button, gpointer data)
{
    log_entry("toolbutton4");
    (void)button;
    // Goes through the menu entry's handler, so both share g_gps_count; a click on the button logs
    // two lines.
    on_gps_status(nullptr, data);
}

void on_tool_zoom(GtkToggleToolButton*, gpointer data)
{
    log_entry("toolbutton5");
    XrMapWindow* window = app_of(data).get_map_window();
    // Brings the menu's tick in line with the map window, read from the window rather than from
    // the button. The flag keeps on_zoom_item() from writing the same state back to the window.
    if (g_zoom_item != nullptr && window != nullptr) {
        g_syncing_zoom_item = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(g_zoom_item), !window->is_toggle_off());
        g_syncing_zoom_item = false;
    }
}

void on_tool_location(GtkToolButton*, gpointer data)
{
    log_entry("toolbutton6");
    xr_show_current_location(app_of(data));
}

void on_plugin_command(GtkMenuItem*, gpointer data)
{
    // The user data is the command item itself, and its listener must be set and alive when the
    // entry is chosen.
    static_cast<XrMenuCommandItem*>(data)->listener->command();
}

void append_plugin_item(XrMenuCommandItem& command)
{
    GtkWidget* item = gtk_menu_item_new_with_label(xr_utf8(command.text).c_str());
    gtk_widget_set_name(item, "plugin-command");
    // The item's address is kept as signal data, so the command must stay in place for as long as
    // this menu exists.
    g_signal_connect(item, "activate", G_CALLBACK(on_plugin_command), &command);
    gtk_menu_shell_append(GTK_MENU_SHELL(g_plugins_menu), item);
}

} // namespace

void xr_append_plugin_command(XrMenuCommandItem& item)
{
    // The submenu exists only if there were commands at the last build. For the first command this
    // call does nothing, and the menu has to be rebuilt instead.
    if (g_plugins_menu == nullptr)
        return;
    append_plugin_item(item);
    // New menu items start hidden, so the submenu is shown again with its added entry.
    gtk_widget_show_all(g_plugins_menu);
}

namespace {

// A rebuild waits for the shown menu to close.
bool g_rebuild_pending = false;

gboolean rebuild_menu_now(gpointer data)
{
    // Cleared first, so that a request made from now on is handled afresh. Returning
    // G_SOURCE_REMOVE makes the idle call run once.
    g_rebuild_pending = false;
    xr_build_menu(app_of(data));
    return G_SOURCE_REMOVE;
}

// After the entry's activation has run (the shell closes before it
// activates the entry).
void on_shown_menu_closed(GtkMenuShell*, gpointer data)
{
    // Destroying the menu inside its own signal would pull it away from under GTK, so the rebuild
    // waits for the main loop to be idle. The application must still exist then.
    if (g_rebuild_pending)
        g_idle_add(rebuild_menu_now, data);
}

} // namespace

void xr_rebuild_menu(XrMaemoMapApp& app)
{
    // A menu on screen can't be replaced under the user's finger. Further requests while it is
    // open find the flag set, so three of them still connect one handler and lead to one rebuild;
    // the handler goes with the old menu.
    if (g_menu != nullptr && GTK_WIDGET_MAPPED(g_menu)) {
        if (!g_rebuild_pending) {
            g_rebuild_pending = true;
            g_signal_connect(g_menu, "deactivate", G_CALLBACK(on_shown_menu_closed), &app);
        }
        return;
    }
    xr_build_menu(app);
}

GtkWidget* xr_main_menu() { return g_menu; }

void xr_popup_main_menu()
{
    if (g_menu == nullptr)
        return;
    // A Hildon window pops the menu up in its own way; without one, plain GTK does. Button 0 says
    // that no mouse button started it.
    GtkWidget* window = XrMapWindow::get_toplevel();
    if (window != nullptr && HILDON_IS_WINDOW(window))
        hildon_window_popup_menu(HILDON_WINDOW(window), GTK_MENU(g_menu), 0, gtk_get_current_event_time());
    else
        gtk_menu_popup(GTK_MENU(g_menu), nullptr, nullptr, nullptr, nullptr, 0, gtk_get_current_event_time());
}

void xr_build_menu(XrMaemoMapApp& app)
{
    gpointer data = &app;
    // A direct build also settles a pending request.
    g_rebuild_pending = false;
    if (g_menu != nullptr) {
        // Takes the submenus and items along, which leaves the item pointers stale until they are
        // set again below. The update calls further down each come after the assignment of their
        // own item.
        gtk_widget_destroy(g_menu);
        g_menu = nullptr;
    }
    g_menu = gtk_menu_new();
    gtk_widget_set_name(g_menu, "main_menu");
    // The program gets the menu while it is still empty; the entries appended later belong to the
    // same widget.
    hildon_program_set_common_menu(g_hildon_program, GTK_MENU(g_menu));

    GtkWidget* find = append_submenu(g_menu, "r_menu_main_find");
    append_item(find, "r_menu_find_location", G_CALLBACK(on_find_location), data);
    append_item(find, "r_menu_find_route", G_CALLBACK(on_plan_route), data);
    append_item(find, "r_menu_find_edit_route", G_CALLBACK(on_edit_route), data);
    g_clear_route_item = append_item(find, "r_menu_find_clear_route", G_CALLBACK(on_clear_route), data);
    // A new item starts sensitive, so it is greyed here when there is no route to clear.
    xr_update_route_items(app);

    GtkWidget* view = append_submenu(g_menu, "r_menu_main_view");
    g_view_3d_item = append_check(view, "r_menu_view_3d", G_CALLBACK(on_view_3d), data);
    // Ticks the new item to match the view, under the flag, so that building the menu doesn't
    // switch the view.
    xr_update_3d_item(app);
    append_item(view, "r_menu_gps_status", G_CALLBACK(on_gps_status), data);
    g_zoom_item = append_check(view, "r_str_menu_view_zoom", G_CALLBACK(on_zoom_item), data);
    append_item(view, "r_str_menu_view_show_current_location", G_CALLBACK(on_current_location), data);
    append_item(view, "r_menu_settings_set_as_default_view", G_CALLBACK(on_store_view), data);
    g_north_item = append_check(view, "r_menu_view_reset_north", G_CALLBACK(on_north), data);
    // The stored orientation is applied and the item shows it.
    xr_apply_stored_north(app);

    append_item(g_menu, "r_str_maps_dlg_title", G_CALLBACK(on_maps), data);
    append_item(g_menu, "r_menu_favourites", G_CALLBACK(on_favourites), data);
    GtkWidget* services = append_submenu(g_menu, "r_menu_main_services");
    append_item(services, "r_str_posdlg_page_poi", G_CALLBACK(on_poi), data);
    append_item(services, "r_menu_services_update_traffic_info", G_CALLBACK(on_traffic), data);
    append_item(services, "r_menu_services_update_safety_cams", G_CALLBACK(on_safety_cams), data);
    append_item(g_menu, "r_menu_main_settings", G_CALLBACK(on_settings), data);
    append_separator(g_menu);
    GtkWidget* about = append_submenu(g_menu, "r_menu_main_about_map");
    append_item(about, "r_menu_about_map", G_CALLBACK(on_about), data);
    append_item(about, "r_menu_about_web_link_label", G_CALLBACK(on_web_link), data);
    append_item(g_menu, "r_menu_main_help", G_CALLBACK(on_help), data);
    if (g_developer_mode) {
        append_separator(g_menu);
        append_item(g_menu, "Debug settings", G_CALLBACK(on_debug_settings), data);
    }
    // The old submenu went with the old menu. Null stays in place when there are no commands,
    // which is what xr_append_plugin_command() tests.
    g_plugins_menu = nullptr;
    if (!app.get_plugin_commands().empty()) {
        append_separator(g_menu);
        g_plugins_menu = append_submenu(g_menu, "Plugins");
        for (const auto& item : app.get_plugin_commands())
            append_plugin_item(*item);
    }
    append_separator(g_menu);
    append_item(g_menu, "r_menu_main_exit", G_CALLBACK(on_exit_entry), data);
    // For a GtkMenu this shows the entries without popping up the menu itself.
    gtk_widget_show_all(g_menu);

    if (XrMapWindow* window = app.get_map_window()) {
        GtkWidget* toplevel = GTK_WIDGET(window->get_window());
        // The window outlives the menus, so a mark on it records that the key handler is
        // connected; without it each rebuild would add another.
        if (g_object_get_data(G_OBJECT(toplevel), "xr-menu-key") == nullptr) {
            g_signal_connect(toplevel, "key-press-event", G_CALLBACK(on_window_key), nullptr);
            g_object_set_data(G_OBJECT(toplevel), "xr-menu-key", GINT_TO_POINTER(1));
        }
    }
}

void xr_build_toolbar(XrMaemoMapApp& app)
{
    XrMapWindow* window = app.get_map_window();
    // A window that already has a toolbar keeps it, so a repeated call changes nothing.
    if (window == nullptr || window->get_toolbar() != nullptr)
        return;
    gpointer data = &app;
    // The toolbar of the generated main window, taken out of its carrier.
    GtkWidget* builder_window = create_window1();
    GtkWidget* toolbar = XrMaemoCommon::lookup_widget(builder_window, "main_toolbar");
    GtkWidget* carrier = XrMaemoCommon::lookup_widget(builder_window, "dummy_vbox");
    if (toolbar == nullptr || carrier == nullptr) {
        g_printerr("kestrova-navigator: the main window's toolbar is missing\n");
        gtk_widget_destroy(builder_window);
        return;
    }
    // The carrier may hold the sole reference, and removing the toolbar would then destroy it.
    // This one bridges the move and is given up once the Hildon window has taken the toolbar.
    g_object_ref(toolbar);
    gtk_container_remove(GTK_CONTAINER(carrier), toolbar);
    // The map window's layouts leave the toolbar 58 pixels at the foot.
    gtk_widget_set_size_request(toolbar, -1, toolbar_height);
    struct Button {
        const char* name;
        const char* icon;
        GCallback callback;
    };
    const Button buttons[6] = {{"toolbutton1", "Toolbar_01.png", G_CALLBACK(on_tool_place)},
                               {"toolbutton2", "Toolbar_02.png", G_CALLBACK(on_tool_favourites)},
                               {"toolbutton3", "Toolbar_03.png", G_CALLBACK(on_tool_poi)},
                               {"toolbutton4", "Toolbar_04.png", G_CALLBACK(on_tool_gps)},
                               {"toolbutton5", "Toolbar_05_02.png", G_CALLBACK(on_tool_zoom)},
                               {"toolbutton6", "Toolbar_06.png", G_CALLBACK(on_tool_location)}};
    GtkToggleToolButton* toggle = nullptr;
    for (const Button& b : buttons) {
        GtkWidget* item = XrMaemoCommon::lookup_widget(builder_window, b.name);
        // A missing button is logged and skipped; the remaining ones are still set up.
        if (item == nullptr || !GTK_IS_TOOL_BUTTON(item)) {
            g_printerr("kestrova-navigator: toolbar button %s missing\n", b.name);
            continue;
        }
        std::string pattern = std::string("?:/kestrova/images/") + b.icon;
        const XrString path = XrPathResolver::resolve(XrString(pattern.c_str()));
        const std::string narrow = platform_path(path);
        // A missing icon is only logged: gtk_image_new_from_file() doesn't return null but shows a
        // broken-image icon, so the button still works.
        if (!g_file_test(narrow.c_str(), G_FILE_TEST_IS_REGULAR))
            g_printerr("kestrova-navigator: toolbar icon %s missing\n", narrow.c_str());
        GtkWidget* image = gtk_image_new_from_file(narrow.c_str());
        gtk_widget_show(image);
        gtk_tool_button_set_icon_widget(GTK_TOOL_BUTTON(item), image);
        if (b.callback == nullptr) {
            gtk_widget_set_sensitive(item, FALSE);
        } else if (GTK_IS_TOGGLE_TOOL_BUTTON(item)) {
            // Toggle buttons report through "toggled", plain ones through "clicked". The toggle is
            // remembered because the map window receives it with the toolbar below.
            toggle = GTK_TOGGLE_TOOL_BUTTON(item);
            g_signal_connect(item, "toggled", b.callback, data);
        } else {
            g_signal_connect(item, "clicked", b.callback, data);
        }
    }
    if (toggle != nullptr)
        gtk_widget_set_sensitive(GTK_WIDGET(toggle), TRUE);
    hildon_window_add_toolbar(HILDON_WINDOW(window->get_window()), GTK_TOOLBAR(toolbar));
    g_object_unref(toolbar);
    window->set_toolbar(toolbar, toggle);
    gtk_widget_show_all(toolbar);
    // Last, because the buttons are looked up by name through this window. The toolbar has left it
    // by now and survives.
    gtk_widget_destroy(builder_window);
}

void xr_update_3d_item(const XrMaemoMapApp& app)
{
    if (g_view_3d_item == nullptr)
        return;
    XrMapViewProvider* views = app.own_providers().views;
    g_syncing_view_item = true;
    // Without a view provider the item is unticked.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(g_view_3d_item), views != nullptr && views->is_3d());
    g_syncing_view_item = false;
}

void xr_update_route_items(const XrMaemoMapApp& app)
{
    if (g_clear_route_item == nullptr)
        return;
    XrRouteProvider* route = app.own_providers().route;
    gtk_widget_set_sensitive(g_clear_route_item, route != nullptr && route->has_route());
}

namespace {

XrString north_key(bool with_route)
{
    // The orientation is stored twice, once for driving with a route and once without, so a change
    // in one state leaves the other alone.
    return XrString(with_route ? L"route_orientation_to_north" : L"map_orientation_to_north");
}

// Turns the view for an orientation value: 1 north up, 0 with the heading
// (when there is a heading to follow).
void apply_north(XrMaemoMapApp& app, int value, bool redraw)
{
    // Any value but 0 means north up. This branch doesn't redraw, whatever redraw says;
    // xr_toggle_north() does that itself.
    if (value != 0) {
        app.get_map_view().set_rotation(0);
        return;
    }
    XrRouteLayer* layer = app.get_route_layer();
    if (layer != nullptr && layer->has_last_position() && layer->get_gps_fix_valid() && app.can_follow()) {
        // Shifts the heading by a quarter turn and keeps the result from 0 up: heading 90 gives 0,
        // heading 30 gives -60 and so 300. Without a valid fix or a heading to follow, the
        // rotation stays as it was.
        int angle = layer->get_heading() - 90;
        if (angle < 0)
            angle += 360;
        app.get_map_view().set_rotation(static_cast<short>(angle));
        if (redraw)
            app.redraw_map_window();
    }
}

} // namespace

void xr_apply_stored_north(XrMaemoMapApp& app)
{
    if (g_north_busy)
        return;
    g_north_busy = true;
    XrRouteProvider* route = app.own_providers().route;
    const bool with_route = route != nullptr && route->has_route();
    XrAppSettingsProvider* settings = app_settings();
    // With nothing stored, the view turns with the heading on a route (0) and stays north up
    // otherwise (1). Without settings it is north up in both cases.
    const int value = settings != nullptr ? settings->get_int(north_key(with_route), with_route ? 0 : 1) : 1;
    // North up first: a view that turns with the heading stays north up
    // until there is a heading to turn with.
    app.get_map_view().set_rotation(0);
    apply_north(app, value, false);
    // The tick shows the stored value, even when the view is still north up for want of a heading.
    // The busy flag is still set, so on_north() ignores the signal.
    if (g_north_item != nullptr)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(g_north_item), value != 0);
    g_north_busy = false;
}

void xr_toggle_north(XrMaemoMapApp& app, bool redraw)
{
    if (g_north_busy)
        return;
    g_north_busy = true;
    XrRouteProvider* route = app.own_providers().route;
    const bool with_route = route != nullptr && route->has_route();
    const XrString key = north_key(with_route);
    XrAppSettingsProvider* settings = app_settings();
    const int current = settings != nullptr ? settings->get_int(key, with_route ? 0 : 1) : 1;
    // Any stored value but 0 counts as north up and becomes 0. With a route and nothing stored,
    // current is 0, so the first toggle gives 1 and saves it under the route's key.
    const int value = current == 0 ? 1 : 0;
    apply_north(app, value, redraw);
    // Saved with the listeners told: the controller keeps to the new
    // orientation from now on.
    if (settings != nullptr) {
        settings->set_int(key, value);
        settings->save(false);
    }
    if (g_north_item != nullptr)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(g_north_item), value != 0);
    // Only for north up, because apply_north() has already redrawn a view that it turned with the
    // heading.
    if (redraw && value == 1)
        app.redraw_map_window();
    g_north_busy = false;
}

void xr_show_current_location(XrMaemoMapApp& app)
{
    XrPositionProvider* position = app.own_providers().position;
    // Without a fix the map isn't moved; the user gets a banner instead, and its text goes to the
    // log even if there is no window to show it on.
    if (position != nullptr && position->get_position_info().has_fix()) {
        app.center_on_first_fix();
        app.redraw_map_window();
        return;
    }
    const char* text = translate_key("r_str_gps_dlg_no_gps_fix");
    g_printerr("banner: %s\n", text);
    if (XrMapWindow* window = app.get_map_window())
        hildon_banner_show_information(GTK_WIDGET(window->get_window()), nullptr, text);
}

void xr_request_service_update(XrMaemoMapApp& app, int type)
{
    XrAppSettingsProvider* settings = app_settings();
    // Traffic updates need the user's consent while the setting is off. A refusal ends the
    // request; agreement is saved at once, so the setting stays on even if the device turns out to
    // be offline below.
    if (type == 2 && settings != nullptr && !settings->get_traffic_enabled()) {
        if (!app.show_route_query("r_str_confirm_change", "r_str_traffic_not_enabled", true))
            return;
        settings->set_traffic_enabled(true);
        settings->save(false);
    }
    // Offline: the note, and nothing goes out.
    if (!app.is_device_online(true))
        return;
    // With no aggregate to carry it out, the request ends with a log line and the user sees
    // nothing.
    if (app.get_service_aggregate() == nullptr) {
        g_printerr("kestrova-navigator: service update %d: no online services yet\n", type);
        return;
    }
    g_printerr("kestrova-navigator: service update %d requested\n", type);
    app.request_service_update(type);
}

