#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"

#include "apps/corvanel/ui/dialogs/xr_addrcityctrl_maemo.h"
#include "apps/corvanel/ui/dialogs/xr_coordsearchctrl.h"
#include "common/addr/xr_addrutil.h"
#include "common/base/xr_singletonref.h"
#include "common/container/xr_array.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/interfaces/xr_globalbusydialog.h"
#include "common/corvanel_core/interfaces/xr_historyprovider.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/corvanel_core/interfaces/xr_poiprovider.h"
#include "common/corvanel_core/interfaces/xr_positionprovider.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_text.h"
#include "common/misc/xr_unicodeutil.h"
#include "common/os/xr_eventloopbase.h"
#include "common/ui/controls/xr_textctrl.h"
#include "common/ui/dialog/xr_commondialogs.h"
#include "common/ui/dialog/xr_dialogimpl_maemo.h"
#include "common/ui/fonts/xr_fontrepository.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <string>

namespace {

constexpr int NO_ICON = -1;
constexpr int ICON_RESULT = 0;
constexpr int ICON_CITY = 1;
constexpr int ICON_CONTACT = 4;
constexpr int ICON_CONTACT_NUMBER = 5;
constexpr int ICON_CONTACT_POINT = 7;
constexpr int ICON_HISTORY = 10;
constexpr int ICON_FAVOURITE = 11;
constexpr int ICON_INFO = 12;
constexpr int ICON_CONTACT_BACK = 14;
constexpr int ICON_POI_BACK = 15;
constexpr int ICON_ALL_TYPES = 16;
constexpr int STRIP = XrAddrDlg::ICON_STRIP;

// Bitmaps of the dialog and its lists.
constexpr unsigned int DIALOG_ICONS[] = {0x49A70022, 0x49A70023, 0x49A7001E};
constexpr unsigned int LIST_THIRD_BITMAP = 0x49A7006B;
constexpr unsigned int FAVOURITES_THIRD_BITMAP = 0x49A7002F;

XrString text_of(int id)
{
    XrString text;
    get_translated_text(text, id);
    return text;
}

XrString concat(const XrString& a, const wchar_t* b)
{
    std::wstring s(a.c_str());
    s += b;
    return XrString(s.c_str());
}

XrAddrSearchProvider* address_search()
{
    return xr_registered<XrAddrSearchProvider>(L"XrAddrSearchProvider");
}

bool is_origin(const XrPoint& p) { return p.x == 0 && p.y == 0; }

// A name for sorting: the characters' Unicode folding (each character
// whole, as the search folds it), those folding to nothing left out.
std::wstring folded(const XrString& text)
{
    std::wstring out;
    XrUnicodeUtil* uu = XrUnicodeUtil::get_instance();
    for (const wchar_t* s = text.c_str(); s != nullptr && *s != 0; ++s) {
        const wchar_t c = uu != nullptr ? static_cast<wchar_t>(uu->fold_char(static_cast<TCHAR>(*s)))
                                        : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*s)));
        if (c != 0)
            out += c;
    }
    return out;
}

// The leading decimal digits of a text; 0 for none.
int leading_number(const XrString& text)
{
    const wchar_t* s = text.c_str();
    long value = 0;
    for (; s != nullptr && *s >= L'0' && *s <= L'9' && value < 100000000; ++s)
        value = value * 10 + (*s - L'0');
    return static_cast<int>(value);
}

// A busy note for the duration of one search.
class BusyNote {
public:
    explicit BusyNote(int text) : m_busy(XrBusyDlg::create(text_of(text), text_of(text), nullptr)) {}

private:
    std::unique_ptr<XrBusyDlg> m_busy;
};

template <class T>
int rows_of(XrContextualListCtrl<T>* list)
{
    return list != nullptr ? list->XrListCtrlBase::item_count() : 0;
}

