/*
 * Unpacks extension files into their target folders and keeps the state of each one in the
 * configuration. scan_extensions and install_extension_file both lead to process_extension, which
 * checks the map, saves the state as installing and then has install_items stage and commit the
 * files through XrStagedInstall. The saved state links one run to the next: a file found still
 * installing is first cleaned up by roll_back_items. Targets pass through map_extension_path
 * before they are written or uninstalled, while remove_extension_everywhere does its own mapping,
 * once per map folder.
 */
#include "common/extension/xr_extension.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "common/ber/xr_berreader.h"
#include "common/ber/xr_berrecord.h"
#include "common/config/xr_configuration.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/misc/xr_mapfolder.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_textutil.h"
#include "common/os/xr_file.h"
#include "common/storage/xr_storageaccessor.h"

namespace {

const TCHAR* const registry_key = L"\\extensions";

// The replacement is not a usable path by itself: it goes through XrPathResolver::resolve first.
// The table serves both the targets inside extension files and the "path" values of the registry.
struct ExtensionPathPrefix {
    const TCHAR* prefix;
    const TCHAR* replacement;
};

// find_prefix takes the first match. None of these prefixes begins with another, so their order is
// free; a new one that extends an existing prefix has to stand before it.
const ExtensionPathPrefix path_prefixes[] = {
    {L"e:/poi", L"?:/mapdata/poi"},
    {L"e:/mapdata", L"?:/mapdata"},
    {L"e:/extensions", L"?:/extensions"},
};

// Indexed by XrExtensionState, so the order must follow the enum. The texts are what the
// configuration stores: after a change of wording, old entries read back as XR_EXTENSION_UNKNOWN.
const TCHAR* const state_texts[] = {
    nullptr, L"unhandled", L"installing", L"invalid", L"installed", L"ignored", L"deleted",
};

bool is_separator(TCHAR c)
{
    return c == L'/' || c == L'\\';
}

// The prefix entry a path begins with, or null.
const ExtensionPathPrefix* find_prefix(const XrString& path)
{
    for (const ExtensionPathPrefix& p : path_prefixes) {
        // The length leaves out the terminator, so only the beginning is compared: "e:/poi/a.bin"
        // matches "e:/poi" on 6 characters.
        if (wide_strncmp(path.c_str(), p.prefix, static_cast<int>(std::wcslen(p.prefix))) == 0)
            return &p;
    }
    return nullptr;
}

// True when the text has no ".." component and ends with a file name.
bool is_confined(const TCHAR* rest)
{
    const TCHAR* segment = rest;
    for (const TCHAR* p = rest;; ++p) {
        // The terminator closes the last component just as a separator closes the others, so a
        // ".." at the very end is caught too. "/a/../b" gives "", "a" and "..", and fails at the
        // third; "a..b" is one component of 4 characters and passes.
        if (*p == 0 || is_separator(*p)) {
            const long n = p - segment;
            if (n == 2 && segment[0] == L'.' && segment[1] == L'.')
                return false;
            // At the end of the text n is the length of the last component. "/sub/" leaves it
            // empty and "/sub/." leaves a single dot; neither names a file.
            if (*p == 0)
                return n > 0 && !(n == 1 && segment[0] == L'.');
            segment = p + 1;
        }
    }
}

// Trailing separators are cut, but one character stays, so that the root remains "/". make_folders
// climbs by calling this on its own result and stops at that length.
XrString folder_of(const XrString& path)
{
    XrString folder(path_folder(path.c_str()));
    while (folder.length() > 1 && is_separator(folder.char_at(folder.length() - 1)))
        folder.truncate(folder.length() - 1);
    return folder;
}

// Where process_extension moves an installed file and uninstall_extension looks for it: folder
// "/x/extensions" and name "a.ext" give "/x/extensions/installed/a.ext".
XrString installed_copy(const XrExtensionItem& item)
{
    XrString folder = item.get_folder();
    if (folder.length() > 0 && !is_separator(folder.char_at(folder.length() - 1)))
        folder += L'/';
    return folder + L"installed/" + item.get_name();
}

// Tests by opening, so a file that exists but cannot be opened counts as absent.
bool file_exists(const XrString& path)
{
    XrFile f;
    return f.open_existing(path, true) == XrFile::OK;
}

// The top-level SET of an extension file; null when the file cannot be read
// or holds something else.
std::unique_ptr<XrBerRecord> read_extension_record(const XrString& path)
{
    XrFileStorageAccessor accessor;
    if (!accessor.open(path, true))
        return nullptr;
    XrBerReader reader(&accessor);
    std::unique_ptr<XrBerRecord> record;
    if (reader.read_record(record) != XrBerReader::OK)
        return nullptr;
    if (!record->is(XR_BER_UNIVERSAL, true, XR_BER_SET))
        return nullptr;
    return record;
}

// The next child of a record, owned; null when there is none or it is damaged.
std::unique_ptr<XrBerRecord> next_child(XrBerRecord* parent, int& result)
{
    std::unique_ptr<XrBerRecord> child;
    result = parent->read_next(child);
    // With the child dropped on every result but XR_BER_OK, callers may loop on the pointer alone.
    // install_items looks at the result as well, to tell the end of the record from damage.
    if (result != XR_BER_OK)
        child.reset();
    return child;
}

// The target path and contents of one item SEQUENCE of an extension.
bool read_item(XrBerRecord* sequence, XrString& target, const BYTE** contents, std::uint32_t* length)
{
    int r = XR_BER_OK;
    std::unique_ptr<XrBerRecord> path = next_child(sequence, r);
    if (path == nullptr || !path->is(XR_BER_UNIVERSAL, false, XR_BER_OCTET_STRING))
        return false;
    // Children are read in sequence, so the path has to be taken before the contents.
    std::unique_ptr<XrBerRecord> data = next_child(sequence, r);
    if (data == nullptr || !data->is(XR_BER_UNIVERSAL, false, XR_BER_OCTET_STRING))
        return false;
    const BYTE* p;
    std::uint32_t n;
    path->get_content(&p, &n);
    // One character per byte; a 0 byte would cut the path short.
    if (n > static_cast<std::uint32_t>(XrString::max_length) || std::memchr(p, 0, n) != nullptr)
        return false;
    // Each byte becomes the character of the same value; nothing is decoded as UTF-8, so a
    // two-byte sequence yields two characters. The check above also keeps n within the int that
    // assign takes.
    std::vector<TCHAR> wide(p, p + n);
    target.assign(wide.data(), static_cast<int>(n));
    data->get_content(contents, length);
    return true;
}

// The names beside a target of the file staged for it and of the file it
// replaces while an installation commits. They are fixed, so that a later
// scan finds what a killed installation left.
XrString staged_name(const XrString& target)
{
    // A suffix keeps the file in the target's own folder, so the rename into place does not have
    // to cross file systems.
    return target + L".staged";
}

XrString replaced_name(const XrString& target)
{
    return target + L".replaced";
}

// Files of one installation, written beside their targets and renamed into
// place together only when every item was written.
class XrStagedInstall {
public:
    // Covers the early returns of install_items: whatever was staged or half committed is undone
    // when the object goes out of scope. After a successful commit it does nothing.
    ~XrStagedInstall() { roll_back(); }

