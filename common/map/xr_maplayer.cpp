/*
 * Finds the objects to draw or tap through a point index on disk that is rebuilt lazily. Adding,
 * moving or removing an object changes the object table and marks the index stale; the next draw
 * or tap rebuilds it and looks up the ids inside the view. Those ids are then resolved in the
 * table again, so the index never points to an object. While objects are being visited, removed
 * ones are parked, because one of them may be the object whose code is running.
 */
#include "common/map/xr_maplayer.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "common/base/xr_root.h"
#include "common/container/xr_bytes.h"
#include "common/db/qt/xr_geodata.h"
#include "common/db/qt/xr_geodatabuilder.h"
#include "common/db/qt/xr_geodatalayout.h"
#include "common/db/qt/xr_geodatasearcher.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapobject.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_mapview.h"
#include "common/misc/xr_text.h"

namespace {

// The index holds each object's id as its payload.
constexpr std::uint32_t kPayloadSize = 4;
// Bytes the index may hold in memory while it is built.
constexpr std::uint32_t kIndexMemory = 0x100000;

std::string temp_folder() { return XrRoot::path("/tmp/"); }

// The name as a file name of the temporary folder.
std::string file_name_of(const XrString& name)
{
    // A slash would name a subfolder, so "a/b" becomes a_b; an empty name falls back to a fixed
    // one.
    std::string out = xr_utf8(name);
    std::replace(out.begin(), out.end(), '/', '_');
    return out.empty() ? std::string("maplayer") : out;
}

// The index file of a layer: its name and a number of its own, so that
// layers of one name keep apart.
std::string index_file_of(const XrString& name)
{
    static int serial = 0;
    return temp_folder() + file_name_of(name) + "." + std::to_string(++serial);
}

} // namespace

XrMapLayer::XrMapLayer(XrMap* map, const XrString& name, int lowest_scale, int highest_scale)
    : map(map), name(name), index_file(index_file_of(name)), lowest_scale(lowest_scale),
      highest_scale(highest_scale)
{
    if (map != nullptr)
        map->add_map_layer(this);
}

XrMapLayer::~XrMapLayer()
{
    // map_destroyed() clears the pointer, so a layer that outlives its map does not call into it.
    if (map != nullptr)
        map->remove_map_layer(this);
    drop_index();
    std::error_code ec;
    std::filesystem::remove(index_file, ec);
    std::filesystem::remove(index_file + SSGEO_DATA_SUFFIX, ec);
}

std::unique_ptr<XrMapLayer> XrMapLayer::create(XrMap* map, const XrString& name, int lowest_scale, int highest_scale)
{
    return std::make_unique<XrMapLayer>(map, name, lowest_scale, highest_scale);
}

int XrMapLayer::add_object(std::unique_ptr<XrMapObject> object)
{
    if (object == nullptr)
        return 0;
    // Read before the object is moved into the table. The index uses this copy, so a later change
    // of position has to go through move_object().
    const XrPoint p = object->get_point();
    // Ids are not reused, even after clear(), so an id held by a running query does not come to
    // mean a newer object.
    const int id = next_id++;
    objects.emplace(id, Placed{std::move(object), p.x, p.y});
    built = false;
    return id;
}

bool XrMapLayer::remove_object(int id)
{
    auto it = objects.find(id);
    if (it == objects.end())
        return false;
    // Erasing would destroy an object that may be running its own action; parking it keeps it
    // alive until the visit ends.
    if (visiting > 0)
        removed.push_back(std::move(it->second.object));
    objects.erase(it);
    built = false;
    return true;
}

bool XrMapLayer::move_object(int id, const XrPoint& to)
{
    auto it = objects.find(id);
    if (it == objects.end())
        return false;
    it->second.object->move_to(to);
    it->second.x = to.x;
    it->second.y = to.y;
    built = false;
    return true;
}

void XrMapLayer::release_removed()
{
    // Visits nest when an action draws or taps the layer again; only the end of the outermost one
    // may destroy.
    if (visiting == 0)
        removed.clear();
}

XrMapObject* XrMapLayer::get_object(int id) const
{
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second.object.get();
}

void XrMapLayer::clear()
{
    if (visiting > 0)
        for (auto& [id, placed] : objects)
            removed.push_back(std::move(placed.object));
    objects.clear();
    drop_index();
    built = true;
}

void XrMapLayer::drop_index()
{
    if (searcher != nullptr)
        searcher->release();
    searcher = nullptr;
}

