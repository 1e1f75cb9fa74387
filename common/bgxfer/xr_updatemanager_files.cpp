// The update manager's files: the components of the download list, their
// transfers and the files built from differences.

#include "common/bgxfer/xr_updatemanagerimpl.h"

#include "common/ber/xr_propertybag.h"
#include "common/storage/xr_storageaccessor.h"

bool XrUpdateManagerImpl::load_list()
{
    list_bag = std::make_unique<XrPropertyBag>();
    std::unique_ptr<XrStorageAccessor> in(create_storage_accessor(XrString("file://") + download_list_path));
    return in != nullptr && list_bag->decode(in.get()) == XrPropertyBag::OK;
}

bool XrUpdateManagerImpl::load_component(int index, ComponentInfo& info, XrPropertyBag*& bag)
{
    if (list_bag->get_bag(1, index, bag) != XrPropertyBag::OK)
        return false;
    if (bag->get_string(2, 0, info.id) != XrPropertyBag::OK || !xr_update_name_is_safe(info.id))
        return false;
    bag->get_string(3, 0, info.second);
    for (int k = 0; k < 4; ++k)
        if (bag->get_int(4 + k, 0, info.version[k]) != XrPropertyBag::OK)
            return false;
    if (bag->get_int(10, 0, info.flags) != XrPropertyBag::OK)
        return false;
    info.folder.clear();
    XrString stored;
    if (bag->get_string(9, 0, stored) == XrPropertyBag::OK) {
        if (!xr_update_decode_folder(stored, info.folder) || !xr_update_name_is_safe(info.folder, true) ||
            xr_update_in_active_map(info.folder, XrString()))
            return false;
    }
    info.files = bag->get_value_count(8);
    return true;
}

bool XrUpdateManagerImpl::load_file(XrPropertyBag* component, int index, FileInfo& f)
{
    XrPropertyBag* bag = nullptr;
    if (component->get_bag(8, index, bag) != XrPropertyBag::OK)
        return false;
    if (bag->get_string(1, 0, f.name) != XrPropertyBag::OK || !xr_update_name_is_safe(f.name) ||
        bag->get_string(2, 0, f.md5) != XrPropertyBag::OK || bag->get_int(3, 0, f.size) != XrPropertyBag::OK ||
        f.size < 0)
        return false;
    if (bag->get_int(4, 0, f.stored) != XrPropertyBag::OK)
        f.stored = f.size;
    std::int32_t type = 1;
    if (bag->get_int(5, 0, type) != XrPropertyBag::OK)
        type = 1;
    f.type = type;
    f.diff.clear();
    f.diff_size = 0;
    if (bag->get_string(6, 0, f.diff) == XrPropertyBag::OK) {
        if (!xr_update_name_is_safe(f.diff) || bag->get_int(7, 0, f.diff_size) != XrPropertyBag::OK)
            return false;
    }
    return true;
}

XrString XrUpdateManagerImpl::version_text(const ComponentInfo& c) const
{
    XrString v;
    v.format(64, L"%d.%d.%d.%d", c.version[0], c.version[1], c.version[2], c.version[3]);
    return v;
}

XrString XrUpdateManagerImpl::target(const ComponentInfo& c, bool compressed, const XrString& name) const
{
    return params->work_dir + "target/" + c.id + (compressed ? "/+z/" : "/") + name;
}

bool XrUpdateManagerImpl::queue_component(int index)
{
    ComponentInfo c;
    XrPropertyBag* bag = nullptr;
    if (!load_component(index, c, bag))
        return false;
    XrBgxferJob* job = transfers->create_job(index);
    if (job == nullptr)
        return false;
    for (int i = 0; i < c.files; ++i) {
        FileInfo f;
        if (!load_file(bag, i, f)) {
            job->cancel();
            return false;
        }
        ++construct_total;
        if (f.type == 2) {
            install_total += 1024;
            continue;
        }
        if (f.type == 4) {
            construct_total += f.size;
            continue;
        }
        if (f.type != 1 && f.type != 3 && f.type != 5) {
            job->cancel();
            return false;
        }
        install_total += f.size;
        XrString url, local;
        int expected = 0;
        if (f.diff.is_empty()) {
            const bool packed = f.stored < f.size;
            url.format(600, L"http://%ls:%d/components/%ls/%ls%ls/", server_host().c_str(), server_port(),
                       c.id.c_str(), version_text(c).c_str(), packed ? L"/%2Bz" : L"");
            url += f.name;
            local = target(c, packed, f.name);
            expected = packed ? f.stored : f.size;
        } else {
            construct_total += f.size;
            url.format(600, L"http://%ls:%d/", server_host().c_str(), server_port());
            url += f.diff;
            local = params->work_dir + "target/diffs/" + f.diff;
            expected = f.diff_size;
        }
        if (!make_directories(local) || !job->add_file(url, local, expected)) {
            job->cancel();
            return false;
        }
    }
    ++pending_jobs;
    job->start();
    return true;
}

