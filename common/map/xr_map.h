// XrMap: the ordered stack of named layers, drawn through a map view in up
// to two passes, asked for the items under a tapped area, and the draw
// listeners told when the map window has been drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/container/xr_array.h"
#include "common/container/xr_ptrarray.h"
#include "common/container/xr_string.h"
#include "common/gdi/xr_palette.h"
#include "common/map/xr_layer.h"

class XrMapLayerBase;
class XrVisualSetting;

class XrMapDrawListener {
public:
    virtual ~XrMapDrawListener() = default;
    virtual void on_map_draw(XrDCHandleRec* dc, XrMapView* view) = 0;
};

// Picked items, each owned or not.
class XrMapItems {
public:
    XrMapItems() { items.reserve(8); }
    XrMapItems(const XrMapItems&) = delete;
    XrMapItems& operator=(const XrMapItems&) = delete;

    // The list keeps the item until it is cleared or taken.
    void add_item(std::unique_ptr<XrMapItem> item);
    // An item someone else keeps alive while it is in the list.
    void add_borrowed_item(XrMapItem* item);
    int get_count() const { return static_cast<int>(items.size()); }
    XrMapItem* get_item(int index) const { return items[static_cast<std::size_t>(index)].data; }
    // The item, the caller's from now on; null for a borrowed one (which
    // stays listed).
    std::unique_ptr<XrMapItem> take_item(int index);
    // Deletes the owned items and empties the list.
    void clear() { items.clear(); }

private:
    struct XrMapItemData {
        XrMapItem* data = nullptr;
        std::unique_ptr<XrMapItem> owner; // null when borrowed
    };
    std::vector<XrMapItemData> items;
};

class XrMap {
public:
    // Draw passes.
    enum Pass { AllLayers = 0, BufferedLayers = 1, UnbufferedLayers = 2 };

    struct XrLayerInfo {
        XrLayer* layer = nullptr;
        std::unique_ptr<XrLayer> owner; // null when the layer is borrowed
        XrString name;
        bool visible = true;
        bool pickable = true;
        std::uint32_t lowest_scale = 0; // 0: no bound
        std::uint32_t highest_scale = 0;
        int kind = 0;

        bool in_range(std::uint32_t scale) const
        {
            return (lowest_scale == 0 || scale >= lowest_scale) && (highest_scale == 0 || scale <= highest_scale);
        }
    };

    XrMap();
    virtual ~XrMap();
    XrMap(const XrMap&) = delete;
    XrMap& operator=(const XrMap&) = delete;

    virtual bool pick(const XrPolygon& area, XrMapView* view, XrMapItems* items);
    // first -1 means 0; end -1 or past the count means the count. Returns 0.
    virtual int draw(XrDCHandleRec* dc, XrMapView* view, int hook_arg, int pass, int first, int end);

    // Takes the layer; false when the name is in use, and then the layer
    // stays in `layer`. position: insert before that record; null or past
    // the end appends.
    bool add_layer(std::unique_ptr<XrLayer>&& layer, const XrString& name, const int* position = nullptr);
    // The same for a layer its caller keeps owning (and removes before it goes).
    bool add_borrowed_layer(XrLayer* layer, const XrString& name, const int* position = nullptr);
    // Takes the record out; the layer when the map owned it, else null.
    std::unique_ptr<XrLayer> remove_layer(const XrString& name);
    XrLayer* get_layer(const XrString& name) const;
    XrLayerInfo* get_layer_info(const XrString& name);
    const XrLayerInfo* get_layer_info(const XrString& name) const;
    int get_layer_index(const XrString& name) const;
    XrLayerInfo* get_layer_info_at(int index) { return &layers[static_cast<std::size_t>(index)]; }
    const XrLayerInfo* get_layer_info_at(int index) const { return &layers[static_cast<std::size_t>(index)]; }
    int get_layer_count() const { return static_cast<int>(layers.size()); }
    const XrString* get_layer_name(const XrLayer* layer) const;

    // The background settings must be set.
    void get_background_style(XrPenHandle& pen, XrBrushHandle& brush) const;

    void notify_draw(XrDCHandleRec* dc, XrMapView* view);
    void add_draw_listener(XrMapDrawListener* listener);
    bool remove_draw_listener(XrMapDrawListener* listener);
    int get_draw_listener_count() const { return draw_listeners.get_num_items(); }

    void add_map_layer(XrMapLayerBase* layer);
    // False when the layer is not in the list.
    bool remove_map_layer(XrMapLayerBase* layer);
    int get_map_layer_count() const { return map_layers.get_num_items(); }
    bool dispatch_map_layer_event(int kind, int x, int y, XrMapView* view);

    XrPalette& get_palette() { return palette; }
    XrVisualSetting* get_background() const { return background; }
    void set_background(XrVisualSetting* value) { background = value; }
    bool is_3d() const { return is_3d_view; }
    void set_3d(bool value) { is_3d_view = value; }
    int get_last_draw_ms() const { return last_draw_ms; }
    XrMapItems& get_picked_items() { return picked_items; }

private:
    bool takes_part(const XrLayerInfo& info, int pass, std::uint32_t scale) const;
    // Moves from owner only when the layer goes in.
    bool insert_layer(XrLayer* layer, std::unique_ptr<XrLayer>& owner, const XrString& name, const int* position);

    std::vector<XrLayerInfo> layers;
    XrPtrArray<XrMapDrawListener*> draw_listeners;
    XrMapItems picked_items;
    XrPalette palette;
    XrVisualSetting* background = nullptr;
    int last_draw_ms = 0;
    bool is_3d_view = false;
    XrPtrArray<XrMapLayerBase*> map_layers;
};
