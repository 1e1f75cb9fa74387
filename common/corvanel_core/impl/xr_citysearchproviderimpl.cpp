/*
 * Finds places with a name that starts with the typed text, in one reading of the whole storage
 * or, around a position, in circles of doubling radius. A record has to pass the tests of
 * distance, name and county filter, and must not repeat a town already taken, before it enters a
 * sorted list. The widening stops once the list holds enough results or the whole storage has been
 * read. Only then is the observer told, in the order of the list.
 */
#include "common/corvanel_core/impl/xr_citysearchproviderimpl.h"

#include <cmath>
#include <cwchar>
#include <map>
#include <string>
#include <memory>

#include "common/addr/xr_addrutil.h"
#include "common/container/xr_sortedlist.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/impl/xr_searchpasses.h"
#include "common/corvanel_core/interfaces/xr_addrsearchprovider.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapsettingsprovider.h"
#include "common/db/xr_geomstorage.h"
#include "common/misc/xr_unicodeutil.h"
#include "common/types/xr_distance.h"

namespace {

int compare_by_distance(const XrCitySearchResult& a, const XrCitySearchResult& b)
{
    return a.distance < b.distance ? -1 : 1;
}

int compare_by_name(const XrCitySearchResult& a, const XrCitySearchResult& b)
{
    const XrUnicodeUtil* uu = XrUnicodeUtil::get_instance();
    int c = uu->compare(a.name.c_str(), b.name.c_str());
    // Equal names are ordered by their details, which hold the region in a search without a
    // position.
    return c != 0 ? c : uu->compare(a.details.c_str(), b.details.c_str());
}

// The map's storage of place names, or null.
XrGeomStorage* place_storage()
{
    XrMapProvider* maps = xr_map_provider();
    return maps != nullptr ? maps->get_sm_storage() : nullptr;
}

int measurement_system()
{
    auto* map_settings = xr_registered<XrMapSettingsProvider>(L"XrMapSettingsProvider");
    return map_settings != nullptr ? map_settings->get_measurement_system() : XrDistance::Metric;
}

// The county the results must lie in; false when none is set.
bool county_filter(XrString& filter)
{
    auto* addr = xr_registered<XrAddrSearchProvider>(L"XrAddrSearchProvider");
    // An empty filter counts as none; otherwise the comparison with it would drop nearly every
    // place.
    return addr != nullptr && addr->get_upper_county_filter(filter) && !filter.is_empty();
}

XrString folded_text(const XrString& text)
{
    XrString folded = text;
    XrUnicodeUtil::get_instance()->fold_string(folded);
    return folded;
}

// Hands the observer the first `max` results, then null when there were
// more.
void report_cities(XrSortedList<XrCitySearchResult>& list, XrCitySearchProviderObserver* observer, int max)
{
    for (int i = 0; i < list.get_count(); ++i) {
        // The list may hold one result more than max, and that one only shows that there are more:
        // with max 10, an eleventh result is reported as null.
        if (i == max) {
            observer->matching_city_found(nullptr);
            return;
        }
        // The pointer leads into a list that ends with search_cities, so an observer must copy
        // what it wants to keep.
        observer->matching_city_found(list.get_item_ptr(i));
    }
}

} // namespace

bool XrCitySearchProviderImpl::name_matches(const TCHAR* record, const TCHAR* folded, int n)
{
    const XrUnicodeUtil* uu = XrUnicodeUtil::get_instance();
    const TCHAR* seg = record;
    TCHAR buf[XrGeomCursor::TEXT_BUFFER_CHARS];
    // Tries the names between slashes in turn and stops at the TAB, so the region is not searched.
    // For "Bolzano/Bozen" and the folded text "boz" the first name fails and the second matches.
    for (;;) {
        const TCHAR* end = seg;
        while (*end != 0 && *end != L'/' && *end != L'\t')
            ++end;
        // Every segment counts, also the last one of a record without '/' or TAB.
        const int len = static_cast<int>(std::min<std::ptrdiff_t>(end - seg, XrGeomCursor::TEXT_BUFFER_CHARS - 1));
        std::wmemcpy(buf, seg, static_cast<size_t>(len));
        buf[len] = 0;
        // The length is measured after folding because n counts folded characters.
        if (uu->get_folded_length(buf) >= n && uu->compare_prefix(buf, folded, n) == 0)
            return true;
        if (*end != L'/')
            return false;
        seg = end + 1;
    }
}

