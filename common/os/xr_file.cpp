/*
 * Opens files through POSIX descriptors and reads, writes, grows and copies them by offset,
 * turning wide paths into platform paths on the way in. An open XrFile keeps its size in m_size,
 * and check_range tests reads and writes against that instead of asking the system, so a method
 * that changes the file's length must keep m_size in step. The bytes then go through transfer,
 * which finishes short counts and turns errno into a Status. The free functions work by path
 * alone, and copy_file is built on two XrFile objects.
 */
#include "common/os/xr_file.h"

#include "common/base/xr_loopwork.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <cwchar>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utime.h>

#include "common/misc/xr_mapfolder.h"
#include "common/misc/xr_path_resolver.h"
#include "common/types/xr_datetime.h"

namespace {

// Longest platform path, terminator included.
constexpr std::size_t platform_path_max = 4096;
constexpr std::uint32_t copy_chunk = 1024;

bool platform(const XrString& path, std::string& out)
{
    return to_platform_path(path, true, out);
}

// Moves all length bytes at offset with io(done, count, position) (pread or
// pwrite); PAST_END when the file ends first (it shrank behind our back).
template <class Io>
XrFile::Status transfer(std::uint32_t offset, std::uint32_t length, Io io)
{
    // A call may move fewer bytes than asked, so each turn continues after those done: if 4 of 10
    // bytes arrive, the next call asks for 6 at offset + 4. A length of 0 is OK without any call.
    std::uint32_t done = 0;
    while (done < length) {
        ssize_t n = io(done, length - done, static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EINVAL ? XrFile::BAD_OFFSET : XrFile::FAILED;
        if (n == 0)
            return XrFile::PAST_END;
        done += static_cast<std::uint32_t>(n);
    }
    return XrFile::OK;
}

// Moves at most length bytes from the pipe to the file at at, which it
// advances: the count, 0 when the pipe is dry, -1 (errno set) on a failure.
ssize_t copy_from_pipe(int pipe, int file, loff_t& at, size_t length)
{
    BYTE block[16384];
    // Never takes more than length out of the pipe, since bytes read beyond it could not be put
    // back. A dry non-blocking pipe and a closed one both end up as 0.
    const ssize_t n = ::read(pipe, block, std::min(length, sizeof block));
    if (n < 0 && errno == EAGAIN)
        return 0;
    if (n <= 0)
        return n;
    const XrFile::Status written =
        transfer(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(n),
                 [&](std::uint32_t done, std::uint32_t count, off_t pos) { return pwrite(file, block + done, count, pos); });
    if (written != XrFile::OK) {
        errno = EIO; // not EINTR, which the caller would take for a retry
        return -1;
    }
    at += n;
    return n;
}

} // namespace

// ---------------------------------------------------------------- XrFile

XrFile::~XrFile()
{
    close();
}

void XrFile::close()
{
    // m_name is kept, so delete_file and get_modification_time still work on a closed file.
    if (m_handle >= 0)
        ::close(m_handle);
    m_handle = -1;
    m_size = 0;
}

XrFile::Status XrFile::open(const XrString& path, bool open_existing, bool create, bool read_only)
{
    // Whatever was open is closed first, so after a failed open the object is closed and does not
    // hold the earlier file.
    close();
    std::string p;
    if (!platform(path, p))
        return FAILED;
    int flags = (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    int fd = ::open(p.c_str(), flags);
    if (fd < 0) {
        if (errno != ENOENT)
            return FAILED;
        if (!create)
            return NOT_FOUND;
        // O_EXCL makes the call fail if another process created the file since the first open, so
        // a file that is not new is never taken for a new one.
        fd = ::open(p.c_str(), flags | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return (errno == EEXIST && !open_existing) ? EXISTS : FAILED;
    } else if (!open_existing) {
        ::close(fd);
        return EXISTS;
    }
    struct stat st;
    // A folder can be opened read-only, so it has to be turned away here. The size limit comes
    // from m_size, which holds 32 bits.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || st.st_size > static_cast<off_t>(UINT32_MAX)) {
        ::close(fd);
        return FAILED;
    }
    m_handle = fd;
    m_read_only = read_only;
    m_size = static_cast<std::uint32_t>(st.st_size);
    m_name = path;
    return OK;
}

XrFile::Status XrFile::check_range(std::uint32_t offset, std::uint32_t length) const
{
    if (m_handle < 0)
        return FAILED;
    if (offset > m_size)
        return BAD_OFFSET;
    // Added in 64 bits, because offset 4294967290 plus 10 would wrap to 4 in 32 bits and pass.
    // With a size of 100, offset 100 and length 0 is OK, length 1 there is PAST_END, and offset
    // 101 has already been BAD_OFFSET.
    if (static_cast<std::uint64_t>(offset) + length > m_size)
        return PAST_END;
    return OK;
}

XrFile::Status XrFile::read(std::uint32_t offset, std::uint32_t length, BYTE* buffer)
{
    Status s = check_range(offset, length);
    if (s != OK)
        return s;
    XrLoopWork work("file read");
    return transfer(offset, length, [&](std::uint32_t done, std::uint32_t n, off_t at) {
        return pread(m_handle, buffer + done, n, at);
    });
}

XrFile::Status XrFile::read_alloc(std::uint32_t offset, std::uint32_t length, BYTE*& buffer)
{
    buffer = nullptr;
    // Checked before the allocation, so a length beyond the file's end does not first claim memory
    // for it.
    Status s = check_range(offset, length);
    if (s != OK)
        return s;
    std::unique_ptr<BYTE[]> b(new (std::nothrow) BYTE[length > 0 ? length : 1]);
    if (b == nullptr)
        return FAILED;
    s = read(offset, length, b.get());
    if (s != OK)
        return s;
    buffer = b.release();
    return OK;
}

XrFile::Status XrFile::write(std::uint32_t offset, std::uint32_t length, const BYTE* bytes)
{
    Status s = check_range(offset, length);
    if (s != OK)
        return s;
    return transfer(offset, length, [&](std::uint32_t done, std::uint32_t n, off_t at) {
        return pwrite(m_handle, bytes + done, n, at);
    });
}

XrFile::Status XrFile::append(std::uint32_t length, const BYTE* bytes)
{
    if (m_handle < 0 || static_cast<std::uint64_t>(m_size) + length > UINT32_MAX)
        return FAILED;
    // Goes straight to transfer, because write refuses bytes beyond m_size. The size moves only
    // once all the bytes are in.
    const Status s = transfer(m_size, length, [&](std::uint32_t done, std::uint32_t n, off_t at) {
        return pwrite(m_handle, bytes + done, n, at);
    });
    if (s == OK)
        m_size += length;
    else if (ftruncate(m_handle, static_cast<off_t>(m_size)) != 0) // no torn tail past the known size
        return FAILED;
    return s;
}

XrFile::Status XrFile::append_from_pipe(int fd, std::uint32_t length)
{
    if (m_handle < 0 || static_cast<std::uint64_t>(m_size) + length > UINT32_MAX)
        return FAILED;
    const loff_t end = static_cast<loff_t>(m_size) + length;
    loff_t at = m_size;
    bool spliced = true;
    while (at < end) {
        const auto left = static_cast<size_t>(end - at);
        // Both ways advance at and leave the descriptor's own position alone. SPLICE_F_NONBLOCK
        // makes a dry pipe fail at once instead of waiting, so all length bytes must be in the
        // pipe, or arrive in time, before the call reaches them.
        const ssize_t n = spliced ? splice(fd, nullptr, m_handle, &at, left, SPLICE_F_MOVE | SPLICE_F_NONBLOCK)
                                  : copy_from_pipe(fd, m_handle, at, left);
        // The switch to plain copying is made only while nothing has been moved; EINVAL after that
        // counts as a failure.
        if (n < 0 && errno == EINVAL && spliced && at == m_size) {
            spliced = false; // a file system that takes no splice
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // No torn tail past the known size; FAILED whether or not the cut works.
            const int cut = ftruncate(m_handle, static_cast<off_t>(m_size));
            static_cast<void>(cut);
            return FAILED;
        }
    }
    m_size += length;
    return OK;
}

void XrFile::write_back(std::uint32_t offset, std::uint32_t length, bool wait)
{
    // A length of 0 has to stop here: sync_file_range takes it to mean everything from offset to
    // the end of the file.
    if (m_handle < 0 || length == 0)
        return;
    const unsigned flags = wait ? SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER
                                : SYNC_FILE_RANGE_WRITE;
    sync_file_range(m_handle, static_cast<off_t>(offset), static_cast<off_t>(length), flags);
}

XrFile::Status XrFile::resize(std::uint32_t length)
{
    XR_ASSERT_MSG(m_handle >= 0, "file_handle >= 0");
    if (length == m_size)
        return OK;
    if (length < m_size) {
        if (ftruncate(m_handle, static_cast<off_t>(length)) != 0)
            return FAILED;
    } else {
        // Writing the last byte alone is enough, as the system reads the gap before it as zeros:
        // growing from 100 to 1000 writes one byte at 999.
        const BYTE zero = 0;
        if (pwrite(m_handle, &zero, 1, static_cast<off_t>(length) - 1) != 1)
            return FAILED;
    }
    m_size = length;
    return OK;
}

void XrFile::reserve(std::uint32_t length)
{
    if (m_handle >= 0 && length > m_size) {
        // Asks for the part past the present end only: with a size of 100 and a length of 1000,
        // 900 bytes from 100 on. KEEP_SIZE leaves the file's length, and so m_size, as it was.
        const int r = fallocate(m_handle, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(m_size),
                                static_cast<off_t>(length - m_size));
        static_cast<void>(r);
    }
}

XrFile::Status XrFile::lock()
{
    // lockf counts from the current position, hence the seek to 0. F_LOCK waits while another
    // process holds the lock, and lockf needs a descriptor open for writing, so a read-only file
    // gives FAILED.
    if (m_handle < 0 || lseek(m_handle, 0, SEEK_SET) != 0 || lockf(m_handle, F_LOCK, m_size) != 0)
        return FAILED;
    return OK;
}

XrFile::Status XrFile::unlock()
{
    if (m_handle < 0 || lseek(m_handle, 0, SEEK_SET) != 0 || lockf(m_handle, F_ULOCK, m_size) != 0)
        return FAILED;
    return OK;
}

bool XrFile::flush()
{
    return m_handle < 0 || fsync(m_handle) == 0;
}

bool XrFile::delete_file()
{
    return ::delete_file(m_name);
}

XrFile::Status XrFile::get_modification_time(XrDatetime& out) const
{
    std::string p;
    struct stat st;
    // Asks by name, not by handle, so the answer is for whatever file has that name now.
    if (!platform(m_name, p) || stat(p.c_str(), &st) != 0)
        return FAILED;
    out.set_utc(static_cast<int>(st.st_mtime));
    return OK;
}

XrFile* XrFile::make_temp(const XrString& directory, bool create_directory)
{
    // make_directories leaves out the part after the last slash, so a dummy name is added to have
    // the directory itself made.
    if (create_directory)
        make_directories(directory + L"/xxx");
    std::string dir;
    if (!to_platform_path(directory, false, dir))
        return nullptr;
    // mkostemp writes the unique name over the X's in place. If it fails, a name from a random
    // number, the time and the process id is tried once, with O_EXCL so that an existing file is
    // not reused.
    std::string name = dir + "/XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        name = dir + "/" + std::to_string(random()) + std::to_string(time(nullptr)) + std::to_string(getpid());
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return nullptr;
    }
    auto f = std::make_unique<XrFile>();
    f->m_handle = fd;
    f->m_name = from_platform_path(name.c_str());
    return f.release();
}

// ---------------------------------------------------------- XrFileFinder

XrFileFinder::~XrFileFinder()
{
    if (m_dir != nullptr)
        closedir(static_cast<DIR*>(m_dir));
}

bool XrFileFinder::open(const XrString& path, int mode)
{
    if (m_dir != nullptr)
        closedir(static_cast<DIR*>(m_dir));
    m_dir = nullptr;
    m_mode = mode;
    std::string p;
    if (!platform(path, p))
        return false;
    m_dir = opendir(p.c_str());
    return m_dir != nullptr;
}

bool XrFileFinder::get_next(TCHAR* buffer, int capacity)
{
    DIR* d = static_cast<DIR*>(m_dir);
    if (d == nullptr)
        return false;
    while (struct dirent* e = readdir(d)) {
        bool dir = e->d_type == DT_DIR;
        // Some file systems do not report the type, so it is looked up. Links are not followed,
        // which keeps a link to a folder among the FILES, as when the type is reported.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            dir = fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (dir != (m_mode == DIRECTORIES))
            continue;
        if (dir && (std::string_view(e->d_name) == "." || std::string_view(e->d_name) == ".."))
            continue;
        // With a capacity of 0 the buffer is not touched and the result only tells that there is
        // an entry, which is used up all the same.
        if (capacity > 0) {
            XrString name = from_platform_path(e->d_name);
            int n = std::min(name.length(), capacity - 1);
            wmemcpy(buffer, name.c_str(), static_cast<std::size_t>(n));
            buffer[n] = 0;
        }
        return true;
    }
    return false;
}

// ------------------------------------------------------- free functions

bool rename_file(const XrString& from, const XrString& to)
{
    std::string f, t;
    if (!platform(from, f) || f.size() >= platform_path_max || !platform(to, t))
        return false;
    // An existing file at the target is replaced in one step. A move to another file system fails.
    return rename(f.c_str(), t.c_str()) == 0;
}

bool make_directories(const XrString& path)
{
    std::string p;
    if (!platform(path, p))
        return false;
    // Starts at 1 to pass over a leading slash, then makes the path up to each further one:
    // "/a/b/c.txt" makes "/a" and "/a/b", parents first. Folders that exist already are passed
    // over.
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/')
            continue;
        if (mkdir(p.substr(0, i).c_str(), 0777) != 0 && errno != EEXIST && errno != EPERM)
            return false;
    }
    return true;
}

