/*
 * Answers address searches for counties, places and streets from the map's address database and
 * hands the results one by one to an observer. Typed text is folded first; for streets the folded
 * key then positions the shared accessor in the name tree, and matches are read on from there.
 * Results are mostly gathered in a sorted list with room for one more than asked, so that a final
 * null can announce further matches. The upper county filter lives in a member and in the
 * settings, and narrows both county and street searches. Street results carry packed positions,
 * which the house number methods use to find the street again. The set of taken streets is shared
 * by all spellings tried in one search and has to be emptied before the next.
 */
#include "common/corvanel_core/impl/xr_addrsearchproviderimpl.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/addr/xr_addraccessor.h"
#include "common/addr/xr_addrutil.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/impl/xr_streettypes.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapsettingsprovider.h"
#include "common/db/xr_geomstorage.h"
#include "common/db/xr_simplegeomstorage.h"
#include "common/geometry/xr_geometry.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_unicodeutil.h"
#include "common/types/xr_unitutil.h"

namespace {

// Unicode embedding marks: county_lines opens a line with one of the first two and closes it with
// the third, so its direction does not affect the text around it.
constexpr TCHAR MARK_LTR = 0x202A;
constexpr TCHAR MARK_RTL = 0x202B;
constexpr TCHAR MARK_POP = 0x202C;
// do_search_streets puts this into the comparison key, and tree_prefix takes it out again before
// the tree lookup.
constexpr TCHAR WORD_END = 1; // a word boundary in a folded search text
constexpr int DIGIT_CODE = 5008;     // tree key of '0'; '9' is 5017
constexpr int FOLDED_DIGIT = 0x06F0; // folded '0'
constexpr int PLACE_SIDE = 20000; // area of a place without its own size
constexpr int PLACE_SIZE_BYTES = 3;

XrMapSettingsProvider* map_settings()
{
    return xr_registered<XrMapSettingsProvider>(L"XrMapSettingsProvider");
}

const XrUnicodeUtil* uu()
{
    return XrUnicodeUtil::get_instance();
}

// Sorts by name, then by details. Street results get their details only after the list is
// complete, so while they are being added the name alone decides.
int compare_results(const XrAddrSearchResult& a, const XrAddrSearchResult& b)
{
    int c = uu()->compare(a.name.c_str(), b.name.c_str());
    return c != 0 ? c : uu()->compare(a.details.c_str(), b.details.c_str());
}

XrString distance_text(double map_units)
{
    // Without a settings provider distances are shown in metric units.
    XrMapSettingsProvider* s = map_settings();
    const bool metric = s == nullptr || s->get_measurement_system() == 0;
    TCHAR buf[64];
    format_distance_text(buf, 64, map_units, metric, false, 1, true);
    return XrString(buf);
}

// Delivers at most max results of the list, then null when there are more.
void deliver(XrSortedList<XrAddrSearchResult>& list, XrAddrSearchProviderObserver* observer, int max)
{
    if (observer == nullptr)
        return;
    // With a max of 10 and 11 results in the list, the observer gets ten results and then null.
    // The pointers lead into a list local to the search, so an observer has to copy what it wants
    // to keep.
    for (int i = 0; i < list.get_count(); ++i) {
        if (i >= max) {
            observer->matching_address_found(nullptr);
            return;
        }
        observer->matching_address_found(list.get_item_ptr(i));
    }
}

// A binary search for the first entry not below county, so allowed must be sorted by county in
// rising order. For 7 in 3, 7, 9 the bounds shrink from 0..3 to 0..1 to 1..1, and entry 1 matches.
// Street results meet this rule because search_streets_internal sorts their records.
bool contains_county(const XrBinaryString<XrAddrSearchStreet>& allowed, unsigned int county)
{
    int lo = 0, hi = allowed.items();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (allowed.get(mid).county < county)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < allowed.items() && allowed.get(lo).county == county;
}

// Calls fn(id, text) for every county entry in id order.
template <class Fn>
void for_each_county(XrAddrAccessor* acc, Fn fn)
{
    // Name caching is on just for the walk and is switched off again at its end, so fn should not
    // leave by an exception.
    acc->set_name_caching(true);
    XrString name;
    BYTE attribute = 0;
    unsigned int next = 0;
    for (unsigned int id = 0; acc->get_county(id, name, &attribute, &next) == XrAddrAccessor::OK; id = next) {
        fn(id, name);
        // An id that does not advance marks the end; without this test the walk would repeat the
        // last county forever. The test comes after fn, so that the last county is still
        // delivered.
        if (next <= id)
            break;
    }
    acc->set_name_caching(false);
}

XrString folded(const XrString& text)
{
    XrString f = text;
    uu()->fold_string(f);
    return f;
}

// The folded text without word boundaries, as the name tree knows it.
XrString tree_prefix(const XrString& key)
{
    XrString out;
    for (int i = 0; i < key.length(); ++i)
        if (key.char_at(i) != WORD_END)
            out += key.char_at(i);
    return out;
}

} // namespace

