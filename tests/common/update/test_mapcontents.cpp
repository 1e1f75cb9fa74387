// A map folder's record of its files ("contents.dat"): the map compiler's
// writer and the reader agree on records and digests (whole and sampled),
// a record of the first version is still read, a record that is not whole
// or leads out of its folder is refused, the digest sees a change in the
// bytes it samples, and the check of a folder names each kind of damage (a
// file missing, cut, longer, other bytes of the same size, found damaged
// by an earlier whole check; the record itself missing, damaged or another
// map's), tells an older map without a record and a file that cannot be
// read apart from a damaged one.
#include "common/update/xr_mapcontents.h"
#include "common/update/xr_mapcontentslayout.h"
#include "common/update/xr_mapwholecheck.h"
#include "common/container/xr_bytes.h"
#include "common/misc/xr_text.h"
#include "support/xr_another_user.h"
#include "support/xr_english_texts.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/contents_writer.h"

#include "map_folder_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
namespace layout = xr_mapcontents;

std::vector<BYTE> record(const std::string& map_name, const std::vector<XrContentsEntry>& files)
{
    return write_map_contents(map_name, files);
}

// A record of one file whose flags byte is set to flags (the check sum made
// again).
std::vector<BYTE> with_flags(const XrContentsEntry& file, BYTE flags)
{
    std::vector<BYTE> bytes = record("M", {file});
    // Steps over the header, the map name "M" (1 byte), the length of the file's name (2), the
    // name, its size (8) and its sampled digest (4). For "ok.bin" that is 21 bytes after the
    // header. A longer map name in the record above would need the 1 changed with it.
    const std::size_t at = layout::HEADER_SIZE + 1 + 2 + file.name.size() + 8 + 4;
    bytes[at] = flags;
    const std::size_t body = bytes.size() - layout::TRAILER_SIZE;
    // The check sum covers everything before the trailer. Without making it again the record would
    // be refused for the sum, and the flags would prove nothing.
    xr_bytes::put_u32_le(bytes.data() + body,
                         static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(body))));
    return bytes;
}

bool parses(const std::vector<BYTE>& bytes)
{
    XrMapContents out;
    return xr_parse_map_contents(bytes.data(), bytes.size(), out);
}

// The file's digests as the check reads them from the disk.
XrMapContentsFile digests_on_disk(const std::string& path)
{
    XrMapContentsFile entry;
    EXPECT_TRUE(xr_map_file_entry(path, entry, true)) << path;
    return entry;
}

