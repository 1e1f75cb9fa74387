// Natives of java/lang/String.
#include "toolkit/javart/javart_natives.h"
#include "toolkit/javart/javart_lang.h"
#include "toolkit/jvm/kojvm_class.h"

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

// ---- java/lang/String ------------------------------------------------------------------

// Pointers into a string's characters stay valid until the native returns or
// suspends: its allocation never collects (when the youngest generation is
// full it takes room in an older one and asks for a collection at the next
// safe point).
std::uint16_t* chars(KoJvmRec* vm, const KoJvmCat1ValueUnion* p) { return ko_jvm_string_chars(vm, obj(p)); }
std::int32_t len(KoJvmRec* vm, const KoJvmCat1ValueUnion* p) { return ko_jvm_string_length(vm, obj(p)); }
std::uint16_t lower(std::uint16_t c) { return static_cast<std::uint16_t>(ko_unicode_to_case(c, 0)); }
std::uint16_t upper(std::uint16_t c) { return static_cast<std::uint16_t>(ko_unicode_to_case(c, 1)); }

// String.regionMatches: false for a region outside either string. Ignoring
// case, two characters match when their upper cases match or the lower
// cases of those do (for letters whose upper case is shared, as Java does).
bool region(const std::uint16_t* a, std::int32_t alen, std::int32_t ao, const std::uint16_t* b, std::int32_t blen,
            std::int32_t bo, std::int32_t n, bool ignore)
{
    if (ao < 0 || bo < 0 || std::int64_t(ao) + n > alen || std::int64_t(bo) + n > blen)
        return false;
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint16_t x = a[ao + i], y = b[bo + i];
        if (x == y)
            continue;
        if (!ignore || (upper(x) != upper(y) && lower(upper(x)) != lower(upper(y))))
            return false;
    }
    return true;
}

// Raises an exception of a class that may still have to be loaded (a class
// of the library's jar): the native completes once the class is there.
void load_and_throw_done(KoJvmClassRec* c, KoJvmObjectRec* e, void* data)
{
    KoJvmThread* t = static_cast<KoJvmThread*>(data);
    KoJvmRec* vm = t->vm;
    if (c)
        e = ko_jvm_new_exception(vm, t, c, nullptr);
    else if (!e)
        e = ko_jvm_new_known(vm, KO_K_NoClassDefFoundError);
    ko_jvm_native_complete(nullptr, e, t);
}
void throw_loading(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread, const char* name)
{
    if (KoJvmClassRec* c = ko_jvm_find_class(vm, name, std::strlen(name))) {
        if (c->state != KO_JVM_CLASS_LOADED) {
            complete(nullptr, ko_jvm_new_exception(vm, thread, c, nullptr), thread);
            return;
        }
    }
    ko_jvm_load_class_async(thread, name, 0, true, load_and_throw_done, thread);
}

// Encodings of String's byte conversions, named without regard to case;
// a null name is the default, UTF-8.
enum Encoding { kAscii, kLatin1, kUtf8, kUnknown };
Encoding encoding_of(KoJvmRec* vm, KoJvmObjectRec* name, bool* oom)
{
    *oom = false;
    if (!name)
        return kUtf8;
    char* n = ko_jvm_string_to_utf8(vm, name, nullptr);
    if (!n) {
        *oom = true;
        return kUnknown;
    }
    for (char* p = n; *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    Encoding e = kUnknown;
    if (!std::strcmp(n, "us-ascii") || !std::strcmp(n, "ascii"))
        e = kAscii;
    else if (!std::strcmp(n, "iso-8859-1") || !std::strcmp(n, "iso-latin-1") || !std::strcmp(n, "iso8859_1") ||
             !std::strcmp(n, "latin1"))
        e = kLatin1;
    else if (!std::strcmp(n, "utf-8") || !std::strcmp(n, "utf8"))
        e = kUtf8;
    ko_free(n);
    return e;
}

// Decodes UTF-8 into UTF-16 units (out may be null to count them). A
// malformed sequence becomes one U+FFFD per maximal invalid prefix, and
// decoding resumes at the byte that broke it; code points above U+FFFF
// become surrogate pairs.
std::int32_t decode_utf8(const unsigned char* p, std::int32_t n, std::uint16_t* out)
{
    std::int32_t u = 0;
    auto put = [&](std::uint32_t c) {
        if (c > 0xFFFF) {
            c -= 0x10000;
            if (out) {
                out[u] = static_cast<std::uint16_t>(0xD800 + (c >> 10));
                out[u + 1] = static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF));
            }
            u += 2;
        } else {
            if (out)
                out[u] = static_cast<std::uint16_t>(c);
            ++u;
        }
    };
    for (std::int32_t i = 0; i < n;) {
        unsigned b = p[i];
        if (b < 0x80) {
            put(b);
            ++i;
            continue;
        }
        int need;
        unsigned lo = 0x80, hi = 0xBF;
        std::uint32_t c;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            c = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            c = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            put(0xFFFD);
            ++i;
            continue;
        }
        std::int32_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= n || p[j] < lo || p[j] > hi) {
                ok = false;
                break;
            }
            c = (c << 6) | (p[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        // An encoded surrogate is taken whole and replaced like a bad sequence.
        put(ok && !(c >= 0xD800 && c <= 0xDFFF) ? c : 0xFFFD);
        i = j;
    }
    return u;
}

