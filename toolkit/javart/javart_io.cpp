// Natives of the toolkit's handles and system streams, java/io/File and the
// file streams.
#include "toolkit/javart/javart_natives.h"
#include "toolkit/javart/javart_io.h"
#include "toolkit/javart/javart_lang.h"
#include "toolkit/jvm/kojvm_class.h"

#include "lib/io/koeloop.h"
#include "lib/io/kofs.h"
#include "lib/unicode/kounicode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

#define U KO_UNUSED_NATIVE_ARGS

KoJvmObjectRec* obj(const KoJvmCat1ValueUnion* p) { return ko_obj(p->ref); }

// ---- Handles and system streams ----------------------------------------------------------

// The toolkit handle a stream object keeps in its long field nativeHandle
// (a C pointer; null once closed); the field's handle is the class's native
// data.
KoHandle* handle_field(KoJvmRec* vm, KoJvmObjectRec* o, void* data)
{
    return static_cast<KoHandle*>(ko_jvm_get_field_pointer(vm, o, static_cast<KoJvmFieldRec*>(data)));
}
// Handles are reference counted: every Java object that keeps one holds a
// reference of its own, given back by close.
KO_NATIVE(ko_jvm_org_kotools_ko_io_Handle_copy)
{
    U;
    KoHandle* h = reinterpret_cast<KoHandle*>(static_cast<std::intptr_t>(ko_arg_long(args)));
    if (!h) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException", "null handle");
        return;
    }
    ko_ret_long(complete, thread, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(ko_handle_ref(h))));
}
// Gives back the Java object's reference; the handle closes with its last one.
KO_NATIVE(ko_jvm_org_kotools_ko_io_Handle_close)
{
    U;
    KoHandle* h = reinterpret_cast<KoHandle*>(static_cast<std::intptr_t>(ko_arg_long(args)));
    if (h)
        ko_handle_release(h);
    ko_ret_void(complete, thread);
}
// A handle read or write that reports -2 (would block) waits on the
// toolkit's loop and completes the Java call from the callback; the call's
// receiver and arguments are read again from the waiting thread.
constexpr long kWouldBlock = -2;

// Arguments of the waiting call, as the thread holds them now.
struct PendingCall {
    KoJvmRec* vm = nullptr;
    KoJvmCat1ValueUnion* self = nullptr;
    KoJvmCat1ValueUnion* args = nullptr;
    KoJvmCompletion complete = nullptr;
    void* data = nullptr;
};
PendingCall pending_call(KoJvmThread* thread)
{
    PendingCall c;
    ko_jvm_native_args(thread, &c.vm, nullptr, &c.self, &c.args, &c.complete, &c.data);
    return c;
}

// Registers a wait of direction (0 read, 1 write) for the thread; false
// when the handle already has a wait of that direction.
bool wait_for(KoHandle* h, int direction, KoHandleCallback callback, KoJvmThread* thread)
{
    return ko_eloop_init() && ko_eloop_wait_handle(nullptr, h, direction, callback, thread);
}

void read_byte(KoJvmRec* vm, KoJvmCat1ValueUnion* self, void* data, KoJvmCompletion complete, KoJvmThread* thread);
void read_array(KoJvmRec* vm, KoJvmCat1ValueUnion* self, KoJvmCat1ValueUnion* args, void* data,
                KoJvmCompletion complete, KoJvmThread* thread);

// Loop callbacks. The thread is still suspended in its native call: its
// receiver and arguments are taken from it afresh, since the collector may
// have moved them while it waited.
int read_byte_ready(KoHandle*, void* data)
{
    KoJvmThread* thread = static_cast<KoJvmThread*>(data);
    const PendingCall c = pending_call(thread);
    read_byte(c.vm, c.self, c.data, c.complete, thread);
    return 0;
}
int read_array_ready(KoHandle*, void* data)
{
    KoJvmThread* thread = static_cast<KoJvmThread*>(data);
    const PendingCall c = pending_call(thread);
    read_array(c.vm, c.self, c.args, c.data, c.complete, thread);
    return 0;
}

