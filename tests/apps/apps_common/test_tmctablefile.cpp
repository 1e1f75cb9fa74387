// Reading the TMC location and path tables, common paths, segment
// resolution and event matching.
#include "apps/apps_common/xr_tmctablefile.h"
#include "common/container/xr_bytes.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_memory_copy.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/tmc_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The table number fills the high 16 bits and the location code the low 16, so key(0x1a, 7) is
// 0x001A0007. The cast comes before the shift so that the shift is done in unsigned 32 bits.
std::uint32_t key(std::uint16_t table, std::uint16_t code)
{
    return (static_cast<std::uint32_t>(table) << 16) | code;
}

// For the reader to take over.
XrStorageAccessor* memory(const std::vector<std::uint8_t>& bytes)
{
    return xr_memory_copy(bytes).release();
}

// Edges are plain ids in path order; each point is {position, x, y}. Leaving the points out makes
// a path that can give edges but no coordinates.
TmcPathDef path(std::vector<std::uint32_t> edges, std::vector<TmcPointDef> points = {})
{
    return TmcPathDef{std::move(edges), std::move(points)};
}

// Seven paths (two groups); path 6 has no points.
std::vector<TmcPathDef> sample_paths()
{
    // A path's id is its index here, so the first is path 0 and the last path 6. The tests below
    // rely on these ids, on the edge numbers and on the gaps between point positions.
    return {
        path({100, 101, 102, 103}, {{0, 10, 20}, {10, 30, 40}, {20, 50, 60}}),
        path({200}, {{5, -1, -2}}),
        path({300, 301}, {{0, 1, 1}}),
        path({400}, {{0, 2, 2}}),
        path({500, 501, 502}, {{0, 3, 3}, {4, 7, 7}}),
        path({600, 601, 602, 603, 604}, {{0, 6, 0}, {100, 6, 100}}),
        path({700, 701}),
    };
}

class TmcTableTest : public ::testing::Test {
protected:
    // Both files are built with the same bucket count. A locations file is written even when a
    // test has no positions, because open() fails without one. The function returns void because
    // ASSERT_TRUE leaves its function with a plain return.
    void open(std::uint32_t buckets, const std::vector<TmcPathLocationDef>& locs,
              const std::vector<TmcLocationDef>& positions = {})
    {
        ASSERT_TRUE(tables.open(memory(tmc_paths_file(buckets, locs, sample_paths())),
                                memory(tmc_locations_file(buckets, positions))));
    }
    XrTmcTableFile tables;
};

// Entries are {path id, position, extra}. A pair counts when both sides name the same path and B's
// position is the greater; the result takes A's position, the distance to B as length and the
// halved sum of the extras.
TEST(TmcCommonPath, PairsCountedInOrderWithBAfterA)
{
    // Path 1 stands twice in b, and each occurrence makes a pair of its own. The order follows a
    // first and then b: 1 (10 to 30), 1 (10 to 12), 2 (50 to 60), although b begins with path 2.
    const XrTmcPathEntry a[] = {{1, 10, 4}, {2, 50, 7}, {3, 8, 0}};
    const XrTmcPathEntry b[] = {{2, 60, 8}, {1, 30, 9}, {3, 2, 0}, {1, 12, 1}};
    struct Case {
        int n;
        bool found;
        std::uint16_t id, pos, len, extra;
    } cases[] = {
        {0, true, 1, 10, 20, 6}, // (4 + 9) / 2 rounds down
        {1, true, 1, 10, 2, 2},
        {2, true, 2, 50, 10, 7},
        {3, false, 0, 0, 0, 0}, // path 3: B lies before A
    };
    for (const Case& c : cases) {
        XrTmcCommonPath out;
        ASSERT_EQ(find_nth_common_tmc_path(a, 3, b, 4, c.n, out), c.found) << c.n;
        if (!c.found)
            continue;
        EXPECT_EQ(out.path_id, c.id) << c.n;
        EXPECT_EQ(out.position, c.pos) << c.n;
        EXPECT_EQ(out.length, c.len) << c.n;
        EXPECT_EQ(out.extra, c.extra) << c.n;
    }
}

