// The toolkit runtime library: buffers, numbers, formatting, UTF-8, IEEE
// bytes, Unicode tables, hash tables, handles and the task scheduler.
#include "lib/adt/kohash.h"
#include "lib/fsm/kofsm.h"
#include "lib/io/kohandle.h"
#include "lib/rt/kolib.h"
#include "lib/unicode/kounicode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Buffer, GrowsByDoubling)
{
    KoBuffer b;
    ko_buffer_init(&b);
    ASSERT_TRUE(ko_buffer_reserve(&b, 1));
    EXPECT_EQ(b.capacity, 1024u);
    ASSERT_TRUE(ko_buffer_reserve(&b, 3000));
    // 1024 doubles to 2048 and then to 4096, the first size that holds 3000, so a buffer grown to
    // the exact need would fail here.
    EXPECT_EQ(b.capacity, 4096u);
    ko_buffer_clear(&b);
    ASSERT_TRUE(ko_buffer_append(&b, "abcd", 4));
    ko_buffer_remove_front(&b, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), b.length), "cd");
    ko_buffer_release(&b);
    EXPECT_EQ(b.data, nullptr);
}

TEST(Numbers, IntegerParsing)
{
    const char* s = "  -0x1A";
    char* end = nullptr;
    // Base 0 takes the base from the prefix: 0x1A is 26, and the sign before it makes -26. Leading
    // blanks are skipped.
    EXPECT_EQ(ko_strtol(s, &end, 0), -26);
    EXPECT_EQ(end, s + std::strlen(s));
    // Results clamp to 32 bits, even where the platform's long has 64 bits.
    EXPECT_EQ(ko_strtol("99999999999", nullptr, 10), INT32_MAX);
    EXPECT_EQ(ko_strtol("-99999999999", nullptr, 10), INT32_MIN);
    // With base 0 a leading zero means octal: 1 * 8 + 7 = 15.
    EXPECT_EQ(ko_strtoll("017", nullptr, 0), 15);
    const char* none = "xyz";
    ko_strtol(none, &end, 10);
    // Without a digit the end pointer goes back to the start, which is how a caller tells "no
    // number" from a real 0.
    EXPECT_EQ(end, none);
}

TEST(Numbers, DecimalConversion)
{
    // A successful call does not reset errno, so an ERANGE left from earlier would satisfy the
    // check below.
    errno = 0;
    EXPECT_TRUE(std::isinf(ko_strtod("1e400", nullptr)));
    EXPECT_EQ(errno, ERANGE);
    EXPECT_TRUE(std::isnan(ko_strtod("nAn", nullptr)));
    EXPECT_EQ(ko_strtod("0.1", nullptr), 0.1);
    char digits[KO_DTOA_ROOM];
    int decpt, sign;
    // Mode 0 asks for the shortest digits. The value is 0.DIGITS times ten to the power decpt, so
    // 0.1 gives "1" with decpt 0.
    int n = ko_dtoa(0.1, 0, 0, &decpt, &sign, digits);
    EXPECT_EQ(std::string(digits, n), "1");
    EXPECT_EQ(decpt, 0);
    // 1234.5 is 0.12345 * 10^4, hence decpt 4. The minus sign is reported in sign and never in the
    // digits.
    n = ko_dtoa(-1234.5, 0, 0, &decpt, &sign, digits);
    EXPECT_EQ(std::string(digits, n), "12345");
    EXPECT_EQ(decpt, 4);
    EXPECT_EQ(sign, 1);
}

