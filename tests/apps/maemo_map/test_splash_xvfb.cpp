// The start-up picture of the navigator as a person sees it: shown when the
// GConf settings ask for it, gone once the map is drawn; never shown
// otherwise. The screen is read pixel by pixel every millisecond, as
// the picture stays only while the map opens.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/resource.h>

#include "navigator_run.h"

namespace {

// The sky of the shipped start-up picture.
bool is_splash(const XrRgb& c) { return c.r == 18 && c.g == 44 && c.b == 86; }

// False once the process has ended (it stays a zombie until waited for).
bool is_running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return false;
    const std::size_t state = line.rfind(')') + 2;
    return state < line.size() && line[state] != 'Z' && line[state] != 'X';
}

// When the picture was first seen, when the map was, and whether the
// picture came back after the map (milliseconds since the start; -1 never).
struct XrStartScreens {
    long splash = -1, map = -1;
    bool splash_after_map = false;
};

XrStartScreens watch_start(const XrScreenReader& screen, XrNavigatorRun& run)
{
    XrStartScreens seen;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    // Until a second after the map showed (at most a minute).
    while (elapsed() < 60000 && (seen.map < 0 || elapsed() < seen.map + 1000)) {
        const bool splash = is_splash(screen.at(20, 20));
        if (splash && seen.splash < 0)
            seen.splash = elapsed();
        if (splash && seen.map >= 0)
            seen.splash_after_map = true;
        if (!splash && seen.map < 0 && xr_is_land(screen.at(300, 150)))
            seen.map = elapsed();
        if (!is_running(run.pid))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen;
}

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        ASSERT_TRUE(screen.ok());
        std::filesystem::create_directories(root.dir() + "/gconf-home");
        ASSERT_FALSE(bus.address.empty());
        root.make_dirs("/media/mmc2");
    }
    // Through the settings tool, on this test's own session bus (a GConf
    // client of this process would stay bound to the first test's bus).
    void set_gconf(const char* key, int value)
    {
        const std::string cmd = "gconftool-2 --type int --set " + std::string(key) + " " + std::to_string(value);
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    XrOwnDisplay display;
    XrScreenReader screen;
    XrTempRoot root;
    XrSessionBus bus{root.dir() + "/gconf-home"};
    XrNavigatorRun run{root};
};

TEST_F(SplashTest, ShownWhileStartingThenTheMap)
{
    set_gconf("/apps/kestrova/show_splash", 1);
    run.start();
    // The picture stays while the map opens, a few tens of milliseconds of
    // the navigator's processor time: at the lowest priority the navigator
    // cannot outrun the reader of the screen on a busy machine.
    setpriority(PRIO_PROCESS, run.pid, 19);
    const XrStartScreens seen = watch_start(screen, run);
    ASSERT_GE(seen.splash, 0) << run.output();
    ASSERT_GE(seen.map, 0) << run.output();
    EXPECT_LT(seen.splash, seen.map);
    EXPECT_FALSE(seen.splash_after_map);
    EXPECT_EQ(run.said("start-up picture drawn"), 1) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

TEST_F(SplashTest, NotShownUnlessTheSettingsAskForIt)
{
    struct {
        int show, disable;
    } cases[] = {{0, 0}, {1, 1}};
    for (const auto& c : cases) {
        set_gconf("/apps/kestrova/show_splash", c.show);
        set_gconf("/apps/kestrova/disable_splash", c.disable);
        run.start();
        const XrStartScreens seen = watch_start(screen, run);
        EXPECT_GE(seen.map, 0) << run.output();
        EXPECT_EQ(seen.splash, -1) << c.show << " " << c.disable;
        EXPECT_EQ(run.terminate(), 0) << run.output();
    }
}

// The command line wins over the settings, in any letter case.
TEST_F(SplashTest, NoSplashOptionOverridesTheSettings)
{
    set_gconf("/apps/kestrova/show_splash", 1);
    run.pid = fork();
    if (run.pid == 0) {
        // Leaks end the run with LeakSanitizer's status, as in every run of the
        // navigator; only what the libraries keep for the process is suppressed.
        setenv("ASAN_OPTIONS", "detect_leaks=1", 1);
        const std::string suppressions = XrNavigatorRun::source("tests/support/lsan-libraries.supp");
        setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
        setenv("KESTROVA_SKIP_START_MAPS_WINDOW", "1", 1);
        const int fd = ::open((root.dir() + "/navigator.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        const std::string path = XrNavigatorRun::binary("apps/maemo_map/kestrova-navigator");
        execl(path.c_str(), path.c_str(), "--NO-SPLASH", static_cast<char*>(nullptr));
        _exit(127);
    }
    const XrStartScreens seen = watch_start(screen, run);
    EXPECT_GE(seen.map, 0) << XrTempRoot::read_file(root.dir() + "/navigator.log");
    EXPECT_EQ(seen.splash, -1);
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
