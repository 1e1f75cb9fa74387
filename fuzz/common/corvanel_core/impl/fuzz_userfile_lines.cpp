// The favourites and history readers over arbitrary file bytes, and the
// escaping of their names back and forth.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/corvanel_core/impl/xr_favouritesproviderimpl.h"
#include "common/corvanel_core/impl/xr_historyproviderimpl.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/misc/xr_utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    std::vector<XrString> lines;
    xr_userfile::split_lines(data, static_cast<int>(size), lines);
    XrArray<XrFavourite> favourites(8, 0);
    XrFavouritesProviderImpl::parse_lines(lines, favourites);
    XrArray<XrHistoryMapPoint> history(8, 0);
    XrHistoryProviderImpl::parse_lines(lines, history);
    for (const XrString& line : lines) {
        std::string escaped;
        xr_userfile::append_escaped(escaped, line);
        // What fits a text comes back as it was.
        XrString back;
        if (escaped.size() <= static_cast<std::size_t>(XrString::max_length) &&
            XrUTF8::decode_utf8(reinterpret_cast<const BYTE*>(escaped.data()), static_cast<int>(escaped.size()), back) &&
            xr_userfile::unescape(back) != line)
            std::abort();
    }
    return 0;
}