// Asks the map provider anew on each call and gives null without one. The read position of the
// accessor is shared state, so a method has to seek before it reads streets or segments and must
// not expect an older position to survive calls to others.
XrAddrAccessor* XrAddrSearchProviderImpl::accessor()
{
    XrMapProvider* maps = xr_map_provider();
    return maps != nullptr ? maps->get_addr_accessor() : nullptr;
}

// ---------------------------------------------------------------- filter

void XrAddrSearchProviderImpl::clear_upper_county_filter()
{
    // The stored name has to go as well, otherwise get_upper_county_filter would bring the filter
    // back from the settings.
    upper_county_filter.clear();
    if (XrMapSettingsProvider* s = map_settings()) {
        s->set_last_filter(XrString());
        s->save(false);
    }
}

void XrAddrSearchProviderImpl::set_upper_county_filter(const XrString& upper_county)
{
    upper_county_filter = upper_county;
    if (XrMapSettingsProvider* s = map_settings()) {
        s->set_last_filter(upper_county);
        s->save(false);
    }
}

// Drops just the state in memory. The filter in the settings stays and can be taken up again by
// the next get_upper_county_filter.
void XrAddrSearchProviderImpl::reset()
{
    upper_county_filter.clear();
    taken_streets.clear();
}

// The member wins over the settings. A stored name is accepted only if it is among the known upper
// counties, so a name that the list lacks does not filter away every result; once accepted it is
// kept in the member and the list is not searched again.
bool XrAddrSearchProviderImpl::get_upper_county_filter(XrString& out)
{
    if (!upper_county_filter.is_empty()) {
        out = upper_county_filter;
        return true;
    }
    XrMapSettingsProvider* s = map_settings();
    if (s == nullptr)
        return false;
    const XrString stored = s->get_last_filter();
    if (stored.is_empty())
        return false;
    XrArray<XrString>* names = get_upper_counties();
    for (int i = 0; names != nullptr && i < names->get_num_items(); ++i) {
        if (*names->get_item_ptr(i) == stored) {
            out = stored;
            upper_county_filter = stored;
            return true;
        }
    }
    return false;
}

void XrAddrSearchProviderImpl::get_upper_county_name(const XrString& county_text, XrString& out)
{
    out.clear();
    XrAddrAccessor* acc = accessor();
    XrMapProvider* maps = xr_map_provider();
    // Two layouts of the county text are told apart: when country names are included, or the only
    // country is USA, the upper county is the last word, otherwise it is part 2 of the text.
    bool last_word = maps != nullptr && maps->are_country_names_included();
    if (!last_word && acc != nullptr && acc->get_country_count() == 1) {
        XrString country;
        last_word = acc->get_country_name(0, country) == XrAddrAccessor::OK && country == L"USA";
    }
    if (last_word)
        XrAddrUtil::parse_county_last_word(county_text.c_str(), out);
    else
        XrAddrUtil::get_county_part(county_text.c_str(), 2, out);
}

bool XrAddrSearchProviderImpl::upper_county_of(unsigned int county_id, XrString& out)
{
    XrAddrAccessor* acc = accessor();
    XrString text;
    if (acc == nullptr || acc->get_county(county_id, text, nullptr, nullptr) != XrAddrAccessor::OK)
        return false;
    get_upper_county_name(text, out);
    return true;
}

// Serves the list from the settings and builds it by a walk over all counties only when that list
// is missing or empty. The result belongs to the settings, so callers must not delete it, and it
// may be null.
XrArray<XrString>* XrAddrSearchProviderImpl::get_upper_counties()
{
    XrMapSettingsProvider* s = map_settings();
    if (s == nullptr)
        return nullptr;
    XrArray<XrString>* cached = s->get_abbreviations();
    if (cached != nullptr && cached->get_num_items() > 0)
        return cached;
    XrAddrAccessor* acc = accessor();
    if (acc == nullptr)
        return cached;
    std::unordered_map<std::wstring, unsigned int> seen;
    std::vector<XrString> names;
    for_each_county(acc, [&](unsigned int id, const XrString& text) {
        // Only texts with a # in them contribute an upper county.
        if (text.find(L"#") < 0)
            return;
        XrString upper;
        get_upper_county_name(text, upper);
        // The insertion succeeds just for the first county of an upper county, which keeps the
        // names unique.
        if (!upper.is_empty() && seen.emplace(upper.c_str(), id).second)
            names.push_back(upper);
    });
    std::stable_sort(names.begin(), names.end(),
                     [](const XrString& a, const XrString& b) { return uu()->compare(a.c_str(), b.c_str()) < 0; });
    // The extra place keeps the capacity above zero when no name was found.
    auto list = std::make_unique<XrArray<XrString>>(static_cast<int>(names.size()) + 1);
    for (const XrString& n : names)
        list->append(n);
    // Ownership passes to the settings here, which is why the list is read back from them instead
    // of being returned directly.
    s->set_abbreviations(list.release());
    s->save(true);
    return s->get_abbreviations();
}

