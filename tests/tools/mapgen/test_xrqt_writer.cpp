// The geometry file writer's record places: the gids it reports are where a
// reader finds the records, and records renumbered once laid out stay there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "common/db/geom_test_util.h"
#include "common/db/xr_geomfilelayout.h"
#include "tools/mapgen/xrqt_writer.h"

namespace {

// Short polylines on a 60 x 60 grid, 400 map units apart: many buckets.
std::vector<GeomItem> grid_lines()
{
    std::vector<GeomItem> items;
    int id = 1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            GeomItem g;
            g.kind = XrGeomStorage::RecPolyline;
            g.id = id++;
            g.type = 3;
            g.points = {XrPoint(x * 400, y * 400), XrPoint(x * 400 + 150, y * 400 + 40 * (x % 3)),
                        XrPoint(x * 400 + 300, y * 400 + 10)};
            g.attributes = {0, 0, 0, 0};
            items.push_back(g);
        }
    return items;
}

XrGeomFileOptions with_attributes()
{
    XrGeomFileOptions o;
    o.attr_count = 4;
    o.share_first_points = false;
    o.zlib_level = 1;
    return o;
}

// Every record of the file by its gid.
std::map<XrGid, GeomItem> by_gid(const std::vector<BYTE>& bytes)
{
    std::map<XrGid, GeomItem> out;
    std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(bytes));
    EXPECT_NE(s, nullptr);
    if (!s)
        return out;
    std::unique_ptr<XrGeomCursor> c(s->get_cursor(nullptr, 0));
    const BYTE* rec = nullptr;
    XrGeomStorage::XrRecordType kind;
    while (c->get_next_record(rec, kind) == XrGeomCursor::OK) {
        XrGid gid = 0;
        EXPECT_TRUE(c->get_current_record_geom_id(gid));
        out[gid] = decode(*c, rec, kind, 4);
    }
    return out;
}

// Each record takes its own gid as id and in its attribute bytes.
void key_by_gids(const std::vector<XrGeomRec*>& records, const std::vector<XrGid>& gids)
{
    for (size_t i = 0; i < gids.size(); ++i) {
        records[i]->id = static_cast<int>(gids[i]);
        const BYTE a[4] = {BYTE(gids[i]), BYTE(gids[i] >> 8), BYTE(gids[i] >> 16), BYTE(gids[i] >> 24)};
        records[i]->set_attributes(a, 4);
    }
}

// The records of items made one at a time as the writer asks for them,
// keyed by gid once keyed() is given the gids; on_each_thread: made on the
// thread that asks (each thread's record its own), so that the writer may
// code records on several threads at once.
class MadeWhenAsked : public XrGeomRecordList {
public:
    explicit MadeWhenAsked(const std::vector<GeomItem>& items, bool on_each_thread = false)
        : items(items), on_each_thread(on_each_thread)
    {
    }
    size_t size() const override { return items.size(); }
    bool concurrent() const override { return on_each_thread; }
    XrGeomRec& at(size_t i) override
    {
        thread_local std::unique_ptr<XrGeomRec> thread_record;
        GeomItem g = items[i];
        if (!gids.empty()) {
            g.id = static_cast<int>(gids[i]);
            xr_bytes::put_u32_le(g.attributes.data(), gids[i]);
        }
        std::unique_ptr<XrGeomRec>& r = on_each_thread ? thread_record : record;
        r = make_record(g);
        ++made;
        return *r;
    }
    void key(const std::vector<XrGid>& record_gids) { gids = record_gids; }

    std::atomic<size_t> made{0};

private:
    const std::vector<GeomItem>& items;
    const bool on_each_thread;
    std::vector<XrGid> gids;
    std::unique_ptr<XrGeomRec> record;
};

// The grid's records, built once plainly.
class XrqtWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(build_xrqt(set.records, with_attributes(), bytes, error, {}, &gids)) << error; }

    const std::vector<GeomItem> items = grid_lines();
    RecordSet set{items};
    std::vector<BYTE> bytes;
    std::vector<XrGid> gids;
    std::string error;
};

} // namespace