// Values of every magnitude: random bit patterns, and the edges of the
// exponent range and of the subnormals.
std::vector<double> sample_doubles()
{
    // The first values are the smallest subnormals, the largest subnormal, the smallest normal and
    // the largest finite double. 9007199254740993 is 2^53 + 1, a tie between two doubles.
    std::vector<double> v = {5e-324, 1e-323, 2.2250738585072009e-308, 2.2250738585072014e-308,
                             1.7976931348623157e308, 1.0, 0.1, 0.5, 1.5, 2.5, 9.995, 0.125, 1e22, 1e23,
                             9007199254740993.0, 123456789012345678.0, 1e-5, 4.35, 0.3};
    // At a power of two the gap to the double below is half the gap above, a special case when
    // looking for the shortest digits.
    for (int e = -1074; e <= 1023; e += 7)
        v.push_back(std::ldexp(1.0, e));
    // A fixed seed gives the same values on each run. It must not be zero, because xor and shifts
    // would then yield zero for ever.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        double d;
        // Clearing the top bit drops the sign, so the random values are not negative.
        std::uint64_t bits = x & 0x7FFFFFFFFFFFFFFFull;
        std::memcpy(&d, &bits, sizeof d);
        // Patterns whose exponent bits are all ones are infinities or NaNs and are left out.
        if (std::isfinite(d))
            v.push_back(d);
        v.push_back(double(x % 1000000) / 1000.0); // short decimals
    }
    return v;
}

// The shortest digits that read back as the same double, and the digits
// of the fixed modes, as the C library's correctly rounded printf has them.
TEST(Numbers, DigitsAreCorrectlyRounded)
{
    char digits[KO_DTOA_ROOM], text[KO_DTOA_ROOM + 16];
    int decpt, sign;
    for (double d : sample_doubles()) {
        int n = ko_dtoa(d, 0, 0, &decpt, &sign, digits);
        // The digits are printed with %s, so this relies on ko_dtoa ending them with a null. For
        // 1234.5 the text is "0.12345e4".
        std::snprintf(text, sizeof text, "0.%se%d", digits, decpt);
        ASSERT_EQ(std::strtod(text, nullptr), d) << text;
        int shortest = 1;
        // %e counts the digits after the point, so a precision of shortest - 1 prints shortest
        // digits. The loop can stop at 17 because 17 significant digits identify any double.
        for (; shortest < 17; ++shortest) {
            std::snprintf(text, sizeof text, "%.*e", shortest - 1, d);
            if (std::strtod(text, nullptr) == d)
                break;
        }
        // Not an equality: printf gives the nearest decimal of a length, while another decimal of
        // that length may also read back as d. ko_dtoa may thus need fewer digits, but not more.
        ASSERT_LE(n, shortest) << text;
        // Mode 2 asks for p significant digits. 25 goes past the 17 that identify a double, so
        // digits of the exact value are needed.
        for (int p : {1, 3, 17, 25}) {
            n = ko_dtoa(d, 2, p, &decpt, &sign, digits);
            std::snprintf(text, sizeof text, "%.*e", p - 1, d);
            std::string libc;
            for (const char* q = text; *q && *q != 'e'; ++q)
                if (*q != '.')
                    libc += *q;
            // ko_dtoa leaves trailing zeros off, so they go here too: 0.5 with p = 3 prints
            // "5.00e-01", which becomes "500" and then "5". One digit is kept in any case.
            while (libc.size() > 1 && libc.back() == '0')
                libc.pop_back();
            ASSERT_EQ(std::string(digits, n), libc) << text;
            // printf puts one digit before the point and decpt counts from before the first digit,
            // hence the + 1: 1234.5 has the exponent 3 and decpt 4.
            ASSERT_EQ(decpt, std::atoi(std::strchr(text, 'e') + 1) + 1) << text;
        }
    }
}

