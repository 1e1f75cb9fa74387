// XrAddrDlg: the POI page: the POI classes, then the POIs of a class or of
// all searched by name in the chosen area.
#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"

#include "apps/corvanel/ui/dialogs/xr_addrdlg_rows.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/corvanel_core/interfaces/xr_poiprovider.h"
#include "common/corvanel_core/interfaces/xr_poisearchprovider.h"

#include <algorithm>
#include <vector>

using namespace xr_addrdlg_rows;

// Builds the class page in three parts: a row for every type, a few classes in a fixed order, then
// the remaining classes by name. Each row carries a PoiContext, which choose_poi_item reads back
// to set the category. Without a provider the first row still appears.
void XrAddrDlg::fill_poi_categories()
{
    m_poi_list->remove_all_items();
    PoiContext all;
    all.kind = PoiContext::ALL_TYPES;
    m_poi_list->add_item(text_of(R_STR_POSDLG_ALL_TYPES), XrString(), all, ICON_ALL_TYPES, STRIP);
    auto* provider = m_providers.pois;
    if (provider != nullptr) {
        XrArray<XrPoiSettings*>& classes = provider->get_poi_settings();
        std::vector<XrPoiSettings*> first, rest;
        // The ids drive the outer loop, so their order here decides the order of the rows, not the
        // provider's: a class with id 3 comes before one with id 46 even if the provider lists
        // them the other way round. An id the provider lacks adds nothing.
        for (int id : {0, 3, 46, 13})
            for (int i = 0; i < classes.get_num_items(); ++i)
                if (*classes.get_item_ptr(i) != nullptr && (*classes.get_item_ptr(i))->get_class_id() == id)
                    first.push_back(*classes.get_item_ptr(i));
        for (int i = 0; i < classes.get_num_items(); ++i) {
            XrPoiSettings* c = *classes.get_item_ptr(i);
            // Compares pointers, which keeps a class already placed in first from being listed
            // twice.
            if (c != nullptr && std::find(first.begin(), first.end(), c) == first.end())
                rest.push_back(c);
        }
        // Names that fold to the same text keep the provider's order, because the sort is stable.
        std::stable_sort(rest.begin(), rest.end(), [](XrPoiSettings* a, XrPoiSettings* b) {
            return folded(a->get_name()) < folded(b->get_name());
        });
        first.insert(first.end(), rest.begin(), rest.end());
        for (XrPoiSettings* c : first) {
            PoiContext row;
            row.kind = PoiContext::POI_CLASS;
            row.class_id = c->get_class_id();
            const XrPoiSettings::XrBitmapData& icon = c->get_small_bm_data();
            m_poi_list->add_item(c->get_name(), XrString(), row, icon.icon_index, icon.bm_id != 0 ? icon.bm_id : -1);
        }
    }
    finish_fill(m_poi_list);
}

