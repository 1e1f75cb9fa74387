/*
 * Exercises geometry storages that keep their records in memory, both alone and as members of an
 * aggregate, through the cursors they hand out. Small helpers build records as byte vectors, add
 * them to a storage and collect the ids a cursor returns, so a test can compare plain lists of
 * ids. A cursor carries a position, and lookups by item, by record id or by geometry id move it
 * too, so the order of the calls inside a test matters. The aggregate tests cover scale limits,
 * ids registered while reading, and changes passed on to the members. The last test follows the
 * revision counter through a chain of changes that build on one another.
 */
#include <cwchar>
#include <functional>
#include <memory>

#include "common/db/xr_aggregategeomstorage.h"
#include "common/db/xr_datasource.h"
#include "common/db/xr_memorygeomstorage.h"
#include "common/geometry/xr_polygon.h"
#include "geom_test_util.h"
#include "memory_records.h"

namespace {

using Bytes = std::vector<BYTE>;
using Kind = XrGeomStorage::XrRecordType;

// In-memory layouts.
Bytes point_rec(int id, int x, int y, int type = 1, int aux = 0, const char* text = nullptr)
{
    // A record built with a text has the point layout with the text behind it; the tests add such
    // records as RecText.
    return xr_test::point_record(id, x, y, type, aux, text);
}

// Polylines and polygons share this layout. The bytes do not say which of the two they are; the
// kind given to add_record does.
Bytes poly_rec(int id, const std::vector<XrPoint>& pts, int type = 3, int aux = 0)
{
    return xr_test::polyline_record(id, pts, type, aux);
}

// The helper returns void because ASSERT_EQ needs that. A failed assertion leaves only this
// helper, and the calling test runs on.
void add(XrGeomStorage& s, Kind kind, const Bytes& b)
{
    ASSERT_EQ(s.add_record(kind, b.data(), b.size()), XrGeomStorage::OK);
}

// Ids of the records a cursor hands out (their first 4 bytes).
std::vector<int> ids(XrGeomCursor& c)
{
    // Reading starts at the cursor's present position and leaves it behind the last record, so a
    // second call on the same cursor gives an empty list. Tests rely on this to see what comes
    // after a lookup or a deletion.
    std::vector<int> out;
    const BYTE* rec = nullptr;
    Kind kind;
    // Any status other than OK ends the loop, so a failed read shows up as a list that is too
    // short.
    while (c.get_next_record(rec, kind) == XrGeomCursor::OK)
        out.push_back(xr_bytes::get_i32_le(rec));
    return out;
}

// Each id also serves as x and y. The records lie in the order of the list, so storage_with({10,
// 20, 30}) has id 20 at index 1.
std::unique_ptr<XrMemoryGeomStorage> storage_with(std::initializer_list<int> record_ids)
{
    auto s = std::make_unique<XrMemoryGeomStorage>();
    for (int id : record_ids)
        add(*s, XrGeomStorage::RecPoint, point_rec(id, id, id));
    return s;
}

} // namespace

TEST(MemoryGeomStorage, KindChecks)
{
    XrMemoryGeomStorage s;
    // Once the type is set to points, a text is refused, while the kind numbers 0 and 5 still
    // pass. Of the four calls below three succeed, which gives the count of 3.
    s.set_type(XrGeomStorage::StoragePoints);
    Bytes b = point_rec(1, 2, 3);
    EXPECT_EQ(s.add_record(XrGeomStorage::RecText, b.data(), b.size()), XrGeomStorage::KIND_REFUSED);
    EXPECT_EQ(s.add_record(static_cast<Kind>(0), b.data(), b.size()), XrGeomStorage::OK);
    EXPECT_EQ(s.add_record(static_cast<Kind>(5), b.data(), b.size()), XrGeomStorage::OK);
    EXPECT_EQ(s.add_record(XrGeomStorage::RecPoint, b.data(), b.size()), XrGeomStorage::OK);
    EXPECT_EQ(s.get_record_count(), 3) << "a refused record leaves the storage as it was";
    // Without set_type the storage accepts the kinds 1 to 4 side by side, even though the bytes
    // are the same point record each time.
    XrMemoryGeomStorage mixed;
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(mixed.add_record(static_cast<Kind>(k), b.data(), b.size()), XrGeomStorage::OK);
    EXPECT_EQ(mixed.clear(), XrGeomStorage::OK);
    EXPECT_EQ(mixed.get_record_count(), 0);
}

