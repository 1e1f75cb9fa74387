// Natives of the number classes, java/lang/Character and java/lang/Math.
#include "toolkit/javart/javart_natives.h"
#include "toolkit/javart/javart_lang.h"
#include "toolkit/jvm/kojvm_class.h"

#include "lib/io/kofs.h"
#include "lib/rt/kolib.h"
#include "lib/unicode/kounicode.h"

#include <algorithm>
#include <cstdarg>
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

// ---- Numbers, characters, Math ---------------------------------------------------------------

// The toString-like natives format with the toolkit's printf into a buffer
// (64 bytes for int results, 128 for the others); a text that does not fit
// is formatted again into one of its own size, so that no digit is lost.
void ret_formatted(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void ret_formatted(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread, std::size_t size, const char* format, ...)
{
    std::vector<char> buf(size);
    va_list ap;
    va_start(ap, format);
    const int n = ko_vsnprintf(buf.data(), buf.size(), format, ap);
    va_end(ap);
    if (n >= static_cast<int>(buf.size())) {
        buf.resize(std::size_t(n) + 1);
        va_start(ap, format);
        ko_vsnprintf(buf.data(), buf.size(), format, ap);
        va_end(ap);
    }
    ko_ret_string(vm, complete, thread, buf.data());
}
// Decimal text of an integer, as printf's "%d" gives it, without going
// through the format parser (string building appends numbers often).
void ret_decimal(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread, long long v)
{
    char buf[24];
    char* p = buf + sizeof buf;
    *--p = 0;
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        *--p = '-';
    ko_ret_string(vm, complete, thread, p);
}
// Bits 31 to 0 as 1 and 0, without leading zeros ("0" for zero).
std::string binary_text(std::uint32_t u)
{
    std::string s;
    do {
        s.insert(s.begin(), char('0' + (u & 1)));
        u >>= 1;
    } while (u);
    return s;
}
// The string as UTF-8 for the toolkit's conversions; null when it threw
// (NullPointerException, OutOfMemoryError).
char* text_of(KoJvmRec* vm, KoJvmObjectRec* s, KoJvmCompletion complete, KoJvmThread* thread)
{
    if (!s) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return nullptr;
    }
    char* t = ko_jvm_string_to_utf8(vm, s, nullptr);
    if (!t)
        complete(nullptr, vm->oom, thread);
    return t;
}

