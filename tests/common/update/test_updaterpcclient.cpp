// Update server calls: the call record, the form encoding of parameters,
// reply decoding, and the client against a scripted server on 127.0.0.1,
// also as the update logger's client.
#include "common/os/main_loop_pump.h"
#include "common/os/xr_eventloop.h"
#include "common/os/xr_inet.h"
#include "common/update/http_script_server.h"
#include "common/update/xr_updateloggerrpcadapter.h"
#include "common/update/xr_updaterpcclient.h"
#include "platform/conic/conic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Request = HttpScriptServer::Request;

// The length comes from the array, so the text does not depend on a terminating zero.
std::string encoded(const XrRpcCall& call)
{
    XrByteArray body;
    EXPECT_TRUE(call.encode_params(body));
    return std::string(reinterpret_cast<const char*>(body.get_items()), static_cast<size_t>(body.get_num_items()));
}

// The marker "<absent>" keeps a missing key apart from a key with an empty value. Copying by
// length lets values with zero bytes compare in full.
std::string reply_of(const XrRpcCall& call, const char* key)
{
    const BYTE* bytes = nullptr;
    int length = 0;
    if (!call.get_reply_value(key, bytes, length))
        return "<absent>";
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

bool decode(XrRpcCall& call, const std::string& text)
{
    return call.decode_reply(reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()));
}

// Content-Length is computed from the body, so answer("a=1") announces 3 bytes. Scripts that need
// a wrong or missing length build their reply by hand instead.
HttpScriptServer::Reply answer(const std::string& body, const std::string& status = "200 OK")
{
    return HttpScriptServer::reply("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\n\r\n" + body,
                                   HttpScriptServer::close_connection);
}

} // namespace

// ---- the call record and the encoding

TEST(RpcCall, ParametersGoToTheHeadAndKeysAreUnique)
{
    // Each new parameter goes in front, so the body lists them in reverse: a was added first and
    // comes last. The second "a" is refused and the value 1 stays. Text is cut to one byte per
    // character, which turns U+0141 into a second A, and the zero inside the binary value is
    // carried by its length as %00.
    XrRpcCall call(XrString("/rpc/x"));
    EXPECT_EQ(encoded(call), "");
    EXPECT_TRUE(call.add_string_param("a", "1"));
    EXPECT_TRUE(call.add_int_param("b", -7));
    EXPECT_TRUE(call.add_unsigned_param("c", 4294967295u));
    EXPECT_FALSE(call.add_string_param("a", "again"));
    EXPECT_TRUE(call.add_text_param("t", XrString(L"A\u0141")));
    const BYTE bin[] = {'z', 0, 'y'};
    EXPECT_TRUE(call.add_binary_param("bin", bin, 3));
    EXPECT_EQ(encoded(call), "bin=z%00y&t=AA&c=4294967295&b=-7&a=1");
    EXPECT_EQ(call.get_path(), XrString("/rpc/x"));
}

// Keys are wide text and values are bytes. The key character U+0100 is therefore written as
// %u0100, while the value bytes 7F, E9 and FF pass unchanged. Space becomes %20, not a plus sign,
// and control bytes such as tab become %09.
TEST(RpcCall, CharacterEncoding)
{
    struct Case {
        std::wstring key;
        std::string value;
        std::string body;
    } cases[] = {
        {L"v", "a b", "v=a%20b"},
        {L"v", "a/b", "v=a%2Fb"},
        {L"k\u0100", "", "k%u0100="},
        {L"v", "50%", "v=50%25"},        // would read as an escape
        {L"v", "a&b=c", "v=a%26b%3Dc"},   // would read as a separator
        {L"v", "\t\n\x1f\x7f", "v=%09%0A%1F\x7f"},
        {L"v", "\"()+,:;<>?@[]\\{}", "v=%22%28%29%2B%2C%3A%3B%3C%3E%3F%40%5B%5D%5C%7B%7D"},
        {L"v", "az09#*!~'.-_$|^`\xe9\xff", "v=az09#*!~'.-_$|^`\xe9\xff"},
        {L"a key", "x", "a%20key=x"},
    };
    for (const Case& c : cases) {
        XrByteArray out;
        ASSERT_TRUE(XrRpcCall::encode_param(out, XrString(c.key.c_str()),
                                            reinterpret_cast<const BYTE*>(c.value.data()),
                                            static_cast<int>(c.value.size())));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.get_items()), out.get_num_items()), c.body)
            << c.value;
    }
}

