// XrAddrDlg: the address page: street, city and house number searched and
// chosen through the address control.
#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"

#include "apps/corvanel/ui/dialogs/xr_addrcityctrl.h"
#include "apps/corvanel/ui/dialogs/xr_addrdlg_rows.h"
#include "common/addr/xr_addrutil.h"
#include "common/corvanel_core/interfaces/xr_addrsearchprovider.h"
#include "common/corvanel_core/interfaces/xr_citysearchprovider.h"
#include "common/ui/controls/xr_textctrl.h"
#include "common/ui/dialog/xr_commondialogs.h"

#include <cstdio>
#include <string>

using namespace xr_addrdlg_rows;

// Searches streets and cities through the address provider, turns its answers into list rows, and
// completes an address from the rows the user takes. The focused row decides which list a search
// fills, so choose_address_item moves the focus before it searches for the other row and moves it
// back afterwards. The selected rows carry the state: a chosen city limits the street search, a
// chosen street limits the city search, and addrcity_get_gid reduces the two to one street record.
// update_number_label and addrcity_ok_to_exit work from that record. The edits hold only text, so
// a change to the page has to keep lists and edits in step.
const XrAddrSearchResult* XrAddrDlg::selected_result(AddrList* list) const
{
    const int index = list->get_selected_index();
    if (index < 0 || index >= rows_of(list))
        return nullptr;
    const AddrContext& context = list->get_ctx_item(index).get_context();
    return context.kind == AddrContext::RESULT ? &context.result : nullptr;
}

// The number row has no list of its own, so with it focused this gives the city list;
// search_address and choose_address_item turn that row away first.
XrAddrDlg::AddrList* XrAddrDlg::focused_addr_list() const
{
    return m_address->get_focused_item() == ROW_STREET ? m_street_list : m_city_list;
}

void XrAddrDlg::add_info_row(AddrList* list, int text, int subtitle, int kind)
{
    AddrContext context;
    context.kind = kind;
    list->add_item(text_of(text), text_of(subtitle), context, ICON_INFO, STRIP);
}

// The searches count the list's rows as soon as the provider returns, so they rely on this being
// called during the search, while the focus is unchanged. A null result says that more results
// exist and becomes the row that raises the limit.
void XrAddrDlg::matching_address_found(XrAddrSearchResult* result)
{
    AddrList* list = focused_addr_list();
    if (result == nullptr) {
        add_info_row(list, R_STR_POSDLG_MORE_RESULTS, R_STR_POSDLG_MORE_RESULTS2, AddrContext::MORE);
        return;
    }
    AddrContext context;
    context.result = *result;
    list->add_item(result->name, result->details, context, ICON_RESULT, STRIP);
}

void XrAddrDlg::search_street_rows(const XrString& text)
{
    XrAddrSearchProvider* provider = m_providers.addresses;
    if (provider == nullptr)
        return;
    // The provider is given the address of a copy, so m_reference cannot change through it; null
    // stands for an unknown reference.
    XrPoint reference = m_reference;
    XrPoint* where = m_reference_known ? &reference : nullptr;
    const XrAddrSearchResult* city = rows_of(m_city_list) > 0 ? selected_result(m_city_list) : nullptr;
    // A place (no county records) limits nothing: a list of allowed
    // counties is never empty.
    if (city == nullptr || city->streets.items() == 0) {
        provider->search_streets(&text, where, nullptr, this, m_street_limit);
        return;
    }
    // With a city chosen, the provider is first asked how the typed text can go on within that
    // city's streets. A block other than -1 marks streets that match the text exactly, and their
    // rows come before the continuations.
    XrBinaryString<XrAddrSearchStreet> filter = city->streets;
    XrArray<XrString> continuations(8);
    int block = -1, offset = -1;
    if (!provider->get_continuations(text, &filter, continuations, block, offset))
        return;
    if (block != -1)
        provider->search_exact_streets(block, offset, where, &filter, this);
    for (int i = 0; i < continuations.get_num_items(); ++i) {
        AddrContext context;
        context.kind = AddrContext::CONTINUATION;
        focused_addr_list()->add_item(*continuations.get_item_ptr(i), XrString(), context, NO_ICON, NO_ICON);
    }
    // Only when there is neither an exact match nor a continuation does the ordinary search run,
    // still within the city. It is the one call on this path that takes m_street_limit.
    if (block == -1 && continuations.get_num_items() == 0)
        provider->search_streets(&text, where, &filter, this, m_street_limit);
}

