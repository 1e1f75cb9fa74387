/*
 * Drives the event loop through GLib's default main context and compares an ordered log of handler
 * calls with the expected one. The handlers append to one shared log, so a check sees both which
 * callbacks ran and in which order. Timeouts are armed first and fire once the main context is
 * iterated, while cancellations and window messages reach the handler inside the call that causes
 * them. Handlers are mostly locals of a test body and die before the fixture's loop, so such a
 * test must drain or remove all it registered.
 */
#include "common/os/xr_eventhandler.h"
#include "common/os/xr_eventloop.h"
#include "common/os/main_loop_pump.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Logs "<name>.execute(<data>)" and "<name>.cancelled(<data>)"; an optional
// hook runs inside execute.
class LogHandler : public XrEventHandler {
public:
    // The log is held by reference and must outlive the handler.
    LogHandler(std::vector<std::string>& log, const char* name) : m_log(log), m_name(name) {}
    void execute(XrEventloopBase* loop, void* data) override
    {
        EXPECT_EQ(loop, xr_global_event_loop);
        // The data pointer is printed as an integer, so id(7) shows up as "h.execute(7)".
        m_log.push_back(m_name + ".execute(" + std::to_string(reinterpret_cast<intptr_t>(data)) + ")");
        // The hook runs after the entry is written, so whatever it logs comes later:
        // "work.execute(1)" precedes the nested "due.execute(2)".
        if (on_execute)
            on_execute(loop, data);
    }
    void cancelled(XrEventloopBase*, void* data) override
    {
        m_log.push_back(m_name + ".cancelled(" + std::to_string(reinterpret_cast<intptr_t>(data)) + ")");
        if (on_cancelled)
            on_cancelled(data);
    }
    std::function<void(XrEventloopBase*, void*)> on_execute;
    std::function<void(void*)> on_cancelled;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

// Packs a small number into a pointer that is never dereferenced. id(0) is null, which
// remove_timeout takes as "any data".
void* id(intptr_t v)
{
    return reinterpret_cast<void*>(v);
}

class EventLoopTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so sources still pending in the main context are
    // handled while the loop exists.
    void TearDown() override { pump_pending(); }
    XrEventLoop loop;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

} // namespace

TEST_F(EventLoopTest, ZeroDelayTimeoutFiresOnceOnTheNextIteration)
{
    LogHandler h(log, "h");
    ASSERT_TRUE(loop.add_timeout(0, 0, &h, id(7)));
    EXPECT_TRUE(log.empty()); // not from inside add_timeout
    EXPECT_EQ(loop.get_timeout_count(), 1);
    // One iteration that may not block is enough, because a zero delay is already due.
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(log, Log({"h.execute(7)"}));
    pump_for(20);
    EXPECT_EQ(log, Log({"h.execute(7)"}));
    EXPECT_EQ(loop.get_timeout_count(), 0);
}

TEST_F(EventLoopTest, TimeoutsFireInOrderOfTheirDelays)
{
    LogHandler a(log, "a"), b(log, "b"), c(log, "c");
    // Armed as 3, 1, 2, 4, 5 with delays of 60, 0, 30, 0 and 60 ms, so neither arming order nor
    // data order gives the expected 1, 4, 2, 3, 5.
    struct Case {
        LogHandler* handler;
        int seconds;
        int ms;
        intptr_t data;
    } cases[] = {
        {&c, 0, 60, 3}, {&a, 0, 0, 1}, {&b, 0, 30, 2}, {&a, 0, 0, 4}, {&b, 0, 60, 5},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(loop.add_timeout(c.seconds, c.ms, c.handler, id(c.data)));
    ASSERT_TRUE(pump_until([&] { return log.size() == 5; }));
    // Equal delays keep the order in which they were armed.
    EXPECT_EQ(log, Log({"a.execute(1)", "a.execute(4)", "b.execute(2)", "c.execute(3)", "b.execute(5)"}));
}

TEST_F(EventLoopTest, RemoveTimeoutMatchesHandlerAndData)
{
    struct Case {
        const char* what;
        int remove_handler; // index into handlers, -1 = null
        // 0 becomes a null pointer and matches any data.
        intptr_t remove_data;
        Log cancelled;
        Log fired;
    } cases[] = {
        {"handler and data", 0, 2, {"a.cancelled(2)"}, {"a.execute(1)", "b.execute(1)", "b.execute(2)"}},
        {"handler, any data", 0, 0, {"a.cancelled(1)", "a.cancelled(2)"}, {"b.execute(1)", "b.execute(2)"}},
        {"any handler, data", -1, 1, {"a.cancelled(1)", "b.cancelled(1)"}, {"a.execute(2)", "b.execute(2)"}},
        {"everything", -1, 0, {"a.cancelled(1)", "a.cancelled(2)", "b.cancelled(1)", "b.cancelled(2)"}, {}},
        {"nothing matches", 1, 9, {}, {"a.execute(1)", "a.execute(2)", "b.execute(1)", "b.execute(2)"}},
    };
    // Each case fires or cancels all four of its timeouts, so the next can use the same loop with
    // new handlers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        LogHandler a(log, "a"), b(log, "b");
        LogHandler* handlers[] = {&a, &b};
        loop.add_timeout(0, 0, &a, id(1));
        loop.add_timeout(0, 0, &a, id(2));
        loop.add_timeout(0, 0, &b, id(1));
        loop.add_timeout(0, 0, &b, id(2));
        loop.remove_timeout(c.remove_handler < 0 ? nullptr : handlers[c.remove_handler], id(c.remove_data));
        // Checked before any pumping: the cancelled callbacks run inside remove_timeout.
        EXPECT_EQ(log, c.cancelled);
        log.clear();
        pump_for(20);
        EXPECT_EQ(log, c.fired);
        EXPECT_EQ(loop.get_timeout_count(), 0);
    }
}

