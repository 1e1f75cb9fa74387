// The address dialog's platform-neutral half: the pages through which the
// driver picks a place (street address, city, point of interest, favourite,
// contact, typed coordinates, history), their lists and edits, the
// commands, the search timer, and the one result it hands back through the
// caller's variables (chosen flag, map point, display name). Every chosen
// place is also added to the history.
//
// The caller's chosen flag, point and name are written only when the user
// takes a place; checking whether the address page can be finished writes
// nothing, so every other ending leaves chosen false.
#pragma once

#include "apps/corvanel/ui/dialogs/xr_addrdlgproviders.h"
#include "apps/corvanel/ui/dialogs/xr_corvaneldialogfacade.h"
#include "common/corvanel_core/interfaces/xr_addrsearchprovider.h"
#include "common/corvanel_core/interfaces/xr_citysearchprovider.h"
#include "common/corvanel_core/interfaces/xr_contactsearchprovider.h"
#include "common/corvanel_core/interfaces/xr_poisearchprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/geometry/xr_point.h"
#include "common/os/xr_eventhandler.h"
#include "common/types/xr_coordinate.h"
#include "common/ui/controls/xr_contextuallistctrl.h"
#include "common/ui/controls/xr_editctrl.h"
#include "common/ui/dialog/xr_corvaneldialog.h"

#include <memory>
#include <vector>

class XrAddrCityCtrl;
class XrFavouritesReader;
class XrSlicedWork;
class XrCoordSearchCtrl;
class XrEventloopBase;
class XrProjection;
class XrTextCtrl;

