// XrRoadRecordCache: decoded road records kept for a query seen again.
#include "common/map/xr_roadrecordcache.h"

#include <memory>

#include "common/map/xr_linelabellayer_draw.h"

void XrRoadRecordCache::forget()
{
    // The memory goes too: a moving view does not come back to a query.
    std::vector<Record>().swap(records);
    std::vector<XrPoint>().swap(points);
    filled = false;
}

bool XrRoadRecordCache::prepare(XrGeomStorage& storage, const XrRectangle& rect, int scale, bool stable_ids)
{
    if (!records.empty() || !points.empty())
        forget_unless(filled && stable_ids && have_last && last == key_of(storage, rect, scale));
    if (!stable_ids) {
        have_last = false;
        return false;
    }
    const Key key = key_of(storage, rect, scale);
    const bool again = have_last && key == last;
    last = key;
    have_last = true;
    if (!again) {
        too_large = false;
        return false;
    }
    if (filled)
        return true;
    if (too_large)
        return false;
    switch (fill(storage, rect, scale)) {
    case Fill::Complete:
        filled = true;
        return true;
    case Fill::Cut:
        // This frame draws what was read, as a cursor's walk that failed
        // would; the next frame reads the query again from the start.
        have_last = false;
        return true;
    case Fill::TooLarge:
        too_large = true;
        forget();
        return false;
    case Fill::NoCursor:
        break;
    }
    forget();
    return false;
}

XrRoadRecordCache::Key XrRoadRecordCache::key_of(const XrGeomStorage& storage, const XrRectangle& rect, int scale)
{
    Key key;
    key.storage = &storage;
    key.revision = storage.get_revision();
    key.rect = rect;
    key.scale = scale;
    return key;
}

void XrRoadRecordCache::forget_unless(bool keep)
{
    if (!keep)
        forget();
}

XrRoadRecordCache::Fill XrRoadRecordCache::fill(XrGeomStorage& storage, const XrRectangle& rect, int scale)
{
    records.clear();
    points.clear();
    std::unique_ptr<XrGeomCursor> cursor(storage.get_cursor(&rect, scale));
    if (!cursor)
        return Fill::NoCursor;
    ++fills;
    xr_road_drawing::XrRoadRecordCursor roads(*cursor);
    while (roads.next()) {
        const std::size_t count = static_cast<std::size_t>(roads.get_count());
        if (points.size() + count > max_points)
            return Fill::TooLarge;
        Record& r = records.emplace_back();
        r.first = static_cast<std::uint32_t>(points.size());
        r.count = static_cast<std::uint32_t>(count);
        r.type = roads.get_record_type();
        r.have_gid = roads.get_gid(r.gid);
        points.push_back(roads.get_first());
        for (std::size_t i = 1; i < count; ++i)
            points.push_back(roads.next_point());
    }
    // A walk cut short by a damaged or unreadable bucket.
    return roads.has_failed() ? Fill::Cut : Fill::Complete;
}
