// The points of a road network's edge ends, numbered for its nodes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Numbers the points at the ends of edges (end 2i is edge i's first
// point, 2i + 1 its last) in the order of their first ends. keyed holds
// (point key, end) for the ends that have a point, and is used up. Returns
// each of the ends' point number (-1 for an end not in keyed).
//
// The ends are taken in order, each point numbered when first met: an
// open-addressed table (two thirds full at most) holds for each point met
// where its first end is in keyed.
inline std::vector<int> xr_number_end_points(
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed, std::size_t ends)
{
    const auto by_end = [](const auto& a, const auto& b) { return a.second < b.second; };
    if (!std::is_sorted(keyed.begin(), keyed.end(), by_end))
        std::sort(keyed.begin(), keyed.end(), by_end);
    const std::size_t size = keyed.size() + keyed.size() / 2 + 1;
    std::vector<std::uint32_t> slots(size, 0xFFFFFFFFu);
    std::vector<int> number(ends, -1);
    int points = 0;
    for (std::uint32_t i = 0; i < keyed.size(); ++i) {
        const std::uint64_t key = keyed[i].first;
        const std::uint64_t hash = key * 0x9E3779B97F4A7C15u;
        auto at = static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * size) >> 64);
        while (slots[at] != 0xFFFFFFFFu && keyed[slots[at]].first != key)
            at = at + 1 == size ? 0 : at + 1;
        if (slots[at] == 0xFFFFFFFFu) {
            slots[at] = i;
            number[keyed[i].second] = points++;
        } else {
            number[keyed[i].second] = number[keyed[slots[at]].second];
        }
    }
    return number;
}
