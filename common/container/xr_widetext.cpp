// The wide text functions on zero-terminated TCHAR arrays: comparison, search, numbers and formatting.
#include "common/container/xr_string.h"

#include <climits>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "common/container/xr_saturate.h"

int wide_strcmp(const TCHAR* a, const TCHAR* b)
{
    return wide_strncmp(a, b, INT_MAX);
}

int wide_strncmp(const TCHAR* a, const TCHAR* b, int n)
{
    for (int i = 0; i < n; ++i) {
        // A shorter text differs at its terminator: "ab" against "abc" gives 0 - 99 = -99. The
        // subtraction is done in long long, where two characters cannot overflow.
        if (a[i] != b[i])
            return xr_saturate_int(static_cast<long long>(a[i]) - b[i]);
        if (a[i] == 0)
            break;
    }
    return 0;
}

int narrow_strcmp_folded(const char* a, const char* b)
{
    return narrow_strncmp_folded(a, b, INT_MAX);
}

// The first differing byte decides alone, so two bytes that fold alike end the comparison with 0:
// 0xC1 against 'A' gives 65 - 65. Bytes are read unsigned to match the Latin-1 codes of
// sort_fold_char.
int narrow_strncmp_folded(const char* a, const char* b, int n)
{
    for (int i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca != cb)
            return sort_fold_char(ca) - sort_fold_char(cb);
        if (ca == 0)
            break;
    }
    return 0;
}

int sort_fold_char(TCHAR c)
{
    // Only Latin-1 letters fold; a wider character keeps its value, so it
    // never compares equal to a Latin-1 one.
    if (c < 0 || c > 0xFF)
        return c;
    // 'Z' is 90 and 'z' is 122, so 91 to 95 and 123 to 127 place these letters directly behind the
    // alphabet of their case.
    switch (c) {
    case 0xC5: return 91;  // Å
    case 0xC4: return 92;  // Ä
    case 0xD6: return 93;  // Ö
    case 0xC6: return 94;  // Æ
    case 0xD8: return 95;  // Ø
    case 0xE5: return 123; // å
    case 0xE4: return 124; // ä
    case 0xF6: return 125; // ö
    case 0xE6: return 126; // æ
    case 0xF8: return 127; // ø
    case 0xB0: return 129; // °
    case 0xDD: return 'Y';
    case 0xFD:
    case 0xFF: return 'y';
    default: break;
    }
    struct Range {
        TCHAR first, last, base;
    };
    // The ranges leave out the letters handled above, such as 0xC4 and 0xD6. 0xC9 lies in 0xC8 to
    // 0xCB and becomes 'E'; 0xC7 and 0xD1 lie in none and keep their values.
    static const Range ranges[] = {
        {0xC0, 0xC3, 'A'}, {0xC8, 0xCB, 'E'}, {0xCC, 0xCF, 'I'}, {0xD2, 0xD5, 'O'}, {0xD9, 0xDC, 'U'},
        {0xE0, 0xE3, 'a'}, {0xE8, 0xEB, 'e'}, {0xEC, 0xEF, 'i'}, {0xF2, 0xF5, 'o'}, {0xF9, 0xFC, 'u'},
    };
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last)
            return r.base;
    return c;
}

const TCHAR* wide_strchr(const TCHAR* s, TCHAR c)
{
    // A c of 0 finds the terminator, so the result is then not null.
    return std::wcschr(s, c);
}

const TCHAR* wide_strrchr(const TCHAR* s, TCHAR c)
{
    return std::wcsrchr(s, c);
}

const TCHAR* wide_strstr(const TCHAR* s, const TCHAR* find)
{
    return std::wcsstr(s, find);
}

const TCHAR* wide_strrstr(const TCHAR* s, const TCHAR* find)
{
    const TCHAR* last = nullptr;
    // The search resumes one character after each match, so overlapping matches count: "aa" in
    // "aaa" is found last at 1.
    for (const TCHAR* p = std::wcsstr(s, find); p != nullptr; p = std::wcsstr(p + 1, find)) {
        last = p;
        // An empty find matches at every position up to the terminator. Stopping there keeps p + 1
        // from running past the end.
        if (*p == 0)
            break;
    }
    return last;
}

const TCHAR* wide_strpbrk(const TCHAR* s, const TCHAR* set)
{
    return std::wcspbrk(s, set);
}

TCHAR* wide_strdup(const TCHAR* s)
{
    if (s == nullptr)
        return nullptr;
    size_t n = std::wcslen(s) + 1;
    // The array is left uninitialised because the copy fills all n slots, terminator included.
    auto copy = std::make_unique_for_overwrite<TCHAR[]>(n);
    std::wmemcpy(copy.get(), s, n);
    return copy.release(); // the caller's
}

BYTE* memdup(const void* data, int n)
{
    if (data == nullptr || n < 0)
        return nullptr;
    // For n = 0 one byte is allocated, so a null result means only a null data or a negative n.
    auto copy = std::make_unique_for_overwrite<BYTE[]>(n > 0 ? static_cast<size_t>(n) : 1);
    std::memcpy(copy.get(), data, static_cast<size_t>(n));
    return copy.release(); // the caller's
}

