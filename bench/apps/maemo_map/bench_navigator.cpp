// kestrova-navigator on the demo map: from exec to the first map frame on
// the screen (a first start on an empty card, and a start on a card an
// earlier start prepared), and the resident memory after a minute of the
// demo drive. Each benchmark has a temporary root of its own.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "bench/apps/maemo_map/bench_root.h"

namespace fs = std::filesystem;

namespace {

using xr_bench::build_dir;
using xr_bench::Root;

pid_t start(const Root& root, const std::string& track)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("KESTROVA_ROOT", root.dir.c_str(), 1);
        setenv("HOME", "/home/user", 1);
        setenv("KESTROVA_SKIP_START_MAPS_WINDOW", "1", 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        if (!track.empty())
            setenv("KESTROVA_DRIVE_TRACK", track.c_str(), 1);
        xr_bench::silence_output();
        const std::string path = build_dir() + "/apps/maemo_map/kestrova-navigator";
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The map's land colour at a point of the map area.
bool land_on_screen()
{
    GdkPixbuf* pb = gdk_pixbuf_get_from_drawable(nullptr, gdk_get_default_root_window(), gdk_colormap_get_system(),
                                                 300, 150, 0, 0, 1, 1);
    if (pb == nullptr)
        return false;
    const guchar* p = gdk_pixbuf_get_pixels(pb);
    const bool land = p[0] > 200 && p[0] - p[2] >= 12 && p[0] - p[2] <= 18 && p[1] - p[2] >= 8 &&
                      p[1] - p[2] <= 13 && p[0] - p[1] >= 3 && p[0] - p[1] <= 7;
    g_object_unref(pb);
    return land;
}

void clear_screen()
{
    GdkWindow* root = gdk_get_default_root_window();
    gdk_window_clear(root);
    gdk_display_sync(gdk_display_get_default());
}

// CPU seconds the process's threads have run (a figure that a busy machine
// disturbs less than the wall clock).
double cpu_seconds(pid_t pid)
{
    double sum = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::ifstream in(it->path() / "schedstat");
        long long ns = 0;
        if (in >> ns)
            sum += static_cast<double>(ns) / 1e9;
    }
    return sum;
}

struct Start {
    double seconds = -1; // exec to first frame; negative after 30 s without
    double cpu = 0;      // CPU seconds of the navigator up to that frame
};

// Starts the navigator on root and waits for its first map frame.
Start start_to_first_frame(const Root& root)
{
    clear_screen();
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = start(root, "");
    bool shown = true;
    while (!land_on_screen()) {
        if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(30)) {
            shown = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Start result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    result.cpu = cpu_seconds(pid);
    stop(pid);
    if (!shown)
        result.seconds = -1;
    return result;
}

// Each iteration times one start; a fresh card per start unless prepared.
void time_starts(benchmark::State& state, bool prepared)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("no display");
        return;
    }
    Root prepared_root;
    if (prepared)
        start_to_first_frame(prepared_root); // the start that prepares the card
    double cpu = 0;
    for (auto _ : state) {
        const Start s = prepared ? start_to_first_frame(prepared_root) : start_to_first_frame(Root());
        if (s.seconds < 0) {
            state.SkipWithError("no map on screen");
            break;
        }
        state.SetIterationTime(s.seconds);
        cpu += s.cpu;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

void BM_ExecToFirstMapFrame(benchmark::State& state) { time_starts(state, false); }
BENCHMARK(BM_ExecToFirstMapFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same on a card that an earlier start prepared (nothing to copy).
void BM_ExecToFirstMapFramePreparedCard(benchmark::State& state) { time_starts(state, true); }
BENCHMARK(BM_ExecToFirstMapFramePreparedCard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Navit as Debian installs it (GTK drawing area, its car layout) on the same
// demo map, compiled by its maptool, in a window of the navigator's size at
// the navigator's first centre and scale (the same blocks across the
// window).
class NavitSetup {
public:
    NavitSetup()
    {
        if (std::system("command -v navit >/dev/null 2>&1 && command -v maptool >/dev/null 2>&1") != 0)
            return;
        std::string templ = (fs::temp_directory_path() / "xr-bench-navit-XXXXXX").string();
        dir = mkdtemp(templ.data());
        const std::string map = dir + "/atlantis.bin";
        const std::string make_map = "maptool -i " + std::string(XR_SOURCE_DIR) + "/tools/atlantis/atlantis.osm " +
                                     map + " >/dev/null 2>&1";
        if (std::system(make_map.c_str()) != 0 || !write_config(map))
            dir.clear();
    }
    ~NavitSetup()
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }
    // Empty when Navit cannot run here.
    std::string dir;

private:
    // The shipped configuration with the view, the window size and the map
    // set to ours; no GPS source (no gpsd is asked for positions).
    bool write_config(const std::string& map)
    {
        std::ifstream in("/etc/navit/navit.xml");
        if (!in)
            return false;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto replace = [&text](const std::string& from, const std::string& to) {
            const std::size_t at = text.find(from);
            if (at == std::string::npos)
                return false;
            text.replace(at, from.size(), to);
            return true;
        };
        if (!replace(R"(center="11.5666 48.1333" zoom="256" tracking="1")",
                     R"(center="-23.99830 31.00000" zoom="10" tracking="0")") ||
            !replace(R"(<graphics type="gtk_drawing_area"/>)", R"(<graphics type="gtk_drawing_area" w="800" h="480"/>)") ||
            !replace(R"(<xi:include href="$NAVIT_SHAREDIR/maps/*.xml"/>)",
                     R"(<map type="binfile" enabled="yes" data=")" + map + R"("/>)") ||
            !replace(R"(<vehicle name="Local GPS" profilename="car" enabled="yes")",
                     R"(<vehicle name="Local GPS" profilename="car" enabled="no")"))
            return false;
        std::ofstream(dir + "/navit.xml") << text;
        return true;
    }
};

// The car layout's background colour over a tenth of the window: a frame of
// the map is on the screen.
bool navit_map_on_screen()
{
    GdkPixbuf* pb = gdk_pixbuf_get_from_drawable(nullptr, gdk_get_default_root_window(), gdk_colormap_get_system(),
                                                 0, 0, 0, 0, 800, 480);
    if (pb == nullptr)
        return false;
    const guchar* pixels = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb), channels = gdk_pixbuf_get_n_channels(pb);
    int background = 0, points = 0;
    for (int y = 12; y < 480; y += 24) {
        for (int x = 20; x < 800; x += 40, ++points) {
            const guchar* p = pixels + y * stride + x * channels;
            background += p[0] == 0xff && p[1] == 0xef && p[2] == 0xb7;
        }
    }
    g_object_unref(pb);
    return background * 10 >= points;
}

void BM_NavitExecToFirstMapFrame(benchmark::State& state)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("no display");
        return;
    }
    static NavitSetup navit;
    if (navit.dir.empty()) {
        state.SkipWithError("navit or maptool not installed");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        // Every start a first one: no centre or settings kept from the last.
        const std::string home = navit.dir + "/home";
        fs::remove_all(home);
        fs::create_directories(home);
        clear_screen();
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("HOME", home.c_str(), 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string config = navit.dir + "/navit.xml";
            execlp("navit", "navit", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        bool shown = true;
        while (!navit_map_on_screen()) {
            if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(30)) {
                shown = false;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += cpu_seconds(pid);
        // Killed: its handler of the terminate signal can hang on a lock.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (!shown) {
            state.SkipWithError("no Navit map on screen");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NavitExecToFirstMapFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

long rss_kb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

void BM_ResidentMemoryAfterOneMinuteDrive(benchmark::State& state)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        Root root;
        const std::string track = root.dir + "/track.csv";
        const std::string cmd = std::string(XR_SOURCE_DIR) + "/scripts/run-track " + XR_SOURCE_DIR +
                                "/tools/atlantis/atlantis.osm " + track;
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("no track");
            break;
        }
        const pid_t pid = start(root, track);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        state.counters["rss_mb"] = static_cast<double>(rss_kb(pid)) / 1024.0;
        stop(pid);
    }
}
BENCHMARK(BM_ResidentMemoryAfterOneMinuteDrive)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
