// The address database writer that lets go of its streets' segments and
// road records as it lays them out writes the same file as the one that
// keeps them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/mapgen/addr_writer.h"

namespace {

// Streets with segments over several blocks, some linked to another, a
// street with none that links to another, names repeated in a block, and a
// road record for every segment: added after its street, or (roads_first)
// all added first and their streets set as the streets are added.
void fill(XrAddrWriter& w, bool roads_first = false)
{
    const std::uint32_t county = w.add_county("Town##");
    if (roads_first) {
        std::uint32_t gid = 0;
        for (int i = 0; i < 300; ++i)
            for (int k = 0; k < 1 + i % 7; ++k, gid += 0x20)
                w.add_road(gid, -1);
    }
    size_t road = 0;
    std::uint32_t next_gid = 0;
    for (int i = 0; i < 300; ++i) {
        XrAddrStreetDef s;
        s.name = "Street " + std::to_string(i % 120);
        s.county = county;
        // Some link to the first street (their roads' records name it
        // before 6.3).
        s.link = i % 10 == 3 ? 0 : -1;
        for (int k = 0; k < 1 + i % 7; ++k) {
            XrAddrSegmentDef g;
            g.gid = next_gid;
            next_gid += 0x20;
            g.numbers = k % 3 != 2;
            g.left_from = 1 + 2 * k;
            g.left_to = 9 + 2 * k;
            g.right_from = 2 + 2 * k;
            g.right_to = 10 + 2 * k;
            g.right_mixed = k % 4 == 1;
            s.segments.push_back(g);
        }
        const int index = w.add_street(s);
        for (const XrAddrSegmentDef& g : s.segments) {
            if (!roads_first)
                w.add_road(g.gid, index);
            else
                w.set_road_street(road, index);
            ++road;
        }
    }
    XrAddrStreetDef linked;
    linked.name = "Alias Street";
    linked.county = county;
    linked.gid = 0;
    linked.link = 5;
    w.add_street(linked);
    w.add_road(next_gid, -1);
}

} // namespace

TEST(AddrWriterRelease, LettingGoOfTheStreetsAsTheyAreLaidOutWritesTheSameFile)
{
    const std::pair<unsigned int, unsigned int> versions[] = {{6, 3}, {6, 2}, {6, 1}, {6, 0}};
    for (const auto& [major, minor] : versions) {
        SCOPED_TRACE(std::to_string(major) + "." + std::to_string(minor));
        XrAddrFileOptions o;
        o.major = major;
        o.minor = minor;
        o.block_size = 1024;
        o.languages = {'e' | 'n' << 8 | 'g' << 16};
        XrAddrWriter kept(o), released(o);
        fill(kept);
        fill(released);
        std::vector<BYTE> kept_bytes, released_bytes;
        std::string error;
        ASSERT_TRUE(kept.build(kept_bytes, error)) << error;
        ASSERT_TRUE(released.build_releasing(released_bytes, error)) << error;
        EXPECT_GT(kept.get_block_count(), 4u);
        EXPECT_EQ(released_bytes, kept_bytes);
        EXPECT_EQ(released.get_block_count(), kept.get_block_count());
        for (int i = 0; i < kept.get_street_count(); ++i)
            EXPECT_EQ(released.get_street_position(i), kept.get_street_position(i)) << "street " << i;
    }
}

TEST(AddrWriterRelease, RoadsAddedBeforeTheirStreetsWriteTheSameFile)
{
    XrAddrFileOptions o;
    o.block_size = 1024;
    o.languages = {'e' | 'n' << 8 | 'g' << 16};
    XrAddrWriter after(o), before(o);
    fill(after);
    fill(before, true);
    std::vector<BYTE> after_bytes, before_bytes;
    std::string error;
    ASSERT_TRUE(after.build_releasing(after_bytes, error)) << error;
    ASSERT_TRUE(before.build_releasing(before_bytes, error)) << error;
    EXPECT_EQ(before_bytes, after_bytes);
}
