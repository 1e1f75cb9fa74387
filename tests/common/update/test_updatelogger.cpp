/*
 * Drives the update logger through a fake RPC client, so the tests decide when a call ends and
 * whether it succeeded. SetUp installs make_fake as the factory; a successful start() then builds
 * a FakeRpc, which the tests reach through FakeRpc::last. Events given to the logger come back as
 * recorded parameter lists, and complete() reports each result to the logger through rpc_done().
 * The fixture is also the listener and counts how often the logger reports that it has finished.
 * The fake's static members are shared by the whole process, so SetUp resets them before each
 * test.
 */
#include "common/update/xr_updatelogger.h"
#include "common/os/main_loop_pump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records the calls; completes them at once or when told.
class FakeRpc : public XrUpdateLoggerRpc {
public:
    // The newest fake. The factory hands its result to the logger alone, so this is how a test
    // gets at it.
    static FakeRpc* last;
    static bool fail_create;

    explicit FakeRpc(XrUpdateLogger* l) : logger(l) { last = this; }
    void call(const XrString& path, const Params& params) override
    {
        EXPECT_EQ(path, XrString("/rpc/event_logger"));
        EXPECT_FALSE(busy) << "one call at a time";
        // The call is recorded and marked busy before complete() runs, because complete() clears
        // the mark and calls back into the logger from inside this function.
        calls.push_back(params);
        busy = true;
        if (complete_at_once)
            complete(true);
    }
    // Only noted, not deleted: the tests still read calls and quitted after the logger has
    // finished, and TearDown frees the object.
    void quit() override { quitted = true; }
    void complete(bool ok)
    {
        // Cleared before rpc_done(), so the logger may start its next call from within that
        // callback without failing the check in call().
        busy = false;
        logger->rpc_done(ok);
    }

    XrUpdateLogger* logger;
    std::vector<Params> calls;
    bool busy = false;
    bool complete_at_once = false;
    bool quitted = false;
    XrString host, proxy;
    int port = 0, proxy_port = 0;
};
FakeRpc* FakeRpc::last = nullptr;
bool FakeRpc::fail_create = false;

XrUpdateLoggerRpc* make_fake(XrUpdateLogger* logger, XrFsm*, XrEventloopBase*, const XrString& host, int port,
                             const XrString& proxy_host, int proxy_port)
{
    if (FakeRpc::fail_create)
        return nullptr;
    auto rpc = std::make_unique<FakeRpc>(logger);
    rpc->host = host;
    rpc->port = port;
    rpc->proxy = proxy_host;
    rpc->proxy_port = proxy_port;
    return rpc.release(); // the logger's, through the factory
}

class UpdateLoggerTest : public ::testing::Test, public XrUpdateLoggerListener {
protected:
    void SetUp() override
    {
        XrUpdateLogger::set_rpc_factory(make_fake);
        // A test whose factory fails never sets this. A pointer left from the previous test would
        // then be deleted a second time in TearDown.
        FakeRpc::last = nullptr;
        FakeRpc::fail_create = false;
    }
    void TearDown() override
    {
        const std::unique_ptr<FakeRpc> quitted(FakeRpc::last); // a real client deletes itself once quit
        XrUpdateLogger::set_rpc_factory(nullptr);
    }
    void logger_finished(XrUpdateLogger*) override { ++finished; }

    XrUpdateLogger* make(const char* cookie = "c00kie")
    {
        // No test deletes the logger. Its end shows in logger_finished(), and the tests do not
        // touch it after that.
        return new XrUpdateLogger(&fsm, nullptr, XrString("updates.example"), 8080, XrString("proxy"), 3128, this,
                                  cookie);
    }

    XrFsm fsm;
    int finished = 0;
};

typedef XrUpdateLoggerRpc::Params Params;

// After each call the tests run what the main loop holds (pump_pending): the
// state machine hands the loop back after a time bound of its own processor
// time, which a loaded machine reaches within a few steps, and goes on from
// an idle source.

