// The dense road view with street names over the generated city, drawn into
// an 800 x 480 X pixmap, flat and in perspective, waiting for the server
// each frame (a private Xvfb when there is no display): the whole frame of
// the map engine's layers. With XR_BENCH_FRAMES=DIR each view's frame is
// also saved there as PNG (road-SCALE-2d.png, road-SCALE-3d.png), so that
// two builds' frames can be compared pixel for pixel.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_roadset.h"
#include "bench_surface.h"

namespace {

using Surface = XrBenchSurface<XrRoadBench>;

// The private Xvfb this program started (a child named Xvfb), or 0 on a
// display of someone else's.
pid_t private_server()
{
    static pid_t found = -1;
    if (found >= 0)
        return found;
    found = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
        if (pid <= 0)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        if (line.substr(open + 1, close - open - 1) == "Xvfb" && (rest >> state >> ppid) && ppid == getpid()) {
            found = pid;
            break;
        }
    }
    return found;
}

// The server's processor time so far in nanoseconds, all its threads.
std::uint64_t server_cpu_ns()
{
    const pid_t pid = private_server();
    if (pid <= 0)
        return 0;
    std::uint64_t total = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(entry.path() / "schedstat");
        std::uint64_t ns = 0;
        if (schedstat >> ns)
            total += ns;
    }
    return total;
}

void BM_DenseRoadsWithLabelsRendered(benchmark::State& state)
{
    Surface& s = Surface::get();
    if (!s.ready) {
        state.SkipWithError("no X display and no Xvfb");
        return;
    }
    s.scene->set_view(static_cast<unsigned>(state.range(0)), state.range(1) != 0);
    XrMapView& view = s.scene->city.view;
    xr_bench_first_frame(view, s.target->dc);
    const std::uint64_t server_before = server_cpu_ns();
    for (auto _ : state) {
        view.draw(s.target->dc, nullptr, XrMap::AllLayers, -1, -1);
        gdk_display_sync(gdk_display_get_default());
    }
    const std::uint64_t server_after = server_cpu_ns();
    if (const char* dir = std::getenv("XR_BENCH_FRAMES"); dir != nullptr && *dir != '\0') {
        const std::string path = std::string(dir) + "/road-" + std::to_string(state.range(0)) +
                                 (state.range(1) != 0 ? "-3d.png" : "-2d.png");
        if (!s.target->save_png(path))
            state.SkipWithError(("cannot write " + path).c_str());
    }
    state.counters["labels"] = static_cast<double>(s.scene->layer->get_placed_labels().size());
    // The private server's processor time per frame in milliseconds.
    if (server_after > server_before && state.iterations() > 0)
        state.counters["server_ms"] =
            static_cast<double>(server_after - server_before) / 1e6 / static_cast<double>(state.iterations());
}

BENCHMARK(BM_DenseRoadsWithLabelsRendered)
    ->ArgNames({"scale", "3d"})
    ->ArgsProduct({{5000, 10000, 20000, 50000, 100000, 250000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