TEST(MemoryGeomStorage, DecodersReadTheMemoryLayout)
{
    XrMemoryGeomStorage s;
    // The type is kept in 16 bits and read back as a signed short: 0xFF85 is 65413, and 65413 -
    // 65536 = -123.
    add(s, XrGeomStorage::RecPoint, point_rec(-7, -100, 200, 0xFF85, 45));
    add(s, XrGeomStorage::RecText, point_rec(8, 5, 6, 2, 0xFFFF, "fin#Helsinki#swe#Helsingfors##"));
    std::vector<XrPoint> pts = {XrPoint(-1000, 50), XrPoint(-900, 60), XrPoint(100000, 60), XrPoint(0, 0)};
    // Bit 15 of aux is a flag for the coding and not part of the value. get_pp further down splits
    // 0x8000 | 12 into coding 16 and aux 12.
    add(s, XrGeomStorage::RecPolyline, poly_rec(9, pts, 4, 0x8000 | 12));
    // The query rectangle does not filter.
    XrRectangle nowhere(1000000, 1000000, 1000001, 1000001);
    std::unique_ptr<XrGeomCursor> c(s.get_cursor(&nowhere, 0));
    const BYTE* rec = nullptr;
    Kind kind;
    int id = 0, x = 0, y = 0;
    short type = 0, aux = 0;
    const BYTE* attributes = nullptr;

    ASSERT_EQ(c->get_next_record(rec, kind), XrGeomCursor::OK);
    EXPECT_EQ(kind, XrGeomStorage::RecPoint);
    ASSERT_TRUE(c->get_pt(rec, id, x, y, type, aux, attributes));
    // Putting the five decoded values into one vector makes a failure print all of them together.
    EXPECT_EQ(std::vector<int>({id, x, y, type, aux}), std::vector<int>({-7, -100, 200, -123, 45}));
    EXPECT_EQ(attributes, nullptr);

    ASSERT_EQ(c->get_next_record(rec, kind), XrGeomCursor::OK);
    const TCHAR* text = nullptr;
    int found = -1;
    // The language code packs three letters with the first in the lowest byte: 0x73, 0x77 and 0x65
    // give 0x657773. The shifts bind tighter than the | operators, so no parentheses are needed.
    const int swe = 's' | 'w' << 8 | 'e' << 16;
    ASSERT_TRUE(c->get_txt(rec, id, x, y, type, aux, text, attributes, swe, &found));
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::wcsstr(text, L"Helsingfors"), nullptr) << "the Swedish variant";
    EXPECT_EQ(std::wcsstr(text, L"Helsinki"), nullptr);
    EXPECT_EQ(found, swe);
    // aux is a signed short, so the stored 0xFFFF arrives as -1. Without the cast it would be
    // compared as -1 with 65535 and differ.
    EXPECT_EQ(static_cast<unsigned short>(aux), 0xFFFF);

    ASSERT_EQ(c->get_next_record(rec, kind), XrGeomCursor::OK);
    EXPECT_EQ(kind, XrGeomStorage::RecPolyline);
    XrPolygon poly;
    // The polygon decodes the record with the cursor that returned it, so both the record pointer
    // and the cursor are passed.
    ASSERT_TRUE(poly.read_from_cursor(kind, rec, c.get(), false));
    EXPECT_TRUE(poly.is_open());
    EXPECT_EQ(poly.get_type(), 4);
    ASSERT_EQ(poly.get_point_count(), 4) << "the points run to the record's end";
    for (int i = 0; i < 4; ++i) {
        XrPoint p;
        poly.get_point(i, p);
        EXPECT_EQ(p, pts[i]);
    }
    const BYTE* points = nullptr;
    BYTE coding = 0;
    EXPECT_EQ(c->get_pp(rec, id, x, y, type, aux, points, coding, attributes), 4);
    EXPECT_EQ(coding, 16) << "aux bit 15";
    EXPECT_EQ(aux, 12);
    // The bytes are unchanged, but under the kind RecPoint the polygon refuses to read them: the
    // kind decides, not the content.
    EXPECT_FALSE(poly.read_from_cursor(XrGeomStorage::RecPoint, rec, c.get(), false));
    EXPECT_EQ(c->get_next_record(rec, kind), XrGeomCursor::END);

    // A record too short for its layout is not decoded.
    XrMemoryGeomStorage shorty;
    // add_record accepts three bytes as a point. The length is checked only when the record is
    // decoded, so get_next_record still succeeds and get_pt is the call that returns false.
    add(shorty, XrGeomStorage::RecPoint, Bytes{1, 2, 3});
    std::unique_ptr<XrGeomCursor> sc(shorty.get_cursor(nullptr, 0));
    ASSERT_EQ(sc->get_next_record(rec, kind), XrGeomCursor::OK);
    EXPECT_FALSE(sc->get_pt(rec, id, x, y, type, aux, attributes));

    // A text without its terminator, cut inside a UTF-8 sequence, is read
    // up to the record's end only.
    Bytes cut = point_rec(3, 0, 0, 1, 0, "ab");
    // The last byte was the text's terminator. 0xC3 opens a two-byte UTF-8 sequence whose second
    // byte would lie outside the record, so a decoder that trusted the lead byte would read too
    // far.
    cut.back() = 0xC3;
    // The cursor sc was made before this record was added and has already returned the first one.
    // It still finds the new record, because it reads the storage as it is at each call.
    add(shorty, XrGeomStorage::RecText, cut);
    ASSERT_EQ(sc->get_next_record(rec, kind), XrGeomCursor::OK);
    ASSERT_TRUE(sc->get_txt(rec, id, x, y, type, aux, text, attributes, 0, nullptr));
    EXPECT_EQ(std::wcsncmp(text, L"ab", 2), 0);
    // Two characters for "ab" and one for the incomplete sequence make 3.
    EXPECT_EQ(std::wcslen(text), 3u);
}

