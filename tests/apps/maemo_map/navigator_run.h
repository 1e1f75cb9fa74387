// Runs kestrova-navigator under the test's temporary root: the shipped
// files staged by the build are installed, the program started, its output
// collected, the screen read back through a connection of the test's own.
#pragma once

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/base/xr_root.h"
#include "common/base/xr_singleton.h"
#include "common/ui/fonts/xr_fontrepository_maemo.h"
#include "support/xr_another_user.h"
#include "support/xr_command_run.h"
#include "support/xr_temp_root.h"
#include "support/xr_screen_changes.h"
#include "support/xr_screen_image.h"
#include "support/xr_x_windows.h"

// An Xvfb of the test's own (800 x 480), so that tests running side by side
// do not see each other's windows; DISPLAY names it while it lives.
class XrOwnDisplay {
public:
    XrOwnDisplay()
    {
        // Under scripts/with-xvfb the process already has a server of its own.
        if (std::getenv("XR_PRIVATE_DISPLAY") != nullptr && std::getenv("DISPLAY") != nullptr) {
            shared = true;
            return;
        }
        // Xvfb picks a free display itself and writes its number to the
        // pipe: tests starting side by side never share one.
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x480x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        std::string number;
        if (pid > 0) {
            struct pollfd p = {fds[0], POLLIN, 0};
            char c = 0;
            while (poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
                number.push_back(c);
        }
        ::close(fds[0]);
        if (number.empty()) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            pid = -1;
            return;
        }
        if (const char* old = std::getenv("DISPLAY"))
            old_display = old;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        start_window_manager();
    }
    ~XrOwnDisplay()
    {
        if (wm > 0) {
            kill(wm, SIGTERM);
            waitpid(wm, nullptr, 0);
        }
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            if (old_display.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", old_display.c_str(), 1);
        }
    }
    bool ok() const { return shared || (pid > 0 && wm > 0); }

private:
    // The tablet's window manager on the new display, as scripts/with-xvfb
    // starts it; the shell that started it says "ready" once it manages the
    // screen and then waits for it (a signal to the shell ends both).
    void start_window_manager()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        wm = fork();
        if (wm == 0) {
            ::close(fds[0]);
            dup2(fds[1], 1);
            const std::string script = std::string(XR_TEST_SOURCE_DIR) + "/scripts/tablet-wm.sh";
            execlp("sh", "sh", "-c",
                   ". \"$0\" && start_tablet_wm && echo ready && exec 1>&- && "
                   "trap 'kill $tablet_wm' TERM && wait $tablet_wm",
                   script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        std::string said;
        char c = 0;
        while (wm > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            said.push_back(c);
        ::close(fds[0]);
        if (said != "ready" && wm > 0) {
            kill(wm, SIGKILL);
            waitpid(wm, nullptr, 0);
            wm = -1;
        }
    }

    pid_t pid = -1;
    pid_t wm = -1;
    bool shared = false;
    std::string old_display;
};

// A private session bus for the test process and its children; the
// services it starts (the GConf daemon) keep their files below home, a
// folder of the bus's own when none is given (never the user's: what one
// test stored there would reach the next).
class XrSessionBus {
public:
    explicit XrSessionBus(const std::string& home = std::string())
    {
        std::string dir = home;
        if (dir.empty()) {
            std::string tmpl = (std::filesystem::temp_directory_path() / "xr-bus-home-XXXXXX").string();
            if (mkdtemp(tmpl.data()) != nullptr)
                own_home = dir = tmpl;
        }
        const std::string env = dir.empty() ? std::string() : "HOME='" + dir + "' ";
        FILE* p = popen((env + "dbus-daemon --session --fork --print-address=1 --print-pid=1").c_str(), "r");
        char line[512];
        if (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
            address = line;
            while (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
                address.pop_back();
            if (std::fgets(line, sizeof line, p) != nullptr)
                pid = std::atoi(line);
        }
        if (p != nullptr)
            pclose(p);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~XrSessionBus()
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (pid > 0)
            kill(pid, SIGTERM);
        if (!own_home.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(own_home, ec);
        }
    }
    std::string address;
    int pid = 0;

private:
    std::string own_home;
};

// Reads the screen with grab() until pred(pixbuf) holds, at most `seconds`,
// calling pause(end) between two looks; false on time-out.
template <class Grab, class Pred, class Pause>
bool xr_watch_screen(int seconds, Grab grab, Pred pred, Pause pause)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (GdkPixbuf* pb = grab()) {
            const bool done = pred(pb);
            g_object_unref(pb);
            if (done)
                return true;
        }
        pause(end);
    }
    return false;
}

// Reads the screen with grab() every `every` until pred(pixbuf) holds, at
// most `seconds`; false on time-out.
template <class Grab, class Pred>
bool xr_poll_screen(int seconds, std::chrono::milliseconds every, Grab grab, Pred pred)
{
    return xr_watch_screen(seconds, grab, pred, [every](std::chrono::steady_clock::time_point) {
        std::this_thread::sleep_for(every);
    });
}

// A pixbuf of a screen's format (RGB, no alpha, rows as gdk_pixbuf_new
// lays them out) whose pixels come from memory that screens read earlier
// gave back: a look at the screen then writes no page it has not written
// before (fresh pages cost a third of a look under the sanitizers).
inline GdkPixbuf* xr_screen_pixbuf(int width, int height)
{
    // Each block starts with its size; the pixels follow.
    constexpr std::size_t head = 16;
    struct Pool {
        std::mutex lock;
        std::vector<guchar*> free;
    };
    static Pool& pool = *new Pool;
    const int rowstride = (width * 3 + 3) & ~3;
    const std::size_t bytes = std::size_t(rowstride) * std::size_t(height);
    guchar* block = nullptr;
    {
        const std::lock_guard<std::mutex> held(pool.lock);
        for (auto it = pool.free.begin(); it != pool.free.end(); ++it)
            if (*reinterpret_cast<std::size_t*>(*it) == bytes) {
                block = *it;
                pool.free.erase(it);
                break;
            }
    }
    if (block == nullptr) {
        block = static_cast<guchar*>(g_malloc(head + bytes));
        *reinterpret_cast<std::size_t*>(block) = bytes;
    }
    const auto back = [](guchar* pixels, gpointer data) {
        auto* p = static_cast<Pool*>(data);
        guchar* given = pixels - head;
        const std::lock_guard<std::mutex> held(p->lock);
        // A few screens are kept at a time; the rest goes.
        if (p->free.size() < 8)
            p->free.push_back(given);
        else
            g_free(given);
    };
    return gdk_pixbuf_new_from_data(block + head, GDK_COLORSPACE_RGB, FALSE, 8, width, height, rowstride, back,
                                    &pool);
}

// A rectangle of a display's screen, or null; the caller unrefs it. A
// negative width takes the whole screen.
inline GdkPixbuf* xr_grab_root(GdkDisplay* display, int x = 0, int y = 0, int width = -1, int height = -1)
{
    GdkScreen* screen = gdk_display_get_default_screen(display);
    if (width < 0) {
        width = gdk_screen_get_width(screen);
        height = gdk_screen_get_height(screen);
    }
    GdkPixbuf* dest = xr_screen_pixbuf(width, height);
    GdkPixbuf* pb = gdk_pixbuf_get_from_drawable(dest, gdk_screen_get_root_window(screen),
                                                 gdk_screen_get_system_colormap(screen), x, y, 0, 0, width, height);
    if (pb == nullptr)
        g_object_unref(dest);
    return pb;
}

// The connection of this process to the X server that DISPLAY names now,
// opened at the first look and kept (opening one costs more than the look
// itself); null when DISPLAY names no local server. A server is known by
// its socket file: once that is gone or another server's, the connection is
// left as it is (closing it would reach a server that has ended) and a new
// one opened.
inline GdkDisplay* xr_kept_connection()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] != ':' || name[1] < '0' || name[1] > '9')
        return nullptr;
    const std::string number(name + 1, name + 1 + std::strspn(name + 1, "0123456789"));
    struct stat st {};
    if (::stat(("/tmp/.X11-unix/X" + number).c_str(), &st) != 0)
        return nullptr;
    struct Kept {
        std::string number;
        dev_t dev;
        ino_t ino;
        long changed_s;
        long changed_ns;
        GdkDisplay* display;
    };
    static std::mutex lock;
    static std::vector<Kept>& kept = *new std::vector<Kept>;
    const std::lock_guard<std::mutex> held(lock);
    for (const Kept& k : kept)
        if (k.number == number && k.dev == st.st_dev && k.ino == st.st_ino && k.changed_s == st.st_ctim.tv_sec &&
            k.changed_ns == st.st_ctim.tv_nsec)
            return k.display;
    GdkDisplay* display = gdk_display_open(name);
    if (display != nullptr)
        kept.push_back(Kept{number, st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, display});
    return display;
}