    bool stage(const XrString& target, const BYTE* contents, std::uint32_t length);
    bool commit();

private:
    // The fields record how far the commit got with one file, and roll_back reads them: no backup
    // and not committed means that only the staged file exists; a backup without committed means
    // that the old file is aside and the new one not yet in place.
    struct Staged {
        XrString target;
        XrString staged;
        XrString backup; // the replaced file, while the commit runs
        bool committed = false;
    };

    bool make_folders(const XrString& target);
    void roll_back();

    std::vector<Staged> m_files;
    // Parents stand before their children, which roll_back relies on when it removes them from the
    // back.
    std::vector<XrString> m_created_folders;
    // Set at the end of both commit and roll_back, so that the destructor undoes nothing after
    // either.
    bool m_done = false;
};

bool XrStagedInstall::make_folders(const XrString& target)
{
    // Note the folders that are missing, shallowest first, to remove them
    // again when the installation fails.
    std::vector<XrString> missing;
    XrString folder = folder_of(target);
    // Climbs to the nearest folder that exists. For "/d/a/b/f.bin" with only "/d" present,
    // "/d/a/b" is noted first and "/d/a" is then put in front of it.
    while (folder.length() > 1 && !is_directory(folder)) {
        missing.insert(missing.begin(), folder);
        folder = folder_of(folder);
    }
    if (missing.empty())
        return true;
    const bool ok = make_directories(target);
    // Looked up again even when make_directories failed, since it may have made some of the
    // folders before it stopped; those have to be removed as well.
    for (const XrString& f : missing) {
        if (is_directory(f))
            m_created_folders.push_back(f);
    }
    return ok;
}

bool XrStagedInstall::stage(const XrString& target, const BYTE* contents, std::uint32_t length)
{
    if (!make_folders(target))
        return false;
    const XrString name = staged_name(target);
    // A later item for the same target replaces the earlier one's file.
    bool known = false;
    for (const Staged& s : m_files)
        known = known || s.target == target;
    // Listed before the file is created, so that roll_back also deletes one whose writing fails
    // half way. A repeated target must not be listed twice, or commit would move the new file
    // aside as if it were the old one.
    if (!known)
        m_files.push_back(Staged{target, name, XrString(), false});
    XrFile file;
    // The first failing step ends the chain. An item without contents skips the write and leaves
    // an empty file. The flush comes before success is returned, so commit renames only files that
    // were flushed.
    if (file.create(name, true) != XrFile::OK || file.resize(length) != XrFile::OK ||
        (length > 0 && file.write(0, length, contents) != XrFile::OK) || !file.flush())
        return false;
    return true;
}

bool XrStagedInstall::commit()
{
    // A failure in this loop just returns false; the entries already handled keep their marks, and
    // the destructor puts the old files back.
    for (Staged& s : m_files) {
        if (file_exists(s.target)) {
            if (!rename_file(s.target, replaced_name(s.target)))
                return false;
            // Noted only once the rename has succeeded; otherwise roll_back would try to restore a
            // file that was never moved.
            s.backup = replaced_name(s.target);
        }
        if (!rename_file(s.staged, s.target))
            return false;
        s.committed = true;
    }
    // The old files are kept until the last rename has succeeded, because up to that point any
    // failure must be able to restore all of them.
    for (Staged& s : m_files) {
        if (!s.backup.is_empty())
            delete_file(s.backup);
    }
    m_done = true;
    return true;
}

void XrStagedInstall::roll_back()
{
    if (m_done)
        return;
    // Undoes the latest entry first. If the second of two files failed to move into place, its
    // staged file is deleted and its backup renamed back, then the first one's new target is
    // deleted and its backup takes that place. The delete comes before the rename because both
    // concern the same path.
    for (auto it = m_files.rbegin(); it != m_files.rend(); ++it) {
        if (it->committed)
            delete_file(it->target);
        else
            delete_file(it->staged);
        if (!it->backup.is_empty())
            rename_file(it->backup, it->target);
    }
    // Backwards, so that a folder goes after the folders created inside it, and after the loop
    // above has taken the files out.
    for (auto it = m_created_folders.rbegin(); it != m_created_folders.rend(); ++it)
        remove_directory(*it);
    m_done = true;
}

// Writes every item of the extension file, all or nothing.
bool install_items(const XrString& path)
{
    std::unique_ptr<XrBerRecord> record = read_extension_record(path);
    if (!record)
        return false;
    XrStagedInstall install;
    for (;;) {
        int r = XR_BER_OK;
        std::unique_ptr<XrBerRecord> item = next_child(record.get(), r);
        // The regular end of the set. Any other failure means a damaged file, and returning then
        // discards what was staged from the items before it.
        if (r == XR_BER_MISSING)
            break;
        if (r != XR_BER_OK)
            return false;
        // Passes over the header bag, which is a SET, and over other records that are not items.
        if (!item->is(XR_BER_UNIVERSAL, true, XR_BER_SEQUENCE))
            continue;
        XrString target;
        XrString mapped;
        const BYTE* contents = nullptr;
        std::uint32_t length = 0;
        // One unreadable item, refused target or failed write rejects the whole extension; no
        // target has been touched yet, because commit comes after the loop.
        if (!read_item(item.get(), target, &contents, &length) || !map_extension_path(target, mapped) ||
            !install.stage(mapped, contents, length))
            return false;
    }
    return install.commit();
}

// Undoes what an installation killed before it ended left of the items of
// the extension file: replaced files go back, staged files go.
void roll_back_items(const XrString& path)
{
    std::unique_ptr<XrBerRecord> record = read_extension_record(path);
    if (!record)
        return;
    int r = XR_BER_OK;
    while (std::unique_ptr<XrBerRecord> item = next_child(record.get(), r)) {
        if (!item->is(XR_BER_UNIVERSAL, true, XR_BER_SEQUENCE))
            continue;
        XrString target;
        XrString mapped;
        const BYTE* contents;
        std::uint32_t length;
        // An item that cannot be used is skipped instead of ending the loop, as later items may
        // still have files to put back.
        if (!read_item(item.get(), target, &contents, &length) || !map_extension_path(target, mapped))
            continue;
        // The presence of this file shows that the commit had moved the old one aside, so it goes
        // back whether or not the new one had already taken its place.
        if (file_exists(replaced_name(mapped)))
            rename_file(replaced_name(mapped), mapped);
        delete_file(staged_name(mapped));
    }
}

// Deletes the targets named by the items of an installed extension file.
void remove_items(const XrString& path)
{
    std::unique_ptr<XrBerRecord> record = read_extension_record(path);
    if (!record)
        return;
    int r = XR_BER_OK;
    while (std::unique_ptr<XrBerRecord> item = next_child(record.get(), r)) {
        if (!item->is(XR_BER_UNIVERSAL, true, XR_BER_SEQUENCE))
            continue;
        XrString target;
        XrString mapped;
        const BYTE* contents;
        std::uint32_t length;
        // The mapping is the one used for installing, so the same paths are found again. Files
        // that the installation replaced do not come back: commit deleted their backups.
        if (read_item(item.get(), target, &contents, &length) && map_extension_path(target, mapped))
            delete_file(mapped);
    }
}

void report(XrExtensionHandler* handler, int code, const XrExtensionItem& item)
{
    if (handler != nullptr)
        handler->on_extension_result(code, item);
}

// Sets the state, writes the entry and reports the code (unless the state
// was that already and report_once is set).
bool change_state(XrExtensionHandler* handler, XrConfiguration* config, XrExtensionItem& item, int state, int code,
                  bool report_once)
{
    // Has to be taken before set_state overwrites the old state.
    const bool changed = item.get_state() != state;
    item.set_state(state);
    const bool written = write_entry(config, item);
    // The entry is written before the handler hears of it. With report_once, a file that was
    // invalid before and is scanned again has its entry rewritten but is not reported again.
    if (changed || !report_once)
        report(handler, code, item);
    return written;
}

} // namespace

