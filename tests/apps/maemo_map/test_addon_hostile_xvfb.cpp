// Hostile add-ons on the card: one that throws from its start, one that
// spins for ever, one that allocates without end, one that calls the
// natives with null and out-of-range arguments and one that uses a class
// whose initialiser failed. The navigator keeps running and answers keys
// sent through the X server at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "navigator_run.h"
#include "seen_note.h"
#include "support/xr_damaged_jar.h"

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
// when nothing changed within twenty seconds.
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
        while (now_us() - sent < 20000000) {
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
      "prober: Locale.getString(-1) threw", "prober: Locale.getString(736) threw",
      "prober: toTitleCase threw java.lang.UnsatisfiedLinkError", "prober: dumpStack threw java.lang.UnsatisfiedLinkError",
      "prober: getInterfaces threw java.lang.UnsatisfiedLinkError", "prober: done"}},
    // Each use after the failed initialiser throws into the add-on, which
    // catches it and goes on to its next step (Class.forName's loader
    // yields no class: ClassNotFoundException).
    {"BadInit",
     {"badinit: Bad.value threw java.lang.ExceptionInInitializerError",
      "badinit: new Bad[1] threw java.lang.NoClassDefFoundError: BadInit$Bad",
      "badinit: new Bad[1][1] threw java.lang.NoClassDefFoundError: BadInit$Bad",
      "badinit: instanceof Bad threw java.lang.NoClassDefFoundError: BadInit$Bad",
      "badinit: (Bad) null threw java.lang.NoClassDefFoundError: BadInit$Bad",
      "badinit: Bad.value again threw java.lang.NoClassDefFoundError: BadInit$Bad",
      "badinit: Class.forName threw java.lang.ClassNotFoundException",
      "badinit: Bad.twice threw java.lang.NoClassDefFoundError: BadInit$Bad", "badinit: done"}},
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

// The lines of the frame probe's gap list ("SECONDS GAP_MS CPU_MS USER_MS
// WAIT_MS SOURCE", SECONDS of the wall clock at the gap's end) ending after `since`
// that a slice of Java held, in which Java itself ran the main thread longer
// than max_ms. A gap is named after work that took at least half of
// it; the rest of the gap, where other work ran, used at most the other
// half of the processor time: Java ran at least CPU_MS - GAP_MS / 2,
// however busy the machine was.
std::vector<std::string> long_java_slices(const std::string& gaps, double since, double max_ms)
{
    std::vector<std::string> out;
    std::istringstream lines(gaps);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        double seconds = 0, gap_ms = 0, cpu_ms = 0, user_ms = 0, wait_ms = 0;
        std::string source;
        if (in >> seconds >> gap_ms >> cpu_ms >> user_ms >> wait_ms && std::getline(in >> std::ws, source) &&
            seconds >= since && source == "java slice" && cpu_ms - gap_ms / 2 > max_ms)
            out.push_back(line);
    }
    return out;
}

TEST_P(AddonHostileTest, NavigatorKeepsRunningAndAnswersKeysAtOnce)
{
    const HostileCase& c = GetParam();
    const std::string probe = root.dir() + "/probe.txt";
    run.start({"KESTROVA_FRAME_PROBE=" + probe});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    for (const char* line : c.log)
        ASSERT_TRUE(run.wait_said(line, 1, 30)) << line << "\n" << run.output();
    ScreenReader screen;
    ASSERT_TRUE(screen.ok());
    // Zoom in and out by keys, more than the key repeat guard apart: each
    // changes the map.
    const double keys_start =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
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
    // The keys are answered at once when Java never holds the main loop for
    // long meanwhile: each of its slices runs a few milliseconds (the probe
    // lists the gaps of the loop over 8 ms with the main thread's processor
    // time in each). The times from key to redraw above are not bounded:
    // while the X server and this test wait for the processor, the spinner
    // uses it.
    const std::optional<std::string> gaps = xr_probe_gaps(probe, 60);
    ASSERT_TRUE(gaps.has_value()) << run.output();
    const std::vector<std::string> held = long_java_slices(*gaps, keys_start, 25.0);
    EXPECT_TRUE(held.empty()) << held.size() << " slices, the first: " << held.front();
    // Still running, and it ends as asked.
    EXPECT_EQ(kill(run.pid, 0), 0);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

INSTANTIATE_TEST_SUITE_P(Addons, AddonHostileTest, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.addon); });

// An add-on whose archive is cut short, or whose member does not read
// whole (a flipped byte, a member that inflates past its size), never
// loads; a note names each, once, and the navigator goes on, and ends
// normally when asked to while the last note stands (the VM went with it:
// its end was set to come only once the notes were answered).
TEST(AddonDamagedTest, ADamagedArchiveIsNamedInANote)
{
    XrOwnDisplay display;
    XrTempRoot root;
    XrNavigatorRun run{root};
    ASSERT_TRUE(display.ok());
    const std::string whole =
        XrTempRoot::read_file(XrTempRoot::stage_dir() + "/usr/share/kestrova-addons/KestrovaSample.jar");
    ASSERT_GT(whole.size(), 100u);
    const std::pair<const char*, std::string> damaged[] = {
        {"Broken.jar", whole.substr(0, whole.size() / 2)},
        {"Flipped.jar", xr_damaged_jar(whole, XrJarDamage::flipped_byte)},
        {"Past.jar", xr_damaged_jar(whole, XrJarDamage::size_short)},
    };
    for (const auto& [name, bytes] : damaged)
        root.write_file(std::string("/media/mmc2/map/extensions/addons/") + name, bytes);
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    for (const auto& [name, bytes] : damaged) {
        const std::string note =
            std::string("The add-on ") + name + " cannot be used: its file is damaged. Copy it to the memory card again.";
        if (name == damaged[2].first)
            EXPECT_FALSE(xr_note_seen(run, note).empty()) << run.output();
        else
            EXPECT_TRUE(xr_note_seen_and_answered(run, note)) << run.output();
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();
    for (const auto& [name, bytes] : damaged)
        EXPECT_EQ(run.said(std::string("note The add-on ") + name + " cannot be used"), 1) << name;
}

} // namespace
