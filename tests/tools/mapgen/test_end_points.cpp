// The numbering of the points at the ends of a road network's edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "tools/mapgen/end_points.h"

namespace {

using Keyed = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

struct EndPointsCase {
    const char* name;
    Keyed keyed;
    size_t ends;
    std::vector<int> number;
};

TEST(EndPoints, PointsAreNumberedInTheOrderOfTheirFirstEnds)
{
    const EndPointsCase cases[] = {
        {"no ends", {}, 2, {-1, -1}},
        {"shared points", {{7, 0}, {9, 1}, {9, 2}, {4, 3}, {7, 4}, {4, 5}}, 6, {0, 1, 1, 2, 0, 2}},
        {"ends out of order", {{4, 5}, {7, 4}, {9, 2}, {7, 0}, {4, 3}, {9, 1}}, 6, {0, 1, 1, 2, 0, 2}},
        {"an edge without points", {{3, 0}, {5, 1}, {5, 4}, {8, 5}}, 6, {0, 1, -1, -1, 1, 2}},
        {"keys apart in the upper half only", {{1ull << 32, 0}, {2ull << 32, 1}, {1ull << 32, 2}, {0, 3}}, 4,
            {0, 1, 0, 2}},
    };
    for (const EndPointsCase& c : cases)
        EXPECT_EQ(xr_number_end_points(c.keyed, c.ends), c.number) << c.name;
}

// Many ends on a grid of points, each point at several ends far apart, so
// that the table's probe runs are long: the numbers are those of a plain
// first-met numbering.
TEST(EndPoints, AGridOfSharedPointsIsNumberedAsFirstMet)
{
    Keyed keyed;
    const std::uint32_t ends = 30000;
    for (std::uint32_t end = 0; end < ends; ++end) {
        const std::uint32_t point = (end * 7919u) % 9973u;
        const std::uint64_t x = point % 100, y = point / 100;
        keyed.emplace_back(x << 32 | y, end);
    }
    std::map<std::uint64_t, int> seen;
    std::vector<int> expected(ends);
    for (const auto& [key, end] : keyed)
        expected[end] = seen.try_emplace(key, static_cast<int>(seen.size())).first->second;
    std::reverse(keyed.begin(), keyed.end());
    EXPECT_EQ(xr_number_end_points(keyed, ends), expected);
}

} // namespace
