/*
 * Checks the cooperative scheduler XrFsm with small threads that log their steps, so an expected
 * log is the exact order of execution. Activating a thread only queues it; run() then steps
 * threads until both priority queues are empty. If a run reaches its step or time bound first, it
 * returns and the remaining work continues from the main loop, which the tests turn with
 * pump_until. Step results are 0 to continue, 1 to yield, 2 to finish and 3 to suspend.
 */
#include "common/fsm/xr_fsm.h"
#include "common/os/xr_eventloop.h"
#include "common/os/main_loop_pump.h"
#include "support/xr_slow_fsm_thread.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Returns its scripted results in turn (the last one again when the script
// is used up) and logs every step as its name and finished() as "fin(name)".
class ScriptThread : public XrFsmThread {
public:
    // The log is held by reference and must outlive the thread. The script needs at least one
    // entry, since step() falls back to the last one.
    ScriptThread(XrFsm* fsm, const std::string& name, std::vector<int> script, Log& log, int prio = 1)
        : XrFsmThread(fsm, name.c_str()), m_name(name), m_script(std::move(script)), m_log(log)
    {
        priority = prio;
    }
    XrFsmResult step() override
    {
        m_log.push_back(m_name);
        // With the script {3, 2} the first step gives 3, the second 2, and any further step 2
        // again.
        int i = steps < static_cast<int>(m_script.size()) ? steps : static_cast<int>(m_script.size()) - 1;
        ++steps;
        // Called inside the step, before the scheduler has seen the result. A callback can thus
        // activate or queue threads while this one is still running; it gets 1 for the first step.
        if (on_step)
            on_step(steps);
        return m_script[i];
    }
    void finished() override { m_log.push_back("fin(" + m_name + ")"); }
    std::function<void(int)> on_step; // with the number of this step
    int steps = 0;

private:
    std::string m_name;
    std::vector<int> m_script;
    Log& m_log;
};

// Counts how often a run ended with nothing left to do, which tells one long run from several
// short ones.
class IdleCounter : public XrFsmListener {
public:
    void fsm_idle() override { ++calls; }
    int calls = 0;
};

// The log and the listener are declared before the scheduler and so are destroyed after it.
// Threads are locals of the tests and go first, as the scheduler must not be destroyed with
// threads queued.
class FsmTest : public ::testing::Test {
protected:
    FsmTest() { fsm.set_idle_listener(&idle); }
    Log log;
    IdleCounter idle;
    XrFsm fsm;
};

} // namespace

