// The port a test server started as a child process writes to its port file
// once it listens: waited for until it is there or the server has ended
// (a loaded machine may take long to start an interpreter).
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

// 0 when the server ended (or two minutes passed) without a port; a server
// that ended is reaped.
inline int xr_wait_server_port(const std::string& port_file, pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < end) {
        int port = 0;
        std::ifstream in(port_file);
        if (in >> port && port > 0)
            return port;
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return 0;
}
