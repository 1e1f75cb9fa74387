#include "common/misc/xr_utf8.h"

#include <cstring>
#include <cwchar>
#include <memory>

#include "common/container/xr_bytearray.h"
#include "common/container/xr_string.h"

namespace {

// Decodes one sequence of at most avail units at p (avail >= 1). Returns the
// units consumed; ok is false for invalid input, c is then the replacement
// character (a lone continuation byte: the byte itself). A unit above 0xFF is
// invalid. Never reads a unit behind one
// that ends the sequence, so a terminator is never passed.
template <class Unit>
size_t decode_seq(const Unit* p, size_t avail, unsigned int& c, bool& ok)
{
    ok = false;
    c = XrUTF8::replacement_char;
    unsigned int b0 = p[0];
    if (b0 > 0xFF)
        return 1;
    if (b0 < 0x80) {
        c = b0;
        ok = true;
        return 1;
    }
    size_t need;
    unsigned int v;
    if (b0 < 0xC0) {
        // A continuation byte without a lead: invalid, but the one-character
        // reader hands it back unchanged.
        c = b0;
        return 1;
    } else if (b0 < 0xE0) {
        need = 2;
        v = b0 & 0x1F;
    } else if (b0 < 0xF0) {
        need = 3;
        v = b0 & 0x0F;
    } else if (b0 < 0xF8) {
        need = 4; // leads above F4 give values above max_char: read over
        v = b0 & 0x07;
    } else {
        return 1;
    }
    size_t n = 1;
    for (; n < need; ++n) {
        if (n >= avail)
            return n;
        unsigned int b = p[n];
        if ((b & ~0x3Fu) != 0x80)
            return n;
        v = (v << 6) | (b & 0x3F);
    }
    if (v > XrUTF8::max_char)
        return n;
    c = v;
    ok = true;
    return n;
}

template <class Unit>
unsigned int read_one(const Unit*& in)
{
    unsigned int c;
    bool ok;
    in += decode_seq(in, SIZE_MAX, c, ok);
    return c;
}

template <class Unit>
void write_one(unsigned int c, Unit*& out)
{
    if (c > XrUTF8::max_char)
        c = XrUTF8::replacement_char;
    if (c < 0x80) {
        *out++ = static_cast<Unit>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<Unit>(0xC0 | (c >> 6));
        *out++ = static_cast<Unit>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<Unit>(0xE0 | (c >> 12));
        *out++ = static_cast<Unit>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<Unit>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<Unit>(0xF0 | (c >> 18));
        *out++ = static_cast<Unit>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<Unit>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<Unit>(0x80 | (c & 0x3F));
    }
}

int encoded_length(unsigned int c)
{
    if (c > XrUTF8::max_char)
        c = XrUTF8::replacement_char;
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

unsigned int XrUTF8::next_char(const TCHAR* text, int len, int& i)
{
    const unsigned int c = static_cast<unsigned int>(text[i++]);
    if (is_high_surrogate(c) && (len < 0 ? text[i] != 0 : i < len)) {
        const unsigned int low = static_cast<unsigned int>(text[i]);
        if (is_low_surrogate(low)) {
            ++i;
            return join_surrogates(c, low);
        }
    }
    return c;
}

bool XrUTF8::encode_utf8(const wchar_t* str, int len, XrByteArray& out)
{
    if (len < 0)
        len = static_cast<int>(std::wcslen(str));
    for (int i = 0; i < len;) {
        const unsigned int c = next_char(str, len, i);
        if (c > max_char)
            return false;
        BYTE bytes[max_sequence];
        BYTE* end = bytes;
        write_one(c, end);
        for (BYTE* p = bytes; p < end; ++p)
            if (!out.append_byte(*p))
                return false;
    }
    return true;
}

bool XrUTF8::decode_utf8(const BYTE* str, int len, XrString& out)
{
    if (len < 0)
        len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(str)));
    if (len == 0)
        return true;
    // The text cannot outgrow a string: reserve only what fits, and stop
    // with an error when the string is full.
    int room = XrString::max_length - out.length();
    if (static_cast<long>(len) + 2L * out.length() + 3 <= XrString::max_length + 2)
        out.reserve(len);

    const BYTE* p = str;
    const BYTE* end = str + len;
    constexpr int chunk_size = 256;
    TCHAR chunk[chunk_size];
    int n = 0;
    bool ok = true;
    while (p < end) {
        unsigned int c;
        p += decode_seq(p, static_cast<size_t>(end - p), c, ok);
        if (!ok)
            break;
        if (c == 0)
            continue; // a 0 byte would end the text; it is left out
        // A surrogate pair written as two sequences is the one character.
        if (is_low_surrogate(c) && n > 0 && is_high_surrogate(static_cast<unsigned int>(chunk[n - 1]))) {
            chunk[n - 1] = static_cast<TCHAR>(join_surrogates(static_cast<unsigned int>(chunk[n - 1]), c));
            continue;
        }
        if (room == 0) {
            ok = false;
            break;
        }
        --room;
        if (n == chunk_size) {
            // The last character stays: a low surrogate may join it.
            out.append(chunk, n - 1);
            chunk[0] = chunk[n - 1];
            n = 1;
        }
        chunk[n++] = static_cast<TCHAR>(c);
    }
    out.append(chunk, n);
    return ok;
}

unsigned int XrUTF8::read_utf8(const BYTE*& in)
{
    return read_one(in);
}

unsigned int XrUTF8::read_utf8(const unsigned short*& in)
{
    return read_one(in);
}

void XrUTF8::write_utf8(unsigned int c, BYTE*& out)
{
    write_one(c, out);
}

void XrUTF8::write_utf8(unsigned int c, unsigned short*& out)
{
    write_one(c, out);
}

int XrUTF8::utf8_length(const BYTE* str)
{
    int n = 0;
    while (*str != 0) {
        read_utf8(str);
        ++n;
    }
    return n;
}

int XrUTF8::utf8_byte_length(const XrString& str)
{
    int n = 0;
    const TCHAR* text = str.c_str();
    for (int i = 0; text[i] != 0;)
        n += encoded_length(next_char(text, -1, i));
    return n;
}

int XrUTF8::utf8_to_wide_alloc(const BYTE* str, TCHAR** out)
{
    int n = str != nullptr ? utf8_length(str) : 0;
    auto w = std::make_unique_for_overwrite<TCHAR[]>(static_cast<size_t>(n) + 1);
    for (int i = 0; i < n; ++i)
        w[i] = static_cast<TCHAR>(read_utf8(str));
    w[n] = 0;
    *out = w.release(); // the caller's to delete[]
    return n;
}

int XrUTF8::wide_to_utf8_alloc(const XrString& str, BYTE** out)
{
    int n = utf8_byte_length(str);
    auto b = std::make_unique_for_overwrite<BYTE[]>(static_cast<size_t>(n) + 1);
    BYTE* o = b.get();
    const TCHAR* text = str.c_str();
    for (int i = 0; text[i] != 0;)
        write_utf8(next_char(text, -1, i), o);
    *o = 0;
    *out = b.release(); // the caller's to delete[]
    return n;
}

bool XrUTF8::is_valid_utf8(const BYTE* str, int len)
{
    if (len < 0)
        len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(str)));
    const BYTE* end = str + len;
    while (str < end) {
        unsigned int c;
        bool ok;
        str += decode_seq(str, static_cast<size_t>(end - str), c, ok);
        if (!ok)
            return false;
    }
    return true;
}