TEST_F(TmcTableTest, LocationLookupGivesValuesAndSignedPosition)
{
    // Location records are {key, values, x, y}. Key (0x1a, 7) is there twice with different
    // contents to show which record wins, and INT_MIN tests the lowest coordinate that can be
    // stored.
    open(3, {{key(0x1a, 1), {{0, 0, 0}}}},
         {{key(0x1a, 7), {11, 12}, 0, INT_MIN}, {key(0x1a, 4), {}, -5, 123456}, {key(0x1a, 7), {99}, 1, 1}});
    XrArray<unsigned int> values;
    XrPoint p;
    // The table number is passed as hexadecimal text: "0x1A" here and "1a" below both reach table
    // 0x1a.
    ASSERT_TRUE(tables.find_location(L"0x1A", 7, values, p));
    ASSERT_EQ(values.get_num_items(), 2);
    EXPECT_EQ(*values.get_item_ptr(0), 11u); // the first record of the key
    EXPECT_EQ(*values.get_item_ptr(1), 12u);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, INT_MIN);
    ASSERT_TRUE(tables.find_location(L"1a", 4, values, p));
    // Location 4 has no values of its own, so the two items are still 11 and 12 from the lookup
    // before. The call does not empty the array, and a caller that reuses one must do so itself.
    EXPECT_EQ(values.get_num_items(), 2);
    EXPECT_EQ(p.x, -5);
    EXPECT_EQ(p.y, 123456);
    EXPECT_FALSE(tables.find_location(L"1a", 5, values, p));
    // Code 7 exists in table 1a but not in 1b: the table number has to match as well as the code.
    EXPECT_FALSE(tables.find_location(L"1b", 7, values, p));
}

// Flipping the top bit maps the signed range onto the unsigned one in the same order: INT_MIN
// becomes 0 and 0 becomes 0x80000000, so -5 would be stored as 0x7FFFFFFB.
TEST_F(TmcTableTest, StoredCoordinatesHaveTheTopBitInverted)
{
    EXPECT_EQ(tmc_stored_coordinate(0), 0x80000000u);
    EXPECT_EQ(tmc_stored_coordinate(INT_MIN), 0u);
}

TEST_F(TmcTableTest, RecordLookupFirstMatchWithAndWithoutCache)
{
    // 300 buckets: three bucket groups of the cache.
    std::vector<TmcPathLocationDef> locs = {
        {key(1, 5), {{0, 1, 2}}},
        {key(1, 5), {{9, 9, 9}}},
        {key(1, 290), {{1, 3, 4}, {2, 5, 6}}},
        {key(1, 140), {{4, 7, 8}}},
    };
    open(300, locs);
    // The first pass reads without the cache, the second is the first to use it and the third
    // repeats the lookups once it has been used. All three must give the same records.
    for (bool caching : {false, true, true}) {
        // Code 5 is asked for again after 290 and 140, so a lookup must also work after others
        // have gone elsewhere in the table. Of its two records the first, on path 0, must be
        // found, not the one on path 9.
        for (std::uint16_t code : {std::uint16_t(5), std::uint16_t(290), std::uint16_t(140), std::uint16_t(5)}) {
            std::uint32_t offset = 0;
            ASSERT_TRUE(tables.find_record_by_id(L"1", code, caching, offset)) << code;
            XrArray<XrTmcPathEntry> entries;
            int count = 0;
            ASSERT_TRUE(tables.read_record(offset, caching, count, entries));
            ASSERT_EQ(count, entries.get_num_items());
            ASSERT_GE(count, 1);
            const XrTmcPathEntry& e = *entries.get_item_ptr(0);
            if (code == 5)
                EXPECT_EQ(e.path_id, 0) << caching;
            else if (code == 290)
                EXPECT_EQ(count, 2);
            else
                EXPECT_EQ(e.extra, 8);
        }
        std::uint32_t offset = 0;
        // One miss has a known table with an unknown code, the other a known code in the wrong
        // table.
        EXPECT_FALSE(tables.find_record_by_id(L"1", 6, caching, offset));
        EXPECT_FALSE(tables.find_record_by_id(L"2", 5, caching, offset));
    }
    XrArray<XrTmcPathEntry> entries;
    int count = 0;
    // The offset lies far past the end of this small file; the read must fail with the cache and
    // without it.
    EXPECT_FALSE(tables.read_record(0xFFFFFF, false, count, entries));
    EXPECT_FALSE(tables.read_record(0xFFFFFF, true, count, entries));
}

