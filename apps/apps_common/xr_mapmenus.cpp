/*
 * Builds and runs three map menus: the radial menu on a point, the quick menu of route buttons and
 * the paged scroll menu of settings. For the radial menu the point is copied into a context, its
 * kind picks the entries, and the chosen command works on the copies once the menu has closed. The
 * other two also wait for the menu to return and then act on the choice. Each turns the map's
 * following off before its menu opens and on again at the end. The quick and scroll menus hold a
 * flag that turns away a second call while one is running.
 */
#include "apps/apps_common/xr_mapmenus.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_phonecallprovider.h"
#include "apps/apps_common/xr_naviapphandler.h"
#include "apps/corvanel/ui/dialogs/xr_corvaneldialogfacade.h"
#include "common/addr/xr_streetfinder.h"
#include "common/container/xr_bytearray.h"
#include "common/corvanel_core/impl/xr_mapproviderimpl.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_maplayerparts.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/window/xr_newscrollmenu.h"
#include "common/gdi/window/xr_quickmenu_maemo.h"
#include "common/gdi/window/xr_radialmenu.h"
#include "common/map/xr_map.h"
#include "common/map/xr_overlaylayer.h"
#include "common/map/xr_poilayer.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_text.h"
#include "common/misc/xr_textutil.h"
#include "common/misc/xr_utf8.h"
#include "common/os/xr_system.h"
#include "common/types/xr_coordinate.h"
#include "common/ui/dialog/xr_busydlg_maemo.h"

namespace {

// The search service of the web entry.
const char* const web_search_page = "https://search.kestrovatech.com/";

// One ring slot as a table row: the index of its image, the message key looked up when the menu is
// built, the command it stands for and whether it is locked.
struct XrRingEntry {
    int icon;
    const char* text;
    int command;
    bool locked;
};

// The four ring entries of each menu kind with a menu of its own.
const XrRingEntry place_ring[4] = {{0, "r_str_radialmenu_navigate_to", RC_NAVIGATE, false},
                                   {3, "r_str_radialmenu_web", RC_WEB, true},
                                   {22, "r_str_radialmenu_add_favourite", RC_ADD_FAVOURITE, false},
                                   {17, "r_str_radialmenu_open_details", RC_DETAILS, false}};
// Of the four tables this is the one with the web entry unlocked: RC_WEB opens the POI's own
// address, or searches for its name when it has none.
const XrRingEntry poi_ring[4] = {{0, "r_str_radialmenu_navigate_to", RC_NAVIGATE, false},
                                 {3, "r_str_radialmenu_web", RC_WEB, false},
                                 {22, "r_str_radialmenu_add_favourite", RC_ADD_FAVOURITE, false},
                                 {17, "r_str_radialmenu_open_details", RC_DETAILS, false}};
// Slot 2 deletes the favourite where the other tables add one.
const XrRingEntry favourite_ring[4] = {{0, "r_str_radialmenu_navigate_to", RC_NAVIGATE, false},
                                       {3, "r_str_radialmenu_web", RC_WEB, true},
                                       {15, "r_str_radialmenu_delete", RC_DELETE_FAVOURITE, false},
                                       {17, "r_str_radialmenu_open_details", RC_DETAILS, false}};
// Slot 3 carries RC_POI_DETAILS instead of RC_DETAILS. That command needs the POI copied into the
// context, so it does nothing for points of type 7, which get this table without being a POI.
const XrRingEntry special_poi_ring[4] = {{0, "r_str_radialmenu_navigate_to", RC_NAVIGATE, false},
                                        {3, "r_str_radialmenu_web", RC_WEB, true},
                                        {22, "r_str_radialmenu_add_favourite", RC_ADD_FAVOURITE, false},
                                        {17, "r_str_radialmenu_open_details", RC_POI_DETAILS, false}};

// The bitmap ids of the ring's images.
constexpr unsigned int radial_ring_icons[XrRadialMenuData::RING_COUNT] = {0x49A7007D, 0x49A7007C, 0x49A7007E,
                                                                          0x49A7007F};
// Record types of the POI layer's icons of roadblocks and favourites.
constexpr int ROADBLOCK_ICON_TYPE = 93, FAVOURITE_ICON_TYPE = 94;

int text_id(const char* key) { return get_message_id(key); }

// The platform's dialog facade: the platform's application object makes and
// registers it, so the menus find it when a command opens a dialog.
XrCorvanelDialogFacade* dialog_facade() { return XrCorvanelDialogFacade::get_instance(); }

// Null without a map provider.
XrProjection* projection(const XrAppProviders& own)
{
    XrMapProvider* m = own.maps;
    return m != nullptr ? m->get_projection() : nullptr;
}

// Null without a map provider, or when its overlay layer is of another type; callers test the
// result before use.
XrOverlayLayer* overlay(const XrAppProviders& own)
{
    XrMapProvider* m = own.maps;
    return m != nullptr ? dynamic_cast<XrOverlayLayer*>(m->get_overlay_layer()) : nullptr;
}

} // namespace

