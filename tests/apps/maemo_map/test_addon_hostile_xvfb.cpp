// Hostile add-ons on the card: one that throws from its start, one that
// spins for ever, one that allocates without end and one that calls the
// natives with null and out-of-range arguments. The navigator keeps
// running and answers keys sent through the X server at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "navigator_run.h"

namespace {

bool xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

std::int64_t now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads the screen of the test's display straight from the X server (a
// screenshot through a program would take longer than what is measured).
class ScreenReader {
public:
    ScreenReader()
    {
        static const bool gtk = gtk_init_check(nullptr, nullptr);
        if (gtk)
            display = gdk_display_open(std::getenv("DISPLAY"));
    }
    ~ScreenReader()
    {
        if (display != nullptr)
            gdk_display_close(display);
    }
    bool ok() const { return display != nullptr; }
    // The screen now; the caller unrefs it.
    GdkPixbuf* grab() const
    {
        GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
        return gdk_pixbuf_get_from_drawable(nullptr, root, gdk_drawable_get_colormap(root), 0, 0, 0, 0, 800, 480);
    }

private:
    GdkDisplay* display = nullptr;
};

// Waits until two pictures 300 ms apart are the same; that picture.
GdkPixbuf* settled(const ScreenReader& screen, int seconds = 20)
{
    GdkPixbuf* last = screen.grab();
    const std::int64_t end = now_us() + seconds * 1000000LL;
    while (now_us() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        GdkPixbuf* now = screen.grab();
        const bool same = last != nullptr && now != nullptr && xr_differing_pixels(last, now) == 0;
        if (last != nullptr)
            g_object_unref(last);
        last = now;
        if (same)
            break;
    }
    return last;
}

// The time the process's threads have run so far (us): what a machine busy
// with other work does not stretch.
std::int64_t run_time_us(pid_t pid)
{
    std::int64_t ns = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
         !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "schedstat");
        long long t = 0;
        if (in >> t)
            ns += t;
    }
    return ns / 1000;
}

struct Latency {
    std::int64_t wall_us = -1; // from the key to the changed map; -1 without
    std::int64_t run_us = -1;  // the navigator's run time meanwhile
};

// A key through the X server, and the time until the map shows it; none
// when nothing changed within two seconds.
Latency key_to_redraw(const ScreenReader& screen, pid_t pid, const char* key)
{
    Latency l;
    GdkPixbuf* before = settled(screen, 5);
    if (before == nullptr)
        return l;
    // Counted from the key's arrival at the X server (xdotool has sent it when
    // it ends): starting the helper programs is not the navigator's time.
    if (xdo(std::string("key ") + key)) {
        const std::int64_t ran = run_time_us(pid);
        const std::int64_t sent = now_us();
        while (now_us() - sent < 2000000) {
            GdkPixbuf* now = screen.grab();
            const int changed = now != nullptr ? xr_differing_pixels(before, now) : 0;
            if (now != nullptr)
                g_object_unref(now);
            if (changed > 500) {
                l.wall_us = now_us() - sent;
                l.run_us = run_time_us(pid) - ran;
                break;
            }
        }
    }
    g_object_unref(before);
    return l;
}

struct HostileCase {
    const char* addon;                  // its jar's name, without ".jar"
    std::vector<const char*> log;       // what the log shows
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.addon; }

const HostileCase kHostile[] = {
    {"Thrower", {"Failed to initialize plugin `Thrower'", "java.lang.IllegalStateException: thrower refuses to start"}},
    // Never ends: the time slices keep the main loop going around it.
    {"ZSpinner", {"Loading plugin `ZSpinner'", "spinner: spinning"}},
    // Its own thread ends with the error; the heap it held is free again.
    {"Hog", {"Loading plugin `Hog'", "Exception in thread", "java.lang.OutOfMemoryError"}},
    {"Prober",
     {"prober: findRoute(null) threw java.lang.NullPointerException",
      "prober: centerOnPoint(null) threw java.lang.NullPointerException",
      "prober: addMenuCommand(null) threw java.lang.NullPointerException",
      "prober: Layer(null) threw java.lang.OutOfMemoryError",
      "prober: Locale.getString(-1) threw", "prober: Locale.getString(736) threw", "prober: done"}},
};

class AddonHostileTest : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        root.make_dirs("/media/mmc2");
        // The add-on alone on the card: start-up keeps an add-on folder it finds.
        const std::string addons = root.make_dirs("/media/mmc2/map/extensions/addons");
        const std::string name = std::string(GetParam().addon) + ".jar";
        std::filesystem::copy_file(std::string(XR_TEST_ADDONS) + "/" + name, addons + "/" + name);
    }

    XrOwnDisplay display;
    XrTempRoot root;
    XrNavigatorRun run{root};
};

TEST_P(AddonHostileTest, NavigatorKeepsRunningAndAnswersKeysAtOnce)
{
    const HostileCase& c = GetParam();
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    for (const char* line : c.log)
        ASSERT_TRUE(run.wait_said(line, 1, 30)) << line << "\n" << run.output();
    ScreenReader screen;
    ASSERT_TRUE(screen.ok());
    // Zoom in and out by keys, more than the key repeat guard apart. The
    // bound holds for the navigator's own run time from the key to the
    // changed map (with the spinner that is all the time there is, Java's
    // slices included); the wall clock is shown beside it, as other work on
    // the machine stretches it.
    std::vector<std::int64_t> ran, wall;
    for (const char* key : {"F7", "F8", "F7", "F8", "F7"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Latency l = key_to_redraw(screen, run.pid, key);
        EXPECT_GE(l.wall_us, 0) << key << " changed nothing\n" << run.output();
        ran.push_back(l.run_us);
        wall.push_back(l.wall_us);
    }
    std::sort(ran.begin(), ran.end());
    std::sort(wall.begin(), wall.end());
    std::string all = "run time";
    for (std::int64_t us : ran)
        all += " " + std::to_string(us / 1000);
    all += " ms, wall clock";
    for (std::int64_t us : wall)
        all += " " + std::to_string(us / 1000);
    std::printf("%s: key to redraw, %s ms\n", c.addon, all.c_str());
    EXPECT_LT(ran[ran.size() / 2], 100000) << all;
    EXPECT_LT(wall[wall.size() / 2], 2000000) << all;
    // Still running, and it ends as asked.
    EXPECT_EQ(kill(run.pid, 0), 0);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

INSTANTIATE_TEST_SUITE_P(Addons, AddonHostileTest, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.addon); });

} // namespace