// Encodes UTF-16 units (out may be null to count the bytes). A surrogate
// pair is one character; a lone surrogate, or a character the encoding
// cannot map, becomes '?'.
std::int32_t encode_units(Encoding e, const std::uint16_t* c, std::int32_t n, unsigned char* out)
{
    std::int32_t k = 0;
    auto put = [&](unsigned v) {
        if (out)
            out[k] = static_cast<unsigned char>(v);
        ++k;
    };
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint32_t ch = c[i];
        bool pair = ch >= 0xD800 && ch <= 0xDBFF && i + 1 < n && c[i + 1] >= 0xDC00 && c[i + 1] <= 0xDFFF;
        bool lone = !pair && ch >= 0xD800 && ch <= 0xDFFF;
        if (pair) {
            ch = 0x10000 + ((ch - 0xD800) << 10) + (c[i + 1] - 0xDC00);
            ++i;
        }
        if (e != kUtf8) {
            put(ch < (e == kAscii ? 0x80u : 0x100u) ? ch : '?');
        } else if (lone) {
            put('?');
        } else if (ch < 0x80) {
            put(ch);
        } else if (ch < 0x800) {
            put(0xC0 | (ch >> 6));
            put(0x80 | (ch & 0x3F));
        } else if (ch < 0x10000) {
            put(0xE0 | (ch >> 12));
            put(0x80 | ((ch >> 6) & 0x3F));
            put(0x80 | (ch & 0x3F));
        } else {
            put(0xF0 | (ch >> 18));
            put(0x80 | ((ch >> 12) & 0x3F));
            put(0x80 | ((ch >> 6) & 0x3F));
            put(0x80 | (ch & 0x3F));
        }
    }
    return k;
}

