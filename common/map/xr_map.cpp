/*
 * Keeps a stack of uniquely named layers, index 0 at the bottom, and runs drawing and picking
 * through it. A draw call prepares the layers that take part, paints the background if none of
 * them did, draws the requested range bottom up, lets the layers finish, then adds picked items
 * and placed objects. Picking fills the map's own item list, which later draws read, unless the
 * caller passes another list. Layers and items are held as a raw pointer for use plus an owner
 * that is null when borrowed.
 */
#include "common/map/xr_map.h"

#include "common/gdi/xr_drawrecord.h"

#include "common/gdi/xr_gdi.h"
#include "common/map/xr_maplayer.h"
#include "common/map/xr_mapview.h"
#include "common/misc/xr_path_resolver.h"
#include "common/visualization/xr_visualsetting.h"

#include <utility>

// --- XrMapItems ---------------------------------------------------------------

void XrMapItems::add_item(std::unique_ptr<XrMapItem> item)
{
    XrMapItem* data = item.get();
    items.push_back(XrMapItemData{data, std::move(item)});
}

void XrMapItems::add_borrowed_item(XrMapItem* item) { items.push_back(XrMapItemData{item, nullptr}); }

// Only the ownership moves out: the record stays listed and its data pointer still leads to the
// item. After taking an owned item the caller must therefore keep it alive until the list is
// cleared.
std::unique_ptr<XrMapItem> XrMapItems::take_item(int index)
{
    return std::move(items[static_cast<std::size_t>(index)].owner);
}

// --- XrMap --------------------------------------------------------------------

XrMap::XrMap() : draw_listeners(8), map_layers(8) { layers.reserve(16); }

XrMap::~XrMap()
{
    // Placed-object layers may outlive the map: they must not leave its list later.
    for (int i = 0; i < map_layers.get_num_items(); ++i)
        map_layers.get_item(i)->map_destroyed();
    // A layer leaves the memory notifier in its own destructor; bottom first.
    for (XrLayerInfo& info : layers)
        info.owner.reset();
    // The owners are already null here, so this only drops the records; borrowed layers are left
    // alone.
    layers.clear();
}

bool XrMap::add_layer(std::unique_ptr<XrLayer>&& layer, const XrString& name, const int* position)
{
    XrLayer* shown = layer.get();
    return insert_layer(shown, layer, name, position);
}

bool XrMap::add_borrowed_layer(XrLayer* layer, const XrString& name, const int* position)
{
    std::unique_ptr<XrLayer> none;
    return insert_layer(layer, none, name, position);
}

// The name is checked before the owner is moved from, which is what leaves a refused layer with
// its caller.
bool XrMap::insert_layer(XrLayer* layer, std::unique_ptr<XrLayer>& owner, const XrString& name, const int* position)
{
    if (get_layer_index(name) >= 0)
        return false;
    XR_ASSERT(position == nullptr || *position >= 0);
    XrLayerInfo info;
    info.layer = layer;
    info.owner = std::move(owner);
    info.name = name;
    // With three layers, position 1 puts the new one between the first and second, while position
    // 3 or more appends it on top.
    if (position != nullptr && *position < get_layer_count())
        layers.insert(layers.begin() + *position, std::move(info));
    else
        layers.push_back(std::move(info));
    return true;
}

std::unique_ptr<XrLayer> XrMap::remove_layer(const XrString& name)
{
    const int index = get_layer_index(name);
    if (index < 0)
        return nullptr;
    // The owner is moved out before the erase, which would otherwise delete the layer with its
    // record. A null result can mean an unknown name or a borrowed layer.
    std::unique_ptr<XrLayer> layer = std::move(layers[static_cast<std::size_t>(index)].owner);
    layers.erase(layers.begin() + index);
    return layer;
}

int XrMap::get_layer_index(const XrString& name) const
{
    for (int i = 0; i < get_layer_count(); ++i)
        if (layers[static_cast<std::size_t>(i)].name == name)
            return i;
    return -1;
}

