// What the whole-program benchmarks share: the build tree whose navigator
// runs, and a temporary root holding that tree's shipped files and an empty
// memory card.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace xr_bench {

// This build tree, or another one named by KESTROVA_BENCH_TREE (to time
// two builds side by side with one benchmark).
inline std::string build_dir()
{
    const char* other = std::getenv("KESTROVA_BENCH_TREE");
    return other != nullptr && *other != '\0' ? other : XR_BUILD_DIR;
}

// This build's navigator, then each named in XR_BENCH_NAVIGATORS
// (path:path), to run side by side.
inline std::vector<std::string> navigators()
{
    std::vector<std::string> out{build_dir() + "/apps/maemo_map/kestrova-navigator"};
    if (const char* others = std::getenv("XR_BENCH_NAVIGATORS")) {
        std::istringstream in(others);
        for (std::string path; std::getline(in, path, ':');)
            if (!path.empty())
                out.push_back(path);
    }
    return out;
}

class Root {
public:
    Root()
    {
        namespace fs = std::filesystem;
        std::string templ = (fs::temp_directory_path() / "xr-bench-XXXXXX").string();
        dir = mkdtemp(templ.data());
        fs::create_directories(dir + "/usr/share");
        fs::create_directories(dir + "/media/mmc2");
        fs::copy(build_dir() + "/stage/usr/share", dir + "/usr/share", fs::copy_options::recursive);
    }
    ~Root() { std::filesystem::remove_all(dir); }
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;
    std::string dir;
};

// In a child about to run a program: its output and errors go nowhere.
inline void silence_output()
{
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0)
        return;
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO)
        close(null);
}

// One xdotool command against the benchmark's display.
inline void xdo(const std::string& args) { (void)std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// The main menu's View, 3D view, through the X server.
inline void choose_3d_view()
{
    xdo("search --onlyvisible --classname kestrova-navigator windowfocus --sync");
    xdo("key F4");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    xdo("key --delay 80 Down Down Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    xdo("key Return");
}

} // namespace xr_bench
