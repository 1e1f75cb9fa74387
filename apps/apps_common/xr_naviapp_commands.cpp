// The controller's commands: routing, dialogs, the user's points, the view,
// the GPS, the theme and the prompt volume. Menus, the map window's menus
// and the command handler call them on the main loop.
#include <cstdio>
#include <cwchar>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_placename.h"
#include "apps/corvanel/ui/dialogs/xr_corvaneldialogfacade.h"
#include "common/corvanel_core/impl/xr_mapproviderimpl.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/interfaces/xr_historyprovider.h"
#include "common/corvanel_core/interfaces/xr_locationdetailsprovider.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/corvanel_core/interfaces/xr_parkingprovider.h"
#include "common/corvanel_core/interfaces/xr_roadblocksprovider.h"
#include "common/addr/xr_streetfinder.h"
#include "common/graph/xr_dynpenaltymanager.h"
#include "apps/apps_common/xr_naviapphandler.h"
#include "apps/apps_common/xr_serviceaggregate.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/os/xr_system.h"
#include "common/types/xr_coordinate.h"

namespace {

// Gives a null projection when there is no map provider, so callers that cannot work without one
// test the result, as get_place_name and add_favourite_at_highlight do.
XrProjection* projection_of(XrMapProvider* m) { return m != nullptr ? m->get_projection() : nullptr; }

// Goes from key to message id to loaded text, for places that need the string itself as a value,
// such as the name given to a favourite at the current position.
XrString key_text(const char* key)
{
    XrString text;
    text.load_text(get_message_id(key));
    return text;
}

// The facade, logged when there is none. The platform registers it before
// the controller exists.
XrCorvanelDialogFacade* facade(const char* what)
{
    // looked up by name for every request: the platform's facade
    XrCorvanelDialogFacade* f = XrCorvanelDialogFacade::get_instance();
    // The null is passed on after logging, so each caller wraps the call in an if and drops the
    // request; the what argument serves only the log line.
    if (f == nullptr)
        std::fprintf(stderr, "kestrova-navigator: %s: no dialog facade\n", what);
    return f;
}

// The controller's guard and following lowered for the lifetime of a
// modal step, restored on every path.
class XrGuardDown {
public:
    // The members are initialised before the body runs, so saved holds the guard's earlier value
    // and not the false set here. Restoring that value, not plain true, keeps nested use right: an
    // inner object that found false puts false back.
    explicit XrGuardDown(XrNaviApp& app) : app(app), saved(app.get_dialog_guard()) { app.set_dialog_guard(false); }
    ~XrGuardDown() { app.set_dialog_guard(saved); }
    // A copy would restore the guard a second time from its own destructor, possibly after other
    // code had changed it, so copying is ruled out.
    XrGuardDown(const XrGuardDown&) = delete;
    XrGuardDown& operator=(const XrGuardDown&) = delete;

private:
    // A reference, so the controller must outlive this object; it is used as a local inside the
    // controller's own methods.
    XrNaviApp& app;
    bool saved;
};

} // namespace

// ---- routing

void XrNaviApp::plan_route()
{
    // State 3 survives a new request; every other value goes back to 0 before navigation is
    // started.
    if (route_request_state != 3)
        route_request_state = 0;
    // No points and an empty name are passed, unlike navigate_to_history_point, which supplies a
    // destination and its name.
    app_navigate_to(nullptr, nullptr, XrString());
}

void XrNaviApp::show_waypoints()
{
    // The route state is dropped before the dialog opens, and it is dropped even when no facade is
    // there to show the dialog.
    if (XrRouteProvider* route = providers.route)
        route->delete_route_state();
    if (XrCorvanelDialogFacade* f = facade("waypoints"))
        f->show_waypoints_dlg(*this);
}

void XrNaviApp::recalculate_route()
{
    if (XrRouteProvider* route = providers.route)
        route->recalculate_from_position(false);
}

