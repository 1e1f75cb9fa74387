/*
 * Reads the response to one request from the client's socket, as a second state machine beside the
 * client's. It parks in st_wait_sent until the client has sent the head, reads the head line by
 * line, and lets st_process_head decide on redirects and on how the body ends. The body then goes
 * through the plain states or the chunk states to the listener, and st_done sets finished and
 * wakes the client. All states share one buffer, whose first buffer_data bytes are received but
 * not yet used. Setting done, from destroy, a time-out or the client, sends the machine to
 * st_failed at its next check.
 */
#include "common/update/xr_httprequestimpl.h"

#include <algorithm>

#include "common/container/xr_defs.h"
#include "common/os/xr_file.h"
#include "common/update/xr_httpclientimpl.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int coding_chunked = 1;
const TCHAR white_space[] = L"\b\t\n\v\f\r ";

// The statuses that are followed. Others in the 3xx range, such as 304, go to the listener like
// any response.
bool is_redirect_status(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Calls fn(token) for every comma-separated, trimmed, non-empty token.
template <class F>
void for_each_token(const XrString& list, F&& fn)
{
    const TCHAR* p = list.c_str();
    while (*p != 0) {
        const TCHAR* end = p;
        while (*end != 0 && *end != L',')
            ++end;
        XrString token(p, static_cast<int>(end - p));
        token.trim(white_space);
        if (!token.is_empty())
            fn(token);
        p = *end == L',' ? end + 1 : end;
    }
}

bool token_is(const XrString& token, const TCHAR* word)
{
    return wide_stricmp(token.c_str(), word) == 0;
}

// A Content-Length value: decimal digits; a list of equal values counts as
// one. False for anything else.
bool parse_content_length(const XrString& text, std::int64_t& length)
{
    bool ok = true;
    int count = 0;
    std::int64_t value = -1;
    for_each_token(text, [&](const XrString& token) {
        std::int64_t v = 0;
        int n = token.length();
        // At most 18 digits, so the value stays below 10^18 and cannot overflow 64 bits. "42, 42"
        // gives 42, while "42, 43" and an empty value are refused.
        if (n > 18)
            ok = false;
        for (int i = 0; ok && i < n; ++i) {
            TCHAR c = token.char_at(i);
            if (c < L'0' || c > L'9')
                ok = false;
            v = v * 10 + (c - L'0');
        }
        if (count > 0 && v != value)
            ok = false;
        value = v;
        ++count;
    });
    if (!ok || count == 0)
        return false;
    length = value;
    return true;
}

} // namespace

XrHttpRequestImpl::XrHttpRequestImpl(XrHttpClientImpl* client_, XrFsm* fsm_, XrHttpMethod method_,
                                     XrHttpRequestListener* listener_, int user_data_)
    : XrFsmThread(fsm_, "HttpReq"), method(method_), listener(listener_), state(&XrHttpRequestImpl::st_wait_sent),
      wait_queue(fsm_), client(client_), user_data(user_data_)
{
}

XrHttpRequestImpl::~XrHttpRequestImpl() = default;

bool XrHttpRequestImpl::init(const XrString& text)
{
    XrUrl parsed;
    // Checked before anything is stored, because build_request later writes these parts into the
    // request as they stand.
    if (!url_text_is_safe(text) || !parse_url(text, parsed) || parsed.host.is_empty())
        return false;
    if (parsed.port == 0)
        parsed.port = 80;
    url_text = text;
    url = parsed;
    return true;
}

// ---- owner's operations

void XrHttpRequestImpl::destroy()
{
    // A second call does nothing, so the first one's error and wake-ups stand.
    if (destroyed)
        return;
    destroyed = true;
    error = XR_HTTP_ERROR_DESTROYED;
    // A request that was never started is not marked done: st_wait_sent looks at destroyed as
    // well, and the client wakes it when it reaches the head of the queue.
    if (started)
        done = true;
    // Both machines are made runnable before the scheduler runs: running it
    // may end and delete this request.
    XrFsm* scheduler = fsm;
    if (started && thread_queue == &wait_queue) {
        wait_queue.remove(this);
        activate();
    }
    client->make_runnable();
    scheduler->run();
}

