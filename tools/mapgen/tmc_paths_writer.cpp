// "tmc_paths.bin": location records and the compressed road paths.
#include "tools/mapgen/tmc_writer.h"

#include <span>

#include "common/container/xr_bytes.h"
#include "tools/mapgen/parallel.h"
#include "tools/mapgen/zlib_stream.h"

namespace L = xr_tmc_layout;

std::uint32_t tmc_stored_coordinate(std::int32_t value)
{
    return L::stored_coordinate(value);
}

namespace {

// The file from count location records: key_of(i) and entries_of(i) (a range
// of TmcPathEntryDef) of each; and path_count paths, path_of(id) each (a
// TmcPathDef, read before the next is asked for).
template <class KeyOf, class EntriesOf, class PathOf>
std::vector<std::uint8_t> paths_file(std::uint32_t buckets, std::size_t count, KeyOf key_of, EntriesOf entries_of,
                                     std::size_t path_count, PathOf path_of, int level = -1)
{
    const std::uint32_t k = static_cast<std::uint32_t>(path_count);
    XrByteWriter out;
    out.u32_le(buckets);
    out.zeros(L::OFFSET_SIZE * (buckets + 1));
    out.u32_le(k);
    out.zeros(L::PATH_INFO_SIZE * k);

    // Bucket entries, with the record offsets patched in below.
    std::vector<std::size_t> entry_at(count);
    const std::vector<std::size_t> order = tmc_bucket_order_of(buckets, count, key_of);
    std::size_t next = 0;
    for (std::uint32_t b = 0; b < buckets; ++b) {
        out.patch_le(L::BUCKET_OFFSETS + L::OFFSET_SIZE * b, out.size(), 4);
        for (; next < order.size() && key_of(order[next]) % buckets == b; ++next) {
            const std::size_t i = order[next];
            out.u32_le(key_of(i));
            entry_at[i] = out.size();
            out.u32_le(0);
        }
    }
    out.patch_le(L::BUCKET_OFFSETS + L::OFFSET_SIZE * buckets, out.size(), 4);

    for (std::size_t i = 0; i < count; ++i) {
        out.patch_le(entry_at[i], out.size(), 4);
        const auto entries = entries_of(i);
        out.u8(static_cast<std::uint8_t>(entries.size()));
        for (const TmcPathEntryDef& e : entries) {
            out.u32_le((static_cast<std::uint32_t>(e.path_id) << 16) | e.position);
            out.u16_le(e.extra);
        }
    }

    const std::size_t table = L::path_table_offset(buckets);
    // The groups, each a zlib stream of its paths (zlib's compress), are
    // laid out in order and compressed on all cores a batch at a time.
    constexpr std::size_t BATCH_BYTES = std::size_t(1) << 20;
    std::vector<std::vector<std::uint8_t>> raw;
    std::vector<std::uint32_t> raw_first;
    std::size_t raw_bytes = 0;
    auto flush = [&] {
        std::vector<std::vector<std::uint8_t>> packed(raw.size());
        xr_parallel_for(raw.size(), raw_bytes, [&](std::size_t g) {
            if (!raw[g].empty())
                packed[g] = xr_zlib_stream(raw[g], level);
        });
        for (std::size_t g = 0; g < raw.size(); ++g) {
            out.patch_le(table + L::PATH_INFO_SIZE * raw_first[g] + L::PATH_OFFSET, out.size(), 4);
            out.bytes(packed[g]);
        }
        raw.clear();
        raw_first.clear();
        raw_bytes = 0;
    };
    for (std::uint32_t first = 0; first < k; first += L::PATHS_PER_GROUP) {
        XrByteWriter group;
        for (std::uint32_t id = first; id < first + L::PATHS_PER_GROUP && id < k; ++id) {
            const TmcPathDef& p = path_of(id);
            const std::uint32_t counts = (static_cast<std::uint32_t>(p.edges.size()) << 16) |
                                         static_cast<std::uint32_t>(p.points.size());
            const std::size_t info = table + L::PATH_INFO_SIZE * id;
            out.patch_le(info + L::PATH_COUNTS, counts, 4);
            if (id != first)
                out.patch_le(info + L::PATH_OFFSET, group.size(), 4);
            for (std::uint32_t e : p.edges)
                group.u32_le(e);
            for (const TmcPointDef& pt : p.points) {
                group.u16_le(pt.position);
                group.u32_le(L::stored_coordinate(pt.x));
                group.u32_le(L::stored_coordinate(pt.y));
            }
        }
        raw_bytes += group.size();
        raw.push_back(group.take());
        raw_first.push_back(first);
        if (raw_bytes >= BATCH_BYTES)
            flush();
    }
    flush();
    return out.take();
}

} // namespace

std::vector<std::uint8_t> tmc_paths_file(std::uint32_t buckets, const std::vector<TmcPathLocationDef>& locations,
                                         const std::vector<TmcPathDef>& paths)
{
    return paths_file(
        buckets, locations.size(), [&](std::size_t i) { return locations[i].key; },
        [&](std::size_t i) { return std::span<const TmcPathEntryDef>(locations[i].entries); }, paths.size(),
        [&](std::size_t id) -> const TmcPathDef& { return paths[id]; });
}

namespace {

template <class PathOf>
std::vector<std::uint8_t> listed_paths_file(std::uint32_t buckets, const TmcPathRecords& records, std::size_t count,
                                            PathOf path_of, int level = -1)
{
    return paths_file(
        buckets, records.keys.size(), [&](std::size_t i) { return records.keys[i]; },
        [&](std::size_t i) {
            return std::span<const TmcPathEntryDef>(records.entries.data() + records.first[i],
                                                    records.first[i + 1] - records.first[i]);
        },
        count, path_of, level);
}

} // namespace

std::vector<std::uint8_t> tmc_listed_paths_file(std::uint32_t buckets, const TmcPathRecords& records,
                                                const std::vector<TmcPathDef>& paths)
{
    return listed_paths_file(buckets, records, paths.size(),
                             [&](std::size_t id) -> const TmcPathDef& { return paths[id]; });
}

std::vector<std::uint8_t> tmc_listed_paths_file(std::uint32_t buckets, const TmcPathRecords& records, std::size_t count,
                                                const std::function<void(std::size_t, TmcPathDef&)>& path_of,
                                                int level)
{
    TmcPathDef path;
    return listed_paths_file(
        buckets, records, count,
        [&](std::size_t id) -> const TmcPathDef& {
            path_of(id, path);
            return path;
        },
        level);
}
