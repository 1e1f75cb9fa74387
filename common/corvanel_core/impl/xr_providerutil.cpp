/*
 * Reads and writes the line-based user files, and builds map text records and user notes. Bytes go
 * through for_each_line, which finds the line ends, to decode_line, which decodes, trims and drops
 * lines; split_fields and unescape then take an entry apart as append_escaped put it together. A
 * change that keeps foreign lines takes the bytes from read_for_change, marks lines by their
 * RawLine offsets and has rewritten make the new bytes for write_bytes. Both writers refuse more
 * bytes than the readers take. The note function is the only state kept between calls.
 */
#include "common/corvanel_core/impl/xr_providerutil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/container/xr_bytearray.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "common/db/xr_datasource.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "common/misc/xr_utf8.h"
#include "common/os/xr_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

XrNoteFunction g_note = nullptr;

} // namespace

XrMapProvider* xr_map_provider()
{
    return XrMapProvider::get_instance();
}

XrAggregateGeomStorage* xr_poi_layer_storage()
{
    XrMapProvider* maps = xr_map_provider();
    return maps != nullptr ? maps->get_poi_storage() : nullptr;
}

bool xr_text_record(int id, const XrPoint& point, int type, const XrString& label, int& kind, XrByteArray& blob)
{
    std::string utf8;
    xr_userfile::append_utf8(utf8, label);
    XrTextGeomRec rec(id, point.x, point.y, static_cast<unsigned short>(type), 0, utf8.c_str());
    XrGeomStorage::XrRecordType got;
    if (!rec.get_blob(got, blob))
        return false;
    // Set only once the blob is made; after false the caller's kind still has its old value.
    kind = got;
    return true;
}

// storage is used unchecked, so it must not be null.
bool xr_add_text_record(XrGeomStorage* storage, int id, const XrPoint& point, int type, const XrString& label)
{
    int kind = 0;
    XrByteArray blob(64, 64);
    if (!xr_text_record(id, point, type, label, kind, blob))
        return false;
    // The header only forward-declares XrGeomStorage and so cannot name its nested record type;
    // kind travels as an int and is cast back here.
    return storage->add_record(static_cast<XrGeomStorage::XrRecordType>(kind), blob.get_items(),
                               static_cast<size_t>(blob.get_num_items())) == XrGeomStorage::OK;
}

void xr_set_note_function(XrNoteFunction f)
{
    g_note = f;
}

XrNoteFunction xr_note_function()
{
    return g_note;
}

void xr_show_note(int text_id)
{
    XrString text;
    text.load_text(text_id);
    xr_show_note_text(text);
}

void xr_show_error_note(int title_id, int text_id)
{
    XrString title, text;
    title.load_text(title_id);
    text.load_text(text_id);
    xr_show_note_text(text, title);
}

void xr_show_note_text(const XrString& text, const XrString& title)
{
    if (g_note != nullptr) {
        // The installed function takes the title first, the reverse of this function's own order.
        g_note(title, text);
        return;
    }
    std::string utf8;
    if (!title.is_empty()) {
        xr_userfile::append_utf8(utf8, title);
        utf8 += ": ";
    }
    xr_userfile::append_utf8(utf8, text);
    std::fprintf(stderr, "%s\n", utf8.c_str());
}

