// Java strings: creation from UTF-8, their characters and conversion back to
// UTF-8.
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

#include "lib/unicode/kounicode.h"

#include <cstring>

// A string with a char array of its own. Both are made without a safe point
// in between, so the array cannot move before the string refers to it.
KoJvmObjectRec* ko_jvm_new_string(KoJvmRec* vm, std::int32_t length)
{
    KoJvmObjectRec* chars = ko_jvm_new_char_array(vm, length);
    if (!chars)
        return nullptr;
    KoJvmObjectRec* s = ko_jvm_new_object(vm, vm->known[KO_K_String]);
    if (!s)
        return nullptr;
    chars->flags |= KO_JVM_OBJECT_F_STRING;
    s->flags |= KO_JVM_OBJECT_F_STRING;
    ko_jvm_store_ref(vm, s, reinterpret_cast<KoRef*>(reinterpret_cast<unsigned char*>(s) + vm->string_chars_offset),
                     chars);
    return s;
}

// Two passes: count the characters, then decode into the new string. A
// byte the decoder cannot take counts as one character. Class files hold
// modified UTF-8, where characters beyond U+FFFF come as two encoded
// surrogates, so every decoded value fits one char.
KoJvmObjectRec* ko_jvm_new_string_utf8(KoJvmRec* vm, const char* bytes, std::size_t length)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t units = 0;
    for (std::size_t i = 0; i < length;) {
        int n = 0;
        ko_utf8_decode(b + i, length - i, &n);
        i += n > 0 ? std::size_t(n) : 1;
        ++units;
    }
    if (units > 0x7FFFFFFF)
        return nullptr;
    KoJvmObjectRec* s = ko_jvm_new_string(vm, static_cast<std::int32_t>(units));
    if (!s)
        return nullptr;
    std::uint16_t* out = ko_jvm_string_chars(vm, s);
    std::size_t k = 0;
    for (std::size_t i = 0; i < length;) {
        int n = 0;
        std::int32_t c = ko_utf8_decode(b + i, length - i, &n);
        i += n > 0 ? std::size_t(n) : 1;
        out[k++] = static_cast<std::uint16_t>(c);
    }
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
char* ko_jvm_string_to_utf8(KoJvmRec* vm, KoJvmObjectRec* s, std::size_t* length)
{
    std::int32_t n = ko_jvm_string_length(vm, s);
    const std::uint16_t* c = ko_jvm_string_chars(vm, s);
    std::size_t bytes = 0;
    for (std::int32_t i = 0; i < n; ++i)
        bytes += c[i] < 0x80 ? 1 : c[i] < 0x800 ? 2 : 3;
    char* out = static_cast<char*>(ko_malloc(bytes + 1));
    if (!out)
        return nullptr;
    std::size_t k = 0;
    for (std::int32_t i = 0; i < n; ++i)
        k += ko_utf8_encode(c[i], reinterpret_cast<unsigned char*>(out) + k, 3);
    out[k] = 0;
    if (length)
        *length = k;
    return out;
}
void ko_jvm_free_utf8(char* text) { ko_free(text); }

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
