/*
 * Exercises the geometry storages that read compressed buckets hanging on a tree of nodes, from a
 * plain file and from a heap file, together with the cache that keeps unpacked buckets. Items from
 * a seeded generator are written to a file, read back through cursors and compared with a simple
 * filter over the same items. Further helpers find nodes and buckets in the raw bytes, so that a
 * test can alter one field and expect the cursor to report FAILED. A storage uses either a cache
 * passed to it or a default one shared by all; tests of the shared one empty it first and compare
 * counters as differences, since its state outlives a single test.
 */
#include <functional>
#include <random>

#include <zlib.h>

#include "common/container/xr_bytearray.h"
#include "common/container/xr_bytes.h"
#include "common/db/xr_geomfilelayout.h"
#include "common/storage/xr_heapstorage.h"
#include "geom_test_util.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/heapgeom_writer.h"

namespace {

using Bytes = std::vector<BYTE>;
using Cache = XrStoredGeomStorage::XrBlockCache;

// The layer loader takes 0 as success of both stored storages.
static_assert(XrStoredGeomStorage::OPENED == 0);

// Random records in [0, extent]: polylines and polygons on even points with
// distinct neighbours (so that they come back as they were written).
std::vector<GeomItem> random_items(int n, const std::vector<int>& kinds, unsigned seed, int extent = 1000000,
                                   bool attributes = false)
{
    // The caller fixes the seed, so a set can be made again after a failure. Each value comes from
    // the same generator in turn, so one more or one fewer draw changes all the items after it.
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Halving the limits and doubling the result gives an even number inside the range: even(0,
    // 400) draws from 0 to 200 and returns 0 to 400.
    auto even = [&](int lo, int hi) { return pick(lo / 2, hi / 2) * 2; };
    std::vector<GeomItem> items;
    for (int i = 0; i < n; ++i) {
        GeomItem g;
        g.kind = kinds[pick(0, static_cast<int>(kinds.size()) - 1)];
        // Ids start at 1 and are unique, so sorting by id gives one fixed order for comparing
        // lists.
        g.id = i + 1;
        if (g.kind == XrGeomStorage::RecPoint || g.kind == XrGeomStorage::RecText) {
            g.type = pick(0, 0x3FFF);
            g.aux = pick(-32768, 32767);
            g.points.push_back(XrPoint(pick(0, extent), pick(0, extent)));
            if (g.kind == XrGeomStorage::RecText) {
                // A text's aux is expected back unsigned, a point's signed. A drawn -1 stays -1
                // for a point and becomes 65535 for a text.
                g.aux &= 0xFFFF;
                g.text = "t" + std::to_string(i);
            }
        } else {
            // Three times in four the type comes from the 21 lowest values, so many records share
            // a type; the rest are spread over 14 bits.
            g.type = pick(0, 3) == 0 ? pick(0, 0x3FFF) : pick(0, 20);
            int count = pick(2, pick(0, 5) == 0 ? 60 : 12);
            // Mostly short, some long reaching lines.
            int step = pick(0, 20) == 0 ? 40000 : 400;
            XrPoint p(even(0, extent), even(0, extent));
            g.points.push_back(p);
            for (int k = 1; k < count; ++k) {
                XrPoint q;
                // Clamping can undo a step: from (0, 0) a move by (-4, -6) ends at (0, 0) again.
                // Such a point is drawn anew, since neighbours must differ. The upper limit is
                // extent & ~1, so clamping to it keeps the coordinate even.
                do {
                    q = XrPoint(std::clamp(p.x + even(-step, step), 0, extent & ~1),
                                std::clamp(p.y + even(-step, step), 0, extent & ~1));
                } while (q == p);
                g.points.push_back(q);
                p = q;
            }
            // A polygon is written closed, with its first point repeated as the last.
            if (g.kind == XrGeomStorage::RecPolygon)
                g.points.push_back(g.points[0]);
        }
        // About one item in three gets two attribute bytes, which matches the attr_count of 2 the
        // tests set when they ask for attributes.
        if (attributes && pick(0, 2) == 0)
            g.attributes = {static_cast<BYTE>(pick(0, 255)), static_cast<BYTE>(pick(0, 255))};
        items.push_back(g);
    }
    return items;
}

// The expected answer of a query: the items that meet the rectangle, or all of them for a null
// one, sorted by id. With an attr_count of 0 the attributes are removed, because a file written
// without them cannot give them back.
std::vector<GeomItem> brute_force(const std::vector<GeomItem>& items, const XrRectangle* rect, int attr_count)
{
    std::vector<GeomItem> out;
    // Each item is copied on purpose, as its attributes may be cleared below.
    for (GeomItem g : items) {
        if (rect != nullptr && !g.meets(*rect))
            continue;
        if (attr_count == 0)
            g.attributes.clear();
        out.push_back(g);
    }
    sort_by_id(out);
    return out;
}

std::vector<GeomItem> sorted(std::vector<GeomItem> v)
{
    sort_by_id(v);
    return v;
}

// A rectangle query gives every record that meets the rectangle; besides
// those only points and texts, which come with the whole bucket they lie in.
// Returns what came, by id.
std::vector<GeomItem> expect_query(XrGeomStorage& s, const XrRectangle* rect, const std::vector<GeomItem>& items,
                                   int attr_count, const std::vector<GeomItem>* all_items = nullptr)
{
    std::vector<GeomItem> got = sorted(query(s, rect, attr_count));
    // A caller that runs many queries over one set passes the full list to save rebuilding it. It
    // must be sorted by id, because the binary search below depends on that.
    std::vector<GeomItem> all = all_items != nullptr ? *all_items : brute_force(items, nullptr, attr_count);
    std::vector<GeomItem> meeting, beside;
    for (const GeomItem& g : got)
        (rect == nullptr || g.meets(*rect) ? meeting : beside).push_back(g);
    // The comparison covers whole items, so a record with a wrong coordinate or type fails here
    // just as a missing one does.
    EXPECT_EQ(meeting, brute_force(items, rect, attr_count));
    // The list is sorted by id, so a record returned twice would stand next to its copy.
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_NE(got[i - 1].id, got[i].id) << "handed out twice";
    for (const GeomItem& g : beside) {
        EXPECT_TRUE(g.kind == XrGeomStorage::RecPoint || g.kind == XrGeomStorage::RecText) << g;
        // A record outside the rectangle must still be one that was written, equal in every
        // compared field and not only in its id.
        auto it = std::lower_bound(all.begin(), all.end(), g, [](const GeomItem& a, const GeomItem& b) { return a.id < b.id; });
        EXPECT_TRUE(it != all.end() && *it == g) << g;
    }
    return got;
}

// Node table access of a geometry file.
using xr_bytes::get_u16_le;
using xr_bytes::get_u32_le;

// Inner nodes come first in the table, and the header gives their region's size in bytes, so the
// division gives their number.
int inner_count(const Bytes& f)
{
    return static_cast<int>(get_u32_le(f.data() + xrqt::OFF_INNER_SIZE) / xrqt::INNER_NODE_SIZE);
}

int node_count(const Bytes& f)
{
    // The header's tree size covers both regions. What remains after the inner nodes is divided by
    // the leaf size, as the two kinds of node differ in length.
    int inner = inner_count(f);
    return inner + static_cast<int>((get_u32_le(f.data() + xrqt::OFF_TREE_SIZE) - inner * xrqt::INNER_NODE_SIZE) /
                                    xrqt::LEAF_NODE_SIZE);
}

// Handles count through the inner nodes and then on through the leaves. With 3 inner nodes handle
// 2 is the last of them and handle 4 the second leaf, at tree + 3 * INNER_NODE_SIZE + 1 *
// LEAF_NODE_SIZE. The tree argument is for files whose header has another length.
size_t node_at(const Bytes& f, int handle, size_t tree = xrqt::HEADER_SIZE)
{
    int inner = inner_count(f);
    return handle < inner ? tree + handle * xrqt::INNER_NODE_SIZE
                          : tree + inner * xrqt::INNER_NODE_SIZE + (handle - inner) * xrqt::LEAF_NODE_SIZE;
}

// The decompressed bucket of a node (size word of compact headers first).
Bytes read_bucket(const Bytes& f, int handle, size_t tree = xrqt::HEADER_SIZE)
{
    size_t n = node_at(f, handle, tree);
    std::uint32_t off = get_u32_le(f.data() + n + xrqt::NODE_BUCKET_OFFSET);
    std::uint32_t len = get_u16_le(f.data() + n + xrqt::NODE_BUCKET_LENGTH);
    // A length of zero marks a node without a bucket, and the offset is not followed.
    if (len == 0)
        return {};
    // The bucket begins with its unpacked size, uncompressed, in a 16-bit word. The node's length
    // counts this word too, so it is subtracted before unpacking.
    int size = get_u16_le(f.data() + off);
    Bytes raw(size);
    // EXPECT is used because this function returns a value, which the ASSERT macros do not allow.
    EXPECT_TRUE(zlib_uncompress(f.data() + off + xrqt::BUCKET_SIZE_WORD,
                                static_cast<int>(len - xrqt::BUCKET_SIZE_WORD), raw.data(), size));
    return raw;
}

// Appends a new bucket for the node (declared size: the raw size unless given).
void replace_bucket(Bytes& f, int handle, const Bytes& raw, int declared = -1)
{
    // compressBound gives the greatest size the packed data can have. After compression packed
    // holds the real size, which the length field and the final insert use.
    int packed = static_cast<int>(compressBound(static_cast<uLong>(raw.size())));
    Bytes z(packed);
    ASSERT_TRUE(zlib_compress(raw.data(), static_cast<int>(raw.size()), z.data(), packed));
    size_t n = node_at(f, handle);
    // The new bucket goes to the end of the file, so its offset is the present size and has to be
    // written before the resize. The old bucket stays where it was, with no node leading to it.
    put_u32(f, n + xrqt::NODE_BUCKET_OFFSET, static_cast<unsigned int>(f.size()));
    put_u16(f, n + xrqt::NODE_BUCKET_LENGTH, static_cast<unsigned int>(packed + xrqt::BUCKET_SIZE_WORD));
    f.resize(f.size() + xrqt::BUCKET_SIZE_WORD);
    // A declared size other than the raw one produces a size word that does not match the packed
    // data.
    put_u16(f, f.size() - xrqt::BUCKET_SIZE_WORD, static_cast<unsigned int>(declared >= 0 ? declared : raw.size()));
    f.insert(f.end(), z.begin(), z.begin() + packed);
}

} // namespace

TEST(SimpleGeomStorage, OpenChecksTheHeader)
{
    Bytes good = build_file(random_items(20, {1, 2}, 1), XrGeomFileOptions());
    // A patch overwrites the bytes from one header offset on. Numbers have their lowest byte
    // first: {0x08, 0x00, 0x01, 0x00} is 0x10008, and {0, 0, 0, 1} makes the node table 16777216
    // bytes long, far more than the file has. The empty patch shows that the unchanged file opens.
    struct Case {
        const char* what;
        size_t at;
        Bytes patch;
        bool opens;
    } cases[] = {
        {"as written", 0, {}, true},
        {"magic", 0, {'X', 'R', 'Q', 'X'}, false},
        {"version 0x10008", xrqt::OFF_VERSION, {0x08, 0x00, 0x01, 0x00}, false},
        {"version 0x10003", xrqt::OFF_VERSION, {0x03, 0x00, 0x01, 0x00}, false},
        {"kind 6", xrqt::OFF_KIND, {6, 0, 0, 0}, false},
        {"kind 0", xrqt::OFF_KIND, {0, 0, 0, 0}, false},
        {"inner region not whole nodes", xrqt::OFF_INNER_SIZE, {25, 0, 0, 0}, false},
        {"node table past the end", xrqt::OFF_TREE_SIZE, {0, 0, 0, 1}, false},
        {"aux width 3", xrqt::OFF_CODING + xrqt::coding::AUX_WIDTH, {3}, false},
        {"type width 3", xrqt::OFF_CODING + xrqt::coding::TYPE_WIDTH, {3}, false},
        {"mixed without ids", xrqt::OFF_CODING + xrqt::coding::FLAGS, {0}, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so the patches do not add up.
        Bytes f = good;
        std::copy(c.patch.begin(), c.patch.end(), f.begin() + c.at);
        std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(f));
        EXPECT_EQ(s != nullptr, c.opens) << c.what;
    }
    Bytes cut(good.begin(), good.begin() + 100);
    EXPECT_EQ(open_bytes(cut), nullptr) << "shorter than the header";

    std::unique_ptr<XrSimpleGeomStorage> mixed(open_bytes(good));
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->get_type(), XrGeomStorage::StorageMixed) << "kind 5";
    XrString text;
    // The storage has no description of its own after opening, and asking for it fails until one
    // is set.
    EXPECT_EQ(mixed->get_description(text), XrGeomStorage::FAILED);
    mixed->set_description(XrString("roads"));
    EXPECT_EQ(mixed->get_description(text), XrGeomStorage::OK);
    // Records cannot be added to this storage; they come only from the file it was opened on.
    EXPECT_EQ(mixed->add_record(XrGeomStorage::RecPoint, nullptr, 0), XrGeomStorage::NOT_SUPPORTED);
}