// new String(bytes, off, n, enc): an unknown encoding raises
// UnsupportedEncodingException; US-ASCII maps bytes above 0x7F to U+FFFD.
KO_NATIVE(String_bytesToCharArray)
{
    U;
    KoJvmObjectRec* b = obj(args);
    std::int32_t off = args[1].i, n = args[2].i;
    if (!b) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    if (off < 0 || n < 0 || std::int64_t(off) + n > ko_jvm_length(b)) {
        ko_ret_throw(vm, complete, thread, "java/lang/StringIndexOutOfBoundsException");
        return;
    }
    bool oom;
    Encoding e = encoding_of(vm, obj(args + 3), &oom);
    if (e == kUnknown) {
        if (oom)
            complete(nullptr, vm->oom, thread);
        else
            throw_loading(vm, complete, thread, "java/io/UnsupportedEncodingException");
        return;
    }
    // Counted first, then decoded into the new array. p points into the byte
    // array: allocation does not collect, so it stays valid in between.
    const unsigned char* p = ko_jvm_elements(b) + off;
    std::int32_t units = e == kUtf8 ? decode_utf8(p, n, nullptr) : n;
    KoJvmObjectRec* a = ko_jvm_new_char_array(vm, units);
    if (!a) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    std::uint16_t* out = reinterpret_cast<std::uint16_t*>(ko_jvm_elements(a));
    if (e == kUtf8)
        decode_utf8(p, n, out);
    else
        for (std::int32_t i = 0; i < n; ++i)
            out[i] = static_cast<std::uint16_t>(e == kAscii && p[i] >= 0x80 ? 0xFFFD : p[i]);
    ko_ret_ref(complete, thread, a);
}
// Bytes widened to characters without sign: 0xFF is U+00FF.
KO_NATIVE(String_bytesToChar)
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
    const unsigned char* p = ko_jvm_elements(src) + off;
    std::uint16_t* out = reinterpret_cast<std::uint16_t*>(ko_jvm_elements(dst));
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = p[i];
    ko_ret_void(complete, thread);
}
// getBytes(String) with the encoding argument, getBytes() in the default UTF-8.
KO_NATIVE(String_getBytes)
{
    U;
    KoJvmMethodRec* m = thread->native_method;
    bool named = m && ko_sym_len(ko_sym(m->desc)) > 4;
    bool oom = false;
    Encoding e = named ? encoding_of(vm, obj(args), &oom) : kUtf8;
    if (e == kUnknown) {
        if (oom)
            complete(nullptr, vm->oom, thread);
        else
            throw_loading(vm, complete, thread, "java/io/UnsupportedEncodingException");
        return;
    }
    KoJvmObjectRec* s = obj(self);
    std::int32_t n = ko_jvm_string_length(vm, s);
    std::int32_t bytes = encode_units(e, ko_jvm_string_chars(vm, s), n, nullptr);
    KoJvmObjectRec* a = ko_jvm_new_byte_array(vm, bytes);
    if (!a) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    encode_units(e, ko_jvm_string_chars(vm, s), n, ko_jvm_elements(a));
    ko_ret_ref(complete, thread, a);
}
// compareTo: the difference of the first differing UTF-16 units, else of the
// lengths; no locale collation.
KO_NATIVE(String_compareCharArrays)
{
    U;
    KoJvmObjectRec* a = obj(args);
    KoJvmObjectRec* b = obj(args + 1);
    std::uint32_t na = ko_jvm_length(a), nb = ko_jvm_length(b);
    const std::uint16_t* x = reinterpret_cast<const std::uint16_t*>(ko_jvm_elements(a));
    const std::uint16_t* y = reinterpret_cast<const std::uint16_t*>(ko_jvm_elements(b));
    for (std::uint32_t i = 0; i < na && i < nb; ++i) {
        if (x[i] != y[i]) {
            ko_ret_int(complete, thread, int(x[i]) - int(y[i]));
            return;
        }
    }
    ko_ret_int(complete, thread, static_cast<std::int32_t>(na) - static_cast<std::int32_t>(nb));
}
// equalsIgnoreCase(null) is false, not a NullPointerException.
KO_NATIVE(String_equalsIgnoreCase)
{
    U;
    if (!args[0].ref) {
        ko_ret_int(complete, thread, 0);
        return;
    }
    std::int32_t a = len(vm, self), b = len(vm, args);
    ko_ret_int(complete, thread, a == b && region(chars(vm, self), a, 0, chars(vm, args), b, 0, a, true));
}
// Compares the lower case of each unit's upper case, as Java does, so that
// the order agrees with equalsIgnoreCase.
KO_NATIVE(String_compareToIgnoreCase)
{
    U;
    std::int32_t a = len(vm, self), b = len(vm, args);
    const std::uint16_t* x = chars(vm, self);
    const std::uint16_t* y = chars(vm, args);
    for (std::int32_t i = 0; i < a && i < b; ++i) {
        std::uint16_t p = lower(upper(x[i])), q = lower(upper(y[i]));
        if (p != q) {
            ko_ret_int(complete, thread, int(p) - int(q));
            return;
        }
    }
    ko_ret_int(complete, thread, a - b);
}
// A null other string raises NullPointerException; a region out of range is false.
KO_NATIVE(String_regionMatches)
{
    U;
    if (!args[1].ref) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    ko_ret_int(complete, thread, region(chars(vm, self), len(vm, self), args[0].i, chars(vm, args + 1), len(vm, args + 1),
                                        args[2].i, args[3].i, false));
}
KO_NATIVE(String_regionMatchesCase)
{
    U;
    if (!args[2].ref) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    ko_ret_int(complete, thread, region(chars(vm, self), len(vm, self), args[1].i, chars(vm, args + 2), len(vm, args + 2),
                                        args[3].i, args[4].i, args[0].i != 0));
}
KO_NATIVE(String_startsWith)
{
    U;
    if (!args[0].ref) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    std::int32_t n = len(vm, args);
    ko_ret_int(complete, thread, region(chars(vm, self), len(vm, self), 0, chars(vm, args), n, 0, n, false));
}
KO_NATIVE(String_endsWith)
{
    U;
    if (!args[0].ref) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    std::int32_t n = len(vm, args), m = len(vm, self);
    ko_ret_int(complete, thread, region(chars(vm, self), m, m - n, chars(vm, args), n, 0, n, false));
}
// s[0]*31^(n-1) + ... + s[n-1], wrapping as Java's int does.
KO_NATIVE(String_hashCode)
{
    U;
    std::uint32_t h = 0;
    const std::uint16_t* c = chars(vm, self);
    for (std::int32_t i = 0, n = len(vm, self); i < n; ++i)
        h = 31 * h + c[i];
    ko_ret_int(complete, thread, static_cast<std::int32_t>(h));
}
// indexOf(ch, from): a negative start counts from 0, a start past the end
// finds nothing. Only 16-bit characters match (no supplementary code points).
KO_NATIVE(String_indexOfChar)
{
    U;
    const std::uint16_t* c = chars(vm, self);
    std::int32_t n = len(vm, self);
    for (std::int32_t i = args[1].i < 0 ? 0 : args[1].i; i < n; ++i)
        if (c[i] == args[0].i) {
            ko_ret_int(complete, thread, i);
            return;
        }
    ko_ret_int(complete, thread, -1);
}
KO_NATIVE(String_lastIndexOfChar)
{
    U;
    const std::uint16_t* c = chars(vm, self);
    std::int32_t n = len(vm, self);
    for (std::int32_t i = args[1].i >= n ? n - 1 : args[1].i; i >= 0; --i)
        if (c[i] == args[0].i) {
            ko_ret_int(complete, thread, i);
            return;
        }
    ko_ret_int(complete, thread, -1);
}
// The empty string is found at the start (clamped to 0) while that lies
// within the string; for a start past the end the answer is -1, where Java
// answers the length.
KO_NATIVE(String_indexOfString)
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
// toLowerCase/toUpperCase map unit by unit through the toolkit's case table:
// no locale rules, no mappings that change the length (sharp s stays), and
// always a new string, where Java may answer the string itself.
void change_case(KoJvmRec* vm, KoJvmCat1ValueUnion* self, KoJvmCompletion complete, KoJvmThread* thread, int mapping)
{
    KoJvmObjectRec* s = obj(self);
    std::int32_t n = ko_jvm_string_length(vm, s);
    // Kept in a handle across the allocation, the way every native holds an
    // object over a call that might collect.
    int mark = ko_jvm_push_handle(vm, &s);
    KoJvmObjectRec* r = ko_jvm_new_string(vm, n);
    ko_jvm_pop_handles(vm, mark);
    if (!r) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    const std::uint16_t* in = ko_jvm_string_chars(vm, s);
    std::uint16_t* out = ko_jvm_string_chars(vm, r);
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint16_t>(ko_unicode_to_case(in[i], mapping));
    ko_ret_ref(complete, thread, r);
}
KO_NATIVE(String_toLowerCase) { U; change_case(vm, self, complete, thread, 0); }
KO_NATIVE(String_toUpperCase) { U; change_case(vm, self, complete, thread, 1); }
// The symbol table doubles as the intern table: the first string interned
// under a text becomes the symbol's string, which the collector keeps alive
// and up to date as a root.
KO_NATIVE(String_intern)
{
    U;
    std::size_t n = 0;
    char* text = ko_jvm_string_to_utf8(vm, obj(self), &n);
    KoJvmSymbol* s = text ? ko_jvm_intern(vm, text, n, false) : nullptr;
    ko_free(text);
    if (!s) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    if (!s->string)
        s->string = self->ref;
    ko_ret_ref(complete, thread, ko_obj(s->string));
}

#undef U

} // namespace

// Native tables, in class-file order of each class's native methods.
#define X ko_jvm_unprovided_native
const KoJvmNative kString[18] = {String_bytesToCharArray, String_bytesToChar, String_getBytes, String_getBytes, String_compareCharArrays,
                               String_equalsIgnoreCase, String_compareToIgnoreCase, String_regionMatches,
                               String_regionMatchesCase, String_startsWith, String_endsWith, String_hashCode,
                               String_indexOfChar, String_lastIndexOfChar, String_indexOfString, String_toLowerCase,
                               String_toUpperCase, String_intern};
#undef X