// read(): the next byte as 0..255, -1 at the end; read(b, off, len): the
// count, -1 at the end (0 there would keep every read loop going). A closed
// stream raises NullPointerException, a read error IOException.
void read_byte(KoJvmRec* vm, KoJvmCat1ValueUnion* self, void* data, KoJvmCompletion complete, KoJvmThread* thread)
{
    KoHandle* h = handle_field(vm, obj(self), data);
    if (!h) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    unsigned char b = 0;
    const long r = ko_handle_read(h, &b, 1);
    if (r == kWouldBlock) {
        if (!wait_for(h, 0, read_byte_ready, thread))
            ko_ret_throw(vm, complete, thread, "java/io/IOException");
    } else if (r < 0) {
        ko_ret_throw(vm, complete, thread, "java/io/IOException");
    } else {
        ko_ret_int(complete, thread, r == 0 ? -1 : b);
    }
}
void read_array(KoJvmRec* vm, KoJvmCat1ValueUnion* self, KoJvmCat1ValueUnion* args, void* data,
                KoJvmCompletion complete, KoJvmThread* thread)
{
    KoHandle* h = handle_field(vm, obj(self), data);
    KoJvmObjectRec* b = obj(args);
    std::int32_t off = args[1].i, n = args[2].i;
    if (!h || !b) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    if (off < 0 || n < 0 || std::int64_t(off) + n > ko_jvm_length(b)) {
        ko_ret_throw(vm, complete, thread, "java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    // The read goes straight into the array: nothing runs in between that
    // could move it.
    long r = ko_handle_read(h, ko_jvm_elements(b) + off, std::size_t(n));
    if (r == kWouldBlock) {
        if (!wait_for(h, 0, read_array_ready, thread))
            ko_ret_throw(vm, complete, thread, "java/io/IOException");
    } else if (r < 0) {
        ko_ret_throw(vm, complete, thread, "java/io/IOException");
    } else {
        ko_ret_int(complete, thread, r == 0 && n > 0 ? -1 : static_cast<std::int32_t>(r));
    }
}

KO_NATIVE(ko_jvm_org_kotools_ko_io_HandleInputStream_read__I)
{
    U;
    read_byte(vm, self, data, complete, thread);
}
KO_NATIVE(ko_jvm_org_kotools_ko_io_HandleInputStream_read___3BIII)
{
    U;
    read_array(vm, self, args, data, complete, thread);
}
// close(): gives back the stream's reference and clears the field, so that a
// second close does nothing.
KO_NATIVE(Handle_closeStream)
{
    U;
    KoJvmObjectRec* o = obj(self);
    auto* f = static_cast<KoJvmFieldRec*>(data);
    if (KoHandle* h = static_cast<KoHandle*>(ko_jvm_get_field_pointer(vm, o, f)))
        ko_handle_release(h);
    ko_jvm_set_field_pointer(vm, o, f, nullptr);
    ko_ret_void(complete, thread);
}
// A write in progress: the array stays an argument of the waiting call, so
// only the bytes already written are kept here.
struct PendingWrite {
    KoJvmThread* thread;
    std::int32_t written;
    bool whole_array;
};
struct WriteArgs {
    KoJvmObjectRec* b;
    std::int32_t off;
    std::int32_t n;
    std::int32_t written;
    bool whole_array;
};

int write_ready(KoHandle*, void* data);

// Writes bytes [off + written, off + n) of b; waits when the handle would
// block and goes on from the callback.
void write_rest(KoJvmRec* vm, KoJvmCat1ValueUnion* self, void* data, const WriteArgs& a, KoJvmCompletion complete,
                KoJvmThread* thread)
{
    KoHandle* h = handle_field(vm, obj(self), data);
    if (!h) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    std::int32_t written = a.written;
    while (written < a.n) {
        const long r = ko_handle_write(h, ko_jvm_elements(a.b) + a.off + written, std::size_t(a.n - written));
        if (r == kWouldBlock) {
            auto* w = static_cast<PendingWrite*>(ko_malloc(sizeof(PendingWrite)));
            if (w != nullptr) {
                *w = {thread, written, a.whole_array};
                if (ko_eloop_init() && ko_eloop_wait_handle(nullptr, h, 1, write_ready, w))
                    return;
                ko_free(w);
            }
            ko_ret_throw(vm, complete, thread, "java/io/IOException");
            return;
        }
        if (r < 1) {
            ko_ret_throw(vm, complete, thread, "java/io/IOException");
            return;
        }
        written += static_cast<std::int32_t>(r);
    }
    ko_ret_void(complete, thread);
}

// The PendingWrite belongs to the wait (ko_malloc'd by write_rest): it is
// freed before the write goes on, which may register a new one.
int write_ready(KoHandle*, void* data)
{
    const PendingWrite w = *static_cast<PendingWrite*>(data);
    ko_free(data);
    const PendingCall c = pending_call(w.thread);
    KoJvmObjectRec* b = obj(c.args);
    const std::int32_t off = w.whole_array ? 0 : c.args[1].i;
    const std::int32_t n = w.whole_array ? static_cast<std::int32_t>(ko_jvm_length(b)) : c.args[2].i;
    write_rest(c.vm, c.self, c.data, {b, off, n, w.written, w.whole_array}, c.complete, w.thread);
    return 0;
}

// write(b, off, n): a closed stream or a null array raises
// NullPointerException, a range outside the array
// ArrayIndexOutOfBoundsException (64-bit sum, so off + n cannot wrap).
void write_bytes(KoJvmRec* vm, KoJvmCat1ValueUnion* self, void* data, KoJvmObjectRec* b, std::int32_t off,
                 std::int32_t n, bool whole_array, KoJvmCompletion complete, KoJvmThread* thread)
{
    if (!b || !handle_field(vm, obj(self), data)) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    if (off < 0 || n < 0 || std::int64_t(off) + n > ko_jvm_length(b)) {
        ko_ret_throw(vm, complete, thread, "java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    write_rest(vm, self, data, {b, off, n, 0, whole_array}, complete, thread);
}

int write_byte_ready(KoHandle*, void* data);

// write(int): the low eight bits; a closed stream raises
// NullPointerException, a failed write IOException.
void write_byte(KoJvmRec* vm, KoJvmCat1ValueUnion* self, void* data, unsigned char c, KoJvmCompletion complete,
                KoJvmThread* thread)
{
    KoHandle* h = handle_field(vm, obj(self), data);
    if (!h) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    const long r = ko_handle_write(h, &c, 1);
    if (r == 1)
        ko_ret_void(complete, thread);
    else if (r != kWouldBlock || !wait_for(h, 1, write_byte_ready, thread))
        ko_ret_throw(vm, complete, thread, "java/io/IOException");
}

int write_byte_ready(KoHandle*, void* data)
{
    KoJvmThread* thread = static_cast<KoJvmThread*>(data);
    const PendingCall c = pending_call(thread);
    write_byte(c.vm, c.self, c.data, static_cast<unsigned char>(c.args[0].i), c.complete, thread);
    return 0;
}

KO_NATIVE(ko_jvm_org_kotools_ko_io_HandleOutputStream_write__IV)
{
    U;
    write_byte(vm, self, data, static_cast<unsigned char>(args[0].i), complete, thread);
}
KO_NATIVE(ko_jvm_org_kotools_ko_io_HandleOutputStream_write___3BV)
{
    U;
    KoJvmObjectRec* b = obj(args);
    write_bytes(vm, self, data, b, 0, b ? static_cast<std::int32_t>(ko_jvm_length(b)) : 0, true, complete, thread);
}
KO_NATIVE(ko_jvm_org_kotools_ko_io_HandleOutputStream_write___3BIIV)
{
    U;
    write_bytes(vm, self, data, obj(args), args[1].i, args[2].i, false, complete, thread);
}

// System.in/out/err: the VM's own streams when the embedding set them, else
// the process's. Each call hands out a new reference.
std::int64_t handle_word(KoHandle* h) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(ko_handle_ref(h))); }
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvmSystemStreams_getSystemInStreamHandle) { U; ko_ret_long(complete, thread, handle_word(vm->std_in ? vm->std_in : ko_stdin())); }
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvmSystemStreams_getSystemOutStreamHandle) { U; ko_ret_long(complete, thread, handle_word(vm->std_out ? vm->std_out : ko_stdout())); }
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvmSystemStreams_getSystemErrStreamHandle) { U; ko_ret_long(complete, thread, handle_word(vm->std_err ? vm->std_err : ko_stderr())); }


