/*
 * Runs queued HTTP requests one at a time over at most one TCP connection, as a state machine
 * whose current state is a member function. A request passes from st_idle through connection
 * set-up, name lookup, connect and sending to st_wait_request_end, where the client waits until
 * the request's own machine has read the response from the shared socket. Events and the timer
 * mostly just change flags and wake a machine; the states test those flags again and choose the
 * next step. Failures set the request's error first and then go through st_fail_request, so the
 * request itself reports them.
 */
#include "common/update/xr_httpclientimpl.h"

#include "common/container/xr_defs.h"
#include "common/os/xr_eventloopbase.h"
#include "common/update/xr_httprequestimpl.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include <sys/socket.h>

#include <glib.h>

namespace {

const struct {
    XrHttpMethod method;
    const char* name;
} method_names[] = {
    {XR_HTTP_OPTIONS, "OPTIONS"}, {XR_HTTP_GET, "GET"},       {XR_HTTP_HEAD, "HEAD"},
    {XR_HTTP_POST, "POST"},       {XR_HTTP_PUT, "PUT"},       {XR_HTTP_DELETE, "DELETE"},
    {XR_HTTP_TRACE, "TRACE"},     {XR_HTTP_CONNECT, "CONNECT"},
};

// The format must hold one %u and give at most 31 characters, or snprintf cuts it short. The
// longest used here, "Content-length: %u\r\n", comes to 16 + 10 + 2 = 28.
bool append_number(XrByteArray& out, const char* format, unsigned value)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return out.append(text);
}

} // namespace

// A value missing from the table gives an empty string, never null; create_request relies on that
// to refuse unknown methods.
const char* xr_http_method_name(XrHttpMethod method)
{
    for (const auto& m : method_names) {
        if (m.method == method)
            return m.name;
    }
    return "";
}

XrHttpClientImpl::XrHttpClientImpl(XrFsm* fsm_, XrEventloopBase* loop_)
    : XrFsmThread(fsm_, "HttpClient"), state(&XrHttpClientImpl::st_idle), wait_queue(fsm_), loop(loop_),
      resolver(this)
{
}

XrHttpClientImpl::~XrHttpClientImpl()
{
    // The timer and the resolver both point back at this object, so they are stopped before its
    // members go away.
    stop_timer();
    resolver.cancel();
    if (iap_claimed)
        XrInet::release(this);
    if (socket != nullptr) {
        // Its removal must not wake the machine that is going away.
        destroying = true;
        loop->remove_data_socket(socket.get());
        socket.reset();
    }
}

// Needs an empty queue. It only leaves a mark for st_idle, which takes the socket out of the loop,
// waits for that, and then finishes the machine.
void XrHttpClientImpl::destroy()
{
    XR_ASSERT(req_head == 0);
    XR_ASSERT(req_tail == 0);
    destroy_requested = true;
    wake();
}

void XrHttpClientImpl::make_runnable()
{
    // Acts only when the machine is parked on its own wait queue, so a client that is already
    // runnable is not activated twice.
    if (thread_queue == &wait_queue) {
        wait_queue.remove(this);
        activate();
    }
}

void XrHttpClientImpl::finished()
{
    delete this;
}

void XrHttpClientImpl::set_proxy(const XrString& host, int port)
{
    // Read when the next request is prepared. A host set here wins over the connection's own
    // proxy; an empty one falls back to it.
    proxy_host = host;
    proxy_port = port;
}

void XrHttpClientImpl::set_timeouts(int connect_ms, int idle_ms)
{
    connect_timeout_ms = connect_ms;
    idle_timeout_ms = idle_ms;
}

void XrHttpClientImpl::set_head_timeout(int head_ms)
{
    head_timeout_ms = head_ms;
}

