// Appending to a file and handing its bytes to the disk early.
#include "common/os/xr_file.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