bool make_user_file_folders(const XrString& path)
{
    XrPathResolver* resolver = get_path_resolver();
    const TCHAR* root = resolver != nullptr ? resolver->get_root() : find_map_card_root();
    const std::string file = platform_path(path);
    const std::string card = root != nullptr ? platform_path(XrString(root)) : std::string();
    // The card path must end in a slash, so that "/card/" does not match "/card2/x". For
    // "/card/mapdata1/u/f.txt" the folder tested is "/card/mapdata1"; if it is missing, the call
    // ends before anything is made. A file directly in the root has no such folder and goes on.
    if (!card.empty() && card.back() == '/' && file.compare(0, card.size(), card) == 0) {
        const std::size_t end = file.find('/', card.size());
        const std::string folder = file.substr(0, end);
        struct stat st;
        if (end != std::string::npos && is_map_folder_name(from_platform_path(folder.c_str() + card.size())) &&
            ::stat(folder.c_str(), &st) != 0)
            return false;
    }
    return make_directories(path);
}

bool delete_file(const XrString& path)
{
    std::string p;
    return platform(path, p) && unlink(p.c_str()) == 0;
}

bool remove_directory(const XrString& path)
{
    std::string p;
    return platform(path, p) && rmdir(p.c_str()) == 0;
}

XrFile::Status touch_file(const XrString& path)
{
    std::string p;
    // A null time means now. Unlike the touch command, this does not create a missing file.
    if (!platform(path, p) || utime(p.c_str(), nullptr) != 0)
        return XrFile::FAILED;
    return XrFile::OK;
}