// Refills the list for the current mode: the classes, or the POIs matching text, area and
// category. The search gets this object as its listener and matching_poi_found adds the rows; the
// row count below relies on those calls coming before search_pois of the provider returns.
void XrAddrDlg::search_pois()
{
    if (m_category_mode) {
        m_poi_offset = 0;
        // The list is about to hold classes, so the remembered search no longer describes it. A
        // limit of -1 makes the next search differ from the remembered one, even for the same
        // text, area and category.
        m_poi_last_limit = -1;
        fill_poi_categories();
        return;
    }
    const XrString text = m_poi_edit->get_text();
    // An unchanged search keeps the list as it is. The offset is not compared: the MORE case of
    // choose_poi_item raises the limit together with it, and that is what lets the next step
    // through here.
    if (text == m_poi_last_text && m_poi_area == m_poi_last_area && m_poi_limit == m_poi_last_limit &&
        m_category == m_poi_last_category)
        return;
    m_poi_last_text = text;
    m_poi_last_area = m_poi_area;
    m_poi_last_limit = m_poi_limit;
    m_poi_last_category = m_category;
    // Must stay a named local: the note lasts until the function returns, while an unnamed
    // temporary would be gone at the end of this statement.
    BusyNote busy(R_STR_SEARCHING);
    m_poi_list->remove_all_items();
    XrPoint centre = m_reference;
    // Points at the local copy, so the cases below can replace the centre. It stays null when
    // there is no reference point and no case supplies one.
    const XrPoint* at = m_reference_known ? &centre : nullptr;
    const XrString* waypoint_name = nullptr;
    XrPoint waypoint_point;
    const XrPoint* waypoint_at = nullptr;
    // Areas from AREA_NEAR_WAYPOINT upwards stand for waypoints: AREA_NEAR_WAYPOINT + 2 gives
    // index 2 of m_area_waypoints. Smaller areas give a negative index, and the range check drops
    // those as well as an index past the end.
    const int waypoint = m_poi_area - AREA_NEAR_WAYPOINT;
    if (waypoint >= 0 && waypoint < m_area_waypoints.get_num_items()) {
        const XrRouteProvider::XrWaypoint& w = *m_area_waypoints.get_item_ptr(waypoint);
        centre = XrPoint(w.x, w.y);
        at = &centre;
        waypoint_point = centre;
        waypoint_at = &waypoint_point;
        // Points into m_area_waypoints, so that array must not change until the search has
        // returned.
        waypoint_name = &w.name;
    }
    PoiContext back;
    back.kind = PoiContext::BACK;
    m_poi_list->add_item(text_of(R_STR_DLG_BACK), XrString(), back, ICON_POI_BACK, STRIP);
    auto* search = m_providers.poi_search;
    if (m_poi_area == AREA_MAP_CENTRE) {
        auto* view = m_providers.views;
        auto* maps = m_providers.maps;
        // Without a view, map or projection, the search keeps the reference point as its centre,
        // or null if that is unknown.
        if (view != nullptr && maps != nullptr && maps->get_projection() != nullptr) {
            centre = view->get_center_coordinate().to_point(maps->get_projection());
            at = &centre;
        }
        if (search != nullptr)
            search->search_pois(text, false, at, 100000, waypoint_name, waypoint_at, m_category, this, m_poi_limit, 200,
                                m_poi_offset, false);
    } else if (m_poi_area == AREA_ANYWHERE && text.is_empty()) {
        PoiContext info;
        info.kind = PoiContext::INFO;
        m_poi_list->add_item(text_of(R_STR_POSDLG_DEFINE_MORE_DETAILED_SEARCH_CRITERIA),
                             text_of(R_STR_POSDLG_TYPE_TO_SEARCH), info, ICON_INFO, STRIP);
    } else if (search != nullptr) {
        const int note = m_poi_area == AREA_ANYWHERE || m_poi_area == AREA_NEAREST ? 200 : -1;
        search->search_pois(text, m_poi_area == AREA_EN_ROUTE, at, 0, waypoint_name, waypoint_at, m_category, this,
                            m_poi_limit, note, m_poi_offset, m_poi_area == AREA_NEAREST);
    }
    // The back row is in by now, so one row means nothing was found, or there is no search
    // provider. The hint for an empty text makes two rows and is not followed by this one.
    if (rows_of(m_poi_list) == 1)
        add_no_results_row(m_poi_list, PoiContext::INFO);
    finish_fill(m_poi_list);
    report_list("POI", text, rows_of(m_poi_list));
}

// Called back by the search for each row to add. A null result is the sign that more can be
// fetched and becomes the MORE row. For a real result the kind keeps its default, and
// choose_poi_item needs id, x and y from here.
void XrAddrDlg::matching_poi_found(XrPoiSearchResult* result)
{
    PoiContext context;
    if (result == nullptr) {
        context.kind = PoiContext::MORE;
        m_poi_list->add_item(text_of(R_STR_POSDLG_MORE_RESULTS), text_of(R_STR_POSDLG_MORE_RESULTS2), context,
                             ICON_INFO, STRIP);
        return;
    }
    context.id = static_cast<int>(result->gid);
    context.x = result->position.x;
    context.y = result->position.y;
    const int bitmap = result->bm_data.bm_id != 0 ? result->bm_data.bm_id : -1;
    m_poi_list->add_item(result->name, result->description, context, result->bm_data.icon_index, bitmap);
}

// Acts on the row by the kind in its context. A POI is handed to choose_place; class and back rows
// change the mode and then share the refill at the end; information rows do nothing.
void XrAddrDlg::choose_poi_item(int index, bool close)
{
    if (index < 0 || index >= rows_of(m_poi_list))
        return;
    const XrContextualListItem<PoiContext>& item = m_poi_list->get_ctx_item(index);
    const PoiContext context = item.get_context();
    switch (context.kind) {
    case PoiContext::POI:
        choose_place(XrPoint(context.x, context.y), item.get_text(), close, XrMapPoint::TypePoi, context.id);
        return;
    case PoiContext::ALL_TYPES:
    case PoiContext::POI_CLASS:
        m_category_mode = false;
        // -1 stands for no particular class and goes to the search as it is.
        m_category = context.kind == PoiContext::POI_CLASS ? context.class_id : -1;
        break;
    case PoiContext::BACK:
        m_category_mode = true;
        m_poi_offset = 0;
        m_category = -1;
        break;
    case PoiContext::MORE:
        // Offset and limit grow by the same step. Without the larger limit, search_pois would take
        // this for the search already shown and return early.
        m_poi_offset += RESULT_STEP;
        m_poi_limit += RESULT_STEP;
        search_pois();
        m_poi_list->set_selection(0);
        return;
    default:
        return;
    }
    // Mode and category must be set before this point, since search_pois chooses between classes
    // and results by them.
    update_commands();
    search_pois();
}
