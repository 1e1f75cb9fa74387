/*
 * Runs the conversions between UTF-8 and wide text over tables of inputs, checking both the
 * verdict and the output left behind, also after a failure. Decoding and validation get the same
 * bytes and must agree on them. Reading and writing of single characters are tried on byte buffers
 * and on buffers of 16-bit units. Wide literals hold characters above 0xFFFF as one element, so
 * the expected values need a 32-bit TCHAR.
 */
#include "common/misc/xr_utf8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/container/xr_bytearray.h"
#include "common/container/xr_string.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes bytes_of(const XrByteArray& a)
{
    return Bytes(a.get_items(), a.get_items() + a.get_num_items());
}

std::string hex(const Bytes& b)
{
    // Two digits, a space and the terminating zero fill the four bytes of buf exactly; E2 82
    // becomes "E2 82 ".
    std::string s;
    char buf[4];
    for (BYTE c : b) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        s += buf;
    }
    return s;
}

} // namespace

TEST(XrUTF8, Decode)
{
    struct Case {
        const char* name;
        Bytes in;
        bool ok;
        // What out holds after the call. On failure these are the characters decoded ahead of the
        // bad sequence; nothing behind it is added.
        const TCHAR* text;
    };
    // The decoder is lenient in places. ED A0 BD gives D83D and ED B8 80 gives DE00, which join as
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, while a half without its partner is kept as it is.
    // The overlong C1 81 gives (1 << 6) | 1 = 0x41, 'A'. F4 90 80 80 would be 0x110000, one past
    // the last character, and fails.
    const Case cases[] = {
        {"euro", {0xE2, 0x82, 0xAC}, true, L"\u20AC"},
        {"ascii", {'a', 'b', 'c'}, true, L"abc"},
        {"two bytes", {0xC3, 0xA9, 'x'}, true, L"\u00E9x"},
        {"four-byte sequence", {0xF0, 0x9F, 0x98, 0x80}, true, L"\U0001F600"},
        {"four bytes amid text", {'O', 0xF0, 0x9F, 0x98, 0x80, 'a'}, true, L"O\U0001F600a"},
        {"last character", {0xF4, 0x8F, 0xBF, 0xBF}, true, L"\U0010FFFF"},
        {"beyond the last character", {'a', 'b', 0xF4, 0x90, 0x80, 0x80, 'c'}, false, L"ab"},
        {"lead F5", {0xF5, 0x80, 0x80, 0x80}, false, L""},
        {"cut four-byte", {'a', 0xF0, 0x9F, 0x98}, false, L"a"},
        {"surrogate pair of 16-bit text joined", {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 'x'}, true, L"\U0001F600x"},
        {"lone low surrogate kept", {'a', 0xED, 0xB8, 0x80}, true, L"a\xDE00"},
        {"lone continuation", {'a', 0x80}, false, L"a"},
        {"cut three-byte", {'a', 0xE2, 0x82}, false, L"a"},
        {"cut two-byte", {0xC3}, false, L""},
        {"bad continuation", {0xE2, 0x28, 0xA1}, false, L""},
        {"lead F8", {0xF8, 0x80}, false, L""},
        {"lead FF", {0xFF}, false, L""},
        {"overlong accepted", {0xC1, 0x81}, true, L"A"},
        {"surrogate accepted", {0xED, 0xA0, 0x80}, true, L"\xD800"},
        {"max", {0xEF, 0xBF, 0xBF}, true, L"\xFFFF"},
        {"zero byte left out", {'a', 0, 'b'}, true, L"ab"},
        {"empty", {}, true, L""},
    };
    for (const Case& c : cases) {
        XrString out;
        EXPECT_EQ(XrUTF8::decode_utf8(c.in.data(), static_cast<int>(c.in.size()), out), c.ok) << c.name;
        // The comparison reads up to the first zero, so a zero byte kept in the middle would leave
        // "a" here instead of "ab".
        EXPECT_EQ(std::wstring(out.c_str()), c.text) << c.name;
        EXPECT_EQ(XrUTF8::is_valid_utf8(c.in.data(), static_cast<int>(c.in.size())), c.ok) << c.name;
    }
}

