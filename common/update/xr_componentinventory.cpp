/*
 * Rebuilds the list of installed components by walking a card's folders. build_inventory drives
 * the pass: it finds the root prefix, sets base, then reads the version files and the map,
 * extension and voice folders below it. These steps feed register_component, which keeps one entry
 * per identifier with the highest version seen, so the order in which files are found does not
 * change the versions kept. Map folders may be renamed on the way, so a pass can also change the
 * card. format_components turns the finished list into text.
 */
#include "common/update/xr_componentinventory.h"

#include "common/container/xr_bytes.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_file.h"
#include "common/update/xr_mapcatalogue.h"
#include "common/update/xr_match.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

const TCHAR map_prefix[] = L"mapdata";
// Must stay the length of map_prefix without its terminator: the prefix test in scan_map_folders
// compares this many characters.
constexpr int map_prefix_len = 7;

// The bytes of a value without trailing blanks, as 8-bit text.
std::string value_text(const BYTE* value, int len)
{
    while (len > 0 && xr_bytes::is_blank(value[len - 1]))
        --len;
    return std::string(reinterpret_cast<const char*>(value), (size_t)len);
}

// A name that stays one folder name when appended to a path.
bool is_plain_name(const XrString& name)
{
    return name.length() > 0 && wide_strpbrk(name.c_str(), L"/\\") == nullptr && name != L"." && name != L"..";
}

