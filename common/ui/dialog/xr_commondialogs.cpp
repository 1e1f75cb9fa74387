/*
 * Puts up modal notes, questions and input dialogs and returns when the user has answered. The
 * message functions all lead to show_note, which chooses the buttons and returns the GTK response;
 * the number and text dialogs build their own window and write the caller's variable only on OK.
 * In each case the dialog runs in a nested main loop, its result is read, and then it is
 * destroyed. Texts pass through local UTF-8 arrays, which have to outlive the GTK calls that read
 * them.
 */
#include "common/ui/dialog/xr_commondialogs.h"

#include "common/gdi/window/xr_mapwindow.h"
#include "common/misc/xr_msgids.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "platform/hildon/hildon.h"

namespace {

// Makes no copy: the pointer is good only while the array lives unchanged, and the array must end
// in a zero byte to serve as a C string.
const char* bytes_of(const XrByteArray& utf8)
{
    return reinterpret_cast<const char*>(utf8.get_items());
}

// The window a note or dialog without a given parent belongs to: the modal
// window open now (the innermost grab of a shown window), so that a tap on
// that window cannot raise it over the note; else the map window.
GtkWindow* default_parent(GtkWindow* parent)
{
    if (parent != nullptr)
        return parent;
    // The grab may be held by a widget deep inside a window or by a popup such as a menu, so its
    // top level has to pass every test below. A popup fails the window type test and the map
    // window is used instead.
    if (GtkWidget* grab = gtk_grab_get_current()) {
        GtkWidget* modal = gtk_widget_get_toplevel(grab);
        if (GTK_IS_WINDOW(modal) && gtk_window_get_window_type(GTK_WINDOW(modal)) == GTK_WINDOW_TOPLEVEL &&
            gtk_window_get_modal(GTK_WINDOW(modal)) && GTK_WIDGET_VISIBLE(modal))
            return GTK_WINDOW(modal);
    }
    // Without a map window the result is null, which is why the callers test the parent before
    // using it.
    GtkWidget* top = XrMapWindow::get_toplevel();
    return top != nullptr ? GTK_WINDOW(top) : nullptr;
}

// Lets OK be pressed only while the entry holds something. It looks at the first byte alone, so a
// single space counts as text.
void entry_changed(GtkEditable* editable, GtkDialog* dialog)
{
    const gchar* text = gtk_entry_get_text(GTK_ENTRY(editable));
    gtk_dialog_set_response_sensitive(dialog, GTK_RESPONSE_OK, text != nullptr && text[0] != 0);
}

} // namespace

// The unnamed argument is the kind of note and has no effect here: an error and an information
// note look the same. The result is the raw response, which is neither Yes, No nor OK when the
// note is closed in another way, so callers should compare it with the answer they need.
int XrCommonDialogs::show_note(const XrString& message, const XrString* title, int, int buttons, GtkWindow* parent)
{
    parent = default_parent(parent);
    XrString text;
    // The note takes a single text, so the title goes in front with an empty line between: "Route"
    // and "Not found" become three lines, the middle one blank.
    if (title != nullptr) {
        text = *title;
        text += L"\n\n";
    }
    text += message;
    XrByteArray utf8(16, 16);
    XrMaemoCommon::to_utf8(text, utf8);

    GtkWidget* note;
    // Both two-button forms share the same responses: with BUTTONS_SHOW_EXIT, showing the location
    // answers GTK_RESPONSE_YES and exit answers GTK_RESPONSE_NO. Any other value of buttons gives
    // a single OK.
    if (buttons == BUTTONS_YES_NO || buttons == BUTTONS_SHOW_EXIT) {
        XrByteArray yes(16, 16), no(16, 16);
        const bool show = buttons == BUTTONS_SHOW_EXIT;
        XrMaemoCommon::text_to_utf8(show ? R_STR_DLG_FW_CMD_SHOW_LOCATION_LONG : R_STR_TRAFFIC_YES, yes);
        XrMaemoCommon::text_to_utf8(show ? R_MENU_MAIN_EXIT : R_STR_TRAFFIC_NO, no);
        note = hildon_note_new_confirmation_add_buttons(parent, bytes_of(utf8), bytes_of(yes), GTK_RESPONSE_YES,
                                                        bytes_of(no), GTK_RESPONSE_NO, nullptr);
    } else {
        XrByteArray ok(16, 16);
        XrMaemoCommon::text_to_utf8(R_STR_DLG_OK, ok);
        note = hildon_note_new_information(parent, bytes_of(utf8));
        hildon_note_set_button_text(note, bytes_of(ok));
    }
    if (parent != nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(note), parent);
    // Blocks in a nested main loop; timers and other handlers of the program go on running until
    // the answer comes.
    const int response = gtk_dialog_run(GTK_DIALOG(note));
    gtk_widget_destroy(note);
    return response;
}

void XrCommonDialogs::show_error_msg(const XrString& title, const XrString& message, GtkWindow* parent)
{
    show_note(message, &title, NOTE_ERROR, BUTTONS_OK, parent);
}

void XrCommonDialogs::show_info_msg(const XrString& title, const XrString& message, GtkWindow* parent)
{
    show_note(message, &title, NOTE_INFO, BUTTONS_OK, parent);
}

void XrCommonDialogs::show_msg(const XrString& message, GtkWindow* parent)
{
    show_note(message, nullptr, NOTE_INFO, BUTTONS_OK, parent);
}

bool XrCommonDialogs::show_query_msg(const XrString& title, const XrString& message, GtkWindow* parent)
{
    // Everything except Yes counts as no, also closing the note without a choice.
    return show_note(message, &title, NOTE_QUERY, BUTTONS_YES_NO, parent) == GTK_RESPONSE_YES;
}

