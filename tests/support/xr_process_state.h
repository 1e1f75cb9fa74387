// The state of a process, as /proc gives it.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

// The state letter of the process's main thread ('R' running, 'S' waiting,
// 'T' stopped, 'Z' ended but not yet waited for, ...); 'X' once it is gone.
inline char xr_process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return 'X';
    const std::size_t state = line.rfind(')') + 2;
    return state < line.size() ? line[state] : 'X';
}

// True once the process has ended (gone, or a zombie).
inline bool xr_process_ended(pid_t pid)
{
    const char state = xr_process_state(pid);
    return state == 'Z' || state == 'X';
}
