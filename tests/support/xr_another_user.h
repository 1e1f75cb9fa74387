// Tests run as root, who passes over file permissions: a process made
// unable to (also across exec, through the bounding set) meets a file it
// has no permission for as any other user does.
#pragma once

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// In a child about to exec the program (or the launcher that runs it).
inline void xr_drop_permission_override()
{
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) == 0) {
        const unsigned keep = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        data[0].effective &= keep;
        data[0].permitted &= keep;
        data[0].inheritable &= keep;
        syscall(SYS_capset, &header, data);
    }
}

// Whether a program started after xr_drop_permission_override cannot open
// path (false where the machine does not let the test drop the override).
inline bool xr_unreadable_for_another_user(const std::string& path)
{
    const pid_t child = fork();
    if (child == 0) {
        xr_drop_permission_override();
        execl("/bin/cat", "cat", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    waitpid(child, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 1;
}
