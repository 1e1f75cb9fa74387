// XrAddrDlg: the city page: cities searched by name near the reference.
#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"

#include "apps/corvanel/ui/dialogs/xr_addrdlg_rows.h"
#include "common/corvanel_core/interfaces/xr_citysearchprovider.h"

using namespace xr_addrdlg_rows;

void XrAddrDlg::search_cities()
{
    // An empty text lists no cities. It leaves one hint row and sets the remembered limit to -1,
    // so the next text typed is searched.
    const XrString text = m_city_page_edit->get_text();
    if (text.is_empty()) {
        m_city_page_list->remove_all_items();
        PointContext info;
        info.kind = PointContext::INFO;
        info.coordinate = XrCoordinate(0, 0);
        m_city_page_list->add_item(text_of(R_STR_POSDLG_TYPE_TO_SEARCH), XrString(), info, ICON_INFO, STRIP);
        m_city_last_text = XrString();
        m_city_last_limit = -1;
        finish_fill(m_city_page_list);
        return;
    }
    // A repeated call with the same text and limit keeps the rows as they are. A larger limit
    // alone gets past this test.
    if (text == m_city_last_text && m_city_page_limit == m_city_last_limit)
        return;
    m_city_last_text = text;
    m_city_last_limit = m_city_page_limit;
    BusyNote busy(R_STR_SEARCHING);
    m_city_page_list->remove_all_items();
    // The provider reports back through matching_city_found(), which appends the rows. Without a
    // known reference it is given null.
    if (auto* cities = m_providers.cities)
        cities->search_cities(text, m_reference_known ? &m_reference : nullptr, this, m_city_page_limit);
    if (rows_of(m_city_page_list) == 0)
        add_no_results_row(m_city_page_list, PointContext::INFO);
    finish_fill(m_city_page_list);
}

void XrAddrDlg::matching_city_found(XrCitySearchResult* result)
{
    PointContext context;
    // A null result is no city: it marks that more exist and becomes the MORE row.
    if (result == nullptr) {
        context.kind = PointContext::MORE;
        m_city_page_list->add_item(text_of(R_STR_POSDLG_MORE_RESULTS), text_of(R_STR_POSDLG_MORE_RESULTS2), context,
                                   ICON_INFO, STRIP);
        return;
    }
    if (m_projection != nullptr)
        context.coordinate = XrCoordinate(result->position, m_projection);
    m_city_page_list->add_item(result->name, result->details, context, ICON_CITY, STRIP);
}

void XrAddrDlg::choose_city_item(int index, bool close)
{
    if (index < 0 || index >= rows_of(m_city_page_list))
        return;
    const PointContext context = m_city_page_list->get_ctx_item(index).get_context();
    if (context.kind == PointContext::MORE) {
        // Raising the limit makes search_cities() run again for the unchanged text. The list is
        // refilled from the top, so the selection is put back at the index where the MORE row
        // stood.
        m_city_page_limit += RESULT_STEP;
        search_cities();
        m_city_page_list->set_selection(index);
        return;
    }
    choose_point_item(m_city_page_list, index, close);
}