// Takes the same bytes through the compiler's functions and through the reader's, from the disk,
// and compares the digests. Then the entries go into a record, the record is parsed, and what was
// parsed is encoded again: equal bytes at the end show that neither side adds, drops or reorders
// anything.
TEST(MapContents, TheCompilersRecordAndDigestsAreTheReadersAndTheInstallers)
{
    XrTempRoot root;
    // Sizes around the one where sampling begins, and one of megabytes.
    const std::size_t sizes[] = {0, 1, layout::WHOLE_BYTES, layout::WHOLE_BYTES + 1, 3 << 20};
    std::vector<XrContentsEntry> files;
    for (std::size_t size : sizes) {
        const std::string name = "sub/file" + std::to_string(size) + ".bin";
        const std::string bytes = xr_pattern_bytes(size, static_cast<unsigned>(size));
        xr_write_test_file(root.dir() + "/" + name, bytes);
        files.push_back(xr_contents_entry_of(name, bytes));
        // The whole digest fed piece by piece, as the compiler writes.
        std::uint32_t pieces = 0;
        // Each call continues from the digest of the bytes before it, beginning with 0. The file
        // of 3 MiB ends in a short piece of 728 bytes. For the empty file the loop does not run,
        // so its whole digest has to be 0.
        for (std::size_t at = 0; at < size; at += 1000)
            pieces = contents_whole_digest(reinterpret_cast<const BYTE*>(bytes.data()) + at,
                                           std::min<std::size_t>(1000, size - at), pieces);
        EXPECT_EQ(pieces, files.back().whole) << size;
        const XrMapContentsFile on_disk = digests_on_disk(root.dir() + "/" + name);
        EXPECT_EQ(on_disk.digest, files.back().digest) << size;
        EXPECT_TRUE(on_disk.has_whole);
        EXPECT_EQ(on_disk.whole, files.back().whole) << size;
    }
    // Flag and digest are cleared together, since the reader refuses a digest that stands without
    // its flag. The record then mixes files with and without a whole digest, and both kinds must
    // come back as they were.
    files[1].has_whole = false; // a file an installer kept from an older record
    files[1].whole = 0;
    // Ten characters in 14 bytes of UTF-8: a name length counted in characters would cut the name
    // and shift everything behind it.
    const std::vector<BYTE> bytes = record("Ðorf \xe2\x80\x93 Süd", files);
    XrMapContents read;
    ASSERT_TRUE(xr_parse_map_contents(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.map_name, "Ðorf \xe2\x80\x93 Süd");
    // Fatal, because the loop below indexes both lists by the same number.
    ASSERT_EQ(read.files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(read.files[i].name, files[i].name);
        EXPECT_EQ(read.files[i].size, files[i].size);
        EXPECT_EQ(read.files[i].digest, files[i].digest);
        EXPECT_EQ(read.files[i].has_whole, files[i].has_whole);
        EXPECT_EQ(read.files[i].whole, files[i].whole);
    }
    // The installer's writer gives the same bytes.
    EXPECT_EQ(xr_encode_map_contents(read), bytes);
}

// A record of the first version, as maps on cards have it: each file its
// name, size and sampled digest, no whole digest.
TEST(MapContents, ARecordOfTheFirstVersionIsStillRead)
{
    const XrContentsEntry graph = xr_contents_entry_of("graph.bin", "graph");
    XrByteWriter w;
    // Put together by hand, since the compiler's writer adds the flags and the whole digest that
    // this version lacks. The two values of 1 are the version and the number of files, the 4 is
    // the length of "Town"; after the file's digest the check sum follows directly.
    w.bytes(layout::MAGIC, sizeof layout::MAGIC);
    w.u16_le(1);
    w.u16_le(1);
    w.u16_le(4);
    w.bytes("Town", 4);
    w.u16_le(static_cast<std::uint16_t>(graph.name.size()));
    w.bytes(graph.name.data(), graph.name.size());
    w.u64_le(graph.size);
    w.u32_le(graph.digest);
    // The sum is worked out before the call appends it, so it covers exactly the bytes written so
    // far.
    w.u32_le(static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), w.bytes().data(), static_cast<uInt>(w.size()))));
    XrMapContents read;
    ASSERT_TRUE(xr_parse_map_contents(w.bytes().data(), w.size(), read));
    EXPECT_EQ(read.map_name, "Town");
    ASSERT_EQ(read.files.size(), 1u);
    EXPECT_EQ(read.files[0].size, graph.size);
    EXPECT_EQ(read.files[0].digest, graph.digest);
    EXPECT_FALSE(read.files[0].has_whole);
    // The parser hands out the stored sum as it stands in the last four bytes. Findings of an
    // earlier whole check are filed under this value, so it has to identify the record.
    EXPECT_EQ(read.checksum, xr_bytes::get_u32_le(w.bytes().data() + w.size() - 4));
}

