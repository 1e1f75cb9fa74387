/*
 * Opens the map folder, builds the map from its configuration plus the route and overlay layers,
 * and tears it down again. open_map runs open_map_steps and calls release_map if a step fails, so
 * a failed opening leaves nothing behind. close_map lets the route provider and the listeners act
 * while the map still exists, then releases it. select_map joins the two around a switch of
 * folders and goes back to the previous map when the chosen one does not open. The map, layer and
 * storage pointers the getters return are borrowed and end with release_map.
 */
#include "common/corvanel_core/impl/xr_mapproviderimpl.h"

#include <memory>

#include "common/addr/xr_addraccessor.h"
#include "common/addr/xr_signpostacc.h"
#include "common/audio/xr_audioplayer.h"
#include "common/base/xr_memorynotifier.h"
#include "common/base/xr_singletonref.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/corvanel_core/impl/xr_mapfiles.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_historyprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/geometry/xr_projection.h"
#include "common/map/xr_geomlayer.h"
#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapconfig.h"
#include "common/map/xr_maplayerkinds.h"
#include "common/map/xr_poilayer.h"
#include "common/map/xr_roadnumberlayer.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_unicodeutil.h"
#include "common/os/xr_file.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/update/xr_mapcatalogue.h"
#include "common/update/xr_mapcontents.h"
#include "common/update/xr_soundsetcatalogue.h"
#include "common/visualization/xr_visualsetting.h"

namespace {

// This key is opened before a theme is read; reload_layer_settings then goes on from it to
// "layers". theme_setting is the name under which the same visual setting is looked up in the
// context.
constexpr const TCHAR* theme_key = L"\\visual_settings\\gt_vs";
constexpr const TCHAR* theme_setting = L"gt_vs";

// The visual setting reads itself again with the theme; what it could not
// read stays empty and the map draws what it has.
bool read_theme(XrVisualSetting* setting, int theme, XrPalette& palette, XrConfiguration& config)
{
    // The count is taken only because the call asks for it. The result is true whatever was read,
    // so with this reader set_theme fails only for a missing map, configuration, key or visual
    // setting.
    int applied = 0;
    setting->read_themes(theme, palette, config, nullptr, applied);
    return true;
}

// One reader for the whole process, not one for each provider; a change takes effect at the next
// set_theme or reload_layer_settings.
XrThemeReader g_theme_reader = read_theme;

// Looked up by name at each use and null while no settings provider is registered, so callers
// check it and go on without settings.
XrAppSettingsProvider* app_settings()
{
    return xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
}

} // namespace

void xr_set_theme_reader(XrThemeReader reader)
{
    g_theme_reader = reader != nullptr ? reader : read_theme;
}

XrMapProviderImpl::XrMapProviderImpl()
{
    // The provider makes itself the process's position map here. The destructor takes that back
    // only if it is still the registered one, so a provider that registered later is not cut off.
    XrPositionMap::set_instance(this);
}

XrMapProviderImpl::~XrMapProviderImpl()
{
    // The player's decoding thread wakes the loop, which may go before the player.
    if (audio_player != nullptr)
        audio_player->set_event_loop(nullptr);
    // The map is closed before the position map is unregistered, so listeners told of the closing
    // can still reach it there.
    close_map();
    if (XrPositionMap::get_instance() == this)
        XrPositionMap::set_instance(nullptr);
}

// The pointers are stored before the opening because its steps hand them on: loop and player to
// the route layer, notifier and POI client to the configuration context. A layer maker has to be
// set before this call, else the first map opens without route and overlay layers. False means
// that no map was opened; the pointers stay stored, so open_map can be tried again later.
bool XrMapProviderImpl::initialize(XrEventloopBase* loop, XrAudioPlayer* audio, XrPoiLayerClient* poi_client,
                                   XrMemoryNotifier* notifier)
{
    XR_ASSERT_MSG(loop != nullptr, "event_loop");
    event_loop = loop;
    audio_player = audio;
    // Announcements are decoded off the loop where the loop can be woken.
    if (audio_player != nullptr)
        audio_player->set_event_loop(loop);
    poi_layer_client = poi_client;
    memory_notifier = notifier;
    block_cache.set_budget(BLOCK_CACHE_BUDGET);
    return open_map();
}

