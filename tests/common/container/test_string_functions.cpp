/*
 * Checks the string helpers for comparing, folding, searching, copying, classifying, parsing,
 * formatting, converting and picking one language out of a multilingual text. The larger groups
 * run from tables of input and expected result, in which a sentinel such as -1 or nullptr marks a
 * row that is handled differently. The static conversions return a buffer that a later call
 * reuses, so a result must be copied or measured before the next conversion. Several inputs are
 * characters above 0xFF whose low byte is an ordinary digit or letter, which catches code that
 * narrows a character too early.
 */
#include "common/container/xr_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// Packs a three-letter code with its first letter in the lowest byte, the form in which
// select_language_variant takes and reports a language: "eng" gives 0x65 | 0x6E00 | 0x670000 =
// 0x676E65. Pass three ASCII letters, since code[2] is read without a length check and a negative
// char would set the higher bits too.
int lc(const char* code)
{
    return code[0] | (code[1] << 8) | (code[2] << 16);
}

} // namespace

TEST(WideText, Compare)
{
    EXPECT_EQ(wide_strcmp(L"abc", L"abc"), 0);
    // The result is the difference of the first unequal characters, not just a sign: 'c' - 'd' is
    // -1.
    EXPECT_EQ(wide_strcmp(L"abc", L"abd"), -1);
    // The end of the shorter text counts as character 0, so the result is 0 - 'c'.
    EXPECT_EQ(wide_strcmp(L"ab", L"abc"), -L'c');
    EXPECT_EQ(wide_strcmp(L"\u20AC", L"a"), 0x20AC - L'a');
    EXPECT_EQ(wide_strncmp(L"abcx", L"abcy", 3), 0);
    EXPECT_EQ(wide_strncmp(L"abcx", L"abcy", 4), -1);
    EXPECT_EQ(wide_strncmp(L"a", L"b", 0), 0);
}

TEST(WideText, NarrowFoldedCompare)
{
    // The literal is split because "\xE9a" would be read as one hex escape. 0xE9 and 'e' are the
    // first unequal bytes and both fold to 'e', so the result is 0 and the later 'a' against 'b'
    // is not looked at.
    EXPECT_EQ(narrow_strcmp_folded("\xE9" "a", "eb"), 0); // decided at the first difference
    EXPECT_EQ(narrow_strcmp_folded("abc", "abc"), 0);
    EXPECT_EQ(narrow_strcmp_folded("a", "b"), -1);
    // 0xC5 folds to 91, one above 'Z' (90), so it sorts directly after the plain alphabet.
    EXPECT_EQ(narrow_strcmp_folded("\xC5", "Z"), 1);
    EXPECT_EQ(narrow_strcmp_folded("ab", "abc"), -'c');
    EXPECT_EQ(narrow_strncmp_folded("abx", "aby", 2), 0);
    EXPECT_EQ(narrow_strncmp_folded("abx", "aby", 3), -1);
}

TEST(WideText, SortFold)
{
    struct Case {
        int from, to, folded;
    };
    // The ranges cover 0x00 to 0x300 without a gap, so a changed fold shows up whichever character
    // it hits. 0xC5, 0xC4 and 0xD6 fold to 91, 92 and 93, which keeps them in that order after
    // 'Z'; their small forms take 123 to 125, after 'z'.
    const Case cases[] = {
        {0xC0, 0xC3, 'A'}, {0xC4, 0xC4, 92},   {0xC5, 0xC5, 91},   {0xC6, 0xC6, 94},   {0xC7, 0xC7, 0xC7},
        {0xC8, 0xCB, 'E'}, {0xCC, 0xCF, 'I'},  {0xD0, 0xD1, -1},   {0xD2, 0xD5, 'O'},  {0xD6, 0xD6, 93},
        {0xD7, 0xD7, -1},  {0xD8, 0xD8, 95},   {0xD9, 0xDC, 'U'},  {0xDD, 0xDD, 'Y'},  {0xDE, 0xDF, -1},
        {0xE0, 0xE3, 'a'}, {0xE4, 0xE4, 124},  {0xE5, 0xE5, 123},  {0xE6, 0xE6, 126},  {0xE7, 0xE7, -1},
        {0xE8, 0xEB, 'e'}, {0xEC, 0xEF, 'i'},  {0xF0, 0xF1, -1},   {0xF2, 0xF5, 'o'},  {0xF6, 0xF6, 125},
        {0xF7, 0xF7, -1},  {0xF8, 0xF8, 127},  {0xF9, 0xFC, 'u'},  {0xFD, 0xFD, 'y'},  {0xFE, 0xFE, -1},
        {0xFF, 0xFF, 'y'}, {0xB0, 0xB0, 129},  {0x00, 0xAF, -1},   {0xB1, 0xBF, -1},   {0x100, 0x300, -1},
    };
    // -1: unchanged
    for (const Case& c : cases)
        for (int ch = c.from; ch <= c.to; ++ch)
            EXPECT_EQ(sort_fold_char(ch), c.folded < 0 ? ch : c.folded) << std::hex << ch;
}

