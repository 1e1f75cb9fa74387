/*
 * Runs the address dialog as a Hildon window, tying the lists and edits of XrAddrDlg to GTK
 * widgets found by name. create_dialog() makes the window, and create_controls() binds the pages,
 * adds the contacts page and connects the signals. Static callbacks get the dialog as their data
 * pointer and pass choices on to accept() or choose_item(). Page switches, closing and the state
 * of the OK button are finished in idle callbacks, whose source ids are kept so that the
 * destructor can cancel them. While m_quiet is above zero, changes made to the combo boxes by code
 * are not taken for the user's.
 */
#include "apps/corvanel/ui/dialogs/xr_addrdlg_maemo.h"

#include "apps/corvanel/ui/dialogs/xr_addrcityctrl.h"
#include "common/container/xr_bytearray.h"
#include "common/corvanel_core/interfaces/xr_globalbusydialog.h"
#include "common/corvanel_core/interfaces/xr_historyprovider.h"
#include "common/corvanel_core/interfaces/xr_locationdetailsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/misc/xr_locale_dummy.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "common/ui/controls/xr_textctrl.h"
#include "common/ui/dialog/xr_builders.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "platform/hildon/hildon.h"

#include <gdk/gdkkeysyms.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>

namespace {

XrString text_of(int id)
{
    XrString text;
    get_translated_text(text, id);
    return text;
}

// A "?:" path as a file name.
std::string file_of(const XrString& path)
{
    return platform_path(XrPathResolver::resolve(path));
}

// Icon numbers count from 0 and file names from 1: icon 4 with the 64x64 pattern gives
// 64x64_05.png. The pattern must hold one integer conversion, and the name must fit 256
// characters.
std::string icon_file(const wchar_t* pattern, int icon)
{
    wchar_t name[256];
    std::swprintf(name, 256, pattern, icon + 1);
    return file_of(XrString(name));
}

// Notebook page -> core page id.
constexpr int PAGE_IDS[] = {XrAddrDlg::PAGE_ADDRESS,     XrAddrDlg::PAGE_CITY,   XrAddrDlg::PAGE_HISTORY,
                            XrAddrDlg::PAGE_FAVOURITES,  XrAddrDlg::PAGE_POI,    XrAddrDlg::PAGE_COORDINATES,
                            XrAddrDlgMaemo::PAGE_START,  XrAddrDlg::PAGE_CONTACTS};

// The start page's buttons: notebook page, title text, icon.
struct PageButton {
    // The key under which widget() finds the button.
    const char* name;
    // A position in the notebook, not a core page id. PAGE_IDS turns the one into the other.
    int notebook_page;
    // A message id, used for the window title once the page is opened.
    int title;
    // Counted from 0, as icon_file() expects.
    int icon;
};
// create_controls() gives each of these buttons its icon and click handler, and page_selected_cb()
// searches the table to find the page to open. A button added here must already be registered on
// the window under its name by then.
constexpr PageButton PAGE_BUTTONS[] = {
    {"address_button", XrAddrDlgMaemo::NB_ADDRESS, R_STR_POSDLG_PAGE_ADDR, 0},
    {"city_button", XrAddrDlgMaemo::NB_CITY, R_STR_POSDLG_PAGE_CITY, 1},
    {"history_button", XrAddrDlgMaemo::NB_HISTORY, R_STR_POSDLG_PAGE_HIST, 10},
    {"favourites_button", XrAddrDlgMaemo::NB_FAVOURITES, R_STR_POSDLG_PAGE_FAV, 11},
    {"poi_button", XrAddrDlgMaemo::NB_POI, R_STR_POSDLG_PAGE_POI, 18},
    {"coordinates_button", XrAddrDlgMaemo::NB_COORDINATES, R_STR_POSDLG_PAGE_COORD, 7},
    {"contacts_button", XrAddrDlgMaemo::NB_CONTACTS, R_STR_POSDLG_PAGE_CONTACTS, 4},
};

// The match is exact, and each half of the country is known under both word orders. state_text()
// uses it to speak of states.
bool is_usa(const XrString& map)
{
    for (const wchar_t* name : {L"USA East", L"USA West", L"East USA", L"West USA"})
        if (map == name)
            return true;
    return false;
}

} // namespace

XrAddrDlgMaemo::XrAddrDlgMaemo(const XrString& title, XrCorvanelDialogFacade::AddressDlgType type,
                               XrEventloopBase* loop, XrProjection* projection, bool& chosen, XrPoint& point,
                               XrString& name, const XrPoint* centre)
    : XrAddrDlg(title, type, loop, projection, chosen, point, name, centre), m_dialog_type(type), m_where_codes(8)
{
}

// Pending idle callbacks are cancelled first, because they hold a bare pointer to this dialog and
// would run after it is gone.
XrAddrDlgMaemo::~XrAddrDlgMaemo()
{
    // This id uses -1 for none, while the two below use 0.
    if (m_ok_update_source != -1)
        g_source_remove(static_cast<guint>(m_ok_update_source));
    for (guint source : {m_switched_source, m_close_source})
        if (source != 0)
            g_source_remove(source);
    // The window goes first, with the controls it holds, while the dialog
    // is whole; none of its signals reaches the dialog any more.
    for (const auto& [instance, id] : m_handlers)
        g_signal_handler_disconnect(instance, id);
    release_favourite_rows();
    release_impl();
    m_widget = nullptr;
}

const char* XrAddrDlgMaemo::help_topic(int type)
{
    return type == XrCorvanelDialogFacade::ADDRESS_START ? "Applications_maps_findlocation"
                                                         : "Applications_maps_findroute";
}

// m_widget is set before anything else, since widget() starts each lookup from it.
void XrAddrDlgMaemo::create_dialog(int mode)
{
    m_widget = create_address_dlg();
    // Being transient for the map window keeps the dialog above it. Without a top-level window
    // this step is skipped.
    if (GtkWidget* top = XrMapWindow::get_toplevel())
        gtk_window_set_transient_for(GTK_WINDOW(m_widget), GTK_WINDOW(top));
    hildon_help_dialog_help_enable(GTK_DIALOG(m_widget), help_topic(m_dialog_type), m_osso);
    XrDialogBase::construct(m_widget);
    set_display_mode(mode);
    show(true);
}

