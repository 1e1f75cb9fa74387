// XrFrameProbe: frame times and main-loop gaps, written to a file.
#include "common/gdi/window/xr_frameprobe.h"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <sys/resource.h>
#include <gtk/gtk.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "common/base/xr_loopwork.h"

namespace {

struct ProbeState {
    bool on = false;
    std::string path;
    std::vector<double> frames;
    gint64 last_tick_us = 0;
    gint64 last_cpu_us = 0; // the main thread's processor time at the last tick
    gint64 last_user_us = 0; // and the part of it in the program itself
    long last_faults = 0;   // and its page faults that read the disk
    gint64 last_wait_us = -1; // and its time waiting for a processor (-1: unknown)
    gint64 last_write_us = 0;
    double stall_ms = 0;
    std::map<std::string, XrFrameProbe::StallSource> stalls; // by what held the loop
    gint64 start_us = 0;
    // The frame being timed: its phases so far and the end of the last one.
    bool in_frame = false;
    bool frame_started = false; // a map frame was begun
    gint64 phase_start_us = 0;
    std::vector<XrFrameProbe::FramePhase> phases;
    // Redraws asked for since the last frame, and what asked for the first.
    int requests = 0;
    std::string cause;
    std::string frame_lines;
    size_t frame_count = 0;
    std::string gap_lines;
    size_t gap_count = 0;
    std::string slide_lines;
    size_t slide_count = 0;
    // Frames drawn by the client and sent, waiting for the server: each
    // ends with a zero-length property append on the marker window, whose
    // PropertyNotify says the server has done everything sent before it.
    struct PendingFrame {
        gint64 start_us;
        gint64 sent_us;
        double cpu_ms;
        int requests;
        std::vector<XrFrameProbe::FramePhase> phases;
        std::string cause;
    };
    std::deque<PendingFrame> pending;
    GdkWindow* marker = nullptr;
    GdkAtom marker_atom = GDK_NONE;
};

// The ".frames" file keeps the first frames of a long run.
constexpr size_t max_frame_lines = 20000;

ProbeState& state()
{
    static ProbeState s;
    return s;
}

// Written under a temporary name and renamed, so a reader never sees half a
// file; not synced to the disk. Runs on the writer thread: the probe must not
// hold the loop it measures.
void write_file(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (out.good())
        std::rename(temporary.c_str(), path.c_str());
    else
        std::remove(temporary.c_str());
}

// The files' texts handed from the main loop to the writer thread: the
// newest ones win. Shared with the thread only through this record, under
// its mutex; the thread holds the record, so it outlives the statics.
struct WriterQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::pair<std::string, std::string>> files; // path, text
};

void write_loop(std::shared_ptr<WriterQueue> queue)
{
    for (;;) {
        std::vector<std::pair<std::string, std::string>> files;
        {
            std::unique_lock<std::mutex> lock(queue->mutex);
            queue->wake.wait(lock, [&] { return !queue->files.empty(); });
            files.swap(queue->files);
        }
        for (const auto& [path, text] : files)
            write_file(path, text);
    }
}

// The writer runs until the process ends.
WriterQueue& writer()
{
    static const std::shared_ptr<WriterQueue> queue = [] {
        auto q = std::make_shared<WriterQueue>();
        std::thread(write_loop, q).detach();
        return q;
    }();
    return *queue;
}

void write_summary()
{
    ProbeState& s = state();
    WriterQueue& w = writer();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.files.clear();
        w.files.emplace_back(s.path, XrFrameProbe::summary(s.frames, s.stall_ms));
        w.files.emplace_back(s.path + ".stalls", XrFrameProbe::stall_report(s.stalls));
        w.files.emplace_back(s.path + ".frames", s.frame_lines);
        w.files.emplace_back(s.path + ".gaps", s.gap_lines);
        w.files.emplace_back(s.path + ".slides", s.slide_lines);
    }
    w.wake.notify_one();
}

