// "tmc_locations.bin": the locations with their values and positions.
#include "tools/mapgen/tmc_writer.h"

#include <span>

#include "common/container/xr_bytes.h"

namespace L = xr_tmc_layout;

namespace {

// values_of(l): the values of location l (a range of std::uint32_t).
template <class Location, class ValuesOf>
std::vector<std::uint8_t> locations_file(std::uint32_t buckets, const std::vector<Location>& locations,
                                         ValuesOf values_of)
{
    XrByteWriter out;
    out.u32_le(buckets);
    out.zeros(L::OFFSET_SIZE * buckets);
    const std::vector<std::size_t> order = tmc_bucket_order(buckets, locations);
    // Runs on across the buckets, so the order must group the locations by key modulo buckets,
    // ascending; one out of turn would halt the inner loop for good.
    std::size_t next = 0;
    for (std::uint32_t b = 0; b < buckets; ++b) {
        // Set for empty buckets too: with 3 buckets and the keys 6 and 4, bucket 0 holds 6, bucket
        // 1 holds 4, and bucket 2 gets the end of the file.
        out.patch_le(L::BUCKET_OFFSETS + L::OFFSET_SIZE * b, out.size(), 4);
        for (; next < order.size() && locations[order[next]].key % buckets == b; ++next) {
            const Location& l = locations[order[next]];
            const auto values = values_of(l);
            out.u32_le(l.key);
            // The count gives the record its length: 2 values make 4 + 1 + 8 + 8 = 21 bytes.
            out.u8(static_cast<std::uint8_t>(values.size()));
            for (std::uint32_t v : values)
                out.u32_le(v);
            out.u32_le(L::stored_coordinate(l.x));
            out.u32_le(L::stored_coordinate(l.y));
        }
    }
    return out.take();
}

} // namespace

std::vector<std::uint8_t> tmc_locations_file(std::uint32_t buckets, const std::vector<TmcLocationDef>& locations)
{
    // The span views the location's own values, without a copy.
    return locations_file(buckets, locations,
                          [](const TmcLocationDef& l) { return std::span<const std::uint32_t>(l.values); });
}

std::vector<std::uint8_t> tmc_plain_locations_file(std::uint32_t buckets, const std::vector<TmcLocationAt>& locations)
{
    // No values: the count byte is 0 and each record takes 13 bytes.
    return locations_file(buckets, locations, [](const TmcLocationAt&) { return std::span<const std::uint32_t>(); });
}