// Widgets made in code are stored as data on m_widget under a name, which lets them be found here
// like those of the built window.
GtkWidget* XrAddrDlgMaemo::widget(const char* name) const
{
    return XrMaemoCommon::lookup_widget(m_widget, name);
}

// Connects with this dialog as the data pointer and records the handler id for the destructor.
// Signals that carry the dialog should go through here, or they could fire after it is destroyed.
// The instance has to exist until the destructor disconnects it.
void XrAddrDlgMaemo::connect(gpointer instance, const char* signal, GCallback callback)
{
    m_handlers.emplace_back(instance, g_signal_connect(instance, signal, callback, this));
}

int XrAddrDlgMaemo::get_active_page_id()
{
    const int page = gtk_notebook_get_current_page(GTK_NOTEBOOK(widget("notebook")));
    // GTK gives -1 for a notebook without pages, which must not be used as an index. The upper
    // bound follows the size of PAGE_IDS, so the table has to grow with the notebook.
    XR_ASSERT_MSG(page >= 0 && page < static_cast<int>(sizeof PAGE_IDS / sizeof PAGE_IDS[0]), "false");
    return PAGE_IDS[page];
}

// ------------------------------------------------------------- building

void XrAddrDlgMaemo::create_controls()
{
    // The busy dialog stays up until this method returns, when the pointer deletes it.
    const std::unique_ptr<XrBusyDlg> busy(XrBusyDlg::create(text_of(R_STR_LOADING), text_of(R_STR_LOADING), nullptr));
    XrAddrDlg::create_controls();
    // The buttons have to be registered before set_texts() runs, because its table labels them by
    // name.
    create_buttons();
    XrMaemoCommon::set_dialog_title(m_widget, m_title, true);
    set_texts();
    create_state_filter("statefilter_placeholder_city", "citysearch_ctrl", "filter_select_city");
    create_state_filter("statefilter_placeholder", "vbuttonbox9", "filter_select");
    // Asked once and passed on, so that the lists, the button and the entries agree on whether
    // addresses can be searched.
    const bool addresses = address_search_available();
    bind_lists(addresses);
    if (poi_search_available())
        bind_poi_page();

    connect(widget("notebook"), "switch-page", G_CALLBACK(&page_switched_cb));
    connect(m_widget, "response", G_CALLBACK(&response_cb));
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(widget("notebook")), FALSE);

    // This comes before the loop over PAGE_BUTTONS, which looks up the contacts button made here.
    add_contacts_page();
    for (const PageButton& b : PAGE_BUTTONS)
        setup_page_button(b.name, b.icon);
    // A page whose search is not available keeps its button, greyed out, so the start page has the
    // same layout on each map.
    gtk_widget_set_sensitive(widget("address_button"), addresses);
    gtk_widget_set_sensitive(widget("poi_button"), poi_search_available());
    bind_entries(addresses);
    make_caption_rows();

    // Row 0 is the positive direction, N or E. get_coordinate_texts() depends on that order.
    XrMaemoCommon::combo_append_text(m_widget, "lat_options", XrString(L"N"));
    XrMaemoCommon::combo_append_text(m_widget, "lat_options", XrString(L"S"));
    XrMaemoCommon::combo_append_text(m_widget, "lon_options", XrString(L"E"));
    XrMaemoCommon::combo_append_text(m_widget, "lon_options", XrString(L"W"));
    XrMaemoCommon::set_combo_active(m_widget, "lat_options", 0);
    XrMaemoCommon::set_combo_active(m_widget, "lon_options", 0);

    refresh_page();
    schedule_ok_update();
}

// Makes the three buttons and registers them on the window by name. The reference counting differs
// between placed and unplaced buttons, but in both cases the window's data ends up owning exactly
// one reference.
void XrAddrDlgMaemo::create_buttons()
{
    // OK and Cancel in the action area; Back is not placed.
    const struct {
        // The name for widget(), also used by set_texts() to replace the label with a translated
        // one.
        const char* name;
        const char* label;
        bool placed;
        GCallback clicked;
    } buttons[] = {{"ok_button", "ok", true, G_CALLBACK(&ok_clicked_cb)},
                   {"cancel_button", "cancel", true, G_CALLBACK(&cancel_clicked_cb)},
                   {"back_button", "back", false, G_CALLBACK(&back_clicked_cb)}};
    for (const auto& b : buttons) {
        GtkWidget* button = gtk_button_new_with_label(b.label);
        gtk_widget_show(button);
        // Packing lets the action area take over the floating reference, so a second one is added
        // for the window's data. An unplaced button has no parent, and sinking its floating
        // reference gives the data its one.
        if (b.placed) {
            gtk_box_pack_start(GTK_BOX(GTK_DIALOG(m_widget)->action_area), button, FALSE, FALSE, 0);
            g_object_ref(button);
        } else {
            g_object_ref_sink(button);
        }
        // The window's data holds the reference taken above.
        g_object_set_data_full(G_OBJECT(m_widget), b.name, button, g_object_unref);
        connect(button, "clicked", b.clicked);
    }
    // GTK may be set to hide images on buttons, and the start page's buttons carry icons. This
    // changes the setting for the whole application, not just this window.
    g_object_set(gtk_settings_get_default(), "gtk-button-images", TRUE, nullptr);
    // OK stays off until update_ok_button() finds something that can be accepted.
    gtk_widget_set_sensitive(widget("ok_button"), FALSE);
}

void XrAddrDlgMaemo::set_texts()
{
    // Labels carry 0 in the last column and buttons 1. The contacts button is not in the table
    // because add_contacts_page() creates it with its translated text.
    const XrMaemoCommon::ItemText texts[] = {
        {"street_label", R_STR_POSDLG_STREET, 0},        {"county_label", R_STR_POSDLG_CITY_OR_POSTAL, 0},
        {"number_label", R_STR_POSDLG_NUMBER, 0},        {"city_label", R_STR_POSDLG_PAGE_CITY, 0},
        {"poi_label_search", R_STR_SEARCH, 0},           {"poi_label_where", R_STR_DISTANCE, 0},
        {"poi_label_category", R_STR_POSDLG_POITYPE, 0}, {"address_button", R_STR_POSDLG_PAGE_ADDR, 1},
        {"city_button", R_STR_POSDLG_PAGE_CITY, 1},      {"history_button", R_STR_POSDLG_PAGE_HIST, 1},
        {"favourites_button", R_STR_POSDLG_PAGE_FAV, 1}, {"poi_button", R_STR_POSDLG_PAGE_POI, 1},
        {"coordinates_button", R_STR_POSDLG_PAGE_COORD, 1}, {"ok_button", R_STR_DLG_OK, 1},
        {"cancel_button", R_STR_DLG_CANCEL, 1},          {"back_button", R_STR_DLG_BACK, 1},
        {"street_list_button", R_STR_DLG_BACK, 1},       {"city_list_button", R_STR_DLG_BACK, 1},
    };
    XrMaemoCommon::set_item_texts(m_widget, texts, static_cast<int>(sizeof texts / sizeof texts[0]));
}

