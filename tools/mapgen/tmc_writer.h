// The TMC tables "tmc_paths.bin" and "tmc_locations.bin" (the layout of
// xr_tmclayout.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "apps/apps_common/xr_tmclayout.h"

struct TmcPathEntryDef {
    std::uint16_t path_id = 0;
    std::uint16_t position = 0;
    std::uint16_t extra = 0;
};

// A location's path record (a location key: table << 16 | code).
struct TmcPathLocationDef {
    std::uint32_t key = 0;
    std::vector<TmcPathEntryDef> entries;
};

struct TmcPointDef {
    std::uint16_t position = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// A road path: its edge ids in order and its points sorted by position.
struct TmcPathDef {
    std::vector<std::uint32_t> edges;
    std::vector<TmcPointDef> points;
};

struct TmcLocationDef {
    std::uint32_t key = 0;
    std::vector<std::uint32_t> values;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The path records of many locations in three lists rather than a list of
// entries per location: location i's key is keys[i] and its entries are
// entries[first[i] .. first[i + 1]).
struct TmcPathRecords {
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> first;
    std::vector<TmcPathEntryDef> entries;
};

// "tmc_paths.bin" with the given bucket count; records of one bucket keep
// their order. The paths are packed five to a zlib stream.
std::vector<std::uint8_t> tmc_paths_file(std::uint32_t buckets, const std::vector<TmcPathLocationDef>& locations,
                                         const std::vector<TmcPathDef>& paths);
// The same file from records in the three lists (first holds one more than
// keys).
std::vector<std::uint8_t> tmc_listed_paths_file(std::uint32_t buckets, const TmcPathRecords& records,
                                         const std::vector<TmcPathDef>& paths);
// The same file from count paths that path_of(id, path) makes one at a time
// (into path, whatever it held) as they are written: none is kept.
std::vector<std::uint8_t> tmc_listed_paths_file(std::uint32_t buckets, const TmcPathRecords& records, std::size_t count,
                                         const std::function<void(std::size_t, TmcPathDef&)>& path_of);
// The same file in pieces to be written one after the other, each at its
// size: the header and location records, then the groups a batch at a time
// (no copy of the whole file is made), compressed at the given level (-1:
// the default). The records are freed once the header is made.
std::vector<std::vector<std::uint8_t>> tmc_listed_paths_pieces(
    std::uint32_t buckets, TmcPathRecords&& records, std::size_t count,
    const std::function<void(std::size_t, TmcPathDef&)>& path_of, int level = -1);
// A location without values: its key and position.
struct TmcLocationAt {
    std::uint32_t key = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// "tmc_locations.bin" with the given bucket count.
std::vector<std::uint8_t> tmc_locations_file(std::uint32_t buckets, const std::vector<TmcLocationDef>& locations);
// The same file of locations without values.
std::vector<std::uint8_t> tmc_plain_locations_file(std::uint32_t buckets, const std::vector<TmcLocationAt>& locations);
// The indices of records with the given keys grouped by key % buckets, each
// bucket's in their given order.
// (key_of(i): the key of record i of count.)
template <class KeyOf>
std::vector<std::size_t> tmc_bucket_order_of(std::uint32_t buckets, std::size_t count, KeyOf key_of)
{
    std::vector<std::size_t> start(static_cast<std::size_t>(buckets) + 1, 0);
    for (std::size_t i = 0; i < count; ++i)
        ++start[key_of(i) % buckets + 1];
    for (std::size_t b = 0; b < buckets; ++b)
        start[b + 1] += start[b];
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[start[key_of(i) % buckets]++] = i;
    return order;
}
template <class Record>
std::vector<std::size_t> tmc_bucket_order(std::uint32_t buckets, const std::vector<Record>& records)
{
    return tmc_bucket_order_of(buckets, records.size(), [&](std::size_t i) { return records[i].key; });
}
// A coordinate as stored: the top bit inverted.
std::uint32_t tmc_stored_coordinate(std::int32_t value);
