// The start-up picture of the navigator as a person sees it: shown when the
// GConf settings ask for it, gone once the map is drawn; never shown
// otherwise. The picture stays only while the map opens, a few tens of
// milliseconds of the navigator's processor time: the navigator runs in
// slices of a millisecond, stopped while the screen is read between them,
// so that no state of the screen passes unseen however busy the machine.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <filesystem>

#include <poll.h>
#include <signal.h>

#include "navigator_run.h"
#include "support/xr_process_state.h"

namespace {

// The sky of the shipped start-up picture.
bool is_splash(const XrRgb& c) { return c.r == 18 && c.g == 44 && c.b == 86; }

// When the picture was first seen, when the map was, and whether the
// picture came back after the map (milliseconds since the start; -1 never).
struct XrStartScreens {
    long splash = -1, map = -1;
    bool splash_after_map = false;
};

// The processor time of the process's main thread, in nanoseconds.
long long cpu_ns(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    in >> ns;
    return ns;
}

// The navigator is let go again however the watch ends.
struct XrResumed {
    pid_t pid;
    ~XrResumed() { kill(pid, SIGCONT); }
};

// Stops the process and waits until it is stopped; false once it has ended.
bool stop(pid_t pid)
{
    kill(pid, SIGSTOP);
    for (char state = xr_process_state(pid); state != 'T' && state != 't'; state = xr_process_state(pid)) {
        if (state == 'X' || state == 'Z')
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Lets the stopped navigator run for about a millisecond of its own
// processor time, or until it waits for something, then stops it again.
// False once it has ended.
bool run_a_slice(pid_t pid)
{
    const long long before = cpu_ns(pid);
    const auto start = std::chrono::steady_clock::now();
    kill(pid, SIGCONT);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        const char state = xr_process_state(pid);
        if (state == 'X' || state == 'Z')
            return false;
        const long long ran = cpu_ns(pid) - before;
        const auto waited = std::chrono::steady_clock::now() - start;
        if (ran >= 1000000 || ((state == 'S' || state == 'D') && (ran > 0 || waited > std::chrono::milliseconds(2))))
            break;
    }
    return stop(pid);
}

// Pixels of the screen, read through a connection of its own. The stopped
// navigator may hold the X server (a grab taken during its start): a read
// not answered within 20 ms lets it go on until the answer comes, then
// stops it again.
class XrPixelReader {
public:
    XrPixelReader() : c(xcb_connect(nullptr, nullptr))
    {
        if (ok())
            root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~XrPixelReader() { xcb_disconnect(c); }
    XrPixelReader(const XrPixelReader&) = delete;
    XrPixelReader& operator=(const XrPixelReader&) = delete;
    bool ok() const { return xcb_connection_has_error(c) == 0; }

    // The pixel at (x, y); -1 in each channel when it cannot be read.
    XrRgb at(int x, int y, pid_t stopped) const
    {
        const xcb_get_image_cookie_t asked = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(x),
                                                           static_cast<int16_t>(y), 1, 1, ~0u);
        xcb_flush(c);
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        const auto start = std::chrono::steady_clock::now();
        bool resumed = false;
        while (xcb_poll_for_reply(c, asked.sequence, &reply, &error) == 0 && ok()) {
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&fd, 1, 1);
            if (!resumed && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(20)) {
                kill(stopped, SIGCONT);
                resumed = true;
            }
        }
        if (resumed)
            stop(stopped);
        const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> failed(error, &std::free);
        const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            static_cast<xcb_get_image_reply_t*>(reply), &std::free);
        if (image == nullptr || xcb_get_image_data_length(image.get()) < 4)
            return XrRgb{-1, -1, -1};
        // 24 bits in 32, least significant byte first (blue).
        const uint8_t* b = xcb_get_image_data(image.get());
        return XrRgb{b[2], b[1], b[0]};
    }

private:
    xcb_connection_t* c;
    xcb_window_t root = 0;
};

XrStartScreens watch_start(const XrPixelReader& screen, XrNavigatorRun& run)
{
    XrStartScreens seen;
    const XrResumed resumed{run.pid};
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    stop(run.pid);
    // Until the map has shown for a second and twenty looks (at most five
    // minutes in all).
    for (int after_map = 0; elapsed() < 300000 && (after_map < 20 || elapsed() < seen.map + 1000) &&
                            run_a_slice(run.pid);) {
        // Twice: the first read may come before what the navigator sent
        // last has reached the screen.
        for (int look = 0; look < 2; ++look) {
            const bool splash = is_splash(screen.at(20, 20, run.pid));
            if (splash && seen.splash < 0)
                seen.splash = elapsed();
            if (splash && seen.map >= 0)
                seen.splash_after_map = true;
            if (!splash && seen.map < 0 && xr_is_land(screen.at(300, 150, run.pid)))
                seen.map = elapsed();
        }
        after_map += seen.map >= 0 ? 1 : 0;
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
    XrPixelReader screen;
    XrTempRoot root;
    XrSessionBus bus{root.dir() + "/gconf-home"};
    XrNavigatorRun run{root};
};

TEST_F(SplashTest, ShownWhileStartingThenTheMap)
{
    set_gconf("/apps/kestrova/show_splash", 1);
    run.start();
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
