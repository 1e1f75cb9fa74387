// kestrova-probe search: runs the POI, street, house-number, city or
// continuation search on a map folder and prints the results one per line.
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/addr/xr_addrutil.h"
#include "common/base/xr_singleton.h"
#include "common/corvanel_core/impl/xr_addrsearchproviderimpl.h"
#include "common/corvanel_core/impl/xr_citysearchproviderimpl.h"
#include "common/corvanel_core/impl/xr_mapdataprovider.h"
#include "common/corvanel_core/impl/xr_poicatalogueimpl.h"
#include "common/corvanel_core/impl/xr_poisearchproviderimpl.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/geometry/xr_projection.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "tools/probe/probe.h"

namespace {

int run_search(const std::vector<std::string>& args);
XrProbeCommand search_cmd("search", "MAPDIR poi|street|housenumber|city|continuations TEXT [--at LAT,LON] [--max N]",
                          "runs a search on a map folder and prints the results", run_search);

// A result text as UTF-8, without its direction marks.
std::string utf8(const XrString& s)
{
    XrString shown;
    // Only these three code points are dropped; any other character, including other invisible
    // ones, stays in the text.
    for (const TCHAR* p = s.c_str(); *p != 0; ++p)
        if (*p != 0x202A && *p != 0x202B && *p != 0x202C)
            shown += *p;
    return xr_utf8(shown);
}

// One observer for three kinds of search, printing each result as it arrives with tabs between the
// fields. A null result is the sign that more matches exist: it prints "(more)" and is not
// counted. search() reads count afterwards to decide whether anything was found.
struct Printer : XrPoiSearchProviderObserver, XrAddrSearchProviderObserver, XrCitySearchProviderObserver {
    XrProjection* projection = nullptr;
    int count = 0;