XrStorageConfiguration* XrMapProviderImpl::open_map_static_conf()
{
    return xr_mapfiles::open_static_conf();
}

bool XrMapProviderImpl::open_map()
{
    // An opening starts from the closed state, so a map that is open has to go through close_map
    // first.
    XR_ASSERT_MSG(projection_name.is_empty(), "!projection_str.len()");
    XR_ASSERT_MSG(!projection, "!projection");
    if (open_map_steps())
        return true;
    release_map(); // a half-open map is never left behind
    return false;
}

// Each early false leaves the members half filled and relies on open_map to release them, so this
// must not be called on its own. The order counts: the layers need the map object, prepare_layers
// needs the road layer and the address database, and the listeners are told last, when the getters
// have their answers.
bool XrMapProviderImpl::open_map_steps()
{
    // An unknown projection fails here with its name already stored; release_map clears that name,
    // otherwise the assertion in open_map would fail at the next attempt.
    if (!xr_mapfiles::open_projection(projection_name, projection))
        return false;

    XR_ASSERT_MSG(!map, "!map");
    map = std::make_unique<XrMap>();
    XR_ASSERT_MSG(!route_layer, "!route_layer");
    if (layer_maker != nullptr) {
        // The interface pointer and route_layer_owned refer to one object. The interface pointer
        // therefore stays usable after the ownership moves to the map further down.
        route_layer = layer_maker->create_route_layer(event_loop, map.get(), audio_player);
        if (route_layer != nullptr)
            route_layer_owned.reset(route_layer->as_layer());
        overlay_layer = layer_maker->create_overlay_layer();
        if (overlay_layer != nullptr) {
            overlay_layer_owned.reset(overlay_layer->as_layer());
            overlay_layer->load_images();
        }
        if (route_layer != nullptr)
            route_layer->load_images();
    }
    apply_voice_settings(true);
    if (route_layer != nullptr)
        route_layer->as_layer()->set_double_bufferable(false);

    // Signposts: optional. The route layer owns the reader once it has it;
    // this provider keeps a borrowed pointer while the map is open.
    if (XrStorageAccessor* signs = open_storage_accessor(XrString(L"?:\\mapdata\\signs.bin"), true)) {
        // A reader that cannot open its file is dropped at the end of this block and signposts
        // stays null.
        auto reader = std::make_unique<XrSignpostAccessor>();
        if (reader->open(signs)) {
            // The borrowed pointer is taken first, since release() or the move below empties the
            // local one.
            signposts = reader.get();
            if (route_layer != nullptr)
                route_layer->set_signpost_accessor(reader.release());
            else
                signposts_owned = std::move(reader);
        }
    }

    // The two quadtree storages; a missing or unreadable one stays empty.
    xr_mapfiles::open_quadtrees(&block_cache, pc_storage, pb_storage);

    // A missing or unreadable configuration (a file on the card) fails the
    // opening; the caller restores it.
    std::unique_ptr<XrStorageConfiguration> conf(open_map_static_conf());
    if (conf == nullptr)
        return false;
    // The context outlives the configuration it is filled from: set_theme and
    // reload_layer_settings look up the visual settings in it for as long as the map is open.
    context = std::make_unique<XrMapConfigContext>();
    context->notifier = memory_notifier;
    context->poi_client = poi_layer_client;
    conf->open_key(L"\\");
    // An empty resource text counts as no key and is passed on as null.
    XrString resource_key;
    resource_key.load_text(R_STR_RESOURCE_KEY_NAME);
    register_map_layer_kinds();
    if (read_map_configuration(map.get(), conf.get(), *context, resource_key.is_empty() ? nullptr : &resource_key) !=
        MapConfigOk)
        return false;
    // Closed before prepare_layers runs, because set_theme opens the same configuration again for
    // itself.
    conf.reset();
    apply_voice_settings(false);

    // The address database.
    addr_accessor = xr_mapfiles::open_address_database();
    if (!addr_accessor)
        return false;
    // The notifier now holds a plain pointer to the database, so release_map has to remove it
    // before the database is deleted.
    if (memory_notifier != nullptr)
        memory_notifier->add_client(addr_accessor.get());
    // A map folder without a road graph passes; only one that is there but damaged stops the
    // opening.
    if (!xr_mapfiles::graph_is_sound())
        return false;

    XrLayer* road = map->get_layer(XrString(L"road"));
    // This check has to come before prepare_layers, which asserts that the road layer exists. The
    // person is told by a note, as the other failures in this method only return false.
    if (road == nullptr) {
        xr_show_error_note(R_STR_MSG_ERROR, R_STR_MSG_CONFIG_NO_ROAD);
        return false;
    }
    if (route_layer != nullptr)
        route_layer->take_road_layer_values(road);
    // Runs before the route and overlay layers are added, so its loops over the map's layers meet
    // only those from the configuration.
    if (!prepare_layers())
        return false;
    if (route_layer != nullptr && !route_layer->set_road_data(get_road_geometry(), addr_accessor.get()))
        return false;
    // Both go on top of the map's own layers; the map owns them from now on.
    if (route_layer != nullptr)
        map->add_layer(std::move(route_layer_owned), XrString(L"route_layer"));
    if (overlay_layer != nullptr)
        map->add_layer(std::move(overlay_layer_owned), XrString(L"overlay_layer"));

    XR_ASSERT_MSG(poi_layer == nullptr, "!poi_layer");
    // A configuration without it (one cut short on the card) fails the
    // opening, as one without the road layer does; the caller restores it.
    poi_layer = map->get_layer(XrString(L"poi"));
    if (poi_layer == nullptr)
        return false;

    // The provider keeps the list itself, so listeners added before the opening, or during an
    // earlier map, hear from this map too.
    for (int i = 0; i < draw_listeners.get_num_items(); ++i)
        map->add_draw_listener(draw_listeners.get_item(i));

    // The history is optional, and it is loaded before the listeners hear of the new map.
    if (auto* history = static_cast<XrHistoryProvider*>(XrSingleton::get_instance(XrString(L"XrHistoryProvider"))))
        history->load();
    notify_listeners(&XrMapListener::map_initialized);
    return true;
}

