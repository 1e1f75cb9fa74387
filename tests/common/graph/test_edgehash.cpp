#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "common/graph/xr_edgehash.h"
#include "common/graph/xr_graphlayout.h"
#include "tests/common/graph/folder_maker.h"

namespace {

namespace fs = std::filesystem;
using xr_graph::HANDLE_DIRECTION;
using xr_graph::HANDLE_MAIN;

constexpr int NS = XrEdgeHash::NOT_SETTLED;

int handle(int place, int edge, bool main = false)
{
    return place << 16 | (main ? HANDLE_MAIN : 0) | edge;
}

struct SpillFolder {
    fs::path dir;
    SpillFolder()
    {
        dir = fs::temp_directory_path() / ("xr_edgehash_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    ~SpillFolder() { fs::remove_all(dir); }
    XrString name() const { return XrString(dir.string().c_str()); }
};

TEST(EdgeHash, SlotOfFollowsTheKeyHash)
{
    // Bit 11 (the direction) does not take part.
    const std::uint32_t key = 0x00034123u;
    EXPECT_EQ(XrEdgeHash::slot_of(key, 22011), ((0x4123u * 8923u) + 3u * 213522346u) % 22011u);
    EXPECT_EQ(XrEdgeHash::slot_of(key | 0x800, 22011), XrEdgeHash::slot_of(key, 22011));
}

TEST(EdgeHash, KeepsDirectionsAndPredecessorsOfBothTables)
{
    XrEdgeHash h(22011, 12253, XrString());
    ASSERT_TRUE(h.is_valid());
    // Same tile-list entry: the main table, predecessor on the main level.
    ASSERT_TRUE(h.add(handle(3, 17), 1, handle(3, 2047, true) | HANDLE_DIRECTION));
    // Another tile: the cross-tile table; the seed without a predecessor.
    ASSERT_TRUE(h.add(handle(3, 18, true), 0, handle(700, 5)));
    ASSERT_TRUE(h.add(handle(9, 1), 0, -1));
    EXPECT_EQ(h.find(handle(3, 17), 1), handle(3, 2047, true) | HANDLE_DIRECTION);
    EXPECT_EQ(h.find(handle(3, 17), 0), NS);
    EXPECT_EQ(h.find(handle(3, 18, true), 0), handle(700, 5));
    EXPECT_EQ(h.find(handle(3, 18), 0), NS); // the detail-level edge of that number
    EXPECT_EQ(h.find(handle(9, 1), 0), -1);
    EXPECT_TRUE(h.find_any(handle(3, 17)));
    EXPECT_TRUE(h.find_any(handle(3, 18, true)));
    EXPECT_FALSE(h.find_any(handle(3, 19)));
    EXPECT_EQ(h.get_count(), 3u);
    EXPECT_EQ(h.get_cross_count(), 2u);
    // Two pages and the cross-tile table: the memory the search starts with.
    EXPECT_EQ(h.memory_bytes(), 2u * (22011u * 5u + (22011u >> 3) + (22011u & 7u)) + 12253u * 7u);
}

TEST(EdgeHash, APageMovesOnAtCapacityLess1999Entries)
{
    SpillFolder spill;
    const std::uint32_t c = 2100; // 100 entries a page, the 101st moves on
    XrEdgeHash h(c, 64, spill.name());
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(h.add(handle(1, i), 0, handle(1, i + 1)));
    EXPECT_EQ(h.get_page(), 0);
    ASSERT_TRUE(h.add(handle(1, 100), 0, handle(1, 101)));
    EXPECT_EQ(h.get_page(), 1);
    // The entry that moved it on stays in page 0, still seen.
    EXPECT_EQ(h.find(handle(1, 100), 0), handle(1, 101));
}

TEST(EdgeHash, OlderPagesGoToSpillFilesAndComeBackForTheRoute)
{
    SpillFolder spill;
    const std::uint32_t c = 2010; // 11 entries a page
    const std::uint32_t page_file = c * 5 + (c >> 3) + (c & 7);
    int n = 0;
    {
        XrEdgeHash h(c, 64, spill.name());
        auto add = [&] { return h.add(handle(2, n % 2000), n / 2000, handle(2, (n + 1) % 2000)); };
        while (h.get_page() < 4) {
            ASSERT_TRUE(add());
            ++n;
        }
        EXPECT_EQ(n, 44);
        for (const char* f : {"h1", "h2", "h3"}) {
            ASSERT_TRUE(fs::exists(spill.dir / f)) << f;
            EXPECT_EQ(fs::file_size(spill.dir / f), page_file) << f;
        }
        // While the search runs only the current page and the one before it
        // are seen.
        EXPECT_EQ(h.find(handle(2, 0), 0), NS);
        EXPECT_EQ(h.find(handle(2, 32), 0), NS);
        EXPECT_EQ(h.find(handle(2, 33), 0), handle(2, 34));
        EXPECT_EQ(h.find(handle(2, 43), 0), handle(2, 44));
        ASSERT_TRUE(h.reload());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(h.find(handle(2, i), 0), handle(2, i + 1)) << i;
        // The last page holds 10 entries at most: the 11th would move past it.
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(h.add(handle(2, 1000 + i), 0, handle(2, 1)));
        EXPECT_FALSE(h.add(handle(2, 1999), 0, handle(2, 1)));
    }
    EXPECT_FALSE(fs::exists(spill.dir / "h1"));
}

TEST(EdgeHash, AnEdgeSettledAgainAfterItsPageSpilledKeepsItsFirstPredecessor)
{
    SpillFolder spill;
    XrEdgeHash h(2010, 64, spill.name());
    ASSERT_TRUE(h.add(handle(4, 7), 0, handle(4, 8)));
    for (int i = 0; h.get_page() < 2; ++i)
        ASSERT_TRUE(h.add(handle(4, 100 + i), 0, handle(4, 9)));
    EXPECT_EQ(h.find(handle(4, 7), 0), NS);
    ASSERT_TRUE(h.add(handle(4, 7), 0, handle(4, 9)));
    ASSERT_TRUE(h.reload());
    EXPECT_EQ(h.find(handle(4, 7), 0), handle(4, 8));
}

// Without a folder the maker is asked for one when the first page is to be
// spilled, and only then; the pages then come back as from a folder given.
// A maker that names none fails the search as no folder does.
TEST(EdgeHash, AFolderMakerIsAskedOnlyWhenAPageIsFirstSpilled)
{
    SpillFolder spill;
    XrCountingFolderMaker maker{spill.dir.string()};
    {
        XrEdgeHash h(2010, 64, XrString());
        h.set_folder_maker(&XrCountingFolderMaker::make, &maker);
        int n = 0;
        while (h.get_page() < 2) {
            ASSERT_TRUE(h.add(handle(2, n), 0, handle(2, n + 1)));
            ++n;
            if (h.get_page() < 2) {
                ASSERT_EQ(maker.calls, 0) << n;
            }
        }
        while (h.get_page() < 4) {
            ASSERT_TRUE(h.add(handle(2, n), 0, handle(2, n + 1)));
            ++n;
        }
        EXPECT_EQ(maker.calls, 1);
        EXPECT_TRUE(fs::exists(spill.dir / "h3"));
        ASSERT_TRUE(h.reload());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(h.find(handle(2, i), 0), handle(2, i + 1)) << i;
    }
    EXPECT_FALSE(fs::exists(spill.dir / "h1"));

    XrCountingFolderMaker none;
    XrEdgeHash h(2010, 64, XrString());
    h.set_folder_maker(&XrCountingFolderMaker::make, &none);
    bool ok = true;
    for (int i = 0; ok && i < 100; ++i)
        ok = h.add(handle(1, i), 0, handle(1, 2000));
    EXPECT_FALSE(ok);
    EXPECT_EQ(none.calls, 1);
}

// Tables kept from one hash serve the next cleared: nothing the first
// settled is seen, spilling and reloading work as with new tables, and a
// hash of other capacities gets tables of its own sizes.
TEST(EdgeHash, KeptTablesServeTheNextHashCleared)
{
    SpillFolder spill;
    XrEdgeHash::Keeper keeper;
    auto fill = [](XrEdgeHash& h, int pred_edge) {
        int n = 0;
        while (h.get_page() < 3) {
            if (!h.add(handle(2, n), n % 2, handle(2, pred_edge)))
                return -1;
            ++n;
        }
        return n;
    };
    int n = 0;
    {
        XrEdgeHash first(2010, 64, spill.name(), &keeper);
        n = fill(first, 1990);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(first.add(handle(3, 1), 0, handle(4, 2))); // a cross-tile entry
    }
    for (std::uint32_t capacity : {2010u, 2020u}) {
        XrEdgeHash next(capacity, 64, spill.name(), &keeper);
        ASSERT_TRUE(next.is_valid());
        for (int i = 0; i < n; ++i)
            ASSERT_FALSE(next.find_any(handle(2, i))) << capacity << " " << i;
        EXPECT_EQ(next.find(handle(3, 1), 0), NS);
        EXPECT_EQ(next.get_count(), 0u);
        ASSERT_GT(fill(next, 1995), 0);
        ASSERT_TRUE(next.reload());
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(next.find(handle(2, i), i % 2), handle(2, 1995)) << capacity << " " << i;
        EXPECT_TRUE(fs::exists(spill.dir / "h1"));
    }
    EXPECT_FALSE(fs::exists(spill.dir / "h1"));
}

TEST(EdgeHash, FailsWhenFullOrWithoutASpillFolder)
{
    XrEdgeHash cross(22011, 3, XrString());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(cross.add(handle(1, i), 0, handle(2, i)));
    EXPECT_FALSE(cross.add(handle(1, 3), 0, handle(2, 3)));

    XrEdgeHash nofolder(2010, 8, XrString());
    int i = 0;
    for (; nofolder.get_page() < 1; ++i)
        ASSERT_TRUE(nofolder.add(handle(1, i), 0, handle(1, 2000)));
    bool ok = true;
    while (ok && i < 100)
        ok = nofolder.add(handle(1, i++), 0, handle(1, 2000));
    EXPECT_FALSE(ok);

    // A folder where no file can be made.
    XrEdgeHash unwritable(2010, 8, XrString("/proc/no-such-folder"));
    ok = true;
    for (i = 0; ok && i < 100; ++i)
        ok = unwritable.add(handle(1, i), 0, handle(1, 2000));
    EXPECT_FALSE(ok);
}

} // namespace