// Reports a search list filled for the text typed (what the tests and the
// benchmark wait for before they look at the list).
void report_list(const char* kind, const XrString& text, int rows)
{
    std::fprintf(stderr, "kestrova-navigator: address dialog: %s list \"%s\": %d rows\n", kind,
                 xr_utf8(text).c_str(), rows);
}

// The no-results row of the city, POI and contact pages: its context of
// the given information kind, the try-again subtitle, the information icon.
template <class Context>
void add_no_results_row(XrContextualListCtrl<Context>* list, int kind)
{
    Context info;
    info.kind = kind;
    list->add_item(text_of(R_STR_POSDLG_NO_RESULTS_FOUND), text_of(R_STR_POSDLG_TRY_AGAIN), info, ICON_INFO,
                   STRIP);
}

} // namespace

XrAddrDlg::XrAddrDlg(const XrString& title, XrCorvanelDialogFacade::AddressDlgType type, XrEventloopBase* loop,
                     XrProjection* projection, bool& chosen, XrPoint& point, XrString& name, const XrPoint* centre)
    : m_title(title), m_type(type), m_loop(loop), m_projection(projection), m_chosen(chosen), m_point(point),
      m_name(name), m_area_waypoints(8)
{
    m_chosen = false;
    m_poi_area = AREA_ANYWHERE;
    // The reference point: the GPS fix, else the centre the caller gave.
    auto* position = xr_registered<XrPositionProvider>(L"XrPositionProvider");
    // looked up at each use: the dialogs keep no provider
    auto* maps = xr_registered<XrMapProvider>(L"XrMapProvider");
    if (position != nullptr && maps != nullptr && maps->get_projection() != nullptr &&
        position->get_position_info().has_fix()) {
        m_reference = position->get_position_info().get_coordinate().to_point(maps->get_projection());
        m_reference_known = true;
    } else if (centre != nullptr) {
        m_reference = *centre;
        m_reference_known = true;
    }
    if (m_reference_known)
        m_poi_area = AREA_NEAR_ME;
    if (route_has_waypoints())
        m_poi_area = AREA_EN_ROUTE;
    // The history's first places are the areas POIs can be searched near.
    // looked up at each use: the dialogs keep no provider
    auto* history = xr_registered<XrHistoryProvider>(L"XrHistoryProvider");
    if (history != nullptr && m_projection != nullptr) {
        XrArray<XrHistoryMapPoint> points(8);
        history->get_history(points);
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
    if (m_loop != nullptr)
        m_loop->remove_timeout(this, nullptr);
    // The controls still kept (those of a window of its own) go with the
    // dialog, before the captions they show.
    m_controls.clear();
}

bool XrAddrDlg::window_owns_controls() const
{
    const auto* impl = dynamic_cast<const XrDialogImplMaemo*>(get_impl());
    return impl != nullptr && impl->is_external();
}

bool XrAddrDlg::route_has_waypoints()
{
    auto* route = xr_registered<XrRouteProvider>(L"XrRouteProvider");
    return route != nullptr && route->has_route() && route->get_waypoint_count() > 0;
}

bool XrAddrDlg::address_search_available()
{
    // looked up at each use: the dialogs keep no provider
    auto* maps = xr_registered<XrMapProvider>(L"XrMapProvider");
    return address_search() != nullptr && maps != nullptr && maps->get_addr_accessor() != nullptr;
}

bool XrAddrDlg::poi_search_available()
{
    // looked up at each use (both): the dialogs keep no provider
    auto* maps = xr_registered<XrMapProvider>(L"XrMapProvider");
    return xr_registered<XrPoiSearchProvider>(L"XrPoiSearchProvider") != nullptr && maps != nullptr &&
           maps->get_poi_layer() != nullptr;
}

void XrAddrDlg::set_coordinate_templates()
{
    static const wchar_t* const templates[6] = {L"00\u00b000'00\" N", L"000\u00b000'00\" E", L"00\u00b000.000' N",
                                                L"000\u00b000.000' E", L"00.0000 N",          L"000.0000 E"};
    for (int i = 0; i < 6; ++i)
        m_templates[i] = XrString(templates[i]);
}

// ------------------------------------------------------------- building

// The title, icon and the pages' tabs, the address page showing.
void XrAddrDlg::add_pages()
{
    set_title(m_title);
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
        auto* raw = made.get();
        m_controls.push_back(std::move(made));
        return raw;
    };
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
    add(PAGE_FAVOURITES, m_favourite_list, false);

    // Contacts page.
    m_contact_list = list(std::make_unique<ContactList>(XrSimpleListCtrl::STYLE_TWO_LINES), LIST_THIRD_BITMAP);
    m_contact_address_list = list(std::make_unique<ContactList>(XrSimpleListCtrl::STYLE_TWO_LINES), LIST_THIRD_BITMAP);
    m_contact_edit = edit();
    add(PAGE_CONTACTS, m_contact_list, false);
    add(PAGE_CONTACTS, m_contact_address_list, false);
    add(PAGE_CONTACTS, m_contact_edit, true);

    // Coordinates page.
    m_latitude_edit = edit();
    m_longitude_edit = edit();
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
    remove_command(CMD_CLOSE);
    add_close_command(CMD_DONE, 0);
    remove_command(CMD_EXIT);
    set_command_group_name(0, text_of(R_MENU_FIND_LOCATION));
    add_command(CMD_BACK, text_of(R_STR_DLG_BACK), 4, 0);
    add_command(CMD_OPEN, text_of(R_STR_DLG_FW_CMD_OPEN), 5, 0);
    add_command(CMD_SELECT, text_of(R_STR_DLG_FW_CMD_SELECT), 5, 0);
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
        add_command(AREA_NEAR_WAYPOINT + i, XrString(text.c_str()), 5, 0);
        areas = true;
    }
    if (areas)
        add_command(AREA_ANYWHERE, text_of(R_STR_POSDLG_POI_ANYWHERE), 5, 0);
    add_command(CMD_FORMAT_DMS, XrString(L"deg\u00b0min'sec\""), 5, 0);
    add_command(CMD_FORMAT_DM, XrString(L"deg\u00b0min.min'"), 5, 0);
    add_command(CMD_FORMAT_D, XrString(L"deg.deg\u00b0"), 5, 0);
    m_commands_created = true;
}