// An unmapped window of the probe that only takes property changes.
GdkWindow* marker_window()
{
    ProbeState& s = state();
    if (s.marker == nullptr) {
        GdkWindowAttr a{};
        a.x = -1;
        a.y = -1;
        a.width = 1;
        a.height = 1;
        a.wclass = GDK_INPUT_ONLY;
        a.window_type = GDK_WINDOW_TEMP;
        a.event_mask = GDK_PROPERTY_CHANGE_MASK;
        s.marker = gdk_window_new(gdk_get_default_root_window(), &a, GDK_WA_X | GDK_WA_Y);
        s.marker_atom = gdk_atom_intern_static_string("_KESTROVA_FRAME_PROBE");
    }
    return s.marker;
}

void finish_frame(const ProbeState::PendingFrame& f, gint64 end_us)
{
    ProbeState& s = state();
    std::vector<XrFrameProbe::FramePhase> phases = f.phases;
    phases.push_back({"server", static_cast<double>(end_us - f.sent_us) / 1000.0});
    const double ms = static_cast<double>(end_us - f.start_us) / 1000.0;
    XrFrameProbe::add_frame(ms);
    if (s.frame_count++ < max_frame_lines)
        s.frame_lines += XrFrameProbe::frame_line(static_cast<double>(f.start_us - s.start_us) / 1e6, ms, f.cpu_ms,
                                                  f.requests, phases, f.cause);
}

// The oldest frame sent is on screen: the server handled the marker at
// server_ms (its millisecond clock), read by the client at now_us.
void marker_seen(guint32 server_ms, gint64 now_us)
{
    ProbeState& s = state();
    if (s.pending.empty())
        return;
    const ProbeState::PendingFrame f = std::move(s.pending.front());
    s.pending.pop_front();
    // The server's clock is the monotonic one on this machine; a time that
    // does not fit between sending and reading (another clock, a server
    // elsewhere) leaves the time it was read.
    const guint32 behind_ms = static_cast<guint32>(now_us / 1000) - server_ms;
    gint64 end_us = now_us;
    if (static_cast<gint64>(behind_ms) * 1000 <= now_us - f.sent_us)
        end_us = std::max(f.sent_us, now_us - static_cast<gint64>(behind_ms) * 1000);
    finish_frame(f, end_us);
}

// Every event of the display, named by its type for the stall report.
void dispatch_event(GdkEvent* event, gpointer)
{
    ProbeState& s = state();
    if (event->type == GDK_PROPERTY_NOTIFY && s.marker != nullptr && event->property.window == s.marker) {
        marker_seen(event->property.time, g_get_monotonic_time());
        return;
    }
    // The event types' names, held for the process.
    static GEnumClass* const types = static_cast<GEnumClass*>(g_type_class_ref(GDK_TYPE_EVENT_TYPE));
    const char* name = "event";
    if (types != nullptr) {
        if (GEnumValue* value = g_enum_get_value(types, event->type))
            name = value->value_nick;
    }
    XrLoopWork work("event", name);
    gtk_main_do_event(event);
}

// The main thread's processor time (and the part of it spent in the program
// itself, not the kernel) and its page faults that read the disk.
void thread_usage(gint64& cpu_us, long& disk_faults, gint64* user_us = nullptr)
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    const gint64 user = static_cast<gint64>(u.ru_utime.tv_sec) * 1000000 + u.ru_utime.tv_usec;
    cpu_us = user + static_cast<gint64>(u.ru_stime.tv_sec) * 1000000 + u.ru_stime.tv_usec;
    if (user_us != nullptr)
        *user_us = user;
    disk_faults = u.ru_majflt;
}

// The time the calling thread has waited, runnable, for a processor, from
// the kernel's scheduler statistics ("RUN_NS WAIT_NS SLICES"); -1 when the
// kernel does not keep them. Called from the main thread only.
gint64 processor_wait_us()
{
    static const int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[96];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    unsigned long long run_ns = 0, wait_ns = 0;
    if (std::sscanf(text, "%llu %llu", &run_ns, &wait_ns) != 2)
        return -1;
    return static_cast<gint64>(wait_ns / 1000);
}