KO_NATIVE(ko_jvm_java_lang_Integer_toHexString) { U; ret_formatted(vm, complete, thread, 64, "%x", static_cast<unsigned>(args[0].i)); }
KO_NATIVE(ko_jvm_java_lang_Integer_toOctalString) { U; ret_formatted(vm, complete, thread, 64, "%o", static_cast<unsigned>(args[0].i)); }
KO_NATIVE(ko_jvm_java_lang_Integer_toBinaryString) { U; ko_ret_string(vm, complete, thread, binary_text(std::uint32_t(args[0].i)).c_str()); }
KO_NATIVE(ko_jvm_java_lang_Integer_toString__ILjava_lang_String_2) { U; ret_decimal(vm, complete, thread, args[0].i); }
// parseInt and parseLong: the toolkit's strtol and strtoll with the radix
// (leading blanks, a sign, base 0 and "0x" as strtol takes them; saturated
// on overflow); NumberFormatException unless the conversion ends at the end
// of the text.
KO_NATIVE(ko_jvm_java_lang_Integer_parseInt__Ljava_lang_String_2II)
{
    U;
    char* t = text_of(vm, obj(args), complete, thread);
    if (!t)
        return;
    char* end = nullptr;
    const std::int32_t v = ko_strtol(t, &end, args[1].i);
    const bool whole = *end == 0;
    ko_free(t);
    if (!whole)
        ko_ret_throw(vm, complete, thread, "java/lang/NumberFormatException");
    else
        ko_ret_int(complete, thread, v);
}
KO_NATIVE(ko_jvm_java_lang_Long_toHexString) { U; ret_formatted(vm, complete, thread, 128, "%qx", static_cast<unsigned long long>(ko_arg_long(args))); }
// toSring (so spelled in the class file): octal for radix 8, hexadecimal for
// 16, decimal for every other radix.
KO_NATIVE(ko_jvm_java_lang_Long_toSring)
{
    U;
    const long long v = ko_arg_long(args);
    const int radix = args[2].i;
    if (radix == 8)
        ret_formatted(vm, complete, thread, 128, "%qo", static_cast<unsigned long long>(v));
    else if (radix == 16)
        ret_formatted(vm, complete, thread, 128, "%qx", static_cast<unsigned long long>(v));
    else
        ret_decimal(vm, complete, thread, v);
}
KO_NATIVE(ko_jvm_java_lang_Long_toString__JLjava_lang_String_2) { U; ret_decimal(vm, complete, thread, ko_arg_long(args)); }
KO_NATIVE(ko_jvm_java_lang_Long_parseLong__Ljava_lang_String_2IJ)
{
    U;
    char* t = text_of(vm, obj(args), complete, thread);
    if (!t)
        return;
    char* end = nullptr;
    const long long v = ko_strtoll(t, &end, args[1].i);
    const bool whole = *end == 0;
    ko_free(t);
    if (!whole)
        ko_ret_throw(vm, complete, thread, "java/lang/NumberFormatException");
    else
        ko_ret_long(complete, thread, v);
}
// Byte and Short share this toString: both arrive widened to int.
KO_NATIVE(Byte_toString) { U; ret_decimal(vm, complete, thread, args[0].i); }
// Java's integer parse of Byte and Short: optional '-' (or '+'), digits of
// the radix, no blanks; NumberFormatException outside the type's range.
bool parse_java(KoJvmRec* vm, KoJvmObjectRec* s, int radix, std::int64_t lo, std::int64_t hi, std::int64_t* out)
{
    if (!s || radix < 2 || radix > 36)
        return false;
    std::int32_t n = ko_jvm_string_length(vm, s);
    const std::uint16_t* c = ko_jvm_string_chars(vm, s);
    std::int32_t i = 0;
    bool neg = false;
    if (n > 0 && (c[0] == '-' || c[0] == '+'))
        neg = c[i++] == '-';
    if (i >= n)
        return false;
    std::int64_t v = 0;
    for (; i < n; ++i) {
        int d = c[i] < 128 ? (c[i] >= '0' && c[i] <= '9' ? c[i] - '0' : c[i] >= 'a' && c[i] <= 'z' ? c[i] - 'a' + 10
                              : c[i] >= 'A' && c[i] <= 'Z' ? c[i] - 'A' + 10 : 99) : 99;
        if (d >= radix)
            return false;
        v = v * radix + d;
        if (v > hi + 1)
            return false;
    }
    if (neg)
        v = -v;
    if (v < lo || v > hi)
        return false;
    *out = v;
    return true;
}
void parse_small(KoJvmRec* vm, KoJvmObjectRec* s, int radix, std::int64_t lo, std::int64_t hi, KoJvmCompletion complete,
                 KoJvmThread* thread)
{
    std::int64_t v;
    if (!parse_java(vm, s, radix, lo, hi, &v))
        ko_ret_throw(vm, complete, thread, "java/lang/NumberFormatException");
    else
        ko_ret_int(complete, thread, static_cast<std::int32_t>(v));
}
KO_NATIVE(ko_jvm_java_lang_Byte_parseByte__Ljava_lang_String_2B) { U; parse_small(vm, obj(args), 10, -128, 127, complete, thread); }
KO_NATIVE(ko_jvm_java_lang_Byte_parseByte__Ljava_lang_String_2IB) { U; parse_small(vm, obj(args), args[1].i, -128, 127, complete, thread); }
KO_NATIVE(ko_jvm_java_lang_Short_parseShort__Ljava_lang_String_2S) { U; parse_small(vm, obj(args), 10, -32768, 32767, complete, thread); }
KO_NATIVE(ko_jvm_java_lang_Short_parseShort__Ljava_lang_String_2IS) { U; parse_small(vm, obj(args), args[1].i, -32768, 32767, complete, thread); }
// Doubles and floats (widened) print with "%f": six decimals, no exponent.
KO_NATIVE(ko_jvm_java_lang_Double_toString__DLjava_lang_String_2) { U; ret_formatted(vm, complete, thread, 128, "%f", ko_arg_double(args)); }
// parseDouble and parseFloat: one trailing type letter (f, F, d, D) is
// dropped, then the toolkit's strtod must read the whole text.
bool parse_double(KoJvmRec* vm, KoJvmObjectRec* s, double* out, KoJvmCompletion complete, KoJvmThread* thread)
{
    char* t = text_of(vm, s, complete, thread);
    if (!t)
        return false;
    std::size_t n = std::strlen(t);
    if (n && std::strchr("fFdD", t[n - 1]))
        t[--n] = 0;
    char* end = nullptr;
    *out = ko_strtod(t, &end);
    const bool whole = *end == 0;
    ko_free(t);
    if (!whole)
        ko_ret_throw(vm, complete, thread, "java/lang/NumberFormatException");
    return whole;
}
KO_NATIVE(ko_jvm_java_lang_Double_parseDouble)
{
    U;
    double d;
    if (parse_double(vm, obj(args), &d, complete, thread))
        ko_ret_double(complete, thread, d);
}
KO_NATIVE(ko_jvm_java_lang_Double_isNaN__DZ) { U; ko_ret_int(complete, thread, ko_double_is_nan(ko_arg_double(args))); }
KO_NATIVE(ko_jvm_java_lang_Double_isInfinite__DZ) { U; ko_ret_int(complete, thread, ko_double_is_infinite(ko_arg_double(args))); }
// The bits through the toolkit's IEEE 754 encoder and decoder (big-endian
// bytes): every NaN reads as all ones, -0.0 as 0.
KO_NATIVE(ko_jvm_java_lang_Double_doubleToLongBits)
{
    U;
    unsigned char b[8];
    ko_double_to_bytes(ko_arg_double(args), b);
    std::uint64_t v = 0;
    for (unsigned char x : b)
        v = (v << 8) | x;
    ko_ret_long(complete, thread, static_cast<std::int64_t>(v));
}
KO_NATIVE(ko_jvm_java_lang_Double_longBitsToDouble)
{
    U;
    const std::uint64_t v = static_cast<std::uint64_t>(ko_arg_long(args));
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
    ko_ret_double(complete, thread, ko_double_from_bytes(b));
}
KO_NATIVE(ko_jvm_java_lang_Float_toString__FLjava_lang_String_2) { U; ret_formatted(vm, complete, thread, 128, "%f", double(args[0].f)); }
KO_NATIVE(ko_jvm_java_lang_Float_parseFloat)
{
    U;
    double d;
    if (parse_double(vm, obj(args), &d, complete, thread))
        ko_ret_float(complete, thread, static_cast<float>(d));
}
KO_NATIVE(ko_jvm_java_lang_Float_isNaN__FZ) { U; ko_ret_int(complete, thread, ko_float_is_nan(args[0].f)); }
KO_NATIVE(ko_jvm_java_lang_Float_isInfinite__FZ) { U; ko_ret_int(complete, thread, ko_float_is_infinite(args[0].f)); }
KO_NATIVE(ko_jvm_java_lang_Float_floatToIntBits)
{
    U;
    unsigned char b[4];
    ko_float_to_bytes(args[0].f, b);
    ko_ret_int(complete, thread, static_cast<std::int32_t>((std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]));
}
KO_NATIVE(ko_jvm_java_lang_Float_intBitsToFloat)
{
    U;
    const std::uint32_t v = static_cast<std::uint32_t>(args[0].i);
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    ko_ret_float(complete, thread, ko_float_from_bytes(b));
}