void XrAddrDlg::search_address()
{
    const int focused = m_address->get_focused_item();
    // Outside list mode nothing is searched, so callers must search before they call
    // set_list_mode(false).
    if (focused == ROW_NUMBER || !m_list_mode)
        return;
    BusyNote busy(R_STR_SEARCHING);
    AddrList* list = focused == ROW_STREET ? m_street_list : m_city_list;
    list->remove_all_items();
    if (focused == ROW_CITY) {
        if (XrAddrSearchProvider* provider = m_providers.addresses) {
            XrPoint reference = m_reference;
            const XrAddrSearchResult* street = rows_of(m_street_list) > 0 ? selected_result(m_street_list) : nullptr;
            // A result without street records cannot limit the cities, so it counts as no street
            // chosen.
            if (street != nullptr && street->streets.items() == 0)
                street = nullptr;
            XrBinaryString<XrAddrSearchStreet> filter;
            if (street != nullptr)
                filter = street->streets;
            provider->search_counties(m_addr_edits[ROW_CITY]->get_text(), m_reference_known ? &reference : nullptr,
                                      street != nullptr ? &filter : nullptr, this, m_city_limit);
        }
    } else {
        search_street_rows(m_addr_edits[ROW_STREET]->get_text());
    }
    if (rows_of(list) > 0)
        m_retry_count = 0;
    else
        retry_street_search(list);
    finish_fill(list);
    report_list(focused == ROW_STREET ? "street" : "city", m_addr_edits[focused]->get_text(), rows_of(list));
}

// Expects an empty list and leaves at least one row in it, if only the one saying that nothing was
// found. Callers must therefore check a row's kind and not just the row count.
void XrAddrDlg::retry_street_search(AddrList* list)
{
    m_saved_street_text = m_addr_edits[ROW_STREET]->get_text();
    ++m_retry_count;
    XrString street, number;
    const bool split = XrAddrUtil::split_street_and_number(m_saved_street_text.c_str(), true, street, number);
    // A split that leaves the street text unchanged would only repeat the failed search. For
    // example, if "Main Street 12" splits into "Main Street" and "12", the streets are searched
    // again for "Main Street", and the two edits are rewritten only if that finds rows.
    if (split && !street.is_empty() && street != m_saved_street_text) {
        search_street_rows(street);
        if (rows_of(list) > 0) {
            write_text(m_addr_edits[ROW_STREET], street);
            write_text(m_addr_edits[ROW_NUMBER], number);
        }
    }
    if (rows_of(list) == 0)
        add_info_row(list, R_STR_POSDLG_NO_RESULTS_FOUND, R_STR_POSDLG_CLICK_TO_GO_BACK, AddrContext::NO_RESULTS);
    m_retry_count = 0;
}

void XrAddrDlg::clear_address_page()
{
    // The lists are emptied along with the edits because the street record comes from their
    // selected rows. With both empty the record is 0, so the caption below loses its number range.
    m_street_list->remove_all_items();
    write_text(m_addr_edits[ROW_STREET], XrString());
    m_city_list->remove_all_items();
    write_text(m_addr_edits[ROW_CITY], XrString());
    write_text(m_addr_edits[ROW_NUMBER], XrString());
    update_number_label();
}

