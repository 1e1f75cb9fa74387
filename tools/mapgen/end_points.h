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
inline std::vector<int> xr_number_end_points(
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed, std::size_t ends)
{
    // The ends by point, then by end: each point's group at its first end.
    std::sort(keyed.begin(), keyed.end());
    std::vector<int> number(ends, -1), first_of(ends, -1);
    int groups = 0;
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        if (k == 0 || keyed[k].first != keyed[k - 1].first)
            first_of[keyed[k].second] = groups++;
        number[keyed[k].second] = groups - 1;
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>>().swap(keyed);
    // The groups ranked by their first ends.
    std::vector<int> rank(static_cast<std::size_t>(groups));
    int next = 0;
    for (int group : first_of)
        if (group >= 0)
            rank[static_cast<std::size_t>(group)] = next++;
    std::vector<int>().swap(first_of);
    for (int& n : number)
        if (n >= 0)
            n = rank[static_cast<std::size_t>(n)];
    return number;
}
