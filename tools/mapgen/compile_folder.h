// The folder a map is compiled into, and the scratch file in which lists
// wait while stages that do not read them run.
#pragma once

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <type_traits>
#include <utility>
#include <unistd.h>
#include <vector>

#include "common/container/xr_defs.h"

namespace xr_mapcompile {

// A stable identifier text of the input (FNV-1a over the compiled content).
struct Fnv {
    std::uint64_t h = 1469598103934665603ULL;
    void add(const void* data, size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ULL;
        }
    }
    void add(const std::string& s) { add(s.data(), s.size() + 1); }
};

// The folder a map is compiled into: made with its files under a temporary
// name next to the output, and moved into place once every file is
// written; removed when the compile does not get that far.
// Different files may be written on different threads at once (each file
// on one thread); create and commit run alone.
class MapFolder {
public:
    MapFolder(const std::string& outdir, bool force);
    MapFolder(const MapFolder&) = delete;
    MapFolder& operator=(const MapFolder&) = delete;
    ~MapFolder();

    // Makes the temporary folder and opens its (empty) files.
    bool create(std::string& error);

    // The contents of one of the files.
    bool write(const std::string& name, const std::vector<BYTE>& bytes, std::string& error);

    // A piece of one of the files, after those before it. Small pieces
    // wait in the file's buffer until it holds APPEND_BUFFER bytes or the
    // file is closed.
    bool append(const std::string& name, const BYTE* data, size_t size, std::string& error);

    // Ends one of the files: it is synced on a thread of its own while the
    // compile goes on, and on the disk before the folder takes the map's
    // name (commit waits for every file ended).
    bool close(const std::string& name, std::string& error);

    // An unnamed file in the temporary folder for memory set aside while a
    // stage runs; -1 with error set when none can be made. It goes with
    // its descriptor, whatever ends the run.
    int scratch(std::string& error) const;

    // Adds the contents of a file already written to id, read back in
    // pieces.
    bool hash_written(const std::string& name, Fnv& id, std::string& error) const;

    // Writes the record of the folder's files (their names, sizes and
    // digests) once every other file is ended: the last file written.
    bool record_contents(const std::string& map_name, std::string& error);

    // Moves the folder into place (replacing an older one) once every file
    // has been written.
    bool commit(std::string& error);

private:
    std::string outdir;
    bool force;
    std::filesystem::path out, tmp, old;
    // An open file (fd -1 once written), the pieces appended to it that
    // are not written yet, and the whole digest of the bytes written.
    struct OpenFile {
        int fd = -1;
        std::vector<BYTE> pending;
        std::uint32_t whole = 0;
    };
    static constexpr size_t APPEND_BUFFER = 64 * 1024;
    std::map<std::string, OpenFile> files;
    OpenFile* open_file(const std::string& name, std::string& error);
    bool write_out(const std::string& name, OpenFile& file, const BYTE* data, size_t size, std::string& error);
    bool write_pending(const std::string& name, OpenFile& file, std::string& error);

    // The files ended and not yet synced, in the order they were ended; the
    // threads that sync and close them, from the first file ended until
    // commit (or the end of the run), as many at once as files wait (up to
    // SYNCERS): the waits for the disk overlap; those waiting for a file;
    // the first file that did not sync.
    void sync_later(const std::string& name, int fd);
    void sync_files();
    bool wait_for_syncs(std::string& failed);
    static constexpr size_t SYNCERS = 16;
    std::mutex sync_mutex;
    std::condition_variable sync_wakeup;
    std::deque<std::pair<std::string, int>> unsynced;
    bool syncs_end = false, syncs_wanted = true;
    std::string sync_failure;
    std::vector<std::thread> syncers;
    size_t idle_syncers = 0;

    bool made = false;
    bool committed = false;
    int unfinished = -1; // the folder's place in the list of unfinished outputs
};

