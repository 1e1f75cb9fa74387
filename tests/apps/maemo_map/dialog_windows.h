// The dialogs of the test's own process as tests drive them through the X
// server: the newest one and the button of a response.
#pragma once

#include <gtk/gtk.h>

#include "navigator_run.h"

// Why this process cannot drive its dialogs through the X server (no
// xdotool, no display of its own), or null when it can.
inline const char* xr_dialog_driving_missing()
{
    gchar* found = g_find_program_in_path("xdotool");
    const bool have = found != nullptr;
    g_free(found);
    if (!have)
        return "no xdotool";
    static const bool display = xr_own_process_display();
    return display ? nullptr : "no display of its own";
}

// The newest visible dialog window.
inline GtkWidget* newest_dialog()
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
        if (GTK_IS_DIALOG(l->data) && GTK_WIDGET_VISIBLE(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

// The button of a dialog's action area answering with the response.
inline GtkWidget* response_button(GtkWidget* dialog, int response)
{
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area));
    for (GList* l = children; l != nullptr; l = l->next)
        if (gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), GTK_WIDGET(l->data)) == response)
            found = GTK_WIDGET(l->data);
    g_list_free(children);
    return found;
}