// In the priority case B and C share queue 0. B yields and goes behind C, C finishes, B finishes,
// and only then does A in queue 1 get its two steps.
TEST_F(FsmTest, StepResults)
{
    struct Thread {
        const char* name;
        std::vector<int> script;
        int priority;
    };
    struct Case {
        const char* what;
        std::vector<Thread> threads; // activated in this order
        Log expected;
    } cases[] = {
        {"continue runs the same thread at once", {{"A", {0, 0, 0, 2}, 1}, {"B", {2}, 1}},
         {"A", "A", "A", "A", "fin(A)", "B", "fin(B)"}},
        {"yielding threads take turns", {{"A", {1, 1, 2}, 1}, {"B", {1, 1, 2}, 1}},
         {"A", "B", "A", "B", "A", "fin(A)", "B", "fin(B)"}},
        {"suspend leaves the run queue", {{"A", {3}, 1}, {"B", {1, 2}, 1}}, {"A", "B", "B", "fin(B)"}},
        {"any other value suspends", {{"A", {7}, 1}, {"B", {-1}, 1}}, {"A", "B"}},
        {"priority 0 is served first", {{"A", {1, 2}, 1}, {"B", {1, 2}, 0}, {"C", {2}, 0}},
         {"B", "C", "fin(C)", "B", "fin(B)", "A", "A", "fin(A)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        idle.calls = 0;
        std::vector<std::unique_ptr<ScriptThread>> threads;
        for (const Thread& t : c.threads) {
            threads.push_back(std::make_unique<ScriptThread>(&fsm, t.name, t.script, log, t.priority));
            threads.back()->activate();
        }
        EXPECT_TRUE(log.empty()); // activate does not run
        fsm.run();
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(idle.calls, 1);
        // Suspended threads are in neither queue, so the heads are null even where a thread has
        // not finished.
        EXPECT_EQ(fsm.get_queue(0).get_head(), nullptr);
        EXPECT_EQ(fsm.get_queue(1).get_head(), nullptr);
    }
}

TEST_F(FsmTest, PriorityZeroActivatedByAYieldingThreadRunsBeforeItsNextStep)
{
    ScriptThread b(&fsm, "B", {2}, log, 0);
    ScriptThread a(&fsm, "A", {1, 2}, log);
    // A activates B and then yields. Both are queued when the scheduler chooses again, and B wins
    // because queue 0 is looked at first.
    a.on_step = [&](int n) {
        if (n == 1)
            b.activate();
    };
    a.activate();
    fsm.run();
    EXPECT_EQ(log, Log({"A", "B", "fin(B)", "A", "fin(A)"}));
}

TEST_F(FsmTest, RunFromInsideAStepIsAbsorbedByTheOuterRun)
{
    ScriptThread b(&fsm, "B", {2}, log);
    ScriptThread a(&fsm, "A", {2}, log);
    // The nested run must not step B in the middle of A's step. B stays queued until A has
    // returned and finished, and the idle listener hears only of the outer run.
    a.on_step = [&](int) {
        b.activate();
        EXPECT_TRUE(fsm.is_running());
        fsm.run(); // returns at once
        log.push_back("inner run returned");
    };
    a.activate();
    fsm.run();
    EXPECT_EQ(log, Log({"A", "inner run returned", "fin(A)", "B", "fin(B)"}));
    EXPECT_FALSE(fsm.is_running());
    EXPECT_EQ(idle.calls, 1);
}

// A run that finds nothing to do still reports idle, and so does one that leaves a suspended
// thread behind. Idle means empty run queues, not that all threads are done.
TEST_F(FsmTest, IdleListenerOnEveryRunThatEmptiesTheQueues)
{
    fsm.run();
    EXPECT_EQ(idle.calls, 1);
    ScriptThread a(&fsm, "A", {3}, log);
    a.activate();
    fsm.run();
    EXPECT_EQ(idle.calls, 2);
    fsm.set_idle_listener(nullptr);
    fsm.run();
    EXPECT_EQ(idle.calls, 2);
}

namespace {

// A thread whose first step starts an asynchronous call; complete() is the
// completion. Logs "start" / "resumed".
class AsyncThread : public XrFsmThread {
public:
    AsyncThread(XrFsm* fsm, Log& log) : XrFsmThread(fsm, "async"), m_log(log) {}
    XrFsmResult step() override
    {
        if (state == 0) {
            state = 1;
            m_log.push_back("start");
            // Must be set before the completion arrives, because thread_async_callback asserts
            // that a call is in progress.
            set_in_async_call(true);
            // Marks that the step has not returned yet. A completion arriving meanwhile clears the
            // mark instead of waking the thread, and take_wait_result then lets the thread
            // continue; otherwise it suspends.
            thread_async_wait = true;
            if (complete_at_once)
                thread_async_callback();
            return take_wait_result();
        }
        m_log.push_back("resumed");
        return XR_FSM_FINISH;
    }
    bool complete_at_once = false;
    int state = 0;

private:
    Log& m_log;
};

} // namespace

TEST_F(FsmTest, AsyncCompletionBeforeTheStepReturnsContinuesAtOnce)
{
    AsyncThread t(&fsm, log);
    t.complete_at_once = true;
    t.activate();
    fsm.run();
    EXPECT_EQ(log, Log({"start", "resumed"}));
    EXPECT_FALSE(t.thread_in_async_call);
    EXPECT_FALSE(t.thread_async_wait);
}

TEST_F(FsmTest, LaterAsyncCompletionWakesTheThread)
{
    AsyncThread t(&fsm, log);
    t.activate();
    fsm.run();
    EXPECT_EQ(log, Log({"start"}));
    EXPECT_EQ(idle.calls, 1);
    EXPECT_FALSE(t.thread_async_wait);
    // The completion wakes the thread and runs the scheduler itself: "resumed" is logged without a
    // call of run(), and the idle count rises.
    t.thread_async_callback();
    EXPECT_EQ(log, Log({"start", "resumed"}));
    EXPECT_EQ(idle.calls, 2);
}

TEST_F(FsmTest, PostedAsyncCompletionRunsFromTheMainLoop)
{
    XrEventLoop loop;
    AsyncThread t(&fsm, log);
    t.activate();
    fsm.run();
    // Unlike the direct call, posting only leaves an entry in the loop. The thread resumes when
    // the loop is next pumped.
    t.post_async_callback(&loop);
    EXPECT_EQ(log, Log({"start"}));
    ASSERT_TRUE(pump_until([&] { return log.size() == 2; }));
    EXPECT_EQ(log[1], "resumed");
}

TEST_F(FsmTest, SchedulerRunsFromAPostedImmediateCallback)
{
    XrEventLoop loop;
    ScriptThread a(&fsm, "A", {2}, log);
    a.activate();
    // The scheduler acts as the event handler here. Two log entries are awaited: the step of A and
    // its finish.
    ASSERT_TRUE(post_immediate_callback(&fsm, &loop));
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(pump_until([&] { return log.size() == 2; }));
}

TEST_F(FsmTest, WaitQueues)
{
    XrFsmWaitQueue waiting(&fsm);
    std::vector<std::unique_ptr<ScriptThread>> threads;
    for (const char* name : {"A", "B", "C"}) {
        threads.push_back(std::make_unique<ScriptThread>(&fsm, name, std::vector<int>{3, 2}, log));
        ScriptThread* t = threads.back().get();
        // A running thread is in no run queue, so it may join a wait queue from within its own
        // step. The pointer is captured by value because the loop variable is gone when the step
        // runs.
        t->on_step = [&waiting, t](int n) {
            if (n == 1)
                waiting.add(t); // waits: the step returns 3
        };
        t->activate();
    }
    fsm.run();
    EXPECT_EQ(log, Log({"A", "B", "C"}));
    idle.calls = 0;
    log.clear();
    // Threads are woken in the order they were added, and waking runs the scheduler before
    // returning.
    waiting.wake_one();
    EXPECT_EQ(log, Log({"A", "fin(A)"}));
    EXPECT_EQ(idle.calls, 1);
    log.clear();
    idle.calls = 0;
    waiting.wake_all();
    EXPECT_EQ(log, Log({"B", "fin(B)", "C", "fin(C)"}));
    EXPECT_EQ(idle.calls, 1); // one run
    waiting.wake_all();       // empty: nothing, no run
    waiting.wake_one();
    EXPECT_EQ(idle.calls, 1);
}

TEST_F(FsmTest, EndlessMachineDoesNotFreezeTheMainLoop)
{
    XrEventLoop loop;
    bool stop = false;
    struct Stopper : XrEventHandler {
        bool* flag;
        void execute(XrEventloopBase*, void*) override { *flag = true; }
    } stopper;
    stopper.flag = &stop;
    // Continues until the flag is set and logs nothing while stepping. The timeout that sets the
    // flag can fire only if run() gives the main loop back.
    struct Finisher : ScriptThread {
        using ScriptThread::ScriptThread;
        bool* stop = nullptr;
        XrFsmResult step() override { return *stop ? XR_FSM_FINISH : XR_FSM_CONTINUE; }
    };
    Finisher f(&fsm, "F", {0}, log);
    f.stop = &stop;
    f.activate();
    fsm.run();
    // run() handed the main loop back after its step bound.
    EXPECT_FALSE(fsm.is_running());
    // The interrupted thread keeps its place in the queue, and a run cut short by the bound does
    // not report idle. The count of 1 at the end comes from the run that finished F.
    EXPECT_EQ(fsm.get_queue(1).get_head(), &f);
    loop.add_timeout(0, 0, &stopper, nullptr);
    ASSERT_TRUE(pump_until([&] { return stop; }));
    ASSERT_TRUE(pump_until([&] { return fsm.get_queue(1).get_head() == nullptr; }));
    EXPECT_EQ(log, Log({"fin(F)"}));
    EXPECT_EQ(idle.calls, 1);
}

TEST_F(FsmTest, SlowStepsHandTheMainLoopBackWithinTheTimeBound)
{
    // Each step burns a millisecond of the thread's processor time: one run
    // stops after about max_run_us of them, far below the step bound, and
    // the rest runs later from the main loop, in order.
    XrEventLoop loop;
    XrSlowFsmThread slow(&fsm, "S", 1000000L, 100, XR_FSM_CONTINUE);
    slow.activate();
    fsm.run();
    EXPECT_FALSE(fsm.is_running());
    EXPECT_GE(slow.steps, 1);
    // Each step uses at least 1000 us, so a bound of n milliseconds is used up after n steps. One
    // more is allowed for a step that begins just before the bound.
    EXPECT_LE(slow.steps, XrFsm::max_run_us / 1000 + 1);
    EXPECT_EQ(fsm.get_queue(1).get_head(), &slow);
    ASSERT_TRUE(pump_until([&] { return slow.steps == 100; }));
    ASSERT_TRUE(pump_until([&] { return idle.calls == 1; }));
    EXPECT_EQ(fsm.get_queue(1).get_head(), nullptr);
}

TEST_F(FsmTest, QuickStepsDoNotReadTheProcessorClockEachStep)
{
    // A run of quick steps reads the thread's processor clock (a system call)
    // when it starts, and again only each time as much time has passed as was
    // left of the bound: never once a step.
    std::vector<int> script(XrFsm::max_steps_per_run - 1, XR_FSM_CONTINUE);
    script.push_back(XR_FSM_FINISH);
    ScriptThread quick(&fsm, "Q", script, log);
    quick.activate();
    timespec wall_start{}, wall_end{}, cpu_start{}, cpu_end{};
    clock_gettime(CLOCK_MONOTONIC, &wall_start);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_start);
    fsm.run();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_end);
    clock_gettime(CLOCK_MONOTONIC, &wall_end);
    const auto us = [](const timespec& a, const timespec& b) {
        return (b.tv_sec - a.tv_sec) * 1000000L + (b.tv_nsec - a.tv_nsec) / 1000;
    };
    // The division cuts off part of a microsecond, so one is added to keep this an upper limit.
    const long cpu = us(cpu_start, cpu_end) + 1;
    // Also keeps the divisor in the last check above zero.
    ASSERT_LT(cpu, XrFsm::max_run_us); // the steps are quick
    ASSERT_EQ(quick.steps, XrFsm::max_steps_per_run);
    EXPECT_EQ(log.back(), "fin(Q)");
    EXPECT_GE(fsm.get_processor_clock_reads(), 1);
    // At least max_run_us - cpu of the bound is always left, so that much wall time must pass
    // between two reads. With an assumed bound of 10000, cpu 1000 and 20000 of wall time, that
    // allows 1 + 20001 / 9000 = 3 reads.
    EXPECT_LE(fsm.get_processor_clock_reads(), 1 + (us(wall_start, wall_end) + 1) / (XrFsm::max_run_us - cpu));
}

