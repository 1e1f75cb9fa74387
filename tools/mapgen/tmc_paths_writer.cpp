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

// The header of the file from count location records: key_of(i) and
// entries_of(i) (a range of TmcPathEntryDef) of each, the table of path_count
// paths left zero; made at its size.
template <class KeyOf, class EntriesOf>
XrByteWriter paths_header(std::uint32_t buckets, std::size_t count, KeyOf key_of, EntriesOf entries_of,
                          std::size_t path_count)
{
    const std::size_t entries_at = L::path_table_offset(buckets) + L::PATH_INFO_SIZE * path_count;
    // Each record follows the one before it, after the bucket entries.
    std::vector<std::uint32_t> record_at(count);
    std::size_t size = entries_at + L::BUCKET_ENTRY_SIZE * count;
    for (std::size_t i = 0; i < count; ++i) {
        record_at[i] = static_cast<std::uint32_t>(size);
        size += 1 + L::RECORD_ENTRY_SIZE * entries_of(i).size();
    }
    XrByteWriter out;
    out.bytes().reserve(size);
    out.u32_le(buckets);
    out.zeros(L::OFFSET_SIZE * (buckets + 1));
    out.u32_le(static_cast<std::uint32_t>(path_count));
    out.zeros(L::PATH_INFO_SIZE * path_count);
    const std::vector<std::size_t> order = tmc_bucket_order_of(buckets, count, key_of);
    std::size_t next = 0;
    for (std::uint32_t b = 0; b < buckets; ++b) {
        out.patch_le(L::BUCKET_OFFSETS + L::OFFSET_SIZE * b, out.size(), 4);
        for (; next < order.size() && key_of(order[next]) % buckets == b; ++next) {
            out.u32_le(key_of(order[next]));
            out.u32_le(record_at[order[next]]);
        }
    }
    out.patch_le(L::BUCKET_OFFSETS + L::OFFSET_SIZE * buckets, out.size(), 4);
    for (std::size_t i = 0; i < count; ++i) {
        const auto entries = entries_of(i);
        out.u8(static_cast<std::uint8_t>(entries.size()));
        for (const TmcPathEntryDef& e : entries) {
            out.u32_le((static_cast<std::uint32_t>(e.path_id) << 16) | e.position);
            out.u16_le(e.extra);
        }
    }
    XR_ASSERT(out.size() == size);
    return out;
}

// The file in pieces, one after the other: its header out (as paths_header
// made it), then the groups of the path_count paths, path_of(id) each (a
// TmcPathDef, read before the next is asked for), each piece at its size.
// The groups, each a zlib stream of its paths (zlib's compress), are laid
// out in order and compressed on all cores a batch at a time, a piece each
// batch.
template <class PathOf>
std::vector<std::vector<std::uint8_t>> paths_groups(XrByteWriter out, std::uint32_t buckets, std::size_t path_count,
                                                    PathOf path_of, int level = -1)
{
    const std::uint32_t k = static_cast<std::uint32_t>(path_count);
    const std::size_t table = L::path_table_offset(buckets);
    std::vector<std::vector<std::uint8_t>> pieces(1);
    std::size_t file_size = out.size();
    constexpr std::size_t BATCH_BYTES = std::size_t(1) << 18;
    // The batch's groups: group g's bytes end at raw_end[g].
    XrByteWriter raw;
    std::vector<std::size_t> raw_end;
    std::vector<std::uint32_t> raw_first;
    auto flush = [&] {
        if (raw_end.empty())
            return;
        std::vector<std::vector<std::uint8_t>> packed(raw_end.size());
        xr_parallel_for(raw_end.size(), raw.size(), [&](std::size_t g) {
            const std::size_t from = g == 0 ? 0 : raw_end[g - 1];
            if (raw_end[g] > from)
                packed[g] = xr_zlib_stream(raw.bytes().data() + from, raw_end[g] - from, level);
        });
        std::size_t size = 0;
        for (const std::vector<std::uint8_t>& p : packed)
            size += p.size();
        std::vector<std::uint8_t>& piece = pieces.emplace_back();
        piece.reserve(size);
        for (std::size_t g = 0; g < packed.size(); ++g) {
            out.patch_le(table + L::PATH_INFO_SIZE * raw_first[g] + L::PATH_OFFSET, file_size + piece.size(), 4);
            piece.insert(piece.end(), packed[g].begin(), packed[g].end());
        }
        file_size += piece.size();
        raw.bytes().clear();
        raw_end.clear();
        raw_first.clear();
    };
    for (std::uint32_t first = 0; first < k; first += L::PATHS_PER_GROUP) {
        const std::size_t group = raw.size();
        for (std::uint32_t id = first; id < first + L::PATHS_PER_GROUP && id < k; ++id) {
            const TmcPathDef& p = path_of(id);
            const std::uint32_t counts = (static_cast<std::uint32_t>(p.edges.size()) << 16) |
                                         static_cast<std::uint32_t>(p.points.size());
            const std::size_t info = table + L::PATH_INFO_SIZE * id;
            out.patch_le(info + L::PATH_COUNTS, counts, 4);
            if (id != first)
                out.patch_le(info + L::PATH_OFFSET, raw.size() - group, 4);
            for (std::uint32_t e : p.edges)
                raw.u32_le(e);
            for (const TmcPointDef& pt : p.points) {
                raw.u16_le(pt.position);
                raw.u32_le(L::stored_coordinate(pt.x));
                raw.u32_le(L::stored_coordinate(pt.y));
            }
        }
        raw_end.push_back(raw.size());
        raw_first.push_back(first);
        if (raw.size() >= BATCH_BYTES)
            flush();
    }
    flush();
    pieces.front() = out.take();
    return pieces;
}