// Chooses the menu kind from the point's type. A null point and types not listed here count as a
// plain place.
RadialMenuType get_radial_menu_type(const XrMapPoint* point)
{
    if (point == nullptr)
        return RADIAL_PLACE;
    switch (point->get_type()) {
    case XrMapPoint::TypeRoadblock:
        return RADIAL_ROADBLOCK;
    case XrMapPoint::TypePoi: {
        // Both ends belong to the range: classes 51 and 61 get the special menu, 50 and 62 the
        // ordinary POI menu.
        const int cls = static_cast<const XrPoi*>(point)->get_class_id();
        return cls >= 51 && cls <= 61 ? RADIAL_SPECIAL_POI : RADIAL_POI;
    }
    case XrMapPoint::TypeCarPark:
        return RADIAL_CAR_PARK;
    case XrMapPoint::TypeFavourite:
        return RADIAL_FAVOURITE;
    case 7:
        return RADIAL_SPECIAL_POI;
    default:
        return RADIAL_PLACE;
    }
}

// Copies one ring table into new menu data and then adapts the copy to the route, the web address
// and the marker. The tables themselves stay untouched, so nothing carries over to the next menu.
std::unique_ptr<XrRadialMenuData> create_radial_menu_data(const XrAppProviders& own, RadialMenuType type, const XrString&,
                                                          const XrString& web_address, bool has_route,
                                                          const XrPoint* world_point)
{
    const XrRingEntry* ring = type == RADIAL_POI           ? poi_ring
                              : type == RADIAL_FAVOURITE    ? favourite_ring
                              : type == RADIAL_SPECIAL_POI ? special_poi_ring
                                                            : place_ring;
    auto data = std::make_unique<XrRadialMenuData>();
    data->header_lead = 0;
    for (int i = 0; i < XrRadialMenuData::RING_COUNT; ++i)
        data->ring_icons[i] = radial_ring_icons[i];
    data->header_trail[0] = 13;
    data->header_trail[1] = 0;
    for (int i = 0; i < XrRadialMenuData::RING_COUNT; ++i) {
        data->ring[i].icon_index = ring[i].icon;
        data->ring[i].label_id = text_id(ring[i].text);
        data->ring[i].command = ring[i].command;
        data->ring[i].locked = ring[i].locked;
        data->ring[i].hidden = false;
    }
    // Slot 1 is the web entry. Its command stays RC_WEB, which turns into a search by itself when
    // the address is empty, so the label is all that changes.
    if (type == RADIAL_POI && web_address.is_empty())
        data->ring[1].label_id = text_id("r_str_search");
    // Has to follow the copy loop, which would overwrite it. Slot 0 is the navigate entry in all
    // four tables, so the swap fits whichever one was chosen.
    if (has_route) {
        data->ring[0].icon_index = 1;
        data->ring[0].label_id = text_id("r_str_radialmenu_add_waypoint");
        data->ring[0].command = RC_ADD_WAYPOINT;
    }
    // Points without a menu of their own: the place's, with their removal.
    if (type == RADIAL_ROADBLOCK)
        data->add_item(text_id("r_str_rdblk_del"), 15, RC_REMOVE_ROADBLOCK);
    else if (type == RADIAL_CAR_PARK)
        data->add_item(text_id("r_str_msg_clear_parking_title"), 15, RC_UNPARK);

    // Stays false when the layer, its pin, the point or the view is missing, and the menu then
    // offers to set a marker.
    bool near_pin = false;
    XrOverlayLayer* layer = overlay(own);
    XrMapViewProvider* views = own.views;
    XrMapView* view = views != nullptr ? views->get_map_view() : nullptr;
    if (layer != nullptr && layer->get_pin() != nullptr && world_point != nullptr && view != nullptr) {
        XrPoint pin, here;
        view->world_to_screen(*layer->get_pin(), pin);
        view->world_to_screen(*world_point, here);
        // Measured in screen pixels, so the same two places can be near or far depending on the
        // zoom. A pin 30 across and 39 down is about 49.2 away and can be hidden; at 30 and 40 the
        // distance is exactly 50 and a new marker is offered.
        near_pin = std::hypot(double(pin.x - here.x), double(pin.y - here.y)) < 50.0;
    }
    if (near_pin)
        data->add_item(text_id("r_str_hide_marker"), 25, RC_HIDE_MARKER);
    else
        data->add_item(text_id("r_str_set_marker"), 24, RC_SET_MARKER);
    return data;
}