TEST(MemoryGeomStorage, ItemsAndIds)
{
    std::unique_ptr<XrMemoryGeomStorage> s(storage_with({10, 20, 30}));
    std::unique_ptr<XrGeomCursor> c(s->get_cursor(nullptr, 0));
    const BYTE* rec = nullptr;
    Kind kind;
    XrGid gid = 99;
    EXPECT_FALSE(c->get_current_record_geom_id(gid)) << "no record yet";
    // Two reads make the record at index 1 the current one. Its geometry id is that index, 1,
    // while its record id is 20.
    c->get_next_record(rec, kind);
    c->get_next_record(rec, kind);
    ASSERT_TRUE(c->get_current_record_geom_id(gid));
    EXPECT_EQ(gid, 1u);
    // The caller owns the item. It names the record independently of the cursor that made it, so
    // another cursor on the same storage can use it below.
    std::unique_ptr<XrMapItem> item(c->get_current_map_item());
    XrString text;
    ASSERT_TRUE(item->get_id_string(text));
    EXPECT_STREQ(text.c_str(), L"20");

    std::unique_ptr<XrGeomCursor> other(s->get_cursor(nullptr, 0));
    ASSERT_EQ(other->get_record(item.get(), kind, rec), XrGeomCursor::OK);
    EXPECT_EQ(xr_bytes::get_i32_le(rec), 20);
    EXPECT_EQ(ids(*other), std::vector<int>({30})) << "the position follows the record";
    EXPECT_EQ(other->get_record(nullptr, kind, rec), XrGeomCursor::FAILED);
    // Index 3 is one past the last of three records. Such an item gives END, whereas a null item
    // gives FAILED.
    XrMemoryGeomStorageMapItem beyond(3, s.get());
    EXPECT_EQ(other->get_record(&beyond, kind, rec), XrGeomCursor::END);

    // The cursor stands at the end after ids(), yet record 10 at index 0 is found, so this lookup
    // does not depend on the position. It does move the position, and 20 and 30 follow.
    EXPECT_EQ(other->get_record_by_rec_id(10, kind, rec), XrGeomCursor::OK);
    EXPECT_EQ(ids(*other), std::vector<int>({20, 30}));
    EXPECT_EQ(other->get_record_by_rec_id(11, kind, rec), XrGeomCursor::NOT_FOUND);
    EXPECT_EQ(other->get_record_by_geom_id(2, kind, rec), XrGeomCursor::OK);
    EXPECT_EQ(xr_bytes::get_i32_le(rec), 30);
    EXPECT_EQ(other->get_record_by_geom_id(3, kind, rec), XrGeomCursor::NOT_FOUND);
    // An id of -1 cast to XrGid is treated like index 3 above: NOT_FOUND, with no read outside the
    // records.
    EXPECT_EQ(other->get_record_by_geom_id(static_cast<XrGid>(-1), kind, rec), XrGeomCursor::NOT_FOUND);

    XrMemoryGeomStorage empty;
    std::unique_ptr<XrGeomCursor> ec(empty.get_cursor(nullptr, 0));
    EXPECT_EQ(ec->get_record_by_rec_id(1, kind, rec), XrGeomCursor::NOT_FOUND);
}

