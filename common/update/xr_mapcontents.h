// A map folder's record of its files ("contents.dat", layout in
// xr_mapcontentslayout.h): read with its bounds, written by the installer,
// and the check of a folder against it that start-up and the choice of a
// map make before a map is opened.
#pragma once

#include "common/container/xr_defs.h"
#include "common/container/xr_string.h"

#include <cstdint>
#include <string>
#include <vector>

struct XrMapContentsFile {
    std::string name; // relative to the folder, "/" between folders
    std::uint64_t size = 0;
    std::uint32_t digest = 0; // of the sampled bytes
    // The CRC-32 of every byte, when known (has_whole).
    bool has_whole = false;
    std::uint32_t whole = 0;
};

struct XrMapContents {
    std::string map_name;
    std::vector<XrMapContentsFile> files;
    // The record's own check sum as read (its trailer): it tells this
    // record from another (not written: the encoder makes it).
    std::uint32_t checksum = 0;
};

// The record's bytes read (either version): false when they are not one
// whole record within its bounds (cut, damaged, a name leading out of the
// folder or given twice, unknown flags).
bool xr_parse_map_contents(const BYTE* data, std::size_t size, XrMapContents& out);
// The record's bytes (the version written now); empty when the contents
// exceed its bounds.
std::vector<BYTE> xr_encode_map_contents(const XrMapContents& contents);

// The digest of an open file of `size` bytes (its sampled bytes read with
// pread); false when they cannot all be read.
bool xr_map_file_digest(int fd, std::uint64_t size, std::uint32_t& digest);
// The whole digest (CRC-32) of every byte of an open file of `size` bytes;
// false when they cannot all be read.
bool xr_map_file_whole_digest(int fd, std::uint64_t size, std::uint32_t& whole);
// The size and digest of a file at path, and with whole its whole digest
// (reading every byte); false when it cannot be read.
bool xr_map_file_entry(const std::string& path, XrMapContentsFile& entry, bool whole = false);

// Writes the record into folder: a temporary name, synced, renamed, the
// folder synced. False (nothing left behind) when it cannot.
bool xr_write_map_contents(const std::string& folder, const XrMapContents& contents);
// Reads the record of folder; false when there is none that can be read
// whole (missing, unreadable, damaged).
bool xr_read_map_contents(const std::string& folder, XrMapContents& out);

// What the check of a map folder found.
struct XrMapFolderCheck {
    enum Verdict {
        WHOLE,      // every recorded file is there as recorded
        UNRECORDED, // no record and none expected: an older map, not checked
        DAMAGED,    // file is missing, shorter, or not as recorded
        UNREADABLE, // file exists but cannot be opened or read: not damaged
    };
    enum Fault {
        NONE,
        MISSING,
        INCOMPLETE,     // shorter than recorded
        CHANGED,        // longer, or other bytes (another map's file, a damaged record)
        FOREIGN_RECORD, // the record is another map's (file: the record)
    };
    Verdict verdict = WHOLE;
    Fault fault = NONE;
    std::string file;     // the file at fault, relative to the folder
    // The folder's map: from the record, else from "mapdata.ini" (from
    // "mapdata.ini" when the record is another map's); may be empty.
    std::string map_name;
    // FOREIGN_RECORD: the map the record names.
    std::string record_map_name;
};

// Compares a map folder (platform path) with its record, stopping at the
// first file at fault. Reads the record, the sizes and at most a few
// hundred kilobytes of each file; a file the whole check of an earlier run
// found damaged (xr_mapwholecheck.h), unchanged since, is damaged again.
// A record naming another map than the folder's "mapdata.ini", whose files
// other than "mapdata.ini" do not match the folder's, is another map's
// record (FOREIGN_RECORD).
XrMapFolderCheck xr_check_map_folder(const std::string& folder);

// The note naming a damaged map and its file at fault (check.verdict
// DAMAGED): "The map NAME is damaged: FILE is incomplete. Copy it to the
// memory card again." and the like; folder names the map without a name.
XrString xr_map_damage_note(const XrMapFolderCheck& check, const std::string& folder);