XrHttpRequest* XrHttpClientImpl::create_request(const XrString& url, XrHttpMethod method,
                                                XrHttpRequestListener* listener, int user_data)
{
    // Without a listener there would be nobody to take the response, and an empty method name
    // means that the method is unknown.
    if (listener == nullptr || *xr_http_method_name(method) == '\0')
        return nullptr;
    std::unique_ptr<XrHttpRequestImpl> made(new (std::nothrow) XrHttpRequestImpl(this, fsm, method, listener, user_data));
    if (made == nullptr || !made->init(url))
        return nullptr;
    XrHttpRequestImpl* request = made.release(); // the queue's from now on
    // Lets the new request's machine run up to st_wait_sent and park there. It is not sent before
    // start() is called.
    request->activate();
    fsm->run();
    // The tail is read only after the scheduler has run, because that run may have ended other
    // requests and changed the queue.
    request->prev = req_tail;
    if (req_tail != nullptr)
        req_tail->next = request;
    else
        req_head = request;
    req_tail = request;
    return request;
}

XrFsmResult XrHttpClientImpl::wait()
{
    // The state is left as it is, so on waking the same state function runs again from its top and
    // tests its condition anew.
    wait_queue.add(this);
    return XR_FSM_SUSPEND;
}

// ---- events

void XrHttpClientImpl::resolved(int error, const XrString& text)
{
    // A lookup that succeeds but gives text that does not parse counts as failed. The cleared
    // address is what tells st_wait_resolve so.
    if (error != 0 || !address.parse(text)) {
        address.clear();
        if (req_head != nullptr)
            req_head->error = XR_HTTP_ERROR_RESOLVE;
    }
    resolving = false;
    wake();
}

void XrHttpClientImpl::socket_removed()
{
    // Ends the wait in st_drop_connection or st_close_socket, which free the socket only after
    // this.
    socket_removal_pending = false;
    if (!destroying)
        wake();
}

void XrHttpClientImpl::socket_connected(XrSocketResult error)
{
    connecting = false;
    if (error != XR_SOCKET_OK) {
        connect_failed = true;
        // A request its owner has destroyed keeps the error it got from destroy.
        if (req_head != nullptr && !req_head->destroyed)
            req_head->error = XR_HTTP_ERROR_CONNECT;
    } else {
        note_activity();
    }
    wake();
}

void XrHttpClientImpl::socket_readable(int)
{
    waiting_readable = false;
    // The response is read by the request's machine, not by this one, so the wake goes to the
    // request at the head of the queue.
    if (req_head != nullptr)
        req_head->wake();
    else
        wake();
}

void XrHttpClientImpl::socket_writable()
{
    waiting_writable = false;
    wake();
}

void XrHttpClientImpl::iap_event(int event, XrIap*)
{
    // Creation says nothing yet about success, so the wait goes on. Any other event ends it, and
    // only event_connected counts as up.
    if (event == event_created)
        return;
    connection_up = event == event_connected;
    if (connection_up) {
        std::unique_ptr<XrInetProxy> proxy = XrInet::get_proxy(XrString());
        if (proxy != nullptr) {
            connection_proxy_host = proxy->host;
            connection_proxy_port = proxy->port;
        } else {
            connection_proxy_host.clear();
            connection_proxy_port = 0;
        }
    }
    waiting_for_connection = false;
    wake();
}

// ---- time-outs

void XrHttpClientImpl::note_activity()
{
    // Only the time is stored; the armed timeout is left alone, and timer_fired works out the new
    // deadline when it goes off.
    last_activity = g_get_monotonic_time();
}

void XrHttpClientImpl::head_begun()
{
    // Called at the end of the request and again for each head line, so a deadline already running
    // must not be pushed back.
    if (head_deadline != 0 || head_timeout_ms <= 0 || timer_phase != timer_transfer)
        return;
    head_deadline = g_get_monotonic_time() + std::int64_t(head_timeout_ms) * 1000;
    // The armed timeout may be due later than the new deadline.
    if (timer_armed) {
        // arm_timer does nothing while a timeout is armed, so the old one has to go first. With 60
        // s of idle time armed and a head limit of 10 s, the head would otherwise be checked 50 s
        // late.
        timer_armed = false;
        loop->remove_timeout(&timer, this);
    }
    arm_timer(transfer_deadline() - g_get_monotonic_time());
}

void XrHttpClientImpl::head_ended()
{
    // The armed timeout re-arms itself for the idle time-out when it fires.
    head_deadline = 0;
}

