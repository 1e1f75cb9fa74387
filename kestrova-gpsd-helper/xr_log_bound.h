// The bounds of the helpers' logs on the memory card: each log file stops at
// its bound with a line saying so, and the log folder (with its debug
// folder) keeps under its own bound by giving up the oldest logs of the
// helpers. Header-only: the serial NMEA helper uses it too.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Bytes one log file takes, its stop line included.
constexpr long long xr_log_file_bound = 8LL << 20;
// Bytes the log folder and its debug folder hold together.
constexpr long long xr_log_folder_bound = 32LL << 20;
// Room kept in each file for the line that says it stopped.
constexpr long long xr_log_stop_room = 128;

// The line a log ends with at its bound ("prefix" before it, a line end
// after), into `out`; its length.
inline int xr_log_stop_line(char* out, std::size_t size, const char* prefix, long long bound)
{
    const int n =
        std::snprintf(out, size, "%slog stopped: it reached its bound of %lld bytes\n", prefix, bound);
    return n > 0 && static_cast<std::size_t>(n) < size ? n : 0;
}

// What making room in the log folder did.
struct XrLogRoom {
    long long bytes = 0;              // what the new logs may take together
    std::vector<std::string> removed; // the old logs given up, oldest first
};

// Makes room in `folder` (the card's log folder) for new logs of `wanted`
// bytes: while the files of the folder and of its "debug" folder, with
// `wanted`, pass the folder bound, the oldest log of the helpers ("nmea-*"
// in the folder, "gpsd-*" in "debug") is removed. Other files are never
// touched; when they leave too little room the new logs get what is left.
// Nothing happens without the folder.
inline XrLogRoom xr_make_log_room(const std::string& folder, long long wanted)
{
    namespace fs = std::filesystem;
    struct Log {
        fs::file_time_type time;
        fs::path path;
        long long size;
    };
    XrLogRoom room;
    room.bytes = wanted;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return room;
    long long held = 0;
    std::vector<Log> logs;
    const struct {
        const char* sub;
        const char* prefix;
    } places[] = {{"", "nmea-"}, {"debug", "gpsd-"}};
    for (const auto& place : places) {
        const fs::path dir = *place.sub != '\0' ? fs::path(folder) / place.sub : fs::path(folder);
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code entry_ec;
            if (!it->is_regular_file(entry_ec))
                continue;
            const auto size = it->file_size(entry_ec);
            if (entry_ec)
                continue;
            held += static_cast<long long>(size);
            if (it->path().filename().string().rfind(place.prefix, 0) == 0)
                logs.push_back({it->last_write_time(entry_ec), it->path(), static_cast<long long>(size)});
        }
        ec.clear();
    }
    std::sort(logs.begin(), logs.end(), [](const Log& a, const Log& b) { return a.time < b.time; });
    for (const Log& log : logs) {
        if (held + wanted <= xr_log_folder_bound)
            break;
        if (fs::remove(log.path, ec)) {
            held -= log.size;
            room.removed.push_back(log.path.filename().string());
        }
    }
    room.bytes = std::clamp(xr_log_folder_bound - held, 0LL, wanted);
    return room;
}
