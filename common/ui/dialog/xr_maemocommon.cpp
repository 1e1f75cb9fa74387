/*
 * Turns program texts into UTF-8 and puts them on GTK widgets found by name on their dialog's
 * window. Nearly every setter takes the same path: lookup_widget finds the widget, to_utf8 or
 * text_to_utf8 fills a local byte array, and bytes_of hands that array to GTK as a C string.
 * Nothing is cached between calls, so a dialog may be built anew at any time. The one piece of
 * shared state is the help context, which has to be set before help is enabled on a dialog.
 */
#include "common/ui/dialog/xr_maemocommon.h"

#include "common/container/xr_defs.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_text.h"
#include "common/ui/controls/xr_command.h"
#include "platform/hildon/hildon.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The result points into the array, so it is good only while the array lives and is not appended
// to. It serves as a C string because to_utf8 stored a closing NUL.
const char* bytes_of(const XrByteArray& utf8)
{
    return reinterpret_cast<const char*>(utf8.get_items());
}

} // namespace

GtkWidget* XrMaemoCommon::lookup_widget(GtkWidget* window, const char* name)
{
    GtkWidget* widget = window != nullptr && name != nullptr
                            ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), name))
                            : nullptr;
    if (widget == nullptr) {
        std::fprintf(stderr, "`%s' widget not found\n", name != nullptr ? name : "(null)");
        XR_ASSERT(false);
    }
    return widget;
}

// The + 1 takes in the NUL that c_str() guarantees: "abc" adds four bytes, and an empty text still
// adds one. The bytes go after whatever out already holds, so callers pass a fresh array; with a
// reused one, bytes_of would still show the first text.
void XrMaemoCommon::to_utf8(const XrString& text, XrByteArray& out)
{
    const std::string bytes = xr_utf8(text);
    out.append(bytes.c_str(), static_cast<int>(bytes.size()) + 1);
}

void XrMaemoCommon::text_to_utf8(int text_id, XrByteArray& out)
{
    XrString text;
    get_translated_text(text, text_id);
    to_utf8(text, out);
}

// GTK may hand back null for a missing text, which becomes an empty string here.
XrString XrMaemoCommon::from_utf8(const char* text)
{
    return text != nullptr ? xr_from_utf8(text) : XrString();
}

void XrMaemoCommon::set_item_texts(GtkWidget* window, const ItemText* rows, int count)
{
    for (int i = 0; i < count; ++i) {
        GtkWidget* widget = lookup_widget(window, rows[i].name);
        XrByteArray utf8(16, 16);
        text_to_utf8(rows[i].text_id, utf8);
        // The kind must match the real widget, because the cast macros only check the type and do
        // not convert it. A kind other than LABEL or BUTTON is a mistake in the table and asserts.
        if (rows[i].kind == LABEL)
            gtk_label_set_text(GTK_LABEL(widget), bytes_of(utf8));
        else if (rows[i].kind == BUTTON)
            gtk_button_set_label(GTK_BUTTON(widget), bytes_of(utf8));
        else
            XR_ASSERT(false);
    }
}

// The title is set before the early return, so it appears in both modes; only the size limits
// depend on fixed_size and full screen.
void XrMaemoCommon::set_dialog_title(GtkWidget* window, const XrString& title, bool fixed_size)
{
    set_window_title(window, title);
    if (!fixed_size || XrMapWindow::is_fullscreen())
        return;
    // Equal minimum and maximum widths pin the width, while the height may still follow the
    // content: a dialog needing 200 pixels keeps 200, one needing 500 is held at 394.
    GdkGeometry hints{};
    hints.min_width = FIXED_WIDTH;
    hints.min_height = 0;
    hints.max_width = FIXED_WIDTH;
    hints.max_height = FIXED_MAX_HEIGHT;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// The window is returned without being shown, so the caller can still fill it in. If neither
// parent nor a map window exists, it stays modal but has no transient parent.
GtkWidget* XrMaemoCommon::create_modal_dialog(Builder builder, GtkWidget* parent)
{
    GtkWidget* window = builder();
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    if (parent == nullptr)
        parent = XrMapWindow::get_toplevel();
    if (parent != nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
    return window;
}

void XrMaemoCommon::hide_on_close(GtkWidget* window)
{
    // Returning TRUE stops GTK's default handling, which would destroy the window. The + turns the
    // lambda into a plain function pointer, which G_CALLBACK needs for its cast.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                         gtk_widget_hide(w);
                         return TRUE;
                     }),
                     nullptr);
}

// The closing 0 is essential, as reading past the last argument is undefined. Called with 5, 9, 0
// it appends two entries; a first id of 0 appends none, and so 0 can't be used as a text id here.
void XrMaemoCommon::combo_append_texts(GtkWidget* window, const char* name, int first, ...)
{
    GtkWidget* combo = lookup_widget(window, name);
    va_list args;
    va_start(args, first);
    for (int id = first; id != 0; id = va_arg(args, int)) {
        XrByteArray utf8(16, 16);
        text_to_utf8(id, utf8);
        gtk_combo_box_append_text(GTK_COMBO_BOX(combo), bytes_of(utf8));
    }
    va_end(args);
}

