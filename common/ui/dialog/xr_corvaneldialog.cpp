/*
 * Gives a dialog its standard commands, opens it and carries out the commands the user picks. The
 * window has to exist before commands are added, because the forwarding methods of the base assert
 * an implementation: open constructs it first, and a create_controls override can add the commands
 * while show runs. A picked command comes back as its id through handle_command.
 */
#include "common/ui/dialog/xr_corvaneldialog.h"

#include "common/base/xr_singletonref.h"
#include "common/corvanel_core/interfaces/xr_applicationprovider.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/ui/dialog/xr_commondialogs.h"

namespace {

XrString text_of(int id)
{
    XrString text;
    get_translated_text(text, id);
    return text;
}

} // namespace

void XrCorvanelDialog::add_standard_commands()
{
    set_bitmap(DIALOG_BITMAP_ID);
    add_command_group(0, XrString());
    add_command(CMD_EXIT, text_of(R_MENU_MAIN_EXIT), 1, 0);
    add_close_command(CMD_CLOSE, 0);
    // The help page must be set before the commands are added, or the dialog gets no help command.
    if (m_help_page != 0)
        add_command(CMD_HELP, text_of(R_MENU_MAIN_HELP), 3, 0);
    set_default_command(CMD_CLOSE);
}

void XrCorvanelDialog::open(const int& mode, bool modal)
{
    construct(nullptr);
    set_display_mode(mode);
    show(modal);
}

void XrCorvanelDialog::handle_command(int id)
{
    switch (id) {
    case CMD_CLOSE:
        hide();
        return;
    case CMD_EXIT:
        // Answering No leaves the dialog open.
        if (ask_exit())
            hide();
        return;
    case CMD_HELP:
        // No help pages on this platform: the request is logged.
        if (m_help_page != 0)
            g_message("help page %d requested", m_help_page);
        return;
    default:
        return;
    }
}

bool XrCorvanelDialog::ask_exit()
{
    if (!XrCommonDialogs::show_query_msg(text_of(R_STR_REALLY_EXIT_TITLE), text_of(R_STR_REALLY_EXIT), nullptr))
        return false;
    // The result reports the user's answer: a Yes returns true also when no provider is
    // registered.
    if (XrApplicationProvider* app = xr_registered<XrApplicationProvider>(L"XrApplicationProvider")) {
        app->request_exit();
    }
    return true;
}

void XrCorvanelDataDialog::add_standard_commands()
{
    XrCorvanelDialog::add_standard_commands();
    remove_command(CMD_CLOSE);
    add_close_command(CMD_DATA_CLOSE, 0);
    add_command(CMD_DATA_CANCEL, text_of(R_STR_DLG_FW_CMD_CANCEL), 4, 0);
}

void XrCorvanelDataDialog::handle_command(int id)
{
    // Cancel hides at once, without the question that CMD_EXIT asks in the base.
    if (id == CMD_DATA_CANCEL) {
        hide();
        return;
    }
    XrCorvanelDialog::handle_command(id);
}