// ------------------------------------------------------------ states, items

const TCHAR* extension_state_text(int state)
{
    // XR_EXTENSION_UNKNOWN is in range but has a null text, so callers see the same result for it
    // as for a number outside the table.
    if (state < 0 || state >= static_cast<int>(sizeof state_texts / sizeof state_texts[0]))
        return nullptr;
    return state_texts[state];
}

int extension_state_from_text(const TCHAR* text)
{
    // Starts at 1 because entry 0 is null and cannot be compared.
    for (int s = 1; s < static_cast<int>(sizeof state_texts / sizeof state_texts[0]); ++s) {
        if (text != nullptr && wide_strcmp(text, state_texts[s]) == 0)
            return s;
    }
    return XR_EXTENSION_UNKNOWN;
}

XrString XrExtensionItem::get_path() const
{
    XrString path = m_folder;
    if (path.length() > 0 && !is_separator(path.char_at(path.length() - 1)))
        path += L'/';
    return path + m_name;
}

XrExtensionItem* XrExtensionItemList::find_name(const XrString& name) const
{
    for (int i = 0; i < get_num_items(); ++i) {
        if (get_item(i)->get_name() == name)
            return get_item(i);
    }
    return nullptr;
}

bool XrExtensionHeader::read(const XrString& path)
{
    std::unique_ptr<XrBerRecord> record = read_extension_record(path);
    if (!record)
        return false;
    std::unique_ptr<XrBerRecord> header;
    if (record->find(XR_BER_SET, header, 0, XR_BER_UNIVERSAL, 1) != XR_BER_OK)
        return false;
    // Fills the property bag this class derives from; get_map_id finds nothing to read until this
    // has succeeded.
    return decode_record(header.get()) == OK;
}