void XrAddrDlgMaemo::bind_lists(bool addresses)
{
    // The city page depends on the address search, so without it the list and edit get no native
    // widgets. History and favourites are bound either way.
    if (addresses) {
        bind_list(get_city_page_list(), "city_list");
        get_city_page_edit()->set_native_control(widget("city_text"));
    }
    for (const char* scrolled : {"scrolledwindow3", "scrolledwindow4", "scrolledwindow5", "scrolledwindow6"})
        hildon_helper_set_thumb_scrollbar(widget(scrolled), TRUE);
    bind_list(get_history_list(), "history_list");
    bind_list(get_favourite_list(), "favourite_list");
}

// Binds the POI list and edit, then fills the combo of places to search around. Each row is added
// through add_where_row(), which records its area code, so the order of the calls decides the
// order of the rows.
void XrAddrDlgMaemo::bind_poi_page()
{
    bind_list(get_poi_list(), "poi_list");
    get_poi_edit()->set_native_control(widget("poi_text"));
    connect(widget("poisearch_combobox"), "changed", G_CALLBACK(&poi_where_changed_cb));
    // Where to look: near the map's cursor, along the route, near a
    // recent place, in the chosen state, anywhere.
    std::wstring cursor(text_of(R_MENU_VIEW_CURSOR).c_str());
    // The cursor's menu text is put inside a phrase, so it is lowered. German keeps its capital
    // because it writes nouns that way.
    if (std::strcmp(get_locale_name(), "de_DE") != 0)
        for (wchar_t& c : cursor)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    const std::wstring near(text_of(R_STR_POSDLG_NEAR).c_str());
    std::wstring near_cursor = near + L" " + cursor;
    auto* details = providers().details;
    auto* view = providers().views;
    XrLocationDetails place;
    // When the map's centre has a known place, its text is added after a colon. Otherwise the row
    // says just that it is near the cursor.
    if (details != nullptr && view != nullptr && details->get_details(view->get_center_coordinate(), place) &&
        !place.text.is_empty())
        near_cursor += L": " + std::wstring(place.text.c_str());
    // Added first so that it is row 0, the row that is selected at the start and fallen back on in
    // refresh_poi_state_row().
    add_where_row(XrString(near_cursor.c_str()), AREA_MAP_CENTRE);
    if (route_has_waypoints())
        add_where_row(text_of(R_STR_POSDLG_EN_ROUTE), AREA_EN_ROUTE);
    // The waypoint's index is folded into the area code: the third one gets AREA_NEAR_WAYPOINT +
    // 2. MAX_AREA_WAYPOINTS bounds how far these codes reach.
    for (int i = 0; i < get_area_waypoints().get_num_items() && i < MAX_AREA_WAYPOINTS; ++i)
        add_where_row(XrString((near + L" " + get_area_waypoints().get_item_ptr(i)->name.c_str()).c_str()),
                      AREA_NEAR_WAYPOINT + i);
    refresh_poi_state_row();
    add_where_row(text_of(R_STR_POSDLG_POI_ANYWHERE), AREA_ANYWHERE);
    gtk_combo_box_set_active(GTK_COMBO_BOX(widget("poisearch_combobox")), 0);
}

// Makes the entries answer to the keyboard. The three address rows get key and focus handlers of
// their own, as they share lists with the address control, while the plain entries just need Enter
// to act like OK.
void XrAddrDlgMaemo::bind_entries(bool addresses)
{
    if (addresses) {
        get_number_caption()->set_native_control(widget("number_label"));
        get_address_control()->attach_widgets(this);
        for (int row = ROW_STREET; row <= ROW_NUMBER; ++row) {
            // The same control pointer is compared with the focused widget in entry_focused_cb()
            // to tell which row it belongs to.
            GtkWidget* entry = static_cast<GtkWidget*>(get_edit(row)->get_control());
            connect(entry, "key-press-event", G_CALLBACK(&entry_key_cb));
            connect(entry, "focus-in-event", G_CALLBACK(&entry_focused_cb));
        }
    }
    gtk_notebook_set_current_page(GTK_NOTEBOOK(widget("notebook")), NB_START);
    for (const char* name : {"lat_h", "lat_min", "lat_sec", "lon_h", "lon_min", "lon_sec"}) {
        hildon_gtk_entry_set_input_mode(GTK_ENTRY(widget(name)), HILDON_GTK_INPUT_MODE_NUMERIC);
        // Room for decimals (degrees or minutes with a fraction), and
        // narrow enough for the page to fit the screen.
        gtk_entry_set_max_length(GTK_ENTRY(widget(name)), 10);
        gtk_entry_set_width_chars(GTK_ENTRY(widget(name)), 5);
        connect(widget(name), "activate", G_CALLBACK(&activate_cb));
    }
    for (const char* name : {"city_text", "poi_text"})
        connect(widget(name), "activate", G_CALLBACK(&activate_cb));
}