void XrAddrDlg::choose_address_item(int index, bool close)
{
    const int focused = m_address->get_focused_item();
    if (focused == ROW_NUMBER)
        return;
    AddrList* list = focused == ROW_STREET ? m_street_list : m_city_list;
    if (index < 0 || index >= rows_of(list))
        return;
    // The selection must be set before any search below, since the search for the other row reads
    // it as its filter.
    list->set_selection(index);
    const XrContextualListItem<AddrContext>& item = list->get_ctx_item(index);
    // Context and title are copies because search_address can empty the list that holds this row.
    const AddrContext context = item.get_context();
    const XrString title = item.get_text();
    switch (context.kind) {
    case AddrContext::NO_RESULTS:
        clear_address_page();
        m_address->collapse();
        set_list_mode(false);
        return;
    case AddrContext::MORE:
        if (focused == ROW_STREET)
            m_street_limit += RESULT_STEP;
        else
            m_city_limit += RESULT_STEP;
        search_address();
        // The search starts again from the first result and ends with row 0 selected, so the
        // selection is put back afterwards. With 20 results and this row at index 20, the limit
        // becomes 40 and row 20 is selected in the longer list.
        list->set_selection(index);
        return;
    case AddrContext::CONTINUATION: {
        std::wstring text(title.c_str());
        // The last three characters of the row's text are not part of the search text: 10
        // characters leave 7. A text shorter than three becomes empty, as the unsigned subtraction
        // would otherwise wrap.
        text.resize(text.size() >= 3 ? text.size() - 3 : 0);
        write_text(m_addr_edits[focused], XrString(text.c_str()));
        search_address();
        return;
    }
    default:
        break;
    }
    // The street (or city) is chosen: the page completes the rest.
    auto to_number_row = [this]() {
        // Leaving list mode matters here: addrcity_ok_to_exit completes a street and city only
        // outside it.
        update_number_label();
        m_address->collapse();
        set_list_mode(false);
        m_address->move_focus_to(ROW_NUMBER);
        update_commands();
    };
    switch (context.result.kind) {
    case XrAddrSearchResult::Street:
        write_text(m_addr_edits[ROW_STREET], title);
        m_address->set_focus(ROW_CITY);
        search_address();
        // The search has selected row 0, but that may be the row for no results, whose text must
        // not land in the city edit.
        if (rows_of(m_city_list) > 0 && m_city_list->get_ctx_item(0).get_context().kind == AddrContext::RESULT)
            write_text(m_addr_edits[ROW_CITY], m_city_list->get_ctx_item(0).get_text());
        m_address->set_focus(ROW_STREET);
        to_number_row();
        break;
    case XrAddrSearchResult::MergedStreets:
        write_text(m_addr_edits[ROW_STREET], title);
        // Several street records share this row, so the user has to pick the city: its list is
        // filled and left open instead of taking the first one.
        m_address->set_focus(ROW_CITY);
        search_address();
        m_address->set_focus(ROW_STREET);
        m_address->collapse();
        m_address->move_focus_to(ROW_CITY);
        set_list_mode(true);
        m_address->expand();
        break;
    case XrAddrSearchResult::County:
        write_text(m_addr_edits[ROW_CITY], title);
        if (list == m_street_list) {
            // The city list holds the city chosen on the street row: the
            // street search below is limited to its streets.
            m_city_list->remove_all_items();
            m_city_list->add_item(title, item.get_detail_text(), context, ICON_RESULT, STRIP);
            m_city_list->set_selection(0);
        }
        // The street list is filled again within the chosen city and left open, so a street is
        // chosen next.
        m_address->set_focus(ROW_STREET);
        search_address();
        m_address->set_focus(ROW_CITY);
        m_address->collapse();
        m_address->move_focus_to(ROW_STREET);
        set_list_mode(true);
        m_address->expand();
        break;
    case XrAddrSearchResult::AllowedCounty:
        write_text(m_addr_edits[ROW_CITY], title);
        to_number_row();
        break;
    case XrAddrSearchResult::Place:
        choose_place(context.result.position, title, close);
        break;
    default:
        break;
    }
}

// Either row may settle the record. If a merged street has three records and the chosen city row
// has one, the city's record is the answer; if neither row has exactly one, the result is 0.
unsigned int XrAddrDlg::addrcity_get_gid() const
{
    if (rows_of(m_street_list) == 0 || rows_of(m_city_list) == 0)
        return 0;
    const XrAddrSearchResult* street = selected_result(m_street_list);
    if (street != nullptr && street->streets.items() == 1)
        return street->streets.get(0).position;
    const XrAddrSearchResult* city = selected_result(m_city_list);
    if (city != nullptr && city->streets.items() == 1)
        return city->streets.get(0).position;
    return 0;
}

