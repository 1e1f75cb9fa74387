/*
 * Collects the dialog's providers by name into a plain struct and answers what can be offered with
 * them. The three questions read the stored pointers, so a provider registered after registered()
 * ran is not seen by that copy. What the providers themselves report is asked anew at each call,
 * so an answer can change while the struct stays the same.
 */
#include "apps/corvanel/ui/dialogs/xr_addrdlgproviders.h"

#include "common/base/xr_singletonref.h"
#include "common/corvanel_core/interfaces/xr_addrsearchprovider.h"
#include "common/corvanel_core/interfaces/xr_citysearchprovider.h"
#include "common/corvanel_core/interfaces/xr_contactsearchprovider.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/interfaces/xr_historyprovider.h"
#include "common/corvanel_core/interfaces/xr_locationdetailsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/corvanel_core/interfaces/xr_poiprovider.h"
#include "common/corvanel_core/interfaces/xr_poisearchprovider.h"
#include "common/corvanel_core/interfaces/xr_positionprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"

// The string is the lookup key and the template argument the type returned, so the two must be
// kept in step on each line. The struct has no destructor and does not delete what it points to.
XrAddrDlgProviders XrAddrDlgProviders::registered()
{
    XrAddrDlgProviders p;
    p.addresses = xr_registered<XrAddrSearchProvider>(L"XrAddrSearchProvider");
    p.cities = xr_registered<XrCitySearchProvider>(L"XrCitySearchProvider");
    p.poi_search = xr_registered<XrPoiSearchProvider>(L"XrPoiSearchProvider");
    p.pois = xr_registered<XrPoiProvider>(L"XrPoiProvider");
    p.contacts = xr_registered<XrContactSearchProvider>(L"XrContactSearchProvider");
    p.history = xr_registered<XrHistoryProvider>(L"XrHistoryProvider");
    p.favourites = xr_registered<XrFavouritesProvider>(L"XrFavouritesProvider");
    p.maps = xr_registered<XrMapProvider>(L"XrMapProvider");
    p.views = xr_registered<XrMapViewProvider>(L"XrMapViewProvider");
    p.position = xr_registered<XrPositionProvider>(L"XrPositionProvider");
    p.route = xr_registered<XrRouteProvider>(L"XrRouteProvider");
    p.details = xr_registered<XrLocationDetailsProvider>(L"XrLocationDetailsProvider");
    return p;
}

bool XrAddrDlgProviders::address_search_available() const
{
    // The null tests must come first, as the map is asked for its accessor through the pointer.
    return addresses != nullptr && maps != nullptr && maps->get_addr_accessor() != nullptr;
}

bool XrAddrDlgProviders::poi_search_available() const
{
    // Does not look at pois: with that one null, searching is still offered and the class page
    // shows just its row for every type.
    return poi_search != nullptr && maps != nullptr && maps->get_poi_layer() != nullptr;
}

bool XrAddrDlgProviders::route_has_waypoints() const
{
    // A route without waypoints counts as no here.
    return route != nullptr && route->has_route() && route->get_waypoint_count() > 0;
}
