// Reading and writing REGEDIT4 text.
#include "common/config/xr_storageconfiguration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/container/xr_bytearray.h"
#include "common/misc/xr_path_resolver.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_temp_root.h"

namespace {

using Status = XrConfiguration::Status;

XrConfiguration::Status load(XrMemoryConfiguration& c, const std::string& text, bool read_only = false)
{
    return c.open(reinterpret_cast<const BYTE*>(text.data()), text.size(), read_only);
}

// The value of name under key, or "<status>" when it cannot be read.
std::wstring value(XrConfiguration& c, const wchar_t* key, const wchar_t* name)
{
    // This moves the current key of the store and leaves it there, which matters to a caller that
    // goes on to use relative paths. A missing key and an unreadable value give different texts,
    // so a failed comparison shows which it was.
    if (c.open_key(key) != XrConfiguration::OK)
        return L"<no key>";
    XrString out;
    Status s = c.get_string(name, out);
    if (s != XrConfiguration::OK)
        return L"<" + std::to_wstring(s) + L">";
    return out.c_str();
}

// The expected text may also be a status in angle brackets, as value() builds it, for a name that
// cannot be read.
struct ReadCase {
    const char* what;
    std::string text;
    const wchar_t* key;
    const wchar_t* name;
    const wchar_t* expected;
};

class Regedit4Read : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Regedit4Read, Value)
{
    // A store is built for each case, since a second load would add to the first one's keys.
    const ReadCase& c = GetParam();
    XrMemoryConfiguration conf(L"");
    ASSERT_EQ(load(conf, c.text), XrConfiguration::OK) << c.what;
    EXPECT_EQ(value(conf, c.key, c.name), std::wstring(c.expected)) << c.what;
}

// The texts are C++ literals, so four backslashes here are two in the file and one in the value.
// Blanks are trimmed and one quote is taken from either end, if there: ""q"" becomes "q" with
// single quotes left. Quotes round a name stay part of it. A line that is not valid UTF-8 is read
// byte by byte as Latin-1, so a lone C3 becomes U+00C3. Where a name or key is repeated, the first
// one is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, Regedit4Read,
    ::testing::Values(
        ReadCase{"plain", "REGEDIT4\n\n[\\s]\nx=1\n", L"\\s", L"x", L"1"},
        ReadCase{"quotes removed", "[\\s]\nx=\"1\"\n", L"\\s", L"x", L"1"},
        ReadCase{"blanks round name and value", "[\\s]\n  x \t=  1 \n", L"\\s", L"x", L"1"},
        ReadCase{"name keeps its quotes", "[\\s]\n\"x\"=1\n", L"\\s", L"\"x\"", L"1"},
        ReadCase{"two backslashes", "[\\s]\nv=a\\\\b\n", L"\\s", L"v", L"a\\b"},
        ReadCase{"unknown escape dropped", "[\\s]\nv=a\\qb\n", L"\\s", L"v", L"ab"},
        ReadCase{"line feed escape", "[\\s]\nv=line1\\nline2\n", L"\\s", L"v", L"line1\nline2"},
        ReadCase{"tab and carriage return escapes", "[\\s]\nv=a\\tb\\rc\n", L"\\s", L"v", L"a\tb\rc"},
        ReadCase{"trailing backslash dropped", "[\\s]\nv=ab\\\n", L"\\s", L"v", L"ab"},
        ReadCase{"one quote at each end only", "[\\s]\nv=\"\"q\"\"\n", L"\\s", L"v", L"\"q\""},
        ReadCase{"lone leading quote", "[\\s]\nv=\"abc\n", L"\\s", L"v", L"abc"},
        ReadCase{"no equals sign", "[\\s]\n  lonely word \n", L"\\s", L"lonely word", L""},
        ReadCase{"first equals sign splits", "[\\s]\na=b=c\n", L"\\s", L"a", L"b=c"},
        ReadCase{"repeated name: the first", "[\\s]\nx=1\nx=2\n", L"\\s", L"x", L"1"},
        ReadCase{"repeated key: the first", "[\\s]\nx=1\n[\\s]\nx=2\n", L"\\s", L"x", L"1"},
        ReadCase{"lower-case header anywhere", "[\\s]\nregedit4\nx=1\n", L"\\s", L"x", L"1"},
        ReadCase{"comments and CR LF", "# note\r\n[\\s]\r\n\r\n  # x=9\r\nx=1\r\n", L"\\s", L"x", L"1"},
        ReadCase{"CR alone ends lines", "[\\s]\rx=1\ry=2", L"\\s", L"y", L"2"},
        ReadCase{"Latin-1 byte", "[\\s]\nv=caf\xE9\n", L"\\s", L"v", L"caf\u00E9"},
        ReadCase{"UTF-8", "[\\s]\nv=caf\xC3\xA9 \xE2\x82\xAC\n", L"\\s", L"v", L"caf\u00E9 \u20AC"},
        ReadCase{"four-byte form", "[\\s]\nv=\xF0\x9F\x98\x80\n", L"\\s", L"v", L"\U0001F600"},
        ReadCase{"cut sequence read as Latin-1", "[\\s]\nv=\xC3\n", L"\\s", L"v", L"\u00C3"},
        ReadCase{"UTF-8 key path", "[\\k\xC3\xA4y]\nx=1\n", L"\\k\u00E4y", L"x", L"1"},
        ReadCase{"root values", "[]\nx=1\n", L"\\", L"x", L"1"},
        ReadCase{"missing name", "[\\s]\nx=1\n", L"\\s", L"y", L"<3>"}));