void XrAddrDlg::update_number_label()
{
    XrString label = text_of(R_STR_POSDLG_NUMBER);
    const unsigned int street = addrcity_get_gid();
    XrAddrSearchProvider* provider = m_providers.addresses;
    if (street != 0 && provider != nullptr) {
        // Both ends start at -1, so the caption stays plain unless the provider sets two positive
        // numbers; 1 and 99 add " (1-99)".
        int low = -1, high = -1;
        provider->get_house_number_range(static_cast<int>(street), low, high);
        if (low > 0 && high > 0) {
            XrString range;
            range.format(64, L" (%i-%i)", low, high);
            label += range;
        }
    }
    m_addr_captions[ROW_NUMBER]->set_text(label);
}

bool XrAddrDlg::addrcity_ok_to_exit(bool quiet)
{
    // Cleared first so that a true result for a city alone is not taken for a written place. A
    // quiet check leaves the flag as it was.
    if (!quiet)
        m_point_written = false;
    XrAddrSearchProvider* provider = m_providers.addresses;
    const bool streets = rows_of(m_street_list) > 0, cities = rows_of(m_city_list) > 0;
    if (streets && cities && !m_list_mode) {
        const unsigned int street = addrcity_get_gid();
        const XrAddrSearchResult* chosen = selected_result(m_street_list);
        if (street == 0 || provider == nullptr || chosen == nullptr)
            return false;
        const XrString typed = m_addr_edits[ROW_NUMBER]->get_text();
        const bool empty = typed.is_empty();
        // An empty edit looks up number 1 without asking the user anything.
        int number = empty ? 1 : leading_number(typed);
        XrString number_text = typed;
        // The lookup may replace number with the closest one, or -1 for any point on the street,
        // so the number asked for is kept for the message.
        const int asked = number;
        XrPoint point = provider->get_house_number_position(static_cast<int>(street), number, true);
        if (is_origin(point)) {
            if (quiet)
                return true; // the closest number or any point will do once asked
            if (!empty) {
                XrString title, text;
                title.format_text(100, R_STR_POSDLG_NUMBER_WAS_NOT_FOUND, asked);
                if (number == -1)
                    text = text_of(R_STR_POSDLG_USE_ANY_POINT_ON_STREET);
                else
                    text.format_text(100, R_STR_POSDLG_CLOSEST_NUMBER_WAS, number);
                std::fprintf(stderr, "kestrova-navigator: address dialog: number %d not found, closest %d\n", asked,
                             number);
                if (!XrCommonDialogs::show_query_msg(title, text))
                    return false;
            }
            // The edit takes the number really used: if 14 was typed and 12 is the closest, both
            // the edit and the name get 12.
            if (number > 0) {
                number_text.format(16, L"%d", number);
                write_text(m_addr_edits[ROW_NUMBER], number_text);
            } else {
                number_text = XrString();
            }
            point = provider->get_house_number_position(static_cast<int>(street), number, false);
            if (is_origin(point))
                return false;
        }
        if (quiet)
            return true;
        XrString name = chosen->name;
        // If the edit was empty and number 1 was found at once, number_text is still empty and the
        // name is the street alone.
        if (number > 0 && !number_text.is_empty())
            name = concat(concat(name, L" "), number_text.c_str());
        m_chosen = true;
        m_point = point;
        m_name = name;
        m_point_written = true;
        return true;
    }
    if (!streets && cities) {
        // Only a city: its search fills the city page, which the platform
        // then shows.
        if (quiet)
            return true;
        const int index = m_city_list->get_selected_index();
        auto* cities_search = m_providers.cities;
        if (index >= 0 && cities_search != nullptr) {
            const XrString city = m_city_list->get_ctx_item(index).get_text();
            m_city_page_list->remove_all_items();
            m_city_last_text = city;
            m_city_last_limit = m_city_page_limit;
            cities_search->search_cities(city, nullptr, this, m_city_page_limit);
            if (rows_of(m_city_page_list) == 0)
                add_no_results_row(m_city_page_list, PointContext::INFO);
            finish_fill(m_city_page_list);
        }
        return true;
    }
    // Reached with no city row, or with both lists filled while list mode is still on.
    return false;
}
