// Helpers of the geometry storage tests: records made from plain values,
// storages over file bytes, and everything a cursor hands out, decoded.
#pragma once

#include <algorithm>
#include <cstring>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/container/xr_bytes.h"
#include "common/db/xr_datasource.h"
#include "common/db/xr_heapgeomstorage.h"
#include "common/misc/xr_utf8.h"
#include "common/storage/xr_storageaccessor.h"
#include "tools/mapgen/xrqt_writer.h"

// A record as the tests describe and read it.
struct GeomItem {
    // Selects the record class in make_record, where every value other than RecPoint and RecText
    // is built as a polypoint.
    int kind = XrGeomStorage::RecPoint;
    int id = 0;
    int type = 0;
    // Signed for points, unsigned for texts. Polylines and polygons do not carry it: make_record
    // drops it and decode leaves 0, so it must be 0 there for a round trip to compare equal.
    int aux = 0;
    // Needs at least one entry: box reads points[0] unchecked, as does make_record for points and
    // texts.
    std::vector<XrPoint> points;
    std::string text; // UTF-8
    std::vector<BYTE> attributes;

    bool operator==(const GeomItem&) const = default;

    XrRectangle box() const
    {
        // Starts from the first point rather than from zeros, so the box does not stretch to the
        // origin. Top is the smallest y: (3,7) and (1,9) give left 1, top 7, right 3, bottom 9.
        XrRectangle b(points[0].x, points[0].y, points[0].x, points[0].y);
        for (const XrPoint& p : points) {
            b.left = std::min(b.left, p.x);
            b.top = std::min(b.top, p.y);
            b.right = std::max(b.right, p.x);
            b.bottom = std::max(b.bottom, p.y);
        }
        return b;
    }

    bool meets(const XrRectangle& r) const
    {
        XrRectangle b = box();
        // Edges count as part of both boxes, so a box ending at x 10 meets a rectangle starting at
        // x 10 if their y ranges meet too. Only bounding boxes are compared; a line can meet a
        // rectangle that none of its segments enters.
        return b.left <= r.right && r.left <= b.right && b.top <= r.bottom && r.top <= b.bottom;
    }
};

inline std::ostream& operator<<(std::ostream& os, const GeomItem& g)
{
    // Shows just the size of the attributes, so items that differ only in attribute bytes print
    // alike.
    os << "{kind " << g.kind << " id " << g.id << " type " << g.type << " aux " << g.aux << " pts";
    for (const XrPoint& p : g.points)
        os << " " << p.x << "," << p.y;
    return os << " text '" << g.text << "' attr " << g.attributes.size() << "}";
}

inline std::unique_ptr<XrGeomRec> make_record(const GeomItem& g)
{
    std::unique_ptr<XrGeomRec> r;
    switch (g.kind) {
    case XrGeomStorage::RecPoint:
        // The casts keep 16 bits. An aux of 40000 turns into -25536 here, while the text branch
        // keeps it as 40000.
        r = std::make_unique<XrPointGeomRec>(g.id, g.points[0].x, g.points[0].y, static_cast<unsigned short>(g.type),
                                             static_cast<short>(g.aux));
        break;
    case XrGeomStorage::RecText:
        r = std::make_unique<XrTextGeomRec>(g.id, g.points[0].x, g.points[0].y, static_cast<unsigned short>(g.type),
                                            static_cast<unsigned short>(g.aux), g.text.c_str());
        break;
    default: {
        auto p = std::make_unique<XrPolypointGeomRec>(g.kind == XrGeomStorage::RecPolygon, g.id,
                                                      static_cast<unsigned short>(g.type));
        for (const XrPoint& pt : g.points)
            p->add_point(pt);
        r = std::move(p);
    }
    }
    if (!g.attributes.empty())
        r->set_attributes(g.attributes.data(), static_cast<int>(g.attributes.size()));
    return r;
}

// Owns the records of a list of items; records is the list the writer takes.
struct RecordSet {
    // Growing this vector moves the owning pointers but not the records, so the raw pointers in
    // records stay valid for as long as the set lives.
    std::vector<std::unique_ptr<XrGeomRec>> owned;
    std::vector<XrGeomRec*> records;
    explicit RecordSet(const std::vector<GeomItem>& items)
    {
        for (const GeomItem& g : items) {
            owned.push_back(make_record(g));
            records.push_back(owned.back().get());
        }
    }
};

inline std::vector<BYTE> build_file(const std::vector<GeomItem>& items, const XrGeomFileOptions& options)
{
    RecordSet set(items);
    std::vector<BYTE> bytes;
    std::string error;
    // A writer error fails the test with its message but does not stop it; the caller still gets
    // whatever is in bytes.
    EXPECT_TRUE(build_xrqt(set.records, options, bytes, error)) << error;
    return bytes;
}