// Called twice in an opening: with true right after the layers are made, to choose the voice
// folder, and with false once the configuration has been read, for the hands-free flag and the
// volume. Without a settings provider both calls change nothing.
void XrMapProviderImpl::apply_voice_settings(bool folder)
{
    XrAppSettingsProvider* settings = app_settings();
    if (settings == nullptr)
        return;
    if (folder) {
        // The voice set the settings name, while the card holds its prompts;
        // else the content search (the default voice set, or the first one).
        XrString name = settings->get_soundset();
        // One file in the folder is enough to accept the voice set, so the callback returns false
        // at the first one.
        bool found = false;
        if (!name.is_empty()) {
            for_each_folder_entry(XrSoundsetCatalogue::get_voice_root() + L"/" + name, XrFileFinder::FILES,
                                  [&](const XrString&) {
                                      found = true;
                                      return false;
                                  });
        }
        // The search runs only when the named set has no files. It can leave another set's name in
        // name, which is why the name is written back to the settings. When it finds none, the
        // settings and the route layer stay as they are.
        if (found || XrSoundsetCatalogue::find_voice_folder(name, true)) {
            settings->set_soundset(name);
            if (route_layer != nullptr)
                route_layer->set_voice_folder(settings->get_soundset());
        }
        return;
    }
    if (route_layer != nullptr)
        route_layer->set_handsfree(settings->get_handsfree_invoke());
    const int volume = settings->get_volume();
    // A volume outside the known range leaves the player and the prompts alone; the hands-free
    // flag has been applied by then.
    if (volume < XrAppSettingsProvider::VolumeOff || volume > XrAppSettingsProvider::VolumeHigh)
        return;
    if (audio_player != nullptr)
        audio_player->set_volume_level(volume);
    if (route_layer != nullptr)
        route_layer->set_prompts_on(volume != XrAppSettingsProvider::VolumeOff);
}