TEST(SimpleGeomStorage, HeaderFields)
{
    std::vector<GeomItem> items = random_items(30, {2}, 2);
    XrGeomFileOptions o;
    o.name = "pb";
    Bytes f = build_file(items, o);
    EXPECT_EQ(std::string(f.begin() + xrqt::OFF_NAME, f.begin() + xrqt::OFF_NAME + 2), "pb");
    std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(f));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->get_name().c_str(), L"pb");
    EXPECT_EQ(s->get_type(), XrGeomStorage::StoragePolylines);
    // The union starts from the first item's box. Starting from an empty box at the origin would
    // stretch the result to (0, 0).
    XrRectangle box = items[0].box();
    for (const GeomItem& g : items) {
        XrRectangle b = g.box();
        box = XrRectangle(std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
                          std::max(box.bottom, b.bottom));
    }
    EXPECT_EQ(s->get_bounding_box(), box);
}

TEST(SimpleGeomStorage, Version10004)
{
    std::vector<GeomItem> items = random_items(300, {1, 4}, 3);
    XrGeomFileOptions o;
    o.version = 0x10004;
    o.bucket_bytes = 512;
    o.name = "old";
    Bytes f = build_file(items, o);
    // This version has a shorter header, so the node table begins earlier, and the helpers need
    // that position passed to them.
    const size_t tree = xrqt::HEADER_SIZE_NO_TABLE;
    ASSERT_GT(f.size(), tree);
    EXPECT_EQ(std::string(f.begin() + xrqt::OFF_NAME_NO_TABLE, f.begin() + xrqt::OFF_NAME_NO_TABLE + 3), "old")
        << "no format table: the name at 43";
    // The root node at 85: its bucket lies behind the node table.
    EXPECT_EQ(get_u32_le(f.data() + tree) == 0 ||
                  get_u32_le(f.data() + tree) >= tree + get_u32_le(f.data() + xrqt::OFF_TREE_SIZE),
              true);
    std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(f));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->get_version(), 0x10004);
    // Buckets of 512 bytes split the 300 items over several nodes, so the query has to walk the
    // tree instead of reading a single root.
    EXPECT_GT(s->get_node_count(), 3);
    EXPECT_EQ(sorted(query(*s, nullptr)), brute_force(items, nullptr, 0));

    // A bucket of such a file starts with records, not with a size word.
    std::vector<GeomItem> one = {items[0]};
    // The first item may have been drawn as a text. Making it a point and clearing the text gives
    // a file with one record of a known kind.
    one[0].kind = XrGeomStorage::RecPoint;
    one[0].text.clear();
    Bytes g = build_file(one, o);
    Bytes raw = read_bucket(g, 0, tree);
    ASSERT_GE(raw.size(), xrqt::ID_SIZE);
    // The two highest bits of the id word hold the kind, so the mask 0x3FFFFFFF leaves the id
    // alone.
    EXPECT_EQ(get_u32_le(raw.data()) & 0x3FFFFFFF, static_cast<unsigned int>(one[0].id));
}