TEST(Numbers, ReadingDecimalsIsCorrectlyRounded)
{
    char text[512];
    // Reads one text with both functions and compares the value, the place where reading stopped
    // and, for some results, errno.
    auto same = [](const char* t) {
        errno = 0;
        char* e1;
        const double ours = ko_strtod(t, &e1);
        // Saved at once, since the C library's call below uses the same errno.
        const int ours_errno = errno;
        errno = 0;
        char* e2;
        const double libc = std::strtod(t, &e2);
        // NaNs may differ in sign and payload bits, so only being a NaN is compared.
        if (std::isnan(libc)) {
            EXPECT_TRUE(std::isnan(ours)) << t;
        } else {
            // Comparing bytes tells -0.0 from 0.0, which == would call equal.
            EXPECT_EQ(std::memcmp(&ours, &libc, sizeof ours), 0) << t;
        }
        EXPECT_EQ(e1 - t, e2 - t) << t;
        // C leaves it to the implementation whether a subnormal result sets ERANGE, so errno is
        // compared only for zeros and infinities.
        if (libc == 0 || std::isinf(libc)) {
            EXPECT_EQ(ours_errno, errno) << t;
        }
    };
    for (double d : sample_doubles()) {
        std::snprintf(text, sizeof text, "%.17g", d);
        same(text);
        // Halfway between d and its neighbour above, and just off it.
        std::snprintf(text, sizeof text, "%.60Le", (static_cast<long double>(d) + std::nextafter(d, INFINITY)) / 2);
        // The midpoint needs one bit more than a double has, which a wider long double can hold.
        // For the largest double the neighbour is infinity and the text is "inf".
        same(text);
        std::snprintf(text, sizeof text, "%.25e", d);
        same(text);
    }
    std::uint64_t x = 12345;
    for (int i = 0; i < 20000; ++i) { // random digit strings and exponents
        std::string t;
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // One to 40 digits, so many of the strings exceed what a 64-bit integer holds.
        const int len = 1 + int(x % 40);
        for (int k = 0; k < len; ++k) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            t += char('0' + x % 10);
            // The point follows the third digit: shorter strings have none, and a string of
            // exactly three ends in it, as in "123.".
            if (k == 2)
                t += '.';
        }
        // Exponents run from -350 to 349, far enough to reach underflow and overflow.
        t += "e" + std::to_string(int(x % 700) - 350);
        same(t.c_str());
    }
    // Pairs on both sides of a limit: 2.4703282292062327e-324 lies just under half the smallest
    // subnormal and gives 0, while ...328e-324 rounds up to it. Likewise 1.7976931348623158e308
    // still rounds to the largest double and ...159e308 overflows. "1e+" must end after the 1, as
    // its exponent has no digits.
    for (const char* t : {"  -0.0", "1e-400", "1e400", "4.9406564584124654e-324", "2.4703282292062328e-324",
                          "2.4703282292062327e-324", ".5", "5.", "-.e5", "1e+", "000123.4500e2x",
                          "1.7976931348623158e308", "1.7976931348623159e308", "infinity", "-INF", "nan(123)"})
        same(t);
    // Decimal only: "0x1A" reads as 0, ending before the x.
    char* end;
    // The C library's strtod would read hexadecimal and return 26, so this text cannot go through
    // same().
    EXPECT_EQ(ko_strtod("0x1A", &end), 0.0);
    EXPECT_STREQ(end, "x1A");
}

// The powers of five kept between conversions go at the process's clean-up,
// and the next conversion makes them again.
TEST(Numbers, PowerOfFiveCacheIsCleanedUp)
{
    EXPECT_EQ(ko_strtod("1234567890123456789012345e-300", nullptr), 1234567890123456789012345e-300);
    // If the clean-up freed the powers but left the cache pointing at them, the conversion after
    // it would read freed memory.
    ko_run_cleanups();
    EXPECT_EQ(ko_strtod("1234567890123456789012345e-300", nullptr), 1234567890123456789012345e-300);
}

