// XrAddrDlg: the favourites and history pages: the places kept, chosen
// from their lists.
#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"

#include "apps/corvanel/ui/dialogs/xr_addrdlg_rows.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/interfaces/xr_historyprovider.h"

using namespace xr_addrdlg_rows;

namespace {

// One row for each of the places (favourites or history points, in the
// provider's order), or the information row when there are none.
template <class Places>
void fill_places(XrAddrDlg::PointList* list, const Places& places, int icon, int none)
{
    list->remove_all_items();
    for (int i = 0; i < places.get_num_items(); ++i) {
        XrAddrDlg::PointContext context;
        context.coordinate = places.get_item_ptr(i)->get_coordinate();
        list->add_item(places.get_item_ptr(i)->get_name(), XrString(), context, icon, STRIP);
    }
    if (places.get_num_items() == 0) {
        XrAddrDlg::PointContext info;
        info.kind = XrAddrDlg::PointContext::INFO;
        list->add_item(text_of(none), XrString(), info, ICON_INFO, STRIP);
    }
    list->set_selection(0);
    list->queue_redraw();
}

} // namespace

void XrAddrDlg::choose_point_item(PointList* list, int index, bool close)
{
    if (index < 0 || index >= rows_of(list))
        return;
    const XrContextualListItem<PointContext>& item = list->get_ctx_item(index);
    if (item.get_context().kind != PointContext::PLACE || m_projection == nullptr)
        return;
    choose_place(item.get_context().coordinate.to_point(m_projection), item.get_text(), close,
                 list == m_favourite_list ? XrMapPoint::TypeFavourite : XrMapPoint::TypeCoordinate);
}

void XrAddrDlg::fill_favourites_page()
{
    XrArray<XrFavourite> all(10);
    if (auto* favourites = m_providers.favourites)
        favourites->get_favourites(all);
    fill_places(m_favourite_list, all, ICON_FAVOURITE, R_STR_LIST_NO_FAVOURITES);
}

void XrAddrDlg::fill_history_page()
{
    XrArray<XrHistoryMapPoint> points(10);
    if (auto* history = m_providers.history)
        history->get_history(points);
    fill_places(m_history_list, points, ICON_HISTORY, R_STR_POSDLG_NO_HISTORY);
}