// The acceptance test: rectangle queries agree with a brute-force filter.
TEST(SimpleGeomStorage, RandomSetsMatchBruteForce)
{
    // The cases run from an empty file and a single record up to 40000 records in small buckets,
    // with one kind or several and with or without attributes.
    struct Case {
        int n;
        std::vector<int> kinds;
        int bucket;
        bool attributes;
    } cases[] = {
        {0, {1}, 16384, false},        {1, {2}, 16384, false},         {3, {1, 2, 3, 4}, 16384, false},
        {400, {2}, 2048, true},        {3000, {1, 2, 3, 4}, 4096, true}, {40000, {2, 3}, 1024, false},
        {20000, {1}, 65533, false},
    };
    // One cache serves all the cases in turn, so buckets of a storage that is gone must not turn
    // up in the next one.
    Cache cache(4 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<GeomItem> items = random_items(c.n, c.kinds, 10 + c.n, 1000000, c.attributes);
        XrGeomFileOptions o;
        o.bucket_bytes = c.bucket;
        o.attr_count = c.attributes ? 2 : 0;
        Bytes f = build_file(items, o);
        // Opened without a cache of its own, this storage uses the shared default one; the second
        // storage uses the cache above. Both read the same bytes.
        std::unique_ptr<XrSimpleGeomStorage> plain(open_bytes(f));
        std::unique_ptr<XrSimpleGeomStorage> cached(open_bytes(f, &cache));
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(cached, nullptr);
        if (c.n == 40000) {
            EXPECT_GT(plain->get_node_count(), 500) << "many nodes";
        }
        std::mt19937 rng(c.n);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // Three fixed rectangles come first: one over the whole range, one that is a single point,
        // and one entirely outside it.
        std::vector<XrRectangle> rects = {XrRectangle(0, 0, 1000000, 1000000), XrRectangle(500000, 500000, 500000, 500000),
                                          XrRectangle(-10, -10, -1, -1)};
        for (int q = 0; q < 12; ++q) {
            int w = pick(0, 2) == 0 ? pick(0, 300000) : pick(0, 20000);
            int x = pick(-1000, 1000000), y = pick(-1000, 1000000);
            // The height is three fifths of the width, so a width of 20000 gives 12000. The corner
            // may be negative or the far side beyond 1000000, so rectangles reaching over the
            // border are tried as well.
            rects.push_back(XrRectangle(x, y, x + w, y + w * 3 / 5));
        }
        const std::vector<GeomItem> all = brute_force(items, nullptr, o.attr_count);
        EXPECT_EQ(sorted(query(*plain, nullptr, o.attr_count)), all);
        for (const XrRectangle& r : rects) {
            SCOPED_TRACE(testing::Message() << r.left << "," << r.top << " " << r.right << "," << r.bottom);
            std::vector<GeomItem> got = expect_query(*plain, &r, items, o.attr_count, &all);
            // Both storages must return the same list, including the points outside the rectangle
            // that come along with their bucket.
            EXPECT_EQ(sorted(query(*cached, &r, o.attr_count)), got) << "through the block cache";
        }
    }
    // Without a hit the comparison above would not have tested any cached bucket.
    EXPECT_GT(cache.get_hits(), 0);
}

