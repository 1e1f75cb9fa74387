/*
 * Supplies the base services of the runtime: heap wrappers, a fatal exit, a list of clean-ups, a
 * growing byte buffer, integer parsing and printf-style formatting. Formatting runs through
 * ko_vsnprintf, which reads one conversion at a time into a Field and sends its text to an Out
 * that stores what fits but counts everything. Floating-point values go on to ko_format_double, so
 * their digits come from the exact big-integer conversion and not from the C library. ko_fatal
 * uses the same formatter for its message. The fatal writer and the clean-up list are process-wide
 * state, while a buffer's state lives in the caller's KoBuffer.
 */
#include "lib/rt/kolib.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// A size of 0 becomes 1 here and in the two functions below, because the C library may answer a
// zero-size request with null, which callers would take for lack of memory.
void* ko_malloc(std::size_t n) { return std::malloc(n ? n : 1); }
void* ko_calloc(std::size_t count, std::size_t size) { return std::calloc(count ? count : 1, size ? size : 1); }
// The middle argument is ignored, as std::realloc finds the old size itself. On failure the old
// block stays allocated and still belongs to the caller.
void* ko_realloc(void* p, std::size_t, std::size_t n) { return std::realloc(p, n ? n : 1); }
void ko_free(void* p) { std::free(p); }

char* ko_strdup(const char* s) { return ko_strndup(s, std::strlen(s)); }
// Copies exactly n bytes without stopping at a NUL, so s must have n readable bytes. The caller
// owns the copy, which comes from ko_malloc, or gets null when that fails.
char* ko_strndup(const char* s, std::size_t n)
{
    char* d = static_cast<char*>(ko_malloc(n + 1));
    if (!d)
        return nullptr;
    std::memcpy(d, s, n);
    d[n] = 0;
    return d;
}
int ko_printf_uses_heap() { return 1; }
void ko_stream_hook(void*) {}

namespace {
void (*g_fatal_writer)(const char* message);
}

// The writer replaces the stderr output of ko_fatal; passing null brings that output back.
void ko_set_fatal_writer(void (*writer)(const char* message)) { g_fatal_writer = writer; }

void ko_fatal(const char* fmt, ...)
{
    // The message is cut to 1023 characters, since ko_vsnprintf ends it within this array.
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    ko_vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (g_fatal_writer) {
        g_fatal_writer(msg);
    } else {
        std::fprintf(stderr, "*** FATAL: %s\n", msg);
        std::fflush(stderr);
    }
    // Reached even when the writer returns, so ko_fatal does not come back to its caller. abort
    // skips the atexit handlers, so the registered clean-ups do not run on this path.
    std::abort();
}

namespace {
// fn[0] to fn[count - 1] are the clean-ups still to run. registered stays set once the atexit
// handler is installed, so emptying the list does not install it again.
struct Cleanups {
    void (*fn[64])();
    int count;
    bool registered;
} g_cleanups;
void run_at_exit() { ko_run_cleanups(); }
}

void ko_add_cleanup(void (*fn)())
{
    if (!g_cleanups.registered) {
        g_cleanups.registered = true;
        std::atexit(run_at_exit);
    }
    if (g_cleanups.count < 64)
        g_cleanups.fn[g_cleanups.count++] = fn;
}
void ko_run_cleanups()
{
    // Runs the newest first, so a clean-up may still use what was registered before it. The count
    // drops before the call, which lets a clean-up add another one that this same loop then runs.
    // free_pow5 clears its own flag, so a later conversion can rebuild its cache and register
    // again.
    while (g_cleanups.count > 0)
        g_cleanups.fn[--g_cleanups.count]();
}

// ---- Byte buffer ----------------------------------------------------------