XrFile::Status set_file_times(const XrString& path, const XrDatetime& access, const XrDatetime& modification)
{
    std::string p;
    if (!platform(path, p))
        return XrFile::FAILED;
    struct utimbuf times;
    times.actime = static_cast<time_t>(access.get_utc());
    times.modtime = static_cast<time_t>(modification.get_utc());
    return utime(p.c_str(), &times) == 0 ? XrFile::OK : XrFile::FAILED;
}

bool is_directory(const XrString& path)
{
    std::string p;
    struct stat st;
    // stat follows links, so a link to a folder counts as a directory here, though XrFileFinder
    // lists it under FILES.
    return platform(path, p) && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t free_space(const XrString& path)
{
    std::string p;
    struct statvfs st;
    if (!platform(path, p) || statvfs(p.c_str(), &st) != 0)
        return -1;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // are 4096000 bytes. Both are widened before multiplying.
    return static_cast<std::int64_t>(st.f_frsize) * static_cast<std::int64_t>(st.f_bavail);
}

bool copy_file(const XrString& from, const XrString& to)
{
    prepare_file_access(from);
    XrFile src;
    XrFile dst;
    if (src.open_existing(from, true) != XrFile::OK || dst.open(to, true, true, false) != XrFile::OK)
        return false;
    std::uint32_t size = src.get_size();
    // Sized before the copy because write refuses bytes past the current size; this also cuts off
    // the tail of a longer file that is being reused.
    if (dst.resize(size) != XrFile::OK)
        return false;
    BYTE chunk[copy_chunk];
    for (std::uint32_t offset = 0; offset < size; offset += copy_chunk) {
        // The last piece is whatever remains: a file of 2500 bytes goes over as 1024, 1024 and
        // 452.
        std::uint32_t n = std::min(copy_chunk, size - offset);
        if (src.read(offset, n, chunk) != XrFile::OK || dst.write(offset, n, chunk) != XrFile::OK)
            return false;
    }
    return true;
}