std::int64_t XrHttpClientImpl::transfer_deadline() const
{
    // The earlier of the two limits, or INT64_MAX when neither runs. With the last activity at 10
    // s, an idle limit of 60 s and a head deadline at 65 s, the result is 65 s rather than 70 s.
    std::int64_t deadline = INT64_MAX;
    if (idle_timeout_ms > 0)
        deadline = last_activity + std::int64_t(idle_timeout_ms) * 1000;
    if (head_deadline != 0 && head_deadline < deadline)
        deadline = head_deadline;
    return deadline;
}

void XrHttpClientImpl::Timer::execute(XrEventloopBase*, void*)
{
    // Cleared first, because timer_fired may arm the timer again and arm_timer refuses while the
    // flag is set.
    owner->timer_armed = false;
    owner->timer_fired();
}

void XrHttpClientImpl::arm_timer(std::int64_t delay_us)
{
    if (timer_armed)
        return;
    // Rounded up so that the timeout does not go off just before its deadline: 1500 us becomes 2
    // ms. A deadline already past still gets 1 ms.
    std::int64_t ms = (delay_us + 999) / 1000;
    if (ms < 1)
        ms = 1;
    timer_armed = loop->add_timeout(static_cast<int>(ms / 1000), static_cast<int>(ms % 1000), &timer, this);
}

void XrHttpClientImpl::start_timer(TimerPhase phase)
{
    std::int64_t now = g_get_monotonic_time();
    // A phase without any limit is switched off, so a timeout still armed from before does nothing
    // when it fires.
    bool limited = phase == timer_setup ? connect_timeout_ms > 0 : idle_timeout_ms > 0 || head_timeout_ms > 0;
    timer_phase = limited ? phase : timer_off;
    setup_deadline = now + std::int64_t(connect_timeout_ms) * 1000;
    last_activity = now;
    head_deadline = 0;
    if (timer_phase == timer_setup)
        arm_timer(setup_deadline - now);
    else if (timer_phase == timer_transfer && idle_timeout_ms > 0)
        arm_timer(transfer_deadline() - now);
}

void XrHttpClientImpl::stop_timer()
{
    timer_phase = timer_off;
    head_deadline = 0;
    if (timer_armed) {
        timer_armed = false;
        loop->remove_timeout(&timer, this);
    }
}

void XrHttpClientImpl::timer_fired()
{
    if (timer_phase == timer_off)
        return;
    // One armed timeout serves both phases: it re-arms itself for what is
    // left rather than being re-armed on every byte.
    std::int64_t deadline = timer_phase == timer_setup ? setup_deadline : transfer_deadline();
    std::int64_t now = g_get_monotonic_time();
    if (deadline == INT64_MAX)
        return; // no time-out runs until the head's deadline starts
    // Activity has moved the deadline. Armed at 0 s for 60 s, with the last byte at 45 s, it fires
    // at 60 s, finds the deadline at 105 s and arms itself for the remaining 45 s.
    if (now < deadline) {
        arm_timer(deadline - now);
        return;
    }
    TimerPhase phase = timer_phase;
    timer_phase = timer_off;
    XrHttpRequestImpl* request = req_head;
    if (request == nullptr)
        return;
    if (request->finished) {
        // Answered, but the rest of the request does not get out.
        waiting_writable = false;
        wake();
        return;
    }
    if (phase == timer_transfer) {
        waiting_readable = false;
        waiting_writable = false;
        // Last: the ended request runs the scheduler, and its listener may
        // destroy this client from request_done.
        request->abort(XR_HTTP_ERROR_IO);
        return;
    }
    // The flags tell which part of the set-up is late. Each branch clears the flag its state waits
    // on and leaves that state a failure to find: no connection, no address, or connect_failed.
    if (waiting_for_connection) {
        waiting_for_connection = false;
        connection_up = false;
        request->error = XR_HTTP_ERROR_NO_MEMORY;
    } else if (resolving) {
        resolver.cancel();
        resolving = false;
        address.clear();
        request->error = XR_HTTP_ERROR_RESOLVE;
    } else {
        connecting = false;
        connect_failed = true;
        request->error = XR_HTTP_ERROR_CONNECT;
    }
    wake(); // last, as above
}

// ---- states