TEST_F(EventLoopTest, HandlerRearmsItselfFromExecute)
{
    LogHandler h(log, "h");
    int left = 3;
    h.on_execute = [&](XrEventloopBase* l, void* data) {
        // The firing timeout is already gone: removing it finds nothing.
        l->remove_timeout(&h, data);
        // Counts 3 down to 0: the first two runs arm again and the third does not, which gives
        // three entries. Re-arming has to follow the removal above, which would otherwise cancel
        // the new timeout.
        if (--left > 0) {
            EXPECT_TRUE(l->add_timeout(0, 1, &h, data));
        }
    };
    loop.add_timeout(0, 1, &h, id(5));
    ASSERT_TRUE(pump_until([&] { return left == 0; }));
    pump_for(20);
    EXPECT_EQ(log, Log({"h.execute(5)", "h.execute(5)", "h.execute(5)"}));
}

TEST_F(EventLoopTest, RunReadyWorkRunsDueTimeoutsFromInsideAHandlerWithoutWaiting)
{
    // Long work inside a timeout lets the loop run: the due timeout fires
    // within it, the one not yet due does not, and nothing is waited for
    // (waiting for the later one would take a minute).
    LogHandler work(log, "work"), due(log, "due"), later(log, "later");
    work.on_execute = [&](XrEventloopBase* l, void*) {
        // Sleeps 3 ms, so the 1 ms timeout is due by now and the one of 60 s is not.
        g_usleep(3000);
        const gint64 start = g_get_monotonic_time();
        EXPECT_TRUE(l->run_ready_work(8));
        EXPECT_LT(g_get_monotonic_time() - start, 30 * G_USEC_PER_SEC);
        log.push_back("work.end");
    };
    loop.add_timeout(0, 0, &work, id(1));
    loop.add_timeout(0, 1, &due, id(2));
    loop.add_timeout(60, 0, &later, id(3));
    // A single iteration starts only the outer handler; "due" has to come from the nested run,
    // before "work.end".
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(log, Log({"work.execute(1)", "due.execute(2)", "work.end"}));
    // The handler is a local, so its timeout must be gone before the test body ends.
    loop.remove_timeout(&later, nullptr);
}

TEST_F(EventLoopTest, CancelledMayArmAndRemoveTimeouts)
{
    LogHandler a(log, "a"), b(log, "b");
    // a's cancellation arms a new timeout of its own (not cancelled by the
    // removal under way) and removes b's.
    a.on_cancelled = [&](void* data) {
        // Only the first cancellation acts; the one for id(2) just logs.
        if (data == id(1)) {
            loop.add_timeout(0, 0, &a, id(3));
            loop.remove_timeout(&b, nullptr);
        }
    };
    loop.add_timeout(0, 0, &a, id(1));
    loop.add_timeout(0, 0, &b, id(1));
    loop.add_timeout(0, 0, &a, id(2));
    // Cancelling a's 1 arms a's 3 and cancels b's 1 in a nested removal, then the outer removal
    // goes on to a's 2.
    loop.remove_timeout(&a, nullptr);
    EXPECT_EQ(log, Log({"a.cancelled(1)", "b.cancelled(1)", "a.cancelled(2)"}));
    log.clear();
    pump_for(20);
    EXPECT_EQ(log, Log({"a.execute(3)"}));
}

