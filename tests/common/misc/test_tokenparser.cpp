/*
 * Exercises a parser that cuts text into tokens at a set of delimiters, forwards or, when
 * reversed, from the end. Single tokens, numbers, the rest of the line and the callback all read
 * from one shared position, so several tests mix these calls to show that each goes on where the
 * last one stopped. The end is reported as a null token, or as false by the number calls. New
 * input resets both position and direction, and the death tests show which calls a reversed or
 * already started parser refuses.
 */
#include "common/misc/xr_tokenparser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/container/xr_string.h"

namespace {

// Every token up to the end, as std::wstring.
std::vector<std::wstring> all_tokens(XrTokenParser& p, bool skip = false, bool trim = false)
{
    // The loop runs until the null token, so the parser stands at its end when this returns.
    std::vector<std::wstring> out;
    while (const TCHAR* t = p.parse_next(skip, trim))
        out.emplace_back(t);
    return out;
}

using Tokens = std::vector<std::wstring>;

} // namespace

TEST(TokenParser, SplitsAtEveryDelimiter)
{
    // Empty tokens are not symmetric: ",a" gives an empty token first, but "a," gives none after
    // the comma. The skip flag drops leading white space and the trim flag trailing white space.
    // Text of nothing but "\r\n" still counts as one empty token, whereas empty text gives no
    // token. A blank splits only if it was added as a delimiter.
    const struct {
        const TCHAR* text;
        const TCHAR* extra_delimiters;
        bool skip;
        bool trim;
        Tokens tokens;
    } cases[] = {
        {L"a,,b", L"", false, false, {L"a", L"", L"b"}},
        {L" x , y", L"", true, true, {L"x", L"y"}},
        {L"", L"", false, false, {}},
        {L"a,", L"", false, false, {L"a"}},
        {L",a", L"", false, false, {L"", L"a"}},
        {L"a;b,c d", L";", false, false, {L"a", L"b", L"c d"}},
        {L"a;b,c d", L"; ", false, false, {L"a", L"b", L"c", L"d"}},
        {L" \t a  ", L"", true, false, {L"a  "}},
        {L" \t a \r\n", L"", false, true, {L" \t a"}},
        {L"\r\n", L"", true, true, {L""}},
    };
    for (const auto& c : cases) {
        XrTokenParser p(c.text, L',');
        for (const TCHAR* d = c.extra_delimiters; *d != 0; ++d)
            p.add_delimiter(*d);
        EXPECT_EQ(all_tokens(p, c.skip, c.trim), c.tokens) << "text \"" << std::wstring(c.text).size() << "\"";
        // The end lasts: another call after the last token gives null again.
        EXPECT_EQ(p.parse_next(), nullptr);
    }
}

TEST(TokenParser, ReportsTheDelimiterThatEndedEachToken)
{
    XrTokenParser p(L"a,b;c", L',');
    p.add_delimiter(L';');
    ASSERT_NE(p.parse_next(), nullptr);
    EXPECT_EQ(p.get_last_delimiter(), L',');
    EXPECT_EQ(p.get_last_delimiter(), 0) << "reading clears it";
    ASSERT_NE(p.parse_next(), nullptr);
    EXPECT_EQ(p.get_last_delimiter(), L';');
    ASSERT_NE(p.parse_next(), nullptr);
    // The last token was ended by the end of the text, not by a delimiter, and that reads as 0.
    EXPECT_EQ(p.get_last_delimiter(), 0);
    p.set_last_delimiter(L'x');
    EXPECT_EQ(p.get_last_delimiter(), L'x');
}

