// A map provider stand-in for the providers that keep per-map data: a
// projection and a map with a "poi" layer, registered as "XrMapProvider".
#pragma once

#include <memory>
#include <vector>

#include "common/corvanel_core/interfaces/xr_maplayerparts.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "common/geometry/xr_projection.h"
#include "common/map/xr_geomlayer.h"
#include "common/map/xr_map.h"

// Builds its map and projection on construction and registers itself, so code that looks up the
// provider by name finds this object while it lives. A test fires the map events with open() and
// close() and reads the result back with records().
class FakeMapProvider : public XrMapProvider {
public:
    FakeMapProvider()
    {
        auto poi_owned = std::make_unique<XrGeomLayer>(&map, nullptr, false);
        // The raw pointer is taken before the move, because the map owns the layer from then on.
        // It stays usable as long as the map keeps the layer.
        poi = poi_owned.get();
        map.add_layer(std::move(poi_owned), XrString(L"poi"));
        XrSingleton::set_instance(XrString(L"XrMapProvider"), static_cast<XrMapProvider*>(this));
    }
    // Clears the registration so that later lookups don't reach a destroyed object.
    ~FakeMapProvider() override { XrSingleton::set_instance(XrString(L"XrMapProvider"), nullptr); }

    XrProjection* get_projection() override { return projection.get(); }
    XrProjection* find_projection() override { return projection.get(); }
    XrLayer* get_poi_layer() override { return poi; }
    XrAggregateGeomStorage* get_poi_storage() override { return poi->get_storage(); }
    XrMap* get_map() override { return &map; }
    XrMapOverlayLayer* get_overlay_layer() override { return overlay; }

    // Just tells the listeners; the map and projection exist before open() and stay after close().
    void open() { notify_listeners(&XrMapListener::map_initialized); }
    void close() { notify_listeners(&XrMapListener::map_closing); }

    // The records of the POI layer's storage: (type, id, x, y, text).
    struct Record {
        int type;
        int id;
        int x;
        int y;
        XrString text;
    };
    // Walks the storage in cursor order. Without a cursor the list is empty, and records that
    // get_txt turns down are left out.
    std::vector<Record> records()
    {
        std::vector<Record> out;
        std::unique_ptr<XrGeomCursor> cursor(poi->get_storage()->get_cursor(nullptr, 0));
        if (!cursor)
            return out;
        const BYTE* data = nullptr;
        XrGeomStorage::XrRecordType kind;
        while (cursor->get_next_record(data, kind) == XrGeomCursor::OK) {
            Record r{};
            short type = 0, aux = 0;
            const TCHAR* text = nullptr;
            const BYTE* attributes = nullptr;
            if (cursor->get_txt(data, r.id, r.x, r.y, type, aux, text, attributes, 0, nullptr)) {
                r.type = type;
                r.text = text;
                out.push_back(r);
            }
        }
        return out;
    }

    // The same three numbers that FakeMap gives its projection, so 2490000 stands for 24.9
    // degrees.
    std::unique_ptr<XrProjection> projection{create_projection(XrString(L"simple://100000,0,0"))};
    XrMap map;
    XrGeomLayer* poi;
    XrMapOverlayLayer* overlay = nullptr; // not owned
};