// Each call puts its row at the top of the page, so the rows are made from the bottom up. The
// address page is built as city, number, street and reads street, number, city. Likewise longitude
// is made before latitude.
void XrAddrDlgMaemo::make_caption_rows()
{
    // One size group gives its captions a common width. The address and city pages share the
    // first, the coordinates page has the second and the POI page the third.
    GtkSizeGroup* groups[3] = {gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL),
                               gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL),
                               gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL)};
    make_caption_row("city_row", "address_page", "city_control", R_STR_POSDLG_CITY_OR_POSTAL, 1, groups[0]);
    // Hidden after the row is made, because make_caption_row() ends by showing everything inside
    // the caption.
    gtk_widget_hide(widget("city_list_button"));
    make_caption_row("number_row", "address_page", "number_control", R_STR_POSDLG_NUMBER, 2, groups[0]);
    gtk_widget_hide(widget("dummy_button"));
    make_caption_row("address_row", "address_page", "street_control", R_STR_POSDLG_STREET, 0, groups[0]);
    make_caption_row("city_box2", "city_page", "citysearch_ctrl", R_STR_POSDLG_PAGE_CITY, 1, groups[0]);
    make_caption_row("lon_row", "coordinates_page", "lon_control", R_STR_POSDLG_LON_LABEL, 8, groups[1]);
    make_caption_row("lat_row", "coordinates_page", "lat_control", R_STR_POSDLG_LAT_LABEL, 9, groups[1]);
    make_caption_row("poi_category_row", "poi_page", "category_control", R_STR_POSDLG_POITYPE, -1, groups[2]);
    make_caption_row("poi_where_row", "poi_page", "where_control", R_STR_DISTANCE, -1, groups[2]);
    make_caption_row("poi_search_row", "poi_page", "search_control", R_STR_SEARCH, -1, groups[2]);
    // The category list takes the page's free height: more than one of its
    // rows can be seen.
    gtk_box_set_child_packing(GTK_BOX(widget("poi_page")), widget("poi_category_row"), TRUE, TRUE, 10, GTK_PACK_START);
    // The widgets in a size group hold references to it, so the ones taken at creation can go.
    for (GtkSizeGroup* group : groups)
        g_object_unref(group);
    // The number row's caption shows the chosen street's range.
    connect(widget("number_label"), "notify::label", G_CALLBACK(&number_caption_changed_cb));
}

// Ties a core list to a tree view of the window. Activating a row chooses it at once, while a
// change of selection merely leads to a new look at the OK button.
void XrAddrDlgMaemo::bind_list(XrContextualListCtrlBase* list, const char* view)
{
    XrContextualListWidgets widgets;
    widgets.tree_view = widget(view);
    list->set_native_control(&widgets);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(widgets.tree_view), FALSE);
    connect(widgets.tree_view, "row-activated", G_CALLBACK(&list_row_activated_cb));
    // The selection is an object of its own beside the view, and it is the one that emits this
    // signal.
    connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(widgets.tree_view)), "changed",
            G_CALLBACK(&selection_changed_cb));
}

// Picks the message id that suits the map's word for its regions: states, provinces or, for other
// maps and when there is no map provider, regions.
int XrAddrDlgMaemo::state_text(int usa, int canada, int other) const
{
    auto* maps = providers().maps;
    const XrString map = maps != nullptr ? maps->get_map_name() : XrString();
    return is_usa(map) ? usa : map == L"Canada-Alaska" ? canada : other;
}

// Gives the combo row that matches the provider's filter. Row 0 stands for no filter, so a name at
// index i is row 1 + i: the third name, index 2, is row 3.
int XrAddrDlgMaemo::state_filter_row() const
{
    auto* search = providers().addresses;
    XrString filter;
    if (search == nullptr || !search->get_upper_county_filter(filter))
        return 0;
    XrArray<XrString>* names = search->get_upper_counties();
    for (int i = 0; names != nullptr && i < names->get_num_items(); ++i)
        if (*names->get_item_ptr(i) == filter)
            return 1 + i;
    return 1;
}

// Puts a combo in the place of a placeholder and registers it under the given name. Maps without
// country names get none, and the name then leads to nothing.
void XrAddrDlgMaemo::create_state_filter(const char* placeholder, const char* box, const char* name)
{
    gtk_widget_destroy(widget(placeholder));
    GtkWidget* combo = gtk_combo_box_new_text();
    // Registered before it is filled, because combo_append_text() finds the combo by this name.
    g_object_set_data_full(G_OBJECT(m_widget), name, g_object_ref(combo), g_object_unref);
    gtk_box_pack_start(GTK_BOX(widget(box)), combo, TRUE, TRUE, 5);
    auto* maps = providers().maps;
    auto* search = providers().addresses;
    if (maps == nullptr || search == nullptr || !maps->are_country_names_included()) {
        // No state filter on this map: the page has none.
        gtk_widget_destroy(combo);
        // Clearing the entry drops the reference that was stored with it, and sync_state_filters()
        // skips a name without a widget.
        g_object_set_data(G_OBJECT(m_widget), name, nullptr);
        return;
    }
    ++m_quiet;
    XrMaemoCommon::combo_append_text(m_widget, name,
                                     text_of(state_text(R_STR_STATEFILTER_ALL_STATES, R_STR_STATEFILTER_ALL_PROVINCES,
                                                        R_STR_STATEFILTER_ALL_REGIONS)));
    XrArray<XrString>* names = search->get_upper_counties();
    for (int i = 0; names != nullptr && i < names->get_num_items(); ++i)
        XrMaemoCommon::combo_append_text(m_widget, name, *names->get_item_ptr(i));
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), state_filter_row());
    --m_quiet;
    // Connected after the rows and the active one are in place, so that filling the combo does not
    // touch the filter.
    connect(combo, "changed", G_CALLBACK(&state_filter_changed_cb));
    gtk_widget_show(combo);
}

// The address and city pages each have a combo for the one filter held by the address provider.
// Setting both from the provider carries over a choice made on the other page, and m_quiet keeps
// this from being written back as a new choice.
void XrAddrDlgMaemo::sync_state_filters()
{
    ++m_quiet;
    for (const char* name : {"filter_select", "filter_select_city"})
        if (auto* combo = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(m_widget), name)))
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), state_filter_row());
    --m_quiet;
}

void XrAddrDlgMaemo::state_filter_changed_cb(GtkComboBox* combo, gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    auto* search = self->providers().addresses;
    if (self->m_quiet > 0 || search == nullptr)
        return;
    const int row = gtk_combo_box_get_active(combo);
    // Row 0 is the entry for all regions, and -1 means no active row. Both clear the filter.
    if (row <= 0) {
        search->clear_upper_county_filter();
        std::fprintf(stderr, "kestrova-navigator: address dialog: state filter cleared\n");
        return;
    }
    // GTK returns a newly allocated string, which is freed below. It can be null, hence the test
    // in the log line.
    gchar* text = gtk_combo_box_get_active_text(combo);
    search->set_upper_county_filter(XrMaemoCommon::from_utf8(text));
    std::fprintf(stderr, "kestrova-navigator: address dialog: state filter \"%s\"\n", text != nullptr ? text : "");
    g_free(text);
}

