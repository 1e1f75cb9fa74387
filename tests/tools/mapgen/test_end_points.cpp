// The numbering of the points at the ends of a road network's edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "tools/mapgen/end_points.h"

namespace {

// The point numbers of ends with the given point keys (-1: no point).
std::vector<int> numbered(const std::vector<std::int64_t>& keys)
{
    return xr_number_end_points(
        static_cast<std::uint32_t>(keys.size()), [&](std::uint32_t end) { return std::uint64_t(keys[end]); },
        [&](std::uint32_t end) { return keys[end] >= 0; });
}

struct EndPointsCase {
    const char* name;
    std::vector<std::int64_t> keys;
    std::vector<int> number;
};

TEST(EndPoints, PointsAreNumberedInTheOrderOfTheirFirstEnds)
{
    const EndPointsCase cases[] = {
        {"no ends with points", {-1, -1}, {-1, -1}},
        {"shared points", {7, 9, 9, 4, 7, 4}, {0, 1, 1, 2, 0, 2}},
        {"an edge without points", {3, 5, -1, -1, 5, 8}, {0, 1, -1, -1, 1, 2}},
        {"keys apart in the upper half only", {1ll << 32, 2ll << 32, 1ll << 32, 0}, {0, 1, 0, 2}},
    };
    for (const EndPointsCase& c : cases)
        EXPECT_EQ(numbered(c.keys), c.number) << c.name;
}

// Many ends on a grid of points, each point at several ends far apart, so
// that the table's probe runs are long: the numbers are those of a plain
// first-met numbering.
TEST(EndPoints, AGridOfSharedPointsIsNumberedAsFirstMet)
{
    std::vector<std::int64_t> keys;
    for (std::uint32_t end = 0; end < 30000; ++end) {
        const std::uint32_t point = (end * 7919u) % 9973u;
        keys.push_back(std::int64_t(point % 100) << 32 | point / 100);
    }
    std::map<std::int64_t, int> seen;
    std::vector<int> expected;
    for (const std::int64_t key : keys)
        expected.push_back(seen.try_emplace(key, static_cast<int>(seen.size())).first->second);
    EXPECT_EQ(numbered(keys), expected);
}

} // namespace
