// The sound server's library, opened when the first connection needs it.
#include "platform/esd/xr_pulselibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/esd/esd.h"

namespace {

// Carries the library name from the parent test to the child process; being set at all is what
// lets the child case run.
const char* const missing_env = "XR_ESD_MISSING_LIBRARY";

TEST(PulseLibraryTest, LoadsEveryFunctionOfTheLibrary)
{
    std::string error;
    const std::optional<XrPulseLibrary> lib = XrPulseLibrary::load(XrPulseLibrary::default_name, error);
    // An ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(lib.has_value()) << error;
    EXPECT_NE(lib->simple_new, nullptr);
    EXPECT_NE(lib->simple_free, nullptr);
    EXPECT_NE(lib->simple_write, nullptr);
    EXPECT_NE(lib->simple_drain, nullptr);
    EXPECT_NE(lib->simple_flush, nullptr);
    ASSERT_NE(lib->usec_to_bytes, nullptr);
    pa_sample_spec format{PA_SAMPLE_S16NE, 22050, 2};
    // One second is 22050 frames of two channels with two bytes each, 88200 bytes.
    EXPECT_EQ(lib->usec_to_bytes(1000000, &format), 22050u * 4);
}

TEST(PulseLibraryTest, ALibraryThatCannotServeIsRefusedWithItsReason)
{
    // The two cases fail at different steps: the first library can't be opened, the second opens
    // but lacks the functions looked up.
    const struct {
        const char* name;
        const char* reason; // a part of the error
    } cases[] = {
        {"libkestrova-no-such-sound.so.0", "libkestrova-no-such-sound.so.0"},
        {"libz.so.1", "libz.so.1: no function pa_simple_new"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(XrPulseLibrary::load(c.name, error).has_value()) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Run by WithoutTheLibraryNothingPlaysAndTheLogSaysWhy in a process of its
// own (the library is looked for once a process).
TEST(PulseLibraryChild, OpensWithoutTheLibrary)
{
    const char* name = std::getenv(missing_env);
    if (name == nullptr)
        GTEST_SKIP() << "run by WithoutTheLibraryNothingPlaysAndTheLogSaysWhy";
    unsetenv(ESD_CAPTURE_ENV);
    // Must come before the first open, which is when the library is looked for.
    XrPulseLibrary::use_name(name);
    EXPECT_EQ(esd_open_sound(nullptr), -1);
    EXPECT_EQ(XrPulseLibrary::get(), nullptr);
    // The second try fails as well and must add no further log line; the parent test counts them.
    EXPECT_EQ(esd_open_sound(nullptr), -1);
}

TEST(PulseLibraryTest, WithoutTheLibraryNothingPlaysAndTheLogSaysWhy)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's error output goes into the pipe, so the parent can read the log line.
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        setenv(missing_env, "libkestrova-no-such-sound.so.0", 1);
        // The one case runs whatever shard of the program this one is.
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        // A fresh start of the same program gives the child a process in which the library has not
        // been looked for yet.
        execl(self.c_str(), self.c_str(), "--gtest_filter=PulseLibraryChild.OpensWithoutTheLibrary", nullptr);
        // Reached only when execl fails; 127 then fails the exit status check in the parent.
        _exit(127);
    }
    // While the parent held a write end open, its read would never see the end of the pipe.
    close(out[1]);
    std::string log;
    char buffer[512];
    // Ends at 0, when the child's side is closed. A negative result, such as an interrupted read,
    // is tried again.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            log.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    // Waited for only after the pipe is drained: a child blocked on a full pipe could not exit.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    // One line for both attempts, naming the library.
    const std::string line = "esd: no sound server library, nothing is played (";
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // Searching on from just behind the first match finds a second line if there is one.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    EXPECT_NE(log.find("libkestrova-no-such-sound.so.0", at), std::string::npos) << log;
}

} // namespace