// Lists set aside in a scratch file while stages that do not read them
// run, and taken back as they were: the file is the process's own and goes
// with it.
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Where a list lies in the file.
    struct Place {
        off_t at = 0;
        size_t count = 0;
    };

    // Writes the list to the file and frees it.
    template <class T>
    bool put(const MapFolder& folder, std::vector<T>& list, Place& place, std::string& error)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!open(folder, error))
            return false;
        place = Place{end, list.size()};
        if (!write(list.data(), list.size() * sizeof(T), error))
            return false;
        std::vector<T>().swap(list);
        return true;
    }

    // Writes one list in parts as they come, through a small buffer, so
    // that the list is never whole in memory: start, add the parts in
    // order, finish. No other list is written in between.
    template <class T>
    bool start(const MapFolder& folder, Place& place, std::string& error)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!open(folder, error))
            return false;
        place = Place{end, 0};
        buffer.reserve(BUFFER_BYTES);
        return true;
    }

    template <class T>
    bool add(Place& place, const T* items, size_t count, std::string& error)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        place.count += count;
        const auto* p = reinterpret_cast<const char*>(items);
        size_t n = count * sizeof(T);
        while (n > 0) {
            if (buffer.size() == BUFFER_BYTES && !flush(error))
                return false;
            const size_t part = std::min(n, BUFFER_BYTES - buffer.size());
            buffer.insert(buffer.end(), p, p + part);
            p += part;
            n -= part;
        }
        return true;
    }

    bool finish(std::string& error)
    {
        const bool ok = flush(error);
        std::vector<char>().swap(buffer);
        return ok;
    }

    // Reads a list back from where put left it.
    template <class T>
    bool take(std::vector<T>& list, const Place& place, std::string& error) const
    {
        list.resize(place.count);
        return read(list.data(), place.count * sizeof(T), place.at, error);
    }

    // Reads a list back in parts, in order, through a small buffer.
    class Reader {
    public:
        Reader(const Scratch& scratch, const Place& place, size_t item_size)
            : scratch(scratch), at(place.at), left(place.count * item_size)
        {
        }

        template <class T>
        bool next(T* items, size_t count, std::string& error)
        {
            static_assert(std::is_trivially_copyable_v<T>);
            auto* p = reinterpret_cast<char*>(items);
            size_t n = count * sizeof(T);
            while (n > 0) {
                if (from == buffer.size()) {
                    const size_t part = std::min(left, BUFFER_BYTES);
                    if (part == 0) {
                        error = "cannot read the scratch file back";
                        return false;
                    }
                    buffer.resize(part);
                    if (!scratch.read(buffer.data(), part, at, error))
                        return false;
                    at += static_cast<off_t>(part);
                    left -= part;
                    from = 0;
                }
                const size_t part = std::min(n, buffer.size() - from);
                std::memcpy(p, buffer.data() + from, part);
                from += part;
                p += part;
                n -= part;
            }
            return true;
        }

    private:
        const Scratch& scratch;
        off_t at;
        size_t left;
        std::vector<char> buffer;
        size_t from = 0;
    };

private:
    static constexpr size_t BUFFER_BYTES = size_t(1) << 20;

    bool open(const MapFolder& folder, std::string& error)
    {
        return fd >= 0 || (fd = folder.scratch(error)) >= 0;
    }

    bool write(const void* data, size_t n, std::string& error)
    {
        const auto* p = static_cast<const char*>(data);
        while (n > 0) {
            const ssize_t w = ::pwrite(fd, p, n, end);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                error = std::string("cannot write the scratch file: ") + std::strerror(w < 0 ? errno : ENOSPC);
                return false;
            }
            p += w;
            end += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    bool flush(std::string& error)
    {
        const bool ok = write(buffer.data(), buffer.size(), error);
        buffer.clear();
        return ok;
    }

    bool read(void* data, size_t n, off_t at, std::string& error) const
    {
        auto* p = static_cast<char*>(data);
        while (n > 0) {
            const ssize_t r = ::pread(fd, p, n, at);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                error = "cannot read the scratch file back";
                return false;
            }
            p += r;
            at += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }

    int fd = -1;
    off_t end = 0;
    std::vector<char> buffer; // of the list being written in parts
};

} // namespace xr_mapcompile
