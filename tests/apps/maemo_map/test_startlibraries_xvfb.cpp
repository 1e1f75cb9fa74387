// A start that plays no sound and has no session bus loads neither the sound
// server's client library nor GConf's (nor what they bring).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <string>
#include <vector>

#include "navigator_run.h"

namespace {

// The files of the process's mappings whose names contain one of parts.
std::vector<std::string> mapped(pid_t pid, const std::vector<std::string>& parts)
{
    std::vector<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        for (const std::string& part : parts)
            if (line.find(part, slash) != std::string::npos)
                found.push_back(line.substr(slash));
    }
    return found;
}

TEST(StartLibrariesTest, SoundAndGConfLibrariesWaitUntilTheyAreNeeded)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    XrNavigatorRun run(root);
    run.start();
    ASSERT_TRUE(run.wait_screen(30, [](GdkPixbuf* pb) { return xr_is_land(xr_pixel(pb, 300, 150)); }))
        << run.output();
    const std::vector<std::string> found = mapped(run.pid, {"libpulse", "libsndfile", "libgconf", "libdbus-glib"});
    EXPECT_TRUE(found.empty()) << found.front();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