TEST_F(FsmTest, LongWellBehavedMachinesGiveTheSameResultsAcrossTheStepBound)
{
    // Two threads yielding many times more than one run's bound: they still
    // alternate strictly and finish once each.
    const int rounds = 3 * XrFsm::max_steps_per_run;
    std::vector<int> script(rounds, XR_FSM_YIELD);
    script.push_back(XR_FSM_FINISH);
    ScriptThread a(&fsm, "A", script, log), b(&fsm, "B", script, log);
    ScriptThread c(&fsm, "C", {0, 0, 0, 0, 2}, log);
    a.activate();
    b.activate();
    fsm.run();
    c.activate(); // runs where it would have run with an unbounded run
    ASSERT_TRUE(pump_until([&] { return a.steps == rounds + 1 && b.steps == rounds + 1; }));
    Log expected;
    for (int i = 0; i <= rounds; ++i) {
        expected.push_back("A");
        if (i == rounds)
            expected.push_back("fin(A)");
        expected.push_back("B");
        if (i == rounds)
            expected.push_back("fin(B)");
    }
    Log ab;
    // C joins partway through and its place in the log depends on where the first run stopped, so
    // it is taken out before the strict alternation of A and B is compared.
    for (const std::string& e : log)
        if (e.find('C') == std::string::npos)
            ab.push_back(e);
    EXPECT_EQ(ab, expected);
    ASSERT_TRUE(pump_until([&] { return c.steps == 5; }));
    EXPECT_EQ(idle.calls, 1);
}

