/*
 * Sends one RPC at a time as an HTTP POST with form-encoded parameters and decodes the
 * form-encoded reply into the same call object. XrRpcCall keeps both lists and does the encoding,
 * while XrUpdateRpcClient is a scheduler thread that goes through st_idle, st_call, st_sent and
 * st_complete, with st_error as the way to st_complete for a call that could not start. The HTTP
 * callbacks share ok and reply_buffer with these states, and request_done resumes the thread. The
 * caller owns the call object and must keep it until rpc_done.
 */
#include "common/update/xr_updaterpcclient.h"

#include "common/os/xr_eventloopbase.h"
#include "common/misc/xr_textutil.h"
#include "common/update/xr_updatefiles.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

XrString widen(const char* text)
{
    return XrString(text != nullptr ? text : "");
}

} // namespace

// ---- XrRpcCall

XrRpcCall::XrRpcCall(const XrString& path_) : path(path_) {}

XrRpcCall::~XrRpcCall()
{
    delete_list(params);
    delete_list(reply);
}

// The pointer is taken by reference, so the owner's list is null afterwards.
void XrRpcCall::delete_list(XrRpcParam*& list)
{
    while (list != nullptr) {
        XrRpcParam* next = list->next;
        delete list;
        list = next;
    }
}

XrRpcParam* XrRpcCall::find(XrRpcParam* list, const XrString& key)
{
    for (XrRpcParam* p = list; p != nullptr; p = p->next) {
        if (p->key == key)
            return p;
    }
    return nullptr;
}

bool XrRpcCall::insert(XrRpcParam*& list, const XrString& key, const BYTE* bytes, int length)
{
    // A key occurs once per list: a second insert with the same key fails and leaves the first
    // value alone. Null bytes are accepted only with length 0.
    if (length < 0 || (length > 0 && bytes == nullptr) || find(list, key) != nullptr)
        return false;
    std::unique_ptr<XrRpcParam> param(new (std::nothrow) XrRpcParam);
    // The extra byte holds a terminating zero that length does not count, so "abc" takes 4 bytes
    // with length 3. get_reply_string relies on it to hand out the value as a C string.
    std::unique_ptr<BYTE[]> value(new (std::nothrow) BYTE[static_cast<size_t>(length) + 1]);
    if (param == nullptr || value == nullptr)
        return false;
    if (length > 0)
        std::memcpy(value.get(), bytes, static_cast<size_t>(length));
    value[length] = 0;
    param->value = value.release(); // the parameter's destructor frees it
    param->length = length;
    param->key = key;
    // New entries go to the head, so parameters are encoded in reverse order of adding: a, then b,
    // is sent as b=...&a=...
    param->next = list;
    list = param.release(); // the list's, freed by delete_list
    return true;
}

bool XrRpcCall::add_string_param(const char* key, const char* value)
{
    const char* v = value != nullptr ? value : "";
    return insert(params, widen(key), reinterpret_cast<const BYTE*>(v), static_cast<int>(std::strlen(v)));
}

bool XrRpcCall::add_binary_param(const char* key, const BYTE* bytes, int length)
{
    return insert(params, widen(key), bytes, length);
}

bool XrRpcCall::add_text_param(const char* key, const XrString& value)
{
    int n = value.length();
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[static_cast<size_t>(n) + 1]);
    if (bytes == nullptr)
        return false;
    const TCHAR* text = value.c_str();
    // Only the low 8 bits of each character are kept: 0x0141 becomes 0x41, the letter A.
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<BYTE>(text[i] & 0xFF);
    return insert(params, widen(key), bytes.get(), n);
}

bool XrRpcCall::add_int_param(const char* key, int value)
{
    // Enough for the longest 32-bit value, -2147483648, with its 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return add_string_param(key, text);
}

bool XrRpcCall::add_unsigned_param(const char* key, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u", value);
    return add_string_param(key, text);
}

bool XrRpcCall::add_reply_value(const XrString& key, const BYTE* bytes, int length)
{
    return insert(reply, key, bytes, length);
}

