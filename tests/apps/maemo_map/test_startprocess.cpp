// The navigator's first moments: SIGTERM while gtk_init still waits for the
// display ends the process at once with status 0; a settings file that
// cannot be read is left as it is, a damaged one put aside and replaced by
// the shipped one; the command-line options are recognised with case and
// accents folded.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "apps/maemo_map/xr_cardsetup.h"
#include "apps/maemo_map/xr_maemomapapp.h"
#include "navigator_run.h"
#include "support/xr_temp_root.h"

namespace fs = std::filesystem;

namespace {

// An X server that accepts connections and never answers: a client stays
// inside its connection set-up (gtk_init) for as long as the test wants.
class SilentDisplay {
public:
    SilentDisplay()
    {
        // The abstract socket of a display number no server uses (binding
        // it fails while one does); clients try it before the socket file.
        for (int n = 300; n < 400 && listener < 0; ++n) {
            const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(addr.sun_path + 1, name.c_str(), name.size());
            const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (bind(s, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(s, 4) == 0) {
                listener = s;
                display = ":" + std::to_string(n);
            } else {
                close(s);
            }
        }
    }
    ~SilentDisplay()
    {
        if (client >= 0)
            close(client);
        if (listener >= 0)
            close(listener);
    }
    // Waits for a client to connect (at most `seconds`, a guard only).
    bool wait_client(int seconds)
    {
        pollfd p = {listener, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) != 1)
            return false;
        client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return client >= 0;
    }

    std::string display;
    int listener = -1;
    int client = -1;
};

TEST(StartProcessTest, SigtermWhileGtkInitWaitsForTheDisplayEndsWithStatusZero)
{
    SilentDisplay silent;
    ASSERT_GE(silent.listener, 0);
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    XrNavigatorRun run(root);
    run.start({"DISPLAY=" + silent.display});
    ASSERT_TRUE(silent.wait_client(60)) << run.output();
    EXPECT_EQ(run.terminate(60), 0) << run.output();
    EXPECT_EQ(run.said("sigterm_handler"), 1) << run.output();
    // Nothing of the start-up after gtk_init has run.
    EXPECT_FALSE(fs::exists(root.dir() + "/home/user/.kestrova"));
}

// Runs fn in a child process that cannot pass over file permissions (the
// test may run as root); its result is the child's exit status.
int without_permission_override(const std::function<int()>& fn)
{
    const pid_t pid = fork();
    if (pid == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) == 0) {
            data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            syscall(SYS_capset, &header, data);
        }
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A settings file that cannot be opened is not damaged: left as it is, and
// said so. One longer than any settings file (a sparse 2 GB file) or not
// REGEDIT4 text is damaged: kept aside whole, without being read, and the
// shipped one takes its place, as it does for an empty one.
TEST(StartProcessTest, SettingsThatCannotBeReadAreLeftAndDamagedOnesPutAside)
{
    const std::string shipped = "REGEDIT4\n\n[\\settings]\nunits=0\n";
    const std::string mine = "REGEDIT4\n\n[\\settings]\nunits=1\n";
    struct Case {
        const char* what;
        std::string content;
        off_t sparse_size; // the file grown to this size without bytes
        mode_t mode;
        XrSettingsProblem::Kind problem;
        bool readable_now;
        const char* file_now; // null: the shipped settings
    };
    const Case cases[] = {
        {"unreadable", mine, 0, 0000, XrSettingsProblem::UNREADABLE, false, mine.c_str()},
        {"empty", "", 0, 0644, XrSettingsProblem::NONE, true, nullptr},
        {"readable", mine, 0, 0644, XrSettingsProblem::NONE, true, mine.c_str()},
        {"2 GB", mine, off_t(2) << 30, 0644, XrSettingsProblem::DAMAGED, true, nullptr},
        {"not REGEDIT4 text", "units=1\n", 0, 0644, XrSettingsProblem::DAMAGED, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XrTempRoot root;
        root.write_file("/usr/share/kestrova/settings.txt", shipped);
        setenv("HOME", "/home/user", 1);
        const std::string file = root.write_file("/home/user/.kestrova/settings.txt", c.content);
        if (c.sparse_size > 0) {
            ASSERT_EQ(truncate(file.c_str(), c.sparse_size), 0);
        }
        chmod(file.c_str(), c.mode);
        const int result = without_permission_override([] {
            bool first = true;
            XrSettingsProblem problem;
            const bool ok = xr_ensure_user_settings(first, &problem);
            return (ok ? 1 : 0) | (first ? 2 : 0) | (problem.kind << 2);
        });
        EXPECT_EQ(result, (c.readable_now ? 1 : 0) | (c.problem << 2)); // not a first start
        chmod(file.c_str(), 0644);
        EXPECT_EQ(XrTempRoot::read_file(file), c.file_now != nullptr ? std::string(c.file_now) : shipped);
        const std::string aside = file + ".damaged";
        EXPECT_EQ(fs::exists(aside), c.problem == XrSettingsProblem::DAMAGED);
        if (c.problem == XrSettingsProblem::DAMAGED) {
            EXPECT_EQ(fs::file_size(aside), c.sparse_size > 0 ? std::uintmax_t(c.sparse_size) : c.content.size());
        }
    }
}

// What a save cut off by a kill left beside the settings file goes at the
// next start; the settings stay.
TEST(StartProcessTest, TemporaryFilesOfCutOffSavesAreRemovedAtStart)
{
    XrTempRoot root;
    root.write_file("/usr/share/kestrova/settings.txt", "REGEDIT4\n");
    setenv("HOME", "/home/user", 1);
    const std::string mine = "REGEDIT4\n\n[\\settings]\nunits=1\n";
    const std::string file = root.write_file("/home/user/.kestrova/settings.txt", mine);
    const std::string cut_off = root.write_file("/home/user/.kestrova/settings.txt.a1B2c3", "REGEDIT4\n\n[\\set");
    const std::string other = root.write_file("/home/user/.kestrova/settings.txt.old", "kept");
    bool first = true;
    EXPECT_TRUE(xr_ensure_user_settings(first));
    EXPECT_FALSE(fs::exists(cut_off));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(XrTempRoot::read_file(file), mine);
}

TEST(StartProcessTest, OptionsAreComparedWithCaseAndAccentsFolded)
{
    struct Case {
        const char* argument;
        const char* option;
        bool same;
    };
    const Case cases[] = {
        {"--wizard", "--wizard", true},
        {"--WIZARD", "--wizard", true},
        {"--w\xc3\xad" "zard", "--wizard", true}, // i with acute accent, UTF-8
        {"--w\xcd" "zard", "--wizard", true},     // the same in Latin-1
        {"--No-Spl\xc3\xa2sh", "--no-splash", true},
        {"--wizar", "--wizard", false},
        {"--wizards", "--wizard", false},
        {"--wi\xc3\xa6" "ard", "--wizard", false}, // a different letter
        {"", "--wizard", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XrMaemoMapApp::is_option(c.argument, c.option), c.same) << c.argument;
}

} // namespace
