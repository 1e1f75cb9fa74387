/*
 * Runs a scheduler thread that drains a linked queue of events. The log methods queue an event, or
 * refresh the waiting progress event, and wake the thread; st_idle then moves to st_send_event,
 * which hands one event to the RPC client, and rpc_done resumes the thread through st_event_sent
 * back to st_idle. Only one call is under way at a time. The thread deletes itself in finished,
 * after quit and once the queue is empty.
 */
#include "common/update/xr_updatelogger.h"

#include "common/container/xr_defs.h"
#include "common/misc/xr_text.h"
#include "common/update/xr_updateloggerrpcadapter.h"

#include <cstring>
#include <new>

namespace {

// The update RPC client unless a test installs another.
XrUpdateLoggerRpcFactory rpc_factory = XrUpdateLoggerRpcAdapter::create;

} // namespace

XrUpdateLogger::XrUpdateLogger(XrFsm* fsm_, XrEventloopBase* loop_, const XrString& host_, int port_,
                               const XrString& proxy_host_, int proxy_port_, XrUpdateLoggerListener* listener_,
                               const char* cookie_)
    : XrFsmThread(fsm_, "UpdateLogger"), loop(loop_), host(host_), port(port_), proxy_host(proxy_host_),
      proxy_port(proxy_port_), listener(listener_), wait_queue(fsm_), state(&XrUpdateLogger::st_idle)
{
    cookie[0] = '\0';
    if (cookie_ != nullptr) {
        // strncpy writes no terminator when the text fills the limit, so the last byte is set by
        // hand: a cookie of 300 characters keeps its first 255.
        std::strncpy(cookie, cookie_, max_cookie);
        cookie[max_cookie] = '\0';
    }
    // These come last because the run may already step this thread, and st_idle reads the members
    // set above.
    activate();
    fsm->run();
}

XrUpdateLogger::~XrUpdateLogger()
{
    // The move empties the old head's link before that event is deleted. Destroying the chain
    // through its links would nest one destructor per event and could exhaust the stack on a long
    // queue.
    while (head != nullptr) // one at a time, not down the links
        head = std::move(head->next);
    if (rpc != nullptr)
        rpc->quit();
}

void XrUpdateLogger::set_rpc_factory(XrUpdateLoggerRpcFactory factory)
{
    rpc_factory = factory != nullptr ? factory : XrUpdateLoggerRpcAdapter::create;
}

bool XrUpdateLogger::start()
{
    // A client that exists is kept, so a repeated start changes nothing, while a start that failed
    // can be tried again.
    if (rpc == nullptr)
        rpc = rpc_factory(this, fsm, loop, host, port, proxy_host, proxy_port);
    return rpc != nullptr;
}

void XrUpdateLogger::enqueue(std::unique_ptr<XrUpdateLoggerEvent> event)
{
    // Taken before the move below empties the pointer, as tail needs it afterwards.
    XrUpdateLoggerEvent* last = event.get();
    if (tail != nullptr)
        tail->next = std::move(event);
    else
        head = std::move(event);
    tail = last;
    wait_queue.wake_one();
}

void XrUpdateLogger::log_message_internal(XrString text, XrUpdateLoggerEvent::Type type)
{
    XR_ASSERT(type == XrUpdateLoggerEvent::MESSAGE || type == XrUpdateLoggerEvent::ERROR);
    std::unique_ptr<XrUpdateLoggerEvent> event(new (std::nothrow) XrUpdateLoggerEvent());
    if (event == nullptr)
        return;
    event->type = type;
    event->text = text;
    enqueue(std::move(event));
}

void XrUpdateLogger::log_message(const XrString& text)
{
    log_message_internal(text, XrUpdateLoggerEvent::MESSAGE);
}

void XrUpdateLogger::log_error(const XrString& text)
{
    log_message_internal(text, XrUpdateLoggerEvent::ERROR);
}

