// The favourites and history readers over arbitrary file bytes, the
// escaping of their names back and forth, and a rewrite of the favourites:
// every line that holds none is kept as it was, and the favourites read
// back as written; the lines that hold a favourite are found alike with
// and without making the favourites.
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
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<xr_userfile::RawLine> raw = xr_userfile::raw_lines(bytes);
    std::vector<bool> entry;
    XrArray<XrFavourite> found(8, 0);
    XrFavouritesProviderImpl::favourite_lines(bytes, raw, entry, 1 << 30, &found);
    if (found.get_num_items() != favourites.get_num_items())
        std::abort();
    // The lines marked without making the favourites are the same.
    std::vector<bool> marked;
    XrFavouritesProviderImpl::favourite_lines(bytes, raw, marked, 1 << 30, nullptr);
    if (marked != entry)
        std::abort();
    std::vector<std::string> entries;
    for (int i = 0; i < found.get_num_items(); ++i) {
        entries.push_back(XrFavouritesProviderImpl::line_of(*found.get_item_ptr(i)));
        if (!xr_userfile::fits_line(entries.back()))
            return 0; // refused by the provider
    }
    const std::string again = xr_userfile::rewritten(bytes, raw, entry, entries);
    const std::vector<xr_userfile::RawLine> raw_again = xr_userfile::raw_lines(again);
    std::vector<bool> entry_again;
    XrArray<XrFavourite> found_again(8, 0);
    XrFavouritesProviderImpl::favourite_lines(again, raw_again, entry_again, 1 << 30, &found_again);
    if (raw_again.size() != raw.size() || entry_again != entry || found_again.get_num_items() != found.get_num_items())
        std::abort();
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (!entry[i] && again.compare(raw_again[i].begin, raw_again[i].length, bytes, raw[i].begin, raw[i].length) != 0)
            std::abort();
    for (int i = 0; i < found.get_num_items(); ++i)
        if (found_again.get_item_ptr(i)->get_name() != found.get_item_ptr(i)->get_name())
            std::abort();
    return 0;
}
