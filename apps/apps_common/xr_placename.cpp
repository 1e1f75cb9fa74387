/*
 * Searches a map layer for the text item nearest to a point and returns its name. Each member
 * storage of the layer is read through a cursor limited to a square around the point, and its
 * records pass a chain of filters: kind, readable text, POI visibility, level and distance. One
 * running best distance spans all members, so the nearest item of the whole layer wins.
 */
#include "apps/apps_common/xr_placename.h"

#include <cmath>
#include <cwchar>
#include <memory>

#include "common/db/xr_aggregategeomstorage.h"
#include "common/map/xr_geomlayer.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_poilayer.h"

namespace {

// Items are read at a detailed scale, so that every named item counts.
constexpr int QUERY_SCALE = 100;
// Farther than any item of a query.
constexpr double NO_DISTANCE = 2000000.0;

} // namespace

XrString xr_find_nearest_name(XrMap* map, const XrString& layer_name, const XrPoint& point, int radius,
                              int level_limit, XrString* second)
{
    XrString name;
    auto* layer = dynamic_cast<XrGeomLayer*>(map != nullptr ? map->get_layer(layer_name) : nullptr);
    if (layer == nullptr || radius < 0)
        return name;
    // Stays null for a layer that is not a POI layer; the level is then the plain record type and
    // no visibility is checked.
    auto* pois = dynamic_cast<XrPoiLayer*>(layer);
    const XrRectangle square(point.x - radius, point.y - radius, point.x + radius, point.y + radius);
    const int language = get_map_engine_services().get_text_language();
    XrAggregateGeomStorage* storage = layer->get_storage();
    double best = NO_DISTANCE;
    for (int m = 0; m < storage->get_member_count(); ++m) {
        XrGeomStorage* member = storage->get_member(m);
        std::unique_ptr<XrGeomCursor> cursor(member->get_cursor(&square, QUERY_SCALE));
        const BYTE* record = nullptr;
        XrGeomStorage::XrRecordType kind{};
        while (cursor && cursor->get_next_record(record, kind) == XrGeomCursor::OK) {
            if (kind != XrGeomStorage::RecText)
                continue;
            int id = 0, x = 0, y = 0;
            short type = 0, aux = 0;
            const TCHAR* text = nullptr;
            const BYTE* attributes = nullptr;
            if (!cursor->get_txt(record, id, x, y, type, aux, text, attributes, language, nullptr) || text == nullptr)
                continue;
            int level = type;
            if (pois != nullptr) {
                const XrPoiLayerIconSet* set = pois->find_icon_set(member, type, false);
                if (set == nullptr)
                    continue;
                // Visibility and limit are tested on the shifted type: type 5 with a type_shift of
                // 200 counts as level 205.
                level = type + set->type_shift;
                int shown = 0;
                if (pois->get_visibility(level, shown) && shown < 1)
                    continue;
            }
            if (level_limit != -1 && level > level_limit)
                continue;
            // The fraction is dropped, so 99.7 becomes 99. At equal distances the item read first
            // stays.
            const double d = std::trunc(point.distance(XrPoint(x, y)));
            if (d >= best)
                continue;
            best = d;
            const TCHAR* tab = std::wcschr(text, L'\t');
            if (second != nullptr)
                *second = tab != nullptr ? XrString(tab + 1) : XrString();
            // The square reaches beyond the circle: with radius 100 an item offset by (90, 90) is
            // read, but its distance of 127 gives no name.
            if (d >= radius)
                continue;
            if (tab != nullptr)
                name.assign(text, static_cast<int>(tab - text));
            else
                name = XrString(text);
        }
    }
    return name;
}