// Any nonzero flag counts as true, so 1 and -1 queue the same calculation.
void XrNaviApp::calculate_route_again(int flag)
{
    if (XrRouteProvider* route = providers.route)
        route->queue_calculation(flag != 0);
}

// Asks the provider for a detour; queueing a calculation is what calculate_route_again does.
void XrNaviApp::calculate_current_route()
{
    if (XrRouteProvider* route = providers.route)
        route->detour();
}

void XrNaviApp::show_route_details()
{
    if (XrCorvanelDialogFacade* f = facade("route details"))
        f->show_route_details_dlg();
}

// The place is entered in the history first, whatever comes of the navigation that follows. The
// point is in the map's projection and becomes a coordinate for the history entry, while
// app_navigate_to takes it as it is.
void XrNaviApp::navigate_to_history_point(const XrString& name, const XrPoint& point)
{
    if (auto* history = providers.history)
        history->add_history_point(XrHistoryMapPoint(XrCoordinate(point, projection_of(providers.maps)), name));
    app_navigate_to(nullptr, &point, name);
    // Comes after the navigation request, so following is suspended last and the request is
    // already made by then.
    suspend_auto_follow(-1, -1);
}

// An empty name is replaced by the text the details provider finds for the point, so the history
// entry and the route get the same label. Without that provider the name stays empty and
// navigation still goes ahead.
void XrNaviApp::navigate_to_place(const XrString& name, const XrPoint& point)
{
    XrString place = name;
    if (place.length() == 0) {
        if (auto* details = providers.details) {
            XrLocationDetails found;
            details->get_details_or_coordinates(point, found);
            place = found.text;
        }
    }
    navigate_to_history_point(place, point);
}

// ---- dialogs

void XrNaviApp::show_settings(int page)
{
    // Declared before the dialog call so that the guard stays lowered until the method returns,
    // and comes back up whether or not a facade was found.
    XrGuardDown down(*this);
    if (XrCorvanelDialogFacade* f = facade("settings"))
        f->show_settings_dlg(*this, page);
}

void XrNaviApp::show_about()
{
    if (XrCorvanelDialogFacade* f = facade("about"))
        f->show_about_dlg();
}

void XrNaviApp::show_services()
{
    if (XrCorvanelDialogFacade* f = facade("services"))
        f->show_services_dlg();
}

void XrNaviApp::show_location_details_at_cursor()
{
    XrMapViewProvider* view = providers.views;
    // Tested before the facade is looked up, so a request without a valid cursor position ends
    // without a log line.
    if (view == nullptr || !view->get_cursor_coordinate().is_valid())
        return;
    if (XrCorvanelDialogFacade* f = facade("location details"))
        f->show_location_details_dlg(view->get_cursor_coordinate());
}

void XrNaviApp::open_poi_url()
{
    XrMapViewProvider* view = providers.views;
    XrMapPoint* point = view != nullptr ? view->get_hilighted_point() : nullptr;
    // The type test is what makes the downcast below valid: only a point of type TypePoi may be
    // treated as an XrPoi.
    if (point == nullptr || point->get_type() != XrMapPoint::TypePoi)
        return;
    const XrString& url = static_cast<XrPoi*>(point)->get_url();
    if (url.length() > 0)
        open_url_in_browser(url);
}

void XrNaviApp::show_place()
{
    XrRouteLayer* layer = get_route_layer();
    // The last known position is offered to the address dialog as its centre; null tells it that
    // there is none.
    const XrPoint* centre = layer != nullptr && layer->has_last_position() ? &layer->get_last_position() : nullptr;
    XrPoint point;
    XrString name;
    // A cancelled dialog leaves the highlight, rotation and map as they were. The chosen kind and
    // id are read only after this has succeeded.
    if (!show_address_dialog(2, point, name, centre))
        return;
    const XrCoordinate where(point, projection_of(providers.maps));
    if (XrMapViewProvider* view = providers.views) {
        // A point of interest or a favourite is highlighted as what it is
        // (its symbol on the map); when the map shows no such item there,
        // the place gets the pin.
        if (chosen_place_kind == XrMapPoint::TypePoi) {
            view->show_mappoint(XrPoi(where, chosen_place_id));
        } else if (chosen_place_kind == XrMapPoint::TypeFavourite) {
            // The dialog's favourite rows carry the favourite's id, name and
            // place: the file is not read again (100,000 favourites).
            view->show_mappoint(XrFavourite(where, chosen_place_id, name, 0));
        }
        // Covers two cases: a place of some other kind, for which nothing was requested above, and
        // an item that was requested but did not end up highlighted.
        if (view->get_hilighted_point() == nullptr)
            view->show_mappoint(XrCoordinateMapPoint(where));
    }
    map_view.set_rotation(0);
    redraw_map_window();
}

