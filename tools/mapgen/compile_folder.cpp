// The folder a map is compiled into: the files, the exchange of names at
// the end, and the leftovers of runs that were cut off.
#include "tools/mapgen/compile_folder.h"

#include "common/update/xr_mapcontentslayout.h"
#include "tools/mapgen/contents_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "tools/mapgen/output_files.h"

namespace fs = std::filesystem;

namespace xr_mapcompile {

namespace {

// The files of a compiled map folder.
const char* const MAP_FILES[] = {"addr.dat",    "areas.qt",   "graph.bin",  "labels.qt", "maemo.reg",
                                 "mapdata.ini", "maplcs.dat", "numbers.qt", "pb.qt",     "pc.qt",
                                 "poi.reg",     "pois.qt",    "roads.qt",   "signs.bin", "symbols.lib",
                                 "symbols.qt",  "tmc_locations.bin", "tmc_paths.bin", "version.txt"};
// The files of a map folder compiled before maps had a symbol library.
const char* const MAP_FILES_WITHOUT_SYMBOLS[] = {
    "addr.dat", "areas.qt", "graph.bin", "labels.qt", "maemo.reg", "mapdata.ini", "maplcs.dat", "numbers.qt", "pb.qt",
    "pc.qt",    "poi.reg",  "pois.qt",   "roads.qt",  "signs.bin", "tmc_locations.bin", "tmc_paths.bin", "version.txt"};
// The files of such a folder written before the TMC tables were.
const char* const MAP_FILES_WITHOUT_TMC[] = {"addr.dat",    "areas.qt",   "graph.bin",  "labels.qt", "maemo.reg",
                                             "mapdata.ini", "maplcs.dat", "numbers.qt", "pb.qt",     "pc.qt",
                                             "poi.reg",     "pois.qt",    "roads.qt",   "signs.bin", "version.txt"};
// Folders compiled before they were marked held the character tables too,
// and those compiled before the record of the files lack it.
const char* const CHARACTER_TABLES = "unicode.binmap";

// The file that marks a folder as written by this compiler.
const char* const COMPILER_MARKER = ".mapgen-compiled";

// True when the folder is one this compiler wrote: it holds the marker, or
// exactly the files of a map folder (one written before the marker existed,
// or copied without it).
bool is_compiled_map(const fs::path& folder)
{
    std::error_code ec;
    if (fs::is_regular_file(folder / COMPILER_MARKER, ec))
        return true;
    std::set<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    if (ec)
        return false;
    names.erase(CHARACTER_TABLES);
    names.erase(xr_mapcontents::FILE_NAME);
    auto is = [&](const auto& files) { return names == std::set<std::string>(std::begin(files), std::end(files)); };
    return is(MAP_FILES) || is(MAP_FILES_WITHOUT_SYMBOLS) || is(MAP_FILES_WITHOUT_TMC);
}

fs::path parent_of(const fs::path& out)
{
    return out.parent_path().empty() ? fs::path(".") : out.parent_path();
}

// Tidies what runs that no longer go on left beside out: their ".part-PID"
// folders (a map half written) are removed. A ".old-PID" folder is the old
// map that a run set aside where the file system has no exchange of names;
// when that run ended before its new map took the name, out is missing and
// the old map goes back to it (the newest, should there be more), and only
// then are the other set-aside maps removed.
void recover_stale_leftovers(const fs::path& out)
{
    std::error_code ec;
    const std::string base = out.filename().string();
    std::vector<fs::path> parts, olds;
    for (fs::directory_iterator it(parent_of(out), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const char* kind : {".part-", ".old-"}) {
            const std::string prefix = base + kind;
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string pid = name.substr(prefix.size());
            if (pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9)
                continue;
            if (::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH)
                (kind[1] == 'p' ? parts : olds).push_back(it->path());
        }
    }
    if (!olds.empty() && !fs::exists(fs::symlink_status(out, ec))) {
        auto newest = std::max_element(olds.begin(), olds.end(), [](const fs::path& a, const fs::path& b) {
            std::error_code e;
            return fs::last_write_time(a, e) < fs::last_write_time(b, e);
        });
        if (::rename(newest->c_str(), out.c_str()) != 0 || !xr_sync_path(parent_of(out).string(), true))
            return; // nothing is removed while the old map lies aside
        std::fprintf(stderr, "mapgen: %s put back in place of a compile that was cut off\n", newest->c_str());
        olds.erase(newest);
    }
    for (const fs::path& p : parts)
        fs::remove_all(p, ec);
    if (fs::exists(fs::symlink_status(out, ec)))
        for (const fs::path& p : olds)
            fs::remove_all(p, ec);
}

} // namespace

MapFolder::MapFolder(const std::string& outdir, bool force) : outdir(outdir), force(force)
{
    out = fs::path(outdir).lexically_normal();
    if (out.filename().empty())
        out = out.parent_path();
    const std::string suffix = std::to_string(static_cast<long>(getpid()));
    tmp = out.string() + ".part-" + suffix;
    old = out.string() + ".old-" + suffix;
}

MapFolder::~MapFolder()
{
    {
        // A run that ends without its commit syncs nothing more.
        const std::lock_guard<std::mutex> lock(sync_mutex);
        syncs_wanted = false;
    }
    std::string failed;
    wait_for_syncs(failed);
    for (auto& [name, file] : files)
        if (file.fd >= 0)
            ::close(file.fd);
    std::error_code ec;
    if (made && !committed)
        fs::remove_all(tmp, ec);
    xr_let_go_unfinished(unfinished);
}

bool MapFolder::create(std::string& error)
{
    std::error_code ec;
    if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
        error = outdir + " exists and is not a folder";
        return false;
    }
    if (!force && fs::is_directory(out, ec) && !fs::is_empty(out, ec) && !is_compiled_map(out)) {
        error = outdir + " exists and is no map folder written by mapgen compile (--force replaces it)";
        return false;
    }
    recover_stale_leftovers(out);
    fs::remove_all(tmp, ec);
    // The folder is on the process's list of unfinished outputs, which a
    // run that ends without unwinding removes.
    fs::create_directories(parent_of(out), ec);
    if (xr_make_unfinished(tmp.c_str(), true, unfinished) < 0) {
        error = "cannot make " + tmp.string() + ": " + std::strerror(errno);
        return false;
    }
    made = true;
    // The marker is synced with the files, before the folder is.
    const int marker = ::open((tmp / COMPILER_MARKER).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (marker < 0) {
        error = "cannot write " + (tmp / COMPILER_MARKER).string();
        return false;
    }
    sync_later(COMPILER_MARKER, marker);
    for (const char* name : MAP_FILES) {
        const int fd = ::open((tmp / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = "cannot write " + (tmp / name).string();
            return false;
        }
        files[name].fd = fd;
    }
    const char* record = xr_mapcontents::FILE_NAME;
    const int fd = ::open((tmp / record).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + (tmp / record).string();
        return false;
    }
    files[record].fd = fd;
    return true;
}

bool MapFolder::record_contents(const std::string& map_name, std::string& error)
{
    std::vector<XrContentsEntry> entries;
    for (const char* name : MAP_FILES) {
        if (files.at(name).fd >= 0) {
            error = "the map folder lacks " + std::string(name);
            return false;
        }
        const int fd = ::open((tmp / name).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        XrContentsEntry entry;
        entry.name = name;
        bool read = fd >= 0 && ::fstat(fd, &st) == 0;
        if (read) {
            entry.size = static_cast<std::uint64_t>(st.st_size);
            read = contents_file_digest(fd, entry.size, entry.digest);
        }
        if (fd >= 0)
            ::close(fd);
        if (!read) {
            error = "cannot read " + (tmp / name).string() + " back";
            return false;
        }
        entry.has_whole = true;
        entry.whole = files.at(name).whole;
        entries.push_back(entry);
    }
    if (map_name.size() > xr_mapcontents::MAX_NAME_BYTES) {
        error = "the map's name is longer than " + std::to_string(xr_mapcontents::MAX_NAME_BYTES) + " bytes";
        return false;
    }
    return write(xr_mapcontents::FILE_NAME, write_map_contents(map_name, entries), error);
}

bool MapFolder::write(const std::string& name, const std::vector<BYTE>& bytes, std::string& error)
{
    OpenFile* file = open_file(name, error);
    return file != nullptr && write_pending(name, *file, error) &&
           write_out(name, *file, bytes.data(), bytes.size(), error) && close(name, error);
}

MapFolder::OpenFile* MapFolder::open_file(const std::string& name, std::string& error)
{
    auto it = files.find(name);
    if (it == files.end() || it->second.fd < 0) {
        error = "no file " + name + " in a map folder";
        return nullptr;
    }
    return &it->second;
}

// Writes bytes at the end of the file; a file that fails is closed.
bool MapFolder::write_out(const std::string& name, OpenFile& file, const BYTE* data, size_t size, std::string& error)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(file.fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (done != size) {
        ::close(file.fd);
        file.fd = -1;
        std::vector<BYTE>().swap(file.pending);
        error = "cannot write " + (tmp / name).string();
        return false;
    }
    file.whole = contents_whole_digest(data, size, file.whole);
    return true;
}

bool MapFolder::append(const std::string& name, const BYTE* data, size_t size, std::string& error)
{
    OpenFile* file = open_file(name, error);
    if (file == nullptr)
        return false;
    std::vector<BYTE>& pending = file->pending;
    if (pending.size() + size < APPEND_BUFFER) {
        if (pending.capacity() == 0)
            pending.reserve(APPEND_BUFFER);
        pending.insert(pending.end(), data, data + size);
        return true;
    }
    return write_pending(name, *file, error) && write_out(name, *file, data, size, error);
}

bool MapFolder::write_pending(const std::string& name, OpenFile& file, std::string& error)
{
    if (file.pending.empty())
        return true;
    if (!write_out(name, file, file.pending.data(), file.pending.size(), error))
        return false;
    file.pending.clear();
    return true;
}

bool MapFolder::close(const std::string& name, std::string& error)
{
    OpenFile* file = open_file(name, error);
    if (file == nullptr || !write_pending(name, *file, error))
        return false;
    std::vector<BYTE>().swap(file->pending);
    const int fd = file->fd;
    file->fd = -1;
    sync_later(name, fd);
    return true;
}

void MapFolder::sync_later(const std::string& name, int fd)
{
    const std::lock_guard<std::mutex> lock(sync_mutex);
    unsynced.emplace_back(name, fd);
    if (idle_syncers == 0 && syncers.size() < SYNCERS)
        syncers.emplace_back([this] { sync_files(); });
    sync_wakeup.notify_one();
}

// One of the syncers: syncs and closes files ended, one after the other as
// they come, until wait_for_syncs; only closes them once the run no longer
// wants them synced.
void MapFolder::sync_files()
{
    std::unique_lock<std::mutex> lock(sync_mutex);
    for (;;) {
        ++idle_syncers;
        sync_wakeup.wait(lock, [this] { return !unsynced.empty() || syncs_end; });
        --idle_syncers;
        if (unsynced.empty())
            return;
        const auto [name, fd] = unsynced.front();
        unsynced.pop_front();
        const bool wanted = syncs_wanted && sync_failure.empty();
        lock.unlock();
        const bool synced = !wanted || ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        lock.lock();
        if (wanted && (!synced || !closed) && sync_failure.empty())
            sync_failure = name;
    }
}

// Waits until every file ended is synced and closed; false with the name
// of the first that was not.
bool MapFolder::wait_for_syncs(std::string& failed)
{
    {
        const std::lock_guard<std::mutex> lock(sync_mutex);
        syncs_end = true;
        sync_wakeup.notify_all();
    }
    for (std::thread& t : syncers)
        if (t.joinable())
            t.join();
    failed = sync_failure;
    return failed.empty();
}

int MapFolder::scratch(std::string& error) const
{
    int fd = ::open(tmp.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) {
        const fs::path named = tmp / "scratch";
        fd = ::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::unlink(named.c_str());
    }
    if (fd < 0)
        error = "cannot make a scratch file in " + tmp.string() + ": " + std::strerror(errno);
    return fd;
}

bool MapFolder::hash_written(const std::string& name, Fnv& id, std::string& error) const
{
    const int fd = ::open((tmp / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + (tmp / name).string();
        return false;
    }
    std::vector<unsigned char> buffer(size_t(1) << 16);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        id.add(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    if (n != 0) {
        error = "cannot read " + (tmp / name).string();
        return false;
    }
    return true;
}

bool MapFolder::commit(std::string& error)
{
    for (const auto& [name, file] : files)
        if (file.fd >= 0) {
            error = "the map folder lacks " + name;
            return false;
        }
    // Every file on the disk before the folder is.
    std::string failed;
    if (!wait_for_syncs(failed)) {
        error = "cannot write " + (tmp / failed).string();
        return false;
    }
    std::error_code ec;
    if (!xr_sync_path(tmp.string(), true)) {
        error = "cannot sync " + tmp.string() + ": " + std::strerror(errno);
        return false;
    }
    const fs::path parent = parent_of(out);
    const bool had = fs::exists(out, ec);
    // One exchange where the file system has it: OUT is always the old
    // map or the new one, and the old one then lies at the temporary
    // name.
    if (had && ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) == 0) {
        committed = true;
        xr_sync_path(parent.string(), true);
        fs::remove_all(tmp, ec);
        return true;
    }
    if (had && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        error = "cannot move the map into " + out.string() + ": " + std::strerror(errno);
        return false;
    }
    // Two renames: between them OUT is missing and the old map lies at
    // the ".old-PID" name, which the next run puts back should this one
    // end there.
    if (had && (::rename(out.c_str(), old.c_str()) != 0 || !xr_sync_path(parent.string(), true))) {
        error = "cannot move the old map aside to " + old.string() + ": " + std::strerror(errno);
        return false;
    }
    if (::rename(tmp.c_str(), out.c_str()) != 0) {
        error = "cannot move the map into " + out.string() + ": " + std::strerror(errno);
        if (had && !fs::exists(out, ec))
            ::rename(old.c_str(), out.c_str());
        return false;
    }
    committed = true;
    xr_sync_path(parent.string(), true);
    if (had)
        fs::remove_all(old, ec);
    return true;
}

} // namespace xr_mapcompile
