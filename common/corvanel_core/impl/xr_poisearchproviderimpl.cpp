/*
 * Finds POIs by words, class, distance, route and county, and hands them to an observer in sorted
 * order. search_pois walks the text records of each storage member, drops those failing a test and
 * collects the rest in a bounded sorted list. With a position and no radius it repeats this in
 * growing rings until the list is full or the last radius is reached. The static helpers read
 * names and county tags out of the record text and decide whether a point lies near the route
 * ahead. The list is delivered only after the last pass, so the observer sees nothing while the
 * search runs.
 */
#include "common/corvanel_core/impl/xr_poisearchproviderimpl.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "common/container/xr_sortedlist.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/impl/xr_searchpasses.h"
#include "common/corvanel_core/interfaces/xr_addrsearchprovider.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_poiprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "common/db/xr_poiiconsets.h"
#include "common/geometry/xr_geometry.h"
#include "common/graph/xr_routeinstructions.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_unicodeutil.h"

namespace {

// No route: nothing lies along it.
class XrNoRoute : public XrPoiSearchRoute {
public:
    // No parts and a current part of -1 make is_near_route answer false at once, so the search
    // needs no null test for the route.
    int get_route_part_count() override { return 0; }
    const XrRouteInstructions* get_route_part(int) override { return nullptr; }
    int get_current_part() override { return -1; }
    int get_current_segment() override { return -1; }
};

constexpr int NAME_CHARS = 255;
constexpr int DESCRIPTION_CHARS = 128;

int compare_by_distance(const XrPoiSearchResult& a, const XrPoiSearchResult& b)
{
    // Equal distances give 1, not 0, so two different POIs equally far away are not reported as
    // the same entry.
    return a.distance < b.distance ? -1 : 1;
}

int compare_by_name(const XrPoiSearchResult& a, const XrPoiSearchResult& b)
{
    const XrUnicodeUtil* uu = XrUnicodeUtil::get_instance();
    int c = uu->compare(a.name.c_str(), b.name.c_str());
    return c != 0 ? c : uu->compare(a.description.c_str(), b.description.c_str());
}

// Strict overlap of two rectangles on all four sides.
bool overlaps(const XrRectangle& a, const XrRectangle& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

XrString distance_text(double map_units, int system)
{
    // One map unit is taken as one metre.
    return XrDistance(map_units, XrDistance::Metres).to_display_string(system, 1);
}

// Every query word begins a word of the name or, failing that, of the class name.
bool matches(const xr_search::XrFoldedWords& query, const xr_search::XrFoldedWords& name,
             const xr_search::XrFoldedWords& class_words)
{
    // An empty query passes every POI. Each word is tested on its own, so for "park central" one
    // word may match the name and the other the class name.
    for (int i = 0; i < query.count(); ++i)
        if (!name.has_prefix(query.word(i), query.length(i)) &&
            !class_words.has_prefix(query.word(i), query.length(i)))
            return false;
    return true;
}

// One class as the search knows it: its folded name words and settings.
struct ClassEntry {
    xr_search::XrFoldedWords words;
    // Stays null for a class the POI provider does not know; POIs of such a class are not listed.
    XrPoiSettings* settings = nullptr;
};

} // namespace

XrString XrPoiSearchProviderImpl::display_name(const TCHAR* text)
{
    XrString out;
    if (text == nullptr)
        return out;
    TCHAR buf[NAME_CHARS + 1];
    int n = 0;
    bool in_tag = false;
    // The limit counts kept characters only, so tags use up none of it. A TAB ends the name even
    // inside a tag, and an unclosed tag drops the rest: "Cafe<c=ny> Roma" gives "Cafe Roma",
    // "Cafe<c=ny" gives "Cafe".
    for (const TCHAR* p = text; *p != 0 && *p != L'\t' && n < NAME_CHARS; ++p) {
        if (in_tag) {
            in_tag = *p != L'>';
            continue;
        }
        if (*p == L'<') {
            in_tag = true;
            continue;
        }
        buf[n++] = *p;
    }
    out.assign(buf, n);
    return out;
}

XrString XrPoiSearchProviderImpl::upper_county_tag(const TCHAR* text)
{
    XrString out;
    if (text == nullptr)
        return out;
    const TCHAR* p = std::wcschr(text, L'<');
    if (p == nullptr)
        return out;
    // Reading p[1] stays inside the text, since p[0] is not the terminator here and p[1] is at
    // worst the terminator itself.
    for (++p; *p != 0; ++p)
        if (p[0] == L'c' && p[1] == L'=')
            break;
    if (*p == 0)
        return out;
    const TCHAR* value = p + 2;
    const TCHAR* end = value;
    while (*end != 0 && *end != L' ' && *end != L'>')
        ++end;
    // The value must be closed by a space or '>' and must not be empty. "Cafe<c=ny>" gives "NY",
    // while "Cafe<c=ny" and "Cafe<c=>" give an empty string.
    if (*end == 0 || end == value)
        return out;
    out.assign(value, static_cast<int>(end - value));
    out.to_upper();
    return out;
}

// Tests the rest of the current part and all later parts, first against the lines between route
// points and then against the points themselves. The distance is exclusive: a point exactly that
// far away is not near. A null route, or one without a valid current part, gives false.
bool XrPoiSearchProviderImpl::is_near_route(XrPoiSearchRoute* route, const XrPoint& p, int distance)
{
    if (route == nullptr)
        return false;
    const int parts = route->get_route_part_count();
    const int m = route->get_current_part();
    if (parts <= 0 || m < 0 || m >= parts)
        return false;
    const int j = route->get_current_segment();
    const double d2 = static_cast<double>(distance) * distance;
    // Computed in double, because squares of coordinate differences can exceed the range of int.
    auto sq = [&](int x, int y) {
        const double dx = static_cast<double>(p.x) - x, dy = static_cast<double>(p.y) - y;
        return dx * dx + dy * dy;
    };
    for (int part = m; part < parts; ++part) {
        const XrRouteInstructions* ri = route->get_route_part(part);
        if (ri == nullptr)
            continue;
        const int n = ri->segments.items();
        // Points still ahead have lower indexes, so the walk goes down to 0. With current segment
        // 4 the first line tested is 3 to 4; in a later part of 10 points it is 8 to 9.
        int k = part == m && j >= 0 ? j - 1 : n - 2;
        // Keeps index 0 in the walk when the current segment is 0 or the part has a single point;
        // that point is then tested by the second loop.
        k = std::max(k, 0);
        auto point = [&](int i, XrPoint& out) {
            // Guards both loops against parts with fewer than two points, where i + 1 or even 0 is
            // out of range.
            if (i < 0 || i >= n)
                return false;
            const XrRouteSegment* s = ri->segments.get_item_ptr(i);
            out = XrPoint(s->x, s->y);
            return true;
        };
        for (int i = k; i >= 0; --i) {
            XrPoint a, b;
            if (!point(i + 1, b) || !point(i, a))
                continue;
            // A cheap box test before the projection. The sums are made in long long so that
            // coordinates near the int limits do not overflow.
            const long long l = std::min(a.x, b.x) - static_cast<long long>(distance);
            const long long r = std::max(a.x, b.x) + static_cast<long long>(distance);
            const long long t = std::min(a.y, b.y) - static_cast<long long>(distance);
            const long long bt = std::max(a.y, b.y) + static_cast<long long>(distance);
            if (p.x < l || p.x > r || p.y < t || p.y > bt)
                continue;
            int fx = 0, fy = 0;
            if (project_point_on_segment(p.x, p.y, b.x, b.y, a.x, a.y, fx, fy) && sq(fx, fy) < d2)
                return true;
        }
        // The corners need their own test: a POI outside a bend can be close to the corner
        // although its projection falls on neither of the adjoining lines.
        for (int i = k; i >= 0; --i) {
            XrPoint a;
            if (!point(i, a))
                continue;
            if (std::llabs(static_cast<long long>(p.x) - a.x) <= distance &&
                std::llabs(static_cast<long long>(p.y) - a.y) <= distance && sq(a.x, a.y) < d2)
                return true;
        }
    }
    return false;
}

// Without a position there is one pass over the whole storage, sorted by name. With a position
// results are sorted by distance, and a radius other than 0 gives exactly one pass. With radius 0
// the passes run at 1000, 2000, 4000 and so on; 64000 is still below LAST_RADIUS, so the widest
// possible pass is 128000.
void XrPoiSearchProviderImpl::search_pois(const XrString& words, bool along_route, const XrPoint* position,
                                          int radius, const XrString* reference_name,
                                          const XrPoint* reference_point, int class_id,
                                          XrPoiSearchProviderObserver* observer, int last, int note_limit,
                                          int first, bool same_upper_county)
{
    if (last < 0)
        return; // nothing can be kept or delivered
    XrMapProvider* maps = xr_map_provider();
    // The POIs and their icon sets: none without a POI layer.
    XrAggregateGeomStorage* storage = maps != nullptr ? maps->get_poi_storage() : nullptr;
    XrPoiIconSets* icon_sets = maps != nullptr ? maps->get_poi_icon_sets() : nullptr;
    if (storage == nullptr || icon_sets == nullptr)
        return;
    auto* pois = xr_registered<XrPoiProvider>(L"XrPoiProvider");
    auto* map_settings = xr_registered<XrMapSettingsProvider>(L"XrMapSettingsProvider");
    const int system = map_settings != nullptr ? map_settings->get_measurement_system() : XrDistance::Metric;
    XrString county_filter;
    // Stays false when the address search has no county to offer, and the search then runs without
    // a county test.
    bool has_county_filter = false;
    if (same_upper_county)
        if (auto* addr = xr_registered<XrAddrSearchProvider>(L"XrAddrSearchProvider"))
            has_county_filter = addr->get_upper_county_filter(county_filter) && !county_filter.is_empty();

    // The route ahead: the one given, else the route provider's, looked up
    // for this call.
    XrRouteProvider* routes = route_source == nullptr && along_route ? XrRouteProvider::get_instance() : nullptr;
    // Owns the route made for this call, which must live until the last is_near_route below. A
    // route from set_route is not owned and takes precedence.
    std::unique_ptr<XrPoiSearchRoute> provider_route(routes != nullptr ? routes->create_route_ahead() : nullptr);
    XrNoRoute no_route;
    XrPoiSearchRoute* route_ahead = route_source != nullptr ? route_source
                                    : provider_route    ? provider_route.get()
                                                        : &no_route;

    // The box around all parts ahead lets the wider passes skip whole rectangles that cannot hold
    // a POI near the route.
    XrRectangle route_bounds;
    bool has_route_bounds = false;
    if (along_route) {
        const int parts = route_ahead->get_route_part_count();
        for (int i = std::max(route_ahead->get_current_part(), 0); i < parts; ++i) {
            const XrRouteInstructions* ri = route_ahead->get_route_part(i);
            if (ri == nullptr || ri->segments.items() == 0)
                continue;
            XrRectangle b;
            ri->get_bounds(b);
            if (!has_route_bounds) {
                route_bounds = b;
                has_route_bounds = true;
            } else {
                route_bounds = XrRectangle(std::min(route_bounds.left, b.left), std::min(route_bounds.top, b.top),
                                           std::max(route_bounds.right, b.right),
                                           std::max(route_bounds.bottom, b.bottom));
            }
        }
        // A POI near the route may lie up to the route distance outside its box.
        if (has_route_bounds)
            route_bounds = XrRectangle(xr_trunc_coord(route_bounds.left - double(ROUTE_DISTANCE)),
                                       xr_trunc_coord(route_bounds.top - double(ROUTE_DISTANCE)),
                                       xr_trunc_coord(route_bounds.right + double(ROUTE_DISTANCE)),
                                       xr_trunc_coord(route_bounds.bottom + double(ROUTE_DISTANCE)));
    }

    xr_search::XrFoldedWords query;
    query.split(words.c_str(), false);
    xr_search::XrFoldedWords poi_words;
    // Caches the classes met in this search, so the provider's list is scanned and the class name
    // split once per class.
    std::unordered_map<int, ClassEntry> classes;
    // The extra place tells whether there are more hits than the caller asked for; the delivery
    // loop at the end depends on it.
    XrSortedList<XrPoiSearchResult> list(XrSortedList<XrPoiSearchResult>::one_more_than(last),
                                         position != nullptr ? compare_by_distance : compare_by_name);
    XrString description_format;
    if (reference_name != nullptr) {
        XrString text838;
        text838.load_text(R_STR_POSDLG_DISTANCE_TO);
        // The order of the placeholders must fit the format calls below: with a reference point
        // its distance comes first, then the distance from the search position and the reference
        // name.
        description_format = reference_point != nullptr ? XrString(L"%s, ") + text838 : text838;
    }

    const XrGeomStorage* remembered_member = nullptr;
    int class_offset = 0;
    bool note_shown = false;
    long long r = radius != 0 ? radius : DEFAULT_RADIUS;
    // Later passes cover only the ring between the previous radius and the new one, split into as
    // many as four rectangles.
    for (bool first_pass = true;; first_pass = false) {
        XrRectangle rects[4];
        int nrects = 1;
        if (position != nullptr)
            nrects = xr_search::pass_rectangles(position->x, position->y, r, first_pass, rects);
        const double r2 = static_cast<double>(r) * static_cast<double>(r);
        int accepted = 0;
        for (int ri = 0; ri < nrects; ++ri) {
            const XrRectangle* rect = position != nullptr ? &rects[ri] : nullptr;
            // Along a route, rectangles away from the route box are skipped from the second pass
            // on; without any route box all of them are.
            if (along_route && rect != nullptr && !first_pass && (!has_route_bounds || !overlaps(*rect, route_bounds)))
                continue;
            bool rect_ended = false;
            for (int m = 0; m < storage->get_member_count() && !rect_ended; ++m) {
                XrGeomStorage* member = storage->get_member(m);
                std::unique_ptr<XrGeomCursor> cursor(member->get_cursor(rect, 0));
                if (!cursor)
                    continue;
                // The visitor returns true to go on to the next record, also when it rejects one,
                // and false to stop.
                xr_for_each_text_record(*cursor, 0, [&](const XrTextRecord& rec) {
                    const int x = rec.x, y = rec.y;
                    const TCHAR* text = rec.text;
                    double distance = -1.0;
                    if (position != nullptr) {
                        const double dx = static_cast<double>(x) - position->x;
                        const double dy = static_cast<double>(y) - position->y;
                        const double d2 = dx * dx + dy * dy;
                        // The square of half the radius is r2 / 4, so anything the previous pass
                        // covered is left out. At radius 2000 a POI exactly 1000 away is skipped
                        // here, because the first pass included it; without this it would be
                        // listed twice.
                        if (d2 > r2 || (!first_pass && d2 <= r2 / 4))
                            return true;
                        if (!xr_search::in_pass_rectangle(*rect, x, y))
                            return true;
                        distance = std::sqrt(d2);
                    }
                    // The class offset is looked up once for each run of records from the same
                    // member, using the type of the first record that gets this far.
                    if (member != remembered_member) {
                        remembered_member = member;
                        class_offset = icon_sets->class_offset(member, rec.type);
                    }
                    // Only the low 16 bits of the type count, and the member's offset is added:
                    // type 7 with offset 100 is class 107.
                    const int cls = static_cast<unsigned short>(rec.type) + class_offset;
                    if (class_id != -1 && cls != class_id)
                        return true;
                    auto found = classes.find(cls);
                    if (found == classes.end()) {
                        ClassEntry entry;
                        if (pois != nullptr) {
                            XrArray<XrPoiSettings*>& all = pois->get_poi_settings();
                            for (int i = 0; i < all.get_num_items(); ++i) {
                                XrPoiSettings* s = *all.get_item_ptr(i);
                                if (s != nullptr && s->get_class_id() == cls) {
                                    entry.settings = s;
                                    entry.words.split(s->get_name().c_str(), false);
                                    break;
                                }
                            }
                        }
                        // Classes without settings are stored too, so that they are not looked for
                        // again at every record.
                        found = classes.emplace(cls, std::move(entry)).first;
                    }
                    const ClassEntry& cls_entry = found->second;
                    const XrString county_tag = has_county_filter ? upper_county_tag(text) : XrString();
                    poi_words.split(text, true);
                    if (!matches(query, poi_words, cls_entry.words))
                        return true;
                    // The route test walks many lines, so it comes after the cheaper word test.
                    if (along_route && !is_near_route(route_ahead, XrPoint(x, y), ROUTE_DISTANCE))
                        return true;
                    // The settings are dereferenced below for the bitmap data, so this test has to
                    // come first.
                    if (cls_entry.settings == nullptr)
                        return true;
                    // A POI without a county tag is kept; only a different county excludes it.
                    if (has_county_filter && !county_tag.is_empty() && county_tag != county_filter)
                        return true;

                    XrPoiSearchResult result;
                    result.name = display_name(text);
                    result.position = XrPoint(x, y);
                    result.distance = distance;
                    // The id is read from the cursor's current record, so it must be fetched
                    // during this visit.
                    cursor->get_current_record_geom_id(result.gid);
                    result.bm_data = cls_entry.settings->get_small_bm_data();
                    if (position != nullptr) {
                        const XrString dist = distance_text(distance, system);
                        if (reference_name == nullptr) {
                            result.description = dist;
                        } else if (reference_point == nullptr) {
                            result.description.format(DESCRIPTION_CHARS, description_format.c_str(), dist.c_str(),
                                                      reference_name->c_str());
                        } else {
                            const XrString ref = distance_text(reference_point->distance(x, y), system);
                            result.description.format(DESCRIPTION_CHARS, description_format.c_str(), ref.c_str(),
                                                      dist.c_str(), reference_name->c_str());
                        }
                    }
                    list.add_item(result);
                    ++accepted;
                    // Counts the hits of the current pass, not the list, which is bounded. With a
                    // limit of 200 the 200th hit shows the note and ends this rectangle, including
                    // the remaining members; a negative limit turns this off.
                    if (note_limit >= 0 && accepted >= note_limit && list.get_count() > 0 && !note_shown) {
                        // Shown once a search: the rest of the pass goes on quietly.
                        note_shown = true;
                        xr_show_note(R_STR_OVER_200_POI_FOUND);
                        rect_ended = true;
                        return false;
                    }
                    return true;
                });
            }
        }
        // The radius is compared after its pass has run, so a full list or the last radius still
        // gets a complete ring, and the nearest hits are not cut short.
        if (position == nullptr || list.get_count() == list.get_size() || r >= LAST_RADIUS || radius != 0)
            break;
        r *= 2;
    }

    if (observer == nullptr)
        return;
    int index = 0;
    for (int i = 0; i < list.get_count(); ++i) {
        XrPoiSearchResult* item = list.get_item_ptr(i);
        if (index < first) {
            ++index;
            continue;
        }
        // Reaching index last means there are more hits than wanted, and the null tells the
        // observer so. With first 5 and last 20, items 5 to 19 are delivered, and the null follows
        // only if a 21st was found.
        if (index == last) {
            observer->matching_poi_found(nullptr);
            return;
        }
        ++index;
        observer->matching_poi_found(item);
    }
}