// Works in three steps: find the length of the name in bytes, cut it back to whole characters that
// fit, then write those bytes as digits between head and tail.
std::string xr_web_search_url(const XrString& name)
{
    XrByteArray utf8;
    XrUTF8::encode_utf8(name.c_str(), -1, utf8);
    // The search service takes the name as two lowercase hexadecimal digits
    // per UTF-8 byte; the whole address stays within 200 characters, cut
    // before a character whose bytes do not all fit.
    const std::string head = std::string(web_search_page) + "?q=";
    const std::string tail = "&e=google";
    // The number of name bytes that fit, at two digits each. Head has 35 characters and tail 9,
    // which leaves 156, so 78 bytes. The subtraction is unsigned: head and tail together must not
    // exceed 200 characters, or it wraps round.
    const int room = static_cast<int>((200 - head.size() - tail.size()) / 2);
    // An empty array has no first item to point at; bytes is then null, and count and kept stay 0.
    const BYTE* bytes = utf8.get_num_items() > 0 ? utf8.get_item_ptr(0) : nullptr;
    int count = 0;
    // Ends at a zero byte, so that a terminator in the array is not sent as part of the name.
    while (count < utf8.get_num_items() && bytes[count] != 0)
        ++count;
    int kept = 0;
    for (int i = 0; i < count;) {
        int length = 1;
        // UTF-8 continuation bytes have the top bits 10, so this steps over one whole character:
        // E2 82 AC gives length 3. With room for 78 bytes and i at 76 it would end at 79, so the
        // loop stops and kept remains 76.
        while (i + length < count && (bytes[i + length] & 0xC0) == 0x80)
            ++length;
        if (i + length > room)
            break;
        i += length;
        kept = i;
    }
    XrString query;
    bytes_to_hex(query, bytes, kept);
    return head + xr_utf8(query) + tail;
}

// Gives the name, a blank line, then the phone number and the web address on lines of their own.
// The line break goes in front of every line but the first, so an empty field leaves no gap.
XrString xr_poi_details_text(const XrPoi& poi)
{
    XrString text(poi.get_name());
    text.append(L"\n\n");
    bool first = true;
    for (const XrString* line : {&poi.get_phone_number(), &poi.get_url()}) {
        if (line->is_empty())
            continue;
        if (!first)
            text.append(L"\n");
        text.append(line->c_str());
        first = false;
    }
    return text;
}

// ---- radial menu

bool xr_add_roadblock_near(XrNaviApp* app, const XrPoint& point)
{
    // Moves the wanted point onto a street nearby and puts the roadblock there. Without road
    // geometry, or with no street in reach, it adds nothing and returns false.
    XrMapProvider* maps = app->own_providers().maps;
    XrGeomStorage* roads = maps != nullptr ? maps->get_road_geometry() : nullptr;
    XrGid gid = 0;
    bool first_half = false;
    int segment = 0;
    XrPoint on_street;
    double distance = 0;
    // Serves as the success mark too: it stays 0 without road geometry and goes back to 0 when the
    // search fails, has no first result or finds one too far away.
    std::size_t found = 0;
    if (roads != nullptr) {
        XrStreetFinder finder(roads);
        // The finder looks a little farther than the radius.
        if (finder.find_street(point, ROADBLOCK_STREET_RADIUS, 1, found, nullptr, nullptr, -1, nullptr, -1.0) !=
                XrStreetFinder::OK ||
            !finder.get_result(0, gid, first_half, segment, on_street, distance) ||
            distance > ROADBLOCK_STREET_RADIUS)
            found = 0;
    }
    if (found == 0) {
        std::fprintf(stderr, "kestrova-navigator: no street for a roadblock at %d,%d\n", point.x, point.y);
        return false;
    }
    // The roadblock goes to the point the finder gave back, not to the one asked for, together
    // with the id of the street found.
    app->add_roadblock(on_street, static_cast<int>(gid), true);
    return true;
}

