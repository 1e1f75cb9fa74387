// The POI classes of the open map (XrPoiCatalogueImpl) with the class icons
// and the class table of the map's POI layer.
#pragma once

#include "common/corvanel_core/impl/xr_poicatalogueimpl.h"
#include "common/map/xr_poilayer.h"

class XrPoiProviderImpl : public XrPoiCatalogueImpl {
public:
    // The standard icon strips (small, normal, large) and class 94's bitmaps.
    static constexpr unsigned int SMALL_STRIP = 0x49A7006B;
    static constexpr unsigned int NORMAL_STRIP = 0x49A70069;
    static constexpr unsigned int LARGE_STRIP = 0x49A7006E;
    static constexpr unsigned int CLASS94_SMALL = 0x49A70073;
    static constexpr unsigned int CLASS94_NORMAL = 0x49A70071;
    static constexpr unsigned int CLASS94_LARGE = 0x49A70072;
    static constexpr int CLASS_WITH_OWN_BITMAPS = 94;

    using XrPoiCatalogueImpl::XrPoiCatalogueImpl;
    ~XrPoiProviderImpl() override;
    XrPoiProviderImpl(const XrPoiProviderImpl&) = delete;
    XrPoiProviderImpl& operator=(const XrPoiProviderImpl&) = delete;

    void reload_bitmaps(XrPoiLayerIconSet& set) override;
    void load_poi_bitmaps() override;
    void release_dynamic_bitmaps() override;

    void map_initialized() override;
    void map_closing() override;

protected:
    // Through the POI layer, which loads the icons again.
    void add_icon_set(const XrPoiLayerIconSet& set) override;
    void set_poi_layer_visibilities() override;

private:
    int standard_icon_count();

    XrPoiLayer* poi_layer = nullptr;
    XrArray<unsigned int> poi_bm_ids{8, 8};
};
