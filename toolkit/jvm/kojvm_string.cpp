// Java strings: creation from UTF-8, their characters and conversion back to
// UTF-8.
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

#include "lib/unicode/kounicode.h"

#include <cstring>

// A string with a char array of its own. The array stays in a handle while
// the string is made: inside a native that allocation may collect.
KoJvmObjectRec* ko_jvm_new_string(KoJvmRec* vm, std::int32_t length)
{
    KoJvmObjectRec* chars = ko_jvm_new_char_array(vm, length);
    if (!chars)
        return nullptr;
    const int mark = ko_jvm_push_handle(vm, &chars);
    KoJvmObjectRec* s = ko_jvm_new_object(vm, vm->known[KO_K_String]);
    ko_jvm_pop_handles(vm, mark);
    if (!s)
        return nullptr;
    chars->flags |= KO_JVM_OBJECT_F_STRING;
    s->flags |= KO_JVM_OBJECT_F_STRING;
    ko_jvm_store_ref(vm, s, reinterpret_cast<KoRef*>(reinterpret_cast<unsigned char*>(s) + vm->string_chars_offset),
                     chars);
    return s;
}

namespace {

// The UTF-16 units (1 or 2) of the character at b into out (null: only
// counted); *taken receives the bytes it used. A character beyond U+FFFF
// becomes a surrogate pair; one beyond U+10FFFF (a 5- or 6-byte form)
// becomes U+FFFD. Encoded surrogates, the class files' form of such a
// character, pass unchanged as single units, and so does a byte the decoder
// cannot take.
inline int utf8_units(const unsigned char* b, std::size_t left, std::size_t* taken, std::uint16_t* out)
{
    if (b[0] < 0x80) {
        *taken = 1;
        if (out)
            out[0] = b[0];
        return 1;
    }
    int n = 0;
    std::int32_t c = ko_utf8_decode(b, left, &n);
    *taken = n > 0 ? std::size_t(n) : 1;
    if (c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x10000) {
        if (out)
            out[0] = static_cast<std::uint16_t>(c);
        return 1;
    }
    if (out) {
        c -= 0x10000;
        out[0] = static_cast<std::uint16_t>(0xD800 + (c >> 10));
        out[1] = static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF));
    }
    return 2;
}

inline bool is_high_surrogate(std::uint16_t u) { return u >= 0xD800 && u < 0xDC00; }
inline bool is_low_surrogate(std::uint16_t u) { return u >= 0xDC00 && u < 0xE000; }

} // namespace

// Two passes: count the units, then decode into the new string. Takes
// UTF-8 from the system and the class files' modified UTF-8 alike.
KoJvmObjectRec* ko_jvm_new_string_utf8(KoJvmRec* vm, const char* bytes, std::size_t length)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t units = 0;
    for (std::size_t i = 0, taken = 0; i < length; i += taken)
        units += std::size_t(utf8_units(b + i, length - i, &taken, nullptr));
    if (units > 0x7FFFFFFF)
        return nullptr;
    KoJvmObjectRec* s = ko_jvm_new_string(vm, static_cast<std::int32_t>(units));
    if (!s)
        return nullptr;
    std::uint16_t* out = ko_jvm_string_chars(vm, s);
    std::size_t k = 0;
    for (std::size_t i = 0, taken = 0; i < length; i += taken)
        k += std::size_t(utf8_units(b + i, length - i, &taken, out + k));
    return s;
}