bool XrRpcCall::get_reply_value(const char* key, const BYTE*& bytes, int& length) const
{
    XrRpcParam* p = find(reply, widen(key));
    if (p == nullptr)
        return false;
    // The bytes still belong to the reply list, so the pointer is valid only as long as the call
    // exists.
    bytes = p->value;
    length = p->length;
    return true;
}

bool XrRpcCall::get_reply_string(const char* key, const char*& value) const
{
    XrRpcParam* p = find(reply, widen(key));
    if (p == nullptr)
        return false;
    value = reinterpret_cast<const char*>(p->value);
    return true;
}

bool XrRpcCall::get_reply_unsigned(const char* key, unsigned& value) const
{
    const BYTE* bytes;
    int length;
    if (!get_reply_value(key, bytes, length))
        return false;
    // An empty value passes the loop untouched and yields 0 with true.
    unsigned result = 0;
    for (int i = 0; i < length; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9')
            return false;
        unsigned digit = bytes[i] - '0';
        // Tested before multiplying, so the result cannot wrap. With 32 bits and 429496729 read so
        // far, a 5 is accepted and gives 4294967295, while a 6 lowers the limit to 429496728 and
        // is refused.
        if (result > (UINT_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

bool XrRpcCall::encode_char(XrByteArray& out, int code)
{
    // Characters with a meaning in URLs, forms or markup; "%" and "&" too, as
    // the reply decoder and the server's form decoder read them as an escape
    // and a separator.
    static const char escaped[] = "\t \"%&()+,/:;<=>?@[]\\{}";
    char text[16];
    // A negative code, as from a signed 8-bit character, is folded to its byte value: -28 becomes
    // 228 and goes out as that raw byte.
    if (code < 0)
        code &= 0xFF;
    // Must come before the strchr test, which looks at the low byte only: 0x0125 would be taken
    // for "%" (0x25). 0x20AC is written as %u20AC.
    if (code >= 256) {
        std::snprintf(text, sizeof(text), "%%u%04X", static_cast<unsigned>(code));
        return out.append(text);
    }
    // A space is written as %20 and a plus sign as %2B. Code 0 is caught by the first test; strchr
    // would match it with the terminator of the list.
    if (code < 32 || std::strchr(escaped, code) != nullptr) {
        std::snprintf(text, sizeof(text), "%%%02X", static_cast<unsigned>(code));
        return out.append(text);
    }
    return out.append_byte(static_cast<BYTE>(code));
}

bool XrRpcCall::encode_param(XrByteArray& out, const XrString& key, const BYTE* value, int length)
{
    const TCHAR* k = key.c_str();
    for (int i = 0, n = key.length(); i < n; ++i) {
        if (!encode_char(out, static_cast<int>(k[i])))
            return false;
    }
    if (!out.append_byte('='))
        return false;
    // Value bytes stay below 256, so the %u form can occur only in keys.
    for (int i = 0; i < length; ++i) {
        if (!encode_char(out, value[i]))
            return false;
    }
    return true;
}

bool XrRpcCall::encode_params(XrByteArray& body) const
{
    for (XrRpcParam* p = params; p != nullptr; p = p->next) {
        if (p != params && !body.append_byte('&'))
            return false;
        if (!encode_param(body, p->key, p->value, p->length))
            return false;
    }
    return true;
}

// Splits the reply into key=value pairs and adds each decoded pair to the reply list. A rest
// without "=", a broken escape or a repeated key gives false, and the pairs added before that stay
// in the list.
bool XrRpcCall::decode_reply(const BYTE* bytes, int length)
{
    XrByteArray key_bytes;
    XrByteArray value_bytes;
    int pos = 0;
    while (pos < length) {
        const BYTE* start = bytes + pos;
        int rest = length - pos;
        const BYTE* eq = static_cast<const BYTE*>(std::memchr(start, '=', static_cast<size_t>(rest)));
        if (eq == nullptr)
            return false;
        int key_len = static_cast<int>(eq - start);
        const BYTE* value = eq + 1;
        int value_rest = rest - key_len - 1;
        const BYTE* amp = static_cast<const BYTE*>(std::memchr(value, '&', static_cast<size_t>(value_rest)));
        int value_len = amp != nullptr ? static_cast<int>(amp - value) : value_rest;
        if (!xr_form_decode(start, key_len, key_bytes) || !xr_form_decode(value, value_len, value_bytes))
            return false;
        XrString key(reinterpret_cast<const char*>(key_bytes.get_items()), key_bytes.get_num_items());
        if (!add_reply_value(key, value_bytes.get_items(), value_bytes.get_num_items()))
            return false;
        // Skips the key, "=", the value and the "&" if there was one. In "a=1&b=22" the first
        // round moves pos from 0 to 4 and the second to 8, the end; a trailing "&" is therefore
        // accepted.
        pos += key_len + 1 + value_len + (amp != nullptr ? 1 : 0);
    }
    return true;
}

// ---- XrUpdateRpcClient

XrUpdateRpcClient::XrUpdateRpcClient(XrFsm* fsm_, XrEventloopBase* loop_)
    : XrFsmThread(fsm_, "UpdateRpcClient"), loop(loop_), wait_queue(fsm_), reply_buffer(16, 0),
      state(&XrUpdateRpcClient::st_idle)
{
    // The thread is not run here, so the server, proxy and listener can be set before its first
    // step.
    activate();
}

XrUpdateRpcClient::~XrUpdateRpcClient()
{
    body.reset();
    if (http_client != nullptr)
        http_client->destroy();
}

void XrUpdateRpcClient::call(XrRpcCall* c)
{
    // The second call is refused from within this method, and the one under way goes on
    // undisturbed.
    if (current != nullptr) {
        if (listener != nullptr)
            listener->rpc_done(false, c);
        return;
    }
    current = c;
    wake();
}

void XrUpdateRpcClient::quit()
{
    quit_flag = true;
    wake();
}

void XrUpdateRpcClient::wake()
{
    // In neither case is a wake needed, because st_idle looks at current and quit_flag again when
    // the thread gets back there.
    if (thread_queue == &wait_queue)
        wait_queue.wake_one();
    else if (thread_queue != nullptr)
        fsm->run(); // not stepped yet since construction
}

XrFsmResult XrUpdateRpcClient::step()
{
    return (this->*state)();
}

void XrUpdateRpcClient::finished()
{
    delete this;
}

XrFsmResult XrUpdateRpcClient::st_idle()
{
    // quit_flag is read only in this state, so a request already started is completed and reported
    // before the thread ends.
    if (quit_flag) {
        // A call handed over together with quit is dropped.
        current = nullptr;
        state = &XrUpdateRpcClient::st_final;
        return XR_FSM_CONTINUE;
    }
    if (current == nullptr) {
        wait_queue.add(this);
        return XR_FSM_SUSPEND;
    }
    // The HTTP client is made for the first call and reused. The proxy is applied only at that
    // moment, so it must be set before the first call.
    if (http_client == nullptr) {
        http_client = XrHttpClient::create(fsm, loop);
        if (http_client == nullptr) {
            state = &XrUpdateRpcClient::st_error;
            return XR_FSM_CONTINUE;
        }
        if (proxy_host.length() > 0)
            http_client->set_proxy(proxy_host, proxy_port);
    }
    state = &XrUpdateRpcClient::st_call;
    return XR_FSM_CONTINUE;
}

XrFsmResult XrUpdateRpcClient::st_call()
{
    // Set in advance, so that every early return below ends in st_error; only a request about to
    // start replaces it.
    state = &XrUpdateRpcClient::st_error;
    // A path that does not fit is an error, not a shortened path.
    XrString url;
    // The limit lies above max_url, so a text cut off by format is still longer than max_url and
    // fails the test below.
    url.format(max_url + 2, L"http://%ls:%u%ls", server_host.c_str(), static_cast<unsigned>(server_port),
               current->get_path().c_str());
    if (url.length() > max_url)
        return XR_FSM_CONTINUE;
    body = std::unique_ptr<XrByteArray>(new (std::nothrow) XrByteArray(64, 0));
    if (body == nullptr || !current->encode_params(*body))
        return XR_FSM_CONTINUE;
    XrHttpRequest* request = http_client->create_request(url, XR_HTTP_POST, this, 0);
    if (request == nullptr)
        return XR_FSM_CONTINUE;
    if (!request->set_header(XrString("Connection"), XrString("close")) ||
        !request->set_body(body->get_items(), body->get_num_items())) {
        // This request was never started, so it is destroyed here.
        request->destroy();
        return XR_FSM_CONTINUE;
    }
    // All of this precedes start, since callbacks may arrive before it returns: setting ok
    // afterwards would wipe out a failure already noted.
    set_in_async_call(true);
    thread_async_wait = true;
    state = &XrUpdateRpcClient::st_sent;
    ok = true;
    request->start();
    return take_wait_result();
}

XrFsmResult XrUpdateRpcClient::st_sent()
{
    state = &XrUpdateRpcClient::st_complete;
    return XR_FSM_CONTINUE;
}

XrFsmResult XrUpdateRpcClient::st_error()
{
    ok = false;
    state = &XrUpdateRpcClient::st_complete;
    return XR_FSM_CONTINUE;
}

XrFsmResult XrUpdateRpcClient::st_complete()
{
    // The call is released and the state reset before the listener is told, so it can hand over
    // the next call from within rpc_done. The finished call is not touched afterwards, because the
    // listener may have freed it.
    XrRpcCall* done = current;
    bool result = ok;
    current = nullptr;
    body.reset();
    reply_buffer.remove_all();
    state = &XrUpdateRpcClient::st_idle;
    if (listener != nullptr)
        listener->rpc_done(result, done);
    return XR_FSM_CONTINUE;
}

XrFsmResult XrUpdateRpcClient::st_final()
{
    return XR_FSM_FINISH;
}

void XrUpdateRpcClient::request_failed(XrHttpRequest*, XrHttpError)
{
    ok = false;
}

void XrUpdateRpcClient::status_received(XrHttpRequest*, int status)
{
    // A status such as 302 or 404 fails the call, and data_received then ignores the reply body.
    if (status < 200 || status > 299)
        ok = false;
}

void XrUpdateRpcClient::data_received(XrHttpRequest* request, const BYTE* bytes, int length)
{
    if (!ok)
        return;
    // The buffer doubles as the reply grows (appending to an exact fit
    // would copy the reply once for every piece).
    const int needed = reply_buffer.get_num_items() + (length > 0 ? length : 0);
    // With 60 bytes held, a capacity of 64 and 10 more arriving, 70 are needed and the capacity
    // becomes 128. Growth stops at max_reply_bytes, and a piece that would pass that limit causes
    // none.
    if (length <= max_reply_bytes - reply_buffer.get_num_items() && needed > reply_buffer.get_capacity())
        reply_buffer.set_capacity(std::min(std::max(needed, 2 * reply_buffer.get_capacity()), max_reply_bytes));
    // A piece over the limit, or one that cannot be stored, fails the call and discards what was
    // collected.
    if (length > max_reply_bytes - reply_buffer.get_num_items() || !reply_buffer.append(bytes, length)) {
        ok = false;
        reply_buffer.remove_all();
        // The rest is not read: the request ends now.
        if (request != nullptr)
            request->destroy();
    }
}

void XrUpdateRpcClient::request_done(XrHttpRequest*)
{
    // An empty reply is a success without values. Decoding has to happen here, while current and
    // reply_buffer are still set, as st_complete clears both.
    if (ok && reply_buffer.get_num_items() > 0 &&
        !current->decode_reply(reply_buffer.get_items(), reply_buffer.get_num_items()))
        ok = false;
    // Resumed from the main loop, once the http client has deleted the
    // request: the owner may quit from rpc_done, which destroys the client.
    if (loop != nullptr)
        post_async_callback(loop);
    else
        thread_async_callback();
}