XrLayer* XrMap::get_layer(const XrString& name) const
{
    const int index = get_layer_index(name);
    return index < 0 ? nullptr : layers[static_cast<std::size_t>(index)].layer;
}

// The pointer leads into the layer vector, so adding or removing a layer can make it invalid;
// fetch it again afterwards.
XrMap::XrLayerInfo* XrMap::get_layer_info(const XrString& name)
{
    const int index = get_layer_index(name);
    return index < 0 ? nullptr : &layers[static_cast<std::size_t>(index)];
}

const XrMap::XrLayerInfo* XrMap::get_layer_info(const XrString& name) const
{
    const int index = get_layer_index(name);
    return index < 0 ? nullptr : &layers[static_cast<std::size_t>(index)];
}

const XrString* XrMap::get_layer_name(const XrLayer* layer) const
{
    for (const XrLayerInfo& info : layers)
        if (info.layer == layer)
            return &info.name;
    return nullptr;
}

void XrMap::get_background_style(XrPenHandle& pen, XrBrushHandle& brush) const
{
    XR_ASSERT(background != nullptr);
    pen = background->get_background_pen();
    brush = background->get_background_brush();
}

// The buffered and unbuffered passes split the layers by is_double_bufferable, so running both
// covers each visible, in-range layer once, and AllLayers takes both groups. For a layer with
// bounds 0 and 5000, scale 5000 still draws and 5001 does not.
bool XrMap::takes_part(const XrLayerInfo& info, int pass, std::uint32_t scale) const
{
    if (pass == BufferedLayers && !info.layer->is_double_bufferable())
        return false;
    if (pass == UnbufferedLayers && info.layer->is_double_bufferable())
        return false;
    return info.visible && info.in_range(scale);
}

int XrMap::draw(XrDCHandleRec* dc, XrMapView* view, int hook_arg, int pass, int first, int end)
{
    const std::uint32_t start = get_tick_count_ms();
    XrGDI::map_draw_hook(dc, &palette, hook_arg);
    XR_ASSERT(first >= -1);
    const int count = get_layer_count();
    const std::uint32_t scale = view->get_scale_value();

    // Preparation ignores first and end, so layers outside the drawn range get pre_draw too. A
    // result of 1 means that the layer has painted the background itself; the loop goes on after
    // that because the remaining layers still need their call.
    bool background_drawn = false;
    for (int i = 0; i < count; ++i) {
        const XrLayerInfo& info = layers[static_cast<std::size_t>(i)];
        if (takes_part(info, pass, scale) && info.layer->pre_draw(dc, view) == 1)
            background_drawn = true;
    }

    // The fill would cover what is already on the surface, so it is left out in the unbuffered
    // pass, which comes on top of buffered content, and when drawing starts above the bottom
    // layer. The rectangle reaches one unit past the screen on each side, which keeps its pen
    // outline out of view.
    if (pass != UnbufferedLayers && !background_drawn && background != nullptr && first <= 0) {
        XrGDI::select_brush(dc, background->get_background_brush());
        XrGDI::select_pen(dc, background->get_background_pen(), -1);
        XrGDI::draw_rectangle(dc, -1, -1, view->get_screen_width() + 1, view->get_screen_height() + 1);
    }

    // The range is half open: first 2 and end 5 draw layers 2, 3 and 4.
    const int from = first == -1 ? 0 : first;
    const int to = end == -1 || end > count ? count : end;
    for (int i = from; i < to; ++i) {
        const XrLayerInfo& info = layers[static_cast<std::size_t>(i)];
        if (!takes_part(info, pass, scale))
            continue;
        const XrDrawOwner owner(info.name);
        if (is_3d_view)
            info.layer->draw_3d(dc, view);
        else
            info.layer->draw(dc, view);
    }

    for (int i = 0; i < count; ++i) {
        const XrLayerInfo& info = layers[static_cast<std::size_t>(i)];
        if (takes_part(info, pass, scale))
            info.layer->post_draw(dc, view);
    }

    // Picked items go on top of the layers, so the buffered pass leaves them out.
    if (pass == AllLayers || pass == UnbufferedLayers) {
        static const XrString poi_name(L"poi");
        XrLayer* poi = get_layer(poi_name);
        bool poi_drawn = false;
        // A layer may add or remove picked items while drawing one.
        for (int i = 0; i < picked_items.get_count(); ++i) {
            XrMapItem* item = picked_items.get_item(i);
            XrLayer* layer = xr_item_layer(item);
            if (layer == nullptr)
                continue;
            // The poi layer gets one call per draw, with its first picked item, however many of
            // its items are listed. Other layers get one call per item. Without a layer of that
            // name poi is null and cannot match, as null layers were skipped above.
            if (layer == poi) {
                if (poi_drawn)
                    continue;
                poi_drawn = true;
            }
            layer->draw_picked_item(dc, view, item);
        }
    }

    // This runs on each call, whatever the pass or layer range.
    for (int i = 0; i < map_layers.get_num_items(); ++i) {
        const XrDrawOwner owner("placed_objects");
        map_layers.get_item(i)->draw(dc, view);
    }

    // Unsigned subtraction gives the right time even if the 32-bit tick count wraps: from
    // 4294967290 to 10 is 16 ms.
    last_draw_ms = static_cast<int>(get_tick_count_ms() - start);
    return 0;
}

