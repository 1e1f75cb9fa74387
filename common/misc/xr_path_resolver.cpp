/*
 * Maps "?:" names to places in the file system and does whole-file work on them. resolve_path
 * picks a fixed location or puts the storage root in front, to_platform_path then chooses the byte
 * encoding of the name, and the file helpers take their path from it before any system call. The
 * resolver pointer, the card search result and the tick base are process-wide. A resolver must be
 * set before resolve meets a "?:" name that has no fixed location, since the root is asserted
 * there.
 */
#include "common/misc/xr_path_resolver.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <ctime>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/misc/xr_text.h"
#include "common/misc/xr_utf8.h"
#include "common/base/xr_root.h"

namespace {

// Not owned: whoever calls set_path_resolver keeps the object alive while it is set here.
XrPathResolver* g_resolver = nullptr;

// The card search result.
constexpr int card_root_capacity = 1024;
// find_map_card_root hands out a pointer to this buffer, so forget_map_card_root empties the text
// earlier callers still hold, and a new search rewrites it.
TCHAR g_card_root[card_root_capacity];
bool g_card_found = false;
bool g_card_flag = false;

// Longest platform path, terminator included.
constexpr std::size_t platform_path_max = 4096;

bool is_separator(TCHAR c)
{
    return c == L'/' || c == L'\\';
}

bool platform_exists(const std::string& p)
{
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as an existing
    // name.
    return lstat(p.c_str(), &st) == 0;
}

bool platform_is_directory(const std::string& p)
{
    struct stat st;
    // stat follows links, so a link to a directory counts as one.
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool parent_exists(const std::string& p)
{
    std::size_t slash = p.rfind('/');
    // A bare name has no folder part to test and counts as having no parent; "/a" is tested
    // against "/".
    if (slash == std::string::npos)
        return false;
    return platform_exists(slash == 0 ? std::string("/") : p.substr(0, slash));
}

XrString platform_string(const std::string& p)
{
    return from_platform_path(p.c_str());
}

bool write_all(int fd, const BYTE* data, std::size_t size)
{
    // write may take fewer bytes than asked, so data and size move on by what was taken; a call
    // interrupted by a signal is repeated.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool remove_tree(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return false;
    // Names are gathered first and the stream closed before anything is deleted, so the listing is
    // not disturbed by removals and the recursion holds no open directory per level.
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string p = dir + "/" + name;
        struct stat st;
        // With lstat a link to a directory lands in files and is unlinked; stat would send the
        // recursion into its target.
        if (lstat(p.c_str(), &st) != 0) {
            closedir(d);
            return false;
        }
        (S_ISDIR(st.st_mode) ? dirs : files).push_back(p);
    }
    closedir(d);
    for (const std::string& f : files) {
        if (unlink(f.c_str()) != 0)
            return false;
    }
    for (const std::string& sub : dirs) {
        if (!remove_tree(sub))
            return false;
    }
    // rmdir takes only an empty directory, so this has to come last.
    return rmdir(dir.c_str()) == 0;
}

// The folder part of a platform path ("." for a bare name).
std::string folder_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename or removal in the folder of path durable.
bool sync_parent(const std::string& path) { return xr_sync_path(folder_of(path), true); }

// Removes the temporary files of earlier writes of path that never reached
// their rename ("name.XXXXXX": six letters or digits).
void remove_stale_temporaries(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = opendir(folder_of(path).c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> stale;
    while (dirent* entry = readdir(dir)) {
        const char* e = entry->d_name;
        std::size_t len = std::strlen(e);
        // The 7 is the dot plus six characters: for "a.txt" (5) a match such as "a.txt.Ab3xYz" has
        // 12.
        if (len != name.size() + 7 || name.compare(0, name.size(), e, name.size()) != 0 || e[name.size()] != '.')
            continue;
        bool temporary = true;
        for (std::size_t i = name.size() + 1; i < len; ++i)
            temporary = temporary && std::isalnum(static_cast<unsigned char>(e[i])) != 0;
        if (temporary)
            stale.push_back(folder_of(path) + "/" + e);
    }
    closedir(dir);
    for (const std::string& file : stale) {
        struct stat st;
        // Only regular files go; a folder or link that happens to match the pattern stays.
        if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            unlink(file.c_str());
    }
}

} // namespace

XrString XrPathResolver::resolve(const XrString& path)
{
    // Stands in with a null root, so that the fixed locations resolve even before a resolver is
    // set.
    const XrPathResolver none(nullptr);
    return (g_resolver != nullptr ? g_resolver : &none)->resolve_path(path);
}

XrString XrPathResolver::readable(const XrString& path)
{
    // A message never ends the program: without a resolver the name stays.
    return backslashes_to_slashes(g_resolver != nullptr ? g_resolver->resolve_path(path) : path);
}

XrString XrPathResolver::resolve_path(const XrString& path) const
{
    // The shortest name that can match below is "?:" plus a separator, three characters.
    if (path.length() < 3)
        return path;
    if (path == L"?:\\mapdata\\poi.reg" || path == L"?:\\Kestrova\\poi.reg")
        return platform_string(XrRoot::path("/usr/share/kestrova/poi.reg"));
    const TCHAR* images = L"?:/kestrova/images";
    // A prefix match: from "?:/kestrova/images/a.png" the first two characters are dropped and
    // "/kestrova/images/a.png" follows the path made for /usr/share.
    if (wide_strncmp(path.c_str(), images, static_cast<int>(wcslen(images))) == 0)
        return platform_string(XrRoot::path("/usr/share")) + path.c_str_at(2);
    if (path == L"?:\\kestrova\\settings.txt")
        return platform_string(XrRoot::home_dir() + "/.kestrova/settings.txt");

    const TCHAR* text = path.c_str();
    // Looks for "?:" plus a separator at the start or right after a separator. What stands before
    // it is kept: with root "/media/mmc1/map/", "?:\mapdata\a.bin" becomes
    // "/media/mmc1/map/mapdata\a.bin", while "x?:\a" is passed over. Reading ahead stays inside
    // the text, because a terminator fails the comparison before the next character is read.
    for (int i = 0; text[i] != 0; ++i) {
        if (text[i] != L'?' || text[i + 1] != L':' || !is_separator(text[i + 2]))
            continue;
        if (i > 0 && !is_separator(text[i - 1]))
            continue;
        XR_ASSERT_MSG(m_root != nullptr, "!\"xr_path_resolver is not instantiated yet\"");
        return XrString(text, i) + m_root + to_native_path(XrString(text + i + 3));
    }
    return path;
}

XrPathResolver* get_path_resolver()
{
    return g_resolver;
}

void set_path_resolver(XrPathResolver* resolver)
{
    g_resolver = resolver;
}

const TCHAR* find_map_card_root()
{
    if (g_card_found)
        return g_card_root;
    // The highest card number with a "map/kestrova" directory wins. A failed search is not cached,
    // so the next call looks again and can find a card inserted since.
    for (int card = 9; card >= 0; --card) {
        std::string map = XrRoot::path("/media/mmc" + std::to_string(card) + "/map");
        if (!platform_is_directory(map + "/kestrova") || !platform_is_directory(map))
            continue;
        XrString root = platform_string(map + "/");
        // The comparison leaves a place for the terminator: 1023 characters still fit.
        if (root.length() >= card_root_capacity)
            continue; // no room for the whole path: never a cut one
        wcscpy(g_card_root, root.c_str());
        g_card_found = true;
        g_card_flag = card != 2;
        return g_card_root;
    }
    return nullptr;
}

bool get_map_card_flag()
{
    return g_card_flag;
}

void forget_map_card_root()
{
    g_card_found = false;
    g_card_flag = false;
    g_card_root[0] = 0;
}

XrString backslashes_to_slashes(const XrString& path)
{
    XrString s(path);
    if (s.find(L"\\") >= 0)
        s.replace(L"\\", L"/");
    return s;
}

XrString to_native_path(const XrString& path)
{
    return path;
}

bool to_platform_path(const XrString& path, bool must_exist, std::string& out)
{
    // A backslash is one byte in either form, and never part of a longer
    // UTF-8 sequence.
    std::string utf8;
    std::string latin1;
    bool utf8_ok = xr_utf8_exact(path, utf8);
    bool latin1_ok = xr_latin1(path, latin1);
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    std::replace(latin1.begin(), latin1.end(), '\\', '/');
    // For pure ASCII both forms are the same bytes, so the disk need not be asked which one
    // exists. This is worked out before the length limits change latin1_ok.
    const bool ascii = latin1_ok && std::none_of(latin1.begin(), latin1.end(), [](char c) { return (c & 0x80) != 0; });
    utf8_ok = utf8_ok && utf8.size() < platform_path_max;
    latin1_ok = latin1_ok && latin1.size() < platform_path_max;

    const std::string* pick = nullptr;
    if (ascii || !must_exist) {
        // Latin-1 is taken here only when the UTF-8 form is too long: 3000 characters of U+00E9
        // make 6000 bytes in UTF-8 but 3000 in Latin-1. A character UTF-8 cannot hold is beyond
        // Latin-1 as well.
        pick = utf8_ok ? &utf8 : (latin1_ok ? &latin1 : nullptr);
    } else if (utf8_ok && platform_exists(utf8)) {
        // When the name exists in both forms, the UTF-8 one wins.
        pick = &utf8;
    } else if (latin1_ok && (!utf8_ok || platform_exists(latin1))) {
        pick = &latin1;
    } else if (utf8_ok && parent_exists(utf8)) {
        // Neither form exists, so the name is about to be created or the open will fail. The form
        // whose folder exists is chosen, which keeps a new file inside a folder stored under
        // Latin-1 bytes; with no folder either way, UTF-8 is used.
        pick = &utf8;
    } else if (latin1_ok && parent_exists(latin1)) {
        pick = &latin1;
    } else if (utf8_ok) {
        pick = &utf8;
    }
    if (pick == nullptr)
        return false;
    out = *pick;
    return true;
}

std::string platform_path(const XrString& path)
{
    std::string out;
    if (!to_platform_path(path, false, out))
        out.clear();
    return out;
}

XrString from_platform_path(const char* path)
{
    XrString s;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(path);
    if (XrUTF8::is_valid_utf8(bytes, -1) && XrUTF8::decode_utf8(bytes, -1, s))
        return s;
    // Drops whatever a failed decode may have left before the bytes are widened one by one.
    s.clear();
    s.append(path);
    return s;
}

std::uint32_t get_tick_count_ms()
{
    static bool started = false;
    static struct timespec base;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!started) {
        base = now;
        started = true;
        return 0;
    }
    // The nanosecond part may be negative and corrects the seconds: from 1.9 s to 3.1 s it is 2000
    // - 800 = 1200 ms.
    std::int64_t ms = static_cast<std::int64_t>(now.tv_sec - base.tv_sec) * 1000 +
                      (now.tv_nsec - base.tv_nsec) / 1000000;
    // The count wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two ticks still
    // gives the right gap across one wrap.
    return static_cast<std::uint32_t>(ms);
}

