/*
 * Fetches one source at a time over HTTP as a cooperative thread that swings between an idle and a
 * sent state. start() leaves a source and an offset and wakes the thread; download() turns them
 * into a request and the thread then waits. The request's callbacks pass body bytes on to the
 * client, while a timer on the event loop watches that enough of them arrive. However the request
 * ends, request_done resumes the thread, and the sent step tells the client the outcome. The
 * object is deleted after both release() has been called and its thread has ended.
 */
#include "common/bgxfer/xr_bgxfer.h"
#include "common/fsm/xr_fsm.h"
#include "common/os/xr_eventhandler.h"
#include "common/os/xr_eventloopbase.h"
#include "common/update/xr_httpclient.h"

#include <cstdint>
#include <new>

#include <glib.h>

namespace {

class XrBgxferHttpQj final : public XrBgxferHttp, public XrFsmThread, public XrHttpRequestListener {
public:
    // The thread is made runnable at once; with no source yet, its first step parks it on
    // wait_queue until start() or release().
    XrBgxferHttpQj(XrFsm* f, XrEventloopBase* l, const XrString& host, int port, XrBgxferHttpClient* c,
                   const XrBgxferStallBound& s)
        : XrFsmThread(f, "BgxferHttpQj"), loop(l), proxy_host(host), proxy_port(port), client(c), stall(s),
          wait_queue(f)
    {
        activate();
    }

    ~XrBgxferHttpQj() override
    {
        // The loop holds a pointer to the embedded stall_timer, so an armed timeout has to go
        // before the object does.
        stop_watch();
        if (http_client != nullptr)
            http_client->destroy();
    }

    // request is cleared before destroy(), because the callbacks run from inside that call and
    // must not find a request to cancel again. The client hears of the end later, from the sent
    // step.
    void cancel() override
    {
        if (request != nullptr) {
            XrHttpRequest* r = request;
            request = nullptr;
            r->destroy(); // reports request_failed and request_done
        }
    }

    void release() override
    {
        released = true;
        // Cleared before cancel(), so that no callback set off by it reaches an owner that is
        // going away.
        client = nullptr;
        cancel();
        if (thread_done)
            delete this;
        else
            wake();
    }

    // There is room for one waiting source: a second call before the thread has taken the first
    // replaces it.
    void start(const XrString& s, unsigned o) override
    {
        source = s;
        offset = o;
        wake();
    }

    XrFsmResult step() override
    {
        switch (state) {
        case State::idle:
            if (released)
                return XR_FSM_FINISH;
            if (source.length() == 0) {
                wait_queue.add(this);
                return XR_FSM_SUSPEND;
            }
            if (http_client == nullptr) {
                http_client = XrHttpClient::create(fsm, loop);
                if (http_client == nullptr)
                    return fail();
                http_client->set_proxy(proxy_host, proxy_port);
            }
            return download();
        case State::sent:
            // Set before the client is told, since it may call start() or release() from the
            // callback; the idle step that follows takes up either.
            state = State::idle;
            if (client != nullptr) {
                if (failed)
                    client->transfer_failed();
                else
                    client->transfer_done();
            }
            return XR_FSM_CONTINUE;
        }
        return XR_FSM_FINISH;
    }

    // Whichever of release() and the end of the thread comes last deletes the object.
    void finished() override
    {
        thread_done = true;
        if (released)
            delete this;
    }

    void request_failed(XrHttpRequest*, XrHttpError) override { failed = true; }
    void status_received(XrHttpRequest*, int status) override
    {
        progressed();
        // A server that ignores the Range sends the whole file: the bytes
        // before the offset are those the target already holds.
        skip = status == 200 ? offset : 0;
        // The body of a failed answer (an error page) is not the file's,
        // and is not read.
        if (status < 200 || status > 299) {
            // Set before cancel(), so the transfer counts as failed and data_received drops
            // whatever still comes.
            failed = true;
            cancel();
        }
    }
    void data_received(XrHttpRequest*, const BYTE* bytes, int length) override
    {
        if (failed)
            return;
        // Bytes about to be skipped count as well: a server resending the whole file is making
        // progress.
        if (length > 0)
            arrived(static_cast<std::uint32_t>(length));
        // With offset 8192 and a 200 answer, a first piece of 5000 bytes is dropped whole and
        // leaves skip at 3192; of a second 5000, 3192 are dropped and 1808 passed on.
        if (skip > 0 && length > 0) {
            const unsigned n = skip < unsigned(length) ? skip : unsigned(length);
            skip -= n;
            bytes += n;
            length -= int(n);
        }
        if (client != nullptr && !released && length > 0)
            client->data_received(bytes, length);
    }
    XrFile* body_file(XrHttpRequest*, std::uint32_t& room) override
    {
        // While bytes remain to be skipped no file is given, or they would be appended to the
        // target; they come through data_received instead.
        if (failed || skip > 0 || client == nullptr || released)
            return nullptr;
        return client->body_file(room);
    }
    void data_stored(XrHttpRequest*, int length, bool written) override
    {
        if (length > 0)
            arrived(static_cast<std::uint32_t>(length));
        if (client != nullptr && !released)
            client->data_stored(length, written);
    }
    void request_done(XrHttpRequest*) override
    {
        stop_watch();
        request = nullptr;
        // Resumed from the main loop once the http client has dropped the
        // request: the job may start the next file from transfer_done.
        if (loop != nullptr)
            post_async_callback(loop);
        else
            thread_async_callback();
    }

private:
    enum class State { idle, sent };