TEST(MemoryGeomStorage, DeleteAndReplaceTheCurrentRecord)
{
    {
        std::unique_ptr<XrMemoryGeomStorage> s(storage_with({1, 2, 3}));
        std::unique_ptr<XrGeomCursor> c(s->get_cursor(nullptr, 0));
        const BYTE* rec = nullptr;
        Kind kind;
        EXPECT_EQ(c->delete_current_record(), XrGeomCursor::FAILED) << "nothing returned yet";
        c->get_next_record(rec, kind);
        // Deleting index 0 moves the records behind it up by one. The cursor has to step back with
        // them, or record 2 would be skipped.
        ASSERT_EQ(c->delete_current_record(), XrGeomCursor::OK);
        EXPECT_EQ(ids(*c), std::vector<int>({2, 3})) << "the record after the deleted one comes next";
        // After the last record: deletes it, then the one before.
        ASSERT_EQ(c->delete_current_record(), XrGeomCursor::OK);
        ASSERT_EQ(c->delete_current_record(), XrGeomCursor::OK);
        EXPECT_EQ(s->get_record_count(), 0);
    }
    {
        std::unique_ptr<XrMemoryGeomStorage> s(storage_with({1, 2, 3}));
        // The type is set so that the attempt to replace a point by a text further down is
        // refused.
        s->set_type(XrGeomStorage::StoragePoints);
        std::unique_ptr<XrGeomCursor> c(s->get_cursor(nullptr, 0));
        const BYTE* rec = nullptr;
        Kind kind;
        // Replacement acts on the record at the position, which is the one to be read next, while
        // deletion acts on the one returned last. Here 1 becomes 41, one read moves on, and then 2
        // becomes 42.
        Bytes b = point_rec(42, 0, 0);
        Bytes first = point_rec(41, 0, 0);
        // Before any record was returned: the first one.
        ASSERT_EQ(c->replace_current_record(XrGeomStorage::RecPoint, first.data(), first.size()), XrGeomCursor::OK);
        c->get_next_record(rec, kind);
        EXPECT_EQ(xr_bytes::get_i32_le(rec), 41);
        EXPECT_EQ(c->replace_current_record(XrGeomStorage::RecText, b.data(), b.size()), XrGeomCursor::KIND_REFUSED);
        ASSERT_EQ(c->replace_current_record(XrGeomStorage::RecPoint, b.data(), b.size()), XrGeomCursor::OK);
        EXPECT_EQ(ids(*c), std::vector<int>({42, 3})) << "the record at the position, the next one, was replaced";
        EXPECT_EQ(c->replace_current_record(XrGeomStorage::RecPoint, b.data(), b.size()), XrGeomCursor::FAILED)
            << "past the last record";
        // The first cursor is at its end, so a new one is needed to see the whole list.
        std::unique_ptr<XrGeomCursor> again(s->get_cursor(nullptr, 0));
        EXPECT_EQ(ids(*again), std::vector<int>({41, 42, 3}));
    }
}

