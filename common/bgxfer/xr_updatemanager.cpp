// The update manager: its parameters, its life and the states that start
// and end every road.

#include "common/bgxfer/xr_updatemanagerimpl.h"

#include "common/ber/xr_propertybag.h"
#include "common/os/xr_system.h"

#include <cstring>
#include <memory>

XrMaemoUpdateParams::XrMaemoUpdateParams()
{
    const TCHAR* root = find_map_card_root();
    // Without a card there is no working folder: the update cannot run.
    if (root != nullptr && root[0] != 0) {
        work_dir = XrString(root);
        if (work_dir.char_at(work_dir.length() - 1) != L'/')
            work_dir += L"/";
        work_dir += XrString("kestrova/update/");
    }
}

bool xr_update_card_page_url(const XrString& host, int port, const char* page, const XrString& cookie,
                             XrString& url)
{
    XrByteArray escaped;
    for (int i = 0; i < cookie.length(); ++i)
        if (!XrRpcCall::encode_char(escaped, cookie.char_at(i) & 0xff))
            return false;
    XrString text;
    text.format(300, L"http://%ls:%d/update/%ls?cookie=", host.c_str(), port, XrString(page).c_str());
    text.append(reinterpret_cast<const char*>(escaped.get_items()), escaped.get_num_items());
    if (text.length() > XrUpdateRpcClient::max_url)
        return false;
    url = text;
    return true;
}

namespace {

// Keeps the private scheduler, and whatever still runs on it, alive after
// the manager was deleted: the transfer service stopping with its released
// jobs and their HTTP requests, the RPC client ending its call. The
// scheduler goes only once no thread of it is left, then the reaper itself.
class Reaper : public XrEventHandler, public XrBgxferListener {
public:
    Reaper(XrEventloopBase* l, XrFsm* f, XrBgxferService* s, std::unique_ptr<XrRpcCall> c)
        : loop(l), fsm(f), service(s), call(std::move(c))
    {
        if (service != nullptr) {
            service->add_listener(this);
            service->delete_all_jobs();
            service->stop(); // may report service_stopped at once
        }
        // The manager being deleted is still a thread of the scheduler:
        // the first look comes from the main loop.
        loop->add_timeout(0, 0, this, nullptr);
    }
    void service_stopped() override
    {
        service->remove_listener(this);
        service->destroy();
        service = nullptr;
    }
    void job_ended(XrBgxferJob* job) override
    {
        if (service != nullptr)
            service->delete_job(job->get_id());
    }
    void execute(XrEventloopBase*, void*) override { check(); }

private:
    void check()
    {
        fsm->run();
        if (service == nullptr && fsm->get_thread_count() == 0 && !fsm->is_running()) {
            call.reset();
            delete fsm;
            delete this;
            return;
        }
        // A part that never ends is left alive rather than freed under it.
        if (++rounds < 1200)
            loop->add_timeout(0, 50, this, nullptr);
    }

    XrEventloopBase* loop;
    XrFsm* fsm;
    XrBgxferService* service;
    std::unique_ptr<XrRpcCall> call;
    int rounds = 0;
};

} // namespace

XrUpdateManagerImpl::XrUpdateManagerImpl(XrEventloopBase* l, XrUpdateParamsBase* p)
    : XrFsmThread(new XrFsm, "UpdateManager"), loop(l), params(p), wait_queue(fsm)
{
    fsm->set_idle_listener(this);
    rpc = new XrUpdateRpcClient(fsm, loop);
    rpc->set_listener(this);
    lists = std::make_unique<XrListDownloads>(fsm, loop, *rpc);
    download_list_path = params->work_dir + "download_list.ber";
    state = &XrUpdateManagerImpl::st_cleanup;
    activate();
    fsm->run();
}