TEST(Format, FloatingPointAsTheCLibraryWritesIt)
{
    const char* const kFormats[] = {"%e", "%.0e", "%.3E", "%f", "%.0f", "%.2f", "%10.3f", "%-12.4e|", "%+g",
                                    "%#g", "%g", "%.10g", "%#.0f", "%#.0e", "% f", "%012.3f", "%.20f",
                                    "%G", "%.0g", "%#.3g", "%-+9.1f|", "%.17g"};
    char ours[1024], libc[1024];
    std::vector<double> values = sample_doubles();
    // Keeps the hand-picked values, the powers of two and the first random ones, which limits the
    // work, as each value goes through each format.
    values.resize(4000);
    // 0.5, 1.5 and 2.5 are exact ties for "%.0f" and round to the even digit: 0, 2 and 2.
    for (double d : {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 9.995, 1e300, 1e-300, 99.99, 0.0001, 0.00001,
                     123456.0, 1234567.0, 999999.5})
        values.push_back(d);
    char digits[KO_DTOA_ROOM];
    int decpt, rounded, sign;
    for (double d : values)
        for (const char* f : kFormats) {
            ko_snprintf(ours, sizeof ours, f, d);
            std::snprintf(libc, sizeof libc, f, d);
            // With '#' and a rounding that reaches the next power of ten the
            // C library here drops the kept zeros ("%#.3g" of 999.6 is
            // "1.e+03"); those are checked below.
            if (std::strstr(f, "#") && std::strchr(f, 'g')) {
                // decpt belongs to the unrounded value and rounded to the value at the format's
                // precision, 6 if it names none. 99.99 with "%#.3g" has decpt 2 but rounds to 100
                // with decpt 3, so it is skipped.
                ko_dtoa(d, 0, 0, &decpt, &sign, digits);
                ko_dtoa(d, 2, f[2] == '.' ? std::atoi(f + 3) : 6, &rounded, &sign, digits);
                if (rounded != decpt)
                    continue;
            }
            ASSERT_STREQ(ours, libc) << f << " of " << d;
        }
    // Both values round up to a power of ten whose exponent equals the precision, which selects
    // the exponent form; '#' keeps the zeros.
    ko_snprintf(ours, sizeof ours, "%#.3g|%#g", 999.647, 999999.5);
    EXPECT_STREQ(ours, "1.00e+03|1.00000e+06");
}

// Precisions beyond 390 digits: every digit of the exact value, then zeros.
TEST(Format, LongPrecisionsGiveTheExactDigits)
{
    std::vector<char> ours(4096), libc(4096);
    // A double's exact value has at most 767 significant digits, which "%.766e" and "%.767G" just
    // reach; "%.800e" must go on with zeros.
    for (double d : {0.1, 2.0 / 3.0, 1e308, 4.9406564584124654e-324, 2.2250738585072009e-308, 1.7976931348623157e308})
        for (const char* f : {"%.500g", "%.766e", "%.800e", "%.1100f", "%.767G"}) {
            ko_snprintf(ours.data(), ours.size(), f, d);
            std::snprintf(libc.data(), libc.size(), f, d);
            ASSERT_STREQ(ours.data(), libc.data()) << f << " of " << d;
        }
}

TEST(Format, Conversions)
{
    char buf[64];
    ko_snprintf(buf, sizeof buf, "%5.2f", 3.14159);
    EXPECT_STREQ(buf, " 3.14");
    ko_snprintf(buf, sizeof buf, "%-4d|", 7);
    EXPECT_STREQ(buf, "7   |");
    const char* fmt_s = "%s";
    // Read at run time because of volatile, so the compiler cannot see a null going to %s.
    const char* volatile none = nullptr;
    ko_snprintf(buf, sizeof buf, fmt_s, none);
    EXPECT_STREQ(buf, "(null)");
    char small[4];
    // The return value is the full length, 6, though only three characters and the terminator fit.
    EXPECT_EQ(ko_snprintf(small, sizeof small, "%d", 123456), 6);
    EXPECT_STREQ(small, "123");
    // "%.*s" takes two arguments, the precision 2 and the text. "%y" takes none and prints its
    // letter.
    const char* fmt = "%.*s|%x|%X|%qu|%%|%y"; // "q" and unknown conversions are the formatter's own
    ko_snprintf(buf, sizeof buf, fmt, 2, "abc", 255, 255, 7ULL);
    EXPECT_STREQ(buf, "ab|ff|FF|7|%|y");
    ko_snprintf(buf, sizeof buf, "%f %E", INFINITY, -INFINITY);
    EXPECT_STREQ(buf, "inf -INF");
}