XrFsmResult XrHttpClientImpl::st_idle()
{
    XrHttpRequestImpl* request = req_head;
    // A destroy waits until the queue is empty. If a socket is open it is closed first, and
    // st_close_socket comes back here to finish.
    if (destroy_requested && request == nullptr) {
        if (socket == nullptr)
            return XR_FSM_FINISH;
        return remove_socket(&XrHttpClientImpl::st_close_socket);
    }
    // Only the head of the queue is looked at, so a started request behind one that has not been
    // started has to wait.
    if (request == nullptr || (!request->started && !request->destroyed))
        return wait();
    // No connection is needed for it: its machine is woken to end itself, and st_wait_request_end
    // then takes it off the queue.
    if (request->is_aborted()) {
        request->wake();
        return go(&XrHttpClientImpl::st_wait_request_end);
    }
    start_timer(timer_setup);
    // Set before the connection is asked for, because iap_event is what clears it.
    waiting_for_connection = true;
    if (XrInet::has_inet()) {
        iap_claimed = true;
        XrInet::connect(this, XrString());
    } else {
        waiting_for_connection = false;
        connection_up = false;
    }
    return go(&XrHttpClientImpl::st_prepare_request);
}

bool XrHttpClientImpl::build_request(XrHttpRequestImpl* r)
{
    // A proxy gets the whole URL, a server only path and query. With path "a" and query "b=1" the
    // direct line reads "GET /a?b=1 HTTP/1.1".
    bool proxied = !proxy_host.is_empty() || !connection_proxy_host.is_empty();
    XrByteArray& out = send_buffer;
    bool ok = out.append(xr_http_method_name(r->method)) && out.append(" ");
    if (proxied) {
        ok = ok && out.append(r->url_text.c_str());
    } else {
        ok = ok && out.append("/") && out.append(r->url.path.c_str());
        if (r->url.has_query)
            ok = ok && out.append("?") && out.append(r->url.query.c_str());
    }
    ok = ok && out.append(" HTTP/1.1\r\nHost: ") && out.append(r->url.host.c_str()) &&
         append_number(out, ":%u\r\n", static_cast<unsigned>(r->url.port));
    // A length of 0 is still announced; a negative one leaves the line out.
    if (r->body_length >= 0)
        ok = ok && append_number(out, "Content-length: %u\r\n", static_cast<unsigned>(r->body_length));
    for (int i = 0; ok && i < r->request_headers.get_num_items(); ++i) {
        XrHttpHeaderField* field = r->request_headers.get_item(i);
        // Host and length are already written above, and the body goes out unencoded, so the
        // owner's versions must not contradict them. The upper-case comparison works because
        // set_header stores names that way.
        if (field->name == L"CONTENT-LENGTH" || field->name == L"TRANSFER-ENCODING" || field->name == L"HOST")
            continue;
        ok = out.append(field->name.c_str()) && out.append(": ") && out.append(field->value.c_str()) &&
             out.append("\r\n");
        if (field->name == L"CONNECTION" && field->value == L"close")
            close_after_request = true;
    }
    return ok && out.append("\r\n");
}

XrFsmResult XrHttpClientImpl::st_prepare_request()
{
    XrHttpRequestImpl* r = req_head;
    if (r->is_aborted())
        return go(&XrHttpClientImpl::st_idle);
    if (waiting_for_connection)
        return wait();
    if (!connection_up)
        return go(&XrHttpClientImpl::st_fail_request);
    // Everything left from the previous request is reset before build_request, which appends to
    // the buffer and may itself set close_after_request.
    send_buffer.remove_all();
    close_after_request = false;
    first_send = true;
    send_pos = 0;
    connect_failed = false;
    if (!build_request(r))
        return go(&XrHttpClientImpl::st_no_memory);
    XrString target_host = r->url.host;
    target_port = r->url.port;
    // The configured proxy comes first, then the connection's, then the URL's own host; the port
    // goes with whichever is chosen.
    if (!proxy_host.is_empty()) {
        target_host = proxy_host;
        target_port = proxy_port;
    } else if (!connection_proxy_host.is_empty()) {
        target_host = connection_proxy_host;
        target_port = connection_proxy_port;
    }
    if (target_port == 0)
        target_port = 80;
    // Set before the lookup starts, since resolved() clears it; set afterwards, it could hide an
    // answer that had already come.
    resolving = true;
    address.clear();
    if (!resolver.resolve(target_host)) {
        resolving = false;
        address.clear();
        r->error = XR_HTTP_ERROR_RESOLVE;
    }
    return go(&XrHttpClientImpl::st_wait_resolve);
}