gboolean tick(gpointer)
{
    ProbeState& s = state();
    const gint64 now = g_get_monotonic_time();
    gint64 cpu = 0, user = 0;
    long faults = 0;
    thread_usage(cpu, faults, &user);
    const gint64 wait = processor_wait_us();
    XrLoopWork::Piece work = XrLoopWork::take_longest();
    // Stalls count from the first map frame on (start-up before it is not
    // driving), the gap in which it is drawn included.
    if (s.last_tick_us != 0 && s.frame_started) {
        const double gap_ms = static_cast<double>(now - s.last_tick_us) / 1000.0;
        s.stall_ms = std::max(s.stall_ms, gap_ms);
        if (gap_ms > XrFrameProbe::stall_report_ms) {
            const double cpu_ms = static_cast<double>(cpu - s.last_cpu_us) / 1000.0;
            // Work still open (a nested loop runs inside it, this tick among
            // its callbacks) held the loop for what the thread ran since the
            // last tick.
            if (work.ms * 2 < gap_ms) {
                const std::string open = XrLoopWork::running();
                if (!open.empty()) {
                    work.name = open + " (running)";
                    work.ms = cpu_ms;
                }
            }
            XrFrameProbe::add_stall(s.stalls, gap_ms, cpu_ms, faults > s.last_faults, work);
            if (s.gap_count++ < max_frame_lines) {
                const double wait_ms =
                    wait < 0 || s.last_wait_us < 0 ? -1.0 : static_cast<double>(wait - s.last_wait_us) / 1000.0;
                char line[128];
                std::snprintf(line, sizeof line, "%.3f %.2f %.2f %.2f %.2f ",
                              static_cast<double>(g_get_real_time()) / 1e6, gap_ms, cpu_ms,
                              static_cast<double>(user - s.last_user_us) / 1000.0, wait_ms);
                s.gap_lines +=
                    line + XrFrameProbe::stall_name(gap_ms, cpu_ms, faults > s.last_faults, work) + "\n";
            }
        }
    }
    s.last_tick_us = now;
    s.last_cpu_us = cpu;
    s.last_user_us = user;
    s.last_faults = faults;
    s.last_wait_us = wait;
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
    s.start_us = s.last_write_us;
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

void XrFrameProbe::frame_phase(const char* name)
{
    ProbeState& s = state();
    if (!s.in_frame)
        return;
    const gint64 now = g_get_monotonic_time();
    s.phases.push_back({name, static_cast<double>(now - s.phase_start_us) / 1000.0});
    s.phase_start_us = now;
}

void XrFrameProbe::note_redraw_request()
{
    ProbeState& s = state();
    if (!s.on)
        return;
    if (s.requests++ == 0) {
        s.cause = XrLoopWork::running();
        if (s.cause.empty())
            s.cause = "unnamed";
    }
}

void XrFrameProbe::add_slide_frame(int frame, int frames, int dx, int dy)
{
    ProbeState& s = state();
    if (!s.on || s.slide_count++ >= max_frame_lines)
        return;
    const std::string cause = XrLoopWork::running();
    char text[96];
    std::snprintf(text, sizeof text, "%.3f %d %d %d %d < ",
                  static_cast<double>(g_get_monotonic_time() - s.start_us) / 1e6, frame, frames, dx, dy);
    s.slide_lines += text + (cause.empty() ? std::string("unnamed") : cause) + "\n";
}

std::string XrFrameProbe::frame_line(double seconds, double total_ms, double cpu_ms, int requests,
                                     const std::vector<FramePhase>& phases, const std::string& cause)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.3f %.2f %.2f %d", seconds, total_ms, cpu_ms, requests);
    std::string line = text;
    for (const FramePhase& p : phases) {
        std::snprintf(text, sizeof text, " %s=%.2f", p.name, p.ms);
        line += text;
    }
    return line + " < " + (cause.empty() ? std::string("none") : cause) + "\n";
}