// A data source handing out a storage's cursors; a polygon record read from
// one is closed, unless the polygon is kept as it was (open here).
// A record put in at a place moves those behind it up; ids are shifted in
// place from a record on (a negative start is the first record).
TEST(MemoryGeomStorage, InsertAtAPlaceAndShiftIds)
{
    std::unique_ptr<XrMemoryGeomStorage> s(storage_with({10, 20}));
    const Bytes five = point_rec(5, 5, 5);
    // The place is an index before which the record goes. From {10, 20} the three calls give {5,
    // 10, 20}, then {5, 10, 15, 20}, and at place 4, which equals the count, the record is
    // appended.
    EXPECT_TRUE(s->insert_record(0, XrGeomStorage::RecPoint, five.data(), five.size()));
    const Bytes fifteen = point_rec(15, 15, 15);
    EXPECT_TRUE(s->insert_record(2, XrGeomStorage::RecPoint, fifteen.data(), fifteen.size()));
    const Bytes last = point_rec(40, 40, 40);
    EXPECT_TRUE(s->insert_record(4, XrGeomStorage::RecPoint, last.data(), last.size()));
    // The storage now holds five records, so 5 would be the last valid place and 6 is refused.
    EXPECT_FALSE(s->insert_record(6, XrGeomStorage::RecPoint, last.data(), last.size())) << "past the end";
    EXPECT_FALSE(s->insert_record(-1, XrGeomStorage::RecPoint, last.data(), last.size()));
    std::unique_ptr<XrGeomCursor> c(s->get_cursor(nullptr, 0));
    EXPECT_EQ(ids(*c), std::vector<int>({5, 10, 15, 20, 40}));
    // The first argument is an index, not an id: records 0 and 1 keep their ids, and those from
    // index 2 on gain 100.
    s->add_to_ids(2, 100);
    c.reset(s->get_cursor(nullptr, 0));
    EXPECT_EQ(ids(*c), std::vector<int>({5, 10, 115, 120, 140}));
    s->add_to_ids(-3, -5);
    c.reset(s->get_cursor(nullptr, 0));
    EXPECT_EQ(ids(*c), std::vector<int>({0, 5, 110, 115, 135}));

    XrMemoryGeomStorage typed;
    typed.set_type(XrGeomStorage::StoragePoints);
    // Inserting obeys the storage's type just as adding does, and a refused insert leaves the
    // count at 0.
    EXPECT_FALSE(typed.insert_record(0, XrGeomStorage::RecText, five.data(), five.size())) << "another kind";
    EXPECT_EQ(typed.get_record_count(), 0);
}

TEST(MemoryGeomStorage, PolygonReadThroughADataSource)
{
    struct Source : XrDataSource {
        XrMemoryGeomStorage storage;
        XrGeomCursor* get_cursor(const XrRectangle* rect, int scale) override
        {
            return storage.get_cursor(rect, scale);
        }
    } source;
    // The ring repeats its first point at the end. That point is kept whether the polygon is read
    // as closed or open, so the count is 4 in both passes.
    const std::vector<XrPoint> ring = {XrPoint(0, 0), XrPoint(10, 0), XrPoint(10, 10), XrPoint(0, 0)};
    add(source.storage, XrGeomStorage::RecPolygon, poly_rec(7, ring, 5));
    // The call goes through the base class reference, so the overridden get_cursor is the one that
    // runs.
    XrDataSource& data = source;
    for (const bool keep_open : {false, true}) {
        std::unique_ptr<XrGeomCursor> c(data.get_cursor(nullptr, 0));
        const BYTE* rec = nullptr;
        Kind kind;
        ASSERT_EQ(c->get_next_record(rec, kind), XrGeomCursor::OK);
        // The polygon starts open and with a stray point. A count of 4 rather than 5 afterwards
        // shows that reading empties it first.
        XrPolygon poly(true);
        poly.add_point(XrPoint(99, 99)); // emptied first
        ASSERT_TRUE(poly.read_from_cursor(kind, rec, c.get(), keep_open));
        EXPECT_EQ(poly.is_open(), keep_open);
        EXPECT_EQ(poly.get_type(), 5);
        ASSERT_EQ(poly.get_point_count(), 4);
        XrPoint p;
        poly.get_point(2, p);
        EXPECT_EQ(p, XrPoint(10, 10));
    }
}