TEST(XrUTF8, DecodeAppendsAndHonoursLength)
{
    XrString out(L"x");
    // A copy taken before the append; decoding into out must not change it, even if both strings
    // share a buffer.
    XrString shared(out);
    // The length of 2 stops ahead of the '!', whereas -1 in the second call reads up to the
    // terminating zero and takes the '!' in.
    EXPECT_TRUE(XrUTF8::decode_utf8(reinterpret_cast<const BYTE*>("yz!"), 2, out));
    EXPECT_EQ(std::wstring(out.c_str()), L"xyz");
    EXPECT_EQ(std::wstring(shared.c_str()), L"x");
    EXPECT_TRUE(XrUTF8::decode_utf8(reinterpret_cast<const BYTE*>("\xC3\xA4!"), -1, out));
    EXPECT_EQ(std::wstring(out.c_str()), L"xyz\u00E4!");
}

// A surrogate pair written as two sequences joins into one character also
// where it straddles the decoder's inner pieces.
TEST(XrUTF8, SurrogatePairsJoinAcrossPieces)
{
    // The counts shift the pair by one position each: with 255 letters ahead, its halves are the
    // 256th and 257th decoded units.
    for (int before : {254, 255, 256, 257}) {
        std::string bytes(static_cast<std::size_t>(before), 'a');
        bytes += "\xED\xA0\xBD\xED\xB8\x80z";
        XrString out;
        ASSERT_TRUE(XrUTF8::decode_utf8(reinterpret_cast<const BYTE*>(bytes.data()), -1, out)) << before;
        // The joined character and the 'z' add two; halves left apart would add three.
        ASSERT_EQ(out.length(), before + 2) << before;
        EXPECT_EQ(static_cast<unsigned int>(out.char_at(before)), 0x1F600u) << before;
        EXPECT_EQ(out.char_at(before + 1), L'z') << before;
    }
}

TEST(XrUTF8, DecodeNeverOutgrowsAString)
{
    std::string big(70000, 'a');
    XrString out;
    // Too much input fails, but the string keeps what fitted and ends up filled to max_length.
    EXPECT_FALSE(XrUTF8::decode_utf8(reinterpret_cast<const BYTE*>(big.data()), 70000, out));
    EXPECT_EQ(out.length(), XrString::max_length);

    // Leaves room for two characters, so of "abcdef" only 'a' and 'b' go in and 'b' takes the last
    // index, max_length - 1.
    std::wstring almost(XrString::max_length - 2, L'x');
    XrString full(almost.c_str());
    EXPECT_FALSE(XrUTF8::decode_utf8(reinterpret_cast<const BYTE*>("abcdef"), -1, full));
    EXPECT_EQ(full.length(), XrString::max_length);
    EXPECT_EQ(full.char_at(XrString::max_length - 1), L'b');
}