// A plus sign reads as a space, and a single trailing & is allowed. A pair without =, a cut or
// non-hex escape, a %u escape and a repeated key each fail the decoding. Pairs read before the
// failure stay in the call: "x=1&y" returns false but keeps x.
TEST(RpcCall, ReplyDecoding)
{
    struct Case {
        std::string reply;
        bool ok;
        std::vector<std::pair<std::string, std::string>> values;
    } cases[] = {
        {"x=1&y=a+b%2F", true, {{"x", "1"}, {"y", "a b/"}}},
        {"x=1&", true, {{"x", "1"}}},
        {"x=&%41%3d=%00%ff", true, {{"x", ""}, {"A=", std::string("\0\xff", 2)}}},
        {"x", false, {}},
        {"x=1&y", false, {{"x", "1"}}},
        {"x=%4", false, {}},
        {"x=%", false, {}},
        {"x=%g1", false, {}},
        {"x=%u0041", false, {}},
        {"x=1&x=2", false, {{"x", "1"}}},
    };
    for (const Case& c : cases) {
        XrRpcCall call(XrString("/p"));
        EXPECT_EQ(decode(call, c.reply), c.ok) << c.reply;
        int count = 0;
        // Counting the list shows pairs that should not be there, which looking up the expected
        // keys alone would miss.
        for (XrRpcParam* p = call.get_reply(); p != nullptr; p = p->next)
            ++count;
        EXPECT_EQ(count, static_cast<int>(c.values.size())) << c.reply;
        for (const auto& v : c.values)
            EXPECT_EQ(reply_of(call, v.first.c_str()), v.second) << c.reply;
    }
}