// Both header lists store their names in upper case, so the wanted name is raised too and the
// comparison ignores case. Null when the field is absent.
XrHttpHeaderField* XrHttpRequestImpl::find_field(const XrPtrArray<XrHttpHeaderField*>& fields, const XrString& name)
{
    XrString wanted = name;
    wanted.to_upper();
    for (int i = 0; i < fields.get_num_items(); ++i) {
        if (fields.get_item(i)->name == wanted)
            return fields.get_item(i);
    }
    return nullptr;
}

bool XrHttpRequestImpl::copy_value(const XrPtrArray<XrHttpHeaderField*>& fields, const XrString& name,
                                   XrString& value)
{
    // When the field is missing, value is left as the caller had it.
    XrHttpHeaderField* field = find_field(fields, name);
    if (field == nullptr)
        return false;
    value = field->value;
    return true;
}

bool XrHttpRequestImpl::set_header(const XrString& name, const XrString& value)
{
    // Nothing may break the request's lines: no control characters, and a
    // name is one token.
    if (name.is_empty())
        return false;
    for (int i = 0; i < name.length(); ++i) {
        TCHAR c = name.char_at(i);
        if (c <= 0x20 || c >= 0x7F || c == L':')
            return false;
    }
    for (int i = 0; i < value.length(); ++i) {
        // Tab and the characters from 0x80 to 0xFF pass; CR and LF do not, since they would start
        // a new header line.
        TCHAR c = value.char_at(i);
        if ((c < 0x20 && c != L'\t') || c == 0x7F || c > 0xFF)
            return false;
    }
    // A name already present has its value replaced: setting "Accept" and then "ACCEPT" leaves one
    // field with the second value.
    if (XrHttpHeaderField* field = find_field(request_headers, name)) {
        field->value = value;
        return true;
    }
    std::unique_ptr<XrHttpHeaderField> field(new (std::nothrow) XrHttpHeaderField);
    if (field == nullptr)
        return false;
    field->name = name;
    field->name.to_upper();
    field->value = value;
    return request_headers.append(std::move(field));
}

bool XrHttpRequestImpl::get_request_header(const XrString& name, XrString& value)
{
    return copy_value(request_headers, name, value);
}

bool XrHttpRequestImpl::get_response_header(const XrString& name, XrString& value)
{
    // Repeated and continued fields are gathered outside the list, so they are copied into it
    // before the lookup.
    settle_values();
    return copy_value(response_headers, name, value);
}

bool XrHttpRequestImpl::set_body(const BYTE* bytes, int length)
{
    // Refused once started, because the client may already be sending from the old bytes.
    if (started)
        return false;
    // Only the pointer is kept, so the caller's bytes must stay in place until the request has
    // ended; a redirect may send them a second time.
    body = bytes;
    // A null pointer with a positive length counts as an empty body. A negative length is kept and
    // means that no Content-length is sent.
    body_length = bytes != nullptr || length <= 0 ? length : 0;
    body_sent = 0;
    return true;
}

void XrHttpRequestImpl::start()
{
    if (started || destroyed)
        return;
    started = true;
    client->wake();
}

// ---- for the client

void XrHttpRequestImpl::abort(XrHttpError code)
{
    // A request that has already ended or failed keeps its first error.
    if (finished || done)
        return;
    error = code;
    timed_out = true;
    done = true;
    wake();
}

// Called by the client once the redirect response has been read to its end. It puts the request
// back to its state before sending, but with the new URL.
void XrHttpRequestImpl::restart_redirected()
{
    url_text = redirect_url;
    parse_url(url_text, url);
    if (url.port == 0)
        url.port = 80;
    // After a 303 the new request is a GET without a body; a HEAD stays a HEAD. The other
    // redirects keep the method and send the body again from its start. This needs the old status,
    // so it comes before reset_response.
    if (status == 303 && method != XR_HTTP_HEAD) {
        method = XR_HTTP_GET;
        body = nullptr;
        body_length = 0;
    }
    body_sent = 0;
    // Destroyed by its owner since the redirect came: it still ends with 8.
    error = destroyed ? XR_HTTP_ERROR_DESTROYED : XR_HTTP_ERROR_NO_MEMORY;
    head_sent = false;
    // If the owner has destroyed the request meanwhile, st_wait_sent finds done set and ends it
    // instead of awaiting a new response.
    done = destroyed;
    redirected = false;
    finished = false;
    failure_reported = false;
    reset_response();
    interim_responses = 0;
    buffer_data = 0;
    state = &XrHttpRequestImpl::st_wait_sent;
    // The machine had finished with the redirect response, so it has to be put back on the run
    // queue.
    activate();
}