TEST(WideText, Search)
{
    const TCHAR* s = L"abcabc";
    EXPECT_EQ(wide_strchr(s, L'b'), s + 1);
    EXPECT_EQ(wide_strrchr(s, L'b'), s + 4);
    EXPECT_EQ(wide_strchr(s, L'x'), nullptr);
    EXPECT_EQ(wide_strrchr(s, L'x'), nullptr);
    EXPECT_EQ(wide_strstr(s, L"ca"), s + 2);
    EXPECT_EQ(wide_strstr(s, L"cb"), nullptr);
    EXPECT_EQ(wide_strrstr(s, L"bc"), s + 4);
    EXPECT_EQ(wide_strrstr(s, L"abca"), s);
    EXPECT_EQ(wide_strrstr(s, L"x"), nullptr);
    const TCHAR* aaa = L"aaa";
    // Matches may overlap: the last "aa" in "aaa" starts at index 1, inside the first one.
    EXPECT_EQ(wide_strrstr(aaa, L"aa"), aaa + 1);
    EXPECT_EQ(wide_strpbrk(s, L"xc"), s + 2);
    EXPECT_EQ(wide_strpbrk(s, L"xy"), nullptr);

    // A writable array, because the match is used to cut the text in place: a 0 written over '='
    // leaves "key".
    TCHAR buf[] = L"key=value";
    TCHAR* eq = wide_strchr(buf, L'=');
    ASSERT_NE(eq, nullptr);
    *eq = 0;
    EXPECT_EQ(std::wstring(buf), L"key");
}

TEST(WideText, Copies)
{
    // unique_ptr of an array type frees with delete[], so the helper has to allocate its copy with
    // new[].
    const std::unique_ptr<TCHAR[]> d(wide_strdup(L"copy"));
    EXPECT_EQ(std::wstring(d.get()), L"copy");
    EXPECT_EQ(wide_strdup(nullptr), nullptr);
    // The 0 in the middle shows that memdup goes by the byte count and does not stop at a
    // terminator.
    const char bytes[] = {1, 2, 0, 4};
    const std::unique_ptr<BYTE[]> m(memdup(bytes, 4));
    EXPECT_EQ(std::memcmp(m.get(), bytes, 4), 0);
}

TEST(WideText, CharacterClasses)
{
    for (int c = 0; c < 300; ++c) {
        bool digit = c >= '0' && c <= '9';
        bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // Backspace (8) counts as space here, unlike in the standard isspace, which starts at 9.
        bool space = (c >= 8 && c <= 13) || c == 32;
        EXPECT_EQ(is_digit(c), digit) << c;
        EXPECT_EQ(is_hex_digit(c), hex) << c;
        EXPECT_EQ(is_space(c), space) << c;
        int v = -1;
        EXPECT_EQ(hex_digit_value(c, v), hex) << c;
        if (hex) {
            // Setting bit 0x20 turns a capital into its small letter, so 'F' becomes 'f' and gives
            // 102 - 97 + 10 = 15.
            EXPECT_EQ(v, digit ? c - '0' : (c | 0x20) - 'a' + 10);
        }
    }
    // The low byte of 0x130 is '0' and that of 0x141 is 'A', so a test on the low byte alone would
    // accept both.
    EXPECT_FALSE(is_digit(0x130)); // judged by the whole character
    EXPECT_FALSE(is_hex_digit(0x141));
}

