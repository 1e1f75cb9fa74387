// The frame probe's summary: frame count, nearest-rank percentiles, the
// longest frame and the longest main-loop stall.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/gdi/window/xr_frameprobe.h"

namespace {

// Feeds the probe's text functions hand-made times, so no window or main loop takes part.
// add_stall() books a stall under a source name in a map the caller owns, and stall_report() turns
// that map into lines, while summary() and frame_line() are given their values directly. The
// expected strings pin the format down to decimals and line ends.
TEST(FrameProbe, SummaryTakesNearestRankPercentiles)
{
    std::vector<double> hundred;
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i); // unsorted on purpose
    // The nearest rank is the share of the count, rounded up: of 2, 3 and 40 the p50 is rank 2
    // (from 1.5), so 3.00, and the p99 rank 3, so 40.00. Without frames the times are zero, but
    // the stall is still given.
    const struct {
        const char* name;
        std::vector<double> frames;
        double stall;
        const char* text;
    } cases[] = {
        {"no frames", {}, 3.5, "frames 0\np50 0.00\np99 0.00\nmax 0.00\nstall 3.50\n"},
        {"one frame", {7.25}, 0, "frames 1\np50 7.25\np99 7.25\nmax 7.25\nstall 0.00\n"},
        {"hundred frames", hundred, 61, "frames 100\np50 50.00\np99 99.00\nmax 100.00\nstall 61.00\n"},
        {"one slow frame of three", {2, 40, 3}, 45, "frames 3\np50 3.00\np99 40.00\nmax 40.00\nstall 45.00\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XrFrameProbe::summary(c.frames, c.stall), c.text) << c.name;
}

TEST(FrameProbe, FrameLineHoldsTimesRequestsPhasesAndCause)
{
    const struct {
        const char* name;
        int requests;
        std::vector<XrFrameProbe::FramePhase> phases;
        const char* cause;
        const char* text;
    } cases[] = {
        {"phases in order", 2, {{"map", 3.256}, {"server", 11}}, "timer XrTrack > position map update",
         "1.500 14.26 3.10 2 map=3.26 server=11.00 < timer XrTrack > position map update\n"},
        {"no phases, no cause", 0, {}, "", "1.500 14.26 3.10 0 < none\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XrFrameProbe::frame_line(1.5, 14.256, 3.1, c.requests, c.phases, c.cause), c.text) << c.name;
}

TEST(FrameProbe, StallsCountAgainstWhatHeldTheLoop)
{
    // Named work gives the stall its name from half the gap on: 10 of 20 ms does, 9 does not.
    // Below that the processor time and the disk flag decide.
    const struct {
        const char* name;
        double gap_ms, cpu_ms;
        bool disk_faults;
        XrLoopWork::Piece work;
        const char* source;
    } cases[] = {
        {"named work took the gap", 20, 19, false, {18, "timer XrRouteTimer > route search expand"},
         "timer XrRouteTimer > route search expand"},
        {"named work took half", 20, 19, false, {10, "event expose > map frame"}, "event expose > map frame"},
        {"named work took less than half", 20, 19, false, {9, "event expose"}, "unnamed"},
        {"no named work, thread ran", 30, 29, false, {}, "unnamed"},
        {"thread hardly ran", 30, 2, false, {}, "not running"},
        {"thread read pages from the disk", 30, 2, true, {}, "waiting for the disk"},
        {"named work wins over the processor time", 30, 2, true, {20, "line watch XrGps"}, "line watch XrGps"},
    };
    for (const auto& c : cases) {
        std::map<std::string, XrFrameProbe::StallSource> stalls;
        XrFrameProbe::add_stall(stalls, c.gap_ms, c.cpu_ms, c.disk_faults, c.work);
        ASSERT_EQ(stalls.size(), 1u) << c.name;
        EXPECT_EQ(stalls.begin()->first, c.source) << c.name;
        EXPECT_EQ(stalls.begin()->second.count, 1) << c.name;
        EXPECT_EQ(stalls.begin()->second.max_ms, c.gap_ms) << c.name;
        EXPECT_EQ(stalls.begin()->second.max_cpu_ms, c.cpu_ms) << c.name;
    }
}

TEST(FrameProbe, StallReportListsTheWorstSourceFirst)
{
    std::map<std::string, XrFrameProbe::StallSource> stalls;
    XrFrameProbe::add_stall(stalls, 12, 11, false, {12, "timer A"});
    XrFrameProbe::add_stall(stalls, 40, 39, false, {35, "event expose > map frame"});
    XrFrameProbe::add_stall(stalls, 25, 1, false, {});
    XrFrameProbe::add_stall(stalls, 18, 17.5, false, {16, "timer A"});
    // Order goes by the longest single stall, not the sum: timer A adds up to 30 ms, but its
    // longest is 18, so it comes after the 25.
    EXPECT_EQ(XrFrameProbe::stall_report(stalls), "40.00 39.00 1 event expose > map frame\n"
                                                  "25.00 1.00 1 not running\n"
                                                  "18.00 17.50 2 timer A\n");
    EXPECT_EQ(XrFrameProbe::stall_report({}), "");
}

TEST(FrameProbe, OffWithoutTheEnvironmentVariable)
{
    // Must come before the calls below, as an inherited value could switch the probe on; it stays
    // removed for the rest of the process.
    unsetenv("KESTROVA_FRAME_PROBE");
    EXPECT_FALSE(XrFrameProbe::start_from_environment());
    EXPECT_FALSE(XrFrameProbe::enabled());
    { XrFrameTimer frame; } // times nothing, needs no display
}

} // namespace