// ---------------------------------------------------------------- counties

bool XrAddrSearchProviderImpl::county_lines(const XrString& county_text, int m, bool by_upper_county,
                                            XrString& first, XrString& second)
{
    const TCHAR* t = county_text.c_str();
    // Texts that begin with ## are not offered as results, and neither are those that cannot be
    // split into parts.
    if (t[0] == L'#' && t[1] == L'#')
        return false;
    XrString p1, p2, p3;
    if (!XrAddrUtil::parse_county_name(t, p1, p2, p3))
        return false;
    const TCHAR mark = XrUnicodeUtil::contains_arabic_characters(t) ? MARK_RTL : MARK_LTR;
    auto line = [&](const XrString& body) {
        XrString s;
        s += mark;
        s += body;
        s += MARK_POP;
        return s;
    };
    auto paren = [](const XrString& a, const XrString& b) { // "(a b)", or "(b)" without a
        XrString s(L"(");
        if (!a.is_empty()) {
            s += a;
            s += L" ";
        }
        s += b;
        s += L")";
        return s;
    };
    // m tells which part of the name matched, and that part becomes the first line. With the parts
    // A, B, C, m = 1 gives "A" and "(C B)", m = 2 gives "B" and "(C A)", and m = 3 gives "C" and
    // "A (B)". A search by upper county leaves C out of the brackets.
    switch (m) {
    case 1:
        first = line(p1);
        second = line(by_upper_county ? paren(XrString(), p2) : paren(p3, p2));
        return true;
    case 2:
        first = line(p2);
        second = line(by_upper_county ? paren(XrString(), p1) : paren(p3, p1));
        return true;
    case 3: {
        first = line(p3);
        XrString s = p1;
        s += L" ";
        s += paren(XrString(), p2);
        second = line(s);
        return true;
    }
    default:
        return false;
    }
}

void XrAddrSearchProviderImpl::search_counties_by_uppercounty(XrString upper_county,
                                                              XrAddrSearchProviderObserver* observer, int max)
{
    XrAddrAccessor* acc = accessor();
    if (acc == nullptr || max < 0)
        return;
    ResultList list(ResultList::one_more_than(max), compare_results);
    for_each_county(acc, [&](unsigned int id, const XrString& text) {
        // The walk cannot be stopped from inside, so once the list is full the remaining counties
        // are passed over.
        if (list.get_count() > max) // one more than asked tells that more exist
            return;
        XrString upper;
        get_upper_county_name(text, upper);
        if (upper != upper_county)
            return;
        XrAddrSearchResult r;
        if (!county_lines(text, 1, true, r.name, r.details))
            return;
        r.kind = XrAddrSearchResult::County;
        r.streets.append(XrAddrSearchStreet{id, 0});
        r.street_count = 1;
        list.add_item(r);
    });
    deliver(list, observer, max);
}

