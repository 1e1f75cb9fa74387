/*
 * Keeps a set of background transfer jobs whose state lives in control files in one folder, so
 * that a later run can pick them up again. A job exists on disk as long as its "alloc" file does:
 * create_job() writes that file first, init() rebuilds jobs from those it finds, and deletion
 * removes it before the rest. The service is also a scheduler thread that sleeps on stop_queue
 * until stop() is called and the jobs and their threads are gone. Owners call init(), then stop(),
 * then destroy(); the object deletes itself once it has both finished and been told to go.
 */
#include "common/bgxfer/xr_bgxferimpl.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/container/xr_bytearray.h"
#include "common/misc/xr_path_resolver.h"
#include "common/types/xr_datetime.h"
#include "common/storage/xr_storageaccessor.h"

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <new>

namespace {

int now_utc()
{
    XrDatetime t;
    t.set_now();
    return t.get_utc();
}

// The integer of a whole text of decimal digits; false for anything else.
bool parse_id(const XrString& text, int& out)
{
    const int n = text.length();
    // Nine digits at most keep v within an int: 999999999 fits, while ten digits could overflow.
    // Leading zeros are accepted, so "007" gives 7.
    if (n == 0 || n > 9)
        return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const TCHAR c = text.char_at(i);
        if (c < L'0' || c > L'9')
            return false;
        v = v * 10 + static_cast<int>(c - L'0');
    }
    out = v;
    return true;
}

// A control file's text, made in memory.
class XrControlText : public XrMemoryConfiguration {
public:
    XrControlText() : XrMemoryConfiguration(L"") {}
    using XrMemoryConfiguration::write_text;
};

} // namespace

std::unique_ptr<XrConfiguration> xr_bgxfer_create_control(const XrString& path)
{
    std::unique_ptr<XrStorageAccessor> accessor(create_storage_accessor(path));
    if (accessor == nullptr)
        return nullptr;
    // The accessor stays with its unique_ptr until the configuration exists, so a failed
    // allocation still frees it.
    auto config = std::unique_ptr<XrStorageConfiguration>(new (std::nothrow) XrStorageConfiguration(accessor.get(), L""));
    if (config == nullptr)
        return nullptr;
    accessor.release(); // the configuration's from here
    if (config->open(false) != XrConfiguration::OK || config->create_key(L"default") != XrConfiguration::OK ||
        config->open_key(L"\\default") != XrConfiguration::OK)
        return nullptr;
    return config;
}

std::unique_ptr<XrConfiguration> xr_bgxfer_open_control(const XrString& path)
{
    std::unique_ptr<XrStorageAccessor> accessor(open_storage_accessor(path, true));
    if (accessor == nullptr)
        return nullptr;
    auto config = std::unique_ptr<XrStorageConfiguration>(new (std::nothrow) XrStorageConfiguration(accessor.get(), L""));
    if (config == nullptr)
        return nullptr;
    accessor.release(); // the configuration's from here
    if (config->open(true) != XrConfiguration::OK || config->open_key(L"\\default") != XrConfiguration::OK)
        return nullptr;
    return config;
}

// The whole text is built in memory before the path is touched, so a failing fill leaves an
// existing file as it was.
bool xr_bgxfer_write_control(const XrString& path, bool durable, const std::function<bool(XrConfiguration&)>& fill)
{
    XrControlText config;
    XrByteArray text(256, 1024);
    if (config.open(nullptr, 0, false) != XrConfiguration::OK || config.create_key(L"default") != XrConfiguration::OK ||
        config.open_key(L"\\default") != XrConfiguration::OK || !fill(config) || !config.write_text(text))
        return false;
    const BYTE* bytes = text.get_items();
    const int size = text.get_num_items();
    if (durable)
        return write_whole_file(path, bytes, size);
    XrFile file;
    // Each step runs only if the one before succeeded, and resize(0) drops older content that a
    // shorter text would leave behind its end. The file is closed either way.
    const bool ok = file.create(path, true) == XrFile::OK && file.resize(0) == XrFile::OK &&
                    file.append(static_cast<std::uint32_t>(size), bytes) == XrFile::OK;
    file.close();
    return ok;
}

// Gives the start of the last buffer of what is already there, so that buffer is fetched again
// even when it looks whole. With a buffer of 4096, size 8192 gives 4096 and size 8193 gives 8192.
// Zero is handled first because the unsigned subtraction would wrap.
unsigned xr_bgxfer_resume_offset(unsigned target_size)
{
    if (target_size == 0)
        return 0;
    return (target_size - 1) / XrBgxferJobImpl::buffer_size * XrBgxferJobImpl::buffer_size;
}

XrBgxferServiceImpl::XrBgxferServiceImpl(XrFsm* f, XrEventloopBase* l, const XrString& dir)
    : XrFsmThread(f, "BgxferService"), loop(l), directory(dir), slot_queue(f), stop_queue(f)
{
    activate();
}