// ---- reading

XrFsmResult XrHttpRequestImpl::wait()
{
    wait_queue.add(this);
    return XR_FSM_SUSPEND;
}

// Every state that reads the socket asks here first. On false, result holds what the state must
// return: the way to st_failed, or parking until the client reports the socket readable.
bool XrHttpRequestImpl::ready_to_read(XrFsmResult& result)
{
    if (done) {
        result = go(&XrHttpRequestImpl::st_failed);
        return false;
    }
    if (client->waiting_readable) {
        result = wait();
        return false;
    }
    return true;
}

int XrHttpRequestImpl::receive(int max)
{
    // New bytes go behind those already buffered. Callers must leave room, since a read of zero
    // bytes would look like a closed connection.
    int room = buffer_size - buffer_data;
    if (max < room)
        room = max;
    XR_ASSERT(room > 0);
    const int n = receive_into(buffer + buffer_data, room);
    if (n > 0)
        buffer_data += n;
    return n;
}

int XrHttpRequestImpl::receive_into(BYTE* to, int max)
{
    XrStreamSocketObs* socket = client->socket.get();
    return socket != nullptr ? note_receive(socket->receive(to, max, nullptr)) : XR_SOCKET_ERROR;
}

int XrHttpRequestImpl::receive_to_file(XrFile* file, int max)
{
    XrStreamSocketObs* socket = client->socket.get();
    if (socket == nullptr)
        return XR_SOCKET_ERROR;
    // The bytes go from the socket through the pipe into the file without passing the buffer, at
    // most one pipe's capacity at a time.
    const int n = note_receive(socket->receive_to_pipe(body_pipe, std::min(max, body_pipe.get_capacity())));
    if (n > 0) {
        // Counted even if the append fails, because the bytes have left the socket and the place
        // in the body has moved on. The listener learns of the failure from data_stored.
        received += n;
        const bool written = file->append_from_pipe(body_pipe.get_read_end(), static_cast<std::uint32_t>(n)) ==
                             XrFile::OK;
        // Bytes a failed append left in the pipe go with it.
        if (!written)
            body_pipe.close();
        listener->data_stored(this, n, written);
    }
    return n;
}

// Each socket read reports here. An empty socket makes ready_to_read park the machine, and
// arriving bytes restart the idle time-out; 0 and errors pass through for the caller to judge.
int XrHttpRequestImpl::note_receive(int n)
{
    if (n == XR_SOCKET_WOULD_BLOCK) {
        client->waiting_readable = true;
    } else if (n > 0) {
        client->note_activity();
        if (listener != nullptr)
            listener->bytes_arrived(this, n);
    }
    return n;
}

XrFsmResult XrHttpRequestImpl::after_read(int n, State next)
{
    // The state is unchanged, so the next step runs it again and its ready_to_read does the
    // waiting.
    if (n == XR_SOCKET_WOULD_BLOCK)
        return XR_FSM_CONTINUE;
    if (n < 0)
        return fail(XR_HTTP_ERROR_IO);
    // The callers are all in the middle of a body whose end is known, so a close here means that
    // it was cut short.
    if (n == 0)
        return go(&XrHttpRequestImpl::st_bad_response);
    return go(next);
}

XrHttpRequestImpl::LineResult XrHttpRequestImpl::read_line(int& length)
{
    for (;;) {
        // The line stays at the start of the buffer, and length includes its LF, until
        // consume_line removes it. Buffered bytes are searched before the socket is read, so
        // several lines from one read need no further one.
        const void* lf = std::memchr(buffer, '\n', static_cast<size_t>(buffer_data));
        if (lf != nullptr) {
            length = static_cast<int>(static_cast<const BYTE*>(lf) - buffer) + 1;
            return line_ok;
        }
        if (buffer_data == buffer_size)
            return line_full;
        int n = receive(buffer_size);
        if (n == XR_SOCKET_WOULD_BLOCK)
            return line_wait;
        if (n == 0)
            return line_closed;
        if (n < 0)
            return line_error;
    }
}

void XrHttpRequestImpl::consume_line(int pos)
{
    XR_ASSERT_MSG(pos > 0, "pos > 0");
    XR_ASSERT_MSG(pos <= buffer_data, "(size_t) pos <= buffer_data");
    // Moves the rest to the front, so the next line starts at buffer[0]: with 100 bytes buffered
    // and pos 40, 60 remain.
    std::memmove(buffer, buffer + pos, static_cast<size_t>(buffer_data - pos));
    buffer_data -= pos;
}

