// The ZIP reader behind jar files on the class path, and the class-path
// search. Archives come from outside: directory records are checked against
// the directory's bounds before use, and a member is only extracted into a
// buffer that holds its declared size (at most kMaxMemberSize).
#include "toolkit/jvm/kojvm_zip.h"

#include "common/container/xr_bytes.h"
#include "lib/io/kofs.h"
#include "lib/rt/kolib.h"

#include <cstdio>
#include <cstring>
#include <zlib.h>

using namespace kojvm_zip;

// An open archive: where the central directory lies, the iteration's place
// in it, the current entry (its name and comment owned here) and a window
// for reading records.
struct KoZip {
    KoZipRead read;
    void* context;
    std::uint64_t size;
    std::uint64_t dir_offset;
    std::uint64_t dir_end;
    std::uint32_t next_index;
    std::uint64_t next_offset;
    std::uint64_t local_offset;
    std::uint32_t count;
    bool have_entry;
    KoZipEntry entry;
    char* name;
    char* comment;
    unsigned char buffer[kWindow];
};

KoZip* ko_zip_open(KoZipRead read, void* context, std::uint64_t size)
{
    if (size < kEndSize)
        return nullptr;
    KoZip* z = static_cast<KoZip*>(ko_calloc(1, sizeof(KoZip)));
    if (!z)
        return nullptr;
    z->read = read;
    z->context = context;
    z->size = size;
    // The end record sits at the end, behind a comment of up to 64 KiB:
    // search backwards window by window for a signature whose record is
    // consistent (comment reaching the end, one disk, directory before it).
    std::uint64_t end = size;
    for (;;) {
        std::uint64_t start = end > kWindow ? end - kWindow : 0;
        std::size_t n = static_cast<std::size_t>(end - start);
        if (n < kEndSize || !read(context, start, z->buffer, n))
            break;
        for (std::size_t i = n - kEndSize + 1; i-- > 0;) {
            XrByteCursor c(z->buffer + i, n - i);
            if (c.u32_le() != kEndSignature)
                continue;
            std::uint64_t p = start + i;
            std::uint16_t disk = c.u16_le_at(kEndDiskEntries), total = c.u16_le_at(kEndTotalEntries);
            std::uint32_t dsize = c.u32_le_at(kEndDirSize), doff = c.u32_le_at(kEndDirOffset);
            std::uint16_t clen = c.u16_le_at(kEndCommentLength);
            if (!c.ok() || p + kEndSize + clen != size || disk != total || std::uint64_t(doff) + dsize > p)
                continue;
            // A signature inside a comment would point elsewhere: the
            // directory must start with a central header.
            if (total) {
                unsigned char sig[4];
                if (!read(context, doff, sig, 4) || xr_bytes::get_u32_le(sig) != kCentralSignature)
                    continue;
            }
            z->dir_offset = doff;
            z->dir_end = std::uint64_t(doff) + dsize;
            z->count = total;
            return z;
        }
        if (start == 0)
            break;
        end = start + 20; // overlap so a record across the edge is seen
    }
    ko_free(z);
    return nullptr;
}

