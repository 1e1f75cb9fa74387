// Whole-program drives against the loopback service server
// (tools/servicesim): the server process, the user's settings that point
// the navigator at it, and the prompts heard in the sound capture folder.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "apps/oggvorbis/xr_oggvorbisfile.h"
#include "common/audio/xr_audiofile.h"
#include "common/audio/xr_wavreader.h"
#include "navigator_run.h"
#include "support/xr_server_port.h"

namespace servicesim_drive {

using Bytes = std::vector<BYTE>;

// The voice folder on the demo card after start-up.
inline const char* const card_voice = "/media/mmc2/map/kestrova/sounds/sound_eng";

// A jam on the demo route: the route to jam_destination passes the junction
// 637 m from the track's start (where it leaves South-West Boulevard), which
// the car reaches well after the server's retry (it refuses the first
// exchange, and the service tries again on its timer).
inline const char* const jam_destination = "30.9965,-24.0035";
inline const char* const jam_scenario = "fail 1\n"
                                        "0 jam 1 30.9949 -24.0064 101 15 Stationary traffic\n";

// The jam icon's colour (purple).
inline bool is_jam(const XrRgb& c) { return std::abs(c.r - 150) < 12 && c.g < 20 && std::abs(c.b - 190) < 12; }

// Pixels of the jam icon's colour on the screen.
inline int jam_pixels(GdkPixbuf* pb)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x)
            n += is_jam(pb_px.at(x, y)) ? 1 : 0;
    return n;
}