TEST(WideText, NumberParsing)
{
    struct IntCase {
        const TCHAR* text;
        // Most characters to read, with the sign counted: "-12" gives 0 for n = 1 and -1 for n =
        // 2. A value of -1 means no limit, and those rows are also run through wide_atoi.
        int n;
        int value;
    };
    // A leading '+' or blank is not skipped and gives 0, parsing stops at the first non-digit, and
    // values out of range are clamped to INT_MAX or INT_MIN.
    const IntCase ints[] = {
        {L"123", -1, 123},         {L"-45", -1, -45},          {L"+5", -1, 0},
        {L" 5", -1, 0},            {L"12ab", -1, 12},          {L"-", -1, 0},
        {L"", -1, 0},              {L"99999999999", -1, INT_MAX}, {L"-2147483648", -1, INT_MIN},
        {L"-99999999999", -1, INT_MIN}, {L"12345", 3, 123},    {L"-12", 1, 0},
        {L"-12", 2, -1},           {L"42", 0, 0},
    };
    for (const IntCase& c : ints) {
        EXPECT_EQ(wide_atoi_n(c.text, c.n), c.value) << c.text << " n=" << c.n;
        if (c.n == -1) {
            EXPECT_EQ(wide_atoi(c.text), c.value) << c.text;
        }
    }

    struct HexCase {
        const TCHAR* text;
        unsigned int value;
    };
    // The prefix is optional and may use either case. Digits are read up to the first other
    // character, so "1g" gives 1 and "x1" gives 0.
    const HexCase hexes[] = {
        {L"0x1F", 0x1F}, {L"0XfF", 0xFF}, {L"1g", 1},  {L"", 0},         {L"x1", 0},
        {L"0x", 0},      {L"ffffffff", 0xFFFFFFFFu},  {L"7fz", 0x7F}, {L"\u0141", 0},
    };
    for (const HexCase& c : hexes)
        EXPECT_EQ(parse_hex(c.text), c.value) << c.text;

    struct FloatCase {
        const TCHAR* text;
        double value;
    };
    // Exponents are not understood: "1e5" stops at the 'e' and gives 1.0. A leading '+' gives 0,
    // as in the integer parser.
    const FloatCase floats[] = {
        {L"-12.25", -12.25}, {L".5", 0.5},   {L"-.5", -0.5}, {L"3", 3.0},     {L"1e5", 1.0},
        {L"2.50x", 2.5},     {L"", 0.0},     {L"abc", 0.0},  {L"+1", 0.0},    {L"0.1", 0.1},
        {L"60.1699", 60.1699}, {L"24.9384", 24.9384},
    };
    for (const FloatCase& c : floats)
        EXPECT_DOUBLE_EQ(wide_atof(c.text), c.value) << c.text;
    // -12.25 has an exact binary form, so plain equality is asked for here instead of the few
    // units of rounding that EXPECT_DOUBLE_EQ allows.
    EXPECT_EQ(wide_atof(L"-12.25"), -12.25);

    // A fraction longer than double precision still reads as its value.
    std::wstring long_fraction = L"1." + std::wstring(400, L'5');
    // Collecting 400 digits in a double and dividing afterwards would pass its limit of about
    // 1.8e308 and lose the value. The expected number is 14/9.
    EXPECT_NEAR(wide_atof(long_fraction.c_str()), 1.5555555555555556, 1e-15);
}

TEST(WideText, Formatter)
{
    using Call = std::function<int(TCHAR*, int)>;
    struct Case {
        const char* name;
        Call call;
        // With nullptr the text and the return value are not compared, and just the terminator in
        // the last cell is checked.
        const TCHAR* expected;
    };
    // Plain %s, %ls and %S take wide text here, with width, precision and '*' still applied. A '+'
    // flag makes %s take narrow text.
    const Case cases[] = {
        {"string and int", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"%s-%d", L"abc", 7); }, L"abc-7"},
        {"width", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"[%5s]", L"ab"); }, L"[   ab]"},
        {"left", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"[%-5s]", L"ab"); }, L"[ab   ]"},
        {"precision", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"%.2s", L"abcdef"); }, L"ab"},
        {"star", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"%*s", 4, L"ab"); }, L"  ab"},
        {"explicit ls", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"%ls", L"wide"); }, L"wide"},
        {"capital S", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"%S", L"wide"); }, L"wide"},
        {"percent", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"%d%%s", 5); }, L"5%s"},
        {"char", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"%c%lc", 'A', L'\u00E9'); }, L"A\u00E9"},
        {"hex", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"%x/%04X", 255, 0xab); }, L"ff/00AB"},
        {"float", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"%05.1f", 3.14159); }, L"003.1"},
        {"long", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"%ld", 123456789012L); }, L"123456789012"},
        {"plus flag keeps s narrow", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"%+s", "narrow"); },
         L"narrow"},
        {"trailing percent", [](TCHAR* b, int n) { return wide_snprintf(b, n, L"abc%"); }, nullptr},
        {"long format",
         [](TCHAR* b, int n) {
             std::wstring f(300, L'x');
             f += L"%s";
             return wide_snprintf(b, n, f.c_str(), L"!");
         },
         nullptr},
    };
    for (const Case& c : cases) {
        TCHAR buf[512];
        int r = c.call(buf, 512);
        if (c.expected != nullptr) {
            EXPECT_EQ(std::wstring(buf), c.expected) << c.name;
            EXPECT_EQ(r, static_cast<int>(std::wcslen(c.expected))) << c.name;
        }
        // buf starts uninitialised, so this holds because the formatter writes a 0 into the last
        // cell even after a short text.
        EXPECT_EQ(buf[511], 0) << c.name;
    }

    // Checks the text of the long format, which the table runs without comparing: 300 characters,
    // then the argument.
    TCHAR longbuf[512];
    std::wstring f(300, L'x');
    f += L"%s";
    wide_snprintf(longbuf, 512, f.c_str(), L"!");
    EXPECT_EQ(std::wstring(longbuf), std::wstring(300, L'x') + L"!");

    // Cut output stays terminated.
    TCHAR small[4] = {1, 1, 1, 1};
    // "abc-7" needs six cells with its terminator. In four cells three characters and the 0 fit,
    // and the cut is reported as -1, not as the length needed.
    EXPECT_EQ(wide_snprintf(small, 4, L"%s-%d", L"abc", 7), -1);
    EXPECT_EQ(std::wstring(small), L"abc");

    // Size 0 writes nothing.
    TCHAR untouched[1] = {L'z'};
    EXPECT_EQ(wide_snprintf(untouched, 0, L"abc"), 0);
    EXPECT_EQ(untouched[0], L'z');
}