TEST_F(EventLoopTest, DelayCountsSecondsAndMilliseconds)
{
    LogHandler h(log, "h");
    // Taken before arming, so the measured time cannot come out shorter than the delay. The clock
    // counts microseconds: 120 ms are 120000.
    gint64 start = g_get_monotonic_time();
    loop.add_timeout(0, 120, &h, id(1));
    ASSERT_TRUE(pump_until([&] { return !log.empty(); }));
    EXPECT_GE(g_get_monotonic_time() - start, 120000);
    // A negative delay fires at once rather than after 49 days.
    loop.add_timeout(-1, 0, &h, id(2));
    // -1 s is -1000 ms, which as an unsigned 32-bit number would be 4294966296 ms, about 49.7
    // days.
    ASSERT_TRUE(pump_until([&] { return log.size() == 2; }, 30000));
}

TEST(EventLoopLifetime, DestructionCancelsTimeoutsAndWindowHandlers)
{
    std::vector<std::string> log;
    // Declared outside the block, because the loop's destructor still calls both handlers.
    LogHandler t(log, "t"), w(log, "w");
    {
        XrEventLoop loop;
        EXPECT_EQ(xr_global_event_loop, &loop);
        loop.add_timeout(10, 0, &t, id(1));
        loop.add_timeout(0, 0, &t, id(2));
        loop.add_window_msg_handler(&w, id(9));
    }
    EXPECT_EQ(xr_global_event_loop, nullptr);
    // Timeouts are cancelled in arming order, not by due time: the one of 10 s comes before the
    // one of 0 s. Window handlers follow and get null rather than their id(9).
    EXPECT_EQ(log, Log({"t.cancelled(1)", "t.cancelled(2)", "w.cancelled(0)"}));
    log.clear();
    pump_for(20);
    EXPECT_TRUE(log.empty());
}

TEST(EventLoopLifetime, SecondLoopIsFatal)
{
    XrEventLoop loop;
    // The second loop is built in a child process, and the pattern is matched against what that
    // process prints as it dies.
    EXPECT_DEATH({ XrEventLoop second; }, "xr_global_event_loop == 0");
}

TEST_F(EventLoopTest, WindowMessageIds)
{
    LogHandler a(log, "a"), b(log, "b"), c(log, "c");
    EXPECT_EQ(loop.add_window_msg_handler(&a, id(1)), 0);
    EXPECT_EQ(loop.add_window_msg_handler(&b, id(2)), 1);
    EXPECT_EQ(loop.add_window_msg_handler(&c, id(3)), 2);
    EXPECT_TRUE(loop.remove_window_msg_handler(2));
    // Ids continue after the highest one in use: with 0 and 1 left the next is 2 again, but with 1
    // and 2 left it is 3, and the gap at 0 stays open.
    EXPECT_EQ(loop.add_window_msg_handler(&c, id(3)), 2);
    EXPECT_TRUE(loop.remove_window_msg_handler(0));
    EXPECT_EQ(loop.add_window_msg_handler(&a, id(1)), 3);
    EXPECT_FALSE(loop.remove_window_msg_handler(0));
    EXPECT_FALSE(loop.remove_window_msg_handler(17));
    EXPECT_EQ(log, Log({"c.cancelled(0)", "a.cancelled(0)"}));
    // Ids 1 to 3 now belong to b, c and a, which are about to go out of scope.
    for (int i = 1; i <= 3; ++i)
        loop.remove_window_msg_handler(i);
}

TEST_F(EventLoopTest, WindowMessagesAreDeliveredAtOnce)
{
    LogHandler a(log, "a"), b(log, "b");
    int ida = loop.add_window_msg_handler(&a, id(1));
    int idb = loop.add_window_msg_handler(&b, id(2));
    EXPECT_EQ(loop.post_window_msg(idb, id(40)), 0);
    EXPECT_EQ(loop.post_window_msg(ida, id(41)), 0);
    // An id nobody registered also returns 0, so the result does not tell whether a handler ran.
    EXPECT_EQ(loop.post_window_msg(99, id(42)), 0);
    EXPECT_EQ(log, Log({"b.execute(40)", "a.execute(41)"}));
    // A handler may remove itself while it runs.
    a.on_execute = [&](XrEventloopBase* l, void*) { EXPECT_TRUE(l->remove_window_msg_handler(ida)); };
    log.clear();
    loop.post_window_msg(ida, id(43));
    // The first message made the handler remove itself, so this one reaches no one and adds no
    // entry.
    loop.post_window_msg(ida, id(44));
    EXPECT_EQ(log, Log({"a.execute(43)", "a.cancelled(0)"}));
    loop.remove_window_msg_handler(idb);
}
