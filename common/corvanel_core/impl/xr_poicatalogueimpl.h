// The POI classes of the open map without their icons: the static classes
// of "poi.reg", one dynamic class per POI set below the map's "poi" folder
// (its storage joins the map provider's POI storage, its icon set the
// provider's POI icon sets), and the user's visibility and alert distances
// in "poi_settings.txt". What the POI searches need; XrPoiProviderImpl adds
// the icons and the POI layer's class table.
#pragma once

#include <memory>

#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_poiprovider.h"
#include "common/db/xr_poiiconsets.h"

class XrAggregateGeomStorage;
class XrExtensionHandler;
class XrStorageConfiguration;

class XrPoiCatalogueImpl : public XrPoiProvider, public XrMapListener {
public:
    static constexpr const TCHAR* CATALOGUE_PATH = L"?:\\mapdata\\poi.reg";
    static constexpr const TCHAR* SETTINGS_PATH = L"?:\\mapdata\\poi_settings.txt";
    static constexpr const TCHAR* EXTENSIONS_PATH = L"?:\\extensions";
    static constexpr int ALWAYS_SHOWN_CLASS = 69;
    static constexpr int STANDARD_ICON = 62;
    static constexpr int FIRST_DYNAMIC_CLASS = 1000;

    // root: the resolved dynamic-POI folder; handler installs partner
    // extension files (may be null).
    XrPoiCatalogueImpl(const XrString& root, XrExtensionHandler* handler);
    ~XrPoiCatalogueImpl() override;
    XrPoiCatalogueImpl(const XrPoiCatalogueImpl&) = delete;
    XrPoiCatalogueImpl& operator=(const XrPoiCatalogueImpl&) = delete;

    bool save_poi_settings(bool silent) override;
    void initialize() override;
    void unload_dynamic_pois() override;
    XrArray<XrDynPoiFailedResult>* reload_extensions() override;
    XrArray<XrPoiSettings*>& get_poi_settings() override { return classes; }
    void set_visible_poi_classes(const XrArray<int>& ids) override;
    bool set_poi_class_proximity_alert(int class_id, const XrDistance& distance) override;
    bool set_poi_class_visibility(int class_id, bool visible) override;
    // No icons here.
    void reload_bitmaps(XrPoiLayerIconSet& /*set*/) override {}
    void load_poi_bitmaps() override {}
    void release_dynamic_bitmaps() override {}

    // Takes the map provider's POI storage and icon sets, then reads the classes.
    void map_initialized() override;
    void map_closing() override;

    // The failures of the last initialize (owned by the provider).
    const XrArray<XrDynPoiFailedResult>* get_failed_results() const { return failed.get(); }
    // The POI layer's class-table value of a class: -1 hidden, 1 shown
    // without alert, else the alert distance in whole metres (at least 2).
    static int layer_value(const XrPoiSettings& settings);
    // Parses a "visible,alert" value; false when unreadable.
    static bool parse_visibility(const XrString& value, bool& visible, XrDistance& alert);

protected:
    // Adds a dynamic set's icon set to the provider's icon sets.
    virtual void add_icon_set(const XrPoiLayerIconSet& set);
    // Hands the classes' visibilities to the POI layer: nothing here.
    virtual void set_poi_layer_visibilities() {}
    // Whether the map has a POI storage and icon sets for the dynamic sets.
    bool has_poi_layer() const { return poi_storage != nullptr && poi_icon_sets != nullptr; }

    XrArray<XrPoiSettings*> classes{50};
    XrArray<XrPoiLayerIconSet> icon_sets{8, 8};

private:
    struct SavedVisibility;

    void clear();
    XrPoiSettings* find_class(int class_id);
    void load_dynamic_sets(const SavedVisibility& saved);
    void load_set(const XrString& folder, const XrString& file, const SavedVisibility& saved);
    void sort_classes();
    std::unique_ptr<XrStorageConfiguration> open_settings();

    XrString root;
    bool default_visible = true;
    int next_dynamic_class = 0;
    XrAggregateGeomStorage* poi_storage = nullptr;
    XrPoiIconSets* poi_icon_sets = nullptr;
    XrExtensionHandler* extension_handler;
    int dynamic_serial = 0;
    std::unique_ptr<XrArray<XrDynPoiFailedResult>> failed;
};
