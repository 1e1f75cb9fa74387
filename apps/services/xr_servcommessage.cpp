/*
 * Carries one exchange from a queued request to at most one report to its client. The machine
 * waits in st_send until start, posts the compressed bag and suspends; while it sleeps, the HTTP
 * listener methods feed the reply decoder, re-arm the timer and record the first failure.
 * request_done then wakes it, and st_receive evaluates the reply or hands over to st_fail. An
 * exchange leaves the pending list before event 11 goes out, and its client hears last. An aborted
 * one passes to st_done without a report of its own; execute therefore reports a time-out itself.
 */
#include "apps/services/xr_servcommessage.h"

#include "apps/services/xr_servcom.h"
#include "apps/services/xr_servcomreply.h"
#include "common/ber/xr_propertybag.h"
#include "common/ber/xr_streams.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_text.h"
#include "common/os/xr_eventloopbase.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

// ServCom error codes of the HTTP client's error numbers.
int error_code_of(XrHttpError http_error)
{
    // The numbers not listed, XR_HTTP_ERROR_BAD_RESPONSE among them, give 18, the code execute
    // also passes for a time-out.
    switch (http_error) {
    case XR_HTTP_ERROR_RESOLVE:
        return 4;
    case XR_HTTP_ERROR_RESOLVER:
        return 20;
    case XR_HTTP_ERROR_CONNECT:
        return 5;
    default:
        return 18;
    }
}

// The zlib stream of the bag's BER encoding; false when it cannot be made
// (the stream is empty then: even an empty bag encodes to two bytes).
bool compress_bag(const XrPropertyBag& bag, XrByteArray& out)
{
    XrBagInputStream stream(bag);
    std::size_t size = 0;
    stream.get_size(&size);
    const BYTE* bytes = stream.read(&size);
    // The byte array counts in int, so an encoding above INT_MAX is refused before the cast could
    // change its size.
    return bytes != nullptr && size > 0 && size <= INT_MAX && out.set(bytes, static_cast<int>(size));
}

// A line on standard error for each exchange that failed.
void log_failure(const XrString& url, int status, const XrString& details)
{
    std::fprintf(stderr, "kestrova-navigator: service channel: %s failed (status %d): %s\n", xr_utf8(url).c_str(),
                 status, xr_utf8(details).c_str());
}

// The steady clock does not follow changes of the system time, so these neither shorten nor
// prolong a deadline.
std::int64_t monotonic_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

XrServComMessage::XrServComMessage(XrFsm* fsm_, const XrString& url_, XrPropertyBag* request_bag_,
                                   XrServComImplementation* channel_, XrHttpClient* http_client_,
                                   XrServComClient* client_, const XrString* busy_text_)
    : XrFsmThread(fsm_, "ServComMessage"),
      wait_queue(fsm_),
      url(url_),
      request_bag(request_bag_),
      channel(channel_),
      loop(channel_ != nullptr ? channel_->get_loop() : nullptr),
      http_client(http_client_),
      client(client_),
      state(&XrServComMessage::st_send)
{
    if (busy_text_ != nullptr)
        busy_text = new XrString(*busy_text_);
}

XrServComMessage::~XrServComMessage()
{
    XR_ASSERT(http_request == 0);
    // A timer left in the loop would call execute on a deleted object.
    disarm_timeout();
    // st_send clears request_bag once the body is made, so this frees the bag of an exchange that
    // ended earlier.
    delete request_bag;
    delete busy_text;
}

void XrServComMessage::start()
{
    // The flag serves a machine that has not reached its wait queue yet: st_send then finds it set
    // and does not wait.
    started = true;
    if (thread_queue == &wait_queue)
        wait_queue.wake_one();
}

void XrServComMessage::abort()
{
    is_finished = true;
    disarm_timeout();
    XrHttpRequest* request = http_request;
    // Cleared before destroy, because request_done takes a null http_request as the sign of an
    // abort and moves the machine to st_done.
    http_request = nullptr;
    if (request != nullptr) {
        // Its request_done wakes the machine, which then ends (this object
        // may be gone when destroy returns).
        request->destroy();
    } else if (thread_queue == &wait_queue) {
        // Still waiting for start: st_send runs again, sees is_finished and ends without sending.
        wait_queue.wake_one();
    }
}

