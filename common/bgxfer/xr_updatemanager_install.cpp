// The update manager on the card: each component's files built in a staging
// folder in steps, verified, put in place with the folder, and the component
// registered; the root prefix and the map folders switched around it.

#include "common/bgxfer/xr_updatemanagerimpl.h"

#include "common/ber/xr_propertybag.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/misc/xr_mapfolder.h"
#include "common/misc/xr_text.h"
#include "common/os/xr_dirtree.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/update/xr_mapcatalogue.h"
#include "common/update/xr_mapcontentslayout.h"
#include "common/update/xr_updateextension.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

bool starts_with(const XrString& text, const TCHAR* prefix)
{
    const int n = static_cast<int>(std::char_traits<TCHAR>::length(prefix));
    return text.length() >= n && wide_strncmp(text.c_str(), prefix, n) == 0;
}

// True when one folder lies inside the other (or they are the same).
bool nested(const XrString& a, const XrString& b)
{
    const XrString x = xr_update_without_separator(a) + L"/", y = xr_update_without_separator(b) + L"/";
    return starts_with(x, y.c_str()) || starts_with(y, x.c_str());
}

// The "name" of a map folder's "mapdata.ini"; empty when it has none.
XrString map_name_of(const XrString& folder)
{
    XrStorageAccessor* accessor = open_storage_accessor(folder + "/mapdata.ini", true);
    if (accessor == nullptr)
        return XrString();
    XrStorageConfiguration config(accessor, L"");
    XrString name;
    if (config.open(true) != XrConfiguration::OK || config.open_key(L"\\general") != XrConfiguration::OK ||
        config.get_string(L"name", name) != XrConfiguration::OK)
        return XrString();
    return name;
}

// The "GUID" of a content folder's "version.txt"; empty when it has none.
XrString guid_of(const XrString& folder)
{
    XrPtrArray<XrKeyValue*> values(8);
    XrString guid;
    if (xr_read_key_value_file(values, folder + "/version.txt")) {
        const BYTE* bytes = nullptr;
        int length = 0;
        if (xr_find_value(values, XrString("GUID"), bytes, length))
            guid.assign_latin1(reinterpret_cast<const char*>(bytes), length);
    }
    xr_free_key_values(values);
    return guid;
}

// This platform's map-region table: the installed maps below base, each
// with the region name of its folder ("mapdata_<region>", or the name of
// the map in use, "mapdata") and the component identifier it was installed
// as (its "version.txt" GUID).
std::vector<std::pair<XrString, XrString>> map_regions(const XrString& base)
{
    std::vector<std::pair<XrString, XrString>> rows;
    for_each_folder_entry(base, XrFileFinder::DIRECTORIES, [&](const XrString& name) {
        if (!starts_with(name, L"mapdata"))
            return true;
        XrString region;
        if (name == L"mapdata")
            region = map_name_of(base + name);
        else if (starts_with(name, L"mapdata_"))
            region = XrString(name.c_str() + 8);
        const XrString guid = guid_of(base + name);
        if (!region.is_empty() && !guid.is_empty())
            rows.emplace_back(region, guid);
        return true;
    });
    return rows;
}

// The program's installer packages, one per device model: they go to the
// card root, whatever the root prefix of the content.
bool is_installer_package(const XrString& name)
{
    return name == L"kestrova_armel.deb" || name == L"kestrova_t1_armel.deb" || name == L"kestrova_t2_armel.deb";
}