bool XrExtensionHeader::get_map_id(XrString& out)
{
    return get_string(KEY_MAP_ID, 0, out) == OK;
}

bool map_extension_path(const XrString& target, XrString& out)
{
    const ExtensionPathPrefix* prefix = find_prefix(target);
    if (prefix == nullptr)
        return false;
    // The rest keeps its leading separator: "e:/poi/a.bin" leaves "/a.bin", which becomes
    // "?:/mapdata/poi/a.bin" before it is resolved.
    const TCHAR* rest = target.c_str_at(static_cast<int>(std::wcslen(prefix->prefix)));
    if (!is_confined(rest))
        return false;
    const XrString folder = XrPathResolver::resolve(XrString(prefix->replacement));
    XrString resolved = XrPathResolver::resolve(XrString(prefix->replacement) + rest);
    // The resolver may send a well-known name elsewhere; the item must stay
    // below its prefix's folder.
    if (wide_strncmp(resolved.c_str(), folder.c_str(), folder.length()) != 0)
        return false;
    // Assigned only on success, so a refused target leaves out unchanged.
    out = resolved;
    return true;
}

// ------------------------------------------------------------ folder scan

bool find_extension_files(const XrString& folder, const TCHAR* file_extension, XrExtensionItemList& list)
{
    XrFileFinder finder;
    if (!finder.open(folder, XrFileFinder::FILES))
        return false;
    const int ext_len = static_cast<int>(std::wcslen(file_extension));
    TCHAR name[256];
    while (finder.get_next(name, 256)) {
        const int n = static_cast<int>(std::wcslen(name));
        // The length tests come first so that name + n - ext_len cannot point before the buffer.
        // "a.ext" with ".ext" has n = 5 and is compared from its second character on.
        if (n < 5 || n < ext_len || wide_stricmp(name + n - ext_len, file_extension) != 0)
            continue;
        list.append(std::make_unique<XrExtensionItem>(XrString(name), folder, XR_EXTENSION_UNHANDLED));
    }
    return true;
}

