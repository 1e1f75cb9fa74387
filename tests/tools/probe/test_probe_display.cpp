// kestrova-probe's private X server (started when there is no display) ends
// with the probe however the probe ends, and never holds the probe's output
// open: a reader of that output sees its end when the probe is killed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/xr_process_state.h"

namespace {

// The pid of a child of `parent` whose command is `name`, or -1.
pid_t child_named(pid_t parent, const std::string& name)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return -1;
    pid_t found = -1;
    while (dirent* e = readdir(proc)) {
        // Entries that are not processes, such as "self", give 0 here and are skipped.
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command stands in parentheses and may hold some itself, so it runs from the first
        // '(' to the last ')': "12 (a) b) S 7" gives "a) b", state S and parent 7.
        const size_t close = line.rfind(')');
        const size_t open = line.find('(');
        // A process that ended since readdir leaves the line empty and is passed over.
        if (close == std::string::npos || open == std::string::npos)
            continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        int ppid = 0;
        char state = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && comm == name) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

// Calls done every 20 ms until it holds or the time is up; it is called at least once, even for 0
// seconds.
template <class F>
bool wait_until(F done, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(ProbeDisplay, APrivateServerEndsWithAKilledProbeAndHoldsNoOutput)
{
    const char* stage = std::getenv("XR_STAGE_DIR");
    ASSERT_NE(stage, nullptr);
    const std::string map = std::string(stage) + "/usr/share/kestrova/atlantis";
    const std::string probe = std::string(XR_TEST_BINARY_DIR) + "/tools/probe/kestrova-probe";
    int out[2];
    // Both ends close on exec, but the copies dup2 makes do not, so the probe holds the pipe only
    // as its stdout and stderr.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        unsetenv("DISPLAY");
        execl(probe.c_str(), probe.c_str(), "render", map.c_str(), "--center", "31,-24", "--scale", "7650",
              "--frames", "1000000", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // With this write end open, the read below would never see the end of the output.
    close(out[1]);
    pid_t server = -1;
    // A probe that ends early stops the wait too, with server still -1. The pid is kept because
    // the server has another parent once the probe is gone.
    const bool started = wait_until([&] { return (server = child_named(pid, "Xvfb")) > 0 || xr_process_ended(pid); }, 120);
    ASSERT_TRUE(started && server > 0) << "no private X server";
    // SIGKILL cannot be caught, so the probe gets no chance to stop its server itself.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    // The output ends: nothing else holds the pipe open.
    bool eof = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!eof && std::chrono::steady_clock::now() < end) {
        pollfd p{out[0], POLLIN, 0};
        // The short timeout lets the loop check its deadline. A closed pipe also wakes poll, and
        // read gives 0 only after the remaining output is drained.
        if (poll(&p, 1, 100) > 0) {
            char buffer[4096];
            eof = read(out[0], buffer, sizeof buffer) == 0;
        }
    }
    close(out[0]);
    EXPECT_TRUE(eof) << "the probe's output stayed open";
    EXPECT_TRUE(wait_until([&] { return xr_process_ended(server); }, 60)) << "the X server outlived the probe";
    if (!xr_process_ended(server))
        kill(server, SIGKILL);
}

} // namespace
