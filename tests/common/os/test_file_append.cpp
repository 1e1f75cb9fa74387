// Appending to a file and handing its bytes to the disk early.
#include "common/os/xr_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "common/misc/xr_path_resolver.h"
#include "support/xr_temp_root.h"

namespace {

TEST(FileAppend, GrowsFromTheEndAndReadsBack)
{
    XrTempRoot root;
    const std::string path = root.write_file("/files/a.bin", "head");
    XrFile f;
    ASSERT_EQ(f.open_existing(from_platform_path(path.c_str()), false), XrFile::OK);
    const std::string more(300000, 'm');
    ASSERT_EQ(f.append(2, reinterpret_cast<const BYTE*>("+-")), XrFile::OK);
    ASSERT_EQ(f.append(static_cast<std::uint32_t>(more.size()), reinterpret_cast<const BYTE*>(more.data())),
              XrFile::OK);
    EXPECT_EQ(f.append(0, nullptr), XrFile::OK);
    EXPECT_EQ(f.get_size(), 6u + more.size());
    // Write-back is only a hint: any range, waited for or not, changes nothing.
    f.write_back(0, 4, false);
    f.write_back(0, f.get_size(), true);
    f.write_back(f.get_size(), 4096, true);
    f.write_back(0, 0, true);
    ASSERT_TRUE(f.flush());
    BYTE tail[2];
    ASSERT_EQ(f.read(f.get_size() - 2, 2, tail), XrFile::OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tail), 2), "mm");
    EXPECT_EQ(XrTempRoot::read_file(path), "head+-" + more);
}

TEST(FileAppend, RefusedWhereNothingMayBeWritten)
{
    XrTempRoot root;
    const std::string path = root.write_file("/files/ro.bin", "abc");
    XrFile read_only;
    ASSERT_EQ(read_only.open_existing(from_platform_path(path.c_str()), true), XrFile::OK);
    EXPECT_EQ(read_only.append(1, reinterpret_cast<const BYTE*>("x")), XrFile::FAILED);
    EXPECT_EQ(read_only.get_size(), 3u);
    read_only.write_back(0, 3, true);
    XrFile closed;
    EXPECT_EQ(closed.append(1, reinterpret_cast<const BYTE*>("x")), XrFile::FAILED);
    closed.write_back(0, 1, true);
    EXPECT_EQ(XrTempRoot::read_file(path), "abc");
}

// The descriptor of the process that has path open, or -1.
int descriptor_of(const std::string& path)
{
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec) == std::filesystem::path(path))
            return std::stoi(e.path().filename().string());
    }
    return -1;
}

// Bytes taken from a pipe: moved by splice, or copied where the file takes
// no splice (a descriptor in append mode stands in for such a file
// system); a pipe that holds fewer bytes than asked for leaves the file as
// it was.
TEST(FileAppend, FromAPipeWholeOrNotAtAll)
{
    const std::string bytes(60000, 'p');
    const struct {
        const char* what;
        bool append_mode;
        std::uint32_t asked;
        bool ok;
    } cases[] = {
        {"spliced", false, 60000, true},
        {"copied", true, 60000, true},
        {"a dry pipe", false, 60001, false},
        {"a dry pipe, copied", true, 60001, false},
    };
    XrTempRoot root;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = root.write_file("/files/p" + std::to_string(index++) + ".bin", "head");
        XrFile f;
        ASSERT_EQ(f.open_existing(from_platform_path(path.c_str()), false), XrFile::OK);
        if (c.append_mode) {
            const int fd = descriptor_of(path);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND), 0);
        }
        int p[2];
        ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
        ASSERT_EQ(write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(f.append_from_pipe(p[0], c.asked), c.ok ? XrFile::OK : XrFile::FAILED);
        EXPECT_EQ(f.get_size(), c.ok ? 4 + bytes.size() : 4u);
        EXPECT_EQ(XrTempRoot::read_file(path), c.ok ? "head" + bytes : "head");
        close(p[0]);
        close(p[1]);
    }
}

} // namespace
