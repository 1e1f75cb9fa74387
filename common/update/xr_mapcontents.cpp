/*
 * Builds, stores and parses a checksummed binary record of a map folder's files, and compares a
 * folder with its record. When a record is made, xr_map_file_entry measures each file and
 * xr_write_map_contents encodes and writes the result. When a folder is checked,
 * xr_check_map_folder parses the record, has check_file compare the files one by one, and returns
 * a verdict that xr_map_damage_note can turn into text. Encoder and parser must agree field by
 * field; the encoder writes the newest version, while the parser also takes older ones. The check
 * reads just the sampled ranges of each file and relies on stored findings for damage outside
 * them.
 */
#include "common/update/xr_mapcontents.h"

#include "common/config/xr_storageconfiguration.h"
#include "common/container/xr_bytes.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/update/xr_mapcontentslayout.h"
#include "common/update/xr_mapwholecheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace {

namespace layout = xr_mapcontents;

// zlib takes the length as a uInt, so larger buffers are fed in steps of at most 1 GiB; 2.5 GiB
// would take three. Each step continues from the previous CRC, so the result equals that of a
// single pass.
std::uint32_t crc_of(const BYTE* data, std::size_t size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const uInt part = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = crc32(crc, data, part);
        data += part;
        size -= part;
    }
    return static_cast<std::uint32_t>(crc);
}

// A name that stays inside the folder: not empty, relative, "/" between
// non-empty parts that are neither "." nor "..", no control characters or
// backslashes.
bool is_safe_name(const std::string& name)
{
    if (name.empty() || name.size() > layout::MAX_NAME_BYTES)
        return false;
    std::size_t part = 0;
    // The loop runs one position past the end and sees a '/' there, so the last part gets the same
    // test as the others. "a/b" checks "a" at i = 1 and "b" at i = 3; "a/" fails on the empty part
    // at its end, and "/a" fails at i = 0.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        // The unsigned cast matters where char is signed: bytes of 128 and above in UTF-8 names
        // would otherwise be negative and be refused as control characters.
        const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : '/';
        if (c < 32 || c == 127 || c == '\\')
            return false;
        if (c != '/')
            continue;
        const std::string_view piece(name.data() + part, i - part);
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        part = i + 1;
    }
    return true;
}

// Reads at an explicit offset and leaves the descriptor's position alone, so several digests can
// run over one descriptor in turn. Short reads are continued and interrupted ones repeated, but
// reaching the end of the file early is a failure. Size 0 succeeds without reading.
bool read_exactly(int fd, BYTE* out, std::size_t size, std::uint64_t at)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        at += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// How a record could (not) be read.
enum class RecordRead { OK, MISSING, UNREADABLE, DAMAGED };

RecordRead read_record(const std::string& folder, XrMapContents& out)
{
    const std::string path = folder + "/" + layout::FILE_NAME;
    // O_NONBLOCK keeps the open from waiting for a writer if the name belongs to a FIFO; the
    // regular-file test below then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? RecordRead::MISSING : RecordRead::UNREADABLE;
    struct stat st;
    // DAMAGED is the starting value, so something other than a regular file, an oversized record
    // and one the parser refuses all end up there without a branch of their own.
    RecordRead result = RecordRead::DAMAGED;
    if (::fstat(fd, &st) != 0) {
        result = RecordRead::UNREADABLE;
    } else if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= layout::MAX_RECORD_BYTES) {
        std::vector<BYTE> bytes(static_cast<std::size_t>(st.st_size));
        if (!read_exactly(fd, bytes.data(), bytes.size(), 0))
            result = RecordRead::UNREADABLE;
        else if (xr_parse_map_contents(bytes.data(), bytes.size(), out))
            result = RecordRead::OK;
    }
    ::close(fd);
    return result;
}

