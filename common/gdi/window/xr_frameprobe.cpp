// XrFrameProbe: frame times and main-loop gaps, written to a file.
#include "common/gdi/window/xr_frameprobe.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "common/base/xr_loopwork.h"

namespace {

struct ProbeState {
    bool on = false;
    std::string path;
    std::vector<double> frames;
    gint64 last_tick_us = 0;
    gint64 last_cpu_us = 0; // the main thread's processor time at the last tick
    gint64 last_write_us = 0;
    double stall_ms = 0;
    std::map<std::string, XrFrameProbe::StallSource> stalls; // by what held the loop
};

ProbeState& state()
{
    static ProbeState s;
    return s;
}

// Written under a temporary name and renamed, so a reader never sees half a
// file; not synced to the disk: the probe must not hold the loop it measures.
void write_file(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr)
        return;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) == 0 && ok)
        std::rename(temporary.c_str(), path.c_str());
    else
        std::remove(temporary.c_str());
}

void write_summary()
{
    ProbeState& s = state();
    XrLoopWork work("frame probe", "summary");
    write_file(s.path, XrFrameProbe::summary(s.frames, s.stall_ms));
    write_file(s.path + ".stalls", XrFrameProbe::stall_report(s.stalls));
}

// Every event of the display, named by its type for the stall report.
void dispatch_event(GdkEvent* event, gpointer)
{
    const char* name = "event";
    if (GEnumClass* types = static_cast<GEnumClass*>(g_type_class_ref(GDK_TYPE_EVENT_TYPE))) {
        if (GEnumValue* value = g_enum_get_value(types, event->type))
            name = value->value_nick;
        g_type_class_unref(types);
    }
    XrLoopWork work("event", name);
    gtk_main_do_event(event);
}

gint64 thread_cpu_us()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<gint64>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

gboolean tick(gpointer)
{
    ProbeState& s = state();
    const gint64 now = g_get_monotonic_time();
    const gint64 cpu = thread_cpu_us();
    const XrLoopWork::Piece work = XrLoopWork::take_longest();
    // Stalls count from the first map frame on (start-up before it is not driving).
    if (s.last_tick_us != 0 && !s.frames.empty()) {
        const double gap_ms = static_cast<double>(now - s.last_tick_us) / 1000.0;
        s.stall_ms = std::max(s.stall_ms, gap_ms);
        if (gap_ms > XrFrameProbe::stall_report_ms)
            XrFrameProbe::add_stall(s.stalls, gap_ms, static_cast<double>(cpu - s.last_cpu_us) / 1000.0, work);
    }
    s.last_tick_us = now;
    s.last_cpu_us = cpu;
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
    XrLoopWork::set_enabled(true);
    gdk_event_handler_set(dispatch_event, nullptr, nullptr);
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

void XrFrameProbe::add_stall(std::map<std::string, StallSource>& stalls, double gap_ms, double cpu_ms,
                             const XrLoopWork::Piece& work)
{
    // Named work that took at least half the gap held the loop. Otherwise an
    // unnamed source ran, or the thread hardly ran at all (it waited for
    // the disk, or others had the processor).
    std::string name = work.ms * 2 >= gap_ms ? work.name : std::string("unnamed");
    if (name == "unnamed" && cpu_ms * 2 < gap_ms)
        name = "not running";
    StallSource& source = stalls[name];
    ++source.count;
    source.max_ms = std::max(source.max_ms, gap_ms);
}

std::string XrFrameProbe::stall_report(const std::map<std::string, StallSource>& stalls)
{
    std::vector<std::pair<std::string, StallSource>> sorted(stalls.begin(), stalls.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.max_ms > b.second.max_ms; });
    std::string text;
    for (const auto& [name, source] : sorted) {
        char line[64];
        std::snprintf(line, sizeof line, "%.2f %d ", source.max_ms, source.count);
        text += line + name + "\n";
    }
    return text;
}

XrFrameTimer::XrFrameTimer() : m_start_us(XrFrameProbe::enabled() ? g_get_monotonic_time() : 0)
{
    if (m_start_us != 0)
        m_work.emplace("map frame");
}

XrFrameTimer::~XrFrameTimer()
{
    if (m_start_us == 0)
        return;
    // Until the server has drawn it.
    gdk_display_sync(gdk_display_get_default());
    XrFrameProbe::add_frame(static_cast<double>(g_get_monotonic_time() - m_start_us) / 1000.0);
}
