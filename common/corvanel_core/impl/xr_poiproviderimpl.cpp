/*
 * Gives every static or dynamic POI class its small, normal and large bitmap ids and passes icon
 * sets and class visibility on to the map's POI layer. Loading turns the image files of dynamic
 * classes into bitmap ids, which are also collected in poi_bm_ids so that releasing can unpin
 * them. reload_bitmaps fills an icon set from those ids, so it finds something only after
 * load_poi_bitmaps has run. The layer pointer is set in map_initialized and dropped in
 * map_closing; outside that span it is null and the methods using it fall back to the base or do
 * nothing.
 */
#include "common/corvanel_core/impl/xr_poiproviderimpl.h"

#include "common/bmloader/xr_bitmap.h"
#include "common/bmloader/xr_bitmap_loader.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/gdi/xr_gdi.h"

XrPoiProviderImpl::~XrPoiProviderImpl()
{
    // The base's clearing no longer reaches this class's release.
    release_dynamic_bitmaps();
}

void XrPoiProviderImpl::add_icon_set(const XrPoiLayerIconSet& set)
{
    // The base catalogue takes the set itself only while no layer is attached.
    if (poi_layer != nullptr)
        poi_layer->add_icon_set(set, false);
    else
        XrPoiCatalogueImpl::add_icon_set(set);
}

// The icons of a strip are counted as squares side by side, so width divided by height is the
// count: 640 by 32 gives 20. A strip that cannot be measured makes the result 0, and the test on h
// also guards the division.
int XrPoiProviderImpl::standard_icon_count()
{
    int counts[3] = {0, 0, 0};
    const unsigned int ids[3] = {SMALL_STRIP, NORMAL_STRIP, LARGE_STRIP};
    for (int i = 0; i < 3; ++i) {
        int w = 0, h = 0;
        if (!XrBitmapLoader::get_bitmap_size(ids[i], w, h) || h <= 0)
            return 0;
        counts[i] = w / h;
    }
    // Strips of different sizes cannot be indexed alike: no standard icons.
    return counts[0] == counts[1] && counts[1] == counts[2] ? counts[0] : 0;
}

void XrPoiProviderImpl::set_poi_layer_visibilities()
{
    if (poi_layer == nullptr)
        return;
    // The table is rebuilt from the class list, so the clearing has to come before the loop that
    // fills it.
    poi_layer->clear_visibility();
    for (int i = 0; i < classes.get_num_items(); ++i) {
        const XrPoiSettings* s = *classes.get_item_ptr(i);
        poi_layer->set_visibility(s->get_class_id(), layer_value(*s));
    }
}

void XrPoiProviderImpl::reload_bitmaps(XrPoiLayerIconSet& set)
{
    // A set that matches none of the catalogue's icon sets is left untouched.
    bool mine = false;
    for (int i = 0; i < icon_sets.get_num_items() && !mine; ++i)
        mine = icon_sets.get_item_ptr(i)->same_set(set);
    if (!mine)
        return;
    for (int i = 0; i < classes.get_num_items(); ++i) {
        XrPoiSettings* s = *classes.get_item_ptr(i);
        // The kind test must stand first: the cast is valid only for dynamic settings. The set's
        // reserved field is compared with the class number to find its owner.
        if (s->get_kind() != XrPoiSettings::KindDynamic ||
            static_cast<XrDynamicPoiSettings*>(s)->get_number() != set.reserved)
            continue;
        // An id of 0 or a failed load leaves the set's two handles as they were.
        auto handles = [](int id, XrBitmapHandleRec*& image, XrBitmapHandleRec*& mask) {
            XrIcon icon;
            if (id > 0 && XrBitmapLoader::load_bitmap_internal(static_cast<unsigned int>(id), icon, false)) {
                // The id is pinned, so the handles outlive this reference.
                image = icon.bitmap();
                mask = icon.mask();
            }
        };
        handles(s->get_large_bm_data().bm_id, set.large, set.large_mask);
        handles(s->get_normal_bm_data().bm_id, set.medium, set.medium_mask);
        handles(s->get_small_bm_data().bm_id, set.small, set.small_mask);
        return;
    }
}

