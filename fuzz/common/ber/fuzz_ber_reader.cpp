// BER items from outside: arbitrary bytes read item by item, each item's
// children walked recursively and every decoder applied.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/ber/xr_berreader.h"
#include "common/ber/xr_berrecord.h"
#include "common/container/xr_bytearray.h"
#include "common/container/xr_string.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/types/xr_datetime.h"

namespace {

void walk(XrBerRecord* record, int depth)
{
    bool b;
    std::int32_t i;
    XrString s;
    XrDatetime t(0);
    XrByteArray bytes;
    // Each decoder runs whatever the item's type, and its result is ignored: a refusal is as good
    // an outcome as a value.
    record->get_bool(b);
    record->get_int(i);
    record->get_utf8_string(s);
    record->get_datetime(t);
    record->get_content(bytes);
    // Bounds the recursion on nested input: an item at depth 65 is still decoded above, but its
    // children are not read.
    if (depth > 64)
        return;
    std::unique_ptr<XrBerRecord> child;
    while (record->read_next(child) == XR_BER_OK)
        walk(child.get(), depth + 1);
    // The loop has read through the children, so go back before searching them.
    record->rewind();
    record->find(XR_BER_INTEGER, child, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The last argument is false because the buffer stays the fuzzer's, not the accessor's to
    // free.
    XrMemoryStorageAccessor accessor(true, const_cast<BYTE*>(data), static_cast<std::uint32_t>(size), false);
    XrBerReader reader(&accessor);
    std::unique_ptr<XrBerRecord> record;
    while (reader.read_record(record) == XrBerReader::OK)
        walk(record.get(), 0);
    return 0;
}