// Row i of the combo and entry i of m_where_codes belong together. Adding rows through this method
// keeps the two in step, and poi_where_changed_cb() relies on it.
void XrAddrDlgMaemo::add_where_row(const XrString& text, int code)
{
    ++m_quiet;
    XrMaemoCommon::combo_append_text(m_widget, "poisearch_combobox", text);
    m_where_codes.append(code);
    --m_quiet;
}

// Rebuilds the row for the chosen state, which may have changed on another page. The new row is
// appended, so after the first fill it comes after the row for anywhere. Areas must therefore be
// looked up in m_where_codes, not by a fixed position.
void XrAddrDlgMaemo::refresh_poi_state_row()
{
    GtkComboBox* combo = GTK_COMBO_BOX(widget("poisearch_combobox"));
    // Moves to row 0 before the quiet section, so that if the state row was active the change
    // handler still runs and the search area no longer refers to the removed row.
    gtk_combo_box_set_active(combo, 0);
    ++m_quiet;
    // Goes from the end, so removing an entry does not shift those still to be visited. The combo
    // row and its code are removed at the same index.
    for (int i = m_where_codes.get_num_items() - 1; i >= 0; --i)
        if (*m_where_codes.get_item_ptr(i) == AREA_NEAREST) {
            gtk_combo_box_remove_text(combo, i);
            m_where_codes.remove_item(i);
        }
    --m_quiet;
    gtk_combo_box_set_active(combo, 0);
    XrString state;
    auto* search = providers().addresses;
    // No row is added when there is no filter, so the state can be chosen as an area just while
    // one is set.
    if (search != nullptr && search->get_upper_county_filter(state) && !state.is_empty()) {
        std::wstring text(
            text_of(state_text(R_STR_STATEFILTER_STATE, R_STR_STATEFILTER_PROVINCE, R_STR_STATEFILTER_REGION)).c_str());
        text += L": ";
        text += state.c_str();
        add_where_row(XrString(text.c_str()), AREA_NEAREST);
    }
}

void XrAddrDlgMaemo::setup_page_button(const char* name, int icon)
{
    GtkWidget* button = widget(name);
    // The contacts button, in the lower third row, has the small icon
    // beside its label.
    const bool small = std::strcmp(name, "contacts_button") == 0;
    GtkWidget* image = gtk_image_new_from_file(
        icon_file(small ? L"?:/kestrova/images/64x64_%02d.png" : L"?:/kestrova/images/96x96_%02d.png", icon).c_str());
    gtk_button_set_image(GTK_BUTTON(button), image);
    gtk_button_set_image_position(GTK_BUTTON(button), small ? GTK_POS_LEFT : GTK_POS_TOP);
    connect(button, "clicked", G_CALLBACK(&page_selected_cb));
}

// Moves a control out of its built row into a new Hildon caption at the top of the page. A
// negative icon gives a caption without one. The old row is hidden, not destroyed, so other
// widgets in it can still be used.
void XrAddrDlgMaemo::make_caption_row(const char* row, const char* page, const char* control, int text, int icon,
                                      GtkSizeGroup* group)
{
    GtkWidget* old_row = widget(row);
    GtkWidget* content = widget(control);
    // Removing the control from its parent drops the parent's reference, which could destroy it.
    // This one keeps it alive until the caption has taken it over.
    g_object_ref(content);
    gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(content)), content);
    GtkWidget* caption = hildon_caption_new(group, xr_utf8(text_of(text)).c_str(), content, nullptr,
                                            HILDON_CAPTION_MANDATORY);
    // The caption takes the old row's name, so later calls such as widget("number_row") find the
    // caption. That is why old_row is looked up beforehand.
    g_object_set_data_full(G_OBJECT(m_widget), row, g_object_ref(caption), g_object_unref);
    if (icon >= 0) {
        GtkWidget* image = gtk_image_new_from_file(icon_file(L"?:/kestrova/images/64x64_%02d.png", icon).c_str());
        hildon_caption_set_icon_image(caption, image);
        hildon_caption_set_icon_position(caption, HILDON_CAPTION_POSITION_LEFT);
    }
    GtkWidget* box = widget(page);
    gtk_box_pack_start(GTK_BOX(box), caption, FALSE, FALSE, 10);
    gtk_box_reorder_child(GTK_BOX(box), caption, 0);
    gtk_widget_show_all(caption);
    gtk_widget_hide(old_row);
    g_object_unref(content);
}

// The label itself sits outside the visible caption, so each change of its text is copied to the
// caption.
void XrAddrDlgMaemo::number_caption_changed_cb(GObject* label, GParamSpec*, gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    hildon_caption_set_label(self->widget("number_row"), gtk_label_get_text(GTK_LABEL(label)));
}

