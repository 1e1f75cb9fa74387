// The numbering of the edge ends' points and the sort it rests on.
#include "tools/mapgen/end_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

std::uint64_t point_key(std::int32_t x, std::int32_t y)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 | static_cast<std::uint32_t>(y);
}

// Ends of points drawn from a few thousand, in end order: pseudo-random
// coordinates around (cx, cy) within spread.
std::vector<XrKeyedEnd> ends_around(std::int32_t cx, std::int32_t cy, std::int32_t spread, std::size_t count)
{
    std::vector<XrKeyedEnd> out;
    std::uint32_t s = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        s = s * 1103515245u + 12345u;
        const std::int32_t dx = static_cast<std::int32_t>((s >> 8) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
        s = s * 1103515245u + 12345u;
        const std::int32_t dy = static_cast<std::int32_t>((s >> 8) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
        out.emplace_back(point_key(cx + dx, cy + dy), static_cast<std::uint32_t>(i));
    }
    return out;
}

TEST(EndPoints, TheSortOrdersAsStdSortDoes)
{
    struct Case {
        const char* name;
        std::vector<XrKeyedEnd> ends;
    };
    const Case cases[] = {
        {"none", {}},
        {"one key many times", std::vector<XrKeyedEnd>(500, XrKeyedEnd(point_key(-7, 9), 3))},
        {"few points, many ends each", ends_around(1000, -1000, 3, 5000)},
        {"across both signs", ends_around(0, 0, 200, 20000)},
        {"a wide region", ends_around(-4000000, 3000000, 4000000, 30000)},
        {"short", ends_around(5, 5, 1000, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<XrKeyedEnd> sorted = c.ends, expected = c.ends;
        // Ties in key keep the ends apart.
        for (std::size_t i = 0; i < sorted.size(); ++i)
            sorted[i].second = expected[i].second = static_cast<std::uint32_t>(sorted.size() - i);
        xr_sort_keyed_ends(sorted);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
    }
}

TEST(EndPoints, PointsAreNumberedByTheirFirstEnd)
{
    // Ends 0..5: points B, A, B, C, A, (none).
    const std::uint64_t a = point_key(-5, 2), b = point_key(40, -1), c = point_key(40, 2);
    const std::vector<XrKeyedEnd> keyed = {{b, 0}, {a, 1}, {b, 2}, {c, 3}, {a, 4}};
    EXPECT_EQ(xr_number_end_points(keyed, 6), (std::vector<int>{0, 1, 0, 2, 1, -1}));
}

} // namespace