// With allowed counties, only those are compared and matches go straight to the observer in the
// given order. Without them all counties are walked, the filter applies, equal names are merged
// and the result is sorted; if nothing matched, the text is tried as a place.
void XrAddrSearchProviderImpl::search_counties(XrString text, XrPoint* position,
                                               XrBinaryString<XrAddrSearchStreet>* allowed_counties,
                                               XrAddrSearchProviderObserver* observer, int max)
{
    XR_ASSERT_MSG(allowed_counties == nullptr || allowed_counties->items() > 0, "allowed_counties->items() > 0");
    XrAddrAccessor* acc = accessor();
    if (acc == nullptr || max < 0)
        return;
    const XrString typed = folded(text);
    if (allowed_counties != nullptr) {
        int delivered = 0;
        for (int i = 0; i < allowed_counties->items(); ++i) {
            const unsigned int id = allowed_counties->get(i).county;
            XrString county;
            if (acc->get_county(id, county, nullptr, nullptr) != XrAddrAccessor::OK)
                continue;
            const int m = XrAddrUtil::compare_county_to_string(county.c_str(), typed.c_str(), 0);
            if (m == 0)
                continue;
            XrAddrSearchResult r;
            if (!county_lines(county, m, false, r.name, r.details))
                continue;
            // Tested before delivery, so null is sent only when a further match really exists:
            // with a max of 2, the third match triggers it.
            if (delivered == max) {
                if (observer != nullptr)
                    observer->matching_address_found(nullptr);
                return;
            }
            r.kind = XrAddrSearchResult::AllowedCounty;
            // The street record of that county: the house numbers of the
            // chosen street are looked up on it.
            r.streets.append(allowed_counties->get(i));
            r.street_count = 1;
            ++delivered;
            if (observer != nullptr)
                observer->matching_address_found(&r);
        }
        return;
    }

    XrString filter;
    const bool has_filter = get_upper_county_filter(filter);
    std::vector<XrAddrSearchResult> found;
    std::unordered_map<std::wstring, size_t> by_name;
    bool any = false;
    for_each_county(acc, [&](unsigned int id, const XrString& county) {
        const int m = XrAddrUtil::compare_county_to_string(county.c_str(), typed.c_str(), 0);
        if (m == 0)
            return;
        if (has_filter) {
            XrString upper;
            get_upper_county_name(county, upper);
            if (upper != filter)
                return;
        }
        XrAddrSearchResult r;
        if (!county_lines(county, m, false, r.name, r.details))
            return;
        // Set only after the filter and the split have passed, so a text whose counties are all
        // filtered out still reaches the place search.
        any = true;
        auto same = by_name.find(r.name.c_str());
        // Counties with the same first line share one result that collects their ids. Its details
        // are emptied, since they described just the first county. This comes before the size
        // test, so a full list still takes further ids for names it already has.
        if (same != by_name.end()) {
            XrAddrSearchResult& merged = found[same->second];
            merged.streets.append(XrAddrSearchStreet{id, 0});
            merged.street_count = merged.streets.items();
            merged.details.clear();
            return;
        }
        // Lets max + 1 results in, the last of which only serves to announce that there are more.
        if (static_cast<int>(found.size()) > max)
            return;
        r.kind = XrAddrSearchResult::County;
        r.streets.append(XrAddrSearchStreet{id, 0});
        r.street_count = 1;
        // An index is stored and not a pointer, because the vector may move its elements as it
        // grows.
        by_name.emplace(r.name.c_str(), found.size());
        found.push_back(r);
    });
    ResultList list(ResultList::one_more_than(max), compare_results);
    for (const XrAddrSearchResult& r : found)
        list.add_item(r);
    if (!any)
        place_search(typed, position, list);
    deliver(list, observer, max);
}

// Works in two stages: first it finds areas whose whole name begins the typed text, then it looks
// in a square around each for places whose name begins with all of the typed text. A missing
// storage leaves the list as it is.
void XrAddrSearchProviderImpl::place_search(const XrString& typed, const XrPoint* position, ResultList& list)
{
    XrMapProvider* maps = xr_map_provider();
    XrSimpleGeomStorage* areas = maps != nullptr ? maps->get_pb_storage() : nullptr;
    XrSimpleGeomStorage* places = maps != nullptr ? maps->get_pc_storage() : nullptr;
    if (areas == nullptr || places == nullptr)
        return;
    const int typed_len = uu()->get_folded_length(typed.c_str());
    const bool sized = areas->get_attr_count() >= PLACE_SIZE_BYTES;
    std::unordered_map<std::wstring, bool> seen;
    std::unique_ptr<XrGeomCursor> cursor(areas->get_cursor(nullptr, 0));
    if (!cursor)
        return;
    xr_for_each_text_record(*cursor, 0, [&](const XrTextRecord& area) {
        const int n = uu()->get_folded_length(area.text);
        if (n == 0 || n > typed_len || uu()->compare_prefix(area.text, typed.c_str(), n) != 0)
            return true;
        // When two or more characters follow the area name, the first must be a digit and the
        // second must not. For an area AB, "AB1CD" passes and "AB12" does not. Digits count both
        // as plain characters and as tree keys.
        if (typed_len - n >= 2) {
            const TCHAR after = typed.char_at(n), next = typed.char_at(n + 1);
            auto digit = [](TCHAR c) { return (c >= L'0' && c <= L'9') || (c >= DIGIT_CODE && c <= DIGIT_CODE + 9); };
            if (!digit(after) || digit(next))
                return true;
        }
        long long side = PLACE_SIDE;
        // The first three attribute bytes form the side length, highest byte first: 1, 134, 160
        // gives 65536 + 34304 + 160 = 100000.
        if (sized && area.attributes != nullptr)
            side = static_cast<long long>(area.attributes[0]) << 16 | area.attributes[1] << 8 | area.attributes[2];
        const XrRectangle square(xr_trunc_coord(area.x - side / 2.0), xr_trunc_coord(area.y - side / 2.0),
                                 xr_trunc_coord(area.x + side / 2.0), xr_trunc_coord(area.y + side / 2.0));
        std::unique_ptr<XrGeomCursor> inner(places->get_cursor(&square, 0));
        if (!inner)
            return true;
        xr_for_each_text_record(*inner, 0, [&](const XrTextRecord& place) {
            if (!square.contains(place.x, place.y) || uu()->get_folded_length(place.text) < typed_len ||
                uu()->compare_prefix(place.text, typed.c_str(), typed_len) != 0)
                return true;
            // Squares of neighbouring areas can overlap, so a place text is taken only the first
            // time it turns up.
            if (!seen.emplace(place.text, true).second)
                return true;
            XrAddrSearchResult r;
            r.kind = XrAddrSearchResult::Place;
            r.name = place.text;
            r.position = XrPoint(place.x, place.y);
            if (position != nullptr) {
                r.distance = position->distance(place.x, place.y);
                r.details = distance_text(r.distance);
            }
            list.add_item(r);
            return true;
        });
        return true;
    });
}