bool XrMapLayer::ensure_index()
{
    if (objects.empty()) {
        drop_index();
        built = true;
        return false;
    }
    // A failed attempt leaves built set but no searcher, so both are checked and the next query
    // tries again.
    if (built && searcher != nullptr)
        return true;
    drop_index();
    built = true;

    // Starts inside out so that the first object sets all four sides: (3, 7) and (5, 2) give 3, 2,
    // 5, 7.
    SSRect area{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const auto& [id, placed] : objects) {
        area.x0 = std::min(area.x0, placed.x);
        area.y0 = std::min(area.y0, placed.y);
        area.x1 = std::max(area.x1, placed.x);
        area.y1 = std::max(area.y1, placed.y);
    }
    const std::string folder = temp_folder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string& index = index_file;

    SSGeoDataBuilder* builder = create_geo_data_builder();
    if (builder == nullptr)
        return false;
    SSGeoDataParams params;
    params.area = area;
    params.memory_limit = kIndexMemory;
    SSGeoDataStatus status = builder->create(index.c_str(), folder.c_str(), params);
    for (auto it = objects.begin(); status == SSGEO_OK && it != objects.end(); ++it) {
        BYTE payload[kPayloadSize];
        xr_bytes::put_u32_le(payload, static_cast<std::uint32_t>(it->first));
        SSPoint point;
        point.x = it->second.x;
        point.y = it->second.y;
        point.data = payload;
        point.length = kPayloadSize;
        point.capacity = kPayloadSize;
        status = builder->add_point(&point);
    }
    if (status == SSGEO_OK)
        status = builder->build();
    builder->release();
    ++build_count;
    if (status != SSGEO_OK) {
        xr_map_warning("map layer: the index of %d objects cannot be written (%d)", get_object_count(),
                       static_cast<int>(status));
        return false;
    }
    searcher = create_geo_data_searcher();
    if (searcher == nullptr || searcher->open(index.c_str()) != SSGEO_OK) {
        xr_map_warning("map layer: the index cannot be opened");
        drop_index();
        return false;
    }
    return true;
}

// Collects the ids in the view's world rectangle, then calls visit for each object that still
// exists until one returns true. The result tells whether one did; it is also false without a view
// or a usable index.
template <class F> bool XrMapLayer::query(XrMapView* view, bool for_drawing, F&& visit)
{
    if (view == nullptr || !ensure_index())
        return false;
    const XrRectangle& v = view->get_visible_rect();
    int ax = 0, ay = 0, bx = 0, by = 0;
    if (for_drawing) {
        view->screen_to_world_2d(v.left, v.bottom, ax, ay);
        view->screen_to_world_2d(v.right, v.top, bx, by);
    } else {
        view->screen_to_world_2d(v.left, v.top, ax, ay);
        view->screen_to_world_2d(v.right, v.bottom, bx, by);
    }
    // World axes may run against the screen's, so the corners are put in order: y values 900 and
    // 400 become 400 to 900.
    const SSRect area{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    // Collect the ids first: a visited object may change the layer.
    std::vector<int> ids;
    SSPointCursor* cursor = searcher->query(area, nullptr);
    BYTE payload[64];
    for (;;) {
        SSPoint point;
        point.data = payload;
        point.capacity = sizeof payload;
        if (cursor->get_next_point(&point) != SSGEO_OK)
            break;
        if (point.length == kPayloadSize)
            ids.push_back(static_cast<int>(xr_bytes::get_u32_le(payload)));
    }
    // Released before the visits, since an action may change the layer and so drop the searcher
    // the cursor came from.
    cursor->release();
    // Ascending ids are the order of placing, so later objects are drawn over earlier ones and a
    // tap is offered to the earliest first.
    std::sort(ids.begin(), ids.end());
    bool taken = false;
    ++visiting;
    for (int id : ids) {
        XrMapObject* object = get_object(id);
        if (object != nullptr && visit(object)) {
            taken = true;
            break;
        }
    }
    --visiting;
    release_removed();
    return taken;
}

void XrMapLayer::draw(XrDCHandleRec* dc, XrMapView* view)
{
    if (view == nullptr)
        return;
    // Both bounds are inclusive: with 1000 and 5000, scales 1000 and 5000 draw and 5001 does not.
    const std::uint32_t scale = view->get_scale_value();
    if (highest_scale != 0 && scale > static_cast<std::uint32_t>(highest_scale))
        return;
    if (lowest_scale != 0 && scale < static_cast<std::uint32_t>(lowest_scale))
        return;
    // Returning false keeps the query going, so that no object in the area is left out.
    query(view, true, [&](XrMapObject* object) {
        object->draw(dc, view);
        return false;
    });
}

bool XrMapLayer::handle_event(int kind, int x, int y, XrMapView* view)
{
    return query(view, false, [&](XrMapObject* object) {
        return object->handle_tap(kind, x, y, view);
    });
}

void XrMapLayer::request_redraw() { get_map_engine_services().request_redraw(); }