// ---- java/io/File: the stat of pathname, cached in statMode, lastModified and fileLength ----

struct FileStat {
    std::uint32_t mode = 0;
    std::int64_t mtime_us = 0;
    std::int64_t size = 0;
};
// The cached stat, or a fresh one stored in the caches; zeros when the path
// is null or cannot be read.
FileStat file_stat(KoJvmRec* vm, KoJvmClassRec* c, KoJvmObjectRec* o)
{
    FileStat st;
    KoJvmFieldRec* path = ko_jvm_find_field(vm, c, "pathname", "Ljava/lang/String;");
    KoJvmFieldRec* mode = ko_jvm_find_field(vm, c, "statMode", "I");
    KoJvmFieldRec* time = ko_jvm_find_field(vm, c, "lastModified", "J");
    KoJvmFieldRec* size = ko_jvm_find_field(vm, c, "fileLength", "J");
    if (!o || !path || !mode || !time || !size)
        return st;
    st.mode = static_cast<std::uint32_t>(ko_jvm_get_int_field(vm, o, mode));
    st.mtime_us = ko_jvm_get_long_field(vm, o, time);
    st.size = ko_jvm_get_long_field(vm, o, size);
    if (st.mode != 0)
        return st;
    KoJvmObjectRec* name = ko_jvm_get_ref_field(vm, o, path);
    char* p = name ? ko_jvm_string_to_utf8(vm, name, nullptr) : nullptr;
    KoStat k;
    if (p && ko_lstat(p, &k) == 0) {
        st.mode = k.mode;
        st.mtime_us = k.mtime_us;
        st.size = k.size;
        ko_jvm_set_int_field(vm, o, mode, static_cast<std::int32_t>(k.mode));
        ko_jvm_set_long_field(vm, o, time, k.mtime_us);
        ko_jvm_set_long_field(vm, o, size, k.size);
    } else {
        st = FileStat();
    }
    ko_free(p);
    return st;
}
// The pathname as UTF-8 (the caller frees it); null when it threw.
char* file_path(KoJvmRec* vm, KoJvmClassRec* c, KoJvmObjectRec* o, KoJvmCompletion complete, KoJvmThread* thread)
{
    KoJvmFieldRec* f = ko_jvm_find_field(vm, c, "pathname", "Ljava/lang/String;");
    KoJvmObjectRec* name = f && o ? ko_jvm_get_ref_field(vm, o, f) : nullptr;
    if (!name) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return nullptr;
    }
    char* p = ko_jvm_string_to_utf8(vm, name, nullptr);
    if (!p)
        complete(nullptr, vm->oom, thread);
    return p;
}
// Buffers grow up to 16 KiB; any failure of getcwd raises OutOfMemoryError.
KO_NATIVE(ko_jvm_java_io_File_getCurrentWorkingDirectory)
{
    U;
    for (std::size_t size = 1024; size <= 16384; size *= 2) {
        char* buf = static_cast<char*>(ko_malloc(size));
        if (!buf)
            break;
        if (ko_getcwd(buf, size)) {
            KoJvmObjectRec* s = ko_jvm_new_string_utf8(vm, buf, std::strlen(buf));
            ko_free(buf);
            if (!s)
                break;
            ko_ret_ref(complete, thread, s);
            return;
        }
        ko_free(buf);
    }
    complete(nullptr, vm->oom, thread);
}
// Permission and type tests read the cached mode bits (owner, group or other
// may do it); a path that cannot be examined answers false or 0 and never
// throws. lastModified is in milliseconds, as Java's.
KO_NATIVE(ko_jvm_java_io_File_canRead) { U; ko_ret_int(complete, thread, (file_stat(vm, clazz, obj(self)).mode & 0x124) != 0); }
KO_NATIVE(ko_jvm_java_io_File_canWrite) { U; ko_ret_int(complete, thread, (file_stat(vm, clazz, obj(self)).mode & 0x92) != 0); }
KO_NATIVE(ko_jvm_java_io_File_exists) { U; ko_ret_int(complete, thread, (file_stat(vm, clazz, obj(self)).mode & 0xF000) != 0); }
KO_NATIVE(ko_jvm_java_io_File_isDirectory)
{
    U;
    ko_ret_int(complete, thread, (file_stat(vm, clazz, obj(self)).mode & 0xF000) == 0x4000);
}
KO_NATIVE(ko_jvm_java_io_File_isFile) { U; ko_ret_int(complete, thread, (file_stat(vm, clazz, obj(self)).mode & 0xF000) == 0x8000); }
KO_NATIVE(ko_jvm_java_io_File_lastModified) { U; ko_ret_long(complete, thread, file_stat(vm, clazz, obj(self)).mtime_us / 1000); }
KO_NATIVE(ko_jvm_java_io_File_length) { U; ko_ret_long(complete, thread, file_stat(vm, clazz, obj(self)).size); }
KO_NATIVE(ko_jvm_java_io_File_mkdir)
{
    U;
    char* p = file_path(vm, clazz, obj(self), complete, thread);
    if (!p)
        return;
    const bool made = ko_mkdir(p);
    ko_free(p);
    ko_ret_int(complete, thread, made);
}
// Forgets the cached stat, so that the next question reads the path again.
void file_forget(KoJvmRec* vm, KoJvmClassRec* c, KoJvmObjectRec* o)
{
    if (KoJvmFieldRec* f = ko_jvm_find_field(vm, c, "statMode", "I"))
        ko_jvm_set_int_field(vm, o, f, 0);
    if (KoJvmFieldRec* f = ko_jvm_find_field(vm, c, "lastModified", "J"))
        ko_jvm_set_long_field(vm, o, f, 0);
    if (KoJvmFieldRec* f = ko_jvm_find_field(vm, c, "fileLength", "J"))
        ko_jvm_set_long_field(vm, o, f, 0);
}
KO_NATIVE(ko_jvm_java_io_File_delete)
{
    U;
    char* p = file_path(vm, clazz, obj(self), complete, thread);
    if (!p)
        return;
    const bool gone = ko_remove(p);
    ko_free(p);
    if (gone)
        file_forget(vm, clazz, obj(self));
    ko_ret_int(complete, thread, gone);
}
KO_NATIVE(ko_jvm_java_io_File_renameTo)
{
    U;
    KoJvmObjectRec* dest = obj(args);
    if (!dest) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    char* from = file_path(vm, clazz, obj(self), complete, thread);
    if (!from)
        return;
    char* to = file_path(vm, clazz, dest, complete, thread);
    if (!to) {
        ko_free(from);
        return;
    }
    const bool moved = ko_rename(from, to);
    ko_free(from);
    ko_free(to);
    if (moved) {
        file_forget(vm, clazz, obj(self));
        file_forget(vm, clazz, dest);
    }
    ko_ret_int(complete, thread, moved);
}
// File.list(): the names without "." and "..", in the directory's order, or
// null when the path is no readable directory. The names are gathered first,
// so the directory is closed before any Java allocation; the array is kept in
// a handle while its strings are made.
KO_NATIVE(ko_jvm_java_io_File_list)
{
    U;
    char* p = file_path(vm, clazz, obj(self), complete, thread);
    if (!p)
        return;
    KoDir* dir = ko_dir_open(p);
    ko_free(p);
    if (!dir) {
        ko_ret_ref(complete, thread, nullptr);
        return;
    }
    std::vector<std::string> names;
    while (const char* n = ko_dir_next(dir)) {
        if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0)
            names.emplace_back(n);
    }
    ko_dir_close(dir);
    KoJvmClassRec* string = vm->known[KO_K_String];
    KoJvmObjectRec* array = ko_jvm_alloc_object_array(vm, string, static_cast<std::int32_t>(names.size()));
    if (!array) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    const int mark = ko_jvm_push_handle(vm, &array);
    for (std::size_t i = 0; i < names.size(); ++i) {
        KoJvmObjectRec* s = ko_jvm_new_string_utf8(vm, names[i].data(), names[i].size());
        if (!s || !ko_jvm_set_array_ref(vm, array, static_cast<std::int32_t>(i), s)) {
            ko_jvm_pop_handles(vm, mark);
            complete(nullptr, vm->oom, thread);
            return;
        }
    }
    ko_jvm_pop_handles(vm, mark);
    ko_ret_ref(complete, thread, array);
}

