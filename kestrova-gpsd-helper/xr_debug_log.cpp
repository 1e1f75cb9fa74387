/*
 * Builds each message as a whole line in memory, then hands it to put(), the one place that writes
 * and counts bytes, so the limit is checked before any of the line reaches the file. A full log or
 * a failed write sets m_stopped, which silences every later call.
 */
#include "kestrova-gpsd-helper/xr_debug_log.h"

#include <cstdarg>

XrDebugLog::~XrDebugLog()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

bool XrDebugLog::open(const std::string& path)
{
    if (m_file == nullptr && !path.empty())
        m_file = std::fopen(path.c_str(), "w");
    return m_file != nullptr;
}

void XrDebugLog::log(const char* format, ...)
{
    if (m_file == nullptr || m_stopped)
        return;
    std::string line = m_name + ": ";
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the pass that writes the text needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const std::size_t at = line.size();
        line.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(line.data() + at, static_cast<std::size_t>(n) + 1, format, again);
        line.pop_back(); // the terminating NUL
    }
    va_end(again);
    line += '\n';
    put(line.data(), line.size());
}

void XrDebugLog::put(const char* text, std::size_t length)
{
    // Messages leave xr_log_stop_room bytes free for the stop line: were that 100 and the limit
    // 1000, a message could end at byte 900 at most.
    if (m_written + static_cast<long long>(length) + xr_log_stop_room > m_limit) {
        m_stopped = true;
        char line[xr_log_stop_room];
        const int n = xr_log_stop_line(line, sizeof(line), (m_name + ": ").c_str(), m_limit);
        if (n > 0 && m_written + n <= m_limit) {
            std::fwrite(line, 1, static_cast<std::size_t>(n), m_file);
            std::fflush(m_file);
        }
        return;
    }
    if (std::fwrite(text, 1, length, m_file) != length || std::fflush(m_file) != 0) {
        m_stopped = true;
        return;
    }
    m_written += static_cast<long long>(length);
}