std::int64_t get_file_size(const XrString& path)
{
    std::string p;
    struct stat st;
    if (!to_platform_path(path, true, p) || stat(p.c_str(), &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool remove_directory_tree(const XrString& path)
{
    std::string p;
    if (!to_platform_path(path, true, p))
        return false;
    // With a trailing slash lstat would follow a link to its directory, and the check below would
    // let the target be emptied. A lone "/" is kept.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return remove_tree(p);
}

int prepare_file_access(const XrString&)
{
    return 0;
}

bool read_whole_file(const XrString& path, BYTE** data, int* size, int max_size)
{
    std::string p;
    if (!to_platform_path(path, true, p))
        return false;
    int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The size must fit the int handed back, and a pipe or device has no length to read up to, so
    // only regular files pass.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= INT_MAX &&
              (max_size <= 0 || st.st_size <= max_size);
    std::size_t total = ok ? static_cast<std::size_t>(st.st_size) : 0;
    // An empty file still gets one byte, so a null buf can stand for failure alone.
    std::unique_ptr<BYTE[]> buf(ok ? new (std::nothrow) BYTE[total > 0 ? total : 1] : nullptr);
    std::size_t done = 0;
    while (buf != nullptr && done < total) {
        ssize_t n = ::read(fd, buf.get() + done, total - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // read error, or the file shrank meanwhile
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    // A short read fails as a whole; data and size are written only on success.
    if (buf == nullptr || done != total)
        return false;
    *data = buf.release();
    *size = static_cast<int>(total);
    return true;
}

bool sync_folder_of(const XrString& path)
{
    std::string p;
    return to_platform_path(path, true, p) && sync_parent(p);
}

void remove_cut_off_writes(const XrString& path)
{
    std::string p;
    if (to_platform_path(path, true, p))
        remove_stale_temporaries(p);
}

bool write_whole_file(const XrString& path, const BYTE* data, int size)
{
    // An existing file is replaced under the form its name has on disk.
    std::string p;
    if (size < 0 || !to_platform_path(path, true, p))
        return false;
    // Has to run before mkostemp, whose new name would match the same pattern.
    remove_stale_temporaries(p);
    // The temporary file sits beside the target because rename replaces a file in one step only
    // within a single file system.
    std::string tmp = p + ".XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // mkostemp creates the file with mode 0600, so the permission bits of the replaced file are
    // carried over, or 0644 is set for a new one.
    mode_t mode = stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    // On disk before the rename, and the rename on disk before success: a
    // power loss leaves the old or the new content, never an empty file.
    bool ok = fchmod(fd, mode) == 0 && write_all(fd, data, static_cast<std::size_t>(size)) && fsync(fd) == 0;
    // close stands first in the condition so that it runs even when a step above failed; its own
    // error also counts as a failed write.
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), p.c_str()) == 0)
        return sync_parent(p);
    unlink(tmp.c_str());
    return false;
}

bool xr_sync_path(const std::string& path, bool folder)
{
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    // EINVAL is how a file system says it cannot sync a folder; for a file it remains an error.
    const bool ok = ::fsync(fd) == 0 || (folder && errno == EINVAL);
    ::close(fd);
    return ok;
}