namespace {
// Reads the next central directory record into z->entry (the previous
// entry's name and comment are freed first).
int read_entry(KoZip* z, KoZipEntry* out)
{
    ko_free(z->name);
    ko_free(z->comment);
    z->name = z->comment = nullptr;
    z->have_entry = false;
    if (z->next_index >= z->count)
        return KO_ZIP_END;
    if (z->next_offset + kCentralSize > z->dir_end)
        return KO_ZIP_MALFORMED;
    if (!z->read(z->context, z->next_offset, z->buffer, kCentralSize))
        return KO_ZIP_READ_ERROR;
    XrByteCursor c(z->buffer, kCentralSize);
    if (c.u32_le() != kCentralSignature)
        return KO_ZIP_MALFORMED;
    KoZipEntry& e = z->entry;
    e.flags = c.u16_le_at(kCenFlags);
    e.method = c.u16_le_at(kCenMethod);
    e.crc = c.u32_le_at(kCenCrc);
    e.compressed_size = c.u32_le_at(kCenCompressed);
    e.size = c.u32_le_at(kCenSize);
    std::uint16_t nlen = c.u16_le_at(kCenNameLength), xlen = c.u16_le_at(kCenExtraLength),
                  clen = c.u16_le_at(kCenCommentLength);
    z->local_offset = c.u32_le_at(kCenLocalOffset);
    std::uint64_t at = z->next_offset + kCentralSize;
    if (at + nlen + xlen + clen > z->dir_end)
        return KO_ZIP_MALFORMED;
    z->name = static_cast<char*>(ko_malloc(nlen + 1u));
    z->comment = static_cast<char*>(ko_malloc(clen + 1u));
    if (!z->name || !z->comment)
        return KO_ZIP_NO_MEMORY;
    if (!z->read(z->context, at, z->name, nlen) || !z->read(z->context, at + nlen + xlen, z->comment, clen))
        return KO_ZIP_READ_ERROR;
    z->name[nlen] = 0;
    z->comment[clen] = 0;
    e.name = z->name;
    e.comment = z->comment;
    z->next_offset = at + nlen + xlen + clen;
    ++z->next_index;
    z->have_entry = true;
    if (out)
        *out = e;
    return KO_ZIP_OK;
}
}

int ko_zip_first(KoZip* z, KoZipEntry* out)
{
    z->next_index = 0;
    z->next_offset = z->dir_offset;
    return read_entry(z, out);
}
int ko_zip_next(KoZip* z, KoZipEntry* out) { return read_entry(z, out); }

// A linear search of the central directory: class paths hold few archives
// and the loader caches nothing, so no index is kept.
int ko_zip_find(KoZip* z, const char* name, KoZipEntry* out)
{
    for (int r = ko_zip_first(z, out); ; r = ko_zip_next(z, out)) {
        if (r != KO_ZIP_OK)
            return r;
        if (std::strcmp(z->name, name) == 0)
            return KO_ZIP_OK;
    }
}

namespace {
// The current entry's data, copied or inflated: into to whole (room for
// its size), or with to null piece by piece into the archive's window (its
// local header read), only to be checked. Either way the data must come to exactly its declared
// size, no byte past it written, and match its CRC.
int read_member(KoZip* z, unsigned char* to)
{
    if (!z->have_entry)
        return KO_ZIP_NO_ENTRY;
    const KoZipEntry& e = z->entry;
    if (e.size > kMaxMemberSize)
        return KO_ZIP_DATA_ERROR;
    if (z->local_offset + kLocalSize > z->size || !z->read(z->context, z->local_offset, z->buffer, kLocalSize))
        return KO_ZIP_MALFORMED;
    XrByteCursor c(z->buffer, kLocalSize);
    if (c.u32_le() != kLocalSignature)
        return KO_ZIP_MALFORMED;
    std::uint64_t data = z->local_offset + kLocalSize + c.u16_le_at(kLocNameLength) + c.u16_le_at(kLocExtraLength);
    if (data > z->size || std::uint64_t(e.compressed_size) > z->size - data)
        return KO_ZIP_MALFORMED;
    unsigned char* const window = z->buffer;
    // Where the next piece goes, and how much of it there is room for.
    std::uint32_t produced = 0;
    auto next_out = [&] { return to != nullptr ? to + produced : window; };
    auto room = [&] {
        const std::uint32_t left = e.size - produced;
        return to != nullptr || left < kWindow ? left : std::uint32_t(kWindow);
    };
    uLong crc = crc32(0L, Z_NULL, 0);
    if (e.method == kStored) {
        if (e.compressed_size != e.size)
            return KO_ZIP_MALFORMED;
        while (produced < e.size) {
            const std::uint32_t n = room();
            if (!z->read(z->context, data + produced, next_out(), n))
                return KO_ZIP_READ_ERROR;
            crc = crc32(crc, next_out(), n);
            produced += n;
        }
    } else if (e.method == kDeflated) {
        z_stream s;
        std::memset(&s, 0, sizeof s);
        if (inflateInit2(&s, -15) != Z_OK)
            return KO_ZIP_NO_MEMORY;
        std::uint32_t left = e.compressed_size;
        std::uint64_t at = data;
        int zr = Z_OK;
        unsigned char in[1024];
        while (zr == Z_OK) {
            if (s.avail_in == 0) {
                if (left == 0)
                    break;
                std::uint32_t n = left < sizeof in ? left : std::uint32_t(sizeof in);
                if (!z->read(z->context, at, in, n)) {
                    inflateEnd(&s);
                    return KO_ZIP_READ_ERROR;
                }
                at += n;
                left -= n;
                s.next_in = in;
                s.avail_in = n;
            }
            // With no room left an inflate that still has data to give
            // answers Z_BUF_ERROR: a member past its size.
            unsigned char* piece = next_out();
            s.next_out = piece;
            s.avail_out = room();
            zr = inflate(&s, Z_NO_FLUSH);
            const std::uint32_t n = static_cast<std::uint32_t>(s.next_out - piece);
            crc = crc32(crc, piece, n);
            produced += n;
        }
        inflateEnd(&s);
        if (zr == Z_MEM_ERROR)
            return KO_ZIP_NO_MEMORY;
        if (zr == Z_BUF_ERROR)
            return KO_ZIP_DATA_ERROR;
        if (zr != Z_STREAM_END || produced != e.size)
            return zr == Z_OK ? KO_ZIP_DATA_ERROR : KO_ZIP_MALFORMED;
    } else {
        return KO_ZIP_UNSUPPORTED;
    }
    return crc == e.crc ? KO_ZIP_OK : KO_ZIP_DATA_ERROR;
}
} // namespace