// The C library's functions. round: NaN 0, the type's limits beyond its
// range, else floor(a + 0.5) in double arithmetic.
#define MATH1(name, fn) KO_NATIVE(ko_jvm_java_lang_Math_##name) { U; ko_ret_double(complete, thread, fn(ko_arg_double(args))); }
MATH1(sin, std::sin)
MATH1(cos, std::cos)
MATH1(tan, std::tan)
MATH1(asin, std::asin)
MATH1(acos, std::acos)
MATH1(atan, std::atan)
MATH1(sqrt, std::sqrt)
MATH1(ceil, std::ceil)
MATH1(floor, std::floor)
KO_NATIVE(ko_jvm_java_lang_Math_pow) { U; ko_ret_double(complete, thread, std::pow(ko_arg_double(args), ko_arg_double(args + 2))); }
KO_NATIVE(ko_jvm_java_lang_Math_round__FI)
{
    U;
    const double a = args[0].f;
    std::int32_t r;
    if (a != a)
        r = 0;
    else if (a < -2147483648.0)
        r = INT32_MIN;
    else if (a >= 2147483648.0)
        r = INT32_MAX;
    else
        r = static_cast<std::int32_t>(std::floor(a + 0.5));
    ko_ret_int(complete, thread, r);
}
KO_NATIVE(ko_jvm_java_lang_Math_round__DJ)
{
    U;
    const double a = ko_arg_double(args);
    std::int64_t r;
    if (a != a)
        r = 0;
    else if (a < -9223372036854775808.0)
        r = INT64_MIN;
    else if (a >= 9223372036854775808.0)
        r = INT64_MAX;
    else
        r = ko_jvm_f2l(std::floor(a + 0.5)); // a + 0.5 may reach 2^63
    ko_ret_long(complete, thread, r);
}
// abs(MIN_VALUE) is MIN_VALUE (negated unsigned, no overflow); the floating
// forms change only values below 0.0, so -0.0 and NaN come back as they are.
KO_NATIVE(ko_jvm_java_lang_Math_abs__II) { U; ko_ret_int(complete, thread, args[0].i < 0 ? std::int32_t(0u - std::uint32_t(args[0].i)) : args[0].i); }
KO_NATIVE(ko_jvm_java_lang_Math_abs__JJ) { U; std::int64_t v = ko_arg_long(args); ko_ret_long(complete, thread, v < 0 ? std::int64_t(0 - std::uint64_t(v)) : v); }
KO_NATIVE(ko_jvm_java_lang_Math_abs__FF) { U; ko_ret_float(complete, thread, args[0].f < 0.0f ? -args[0].f : args[0].f); }
KO_NATIVE(ko_jvm_java_lang_Math_abs__DD) { U; const double d = ko_arg_double(args); ko_ret_double(complete, thread, d < 0.0 ? std::fabs(d) : d); }

