// Named scopes of main-loop work: off they record nothing; on, the longest
// outermost scope since the last take is reported, named further by the
// inner scope that took at least half of it; other threads are not measured.
// The scopes read a clock of the test's own, which moves only when the test
// says the work took that long: no verdict depends on the machine.
#include "common/base/xr_loopwork.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

struct Worker {
    virtual ~Worker() = default;
};
struct RouteWorker : Worker {};

long long g_now_ns = 0;

long long test_clock() { return g_now_ns; }

// Work of ms milliseconds, as the scopes' clock sees it.
void busy(double ms) { g_now_ns += static_cast<long long>(ms * 1e6); }

class LoopWorkTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_now_ns = 1000000000LL;
        XrLoopWork::set_clock(&test_clock);
        XrLoopWork::set_enabled(true);
        XrLoopWork::take_longest();
    }
    void TearDown() override
    {
        XrLoopWork::set_enabled(false);
        XrLoopWork::set_clock(nullptr);
    }
};

TEST_F(LoopWorkTest, LongestOutermostWorkNamedByItsMainInnerWork)
{
    const struct {
        const char* name;
        int outer_ms, inner_ms, second_ms; // inner -1: none; second 0: none
        const char* expected;
        int expected_ms;
    } cases[] = {
        {"inner work took most", 2, 20, 0, "timer (anonymous namespace)::RouteWorker > fsm expand", 22},
        {"inner work took little", 30, 2, 0, "timer (anonymous namespace)::RouteWorker", 32},
        {"no inner work", 12, -1, 0, "timer (anonymous namespace)::RouteWorker", 12},
        {"a later, longer piece wins", 2, 5, 30, "event expose", 30},
        {"an earlier, longer piece stays", 2, 30, 5, "timer (anonymous namespace)::RouteWorker > fsm expand", 32},
    };
    for (const auto& c : cases) {
        RouteWorker worker;
        {
            XrLoopWork outer("timer", typeid(static_cast<Worker&>(worker)));
            busy(c.outer_ms);
            if (c.inner_ms >= 0) {
                XrLoopWork inner("fsm", "expand");
                busy(c.inner_ms);
            }
        }
        if (c.second_ms > 0) {
            XrLoopWork second("event", "expose");
            busy(c.second_ms);
        }
        const XrLoopWork::Piece piece = XrLoopWork::take_longest();
        // Taken: the next gap starts empty.
        EXPECT_EQ(XrLoopWork::take_longest().ms, 0) << c.name;
        EXPECT_EQ(piece.name, c.expected) << c.name;
        EXPECT_EQ(piece.ms, c.expected_ms) << c.name;
    }
}

// A modal dialog runs a loop inside the event that opened it: what that loop
// runs between two takes is the loop's work, named after the open event.
TEST_F(LoopWorkTest, NestedLoopWorkIsTheLoopsOwn)
{
    XrLoopWork dialog("event", "key-press");
    busy(3);
    XrLoopWork::take_longest(); // a tick of the nested loop
    {
        XrLoopWork expose("event", "expose");
        XrLoopWork frame("map frame");
        busy(40);
    }
    {
        XrLoopWork timer("timer", "progress");
        busy(4);
    }
    const XrLoopWork::Piece piece = XrLoopWork::take_longest();
    EXPECT_EQ(piece.name, "event key-press > event expose > map frame");
    EXPECT_EQ(piece.ms, 40);
    // Work begun before the take spans ticks: not this gap's.
    {
        XrLoopWork spanning("timer", "spanning");
        busy(3);
        XrLoopWork::take_longest();
        busy(2);
    }
    EXPECT_TRUE(XrLoopWork::take_longest().name.empty());
}

TEST_F(LoopWorkTest, OuterWorkThatRanALoopCountsOnlyItsTimeAfterTheLastTake)
{
    {
        XrLoopWork dialog("event", "key-press");
        busy(30);
        XrLoopWork::take_longest();
        busy(2);
    }
    const XrLoopWork::Piece piece = XrLoopWork::take_longest();
    EXPECT_EQ(piece.name, "event key-press");
    EXPECT_EQ(piece.ms, 2);
}

TEST_F(LoopWorkTest, ShortWorkOffAndOtherThreadsRecordNothing)
{
    {
        XrLoopWork quick("timer", "quick"); // under a millisecond: not named
        busy(0.9);
    }
    EXPECT_TRUE(XrLoopWork::take_longest().name.empty());

    std::thread([] {
        XrLoopWork elsewhere("timer", "other thread");
        busy(5);
    }).join();
    EXPECT_TRUE(XrLoopWork::take_longest().name.empty());

    XrLoopWork::set_enabled(false);
    EXPECT_FALSE(XrLoopWork::enabled());
    {
        XrLoopWork off("timer", "off");
        busy(5);
    }
    XrLoopWork::set_enabled(true);
    EXPECT_TRUE(XrLoopWork::take_longest().name.empty());
}

TEST_F(LoopWorkTest, RunningNamesTheOutermostAndInnermostOpenScope)
{
    EXPECT_EQ(XrLoopWork::running(), "");
    RouteWorker worker;
    {
        XrLoopWork outer("timer", typeid(static_cast<Worker&>(worker)));
        EXPECT_EQ(XrLoopWork::running(), "timer (anonymous namespace)::RouteWorker");
        {
            XrLoopWork middle("fsm", "route-search");
            XrLoopWork inner("position", nullptr);
            EXPECT_EQ(XrLoopWork::running(), "timer (anonymous namespace)::RouteWorker > position");
        }
        EXPECT_EQ(XrLoopWork::running(), "timer (anonymous namespace)::RouteWorker");
        // Another thread sees nothing running.
        std::string elsewhere = "unset";
        std::thread([&] { elsewhere = XrLoopWork::running(); }).join();
        EXPECT_EQ(elsewhere, "");
    }
    EXPECT_EQ(XrLoopWork::running(), "");
    XrLoopWork::set_enabled(false);
    XrLoopWork off("timer", "off");
    EXPECT_EQ(XrLoopWork::running(), "");
}

} // namespace