TEST(WideText, StaticConversions)
{
    EXPECT_EQ(std::wstring(narrow_to_wide_static("ab\xE9")), L"ab\u00E9");
    EXPECT_EQ(std::wstring(narrow_to_wide_static(nullptr)), L"");
    EXPECT_EQ(std::wstring(narrow_to_wide_n("abcdef", 3)), L"abc");
    EXPECT_EQ(std::string(wide_to_narrow_static(L"ab\u00E9")), "ab\xE9");
    EXPECT_EQ(std::string(wide_to_narrow_static(L"ab\u0100cd")), "ab"); // low 8 bits are 0
    // Narrowing keeps the low 8 bits: 0x141 & 0xFF is 0x41, 'A'.
    EXPECT_EQ(std::string(wide_to_narrow_static(L"\u0141")), "A");

    // Longer texts are cut at the buffer, never written past it.
    std::string big(10000, 'n');
    // 2047 characters and the terminator fill 2048 cells; the narrow direction below has room for
    // 8191 and its terminator.
    EXPECT_EQ(std::wcslen(narrow_to_wide_static(big.c_str())), 2047u);
    EXPECT_EQ(std::wcslen(narrow_to_wide_n(big.c_str(), 10000)), 2047u);
    std::wstring wbig(10000, L'w');
    EXPECT_EQ(std::strlen(wide_to_narrow_static(wbig.c_str())), 8191u);

    // One shared buffer: the next conversion overwrites the last.
    TCHAR* first = narrow_to_wide_static("one");
    narrow_to_wide_static("two");
    EXPECT_EQ(std::wstring(first), L"two");
}

TEST(WideText, SelectLanguageVariant)
{
    struct Case {
        const TCHAR* text;
        const char* wanted; // null: none
        const TCHAR* result;
        const char* found;  // null: 0
    };
    // The text is a row of code|text pairs, and "||" ends them and starts a tail common to all
    // languages. The chosen text gets a left-to-right (U+202A) or right-to-left (U+202B) embedding
    // mark, and U+202C closes it before the tail. A null or absent language falls back to the
    // first pair. Codes that are not three letters long leave the text as it was, with 0 found.
    const Case cases[] = {
        {L"plain", "eng", L"plain", nullptr},
        {L"eng|Hello|fin|Hei", "fin", L"\u202AHei", "fin"},
        {L"eng|Hello|fin|Hei", "eng", L"\u202AHello", "eng"},
        {L"eng|Hello|fin|Hei", nullptr, L"\u202AHello", "eng"},
        {L"eng|Hello|fin|Hei", "swe", L"\u202AHello", "eng"},
        {L"eng|Hello|fin|Hei||E18", "fin", L"\u202AHei\u202CE18", "fin"},
        {L"eng|Hello||", "eng", L"\u202AHello\u202C", "eng"},
        {L"ara|\u0645\u0631|eng|Hi", "ara", L"\u202B\u0645\u0631", "ara"},
        {L"eng|Hello|swe|Hej|fin|Hei", "fin", L"\u202AHei", "fin"},
        {L"eng|Hello|fi|Hei", "fin", L"eng|Hello|fi|Hei", nullptr}, // malformed
        {L"eng|Hello|fi", "fin", L"eng|Hello|fi", nullptr},         // cut
        {L"eng|Hello|f|n|Hei", "fin", L"eng|Hello|f|n|Hei", nullptr},
        {L"||E18", "fin", L"||E18", nullptr},
        {L"|", "fin", L"", nullptr},
    };
    for (const Case& c : cases) {
        std::wstring buf(c.text);
        buf.push_back(0);
        TCHAR* text = buf.data();
        // Starts at a value that no row expects, so the function must store 0 itself when it finds
        // no language.
        int found = -1;
        select_language_variant(text, L'|', c.wanted ? lc(c.wanted) : 0, &found);
        EXPECT_EQ(text, buf.data());
        // Built from the pointer so that it ends at the new terminator; buf keeps its old length
        // after the edit in place.
        EXPECT_EQ(std::wstring(text), c.result) << c.text;
        EXPECT_EQ(found, c.found ? lc(c.found) : 0) << c.text;
    }
}
