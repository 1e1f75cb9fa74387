/*
 * Ends the process in a fixed order: exit calls the registered handlers first and the ending
 * function after them, and a request made while a dialog is open waits until exit_if_requested is
 * called.
 */
#include "common/corvanel_core/impl/xr_applicationproviderimpl.h"

#include <cstdlib>

#include "common/corvanel_core/impl/xr_versioninfo.h"
#include "common/ui/dialog/xr_dialogmanager.h"

namespace {

XrApplicationProviderImpl::ExitFunction g_exit = nullptr;

} // namespace

XrApplicationProviderImpl::XrApplicationProviderImpl(XrEventloopBase* event_loop, void* owner)
    : event_loop(event_loop), owner(owner)
{
}

void XrApplicationProviderImpl::set_exit_function(ExitFunction f)
{
    g_exit = f;
}

void XrApplicationProviderImpl::get_version_info(XrVersionInfo& out)
{
    read_version_record(out);
}

void XrApplicationProviderImpl::run_exit_handlers()
{
    // The count is read anew on each turn, so a handler appended by a running one is still called
    // in the same sweep.
    for (int i = 0; i < exit_handlers.get_num_items(); ++i)
        exit_handlers.get_item(i)->handle_exit();
    exit_handlers.remove_all();
}

void XrApplicationProviderImpl::exit(int status)
{
    run_exit_handlers();
    if (g_exit != nullptr)
        g_exit(status);
    else
        std::exit(status);
}

void XrApplicationProviderImpl::request_exit()
{
    // Set before the dialog check and not cleared afterwards, so the request outlasts the early
    // return and a later exit_if_requested ends the process with status 0.
    exit_requested = true;
    // With a dialog open the exit waits for exit_if_requested.
    XrDialogManager* dialogs = XrDialogManager::get_instance();
    if (dialogs != nullptr && dialogs->is_dialog_open())
        return;
    exit_if_requested();
}

void XrApplicationProviderImpl::exit_if_requested()
{
    if (exit_requested)
        exit(0);
}

void XrApplicationProviderImpl::add_exit_handler(XrExitHandler* handler)
{
    if (handler != nullptr)
        exit_handlers.append(handler);
}

void XrApplicationProviderImpl::remove_exit_handler(XrExitHandler* handler)
{
    exit_handlers.remove(handler);
}