// ---- File streams: the toolkit file handle in the field nativeHandle ------------------

KoJvmFieldRec* stream_handle_field(KoJvmRec* vm, KoJvmClassRec* c)
{
    return ko_jvm_find_field(vm, c, "nativeHandle", "J");
}
KoHandle* stream_handle(KoJvmRec* vm, KoJvmClassRec* c, KoJvmObjectRec* o)
{
    KoJvmFieldRec* f = o ? stream_handle_field(vm, c) : nullptr;
    return f ? static_cast<KoHandle*>(ko_jvm_get_field_pointer(vm, o, f)) : nullptr;
}
// Opens the stream's file and keeps its handle (an open one is closed first).
void open_stream(KoJvmRec* vm, KoJvmClassRec* clazz, KoJvmObjectRec* self, KoJvmObjectRec* name, bool write,
                 bool append, KoJvmCompletion complete, KoJvmThread* thread)
{
    if (!name) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    char* path = ko_jvm_string_to_utf8(vm, name, nullptr);
    if (!path) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    // Failing to open (a missing file to read, no permission) raises
    // FileNotFoundException, as Java's constructors do.
    KoHandle* h = nullptr;
    if (!write) {
        h = ko_file_open(path, true, false, false);
    } else if (append) {
        ko_handle_printf(ko_stderr(), "*** Append ***\n");
        // Appending keeps what the file holds; a missing file is created.
        h = ko_file_open(path, false, true, false);
        if (h && !ko_handle_seek(h, SEEK_END, 0)) {
            ko_handle_release(h);
            h = nullptr;
        } else if (!h) {
            h = ko_file_open(path, false, true, true);
        }
    } else {
        h = ko_file_open(path, false, true, true);
    }
    ko_free(path);
    KoJvmFieldRec* f = stream_handle_field(vm, clazz);
    if (!h || !f) {
        if (h)
            ko_handle_release(h);
        ko_ret_throw(vm, complete, thread, "java/io/FileNotFoundException");
        return;
    }
    if (KoHandle* old = static_cast<KoHandle*>(ko_jvm_get_field_pointer(vm, self, f)))
        ko_handle_release(old);
    ko_jvm_set_field_pointer(vm, self, f, h);
    ko_ret_void(complete, thread);
}
// The (array, offset, length) arguments checked; false when it threw.
bool check_range(KoJvmRec* vm, KoJvmObjectRec* b, std::int32_t off, std::int32_t n, KoJvmCompletion complete,
                 KoJvmThread* thread)
{
    if (!b) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return false;
    }
    if (off < 0 || n < 0 || std::int64_t(off) + n > ko_jvm_length(b)) {
        ko_ret_throw(vm, complete, thread, "java/lang/ArrayIndexOutOfBoundsException");
        return false;
    }
    return true;
}
KO_NATIVE(ko_jvm_java_io_FileInputStream_open) { U; open_stream(vm, clazz, obj(self), obj(args), false, false, complete, thread); }
KO_NATIVE(ko_jvm_java_io_FileOutputStream_open)
{
    U;
    open_stream(vm, clazz, obj(self), obj(args), true, args[1].i != 0, complete, thread);
}
// File streams never suspend: reads and writes of files complete at once. A
// closed stream raises IOException here, where the handle streams' one-byte
// read answers -1.
KO_NATIVE(ko_jvm_java_io_FileInputStream_read__I)
{
    U;
    KoHandle* h = stream_handle(vm, clazz, obj(self));
    unsigned char b = 0;
    const long r = h ? ko_handle_read(h, &b, 1) : -1;
    if (r < 0)
        ko_ret_throw(vm, complete, thread, "java/io/IOException");
    else
        ko_ret_int(complete, thread, r == 0 ? -1 : b);
}
KO_NATIVE(ko_jvm_java_io_FileInputStream_read___3BIII)
{
    U;
    KoJvmObjectRec* b = obj(args);
    const std::int32_t off = args[1].i, n = args[2].i;
    if (!check_range(vm, b, off, n, complete, thread))
        return;
    KoHandle* h = stream_handle(vm, clazz, obj(self));
    if (!h) {
        ko_ret_throw(vm, complete, thread, "java/io/IOException");
        return;
    }
    const long r = n > 0 ? ko_handle_read(h, ko_jvm_elements(b) + off, std::size_t(n)) : 0;
    if (r < 0)
        ko_ret_throw(vm, complete, thread, "java/io/IOException");
    else
        ko_ret_int(complete, thread, r == 0 && n > 0 ? -1 : static_cast<std::int32_t>(r));
}
// skip(n) reads and drops bytes, stopping early at the end; n <= 0 skips nothing.
KO_NATIVE(ko_jvm_java_io_FileInputStream_skip)
{
    U;
    KoHandle* h = stream_handle(vm, clazz, obj(self));
    if (!h) {
        ko_ret_throw(vm, complete, thread, "java/io/IOException");
        return;
    }
    const std::int64_t want = ko_arg_long(args);
    std::int64_t skipped = 0;
    unsigned char scratch[512];
    while (skipped < want) {
        const long r = ko_handle_read(h, scratch, std::size_t(std::min<std::int64_t>(sizeof scratch, want - skipped)));
        if (r < 0) {
            ko_ret_throw(vm, complete, thread, "java/io/IOException");
            return;
        }
        if (r == 0)
            break;
        skipped += r;
    }
    ko_ret_long(complete, thread, skipped);
}
// What can be read without blocking, clamped to int's range.
KO_NATIVE(ko_jvm_java_io_FileInputStream_available)
{
    U;
    KoHandle* h = stream_handle(vm, clazz, obj(self));
    const long n = h ? ko_handle_available(h) : -1;
    if (n < 0)
        ko_ret_throw(vm, complete, thread, "java/io/IOException");
    else
        ko_ret_int(complete, thread, static_cast<std::int32_t>(std::min<long>(n, 0x7FFFFFFF)));
}
KO_NATIVE(FileStream_close)
{
    U;
    KoJvmObjectRec* o = obj(self);
    KoJvmFieldRec* f = stream_handle_field(vm, clazz);
    if (o && f) {
        if (KoHandle* h = static_cast<KoHandle*>(ko_jvm_get_field_pointer(vm, o, f)))
            ko_handle_release(h);
        ko_jvm_set_field_pointer(vm, o, f, nullptr);
    }
    ko_ret_void(complete, thread);
}
KO_NATIVE(ko_jvm_java_io_FileOutputStream_write__IV)
{
    U;
    KoHandle* h = stream_handle(vm, clazz, obj(self));
    const unsigned char b = static_cast<unsigned char>(args[0].i);
    if (!h || ko_handle_write(h, &b, 1) != 1)
        ko_ret_throw(vm, complete, thread, "java/io/IOException");
    else
        ko_ret_void(complete, thread);
}
KO_NATIVE(ko_jvm_java_io_FileOutputStream_write___3BIIV)
{
    U;
    KoJvmObjectRec* b = obj(args);
    const std::int32_t off = args[1].i, n = args[2].i;
    if (!check_range(vm, b, off, n, complete, thread))
        return;
    KoHandle* h = stream_handle(vm, clazz, obj(self));
    if (!h || (n > 0 && ko_handle_write(h, ko_jvm_elements(b) + off, std::size_t(n)) != n))
        ko_ret_throw(vm, complete, thread, "java/io/IOException");
    else
        ko_ret_void(complete, thread);
}