void XrPoiProviderImpl::load_poi_bitmaps()
{
    const int icon_count = standard_icon_count();
    // Points all three sizes at the same index of their strips, so it relies on the strips being
    // indexed alike.
    auto standard = [](XrPoiSettings* s, int index) {
        const unsigned int strips[3] = {SMALL_STRIP, NORMAL_STRIP, LARGE_STRIP};
        XrPoiSettings::XrBitmapData* data[3] = {&s->get_small_bm_data(), &s->get_normal_bm_data(),
                                                &s->get_large_bm_data()};
        for (int i = 0; i < 3; ++i) {
            data[i]->bm_id = static_cast<int>(strips[i]);
            data[i]->icon_index = index;
        }
    };
    for (int i = 0; i < classes.get_num_items(); ++i) {
        XrPoiSettings* s = *classes.get_item_ptr(i);
        const int id = s->get_class_id();
        if (s->get_kind() == XrPoiSettings::KindStatic) {
            if (id == CLASS_WITH_OWN_BITMAPS) {
                const unsigned int own[3] = {CLASS94_SMALL, CLASS94_NORMAL, CLASS94_LARGE};
                XrPoiSettings::XrBitmapData* data[3] = {&s->get_small_bm_data(), &s->get_normal_bm_data(),
                                                        &s->get_large_bm_data()};
                for (int k = 0; k < 3; ++k) {
                    data[k]->bm_id = static_cast<int>(own[k]);
                    data[k]->icon_index = 1;
                }
            } else if (id >= 0 && id < icon_count) {
                standard(s, id);
            }
            continue;
        }
        XrPoiSettings::XrBitmapData* data[3] = {&s->get_small_bm_data(), &s->get_normal_bm_data(),
                                                &s->get_large_bm_data()};
        for (XrPoiSettings::XrBitmapData* d : data) {
            // Sizes that already have an id are skipped, so a second call does not load and pin
            // the same file again.
            if (d->file.is_empty() || d->bm_id != 0)
                continue;
            XrBitmapHandleRec* image = XrGDI::load_bitmap(d->file.c_str(), d->bitmap);
            XrBitmapHandleRec* mask = image != nullptr ? XrGDI::load_bitmap(d->file.c_str(), d->mask) : nullptr;
            // A missing mask is accepted, a missing image is not. When no id results, the handles
            // were not taken over and are deleted here.
            const int bm = image != nullptr ? XrBitmapLoader::add_bitmap(image, mask) : -1;
            if (bm == -1) {
                XrGDI::delete_bitmap(image);
                XrGDI::delete_bitmap(mask);
                continue;
            }
            d->bm_id = bm;
            poi_bm_ids.append(static_cast<unsigned int>(bm));
        }
        // The large size borrows the normal id without a second entry in poi_bm_ids. With ids 5
        // and 7 loaded for small and normal, large becomes 7 and the list still holds just 5 and
        // 7.
        if (data[2]->bm_id == 0)
            data[2]->bm_id = data[1]->bm_id;
        // One missing size is enough to switch all three to the standard icon. An id loaded for
        // another size stays in poi_bm_ids and is still released.
        if ((data[0]->bm_id == 0 || data[1]->bm_id == 0 || data[2]->bm_id == 0) &&
            data[0]->icon_index == STANDARD_ICON)
            standard(s, STANDARD_ICON);
    }
}

void XrPoiProviderImpl::release_dynamic_bitmaps()
{
    for (int i = 0; i < classes.get_num_items(); ++i) {
        XrPoiSettings* s = *classes.get_item_ptr(i);
        if (s->get_kind() != XrPoiSettings::KindDynamic)
            continue;
        // Back to 0, the value that load_poi_bitmaps takes as not loaded; a stale id would keep
        // the file from being loaded again.
        s->get_small_bm_data().bm_id = 0;
        s->get_normal_bm_data().bm_id = 0;
        s->get_large_bm_data().bm_id = 0;
    }
    for (int i = 0; i < poi_bm_ids.get_num_items(); ++i)
        XrBitmapLoader::set_pinned(*poi_bm_ids.get_item_ptr(i), false);
    poi_bm_ids.remove_all();
}

void XrPoiProviderImpl::map_initialized()
{
    XrMapProvider* maps = xr_map_provider();
    // Null as well when the map's layer is of another type. It is set before the base runs, so
    // overrides called from there already see the new layer.
    poi_layer = maps != nullptr ? dynamic_cast<XrPoiLayer*>(maps->get_poi_layer()) : nullptr;
    XrPoiCatalogueImpl::map_initialized();
}

void XrPoiProviderImpl::map_closing()
{
    // The base closes first, while poi_layer can still be used.
    XrPoiCatalogueImpl::map_closing();
    poi_layer = nullptr;
}