XrBgxferServiceImpl::~XrBgxferServiceImpl()
{
    // Jobs still held (destroy before stop completed its work) are released.
    while (jobs.get_num_items() > 0) {
        XrBgxferJobImpl* job = jobs.get_item(0);
        // Taken off the list before the release, so the list never holds a pointer to a job that
        // may be gone.
        jobs.remove_item(0);
        job->release();
    }
}

XrString XrBgxferServiceImpl::control_path(int id, const TCHAR* suffix) const
{
    XrString path;
    path.format(directory.length() + 64, L"%ls/%d_%ls", directory.c_str(), id, suffix);
    return path;
}

XrString XrBgxferServiceImpl::file_control_path(int id, int index, const TCHAR* suffix) const
{
    XrString path;
    path.format(directory.length() + 80, L"%ls/%d_file_%d_%ls", directory.c_str(), id, index, suffix);
    return path;
}

// Pairs with finished(): whichever of the two comes second deletes the service. The caller must
// not use the pointer afterwards.
void XrBgxferServiceImpl::destroy()
{
    if (!stopping)
        std::abort(); // destroy() before stop()
    destroy_requested = true;
    if (stopped)
        delete this;
}

bool XrBgxferServiceImpl::init()
{
    if (!make_directories(directory + XrString("/")))
        return false;
    // The numbers are collected first and the jobs loaded after the listing, because a job that
    // fails to load has its files deleted from this same folder.
    XrArray<int> found;
    const bool listed = for_each_folder_entry(directory, XrFileFinder::FILES, [&](const XrString& name) {
        const int cut = name.find(L"_");
        if (cut <= 0)
            return true;
        int id = 0;
        // For "12_alloc" the cut is 2, which gives id 12 and the rest "alloc". A name such as
        // "12_file_0_x" is passed over, so each job is found once.
        if (parse_id(XrString(name.c_str(), cut), id) && XrString(name.c_str_at(cut + 1)) == L"alloc")
            found.append(id);
        return true;
    });
    if (!listed)
        return false;
    for (int i = 0; i < found.get_num_items(); ++i) {
        int id = 0;
        found.get_item(i, id);
        std::unique_ptr<XrBgxferJobImpl> job(new (std::nothrow) XrBgxferJobImpl(this, id, 0));
        if (job == nullptr || !jobs.append(job.get()))
            return false;
        // The job list owns it from here.
        if (!job.release()->load())
            delete_job(id);
    }
    return true;
}

void XrBgxferServiceImpl::set_proxy(const XrString& host, int port)
{
    proxy_host = host;
    proxy_port = port;
}

void XrBgxferServiceImpl::add_listener(XrBgxferListener* listener)
{
    listeners.append(listener);
}

void XrBgxferServiceImpl::remove_listener(XrBgxferListener* listener)
{
    // A listener added twice is in the list twice; the loop takes out every entry.
    while (listeners.remove(listener)) {
    }
}

XrBgxferJob* XrBgxferServiceImpl::create_job(int user_value)
{
    make_directories(directory + XrString("/"));
    const int now = now_utc();
    int id = 0;
    // Takes the lowest number whose "alloc" file cannot be opened: with 0_alloc and 1_alloc
    // present, the new job is 2.
    for (;; ++id) {
        XrFile probe;
        if (probe.open_existing(control_path(id, L"alloc"), true) != XrFile::OK)
            break;
    }
    // Whatever a job of that number left when its deletion was cut off
    // is no job's: its start and ends would be taken for the new job's.
    delete_leftovers(id);
    const XrString alloc = control_path(id, L"alloc");
    auto config = xr_bgxfer_create_control(alloc);
    if (config == nullptr)
        return nullptr;
    std::unique_ptr<XrBgxferJobImpl> job;
    if (config->set_int(L"time", now) == XrConfiguration::OK && config->save() == XrConfiguration::OK)
        job = std::unique_ptr<XrBgxferJobImpl>(new (std::nothrow) XrBgxferJobImpl(this, id, user_value));
    if (job == nullptr || !jobs.append(job.get())) {
        // The job and the open configuration go before the file is deleted, so that init() of a
        // later run finds no half-made job.
        job.reset();
        config.reset();
        delete_file(alloc);
        return nullptr;
    }
    return job.release(); // the job list's from here
}

XrBgxferJob* XrBgxferServiceImpl::find_job(int id)
{
    for (int i = 0; i < jobs.get_num_items(); ++i)
        if (jobs.get_item(i)->get_id() == id)
            return jobs.get_item(i);
    return nullptr;
}

void XrBgxferServiceImpl::delete_control_files(int id)
{
    // Without its "alloc" file the job is gone for the next run; the rest
    // follows, and what a cut-off deletion leaves goes with the next job
    // of that number.
    delete_file(control_path(id, L"alloc"));
    delete_leftovers(id);
}