int ko_zip_extract(KoZip* z, void* buffer, std::size_t capacity)
{
    if (z->have_entry && capacity < z->entry.size)
        return KO_ZIP_DATA_ERROR;
    return read_member(z, static_cast<unsigned char*>(buffer));
}

int ko_zip_check(KoZip* z)
{
    return read_member(z, nullptr);
}

void ko_zip_close(KoZip* z)
{
    if (!z)
        return;
    ko_free(z->name);
    ko_free(z->comment);
    ko_free(z);
}

// ---- Class path -----------------------------------------------------------------

namespace {
bool file_read(void* ctx, std::uint64_t off, void* buf, std::size_t n)
{
    FILE* f = static_cast<FILE*>(ctx);
    if (std::fseek(f, static_cast<long>(off), SEEK_SET) != 0)
        return false;
    return std::fread(buf, 1, n, f) == n;
}

bool is_archive(const char* e, std::size_t n)
{
    if (n <= 4)
        return false;
    const char* x = e + n - 4;
    return !std::memcmp(x, ".zip", 4) || !std::memcmp(x, ".ZIP", 4) || !std::memcmp(x, ".jar", 4) || !std::memcmp(x, ".JAR", 4);
}

// What looking in one element of the class path came to.
enum class Looked { Next, Found, OutOfMemory };

void say(bool verbose, const char* text)
{
    if (verbose)
        std::printf("%s\n", text);
}

// The class file "path" in the archive elem: its bytes (the caller's) on
// Found; an archive without it, or whose member is too large or damaged,
// leaves the search to the next element. Each outcome ends the verbose line.
Looked from_archive(const char* elem, const char* path, bool verbose, unsigned char*& out, std::size_t& out_size)
{
    KoStat st;
    FILE* f = ko_stat(elem, &st) == 0 ? std::fopen(elem, "rb") : nullptr;
    if (!f) {
        say(verbose, "not found");
        return Looked::Next;
    }
    KoZip* z = ko_zip_open(file_read, f, std::uint64_t(st.size));
    KoZipEntry entry;
    if (!z || ko_zip_find(z, path, &entry) != KO_ZIP_OK) {
        ko_zip_close(z);
        std::fclose(f);
        say(verbose, "not found");
        return Looked::Next;
    }
    if (entry.size > kMaxMemberSize) {
        ko_zip_close(z);
        std::fclose(f);
        say(verbose, "not found");
        return Looked::Next;
    }
    unsigned char* bytes = static_cast<unsigned char*>(ko_malloc(entry.size ? entry.size : 1));
    if (!bytes) {
        say(verbose, "out of memory");
        ko_zip_close(z);
        std::fclose(f);
        return Looked::OutOfMemory;
    }
    int r = ko_zip_extract(z, bytes, entry.size);
    ko_zip_close(z);
    std::fclose(f);
    if (r == KO_ZIP_OK) {
        say(verbose, "success");
        out = bytes;
        out_size = entry.size;
        return Looked::Found;
    }
    ko_free(bytes);
    if (r == KO_ZIP_NO_MEMORY) {
        say(verbose, "out of memory");
        return Looked::OutOfMemory;
    }
    say(verbose, "not found"); // damaged: the search goes on
    return Looked::Next;
}

// The class file "path" below the folder elem (n bytes of it).
Looked from_folder(const char* elem, std::size_t n, const char* path, bool verbose, unsigned char*& out,
                   std::size_t& out_size)
{
    KoBuffer name;
    ko_buffer_init(&name);
    bool ok = ko_buffer_append(&name, elem, n) && ko_buffer_append(&name, "/", 1) && ko_buffer_append(&name, path, 0) &&
              ko_buffer_append(&name, "", 1);
    FILE* f = ok ? std::fopen(reinterpret_cast<char*>(name.data), "rb") : nullptr;
    ko_buffer_release(&name);
    if (!f) {
        say(verbose, "not found");
        return Looked::Next;
    }
    KoBuffer bytes;
    ko_buffer_init(&bytes);
    for (;;) {
        unsigned char* p = ko_buffer_reserve(&bytes, 1024);
        if (!p) {
            std::fclose(f);
            ko_buffer_release(&bytes);
            say(verbose, "out of memory");
            return Looked::OutOfMemory;
        }
        std::size_t got = std::fread(p, 1, 1024, f);
        ko_buffer_drop(&bytes, 1024 - got);
        if (got < 1024)
            break;
    }
    std::fclose(f);
    say(verbose, "success");
    out = bytes.data;
    out_size = bytes.length;
    return Looked::Found;
}

// Looks for the class file "path" in each element of the class path cp in
// turn (folders, then archives by their extension) and hands the bytes, or
// null when no element has it, to the completion.
void search(const char* path, std::size_t length, KoJvmLoaderCompletion completion, void* data, const char* cp, bool verbose)
{
    (void)length;
    if (verbose)
        std::printf("Loading class `%s'...\n", path);
    for (const char* e = cp != nullptr ? cp : ""; *e;) {
        const char* end = std::strchr(e, ':');
        std::size_t n = end ? std::size_t(end - e) : std::strlen(e);
        if (verbose)
            std::printf("  %.*s => ", int(n), e);
        char* elem = ko_strndup(e, n);
        e += n + (end ? 1 : 0);
        if (!elem) {
            say(verbose, "out of memory");
            completion(nullptr, 0, 0, data);
            return;
        }
        unsigned char* bytes = nullptr;
        std::size_t size = 0;
        const Looked looked = is_archive(elem, n) ? from_archive(elem, path, verbose, bytes, size)
                                                  : from_folder(elem, n, path, verbose, bytes, size);
        ko_free(elem);
        if (looked == Looked::Found) {
            completion(bytes, size, 0, data);
            return;
        }
        if (looked == Looked::OutOfMemory) {
            completion(nullptr, 0, 0, data);
            return;
        }
    }
    say(verbose, "Class not found");
    completion(nullptr, 0, 0, data);
}
}

void ko_jvm_class_path_load(const char* path, std::size_t length, KoJvmLoaderCompletion completion, void* data, void* cp)
{
    search(path, length, completion, data, static_cast<const char*>(cp), false);
}
void ko_jvm_class_path_load_verbose(const char* path, std::size_t length, KoJvmLoaderCompletion completion, void* data,
                                    void* cp)
{
    search(path, length, completion, data, static_cast<const char*>(cp), true);
}