TEST_F(UpdateLoggerTest, SendsEachKindOfEvent)
{
    XrUpdateLogger* logger = make();
    ASSERT_TRUE(logger->start());
    FakeRpc* rpc = FakeRpc::last;
    EXPECT_EQ(rpc->host, XrString("updates.example"));
    EXPECT_EQ(rpc->port, 8080);
    EXPECT_EQ(rpc->proxy, XrString("proxy"));
    // Each call now ends inside call(), so no event waits behind another and none is merged.
    rpc->complete_at_once = true;
    logger->log_message(XrString(L"hello \u00e9\u0141"));
    pump_pending();
    logger->log_progress(XrString("download"), 5, 10);
    pump_pending();
    logger->log_error(XrString("broken"));
    pump_pending();
    logger->quit();
    pump_pending();
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(rpc->calls.size(), 3u);
    // Text goes out as one byte per character: U+00E9 becomes E9, while U+0141 keeps just its low
    // byte 41, the letter A.
    EXPECT_EQ(rpc->calls[0], (Params{{"cookie", "c00kie"}, {"type", "message"}, {"event", "hello \xe9\x41"}}));
    EXPECT_EQ(rpc->calls[1], (Params{{"cookie", "c00kie"},
                                     {"type", "progress"},
                                     {"operation", "download"},
                                     {"done", "5"},
                                     {"total", "10"}}));
    EXPECT_EQ(rpc->calls[2], (Params{{"cookie", "c00kie"}, {"type", "error"}, {"message", "broken"}}));
    EXPECT_TRUE(rpc->quitted);
}

// Only one call runs at a time, so events queue behind "first". Progress a, b and c collapse into
// one waiting event holding the newest values, c and 3. Events logged after quit() are still sent,
// and the logger finishes only when the queue is empty: first, c, "after quit", d.
TEST_F(UpdateLoggerTest, ProgressWhileSendingIsMergedAndQuitStillSends)
{
    XrUpdateLogger* logger = make();
    ASSERT_TRUE(logger->start());
    FakeRpc* rpc = FakeRpc::last;
    logger->log_message(XrString("first"));
    pump_pending();
    ASSERT_EQ(rpc->calls.size(), 1u);
    logger->log_progress(XrString("a"), 1, 9);
    pump_pending();
    logger->log_progress(XrString("b"), 2, 9);
    pump_pending();
    logger->log_progress(XrString("c"), 3, 9);
    pump_pending();
    logger->quit();
    pump_pending();
    logger->log_message(XrString("after quit"));
    pump_pending();
    EXPECT_EQ(rpc->calls.size(), 1u);
    rpc->complete(false); // failures are not reported nor repeated
    pump_pending();
    ASSERT_EQ(rpc->calls.size(), 2u);
    // Parameters are in order cookie, type, operation, done, total, so index 2 is the operation
    // and index 3 the done count.
    EXPECT_EQ(rpc->calls[1][2], (std::pair<std::string, std::string>("operation", "c")));
    EXPECT_EQ(rpc->calls[1][3].second, "3");
    logger->log_progress(XrString("d"), 4, 9); // a new event: the merged one is on its way
    pump_pending();
    rpc->complete(true);
    pump_pending();
    ASSERT_EQ(rpc->calls.size(), 3u);
    EXPECT_EQ(rpc->calls[2][2].second, "after quit");
    EXPECT_EQ(finished, 0);
    rpc->complete(true);
    pump_pending();
    ASSERT_EQ(rpc->calls.size(), 4u);
    EXPECT_EQ(rpc->calls[3][2].second, "d");
    rpc->complete(true);
    pump_pending();
    EXPECT_EQ(finished, 1);
}

// When the factory returns null, start() reports false, yet the logger still accepts events and
// finishes once after quit(). FakeRpc::last stays null here, so there is no fake to inspect.
TEST_F(UpdateLoggerTest, WithoutClientEventsAreDropped)
{
    FakeRpc::fail_create = true;
    std::string long_cookie(400, 'k');
    XrUpdateLogger* logger = make(long_cookie.c_str());
    EXPECT_FALSE(logger->start());
    logger->log_message(XrString("lost"));
    pump_pending();
    logger->log_progress(XrString("lost"), 1, 2);
    pump_pending();
    EXPECT_EQ(finished, 0);
    logger->quit();
    pump_pending();
    EXPECT_EQ(finished, 1);
}

TEST_F(UpdateLoggerTest, CookieIsCutTo255Bytes)
{
    std::string long_cookie(400, 'k');
    XrUpdateLogger* logger = make(long_cookie.c_str());
    ASSERT_TRUE(logger->start());
    FakeRpc* rpc = FakeRpc::last;
    rpc->complete_at_once = true;
    logger->log_message(XrString("x"));
    pump_pending();
    logger->quit();
    pump_pending();
    ASSERT_EQ(rpc->calls.size(), 1u);
    EXPECT_EQ(rpc->calls[0][0].second, std::string(255, 'k'));
    EXPECT_EQ(finished, 1);
}

} // namespace
