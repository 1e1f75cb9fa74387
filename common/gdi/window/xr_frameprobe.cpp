// XrFrameProbe: frame times and main-loop gaps, written to a file.
#include "common/gdi/window/xr_frameprobe.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>

namespace {

struct ProbeState {
    bool on = false;
    std::string path;
    std::vector<double> frames;
    gint64 last_tick_us = 0;
    gint64 last_write_us = 0;
    double stall_ms = 0;
};

ProbeState& state()
{
    static ProbeState s;
    return s;
}

void write_summary()
{
    ProbeState& s = state();
    // Written under a temporary name and renamed, so a reader never sees half a summary.
    const std::string text = XrFrameProbe::summary(s.frames, s.stall_ms);
    g_file_set_contents(s.path.c_str(), text.data(), gssize(text.size()), nullptr);
}

gboolean tick(gpointer)
{
    ProbeState& s = state();
    const gint64 now = g_get_monotonic_time();
    // Stalls count from the first map frame on (start-up before it is not driving).
    if (s.last_tick_us != 0 && !s.frames.empty())
        s.stall_ms = std::max(s.stall_ms, static_cast<double>(now - s.last_tick_us) / 1000.0);
    s.last_tick_us = now;
    if (now - s.last_write_us >= 1000000) {
        s.last_write_us = now;
        write_summary();
    }
    return G_SOURCE_CONTINUE;
}

// The value at fraction q of the sorted times (nearest rank).
double rank(const std::vector<double>& sorted, double q)
{
    if (sorted.empty())
        return 0;
    size_t i = static_cast<size_t>(q * static_cast<double>(sorted.size()) + 0.999999);
    i = std::clamp<size_t>(i, 1, sorted.size());
    return sorted[i - 1];
}

} // namespace

bool XrFrameProbe::start_from_environment()
{
    const char* path = g_getenv("KESTROVA_FRAME_PROBE");
    ProbeState& s = state();
    if (path == nullptr || *path == '\0' || s.on)
        return s.on;
    s.on = true;
    s.path = path;
    s.last_write_us = g_get_monotonic_time();
    g_timeout_add_full(G_PRIORITY_HIGH, 2, tick, nullptr, nullptr);
    return true;
}

bool XrFrameProbe::enabled() { return state().on; }

void XrFrameProbe::add_frame(double ms)
{
    if (state().on)
        state().frames.push_back(ms);
}

std::string XrFrameProbe::summary(std::vector<double> frames, double stall_ms)
{
    std::sort(frames.begin(), frames.end());
    char text[256];
    std::snprintf(text, sizeof text, "frames %zu\np50 %.2f\np99 %.2f\nmax %.2f\nstall %.2f\n", frames.size(),
                  rank(frames, 0.5), rank(frames, 0.99), frames.empty() ? 0.0 : frames.back(), stall_ms);
    return text;
}

XrFrameTimer::XrFrameTimer() : m_start_us(XrFrameProbe::enabled() ? g_get_monotonic_time() : 0) {}

XrFrameTimer::~XrFrameTimer()
{
    if (m_start_us == 0)
        return;
    // Until the server has drawn it.
    gdk_display_sync(gdk_display_get_default());
    XrFrameProbe::add_frame(static_cast<double>(g_get_monotonic_time() - m_start_us) / 1000.0);
}
