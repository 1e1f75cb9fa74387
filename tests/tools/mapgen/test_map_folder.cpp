// The map folder of a compile: a file made of many appended pieces holds
// them in order, whatever their sizes, its record gives each file's whole
// digest as the navigator reads it, and a failed write is reported by the
// append or the close it happens in, never lost with the buffer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/update/xr_mapcontents.h"
#include "common/update/xr_mapwholecheck.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/compile_folder.h"

namespace {

using xr_mapcompile::MapFolder;

const char* const FILES[] = {"addr.dat", "areas.qt", "graph.bin", "labels.qt", "maemo.reg", "mapdata.ini", "maplcs.dat",
                             "numbers.qt", "pb.qt", "pc.qt", "poi.reg", "pois.qt", "roads.qt", "signs.bin",
                             "symbols.lib", "symbols.qt", "tmc_locations.bin", "tmc_paths.bin", "version.txt"};

std::vector<BYTE> piece(size_t size, size_t seed)
{
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>((seed * 131 + i * 7) & 0xFF);
    return bytes;
}

TEST(MapFolder, AppendedPiecesOfAnySizeEndUpInOrder)
{
    XrTempRoot root;
    const std::string out = root.dir() + "/map";
    MapFolder folder(out, false);
    std::string error;
    ASSERT_TRUE(folder.create(error)) << error;
    // Small pieces that fill the buffer up to and over its end, pieces
    // larger than it, and an empty one.
    const std::vector<size_t> sizes = {1, 153, 0, 65535, 1, 200000, 3, 65536, 65534, 2, 70000, 17};
    std::vector<BYTE> expected;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::vector<BYTE> p = piece(sizes[i], i);
        ASSERT_TRUE(folder.append("graph.bin", p.data(), p.size(), error)) << error;
        expected.insert(expected.end(), p.begin(), p.end());
    }
    ASSERT_TRUE(folder.close("graph.bin", error)) << error;
    for (const char* name : FILES) {
        if (std::string(name) != "graph.bin") {
            ASSERT_TRUE(folder.write(name, piece(10, 1), error)) << name << ": " << error;
        }
    }
    // The folder takes its name only with the record of its files, written
    // last; the record holds the files as they are in place.
    EXPECT_FALSE(folder.commit(error));
    EXPECT_EQ(error, "the map folder lacks contents.dat");
    ASSERT_TRUE(folder.record_contents("Pieces", error)) << error;
    ASSERT_TRUE(folder.commit(error)) << error;
    const std::string written = XrTempRoot::read_file(out + "/graph.bin");
    EXPECT_EQ(std::vector<BYTE>(written.begin(), written.end()), expected);
    const XrMapFolderCheck check = xr_check_map_folder(out);
    EXPECT_EQ(check.verdict, XrMapFolderCheck::WHOLE);
    EXPECT_EQ(check.map_name, "Pieces");
    XrMapContents contents;
    ASSERT_TRUE(xr_read_map_contents(out, contents));
    EXPECT_EQ(contents.files.size(), std::size(FILES));
    // The whole digests, taken as the pieces were written, are the files'.
    for (const XrMapContentsFile& file : contents.files) {
        XrMapContentsFile on_disk;
        ASSERT_TRUE(xr_map_file_entry(out + "/" + file.name, on_disk, true)) << file.name;
        EXPECT_TRUE(file.has_whole) << file.name;
        EXPECT_EQ(file.whole, on_disk.whole) << file.name;
    }
    XrMapWholeCheck whole(out, root.dir() + "/findings.txt");
    while (whole.step())
        ;
    EXPECT_EQ(whole.result().verdict, XrMapFolderCheck::WHOLE);
    EXPECT_EQ(whole.files_read(), static_cast<int>(std::size(FILES)));
}

TEST(MapFolder, AFailedWriteOfBufferedPiecesIsReported)
{
    XrTempRoot root;
    const std::string out = root.dir() + "/map";
    // Files may grow to 100,000 bytes in the child: a large piece is
    // written at once, and the small ones after it that go past the limit
    // wait in the buffer until the close.
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        MapFolder folder(out, false);
        std::string error;
        if (!folder.create(error))
            _exit(2);
        const std::vector<BYTE> large = piece(95000, 4), small = piece(1000, 5);
        if (!folder.append("graph.bin", large.data(), large.size(), error))
            _exit(3);
        for (int i = 0; i < 10; ++i)
            if (!folder.append("graph.bin", small.data(), small.size(), error))
                _exit(4);
        const bool ok = folder.close("graph.bin", error);
        // Reported, naming the file, and the folder is not put in place.
        const bool named = error.find("cannot write") != std::string::npos &&
                           error.find("graph.bin") != std::string::npos;
        _exit(!ok && named && !folder.commit(error) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