void XrAddrDlg::update_commands()
{
    if (!m_commands_created)
        return;
    const int unavailable[] = {CMD_OPEN,      CMD_SELECT,    CMD_FORMAT_DMS, CMD_FORMAT_DM, CMD_FORMAT_D,
                               AREA_ANYWHERE, AREA_EN_ROUTE, AREA_NEAR_ME,   CMD_DONE};
    for (int id : unavailable)
        set_command_available(id, false);
    for (int i = 0; i < m_area_waypoints.get_num_items(); ++i)
        set_command_available(AREA_NEAR_WAYPOINT + i, false);
    set_command_disabled(CMD_OPEN, false);
    set_command_disabled(CMD_DONE, false);
    set_command_available(CMD_BACK, true);
    auto make_default = [this](int id) {
        m_default_command = id;
        set_default_command(id);
    };
    switch (get_active_page()) {
    case PAGE_ADDRESS: {
        set_command_available(CMD_SELECT, m_list_mode);
        set_command_available(CMD_OPEN, !m_list_mode);
        set_command_available(CMD_DONE, addrcity_ok_to_exit(true));
        const int focused = m_address != nullptr ? m_address->get_focused_item() : ROW_STREET;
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
        if (page == PAGE_ADDRESS && m_list_mode) {
            clear_address_page();
            m_address->collapse();
            set_list_mode(false);
        } else if (page == PAGE_POI && !m_category_mode) {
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
        m_coordinate_format = id - CMD_FORMAT_DMS;
        if (m_latitude_edit != nullptr)
            write_text(m_latitude_edit, m_templates[2 * m_coordinate_format]);
        if (m_longitude_edit != nullptr)
            write_text(m_longitude_edit, m_templates[2 * m_coordinate_format + 1]);
        if (m_coordinates != nullptr)
            m_coordinates->invalidate();
        return;
    default:
        break;
    }
    const bool area = id == AREA_ANYWHERE || id == AREA_EN_ROUTE || id == AREA_NEAR_ME ||
                      (id >= AREA_NEAR_WAYPOINT && id < AREA_NEAR_WAYPOINT + m_area_waypoints.get_num_items());
    if (area) {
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
    if (m_committed || list == nullptr)
        return;
    if (m_timer_armed) {
        refresh_page();
        return;
    }
    if (list->XrListCtrlBase::item_count() == 0)
        return;
    const int index = list->get_selected_index();
    if (index >= 0)
        choose_item(index, true);
}

void XrAddrDlg::handle_done_command()
{
    switch (get_active_page()) {
    case PAGE_ADDRESS:
        if (!m_list_mode && addrcity_ok_to_exit(false) && m_point_written) {
            // looked up at each use: the dialogs keep no provider
            auto* history = xr_registered<XrHistoryProvider>(L"XrHistoryProvider");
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
        activate_list_selection(m_contact_address_list);
        return;
    case PAGE_COORDINATES: {
        XrString latitude, longitude;
        get_coordinate_texts(latitude, longitude);
        double lat = 0, lon = 0;
        const bool lat_ok = parse_dms_coordinate(latitude, false, lat);
        const bool lon_ok = lat_ok && parse_dms_coordinate(longitude, true, lon);
        if (!lat_ok || !lon_ok || m_projection == nullptr) {
            const int lat_forms[3] = {R_STR_COORD_FORMAT_LAT1, R_STR_COORD_FORMAT_LAT2, R_STR_COORD_FORMAT_LAT3};
            const int lon_forms[3] = {R_STR_COORD_FORMAT_LON1, R_STR_COORD_FORMAT_LON2, R_STR_COORD_FORMAT_LON3};
            std::fprintf(stderr, "kestrova-navigator: address dialog: %s refused\n", lat_ok ? "longitude" : "latitude");
            XrCommonDialogs::show_error_msg(text_of(R_STR_MSG_ERROR),
                                            text_of(lat_ok ? lon_forms[m_coordinate_format]
                                                           : lat_forms[m_coordinate_format]));
            return;
        }
        XrString name;
        name.format(512, L"(%s,%s)", latitude.c_str(), longitude.c_str());
        choose_place(XrCoordinate(lon, lat).to_point(m_projection), name, true);
        return;
    }
    default:
        return;
    }
}

void XrAddrDlg::get_coordinate_texts(XrString& latitude, XrString& longitude)
{
    latitude = m_latitude_edit != nullptr ? m_latitude_edit->get_text() : XrString();
    longitude = m_longitude_edit != nullptr ? m_longitude_edit->get_text() : XrString();
}

void XrAddrDlg::busy_dismissed()
{
    XR_ASSERT(false);
}

// ------------------------------------------------------------- timer and edits

void XrAddrDlg::arm_timer()
{
    if (m_loop == nullptr)
        return;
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
    m_street_limit = m_city_limit = m_city_page_limit = m_poi_limit = RESULT_STEP;
    refresh_page();
}

void XrAddrDlg::write_text(XrEditCtrlBase* edit, const XrString& text)
{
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
        if (m_address->get_focused_item() != row && !m_list_mode)
            m_address->set_focus(row);
        if (!m_list_mode) {
            control->invalidate();
            set_list_mode(true);
            m_address->expand();
        }
    } else if (control == m_poi_edit) {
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
    arm_timer();
}

void XrAddrDlg::text_committed(XrEditCtrlBase* control)
{
    if (control == m_poi_edit && m_category_mode) {
        m_category_mode = false;
        update_commands();
    } else if (control == m_contact_edit && m_contact_start) {
        m_contact_start = false;
        update_commands();
    }
    disarm_timer();
}

void XrAddrDlg::refresh_page()
{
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
    disarm_timer();
    refresh_page();
    update_commands();
}

void XrAddrDlg::set_list_mode(bool on)
{
    m_list_mode = on;
    update_commands();
}

void XrAddrDlg::finish_fill(XrContextualListCtrlBase* list)
{
    list->set_selection(0);
    list->queue_redraw();
}

XrContextualListCtrlBase* XrAddrDlg::page_list(int page) const
{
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
    m_chosen = true;
    if (m_choice != nullptr)
        *m_choice = XrAddressChoice{kind, id};
    m_point = point;
    m_name = name;
    // looked up at each use: the dialogs keep no provider
    auto* history = xr_registered<XrHistoryProvider>(L"XrHistoryProvider");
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
    if (more && key == KEY_DOWN) {
        choose_item(list->get_selected_index(), true);
        return;
    }
    int at = list->get_selected_index() + (key == KEY_DOWN ? 1 : -1);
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
            if (focused < ROW_NUMBER && !m_list_mode) {
                clear_address_page();
                return true;
            }
            if (focused == ROW_NUMBER) {
                std::wstring text(m_addr_edits[ROW_NUMBER]->get_text().c_str());
                if (!text.empty())
                    text.pop_back();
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
            update_commands();
            return true;
        }
        list = focused == ROW_STREET ? m_street_list : m_city_list;
        if (list->XrListCtrlBase::item_count() == 0)
            return true;
    } else if (page == PAGE_COORDINATES) {
        if (m_coordinates != nullptr && (key == KEY_UP || key == KEY_DOWN)) {
            m_coordinates->set_focus(m_coordinates->get_focused_item() + (key == KEY_DOWN ? 1 : -1));
            return true;
        }
        return false;
    } else if (page == PAGE_HISTORY && key == KEY_DELETE) {
        if (XrCommonDialogs::show_query_msg(text_of(R_STR_POSDLG_QUERY_CLEAR_HISTORY_TITLE),
                                            text_of(R_STR_POSDLG_QUERY_CLEAR_HISTORY))) {
            // looked up at each use: the dialogs keep no provider
            if (auto* history = xr_registered<XrHistoryProvider>(L"XrHistoryProvider"))
                history->clear_history();
            fill_history_page();
            update_commands();
        }
        return true;
    } else {
        list = page_list(page);
    }
    if (list == nullptr || (key != KEY_UP && key != KEY_DOWN))
        return false;
    move_in_list(list, key, more_row_selected(list));
    return true;
}

bool XrAddrDlg::handle_pointer_event(const XrPointerEvent& event)
{
    const int page = get_active_page();
    if (page == PAGE_ADDRESS && m_address != nullptr) {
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
    edit->set_rectangle(XrRectangle(rect.left + 2, rect.bottom - height - 2, rect.right - 2, rect.bottom - 2));
    list->set_rectangle(XrRectangle(rect.left, rect.top, rect.right, rect.bottom - height - 4));
}

void XrAddrDlg::handle_layout_change(const XrRectangle& rect)
{
    if (m_address != nullptr)
        m_address->handle_layout_change(rect, m_list_mode ? 100 : 0);
    if (m_coordinates != nullptr)
        m_coordinates->handle_layout_change(rect);
    layout_list(rect, m_city_page_list, m_city_page_edit);
    layout_list(rect, m_poi_list, m_poi_edit);
    layout_list(rect, m_favourite_list, nullptr);
    layout_list(rect, m_history_list, nullptr);
    layout_list(m_contact_addresses_shown ? XrRectangle() : rect, m_contact_list, m_contact_edit);
    layout_list(m_contact_addresses_shown ? rect : XrRectangle(), m_contact_address_list, nullptr);
}

// ------------------------------------------------------------- address page

const XrAddrSearchResult* XrAddrDlg::selected_result(AddrList* list) const
{
    const int index = list->get_selected_index();
    if (index < 0 || index >= rows_of(list))
        return nullptr;
    const AddrContext& context = list->get_ctx_item(index).get_context();
    return context.kind == AddrContext::RESULT ? &context.result : nullptr;
}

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
    XrAddrSearchProvider* provider = address_search();
    if (provider == nullptr)
        return;
    XrPoint reference = m_reference;
    XrPoint* where = m_reference_known ? &reference : nullptr;
    const XrAddrSearchResult* city = rows_of(m_city_list) > 0 ? selected_result(m_city_list) : nullptr;
    // A place (no county records) limits nothing: a list of allowed
    // counties is never empty.
    if (city == nullptr || city->streets.items() == 0) {
        provider->search_streets(&text, where, nullptr, this, m_street_limit);
        return;
    }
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
    if (block == -1 && continuations.get_num_items() == 0)
        provider->search_streets(&text, where, &filter, this, m_street_limit);
}

void XrAddrDlg::search_address()
{
    const int focused = m_address->get_focused_item();
    if (focused == ROW_NUMBER || !m_list_mode)
        return;
    BusyNote busy(R_STR_SEARCHING);
    AddrList* list = focused == ROW_STREET ? m_street_list : m_city_list;
    list->remove_all_items();
    if (focused == ROW_CITY) {
        if (XrAddrSearchProvider* provider = address_search()) {
            XrPoint reference = m_reference;
            const XrAddrSearchResult* street = rows_of(m_street_list) > 0 ? selected_result(m_street_list) : nullptr;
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

void XrAddrDlg::retry_street_search(AddrList* list)
{
    m_saved_street_text = m_addr_edits[ROW_STREET]->get_text();
    ++m_retry_count;
    XrString street, number;
    const bool split = XrAddrUtil::split_street_and_number(m_saved_street_text.c_str(), true, street, number);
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
    list->set_selection(index);
    const XrContextualListItem<AddrContext>& item = list->get_ctx_item(index);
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
        list->set_selection(index);
        return;
    case AddrContext::CONTINUATION: {
        std::wstring text(title.c_str());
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
        if (rows_of(m_city_list) > 0 && m_city_list->get_ctx_item(0).get_context().kind == AddrContext::RESULT)
            write_text(m_addr_edits[ROW_CITY], m_city_list->get_ctx_item(0).get_text());
        m_address->set_focus(ROW_STREET);
        to_number_row();
        break;
    case XrAddrSearchResult::MergedStreets:
        write_text(m_addr_edits[ROW_STREET], title);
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
    XrAddrSearchProvider* provider = address_search();
    if (street != 0 && provider != nullptr) {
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
    if (!quiet)
        m_point_written = false;
    XrAddrSearchProvider* provider = address_search();
    const bool streets = rows_of(m_street_list) > 0, cities = rows_of(m_city_list) > 0;
    if (streets && cities && !m_list_mode) {
        const unsigned int street = addrcity_get_gid();
        const XrAddrSearchResult* chosen = selected_result(m_street_list);
        if (street == 0 || provider == nullptr || chosen == nullptr)
            return false;
        const XrString typed = m_addr_edits[ROW_NUMBER]->get_text();
        const bool empty = typed.is_empty();
        int number = empty ? 1 : leading_number(typed);
        XrString number_text = typed;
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
        // looked up at each use: the dialogs keep no provider
        auto* cities_search = xr_registered<XrCitySearchProvider>(L"XrCitySearchProvider");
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
    return false;
}

// ------------------------------------------------------------- city page

void XrAddrDlg::search_cities()
{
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
    if (text == m_city_last_text && m_city_page_limit == m_city_last_limit)
        return;
    m_city_last_text = text;
    m_city_last_limit = m_city_page_limit;
    BusyNote busy(R_STR_SEARCHING);
    m_city_page_list->remove_all_items();
    // looked up at each use: the dialogs keep no provider
    if (auto* cities = xr_registered<XrCitySearchProvider>(L"XrCitySearchProvider"))
        cities->search_cities(text, m_reference_known ? &m_reference : nullptr, this, m_city_page_limit);
    if (rows_of(m_city_page_list) == 0)
        add_no_results_row(m_city_page_list, PointContext::INFO);
    finish_fill(m_city_page_list);
}

void XrAddrDlg::matching_city_found(XrCitySearchResult* result)
{
    PointContext context;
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
        m_city_page_limit += RESULT_STEP;
        search_cities();
        m_city_page_list->set_selection(index);
        return;
    }
    choose_point_item(m_city_page_list, index, close);
}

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

// ------------------------------------------------------------- favourites and history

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

void XrAddrDlg::fill_favourites_page()
{
    XrArray<XrFavourite> all(10);
    if (auto* favourites = xr_registered<XrFavouritesProvider>(L"XrFavouritesProvider"))
        favourites->get_favourites(all);
    fill_places(m_favourite_list, all, ICON_FAVOURITE, R_STR_LIST_NO_FAVOURITES);
}

void XrAddrDlg::fill_history_page()
{
    XrArray<XrHistoryMapPoint> points(10);
    // looked up at each use: the dialogs keep no provider
    if (auto* history = xr_registered<XrHistoryProvider>(L"XrHistoryProvider"))
        history->get_history(points);
    fill_places(m_history_list, points, ICON_HISTORY, R_STR_POSDLG_NO_HISTORY);
}

// ------------------------------------------------------------- POI page

void XrAddrDlg::fill_poi_categories()
{
    m_poi_list->remove_all_items();
    PoiContext all;
    all.kind = PoiContext::ALL_TYPES;
    m_poi_list->add_item(text_of(R_STR_POSDLG_ALL_TYPES), XrString(), all, ICON_ALL_TYPES, STRIP);
    auto* provider = xr_registered<XrPoiProvider>(L"XrPoiProvider");
    if (provider != nullptr) {
        XrArray<XrPoiSettings*>& classes = provider->get_poi_settings();
        std::vector<XrPoiSettings*> first, rest;
        for (int id : {0, 3, 46, 13})
            for (int i = 0; i < classes.get_num_items(); ++i)
                if (*classes.get_item_ptr(i) != nullptr && (*classes.get_item_ptr(i))->get_class_id() == id)
                    first.push_back(*classes.get_item_ptr(i));
        for (int i = 0; i < classes.get_num_items(); ++i) {
            XrPoiSettings* c = *classes.get_item_ptr(i);
            if (c != nullptr && std::find(first.begin(), first.end(), c) == first.end())
                rest.push_back(c);
        }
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

void XrAddrDlg::search_pois()
{
    if (m_category_mode) {
        m_poi_offset = 0;
        m_poi_last_limit = -1;
        fill_poi_categories();
        return;
    }
    const XrString text = m_poi_edit->get_text();
    if (text == m_poi_last_text && m_poi_area == m_poi_last_area && m_poi_limit == m_poi_last_limit &&
        m_category == m_poi_last_category)
        return;
    m_poi_last_text = text;
    m_poi_last_area = m_poi_area;
    m_poi_last_limit = m_poi_limit;
    m_poi_last_category = m_category;
    BusyNote busy(R_STR_SEARCHING);
    m_poi_list->remove_all_items();
    XrPoint centre = m_reference;
    const XrPoint* at = m_reference_known ? &centre : nullptr;
    const XrString* waypoint_name = nullptr;
    XrPoint waypoint_point;
    const XrPoint* waypoint_at = nullptr;
    const int waypoint = m_poi_area - AREA_NEAR_WAYPOINT;
    if (waypoint >= 0 && waypoint < m_area_waypoints.get_num_items()) {
        const XrRouteProvider::XrWaypoint& w = *m_area_waypoints.get_item_ptr(waypoint);
        centre = XrPoint(w.x, w.y);
        at = &centre;
        waypoint_point = centre;
        waypoint_at = &waypoint_point;
        waypoint_name = &w.name;
    }
    PoiContext back;
    back.kind = PoiContext::BACK;
    m_poi_list->add_item(text_of(R_STR_DLG_BACK), XrString(), back, ICON_POI_BACK, STRIP);
    // looked up at each use: the dialogs keep no provider
    auto* search = xr_registered<XrPoiSearchProvider>(L"XrPoiSearchProvider");
    if (m_poi_area == AREA_MAP_CENTRE) {
        auto* view = xr_registered<XrMapViewProvider>(L"XrMapViewProvider");
        // looked up at each use: the dialogs keep no provider
        auto* maps = xr_registered<XrMapProvider>(L"XrMapProvider");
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
    if (rows_of(m_poi_list) == 1)
        add_no_results_row(m_poi_list, PoiContext::INFO);
    finish_fill(m_poi_list);
    report_list("POI", text, rows_of(m_poi_list));
}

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
        m_category = context.kind == PoiContext::POI_CLASS ? context.class_id : -1;
        break;
    case PoiContext::BACK:
        m_category_mode = true;
        m_poi_offset = 0;
        m_category = -1;
        break;
    case PoiContext::MORE:
        m_poi_offset += RESULT_STEP;
        m_poi_limit += RESULT_STEP;
        search_pois();
        m_poi_list->set_selection(0);
        return;
    default:
        return;
    }
    update_commands();
    search_pois();
}

// ------------------------------------------------------------- contacts page

void XrAddrDlg::search_contacts(bool no_busy)
{
    // looked up at each use: the dialogs keep no provider
    auto* provider = xr_registered<XrContactSearchProvider>(L"XrContactSearchProvider");
    if (m_contact_start) {
        m_contact_list->remove_all_items();
        ContactContext start;
        start.kind = ContactContext::SEARCH;
        m_contact_list->add_item(text_of(R_STR_POSDLG_CLICK_TO_SEARCH_CONTACTS), XrString(), start, ICON_INFO, STRIP);
        finish_fill(m_contact_list);
        return;
    }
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
    m_contact_address_list->remove_all_items();
    ContactContext back;
    back.kind = ContactContext::BACK;
    m_contact_address_list->add_item(text_of(R_STR_DLG_BACK), text_of(R_STR_POSDLG_CLICK_TO_GO_BACK), back,
                                     ICON_CONTACT_BACK, STRIP);
    const int selected = m_contact_list->get_selected_index();
    const int contact = selected >= 0 && selected < rows_of(m_contact_list)
                            ? m_contact_list->get_ctx_item(selected).get_context().contact_id
                            : -1;
    if (provider != nullptr)
        provider->search_addresses(m_contact_edit->get_text(), contact, this);
    finish_fill(m_contact_address_list);
}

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
    const XrString name = selected >= 0 && selected < rows_of(m_contact_list)
                              ? m_contact_list->get_ctx_item(selected).get_text()
                              : list->get_ctx_item(index).get_text();
    switch (context.kind) {
    case ContactContext::CONTACT:
        m_contact_addresses_shown = true;
        update_commands();
        m_contact_saved_text = m_contact_edit->get_text();
        write_text(m_contact_edit, XrString());
        search_contacts(false);
        return;
    case ContactContext::ADDRESS:
        if (!is_origin(XrPoint(context.x, context.y)))
            choose_place(XrPoint(context.x, context.y), name, close);
        return;
    case ContactContext::ADDRESS_NUMBER: {
        XrAddrSearchProvider* streets = address_search();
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
        m_contact_start = false;
        update_commands();
        // looked up at each use: the dialogs keep no provider
        if (auto* provider = xr_registered<XrContactSearchProvider>(L"XrContactSearchProvider"))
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
