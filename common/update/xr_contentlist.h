// The update server's lists of maps and voice sets ("map.lst",
// "speaker.lst"): records of fields separated by ';', each ended by a line
// feed; fields 0 name (Latin-1), 1 GUID, 2 size in bytes, 3 bytes needed on
// the card (optional), 4 version (maps only, optional).
#pragma once

#include "common/container/xr_defs.h"
#include "common/container/xr_string.h"
#include "common/update/xr_bodycheck.h"

#include <cstdint>
#include <string>
#include <vector>

// Longest list file taken, from the server or the card (a list is
// kilobytes), the most records read from one, and the longest record the
// server's list may hold.
constexpr std::uint32_t xr_content_list_max_bytes = 4u << 20;
constexpr int xr_content_list_max_records = 10000;
constexpr int xr_content_list_max_line = 4096;

// One record of a list file.
struct XrContentRecord {
    XrString name; // decoded from Latin-1
    XrString guid;
    XrString version; // maps only; may be empty
    std::int64_t size = 0;
    std::int64_t need = 0; // bytes needed on the card
};

// The records of a list file, xr_content_list_max_records at most: a record
// of fewer than three fields ends the list, bytes after the last line feed
// are ignored. A record whose size or need is no non-negative number is
// skipped. Without a need it is the size times 1.3.
std::vector<XrContentRecord> xr_parse_content_list(const std::string& bytes, bool maps);

// The bytes of the list file at path, at most xr_content_list_max_bytes;
// false (and nothing) when it cannot be read or is longer.
bool xr_read_content_list_file(const XrString& path, std::string& bytes);

// Whether bytes given piece by piece make a whole list: nothing, or at most
// xr_content_list_max_records lines of at most xr_content_list_max_line
// bytes, each ended by a line feed, each a record of at least three fields
// whose size (field 2) is a decimal number of at most 18 digits (a leading
// minus sign is taken) and whose need (field 3), when given, is one too;
// empty lines may end it. Anything else (a body cut inside a record, text
// or bytes of another kind) is no list.
class XrContentListCheck final : public XrBodyCheck {
public:
    // Takes the next bytes; false once they can no longer be a list.
    bool add(const BYTE* bytes, int length) override;
    // Whether all the bytes given make a whole list.
    bool whole() const override { return !broken && line_length == 0; }

private:
    // Ends the current field; false when it breaks the record.
    bool end_field();

    bool broken = false;
    bool ended = false; // an empty line ended the records
    int field = 0;      // index of the current field in its line
    int records = 0;
    int line_length = 0;
    int digits = 0;     // of the current field
    bool sign = false;  // the current field began with '-'
    bool other = false; // the current field holds another character
};