TEST(MemoryGeomStorage, FindRecordById)
{
    XrMemoryGeomStorage s;
    add(s, XrGeomStorage::RecPoint, point_rec(1, 0, 0));
    // This record has the wanted id 5 and comes before the text, but its kind number is 0, so the
    // search has to pass it and stop at the text.
    add(s, static_cast<Kind>(0), point_rec(5, 0, 0));
    add(s, XrGeomStorage::RecText, point_rec(5, 0, 0, 1, 0, "x"));
    add(s, XrGeomStorage::RecPolygon, poly_rec(6, {XrPoint(0, 0), XrPoint(1, 1)}));
    std::unique_ptr<XrGeomCursor> c(s.get_cursor(nullptr, 0));
    const BYTE* rec = nullptr;
    Kind kind;
    // Each search goes on from where the last one stopped. After 5 at index 2 and 6 at index 3,
    // the record with id 1 at index 0 is out of reach.
    ASSERT_EQ(c->find_record_by_id(5, kind, rec), XrGeomCursor::OK);
    EXPECT_EQ(kind, XrGeomStorage::RecText) << "records of other kinds are passed over";
    ASSERT_EQ(c->find_record_by_id(6, kind, rec), XrGeomCursor::OK);
    EXPECT_EQ(kind, XrGeomStorage::RecPolygon);
    EXPECT_EQ(c->find_record_by_id(1, kind, rec), XrGeomCursor::NOT_FOUND) << "it reads on, not from the start";
}

TEST(AggregateGeomStorage, ScaleLimits)
{
    // A member is left out when the query's scale is beyond its limit. Member 3 has the limit
    // 10000 and is read at 9999 but not at 20000. Member 2 has the default limit, which lies
    // between the 20000 and 60000 used here. Member 1 has 0, which means no limit.
    struct Case {
        int scale;
        std::vector<int> ids;
    } cases[] = {{20000, {1, 2}}, {0, {1, 2, 3}}, {60000, {1}}, {9999, {1, 2, 3}}};
    for (const Case& c : cases) {
        XrAggregateGeomStorage agg;
        agg.add_storage(storage_with({1}), 0);
        agg.add_storage(storage_with({2}));
        agg.add_storage(storage_with({3}), 10000);
        std::unique_ptr<XrGeomCursor> cur(agg.get_cursor(nullptr, c.scale));
        EXPECT_EQ(ids(*cur), c.ids) << c.scale;
    }
}

TEST(AggregateGeomStorage, AggregateIds)
{
    XrAggregateGeomStorage agg;
    agg.add_storage(storage_with({100, 101}));
    agg.add_storage(storage_with({200}));
    std::unique_ptr<XrGeomCursor> c(agg.get_cursor(nullptr, 0));
    const BYTE* rec = nullptr;
    Kind kind;
    XrGid gid = 0;
    EXPECT_FALSE(c->get_current_record_geom_id(gid));
    // Ids are registered when they are asked for, not when a record is read, and they start at 1.
    // Record 100 gets 1; record 101 is read without asking; record 200 therefore gets 2.
    c->get_next_record(rec, kind);
    ASSERT_TRUE(c->get_current_record_geom_id(gid));
    EXPECT_EQ(gid, 1u);
    c->get_next_record(rec, kind);
    c->get_next_record(rec, kind);
    ASSERT_TRUE(c->get_current_record_geom_id(gid));
    EXPECT_EQ(gid, 2u);
    int member_id = 0, member = 0;
    // A registered id leads back to the member's position in the aggregate and the record's id
    // inside that member: member 1, its record 0.
    ASSERT_TRUE(agg.lookup_id(2, member_id, member));
    EXPECT_EQ(member, 1);
    EXPECT_EQ(member_id, 0);

    // The registrations belong to the aggregate, so a cursor that did not hand the ids out can
    // resolve them.
    std::unique_ptr<XrGeomCursor> other(agg.get_cursor(nullptr, 0));
    ASSERT_EQ(other->get_record_by_geom_id(1, kind, rec), XrGeomCursor::OK);
    EXPECT_EQ(xr_bytes::get_i32_le(rec), 100);
    ASSERT_EQ(other->get_record_by_geom_id(2, kind, rec), XrGeomCursor::OK);
    EXPECT_EQ(xr_bytes::get_i32_le(rec), 200);
    // The ring holds the latest ID_RING_SIZE registrations. That many new ones push out the ids
    // given before, and an old id then fails instead of leading to another record.
    for (int i = 0; i < XrAggregateGeomStorage::ID_RING_SIZE; ++i)
        agg.register_id(0, 0);
    EXPECT_FALSE(agg.lookup_id(1, member_id, member)) << "older than 210 registrations";
    EXPECT_EQ(other->get_record_by_geom_id(1, kind, rec), XrGeomCursor::FAILED);

    // With a single member nothing is registered: id 1 is the member's own index 1, which holds
    // record 8.
    XrAggregateGeomStorage one;
    one.add_storage(storage_with({7, 8}));
    std::unique_ptr<XrGeomCursor> oc(one.get_cursor(nullptr, 0));
    ASSERT_EQ(oc->get_record_by_geom_id(1, kind, rec), XrGeomCursor::OK) << "one member: its own ids";
    EXPECT_EQ(xr_bytes::get_i32_le(rec), 8);
}

