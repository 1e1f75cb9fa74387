// Natives of the number classes, java/lang/Character and java/lang/Math.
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

// ---- Numbers, characters, Math ---------------------------------------------------------------

// Integer.toString(v, radix) and Long's: an out-of-range radix means 10, as
// in Java; the magnitude is taken unsigned so that MIN_VALUE prints too.
std::string int_text(std::int64_t v, int radix)
{
    if (radix < 2 || radix > 36)
        radix = 10;
    bool neg = v < 0;
    std::uint64_t u = neg ? 0 - std::uint64_t(v) : std::uint64_t(v);
    std::string s;
    do {
        s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % radix]);
        u /= radix;
    } while (u);
    if (neg)
        s.insert(s.begin(), '-');
    return s;
}
// toHexString, toOctalString, toBinaryString: the two's complement bits in
// groups of shift bits, no sign, no leading zeros ("0" for zero).
std::string unsigned_text(std::uint64_t u, int shift)
{
    std::string s;
    std::uint64_t mask = (1u << shift) - 1;
    do {
        s.insert(s.begin(), "0123456789abcdef"[u & mask]);
        u >>= shift;
    } while (u);
    return s;
}
// Java's integer parse: optional '-' (or '+'), digits of the radix, no blanks.
// Digits are ASCII only (Java also takes other Unicode decimal digits); a
// radix outside 2..36 fails like a bad digit.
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
    __int128 v = 0;
    for (; i < n; ++i) {
        int d = c[i] < 128 ? (c[i] >= '0' && c[i] <= '9' ? c[i] - '0' : c[i] >= 'a' && c[i] <= 'z' ? c[i] - 'a' + 10
                              : c[i] >= 'A' && c[i] <= 'Z' ? c[i] - 'A' + 10 : 99) : 99;
        if (d >= radix)
            return false;
        v = v * radix + d;
        if (v > (__int128)hi + 1)
            return false;
    }
    if (neg)
        v = -v;
    if (v < lo || v > hi)
        return false;
    *out = static_cast<std::int64_t>(v);
    return true;
}
// NumberFormatException with Java's message, For input string: "text", or
// "null" for a null string.
void nfe(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread, KoJvmObjectRec* s)
{
    char* text = s ? ko_jvm_string_to_utf8(vm, s, nullptr) : nullptr;
    std::string msg = text ? std::string("For input string: \"") + text + "\"" : "null";
    ko_free(text);
    ko_ret_throw(vm, complete, thread, "java/lang/NumberFormatException", msg.c_str());
}

