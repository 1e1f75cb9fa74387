/*
 * Keeps the list of installed maps and switches between them purely by renaming folders.
 * Construction scans the map folder once, turning each folder whose name starts with the prefix
 * into an entry sorted by map name. After that the entries are the only state: activate_map
 * changes their paths and active flags together with the folders, and nothing rescans. Indices
 * therefore stay valid for the life of the catalogue, but folders added later do not appear.
 */
#include "common/update/xr_mapcatalogue.h"

#include "common/config/xr_storageconfiguration.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_file.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/update/xr_cataloguehost.h"
#include "common/update/xr_versionfile.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int max_aside_suffix = 99; // the suffix is a text of two characters

// A name counts as taken whether a folder or a plain file holds it; an empty file counts too,
// since size 0 passes the test.
bool path_exists(const XrString& path)
{
    return is_directory(path) || get_file_size(path) >= 0;
}

} // namespace

XrMapCatalogue::NameResult XrMapCatalogue::read_map_name(const XrString& folder, XrString& name)
{
    XrStorageAccessor* accessor = open_storage_accessor(folder + L"/mapdata.ini", true);
    if (accessor == nullptr)
        return NO_FILE;
    XrStorageConfiguration config(accessor, L"");
    if (config.open(true) != XrConfiguration::OK)
        return NO_FILE;
    // An empty name is treated like a missing one, so read_entry gives both the same fallback.
    if (config.open_key(L"\\general") != XrConfiguration::OK || config.get_string(L"name", name) != XrConfiguration::OK
        || name.length() == 0)
        return NO_NAME;
    return NAME_OK;
}

bool XrMapEntry::move_to(const XrString& path)
{
    // The path changes only after the rename has succeeded, so m_path keeps naming the folder as
    // it is on disk.
    if (!rename_file(m_path, path))
        return false;
    m_path = path;
    return true;
}

XrMapCatalogue::XrMapCatalogue(const XrString& folder, const XrString& prefix) : m_folder(folder), m_prefix(prefix)
{
    scan();
}

XrMapCatalogue::~XrMapCatalogue() = default;

// Missing details do not drop a map: without a readable name it is listed as "Unknown", and
// without version.txt its GUID and version stay empty. Null comes back only when the entry cannot
// be allocated.
std::unique_ptr<XrMapEntry> XrMapCatalogue::read_entry(const XrString& name, bool active) const
{
    XrString path = m_folder + name;
    XrString map_name;
    if (read_map_name(path, map_name) != NAME_OK)
        map_name = L"Unknown";
    XrVersionFile version;
    XrString guid, map_version;
    if (version.load(path + L"/version.txt")) {
        guid = version.get(L"GUID");
        map_version = version.get(L"Map version");
    }
    return std::unique_ptr<XrMapEntry>(new (std::nothrow) XrMapEntry(path, active, map_name, guid, map_version));
}

void XrMapCatalogue::scan()
{
    std::vector<std::unique_ptr<XrMapEntry>> found;
    const int prefix_len = m_prefix.length();
    for_each_folder_entry(m_folder, XrFileFinder::DIRECTORIES, [&](const XrString& name) {
        // Both comparisons ignore case. With the prefix "mapdata", a folder "MapData" is the
        // active map, while "mapdata_North" is listed as an inactive one.
        if (wide_strnicmp(name.c_str(), m_prefix.c_str(), prefix_len) == 0) {
            std::unique_ptr<XrMapEntry> entry = read_entry(name, wide_stricmp(name.c_str(), m_prefix.c_str()) == 0);
            if (entry != nullptr)
                found.push_back(std::move(entry));
        }
        return true;
    });
    // The stable sort keeps maps with equal names, such as several "Unknown" ones, in the order
    // the folder search gave them. The positions after this sort are the indices activate_map
    // takes.
    std::stable_sort(found.begin(), found.end(), [](const std::unique_ptr<XrMapEntry>& a, const std::unique_ptr<XrMapEntry>& b) {
        return wide_strcmp(a->get_name().c_str(), b->get_name().c_str()) < 0;
    });
    for (std::unique_ptr<XrMapEntry>& entry : found)
        m_entries.append(std::move(entry));
}

XrMapEntry* XrMapCatalogue::get_item(int i) const
{
    if (i < 0 || i >= m_entries.get_num_items())
        return nullptr;
    return m_entries.get_item(i);
}

int XrMapCatalogue::find_active_index() const
{
    for (int i = 0; i < m_entries.get_num_items(); ++i) {
        if (m_entries.get_item(i)->is_active())
            return i;
    }
    return -1;
}

XrMapEntry* XrMapCatalogue::get_active_entry() const
{
    // With no active map the index is -1, which get_item turns into null.
    return get_item(find_active_index());
}

XrString XrMapCatalogue::named_folder(const XrString& prefix, const XrString& map_name)
{
    // Replacing both kinds of separator keeps the result a single folder name: prefix "mapdata"
    // and name "A/B" give "mapdata_A_B".
    XrString name = map_name;
    name.replace(L"/", L"_");
    name.replace(L"\\", L"_");
    return prefix + L"_" + name;
}

bool XrMapCatalogue::find_aside_path(const XrMapEntry& entry, XrString& out) const
{
    // The number is put straight after the name. If "mapdata_North" is taken, "mapdata_North2" is
    // tried next, and so on up to "mapdata_North99".
    const XrString base = m_folder + named_folder(m_prefix, entry.get_name());
    if (!path_exists(base)) {
        out = base;
        return true;
    }
    for (int n = 2; n <= max_aside_suffix; ++n) {
        XrString suffix;
        suffix.format(3, L"%d", n); // two characters and the terminator
        XrString candidate = base + suffix;
        if (!path_exists(candidate)) {
            out = candidate;
            return true;
        }
    }
    return false;
}

void XrMapCatalogue::report_failure(bool quiet)
{
    XrCatalogueHost* host = XrCatalogueHost::get_instance();
    if (quiet || host == nullptr)
        return;
    host->show_error_msg(XrString((int)R_STR_RENAME_MAPDATA_FAIL_TITLE), XrString((int)R_STR_RENAME_MAPDATA_FAIL));
}

bool XrMapCatalogue::activate_map(int index, bool quiet)
{
    XrMapEntry* chosen = get_item(index);
    if (chosen == nullptr)
        return false;
    if (chosen->is_active())
        return true;

    const XrString active_path = m_folder + m_prefix;
    // The active folder has to move first because it occupies the path the chosen one needs. If
    // this first rename fails, nothing has changed on disk or in the entries.
    XrMapEntry* previous = get_active_entry();
    if (previous != nullptr) {
        XrString aside;
        if (!find_aside_path(*previous, aside) || !previous->move_to(aside)) {
            report_failure(quiet);
            return false;
        }
        previous->set_active(false);
    }
    if (!chosen->move_to(active_path)) {
        // Undoes the first rename. The flag is set again only if the folder really moved back;
        // otherwise the old map keeps its aside path and no entry is active.
        if (previous != nullptr && previous->move_to(active_path))
            previous->set_active(true);
        report_failure(quiet);
        return false;
    }
    chosen->set_active(true);
    return true;
}
