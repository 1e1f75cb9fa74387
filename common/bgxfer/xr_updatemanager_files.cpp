// The update manager's files: the components of the download list, their
// transfers, and the construction of the final files (differences applied,
// type 4 files checked, files fetched again whole where either fails).

#include "common/bgxfer/xr_updatemanagerimpl.h"

#include "common/ber/xr_propertybag.h"
#include "common/storage/xr_storageaccessor.h"

// The format must hold exactly one "%ls", since the name is the only argument passed to it.
void XrUpdateManagerImpl::report_file_status(const TCHAR* format, const XrString& name)
{
    XrString text;
    text.format(400, format, name.c_str());
    report_status(text);
}

bool XrUpdateManagerImpl::load_list()
{
    // The old bag is replaced before the file is opened, so after a failed load the previous list
    // is gone too. The construct and install states read their component count and components from
    // this bag.
    list_bag = std::make_unique<XrPropertyBag>();
    std::unique_ptr<XrStorageAccessor> in(create_storage_accessor(XrString("file://") + download_list_path));
    // A component or file that cannot be read fails the list (it would be
    // left out without a word: nothing installed, no note).
    return in != nullptr && list_bag->decode(in.get()) == XrPropertyBag::OK && list_bag->get_left_out() == 0;
}

bool XrUpdateManagerImpl::load_component(int index)
{
    // Both members are cleared first, so a component that cannot be read does not leave the
    // previous one's files in place for the states that follow.
    component = ComponentInfo();
    component_bag = nullptr;
    if (read_component(index, component, component_bag))
        return true;
    report_status(XrString("Failed to get component information."));
    return false;
}

XrString XrUpdateManagerImpl::version_text(const ComponentInfo& c) const
{
    XrString v;
    v.format(64, L"%d.%d.%d.%d", c.version[0], c.version[1], c.version[2], c.version[3]);
    return v;
}

// Where a fetched or built file waits for installation. With the working folder "/c/u/" and
// component "abc", "a.dat" is "/c/u/target/abc/a.dat" whole and "/c/u/target/abc/+z/a.dat"
// compressed. The installation looks for the whole form first and unpacks the other only when that
// is missing.
XrString XrUpdateManagerImpl::target(const ComponentInfo& c, bool compressed, const XrString& name) const
{
    return params->work_dir + "target/" + c.id + (compressed ? "/+z/" : "/") + name;
}

void XrUpdateManagerImpl::whole_file_source(const ComponentInfo& c, const FileInfo& f, XrString& url,
                                            XrString& local, int& expected) const
{
    // A stored form smaller than the file is its compressed ("+z") form.
    const bool packed = f.stored < f.size;
    url.format(600, L"http://%ls:%d/components/%ls/%ls%ls/", server_host().c_str(), server_port(), c.id.c_str(),
               version_text(c).c_str(), packed ? L"/%2Bz" : L"");
    url += f.name;
    local = target(c, packed, f.name);
    expected = packed ? f.stored : f.size;
}