// The folder's "mapdata.ini": its map name, and whether it says that the
// folder was written with a record. False when it is there but cannot be
// opened.
bool read_settings(const std::string& folder, std::string& name, bool& recorded)
{
    // The plain open only separates "not there" from "cannot be opened". An absent file returns
    // true with the name untouched and recorded false; any other open error returns false.
    recorded = false;
    const std::string path = folder + "/mapdata.ini";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    ::close(fd);
    XrStorageAccessor* accessor = open_storage_accessor(from_platform_path(path.c_str()), true);
    if (accessor == nullptr)
        return true;
    XrStorageConfiguration config(accessor, L"");
    if (config.open(true) != XrConfiguration::OK || config.open_key(L"\\general") != XrConfiguration::OK)
        return true;
    XrString value;
    if (config.get_string(L"name", value) == XrConfiguration::OK)
        name = xr_utf8(value);
    // Only the presence of the key counts; the text it holds is not looked at.
    recorded = config.get_string(XrString(layout::RECORDED_KEY).c_str(), value) == XrConfiguration::OK;
    return true;
}

XrMapFolderCheck fault(XrMapFolderCheck::Verdict verdict, XrMapFolderCheck::Fault kind, const std::string& file,
                       const std::string& map_name)
{
    XrMapFolderCheck check;
    check.verdict = verdict;
    check.fault = kind;
    check.file = file;
    check.map_name = map_name;
    return check;
}

// One recorded file compared with the folder's; a file an earlier whole
// check found damaged, unchanged since, is damaged.
XrMapFolderCheck check_file(int folder_fd, const XrMapContentsFile& want, const std::string& map_name,
                            std::uint32_t record, const XrMapCheckFindings& findings)
{
    // Opening relative to the folder's descriptor keeps every comparison in the same directory,
    // even if the folder is renamed during the check.
    const int fd = ::openat(folder_fd, want.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const bool gone = errno == ENOENT || errno == ENOTDIR;
        // A missing file is damage, but any other open error says nothing about the contents and
        // so gives UNREADABLE with no fault.
        return fault(gone ? XrMapFolderCheck::DAMAGED : XrMapFolderCheck::UNREADABLE,
                     gone ? XrMapFolderCheck::MISSING : XrMapFolderCheck::NONE, want.name, map_name);
    }
    // If none of the branches below applies, the verdict stays at its initial value, which the
    // caller's loop passes over as WHOLE.
    XrMapFolderCheck check;
    check.map_name = map_name;
    struct stat st;
    std::uint32_t digest = 0;
    if (::fstat(fd, &st) != 0) {
        check = fault(XrMapFolderCheck::UNREADABLE, XrMapFolderCheck::NONE, want.name, map_name);
    } else if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > want.size) {
        // Sizes are compared before any content is read. For a recorded size of 1000, a file of
        // 1200 bytes is CHANGED and one of 600 is INCOMPLETE; only an exact match goes on to the
        // digest.
        check = fault(XrMapFolderCheck::DAMAGED, XrMapFolderCheck::CHANGED, want.name, map_name);
    } else if (static_cast<std::uint64_t>(st.st_size) < want.size) {
        check = fault(XrMapFolderCheck::DAMAGED, XrMapFolderCheck::INCOMPLETE, want.name, map_name);
    } else if (!xr_map_file_digest(fd, want.size, digest)) {
        check = fault(XrMapFolderCheck::UNREADABLE, XrMapFolderCheck::NONE, want.name, map_name);
    } else if (digest != want.digest ||
               findings.find(record, want.name, xr_map_file_stamp(st)) == XrMapCheckFindings::DAMAGED) {
        // A matching digest covers only the sampled ranges, so a finding from an earlier whole
        // check can still condemn the file. Findings are looked up by the record's checksum, the
        // name and the file's current stamp.
        check = fault(XrMapFolderCheck::DAMAGED, XrMapFolderCheck::CHANGED, want.name, map_name);
    }
    ::close(fd);
    return check;
}

} // namespace

