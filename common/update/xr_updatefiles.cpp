/*
 * Builds or checks update files in bounded steps and renames finished results into place. A begin
 * call prepares a Work, repeated step calls move pieces through it while the digests run along,
 * and finish compares the result before it syncs and renames; a failure after the temporary file
 * was opened deletes that file. Whole folders go in a fixed order: a linked or copied twin is
 * staged, files are built in it, and the commit exchanges the names. The helpers vet names and
 * decode server text before these become paths, and keep the record of a map moved aside.
 */
#include "common/update/xr_updatefiles.h"

#include "common/misc/xr_md5.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_file.h"
#include "common/storage/xr_gdiff.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/update/xr_packagereader.h"
#include "common/misc/xr_textutil.h"
#include "common/misc/xr_text.h"
#include "common/misc/xr_utf8.h"
#include "common/container/xr_bytearray.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t piece_size = 65536;

// The buffer a step copies through; null when memory is short.
std::unique_ptr<BYTE[]> piece_buffer()
{
    return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[piece_size]);
}

bool is_separator(TCHAR c)
{
    return c == L'/' || c == L'\\';
}

// Whether a step that began at start with a limit of max_ms (0: none) is
// out of time.
bool out_of_time(std::chrono::steady_clock::time_point start, int max_ms)
{
    // The steady clock is used because a wall clock set during a step would stretch or cut its
    // limit.
    return max_ms > 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(max_ms);
}

bool open_temp(XrFile& temp, const XrString& temp_path)
{
    delete_file(temp_path); // left by a build that was cut off
    // The deletion's result is not looked at, so the resize to 0 makes sure that no old bytes
    // remain under the new ones.
    return make_directories(temp_path) && temp.create(temp_path, true) == XrFile::OK &&
           temp.resize(0) == XrFile::OK;
}

} // namespace

bool xr_update_name_is_safe(const XrString& name, bool allow_empty)
{
    const int n = name.length();
    if (n == 0)
        return allow_empty;
    // A form such as "C:x" holds no separator, so the checks of the parts below would let it
    // through.
    if (is_separator(name.char_at(0)) || (n >= 2 && name.char_at(1) == L':'))
        return false;
    int part_start = 0;
    for (int i = 0; i <= n; ++i) {
        // One round past the end sees a made-up separator, so the last part is checked like the
        // others. For "a/.." (n = 4) the round i = 4 has part_start 2 and len 2, and the ".." is
        // refused. For "maps/" the round i = n finds an empty part, which passes.
        const TCHAR c = i < n ? name.char_at(i) : L'/';
        if (c < 32 || c == 127)
            return false;
        if (!is_separator(c))
            continue;
        const int len = i - part_start;
        // An empty part is allowed only as the trailing separator of a folder.
        if (len == 0 && i < n)
            return false;
        if (len == 1 && name.char_at(part_start) == L'.')
            return false;
        if (len == 2 && name.char_at(part_start) == L'.' && name.char_at(part_start + 1) == L'.')
            return false;
        part_start = i + 1;
    }
    return true;
}

bool xr_form_decode(const BYTE* bytes, int length, XrByteArray& out)
{
    out.remove_all();
    for (int i = 0; i < length; ++i) {
        BYTE c = bytes[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            // length - i counts the "%" itself, so 3 means that both digits are there; "%4" at the
            // end gives 2 and is refused before anything past the buffer is read.
            if (length - i < 3)
                return false;
            int high = hex_value(bytes[i + 1]);
            int low = hex_value(bytes[i + 2]);
            if (high < 0 || low < 0)
                return false;
            // "%2F" gives 2 * 16 + 15 = 47, a "/". Decoding can thus create separators, which is
            // why a name has to be checked after it and not before.
            c = static_cast<BYTE>(high * 16 + low);
            i += 2;
        }
        if (!out.append_byte(c))
            return false;
    }
    return true;
}

