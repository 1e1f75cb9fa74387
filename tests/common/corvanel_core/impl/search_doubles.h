// Stand-ins for the searches' tests: a map provider with a POI layer and a
// settlement layer over memory storages, and a POI provider with a fixed
// class list; both registered while they live.
#pragma once

#include <memory>
#include <vector>

#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_poiprovider.h"
#include "common/db/xr_memorygeomstorage.h"
#include "common/map/xr_geomlayer.h"
#include "common/map/xr_map.h"
#include "common/map/xr_poilayer.h"

// Gives search code a map and a POI class list held in memory, found through the XrSingleton slots
// that the constructors fill and the destructors empty. The map provider builds its two layers
// while it is constructed; a test then adds records with add_poi() and add_city(), and code under
// test reads them back through the layer and storage getters. The POI provider serves the classes
// added with add_class() and answers its other calls with fixed results.
class SearchMapProvider : public XrMapProvider {
public:
    SearchMapProvider()
    {
        poi_storage = add_layer(poi, L"poi");
        sm_storage = add_layer(sm, L"sm");
        // Registered last, so whoever looks the provider up finds both layers already in place.
        XrSingleton::set_instance(XrString(L"XrMapProvider"), static_cast<XrMapProvider*>(this));
    }
    ~SearchMapProvider() override { XrSingleton::set_instance(XrString(L"XrMapProvider"), nullptr); }

    XrLayer* get_poi_layer() override { return poi; }
    XrLayer* get_sm_layer() override { return sm; }
    // Hands out the layer's aggregate storage, not poi_storage, which is just the one member
    // storage that add_poi() writes to.
    XrAggregateGeomStorage* get_poi_storage() override { return poi->get_storage(); }
    XrPoiIconSets* get_poi_icon_sets() override { return &poi->get_icon_sets(); }
    XrGeomStorage* get_sm_storage() override { return sm->get_storage(); }
    XrMap* get_map() override { return &map; }

    void add_poi(int x, int y, int type, const wchar_t* text)
    {
        // The id counter is shared with add_city(), so an id is unique across both storages, not
        // only within one.
        xr_add_text_record(poi_storage, next_id++, XrPoint(x, y), type, XrString(text));
    }
    void add_city(int x, int y, const wchar_t* text)
    {
        xr_add_text_record(sm_storage, next_id++, XrPoint(x, y), 1, XrString(text));
    }

    // Adds a layer of the name over a memory storage of its own (the map
    // takes the layer, the layer the storage); the storage.
    template <class Layer>
    XrMemoryGeomStorage* add_layer(Layer*& layer, const wchar_t* name)
    {
        auto owned = std::make_unique<Layer>(&map, nullptr, false);
        auto storage = std::make_unique<XrMemoryGeomStorage>();
        // The raw pointers are taken before the moves below empty the owning ones. They stay
        // usable only as long as map keeps the layer.
        layer = owned.get();
        XrMemoryGeomStorage* out = storage.get();
        layer->get_storage()->add_storage(std::move(storage), 0);
        map.add_layer(std::move(owned), XrString(name));
        return out;
    }

    XrMap map;
    XrPoiLayer* poi;
    XrMemoryGeomStorage* poi_storage;
    XrGeomLayer* sm;
    XrMemoryGeomStorage* sm_storage;
    int next_id = 1;
};

class FixedPoiProvider : public XrPoiProvider {
public:
    FixedPoiProvider() { XrSingleton::set_instance(XrString(L"XrPoiProvider"), static_cast<XrPoiProvider*>(this)); }
    ~FixedPoiProvider() override
    {
        // Unregisters before the entries are freed, so the list cannot be reached through the slot
        // while its pointers dangle.
        XrSingleton::set_instance(XrString(L"XrPoiProvider"), nullptr);
        // The settings list owns its entries.
        for (int i = 0; i < list.get_num_items(); ++i)
            const std::unique_ptr<XrPoiSettings> entry(*list.get_item_ptr(i));
    }

    void add_class(int id, const wchar_t* name)
    {
        auto s = std::make_unique<XrStaticPoiSettings>();
        s->set_class_id(id);
        s->set_name(XrString(name));
        s->get_small_bm_data().icon_index = id;
        // Ownership passes to the list only when append() succeeds; otherwise s still owns the
        // entry and frees it here.
        if (list.append(s.get()))
            s.release();
    }

    bool save_poi_settings(bool) override { return true; }
    void initialize() override {}
    void unload_dynamic_pois() override {}
    XrArray<XrDynPoiFailedResult>* reload_extensions() override
    {
        return std::make_unique<XrArray<XrDynPoiFailedResult>>().release(); // the caller's
    }
    void reload_bitmaps(XrPoiLayerIconSet&) override {}
    XrArray<XrPoiSettings*>& get_poi_settings() override { return list; }
    void set_visible_poi_classes(const XrArray<int>&) override {}
    bool set_poi_class_proximity_alert(int, const XrDistance&) override { return true; }
    bool set_poi_class_visibility(int, bool) override { return true; }
    void load_poi_bitmaps() override {}
    void release_dynamic_bitmaps() override {}

    XrArray<XrPoiSettings*> list;
};