// ------------------------------------------------------------ registry

void list_entries(XrConfiguration* config, XrExtensionItemList& list)
{
    // Paired with the pop_key at the end, which is reached even when the key cannot be opened.
    config->push_key();
    if (config->open_key(registry_key) == XrConfiguration::OK) {
        // The first missing number ends the list, so the numbers must run from 0 without a gap.
        for (int i = 0;; ++i) {
            TCHAR number[16];
            std::swprintf(number, 16, L"%d", i);
            XrString name;
            if (config->get_string(number, name) != XrConfiguration::OK)
                break;
            // A name whose record is incomplete is left out and the listing goes on. The call
            // opens another key, and its own push and pop bring the numbered values back for the
            // next round.
            if (std::unique_ptr<XrExtensionItem> item = read_owned_entry(config, name))
                list.append(std::move(item));
        }
    }
    config->pop_key();
}

XrExtensionItem* read_entry(XrConfiguration* config, const XrString& name)
{
    return read_owned_entry(config, name).release();
}

std::unique_ptr<XrExtensionItem> read_owned_entry(XrConfiguration* config, const XrString& name)
{
    // An empty name would lead to the registry key itself instead of to an entry below it.
    if (name.is_empty())
        return nullptr;
    config->push_key();
    XrString state;
    XrString path;
    const bool found = config->open_key((XrString(registry_key) + L"\\" + name).c_str()) == XrConfiguration::OK &&
                       config->get_string(L"state", state) == XrConfiguration::OK &&
                       config->get_string(L"path", path) == XrConfiguration::OK;
    config->pop_key();
    if (!found)
        return nullptr;
    XrString folder;
    // Without a known prefix the folder stays empty; install_extension_file and
    // uninstall_extension test for that and use the folder of the path they were given.
    if (const ExtensionPathPrefix* prefix = find_prefix(path))
        folder = XrPathResolver::resolve(XrString(prefix->replacement) + path.c_str_at(static_cast<int>(std::wcslen(prefix->prefix))));
    return std::make_unique<XrExtensionItem>(name, folder, extension_state_from_text(state.c_str()));
}

