// Loopback TCP ports for servers that a test starts as child processes
// (gpsd): a port kept from other programs until the server has it, and a
// check that the server itself, not another program, listens on it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/xr_process_state.h"

namespace xr_test {

// A port held bound but not listening on 127.0.0.1 and, where the machine has
// it, on ::1, with SO_REUSEADDR. Connections to it are refused, the kernel
// gives it to no other bind() to port 0 nor to an outgoing connection, and a
// server that binds it with SO_REUSEADDR (gpsd does) can listen on it.
class XrReservedPort {
public:
    XrReservedPort()
    {
        for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
            release();
            sockaddr_in v4{};
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof(v4);
            m_v4 = bound_socket(AF_INET, &v4, sizeof(v4));
            if (m_v4 < 0 || getsockname(m_v4, reinterpret_cast<sockaddr*>(&v4), &len) != 0)
                continue;
            sockaddr_in6 v6{};
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            v6.sin6_port = v4.sin_port;
            m_v6 = bound_socket(AF_INET6, &v6, sizeof(v6));
            // The same port on ::1 may be another program's: take another one.
            if (m_v6 < 0 && errno == EADDRINUSE)
                continue;
            m_port = ntohs(v4.sin_port);
        }
    }

    ~XrReservedPort() { release(); }
    XrReservedPort(const XrReservedPort&) = delete;
    XrReservedPort& operator=(const XrReservedPort&) = delete;

    // 0 when no port could be had.
    int port() const { return m_port; }
    // Whether it is held on ::1 too (the machine has IPv6 loopback).
    bool ipv6() const { return m_v6 >= 0; }

private:
    static int bound_socket(int family, const void* addr, socklen_t len)
    {
        const int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return -1;
        const int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (family == AF_INET6)
            setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        if (bind(s, static_cast<const sockaddr*>(addr), len) != 0) {
            const int err = errno;
            close(s);
            errno = err;
            return -1;
        }
        return s;
    }

    void release()
    {
        for (int* fd : {&m_v4, &m_v6}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }

    int m_v4 = -1;
    int m_v6 = -1;
    int m_port = 0;
};

// Who listens on a loopback TCP port.
enum class XrPortListener {
    NONE_YET, // nobody, or the process tree has not bound every address yet
    OURS,     // only `pid` or its descendants, on IPv4 and (if asked) on IPv6
    FOREIGN,  // another program
};

namespace loopback_port_detail {

// The inodes of the sockets listening on `port` in /proc/net/tcp or tcp6.
inline std::set<std::string> listeners(const char* table, int port)
{
    std::set<std::string> inodes;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const size_t colon = local.rfind(':');
        if (state == "0A" && colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
            inodes.insert(inode);
    }
    return inodes;
}

// `pid` and its descendants' socket inodes, added to `inodes`.
inline void tree_sockets(pid_t pid, std::set<std::string>& inodes)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;)
            tree_sockets(child, inodes);
    }
}

} // namespace loopback_port_detail

inline XrPortListener xr_port_listener(pid_t pid, int port, bool ipv6)
{
    using namespace loopback_port_detail;
    const std::set<std::string> v4 = listeners("/proc/net/tcp", port);
    const std::set<std::string> v6 = listeners("/proc/net/tcp6", port);
    std::set<std::string> ours;
    tree_sockets(pid, ours);
    for (const auto* table : {&v4, &v6})
        for (const auto& inode : *table)
            if (!ours.count(inode))
                return XrPortListener::FOREIGN;
    return !v4.empty() && (!ipv6 || !v6.empty()) ? XrPortListener::OURS : XrPortListener::NONE_YET;
}

// Waits until `pid` or its descendants listen on `port`, or another program
// does, or `pid` has ended; NONE_YET when it ended or after `timeout`.
inline XrPortListener xr_wait_port_listener(pid_t pid, const XrReservedPort& port,
                                            std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const XrPortListener who = xr_port_listener(pid, port.port(), port.ipv6());
        if (who != XrPortListener::NONE_YET)
            return who;
        if (xr_process_ended(pid) || std::chrono::steady_clock::now() >= end)
            return XrPortListener::NONE_YET;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace xr_test
