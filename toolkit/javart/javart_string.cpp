// Natives of java/lang/String.
#include "toolkit/javart/javart_natives.h"
#include "toolkit/javart/javart_lang.h"
#include "toolkit/jvm/kojvm_class.h"

#include "lib/io/kofs.h"
#include "lib/unicode/kounicode.h"

#include <algorithm>
#include <iterator>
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

// ---- java/lang/String ------------------------------------------------------------------

// Pointers into a string's characters stay valid until the native
// allocates (a string, an array, an exception), returns or suspends: a
// native's allocation may collect and move every object.
std::uint16_t* chars(KoJvmRec* vm, const KoJvmCat1ValueUnion* p) { return ko_jvm_string_chars(vm, obj(p)); }
std::int32_t len(KoJvmRec* vm, const KoJvmCat1ValueUnion* p) { return ko_jvm_string_length(vm, obj(p)); }

// The case-mapping hooks that Character's registration installs; false
// (InternalError raised) when they are missing.
bool case_hooks(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread)
{
    if (vm->to_upper && vm->to_lower)
        return true;
    ko_ret_throw(vm, complete, thread, "java/lang/InternalError");
    return false;
}
std::uint16_t fold(KoJvmRec* vm, std::uint16_t c) { return vm->to_lower(vm->to_upper(c)); }

// The encodings String knows, named without regard to case (each character
// lowered by the toolkit); "UTF8" is not one of them. A null name is
// ISO-8859-1, as getBytes() encodes.
enum Encoding { kAscii, kLatin1, kUtf8, kUnknown };
Encoding encoding_of(KoJvmRec* vm, KoJvmObjectRec* name, bool* oom)
{
    *oom = false;
    if (!name)
        return kLatin1;
    char* n = ko_jvm_string_to_utf8(vm, name, nullptr);
    if (!n) {
        *oom = true;
        return kUnknown;
    }
    Encoding e = kUnknown;
    if (!ko_utf8_casecmp(n, -1, "US-ASCII", -1))
        e = kAscii;
    else if (!ko_utf8_casecmp(n, -1, "ISO-8859-1", -1) || !ko_utf8_casecmp(n, -1, "ISO-LATIN-1", -1))
        e = kLatin1;
    else if (!ko_utf8_casecmp(n, -1, "UTF-8", -1))
        e = kUtf8;
    ko_free(n);
    return e;
}
void raise_encoding(KoJvmRec* vm, bool oom, KoJvmCompletion complete, KoJvmThread* thread)
{
    if (oom)
        complete(nullptr, vm->oom, thread);
    else
        ko_javart_throw_loaded(vm, complete, thread, "java/io/UnsupportedEncodingException");
}

// Length of the UTF-8 sequence a lead byte begins (0 for a byte that cannot
// begin one: a continuation byte, 0xFE, 0xFF).
int utf8_length(unsigned lead)
{
    return lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : lead < 0xFC ? 5
                                                                                                   : lead < 0xFE ? 6 : 0;
}
int utf8_bytes(std::uint16_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }

