/*
 * Compares the CRC-32 of whole map files with the folder's record, a piece at a time, and keeps
 * the results in a text file so that a later run can pass over unchanged files. The first step
 * loads the record and the earlier findings; later steps open the next file still to be judged or
 * read one piece of the open one. The first fault ends the check, and reaching the end of the list
 * without one gives the verdict WHOLE. A finding holds for one record check sum, one file name and
 * one stamp of size and times.
 */
#include "common/update/xr_mapwholecheck.h"

#include "common/base/xr_root.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const char* const FINDINGS_HEADER = "kestrova map check 1";
const char* const GOOD_WORD = "good";
const char* const DAMAGED_WORD = "damaged";
// A finding's line: the words, the numbers and a name of at most 255 bytes.
constexpr std::size_t MAX_LINE = 512;

// One number per time, so that stamps compare and print simply: 2 s and 5 ns become 2000000005.
// The cast comes before the multiplication, which would overflow a 32-bit time_t.
std::int64_t nanoseconds(const struct timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A decimal number that fits an int64 (a "-" before it when signed).
bool parse_number(std::string text, std::int64_t& out, bool is_signed = false)
{
    const bool negative = is_signed && !text.empty() && text[0] == '-';
    if (negative)
        text.erase(0, 1);
    // No int64 has more than 19 digits; the bound in the loop refuses those of 19 digits that are
    // still too large.
    if (text.empty() || text.size() > 19)
        return false;
    std::int64_t n = 0;
    for (const char c : text) {
        // Tested before the multiplication, since signed overflow is undefined. With n at
        // 922337203685477580, a further 7 gives INT64_MAX and is taken, while a further 8 lowers
        // the bound to 922337203685477579 and is refused.
        if (c < '0' || c > '9' || n > (INT64_MAX - (c - '0')) / 10)
            return false;
        n = n * 10 + (c - '0');
    }
    out = negative ? -n : n;
    return true;
}

// Takes just the form text() writes with %08x: eight digits, lower case. Here out is set on
// success alone.
bool parse_hex32(const std::string& text, std::uint32_t& out)
{
    if (text.size() != 8)
        return false;
    std::uint32_t n = 0;
    for (const char c : text) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0)
            return false;
        n = n << 4 | static_cast<std::uint32_t>(d);
    }
    out = n;
    return true;
}

// The next word of line from at (up to a space), moving at past the space.
std::string next_word(const std::string& line, std::size_t& at)
{
    // Without a further space find gives npos, which min turns into the line's end. At the end of
    // the line the word is empty, which the number parsers refuse, so a line cut short fails
    // there. Two spaces in a row give an empty word as well.
    const std::size_t end = std::min(line.find(' ', at), line.size());
    std::string word = line.substr(at, end - at);
    at = end < line.size() ? end + 1 : end;
    return word;
}

// How a read of a whole range ended.
enum class Read { WHOLE, END, ERROR };

// Loops because pread may return fewer bytes than asked for, or be interrupted by a signal. END
// (the file is shorter than expected) is kept apart from ERROR, as read_piece draws different
// conclusions from them. A size of 0 is WHOLE without any read.
Read read_exactly(int fd, BYTE* out, std::size_t size, std::uint64_t at)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? Read::END : Read::ERROR;
        got += static_cast<std::size_t>(n);
    }
    return Read::WHOLE;
}

} // namespace

// The change time is taken besides the modification time because a program can set the latter back
// after writing, while the system moves the former on by itself.
XrMapFileStamp xr_map_file_stamp(const struct stat& st)
{
    XrMapFileStamp stamp;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified_ns = nanoseconds(st.st_mtim);
    stamp.changed_ns = nanoseconds(st.st_ctim);
    return stamp;
}

// ---------------------------------------------------------------- findings

std::string XrMapCheckFindings::default_path()
{
    return XrRoot::home_dir() + "/.cache/kestrova/mapcheck.txt";
}

