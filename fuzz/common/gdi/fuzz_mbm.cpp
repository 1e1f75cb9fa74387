// MBM files: arbitrary bytes as a multi-bitmap file (plain or packed), every
// record decoded; and the bytes themselves as one bitmap record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/gdi/xr_mbm.h"
#include "common/misc/xr_packed_file_array.h"

namespace {

// Tries the input first as a bare record and then as an in-memory file, of which at most the first
// eight records are read. Both ways lead to decode, which takes no record length, so the bare
// bytes have to pass check_record before they get there.
void decode(const BYTE* record)
{
    XrBitmapHeader h;
    XrMbm::read_header(record, h);
    int padded = 0;
    int padding = 0;
    XrMbm::get_row_padding(h, padded, padding);
    int size = 0;
    const std::unique_ptr<BYTE[]> pixels = XrMbm::decode_bit_values(record, size);
    if (pixels != nullptr) {
        // Touching the last byte exposes a buffer shorter than its reported size; volatile keeps
        // the compiler from dropping the read.
        volatile BYTE sink = size > 0 ? pixels[size - 1] : 0;
        (void)sink;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (XrMbm::check_record(data, static_cast<std::uint32_t>(size)))
        decode(data);

    if (size == 0)
        return 0;
    const XrPackedFileArray::File f(fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
    if (f == nullptr)
        return 0;
    XrArray<std::uint32_t> offsets;
    bool packed = false;
    if (XrMbm::read_directory(f.get(), offsets, packed)) {
        for (int i = 0; i < offsets.get_num_items() && i < 8; ++i) {
            int len = 0;
            const std::unique_ptr<BYTE[]> record = XrMbm::read_record(f.get(), offsets, packed, i, &len);
            if (record != nullptr)
                decode(record.get());
        }
    }
    return 0;
}