TEST_F(FsmTest, ThreadNames)
{
    ScriptThread named(&fsm, "HttpRequest", {2}, log);
    struct Unnamed : XrFsmThread {
        using XrFsmThread::XrFsmThread;
        XrFsmResult step() override { return XR_FSM_FINISH; }
    } unnamed(&fsm);
    char buf[64];
    // The name is followed by a colon and the object's address in hexadecimal, padded to at least
    // eight digits. A thread without a name has the address alone.
    snprintf(buf, sizeof(buf), "HttpRequest:%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&named)));
    EXPECT_EQ(named.get_name(), XrString(buf));
    snprintf(buf, sizeof(buf), "%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&unnamed)));
    EXPECT_EQ(unnamed.get_name(), XrString(buf));
    std::string long_name(2000, 'n');
    ScriptThread long_named(&fsm, long_name, {2}, log);
    // Long names are cut so that the complete text is 512 characters.
    EXPECT_EQ(long_named.get_name().length(), 512);
    EXPECT_EQ(named.get_priority(), 1);
}

TEST_F(FsmTest, DestroyedThreadsLeaveQueuesAndPostedCallbacks)
{
    XrEventLoop loop;
    auto a = std::make_unique<ScriptThread>(&fsm, "A", std::vector<int>{2}, log);
    auto b = std::make_unique<ScriptThread>(&fsm, "B", std::vector<int>{2}, log);
    auto c = std::make_unique<ScriptThread>(&fsm, "C", std::vector<int>{2}, log);
    a->activate();
    b->activate();
    c->activate();
    // B is destroyed between two queued neighbours. Its destructor has to join A and C, or the run
    // below would follow a link into freed memory.
    b.reset();
    auto d = std::make_unique<AsyncThread>(&fsm, log);
    d->set_in_async_call(true);
    d->post_async_callback(&loop);
    // Destroying the thread must also withdraw its posted completion from the loop. The later
    // pumping would give a forgotten one time to fire.
    d.reset();
    EXPECT_EQ(loop.get_timeout_count(), 0);
    fsm.run();
    pump_for(20);
    EXPECT_EQ(log, Log({"A", "fin(A)", "C", "fin(C)"}));
}

TEST_F(FsmTest, WaitQueueDestroyedBeforeItsWaitingThreads)
{
    // A queue going away unlinks the threads still on it: they can be
    // destroyed or activated afterwards.
    auto waiting = std::make_unique<XrFsmWaitQueue>(&fsm);
    auto a = std::make_unique<ScriptThread>(&fsm, "A", std::vector<int>{2}, log);
    ScriptThread b(&fsm, "B", {2}, log);
    waiting->add(a.get());
    waiting->add(&b);
    waiting.reset();
    // Both links have to be cleared. A thread still pointing at the destroyed queue would touch it
    // when unlinking itself or when activated.
    EXPECT_EQ(b.thread_prev, nullptr);
    EXPECT_EQ(b.thread_queue, nullptr);
    a.reset();
    b.activate();
    fsm.run();
    EXPECT_EQ(log, Log({"B", "fin(B)"}));
}

TEST_F(FsmTest, ThreadWaitingOnItsOwnMemberQueueMayBeDestroyed)
{
    // As the HTTP request and client do: the queue is a member of the
    // thread, so it is destroyed before the thread's base part.
    struct SelfWaiter : XrFsmThread {
        explicit SelfWaiter(XrFsm* f) : XrFsmThread(f, "self"), queue(f) {}
        XrFsmResult step() override
        {
            queue.add(this);
            return XR_FSM_SUSPEND;
        }
        XrFsmWaitQueue queue;
    };
    auto t = std::make_unique<SelfWaiter>(&fsm);
    t->activate();
    fsm.run();
    EXPECT_EQ(t->queue.get_head(), t.get());
    // By the time the base destructor runs, the member queue has already unlinked the thread, so
    // nothing is left to remove.
    t.reset();
    EXPECT_EQ(fsm.get_queue(1).get_head(), nullptr);
}

// Values outside 0 to 3 share one placeholder. The question marks are escaped because two of them
// followed by > form a trigraph for a closing brace.
TEST(FsmResultNames, Table)
{
    struct Case {
        int result;
        const char* name;
    } cases[] = {{0, "continue"}, {1, "yield"}, {2, "finish"}, {3, "suspend"}, {4, "<\?\?\?>"}, {-1, "<\?\?\?>"}};
    for (const Case& c : cases)
        EXPECT_STREQ(xr_fsm_result_name(c.result), c.name);
}

// Each body runs in a child process that is expected to die, so this process keeps its state. The
// pattern demands the scheduler's own source path and the failed condition, so a crash for another
// reason does not pass.
TEST(FsmDeathTest, QueueAndSchedulerInvariants)
{
    Log log;
    struct Case {
        const char* what;
        std::function<void()> body;
        const char* message;
    } cases[] = {
        {"adding a linked thread",
         [&] {
             XrFsm fsm;
             ScriptThread a(&fsm, "A", {2}, log), b(&fsm, "B", {2}, log);
             a.activate();
             // With B queued behind it, A has a successor, which is what the check on thread_next
             // notices.
             b.activate();
             XrFsmQueue other;
             other.add(&a);
         },
         "thread->thread_next == 0"},
        {"priority 2",
         [&] {
             XrFsm fsm;
             // A thread may be created with an unusable priority; the check comes when it is
             // activated and a queue has to be chosen.
             ScriptThread a(&fsm, "A", {2}, log, 2);
             a.activate();
         },
         "priority < 2"},
        {"callback without an asynchronous call",
         [&] {
             XrFsm fsm;
             ScriptThread a(&fsm, "A", {2}, log);
             a.thread_async_callback();
         },
         "thread_in_async_call"},
        {"destroying a busy scheduler",
         [&] {
             Log l;
             // Held by pointer so that the scheduler can be destroyed while A is still queued,
             // which normal scope order would prevent.
             auto fsm = std::make_unique<XrFsm>();
             ScriptThread a(fsm.get(), "A", {2}, l);
             a.activate();
             fsm.reset();
         },
         "active\\[1\\].get_head\\(\\) == 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.body(), std::string("common/fsm/xr_fsm.*") + c.message);
    }
}