TEST_F(TmcTableTest, LongRecordsReadWhole)
{
    // 255 entries: longer than a fixed 512-byte read.
    TmcPathLocationDef big{key(2, 2), {}};
    for (int i = 0; i < 255; ++i)
        big.entries.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i * 2), 7});
    open(4, {{key(2, 1), {{1, 1, 1}}}, big});
    for (bool caching : {false, true}) {
        std::uint32_t offset = 0;
        ASSERT_TRUE(tables.find_record_by_id(L"2", 2, caching, offset));
        XrArray<XrTmcPathEntry> entries;
        int count = 0;
        ASSERT_TRUE(tables.read_record(offset, caching, count, entries));
        ASSERT_EQ(count, 255);
        EXPECT_EQ(entries.get_item_ptr(254)->path_id, 254);
        // 254 * 2 = 508 does not fit in one byte, so this also shows that the last entry's
        // position keeps its high byte.
        EXPECT_EQ(entries.get_item_ptr(254)->position, 508);
    }
}

// The arguments of resolve_segment are path id, index of the first edge, number of edges and the
// position to find a point for. Edges are added to the caller's array, skipping those it already
// holds.
TEST_F(TmcTableTest, SegmentsGiveNewEdgesAndNearestPoint)
{
    open(2, {{key(1, 1), {{0, 0, 0}}}});
    XrArray<unsigned int> edges;
    edges.append(101);
    XrPoint p;
    // Three edges from index 1 are 101, 102 and 103. The array already has 101, so only the other
    // two are appended.
    ASSERT_TRUE(tables.resolve_segment(0, 1, 3, 15, edges, p));
    ASSERT_EQ(edges.get_num_items(), 3); // 101 already held
    EXPECT_EQ(*edges.get_item_ptr(1), 102u);
    EXPECT_EQ(*edges.get_item_ptr(2), 103u);
    EXPECT_EQ(p.x, 30); // 15 lies between 10 and 20: the smaller position wins
    struct Case {
        std::uint16_t id, t;
        int x;
    } cases[] = {{0, 0, 10}, {0, 16, 50}, {0, 999, 50}, {1, 0, -1}, {4, 3, 7}, {4, 2, 3}, {5, 60, 6}};
    // A count of 0 adds no edges, which leaves just the choice of point. On path 4, with points at
    // 0 and 4, position 3 takes the later one (x 7), while 2 is a tie and takes the earlier (x 3).
    // Position 999 on path 0 gets the last point.
    for (const Case& c : cases) {
        XrArray<unsigned int> none;
        ASSERT_TRUE(tables.resolve_segment(c.id, 0, 0, c.t, none, p)) << c.id << " " << c.t;
        EXPECT_EQ(p.x, c.x) << c.id << " " << c.t;
        EXPECT_EQ(none.get_num_items(), 0);
    }
    // Edges past the path's end are not invented.
    XrArray<unsigned int> five;
    // Path 5 has five edges, so a count of 100 from index 3 yields only 603 and 604. Both of its
    // points have x 6, so y is what shows that the one at position 100 was chosen.
    ASSERT_TRUE(tables.resolve_segment(5, 3, 100, 100, five, p));
    ASSERT_EQ(five.get_num_items(), 2);
    EXPECT_EQ(p.y, 100);
    // No points: the edges are added, the segment has no position.
    XrArray<unsigned int> six;
    // A false result does not mean the array is untouched: 700 and 701 have been added by the time
    // the missing points make the call fail.
    EXPECT_FALSE(tables.resolve_segment(6, 0, 2, 0, six, p));
    EXPECT_EQ(six.get_num_items(), 2);
    // Path ids end at 6. An unknown path fails too, but adds nothing.
    EXPECT_FALSE(tables.resolve_segment(7, 0, 1, 0, six, p));
    // Releasing the caches does not close the tables; the next call must still resolve its path.
    // Edge 301 lands at index 2, behind the two edges of path 6.
    tables.release_caches();
    ASSERT_TRUE(tables.resolve_segment(2, 1, 1, 0, six, p));
    EXPECT_EQ(*six.get_item_ptr(2), 301u);
}

