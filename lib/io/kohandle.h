// Reference-counted, buffered byte streams over a table of operations; the
// toolkit's fatal error (declared in lib/rt/kolib.h) writes through them.
#pragma once

#include "lib/rt/kolib.h"

#include <cstddef>
#include <cstdint>

struct KoHandle;
// The event loop ignores the result.
typedef int (*KoHandleCallback)(KoHandle* handle, void* data);

// Entries may be null: without read or write the matching call returns -1, without seek or tell
// seeking fails, without ready a handle counts as ready, and without flush or sync that step
// counts as done.
struct KoHandleOps {
    int (*close)(void* user);
    long (*read)(void* user, void* buffer, std::size_t count);
    // May take fewer bytes than offered; a result below 1 stops the output.
    long (*write)(void* user, const void* bytes, std::size_t count);
    int (*read_byte)(void* user, void* argument, const KoHandleOps* table);
    bool (*seek)(void* user, int whence, std::int64_t offset);
    std::int64_t (*tell)(void* user);
    int (*flush)(void* user);
    int (*sync)(void* user);
    int (*descriptor)(void* user, void* argument, int none);
    bool (*ready)(void* user, int direction, const KoHandleOps* table);
    const char* (*error_text)(void* user, int code, const char* fallback);
    long (*available)(void* user);
};

enum {
    KO_HANDLE_F_LINKED = 0x01,
    KO_HANDLE_F_PERMANENT = 0x02,
    KO_HANDLE_F_DIRTY = 0x04,
    KO_HANDLE_F_LINE_FLUSH = 0x08,
};

// When clean, the first fill bytes of buffer are the stream's from position on, and cursor is the
// next to hand out. When dirty, the bytes from cursor to fill still wait to be written.
struct KoHandle {
    // Serves one event loop's list at a time, while KO_HANDLE_F_LINKED is set.
    KoHandle* next;
    std::uint16_t refs;
    std::uint8_t flags;
    // -1 when empty, otherwise a byte that is handed out before those in buffer.
    std::int32_t pushed_back;
    unsigned char* buffer;
    std::int32_t capacity;
    std::int32_t fill;
    std::int32_t cursor;
    std::int64_t position;
    const KoHandleOps* ops;
    void* user;
    // Null while the direction is free; a second registration is refused until the first has been
    // taken out.
    KoHandleCallback read_cb;
    void* read_data;
    KoHandleCallback write_cb;
    void* write_data;
};

KoHandle* ko_handle_create(const KoHandleOps* ops, void* user);
KoHandle* ko_handle_ref(KoHandle* h);
void ko_handle_release(KoHandle* h);
void ko_handle_set_permanent(KoHandle* h);
void ko_handle_set_line_flush(KoHandle* h, bool on);
long ko_handle_read(KoHandle* h, void* buffer, std::size_t count);
long ko_handle_write(KoHandle* h, const void* bytes, std::size_t count);
bool ko_handle_flush(KoHandle* h);
int ko_handle_sync(KoHandle* h);
int ko_handle_getc(KoHandle* h);
int ko_handle_read_byte(KoHandle* h);
char* ko_handle_gets(char* buffer, int size, KoHandle* h);
bool ko_handle_seek(KoHandle* h, int whence, std::int64_t offset);
std::int64_t ko_handle_tell(KoHandle* h);
int ko_handle_descriptor(KoHandle* h);
const char* ko_handle_error_text(KoHandle* h, int code);
long ko_handle_available(KoHandle* h);
int ko_handle_printf(KoHandle* h, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// path: the file's name as the system has it (UTF-8 on the card).
KoHandle* ko_file_open(const char* path, bool read, bool write, bool truncate);
KoHandle* ko_memory_open(void* bytes, std::size_t length, bool not_owned);
KoHandle* ko_stdin();
KoHandle* ko_stdout();
KoHandle* ko_stderr();

