// The file side of an update: server-given names checked before they become
// paths, downloaded files (whole, "+z" compressed, or rebuilt from a GDIFF
// difference against the installed file) built under a temporary name,
// checked for size and MD5, synced and only then renamed into place, so
// that the card holds either the old file whole or the new one whole.
#pragma once

#include "common/container/xr_defs.h"
#include "common/container/xr_string.h"

#include <cstdint>
#include <memory>

// A relative name given by the server (a file name with sub-folders, or a
// destination folder) that stays below the folder it is joined to: not
// empty (unless allow_empty), not absolute ("/", "\", "X:"), no "." or ".."
// part (either separator), no control characters, no empty inner part.
bool xr_update_name_is_safe(const XrString& name, bool allow_empty = false);

// Decodes one form-encoded key or value: "+" is a space, "%" takes exactly
// two hexadecimal digits; false for a broken escape.
class XrByteArray;
bool xr_form_decode(const BYTE* bytes, int length, XrByteArray& out);

// The destination folder of a download list's component as stored there:
// form-encoded. Decoded, then read as UTF-8 when it is, else as 8-bit text.
// False for a broken escape or a NUL byte; the caller checks the name
// (xr_update_name_is_safe) after this.
bool xr_update_decode_folder(const XrString& stored, XrString& out);

// True when folder + name (either may be empty) lies in the active map's
// folder "mapdata" (any case, and with any dots or blanks after it, as a
// FAT card compares and cuts names): no install writes there, the map is
// open.
bool xr_update_in_active_map(const XrString& folder, const XrString& name);
// While files are installed the map in use is moved from base + "mapdata"
// to its named folder; the record base + ".mapdata.moved" names that folder
// for as long as it is there, so that a program cut off meanwhile finds the
// map it was using. Written (synced) before the move; false when it cannot
// be.
bool xr_update_note_moved_map(const XrString& base, const XrString& folder);
void xr_update_forget_moved_map(const XrString& base);
// Moves the map named by the record back to base + "mapdata" when that is
// missing, and forgets the record. True when "mapdata" is in place after it.
bool xr_update_put_back_moved_map(const XrString& base);

// The path without its trailing separators (a lone "/" stays).
XrString xr_update_without_separator(const XrString& path);

// base + folder + name when folder (may be empty) and name are safe; a "/"
// goes between the parts where needed. False (out unchanged) otherwise.
bool xr_update_join(const XrString& base, const XrString& folder, const XrString& name, XrString& out);

// Exactly 32 hexadecimal digits (either case) equal to the digest.
bool xr_update_digest_matches(const XrString& expected, const BYTE digest[16]);

enum class XrUpdateFileResult {
    ok = 0,
    no_source,       // the download (or the installed file of a difference) cannot be read
    bad_source,      // unreadable compressed data or a broken difference
    write_failed,    // the temporary file cannot be made, written or synced
    size_mismatch,   // more or fewer bytes than announced
    digest_mismatch, // the MD5 differs
    rename_failed,   // the checked file could not be renamed into place
};

// What an install or construction reports to the user ("Size mismatch for
// file `%s'." and so on; the file name is filled in by the caller).
const char* xr_update_file_result_text(XrUpdateFileResult result);

// The temporary name a file is built under before it is renamed into place.
XrString xr_update_temp_path(const XrString& destination);

// One file built or checked in steps, so that a large file never holds the
// main loop: each step handles pieces of 64 KiB until budget bytes are done
// (0: all of them) or max_ms have passed (0: no limit), and starts writing
// them back to the disk, so that the sync at the end has little left to do. A build writes the file under its
// temporary name and renames it into place only once size and digest
// match; the destination keeps its old content on every failure, and a
// build dropped before its end leaves nothing behind.
class XrUpdateFileStep {
public:
    enum Progress { RUNNING = 0, DONE = 1, FAILED = 2 };

    XrUpdateFileStep();
    ~XrUpdateFileStep();
    XrUpdateFileStep(const XrUpdateFileStep&) = delete;
    XrUpdateFileStep& operator=(const XrUpdateFileStep&) = delete;

