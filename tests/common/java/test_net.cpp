// HTTP, property bags and the service channel from Java, against loopback
// servers: Python's http.server and the service server tools/servicesim.
#include "addon_vm.h"
#include "apps/services/xr_servcom.h"
#include "common/fsm/xr_fsm.h"
#include "common/os/main_loop_pump.h"
#include "common/os/xr_eventloop.h"
#include "common/os/xr_inet.h"
#include "loopback_server.h"
#include "platform/conic/conic.h"
#include "support/xr_temp_root.h"

#include <chrono>
#include <cstdio>

namespace {

using Bridge = XrJavaServComBridge<XrServComImplementation, XrServCom, XrServComClient>;

// Fixture for Java network calls: SetUp builds the HTTP layer and the service channel on one event
// loop and hands both to the Java bindings. Nothing here runs on its own, so replies arrive while
// a test pumps that loop through run, pump_until or pump_for.
class JavaNet : public ::testing::Test {
protected:
    void SetUp() override
    {
        con_ic_standin_reset();
        // A proxy inherited from the environment would make the results depend on the machine the
        // tests run on.
        unsetenv("http_proxy");
        ASSERT_TRUE(XrInet::create_inet(&loop));
        bridge = std::make_unique<Bridge>(&fsm, &loop);
        // The environment carries plain pointers: the state machine, the loop and the channel stay
        // owned by the fixture, which makes them afresh for each test and binds again.
        XrJavaNetEnv env;
        env.fsm = &fsm;
        env.loop = &loop;
        env.channel = bridge.get();
        ASSERT_TRUE(xr_java_bind_net(env));
    }
    void TearDown() override
    {
        // The HTTP layer goes first, then the loop is pumped once more, so that work still queued
        // runs while the loop, state machine and bridge exist; they are destroyed after TearDown
        // returns.
        XrInet::destroy_inet();
        pump_pending();
        con_ic_standin_reset();
    }

    // Runs a static method that may wait for the network.
    template <typename... A>
    AddonVm::Call run(AddonVm& a, const char* name, const char* desc, A... args)
    {
        // The call may still be waiting when start returns, so the loop is pumped until it is
        // done. A timeout is recorded as a failure naming the method, but the unfinished call is
        // still returned to the test.
        AddonVm::Call c;
        a.start(c, "NetAddon", name, desc, args...);
        EXPECT_TRUE(pump_until([&] { return c.done; }, 10000)) << name;
        return c;
    }
    std::string fetch(AddonVm& a, int method, const std::string& url, const char* body = nullptr)
    {
        // Gives one text for either outcome: the Java method's own answer, or "class: message"
        // when an exception came out of it. A null body reaches Java as a null reference, not as
        // an empty string.
        AddonVm::Call c = run(a, "fetch", "(ILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;", method,
                              a.string(url), body ? a.string(body) : nullptr);
        return c.exception ? c.exception_class() + ": " + c.message() : c.text();
    }

