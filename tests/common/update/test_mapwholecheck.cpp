// The whole check of a map folder: every byte of each file with a whole
// digest read a piece at a time and compared, damage between the samples
// of the start check found and named as the start check names it, and what
// it found kept for later runs: a file found whole is not read again while
// it stays the same copy, one found damaged is damaged for the start check
// too, until it is copied again; a file that cannot be read, or that is
// written while it is read, gets no finding; the findings file is bounded,
// and one that cannot be read is never written over.
#include "common/update/xr_mapwholecheck.h"

#include "map_folder_files.h"

#include "common/misc/xr_text.h"
#include "common/update/xr_mapcontentslayout.h"
#include "support/xr_another_user.h"
#include "support/xr_english_texts.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/contents_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace layout = xr_mapcontents;

// A map folder "Town" with its record as the compiler writes it, and the
// findings file of the test.
class MapWholeCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = root.make_dirs("/card/mapdata");
        findings = root.dir() + "/findings.txt";
        files = xr_town_files();
        record(true);
    }

    // Writes the files and their record (with whole digests, or as a first
    // version record has them: without).
    void record(bool whole) { xr_write_map_folder(folder, "Town", files, whole); }

    std::uint64_t total_bytes() const
    {
        std::uint64_t n = 0;
        for (const auto& f : files)
            n += f.second.size();
        return n;
    }

    // Runs a check to its end; each step reads at most one piece.
    XrMapFolderCheck run(std::uint64_t* read = nullptr, int* files_read = nullptr)
    {
        XrMapWholeCheck check(folder, findings);
        std::uint64_t before = 0;
        while (check.step()) {
            EXPECT_LE(check.bytes_read() - before, XrMapWholeCheck::PIECE_BYTES);
            before = check.bytes_read();
        }
        if (read != nullptr)
            *read = check.bytes_read();
        if (files_read != nullptr)
            *files_read = check.files_read();
        return check.result();
    }

    // The file's bytes written anew, as a copy made again is: a new file,
    // its change time another than the old file's (written until the file
    // system's clock has moved on), its modification time the old one's
    // when the copy keeps it, else one of its own.
    void copy_again(const std::string& name, const std::string& bytes, bool keep_time = false)
    {
        const std::string path = folder + "/" + name, copy = path + ".copy";
        struct stat old {}, now {};
        ASSERT_EQ(::stat(path.c_str(), &old), 0);
        do {
            xr_write_test_file(copy, bytes);
            ASSERT_EQ(::stat(copy.c_str(), &now), 0);
        } while (now.st_ctim.tv_sec == old.st_ctim.tv_sec && now.st_ctim.tv_nsec == old.st_ctim.tv_nsec);
        set_modified(copy, keep_time ? old.st_mtim : timespec{++modified, 0});
        fs::rename(copy, path);
    }
    void set_modified(const std::string& path, const timespec& when)
    {
        const struct timespec times[2] = {{0, UTIME_OMIT}, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    XrTempRoot root;
    std::string folder, findings;
    XrMapFolderFiles files;
    time_t modified = 1000000;
};

TEST_F(MapWholeCheckTest, EveryByteIsReadOnceAndAWholeMapIsNotReadAgain)
{
    std::uint64_t read = 0;
    int files_read = 0;
    XrMapFolderCheck found = run(&read, &files_read);
    EXPECT_EQ(found.verdict, XrMapFolderCheck::WHOLE);
    EXPECT_EQ(found.map_name, "Town");
    EXPECT_EQ(read, total_bytes());
    EXPECT_EQ(files_read, 4);

    // The same copies: nothing is read again.
    found = run(&read, &files_read);
    EXPECT_EQ(found.verdict, XrMapFolderCheck::WHOLE);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(files_read, 0);
}

TEST_F(MapWholeCheckTest, DamageBetweenTheSamplesIsFoundNamedAndKeptUntilTheFileIsCopiedAgain)
{
    EnglishTexts texts;
    ASSERT_TRUE(texts.bound);
    const std::string roads = files[2].second;
    layout::Range ranges[layout::MAX_RANGES];
    const int n = layout::sample_ranges(roads.size(), ranges);
    ASSERT_EQ(n, layout::MAX_RANGES);
    // The middle of the gap after the first inner sample.
    const std::size_t between = static_cast<std::size_t>((ranges[1].at + ranges[1].length + ranges[2].at) / 2);
    const struct {
        const char* what;
        std::function<std::string(std::string)> damage;
    } cases[] = {
        {"one bit flipped", [&](std::string b) { b[between] ^= 0x01; return b; }},
        {"one 4 KiB block zeroed",
         [&](std::string b) {
             b.replace(between / 4096 * 4096, 4096, 4096, '\0');
             return b;
         }},
        {"all but the samples zeroed",
         [&](std::string b) {
             std::string zeroed(b.size(), '\0');
             for (int i = 0; i < n; ++i)
                 std::copy_n(b.begin() + static_cast<long>(ranges[i].at), ranges[i].length,
                             zeroed.begin() + static_cast<long>(ranges[i].at));
             return zeroed;
         }},
    };
    ASSERT_EQ(run().verdict, XrMapFolderCheck::WHOLE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string damaged = c.damage(roads);
        ASSERT_NE(damaged, roads);
        copy_again("roads.qt", damaged);
        // The start check's samples do not see it.
        ASSERT_EQ(xr_check_map_folder(folder).verdict, XrMapFolderCheck::WHOLE);

        const XrMapFolderCheck found = run();
        EXPECT_EQ(found.verdict, XrMapFolderCheck::DAMAGED);
        EXPECT_EQ(found.fault, XrMapFolderCheck::CHANGED);
        EXPECT_EQ(found.file, "roads.qt");
        EXPECT_EQ(xr_utf8(xr_map_damage_note(found, folder)),
                  "The map Town is damaged: roads.qt has changed since the map was made. Copy it to the memory card "
                  "again.");

        // Kept: the next whole check reads nothing to say so, and the start
        // check (of the findings of the user's folder) says so too.
        std::uint64_t read = 1;
        EXPECT_EQ(run(&read).file, "roads.qt");
        EXPECT_EQ(read, 0u);
        fs::create_directories(fs::path(XrMapCheckFindings::default_path()).parent_path());
        fs::copy_file(findings, XrMapCheckFindings::default_path(), fs::copy_options::overwrite_existing);
        const XrMapFolderCheck at_start = xr_check_map_folder(folder);
        EXPECT_EQ(at_start.verdict, XrMapFolderCheck::DAMAGED);
        EXPECT_EQ(at_start.file, "roads.qt");

        // Copied again whole: whole for both checks.
        copy_again("roads.qt", roads);
        EXPECT_EQ(xr_check_map_folder(folder).verdict, XrMapFolderCheck::WHOLE);
        EXPECT_EQ(run(&read).verdict, XrMapFolderCheck::WHOLE);
        EXPECT_EQ(read, roads.size());
        fs::remove(XrMapCheckFindings::default_path());
    }
}

TEST_F(MapWholeCheckTest, AFileOfAnotherCopyOrChangedSinceIsReadAgain)
{
    ASSERT_EQ(run().verdict, XrMapFolderCheck::WHOLE);
    const std::string graph = folder + "/graph.bin";
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"copied again", [&] { copy_again("graph.bin", files[1].second); }},
        {"copied again keeping its modification time", [&] { copy_again("graph.bin", files[1].second, true); }},
        {"its modification time set", [&] { set_modified(graph, {1234567, 0}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        std::uint64_t read = 0;
        int files_read = 0;
        EXPECT_EQ(run(&read, &files_read).verdict, XrMapFolderCheck::WHOLE);
        EXPECT_EQ(read, files[1].second.size());
        EXPECT_EQ(files_read, 1);
    }
}

TEST_F(MapWholeCheckTest, AFileWrittenWhileItIsReadGetsNoFinding)
{
    XrMapWholeCheck check(folder, findings);
    // Into roads.qt (the third file): written anew, the same bytes.
    while (check.step() && check.bytes_read() < 5000 + XrMapWholeCheck::PIECE_BYTES)
        ;
    ASSERT_LT(check.bytes_read(), total_bytes());
    xr_write_test_file(folder + "/roads.qt", files[2].second);
    set_modified(folder + "/roads.qt", {1234567, 0});
    while (check.step())
        ;
    EXPECT_EQ(check.result().verdict, XrMapFolderCheck::WHOLE);
    // Neither whole nor damaged: read again by the next check.
    std::uint64_t read = 0;
    EXPECT_EQ(run(&read).verdict, XrMapFolderCheck::WHOLE);
    EXPECT_EQ(read, files[2].second.size());
}

TEST_F(MapWholeCheckTest, FilesWithoutAWholeDigestAreNotRead)
{
    record(false);
    std::uint64_t read = 1;
    EXPECT_EQ(run(&read).verdict, XrMapFolderCheck::UNRECORDED);
    EXPECT_EQ(read, 0u);
    fs::remove(folder + "/contents.dat");
    EXPECT_EQ(run(&read).verdict, XrMapFolderCheck::UNRECORDED);
    EXPECT_EQ(read, 0u);
}

// Checked by a process without root's override of file permissions, as
// the navigator meets another user's card.
TEST_F(MapWholeCheckTest, AFileThatCannotBeReadIsNotDamagedAndGetsNoFinding)
{
    const std::string path = folder + "/roads.qt";
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    if (!xr_unreadable_for_another_user(path))
        GTEST_SKIP() << "file permissions cannot be enforced on this test's process";
    const pid_t child = fork();
    if (child == 0) {
        xr_drop_permission_override();
        const XrMapFolderCheck found = run();
        _exit(found.verdict == XrMapFolderCheck::UNREADABLE && found.file == "roads.qt" ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not told unreadable";
    ::chmod(path.c_str(), 0644);
    // Read whole now: no finding stood in the way.
    std::uint64_t read = 0;
    EXPECT_EQ(run(&read).verdict, XrMapFolderCheck::WHOLE);
    EXPECT_GE(read, files[2].second.size());
}

TEST_F(MapWholeCheckTest, FindingsThatCannotBeReadAreNeverWrittenOver)
{
    // Longer than findings can be: not read, and kept as it is.
    const std::string long_text = "kestrova map check 1\n" + std::string(XrMapCheckFindings::MAX_BYTES, '#');
    xr_write_test_file(findings, long_text);
    std::uint64_t read = 0;
    EXPECT_EQ(run(&read).verdict, XrMapFolderCheck::WHOLE);
    EXPECT_EQ(read, total_bytes());
    EXPECT_EQ(XrTempRoot::read_file(findings), long_text);
    // A folder in its place: the same.
    fs::remove(findings);
    fs::create_directory(findings);
    EXPECT_EQ(run(&read).verdict, XrMapFolderCheck::WHOLE);
    EXPECT_TRUE(fs::is_directory(findings));
}

TEST(MapCheckFindings, AreReadAsWrittenBoundedAndTakeOnlyTheirOwnLines)
{
    XrMapCheckFindings f;
    XrMapFileStamp stamp{17408, 1765000000123456789, -5};
    f.set(0x0a1b2c3d, "sub/roads qt.qt", stamp, XrMapCheckFindings::DAMAGED);
    f.set(0x0a1b2c3d, "graph.bin", stamp, XrMapCheckFindings::GOOD);
    XrMapCheckFindings again;
    again.parse(f.text());
    EXPECT_EQ(again.text(), f.text());
    EXPECT_EQ(again.find(0x0a1b2c3d, "sub/roads qt.qt", stamp), XrMapCheckFindings::DAMAGED);
    EXPECT_EQ(again.find(0x0a1b2c3d, "graph.bin", stamp), XrMapCheckFindings::GOOD);
    // Another record, another stamp: nothing known.
    EXPECT_EQ(again.find(0x0a1b2c3e, "graph.bin", stamp), XrMapCheckFindings::UNKNOWN);
    XrMapFileStamp other = stamp;
    other.changed_ns += 1;
    EXPECT_EQ(again.find(0x0a1b2c3d, "graph.bin", other), XrMapCheckFindings::UNKNOWN);

    // Lines that are not findings are passed over; a text of another form
    // gives none.
    XrMapCheckFindings mixed;
    mixed.parse("kestrova map check 1\n"
                "good 0a1b2c3d 1 2 3 kept\n"
                "good 0A1B2C3D 1 2 3 capital hex\n"
                "good 0a1b2c3d 99999999999999999999 2 3 too large\n"
                "fine 0a1b2c3d 1 2 3 unknown word\n"
                "good 0a1b2c3d 1 2 3 \n"
                "good 0a1b2c3d 1 2 3 a\x01" "control\n"
                "damaged 0a1b2c3d 4 5 6 also kept\n");
    EXPECT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed.find(0x0a1b2c3d, "also kept", {4, 5, 6}), XrMapCheckFindings::DAMAGED);
    XrMapCheckFindings foreign;
    foreign.parse("something else\ngood 0a1b2c3d 1 2 3 kept\n");
    EXPECT_EQ(foreign.size(), 0u);

    // The newest are kept.
    XrMapCheckFindings many;
    for (std::size_t i = 0; i <= XrMapCheckFindings::MAX_ENTRIES; ++i)
        many.set(1, "file" + std::to_string(i), stamp, XrMapCheckFindings::GOOD);
    EXPECT_EQ(many.size(), XrMapCheckFindings::MAX_ENTRIES);
    EXPECT_EQ(many.find(1, "file0", stamp), XrMapCheckFindings::UNKNOWN);
    EXPECT_EQ(many.find(1, "file" + std::to_string(XrMapCheckFindings::MAX_ENTRIES), stamp), XrMapCheckFindings::GOOD);
    EXPECT_LE(many.text().size(), XrMapCheckFindings::MAX_BYTES);
}

} // namespace
