// The HTTP client's requests and connections against a scripted server: the
// request text, keep-alive reuse, redirects, proxies, failures of the
// connection, time-outs and requests destroyed by their owner.
#include "common/update/http_script_server.h"
#include "common/update/http_test_client.h"
#include "common/update/xr_httprequestimpl.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Piece = HttpScriptServer::Piece;
using Reply = HttpScriptServer::Reply;
using Request = HttpScriptServer::Request;

// Builds a 200 whose Content-Length is counted from the body, so the client finds the end without
// the connection closing. The extra text goes in raw before the blank line, so each header in it
// must bring its own CR LF: ok("ab", "X: 1\r\n") ends in "Content-Length: 2\r\nX: 1\r\n\r\nab".
Reply ok(const std::string& body = "ok", const std::string& extra = "")
{
    return HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                                   extra + "\r\n" + body);
}

// The reason phrase is "Moved" for every status, so a test can rely on the number alone. The
// location is copied in unchecked, which lets tests send an empty one or one with a space. The
// default body gives the client five bytes to drop before it follows.
Reply redirect(int status, const std::string& location, const std::string& body = "moved")
{
    return HttpScriptServer::reply("HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
                                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::string path_of(const Request& request)
{
    // Takes what lies between the first and the last space. For "GET /a HTTP/1.1" the spaces are
    // at 3 and 6, so start is 4, the length 2 and the result "/a". A request sent to a proxy
    // carries a whole URL here, and that is then what comes back.
    size_t start = request.request_line.find(' ') + 1;
    return request.request_line.substr(start, request.request_line.rfind(' ') - start);
}

// A TCP socket bound to 127.0.0.1 on a port the system chooses, listening
// with the backlog unless it is negative; -1 on failure.
int loopback_socket(int backlog, int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The order matters: a failed socket() must stop the chain before bind, and getsockname has to
    // come last because addr holds port 0 until bind has picked one. A negative backlog skips
    // listen and leaves the socket bound only.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        (backlog >= 0 && listen(fd, backlog) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // Written on success only; after a failure the caller's port keeps its old value. The caller
    // owns the returned descriptor and has to close it.
    port = ntohs(addr.sin_port);
    return fd;
}

// Adds nothing to the fixture; it gives these tests their own suite name. The client, fsm, loop
// and the fetch, make and pump helpers used below come from the base.
class HttpClientTest : public HttpClientFixture {};

} // namespace

// ---- the request

TEST_F(HttpClientTest, RequestTextOfGetAndPost)
{
    HttpScriptServer server([](const Request&) { return ok(); });
    HttpFetch get{server.url("/a/b?x=1&y=2")};
    // Host, content-length and Transfer-Encoding are headers that decide where the request goes
    // and how it is framed. The expected text below shows that the caller's values for them are
    // left out, whatever the case of the name, while an empty value such as that of X-Empty is
    // still sent.
    get.headers = {{"User-Agent", "Kestrova"}, {"Host", "evil"}, {"content-length", "99"},
                   {"Transfer-Encoding", "chunked"}, {"X-Empty", ""}};
    fetch(get);
    HttpFetch post{server.url("/form")};
    post.method = XR_HTTP_POST;
    post.with_body = true;
    post.body = "a=1&b=2";
    post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    fetch(post);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The whole head is compared, so order, spelling and spacing all count: the client's own Host
    // and Content-length come first, a GET without a body states length 0, and the caller's header
    // names go out in upper case.
    EXPECT_EQ(requests[0].head, "GET /a/b?x=1&y=2 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                    "\r\nContent-length: 0\r\nUSER-AGENT: Kestrova\r\nX-EMPTY: \r\n\r\n");
    // The length 7 is the size of "a=1&b=2".
    EXPECT_EQ(requests[1].head, "POST /form HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                    "\r\nContent-length: 7\r\nCONTENT-TYPE: application/x-www-form-urlencoded\r\n\r\n");
    EXPECT_EQ(requests[1].body, "a=1&b=2");
}

TEST_F(HttpClientTest, HeadersAndUrlsThatCouldBreakTheRequestAreRefused)
{
    HttpRecorder recorder;
    // A space would split the request line and a CR LF would start a new header, so creation
    // itself fails and returns null. The lines after it do the same for a missing slash, an empty
    // host and a method value of 8.
    EXPECT_EQ(client->create_request(XrString("http://127.0.0.1/a b"), XR_HTTP_GET, &recorder, 0), nullptr);
    EXPECT_EQ(client->create_request(XrString("http://127.0.0.1/a\r\nX: y"), XR_HTTP_GET, &recorder, 0), nullptr);
    EXPECT_EQ(client->create_request(XrString("http:/127.0.0.1/"), XR_HTTP_GET, &recorder, 0), nullptr);
    EXPECT_EQ(client->create_request(XrString("http:///path"), XR_HTTP_GET, &recorder, 0), nullptr);
    EXPECT_EQ(client->create_request(XrString("http://127.0.0.1/"), 8, &recorder, 0), nullptr);
    // 0x010A is not a line feed, but its low byte is 0x0A. Cutting each character down to eight
    // bits would turn it into one after a check on the wide text had passed, so the URL must be
    // refused as it stands.
    const TCHAR wide_lf[] = {L'h', L't', L't', L'p', L':', L'/', L'/', L'h', L'/', 0x010A, 0};
    EXPECT_EQ(client->create_request(XrString(wide_lf), XR_HTTP_GET, &recorder, 0), nullptr);

    XrHttpRequest* request = client->create_request(XrString("http://127.0.0.1/"), XR_HTTP_GET, &recorder, 7);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->get_user_data(), 7);
    // A refused header must also leave nothing behind: the lookup of X-Bad further down has to
    // fail. The name is checked as well as the value, since a space, a colon or an empty name
    // would spoil the header line.
    EXPECT_FALSE(request->set_header(XrString("X-Bad"), XrString("a\r\nInjected: 1")));
    EXPECT_FALSE(request->set_header(XrString("Bad Name"), XrString("v")));
    EXPECT_FALSE(request->set_header(XrString("Bad:Name"), XrString("v")));
    EXPECT_FALSE(request->set_header(XrString(""), XrString("v")));
    // A tab is a control character but allowed inside a value, so the check must not refuse it
    // along with CR and LF.
    EXPECT_TRUE(request->set_header(XrString("X-Good"), XrString("a\tb")));
    // Names are compared without regard to case: this call replaces the value set as X-Good
    // instead of adding a second header, and the lookup as X-GOOD finds the new value.
    EXPECT_TRUE(request->set_header(XrString("x-good"), XrString("replaced")));
    XrString value;
    EXPECT_TRUE(request->get_request_header(XrString("X-GOOD"), value));
    EXPECT_EQ(value, XrString("replaced"));
    EXPECT_FALSE(request->get_request_header(XrString("X-Bad"), value));
    request->destroy(); // never started: dropped without a call
    // Gives any call to the listener that was left pending the chance to arrive before the event
    // list is found empty.
    pump_pending();
    EXPECT_TRUE(recorder.events.empty());
}

// ---- connections

TEST_F(HttpClientTest, KeepAliveReuseAndClose)
{
    struct Case {
        const char* name;
        std::string extra_response_head; // added to every response
        const char* version;
        std::vector<std::pair<std::string, std::string>> request_headers;
        // 1 means that all three requests shared a connection, 3 that each needed its own. The
        // last case has the request alone ask for the close: the response says nothing of it, and
        // the client must still not reuse the connection.
        int connections; // for three requests
    } cases[] = {
        {"1.1 keeps", "", "1.1", {}, 1},
        {"1.1 with Connection close", "Connection: close\r\n", "1.1", {}, 3},
        {"1.1 with Connection Close in any case", "Connection: Close\r\n", "1.1", {}, 3},
        {"1.0 closes", "", "1.0", {}, 3},
        {"1.0 with Keep-Alive keeps", "Connection: Keep-Alive\r\n", "1.0", {}, 1},
        {"request asks to close", "", "1.1", {{"Connection", "close"}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a server of its own, so the connection and request counts start from
        // zero. The body has a stated length, so its end is known in every case without a close,
        // and the version and Connection headers alone decide on reuse.
        HttpScriptServer server([&](const Request&) {
            return HttpScriptServer::reply(std::string("HTTP/") + c.version + " 200 OK\r\nContent-Length: 2\r\n" +
                                           c.extra_response_head + "\r\nok");
        });
        for (int i = 0; i < 3; ++i) {
            HttpFetch f{server.url("/" + std::to_string(i))};
            f.headers = c.request_headers;
            auto r = fetch(f);
            EXPECT_EQ(r->status, 200);
            EXPECT_EQ(r->body, "ok");
        }
        EXPECT_EQ(server.connection_count(), c.connections);
        EXPECT_EQ(server.requests().size(), 3u);
    }
}

TEST_F(HttpClientTest, QueuedRequestsRunInOrderOnOneConnection)
{
    // The path is echoed as the body, so each recorder shows whether it got the answer to its own
    // request and not that of a neighbour on the same connection.
    HttpScriptServer server([](const Request& request) { return ok(path_of(request)); });
    HttpRecorder recorders[3];
    XrHttpRequest* requests[3];
    for (int i = 0; i < 3; ++i) {
        // The place in the queue is taken here, at creation, and not at start(). The starts below
        // come in the order 2, 0, 1, yet the requests have to run as 0, 1, 2.
        requests[i] = make(HttpFetch{server.url("/r" + std::to_string(i))}, recorders[i]);
        ASSERT_NE(requests[i], nullptr);
    }
    // The last is started first: it still waits for the two before it.
    requests[2]->start();
    // Time enough for request 2 to reach the server if it did not wait for the two requests
    // created before it.
    pump_for(50);
    EXPECT_TRUE(server.requests().empty());
    requests[0]->start();
    requests[1]->start();
    // Waiting for the last request is enough: it runs after the other two, so their recorders are
    // complete as well.
    ASSERT_TRUE(pump_until([&] { return recorders[2].done; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(recorders[i].body, "/r" + std::to_string(i));
    EXPECT_EQ(server.connection_count(), 1);
}

TEST_F(HttpClientTest, KeptConnectionClosedByTheServerIsReplaced)
{
    // The server drops the connection after each answer without saying so.
    HttpScriptServer server([](const Request&) {
        Reply reply = ok();
        reply.after = HttpScriptServer::close_connection;
        return reply;
    });
    for (int i = 0; i < 3; ++i) {
        auto r = fetch(server.url());
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->error, no_http_error);
        // Lets the server's close reach the client before the next request is made. That request
        // then meets a kept connection that is already dead, and has to succeed on a new one
        // without reporting an error.
        pump_for(20);
    }
    EXPECT_EQ(server.connection_count(), 3);
}

TEST_F(HttpClientTest, ConnectionFailures)
{
    // A port nothing listens on.
    int closed_port = 0;
    // Only the number is wanted: the socket is bound so that the system picks a port, is not made
    // to listen, and is closed at once, so that a connect to it is refused.
    int probe = loopback_socket(-1, closed_port);
    ASSERT_GE(probe, 0);
    close(probe);
    std::string closed_url = "http://127.0.0.1:" + std::to_string(closed_port) + "/";

    HttpScriptServer server([](const Request&) { return ok(); });
    // The cases tell apart the stages that can fail: the TCP connect, the resolving of the host,
    // and the platform's Internet connection, whose failures are reported as
    // XR_HTTP_ERROR_NO_MEMORY. The last case shows that the same client recovers after all of
    // them.
    struct Case {
        const char* name;
        std::string url;
        ConIcStandinMode mode;
        int error;
    } cases[] = {
        {"refused", closed_url, CON_IC_STANDIN_CONNECT, XR_HTTP_ERROR_CONNECT},
        {"IPv6 only host", "http://[::1]:" + std::to_string(server.port()) + "/", CON_IC_STANDIN_CONNECT,
         XR_HTTP_ERROR_RESOLVE},
        {"no Internet connection", server.url(), CON_IC_STANDIN_FAIL, XR_HTTP_ERROR_NO_MEMORY},
        {"connect refused by the platform", server.url(), CON_IC_STANDIN_REFUSE, XR_HTTP_ERROR_NO_MEMORY},
        {"works again", server.url(), CON_IC_STANDIN_CONNECT, no_http_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The link is dropped first so that the request has to bring it up again under the mode of
        // this case. A link left over from the case before would hide the new mode.
        con_ic_standin_drop_link();
        con_ic_standin_set_mode(c.mode);
        auto r = fetch(c.url);
        EXPECT_EQ(r->error, c.error);
        // -1 stands for no status received, which holds for every failure here because each
        // strikes before a response.
        EXPECT_EQ(r->status, c.error == no_http_error ? 200 : -1);
    }
}

TEST_F(HttpClientTest, TimeOuts)
{
    // The time-outs are far longer than the gaps of the slow reply (a
    // loaded machine may stretch a gap several times over), which lasts
    // longer than one time-out in all: each byte re-arms the idle time-out.
    client->set_timeouts(1000, 1000);
    // Twenty bytes at 100 ms each take 2000 ms, twice the time-out of 1000 ms, while a single gap
    // is a tenth of it. A time-out that ran over the whole response would cut this reply short.
    const std::string trickle(20, 'c');
    // Connected, but the server never answers, or stops in the body.
    HttpScriptServer silent([&](const Request& request) {
        // Announces ten bytes, sends three and keeps the connection open, so only the idle
        // time-out can end it. The listener has the status 200 and "abc" by then and keeps them
        // along with the error.
        if (path_of(request) == "/part")
            return Reply{{Piece{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}}, HttpScriptServer::hold};
        if (path_of(request) == "/slow") {
            // The length 22 is the "ab" sent with the head plus the 20 trickled bytes.
            Reply reply{{Piece{"HTTP/1.1 200 OK\r\nContent-Length: 22\r\n\r\nab"}}};
            for (char c : trickle)
                reply.pieces.push_back(Piece{std::string(1, c), 100});
            return reply;
        }
        // No pieces at all and the connection held: the client is connected and waits for a first
        // byte that does not come.
        return Reply{{}, HttpScriptServer::hold};
    });
    struct Case {
        const char* name;
        std::string url;
        ConIcStandinMode mode;
        int status;
        int error;
        std::string body;
        int min_ms; // the reply's own gaps, or the time-out that ends it
    } cases[] = {
        {"no answer", silent.url("/none"), CON_IC_STANDIN_CONNECT, -1, XR_HTTP_ERROR_IO, "", 1000},
        {"stops in the body", silent.url("/part"), CON_IC_STANDIN_CONNECT, 200, XR_HTTP_ERROR_IO, "abc", 1000},
        {"slow but steady", silent.url("/slow"), CON_IC_STANDIN_CONNECT, 200, no_http_error, "ab" + trickle, 2000},
        {"Internet connection never comes", silent.url("/none"), CON_IC_STANDIN_SILENT, -1, XR_HTTP_ERROR_NO_MEMORY,
         "", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        con_ic_standin_drop_link();
        con_ic_standin_set_mode(c.mode);
        auto start = std::chrono::steady_clock::now();
        // The test's own limit of 60 s lies far beyond the client's time-outs, so that it is the
        // client that ends the request and not the helper that gives up.
        auto r = fetch(HttpFetch{c.url}, 60000);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->error, c.error);
        EXPECT_EQ(r->body, c.body);
        // Ended by the time-out, or by the reply's end: not later than a
        // machine that stops for half a minute would make it.
        EXPECT_GE(ms.count(), c.min_ms);
        EXPECT_LT(ms.count(), 30000);
    }
}

// A listener may destroy the client when its request ends (as the list
// downloads do), also when one of the client's time-outs ended it.
TEST_F(HttpClientTest, ListenerDestroysTheClientWhenATimeOutEndsItsRequest)
{
    HttpScriptServer silent([](const Request&) {
        return Reply{{Piece{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}}, HttpScriptServer::hold};
    });
    const struct {
        const char* name;
        ConIcStandinMode mode;
        int error;
    } cases[] = {
        {"silent in the body", CON_IC_STANDIN_CONNECT, XR_HTTP_ERROR_IO},
        {"no Internet connection comes", CON_IC_STANDIN_SILENT, XR_HTTP_ERROR_NO_MEMORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        con_ic_standin_drop_link();
        con_ic_standin_set_mode(c.mode);
        // A client separate from the fixture's, on the same fsm and loop, because the listener
        // destroys this one during the test.
        auto* own = static_cast<XrHttpClientImpl*>(XrHttpClient::create(&fsm, &loop));
        ASSERT_NE(own, nullptr);
        own->set_timeouts(300, 300);
        HttpRecorder recorder;
        // The destroy happens inside the client's own call to the listener. Whatever code makes
        // that call, here the handling of a time-out, may therefore not touch the client or the
        // request once the call has returned.
        recorder.on_event = [&](XrHttpRequest*, const std::string& event) {
            if (event == "done")
                own->destroy();
        };
        XrHttpRequest* request = own->create_request(XrString(silent.url("/x").c_str()), XR_HTTP_GET, &recorder, 0);
        ASSERT_NE(request, nullptr);
        request->start();
        EXPECT_TRUE(pump_until([&] { return recorder.done; }));
        EXPECT_EQ(recorder.error, c.error);
        EXPECT_EQ(recorder.violations, std::vector<std::string>());
        // Runs what is still scheduled. A step or timer left behind by the destroyed client would
        // be carried out here, while the test is still watching.
        pump_pending();
    }
    // The mode is set through a free function and not through the client, so it would outlast this
    // test; the second case leaves it on silent.
    con_ic_standin_set_mode(CON_IC_STANDIN_CONNECT);
}

TEST_F(HttpClientTest, ResponseHeadHasAnOverallDeadline)
{
    // The peer keeps talking, so the idle time-out never strikes: the head's
    // own deadline (1 s here) and the cap on interim replies end it. Without
    // them the endless interims would last a minute, and the other heads
    // would be taken (a status and no failure).
    client->set_timeouts(60000, 60000);
    // Set apart from the two time-outs above: it limits the time until the response's head is
    // complete, however steadily bytes arrive.
    client->set_head_timeout(1000);
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // The server closes each connection after its reply and says so, so that
    // the next case never starts on a connection that is going away.
    const std::string final_reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n";
    HttpScriptServer server([&](const Request& request) {
        Reply reply;
        std::string path = path_of(request);
        // 6000 replies at 10 ms make the minute. Either the cap or the deadline may end this case,
        // so its lower bound in the table is 0.
        if (path == "/endless") {
            for (int i = 0; i < 6000; ++i)
                reply.pieces.push_back(Piece{interim, 10});
        } else if (path == "/slow-interim") {
            // Each gap of 400 ms is well below the deadline, but four of them make 1600 ms. The
            // case fails only if an interim reply does not start the deadline anew.
            for (int i = 0; i < 4; ++i)
                reply.pieces.push_back(Piece{interim, 400});
            reply.pieces.push_back(Piece{final_reply + "body"});
        } else if (path == "/trickle") {
            // The head stops in the middle of a header, and 200 bytes at 20 ms would take 4000 ms
            // to finish it. Single bytes must not extend the deadline either.
            reply.pieces.push_back(Piece{"HTTP/1.1 200 OK\r\nX-Slow: "});
            for (int i = 0; i < 200; ++i)
                reply.pieces.push_back(Piece{"a", 20});
            reply.pieces.push_back(Piece{"\r\nContent-Length: 4\r\n\r\nbody"});
        } else if (path == "/cap") {
            // Exactly as many interim replies as allowed, sent without gaps. The request must
            // succeed, so the cap may strike only at one more than this number.
            for (int i = 0; i < XrHttpRequestImpl::max_interim_responses; ++i)
                reply.pieces.push_back(Piece{interim});
            reply.pieces.push_back(Piece{final_reply + "body"});
        } else {
            // Head at once, then a body slower than the head's deadline.
            reply.pieces.push_back(Piece{final_reply + "b"});
            for (char c : std::string("ody"))
                reply.pieces.push_back(Piece{std::string(1, c), 500});
        }
        reply.after = HttpScriptServer::close_connection;
        return reply;
    });
    struct Case {
        const char* path;
        int status;
        int error;
        // The bounds lie 100 ms under the nominal times, 900 for the deadline of 1000 and 1400 for
        // the body's 1500, to leave room for inexact timers.
        int min_ms; // the deadline, or the reply's own pieces
    } cases[] = {
        {"/endless", -1, XR_HTTP_ERROR_IO, 0},
        {"/slow-interim", -1, XR_HTTP_ERROR_IO, 900},
        {"/trickle", -1, XR_HTTP_ERROR_IO, 900},
        {"/cap", 200, no_http_error, 0},
        {"/slow-body", 200, no_http_error, 1400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto start = std::chrono::steady_clock::now();
        auto r = fetch(HttpFetch{server.url(c.path)}, 90000);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->error, c.error);
        EXPECT_EQ(r->body, c.error == no_http_error ? "body" : "");
        EXPECT_GE(ms.count(), c.min_ms);
        // Not the endless interims' minute.
        EXPECT_LT(ms.count(), 30000);
    }
}

TEST_F(HttpClientTest, ConnectTimeOutWhenTheServerTakesNoConnection)
{
    // A listening socket whose backlog is full: further connects hang.
    int port = 0;
    // With a backlog of 0 a few connections that nobody accepts fill the queue.
    int server = loopback_socket(0, port);
    ASSERT_GE(server, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The fillers stay open until the request has ended. Closing one earlier could make room in
    // the queue and let the client's connect through.
    std::vector<int> fillers;
    bool hangs = false;
    for (int i = 0; i < 8 && !hangs; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        fillers.push_back(fd);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 && errno == EINPROGRESS) {
            pollfd p = {fd, POLLOUT, 0};
            // EINPROGRESS alone proves nothing, since a connect may still finish a moment later.
            // Only if poll returns 0, the socket not being writable after 200 ms, is the queue
            // taken as full and the loop ended.
            hangs = poll(&p, 1, 200) == 0;
        }
    }
    if (hangs) {
        // The first value limits the connect, the second the idle time. With 300 ms against 10 s,
        // XR_HTTP_ERROR_CONNECT shows that the first one struck.
        client->set_timeouts(300, 10000);
        auto r = fetch(HttpFetch{"http://127.0.0.1:" + std::to_string(port) + "/"});
        EXPECT_EQ(r->error, XR_HTTP_ERROR_CONNECT);
        EXPECT_EQ(r->status, -1);
    }
    // The sockets are closed before the skip below, because GTEST_SKIP returns from the test at
    // once.
    for (int fd : fillers)
        close(fd);
    close(server);
    if (!hangs)
        GTEST_SKIP() << "this system accepts connections beyond the backlog";
}

// ---- destroy

TEST_F(HttpClientTest, RequestsDestroyedByTheirOwner)
{
    HttpScriptServer server([](const Request& request) {
        if (path_of(request) == "/hold")
            return Reply{{}, HttpScriptServer::hold};
        // The body comes as 5000 bytes and, 100 ms later, the other 15000 of the announced 20000.
        // The gap leaves the request unfinished when the listener destroys it at the status or at
        // the first data.
        return Reply{{Piece{"HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n" + std::string(5000, 'x')},
                      Piece{std::string(15000, 'y'), 100}}};
    });
    struct Case {
        const char* name;
        std::string path;
        // An empty string matches no event: the test then destroys the request itself, from
        // outside any call to the listener.
        const char* destroy_at; // the event after which the owner destroys the request
        std::vector<std::string> events;
    } cases[] = {
        {"while waiting for the answer", "/hold", "", {"failed 8", "done"}},
        {"at the status", "/body", "status 200", {"status 200", "failed 8", "done"}},
        {"in the body", "/body", "data", {"status 200", "data", "failed 8", "done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRecorder recorder;
        bool destroyed = false;
        recorder.on_event = [&](XrHttpRequest* request, const std::string& e) {
            // The flag keeps destroy() to a single call even if the chosen event, such as "data",
            // should come again.
            if (!destroyed && e == c.destroy_at) {
                destroyed = true;
                request->destroy();
            }
        };
        XrHttpRequest* request = make(HttpFetch{server.url(c.path)}, recorder);
        ASSERT_NE(request, nullptr);
        request->start();
        if (*c.destroy_at == '\0') {
            // Waits until the server has the request, so that it is destroyed while it waits for
            // an answer. This works because the case comes first: the server is shared, and its
            // list is no longer empty for later cases.
            ASSERT_TRUE(pump_until([&] { return server.requests().size() > 0; }));
            pump_for(30);
            destroyed = true;
            request->destroy();
        }
        // A request that was started still reports "failed 8" and "done" after destroy(), unlike
        // one that was not. The recorder must therefore live until "done" has come.
        ASSERT_TRUE(pump_until([&] { return recorder.done; }));
        EXPECT_EQ(recorder.events, c.events);
        EXPECT_TRUE(recorder.violations.empty());
        server.requests();
    }
    // The client serves the next request on a fresh connection.
    auto r = fetch(server.url("/body"));
    EXPECT_EQ(r->body.size(), 20000u);
}

// ---- redirects

TEST_F(HttpClientTest, RedirectsAreFollowed)
{
    // The handler needs the server's own port, which is known only once the server exists. It is
    // stored before the first fetch, so no request can find the 0.
    std::atomic<int> port{0};
    HttpScriptServer server([&port](const Request& request) {
        std::string p = path_of(request);
        if (p == "/abs")
            return redirect(301, "http://127.0.0.1:" + std::to_string(port.load()) + "/target");
        // Resolved against /dir/rel: ".." leaves /dir, "." drops out, the query stays and the
        // fragment is not sent, which gives /other/x?q=1.
        if (p == "/dir/rel")
            return redirect(302, "../other/./x?q=1#frag");
        if (p == "/see")
            return redirect(303, "/target");
        if (p == "/temp")
            return redirect(307, "/target");
        // The redirect's body is chunked, so the client has to read through the last chunk before
        // the follow-up can use the same connection.
        if (p == "/chunked")
            return HttpScriptServer::reply("HTTP/1.1 308 Permanent\r\nLocation: /target\r\nTransfer-Encoding: "
                                           "chunked\r\n\r\n5\r\nmoved\r\n0\r\n\r\n");
        if (p == "/closing")
            return HttpScriptServer::reply(
                "HTTP/1.1 302 Found\r\nLocation: /target\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
                HttpScriptServer::close_connection);
        // Echoes method, path and body, so one string shows what the follow-up was. A GET has no
        // body and leaves the trailing blank seen in the table; after the 307 the answer is "POST
        // /target payload", after the 303 the method and the body are both gone.
        return ok(request.request_line.substr(0, request.request_line.find(' ')) + " " + p + " " + request.body);
    });
    port = server.port();
    struct Case {
        const char* name;
        std::string path;
        XrHttpMethod method;
        std::string expected_body;
    } cases[] = {
        {"absolute 301", "/abs", XR_HTTP_GET, "GET /target "},
        {"relative 302", "/dir/rel", XR_HTTP_GET, "GET /other/x?q=1 "},
        {"303 turns POST into GET", "/see", XR_HTTP_POST, "GET /target "},
        {"307 keeps POST and body", "/temp", XR_HTTP_POST, "POST /target payload"},
        {"308 with a chunked body", "/chunked", XR_HTTP_GET, "GET /target "},
        {"redirect that closes the connection", "/closing", XR_HTTP_GET, "GET /target "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpFetch f{server.url(c.path)};
        f.method = c.method;
        if (c.method == XR_HTTP_POST) {
            f.with_body = true;
            f.body = "payload";
        }
        auto r = fetch(f);
        // One status and one piece of data: nothing of the redirect's own response may reach the
        // listener.
        EXPECT_EQ(r->events, std::vector<std::string>({"status 200", "data", "done"}));
        EXPECT_EQ(r->body, c.expected_body);
    }
}

TEST_F(HttpClientTest, ThreeRedirectsAreFollowedAndAFourthFails)
{
    HttpScriptServer server([](const Request& request) {
        std::string p = path_of(request);
        // Counts down by one per redirect: "/3" leads to "/2", "/1" and "/0", which is outside the
        // range and gets the 200. So the digit in the path is the number of redirects the client
        // has to follow.
        if (p.size() == 2 && p[0] == '/' && p[1] >= '1' && p[1] <= '9')
            return redirect(302, "/" + std::to_string(p[1] - '0' - 1));
        return ok(p);
    });
    struct Case {
        const char* name;
        const char* path;
        int error;
    } cases[] = {
        {"three", "/3", no_http_error},
        {"three again: the count starts anew", "/3", no_http_error},
        {"four", "/4", XR_HTTP_ERROR_REDIRECTS},
        {"one after the failure", "/1", no_http_error},
    };
    // All cases use the same client, so a count carried over from one request to the next would
    // make the second "/3" or the final "/1" fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = fetch(server.url(c.path));
        EXPECT_EQ(r->error, c.error);
        EXPECT_EQ(r->status, c.error == no_http_error ? 200 : -1);
        if (c.error == no_http_error) {
            EXPECT_EQ(r->body, "/0");
        }
    }
}

TEST_F(HttpClientTest, RequestDestroyedBetweenARedirectAndItsFollowUpFailsWith8)
{
    // A machine on the same scheduler that runs between the end of the
    // redirect's response and the client's next step, and destroys the
    // request there.
    class Destroyer : public XrFsmThread {
    public:
        Destroyer(XrFsm* fsm_, XrHttpRequestImpl* request_, const HttpRecorder& recorder_)
            : XrFsmThread(fsm_), request(request_), recorder(recorder_)
        {
        }
        XrFsmResult step() override
        {
            // Any call to the listener: too late (the request may be gone).
            if (!recorder.events.empty())
                return XR_FSM_FINISH;
            // Both flags set means that the redirect's response is complete and the follow-up is
            // still to come. Until then the machine yields and looks again at its next turn.
            if (!request->finished || !request->redirected)
                return XR_FSM_YIELD;
            request->destroy();
            return XR_FSM_FINISH;
        }

    private:
        XrHttpRequestImpl* request;
        const HttpRecorder& recorder;
    };
    HttpScriptServer server([](const Request& request) {
        return path_of(request) == "/from" ? redirect(302, "/to") : ok();
    });
    HttpRecorder recorder;
    auto* request = static_cast<XrHttpRequestImpl*>(make(HttpFetch{server.url("/from")}, recorder));
    ASSERT_NE(request, nullptr);
    Destroyer destroyer(&fsm, request, recorder);
    // Activated before the request starts, so that it already takes its turns when the redirect's
    // response ends.
    destroyer.activate();
    request->start();
    ASSERT_TRUE(pump_until([&] { return recorder.done; }));
    EXPECT_EQ(recorder.events, std::vector<std::string>({"failed 8", "done"}));
    EXPECT_TRUE(recorder.violations.empty());
    // Only /from was asked for: the follow-up to /to must not be sent once the request is
    // destroyed.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, UnusableRedirectsFail)
{
    // Each location fails for its own reason: another scheme, no text at all, a space that would
    // break the request line, and a port above 65535. The redirect itself is well formed, so the
    // failure comes from the location alone.
    HttpScriptServer server([](const Request& request) {
        std::string p = path_of(request);
        if (p == "/https")
            return redirect(301, "https://127.0.0.1/secure");
        if (p == "/empty")
            return redirect(302, "");
        if (p == "/space")
            return redirect(302, "/a b");
        if (p == "/port")
            return redirect(302, "http://127.0.0.1:99999/");
        return ok();
    });
    for (const char* path : {"/https", "/empty", "/space", "/port"}) {
        SCOPED_TRACE(path);
        auto r = fetch(server.url(path));
        EXPECT_EQ(r->events, std::vector<std::string>({"failed 5", "done"}));
    }
}

// A redirect stays on the host and port of the request: one to another
// server fails as an unusable one, and that server is never asked.
TEST_F(HttpClientTest, RedirectsOffTheHostFail)
{
    HttpScriptServer elsewhere([](const Request&) { return ok("elsewhere"); });
    std::atomic<int> port{0};
    HttpScriptServer server([&](const Request& request) {
        const std::string p = path_of(request);
        const std::string other_port = std::to_string(elsewhere.port());
        if (p == "/port")
            return redirect(302, "http://127.0.0.1:" + other_port + "/x");
        // The same port, and normally the same machine, but another host name: hosts are compared
        // by name and not by the address they lead to.
        if (p == "/name")
            return redirect(301, "http://localhost:" + std::to_string(port.load()) + "/x");
        // Without a port the URL means port 80, which is not the one this server listens on.
        if (p == "/default-port")
            return redirect(307, "http://127.0.0.1/x");
        // The counterpart to the refused ones: an absolute URL with the same host and port must
        // still be followed.
        if (p == "/same")
            return redirect(302, "http://127.0.0.1:" + std::to_string(port.load()) + "/x");
        return ok("here");
    });
    port = server.port();
    for (const char* path : {"/port", "/name", "/default-port"}) {
        SCOPED_TRACE(path);
        auto r = fetch(server.url(path));
        EXPECT_EQ(r->events, std::vector<std::string>({"failed 5", "done"}));
        EXPECT_EQ(r->body, "");
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    auto r = fetch(server.url("/same"));
    EXPECT_EQ(r->body, "here");
}

// A request that allows it follows a redirect to another host; the
// bounds on a redirect's body hold there too, and so does the count.
TEST_F(HttpClientTest, RedirectsToAnyHostWhenTheRequestAllowsThem)
{
    std::atomic<int> here_port{0};
    HttpScriptServer elsewhere([&](const Request& request) {
        const std::string p = path_of(request);
        // Makes a chain of two redirects across servers: from the first to this one, and from here
        // back to /x on the first.
        if (p == "/back")
            return redirect(302, "http://127.0.0.1:" + std::to_string(here_port.load()) + "/x");
        // The head gives neither a length nor chunks, so the body lasts as long as the connection
        // and the server keeps sending. Only the bound on dropped bytes can end it.
        if (p == "/endless")
            return HttpScriptServer::Reply{{Piece{"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", 0}},
                                           HttpScriptServer::endless};
        return ok("elsewhere " + p);
    });
    HttpScriptServer server([&](const Request& request) {
        const std::string p = path_of(request);
        if (p == "/x")
            return ok("here");
        return redirect(302, elsewhere.url(p));
    });
    here_port = server.port();
    struct Case {
        const char* path;
        std::vector<std::string> events;
        std::string body;
    } cases[] = {
        {"/there", {"status 200", "data", "done"}, "elsewhere /there"},
        {"/back", {"status 200", "data", "done"}, "here"},
        {"/endless", {"failed 5", "done"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto recorder = std::make_unique<HttpRecorder>();
        XrHttpRequest* request = make(HttpFetch{server.url(c.path)}, *recorder);
        ASSERT_NE(request, nullptr);
        // Set on the single request before it starts; without it the first redirect would fail, as
        // the other server has another port.
        request->allow_redirects_to_any_host();
        request->start();
        ASSERT_TRUE(pump_until([&] { return recorder->done; }, 120000));
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_EQ(recorder->body, c.body);
        EXPECT_LE(recorder->arrived, XrHttpRequestImpl::max_dropped_body + 3 * 4096);
    }
}

// The body of a followed redirect is dropped within bounds whatever its
// framing: a longer one ends the request with 5 (an announced one before
// any of it is read), and one that comes too slowly ends with the head's
// deadline (4), not at the server's pace.
TEST_F(HttpClientTest, ARedirectsBodyIsBoundedInSizeAndTime)
{
    // Left without the blank line that ends a head, so that each path can add its own framing.
    const std::string moved = "HTTP/1.1 302 Found\r\nLocation: /target\r\n";
    const std::string trickle_head = moved + "Connection: close\r\n\r\n";
    // 400 bytes at 50 ms take 20 s, against a deadline of 1 s in that case.
    constexpr int trickled = 400; // bytes, one every 50 ms
    HttpScriptServer server([&](const Request& request) {
        const std::string p = path_of(request);
        const std::string bound(XrHttpRequestImpl::max_dropped_body, 'b');
        if (p == "/until-close")
            return Reply{{Piece{moved + "Connection: close\r\n\r\n", 0}}, HttpScriptServer::endless};
        // One chunk of 40000000 hex, which is 1073741824 bytes, the same size that /announced
        // gives in decimal. The chunk is still open when the bound is passed, so the bytes must be
        // counted within a chunk and not only at its end.
        if (p == "/chunked")
            return Reply{{Piece{moved + "Transfer-Encoding: chunked\r\n\r\n40000000\r\n", 0}},
                         HttpScriptServer::endless};
        if (p == "/announced")
            return Reply{{Piece{moved + "Content-Length: 1073741824\r\n\r\n", 0}}, HttpScriptServer::endless};
        // Exactly the bound is still dropped and the redirect followed; the next path sends one
        // byte more and must fail. That one announces no length, so only counting what is read can
        // find it.
        if (p == "/at-the-bound")
            return redirect(302, "/target", bound);
        if (p == "/past-the-bound")
            return HttpScriptServer::reply(moved + "Connection: close\r\n\r\n" + bound + "b",
                                           HttpScriptServer::close_connection);
        if (p == "/trickle") {
            Reply r{{Piece{trickle_head, 0}}, HttpScriptServer::hold};
            for (int i = 0; i < trickled; ++i)
                r.pieces.push_back(Piece{"t", 50});
            return r;
        }
        return ok("target");
    });
    struct Case {
        const char* path;
        // With 60 s the deadline stays out of the way, so a failure in those cases comes from the
        // size; only /trickle gets a deadline short enough to strike.
        int head_timeout_ms;
        std::vector<std::string> events;
    } cases[] = {
        {"/until-close", 60000, {"failed 5", "done"}},
        {"/chunked", 60000, {"failed 5", "done"}},
        {"/announced", 60000, {"failed 5", "done"}},
        {"/at-the-bound", 60000, {"status 200", "data", "done"}},
        {"/past-the-bound", 60000, {"failed 5", "done"}},
        {"/trickle", 1000, {"failed 4", "done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Set anew for each case, because the value stays with the client from one request to the
        // next.
        client->set_head_timeout(c.head_timeout_ms);
        // The counter runs over the life of the server, so a case is measured by the difference.
        const long long written_before = server.written();
        const auto start = std::chrono::steady_clock::now();
        auto r = fetch(HttpFetch{server.url(c.path)}, 120000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r->events, c.events);
        // Read: the bound, a buffer beyond it and the head.
        EXPECT_LE(r->arrived, XrHttpRequestImpl::max_dropped_body + 2 * 4096);
        // The head and all 400 bytes would be the full reply; fewer written means that the client
        // stopped without waiting for the server to finish.
        if (std::string(c.path) == "/trickle") {
            // Ended while the server still trickles.
            EXPECT_LT(server.written() - written_before, static_cast<long long>(trickle_head.size()) + trickled);
        }
        std::printf("%s: %s after %.2f s, %lld bytes read, %lld written by the server\n", c.path,
                    r->events.empty() ? "no end" : r->events.front().c_str(), seconds, r->arrived,
                    server.written() - written_before);
    }
}

// ---- proxies

TEST_F(HttpClientTest, RequestsGoThroughTheProxy)
{
    // Names under .invalid are reserved and do not resolve, so an answer for origin.invalid can
    // only have come through a proxy. The path seen here is the whole URL, as the client sends it
    // to a proxy.
    HttpScriptServer proxy([](const Request& request) {
        if (path_of(request) == "http://origin.invalid/moved")
            return redirect(302, "/there");
        return ok("via proxy");
    });
    HttpScriptServer other([](const Request&) { return ok("other proxy"); });
    struct Case {
        const char* name;
        std::string environment; // http_proxy
        bool explicit_proxy;
        const char* url;
        std::string expected_line;
        std::string expected_body;
    } cases[] = {
        {"explicit", "", true, "http://origin.invalid/path?q=1", "GET http://origin.invalid/path?q=1 HTTP/1.1",
         "via proxy"},
        {"from the connection", "http://127.0.0.1:" + std::to_string(proxy.port()) + "/", false,
         "http://origin.invalid:8080/x", "GET http://origin.invalid:8080/x HTTP/1.1", "via proxy"},
        {"explicit before the connection's", "127.0.0.1:" + std::to_string(other.port()), true,
         "http://origin.invalid/y", "GET http://origin.invalid/y HTTP/1.1", "via proxy"},
        {"redirect through the proxy", "", true, "http://origin.invalid/moved",
         "GET http://origin.invalid/there HTTP/1.1", "via proxy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The variable belongs to the process and would carry over from the case before, so it is
        // removed and not just left alone.
        if (c.environment.empty())
            unsetenv("http_proxy");
        else
            setenv("http_proxy", c.environment.c_str(), 1);
        // The proxy is taken when the connection comes up.
        con_ic_standin_drop_link();
        // An empty host with port 0 takes back the explicit proxy of an earlier case, so that the
        // one from the environment can apply.
        client->set_proxy(c.explicit_proxy ? XrString("127.0.0.1") : XrString(), c.explicit_proxy ? proxy.port() : 0);
        auto r = fetch(c.url);
        EXPECT_EQ(r->body, c.expected_body);
        ASSERT_FALSE(proxy.requests().empty());
        // The last request is the one that counts: in the redirect case it is the follow-up, whose
        // "/there" was resolved against the origin's URL and not against the proxy's address.
        EXPECT_EQ(proxy.requests().back().request_line, c.expected_line);
    }
    // The Host header names the origin and not the proxy, and states port 80 although the URL gave
    // none.
    EXPECT_NE(proxy.requests()[0].head.find("\r\nHost: origin.invalid:80\r\n"), std::string::npos);
    // The environment named this proxy in the third case, where the explicit one had to win.
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(HttpClientTest, AnswerBeforeTheBodyIsSentEndsTheUpload)
{
    // The server answers after the head and reads nothing more.
    int port = 0;
    int listener = loopback_socket(1, port);
    ASSERT_GE(listener, 0);
    // Set by the test's thread and read by the server's, hence atomic.
    std::atomic<bool> finished{false};
    std::thread server([&] {
        int fd = accept(listener, nullptr, nullptr);
        std::string head;
        char c;
        // Reads one byte at a time so that it stops right at the blank line and takes nothing of
        // the body. It also ends if the connection closes or fails first.
        while (head.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1)
            head += c;
        std::string answer = "HTTP/1.1 413 Too Large\r\nContent-Length: 3\r\n\r\nbig";
        // MSG_NOSIGNAL turns a connection the client has already closed into a plain error, where
        // SIGPIPE would end the test program.
        send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        // Keeps the connection open until the client is done. Closing a socket with unread data
        // resets the connection, and the client could lose the answer that way.
        while (!finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        close(fd);
    });
    HttpFetch upload{"http://127.0.0.1:" + std::to_string(port) + "/upload"};
    upload.method = XR_HTTP_PUT;
    upload.with_body = true;
    // 32 << 20 is 33554432 bytes, meant to exceed what the socket buffers take while the server
    // reads nothing. The upload then cannot finish, and the client has to notice the answer while
    // it is still sending.
    upload.body.assign(32 << 20, 'u');
    auto r = fetch(upload);
    // Must come before the join, since the server's thread waits for this flag before it ends.
    finished = true;
    server.join();
    close(listener);
    // The answer counts as a normal end: the status and body are delivered and no failure is
    // reported, although the upload was cut short.
    EXPECT_EQ(r->events, std::vector<std::string>({"status 413", "data", "done"}));
    EXPECT_EQ(r->body, "big");
}
