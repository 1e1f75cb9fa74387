// The navigator's first moments: SIGTERM while gtk_init still waits for the
// display ends the process at once with status 0; a settings file that
// cannot be read is replaced by the shipped one; the command-line options
// are recognised with case and accents folded.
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

TEST(StartProcessTest, SettingsThatCannotBeReadAreReplacedByTheShippedOnes)
{
    const std::string shipped = "REGEDIT4\n\n[\\settings]\nunits=0\n";
    struct Case {
        const char* what;
        const char* content;
        mode_t mode;
        bool replaced;
    };
    const Case cases[] = {
        {"unreadable", "REGEDIT4\n\n[\\settings]\nunits=1\n", 0000, true},
        {"empty", "", 0644, true},
        {"readable", "REGEDIT4\n\n[\\settings]\nunits=1\n", 0644, false},
    };
    for (const Case& c : cases) {
        XrTempRoot root;
        root.write_file("/usr/share/kestrova/settings.txt", shipped);
        setenv("HOME", "/home/user", 1);
        const std::string file = root.write_file("/home/user/.kestrova/settings.txt", c.content);
        chmod(file.c_str(), c.mode);
        const int result = without_permission_override([] {
            bool first = true;
            const bool ok = xr_ensure_user_settings(first);
            return (ok ? 1 : 0) | (first ? 2 : 0);
        });
        EXPECT_EQ(result, 1) << c.what; // a readable file now; not a first start
        chmod(file.c_str(), 0644);
        EXPECT_EQ(XrTempRoot::read_file(file), c.replaced ? shipped : c.content) << c.what;
    }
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