TEST(AggregateGeomStorage, ItemsRecordsAndForwarding)
{
    XrAggregateGeomStorage agg;
    // The aggregate takes the members; a and b stay views of them.
    auto a_owned = storage_with({1, 2});
    auto b_owned = storage_with({3, 4});
    // The plain pointers must be taken before the moves below, since the unique_ptrs are null
    // afterwards.
    XrMemoryGeomStorage* a = a_owned.get();
    XrMemoryGeomStorage* b = b_owned.get();
    agg.add_storage(std::move(a_owned));
    Bytes rec_bytes = point_rec(9, 0, 0);
    EXPECT_EQ(agg.add_record(XrGeomStorage::RecPoint, rec_bytes.data(), rec_bytes.size()), XrGeomStorage::OK)
        << "one member takes the record";
    agg.add_storage(std::move(b_owned));
    // With two members the aggregate has no rule for which one should take the record, so adding
    // fails.
    EXPECT_EQ(agg.add_record(XrGeomStorage::RecPoint, rec_bytes.data(), rec_bytes.size()), XrGeomStorage::FAILED);

    std::unique_ptr<XrGeomCursor> c(agg.get_cursor(nullptr, 0));
    const BYTE* rec = nullptr;
    Kind kind;
    // Member a now holds 1, 2 and 9, so the fourth record read is the first of member b, with id
    // 3.
    for (int i = 0; i < 4; ++i)
        c->get_next_record(rec, kind);
    EXPECT_EQ(xr_bytes::get_i32_le(rec), 3);
    std::unique_ptr<XrMapItem> item(c->get_current_map_item());
    ASSERT_NE(item, nullptr);
    XrString text;
    ASSERT_TRUE(item->get_id_string(text));
    EXPECT_STREQ(text.c_str(), L"3");
    int id = 0, x = 0, y = 0;
    short type = 0, aux = 0;
    const BYTE* attributes = nullptr;
    EXPECT_TRUE(c->get_pt(rec, id, x, y, type, aux, attributes)) << "the member cursor decodes";
    EXPECT_EQ(c->delete_current_record(), XrGeomCursor::OK);
    EXPECT_EQ(b->get_record_count(), 1);

    std::unique_ptr<XrGeomCursor> other(agg.get_cursor(nullptr, 0));
    // The item names a member and an index, not a record id. After the deletion the same item
    // leads to the record that moved up into that index.
    ASSERT_EQ(other->get_record(item.get(), kind, rec), XrGeomCursor::OK);
    EXPECT_EQ(xr_bytes::get_i32_le(rec), 4) << "index 0 of member b now holds record 4";
    ASSERT_EQ(other->get_record_by_rec_id(9, kind, rec), XrGeomCursor::OK);
    // An unknown record id gives FAILED from an aggregate, where a memory storage's own cursor
    // gives NOT_FOUND.
    EXPECT_EQ(other->get_record_by_rec_id(77, kind, rec), XrGeomCursor::FAILED);

    agg.remove_storage(b);
    EXPECT_EQ(agg.get_member_count(), 1);
    EXPECT_EQ(other->get_record(item.get(), kind, rec), XrGeomCursor::FAILED) << "the member is gone";
    EXPECT_EQ(agg.clear(), XrGeomStorage::OK);
    EXPECT_EQ(a->get_record_count(), 0);
}

