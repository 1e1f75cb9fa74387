// XrAddrDlg: the favourites and history pages: the places kept, chosen
// from their lists (the favourites' rows filled a slice at a time).
#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"

#include <cstdio>

#include "apps/corvanel/ui/dialogs/xr_addrdlg_rows.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/interfaces/xr_historyprovider.h"
#include "common/os/xr_slicedwork.h"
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

void add_none_row(XrAddrDlg::PointList* list, const NoPlaces& none)
{
    XrAddrDlg::PointContext info;
    info.kind = none.kind;
    list->add_item(none.text, none.detail, info, ICON_INFO, STRIP);
}

// One row for each of the history's places, in the provider's order, or the
// row that says why there are none.
void fill_history(XrAddrDlg::PointList* list, const XrArray<XrHistoryMapPoint>& places, const NoPlaces& none)
{
    list->remove_all_items();
    for (int i = 0; i < places.get_num_items(); ++i) {
        XrAddrDlg::PointContext context;
        context.coordinate = places.get_item_ptr(i)->get_coordinate();
        list->add_item(places.get_item_ptr(i)->get_name(), XrString(), context, ICON_HISTORY, STRIP);
    }
    if (places.get_num_items() == 0)
        add_none_row(list, none);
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
    // A favourite's row carries its id; a history row's is 0.
    choose_place(item.get_context().coordinate.to_point(m_projection), item.get_text(), close,
                 list == m_favourite_list ? XrMapPoint::TypeFavourite : XrMapPoint::TypeCoordinate,
                 item.get_context().id);
}

void XrAddrDlg::fill_favourites_page()
{
    if (m_favourites_filled) {
        finish_fill(m_favourite_list);
        return;
    }
    m_favourites_filled = true;
    m_favourite_list->remove_all_items();
    if (auto* favourites = m_providers.favourites) {
        m_favourite_reader = favourites->read_favourites();
        m_favourites_unreadable = favourites->unreadable_file();
    }
    // The first rows now, the others while the page shows.
    m_favourite_filling = std::make_unique<XrSlicedWork>("address dialog favourites", [this] { return add_favourite_rows(); });
    m_favourite_filling->start();
}

bool XrAddrDlg::add_favourite_rows()
{
    // A few rows a step: the slice looks at the clock between steps.
    for (int i = 0; i < 64; ++i) {
        XrFavourite favourite;
        if (m_favourite_reader == nullptr || !m_favourite_reader->next(favourite)) {
            m_favourite_reader.reset();
            if (m_favourite_rows == 0) {
                add_none_row(m_favourite_list,
                             no_places(m_favourites_unreadable, R_STR_LIST_NO_FAVOURITES, -1, PointContext::INFO));
                finish_fill(m_favourite_list);
            }
            report_list("favourites", XrString(), rows_of(m_favourite_list));
            update_commands();
            return false;
        }
        PointContext context;
        context.coordinate = favourite.get_coordinate();
        context.id = favourite.get_id();
        m_favourite_list->add_item(favourite.get_name(), XrString(), context, ICON_FAVOURITE, STRIP);
        // The first row is chosen as it comes (the page shows with it).
        if (m_favourite_rows++ == 0) {
            finish_fill(m_favourite_list);
            update_commands();
        }
    }
    return true;
}

void XrAddrDlg::release_favourite_rows()
{
    m_favourite_filling.reset();
    m_favourite_reader.reset();
    if (m_favourite_list != nullptr)
        m_favourite_list->release_rows_later();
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
    fill_history(m_history_list, points,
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