void XrBgxferServiceImpl::delete_leftovers(int id)
{
    // The underscore belongs to the prefix: "1_" matches 1_alloc but not 12_alloc.
    XrString prefix;
    prefix.format(32, L"%d_", id);
    XrArray<XrString> names;
    for_each_folder_entry(directory, XrFileFinder::FILES, [&](const XrString& name) {
        if (name.length() > prefix.length() && wide_strncmp(name.c_str(), prefix.c_str(), prefix.length()) == 0)
            names.append(name);
        return true;
    });
    for (int i = 0; i < names.get_num_items(); ++i) {
        XrString name;
        names.get_item(i, name);
        delete_file(directory + XrString("/") + name);
    }
}

// Does not wake the service, so callers can drop several jobs and still use it; they wake it
// themselves as their last act.
bool XrBgxferServiceImpl::drop_job(int id)
{
    for (int i = 0; i < jobs.get_num_items(); ++i) {
        XrBgxferJobImpl* job = jobs.get_item(i);
        if (job->get_id() != id)
            continue;
        jobs.remove_item(i);
        delete_control_files(id);
        job->release();
        return true;
    }
    return false;
}

void XrBgxferServiceImpl::delete_job(int id)
{
    // The wake may run the scheduler and end (delete) the service: last.
    if (drop_job(id) && jobs.get_num_items() == 0)
        wake();
}

void XrBgxferServiceImpl::delete_all_jobs()
{
    if (jobs.get_num_items() == 0)
        return;
    while (jobs.get_num_items() > 0)
        drop_job(jobs.get_item(0)->get_id());
    wake();
}

void XrBgxferServiceImpl::job_thread_ended()
{
    --job_threads;
    // Called from a job's deletion, possibly inside one of the service's
    // own operations: the service runs later from the main loop, never here.
    if (thread_queue == &stop_queue) {
        // Does by hand what a wake would do, but leaves the running to the posted callback.
        stop_queue.remove(this);
        activate();
        post_immediate_callback(fsm, loop);
    }
}

void XrBgxferServiceImpl::stop()
{
    stopping = true;
    wake();
}

void XrBgxferServiceImpl::cancel_all()
{
    for (int i = 0; i < jobs.get_num_items(); ++i)
        jobs.get_item(i)->cancel();
}

void XrBgxferServiceImpl::get_progress(long long& received, long long& total) const
{
    received = 0;
    total = 0;
    for (int i = 0; i < jobs.get_num_items(); ++i) {
        long long r = 0, t = 0;
        jobs.get_item(i)->get_progress(r, t);
        received += r;
        // One unknown total makes the sum unknown for good: totals of 100, -1 and 50 leave -1. The
        // received bytes are still added up.
        if (t < 0 || total < 0)
            total = -1;
        else
            total += t;
    }
}

void XrBgxferServiceImpl::job_finished(XrBgxferJob* job)
{
    // A listener may delete the job from inside this call, as the update manager's job_ended()
    // does, so the caller must not count on the service still holding it.
    for (int i = 0; i < listeners.get_num_items(); ++i)
        listeners.get_item(i)->job_ended(job);
}

bool XrBgxferServiceImpl::take_slot()
{
    if (transfers >= max_transfers)
        return false;
    ++transfers;
    return true;
}

void XrBgxferServiceImpl::give_slot()
{
    if (transfers <= 0)
        std::abort(); // "transfer->num_transfers > 0"
    --transfers;
    // Every waiter is woken for one free slot, so each has to ask take_slot() again and may be
    // refused.
    slot_queue.wake_all();
}

void XrBgxferServiceImpl::wake()
{
    // When the thread is not parked here there is nothing to do: step() checks all conditions
    // afresh whenever it runs.
    if (thread_queue == &stop_queue)
        stop_queue.wake_one();
}

// Starts from the top on each wake. The thread puts itself on stop_queue before suspending, since
// wake() and job_thread_ended() act only on a thread they find there.
XrFsmResult XrBgxferServiceImpl::step()
{
    if (!stopping) {
        stop_queue.add(this);
        return XR_FSM_SUSPEND;
    }
    cancel_all();
    // Released jobs still use the service (slots) until their threads end.
    if (jobs.get_num_items() > 0 || job_threads > 0) {
        stop_queue.add(this);
        return XR_FSM_SUSPEND;
    }
    // A listener may call destroy() from here: stopped is still false, so that only records the
    // request and finished() does the deleting.
    for (int i = 0; i < listeners.get_num_items(); ++i)
        listeners.get_item(i)->service_stopped();
    return XR_FSM_FINISH;
}

void XrBgxferServiceImpl::finished()
{
    stopped = true;
    if (destroy_requested)
        delete this;
}