// Builds in code what the other pages get from the built window: the widgets, their names, the
// bindings and the button that opens the page.
void XrAddrDlgMaemo::add_contacts_page()
{
    // A page like the city page: the search text above the lists (the
    // contacts, or one contact's addresses).
    GtkWidget* page = gtk_vbox_new(FALSE, 0);
    GtkWidget* entry = gtk_entry_new();
    GtkWidget* caption = hildon_caption_new(nullptr, xr_utf8(text_of(R_STR_POSDLG_PAGE_CONTACTS)).c_str(), entry,
                                            nullptr, HILDON_CAPTION_MANDATORY);
    hildon_caption_set_icon_image(
        caption, gtk_image_new_from_file(icon_file(L"?:/kestrova/images/64x64_%02d.png", 4).c_str()));
    hildon_caption_set_icon_position(caption, HILDON_CAPTION_POSITION_LEFT);
    gtk_box_pack_start(GTK_BOX(page), caption, FALSE, FALSE, 10);
    gtk_box_pack_start(GTK_BOX(page), gtk_hseparator_new(), FALSE, TRUE, 5);
    std::vector<std::pair<const char*, GtkWidget*>> names = {
        {"contacts_page", page}, {"contact_text", entry}, {"contacts_caption", caption}};
    // Both lists are packed in the same page, each in its own scrolled window. show_contact_list()
    // decides which one is visible.
    for (const char* list : {"contact_list", "contact_address_list"}) {
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        hildon_helper_set_thumb_scrollbar(scrolled, TRUE);
        GtkWidget* view = gtk_tree_view_new();
        gtk_container_add(GTK_CONTAINER(scrolled), view);
        gtk_box_pack_start(GTK_BOX(page), scrolled, TRUE, TRUE, 0);
        names.emplace_back(list, view);
    }
    gtk_widget_show_all(page);
    // Appended at the end of the notebook, which is where PAGE_IDS has PAGE_CONTACTS.
    gtk_notebook_append_page(GTK_NOTEBOOK(widget("notebook")), page, nullptr);
    // The names have to be stored before bind_list() is called below, as it finds its view through
    // widget().
    for (const auto& name : names)
        g_object_set_data_full(G_OBJECT(m_widget), name.first, g_object_ref(name.second), g_object_unref);
    get_contact_edit()->set_native_control(entry);
    connect(entry, "activate", G_CALLBACK(&activate_cb));
    bind_list(get_contact_list(), "contact_list");
    bind_list(get_contact_address_list(), "contact_address_list");
    show_contact_list();

    // The start page gains a third, lower row with the contacts button in
    // its middle cell.
    GtkWidget* table = widget("table8");
    // In a homogeneous table all rows have the same height, and the third would not be lower than
    // the others.
    gtk_table_set_homogeneous(GTK_TABLE(table), FALSE);
    gtk_table_resize(GTK_TABLE(table), 3, 3);
    GtkWidget* button = gtk_button_new_with_label(xr_utf8(text_of(R_STR_POSDLG_PAGE_CONTACTS)).c_str());
    // The numbers are left, right, top and bottom edges: column 1 to 2 and row 2 to 3, the middle
    // of the last row.
    gtk_table_attach(GTK_TABLE(table), button, 1, 2, 2, 3, GTK_FILL, GTK_FILL, 0, 0);
    gtk_widget_show(button);
    g_object_set_data_full(G_OBJECT(m_widget), "contacts_button", g_object_ref(button), g_object_unref);
}

// Shows the list that matches the core's state. Call it after whatever may have moved between
// contacts and addresses, such as choosing a row or returning to the page.
void XrAddrDlgMaemo::show_contact_list()
{
    const bool addresses = are_contact_addresses_shown();
    // The parent is the scrolled window. Hiding the view alone would leave an empty frame taking
    // up half of the page.
    GtkWidget* shown = gtk_widget_get_parent(widget(addresses ? "contact_address_list" : "contact_list"));
    GtkWidget* hidden = gtk_widget_get_parent(widget(addresses ? "contact_list" : "contact_address_list"));
    gtk_widget_hide(hidden);
    gtk_widget_show(shown);
    schedule_ok_update();
}

// ------------------------------------------------------------- pages

void XrAddrDlgMaemo::set_title_text(int text)
{
    XrMaemoCommon::set_window_title(m_widget, text_of(text));
}

// Changing the page sets off page_switched_cb(), so callers need not refresh anything themselves.
void XrAddrDlgMaemo::show_page(int page)
{
    gtk_notebook_set_current_page(GTK_NOTEBOOK(widget("notebook")), page);
}

gboolean XrAddrDlgMaemo::page_selected_cb(GtkButton* button, gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    // The address page is handled apart from the table, since its list buttons must be relabelled
    // and hidden and the street entry focused.
    if (GTK_WIDGET(button) == self->widget("address_button")) {
        XrMaemoCommon::set_button_label(self->m_widget, "street_list_button", text_of(R_STR_DLG_BACK));
        self->show_page(NB_ADDRESS);
        gtk_widget_hide(self->widget("city_list_button"));
        gtk_widget_hide(self->widget("street_list_button"));
        self->set_title_text(R_STR_POSDLG_PAGE_ADDR);
        gtk_widget_grab_focus(self->widget("street_text"));
        return TRUE;
    }
    for (const PageButton& b : PAGE_BUTTONS)
        if (GTK_WIDGET(button) == self->widget(b.name)) {
            self->set_title_text(b.title);
            self->show_page(b.notebook_page);
            return TRUE;
        }
    XR_ASSERT_MSG(false, "false");
    return TRUE;
}

// Prepares the page that is about to show. GTK can emit this signal while the old page is still
// the current one, so the code here goes by number and leaves work that asks for the active page
// to an idle callback.
void XrAddrDlgMaemo::page_switched_cb(GtkNotebook*, gpointer, guint number, gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    if (self->address_search_available() && self->get_address_control() != nullptr) {
        XrAddrCityCtrl* address = self->get_address_control();
        // Leaving or entering a page closes the address page's open list and clears its focused
        // list and edit, so no half-typed search is left over.
        address->collapse();
        if (XrListCtrlBase* list = address->get_focused_list())
            list->remove_all_items();
        if (XrEditCtrlBase* edit = address->get_focused_edit())
            self->write_text(edit, XrString());
    }
    auto* maps = self->providers().maps;
    if ((number == NB_ADDRESS || number == NB_CITY) && maps != nullptr && maps->are_country_names_included())
        self->sync_state_filters();
    if (number == NB_POI && self->poi_search_available())
        self->refresh_poi_state_row();
    // Several switches in a row share one pending callback, which looks at the page that is
    // current when it runs.
    if (self->m_switched_source == 0)
        self->m_switched_source = g_idle_add(&page_switched_idle_cb, self);
}

gboolean XrAddrDlgMaemo::page_switched_idle_cb(gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    // Returning FALSE removes the source, so its id is forgotten here. Otherwise the destructor
    // would try to remove it again.
    self->m_switched_source = 0;
    const int page = self->get_active_page();
    if (page == PAGE_START)
        gtk_widget_set_sensitive(self->widget("ok_button"), FALSE);
    gtk_widget_set_sensitive(self->widget("back_button"), page != PAGE_START);
    // The core is told of the new page before the contact list is shown, so show_contact_list()
    // sees the state it leaves.
    self->page_changed();
    if (page == PAGE_CONTACTS)
        self->show_contact_list();
    // Typing goes to the page's search field.
    const char* field = page == PAGE_CITY       ? "city_text"
                        : page == PAGE_POI      ? "poi_text"
                        : page == PAGE_CONTACTS ? "contact_text"
                        : page == PAGE_COORDINATES ? "lat_h"
                                                : nullptr;
    if (field != nullptr)
        gtk_widget_grab_focus(self->widget(field));
    return FALSE;
}