TEST_F(XrqtWriter, GidsAreWhereTheReaderFindsTheRecords)
{
    ASSERT_EQ(gids.size(), items.size());

    const std::map<XrGid, GeomItem> found = by_gid(bytes);
    ASSERT_EQ(found.size(), items.size());
    std::map<int, int> buckets;
    for (size_t i = 0; i < items.size(); ++i) {
        auto it = found.find(gids[i]);
        ASSERT_NE(it, found.end()) << "record " << i;
        EXPECT_EQ(it->second.id, items[i].id);
        ++buckets[static_cast<int>(gids[i] >> 16)];
    }
    EXPECT_GT(buckets.size(), 4u);

    // The same records give the same bytes (the buckets are compressed side
    // by side).
    std::vector<BYTE> again;
    ASSERT_TRUE(build_xrqt(set.records, with_attributes(), again, error)) << error;
    EXPECT_EQ(again, bytes);
}

TEST_F(XrqtWriter, RecordsRenumberedOnceLaidOutKeepTheirPlaces)
{
    const std::vector<XrGid> placed = gids;
    std::vector<XrGid> seen;
    auto rekey = [&](const std::vector<XrGid>& gids, std::string&) {
        seen = gids;
        key_by_gids(set.records, gids);
        return true;
    };
    std::vector<BYTE> keyed;
    std::vector<XrGid> keyed_gids;
    ASSERT_TRUE(build_xrqt(set.records, with_attributes(), keyed, error, rekey, &keyed_gids)) << error;
    EXPECT_EQ(seen, placed);
    EXPECT_EQ(keyed_gids, placed);
    for (const auto& [gid, item] : by_gid(keyed)) {
        EXPECT_EQ(static_cast<XrGid>(item.id), gid);
        ASSERT_EQ(item.attributes.size(), 4u);
        EXPECT_EQ(xr_bytes::get_u32_le(item.attributes.data()), gid);
    }
}

