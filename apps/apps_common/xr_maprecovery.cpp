#include "apps/apps_common/xr_maprecovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/container/xr_string.h"
#include "common/misc/xr_mapfolder.h"
#include "common/misc/xr_path_resolver.h"
#include "common/update/xr_mapcatalogue.h"

namespace fs = std::filesystem;

namespace {

const char* const demo_name = "Atlantis";

bool sync_folder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

// Replaces a file in folder with text through a temporary name: written,
// synced, renamed, and the folder synced.
bool write_whole_file(const fs::path& folder, const char* name, const std::string& text)
{
    const fs::path temporary = folder / (std::string(name) + ".partial");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), (folder / name).c_str()) == 0 && sync_folder(folder);
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

// Writes a marker file (one line).
bool write_marker(const fs::path& folder, const char* name, const std::string& line)
{
    return write_whole_file(folder, name, line + "\n");
}

// Copies the demo map into `active` (which must not exist): the copy grows
// under a hidden name that is no map folder, is synced and renamed last.
bool install_demo(const fs::path& demo, const fs::path& active, std::string& reason)
{
    const fs::path temporary = active.parent_path() / ".mapdata.partial";
    std::error_code ec;
    fs::remove_all(temporary, ec);
    fs::copy(demo, temporary, fs::copy_options::recursive, ec);
    bool ok = !ec && write_marker(temporary, xr_recovered_marker, "installed by the map recovery");
    if (ok) {
        const int fd = ::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = fd >= 0 && ::syncfs(fd) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    ok = ok && ::rename(temporary.c_str(), active.c_str()) == 0 && sync_folder(active.parent_path());
    if (!ok) {
        reason = "the demo map could not be copied from " + demo.string() + ": " +
                 (ec ? ec.message() : std::string(std::strerror(errno)));
        fs::remove_all(temporary, ec);
    }
    return ok;
}

// The longest layer configuration read: the shipped one is a few
// kilobytes; a longer copy on the card differs from it without a read.
constexpr std::uintmax_t most_configuration_bytes = 1u << 20;

// A file's bytes ("" when it cannot be read or is longer than
// most_configuration_bytes).
std::string read_small_file(const fs::path& path)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > most_configuration_bytes)
        return std::string();
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof())
        return std::string();
    return bytes;
}

// True when the file at path holds exactly want: sizes compared first, so
// that a huge file is never read.
bool holds_exactly(const fs::path& path, const std::string& want)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) == want.size() && !ec &&
           read_small_file(path) == want;
}

} // namespace

namespace {

// True when the file at path exists but cannot be opened for reading.
bool exists_unreadable(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno != ENOENT && errno != ENOTDIR; // else gone, or a link to nothing: missing
    if (!S_ISREG(st.st_mode))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    ::close(fd);
    return false;
}

} // namespace

std::string xr_unreadable_map_file(const std::string& card_root)
{
    const std::string configuration = (fs::path(card_root) / "kestrova" / "maemo.reg").string();
    if (exists_unreadable(configuration))
        return configuration;
    // Bounded: a map folder holds a few dozen files.
    constexpr int most_entries = 100000;
    int seen = 0;
    std::vector<std::string> folders{(fs::path(card_root) / "mapdata").string()};
    while (!folders.empty() && seen < most_entries) {
        const std::string folder = folders.back();
        folders.pop_back();
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) {
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            return folder;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || ++seen > most_entries)
                continue;
            const std::string path = folder + "/" + name;
            struct stat st;
            if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                folders.push_back(path);
            } else if (exists_unreadable(path)) {
                ::closedir(dir);
                return path;
            }
        }
        ::closedir(dir);
    }
    return std::string();
}

bool xr_mark_map_corrupted(const std::string& folder)
{
    // One byte per character, no line break after the last line.
    return write_whole_file(folder, "mapdata.ini", std::string("[\\general]\nname=\"") + xr_corrupted_map_name + "\"");
}

bool xr_map_marked_corrupted(const std::string& folder)
{
    std::error_code ec;
    if (fs::exists(fs::path(folder) / xr_old_corrupted_marker, ec))
        return true;
    XrString name;
    return XrMapCatalogue::read_map_name(from_platform_path(folder.c_str()), name) == XrMapCatalogue::NAME_OK &&
           platform_path(name) == xr_corrupted_map_name;
}

