// Frame times of the map window and stalls of the main loop, for the drive
// benchmark: on only when KESTROVA_FRAME_PROBE names a file. A timer of the
// main loop ticks every 2 ms; the longest gap between two ticks from the
// first map frame on (the gap it is drawn in included) is the longest stall
// (a handler, a redraw or a file read holding the loop). A frame lasts from
// its start until the X server has drawn it. The
// summary is rewritten once a second (temporary name, then rename):
//   frames N
//   p50 MS
//   p99 MS
//   max MS
//   stall MS
// Beside it, "<file>.stalls" names what held the loop in each gap over
// stall_report_ms, worst first, one source a line: "MAX_MS CPU_MS COUNT
// SOURCE" (CPU_MS: the main thread's processor time in the longest gap)
// (SOURCE as XrLoopWork names it, "... (running)" for work still open in
// which a nested loop runs when no work of that loop took half the gap; else "unnamed" when the main thread ran
// for at least half the gap, "waiting for the disk" when it did not and
// faulted pages in from the disk, "not running" otherwise). The probe also
// names every display event it dispatches. A third file, "<file>.frames",
// holds one line a frame, oldest first:
//   SECONDS TOTAL_MS CPU_MS REQUESTS PHASE=MS... < CAUSE
// (SECONDS since the probe started, CPU_MS the main thread's processor time
// in the frame, REQUESTS the redraws asked for since the last frame, the
// phases as the window marks them ending with "server", the wait for the X
// server to draw it, and CAUSE the loop work that asked for the first
// redraw). A fourth, "<file>.gaps", holds one line a gap over
// stall_report_ms, oldest first: "SECONDS GAP_MS CPU_MS USER_MS WAIT_MS
// SOURCE" (SECONDS of the wall clock, since 1970, at the gap's end; USER_MS
// the part of CPU_MS spent outside the kernel; WAIT_MS the time the main
// thread was ready to run but waited for a processor, -1 where the kernel
// does not tell: the rest of the gap it slept or was blocked), so that the
// gaps of a stretch of time can be told apart. A fifth, "<file>.slides",
// holds one line a frame of the map's slides, oldest first: "SECONDS FRAME
// FRAMES DX DY < CAUSE" (SECONDS since the probe started, FRAME of FRAMES,
// the old picture moved by DX, DY pixels, CAUSE the loop work that painted
// it). The files are written by a thread of the probe, never on the main
// loop.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/base/xr_loopwork.h"

class XrFrameProbe {
public:
    // Starts the probe when the environment asks for it; false otherwise.
    static bool start_from_environment();
    static bool enabled();
    // One map frame drawn on the main loop, in milliseconds.
    static void add_frame(double ms);

    // Ends the running phase of the frame being timed (nothing when none is).
    static void frame_phase(const char* name);
    // A redraw of the map asked for: counted against the next frame.
    static void note_redraw_request();
    // A frame of a slide painted: frame of frames, the old picture moved
    // by (dx, dy).
    static void add_slide_frame(int frame, int frames, int dx, int dy);

    // The summary text of frame times and the longest stall (milliseconds).
    static std::string summary(std::vector<double> frames, double stall_ms);

    // A line of the ".frames" text.
    struct FramePhase {
        const char* name;
        double ms;
    };
    static std::string frame_line(double seconds, double total_ms, double cpu_ms, int requests,
                                  const std::vector<FramePhase>& phases, const std::string& cause);

    // Gaps of the main loop longer than this are reported by source.
    static constexpr double stall_report_ms = 8.0;
    struct StallSource {
        int count = 0;
        double max_ms = 0;
        double max_cpu_ms = 0; // the main thread's processor time in the longest gap
    };
    // What held the loop in a gap of gap_ms in which the main thread ran
    // cpu_ms (and read pages from the disk when disk_faults).
    static std::string stall_name(double gap_ms, double cpu_ms, bool disk_faults, const XrLoopWork::Piece& work);
    // Counts one gap against the work that held the loop.
    static void add_stall(std::map<std::string, StallSource>& stalls, double gap_ms, double cpu_ms, bool disk_faults,
                          const XrLoopWork::Piece& work);
    // The ".stalls" text of the sources, longest gap first.
    static std::string stall_report(const std::map<std::string, StallSource>& stalls);
};

// Times the frame of its scope when the probe is on: the frame ends when the
// server answers a marker sent after it, without a round trip on the loop.
class XrFrameTimer {
public:
    XrFrameTimer();
    ~XrFrameTimer();
    XrFrameTimer(const XrFrameTimer&) = delete;
    XrFrameTimer& operator=(const XrFrameTimer&) = delete;

private:
    long long m_start_us;
    long long m_start_cpu_us = 0;
    std::optional<XrLoopWork> m_work; // named "map frame" when the probe is on
};