TEST(MapContents, ARecordThatIsNotWholeOrLeadsOutOfItsFolderIsRefused)
{
    const std::vector<BYTE> whole = record("Town", {xr_contents_entry_of("graph.bin", "graph"), xr_contents_entry_of("sub/roads.qt", "roads")});
    ASSERT_TRUE(parses(whole));
    // Cuts the record at each possible length, from no bytes at all to one byte too few, so that a
    // length field pointing past the end is met as well.
    for (std::size_t keep = 0; keep < whole.size(); ++keep)
        EXPECT_FALSE(parses(std::vector<BYTE>(whole.begin(), whole.begin() + static_cast<long>(keep)))) << keep;
    for (std::size_t at = 0; at < whole.size(); ++at) {
        std::vector<BYTE> flipped = whole;
        // One changed bit per byte, the trailer's own bytes included; CRC-32 detects every
        // single-bit error, so no position may get through.
        flipped[at] ^= 0x10;
        EXPECT_FALSE(parses(flipped)) << at;
    }
    std::vector<BYTE> longer = whole;
    // A byte behind a complete record: the parser must insist that the record ends where its data
    // ends.
    longer.push_back(0);
    EXPECT_FALSE(parses(longer));

    // Records whose check sum holds but whose content does not.
    const XrContentsEntry ok = xr_contents_entry_of("ok.bin", "x");
    // The sum is right in these, so the refusal has to come from the rules on names, counts and
    // flags. The NUL case gives its length of 3, since a plain literal would end at "M" and be a
    // good name. In the last row the digest of "x" stays in place while its flag is taken away.
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"a name going up", record("M", {xr_contents_entry_of("../graph.bin", "x")})},
        {"a name going up inside", record("M", {xr_contents_entry_of("a/../../b", "x")})},
        {"an absolute name", record("M", {xr_contents_entry_of("/etc/passwd", "x")})},
        {"an empty part", record("M", {xr_contents_entry_of("a//b", "x")})},
        {"a dot part", record("M", {xr_contents_entry_of("./b", "x")})},
        {"a backslash", record("M", {xr_contents_entry_of("a\\b", "x")})},
        {"an empty name", record("M", {xr_contents_entry_of("", "x")})},
        {"a control character", record("M", {xr_contents_entry_of("a\nb", "x")})},
        {"a name given twice", record("M", {ok, ok})},
        {"a name too long", record("M", {xr_contents_entry_of(std::string(layout::MAX_NAME_BYTES + 1, 'a'), "x")})},
        {"too many files", record("M", std::vector<XrContentsEntry>(layout::MAX_FILES + 1, ok))},
        {"a map name with a NUL", record(std::string("M\0N", 3), {ok})},
        {"a file's flags unknown", with_flags(ok, 2)},
        {"a whole digest without its flag", with_flags(ok, 0)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(parses(c.bytes)) << c.what;
    // Another version, and another magic, with a right check sum.
    for (std::size_t at : {layout::VERSION_OFFSET, layout::MAGIC_OFFSET}) {
        std::vector<BYTE> other = whole;
        other[at] ^= 1;
        // Made again after the change; with the old sum the record would be refused whether or not
        // the version and the magic are looked at.
        const std::size_t body = other.size() - layout::TRAILER_SIZE;
        xr_bytes::put_u32_le(other.data() + body,
                             static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), other.data(), static_cast<uInt>(body))));
        EXPECT_FALSE(parses(other)) << at;
    }
    // A record over its bound is refused without being read as one.
    std::vector<BYTE> huge(layout::MAX_RECORD_BYTES + 1, 0);
    EXPECT_FALSE(parses(huge));
    // The writing side keeps the same bound and tells of it by an empty result, so a caller has to
    // test for that before storing the bytes.
    EXPECT_TRUE(xr_encode_map_contents({"M", std::vector<XrMapContentsFile>(layout::MAX_FILES + 1)}).empty());
}

// Asks the layout for the ranges sampled from a file of 2 MiB, then changes one bit at either end
// of each range and expects another digest. A range read a byte short, or skipped, would leave the
// digest as it was.
TEST(MapContents, TheDigestSeesAChangeInEveryPartItSamples)
{
    const std::size_t size = 2 << 20;
    const std::string bytes = xr_pattern_bytes(size, 7);
    const std::uint32_t digest = contents_digest(reinterpret_cast<const BYTE*>(bytes.data()), size);
    layout::Range ranges[layout::MAX_RANGES];
    const int count = layout::sample_ranges(size, ranges);
    ASSERT_EQ(count, layout::MAX_RANGES);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // Gaps between ranges are allowed, overlaps and a change of order are not; the first
            // range has none before it to compare with.
            EXPECT_GE(ranges[i].at, ranges[i - 1].at + ranges[i - 1].length) << "in order and apart";
        }
        // The first and the last byte of each sampled range.
        for (std::uint64_t at : {ranges[i].at, ranges[i].at + ranges[i].length - 1}) {
            // A fresh copy each time, so that one bit alone differs from the original and no two
            // changes can hide each other.
            std::string changed = bytes;
            changed[at] ^= 1;
            EXPECT_NE(contents_digest(reinterpret_cast<const BYTE*>(changed.data()), size), digest) << at;
        }
    }
    // From the first byte to the last.
    EXPECT_EQ(ranges[0].at, 0u);
    // The last range reaches the end of the file, which is what lets sampling notice a copy that
    // lost its tail but kept its size.
    EXPECT_EQ(ranges[count - 1].at + ranges[count - 1].length, size);
}

// A map folder with its record, as the compiler writes one.
class MapFolderCheckTest : public ::testing::Test {
protected:
    // The tests below call this again for each of their rows, after removing the folder, so it
    // must build everything from nothing and depend on no earlier state.
    void SetUp() override
    {
        folder = root.make_dirs("/card/mapdata");
        files = xr_town_files();
        xr_write_map_folder(folder, "Town", files);
    }