TEST(TokenParser, RestOfTheLine)
{
    XrTokenParser p(L"cmd  arg one \r\n", L' ');
    EXPECT_STREQ(p.parse_next(), L"cmd");
    // The first blank was used up as the delimiter of "cmd". Skipping drops the second one, and
    // trimming drops the blank, CR and LF at the end.
    EXPECT_STREQ(p.get_rest(true, true), L"arg one");
    EXPECT_EQ(p.parse_next(), nullptr) << "the parser stands at the end";
    EXPECT_EQ(p.get_rest(), nullptr);

    XrTokenParser untouched(L"k= v ", L'=');
    untouched.parse_next();
    // Without flags only the '=' is gone, and the blanks on both sides of the v stay.
    EXPECT_STREQ(untouched.get_rest(), L" v ");

    XrTokenParser blank(L"k= \n\t ", L'=');
    blank.parse_next();
    // A rest of nothing but white space is null when leading white space is skipped, not an empty
    // text.
    EXPECT_EQ(blank.get_rest(true, false), nullptr);
    XrTokenParser lines(L"\n  \r\n x", L',');
    EXPECT_STREQ(lines.get_rest(true, false), L"x");
}

TEST(TokenParser, ParsesIntegers)
{
    // Blanks may surround the number but not stand between sign and digits. An empty token or a
    // lone sign succeeds with 0, so success does not prove that a digit was there. The range is
    // exactly that of a 32-bit int: one beyond either end fails.
    const struct {
        const TCHAR* token;
        bool ok;
        int value;
    } cases[] = {
        {L"+5", true, 5},
        {L"-12", true, -12},
        {L" 42 ", true, 42},
        {L"007", true, 7},
        {L"1.5", false, 0},
        {L"12a", false, 0},
        {L"0x10", false, 0},
        {L"- 1", false, 0},
        {L"", true, 0},
        {L"-", true, 0},
        {L"+", true, 0},
        {L"2147483647", true, 2147483647},
        {L"-2147483648", true, -2147483647 - 1},
        {L"2147483648", false, 0},
        {L"-2147483649", false, 0},
        {L"99999999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        // The trailing delimiter makes an empty text an empty token.
        XrTokenParser p((std::wstring(c.token) + L",").c_str(), L',');
        int v = 777;
        EXPECT_EQ(p.parse_int(v), c.ok) << std::wstring(c.token).size();
        EXPECT_EQ(v, c.ok ? c.value : 777) << "a failed parse leaves the value";
    }
    XrTokenParser none(L"", L',');
    int v = 1;
    EXPECT_FALSE(none.parse_int(v)) << "no token at all";

    XrTokenParser list(L"1, 2 ,3", L',');
    int a = 0, b = 0, c = 0;
    EXPECT_TRUE(list.parse_int(a) && list.parse_int(b) && list.parse_int(c));
    EXPECT_EQ(a * 100 + b * 10 + c, 123);
    // The three tokens are used up, so a fourth read fails.
    EXPECT_FALSE(list.parse_int(a));
}

TEST(TokenParser, ParsesDecimals)
{
    // Only a sign, digits and one point are accepted, so exponents are refused. An empty token or
    // a lone sign gives 0, as with integers. The delimiter here is ';' so that "1,5" reaches the
    // number parser in one piece.
    const struct {
        const TCHAR* token;
        bool ok;
        double value;
    } cases[] = {
        {L"2.75", true, 2.75},  {L"-0.5", true, -0.5}, {L"+.5", true, 0.5}, {L"3", true, 3.0},
        {L"", true, 0.0},       {L"-", true, 0.0},     {L"1e3", false, 0},  {L"1.2.3", false, 0},
        {L"1,5", false, 0},     {L"abc", false, 0},
    };
    for (const auto& c : cases) {
        XrTokenParser p((std::wstring(c.token) + L";").c_str(), L';');
        double v = 9.5;
        EXPECT_EQ(p.parse_double(v), c.ok) << std::wstring(c.token).size();
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : 9.5);
    }
    // So many digits that the value is no finite number.
    XrTokenParser huge(std::wstring(400, L'9').c_str(), L';');
    // 400 nines lie far beyond the largest double, about 1.8e308. The parse must fail and leave
    // this value alone.
    double v = 1.0;
    EXPECT_FALSE(huge.parse_double(v));
    EXPECT_EQ(v, 1.0);
}