KoJvmObjectRec* ko_jvm_string_char_array(KoJvmRec* vm, KoJvmObjectRec* s)
{
    if (!s || ko_jvm_class(s) != vm->known[KO_K_String])
        return nullptr;
    return ko_obj(*reinterpret_cast<KoRef*>(reinterpret_cast<unsigned char*>(s) + vm->string_chars_offset));
}
std::uint16_t* ko_jvm_string_chars(KoJvmRec* vm, KoJvmObjectRec* s)
{
    KoJvmObjectRec* a = ko_jvm_string_char_array(vm, s);
    return a ? reinterpret_cast<std::uint16_t*>(ko_jvm_elements(a)) : nullptr;
}
std::int32_t ko_jvm_string_length(KoJvmRec* vm, KoJvmObjectRec* s)
{
    KoJvmObjectRec* a = ko_jvm_string_char_array(vm, s);
    return a ? static_cast<std::int32_t>(ko_jvm_length(a)) : 0;
}
namespace {

// The string's units as bytes: count(units, n) answers the size, then
// step(units, n, i, out) writes the character at i (advancing i past its
// units) and answers its bytes.
template <typename Count, typename Step>
char* encode_string(KoJvmRec* vm, KoJvmObjectRec* s, std::size_t* length, Count count, Step step)
{
    const std::int32_t n = ko_jvm_string_length(vm, s);
    const std::uint16_t* c = ko_jvm_string_chars(vm, s);
    char* out = static_cast<char*>(ko_malloc(count(c, n) + 1));
    if (!out)
        return nullptr;
    unsigned char* o = reinterpret_cast<unsigned char*>(out);
    std::size_t k = 0;
    for (std::int32_t i = 0; i < n;)
        k += step(c, n, i, o + k);
    out[k] = 0;
    if (length)
        *length = k;
    return out;
}

// Every unit on its own takes 1 to 3 bytes (a lone surrogate as U+FFFD
// too); a pair takes 4, not 6.
inline std::size_t utf8_size(const std::uint16_t* c, std::int32_t n)
{
    std::size_t bytes = 0, pairs = 0;
    for (std::int32_t i = 0; i < n; ++i)
        bytes += c[i] < 0x80 ? 1 : c[i] < 0x800 ? 2 : 3;
    for (std::int32_t i = 1; i < n; ++i)
        pairs += is_high_surrogate(c[i - 1]) && is_low_surrogate(c[i]);
    return bytes - 2 * pairs;
}

inline std::size_t utf8_step(const std::uint16_t* c, std::int32_t n, std::int32_t& i, unsigned char* out)
{
    std::int32_t u = c[i++];
    if (u < 0x80) {
        out[0] = static_cast<unsigned char>(u);
        return 1;
    }
    if (is_high_surrogate(std::uint16_t(u)) && i < n && is_low_surrogate(c[i]))
        u = 0x10000 + ((u - 0xD800) << 10) + (c[i++] - 0xDC00);
    else if (u >= 0xD800 && u < 0xE000)
        u = 0xFFFD;
    return std::size_t(ko_utf8_encode(u, out, 4));
}

inline std::size_t modified_utf8_size(const std::uint16_t* c, std::int32_t n)
{
    std::size_t bytes = 0;
    for (std::int32_t i = 0; i < n; ++i)
        bytes += c[i] == 0 ? 2 : c[i] < 0x80 ? 1 : c[i] < 0x800 ? 2 : 3;
    return bytes;
}

inline std::size_t modified_utf8_step(const std::uint16_t* c, std::int32_t, std::int32_t& i, unsigned char* out)
{
    const std::uint16_t u = c[i++];
    if (u == 0) {
        out[0] = 0xC0;
        out[1] = 0x80;
        return 2;
    }
    if (u < 0x80) {
        out[0] = static_cast<unsigned char>(u);
        return 1;
    }
    return std::size_t(ko_utf8_encode(u, out, 3));
}

} // namespace

// A surrogate pair becomes one 4-byte sequence, a lone surrogate U+FFFD.
char* ko_jvm_string_to_utf8(KoJvmRec* vm, KoJvmObjectRec* s, std::size_t* length)
{
    return encode_string(vm, s, length, utf8_size,
                         [](const std::uint16_t* c, std::int32_t n, std::int32_t& i, unsigned char* out) {
                             return utf8_step(c, n, i, out);
                         });
}
// Each unit 1 to 3 bytes, U+0000 as C0 80: the bytes of the class files'
// symbols.
char* ko_jvm_string_to_modified_utf8(KoJvmRec* vm, KoJvmObjectRec* s, std::size_t* length)
{
    return encode_string(vm, s, length, modified_utf8_size,
                         [](const std::uint16_t* c, std::int32_t n, std::int32_t& i, unsigned char* out) {
                             return modified_utf8_step(c, n, i, out);
                         });
}
void ko_jvm_free_utf8(char* text) { ko_free(text); }

std::size_t ko_jvm_class_file_name(KoJvmRec* vm, const char* name, std::size_t length)
{
    ko_buffer_clear(&vm->path);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(name);
    std::size_t plain = 0; // bytes before i not yet appended
    for (std::size_t i = 0; i + 6 <= length; ++i) {
        if (b[i] != 0xED)
            continue;
        int n = 0;
        const std::int32_t high = ko_utf8_decode(b + i, 3, &n);
        const std::int32_t low = ko_utf8_decode(b + i + 3, 3, &n);
        if (high < 0xD800 || high >= 0xDC00 || low < 0xDC00 || low >= 0xE000)
            continue;
        // (ko_buffer_append takes a length of 0 for a NUL-ended text.)
        if ((i > plain && !ko_buffer_append(&vm->path, b + plain, i - plain)) ||
            !ko_utf8_append(&vm->path, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00)))
            return 0;
        i += 5;
        plain = i + 1;
    }
    if ((length > plain && !ko_buffer_append(&vm->path, b + plain, length - plain)) ||
        !ko_buffer_append(&vm->path, ".class", 6) ||
        !ko_buffer_append(&vm->path, "", 1))
        return 0;
    return ko_buffer_length(&vm->path) - 1;
}

KoJvmObjectRec* ko_jvm_symbol_string(KoJvmRec* vm, KoJvmSymbol* sym)
{
    if (KoJvmObjectRec* s = ko_obj(sym->string))
        return s;
    KoJvmObjectRec* s = ko_jvm_new_string_utf8(vm, ko_sym_bytes(sym), ko_sym_len(sym));
    if (s)
        sym->string = ko_ref(s);
    return s;
}

KoJvmObjectRec* ko_jvm_class_name_string(KoJvmRec* vm, KoJvmClassRec* c)
{
    KoJvmSymbol* n = ko_jvm_class_name(c);
    const std::uint32_t len = ko_sym_len(n);
    char* dotted = static_cast<char*>(ko_malloc(len + 1));
    if (!dotted)
        return nullptr;
    for (std::uint32_t i = 0; i < len; ++i)
        dotted[i] = ko_sym_bytes(n)[i] == '/' ? '.' : ko_sym_bytes(n)[i];
    KoJvmObjectRec* s = ko_jvm_new_string_utf8(vm, dotted, len);
    ko_free(dotted);
    return s;
}