XrFsmResult XrServComMessage::step()
{
    return (this->*state)();
}

XrFsmResult XrServComMessage::st_send()
{
    if (is_finished) {
        state = &XrServComMessage::st_done;
        return XR_FSM_CONTINUE;
    }
    if (!started) {
        wait_queue.add(this);
        return XR_FSM_SUSPEND;
    }
    // Failures in this state leave http_error at its initial XR_HTTP_ERROR_NO_MEMORY, which
    // st_fail reports as code 18.
    if (http_client == nullptr || request_bag == nullptr || url.is_empty()) {
        state = &XrServComMessage::st_fail;
        return XR_FSM_CONTINUE;
    }
    XrHttpRequest* request = http_client->create_request(url, XR_HTTP_POST, this, 0);
    if (request == nullptr) {
        state = &XrServComMessage::st_fail;
        return XR_FSM_CONTINUE;
    }
    if (!request->set_header(XrString("User-Agent"), XrString("Kestrova Client")) ||
        !request->set_header(XrString("Connection"), XrString("close")) ||
        !compress_bag(*request_bag, request_body) ||
        !request->set_body(request_body.get_items(), request_body.get_num_items())) {
        request->destroy(); // not started: dropped silently
        state = &XrServComMessage::st_fail;
        return XR_FSM_CONTINUE;
    }
    delete request_bag;
    request_bag = nullptr;
    http_request = request;
    if (busy_text != nullptr)
        channel->show_busy(*busy_text);
    // With the default time-out of 90 s the deadline lies 90 * 1000 * 10 = 900,000 ms ahead, or 15
    // minutes. A time-out of 0 gives no deadline either.
    deadline_ms = channel->get_timeout() == 0
                      ? 0
                      : monotonic_ms() + std::int64_t{1000} * channel->get_timeout() * deadline_timeouts;
    arm_timeout();
    // The next state and the wait flags are set before start, so that a request_done arriving
    // during that call finds them: it may change the state, and it wakes the machine only while
    // thread_in_async_call is set.
    state = &XrServComMessage::st_receive;
    set_in_async_call(true);
    thread_async_wait = true;
    request->start();
    return take_wait_result();
}

XrFsmResult XrServComMessage::st_receive()
{
    // An abort that comes after request_done but before this step finds no request to destroy and
    // leaves only the flag, which is honoured here.
    if (is_finished) {
        state = &XrServComMessage::st_done;
        return XR_FSM_CONTINUE;
    }
    disarm_timeout();
    if (http_failure) {
        state = &XrServComMessage::st_fail;
        return XR_FSM_CONTINUE;
    }
    XrPropertyBag* reply = reply_decoder.finish();
    state = &XrServComMessage::st_done;
    bag_received(reply);
    return XR_FSM_CONTINUE;
}

XrFsmResult XrServComMessage::st_fail()
{
    state = &XrServComMessage::st_done;
    const int code = error_code_of(http_error);
    XrString title = servcom_error_text(code);
    XrString details;
    // The text carries the HTTP client's own number, while the client's error_code is the mapped
    // one: a failed connect is reported as 5 with the raw number in the details.
    details.format(100, L"%s : Code = %d", title.c_str(), static_cast<int>(http_error));
    log_failure(url, XR_SERVCOM_HTTP_FAILED, details);
    // Off the list first, because event 11 starts the next pending exchange.
    channel->remove_pending(this);
    channel->notify_clients(XR_SERVCOM_EXCHANGE_ENDED);
    if (client != nullptr)
        client->reply_received(XR_SERVCOM_HTTP_FAILED, code, title, details, 0, 0, 0, nullptr);
    return XR_FSM_CONTINUE;
}

XrFsmResult XrServComMessage::st_done()
{
    return XR_FSM_FINISH;
}

void XrServComMessage::bag_received(XrPropertyBag* reply)
{
    XR_ASSERT(http_failure == false);
    // A null reply is allowed and evaluates to status 4. The error code passed on below is 0 for
    // every outcome, so only the status and the texts tell a server error from a bad reply.
    XrServComReply r = servcom_evaluate_reply(reply);
    // The payload was taken out of the bag, so r.payload outlives it.
    delete reply;
    if (r.status != XR_SERVCOM_OK)
        log_failure(url, r.status, r.details);
    channel->remove_pending(this);
    channel->notify_clients(XR_SERVCOM_EXCHANGE_ENDED);
    if (client != nullptr)
        client->reply_received(r.status, 0, r.title, r.details, r.service_id, r.value_a, r.value_b, r.payload);
    else
        delete r.payload;
}