// The screen of DISPLAY now, or null; the caller unrefs it. DISPLAY is
// read each time: a test may run several X servers in turn.
inline GdkPixbuf* xr_grab_screen()
{
    gdk_parse_args(nullptr, nullptr);
    if (GdkDisplay* kept = xr_kept_connection())
        return xr_grab_root(kept);
    GdkDisplay* display = gdk_display_open(std::getenv("DISPLAY"));
    if (display == nullptr)
        return nullptr;
    GdkPixbuf* pb = xr_grab_root(display);
    gdk_display_close(display);
    return pb;
}

class XrNavigatorRun {
public:
    // Its output goes to `log_name` below the root.
    explicit XrNavigatorRun(const XrTempRoot& root, const std::string& log_name = "navigator.log")
    {
        namespace fs = std::filesystem;
        fs::copy(XrTempRoot::stage_dir() + "/usr/share/kestrova", root.dir() + "/usr/share/kestrova",
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
        // The shipped add-ons, which start-up installs on a card without any.
        std::error_code ec;
        fs::copy(XrTempRoot::stage_dir() + "/usr/share/kestrova-addons", root.dir() + "/usr/share/kestrova-addons",
                 fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
        setenv("HOME", "/home/user", 1);
        log = root.dir() + "/" + log_name;
    }
    ~XrNavigatorRun()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // A program of the build, a file of the source tree.
    static std::string binary(const char* relative) { return std::string(XR_TEST_BINARY_DIR) + "/" + relative; }
    static std::string source(const char* relative) { return std::string(XR_TEST_SOURCE_DIR) + "/" + relative; }

    // Set before start: the program meets file permissions as another user
    // than root does (see xr_unreadable_for_another_user).
    bool without_permission_override = false;

    // Starts the program with extra environment entries ("NAME=value").
    // The maps window that a start on the demo map opens is left out unless
    // the entries say "KESTROVA_SKIP_START_MAPS_WINDOW=0".
    void start(const std::vector<std::string>& env = {})
    {
        pid = fork();
        if (pid == 0) {
            if (without_permission_override)
                xr_drop_permission_override();
            set_child_environment();
            for (const std::string& e : env)
                putenv(strdup(e.c_str()));
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            const std::string path = binary("apps/maemo_map/kestrova-navigator");
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), std::strerror(errno));
            _exit(127);
        }
    }