bool xr_parse_map_contents(const BYTE* data, std::size_t size, XrMapContents& out)
{
    // The lower bound keeps the subtraction that follows from wrapping around.
    if (data == nullptr || size < layout::HEADER_SIZE + layout::TRAILER_SIZE || size > layout::MAX_RECORD_BYTES)
        return false;
    const std::size_t body = size - layout::TRAILER_SIZE;
    // The trailer's CRC covers everything before it. The version is fetched here too, but no field
    // is acted on until the checksum and the magic bytes have matched.
    const std::uint32_t checksum = xr_bytes::get_u32_le(data + body);
    const std::uint16_t version = xr_bytes::get_u16_le(data + layout::VERSION_OFFSET);
    if (crc_of(data, body) != checksum || std::memcmp(data + layout::MAGIC_OFFSET, layout::MAGIC, sizeof layout::MAGIC) != 0 ||
        version < layout::FIRST_VERSION || version > layout::VERSION)
        return false;
    // The cursor ends where the trailer begins, so no length in the record can pull checksum bytes
    // into a name.
    XrByteCursor in(data, body);
    in.seek(layout::COUNT_OFFSET);
    const std::size_t count = in.u16_le();
    const std::size_t name_length = in.u16_le();
    if (count > layout::MAX_FILES || name_length > layout::MAX_NAME_BYTES)
        return false;
    // Everything is collected in a local object and moved to out after the last test, so a refused
    // record leaves out as it was.
    XrMapContents contents;
    if (const BYTE* name = in.take(name_length))
        contents.map_name.assign(reinterpret_cast<const char*>(name), name_length);
    std::set<std::string> seen;
    // The count comes from the record and may promise more entries than there are bytes; the loop
    // then stops at the first failed read, and the final test refuses the record.
    for (std::size_t i = 0; i < count && in.ok(); ++i) {
        XrMapContentsFile file;
        const std::size_t length = in.u16_le();
        const BYTE* name = in.take(length);
        if (name == nullptr)
            return false;
        file.name.assign(reinterpret_cast<const char*>(name), length);
        file.size = in.u64_le();
        file.digest = in.u32_le();
        // Entries of earlier versions end after the sampled digest and keep the initial values of
        // has_whole and whole. Unknown flag bits are refused, as is a nonzero whole digest without
        // its flag, for example flags 0 with digest 5.
        if (version >= 2) {
            const BYTE flags = in.u8();
            file.whole = in.u32_le();
            file.has_whole = (flags & layout::WHOLE_DIGEST) != 0;
            // Without the flag the digest is 0: one form a record.
            if ((flags & ~layout::WHOLE_DIGEST) != 0 || (!file.has_whole && file.whole != 0))
                return false;
        }
        // insert reports false for a name already seen, so a record listing the same file twice is
        // refused.
        if (!is_safe_name(file.name) || !seen.insert(file.name).second)
            return false;
        contents.files.push_back(std::move(file));
    }
    // Leftover bytes after the last entry are refused as well, and so is a zero byte in the map
    // name, which would cut the name short wherever it is used as C text.
    if (!in.ok() || !in.at_end() || contents.map_name.find('\0') != std::string::npos)
        return false;
    // The checksum is kept because it identifies this very record when check_file looks up earlier
    // findings.
    contents.checksum = checksum;
    out = std::move(contents);
    return true;
}

// An empty vector means failure, since a valid record has at least its header and trailer. File
// names must be distinct and the map name free of zero bytes, or xr_parse_map_contents refuses the
// result.
std::vector<BYTE> xr_encode_map_contents(const XrMapContents& contents)
{
    if (contents.files.size() > layout::MAX_FILES || contents.map_name.size() > layout::MAX_NAME_BYTES)
        return {};
    XrByteWriter w;
    w.bytes(layout::MAGIC, sizeof layout::MAGIC);
    w.u16_le(layout::VERSION);
    w.u16_le(static_cast<std::uint16_t>(contents.files.size()));
    w.u16_le(static_cast<std::uint16_t>(contents.map_name.size()));
    w.bytes(reinterpret_cast<const BYTE*>(contents.map_name.data()), contents.map_name.size());
    for (const XrMapContentsFile& file : contents.files) {
        if (!is_safe_name(file.name))
            return {};
        // Each entry takes 19 bytes plus its name: 2 for the length, 8 for the size, 4 for the
        // digest, 1 for the flags and 4 for the whole digest. "a/b.dat" with its 7 bytes therefore
        // takes 26.
        w.u16_le(static_cast<std::uint16_t>(file.name.size()));
        w.bytes(reinterpret_cast<const BYTE*>(file.name.data()), file.name.size());
        w.u64_le(file.size);
        w.u32_le(file.digest);
        w.u8(file.has_whole ? layout::WHOLE_DIGEST : 0);
        w.u32_le(file.has_whole ? file.whole : 0);
    }
    // The CRC is computed before it is appended, so it covers everything but itself, just as the
    // parser expects.
    w.u32_le(crc_of(w.bytes().data(), w.size()));
    if (w.size() > layout::MAX_RECORD_BYTES)
        return {};
    return w.take();
}