// Character's predicates read the toolkit's general category numbers (0
// unassigned, 1 Lu, 2 Ll, 3 Lt, 4 Lm, 5 Lo, 6 Mn, 7 Mc, 9 Nd, 10 Nl, 12 Pc,
// 20 Sc, 23-25 separators, 27 Cf, in the order of the Unicode standard);
// only the 16-bit char forms exist.
std::uint16_t ch(const KoJvmCat1ValueUnion* a) { return static_cast<std::uint16_t>(a[0].i); }
#define CHAR_PRED(name, expr) KO_NATIVE(ko_jvm_java_lang_Character_##name) { U; std::uint16_t c = ch(args); ko_ret_int(complete, thread, (expr) ? 1 : 0); }
int cat(std::uint16_t c) { return ko_unicode_category(c); }
bool letter(int k) { return k >= 1 && k <= 5; }
bool ignorable_control(std::uint16_t c) { return c <= 8 || (c >= 0x0E && c <= 0x1B) || (c >= 0x7F && c <= 0x9F); }
CHAR_PRED(isLowerCase, cat(c) == 2)
CHAR_PRED(isUpperCase, cat(c) == 1)
CHAR_PRED(isTitleCase, cat(c) == 3)
CHAR_PRED(isDigit, cat(c) == 9)
CHAR_PRED(isDefined, cat(c) != 0)
CHAR_PRED(isLetter, letter(cat(c)))
CHAR_PRED(isLetterOrDigit, letter(cat(c)) || cat(c) == 9)
CHAR_PRED(isJavaLetter, letter(cat(c)) || cat(c) == 10 || cat(c) == 12 || cat(c) == 20)
CHAR_PRED(isJavaLetterOrDigit, (cat(c) >= 1 && cat(c) <= 7) || cat(c) == 9 || cat(c) == 10 || cat(c) == 12 || cat(c) == 20 ||
                                   cat(c) == 27 || ignorable_control(c))