void ko_buffer_init(KoBuffer* b) { b->data = nullptr, b->capacity = 0, b->length = 0; }
// Resetting the fields after the free leaves an empty buffer that can be filled again or released
// a second time.
void ko_buffer_release(KoBuffer* b)
{
    ko_free(b->data);
    ko_buffer_init(b);
}
// Makes room for n more bytes and counts them as used at once, so the caller must fill them. The
// returned pointer holds until a later call grows the buffer, because realloc may move the block.
unsigned char* ko_buffer_reserve(KoBuffer* b, std::size_t n)
{
    if (b->length + n > b->capacity) {
        std::size_t cap = b->capacity ? b->capacity : 1024;
        unsigned char* data = b->data;
        std::size_t have = b->capacity;
        if (!b->capacity) {
            data = static_cast<unsigned char*>(ko_realloc(data, have, cap));
            if (!data)
                return nullptr;
            b->data = data, b->capacity = have = cap;
        }
        // Doubles until the request fits: with 1000 bytes used and 3000 wanted, a capacity of 1024
        // goes to 2048 and then 4096. Each new block is stored in b before the next step, so a
        // failure leaves b with a valid block and its length unchanged.
        while (b->length + n > cap) {
            // Doubling a larger value would wrap around to a small capacity.
            if (cap > (SIZE_MAX >> 1))
                return nullptr;
            cap *= 2;
            data = static_cast<unsigned char*>(ko_realloc(b->data, have, cap));
            if (!data)
                return nullptr;
            b->data = data, b->capacity = have = cap;
        }
    }
    unsigned char* p = b->data + b->length;
    b->length += n;
    return p;
}
bool ko_buffer_append(KoBuffer* b, const void* bytes, std::size_t n)
{
    // A length of 0 means that bytes is NUL-terminated text to be measured here, so binary data
    // needs its length given. The NUL itself is not appended.
    if (n == 0)
        n = std::strlen(static_cast<const char*>(bytes));
    unsigned char* p = ko_buffer_reserve(b, n);
    if (!p)
        return false;
    if (n)
        std::memcpy(p, bytes, n);
    return true;
}
void ko_buffer_drop(KoBuffer* b, std::size_t n) { b->length = n > b->length ? 0 : b->length - n; }
void ko_buffer_clear(KoBuffer* b) { b->length = 0; }
void ko_buffer_remove_front(KoBuffer* b, std::size_t n)
{
    // Removing everything or more just empties the buffer; the block and its capacity are kept. It
    // also keeps the subtraction below from wrapping.
    if (n >= b->length) {
        b->length = 0;
        return;
    }
    // The two ranges may overlap, which memmove allows and memcpy does not.
    std::memmove(b->data, b->data + n, b->length - n);
    b->length -= n;
}

// ---- Text and numbers -----------------------------------------------------

namespace {
int digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Larger than every base up to 36, so a NUL, a space or a sign ends the digit loop.
    return 99;
}

// Parses into a magnitude with saturation at limit; negative tells the sign.
const char* parse_integer(const char* s, int base, unsigned long long limit_pos, unsigned long long limit_neg,
                          unsigned long long* out, bool* neg, bool* any)
{
    const char* p = s;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    *neg = false;
    if (*p == '+' || *p == '-')
        *neg = *p++ == '-';
    // The prefix counts only when a hexadecimal digit follows. "0x1f" gives 31, but "0xg" gives 0
    // and parsing stops at the x.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    // The negative limit is one larger, as the lowest two's complement value has no positive
    // counterpart.
    unsigned long long limit = *neg ? limit_neg : limit_pos;
    unsigned long long v = 0;
    bool sat = false;
    *any = false;
    while (digit_value(*p) < base) {
        *any = true;
        unsigned d = digit_value(*p++);
        if (!sat) {
            // Tests before multiplying, so v * base + d cannot pass the limit. With limit
            // 2147483647 and v = 214748364, a 7 gives (limit - 7) / 10 = 214748364 and is
            // accepted, while an 8 gives 214748363 and saturates. Later digits are still consumed,
            // so the end pointer lands after the whole number.
            if (v > (limit - d) / unsigned(base))
                sat = true, v = limit;
            else
                v = v * base + d;
        }
    }
    *out = v;
    return p;
}
}

long long ko_strtoll(const char* s, char** end, int base)
{
    unsigned long long v;
    bool neg, any;
    const char* p = parse_integer(s, base, LLONG_MAX, 1ULL + LLONG_MAX, &v, &neg, &any);
    // Without any digit the end is the start of the text, before skipped spaces and sign, which
    // tells "no number" apart from a parsed 0.
    if (end)
        *end = const_cast<char*>(any ? p : s);
    // Negating as unsigned lets the magnitude 2^63 become LLONG_MIN without signed overflow.
    return neg ? static_cast<long long>(0 - v) : static_cast<long long>(v);
}

std::int32_t ko_strtol(const char* s, char** end, int base)
{
    unsigned long long v;
    bool neg, any;
    // The limits are those of 32 bits whatever the width of long, so the result is the same on
    // each platform. Out-of-range text gives the nearest limit and leaves errno alone.
    const char* p = parse_integer(s, base, INT32_MAX, 1ULL + INT32_MAX, &v, &neg, &any);
    if (end)
        *end = const_cast<char*>(any ? p : s);
    return neg ? static_cast<std::int32_t>(0 - static_cast<std::uint32_t>(v)) : static_cast<std::int32_t>(v);
}

// ---- Formatting -----------------------------------------------------------