KO_NATIVE(Integer_toHexString) { U; ko_ret_string(vm, complete, thread, unsigned_text(std::uint32_t(args[0].i), 4).c_str()); }
KO_NATIVE(Integer_toOctalString) { U; ko_ret_string(vm, complete, thread, unsigned_text(std::uint32_t(args[0].i), 3).c_str()); }
KO_NATIVE(Integer_toBinaryString) { U; ko_ret_string(vm, complete, thread, unsigned_text(std::uint32_t(args[0].i), 1).c_str()); }
KO_NATIVE(Integer_toString) { U; ko_ret_string(vm, complete, thread, int_text(args[0].i, 10).c_str()); }
KO_NATIVE(Integer_parseInt)
{
    U;
    std::int64_t v;
    if (!parse_java(vm, obj(args), args[1].i, INT32_MIN, INT32_MAX, &v))
        nfe(vm, complete, thread, obj(args));
    else
        ko_ret_int(complete, thread, static_cast<std::int32_t>(v));
}
KO_NATIVE(Long_toHexString) { U; ko_ret_string(vm, complete, thread, unsigned_text(std::uint64_t(ko_arg_long(args)), 4).c_str()); }
KO_NATIVE(Long_toStringRadix) { U; ko_ret_string(vm, complete, thread, int_text(ko_arg_long(args), args[2].i).c_str()); }
KO_NATIVE(Long_toString) { U; ko_ret_string(vm, complete, thread, int_text(ko_arg_long(args), 10).c_str()); }
KO_NATIVE(Long_parseLong)
{
    U;
    std::int64_t v;
    if (!parse_java(vm, obj(args), args[1].i, INT64_MIN, INT64_MAX, &v))
        nfe(vm, complete, thread, obj(args));
    else
        ko_ret_long(complete, thread, v);
}
// Byte and Short share this toString: both arrive widened to int.
KO_NATIVE(Byte_toString) { U; ko_ret_string(vm, complete, thread, int_text(args[0].i, 10).c_str()); }
KO_NATIVE(Byte_parse)
{
    U;
    std::int64_t v;
    if (!parse_java(vm, obj(args), 10, -128, 127, &v))
        nfe(vm, complete, thread, obj(args));
    else
        ko_ret_int(complete, thread, static_cast<std::int32_t>(v));
}
KO_NATIVE(Byte_parseRadix)
{
    U;
    std::int64_t v;
    if (!parse_java(vm, obj(args), args[1].i, -128, 127, &v))
        nfe(vm, complete, thread, obj(args));
    else
        ko_ret_int(complete, thread, static_cast<std::int32_t>(v));
}
KO_NATIVE(Short_parse)
{
    U;
    std::int64_t v;
    if (!parse_java(vm, obj(args), 10, -32768, 32767, &v))
        nfe(vm, complete, thread, obj(args));
    else
        ko_ret_int(complete, thread, static_cast<std::int32_t>(v));
}
KO_NATIVE(Short_parseRadix)
{
    U;
    std::int64_t v;
    if (!parse_java(vm, obj(args), args[1].i, -32768, 32767, &v))
        nfe(vm, complete, thread, obj(args));
    else
        ko_ret_int(complete, thread, static_cast<std::int32_t>(v));
}
// Java's text: the exponent form below 10^-3 and from 10^7 on, at least one
// digit after the point; the digits come from javart_decimal.cpp.
KO_NATIVE(Double_toString)
{
    U;
    char buf[64];
    ko_jvm_format_double(ko_arg_double(args), buf, sizeof buf);
    ko_ret_string(vm, complete, thread, buf);
}
// Java's floating-point literal syntax, less surrounding white space and
// control characters: an optional sign, then NaN, Infinity, decimal digits
// with an optional fraction and exponent, or a hexadecimal significand with a
// binary exponent "p"; an optional type suffix (f, F, d, D). Leaves the
// text for the C library's conversion in t; false when it is no number.
bool java_float_syntax(std::string& t)
{
    std::size_t b = 0, e = t.size();
    while (b < e && static_cast<unsigned char>(t[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(t[e - 1]) <= ' ')
        --e;
    t = t.substr(b, e - b);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    const std::string rest = t.substr(i);
    if (rest == "NaN" || rest == "Infinity")
        return true;
    auto digits = [&t, &i](bool hex) {
        std::size_t n = 0;
        while (i < t.size() && (hex ? std::isxdigit(static_cast<unsigned char>(t[i])) : std::isdigit(static_cast<unsigned char>(t[i]))))
            ++i, ++n;
        return n;
    };
    const bool hex = rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
    if (hex)
        i += 2;
    std::size_t n = digits(hex);
    if (i < t.size() && t[i] == '.') {
        ++i;
        n += digits(hex);
    }
    if (!n)
        return false;
    if (i < t.size() && (hex ? (t[i] == 'p' || t[i] == 'P') : (t[i] == 'e' || t[i] == 'E'))) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        if (!digits(false))
            return false;
    } else if (hex)
        return false;
    if (i < t.size() && (t[i] == 'f' || t[i] == 'F' || t[i] == 'd' || t[i] == 'D'))
        t.erase(i, 1);
    return i == t.size();
}
// Parses the string as a double, or as a float rounded once from the text.
// Only checked text reaches strtod, so the C library's own spellings (inf,
// nan, hexadecimal without an exponent) are refused as Java refuses them.
bool parse_double(KoJvmRec* vm, KoJvmObjectRec* s, double* out, bool as_float = false)
{
    char* text = s ? ko_jvm_string_to_utf8(vm, s, nullptr) : nullptr;
    if (!text)
        return false;
    std::string t(text);
    ko_free(text);
    if (!java_float_syntax(t))
        return false;
    const std::size_t sign = t[0] == '+' || t[0] == '-' ? 1 : 0;
    const bool negative = t[0] == '-';
    if (t.compare(sign, std::string::npos, "NaN") == 0)
        *out = std::nan("");
    else if (t.compare(sign, std::string::npos, "Infinity") == 0)
        *out = negative ? -HUGE_VAL : HUGE_VAL;
    else
        *out = as_float ? double(std::strtof(t.c_str(), nullptr)) : std::strtod(t.c_str(), nullptr);
    return true;
}
KO_NATIVE(Double_parseDouble)
{
    U;
    double d;
    if (!parse_double(vm, obj(args), &d))
        nfe(vm, complete, thread, obj(args));
    else
        ko_ret_double(complete, thread, d);
}
KO_NATIVE(Double_isNaN) { U; double d = ko_arg_double(args); ko_ret_int(complete, thread, d != d); }
KO_NATIVE(Double_isInfinite) { U; ko_ret_int(complete, thread, std::isinf(ko_arg_double(args)) ? 1 : 0); }
KO_NATIVE(Double_doubleToLongBits)
{
    U;
    double d = ko_arg_double(args);
    std::int64_t b;
    std::memcpy(&b, &d, 8);
    // Every NaN reads as the canonical one, so that equal doubles (by
    // Double.equals) have equal bits.
    if (d != d)
        b = 0x7ff8000000000000LL;
    ko_ret_long(complete, thread, b);
}
// The bits go through unchanged, NaN payloads included.
KO_NATIVE(Double_longBitsToDouble)
{
    U;
    std::int64_t b = ko_arg_long(args);
    double d;
    std::memcpy(&d, &b, 8);
    ko_ret_double(complete, thread, d);
}
KO_NATIVE(Float_toString)
{
    U;
    char buf[64];
    ko_jvm_format_float(args[0].f, buf, sizeof buf);
    ko_ret_string(vm, complete, thread, buf);
}
// Rounded once from the text by strtof, not through a double, which could
// round a second time.
KO_NATIVE(Float_parseFloat)
{
    U;
    double d;
    if (!parse_double(vm, obj(args), &d, true))
        nfe(vm, complete, thread, obj(args));
    else
        ko_ret_float(complete, thread, static_cast<float>(d));
}
KO_NATIVE(Float_isNaN) { U; ko_ret_int(complete, thread, args[0].f != args[0].f); }
KO_NATIVE(Float_isInfinite) { U; ko_ret_int(complete, thread, std::isinf(args[0].f) ? 1 : 0); }
// As doubleToLongBits: every NaN reads as the canonical 0x7fc00000.
KO_NATIVE(Float_floatToIntBits)
{
    U;
    std::int32_t b = args[0].i;
    if (args[0].f != args[0].f)
        b = 0x7fc00000;
    ko_ret_int(complete, thread, b);
}
KO_NATIVE(Float_intBitsToFloat) { U; ko_ret_int(complete, thread, args[0].i); }

// The C library's results; Java's Math allows them within an ulp or two of
// the exact value. abs(-0.0) is 0.0 and NaN stays NaN, as fabs gives.
#define MATH1(name, fn) KO_NATIVE(Math_##name) { U; ko_ret_double(complete, thread, fn(ko_arg_double(args))); }
MATH1(sin, std::sin)
MATH1(cos, std::cos)
MATH1(tan, std::tan)
MATH1(asin, std::asin)
MATH1(acos, std::acos)
MATH1(atan, std::atan)
MATH1(sqrt, std::sqrt)
MATH1(ceil, std::ceil)
MATH1(floor, std::floor)
MATH1(absd, std::fabs)
KO_NATIVE(Math_pow) { U; ko_ret_double(complete, thread, std::pow(ko_arg_double(args), ko_arg_double(args + 2))); }
// Math.round: the nearest integer, halves up, saturating at the type's
// range, 0 for NaN (as Java's float-to-integer conversions).
KO_NATIVE(Math_roundf)
{
    U;
    float f = args[0].f;
    // floor(f + 1/2) without the rounding error of the addition
    double r = std::floor(double(f));
    if (double(f) - r >= 0.5)
        r += 1;
    ko_ret_int(complete, thread, ko_jvm_f2i(r));
}
KO_NATIVE(Math_roundd)
{
    U;
    double d = ko_arg_double(args);
    double r = std::floor(d);
    if (d - r >= 0.5) // exact: d and floor(d) share their exponent or d is below 1
        r += 1;
    ko_ret_long(complete, thread, ko_jvm_f2l(r));
}
// abs(MIN_VALUE) is MIN_VALUE, as in Java (negated unsigned, no overflow).
KO_NATIVE(Math_absi) { U; ko_ret_int(complete, thread, args[0].i < 0 ? std::int32_t(0u - std::uint32_t(args[0].i)) : args[0].i); }
KO_NATIVE(Math_absl) { U; std::int64_t v = ko_arg_long(args); ko_ret_long(complete, thread, v < 0 ? std::int64_t(0 - std::uint64_t(v)) : v); }
KO_NATIVE(Math_absf) { U; ko_ret_float(complete, thread, std::fabs(args[0].f)); }

// Character's predicates read the toolkit's general category numbers (0
// unassigned, 1 Lu, 2 Ll, 3 Lt, 4-5 other letters, 9 Nd, ...); only the
// 16-bit char forms exist, no code-point overloads.
std::uint16_t ch(const KoJvmCat1ValueUnion* a) { return static_cast<std::uint16_t>(a[0].i); }
#define CHAR_PRED(name, expr) KO_NATIVE(Character_##name) { U; std::uint16_t c = ch(args); ko_ret_int(complete, thread, (expr) ? 1 : 0); }
int cat(std::uint16_t c) { return ko_unicode_category(c); }
CHAR_PRED(isLowerCase, cat(c) == 2)
CHAR_PRED(isUpperCase, cat(c) == 1)
CHAR_PRED(isTitleCase, cat(c) == 3)
CHAR_PRED(isDigit, cat(c) == 9)
CHAR_PRED(isDefined, cat(c) != 0)
CHAR_PRED(isLetter, cat(c) >= 1 && cat(c) <= 5)
CHAR_PRED(isLetterOrDigit, (cat(c) >= 1 && cat(c) <= 5) || cat(c) == 9)
CHAR_PRED(isJavaIdentifierStart, (cat(c) >= 1 && cat(c) <= 5) || cat(c) == 10 || cat(c) == 20 || cat(c) == 12)
CHAR_PRED(isJavaIdentifierPart, (cat(c) >= 1 && cat(c) <= 12) || cat(c) == 20 || (c <= 8) || (c >= 0x0E && c <= 0x1B) || (c >= 0x7F && c <= 0x9F))
CHAR_PRED(isUnicodeIdentifierStart, (cat(c) >= 1 && cat(c) <= 5) || cat(c) == 10)
CHAR_PRED(isUnicodeIdentifierPart, (cat(c) >= 1 && cat(c) <= 12) || cat(c) == 27)
CHAR_PRED(isIdentifierIgnorable, (c <= 8) || (c >= 0x0E && c <= 0x1B) || (c >= 0x7F && c <= 0x9F) || cat(c) == 27)
// isSpace is the old ASCII test; isWhitespace leaves out the no-break spaces.
CHAR_PRED(isSpace, c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
CHAR_PRED(isSpaceChar, cat(c) >= 23 && cat(c) <= 25)
CHAR_PRED(isWhitespace, ((cat(c) >= 23 && cat(c) <= 25) && c != 0xA0 && c != 0x2007 && c != 0x202F) || (c >= 9 && c <= 13) || (c >= 0x1C && c <= 0x1F))
CHAR_PRED(isISOControl, c <= 0x1F || (c >= 0x7F && c <= 0x9F))
// isMirrored knows only the ASCII brackets.
CHAR_PRED(isMirrored, c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}')
KO_NATIVE(Character_toLowerCase) { U; ko_ret_int(complete, thread, static_cast<std::uint16_t>(ko_unicode_to_case(ch(args), 0))); }
KO_NATIVE(Character_toUpperCase) { U; ko_ret_int(complete, thread, static_cast<std::uint16_t>(ko_unicode_to_case(ch(args), 1))); }
// digit(c, radix): -1 unless c is a decimal digit or a letter whose value is
// below the radix.
KO_NATIVE(Character_digit)
{
    U;
    std::uint16_t c = ch(args);
    int radix = args[1].i;
    int v = ko_unicode_numeric_value(c);
    bool ok = radix >= 2 && radix <= 36 && v >= 0 && v < radix && (cat(c) == 9 || (c < 128 ? std::isalpha(c) != 0 : cat(c) <= 2));
    ko_ret_int(complete, thread, ok ? v : -1);
}
KO_NATIVE(Character_getNumericValue) { U; ko_ret_int(complete, thread, ko_unicode_numeric_value(ch(args))); }
KO_NATIVE(Character_getType)
{
    U;
    // Java numbers the general categories in its own order.
    static const int java[30] = {0, 1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 11, 23, 20, 21, 22, 29, 30, 24, 25, 26, 27, 28, 12, 13, 14, 15, 16, 19, 18};
    ko_ret_int(complete, thread, java[cat(ch(args))]);
}
// forDigit answers the NUL character for a digit or radix out of range.
KO_NATIVE(Character_forDigit)
{
    U;
    int d = args[0].i, r = args[1].i;
    ko_ret_int(complete, thread, r < 2 || r > 36 || d < 0 || d >= r ? 0 : "0123456789abcdefghijklmnopqrstuvwxyz"[d]);
}

#undef U

} // namespace

// Native tables, in class-file order of each class's native methods.
#define X ko_jvm_unprovided_native
const KoJvmNative kByte[3] = {Byte_toString, Byte_parse, Byte_parseRadix};

const KoJvmNative kShort[3] = {Byte_toString, Short_parse, Short_parseRadix};

const KoJvmNative kCharacter[27] = {Character_isLowerCase, Character_isUpperCase, Character_isTitleCase, Character_isDigit,
                                  Character_isDefined, Character_isLetter, Character_isLetterOrDigit,
                                  Character_isJavaIdentifierStart, Character_isJavaIdentifierPart,
                                  Character_isJavaIdentifierStart, Character_isJavaIdentifierPart,
                                  Character_isUnicodeIdentifierStart, Character_isUnicodeIdentifierPart,
                                  Character_isIdentifierIgnorable, Character_toLowerCase, Character_toUpperCase,
                                  Character_toUpperCase, Character_digit, Character_getNumericValue, Character_isSpace,
                                  Character_isSpaceChar, Character_isWhitespace, Character_isISOControl, Character_getType,
                                  Character_forDigit, KoJvm_zero, Character_isMirrored};

const KoJvmNative kDouble[6] = {Double_toString, Double_parseDouble, Double_isNaN, Double_isInfinite,
                               Double_doubleToLongBits, Double_longBitsToDouble};

const KoJvmNative kFloat[6] = {Float_toString, Float_parseFloat, Float_isNaN, Float_isInfinite, Float_floatToIntBits,
                              Float_intBitsToFloat};

const KoJvmNative kInteger[5] = {Integer_toHexString, Integer_toOctalString, Integer_toBinaryString, Integer_toString,
                                Integer_parseInt};

const KoJvmNative kLong[4] = {Long_toHexString, Long_toStringRadix, Long_toString, Long_parseLong};

const KoJvmNative kMath[16] = {Math_sin, Math_cos, Math_tan, Math_asin, Math_acos, Math_atan, Math_sqrt, Math_ceil,
                             Math_floor, Math_pow, Math_roundf, Math_roundd, Math_absi, Math_absl, Math_absf, Math_absd};
#undef X