// The pieces one after the other, each freed once copied.
std::vector<std::uint8_t> joined(std::vector<std::vector<std::uint8_t>> pieces)
{
    std::size_t size = 0;
    for (const std::vector<std::uint8_t>& p : pieces)
        size += p.size();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    for (std::vector<std::uint8_t>& p : pieces) {
        bytes.insert(bytes.end(), p.begin(), p.end());
        std::vector<std::uint8_t>().swap(p);
    }
    return bytes;
}

// The header of the file from records in the three lists.
XrByteWriter listed_header(std::uint32_t buckets, const TmcPathRecords& records, std::size_t path_count)
{
    return paths_header(
        buckets, records.keys.size(), [&](std::size_t i) { return records.keys[i]; },
        [&](std::size_t i) {
            return std::span<const TmcPathEntryDef>(records.entries.data() + records.first[i],
                                                    records.first[i + 1] - records.first[i]);
        },
        path_count);
}

// The pieces of the file with the given header, of count paths that
// path_of(id, path) makes one at a time.
std::vector<std::vector<std::uint8_t>> made_paths_groups(XrByteWriter header, std::uint32_t buckets,
                                                         std::size_t count,
                                                         const std::function<void(std::size_t, TmcPathDef&)>& path_of,
                                                         int level)
{
    TmcPathDef path;
    return paths_groups(
        std::move(header), buckets, count,
        [&](std::size_t id) -> const TmcPathDef& {
            path_of(id, path);
            return path;
        },
        level);
}

} // namespace

std::vector<std::uint8_t> tmc_paths_file(std::uint32_t buckets, const std::vector<TmcPathLocationDef>& locations,
                                         const std::vector<TmcPathDef>& paths)
{
    XrByteWriter header = paths_header(
        buckets, locations.size(), [&](std::size_t i) { return locations[i].key; },
        [&](std::size_t i) { return std::span<const TmcPathEntryDef>(locations[i].entries); }, paths.size());
    return joined(paths_groups(std::move(header), buckets, paths.size(),
                               [&](std::size_t id) -> const TmcPathDef& { return paths[id]; }));
}

std::vector<std::uint8_t> tmc_listed_paths_file(std::uint32_t buckets, const TmcPathRecords& records,
                                                const std::vector<TmcPathDef>& paths)
{
    return joined(paths_groups(listed_header(buckets, records, paths.size()), buckets, paths.size(),
                               [&](std::size_t id) -> const TmcPathDef& { return paths[id]; }));
}

std::vector<std::uint8_t> tmc_listed_paths_file(std::uint32_t buckets, const TmcPathRecords& records, std::size_t count,
                                                const std::function<void(std::size_t, TmcPathDef&)>& path_of)
{
    return joined(made_paths_groups(listed_header(buckets, records, count), buckets, count, path_of, -1));
}

std::vector<std::vector<std::uint8_t>> tmc_listed_paths_pieces(
    std::uint32_t buckets, TmcPathRecords&& records, std::size_t count,
    const std::function<void(std::size_t, TmcPathDef&)>& path_of, int level)
{
    XrByteWriter header = listed_header(buckets, records, count);
    records = TmcPathRecords();
    return made_paths_groups(std::move(header), buckets, count, path_of, level);
}