    XrTempRoot root;
    std::string folder;
    // Names and bytes as pairs. The tests rely on the order: the second entry is graph.bin with
    // its 5000 bytes.
    XrMapFolderFiles files;
};

// Each row starts from a fresh, whole folder, does one kind of damage and compares the verdict,
// the fault, the file blamed and, where given, the sentence shown to the user.
TEST_F(MapFolderCheckTest, EachKindOfDamageIsNamed)
{
    // The notes are compared word for word, so the English texts have to be bound while the rows
    // run.
    EnglishTexts texts;
    ASSERT_TRUE(texts.bound);
    using Check = XrMapFolderCheck;
    // A copy, because the damage functions refer to it later, while SetUp assigns files anew for
    // each row.
    const std::string graph = files[1].second;
    const struct {
        const char* what;
        std::function<void()> damage;
        Check::Verdict verdict;
        Check::Fault fault;
        const char* file;
        // Null leaves the sentence unchecked where another row has the same kind of fault; empty
        // stands for verdicts without damage. The loop compares neither.
        const char* note;
    } cases[] = {
        {"whole", [] {}, Check::WHOLE, Check::NONE, "", ""},
        {"user files beside the map's", [&] { xr_write_test_file(folder + "/favourites.txt", "mine"); }, Check::WHOLE, Check::NONE,
         "", ""},
        {"a file missing", [&] { fs::remove(folder + "/sub/pois.qt"); }, Check::DAMAGED, Check::MISSING, "sub/pois.qt",
         "The map Town is damaged: sub/pois.qt is missing. Copy it to the memory card again."},
        {"a file cut short", [&] { fs::resize_file(folder + "/graph.bin", 4999); }, Check::DAMAGED, Check::INCOMPLETE,
         "graph.bin", "The map Town is damaged: graph.bin is incomplete. Copy it to the memory card again."},
        {"a file emptied", [&] { xr_write_test_file(folder + "/graph.bin", ""); }, Check::DAMAGED, Check::INCOMPLETE, "graph.bin",
         nullptr},
        {"a file longer", [&] { xr_write_test_file(folder + "/graph.bin", graph + "x"); }, Check::DAMAGED, Check::CHANGED,
         "graph.bin",
         "The map Town is damaged: graph.bin has changed since the map was made. Copy it to the memory card again."},
        {"other bytes of the same size", [&] { xr_write_test_file(folder + "/graph.bin", xr_pattern_bytes(5000, 9)); }, Check::DAMAGED,
         Check::CHANGED, "graph.bin", nullptr},
        {"the tail of a large file lost, its size kept",
         [&] {
             // Cut to 1000 bytes and stretched again to its former size, the file reads as zeros
             // from there on. The size agrees with the record, so the sampled digest alone can
             // tell.
             fs::resize_file(folder + "/roads.qt", 1000);
             fs::resize_file(folder + "/roads.qt", layout::WHOLE_BYTES * 3);
         },
         Check::DAMAGED, Check::CHANGED, "roads.qt", nullptr},
        {"a folder in a file's place",
         [&] {
             // The name still exists but is no longer a file; it must be told as changed, not as
             // missing.
             fs::remove(folder + "/graph.bin");
             fs::create_directory(folder + "/graph.bin");
         },
         Check::DAMAGED,
         Check::CHANGED, "graph.bin", nullptr},
        {"the record cut short", [&] { fs::resize_file(folder + "/contents.dat", 20); }, Check::DAMAGED, Check::CHANGED,
         "contents.dat", nullptr},
        {"the record missing", [&] { fs::remove(folder + "/contents.dat"); }, Check::DAMAGED, Check::MISSING,
         "contents.dat", "The map Town is damaged: contents.dat is missing. Copy it to the memory card again."},
        {"another map's record",
         [&] {
             // A sound record with a right check sum, but for Vaduz, while the folder's
             // mapdata.ini still says Town. The files differ from it too, yet the blame must fall
             // on the record: naming graph.bin would send the user after a file that is fine.
             const std::vector<BYTE> other =
                 record("Vaduz", {xr_contents_entry_of("mapdata.ini", "REGEDIT4\n\n[\\general]\ncontents=contents.dat\nname=Vaduz\n"),
                                  xr_contents_entry_of("graph.bin", xr_pattern_bytes(7000, 5)), xr_contents_entry_of("roads.qt", xr_pattern_bytes(900, 6))});
             xr_write_test_file(folder + "/contents.dat", std::string(other.begin(), other.end()));
         },
         Check::DAMAGED, Check::FOREIGN_RECORD, "contents.dat",
         "The map Town is damaged: its list of files, contents.dat, belongs to the map Vaduz. Copy it to the memory "
         "card again."},
        {"its own mapdata.ini naming another map, the rest whole",
         [&] { xr_write_test_file(folder + "/mapdata.ini", "REGEDIT4\n\n[\\general]\ncontents=contents.dat\nname=Vaduz\n"); },
         Check::DAMAGED, Check::CHANGED, "mapdata.ini", nullptr},
        {"a file an earlier whole check found damaged, unchanged since",
         [&] {
             // The folder itself stays whole here. The damage is known from a saved finding alone,
             // which counts because the record's check sum, the file's name and its stamp still
             // match. The stamp is taken after the folder was written, as rewriting the file would
             // make another.
             XrMapContents contents;
             ASSERT_TRUE(xr_read_map_contents(folder, contents));
             struct stat st;
             ASSERT_EQ(::stat((folder + "/graph.bin").c_str(), &st), 0);
             XrMapCheckFindings findings;
             findings.set(contents.checksum, "graph.bin", xr_map_file_stamp(st), XrMapCheckFindings::DAMAGED);
             fs::create_directories(fs::path(XrMapCheckFindings::default_path()).parent_path());
             ASSERT_TRUE(findings.save(XrMapCheckFindings::default_path()));
         },
         Check::DAMAGED, Check::CHANGED, "graph.bin",
         "The map Town is damaged: graph.bin has changed since the map was made. Copy it to the memory card again."},
        {"an older map: no record and none expected",
         [&] {
             // Both steps are needed: mapdata.ini must also lose its contents line. As long as
             // that line stands, a missing record is damage, as in the row above that removes
             // contents.dat alone.
             fs::remove(folder + "/contents.dat");
             xr_write_test_file(folder + "/mapdata.ini", "REGEDIT4\n\n[\\general]\nname=Town\n");
         },
         Check::UNRECORDED, Check::NONE, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.damage();
        const Check check = xr_check_map_folder(folder);
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(check.file, c.file);
        // Town must be found from two sources. With the record of Vaduz the name has to come from
        // mapdata.ini; with a mapdata.ini that says Vaduz it has to come from the record.
        EXPECT_EQ(check.map_name, "Town");
        if (c.note != nullptr && *c.note != 0) {
            EXPECT_EQ(xr_utf8(xr_map_damage_note(check, folder)), c.note);
        }
        // The whole folder goes, since some rows leave a directory in a file's place or add files,
        // which writing the map again would not undo. The saved findings are removed as well, or
        // they could colour a later row's verdict.
        fs::remove_all(folder);
        fs::remove(XrMapCheckFindings::default_path());
    }
}

// Checked by a process without root's override of file permissions, as
// the navigator meets another user's card.
TEST_F(MapFolderCheckTest, AFileThatCannotBeReadIsNotDamaged)
{
    for (const char* name : {"graph.bin", "contents.dat", "mapdata.ini"}) {
        SCOPED_TRACE(name);
        SetUp();
        if (std::string(name) == "mapdata.ini")
            fs::remove(folder + "/contents.dat"); // read only when there is no record
        const std::string path = folder + "/" + name;
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        // Where the mode cannot keep the file from being read, the check would find a good map, so
        // the test is skipped rather than failed.
        if (!xr_unreadable_for_another_user(path))
            GTEST_SKIP() << "file permissions cannot be enforced on this test's process";
        // The check runs in a child process, because the child gives up the right to override
        // permissions and the test's own process still needs its rights for the rows and the
        // cleaning up that follow.
        const pid_t child = fork();
        if (child == 0) {
            xr_drop_permission_override();
            const XrMapFolderCheck check = xr_check_map_folder(folder);
            // The verdict travels back as the exit code. _exit skips destructors and exit
            // handlers, so the child does not clean up the temporary folder that the parent still
            // uses, nor print gtest's results a second time.
            _exit(check.verdict == XrMapFolderCheck::UNREADABLE && check.file == name ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit code counts only if the child ended by itself; one killed by a signal is a
        // failure too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not told unreadable";
        ::chmod(path.c_str(), 0644);
        fs::remove_all(folder);
    }
}

} // namespace