// The number must be all digits and fit 32 bits: 4294967295 is accepted, 4294967296 and "12a" are
// not. An empty value counts as 0, but a missing key is a failure.
TEST(RpcCall, ReplyStringAndUnsigned)
{
    XrRpcCall call(XrString("/p"));
    ASSERT_TRUE(decode(call, "n=12a&e=&m=4294967295&o=4294967296&s=hi"));
    // Starts off nonzero, so the 0 expected after reading the empty value has to come from a
    // write.
    unsigned value = 99;
    EXPECT_FALSE(call.get_reply_unsigned("n", value));
    EXPECT_TRUE(call.get_reply_unsigned("e", value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(call.get_reply_unsigned("m", value));
    EXPECT_EQ(value, 4294967295u);
    EXPECT_FALSE(call.get_reply_unsigned("o", value)); // would wrap around
    EXPECT_FALSE(call.get_reply_unsigned("absent", value));
    const char* text = nullptr;
    ASSERT_TRUE(call.get_reply_string("s", text));
    EXPECT_STREQ(text, "hi");
    EXPECT_FALSE(call.get_reply_string("absent", text));
}

// ---- the client against a server

namespace {

// A bound for a call that never ends, not for its time: a loaded machine
// took over 10 s for a reply of 16 MiB under the sanitizers.
constexpr int kHangMs = 120000;

// The fixture is the clients' listener. Each finished call is appended to done together with its
// address, so a test can check both the result and which call it belongs to.
class RpcClientTest : public ::testing::Test, public XrUpdateRpcListener {
protected:
    void SetUp() override
    {
        con_ic_standin_reset();
        // http_proxy is the customary environment variable for a proxy. Without this, a setting on
        // the machine could influence where the requests go.
        unsetenv("http_proxy");
        ASSERT_TRUE(XrInet::create_inet(&loop));
    }
    void TearDown() override
    {
        // The first pass runs what the loop still holds while XrInet exists, the second what
        // remains after it is destroyed.
        pump_pending();
        XrInet::destroy_inet();
        pump_pending();
        con_ic_standin_reset();
    }

    void rpc_done(bool ok, XrRpcCall* call) override { done.push_back({ok, call}); }

    // A client of the server at port; it deletes itself once quit.
    XrUpdateRpcClient* make(int port)
    {
        auto* client = new XrUpdateRpcClient(&fsm, &loop);
        client->set_listener(this);
        client->set_server(XrString("127.0.0.1"), port);
        return client;
    }
    XrUpdateRpcClient* make(const HttpScriptServer& server) { return make(server.port()); }
    // Runs one call to its end; its outcome.
    bool run(XrUpdateRpcClient* client, XrRpcCall& call)
    {
        // Taken before call(), since a refused call reports its result before call() returns.
        size_t before = done.size();
        client->call(&call);
        EXPECT_TRUE(pump_until([&] { return done.size() > before; }, kHangMs));
        EXPECT_EQ(done.size(), before + 1);
        // After a hang done may be empty, and back() on an empty vector is undefined.
        if (done.size() != before + 1)
            return false;
        EXPECT_EQ(done.back().second, &call);
        return done.back().first;
    }
    void quit(XrUpdateRpcClient* client)
    {
        client->quit();
        // The client deletes itself in a later step of the state machine, so the loop has to run
        // before the fixture takes down what the client uses.
        pump_pending();
    }

    XrEventLoop loop;
    XrFsm fsm;
    // Results in the order they were reported. The pointers serve to identify the calls, which
    // belong to the tests.
    std::vector<std::pair<bool, XrRpcCall*>> done;
};

} // namespace

TEST_F(RpcClientTest, PostsTheFormAndReadsTheReply)
{
    HttpScriptServer server([](const Request&) { return answer("status=ok&count=3&text=a+b%26c"); });
    XrUpdateRpcClient* client = make(server);
    XrString host;
    int port = 0;
    client->get_server(host, port);
    EXPECT_EQ(port, server.port());
    XrRpcCall call(XrString("/rpc/check"));
    call.add_string_param("first", "a b");
    call.add_int_param("second", 2);
    ASSERT_TRUE(run(client, call));
    unsigned count = 0;
    EXPECT_TRUE(call.get_reply_unsigned("count", count));
    EXPECT_EQ(count, 3u);
    // The plus sign decodes to a space and %26 to an ampersand that does not split the pair.
    EXPECT_EQ(reply_of(call, "text"), "a b&c");
    EXPECT_EQ(reply_of(call, "status"), "ok");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line, "POST /rpc/check HTTP/1.1");
    // The line breaks on both sides make this match a whole header line rather than part of
    // another one.
    EXPECT_NE(requests[0].head.find("\r\nCONNECTION: close\r\n"), std::string::npos) << requests[0].head;
    // The parameter added last comes first.
    EXPECT_EQ(requests[0].body, "second=2&first=a%20b");

    // The same client serves the next call.
    XrRpcCall empty(XrString("/rpc/none"));
    ASSERT_TRUE(run(client, empty));
    EXPECT_EQ(server.requests().back().body, "");
    quit(client);
}

// Covers a bad status, an undecodable body, a body shorter than announced, an empty body and an
// oversized path, all on one client. Each failure must leave it ready for the next call.
TEST_F(RpcClientTest, FailuresEndTheCallAndTheClientStaysUsable)
{
    HttpScriptServer server([](const Request& request) {
        if (request.request_line.find("/status") != std::string::npos)
            return answer("x=1", "500 Server Error");
        if (request.request_line.find("/malformed") != std::string::npos)
            return answer("kept=1&broken");
        if (request.request_line.find("/empty") != std::string::npos)
            return answer("");
        // Announces 50 bytes but closes after the 5 of "short".
        return HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort",
                                       HttpScriptServer::close_connection);
    });
    XrUpdateRpcClient* client = make(server);
    XrRpcCall status(XrString("/status"));
    // The body x=1 would decode, so it is the status 500 alone that fails this call.
    EXPECT_FALSE(run(client, status));
    XrRpcCall malformed(XrString("/malformed"));
    EXPECT_FALSE(run(client, malformed));
    EXPECT_EQ(reply_of(malformed, "kept"), "1");
    XrRpcCall truncated(XrString("/truncated"));
    EXPECT_FALSE(run(client, truncated));
    XrRpcCall empty(XrString("/empty"));
    // An empty body with status 200 is a success without values.
    EXPECT_TRUE(run(client, empty));
    EXPECT_EQ(empty.get_reply(), nullptr);
    // A path that does not fit in a URL is refused, not shortened.
    XrRpcCall long_path(XrString(("/" + std::string(300, 'p')).c_str()));
    EXPECT_FALSE(run(client, long_path));
    // Status, malformed, truncated and empty make four; the long path was turned down before any
    // request went out.
    EXPECT_EQ(server.requests().size(), 4u);
    quit(client);
}