bool xr_map_file_digest(int fd, std::uint64_t size, std::uint32_t& digest)
{
    // All ranges feed one running CRC in the order given. Changing which ranges are chosen, or
    // their order, would make the digests in existing records stop matching.
    layout::Range ranges[layout::MAX_RANGES];
    const int count = layout::sample_ranges(size, ranges);
    // For an empty file the buffer is empty too, so the ranges must then hold no bytes, or the
    // inner loop would never advance.
    std::vector<BYTE> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, layout::HEAD_BYTES)));
    uLong crc = crc32(0L, Z_NULL, 0);
    for (int i = 0; i < count; ++i) {
        for (std::uint64_t done = 0; done < ranges[i].length;) {
            // A range longer than the buffer is read in pieces: one of two and a half buffers
            // takes three reads, the last of them half full.
            const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), ranges[i].length - done));
            if (!read_exactly(fd, buffer.data(), part, ranges[i].at + done))
                return false;
            crc = crc32(crc, buffer.data(), static_cast<uInt>(part));
            done += part;
        }
    }
    digest = static_cast<std::uint32_t>(crc);
    return true;
}

// Reads every byte from start to end, so its cost grows with the file, unlike the sampled digest.
// An empty file succeeds with digest 0.
bool xr_map_file_whole_digest(int fd, std::uint64_t size, std::uint32_t& whole)
{
    std::vector<BYTE> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, layout::HEAD_BYTES)));
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
        if (!read_exactly(fd, buffer.data(), part, done))
            return false;
        crc = crc32(crc, buffer.data(), static_cast<uInt>(part));
        done += part;
    }
    whole = static_cast<std::uint32_t>(crc);
    return true;
}

bool xr_map_file_entry(const std::string& path, XrMapContentsFile& entry, bool whole)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The digest is written straight into the entry, so after a failure the entry may be partly
    // filled and must not be used. Size and has_whole are set only on success, and the name is
    // left to the caller.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              xr_map_file_digest(fd, static_cast<std::uint64_t>(st.st_size), entry.digest);
    if (ok && whole)
        ok = xr_map_file_whole_digest(fd, static_cast<std::uint64_t>(st.st_size), entry.whole);
    if (ok) {
        entry.size = static_cast<std::uint64_t>(st.st_size);
        entry.has_whole = whole;
    }
    ::close(fd);
    return ok;
}

bool xr_write_map_contents(const std::string& folder, const XrMapContents& contents)
{
    // Contents that cannot be encoded give no bytes, and then nothing is written and an existing
    // record stays. The cast to int below relies on MAX_RECORD_BYTES fitting into an int.
    const std::vector<BYTE> bytes = xr_encode_map_contents(contents);
    return !bytes.empty() &&
           write_whole_file(from_platform_path((folder + "/" + layout::FILE_NAME).c_str()), bytes.data(),
                            static_cast<int>(bytes.size()));
}

bool xr_read_map_contents(const std::string& folder, XrMapContents& out)
{
    // A missing, an unreadable and a damaged record all give false here; xr_check_map_folder tells
    // them apart.
    return read_record(folder, out) == RecordRead::OK;
}

