// The providers the address dialog uses, looked up in the registry once,
// when the dialog is made, and held for its life (a modal dialog: what is
// registered when it opens stays registered until it closes). Null for one
// not registered.
#pragma once

class XrAddrSearchProvider;
class XrCitySearchProvider;
class XrContactSearchProvider;
class XrFavouritesProvider;
class XrHistoryProvider;
class XrLocationDetailsProvider;
class XrMapProvider;
class XrMapViewProvider;
class XrPoiProvider;
class XrPoiSearchProvider;
class XrPositionProvider;
class XrRouteProvider;

struct XrAddrDlgProviders {
    XrAddrSearchProvider* addresses = nullptr;
    XrCitySearchProvider* cities = nullptr;
    XrPoiSearchProvider* poi_search = nullptr;
    XrPoiProvider* pois = nullptr;
    XrContactSearchProvider* contacts = nullptr;
    XrHistoryProvider* history = nullptr;
    XrFavouritesProvider* favourites = nullptr;
    XrMapProvider* maps = nullptr;
    XrMapViewProvider* views = nullptr;
    XrPositionProvider* position = nullptr;
    XrRouteProvider* route = nullptr;
    XrLocationDetailsProvider* details = nullptr;

    // The providers registered now.
    static XrAddrDlgProviders registered();
    // The map and the providers offer address search, POI search.
    bool address_search_available() const;
    bool poi_search_available() const;
    // The route provider has a route with waypoints.
    bool route_has_waypoints() const;
};
