/*
 * Builds a map's layers from a configuration and can rebuild a single one later. The order of
 * reading matters: symbol libraries come first because visual settings are read against them, then
 * the settings, because the background and each typed layer look theirs up by name. Layer
 * definitions are gathered as records, sorted by number and only then added to the map. Libraries
 * and settings belong to the context while the map and its layers get plain pointers, so the
 * context must outlive their use. Layer files that cannot be used are noted in the context and do
 * not stop the load.
 */
#include "common/map/xr_mapconfig.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/db/xr_layerstorage.h"
#include "common/map/xr_geomlayer.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_maptxtlayer.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/symbol/xr_symbol.h"
#include "common/visualization/xr_visualsetting.h"

namespace {

// The position of a name is its kind value, so this order must match the layer kind constants.
const TCHAR* const kKindNames[LayerKindCount] = {L"geom", L"linelabel", L"poi", L"maptxt", L"roadnumber"};

// A null entry means that no factory is registered; factory_of then supplies a built-in one for
// geom and maptxt only.
XrConfiguredLayerFactory g_factories[LayerKindCount] = {};

std::unique_ptr<XrGeomLayer> create_geom(XrMap* map, XrVisualSetting* vs, XrConfiguration&, XrMapConfigContext&)
{
    return std::make_unique<XrGeomLayer>(map, vs, false);
}

std::unique_ptr<XrGeomLayer> create_map_text(XrMap* map, XrVisualSetting* vs, XrConfiguration&, XrMapConfigContext&)
{
    return std::make_unique<XrMapTxtLayer>(map, vs, false);
}

// Null for a kind without a factory or out of range; create_configured_layer then falls back to a
// plain XrGeomLayer.
XrConfiguredLayerFactory factory_of(int kind)
{
    if (kind == LayerGeom)
        return g_factories[kind] != nullptr ? g_factories[kind] : create_geom;
    if (kind == LayerMapText)
        return g_factories[kind] != nullptr ? g_factories[kind] : create_map_text;
    return kind >= 0 && kind < LayerKindCount ? g_factories[kind] : nullptr;
}

bool get_text(XrConfiguration& config, const TCHAR* name, XrString& out)
{
    return config.get_string(name, out) == XrConfiguration::OK;
}

// The fallback is returned on any failure, even if the failed read changed v.
int get_int_or(XrConfiguration& config, const TCHAR* name, int fallback)
{
    int v = fallback;
    if (config.get_int(name, &v, &fallback) != XrConfiguration::OK)
        return fallback;
    return v;
}

// The list entry is what later turns the load result into MapConfigMissingFiles; the warning is
// only for the log.
void note_missing(XrMapConfigContext& context, const XrString& path, const char* why)
{
    context.missing_files.append(path);
    xr_map_warning("layer file %s: %s", xr_utf8(XrPathResolver::readable(path)).c_str(), why);
}

// A configured -1 leaves the layer's own setting as it is. An absent entry is different: it
// applies the default, which is off for both flags and 5 for both tolerances. The options are
// saved last so that they include these changes.
void apply_draw_options(XrGeomLayer* layer, XrConfiguration& config)
{
    const int outline = get_int_or(config, L"outline_polygons", 0);
    const int two_phase = get_int_or(config, L"lines_in_2phases", 0);
    const int tolerance = get_int_or(config, L"draw_opt", 5);
    if (outline != -1)
        layer->set_outline_polygons(outline != 0);
    if (two_phase != -1)
        layer->set_lines_in_2phases(two_phase != 0);
    if (tolerance != -1)
        layer->set_tolerances(tolerance, tolerance);
    layer->save_options();
}

} // namespace

void XrVisualSettingTable::free_item(XrString*, XrVisualSetting** value) { delete *value; }

// The list also holds a null entry, put in before the libraries; deleting null does nothing.
XrMapConfigContext::~XrMapConfigContext()
{
    for (int i = 0; i < symbol_libraries.get_num_items(); ++i)
        delete symbol_libraries.get_item(i);
}

XrCfgLayerInfo::XrCfgLayerInfo() = default;
XrCfgLayerInfo::~XrCfgLayerInfo() = default;

// Register before reading a configuration, since the table is consulted as each layer is created.
// Passing null goes back to the built-in choice, and a kind out of range is ignored.
void register_configured_layer_kind(int kind, XrConfiguredLayerFactory factory)
{
    if (kind >= 0 && kind < LayerKindCount)
        g_factories[kind] = factory;
}