void XrCitySearchProviderImpl::search_cities(const XrString& text, const XrPoint* position,
                                             XrCitySearchProviderObserver* observer, int max)
{
    if (max < 0)
        return;
    XrGeomStorage* storage = place_storage();
    if (storage == nullptr)
        return;
    const int system = measurement_system();
    XrString filter;
    const bool has_filter = county_filter(filter);

    const XrString folded = folded_text(text);
    const int n = folded.length();

    // Nearest first with a position, by name without one. The room for one extra result is what
    // lets report_cities tell that there are more.
    XrSortedList<XrCitySearchResult> list(XrSortedList<XrCitySearchResult>::one_more_than(max),
                                          position != nullptr ? compare_by_distance : compare_by_name);
    // The places taken, by name and region: the first record of a town
    // (the nearest, as the passes widen) stands for the others close to it.
    std::multimap<std::wstring, XrPoint> kept;
    long long r = FIRST_RADIUS;
    long long covered = 0; // radius of the circle the earlier passes read
    bool whole = position == nullptr;
    // With a first radius R the passes reach R, 2R, 4R and so on, and each later one takes only
    // the ring beyond the one before. Without a position whole is already true and there is a
    // single pass.
    for (bool first_pass = true;; first_pass = false) {
        if (!first_pass)
            r *= 2;
        // Past this radius one reading without a rectangle replaces all further rings.
        if (position != nullptr && r > WHOLE_STORAGE_RADIUS)
            whole = true;
        XrRectangle rects[4];
        const int nrects = whole ? 1 : xr_search::pass_rectangles(position->x, position->y, r, first_pass, rects);
        for (int ri = 0; ri < nrects; ++ri) {
            const XrRectangle* rect = whole ? nullptr : &rects[ri];
            std::unique_ptr<XrGeomCursor> cursor(storage->get_cursor(rect, 0));
            if (!cursor)
                continue;
            xr_for_each_text_record(*cursor, 0, [&](const XrTextRecord& rec) {
                double d = -1.0;
                if (position != nullptr) {
                    d = position->distance(rec.x, rec.y);
                    if (whole) {
                        // The last reading meets the inner places again; covered is the radius of
                        // the pass before it, so these are skipped.
                        if (d <= static_cast<double>(covered))
                            return true; // read by an earlier pass
                    } else {
                        // The radius doubles with each pass, so half of it is the edge of the
                        // circle already read; a place exactly on that edge belongs to the earlier
                        // pass.
                        if (d > static_cast<double>(r) || (!first_pass && d <= static_cast<double>(r) / 2))
                            return true;
                        if (!xr_search::in_pass_rectangle(*rect, rec.x, rec.y))
                            return true;
                    }
                }
                if (!name_matches(rec.text, folded.c_str(), n))
                    return true;
                XrCitySearchResult result;
                const TCHAR* tab = std::wcschr(rec.text, L'\t');
                result.name.assign(rec.text, tab != nullptr ? static_cast<int>(tab - rec.text) : -1);
                XrString region;
                if (tab != nullptr) {
                    const int len = static_cast<int>(std::wcslen(tab + 1));
                    if (len > 0)
                        region.assign(tab + 1, len - 1);
                }
                if (position == nullptr) {
                    result.details = region;
                } else {
                    const XrString dist = XrDistance(d, XrDistance::Metres).to_display_string(system, 1);
                    if (region.is_empty()) {
                        result.details = dist;
                    } else {
                        // The distance goes in front, so the last word of the details, which the
                        // county filter compares, still comes from the region.
                        result.details = dist;
                        result.details += L" ";
                        result.details += region;
                    }
                }
                result.distance = d;
                if (has_filter) {
                    XrString word;
                    XrAddrUtil::get_last_word(result.details.c_str(), word);
                    // Left out before the place is noted in kept, so a filtered record cannot
                    // stand for a town that passes.
                    if (word != filter)
                        return true;
                }
                result.position = XrPoint(rec.x, rec.y);
                // One town with several place records is one result: the
                // nearest (or first) of its name and region.
                const std::wstring key = std::wstring(result.name.c_str()) + L'\t' + region.c_str();
                auto [from, to] = kept.equal_range(key);
                // Places that share name and region but lie farther apart than SAME_TOWN_RADIUS
                // stay separate results.
                for (auto it = from; it != to; ++it)
                    if (it->second.distance(rec.x, rec.y) <= SAME_TOWN_RADIUS)
                        return true;
                kept.emplace(key, XrPoint(rec.x, rec.y));
                list.add_item(result);
                return true;
            });
        }
        // A further pass could add only places beyond r, all farther than those in the list, so
        // the nearest max results are settled here.
        if (whole || list.get_count() >= max)
            break;
        covered = r;
    }

    if (observer != nullptr)
        report_cities(list, observer, max);
}