bool XrCommonDialogs::show_query_msg(const XrString& title, const XrString& message, GtkWindow* parent, int,
                                     const XrIcon&)
{
    // The number and the icon are ignored; this form behaves exactly like the shorter one.
    return show_query_msg(title, message, parent);
}

bool XrCommonDialogs::show_number_dlg(const XrString& title, const XrString& message, int& value, int first,
                                      int last)
{
    // A reversed range such as 5 to 3 ends like a cancel, with value untouched; first equal to
    // last is let through.
    if (first > last)
        return false;
    GtkWindow* parent = default_parent(nullptr);
    XrByteArray title_utf8(16, 16), message_utf8(16, 16), ok(16, 16), cancel(16, 16);
    XrMaemoCommon::to_utf8(title, title_utf8);
    XrMaemoCommon::to_utf8(message, message_utf8);
    XrMaemoCommon::text_to_utf8(R_STR_DLG_OK, ok);
    XrMaemoCommon::text_to_utf8(R_STR_DLG_CANCEL, cancel);
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        bytes_of(title_utf8), parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_NO_SEPARATOR),
        bytes_of(ok), GTK_RESPONSE_OK, bytes_of(cancel), GTK_RESPONSE_CANCEL, nullptr);
    if (parent != nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    GtkWidget* vbox = GTK_DIALOG(dialog)->vbox;
    if (!message.is_empty()) {
        GtkWidget* label = gtk_label_new(bytes_of(message_utf8));
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 4);
    }
    // Only numbers of the range can be entered; the value starts inside it.
    GtkWidget* spin = gtk_spin_button_new_with_range(first, last, 1);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
    // With a range of 1 to 10, a value of 0 starts at 1 and a value of 25 at 10. The caller's
    // variable keeps its old number unless OK is pressed.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value < first ? first : value > last ? last : value);
    // Enter in the field presses the default button, which the next call makes OK; both calls are
    // needed for this.
    gtk_entry_set_activates_default(GTK_ENTRY(spin), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_box_pack_start(GTK_BOX(vbox), spin, FALSE, FALSE, 4);
    XrMaemoCommon::set_dialog_title(dialog, title, true);
    // Shows the contents only; gtk_dialog_run shows the window itself.
    gtk_widget_show_all(vbox);

    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == GTK_RESPONSE_OK) {
        // Digits just typed may still be mere text in the field. The update turns them into the
        // value, held to the range, before it is read.
        gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
        value = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin));
    }
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_OK;
}

bool XrCommonDialogs::show_input_dlg(const XrString& title, const XrString& caption, XrString& text, int max_length,
                                     bool numeric, GtkWindow* parent)
{
    parent = default_parent(parent);
    XrByteArray title_utf8(16, 16), ok(16, 16), cancel(16, 16);
    XrMaemoCommon::to_utf8(title, title_utf8);
    XrMaemoCommon::text_to_utf8(R_STR_DLG_OK, ok);
    XrMaemoCommon::text_to_utf8(R_STR_DLG_CANCEL, cancel);
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        bytes_of(title_utf8), parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_NO_SEPARATOR),
        bytes_of(ok), GTK_RESPONSE_OK, bytes_of(cancel), GTK_RESPONSE_CANCEL, nullptr);
    if (parent != nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);

    // The limit counts characters, not UTF-8 bytes, so accented letters take no extra room.
    GtkWidget* entry = gtk_entry_new_with_max_length(max_length);
    // Long texts scroll in the entry; the dialog keeps inside the screen.
    gtk_entry_set_width_chars(GTK_ENTRY(entry), max_length < INPUT_WIDTH_CHARS ? max_length : INPUT_WIDTH_CHARS);
    GtkWidget* vbox = GTK_DIALOG(dialog)->vbox;
    // A bare entry is shown by itself; with a caption the entry sits inside the caption widget and
    // is shown along with it.
    if (caption.is_empty()) {
        gtk_widget_show(entry);
        gtk_container_add(GTK_CONTAINER(vbox), entry);
    } else {
        XrByteArray caption_utf8(16, 16);
        XrMaemoCommon::to_utf8(caption, caption_utf8);
        GtkWidget* captioned =
            hildon_caption_new(nullptr, bytes_of(caption_utf8), entry, nullptr, HILDON_CAPTION_MANDATORY);
        gtk_container_add(GTK_CONTAINER(vbox), captioned);
        gtk_widget_show_all(captioned);
    }
    XrMaemoCommon::set_dialog_title(dialog, title, true);
    // This sets only the input mode. The result remains a string, and converting it is left to the
    // caller.
    if (numeric)
        hildon_gtk_entry_set_input_mode(GTK_ENTRY(entry), HILDON_GTK_INPUT_MODE_NUMERIC);
    // Connected before the initial text is set, so that a text put in below already passes through
    // entry_changed.
    g_signal_connect(entry, "changed", G_CALLBACK(entry_changed), dialog);
    // Enter in the entry confirms, as OK does (and only while OK can be pressed).
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    XrByteArray initial(16, 16);
    XrMaemoCommon::to_utf8(text, initial);
    gtk_entry_set_text(GTK_ENTRY(entry), bytes_of(initial));
    // Putting an empty text into an empty entry emits no "changed", so OK has to be disabled here
    // by hand.
    if (text.is_empty())
        gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_OK, FALSE);

    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    // The string belongs to the entry, so it is copied out before the dialog is destroyed. After
    // any other response the caller's text is as it was.
    if (response == GTK_RESPONSE_OK)
        text = XrMaemoCommon::from_utf8(gtk_entry_get_text(GTK_ENTRY(entry)));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_OK;
}