// Returns 0 on success and 1 when the section is missing or any setting fails. Settings inserted
// before the failure stay in the context. Without a map, colours go to a scratch palette that
// lasts only for this call.
int read_visual_settings(XrConfiguration& config, XrMapConfigContext& context, XrMap* map)
{
    XrKeyGuard guard(config);
    if (config.open_key(L"visual_settings") != XrConfiguration::OK)
        return 1;
    std::unique_ptr<XrConfigurationIterator> keys(config.create_key_iterator());
    XrString name;
    XrPalette scratch;
    while (keys && keys->get_next(name)) {
        auto setting = std::make_unique<XrVisualSetting>();
        XrKeyGuard inner(config);
        if (config.open_key(name.c_str()) != XrConfiguration::OK ||
            setting->read(config, map != nullptr ? map->get_palette() : scratch, context.symbol_libraries,
                          nullptr) != 0)
            return 1;
        // When the name is already in the table, the later definition wins.
        XrVisualSetting* old = nullptr;
        if (context.visual_settings.find(name, old)) {
            context.visual_settings.remove(name);
            const std::unique_ptr<XrVisualSetting> replaced(old);
        }
        if (!context.visual_settings.insert(name, setting.get()))
            return 1;
        // Ownership is given up only after the insert succeeded; on the failure path above, the
        // unique_ptr still deletes the setting.
        setting.release();
    }
    return 0;
}

// Expects the configuration to be open at the layer's own key. Null means that the visual setting
// or a storage kind is missing. A failed storage read does not give null: the layer is returned
// without the configured draw options.
std::unique_ptr<XrLayer> create_configured_layer(XrMap* map, XrConfiguration& config, XrMapConfigContext& context,
    const XrString& key, int kind, const XrString* resource_key)
{
    XrString vs_name;
    XrVisualSetting* vs = nullptr;
    if (!get_text(config, L"visual_settings", vs_name) || !context.visual_settings.find(vs_name, vs) ||
        vs == nullptr)
        return nullptr;
    const XrLayerStorageKind storage = xr_layer_storage_kind(config);
    if (storage == XrLayerStorageKind::None)
        return nullptr;

    std::unique_ptr<XrGeomLayer> layer;
    // Memory storage gives a plain geometry layer whatever the configured kind; factories are
    // asked only for the other storage kinds.
    if (storage == XrLayerStorageKind::Memory) {
        layer = std::make_unique<XrGeomLayer>(map, vs, false);
    } else {
        XrConfiguredLayerFactory factory = factory_of(kind);
        layer = factory != nullptr ? factory(map, vs, config, context) : nullptr;
        if (layer == nullptr)
            layer = std::make_unique<XrGeomLayer>(map, vs, false);
    }
    XrLayerStorageSource source;
    source.vector_directory = context.vector_directory;
    source.notifier = context.notifier;
    source.resource_key = resource_key;
    source.missing = [&context](const XrString& path, const char* why) { note_missing(context, path, why); };
    if (xr_read_layer_storages(config, storage, key, source, *layer->get_storage()))
        apply_draw_options(layer.get(), config);
    return layer;
}

// Null means that the definition is unusable: no key, no number, an unknown type or a layer that
// could not be created. A definition without a type still gives a record, but with no layer in it;
// the full load skips such a record and reload_layer counts it as a failure.
std::unique_ptr<XrCfgLayerInfo> read_layer_definition(
    XrMap* map, XrConfiguration& config, XrMapConfigContext& context, const XrString& key, const XrString* resource_key)
{
    XrKeyGuard guard(config);
    if (config.open_key(key.c_str()) != XrConfiguration::OK)
        return nullptr;
    int number = 0;
    if (config.get_int(L"number", &number) != XrConfiguration::OK)
        return nullptr;
    auto info = std::make_unique<XrCfgLayerInfo>();
    info->number = number;
    info->name = key;
    XrString type;
    if (get_text(config, L"type", type)) {
        int kind = -1;
        // The comparison ignores case, so "POI" matches index 2 and gives kind 2.
        for (int k = 0; k < LayerKindCount; ++k)
            if (wide_stricmp(type.c_str(), kKindNames[k]) == 0)
                kind = k;
        if (kind < 0) // "raster" and unknown kinds
            return nullptr;
        info->kind = kind;
        info->layer = create_configured_layer(map, config, context, key, kind, resource_key);
        if (info->layer == nullptr)
            return nullptr;
    }
    const bool yes = true;
    if (config.get_bool(L"visible", &info->visible, &yes) != XrConfiguration::OK)
        info->visible = true;
    if (config.get_bool(L"pickable", &info->pickable, &yes) != XrConfiguration::OK)
        info->pickable = true;
    // A bound of 0, also the default, means no limit when the map checks the scale.
    info->visibility_low = get_int_or(config, L"visibility_low", 0);
    info->visibility_high = get_int_or(config, L"visibility_high", 0);
    // Without this entry the layer is not double bufferable and so is drawn in the unbuffered
    // pass.
    if (info->layer != nullptr)
        info->layer->set_double_bufferable(get_int_or(config, L"double_bufferable", 0) != 0);
    return info;
}