// ---- user points

bool XrNaviApp::ask_text(const char* title_key, const char*, int, XrString&)
{
    std::fprintf(stderr, "kestrova-navigator: text input \"%s\": none on this platform\n", title_key);
    return false;
}

// The sources are tried in order. With a map handler and a projection, the handler's answer is
// final, even when it is empty. Otherwise the nearest label is used, and if that is empty, the
// details text or coordinates. With neither source the result is an empty string.
XrString XrNaviApp::get_place_name(const XrPoint& point)
{
    XrString name;
    // The map handler names the place after the scale shown.
    if (map_handler != nullptr && projection_of(providers.maps) != nullptr) {
        map_handler->get_place_name(XrCoordinate(point, projection_of(providers.maps)), name);
        return name;
    }
    if (auto* details = providers.details) {
        details->get_nearest_label(point, name, nullptr);
        if (name.length() == 0) {
            XrLocationDetails found;
            details->get_details_or_coordinates(point, found);
            name = found.text;
        }
    }
    return name;
}

void XrNaviApp::add_favourite(const XrCoordinate& coordinate, const XrString& name)
{
    auto* favourites = providers.favourites;
    if (favourites == nullptr)
        return;
    // The last part of a path-like name, at most 128 characters.
    XrString text = name;
    // Scans from the end so that the last separator wins. For "Maps/Home" the slash is at index 4,
    // so five characters go and "Home" remains; a name ending in a separator becomes empty.
    for (int i = text.length() - 1; i >= 0; --i) {
        if (text.char_at(i) == L'\\' || text.char_at(i) == L'/') {
            text.remove_head(i + 1);
            break;
        }
    }
    // The same limit of 128 is given to the text input below, so the proposed name fits what the
    // user may enter.
    text.truncate(128);
    {
        // The inner block ends the lowered guard right after the input, so the notes further down
        // are shown with the guard restored. The early return restores it too.
        XrGuardDown down(*this);
        if (!ask_text("r_str_add_favourite_dialog_title", "r_str_favourite_name_dialog", 128, text))
            return;
    }
    // Trimming comes before both checks, so a name of blanks counts as empty and " Home " is
    // compared as "Home".
    text.trim(L"\n \t\r");
    if (text.length() == 0) {
        show_route_query(nullptr, "r_str_favourite_invalid_name", false);
        return;
    }
    if (favourites->has_favourite_named(text)) {
        XrString note;
        note.format_text(255, R_STR_FAVOURITE_NOT_UNIQUE, text.c_str());
        xr_show_note_text(note);
        return;
    }
    // A favourites file that cannot be read, or would grow past what is
    // read of it, is named in the provider's note.
    if (favourites->add_favourite(XrFavourite(coordinate, -1, text, 0)))
        show_route_query(nullptr, "r_str_msg_favourite_added", false);
    else if (favourites->refused_file().is_empty())
        show_route_query(nullptr, "r_str_memory_card_write_error", false);
    // Reached after success and failure alike; the rejected names above return without a redraw.
    redraw_map_window();
}

// The name is looked up at the same point that is stored, and it still passes through
// add_favourite's shortening and checks.
void XrNaviApp::add_favourite_at(const XrPoint& point)
{
    add_favourite(XrCoordinate(point, projection_of(providers.maps)), get_place_name(point));
}