// Connects the configured layers with each other and with the address database, then applies the
// theme. It needs the map, its road layer and the address database in place, and does without a
// route layer or signposts.
bool XrMapProviderImpl::prepare_layers()
{
    XR_ASSERT_MSG(map != nullptr, "map");
    if (route_layer != nullptr) {
        for (int i = 0; i < map->get_layer_count(); ++i) {
            XrMap::XrLayerInfo* info = map->get_layer_info_at(i);
            // An entry of kind 4 is attached only when it has a layer object, while one of kind 1
            // is passed on even if its layer is null.
            if ((info->kind == 4 && info->layer != nullptr) || info->kind == 1)
                route_layer->attach_layer(*info);
        }
    }
    XrLayer* road = map->get_layer(XrString(L"road"));
    XR_ASSERT_MSG(road != nullptr, "gll");
    XR_ASSERT_MSG(addr_accessor != nullptr, "aa");
    // A road layer of another type simply gets no address database.
    if (auto* labels = dynamic_cast<XrLineLabelLayer*>(road))
        labels->set_addr_accessor(addr_accessor.get());
    if (route_layer != nullptr)
        route_layer->set_road_layer(road, get_road_geometry());
    // The road-number shields take the signposts' colour schemes.
    for (int i = 0; i < map->get_layer_count(); ++i) {
        // signposts is null for a map without a readable sign file and is handed over all the
        // same.
        if (auto* numbers = dynamic_cast<XrRoadNumberLayer*>(map->get_layer_info_at(i)->layer))
            numbers->set_sign_colors(signposts);
    }
    // Theme 0 stands in when there is no settings provider. The result is passed up, so a map
    // whose configuration lacks the visual setting fails to open.
    XrAppSettingsProvider* settings = app_settings();
    return set_theme(settings != nullptr ? settings->get_theme() : 0);
}

// Reads the theme into the palette of the open map from a freshly opened configuration. The theme
// number is not remembered here: reload_layer_settings asks the settings provider for it again.
bool XrMapProviderImpl::set_theme(int theme)
{
    if (!map || !context)
        return false;
    std::unique_ptr<XrStorageConfiguration> conf(open_map_static_conf());
    XrVisualSetting* setting = nullptr;
    if (!conf || conf->open_key(theme_key) != XrConfiguration::OK ||
        !context->visual_settings.find(XrString(theme_setting), setting) || setting == nullptr)
        return false;
    return g_theme_reader == nullptr || g_theme_reader(setting, theme, map->get_palette(), *conf);
}