// The first code is F and the last is T. The codes between F and the last two are the
// intermediates, and a common path of F and T survives only if each of them lies on it after F.
// The first survivor in F's order is the match.
TEST_F(TmcTableTest, EventsMatchOnePath)
{
    // F = (3,1), T = (3,9); intermediates (3,2) and (3,3).
    open(5, {
                {key(3, 1), {{0, 1, 10}, {4, 0, 2}, {2, 5, 0}}},
                {key(3, 9), {{2, 9, 0}, {0, 3, 20}, {4, 2, 4}}},
                {key(3, 2), {{4, 1, 0}, {2, 6, 0}}},
                {key(3, 3), {{2, 1, 0}, {4, 1, 0}}},
                {key(3, 4), {{0, 9, 0}}},
            });
    auto entries = [&](std::uint16_t code, XrArray<XrTmcPathEntry>& out) {
        std::uint32_t offset = 0;
        int count = 0;
        ASSERT_TRUE(tables.find_record_by_id(L"3", code, false, offset));
        ASSERT_TRUE(tables.read_record(offset, false, count, out));
    };
    XrArray<XrTmcPathEntry> f, t, four;
    entries(1, f);
    entries(9, t);
    entries(4, four);
    auto codes = [](std::vector<std::uint16_t> v) {
        auto a = std::make_unique<XrArray<std::uint16_t>>();
        for (std::uint16_t c : v)
            a->append(c);
        return a;
    };
    XrTmcCommonPath m;
    std::unique_ptr<XrArray<std::uint16_t>> one(codes({1}));
    // A single code makes no stretch from one location to another, so there is no match even
    // though f and t share paths.
    EXPECT_FALSE(match_tmc_event(tables, L"3", *one, f, t, m));

    // Common paths of F and T in order: 0, 4, 2. Location 2 shares 4 and 2
    // with F; location 3 (the third-last of five) shares only 4 after F.
    std::unique_ptr<XrArray<std::uint16_t>> five(codes({1, 2, 3, 8, 9}));
    // On path 2 location 3 is at position 1, before F at 5, which rules that path out; path 0 has
    // neither intermediate. Path 4 remains, from 0 to 2, with extra (2 + 4) / 2 = 3. Code 8 has no
    // record, but as the second-last code it is not looked up.
    ASSERT_TRUE(match_tmc_event(tables, L"3", *five, f, t, m));
    EXPECT_EQ(m.path_id, 4);
    EXPECT_EQ(m.position, 0);
    EXPECT_EQ(m.length, 2);
    EXPECT_EQ(m.extra, 3);

    std::unique_ptr<XrArray<std::uint16_t>> two(codes({1, 9}));
    ASSERT_TRUE(match_tmc_event(tables, L"3", *two, f, t, m));
    EXPECT_EQ(m.path_id, 0); // no intermediates: the first common path

    // Exactly one common path.
    ASSERT_TRUE(match_tmc_event(tables, L"3", *two, f, four, m));
    EXPECT_EQ(m.path_id, 0);
    // F is at position 1 of path 0 and location 4 at position 9, so the length is 8.
    EXPECT_EQ(m.length, 8);
    // An intermediate without a record removes every candidate.
    std::unique_ptr<XrArray<std::uint16_t>> gap(codes({1, 7, 8, 9}));
    EXPECT_FALSE(match_tmc_event(tables, L"3", *gap, f, t, m));
    // No common path.
    EXPECT_FALSE(match_tmc_event(tables, L"3", *two, t, f, m));
}