// new String(bytes, off, n, enc): US-ASCII and Latin-1 take each byte as its
// character; UTF-8 is checked first (a lead byte that cannot begin a
// sequence, or a sequence cut off by the end, raises
// IndexOutOfBoundsException; continuation bytes are not examined), then
// each sequence becomes one character of the toolkit's decoder, its low 16
// bits.
KO_NATIVE(ko_jvm_java_lang_String_bytesToCharArray)
{
    U;
    KoJvmObjectRec* b = obj(args);
    std::int32_t off = args[1].i, n = args[2].i;
    if (!b) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    if (off < 0 || n < 0 || std::int64_t(off) + n > ko_jvm_length(b)) {
        ko_ret_throw(vm, complete, thread, "java/lang/IndexOutOfBoundsException");
        return;
    }
    bool oom;
    Encoding e = encoding_of(vm, obj(args + 3), &oom);
    if (e == kUnknown) {
        raise_encoding(vm, oom, complete, thread);
        return;
    }
    // p points into the byte array: the allocation may move the array, and
    // p is taken again after it.
    const unsigned char* p = ko_jvm_elements(b) + off;
    std::int32_t units = n;
    if (e == kUtf8) {
        units = 0;
        for (std::int32_t i = 0; i < n; ++units) {
            const int k = utf8_length(p[i]);
            if (k == 0 || k > n - i) {
                ko_ret_throw(vm, complete, thread, "java/lang/IndexOutOfBoundsException");
                return;
            }
            i += k;
        }
    }
    KoJvmObjectRec* a = ko_jvm_new_char_array(vm, units);
    if (!a) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    p = ko_jvm_elements(obj(args)) + off;
    std::uint16_t* out = reinterpret_cast<std::uint16_t*>(ko_jvm_elements(a));
    if (e == kUtf8) {
        for (std::int32_t i = 0, u = 0; i < n; ++u) {
            int k = 0;
            out[u] = static_cast<std::uint16_t>(ko_utf8_decode(p + i, std::size_t(n - i), &k));
            i += k;
        }
    } else {
        for (std::int32_t i = 0; i < n; ++i)
            out[i] = p[i];
    }
    ko_ret_ref(complete, thread, a);
}
// Bytes widened to characters with their sign: 0xFF becomes U+FFFF.
KO_NATIVE(ko_jvm_java_lang_String_bytesToChar)
{
    U;
    KoJvmObjectRec* dst = obj(args);
    KoJvmObjectRec* src = obj(args + 1);
    std::int32_t off = args[2].i, n = args[3].i;
    if (!dst || !src) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    if (off < 0 || n < 0 || std::int64_t(off) + n > ko_jvm_length(src) || std::uint32_t(n) > ko_jvm_length(dst)) {
        ko_ret_throw(vm, complete, thread, "java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    const std::int8_t* p = reinterpret_cast<const std::int8_t*>(ko_jvm_elements(src)) + off;
    std::uint16_t* out = reinterpret_cast<std::uint16_t*>(ko_jvm_elements(dst));
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint16_t>(static_cast<std::int16_t>(p[i]));
    ko_ret_void(complete, thread);
}
// US-ASCII and Latin-1: one byte a character, '?' beyond the set; UTF-8: 1,
// 2 or 3 bytes a character (a surrogate pair as two 3-byte sequences).
void encode(KoJvmRec* vm, Encoding e, KoJvmCat1ValueUnion* self, KoJvmCompletion complete, KoJvmThread* thread)
{
    KoJvmObjectRec* s = obj(self);
    const std::int32_t n = ko_jvm_string_length(vm, s);
    const std::uint16_t* c = ko_jvm_string_chars(vm, s);
    std::int32_t bytes = n;
    if (e == kUtf8)
        for (std::int32_t i = 0; i < n; ++i)
            bytes += utf8_bytes(c[i]) - 1;
    KoJvmObjectRec* a = ko_jvm_new_byte_array(vm, bytes); // s and c are stale from here on
    if (!a) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    unsigned char* out = ko_jvm_elements(a);
    c = ko_jvm_string_chars(vm, obj(self));
    const unsigned limit = e == kAscii ? 0x80 : 0x100;
    for (std::int32_t i = 0, k = 0; i < n; ++i)
        if (e == kUtf8)
            k += ko_utf8_encode(c[i], out + k, 3);
        else
            out[k++] = static_cast<unsigned char>(c[i] < limit ? c[i] : '?');
    ko_ret_ref(complete, thread, a);
}
KO_NATIVE(ko_jvm_java_lang_String_getBytes__Ljava_lang_String_2_3B)
{
    U;
    bool oom = false;
    Encoding e = encoding_of(vm, obj(args), &oom);
    if (e == kUnknown)
        raise_encoding(vm, oom, complete, thread);
    else
        encode(vm, e, self, complete, thread);
}
KO_NATIVE(ko_jvm_java_lang_String_getBytes___3B) { U; encode(vm, kLatin1, self, complete, thread); }
// Unit by unit: 1 or -1 at the first difference, else by the lengths.
KO_NATIVE(ko_jvm_java_lang_String_compareCharArrays)
{
    U;
    KoJvmObjectRec* a = obj(args);
    KoJvmObjectRec* b = obj(args + 1);
    if (!a || !b) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    std::uint32_t na = ko_jvm_length(a), nb = ko_jvm_length(b);
    const std::uint16_t* x = reinterpret_cast<const std::uint16_t*>(ko_jvm_elements(a));
    const std::uint16_t* y = reinterpret_cast<const std::uint16_t*>(ko_jvm_elements(b));
    for (std::uint32_t i = 0; i < na && i < nb; ++i)
        if (x[i] != y[i]) {
            ko_ret_int(complete, thread, x[i] > y[i] ? 1 : -1);
            return;
        }
    ko_ret_int(complete, thread, na < nb ? -1 : na > nb ? 1 : 0);
}
// Units match when they are equal, or their upper cases are, or their lower cases.
KO_NATIVE(ko_jvm_java_lang_String_equalsIgnoreCase)
{
    U;
    if (!args[0].ref) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    if (!case_hooks(vm, complete, thread))
        return;
    const std::int32_t n = len(vm, self);
    bool same = n == len(vm, args);
    const std::uint16_t* x = chars(vm, self);
    const std::uint16_t* y = chars(vm, args);
    for (std::int32_t i = 0; same && i < n; ++i)
        same = x[i] == y[i] || vm->to_upper(x[i]) == vm->to_upper(y[i]) || vm->to_lower(x[i]) == vm->to_lower(y[i]);
    ko_ret_int(complete, thread, same);
}
// The folded units (lower case of upper case) compared: 1 or -1 at the
// first difference, else by the lengths.
KO_NATIVE(ko_jvm_java_lang_String_compareToIgnoreCase)
{
    U;
    if (!args[0].ref) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    if (!case_hooks(vm, complete, thread))
        return;
    std::int32_t a = len(vm, self), b = len(vm, args);
    const std::uint16_t* x = chars(vm, self);
    const std::uint16_t* y = chars(vm, args);
    for (std::int32_t i = 0; i < a && i < b; ++i) {
        std::uint16_t p = fold(vm, x[i]), q = fold(vm, y[i]);
        if (p != q) {
            ko_ret_int(complete, thread, p > q ? 1 : -1);
            return;
        }
    }
    ko_ret_int(complete, thread, a < b ? -1 : a > b ? 1 : 0);
}
// regionMatches: false for a null other string or a region outside either
// string, true for a length of 0 or less; ignoring case, units match when
// their folded forms do.
bool region(KoJvmRec* vm, const std::uint16_t* a, std::int32_t alen, std::int32_t ao, const std::uint16_t* b,
            std::int32_t blen, std::int32_t bo, std::int32_t n, bool ignore)
{
    if (ao < 0 || bo < 0 || (n > 0 && (std::int64_t(ao) + n > alen || std::int64_t(bo) + n > blen)))
        return false;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint16_t x = a[ao + i], y = b[bo + i];
        if (x != y && !(ignore && vm->to_upper && fold(vm, x) == fold(vm, y)))
            return false;
    }
    return true;
}
KO_NATIVE(ko_jvm_java_lang_String_regionMatches__ILjava_lang_String_2IIZ)
{
    U;
    ko_ret_int(complete, thread, args[1].ref && region(vm, chars(vm, self), len(vm, self), args[0].i, chars(vm, args + 1),
                                                       len(vm, args + 1), args[2].i, args[3].i, false));
}
KO_NATIVE(ko_jvm_java_lang_String_regionMatches__ZILjava_lang_String_2IIZ)
{
    U;
    ko_ret_int(complete, thread, args[2].ref && region(vm, chars(vm, self), len(vm, self), args[1].i, chars(vm, args + 2),
                                                       len(vm, args + 2), args[3].i, args[4].i, args[0].i != 0));
}
KO_NATIVE(ko_jvm_java_lang_String_startsWith__Ljava_lang_String_2Z)
{
    U;
    if (!args[0].ref) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    const std::int32_t n = len(vm, args);
    ko_ret_int(complete, thread, n <= len(vm, self) && region(vm, chars(vm, self), len(vm, self), 0, chars(vm, args), n, 0, n, false));
}
KO_NATIVE(ko_jvm_java_lang_String_endsWith)
{
    U;
    if (!args[0].ref) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    const std::int32_t n = len(vm, args), m = len(vm, self);
    ko_ret_int(complete, thread, n <= m && region(vm, chars(vm, self), m, m - n, chars(vm, args), n, 0, n, false));
}
// s[0]*31^(n-1) + ... + s[n-1], wrapping as Java's int does.
KO_NATIVE(ko_jvm_java_lang_String_hashCode)
{
    U;
    std::uint32_t h = 0;
    const std::uint16_t* c = chars(vm, self);
    for (std::int32_t i = 0, n = len(vm, self); i < n; ++i)
        h = 31 * h + c[i];
    ko_ret_int(complete, thread, static_cast<std::int32_t>(h));
}
// indexOf(ch, from): a start beyond the length or negative raises
// StringIndexOutOfBoundsException.
KO_NATIVE(ko_jvm_java_lang_String_indexOf__III)
{
    U;
    const std::uint16_t* c = chars(vm, self);
    const std::int32_t n = len(vm, self);
    const std::uint32_t from = static_cast<std::uint32_t>(args[1].i);
    if (from > std::uint32_t(n)) {
        ko_ret_throw(vm, complete, thread, "java/lang/StringIndexOutOfBoundsException");
        return;
    }
    for (std::int32_t i = static_cast<std::int32_t>(from); i < n; ++i)
        if (c[i] == args[0].i) {
            ko_ret_int(complete, thread, i);
            return;
        }
    ko_ret_int(complete, thread, -1);
}
// lastIndexOf(ch, from): -1 for the empty string; a start beyond the length
// or negative raises StringIndexOutOfBoundsException; the search starts at
// the last character at most.
KO_NATIVE(ko_jvm_java_lang_String_lastIndexOf__III)
{
    U;
    const std::uint16_t* c = chars(vm, self);
    const std::int32_t n = len(vm, self);
    if (n == 0) {
        ko_ret_int(complete, thread, -1);
        return;
    }
    const std::uint32_t from = static_cast<std::uint32_t>(args[1].i);
    if (from > std::uint32_t(n)) {
        ko_ret_throw(vm, complete, thread, "java/lang/StringIndexOutOfBoundsException");
        return;
    }
    for (std::int32_t i = std::min<std::int32_t>(static_cast<std::int32_t>(from), n - 1); i >= 0; --i)
        if (c[i] == args[0].i) {
            ko_ret_int(complete, thread, i);
            return;
        }
    ko_ret_int(complete, thread, -1);
}
// indexOf(str, from): a negative start counts as 0; the empty string is
// found at the start while that is within the length.
KO_NATIVE(ko_jvm_java_lang_String_indexOf__Ljava_lang_String_2II)
{
    U;
    if (!args[0].ref) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    const std::uint16_t* c = chars(vm, self);
    const std::uint16_t* s = chars(vm, args);
    std::int32_t n = len(vm, self), m = len(vm, args);
    for (std::int32_t i = args[1].i < 0 ? 0 : args[1].i; i + m <= n; ++i)
        if (m == 0 || std::memcmp(c + i, s, std::size_t(m) * 2) == 0) {
            ko_ret_int(complete, thread, i);
            return;
        }
    ko_ret_int(complete, thread, -1);
}
// toLowerCase/toUpperCase map unit by unit through the toolkit's case table
// into a new string: no locale rules, no mappings that change the length.
void change_case(KoJvmRec* vm, KoJvmCat1ValueUnion* self, KoJvmCompletion complete, KoJvmThread* thread, int mapping)
{
    const std::int32_t n = len(vm, self);
    KoJvmObjectRec* r = ko_jvm_new_string(vm, n);
    if (!r) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    const std::uint16_t* in = chars(vm, self);
    std::uint16_t* out = ko_jvm_string_chars(vm, r);
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint16_t>(ko_unicode_to_case(in[i], mapping));
    ko_ret_ref(complete, thread, r);
}
KO_NATIVE(ko_jvm_java_lang_String_toLowerCase) { U; change_case(vm, self, complete, thread, 0); }
KO_NATIVE(ko_jvm_java_lang_String_toUpperCase) { U; change_case(vm, self, complete, thread, 1); }
// The symbol table doubles as the intern table: a symbol's string is made
// from its bytes the first time one is asked for, and stays its string (the
// collector keeps it alive and up to date as a root).
KO_NATIVE(ko_jvm_java_lang_String_intern)
{
    U;
    std::size_t n = 0;
    char* text = ko_jvm_string_to_modified_utf8(vm, obj(self), &n);
    KoJvmSymbol* s = text ? ko_jvm_intern(vm, text, n, false) : nullptr;
    ko_free(text);
    KoJvmObjectRec* r = s ? ko_jvm_symbol_string(vm, s) : nullptr;
    if (!r)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, r);
}

