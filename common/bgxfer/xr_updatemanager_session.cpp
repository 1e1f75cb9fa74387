// The update manager with the server: the program version, the session,
// the card choice, the server's commands and the download list.

#include "common/bgxfer/xr_updatemanagerimpl.h"

#include "common/os/xr_system.h"

#include <string>

// Runs the server side of an update as a chain of states. A sending state hands its request to
// call() with the state that reads the reply; that state copies what it needs, releases the
// request and picks the next state with go(). States that wait for a timer or a transfer park and
// run again from their top after a wake. The usual path is version, session, card choice, command
// polling, list polling and list transfer, while a newer installer skips straight to the transfer.
// The session's cookie goes into the later requests, and failures and cancels leave through
// st_failed and st_cancelled.
XrFsmResult XrUpdateManagerImpl::st_report_version()
{
    auto c = std::make_unique<XrRpcCall>(XrString("/rpc/report_version"));
    c->add_text_param("version", params->version);
    return call(std::move(c), &XrUpdateManagerImpl::st_report_version_done);
}

// Accepts plain digits only: no sign, space or dot. "1204" builds up as 1, 12, 120, 1204. On false
// the value is not to be used: empty or overlong text leaves it untouched, while "1.2" leaves 1 in
// it.
bool XrUpdateManagerImpl::decimal(const XrString& text, unsigned long long& value)
{
    // Eighteen digits stay below 10^18, which an unsigned 64-bit value holds, so the loop needs no
    // overflow check.
    if (text.is_empty() || text.length() > 18)
        return false;
    value = 0;
    for (int i = 0; i < text.length(); ++i) {
        const TCHAR c = text.char_at(i);
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + unsigned(c - L'0');
    }
    return true;
}

XrFsmResult XrUpdateManagerImpl::st_report_version_done()
{
    if (!rpc_ok) {
        end_request();
        if (listener != nullptr)
            listener->on_message(XrString("Failed to contact update server."));
        return go(&XrUpdateManagerImpl::st_failed);
    }
    XrString server;
    // The reply belongs to the request, so it has to be read before end_request() destroys it. The
    // other reply states keep the same order.
    const bool has = reply_text("version", server);
    end_request();
    if (!has)
        return go(&XrUpdateManagerImpl::st_failed);
    unsigned long long ours = 0, theirs = 0;
    // A program without a version (or a server version that is no
    // number) never takes the installer road.
    if (decimal(params->version, ours) && decimal(server, theirs) && theirs > ours) {
        // With ours 105 and theirs 110 this branch is taken; with 110 and 110, or a server version
        // of "1.10", a session is created instead. The flag makes st_get_download_list ask for the
        // new client, which needs no cookie, as no session exists on this path.
        installer_update = true;
        report_status(XrString("Downloading installer update."));
        return go(&XrUpdateManagerImpl::st_get_download_list);
    }
    return go(&XrUpdateManagerImpl::st_session_create);
}

XrFsmResult XrUpdateManagerImpl::st_session_create()
{
    return call(std::make_unique<XrRpcCall>(XrString("/rpc/session_create")), &XrUpdateManagerImpl::st_session_created);
}

XrFsmResult XrUpdateManagerImpl::st_session_created()
{
    XrString value;
    // A usable cookie has 1 to 256 characters; a missing, empty or longer one ends the update
    // before anything is stored.
    const bool ok = rpc_ok && reply_text("cookie", value) && !value.is_empty() && value.length() < 257;
    end_request();
    if (!ok)
        return go(&XrUpdateManagerImpl::st_failed);
    cookie = value;
    std::string narrow_cookie;
    for (int i = 0; i < cookie.length(); ++i)
        narrow_cookie += char(cookie.char_at(i) & 0xff);
    XrString proxy;
    int port = 0;
    rpc->get_proxy(proxy, port);
    // The manager keeps this plain pointer until logger_finished() clears it. From here on
    // report_status() and report_error() also write to the logger.
    logger = new XrUpdateLogger(fsm, loop, server_host(), server_port(), proxy, port, this,
                                narrow_cookie.c_str());
    // A logger that did not start still ends through st_stop_logger.
    if (!logger->start())
        return go(&XrUpdateManagerImpl::st_failed);
    return go(&XrUpdateManagerImpl::st_wait_card);
}