// Applies the configuration's display values to the layers of the open map without making them
// anew. It stops quietly at the first thing missing, so the layers then keep what they had.
void XrMapProviderImpl::reload_layer_settings()
{
    if (!map)
        return;
    std::unique_ptr<XrStorageConfiguration> conf(open_map_static_conf());
    if (!conf || conf->open_key(theme_key) != XrConfiguration::OK)
        return;
    XrVisualSetting* setting = nullptr;
    if (!context->visual_settings.find(XrString(theme_setting), setting) || setting == nullptr)
        return;
    if (XrAppSettingsProvider* settings = app_settings()) {
        if (g_theme_reader != nullptr)
            g_theme_reader(setting, settings->get_theme(), map->get_palette(), *conf);
    }
    if (conf->open_key(L"layers") != XrConfiguration::OK)
        return;
    for (int i = 0; i < map->get_layer_count(); ++i) {
        XrMap::XrLayerInfo* info = map->get_layer_info_at(i);
        // The push and the pop enclose each layer so that the next name is again looked up under
        // "layers". The pop must run for a layer without a key too, or the following lookups would
        // start from the wrong place.
        conf->push_key();
        if (conf->open_key(info->name.c_str()) == XrConfiguration::OK) {
            // A missing visible or pickable value leaves the layer's flag as it is, unlike the two
            // scale limits below, which fall back to 0.
            bool flag = false;
            if (conf->get_bool(L"visible", &flag) == XrConfiguration::OK)
                info->visible = flag;
            if (conf->get_bool(L"pickable", &flag) == XrConfiguration::OK)
                info->pickable = flag;
            int value = 0;
            info->lowest_scale = conf->get_int(L"visibility_low", &value) == XrConfiguration::OK ? value : 0;
            value = 0;
            info->highest_scale = conf->get_int(L"visibility_high", &value) == XrConfiguration::OK ? value : 0;
            // The setting belongs to the context, so the layers must not outlive it; release_map
            // deletes them in that order.
            if (auto* geom = dynamic_cast<XrGeomLayer*>(info->layer))
                geom->set_visual_setting(setting);
            // Both conditions are needed: only a line label layer of kind 1 takes the street font.
            // A missing or empty font name gives arial, and an unreadable size gives 12.
            if (auto* labels = dynamic_cast<XrLineLabelLayer*>(info->layer); labels != nullptr && info->kind == 1) {
                XrString font;
                if (conf->get_string(L"street_font_name", font) != XrConfiguration::OK || font.is_empty())
                    font = XrString(L"arial");
                int size = 12;
                if (conf->get_int(L"street_font_size", &size) != XrConfiguration::OK)
                    size = 12;
                labels->set_street_font(font, size);
            }
        }
        conf->pop_key();
    }
}

void XrMapProviderImpl::close_map()
{
    // A leftover projection or name counts as something to close even without a map object.
    if (!map && !projection && projection_name.is_empty())
        return;
    // The route is dropped first, while the map and its route layer still exist.
    if (XrRouteProvider* route = XrRouteProvider::get_instance())
        route->drop_route();
    if (map)
        notify_listeners(&XrMapListener::map_closing);
    release_map();
    // The character tables come with the map: the next map's are read now
    // (the built-in copy when it has none).
    XrUnicodeUtil::get_instance()->read_table_bin(L"?:\\mapdata\\unicode.binmap");
    // The address database left the notifier in release_map, so it is not among the clients told
    // here.
    if (memory_notifier != nullptr)
        memory_notifier->notify_clients();
}

// Works on a half-open map as well as on a complete one, since each step copes with a member that
// was never set. Listeners are not told here; that is left to close_map.
void XrMapProviderImpl::release_map()
{
    // The signpost reader goes with the route layer that owns it.
    signposts = nullptr;
    // Set only when the opening failed before the layers were added; otherwise the map owns them
    // and they go with it.
    route_layer_owned.reset(); // not added to the map yet
    overlay_layer_owned.reset();
    // The borrowed pointers are cleared before the map deletes the layers behind them.
    route_layer = nullptr;
    overlay_layer = nullptr;
    projection_name.clear();
    projection.reset();
    if (addr_accessor && memory_notifier != nullptr)
        memory_notifier->remove_client(addr_accessor.get());
    addr_accessor.reset();
    pc_storage.reset();
    pb_storage.reset();
    signposts_owned.reset();
    poi_layer = nullptr;
    map.reset(); // the layers go before the settings they point into
    context.reset();
    // Dropped last, after the quadtree storages opened over this cache are gone, so the next map
    // starts without this one's blocks.
    block_cache.drop_all();
}

// The card is searched only when no path resolver exists. Without a root the result is an empty
// string.
XrString XrMapProviderImpl::maps_folder()
{
    XrPathResolver* resolver = get_path_resolver();
    const TCHAR* root = resolver != nullptr ? resolver->get_root() : find_map_card_root();
    return root != nullptr ? XrString(root) : XrString();
}

// The catalogue is built anew for each call, so the answer follows a switch of folders. Without an
// active entry the name is empty.
XrString XrMapProviderImpl::get_map_name()
{
    XrMapCatalogue catalogue(maps_folder(), XrString(L"mapdata"));
    XrMapEntry* entry = catalogue.get_active_entry();
    return entry != nullptr ? entry->get_name() : XrString();
}

