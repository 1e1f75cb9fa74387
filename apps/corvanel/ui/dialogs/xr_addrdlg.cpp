// XrAddrDlg: construction, the pages and their controls, the commands, the
// search timer, keys, pointer and layout; each page's searches, fills and
// choices are in a file of their own (xr_addrdlg_<page>.cpp), the providers
// it holds in xr_addrdlgproviders.h.
#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"

#include "apps/corvanel/ui/dialogs/xr_addrcityctrl_maemo.h"
#include "apps/corvanel/ui/dialogs/xr_addrdlg_rows.h"
#include "apps/corvanel/ui/dialogs/xr_coordsearchctrl.h"
#include "common/container/xr_array.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/interfaces/xr_historyprovider.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_positionprovider.h"
#include "common/os/xr_eventloopbase.h"
#include "common/os/xr_slicedwork.h"
#include "common/ui/controls/xr_textctrl.h"
#include "common/ui/dialog/xr_commondialogs.h"
#include "common/ui/dialog/xr_dialogimpl_maemo.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace xr_addrdlg_rows;

// The non-const references carry the result back, so the caller's variables must outlive the
// dialog. The chosen flag is cleared at once, so a dialog closed without a choice reports none.
XrAddrDlg::XrAddrDlg(const XrString& title, XrCorvanelDialogFacade::AddressDlgType type, XrEventloopBase* loop,
                     XrProjection* projection, bool& chosen, XrPoint& point, XrString& name, const XrPoint* centre)
    : m_title(title), m_type(type), m_loop(loop), m_projection(projection), m_chosen(chosen), m_point(point),
      m_name(name), m_providers(XrAddrDlgProviders::registered()), m_area_waypoints(8)
{
    m_chosen = false;
    m_poi_area = AREA_ANYWHERE;
    // The reference point: the GPS fix, else the centre the caller gave.
    XrPositionProvider* position = m_providers.position;
    XrMapProvider* maps = m_providers.maps;
    // The fix is used only when the map provider has a projection, because the coordinate must be
    // turned into a map point. Failing that, centre serves, and with neither the near-me area is
    // not offered.
    if (position != nullptr && maps != nullptr && maps->get_projection() != nullptr &&
        position->get_position_info().has_fix()) {
        m_reference = position->get_position_info().get_coordinate().to_point(maps->get_projection());
        m_reference_known = true;
    } else if (centre != nullptr) {
        m_reference = *centre;
        m_reference_known = true;
    }
    // The later test wins: the area starts as anywhere, becomes near me with a reference point,
    // and becomes en route when the route has waypoints, even if both hold.
    if (m_reference_known)
        m_poi_area = AREA_NEAR_ME;
    if (route_has_waypoints())
        m_poi_area = AREA_EN_ROUTE;
    // The history's first places are the areas POIs can be searched near.
    XrHistoryProvider* history = m_providers.history;
    if (history != nullptr && m_projection != nullptr) {
        XrArray<XrHistoryMapPoint> points(8);
        history->get_history(points);
        // At most MAX_AREA_WAYPOINTS places are taken. A place's index here later becomes its
        // offset from AREA_NEAR_WAYPOINT in the command ids, so the order must not change once the
        // commands exist.
        for (int i = 0; i < points.get_num_items() && i < MAX_AREA_WAYPOINTS; ++i) {
            const XrHistoryMapPoint& p = *points.get_item_ptr(i);
            XrRouteProvider::XrWaypoint w;
            w.used = 1;
            const XrPoint at = p.get_coordinate().to_point(m_projection);
            w.x = at.x;
            w.y = at.y;
            w.gid = 0;
            w.name = p.get_name();
            m_area_waypoints.append(w);
        }
    }
    set_coordinate_templates();
}

XrAddrDlg::~XrAddrDlg()
{
    // The loop calls back into this object, so its timeout is removed before anything is torn
    // down.
    if (m_loop != nullptr)
        m_loop->remove_timeout(this, nullptr);
    // The filling is dropped while the controls still exist; once m_controls is cleared, the plain
    // list pointers may dangle.
    m_favourite_filling.reset();
    // The controls still kept (those of a window of its own) go with the
    // dialog, before the captions they show.
    m_controls.clear();
}

bool XrAddrDlg::window_owns_controls() const
{
    // The answer settles who deletes the controls. It must match what the window does: a wrong
    // true would leak them, a wrong false would delete them twice. Without an XrDialogImplMaemo
    // the dialog keeps them.
    const auto* impl = dynamic_cast<const XrDialogImplMaemo*>(get_impl());
    return impl != nullptr && impl->is_external();
}