// Layers are asked bottom up, and the first one to return false ends the search and makes the
// result false. The visible flag is not consulted, only pickable and the scale range. The target
// list is not emptied first, so a caller who wants fresh results clears it beforehand.
bool XrMap::pick(const XrPolygon& area, XrMapView* view, XrMapItems* items)
{
    XrMapItems* target = items != nullptr ? items : &picked_items;
    const std::uint32_t scale = view->get_scale_value();
    for (int i = 0; i < get_layer_count(); ++i) {
        const XrLayerInfo& info = layers[static_cast<std::size_t>(i)];
        if (!info.pickable || !info.in_range(scale))
            continue;
        if (!info.layer->pick(area, view, target))
            return false;
    }
    return true;
}

void XrMap::notify_draw(XrDCHandleRec* dc, XrMapView* view)
{
    for (int i = 0; i < draw_listeners.get_num_items(); ++i) {
        XrMapDrawListener* lstnr = draw_listeners.get_item(i);
        XR_ASSERT(lstnr);
        lstnr->on_map_draw(dc, view);
    }
}

// A listener is listed at most once, so a second add changes nothing and a single remove is
// enough.
void XrMap::add_draw_listener(XrMapDrawListener* listener)
{
    XR_ASSERT(listener != nullptr);
    for (int i = 0; i < draw_listeners.get_num_items(); ++i)
        if (draw_listeners.get_item(i) == listener)
            return;
    draw_listeners.append(listener);
}

bool XrMap::remove_draw_listener(XrMapDrawListener* listener)
{
    for (int i = 0; i < draw_listeners.get_num_items(); ++i)
        if (draw_listeners.get_item(i) == listener) {
            draw_listeners.remove_item(i);
            return true;
        }
    return false;
}

void XrMap::add_map_layer(XrMapLayerBase* layer)
{
    if (layer == nullptr)
        return;
    for (int i = 0; i < map_layers.get_num_items(); ++i)
        if (map_layers.get_item(i) == layer)
            return;
    map_layers.append(layer);
}

bool XrMap::remove_map_layer(XrMapLayerBase* layer) { return map_layers.remove(layer); }

// Layers are tried in the order they were added, and the first to handle the event keeps it from
// the rest.
bool XrMap::dispatch_map_layer_event(int kind, int x, int y, XrMapView* view)
{
    for (int i = 0; i < map_layers.get_num_items(); ++i)
        if (map_layers.get_item(i)->handle_event(kind, x, y, view))
            return true;
    return false;
}
