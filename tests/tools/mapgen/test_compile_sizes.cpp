// The map compiler's files sized to what the map holds: a map without areas,
// places, numbers or POIs carries no empty fixed-size tables, and the
// navigator's readers take from it what they took from the fixed-size files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/db/xr_geomfilelayout.h"
#include "common/db/xr_simplegeomstorage.h"
#include "common/misc/xr_text.h"
#include "common/misc/xr_unicodeutil.h"
#include "common/storage/xr_storageaccessor.h"
#include "support/xr_temp_root.h"
#include "tools/mapgen/compile_osm.h"
#include "tools/mapgen/unicode_binmap.h"
#include "tools/mapgen/xr_osm_text_test.h"

namespace fs = std::filesystem;

namespace {

// The geometry files that a map of roads alone leaves without records.
const char* const EMPTY_GEOMETRY[] = {"areas.qt", "labels.qt", "pc.qt", "pb.qt", "numbers.qt", "pois.qt"};

// One street of three nodes and nothing else.
OsmText one_street()
{
    OsmText o;
    o.node(1, 0, 0);
    o.node(2, 300, 0);
    o.node(3, 600, 100);
    o.way(100, {1, 2, 3}, {{"highway", "residential"}, {"name", "Long Street"}});
    return o;
}

// A park and a town beside the street: areas.qt and the place files hold records.
OsmText street_with_park()
{
    OsmText o = one_street();
    o.node(10, 100, 50);
    o.node(11, 200, 50);
    o.node(12, 200, 150);
    o.node(13, 100, 150);
    o.way(200, {10, 11, 12, 13, 10}, {{"leisure", "park"}});
    o.node(20, 300, 200, {{"place", "town"}, {"name", "Alpha"}});
    return o;
}

std::vector<BYTE> file_bytes(const std::string& path)
{
    const std::string s = XrTempRoot::read_file(path);
    return std::vector<BYTE>(s.begin(), s.end());
}

std::uint32_t u32_at(const std::vector<BYTE>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A geometry storage over file bytes.
std::unique_ptr<XrSimpleGeomStorage> open_geometry(std::vector<BYTE>& bytes)
{
    auto accessor = std::make_unique<XrMemoryStorageAccessor>(true, bytes.data(),
                                                              static_cast<std::uint32_t>(bytes.size()), false);
    auto storage = std::make_unique<XrSimpleGeomStorage>(std::move(accessor), false, false, nullptr);
    if (storage->open() != XrStoredGeomStorage::OPENED)
        return nullptr;
    return storage;
}

int record_count(XrSimpleGeomStorage& storage)
{
    std::unique_ptr<XrGeomCursor> cursor(storage.get_cursor(nullptr, 0));
    if (!cursor)
        return -1;
    int n = 0;
    const BYTE* data = nullptr;
    XrGeomStorage::XrRecordType type;
    while (cursor->get_next_record(data, type) == XrGeomCursor::OK)
        ++n;
    return n;
}

class CompileSizes : public ::testing::Test {
protected:
    std::string compile(const OsmText& osm, const std::string& name)
    {
        const std::string in = root.write_file("/in/" + name + ".osm", osm.text());
        const std::string out = root.dir() + "/out/" + name;
        fs::create_directories(root.dir() + "/out");
        XrCompileOptions options;
        options.name = "Sizes";
        XrCompileStats stats;
        std::string error;
        if (!xr_compile_osm_file(in, out, options, stats, error)) {
            ADD_FAILURE() << error;
            return std::string();
        }
        return out;
    }

    XrTempRoot root;
};

TEST_F(CompileSizes, FilesWithoutContentCarryNoFixedTables)
{
    const std::string dir = compile(one_street(), "street");
    ASSERT_FALSE(dir.empty());
    // The character tables are the navigator's own: not written.
    EXPECT_FALSE(fs::exists(dir + "/unicode.binmap"));
    // A geometry file without records: its header without the format table
    // and the root node.
    for (const char* f : EMPTY_GEOMETRY) {
        const std::vector<BYTE> bytes = file_bytes(dir + "/" + f);
        EXPECT_EQ(bytes.size(), xrqt::HEADER_SIZE_NO_TABLE + xrqt::INNER_NODE_SIZE) << f;
        ASSERT_GE(bytes.size(), xrqt::PROLOGUE_SIZE) << f;
        EXPECT_EQ(u32_at(bytes, xrqt::OFF_VERSION), xrqt::VERSION_MIN) << f;
    }
    // One with records keeps its table.
    const std::string full = compile(street_with_park(), "park");
    ASSERT_FALSE(full.empty());
    for (const char* f : {"areas.qt", "labels.qt", "pc.qt", "pb.qt"}) {
        const std::vector<BYTE> bytes = file_bytes(full + "/" + f);
        ASSERT_GT(bytes.size(), xrqt::HEADER_SIZE) << f;
        EXPECT_EQ(u32_at(bytes, xrqt::OFF_VERSION), xrqt::VERSION_MAX) << f;
    }
}

// Without the file the navigator takes the tables built into it, the same
// as those of the file the compiler wrote before.
TEST_F(CompileSizes, CharacterTablesReadAsFromTheWrittenFile)
{
    const std::string dir = compile(one_street(), "street");
    ASSERT_FALSE(dir.empty());
    XrUnicodeUtil from_folder;
    EXPECT_FALSE(from_folder.read_table_bin(XrString((dir + "/unicode.binmap").c_str()).c_str()));
    XrUnicodeUtil from_file;
    const std::vector<BYTE> written = built_in_unicode_binmap();
    ASSERT_TRUE(from_file.load_table_data(written.data(), written.size()));
    for (unsigned int c = 1; c < 0x10000; ++c) {
        const TCHAR t = static_cast<TCHAR>(c);
        ASSERT_EQ(from_folder.fold_char(t), from_file.fold_char(t)) << c;
        ASSERT_EQ(from_folder.to_upper(t), from_file.to_upper(t)) << c;
        ASSERT_EQ(from_folder.to_lower(t), from_file.to_lower(t)) << c;
    }
}

// An empty geometry file reads as the one with a table of zeros did: the
// same kind, name, coding and box, and no records.
TEST_F(CompileSizes, EmptyGeometryFilesReadAsWithTheTable)
{
    const std::string dir = compile(one_street(), "street");
    ASSERT_FALSE(dir.empty());
    for (const char* f : EMPTY_GEOMETRY) {
        std::vector<BYTE> now = file_bytes(dir + "/" + f);
        ASSERT_EQ(now.size(), xrqt::HEADER_SIZE_NO_TABLE + xrqt::INNER_NODE_SIZE) << f;
        // The file as written with the table: the last version and 64 words
        // of 0 (no polyline to code) before the name; the node table moves along.
        std::vector<BYTE> before(now.begin(), now.begin() + xrqt::OFF_FORMAT_TABLE);
        before[xrqt::OFF_VERSION] = static_cast<BYTE>(xrqt::VERSION_MAX & 0xFF);
        before.insert(before.end(), 2 * xrqt::FORMAT_TABLE_WORDS, 0);
        before.insert(before.end(), now.begin() + xrqt::OFF_NAME_NO_TABLE, now.end());
        std::unique_ptr<XrSimpleGeomStorage> a = open_geometry(now), b = open_geometry(before);
        ASSERT_TRUE(a && b) << f;
        EXPECT_EQ(a->get_type(), b->get_type()) << f;
        EXPECT_TRUE(a->get_name() == b->get_name()) << f << ": " << xr_utf8(a->get_name());
        EXPECT_EQ(a->has_ids(), b->has_ids()) << f;
        EXPECT_EQ(a->has_three_byte_coords(), b->has_three_byte_coords()) << f;
        EXPECT_EQ(a->get_type_width(), b->get_type_width()) << f;
        EXPECT_EQ(a->get_default_type(), b->get_default_type()) << f;
        EXPECT_EQ(a->get_aux_width(), b->get_aux_width()) << f;
        EXPECT_EQ(a->get_default_aux(), b->get_default_aux()) << f;
        EXPECT_EQ(a->get_attr_count(), b->get_attr_count()) << f;
        const XrRectangle ra = a->get_bounding_box(), rb = b->get_bounding_box();
        EXPECT_TRUE(ra.left == rb.left && ra.top == rb.top && ra.right == rb.right && ra.bottom == rb.bottom) << f;
        EXPECT_EQ(record_count(*a), 0) << f;
        EXPECT_EQ(record_count(*b), 0) << f;
    }
}

} // namespace