void XrNaviApp::add_favourite_at_highlight()
{
    XrMapViewProvider* views = providers.views;
    const XrMapPoint* point = views != nullptr ? views->get_hilighted_point() : nullptr;
    // The projection is needed to turn the highlighted coordinate back into a map point, so
    // without one nothing is added.
    if (point == nullptr || projection_of(providers.maps) == nullptr)
        return;
    add_favourite_at(point->get_coordinate().to_point(projection_of(providers.maps)));
}

void XrNaviApp::app_fav_add_current_loc()
{
    XrRouteLayer* layer = get_route_layer();
    if (layer == nullptr || !layer->has_last_position()) {
        show_route_query(nullptr, "r_str_gps_dlg_no_gps_fix", false);
        return;
    }
    // Uses the route layer's last position, tested just above, and a fixed label instead of a name
    // looked up on the map.
    add_favourite(XrCoordinate(layer->get_last_position(), projection_of(providers.maps)), key_text("r_str_msg_current_location"));
}

void XrNaviApp::remove_favourite(int id)
{
    auto* favourites = providers.favourites;
    if (favourites == nullptr)
        return;
    const bool removed = favourites->remove_favourite(id);
    // Redrawn before the message, so the map is already up to date when the message appears.
    redraw_map_window();
    // A failed removal with a refused file gets no message here; the write error is shown only
    // when no file was refused.
    if (removed || favourites->refused_file().is_empty())
        show_route_query(nullptr, removed ? "r_str_msg_favourite_removed" : "r_str_memory_card_write_error", false);
}

void XrNaviApp::add_roadblock(const XrPoint& point, int edge, bool ask)
{
    auto* roadblocks = providers.roadblocks;
    if (roadblocks == nullptr)
        return;
    const XrCoordinate c(point, projection_of(providers.maps));
    // A road blocked already (or a block at this very point) takes no
    // second: the road under the point is the one a roadblock there would
    // snap onto (the given edge when no road lies that near).
    XrMapProvider* m = providers.maps;
    XrGeomStorage* roads = m != nullptr ? m->get_road_geometry() : nullptr;
    // The given edge is the starting value, replaced only when the snap succeeds. With edge 40 and
    // a snap to 57, road 57 is tested; with no snap, 40 is. Zero means that no road is known.
    XrGid road = static_cast<XrGid>(edge);
    if (roads != nullptr) {
        XrStreetFinder finder(roads);
        XrGid gid = 0;
        if (XrDynPenaltyManager::snap(finder, point, gid))
            road = gid;
    }
    // The edge test needs both a road and the road geometry. When either is missing, only the
    // comparison of points below can find an existing block.
    bool blocked = road != 0 && roads != nullptr && roadblocks->is_roadblock_on_edge(road, roads);
    XrSimpleArray<XrRoadblock> all;
    roadblocks->get_roadblocks(all);
    // Points must match exactly, and the loop ends at the first match or at once if the road was
    // already found blocked.
    for (int i = 0; i < all.get_count() && !blocked; ++i)
        blocked = all.get_item_ptr(i)->get_map_point() == point;
    if (blocked) {
        redraw_map_window();
        return;
    }
    // Asked only after the duplicate test, so the user never confirms a block that would then be
    // dropped. With ask false the block is added without a question.
    if (ask && !show_route_query("r_str_add_block_title", "r_str_add_block", true)) {
        redraw_map_window();
        return;
    }
    XrRoadblock block(c);
    if (!roadblocks->add_roadblock(block))
        show_route_query(nullptr, "r_str_memory_card_write_error", false);
    redraw_map_window();
    // Runs after a failed write as well, following the error message and the redraw.
    on_view_changed();
}