    // Declaration order matters: the bridge points at the state machine and the loop, so it stands
    // after them and is destroyed before them.
    XrEventLoop loop;
    XrFsm fsm;
    std::unique_ptr<Bridge> bridge;
    XrTempRoot root;
};

TEST_F(JavaNet, HttpAnswersCarryTheirStatus)
{
    // The server writes its port to a file in the test's own temporary folder, and the same path
    // is given to LoopbackServer to learn it; a port of 0 means the server did not come up.
    LoopbackServer http({"python3", XR_JAVA_HTTP_FIXTURE, root.dir() + "/port"}, root.dir() + "/port");
    ASSERT_NE(http.port, 0);
    AddonVm a;
    ASSERT_TRUE(a.ok);
    struct Case {
        int method;
        std::string url;
        const char* body;
        std::string expected;
    };
    // Two kinds of failure are told apart. A refused connection comes back as ordinary text with
    // status 0, while a bad method number or URL leaves the Java method as an exception and so
    // takes fetch's "class: message" form. Method 2 on /ok yields the status with no body, where
    // method 1 yields "hello".
    const Case cases[] = {
        {1, http.url("/ok"), nullptr, "200 hello"},
        {1, http.url("/missing"), nullptr, "404 not here"},
        {1, http.url("/empty"), nullptr, "200 "},
        {3, http.url("/echo"), "posted body", "200 posted body"},
        {2, http.url("/ok"), nullptr, "200 "},
        {1, "http://127.0.0.1:9/nothing-listens", nullptr, "0 IOException Connect failed"},
        {8, http.url("/ok"), nullptr, "java/lang/IllegalArgumentException: Invalid method"},
        {-1, http.url("/ok"), nullptr, "java/lang/IllegalArgumentException: Invalid method"},
        {1, "no scheme at all", nullptr, "java/lang/OutOfMemoryError: Invalid URL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fetch(a, c.method, c.url, c.body), c.expected) << c.method << " " << c.url;
    // Calls run directly because fetch makes a Java string of its URL. The casts give the template
    // a reference type to deduce, which a bare nullptr would not.
    AddonVm::Call null_url = run(a, "fetch", "(ILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;", 1,
                                 static_cast<KoJvmObjectRec*>(nullptr), static_cast<KoJvmObjectRec*>(nullptr));
    EXPECT_EQ(null_url.exception_class(), "java/lang/NullPointerException");
}

TEST_F(JavaNet, AReplyLargerThanTheHeapCanHoldIsRefusedAndTheVmGoesOn)
{
    LoopbackServer http({"python3", XR_JAVA_HTTP_FIXTURE, root.dir() + "/port"}, root.dir() + "/port");
    ASSERT_NE(http.port, 0);
    AddonVm a(2u << 20);
    ASSERT_TRUE(a.ok);
    // The reply size is taken from the VM's real area, so that area + 100000 stays too large
    // whatever share of the 2 MB heap the area gets.
    const std::uint32_t area = a.vm->area_size;
    // Announced: the array of that size cannot be made.
    EXPECT_EQ(fetch(a, 1, http.url("/big?" + std::to_string(area + 100000))),
              "java/lang/OutOfMemoryError: Could not allocate content data buffer of size " +
                  std::to_string(area + 100000));
    // Small replies on the same VM show that the refused array left it usable.
    EXPECT_EQ(fetch(a, 1, http.url("/big?1000")), "200 " + std::string(1000, 'x'));
    EXPECT_EQ(fetch(a, 1, http.url("/ok")), "200 hello");
}

// An add-on's request follows redirects to any host (here from 127.0.0.1 to
// 127.0.0.2 and back), three at most; the body of a redirect and the reply
// are bounded as ever: neither is read without end.
TEST_F(JavaNet, RedirectsToAnotherHostAreFollowedAndEveryBodyIsBounded)
{
    // Both servers share the temporary folder, so each needs a port file of its own.
    LoopbackServer a_server({"python3", XR_JAVA_HTTP_FIXTURE, root.dir() + "/port-a"}, root.dir() + "/port-a");
    LoopbackServer b_server({"python3", XR_JAVA_HTTP_FIXTURE, root.dir() + "/port-b", "127.0.0.2"},
                            root.dir() + "/port-b");
    ASSERT_NE(a_server.port, 0);
    ASSERT_NE(b_server.port, 0);
    const auto a = [&](const std::string& path) { return a_server.url(path); };
    const auto b = [&](const std::string& path) { return "http://127.0.0.2:" + std::to_string(b_server.port) + path; };
    AddonVm vm(2u << 20);
    ASSERT_TRUE(vm.ok);
    // The status line had already arrived when the body outgrew the memory, hence 200 beside the
    // exception; the redirect failures below end with status 0.
    const std::string larger = "200 IOException Out of memory";
    // Each nested "/redirect?" is one hop. "three" goes a, b, a and ends at b's /ok, which is
    // still followed; "four" adds one more hop and is refused although its final target would
    // answer.
    const struct {
        const char* what;
        std::string url;
        std::string expected;
    } cases[] = {
        {"to the other host", a("/redirect?" + b("/ok")), "200 hello"},
        {"there and back", a("/redirect?" + b("/redirect?" + a("/ok"))), "200 hello"},
        {"three", a("/redirect?" + b("/redirect?" + a("/redirect?" + b("/ok")))), "200 hello"},
        {"four", a("/redirect?" + b("/redirect?" + a("/redirect?" + b("/redirect?" + a("/ok"))))),
         "0 IOException Too many redirects"},
        {"a redirect whose body never ends", a("/redirect-endless?" + b("/ok")), "0 IOException Malformed response"},
        {"to a reply that never ends", a("/redirect?" + b("/endless")), larger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        // Started by hand rather than through run, because an endless body may take longer than
        // the limit of 10000 that run allows. The time taken is printed and not checked.
        AddonVm::Call call;
        vm.start(call, "NetAddon", "fetch", "(ILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;", 1,
                 vm.string(c.url), static_cast<KoJvmObjectRec*>(nullptr));
        ASSERT_TRUE(pump_until([&] { return call.done; }, 120000));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string got = call.exception ? call.exception_class() + ": " + call.message() : call.text();
        EXPECT_EQ(got, c.expected);
        std::printf("%s: %.2f s\n", c.what, seconds);
    }
}

// At the navigator's 4 MB heap with 1.8 MB alive, a reply or a blob of 200 KB
// finds room: the native's allocation collects the garbage first.
TEST_F(JavaNet, RepliesAndBlobsFindRoomOnAFullSmallHeap)
{
    LoopbackServer http({"python3", XR_JAVA_HTTP_FIXTURE, root.dir() + "/port"}, root.dir() + "/port");
    ASSERT_NE(http.port, 0);
    AddonVm a(4u << 20);
    ASSERT_TRUE(a.ok);
    // 40 rounds of 200000 bytes make the 8000000 expected below, nearly twice the whole heap, so
    // the rounds succeed only if earlier replies are collected on the way.
    AddonVm::Call f = run(a, "fetchWhileFull", "(Ljava/lang/String;I)Ljava/lang/String;",
                          a.string(http.url("/big?200000")), 40);
    ASSERT_EQ(f.exception_class(), "") << f.message();
    EXPECT_EQ(f.text(), "0 out of memory, 8000000 bytes");
    // 200 rounds adding up to 40000000 bytes, again 200000 each and more than nine times the heap.
    AddonVm::Call b = a.call("NetAddon", "bagBlobWhileFull", "(I)Ljava/lang/String;", 200);
    ASSERT_EQ(b.exception_class(), "") << b.message();
    EXPECT_EQ(b.text(), "0 out of memory, 40000000 bytes");
    a.collect();
}

TEST_F(JavaNet, BagValuesGoInAndComeOutWithTheirTypes)
{
    AddonVm a;
    ASSERT_TRUE(a.ok);
    AddonVm::Call c = a.call("NetAddon", "bagRoundTrip", "()Ljava/lang/String;");
    ASSERT_EQ(c.exception_class(), "") << c.message();
    // The literal is split after \x9f because the following "e" is itself a hex digit and would be
    // read as part of the escape.
    EXPECT_EQ(c.text(), "true -7 2.500000 Stra\xc3\x9f" "e 3/0 1000/-1000 99 added later 2 0");
    AddonVm::Call n = a.call("NetAddon", "nestedSurvives", "()I");
    ASSERT_EQ(n.exception_class(), "") << n.message();
    EXPECT_EQ(n.value[0].i, 41);
    a.collect();
}

// A failed bag operation raises OutOfMemoryError, without a message; a
// null argument NullPointerException; a bag nested twice, or in itself,
// IllegalArgumentException (either would be deleted twice).
TEST_F(JavaNet, BagMisuseRaisesTheMatchingException)
{
    AddonVm a;
    ASSERT_TRUE(a.ok);
    // All cases run in one VM, so each exception must also leave it fit for the next call.
    const std::pair<const char*, const char*> cases[] = {
        {"bagMissingKey", "java/lang/OutOfMemoryError"},
        {"bagMissingIndex", "java/lang/OutOfMemoryError"},
        {"bagWrongType", "java/lang/OutOfMemoryError"},
        {"bagNullString", "java/lang/NullPointerException"},
        {"bagNullBytes", "java/lang/NullPointerException"},
        {"bagInItself", "java/lang/IllegalArgumentException"},
        {"bagNestedTwice", "java/lang/IllegalArgumentException"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(a.call("NetAddon", c.first, "()V").exception_class(), c.second) << c.first;
    EXPECT_EQ(a.call("NetAddon", "bagWrongType", "()V").message(), "");
    // Collects the bags left by the refused nestings, where a bag with two owners would be deleted
    // twice.
    a.collect();
}

// Adds a service server to the network fixture. The server is a member, so it is still running
// while TearDown closes the HTTP layer, and it stops before the temporary folder goes.
class JavaServCom : public JavaNet {
protected:
    // Must run before send, which takes its URL from the server. Extra arguments follow the
    // standard ones.
    void start_server(const std::vector<std::string>& extra = {})
    {
        // The temporary stream closes at the end of the statement, so the scenario is complete on
        // disk before the server starts.
        std::ofstream(root.dir() + "/empty.scenario") << "# nothing\n";
        std::vector<std::string> args = {"python3",          XR_SERVICESIM "/servicesim.py", XR_SERVICESIM_ANSWER,
                                         root.dir() + "/empty.scenario", root.dir() + "/state", "--port-file",
                                         root.dir() + "/port"};
        args.insert(args.end(), extra.begin(), extra.end());
        server = std::make_unique<LoopbackServer>(args, root.dir() + "/port");
        ASSERT_NE(server->port, 0);
    }
    std::int64_t send(AddonVm& a, int service)
    {
        AddonVm::Call c = a.call("NetAddon", "send", "(Ljava/lang/String;I)J", a.string(server->url("/cb/client")), service);
        EXPECT_EQ(c.exception_class(), "") << c.message();
        // A Java long comes back in two 32-bit slots, high half first: 0 and 1 make request number
        // 1. The low half goes through an unsigned type, as a set top bit would otherwise be
        // extended over the high half.
        return (std::int64_t(std::uint32_t(c.value[0].i)) << 32) | std::uint32_t(c.value[1].i);
    }
    int replies(AddonVm& a) { return a.call("NetAddon", "replies", "()I").value[0].i; }
    std::string reply(AddonVm& a) { return a.call("NetAddon", "reply", "()Ljava/lang/String;").text(); }

    std::unique_ptr<LoopbackServer> server;
};

TEST_F(JavaServCom, ABagGoesToTheServiceServerAndItsReplyReachesTheListener)
{
    start_server();
    AddonVm a;
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(send(a, 99), 1);
    ASSERT_TRUE(pump_until([&] { return replies(a) == 1; }, 10000));
    // The text starts with the channel's status, 0 for an answered request, followed by the
    // service number that was sent.
    EXPECT_EQ(reply(a), "0 99/8/9 kestrel 42 true");
    // A service the server does not offer: a reply without a bag, with the
    // channel's status for a reply that carries no answer (4).
    send(a, 5);
    ASSERT_TRUE(pump_until([&] { return replies(a) == 2; }, 10000));
    EXPECT_EQ(reply(a), "4 5/8/9");
    // A sent bag went with the request: its Java object holds nothing.
    EXPECT_EQ(a.call("NetAddon", "bagAfterSend", "()V").exception_class(), "java/lang/NullPointerException");
    // Gives a third reply the chance to arrive before the collection; its absence is not a
    // failure.
    pump_until([&] { return replies(a) == 3; }, 10000);
    a.collect(); // the reply bags Java was given are freed by their finalisers
}

TEST_F(JavaServCom, CancelTakesTheRequestNumberSoAnAnsweredOneCancelsNothing)
{
    // The server answers one request and then stalls, which keeps the second one pending for as
    // long as the test needs.
    start_server({"--stall-after", "1"});
    AddonVm a;
    ASSERT_TRUE(a.ok);
    const std::int64_t first = send(a, 99);
    ASSERT_TRUE(pump_until([&] { return replies(a) == 1; }, 10000));
    const std::int64_t second = send(a, 99); // the server never answers it
    EXPECT_NE(first, second);
    pump_for(300);
    // If cancel stopped whatever was under way instead of matching the number, the second request
    // would end here and the count would rise to 2.
    a.call("NetAddon", "cancel", "(J)V", first); // answered already
    pump_for(300);
    EXPECT_EQ(replies(a), 1) << "the pending request went on";
    a.call("NetAddon", "cancel", "(J)V", second);
    ASSERT_TRUE(pump_until([&] { return replies(a) == 2; }, 5000));
    // Searching backwards from position 0 tests the prefix alone: a cancelled request still
    // reports to the listener, with status 1.
    EXPECT_EQ(reply(a).rfind("1 ", 0), 0u) << reply(a);
    a.call("NetAddon", "cancel", "(J)V", second); // twice: nothing more
    // A surplus reply would come through the loop, so it is pumped before the count is checked
    // again.
    pump_for(100);
    EXPECT_EQ(replies(a), 2);
    a.collect();
}

} // namespace