TEST(XrUTF8, Encode)
{
    struct Case {
        const char* name;
        const TCHAR* text;
        int len;
        bool ok;
        Bytes out;
    };
    // "limits" has the values on both sides of each change in length: 0x7F takes one byte, 0x80
    // and 0x7FF two, 0x800 and 0xFFFF three. A length that cuts a pair leaves D83D alone, which is
    // written as three bytes of its own. In "beyond Unicode" the literal is split so that 'b' is
    // not read as another hex digit; encoding stops at the bad value and keeps the 'a'.
    const Case cases[] = {
        {"mixed", L"a\u00E9\u20AC", -1, true, {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
        {"limits", L"\x7F\x80\x7FF\x800\xFFFF", -1, true,
         {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
        {"length", L"abc", 2, true, {'a', 'b'}},
        {"beyond 16 bits", L"a\U0001F600b", -1, true, {'a', 0xF0, 0x9F, 0x98, 0x80, 'b'}},
        {"surrogate pair as one character", L"\xD83D\xDE00", -1, true, {0xF0, 0x9F, 0x98, 0x80}},
        {"pair cut by the length", L"\xD83D\xDE00", 1, true, {0xED, 0xA0, 0xBD}},
        {"beyond Unicode", L"a\x110000" L"b", -1, false, {'a'}},
        {"empty", L"", -1, true, {}},
    };
    for (const Case& c : cases) {
        XrByteArray out;
        // A byte already in the array shows that encoding appends and does not replace.
        out.append_byte('>');
        EXPECT_EQ(XrUTF8::encode_utf8(c.text, c.len, out), c.ok) << c.name;
        Bytes expected{'>'};
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(hex(bytes_of(out)), hex(expected)) << c.name;
    }
}

TEST(XrUTF8, ReadOne)
{
    struct Case {
        const char* name;
        Bytes in; // zero-terminated by the test
        unsigned int c;
        // How far the pointer moves. A broken sequence uses up only the bytes that fitted: E2 82
        // before the terminator moves 2, E2 before 'a' moves 1, so the 'a' is read next. F4 90 80
        // 80 is complete in form, so all 4 are passed although the value is refused.
        int advance;
    };
    const Case cases[] = {
        {"ascii", {'A'}, 'A', 1},
        {"two bytes", {0xC3, 0xA9}, 0xE9, 2},
        {"three bytes", {0xE2, 0x82, 0xAC}, 0x20AC, 3},
        {"terminator", {}, 0, 1},
        {"continuation returned unchanged", {0x80, 'a'}, 0x80, 1},
        {"last continuation value", {0xBF}, 0xBF, 1},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80, 'a'}, 0x1F600, 4},
        {"four bytes beyond Unicode", {0xF4, 0x90, 0x80, 0x80, 'a'}, 0xFFFD, 4},
        {"four-byte lead alone", {0xF0, 'a'}, 0xFFFD, 1},
        {"F8", {0xF8, 0x80}, 0xFFFD, 1},
        {"cut at the terminator", {0xC3}, 0xFFFD, 1},
        {"cut three-byte", {0xE2, 0x82}, 0xFFFD, 2},
        {"bad continuation", {0xE2, 'a', 'b'}, 0xFFFD, 1},
    };
    for (const Case& c : cases) {
        Bytes in = c.in;
        // The zero ends a cut sequence, since it is no continuation byte. With no input the zero
        // itself is read and passed, so a caller looping over text has to stop on the 0.
        in.push_back(0);
        const BYTE* p = in.data();
        EXPECT_EQ(XrUTF8::read_utf8(p), c.c) << c.name;
        EXPECT_EQ(p - in.data(), c.advance) << c.name;

        // The same sequence with one byte in each 16-bit unit must give the same character and
        // advance.
        std::vector<unsigned short> units(in.begin(), in.end());
        const unsigned short* u = units.data();
        EXPECT_EQ(XrUTF8::read_utf8(u), c.c) << c.name << " (units)";
        EXPECT_EQ(u - units.data(), c.advance) << c.name << " (units)";
    }

    // Units above 0xFF must not be cut to their low byte: 0x141 would pass for 'A', and 0x1A9
    // after 0xC3 for the continuation A9. Both give 0xFFFD, and the unit after the bad lead stays
    // unread.
    const unsigned short wide_unit[] = {0x141, 'a', 0};
    const unsigned short* u = wide_unit;
    EXPECT_EQ(XrUTF8::read_utf8(u), 0xFFFDu);
    EXPECT_EQ(XrUTF8::read_utf8(u), unsigned('a'));
    const unsigned short wide_continuation[] = {0xC3, 0x1A9, 0};
    u = wide_continuation;
    EXPECT_EQ(XrUTF8::read_utf8(u), 0xFFFDu);
    EXPECT_EQ(u, wide_continuation + 1);
}

TEST(XrUTF8, WriteAndReadBack)
{
    // The values lie around the points where the length changes; the lone surrogate D800 has to
    // survive the round trip too.
    for (unsigned int c :
         {0x1u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD800u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
        BYTE buf[4] = {};
        BYTE* o = buf;
        XrUTF8::write_utf8(c, o);
        int n = static_cast<int>(o - buf);
        EXPECT_EQ(n, c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4) << c;
        const BYTE* in = buf;
        EXPECT_EQ(XrUTF8::read_utf8(in), c);
        EXPECT_EQ(in, o);

        unsigned short units[4] = {};
        unsigned short* uo = units;
        XrUTF8::write_utf8(c, uo);
        EXPECT_EQ(uo - units, n);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(units[i], buf[i]);
    }
}

TEST(XrUTF8, Lengths)
{
    EXPECT_EQ(XrUTF8::utf8_length(reinterpret_cast<const BYTE*>("a\xC3\xA9\xE2\x82\xAC")), 3);
    // Stray continuation bytes count as one character each, and so does the cut lead E2 below.
    EXPECT_EQ(XrUTF8::utf8_length(reinterpret_cast<const BYTE*>("\x80\x80")), 2);
    EXPECT_EQ(XrUTF8::utf8_length(reinterpret_cast<const BYTE*>("\xF0\x9F\x98\x80!")), 2);
    EXPECT_EQ(XrUTF8::utf8_length(reinterpret_cast<const BYTE*>("ab\xE2")), 3);
    EXPECT_EQ(XrUTF8::utf8_length(reinterpret_cast<const BYTE*>("")), 0);

    EXPECT_EQ(XrUTF8::utf8_byte_length(XrString(L"a\u00E9\u20AC")), 6);
    EXPECT_EQ(XrUTF8::utf8_byte_length(XrString(L"\U0001F600")), 4);
    // The pair is counted as the one character it joins to, 4 bytes and not 3 + 3.
    EXPECT_EQ(XrUTF8::utf8_byte_length(XrString(L"\xD83D\xDE00")), 4);
    // Counted as 3 bytes although encode_utf8 fails on this value and writes nothing for it, so
    // the count matches the encoded size only for text that can be encoded.
    EXPECT_EQ(XrUTF8::utf8_byte_length(XrString(L"\x110000")), 3);
    EXPECT_EQ(XrUTF8::utf8_byte_length(XrString()), 0);
}

TEST(XrUTF8, AllocatingConversions)
{
    // Each conversion hands over a new buffer.
    TCHAR* w = nullptr;
    // Frees with delete[], so the conversions have to allocate with new[]. It still owns the
    // previous buffer while the next call overwrites w, and reset then releases that one.
    std::unique_ptr<TCHAR[]> wide;
    EXPECT_EQ(XrUTF8::utf8_to_wide_alloc(reinterpret_cast<const BYTE*>("K\xC3\xB6ln \xE2\x82\xAC"), &w), 6);
    wide.reset(w);
    EXPECT_EQ(std::wstring(w), L"K\u00F6ln \u20AC");
    EXPECT_EQ(XrUTF8::utf8_to_wide_alloc(reinterpret_cast<const BYTE*>("a\xF0\x9F\x98\x80" "b"), &w), 3);
    wide.reset(w);
    EXPECT_EQ(std::wstring(w), L"a\U0001F600b");

    BYTE* b = nullptr;
    std::unique_ptr<BYTE[]> bytes;
    EXPECT_EQ(XrUTF8::wide_to_utf8_alloc(XrString(L"K\u00F6ln"), &b), 5);
    bytes.reset(b);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b)), "K\xC3\xB6ln");
    EXPECT_EQ(XrUTF8::wide_to_utf8_alloc(XrString(L"\U0001F600"), &b), 4);
    bytes.reset(b);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b)), "\xF0\x9F\x98\x80");
    // Empty text still yields a buffer, holding just the terminating zero that the returned length
    // leaves out.
    EXPECT_EQ(XrUTF8::wide_to_utf8_alloc(XrString(), &b), 0);
    bytes.reset(b);
    EXPECT_EQ(b[0], 0);
}

TEST(XrUTF8, Validity)
{
    struct Case {
        const char* text;
        int len;
        bool valid;
    };
    // An explicit length can cut a good sequence: C3 A9 with length 1 is a lead without its
    // continuation and so invalid.
    const Case cases[] = {
        {"plain", -1, true},
        {"\xC3\xA9\xE2\x82\xAC", -1, true},
        {"\xF0\x9F\x98\x80", -1, true},
        {"\xF4\x90\x80\x80", -1, false},
        {"\xF0\x9F\x98", -1, false},
        {"\x80", -1, false},
        {"\xC3", -1, false},
        {"\xC3\xA9", 1, false},
        {"\xE2\x82\xAC", 2, false},
        {"\xC3\x41", -1, false},
        {"", -1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XrUTF8::is_valid_utf8(reinterpret_cast<const BYTE*>(c.text), c.len), c.valid) << c.text;
}
