// The toolkit's runtime library: allocation, a growable byte buffer, string
// duplication, the fatal error, integer and decimal conversions and a
// bounded printf-style formatter.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Memory ---------------------------------------------------------------
void* ko_malloc(std::size_t n);
void* ko_calloc(std::size_t count, std::size_t size);
// A null pointer allocates anew; old_size is not used.
void* ko_realloc(void* p, std::size_t old_size, std::size_t n);
void ko_free(void* p);
char* ko_strdup(const char* s);
char* ko_strndup(const char* s, std::size_t n);
// 1: ko_handle_printf formats into a heap buffer grown by 1024 bytes.
int ko_printf_uses_heap();
void ko_stream_hook(void* stream);

// Process-wide clean-ups, run by ko_run_cleanups (and at exit).
void ko_add_cleanup(void (*fn)());
void ko_run_cleanups();

// ---- Byte buffer ------------------------------------------------------------
struct KoBuffer {
    unsigned char* data;
    std::size_t capacity;
    std::size_t length;
};
void ko_buffer_init(KoBuffer* b);
void ko_buffer_release(KoBuffer* b);
inline unsigned char* ko_buffer_data(KoBuffer* b) { return b->data; }
inline std::size_t ko_buffer_length(const KoBuffer* b) { return b->length; }
// n new bytes at the end (length grown by n), or null when memory is short.
unsigned char* ko_buffer_reserve(KoBuffer* b, std::size_t n);
// n = 0: the length of the NUL-terminated text.
bool ko_buffer_append(KoBuffer* b, const void* bytes, std::size_t n);
void ko_buffer_drop(KoBuffer* b, std::size_t n);
void ko_buffer_clear(KoBuffer* b);
void ko_buffer_remove_front(KoBuffer* b, std::size_t n);

// Ends the process after "*** FATAL: <message>" on the standard error. The
// I/O part installs a writer that goes through its buffered standard streams
// (flushing the standard output first); without one the text goes to stderr.
[[noreturn]] void ko_fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void ko_set_fatal_writer(void (*writer)(const char* message));

// ---- Numbers ----------------------------------------------------------------
long long ko_strtoll(const char* s, char** end, int base);
std::int32_t ko_strtol(const char* s, char** end, int base);
double ko_strtod(const char* s, char** end);
// Decimal digits of x: mode 0 shortest round-trip, mode 2 ndigits significant
// digits, mode 3 ndigits after the point. Writes the digits (NUL-terminated,
// no trailing zeros) into buf (KO_DTOA_ROOM bytes, room for the exact value of
// any double) and returns their count.
enum { KO_DTOA_ROOM = 800 };
int ko_dtoa(double x, int mode, int ndigits, int* decpt, int* sign, char* buf);
// The digits of a finite x for the conversion conv ('e', 'E', 'f', 'F',
// 'g', 'G') with precision prec (-1: the default) and the '#' flag, without
// sign or padding, written to out (ko_format_double_room(prec) bytes);
// returns their count.
int ko_format_double(char* out, double x, char conv, int prec, bool alt);
std::size_t ko_format_double_room(int prec);

// ---- Formatting -------------------------------------------------------------
int ko_vsnprintf(char* buf, std::size_t size, const char* fmt, va_list ap);
int ko_snprintf(char* buf, std::size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