namespace {

// What the menu was opened on, for the command that follows.
struct XrRadialContext {
    XrPoint point;
    XrString name;
    XrString phone;
    XrString web;
    // Both ids stay -1 unless the menu was opened on such a point, and the delete commands do
    // nothing for a negative id.
    int favourite_id = -1;
    int roadblock_id = -1;
    // Copies owned by the context. The highlight is cleared before the menu opens, so the commands
    // must not depend on the highlighted point any more. At most one of the three is set.
    std::unique_ptr<XrPoi> poi;
    std::unique_ptr<XrFavourite> favourite;
    std::unique_ptr<XrRoadblock> roadblock;
};

// Carries out the chosen command on the place kept in c. Commands that need a copied object or an
// id test for it first and otherwise do nothing. An unknown command is ignored.
void run_radial_command(XrNaviApp* app, XrMapWindow* window, int command, XrRadialContext& c)
{
    const XrAppProviders& own = app->own_providers();
    switch (command) {
    case RC_NAVIGATE: {
        // The cursor marks the view's centre while the route is asked for.
        XrNaviAppHandler* handler = app->get_map_handler();
        if (handler != nullptr)
            handler->set_cursor_mode(window, true, nullptr);
        app->navigate_to_place(c.name, c.point);
        if (handler != nullptr)
            handler->set_cursor_mode(window, false, nullptr);
        break;
    }
    case RC_NAVIGATE_PLAIN:
        app->navigate_to_place(c.name, c.point);
        break;
    case RC_ADD_WAYPOINT:
        if (XrRouteProvider* route = own.route)
            route->navigate_via(c.point, c.name);
        break;
    case RC_CALL:
        if (!c.phone.is_empty()) {
            app->notify_low_memory();
            // The platform's telephony, registered by a build that has it.
            if (XrPhoneCallProvider* phone = XrPhoneCallProvider::get_instance())
                phone->call(c.phone);
            else
                std::fprintf(stderr, "kestrova-navigator: no phone-call service for %ls\n", c.phone.c_str());
        }
        break;
    case RC_WEB: {
        if (!c.web.is_empty()) {
            open_url_in_browser(c.web);
        } else {
            const std::string url = xr_web_search_url(c.name);
            // The name went in as hexadecimal digits, so the address is plain ASCII and can be
            // widened character by character whatever script the name is in.
            open_url_in_browser(XrString(url.c_str()));
        }
        break;
    }
    case RC_DELETE_FAVOURITE:
        if (c.favourite_id >= 0)
            app->remove_favourite(c.favourite_id);
        break;
    case RC_REMOVE_ROADBLOCK:
        if (c.roadblock_id >= 0)
            app->remove_roadblock(c.roadblock_id, true);
        break;
    case RC_HIDE_MARKER:
        if (XrOverlayLayer* layer = overlay(own))
            layer->clear_pin();
        if (window != nullptr)
            app->redraw_map_window();
        break;
    case RC_SET_MARKER:
        if (XrOverlayLayer* layer = overlay(own))
            layer->set_pin(c.point, XrString());
        app->redraw_map_window();
        break;
    case RC_FAVOURITE_DETAILS:
        if (c.favourite)
            if (XrCorvanelDialogFacade* f = dialog_facade())
                f->show_favourites_dlg(*app, *c.favourite);
        break;
    case RC_ROADBLOCK_DETAILS:
        if (c.roadblock)
            if (XrCorvanelDialogFacade* f = dialog_facade())
                f->show_roadblocks_dlg(*c.roadblock);
        break;
    case RC_ADD_FAVOURITE:
        // The name proposed is the map's name for the place.
        app->add_favourite_at(c.point);
        break;
    case RC_DETAILS:
        // The deferred refresh runs before the details and again after them.
        app->refresh_dialog_state();
        app->show_location_details(c.point, XrString());
        app->refresh_dialog_state();
        break;
    case RC_ADD_ROADBLOCK:
        xr_add_roadblock_near(app, c.point);
        break;
    case RC_POI_DETAILS:
        if (c.poi)
            app->show_location_details(c.point, xr_poi_details_text(*c.poi));
        break;
    case RC_PARKING:
        if (XrCorvanelDialogFacade* f = dialog_facade())
            f->show_parking_dlg();
        break;
    case RC_UNPARK:
        app->unpark_car();
        break;
    default:
        break;
    }
}

} // namespace