bool XrAddrDlg::route_has_waypoints() const { return m_providers.route_has_waypoints(); }

bool XrAddrDlg::address_search_available() const { return m_providers.address_search_available(); }

bool XrAddrDlg::poi_search_available() const { return m_providers.poi_search_available(); }

// ------------------------------------------------------------- building

// The title, icon and the pages' tabs, the address page showing.
void XrAddrDlg::add_pages()
{
    set_title(m_title);
    // The type indexes DIALOG_ICONS, so a value outside 0 to 2 sets no icon.
    if (m_type >= 0 && m_type < 3)
        set_icon(static_cast<int>(DIALOG_ICONS[m_type]));
    const struct {
        int page;
        int text;
        int bitmap;
    } pages[] = {{PAGE_HISTORY, R_STR_POSDLG_PAGE_HIST, 0x49A7004C},  {PAGE_ADDRESS, R_STR_POSDLG_PAGE_ADDR, 0x49A7003C},
                 {PAGE_CITY, R_STR_POSDLG_PAGE_CITY, 0x49A70040},     {PAGE_POI, R_STR_POSDLG_PAGE_POI, 0x49A70052},
                 {PAGE_FAVOURITES, R_STR_POSDLG_PAGE_FAV, 0x49A7004B}, {PAGE_CONTACTS, R_STR_POSDLG_PAGE_CONTACTS, 0x49A70043},
                 {PAGE_COORDINATES, R_STR_POSDLG_PAGE_COORD, 0x49A7005D}};
    for (const auto& p : pages)
        add_page(p.page, text_of(p.text), p.bitmap);
    set_active_page(PAGE_ADDRESS);
    set_page_mode(0);
}

