// The maps window's list files ("map.lst", "speaker.lst") as the update
// server sends them: every record read is whole and its sizes are sane, no
// more records than the bound are read, and a body taken as a whole list is
// taken so however it arrives in pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "apps/maemo_map/xr_maemomapsdlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const bool maps : {true, false}) {
        const auto records = xr_parse_content_list(bytes, maps);
        if (records.size() > std::size_t(xr_content_list_max_records))
            std::abort();
        for (const XrContentRecord& r : records) {
            if (r.guid.is_empty() || r.size < 0 || r.need < 0 || (!maps && !r.version.is_empty()))
                std::abort();
            xr_format_content_size(static_cast<std::uint64_t>(r.size));
        }
    }
    XrContentListCheck whole;
    const bool going = whole.add(data, static_cast<int>(size));
    XrContentListCheck pieces;
    // Pieces of 1 to 7 bytes, by the input's own bytes.
    for (size_t at = 0; at < size;) {
        const size_t n = std::min<size_t>(1 + data[at] % 7, size - at);
        pieces.add(data + at, static_cast<int>(n));
        at += n;
    }
    if (whole.whole() != pieces.whole() || (whole.whole() && !going))
        std::abort();
    // A whole list ends with its last record's line feed.
    if (whole.whole() && size > 0 && data[size - 1] != '\n')
        std::abort();
    return 0;
}