// Nothing is done here, because the button handlers settle the result before they send a response.
void XrAddrDlgMaemo::response_cb(GtkDialog*, gint, gpointer) {}

void XrAddrDlgMaemo::back_clicked_cb(GtkButton*, gpointer data)
{
    static_cast<XrAddrDlgMaemo*>(data)->show_page(NB_START);
}

// Works in two steps: from a page it returns to the start page and restores the title, and from
// the start page it closes the dialog. A second press while closing is pending adds no further
// callback.
void XrAddrDlgMaemo::cancel_clicked_cb(GtkButton*, gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    if (self->get_active_page() != PAGE_START) {
        self->set_title_text(R_STR_POSDLG_TITLE_LOCATION);
        self->show_page(NB_START);
        return;
    }
    if (self->m_close_source == 0)
        self->m_close_source = g_idle_add(&close_idle_cb, self);
}

gboolean XrAddrDlgMaemo::close_idle_cb(gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    self->m_close_source = 0;
    // Cleared before the response goes out, so that the result already reads as not chosen when
    // the dialog ends.
    self->m_chosen = false;
    gtk_dialog_response(GTK_DIALOG(self->m_widget), GTK_RESPONSE_CANCEL);
    return FALSE;
}

// GTK gives the row as a path such as "3". The lists are flat, so its first number is the index
// that choose_item() expects.
void XrAddrDlgMaemo::list_row_activated_cb(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    gchar* text = gtk_tree_path_to_string(path);
    const int index = std::atoi(text);
    g_free(text);
    self->choose_item(index, true);
    // Choosing a row may end the dialog, hence the test of m_widget. On the contacts page it may
    // instead have switched to the addresses or back, which show_contact_list() makes visible.
    if (self->m_widget != nullptr && self->get_active_page() == PAGE_CONTACTS)
        self->show_contact_list();
}

void XrAddrDlgMaemo::selection_changed_cb(GtkTreeSelection*, gpointer data)
{
    static_cast<XrAddrDlgMaemo*>(data)->schedule_ok_update();
}

void XrAddrDlgMaemo::poi_where_changed_cb(GtkComboBox* combo, gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    const int at = gtk_combo_box_get_active(combo);
    // Ignores changes made by code and the moment when no row is active. The upper bound guards
    // against a combo row that has no code yet, since add_where_row() appends the text first.
    if (self->m_quiet > 0 || at < 0 || at >= self->m_where_codes.get_num_items())
        return;
    const int area = *self->m_where_codes.get_item_ptr(at);
    // Choosing the same area again starts no new search.
    if (area == self->get_poi_area())
        return;
    self->set_poi_area(area);
    const char* where = area == AREA_EN_ROUTE     ? "along the route"
                        : area == AREA_NEAREST    ? "in the state"
                        : area == AREA_ANYWHERE   ? "anywhere"
                        : area == AREA_MAP_CENTRE ? "near the cursor"
                                                  : "near a recent place";
    std::fprintf(stderr, "kestrova-navigator: address dialog: POIs %s\n", where);
    // A new area matters at once when POIs are listed. While categories are shown or another page
    // is open, the stored area is enough.
    if (self->get_active_page() == PAGE_POI && !self->is_category_mode())
        self->refresh_page();
}

// ------------------------------------------------------------- OK and the result

void XrAddrDlgMaemo::schedule_ok_update()
{
    // Many signals can ask for an update in one go, and they share a single idle callback. With no
    // window there is nothing to update.
    if (m_ok_update_source == -1 && m_widget != nullptr)
        m_ok_update_source = static_cast<int>(g_idle_add(&update_ok_button_cb, this));
}

gboolean XrAddrDlgMaemo::update_ok_button_cb(gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    // Reset before the work, so a request made during the update can schedule another one.
    self->m_ok_update_source = -1;
    return self->update_ok_button();
}

// Decides from the active page and its selection whether OK can be pressed. It returns false so
// that the idle source calling it is removed.
bool XrAddrDlgMaemo::update_ok_button()
{
    GtkWidget* ok = widget("ok_button");
    bool sensitive = false;
    const int page = get_active_page();
    // Gives the kind of the selected row, or -1 without a valid selection. It is generic because
    // the lists have different context types. Rows of kind INFO are hints and do not enable OK,
    // whereas a MORE row does, as choosing it loads further results.
    auto selected_kind = [](auto* list) {
        const int index = list->get_selected_index();
        return index >= 0 && index < list->XrListCtrlBase::item_count() ? list->get_ctx_item(index).get_context().kind
                                                                         : -1;
    };
    switch (page) {
    case PAGE_ADDRESS:
        sensitive = addrcity_ok_to_exit(true);
        break;
    case PAGE_CITY:
        sensitive = selected_kind(get_city_page_list()) >= 0 &&
                    selected_kind(get_city_page_list()) != PointContext::INFO;
        break;
    case PAGE_FAVOURITES:
        sensitive = selected_kind(get_favourite_list()) >= 0 &&
                    selected_kind(get_favourite_list()) != PointContext::INFO;
        break;
    case PAGE_HISTORY:
        sensitive =
            selected_kind(get_history_list()) >= 0 && selected_kind(get_history_list()) != PointContext::INFO;
        break;
    case PAGE_POI:
        sensitive = selected_kind(get_poi_list()) >= 0 && selected_kind(get_poi_list()) != PoiContext::INFO;
        break;
    case PAGE_CONTACTS: {
        const int kind = selected_kind(get_shown_contact_list());
        sensitive = kind >= 0 && kind != ContactContext::INFO;
        break;
    }
    case PAGE_COORDINATES:
        // The fields are not checked while typing, so OK stays on and the texts are judged when it
        // is pressed.
        sensitive = true;
        break;
    default:
        break;
    }
    gtk_widget_set_sensitive(ok, sensitive);
    if (page == PAGE_START)
        gtk_widget_hide(ok);
    else
        gtk_widget_show(ok);
    return false;
}