XrUpdateManagerImpl::~XrUpdateManagerImpl()
{
    // Deleted while installing: the map in use is the one in use again (a
    // component folder half built stays in its staging folder).
    if (mapdata_renamed)
        restore_default_mapdata();
    lists.reset();
    loop->remove_timeout(this, nullptr);
    if (timer_pending)
        timer_pending = false;
    list_bag.reset();
    if (thread_queue != nullptr)
        thread_queue->remove(this);
    if (transfers != nullptr)
        transfers->remove_listener(this);
    // The logger sends what it holds and ends on the scheduler the
    // reaper keeps; its end is told to nobody.
    if (logger != nullptr) {
        logger->set_listener(nullptr);
        logger->quit();
        logger = nullptr;
    }
    // The call in flight stays with the client until it ends.
    std::unique_ptr<XrRpcCall> in_flight = std::move(request);
    rpc->set_listener(nullptr);
    rpc->quit();
    XrFsm* scheduler = fsm;
    scheduler->set_idle_listener(nullptr);
    XrBgxferService* service = transfers;
    transfers = nullptr;
    new Reaper(loop, scheduler, service, std::move(in_flight));
}

void XrUpdateManagerImpl::job_ended(XrBgxferJob* job)
{
    const int status = job->get_status();
    if (status != XrBgxferJob::Completed) {
        ++failed_jobs;
        if (status != XrBgxferJob::Cancelled) {
            XrString text;
            text.format(400, L"Download job %u failed: status=%u, error=%ls", unsigned(job->get_id()),
                        unsigned(status), job->get_error_message().c_str());
            report_status(text);
        }
    }
    if (pending_jobs > 0)
        --pending_jobs;
    wake();
    if (transfers != nullptr)
        transfers->delete_job(job->get_id());
}

void XrUpdateManagerImpl::progress(const char* stage, long long done_, long long total)
{
    if (logger == nullptr && listener == nullptr)
        return;
    // Byte counts beyond 32 bits are scaled so that the ratio stays.
    while (total > 0xffffffffLL || done_ > 0xffffffffLL) {
        done_ >>= 10;
        total >>= 10;
    }
    const XrString name(stage);
    const unsigned d = unsigned(done_ < 0 ? 0 : done_), t = unsigned(total < 0 ? 0 : total);
    if (logger != nullptr)
        logger->log_progress(name, d, t);
    if (listener != nullptr)
        listener->on_progress(name, d, t);
}

// Sends the request; the step then waits for rpc_done.
XrFsmResult XrUpdateManagerImpl::call(std::unique_ptr<XrRpcCall> c, State next)
{
    request = std::move(c);
    state = next;
    set_in_async_call(true);
    thread_async_wait = true;
    rpc->call(request.get());
    return take_wait_result();
}

bool XrUpdateManagerImpl::reply_text(const char* key, XrString& value)
{
    const BYTE* bytes = nullptr;
    int length = 0;
    if (!request->get_reply_value(key, bytes, length))
        return false;
    value.assign_latin1(reinterpret_cast<const char*>(bytes), length);
    return true;
}

XrFsmResult XrUpdateManagerImpl::st_cleanup()
{
    const XrString stale = hooks.stale_file_path();
    if (!stale.is_empty() && get_file_size(stale) >= 0)
        delete_file(stale);
    return go(&XrUpdateManagerImpl::st_wait_start);
}

XrFsmResult XrUpdateManagerImpl::st_wait_start()
{
    if (!start_requested)
        return park();
    // What an update cut off left behind is kept only for the same list:
    // its files are fetched on from where they stopped. Anything else
    // starts from an empty working folder.
    if (!same_list_as_saved())
        clear_work_dir();
    delete_file(download_list_path);
    transfers = XrBgxferService::create(fsm, loop, params->work_dir + "bgxfer/");
    if (transfers == nullptr || !make_directories(params->work_dir + "bgxfer/") || !transfers->init()) {
        report_status(XrString("Failed to start the transfer service."));
        return go(&XrUpdateManagerImpl::st_failed);
    }
    // The jobs found go (their files stay): the list's files are queued
    // anew against the server of this update, and a file already partly
    // there resumes.
    transfers->delete_all_jobs();
    transfers->add_listener(this);
    if (!proxy_host.is_empty())
        transfers->set_proxy(proxy_host, proxy_port);
    // A run cut off while it had the map in use moved aside puts it back.
    if (!card_base().is_empty())
        xr_update_put_back_moved_map(card_base());
    if (!restore_list_path.is_empty()) {
        // Only the name of the map in use and the map folders' names are
        // taken from the card here: what cannot be read is left as it is.
        if (!make_directories(download_list_path) || !copy_file(restore_list_path, download_list_path) ||
            !read_card_inventory(XrComponentInventory::Damaged::skip))
            return go(&XrUpdateManagerImpl::st_failed);
        return go(&XrUpdateManagerImpl::st_start_file_download);
    }
    return go(&XrUpdateManagerImpl::st_report_version);
}