// Integers, characters, texts and pointers in fields of any width, also
// wider than any buffer of the formatter's own, as the C library writes them.
TEST(Format, FieldsOfAnyWidthAsTheCLibraryWritesThem)
{
    char ours[1024], libc[1024];
    const int n = ko_snprintf(ours, sizeof ours, "%600d", 5);
    EXPECT_EQ(n, 600);
    EXPECT_EQ(std::string(ours), std::string(599, ' ') + "5");
    // The precision counts digits only, so -5 takes 701 characters and its bar makes 702; the
    // padded text and its bar add 651.
    EXPECT_EQ(ko_snprintf(ours, sizeof ours, "%.700d|%-650s|", -5, "ab"), 702 + 651);
    EXPECT_EQ(std::strlen(ours), sizeof ours - 1);
    // With room for one byte only the terminator is stored, yet the full length is still returned.
    EXPECT_EQ(ko_snprintf(ours, 1, "%600d", 1), 600);
    EXPECT_STREQ(ours, "");
    struct Case {
        const char* format;
        long long value;
    };
    // Each format gets the same value five times; those with four conversions ignore the last.
    // 70000 does not fit the short forms: %hd keeps 70000 - 65536 = 4464 and %hhd keeps 112. For
    // zero, "%.0d" prints nothing but "%#.0o" still prints one 0.
    const Case cases[] = {{"[%5d|%-5d|%05d|%+d|% d]", -42},  {"[%.0d|%#.0o|%#o|%#x|%#X]", 0},
                          {"[%#o|%#.4o|%#x|%08.3x|%-#10X]", 255}, {"[%hd|%hu|%hhd|%hhu]", 70000},
                          {"[%lld|%llu|%llx|%qo|%lli]", -1},     {"[%+u|% x|%+.3i|%- 6d]", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // The arguments must have the size the format reads, long long for "ll" and "q" and int
        // for the others, or reading them is undefined.
        const bool wide = std::strstr(c.format, "ll") || std::strstr(c.format, "q");
        // The "q" modifier is the formatter's own: the C library reads "ll".
        std::string libc_format = c.format;
        if (const std::size_t q = libc_format.find('q'); q != std::string::npos)
            libc_format.replace(q, 1, "ll");
        if (wide) {
            ko_snprintf(ours, sizeof ours, c.format, c.value, c.value, c.value, c.value, c.value);
            std::snprintf(libc, sizeof libc, libc_format.c_str(), c.value, c.value, c.value, c.value, c.value);
        } else {
            const int v = static_cast<int>(c.value);
            ko_snprintf(ours, sizeof ours, c.format, v, v, v, v, v);
            std::snprintf(libc, sizeof libc, libc_format.c_str(), v, v, v, v, v);
        }
        EXPECT_STREQ(ours, libc);
    }
    // There is no terminator, so "%.3s" and "%.2s" must stop at their precision without looking
    // for one.
    const char unterminated[3] = {'x', 'y', 'z'};
    void* const none = nullptr;
    const char* fmt = "[%5c|%-3c|%.3s|%.2s|%6.1s|%p|%12p|%-10p|]";
    ko_snprintf(ours, sizeof ours, fmt, 'a', 'b', unterminated, unterminated, "q", reinterpret_cast<void*>(0x1234),
                reinterpret_cast<void*>(0xbeef), none);
    EXPECT_STREQ(ours, "[    a|b  |xyz|xy|     q|0x1234|      0xbeef|(nil)     |]");
    // "%n" writes into a variable of its modifier's size.
    short h = -1;
    signed char hh = -1;
    long l = -1;
    int i = -1;
    // The counts are those of the characters written so far: 2, 4, 6 and 8. As the variables start
    // with all bits set, a write narrower than the variable would leave a wrong value.
    ko_snprintf(ours, sizeof ours, "ab%hncd%hhnef%lngh%n", &h, &hh, &l, &i);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(hh, 4);
    EXPECT_EQ(l, 6);
    EXPECT_EQ(i, 8);
    // Output longer than an int can count.
    const char* volatile too_long = "%2147483647d%d";
    // The first field alone fills INT_MAX characters and the second adds one more.
    EXPECT_EQ(ko_snprintf(ours, sizeof ours, too_long, 1, 2), -1);
}

TEST(Utf8, CheckEncodeCompare)
{
    // A lead byte without its continuation, then a continuation byte without a lead.
    EXPECT_FALSE(ko_utf8_check(reinterpret_cast<const unsigned char*>("\xC3"), 1, 0, nullptr));
    EXPECT_FALSE(ko_utf8_check(reinterpret_cast<const unsigned char*>("\x80\x41"), 2, 0, nullptr));
    // These bytes encode 0x110000, one above the limit passed in.
    EXPECT_FALSE(ko_utf8_check(reinterpret_cast<const unsigned char*>("\xF4\x90\x80\x80"), 4, 0x10FFFF, nullptr));
    std::size_t count = 0;
    EXPECT_TRUE(ko_utf8_check(reinterpret_cast<const unsigned char*>("a\xC3\xA9"), 3, 0, &count));
    EXPECT_EQ(count, 2u);
    unsigned char out[4];
    ASSERT_EQ(ko_utf8_encode(0x20AC, out, 4), 3);
    EXPECT_EQ(std::memcmp(out, "\xE2\x82\xAC", 3), 0);
    // The character needs three bytes; with room for two the result is 0.
    EXPECT_EQ(ko_utf8_encode(0x20AC, out, 2), 0);
    // The literals are split because a hexadecimal escape would otherwise take the following "e"
    // as one more digit.
    EXPECT_EQ(ko_utf8_casecmp("Stra\xC3\x9F" "e", -1, "STRA\xC3\x9F" "E", -1), 0);
    EXPECT_EQ(ko_utf8_casecmp("\xC3\x89t\xC3\xA9", -1, "\xC3\xA9T\xC3\x89", -1), 0);
    // A text that is the beginning of the other sorts before it.
    EXPECT_EQ(ko_utf8_casecmp("abc", -1, "abcd", -1), -1);
    char* narrow = ko_utf8_to_8bit(reinterpret_cast<const unsigned char*>("a\xE2\x82\xAC" "b"), 5, '?', nullptr);
    EXPECT_STREQ(narrow, "a?b");
    ko_free(narrow);
}

TEST(Unicode, Tables)
{
    // The second argument is 1 for upper case and 0 for lower. The capital of 0xFF lies outside
    // the 8-bit range.
    EXPECT_EQ(ko_unicode_to_case(0xFF, 1), 0x178);
    EXPECT_EQ(ko_unicode_to_case('7', 0), '7');
    EXPECT_EQ(ko_unicode_to_case('A', 0), 'a');
    EXPECT_EQ(ko_unicode_to_case(0x10400, 0), 0x10428);
    // Mathematical capitals lower to the smalls of their alphabet (script N
    // alone, as its neighbour O has no small form), and back.
    EXPECT_EQ(ko_unicode_to_case(0x1D400, 0), 0x1D41A);
    EXPECT_EQ(ko_unicode_to_case(0x1D41A, 1), 0x1D400);
    EXPECT_EQ(ko_unicode_to_case(0x1D4A9, 0), 0x1D4C3);
    EXPECT_EQ(ko_unicode_to_case(0x1D4AA, 0), 0x1D4AA);
    EXPECT_EQ(ko_unicode_to_case(0x1D546, 0), 0x1D560);
    EXPECT_EQ(ko_unicode_category('_'), 12);
    EXPECT_EQ(ko_unicode_category(0x2028), 24);
    EXPECT_EQ(ko_unicode_category(0xE123), 29);
    EXPECT_EQ(ko_unicode_category(0x4E2D), 5);
    EXPECT_EQ(ko_unicode_category(0x0358), 0);
    // Unicode 4.0's categories: the katakana middle dot is a connector, the
    // zero-width space a space, the currency sign and the space their own.
    EXPECT_EQ(ko_unicode_category(0x30FB), 12);
    EXPECT_EQ(ko_unicode_category(0x200B), 23);
    EXPECT_EQ(ko_unicode_category('$'), 20);
    EXPECT_EQ(ko_unicode_category(' '), 23);
    EXPECT_EQ(ko_unicode_category(0x0600), 27);
    EXPECT_EQ(ko_unicode_numeric_value(0xFF21), -1);
    // Letters count on from 10, so z is 10 + 25 = 35, but the full-width A above has no value.
    EXPECT_EQ(ko_unicode_numeric_value('z'), 35);
    // One half has a value that is no integer, reported as -2 to keep it apart from -1 for no
    // value at all.
    EXPECT_EQ(ko_unicode_numeric_value(0xBD), -2);
    EXPECT_EQ(ko_unicode_numeric_value(0x2182), 10000);
    EXPECT_EQ(ko_unicode_numeric_value('!'), -1);
}

TEST(Ieee, Bytes)
{
    unsigned char b[8];
    ko_double_to_bytes(1.0, b);
    EXPECT_EQ(std::memcmp(b, "\x3F\xF0\0\0\0\0\0\0", 8), 0);
    ko_double_to_bytes(-0.0, b);
    // Negative zero is written as positive zero; its own sign bit would make the first byte 0x80.
    EXPECT_EQ(std::memcmp(b, "\0\0\0\0\0\0\0\0", 8), 0);
    ko_double_to_bytes(ko_double_nan(), b);
    EXPECT_EQ(std::memcmp(b, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), 0);
    ko_float_to_bytes(ko_float_positive_infinity(), b);
    EXPECT_EQ(std::memcmp(b, "\x7F\x80\0\0", 4), 0);
    ko_float_to_bytes(-1.5f, b);
    EXPECT_EQ(std::memcmp(b, "\xBF\xC0\0\0", 4), 0);
    // 1e-310 is subnormal. The bytes must give back exactly the same value, so no tolerance is
    // used.
    for (double x : {1.0, -2.75, 1e-310, 123456.789, 1e300}) {
        ko_double_to_bytes(x, b);
        EXPECT_EQ(ko_double_from_bytes(b), x);
    }
}

// An entry carries its own link, and the table hands back the entry itself, not a copy, so entries
// must outlive their time in the table.
struct Entry {
    KoHashLink link;
    int key;
};
// The key is its own hash, so a test decides which entries share hash bits.
std::uint32_t hash_entry(const void* e, void*) { return static_cast<std::uint32_t>(static_cast<const Entry*>(e)->key); }
// Zero means equal, as with memcmp; there is no ordering.
int compare_entry(const void* k, const void* e, void*) { return static_cast<const Entry*>(k)->key != static_cast<const Entry*>(e)->key; }
int g_freed;
// Only counts, because the entries live on the test's stack and must not be freed.
void free_entry(void*, void*) { ++g_freed; }

TEST(Hash, InsertReplacesEqualEntries)
{
    g_freed = 0;
    KoHash* h = ko_hash_new(hash_entry, compare_entry, free_entry, 0, nullptr);
    // a and b are equal by key. 1029 is 5 + 1024, so c shares the low ten bits of their hash
    // without being equal to them.
    Entry a{{}, 5}, b{{}, 5}, c{{}, 1029};
    ko_hash_insert(h, &a);
    ko_hash_insert(h, &b);
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(h->count, 1u);
    ko_hash_insert(h, &c);
    Entry key{{}, 1029};
    EXPECT_EQ(ko_hash_find(h, &key), &c);
    Entry missing{{}, 7};
    EXPECT_EQ(ko_hash_find(h, &missing), nullptr);
    // Removing hands the entry back without calling the free function: the final count of 2 is a,
    // replaced by b, and b, freed with the table.
    ko_hash_remove(h, &c);
    EXPECT_EQ(ko_hash_find(h, &key), nullptr);
    ko_hash_free(h);
    EXPECT_EQ(g_freed, 2);
}

TEST(HashDeath, RemovingTwiceIsFatal)
{
    KoHash* h = ko_hash_new(hash_entry, compare_entry, nullptr, 0, nullptr);
    Entry a{{}, 3};
    ko_hash_insert(h, &a);
    ko_hash_remove(h, &a);
    // The death happens in a child process, so the table here is unchanged and still has to be
    // freed.
    EXPECT_DEATH(ko_hash_remove(h, &a), "FATAL");
    ko_hash_free(h);
}

// Keeps each write as a separate string, so a test sees how the output was split as well as its
// bytes.
struct Recorder {
    std::vector<std::string> writes;
};
long record_write(void* u, const void* b, std::size_t n)
{
    static_cast<Recorder*>(u)->writes.emplace_back(static_cast<const char*>(b), n);
    return long(n);
}
const KoHandleOps kRecOps = {nullptr, nullptr, record_write, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(Handle, LineFlushAndPrintf)
{
    Recorder r;
    KoHandle* h = ko_handle_create(&kRecOps, &r);
    ko_handle_set_line_flush(h, true);
    // Without a newline the byte stays in the handle's buffer; the next write ends the line, and
    // both arrive as one write.
    ko_handle_write(h, "a", 1);
    EXPECT_TRUE(r.writes.empty());
    ko_handle_write(h, "b\n", 2);
    ASSERT_EQ(r.writes.size(), 1u);
    EXPECT_EQ(r.writes[0], "ab\n");
    // A print that produces no characters returns -1, not 0.
    EXPECT_EQ(ko_handle_printf(h, "%s", ""), -1);
    ko_handle_release(h);
}

TEST(Handle, MemorySeek)
{
    char* bytes = static_cast<char*>(ko_malloc(10));
    std::memcpy(bytes, "0123456789", 10);
    KoHandle* h = ko_memory_open(bytes, 10, false);
    // Seeking to the size itself is allowed, and reading there gives -1; one byte further is
    // refused. Seeking back afterwards makes reading work again.
    EXPECT_FALSE(ko_handle_seek(h, 0, 11));
    EXPECT_TRUE(ko_handle_seek(h, 0, 10));
    EXPECT_EQ(ko_handle_getc(h), -1);
    EXPECT_TRUE(ko_handle_seek(h, 0, 3));
    EXPECT_EQ(ko_handle_getc(h), '3');
    EXPECT_EQ(ko_handle_write(h, "x", 1), -1);
    ko_handle_release(h);
    KoHandle* out = ko_stdout();
    // Releasing the standard output more often than it was obtained must not destroy it: the same
    // handle comes back.
    ko_handle_release(out);
    ko_handle_release(out);
    EXPECT_EQ(ko_stdout(), out);
}

int g_steps;
// Each run takes one from the task's counter and yields while something is left, so a counter of 3
// means three runs.
int step_state(KoFsm*, KoFsmTask*, void*, void* data)
{
    ++g_steps;
    return --*static_cast<int*>(data) > 0 ? KO_FSM_YIELD : KO_FSM_DONE;
}
int bad_state(KoFsm*, KoFsmTask*, void*, void*) { return 5; }

TEST(Fsm, TasksRunToCompletion)
{
    KoFsm fsm;
    ko_fsm_init(&fsm, nullptr);
    int a = 3, b = 2;
    g_steps = 0;
    ko_fsm_task_create(&fsm, step_state, &a, nullptr);
    ko_fsm_task_create(&fsm, step_state, &b, nullptr);
    ko_fsm_run(&fsm);
    // 3 runs for a and 2 for b; each yield must have put its task back in the ready queue.
    EXPECT_EQ(g_steps, 5);
    EXPECT_EQ(fsm.ready.head, nullptr);
}

TEST(FsmDeath, UnknownResultIsFatal)
{
    KoFsm fsm;
    ko_fsm_init(&fsm, nullptr);
    ko_fsm_task_create(&fsm, bad_state, nullptr, nullptr);
    EXPECT_DEATH(ko_fsm_run(&fsm), "Unreachable code reached");
    // The run died in the child process, so here the task is still queued and is taken out and
    // freed by hand.
    KoFsmTask* t = fsm.ready.head;
    ko_fsm_queue_remove(&fsm.ready, t);
    ko_free(t);
}

} // namespace
