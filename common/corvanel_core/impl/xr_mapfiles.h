// The files of the card's map folder that are read besides the map's layers:
// mapdata.ini, the map static configuration, the projection name, the two
// quadtree storages (pc.qt, pb.qt), the address database and the road
// graph's check. Shared by the map provider and the map data provider; no
// drawing code.
#pragma once

#include <memory>

#include "common/container/xr_array.h"
#include "common/container/xr_string.h"
#include "common/db/xr_storedgeomstorage.h"

class XrProjection;
class XrAddrAccessor;
class XrSimpleGeomStorage;
class XrStorageConfiguration;

namespace xr_mapfiles {

// Tile cache of the road graph's check at opening (no tile is read).
constexpr int GRAPH_CHECK_CACHE = 0x10000;

// A value of mapdata.ini's "general" section; false when the file or the
// value is missing.
bool mapdata_value(const TCHAR* name, XrString& out);
// The map static configuration ("?:/kestrova/maemo.reg"); null when it
// cannot be opened. The caller deletes it.
XrStorageConfiguration* open_static_conf();
// The projection name: mapdata.ini's, else the static configuration's;
// false when neither has one.
bool find_projection_name(XrString& out);
// The map's projection: when find_projection_name gives a name, it goes into
// name and the projection made of it into projection (null for an unknown
// one); true when there is a projection. Nothing is changed without a name.
bool open_projection(XrString& name, std::unique_ptr<XrProjection>& projection);
// Opens pc.qt and pb.qt over the block cache; a missing or unreadable one
// stays null.
void open_quadtrees(XrStoredGeomStorage::XrBlockCache* cache, std::unique_ptr<XrSimpleGeomStorage>& pc,
                    std::unique_ptr<XrSimpleGeomStorage>& pb);
// The address database (the resource's path, else "addr.dat"); null when
// it is missing or cannot be opened.
std::unique_ptr<XrAddrAccessor> open_address_database();
// True unless the map folder's road graph is there but damaged (cut off,
// emptied, not a graph file).
bool graph_is_sound();
// Whether the address database's names include the country: a database of
// the one country "USA", or mapdata.ini's "country_names_included" 1.
bool country_names_included(XrAddrAccessor* addr);

// mapdata.ini's "address_filter": its comma-separated items appended to out;
// false when the map has none.
bool address_filter(XrArray<XrString>& out);

} // namespace xr_mapfiles