bool write_entry(XrConfiguration* config, const XrExtensionItem& item)
{
    // Refuses states without a text, so XR_EXTENSION_UNKNOWN is never stored.
    const TCHAR* state = extension_state_text(item.get_state());
    if (state == nullptr || item.get_name().is_empty())
        return false;
    const XrString key = XrString(registry_key) + L"\\" + item.get_name();
    config->push_key();
    bool ok = true;
    if (config->open_key(key.c_str()) != XrConfiguration::OK) {
        // Register the name under the first free number.
        ok = config->create_key_path(registry_key) == XrConfiguration::OK;
        // With "0" and "1" taken, the name goes to "2". This runs only when the name has no key
        // yet, and it keeps the numbering free of gaps for list_entries.
        for (int i = 0; ok; ++i) {
            TCHAR number[16];
            std::swprintf(number, 16, L"%d", i);
            XrString existing;
            if (config->get_string(number, existing) == XrConfiguration::OK)
                continue;
            ok = config->set_string(number, item.get_name().c_str()) == XrConfiguration::OK;
            break;
        }
        // Comes after the number was set, because the values below are meant for the entry's own
        // key and no longer for the registry key.
        ok = ok && config->create_key_path(key.c_str()) == XrConfiguration::OK;
    }
    if (ok) {
        XrString folder = backslashes_to_slashes(item.get_folder());
        ok = config->set_string(L"state", state) == XrConfiguration::OK &&
             config->set_string(L"path", folder.c_str()) == XrConfiguration::OK;
    }
    config->pop_key();
    // Saves only when all values were set; after a failure the configuration is not saved here.
    return ok && config->save() == XrConfiguration::OK;
}

// ------------------------------------------------------------ processing

bool process_extension(XrExtensionHandler* handler, XrConfiguration* config, XrExtensionItem& item)
{
    // Without a current map there is nothing to compare with: the extension keeps its state and
    // nothing is reported.
    XrMapProvider* maps = XrMapProvider::get_instance();
    XrString map_id;
    if (maps == nullptr || !maps->get_map_id(map_id))
        return false;

    // Kept because the item's state is overwritten below, while later decisions depend on what it
    // was at the start.
    const int old_state = item.get_state();
    XrExtensionHeader header;
    if (!header.read(item.get_path())) {
        // Not an extension file: nothing to confirm.
        change_state(handler, config, item, XR_EXTENSION_INVALID, XrExtensionHandler::RESULT_FAILED, true);
        return false;
    }
    XrString header_map;
    // Only a different identifier rules an extension out; one whose header has no map identifier
    // is accepted for any map.
    if (header.get_map_id(header_map) && !(header_map == map_id)) {
        // An extension that was already ignored is neither written nor reported again, so repeated
        // scans stay quiet.
        if (old_state != XR_EXTENSION_IGNORED)
            change_state(handler, config, item, XR_EXTENSION_IGNORED, XrExtensionHandler::RESULT_IGNORED, false);
        return false;
    }
    // An installation cut off before it ended (the process was killed) was
    // confirmed then: what it left is rolled back, and it is done again.
    if (old_state == XR_EXTENSION_INSTALLING)
        roll_back_items(item.get_path());
    else if (handler != nullptr && !handler->confirm_install(item))
        return false;

    // Saved before the first file is touched, since this state is how a later run recognises an
    // installation that was cut off. If it cannot be saved, nothing is installed.
    item.set_state(XR_EXTENSION_INSTALLING);
    if (!write_entry(config, item))
        return false;

    if (!install_items(item.get_path())) {
        item.set_state(XR_EXTENSION_INVALID);
        write_entry(config, item);
        // A file that was invalid before and fails again is not reported a second time.
        if (old_state != XR_EXTENSION_INVALID)
            report(handler, XrExtensionHandler::RESULT_FAILED, item);
        return false;
    }
    item.set_state(XR_EXTENSION_INSTALLED);
    write_entry(config, item);
    // The move takes the file out of the scanned folder, and the copy is what uninstall_extension
    // later reads to learn which targets to delete.
    const XrString copy = installed_copy(item);
    make_directories(copy);
    rename_file(item.get_path(), copy);
    report(handler, XrExtensionHandler::RESULT_INSTALLED, item);
    return true;
}

bool install_extension_file(XrExtensionHandler* handler, XrConfiguration* config, const XrString& path)
{
    const XrString name(path_file_name(path.c_str()));
    std::unique_ptr<XrExtensionItem> item = read_owned_entry(config, name);
    // A usable entry is processed with its saved state and from its registered folder, not from
    // that of path. Otherwise a new item is made from path and registered before it is processed.
    if (!item || item->get_name().is_empty() || item->get_folder().is_empty()) {
        item = std::make_unique<XrExtensionItem>(name, folder_of(path), XR_EXTENSION_UNHANDLED);
        if (!write_entry(config, *item))
            return false;
    }
    return process_extension(handler, config, *item);
}