CHAR_PRED(isJavaIdentifierPart, (cat(c) >= 1 && cat(c) <= 7) || cat(c) == 9 || cat(c) == 10 || cat(c) == 12 || cat(c) == 20)
// The Unicode identifier tests, as Java defines them.
CHAR_PRED(isUnicodeIdentifierStart, letter(cat(c)) || cat(c) == 10)
CHAR_PRED(isUnicodeIdentifierPart, (cat(c) >= 1 && cat(c) <= 7) || cat(c) == 9 || cat(c) == 10 || cat(c) == 12 ||
                                       cat(c) == 27 || ignorable_control(c))
CHAR_PRED(isIdentifierIgnorable, ignorable_control(c) || cat(c) == 27)
// isSpace is the old ASCII test; isWhitespace takes the separators, the
// no-break spaces among them, and the ASCII controls that separate.
CHAR_PRED(isSpace, c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
CHAR_PRED(isSpaceChar, cat(c) >= 23 && cat(c) <= 25)
CHAR_PRED(isWhitespace, (cat(c) >= 23 && cat(c) <= 25) || c == '\t' || c == '\n' || c == '\f' || c == '\r' ||
                            (c >= 0x1C && c <= 0x1F) || c == 0xA0 || c == 0x2007 || c == 0x202F)
CHAR_PRED(isISOControl, c <= 0x1F || (c >= 0x7F && c <= 0x9F))
KO_NATIVE(ko_jvm_java_lang_Character_toLowerCase) { U; ko_ret_int(complete, thread, static_cast<std::uint16_t>(ko_unicode_to_case(ch(args), 0))); }
KO_NATIVE(ko_jvm_java_lang_Character_toUpperCase) { U; ko_ret_int(complete, thread, static_cast<std::uint16_t>(ko_unicode_to_case(ch(args), 1))); }
// digit(c, radix): the toolkit's digit value when it is 0 or more and below
// the radix (which is not checked), else -1.
KO_NATIVE(ko_jvm_java_lang_Character_digit)
{
    U;
    const int v = ko_unicode_numeric_value(ch(args));
    ko_ret_int(complete, thread, v >= 0 && v < args[1].i ? v : -1);
}
KO_NATIVE(ko_jvm_java_lang_Character_getNumericValue) { U; ko_ret_int(complete, thread, ko_unicode_numeric_value(ch(args))); }
KO_NATIVE(ko_jvm_java_lang_Character_getType) { U; ko_ret_int(complete, thread, cat(ch(args))); }
// forDigit answers the NUL character for a digit or radix out of range.
KO_NATIVE(ko_jvm_java_lang_Character_forDigit)
{
    U;
    int d = args[0].i, r = args[1].i;
    ko_ret_int(complete, thread, r < 2 || r > 36 || d < 0 || d >= r ? 0 : "0123456789abcdefghijklmnopqrstuvwxyz"[d]);
}

#undef U

} // namespace

// Native tables, in class-file order of each class's native methods.
#define X ko_jvm_unprovided_native
KO_NATIVE_AS(ko_jvm_java_lang_Byte_toString__BLjava_lang_String_2, Byte_toString)
const KoJvmNative kByte[3] = {
    ko_jvm_java_lang_Byte_toString__BLjava_lang_String_2,
    ko_jvm_java_lang_Byte_parseByte__Ljava_lang_String_2B,
    ko_jvm_java_lang_Byte_parseByte__Ljava_lang_String_2IB,
};

KO_NATIVE_AS(ko_jvm_java_lang_Short_toString__SLjava_lang_String_2, Byte_toString)
const KoJvmNative kShort[3] = {
    ko_jvm_java_lang_Short_toString__SLjava_lang_String_2,
    ko_jvm_java_lang_Short_parseShort__Ljava_lang_String_2S,
    ko_jvm_java_lang_Short_parseShort__Ljava_lang_String_2IS,
};

