// 100,000 favourites on the card (7.7 MB) in the whole navigator, each action
// on them driven through the X server as a person does it: "Add favourite"
// from the long-press menu, the favourites list from the main menu, its
// Configure (the favourites window), Delete there, OK, the address dialog's
// favourites page and a favourite chosen there. Each reports the longest hold
// of the main loop from the action until the navigator is idle again, as the
// main thread's processor time in the loop's longest gap (the navigator's
// frame probe; other work on the machine does not stretch it), in
// milliseconds: add_ms, list_ms, configure_ms, delete_ms, ok_ms,
// address_page_ms and chosen_ms, and the longest of them, worst_ms. Run it
// under `taskset -c 0` for a slow core (the navigator, the X server and this
// program then share one processor). Needs a display with the tablet's window
// manager (make bench gives it scripts/with-xvfb). XR_BENCH_NAVIGATORS names
// other builds of the program to drive in turn with this one (paths
// separated by ':'; the sanitizer build's, say), for figures side by side.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/apps/maemo_map/bench_root.h"
#include "tests/support/xr_screen_image.h"
#include "tests/support/xr_x_windows.h"

namespace {

namespace fs = std::filesystem;
using xr_bench::build_dir;
using xr_bench::navigators;
using xr_bench::Root;
using xr_bench::xdo;

constexpr int kFavourites = 100000;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

double epoch_seconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls `done` every 50 ms for at most `seconds`.
bool wait_until(const std::function<bool()>& done, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pause_ms(50);
    }
    return true;
}

std::string command_output(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        pclose(p);
    }
    return out;
}

// The navigator's visible windows.
std::vector<XrXWindow> navigator_windows()
{
    std::vector<XrXWindow> out;
    for (XrXWindow& w : xr_viewable_windows())
        if (w.instance == "kestrova-navigator")
            out.push_back(std::move(w));
    return out;
}

std::set<std::string> window_ids()
{
    std::set<std::string> ids;
    for (const XrXWindow& w : navigator_windows())
        ids.insert(w.id);
    return ids;
}

XrXWindow window_titled(const std::string& title)
{
    for (const XrXWindow& w : navigator_windows())
        if (w.title == title)
            return w;
    return XrXWindow{};
}

// A passing banner (or a window already gone) is no window an action opens.
bool is_banner(const std::string& id)
{
    const std::string role = command_output("xprop -id " + id + " WM_WINDOW_ROLE 2>/dev/null");
    if (role.find("\"hildon-banner\"") != std::string::npos)
        return true;
    return role.find("WM_WINDOW_ROLE(") == std::string::npos && role.find("WM_WINDOW_ROLE:") == std::string::npos;
}

// A window of the navigator that was not there before; empty when none came.
std::string wait_new_window(const std::set<std::string>& before, int seconds = 120)
{
    std::string found;
    wait_until(
        [&] {
            for (const std::string& id : window_ids())
                if (before.count(id) == 0 && !is_banner(id)) {
                    found = id;
                    return true;
                }
            return false;
        },
        seconds);
    return found;
}

// The window of that title once it stands still where the window manager
// put it.
XrXWindow placed_window(const std::string& title)
{
    XrXWindow last;
    wait_until(
        [&] {
            const XrXWindow w = window_titled(title);
            const bool still = !w.id.empty() && w.id == last.id && w.x == last.x && w.y == last.y &&
                               w.width == last.width && w.height == last.height;
            last = w;
            return still;
        },
        60);
    return last;
}

// A tap at (dx, dy) from the window's top left corner (negative: from its
// right or bottom edge).
bool tap_in_window(const std::string& title, int dx, int dy)
{
    const XrXWindow w = placed_window(title);
    if (w.id.empty())
        return false;
    const int x = w.x + (dx < 0 ? w.width + dx : dx), y = w.y + (dy < 0 ? w.height + dy : dy);
    xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    return true;
}

void focus(const std::string& id) { xdo("windowfocus --sync " + id); }

// The largest window of the navigator: its map window.
void focus_map()
{
    XrXWindow best;
    for (const XrXWindow& w : navigator_windows())
        if (w.width * w.height > best.width * best.height)
            best = w;
    if (!best.id.empty())
        focus(best.id);
}

// The main menu, opened by its key.
bool open_menu()
{
    const std::set<std::string> before = window_ids();
    for (int attempt = 0; attempt < 3; ++attempt) {
        focus_map();
        xdo("key F4");
        if (!wait_new_window(before, 20).empty())
            return true;
    }
    return false;
}

GdkPixbuf* grab_screen()
{
    GdkWindow* root = gdk_get_default_root_window();
    return gdk_pixbuf_get_from_drawable(nullptr, root, gdk_drawable_get_colormap(root), 0, 0, 0, 0, 800, 480);
}