XrMapFolderCheck xr_check_map_folder(const std::string& folder)
{
    XrMapContents contents;
    const RecordRead read = read_record(folder, contents);
    if (read != RecordRead::OK) {
        std::string name;
        bool recorded = false;
        // The settings are consulted first because they supply the map name for the report and
        // show whether a record ought to exist. If they cannot be opened, that outranks the state
        // of the record.
        if (!read_settings(folder, name, recorded))
            return fault(XrMapFolderCheck::UNREADABLE, XrMapFolderCheck::NONE, "mapdata.ini", name);
        if (read == RecordRead::UNREADABLE)
            return fault(XrMapFolderCheck::UNREADABLE, XrMapFolderCheck::NONE, layout::FILE_NAME, name);
        if (read == RecordRead::DAMAGED)
            return fault(XrMapFolderCheck::DAMAGED, XrMapFolderCheck::CHANGED, layout::FILE_NAME, name);
        // The settings say that a record was written, so its absence is damage; without that key
        // the folder simply never had one and is UNRECORDED.
        if (recorded)
            return fault(XrMapFolderCheck::DAMAGED, XrMapFolderCheck::MISSING, layout::FILE_NAME, name);
        return fault(XrMapFolderCheck::UNRECORDED, XrMapFolderCheck::NONE, std::string(), name);
    }
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0)
        return fault(XrMapFolderCheck::UNREADABLE, XrMapFolderCheck::NONE, std::string(), contents.map_name);
    XrMapCheckFindings findings;
    findings.load(XrMapCheckFindings::default_path());
    // A record naming another map may be another map's record: then the
    // files but "mapdata.ini" (which names the map) are not as it says.
    std::string own_name;
    bool recorded = false;
    read_settings(folder, own_name, recorded);
    // Both names must be known to differ. Settings that cannot be opened or give no name leave
    // own_name empty, which switches the foreign-record test off.
    const bool other_name = !own_name.empty() && !contents.map_name.empty() && own_name != contents.map_name;
    XrMapFolderCheck first;
    first.map_name = contents.map_name;
    bool others_differ = false;
    for (const XrMapContentsFile& file : contents.files) {
        const XrMapFolderCheck check = check_file(folder_fd, file, contents.map_name, contents.checksum, findings);
        if (check.verdict == XrMapFolderCheck::WHOLE)
            continue;
        // The first fault is the one reported, even when the loop goes on to look for signs of a
        // foreign record.
        if (first.verdict == XrMapFolderCheck::WHOLE)
            first = check;
        // Only damage counts as a sign of another map's record; a file that cannot be read proves
        // nothing either way. With matching names the loop ends at the first fault, otherwise it
        // continues until a second kind of evidence turns up or the files run out.
        others_differ = others_differ || (check.verdict == XrMapFolderCheck::DAMAGED && file.name != "mapdata.ini");
        if (!other_name || others_differ)
            break;
    }
    ::close(folder_fd);
    // Suppose the record names map A and the settings name map B. If only "mapdata.ini" differs,
    // that file is reported as the fault; if a data file differs as well, the record itself is
    // reported as foreign, with both names.
    if (other_name && others_differ) {
        XrMapFolderCheck foreign = fault(XrMapFolderCheck::DAMAGED, XrMapFolderCheck::FOREIGN_RECORD, layout::FILE_NAME,
                                         own_name);
        foreign.record_map_name = contents.map_name;
        return foreign;
    }
    return first;
}

XrString xr_map_damage_note(const XrMapFolderCheck& check, const std::string& folder)
{
    // Any fault without a text of its own, NONE included, falls through to the "changed" text.
    const int text = check.fault == XrMapFolderCheck::MISSING          ? R_STR_MAP_FILE_MISSING
                     : check.fault == XrMapFolderCheck::INCOMPLETE     ? R_STR_MAP_FILE_INCOMPLETE
                     : check.fault == XrMapFolderCheck::FOREIGN_RECORD ? R_STR_MAP_RECORD_FOREIGN
                                                                       : R_STR_MAP_FILE_CHANGED;
    std::string name = check.map_name;
    if (name.empty()) {
        // Without a map name the last part of the folder path stands in: "/card/map/mapdata_B"
        // gives "mapdata_B", and a path without a slash is used whole.
        const std::size_t slash = folder.find_last_of('/', folder.find_last_not_of('/'));
        name = folder.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    const XrString map = xr_from_utf8(name), file = xr_from_utf8(check.file),
                   other = xr_from_utf8(check.record_map_name);
    XrString format, note;
    format.load_text(text);
    // The length allows for the format, each argument once and the terminator, so a text may use
    // each argument at most once. The order is fixed for all four texts: map, file, then the
    // record's map name.
    note.format(format.length() + map.length() + file.length() + other.length() + 1, format.c_str(), map.c_str(),
                file.c_str(), other.c_str());
    return note;
}