void XrNaviApp::remove_roadblock(int id, bool ask)
{
    auto* roadblocks = providers.roadblocks;
    if (roadblocks == nullptr)
        return;
    // The question comes before the list is fetched, so the search runs on the roadblocks as they
    // stand after the answer.
    if (ask && !show_route_query("r_str_confirm_delete", "r_str_rdblk_del", true))
        return;
    XrSimpleArray<XrRoadblock> all;
    roadblocks->get_roadblocks(all);
    // An id that is not in the list ends the loop without a message or a redraw.
    for (int i = 0; i < all.get_count(); ++i) {
        if (all.get_item_ptr(i)->get_id() == id) {
            // Listed just now: a false answer is a failed write of the file.
            const bool stored = roadblocks->remove_roadblock(*all.get_item_ptr(i));
            redraw_map_window();
            show_route_query(nullptr, stored ? "r_str_msg_roadblock_removed" : "r_str_memory_card_write_error", false);
            return;
        }
    }
}

void XrNaviApp::app_park_car()
{
    auto* parking = providers.parking;
    XrRouteLayer* layer = get_route_layer();
    if (parking == nullptr)
        return;
    // Parking uses the last known position, so without one the user is told that there is no fix
    // and the stored parking place is left alone.
    if (layer == nullptr || !layer->has_last_position()) {
        show_route_query(nullptr, "r_str_gps_dlg_no_gps_fix", false);
        return;
    }
    if (!parking->park_car(XrCoordinate(layer->get_last_position(), projection_of(providers.maps)), nullptr))
        show_route_query(nullptr, "r_str_memory_card_write_error", false);
    redraw_map_window();
}

void XrNaviApp::park_at_cursor()
{
    auto* parking = providers.parking;
    XrMapViewProvider* view = providers.views;
    // The cursor must be visible, since its coordinate becomes the parking place; otherwise the
    // request is dropped silently.
    if (parking == nullptr || view == nullptr || !view->is_cursor_visible())
        return;
    if (!parking->park_car(view->get_cursor_coordinate(), nullptr))
        show_route_query(nullptr, "r_str_memory_card_write_error", false);
    redraw_map_window();
}

void XrNaviApp::unpark_car()
{
    auto* parking = providers.parking;
    // The provider is tested first, so the question is asked only when there is something to carry
    // out the answer.
    if (parking == nullptr || !show_route_query("r_str_msg_clear_parking_title", "r_str_msg_clear_parking", true))
        return;
    if (!parking->unpark_car())
        show_route_query(nullptr, "r_str_memory_card_write_error", false);
    redraw_map_window();
}

// ---- view, GPS, theme, sound

int XrNaviApp::scale_of_preset(int n)
{
    switch (n) {
    case 1:
        return 25000;
    case 2:
        return 100000;
    case 3:
        return 250000;
    case 4:
        return 1000000;
    case 5:
        return 4500000;
    // Every number outside 1 to 5, including 0 and negative ones, gets this scale.
    default:
        return 9000;
    }
}

void XrNaviApp::set_scale_preset(int n)
{
    // The 3D view is left before the scale is set, so the preset is applied to the flat view.
    // Preset 3, for example, then sets 250000.
    if (XrMapViewProvider* view = providers.views; view != nullptr && view->is_3d())
        toggle_3d_view();
    map_view.set_center_and_scale(nullptr, static_cast<std::uint32_t>(scale_of_preset(n)), false);
    redraw_map_window();
}

// Takes centre, scale, perspective, rotation and the 3D state from the live view as the new
// default, then saves. Success is silent; only a failed save brings a message.
void XrNaviApp::store_view()
{
    XrMapViewProvider* view = providers.views;
    auto* settings = providers.map_settings;
    if (view == nullptr || settings == nullptr)
        return;
    settings->set_default_view(view->get_center_coordinate(), view->get_scale(), view->get_perspective(),
                               view->get_rotation(), view->is_3d() ? 1 : 0);
    if (!settings->save(false))
        show_route_query(nullptr, "r_str_memory_card_write_error", false);
}

void XrNaviApp::gps_on()
{
    // Connects only when not yet connected, so a repeated call has no effect.
    if (XrPositionProvider* position = providers.position; position != nullptr && !position->is_connected())
        position->connect();
}