// Used for a redirect and between interim replies. The buffer is left alone, because after an
// interim reply it may already hold the start of the next head.
void XrHttpRequestImpl::reset_response()
{
    stash_data = 0;
    response_headers.delete_all();
    response_index.clear();
    values_pending = false;
    transfer_codings.remove_all();
    head_lines = 0;
    head_bytes = 0;
    // It points into response_index, which has just been emptied.
    last_field = nullptr;
    status = 0;
    major = 0;
    minor = 0;
    content_length = -1;
    received = 0;
    chunk_size = 0;
    chunk_pos = 0;
    connection_ended = false;
    simple_response = false;
    dropped = 0;
}

bool XrHttpRequestImpl::parse_status_line(int length)
{
    // "HTTP/" major "." minor, white space, three status digits.
    int p = 5;
    auto number = [&](int& value) {
        int start = p;
        value = 0;
        while (p < length && buffer[p] >= '0' && buffer[p] <= '9') {
            // Stops growing at four digits, so a long run of digits cannot overflow: 123456 ends
            // as 1234.
            if (value < 1000)
                value = value * 10 + (buffer[p] - '0');
            ++p;
        }
        return p > start;
    };
    if (!number(major) || p >= length || buffer[p] != '.')
        return false;
    ++p;
    if (!number(minor))
        return false;
    int space_start = p;
    while (p < length && is_space(buffer[p]))
        ++p;
    if (p == space_start)
        return false;
    int digits_start = p;
    // "HTTP/1.1 200 OK" gives 1, 1 and 200. The count of digits is checked too, so "2000" and
    // "099" are refused. The text after the status is not looked at.
    return number(status) && p - digits_start == 3 && status >= 100;
}

// On false, no_memory tells a failed allocation from a malformed line. The line still carries its
// line end, which trimming the value removes.
bool XrHttpRequestImpl::add_head_line(int length, bool& no_memory)
{
    const char* line = reinterpret_cast<const char*>(buffer);
    if (is_space(buffer[0])) {
        // A continuation of the last field.
        if (last_field == nullptr)
            return false;
        XrString text;
        text.assign_latin1(line, length);
        text.trim(white_space);
        last_field->value.append(L" ").append(text.c_str(), static_cast<size_t>(text.length()));
        values_pending = true;
        return true;
    }
    const void* colon = std::memchr(buffer, ':', static_cast<size_t>(length));
    if (colon == nullptr)
        return false;
    int name_length = static_cast<int>(static_cast<const BYTE*>(colon) - buffer);
    XrString name;
    name.assign_latin1(line, name_length);
    XrString value;
    value.assign_latin1(line + name_length + 1, length - name_length - 1);
    value.trim(white_space);
    name.to_upper();
    std::wstring key(name.c_str(), static_cast<size_t>(name.length()));
    const auto known = response_index.find(key);
    if (known != response_index.end()) {
        // A repeated field becomes one list: "Via: a" and "Via: b" give "a, b". The text grows in
        // the index entry and is copied into the field later, once, instead of at every line.
        known->second.value.append(L", ").append(value.c_str(), static_cast<size_t>(value.length()));
        last_field = &known->second;
        values_pending = true;
        return true;
    }
    std::unique_ptr<XrHttpHeaderField> field(new (std::nothrow) XrHttpHeaderField);
    if (field == nullptr) {
        no_memory = true;
        return false;
    }
    field->name = name;
    field->value = value;
    XrHttpHeaderField* added = field.get();
    if (!response_headers.append(std::move(field))) {
        no_memory = true;
        return false;
    }
    // The index entry holds a working copy of the value and a pointer to the field, which the
    // header list owns.
    const auto entry = response_index.emplace(
        std::move(key), FieldInProgress{added, std::wstring(value.c_str(), static_cast<size_t>(value.length()))});
    last_field = &entry.first->second;
    return true;
}

void XrHttpRequestImpl::settle_values()
{
    // The flag is set only when a value has grown since the last copy; a field that came once
    // already has its final value in the list.
    if (!values_pending)
        return;
    values_pending = false;
    for (auto& [name, entry] : response_index)
        entry.field->value.assign(entry.value.c_str(), static_cast<int>(entry.value.size()));
}