    std::string where(const XrPoint& p)
    {
        double lon = 0, lat = 0;
        char buf[64];
        // from_map() delivers longitude first, but the output has latitude first, the order --at
        // takes. Without a projection, or when the conversion fails, the plain map units are
        // printed instead.
        if (projection != nullptr && projection->from_map(p.x, p.y, lon, lat))
            std::snprintf(buf, sizeof buf, "%.6f,%.6f", lat, lon);
        else
            std::snprintf(buf, sizeof buf, "%d,%d", p.x, p.y);
        return buf;
    }
    void more() { std::printf("(more)\n"); }
    void matching_poi_found(XrPoiSearchResult* r) override
    {
        if (r == nullptr)
            return more();
        ++count;
        std::printf("%s\t%s\t%s\n", utf8(r->name).c_str(), utf8(r->description).c_str(), where(r->position).c_str());
    }
    void matching_address_found(XrAddrSearchResult* r) override
    {
        if (r == nullptr)
            return more();
        ++count;
        std::printf("%s\t%s\tkind %d\tstreets", utf8(r->name).c_str(), utf8(r->details).c_str(), r->kind);
        // Each street record is shown as county:position; the position is the value that the house
        // number lookup in search() works with.
        for (int i = 0; i < r->streets.items(); ++i)
            std::printf(" %u:%u", r->streets.get(i).county, r->streets.get(i).position);
        std::printf("\n");
    }
    void matching_city_found(XrCitySearchResult* r) override
    {
        if (r == nullptr)
            return more();
        ++count;
        std::printf("%s\t%s\t%s\n", utf8(r->name).c_str(), utf8(r->details).c_str(), where(r->position).c_str());
    }
};

// Returns 0 when the search ran, even with no match, 1 when a street or continuation is missing,
// and 2 when the request cannot be used. Branches set status instead of returning, so that the
// address provider is withdrawn at the end in every case.
int search(XrMapDataProvider& maps, const std::string& kind, const XrString& text, const XrPoint* at, int max)
{
    Printer out;
    out.projection = maps.get_projection();
    XrPoiSearchProviderImpl pois;
    XrAddrSearchProviderImpl addresses;
    XrCitySearchProviderImpl cities;
    // The registry holds a plain pointer to this local object, so it has to be cleared again
    // before the function returns.
    XrSingleton::set_instance(XrString(L"XrAddrSearchProvider"), static_cast<XrAddrSearchProvider*>(&addresses));
    int status = 0;
    if (kind == "poi") {
        pois.search_pois(text, false, at, 0, nullptr, nullptr, -1, &out, max, -1, 0, false);
    } else if (kind == "street") {
        // The street search hands out one fewer than it is asked for.
        addresses.search_streets(&text, at, nullptr, &out, max < INT_MAX ? max + 1 : max);
    } else if (kind == "city") {
        cities.search_cities(text, at, &out, max);
    } else if (kind == "continuations") {
        XrArray<XrString> list(16);
        int first = -1, second = -1;
        if (!addresses.get_continuations(text, nullptr, list, first, second)) {
            std::fprintf(stderr, "kestrova-probe search: no street begins with that text\n");
            status = 1;
        }
        for (int i = 0; i < list.get_num_items(); ++i)
            std::printf("%s\n", utf8(*list.get_item_ptr(i)).c_str());
        // These results do not go through the Printer, so count is set by hand to keep the
        // "nothing found" check below right.
        out.count = list.get_num_items();
    } else if (kind == "housenumber") {
        XrString street, number;
        if (!XrAddrUtil::split_street_and_number(text.c_str(), true, street, number)) {
            std::fprintf(stderr, "kestrova-probe search: give a street and a house number\n");
            status = 2;
        } else {
            // Keeps a copy of the first result, as it is read after the search has returned. Later
            // results and the null "more" sign are ignored.
            struct First : XrAddrSearchProviderObserver {
                XrAddrSearchResult result;
                bool found = false;
                void matching_address_found(XrAddrSearchResult* r) override
                {
                    if (r != nullptr && !found) {
                        result = *r;
                        found = true;
                    }
                }
            } first;
            // Asking for 2 yields the one street needed, since this search hands out one fewer
            // than requested.
            addresses.search_streets(&street, at, nullptr, &first, 2);
            int n = 0;
            // A number text that does not parse within the range is looked up as 0.
            if (!probe_parse_int(utf8(number), 0, 999999, n))
                n = 0;
            if (!first.found || first.result.streets.items() == 0) {
                std::fprintf(stderr, "kestrova-probe search: no such street\n");
                status = 1;
            } else {
                // The street's records (one a town): the number where one
                // has it, else the nearest number of any of them.
                const int typed = n;
                XrPoint p(0, 0);
                int nearest = -1;
                // The point (0, 0) stands for "no position", so the loop ends at the first record
                // that yields a real one.
                for (int k = 0; k < first.result.streets.items() && p.x == 0 && p.y == 0; ++k) {
                    const int position = static_cast<int>(first.result.streets.get(k).position);
                    n = typed;
                    p = addresses.get_house_number_position(position, n, true);
                    if (p.x != 0 || p.y != 0)
                        break;
                    // Zero or less means no number, both in n and in nearest. With 10 typed and
                    // records answering 14 and then 8, the differences are 4 and 2, so 8 is kept;
                    // on a tie the earlier record's number stays.
                    if (n > 0 && (nearest <= 0 || std::abs(n - typed) < std::abs(nearest - typed)))
                        nearest = n;
                }
                if (p.x == 0 && p.y == 0) {
                    std::printf("%s %d: not found; %s %d\n", utf8(first.result.name).c_str(), typed,
                                nearest > 0 ? "nearest number" : "the street has no numbers", nearest);
                    n = typed;
                } else {
                    std::printf("%s %d\t%s\n", utf8(first.result.name).c_str(), n, out.where(p).c_str());
                }
                // Set for a missing number too: its line has already been printed, and the general
                // "nothing found" message would only repeat it.
                out.count = 1;
            }
        }
    } else {
        status = 2;
    }
    XrSingleton::set_instance(XrString(L"XrAddrSearchProvider"), nullptr);
    // The other statuses have printed their own message or come from a kind that run_search()
    // turns down beforehand.
    if (status == 0 && out.count == 0)
        std::fprintf(stderr, "kestrova-probe search: nothing found\n");
    return status;
}

int run_search(const std::vector<std::string>& args)
{
    if (args.size() < 3)
        return probe_usage(search_cmd);
    const std::string kind = args[1];
    // The kind is checked before the map is touched, so a typing error costs no loading.
    if (kind != "poi" && kind != "street" && kind != "housenumber" && kind != "city" && kind != "continuations")
        return probe_usage(search_cmd);
    XrString text;
    if (!probe_parse_text(args[2], text)) {
        std::fprintf(stderr, "kestrova-probe search: the search text is not UTF-8\n");
        return probe_usage(search_cmd);
    }
    double lat = 0, lon = 0;
    bool has_at = false;
    int max = 20;
    for (size_t i = 3; i < args.size(); ++i) {
        // Parsing is part of the condition, so a malformed value falls through to the usage
        // message just like an unknown option. The extra step of i skips the value.
        if (args[i] == "--at" && i + 1 < args.size() && probe_parse_lat_lon(args[i + 1], lat, lon)) {
            has_at = true;
            ++i;
        } else if (args[i] == "--max" && i + 1 < args.size() && probe_parse_int(args[i + 1], 1, INT_MAX, max)) {
            ++i;
        } else {
            return probe_usage(search_cmd);
        }
    }
    // Searching draws nothing: the map's data is read without its layers,
    // and no display, font or sound library is loaded.
    XrProbeCardRoot card(args[0]);
    if (card.root().empty()) {
        std::fprintf(stderr, "kestrova-probe search: %s holds no mapdata folder\n", args[0].c_str());
        return 1;
    }
    const XrString root(card.root().c_str());
    XrPathResolver resolver(root.c_str());
    // Must be in place before the "?:" path of the catalogue below is resolved, and is withdrawn
    // at the end because the resolver is a local.
    set_path_resolver(&resolver);
    // Starts as failure, so the error branches only need to print their message; a search that
    // runs replaces it with its own status.
    int status = 1;
    XrMapDataProvider maps;
    XrSingleton::set_instance(XrString(L"XrMapProvider"), static_cast<XrMapProvider*>(&maps));
    {
        // The inner block keeps the catalogue's life shorter than that of the map provider. Its
        // registration is cleared before the block ends, so the registry does not keep a pointer
        // to a destroyed object.
        XrPoiCatalogueImpl classes(XrPathResolver::resolve(XrString(L"?:/mapdata/poi/")), nullptr);
        XrSingleton::set_instance(XrString(L"XrPoiProvider"), static_cast<XrPoiProvider*>(&classes));
        if (maps.open_map()) {
            // The classes of the map's catalogue: a POI is found with its class.
            classes.initialize();
            XrPoint at;
            // The position is converted only after the map is open, using that map's projection,
            // and longitude goes first. Without --at the test stops at has_at, and the search gets
            // a null position instead of the unset point.
            if (has_at && (maps.get_projection() == nullptr || !maps.get_projection()->to_map(lon, lat, at.x, at.y)))
                std::fprintf(stderr, "kestrova-probe search: the position lies outside the map's projection\n");
            else
                status = search(maps, kind, text, has_at ? &at : nullptr, max);
            // Closed only after a successful open, and while both providers are still registered.
            maps.close_map();
        } else {
            std::fprintf(stderr, "kestrova-probe search: the map cannot be opened\n");
        }
        XrSingleton::set_instance(XrString(L"XrPoiProvider"), nullptr);
    }
    XrSingleton::set_instance(XrString(L"XrMapProvider"), nullptr);
    set_path_resolver(nullptr);
    return status;
}

} // namespace