XrFsmResult XrUpdateManagerImpl::st_start_file_download()
{
    report_status(XrString("Starting file download."));
    pending_jobs = failed_jobs = 0;
    if (!load_list())
        return go(&XrUpdateManagerImpl::st_failed);
    const int count = list_bag->get_value_count(1);
    construct_total = construct_done = install_total = install_done = 0;
    if (transfers->get_job_count() > 0) {
        // Jobs of an earlier run of this update resume where they stopped.
        pending_jobs = transfers->get_job_count();
        for (int i = 0; i < count; ++i) {
            ComponentInfo c;
            XrPropertyBag* bag = nullptr;
            if (!load_component(i, c, bag))
                return go(&XrUpdateManagerImpl::st_failed);
        }
    } else {
        for (int i = 0; i < count; ++i)
            if (!queue_component(i))
                return go(&XrUpdateManagerImpl::st_failed);
    }
    arm_timer(0, 500);
    report_status(XrString("Downloading files."));
    return go(&XrUpdateManagerImpl::st_download);
}

XrFsmResult XrUpdateManagerImpl::st_download()
{
    long long received = 0, total = 0;
    if (cancel_requested) {
        transfers->cancel_all();
        transfers->stop();
        return go(&XrUpdateManagerImpl::st_download_cancelled);
    }
    if (pending_jobs == 0) {
        transfers->get_progress(received, total);
        progress("download", received, total);
        transfers->delete_all_jobs();
        drop_timer();
        return go(failed_jobs != 0 ? &XrUpdateManagerImpl::st_failed : &XrUpdateManagerImpl::st_construct);
    }
    if (!timer_pending) {
        transfers->get_progress(received, total);
        progress("download", received, total);
        arm_timer(0, download_report_ms);
    }
    return park();
}

XrString XrUpdateManagerImpl::card_base() const
{
    const TCHAR* root = find_map_card_root();
    XrString base = root != nullptr ? XrString(root) : XrString();
    if (!base.is_empty() && base.char_at(base.length() - 1) != L'/')
        base += L"/";
    return base;
}

XrString XrUpdateManagerImpl::installed_path(const ComponentInfo& c, const FileInfo& f) const
{
    XrString out;
    // Nothing is installed into the open map's folder.
    if (xr_update_in_active_map(c.folder, f.name) || !xr_update_join(card_base(), c.folder, f.name, out))
        return XrString();
    return out;
}

XrFsmResult XrUpdateManagerImpl::st_construct()
{
    report_status(XrString("Constructing updates."));
    progress("construct", construct_done, construct_total);
    component_count = list_bag->get_value_count(1);
    component_index = 0;
    return go(&XrUpdateManagerImpl::st_construct_component);
}

XrFsmResult XrUpdateManagerImpl::st_construct_component()
{
    if (timer_pending)
        return park();
    if (cancel_requested)
        return go(&XrUpdateManagerImpl::st_cancelled);
    if (component_index >= component_count) {
        report_status(XrString("Updates constructed."));
        return go(&XrUpdateManagerImpl::st_install);
    }
    ComponentInfo c;
    XrPropertyBag* bag = nullptr;
    if (!load_component(component_index, c, bag))
        return construct_failed(XrString());
    for (int i = 0; i < c.files; ++i) {
        FileInfo f;
        if (!load_file(bag, i, f))
            return construct_failed(XrString());
        if ((f.type == 1 || f.type == 3 || f.type == 5) && !f.diff.is_empty()) {
            const XrString installed = installed_path(c, f);
            const XrUpdateFileResult r = xr_update_apply_difference(
                installed, params->work_dir + "target/diffs/" + f.diff, target(c, false, f.name),
                std::uint32_t(f.size), f.md5);
            if (r != XrUpdateFileResult::ok)
                return construct_failed(f.name);
            construct_done += f.diff_size;
        }
        ++construct_done;
        progress("construct", construct_done, construct_total);
    }
    ++component_index;
    arm_timer(0, params->keep_downloads ? 10 : 0);
    return XR_FSM_CONTINUE;
}

XrFsmResult XrUpdateManagerImpl::construct_failed(const XrString& name)
{
    if (!name.is_empty()) {
        XrString text;
        text.format(400, L"Failed to construct file `%ls'", name.c_str());
        report_status(text);
    }
    report_error(XrString("Failed to construct components."));
    return go(&XrUpdateManagerImpl::st_failed);
}