    // Takes the same way out as a request that failed: the sent step reports it. The source is
    // emptied so that the idle step waits rather than trying it again.
    XrFsmResult fail()
    {
        source = XrString();
        failed = true;
        state = State::sent;
        return XR_FSM_CONTINUE;
    }

    XrFsmResult download()
    {
        XrHttpRequest* r = http_client->create_request(source, XR_HTTP_GET, this, 0);
        source = XrString();
        if (r == nullptr)
            return fail();
        if (offset != 0) {
            XrString range;
            range.format(40, L"bytes=%u-", offset);
            if (!r->set_header(XrString("Range"), range)) {
                r->destroy();
                return fail();
            }
        }
        failed = false;
        skip = 0;
        request = r;
        state = State::sent;
        // The thread is marked as waiting before r->start(), so that a request ending inside that
        // call already finds it so.
        set_in_async_call(true);
        thread_async_wait = true;
        start_watch();
        r->start();
        return take_wait_result();
    }

    // The stall bound's watch: one timeout, armed for the end of the window
    // from the last mark; it re-arms itself while the mark moves on.
    class StallTimer : public XrEventHandler {
    public:
        explicit StallTimer(XrBgxferHttpQj* owner_) : owner(owner_) {}
        void execute(XrEventloopBase*, void*) override
        {
            // The timeout has fired, so stop_watch() has nothing to remove; check_stall() may arm
            // it again.
            owner->timer_armed = false;
            owner->check_stall();
        }

    private:
        XrBgxferHttpQj* owner;
    };

    // Monotonic, so setting the system clock neither triggers nor delays a stall.
    static std::int64_t now_ms() { return g_get_monotonic_time() / 1000; }

    void start_watch()
    {
        stop_watch();
        watching = loop != nullptr && stall.window_ms > 0;
        progressed();
        if (watching)
            arm(stall.window_ms);
    }
    void stop_watch()
    {
        watching = false;
        if (timer_armed) {
            timer_armed = false;
            loop->remove_timeout(&stall_timer, nullptr);
        }
    }
    // Splits the wait into seconds and milliseconds, 45250 into 45 and 250, and waits at least 1
    // ms.
    void arm(std::int64_t ms)
    {
        if (ms < 1)
            ms = 1;
        timer_armed =
            loop->add_timeout(static_cast<int>(ms / 1000), static_cast<int>(ms % 1000), &stall_timer, nullptr);
    }
    // The window starts again.
    void progressed()
    {
        mark_ms = now_ms();
        since_mark = 0;
    }
    // With the default bound, 10000 and then 7000 bytes make 17000, which passes 16384: the window
    // starts again and the count returns to 0, without carrying over the surplus.
    void arrived(std::uint32_t n)
    {
        since_mark += n;
        if (since_mark >= stall.min_bytes)
            progressed();
    }
    void check_stall()
    {
        if (!watching || request == nullptr)
            return;
        // The timer is not moved at every mark. With a window of 60000 ms and a mark 45000 ms
        // after the start, it fires at 60000, finds 45000 left and is armed for that long.
        const std::int64_t left = mark_ms + stall.window_ms - now_ms();
        if (left > 0) {
            arm(left);
            return;
        }
        // Too little came for too long: ended as a broken transfer is.
        watching = false;
        failed = true;
        cancel();
    }

    // A parked thread is woken and a queued one gets its turn by running the scheduler. With no
    // queue there is nothing to do: the thread is running or will be resumed by the request's end.
    void wake()
    {
        if (thread_queue == &wait_queue)
            wait_queue.wake_one();
        else if (thread_queue != nullptr)
            fsm->run();
    }

    XrEventloopBase* loop;
    XrString proxy_host;
    int proxy_port;
    XrBgxferHttpClient* client;
    XrBgxferStallBound stall;
    StallTimer stall_timer{this};
    bool timer_armed = false;
    bool watching = false;
    std::int64_t mark_ms = 0;
    std::uint64_t since_mark = 0; // body bytes since the mark
    XrHttpClient* http_client = nullptr;
    XrHttpRequest* request = nullptr;
    XrFsmWaitQueue wait_queue;
    // Empty when nothing waits to be fetched; download() empties it once the request has been
    // created.
    XrString source;
    unsigned offset = 0;
    unsigned skip = 0; // body bytes before the offset, to drop
    State state = State::idle;
    // The outcome of the current transfer, cleared by download() and read by the sent step.
    bool failed = false;
    bool released = false;
    bool thread_done = false;
};

} // namespace

XrBgxferHttp* XrBgxferHttp::create(XrFsm* fsm, XrEventloopBase* loop, const XrString& proxy_host, int proxy_port,
                                   XrBgxferHttpClient* client, const XrBgxferStallBound& stall)
{
    return new (std::nothrow) XrBgxferHttpQj(fsm, loop, proxy_host, proxy_port, client, stall);
}