bool xr_update_decode_folder(const XrString& stored, XrString& out)
{
    XrByteArray encoded(64, 64);
    // The form decoder works on bytes, so the text goes through UTF-8 first; characters stored
    // without an escape then come out of the decoder as the same bytes.
    if (!XrUTF8::encode_utf8(stored.c_str(), stored.length(), encoded))
        return false;
    XrByteArray bytes(64, 64);
    if (!xr_form_decode(encoded.get_items(), encoded.get_num_items(), bytes))
        return false;
    const BYTE* b = bytes.get_items();
    const int n = bytes.get_num_items();
    for (int i = 0; i < n; ++i) {
        if (b[i] == 0)
            return false; // a NUL would end the name early
    }
    XrString text;
    // Neither reading below yields more characters than there are bytes, so this one test covers
    // both.
    if (n > XrString::max_length)
        return false;
    // Bytes that are not UTF-8 are read one character each: a lone E9 is invalid UTF-8 and becomes
    // "é". The clear drops whatever a decoding that broke off may have left.
    if (!XrUTF8::is_valid_utf8(b, n) || !XrUTF8::decode_utf8(b, n, text)) {
        text.clear();
        text.assign_latin1(reinterpret_cast<const char*>(b), n);
    }
    out = text;
    return true;
}

bool xr_update_in_active_map(const XrString& folder, const XrString& name)
{
    // Only the first part of the whole path counts, so name matters just when no folder stands
    // before it.
    const XrString& path = folder.is_empty() ? name : folder;
    static const TCHAR active[] = L"mapdata";
    const int n = static_cast<int>(sizeof active / sizeof active[0]) - 1;
    if (path.length() < n)
        return false;
    for (int i = 0; i < n; ++i) {
        TCHAR c = path.char_at(i);
        if (c >= L'A' && c <= L'Z')
            c = static_cast<TCHAR>(c - L'A' + L'a');
        if (c != active[i])
            return false;
    }
    // "MapData. /x" moves end from 7 to 9, finds a separator and counts as the active map.
    // "mapdata_x" stops at the "_" and does not, so the folders of named maps remain open to
    // installs.
    int end = n;
    while (end < path.length() && (path.char_at(end) == L'.' || path.char_at(end) == L' '))
        ++end;
    return end == path.length() || is_separator(path.char_at(end));
}

namespace {

const TCHAR moved_map_record[] = L".mapdata.moved";
constexpr int max_record_size = 4096;

} // namespace

bool xr_update_note_moved_map(const XrString& base, const XrString& folder)
{
    std::string bytes;
    // The record's name is appended directly, so base must end with a separator, here and in the
    // two functions below.
    return xr_utf8_exact(folder, bytes) &&
           write_whole_file(base + moved_map_record, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<int>(bytes.size()));
}

void xr_update_forget_moved_map(const XrString& base)
{
    const XrString record = base + moved_map_record;
    // The folder is synced so that the deletion outlasts a power cut, and only when something was
    // deleted: a call without a record costs no disk access of that kind.
    if (get_file_size(record) >= 0 && delete_file(record))
        sync_folder_of(record);
}

bool xr_update_put_back_moved_map(const XrString& base)
{
    const XrString mapdata = base + "mapdata";
    BYTE* raw = nullptr;
    int size = 0;
    // Without a readable record there is no folder to move back, so the answer is simply whether
    // the map is there.
    if (!read_whole_file(base + moved_map_record, &raw, &size, max_record_size))
        return is_directory(mapdata);
    const std::unique_ptr<BYTE[]> bytes(raw);
    // Only a folder of the card's map folder beginning so: the record is
    // the card's, not the program's.
    const XrString folder = xr_from_utf8(std::string_view(reinterpret_cast<const char*>(bytes.get()), size));
    // A length above 8 demands something after "mapdata_". The separator test is stricter than
    // xr_update_name_is_safe, which accepts sub-folders and a trailing separator; what passes is a
    // direct child of base.
    const bool named = folder.length() > 8 && wide_strncmp(folder.c_str(), L"mapdata_", 8) == 0 &&
                       xr_update_name_is_safe(folder) && wide_strpbrk(folder.c_str(), L"/\\") == nullptr;
    // A mapdata that is present is never replaced: the program may have been cut off after writing
    // the record but before the move.
    if (!is_directory(mapdata) && named && is_directory(base + folder) && rename_file(base + folder, mapdata))
        sync_folder_of(mapdata);
    // The record goes whatever came of the move, so one that names an unusable folder is not tried
    // again at the next start.
    xr_update_forget_moved_map(base);
    return is_directory(mapdata);
}