    // Copies (or, when compressed, unpacks) source into destination,
    // checking size and digest (skipped when verify is false).
    bool begin_install(const XrString& source, bool compressed, const XrString& destination, std::uint32_t size,
                       const XrString& md5, bool verify = true);
    // Rebuilds output from the installed copy and a GDIFF difference,
    // checking size and digest; a difference that writes past the announced
    // size fails.
    bool begin_difference(const XrString& installed, const XrString& difference, const XrString& output,
                          std::uint32_t size, const XrString& md5);
    // Reads an installed file and compares its MD5 with md5 (no_source when
    // it cannot be read, digest_mismatch when it differs).
    bool begin_check(const XrString& path, const XrString& md5);
    // The begin operations answer false (result() tells why) when the work
    // cannot start; step then answers FAILED.
    Progress step(std::uint32_t budget, int max_ms = 0);
    XrUpdateFileResult result() const { return m_result; }
    // Bytes written (or, for a check, read) so far.
    std::uint64_t get_done() const { return m_done; }
    // The CRC-32 (zlib's) of every byte the last work that ended DONE
    // wrote (or, for a check, read): the whole digest of a map's record.
    std::uint32_t get_whole_digest() const { return m_whole; }
    bool is_running() const { return m_kind != NONE; }
    // Drops the work under way; its temporary file goes.
    void cancel();

private:
    enum Kind { NONE, INSTALL, DIFFERENCE, CHECK };
    struct Work;

    // A new piece of work for the file that ends as destination.
    Work& begin_work(const XrString& destination, std::uint32_t size, const XrString& md5_text);
    Progress fail(XrUpdateFileResult result);
    Progress finish();
    void release();

    Kind m_kind = NONE;
    XrUpdateFileResult m_result = XrUpdateFileResult::ok;
    std::uint64_t m_done = 0;
    std::uint32_t m_whole = 0;
    std::unique_ptr<Work> m_work;
};

// The whole of an install or a difference in one call.
XrUpdateFileResult xr_update_install_file(const XrString& source, bool compressed, const XrString& destination,
                                          std::uint32_t size, const XrString& md5, bool verify = true);
XrUpdateFileResult xr_update_apply_difference(const XrString& installed, const XrString& difference,
                                              const XrString& output, std::uint32_t size, const XrString& md5);

// A component folder is installed as a whole: its files are built in a
// staging folder beside it ("." + name + ".staging") that starts as a copy
// of the installed folder (hard links where possible), and the staging
// folder then takes the installed folder's place in one exchange of names.
// A cut-off installation leaves the installed folder as it was.
XrString xr_update_staging_path(const XrString& folder);
// Removes the staging folders (and the old folders an exchange without
// renameat2 sets aside) that installs cut off by a kill left below root,
// down to the depth a component folder can have. Only while no install
// runs: at start.
void xr_update_remove_staging_leftovers(const XrString& root);
// Removes a staging folder left over and makes a new one from folder (an
// empty one when folder does not exist), in steps: each links (or, where
// links fail, copies) files until budget bytes are done (0: all of them) or
// max_ms have passed (0: no limit).
class XrUpdateFolderStage {
public:
    enum Progress { RUNNING = 0, DONE = 1, FAILED = 2 };

    XrUpdateFolderStage();
    ~XrUpdateFolderStage();
    XrUpdateFolderStage(const XrUpdateFolderStage&) = delete;
    XrUpdateFolderStage& operator=(const XrUpdateFolderStage&) = delete;

    // False when the staging folder cannot be made or folder not listed.
    bool begin(const XrString& folder, const XrString& staging);
    Progress step(std::uint32_t budget, int max_ms = 0);
    void cancel();

private:
    struct Work;
    std::unique_ptr<Work> m_work;
};
// The whole of it in one call; false on any failure.
bool xr_update_stage_folder(const XrString& folder, const XrString& staging);
// Puts the staging folder in place of folder and removes the old content;
// false (folder unchanged) when the names cannot be exchanged.
bool xr_update_commit_folder(const XrString& folder, const XrString& staging);