// ---------------------------------------------------------------- streets

void XrAddrSearchProviderImpl::search_streets(const XrString* text, const XrPoint* position,
                                              XrBinaryString<XrAddrSearchStreet>* allowed_counties,
                                              XrAddrSearchProviderObserver* observer, int max)
{
    XR_ASSERT_MSG(allowed_counties == nullptr || allowed_counties->items() > 0, "allowed_counties->items() > 0");
    if (max < 0 || accessor() == nullptr)
        return;
    ResultList list(ResultList::one_more_than(max), compare_results);
    taken_streets.clear();
    int scans = 0;
    // A null text is searched as an empty key.
    do_search_streets(XrString(), text != nullptr ? text->c_str() : L"", position, allowed_counties, list, scans);
    last_street_scans = scans;
    // "Aeulestrasse" typed for "Äulestrasse": the umlauts written out.
    const XrString umlauts = text != nullptr ? umlaut_spelling(*text) : XrString();
    // The second spelling is tried only if the first found nothing and the text really changes. It
    // gets a fresh scan budget, while last_street_scans adds up both rounds.
    if (list.get_count() == 0 && text != nullptr && !(umlauts == *text)) {
        taken_streets.clear();
        scans = 0;
        do_search_streets(XrString(), umlauts.c_str(), position, allowed_counties, list, scans);
        last_street_scans += scans;
    }
    // Runs after all scans, when the distances and the number of merged streets are final.
    write_street_details(list);
    // One fewer than asked, then null when a max-th result exists.
    deliver(list, observer, std::max(max - 1, 0));
}

// Takes one word of rest per call and appends it, folded, to so_far, so the key has no spaces. A
// street type word branches into all spellings of its group, and a scan runs where the text ends.
// Two such words with 3 and 2 spellings lead to up to 6 scans; scans is passed by reference, so
// that all branches share one limit.
void XrAddrSearchProviderImpl::do_search_streets(const XrString& so_far, const TCHAR* rest, const XrPoint* position,
                                                 XrBinaryString<XrAddrSearchStreet>* allowed, ResultList& list,
                                                 int& scans)
{
    while (*rest == L' ' || *rest == L'\t')
        ++rest;
    if (*rest == 0) {
        if (scans >= MAX_STREET_SCANS)
            return;
        ++scans;
        XrAddrAccessor* acc = accessor();
        const XrString prefix = tree_prefix(so_far);
        // The lookup leaves the accessor at the first candidate, and search_streets_internal reads
        // on from there, so nothing may move it in between. The tree gets the key without
        // boundaries, the comparison gets it with them.
        if (acc->find_first_street(prefix.c_str(), false) == XrAddrAccessor::OK)
            search_streets_internal(&so_far, position, allowed, list);
        return;
    }
    const TCHAR* end = rest;
    while (*end != 0 && *end != L' ' && *end != L'\t')
        ++end;
    XrString word;
    for (const TCHAR* p = rest; p < end; ++p) {
        const TCHAR f = uu()->fold_char(*p);
        // Characters that fold to 0 are dropped. A word can become empty this way, and then it is
        // not looked up as a street type.
        if (f != 0)
            word += f;
    }
    const int group = word.is_empty() ? -1 : XrStreetTypes::find_group(word.c_str());
    if (group < 0) {
        do_search_streets(so_far + word, end, position, allowed, list, scans);
        return;
    }
    const TCHAR* const* spellings = nullptr;
    const int n = XrStreetTypes::spellings(group, spellings);
    for (int i = 0; i < n && scans < MAX_STREET_SCANS; ++i) {
        XrString next = so_far + spellings[i];
        const int len = static_cast<int>(std::wcslen(spellings[i]));
        // If the spelling is merely the beginning of the typed word, as "str" is of "street", a
        // boundary is added to mark that the short form ends there.
        if (len < word.length() && std::wcsncmp(word.c_str(), spellings[i], static_cast<size_t>(len)) == 0)
            next += WORD_END;
        do_search_streets(next, end, position, allowed, list, scans);
    }
}