// A missing file is an empty set of findings and a success. Any other failure sets m_unreadable,
// which makes save refuse, so that findings which could not be read are not overwritten by a
// shorter list.
bool XrMapCheckFindings::load(const std::string& path)
{
    m_entries.clear();
    m_unreadable = false;
    // O_NONBLOCK keeps the open from waiting should the path be a FIFO; the S_ISREG test below
    // then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_unreadable = errno != ENOENT && errno != ENOTDIR;
        return !m_unreadable;
    }
    struct stat st;
    std::string text;
    // The size is checked before the text is allocated, so an oversized file costs no memory.
    // text() holds to the same MAX_BYTES, so what save writes can be loaded again.
    bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= MAX_BYTES;
    if (whole) {
        text.resize(static_cast<std::size_t>(st.st_size));
        whole = read_exactly(fd, reinterpret_cast<BYTE*>(text.data()), text.size(), 0) == Read::WHOLE;
    }
    ::close(fd);
    if (!whole) {
        m_unreadable = true;
        return false;
    }
    parse(text);
    return true;
}

// Takes the entries in the order of the file, newest first as set keeps them, so the limit
// MAX_ENTRIES drops the oldest. A malformed line is skipped by itself, but a wrong first line
// leaves the set empty; load still succeeds then, and a later save replaces the file.
void XrMapCheckFindings::parse(const std::string& text)
{
    m_entries.clear();
    std::size_t at = 0;
    bool first = true;
    while (at < text.size() && m_entries.size() < MAX_ENTRIES) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (first) {
            first = false;
            if (line != FINDINGS_HEADER)
                return; // another form: nothing of it is taken
            continue;
        }
        if (line.size() > MAX_LINE)
            continue;
        std::size_t pos = 0;
        Entry e;
        const std::string word = next_word(line, pos);
        e.finding = word == GOOD_WORD ? GOOD : word == DAMAGED_WORD ? DAMAGED : UNKNOWN;
        std::int64_t size = 0;
        // The && chain reads the words in the order text() writes them and stops at the first bad
        // one. pos then stands in the middle of the line, which does no harm because the entry is
        // dropped below.
        const bool ok = e.finding != UNKNOWN && parse_hex32(next_word(line, pos), e.record) &&
                        parse_number(next_word(line, pos), size) &&
                        parse_number(next_word(line, pos), e.stamp.modified_ns, true) &&
                        parse_number(next_word(line, pos), e.stamp.changed_ns, true);
        // The name comes last on the line and is all that remains of it, so it may contain spaces.
        e.name = line.substr(std::min(pos, line.size()));
        const bool plain = std::none_of(e.name.begin(), e.name.end(),
                                        [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
        if (!ok || e.name.empty() || !plain)
            continue;
        e.stamp.size = static_cast<std::uint64_t>(size);
        m_entries.push_back(std::move(e));
    }
}

std::string XrMapCheckFindings::text() const
{
    std::string out = std::string(FINDINGS_HEADER) + "\n";
    for (const Entry& e : m_entries) {
        // The longest text is 73 characters: five spaces, 8 hex digits and three numbers of up to
        // 20 characters each; 96 leaves room for it and the closing zero.
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, " %08" PRIx32 " %" PRIu64 " %" PRId64 " %" PRId64 " ", e.record,
                      e.stamp.size, e.stamp.modified_ns, e.stamp.changed_ns);
        std::string line = e.finding == GOOD ? GOOD_WORD : DAMAGED_WORD;
        line += numbers;
        line += e.name;
        line += '\n';
        // The oldest go first when the whole would be too long.
        if (out.size() + line.size() > MAX_BYTES)
            break;
        out += line;
    }
    return out;
}

bool XrMapCheckFindings::save(const std::string& path) const
{
    if (m_unreadable)
        return false;
    const std::string bytes = text();
    const XrString file = from_platform_path(path.c_str());
    return make_directories(file) &&
           write_whole_file(file, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()));
}

// The stamp is not part of the key: an entry for the same record and name but another stamp
// answers UNKNOWN, so a file changed since is read again.
XrMapCheckFindings::Finding XrMapCheckFindings::find(std::uint32_t record, const std::string& name,
                                                     const XrMapFileStamp& stamp) const
{
    for (const Entry& e : m_entries) {
        if (e.record == record && e.name == name)
            return e.stamp == stamp ? e.finding : UNKNOWN;
    }
    return UNKNOWN;
}