XrFsmResult XrUpdateManagerImpl::st_wait_card()
{
    // A wake can come from cancel() as well as from the timer, so the condition is tested again on
    // every run. A cancel during the pause therefore takes effect once the timer has run out.
    if (timer_pending)
        return park();
    if (cancel_requested)
        return go(&XrUpdateManagerImpl::st_cancelled);
    // Counts every pass, including those caused by the server's reselect_mmc command. If the limit
    // were 3, three reports would be sent and the fourth pass would fail.
    if (++card_rounds > xr_update_max_card_rounds) {
        report_status(XrString("No memory card was chosen."));
        return go(&XrUpdateManagerImpl::st_failed);
    }
    // Forgets the choice of an earlier round, so that only a drive named in the coming reply
    // counts.
    drive_letter = 0;
    hooks.scan_removable_drives();
    auto c = std::make_unique<XrRpcCall>(XrString("/rpc/report_mmcs"));
    c->add_int_param("bps", step_budget);
    c->add_string_param("removable_drives", "");
    c->add_text_param("cookie", cookie);
    return call(std::move(c), &XrUpdateManagerImpl::st_report_mmcs_done);
}

XrFsmResult XrUpdateManagerImpl::st_report_mmcs_done()
{
    unsigned cancel_flag = 0;
    XrString drive;
    const bool ok = rpc_ok;
    if (ok) {
        reply_int("cancel", cancel_flag);
        reply_text("mmc_drive", drive);
    }
    end_request();
    if (!ok)
        return go(&XrUpdateManagerImpl::st_failed);
    if (cancel_flag != 0)
        return go(&XrUpdateManagerImpl::st_cancelled);
    // Only a one-character answer names a drive. An empty or longer one means no choice yet and
    // leads to another round.
    if (drive.length() == 1) {
        drive_letter = char(drive.char_at(0));
        return go(&XrUpdateManagerImpl::st_check_card);
    }
    return go(&XrUpdateManagerImpl::st_query_card);
}

// A drive that is not confirmed only sends the user back to choosing, but a confirmed card whose
// inventory cannot be read ends the update.
XrFsmResult XrUpdateManagerImpl::st_check_card()
{
    if (!hooks.confirm_drive(drive_letter))
        return go(&XrUpdateManagerImpl::st_query_card);
    if (!read_card_inventory(XrComponentInventory::Damaged::fail))
        return go(&XrUpdateManagerImpl::st_failed);
    return go(&XrUpdateManagerImpl::st_mmc_info);
}

bool XrUpdateManagerImpl::read_card_inventory(XrComponentInventory::Damaged damaged)
{
    inventory = std::make_unique<ReportingInventory>([this](const XrString& t) { report_status(t); });
    if (!inventory->build_inventory(card_base(), damaged)) {
        // A version file or a map description on the card that cannot be read.
        report_status(XrString("Failed to read the installed components of the card."));
        return false;
    }
    // Both prefixes start out equal. st_poll_done may later move the new one elsewhere, while
    // base() keeps using the old one to find the installed content.
    old_root_prefix = new_root_prefix = inventory->get_old_root_prefix();
    active_mapdata_name = inventory->get_active_mapdata_name();
    return true;
}

XrFsmResult XrUpdateManagerImpl::st_query_card()
{
    if (!open_card_page("mmc_query"))
        return go(&XrUpdateManagerImpl::st_failed);
    // If the timer cannot be armed, timer_pending stays false and the next round starts at once
    // instead of parking with nothing to wake it.
    arm_timer(1, 0);
    return go(&XrUpdateManagerImpl::st_wait_card);
}

// The server's card page in the browser, once per update.
bool XrUpdateManagerImpl::open_card_page(const char* page)
{
    // The flag covers all page names: after "mmc_query" has been opened, the later call for
    // "mmc_found" succeeds without opening anything.
    if (browser_opened)
        return true;
    XrString url;
    if (!xr_update_card_page_url(server_host(), server_port(), page, cookie, url) || !open_url_in_browser(url))
        return false;
    browser_opened = true;
    return true;
}