bool XrHttpClientImpl::socket_reusable() const
{
    char c;
    // Peeking leaves any byte in place. A result of 0 means the peer has closed, 1 means bytes
    // nobody asked for; only "would block" shows an open and quiet connection.
    ssize_t n = recv(socket->fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

XrFsmResult XrHttpClientImpl::st_wait_resolve()
{
    XrHttpRequestImpl* r = req_head;
    if (r->is_aborted()) {
        resolver.cancel();
        resolving = false;
        return go(&XrHttpClientImpl::st_idle);
    }
    if (resolving)
        return wait();
    if (!address.is_valid())
        return go(&XrHttpClientImpl::st_fail_request);
    // The open connection is kept only for the same address and port. The resolved address is
    // compared, so two names for one server can share it.
    if (socket != nullptr && socket_address == address && socket_port == target_port && !server_closed &&
        socket_reusable()) {
        return go(&XrHttpClientImpl::st_send_head);
    }
    if (socket != nullptr)
        return remove_socket(&XrHttpClientImpl::st_drop_connection);
    return go(&XrHttpClientImpl::st_connect);
}

XrFsmResult XrHttpClientImpl::remove_socket(State st_after)
{
    // With no source in the loop, waiting for socket_removed would never end.
    if (socket->source == nullptr) {
        // Never got into the loop: nothing to wait for.
        socket_removal_pending = false;
    } else {
        socket_removal_pending = true;
        loop->remove_data_socket(socket.get());
    }
    return go(st_after);
}

XrFsmResult XrHttpClientImpl::st_drop_connection()
{
    if (socket_removal_pending)
        return wait();
    socket.reset();
    return go(&XrHttpClientImpl::st_connect);
}

XrFsmResult XrHttpClientImpl::st_connect()
{
    XrHttpRequestImpl* r = req_head;
    socket = std::unique_ptr<XrStreamSocketObs>(new (std::nothrow) XrStreamSocketObs(this));
    if (socket == nullptr)
        return go(&XrHttpClientImpl::st_no_memory);
    socket_address = address;
    socket_port = target_port;
    server_closed = false;
    connect_failed = false;
    waiting_readable = false;
    waiting_writable = false;
    // A retry after a dropped connection arrives here in the transfer phase, so the new connect
    // gets its own set-up time.
    if (timer_phase != timer_setup)
        start_timer(timer_setup);
    if (socket->fd < 0 || !set_non_blocking(socket.get(), true)) {
        r->error = XR_HTTP_ERROR_IO;
        return go(&XrHttpClientImpl::st_fail_request);
    }
    // The socket joins the loop before connect() is called, so that the outcome can be reported
    // through socket_connected.
    if (loop->add_data_socket(socket.get(), false) != XR_SOCKET_ADDED)
        return go(&XrHttpClientImpl::st_no_memory);
    connecting = true;
    if (socket->connect(address, target_port) != XR_SOCKET_OK) {
        r->error = XR_HTTP_ERROR_CONNECT;
        return go(&XrHttpClientImpl::st_fail_request);
    }
    return go(&XrHttpClientImpl::st_send_head);
}

XrFsmResult XrHttpClientImpl::st_send_head()
{
    XrHttpRequestImpl* r = req_head;
    if (r->is_aborted())
        return go(&XrHttpClientImpl::st_idle);
    if (connecting || waiting_writable)
        return wait();
    if (connect_failed)
        return go(&XrHttpClientImpl::st_fail_request);
    if (timer_phase == timer_setup)
        start_timer(timer_transfer);
    while (send_pos < send_buffer.get_num_items()) {
        int n = socket->send(send_buffer.get_items() + send_pos, send_buffer.get_num_items() - send_pos);
        if (n == XR_SOCKET_WOULD_BLOCK) {
            // The state stays the same, so the next step comes back to the waiting_writable test
            // above and parks until socket_writable.
            waiting_writable = true;
            return XR_FSM_CONTINUE;
        }
        if (n < 0) {
            if (first_send) {
                // A kept connection the server has dropped: once more on a new one.
                server_closed = true;
                // This allows one retry only. Nothing has been sent yet, so send_pos is still 0
                // and the new connection gets the whole head.
                first_send = false;
                return go(&XrHttpClientImpl::st_wait_resolve);
            }
            r->error = XR_HTTP_ERROR_IO;
            return go(&XrHttpClientImpl::st_fail_request);
        }
        send_pos += n;
        first_send = false;
        note_activity();
    }
    // From here the request's machine may read, even while the body is still going out, so an
    // early answer is noticed.
    r->head_sent = true;
    r->wake();
    if (r->body_length > 0)
        return go(&XrHttpClientImpl::st_send_body);
    return go(&XrHttpClientImpl::st_request_sent);
}

XrFsmResult XrHttpClientImpl::st_send_body()
{
    XrHttpRequestImpl* r = req_head;
    if (r->is_aborted() || r->finished) {
        // Given up, or answered before the body was all sent.
        close_after_request = true;
        return go(&XrHttpClientImpl::st_wait_request_end);
    }
    if (waiting_writable)
        return wait();
    while (r->body_sent < r->body_length) {
        int n = socket->send(r->body + r->body_sent, r->body_length - r->body_sent);
        if (n == XR_SOCKET_WOULD_BLOCK) {
            waiting_writable = true;
            return XR_FSM_CONTINUE;
        }
        if (n < 0) {
            r->error = XR_HTTP_ERROR_IO;
            return go(&XrHttpClientImpl::st_fail_request);
        }
        r->body_sent += n;
        note_activity();
    }
    return go(&XrHttpClientImpl::st_request_sent);
}

XrFsmResult XrHttpClientImpl::st_request_sent()
{
    head_begun();
    if (close_after_request)
        socket->shutdown_write();
    return go(&XrHttpClientImpl::st_wait_request_end);
}

XrFsmResult XrHttpClientImpl::st_no_memory()
{
    req_head->error = XR_HTTP_ERROR_NO_MEMORY;
    return go(&XrHttpClientImpl::st_fail_request);
}

XrFsmResult XrHttpClientImpl::st_fail_request()
{
    close_after_request = true;
    // The request's machine sees done, goes to st_failed, tells its listener and sets finished,
    // which the next state waits for. The error has to be set before this.
    req_head->done = true;
    req_head->wake();
    return go(&XrHttpClientImpl::st_wait_request_end);
}

XrFsmResult XrHttpClientImpl::st_wait_request_end()
{
    XrHttpRequestImpl* r = req_head;
    if (!r->finished)
        return wait();
    stop_timer();
    // A followed redirect keeps the same request object at the head of the queue and sends it
    // again; its listener gets no request_done yet.
    if (r->redirected) {
        ++redirect_count;
        r->restart_redirected();
        first_send = true;
        connecting = false;
        connect_failed = false;
        waiting_readable = false;
        waiting_writable = false;
        if (socket != nullptr && close_after_request)
            return remove_socket(&XrHttpClientImpl::st_close_socket);
        return go(&XrHttpClientImpl::st_idle);
    }
    // Unlinked before request_done, so the listener sees a queue without it and may add requests
    // or destroy the client. The object itself lives until the listener has returned.
    std::unique_ptr<XrHttpRequestImpl> finished(r); // off the queue from here
    req_head = r->next;
    if (req_head != nullptr)
        req_head->prev = nullptr;
    else
        req_tail = nullptr;
    r->next = nullptr;
    redirect_count = 0;
    bool was_started = r->started;
    // A request destroyed before it was started goes away without a call to its listener.
    if (was_started)
        r->listener->request_done(r);
    finished.reset();
    // If connecting is still set, the request ended before the connect did, and such a socket is
    // of no use to the next one.
    if (socket != nullptr && (close_after_request || connecting)) {
        connecting = false;
        return remove_socket(&XrHttpClientImpl::st_close_socket);
    }
    return go(&XrHttpClientImpl::st_idle);
}

XrFsmResult XrHttpClientImpl::st_close_socket()
{
    if (socket_removal_pending)
        return wait();
    socket.reset();
    server_closed = false;
    return go(&XrHttpClientImpl::st_idle);
}