// Makes one transfer job for a component and adds its share to the progress totals. It reads into
// locals, so the component that the construct and install states work on is untouched. A file that
// cannot be read, has an unknown type or cannot be added cancels the job and fails the call.
bool XrUpdateManagerImpl::queue_component(int index)
{
    ComponentInfo c;
    XrPropertyBag* bag = nullptr;
    if (!read_component(index, c, bag))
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
        // A deletion needs no transfer. It counts as 1024 bytes of installation, the same amount
        // that st_install_file adds when it is done.
        if (f.type == 2) {
            install_total += 1024;
            continue;
        }
        // Nothing is fetched yet: the installed copy is checked during construction. A file of
        // 5000 bytes adds 5001 construction units, 1 for the file and 5000 for reading it. Its
        // installation share is added only if the check fails.
        if (f.type == 4) {
            construct_total += f.size;
            continue;
        }
        if (f.type != 1 && f.type != 3 && f.type != 5) {
            job->cancel();
            return false;
        }
        // The full size counts even when the compressed form is fetched, because the installation
        // also advances by the full size.
        install_total += f.size;
        XrString url, local;
        int expected = 0;
        if (f.diff.is_empty()) {
            whole_file_source(c, f, url, local, expected);
        } else {
            // Only the difference is fetched, from a path below the server's root.
            // st_construct_file puts the same "target/diffs/" path together again to find it, so
            // the two must stay alike.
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
    // The totals must be zero before the loop, since each queue_component() call adds to them.
    construct_total = construct_done = install_total = install_done = 0;
    for (int i = 0; i < count; ++i)
        if (!queue_component(i))
            return go(&XrUpdateManagerImpl::st_failed);
    arm_timer(0, 500);
    report_status(XrString("Downloading files."));
    return go(&XrUpdateManagerImpl::st_download);
}

XrFsmResult XrUpdateManagerImpl::st_download()
{
    long long received = 0, total = 0;
    // The user's cancel is tested before the server's: it stops the transfer service and ends the
    // update, while the server's only drops the jobs and asks for the next command.
    if (cancel_requested) {
        transfers->cancel_all();
        transfers->stop();
        return go(&XrUpdateManagerImpl::st_download_cancelled);
    }
    if (cancel_download) {
        // The server cancelled: what was fetched goes, and it is asked what
        // to do next.
        cancel_download = false;
        clear_work_dir();
        transfers->cancel_all();
        return go(&XrUpdateManagerImpl::st_get_server_command);
    }
    if (pending_jobs == 0) {
        transfers->get_progress(received, total);
        progress("download", received, total);
        transfers->delete_all_jobs();
        // The report timer may still be armed. The states share one pending flag, so it is dropped
        // here rather than left to count as a later state's pause.
        drop_timer();
        return go(failed_jobs != 0 ? &XrUpdateManagerImpl::st_failed : &XrUpdateManagerImpl::st_construct);
    }
    if (!timer_pending) {
        transfers->get_progress(received, total);
        progress("download", received, total);
        arm_timer(0, download_report_ms);
        // The server is asked at each progress report. This state is then entered again and tests
        // the flag handed over here.
        return check_for_cancels(&cancel_download, &XrUpdateManagerImpl::st_download);
    }
    return park();
}

// The card's root always ends with a separator unless it is empty, so callers append names
// directly: "/media/card" becomes "/media/card/". Without a card the result stays empty and does
// not turn into "/", the root of the file system.
XrString XrUpdateManagerImpl::card_base() const
{
    const TCHAR* root = find_map_card_root();
    XrString root_text = root != nullptr ? XrString(root) : XrString();
    if (!root_text.is_empty() && root_text.char_at(root_text.length() - 1) != L'/')
        root_text += L"/";
    return root_text;
}

XrString XrUpdateManagerImpl::installed_path(const ComponentInfo& c, const FileInfo& f) const
{
    XrString out;
    // Nothing is installed into the open map's folder by that name. The map
    // in use is listed by its named folder, which it moves to only when the
    // installation begins: until then its files are in "mapdata".
    if (xr_update_in_active_map(c.folder, f.name) || !xr_update_join(base(), c.folder, f.name, out))
        return XrString();
    // With "mapdata_eu" in use, its "a.dat" is looked up as "mapdata/a.dat" during construction.
    // Once st_install has renamed the folder and set mapdata_renamed, the same call gives
    // "mapdata_eu/a.dat".
    if (!mapdata_renamed && !active_mapdata_name.is_empty() &&
        xr_update_without_separator(c.folder) == active_mapdata_name &&
        !xr_update_join(base(), XrString("mapdata"), f.name, out))
        return XrString();
    return out;
}

XrFsmResult XrUpdateManagerImpl::st_construct()
{
    report_status(XrString("Constructing updates."));
    progress("construct", construct_done, construct_total);
    component_count = list_bag->get_value_count(1);
    component_index = 0;
    pending_jobs = failed_jobs = 0;
    // One job collects the files to be fetched again from all components. It is not started until
    // every component has been constructed; its number -1 cannot clash with a component index.
    reload_job = transfers->create_job(-1);
    if (reload_job == nullptr)
        return go(&XrUpdateManagerImpl::st_construct_failed);
    return go(&XrUpdateManagerImpl::st_construct_component);
}

XrFsmResult XrUpdateManagerImpl::st_construct_component()
{
    if (cancel_requested)
        return go(&XrUpdateManagerImpl::st_cancelled);
    if (component_index >= component_count)
        return go(&XrUpdateManagerImpl::st_constructed);
    if (!load_component(component_index))
        return go(&XrUpdateManagerImpl::st_construct_failed);
    arm_timer(0, params->keep_downloads ? 10 : 0);
    return check_for_cancels(&cancel_construct, &XrUpdateManagerImpl::st_construct_files);
}

// Entered once for each component, after the server was asked, so a server cancel takes effect
// between components and not in the middle of one.
XrFsmResult XrUpdateManagerImpl::st_construct_files()
{
    file_index = 0;
    if (cancel_construct) {
        // The server cancelled: what was fetched goes, and it is asked what
        // to do next.
        cancel_construct = false;
        if (reload_job != nullptr) {
            reload_job->cancel();
            reload_job = nullptr;
        }
        clear_work_dir();
        return go(&XrUpdateManagerImpl::st_get_server_command);
    }
    return go(&XrUpdateManagerImpl::st_construct_file);
}

XrFsmResult XrUpdateManagerImpl::st_construct_file()
{
    if (timer_pending)
        return park();
    if (file_index >= component.files)
        return go(&XrUpdateManagerImpl::st_next_component);
    if (!load_file(component_bag, file_index, file)) {
        report_status(XrString("Failed to get file information."));
        return go(&XrUpdateManagerImpl::st_construct_failed);
    }
    switch (file.type) {
    case 1:
    case 3:
    case 5:
        // Without a difference the file was already downloaded whole, so there is nothing to build
        // and it only counts as one unit.
        if (file.diff.is_empty()) {
            ++construct_done;
            return file_constructed();
        }
        // Built from the installed file and the difference; any failure
        // fetches the whole file instead.
        if (!file_step.begin_difference(installed_path(component, file),
                                        params->work_dir + "target/diffs/" + file.diff,
                                        target(component, false, file.name), std::uint32_t(file.size), file.md5)) {
            if (!reload_file())
                return go(&XrUpdateManagerImpl::st_construct_failed);
            construct_done += file.diff_size + 1;
            return file_constructed();
        }
        return go(&XrUpdateManagerImpl::st_construct_step);
    case 2:
        ++construct_done;
        return file_constructed();
    case 4: {
        XrString path = base() + "/" + component.folder + "/" + file.name;
        if (get_file_size(path) < 0) {
            // A map in its named folder may be the one in use: "mapdata".
            const int at = path.find(L"mapdata");
            if (at >= 0) {
                int end = at + 7;
                while (end < path.length() && path.char_at(end) != L'/' && path.char_at(end) != L'\\')
                    ++end;
                // Cuts the rest of the folder name after "mapdata": "/mapdata_eu/a.dat" becomes
                // "/mapdata/a.dat". The path is changed only when the file is missing under its
                // listed name.
                path = XrString(path.c_str(), at + 7) + XrString(path.c_str() + end);
            }
        }
        if (!file_step.begin_check(path, file.md5)) {
            report_file_status(L"Integrity check failed for file `%ls'", file.name);
            // The file now has to be installed after all, so its size joins the total that
            // queue_component() left it out of.
            install_total += file.size;
            if (!reload_file())
                return go(&XrUpdateManagerImpl::st_construct_failed);
            construct_done += file.size + 1;
            return file_constructed();
        }
        return go(&XrUpdateManagerImpl::st_construct_step);
    }
    default: {
        XrString text;
        text.format(100, L"Unknown transform type %u", unsigned(file.type));
        report_error(text);
        report_file_status(L"Failed to construct file `%ls'", file.name);
        return go(&XrUpdateManagerImpl::st_construct_failed);
    }
    }
}

// A difference applied or a type 4 file read, at most one step budget at
// a time with a pause between.
XrFsmResult XrUpdateManagerImpl::st_construct_step()
{
    if (timer_pending)
        return park();
    const XrUpdateFileStep::Progress p = file_step.step(step_budget, step_time_ms);
    if (p == XrUpdateFileStep::RUNNING) {
        progress("construct", construct_done, construct_total);
        arm_timer(0, step_pause_ms);
        return XR_FSM_CONTINUE;
    }
    if (file.type == 4) {
        // The digest is kept for record_file(): an installed copy that passes is not copied again,
        // so the installation has no digest of its own for it. Any other outcome removes the
        // entry, so that no earlier digest is recorded for the file.
        if (p == XrUpdateFileStep::DONE)
            checked_whole[checked_key()] = file_step.get_whole_digest();
        else
            checked_whole.erase(checked_key());
        if (p == XrUpdateFileStep::FAILED) {
            report_file_status(L"Integrity check failed for file `%ls'", file.name);
            install_total += file.size;
            if (!reload_file())
                return go(&XrUpdateManagerImpl::st_construct_failed);
        }
        construct_done += file.size + 1;
    } else {
        if (p == XrUpdateFileStep::FAILED && !reload_file())
            return go(&XrUpdateManagerImpl::st_construct_failed);
        construct_done += file.diff_size + 1;
    }
    return file_constructed();
}

// The common end of each file, built, checked or queued again. The pause armed here is waited out
// at the top of st_construct_file, before the next file is read.
XrFsmResult XrUpdateManagerImpl::file_constructed()
{
    progress("construct", construct_done, construct_total);
    ++file_index;
    arm_timer(0, file_pause_ms);
    return go(&XrUpdateManagerImpl::st_construct_file);
}

// Queues the current file to be fetched whole. True means only that it was queued: the bytes
// arrive in st_reload, after the last component.
bool XrUpdateManagerImpl::reload_file()
{
    XrString url, local;
    int expected = 0;
    whole_file_source(component, file, url, local, expected);
    // A partly built file must not remain here. The installation prefers this path to the
    // compressed one, so it would be used in place of a newly fetched "+z" form.
    delete_file(target(component, false, file.name));
    if (reload_job == nullptr || !make_directories(local) || !reload_job->add_file(url, local, expected)) {
        report_file_status(L"Failed to start reloading of file `%ls'", file.name);
        report_file_status(L"Failed to construct file `%ls'", file.name);
        return false;
    }
    return true;
}

XrFsmResult XrUpdateManagerImpl::st_next_component()
{
    ++component_index;
    return go(&XrUpdateManagerImpl::st_construct_component);
}

XrFsmResult XrUpdateManagerImpl::st_constructed()
{
    report_status(XrString("Updates constructed."));
    // An empty job is never started: it is cancelled and the installation follows directly.
    if (reload_job != nullptr && reload_job->get_file_count() > 0)
        return go(&XrUpdateManagerImpl::st_reload);
    if (reload_job != nullptr) {
        reload_job->cancel();
        reload_job = nullptr;
    }
    return go(&XrUpdateManagerImpl::st_install);
}

XrFsmResult XrUpdateManagerImpl::st_construct_failed()
{
    // A file may be half built when this state is entered, so the step is ended first. The reload
    // job has not been started yet and is therefore still this object's to cancel.
    file_step.cancel();
    if (reload_job != nullptr) {
        reload_job->cancel();
        reload_job = nullptr;
    }
    report_error(XrString("Failed to construct components."));
    return go(&XrUpdateManagerImpl::st_failed);
}

XrFsmResult XrUpdateManagerImpl::st_reload()
{
    arm_timer(0, 500);
    report_status(XrString("Downloading files."));
    pending_jobs = failed_jobs = 0;
    ++pending_jobs;
    reload_job->start();
    // Clearing the pointer keeps later code from cancelling or adding to a job that has been
    // handed over.
    reload_job = nullptr; // the service's now
    return go(&XrUpdateManagerImpl::st_wait_reload);
}

// Waits for the single reload job, reporting progress each time the timer has run out.
XrFsmResult XrUpdateManagerImpl::st_wait_reload()
{
    long long received = 0, total = 0;
    if (pending_jobs != 0) {
        if (!timer_pending) {
            transfers->get_progress(received, total);
            progress("reload", received, total);
            arm_timer(0, 500);
        }
        return park();
    }
    transfers->get_progress(received, total);
    progress("reload", received, total);
    transfers->delete_all_jobs();
    drop_timer();
    // A failed transfer ends the update before the installation has touched the card's content,
    // since a file that failed its check or its construction would have no replacement.
    return go(failed_jobs != 0 ? &XrUpdateManagerImpl::st_failed : &XrUpdateManagerImpl::st_install);
}
