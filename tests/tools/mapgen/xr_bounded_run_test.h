// Test helper: runs a program of the build with its memory bounded, and
// tells what it printed, how it ended, its peak resident memory and the
// processor time it took (the kernel's figures, which a busy machine does
// not stretch as it does the wall clock). The peak is the program's own
// high-water mark, read as it exits (it is traced for that): the rusage of
// a child carries the peak of the test process it was forked from.
#pragma once

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/base/xr_sanitizer.h"

extern char** environ;

struct XrBoundedRun {
    int status = -1; // the exit status; -1 when it did not exit (a signal ended it)
    int signal = 0;  // the signal that ended it, else 0
    std::string out; // standard output and standard error
    double peak_mb = 0;
    double cpu_s = 0;
};

// VmHWM of a process, in MB; 0 when it cannot be read.
inline double xr_high_water_mb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Runs argv (the program first) with its memory bounded at limit_mb: its
// address space, or under AddressSanitizer (whose shadow memory alone
// passes any such bound) its resident memory, which the sanitizer watches
// and ends the program past it, as out of memory.
inline XrBoundedRun xr_run_bounded(const std::vector<std::string>& argv, long limit_mb)
{
    XrBoundedRun r;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The environment, made before the fork (the child only execs).
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        if (!XR_ADDRESS_SANITIZER || std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0)
            env_text.emplace_back(*e);
    if (XR_ADDRESS_SANITIZER) {
        const char* options = std::getenv("ASAN_OPTIONS");
        // The leak check cannot run under the tracer.
        env_text.push_back("ASAN_OPTIONS=" + std::string(options != nullptr ? options : "") +
                           ":detect_leaks=0:hard_rss_limit_mb=" + std::to_string(limit_mb));
    }
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return r;
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        if (!XR_ADDRESS_SANITIZER) {
            const rlim_t bytes = static_cast<rlim_t>(limit_mb) << 20;
            const rlimit bound{bytes, bytes};
            setrlimit(RLIMIT_AS, &bound);
        }
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    close(out[1]);
    // The output is read on while the program is stopped for the tracer.
    std::thread reader([&r, fd = out[0]] {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            r.out.append(buf, static_cast<size_t>(n));
        }
        close(fd);
    });
    int st = 0;
    rusage usage{};
    bool traced = false;
    for (;;) {
        if (wait4(pid, &st, 0, &usage) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (!WIFSTOPPED(st))
            break;
        int deliver = WSTOPSIG(st);
        if (deliver == SIGTRAP && !traced) {
            // Stopped at its exec: from here on also as it exits.
            traced = true;
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
            deliver = 0;
        } else if (st >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
            r.peak_mb = xr_high_water_mb(pid);
            deliver = 0;
        }
        ptrace(PTRACE_CONT, pid, nullptr, deliver);
    }
    reader.join();
    if (r.peak_mb == 0) // not traced: the kernel's figure, with the test's own peak in it
        r.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    r.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return r;
}
