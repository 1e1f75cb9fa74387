/*
 * Checks a heap of numbered blocks kept in one file: allocating, freeing, resizing, compacting,
 * reopening and refusing damaged data. The fixture creates heaps over a single path, and tests
 * read or overwrite that file directly to compare the bytes with what the heap reports. The layout
 * used in the arithmetic is a 20-byte file header followed by blocks, each with a 20-byte header
 * and its capacity in bytes. Used and free blocks hang on separate lists whose heads are in the
 * file header. Many tests replace the heap with a newly opened one, to prove that the state is in
 * the file and not just in memory.
 */
#include "common/storage/xr_heapstorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/misc/xr_path_resolver.h"
#include "common/container/xr_bytes.h"
#include "common/storage/xr_heapstoragelayout.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_temp_root.h"

namespace {

using Bytes = std::vector<BYTE>;

using namespace xr_heap_layout;

// Reads a little-endian field of the file image. The offset is not checked, so tests assert the
// file size first where it matters.
std::uint32_t u32_at(const Bytes& b, std::size_t off)
{
    return xr_bytes::get_u32_le(b.data() + off);
}

void put_u32(Bytes& b, std::size_t off, std::uint32_t v)
{
    xr_bytes::put_u32_le(b.data() + off, v);
}

// Gives each test its own temporary directory and file, with helpers that work through the heap
// and others that go around it.
class HeapStorageTest : public ::testing::Test {
protected:
    // A heap storage on the test file (created when missing).
    std::unique_ptr<XrHeapStorage> make(int mode = 0, bool read_only = false)
    {
        // The heap is returned unopened, so a test can check the status of open() itself.
        // Read-only mode opens an existing file, which must therefore be there already; otherwise
        // existing content is kept.
        auto heap = std::make_unique<XrHeapStorage>(mode);
        auto a = std::make_unique<XrFileStorageAccessor>();
        bool ok = read_only ? a->open(from_platform_path(path.c_str()), true)
                            : a->create(from_platform_path(path.c_str()));
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(ok);
        heap->set_storage_accessor(a.release());
        return heap;
    }
    std::unique_ptr<XrHeapStorage> opened(int mode = 0)
    {
        auto heap = make(mode);
        // Passing true allows an empty file to be given a fresh header; with false it is reported
        // as no heap storage.
        EXPECT_EQ(heap->open(true), XrHeapStorage::OK);
        return heap;
    }
    // Reads the whole file through its own stream, so it shows what the heap has really written
    // out, even while the heap is open.
    Bytes file() const
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void set_file(const Bytes& b) const
    {
        // Truncation matters when the new image is shorter than the old one, as in the short
        // header case.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    static Bytes block_data(XrHeapStorage& heap, unsigned int id)
    {
        const BYTE* p = nullptr;
        std::uint32_t n = heap.get_block_size(id);
        EXPECT_EQ(heap.read_block_data(id, 0, n, &p), XrHeapStorage::OK);
        // The bytes are copied before release_data, after which the pointer must not be used.
        Bytes out(p, p + n);
        heap.release_data(p);
        return out;
    }
    // Allocates a block exactly as large as the text and fills it. The text must not be empty,
    // because a block of size 0 is refused.
    static unsigned int alloc(XrHeapStorage& heap, const std::string& text)
    {
        unsigned int id = 0;
        EXPECT_EQ(heap.allocate_block(static_cast<std::uint32_t>(text.size()), &id), XrHeapStorage::OK);
        EXPECT_EQ(heap.write_block_data(id, 0, static_cast<std::uint32_t>(text.size()),
                                        reinterpret_cast<const BYTE*>(text.data())),
                  XrHeapStorage::OK);
        return id;
    }
    static std::string text(XrHeapStorage& heap, unsigned int id)
    {
        Bytes b = block_data(heap, id);
        return std::string(b.begin(), b.end());
    }

    // Must stay declared before path, whose initializer calls it; members are initialized in
    // declaration order.
    XrTempRoot root;
    std::string path = root.make_dirs("/heap") + "/h.bin";
};

TEST_F(HeapStorageTest, EmptyStorage)
{
    auto heap = make();
    EXPECT_EQ(heap->open(false), XrHeapStorage::NOT_HEAP_STORAGE);
    EXPECT_TRUE(file().empty());
    EXPECT_EQ(heap->open(true), XrHeapStorage::OK);
    // The magic, version 1 in little-endian, then zeros: both lists are empty and no root is set.
    Bytes expected = {'X', 'R', 'H', 'S', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(file(), expected);

    std::remove(path.c_str());
    set_file({});
    auto ro = make(0, true);
    // An empty file would need a header written, which a read-only accessor cannot do.
    EXPECT_EQ(ro->open(true), XrHeapStorage::READ_ONLY);
}

TEST_F(HeapStorageTest, AllocateFreeReopenCompact)
{
    auto heap = opened();
    unsigned int id1 = 0, id2 = 0;
    ASSERT_EQ(heap->allocate_block(10, &id1), XrHeapStorage::OK);
    ASSERT_EQ(heap->allocate_block(30, &id2), XrHeapStorage::OK);
    EXPECT_EQ(id1, 1u);
    EXPECT_EQ(id2, 2u);
    Bytes f = file();
    // 20 for the file header, 20 + 10 for block 1 and 20 + 30 for block 2, so the blocks start at
    // 20 and 50.
    ASSERT_EQ(f.size(), 100u);
    EXPECT_EQ(u32_at(f, HDR_USED_HEAD), 50u);  // used head: the newest block
    EXPECT_EQ(u32_at(f, 50 + BLK_NEXT), 20u); // its next: block 1
    EXPECT_EQ(u32_at(f, 20 + BLK_PREV), 50u); // and back
    EXPECT_EQ(u32_at(f, 20 + BLK_CAPACITY), 10u);
    EXPECT_EQ(u32_at(f, 50 + BLK_CAPACITY), 30u);
    Bytes payload(30);
    for (int i = 0; i < 30; ++i)
        payload[i] = static_cast<BYTE>('a' + i % 26);
    ASSERT_EQ(heap->write_block_data(2, 0, 30, payload.data()), XrHeapStorage::OK);

    ASSERT_EQ(heap->free_block(1), XrHeapStorage::OK);
    // The new heap is made before the assignment destroys the old one, so both have the file open
    // for a moment.
    heap = make();
    ASSERT_EQ(heap->open(false), XrHeapStorage::OK);
    EXPECT_EQ(heap->get_block_size(1), 0u);
    EXPECT_EQ(heap->get_block_size(2), 30u);
    f = file();
    // A block is marked free by id 0, while its header and space stay in the file.
    EXPECT_EQ(u32_at(f, 20 + BLK_ID), 0u);    // block 20 is free
    EXPECT_EQ(u32_at(f, HDR_FREE_HEAD), 20u); // the free head
    EXPECT_EQ(u32_at(f, HDR_USED_HEAD), 50u);

    ASSERT_EQ(heap->compact(), XrHeapStorage::OK);
    f = file();
    // Dropping the free block takes out 20 + 10 bytes, and block 2 slides from 50 to 20. Its id
    // stays the same, so callers can keep it although the position changed.
    ASSERT_EQ(f.size(), 70u);
    EXPECT_EQ(u32_at(f, 20 + BLK_ID), 2u);
    EXPECT_EQ(u32_at(f, HDR_USED_HEAD), 20u);
    EXPECT_EQ(u32_at(f, HDR_FREE_HEAD), 0u);
    EXPECT_EQ(block_data(*heap, 2), payload);
    heap = make();
    ASSERT_EQ(heap->open(false), XrHeapStorage::OK);
    EXPECT_EQ(block_data(*heap, 2), payload);
}

TEST_F(HeapStorageTest, BlockRanges)
{
    auto heap = opened();
    unsigned int id = 0;
    ASSERT_EQ(heap->allocate_block(10, &id), XrHeapStorage::OK);
    ASSERT_EQ(heap->allocate_block(30, &id), XrHeapStorage::OK);
    const BYTE* p = nullptr;
    // 25 + 10 is 35, above the block's 30 bytes.
    EXPECT_EQ(heap->read_block_data(2, 25, 10, &p), XrHeapStorage::OUT_OF_BLOCK);
    // In 32 bits this sum wraps to 0x10, which is below 30, so checking offset plus length alone
    // would let it through.
    EXPECT_EQ(heap->read_block_data(2, 0xFFFFFFF0u, 0x20, &p), XrHeapStorage::OUT_OF_BLOCK);
    EXPECT_EQ(heap->read_block_data(7, 0, 1, &p), XrHeapStorage::UNKNOWN_BLOCK);
    // Failed reads leave the caller's pointer untouched.
    EXPECT_EQ(p, nullptr);
    // 20 + 10 ends exactly at the block's end and is still allowed.
    ASSERT_EQ(heap->read_block_data(2, 20, 10, &p), XrHeapStorage::OK);
    heap->release_data(p);
    const BYTE b[11] = {};
    EXPECT_EQ(heap->write_block_data(1, 0, 11, b), XrHeapStorage::OUT_OF_BLOCK); // no spill into block 2
    EXPECT_EQ(heap->write_block_data(9, 0, 1, b), XrHeapStorage::UNKNOWN_BLOCK);
    EXPECT_EQ(heap->allocate_block(0, &id), XrHeapStorage::FAILED);
    EXPECT_EQ(heap->free_block(9), XrHeapStorage::UNKNOWN_BLOCK);
    EXPECT_EQ(heap->reallocate_block(9, 4), XrHeapStorage::UNKNOWN_BLOCK);
}

TEST_F(HeapStorageTest, IdsContinueAboveTheHighestAfterReopening)
{
    auto heap = opened(XrHeapStorage::MODE_APPEND_ONLY);
    for (int i = 0; i < 3; ++i)
        alloc(*heap, "x");
    ASSERT_EQ(heap->free_block(3), XrHeapStorage::OK);
    EXPECT_EQ(alloc(*heap, "y"), 4u); // never reused while open
    ASSERT_EQ(heap->free_block(4), XrHeapStorage::OK);
    // The id counter is not stored but found again on opening. Ids 3 and 4 were both freed, so 3
    // is given out again, and an id kept from before the reopening may then name another block.
    heap = make(XrHeapStorage::MODE_APPEND_ONLY);
    ASSERT_EQ(heap->open(false), XrHeapStorage::OK);
    EXPECT_EQ(alloc(*heap, "z"), 3u); // the highest used id found is 2
}

TEST_F(HeapStorageTest, FreeBlocksAreReusedUnlessAppendOnly)
{
    for (int mode : {0, XrHeapStorage::MODE_APPEND_ONLY}) {
        SCOPED_TRACE(mode);
        // Each mode starts from a new file, so the ids and offsets below are the same for both.
        std::remove(path.c_str());
        auto heap = opened(mode);
        alloc(*heap, "0123456789");
        alloc(*heap, "abc");
        ASSERT_EQ(heap->free_block(1), XrHeapStorage::OK);
        const std::size_t size = file().size();
        // Four bytes fit the freed block of capacity 10. The id is new even when the space is
        // reused.
        unsigned int id = alloc(*heap, "four");
        EXPECT_EQ(id, 3u);
        Bytes f = file();
        if (mode == 0) {
            EXPECT_EQ(f.size(), size);   // the free block at 20 took it
            EXPECT_EQ(u32_at(f, 20 + BLK_ID), 3u);
            EXPECT_EQ(u32_at(f, 20 + BLK_CAPACITY), 10u); // keeps its capacity
            EXPECT_EQ(u32_at(f, HDR_FREE_HEAD), 0u);        // the free list is empty again
        } else {
            // Append-only mode adds a block at the end: a 20-byte header and 4 bytes of data.
            EXPECT_EQ(f.size(), size + 24);
        }
        EXPECT_EQ(text(*heap, 3), "four");
        EXPECT_EQ(text(*heap, 2), "abc");
        heap = make(mode);
        ASSERT_EQ(heap->open(false), XrHeapStorage::OK);
        EXPECT_EQ(text(*heap, 3), "four");
    }
}

TEST_F(HeapStorageTest, Reallocate)
{
    auto heap = opened();
    // This block has capacity 11 and covers 20 to 51; the second covers 51 to 77 and is the last
    // in the file.
    alloc(*heap, "first block");
    alloc(*heap, "second");
    EXPECT_EQ(heap->reallocate_block(2, 6), XrHeapStorage::OK); // same length
    // Within the capacity only the length changes.
    ASSERT_EQ(heap->reallocate_block(1, 5), XrHeapStorage::OK);
    EXPECT_EQ(text(*heap, 1), "first");
    // The last block grows in place.
    std::size_t size = file().size();
    ASSERT_EQ(heap->reallocate_block(2, 10), XrHeapStorage::OK);
    EXPECT_EQ(file().size(), size + 4);
    // Only the old bytes are compared, as the content of the added ones is not specified here.
    EXPECT_EQ(text(*heap, 2).substr(0, 6), "second");
    // Any other block moves to the end; its old place becomes free.
    ASSERT_EQ(heap->reallocate_block(1, 40), XrHeapStorage::OK);
    Bytes f = file();
    // The moved block needs a 20-byte header and 40 bytes of data at the end.
    EXPECT_EQ(f.size(), size + 4 + 60);
    EXPECT_EQ(u32_at(f, 20 + BLK_ID), 0u);
    EXPECT_EQ(u32_at(f, HDR_FREE_HEAD), 20u);
    EXPECT_EQ(text(*heap, 1).substr(0, 5), "first");
    EXPECT_EQ(heap->get_block_size(1), 40u);

    heap = make();
    ASSERT_EQ(heap->open(false), XrHeapStorage::OK);
    EXPECT_EQ(text(*heap, 1).substr(0, 5), "first");
    EXPECT_EQ(text(*heap, 2).substr(0, 6), "second");
    ASSERT_EQ(heap->compact(), XrHeapStorage::OK);
    // The header, then block 1 with 20 + 40 and block 2 with 20 + 10. The 31 bytes of block 1's
    // old place are gone.
    EXPECT_EQ(file().size(), 20u + 20 + 40 + 20 + 10);
    EXPECT_EQ(text(*heap, 1).substr(0, 5), "first");
    EXPECT_EQ(text(*heap, 2).substr(0, 6), "second");
    heap = make();
    ASSERT_EQ(heap->open(false), XrHeapStorage::OK);
    EXPECT_EQ(text(*heap, 2).substr(0, 6), "second");
}

// Mixes three kinds of block by i % 3: 0 is freed, 1 is shortened to 2 bytes and 2 is left as
// allocated. Compacting must drop the first, cut the second to length and slide the rest down
// without mixing up contents.
TEST_F(HeapStorageTest, CompactTrimsAndMovesManyBlocks)
{
    auto heap = opened();
    std::vector<unsigned int> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(alloc(*heap, std::string(static_cast<size_t>(5 + i), static_cast<char>('a' + i))));
    for (int i = 0; i < 20; i += 3)
        ASSERT_EQ(heap->free_block(ids[i]), XrHeapStorage::OK);
    // Shortening keeps the capacity, so the spare space stays in the file until compact() trims
    // it. Block i = 4 holds 9 bytes of space for 2 of data before that.
    for (int i = 1; i < 20; i += 3)
        ASSERT_EQ(heap->reallocate_block(ids[i], 2), XrHeapStorage::OK);
    ASSERT_EQ(heap->compact(), XrHeapStorage::OK);
    std::size_t expected = 20;
    for (int i = 0; i < 20; ++i) {
        if (i % 3 == 0)
            continue;
        std::size_t n = i % 3 == 1 ? 2 : static_cast<size_t>(5 + i);
        // Each surviving block costs its header plus its current length, no longer its former
        // capacity.
        expected += 20 + n;
        EXPECT_EQ(text(*heap, ids[i]), std::string(n, static_cast<char>('a' + i)));
    }
    EXPECT_EQ(file().size(), expected);
    heap = make();
    ASSERT_EQ(heap->open(false), XrHeapStorage::OK);
    for (int i = 2; i < 20; i += 3)
        EXPECT_EQ(text(*heap, ids[i]), std::string(static_cast<size_t>(5 + i), static_cast<char>('a' + i)));
}

// The root is one block id stored in the file header. It survives reopening, and freeing that
// block resets it to 0 both in memory and in the file, so it cannot point at a freed block.
TEST_F(HeapStorageTest, RootValue)
{
    auto heap = opened();
    alloc(*heap, "a");
    alloc(*heap, "b");
    ASSERT_EQ(heap->set_root(2), XrHeapStorage::OK);
    heap = make();
    ASSERT_EQ(heap->open(false), XrHeapStorage::OK);
    EXPECT_EQ(heap->get_root(), 2u);
    ASSERT_EQ(heap->free_block(2), XrHeapStorage::OK);
    EXPECT_EQ(heap->get_root(), 0u);
    EXPECT_EQ(u32_at(file(), HDR_ROOT), 0u);
}

TEST_F(HeapStorageTest, Recreate)
{
    auto heap = opened();
    alloc(*heap, "data");
    ASSERT_EQ(heap->recreate(), XrHeapStorage::OK);
    // Only the file header is left, and numbering starts again at 1.
    EXPECT_EQ(file().size(), 20u);
    EXPECT_EQ(heap->get_block_size(1), 0u);
    EXPECT_EQ(alloc(*heap, "x"), 1u);
}

// A sound file of three blocks (ids 1, 2, 3 at 20, 45, 70; used list
// 70 -> 45 -> 20), then one damage applied.
struct DamageCase {
    const char* what;
    // Changes the file image in place, and may shorten it.
    std::function<void(Bytes&)> damage;
    XrHeapStorage::Status expected;
};

// Takes the file helpers from the fixture and the damage from the parameter.
class HeapStorageDamage : public HeapStorageTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(HeapStorageDamage, OpenFailsWithoutLooping)
{
    {
        // The inner scope closes the heap before its file is read and overwritten.
        auto heap = opened();
        alloc(*heap, "aaaaa");
        alloc(*heap, "bbbbb");
        alloc(*heap, "ccccc");
    }
    Bytes f = file();
    // The header plus three blocks of 20 + 5 bytes; the offsets in the damage cases rely on this.
    ASSERT_EQ(f.size(), 95u);
    GetParam().damage(f);
    set_file(f);
    auto heap = make();
    EXPECT_EQ(heap->open(false), GetParam().expected) << GetParam().what;
    EXPECT_EQ(file(), f); // nothing changed
    unsigned int id = 0;
    // A failed open must also leave the heap unusable, or an allocation could write into the
    // damaged file.
    EXPECT_NE(heap->allocate_block(4, &id), XrHeapStorage::OK);
}

// Each case breaks one rule of the format. A link must leave room for a whole block header, so a
// used head of 90 fails in a file of 95 bytes although it lies inside. The huge capacity wraps as
// well: 70 + 20 + 0xFFFFFFF0 is 74 in 32 bits, which looks like a valid end. Cycles and a repeated
// id have to be recognised while the list is walked, or opening would not finish or would confuse
// two blocks.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeapStorageDamage,
    ::testing::Values(
        DamageCase{"bad magic", [](Bytes& f) { f[3] = 'X'; }, XrHeapStorage::NOT_HEAP_STORAGE},
        DamageCase{"version 2", [](Bytes& f) { f[HDR_VERSION] = 2; }, XrHeapStorage::BAD_VERSION},
        DamageCase{"short header", [](Bytes& f) { f.resize(12); }, XrHeapStorage::NOT_HEAP_STORAGE},
        DamageCase{"cycle back to the head", [](Bytes& f) { put_u32(f, 20 + BLK_NEXT, 70); },
                   XrHeapStorage::NOT_HEAP_STORAGE},
        DamageCase{"block points at itself", [](Bytes& f) { put_u32(f, 45 + BLK_NEXT, 45); },
                   XrHeapStorage::NOT_HEAP_STORAGE},
        DamageCase{"next past the end", [](Bytes& f) { put_u32(f, 45 + BLK_NEXT, 0xFFFFFF00u); },
                   XrHeapStorage::NOT_HEAP_STORAGE},
        DamageCase{"next inside the file header", [](Bytes& f) { put_u32(f, 45 + BLK_NEXT, 4); },
                   XrHeapStorage::NOT_HEAP_STORAGE},
        DamageCase{"used head past the end", [](Bytes& f) { put_u32(f, HDR_USED_HEAD, 90); },
                   XrHeapStorage::NOT_HEAP_STORAGE},
        DamageCase{"capacity past the end", [](Bytes& f) { put_u32(f, 70 + BLK_CAPACITY, 0xFFFFFFF0u); },
                   XrHeapStorage::NOT_HEAP_STORAGE},
        DamageCase{"length above capacity", [](Bytes& f) { put_u32(f, 45 + BLK_LENGTH, 6); },
                   XrHeapStorage::NOT_HEAP_STORAGE},
        DamageCase{"id used twice", [](Bytes& f) { put_u32(f, 45 + BLK_ID, 1); }, XrHeapStorage::NOT_HEAP_STORAGE},
        DamageCase{"free block in the used list", [](Bytes& f) { put_u32(f, 45 + BLK_ID, 0); },
                   XrHeapStorage::NOT_HEAP_STORAGE},
        DamageCase{"previous link wrong", [](Bytes& f) { put_u32(f, 20 + BLK_PREV, 70); },
                   XrHeapStorage::NOT_HEAP_STORAGE}));

TEST_F(HeapStorageTest, DamagedBlockChainStopsCompact)
{
    {
        auto heap = opened();
        alloc(*heap, "aaaaa");
        alloc(*heap, "bbbbb");
        ASSERT_EQ(heap->free_block(1), XrHeapStorage::OK);
    }
    Bytes f = file();
    // The file is 70 bytes long, but this block would now end at 1040.
    put_u32(f, 20 + BLK_CAPACITY, 1000); // the free block claims more than the file holds
    set_file(f);
    auto heap = make();
    ASSERT_EQ(heap->open(false), XrHeapStorage::OK); // free blocks are not walked on open
    // Finding the next block depends on the capacity of the one before, so the chain must be
    // checked before anything moves; the file is compared right after.
    EXPECT_EQ(heap->compact(), XrHeapStorage::NOT_HEAP_STORAGE);
    EXPECT_EQ(file(), f);
    unsigned int id = 0;
    // The free block looks large enough for 3 bytes, but it must be checked before it is reused.
    EXPECT_EQ(heap->allocate_block(3, &id), XrHeapStorage::NOT_HEAP_STORAGE);
    EXPECT_EQ(file(), f);
}

TEST_F(HeapStorageTest, ReadOnlyStorage)
{
    {
        auto heap = opened();
        alloc(*heap, "abc");
    }
    // Needs the file written above, since read-only mode does not create one.
    auto heap = make(0, true);
    ASSERT_EQ(heap->open(false), XrHeapStorage::OK);
    EXPECT_EQ(text(*heap, 1), "abc");
    unsigned int id = 0;
    EXPECT_EQ(heap->allocate_block(3, &id), XrHeapStorage::FAILED);
    EXPECT_EQ(heap->write_block_data(1, 0, 1, reinterpret_cast<const BYTE*>("x")), XrHeapStorage::FAILED);
    EXPECT_EQ(heap->set_root(1), XrHeapStorage::FAILED);
    // The refused set_root must not change the value in memory either.
    EXPECT_EQ(heap->get_root(), 0u);
}

} // namespace