TEST(SimpleGeomStorage, QueryEdgesCount)
{
    std::vector<GeomItem> items = {
        {XrGeomStorage::RecPolyline, 1, 1, 0, {XrPoint(100, 100), XrPoint(200, 200)}, "", {}},
        {XrGeomStorage::RecPoint, 2, 1, 0, {XrPoint(50, 50)}, "", {}},
    };
    std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(build_file(items, XrGeomFileOptions())));
    ASSERT_NE(s, nullptr);
    // One bucket: its point comes whatever the rectangle, the polyline only
    // when its box meets the rectangle.
    struct Case {
        // Touching counts as meeting. The polyline's box reaches from 100 to 200, so a rectangle
        // starting at (200, 200) finds it and one starting at x = 201 does not. The rectangle
        // (150, 0) to (160, 100) touches only its upper edge at y = 100 and finds it too.
        XrRectangle rect;
        std::vector<int> ids;
    } cases[] = {
        {XrRectangle(200, 200, 300, 300), {1, 2}}, {XrRectangle(201, 100, 300, 300), {2}},
        {XrRectangle(0, 0, 50, 50), {2}},          {XrRectangle(51, 51, 99, 99), {2}},
        {XrRectangle(150, 0, 160, 100), {1, 2}},   {XrRectangle(0, 0, 1000, 1000), {1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        for (const GeomItem& g : sorted(query(*s, &c.rect)))
            got.push_back(g.id);
        EXPECT_EQ(got, c.ids) << c.rect.left << "," << c.rect.top;
    }

    // Points of nodes whose boxes miss the rectangle stay out.
    std::vector<GeomItem> clusters;
    // Even numbers lie in the west at x from 0 to 398, odd ones in the east from 900001 on, so a
    // node box around one group stays far from the other.
    for (int i = 0; i < 400; ++i)
        clusters.push_back({XrGeomStorage::RecPoint, 100 + i, 1, 0, {XrPoint(i % 2 == 0 ? i : 900000 + i, 1000)}, "", {}});
    XrGeomFileOptions o;
    o.bucket_bytes = 1024;
    s = open_bytes(build_file(clusters, o));
    ASSERT_NE(s, nullptr);
    XrRectangle west(0, 0, 100, 2000);
    std::vector<GeomItem> got = query(*s, &west);
    // The even x from 0 to 100 are 51 points inside the rectangle. More may come from the same
    // buckets, but none from the eastern group.
    EXPECT_GE(got.size(), 51u);
    for (const GeomItem& g : got)
        EXPECT_LT(g.points[0].x, 500000) << g;
    expect_query(*s, &west, clusters, 0);
}

TEST(SimpleGeomStorage, GeomIdsItemsAndRecords)
{
    std::vector<GeomItem> items = random_items(3000, {1, 2, 3, 4}, 5);
    XrGeomFileOptions o;
    o.bucket_bytes = 1024;
    std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(build_file(items, o)));
    // The same bytes are opened a second time with the last argument true, which makes the storage
    // report polylines only.
    std::unique_ptr<XrSimpleGeomStorage> lines(open_bytes(build_file(items, o), nullptr, true));
    ASSERT_NE(s, nullptr);
    std::unique_ptr<XrGeomCursor> walk(s->get_cursor(nullptr, 0));
    std::unique_ptr<XrGeomCursor> other(s->get_cursor(nullptr, 0));
    std::unique_ptr<XrGeomCursor> poly(lines->get_cursor(nullptr, 0));
    const BYTE* rec = nullptr;
    XrGeomStorage::XrRecordType kind;
    XrGid gid = 0;
    EXPECT_FALSE(walk->get_current_record_geom_id(gid));
    EXPECT_EQ(walk->get_current_map_item(), nullptr);
    // This value matches no real handle, so the first record counts as the start of a new bucket.
    size_t last_bucket = ~size_t(0);
    int count = 0;
    while (walk->get_next_record(rec, kind) == XrGeomCursor::OK) {
        GeomItem g = decode(*walk, rec, kind, 0);
        ASSERT_TRUE(walk->get_current_record_geom_id(gid));
        std::unique_ptr<XrMapItem> item(walk->get_current_map_item());
        auto* hi = dynamic_cast<XrStoredGeomStorageCursor::XrHeapGeomStorageMapItem*>(item.get());
        ASSERT_NE(hi, nullptr);
        // The id has the node's handle in the upper 16 bits and the record's offset in its bucket
        // in the lower 16. Handle 3 with offset 40 gives 3 * 65536 + 40 = 196648.
        EXPECT_EQ(gid, hi->bucket_handle << 16 | static_cast<unsigned int>(hi->record_offset));
        if (hi->bucket_handle != last_bucket) {
            EXPECT_EQ(hi->record_offset, 0) << "a bucket's first record";
            last_bucket = hi->bucket_handle;
        }
        // Every 7th record is read back by id and by item, from another cursor.
        if (++count % 7 != 0)
            continue;
        // The lookups use a second cursor so that walk keeps its place, although each lookup may
        // load a different bucket.
        const BYTE* again = nullptr;
        XrGeomStorage::XrRecordType again_kind;
        ASSERT_EQ(other->get_record_by_geom_id(gid, again_kind, again), XrGeomCursor::OK);
        EXPECT_EQ(decode(*other, again, again_kind, 0), g);
        ASSERT_EQ(other->get_record(item.get(), again_kind, again), XrGeomCursor::OK);
        EXPECT_EQ(again_kind, kind);
        ASSERT_EQ(poly->get_record_by_geom_id(gid, again_kind, again), XrGeomCursor::OK);
        EXPECT_EQ(again_kind, XrGeomStorage::RecPolyline) << "a polyline-only storage says so for every record";
        // One less than a valid offset falls inside the record before, and the lookup must notice
        // it. At offset 0 the subtraction would borrow from the handle and name another node, so
        // that case is left out.
        if (hi->record_offset > 0) {
            EXPECT_EQ(other->get_record_by_geom_id(gid - 1, again_kind, again), XrGeomCursor::FAILED)
                << "not the start of a record";
        }
    }
    EXPECT_EQ(count, 3000) << "the walk goes on after the other cursors loaded other buckets";
    // The upper half is the handle 0xFFFF, which this file's node table does not reach.
    EXPECT_EQ(other->get_record_by_geom_id(0xFFFF0000u, kind, rec), XrGeomCursor::FAILED) << "no such node";
    // A plain map item carries no handle and offset, so the cursor has to recognise its class
    // before using it.
    XrMapItem foreign;
    EXPECT_EQ(other->get_record(&foreign, kind, rec), XrGeomCursor::FAILED);
    EXPECT_EQ(other->get_record(nullptr, kind, rec), XrGeomCursor::FAILED);
    XrPoint centre;
    EXPECT_EQ(other->get_approximated_point_for_geom_id(static_cast<int>(gid), centre), XrGeomCursor::OK);
    EXPECT_EQ(other->get_approximated_point_for_geom_id(0x7FFF0000, centre), XrGeomCursor::FAILED);
}

// Handing records out leaves the buffered bucket as read: a second pass
// over the same (cached or shared) bucket sees the same kinds.
TEST(SimpleGeomStorage, SecondPassSeesTheSameKinds)
{
    std::vector<GeomItem> items = random_items(200, {1, 2, 3, 4}, 6);
    Bytes f = build_file(items, XrGeomFileOptions());
    Cache cache(1 << 20);
    // The cast gives both list elements one pointer type; a bare nullptr next to &cache would keep
    // the list's type from being deduced. The null entry stands for the shared default cache.
    for (Cache* c : {static_cast<Cache*>(nullptr), &cache}) {
        std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(f, c));
        std::vector<GeomItem> first = query(*s, nullptr);
        std::vector<GeomItem> second = query(*s, nullptr);
        // The lists are compared unsorted, so the order of the records has to repeat as well.
        EXPECT_EQ(first, second);
        EXPECT_EQ(sorted(first), brute_force(items, nullptr, 0));
    }
}