// A reply longer than any reply ends the call while it arrives, also when
// the server would go on sending.
TEST_F(RpcClientTest, AReplyPastTheBoundEndsTheCall)
{
    HttpScriptServer server([](const Request&) {
        // Without a Content-Length the client cannot tell the size in advance, and the script ends
        // in hold rather than by closing the connection.
        HttpScriptServer::Reply r{{{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0}}, HttpScriptServer::hold};
        // Twenty pieces of 1048576 bytes offer 20971520 bytes in all.
        for (int i = 0; i < 20; ++i)
            r.pieces.push_back({std::string(1 << 20, 'a'), 0});
        return r;
    });
    XrUpdateRpcClient* client = make(server);
    XrRpcCall call(XrString("/rpc/endless"));
    EXPECT_FALSE(run(client, call));
    EXPECT_EQ(call.get_reply(), nullptr);
    quit(client);
}

TEST_F(RpcClientTest, RefusedConnectionFails)
{
    int port;
    {
        // The inner scope destroys the server before the client is made, which leaves a port
        // number that nothing is listening on.
        HttpScriptServer gone([](const Request&) { return answer(""); });
        port = gone.port();
    }
    XrUpdateRpcClient* client = make(port);
    XrRpcCall call(XrString("/rpc/x"));
    EXPECT_FALSE(run(client, call));
    quit(client);
}

TEST_F(RpcClientTest, SecondCallWhileBusyIsRefusedAtOnce)
{
    HttpScriptServer server([](const Request&) {
        HttpScriptServer::Reply r = answer("a=1");
        // Keeps the first call in flight long enough for the second to arrive: the test pumps 20
        // ms, then calls again well inside the 200 ms.
        r.pieces[0].delay_ms = 200;
        return r;
    });
    XrUpdateRpcClient* client = make(server);
    XrRpcCall first(XrString("/one"));
    XrRpcCall second(XrString("/two"));
    client->call(&first);
    pump_for(20);
    client->call(&second);
    // The loop has not run since the second call, so its refusal must have been reported from
    // within call(). The first call goes on undisturbed and later succeeds.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], std::make_pair(false, &second));
    ASSERT_TRUE(pump_until([&] { return done.size() == 2; }, kHangMs));
    EXPECT_EQ(done[1], std::make_pair(true, &first));
    EXPECT_EQ(server.requests().size(), 1u);
    quit(client);
}

