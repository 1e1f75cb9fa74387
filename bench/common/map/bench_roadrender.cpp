// The dense road view with street names over the generated city, drawn into
// an 800 x 480 X pixmap, flat and in perspective, waiting for the server
// each frame (a private Xvfb when there is no display): the whole frame of
// the map engine's layers.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        const std::string path = "/proc/" + std::string(e->d_name) + "/stat";
        FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr)
            continue;
        char comm[64] = {};
        char state = 0;
        int ppid = 0;
        if (std::fscanf(f, "%*d (%63[^)]) %c %d", comm, &state, &ppid) == 3 && ppid == getpid() &&
            std::strcmp(comm, "Xvfb") == 0)
            found = pid;
        std::fclose(f);
        if (found > 0)
            break;
    }
    closedir(proc);
    return found;
}

// The server's processor time so far in nanoseconds, all its threads.
std::uint64_t server_cpu_ns()
{
    const pid_t pid = private_server();
    if (pid <= 0)
        return 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr)
        return 0;
    std::uint64_t total = 0;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.')
            continue;
        FILE* f = std::fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r");
        if (f == nullptr)
            continue;
        unsigned long long ns = 0;
        if (std::fscanf(f, "%llu", &ns) == 1)
            total += ns;
        std::fclose(f);
    }
    closedir(tasks);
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
    view.draw(s.target->dc, nullptr, XrMap::AllLayers, -1, -1);
    gdk_display_sync(gdk_display_get_default());
    const std::uint64_t server_before = server_cpu_ns();
    for (auto _ : state) {
        view.draw(s.target->dc, nullptr, XrMap::AllLayers, -1, -1);
        gdk_display_sync(gdk_display_get_default());
    }
    const std::uint64_t server_after = server_cpu_ns();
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
