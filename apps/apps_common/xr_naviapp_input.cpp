// XrNaviApp: the map window's input handler, the touch control layer and the
// numeric commands.
#include <cstdio>
#include <memory>
#include <utility>

#include "apps/apps_common/xr_commandhandler.h"
#include "apps/apps_common/xr_naviapp.h"
#include "common/corvanel_core/impl/xr_mapproviderimpl.h"
#include "apps/apps_common/xr_naviapphandler.h"
#include "apps/apps_common/xr_navistephandler.h"
#include "apps/apps_common/xr_serviceaggregate.h"
#include "apps/apps_common/xr_touchctrllayer_maemo.h"
#include "apps/corvanel/ui/dialogs/xr_corvaneldialogfacade.h"
#include "common/base/xr_singletonref.h"
#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_autozoom.h"
#include "common/map/xr_map.h"
#include "common/map/xr_routelayer.h"
#include "common/types/xr_trig.h"

// Wires input to the map view and carries out the commands that move it. The window manager takes
// ownership of the input handler and the map takes the touch layer, while the controller keeps
// only the plain pointers map_handler and touch_layer. The handler has to be installed first,
// because the touch layer is built around it and is not created without it. Browsing, return to
// position and the 3D switch share the view, the browsing flags and the suspension of auto follow.
void XrNaviApp::install_map_handler()
{
    if (map_handler != nullptr)
        return;
    if (!command_handler) {
        command_handler = std::make_unique<XrCorvanelCommandHandler>();
        command_handler->set_app(this);
    }
    // The plain pointer is taken before the move, which leaves the local owner empty; initialize
    // runs before the window manager gets the handler.
    auto handler = std::make_unique<XrNaviAppHandler>(this);
    handler->initialize();
    map_handler = handler.get();
    window_manager.add_handler(std::move(handler));
}

// Does nothing without a map or an installed handler, or when a layer already exists, so it can be
// called again once those are there.
void XrNaviApp::create_touch_layer()
{
    XrMapProvider* maps = providers.maps;
    XrMap* map = maps != nullptr ? maps->get_map() : nullptr;
    if (map == nullptr || map_handler == nullptr || touch_layer != nullptr)
        return;
    auto owned = std::make_unique<XrTouchCtrlLayer>("touch_ctrl", map_handler, &event_loop, get_route_layer());
    XrTouchCtrlLayer* layer = owned.get();
    layer->set_providers(&providers);
    layer->load_bitmaps();
    // Ownership goes to the map here. On a refusal touch_layer stays null and the plain pointer is
    // not used again, so a later call starts afresh.
    if (!map->add_layer(std::move(owned), XrString(L"touch_ctrl")))
        return;
    layer->add_observer(this);
    layer->initialize();
    touch_layer = layer;
    map_handler->set_touch_layer(layer);
    // Paired with remove_draw_listener in forget_touch_layer.
    map->add_draw_listener(map_handler);
}

// Drops the references to the layer without deleting it, since ownership went to the map. With
// touch_layer null again, create_touch_layer can build a new one; the input handler stays
// installed.
void XrNaviApp::forget_touch_layer()
{
    if (map_handler != nullptr) {
        map_handler->set_touch_layer(nullptr);
        if (XrMapProvider* maps = providers.maps) {
            if (XrMap* map = maps->get_map())
                map->remove_draw_listener(map_handler);
        }
    }
    if (touch_layer != nullptr) {
        if (XrMapWindow* window = get_map_window())
            window->set_draw_callback(nullptr, nullptr);
    }
    touch_layer = nullptr;
}

void XrNaviApp::on_touch_ctrl_event(bool flag, int)
{
    if (service_aggregate != nullptr)
        service_aggregate->set_touch_active(flag);
}

void XrNaviApp::handle_command(int id, void* data)
{
    // The same creation on demand as in install_map_handler, so a command may arrive before the
    // map handler is installed.
    if (!command_handler) {
        command_handler = std::make_unique<XrCorvanelCommandHandler>();
        command_handler->set_app(this);
    }
    command_handler->handle_command(id, data);
}

// Opens the dialog on the first favourite with this speed dial number; without a match or a
// provider, it opens with no favourite selected.
void XrNaviApp::show_speed_dial(int speed_dial)
{
    // looked up by name: the dialog facade is the platform's, registered
    // before the controller
    XrCorvanelDialogFacade* dialogs = XrCorvanelDialogFacade::get_instance();
    if (dialogs == nullptr)
        return;
    XrFavouritesProvider* favourites = providers.favourites;
    if (favourites != nullptr) {
        XrArray<XrFavourite> list;
        favourites->get_favourites(list);
        for (int i = 0; i < list.get_num_items(); ++i) {
            if (list.get_item_ptr(i)->get_speed_dial() == speed_dial) {
                dialogs->show_favourites_dlg(*this, *list.get_item_ptr(i));
                return;
            }
        }
    }
    dialogs->show_favourites_dlg(*this);
}