// Locations on 255 paths each: the match is found in one walk over the
// common paths per location (a restart per candidate took seconds).
TEST_F(TmcTableTest, EventsWithFullPathRecordsMatchQuickly)
{
    constexpr std::uint16_t PATHS = 255;
    // F at position 1 of every path, T at position 9; intermediate 2 shares
    // the paths from 100 on, 3 the paths 180 to 199 and path 7, 4 only 190.
    auto record = [](std::uint16_t code, std::uint16_t from, std::uint16_t to, std::uint16_t position) {
        // Covers the paths from "from" up to but not including "to", all at one position. The
        // extra depends only on the path id, so F and T carry the same value and their mean is
        // again id % 7.
        TmcPathLocationDef d{key(3, code), {}};
        for (std::uint16_t id = from; id < to; ++id)
            d.entries.push_back({id, position, static_cast<std::uint16_t>(id % 7)});
        return d;
    };
    TmcPathLocationDef three = record(3, 180, 200, 5);
    // Path 7 comes after 199, so the entries are not in ascending order. It is the lowest path
    // that location 3 shares with F and T, but location 2 is not on it, so a match on 2 and 3 must
    // pass over it and reach 180.
    three.entries.push_back({7, 5, 0});
    open(5, {record(1, 0, PATHS, 1), record(9, 0, PATHS, 9), record(2, 100, PATHS, 4), three, record(4, 190, 191, 2)});
    auto entries = [&](std::uint16_t code, XrArray<XrTmcPathEntry>& out) {
        std::uint32_t offset = 0;
        int count = 0;
        ASSERT_TRUE(tables.find_record_by_id(L"3", code, false, offset));
        ASSERT_TRUE(tables.read_record(offset, false, count, out));
        ASSERT_EQ(count, out.get_num_items());
    };
    XrArray<XrTmcPathEntry> f, t;
    entries(1, f);
    entries(9, t);
    ASSERT_EQ(f.get_num_items(), PATHS);

    struct Case {
        std::vector<std::uint16_t> codes;
        bool found;
        std::uint16_t path_id;
    };
    // The order of the intermediates does not matter, nor do repeats: {2, 3} and {3, 2} both give
    // 180, although 3 is at position 5 and 2 at position 4. Only their place after F counts.
    const Case cases[] = {
        {{1, 9}, true, 0},
        {{1, 2, 8, 9}, true, 100},
        {{1, 2, 3, 8, 9}, true, 180},
        {{1, 3, 2, 8, 9}, true, 180},
        {{1, 2, 3, 4, 8, 9}, true, 190},
        {{1, 4, 3, 2, 4, 3, 2, 8, 9}, true, 190},
        {{1, 3, 5, 8, 9}, false, 0}, // 5 has no record
    };
    // The clock starts after the tables are built and F and T are read, so only the matching is
    // timed.
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.codes));
        XrArray<std::uint16_t> codes;
        for (std::uint16_t code : c.codes)
            codes.append(code);
        XrTmcCommonPath m;
        ASSERT_EQ(match_tmc_event(tables, L"3", codes, f, t, m), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(m.path_id, c.path_id);
        EXPECT_EQ(m.position, 1);
        EXPECT_EQ(m.length, 8);
        EXPECT_EQ(m.extra, c.path_id % 7);
    }
    // Under the sanitizers the whole table takes milliseconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(TmcTableFile, UnsoundHeadersLeaveTheTablesClosed)
{
    const std::vector<std::uint8_t> good = tmc_paths_file(4, {{key(1, 1), {{0, 0, 0}}}}, sample_paths());
    const std::vector<std::uint8_t> locs = tmc_locations_file(4, {{key(1, 1), {}, 1, 1}});
    namespace L = xr_tmc_layout;
    // Each call changes one 32-bit field in a fresh copy of the good file, so a refusal can be put
    // down to that field alone.
    auto with = [&](std::size_t at, std::uint32_t v) {
        std::vector<std::uint8_t> b = good;
        xr_bytes::put_u32_le(b.data() + at, v);
        return b;
    };
    // The bucket count 0x40000000 is a wrap-around case: that many four-byte offsets take 2^32
    // bytes, which is 0 in 32-bit arithmetic, so a size check done that way would let it through.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        std::vector<std::uint8_t>(good.begin(), good.begin() + 10),
        with(L::BUCKET_COUNT_OFFSET, 0),                       // no buckets
        with(L::BUCKET_COUNT_OFFSET, 0x40000000),              // more buckets than the file holds
        with(L::BUCKET_OFFSETS, 0x7FFFFFFF),                   // bucket offset past the end
        with(L::BUCKET_OFFSETS + L::OFFSET_SIZE, 2),           // offsets descend
        with(L::path_count_offset(4), 0x10000000),             // path count past the end
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        XrTmcTableFile t;
        EXPECT_FALSE(t.open(memory(bad[i]), memory(locs))) << i;
        EXPECT_FALSE(t.is_open());
        std::uint32_t offset;
        // A lookup on tables that did not open must report nothing found.
        EXPECT_FALSE(t.find_record_by_id(L"1", 1, true, offset));
    }
    XrTmcTableFile t;
    // A good paths file is not enough: the locations file is checked as well, and four bytes are
    // too few. The same object can be opened afterwards.
    EXPECT_FALSE(t.open(memory(good), memory({1, 0, 0, 0})));
    EXPECT_TRUE(t.open(memory(good), memory(locs)));
    // A failed open also closes what was open before, so the object does not go on serving the
    // earlier tables.
    EXPECT_FALSE(t.open(memory(good), nullptr));
    EXPECT_FALSE(t.is_open());
}

