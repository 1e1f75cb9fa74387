/*
 * Checks the 32-bit key built from a hexadecimal text and a 16-bit number, its place in a table,
 * and the clean-up of a table record. The record borrows a window pointer from its storage and
 * owns its buffers and its block. Releasing the window, or destroying the record, must give that
 * pointer back to the storage exactly once, which an accessor that logs release_ptr calls makes
 * visible.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common/container/xr_bytearray.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/storage/xr_tmctablerecord.h"

namespace {

// The number from the text goes into the upper 16 bits, low into the lower ones: "1A" with 5 gives
// 26 * 65536 + 5. Reading stops at the first character that is no hex digit, so "12g4" counts as
// 0x12. A text without leading digits, with a blank in front, or null counts as 0.
TEST(PairKey, MakeAndSplit)
{
    struct Case {
        const TCHAR* text;
        std::uint16_t low;
        std::uint32_t key;
    } cases[] = {
        {L"1A", 5, 26u * 65536u + 5u},
        {L"0x1a", 5, 26u * 65536u + 5u},
        {L"0X1F", 0, 0x1Fu << 16},
        {L"fF", 0xFFFF, 0x00FFFFFFu},
        {L"12g4", 1, (0x12u << 16) + 1},
        {L"", 7, 7},
        {L"zz", 3, 3},
        {L"0x", 1, 1},
        {L"x12", 2, 2},
        {L" 12", 2, 2},
        {nullptr, 9, 9},
        // Only the low 16 bits of the number fit into the key.
        {L"12345", 0, 0x2345u << 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make_pair_key(c.text, c.low), c.key) << (c.text != nullptr ? c.text : L"(null)");
        // high starts at 1, so a split that left it unset would show in the rows whose upper half
        // is 0.
        std::uint16_t high = 1, low = 1;
        split_pair_key(c.key, high, low);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.key >> 16);
    }
}

// The table size comes first, then the key, and the slot is the remainder: 20 % 7 is 6. 0xFFFFFFFF
// % 10 is 5 only in unsigned arithmetic. Size 0 must give 0 without dividing.
TEST(PairKey, Slot)
{
    EXPECT_EQ(key_slot(7, 20), 6u);
    EXPECT_EQ(key_slot(10, 0xFFFFFFFFu), 5u); // unsigned
    EXPECT_EQ(key_slot(1, 12345), 0u);
    EXPECT_EQ(key_slot(0, 12345), 0u); // an empty table
}

// Counts the pointers given back.
class CountingAccessor : public XrMemoryStorageAccessor {
public:
    explicit CountingAccessor(BYTE* data) : XrMemoryStorageAccessor(true, data, 64, false) {}
    void release_ptr(const BYTE* ptr) override
    {
        // Logged before the base class sees it, null pointers included, so a needless call with
        // null would be noticed as well.
        released.push_back(ptr);
        XrMemoryStorageAccessor::release_ptr(ptr);
    }
    std::vector<const BYTE*> released;
};

TEST(TmcTableRecord, LifeCycle)
{
    BYTE data[64] = {};
    // The record keeps a bare pointer to this accessor and uses it when it is destroyed, so the
    // accessor is declared first and outlives it.
    CountingAccessor storage(data);
    XrTmcTableRecord r;
    EXPECT_EQ(r.block_number, -1);
    EXPECT_EQ(r.loaded_group, -1);
    EXPECT_EQ(r.storage, nullptr);
    EXPECT_EQ(r.window_data, nullptr);
    EXPECT_EQ(r.window_offset, 0u);
    EXPECT_EQ(r.window_size, 0u);
    EXPECT_EQ(r.block.get(), nullptr);
    for (const auto& b : r.buffers)
        EXPECT_EQ(b.get(), nullptr);
    for (const auto& b : r.work_buffers)
        EXPECT_EQ(b.get(), nullptr);

    r.storage = &storage;
    r.buffers[0] = std::make_unique<BYTE[]>(4);
    r.buffers[3] = std::make_unique<BYTE[]>(8);
    // Just two of the buffers are set, so freeing must cope with empty entries between them.
    r.free_buffers();
    for (const auto& b : r.buffers)
        EXPECT_EQ(b.get(), nullptr);
    r.free_buffers(); // nothing left to free

    const BYTE* window = nullptr;
    ASSERT_EQ(storage.get_ptr(16, 8, &window), XrStorageAccessor::OK);
    r.window_offset = 16;
    r.window_size = 8;
    r.window_data = window;
    r.release_window();
    // Compares the whole log, so a pointer given back twice fails just like one that was
    // forgotten.
    EXPECT_EQ(storage.released, (std::vector<const BYTE*>{window}));
    EXPECT_EQ(r.window_data, nullptr);
    EXPECT_EQ(r.window_offset, 0u);
    EXPECT_EQ(r.window_size, 0u);
    r.release_window(); // no window held: nothing given back
    EXPECT_EQ(storage.released.size(), 1u);

    r.block = std::make_unique<XrByteArray>();
    r.block_number = 4;
    r.drop_block();
    EXPECT_EQ(r.block.get(), nullptr);
    // The number returns to -1 together with the block, so it cannot go on naming a block that is
    // gone.
    EXPECT_EQ(r.block_number, -1);
    r.drop_block();
}

TEST(TmcTableRecord, DestructionFreesEverything)
{
    BYTE data[64] = {};
    CountingAccessor storage(data);
    const BYTE* window = nullptr;
    ASSERT_EQ(storage.get_ptr(0, 4, &window), XrStorageAccessor::OK);
    {
        // The inner scope ends the record's life before the log is read, while the storage is
        // still there to take the window back.
        XrTmcTableRecord r;
        r.storage = &storage;
        for (auto& b : r.buffers)
            b = std::make_unique<BYTE[]>(16);
        for (auto& b : r.work_buffers)
            b = std::make_unique<BYTE[]>(16);
        r.window_data = window;
        r.window_size = 4;
        r.block = std::make_unique<XrByteArray>();
        r.block_number = 2;
    }
    // The sanitizer build reports anything not freed.
    EXPECT_EQ(storage.released, (std::vector<const BYTE*>{window}));
}

} // namespace