XrString xr_update_without_separator(const XrString& path)
{
    XrString out = path;
    while (out.length() > 1 && is_separator(out.char_at(out.length() - 1)))
        out.truncate(out.length() - 1);
    return out;
}

bool xr_update_join(const XrString& base, const XrString& folder, const XrString& name, XrString& out)
{
    if (!xr_update_name_is_safe(folder, true) || !xr_update_name_is_safe(name))
        return false;
    // base is taken as given; only folder and name are checked. The path grows in a local and is
    // assigned last, so out may be the same string as one of the arguments.
    XrString path = base;
    if (path.length() > 0 && !is_separator(path.char_at(path.length() - 1)))
        path += L"/";
    if (folder.length() > 0) {
        path += folder.c_str();
        if (!is_separator(folder.char_at(folder.length() - 1)))
            path += L"/";
    }
    path += name.c_str();
    out = path;
    return true;
}

bool xr_update_digest_matches(const XrString& expected, const BYTE digest[16])
{
    // 32 digits and nothing else: hex_to_bytes would skip any other
    // character.
    if (expected.length() != 32)
        return false;
    for (int i = 0; i < 32; ++i) {
        if (hex_value(expected.char_at(i)) < 0)
            return false;
    }
    XrByteArray bytes(16, 16);
    return hex_to_bytes(expected.c_str(), bytes) && bytes.get_num_items() == 16 &&
           std::memcmp(bytes.get_items(), digest, 16) == 0;
}

const char* xr_update_file_result_text(XrUpdateFileResult result)
{
    switch (result) {
    case XrUpdateFileResult::ok:
        return "";
    case XrUpdateFileResult::no_source:
        return "Failed to open downloaded file `%s'.";
    case XrUpdateFileResult::bad_source:
        return "Failed to install compressed file `%s'";
    case XrUpdateFileResult::write_failed:
        return "Failed to install file `%s'";
    case XrUpdateFileResult::size_mismatch:
        return "Size mismatch for file `%s'.";
    case XrUpdateFileResult::digest_mismatch:
        return "Digest check failed for file `%s'.";
    case XrUpdateFileResult::rename_failed:
        return "Failed to install file `%s'";
    }
    // Reached only by a value outside the enumeration. As the switch has no default, a compiler
    // can warn when a new result lacks its case.
    return "";
}

XrString xr_update_temp_path(const XrString& destination)
{
    // A suffix, not another folder, keeps the temporary file on the destination's file system,
    // without which the final rename could not replace the old file in one step.
    return destination + XrString(".xrnew");
}

namespace {

// The running digests of the bytes a step handles, in order: the MD5 the
// download list gives, and the CRC-32 a map's record keeps.
struct Digests {
    XrMD5Context md5;
    uLong crc = 0; // zlib's CRC-32 of nothing

    void begin()
    {
        md5_init(md5);
        crc = crc32(0L, Z_NULL, 0);
    }
    void add(const BYTE* bytes, std::uint32_t length)
    {
        md5_update(md5, bytes, length);
        crc = crc32(crc, bytes, length);
    }
};

} // namespace

