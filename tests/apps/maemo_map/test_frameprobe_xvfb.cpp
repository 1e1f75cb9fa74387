// The navigator's frame and stall probe on the demo drive: off without
// KESTROVA_FRAME_PROBE, and with it a summary file of the frames drawn while
// the map follows the car and of the longest gap of the main loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "navigator_run.h"

namespace {

std::map<std::string, double> read_summary(const std::string& text)
{
    std::map<std::string, double> out;
    std::istringstream in(text);
    std::string key;
    double value = 0;
    while (in >> key >> value)
        out[key] = value;
    return out;
}

// Lines of a text that hold `word`.
int lines_with(const std::string& text, const std::string& word)
{
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(word) != std::string::npos;
    return n;
}

// Waits (at most a minute) until done() holds; false on time-out.
template <class F>
bool wait_for_file(F done)
{
    for (int i = 0; i < 600; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

class FrameProbeTest : public XrDemoDriveTest {
protected:
    // Waits until the summary counts at least `frames` frames.
    bool wait_summary(const std::string& file, int frames)
    {
        return wait_for_file([&] {
            std::map<std::string, double> s = read_summary(XrTempRoot::read_file(file));
            return s.size() == 5u && s["frames"] >= frames;
        });
    }
};

TEST_F(FrameProbeTest, DriveWritesFrameTimesAndTheLongestStall)
{
    const std::string file = root.dir() + "/frames.txt";
    run.start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_FRAME_PROBE=" + file});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    // The map redrawn as the car moves.
    EXPECT_TRUE(wait_summary(file, 3)) << XrTempRoot::read_file(file) << run.output();
    std::map<std::string, double> s = read_summary(XrTempRoot::read_file(file));
    EXPECT_EQ(run.terminate(), 0) << run.output();
    ASSERT_EQ(s.size(), 5u) << XrTempRoot::read_file(file);
    EXPECT_GE(s["frames"], 3);
    EXPECT_GT(s["p50"], 0);
    EXPECT_LE(s["p50"], s["p99"]);
    EXPECT_LE(s["p99"], s["max"]);
    // The gap the first frame is drawn in counts: the start-up's work holds
    // the loop longer than the probe's 2 ms tick. (A frame lasts until the X
    // server has drawn it, which can take longer than any gap of the loop
    // when the server waits for a processor.)
    EXPECT_GT(s["stall"], 2.0);
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

TEST_F(FrameProbeTest, StallReportNamesWhatHeldTheLoop)
{
    const std::string file = root.dir() + "/frames.txt";
    run.start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_FRAME_PROBE=" + file});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    EXPECT_TRUE(wait_summary(file, 3)) << XrTempRoot::read_file(file) << run.output();
    // The report is written after the summary: the one read before the
    // summary is as old or older, the one read after as new or newer.
    const std::string report = XrTempRoot::read_file(file + ".stalls");
    std::map<std::string, double> s = read_summary(XrTempRoot::read_file(file));
    const std::string newer = XrTempRoot::read_file(file + ".stalls");
    EXPECT_EQ(run.terminate(), 0) << run.output();
    ASSERT_EQ(s.size(), 5u);
    // "MAX_MS CPU_MS COUNT SOURCE" lines, the longest gap first; the longest
    // is the summary's stall when it is over 8 ms (the summary may be a
    // second newer).
    std::istringstream lines(report);
    std::string line;
    double previous = 1e9;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        double max_ms = 0, cpu_ms = -1;
        int gaps = 0;
        std::string source;
        ASSERT_TRUE(in >> max_ms >> cpu_ms >> gaps) << line;
        std::getline(in >> std::ws, source);
        EXPECT_GT(max_ms, 8) << line;
        EXPECT_LE(max_ms, previous) << line;
        EXPECT_LE(max_ms, s["stall"]) << line;
        EXPECT_GE(cpu_ms, 0) << line;
        EXPECT_GE(gaps, 1) << line;
        EXPECT_FALSE(source.empty()) << line;
        previous = max_ms;
    }
    // A stall over 8 ms in the summary is in the report too.
    if (s["stall"] > 8) {
        EXPECT_FALSE(newer.empty()) << XrTempRoot::read_file(file);
    }
    EXPECT_FALSE(std::filesystem::exists(file + ".stalls.tmp"));
}

TEST_F(FrameProbeTest, FrameLogHasALineAFrameWithItsPhasesAndCause)
{
    const std::string file = root.dir() + "/frames.txt";
    run.start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_FRAME_PROBE=" + file});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    // Frames of the car's fixes logged.
    EXPECT_TRUE(wait_for_file([&] {
        const std::string log = XrTempRoot::read_file(file + ".frames");
        return lines_with(log, "XrTrackPositionProducer") >= 2 &&
               lines_with(log, "<") >= 3;
    })) << XrTempRoot::read_file(file + ".frames") << run.output();
    // The log is written after the summary: read first, it is as old or older.
    const std::string log = XrTempRoot::read_file(file + ".frames");
    std::map<std::string, double> s = read_summary(XrTempRoot::read_file(file));
    EXPECT_EQ(run.terminate(), 0) << run.output();
    std::istringstream lines(log);
    std::string line;
    int frames = 0, position_frames = 0;
    double previous_start = -1;
    while (std::getline(lines, line)) {
        ++frames;
        std::istringstream in(line);
        double start = 0, ms = 0, cpu = 0;
        int requests = -1;
        ASSERT_TRUE(in >> start >> ms >> cpu >> requests) << line;
        EXPECT_GE(start, previous_start) << line;
        previous_start = start;
        EXPECT_GE(requests, 0) << line;
        // Phases NAME=MS up to "<", the server's last; their sum is the frame.
        double sum = 0;
        std::string word, last;
        while (in >> word && word != "<") {
            const size_t eq = word.find('=');
            ASSERT_NE(eq, std::string::npos) << line;
            sum += std::stod(word.substr(eq + 1));
            last = word.substr(0, eq);
        }
        EXPECT_EQ(word, "<") << line;
        EXPECT_EQ(last, "server") << line;
        EXPECT_NEAR(sum, ms, 0.5) << line; // phases rounded to 0.01 ms, the frame timer closing
        std::string cause;
        std::getline(in >> std::ws, cause);
        EXPECT_FALSE(cause.empty()) << line;
        if (cause.find("XrTrackPositionProducer") != std::string::npos)
            ++position_frames;
    }
    EXPECT_GE(frames, 3);
    EXPECT_LE(frames, s["frames"]);
    // The car's fixes ask for most frames.
    EXPECT_GE(position_frames, 2) << log;
}

TEST_F(FrameProbeTest, NoFileWithoutTheVariable)
{
    run.start({"KESTROVA_DRIVE_TRACK=" + track});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    // Frames drawn over more than a second as the map follows the car (the
    // probe would have written its files meanwhile).
    ASSERT_TRUE(xr_wait_following(run)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.dir()))
        EXPECT_EQ(e.path().filename().string().find("frames"), std::string::npos) << e.path();
}

} // namespace