TEST(SimpleGeomStorage, InterleavedCursors)
{
    std::vector<GeomItem> a = random_items(2000, {2}, 7);
    std::vector<GeomItem> b = random_items(2000, {1, 4}, 8);
    XrGeomFileOptions o;
    o.bucket_bytes = 1024;
    std::unique_ptr<XrSimpleGeomStorage> sa(open_bytes(build_file(a, o)));
    std::unique_ptr<XrSimpleGeomStorage> sb(open_bytes(build_file(b, o)));
    std::unique_ptr<XrGeomCursor> ca(sa->get_cursor(nullptr, 0));
    std::unique_ptr<XrGeomCursor> cb(sb->get_cursor(nullptr, 0));
    std::vector<GeomItem> got_a, got_b;
    bool more_a = true, more_b = true;
    // The cursors take turns record by record, so each is in the middle of a bucket while the
    // other loads one. Each condition stores whether the read succeeded and stops asking a cursor
    // that has ended, while the longer walk goes on.
    while (more_a || more_b) {
        const BYTE* rec = nullptr;
        XrGeomStorage::XrRecordType kind;
        if (more_a && (more_a = ca->get_next_record(rec, kind) == XrGeomCursor::OK))
            got_a.push_back(decode(*ca, rec, kind, 0));
        if (more_b && (more_b = cb->get_next_record(rec, kind) == XrGeomCursor::OK))
            got_b.push_back(decode(*cb, rec, kind, 0));
    }
    EXPECT_EQ(sorted(got_a), brute_force(a, nullptr, 0));
    EXPECT_EQ(sorted(got_b), brute_force(b, nullptr, 0));
}

TEST(SimpleGeomStorage, SkipGroup)
{
    // Three polylines with a format-table header, then two with full ones.
    std::vector<GeomItem> items;
    for (int i = 0; i < 3; ++i)
        items.push_back({XrGeomStorage::RecPolyline, i + 1, 2, 0, {XrPoint(i * 10, 0), XrPoint(i * 10 + 4, 4)}, "", {}});
    for (int i = 0; i < 2; ++i) {
        GeomItem g{XrGeomStorage::RecPolyline, 10 + i, 2, 0, {}, "", {}};
        for (int k = 0; k < 20; ++k)
            g.points.push_back(XrPoint(k * 2000, i * 100));
        items.push_back(g);
    }
    std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(build_file(items, XrGeomFileOptions())));
    // Reads all ids and calls skip_group once, after the given number of records. With 0 it is not
    // called at all, because the list has at least one entry when the sizes are compared.
    auto first_ids = [&](int skip_after) {
        std::unique_ptr<XrGeomCursor> c(s->get_cursor(nullptr, 0));
        std::vector<int> out;
        const BYTE* rec = nullptr;
        XrGeomStorage::XrRecordType kind;
        while (c->get_next_record(rec, kind) == XrGeomCursor::OK) {
            out.push_back(decode(*c, rec, kind, 0).id);
            if (static_cast<int>(out.size()) == skip_after)
                c->skip_group();
        }
        return out;
    };
    EXPECT_EQ(first_ids(0), (std::vector<int>{1, 2, 3, 10, 11}));
    EXPECT_EQ(first_ids(1), (std::vector<int>{1, 10, 11})) << "to the full headers";
    EXPECT_EQ(first_ids(4), (std::vector<int>{1, 2, 3, 10})) << "to the bucket's end";
}

TEST(SimpleGeomStorage, FreeMemoryReloadsTheTree)
{
    std::vector<GeomItem> items = random_items(3000, {1, 2}, 9);
    XrGeomFileOptions o;
    o.bucket_bytes = 1024;
    Cache cache(1 << 20);
    std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(build_file(items, o), &cache));
    std::unique_ptr<XrGeomCursor> c(s->get_cursor(nullptr, 0));
    std::vector<GeomItem> got;
    const BYTE* rec = nullptr;
    XrGeomStorage::XrRecordType kind;
    while (c->get_next_record(rec, kind) == XrGeomCursor::OK) {
        got.push_back(decode(*c, rec, kind, 0));
        // With 3000 records this happens six times in the middle of the walk. The cursor has to
        // load the tree and its bucket again and go on behind the record it returned last, without
        // repeating or losing any.
        if (got.size() % 500 == 0) {
            s->free_memory();
            EXPECT_EQ(cache.get_block_count(), 0);
        }
    }
    EXPECT_EQ(sorted(got), brute_force(items, nullptr, 0));
}

TEST(SimpleGeomStorage, LargeBucketsNeedNoFixedBuffer)
{
    // One bucket of nearly 64 KiB (beyond the old 45000-byte buffer).
    std::vector<GeomItem> items = random_items(4000, {1}, 11);
    XrGeomFileOptions o;
    // The node's length field has 16 bits and includes the 2-byte size word: 65533 + 2 = 65535,
    // the greatest value it can hold.
    o.bucket_bytes = 65533;
    Bytes f = build_file(items, o);
    ASSERT_EQ(node_count(f), 1);
    EXPECT_GT(read_bucket(f, 0).size(), 45000u);
    std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(f));
    EXPECT_EQ(sorted(query(*s, nullptr)), brute_force(items, nullptr, 0));
}

