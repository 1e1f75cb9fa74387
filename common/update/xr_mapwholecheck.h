// The whole check of a map folder: every byte of each file its record gives
// a whole digest for, read a piece at a time (so that the main loop can run
// it a slice at a time while it is idle) and compared with that digest. What
// it finds is kept between runs, file by file, in the user's cache folder
// ("~/.cache/kestrova/mapcheck.txt"; lost, it costs a read of each file
// again): a file found whole is not read again while
// its size and times stay the same (a copy made again, or a file written
// since, is read again); a file found damaged is damaged for the start
// check of the next runs too (xr_check_map_folder), until it changes.
#pragma once

#include "common/update/xr_mapcontents.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct stat;

// What tells one copy of a file from another: its size and its times of
// change (a copy, even with its modification time kept, has a change time
// of its own).
struct XrMapFileStamp {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const XrMapFileStamp& o) const
    {
        return size == o.size && modified_ns == o.modified_ns && changed_ns == o.changed_ns;
    }
};

XrMapFileStamp xr_map_file_stamp(const struct stat& st);

// The findings of the whole checks of earlier runs, by the record they were
// checked against (its check sum), the file's name and its stamp. The text
// form: a first line "kestrova map check 1", then a line a file, newest
// first: "good" or "damaged", the record's check sum (8 hexadecimal digits),
// the size, the modification and change times (nanoseconds), the name (to
// the end of the line). Bounded: MAX_BYTES, MAX_ENTRIES (the oldest go).
class XrMapCheckFindings {
public:
    enum Finding { UNKNOWN, GOOD, DAMAGED };
    static constexpr std::size_t MAX_BYTES = 256 * 1024;
    static constexpr std::size_t MAX_ENTRIES = 2048;

    // The file of the user's findings.
    static std::string default_path();

    // Reads the findings of path. A missing file holds none; one that cannot
    // be opened or read whole, or is longer than MAX_BYTES, gives none and
    // is never written over (false); lines that are not findings are
    // passed over.
    bool load(const std::string& path);
    // The findings of a text (the lines that are findings).
    void parse(const std::string& text);
    std::string text() const;
    // Writes the findings (temporary name, synced, renamed; the folder made
    // when missing); false when they cannot be written, or when the file
    // they were loaded from could not be read.
    bool save(const std::string& path) const;

    Finding find(std::uint32_t record, const std::string& name, const XrMapFileStamp& stamp) const;
    // Replaces what was known of the record's file by this finding.
    void set(std::uint32_t record, const std::string& name, const XrMapFileStamp& stamp, Finding finding);
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        Finding finding = UNKNOWN;
        std::uint32_t record = 0;
        XrMapFileStamp stamp;
        std::string name;
    };
    std::vector<Entry> m_entries; // newest first
    bool m_unreadable = false;
};

// Reads every byte of a map folder's files against the whole digests of its
// record, one piece (PIECE_BYTES) a step, skipping the files found whole
// before with the same stamp. The findings file is read at the first step
// and written once at the end. A file changed while it was read (its stamp
// moved) is neither whole nor damaged: it is read again at the next run.
class XrMapWholeCheck {
public:
    static constexpr std::size_t PIECE_BYTES = 64 * 1024;

    // folder: the map folder (platform path); findings: the findings file.
    XrMapWholeCheck(std::string folder, std::string findings = XrMapCheckFindings::default_path());
    ~XrMapWholeCheck();
    XrMapWholeCheck(const XrMapWholeCheck&) = delete;
    XrMapWholeCheck& operator=(const XrMapWholeCheck&) = delete;

    // One step: opens a file or reads one piece of it. False once the check
    // has ended; result() then tells what it found: WHOLE (every file with a
    // whole digest is as recorded), DAMAGED (the file at fault, named as
    // the start check names it), UNREADABLE (a file that cannot be read, or
    // the folder gone: file empty; not damaged), UNRECORDED (no record, or
    // one without whole digests).
    bool step();
    const XrMapFolderCheck& result() const { return m_result; }
    const std::string& folder() const { return m_folder; }

    // What this check read: the bytes, and the files read to their end.
    std::uint64_t bytes_read() const { return m_bytes_read; }
    int files_read() const { return m_files_read; }

private:
    struct Reading;

    void begin();
    // Opens the next file to read; false when none is left.
    bool open_next();
    void read_piece();
    void finish(XrMapFolderCheck::Verdict verdict, XrMapFolderCheck::Fault fault, const std::string& file);

    std::string m_folder, m_findings_path;
    bool m_begun = false, m_done = false, m_findings_changed = false, m_findings_kept = false;
    XrMapContents m_contents;
    XrMapCheckFindings m_findings;
    std::size_t m_next = 0; // the next file of the record
    std::unique_ptr<Reading> m_reading;
    std::vector<BYTE> m_buffer;
    XrMapFolderCheck m_result;
    std::uint64_t m_bytes_read = 0;
    int m_files_read = 0;
};