// ---- java/io/InputStreamReader and OutputStreamWriter ---------------------------------------

// One converter signature for decoders and encoders: (chars, start, chars
// available or room, out characters done, bytes, bytes available or room)
// -> bytes consumed or produced.
using Converter = std::int32_t (*)(std::uint16_t* chars, std::int32_t start, std::int32_t count, std::int32_t* done,
                                   unsigned char* bytes, std::int32_t byte_count);

std::int32_t decode_8bit(std::uint16_t* c, std::int32_t start, std::int32_t room, std::int32_t* done, unsigned char* b,
                         std::int32_t n)
{
    const std::int32_t k = room > 0 && n > 0 ? std::min(room, n) : 0;
    for (std::int32_t i = 0; i < k; ++i)
        c[start + i] = b[i];
    *done = k;
    return k;
}
// A sequence cut off by the end of the bytes is left for the next call.
std::int32_t decode_utf8(std::uint16_t* c, std::int32_t start, std::int32_t room, std::int32_t* done, unsigned char* b,
                         std::int32_t n)
{
    std::int32_t i = 0, made = 0;
    while (room > 0 && made < room && i < n) {
        int k = utf8_length(b[i]);
        if (k == 0)
            k = 1;
        if (k > n - i)
            break;
        int seq = 0;
        c[start + made++] = static_cast<std::uint16_t>(ko_utf8_decode(b + i, std::size_t(k), &seq));
        i += k;
    }
    *done = made;
    return i;
}
std::int32_t encode_limited(std::uint16_t* c, std::int32_t start, std::int32_t count, std::int32_t* done,
                            unsigned char* b, std::int32_t room, unsigned limit)
{
    const std::int32_t k = count > 0 && room > 0 ? std::min(count, room) : 0;
    for (std::int32_t i = 0; i < k; ++i)
        b[i] = static_cast<unsigned char>(c[start + i] < limit ? c[start + i] : '?');
    *done = k;
    return k;
}
std::int32_t encode_ascii(std::uint16_t* c, std::int32_t start, std::int32_t count, std::int32_t* done, unsigned char* b,
                          std::int32_t room)
{
    return encode_limited(c, start, count, done, b, room, 0x80);
}
std::int32_t encode_latin1(std::uint16_t* c, std::int32_t start, std::int32_t count, std::int32_t* done,
                           unsigned char* b, std::int32_t room)
{
    return encode_limited(c, start, count, done, b, room, 0x100);
}
// Stops before a character whose bytes do not fit.
std::int32_t encode_utf8(std::uint16_t* c, std::int32_t start, std::int32_t count, std::int32_t* done, unsigned char* b,
                         std::int32_t room)
{
    std::int32_t used = 0, k = 0;
    while (count > 0 && used < count && k + utf8_bytes(c[start + used]) <= room) {
        k += ko_utf8_encode(c[start + used], b + k, 3);
        ++used;
    }
    *done = used;
    return k;
}