namespace xr_userfile {

XrString trimmed(const XrString& text)
{
    XrString s(text);
    s.trim(L" \t");
    return s;
}

namespace {

// The text of one line's bytes as split_lines gives it: 1 when taken, 0
// when left out (empty, "#"), -1 when longer than a text holds.
int decode_line(const BYTE* b, int n, XrString& line)
{
    // Plain ASCII (the lines the providers write) reads the same as UTF-8
    // and as Latin-1: widened at once.
    int plain = 0;
    // A NUL byte ends the plain run too, so a line holding one takes the longer way below, as does
    // a plain line over the length limit.
    while (plain < n && b[plain] != 0 && b[plain] < 0x80)
        ++plain;
    if (plain == n && n <= XrString::max_length) {
        line.assign_latin1(reinterpret_cast<const char*>(b), n);
        line.trim(L" \t");
        // Tested after the trim, so a "#" behind blanks also marks a line to leave out. The empty
        // test comes first because char_at(0) needs a character.
        return line.is_empty() || line.char_at(0) == L'#' ? 0 : 1;
    }
    const bool utf8 = XrUTF8::is_valid_utf8(b, n);
    // Characters: the bytes that begin one (Latin-1: every byte).
    int chars = n;
    // Only a line with more bytes than the limit needs counting, as characters never outnumber
    // bytes. Continuation bytes have the top bits 10 and add nothing: of C3 A9, one character, C3
    // adds 1 and A9 adds 0.
    if (utf8 && n > XrString::max_length) {
        chars = 0;
        for (int i = 0; i < n; ++i)
            chars += (b[i] & 0xC0) != 0x80;
    }
    // This comes before the trim and the "#" test, so blanks at the ends count towards the length
    // and an overlong "#" line gives -1, not 0.
    if (chars > XrString::max_length)
        return -1;
    line.clear();
    // Where decoding fails, line is emptied again before the Latin-1 reading, so nothing half
    // decoded stays in front of it.
    if (!utf8 || !XrUTF8::decode_utf8(b, n, line)) {
        line.clear();
        line.assign_latin1(reinterpret_cast<const char*>(b), n);
    }
    line.trim(L" \t");
    return line.is_empty() || line.char_at(0) == L'#' ? 0 : 1;
}

// Calls take(first byte, length) for each line of the bytes, the leading
// byte-order mark skipped; CR LF ends one line.
template <typename Take>
void for_each_line(const BYTE* data, std::size_t size, Take take)
{
    std::size_t pos = 0;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        pos = 3;
    // A line end closes a line and opens none: "a" CR LF is one line, not two. An empty line
    // between two ends is still handed on, with length 0.
    while (pos < size) {
        // The first CR or LF: the library's search, not a loop over bytes.
        const void* lf = std::memchr(data + pos, '\n', size - pos);
        const std::size_t limit = lf != nullptr ? static_cast<std::size_t>(static_cast<const BYTE*>(lf) - data) : size;
        // Searched only up to the LF, so the nearer of the two ends the line. For "a" CR LF "b"
        // the LF is at 2 and the CR at 1: the first line is (0, 1) and pos becomes 3.
        const void* cr = std::memchr(data + pos, '\r', limit - pos);
        const std::size_t end = cr != nullptr ? static_cast<std::size_t>(static_cast<const BYTE*>(cr) - data) : limit;
        if (!take(pos, end - pos))
            return;
        // Without a line end at the close, end equals size and pos goes one past it, which ends
        // the loop; the size test keeps data[end + 1] within the bytes.
        pos = end + (end + 1 < size && data[end] == '\r' && data[end + 1] == '\n' ? 2 : 1);
    }
}

} // namespace

void split_lines(const BYTE* data, int size, std::vector<XrString>& out, std::vector<int>* too_long)
{
    int number = 0;
    for_each_line(data, static_cast<std::size_t>(size), [&](std::size_t begin, std::size_t length) {
        // Counts the lines left out as well, so the number is the line's place in the file and not
        // its index in out.
        ++number;
        XrString line;
        const int got = decode_line(data + begin, static_cast<int>(length), line);
        // Without too_long an overlong line is dropped with no trace; split_lines_of passes the
        // vector to report them.
        if (got < 0 && too_long != nullptr)
            too_long->push_back(number);
        if (got > 0)
            out.push_back(line);
        return true;
    });
}

bool read_lines(const XrString& path, std::vector<XrString>& out)
{
    BYTE* raw = nullptr;
    int size = 0;
    // A failure returns before out is touched. On success the lines are added behind whatever out
    // already holds.
    if (!read_whole_file(path, &raw, &size, max_file_bytes))
        return false;
    // The array now belongs to this function and is freed with delete[] on every way out.
    std::unique_ptr<BYTE[]> data(raw);
    split_lines_of(path, data.get(), size, out);
    return true;
}

void split_lines_of(const XrString& path, const BYTE* data, int size, std::vector<XrString>& out)
{
    std::vector<int> too_long;
    split_lines(data, size, out, &too_long);
    for (int number : too_long)
        note_long_line(path, number);
}

void note_long_line(const XrString& path, int number)
{
    std::string name;
    append_utf8(name, XrPathResolver::readable(path));
    std::fprintf(stderr, "kestrova-navigator: %s: line %d is longer than %d characters; skipped\n", name.c_str(),
                 number, XrString::max_length);
}

// Cuts at each unescaped '|' but leaves the escapes in the fields, so each field still has to go
// through unescape. With max_fields 2, "a\|b|c|d" gives "a\|b" and "c|d". There is at least one
// field: an empty line gives one empty field.
std::vector<XrString> split_fields(const XrString& line, int max_fields)
{
    std::vector<XrString> fields;
    const TCHAR* p = line.c_str();
    const TCHAR* start = p;
    while (*p != 0) {
        // A backslash takes the next character with it, whatever that is, so "\\|" is an escaped
        // backslash followed by a real separator. The test of p[1] keeps a backslash at the end
        // from stepping over the terminating zero.
        if (*p == L'\\' && p[1] != 0) {
            p += 2;
            continue;
        }
        // The last permitted field is left open, so later separators stay in it; a limit of 1 or
        // less returns the whole line.
        if (*p == L'|' && static_cast<int>(fields.size()) < max_fields - 1) {
            fields.push_back(XrString(start, static_cast<int>(p - start)));
            start = p + 1;
        }
        ++p;
    }
    fields.push_back(XrString(start, static_cast<int>(p - start)));
    return fields;
}

void append_escaped(std::string& utf8, const XrString& text)
{
    // Room for the longest encoding at once: the array grows a byte at a time.
    XrByteArray bytes(4 * text.length() + 4, 0);
    XrUTF8::encode_utf8(text.c_str(), text.length(), bytes);
    const BYTE* b = bytes.get_items();
    for (int i = 0; i < bytes.get_num_items(); ++i) {
        // Looking at single bytes is enough: in UTF-8 the bytes of a character beyond ASCII are
        // all 0x80 or higher and cannot equal one of these four.
        switch (b[i]) {
        case '\\':
            utf8 += "\\\\";
            break;
        case '|':
            utf8 += "\\|";
            break;
        case '\r':
            utf8 += "\\r";
            break;
        case '\n':
            utf8 += "\\n";
            break;
        default:
            utf8 += static_cast<char>(b[i]);
        }
    }
}

XrString unescape(const XrString& text)
{
    // Collected whole and made a text once: a text grown a character at a
    // time is copied at every step.
    std::wstring out;
    out.reserve(static_cast<std::size_t>(text.length()));
    for (const TCHAR* p = text.c_str(); *p != 0; ++p) {
        if (*p == L'\\') {
            // For a backslash at the end p[1] is the terminating zero, which falls to the default.
            // Pairs are taken from the left: two backslashes and an "n" give one backslash and an
            // "n", not a line feed.
            switch (p[1]) {
            case L'\\':
            case L'|':
                out += p[1];
                ++p;
                continue;
            case L'r':
                out += L'\r';
                ++p;
                continue;
            case L'n':
                out += L'\n';
                ++p;
                continue;
            default:
                break; // any other backslash is the text's own
            }
        }
        // Reached by ordinary characters and by a backslash that begins no known escape: break
        // leaves only the switch, while continue in the cases goes on with the loop.
        out += *p;
    }
    return XrString(out.c_str(), static_cast<int>(out.size()));
}

namespace {

// A decimal integer of the characters from p to end, optionally signed.
template <class Ch>
bool parse_int_of(const Ch* p, const Ch* end, int& out)
{
    bool negative = false;
    // One sign at most: in "+-5" the "-" then fails as a digit. An empty text or a sign alone is
    // refused by the next test.
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    if (p == end)
        return false;
    long long v = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        // One more than INT_MAX has to pass, as the digits of INT_MIN come without their sign.
        // Testing at every digit also keeps v from overflowing on a long row of digits.
        if (v > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    v = negative ? -v : v;
    // Refuses 2147483648 without a minus, which the loop let through; -2147483648 passes. out is
    // written only on success.
    if (v > INT_MAX || v < INT_MIN)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

bool parse_int(const XrString& text, int& out)
{
    return parse_int_of(text.c_str(), text.c_str() + text.length(), out);
}

bool parse_int(const char* text, std::size_t n, int& out)
{
    return parse_int_of(text, text + n, out);
}

void append_utf8(std::string& out, const XrString& text)
{
    xr_append_utf8(out, text.c_str(), text.length());
}

bool fits_line(const std::string& utf8)
{
    // Counted as split_lines counts: the bytes that begin a character, or
    // every byte of what is not UTF-8.
    if (utf8.size() <= static_cast<std::size_t>(XrString::max_length))
        return true;
    // With more bytes than the limit, a line can fit only as valid UTF-8, where several bytes may
    // make one character; otherwise every byte counts and there are too many already. The size is
    // tested first because the validator is given an int.
    if (utf8.size() > static_cast<std::size_t>(INT_MAX) ||
        !XrUTF8::is_valid_utf8(reinterpret_cast<const BYTE*>(utf8.data()), static_cast<int>(utf8.size())))
        return false;
    std::size_t chars = 0;
    for (const char c : utf8)
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return chars <= static_cast<std::size_t>(XrString::max_length);
}

// Puts the whole file together in memory before touching the disk, so a refused line or size
// leaves the existing file as it was. The lines must hold no bare CR or LF: one inside an entry
// would be read back as two lines, which is what append_escaped prevents.
bool write_lines(const XrString& path, const std::vector<std::string>& lines)
{
    std::string bytes = "\xEF\xBB\xBF";
    for (const std::string& line : lines) {
        // A line the reader would skip is not written: the entry would be
        // lost at the next reading.
        if (!fits_line(line))
            return false;
        bytes += line;
        bytes += "\r\n";
    }
    // No more than the reader takes.
    if (!fits_file(bytes.size()))
        return false;
    if (!make_user_file_folders(path))
        return false;
    return write_whole_file(path, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()));
}

ReadForChange read_for_change(const XrString& path, std::string& bytes)
{
    // Emptied at the start, so bytes is empty for every result but WHOLE.
    bytes.clear();
    const std::string p = platform_path(path);
    struct stat st {};
    const bool found = !p.empty() && ::stat(p.c_str(), &st) == 0;
    // errno is read only when p is not empty and found is false, that is, right after stat failed.
    // ENOTDIR means that a part of the path is not a folder, so there is no file either. Other
    // errors, such as a denied access, must not count as nothing to keep and go on to the attempt
    // to open.
    if (found ? S_ISDIR(st.st_mode) : !p.empty() && (errno == ENOENT || errno == ENOTDIR))
        return ReadForChange::NOTHING;
    // Straight into the caller's string, whose memory a caller that reads
    // again keeps: a list of 100,000 favourites (7.7 MB) read into new
    // memory, and copied once more, cost a slow machine 50-100 ms of page
    // faults each time.
    std::string platform;
    if (!to_platform_path(path, true, platform))
        return ReadForChange::UNREADABLE;
    const int fd = ::open(platform.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ReadForChange::UNREADABLE;
    // Asks the open descriptor and not the path, so type and size belong to the file being read
    // even if another has taken its name since the stat above.
    struct stat open_st {};
    bool ok = ::fstat(fd, &open_st) == 0 && S_ISREG(open_st.st_mode) && open_st.st_size <= max_file_bytes;
    const std::size_t total = ok ? static_cast<std::size_t>(open_st.st_size) : 0;
    // Room for lines more, so that a change made in place, or the next
    // read of a file grown by a few lines, keeps the memory (an eighth
    // more, when the bytes need more than they have).
    if (ok && bytes.capacity() < total + 4096) {
        bytes.clear();
        // For 8000 bytes this reserves 8000 + 1000 + 4096 = 13096, so a later read into the same
        // string needs no new memory until the file passes 9000 bytes.
        bytes.reserve(total + total / 8 + 4096);
    }
    if (ok)
        bytes.resize(total);
    std::size_t done = 0;
    while (ok && done < total) {
        // read may deliver less than asked, so it is repeated from where it stopped; a call
        // interrupted by a signal is simply made again.
        const ssize_t n = ::read(fd, bytes.data() + done, total - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // a read error, or the file shrank meanwhile
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A part of the file is never handed on: a caller rewriting the file from it would lose the
    // rest.
    if (!ok || done != total) {
        bytes.clear();
        return ReadForChange::UNREADABLE;
    }
    return ReadForChange::WHOLE;
}

XrString cannot_read_text(const XrString& path)
{
    const XrString name = XrPathResolver::readable(path);
    XrString text;
    text.format_text(name.length() + 256, R_STR_CANNOT_READ_FILE, name.c_str());
    return text;
}

XrString full_text(const XrString& path)
{
    const XrString name = XrPathResolver::readable(path);
    XrString text;
    text.format_text(name.length() + 256, R_STR_USER_FILE_FULL, name.c_str());
    return text;
}

XrString cannot_read_list_text(const XrString& name)
{
    XrString text;
    text.format_text(name.length() + 64, R_STR_CANNOT_READ_LIST, name.c_str());
    return text;
}

FileState file_state(const XrString& path)
{
    FileState state;
    const std::string p = platform_path(path);
    struct stat st {};
    // Any failure of stat gives the all-zero state, not just a missing file.
    if (p.empty() || ::stat(p.c_str(), &st) != 0)
        return state;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = static_cast<unsigned long long>(st.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. The change time
    // also moves when a program sets the modification time back, so such a file still compares as
    // different.
    state.changed_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    state.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return state;
}

bool keep_aside(const XrString& path, XrString& kept)
{
    const std::string p = platform_path(path);
    if (p.empty())
        return false;
    // When all 100 names are taken the file stays where it is and the result is false.
    for (int n = 1; n <= 100; ++n) {
        std::string name = p + ".unreadable";
        if (n > 1)
            name += "." + std::to_string(n);
        struct stat st {};
        // rename would silently replace an existing file, so only a name that gives ENOENT counts
        // as free. lstat does not follow links, so a link whose target is gone still counts as
        // taken.
        if (::lstat(name.c_str(), &st) == 0 || errno != ENOENT)
            continue;
        if (::rename(p.c_str(), name.c_str()) != 0)
            return false;
        kept = from_platform_path(name.c_str());
        // The new name on disk before the empty file takes the old one.
        return sync_folder_of(kept);
    }
    return false;
}

std::size_t line_count_hint(const std::string& bytes)
{
    // Starts at 1 for a last line without an end. "a" LF "b" gives 2, which is exact; "a" LF also
    // gives 2, one too many. It serves to reserve room and is no line count to rely on.
    std::size_t ends = 1;
    const char* const stop = bytes.data() + bytes.size();
    for (const char* p = bytes.data(); p < stop; ++p) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
        if (p == nullptr)
            break;
        ++ends;
    }
    return ends;
}

std::vector<RawLine> raw_lines(const std::string& bytes)
{
    // Their count first: a vector of 100,000 lines grown by doubling copied
    // and faulted in twice its size.
    std::vector<RawLine> lines;
    lines.reserve(line_count_hint(bytes));
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    for_each_line(data, bytes.size(), [&](std::size_t begin, std::size_t length) {
        lines.push_back(RawLine{begin, length});
        return true;
    });
    return lines;
}

// Walks the lines without a callback or a vector; pos is the whole state and starts at 0. The
// splitting must stay the same as in for_each_line, or the offsets would no longer agree with
// those of raw_lines. Empty and "#" lines are given too, as nothing is decoded here.
bool next_line(const std::string& bytes, std::size_t& pos, RawLine& line)
{
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const std::size_t size = bytes.size();
    if (pos == 0 && size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        pos = 3;
    // pos can be past the size and not just equal to it: the two bytes "ab" without a line end
    // give (0, 2) and leave pos at 3.
    if (pos >= size)
        return false;
    // As for_each_line splits.
    const void* lf = std::memchr(data + pos, '\n', size - pos);
    const std::size_t limit = lf != nullptr ? static_cast<std::size_t>(static_cast<const BYTE*>(lf) - data) : size;
    const void* cr = std::memchr(data + pos, '\r', limit - pos);
    const std::size_t end = cr != nullptr ? static_cast<std::size_t>(static_cast<const BYTE*>(cr) - data) : limit;
    line = RawLine{pos, end - pos};
    pos = end + (end + 1 < size && data[end] == '\r' && data[end + 1] == '\n' ? 2 : 1);
    return true;
}

void scan_lines(const std::string& bytes, const std::function<bool(const RawLine&)>& take)
{
    for_each_line(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(),
                  [&](std::size_t begin, std::size_t length) { return take(RawLine{begin, length}); });
}

bool line_text(const std::string& bytes, const RawLine& line, XrString& text)
{
    // decode_line takes an int, which a longer length would not survive. After false, text may
    // hold a "#" line or an older value and is not to be used.
    if (line.length > static_cast<std::size_t>(INT_MAX))
        return false;
    return decode_line(reinterpret_cast<const BYTE*>(bytes.data()) + line.begin, static_cast<int>(line.length), text) >
           0;
}

int decode_line_text(const std::string& bytes, const RawLine& line, XrString& text)
{
    // The limit is itself an int, so such a line is certainly longer than a text holds.
    if (line.length > static_cast<std::size_t>(INT_MAX))
        return -1;
    return decode_line(reinterpret_cast<const BYTE*>(bytes.data()) + line.begin, static_cast<int>(line.length), text);
}

bool plain_ascii(const char* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // char may be signed, and bytes from 0x80 up would then be negative and pass the
        // comparison.
        const auto c = static_cast<unsigned char>(b[i]);
        if (c == 0 || c >= 0x80)
            return false;
    }
    return true;
}

// lines must come from these same bytes, as they are only offsets into them, and entry needs a
// value for each line. With the lines "#x", "a", "b", the last two marked, the single new entry
// "c" gives "#x", "c"; the entries "c", "d", "e" give "#x", "c", "d", "e".
std::string rewritten(const std::string& bytes, const std::vector<RawLine>& lines, const std::vector<bool>& entry,
                      const std::vector<std::string>& entries)
{
    // The byte-order mark's 3 bytes, then each old line and each new entry with its CR LF.
    // Replaced lines are counted too, so this is an upper bound and out never has to grow.
    std::size_t total = 3;
    for (const RawLine& l : lines)
        total += l.length + 2;
    for (const std::string& e : entries)
        total += e.size() + 2;
    std::string out;
    out.reserve(total);
    out = "\xEF\xBB\xBF";
    std::size_t next = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!entry[i])
            out.append(bytes, lines[i].begin, lines[i].length);
        else if (next < entries.size())
            out += entries[next++];
        else
            continue; // an entry gone
        out += "\r\n";
    }
    // More entries than marked lines: the rest goes to the end, behind any foreign lines there.
    for (; next < entries.size(); ++next) {
        out += entries[next];
        out += "\r\n";
    }
    return out;
}

// Writes the bytes as given: unlike write_lines it adds no byte-order mark and checks no line's
// length, so both are up to the caller.
bool write_bytes(const XrString& path, const std::string& bytes)
{
    // No more than the reader takes.
    if (!fits_file(bytes.size()))
        return false;
    if (!make_user_file_folders(path))
        return false;
    // The size is at most 16777216 after the test above, so the cast to int loses nothing.
    return write_whole_file(path, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()));
}

} // namespace xr_userfile