namespace {
// The output: what fits of it in buf (size - 1 bytes and a NUL) and the
// length the whole output has.
struct Out {
    char* buf;
    std::size_t size;
    std::uint64_t len;
    // One byte is held back for the NUL: size 8 with 5 characters out leaves 2. Once the output is
    // longer than the buffer, or size is 0, the room is 0 and the length just keeps counting.
    std::size_t room() const { return len + 1 < size ? static_cast<std::size_t>(size - 1 - len) : 0; }
    void put(const char* s, std::size_t n)
    {
        if (const std::size_t k = std::min(n, room()))
            std::memcpy(buf + len, s, k);
        len += n;
    }
    void fill(char c, std::uint64_t n)
    {
        if (const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, room())))
            std::memset(buf + len, c, k);
        len += n;
    }
};

// A conversion's flags, width and precision (-1: none).
struct Field {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int prec = -1;
};

// Writes prefix (sign, "0x"), zeros more zeros and the body n bytes long,
// padded to the field's width: spaces before it, or after it when left
// aligned, or zeros after the prefix when zero_pad.
void put_field(Out& out, const Field& f, bool zero_pad, const char* prefix, std::uint64_t zeros, const char* body,
               std::size_t n)
{
    const std::size_t plen = std::strlen(prefix);
    const std::uint64_t total = plen + zeros + n;
    // Compared before subtracting, since the unsigned difference would wrap for text wider than
    // the field. For "%08.3f" and -3.14159 the prefix "-" and the body "3.142" make 6, so 2 zeros
    // go between them: "-003.142".
    const std::uint64_t pad = std::uint64_t(f.width) > total ? std::uint64_t(f.width) - total : 0;
    if (!f.left && !zero_pad)
        out.fill(' ', pad);
    out.put(prefix, plen);
    if (!f.left && zero_pad)
        out.fill('0', pad);
    out.fill('0', zeros);
    out.put(body, n);
    if (f.left)
        out.fill(' ', pad);
}

// Digits of a magnitude: the integer conversions and pointers. sign is the
// character before a signed value (0 for none), upper the letter case of
// hexadecimal digits, hex_prefix whether "0x" goes before a non-zero value.
void put_integer(Out& out, const Field& f, unsigned long long v, int base, char sign, bool upper, bool hex_prefix)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[24]; // 22 octal digits for 64 bits
    std::size_t n = 0;
    char* end = text + sizeof text;
    // Digits are laid down from the end of text backwards, so the lowest comes first and no
    // reversal is needed. The do loop gives a zero its one digit; an explicit precision of 0
    // suppresses it, so "%.0d" of 0 prints nothing.
    if (v != 0 || f.prec != 0)
        do
            text[sizeof text - ++n] = digits[v % unsigned(base)];
        while ((v /= unsigned(base)) != 0);
    // A precision is a minimum digit count: "%.5d" of 42 has 2 digits and gets 3 zeros, "00042".
    std::uint64_t zeros = f.prec > 0 && std::uint64_t(f.prec) > n ? std::uint64_t(f.prec) - n : 0;
    // '#' with octal: the first digit is a zero.
    if (f.alt && base == 8 && zeros == 0 && (n == 0 || end[-std::ptrdiff_t(n)] != '0'))
        zeros = 1;
    char prefix[4] = {};
    int k = 0;
    if (sign)
        prefix[k++] = sign;
    // Tests the digits to see whether the value is non-zero, so "%#x" of 0 prints a plain "0".
    if (hex_prefix && base == 16 && (n > 1 || (n == 1 && end[-1] != '0')))
        prefix[k++] = '0', prefix[k++] = upper ? 'X' : 'x';
    // A precision turns the '0' flag off for integers, as does left alignment.
    put_field(out, f, f.zero && !f.left && f.prec < 0, prefix, zeros, end - n, n);
}

// The length modifiers.
enum class Length { Char, Short, Int, Long, LongLong, IntMax, PtrDiff, Size, LongDouble };

