// The update server's lists of maps and voice sets: what makes a whole list
// (a body is taken only then), and the bounded reading of a list file.
#include "common/update/xr_contentlist.h"
#include "support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Feeds the bytes to the check in pieces, as a download would deliver them, and returns its
// verdict. The piece size must be above zero or the loop would not move on. add stands before &&
// so that later pieces are still fed after a refusal, which is what tests that a refusal lasts.
bool whole(const std::string& bytes, int piece)
{
    XrContentListCheck check;
    bool going = true;
    for (std::size_t at = 0; at < bytes.size(); at += std::size_t(piece)) {
        // The last piece is cut to what is left: 7 bytes in pieces of 3 give 3, 3 and 1.
        const int n = int(std::min<std::size_t>(std::size_t(piece), bytes.size() - at));
        going = check.add(reinterpret_cast<const BYTE*>(bytes.data() + at), n) && going;
    }
    // Once refused, always refused.
    EXPECT_TRUE(going || !check.whole());
    return check.whole();
}

std::string records(int count, const std::string& line)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += line;
    return out;
}

} // namespace

// A record is a line of at least three fields split by semicolons, the third being a number of up
// to 18 digits, and it must end in a line feed. That last rule is what reveals a body cut short.
TEST(ContentList, WholeListsAndBodiesThatAreNone)
{
    // The two long lines test the limit without the line feed: "A;a;1;2;" has 8 bytes, so 4088
    // more make 4096, which passes, and 4089 make 4097, which does not.
    const struct {
        const char* what;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"nothing", "", true},
        {"map records", "North;g1;1000;2000;1.2\nSouth;g2;3000\n", true},
        {"voice record", "Eve;v1;10;20\n", true},
        {"empty need", "North;g1;1000;;1.2\n", true},
        {"more fields than known", "North;g1;1000;2000;1.2;later\n", true},
        {"minus sign and 18 digits", "A;a;-5\nB;b;123456789012345678\n", true},
        {"empty lines end it", "A;a;1\n\n\n", true},
        {"Latin-1 names", "Gen\xe8ve;g;1\n", true},
        {"four bytes of another host", "evil", false},
        {"cut inside a record", "A;a;1\nB;b;2", false},
        {"cut inside the size", "A;a;1\nB;b;", false},
        {"two fields", "A;a\n", false},
        {"size not a number", "A;a;1k\n", false},
        {"need not a number", "A;a;1;x\n", false},
        {"19 digits", "A;a;1234567890123456789\n", false},
        {"a minus sign alone", "A;a;-\n", false},
        {"line ends in CR LF", "A;a;1\r\n", false},
        {"a record after an empty line", "A;a;1\n\nB;b;2\n", false},
        {"an empty line first", "\nA;a;1\n", false},
        {"HTML page", "<html><body>Not found</body></html>\n", false},
        {"gzip bytes", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x0a\x3b\x3b\x0a", 14), false},
        {"line of the longest length", "A;a;1;2;" + std::string(4096 - 8, 'v') + "\n", true},
        {"line one byte longer", "A;a;1;2;" + std::string(4096 - 7, 'v') + "\n", false},
        {"the most records", records(10000, "A;a;1\n"), true},
        {"one record more", records(10001, "A;a;1\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same, given whole, byte by byte or in pieces.
        for (int piece : {1 << 30, 1, 3, 4096})
            EXPECT_EQ(whole(c.bytes, piece), c.whole) << "pieces of " << piece;
    }
}

// Reading checks only the length, not the form: a file of nothing but 'x' is read at the limit. An
// empty file is a success with no bytes, unlike an absent one.
TEST(ContentList, ReadingTakesAListFileUpToTheLimit)
{
    XrTempRoot root;
    const std::string dir = root.make_dirs("/lists/");
    const std::string list = "North;g1;1000;2000;1.2\n";
    root.write_file("/lists/map.lst", list);
    std::string bytes;
    ASSERT_TRUE(xr_read_content_list_file(XrString((dir + "map.lst").c_str()), bytes));
    EXPECT_EQ(bytes, list);
    EXPECT_EQ(xr_parse_content_list(bytes, true).size(), 1u);

    // A file longer than any list is not read (nor held in memory); at the
    // limit it is.
    root.write_file("/lists/at-limit.lst", std::string(xr_content_list_max_bytes, 'x'));
    root.write_file("/lists/over.lst", std::string(xr_content_list_max_bytes + 1, 'x'));
    EXPECT_TRUE(xr_read_content_list_file(XrString((dir + "at-limit.lst").c_str()), bytes));
    EXPECT_EQ(bytes.size(), std::size_t(xr_content_list_max_bytes));
    EXPECT_FALSE(xr_read_content_list_file(XrString((dir + "over.lst").c_str()), bytes));
    // A refused file also clears what an earlier read left in the string, so old content cannot be
    // taken for new.
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(xr_read_content_list_file(XrString((dir + "absent.lst").c_str()), bytes));
    root.write_file("/lists/empty.lst", "");
    EXPECT_TRUE(xr_read_content_list_file(XrString((dir + "empty.lst").c_str()), bytes));
    EXPECT_TRUE(bytes.empty());
}

// The parser stops at the limit and keeps the records before it, while XrContentListCheck refuses
// such a list as a whole.
TEST(ContentList, AtMostTheMostRecordsAreRead)
{
    const auto read = xr_parse_content_list(records(10005, "A;a;1\n"), true);
    EXPECT_EQ(read.size(), std::size_t(xr_content_list_max_records));
}
