/*
 * Gathers version texts from the application provider or the version files, lays them out in a
 * modal GTK dialog and offers a shorter version note on request. The run method holds control in
 * gtk_dialog_run while the static click handlers reach the object through their data pointer. Both
 * the window and the note read the versions afresh, and multi-line values are cut to their first
 * line before they are shown.
 */
#include "apps/maemo_map/xr_maemoaboutdlg.h"

#include "apps/apps_common/xr_versioninfo.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_applicationprovider.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_text.h"
#include "common/ui/dialog/xr_builders.h"
#include "common/ui/dialog/xr_commondialogs.h"
#include "common/ui/dialog/xr_maemocommon.h"

#include <cstdio>
#include <string>

namespace {

XrString text_of(int id)
{
    XrString out;
    get_translated_text(out, id);
    return out;
}

} // namespace

XrString XrMaemoAboutDlg::first_line(const XrString& text)
{
    const std::wstring t = xr_wstring(text);
    // Without a line break find_first_of gives npos and substr returns the whole text;
    // "1.2\r\nbeta" gives "1.2", and a text that starts with a break gives an empty one.
    return XrString(t.substr(0, t.find_first_of(L"\r\n")).c_str());
}

void XrMaemoAboutDlg::read_versions(XrVersionInfo& out)
{
    if (auto* application = xr_registered<XrApplicationProvider>(L"XrApplicationProvider")) {
        application->get_version_info(out);
        return;
    }
    // Before the providers exist: the same texts from the version files.
    XrString title, version, build, full_version;
    read_app_version_info(title, version, build, full_version);
    out.set_app_title(title);
    // The files keep version and build apart: "1.2" and "34" are joined to "1.2.34".
    out.set_app_version(version + L"." + build);
    out.set_app_full_version(full_version);
    XrString map_name, map_file_version, year, map_version, vendor;
    read_map_version_info(map_name, map_file_version, year, map_version, vendor);
    out.set_map_data_version(map_file_version);
    out.set_map_vendor(vendor);
    out.set_map_copyright_year(year);
    out.set_map_version(map_version);
}

XrString XrMaemoAboutDlg::version_note_text()
{
    XrVersionInfo info;
    read_versions(info);
    // Since first_line removes line breaks from each value, the note has four lines whatever the
    // version texts hold: the heading, the program, the map data and the map product. An empty
    // value leaves its line in place.
    const std::wstring text = std::wstring(L"Map") + L"          \nApp v." + xr_wstring(first_line(info.get_app_full_version())) +
                              L"\nMap v." + xr_wstring(first_line(info.get_map_data_version())) + L"\n" +
                              xr_wstring(first_line(info.get_map_version()));
    return XrString(text.c_str());
}

void XrMaemoAboutDlg::run(XrNaviApp* application)
{
    app = application;
    // Kept in a member because the click handlers receive just this object and need the window
    // from it.
    dialog = create_about_dlg();
    gtk_dialog_set_has_separator(GTK_DIALOG(dialog), FALSE);
    if (GtkWidget* top = XrMapWindow::get_toplevel())
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(top));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);

    XrVersionInfo info;
    read_versions(info);
    XrMaemoCommon::set_label_text(
        dialog, "application_label",
        XrString((xr_wstring(info.get_app_title()) + L" " + xr_wstring(first_line(info.get_app_full_version()))).c_str()));
    XrString map_name;
    if (XrMapProvider* maps = XrMapProvider::get_instance())
        map_name = maps->get_map_name();
    // Without a map provider, or with one that has no name to give, the name is read separately so
    // that the notice can still start with it.
    if (map_name.length() == 0)
        read_map_name(map_name);
    std::wstring notice = xr_wstring(map_name);
    const XrString& data_version = info.get_map_data_version();
    if (data_version.length() > 0)
        notice += L" " + xr_wstring(first_line(data_version));
    const XrString& year = info.get_map_copyright_year();
    const XrString& vendor = info.get_map_vendor();
    if (vendor.length() > 0 || year.length() > 0)
        notice += L"\n\u00a9 " + xr_wstring(year) + (year.length() > 0 && vendor.length() > 0 ? L" " : L"") + xr_wstring(vendor);
    GtkWidget* notice_label = XrMaemoCommon::lookup_widget(dialog, "notice_label");
    XrMaemoCommon::set_label_text(dialog, "notice_label", XrString(notice.c_str()));
    gtk_label_set_justify(GTK_LABEL(notice_label), GTK_JUSTIFY_CENTER);
    // The texts keep a margin from the window's edges.
    gtk_container_set_border_width(GTK_CONTAINER(XrMaemoCommon::lookup_widget(dialog, "vbox4")), text_margin);
    gtk_misc_set_padding(GTK_MISC(notice_label), text_margin, 0);
    gtk_misc_set_padding(GTK_MISC(XrMaemoCommon::lookup_widget(dialog, "application_label")), text_margin, 0);

    static const XrMaemoCommon::ItemText texts[] = {
        {"version_button", R_STR_ABOUT_DLG_VERSION, XrMaemoCommon::BUTTON},
        {"close_button", R_STR_DLG_FW_CMD_CLOSE, XrMaemoCommon::BUTTON},
    };
    // The last argument is the number of rows in texts and has to change with them.
    XrMaemoCommon::set_item_texts(dialog, texts, 2);
    XrMaemoCommon::set_window_title(dialog, text_of(R_STR_ABOUT_DLG_TITLE));
    // The handlers may hold this as a plain pointer: run does not return before the dialog is
    // destroyed, so the object outlives its signals.
    g_signal_connect(XrMaemoCommon::lookup_widget(dialog, "version_button"), "clicked", G_CALLBACK(on_version_clicked),
                     this);
    g_signal_connect(XrMaemoCommon::lookup_widget(dialog, "close_button"), "clicked", G_CALLBACK(on_close_clicked),
                     this);
    // Returns on a response, including the one GTK sends when the window manager closes the
    // window. It leaves the dialog alive, hence the explicit destroy.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    dialog = nullptr;
}

void XrMaemoAboutDlg::on_version_clicked(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrMaemoAboutDlg*>(data);
    // The about window is the note's parent; the handler sends no response, so run goes on waiting
    // afterwards.
    XrCommonDialogs::show_info_msg(text_of(R_STR_ABOUT_DLG_VERSION), version_note_text(), GTK_WINDOW(self->dialog));
}

void XrMaemoAboutDlg::on_close_clicked(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrMaemoAboutDlg*>(data);
    // Just ends gtk_dialog_run; the window is destroyed in run, not during its own button's
    // signal.
    gtk_dialog_response(GTK_DIALOG(self->dialog), GTK_RESPONSE_CLOSE);
}
