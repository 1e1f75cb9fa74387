// Shared pieces of the providers: the map provider and its POI layer's
// storage, map text records, user notes, and the text form of the user files
// (UTF-8 lines behind a byte-order mark, fields split at '|').
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/base/xr_singletonref.h"
#include "common/container/xr_bytearray.h"
#include "common/container/xr_defs.h"
#include "common/container/xr_string.h"
#include "common/geometry/xr_point.h"

class XrAggregateGeomStorage;
class XrGeomStorage;
class XrMapProvider;

// The registered map provider, or null.
XrMapProvider* xr_map_provider();
// The aggregate storage of the map's "poi" layer, or null.
XrAggregateGeomStorage* xr_poi_layer_storage();
// Adds a text record (point, type, attribute 0, label) to the storage.
bool xr_add_text_record(XrGeomStorage* storage, int id, const XrPoint& point, int type, const XrString& label);
// The bytes and kind of such a record, as xr_add_text_record adds it.
bool xr_text_record(int id, const XrPoint& point, int type, const XrString& label, int& kind, XrByteArray& blob);

// Shows a note with a message key's text: the dialogs install the shower;
// until then it goes to standard error. An empty title: a note without one;
// with a title it is an error note.
typedef void (*XrNoteFunction)(const XrString& title, const XrString& text);
void xr_set_note_function(XrNoteFunction f);
// The one set; null when none is.
XrNoteFunction xr_note_function();
void xr_show_note(int text_id);
// An error note: the title's and the text's messages.
void xr_show_error_note(int title_id, int text_id);
// Shows a note with a text already made (and a title, when not empty).
void xr_show_note_text(const XrString& text, const XrString& title = XrString());

namespace xr_userfile {

// The lines of a text file: a leading byte-order mark skipped, split at CR
// and LF, blanks and tabs trimmed, decoded from UTF-8 (Latin-1 where that
// fails); empty lines and "#" lines left out, and so is a line longer than
// a text can hold (XrString::max_length characters), with a message on
// standard error naming the file and the line. False when the file cannot
// be read.
bool read_lines(const XrString& path, std::vector<XrString>& out);
// The same over the bytes read of that file.
void split_lines_of(const XrString& path, const BYTE* data, int size, std::vector<XrString>& out);
// The same over bytes in memory; the numbers (from 1) of the lines left out
// for their length go to too_long when it is given.
void split_lines(const BYTE* data, int size, std::vector<XrString>& out, std::vector<int>* too_long = nullptr);
// The fields of a line split at '|' (a '|' behind '\' belongs to a field);
// at most max_fields, the last taking the rest of the line.
std::vector<XrString> split_fields(const XrString& line, int max_fields);
// Appends the UTF-8 form of a text with '\', '|', CR and LF written as
// "\\", "\|", "\r", "\n", so that it stays one field of one line (of any
// length: the bytes are no XrString); unescape turns it back.
void append_escaped(std::string& utf8, const XrString& text);
XrString unescape(const XrString& text);
// Blanks and tabs cut at both ends.
XrString trimmed(const XrString& text);
// A decimal integer, optionally signed; false for anything else.
bool parse_int(const XrString& text, int& out);
// The same of n bytes.
bool parse_int(const char* text, std::size_t n, int& out);
// Appends the UTF-8 form of text.
void append_utf8(std::string& out, const XrString& text);
// True when a line of UTF-8 is short enough for read_lines to take it.
bool fits_line(const std::string& utf8);
// The file's bytes: a byte-order mark, then the lines (UTF-8) each ended by
// CR LF; written through a temporary file. False when it could not be
// written, or when a line is longer than the reader takes (nothing is
// written then).
bool write_lines(const XrString& path, const std::vector<std::string>& lines);

// The most bytes of a user file that are read (and so written): a change
// that would make the file larger is refused.
constexpr int max_file_bytes = 16 * 1024 * 1024;
// Whether bytes of that size can be written and read back whole.
inline bool fits_file(std::size_t size) { return size <= static_cast<std::size_t>(max_file_bytes); }

// Reading a file for a change that keeps what it does not take: its bytes
// whole, or nothing to keep (no file, or a folder in its place, which no
// write replaces), or a file that cannot be read whole (it cannot be opened
// or read, or is larger than the reader takes): such a file is not written.
enum class ReadForChange { WHOLE, NOTHING, UNREADABLE };
ReadForChange read_for_change(const XrString& path, std::string& bytes);
// The text of "r_str_cannot_read_file" naming the file as the card has it.
XrString cannot_read_text(const XrString& path);
// The text of "r_str_user_file_full" naming the file: a change refused for
// the size it would give the file.
XrString full_text(const XrString& path);
// The text of "r_str_cannot_read_list" naming the file (as a person reads
// its name, as unreadable_file() of a provider gives it): what a list shows
// in place of the entries it cannot read.
XrString cannot_read_list_text(const XrString& name);

// What tells one state of a file from another (device, inode, size, times
// of the last change); all zero when there is no file.
struct FileState {
    unsigned long long device = 0, inode = 0, size = 0;
    long long changed_ns = 0, modified_ns = 0;
    bool operator==(const FileState&) const = default;
};
FileState file_state(const XrString& path);
// Renames a file to the first free name of "NAME.unreadable",
// "NAME.unreadable.2", ... beside it and syncs the folder; the new name (as
// a path like the given one) in kept. False when it could not be renamed.
bool keep_aside(const XrString& path, XrString& kept);

// A line of a file's bytes (after a leading byte-order mark), split as
// split_lines splits: its first byte and its length without the line end.
struct RawLine {
    std::size_t begin;
    std::size_t length;
};
std::vector<RawLine> raw_lines(const std::string& bytes);
// The line that begins at pos (0: the first, after a leading byte-order
// mark), as raw_lines splits them; pos moves past its end. False when no
// line is left.
bool next_line(const std::string& bytes, std::size_t& pos, RawLine& line);
// The lines of the bytes as LF ends count them (lines that only CR ends
// aside): room to keep for them.
std::size_t line_count_hint(const std::string& bytes);
// The same lines in order, handed to take until it returns false.
void scan_lines(const std::string& bytes, const std::function<bool(const RawLine&)>& take);
// The text split_lines gives of a line; false when it leaves the line out
// (empty, "#", longer than a text holds).
bool line_text(const std::string& bytes, const RawLine& line, XrString& text);
// The same: 1 when the line is taken, 0 when left out (empty, "#"), -1 when
// longer than a text holds.
int decode_line_text(const std::string& bytes, const RawLine& line, XrString& text);
// The message on standard error for a line left out for its length (its
// number counted from 1), as split_lines_of gives it.
void note_long_line(const XrString& path, int number);
// Whether a line of bytes is plain ASCII without NUL (it reads the same as
// UTF-8 and as Latin-1, byte for byte).
bool plain_ascii(const char* b, std::size_t n);
// The bytes of a file rewritten with other entries: a byte-order mark, then
// the lines in order, those marked as entries (entry[i] for lines[i])
// replaced in turn by the new entry lines and the others kept as they are,
// each ended by CR LF; the new entries left over follow the last line.
std::string rewritten(const std::string& bytes, const std::vector<RawLine>& lines, const std::vector<bool>& entry,
                      const std::vector<std::string>& entries);
// Writes the bytes through a temporary file; false when that fails.
bool write_bytes(const XrString& path, const std::string& bytes);

} // namespace xr_userfile