#undef U

} // namespace

// Native tables, in class-file order of each class's native methods.
#define X ko_jvm_unprovided_native
// isHidden is not provided.
const KoJvmNative kFile[13] = {
    ko_jvm_java_io_File_getCurrentWorkingDirectory,
    ko_jvm_java_io_File_canRead,
    ko_jvm_java_io_File_canWrite,
    ko_jvm_java_io_File_exists,
    ko_jvm_java_io_File_isDirectory,
    ko_jvm_java_io_File_isFile,
    X,
    ko_jvm_java_io_File_mkdir,
    ko_jvm_java_io_File_lastModified,
    ko_jvm_java_io_File_length,
    ko_jvm_java_io_File_list,
    ko_jvm_java_io_File_delete,
    ko_jvm_java_io_File_renameTo,
};

KO_NATIVE_AS(ko_jvm_java_io_FileInputStream_close, FileStream_close)
const KoJvmNative kFileInputStream[6] = {
    ko_jvm_java_io_FileInputStream_open,
    ko_jvm_java_io_FileInputStream_read__I,
    ko_jvm_java_io_FileInputStream_read___3BIII,
    ko_jvm_java_io_FileInputStream_skip,
    ko_jvm_java_io_FileInputStream_available,
    ko_jvm_java_io_FileInputStream_close,
};