// Damaged files give FAILED, never a crash or an endless walk.
TEST(SimpleGeomStorage, DamagedBuckets)
{
    // The two polylines start at the same point, so the writer stores the second one's start as a
    // reference back to the first record. That reference is what several cases below alter.
    std::vector<GeomItem> items = {
        {XrGeomStorage::RecPolyline, 1, 200, 0, {XrPoint(100, 100), XrPoint(110, 100)}, "", {}},
        {XrGeomStorage::RecPolyline, 2, 200, 0, {XrPoint(100, 100), XrPoint(90, 90)}, "", {}},
        {XrGeomStorage::RecText, 3, 1, 0, {XrPoint(5, 5)}, "abc", {}},
    };
    XrGeomFileOptions o;
    o.format_table = false;
    const Bytes good = build_file(items, o);
    const Bytes raw = read_bucket(good, 0);
    ASSERT_GT(raw.size(), 20u);
    // The second polyline (id 2, kind bits 1) shares the first one's point.
    const Bytes id2 = {2, 0, 0, 0x40};
    // The id and kind bits form one word, 0x40000002, stored lowest byte first. Searching for
    // those four bytes finds where the second record begins.
    const size_t second = std::search(raw.begin(), raw.end(), id2.begin(), id2.end()) - raw.begin();
    ASSERT_LT(second, raw.size());
    // These checks pin down the layout the damage relies on. If the writer changed it, the test
    // would stop here instead of altering other bytes.
    ASSERT_EQ(raw[second + 4] & 0xC0, 0xC0);
    // The bucket begins with a 2-byte word for the compact headers, so the first record starts at
    // 2 and its length is second - 2. The byte at second + 7 holds the distance back to the first
    // record, which is the same number.
    const int first_len = static_cast<int>(second - 2);
    ASSERT_EQ(raw[second + 7], first_len);

    // damage alters the unpacked bucket before it is compressed again, so the packed data itself
    // stays valid and the fault is met while decoding records. declared sets a false size word; -1
    // keeps the real size.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int declared;
    } cases[] = {
        {"back reference 0", [&](Bytes& r) { r[second + 7] = 0; }, -1},
        {"back reference before the bucket", [&](Bytes& r) { r[second + 7] = 200; }, -1},
        {"back reference into a record", [&](Bytes& r) { r[second + 7] = static_cast<BYTE>(first_len - 1); }, -1},
        {"text without its end", [&](Bytes& r) { r.back() = 'x'; }, -1},
        {"a record cut by the end", [&](Bytes& r) { r.pop_back(); r.pop_back(); }, -1},
        {"compact headers past the end", [&](Bytes& r) { r[0] = 0xFF; r[1] = 0xFF; }, -1},
        {"the size word lies", [&](Bytes&) {}, 4000},
        {"an empty bucket of 1 byte", [&](Bytes& r) { r.resize(1); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = good;
        Bytes r = raw;
        c.damage(r);
        replace_bucket(f, 0, r, c.declared);
        std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(f));
        ASSERT_NE(s, nullptr);
        XrGeomCursor::Status status = XrGeomCursor::OK;
        // The status reports how the walk ended. It must be FAILED and not END, so a caller can
        // tell a broken bucket from a finished one.
        query(*s, nullptr, 0, &status);
        EXPECT_EQ(status, XrGeomCursor::FAILED);
        std::unique_ptr<XrGeomCursor> c2(s->get_cursor(nullptr, 0));
        const BYTE* rec = nullptr;
        XrGeomStorage::XrRecordType kind;
        // The handle is 0 here, so the id equals the offset of the second record. Reading that
        // record directly must fail just as the walk does.
        EXPECT_EQ(c2->get_record_by_geom_id(static_cast<XrGid>(first_len), kind, rec), XrGeomCursor::FAILED);
    }
    // A bucket beyond the end of the file (a file cut short) is found when
    // the file opens.
    Bytes f = good;
    // Only three bytes of the file remain behind this offset, fewer than the bucket needs.
    put_u32(f, node_at(f, 0) + xrqt::NODE_BUCKET_OFFSET, static_cast<unsigned int>(f.size() - 3));
    EXPECT_EQ(open_bytes(f), nullptr);
}

TEST(SimpleGeomStorage, DamagedNodeTables)
{
    XrGeomFileOptions o;
    o.bucket_bytes = 256;
    const Bytes good = build_file(random_items(2000, {1}, 12), o);
    // The search below needs an inner node other than the root that has an inner child, so the
    // tree must be deep enough.
    ASSERT_GT(inner_count(good), 3);
    // An inner node with an inner child: make the child point back at it.
    int parent = -1, child = -1, slot = -1;
    for (int h = 1; h < inner_count(good) && parent < 0; ++h) { // 0 cannot be named as a child
        for (int q = 0; q < 4; ++q) {
            // Each inner node keeps four children as 16-bit handles. A handle below the number of
            // inner nodes is an inner node itself.
            int c = static_cast<int>(get_u16_le(good.data() + node_at(good, h) + xrqt::INNER_CHILDREN + 2 * q));
            if (c > 0 && c < inner_count(good)) {
                parent = h;
                child = c;
                slot = q;
                break;
            }
        }
    }
    ASSERT_GE(child, 0);
    // Each case writes one wrong handle into the node table. Following the first without a check
    // would go round forever, and the second would return the same records twice.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"a cycle",
         [&](Bytes& f) { put_u16(f, node_at(f, child) + xrqt::INNER_CHILDREN, static_cast<unsigned int>(parent)); }},
        {"a node met twice",
         [&](Bytes& f) {
             // The slot next to the child's own, wrapping from 3 to 0, is pointed at the same
             // child.
             put_u16(f, node_at(f, parent) + xrqt::INNER_CHILDREN + 2 * ((slot + 1) % 4),
                     static_cast<unsigned int>(child));
         }},
        {"a child beyond the table",
         [&](Bytes& f) { put_u16(f, node_at(f, parent) + xrqt::INNER_CHILDREN + 2 * slot, 0xFFFF); }},
        {"a leaf with a bad parent",
         [&](Bytes& f) { put_u16(f, node_at(f, node_count(f) - 1) + xrqt::LEAF_PARENT, 0x7FFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = good;
        c.damage(f);
        std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(f));
        // Opening succeeds, since the links between nodes are not checked then. The walk is what
        // has to find the fault.
        ASSERT_NE(s, nullptr);
        XrGeomCursor::Status status = XrGeomCursor::OK;
        query(*s, nullptr, 0, &status);
        EXPECT_EQ(status, XrGeomCursor::FAILED);
    }
}