std::string XrFrameProbe::summary(std::vector<double> frames, double stall_ms)
{
    std::sort(frames.begin(), frames.end());
    char text[256];
    std::snprintf(text, sizeof text, "frames %zu\np50 %.2f\np99 %.2f\nmax %.2f\nstall %.2f\n", frames.size(),
                  rank(frames, 0.5), rank(frames, 0.99), frames.empty() ? 0.0 : frames.back(), stall_ms);
    return text;
}

std::string XrFrameProbe::stall_name(double gap_ms, double cpu_ms, bool disk_faults, const XrLoopWork::Piece& work)
{
    // Named work that took at least half the gap held the loop. Otherwise an
    // unnamed source ran, or the thread hardly ran at all: it waited for the
    // disk (pages of mapped files), or others had the processor.
    std::string name = work.ms * 2 >= gap_ms ? work.name : std::string("unnamed");
    if (name == "unnamed" && cpu_ms * 2 < gap_ms)
        name = disk_faults ? "waiting for the disk" : "not running";
    return name;
}

void XrFrameProbe::add_stall(std::map<std::string, StallSource>& stalls, double gap_ms, double cpu_ms,
                             bool disk_faults, const XrLoopWork::Piece& work)
{
    StallSource& source = stalls[stall_name(gap_ms, cpu_ms, disk_faults, work)];
    ++source.count;
    if (gap_ms > source.max_ms) {
        source.max_ms = gap_ms;
        source.max_cpu_ms = cpu_ms;
    }
}

std::string XrFrameProbe::stall_report(const std::map<std::string, StallSource>& stalls)
{
    std::vector<std::pair<std::string, StallSource>> sorted(stalls.begin(), stalls.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.max_ms > b.second.max_ms; });
    std::string text;
    for (const auto& [name, source] : sorted) {
        char line[64];
        std::snprintf(line, sizeof line, "%.2f %.2f %d ", source.max_ms, source.max_cpu_ms, source.count);
        text += line + name + "\n";
    }
    return text;
}

XrFrameTimer::XrFrameTimer() : m_start_us(XrFrameProbe::enabled() ? g_get_monotonic_time() : 0)
{
    if (m_start_us == 0)
        return;
    m_work.emplace("map frame");
    gint64 cpu = 0;
    long faults = 0;
    thread_usage(cpu, faults);
    m_start_cpu_us = cpu;
    ProbeState& s = state();
    s.in_frame = true;
    s.frame_started = true;
    s.phase_start_us = m_start_us;
    s.phases.clear();
}

XrFrameTimer::~XrFrameTimer()
{
    if (m_start_us == 0)
        return;
    // The client's time after its last named phase is a phase of its own, so
    // that the phases and the server's time add up to the frame even when
    // the thread is held up here.
    const gint64 sent_us = g_get_monotonic_time();
    ProbeState& s = state();
    s.phases.push_back({"rest", static_cast<double>(sent_us - s.phase_start_us) / 1000.0});
    gint64 cpu = 0;
    long faults = 0;
    thread_usage(cpu, faults);
    ProbeState::PendingFrame f{m_start_us, sent_us, static_cast<double>(cpu - m_start_cpu_us) / 1000.0,
                               s.requests, std::move(s.phases), std::move(s.cause)};
    s.phases.clear();
    s.cause.clear();
    s.in_frame = false;
    s.requests = 0;
    // The frame ends when the server has drawn it: the marker's event says
    // so without holding the loop for a round trip.
    if (GdkWindow* marker = marker_window()) {
        gdk_property_change(marker, s.marker_atom, gdk_atom_intern_static_string("STRING"), 8, GDK_PROP_MODE_APPEND,
                            nullptr, 0);
        gdk_display_flush(gdk_display_get_default());
        s.pending.push_back(std::move(f));
        return;
    }
    gdk_display_sync(gdk_display_get_default());
    finish_frame(f, g_get_monotonic_time());
}