bool XrHttpRequestImpl::take_redirect(XrHttpError& failure)
{
    // The count is raised when a redirect is followed, so with a limit of 3 the fourth redirect in
    // a row fails.
    if (client->redirect_count >= XrHttpClientImpl::max_redirects) {
        failure = XR_HTTP_ERROR_REDIRECTS;
        return false;
    }
    failure = XR_HTTP_ERROR_BAD_RESPONSE;
    XrHttpHeaderField* location = find_field(response_headers, XrString(L"Location"));
    if (location == nullptr || location->value.is_empty())
        return false;
    XrString target;
    XrUrl parsed;
    // The location may be relative, so it is resolved against the present URL before its parts are
    // checked. Another scheme than http is refused.
    if (!resolve_url(url_text, location->value, target) || !url_text_is_safe(target) || !parse_url(target, parsed) ||
        parsed.host.is_empty() || !token_is(parsed.scheme, L"http"))
        return false;
    // Unless the owner allows any host, a redirect stays on the host (and
    // port) the request was made for: what another server sends is not what
    // was asked of this one.
    if (!any_host_redirects && (wide_stricmp(parsed.host.c_str(), url.host.c_str()) != 0 ||
                                (parsed.port != 0 ? parsed.port : 80) != url.port))
        return false;
    // Only noted here. The present URL stays in use until the body has been read and
    // restart_redirected takes over.
    redirect_url = target;
    redirected = true;
    return true;
}

// Decides where the body ends and whether the connection can be kept. Afterwards content_length is
// the body's size, or -1 when chunks or the end of the connection mark its end.
bool XrHttpRequestImpl::read_framing(XrHttpError& failure)
{
    if (simple_response) {
        // HTTP/0.9: the body runs to the end of the connection.
        client->close_after_request = true;
        content_length = -1;
        return true;
    }
    bool usable = true;
    if (XrHttpHeaderField* codings = find_field(response_headers, XrString(L"Transfer-Encoding"))) {
        for_each_token(codings->value, [&](const XrString& token) {
            if (token_is(token, L"chunked")) {
                if (!transfer_codings.append(coding_chunked) && usable) {
                    failure = XR_HTTP_ERROR_NO_MEMORY;
                    usable = false;
                }
            } else if (!token_is(token, L"identity")) {
                failure = XR_HTTP_ERROR_TRANSFER_CODING;
                usable = false;
            }
        });
    }
    if (!usable)
        return false;
    // From HTTP/1.1 on a connection stays open unless told otherwise; before that it closes unless
    // "keep-alive" is given. If both words appear, the last one counts.
    bool persistent = major > 1 || (major == 1 && minor >= 1);
    if (XrHttpHeaderField* connection = find_field(response_headers, XrString(L"Connection"))) {
        for_each_token(connection->value, [&](const XrString& token) {
            if (token_is(token, L"close"))
                persistent = false;
            else if (token_is(token, L"keep-alive"))
                persistent = true;
        });
    }
    if (!persistent)
        client->close_after_request = true;
    // Responses that never carry a body, whatever their head says.
    if (method == XR_HTTP_HEAD || status == 204 || status == 304) {
        transfer_codings.remove_all();
        content_length = 0;
        return true;
    }
    // A transfer coding takes precedence: Content-Length is then not even parsed.
    if (transfer_codings.get_num_items() == 0) {
        if (XrHttpHeaderField* length = find_field(response_headers, XrString(L"Content-Length"))) {
            if (!parse_content_length(length->value, content_length)) {
                failure = XR_HTTP_ERROR_BAD_RESPONSE;
                return false;
            }
        } else {
            content_length = -1;
            // With neither a coding nor a length, only the end of the connection marks the end of
            // the body.
            client->close_after_request = true;
        }
    }
    return true;
}

void XrHttpRequestImpl::deliver(const BYTE* bytes, int length)
{
    if (length <= 0)
        return;
    if (!redirected) {
        listener->data_received(this, bytes, length);
        return;
    }
    // The body of a redirect that is followed is read and dropped, up to its
    // bound: past it the request ends as the states next see it done.
    dropped += length;
    // Only marks the request, and keeps an error that is already set.
    if (dropped > max_dropped_body && !done) {
        error = XR_HTTP_ERROR_BAD_RESPONSE;
        done = true;
    }
}