// Gives -1 when the distance is unknown. The approximated point is enough for far streets; below
// NEAR_STREET the first point of the polyline replaces it, and if that cannot be read the
// approximate value stays.
double XrAddrSearchProviderImpl::street_distance(XrGeomStorage* roads, unsigned int gid, const XrPoint& position)
{
    if (roads == nullptr)
        return -1.0;
    std::unique_ptr<XrGeomCursor> cursor(roads->get_cursor(nullptr, 0));
    if (!cursor)
        return -1.0;
    XrPoint approx;
    if (cursor->get_approximated_point_for_geom_id(static_cast<int>(gid), approx) != XrGeomCursor::OK)
        return -1.0;
    double d = position.distance(approx);
    if (d < NEAR_STREET) {
        XrGeomStorage::XrRecordType type{};
        const BYTE* data = nullptr;
        if (cursor->get_record_by_geom_id(gid, type, data) == XrGeomCursor::OK && type == XrGeomStorage::RecPolyline) {
            int id = 0, x = 0, y = 0;
            short t = 0, aux = 0;
            const BYTE* points = nullptr;
            const BYTE* attributes = nullptr;
            BYTE coding = 0;
            if (cursor->get_pp(data, id, x, y, t, aux, points, coding, attributes) > 0)
                d = position.distance(x, y);
        }
    }
    return d;
}

// Expects the accessor to stand before the first candidate. With a search text it reads streets
// until the names have passed it. Without one, the first street read supplies the key, and only
// streets with the same full name are taken. Neighbouring streets of one name are gathered in
// group, which close adds to the list.
void XrAddrSearchProviderImpl::search_streets_internal(const XrString* search_text, const XrPoint* position,
                                                       XrBinaryString<XrAddrSearchStreet>* allowed, ResultList& list)
{
    XrAddrAccessor* acc = accessor();
    XrMapProvider* maps = xr_map_provider();
    XrGeomStorage* roads = position != nullptr && maps != nullptr ? maps->get_road_geometry() : nullptr;
    XrString filter;
    const bool has_filter = get_upper_county_filter(filter);
    const bool exact = search_text == nullptr;
    XrString key = exact ? XrString() : *search_text;
    int key_len = key.length();
    bool have_key = !exact;

    bool open = false;
    XrAddrSearchResult group;
    std::unordered_set<unsigned int>& taken = taken_streets;
    std::vector<XrAddrSearchStreet> records;
    bool stop = false;
    auto close = [&]() {
        if (!open)
            return;
        open = false;
        // The order by county is what contains_county needs when these records come back as
        // allowed counties.
        std::stable_sort(records.begin(), records.end(),
                         [](const XrAddrSearchStreet& a, const XrAddrSearchStreet& b) { return a.county < b.county; });
        group.streets.clear();
        for (const XrAddrSearchStreet& s : records)
            group.streets.append(s);
        group.street_count = static_cast<int>(records.size());
        // A refused result ends the scan, as the list has no use for more.
        if (!list.add_item(group))
            stop = true;
    };

    XrString name;
    unsigned int county = 0;
    XrGid gid = 0;
    while (!stop && acc->get_next_street(&name, &county, nullptr, &gid, nullptr) == XrAddrAccessor::OK) {
        // The packed position identifies the street in taken_streets and is also what the result
        // hands on for finding its house numbers.
        const unsigned int packed = acc->get_current_position();
        if (!have_key) {
            key = folded(name);
            key_len = key.length();
            have_key = true;
        }
        const int cmp = uu()->compare_words(name.c_str(), key.c_str(), key_len);
        if (cmp > 0)
            break; // the names have passed the search text
        // Equal length rules out names that only begin with the key, so Main does not bring in
        // Mainway.
        bool match = cmp == 0 && (!exact || uu()->get_folded_length(name.c_str()) == key_len);
        if (match && taken.count(packed) != 0)
            continue; // already found through another spelling of a street type
        if (match && has_filter) {
            XrString upper;
            match = upper_county_of(county, upper) && upper == filter;
        }
        if (!match) {
            close();
            if (exact)
                break;
            continue;
        }
        if (allowed != nullptr && !contains_county(*allowed, county)) {
            close();
            continue;
        }
        taken.insert(packed);
        const double distance = position != nullptr ? street_distance(roads, gid, *position) : -1.0;
        // Streets are merged only in an open search. With allowed counties each record stays a
        // result of its own, so that its county can be chosen.
        if (allowed == nullptr && open && group.name == name) {
            records.push_back(XrAddrSearchStreet{county, packed});
            group.kind = XrAddrSearchResult::MergedStreets;
            // The group keeps its smallest known distance, and -1 gives way to any known one: -1,
            // 300, 120 ends as 120.
            if (distance >= 0 && (group.distance < 0 || distance < group.distance))
                group.distance = distance;
            continue;
        }
        close();
        // Closing the previous group may have ended the scan, and then no new group may be opened.
        if (stop)
            break;
        open = true;
        group = XrAddrSearchResult();
        group.kind = XrAddrSearchResult::Street;
        group.name = name;
        group.distance = distance;
        records.assign(1, XrAddrSearchStreet{county, packed});
    }
    // The last group is still open when the names run out or have passed the key.
    close();
}