TEST(XrqtWriterRenumbering, ThatMovesRecordsOrFailsStopsTheBuild)
{
    const std::vector<GeomItem> items = grid_lines();
    struct Case {
        const char* name;
        bool (*rekey)(const std::vector<XrGeomRec*>&, std::string&);
        const char* error;
    };
    const Case cases[] = {
        // A point more changes the record's size: the records after it move.
        {"grows",
         [](const std::vector<XrGeomRec*>& recs, std::string&) {
             return static_cast<XrPolypointGeomRec*>(recs[0])->add_point(XrPoint(320, 20));
         },
         "moved"},
        {"refuses",
         [](const std::vector<XrGeomRec*>&, std::string& error) {
             error = "no ids for these";
             return false;
         },
         "no ids for these"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordSet set(items);
        std::vector<BYTE> bytes;
        std::string error;
        auto rekey = [&](const std::vector<XrGid>&, std::string& err) { return c.rekey(set.records, err); };
        EXPECT_FALSE(build_xrqt(set.records, with_attributes(), bytes, error, rekey));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Made when asked, on the writer's thread or on several at once.
TEST_F(XrqtWriter, RecordsMadeWhenAskedForGiveTheSameFile)
{
    for (const bool on_each_thread : {false, true}) {
        SCOPED_TRACE(on_each_thread ? "on each thread" : "on the writer's thread");
        // Plain: the same bytes and gids as the records made beforehand.
        MadeWhenAsked plain(items, on_each_thread);
        std::vector<BYTE> plain_bytes;
        std::vector<XrGid> plain_gids;
        ASSERT_TRUE(build_xrqt(plain, with_attributes(), plain_bytes, error, {}, &plain_gids)) << error;
        EXPECT_EQ(plain_bytes, bytes);
        EXPECT_EQ(plain_gids, gids);
        EXPECT_GE(plain.made, items.size());

        // Keyed once laid out: the same file as records renumbered in place.
        RecordSet renumbered{items};
        auto rekey_set = [&](const std::vector<XrGid>& laid, std::string&) {
            key_by_gids(renumbered.records, laid);
            return true;
        };
        std::vector<BYTE> keyed;
        ASSERT_TRUE(build_xrqt(renumbered.records, with_attributes(), keyed, error, rekey_set)) << error;
        MadeWhenAsked made(items, on_each_thread);
        auto rekey_made = [&](const std::vector<XrGid>& laid, std::string&) {
            made.key(laid);
            return true;
        };
        std::vector<BYTE> made_keyed;
        ASSERT_TRUE(build_xrqt(made, with_attributes(), made_keyed, error, rekey_made)) << error;
        EXPECT_EQ(made_keyed, keyed);
        for (const auto& [gid, item] : by_gid(made_keyed))
            EXPECT_EQ(static_cast<XrGid>(item.id), gid);
    }
}

// A file that would need more nodes than it may number takes larger
// buckets, then packed ones (inner nodes filled up from their quarters);
// a reader finds every record at its gid and each query the same records.
TEST_F(XrqtWriter, MoreNodesThanAFileNumbersTakeLargerThenPackedBuckets)
{
    const int plain_nodes = open_bytes(bytes)->get_node_count();
    ASSERT_GT(plain_nodes, 4);
    const XrRectangle rects[] = {{0, 0, 23999, 23999}, {1000, 1000, 5000, 9000}, {12000, 300, 12100, 23000}};
    std::vector<std::vector<int>> plain_ids;
    {
        std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(bytes));
        for (const XrRectangle& r : rects) {
            std::vector<int> ids;
            for (const GeomItem& g : query(*s, &r, 4))
                ids.push_back(g.id);
            std::sort(ids.begin(), ids.end());
            plain_ids.push_back(ids);
        }
    }
    // Packed buckets filled by the records' largest sizes.
    int packed_nodes = 0;
    {
        XrGeomFileOptions o = with_attributes();
        o.largest_bucket_bytes = 8192;
        o.pack_buckets = true;
        std::vector<BYTE> packed;
        ASSERT_TRUE(build_xrqt(set.records, o, packed, error)) << error;
        packed_nodes = open_bytes(packed)->get_node_count();
    }
    ASSERT_GT(packed_nodes, 4);
    // Packed buckets filled by their coded sizes.
    int coded_nodes = 0;
    {
        XrGeomFileOptions o = with_attributes();
        o.largest_bucket_bytes = 8192;
        o.pack_buckets = true;
        o.coded_sizes = true;
        std::vector<BYTE> coded;
        ASSERT_TRUE(build_xrqt(set.records, o, coded, error)) << error;
        coded_nodes = open_bytes(coded)->get_node_count();
    }
    ASSERT_LT(coded_nodes, packed_nodes);
    ASSERT_GT(coded_nodes, 4);
    struct Case {
        const char* name;
        int largest_bucket_bytes;
        int max_nodes;
        const char* error; // null: builds
        int largest_coded_bucket_bytes = 0;
    };
    const Case cases[] = {
        {"larger buckets", 32768, plain_nodes - 1, nullptr},
        {"packed buckets", 8192, plain_nodes - 1, nullptr},
        {"packed by coded sizes", 8192, packed_nodes - 1, nullptr},
        {"larger buckets by coded sizes", 8192, coded_nodes - 1, nullptr, 16384},
        {"no larger buckets by coded sizes", 8192, coded_nodes - 1, " buckets of 8192 bytes)"},
        {"none fits", 32768, 1, "more records than a geometry file holds (1 buckets of 32768 bytes)"},
        {"sizes not fitted", 0, plain_nodes - 1, "too many nodes: raise the bucket size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XrGeomFileOptions o = with_attributes();
        o.largest_bucket_bytes = c.largest_bucket_bytes;
        o.max_nodes = c.max_nodes;
        o.largest_coded_bucket_bytes = c.largest_coded_bucket_bytes;
        std::vector<BYTE> fitted;
        std::vector<XrGid> fitted_gids;
        if (c.error != nullptr) {
            EXPECT_FALSE(build_xrqt(set.records, o, fitted, error, {}, &fitted_gids));
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(build_xrqt(set.records, o, fitted, error, {}, &fitted_gids)) << error;
        std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(fitted));
        ASSERT_NE(s, nullptr);
        EXPECT_LE(s->get_node_count(), c.max_nodes);
        const std::map<XrGid, GeomItem> found = by_gid(fitted);
        ASSERT_EQ(found.size(), items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            auto it = found.find(fitted_gids[i]);
            ASSERT_NE(it, found.end()) << "record " << i;
            EXPECT_EQ(it->second.id, items[i].id);
        }
        for (size_t k = 0; k < std::size(rects); ++k) {
            std::vector<int> ids;
            for (const GeomItem& g : query(*s, &rects[k], 4))
                ids.push_back(g.id);
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, plain_ids[k]) << "query " << k;
        }
    }
}

namespace {

// The decompressed size of each bucket of a file, by handle (0: empty).
std::vector<int> bucket_sizes(const std::vector<BYTE>& bytes)
{
    const std::uint32_t version = xr_bytes::get_u32_le(bytes.data() + xrqt::OFF_VERSION);
    const std::uint32_t tree_size = xr_bytes::get_u32_le(bytes.data() + xrqt::OFF_TREE_SIZE);
    const std::uint32_t inner_size = xr_bytes::get_u32_le(bytes.data() + xrqt::OFF_INNER_SIZE);
    std::vector<int> sizes;
    for (std::size_t at = xrqt::header_size(version), end = at + tree_size; at < end;) {
        const std::uint32_t offset = xr_bytes::get_u32_le(bytes.data() + at + xrqt::NODE_BUCKET_OFFSET);
        sizes.push_back(offset == 0 ? 0 : xr_bytes::get_u16_le(bytes.data() + offset));
        at += at - xrqt::header_size(version) < inner_size ? xrqt::INNER_NODE_SIZE : xrqt::LEAF_NODE_SIZE;
    }
    return sizes;
}

} // namespace

// Buckets filled by the records' coded sizes: records far from the origin
// of the bucket they fall into take more bytes than near it, and the tree
// is made again until every bucket of more than one record holds at most
// its bytes; fewer buckets than the largest sizes take, every record at its
// gid.
TEST(XrqtWriterCodedSizes, BucketsKeepTheirBytesWhereRecordsLieFarFromTheirOrigin)
{
    // 48 x 48 short lines 5 km apart: 235 km across, farther from the
    // middle than a first point's 16-bit difference reaches.
    std::vector<GeomItem> items;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            GeomItem g;
            g.kind = XrGeomStorage::RecPolyline;
            g.id = static_cast<int>(items.size()) + 1;
            g.type = 3;
            g.points = {XrPoint(x * 5000, y * 5000), XrPoint(x * 5000 + 150, y * 5000 + 40 * (x % 3)),
                        XrPoint(x * 5000 + 300, y * 5000 + 10)};
            g.attributes = {0, 0, 0, 0};
            items.push_back(g);
        }
    RecordSet set(items);
    std::string error;
    XrGeomFileOptions o = with_attributes();
    o.bucket_bytes = 1024;
    o.pack_buckets = true;
    std::vector<BYTE> largest;
    ASSERT_TRUE(build_xrqt(set.records, o, largest, error)) << error;
    o.coded_sizes = true;
    std::vector<BYTE> coded;
    std::vector<XrGid> gids;
    ASSERT_TRUE(build_xrqt(set.records, o, coded, error, {}, &gids)) << error;

    const std::vector<int> sizes = bucket_sizes(coded);
    EXPECT_LT(sizes.size(), bucket_sizes(largest).size());
    std::map<int, int> records_in;
    for (XrGid gid : gids)
        ++records_in[static_cast<int>(gid >> 16)];
    ASSERT_EQ(sizes.size(), static_cast<size_t>(open_bytes(coded)->get_node_count()));
    for (const auto& [handle, count] : records_in) {
        ASSERT_LT(static_cast<size_t>(handle), sizes.size());
        if (count > 1) {
            EXPECT_LE(sizes[static_cast<size_t>(handle)], o.bucket_bytes) << "bucket " << handle;
        }
    }
    const std::map<XrGid, GeomItem> found = by_gid(coded);
    ASSERT_EQ(found.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        auto it = found.find(gids[i]);
        ASSERT_NE(it, found.end()) << "record " << i;
        EXPECT_EQ(it->second.id, items[i].id);
        EXPECT_EQ(it->second.points, items[i].points);
    }
}