TEST_F(RpcClientTest, ProxyCarriesTheRequest)
{
    HttpScriptServer proxy([](const Request&) { return answer("via=proxy"); });
    XrUpdateRpcClient* client = new XrUpdateRpcClient(&fsm, &loop);
    client->set_listener(this);
    // Names under .invalid are reserved and never resolve, so an answer can only have come through
    // the proxy.
    client->set_server(XrString("updates.invalid"), 8080);
    client->set_proxy(XrString("127.0.0.1"), proxy.port());
    XrString host;
    int port = 0;
    client->get_proxy(host, port);
    EXPECT_EQ(host, XrString("127.0.0.1"));
    EXPECT_EQ(port, proxy.port());
    XrRpcCall call(XrString("/rpc/p"));
    ASSERT_TRUE(run(client, call));
    EXPECT_EQ(reply_of(call, "via"), "proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A proxy needs the whole URL with host and port; a direct request, as in
    // PostsTheFormAndReadsTheReply, carries the path alone.
    EXPECT_EQ(proxy.requests()[0].request_line, "POST http://updates.invalid:8080/rpc/p HTTP/1.1");
    quit(client);
}

TEST_F(RpcClientTest, QuitWithoutCallsEndsTheClient)
{
    auto* client = new XrUpdateRpcClient(&fsm, &loop);
    fsm.run();
    client->quit(); // deleted once it has stepped; the leak checker sees the rest
    // No listener is set and no call reports back, so the client's end is seen from queue 1 of the
    // state machine becoming empty.
    EXPECT_TRUE(pump_until([&] { return fsm.get_queue(1).get_head() == nullptr; }, kHangMs));
}

// ---- the update logger's client

namespace {

// Loggers set up as the application does: no factory installed, so start()
// makes the default client over the update RPC client.
class LoggerOverRpcTest : public RpcClientTest, public XrUpdateLoggerListener {
protected:
    void logger_finished(XrUpdateLogger*) override { ++finished; }

    int finished = 0;
};

} // namespace

// All events and quit() are given before the loop runs, so the whole queue has to be sent after
// quitting. The 503 for the error event neither repeats it nor holds back the message behind it.
TEST_F(LoggerOverRpcTest, EventsReachTheServerInOrder)
{
    HttpScriptServer server([](const Request& request) {
        if (request.body.find("type=error") != std::string::npos)
            return answer("", "503 Busy"); // not sent again
        return answer("ok=1");
    });
    auto* logger = new XrUpdateLogger(&fsm, &loop, XrString("127.0.0.1"), server.port(), XrString(), 0, this, "c00k&e");
    ASSERT_TRUE(logger->start());
    logger->log_message(XrString(L"hello w\u00f6rld/1"));
    logger->log_progress(XrString("download"), 5, 10);
    logger->log_error(XrString("broken"));
    logger->log_message(XrString("last"));
    logger->quit();
    ASSERT_TRUE(pump_until([&] { return finished == 1; }, kHangMs));
    pump_pending();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const Request& r : requests)
        EXPECT_EQ(r.request_line, "POST /rpc/event_logger HTTP/1.1");
    // The & in the cookie is escaped, or it would start a new parameter. U+00F6 goes out as the
    // single byte F6. The cookie comes first although XrRpcCall puts each added parameter at the
    // head.
    EXPECT_EQ(requests[0].body, "cookie=c00k%26e&type=message&event=hello%20w\xf6rld%2F1");
    EXPECT_EQ(requests[1].body, "cookie=c00k%26e&type=progress&operation=download&done=5&total=10");
    EXPECT_EQ(requests[2].body, "cookie=c00k%26e&type=error&message=broken");
    EXPECT_EQ(requests[3].body, "cookie=c00k%26e&type=message&event=last");
}

// start() succeeds although nothing listens, since it does not depend on reaching the server. Each
// event then fails on its own, and the logger still finishes once.
TEST_F(LoggerOverRpcTest, UnreachableServerDropsEvents)
{
    int port;
    {
        HttpScriptServer gone([](const Request&) { return answer(""); });
        port = gone.port();
    }
    auto* logger = new XrUpdateLogger(&fsm, &loop, XrString("127.0.0.1"), port, XrString(), 0, this, "c");
    ASSERT_TRUE(logger->start());
    logger->log_message(XrString("one"));
    logger->log_message(XrString("two"));
    logger->quit();
    EXPECT_TRUE(pump_until([&] { return finished == 1; }, kHangMs));
    pump_pending();
}
