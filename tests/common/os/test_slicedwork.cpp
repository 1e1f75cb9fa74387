#include "common/os/xr_slicedwork.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <string>

#include "main_loop_pump.h"

namespace {

// A step that takes at least a millisecond, 100 of them in all.
struct Steps {
    int done = 0;
    bool step()
    {
        g_usleep(1000);
        return ++done < 100;
    }
};

} // namespace

// The work runs a first slice at once (about SLICE_MS of steps, never all
// of them), the rest from the loop, and ends when the step says so.
TEST(SlicedWork, RunsASliceAtOnceAndTheRestFromTheLoop)
{
    Steps s;
    XrSlicedWork work("test", [&] { return s.step(); });
    work.start();
    EXPECT_GE(s.done, 1);
    EXPECT_LE(s.done, XrSlicedWork::SLICE_MS + 1);
    EXPECT_TRUE(work.running());
    ASSERT_TRUE(pump_until([&] { return !work.running(); }));
    EXPECT_EQ(s.done, 100);
}

// finish() runs what is left at once; a work gone stops where it was.
TEST(SlicedWork, FinishRunsTheRestAndDestructionStopsIt)
{
    Steps finished;
    XrSlicedWork work("test", [&] { return finished.step(); });
    work.start();
    work.finish();
    EXPECT_EQ(finished.done, 100);
    EXPECT_FALSE(work.running());

    Steps stopped;
    {
        XrSlicedWork gone("test", [&] { return stopped.step(); });
        gone.start();
    }
    const int at = stopped.done;
    pump_pending();
    EXPECT_EQ(stopped.done, at);
}

// Work handed over runs later, a job at a time in order, each until it
// says it is done, and one handed over by a step runs after it.
TEST(SlicedWork, WorkLeftToTheLoopRunsInOrder)
{
    std::string order;
    int first = 0;
    xr_finish_later("first", [&] {
        order += 'a';
        if (++first == 3)
            xr_finish_later("third", [&] {
                order += 'c';
                return false;
            });
        return first < 3;
    });
    xr_finish_later("second", [&] {
        order += 'b';
        return false;
    });
    EXPECT_EQ(order, "");
    ASSERT_TRUE(pump_until([&] { return order.size() == 5; }));
    EXPECT_EQ(order, "aaabc");
}