long long signed_arg(va_list& ap, Length l)
{
    // char and short arrive promoted to int in a variable argument list, so they are read as int
    // and then narrowed. The width read must match what the caller passed, or the arguments after
    // it are misread.
    switch (l) {
    case Length::Char: return static_cast<signed char>(va_arg(ap, int));
    case Length::Short: return static_cast<short>(va_arg(ap, int));
    case Length::Long: return va_arg(ap, long);
    case Length::LongLong:
    case Length::LongDouble: return va_arg(ap, long long);
    case Length::IntMax: return va_arg(ap, std::intmax_t);
    case Length::PtrDiff: return va_arg(ap, std::ptrdiff_t);
    case Length::Size: return static_cast<long long>(va_arg(ap, std::size_t));
    case Length::Int: break;
    }
    return va_arg(ap, int);
}
unsigned long long unsigned_arg(va_list& ap, Length l)
{
    switch (l) {
    case Length::Char: return static_cast<unsigned char>(va_arg(ap, unsigned));
    case Length::Short: return static_cast<unsigned short>(va_arg(ap, unsigned));
    case Length::Long: return va_arg(ap, unsigned long);
    case Length::LongLong:
    case Length::LongDouble: return va_arg(ap, unsigned long long);
    case Length::IntMax: return va_arg(ap, std::uintmax_t);
    case Length::PtrDiff: return static_cast<unsigned long long>(va_arg(ap, std::ptrdiff_t));
    case Length::Size: return va_arg(ap, std::size_t);
    case Length::Int: break;
    }
    return va_arg(ap, unsigned);
}
// "%n": the length so far into the variable of the modifier's type.
void store_count(va_list& ap, Length l, std::uint64_t len)
{
    // The length counts characters that did not fit in the buffer too.
    const long long v = static_cast<long long>(len);
    switch (l) {
    case Length::Char: *va_arg(ap, signed char*) = static_cast<signed char>(v); return;
    case Length::Short: *va_arg(ap, short*) = static_cast<short>(v); return;
    case Length::Long: *va_arg(ap, long*) = static_cast<long>(v); return;
    case Length::LongLong:
    case Length::LongDouble: *va_arg(ap, long long*) = v; return;
    case Length::IntMax: *va_arg(ap, std::intmax_t*) = v; return;
    case Length::PtrDiff: *va_arg(ap, std::ptrdiff_t*) = static_cast<std::ptrdiff_t>(v); return;
    case Length::Size: *va_arg(ap, std::size_t*) = static_cast<std::size_t>(v); return;
    case Length::Int: break;
    }
    *va_arg(ap, int*) = static_cast<int>(v);
}

// Digits of a width or precision, at most INT_MAX.
int read_number(const char*& p)
{
    long long v = 0;
    // Clamping at each digit keeps v small enough that the next multiplication cannot overflow.
    // Text without digits gives 0.
    while (std::isdigit(static_cast<unsigned char>(*p)))
        v = std::min<long long>(v * 10 + (*p++ - '0'), INT_MAX);
    return static_cast<int>(v);
}

void put_double(Out& out, const Field& f, char conv, double v)
{
    // signbit also finds the sign of -0.0, which a comparison with 0 would miss. The sign has to
    // be settled here because ko_format_double returns the digits of the absolute value.
    const char sign = std::signbit(v) && !std::isnan(v) ? '-' : f.plus ? '+' : f.space ? ' ' : 0;
    const char prefix[2] = {sign, 0};
    // Handled apart because ko_dtoa returns a word instead of digits for these, which the digit
    // layouts would split up. They are padded with spaces even under the '0' flag.
    if (std::isnan(v) || std::isinf(v)) {
        const bool up = conv == 'E' || conv == 'F' || conv == 'G';
        const char* word = std::isnan(v) ? (up ? "NAN" : "nan") : (up ? "INF" : "inf");
        put_field(out, f, false, prefix, 0, word, 3);
        return;
    }
    // The toolkit's own decimal conversion, then sign and padding.
    std::vector<char> body(ko_format_double_room(f.prec));
    // The body is not NUL-terminated; its length is the returned count.
    const int len = ko_format_double(body.data(), v, conv, f.prec, f.alt);
    put_field(out, f, f.zero && !f.left, prefix, 0, body.data(), static_cast<std::size_t>(len));
}
}

