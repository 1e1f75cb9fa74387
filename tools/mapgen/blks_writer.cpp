/*
 * Lays roadblock records back to back, each a zeroed block of fixed size with its kind, x and y
 * put at their layout offsets.
 */
#include "tools/mapgen/blks_writer.h"

#include "common/container/xr_bytes.h"
#include "common/graph/xr_blkslayout.h"
#include "tools/mapgen/output_files.h"

std::vector<BYTE> write_blks(const std::vector<XrBlksRecord>& records)
{
    XrByteWriter w;
    for (const XrBlksRecord& r : records) {
        const std::size_t start = w.size();
        w.zeros(xr_blks::RECORD_SIZE);
        // Taken afresh for each record, after the buffer has grown, since growth may move its
        // bytes.
        BYTE* p = w.bytes().data() + start;
        p[xr_blks::KIND_OFFSET] = r.kind;
        xr_bytes::put_u32_le(p + xr_blks::X_OFFSET, static_cast<std::uint32_t>(r.x));
        xr_bytes::put_u32_le(p + xr_blks::Y_OFFSET, static_cast<std::uint32_t>(r.y));
    }
    return w.take();
}

bool write_blks_file(const std::string& path, const std::vector<XrBlksRecord>& records)
{
    std::string error;
    return xr_write_file_atomic(path, write_blks(records), error);
}