// Works in a fixed order: settle the point, copy what the commands need, build the entries, clear
// the highlight, show the menu, run the command, restore the map's state. The copying has to stay
// ahead of clear_hilight(). world_point counts only when no point is highlighted or picked.
void xr_display_radial_menu(XrNaviApp* app, XrMapWindow* window, const XrPoint* world_point)
{
    if (app == nullptr || window == nullptr)
        return;
    const XrAppProviders& own = app->own_providers();
    XrMapViewProvider* views = own.views;
    XrMapProvider* maps = own.maps;
    XrMapPoint* point = views != nullptr ? views->get_hilighted_point() : nullptr;
    // With nothing highlighted, the first picked map item is highlighted and read back, so both
    // cases go on with the same kind of point. The result can still be null, which the test
    // further down allows for.
    if (point == nullptr && views != nullptr && maps != nullptr && maps->get_map() != nullptr &&
        maps->get_map()->get_picked_items().get_count() > 0) {
        views->hilight_mapitem(maps->get_map()->get_picked_items().get_item(0));
        point = views->get_hilighted_point();
    }
    XrRadialContext c;
    RadialMenuType type = RADIAL_PLACE;
    // The picture of the point: its POI class's, a roadblock's or a
    // favourite's icon of the POI layer.
    int icon_type = -1;
    if (point != nullptr) {
        // The point's own position replaces the one touched, so a command acts on the item itself
        // and not on a spot beside it.
        c.point = point->get_map_point();
        type = get_radial_menu_type(point);
        switch (point->get_type()) {
        // get_type() tells which class the point has; the static casts in these cases rely on it.
        case XrMapPoint::TypePoi: {
            const auto* poi = static_cast<const XrPoi*>(point);
            c.phone = poi->get_phone_number();
            c.web = poi->get_url();
            c.name = poi->get_name();
            c.poi = std::make_unique<XrPoi>(*poi);
            icon_type = poi->get_class_id();
            break;
        }
        case XrMapPoint::TypeRoadblock:
            c.roadblock = std::make_unique<XrRoadblock>(*static_cast<const XrRoadblock*>(point));
            c.roadblock_id = c.roadblock->get_id();
            icon_type = ROADBLOCK_ICON_TYPE;
            break;
        case XrMapPoint::TypeFavourite:
            c.favourite = std::make_unique<XrFavourite>(*static_cast<const XrFavourite*>(point));
            c.favourite_id = c.favourite->get_id();
            c.name = c.favourite->get_name();
            icon_type = FAVOURITE_ICON_TYPE;
            break;
        case XrMapPoint::TypeHistory:
            c.name = static_cast<const XrHistoryMapPoint*>(point)->get_name();
            break;
        default:
            break;
        }
    } else if (world_point != nullptr) {
        c.point = *world_point;
    } else if (views != nullptr) {
        // Last choice, with neither a point nor a touched position: the place of the cursor.
        c.point = views->get_cursor_coordinate().to_point(projection(own));
    }
    XrRouteProvider* route = own.route;
    const bool has_route = route != nullptr && route->has_waypoints();
    // c.point is handed over instead of world_point, which may be null, so the marker distance is
    // measured from the place settled above.
    const std::unique_ptr<XrRadialMenuData> data = create_radial_menu_data(own, type, c.phone, c.web, has_route, &c.point);
    if (views != nullptr) {
        views->clear_hilight();
        views->set_cursor_visible(false);
    }
    app->refresh_dialog_state();

    // The guard is remembered and put back as it was. Following is not remembered: it is switched
    // on at the end, whatever it was before.
    const bool guard = app->get_dialog_guard();
    app->set_follow_enabled(false);
    app->set_dialog_guard(false);
    app->on_view_changed();
    int command = 0;
    XrString title = c.name;
    int result;
    {
        // This block ends before the command runs, so the menu object is already destroyed when a
        // command opens a dialog or the browser.
        XrBitmapHandleRec* icon = nullptr;
        XrBitmapHandleRec* mask = nullptr;
        auto* pois = maps != nullptr ? dynamic_cast<XrPoiLayer*>(maps->get_poi_layer()) : nullptr;
        int offset = 0, width = 0, height = 0;
        // Places without an icon type, a missing POI layer and a failed lookup all give a menu
        // without a picture. Both pointers are reset together, so no icon is left without its
        // mask.
        if (icon_type < 0 || pois == nullptr || !pois->get_poi_icon(icon_type, 0, icon, mask, offset, width, height))
            icon = mask = nullptr;
        XrRadialMenu menu(data.get(), icon, mask, 0, window, &app->get_event_loop(), title, nullptr);
        XrPoint screen;
        app->get_map_view().world_to_screen(c.point, screen);
        // A result of 1 means that an entry was chosen and command holds it; other values are
        // treated as a closed menu.
        result = menu.show_at(screen, command, 0);
    }
    std::fprintf(stderr, "kestrova-navigator: radial menu: %s %d\n", result == 1 ? "command" : "closed", command);
    if (result == 1)
        run_radial_command(app, window, command, c);
    if (views != nullptr) {
        // A highlight is left standing after a chosen command above 18 and after the two details
        // commands. A chosen 19 keeps it, while a closed menu clears it whatever command holds.
        if (result != 1 || (command <= 18 && command != RC_FAVOURITE_DETAILS && command != RC_ROADBLOCK_DETAILS))
            views->clear_hilight();
        views->set_cursor_visible(false);
    }
    app->set_follow_enabled(true);
    app->set_dialog_guard(guard);
}