struct EncodingRow {
    const char* name;
    Converter convert;
};
// Searched in order, names compared exactly.
const EncodingRow kDecoders[] = {{"US-ASCII", decode_8bit},
                                 {"ISO-8859-1", decode_8bit},
                                 {"ISO-LATIN-1", decode_8bit},
                                 {"UTF-8", decode_utf8},
                                 {"UTF8", decode_utf8}};
const EncodingRow kEncoders[] = {{"US-ASCII", encode_ascii},
                                 {"ISO-8859-1", encode_latin1},
                                 {"ISO-LATIN-1", encode_latin1},
                                 {"UTF-8", encode_utf8},
                                 {"UTF8", encode_utf8}};

// The field nativeEncoding (its handle the class's native data) holds the
// chosen converter's address.
KoJvmFieldRec* encoding_field(void* data) { return static_cast<KoJvmFieldRec*>(data); }

void init_encoding(KoJvmRec* vm, KoJvmCat1ValueUnion* self, KoJvmCat1ValueUnion* args, void* data,
                   const EncodingRow* rows, std::size_t count, Converter by_default, KoJvmCompletion complete,
                   KoJvmThread* thread)
{
    Converter chosen = by_default;
    if (KoJvmObjectRec* name = obj(args)) {
        char* n = ko_jvm_string_to_utf8(vm, name, nullptr);
        if (!n) {
            complete(nullptr, vm->oom, thread);
            return;
        }
        chosen = nullptr;
        for (std::size_t i = 0; i < count && !chosen; ++i)
            if (!std::strcmp(rows[i].name, n))
                chosen = rows[i].convert;
        ko_free(n);
        if (!chosen) {
            ko_javart_throw_loaded(vm, complete, thread, "java/io/UnsupportedEncodingException");
            return;
        }
    }
    ko_jvm_set_field_pointer(vm, obj(self), encoding_field(data), reinterpret_cast<void*>(chosen));
    ko_ret_void(complete, thread);
}
KO_NATIVE(ko_jvm_java_io_InputStreamReader_initEncoding)
{
    U;
    init_encoding(vm, self, args, data, kDecoders, std::size(kDecoders), decode_8bit, complete, thread);
}
KO_NATIVE(ko_jvm_java_io_OutputStreamWriter_initEncoding)
{
    U;
    init_encoding(vm, self, args, data, kEncoders, std::size(kEncoders), encode_latin1, complete, thread);
}
// The converter and the checked ranges of a convert call; null when it threw.
Converter converter_for(KoJvmRec* vm, KoJvmCat1ValueUnion* self, void* data, KoJvmObjectRec* chars, std::int32_t off,
                        std::int32_t n, KoJvmObjectRec* bytes, std::int32_t byte_count, bool check_bytes,
                        KoJvmCompletion complete, KoJvmThread* thread)
{
    auto convert = reinterpret_cast<Converter>(ko_jvm_get_field_pointer(vm, obj(self), encoding_field(data)));
    if (!convert || !chars || !bytes) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return nullptr;
    }
    if (off < 0 || n < 0 || std::int64_t(off) + n > ko_jvm_length(chars) ||
        (check_bytes && (byte_count < 0 || std::uint32_t(byte_count) > ko_jvm_length(bytes)))) {
        ko_ret_throw(vm, complete, thread, "java/lang/ArrayIndexOutOfBoundsException");
        return nullptr;
    }
    return convert;
}
// The result: characters in the high 32 bits, bytes in the low ones.
std::int64_t counts(std::int32_t chars, std::int32_t bytes)
{
    return static_cast<std::int64_t>((std::uint64_t(std::uint32_t(chars)) << 32) | std::uint32_t(bytes));
}
// convert(chars, offset, length, bytes, byteCount): decodes at most
// byteCount bytes from the start of bytes into at most length characters.
KO_NATIVE(ko_jvm_java_io_InputStreamReader_convert)
{
    U;
    KoJvmObjectRec* c = obj(args);
    KoJvmObjectRec* b = obj(args + 3);
    Converter convert = converter_for(vm, self, data, c, args[1].i, args[2].i, b, args[4].i, true, complete, thread);
    if (!convert)
        return;
    std::int32_t made = 0;
    const std::int32_t used = convert(reinterpret_cast<std::uint16_t*>(ko_jvm_elements(c)), args[1].i, args[2].i, &made,
                                      ko_jvm_elements(b), args[4].i);
    ko_ret_long(complete, thread, counts(made, used));
}
// convert(chars, offset, length, bytes): encodes as many of the length
// characters as fit into bytes.
KO_NATIVE(ko_jvm_java_io_OutputStreamWriter_convert)
{
    U;
    KoJvmObjectRec* c = obj(args);
    KoJvmObjectRec* b = obj(args + 3);
    Converter convert = converter_for(vm, self, data, c, args[1].i, args[2].i, b, 0, false, complete, thread);
    if (!convert)
        return;
    std::int32_t used = 0;
    const std::int32_t made = convert(reinterpret_cast<std::uint16_t*>(ko_jvm_elements(c)), args[1].i, args[2].i, &used,
                                      ko_jvm_elements(b), static_cast<std::int32_t>(ko_jvm_length(b)));
    ko_ret_long(complete, thread, counts(used, made));
}
// The name of the first encoder row with the writer's converter.
KO_NATIVE(ko_jvm_java_io_OutputStreamWriter_getEncoding)
{
    U;
    auto convert = reinterpret_cast<Converter>(ko_jvm_get_field_pointer(vm, obj(self), encoding_field(data)));
    for (const EncodingRow& row : kEncoders)
        if (row.convert == convert) {
            ko_ret_string(vm, complete, thread, row.name);
            return;
        }
    ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
}

