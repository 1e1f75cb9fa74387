// The map provider of programs that read the map without drawing it: opens
// the card's map folder ("?:\mapdata\") as XrMapProviderImpl does, but keeps
// only the data that the searches read (projection, address database, the
// pc/pb storages, the geometry storages of the "road", "sm" and "poi" layers
// and the POI icon sets), and builds no layer, visual setting or sound.
// A map that XrMapProviderImpl cannot open for want of these (no projection,
// static configuration, layer table, "road" or "poi" layer, or address
// database; a layer file named but missing; a damaged road graph) does not
// open here either.
#pragma once

#include <memory>

#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/db/xr_poiiconsets.h"

class XrAggregateGeomStorage;
class XrConfiguration;

class XrMapDataProvider : public XrMapProvider {
public:
    static constexpr int BLOCK_CACHE_BUDGET = 4194304;

    XrMapDataProvider();
    ~XrMapDataProvider() override;
    XrMapDataProvider(const XrMapDataProvider&) = delete;
    XrMapDataProvider& operator=(const XrMapDataProvider&) = delete;

    // Opens the map folder and tells the listeners; on any failure
    // everything opened so far is closed again and false returned.
    bool open_map();
    // Tells the listeners, then closes the map; nothing without a map.
    void close_map();

    // XrMapProvider
    XrProjection* get_projection() override { return projection.get(); }
    XrProjection* find_projection() override { return projection.get(); }
    bool get_projection_name(XrString& out) override;
    XrAddrAccessor* get_addr_accessor() override { return addr_accessor.get(); }
    bool get_address_filter(XrArray<XrString>& out) override;
    bool are_country_names_included() override;
    XrSimpleGeomStorage* get_pb_storage() override { return pb_storage.get(); }
    XrSimpleGeomStorage* get_pc_storage() override { return pc_storage.get(); }
    XrStoredGeomStorage::XrBlockCache* get_block_cache() override { return &block_cache; }
    XrGeomStorage* get_road_geometry() override;
    XrAggregateGeomStorage* get_poi_storage() override { return poi_storage.get(); }
    // Null when the "poi" layer would be no POI layer (a memory storage).
    XrPoiIconSets* get_poi_icon_sets() override { return poi_storage && poi_has_icons ? &poi_icon_sets : nullptr; }
    XrGeomStorage* get_sm_storage() override;

private:
    bool open_map_steps();
    // Reads the layer table of the static configuration: the storages of
    // the "road", "sm" and "poi" layers kept, every other layer's files
    // checked; false when the table or a named file is missing.
    bool read_layers(XrConfiguration& conf);
    void release_map();

    bool open = false;
    XrString projection_name;
    std::unique_ptr<XrProjection> projection;
    std::unique_ptr<XrAddrAccessor> addr_accessor;
    XrStoredGeomStorage::XrBlockCache block_cache{BLOCK_CACHE_BUDGET};
    std::unique_ptr<XrSimpleGeomStorage> pc_storage;
    std::unique_ptr<XrSimpleGeomStorage> pb_storage;
    std::unique_ptr<XrAggregateGeomStorage> road_storage;
    std::unique_ptr<XrAggregateGeomStorage> sm_storage;
    std::unique_ptr<XrAggregateGeomStorage> poi_storage;
    bool poi_has_icons = false;
    XrPoiIconSets poi_icon_sets;
};
