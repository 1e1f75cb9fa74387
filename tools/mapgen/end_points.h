// The points of a road network's edge ends, numbered for its nodes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

using XrKeyedEnd = std::pair<std::uint64_t, std::uint32_t>;

// The highest bit where the keys of [first, last) differ (-1: none).
inline int xr_top_differing_bit(const XrKeyedEnd* first, const XrKeyedEnd* last)
{
    std::uint64_t differ = 0;
    for (const XrKeyedEnd* k = first; k != last; ++k)
        differ |= k->first ^ first->first;
    return differ == 0 ? -1 : 63 - __builtin_clzll(differ);
}

// Sorts [first, last), whose keys are the same above bit top, in place: by
// the key's byte below top into runs, each run in turn by the bits below;
// short runs (and the runs of one key) by std::sort.
inline void xr_sort_keyed_ends(XrKeyedEnd* first, XrKeyedEnd* last, int top)
{
    if (last - first <= 64 || top < 0) {
        std::sort(first, last);
        return;
    }
    const int shift = std::max(0, top - 7);
    auto digit = [shift](const XrKeyedEnd& k) { return static_cast<std::size_t>((k.first >> shift) & 0xFF); };
    std::array<std::size_t, 256> count{};
    for (const XrKeyedEnd* k = first; k != last; ++k)
        ++count[digit(*k)];
    std::array<XrKeyedEnd*, 257> run{};
    std::array<XrKeyedEnd*, 256> next{};
    run[0] = first;
    for (std::size_t d = 0; d < 256; ++d) {
        next[d] = run[d];
        run[d + 1] = run[d] + count[d];
    }
    // Each pair swapped into its run until every run holds its own.
    for (std::size_t d = 0; d < 256; ++d)
        while (next[d] != run[d + 1]) {
            const std::size_t to = digit(*next[d]);
            if (to == d)
                ++next[d];
            else
                std::swap(*next[d], *next[to]++);
        }
    // Each run from the highest bit where its keys differ.
    for (std::size_t d = 0; d < 256; ++d)
        if (run[d + 1] - run[d] > 1)
            xr_sort_keyed_ends(run[d], run[d + 1],
                               run[d + 1] - run[d] <= 64 ? 0 : xr_top_differing_bit(run[d], run[d + 1]));
}

// std::sort of keyed (by key, then by end), faster on many keys.
inline void xr_sort_keyed_ends(std::vector<XrKeyedEnd>& keyed)
{
    XrKeyedEnd* first = keyed.data();
    xr_sort_keyed_ends(first, first + keyed.size(), xr_top_differing_bit(first, first + keyed.size()));
}

// Numbers the points at the ends of edges (end 2i is edge i's first
// point, 2i + 1 its last) in the order of their first ends. keyed holds
// (point key, end) for the ends that have a point, and is used up. Returns
// each of the ends' point number (-1 for an end not in keyed).
inline std::vector<int> xr_number_end_points(std::vector<XrKeyedEnd> keyed, std::size_t ends)
{
    // The ends by point, then by end: each point's group at its first end.
    xr_sort_keyed_ends(keyed);
    std::vector<int> number(ends, -1), first_of(ends, -1);
    int groups = 0;
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        if (k == 0 || keyed[k].first != keyed[k - 1].first)
            first_of[keyed[k].second] = groups++;
        number[keyed[k].second] = groups - 1;
    }
    std::vector<XrKeyedEnd>().swap(keyed);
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