// ---- quick menu

namespace {

// Top left corners of the buttons: five for full screen, then five for the window. In each group
// the first three form the upper row and the last two the lower one.
const XrPoint quick_cells[10] = {{146, 108}, {336, 109}, {526, 102}, {245, 224}, {433, 227},
                                 {118, 87},  {278, 88},  {437, 82},  {201, 184}, {357, 187}};

} // namespace

// Finds the corner by row * 3 + column, plus 5 in the window. Column 1 of row 1 in the window is
// index 9, corner 357,187, and reaches to 507,291. Row 1 has columns 0 and 1 only: column 2 in
// full screen would be index 5, which is the window's first button. An index outside the table
// gives the corner 0,0.
XrRectangle XrQuickMenuHandler::cell_rect(int column, int row, bool full_screen)
{
    const int index = row * 3 + column + (full_screen ? 0 : 5);
    const XrPoint corner = index >= 0 && index < 10 ? quick_cells[index] : XrPoint(0, 0);
    const int w = full_screen ? 170 : 150;
    const int h = full_screen ? 120 : 104;
    return XrRectangle(corner.x, corner.y, corner.x + w, corner.y + h);
}

// Shows the five buttons and runs the one chosen. running and the handler's busy mark stay set
// until the command has finished, so neither the menu's event loop nor a dialog of the command can
// open a second quick menu through this object.
void XrQuickMenuHandler::run()
{
    if (running)
        return;
    XrMapWindow* window = app->get_map_window();
    if (window == nullptr)
        return;
    XrRouteLayer* layer = app->get_route_layer();
    // Asks the layer for an active route, where the radial menu asks the route provider for
    // waypoints.
    const bool has_route = layer != nullptr && layer->get_active_route() != nullptr;
    app->set_map_handler_busy(true);
    running = true;
    const bool full = window->is_fullscreen();
    struct Button {
        int command;
        const char* text;
        int column, row;
        bool enabled;
    };
    // Column and row select the cell in cell_rect(). Detour and clear are greyed without a route
    // but keep their places, so the layout does not shift.
    const Button buttons[5] = {{CMD_PLAN, "r_menu_find_route", 0, 0, true},
                               {CMD_DETOUR, "r_menu_find_detour", 1, 0, has_route},
                               {CMD_CLEAR, "r_menu_find_clear_route", 2, 0, has_route},
                               {CMD_WAYPOINTS, "r_menu_find_waypoints", 0, 1, true},
                               {CMD_SETTINGS, "r_menu_main_settings", 1, 1, true}};
    XrQuickMenuDesc desc;
    desc.mode = full ? 0 : 1;
    for (const Button& b : buttons) {
        // The count is also the fill index, so the items stand in the order of the table above.
        XrQuickMenuItem& item = desc.items[desc.count++];
        item.id = b.command;
        item.label_id = text_id(b.text);
        item.extra = 0;
        item.enabled = b.enabled;
        item.rect = cell_rect(b.column, b.row, full);
    }
    app->set_follow_enabled(false);
    const int chosen = XrQuickMenuMaemo::show_menu(window, &app->get_event_loop(), desc);
    std::fprintf(stderr, "kestrova-navigator: quick menu: %d\n", chosen);
    // Events still queued when the menu closes are handled before the command starts, which may
    // open a window of its own or take a while.
    while (gtk_events_pending())
        gtk_main_iteration();
    // -1 is a menu closed without a choice; the state below is restored either way.
    if (chosen != -1)
        execute(chosen);
    app->set_follow_enabled(true);
    running = false;
    app->set_map_handler_busy(false);
    app->on_view_changed();
}