// ---- states

XrFsmResult XrHttpRequestImpl::st_wait_sent()
{
    // Covers a request destroyed before it was started, for which st_failed makes no call to the
    // listener.
    if (destroyed || done)
        return go(&XrHttpRequestImpl::st_failed);
    if (!head_sent)
        return wait();
    return go(&XrHttpRequestImpl::st_read_head);
}

bool XrHttpRequestImpl::take_line(int& length, XrFsmResult& result, State when_full)
{
    // True only with a whole line in the buffer. Otherwise result is what the state must return,
    // and when_full lets each caller choose how an overlong line ends.
    if (!ready_to_read(result))
        return false;
    switch (read_line(length)) {
    case line_ok:
        return true;
    case line_wait:
        result = XR_FSM_CONTINUE;
        return false;
    case line_full:
        result = go(when_full);
        return false;
    case line_closed:
    case line_error:
        break;
    }
    result = go(&XrHttpRequestImpl::st_bad_response);
    return false;
}

XrFsmResult XrHttpRequestImpl::st_read_head()
{
    int length = 0;
    XrFsmResult result;
    if (!take_line(length, result, &XrHttpRequestImpl::st_line_too_long))
        return result;
    // Asked at every line, because the server may answer while the body is still being sent and
    // the deadline has not started.
    client->head_begun();
    head_bytes += length;
    if (head_bytes > max_head_bytes)
        return go(&XrHttpRequestImpl::st_line_too_long);
    if (head_lines == 0) {
        // The length is tested first, so memcmp does not look past a short line.
        if (length < 5 || std::memcmp(buffer, "HTTP/", 5) != 0) {
            // HTTP/0.9: no status line; what came is already the body.
            simple_response = true;
            status = 200;
            major = 0;
            minor = 9;
            // Nothing is consumed: all that is buffered, this line included, is body and is
            // delivered as such.
            received = buffer_data;
            ++head_lines;
            return go(&XrHttpRequestImpl::st_process_head);
        }
        if (!parse_status_line(length))
            return go(&XrHttpRequestImpl::st_bad_response);
        consume_line(length);
        ++head_lines;
        return XR_FSM_CONTINUE;
    }
    // An empty line, as CR LF or a bare LF, ends the head. Whatever is buffered behind it already
    // belongs to the body, hence the count in received.
    if (length < 3) {
        consume_line(length);
        settle_values();
        received = buffer_data;
        return go(&XrHttpRequestImpl::st_process_head);
    }
    bool no_memory = false;
    if (!add_head_line(length, no_memory))
        return go(no_memory ? &XrHttpRequestImpl::st_out_of_memory : &XrHttpRequestImpl::st_bad_response);
    consume_line(length);
    ++head_lines;
    return XR_FSM_CONTINUE;
}

XrFsmResult XrHttpRequestImpl::st_process_head()
{
    if (!simple_response && status < 200) {
        // An interim response (100 Continue and the like): the real one follows.
        if (++interim_responses > max_interim_responses)
            return fail(XR_HTTP_ERROR_IO);
        reset_response();
        return go(&XrHttpRequestImpl::st_read_head);
    }
    XrHttpError failure = XR_HTTP_ERROR_BAD_RESPONSE;
    // The framing is read for a followed redirect as well, since its body has to be passed over to
    // the end before the connection can be used again.
    if ((!simple_response && is_redirect_status(status) && !take_redirect(failure)) || !read_framing(failure))
        return fail(failure);
    if (redirected) {
        // Its body is dropped: not read at all when announced too long, and
        // read within the head's deadline, which runs on until it ends.
        if (content_length > max_dropped_body)
            return fail(XR_HTTP_ERROR_BAD_RESPONSE);
    } else {
        client->head_ended();
        listener->status_received(this, status);
    }
    // The listener may have destroyed the request from status_received.
    if (done)
        return go(&XrHttpRequestImpl::st_failed);
    int codings = transfer_codings.get_num_items();
    if (codings > 0 && *transfer_codings.get_item_ptr(codings - 1) == coding_chunked) {
        // The chunk states undo the last coding.
        transfer_codings.remove_item(codings - 1);
        return go(&XrHttpRequestImpl::st_chunk_size);
    }
    return go(&XrHttpRequestImpl::st_deliver_body);
}

