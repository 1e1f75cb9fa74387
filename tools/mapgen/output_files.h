// Output files put in place whole or not at all. Each is written under a
// temporary name beside it (NAME.part-PID), synced, and renamed over NAME
// once every file of its set is whole; an old NAME stays as it was until
// then. A set that is not put in place removes its temporary files, and so
// does a run that ends without unwinding (an allocation that fails) through
// xr_remove_unfinished_outputs, which knows every temporary file and
// folder of the process.
#pragma once

#include <string>
#include <vector>

#include "common/container/xr_defs.h"
#include "common/misc/xr_path_resolver.h"

class XrOutputFiles {
public:
    XrOutputFiles() = default;
    XrOutputFiles(const XrOutputFiles&) = delete;
    XrOutputFiles& operator=(const XrOutputFiles&) = delete;
    // Removes what was not put in place.
    ~XrOutputFiles();

    // Makes an empty temporary file beside path, to be put in place as
    // path, and returns its name (for a writer that opens it by name);
    // empty with error set when none can be made.
    std::string add(const std::string& path, std::string& error);
    // A temporary file that another writer makes inside a folder of the
    // set (add_folder), to be put in place as path.
    void add_written(const std::string& path, const std::string& temporary);
    // Makes a temporary folder beside path for work files (and temporary
    // files named by another writer), removed with everything in it once
    // the set is put in place or given up, and returns its name; empty
    // with error set when none can be made.
    std::string add_folder(const std::string& path, std::string& error);
    // Writes bytes as the contents of path, to its temporary file (made
    // when path has none yet).
    bool write(const std::string& path, const std::vector<BYTE>& bytes, std::string& error);
    // Syncs every temporary file, renames each over its path in the order
    // they were added, and syncs their folders.
    bool commit(std::string& error);

private:
    struct Entry {
        std::string path, temporary;
        int slot = -1; // in the process's list of unfinished outputs; -1 when not there
        bool folder = false;
        bool placed = false;
    };
    std::vector<Entry> entries;
    Entry* entry_of(const std::string& path);
    std::string make(const std::string& path, bool folder, std::string& error);
};

// Writes bytes to path through a temporary file renamed over it.
bool xr_write_file_atomic(const std::string& path, const std::vector<BYTE>& bytes, std::string& error);

// Makes path, a file (its descriptor, open for writing) or a folder (0),
// and adds it to the process's list of unfinished outputs (slot: its
// place there, -1 when the list is full or the path too long); -1 with
// errno set when it cannot be made. An existing path is not replaced.
int xr_make_unfinished(const char* path, bool folder, int& slot);
// Takes the output at slot (-1: none) off the list, once it is in place or
// removed.
void xr_let_go_unfinished(int slot);
// Removes every output on the list (a folder with all it holds), for a run
// that ends without unwinding: it allocates nothing and may be called on
// any thread, once; no output is added to the list from then on.
void xr_remove_unfinished_outputs();