int ko_vsnprintf(char* buf, std::size_t size, const char* fmt, va_list ap)
{
    Out out{buf, size, 0};
    va_list args;
    // The helpers take a va_list by reference, which the parameter cannot offer where va_list is
    // an array type and has decayed to a pointer. The copy also leaves the caller's list unread.
    va_copy(args, ap);
    const char* p = fmt;
    while (*p) {
        if (*p != '%') {
            const char* q = std::strchr(p, '%');
            std::size_t n = q ? std::size_t(q - p) : std::strlen(p);
            out.put(p, n);
            p += n;
            continue;
        }
        ++p;
        Field f;
        // Flags may come in any order and repeat. A leading 0 is taken here, so the width read
        // next starts at a non-zero digit.
        for (;; ++p) {
            if (*p == '-')
                f.left = true;
            else if (*p == '+')
                f.plus = true;
            else if (*p == ' ')
                f.space = true;
            else if (*p == '#')
                f.alt = true;
            else if (*p == '0')
                f.zero = true;
            else
                break;
        }
        if (*p == '*') {
            ++p;
            // Widened to long long so that the lowest int can be negated; it is then clamped to
            // INT_MAX. A negative width means left alignment: -5 acts like "-" with width 5.
            const long long w = va_arg(args, int);
            if (w < 0)
                f.left = true;
            f.width = static_cast<int>(std::min<long long>(w < 0 ? -w : w, INT_MAX));
        } else {
            f.width = read_number(p);
        }
        // A point with no digits after it gives precision 0, which differs from no precision at
        // all (-1).
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                f.prec = std::max(va_arg(args, int), -1); // a negative precision is none
            } else {
                f.prec = read_number(p);
            }
        }
        Length len = Length::Int;
        // A second h or l changes the meaning of the first: "hh" is Char and "ll" is LongLong. The
        // other letters simply replace what came before.
        for (;; ++p) {
            if (*p == 'h')
                len = len == Length::Short ? Length::Char : Length::Short;
            else if (*p == 'l')
                len = len == Length::Long ? Length::LongLong : Length::Long;
            else if (*p == 'q')
                len = Length::LongLong;
            else if (*p == 'j')
                len = Length::IntMax;
            else if (*p == 't')
                len = Length::PtrDiff;
            else if (*p == 'z')
                len = Length::Size;
            else if (*p == 'L')
                len = Length::LongDouble;
            else
                break;
        }
        const char conv = *p;
        // A format that ends inside a conversion prints nothing for it.
        if (!conv)
            break;
        ++p;
        switch (conv) {
        case 'd':
        case 'i':
        case 'D': {
            const long long v = conv == 'D' ? va_arg(args, long) : signed_arg(args, len);
            // Negation in unsigned arithmetic gives the lowest value its magnitude, 2^63, where -v
            // would overflow.
            const unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            put_integer(out, f, mag, 10, v < 0 ? '-' : f.plus ? '+' : f.space ? ' ' : 0, false, false);
            break;
        }
        case 'o':
        case 'O':
        case 'u':
        case 'U':
        case 'x':
        case 'X': {
            const bool wide = conv == 'O' || conv == 'U';
            // The capital forms O and U read an unsigned long and ignore the length modifiers, as
            // D does with long.
            const unsigned long long v = wide ? va_arg(args, unsigned long) : unsigned_arg(args, len);
            const int base = conv == 'o' || conv == 'O' ? 8 : conv == 'x' || conv == 'X' ? 16 : 10;
            put_integer(out, f, v, base, 0, conv == 'X', f.alt);
            break;
        }
        case 'p': {
            const void* v = va_arg(args, void*);
            if (!v) {
                put_field(out, f, false, "", 0, "(nil)", 5);
                break;
            }
            put_integer(out, f, reinterpret_cast<std::uintptr_t>(v), 16, f.plus ? '+' : f.space ? ' ' : 0, false, true);
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            put_field(out, f, false, "", 0, &c, 1);
            break;
        }
        case 's': {
            // A null text becomes "(null)", and a precision cuts that as well: "%.3s" prints
            // "(nu".
            const char* v = va_arg(args, const char*);
            if (!v)
                v = "(null)";
            // With a precision the text need not end within reach.
            const void* nul = f.prec >= 0 ? std::memchr(v, 0, static_cast<std::size_t>(f.prec)) : nullptr;
            const std::size_t n = f.prec < 0 ? std::strlen(v) : nul ? std::size_t(static_cast<const char*>(nul) - v)
                                                                     : static_cast<std::size_t>(f.prec);
            put_field(out, f, false, "", 0, v, n);
            break;
        }
        case 'n':
            store_count(args, len, out.len);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            put_double(out, f, conv, len == Length::LongDouble ? static_cast<double>(va_arg(args, long double))
                                                                : va_arg(args, double));
            break;
        default:
            // Unknown conversions (and "%%") print the character itself.
            out.put(&conv, 1);
            break;
        }
    }
    va_end(args);
    // The NUL goes after the text or into the last byte: with size 8 and 12 characters of output,
    // 7 are kept and 12 is returned. With size 0 buf is not touched, so a call can be used just to
    // measure.
    if (size)
        buf[std::min<std::uint64_t>(out.len, size - 1)] = 0;
    // The length is counted in 64 bits, so wide fields cannot wrap it before this test. The buffer
    // already holds its cut and terminated text when -1 is returned.
    if (out.len > INT_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return static_cast<int>(out.len);
}

int ko_snprintf(char* buf, std::size_t size, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = ko_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}