// Taps the middle of the index-th place where a shipped image shows, once
// it shows there (two taps activate a list row).
bool tap_image(const std::string& images, const std::string& name, size_t index, int taps)
{
    GdkPixbuf* image = gdk_pixbuf_new_from_file((images + "/" + name).c_str(), nullptr);
    if (image == nullptr)
        return false;
    std::vector<XrSpot> at;
    wait_until(
        [&] {
            GdkPixbuf* pb = grab_screen();
            at = xr_find_image(pb, image);
            if (pb != nullptr)
                g_object_unref(pb);
            return at.size() > index;
        },
        120);
    const int x = gdk_pixbuf_get_width(image) / 2, y = gdk_pixbuf_get_height(image) / 2;
    g_object_unref(image);
    if (at.size() <= index)
        return false;
    xdo("mousemove " + std::to_string(at[index].x + x) + " " + std::to_string(at[index].y + y) +
        " click --repeat " + std::to_string(taps) + " --delay 30 1 mousemove 799 0");
    return true;
}

// The navigator on a root of its own: the demo map on the card without
// add-ons, 100,000 favourites, its frame probe on.
class Run {
public:
    explicit Run(const std::string& navigator) : log(root.dir + "/navigator.log"), probe(root.dir + "/probe.txt")
    {
        const std::string shipped = root.dir + "/usr/share/kestrova";
        const std::string map = root.dir + "/media/mmc2/map";
        fs::create_directories(map + "/kestrova");
        fs::create_directories(map + "/extensions/addons");
        fs::copy(shipped + "/atlantis", map + "/mapdata", fs::copy_options::recursive);
        fs::copy(shipped + "/atlantis/maemo.reg", map + "/kestrova/maemo.reg");
        std::string text = "\xEF\xBB\xBF";
        char line[160];
        for (int i = 0; i < kFavourites; ++i) {
            std::snprintf(line, sizeof line, "%1.10f|%1.10f|0|Place %06d|%032x\r\n", 30.99 + (i % 1000) * 2e-5,
                          -24.01 + (i / 1000) * 2e-5, i, i + 1);
            text += line;
        }
        std::ofstream(map + "/mapdata/favourites.txt", std::ios::binary) << text;
        pid = fork();
        if (pid == 0) {
            setenv("KESTROVA_ROOT", root.dir.c_str(), 1);
            setenv("HOME", "/home/user", 1);
            setenv("KESTROVA_SKIP_START_MAPS_WINDOW", "1", 1);
            setenv("KESTROVA_FRAME_PROBE", probe.c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1); // a sanitizer build among the navigators
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            execl(navigator.c_str(), navigator.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Run()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            if (!wait_until([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 60)) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    int said(const std::string& text) const
    {
        const std::string out = read_file(log);
        int n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++n;
        return n;
    }
    bool wait_said(const std::string& text, int count = 1, int seconds = 120) const
    {
        return wait_until([&] { return said(text) >= count; }, seconds);
    }

    // The map drawn: the probe has counted a frame.
    bool wait_map() const
    {
        return wait_until(
            [&] {
                const std::string summary = read_file(probe);
                return summary.rfind("frames ", 0) == 0 && summary.rfind("frames 0\n", 0) != 0;
            },
            120);
    }

    // Once the navigator is idle again (no gap of its loop over 8 ms in
    // which it ran for 2.5 s; at most two minutes), the main thread's
    // processor time in its longest gap since `since` (seconds since 1970).
    double hold_since(double since, std::string* what = nullptr) const
    {
        const double waited_from = epoch_seconds();
        double most = 0;
        wait_until(
            [&] {
                std::istringstream in(read_file(probe + ".gaps"));
                double last = waited_from;
                most = 0;
                for (std::string line; std::getline(in, line);) {
                    double at = 0, ms = 0, cpu = 0, user = 0, wait = 0;
                    char source[160] = "";
                    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %159[^\n]", &at, &ms, &cpu, &user, &wait,
                                    source) != 6 ||
                        at < since)
                        continue;
                    if (cpu > most && what != nullptr)
                        *what = source;
                    most = std::max(most, cpu);
                    // A gap the navigator hardly ran in (others had the
                    // processor) is no work of its own to wait for.
                    if (std::string(source) != "not running")
                        last = std::max(last, at);
                }
                return epoch_seconds() - last > 2.5;
            },
            120);
        return most;
    }

    Root root;
    std::string log, probe;
    pid_t pid = -1;
};

// The actions, each timed from its start until the navigator is idle again.
bool drive(Run& run, std::map<std::string, double>& holds)
{
    const std::string images = run.root.dir + "/usr/share/kestrova/images";
    auto record = [&](const char* name, double since) {
        std::string what;
        holds[name] = run.hold_since(since, &what);
        std::fprintf(stderr, "-- %s: %.1f ms of processor time, %s\n", name, holds[name], what.c_str());
        return true;
    };
    if (!run.wait_map())
        return false;
    pause_ms(2000);

    // "Add favourite", third from the end of the long-press menu's ring,
    // named in the text input window.
    std::set<std::string> before = window_ids();
    xdo("mousemove 300 200 mousedown 1");
    const std::string menu = wait_new_window(before, 60);
    xdo("mouseup 1");
    if (menu.empty())
        return false;
    xdo("key Up Up Up Return");
    if (!run.wait_said("input r_str_add_favourite_dialog_title\n"))
        return false;
    const XrXWindow input = placed_window("Add favourite");
    if (input.id.empty())
        return false;
    focus(input.id);
    xdo("key ctrl+a BackSpace");
    xdo("type --delay 20 'Harbour view'");
    before = window_ids();
    double since = epoch_seconds();
    xdo("key Return");
    if (!run.wait_said("note r_str_msg_favourite_added"))
        return false;
    std::string note = wait_new_window(before);
    if (note.empty() || !record("add_ms", since))
        return false;
    focus(note);
    xdo("key Return");
    if (!wait_until([] { return window_ids().size() == 1; }, 60))
        return false;

    // The favourites list, the main menu's fourth entry.
    int lists = run.said("favourites list: ");
    if (!open_menu())
        return false;
    since = epoch_seconds();
    xdo("key --delay 80 Down Down Down Down Return");
    if (!run.wait_said("favourites list: ", lists + 1) || placed_window("Favourites").id.empty() ||
        !record("list_ms", since))
        return false;

    // Configure: the favourites window.
    before = window_ids();
    since = epoch_seconds();
    const int windows = run.said("favourites window: ");
    if (!tap_in_window("Favourites", -143, -22) || wait_new_window(before).empty() ||
        !run.wait_said("favourites window: ", windows + 1) || !record("configure_ms", since))
        return false;

    // Delete (the first row, the new favourite), confirmed.
    before = window_ids();
    since = epoch_seconds();
    if (!tap_in_window("Favourites", -105, -325))
        return false;
    note = wait_new_window(before);
    if (note.empty())
        return false;
    focus(note);
    xdo("key Return");
    if (!wait_until([&] { return window_ids().count(note) == 0; }, 60) || !record("delete_ms", since))
        return false;

    // OK stores the list and shows the favourites list again.
    lists = run.said("favourites list: ");
    since = epoch_seconds();
    if (!tap_in_window("Favourites", -145, -27) || !run.wait_said("favourites list: ", lists + 1) ||
        !record("ok_ms", since))
        return false;
    const XrXWindow list = placed_window("Favourites");
    if (list.id.empty())
        return false;
    focus(list.id);
    xdo("key Escape");
    if (!wait_until([] { return window_ids().size() == 1; }, 60))
        return false;

    // The address dialog (Find, "Find location") and its favourites page.
    const int shown = run.said("show_address_dlg");
    if (!open_menu())
        return false;
    xdo("key --delay 80 Down Right Return");
    if (!run.wait_said("show_address_dlg", shown + 1))
        return false;
    pause_ms(1000);
    since = epoch_seconds();
    if (!tap_image(images, "96x96_12.png", 0, 1) ||
        !run.wait_said("address dialog: favourites list \"\": " + std::to_string(kFavourites) + " rows") ||
        !record("address_page_ms", since))
        return false;

    // The second row's favourite chosen and shown on the map.
    since = epoch_seconds();
    if (!tap_image(images, "64x64_12.png", 1, 2) || !run.wait_said("address dialog: place chosen") ||
        !wait_until([] { return window_ids().size() == 1; }, 120) || !record("chosen_ms", since))
        return false;
    return true;
}

void many_favourites(benchmark::State& state, const std::string& navigator)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        std::map<std::string, double> holds;
        bool done = false;
        {
            Run run(navigator);
            done = drive(run, holds);
            if (!done)
                std::fprintf(stderr, "-- %s: the actions stopped; its output:\n%s\n", navigator.c_str(),
                             read_file(run.log).substr(0, 20000).c_str());
            std::fprintf(stderr, "-- %s: what held the loop over 8 ms, by source\n%s", navigator.c_str(),
                         read_file(run.probe + ".stalls").c_str());
        }
        if (!done) {
            state.SkipWithError("an action did not come through");
            break;
        }
        double worst = 0;
        for (const auto& [name, ms] : holds) {
            state.counters[name] = ms;
            worst = std::max(worst, ms);
        }
        state.counters["worst_ms"] = worst;
    }
}

[[maybe_unused]] const bool registered = [] {
    const std::vector<std::string> list = navigators();
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string name = "BM_FavouriteActions";
        if (i > 0)
            name += "/other" + std::to_string(i);
        const std::string navigator = list[i];
        benchmark::RegisterBenchmark(name.c_str(), [navigator](benchmark::State& state) {
            many_favourites(state, navigator);
        })->Unit(benchmark::kSecond)->Iterations(1);
    }
    return true;
}();

} // namespace