// What a step works on: the input (a download, an unpacker or the installed
// file with its difference), the temporary output and the running digests.
struct XrUpdateFileStep::Work {
    XrString destination, temp_path, expected;
    std::uint32_t size = 0;
    // Counts for installs only; finish verifies a difference regardless of it.
    bool verify = true;
    bool compressed = false;
    XrFile input;
    XrPackageReader unpacker;
    XrFile temp;
    std::unique_ptr<XrStorageAccessor> old_data, difference;
    std::unique_ptr<XrFileStorageAccessor> out;
    // Holds plain pointers to the three accessors above. Members are destroyed in reverse order,
    // so it has to stay declared after them to go first.
    std::unique_ptr<XrGdiffStepper> gdiff;
    std::unique_ptr<BYTE[]> buffer;
    Digests digests;
    // The written bytes not yet handed to the disk's write-back.
    std::uint64_t unsynced_from = 0;
};

namespace {

// The stepper writes its output itself, so the digests get to see those bytes only through this
// callback; user is the Digests of the current Work.
void diff_progress(const BYTE* bytes, std::uint32_t length, void* user)
{
    static_cast<Digests*>(user)->add(bytes, length);
}

} // namespace

XrUpdateFileStep::XrUpdateFileStep() = default;

XrUpdateFileStep::~XrUpdateFileStep()
{
    cancel();
}

void XrUpdateFileStep::release()
{
    // m_result, m_done and m_whole are left alone, so that they can still be asked for once the
    // work has ended.
    m_work.reset();
    m_kind = NONE;
}

void XrUpdateFileStep::cancel()
{
    // An empty temp_path means that no output was begun, as for a check or a source that did not
    // open. Otherwise the stepper goes before the accessor it writes to, and both outputs are
    // closed before their file is deleted.
    if (m_work != nullptr && !m_work->temp_path.is_empty()) {
        m_work->gdiff.reset();
        m_work->out.reset();
        m_work->temp.close();
        delete_file(m_work->temp_path);
    }
    release();
}

XrUpdateFileStep::Progress XrUpdateFileStep::fail(XrUpdateFileResult result)
{
    m_result = result;
    // This destroys the Work, so a caller's reference to it is dead afterwards: callers return at
    // once. The result set above survives.
    cancel();
    return FAILED;
}

XrUpdateFileStep::Work& XrUpdateFileStep::begin_work(const XrString& destination, std::uint32_t size,
                                                     const XrString& md5_text)
{
    // Work still under way is dropped here, with its temporary file. m_kind then stays NONE until
    // the begin operation has succeeded, which keeps step away from a half-prepared Work.
    cancel();
    m_done = 0;
    m_whole = 0;
    m_result = XrUpdateFileResult::ok;
    m_work = std::make_unique<Work>();
    Work& w = *m_work;
    w.destination = destination;
    w.size = size;
    w.expected = md5_text;
    return w;
}

bool XrUpdateFileStep::begin_install(const XrString& source, bool compressed, const XrString& destination,
                                     std::uint32_t size, const XrString& md5_text, bool verify)
{
    Work& w = begin_work(destination, size, md5_text);
    w.verify = verify;
    w.compressed = compressed;
    // The source is opened before any output is made, so a missing download leaves no trace on the
    // disk and release is enough to end the work.
    if (compressed ? !w.unpacker.open(source) : w.input.open_existing(source, true) != XrFile::OK) {
        m_result = XrUpdateFileResult::no_source;
        release();
        return false;
    }
    w.temp_path = xr_update_temp_path(destination);
    w.buffer = piece_buffer();
    if (!w.buffer || !open_temp(w.temp, w.temp_path)) {
        fail(XrUpdateFileResult::write_failed);
        return false;
    }
    w.digests.begin();
    m_kind = INSTALL;
    return true;
}

