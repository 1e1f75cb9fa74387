// The traffic tables from the compiler's lean records: the path table from
// location records kept in three lists (with the paths kept or made one at a
// time), the location table from locations without values, each the table
// made from the full records.
#include <gtest/gtest.h>

#include <vector>

#include "tools/mapgen/tmc_writer.h"

namespace {

// Checks that leaner inputs to the traffic table writers give, byte for byte, the file made from
// the full records. The helper turns locations that each own their entries into three lists, where
// location i has the entries from first[i] up to but not including first[i + 1]; first is thus one
// longer than keys, and just {0} for no locations. The tests build both forms from the same data
// and compare whole files, so a difference shows only that the two ways disagree, not which is
// wrong.
TmcPathRecords flat(const std::vector<TmcPathLocationDef>& locations)
{
    TmcPathRecords r;
    r.first.push_back(0);
    for (const TmcPathLocationDef& l : locations) {
        r.keys.push_back(l.key);
        r.entries.insert(r.entries.end(), l.entries.begin(), l.entries.end());
        r.first.push_back(static_cast<std::uint32_t>(r.entries.size()));
    }
    return r;
}

TEST(TmcPathRecords, SameTableAsEntriesPerLocation)
{
    std::vector<TmcPathDef> paths(7);
    for (std::uint32_t i = 0; i < paths.size(); ++i) {
        paths[i].edges = {0x10000 + i, 0x80020000 + i};
        paths[i].points = {{0, 1000 + static_cast<std::int32_t>(i), -5}, {1, 2000, 7}, {2, -3000, 9}};
    }
    std::vector<TmcPathLocationDef> many;
    for (std::uint32_t code = 1; code <= 300; ++code) {
        TmcPathLocationDef l{(1u << 16) | code, {}};
        // Codes take 0 to 3 entries in turn, so empty locations lie among filled ones and repeat
        // an offset in first. Code 6 gets two entries, both on path 6; code % 7 stays inside the
        // seven paths.
        for (std::uint16_t k = 0; k < code % 4; ++k)
            l.entries.push_back(TmcPathEntryDef{static_cast<std::uint16_t>(code % 7), k, k});
        many.push_back(l);
    }
    const struct {
        const char* name;
        std::uint32_t buckets;
        std::vector<TmcPathLocationDef> locations;
    } cases[] = {
        {"no locations", 1, {}},
        {"a location without entries", 3, {{(1u << 16) | 5, {}}}},
        {"one location, three entries", 2, {{(2u << 16) | 9, {{0, 0, 0}, {3, 1, 1}, {6, 2, 2}}}}},
        {"many locations over many buckets", 37, many},
    };
    // The same paths made one at a time.
    auto path_of = [&](std::size_t id, TmcPathDef& p) {
        // Assigning replaces whatever p held, so a p used again keeps nothing of an earlier path.
        p.edges.assign(paths[id].edges.begin(), paths[id].edges.end());
        p.points.assign(paths[id].points.begin(), paths[id].points.end());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> full = tmc_paths_file(c.buckets, c.locations, paths);
        EXPECT_EQ(tmc_listed_paths_file(c.buckets, flat(c.locations), paths), full);
        EXPECT_EQ(tmc_listed_paths_file(c.buckets, flat(c.locations), paths.size(), path_of), full);
    }
}

TEST(TmcLocationAt, SameTableAsLocationsWithoutValues)
{
    std::vector<TmcLocationDef> with_values;
    std::vector<TmcLocationAt> plain;
    for (std::uint32_t code = 1; code <= 200; ++code) {
        // x runs from -89023 at code 1 to 105400 at code 200, so both signs are covered; y is
        // negated after the cast because code is unsigned.
        const std::int32_t x = static_cast<std::int32_t>(code * 977) - 90000, y = -static_cast<std::int32_t>(code * 31);
        with_values.push_back(TmcLocationDef{(3u << 16) | code, {}, x, y});
        plain.push_back(TmcLocationAt{(3u << 16) | code, x, y});
    }
    for (std::uint32_t buckets : {1u, 8u, 26u})
        EXPECT_EQ(tmc_plain_locations_file(buckets, plain), tmc_locations_file(buckets, with_values)) << buckets;
}

} // namespace
