/*
 * Moves real folder trees below a temporary root and compares both sides afterwards as sets of
 * relative paths. A successful move empties the source but keeps its top folder, and the failing
 * moves checked here leave the files where they were. The collecting step that records folders and
 * files, and the lookup of a file under another extension, are tested on their own.
 */
#include "common/os/xr_dirtree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "common/misc/xr_path_resolver.h"
#include "support/xr_temp_root.h"
#include "common/misc/xr_text.h"

namespace fs = std::filesystem;

namespace {

// Every file and folder below dir, relative, folders ending with '/'.
std::set<std::string> tree(const std::string& dir)
{
    std::set<std::string> out;
    // A missing folder gives the same empty set as an empty one, so tests that need the difference
    // ask fs::exists or fs::is_directory.
    if (!fs::exists(dir))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        // The slash tells an empty folder from a file of the same name.
        out.insert(e.is_directory() ? rel + "/" : rel);
    }
    return out;
}

class DirTree : public ::testing::Test {
protected:
    std::string abs(const std::string& rel) const { return root.dir() + rel; }
    bool move(const std::string& from, const std::string& to) const
    {
        // Named variables, because the move rewrites both paths in place.
        XrString f = xr_from_utf8(abs(from));
        XrString t = xr_from_utf8(abs(to));
        return move_directory_tree(f, t);
    }

    XrTempRoot root;
};