#undef U

} // namespace

// Native tables, in class-file order of each class's native methods.
#define X ko_jvm_unprovided_native
const KoJvmNative kString[18] = {
    ko_jvm_java_lang_String_bytesToCharArray,
    ko_jvm_java_lang_String_bytesToChar,
    ko_jvm_java_lang_String_getBytes__Ljava_lang_String_2_3B,
    ko_jvm_java_lang_String_getBytes___3B,
    ko_jvm_java_lang_String_compareCharArrays,
    ko_jvm_java_lang_String_equalsIgnoreCase,
    ko_jvm_java_lang_String_compareToIgnoreCase,
    ko_jvm_java_lang_String_regionMatches__ILjava_lang_String_2IIZ,
    ko_jvm_java_lang_String_regionMatches__ZILjava_lang_String_2IIZ,
    ko_jvm_java_lang_String_startsWith__Ljava_lang_String_2Z,
    ko_jvm_java_lang_String_endsWith,
    ko_jvm_java_lang_String_hashCode,
    ko_jvm_java_lang_String_indexOf__III,
    ko_jvm_java_lang_String_lastIndexOf__III,
    ko_jvm_java_lang_String_indexOf__Ljava_lang_String_2II,
    ko_jvm_java_lang_String_toLowerCase,
    ko_jvm_java_lang_String_toUpperCase,
    ko_jvm_java_lang_String_intern,
};

// getEncoding of the reader is not provided.
const KoJvmNative kInputStreamReader[3] = {
    ko_jvm_java_io_InputStreamReader_initEncoding,
    ko_jvm_java_io_InputStreamReader_convert,
    X,
};
const KoJvmNative kOutputStreamWriter[3] = {
    ko_jvm_java_io_OutputStreamWriter_initEncoding,
    ko_jvm_java_io_OutputStreamWriter_convert,
    ko_jvm_java_io_OutputStreamWriter_getEncoding,
};
#undef X
