// SIGTERM while a prompt is being decoded off the main loop: the decoding
// thread ends before the process's exit destroys the static data it reads,
// so the navigator ends with status 0 and no sanitizer report, each time.
// The lead-in prompt of the card's voice set is a long Ogg file, so its
// decoding is still running when the signal arrives: the test waits until
// the decoding thread has the file open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "navigator_run.h"
#include "tools/mapgen/ogg_writer.h"

namespace fs = std::filesystem;

namespace {

// Reached from the demo track's start by a route with a start prompt.
const char* const destination = "30.9965,-24.0035";
const char* const card_voice = "/media/mmc2/map/kestrova/sounds/sound_eng";

// Whether the process has a file of that path open.
bool has_open(pid_t pid, const std::string& path)
{
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code read_ec;
        if (fs::read_symlink(fd.path(), read_ec) == path)
            return true;
    }
    return false;
}

// Noise of `seconds` at 44.1 kHz: it compresses badly, so the file is large
// and its checks and decoding take long.
XrWavDef noise(std::uint32_t seconds)
{
    XrWavDef def;
    def.rate = 44100;
    def.samples.resize(std::size_t(def.rate) * seconds * 2);
    std::uint32_t x = 12345;
    for (BYTE& b : def.samples) {
        x = x * 1103515245u + 12345u;
        b = BYTE(x >> 24);
    }
    return def;
}

class PromptExitTest : public XrDemoDriveTest {};

TEST_F(PromptExitTest, SigtermWhileAPromptIsDecodedEndsWithStatusZero)
{
    // The shipped voice set on the card, its lead-in a long prompt.
    const std::string voice = root.dir() + card_voice;
    fs::create_directories(voice);
    fs::copy(XrTempRoot::stage_dir() + "/usr/share/kestrova/sounds/english", voice, fs::copy_options::recursive);
    const std::string lead_in = voice + "/delay.ogg";
    ASSERT_TRUE(write_ogg_file(lead_in, noise(300), 10)) << "oggenc";
    ASSERT_GT(fs::file_size(lead_in), 8u << 20);

    const std::string parked = xr_write_parked_track(root, xr_track_start(track));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        run.start({"KESTROVA_DRIVE_TRACK=" + parked, std::string("KESTROVA_DRIVE_DESTINATION=") + destination});
        const pid_t pid = run.pid;
        // The route's start prompt is being decoded: the thread has the lead-in open.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (!has_open(pid, lead_in) && !run.exited() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(has_open(pid, lead_in)) << "the lead-in was never decoded\n" << run.output();
        const int status = run.terminate(300);
        const std::string out = run.output();
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
        if (HasFailure())
            break;
    }
}

} // namespace
