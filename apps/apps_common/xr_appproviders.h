// The providers the navigation controller made and registered, as the
// controller and the objects it makes reach them: each is set as it is
// registered and cleared as it is unregistered, so a holder of this set
// never sees one that is gone. Null for one not made.
#pragma once

class XrAppSettingsProvider;
class XrApplicationProvider;
class XrFavouritesProvider;
class XrHistoryProvider;
class XrLocationDetailsProvider;
class XrMapProviderImpl;
class XrMapSettingsProvider;
class XrMapViewProvider;
class XrParkingProvider;
class XrPositionProvider;
class XrRoadblocksProvider;
class XrRouteProvider;

struct XrAppProviders {
    XrAppSettingsProvider* settings = nullptr;
    XrMapProviderImpl* maps = nullptr;
    XrMapSettingsProvider* map_settings = nullptr;
    XrPositionProvider* position = nullptr;
    XrLocationDetailsProvider* details = nullptr;
    XrRoadblocksProvider* roadblocks = nullptr;
    XrFavouritesProvider* favourites = nullptr;
    XrHistoryProvider* history = nullptr;
    XrMapViewProvider* views = nullptr;
    XrRouteProvider* route = nullptr;
    XrParkingProvider* parking = nullptr;
    XrApplicationProvider* application = nullptr;
};