// Returns false for every command, so the result does not tell whether anything was done; run()
// ignores it.
bool XrQuickMenuHandler::execute(int command)
{
    // A busy note that is still up is closed before the route is cleared or calculated again.
    if (command == CMD_CLEAR || command == CMD_DETOUR)
        XrBusyDlgMaemo::close_current();
    switch (command) {
    case CMD_PLAN:
        app->plan_route();
        break;
    case CMD_CLEAR:
        app->clear_route_with_query();
        break;
    case CMD_DETOUR:
        app->calculate_current_route();
        break;
    case CMD_WAYPOINTS:
        app->show_waypoints();
        break;
    case CMD_SETTINGS:
        // Through the map handler, which keeps the page shown last.
        if (XrNaviAppHandler* handler = app->get_map_handler())
            handler->show_scroll_menu();
        break;
    default:
        break;
    }
    return false;
}

// ---- scroll menu

namespace {

// Set for as long as xr_show_scroll_menu() works, applying the choice included. A nested call
// meanwhile gets its first_page back at once.
bool g_scroll_open = false;

} // namespace

// Keeps the route type page in step with the route mode page while the menu is open: choosing the
// bicycle disables it, going back to the car enables it again. Other notices, and data with too
// few rows to hold the type page, are left alone.
void XrScrollSettingsObserver::selection_changed(XrScrollMenuData& data, int code)
{
    if (code != SelectionChanged || data.row_count <= PAGE_ROUTE_TYPE)
        return;
    data.rows[PAGE_ROUTE_TYPE].enabled = data.rows[PAGE_ROUTE_MODE].selected == MODE_CAR;
}

// Carries the confirmed pages over to the providers. The old view and traffic states are read
// first, because the view is toggled rather than set and the traffic question depends on a change.
void xr_apply_scroll_choice(XrNaviApp* app, const XrScrollChoice& choice)
{
    const XrAppProviders& own = app->own_providers();
    XrAppSettingsProvider* settings = own.settings;
    XrRouteProvider* route = own.route;
    XrMapViewProvider* views = own.views;
    const bool was_3d = views != nullptr && views->is_3d();
    const bool traffic_was_on = settings != nullptr && settings->get_traffic_enabled();
    // Page entries and routing options are numbered differently: bicycle is entry 1 but option 3.
    // For the car, type 1 gives option 1 and other types give 0. A mode outside 0 to 2 leaves the
    // 4.
    int new_option = 4;
    switch (choice.mode) {
    case 0:
        new_option = choice.type == 1 ? 1 : 0;
        break;
    case 1:
        new_option = 3;
        break;
    case 2:
        new_option = 2;
        break;
    default:
        break;
    }
    if (route != nullptr)
        route->set_routing_mode(new_option);
    // The call flips the view, so it is made only when the choice differs: 3D chosen in 2D flips,
    // 3D chosen in 3D must not.
    if ((choice.view == 1) != was_3d)
        app->toggle_3d_view();
    // A theme or sound outside its range, such as -1, leaves the present setting as it is.
    if (choice.theme >= 0 && choice.theme <= 2)
        app->set_active_theme(static_cast<unsigned>(choice.theme));
    if (choice.sound >= 0 && choice.sound <= 3)
        app->change_sound_level(static_cast<XrAppSettingsProvider::Volume>(choice.sound));
    bool on = choice.traffic == 1;
    // The question is asked only when traffic goes from off to on. A refusal leaves traffic off,
    // but the other choices still take effect.
    if (on && !traffic_was_on && !app->show_route_query("r_str_confirm_change", "r_str_traffic_enable_warning", true))
        on = false;
    if (settings != nullptr) {
        settings->set_traffic_enabled(on);
        settings->save(false);
    }
    app->redraw_map_window();
}