bool XrMapProviderImpl::get_map_id(XrString& out)
{
    XrMapCatalogue catalogue(maps_folder(), XrString(L"mapdata"));
    XrMapEntry* entry = catalogue.get_active_entry();
    // An entry without a GUID counts as no map, and out is left unchanged.
    if (entry == nullptr || entry->get_guid().is_empty())
        return false;
    out = entry->get_guid();
    return true;
}

// Switches the folder that is "mapdata" and opens it. The index is checked and the chosen folder
// examined before close_map, so a refusal there leaves the open map untouched. After that the
// steps are fixed: close, rename, read the character tables, open.
bool XrMapProviderImpl::select_map(int index)
{
    XrMapCatalogue catalogue(maps_folder(), XrString(L"mapdata"));
    const int active = catalogue.find_active_index();
    XrMapEntry* chosen = catalogue.get_item(index);
    if (chosen == nullptr)
        return false;
    if (index == active)
        return true;
    // A map whose record finds it damaged is named in a note and not
    // opened: the open map stays.
    const std::string chosen_folder = platform_path(chosen->get_path());
    const XrMapFolderCheck check = xr_check_map_folder(chosen_folder);
    if (check.verdict == XrMapFolderCheck::DAMAGED) {
        xr_show_note_text(xr_map_damage_note(check, chosen_folder));
        return false;
    }
    // Indexes move when folders are renamed: find the previous map again
    // by its display name and path after the switch.
    XrMapEntry* previous = catalogue.get_item(active);
    // The name is copied now because the way back searches a new catalogue, where only the name
    // can identify the map.
    const XrString previous_name = previous != nullptr ? previous->get_name() : XrString();
    // The listeners save the closing map's own data into "mapdata": it is
    // closed while that folder is still its own.
    close_map();
    // The character tables come with the map now in "mapdata".
    auto read_character_tables = [] { XrUnicodeUtil::get_instance()->read_table_bin(L"?:\\mapdata\\unicode.binmap"); };
    if (!catalogue.activate_map(index, false)) {
        // A failed switch may have moved the previous map out of its place already; it is
        // activated again only in that case, then reopened.
        if (previous != nullptr && !previous->is_active())
            catalogue.activate_map(active, true);
        read_character_tables();
        open_map();
        return false;
    }
    read_character_tables();
    if (open_map())
        return true;
    // The chosen map cannot be opened: back to the previous one.
    if (previous != nullptr) {
        XrMapCatalogue again(maps_folder(), XrString(L"mapdata"));
        for (int i = 0; i < again.get_count(); ++i) {
            XrMapEntry* e = again.get_item(i);
            // The active entry is skipped, so a chosen map with the same display name is not taken
            // for the previous one.
            if (!e->is_active() && e->get_name() == previous_name) {
                again.activate_map(i, true);
                read_character_tables();
                break;
            }
        }
    }
    return open_map();
}

XrLayer* XrMapProviderImpl::get_road_layer()
{
    return map ? map->get_layer(XrString(L"road")) : nullptr;
}

XrLayer* XrMapProviderImpl::get_sm_layer()
{
    return map ? map->get_layer(XrString(L"sm")) : nullptr;
}

// Null without a map, and also when the road layer is not a geometry layer. The opening itself
// uses it, once the configuration has made the layers.
XrGeomStorage* XrMapProviderImpl::get_road_geometry()
{
    auto* road = dynamic_cast<XrGeomLayer*>(get_road_layer());
    return road != nullptr ? road->get_storage() : nullptr;
}

// poi_layer is null while no map is open, and the cast of a null pointer gives null, so no
// separate check is needed.
XrAggregateGeomStorage* XrMapProviderImpl::get_poi_storage()
{
    auto* layer = dynamic_cast<XrGeomLayer*>(poi_layer);
    return layer != nullptr ? layer->get_storage() : nullptr;
}

