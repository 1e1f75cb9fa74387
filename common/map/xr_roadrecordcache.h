// XrRoadRecordCache: the road records of one query (storage, rectangle,
// scale), decoded once and kept while the same query comes again from an
// unchanged storage, so that a view drawn again reads no record again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/db/xr_aggregategeomstorage.h"
#include "common/db/xr_geomstorage.h"
#include "common/db/xr_gid.h"
#include "common/geometry/xr_point.h"
#include "common/map/xr_linelabellayer_draw.h"

class XrRoadRecordCache {
public:
    // More points than this are not kept by default (such a query is read
    // from a cursor each frame instead).
    static constexpr std::size_t MAX_POINTS = 1u << 20;

    explicit XrRoadRecordCache(std::size_t max_points = MAX_POINTS) : max_points(max_points) {}

    struct Record {
        std::uint32_t first = 0; // index of the first point
        std::uint32_t count = 0;
        short type = 0;
        bool have_gid = false;
        XrGid gid = 0;
    };

    // True when the cache holds the records of this query for the caller to
    // walk: the same query came from the unchanged storage at the last call
    // too. A query seen for the first time is not read here (false: the
    // caller reads it from a cursor); the second time in a row it is read
    // and kept (a walk cut short by a failure is handed out once, as a
    // cursor would have, and not kept). Ids must be stable (a record read
    // twice has the same id) for the cache to be used at all.
    bool prepare(XrGeomStorage& storage, const XrRectangle& rect, int scale, bool stable_ids);
    void forget();

    const std::vector<Record>& get_records() const { return records; }
    const std::vector<XrPoint>& get_points() const { return points; }
    // Queries read into the cache since construction.
    long long get_fills() const { return fills; }

    // Walks the kept records with the interface of the road record cursor.
    class Reader {
    public:
        explicit Reader(const XrRoadRecordCache& cache) : cache(cache) { }
        bool next()
        {
            if (index >= cache.records.size())
                return false;
            record = &cache.records[index++];
            point = record->first;
            return true;
        }
        int get_count() const { return static_cast<int>(record->count); }
        XrPoint get_first() const { return cache.points[record->first]; }
        short get_record_type() const { return record->type; }
        int get_own_type() const { return record->type & 15; }
        XrPoint next_point() { return cache.points[++point]; }
        bool get_gid(XrGid& gid) const
        {
            if (record->have_gid)
                gid = record->gid;
            return record->have_gid;
        }

    private:
        const XrRoadRecordCache& cache;
        std::size_t index = 0;
        const Record* record = nullptr;
        std::size_t point = 0;
    };

private:
    struct Key {
        const XrGeomStorage* storage = nullptr;
        std::uint64_t revision = 0;
        XrRectangle rect;
        int scale = 0;
        bool operator==(const Key& o) const
        {
            return storage == o.storage && revision == o.revision && rect.left == o.rect.left &&
                   rect.top == o.rect.top && rect.right == o.rect.right && rect.bottom == o.rect.bottom &&
                   scale == o.scale;
        }
    };

    enum class Fill { Complete, Cut, TooLarge, NoCursor };

    static Key key_of(const XrGeomStorage& storage, const XrRectangle& rect, int scale);
    void forget_unless(bool keep);
    Fill fill(XrGeomStorage& storage, const XrRectangle& rect, int scale);

    std::size_t max_points;
    std::vector<Record> records;
    std::vector<XrPoint> points;
    Key last;
    bool have_last = false;
    bool filled = false;    // records hold the whole of query `last`
    bool too_large = false; // query `last` holds more than max_points
    long long fills = 0;
};

// Hands `read` a walker over the road records of a query (next(),
// get_count(), get_first(), next_point(), get_record_type(), get_own_type(),
// get_gid()): the cache's when it holds them, else a cursor's. The cache is
// used only while the storage's ids are stable (one member at most: an
// aggregate of several hands out a new id at each read).
template <class Read>
void xr_read_road_records(XrRoadRecordCache& cache, XrAggregateGeomStorage& storage, const XrRectangle& rect,
                          int scale, Read&& read)
{
    if (cache.prepare(storage, rect, scale, storage.get_member_count() <= 1)) {
        XrRoadRecordCache::Reader roads(cache);
        read(roads);
    } else if (std::unique_ptr<XrGeomCursor> cursor(storage.get_cursor(&rect, scale)); cursor) {
        xr_road_drawing::XrRoadRecordCursor roads(*cursor);
        read(roads);
    }
}
