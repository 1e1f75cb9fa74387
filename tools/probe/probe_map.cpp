// kestrova-probe map: opens a map folder through the map provider and prints
// what it found (projection, layers, storages, languages, countries). MAPDIR
// is the card's map folder (with "mapdata/" and "kestrova/maemo.reg") or the
// "mapdata" folder itself, or a map folder as the map compiler writes it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/addr/xr_addraccessor.h"
#include "common/base/xr_singleton.h"
#include "common/corvanel_core/impl/xr_mapproviderimpl.h"
#include "common/map/xr_map.h"
#include "common/misc/xr_text.h"
#include "tools/probe/probe.h"
#include "tools/probe/probe_mapsession.h"

namespace {

// Declared ahead of its body because map_cmd takes the function, and the body in turn hands
// map_cmd to probe_usage().
int run_map(const std::vector<std::string>& args);
XrProbeCommand map_cmd("map", "MAPDIR", "opens a map folder through the map provider and prints what it found",
                       run_map);


int run_map(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return probe_usage(map_cmd);
    XrProbeMapSession session("map", args[0]);
    // The order matters: maps() is null until the session is ready, and the getters below read the
    // map that open_map() opens. Both steps print their own reason on failure, so only the exit
    // status is set here.
    if (!session.ready() || !session.open_map())
        return 1;
    XrMapProviderImpl* maps = session.maps();
    XrString text;
    maps->get_projection_name(text);
    std::printf("map: %s\n", xr_utf8(maps->get_map_name()).c_str());
    XrString id;
    // The id is optional: the line appears only when get_map_id() returns true, while the name and
    // projection are printed regardless.
    if (maps->get_map_id(id))
        std::printf("id: %s\n", xr_utf8(id).c_str());
    std::printf("projection: %s\n", xr_utf8(text).c_str());
    XrMap* map = maps->get_map();
    std::printf("layers: %d\n", map->get_layer_count());
    for (int i = 0; i < map->get_layer_count(); ++i) {
        const XrMap::XrLayerInfo* info = map->get_layer_info_at(i);
        std::printf("  %s kind %d%s%s scales %u..%u\n", xr_utf8(info->name).c_str(), info->kind,
                    info->visible ? " visible" : "", info->pickable ? " pickable" : "", info->lowest_scale,
                    info->highest_scale);
    }
    std::printf("pb.qt: %s\npc.qt: %s\n", maps->get_pb_storage() ? "yes" : "no",
                maps->get_pc_storage() ? "yes" : "no");
    XrArray<XrLC> languages(8, 0);
    maps->get_map_languages(languages);
    std::printf("languages:");
    for (int i = 0; i < languages.get_num_items(); ++i) {
        // A language code packs three characters into one integer, lowest byte first: 0x474E45
        // prints as "ENG". Zero would give three NUL characters, so it is shown as "(none)"
        // instead.
        const XrLC lc = *languages.get_item_ptr(i);
        if (lc == 0)
            std::printf(" (none)");
        else
            std::printf(" %c%c%c", static_cast<char>(lc & 0xFF), static_cast<char>((lc >> 8) & 0xFF),
                        static_cast<char>((lc >> 16) & 0xFF));
    }
    std::printf("\n");
    // The caller owns the returned list, hence the unique_ptr. A null list is allowed for: the
    // loop condition tests it first, and the "countries:" line then stays empty.
    std::unique_ptr<XrArray<XrString>> countries(maps->create_country_list());
    std::printf("countries:");
    for (int i = 0; countries && i < countries->get_num_items(); ++i)
        std::printf(" %s", xr_utf8(*countries->get_item_ptr(i)).c_str());
    std::printf("\ncountry names included: %s\n", maps->are_country_names_included() ? "yes" : "no");
    return 0;
}

} // namespace
