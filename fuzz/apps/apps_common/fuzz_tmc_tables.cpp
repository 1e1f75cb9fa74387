// TMC tables from arbitrary bytes, then every lookup on keys from the data
// and every path of the table resolved. The first byte picks the input:
// bit 0 clear, the rest is split into "tmc_paths.bin" and "tmc_locations.bin"
// as they are; bit 0 set, the paths file is built here around the inflated
// path groups (the groups are compressed here, so that the path decoder, not
// zlib, sees what varies).
#include "apps/apps_common/xr_tmctablefile.h"
#include "apps/apps_common/xr_tmclayout.h"
#include "common/container/xr_bytes.h"
#include "common/storage/xr_storageaccessor.h"
#include "tools/mapgen/zlib_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

namespace {

namespace L = xr_tmc_layout;

using Bytes = std::vector<BYTE>;

// Groups built at most, and bytes of one inflated group.
constexpr std::uint32_t MAX_GROUPS = 16;
constexpr std::uint32_t MAX_GROUP_SIZE = 1u << 16;

// For the reader to take over.
XrStorageAccessor* memory(const BYTE* data, std::size_t size)
{
    auto copy = std::make_unique<BYTE[]>(size + 1);
    if (size > 0)
        std::memcpy(copy.get(), data, size);
    auto storage =
        std::make_unique<XrMemoryStorageAccessor>(true, copy.release(), static_cast<std::uint32_t>(size), true);
    return storage.release();
}

// The paths file: head (the file up to the first group: header, path table,
// buckets and records) as given, then a zlib stream per group of five paths
// with the group's offset written into the path table. A group's inflated
// bytes are the next ones of groups, as many as the path table's counts of
// its paths ask for (zeros past the end); with sized, a u16 length in
// groups before each instead.
Bytes paths_around(const BYTE* head, std::size_t head_size, XrByteCursor groups, bool sized)
{
    XrByteWriter out;
    out.bytes(head, head_size);
    XrByteCursor h(head, head_size);
    const std::uint32_t buckets = h.u32_le_at(L::BUCKET_COUNT_OFFSET);
    if (!h.ok() || buckets > head_size / L::OFFSET_SIZE)
        return out.take();
    const std::uint32_t table = L::path_table_offset(buckets);
    const std::uint32_t paths = h.u32_le_at(L::path_count_offset(buckets));
    if (!h.ok())
        return out.take();
    const std::uint32_t count = std::min(MAX_GROUPS, (paths + L::PATHS_PER_GROUP - 1) / L::PATHS_PER_GROUP);
    for (std::uint32_t g = 0; g < count; ++g) {
        std::uint64_t size = 0;
        if (sized) {
            size = groups.u16_le();
        } else {
            for (std::uint32_t id = g * L::PATHS_PER_GROUP; id < (g + 1) * L::PATHS_PER_GROUP && id < paths; ++id) {
                const std::uint64_t at = table + std::uint64_t{L::PATH_INFO_SIZE} * id + L::PATH_COUNTS;
                if (at + 4 > head_size)
                    break;
                const std::uint32_t counts = xr_bytes::get_u32_le(head + at);
                size += L::EDGE_SIZE * (counts >> 16) + L::POINT_SIZE * (counts & 0xFFFF);
            }
        }
        if (size > MAX_GROUP_SIZE)
            break;
        Bytes plain(static_cast<std::size_t>(size), 0);
        const std::size_t n = std::min<std::size_t>(plain.size(), groups.remaining());
        groups.read_bytes(plain.data(), n);
        const std::uint64_t first = table + std::uint64_t{L::PATH_INFO_SIZE} * g * L::PATHS_PER_GROUP + L::PATH_OFFSET;
        if (first + 4 <= head_size)
            out.patch_le(first, out.size(), 4);
        out.bytes(xr_zlib_stream(plain));
    }
    return out.take();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 9 || size > (1u << 20))
        return 0;
    const bool built = (data[0] & 1) != 0;
    XrByteCursor in(data + 1, size - 1);
    // Two bytes of table and two of code make the key of the lookups.
    const std::uint16_t table = in.u16_le();
    const std::uint16_t code = in.u16_le();
    XrTmcTableFile tables;
    if (built) {
        // u16 head length, u16 locations length, the head, the locations,
        // then the inflated groups.
        const std::size_t head_want = in.u16_le();
        const std::size_t locations_want = in.u16_le();
        const std::size_t head_size = std::min(head_want, in.remaining());
        const std::size_t locations_size = std::min(locations_want, in.remaining() - head_size);
        const BYTE* head = in.take(head_size);
        const BYTE* locations = in.take(locations_size);
        const Bytes paths = paths_around(head, head_size, in.sub(in.remaining()), (data[0] & 2) != 0);
        if (!tables.open(memory(paths.data(), paths.size()), memory(locations, locations_size)))
            return 0;
    } else {
        // u16 split, then the two files.
        const std::size_t split_want = in.u16_le();
        const std::size_t split = std::min(split_want, in.remaining());
        const BYTE* rest = in.here();
        if (!tables.open(memory(rest, split), memory(rest + split, in.remaining() - split)))
            return 0;
    }
    wchar_t text[8];
    std::swprintf(text, 8, L"%x", table);
    XrArray<unsigned int> values;
    XrPoint point;
    tables.find_location(text, code, values, point);
    for (bool caching : {false, true}) {
        std::uint32_t offset = 0;
        XrArray<XrTmcPathEntry> entries;
        int count = 0;
        if (tables.find_record_by_id(text, code, caching, offset) &&
            tables.read_record(offset, caching, count, entries)) {
            for (int i = 0; i < entries.get_num_items() && i < 8; ++i) {
                const XrTmcPathEntry& e = *entries.get_item_ptr(i);
                XrArray<unsigned int> edges;
                tables.resolve_segment(e.path_id, e.position, e.extra, e.extra, edges, point);
            }
            XrArray<std::uint16_t> codes;
            codes.append(code);
            codes.append(static_cast<std::uint16_t>(code + 1));
            codes.append(code);
            codes.append(code);
            XrTmcCommonPath match;
            match_tmc_event(tables, text, codes, entries, entries, match);
        }
        tables.read_record(code, caching, count, entries);
    }
    // Every path, its first edges and a part further on, taken from both
    // ends in turn (so that groups already left are loaded again). The
    // lengths stay short: adding an edge looks through those added.
    const std::uint32_t paths = std::min<std::uint32_t>(tables.get_path_count(), MAX_GROUPS * L::PATHS_PER_GROUP);
    for (std::uint32_t k = 0; k < paths; ++k) {
        const std::uint32_t id = k % 2 == 0 ? k / 2 : paths - 1 - k / 2;
        XrArray<unsigned int> edges;
        tables.resolve_segment(static_cast<std::uint16_t>(id), 0, 32, code, edges, point);
        tables.resolve_segment(static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(code & 0xFF), 2,
                               static_cast<std::uint16_t>(code >> 1), edges, point);
    }
    tables.release_caches();
    return 0;
}
