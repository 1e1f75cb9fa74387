// The gpsd helper's debug trace on the memory card: one line per message,
// "<program>: <message>", flushed at once. Silent while not open. It takes
// at most its limit: then one line says it stopped and nothing more is
// written.
#pragma once

#include <cstdio>
#include <string>

#include "kestrova-gpsd-helper/xr_log_bound.h"

class XrDebugLog {
public:
    XrDebugLog() = default;
    XrDebugLog(const XrDebugLog&) = delete;
    XrDebugLog& operator=(const XrDebugLog&) = delete;
    ~XrDebugLog();

    void set_program_name(const std::string& name) { m_name = name; }
    // Opens (and empties) the log; false when it cannot be opened.
    bool open(const std::string& path);
    bool is_open() const { return m_file != nullptr; }
    // The bytes the log may take, its stop line included.
    void set_limit(long long limit) { m_limit = limit; }
    bool stopped() const { return m_stopped; }

    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void put(const char* text, std::size_t length);

    std::string m_name;
    FILE* m_file = nullptr;
    long long m_limit = xr_log_file_bound;
    long long m_written = 0;
    bool m_stopped = false;
};