KO_NATIVE_AS(ko_jvm_java_io_FileOutputStream_close, FileStream_close)
const KoJvmNative kFileOutputStream[4] = {
    ko_jvm_java_io_FileOutputStream_open,
    ko_jvm_java_io_FileOutputStream_write__IV,
    ko_jvm_java_io_FileOutputStream_write___3BIIV,
    ko_jvm_java_io_FileOutputStream_close,
};

const KoJvmNative kHandle[2] = {
    ko_jvm_org_kotools_ko_io_Handle_copy,
    ko_jvm_org_kotools_ko_io_Handle_close,
};

KO_NATIVE_AS(ko_jvm_org_kotools_ko_io_HandleInputStream_close, Handle_closeStream)
const KoJvmNative kHandleInputStream[3] = {
    ko_jvm_org_kotools_ko_io_HandleInputStream_read__I,
    ko_jvm_org_kotools_ko_io_HandleInputStream_read___3BIII,
    ko_jvm_org_kotools_ko_io_HandleInputStream_close,
};

KO_NATIVE_AS(ko_jvm_org_kotools_ko_io_HandleOutputStream_close, Handle_closeStream)
const KoJvmNative kHandleOutputStream[4] = {
    ko_jvm_org_kotools_ko_io_HandleOutputStream_write__IV,
    ko_jvm_org_kotools_ko_io_HandleOutputStream_write___3BV,
    ko_jvm_org_kotools_ko_io_HandleOutputStream_write___3BIIV,
    ko_jvm_org_kotools_ko_io_HandleOutputStream_close,
};

const KoJvmNative kSystemStreams[3] = {
    ko_jvm_org_kotools_kojvm_KoJvmSystemStreams_getSystemInStreamHandle,
    ko_jvm_org_kotools_kojvm_KoJvmSystemStreams_getSystemOutStreamHandle,
    ko_jvm_org_kotools_kojvm_KoJvmSystemStreams_getSystemErrStreamHandle,
};
#undef X
