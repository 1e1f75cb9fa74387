#include "common/corvanel_core/impl/xr_applicationproviderimpl.h"

#include <cstdlib>

#include "common/corvanel_core/impl/xr_versioninfo.h"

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
    XrString title, version, build, full;
    read_app_version_info(title, version, build, full);
    out.set_app_title(title);
    out.set_app_version(version + L"." + build);
    out.set_app_full_version(full);

    // The map name is not part of the record.
    XrString map_name, map_file_version, year, map_version, vendor;
    read_map_version_info(map_name, map_file_version, year, map_version, vendor);
    out.set_map_data_version(map_file_version);
    out.set_map_vendor(vendor);
    out.set_map_copyright_year(year);
    out.set_map_version(map_version);
}

void XrApplicationProviderImpl::run_exit_handlers()
{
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
    exit_requested = true;
    if (XrApplicationProviderImpl::dialog_open != nullptr && XrApplicationProviderImpl::dialog_open())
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