bool XrUpdateFileStep::begin_difference(const XrString& installed, const XrString& difference,
                                        const XrString& output, std::uint32_t size, const XrString& md5_text)
{
    Work& w = begin_work(output, size, md5_text);
    w.old_data.reset(open_storage_accessor(installed, true));
    w.difference.reset(open_storage_accessor(difference, true));
    if (w.old_data == nullptr || w.difference == nullptr) {
        m_result = XrUpdateFileResult::no_source;
        release();
        return false;
    }
    w.temp_path = xr_update_temp_path(output);
    delete_file(w.temp_path);
    w.out = std::make_unique<XrFileStorageAccessor>();
    if (!make_directories(w.temp_path) || !w.out->create(w.temp_path)) {
        fail(XrUpdateFileResult::write_failed);
        return false;
    }
    w.digests.begin();
    // The stepper keeps the address of the digests. The Work lives on the heap behind m_work, so
    // that address holds until release.
    w.gdiff = std::make_unique<XrGdiffStepper>(w.old_data.get(), w.difference.get(), w.out.get(), false,
                                               diff_progress, &w.digests);
    m_kind = DIFFERENCE;
    return true;
}

bool XrUpdateFileStep::begin_check(const XrString& path, const XrString& md5_text)
{
    cancel();
    m_done = 0;
    m_whole = 0;
    m_result = XrUpdateFileResult::ok;
    // Neither a size nor a temp_path is set: finish ends a check before it compares sizes, and
    // cancel finds no file to delete, so the installed file stays untouched.
    m_work = std::make_unique<Work>();
    Work& w = *m_work;
    w.expected = md5_text;
    w.buffer = piece_buffer();
    if (!w.buffer || w.input.open_existing(path, true) != XrFile::OK) {
        m_result = XrUpdateFileResult::no_source;
        release();
        return false;
    }
    w.digests.begin();
    m_kind = CHECK;
    return true;
}

XrUpdateFileStep::Progress XrUpdateFileStep::step(std::uint32_t budget, int max_ms)
{
    // Work that has ended repeats its outcome on each further call. An object that has not begun
    // any work answers DONE, as its result is still ok.
    if (m_kind == NONE)
        return m_result == XrUpdateFileResult::ok ? DONE : FAILED;
    Work& w = *m_work;
    const auto start = std::chrono::steady_clock::now();
    // The limit is tested before a piece, not within it, so a step can overshoot: with a budget of
    // 100000 a large plain file advances by two pieces, 131072 bytes.
    const std::uint64_t limit = budget == 0 ? UINT64_MAX : budget;
    std::uint64_t handled = 0;
    bool at_end = false;
    if (m_kind == DIFFERENCE) {
        while (handled < limit && !at_end && !out_of_time(start, max_ms)) {
            const XrGdiffStepper::Result r = w.gdiff->step(piece_size);
            const std::uint64_t written = w.gdiff->written();
            // written is the total since the beginning and m_done the total before this piece, so
            // their difference is what the piece added to the budget.
            handled += written - m_done;
            m_done = written;
            if (r == XrGdiffStepper::FAILED)
                return fail(XrUpdateFileResult::bad_source);
            if (m_done > w.size)
                return fail(XrUpdateFileResult::size_mismatch); // wrote past its target
            at_end = r == XrGdiffStepper::DONE;
        }
        w.out->get_file().write_back(static_cast<std::uint32_t>(w.unsynced_from),
                                     static_cast<std::uint32_t>(m_done - w.unsynced_from), false);
        w.unsynced_from = m_done;
    } else {
        while (handled < limit && !out_of_time(start, max_ms)) {
            std::uint32_t n = 0;
            if (m_kind == INSTALL && w.compressed) {
                const int got = w.unpacker.read(w.buffer.get(), static_cast<int>(piece_size));
                if (got < 0)
                    return fail(XrUpdateFileResult::bad_source);
                n = static_cast<std::uint32_t>(got);
            } else {
                // m_done serves as both the read and the write offset of a plain copy, which keeps
                // input and output in line from one step to the next.
                const std::uint64_t left = w.input.get_size() - m_done;
                n = static_cast<std::uint32_t>(left < piece_size ? left : piece_size);
                if (n > 0 && w.input.read(static_cast<std::uint32_t>(m_done), n, w.buffer.get()) != XrFile::OK)
                    return fail(XrUpdateFileResult::no_source);
            }
            // The end shows only as an empty piece, so a file that ends just at the budget needs
            // one more step to finish. An empty source comes here at once and is compared as 0
            // bytes.
            if (n == 0) {
                at_end = true;
                break;
            }
            if (m_kind == INSTALL) {
                // Data beyond the announced size is refused before it is
                // written: an endless unpacking cannot fill the card.
                if (w.verify && m_done + n > w.size)
                    return fail(XrUpdateFileResult::size_mismatch);
                if (w.temp.resize(static_cast<std::uint32_t>(m_done + n)) != XrFile::OK ||
                    w.temp.write(static_cast<std::uint32_t>(m_done), n, w.buffer.get()) != XrFile::OK)
                    return fail(XrUpdateFileResult::write_failed);
            }
            w.digests.add(w.buffer.get(), n);
            m_done += n;
            handled += n;
        }
        if (m_kind == INSTALL) {
            w.temp.write_back(static_cast<std::uint32_t>(w.unsynced_from),
                              static_cast<std::uint32_t>(m_done - w.unsynced_from), false);
            w.unsynced_from = m_done;
        }
    }
    return at_end ? finish() : RUNNING;
}