XrFsmResult XrHttpRequestImpl::st_deliver_body()
{
    if (buffer_data > 0) {
        int n = buffer_data;
        if (content_length >= 0 && received > content_length) {
            // More came than announced: not this response's body, and the
            // connection can no longer be trusted.
            n -= static_cast<int>(received - content_length);
            received = content_length;
            client->close_after_request = true;
        }
        buffer_data = 0;
        deliver(buffer, n);
    }
    if (done)
        return go(&XrHttpRequestImpl::st_failed);
    // An announced length of 0, which HEAD, 204 and 304 also get, ends here without another read.
    if ((content_length >= 0 && received >= content_length) || connection_ended)
        return go(&XrHttpRequestImpl::st_done);
    return go(&XrHttpRequestImpl::st_read_body);
}

XrFsmResult XrHttpRequestImpl::st_read_body()
{
    XrFsmResult result;
    if (!ready_to_read(result))
        return result;
    // Taken only with an empty buffer, so bytes read earlier cannot be overtaken, and only when
    // more than a buffer's worth is still to come.
    if (buffer_data == 0 && content_length >= 0 && content_length - received > buffer_size) {
        // A long body of known length: read in large pieces, never past its
        // end, and appended to the listener's body file or handed on from
        // where it was read.
        const int most = static_cast<int>(std::min<std::int64_t>(content_length - received, stash_size));
        std::uint32_t room = 0;
        XrFile* file = redirected ? nullptr : listener->body_file(this, room);
        // The listener may have destroyed the request while it was asked for its file.
        if (done)
            return go(&XrHttpRequestImpl::st_failed);
        if (file != nullptr && room > 0 && body_pipe.open(stash_size)) {
            // Nothing is stashed: st_deliver_stash only goes on.
            return after_read(receive_to_file(file, static_cast<int>(std::min<std::uint32_t>(most, room))),
                              &XrHttpRequestImpl::st_deliver_stash);
        }
        // Allocated when the first long body needs it, and kept for the reads that follow.
        if (!stash)
            stash = std::make_unique_for_overwrite<BYTE[]>(stash_size);
        const int n = receive_into(stash.get(), most);
        if (n > 0)
            stash_data = n;
        return after_read(n, &XrHttpRequestImpl::st_deliver_stash);
    }
    for (;;) {
        std::int64_t room = buffer_size - buffer_data;
        // With 100 bytes announced and 70 received at most 30 are asked for, so the read stops at
        // the body's end.
        if (content_length >= 0 && content_length - received < room)
            room = content_length - received;
        if (room <= 0)
            return go(&XrHttpRequestImpl::st_deliver_body);
        int n = receive(static_cast<int>(room));
        if (n == XR_SOCKET_WOULD_BLOCK)
            return XR_FSM_CONTINUE;
        if (n < 0)
            return fail(XR_HTTP_ERROR_IO);
        if (n == 0) {
            // A close before the announced length is an error; without a length it is the normal
            // end of the body.
            if (content_length >= 0)
                return go(&XrHttpRequestImpl::st_bad_response);
            client->server_closed = true;
            connection_ended = true;
            return go(&XrHttpRequestImpl::st_deliver_body);
        }
        received += n;
    }
}

XrFsmResult XrHttpRequestImpl::st_deliver_stash()
{
    // In pieces of at most one buffer, as from the buffer.
    for (int pos = 0; pos < stash_data && !done;) {
        // Each piece is counted before it is handed over, and the loop stops as soon as the
        // listener destroys the request.
        const int n = std::min(stash_data - pos, buffer_size);
        received += n;
        deliver(stash.get() + pos, n);
        pos += n;
    }
    stash_data = 0;
    if (done)
        return go(&XrHttpRequestImpl::st_failed);
    if (received >= content_length)
        return go(&XrHttpRequestImpl::st_done);
    return go(&XrHttpRequestImpl::st_read_body);
}