// Replaces any entry of the same record and name, then puts the new one in front; this order is
// what makes text() and the limit below drop the oldest. UNKNOWN just removes the entry.
void XrMapCheckFindings::set(std::uint32_t record, const std::string& name, const XrMapFileStamp& stamp,
                             Finding finding)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& e) { return e.record == record && e.name == name; }),
                    m_entries.end());
    // With a name of 256 bytes the line has at most 7 + 73 + 256 = 336 characters, within the
    // MAX_LINE that parse accepts.
    if (finding == UNKNOWN || name.empty() || name.size() > MAX_LINE / 2)
        return;
    Entry e;
    e.finding = finding;
    e.record = record;
    e.stamp = stamp;
    e.name = name;
    m_entries.insert(m_entries.begin(), std::move(e));
    if (m_entries.size() > MAX_ENTRIES)
        m_entries.resize(MAX_ENTRIES);
}

// ------------------------------------------------------------- whole check

struct XrMapWholeCheck::Reading {
    int fd = -1;
    // Points into m_contents.files, which must not change while a file is being read.
    const XrMapContentsFile* file = nullptr;
    XrMapFileStamp stamp;
    std::uint64_t done = 0;
    uLong crc = 0;

    // Closes the file on each way out, including the early returns and the continue in open_next.
    ~Reading()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

XrMapWholeCheck::XrMapWholeCheck(std::string folder, std::string findings)
    : m_folder(std::move(folder)), m_findings_path(std::move(findings))
{
}

XrMapWholeCheck::~XrMapWholeCheck() = default;

// Does one bounded piece of work and returns whether more is left, so the caller repeats it until
// false. Further calls after the end do nothing.
bool XrMapWholeCheck::step()
{
    if (m_done)
        return false;
    if (!m_begun) {
        begin();
        return !m_done;
    }
    if (m_reading)
        read_piece();
    else if (!open_next())
        finish(XrMapFolderCheck::WHOLE, XrMapFolderCheck::NONE, std::string());
    return !m_done;
}

void XrMapWholeCheck::begin()
{
    m_begun = true;
    // A record without any whole digest, as version 1 records are, leaves nothing to compare and
    // ends the check like a missing record.
    if (!xr_read_map_contents(m_folder, m_contents) ||
        std::none_of(m_contents.files.begin(), m_contents.files.end(),
                     [](const XrMapContentsFile& f) { return f.has_whole; })) {
        finish(XrMapFolderCheck::UNRECORDED, XrMapFolderCheck::NONE, std::string());
        return;
    }
    m_result.map_name = m_contents.map_name;
    // When the findings cannot be read the check still runs, with an empty set, and finish does
    // not try to save.
    m_findings_kept = m_findings.load(m_findings_path);
    if (!m_findings_kept)
        std::fprintf(stderr, "kestrova-navigator: cannot read %s: what the whole checks find is not kept\n",
                     m_findings_path.c_str());
    m_buffer.resize(PIECE_BYTES);
}

// True means that a file is now open or that the check has ended with a fault; false means the
// list is used up. step gives the verdict WHOLE on false, so returning false after a fault would
// overwrite that fault.
bool XrMapWholeCheck::open_next()
{
    while (m_next < m_contents.files.size()) {
        // m_next moves on before the file is judged, so a file given up without a finding is not
        // tried again in this run.
        const XrMapContentsFile& file = m_contents.files[m_next++];
        if (!file.has_whole)
            continue;
        const std::string path = m_folder + "/" + file.name;
        auto reading = std::make_unique<Reading>();
        reading->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (reading->fd < 0 || ::fstat(reading->fd, &st) != 0) {
            // errno counts only if open itself failed; a failed fstat means the file is there but
            // unreadable.
            const bool gone = reading->fd < 0 && (errno == ENOENT || errno == ENOTDIR);
            // The whole folder gone (taken off the card meanwhile) is no
            // damage of the map: nothing is left to check.
            struct stat folder;
            if (gone && ::stat(m_folder.c_str(), &folder) != 0) {
                finish(XrMapFolderCheck::UNREADABLE, XrMapFolderCheck::NONE, std::string());
                return true;
            }
            finish(gone ? XrMapFolderCheck::DAMAGED : XrMapFolderCheck::UNREADABLE,
                   gone ? XrMapFolderCheck::MISSING : XrMapFolderCheck::NONE, file.name);
            return true;
        }
        reading->stamp = xr_map_file_stamp(st);
        // The size alone settles this without reading: with 1000 bytes recorded, 900 found is
        // INCOMPLETE, while 1100, or a folder of that name, is CHANGED.
        if (!S_ISREG(st.st_mode) || reading->stamp.size != file.size) {
            finish(XrMapFolderCheck::DAMAGED,
                   S_ISREG(st.st_mode) && reading->stamp.size < file.size ? XrMapFolderCheck::INCOMPLETE
                                                                          : XrMapFolderCheck::CHANGED,
                   file.name);
            return true;
        }
        // The record's check sum is part of the key, so findings made against another record of
        // the same folder are not used for this one.
        switch (m_findings.find(m_contents.checksum, file.name, reading->stamp)) {
        case XrMapCheckFindings::GOOD:
            continue;
        case XrMapCheckFindings::DAMAGED:
            finish(XrMapFolderCheck::DAMAGED, XrMapFolderCheck::CHANGED, file.name);
            return true;
        case XrMapCheckFindings::UNKNOWN:
            break;
        }
        // Read from the start to the end once: the kernel may read ahead.
        ::posix_fadvise(reading->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        reading->file = &file;
        // zlib's starting value; read_piece carries the sum on from piece to piece, which gives
        // the same result as one pass over the file.
        reading->crc = crc32(0L, Z_NULL, 0);
        m_reading = std::move(reading);
        return true;
    }
    return false;
}

void XrMapWholeCheck::read_piece()
{
    Reading& r = *m_reading;
    const XrMapContentsFile& file = *r.file;
    // The last piece is what remains: a file of PIECE_BYTES + 10 bytes takes two calls, the second
    // for 10. For an empty file want is 0, and the call goes straight on to the comparison.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(PIECE_BYTES, file.size - r.done));
    const Read read = read_exactly(r.fd, m_buffer.data(), want, r.done);
    if (read == Read::ERROR) {
        finish(XrMapFolderCheck::UNREADABLE, XrMapFolderCheck::NONE, file.name);
        return;
    }
    if (read == Read::END) {
        // Cut while it was read: written meanwhile, no finding.
        m_reading.reset();
        return;
    }
    m_bytes_read += want;
    r.crc = crc32(r.crc, m_buffer.data(), static_cast<uInt>(want));
    r.done += want;
    if (r.done < file.size)
        return;
    ++m_files_read;
    struct stat st;
    // Written while it was read: no finding (read again at the next run).
    if (::fstat(r.fd, &st) != 0 || !(xr_map_file_stamp(st) == r.stamp)) {
        m_reading.reset();
        return;
    }
    const bool whole = static_cast<std::uint32_t>(r.crc) == file.whole;
    // Noted before finish is called, which saves the findings, so that a damaged file is known as
    // such at the next start.
    m_findings.set(m_contents.checksum, file.name, r.stamp, whole ? XrMapCheckFindings::GOOD : XrMapCheckFindings::DAMAGED);
    m_findings_changed = true;
    const std::string name = file.name;
    // Ends the life of r, which must not be used from here on; after a good file, the next step
    // opens another.
    m_reading.reset();
    if (!whole)
        finish(XrMapFolderCheck::DAMAGED, XrMapFolderCheck::CHANGED, name);
}

// The single end of the check, whatever the verdict. It releases the open file and the buffer at
// once, since the object may be kept for its result.
void XrMapWholeCheck::finish(XrMapFolderCheck::Verdict verdict, XrMapFolderCheck::Fault fault,
                             const std::string& file)
{
    m_done = true;
    m_reading.reset();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_result.verdict = verdict;
    m_result.fault = fault;
    m_result.file = file;
    // Written once, at the end, and just when this run has judged a file; a failure to write costs
    // a second reading but leaves the verdict as it is.
    if (m_findings_changed && m_findings_kept && !m_findings.save(m_findings_path))
        std::fprintf(stderr, "kestrova-navigator: cannot write %s: the map files checked whole will be read again\n",
                     m_findings_path.c_str());
}