void XrAddrDlg::create_controls()
{
    add_pages();
    setup_commands();

    // Every control is kept here until the window takes it (a window a
    // builder made deletes the controls added to it).
    auto keep = [this](auto made) {
        // The raw pointer is taken before the move, which leaves made empty.
        auto* raw = made.get();
        m_controls.push_back(std::move(made));
        return raw;
    };
    // Common set-up for the pages' lists. Registering the dialog as listener is what brings a
    // list's selections to item_selected; a third of 0 means that the list gets no third bitmap.
    auto list = [this, keep](auto made, unsigned int third) {
        auto* raw = keep(std::move(made));
        raw->construct();
        raw->set_background(XrBitmap(XrCorvanelDialog::DIALOG_BITMAP_ID, false));
        raw->set_background_alpha(XrBitmap(XrCorvanelDialog::DIALOG_BITMAP_ALPHA_ID, false));
        if (third != 0)
            raw->set_third_bitmap(XrBitmap(third, false));
        raw->add_listener(this);
        return raw;
    };
    // Every edit reports to the same listener, so text_changed and text_committed tell them apart
    // by comparing pointers.
    auto edit = [this, keep]() {
        auto* made = keep(std::make_unique<XrEditCtrl>(m_loop, 0, 2));
        made->add_listener(this);
        return made;
    };
    auto add = [this](int page, XrControlBase* control, bool owned) {
        if (control != nullptr)
            add_control(page, control, owned);
    };

    // Address page.
    m_street_list = list(std::make_unique<AddrList>(XrSimpleListCtrl::STYLE_TWO_LINES), 0);
    m_city_list = list(std::make_unique<AddrList>(XrSimpleListCtrl::STYLE_TWO_LINES), 0);
    for (XrEditCtrl*& e : m_addr_edits)
        e = edit();
    const int captions[3] = {R_STR_POSDLG_STREET, R_STR_POSDLG_CITY_OR_POSTAL, R_STR_POSDLG_NUMBER};
    for (int row = 0; row < 3; ++row)
        m_addr_captions[row].reset(XrTextCtrl::create(text_of(captions[row])));
    // The control works on the edits, lists and captions made above, so they must exist first. The
    // captions have owners of their own outside m_controls, and the destructor clears m_controls
    // while they are still alive.
    m_address = keep(std::unique_ptr<XrAddrCityCtrl>(XrAddrCityCtrlMaemo::create(
        this, m_addr_edits[ROW_STREET], m_addr_edits[ROW_CITY], m_addr_edits[ROW_NUMBER], m_street_list, m_city_list,
        m_addr_captions[ROW_STREET].get(), m_addr_captions[ROW_CITY].get(), m_addr_captions[ROW_NUMBER].get())));
    m_address->set_focus(ROW_STREET);
    add(PAGE_ADDRESS, m_street_list, false);
    add(PAGE_ADDRESS, m_city_list, false);
    for (XrEditCtrl* e : m_addr_edits)
        add(PAGE_ADDRESS, e, true);
    add(PAGE_ADDRESS, m_address, false);

    // City page.
    m_city_page_list = list(std::make_unique<PointList>(XrSimpleListCtrl::STYLE_TWO_LINES), LIST_THIRD_BITMAP);
    m_city_page_edit = edit();
    add(PAGE_CITY, m_city_page_list, false);
    add(PAGE_CITY, m_city_page_edit, true);

    // POI page.
    m_poi_list = list(std::make_unique<PoiList>(XrSimpleListCtrl::STYLE_TWO_LINES), LIST_THIRD_BITMAP);
    m_poi_edit = edit();
    add(PAGE_POI, m_poi_list, false);
    add(PAGE_POI, m_poi_edit, true);

    // Favourites page.
    m_favourite_list = list(std::make_unique<PointList>(XrSimpleListCtrl::STYLE_TWO_LINES), FAVOURITES_THIRD_BITMAP);
    // 100,000 favourites may come: rows of one height.
    m_favourite_list->set_uniform_rows(true);
    add(PAGE_FAVOURITES, m_favourite_list, false);

    // Contacts page.
    m_contact_list = list(std::make_unique<ContactList>(XrSimpleListCtrl::STYLE_TWO_LINES), LIST_THIRD_BITMAP);
    // The contacts page has two lists in the same place, contacts and addresses;
    // handle_layout_change gives the area to one and an empty rectangle to the other.
    m_contact_address_list = list(std::make_unique<ContactList>(XrSimpleListCtrl::STYLE_TWO_LINES), LIST_THIRD_BITMAP);
    m_contact_edit = edit();
    add(PAGE_CONTACTS, m_contact_list, false);
    add(PAGE_CONTACTS, m_contact_address_list, false);
    add(PAGE_CONTACTS, m_contact_edit, true);

    // Coordinates page.
    m_latitude_edit = edit();
    m_longitude_edit = edit();
    // The templates come in pairs, latitude first: format 1 reads entries 2 and 3.
    m_latitude_edit->set_text(m_templates[2 * m_coordinate_format]);
    m_longitude_edit->set_text(m_templates[2 * m_coordinate_format + 1]);
    m_latitude_caption.reset(XrTextCtrl::create(text_of(R_STR_POSDLG_LAT_LABEL)));
    m_longitude_caption.reset(XrTextCtrl::create(text_of(R_STR_POSDLG_LON_LABEL)));
    m_coordinates = keep(std::unique_ptr<XrCoordSearchCtrl>(XrCoordSearchCtrl::create(
        this, m_latitude_edit, m_longitude_edit, m_latitude_caption.get(), m_longitude_caption.get())));
    add(PAGE_COORDINATES, m_latitude_edit, true);
    add(PAGE_COORDINATES, m_longitude_edit, true);
    add(PAGE_COORDINATES, m_coordinates, false);

    // History page.
    m_history_list = list(std::make_unique<PointList>(XrSimpleListCtrl::STYLE_TWO_LINES), LIST_THIRD_BITMAP);
    add(PAGE_HISTORY, m_history_list, false);

    set_scrolling_enabled(false);
    // A window a builder made deletes the controls added to it.
    if (window_owns_controls())
        for (std::unique_ptr<XrControlBase>& control : m_controls)
            static_cast<void>(control.release());
}

void XrAddrDlg::setup_commands()
{
    add_standard_commands();
    // The standard set is added first and then trimmed; CMD_DONE takes the place of CMD_CLOSE as
    // the closing command.
    remove_command(CMD_CLOSE);
    add_close_command(CMD_DONE, 0);
    remove_command(CMD_EXIT);
    set_command_group_name(0, text_of(R_MENU_FIND_LOCATION));
    add_command(CMD_BACK, text_of(R_STR_DLG_BACK), 4, 0);
    add_command(CMD_OPEN, text_of(R_STR_DLG_FW_CMD_OPEN), 5, 0);
    add_command(CMD_SELECT, text_of(R_STR_DLG_FW_CMD_SELECT), 5, 0);
    // Records whether a narrower area is on offer. "Anywhere" is added only then, since by itself
    // it would be no choice; update_commands follows the same rule.
    bool areas = false;
    if (m_reference_known) {
        add_command(AREA_NEAR_ME, text_of(R_STR_POSDLG_NEAR_ME), 5, 0);
        areas = true;
    }
    if (route_has_waypoints()) {
        add_command(AREA_EN_ROUTE, text_of(R_STR_POSDLG_EN_ROUTE), 5, 0);
        areas = true;
    }
    for (int i = 0; i < m_area_waypoints.get_num_items(); ++i) {
        std::wstring text(text_of(R_STR_POSDLG_NEAR).c_str());
        text += L" ";
        text += m_area_waypoints.get_item_ptr(i)->name.c_str();
        // The id carries the place's index: the third place gets AREA_NEAR_WAYPOINT + 2, and
        // handle_command accepts ids up to the number of places.
        add_command(AREA_NEAR_WAYPOINT + i, XrString(text.c_str()), 5, 0);
        areas = true;
    }
    if (areas)
        add_command(AREA_ANYWHERE, text_of(R_STR_POSDLG_POI_ANYWHERE), 5, 0);
    add_command(CMD_FORMAT_DMS, XrString(L"deg\u00b0min'sec\""), 5, 0);
    add_command(CMD_FORMAT_DM, XrString(L"deg\u00b0min.min'"), 5, 0);
    add_command(CMD_FORMAT_D, XrString(L"deg.deg\u00b0"), 5, 0);
    // Until this is set update_commands returns at once, because the ids it switches may not exist
    // yet.
    m_commands_created = true;
}