TEST(BlockCache, LeastRecentlyUsedEviction)
{
    const int MiB = 1 << 20;
    Cache cache(4 * MiB);
    // The owner is only an address that serves as part of the key; any object will do.
    const void* owner = &cache;
    auto block = [](int n) { return std::make_unique<BYTE[]>(n); };
    // Four blocks of half a MiB fill half of the budget, so nothing has been evicted yet.
    for (std::uint32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(cache.insert_block(owner, i, 10, block(MiB / 2), MiB / 2, nullptr, 0));
    EXPECT_EQ(cache.get_used(), 2 * MiB);
    // Blocks 0 and 2 used again: 1 and 3 are now the oldest.
    ASSERT_NE(cache.find_block(owner, 0, 10), nullptr);
    ASSERT_NE(cache.find_block(owner, 2, 10), nullptr);
    EXPECT_EQ(cache.find_block(owner, 2, 11), nullptr) << "all three keys";
    // The used total must end below 4 MiB. With the new block it would be 5; dropping 1 gives 4.5
    // and dropping 3 gives exactly 4, which is not yet below, so block 0 goes as well and 3.5
    // remain. Block 2 stays because it was used after block 0.
    ASSERT_TRUE(cache.insert_block(owner, 9, 10, block(3 * MiB), 3 * MiB, nullptr, 0));
    EXPECT_LT(cache.get_used(), 4 * MiB);
    EXPECT_EQ(cache.get_used(), 3 * MiB + MiB / 2) << "the evictions stop below the budget";
    EXPECT_EQ(cache.find_block(owner, 1, 10), nullptr);
    EXPECT_EQ(cache.find_block(owner, 3, 10), nullptr);
    EXPECT_EQ(cache.find_block(owner, 0, 10), nullptr);
    EXPECT_NE(cache.find_block(owner, 2, 10), nullptr) << "the most recently used small block stays";

    EXPECT_FALSE(cache.insert_block(owner, 9, 10, block(16), 16, nullptr, 0)) << "already cached";
    // A block as large as the whole budget cannot stay below it even in an empty cache, so it is
    // refused.
    EXPECT_FALSE(cache.insert_block(owner, 20, 10, block(4 * MiB), 4 * MiB, nullptr, 0)) << "never fits";
    cache.drop_storage(owner);
    EXPECT_EQ(cache.get_block_count(), 0);
    EXPECT_EQ(cache.get_used(), 0);
}

TEST(BlockCache, AgeingDropsBlocksNotUsedSinceTheLastRound)
{
    Cache cache(1 << 20);
    const void* owner = &cache;
    // Each block comes with a side table whose size is passed separately.
    for (std::uint32_t i = 0; i < 3; ++i)
        cache.insert_block(owner, i, 1, std::make_unique<BYTE[]>(10), 10, std::make_unique<XrGeomSideEntry[]>(1),
                           sizeof(XrGeomSideEntry));
    for (int i = 0; i < 3; ++i)
        cache.age(false); // first round: sets the threshold only
    EXPECT_EQ(cache.get_block_count(), 3);
    // Finding a block counts as using it. This marks block 1 as used after the ageing above, which
    // blocks 0 and 2 are not.
    cache.find_block(owner, 1, 1);
    for (int i = 0; i < 30; ++i)
        cache.age(true);
    EXPECT_EQ(cache.get_block_count(), 1);
    EXPECT_NE(cache.find_block(owner, 1, 1), nullptr);
    // A smaller budget acts at once on the blocks already held, without waiting for the next
    // insert.
    cache.set_budget(100);
    EXPECT_EQ(cache.get_block_count(), 0);
    EXPECT_EQ(cache.get_budget(), 100);
}

// Storages made without a cache share the small default one: a bucket read
// again comes from it with the same records, and it never holds more than
// its budget, however many buckets a pass reads.
TEST(DefaultBlockCache, RepeatedQueriesReadCachedBucketsWithinTheBudget)
{
    struct Case {
        const char* what;
        int n;
        int bucket;
        bool all_fit; // the whole file fits within the budget
    } cases[] = {
        {"a small map", 3000, 1024, true},
        {"a map larger than the budget", 40000, 4096, false},
    };
    // This cache is shared by all storages opened without one, also those of other tests, so it is
    // emptied before each case.
    Cache& cache = XrStoredGeomStorage::default_cache();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cache.drop_all();
        std::vector<GeomItem> items = random_items(c.n, {1, 2, 3, 4}, 31 + c.n);
        XrGeomFileOptions o;
        o.bucket_bytes = c.bucket;
        std::unique_ptr<XrSimpleGeomStorage> s(open_bytes(build_file(items, o)));
        ASSERT_NE(s, nullptr);
        const std::vector<GeomItem> all = brute_force(items, nullptr, 0);
        EXPECT_EQ(sorted(query(*s, nullptr)), all) << "first pass";
        EXPECT_GT(cache.get_block_count(), 0);
        EXPECT_LE(cache.get_used(), XrStoredGeomStorage::DEFAULT_CACHE_BYTES);
        // drop_all is not relied on to reset the counters. The test notes their values and looks
        // only at the growth during the second pass.
        const long long hits = cache.get_hits(), lookups = cache.get_lookups();
        EXPECT_EQ(sorted(query(*s, nullptr)), all) << "second pass";
        EXPECT_LE(cache.get_used(), XrStoredGeomStorage::DEFAULT_CACHE_BYTES);
        EXPECT_GT(cache.get_hits(), hits) << "the second pass reads cached buckets";
        // When the whole file fits, each lookup of the second pass must be a hit. When it does
        // not, some buckets were evicted and have to be read again, so the hits grow by less than
        // the lookups.
        if (c.all_fit)
            EXPECT_EQ(cache.get_hits() - hits, cache.get_lookups() - lookups) << "every bucket";
        else
            EXPECT_LT(cache.get_hits() - hits, cache.get_lookups() - lookups) << "not all fit";
        s.reset();
        EXPECT_EQ(cache.get_block_count(), 0) << "a closed storage leaves nothing behind";
    }
}

// A storage opened again over other bytes, or another storage in place of a
// closed one, reads its own buckets, never the cached ones of before: both
// maps have buckets at the same offsets and of the same lengths.
TEST(DefaultBlockCache, ReopenedOrReplacedMapsReadTheirOwnBuckets)
{
    std::vector<GeomItem> old_items = random_items(3000, {2}, 41), new_items = old_items;
    // Flipping the lowest bit turns type 4 into 5 and 5 into 4, so each record differs from its
    // old self while the number of records and points stays the same.
    for (GeomItem& g : new_items)
        g.type ^= 1;
    XrGeomFileOptions o;
    o.bucket_bytes = 1024;
    // Stored, not compressed: buckets of one size in both files.
    o.zlib_level = 0;
    o.format_table = false;
    const Bytes old_file = build_file(old_items, o), new_file = build_file(new_items, o);
    // The test depends on this: only files of one size with different content let an outdated
    // cached bucket pass for the right one.
    ASSERT_EQ(old_file.size(), new_file.size());
    ASSERT_NE(old_file, new_file);
    const std::vector<GeomItem> want = brute_force(new_items, nullptr, 0);
    for (bool reopen : {true, false}) {
        SCOPED_TRACE(reopen ? "reopened" : "replaced");
        XrStoredGeomStorage::default_cache().drop_all();
        // The accessor reads from this vector, which must therefore outlive the storage and keep
        // its address. Its bytes are exchanged below while the first storage is still open.
        Bytes bytes = old_file;
        auto acc = std::make_unique<XrMemoryStorageAccessor>(true, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                                             false);
        auto s = std::make_unique<XrSimpleGeomStorage>(acc.release(), false, false, nullptr);
        ASSERT_EQ(s->open(), XrStoredGeomStorage::OPENED);
        EXPECT_EQ(sorted(query(*s, nullptr)), brute_force(old_items, nullptr, 0));
        // The files have equal sizes, so the copy fills the vector exactly and does not reallocate
        // it.
        std::copy(new_file.begin(), new_file.end(), bytes.begin());
        // Opening the same storage again keeps the owner the cache knows, so open() itself has to
        // discard the buckets cached before.
        if (reopen) {
            ASSERT_EQ(s->open(), XrStoredGeomStorage::OPENED);
        } else {
            // The old storage is destroyed before the new one is made, and the allocator may give
            // the new one the same address. An owner pointer alone would not tell them apart, so
            // the old buckets must leave the cache with the old storage.
            s.reset();
            acc = std::make_unique<XrMemoryStorageAccessor>(true, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                                            false);
            s = std::make_unique<XrSimpleGeomStorage>(acc.release(), false, false, nullptr);
            ASSERT_EQ(s->open(), XrStoredGeomStorage::OPENED);
        }
        EXPECT_EQ(sorted(query(*s, nullptr)), want);
    }
}