// Carries out OK, or Enter in an entry, for the active page. Not each press ends the dialog: it
// may also refresh a list, move on to the city page or open a contact's addresses.
void XrAddrDlgMaemo::accept()
{
    switch (get_active_page()) {
    case PAGE_ADDRESS: {
        // An open list means that a street or city is still being picked, so OK does nothing until
        // that is settled.
        if (is_list_mode() || !addrcity_ok_to_exit(false))
            return;
        // From here m_point and m_name hold the chosen address. It is added to the history when
        // there is a projection to turn the point into a coordinate.
        if (address_point_written()) {
            auto* history = providers().history;
            if (history != nullptr && m_projection != nullptr)
                history->add_history_point(XrHistoryMapPoint(XrCoordinate(m_point, m_projection), m_name));
            std::fprintf(stderr, "kestrova-navigator: address dialog: chosen \"%s\" at %d,%d\n",
                         xr_utf8(m_name).c_str(), m_point.x, m_point.y);
            gtk_dialog_response(GTK_DIALOG(m_widget), GTK_RESPONSE_OK);
            return;
        }
        // Only a city: its page lists that city's places to choose from.
        write_text(get_city_page_edit(), get_edit(ROW_CITY)->get_text());
        set_title_text(R_STR_POSDLG_PAGE_CITY);
        // The city has to be copied before this call, because page_switched_cb() empties the
        // focused address edit.
        show_page(NB_CITY);
        return;
    }
    case PAGE_CITY:
    case PAGE_FAVOURITES:
    case PAGE_HISTORY:
    case PAGE_POI:
    case PAGE_CONTACTS: {
        // An armed timer means the list has yet to catch up with the text. This press then brings
        // it up to date, and a row is chosen by the next one, so that no stale row is taken.
        if (is_timer_armed()) {
            refresh_page();
            return;
        }
        // The contacts page is the default here, and the other pages replace the list below.
        XrContextualListCtrlBase* list = get_shown_contact_list();
        if (get_active_page() == PAGE_CITY)
            list = get_city_page_list();
        else if (get_active_page() == PAGE_FAVOURITES)
            list = get_favourite_list();
        else if (get_active_page() == PAGE_HISTORY)
            list = get_history_list();
        else if (get_active_page() == PAGE_POI)
            list = get_poi_list();
        const int index = list->get_selected_index();
        if (index >= 0)
            choose_item(index, true);
        if (m_widget != nullptr && get_active_page() == PAGE_CONTACTS)
            show_contact_list();
        return;
    }
    case PAGE_COORDINATES:
        handle_command(CMD_DONE);
        return;
    default:
        return;
    }
}

void XrAddrDlgMaemo::ok_clicked_cb(GtkButton*, gpointer data)
{
    static_cast<XrAddrDlgMaemo*>(data)->accept();
}

// Enter acts like OK, but it is also let through while the timer is armed, as OK may still be off
// for the old rows. The entry is not used, and entry_key_cb() passes null for it.
void XrAddrDlgMaemo::activate_cb(GtkEntry*, gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    if (gtk_widget_is_sensitive(self->widget("ok_button")) || self->is_timer_armed())
        self->accept();
}

// Joins the three entries and the direction of each axis into one text for the parser. With 52,
// 30, an empty seconds field and row 0, latitude becomes 52°30'0N.
void XrAddrDlgMaemo::get_coordinate_texts(XrString& latitude, XrString& longitude)
{
    auto axis = [this](const char* d, const char* m, const char* s, const char* options, const wchar_t* positive,
                       const wchar_t* negative) {
        XrString fields[3];
        bool any = false;
        const char* names[3] = {d, m, s};
        for (int i = 0; i < 3; ++i) {
            fields[i] = XrMaemoCommon::get_entry_text(m_widget, names[i]);
            any = any || !fields[i].is_empty();
            // A missing part counts as zero as long as another part of the axis is filled in.
            if (fields[i].is_empty())
                fields[i] = XrString(L"0");
        }
        // An axis left empty gives no text (refused), not 0 degrees.
        if (!any)
            return XrString();
        XrString text;
        text.format(255, L"%s\u00b0%s'%s%s", fields[0].c_str(), fields[1].c_str(), fields[2].c_str(),
                    XrMaemoCommon::get_combo_active(m_widget, options) == 0 ? positive : negative);
        return text;
    };
    latitude = axis("lat_h", "lat_min", "lat_sec", "lat_options", L"N", L"S");
    longitude = axis("lon_h", "lon_min", "lon_sec", "lon_options", L"E", L"W");
}

// ------------------------------------------------------------- keyboard

void XrAddrDlgMaemo::entry_focused_cb(GtkWidget* entry, GdkEventFocus*, gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    XrAddrCityCtrl* address = self->get_address_control();
    // While a list is open the focused row must stay as it is, because it decides which list the
    // keys move in.
    if (self->is_list_mode())
        return;
    for (int row = ROW_STREET; row <= ROW_NUMBER; ++row)
        if (self->get_edit(row)->get_control() == entry)
            address->set_focus(row);
}

// Lets Enter and the arrows work the street or city list while the focus stays in the entry.
// Returning TRUE stops GTK from handling the key as well.
gboolean XrAddrDlgMaemo::entry_key_cb(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* self = static_cast<XrAddrDlgMaemo*>(data);
    const bool enter = event->keyval == GDK_Return || event->keyval == GDK_KP_Enter;
    const bool arrow = event->keyval == GDK_Up || event->keyval == GDK_Down;
    if (!enter && !arrow)
        return FALSE;
    // Without an open list, Enter acts like OK and is consumed, while the arrows go on to GTK.
    if (!self->is_list_mode()) {
        if (enter)
            activate_cb(nullptr, self);
        return enter;
    }
    AddrList* list = self->get_address_control()->get_focused_item() == ROW_STREET ? self->get_street_list()
                                                                                    : self->get_county_list();
    if (enter) {
        // As in accept(), a list that is behind the text is refreshed first and chosen from on the
        // next press.
        if (self->is_timer_armed())
            self->refresh_page();
        else if (list->get_selected_index() >= 0)
            self->choose_item(list->get_selected_index(), true);
        return TRUE;
    }
    const int count = list->XrListCtrlBase::item_count();
    if (count > 0) {
        int at = list->get_selected_index() + (event->keyval == GDK_Down ? 1 : -1);
        // The selection wraps at both ends. With five rows, Down from row 4 gives 5 and then 0.
        // With nothing selected, index -1, Down gives row 0 and Up gives -2 and then row 4.
        at = at < 0 ? count - 1 : at >= count ? 0 : at;
        list->set_selection(at);
    }
    // The arrows are consumed even when the list is empty, so the focus does not leave the entry
    // while the list is open.
    return TRUE;
}
