// The update manager on the card: each component's files built in a staging
// folder, verified, put in place, and the component registered.

#include "common/bgxfer/xr_updatemanagerimpl.h"

#include "common/ber/xr_propertybag.h"

#include <cstdio>
#include <string>

XrFsmResult XrUpdateManagerImpl::st_install()
{
    report_status(XrString("Installing updates."));
    progress("install", install_done, install_total);
    component_index = 0;
    file_index = 0;
    return go(&XrUpdateManagerImpl::st_install_file);
}

// The installed folder of the component and the staging folder its
// files are built in; false for a component without a folder (its
// files go straight to the card).
bool XrUpdateManagerImpl::component_folders(const ComponentInfo& c, XrString& live, XrString& staging) const
{
    if (c.folder.is_empty() || !xr_update_join(card_base(), XrString(), c.folder, live))
        return false;
    staging = xr_update_staging_path(live);
    return true;
}

XrString XrUpdateManagerImpl::install_path(const ComponentInfo& c, const FileInfo& f) const
{
    XrString live, staging, out;
    if (!component_folders(c, live, staging))
        return installed_path(c, f);
    if (!xr_update_join(staging, XrString(), f.name, out))
        return XrString();
    return out;
}

XrFsmResult XrUpdateManagerImpl::install_failed(const XrString& text)
{
    if (!staging_folder.is_empty()) {
        remove_directory_tree(staging_folder);
        staging_folder = XrString();
    }
    if (!text.is_empty())
        report_status(text);
    report_error(XrString("Failed to install components."));
    return go(&XrUpdateManagerImpl::st_failed);
}

XrFsmResult XrUpdateManagerImpl::st_install_file()
{
    if (timer_pending)
        return park();
    if (component_index >= component_count) {
        report_status(XrString("Update completed."));
        return go(&XrUpdateManagerImpl::st_completed);
    }
    ComponentInfo c;
    XrPropertyBag* bag = nullptr;
    if (!load_component(component_index, c, bag))
        return install_failed(XrString("Failed to get component information."));
    if (file_index == 0 && staging_folder.is_empty()) {
        XrString live, staging;
        if (component_folders(c, live, staging)) {
            if (!xr_update_stage_folder(live, staging))
                return install_failed(XrString("Failed to prepare the component folder."));
            staging_folder = staging;
        }
    }
    if (file_index >= c.files)
        return register_component(c);
    FileInfo f;
    if (!load_file(bag, file_index, f))
        return install_failed(XrString("Failed to get file information."));
    ++file_index;
    XrString failure;
    failure.format(400, L"Failed to install file `%ls'", f.name.c_str());
    if (f.name.length() >= 7 && wide_strncmp(f.name.c_str(), L"system/", 7) == 0)
        return XR_FSM_CONTINUE;
    const XrString destination = install_path(c, f);
    if (destination.is_empty())
        return install_failed(failure);
    switch (f.type) {
    case 1:
    case 3:
    case 4:
    case 5: {
        const XrString whole = target(c, false, f.name), packed = target(c, true, f.name);
        const bool have_whole = get_file_size(whole) >= 0, have_packed = get_file_size(packed) >= 0;
        if (f.type == 4 && !have_whole && !have_packed)
            break;
        if (f.type == 5 && get_file_size(destination) >= 0)
            break;
        if (!have_whole && !have_packed)
            return install_failed(failure);
        const XrString& source = have_whole ? whole : packed;
        const XrUpdateFileResult r =
            xr_update_install_file(source, !have_whole, destination, std::uint32_t(f.size), f.md5, f.type != 5);
        if (!params->keep_downloads)
            delete_file(source);
        if (r != XrUpdateFileResult::ok) {
            XrString text;
            text.format(400, XrString(xr_update_file_result_text(r)).c_str(), f.name.c_str());
            report_status(text);
            return install_failed(failure);
        }
        install_done += f.size;
        break;
    }
    case 2:
        if (get_file_size(destination) >= 0 && !delete_file(destination)) {
            XrString text;
            text.format(400, L"Failed to delete file `%ls'.", f.name.c_str());
            return install_failed(text);
        }
        install_done += 1024;
        break;
    default: {
        XrString text;
        text.format(100, L"Unknown transform type %u", unsigned(f.type));
        return install_failed(text);
    }
    }
    progress("install", install_done, install_total);
    arm_timer(0, file_pause_ms);
    return XR_FSM_CONTINUE;
}

XrFsmResult XrUpdateManagerImpl::register_component(const ComponentInfo& c)
{
    XrString live, staging;
    if (component_folders(c, live, staging)) {
        if (!xr_update_commit_folder(live, staging))
            return install_failed(XrString("Failed to put the component folder in place."));
        staging_folder = XrString();
    }
    XrString path;
    const bool ok = (c.flags & 1) != 0 || register_version(c, path);
    if (!ok) {
        XrString text;
        text.format(400, L"Failed to register component `%ls'", c.id.c_str());
        report_status(text);
        return go(&XrUpdateManagerImpl::st_failed);
    }
    if ((c.flags & 2) != 0) {
        params->platform_restart();
        return go(&XrUpdateManagerImpl::st_completed);
    }
    ++component_index;
    file_index = 0;
    arm_timer(0, 2);
    return XR_FSM_CONTINUE;
}

bool XrUpdateManagerImpl::register_version(const ComponentInfo& c, XrString& path)
{
    path = card_base() + "versions/" + c.id;
    if ((c.flags & 4) != 0)
        return get_file_size(path) < 0 || delete_file(path);
    char text[512];
    std::string id;
    for (int i = 0; i < c.id.length(); ++i)
        id += char(c.id.char_at(i) & 0xff);
    const int n = std::snprintf(text, sizeof text, "Version: %d.%d.%d.%d\nGUID: %s\n", c.version[0],
                                c.version[1], c.version[2], c.version[3], id.c_str());
    if (n <= 0 || n >= int(sizeof text) || !make_directories(path))
        return false;
    const XrString temp = xr_update_temp_path(path);
    if (!write_whole_file(temp, reinterpret_cast<const BYTE*>(text), n) || !rename_file(temp, path)) {
        delete_file(temp);
        return false;
    }
    sync_folder_of(path);
    return true;
}