// servicesim.py playing the scenario on a free loopback port (port stays 0
// when it does not start), ended with the object.
class ServiceServer {
public:
    // With a log path the server's messages (a line per request) go there.
    ServiceServer(const std::string& dir, const std::string& scenario, const std::vector<std::string>& extra = {},
                  const std::string& log = std::string())
    {
        std::ofstream(dir + "/test.scenario") << scenario;
        std::vector<std::string> args = {"python3",
                                         XrNavigatorRun::source("tools/servicesim/servicesim.py"),
                                         XrNavigatorRun::binary("tools/servicesim/servicesim-answer"),
                                         dir + "/test.scenario",
                                         dir + "/state",
                                         "--port-file",
                                         dir + "/port"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = fork();
        if (pid == 0) {
            if (!log.empty()) {
                const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(fd, 2);
            }
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        port = xr_wait_server_port(dir + "/port", pid);
    }
    ~ServiceServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;
    int port = 0;

private:
    pid_t pid = -1;
};

// The user's settings: the shipped ones with the given keys replaced (each
// key must be there). False when a key is missing.
inline bool write_user_settings(const XrTempRoot& root, const std::vector<std::pair<std::string, std::string>>& values)
{
    const std::string home = root.make_dirs("/home/user/.kestrova");
    std::string settings = XrTempRoot::read_file(XrTempRoot::stage_dir() + "/usr/share/kestrova/settings.txt");
    for (const auto& [key, value] : values) {
        const std::size_t at = settings.find("\n" + key + "=");
        if (at == std::string::npos)
            return false;
        const std::size_t end = settings.find('\n', at + 1);
        settings.replace(at + 1, end - at - 1, key + "=" + value);
    }
    std::ofstream(home + "/settings.txt") << settings;
    return true;
}

// The navigator under test against a loopback service server: the demo
// drive's set-up, and serve() starting the server on the demo map with the
// user's settings naming it.
class XrServiceDriveTest : public XrDemoDriveTest {
protected:
    ::testing::AssertionResult serve(const std::string& scenario, const std::vector<std::string>& server_args = {},
                                     const std::vector<std::pair<std::string, std::string>>& settings = {})
    {
        std::vector<std::string> args = {"--map", XrTempRoot::stage_dir() + "/usr/share/kestrova/atlantis"};
        args.insert(args.end(), server_args.begin(), server_args.end());
        server = std::make_unique<ServiceServer>(root.make_dirs("/services"), scenario, args);
        if (server->port == 0)
            return ::testing::AssertionFailure() << "the service server did not start";
        std::vector<std::pair<std::string, std::string>> values = {{"address", "127.0.0.1"},
                                                                   {"httpport", std::to_string(server->port)}};
        values.insert(values.end(), settings.begin(), settings.end());
        if (!write_user_settings(root, values))
            return ::testing::AssertionFailure() << "a settings key is missing";
        return ::testing::AssertionSuccess();
    }

    // Starts the navigator with the car at the demo track's start and a
    // route to the destination, driven along the route (a track of one
    // point); its prompts go to the returned capture folder.
    std::string start_parked_drive(const std::string& destination)
    {
        const std::string parked = xr_write_parked_track(root, xr_track_start(track));
        const std::string capture = root.make_dirs("/capture");
        run.start({"KESTROVA_DRIVE_TRACK=" + parked, "KESTROVA_DRIVE_DESTINATION=" + destination,
                   "KESTROVA_ESD_CAPTURE=" + capture});
        return capture;
    }

    std::unique_ptr<ServiceServer> server;
};

inline void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// Waits until the program's output holds the text.
inline bool wait_output(const XrNavigatorRun& run, const std::string& text, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (run.output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Waits until the program's output holds the text, and meanwhile gathers
// the titles of the visible windows into `titles` (a banner stays three
// seconds: one shown as the line is written may be gone when the line is
// read).
inline bool wait_output_and_titles(const XrNavigatorRun& run, const std::string& text, int seconds,
                                   std::set<std::string>& titles)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        for (const XrXWindow& w : xr_viewable_windows())
            if (!w.title.empty())
                titles.insert(w.title);
        if (run.output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Whether a visible window is named `text` (read through the X server, for
// up to thirty seconds: a loaded machine takes long); the names seen go to
// `names`, "|"-separated.
inline bool wait_window_named(const std::string& text, std::string& names)
{
    for (int i = 0; i < 300; ++i) {
        names.clear();
        for (const XrXWindow& w : xr_viewable_windows()) {
            if (w.title.empty())
                continue;
            names += w.title + "|";
            if (w.title == text)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Services, then its third entry "Update safety cameras", as a person
// selects it: the menu key, arrows and Return through the X server.
// The menu holds the keyboard once it is on screen: the keys reach it, and
// its submenu, in order.
inline void select_camera_update()
{
    ASSERT_TRUE(xr_press_menu_key());
    xdo("key --delay 80 Down Down Down Down Down Right Down Down Return");
}

inline Bytes samples_of(const BYTE* data, std::size_t size)
{
    XrWavInfo info;
    if (data == nullptr || XrWavReader::parse(data, size, info) != XrWavReader::OK)
        return {};
    return Bytes(data + info.data_offset, data + info.data_offset + info.data_size);
}

// The named prompts of the voice folder as the player loads them.
inline std::map<std::string, Bytes> load_prompts(const std::string& folder, const std::vector<std::string>& names)
{
    XrOggVorbisFile::install();
    std::map<std::string, Bytes> prompts;
    for (const std::string& name : names) {
        std::unique_ptr<XrAudioFile> file =
            XrAudioFile::create_for_file(XrString((folder + "/" + name + ".ogg").c_str()), 8);
        if (file != nullptr)
            prompts[name] = samples_of(file->get_data(), file->get_size());
    }
    return prompts;
}

// The prompts among `prompts` found in the played samples (a prompt may be
// joined with others into one sample), in playing order.
inline std::vector<std::string> heard(const std::string& capture, const std::map<std::string, Bytes>& prompts)
{
    std::vector<std::string> out;
    std::istringstream log(XrTempRoot::read_file(capture + "/esd.log"));
    std::string line;
    while (std::getline(log, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string f; std::getline(split, f, '\t');)
            fields.push_back(f);
        if (fields.size() != 7 || fields[1] != "play")
            continue;
        const std::string wav = XrTempRoot::read_file(capture + "/" + fields[2]);
        const Bytes samples = samples_of(reinterpret_cast<const BYTE*>(wav.data()), wav.size());
        // The prompts of a joined sample in the order they play.
        std::vector<std::pair<std::ptrdiff_t, std::string>> found;
        for (const auto& [name, data] : prompts) {
            if (data.empty())
                continue;
            // memmem: std::search compares a sample at a time.
            const void* at = memmem(samples.data(), samples.size(), data.data(), data.size());
            if (at != nullptr)
                found.emplace_back(static_cast<const BYTE*>(at) - samples.data(), name);
        }
        std::sort(found.begin(), found.end());
        for (const auto& f : found)
            out.push_back(f.second);
    }
    return out;
}


} // namespace servicesim_drive