// A file's name in a map folder's record: "/" between its folders.
std::string record_name(const XrString& name)
{
    std::string out = xr_utf8(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

} // namespace

XrFsmResult XrUpdateManagerImpl::st_install()
{
    report_status(XrString("Installing updates."));
    progress("install", install_done, install_total);
    const XrString root = card_base();
    if (!(old_root_prefix == new_root_prefix)) {
        // The installed content moves below the server's root. A root
        // inside the other cannot move whole: the update stops first.
        XrString from = root + old_root_prefix, to = root + new_root_prefix;
        if (!xr_update_name_is_safe(new_root_prefix, true) || nested(from, to) || nested(from, params->work_dir) || !make_directories(xr_update_without_separator(to) + "/") ||
            !move_directory_tree(from, to)) {
            report_status(XrString("Failed to rename kestrova root"));
            return go(&XrUpdateManagerImpl::st_install_failed);
        }
        old_root_prefix = new_root_prefix;
        if (!old_root_prefix.is_empty() && old_root_prefix.char_at(old_root_prefix.length() - 1) != L'/')
            old_root_prefix += L"/";
    }
    if (!active_mapdata_name.is_empty()) {
        // Every map in its named folder while files are installed; the
        // record tells a start after a cut which one was in use.
        const XrString named = base() + active_mapdata_name;
        if (!xr_update_note_moved_map(base(), active_mapdata_name) || !rename_file(base() + "mapdata", named)) {
            xr_update_forget_moved_map(base());
            XrString text;
            text.format(200, L"Failed to rename mapdata to %ls", named.c_str());
            report_status(text);
            return go(&XrUpdateManagerImpl::st_install_failed);
        }
        sync_folder_of(named);
        mapdata_renamed = true;
    }
    component_count = list_bag->get_value_count(1);
    component_index = 0;
    return go(&XrUpdateManagerImpl::st_install_component);
}

XrFsmResult XrUpdateManagerImpl::st_install_component()
{
    if (component_index >= component_count)
        return go(&XrUpdateManagerImpl::st_completed);
    if (!load_component(component_index))
        return go(&XrUpdateManagerImpl::st_install_failed);
    arm_timer(0, 2);
    return check_for_cancels(&cancel_install, &XrUpdateManagerImpl::st_install_files);
}

XrFsmResult XrUpdateManagerImpl::st_install_files()
{
    file_index = 0;
    map_removed = false;
    if (cancel_install && !install_continues_shown) {
        // Too late to stop: the installation goes on.
        params->notify(XrString("Update continues"),
                       XrString("Installation continues. Will notify here when the installation finishes"));
        install_continues_shown = true;
    }
    XrString live, staging;
    contents.reset();
    if (component_folders(component, live, staging)) {
        const XrString folder = xr_update_without_separator(live);
        int cut = folder.length();
        while (cut > 0 && folder.char_at(cut - 1) != L'/' && folder.char_at(cut - 1) != L'\\')
            --cut;
        if (is_map_folder_name(XrString(folder.c_str() + cut))) {
            // What the folder had recorded holds for the files this
            // component leaves as they are.
            contents = std::make_unique<XrMapContents>();
            if (!xr_read_map_contents(platform_path(folder), *contents))
                contents->files.clear();
        }
        if (!folder_stage.begin(live, staging)) {
            remove_directory_tree(staging);
            report_status(XrString("Failed to prepare the component folder."));
            return go(&XrUpdateManagerImpl::st_install_failed);
        }
        staging_folder = staging;
        return go(&XrUpdateManagerImpl::st_stage_component);
    }
    return go(&XrUpdateManagerImpl::st_install_file);
}

// The staging folder made from the installed one, at most one step budget
// of copying at a time (links cost next to nothing).
XrFsmResult XrUpdateManagerImpl::st_stage_component()
{
    if (timer_pending)
        return park();
    const XrUpdateFolderStage::Progress p = folder_stage.step(step_budget, step_time_ms);
    if (p == XrUpdateFolderStage::FAILED) {
        report_status(XrString("Failed to prepare the component folder."));
        return go(&XrUpdateManagerImpl::st_install_failed);
    }
    if (p == XrUpdateFolderStage::RUNNING) {
        arm_timer(0, step_pause_ms);
        return XR_FSM_CONTINUE;
    }
    return go(&XrUpdateManagerImpl::st_install_file);
}

bool XrUpdateManagerImpl::component_folders(const ComponentInfo& c, XrString& live, XrString& staging) const
{
    if (c.folder.is_empty() || !xr_update_join(base(), XrString(), c.folder, live))
        return false;
    staging = xr_update_staging_path(live);
    return true;
}

XrString XrUpdateManagerImpl::install_path(const ComponentInfo& c, const FileInfo& f) const
{
    XrString live, staging, out;
    // Below base they are built in the component's staging folder like
    // any other file.
    if (is_installer_package(f.name) && !old_root_prefix.is_empty())
        return xr_update_join(card_base(), c.folder, f.name, out) ? out : XrString();
    if (!component_folders(c, live, staging))
        return installed_path(c, f);
    if (!xr_update_join(staging, XrString(), f.name, out))
        return XrString();
    return out;
}

XrFsmResult XrUpdateManagerImpl::st_install_file()
{
    if (timer_pending)
        return park();
    if (file_index >= component.files)
        return go(&XrUpdateManagerImpl::st_register_component);
    if (!load_file(component_bag, file_index, file)) {
        report_status(XrString("Failed to get file information."));
        return go(&XrUpdateManagerImpl::st_install_failed);
    }
    if (file.name.length() >= 7 && wide_strncmp(file.name.c_str(), L"system/", 7) == 0) {
        ++file_index;
        return XR_FSM_CONTINUE;
    }
    switch (file.type) {
    case 1:
    case 5:
        break;
    case 4: {
        // Only a file that was fetched again is installed.
        if (get_file_size(target(component, false, file.name)) < 0 &&
            get_file_size(target(component, true, file.name)) < 0) {
            // Its installed copy matched the digest: recorded as it is.
            if (!record_file(false))
                return go(&XrUpdateManagerImpl::st_install_file_failed);
            return file_installed();
        }
        break;
    }
    case 2:
        if (!delete_installed_file())
            return go(&XrUpdateManagerImpl::st_install_failed);
        forget_file();
        install_done += 1024;
        return file_installed();
    case 3:
        if (!hooks.install_binary(component.id, file.name)) {
            report_file_status(L"Failed to install binary `%ls'.", file.name);
            return go(&XrUpdateManagerImpl::st_install_file_failed);
        }
        install_done += file.size;
        return file_installed();
    default: {
        XrString text;
        text.format(100, L"Unknown transform type %u", unsigned(file.type));
        report_status(text);
        return go(&XrUpdateManagerImpl::st_install_file_failed);
    }
    }
    switch (install_downloaded_file()) {
    case 0:
        return go(&XrUpdateManagerImpl::st_install_file_failed);
    case 1:
        return go(&XrUpdateManagerImpl::st_verify_file);
    default:
        return go(&XrUpdateManagerImpl::st_copy_file);
    }
}

int XrUpdateManagerImpl::install_downloaded_file()
{
    const XrString destination = install_path(component, file);
    if (destination.is_empty())
        return 0;
    // A file that stays as it is (type 5 and there already).
    if (file.type == 5 && get_file_size(destination) >= 0) {
        source_path = XrString();
        return 1;
    }
    const XrString whole = target(component, false, file.name);
    const bool compressed = get_file_size(whole) < 0;
    source_path = compressed ? target(component, true, file.name) : whole;
    if (!file_step.begin_install(source_path, compressed, destination, std::uint32_t(file.size), file.md5,
                                 file.type != 5)) {
        if (compressed)
            report_file_status(L"Failed to install compressed file `%ls'", file.name);
        return 0;
    }
    return 2;
}

// The stepped copy (or unpacking) of one file: at most one step budget
// with a pause after it.
XrFsmResult XrUpdateManagerImpl::st_copy_file()
{
    if (timer_pending)
        return park();
    if (file_step.step(step_budget, step_time_ms) == XrUpdateFileStep::RUNNING) {
        progress("install", install_done + static_cast<long long>(file_step.get_done()), install_total);
        arm_timer(0, step_pause_ms);
        return XR_FSM_CONTINUE;
    }
    return go(&XrUpdateManagerImpl::st_verify_file);
}

XrFsmResult XrUpdateManagerImpl::st_verify_file()
{
    const XrUpdateFileResult result = source_path.is_empty() ? XrUpdateFileResult::ok : file_step.result();
    const XrString copied_from = source_path;
    if (!params->keep_downloads && !source_path.is_empty())
        delete_file(source_path);
    source_path = XrString();
    switch (result) {
    case XrUpdateFileResult::ok: {
        // Checked files go into the record; a file copied without a check
        // (type 5) leaves it, one left as it was stays as recorded.
        if (file.type != 5 && !record_file(!copied_from.is_empty()))
            return go(&XrUpdateManagerImpl::st_install_file_failed);
        if (file.type == 5 && !copied_from.is_empty())
            forget_file();
        // A model's own package replaces the generic one at the card root
        // once it is whole in place.
        const XrString generic = card_base() + "kestrova_armel.deb";
        XrString placed;
        if (is_installer_package(file.name) && xr_update_join(card_base(), component.folder, file.name, placed) &&
            !(placed == generic) && get_file_size(generic) >= 0)
            delete_file(generic);
        install_done += file.size;
        return file_installed();
    }
    case XrUpdateFileResult::size_mismatch:
        report_file_status(L"Size mismatch for file `%ls'.", file.name);
        break;
    case XrUpdateFileResult::digest_mismatch:
        report_file_status(L"Digest check failed for file `%ls'.", file.name);
        break;
    case XrUpdateFileResult::bad_source:
        report_file_status(L"Failed to install compressed file `%ls'", file.name);
        break;
    default:
        break;
    }
    return go(&XrUpdateManagerImpl::st_install_file_failed);
}

XrFsmResult XrUpdateManagerImpl::file_installed()
{
    progress("install", install_done, install_total);
    ++file_index;
    arm_timer(0, file_pause_ms);
    return go(&XrUpdateManagerImpl::st_install_file);
}

XrFsmResult XrUpdateManagerImpl::st_install_file_failed()
{
    report_file_status(L"Failed to install file `%ls'", file.name);
    return go(&XrUpdateManagerImpl::st_install_failed);
}

XrFsmResult XrUpdateManagerImpl::st_install_failed()
{
    file_step.cancel();
    folder_stage.cancel();
    if (!staging_folder.is_empty()) {
        remove_directory_tree(staging_folder);
        staging_folder = XrString();
    }
    // The map in use, moved to its named folder, is the map in use again.
    if (mapdata_renamed)
        restore_default_mapdata();
    report_error(XrString("Failed to install components."));
    return go(&XrUpdateManagerImpl::st_failed);
}

bool XrUpdateManagerImpl::delete_installed_file()
{
    const XrString b = base();
    XrString live, staging;
    const bool has_folder = component_folders(component, live, staging);
    // A map component: its map folder goes.
    bool removed_map = false;
    for (const auto& [region, identifier] : map_regions(b)) {
        if (!(identifier == component.id))
            continue;
        XrString named(L"mapdata_");
        named += region;
        const XrString folder = xr_update_without_separator(b + component.folder + named);
        if (has_folder && xr_update_without_separator(component.folder) == named) {
            // The component's own folder: it goes when the component is
            // put in place.
            map_removed = true;
        } else if (is_directory(folder)) {
            remove_directory_tree(folder);
        }
        if (active_mapdata_name == named)
            active_mapdata_name = XrString();
        removed_map = true;
    }
    bool ok = true;
    const XrString path = install_path(component, file);
    if (!starts_with(component.folder, L"extensions")) {
        if (path.is_empty() || (get_file_size(path) >= 0 && !delete_file(path)))
            ok = false;
    } else {
        // In the staging folder, so that the extension file stays gone
        // when the folder is put in place.
        XrString folder;
        if (has_folder)
            folder = staging;
        else if (!xr_update_join(b, XrString(), component.folder, folder))
            ok = false;
        if (ok)
            ok = xr_update_uninstall_extension(b, folder, file.name);
    }
    if (!ok && !removed_map) {
        report_file_status(L"Failed to delete file `%ls'.", file.name);
        return false;
    }
    // The folders the file leaves empty, deepest first.
    XrString folder = path;
    for (;;) {
        int cut = folder.length() - 1;
        while (cut > 0 && folder.char_at(cut) != L'/' && folder.char_at(cut) != L'\\')
            --cut;
        if (cut <= 0)
            break;
        folder = XrString(folder.c_str(), cut);
        const XrString top = has_folder ? xr_update_without_separator(staging) : xr_update_without_separator(b);
        if (folder.length() <= top.length() || !remove_directory(folder))
            break;
    }
    return true;
}

bool XrUpdateManagerImpl::record_file(bool copied)
{
    // A record sent with the component is replaced by the one written
    // here; a package goes to the card root, out of the folder.
    if (!contents || record_name(file.name) == xr_mapcontents::FILE_NAME || is_installer_package(file.name))
        return true;
    XrMapContentsFile entry;
    const XrString path = install_path(component, file);
    if (path.is_empty() || !xr_map_file_entry(platform_path(path), entry))
        return false;
    entry.name = record_name(file.name);
    const auto checked = checked_whole.find(checked_key());
    if (copied || checked != checked_whole.end()) {
        entry.has_whole = true;
        entry.whole = copied ? file_step.get_whole_digest() : checked->second;
    } else {
        for (const XrMapContentsFile& was : contents->files) {
            if (was.name == entry.name && was.size == entry.size && was.digest == entry.digest) {
                entry.has_whole = was.has_whole;
                entry.whole = was.whole;
            }
        }
    }
    forget_file();
    contents->files.push_back(entry);
    return true;
}

std::string XrUpdateManagerImpl::checked_key() const
{
    return xr_utf8(component.id) + "/" + xr_utf8(file.name);
}

void XrUpdateManagerImpl::forget_file()
{
    if (!contents)
        return;
    const std::string name = record_name(file.name);
    auto& files = contents->files;
    files.erase(std::remove_if(files.begin(), files.end(), [&](const XrMapContentsFile& f) { return f.name == name; }),
                files.end());
}

bool XrUpdateManagerImpl::write_contents()
{
    XrString live, staging, name;
    if (!contents || !component_folders(component, live, staging))
        return true;
    const XrString folder = xr_update_without_separator(staging);
    contents->map_name = XrMapCatalogue::read_map_name(folder, name) == XrMapCatalogue::NAME_OK ? xr_utf8(name)
                                                                                                : std::string();
    return xr_write_map_contents(platform_path(folder), *contents);
}

XrFsmResult XrUpdateManagerImpl::st_register_component()
{
    XrString live, staging;
    if (component_folders(component, live, staging)) {
        if (!map_removed && !write_contents()) {
            report_status(XrString("Failed to record the files of the map folder."));
            return go(&XrUpdateManagerImpl::st_install_failed);
        }
        contents.reset();
        if (map_removed) {
            remove_directory_tree(staging);
            remove_directory_tree(live);
        } else if (!xr_update_commit_folder(live, staging)) {
            report_status(XrString("Failed to put the component folder in place."));
            return go(&XrUpdateManagerImpl::st_install_failed);
        }
        staging_folder = XrString();
    }
    if ((component.flags & 1) == 0 && !register_version(component)) {
        report_file_status(L"Failed to register component `%ls'", component.id);
        return go(&XrUpdateManagerImpl::st_failed);
    }
    if ((component.flags & 2) != 0) {
        params->platform_restart();
        return go(&XrUpdateManagerImpl::st_completed);
    }
    ++component_index;
    file_index = 0;
    return go(&XrUpdateManagerImpl::st_install_component);
}

bool XrUpdateManagerImpl::register_version(const ComponentInfo& c)
{
    const XrString path = base() + "versions/" + c.id;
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
    return write_whole_file(path, reinterpret_cast<const BYTE*>(text), n);
}

XrFsmResult XrUpdateManagerImpl::st_completed()
{
    report_status(XrString("Update completed."));
    return go(&XrUpdateManagerImpl::st_restore_mapdata);
}

bool XrUpdateManagerImpl::restore_default_mapdata()
{
    const XrString b = base();
    const XrString mapdata = b + "mapdata";
    // Once only: a second rename would find "mapdata" in the way.
    if (mapdata_restored || !restore_mapdata_folder(b, mapdata))
        return mapdata_restored;
    mapdata_restored = true;
    xr_update_forget_moved_map(b);
    return true;
}

bool XrUpdateManagerImpl::restore_mapdata_folder(const XrString& b, const XrString& mapdata)
{
    if (active_mapdata_name.is_empty()) {
        // Only when the map in use was moved aside and then went with the
        // update does another map take its place.
        if (!mapdata_renamed || is_directory(mapdata))
            return true;
        for_each_folder_entry(b, XrFileFinder::DIRECTORIES, [&](const XrString& name) {
            if (name.length() >= 8 && starts_with(name, L"mapdata_")) {
                active_mapdata_name = name;
                return false;
            }
            return true;
        });
    }
    if (active_mapdata_name.is_empty())
        return true;
    const XrString named = b + active_mapdata_name;
    if (rename_file(named, mapdata)) {
        sync_folder_of(mapdata);
        return true;
    }
    // A folder "mapdata" in the way: emptied of what an old installer left,
    // removed when empty, else moved to the first free name.
    delete_file(mapdata + "/crc");
    delete_file(mapdata + "/Naviapp.lib");
    if (!remove_directory(mapdata)) {
        for (int i = 0;; ++i) {
            XrString aside;
            aside.format(600, L"%ls_%d", mapdata.c_str(), i);
            if (!is_directory(aside) && get_file_size(aside) < 0) {
                rename_file(mapdata, aside);
                break;
            }
        }
    }
    if (!rename_file(named, mapdata))
        return false;
    sync_folder_of(mapdata);
    return true;
}

XrFsmResult XrUpdateManagerImpl::st_restore_mapdata()
{
    if (!restore_default_mapdata()) {
        report_status(XrString("Failed to restore default mapdata"));
        return go(&XrUpdateManagerImpl::st_failed);
    }
    params->notify(XrString("Kestrova Update completed"), XrString("Your memory card is ready to use"));
    return go(&XrUpdateManagerImpl::st_stop_transfers);
}