TEST(Regedit4, EmptyTextHoldsTheRootOnly)
{
    XrMemoryConfiguration conf(L"");
    ASSERT_EQ(load(conf, ""), XrConfiguration::OK);
    // The root needs no key line; it is there even when nothing was loaded.
    EXPECT_EQ(conf.open_key(L"\\"), XrConfiguration::OK);
    XrString out;
    EXPECT_EQ(conf.get_string(L"x", out), XrConfiguration::NOT_FOUND);
    std::unique_ptr<XrConfigurationIterator> keys(conf.create_key_iterator());
    EXPECT_FALSE(keys->get_next(out));
}

struct BadCase {
    const char* what;
    std::string text;
};

class Regedit4Malformed : public ::testing::TestWithParam<BadCase> {};

// The bad line sits between two good keys. Reading ends at it with BAD_FORMAT: what was loaded
// before stays usable, and nothing behind it is taken in.
TEST_P(Regedit4Malformed, StopsWithWhatCameBefore)
{
    XrMemoryConfiguration conf(L"");
    EXPECT_EQ(load(conf, "[\\ok]\nkept=1\n" + GetParam().text + "\n[\\later]\nx=1\n"), XrConfiguration::BAD_FORMAT)
        << GetParam().what;
    EXPECT_EQ(value(conf, L"\\ok", L"kept"), L"1");
    EXPECT_EQ(conf.open_key(L"\\later"), XrConfiguration::NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(Cases, Regedit4Malformed,
                         ::testing::Values(BadCase{"no closing bracket", "[\\broken"},
                                           BadCase{"text behind the bracket", "[\\broken] x"},
                                           BadCase{"a lone bracket", "["}));

TEST(Regedit4, ValueBeforeAnyKeyIsMalformed)
{
    // In the second text the blank after REGEDIT4 keeps the line from being taken as the header.
    // It then counts as a value name without an equals sign, and no key is open to hold it.
    for (const char* text : {"x=1\n", "REGEDIT4 \n[\\s]\n"}) {
        XrMemoryConfiguration conf(L"");
        EXPECT_EQ(load(conf, text), XrConfiguration::BAD_FORMAT) << text;
    }
}

TEST(Regedit4, RootTextPrefixesKeyLines)
{
    XrMemoryConfiguration conf(L"HKEY");
    // The root text is matched without regard to case and is not part of the key: [hkey\a] opens
    // as \a.
    ASSERT_EQ(load(conf, "[hkey\\a]\nx=1\n"), XrConfiguration::OK);
    EXPECT_EQ(value(conf, L"\\a", L"x"), L"1");
    XrMemoryConfiguration other(L"HKEY");
    // A key line that lacks the root text is refused, even though its path would be fine on its
    // own.
    EXPECT_EQ(load(other, "[\\a]\nx=1\n"), XrConfiguration::BAD_FORMAT);
}

TEST(Regedit4, LongLinesAreKeptWhole)
{
    std::string long_value(5000, 'v');
    XrMemoryConfiguration conf(L"");
    ASSERT_EQ(load(conf, "[\\s]\nx=" + long_value + "\ny=2\n"), XrConfiguration::OK);
    EXPECT_EQ(value(conf, L"\\s", L"x"), std::wstring(5000, L'v'));
    // Had the long line been split, its remainder would have been read as lines of its own; y
    // checks that the line after it is still found.
    EXPECT_EQ(value(conf, L"\\s", L"y"), L"2");
    // Beyond what a string holds, the text is cut, never overrun.
    std::string huge(200000, 'h');
    XrMemoryConfiguration big(L"");
    ASSERT_EQ(load(big, "[\\s]\nx=" + huge + "\n"), XrConfiguration::OK);
    // The open still returns OK, and the value is cut to exactly the longest string there can be.
    EXPECT_EQ(value(big, L"\\s", L"x").size(), static_cast<size_t>(XrString::max_length));
}

class Regedit4File : public ::testing::Test {
protected:
    // The file need not exist: several tests start without one and still expect OK here.
    std::unique_ptr<XrStorageConfiguration> open_file(bool read_only = false)
    {
        auto c = std::make_unique<XrStorageConfiguration>(create_storage_accessor(from_platform_path(path.c_str())),
                                                          L"");
        EXPECT_EQ(c->open(read_only), XrConfiguration::OK);
        return c;
    }
    std::string file() const
    {
        // Opens the path anew on each call, so it reads the file that the last save put there.
        // Binary mode keeps the line ends as written.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    XrTempRoot root;
    // Built from root, so root has to be declared before it: members are initialized in the order
    // of their declaration.
    std::string path = root.make_dirs("/conf") + "/settings.txt";
};

TEST_F(Regedit4File, SavedText)
{
    auto c = open_file();
    ASSERT_EQ(c->open_key(L"\\"), XrConfiguration::OK);
    ASSERT_EQ(c->set_string(L"x", L"1"), XrConfiguration::OK);
    ASSERT_EQ(c->set_string(L"name", L"caf\u00E9"), XrConfiguration::OK);
    ASSERT_EQ(c->save(), XrConfiguration::OK);
    // The root is written as an empty pair of brackets, plain values get no quotes, and U+00E9
    // takes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(file(), "REGEDIT4\n\n\n[]\nx=1\nname=caf\xC3\xA9\n");
}

TEST_F(Regedit4File, SavedLatin1ComesBackAsUtf8)
{
    root.write_file("/conf/settings.txt", "[\\s]\nv=\xE9\n");
    auto c = open_file();
    ASSERT_EQ(c->save(), XrConfiguration::OK);
    // The single byte E9 was not valid UTF-8, so it was read as U+00E9; saving always encodes,
    // which makes it C3 A9.
    EXPECT_NE(file().find("v=\xC3\xA9\n"), std::string::npos);
}

// Overlong UTF-8 forms (here of a line break, C0 8A and E0 80 8A) are not
// decoded: the line is read as Latin-1, so no name or value holds a line
// break that the saved text would split.
TEST_F(Regedit4File, OverlongFormsStayOneLine)
{
    root.write_file("/conf/settings.txt", "[\\k\xC0\x8Ax]\nv\xE0\x80\x8Aw=1\n");
    auto c = open_file();
    ASSERT_EQ(c->save(), XrConfiguration::OK);
    auto again = open_file();
    // C0 8A was read as the two characters U+00C0 and U+008A. The save writes them as C3 80 and C2
    // 8A, which is valid UTF-8 and gives the same two characters on the second load.
    ASSERT_EQ(again->open_key(L"\\k\u00C0\u008Ax"), XrConfiguration::OK);
    XrString v;
    EXPECT_EQ(again->get_string(L"v\u00E0\u0080\u008Aw", v), XrConfiguration::OK);
    EXPECT_STREQ(v.c_str(), L"1");
}

// Values that the reader trims, unescapes or unquotes come back unchanged.
const wchar_t* const tricky_values[] = {
    L"",
    L"plain",
    L"a\\b",
    L"\\",
    L"ends with\\",
    L"\\n is not a line break",
    L"line1\nline2",
    L"\r\n",
    L"tab\there",
    L"\t",
    L" leading",
    L"trailing ",
    L" ",
    L"\"quoted\"",
    L"\"",
    L"\"\"",
    L"\"lead only",
    L"trail only\"",
    L"=",
    L"[not a key]",
    L"# not a comment",
    L"REGEDIT4",
    L"caf\u00E9 \u20AC \u00FF",
    L"x\n[\\injected]\ny=1",
};

TEST_F(Regedit4File, EveryValueSurvivesSaveAndReload)
{
    {
        // The inner block destroys the first store before the file is opened again, so the values
        // compared below come from the file alone.
        auto c = open_file();
        ASSERT_EQ(c->create_key_path(L"\\values"), XrConfiguration::OK);
        int i = 0;
        // Names are the positions in the list, so a failure reported as "value 7" points to the
        // entry at index 7.
        for (const wchar_t* v : tricky_values)
            ASSERT_EQ(c->set_string(std::to_wstring(i++).c_str(), v), XrConfiguration::OK);
        ASSERT_EQ(c->save(), XrConfiguration::OK);
    }
    auto c = open_file();
    int i = 0;
    for (const wchar_t* v : tricky_values) {
        EXPECT_EQ(value(*c, L"\\values", std::to_wstring(i).c_str()), std::wstring(v)) << "value " << i;
        ++i;
    }
    // One of the values contains a line break followed by a key line. Unless the break is escaped
    // on saving, that text would come back as a real key.
    EXPECT_EQ(c->open_key(L"\\injected"), XrConfiguration::NOT_FOUND);
    // A second round changes nothing more.
    std::string once = file();
    ASSERT_EQ(c->save(), XrConfiguration::OK);
    // Loading and saving must settle at once: if escapes or quotes were added again on each save,
    // the file would grow every time.
    EXPECT_EQ(file(), once);
}

TEST_F(Regedit4File, KeysAndTypedValuesRoundTrip)
{
    {
        auto c = open_file();
        ASSERT_EQ(c->create_key_path(L"\\settings"), XrConfiguration::OK);
        ASSERT_EQ(c->set_int(L"volume", -7), XrConfiguration::OK);
        ASSERT_EQ(c->set_bool(L"night", true), XrConfiguration::OK);
        ASSERT_EQ(c->set_double(L"zoom", 2.5), XrConfiguration::OK);
        // In the six-decimal form that zoom=2.500000 shows below, this number has 301 digits
        // before the point, far more than usual values need.
        ASSERT_EQ(c->set_double(L"huge", 1e300), XrConfiguration::OK);
        ASSERT_EQ(c->create_key_path(L"\\gps\\device"), XrConfiguration::OK);
        ASSERT_EQ(c->set_string(L"name", L"receiver"), XrConfiguration::OK);
        ASSERT_EQ(c->save(), XrConfiguration::OK);
    }
    // The line feed in front makes sure that the key line starts a line of its own.
    EXPECT_NE(file().find("\n[\\settings]\n"), std::string::npos);
    EXPECT_NE(file().find("zoom=2.500000\n"), std::string::npos);
    auto c = open_file();
    ASSERT_EQ(c->open_key(L"\\settings"), XrConfiguration::OK);
    int volume = 0;
    bool night = false;
    double zoom = 0, huge = 0;
    EXPECT_EQ(c->get_int(L"volume", &volume), XrConfiguration::OK);
    EXPECT_EQ(c->get_bool(L"night", &night), XrConfiguration::OK);
    EXPECT_EQ(c->get_double(L"zoom", &zoom), XrConfiguration::OK);
    EXPECT_EQ(c->get_double(L"huge", &huge), XrConfiguration::OK);
    EXPECT_EQ(volume, -7);
    EXPECT_TRUE(night);
    EXPECT_DOUBLE_EQ(zoom, 2.5);
    EXPECT_DOUBLE_EQ(huge, 1e300);
    EXPECT_EQ(value(*c, L"\\gps\\device", L"name"), L"receiver");
    // \gps was never given a value, only passed through on the way to \gps\device, and must still
    // open after the reload.
    EXPECT_EQ(c->open_key(L"\\gps"), XrConfiguration::OK);
}

// Every character a person can type comes back: those beyond 16 bits as
// four bytes, whatever their low 16 bits (U+1000A's are a line feed).
TEST_F(Regedit4File, CharactersBeyondSixteenBitsAreKept)
{
    // The casts keep the whole number where wchar_t has 32 bits. Cut to 16 bits, 0x1000A would be
    // 0x000A and be taken for a line break.
    const wchar_t v[] = {L'a', static_cast<wchar_t>(0x1000A), L'b', static_cast<wchar_t>(0x1F600), 0};
    {
        auto c = open_file();
        ASSERT_EQ(c->open_key(L"\\"), XrConfiguration::OK);
        ASSERT_EQ(c->set_string(L"x", v), XrConfiguration::OK);
        // Beyond Unicode: the replacement character.
        const wchar_t beyond[] = {L'c', static_cast<wchar_t>(0x110000), 0};
        ASSERT_EQ(c->set_string(L"y", beyond), XrConfiguration::OK);
        ASSERT_EQ(c->save(), XrConfiguration::OK);
    }
    // The literal is split after \x8A because the b that follows is a hex digit and would be read
    // as part of the escape.
    EXPECT_NE(file().find("x=a\xF0\x90\x80\x8A" "b\xF0\x9F\x98\x80\n"), std::string::npos) << file();
    auto c = open_file();
    EXPECT_EQ(value(*c, L"\\", L"x"), v);
    EXPECT_EQ(value(*c, L"\\", L"y"), L"c\uFFFD");
    // A surrogate pair written as two 3-byte sequences reads as the one
    // character; a line with a four-byte form beyond Unicode is Latin-1.
    XrMemoryConfiguration m(L"");
    // ED A0 BD is D83D and ED B8 80 is DE00. Together they give 0x10000 + 0x3D * 0x400 + 0x200 =
    // 0x1F600. F4 90 80 80 would be 0x110000, one past the last Unicode character.
    ASSERT_EQ(load(m, "[\\s]\nv=\xED\xA0\xBD\xED\xB8\x80\nw=\xF4\x90\x80\x80\n"), XrConfiguration::OK);
    EXPECT_EQ(value(m, L"\\s", L"v"), L"\U0001F600");
    EXPECT_EQ(value(m, L"\\s", L"w"), L"\u00F4\u0090\u0080\u0080");
}

// Text of 16-bit units (surrogate pairs) is written as strict UTF-8: a pair
// as the one four-byte character, in names, keys and values alike, a lone
// half as the replacement character; the pair reads back as its character.
TEST_F(Regedit4File, SurrogatePairsAreWrittenAsOneFourByteCharacter)
{
    // These arrays hold one 16-bit unit per element even where wchar_t is wider, so the writer has
    // to join the halves itself.
    const wchar_t pair[] = {L'a', 0xD83D, 0xDE00, L'b', 0};             // U+1F600
    const wchar_t escaped[] = {0xD83D, 0xDE00, L'\n', 0xD83D, 0xDE00, 0}; // beside an escape
    // First a high half, then a low half, each without its partner; each must become its own
    // replacement character, EF BF BD.
    const wchar_t lone[] = {L'x', 0xD83D, L'y', 0xDE00, 0};
    const wchar_t key[] = {L'\\', L'k', 0xD83D, 0xDE00, 0};
    const wchar_t name[] = {L'n', 0xD83D, 0xDE00, 0};
    {
        auto c = open_file();
        ASSERT_EQ(c->create_key_path(key), XrConfiguration::OK);
        ASSERT_EQ(c->set_string(L"pair", pair), XrConfiguration::OK);
        ASSERT_EQ(c->set_string(L"escaped", escaped), XrConfiguration::OK);
        ASSERT_EQ(c->set_string(L"lone", lone), XrConfiguration::OK);
        ASSERT_EQ(c->set_string(name, L"1"), XrConfiguration::OK);
        ASSERT_EQ(c->save(), XrConfiguration::OK);
    }
    const std::string text = file();
    EXPECT_NE(text.find("\n[\\k\xF0\x9F\x98\x80]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npair=a\xF0\x9F\x98\x80" "b\n"), std::string::npos) << text;
    // The escape for the line feed is a backslash and an n; the pairs on both sides of it must
    // still be joined.
    EXPECT_NE(text.find("\nescaped=\xF0\x9F\x98\x80\\n\xF0\x9F\x98\x80\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nlone=x\xEF\xBF\xBDy\xEF\xBF\xBD\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nn\xF0\x9F\x98\x80=1\n"), std::string::npos) << text;
    // A half written on its own would start with ED, as D83D gives ED A0 BD. Nothing else in this
    // text uses that byte.
    EXPECT_EQ(text.find('\xED'), std::string::npos) << "no surrogate is written";

    auto c = open_file();
    // After the reload the key is found under the single character, not under the two halves with
    // which it was created.
    EXPECT_EQ(value(*c, L"\\k\U0001F600", L"pair"), L"a\U0001F600b");
    EXPECT_EQ(value(*c, L"\\k\U0001F600", L"escaped"), L"\U0001F600\n\U0001F600");
    EXPECT_EQ(value(*c, L"\\k\U0001F600", L"lone"), L"x\uFFFDy\uFFFD");
    EXPECT_EQ(value(*c, L"\\k\U0001F600", L"n\U0001F600"), L"1");
}

TEST_F(Regedit4File, ReadOnlyStoreLeavesTheFileAlone)
{
    root.write_file("/conf/settings.txt", "[\\s]\nx=1\n");
    auto c = open_file(true);
    ASSERT_EQ(c->open_key(L"\\s"), XrConfiguration::OK);
    EXPECT_EQ(c->set_string(L"x", L"2"), XrConfiguration::READ_ONLY);
    // Here saving is refused, while a read-only store in memory returns OK because it has nothing
    // to write.
    EXPECT_EQ(c->save(), XrConfiguration::READ_ONLY);
    EXPECT_EQ(file(), "[\\s]\nx=1\n");
}

TEST_F(Regedit4File, SaveReplacesTheFileInOneStep)
{
    root.write_file("/conf/settings.txt", "[\\s]\nx=old\n");
    auto c = open_file();
    // On Unix an open stream stays with the old file even when another takes over its name. Had
    // the save written into the existing file, this reader would have seen the new text or a
    // mixture.
    std::ifstream reader(path, std::ios::binary); // opened before the save
    ASSERT_EQ(c->open_key(L"\\s"), XrConfiguration::OK);
    ASSERT_EQ(c->set_string(L"x", L"new"), XrConfiguration::OK);
    ASSERT_EQ(c->save(), XrConfiguration::OK);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "[\\s]\nx=old\n");
    EXPECT_NE(file().find("x=new\n"), std::string::npos);
    // The store keeps working on the new file.
    ASSERT_EQ(c->set_string(L"x", L"newer"), XrConfiguration::OK);
    ASSERT_EQ(c->save(), XrConfiguration::OK);
    EXPECT_NE(file().find("x=newer\n"), std::string::npos);
}

// A storage whose every operation fails.
class BrokenAccessor : public XrStorageAccessor {
public:
    Status get_ptr(std::uint32_t, std::uint32_t, const BYTE** out) override
    {
        *out = nullptr;
        // Leaves a null pointer along with the failure, so there is nothing for release_ptr() to
        // give back.
        return FAILED;
    }
    void release_ptr(const BYTE*) override {}
    Status write(std::uint32_t, std::uint32_t, const BYTE*) override { return FAILED; }
    // Not 0, so that there is something to read and the open has to meet the failing get_ptr().
    std::uint32_t get_size() override { return 10; }
    Status set_size(std::uint32_t) override { return FAILED; }
    // Claims to be writable; otherwise a save could be turned down as READ_ONLY before any write
    // was tried.
    bool is_read_only() override { return false; }
    bool remove() override { return false; }
};

TEST(Regedit4Storage, FailuresAreReported)
{
    // The store takes over the accessor, which is why nothing here deletes it.
    XrStorageConfiguration c(new BrokenAccessor(), L"");
    EXPECT_EQ(c.open(false), XrConfiguration::FAILED);
    EXPECT_EQ(c.save(), XrConfiguration::FAILED);
}

// A storage as long as a 2 GB sparse file, whose bytes are never asked for.
class HugeAccessor : public BrokenAccessor {
public:
    Status get_ptr(std::uint32_t, std::uint32_t, const BYTE** out) override
    {
        // Counts the attempts to read, so the test can tell a refusal by length from one that came
        // after a failed read.
        ++reads;
        *out = nullptr;
        return FAILED;
    }
    std::uint32_t get_size() override { return size; }
    std::uint32_t size = 0;
    int reads = 0;
};

// Every file of this form is a few kilobytes: a longer one is damaged and
// none of it is read (a 2 GB one took 2.1 GB and 80 s before).
TEST(Regedit4Storage, ALongerFileIsDamagedUnread)
{
    // The first size is one byte over the limit. The second is 2147483648, which no longer fits a
    // signed 32-bit number, and the third is the largest that get_size() can return; a signed or
    // wrapping comparison would let these through.
    for (std::uint32_t size : {XrStorageConfiguration::max_text_size + 1, std::uint32_t(2) << 30, UINT32_MAX}) {
        auto accessor = std::make_unique<HugeAccessor>();
        // A plain pointer is kept because release() passes the ownership to the store; it is good
        // only while c exists, that is, to the end of this pass.
        HugeAccessor* a = accessor.get();
        a->size = size;
        XrStorageConfiguration c(accessor.release(), L"");
        EXPECT_EQ(c.open(true), XrConfiguration::BAD_FORMAT) << size;
        EXPECT_EQ(a->reads, 0) << size;
    }
    // The longest one accepted is read.
    auto accessor = std::make_unique<XrByteArrayAccessor>();
    std::string text = "[\\s]\nv=1\n";
    // Filled up with line feeds, which read as empty lines, so the text has exactly the longest
    // accepted size and is still well formed.
    text.resize(XrStorageConfiguration::max_text_size, '\n');
    ASSERT_EQ(accessor->write(0, static_cast<std::uint32_t>(text.size()), reinterpret_cast<const BYTE*>(text.data())),
              XrStorageAccessor::OK);
    XrStorageConfiguration c(accessor.release(), L"");
    ASSERT_EQ(c.open(true), XrConfiguration::OK);
    EXPECT_EQ(value(c, L"\\s", L"v"), L"1");
}

TEST(Regedit4Storage, SavesIntoAByteArray)
{
    auto accessor = std::make_unique<XrByteArrayAccessor>();
    XrByteArrayAccessor* a = accessor.get();
    XrStorageConfiguration c(accessor.release(), L"");
    // The array is empty at this point, and opening it counts as success, as with a file that does
    // not exist.
    ASSERT_EQ(c.open(false), XrConfiguration::OK);
    ASSERT_EQ(c.open_key(L"\\"), XrConfiguration::OK);
    ASSERT_EQ(c.set_string(L"x", L"1"), XrConfiguration::OK);
    ASSERT_EQ(c.save(), XrConfiguration::OK);
    ASSERT_EQ(c.save(), XrConfiguration::OK); // replaced, not appended
    XrByteArray* arr = a->get_array();
    // The comparison uses the array's own item count, so leftover bytes behind the text would show
    // up as a difference.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(arr->get_items()), static_cast<size_t>(arr->get_num_items())),
              "REGEDIT4\n\n\n[]\nx=1\n");
}

} // namespace
