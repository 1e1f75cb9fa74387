// The road record cache: a query seen twice in a row is read once and kept;
// any change of the query or the storage reads again; a walk that fails is
// not kept.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "common/db/xr_memorygeomstorage.h"
#include "common/map/xr_roadrecordcache.h"
#include "map_test_support.h"

using namespace xr_map_test;

namespace {

// The records a reader walks: type, id and points of each.
struct Read {
    short type;
    XrGid gid;
    std::vector<XrPoint> points;
    bool operator==(const Read& o) const { return type == o.type && gid == o.gid && points == o.points; }
};

std::vector<Read> read_all(const XrRoadRecordCache& cache)
{
    std::vector<Read> out;
    XrRoadRecordCache::Reader r(cache);
    while (r.next()) {
        Read one{r.get_record_type(), 0, {r.get_first()}};
        EXPECT_TRUE(r.get_gid(one.gid));
        for (int i = 1; i < r.get_count(); ++i)
            one.points.push_back(r.next_point());
        out.push_back(one);
    }
    return out;
}

// A memory storage whose cursors fail after the first record.
class FailingStorage : public XrMemoryGeomStorage {
public:
    class Cursor : public XrMemoryGeomStorageCursor {
    public:
        explicit Cursor(FailingStorage* s) : XrMemoryGeomStorageCursor(nullptr, s) {}
        Status get_next_record(const BYTE*& data, XrGeomStorage::XrRecordType& type) override
        {
            return handed++ == 0 ? XrMemoryGeomStorageCursor::get_next_record(data, type) : FAILED;
        }

    private:
        int handed = 0;
    };
    XrGeomCursor* get_cursor(const XrRectangle*, int) override { return new Cursor(this); }
};

} // namespace

TEST(RoadRecordCache, AQuerySeenAgainIsReadOnceAndKept)
{
    XrMemoryGeomStorage storage;
    add_line(storage, 2, {{0, 0}, {100, 0}, {100, 50}});
    add_line(storage, 7 | 32, {{10, 10}, {20, 20}});
    const XrRectangle rect(-10, -10, 200, 200);
    XrRoadRecordCache cache;
    EXPECT_FALSE(cache.prepare(storage, rect, 5000, true)); // first sight: read from a cursor
    EXPECT_EQ(cache.get_fills(), 0);
    ASSERT_TRUE(cache.prepare(storage, rect, 5000, true));
    const std::vector<Read> want = {{2, 0, {{0, 0}, {100, 0}, {100, 50}}}, {7 | 32, 1, {{10, 10}, {20, 20}}}};
    EXPECT_EQ(read_all(cache), want);
    ASSERT_TRUE(cache.prepare(storage, rect, 5000, true));
    EXPECT_EQ(read_all(cache), want);
    EXPECT_EQ(cache.get_fills(), 1);
}

TEST(RoadRecordCache, AnyChangeOfQueryOrStorageReadsAgain)
{
    XrMemoryGeomStorage storage, other;
    add_line(storage, 2, {{0, 0}, {100, 0}});
    add_line(other, 2, {{0, 0}, {100, 0}});
    const XrRectangle rect(-10, -10, 200, 200);
    // Each case changes something once, then asks for its query twice: a
    // first sight, then read again and kept (never kept without stable ids).
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool(XrRoadRecordCache&)> query;
        bool kept;
    };
    const auto same = [&](XrRoadRecordCache& c) { return c.prepare(storage, rect, 5000, true); };
    const std::vector<Case> cases = {
        {"another rectangle", [] {},
         [&](XrRoadRecordCache& c) { return c.prepare(storage, XrRectangle(-10, -10, 200, 201), 5000, true); }, true},
        {"another scale", [] {}, [&](XrRoadRecordCache& c) { return c.prepare(storage, rect, 10000, true); }, true},
        {"another storage", [] {}, [&](XrRoadRecordCache& c) { return c.prepare(other, rect, 5000, true); }, true},
        {"a record added", [&] { add_line(storage, 2, {{0, 10}, {100, 10}}); }, same, true},
        {"ids not stable", [] {}, [&](XrRoadRecordCache& c) { return c.prepare(storage, rect, 5000, false); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        XrRoadRecordCache cache;
        cache.prepare(storage, rect, 5000, true);
        ASSERT_TRUE(cache.prepare(storage, rect, 5000, true));
        k.change();
        EXPECT_FALSE(k.query(cache));
        EXPECT_TRUE(cache.get_records().empty()); // what was kept is let go
        EXPECT_EQ(k.query(cache), k.kept);
        EXPECT_EQ(cache.get_fills(), k.kept ? 2 : 1);
    }
}

TEST(RoadRecordCache, AWalkThatFailsIsHandedOutOnceAndNotKept)
{
    FailingStorage storage;
    add_line(storage, 2, {{0, 0}, {100, 0}});
    add_line(storage, 2, {{0, 10}, {100, 10}});
    const XrRectangle rect(-10, -10, 200, 200);
    XrRoadRecordCache cache;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // First sight, then the read that fails after one record: that
        // record is drawn, as a cursor's walk would have drawn it.
        EXPECT_FALSE(cache.prepare(storage, rect, 5000, true));
        ASSERT_TRUE(cache.prepare(storage, rect, 5000, true));
        EXPECT_EQ(read_all(cache), (std::vector<Read>{{2, 0, {{0, 0}, {100, 0}}}}));
        EXPECT_EQ(cache.get_fills(), round);
    }
}

TEST(RoadRecordCache, AQueryOfTooManyPointsIsNeverKept)
{
    XrMemoryGeomStorage storage;
    add_line(storage, 2, {{0, 0}, {100, 0}});
    add_line(storage, 2, {{0, 10}, {50, 10}, {100, 10}});
    const XrRectangle rect(-10, -10, 200, 200);
    XrRoadRecordCache cache(4); // room for the first road, not the second
    for (int frame = 1; frame <= 4; ++frame)
        EXPECT_FALSE(cache.prepare(storage, rect, 5000, true)) << frame;
    EXPECT_EQ(cache.get_fills(), 1); // tried once for the view
    EXPECT_TRUE(cache.get_points().empty());
}