class XrAddrDlg : public XrCorvanelDialog,
                  public XrEventHandler,
                  public XrEditCtrlObserver,
                  public XrListCtrlListener,
                  public XrPoiSearchProviderObserver,
                  public XrAddrSearchProviderObserver,
                  public XrCitySearchProviderObserver,
                  public XrContactSearchProviderObserver {
public:
    enum PageId {
        PAGE_ADDRESS = 0,
        PAGE_CITY = 1,
        PAGE_POI = 3,
        PAGE_FAVOURITES = 4,
        PAGE_CONTACTS = 5,
        PAGE_COORDINATES = 6,
        PAGE_HISTORY = 7,
    };
    // Rows of the address control.
    enum Row { ROW_STREET = 0, ROW_CITY = 1, ROW_NUMBER = 2 };
    enum Command {
        CMD_DONE = 0x1CEBAC4,
        CMD_OPEN = 0x1CEBAC6,
        CMD_SELECT = 0x1CEBAC7,
        CMD_BACK = 0x1CEBAC8,
        CMD_FORMAT_DMS = 0x1CEBAC9,
        CMD_FORMAT_DM = 0x1CEBACA,
        CMD_FORMAT_D = 0x1CEBACB,
    };
    // POI search areas (command ids).
    enum PoiArea {
        AREA_ANYWHERE = 0x1CEBACC,
        AREA_EN_ROUTE = 0x1CEBACD,
        AREA_NEAREST = 0x1CEBACE, // the nearest ones, in the state filter's state
        AREA_MAP_CENTRE = 0x1CEBACF,
        AREA_NEAR_ME = 0x1CEBAD0,
        AREA_NEAR_WAYPOINT = 0x1CEBAD1, // + the area waypoint's index
    };
    static constexpr int MAX_AREA_WAYPOINTS = 4;
    static constexpr int RESULT_STEP = 20;
    // Key codes of handle_key_event.
    enum Key { KEY_UP = 3, KEY_DOWN = 4, KEY_DELETE = 5 };
    // Icons of the rows: squares of the icon strip (shown as the numbered
    // image files of the strip's id).
    static constexpr int ICON_STRIP = 0x49A70015;

    // The value behind each row of the address page's street and city lists.
    struct AddrContext {
        enum Kind { RESULT = 0, NO_RESULTS = 1, MORE = 3, CONTINUATION = 4 };
        int kind = RESULT;
        XrAddrSearchResult result;
    };
    // City, favourites and history rows.
    struct PointContext {
        // CLEAR: the history's row of a file that cannot be read; choosing
        // it clears the history.
        enum Kind { PLACE = 0, INFO = 1, MORE = 2, CLEAR = 3 };
        int kind = PLACE;
        XrCoordinate coordinate;
        int id = 0; // a favourite's id (its position in the file)
    };
    struct PoiContext {
        enum Kind { POI = 0, ALL_TYPES = 1, POI_CLASS = 2, BACK = 3, INFO = 4, MORE = 5 };
        int kind = POI;
        int class_id = -1;
        int id = 0;
        int x = 0;
        int y = 0;
    };
    struct ContactContext {
        enum Kind { CONTACT = 0, ADDRESS = 1, ADDRESS_NUMBER = 2, INFO = 3, SEARCH = 4, BACK = 5 };
        int kind = INFO;
        int contact_id = -1;
        int x = 0;
        int y = 0;
        int street_id = 0;
        int house_number = 0;
    };

    using AddrList = XrContextualListCtrl<AddrContext>;
    using PointList = XrContextualListCtrl<PointContext>;
    using PoiList = XrContextualListCtrl<PoiContext>;
    using ContactList = XrContextualListCtrl<ContactContext>;

    // type selects only the dialog's icon; centre (may be null) is the
    // reference point when there is no GPS fix.
    XrAddrDlg(const XrString& title, XrCorvanelDialogFacade::AddressDlgType type, XrEventloopBase* loop,
              XrProjection* projection, bool& chosen, XrPoint& point, XrString& name, const XrPoint* centre);
    ~XrAddrDlg() override;

    // XrDialogBase
    void create_controls() override;
    void handle_command(int id) override;
    bool handle_key_event(int key) override;
    bool handle_pointer_event(const XrPointerEvent& event) override;
    void handle_layout_change(const XrRectangle& rect) override;
    void page_changed() override;

    // XrEventHandler: the search timer fired.
    void execute(XrEventloopBase* loop, void* data) override;
    // XrEditCtrlObserver
    void edit_finished(XrEditCtrlBase* control) override;
    void text_changed(XrEditCtrlBase* control) override;
    // XrListCtrlListener: a row chosen goes to choose_item.
    void item_added(XrListItem*, int) override {}
    void item_removed(XrListItem*, int) override {}
    void item_changed(XrListItem*, int) override {}
    void item_selected(XrListItem& item, int index) override;
    void moving_started(XrListItem&, int) override {}
    void moving_stopped(XrListItem&, int) override {}
    // The providers' results.
    void matching_poi_found(XrPoiSearchResult* result) override;
    void matching_address_found(XrAddrSearchResult* result) override;
    void matching_city_found(XrCitySearchResult* result) override;
    void matching_contact_found(XrContactSearchResult* result) override;
    // Not used by this dialog: calling it is a programming error.
    virtual void busy_dismissed();

    // The page's edit was committed (the neutral edit's first notification).
    virtual void text_committed(XrEditCtrlBase* control);
    virtual int get_search_delay() { return 2; }
    virtual void update_commands();
    virtual void get_coordinate_texts(XrString& latitude, XrString& longitude);

    void handle_done_command();
    // Acts on row index of the active page's list; a place that results
    // ends the dialog when close is set.
    void choose_item(int index, bool close);
    // The active page's search or fill, now.
    void refresh_page();
    void set_list_mode(bool on);
    bool is_list_mode() const { return m_list_mode; }

    // The address page.
    void search_address();
    void clear_address_page();
    void update_number_label();
    // Whether the page holds a complete address (a street of one record
    // and a city); unless quiet, completes it: asks about a missing house
    // number and writes the caller's chosen flag, point and name. With only
    // a city chosen it searches that city for the city page (unless quiet)
    // and is true without writing a place.
    bool addrcity_ok_to_exit(bool quiet);
    // The street record of the single chosen street, or 0.
    unsigned int addrcity_get_gid() const;
    // True after the last addrcity_ok_to_exit(false) wrote a point.
    bool address_point_written() const { return m_point_written; }

    // The other pages.
    void search_cities();
    void search_pois();
    void fill_poi_categories();
    void fill_favourites_page();
    void fill_history_page();
    // Asks, then clears the history and fills its page again.
    void clear_history();
    void search_contacts(bool no_busy);

    // Whether the map and the providers offer address search and POI search.
    bool address_search_available() const;
    bool poi_search_available() const;
    // Whether the route provider has a route with waypoints.
    bool route_has_waypoints() const;
    // The providers, looked up when the dialog was made.
    const XrAddrDlgProviders& providers() const { return m_providers; }

    // Access for the platform subclass and tests.
    XrAddrCityCtrl* get_address_control() const { return m_address; }
    XrEditCtrl* get_edit(int row) const { return m_addr_edits[row]; }
    AddrList* get_street_list() const { return m_street_list; }
    AddrList* get_county_list() const { return m_city_list; }
    XrTextCtrl* get_number_caption() const { return m_addr_captions[ROW_NUMBER].get(); }
    PointList* get_city_page_list() const { return m_city_page_list; }
    XrEditCtrl* get_city_page_edit() const { return m_city_page_edit; }
    PoiList* get_poi_list() const { return m_poi_list; }
    XrEditCtrl* get_poi_edit() const { return m_poi_edit; }
    PointList* get_favourite_list() const { return m_favourite_list; }
    PointList* get_history_list() const { return m_history_list; }
    ContactList* get_contact_list() const { return m_contact_list; }
    ContactList* get_contact_address_list() const { return m_contact_address_list; }
    XrEditCtrl* get_contact_edit() const { return m_contact_edit; }
    // The contact list shown now: the contacts, or a contact's addresses.
    ContactList* get_shown_contact_list() const
    {
        return m_contact_addresses_shown ? m_contact_address_list : m_contact_list;
    }
    bool is_category_mode() const { return m_category_mode; }
    int get_poi_category() const { return m_category; }
    int get_poi_area() const { return m_poi_area; }
    void set_poi_area(int area) { m_poi_area = area; }
    bool is_contact_start_mode() const { return m_contact_start; }
    bool are_contact_addresses_shown() const { return m_contact_addresses_shown; }
    bool is_timer_armed() const { return m_timer_armed; }
    bool is_reference_known() const { return m_reference_known; }
    const XrPoint& get_reference() const { return m_reference; }
    int get_coordinate_format() const { return m_coordinate_format; }
    int get_default_command() const { return m_default_command; }
    const XrArray<XrRouteProvider::XrWaypoint>& get_area_waypoints() const { return m_area_waypoints; }
    int get_street_limit() const { return m_street_limit; }
    int get_city_limit() const { return m_city_limit; }
    int get_city_page_limit() const { return m_city_page_limit; }
    int get_poi_limit() const { return m_poi_limit; }

    // Where the kind of the chosen place goes (null: nowhere).
    void report_choice_to(XrAddressChoice* choice) { m_choice = choice; }

protected:
    // The place is taken: chosen set, point and name written (and the kind,
    // a map-point type, with its id), the place added to the history; the
    // dialog is hidden when close is set.
    void choose_place(const XrPoint& point, const XrString& name, bool close, int kind = 0, int id = 0);
    // Writes an edit's text without taking it as typing.
    void write_text(XrEditCtrlBase* edit, const XrString& text);
    void arm_timer();
    void disarm_timer();
    // Selects row 0 and queues a redraw of the list.
    static void finish_fill(XrContextualListCtrlBase* list);
    // Before the window goes: the favourites' filling stops, and their rows
    // are freed a slice at a time after it.
    void release_favourite_rows();
    // The list of the page, null for pages without one.
    XrContextualListCtrlBase* page_list(int page) const;
    void activate_list_selection(XrContextualListCtrlBase* list);

    XrString m_title;
    XrCorvanelDialogFacade::AddressDlgType m_type;
    XrEventloopBase* m_loop;
    XrProjection* m_projection;
    bool& m_chosen;
    XrPoint& m_point;
    XrString& m_name;
    XrAddressChoice* m_choice = nullptr;
    const XrAddrDlgProviders m_providers;

private:
    void add_pages();
    void setup_commands();
    void choose_address_item(int index, bool close);
    void choose_city_item(int index, bool close);
    void choose_point_item(PointList* list, int index, bool close);
    void choose_poi_item(int index, bool close);
    void choose_contact_item(int index, bool close);
    // The street search of the address page (steps 4 and 5) for text; its
    // rows go to the focused row's list.
    void search_street_rows(const XrString& text);
    // After an empty search of the focused row: the street edit's text split
    // into street and number, the streets searched again with the street part
    // into that row's list (list).
    void retry_street_search(AddrList* list);
    // The list of the address control's focused row (street or city).
    AddrList* focused_addr_list() const;
    void add_info_row(AddrList* list, int text, int subtitle, int kind);
    void move_in_list(XrContextualListCtrlBase* list, int key, bool more_row_selected);
    bool more_row_selected(XrContextualListCtrlBase* list) const;
    void layout_list(const XrRectangle& rect, XrControlBase* list, XrEditCtrlBase* edit);
    // The favourites page's next rows from m_favourite_reader; false once
    // they are all in (with the row that says why there are none, if so).
    bool add_favourite_rows();
    // The selected row's result of a street or city list, or null for none
    // or a row that is no result.
    const XrAddrSearchResult* selected_result(AddrList* list) const;
    void set_coordinate_templates();
    // The coordinates page: the edits take the templates of a format; Done
    // takes the typed place or shows the form expected.
    void set_coordinate_format(int format);
    void finish_coordinates();
    // The owner of the controls: the window deletes those added to it.
    bool window_owns_controls() const;

    bool m_timer_armed = false;
    bool m_committed = false;
    int m_writing = 0; // > 0 while the dialog writes an edit's text
    int m_poi_area = AREA_ANYWHERE;

    // Address page.
    XrAddrCityCtrl* m_address = nullptr;
    XrEditCtrl* m_addr_edits[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<XrTextCtrl> m_addr_captions[3];
    AddrList* m_street_list = nullptr;
    AddrList* m_city_list = nullptr;
    bool m_list_mode = false;
    int m_street_limit = RESULT_STEP;
    int m_city_limit = RESULT_STEP;
    int m_city_page_limit = RESULT_STEP;
    int m_poi_limit = RESULT_STEP;
    bool m_point_written = false;

    // City page.
    PointList* m_city_page_list = nullptr;
    XrEditCtrl* m_city_page_edit = nullptr;
    XrString m_city_last_text;
    int m_city_last_limit = -1;

    // POI page.
    PoiList* m_poi_list = nullptr;
    XrEditCtrl* m_poi_edit = nullptr;
    bool m_category_mode = true;
    int m_category = -1;
    int m_poi_offset = 0;
    XrString m_poi_last_text;
    int m_poi_last_area = -1;
    int m_poi_last_limit = -1;
    int m_poi_last_category = -1;

    // Favourites and history pages. The favourites' rows come a slice at a
    // time from the main loop (there may be 100,000), once a dialog: they do
    // not change while it shows.
    PointList* m_favourite_list = nullptr;
    PointList* m_history_list = nullptr;
    std::unique_ptr<XrFavouritesReader> m_favourite_reader;
    std::unique_ptr<XrSlicedWork> m_favourite_filling;
    XrString m_favourites_unreadable;
    int m_favourite_rows = 0;
    bool m_favourites_filled = false;

    // Contacts page.
    ContactList* m_contact_list = nullptr;
    ContactList* m_contact_address_list = nullptr;
    XrEditCtrl* m_contact_edit = nullptr;
    bool m_contact_start = true;
    bool m_contact_addresses_shown = false;
    XrString m_contact_saved_text;

    // Coordinates page.
    int m_coordinate_format = 0;
    XrString m_templates[6];
    XrEditCtrl* m_latitude_edit = nullptr;
    XrEditCtrl* m_longitude_edit = nullptr;
    std::unique_ptr<XrTextCtrl> m_latitude_caption;
    std::unique_ptr<XrTextCtrl> m_longitude_caption;
    XrCoordSearchCtrl* m_coordinates = nullptr;

    bool m_reference_known = false;
    XrPoint m_reference;
    XrArray<XrRouteProvider::XrWaypoint> m_area_waypoints;
    bool m_commands_created = false;
    int m_default_command = 0;
    int m_retry_count = 0;
    XrString m_saved_street_text;
    // The controls create_controls made, while the dialog keeps them.
    std::vector<std::unique_ptr<XrControlBase>> m_controls;
};