void XrNaviApp::call_highlighted_poi()
{
    XrMapViewProvider* views = providers.views;
    XrMapPoint* point = views != nullptr ? views->get_hilighted_point() : nullptr;
    // The type test is what makes the cast to XrPoi below valid.
    if (point == nullptr || point->get_type() != XrMapPoint::TypePoi)
        return;
    const XrString number = static_cast<XrPoi*>(point)->get_phone_number();
    // looked up by name: the platform's telephony, when its build has one
    XrPhoneCallProvider* phone = XrPhoneCallProvider::get_instance();
    if (number.is_empty() || phone == nullptr) {
        std::fprintf(stderr, "kestrova-navigator: no telephony to call the selected place\n");
        return;
    }
    notify_low_memory();
    phone->call(number);
}

// Clears what start_browsing set before following resumes, then updates the position and redraws
// last, so that the drawn map shows the updated view.
void XrNaviApp::return_to_position()
{
    browsing = false;
    rotation_frozen = false;
    auto_scale_allowed = true;
    resume_auto_follow();
    update_position(true, nullptr);
    redraw_map_window();
}

void XrNaviApp::toggle_north(bool redraw)
{
    map_view.set_rotation(0);
    if (redraw)
        redraw_map_window();
}

// Here true suppresses the redraw, the opposite sense to toggle_north; on_view_changed runs either
// way.
void XrNaviApp::toggle_3d_view(bool no_redraw)
{
    XrMapViewProvider* views = providers.views;
    if (views == nullptr)
        return;
    if (map_handler != nullptr && map_handler->is_cursor_visible())
        map_handler->set_cursor_mode(get_map_window(), false, nullptr);
    XrRouteLayer* layer = get_route_layer();
    const bool position = layer != nullptr && layer->has_last_position();
    if (views->is_3d()) {
        // Back to the flat map at the scale it had (or the automatic one),
        // the car a quarter of the view below the centre.
        int scale = saved_scale;
        XrAppSettingsProvider* settings = providers.settings;
        const int speed = layer != nullptr ? static_cast<int>(layer->get_current_speed()) : 0;
        // The automatic scale needs the setting on and a speed above 0. Standing still, or with a
        // result of 0 or less, the scale saved on entering 3D is kept.
        if (settings != nullptr && settings->get_autozoom() && speed > 0) {
            const AutoZoomInputs ahead = auto_zoom_inputs();
            const int automatic = calculate_autozoom_scale(0, speed, ahead.lookahead, ahead.distance_to_next);
            if (automatic > 0)
                scale = automatic;
        }
        // The scale is set first because the pixel distance below is converted at the view's
        // current scale.
        map_view.set_center_and_scale(nullptr, static_cast<std::uint32_t>(scale), false);
        if (position) {
            // Ahead along the heading: up on a map turned with it.
            const int ahead = map_view.pixels_to_world(map_view.get_screen_height() / 4);
            // Brings the heading into 0 to 359, negative values included: -90 gives -90 + 360 =
            // 270, and 450 gives 90.
            const int angle = ((layer->get_heading() % 360) + 360) % 360;
            XrPoint centre = layer->get_last_position();
            // Heading 0 shifts the centre along +x and 90 along +y. A view 480 pixels high moves
            // it by the world length of 120 pixels.
            centre.x += static_cast<int>(ahead * cos_deg(angle));
            centre.y += static_cast<int>(ahead * sin_deg(angle));
            map_view.set_center_and_scale(&centre, static_cast<std::uint32_t>(scale), false);
        }
        views->set_view_mode(0);
        suspend_auto_follow(0, 15000);
    } else {
        // Must be read before the detail scale replaces it below; the way back to the flat map
        // relies on it.
        saved_scale = static_cast<int>(map_view.get_scale_value());
        // On the car itself: the flat map's shift for the panels has no
        // place in the 3D view.
        const XrPoint centre = position ? layer->get_last_position() : map_view.get_centre();
        map_view.set_center_and_scale(&centre, XrMapViewProviderImpl::DETAIL_SCALE, true);
        views->set_view_mode(1);
        views->set_perspective(views->get_perspective());
    }
    if (!no_redraw)
        redraw_map_window();
    on_view_changed();
}

void XrNaviApp::start_browsing()
{
    // Only the first step tells the route provider and releases the rotation; later steps just
    // renew the suspension below, until return_to_position clears the flag.
    if (!browsing) {
        // The route provider keeps its own moves of the view back until
        // following resumes.
        if (XrRouteProvider* route = providers.route)
            route->browsing_started();
        rotation_frozen = false;
        browsing = true;
    }
    // Each step keeps the browsed point on the screen for 15 s.
    highlight_done = false;
    suspend_auto_follow(15000, 15000);
}