    // The exit status after at most `seconds` (-1 when still running or killed).
    int wait_exit(int seconds)
    {
        for (int i = 0; i < seconds * 10; ++i) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                expect_no_leaks(output());
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

    // Whether the program has ended (reaped now; its status is gone).
    bool exited()
    {
        int st = 0;
        if (pid <= 0 || waitpid(pid, &st, WNOHANG) != pid)
            return false;
        pid = -1;
        expect_no_leaks(output());
        return true;
    }

    // Ends the program with SIGTERM; its status as wait_exit gives it. The
    // bound is wide: leak detection at exit takes seconds on a loaded
    // machine.
    int terminate(int seconds = 60)
    {
        kill(pid, SIGTERM);
        return wait_exit(seconds);
    }

    std::string output() const { return XrTempRoot::read_file(log); }

    // How many times the program has said text so far.
    int said(const std::string& text) const
    {
        const std::string out = output();
        int n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++n;
        return n;
    }

    // Waits until the program has said text at least `count` times, at most
    // `seconds` (a bound for a failing test: a loaded machine takes long).
    bool wait_said(const std::string& text, int count = 1, int seconds = 60) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (said(text) < count) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // The screen now; null when it cannot be read. The caller unrefs it.
    // No program is started for it (a look through the probe cost about a
    // second of processor time under the sanitizers), but a look still lasts
    // a third of a second, as one through the probe did: screens compared
    // one after the other stay as far apart as the waits were written for.
    GdkPixbuf* screenshot() const
    {
        const auto paced = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        GdkPixbuf* pb = xr_grab_screen();
        std::this_thread::sleep_until(paced);
        return pb;
    }

    // Polls the screen until pred(pixbuf) holds, at most `seconds`.
    template <class Pred>
    bool wait_screen(int seconds, Pred pred) const
    {
        return xr_poll_screen(seconds, std::chrono::milliseconds(200), [this] { return screenshot(); }, pred);
    }

    // The first screen within `seconds` for which pred(pixbuf) holds, or
    // null. The caller unrefs it.
    template <class Pred>
    GdkPixbuf* screen_where(int seconds, Pred pred) const
    {
        GdkPixbuf* kept = nullptr;
        wait_screen(seconds, [&](GdkPixbuf* pb) {
            if (!pred(pb))
                return false;
            kept = GDK_PIXBUF(g_object_ref(pb));
            return true;
        });
        return kept;
    }

    // In a child about to run the navigator (or the launcher that runs it):
    // no maps window at start-up; the libraries' home too is the root's,
    // never a user's folder of this machine; leaks of our code at exit end
    // the run with LeakSanitizer's status and report (expect_no_leaks fails
    // the test on it), what the libraries keep for the process suppressed.
    static void set_child_environment()
    {
        setenv("KESTROVA_SKIP_START_MAPS_WINDOW", "1", 1);
        setenv("HOME", XrRoot::home_dir().c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=1", 1);
        setenv("LSAN_OPTIONS", ("suppressions=" + source("tests/support/lsan-libraries.supp")).c_str(), 1);
    }

    // Fails the test with LeakSanitizer's report when an ended program's
    // output holds one: it left memory of its own allocated. The output of
    // a launcher holds that of each navigator it ran (the launcher ends with
    // 0 whatever status the report gave them).
    static void expect_no_leaks(const std::string& out)
    {
        const size_t at = out.find("ERROR: LeakSanitizer");
        if (at != std::string::npos)
            ADD_FAILURE() << "the program left memory allocated at exit:\n" << out.substr(at, 40000);
    }

    pid_t pid = -1;

private:
    std::string log;
};

// What a command printed on its standard output.
inline std::string xr_command_output(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    pclose(p);
    return out;
}

// The viewable windows of a class (by default the navigator's: its main
// window, dialogs, notes, banners and open menus), bottom of the stack
// first.
inline std::vector<XrXWindow> xr_program_windows(const std::string& classname = "kestrova-navigator")
{
    std::vector<XrXWindow> out;
    for (XrXWindow& w : xr_viewable_windows())
        if (w.instance == classname)
            out.push_back(std::move(w));
    return out;
}

// Their ids.
inline std::vector<std::string> xr_window_ids(const std::string& classname = "kestrova-navigator")
{
    std::vector<std::string> ids;
    for (const XrXWindow& w : xr_program_windows(classname))
        ids.push_back(w.id);
    return ids;
}

// The largest visible window of the navigator (its main window).
inline XrXWindow xr_main_window()
{
    XrXWindow best;
    for (const XrXWindow& w : xr_program_windows())
        if (w.width * w.height > best.width * best.height)
            best = w;
    return best;
}

// The navigator's visible window of that title, as the X server places it
// (id empty when there is none).
inline XrXWindow xr_window_titled(const std::string& title)
{
    for (const XrXWindow& w : xr_program_windows())
        if (w.title == title)
            return w;
    return XrXWindow{};
}

// Gives the keyboard to the navigator's main window, or to its window of
// that title (and returns its id; empty when there is none).
inline std::string xr_focus_window(const std::string& title = std::string())
{
    const XrXWindow w = title.empty() ? xr_main_window() : xr_window_titled(title);
    if (!w.id.empty())
        std::system(("xdotool windowfocus --sync " + w.id + " >/dev/null 2>&1").c_str());
    return w.id;
}

// xdotool's commands, after the keyboard is given to the navigator's window
// of that title ("%1" in them stands for its id); false when there is no
// such window.
inline bool xr_xdo_in_window(const std::string& title, std::string commands)
{
    const std::string id = xr_window_titled(title).id;
    if (id.empty())
        return false;
    for (std::size_t at = commands.find("%1"); at != std::string::npos; at = commands.find("%1", at + id.size()))
        commands.replace(at, 2, id);
    return std::system(("xdotool windowfocus --sync " + id + " " + commands + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits until the navigator's window of that title is on screen, at most
// `seconds`; its id, empty when none came.
inline std::string xr_wait_window_id(const std::string& title, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        const XrXWindow w = xr_window_titled(title);
        if (!w.id.empty())
            return w.id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return std::string();
}

// A rectangle of the screen (clipped to it by the readers below).
struct XrArea {
    int x = 0, y = 0, width = 0, height = 0;
};

// Whether two screens show the same pixels in the area.
inline bool xr_same_in(GdkPixbuf* a, GdkPixbuf* b, const XrArea& area)
{
    const int w = std::min(gdk_pixbuf_get_width(a), gdk_pixbuf_get_width(b));
    const int h = std::min(gdk_pixbuf_get_height(a), gdk_pixbuf_get_height(b));
    const XrPixels a_px(a);
    const XrPixels b_px(b);
    for (int y = std::max(0, area.y); y < std::min(h, area.y + area.height); ++y)
        for (int x = std::max(0, area.x); x < std::min(w, area.x + area.width); ++x) {
            const XrRgb p = a_px.at(x, y), q = b_px.at(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b)
                return false;
        }
    return true;
}

// Whether the area of a screen holds more than one colour: something is
// drawn in it, not only the ground a window shows before it is drawn.
inline bool xr_drawn_in(GdkPixbuf* pb, const XrArea& area)
{
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    if (area.width <= 0 || area.height <= 0 || area.x >= w || area.y >= h)
        return false;
    const XrRgb first = xr_pixel(pb, std::max(0, area.x), std::max(0, area.y));
    const XrPixels pb_px(pb);
    for (int y = std::max(0, area.y); y < std::min(h, area.y + area.height); ++y)
        for (int x = std::max(0, area.x); x < std::min(w, area.x + area.width); ++x) {
            const XrRgb p = pb_px.at(x, y);
            if (p.r != first.r || p.g != first.g || p.b != first.b)
                return true;
        }
    return false;
}

// The navigator's window of that title once it is drawn and still: on
// screen, something drawn in it, and its place, its size and the pixels of
// `part` (the part of the window to be read or tapped; by default all of
// it) alike in two looks one after the other. A window just mapped, placed
// or resized by the window manager, or whose page is being laid out, reads
// differently from one look to the next. With `screen` given, it receives
// the screen of the last look (the caller unrefs it). Id empty on time-out.
// find() gives the window as it is now (id empty while there is none).
template <class Find, class Part>
XrXWindow xr_settled_found(Find find, Part part, GdkPixbuf** screen = nullptr, int seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const auto same_place = [](const XrXWindow& a, const XrXWindow& b) {
        return a.id == b.id && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    XrXWindow last;
    GdkPixbuf* last_pb = nullptr;
    bool still = false;
    while (!still && std::chrono::steady_clock::now() < end) {
        const XrXWindow before = find();
        GdkPixbuf* pb = before.id.empty() ? nullptr : xr_grab_screen();
        const XrXWindow after = pb == nullptr ? XrXWindow{} : find();
        if (pb != nullptr && same_place(before, after) &&
            xr_drawn_in(pb, XrArea{after.x, after.y, after.width, after.height})) {
            still = last_pb != nullptr && same_place(last, after) && xr_same_in(last_pb, pb, part(after));
            if (last_pb != nullptr)
                g_object_unref(last_pb);
            last_pb = pb;
            last = after;
        } else {
            if (pb != nullptr)
                g_object_unref(pb);
            if (last_pb != nullptr)
                g_object_unref(last_pb);
            last_pb = nullptr;
        }
        if (!still)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (!still) {
        if (last_pb != nullptr)
            g_object_unref(last_pb);
        return XrXWindow{};
    }
    if (screen != nullptr)
        *screen = last_pb;
    else
        g_object_unref(last_pb);
    return last;
}

// The whole of a window.
inline XrArea xr_whole_window(const XrXWindow& w) { return XrArea{w.x, w.y, w.width, w.height}; }

// The navigator's window of that title, where `part` of it is drawn and
// still.
template <class Part>
XrXWindow xr_settled_window_part(const std::string& title, Part part, GdkPixbuf** screen = nullptr, int seconds = 60)
{
    return xr_settled_found([&] { return xr_window_titled(title); }, part, screen, seconds);
}

// The navigator's window of that title, all of it drawn and still.
inline XrXWindow xr_settled_window(const std::string& title, GdkPixbuf** screen = nullptr, int seconds = 60)
{
    return xr_settled_window_part(title, xr_whole_window, screen, seconds);
}

// The window of that id, all of it drawn and still.
inline XrXWindow xr_settled_window_id(const std::string& id, GdkPixbuf** screen = nullptr, int seconds = 60)
{
    return xr_settled_found([&] { return xr_x_window(id); }, xr_whole_window, screen, seconds);
}

// The screen place of (dx, dy) from the top left corner of a window; a
// negative value counts from its right or bottom edge.
inline XrArea xr_window_point(const XrXWindow& w, int dx, int dy)
{
    return XrArea{w.x + (dx < 0 ? w.width + dx : dx), w.y + (dy < 0 ? w.height + dy : dy), 1, 1};
}

// A tap at (dx, dy) from the top left corner of the navigator's window of
// that title, wherever the window manager put it; a negative value counts
// from the window's right or bottom edge. The window's place is read once
// it is drawn and still around that point (a place read as the window was
// being shown, placed or laid out had the tap hit nothing). False when no
// such window is on screen.
inline bool xr_tap_in_window(const std::string& title, int dx, int dy)
{
    const XrXWindow w = xr_settled_window_part(title, [&](const XrXWindow& at) {
        const XrArea p = xr_window_point(at, dx, dy);
        return XrArea{p.x - 30, p.y - 15, 61, 31};
    });
    if (w.id.empty())
        return false;
    const XrArea p = xr_window_point(w, dx, dy);
    return std::system(("xdotool mousemove --sync " + std::to_string(p.x) + " " + std::to_string(p.y) +
                        " click 1 >/dev/null 2>&1")
                           .c_str()) == 0;
}

// Whether a visible window of that exact title, of any program, is on
// screen.
inline bool xr_any_window_titled(const std::string& title)
{
    for (const XrXWindow& w : xr_viewable_windows())
        if (w.title == title)
            return true;
    return false;
}

// Waits until a visible window of that exact title is on screen (shown) or
// none is (not shown), at most `seconds`; false on time-out.
inline bool xr_wait_window_titled(const std::string& title, bool shown = true, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        if (xr_any_window_titled(title) == shown)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The inner colour of the active route's roads.
inline bool xr_is_route(const XrRgb& c)
{
    return std::abs(c.r - 60) < 25 && std::abs(c.g - 130) < 25 && std::abs(c.b - 240) < 25;
}

// Route-coloured pixels of a region (every step-th pixel of every step-th row).
inline int xr_route_pixels(GdkPixbuf* pb, int x0 = 0, int y0 = 0, int x1 = 800, int y1 = 420, int step = 2)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = y0; y < y1; y += step)
        for (int x = x0; x < x1; x += step)
            n += xr_is_route(pb_px.at(x, y)) ? 1 : 0;
    return n;
}

// The map's land colour (a light beige, the land and built-up land by day).
inline bool xr_is_land(const XrRgb& c)
{
    return c.r > 200 && c.r - c.b >= 12 && c.r - c.b <= 18 && c.g - c.b >= 8 && c.g - c.b <= 13 && c.r - c.g >= 3 &&
           c.r - c.g <= 7;
}

// Whether the map is up on a screen: land colour over much of it.
inline bool xr_map_shown(GdkPixbuf* pb)
{
    int land = 0;
    const XrPixels pb_px(pb);
    for (int y = 40; y < 400; y += 20)
        for (int x = 40; x < 760; x += 20)
            land += xr_is_land(pb_px.at(x, y)) ? 1 : 0;
    return land > 50;
}

// Waits until the map is up.
inline bool xr_wait_map(const XrNavigatorRun& run, int seconds = 60)
{
    return run.wait_screen(seconds, xr_map_shown);
}

// Whether the sample add-on's point (its magenta disc) is in the map area.
inline bool xr_sample_point_shown(GdkPixbuf* pb)
{
    const XrPixels pb_px(pb);
    for (int y = 0; y < 420; y += 2)
        for (int x = 0; x < 740; x += 2) {
            const XrRgb p = pb_px.at(x, y);
            if (p.r == 255 && p.g == 0 && p.b == 255)
                return true;
        }
    return false;
}

// The sample add-on loads after the map has first shown and then draws its
// layer over it: a screen kept for a later comparison is taken once its
// point shows (on the demo map's first view, which has it).
inline bool xr_wait_sample_layer(const XrNavigatorRun& run, int seconds = 60)
{
    return run.wait_said("sample: layer drawn", 1, seconds) && run.wait_screen(seconds, xr_sample_point_shown);
}

// Whether the quick menu has slid in all the way (it takes taps only then):
// its back strip runs down the screen's left edge.
inline bool xr_quick_menu_shown(GdkPixbuf* pb)
{
    const XrPixels pb_px(pb);
    for (const int y : {150, 390}) {
        const XrRgb c = pb_px.at(30, y);
        if (std::abs(c.r - 50) > 6 || std::abs(c.g - 62) > 6 || std::abs(c.b - 84) > 6)
            return false;
    }
    return true;
}

// Pixels that differ between two screens in the map area (every second
// pixel of every second row).
inline int xr_differing_pixels(GdkPixbuf* a, GdkPixbuf* b)
{
    int n = 0;
    const XrPixels a_px(a);
    const XrPixels b_px(b);
    for (int y = 0; y < 420; y += 2) {
        for (int x = 0; x < 740; x += 2) {
            const XrRgb p = a_px.at(x, y), q = b_px.at(x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    }
    return n;
}

// Waits until a screen for which pred holds differs from `first` in more
// than `pixels` of the pixels xr_differing_pixels compares (the map moved on
// under what pred finds there), at most `seconds`; `moved` holds the count
// of the last screen read. False on time-out.
template <class Pred>
bool xr_wait_moved_on(const XrNavigatorRun& run, GdkPixbuf* first, Pred pred, int& moved, int pixels = 1000,
                      int seconds = 60)
{
    return run.wait_screen(seconds, [&](GdkPixbuf* pb) {
        moved = xr_differing_pixels(first, pb);
        return pred(pb) && moved > pixels;
    });
}

// The screen once it has changed from `from` (when given: in more than
// `changed` of the pixels xr_differing_pixels compares) and then stopped
// changing (two screenshots one after the other alike); null on time-out.
// The caller unrefs it.
inline GdkPixbuf* xr_settled_screen(const XrNavigatorRun& run, GdkPixbuf* from = nullptr, int changed = 0,
                                    int seconds = 60)
{
    GdkPixbuf* last = nullptr;
    const bool settled = run.wait_screen(seconds, [&](GdkPixbuf* pb) {
        if (from != nullptr && xr_differing_pixels(from, pb) <= changed)
            return false;
        const bool still = last != nullptr && xr_differing_pixels(last, pb) == 0;
        if (last != nullptr)
            g_object_unref(last);
        last = GDK_PIXBUF(g_object_ref(pb));
        return still;
    });
    if (!settled && last != nullptr) {
        g_object_unref(last);
        last = nullptr;
    }
    return last;
}

// Whether the scroll menu is on screen (its keys act only then): most of
// the screen shows its canvas, the shipped picture behind its rows.
inline bool xr_scroll_menu_shown(GdkPixbuf* pb)
{
    static GdkPixbuf* const canvas = gdk_pixbuf_new_from_file(
        (XrTempRoot::stage_dir() + "/usr/share/kestrova/images/canvas.png").c_str(), nullptr);
    if (canvas == nullptr)
        return false;
    const int w = std::min(gdk_pixbuf_get_width(canvas), gdk_pixbuf_get_width(pb));
    const int h = std::min(gdk_pixbuf_get_height(canvas), gdk_pixbuf_get_height(pb));
    int seen = 0, same = 0;
    const XrPixels canvas_px(canvas);
    const XrPixels pb_px(pb);
    for (int y = 10; y < h; y += 20)
        for (int x = 10; x < w; x += 20) {
            const XrRgb a = pb_px.at(x, y), b = canvas_px.at(x, y);
            ++seen;
            same += std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
        }
    return seen > 0 && same * 10 >= seen * 6;
}

// The middle of the car on a screen's map part: the red position marker
// (xr_install_red_marker), or during guidance the arrow filled light green
// left of the guidance panels; false when neither is drawn there.
inline bool xr_car_at(GdkPixbuf* pb, int& x, int& y)
{
    long sx = 0, sy = 0, n = 0;
    const XrPixels pb_px(pb);
    for (int j = 40; j < 420; ++j)
        for (int i = 0; i < 740; ++i) {
            const XrRgb c = pb_px.at(i, j);
            const bool red = c.r > 220 && c.g < 40 && c.b < 40;
            const bool arrow = i < 580 && c.r > 170 && c.r < 215 && c.g > 235 && c.b < 40;
            if (red || arrow) {
                sx += i;
                sy += j;
                ++n;
            }
        }
    if (n < 20)
        return false;
    x = static_cast<int>(sx / n);
    y = static_cast<int>(sy / n);
    return true;
}

// The map part left of the guidance panels (which change on their own)
// differs between two screens.
inline bool xr_map_part_moved(GdkPixbuf* a, GdkPixbuf* b)
{
    int n = 0;
    const XrPixels a_px(a);
    const XrPixels b_px(b);
    for (int y = 40; y < 420; y += 2)
        for (int x = 0; x < 580; x += 2) {
            const XrRgb p = a_px.at(x, y), q = b_px.at(x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    return n > 500;
}

// Waits until the view follows the moving car (xr_car_at): in three
// screens one after the other the car keeps its place while the map moves
// under it (not so while a new route is shown whole: the car waits at its
// start and the map stands). Screens count only once the program has shown
// `previews` route previews and ended each: a preview that moves the map
// along the route is not the view following the car.
inline bool xr_wait_following(const XrNavigatorRun& run, int seconds = 90, int previews = 0)
{
    GdkPixbuf* last = nullptr;
    int last_x = -1, last_y = -1, steady = 0;
    const bool ok = run.wait_screen(seconds, [&](GdkPixbuf* pb) {
        const int shown = run.said("route preview shown");
        if (shown < previews || run.said("route preview ended") < shown) {
            steady = 0;
            return false;
        }
        int x = -1, y = -1;
        const bool drawn = xr_car_at(pb, x, y);
        const bool kept = drawn && last != nullptr && std::abs(x - last_x) <= 1 && std::abs(y - last_y) <= 1;
        if (kept && !xr_map_part_moved(last, pb))
            return false; // nothing moved yet: compare with the same screen later
        steady = kept ? steady + 1 : 0;
        if (last != nullptr)
            g_object_unref(last);
        last = GDK_PIXBUF(g_object_ref(pb));
        last_x = x;
        last_y = y;
        return steady >= 2;
    });
    if (last != nullptr)
        g_object_unref(last);
    return ok;
}

// The screen of DISPLAY, read through a connection of this process's own
// while the program runs (a frame of a slide, or a bar that stays a second,
// must not be missed between two screenshots of the probe). The connection
// ends before the display does (a default display would outlive the test's
// X server).
class XrScreenReader {
public:
    XrScreenReader()
    {
        gdk_parse_args(nullptr, nullptr);
        display = gdk_display_open(std::getenv("DISPLAY"));
    }
    ~XrScreenReader()
    {
        if (display != nullptr)
            gdk_display_close(display);
    }
    XrScreenReader(const XrScreenReader&) = delete;
    XrScreenReader& operator=(const XrScreenReader&) = delete;
    bool ok() const { return display != nullptr; }
    // The screen now, or null; the caller unrefs it.
    GdkPixbuf* grab() const { return xr_grab_root(display); }
    // A rectangle of the screen, or null; the caller unrefs it.
    GdkPixbuf* grab(int x, int y, int width, int height) const { return xr_grab_root(display, x, y, width, height); }
    // One pixel of the screen; -1 in each channel when it cannot be read.
    XrRgb at(int x, int y) const
    {
        GdkPixbuf* pb = grab(x, y, 1, 1);
        if (pb == nullptr)
            return XrRgb{-1, -1, -1};
        const XrRgb c = xr_pixel(pb, 0, 0);
        g_object_unref(pb);
        return c;
    }
    // Reads the screen until pred holds: again each time the X server says
    // it changed, and at least every quarter second (pred may read more than
    // the screen); every few milliseconds where the server says nothing.
    template <class Pred>
    bool wait(int seconds, Pred pred) const
    {
        if (!changes.ok())
            return xr_poll_screen(seconds, std::chrono::milliseconds(10), [this] { return grab(); }, pred);
        changes.wait(std::chrono::steady_clock::now()); // what changed before the first look
        const auto until_changed = [this](std::chrono::steady_clock::time_point end) {
            changes.wait(std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(250)));
        };
        return xr_watch_screen(seconds, [this] { return grab(); }, pred, until_changed);
    }

private:
    GdkDisplay* display = nullptr;
    mutable XrScreenChanges changes;
};

// Seconds of the wall clock since 1970, as the frame probe's ".gaps" lines
// give them.
inline double xr_epoch_seconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The longest gap of the main loop the frame probe saw from `since` on (wall
// clock seconds; until `until` when given), and the main thread's processor
// time in the gap that took most of it: "SECONDS GAP_MS CPU_MS USER_MS
// WAIT_MS SOURCE" lines. With most_still_ms, also the longest time of a gap
// in which the main thread slept or was blocked (neither ran nor waited for
// a processor: GAP_MS less CPU_MS and WAIT_MS; less CPU_MS only where
// WAIT_MS is unknown).
struct XrLoopGap {
    double ms = 0;
    double cpu_ms = 0;
    double wait_ms = 0; // waiting for a processor; -1 unknown
    std::string source;
};
inline XrLoopGap xr_longest_loop_gap(const std::string& gaps, double since, double* most_cpu_ms,
                                     double* most_still_ms = nullptr,
                                     double until = std::numeric_limits<double>::infinity())
{
    XrLoopGap longest;
    std::istringstream lines(gaps);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        double seconds = 0, gap_ms = 0, cpu_ms = 0, user_ms = 0, wait_ms = 0;
        std::string source;
        if (!(in >> seconds >> gap_ms >> cpu_ms >> user_ms >> wait_ms) || seconds < since || seconds > until)
            continue;
        std::getline(in >> std::ws, source);
        if (gap_ms > longest.ms)
            longest = XrLoopGap{gap_ms, cpu_ms, wait_ms, source};
        *most_cpu_ms = std::max(*most_cpu_ms, cpu_ms);
        if (most_still_ms != nullptr)
            *most_still_ms = std::max(*most_still_ms, gap_ms - cpu_ms - std::max(wait_ms, 0.0));
    }
    return longest;
}

// A field of /proc/PID/status in kB ("VmHWM:"); 0 when not found.
inline long xr_status_kb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + field.size());
    return 0;
}

// The position marker replaced by a red square (easy to find on screen).
inline bool xr_install_red_marker(const XrTempRoot& root)
{
    GdkPixbuf* marker = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 12, 12);
    gdk_pixbuf_fill(marker, 0xFF0000FF);
    const bool ok = gdk_pixbuf_save(marker, (root.dir() + "/usr/share/kestrova/images/position.png").c_str(), "png",
                                    nullptr, nullptr);
    g_object_unref(marker);
    return ok;
}

// This process on an Xvfb of its own for the rest of its life (GTK stays
// connected to it), with the program's fonts registered for the map's text
// layers; false without a display.
inline bool xr_own_process_display()
{
    static XrOwnDisplay display;
    if (!display.ok() || !gtk_init_check(nullptr, nullptr))
        return false;
    static XrFontRepositoryMaemo fonts;
    static const bool ready = (fonts.initialize(), true);
    (void)ready;
    // Once for the process: suites of one program call this each.
    if (XrSingleton::get_instance(XrString(L"XrFontRepository")) == nullptr)
        XrSingleton::set_instance(XrString(L"XrFontRepository"), &fonts);
    return true;
}

// The demo map on the card of the test's root, as start-up leaves it, and
// the shipped files under the root.
inline void xr_install_demo_card(const XrTempRoot& root)
{
    namespace fs = std::filesystem;
    const std::string map = root.dir() + "/media/mmc2/map";
    const std::string shipped = XrTempRoot::stage_dir() + "/usr/share/kestrova";
    fs::create_directories(map + "/kestrova");
    fs::copy(shipped + "/atlantis", map + "/mapdata", fs::copy_options::recursive);
    fs::copy(shipped + "/atlantis/maemo.reg", map + "/kestrova/maemo.reg");
    fs::create_directories(root.dir() + "/usr/share");
    fs::copy(shipped, root.dir() + "/usr/share/kestrova", fs::copy_options::recursive | fs::copy_options::skip_existing);
}

// A card that keeps its add-on folder empty: start-up installs no add-on
// on it (for tests whose pixels the sample add-on's layer would cover).
inline void xr_card_without_addons(const XrTempRoot& root, const char* card = "/media/mmc2")
{
    std::filesystem::create_directories(root.dir() + card + "/map/extensions/addons");
}

// Runs this process's main loop until done() holds or the seconds have
// passed; false on time-out.
template <class F>
bool xr_run_loop_until(F done, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// The frame probe's gap list once the probe has written it again after this
// call (it does once a second), so that it holds the gaps up to now; none
// when it was not written within `seconds`.
inline std::optional<std::string> xr_probe_gaps(const std::string& probe, int seconds = 30)
{
    const std::string path = probe + ".gaps";
    const auto now = std::filesystem::file_time_type::clock::now();
    const bool written = xr_run_loop_until(
        [&] {
            std::error_code ec;
            return std::filesystem::last_write_time(path, ec) > now && !ec;
        },
        seconds);
    if (!written)
        return std::nullopt;
    return XrTempRoot::read_file(path);
}

// A track file's first point, "lat,lon" (empty when it has none).
inline std::string xr_track_start(const std::string& track)
{
    std::ifstream in(track);
    std::string line;
    std::getline(in, line);
    const std::size_t comma = line.find(',');
    return comma == std::string::npos ? std::string() : line.substr(comma + 1);
}

// A track of one point, "lat,lon", below the root: the car waits there until
// a route is planned. Its path.
inline std::string xr_write_parked_track(const XrTempRoot& root, const std::string& lat_lon)
{
    return root.write_file("/parked.csv", "0," + lat_lon + "\n");
}

// Writes the demo drive's track below the root (scripts/run-track's, written
// once by the build); its path, empty on failure.
inline std::string xr_write_demo_track(const XrTempRoot& root)
{
    const std::string track = root.dir() + "/track.csv";
    std::error_code ec;
    std::filesystem::copy_file(XR_TEST_BINARY_DIR "/tests/apps/maemo_map/demo_track.csv", track,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? std::string() : track;
}

// The ids of the navigator's windows on screen: the map window, its menus,
// dialogs and notes.
inline std::set<std::string> xr_navigator_windows()
{
    const std::vector<std::string> ids = xr_window_ids();
    return std::set<std::string>(ids.begin(), ids.end());
}

inline int xr_visible_windows() { return static_cast<int>(xr_navigator_windows().size()); }

// Whether the window is a banner: a passing note that takes no input and
// may come up while a menu or dialog opens.
inline bool xr_is_banner(const std::string& id)
{
    // xprop answers "WM_WINDOW_ROLE(STRING) = ..." or "WM_WINDOW_ROLE:  not
    // found." for a window; for one gone by the time it is read (mostly a
    // banner at the end of its time) only the name, and such a window is
    // passed over as a banner is.
    const std::string role = xr_command_output("xprop -id " + id + " WM_WINDOW_ROLE 2>/dev/null");
    if (role.find("\"hildon-banner\"") != std::string::npos)
        return true;
    return role.find("WM_WINDOW_ROLE(") == std::string::npos && role.find("WM_WINDOW_ROLE:") == std::string::npos;
}

// The ids of the navigator's visible windows whose role (WM_WINDOW_ROLE) is
// `role` (framed by the window manager, they are not children of the root).
inline std::vector<std::string> xr_windows_with_role(const std::string& role)
{
    std::vector<std::string> ids;
    for (const std::string& id : xr_window_ids())
        if (xr_command_output("xprop -id " + id + " WM_WINDOW_ROLE 2>/dev/null").find("\"" + role + "\"") !=
            std::string::npos)
            ids.push_back(id);
    return ids;
}

// Waits until a window of the navigator that is not in `before` is on
// screen (a menu, a list, a dialog; banners are passed over); its id, empty
// when none came within `seconds`.
inline std::string xr_wait_new_window(const std::set<std::string>& before, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        for (const std::string& id : xr_navigator_windows())
            if (before.count(id) == 0 && !xr_is_banner(id))
                return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return std::string();
}

// Presses the menu key on the navigator's window and waits until the main
// menu is on screen: a window of the navigator that was not there before is
// mapped. The key is pressed again while none came (the menu is built once
// the map is ready); false when it never opened.
inline bool xr_press_menu_key()
{
    const std::set<std::string> before = xr_navigator_windows();
    for (int attempt = 0; attempt < 3; ++attempt) {
        xr_focus_window();
        xr_run_command("xdotool key F4");
        if (!xr_wait_new_window(before, 10).empty())
            return true;
    }
    return false;
}

// A long press on the screen at (x, y): the finger stays down until a new
// window of the navigator (its radial menu) is on screen, then is lifted;
// the window's id, empty when none came.
inline std::string xr_long_press_menu(int x, int y)
{
    const std::set<std::string> before = xr_navigator_windows();
    xr_run_command("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
    const std::string menu = xr_wait_new_window(before, 30);
    xr_run_command("xdotool mouseup 1");
    return menu;
}

// Whether a fixture's navigator gets a session bus of the test's own (GConf
// reachable through it) or none.
enum class XrBus { own, none };

// The navigator on a display of its own with an empty card ("/media/mmc2":
// start-up puts the demo map on it), not started yet. Base: ::testing::Test
// or a TestWithParam.
template <class Base = ::testing::Test>
class XrNavigatorOnCard : public Base {
protected:
    explicit XrNavigatorOnCard(XrBus with = XrBus::own)
        : bus(with == XrBus::own ? std::optional<XrSessionBus>(std::in_place) : std::optional<XrSessionBus>())
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        root.make_dirs("/media/mmc2");
    }

    XrOwnDisplay display;
    std::optional<XrSessionBus> bus;
    XrTempRoot root;
    XrNavigatorRun run{root};
};

// The same navigator started on the card and shown on its map. prepare()
// adds to the card before the start, environment() gives the start's extra
// entries.
template <class Base = ::testing::Test>
class XrNavigatorOnMap : public XrNavigatorOnCard<Base> {
protected:
    using XrNavigatorOnCard<Base>::XrNavigatorOnCard;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(XrNavigatorOnCard<Base>::SetUp());
        ASSERT_NO_FATAL_FAILURE(prepare());
        this->run.start(environment());
        ASSERT_TRUE(xr_wait_map(this->run)) << this->run.output();
    }

    virtual void prepare() {}
    virtual std::vector<std::string> environment() { return {}; }
};

// The navigator on a display of its own with an empty card, the red
// position marker and the demo drive's track (track).
class XrDemoDriveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        root.make_dirs("/media/mmc2");
        ASSERT_TRUE(xr_install_red_marker(root));
        track = xr_write_demo_track(root);
        ASSERT_FALSE(track.empty());
    }

    XrOwnDisplay display;
    XrTempRoot root;
    XrNavigatorRun run{root};
    std::string track;
};
