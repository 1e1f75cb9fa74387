/*
 * Builds the map data in one pass and takes it down as a whole. open_map runs open_map_steps,
 * which fills the members in turn, with read_layers picking the layer storages out of the static
 * configuration; if a step fails, release_map empties everything again. Listeners hear of a map
 * only once it is complete, and hear of its closing while its data can still be read.
 */
#include "common/corvanel_core/impl/xr_mapdataprovider.h"

#include <cwchar>

#include "common/addr/xr_addraccessor.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/config/xr_configuration.h"
#include "common/corvanel_core/impl/xr_mapfiles.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "common/db/xr_layerstorage.h"
#include "common/db/xr_simplegeomstorage.h"
#include "common/geometry/xr_projection.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_unicodeutil.h"

namespace {

// The layer types of the map configuration that make a layer.
constexpr const TCHAR* layer_types[] = {L"geom", L"linelabel", L"poi", L"maptxt", L"roadnumber"};

// Case does not matter here, so "POI" passes as "poi"; the layer keys in read_layers are compared
// exactly.
bool is_layer_type(const XrString& type)
{
    for (const TCHAR* t : layer_types)
        if (wide_stricmp(type.c_str(), t) == 0)
            return true;
    return false;
}

} // namespace

XrMapDataProvider::XrMapDataProvider() = default;

XrMapDataProvider::~XrMapDataProvider()
{
    close_map();
}

// Close an open map before calling this again: read_layers fills only empty storage slots, so the
// earlier map's layers would stay.
bool XrMapDataProvider::open_map()
{
    if (open_map_steps()) {
        open = true;
        notify_listeners(&XrMapListener::map_initialized);
        return true;
    }
    release_map(); // a half-open map is never left behind
    return false;
}

bool XrMapDataProvider::open_map_steps()
{
    if (!xr_mapfiles::open_projection(projection_name, projection))
        return false;
    // No result is checked: a map without these two files opens, and their getters then return
    // null.
    xr_mapfiles::open_quadtrees(&block_cache, pc_storage, pb_storage);

    std::unique_ptr<XrStorageConfiguration> conf(xr_mapfiles::open_static_conf());
    if (conf == nullptr)
        return false;
    // read_layers opens "symbol_libs" and "layers" relative to this key, so it must be set before
    // the call.
    conf->open_key(L"\\");
    if (!read_layers(*conf))
        return false;
    conf.reset();

    addr_accessor = xr_mapfiles::open_address_database();
    if (!addr_accessor || !xr_mapfiles::graph_is_sound())
        return false;
    // A missing road layer is told to the user; a missing poi layer fails below without a note.
    if (!road_storage) {
        xr_show_error_note(R_STR_MSG_ERROR, R_STR_MSG_CONFIG_NO_ROAD);
        return false;
    }
    return poi_storage != nullptr;
}

bool XrMapDataProvider::read_layers(XrConfiguration& conf)
{
    XrKeyGuard guard(conf);
    XrLayerStorageSource source;
    if (conf.get_string(L"vector_directory", source.vector_directory) != XrConfiguration::OK)
        source.vector_directory = XrString();
    XrString resource_key;
    resource_key.load_text(R_STR_RESOURCE_KEY_NAME);
    source.resource_key = resource_key.is_empty() ? nullptr : &resource_key;
    bool missing = false;
    // The flag is looked at only after the loop, so one missing file fails the map, but the
    // remaining layers are still gone through.
    source.missing = [&missing](const XrString&, const char*) { missing = true; };
    {
        // The symbol libraries are the drawing's, but a map without them
        // does not open.
        XrKeyGuard libs(conf);
        if (conf.open_key(L"symbol_libs") != XrConfiguration::OK)
            return false;
    }
    if (conf.open_key(L"layers") != XrConfiguration::OK)
        return false;
    std::unique_ptr<XrConfigurationIterator> keys(conf.create_key_iterator());
    XrString key;
    while (keys && keys->get_next(key)) {
        XrKeyGuard layer(conf);
        int number = 0;
        XrString type, visual_setting;
        // An incomplete entry or one of another type is skipped and does not fail the map.
        if (conf.open_key(key.c_str()) != XrConfiguration::OK || conf.get_int(L"number", &number) != XrConfiguration::OK ||
            conf.get_string(L"type", type) != XrConfiguration::OK || !is_layer_type(type) ||
            conf.get_string(L"visual_settings", visual_setting) != XrConfiguration::OK)
            continue;
        const XrLayerStorageKind kind = xr_layer_storage_kind(conf);
        if (kind == XrLayerStorageKind::None)
            continue;
        // Stays null for layers that are not kept. Their storages are read all the same, so that
        // missing files get reported, and are dropped at the end of the turn.
        std::unique_ptr<XrAggregateGeomStorage>* kept = nullptr;
        if (key == L"road")
            kept = &road_storage;
        else if (key == L"sm")
            kept = &sm_storage;
        else if (key == L"poi")
            kept = &poi_storage;
        auto storage = std::make_unique<XrAggregateGeomStorage>();
        xr_read_layer_storages(conf, kind, key, source, *storage);
        if (kept != nullptr && *kept == nullptr) {
            *kept = std::move(storage);
            // A "poi" layer of type "maptxt", or one held in memory, still gives a storage to
            // search, but get_poi_icon_sets returns null for it.
            if (kept == &poi_storage)
                poi_has_icons = wide_stricmp(type.c_str(), L"poi") == 0 && kind != XrLayerStorageKind::Memory;
        }
    }
    return !missing;
}

void XrMapDataProvider::close_map()
{
    // After release_map all three are empty, so a second close, such as the destructor's, does
    // nothing and does not read the character table again.
    if (!open && !projection && projection_name.is_empty())
        return;
    if (open)
        notify_listeners(&XrMapListener::map_closing);
    release_map();
    // The character tables come with the map: the next map's are read now
    // (the built-in copy when it has none).
    XrUnicodeUtil::get_instance()->read_table_bin(L"?:\\mapdata\\unicode.binmap");
}

// Also called for a half-open map, so each member may still be empty. The cache is emptied last,
// after the pc and pb storages that were given a pointer to it are gone.
void XrMapDataProvider::release_map()
{
    open = false;
    projection_name.clear();
    projection.reset();
    addr_accessor.reset();
    pc_storage.reset();
    pb_storage.reset();
    poi_icon_sets = XrPoiIconSets();
    poi_has_icons = false;
    poi_storage.reset();
    sm_storage.reset();
    road_storage.reset();
    block_cache.drop_all();
}

bool XrMapDataProvider::get_projection_name(XrString& out)
{
    if (projection_name.is_empty())
        return false;
    out = projection_name;
    return true;
}

bool XrMapDataProvider::get_address_filter(XrArray<XrString>& out)
{
    // Read from mapdata.ini at each call, so it does not depend on open_map having run.
    return xr_mapfiles::address_filter(out);
}

bool XrMapDataProvider::are_country_names_included()
{
    return xr_mapfiles::country_names_included(addr_accessor.get());
}

XrGeomStorage* XrMapDataProvider::get_road_geometry()
{
    return road_storage.get();
}

XrGeomStorage* XrMapDataProvider::get_sm_storage()
{
    return sm_storage.get();
}