void XrServComMessage::request_failed(XrHttpRequest* /*request*/, XrHttpError error)
{
    if (http_failure)
        return; // the first cause stays: a request destroyed over the body cap then reports 8
    http_failure = true;
    http_error = error;
}

void XrServComMessage::status_received(XrHttpRequest* /*request*/, int /*status*/) {}

void XrServComMessage::data_received(XrHttpRequest* /*request*/, const BYTE* bytes, int length)
{
    if (is_finished || body_too_large)
        return;
    // The sum is 64 bits wide. The cap is 67,108,864 + 65,536 + 64 = 67,174,464 bytes; a body of
    // exactly that length still passes, and a piece that would exceed it is not written at all.
    if (reply_decoder.get_body_length() + length > servcom_max_body_length) {
        // Refused while it arrives, so that neither memory nor the spill
        // file grows past the cap; the exchange fails like a bad response.
        body_too_large = true;
        http_failure = true;
        http_error = XR_HTTP_ERROR_BAD_RESPONSE;
        disarm_timeout();
        // Unlike abort, this leaves http_request set, so request_done keeps st_receive as the next
        // state and the failure is reported through st_fail.
        if (http_request != nullptr)
            http_request->destroy(); // request_done follows and ends the exchange
        return;
    }
    arm_timeout();
    reply_decoder.write(bytes, length);
}

void XrServComMessage::bytes_arrived(XrHttpRequest* /*request*/, int /*count*/)
{
    // An exchange that is already ending gets no new timer.
    if (!is_finished && !body_too_large && !http_failure)
        arm_timeout();
}

void XrServComMessage::request_done(XrHttpRequest* /*request*/)
{
    if (http_request == nullptr)
        state = &XrServComMessage::st_done;
    // Makes is_running false, so a timer that fires before the machine's next step is ignored by
    // execute.
    http_request = nullptr;
    if (thread_in_async_call)
        thread_async_callback();
}

void XrServComMessage::arm_timeout()
{
    if (loop == nullptr)
        return;
    loop->remove_timeout(this, nullptr);
    if (channel->get_timeout() == 0)
        return;
    std::int64_t ms = std::int64_t{1000} * channel->get_timeout();
    // The wait is the shorter of the inactivity time-out and the time left to the deadline. With
    // 90 s set and 30,500 ms left, the timer gets 30 s and 500 ms; past the deadline it gets 0.
    if (deadline_ms != 0)
        ms = std::clamp<std::int64_t>(deadline_ms - monotonic_ms(), 0, ms);
    loop->add_timeout(static_cast<int>(ms / 1000), static_cast<int>(ms % 1000), this, nullptr);
}

void XrServComMessage::disarm_timeout()
{
    if (loop != nullptr)
        loop->remove_timeout(this, nullptr);
}

void XrServComMessage::execute(XrEventloopBase* /*loop*/, void* /*data*/)
{
    // A reply that has arrived completely is evaluated, not timed out.
    if (!is_running())
        return;
    // abort may delete this object, so the channel and client needed after it are copied to
    // locals, and url is logged before it.
    XrServComImplementation* ch = channel;
    XrServComClient* c = client;
    const bool past_deadline = deadline_ms != 0 && monotonic_ms() >= deadline_ms;
    // Names the limit that ran out: with a time-out of 90 s, 90 for inactivity and 900 for the
    // deadline.
    const int seconds = ch->get_timeout() * (past_deadline ? deadline_timeouts : 1);
    XrString title(static_cast<int>(R_STR_OPERATION_TIMEOUT));
    XrString details;
    details.format(100, L"%s (%d s)", title.c_str(), seconds);
    log_failure(url, XR_SERVCOM_TIMEOUT, details);
    ch->remove_pending(this);
    abort(); // may delete this
    ch->notify_clients(XR_SERVCOM_EXCHANGE_ENDED);
    if (c != nullptr)
        c->reply_received(XR_SERVCOM_TIMEOUT, 18, title, details, 0, 0, 0, nullptr);
}