namespace {

// Sets the box directly, so the union can be tested without any records.
class BoxStorage : public XrMemoryGeomStorage {
public:
    explicit BoxStorage(const XrRectangle& box) { bounding_box = box; }
};

} // namespace

TEST(AggregateGeomStorage, BoundingBoxUnion)
{
    XrAggregateGeomStorage agg;
    // Left and right are both 5, so this box has no width and counts as empty. It must not pull
    // the union towards (5, 5).
    agg.add_storage(std::make_unique<BoxStorage>(XrRectangle(5, 5, 5, 9)));
    agg.add_storage(std::make_unique<BoxStorage>(XrRectangle(10, 10, 20, 20)));
    EXPECT_EQ(agg.get_bounding_box(), XrRectangle(10, 10, 20, 20)) << "an empty first box is replaced";
    // The union takes the smaller left and top and the larger right and bottom: -5 and 10, 20 and
    // 30.
    agg.add_storage(std::make_unique<BoxStorage>(XrRectangle(-5, 15, 0, 30)));
    EXPECT_EQ(agg.get_bounding_box(), XrRectangle(-5, 10, 20, 30));
}

TEST(GeomStorageRevision, EveryChangeAReaderMustSeeMakesItGrow)
{
    // Each step changes what a cursor reads; the revision of the storage
    // and of the aggregate holding it must both move on.
    auto owned = std::make_unique<XrMemoryGeomStorage>();
    // The pointer is taken before the first step moves the unique_ptr into the aggregate. The
    // later steps change the member through it.
    XrMemoryGeomStorage* member = owned.get();
    XrAggregateGeomStorage aggregate;
    // member_changes is false for the steps that add and remove the member. For those only the
    // aggregate's revision is compared, and the member is not read at all.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool member_changes;
    };
    const Bytes line = poly_rec(1, {{0, 0}, {10, 0}});
    // The steps must run in this order and only once. Replacing and removing need the record added
    // before them, the deletion through a cursor needs the one added through the aggregate, and
    // the first step moves the member away. At "cleared" the member is already empty, and the
    // revision must grow even so.
    const std::vector<Step> steps = {
        {"member added", [&] { aggregate.add_storage(std::move(owned), 0); }, false},
        {"record added", [&] { add(*member, XrGeomStorage::RecPolyline, line); }, true},
        {"record replaced",
         [&] { EXPECT_TRUE(member->replace_record(0, XrGeomStorage::RecPolyline, line.data(), line.size())); }, true},
        {"record removed", [&] { EXPECT_TRUE(member->remove_record(0)); }, true},
        {"record added through the aggregate", [&] { add(aggregate, XrGeomStorage::RecPolyline, line); }, true},
        {"current record deleted through a cursor",
         [&] {
             std::unique_ptr<XrGeomCursor> c(aggregate.get_cursor(nullptr, 0));
             const BYTE* rec = nullptr;
             Kind kind;
             ASSERT_EQ(c->get_next_record(rec, kind), XrGeomCursor::OK);
             EXPECT_EQ(c->delete_current_record(), XrGeomCursor::OK);
         },
         true},
        {"cleared", [&] { EXPECT_EQ(aggregate.clear(), XrGeomStorage::OK); }, true},
        {"kind set", [&] { member->set_type(XrGeomStorage::StoragePolylines); }, true},
        {"member removed", [&] { aggregate.remove_storage(member); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::uint64_t before = aggregate.get_revision();
        const std::uint64_t member_before = step.member_changes ? member->get_revision() : 0;
        step.change();
        EXPECT_GT(aggregate.get_revision(), before);
        if (step.member_changes) {
            EXPECT_GT(member->get_revision(), member_before);
        }
    }
    // Reading changes nothing.
    const std::uint64_t now = aggregate.get_revision();
    std::unique_ptr<XrGeomCursor> c(aggregate.get_cursor(nullptr, 0));
    ids(*c);
    EXPECT_EQ(aggregate.get_revision(), now);
}