// Heap storages key their cached buckets by block: buckets of one size stay
// apart, and the memory notifier's call empties the storage's share.
TEST(DefaultBlockCache, HeapBucketsOfOneSizeStayApart)
{
    XrTempRoot root;
    const std::string path = root.dir() + "/layer.heap";
    std::vector<GeomItem> items = random_items(3000, {1, 2}, 43, 1000000);
    XrGeomFileOptions o;
    o.bucket_bytes = 1024;
    {
        RecordSet set(items);
        std::string error;
        ASSERT_TRUE(write_heap_geom(path, set.records, o, error)) << error;
    }
    // Ownership goes down the chain: the heap storage takes the accessor and the geometry storage
    // takes the heap, hence the release() calls.
    auto acc = std::make_unique<XrFileStorageAccessor>();
    ASSERT_TRUE(acc->open(XrString(path.c_str()), true));
    auto heap = std::make_unique<XrHeapStorage>(0);
    heap->set_storage_accessor(acc.release());
    ASSERT_EQ(heap->open(false), XrHeapStorage::OK);
    Cache& cache = XrStoredGeomStorage::default_cache();
    cache.drop_all();
    XrHeapGeomStorage s(heap.release(), false, false);
    ASSERT_EQ(s.open(), XrHeapGeomStorage::OPENED);
    const std::vector<GeomItem> all = brute_force(items, nullptr, 0);
    // The first pass fills the cache and the second reads from it. Buckets confused with one
    // another would give wrong records in the second pass.
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(sorted(query(s, nullptr)), all) << "pass " << pass;
    EXPECT_GT(cache.get_hits(), 0);
    EXPECT_GT(cache.get_block_count(), 1);
    // Freed buckets are not lost: the query at the end loads them from the heap again.
    s.free_memory();
    EXPECT_EQ(cache.get_block_count(), 0);
    EXPECT_EQ(sorted(query(s, nullptr)), all) << "after the memory notifier's call";
}

TEST(HeapGeomStorage, WrittenAndRead)
{
    XrTempRoot root;
    std::string path = root.dir() + "/layer.heap";
    std::vector<GeomItem> items = random_items(3000, {1, 2, 3, 4}, 13, 1000000, true);
    XrGeomFileOptions o;
    o.name = "poi";
    o.bucket_bytes = 2048;
    o.attr_count = 2;
    {
        RecordSet set(items);
        std::string error;
        ASSERT_TRUE(write_heap_geom(path, set.records, o, error)) << error;
    }
    // Opens the written file anew and hands back the outcome through result. The lambda returns
    // the storage, so it can use only EXPECT, and the caller asserts on the result.
    auto open = [&](int& result) {
        auto acc = std::make_unique<XrFileStorageAccessor>();
        EXPECT_TRUE(acc->open(XrString(path.c_str()), true));
        auto heap = std::make_unique<XrHeapStorage>(0);
        heap->set_storage_accessor(acc.release());
        EXPECT_EQ(heap->open(false), XrHeapStorage::OK);
        auto s = std::make_unique<XrHeapGeomStorage>(heap.release(), false, false);
        result = s->open();
        return s;
    };
    int result = 0;
    std::unique_ptr<XrHeapGeomStorage> s = open(result);
    ASSERT_EQ(result, XrHeapGeomStorage::OPENED);
    EXPECT_TRUE(s->is_open());
    XrString name;
    // The name written into the heap serves as the description, so unlike the plain file storage
    // nothing has to be set first.
    ASSERT_EQ(s->get_description(name), XrGeomStorage::OK);
    EXPECT_STREQ(name.c_str(), L"poi");
    EXPECT_EQ(s->get_type(), XrGeomStorage::StorageMixed);
    EXPECT_EQ(sorted(query(*s, nullptr, 2)), brute_force(items, nullptr, 2));
    for (const XrRectangle& r : {XrRectangle(0, 0, 300000, 200000), XrRectangle(400000, 100000, 420000, 600000)})
        expect_query(*s, &r, items, 2);
    std::unique_ptr<XrGeomCursor> c(s->get_cursor(nullptr, 0));
    const BYTE* rec = nullptr;
    XrGeomStorage::XrRecordType kind;
    ASSERT_EQ(c->get_next_record(rec, kind), XrGeomCursor::OK);
    GeomItem first = decode(*c, rec, kind, 2);
    XrGid gid = 0;
    ASSERT_TRUE(c->get_current_record_geom_id(gid));
    std::unique_ptr<XrGeomCursor> other(s->get_cursor(nullptr, 0));
    ASSERT_EQ(other->get_record_by_geom_id(gid, kind, rec), XrGeomCursor::OK);
    EXPECT_EQ(decode(*other, rec, kind, 2), first);
    XrPoint p;
    // The id is valid, as the read above shows. Approximating a point from it is simply not
    // offered by this storage, while the plain file storage does offer it.
    EXPECT_EQ(other->get_approximated_point_for_geom_id(static_cast<int>(gid), p), XrGeomCursor::NOT_SUPPORTED);
}

TEST(HeapGeomStorage, FailedOpenIsVisible)
{
    XrTempRoot root;
    std::string path = root.dir() + "/plain.heap";
    {
        auto acc = std::make_unique<XrFileStorageAccessor>();
        ASSERT_TRUE(acc->create(XrString(path.c_str())));
        // The heap lives only inside this block, so it is destroyed before the same file is opened
        // for reading below.
        XrHeapStorage heap(0);
        heap.set_storage_accessor(acc.release());
        ASSERT_EQ(heap.open(true), XrHeapStorage::OK);
        unsigned int id = 0;
        ASSERT_EQ(heap.allocate_block(30, &id), XrHeapStorage::OK);
        // The four letters are followed by the bytes of a version that is not accepted. The rest
        // of the array is zero, as C++ fills what an initializer leaves out.
        BYTE junk[30] = {'X', 'R', 'Q', 'T', 9, 9, 9, 9};
        heap.write_block_data(id, 0, 30, junk);
        // The geometry storage is to find this block as the heap's root, so its content has to be
        // judged and refused on opening.
        heap.set_root(id);
    }
    auto acc = std::make_unique<XrFileStorageAccessor>();
    ASSERT_TRUE(acc->open(XrString(path.c_str()), true));
    auto heap = std::make_unique<XrHeapStorage>(0);
    heap->set_storage_accessor(acc.release());
    ASSERT_EQ(heap->open(false), XrHeapStorage::OK);
    XrHeapGeomStorage s(heap.release(), false, false);
    EXPECT_EQ(s.open(), XrHeapGeomStorage::OPEN_FAILED) << "a bad version";
    EXPECT_FALSE(s.is_open());
    XrGeomCursor::Status status = XrGeomCursor::OK;
    // A storage that did not open behaves like an empty one: the cursor ends at once with END and
    // not with FAILED, so a caller has to check the result of open() or is_open().
    EXPECT_TRUE(query(s, nullptr, 0, &status).empty());
    EXPECT_EQ(status, XrGeomCursor::END);
    // A missing heap is reported by open() in the same way as a bad one.
    XrHeapGeomStorage none(nullptr, false, false);
    EXPECT_EQ(none.open(), XrHeapGeomStorage::OPEN_FAILED);
}