bool is_digit(TCHAR c)
{
    return c >= L'0' && c <= L'9';
}

bool is_hex_digit(TCHAR c)
{
    return is_digit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool is_space(TCHAR c)
{
    return (c >= 8 && c <= 13) || c == 32;
}

// value is left untouched when the result is false.
bool hex_digit_value(TCHAR c, int& value)
{
    if (is_digit(c))
        value = c - L'0';
    else if (c >= L'a' && c <= L'f')
        value = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F')
        value = c - L'A' + 10;
    else
        return false;
    return true;
}

unsigned int parse_hex(const TCHAR* s)
{
    if (s[0] == L'0' && (s[1] == L'x' || s[1] == L'X'))
        s += 2;
    unsigned int v = 0;
    int d;
    // Each digit shifts the value by 4 bits, so of more than eight digits the last eight remain:
    // "123456789" gives 0x23456789.
    for (; hex_digit_value(*s, d); ++s)
        v = (v << 4) | static_cast<unsigned int>(d);
    return v;
}

int wide_atoi(const TCHAR* s)
{
    return wide_atoi_n(s, -1);
}

int wide_atoi_n(const TCHAR* s, int n)
{
    // The sign counts towards n: "-12" with n = 2 gives -1. Nothing is read at or beyond the
    // limit, so a text cut by n needs no terminator.
    size_t limit = n < 0 ? SIZE_MAX : static_cast<size_t>(n);
    size_t i = 0;
    bool neg = false;
    if (i < limit && s[i] == L'-') {
        neg = true;
        ++i;
    }
    // Saturates instead of overflowing.
    long long max = neg ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long v = 0;
    for (; i < limit && is_digit(s[i]); ++i) {
        // v is at most 2147483648 before this step, so the product fits in long long. Further
        // digits are still read but leave v at max.
        v = v * 10 + (s[i] - L'0');
        if (v > max)
            v = max;
    }
    return static_cast<int>(neg ? -v : v);
}

double wide_atof(const TCHAR* s)
{
    bool neg = false;
    if (*s == L'-') {
        neg = true;
        ++s;
    }
    // Digits are gathered into an integer mantissa and scaled once, so that
    // short decimal texts convert exactly.
    double mantissa = 0;
    int frac_digits = 0;
    for (; is_digit(*s); ++s)
        mantissa = mantissa * 10 + (*s - L'0');
    // Fraction digits beyond double precision change nothing; skipping them
    // keeps the scale finite (a long fraction would otherwise give inf/inf).
    if (*s == L'.')
        for (++s; is_digit(*s); ++s) {
            // A skipped digit is not counted in frac_digits either, so mantissa and scale still
            // match.
            if (mantissa >= 1e18)
                continue;
            mantissa = mantissa * 10 + (*s - L'0');
            ++frac_digits;
        }
    double scale = 1;
    for (int i = 0; i < frac_digits; ++i)
        scale *= 10;
    // "-2.75" arrives here as mantissa 275 and scale 100; the sign is applied last.
    double v = mantissa / scale;
    return neg ? -v : v;
}

int wide_vsnprintf(TCHAR* buf, int size, const TCHAR* fmt, va_list args)
{
    if (size <= 0)
        return 0;
    // Each conversion grows by at most one character ("%s" -> "%ls").
    size_t fmt_len = std::wcslen(fmt);
    TCHAR local[256];
    std::unique_ptr<TCHAR[]> heap;
    TCHAR* wfmt = local;
    // A format of up to 127 characters fits the local array (2 * 127 + 1 = 255); a longer one goes
    // to the heap.
    if (2 * fmt_len + 1 > sizeof(local) / sizeof(local[0])) {
        heap = std::unique_ptr<TCHAR[]>(new (std::nothrow) TCHAR[2 * fmt_len + 1]);
        if (!heap) {
            buf[0] = 0;
            return -1;
        }
        wfmt = heap.get();
    }

    size_t o = 0;
    // In wide printf a plain "%s" takes a byte string, so "%-5s" is rewritten to "%-5ls". The
    // character after the flags and width is consumed here, so "%%s" keeps its literal percent
    // sign and an existing "%ls" stays as it is.
    for (size_t i = 0; i < fmt_len;) {
        TCHAR c = fmt[i++];
        wfmt[o++] = c;
        if (c != L'%')
            continue;
        while (i < fmt_len && (is_digit(fmt[i]) || fmt[i] == L'.' || fmt[i] == L'*' || fmt[i] == L'-' ||
                               fmt[i] == L' '))
            wfmt[o++] = fmt[i++];
        if (i < fmt_len) {
            if (fmt[i] == L's')
                wfmt[o++] = L'l';
            wfmt[o++] = fmt[i++];
        }
    }
    wfmt[o] = 0;

    buf[size - 1] = 0;
    // vswprintf returns a negative value when the text does not fit, not the length needed. The
    // last slot is set to 0 before and after the call, so buf ends within size either way.
    int r = std::vswprintf(buf, static_cast<size_t>(size), wfmt, args);
    buf[size - 1] = 0;
    return r;
}

int wide_snprintf(TCHAR* buf, int size, const TCHAR* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int r = wide_vsnprintf(buf, size, fmt, args);
    va_end(args);
    return r;
}