XrUpdateFileStep::Progress XrUpdateFileStep::finish()
{
    Work& w = *m_work;
    BYTE digest[16];
    md5_final(w.digests.md5, digest);
    m_whole = static_cast<std::uint32_t>(w.digests.crc);
    if (m_kind == CHECK) {
        // Compared before release, which destroys the expected text along with the Work.
        const bool same = xr_update_digest_matches(w.expected, digest);
        release();
        m_result = same ? XrUpdateFileResult::ok : XrUpdateFileResult::digest_mismatch;
        return same ? DONE : FAILED;
    }
    // A difference is verified without exception: applied to another installed file than it was
    // made for, it can run to its end and still give wrong content. Size is compared first, so a
    // short file is reported as such and not as a wrong digest.
    const bool verify = m_kind == DIFFERENCE || w.verify;
    if (verify && m_done != w.size)
        return fail(XrUpdateFileResult::size_mismatch);
    if (verify && !xr_update_digest_matches(w.expected, digest))
        return fail(XrUpdateFileResult::digest_mismatch);
    XrFile& out = m_kind == DIFFERENCE ? w.out->get_file() : w.temp;
    // The data must be on the disk before the rename; otherwise a power cut could leave the final
    // name on a file whose content was never written.
    if (!out.flush())
        return fail(XrUpdateFileResult::write_failed);
    w.gdiff.reset();
    w.out.reset();
    w.temp.close();
    w.input.close();
    w.unpacker.close();
    // On failure the temporary file is deleted and the old destination stays. After success the
    // temporary name is gone, so release takes the place of cancel.
    if (!rename_file(w.temp_path, w.destination))
        return fail(XrUpdateFileResult::rename_failed);
    sync_folder_of(w.destination);
    release();
    return DONE;
}

XrUpdateFileResult xr_update_install_file(const XrString& source, bool compressed, const XrString& destination,
                                          std::uint32_t size, const XrString& md5_text, bool verify)
{
    XrUpdateFileStep step;
    if (step.begin_install(source, compressed, destination, size, md5_text, verify))
        step.step(0);
    return step.result();
}

XrUpdateFileResult xr_update_apply_difference(const XrString& installed, const XrString& difference,
                                              const XrString& output, std::uint32_t size, const XrString& md5_text)
{
    XrUpdateFileStep step;
    if (step.begin_difference(installed, difference, output, size, md5_text))
        step.step(0);
    return step.result();
}