int xr_convert_old_corrupted_markers(const std::string& card_root)
{
    int converted = 0;
    std::error_code ec;
    for (fs::directory_iterator it(card_root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path marker = it->path() / xr_old_corrupted_marker;
        std::error_code e;
        if (!it->is_directory(e) || !is_map_folder_name(from_platform_path(it->path().filename().c_str())) ||
            !fs::exists(marker, e))
            continue;
        if (!xr_mark_map_corrupted(it->path().string()) || !fs::remove(marker, e)) {
            std::fprintf(stderr, "kestrova-navigator: the damaged map %s could not be renamed \"%s\"\n",
                         it->path().c_str(), xr_corrupted_map_name);
            continue;
        }
        sync_folder(it->path());
        ++converted;
    }
    return converted;
}

XrMapRecoveryResult xr_recover_corrupted_map(const std::string& card_root, const std::string& demo,
                                             std::string& reason)
{
    const fs::path root(card_root);
    const fs::path active = root / "mapdata";
    std::error_code ec;
    const bool has_active = fs::is_directory(active, ec);
    if (has_active && fs::exists(active / xr_recovered_marker, ec)) {
        reason = "the demo map put in place by the last recovery cannot be opened either";
        return XrMapRecoveryResult::GAVE_UP;
    }
    // The catalogue is read before the damaged map is renamed: it keeps its
    // folder name when an installed demo map takes its place.
    XrMapCatalogue catalogue(from_platform_path(card_root.c_str()), XrString(L"mapdata"));
    if (has_active && !xr_mark_map_corrupted(active.string())) {
        reason = "the damaged map could not be marked: " + std::string(std::strerror(errno));
        return XrMapRecoveryResult::GAVE_UP;
    }

    // An installed demo map, not itself damaged, is activated.
    for (int i = 0; i < catalogue.get_count(); ++i) {
        XrMapEntry* entry = catalogue.get_item(i);
        if (entry->is_active() || platform_path(entry->get_name()) != demo_name ||
            xr_map_marked_corrupted(platform_path(entry->get_path())))
            continue;
        if (!catalogue.activate_map(i, false) || !fs::is_directory(active, ec)) {
            reason = "the installed demo map could not be activated";
            return XrMapRecoveryResult::GAVE_UP;
        }
        if (!write_marker(active, xr_recovered_marker, "activated by the map recovery")) {
            reason = "the activated demo map could not be marked: " + std::string(std::strerror(errno));
            return XrMapRecoveryResult::GAVE_UP;
        }
        return XrMapRecoveryResult::RESTART;
    }

    // Otherwise the damaged folder moves aside, whole, and a copy comes in.
    if (has_active) {
        fs::path aside = root / "mapdata_Corrupted";
        for (int n = 2; fs::exists(aside, ec) || fs::is_symlink(aside, ec); ++n)
            aside = root / ("mapdata_Corrupted" + std::to_string(n));
        if (::rename(active.c_str(), aside.c_str()) != 0 || !sync_folder(root)) {
            reason = "the damaged map could not be moved to " + aside.string() + ": " + std::strerror(errno);
            return XrMapRecoveryResult::GAVE_UP;
        }
    }
    if (!fs::is_directory(demo, ec)) {
        reason = "no demo map in " + demo;
        return XrMapRecoveryResult::GAVE_UP;
    }
    return install_demo(demo, active, reason) ? XrMapRecoveryResult::RESTART : XrMapRecoveryResult::GAVE_UP;
}

void xr_map_recovery_confirm(const std::string& card_root)
{
    const fs::path marker = fs::path(card_root) / "mapdata" / xr_recovered_marker;
    std::error_code ec;
    if (fs::exists(marker, ec) && fs::remove(marker, ec))
        sync_folder(marker.parent_path());
}

bool xr_restore_layer_configuration(const std::string& card_root, const std::string& shipped)
{
    const fs::path target = fs::path(card_root) / "kestrova" / "maemo.reg";
    std::error_code ec;
    if (card_root.empty() || !fs::is_regular_file(shipped, ec))
        return false;
    const std::string want = read_small_file(shipped);
    // One that cannot be opened is not damaged: it is left as it is. A card
    // without its program folder is not the card the program prepared (one
    // taken out, another put in): nothing is made on it.
    if (want.empty() || !fs::is_directory(target.parent_path(), ec) || holds_exactly(target, want) ||
        exists_unreadable(target.string()))
        return false;
    const fs::path temporary = target.parent_path() / "maemo.reg.partial";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, want.data(), want.size()) == static_cast<ssize_t>(want.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0 && sync_folder(target.parent_path());
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    std::fprintf(stderr, "kestrova-navigator: %s was damaged; the shipped one was put in its place\n",
                 target.c_str());
    return true;
}