void XrUpdateLogger::log_progress(const XrString& operation, unsigned done, unsigned total)
{
    // A progress event that still waits is overwritten in place and keeps its position, so at most
    // one is queued. If 10, 20 and 30 of 100 are reported during one slow call, only 30 of 100 is
    // sent.
    if (queued_progress != nullptr) {
        queued_progress->text = operation;
        queued_progress->done = done;
        queued_progress->total = total;
        return;
    }
    std::unique_ptr<XrUpdateLoggerEvent> event(new (std::nothrow) XrUpdateLoggerEvent());
    if (event == nullptr)
        return;
    event->type = XrUpdateLoggerEvent::PROGRESS;
    event->text = operation;
    event->done = done;
    event->total = total;
    queued_progress = event.get();
    enqueue(std::move(event));
}

void XrUpdateLogger::quit()
{
    quit_flag = true;
    wait_queue.wake_one();
}

void XrUpdateLogger::rpc_done(bool ok)
{
    last_ok = ok;
    // A completion without a pending call must not resume the thread, which may be waiting for
    // something else.
    if (!call_pending)
        return;
    call_pending = false;
    thread_async_callback();
}

XrFsmResult XrUpdateLogger::step()
{
    return (this->*state)();
}

void XrUpdateLogger::finished()
{
    // The listener is told first, while the pointer it receives is still valid.
    if (listener != nullptr)
        listener->logger_finished(this);
    delete this;
}

XrFsmResult XrUpdateLogger::st_idle()
{
    // The queue is tested before quit_flag, which is what lets the events queued before quit go
    // out.
    if (head != nullptr) {
        state = &XrUpdateLogger::st_send_event;
        return XR_FSM_CONTINUE;
    }
    if (quit_flag)
        return XR_FSM_FINISH;
    wait_queue.add(this);
    return XR_FSM_SUSPEND;
}

XrUpdateLoggerRpc::Params XrUpdateLogger::build_params(const XrUpdateLoggerEvent& event) const
{
    XrUpdateLoggerRpc::Params params;
    params.emplace_back("cookie", cookie);
    // The type decides the key of the text. Progress of "copy" at 3 of 10 is sent as cookie,
    // type=progress, operation=copy, done=3, total=10.
    switch (event.type) {
    case XrUpdateLoggerEvent::MESSAGE:
        params.emplace_back("type", "message");
        params.emplace_back("event", xr_low_bytes(event.text));
        break;
    case XrUpdateLoggerEvent::PROGRESS:
        params.emplace_back("type", "progress");
        params.emplace_back("operation", xr_low_bytes(event.text));
        params.emplace_back("done", std::to_string(event.done));
        params.emplace_back("total", std::to_string(event.total));
        break;
    case XrUpdateLoggerEvent::ERROR:
        params.emplace_back("type", "error");
        params.emplace_back("message", xr_low_bytes(event.text));
        break;
    }
    return params;
}

XrFsmResult XrUpdateLogger::st_send_event()
{
    std::unique_ptr<XrUpdateLoggerEvent> event = std::move(head);
    head = std::move(event->next);
    if (head == nullptr)
        tail = nullptr;
    // This event is freed below, so log_progress must no longer write to it; the next report
    // queues a new one.
    if (event.get() == queued_progress)
        queued_progress = nullptr;
    // Without a client the event is dropped here, and the loop through st_idle empties the queue
    // the same way.
    if (rpc == nullptr) {
        state = &XrUpdateLogger::st_idle;
        return XR_FSM_CONTINUE;
    }
    XrUpdateLoggerRpc::Params params = build_params(*event);
    event.reset();
    // State and flags are set before the call because rpc_done may arrive before call returns;
    // with call_pending still false that completion would be ignored and the thread would wait
    // forever.
    state = &XrUpdateLogger::st_event_sent;
    set_in_async_call(true);
    thread_async_wait = true;
    call_pending = true;
    rpc->call(XrString("/rpc/event_logger"), params);
    return take_wait_result();
}

XrFsmResult XrUpdateLogger::st_event_sent()
{
    state = &XrUpdateLogger::st_idle;
    return XR_FSM_CONTINUE;
}
