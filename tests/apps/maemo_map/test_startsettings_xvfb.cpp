// A start on a prepared card reads the application settings and applies
// the stored map orientation without writing the settings file again. A
// settings file of 2 GB is damaged: put aside unread, with a note. One that
// cannot be opened is left as it is, with a note.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "navigator_run.h"
#include "seen_note.h"
#include "support/xr_another_user.h"

namespace {

namespace fs = std::filesystem;

TEST(StartSettingsTest, SecondStartLeavesTheSettingsFileAlone)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    const fs::path settings = root.dir() + "/home/user/.kestrova/settings.txt";

    for (const char* stored : {"map_orientation_to_north=0", "map_orientation_to_north=1"}) {
        // The card as an earlier start left it, with a chosen orientation.
        {
            XrNavigatorRun first(root);
            first.start();
            ASSERT_TRUE(xr_wait_map(first)) << first.output();
            EXPECT_EQ(first.terminate(), 0) << first.output();
        }
        ASSERT_TRUE(fs::exists(settings));
        std::string text = XrTempRoot::read_file(settings.string());
        const std::string key = "map_orientation_to_north=";
        const std::size_t at = text.find(key);
        if (at != std::string::npos)
            text.replace(at, text.find('\n', at) - at, stored);
        else
            text += std::string(stored) + "\n";
        {
            std::ofstream out(settings, std::ios::trunc);
            out << text;
        }
        const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
        fs::last_write_time(settings, old_time);

        XrNavigatorRun second(root);
        second.start();
        ASSERT_TRUE(xr_wait_map(second)) << second.output();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(fs::last_write_time(settings), old_time) << stored;
        EXPECT_EQ(XrTempRoot::read_file(settings.string()), text) << stored;
        EXPECT_EQ(second.terminate(), 0) << second.output();
    }
}

// The peak memory of a process in kB (-1 when it cannot be read).
long peak_kb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

class DamagedSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        root.make_dirs("/media/mmc2");
        // The card and the settings as a first start leaves them.
        XrNavigatorRun first(root);
        first.start();
        ASSERT_TRUE(xr_wait_map(first)) << first.output();
        EXPECT_EQ(first.terminate(), 0) << first.output();
        ASSERT_TRUE(fs::exists(settings));
    }

    XrOwnDisplay display;
    XrTempRoot root;
    const std::string settings = root.dir() + "/home/user/.kestrova/settings.txt";
};

// A settings file of 2 GB (sparse) is no settings file: it is kept aside
// whole and unread, the shipped settings take its place, and a note says
// so (it took 2.1 GB of memory without any note).
TEST_F(DamagedSettingsTest, AHugeOneIsPutAsideWithANote)
{
    ASSERT_EQ(::truncate(settings.c_str(), off_t(2) << 30), 0);
    XrNavigatorRun run(root);
    run.start();
    EXPECT_TRUE(xr_note_seen_and_answered(run, "note r_str_settings_damaged: The settings file was damaged. "
                                               "It was kept as " +
                                       settings + ".damaged, and the default settings are used."))
        << run.output();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    const long peak = peak_kb(run.pid);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 1024 * 1024) << "kB";
    std::printf("navigator peak memory with the map shown: %ld kB\n", peak);
    EXPECT_EQ(run.terminate(), 0) << run.output();
    EXPECT_EQ(fs::file_size(settings + ".damaged"), std::uintmax_t(2) << 30);
    EXPECT_EQ(XrTempRoot::read_file(root.dir() + "/usr/share/kestrova/settings.txt").substr(0, 40),
              XrTempRoot::read_file(settings).substr(0, 40));
}

// A settings file the navigator's user cannot open (the test runs as root:
// the navigator is made unable to pass over permissions) is not damaged:
// a note names it and it stays as it was.
TEST_F(DamagedSettingsTest, OneThatCannotBeOpenedIsLeftWithANote)
{
    const std::string mine = XrTempRoot::read_file(settings);
    ::chmod(settings.c_str(), 0);
    if (!xr_unreadable_for_another_user(settings))
        GTEST_SKIP() << "file permissions cannot be enforced on this test's process";
    XrNavigatorRun run(root);
    run.pid = fork();
    if (run.pid == 0) {
        xr_drop_permission_override();
        XrNavigatorRun::set_child_environment();
        const int fd = ::open((root.dir() + "/navigator.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        const std::string path = XrNavigatorRun::binary("apps/maemo_map/kestrova-navigator");
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_TRUE(xr_note_seen_and_answered(run, "note r_str_cannot_read_file: Cannot read " + settings +
                                                   ". Nothing was changed."))
        << run.output();
    EXPECT_TRUE(xr_wait_map(run)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
    ::chmod(settings.c_str(), 0600);
    EXPECT_EQ(XrTempRoot::read_file(settings), mine);
    EXPECT_FALSE(fs::exists(settings + ".damaged"));
}

} // namespace