bool XrUpdateManagerImpl::same_list_as_saved() const
{
    if (restore_list_path.is_empty())
        return false;
    BYTE* saved_bytes = nullptr;
    BYTE* given_bytes = nullptr;
    int saved_size = 0, given_size = 0;
    const bool read = read_whole_file(download_list_path, &saved_bytes, &saved_size, max_list_bytes) &&
                      read_whole_file(restore_list_path, &given_bytes, &given_size, max_list_bytes);
    const std::unique_ptr<BYTE[]> saved(saved_bytes);
    const std::unique_ptr<BYTE[]> given(given_bytes);
    return read && saved_size == given_size && std::memcmp(saved.get(), given.get(), std::size_t(saved_size)) == 0;
}

XrFsmResult XrUpdateManagerImpl::check_for_cancels(bool* flag, State next)
{
    if (!cookie.is_empty()) {
        XR_ASSERT_MSG(pending_continuation == nullptr, "cancel_next_step == 0");
        pending_continuation = next;
        pending_cancel_flag = flag;
        return go(&XrUpdateManagerImpl::st_get_server_command);
    }
    state = next;
    return timer_pending ? park() : XR_FSM_CONTINUE;
}

XrFsmResult XrUpdateManagerImpl::st_failed()
{
    params->notify(XrString("Kestrova Update Failed"), XrString("Failed to install updates."));
    report_error(XrString("Kestrova Update Failed"));
    failed = true;
    return go(&XrUpdateManagerImpl::st_stop_transfers);
}

XrFsmResult XrUpdateManagerImpl::st_download_cancelled()
{
    if (transfers != nullptr)
        return park();
    clear_work_dir();
    return go(&XrUpdateManagerImpl::st_stop_logger);
}

// Every road ends here: the transfers, then the logger, then the end.
XrFsmResult XrUpdateManagerImpl::st_stop_transfers()
{
    if (transfers == nullptr)
        return go(&XrUpdateManagerImpl::st_stop_logger);
    if (!stop_sent) {
        stop_sent = true;
        transfers->stop();
        transfers->delete_all_jobs();
    }
    return park();
}

XrFsmResult XrUpdateManagerImpl::st_stop_logger()
{
    // The logger sends what it holds before it ends.
    if (logger != nullptr)
        logger->quit();
    return go(&XrUpdateManagerImpl::st_wait_logger);
}

XrFsmResult XrUpdateManagerImpl::st_wait_logger()
{
    if (logger != nullptr)
        return park();
    return go(&XrUpdateManagerImpl::st_finish);
}

XrFsmResult XrUpdateManagerImpl::st_finish()
{
    if (transfers != nullptr)
        return go(&XrUpdateManagerImpl::st_stop_transfers);
    if (logger != nullptr)
        return go(&XrUpdateManagerImpl::st_stop_logger);
    // A failed download keeps its jobs and files for the next attempt
    // only when it was cut off; an ended update leaves nothing behind.
    clear_work_dir();
    return XR_FSM_FINISH;
}

XrUpdateManager* XrUpdateManager::create(XrEventloopBase* loop, XrUpdateParamsBase* params)
{
    if (loop == nullptr || params == nullptr || params->work_dir.is_empty())
        return nullptr;
    return new XrUpdateManagerImpl(loop, params);
}