// Fills six pages from the providers, runs the menu and applies the choice if it was confirmed.
// The result is the page to open next time: the one shown last, or first_page unchanged when the
// menu could not be opened.
int xr_show_scroll_menu(XrNaviApp* app, int first_page)
{
    if (g_scroll_open || app == nullptr || app->get_map_window() == nullptr)
        return first_page;
    g_scroll_open = true;
    // A note while the pages are read from the providers.
    auto loading = std::make_unique<XrBusyDlgMaemo>();
    XrString loading_text;
    get_translated_text(loading_text, text_id("r_str_loading"));
    loading->show(loading_text, nullptr);
    const XrAppProviders& own = app->own_providers();
    XrAppSettingsProvider* settings = own.settings;
    XrRouteProvider* route = own.route;
    XrMapViewProvider* views = own.views;

    struct Entry {
        const char* text;
        int icon;
    };
    static const Entry sound[] = {{"r_str_sound_mute", 9}, {"r_str_sound_low", 10}, {"r_str_sound_med", 11},
                                  {"r_str_sound_high", 12}};
    static const Entry mode[] = {{"r_str_route_mode_car", 13}, {"r_str_route_mode_bicycle", 15},
                                 {"r_str_route_mode_pedestrian", 16}};
    static const Entry type[] = {{"r_str_route_type_fastest", 18}, {"r_str_route_type_shortest", 19},
                                 {"r_str_route_type_avoid_motorways", 21}};
    static const Entry view[] = {{"r_str_view_2d", 0}, {"r_str_view_3d", 1}};
    static const Entry theme[] = {{"r_str_gs_theme_daylight", 24}, {"r_str_gs_theme_night", 23},
                                  {"r_str_gs_theme_bright", 25}};
    static const Entry traffic[] = {{"r_str_option_off", 28}, {"r_str_option_on", 27}};
    struct Page {
        const char* title;
        const Entry* entries;
        int count;
    };
    // The position of a page is its row number in the selections below and in the choice built at
    // the end. A page that moves here must move there as well, and the observer's page constants
    // must still match.
    const Page pages[6] = {{"r_str_gs_sound_item", sound, 4}, {"r_str_route_mode", mode, 3},
                           {"r_str_route_type", type, 3},     {"r_str_display_mode", view, 2},
                           {"r_str_gs_theme_item", theme, 3}, {"r_str_traffic_info", traffic, 2}};
    // Four items are enough for the longest page, sound. The rows point into items and data points
    // to rows, so both arrays must last until the choice has been read.
    XrScrollMenuItem items[6][4];
    XrScrollMenuRow rows[6];
    for (int p = 0; p < 6; ++p) {
        rows[p].label_id = text_id(pages[p].title);
        rows[p].item_count = pages[p].count;
        rows[p].items = items[p];
        for (int i = 0; i < pages[p].count; ++i) {
            items[p][i].text_id = text_id(pages[p].entries[i].text);
            items[p][i].icon_index = pages[p].entries[i].icon;
            items[p][i].visible = true;
        }
    }
    items[2][2].enabled = false; // shown, but motorways cannot be avoided yet
    // Routing option: 0 car fastest, 1 car shortest, 2 pedestrian, 3 bicycle.
    const int option = route != nullptr ? route->get_routing_mode() : 0;
    // Without a settings provider the sound page starts on entry 3, the loudest.
    const int volume = settings != nullptr ? static_cast<int>(settings->get_volume()) : 3;
    const bool was_3d = views != nullptr && views->is_3d();
    const bool traffic_was_on = settings != nullptr && settings->get_traffic_enabled();
    rows[0].selected = volume;
    // Turns the option back into a page entry, the reverse of the mapping in
    // xr_apply_scroll_choice(). An unknown option selects 3, which is past the three modes of the
    // page.
    rows[1].selected = option == 0 || option == 1 ? 0 : option == 3 ? 1 : option == 2 ? 2 : 3;
    rows[2].selected = option == 1 ? 1 : 0;
    // The same rule as the observer's, needed here because the observer acts only once a selection
    // changes.
    rows[2].enabled = option == 0 || option == 1;
    rows[3].selected = was_3d ? 1 : 0;
    rows[4].selected = app->get_active_theme();
    rows[5].selected = traffic_was_on ? 1 : 0;
    XrScrollMenuData data;
    data.strip_id = XrNewScrollMenu::ITEM_ICONS;
    data.row_count = 6;
    data.rows = rows;
    // Ends the loading note before the menu opens; the pages are filled by now.
    loading.reset();

    app->set_follow_enabled(false);
    app->refresh_dialog_state_now();
    XrScrollSettingsObserver pages_follow;
    const bool confirmed = XrNewScrollMenu::execute(
        app->get_map_window(), &data,
        XrMapWindow::is_fullscreen() ? XrNewScrollMenu::BACKGROUND_FULL : XrNewScrollMenu::BACKGROUND_WINDOWED,
        first_page, &pages_follow);
    const int last_page = XrNewScrollMenu::get_last_row();
    std::fprintf(stderr, "kestrova-navigator: scroll menu: %s on page %d\n", confirmed ? "confirmed" : "cancelled",
                 last_page);
    // The selections are read back from the same rows the menu was given. After a cancel they are
    // dropped, so mode, view, theme, sound and traffic are not touched.
    if (confirmed)
        xr_apply_scroll_choice(app, {rows[0].selected, rows[1].selected, rows[2].selected, rows[3].selected,
                                     rows[4].selected, rows[5].selected});
    g_scroll_open = false;
    // Comes after the choice has been applied, so that a new routing mode is already set. It runs
    // after a cancel too.
    if (route != nullptr)
        route->apply_settings();
    app->refresh_dialog_state();
    app->set_follow_enabled(true);
    return last_page;
}
