/*
 * Exercises XrPackedFileArray::read_item on files that packed_file_array builds in memory and the
 * fixture writes below a temporary root. Intact arrays must give back the bytes of their items,
 * while bad indexes, a missing file, overwritten fields and cut files must give null. A returned
 * buffer belongs to the caller and is an array, hence the unique_ptr<BYTE[]> around it.
 */
#include "common/misc/xr_packed_file_array.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/container/xr_bytes.h"
#include "common/misc/xr_packedfilelayout.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/mbm_writer.h"

namespace {

std::vector<BYTE> bytes(const std::string& s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

class PackedFileArrayTest : public ::testing::Test {
protected:
    XrString write(const std::vector<BYTE>& data)
    {
        std::string path = root.write_file("/pfa.bin", std::string(data.begin(), data.end()));
        return XrString(path.c_str());
    }

    XrTempRoot root;
};

TEST_F(PackedFileArrayTest, ReadsEveryItemBehindAHead)
{
    // The third item is empty: it must come back as a non-null buffer with size 0, which keeps it
    // apart from a failure.
    std::vector<std::vector<BYTE>> items = {bytes("first item"), bytes(std::string(5000, 'x')), {}};
    XrString path = write(packed_file_array(bytes("HEADHEAD"), items));
    for (int i = 0; i < 3; ++i) {
        int size = -1;
        // The 8 is the length of "HEADHEAD", the offset at which the directory starts.
        const std::unique_ptr<BYTE[]> item(XrPackedFileArray::read_item(path, 8, i, size));
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(std::vector<BYTE>(item.get(), item.get() + size), items[i]) << i;
    }
}

TEST_F(PackedFileArrayTest, IndexOutsideTheDirectoryOrMissingFileGivesNull)
{
    XrString path = write(packed_file_array({}, {bytes("only")}));
    // Starting at 7 makes the later check for 0 prove that a failed read resets the size.
    int size = 7;
    EXPECT_EQ(XrPackedFileArray::read_item(path, 0, 1, size), nullptr);
    EXPECT_EQ(XrPackedFileArray::read_item(path, 0, -1, size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(XrPackedFileArray::read_item(XrString((root.dir() + "/none").c_str()), 0, 0, size), nullptr);
}

// Each case spoils one field of a one-item array (directory at 0, the entry
// behind it).
TEST_F(PackedFileArrayTest, CorruptDirectoriesAndEntriesGiveNull)
{
    namespace L = xr_packed_file_layout;
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    // With one item the directory holds one offset, so the entry begins right after the head and
    // that offset.
    const std::size_t entry = L::DIRECTORY_HEAD + L::OFFSET_SIZE;
    const Case cases[] = {
        {"count past the file", L::DIRECTORY_COUNT, 0x40000000},
        {"entry offset past the file", L::DIRECTORY_HEAD, 0xFFFFFFF0},
        {"uncompressed length differs", entry + L::ENTRY_PLAIN_LENGTH, 3},
        {"huge uncompressed length", entry + L::ENTRY_PLAIN_LENGTH, 0xFFFFFFFF},
        {"compressed length past the file", entry + L::ENTRY_PACKED_LENGTH, 0x7FFFFFFF},
        {"stream damaged", entry + L::ENTRY_HEAD, 0xDEADBEEF},
    };
    for (const Case& c : cases) {
        // The array is built anew for each case, so the damage does not add up. The text has 36
        // characters, which is why a stored plain length of 3 is a mismatch.
        std::vector<BYTE> file = packed_file_array({}, {bytes("some text to pack, some text to pack")});
        xr_bytes::put_u32_le(file.data() + c.at, c.value);
        int size = 0;
        const std::unique_ptr<BYTE[]> item(XrPackedFileArray::read_item(write(file), 0, 0, size));
        EXPECT_EQ(item, nullptr) << c.what;
    }
}

TEST_F(PackedFileArrayTest, TruncatedFileGivesNull)
{
    std::vector<BYTE> file = packed_file_array({}, {bytes("some text to pack")});
    // The cuts run from two bytes to one byte short of the whole, so even the loss of the last
    // byte must be noticed.
    for (std::size_t cut : {std::size_t(2), std::size_t(6), std::size_t(12), file.size() - 1}) {
        std::vector<BYTE> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        int size = 0;
        EXPECT_EQ(XrPackedFileArray::read_item(write(part), 0, 0, size), nullptr) << cut;
    }
}

TEST(PackedFileArrayDeathTest, AppendingIsNotAvailable)
{
    // The death test runs the call in a child process and looks for "false" in its error output,
    // so the test program itself goes on.
    EXPECT_DEATH(XrPackedFileArray::append_data(XrString("x"), nullptr, 0), "false");
}

} // namespace
