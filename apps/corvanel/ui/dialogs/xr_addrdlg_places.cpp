// XrAddrDlg: the favourites and history pages: the places kept, chosen
// from their lists.
#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"

#include <cstdio>

#include "apps/corvanel/ui/dialogs/xr_addrdlg_rows.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/interfaces/xr_historyprovider.h"
#include "common/ui/dialog/xr_commondialogs.h"

using namespace xr_addrdlg_rows;

namespace {

// The row in place of places: there are none (INFO), or their file cannot
// be read (its name, and what choosing the row does).
struct NoPlaces {
    XrString text;
    XrString detail;
    int kind = XrAddrDlg::PointContext::INFO;
};

NoPlaces no_places(const XrString& unreadable, int none, int detail_when_unreadable, int kind_when_unreadable)
{
    if (unreadable.is_empty())
        return NoPlaces{text_of(none), XrString(), XrAddrDlg::PointContext::INFO};
    return NoPlaces{xr_userfile::cannot_read_list_text(unreadable),
                    detail_when_unreadable >= 0 ? text_of(detail_when_unreadable) : XrString(), kind_when_unreadable};
}

// One row for each of the places (favourites or history points, in the
// provider's order), or the row that says why there are none.
template <class Places>
void fill_places(XrAddrDlg::PointList* list, const Places& places, int icon, const NoPlaces& none)
{
    list->remove_all_items();
    for (int i = 0; i < places.get_num_items(); ++i) {
        XrAddrDlg::PointContext context;
        context.coordinate = places.get_item_ptr(i)->get_coordinate();
        list->add_item(places.get_item_ptr(i)->get_name(), XrString(), context, icon, STRIP);
    }
    if (places.get_num_items() == 0) {
        XrAddrDlg::PointContext info;
        info.kind = none.kind;
        list->add_item(none.text, none.detail, info, ICON_INFO, STRIP);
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
    if (item.get_context().kind == PointContext::CLEAR) {
        clear_history();
        return;
    }
    if (item.get_context().kind != PointContext::PLACE || m_projection == nullptr)
        return;
    choose_place(item.get_context().coordinate.to_point(m_projection), item.get_text(), close,
                 list == m_favourite_list ? XrMapPoint::TypeFavourite : XrMapPoint::TypeCoordinate);
}

void XrAddrDlg::fill_favourites_page()
{
    XrArray<XrFavourite> all(10);
    XrString unreadable;
    if (auto* favourites = m_providers.favourites) {
        favourites->get_favourites(all);
        unreadable = favourites->unreadable_file();
    }
    fill_places(m_favourite_list, all, ICON_FAVOURITE,
                no_places(unreadable, R_STR_LIST_NO_FAVOURITES, -1, PointContext::INFO));
}

void XrAddrDlg::fill_history_page()
{
    XrArray<XrHistoryMapPoint> points(10);
    XrString unreadable;
    if (auto* history = m_providers.history) {
        history->get_history(points);
        unreadable = history->unreadable_file();
    }
    // A history that cannot be read is cleared from its row.
    fill_places(m_history_list, points, ICON_HISTORY,
                no_places(unreadable, R_STR_POSDLG_NO_HISTORY, R_STR_HISTORY_TAP_TO_CLEAR, PointContext::CLEAR));
}

void XrAddrDlg::clear_history()
{
    if (!XrCommonDialogs::show_query_msg(text_of(R_STR_POSDLG_QUERY_CLEAR_HISTORY_TITLE),
                                         text_of(R_STR_POSDLG_QUERY_CLEAR_HISTORY)))
        return;
    std::fprintf(stderr, "kestrova-navigator: address dialog: history cleared\n");
    // A file kept from the change is named in the provider's note.
    if (auto* history = m_providers.history)
        if (!history->clear_history() && history->refused_file().is_empty())
            XrCommonDialogs::show_msg(text_of(R_STR_MEMORY_CARD_WRITE_ERROR));
    fill_history_page();
    update_commands();
}