// The response handler of the dialog then receives the command's identifier directly, with no
// table between the two. The button belongs to the dialog.
GtkWidget* XrMaemoCommon::add_command_button(GtkWidget* dialog, const XrCommandBase& command)
{
    XrByteArray utf8(16, 16);
    to_utf8(command.get_text(), utf8);
    return gtk_dialog_add_button(GTK_DIALOG(dialog), bytes_of(utf8), command.get_id());
}

// GTK emits "toggled" when this changes the state, so a handler connected earlier runs during the
// call.
void XrMaemoCommon::set_toggle_active(GtkWidget* window, const char* name, bool active)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(lookup_widget(window, name)), active);
}

bool XrMaemoCommon::get_toggle_active(GtkWidget* window, const char* name)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(lookup_widget(window, name)));
}

// As with a choice by the user, a change made here emits "changed" to handlers already connected.
void XrMaemoCommon::set_combo_active(GtkWidget* window, const char* name, int index)
{
    gtk_combo_box_set_active(GTK_COMBO_BOX(lookup_widget(window, name)), index);
}

int XrMaemoCommon::get_combo_active(GtkWidget* window, const char* name)
{
    return gtk_combo_box_get_active(GTK_COMBO_BOX(lookup_widget(window, name)));
}

// Works only on a combo box created as a text combo (gtk_combo_box_new_text), like
// combo_append_texts.
void XrMaemoCommon::combo_append_text(GtkWidget* window, const char* name, const XrString& text)
{
    GtkWidget* combo = lookup_widget(window, name);
    XrByteArray utf8(16, 16);
    to_utf8(text, utf8);
    gtk_combo_box_append_text(GTK_COMBO_BOX(combo), bytes_of(utf8));
}

void XrMaemoCommon::set_widget_sensitive(GtkWidget* window, const char* name, bool sensitive)
{
    gtk_widget_set_sensitive(lookup_widget(window, name), sensitive);
}

void XrMaemoCommon::set_button_label(GtkWidget* window, const char* name, const XrString& text)
{
    GtkWidget* button = lookup_widget(window, name);
    XrByteArray utf8(16, 16);
    to_utf8(text, utf8);
    gtk_button_set_label(GTK_BUTTON(button), bytes_of(utf8));
}

void XrMaemoCommon::set_label_text(GtkWidget* window, const char* name, const XrString& text)
{
    GtkWidget* label = lookup_widget(window, name);
    XrByteArray utf8(16, 16);
    to_utf8(text, utf8);
    gtk_label_set_text(GTK_LABEL(label), bytes_of(utf8));
}

void XrMaemoCommon::set_window_title(GtkWidget* window, const XrString& title)
{
    XrByteArray utf8(16, 16);
    to_utf8(title, utf8);
    gtk_window_set_title(GTK_WINDOW(window), bytes_of(utf8));
}

XrString XrMaemoCommon::get_entry_text(GtkWidget* window, const char* name)
{
    return from_utf8(gtk_entry_get_text(GTK_ENTRY(lookup_widget(window, name))));
}

void XrMaemoCommon::set_entry_text(GtkWidget* window, const char* name, const wchar_t* text)
{
    GtkWidget* entry = lookup_widget(window, name);
    XrByteArray utf8(16, 16);
    to_utf8(XrString(text), utf8);
    gtk_entry_set_text(GTK_ENTRY(entry), bytes_of(utf8));
}

// Column 0 of the store must be a string column. The row has to be appended first, since that is
// what makes iter valid; the -1 ends the list of column and value pairs. The store keeps its own
// copy of the string, so the local array may go.
void XrMaemoCommon::list_store_append_text(GtkListStore* store, const XrString& text)
{
    GtkTreeIter iter;
    XrByteArray utf8(16, 16);
    to_utf8(text, utf8);
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, 0, bytes_of(utf8), -1);
}

void XrMaemoCommon::set_numeric_input(GtkWidget* window, const char* name)
{
    hildon_gtk_entry_set_input_mode(GTK_ENTRY(lookup_widget(window, name)), HILDON_GTK_INPUT_MODE_NUMERIC);
}

void XrMaemoCommon::set_thumb_scrollbar(GtkWidget* window, const char* name)
{
    hildon_helper_set_thumb_scrollbar(lookup_widget(window, name), TRUE);
}

namespace {

// Null until set_help_context is called; it is only kept here, not freed.
osso_context_t* g_help_context = nullptr;

} // namespace

void XrMaemoCommon::set_help_context(osso_context_t* osso)
{
    g_help_context = osso;
}

// Uses the context as it stands at the time of the call, so a later set_help_context doesn't reach
// dialogs already enabled. A null or a widget that is not a GtkDialog is passed over silently.
void XrMaemoCommon::enable_help(GtkWidget* dialog, const char* topic)
{
    if (dialog != nullptr && GTK_IS_DIALOG(dialog))
        hildon_help_dialog_help_enable(GTK_DIALOG(dialog), topic, g_help_context);
}
