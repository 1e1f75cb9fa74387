// Frame times of the map window and stalls of the main loop, for the drive
// benchmark: on only when KESTROVA_FRAME_PROBE names a file. A timer of the
// main loop ticks every 2 ms; the longest gap between two ticks after the
// first map frame is the longest stall (a handler, a redraw or a file read
// holding the loop). The
// summary is rewritten once a second (temporary name, then rename):
//   frames N
//   p50 MS
//   p99 MS
//   max MS
//   stall MS
#pragma once

#include <string>
#include <vector>

class XrFrameProbe {
public:
    // Starts the probe when the environment asks for it; false otherwise.
    static bool start_from_environment();
    static bool enabled();
    // One map frame drawn on the main loop, in milliseconds.
    static void add_frame(double ms);

    // The summary text of frame times and the longest stall (milliseconds).
    static std::string summary(std::vector<double> frames, double stall_ms);
};

// Times the frame of its scope when the probe is on.
class XrFrameTimer {
public:
    XrFrameTimer();
    ~XrFrameTimer();
    XrFrameTimer(const XrFrameTimer&) = delete;
    XrFrameTimer& operator=(const XrFrameTimer&) = delete;

private:
    long long m_start_us;
};
