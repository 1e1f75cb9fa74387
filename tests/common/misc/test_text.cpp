#include "common/misc/xr_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/misc/xr_path_resolver.h"

namespace {

struct EncodeCase {
    const wchar_t* text;
    int length;
    const char* utf8;
};

TEST(TextConversion, WideTextBecomesUtf8AndNothingIsCut)
{
    const EncodeCase cases[] = {
        {L"Westfield Road", -1, "Westfield Road"},
        {L"M\u00fcller Stra\u00dfe", -1, "M\xc3\xbcller Stra\xc3\x9f" "e"},
        {L"\u20ac 5", -1, "\xe2\x82\xac 5"},
        {L"a\U0001F600b", -1, "a\xf0\x9f\x98\x80" "b"}, // beyond 16 bits: four bytes
        {L"a\xD83D\xDE00", -1, "a\xf0\x9f\x98\x80"},      // a surrogate pair: the one character
        {L"a\x110000" L"b", -1, "a\xef\xbf\xbd" "b"},       // beyond Unicode: the replacement character
        {L"abcdef", 3, "abc"},
        {L"", -1, ""},
    };
    for (const EncodeCase& c : cases)
        EXPECT_EQ(xr_utf8(c.text, c.length), c.utf8) << c.utf8;
    EXPECT_EQ(xr_utf8(static_cast<const TCHAR*>(nullptr)), "");
    EXPECT_EQ(xr_utf8(XrString(L"Z\u00fcrich")), "Z\xc3\xbcrich");
}

// The strict form writes only what UTF-8 holds: a lone half of a surrogate
// pair becomes the replacement character, a whole pair the one character.
TEST(TextConversion, StrictFormReplacesLoneSurrogates)
{
    const EncodeCase cases[] = {
        {L"a\xD83D\xDE00" L"b", -1, "a\xf0\x9f\x98\x80" "b"},
        {L"a\xD83D" L"b", -1, "a\xef\xbf\xbd" "b"},                      // a high half alone
        {L"a\xDE00\xD83D", -1, "a\xef\xbf\xbd\xef\xbf\xbd"},            // halves in the wrong order
        {L"\xD83D\xDE00", 1, "\xef\xbf\xbd"},                            // a pair cut by the length
        {L"M\u00fcller \u20ac", -1, "M\xc3\xbcller \xe2\x82\xac"},
    };
    for (const EncodeCase& c : cases) {
        std::string out = "<";
        xr_append_strict_utf8(out, c.text, c.length);
        EXPECT_EQ(out, std::string("<") + c.utf8) << c.utf8;
    }
}

struct DecodeCase {
    std::string bytes;
    const wchar_t* text;
};

TEST(TextConversion, Utf8BecomesWideTextWithBadBytesReplaced)
{
    const DecodeCase cases[] = {
        {"Atlantis", L"Atlantis"},
        {"M\xc3\xbcller", L"M\u00fcller"},
        {"\xe2\x82\xac", L"\u20ac"},
        {"a\xff" "b", L"a\ufffd" "b"},                // no sequence starts with 0xFF
        {"a\xc3", L"a\ufffd"},                        // cut by the end
        {"a\xe2\x82" "b", L"a\ufffd" "b"},            // cut by a plain byte, which stays
        {"\xc0\xaf", L"\ufffd\ufffd"},                // an overlong lead and a lone continuation
        {"x\xf0\x9f\x98\x80y", L"x\U0001F600y"},      // beyond 16 bits
        {"x\xf4\x90\x80\x80y", L"x\ufffdy"},          // beyond Unicode
        {"\xed\xa0\xbd\xed\xb8\x80", L"\U0001F600"},   // a surrogate pair of 16-bit text
        {std::string("ab\0cd", 5), L"ab"},            // stops at a 0 byte
    };
    for (const DecodeCase& c : cases)
        EXPECT_STREQ(xr_from_utf8(c.bytes).c_str(), c.text);
}

TEST(TextConversion, AnOverlongInputIsCutAtTheLongestString)
{
    const std::string bytes(static_cast<std::size_t>(XrString::max_length) + 100, 'x');
    EXPECT_EQ(xr_from_utf8(bytes).length(), XrString::max_length);
}

TEST(TextConversion, LowBytesKeepOneByteACharacter)
{
    // The one-byte wire forms: each character's low byte, nothing replaced.
    EXPECT_EQ(xr_low_bytes(XrString(L"hello \u00e9\u0141")), "hello \xe9\x41");
    EXPECT_EQ(xr_low_bytes(XrString(L"")), "");
}

// The exact forms convert the whole text or report that they cannot.
TEST(TextConversion, ExactFormsRefuseWhatTheyCannotHold)
{
    const struct {
        const wchar_t* text;
        const char* utf8; // null: refused
        const char* latin1;
    } cases[] = {
        {L"a\\b", "a\\b", "a\\b"},
        {L"M\u00fcller", "M\xc3\xbcller", "M\xfcller"},
        {L"\u20ac", "\xe2\x82\xac", nullptr},
        {L"a\U0001F600", "a\xf0\x9f\x98\x80", nullptr},
        {L"a\x110000", nullptr, nullptr},
        {L"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(xr_utf8(c.text));
        std::string out;
        EXPECT_EQ(xr_utf8_exact(XrString(c.text), out), c.utf8 != nullptr);
        if (c.utf8 != nullptr) {
            EXPECT_EQ(out, c.utf8);
        }
        EXPECT_EQ(xr_latin1(XrString(c.text), out), c.latin1 != nullptr);
        if (c.latin1 != nullptr) {
            EXPECT_EQ(out, c.latin1);
        }
    }
}

// A path's backslashes become slashes, in either byte form.
TEST(TextConversion, PlatformPathsTakeSlashes)
{
    std::string out;
    ASSERT_TRUE(to_platform_path(XrString(L"\\media\\M\u00fcller\\map"), false, out));
    EXPECT_EQ(out, "/media/M\xc3\xbcller/map");
    ASSERT_TRUE(to_platform_path(XrString(L"/a\U0001F600"), false, out));
    EXPECT_EQ(out, "/a\xf0\x9f\x98\x80");
    EXPECT_FALSE(to_platform_path(XrString(L"/a\x110000"), false, out));
}

TEST(TextConversion, PlatformPathsKeepTheirNonAsciiNames)
{
    // A card path with non-ASCII letters goes back to the bytes it came from.
    const std::string path = "/media/M\xc3\xbcller/kestrova";
    EXPECT_EQ(platform_path(from_platform_path(path.c_str())), path);
}

} // namespace