TEST(TmcTableFile, DamagedPathDataFailsTheSegment)
{
    std::vector<std::uint8_t> b = tmc_paths_file(2, {{key(1, 1), {{0, 0, 0}}}}, sample_paths());
    b[b.size() - 3] ^= 0xFF; // inside the last group's stream
    XrTmcTableFile t;
    // The header is intact, so opening succeeds; the damage shows only when the group holding the
    // path is read. Path 5 is in the last group and fails, while path 0 in the first group still
    // resolves.
    ASSERT_TRUE(t.open(memory(b), memory(tmc_locations_file(2, {}))));
    XrArray<unsigned int> edges;
    XrPoint p;
    EXPECT_FALSE(t.resolve_segment(5, 0, 1, 0, edges, p));
    EXPECT_TRUE(t.resolve_segment(0, 0, 1, 0, edges, p));
}

TEST(TmcTableFile, OpensFilesByPath)
{
    XrTempRoot root;
    const std::vector<std::uint8_t> paths = tmc_paths_file(2, {{key(1, 1), {{0, 0, 0}}}}, sample_paths());
    const std::vector<std::uint8_t> locs = tmc_locations_file(2, {{key(1, 1), {5}, 3, 4}});
    // The strings are built from iterator pairs, which keeps the zero bytes of the binary data.
    const std::string pp = root.write_file("/map/tmc_paths.bin", std::string(paths.begin(), paths.end()));
    const std::string lp = root.write_file("/map/tmc_locations.bin", std::string(locs.begin(), locs.end()));
    XrTmcTableFile t;
    // The paths file exists but the locations file does not, and open fails as a whole. The next
    // call shows that the object can still be used.
    EXPECT_FALSE(t.open(XrString(pp.c_str()), XrString((root.dir() + "/map/none.bin").c_str())));
    ASSERT_TRUE(t.open(XrString(pp.c_str()), XrString(lp.c_str())));
    XrArray<unsigned int> values;
    XrPoint p;
    ASSERT_TRUE(t.find_location(L"1", 1, values, p));
    EXPECT_EQ(p.y, 4);
}

} // namespace
