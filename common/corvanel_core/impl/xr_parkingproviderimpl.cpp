/*
 * Remembers where and when the car was parked, keeps that in a settings file and mirrors it as at
 * most one record in a storage the POI layer shows. When a map opens, map_initialized reads the
 * file, builds the storage and hands it to the layer. Parking and unparking then change the state
 * in memory, refill that same storage, tell the listeners and report whether the file was written.
 * Closing the map forgets the state in memory but leaves the file, so the next map brings the car
 * back.
 */
#include "common/corvanel_core/impl/xr_parkingproviderimpl.h"

#include <ctime>
#include <memory>

#include "common/base/xr_singletonref.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/impl/xr_settingsfile.h"
#include "common/corvanel_core/interfaces/xr_locationdetailsprovider.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "common/db/xr_memorygeomstorage.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_tokenparser.h"

XrParkingProviderImpl::XrParkingProviderImpl(void* owner) : path(XrPathResolver::resolve(file_path)), owner(owner)
{
    if (XrMapProvider* maps = xr_map_provider())
        maps->add_listener(this);
}

XrParkingProviderImpl::~XrParkingProviderImpl()
{
    // Once the layer has taken the storage it owns it, and deleting it here as well would free it
    // twice.
    if (storage_owned)
        delete carpark_storage;
    if (XrMapProvider* maps = xr_map_provider())
        maps->remove_listener(this);
}

bool XrParkingProviderImpl::get_car_coordinate(XrCoordinate& out)
{
    if (parked)
        out = car_coordinate;
    return parked;
}

bool XrParkingProviderImpl::get_park_time(int& hour, int& minute, int& second, int& day, int& month, int& year,
                                          int& elapsed)
{
    // The seven outputs stay untouched when no car is parked.
    if (!parked)
        return false;
    park_time.get_fields(&hour, &minute, &second, &day, &month, &year);
    elapsed = XrDatetime() - park_time;
    return true;
}

// Unlike the other getters this one always fills its output: without a parked car it gives the
// current time.
void XrParkingProviderImpl::get_park_datetime(XrDatetime& out)
{
    if (parked)
        out = park_time;
    else
        out.set_now();
}

// Changes the time in memory only; write_data puts it in the file.
void XrParkingProviderImpl::set_park_datetime(const XrDatetime& value)
{
    if (parked)
        park_time = value;
}

bool XrParkingProviderImpl::get_car_address(XrString& out)
{
    if (!parked)
        return false;
    XrLocationDetailsProvider* details = xr_registered<XrLocationDetailsProvider>(L"XrLocationDetailsProvider");
    XrLocationDetails d;
    // Without a registered details provider the text stays as constructed, and the result is still
    // true: it says that a car is parked, not that an address was found.
    if (details != nullptr)
        details->get_details_or_coordinates(car_coordinate, d);
    out = d.text;
    return true;
}

bool XrParkingProviderImpl::park_car(const XrCoordinate& coordinate, const XrDatetime* time)
{
    parked = true;
    car_coordinate = coordinate;
    if (time != nullptr)
        park_time = *time;
    else
        park_time.set_now();
    // The storage is refilled before the listeners run, so they meet the new record. A false
    // result means only that saving failed; the car is parked in memory all the same.
    update_carpark_storage();
    notify_listeners(&XrParkingListener::parking_changed);
    return write_data();
}

bool XrParkingProviderImpl::unpark_car()
{
    parked = false;
    bool written = false;
    if (std::unique_ptr<XrStorageConfiguration> c = open_settings_file(path, false)) {
        // Only the flag is cleared; the old time and position stay in the file. The key is opened,
        // not created, so a file without it gives false.
        written = c->open_key(L"\\parking") == XrConfiguration::OK && c->set_int(L"parked", 0) == XrConfiguration::OK &&
                  c->save() == XrConfiguration::OK;
    }
    update_carpark_storage();
    notify_listeners(&XrParkingListener::parking_changed);
    return written;
}