// Not provided: toTitleCase, getDirectionality, isMirrored.
KO_NATIVE_AS(ko_jvm_java_lang_Character_isJavaIdentifierStart, ko_jvm_java_lang_Character_isJavaLetter)
const KoJvmNative kCharacter[27] = {
    ko_jvm_java_lang_Character_isLowerCase,
    ko_jvm_java_lang_Character_isUpperCase,
    ko_jvm_java_lang_Character_isTitleCase,
    ko_jvm_java_lang_Character_isDigit,
    ko_jvm_java_lang_Character_isDefined,
    ko_jvm_java_lang_Character_isLetter,
    ko_jvm_java_lang_Character_isLetterOrDigit,
    ko_jvm_java_lang_Character_isJavaLetter,
    ko_jvm_java_lang_Character_isJavaLetterOrDigit,
    ko_jvm_java_lang_Character_isJavaIdentifierStart,
    ko_jvm_java_lang_Character_isJavaIdentifierPart,
    ko_jvm_java_lang_Character_isUnicodeIdentifierStart,
    ko_jvm_java_lang_Character_isUnicodeIdentifierPart,
    ko_jvm_java_lang_Character_isIdentifierIgnorable,
    ko_jvm_java_lang_Character_toLowerCase,
    ko_jvm_java_lang_Character_toUpperCase,
    X,
    ko_jvm_java_lang_Character_digit,
    ko_jvm_java_lang_Character_getNumericValue,
    ko_jvm_java_lang_Character_isSpace,
    ko_jvm_java_lang_Character_isSpaceChar,
    ko_jvm_java_lang_Character_isWhitespace,
    ko_jvm_java_lang_Character_isISOControl,
    ko_jvm_java_lang_Character_getType,
    ko_jvm_java_lang_Character_forDigit,
    X,
    X,
};

const KoJvmNative kDouble[6] = {
    ko_jvm_java_lang_Double_toString__DLjava_lang_String_2,
    ko_jvm_java_lang_Double_parseDouble,
    ko_jvm_java_lang_Double_isNaN__DZ,
    ko_jvm_java_lang_Double_isInfinite__DZ,
    ko_jvm_java_lang_Double_doubleToLongBits,
    ko_jvm_java_lang_Double_longBitsToDouble,
};

const KoJvmNative kFloat[6] = {
    ko_jvm_java_lang_Float_toString__FLjava_lang_String_2,
    ko_jvm_java_lang_Float_parseFloat,
    ko_jvm_java_lang_Float_isNaN__FZ,
    ko_jvm_java_lang_Float_isInfinite__FZ,
    ko_jvm_java_lang_Float_floatToIntBits,
    ko_jvm_java_lang_Float_intBitsToFloat,
};

const KoJvmNative kInteger[5] = {
    ko_jvm_java_lang_Integer_toHexString,
    ko_jvm_java_lang_Integer_toOctalString,
    ko_jvm_java_lang_Integer_toBinaryString,
    ko_jvm_java_lang_Integer_toString__ILjava_lang_String_2,
    ko_jvm_java_lang_Integer_parseInt__Ljava_lang_String_2II,
};

const KoJvmNative kLong[4] = {
    ko_jvm_java_lang_Long_toHexString,
    ko_jvm_java_lang_Long_toSring,
    ko_jvm_java_lang_Long_toString__JLjava_lang_String_2,
    ko_jvm_java_lang_Long_parseLong__Ljava_lang_String_2IJ,
};

const KoJvmNative kMath[16] = {
    ko_jvm_java_lang_Math_sin,
    ko_jvm_java_lang_Math_cos,
    ko_jvm_java_lang_Math_tan,
    ko_jvm_java_lang_Math_asin,
    ko_jvm_java_lang_Math_acos,
    ko_jvm_java_lang_Math_atan,
    ko_jvm_java_lang_Math_sqrt,
    ko_jvm_java_lang_Math_ceil,
    ko_jvm_java_lang_Math_floor,
    ko_jvm_java_lang_Math_pow,
    ko_jvm_java_lang_Math_round__FI,
    ko_jvm_java_lang_Math_round__DJ,
    ko_jvm_java_lang_Math_abs__II,
    ko_jvm_java_lang_Math_abs__JJ,
    ko_jvm_java_lang_Math_abs__FF,
    ko_jvm_java_lang_Math_abs__DD,
};
#undef X