// The returned pointer points into the layer itself and ends with the map.
XrPoiIconSets* XrMapProviderImpl::get_poi_icon_sets()
{
    auto* layer = dynamic_cast<XrPoiLayer*>(poi_layer);
    return layer != nullptr ? &layer->get_icon_sets() : nullptr;
}

XrGeomStorage* XrMapProviderImpl::get_sm_storage()
{
    auto* layer = dynamic_cast<XrGeomLayer*>(get_sm_layer());
    return layer != nullptr ? layer->get_storage() : nullptr;
}

void XrMapProviderImpl::tick_block_cache(bool light)
{
    block_cache.age(light);
}

// Null means that there is no address database, while a database without countries gives an empty
// list. A name is appended for each index whatever the lookup returns, so positions in the list
// match the country indexes.
XrArray<XrString>* XrMapProviderImpl::create_country_list()
{
    if (!addr_accessor)
        return nullptr;
    const unsigned int n = addr_accessor->get_country_count();
    auto list = std::make_unique<XrArray<XrString>>(n > 0 ? static_cast<int>(n) : 1, 0);
    for (unsigned int i = 0; i < n; ++i) {
        XrString name;
        addr_accessor->get_country_name(i, name);
        list->append(name);
    }
    return list.release(); // the caller's
}

bool XrMapProviderImpl::get_projection_name(XrString& out)
{
    if (projection_name.is_empty())
        return false;
    out = projection_name;
    return true;
}

bool XrMapProviderImpl::get_address_filter(XrArray<XrString>& out)
{
    return xr_mapfiles::address_filter(out);
}

bool XrMapProviderImpl::are_country_names_included()
{
    return xr_mapfiles::country_names_included(addr_accessor.get());
}

// Fills the list from the file when it is still empty and copies it to out, replacing what out
// held. A code is three bytes; separators between codes are skipped but not required. "ENG", a
// line break and "GE" give one code, because the two bytes left at the end are too few.
void XrMapProviderImpl::get_map_languages(XrArray<XrLC>& out)
{
    if (languages.get_num_items() == 0) {
        BYTE* raw = nullptr;
        int size = 0;
        if (read_whole_file(XrPathResolver::resolve(XrString(L"?:\\mapdata\\maplcs.dat")), &raw, &size,
                            MAX_LANGUAGE_FILE)) {
            // Takes over the buffer from read_whole_file, so it is freed at the end of the block.
            std::unique_ptr<BYTE[]> data(raw);
            auto separator = [](BYTE b) { return b == '\r' || b == '\n' || b == ' ' || b == '\t'; };
            int pos = 0;
            while (pos < size && separator(data[pos]))
                ++pos;
            while (size - pos >= 3) {
                languages.append(xr_make_lc(static_cast<char>(data[pos]), static_cast<char>(data[pos + 1]),
                                            static_cast<char>(data[pos + 2])));
                pos += 3;
                while (pos < size && separator(data[pos]))
                    ++pos;
            }
        }
        // A missing or empty file gives the single entry 0, so callers get at least one entry and
        // the file is not read again.
        if (languages.get_num_items() == 0)
            languages.append(0);
    }
    out.remove_all();
    for (int i = 0; i < languages.get_num_items(); ++i)
        out.append(*languages.get_item_ptr(i));
}

// Works with or without an open map: the listener is stored for later openings and passed to the
// current map at once. Null and a listener already in the list are ignored, so nobody is called
// twice.
void XrMapProviderImpl::add_draw_listener(XrMapDrawListener* listener)
{
    if (listener == nullptr)
        return;
    for (int i = 0; i < draw_listeners.get_num_items(); ++i) {
        if (draw_listeners.get_item(i) == listener)
            return;
    }
    draw_listeners.append(listener);
    if (map)
        map->add_draw_listener(listener);
}

// The pointers are not owned, so a listener has to be removed before it is deleted. The result
// tells whether it was in the provider's list.
bool XrMapProviderImpl::remove_draw_listener(XrMapDrawListener* listener)
{
    const bool had = draw_listeners.remove(listener);
    if (map)
        map->remove_draw_listener(listener);
    return had;
}