bool XrParkingProviderImpl::write_data()
{
    std::unique_ptr<XrStorageConfiguration> c = open_settings_file(path, false);
    if (!c || c->create_key_path(L"\\parking") != XrConfiguration::OK)
        return false;
    XrString time;
    // Local-time seconds, as the file has always held them.
    time.format(16, L"%u", static_cast<unsigned int>(park_time.get_local()));
    XrString position;
    // Latitude comes first, as initialize expects: 52.5 north, 13.25 east becomes
    // "52.5000000000|13.2500000000".
    position.format(50, L"%1.10f|%1.10f", car_coordinate.get_latitude(), car_coordinate.get_longitude());
    const bool set = c->set_int(L"parked", parked ? 1 : 0) == XrConfiguration::OK &&
                     c->set_string(L"time", time.c_str()) == XrConfiguration::OK &&
                     c->set_string(L"position", position.c_str()) == XrConfiguration::OK;
    return set && c->save() == XrConfiguration::OK;
}

void XrParkingProviderImpl::initialize()
{
    // A second call needs map_closing in between, which resets the pointer.
    XR_ASSERT_MSG(carpark_storage == nullptr, "!carpark_storage");
    carpark_storage = new XrMemoryGeomStorage();
    storage_owned = true;
    parked = false;

    std::unique_ptr<XrStorageConfiguration> c = open_settings_file(path, true);
    bool flag = false;
    int seconds = 0;
    XrString position;
    if (c && c->open_key(L"\\parking") == XrConfiguration::OK && read_setting(*c, L"parked", flag) &&
        read_setting(*c, L"time", seconds) && read_setting(*c, L"position", position)) {
        XrTokenParser parser(position, L'|');
        const TCHAR* lat_text = parser.parse_next(true, true);
        const TCHAR* lon_text = lat_text != nullptr ? parser.parse_next(true, true) : nullptr;
        double lat = 0;
        double lon = 0;
        if (lon_text != nullptr && parse_latitude(XrString(lat_text), lat) && parse_longitude(XrString(lon_text), lon)) {
            // State is taken over only after both coordinates have parsed, so a half-readable
            // entry leaves the car not parked. The constructor wants longitude first, the reverse
            // of the file's order.
            parked = flag;
            car_coordinate = XrCoordinate(lon, lat);
            park_time.set_local(seconds);
        }
    }
    update_carpark_storage();
}

void XrParkingProviderImpl::update_carpark_storage()
{
    if (carpark_storage == nullptr)
        return; // no map open: nothing shown
    carpark_storage->clear();
    if (!parked)
        return;
    XrMapProvider* maps = xr_map_provider();
    const XrPoint p = car_coordinate.to_point(maps != nullptr ? maps->get_projection() : nullptr);
    xr_add_text_record(carpark_storage, 0, p, MAP_RECORD_TYPE, XrString());
}

// Gives up ownership but keeps the pointer, through which update_carpark_storage goes on refilling
// the record while the map is open.
XrMemoryGeomStorage* XrParkingProviderImpl::take_carpark_storage()
{
    XR_ASSERT_MSG(carpark_storage != nullptr, "carpark_storage");
    XR_ASSERT_MSG(storage_owned, "carpark_storage_ownership");
    storage_owned = false;
    return carpark_storage;
}

void XrParkingProviderImpl::map_initialized()
{
    initialize();
    // Without a POI layer the storage stays owned here and is freed by map_closing or the
    // destructor.
    if (XrAggregateGeomStorage* poi = xr_poi_layer_storage())
        poi->add_storage(std::unique_ptr<XrGeomStorage>(take_carpark_storage()));
}

void XrParkingProviderImpl::map_closing()
{
    if (storage_owned)
        delete carpark_storage;
    // Owned and null is the state initialize starts from.
    storage_owned = true;
    carpark_storage = nullptr;
    car_coordinate = XrCoordinate();
    park_time.set_now();
    parked = false;
}
