// The frame probe's summary: frame count, nearest-rank percentiles, the
// longest frame and the longest main-loop stall.
#include <gtest/gtest.h>

#include <vector>

#include "common/gdi/window/xr_frameprobe.h"

namespace {

TEST(FrameProbe, SummaryTakesNearestRankPercentiles)
{
    std::vector<double> hundred;
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i); // unsorted on purpose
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

TEST(FrameProbe, OffWithoutTheEnvironmentVariable)
{
    unsetenv("KESTROVA_FRAME_PROBE");
    EXPECT_FALSE(XrFrameProbe::start_from_environment());
    EXPECT_FALSE(XrFrameProbe::enabled());
    { XrFrameTimer frame; } // times nothing, needs no display
}

} // namespace
