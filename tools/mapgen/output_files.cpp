#include "tools/mapgen/output_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's unfinished outputs: a fixed list, so that it can be read
// and emptied when nothing more can be allocated. A slot is FREE, TAKEN
// while its path is copied in, LISTED, or REMOVING once the run's end
// has it.
enum : int { FREE, TAKEN, LISTED, REMOVING };
struct Unfinished {
    std::atomic<int> state{FREE};
    bool folder = false;
    char path[PATH_MAX];
};
constexpr int UNFINISHED_SLOTS = 16;
Unfinished unfinished[UNFINISHED_SLOTS];
// Set once the run's end removes the outputs.
std::atomic<bool> closing{false};

// Waits for the end of a run that is ending on another thread.
[[noreturn]] void park()
{
    for (;;)
        ::pause();
}

// Removes name (relative to the folder at, or AT_FDCWD) and, when it is a
// folder, everything in it, depth folders deep at most; true when it is
// gone. Names are read again from the start until a reading removes none,
// as a listing may skip names removed under it. Allocates nothing.
bool remove_tree(int at, const char* name, int depth)
{
    if (::unlinkat(at, name, 0) == 0 || errno == ENOENT)
        return true;
    if ((errno != EISDIR && errno != EPERM) || depth < 0)
        return false;
    const int dir = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        alignas(dirent64) char names[2048];
        for (bool removed = true; removed;) {
            removed = false;
            ::lseek(dir, 0, SEEK_SET);
            for (ssize_t n; (n = ::getdents64(dir, names, sizeof names)) > 0;)
                for (ssize_t k = 0; k < n;) {
                    const auto* e = reinterpret_cast<const dirent64*>(names + k);
                    k += e->d_reclen;
                    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
                        remove_tree(dir, e->d_name, depth - 1))
                        removed = true;
                }
        }
        ::close(dir);
    }
    return ::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// The folders a temporary folder may hold inside it (a work folder of
// another writer).
constexpr int FOLDER_DEPTH = 4;

std::string folder_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int xr_make_unfinished(const char* path, bool folder, int& slot)
{
    slot = -1;
    if (closing.load())
        park();
    // Listed before it is made: a run that ends in between removes a
    // name that is not there yet, and the maker sees the end below.
    if (std::strlen(path) < PATH_MAX)
        for (int i = 0; i < UNFINISHED_SLOTS && slot < 0; ++i) {
            int free = FREE;
            if (!unfinished[i].state.compare_exchange_strong(free, TAKEN))
                continue;
            std::strcpy(unfinished[i].path, path);
            unfinished[i].folder = folder;
            unfinished[i].state.store(LISTED);
            slot = i;
        }
    const int made = folder ? ::mkdir(path, 0755) : ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made < 0) {
        const int why = errno;
        xr_let_go_unfinished(slot);
        slot = -1;
        errno = why;
        return -1;
    }
    if (closing.load()) {
        remove_tree(AT_FDCWD, path, FOLDER_DEPTH);
        park();
    }
    return made;
}

void xr_let_go_unfinished(int slot)
{
    if (slot < 0)
        return;
    int listed = LISTED;
    if (!unfinished[slot].state.compare_exchange_strong(listed, FREE))
        park(); // the run's end is removing it
}

void xr_remove_unfinished_outputs()
{
    if (closing.exchange(true))
        return;
    for (Unfinished& u : unfinished) {
        int listed = LISTED;
        if (u.state.compare_exchange_strong(listed, REMOVING))
            remove_tree(AT_FDCWD, u.path, u.folder ? FOLDER_DEPTH : -1);
    }
}

XrOutputFiles::~XrOutputFiles()
{
    // The files first: a folder of the set may hold some.
    for (bool folders : {false, true})
        for (Entry& e : entries) {
            if (e.folder != folders || e.placed)
                continue;
            remove_tree(AT_FDCWD, e.temporary.c_str(), e.folder ? FOLDER_DEPTH : -1);
            xr_let_go_unfinished(e.slot);
        }
}

XrOutputFiles::Entry* XrOutputFiles::entry_of(const std::string& path)
{
    for (Entry& e : entries)
        if (!e.folder && e.path == path)
            return &e;
    return nullptr;
}

// A temporary name beside path made afresh: NAME.part-PID, or with a
// number after it where that name is taken.
std::string XrOutputFiles::make(const std::string& path, bool folder, std::string& error)
{
    const std::string base = path + ".part-" + std::to_string(static_cast<long>(::getpid()));
    for (int n = 1; n <= 100; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        int slot = -1;
        const int made = xr_make_unfinished(name.c_str(), folder, slot);
        if (made >= 0) {
            if (!folder)
                ::close(made);
            entries.push_back(Entry{path, name, slot, folder, false});
            return name;
        }
        if (errno != EEXIST)
            break;
    }
    error = "cannot write " + path + ": " + std::strerror(errno);
    return std::string();
}

std::string XrOutputFiles::add(const std::string& path, std::string& error) { return make(path, false, error); }

void XrOutputFiles::add_written(const std::string& path, const std::string& temporary)
{
    entries.push_back(Entry{path, temporary, -1, false, false});
}

std::string XrOutputFiles::add_folder(const std::string& path, std::string& error) { return make(path, true, error); }

bool XrOutputFiles::write(const std::string& path, const std::vector<BYTE>& bytes, std::string& error)
{
    const Entry* e = entry_of(path);
    if (e == nullptr && add(path, error).empty())
        return false;
    e = entry_of(path);
    const int fd = ::open(e->temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const int why = errno;
    if (fd >= 0)
        ::close(fd);
    if (fd < 0 || done != bytes.size()) {
        error = "cannot write " + path + ": " + std::strerror(why);
        return false;
    }
    return true;
}

bool XrOutputFiles::commit(std::string& error)
{
    // Every file on the disk before any takes its name.
    for (const Entry& e : entries)
        if (!e.folder && !e.placed && !xr_sync_path(e.temporary, false)) {
            error = "cannot write " + e.path + ": " + std::strerror(errno);
            return false;
        }
    std::vector<std::string> folders;
    for (Entry& e : entries) {
        if (e.folder || e.placed)
            continue;
        if (::rename(e.temporary.c_str(), e.path.c_str()) != 0) {
            error = "cannot replace " + e.path + ": " + std::strerror(errno);
            return false;
        }
        e.placed = true;
        xr_let_go_unfinished(e.slot);
        folders.push_back(folder_of(e.path));
    }
    for (size_t i = 0; i < folders.size(); ++i)
        if (std::find(folders.begin(), folders.begin() + static_cast<long>(i), folders[i]) ==
                folders.begin() + static_cast<long>(i) &&
            !xr_sync_path(folders[i], true)) {
            error = "cannot sync " + folders[i] + ": " + std::strerror(errno);
            return false;
        }
    return true;
}

bool xr_write_file_atomic(const std::string& path, const std::vector<BYTE>& bytes, std::string& error)
{
    XrOutputFiles files;
    return files.write(path, bytes, error) && files.commit(error);
}