XrString XrUpdateManagerImpl::server_host() const
{
    XrString host;
    int port = 0;
    rpc->get_server(host, port);
    return host;
}

int XrUpdateManagerImpl::server_port() const
{
    XrString host;
    int port = 0;
    rpc->get_server(host, port);
    return port;
}

XrFsmResult XrUpdateManagerImpl::st_mmc_info()
{
    XrByteArray components;
    if (inventory == nullptr || !inventory->format_components(components))
        return go(&XrUpdateManagerImpl::st_failed);
    const XrString root = card_base();
    // As each parameter is put in front of the others, the finished list reads cookie, bps,
    // mmc_capacity, mmc_free, mmc_drive_letter, components.
    auto c = std::make_unique<XrRpcCall>(XrString("/rpc/mmc_info"));
    // Parameters go to the head of the list: the last one first. This
    // platform knows neither the card's size nor its volume.
    const bool ok = c->add_binary_param("components", components.get_items(), components.get_num_items()) &&
                    c->add_unsigned_param("mmc_drive_letter", root.is_empty() ? 0u : unsigned(root.char_at(0))) &&
                    c->add_unsigned_param("mmc_free", 0) && c->add_unsigned_param("mmc_capacity", 0) &&
                    c->add_unsigned_param("bps", step_budget) && c->add_text_param("cookie", cookie);
    if (!ok)
        return go(&XrUpdateManagerImpl::st_failed);
    return call(std::move(c), &XrUpdateManagerImpl::st_mmc_info_done);
}

XrFsmResult XrUpdateManagerImpl::st_mmc_info_done()
{
    unsigned cancel_flag = 0;
    const bool ok = rpc_ok;
    if (ok)
        reply_int("cancel", cancel_flag);
    end_request();
    // The page comes before the cancel flag is looked at, so a page that cannot be opened ends in
    // st_failed even when the server asked to cancel.
    if (!ok || !open_card_page("mmc_found"))
        return go(&XrUpdateManagerImpl::st_failed);
    return go(cancel_flag != 0 ? &XrUpdateManagerImpl::st_cancelled : &XrUpdateManagerImpl::st_get_server_command);
}

// Serves both the idle polling before the download list and the cancel checks of later work;
// st_server_command_done tells them apart by pending_continuation.
XrFsmResult XrUpdateManagerImpl::st_get_server_command()
{
    if (timer_pending)
        return park();
    auto c = std::make_unique<XrRpcCall>(XrString("/rpc/get_server_command"));
    c->add_text_param("cookie", cookie);
    return call(std::move(c), &XrUpdateManagerImpl::st_server_command_done);
}

XrFsmResult XrUpdateManagerImpl::st_server_command_done()
{
    unsigned cancel_flag = 0;
    XrString command, message;
    const bool ok = rpc_ok;
    bool has_command = false;
    if (ok) {
        reply_int("cancel", cancel_flag);
        has_command = reply_text("client_command", command);
        reply_text("message", message);
    }
    end_request();
    if (!ok)
        return go(&XrUpdateManagerImpl::st_failed);
    // The message starting with C counts only for a pending continuation. The idle polling below
    // goes by the cancel flag and the command alone.
    const bool cancel_mark = cancel_flag != 0 || command == L"cancel" || command == L"abort" ||
                             (message.length() > 0 && message.char_at(0) == L'C');
    if (pending_continuation != nullptr) {
        // The work goes on where it stopped; the mark tells it whether the
        // server asked to cancel.
        const State next = pending_continuation;
        // Both pointers are cleared before the continuation runs, so it can set up its next check
        // and a later idle poll is not taken for one. A continuation must come with a valid flag
        // pointer, since the mark is written without a null test.
        pending_continuation = nullptr;
        *pending_cancel_flag = cancel_mark;
        pending_cancel_flag = nullptr;
        return go(next);
    }
    if (cancel_requested)
        return go(&XrUpdateManagerImpl::st_cancelled);
    if (cancel_flag != 0 || command == L"cancel" || command == L"abort")
        return go(&XrUpdateManagerImpl::st_cancelled);
    if (has_command && command == L"reselect_mmc")
        return go(&XrUpdateManagerImpl::st_wait_card);
    if (has_command && command == L"poll_download_list")
        return go(&XrUpdateManagerImpl::st_poll_download_list);
    // No command, or one not known here, means asking again after five seconds.
    arm_timer(5, 0);
    return go(&XrUpdateManagerImpl::st_get_server_command);
}