void XrAddrDlg::update_commands()
{
    if (!m_commands_created)
        return;
    // All page-dependent commands are switched off first and the active page's case turns on its
    // own, so nothing carries over from the page shown before. A new page-dependent command
    // belongs in this list too.
    const int unavailable[] = {CMD_OPEN,      CMD_SELECT,    CMD_FORMAT_DMS, CMD_FORMAT_DM, CMD_FORMAT_D,
                               AREA_ANYWHERE, AREA_EN_ROUTE, AREA_NEAR_ME,   CMD_DONE};
    for (int id : unavailable)
        set_command_available(id, false);
    for (int i = 0; i < m_area_waypoints.get_num_items(); ++i)
        set_command_available(AREA_NEAR_WAYPOINT + i, false);
    set_command_disabled(CMD_OPEN, false);
    set_command_disabled(CMD_DONE, false);
    set_command_available(CMD_BACK, true);
    // The default is also remembered in m_default_command, so set it through this helper to keep
    // the two in step.
    auto make_default = [this](int id) {
        m_default_command = id;
        set_default_command(id);
    };
    switch (get_active_page()) {
    case PAGE_ADDRESS: {
        set_command_available(CMD_SELECT, m_list_mode);
        set_command_available(CMD_OPEN, !m_list_mode);
        set_command_available(CMD_DONE, addrcity_ok_to_exit(true));
        // The commands exist before the address control is created, so a call in between finds no
        // control and takes the street row as focused.
        const int focused = m_address != nullptr ? m_address->get_focused_item() : ROW_STREET;
        // The number row has no list to open, so Done becomes the default there; whether it can be
        // used still depends on the address check above.
        if (focused == ROW_NUMBER) {
            set_command_available(CMD_OPEN, false);
            make_default(CMD_DONE);
        } else {
            make_default(m_list_mode ? CMD_SELECT : CMD_OPEN);
        }
        break;
    }
    case PAGE_CITY:
        set_command_available(CMD_DONE, true);
        make_default(CMD_DONE);
        break;
    case PAGE_POI: {
        bool areas = false;
        if (m_reference_known) {
            set_command_available(AREA_NEAR_ME, true);
            areas = true;
        }
        if (route_has_waypoints()) {
            set_command_available(AREA_EN_ROUTE, true);
            areas = true;
        }
        for (int i = 0; i < m_area_waypoints.get_num_items(); ++i) {
            set_command_available(AREA_NEAR_WAYPOINT + i, true);
            areas = true;
        }
        if (areas)
            set_command_available(AREA_ANYWHERE, true);
        // In category mode a choice leads on to another list, so the command is Open; otherwise
        // the chosen POI ends the dialog and it is Done.
        const int command = m_category_mode ? CMD_OPEN : CMD_DONE;
        set_command_available(command, true);
        make_default(command);
        break;
    }
    case PAGE_FAVOURITES:
    case PAGE_HISTORY:
        make_default(CMD_DONE);
        break;
    case PAGE_CONTACTS:
        // Only an address can finish the dialog. As long as contacts are listed, the command is
        // Open.
        if (m_contact_addresses_shown && !m_contact_start) {
            set_command_available(CMD_DONE, true);
            make_default(CMD_DONE);
        } else {
            set_command_available(CMD_OPEN, true);
            make_default(CMD_OPEN);
        }
        break;
    case PAGE_COORDINATES:
        for (int id : {CMD_FORMAT_DMS, CMD_FORMAT_DM, CMD_FORMAT_D})
            set_command_available(id, true);
        set_command_available(CMD_DONE, true);
        make_default(CMD_DONE);
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------- commands

void XrAddrDlg::handle_command(int id)
{
    const int page = get_active_page();
    const int focused = m_address != nullptr ? m_address->get_focused_item() : ROW_STREET;
    switch (id) {
    case CMD_DONE:
        handle_done_command();
        return;
    case CMD_OPEN:
        if (page == PAGE_ADDRESS) {
            // Only the street and city rows have lists, and an open one is not opened again. List
            // mode is set before both the search and the expansion; on the tablet expand sets it
            // once more to the same value.
            if (focused < ROW_NUMBER && !m_list_mode) {
                clear_address_page();
                set_list_mode(true);
                if (focused == ROW_STREET) {
                    search_address();
                    m_address->expand();
                } else {
                    m_address->expand();
                    search_address();
                }
            }
        } else if (page == PAGE_POI) {
            activate_list_selection(m_poi_list);
        } else if (page == PAGE_CONTACTS) {
            activate_list_selection(m_contact_list);
        }
        return;
    case CMD_SELECT:
        if (page == PAGE_ADDRESS)
            activate_list_selection(focused == ROW_STREET ? m_street_list : m_city_list);
        return;
    case CMD_BACK:
        // Back goes up one level: from an open list to the form, from POIs to categories, from
        // addresses to contacts. Only at the top level does it hide the dialog.
        if (page == PAGE_ADDRESS && m_list_mode) {
            clear_address_page();
            m_address->collapse();
            set_list_mode(false);
        } else if (page == PAGE_POI && !m_category_mode) {
            // Going up is done by choosing row 0 as if the user had picked it, so the fills must
            // keep the row that leads back at the top. The contact addresses below work in the
            // same way.
            m_poi_list->set_selection(0);
            activate_list_selection(m_poi_list);
        } else if (page == PAGE_CONTACTS && m_contact_addresses_shown) {
            m_contact_address_list->set_selection(0);
            activate_list_selection(m_contact_address_list);
        } else {
            hide();
        }
        return;
    case CMD_FORMAT_DMS:
    case CMD_FORMAT_DM:
    case CMD_FORMAT_D:
        // The subtraction gives the format number 0, 1 or 2, so the three ids must stay
        // consecutive and in the order of the templates.
        set_coordinate_format(id - CMD_FORMAT_DMS);
        return;
    default:
        break;
    }
    const bool area = id == AREA_ANYWHERE || id == AREA_EN_ROUTE || id == AREA_NEAR_ME ||
                      (id >= AREA_NEAR_WAYPOINT && id < AREA_NEAR_WAYPOINT + m_area_waypoints.get_num_items());
    if (area) {
        // Choosing the current area again does nothing. A new area repeats the search only when
        // POIs are listed; in category mode it is just stored.
        if (id != m_poi_area) {
            m_poi_area = id;
            if (page == PAGE_POI && !m_category_mode)
                refresh_page();
        }
        return;
    }
    XrCorvanelDialog::handle_command(id);
}

void XrAddrDlg::activate_list_selection(XrContextualListCtrlBase* list)
{
    // edit_finished sets m_committed and the next change of text clears it; in between, no row is
    // chosen from here.
    if (m_committed || list == nullptr)
        return;
    // An armed timer means that the rows still belong to the earlier text. The search is run now
    // and nothing is chosen, so a stale match cannot be taken by mistake.
    if (m_timer_armed) {
        refresh_page();
        return;
    }
    if (list->XrListCtrlBase::item_count() == 0)
        return;
    // A negative index means that no row is selected.
    const int index = list->get_selected_index();
    if (index >= 0)
        choose_item(index, true);
}

void XrAddrDlg::handle_done_command()
{
    switch (get_active_page()) {
    case PAGE_ADDRESS:
        // The address page has no single row to choose, so it does not pass through choose_place
        // and adds to the history itself. That needs a point already written and a projection to
        // turn it into a coordinate.
        if (!m_list_mode && addrcity_ok_to_exit(false) && m_point_written) {
            XrHistoryProvider* history = m_providers.history;
            if (history != nullptr && m_projection != nullptr)
                history->add_history_point(XrHistoryMapPoint(XrCoordinate(m_point, m_projection), m_name));
        }
        return;
    case PAGE_CITY:
        activate_list_selection(m_city_page_list);
        return;
    case PAGE_POI:
        activate_list_selection(m_poi_list);
        return;
    case PAGE_FAVOURITES:
        activate_list_selection(m_favourite_list);
        return;
    case PAGE_HISTORY:
        activate_list_selection(m_history_list);
        return;
    case PAGE_CONTACTS:
        // Done works on the address list only; opening a contact goes through CMD_OPEN and the
        // contact list.
        activate_list_selection(m_contact_address_list);
        return;
    case PAGE_COORDINATES:
        finish_coordinates();
        return;
    default:
        return;
    }
}

void XrAddrDlg::busy_dismissed()
{
    // This dialog does not expect the call, so reaching it counts as a programming error.
    XR_ASSERT(false);
}

// ------------------------------------------------------------- timer and edits

void XrAddrDlg::arm_timer()
{
    // Without an event loop nothing is armed and the flag stays as it was, so a choice is not held
    // back for a search that would never run.
    if (m_loop == nullptr)
        return;
    // Removing the old timeout makes each change restart the wait: three letters typed quickly
    // lead to one search, a full delay after the third.
    m_loop->remove_timeout(this, nullptr);
    m_loop->add_timeout(get_search_delay(), 0, this, nullptr);
    m_timer_armed = true;
}

void XrAddrDlg::disarm_timer()
{
    if (m_loop != nullptr)
        m_loop->remove_timeout(this, nullptr);
    m_timer_armed = false;
}

void XrAddrDlg::execute(XrEventloopBase*, void*)
{
    m_timer_armed = false;
    // A search started by typing begins again with the first RESULT_STEP results. refresh_page
    // itself leaves the limits alone, so a direct call keeps the number of results reached so far.
    m_street_limit = m_city_limit = m_city_page_limit = m_poi_limit = RESULT_STEP;
    refresh_page();
}

void XrAddrDlg::write_text(XrEditCtrlBase* edit, const XrString& text)
{
    // While the count is above 0 text_changed returns at once, so text set by the program neither
    // starts a search nor opens a list. A counter, unlike a flag, also survives one write inside
    // another.
    ++m_writing;
    edit->set_text(text);
    --m_writing;
}

void XrAddrDlg::edit_finished(XrEditCtrlBase* control)
{
    m_committed = true;
    text_committed(control);
}

void XrAddrDlg::text_changed(XrEditCtrlBase* control)
{
    if (m_writing > 0)
        return;
    m_committed = false;
    if (control == m_addr_edits[ROW_STREET] || control == m_addr_edits[ROW_CITY]) {
        // Typing goes to the row of the edit typed in.
        const int row = control == m_addr_edits[ROW_STREET] ? ROW_STREET : ROW_CITY;
        // The row is corrected only while the form is shown; with a list open, the focus stays on
        // the row that the list belongs to.
        if (m_address->get_focused_item() != row && !m_list_mode)
            m_address->set_focus(row);
        // The first change opens the list of the row just focused, since expand chooses by the
        // focused row. Later changes find list mode on and only restart the timer.
        if (!m_list_mode) {
            control->invalidate();
            set_list_mode(true);
            m_address->expand();
        }
    } else if (control == m_poi_edit) {
        // Typing turns from categories to a search for POIs. The old rows go at once rather than
        // when the timer fires, so none of them can be chosen for the new text.
        if (m_category_mode) {
            m_category_mode = false;
            update_commands();
        }
        m_poi_list->remove_all_items();
        m_poi_list->queue_redraw();
    } else if (control == m_contact_edit) {
        if (m_contact_start) {
            m_contact_start = false;
            update_commands();
        }
    }
    // The coordinate edits also end up here; their timeout has no effect, because refresh_page has
    // no case for that page.
    arm_timer();
}

void XrAddrDlg::text_committed(XrEditCtrlBase* control)
{
    // A commit may arrive without a change before it, so the same modes are left here as when
    // typing.
    if (control == m_poi_edit && m_category_mode) {
        m_category_mode = false;
        update_commands();
    } else if (control == m_contact_edit && m_contact_start) {
        m_contact_start = false;
        update_commands();
    }
    // The waiting search is cancelled, not run early.
    disarm_timer();
}

void XrAddrDlg::refresh_page()
{
    // The search about to run replaces the one the timer was waiting for. Clearing the flag also
    // lets activate_list_selection choose rows again.
    disarm_timer();
    switch (get_active_page()) {
    case PAGE_ADDRESS:
        search_address();
        break;
    case PAGE_CITY:
        search_cities();
        break;
    case PAGE_POI:
        search_pois();
        break;
    case PAGE_FAVOURITES:
        fill_favourites_page();
        break;
    case PAGE_CONTACTS:
        search_contacts(false);
        break;
    case PAGE_HISTORY:
        fill_history_page();
        break;
    default:
        break;
    }
}

void XrAddrDlg::page_changed()
{
    // A timeout left from the previous page would refresh whichever page is active when it fires.
    disarm_timer();
    refresh_page();
    // The commands come last so that they reflect the modes as the refresh leaves them.
    update_commands();
}

void XrAddrDlg::set_list_mode(bool on)
{
    // The flag is stored first because update_commands reads it to decide between Select and Open.
    m_list_mode = on;
    update_commands();
}

void XrAddrDlg::finish_fill(XrContextualListCtrlBase* list)
{
    // Selecting the first row after a fill gives Done, Open and the arrow keys a row to start
    // from.
    list->set_selection(0);
    list->queue_redraw();
}

XrContextualListCtrlBase* XrAddrDlg::page_list(int page) const
{
    // Null for the address page, which has two lists and is handled by its callers, and for the
    // coordinates page, which has none.
    switch (page) {
    case PAGE_CITY:
        return m_city_page_list;
    case PAGE_POI:
        return m_poi_list;
    case PAGE_FAVOURITES:
        return m_favourite_list;
    case PAGE_CONTACTS:
        return get_shown_contact_list();
    case PAGE_HISTORY:
        return m_history_list;
    default:
        return nullptr;
    }
}

void XrAddrDlg::item_selected(XrListItem&, int index)
{
    choose_item(index, true);
}

void XrAddrDlg::choose_item(int index, bool close)
{
    // The index counts rows of the active page's list, so it must come from that list and be used
    // before the page changes.
    switch (get_active_page()) {
    case PAGE_ADDRESS:
        choose_address_item(index, close);
        break;
    case PAGE_CITY:
        choose_city_item(index, close);
        break;
    case PAGE_POI:
        choose_poi_item(index, close);
        break;
    case PAGE_FAVOURITES:
        choose_point_item(m_favourite_list, index, close);
        break;
    case PAGE_HISTORY:
        choose_point_item(m_history_list, index, close);
        break;
    case PAGE_CONTACTS:
        choose_contact_item(index, close);
        break;
    default:
        break;
    }
}

void XrAddrDlg::choose_place(const XrPoint& point, const XrString& name, bool close, int kind, int id)
{
    // The result is stored before the dialog is hidden, so it is complete by the time the caller
    // looks at it. The place enters the history even when close is false.
    m_chosen = true;
    // The kind and id are reported only if a place to store them has been given.
    if (m_choice != nullptr)
        *m_choice = XrAddressChoice{kind, id};
    m_point = point;
    m_name = name;
    auto* history = m_providers.history;
    if (history != nullptr && m_projection != nullptr)
        history->add_history_point(XrHistoryMapPoint(XrCoordinate(point, m_projection), name));
    std::fprintf(stderr, "kestrova-navigator: address dialog: chosen \"%s\" at %d,%d\n", xr_utf8(name).c_str(),
                 point.x, point.y);
    if (close)
        hide();
}

// ------------------------------------------------------------- keys, pointer, layout

bool XrAddrDlg::more_row_selected(XrContextualListCtrlBase* list) const
{
    const int index = list->get_selected_index();
    if (index < 0)
        return false;
    // Each list has its own context type, so the pointer is compared before the context is read.
    // Lists not named here count as having no such row.
    if (list == m_street_list || list == m_city_list)
        return static_cast<AddrList*>(list)->get_ctx_item(index).get_context().kind == AddrContext::MORE;
    if (list == m_poi_list)
        return m_poi_list->get_ctx_item(index).get_context().kind == PoiContext::MORE;
    if (list == m_city_page_list)
        return m_city_page_list->get_ctx_item(index).get_context().kind == PointContext::MORE;
    return false;
}

void XrAddrDlg::move_in_list(XrContextualListCtrlBase* list, int key, bool more)
{
    const int count = list->XrListCtrlBase::item_count();
    if (count == 0)
        return;
    // Down on the "more" row chooses it instead of wrapping to the top; Up still moves as usual.
    if (more && key == KEY_DOWN) {
        choose_item(list->get_selected_index(), true);
        return;
    }
    int at = list->get_selected_index() + (key == KEY_DOWN ? 1 : -1);
    // The selection wraps at both ends. With 5 rows, Down from 4 gives 5 and becomes 0, and Up
    // from 0 gives -1 and becomes 4. Starting from -1, Down lands on the first row and Up on the
    // last.
    at = at < 0 ? count - 1 : at >= count ? 0 : at;
    list->set_selection(at);
    list->queue_redraw();
}

bool XrAddrDlg::handle_key_event(int key)
{
    const int page = get_active_page();
    XrContextualListCtrlBase* list = nullptr;
    if (page == PAGE_ADDRESS) {
        const int focused = m_address->get_focused_item();
        if (key == KEY_DELETE) {
            // Delete depends on the row: street and city clear the page, but only while no list is
            // open, and the number row loses its last character. With a street or city list open
            // the key is left unhandled.
            if (focused < ROW_NUMBER && !m_list_mode) {
                clear_address_page();
                return true;
            }
            if (focused == ROW_NUMBER) {
                std::wstring text(m_addr_edits[ROW_NUMBER]->get_text().c_str());
                if (!text.empty())
                    text.pop_back();
                // Going through write_text keeps this from counting as typing, so no timer is
                // armed.
                write_text(m_addr_edits[ROW_NUMBER], XrString(text.c_str()));
                return true;
            }
            return false;
        }
        if (key != KEY_UP && key != KEY_DOWN)
            return false;
        if (!m_list_mode) {
            if (key == KEY_UP)
                m_address->focus_previous();
            else
                m_address->focus_next();
            // Moving between rows changes which commands apply, as the number row offers no Open.
            update_commands();
            return true;
        }
        list = focused == ROW_STREET ? m_street_list : m_city_list;
        // The key counts as handled although there is no row to move to.
        if (list->XrListCtrlBase::item_count() == 0)
            return true;
    } else if (page == PAGE_COORDINATES) {
        if (m_coordinates != nullptr && (key == KEY_UP || key == KEY_DOWN)) {
            m_coordinates->set_focus(m_coordinates->get_focused_item() + (key == KEY_DOWN ? 1 : -1));
            return true;
        }
        return false;
    } else if (page == PAGE_HISTORY && key == KEY_DELETE) {
        clear_history();
        return true;
    } else {
        list = page_list(page);
    }
    if (list == nullptr || (key != KEY_UP && key != KEY_DOWN))
        return false;
    // The "more" test uses the selection as it stands before the move.
    move_in_list(list, key, more_row_selected(list));
    return true;
}

bool XrAddrDlg::handle_pointer_event(const XrPointerEvent& event)
{
    const int page = get_active_page();
    if (page == PAGE_ADDRESS && m_address != nullptr) {
        // The focus is noted before the event because the press itself may move it. A press on
        // another row only moves the focus there; a press on the street or city row that already
        // had it opens the list.
        const int before = m_address->get_focused_item();
        const bool taken = m_address->handle_pointer_event(event);
        if (taken && m_address->get_focused_item() < ROW_NUMBER && m_address->get_focused_item() == before)
            handle_command(CMD_OPEN);
        else
            update_commands();
        return taken;
    }
    if (page == PAGE_COORDINATES && m_coordinates != nullptr)
        return m_coordinates->handle_pointer_event(event);
    return false;
}

void XrAddrDlg::layout_list(const XrRectangle& rect, XrControlBase* list, XrEditCtrlBase* edit)
{
    if (edit == nullptr) {
        list->set_rectangle(rect);
        return;
    }
    const int height = edit->get_minimum_size().height;
    // The edit sits at the bottom and the list takes the rest. With a bottom of 400 and an edit
    // height of 30, the edit runs from 368 to 398 and the list ends at 366, leaving a gap of 2 on
    // either side of the edit.
    edit->set_rectangle(XrRectangle(rect.left + 2, rect.bottom - height - 2, rect.right - 2, rect.bottom - 2));
    list->set_rectangle(XrRectangle(rect.left, rect.top, rect.right, rect.bottom - height - 4));
}

void XrAddrDlg::handle_layout_change(const XrRectangle& rect)
{
    // In list mode the focused row receives all the free height; at 0 the three rows are equal.
    if (m_address != nullptr)
        m_address->handle_layout_change(rect, m_list_mode ? 100 : 0);
    if (m_coordinates != nullptr)
        m_coordinates->handle_layout_change(rect);
    // The lists of every page are placed here, not only the active page's, so changing the page
    // needs no new layout.
    layout_list(rect, m_city_page_list, m_city_page_edit);
    layout_list(rect, m_poi_list, m_poi_edit);
    layout_list(rect, m_favourite_list, nullptr);
    layout_list(rect, m_history_list, nullptr);
    // Exactly one of the two contact lists gets the real area. The search edit goes with the
    // contact list, so it has no place while addresses are shown. Whoever changes
    // m_contact_addresses_shown must have the layout run again.
    layout_list(m_contact_addresses_shown ? XrRectangle() : rect, m_contact_list, m_contact_edit);
    layout_list(m_contact_addresses_shown ? rect : XrRectangle(), m_contact_address_list, nullptr);
}
