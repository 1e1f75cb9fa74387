// XrAddrDlg: the contacts page: contacts searched by name, then the
// addresses of the one chosen.
#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"

#include "apps/corvanel/ui/dialogs/xr_addrdlg_rows.h"
#include "common/corvanel_core/interfaces/xr_addrsearchprovider.h"
#include "common/corvanel_core/interfaces/xr_contactsearchprovider.h"

#include <memory>

using namespace xr_addrdlg_rows;

// Fills whichever contact list is in use: the start hint, the contacts matching the text, or the
// addresses of the selected contact. Pass no_busy as true when the caller already holds a
// BusyNote, as the SEARCH case in choose_contact_item() does.
void XrAddrDlg::search_contacts(bool no_busy)
{
    auto* provider = m_providers.contacts;
    // Until the user picks this row the provider is not asked for anything. The SEARCH case clears
    // m_contact_start.
    if (m_contact_start) {
        m_contact_list->remove_all_items();
        ContactContext start;
        start.kind = ContactContext::SEARCH;
        m_contact_list->add_item(text_of(R_STR_POSDLG_CLICK_TO_SEARCH_CONTACTS), XrString(), start, ICON_INFO, STRIP);
        finish_fill(m_contact_list);
        return;
    }
    // Held by pointer so that the note can be left out, yet still lasts until the method returns.
    std::unique_ptr<BusyNote> busy;
    if (!no_busy)
        busy = std::make_unique<BusyNote>(R_STR_SEARCHING);
    if (!m_contact_addresses_shown) {
        m_contact_list->remove_all_items();
        if (provider != nullptr)
            provider->search_contacts(m_contact_edit->get_text(), this);
        if (rows_of(m_contact_list) == 0)
            add_no_results_row(m_contact_list, ContactContext::INFO);
        finish_fill(m_contact_list);
        return;
    }
    // The BACK row goes in first, so it sits at index 0 and is there even when no address is
    // found.
    m_contact_address_list->remove_all_items();
    ContactContext back;
    back.kind = ContactContext::BACK;
    m_contact_address_list->add_item(text_of(R_STR_DLG_BACK), text_of(R_STR_POSDLG_CLICK_TO_GO_BACK), back,
                                     ICON_CONTACT_BACK, STRIP);
    // The contact list keeps its rows and selection while the addresses are shown, so its selected
    // row still tells whose addresses to fetch. With no valid selection the id is -1.
    const int selected = m_contact_list->get_selected_index();
    const int contact = selected >= 0 && selected < rows_of(m_contact_list)
                            ? m_contact_list->get_ctx_item(selected).get_context().contact_id
                            : -1;
    if (provider != nullptr)
        provider->search_addresses(m_contact_edit->get_text(), contact, this);
    finish_fill(m_contact_address_list);
}

// Called back by the provider during search_contacts(). The result's type decides which list gets
// the row: contacts go to one, both kinds of address to the other. Unlike the city search, a null
// result is not expected here.
void XrAddrDlg::matching_contact_found(XrContactSearchResult* result)
{
    XR_ASSERT_MSG(result, "match");
    ContactContext context;
    context.contact_id = result->contact_id;
    switch (result->type) {
    case XrContactSearchResult::Contact:
        context.kind = ContactContext::CONTACT;
        m_contact_list->add_item(result->text1, result->text2, context, ICON_CONTACT, STRIP);
        break;
    case XrContactSearchResult::AddressPoint:
        context.kind = ContactContext::ADDRESS;
        context.x = result->x;
        context.y = result->y;
        m_contact_address_list->add_item(result->text1, result->text2, context, ICON_CONTACT_POINT, STRIP);
        break;
    // This kind carries a street id and house number instead of a point. The position is looked up
    // when the row is chosen.
    case XrContactSearchResult::AddressNumber:
        context.kind = ContactContext::ADDRESS_NUMBER;
        context.street_id = result->street_id;
        context.house_number = result->house_number;
        m_contact_address_list->add_item(result->text1, result->text2, context, ICON_CONTACT_NUMBER, STRIP);
        break;
    default:
        break;
    }
}

void XrAddrDlg::choose_contact_item(int index, bool close)
{
    ContactList* list = get_shown_contact_list();
    if (index < 0 || index >= rows_of(list))
        return;
    const ContactContext context = list->get_ctx_item(index).get_context();
    const int selected = m_contact_list->get_selected_index();
    // A chosen address is named after its contact, taken from the selected row of the contact
    // list. The address row's own text serves when no contact is selected.
    const XrString name = selected >= 0 && selected < rows_of(m_contact_list)
                              ? m_contact_list->get_ctx_item(selected).get_text()
                              : list->get_ctx_item(index).get_text();
    switch (context.kind) {
    case ContactContext::CONTACT:
        m_contact_addresses_shown = true;
        update_commands();
        // The search text is saved before the edit is emptied for filtering addresses, and the
        // BACK case writes it back.
        m_contact_saved_text = m_contact_edit->get_text();
        write_text(m_contact_edit, XrString());
        search_contacts(false);
        return;
    case ContactContext::ADDRESS:
        // The point 0,0 stands for no position, so such a row does nothing when chosen. The house
        // number case below follows the same rule.
        if (!is_origin(XrPoint(context.x, context.y)))
            choose_place(XrPoint(context.x, context.y), name, close);
        return;
    case ContactContext::ADDRESS_NUMBER: {
        XrAddrSearchProvider* streets = m_providers.addresses;
        int number = context.house_number;
        const XrPoint point = streets != nullptr
                                  ? streets->get_house_number_position(context.street_id, number, false)
                                  : XrPoint(0, 0);
        if (!is_origin(point))
            choose_place(point, name, close);
        return;
    }
    case ContactContext::SEARCH: {
        BusyNote busy(R_STR_SEARCHING);
        // This must be cleared before search_contacts(), which would otherwise put the hint row
        // back and return.
        m_contact_start = false;
        update_commands();
        if (auto* provider = m_providers.contacts)
            provider->prepare();
        search_contacts(true);
        return;
    }
    case ContactContext::BACK:
        m_contact_addresses_shown = false;
        update_commands();
        write_text(m_contact_edit, m_contact_saved_text);
        return;
    default:
        return;
    }
}