void XrAddrSearchProviderImpl::write_street_details(ResultList& list)
{
    XrAddrAccessor* acc = accessor();
    for (int i = 0; i < list.get_count(); ++i) {
        XrAddrSearchResult* r = list.get_item_ptr(i);
        const bool known = r->distance >= 0;
        const XrString dist = known ? distance_text(r->distance) : XrString();
        // A single street shows its distance and then its county; merged streets have no common
        // county, so they show their number and then the smallest distance. Unknown distances are
        // left out.
        if (r->street_count == 1) {
            XrString county;
            if (acc->get_county(r->streets.get(0).county, county, nullptr, nullptr) != XrAddrAccessor::OK)
                county.clear();
            const XrString shown = XrAddrUtil::format_county_name(county.c_str());
            if (known)
                r->details.format(256, L"%s, %s", dist.c_str(), shown.c_str());
            else
                r->details = shown;
        } else {
            XrString count;
            count.format_text(64, R_STR_POSDLG_PCS, r->street_count);
            if (known)
                r->details.format(64, L"%s, %s", count.c_str(), dist.c_str());
            else
                r->details = count;
        }
    }
}

// Takes the block and offset that get_continuations reports for a complete street name; its -1 for
// no such street ends the search at once. Up to 100 results are delivered, without a null for
// further ones.
void XrAddrSearchProviderImpl::search_exact_streets(int block, int offset, XrPoint* position,
                                                    XrBinaryString<XrAddrSearchStreet>* allowed_counties,
                                                    XrAddrSearchProviderObserver* observer)
{
    XrAddrAccessor* acc = accessor();
    XR_ASSERT_MSG(acc != nullptr, "addr_accessor");
    if (block < 0 || offset < 0)
        return;
    if (acc->seek_block(static_cast<unsigned int>(block), static_cast<unsigned int>(offset)) != XrAddrAccessor::OK)
        return;
    ResultList list(100, compare_results);
    taken_streets.clear();
    search_streets_internal(nullptr, position, allowed_counties, list);
    write_street_details(list);
    for (int i = 0; observer != nullptr && i < list.get_count(); ++i)
        observer->matching_address_found(list.get_item_ptr(i));
}

// ---------------------------------------------------------------- continuations

XrString XrAddrSearchProviderImpl::umlaut_spelling(const XrString& text)
{
    // Replaces each a, o or u followed by e with the umlaut, in the case of the vowel: Goethe
    // becomes Göthe. A text without such pairs comes back unchanged, which callers use as the sign
    // that a second attempt is pointless.
    std::wstring out;
    const wchar_t* p = text.c_str();
    for (; p != nullptr && *p != 0; ++p) {
        const wchar_t c = *p;
        if ((p[1] == L'e' || p[1] == L'E') && std::wcschr(L"AOUaou", c) != nullptr && c != 0) {
            const bool upper = c == L'A' || c == L'O' || c == L'U';
            const wchar_t* from = upper ? L"AOU" : L"aou";
            const wchar_t* to = upper ? L"\u00C4\u00D6\u00DC" : L"\u00E4\u00F6\u00FC";
            // The place in from selects the letter in to: o has index 1 and gives ö. The extra
            // step after it skips the e.
            out += to[std::wcschr(from, c) - from];
            ++p;
            continue;
        }
        out += c;
    }
    return XrString(out.c_str());
}