namespace {

// The platform's bytes of a path, as the file layer makes them (UTF-8).
std::string native(const XrString& path)
{
    std::string out;
    // An empty string stands for a path that could not be converted; the removal of leftovers
    // stops on it.
    if (!to_platform_path(path, false, out))
        out.clear();
    return out;
}

std::string trimmed(std::string path)
{
    // std::filesystem sees an empty file name in "maps/x/" and takes "maps/x" as its parent, so a
    // staging name made from it would land inside the folder and not beside it.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool sync_directory(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    // A rename changes the directory, not the file, so only a sync of the directory makes it
    // outlast a power cut.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

XrString xr_update_staging_path(const XrString& folder)
{
    // "maps/mapdata_x/" gives "maps/.mapdata_x.staging". Being in the same parent folder, it can
    // be linked from and exchanged with the installed one.
    const std::filesystem::path p(trimmed(native(folder)));
    return from_platform_path((p.parent_path() / ("." + p.filename().string() + ".staging")).c_str());
}

namespace {

// Folders below the root that are listed for leftovers: a component folder
// ("mapdata_x", "kestrova/sounds/sound_x") is at most this deep.
constexpr int staging_search_depth = 4;

// "." + name + ".staging", or the same + ".old", with a name.
bool is_staging_name(const std::string& name)
{
    auto ends = [&name](const std::string& end) {
        // The extra 1 is for the leading dot: ".x.staging" has 10 characters against 8 + 1 and
        // passes, while "..staging" has 9, holds no name and does not.
        return name.size() > end.size() + 1 && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    return name[0] == '.' && (ends(".staging") || ends(".staging.old"));
}

void remove_staging_below(const std::filesystem::path& folder, int depth)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> below;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        // is_directory follows symbolic links, so links are ruled out separately; one to a folder
        // could lead the search out of root.
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec))
            continue;
        const std::string name = it->path().filename().string();
        if (is_staging_name(name)) {
            std::error_code remove_ec;
            fs::remove_all(it->path(), remove_ec);
        } else if (name[0] != '.' && depth > 1) {
            below.push_back(it->path());
        }
    }
    // Visited after the loop, when its iterator is gone, so no directory is held open through the
    // recursion.
    for (const fs::path& p : below)
        remove_staging_below(p, depth - 1);
}

} // namespace

void xr_update_remove_staging_leftovers(const XrString& root)
{
    const std::string folder = trimmed(native(root));
    if (!folder.empty())
        remove_staging_below(folder, staging_search_depth);
}

// The staging folder's entries still to make, and the copy under way of a
// file that could not be linked.
struct XrUpdateFolderStage::Work {
    struct Entry {
        std::filesystem::path from, to;
        bool directory;
    };
    std::vector<Entry> entries;
    std::size_t next = 0;
    XrFile source, target;
    std::uint32_t copied = 0;
    bool copying = false;
    std::unique_ptr<BYTE[]> buffer;
};

XrUpdateFolderStage::XrUpdateFolderStage() = default;
XrUpdateFolderStage::~XrUpdateFolderStage() = default;

void XrUpdateFolderStage::cancel()
{
    m_work.reset();
}

bool XrUpdateFolderStage::begin(const XrString& folder, const XrString& staging)
{
    namespace fs = std::filesystem;
    m_work = std::make_unique<Work>();
    std::error_code ec;
    const fs::path from(trimmed(native(folder))), to(trimmed(native(staging)));
    // Anything left in the staging folder would be carried into the installed folder by the
    // commit.
    fs::remove_all(to, ec);
    if (ec)
        return false;
    fs::create_directories(to, ec);
    if (ec)
        return false;
    // With no installed folder the list stays empty and the first step answers DONE.
    if (!fs::is_directory(from, ec))
        return true;
    // The iterator gives a folder before its content, so making the entries in list order finds
    // each parent already in place.
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path target = to / fs::relative(it->path(), from, ec);
        if (ec)
            return false;
        m_work->entries.push_back({it->path(), target, it->is_directory(ec)});
    }
    // An error also ends the loop. A partial list must not pass, as the commit would then drop the
    // files that were not listed.
    return !ec;
}