namespace {

// add_layer creates its record with default flags, so this must run after it, when the name can be
// found in the map.
void copy_flags(XrMap* map, const XrCfgLayerInfo& info)
{
    if (XrMap::XrLayerInfo* record = map->get_layer_info(info.name)) {
        record->visible = info.visible;
        record->pickable = info.pickable;
        record->lowest_scale = static_cast<std::uint32_t>(info.visibility_low);
        record->highest_scale = static_cast<std::uint32_t>(info.visibility_high);
        record->kind = info.kind;
    }
}

} // namespace

// Layers reach the map only in the last loop, so a failure before that leaves its layer stack
// unchanged. The context may by then hold new libraries and settings, and the background may
// already have been switched.
int read_map_configuration(XrMap* map, XrConfiguration* config, XrMapConfigContext& context,
                           const XrString* resource_key)
{
    if (map == nullptr || config == nullptr)
        return MapConfigFailed;
    XrKeyGuard guard(*config);
    // Cleared so that the result speaks for this load alone; reload_layer does not clear the list
    // and adds to it.
    context.missing_files.remove_all();
    if (!get_text(*config, L"vector_directory", context.vector_directory))
        context.vector_directory = XrString();

    {
        XrKeyGuard libs(*config);
        if (config->open_key(L"symbol_libs") != XrConfiguration::OK)
            return MapConfigFailed;
        // The null goes in ahead of the libraries, so in a list that starts empty the first
        // library gets index 1.
        context.symbol_libraries.XrArray<void*>::append(nullptr);
        std::unique_ptr<XrConfigurationIterator> values(config->create_value_iterator());
        XrString name, path;
        while (values && values->get_next(name)) {
            // One unreadable library stops the whole load, unlike a missing layer file.
            if (!get_text(*config, name.c_str(), path))
                return MapConfigFailed;
            std::unique_ptr<XrStorageAccessor> accessor(open_storage_accessor(path, true));
            if (!accessor)
                return MapConfigFailed;
            auto library = std::make_unique<XrSymbolLibrary>();
            if (library->load(accessor.get()) != 0)
                return MapConfigFailed;
            context.symbol_libraries.append(library.release());
        }
    }

    if (read_visual_settings(*config, context, map) != 0)
        return MapConfigFailed;
    XrString background;
    XrVisualSetting* vs = nullptr;
    // The entry is optional: without it, or with an unknown name, the map keeps the background it
    // had.
    if (get_text(*config, L"map_vs", background) && context.visual_settings.find(background, vs))
        map->set_background(vs);

    std::vector<std::unique_ptr<XrCfgLayerInfo>> records;
    {
        XrKeyGuard layers(*config);
        if (config->open_key(L"layers") != XrConfiguration::OK)
            return MapConfigFailed;
        std::unique_ptr<XrConfigurationIterator> keys(config->create_key_iterator());
        XrString key;
        // An unusable definition is left out and the rest are still read.
        while (keys && keys->get_next(key))
            if (std::unique_ptr<XrCfgLayerInfo> info = read_layer_definition(map, *config, context, key, resource_key))
                records.push_back(std::move(info));
    }
    // Layers are appended in this order, so the lowest number ends up at the bottom. Equal numbers
    // keep the order of their keys: 20, 10, 10 becomes the two 10s as they were read, then 20.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a->number < b->number; });
    for (auto& info : records) {
        if (info->layer == nullptr)
            continue;
        if (!map->add_layer(std::move(info->layer), info->name)) {
            xr_map_warning("a second layer definition of one name was dropped");
            continue; // the record still owns and deletes the layer
        }
        copy_flags(map, *info);
    }
    // MapConfigMissingFiles still means a loaded map, with its layers in place.
    return context.missing_files.get_num_items() > 0 ? MapConfigMissingFiles : MapConfigOk;
}

// The replacement is built completely before the old layer is touched, so a bad definition costs
// nothing. Returns 0 on success and 1 otherwise.
int reload_layer(XrMap* map, const XrString& name, XrConfiguration* config, XrMapConfigContext& context,
                 const XrString* resource_key)
{
    if (map == nullptr || config == nullptr)
        return 1;
    const int index = map->get_layer_index(name);
    if (index < 0)
        return 1;
    std::unique_ptr<XrCfgLayerInfo> info;
    {
        XrKeyGuard guard(*config);
        if (config->open_key(L"layers") != XrConfiguration::OK)
            return 1;
        info = read_layer_definition(map, *config, context, name, resource_key);
    }
    if (!info || info->layer == nullptr)
        return 1; // the old layer stays
    // The old record has to go first because add_layer refuses a name in use. This deletes a layer
    // the map owned, so pointers to it end here. The saved index restores the place: for the top
    // of five layers, index 4 equals the count left after removal, so the new layer is appended
    // and is again at 4.
    map->remove_layer(name).reset();
    if (!map->add_layer(std::move(info->layer), name, &index))
        return 1;
    // Visibility, pickability and scale bounds come from the configuration again, so changes made
    // to the old record at run time are lost.
    copy_flags(map, *info);
    return 0;
}