// Offers the texts that can follow what was typed. If the text already leads to streets, it
// returns true and leaves out, first and second untouched. first and second name the street whose
// complete name was typed, or are -1 if there is none.
bool XrAddrSearchProviderImpl::get_continuations(XrString text, XrBinaryString<XrAddrSearchStreet>* counties,
                                                 XrArray<XrString>& out, int& first, int& second)
{
    XrAddrAccessor* acc = accessor();
    if (acc == nullptr)
        return false;
    const XrString typed = folded(text);
    const XrAddrAccessor::Status st = acc->find_first_street(typed.c_str(), true);
    if (st == XrAddrAccessor::OK)
        return true;
    if (st != XrAddrAccessor::PREFIX_AT_NODE) {
        // The same umlaut spelling as the street search.
        const XrString umlauts = umlaut_spelling(text);
        // The recursion goes one level deep at most, because a converted text holds no pair left
        // to convert.
        return !(umlauts == text) && get_continuations(umlauts, counties, out, first, second);
    }
    std::vector<unsigned int> ids;
    for (int i = 0; counties != nullptr && i < counties->items(); ++i)
        ids.push_back(counties->get(i).county);
    XrArray<XrString> letters(16);
    bool exact = false;
    unsigned int block = 0, offset = 0;
    first = second = -1;
    // The county ids limit the letters to streets of those counties; null with a count of 0 stands
    // for no limit.
    if (acc->get_next_letters(letters, ids.empty() ? nullptr : ids.data(), static_cast<int>(ids.size()), exact, block,
                              offset) != XrAddrAccessor::OK)
        return false; // a damaged database: no continuations
    if (letters.get_num_items() == 0 && !exact) {
        const XrString umlauts = umlaut_spelling(text);
        if (!(umlauts == text))
            return get_continuations(umlauts, counties, out, first, second);
    }
    if (exact) {
        first = static_cast<int>(block);
        second = static_cast<int>(offset);
    }
    XrString shown;
    // Folded digits would be unreadable on screen, so both digit ranges are turned back: 5010
    // becomes 2 and 0x06F3 becomes 3.
    for (int i = 0; i < typed.length(); ++i) {
        const TCHAR c = typed.char_at(i);
        if (c >= DIGIT_CODE && c <= DIGIT_CODE + 9)
            shown += static_cast<TCHAR>(L'0' + (c - DIGIT_CODE));
        else if (c >= FOLDED_DIGIT && c <= FOLDED_DIGIT + 9)
            shown += static_cast<TCHAR>(L'0' + (c - FOLDED_DIGIT));
        else
            shown += c;
    }
    for (int i = 0; i < letters.get_num_items(); ++i) {
        XrString s = shown;
        s += *letters.get_item_ptr(i);
        s += L"...";
        out.append(s);
    }
    return true;
}

// Looks the street up by its folded name and tries each record whose county matches until one
// yields a point. The upper county filter applies here too, since search_streets_internal reads
// it, and at most 10 results are examined.
bool XrAddrSearchProviderImpl::find_street_in_county(const XrString& street, const XrString& county, int house_number,
                                                     XrPoint& out)
{
    XrAddrAccessor* acc = accessor();
    if (acc == nullptr)
        return false;
    const XrString name = folded(street);
    const XrString wanted = folded(county);
    if (acc->find_first_street(name.c_str(), false) != XrAddrAccessor::OK)
        return false;
    ResultList list(10, compare_results);
    taken_streets.clear();
    search_streets_internal(&name, nullptr, nullptr, list);
    for (int i = 0; i < list.get_count(); ++i) {
        XrAddrSearchResult* r = list.get_item_ptr(i);
        for (int j = 0; j < r->streets.items(); ++j) {
            XrString text;
            if (acc->get_county(r->streets.get(j).county, text, nullptr, nullptr) != XrAddrAccessor::OK)
                continue;
            if (XrAddrUtil::compare_county_to_string(text.c_str(), wanted.c_str(), 0) != 0) {
                // The number, else the closest one the street has, else any
                // point of the street; (0, 0) is no place.
                const int position = static_cast<int>(r->streets.get(j).position);
                // A copy is passed because the call overwrites the number; the second attempt
                // therefore starts again from house_number, and the third asks with -1 for the
                // middle of the first segment.
                int number = house_number;
                out = get_house_number_position(position, number, true);
                if (out.x == 0 && out.y == 0) {
                    number = house_number;
                    out = get_house_number_position(position, number, false);
                }
                if (out.x == 0 && out.y == 0) {
                    number = -1;
                    out = get_house_number_position(position, number, false);
                }
                if (out.x != 0 || out.y != 0)
                    return true;
            }
        }
    }
    return false;
}