void XrNaviApp::gps_off()
{
    if (XrPositionProvider* position = providers.position; position != nullptr && position->is_connected()) {
        position->disconnect();
        // Signalled only when a connection was really closed; a call with the GPS already off
        // changes nothing.
        on_view_changed();
    }
}

void XrNaviApp::set_active_theme(unsigned theme)
{
    // The parameter is unsigned, so the lower bound in the message holds by type and only the
    // upper one needs testing.
    XR_ASSERT_MSG(theme <= 2, "theme >= 0 && theme <= 2");
    if (XrAppSettingsProvider* settings = providers.settings) {
        settings->set_theme(static_cast<int>(theme));
        settings->save(true);
    }
    // The map provider gets the theme separately from the settings, and before the redraw, so that
    // the map is drawn in the new theme.
    if (XrMapProvider* m = providers.maps)
        m->set_theme(static_cast<int>(theme));
    redraw_map_window();
}

int XrNaviApp::get_active_theme()
{
    XrAppSettingsProvider* settings = providers.settings;
    // Without settings the answer is 0, which callers cannot tell from a stored theme 0.
    return settings != nullptr ? settings->get_theme() : 0;
}

void XrNaviApp::change_sound_level(XrAppSettingsProvider::Volume level)
{
    // The range test relies on VolumeOff being the lowest and VolumeHigh the highest value of the
    // enumeration.
    XR_ASSERT_MSG(level >= XrAppSettingsProvider::VolumeOff && level <= XrAppSettingsProvider::VolumeHigh, "false");
    if (XrAppSettingsProvider* settings = providers.settings) {
        settings->set_volume(level);
        settings->save(true);
    }
    // The player and the route layer are told directly, so the new level applies even when there
    // is no settings provider to store it.
    audio_player.set_volume_level(static_cast<int>(level));
    // Level 0 silences the prompts; the others speak them.
    if (XrRouteLayer* layer = get_route_layer())
        layer->set_voice_prompts_on(level != XrAppSettingsProvider::VolumeOff);
}

void XrNaviApp::set_map_handler_busy(bool busy)
{
    if (map_handler != nullptr)
        map_handler->set_busy(busy);
}

void XrNaviApp::zoom_in()
{
    // Zooming is handed over as a key press, so the button or command and the key share the
    // handler's one zoom path; zoom_out does the same with F8.
    if (map_handler != nullptr)
        map_handler->handle_key(XrMapWindow::KeyF7, get_map_window());
}

void XrNaviApp::zoom_out()
{
    if (map_handler != nullptr)
        map_handler->handle_key(XrMapWindow::KeyF8, get_map_window());
}

void XrNaviApp::show_help()
{
    // This device has no help pages: the user reads so over the map.
    XrString text;
    text.load_text(get_message_id("r_str_help_not_available"));
    show_map_message(text, 3000, 1);
}

void XrNaviApp::install_alternate_drawer()
{
    // Registers the controller itself as the drawer, which is why it implements draw_alternate.
    if (XrMapWindow* window = get_map_window())
        window->set_alternate_drawer(this);
}

// Draws nothing itself and ignores the device context; the call serves as a signal passed on to
// the services.
void XrNaviApp::draw_alternate(XrDCHandleRec*)
{
    if (service_aggregate != nullptr)
        service_aggregate->notify_services(0, 0);
}

void XrNaviApp::set_view_variant(int) {}

void XrNaviApp::request_service_update(int service_type)
{
    std::fprintf(stderr, "kestrova-navigator: no online service answers requests of type %d yet\n", service_type);
}

XrString XrNaviApp::find_nearest_name(const XrString& layer, const XrPoint& point, int distance, int limit)
{
    XrMapProvider* maps = providers.maps;
    // With no map provider a null map is passed on, and the remaining arguments go through
    // unchanged.
    return xr_find_nearest_name(maps != nullptr ? maps->get_map() : nullptr, layer, point, distance, limit);
}