// A storage over a copy of the bytes; null when it does not open.
inline std::unique_ptr<XrSimpleGeomStorage> open_bytes(const std::vector<BYTE>& bytes,
                                                       XrStoredGeomStorage::XrBlockCache* cache = nullptr,
                                                       bool polyline_only = false)
{
    // The extra byte gives even an empty file a buffer of nonzero size. The copy is skipped in
    // that case because data() of an empty vector may be null.
    auto copy = std::make_unique_for_overwrite<BYTE[]>(bytes.size() + 1);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    // The accessor takes the bytes, the storage the accessor.
    auto acc = std::make_unique<XrMemoryStorageAccessor>(true, copy.release(), static_cast<std::uint32_t>(bytes.size()),
                                                         true);
    auto s = std::make_unique<XrSimpleGeomStorage>(acc.release(), polyline_only, false, cache);
    if (s->open() != XrStoredGeomStorage::OPENED)
        return nullptr;
    return s;
}

// Decodes one record the cursor handed out.
inline GeomItem decode(XrGeomCursor& c, const BYTE* rec, XrGeomStorage::XrRecordType kind, int attr_count)
{
    GeomItem g;
    g.kind = kind;
    int id = 0, x = 0, y = 0;
    short type = 0, aux = 0;
    const BYTE* attributes = nullptr;
    if (kind == XrGeomStorage::RecPoint || kind == XrGeomStorage::RecText) {
        const TCHAR* text = nullptr;
        bool ok = kind == XrGeomStorage::RecPoint ? c.get_pt(rec, id, x, y, type, aux, attributes)
                                                  : c.get_txt(rec, id, x, y, type, aux, text, attributes, 0, nullptr);
        EXPECT_TRUE(ok);
        g.points.push_back(XrPoint(x, y));
        // The cursor delivers aux as a short. A text's 65535 arrives as -1 and is turned back into
        // 65535; a point's -1 stays -1.
        g.aux = kind == XrGeomStorage::RecText ? static_cast<unsigned short>(aux) : aux;
        if (text != nullptr) {
            XrByteArray utf8;
            XrUTF8::encode_utf8(text, -1, utf8);
            g.text.assign(reinterpret_cast<const char*>(utf8.get_items()), utf8.get_num_items());
        }
    } else {
        const BYTE* pts = nullptr;
        BYTE coding = 0;
        // get_pp yields the first point in x and y and sets pts to the data of the rest. The count
        // includes that first point, hence the loop from 1.
        int n = c.get_pp(rec, id, x, y, type, aux, pts, coding, attributes);
        EXPECT_GT(n, 0);
        g.points.push_back(XrPoint(x, y));
        for (int i = 1; i < n; ++i) {
            // x, y, and pts carry the state from one call to the next, so they must not be changed
            // in between.
            c.get_pp_next_pt(coding, x, y, pts);
            g.points.push_back(XrPoint(x, y));
        }
    }
    g.id = id;
    g.type = static_cast<unsigned short>(type);
    // The pointer comes without a length, so attr_count must match what the file was built with.
    // With the default 0 the attributes decode as empty.
    if (attributes != nullptr)
        g.attributes.assign(attributes, attributes + attr_count);
    return g;
}

// Every record of a cursor; status is what ended the walk.
inline std::vector<GeomItem> read_all(XrGeomCursor& c, int attr_count = 0, XrGeomCursor::Status* status = nullptr)
{
    std::vector<GeomItem> out;
    for (;;) {
        const BYTE* rec = nullptr;
        XrGeomStorage::XrRecordType kind = XrGeomStorage::RecPoint;
        XrGeomCursor::Status s = c.get_next_record(rec, kind);
        // Errors end the walk just as the normal end does, so a caller that passes no status
        // cannot tell a short result from a complete one.
        if (s != XrGeomCursor::OK) {
            if (status != nullptr)
                *status = s;
            return out;
        }
        out.push_back(decode(c, rec, kind, attr_count));
    }
}

inline std::vector<GeomItem> query(XrGeomStorage& s, const XrRectangle* rect, int attr_count = 0,
                                   XrGeomCursor::Status* status = nullptr)
{
    std::unique_ptr<XrGeomCursor> c(s.get_cursor(rect, 0));
    // Without a cursor the result is empty and status is left untouched, so callers should
    // initialise it.
    if (c == nullptr)
        return {};
    return read_all(*c, attr_count, status);
}

inline void sort_by_id(std::vector<GeomItem>& items)
{
    // Items with equal ids end up in no fixed order, so comparing sorted lists needs distinct ids.
    std::sort(items.begin(), items.end(), [](const GeomItem& a, const GeomItem& b) { return a.id < b.id; });
}

inline void put_u16(std::vector<BYTE>& v, size_t at, unsigned int x)
{
    // Overwrites two bytes in place and never grows the vector, so at + 2 must not exceed its
    // size. Only the low 16 bits of x are kept.
    xr_bytes::put_u16_le(v.data() + at, static_cast<std::uint16_t>(x));
}

inline void put_u32(std::vector<BYTE>& v, size_t at, unsigned int x)
{
    xr_bytes::put_u32_le(v.data() + at, x);
}
