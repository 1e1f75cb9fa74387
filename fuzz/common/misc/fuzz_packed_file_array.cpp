// Packed file arrays: a file with its directory at 0 and at the offset in the
// first word; every entry read from the open file and through the path, and
// raw reads at the offsets the directory names. The first byte picks the
// file: bit 0 clear, the rest as it is; bit 0 set, a file written here (by
// the packed file array writer) around items taken from the rest, each
// compressed here so that the reader's checks behind inflation see what
// varies, and each read back whole when its lengths were kept.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/container/xr_bytes.h"
#include "common/misc/xr_packed_file_array.h"
#include "common/misc/xr_packedfilelayout.h"
#include "tools/mapgen/mbm_writer.h"

namespace {

namespace P = xr_packed_file_layout;

using Bytes = std::vector<BYTE>;

constexpr std::size_t MAX_ITEMS = 16;

// A file of this process that holds the input, for the path-based reader.
const std::string& scratch_path()
{
    static const std::string path = "/tmp/fuzz_packed_file_array." + std::to_string(getpid());
    return path;
}

bool write_scratch(const BYTE* data, std::size_t size)
{
    std::ofstream out(scratch_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return !out.fail();
}

// Built input: items, each a control byte, a u16 length and its bytes. The
// control's low two bits: 0 keeps the entry's lengths, 1 adds the upper bits
// + 1 to the uncompressed length, 2 takes them from it, 3 changes the
// compressed length by the upper bits - 32.
struct Built {
    Bytes file;
    std::vector<Bytes> items;
    std::vector<BYTE> controls;
};

Built build(XrByteCursor in)
{
    Built b;
    while (!in.at_end() && b.items.size() < MAX_ITEMS) {
        const BYTE control = in.u8();
        const std::size_t want = in.u16_le();
        const std::size_t n = std::min(want, in.remaining());
        const BYTE* p = in.take(n);
        if (!in.ok())
            break;
        b.items.emplace_back(p, p + n);
        b.controls.push_back(control);
    }
    // The directory right behind a word that holds its offset.
    Bytes head(P::OFFSET_SIZE);
    xr_bytes::put_u32_le(head.data(), P::OFFSET_SIZE);
    b.file = packed_file_array(head, b.items);
    for (std::size_t i = 0; i < b.controls.size(); ++i) {
        const std::size_t slot = P::OFFSET_SIZE + P::DIRECTORY_HEAD + P::OFFSET_SIZE * i;
        BYTE* entry = b.file.data() + xr_bytes::get_u32_le(b.file.data() + slot);
        const std::uint32_t by = b.controls[i] >> 2;
        BYTE* plain = entry + P::ENTRY_PLAIN_LENGTH;
        BYTE* packed = entry + P::ENTRY_PACKED_LENGTH;
        switch (b.controls[i] & 3) {
        case 1:
            xr_bytes::put_u32_le(plain, xr_bytes::get_u32_le(plain) + by + 1);
            break;
        case 2:
            xr_bytes::put_u32_le(plain, xr_bytes::get_u32_le(plain) - by - 1);
            break;
        case 3:
            xr_bytes::put_u32_le(packed, xr_bytes::get_u32_le(packed) + by - 32);
            break;
        default:
            break;
        }
    }
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    const bool built = (data[0] & 1) != 0;
    Built b;
    if (built)
        b = build(XrByteCursor(data + 1, size - 1));
    else
        b.file.assign(data + 1, data + size);
    const Bytes& file = b.file;
    if (file.empty())
        return 0;
    const XrPackedFileArray::File file_handle(fmemopen(const_cast<BYTE*>(file.data()), file.size(), "rb"));
    std::FILE* f = file_handle.get();
    if (f == nullptr)
        return 0;
    if (XrPackedFileArray::file_size(f) != file.size())
        std::abort();
    const bool scratch = write_scratch(file.data(), file.size());
    const std::uint32_t starts[2] = {0, file.size() >= 4 ? xr_bytes::get_u32_le(file.data()) : 0};
    for (std::uint32_t start : starts) {
        XrArray<std::uint32_t> offsets;
        if (!XrPackedFileArray::read_directory(f, start, offsets)) {
            // The written directory is always sound.
            if (built && start == P::OFFSET_SIZE)
                std::abort();
            continue;
        }
        const int limit = built ? static_cast<int>(MAX_ITEMS) : 8;
        for (int i = 0; i < offsets.get_num_items() && i < limit; ++i) {
            const std::uint32_t at = *offsets.get_item_ptr(i);
            BYTE head[8];
            if (XrPackedFileArray::read_at(f, at, head, sizeof head) &&
                (std::uint64_t(at) + sizeof head > file.size() || std::memcmp(head, file.data() + at, sizeof head) != 0))
                std::abort();
            int len = 0;
            const std::unique_ptr<BYTE[]> item(XrPackedFileArray::read_entry(f, at, len));
            if (item != nullptr && (len < 0 || static_cast<std::uint32_t>(len) > XrPackedFileArray::MAX_ITEM_SIZE))
                std::abort();
            // An entry written with its own lengths reads back as its item;
            // one with another uncompressed length does not read.
            if (built && start == P::OFFSET_SIZE && static_cast<std::size_t>(i) < b.items.size()) {
                const Bytes& want = b.items[i];
                const int change = b.controls[i] & 3;
                if (change == 0 && (item == nullptr || static_cast<std::size_t>(len) != want.size() ||
                                    (len > 0 && std::memcmp(item.get(), want.data(), want.size()) != 0)))
                    std::abort();
                if ((change == 1 || change == 2) && item != nullptr)
                    std::abort();
            }
            if (scratch && i < 2) {
                // The path reader must give the same item.
                int by_path_len = 0;
                const std::unique_ptr<BYTE[]> by_path(
                    XrPackedFileArray::read_item(XrString(scratch_path().c_str()), start, i, by_path_len));
                if ((by_path == nullptr) != (item == nullptr) ||
                    (item != nullptr && (by_path_len != len || std::memcmp(item.get(), by_path.get(), len) != 0)))
                    std::abort();
            }
        }
    }
    return 0;
}
