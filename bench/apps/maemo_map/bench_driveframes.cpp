// kestrova-navigator driving the demo route for a minute, flat and in 3D
// (switched on through the menu with xdotool), with the route's guidance
// and prompts and the map's POIs: the frame-time distribution and the
// longest main-loop stall, read from the navigator's own probe
// (KESTROVA_FRAME_PROBE), and what held the main loop in each stall over
// 8 ms (the probe's ".stalls" report, printed after the run), with the
// frames over 16 ms from its ".frames" log and the figures of the minute
// driven alone (minute_*: without the start-up's first frames; with the
// median of each of the frame's phases and of its processor time over that
// minute, minute_PHASE_p50, minute_cpu_p50). The first
// drive comes after an unmeasured start, so that no navigator pays the X
// server's own first-client costs. Needs a display (make bench gives it an
// Xvfb). XR_BENCH_NAVIGATORS names other builds of the program to drive in
// turn with this one (paths separated by ':'), for figures side by side in
// one run.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/apps/maemo_map/bench_root.h"

namespace {

using xr_bench::build_dir;
using xr_bench::choose_3d_view;
using xr_bench::navigators;
using xr_bench::Root;

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The track's point farthest from its start, "lat,lon": the destination.
std::string turning_point(const std::string& track)
{
    std::ifstream in(track);
    double t = 0, lat = 0, lon = 0, lat0 = 0, lon0 = 0, best = -1;
    char c1 = 0, c2 = 0;
    std::string out;
    bool first = true;
    while (in >> t >> c1 >> lat >> c2 >> lon) {
        if (first) {
            lat0 = lat;
            lon0 = lon;
            first = false;
        }
        const double d = std::hypot(lat - lat0, lon - lon0);
        if (d >= best) {
            best = d;
            char text[64];
            std::snprintf(text, sizeof text, "%.7f,%.7f", lat, lon);
            out = text;
        }
    }
    return out;
}

// The navigator started on a root of its own, driving the demo track to its
// turning point, its frames probed and its prompts written to the sound
// daemon stand-in's capture folder; -1 when there is no track.
pid_t start_drive(const std::string& navigator, const Root& root, const std::string& probe,
                  const std::string& capture)
{
    const std::string track = root.dir + "/track.csv";
    std::filesystem::create_directories(capture);
    const std::string cmd = std::string(XR_SOURCE_DIR) + "/scripts/run-track " + XR_SOURCE_DIR +
                            "/tools/atlantis/atlantis.osm " + track;
    if (std::system(cmd.c_str()) != 0)
        return -1;
    const std::string destination = turning_point(track);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("KESTROVA_ROOT", root.dir.c_str(), 1);
        setenv("HOME", "/home/user", 1);
        setenv("KESTROVA_SKIP_START_MAPS_WINDOW", "1", 1);
        setenv("KESTROVA_DRIVE_TRACK", track.c_str(), 1);
        setenv("KESTROVA_DRIVE_DESTINATION", destination.c_str(), 1);
        setenv("KESTROVA_FRAME_PROBE", probe.c_str(), 1);
        setenv("KESTROVA_ESD_CAPTURE", capture.c_str(), 1);
        xr_bench::silence_output();
        execl(navigator.c_str(), navigator.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The probe's first summary: the main loop runs.
    for (int i = 0; i < 300 && read_file(probe).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return pid;
}

// An X server's first client pays what the server does once (its first
// drawing of the screen, its first fonts), which a tablet's server paid
// long before the navigator starts: the first drive of a run comes after
// one start of the navigator that is not measured.
void warm_up_server(const std::string& navigator)
{
    static bool warm = false;
    if (warm)
        return;
    warm = true;
    Root root;
    const pid_t pid = start_drive(navigator, root, root.dir + "/frames.txt", root.dir + "/capture");
    if (pid <= 0)
        return;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

void drive(benchmark::State& state, bool view_3d, const std::string& navigator)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("no display");
        return;
    }
    warm_up_server(navigator);
    for (auto _ : state) {
        Root root;
        const std::string probe = root.dir + "/frames.txt", capture = root.dir + "/capture";
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = start_drive(navigator, root, probe, capture);
        if (pid < 0) {
            state.SkipWithError("no track");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // The minute driven, in the probe's seconds (it starts with the program).
        const double minute_from = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (view_3d) {
            // View, 3D view.
            choose_3d_view();
        }
        std::this_thread::sleep_for(std::chrono::seconds(60));
        std::map<std::string, double> summary;
        std::istringstream in(read_file(probe));
        std::string key;
        double value = 0;
        while (in >> key >> value)
            summary[key] = value;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (summary.size() != 5) {
            state.SkipWithError("no probe summary");
            break;
        }
        for (const auto& [k, v] : summary)
            state.counters[k == "frames" ? k : k + "_ms"] = v;
        // Sentences spoken (the daemon's log is not one).
        state.counters["prompts"] = static_cast<double>(std::count_if(
            std::filesystem::directory_iterator(capture), std::filesystem::directory_iterator(),
            [](const std::filesystem::directory_entry& e) { return e.path().extension() == ".wav"; }));
        std::fprintf(stderr, "-- sound daemon log\n%s", read_file(capture + "/esd.log").c_str());
        // "MAX_MS CPU_MS COUNT SOURCE" lines, worst first.
        std::fprintf(stderr, "-- %s %s: stalls over 8 ms by source\n%s", navigator.c_str(), view_3d ? "3D" : "2D",
                     read_file(probe + ".stalls").c_str());
        // "SECONDS TOTAL_MS CPU_MS REQUESTS PHASE=MS... < CAUSE" of the
        // frames over 16 ms (a build without the frame log prints none).
        std::istringstream frames(read_file(probe + ".frames"));
        std::string slow;
        int redraws = 0, total = 0;
        std::vector<double> minute;
        // The minute's frames phase by phase ("map", "layers", "overlays", ...).
        std::map<std::string, std::vector<double>> phases;
        for (std::string line; std::getline(frames, line);) {
            std::istringstream fields(line);
            double at = 0, ms = 0, cpu = 0;
            int requests = 0;
            if (!(fields >> at >> ms >> cpu >> requests))
                continue;
            ++total;
            redraws += requests;
            if (at >= minute_from) {
                minute.push_back(ms);
                phases["cpu"].push_back(cpu);
                for (std::string field; fields >> field && field != "<";) {
                    const std::size_t eq = field.find('=');
                    if (eq != std::string::npos)
                        phases[field.substr(0, eq)].push_back(std::atof(field.c_str() + eq + 1));
                }
            }
            if (ms > 16)
                slow += line + "\n";
        }
        // The median of each phase (and of the main thread's processor time)
        // over the minute's frames.
        for (auto& [phase, values] : phases) {
            std::sort(values.begin(), values.end());
            state.counters["minute_" + phase + "_p50_ms"] = values[(values.size() - 1) / 2];
        }
        if (total > 0) {
            state.counters["requests_per_frame"] = static_cast<double>(redraws) / total;
            // The frames of the minute driven alone, without the start-up's
            // first map and route frames.
            std::sort(minute.begin(), minute.end());
            const auto rank = [&](double q) {
                const size_t i = static_cast<size_t>(q * static_cast<double>(minute.size()) + 0.999999);
                return minute.empty() ? 0.0 : minute[std::clamp<size_t>(i, 1, minute.size()) - 1];
            };
            state.counters["minute_p50_ms"] = rank(0.5);
            state.counters["minute_p99_ms"] = rank(0.99);
            state.counters["minute_max_ms"] = minute.empty() ? 0.0 : minute.back();
            std::fprintf(stderr, "-- frames over 16 ms\n%s", slow.c_str());
        }
    }
}

// This build first, then each other one, the views alternating.
[[maybe_unused]] const bool registered = [] {
    const std::vector<std::string> list = navigators();
    for (const bool view_3d : {false, true}) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string name = view_3d ? "BM_DriveFrames3D" : "BM_DriveFrames2D";
            if (i > 0)
                name += "/other" + std::to_string(i);
            const std::string navigator = list[i];
            benchmark::RegisterBenchmark(name.c_str(), [navigator, view_3d](benchmark::State& state) {
                drive(state, view_3d, navigator);
            })->Unit(benchmark::kSecond)->Iterations(1);
        }
    }
    return true;
}();

} // namespace