XrFsmResult XrUpdateManagerImpl::st_poll_download_list()
{
    if (timer_pending)
        return park();
    auto c = std::make_unique<XrRpcCall>(XrString("/rpc/poll_download_list"));
    c->add_text_param("cookie", cookie);
    return call(std::move(c), &XrUpdateManagerImpl::st_poll_done);
}

XrFsmResult XrUpdateManagerImpl::st_poll_done()
{
    unsigned cancel_flag = 0, ready = 0;
    XrString status, root;
    const bool ok = rpc_ok;
    bool has_root = false;
    if (ok) {
        reply_int("cancel", cancel_flag);
        reply_int("download_list", ready);
        reply_text("status", status);
        has_root = reply_text("mmc_root", root);
    }
    end_request();
    if (!ok)
        return go(&XrUpdateManagerImpl::st_failed);
    // The server may want the content below another root of the card.
    std::string narrow_root;
    for (int i = 0; i < root.length(); ++i)
        narrow_root += char(root.char_at(i) & 0xff);
    // Without mmc_root, or with "old_root_correct", the content stays under the installed prefix.
    // Any other value replaces the new prefix, even an empty one, which puts the content directly
    // at the card's root.
    if (has_root && narrow_strcmp_folded(narrow_root.c_str(), "old_root_correct") != 0)
        new_root_prefix = root;
    else
        new_root_prefix = old_root_prefix;
    report_status(XrString("old root prefix correct"));
    // Cancelling is tested before readiness, so a list that is ready is not fetched once either
    // side has cancelled.
    if (status == L"A" || cancel_flag != 0 || cancel_requested)
        return go(&XrUpdateManagerImpl::st_cancelled);
    if (ready == 0) {
        arm_timer(2, 0);
        return go(&XrUpdateManagerImpl::st_poll_download_list);
    }
    return go(&XrUpdateManagerImpl::st_get_download_list);
}

XrFsmResult XrUpdateManagerImpl::st_get_download_list()
{
    report_status(XrString("Getting download list."));
    // Starts the counts afresh, because st_wait_download_list judges the transfer by these two
    // numbers alone.
    pending_jobs = failed_jobs = 0;
    XrBgxferJob* job = transfers->create_job(0);
    if (job == nullptr)
        return go(&XrUpdateManagerImpl::st_failed);
    XrString url;
    if (installer_update) {
        url.format(300, L"http://%ls:%d/rpc/get_newest_client", server_host().c_str(), server_port());
    } else {
        XrByteArray escaped;
        // The cookie is escaped byte by byte, so characters with a meaning in a URL cannot break
        // the query.
        for (int i = 0; i < cookie.length(); ++i)
            XrRpcCall::encode_char(escaped, cookie.char_at(i) & 0xff);
        url.format(300, L"http://%ls:%d/rpc/get_download_list?cookie=", server_host().c_str(), server_port());
        url.append(reinterpret_cast<const char*>(escaped.get_items()), escaped.get_num_items());
    }
    if (!job->add_file(url, download_list_path, -1)) {
        // The job was created but never started, so it is cancelled here rather than left behind
        // in the transfer service.
        job->cancel();
        return go(&XrUpdateManagerImpl::st_failed);
    }
    // Counted before the start, so that a job which ends at once is already included.
    ++pending_jobs;
    job->start();
    return go(&XrUpdateManagerImpl::st_wait_download_list);
}

XrFsmResult XrUpdateManagerImpl::st_wait_download_list()
{
    // Other events wake the thread too, so the count is checked again after each wake. The list is
    // used only when no job is pending and none has failed.
    if (pending_jobs != 0)
        return park();
    return go(failed_jobs != 0 ? &XrUpdateManagerImpl::st_failed : &XrUpdateManagerImpl::st_start_file_download);
}
