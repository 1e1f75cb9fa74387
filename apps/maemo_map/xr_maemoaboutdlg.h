// The about window: the program's name and version with the map's data
// notice, a button that shows the program and map versions in a note and a
// button that closes it. Runs modally.
#pragma once

#include "common/container/xr_string.h"

#include <gtk/gtk.h>

class XrNaviApp;
class XrVersionInfo;

class XrMaemoAboutDlg {
public:
    // Builds the window, runs it until it is closed (by its close button or
    // by the window manager) and destroys it.
    void run(XrNaviApp* app);

    // The version record of the application provider (the version files
    // when none is registered yet).
    static void read_versions(XrVersionInfo& out);
    // The text of the version note: the program's full version, the map's
    // data version and the map product's version, a line each.
    static XrString version_note_text();
    // Space between the texts and the window's edges (pixels).
    static constexpr int text_margin = 20;
    // The text up to its first line feed or carriage return.
    static XrString first_line(const XrString& text);

private:
    static void on_version_clicked(GtkButton* button, gpointer data);
    static void on_close_clicked(GtkButton* button, gpointer data);

    GtkWidget* dialog = nullptr;
    XrNaviApp* app = nullptr;
};