XrUpdateFolderStage::Progress XrUpdateFolderStage::step(std::uint32_t budget, int max_ms)
{
    namespace fs = std::filesystem;
    if (m_work == nullptr)
        return FAILED;
    Work& w = *m_work;
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t limit = budget == 0 ? UINT64_MAX : budget;
    std::uint64_t handled = 0;
    while (handled < limit && !out_of_time(start, max_ms)) {
        if (w.copying) {
            // A file the link refused, copied a piece at a time. Files are
            // replaced by renames, never written in place: a link shares
            // nothing that changes.
            const std::uint32_t left = w.source.get_size() - w.copied;
            const std::uint32_t n = left < piece_size ? left : piece_size;
            if (n == 0) {
                // Synced before the commit can give this copy the installed file's place. An empty
                // file gets here in its first round, with nothing copied.
                if (!w.target.flush())
                    return FAILED;
                w.source.close();
                w.target.close();
                w.copying = false;
                continue;
            }
            if (w.source.read(w.copied, n, w.buffer.get()) != XrFile::OK ||
                w.target.resize(w.copied + n) != XrFile::OK ||
                w.target.write(w.copied, n, w.buffer.get()) != XrFile::OK)
                return FAILED;
            w.target.write_back(w.copied, n, false);
            w.copied += n;
            handled += n;
            continue;
        }
        if (w.next >= w.entries.size())
            return DONE;
        const Work::Entry& e = w.entries[w.next++];
        std::error_code ec;
        if (e.directory) {
            fs::create_directories(e.to, ec);
            if (ec)
                return FAILED;
            continue;
        }
        // Fails where the file system has no hard links, as on FAT. The file is then opened here
        // and copied from the next round on, through a buffer made at the first refusal and kept
        // for later files.
        if (::link(e.from.c_str(), e.to.c_str()) == 0) {
            // A budget of 65536 thus ends a step after at most 16 links; folders add nothing to
            // the count.
            handled += 4096; // a link costs little, but not nothing
            continue;
        }
        if (!w.buffer)
            w.buffer = piece_buffer();
        if (!w.buffer || w.source.open_existing(from_platform_path(e.from.c_str()), true) != XrFile::OK ||
            w.target.create(from_platform_path(e.to.c_str()), true) != XrFile::OK || w.target.resize(0) != XrFile::OK)
            return FAILED;
        w.copied = 0;
        w.copying = true;
    }
    return RUNNING;
}

bool xr_update_stage_folder(const XrString& folder, const XrString& staging)
{
    XrUpdateFolderStage stage;
    return stage.begin(folder, staging) && stage.step(0) == XrUpdateFolderStage::DONE;
}

bool xr_update_commit_folder(const XrString& folder, const XrString& staging)
{
    namespace fs = std::filesystem;
    const std::string live = trimmed(native(folder)), staged = trimmed(native(staging));
    std::error_code ec;
    const bool exists = fs::exists(live, ec);
    // With nothing installed yet a plain rename is enough, and no old content is left to remove.
    if (!exists) {
        if (::rename(staged.c_str(), live.c_str()) != 0)
            return false;
    } else if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) != 0) {
        // Without an exchange: the old folder aside, the new one in place.
        const std::string aside = staged + ".old";
        // A folder cannot be renamed onto one that has content, so an earlier leftover goes first.
        // Its ".staging.old" ending is one that is_staging_name knows.
        fs::remove_all(aside, ec);
        if (::rename(live.c_str(), aside.c_str()) != 0)
            return false;
        // When the new folder cannot take the name, the old one gets it back before the failure is
        // reported.
        if (::rename(staged.c_str(), live.c_str()) != 0) {
            ::rename(aside.c_str(), live.c_str());
            return false;
        }
        ::rename(aside.c_str(), staged.c_str());
    }
    // The staging name now holds the old content, if there was any. The exchange is synced before
    // that content is deleted, and a deletion that fails does not undo the success: the cleanup at
    // start can still find the folder.
    sync_directory(fs::path(live).parent_path().string());
    fs::remove_all(staged, ec);
    return true;
}