bool scan_extensions(XrExtensionHandler* handler, XrConfiguration* config, const XrString& folder,
                     const TCHAR* file_extension)
{
    XrExtensionItemList registered;
    list_entries(config, registered);
    XrExtensionItemList found;
    if (!find_extension_files(folder, file_extension, found))
        return false;
    for (int i = 0; i < found.get_num_items(); ++i) {
        XrExtensionItem* item = found.get_item(i);
        // The saved state decides how process_extension treats the file: installing leads to a
        // rollback first, ignored and invalid suppress repeated reports.
        if (const XrExtensionItem* known = registered.find_name(item->get_name()))
            item->set_state(known->get_state());
        // The result is dropped so that one failing file does not hold up the others; true from
        // this function means only that the folder could be read.
        process_extension(handler, config, *item);
    }
    return true;
}

bool remove_extension_everywhere(const XrString& base, const XrString& folder, const XrString& name)
{
    XrString root = base;
    if (root.length() > 0 && !is_separator(root.char_at(root.length() - 1)))
        root += L'/';
    std::vector<XrString> maps;
    for_each_folder_entry(root, XrFileFinder::DIRECTORIES, [&](const XrString& entry) {
        if (is_map_folder_name(entry))
            maps.push_back(root + entry);
        return true;
    });
    bool ok = true;
    // The file may still be waiting in the folder, may have been installed already, or may exist
    // in both places; each copy is handled by itself.
    const XrString files[] = {folder + L"/" + name, folder + L"/installed/" + name};
    for (const XrString& file : files) {
        if (!file_exists(file))
            continue;
        std::unique_ptr<XrBerRecord> record = read_extension_record(file);
        int r = XR_BER_OK;
        // When the record cannot be read the loop is skipped, but the file itself is still deleted
        // below.
        while (record != nullptr) {
            std::unique_ptr<XrBerRecord> item = next_child(record.get(), r);
            if (item == nullptr)
                break;
            XrString target;
            const BYTE* contents;
            std::uint32_t length;
            if (!item->is(XR_BER_UNIVERSAL, true, XR_BER_SEQUENCE) || !read_item(item.get(), target, &contents, &length))
                continue;
            const TCHAR* rest = nullptr;
            const TCHAR* below = nullptr;
            // map_extension_path would give a single folder, so the prefix is cut here and the
            // rest joined to each map folder: "e:/poi/a.bin" with "/m/mapdata1" gives
            // "/m/mapdata1/poi/a.bin", and "e:/mapdata/b.bin" gives "/m/mapdata1/b.bin".
            if (wide_strncmp(target.c_str(), L"e:/poi/", 7) == 0) {
                rest = target.c_str() + 7;
                below = L"/poi/";
            } else if (wide_strncmp(target.c_str(), L"e:/mapdata/", 11) == 0) {
                rest = target.c_str() + 11;
                below = L"/";
            }
            // Targets below "e:/extensions/" match neither prefix and are left where they are.
            if (rest == nullptr || !is_confined(rest))
                continue;
            for (const XrString& map : maps) {
                const XrString path = map + below + rest;
                // A map folder without the file is no failure; only a file that is there and
                // resists deletion is. The loop goes on in either case.
                if (file_exists(path) && !delete_file(path))
                    ok = false;
            }
        }
        if (!delete_file(file))
            ok = false;
    }
    return ok;
}

bool uninstall_extension(XrExtensionHandler* handler, XrConfiguration* config, const XrString& path)
{
    const XrString name(path_file_name(path.c_str()));
    std::unique_ptr<XrExtensionItem> item = read_owned_entry(config, name);
    if (!item) {
        XrExtensionItem unknown(name, folder_of(path), XR_EXTENSION_UNKNOWN);
        report(handler, XrExtensionHandler::RESULT_UNKNOWN, unknown);
        return false;
    }
    if (item->get_folder().is_empty())
        item->set_folder(folder_of(path));
    const XrString copy = installed_copy(*item);
    // Must come before the copy is deleted, because the list of targets is read from it.
    remove_items(copy);
    delete_file(item->get_path());
    delete_file(copy);
    // The entry is marked, not removed, so the numbers that list_entries walks keep no gap.
    item->set_state(XR_EXTENSION_DELETED);
    return write_entry(config, *item);
}
