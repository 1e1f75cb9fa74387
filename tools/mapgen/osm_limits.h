// The bound on what one element of OpenStreetMap data refers to, the same
// for every reader: a way to its nodes, a relation to its members. OSM's
// own servers take up to 2,000 nodes a way and 32,000 members a relation;
// the bound leaves room for data made elsewhere, and keeps a tiny file (a
// way of millions of references, delta-coded in a few bytes each) from
// taking memory without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t XR_OSM_MAX_REFERENCES = 100000;

// Whether an element with count references is within the bound.
constexpr bool xr_osm_references_within(std::size_t count)
{
    return count <= XR_OSM_MAX_REFERENCES;
}

// The refusal of an element past the bound: "way 7 has more than the
// 100000 nodes a way may have", "relation 9 has more than the 100000
// members a relation may have".
inline std::string xr_osm_too_many_references(bool relation, std::int64_t id)
{
    return std::string(relation ? "relation " : "way ") + std::to_string(id) + " has more than the " +
           std::to_string(XR_OSM_MAX_REFERENCES) + (relation ? " members a relation may have" : " nodes a way may have");
}