int compare_versions(const XrComponent& e, unsigned a, unsigned b, unsigned c, unsigned d)
{
    const unsigned x[4] = {e.a, e.b, e.c, e.d};
    const unsigned y[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

} // namespace

XrComponentInventory::XrComponentInventory(const XrInventoryTables& tables) : m_tables(tables) {}

XrComponentInventory::~XrComponentInventory()
{
    clear_components();
}

void XrComponentInventory::report_status(const XrString&) {}

void XrComponentInventory::clear_components()
{
    components.delete_all();
}

bool XrComponentInventory::register_component(const char* identifier, unsigned a, unsigned b, unsigned c,
                                              unsigned d)
{
    XrComponent probe;
    // Cuts a long identifier to the size of the name field. The search uses the cut form too, so
    // identifiers that differ only after the cut count as one component.
    std::strncpy(probe.name, identifier, sizeof probe.name - 1);
    const XrString wanted(probe.name);
    for (int i = 0; i < components.get_num_items(); ++i) {
        XrComponent* e = components.get_item(i);
        if (wide_stricmp(XrString(e->name).c_str(), wanted.c_str()) != 0)
            continue;
        // An equal or higher entry stays and the call still succeeds. A lower one is removed, and
        // the new entry is appended.
        if (compare_versions(*e, a, b, c, d) >= 0)
            return true;
        components.reset(i);
        components.remove_item(i);
        break;
    }
    std::unique_ptr<XrComponent> entry(new (std::nothrow) XrComponent(probe));
    if (entry == nullptr)
        return false;
    entry->a = a;
    entry->b = b;
    entry->c = c;
    entry->d = d;
    return components.append(std::move(entry));
}

bool XrComponentInventory::read_version_file(const XrString& path)
{
    XrPtrArray<XrKeyValue*> records(8);
    bool ok = false;
    const BYTE* version = nullptr;
    const BYTE* guid = nullptr;
    int version_len = 0, guid_len = 0;
    unsigned a, b, c, d;
    if (xr_read_key_value_file(records, path) && xr_find_value(records, XrString(L"Version"), version, version_len)
        && xr_find_value(records, XrString(L"GUID"), guid, guid_len)) {
        std::string v = value_text(version, version_len);
        if (xr_match_capture(reinterpret_cast<const unsigned char*>(v.data()), v.size(), "~d.~d.~d.~d", &a, &b, &c,
                             &d))
            ok = register_component(value_text(guid, guid_len).c_str(), a, b, c, d);
    }
    xr_free_key_values(records);
    return ok;
}

// Takes the first table row whose version file carries the row's identifier as its GUID, so the
// order of rows matters. Without a match the prefix stays empty and the card root itself becomes
// the base.
void XrComponentInventory::find_root_prefix(const XrString& card_root)
{
    old_root_prefix.clear();
    for (int i = 0; i < m_tables.num_root_prefixes; ++i) {
        const XrInventoryTables::RootPrefix& row = m_tables.root_prefixes[i];
        XrPtrArray<XrKeyValue*> records(8);
        const BYTE* guid = nullptr;
        int guid_len = 0;
        bool found = false;
        if (xr_read_key_value_file(records, card_root + row.prefix + row.version_file)
            && xr_find_value(records, XrString(L"GUID"), guid, guid_len)) {
            std::string id = value_text(guid, guid_len);
            // Registers the file before the identifiers are compared, so a readable file enters
            // the list even when its row does not match. A bad version form does not stop the
            // search.
            read_version_file(card_root + row.prefix + row.version_file);
            found = id == row.identifier;
        }
        xr_free_key_values(records);
        if (found) {
            old_root_prefix = row.prefix;
            return;
        }
    }
}

bool XrComponentInventory::read_versions_folder()
{
    bool ok = true;
    for_each_folder_entry(base + L"versions", XrFileFinder::FILES, [&](const XrString& name) {
        // ok is overwritten for each file, so the result depends on the listing ending once the
        // callback returns false. In skip mode a bad file is reported and ok is set back to true.
        ok = read_version_file(base + L"versions\\" + name);
        if (!ok && m_damaged == Damaged::skip) {
            XrString status;
            status.format(300, L"Skipped the unreadable version file `%s'", (base + L"versions/" + name).c_str());
            report_status(status);
            ok = true;
        }
        return ok;
    });
    return ok;
}

void XrComponentInventory::register_map_region(const XrString& folder, const XrString& name)
{
    for (int i = 0; i < m_tables.num_map_regions; ++i) {
        const XrInventoryTables::MapRegion& row = m_tables.map_regions[i];
        if (name != row.map_name)
            continue;
        BYTE* raw = nullptr;
        int size = 0;
        if (!read_whole_file(base + folder + L"\\mapdata.ver", &raw, &size, 65536))
            return;
        const std::unique_ptr<BYTE[]> data(raw);
        unsigned a, b, c, d, e, f;
        const unsigned char* rest = nullptr;
        size_t rest_len = 0;
        if (xr_match_capture(data.get(), (size_t)size, "~d.~d.~d.~d#~d#~d#~s", &a, &b, &c, &d, &e, &f, &rest, &rest_len))
            register_component(row.identifier, a, b, c, d);
        return;
    }
}

bool XrComponentInventory::scan_map_folder(const XrString& folder)
{
    XrString name;
    switch (XrMapCatalogue::read_map_name(base + folder, name)) {
    case XrMapCatalogue::NO_FILE:
        return true;
    case XrMapCatalogue::NO_NAME:
        if (m_damaged == Damaged::skip) {
            XrString status;
            status.format(300, L"Skipped the map folder `%s' without a name", (base + folder).c_str());
            report_status(status);
            return true;
        }
        return false;
    case XrMapCatalogue::NAME_OK:
        break;
    }
    // The folder the map in use moves to while an update installs: one
    // folder name, however the map is named.
    const XrString target = XrMapCatalogue::named_folder(XrString(map_prefix), name);
    // Follows the rename, so the version files below are read where the folder is now. After a
    // failed rename it still names the old folder, and the scan goes on there.
    XrString current = folder;
    if (folder == map_prefix) {
        // The folder named exactly "mapdata" is not renamed; only the name it would get is kept.
        active_mapdata_name = target;
    } else if (folder != target) {
        // A name that is no plain folder name would move the map elsewhere.
        if (is_plain_name(name) && rename_file(base + folder, base + target)) {
            current = target;
        } else {
            XrString status;
            status.format(200, L"DEBUG: Failed to rename mapdata %s to %s", (base + folder).c_str(),
                          (base + target).c_str());
            report_status(status);
        }
    }
    if (read_version_file(base + current + L"/version.txt"))
        return true;
    register_map_region(current, name);
    return true;
}

bool XrComponentInventory::scan_map_folders()
{
    // The folders are listed first: renaming while listing could list one twice.
    XrArray<XrString> folders(8);
    for_each_folder_entry(base, XrFileFinder::DIRECTORIES, [&](const XrString& name) {
        if (wide_strncmp(name.c_str(), map_prefix, map_prefix_len) == 0)
            folders.append(name);
        return true;
    });
    for (int i = 0; i < folders.get_num_items(); ++i) {
        if (!scan_map_folder(*folders.get_item_ptr(i)))
            return false;
    }
    return true;
}

void XrComponentInventory::scan_extensions()
{
    const XrString folders[] = {base + L"extensions", base + L"extensions/installed"};
    for (const XrString& folder : folders) {
        for_each_folder_entry(folder, XrFileFinder::FILES, [&](const XrString& name) {
            const int len = name.length();
            // The length test comes first, since a name shorter than four characters has no valid
            // start for the suffix.
            if (len < 4 || wide_stricmp(name.c_str_at(len - 4), L".nce") != 0)
                return true;
            for (int i = 0; i < m_tables.num_partner_extensions; ++i) {
                // The extension file itself is not opened, so a known one counts as 1.0.0.0. A
                // copy in both folders still gives one entry.
                if (name == m_tables.partner_extensions[i].file_name)
                    register_component(m_tables.partner_extensions[i].identifier, 1, 0, 0, 0);
            }
            return true;
        });
    }
}

void XrComponentInventory::scan_voices()
{
    const XrString sounds = base + L"kestrova\\sounds";
    for_each_folder_entry(sounds, XrFileFinder::DIRECTORIES, [&](const XrString& language) {
        // A described folder right below the root is a voice set itself (the
        // folder the voice settings name and the prompts play from); the
        // voice folders below a language folder are looked at either way.
        const XrString own = sounds + L"\\" + language + L"\\version.txt";
        if (get_file_size(own) >= 0)
            read_version_file(own);
        for_each_folder_entry(sounds + L"\\" + language, XrFileFinder::DIRECTORIES, [&](const XrString& voice) {
            const XrString version = sounds + L"\\" + language + L"\\" + voice + L"\\version.txt";
            // A version file, even one that cannot be parsed, rules out the table; only a folder
            // without one is looked up there and registered as 2.0.0.0.
            if (get_file_size(version) >= 0) {
                read_version_file(version);
                return true;
            }
            for (int i = 0; i < m_tables.num_voices; ++i) {
                const XrInventoryTables::Voice& row = m_tables.voices[i];
                if (language == row.language_folder && voice == row.voice_folder)
                    register_component(row.identifier, 2, 0, 0, 0);
            }
            return true;
        });
        return true;
    });
}

// The order matters: the list is cleared before find_root_prefix, which already registers
// components, and base needs the prefix that call finds. On false the list keeps what was
// registered up to the failing step.
bool XrComponentInventory::build_inventory(const XrString& card_root, Damaged damaged)
{
    m_damaged = damaged;
    clear_components();
    active_mapdata_name.clear();
    find_root_prefix(card_root);
    base = card_root + old_root_prefix;
    if (!read_versions_folder())
        return false;
    read_version_file(base + L"/kestrova/version/version.txt");
    if (!scan_map_folders())
        return false;
    scan_extensions();
    scan_voices();
    return true;
}

bool XrComponentInventory::format_components(XrByteArray& out) const
{
    for (int i = 0; i < components.get_num_items(); ++i) {
        // The line feed goes before each entry but the first, so none follows the last one; an
        // empty list adds nothing. On false, out may hold part of the list.
        if (i > 0 && !out.append_byte(10))
            return false;
        if (!xr_format_component_version(*components.get_item(i), out))
            return false;
    }
    return true;
}