TEST(TokenParser, WalksBackwardsWhenReversed)
{
    // Going backwards, the delimiter reported is the one in front of the token, and 0 stands for
    // the start of the text. The rule for empty tokens is mirrored: "a," starts with an empty
    // token, while ",a" gives only "a".
    const struct {
        const TCHAR* text;
        Tokens tokens;
        std::vector<TCHAR> delimiters;
    } cases[] = {
        {L"a,b,c", {L"c", L"b", L"a"}, {L',', L',', 0}},
        {L"a,", {L"", L"a"}, {L',', 0}},
        {L",a", {L"a"}, {L','}},
        {L"abc", {L"abc"}, {0}},
        {L"", {}, {}},
    };
    for (const auto& c : cases) {
        XrTokenParser p(c.text, L',');
        // The direction has to be chosen before the first token is read; a later change is fatal.
        p.set_reversed(true);
        Tokens tokens;
        std::vector<TCHAR> delimiters;
        while (const TCHAR* t = p.parse_next()) {
            tokens.emplace_back(t);
            delimiters.push_back(p.get_last_delimiter());
        }
        EXPECT_EQ(tokens, c.tokens);
        EXPECT_EQ(delimiters, c.delimiters);
    }
}

TEST(TokenParser, NewInputRestartsForwards)
{
    XrTokenParser p(L'/');
    EXPECT_EQ(p.parse_next(), nullptr) << "no input yet";
    EXPECT_EQ(p.get_rest(), nullptr);

    p.set_input(L"x/y");
    p.set_reversed(true);
    EXPECT_STREQ(p.parse_next(), L"y");
    // The new text may come from the old copy.
    p.set_input(p.parse_next());
    EXPECT_STREQ(p.parse_next(), L"x");
    EXPECT_EQ(p.parse_next(), nullptr);

    // Getting p before q shows that the new input also dropped the reversed direction set above.
    p.set_input(XrString(L"p/q"));
    EXPECT_EQ(all_tokens(p), (Tokens{L"p", L"q"}));
    p.set_input(static_cast<const TCHAR*>(nullptr));
    EXPECT_EQ(p.parse_next(), nullptr);
}

TEST(TokenParser, WidensByteTextWithoutLimit)
{
    // Each byte becomes the character of the same value, 0xE9 giving U+00E9, so the bytes are not
    // decoded as UTF-8.
    XrTokenParser p("caf\xE9;\xFF", L';');
    EXPECT_EQ(all_tokens(p), (Tokens{L"caf\u00E9", L"\u00FF"}));

    std::string longer(5000, 'a');
    longer += ";end";
    p.set_input(longer.c_str());
    EXPECT_EQ(all_tokens(p), (Tokens{std::wstring(5000, L'a'), L"end"}));
}

TEST(TokenParser, CallsBackForEachRemainingToken)
{
    XrTokenParser p(L"skip| a | b |c", L'|');
    // The first token is taken by hand, so the callback must start with the second. The vector
    // reaches the callback through the user pointer.
    p.parse_next();
    Tokens seen;
    p.for_each_token([](const TCHAR* t, void* user) { static_cast<Tokens*>(user)->emplace_back(t); }, &seen, true,
                     true);
    EXPECT_EQ(seen, (Tokens{L"a", L"b", L"c"}));
}

TEST(TokenParserDeathTest, MisuseIsFatal)
{
    // Each block runs in a child process, so its abort does not end the test run. The expected
    // text contains the asserted condition itself, so renaming curr or input in the parser breaks
    // the match.
    EXPECT_DEATH(
        {
            XrTokenParser p(L"a,b", L',');
            p.parse_next();
            p.set_reversed(true);
        },
        "Assertion `curr == input' failed");
    EXPECT_DEATH(
        {
            XrTokenParser p(L"a,b", L',');
            p.set_reversed(true);
            p.parse_next(true, false);
        },
        "Not implemented!");
    EXPECT_DEATH(
        {
            XrTokenParser p(L"a,b", L',');
            p.set_reversed(true);
            p.get_rest();
        },
        "Not Implemented!");
}
