// The tablet's fixed ways in: the program's common menu (opened by the
// menu key) and the six-button toolbar under the map window. Each entry
// calls one operation of the application object or opens a dialog.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "common/container/xr_string.h"
#include "common/java/xr_java.h"

class XrMaemoMapApp;

// A command added to the menu while the program runs (an add-on's): its
// label and what its activation runs.
struct XrMenuCommandItem {
    XrString text;
    std::unique_ptr<XrMenuHandler> listener;
};

// Replaces the whole common menu (destroying the one before). With the
// developer extras it holds "Debug settings", with commands added at run
// time their "Plugins" submenu, each after a separator above "Exit".
void xr_build_menu(XrMaemoMapApp& app);
// The same, but not under the user's finger: while the menu is shown it is
// built anew once it has closed.
void xr_rebuild_menu(XrMaemoMapApp& app);
// Appends a command to the "Plugins" submenu of the menu built already.
void xr_append_plugin_command(XrMenuCommandItem& item);
// Builds the toolbar and hands it to the map window.
void xr_build_toolbar(XrMaemoMapApp& app);
// The menu now, or null before the first build.
GtkWidget* xr_main_menu();
// Pops the common menu up (the menu key).
void xr_popup_main_menu();

// The 3D check item follows the map view; "clear route" is sensitive
// exactly while there is a route.
void xr_update_3d_item(const XrMaemoMapApp& app);
void xr_update_route_items(const XrMaemoMapApp& app);

// Map orientation: north up, or turned with the heading. The choice is kept
// per mode (with and without a route) in the application settings.
void xr_toggle_north(XrMaemoMapApp& app, bool redraw);
// The stored orientation of the mode now (with or without a route) applied
// to the view and shown by the menu item: north up, or turned with the
// heading when there is one (else north up); nothing is written.
void xr_apply_stored_north(XrMaemoMapApp& app);

// Centres on the position when there is a fix, else says there is none.
void xr_show_current_location(XrMaemoMapApp& app);
// The map services (type 2 traffic, 3 safety cameras): asks first to
// switch traffic on when it is off.
void xr_request_service_update(XrMaemoMapApp& app, int type);
