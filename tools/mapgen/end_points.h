// The points of a road network's edge ends, numbered for its nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Numbers the points at the ends of edges (end 2i is edge i's first
// point, 2i + 1 its last) in the order of their first ends: key_of(end) is
// the key of the point of an end where has_point(end) holds. Returns each
// end's point number (-1 for an end without a point).
//
// The ends are taken in order, each point numbered when first met: an
// open-addressed table (two thirds full at most) holds the first end at
// each point met, which gives its key and its number.
template <class KeyOf, class HasPoint>
std::vector<int> xr_number_end_points(std::uint32_t ends, KeyOf&& key_of, HasPoint&& has_point)
{
    constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;
    const std::size_t size = std::size_t(ends) + ends / 2 + 1;
    std::vector<std::uint32_t> slots(size, EMPTY);
    std::vector<int> number(ends, -1);
    int points = 0;
    for (std::uint32_t end = 0; end < ends; ++end) {
        if (!has_point(end))
            continue;
        const std::uint64_t key = key_of(end);
        const std::uint64_t hash = key * 0x9E3779B97F4A7C15u;
        auto at = static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * size) >> 64);
        while (slots[at] != EMPTY && key_of(slots[at]) != key)
            at = at + 1 == size ? 0 : at + 1;
        if (slots[at] == EMPTY) {
            slots[at] = end;
            number[end] = points++;
        } else {
            number[end] = number[slots[at]];
        }
    }
    return number;
}