TEST_F(DirTree, MovesFilesAndSubfoldersKeepsTheSourceFolder)
{
    root.write_file("/src/a.txt", "a");
    root.write_file("/src/s/b.txt", "b");
    root.write_file("/src/s/t/u/c.txt", "c");
    root.make_dirs("/src/s/empty");
    root.make_dirs("/dst");
    ASSERT_TRUE(move("/src", "/dst"));
    // "s/empty/" shows that folders without files are carried over as well.
    EXPECT_EQ(tree(abs("/dst")), (std::set<std::string>{"a.txt", "s/", "s/b.txt", "s/t/", "s/t/u/", "s/t/u/c.txt",
                                                        "s/empty/"}));
    // Emptied source subfolders go, deepest first; the source folder stays.
    EXPECT_TRUE(fs::is_directory(abs("/src")));
    EXPECT_EQ(tree(abs("/src")), std::set<std::string>{});
    std::ifstream in(abs("/dst/s/t/u/c.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "c");
}

TEST_F(DirTree, MakesTheDestinationAsParentOfASubfolder)
{
    root.write_file("/src/a.txt", "a");
    root.write_file("/src/s/b.txt", "b");
    // Neither /new nor /new/dst exists; they come into being as parents when the folder for "s" is
    // made. With files alone no folder is made, so a missing destination fails.
    ASSERT_TRUE(move("/src", "/new/dst"));
    EXPECT_EQ(tree(abs("/new/dst")), (std::set<std::string>{"a.txt", "s/", "s/b.txt"}));
}

TEST_F(DirTree, PathsAreNormalisedInPlace)
{
    root.write_file("/src/s/b.txt", "b");
    XrString from = xr_from_utf8(abs("/src/"));
    // Backslashes turn into slashes and the one at the end is dropped.
    XrString to = xr_from_utf8(abs("\\dst\\"));
    ASSERT_TRUE(move_directory_tree(from, to));
    EXPECT_EQ(from, xr_from_utf8(abs("/src")));
    EXPECT_EQ(to, xr_from_utf8(abs("/dst")));
    EXPECT_EQ(tree(abs("/dst")), (std::set<std::string>{"s/", "s/b.txt"}));
}

TEST_F(DirTree, FilesOnlyIntoAMissingDestinationFails)
{
    root.write_file("/src/a.txt", "a");
    root.write_file("/src/b.txt", "b");
    EXPECT_FALSE(move("/src", "/dst"));
    EXPECT_EQ(tree(abs("/src")), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_FALSE(fs::exists(abs("/dst")));
}

TEST_F(DirTree, MissingSourceIsAFailure)
{
    root.make_dirs("/dst");
    EXPECT_FALSE(move("/none", "/dst"));
    root.write_file("/file", "x");
    EXPECT_FALSE(move("/file", "/dst"));
}

TEST_F(DirTree, UnreadableSubfolderMovesNothing)
{
    root.write_file("/src/a.txt", "a");
    root.write_file("/src/s/b.txt", "b");
    root.make_dirs("/dst");
    // Opens the root and both folders to the ordinary user, so that only the mode of "s" can make
    // the move fail.
    for (const char* d : {"", "/src", "/dst"})
        chmod(abs(d).c_str(), 0777);
    chmod(abs("/src/s").c_str(), 0);
    // Run as an ordinary user, who cannot list the folder.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && setuid(65534) != 0)
                _exit(3);
            _exit(move("/src", "/dst") ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    // Restored so that the listing below can enter the folder.
    chmod(abs("/src/s").c_str(), 0755);
    // Even the readable a.txt stays, so the whole source must be listed before the first file is
    // moved.
    EXPECT_EQ(tree(abs("/src")), (std::set<std::string>{"a.txt", "s/", "s/b.txt"}));
    EXPECT_EQ(tree(abs("/dst")), std::set<std::string>{});
}

TEST_F(DirTree, CollectRecordsBothSides)
{
    root.write_file("/src/a.txt", "a");
    root.write_file("/src/s/b.txt", "b");
    XrHash<XrString, XrString> dirs(100, false, 80);
    XrHash<XrString, XrString> files(100, false, 80);
    EXPECT_FALSE(collect_directory_tree(xr_from_utf8(abs("/none")), xr_from_utf8(abs("/dst")), dirs, files));
    EXPECT_EQ(dirs.get_count() + files.get_count(), 0u);
    EXPECT_TRUE(collect_directory_tree(xr_from_utf8(abs("/src")), xr_from_utf8(abs("/dst")), dirs, files));
    // Only "s" is recorded; the source folder itself is not an entry.
    ASSERT_EQ(dirs.get_count(), 1u);
    ASSERT_EQ(files.get_count(), 2u);
    XrString other;
    EXPECT_TRUE(dirs.find(xr_from_utf8(abs("/dst/s")), other)); // keyed by destination
    EXPECT_EQ(other, xr_from_utf8(abs("/src/s")));
    EXPECT_TRUE(files.find(xr_from_utf8(abs("/src/s/b.txt")), other)); // keyed by source
    EXPECT_EQ(other, xr_from_utf8(abs("/dst/s/b.txt")));
}

TEST_F(DirTree, LongPathsAreNotCut)
{
    // Nested folder names make paths far beyond 254 characters.
    std::string rel = "/src";
    // Six names of 60 characters with their slashes make 366, and "/src" and the file name bring
    // it to 575 below the root. Each single name stays under the usual limit of 255.
    for (int i = 0; i < 6; ++i)
        rel += "/" + std::string(60, static_cast<char>('a' + i));
    root.write_file(rel + "/" + std::string(200, 'f') + ".txt", "deep");
    root.make_dirs("/dst");
    std::string moved = abs("/dst" + rel.substr(4) + "/" + std::string(200, 'f') + ".txt");
    ASSERT_GT(moved.size(), 254u);
    ASSERT_TRUE(move("/src", "/dst"));
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_EQ(tree(abs("/src")), std::set<std::string>{});
}

TEST_F(DirTree, FileExistsIgnoringExtension)
{
    root.write_file("/x/100y.ogg", "");
    root.write_file("/x/200Y.wav", "");
    root.make_dirs("/x/300y");
    root.write_file("/x/plain", "");
    root.write_file("/a.b/c.wav", "");
    // The name without extension must match whole and in the same case: "100" does not find
    // 100y.ogg, nor "200y" the file 200Y.wav. A folder such as 300y does not count as a file.
    struct {
        const char* path;
        bool expected;
    } cases[] = {
        {"/x/100y.wav", true},  {"/x/100y", true},     {"/x/200y.wav", false}, {"/x/300y.wav", false},
        {"/x/plain.mp3", true}, {"/x/100.wav", false}, {"/none/100y.wav", false},
        {"/a.b/c", true}, // a dot in the folder name is not an extension
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_exists_ignoring_extension(xr_from_utf8(abs(c.path)).c_str()), c.expected) << c.path;
    // A bare name without a folder part finds nothing.
    EXPECT_FALSE(file_exists_ignoring_extension(L"100y.wav"));
}

} // namespace
