// A second start of the navigator brings the running one to the top and
// ends at once, before it touches any file of the running one; two starts
// at once are one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "navigator_run.h"

namespace {

namespace fs = std::filesystem;

// The files of a folder with their contents.
std::map<std::string, std::string> folder_files(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        files[it->path().filename().string()] = XrTempRoot::read_file(it->path().string());
    return files;
}

bool is_green(const XrRgb& c) { return c.r < 30 && c.g > 200 && c.b < 30; }

void pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (gtk_events_pending())
            gtk_main_iteration();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(SecondStartTest, RaisesTheRunningWindowAndEndsWithZero)
{
    XrSessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    XrNavigatorRun first(root);
    first.start();
    ASSERT_TRUE(first.wait_screen(30, [](GdkPixbuf* pb) { return xr_is_land(xr_pixel(pb, 300, 150)); }))
        << first.output();

    // Another program's green window, full screen, hides the navigator.
    GtkWidget* cover = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_fullscreen(GTK_WINDOW(cover));
    gtk_window_resize(GTK_WINDOW(cover), 800, 480);
    GdkColor green = {0, 0, 0xFFFF, 0};
    gtk_widget_modify_bg(cover, GTK_STATE_NORMAL, &green);
    gtk_widget_show(cover);
    pump(500);
    ASSERT_TRUE(first.wait_screen(10, [](GdkPixbuf* pb) { return is_green(xr_pixel(pb, 300, 150)); }));

    // The running one's folder as the second start finds it: a save of its
    // settings under way (the temporary file of the new ones, the old file
    // already gone). The second start leaves it as it is.
    const std::string folder = root.dir() + "/home/user/.kestrova";
    root.write_file("/home/user/.kestrova/settings.txt.a1B2c3", "REGEDIT4\n\n[\\set");
    fs::rename(folder + "/settings.txt", root.dir() + "/settings.txt.kept");
    const std::map<std::string, std::string> before = folder_files(folder);
    XrNavigatorRun second(root);
    second.start();
    EXPECT_EQ(second.wait_exit(30), 0) << second.output();
    EXPECT_EQ(folder_files(folder), before);
    fs::remove(folder + "/settings.txt.a1B2c3");
    fs::rename(root.dir() + "/settings.txt.kept", folder + "/settings.txt");
    pump(200);
    EXPECT_TRUE(first.wait_screen(10, [](GdkPixbuf* pb) { return xr_is_land(xr_pixel(pb, 300, 150)); }))
        << first.output();
    gtk_widget_destroy(cover);
    EXPECT_EQ(first.terminate(), 0) << first.output();
}

// Two starts at once on a first start: one runs and the other ends with 0
// at the single-instance check, so that the settings are copied once and
// whole. (When both copied them, under one temporary name, one of the two
// failed to rename it in 4 of 9 tries.)
TEST(SecondStartTest, TwoStartsAtOnceAreOne)
{
    XrSessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    constexpr int tries = 8;
    int failed = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        SCOPED_TRACE(attempt);
        XrTempRoot root;
        root.make_dirs("/media/mmc2");
        XrNavigatorRun a(root, "a.log"), b(root, "b.log");
        // Shipped settings of half a megabyte: a copy of them takes a while.
        const std::string shipped = root.dir() + "/usr/share/kestrova/settings.txt";
        std::ofstream(shipped, std::ios::app) << "\n[\\padding]\n" << std::string(512 * 1024, ';') << "\n";
        a.start();
        b.start();
        // One ends at once; the other runs on.
        int status = -1;
        XrNavigatorRun* running = nullptr;
        for (int i = 0; i < 60 && running == nullptr; ++i) {
            if ((status = a.wait_exit(1)) != -1)
                running = &b;
            else if ((status = b.wait_exit(1)) != -1)
                running = &a;
        }
        ASSERT_NE(running, nullptr) << a.output() << b.output();
        EXPECT_EQ(status, 0) << a.output() << b.output();
        // The settings copied whole, and nothing beside them.
        const std::string folder = root.dir() + "/home/user/.kestrova";
        const std::map<std::string, std::string> copied = {
            {"settings.txt", XrTempRoot::read_file(root.dir() + "/usr/share/kestrova/settings.txt")}};
        const bool whole = xr_run_loop_until([&] { return folder_files(folder) == copied; }, 30);
        const std::string out = a.output() + b.output();
        const bool clean = out.find("cannot rename") == std::string::npos;
        EXPECT_TRUE(whole) << out;
        EXPECT_TRUE(clean) << out;
        failed += !whole || !clean;
        EXPECT_EQ(running->terminate(), 0) << out;
    }
    std::printf("two starts at once: the settings copy failed in %d of %d tries\n", failed, tries);
}

} // namespace
