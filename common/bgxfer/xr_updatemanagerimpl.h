// The update manager's state machine, shared by the files that define its
// states: xr_updatemanager.cpp (start, reports and the ends of every road),
// xr_updatemanager_session.cpp (version, session, card choice and server
// commands), xr_updatemanager_files.cpp (the download list, the transfers
// and the construction of the files) and xr_updatemanager_install.cpp
// (installation on the card and registration of the components).
#pragma once

#include "common/bgxfer/xr_bgxfer.h"
#include "common/bgxfer/xr_updatemanager.h"
#include "common/fsm/xr_fsm.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_eventloopbase.h"
#include "common/os/xr_file.h"
#include "common/update/xr_componentinventory.h"
// Building and installing components (the files and install states).
#include "common/update/xr_updatefiles.h"
#include "common/update/xr_listdownloads.h"
#include "common/update/xr_mapcontents.h"
#include "common/update/xr_updatelist.h"
#include "common/update/xr_updatelogger.h"
#include "common/update/xr_updatemanagerlistener.h"
#include "platform/updatehooks/xr_updateplatformhooks.h"
#include "common/update/xr_updaterpcclient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

class XrPropertyBag;

class XrUpdateManagerImpl : public XrUpdateManager,
                            public XrFsmThread,
                            public XrFsmListener,
                            public XrUpdateRpcListener,
                            public XrEventHandler,
                            public XrBgxferListener,
                            public XrUpdateLoggerListener {
public:
    XrUpdateManagerImpl(XrEventloopBase* l, XrUpdateParamsBase* p);

    ~XrUpdateManagerImpl() override;

    void set_server(const XrString& host, int port) override { rpc->set_server(host, port); }
    void set_proxy(const XrString& host, int port) override
    {
        rpc->set_proxy(host, port);
        proxy_host = host;
        proxy_port = port;
    }
    void set_listener(XrUpdateManagerListener* l) override
    {
        listener = l;
        lists->set_listener(l);
    }
    void use_download_list(const XrString& path) override { restore_list_path = path; }
    bool start() override
    {
        if (start_requested)
            return false;
        start_requested = true;
        wake();
        return true;
    }
    bool get_query_flag() const override { return query_flag; }
    void cancel() override
    {
        cancel_requested = true;
        wake();
    }
    bool is_running() const override { return start_requested && !done; }
    void download_list(int kind, const XrString& file) override { lists->download_list(kind, file); }
    void download_component_files(const XrString& guid, const XrString& file) override
    {
        lists->download_component_files(guid, file);
    }
    void cancel_list_download() override { lists->cancel_list_download(); }
    bool is_downloading_list() const override { return lists->is_downloading(); }

    XrFsmResult step() override { return (this->*state)(); }
    void finished() override { done = true; }
    void fsm_idle() override
    {
        if (done && !finish_reported) {
            finish_reported = true;
            // Without a listener the update just ends; the program goes on.
            if (listener != nullptr)
                listener->on_finished();
        }
    }
    void rpc_done(bool ok, XrRpcCall*) override
    {
        rpc_ok = ok;
        thread_async_callback();
    }
    void execute(XrEventloopBase*, void*) override
    {
        timer_pending = false;
        wake();
    }
    void cancelled(XrEventloopBase*, void*) override { timer_pending = false; }
    void job_ended(XrBgxferJob* job) override;
    void service_stopped() override
    {
        transfers->remove_listener(this);
        transfers->destroy();
        transfers = nullptr;
        wake();
    }
    void logger_finished(XrUpdateLogger*) override
    {
        logger = nullptr;
        wake();
    }
    void logger_message(const XrString& text) override
    {
        if (listener != nullptr)
            listener->on_message(text);
    }

private:
    // The inventory whose status texts go to the manager's reports. This
    // program ships no catalogue tables: its components carry version files.
    class ReportingInventory : public XrComponentInventory {
    public:
        explicit ReportingInventory(std::function<void(const XrString&)> r)
            : XrComponentInventory(no_tables), reporter(std::move(r))
        {
        }

    protected:
        void report_status(const XrString& text) override { reporter(text); }

    private:
        static inline const XrInventoryTables no_tables{};
        std::function<void(const XrString&)> reporter;
    };

    // One component of the download list and one of its files.
    typedef XrListFile FileInfo;
    typedef XrListComponent ComponentInfo;
    typedef XrFsmResult (XrUpdateManagerImpl::*State)();

    void wake()
    {
        if (thread_queue == &wait_queue)
            wait_queue.wake_one();
    }
    XrFsmResult park()
    {
        wait_queue.add(this);
        return XR_FSM_SUSPEND;
    }
    XrFsmResult go(State next)
    {
        state = next;
        return XR_FSM_CONTINUE;
    }
    void arm_timer(int seconds, int ms)
    {
        if (loop->add_timeout(seconds, ms, this, nullptr))
            timer_pending = true;
    }
    void drop_timer()
    {
        loop->remove_timeout(this, nullptr);
        timer_pending = false;
    }
    // Reports go to the logger first, then to the listener.
    void report_status(const XrString& text)
    {
        if (logger != nullptr)
            logger->log_message(text);
        if (listener != nullptr)
            listener->on_status(text);
    }
    // A status naming a file ("Failed to install file `%s'").
    void report_file_status(const TCHAR* format, const XrString& name);
    void report_error(const XrString& text)
    {
        if (logger != nullptr)
            logger->log_error(text);
        if (listener != nullptr)
            listener->on_error(text);
    }
    void progress(const char* stage, long long done_, long long total);
    // Sends the request; the step then waits for rpc_done.
    XrFsmResult call(std::unique_ptr<XrRpcCall> c, State next);
    bool reply_int(const char* key, unsigned& value) { return request->get_reply_unsigned(key, value); }
    bool reply_text(const char* key, XrString& value);
    void end_request()
    {
        request.reset();
    }
    void clear_work_dir() { remove_directory_tree(params->work_dir); }
    // True when the list to install is the one saved in the working folder
    // by an earlier run (cut off before its end).
    bool same_list_as_saved() const;
    // With a session the server is asked for a command before next runs;
    // its cancel mark then lands in flag. Without one, next runs at once.
    XrFsmResult check_for_cancels(bool* flag, State next);

    XrFsmResult st_cleanup();
    XrFsmResult st_wait_start();
    XrFsmResult st_report_version();
    static bool decimal(const XrString& text, unsigned long long& value);
    XrFsmResult st_report_version_done();
    XrFsmResult st_session_create();
    XrFsmResult st_session_created();
    XrFsmResult st_wait_card();
    XrFsmResult st_report_mmcs_done();
    XrFsmResult st_check_card();
    // The card's installed content and the name of the map in use.
    bool read_card_inventory(XrComponentInventory::Damaged damaged);
    XrFsmResult st_query_card();
    // The server's card page in the browser, once per update.
    bool open_card_page(const char* page);
    XrString server_host() const;
    int server_port() const;
    XrFsmResult st_mmc_info();
    XrFsmResult st_mmc_info_done();
    XrFsmResult st_get_server_command();
    XrFsmResult st_server_command_done();
    XrFsmResult st_poll_download_list();
    XrFsmResult st_poll_done();
    XrFsmResult st_get_download_list();
    XrFsmResult st_wait_download_list();

    // ---- the download list and its components ----

    bool load_list();
    // The component bag i into component (its folder decoded), or a status
    // "Failed to get component information." and false.
    bool load_component(int index);
    bool read_component(int index, ComponentInfo& info, XrPropertyBag*& bag)
    {
        return xr_read_list_component(list_bag.get(), index, info, bag);
    }
    bool load_file(XrPropertyBag* bag_of_component, int index, FileInfo& f)
    {
        return xr_read_list_file(bag_of_component, index, f);
    }
    XrString version_text(const ComponentInfo& c) const;
    XrString target(const ComponentInfo& c, bool compressed, const XrString& name) const;
    // The whole (or "+z") form of a file: its URL and local path.
    void whole_file_source(const ComponentInfo& c, const FileInfo& f, XrString& url, XrString& local,
                           int& expected) const;
    bool queue_component(int index);
    XrFsmResult st_start_file_download();
    XrFsmResult st_download();

    // ---- construction: differences applied, type 4 files checked ----

    // The card root ("/" at the end) and base: the root with the root
    // prefix of the installed content.
    XrString card_base() const;
    XrString base() const { return card_base() + old_root_prefix; }
    XrString installed_path(const ComponentInfo& c, const FileInfo& f) const;
    XrFsmResult st_construct();
    XrFsmResult st_construct_component();
    XrFsmResult st_construct_files();
    XrFsmResult st_construct_file();
    XrFsmResult st_construct_step();
    XrFsmResult st_next_component();
    XrFsmResult st_constructed();
    XrFsmResult st_construct_failed();
    // The current file constructed: progress, the next file, a pause.
    XrFsmResult file_constructed();
    // The whole file fetched again by the reload job; false (with its
    // status) when it cannot be.
    bool reload_file();
    XrFsmResult st_reload();
    XrFsmResult st_wait_reload();

    // ---- installation ----

    XrFsmResult st_install();
    XrFsmResult st_install_component();
    XrFsmResult st_install_files();
    XrFsmResult st_stage_component();
    // The installed folder of the component and the staging folder its
    // files are built in; false for a component without a folder (its
    // files go straight to the card).
    bool component_folders(const ComponentInfo& c, XrString& live, XrString& staging) const;
    XrString install_path(const ComponentInfo& c, const FileInfo& f) const;
    XrFsmResult st_install_file();
    // 0 failure, 1 nothing to copy, 2 a stepped copy prepared.
    int install_downloaded_file();
    XrFsmResult st_copy_file();
    XrFsmResult st_verify_file();
    XrFsmResult st_install_file_failed();
    XrFsmResult st_install_failed();
    // The current file installed (or skipped): progress, the next file, a
    // pause.
    XrFsmResult file_installed();
    bool delete_installed_file();
    // The record of a map component's folder: the current file, as it
    // now lies in the staging folder, recorded (false when it cannot be
    // read) or left out; written into the folder before it goes in place.
    // copied: the file was just written whole, and the file step's whole
    // digest is its own; else (kept as it was) the whole digest the
    // construction's check of it took, or that of its entry in the
    // folder's record while the entry matches it.
    bool record_file(bool copied);
    // The key of the current file in checked_whole.
    std::string checked_key() const;
    void forget_file();
    bool write_contents();
    XrFsmResult st_register_component();
    bool register_version(const ComponentInfo& c);
    XrFsmResult st_completed();
    // The map in use back in "mapdata" (and its record forgotten).
    bool restore_default_mapdata();
    bool restore_mapdata_folder(const XrString& b, const XrString& mapdata);
    XrFsmResult st_restore_mapdata();
    XrFsmResult st_cancelled() { return go(&XrUpdateManagerImpl::st_stop_transfers); }
    XrFsmResult st_failed();
    XrFsmResult st_download_cancelled();
    // Every road ends here: the transfers, then the logger, then the end.
    XrFsmResult st_stop_transfers();
    XrFsmResult st_stop_logger();
    XrFsmResult st_wait_logger();
    XrFsmResult st_finish();

    // A step of copying, unpacking or checking ends after 2 MiB or 20 ms,
    // whichever comes first (a slow card or processor keeps the loop free).
    static constexpr unsigned step_budget = 2097152;
    static constexpr int step_time_ms = 20;
    static constexpr int download_report_ms = 3000;
    static constexpr int file_pause_ms = 200;
    static constexpr int step_pause_ms = 100;
    static constexpr int max_list_bytes = 64 << 20;

    XrUpdateManagerListener* listener = nullptr;
    XrEventloopBase* loop;
    XrUpdateParamsBase* params;
    XrFsmWaitQueue wait_queue;
    State state;
    XrUpdateRpcClient* rpc = nullptr;
    std::unique_ptr<XrRpcCall> request;
    bool rpc_ok = false;
    XrBgxferService* transfers = nullptr;
    XrUpdateLogger* logger = nullptr;
    std::unique_ptr<ReportingInventory> inventory;
    std::unique_ptr<XrListDownloads> lists;
    XrUpdatePlatformHooks hooks;
    std::unique_ptr<XrPropertyBag> list_bag;
    XrString download_list_path, restore_list_path, cookie, proxy_host;
    int proxy_port = 80;
    int pending_jobs = 0, failed_jobs = 0;
    long long construct_total = 0, construct_done = 0, install_total = 0, install_done = 0;
    int component_count = 0, component_index = 0, file_index = 0, card_rounds = 0;
    // The component and file being built or installed.
    ComponentInfo component;
    XrPropertyBag* component_bag = nullptr; // inside list_bag
    FileInfo file;
    XrString source_path; // the download the stepped copy reads
    // The files to fetch again whole (created at the construction).
    XrBgxferJob* reload_job = nullptr;
    XrUpdateFileStep file_step;
    XrUpdateFolderStage folder_stage;
    XrString staging_folder; // of the component being installed
    bool map_removed = false; // a type 2 file removed the component's map
    // The record of the files of the map folder being installed: those the
    // folder had recorded, with each file this component installs or
    // checks as verified; null for a component that is no map folder.
    std::unique_ptr<XrMapContents> contents;
    // The whole digests of the installed files the construction checked
    // (type 4), by component and file name ("id/name"), for their record.
    std::map<std::string, std::uint32_t> checked_whole;
    XrString old_root_prefix, new_root_prefix, active_mapdata_name;
    bool mapdata_renamed = false; // "mapdata" moved to its named folder
    bool mapdata_restored = false; // and moved back (or another map made the one in use)
    // Set by the server's cancel mark while a continuation was pending.
    bool cancel_download = false, cancel_construct = false, cancel_install = false;
    bool install_continues_shown = false;
    State pending_continuation = nullptr;
    bool* pending_cancel_flag = nullptr;
    char drive_letter = 0;
    bool start_requested = false, cancel_requested = false, timer_pending = false, browser_opened = false;
    bool query_flag = false; // nothing sets it on this platform
    bool installer_update = false, done = false, finish_reported = false, stop_sent = false, failed = false;
};