XrFsmResult XrHttpRequestImpl::st_chunk_size()
{
    int length = 0;
    XrFsmResult result;
    if (!take_line(length, result, &XrHttpRequestImpl::st_line_too_long))
        return result;
    // Hex digits, then the end of the line or extensions after ';'.
    std::int64_t size = 0;
    int i = 0;
    int digit = 0;
    while (i < length && hex_digit_value(buffer[i], digit)) {
        // Checked after each digit, so the value cannot overflow however many digits come. "1A;x"
        // gives 1 * 16 + 10 = 26.
        size = size * 16 + digit;
        if (size > max_chunk_size)
            return go(&XrHttpRequestImpl::st_bad_response);
        ++i;
    }
    // The line ends in LF, which is no hex digit, so the loop stops inside it and buffer[i] can be
    // read. A line without any digit is refused.
    if (i == 0 || (buffer[i] != ';' && !is_space(buffer[i])))
        return go(&XrHttpRequestImpl::st_bad_response);
    consume_line(length);
    chunk_size = size;
    chunk_pos = 0;
    if (size == 0)
        return go(&XrHttpRequestImpl::st_chunk_trailer);
    return go(&XrHttpRequestImpl::st_chunked_data);
}

XrFsmResult XrHttpRequestImpl::st_chunked_data()
{
    if (buffer_data > 0) {
        std::int64_t left = chunk_size - chunk_pos;
        // With 10 bytes of the chunk left and 30 buffered, 10 are delivered and the other 20, the
        // chunk's line end and what follows it, move to the front.
        int n = left < buffer_data ? static_cast<int>(left) : buffer_data;
        chunk_pos += n;
        received += n;
        deliver(buffer, n);
        std::memmove(buffer, buffer + n, static_cast<size_t>(buffer_data - n));
        buffer_data -= n;
    }
    if (done)
        return go(&XrHttpRequestImpl::st_failed);
    if (chunk_pos == chunk_size)
        return go(&XrHttpRequestImpl::st_chunk_end);
    // The chunk is unfinished, so all that was buffered has gone into it and the next read has the
    // whole buffer.
    XR_ASSERT(buffer_data == 0);
    return go(&XrHttpRequestImpl::st_chunked_read);
}

XrFsmResult XrHttpRequestImpl::st_chunked_read()
{
    XrFsmResult result;
    if (!ready_to_read(result))
        return result;
    return after_read(receive(buffer_size), &XrHttpRequestImpl::st_chunked_data);
}

XrFsmResult XrHttpRequestImpl::st_chunk_end()
{
    int length = 0;
    XrFsmResult result;
    if (!take_line(length, result, &XrHttpRequestImpl::st_bad_response))
        return result;
    // The data must be followed by exactly CR LF; a bare LF or any other byte means that the
    // chunk's size was wrong.
    if (length != 2 || buffer[0] != '\r')
        return go(&XrHttpRequestImpl::st_bad_response);
    consume_line(length);
    return go(&XrHttpRequestImpl::st_chunk_size);
}

XrFsmResult XrHttpRequestImpl::st_chunk_trailer()
{
    int length = 0;
    XrFsmResult result;
    if (!take_line(length, result, &XrHttpRequestImpl::st_line_too_long))
        return result;
    consume_line(length);
    // An empty line ends the response. Trailer fields before it are read and dropped; they do not
    // reach the response headers.
    if (length <= 2)
        return go(&XrHttpRequestImpl::st_done);
    // Added to the bytes of the head, so head and trailer together stay within one limit.
    head_bytes += length;
    if (head_bytes > max_head_bytes)
        return go(&XrHttpRequestImpl::st_line_too_long);
    return XR_FSM_CONTINUE;
}

XrFsmResult XrHttpRequestImpl::st_line_too_long()
{
    return fail(XR_HTTP_ERROR_LINE_TOO_LONG);
}

XrFsmResult XrHttpRequestImpl::st_bad_response()
{
    return fail(XR_HTTP_ERROR_BAD_RESPONSE);
}

XrFsmResult XrHttpRequestImpl::st_out_of_memory()
{
    return fail(XR_HTTP_ERROR_NO_MEMORY);
}

XrFsmResult XrHttpRequestImpl::st_failed()
{
    // Otherwise st_wait_request_end would send the request again instead of ending it.
    redirected = false;
    if (started) {
        // What is left on the connection belongs to no one.
        client->close_after_request = true;
        // The listener hears of a failure once, even if this state is reached again.
        if (!failure_reported) {
            failure_reported = true;
            listener->request_failed(this, error);
        }
    }
    return go(&XrHttpRequestImpl::st_done);
}

XrFsmResult XrHttpRequestImpl::st_done()
{
    // Set before the wake, because st_wait_request_end goes back to waiting while it is false.
    // After this the client deletes the request or restarts it for a redirect.
    finished = true;
    client->wake();
    return XR_FSM_FINISH;
}
