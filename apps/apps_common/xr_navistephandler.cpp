/*
 * Turns key presses into steps along the active route or zooms around the last known position, and
 * passes other keys to the default window handler. Each press goes through one function, which
 * first remaps arrow keys while step mode is on, then tries route steps, then position-centred
 * zoom. The browsed distance and the time of the last press live in members, so a press depends on
 * the ones before it.
 */
#include "apps/apps_common/xr_navistephandler.h"

#include "common/base/xr_singletonref.h"
#include <algorithm>
#include <cmath>

#include "apps/apps_common/xr_naviapp.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_path_resolver.h"

// looked up by name: the platform registers its telephony, if any
XrPhoneCallProvider* XrPhoneCallProvider::get_instance()
{
    return xr_registered<XrPhoneCallProvider>(L"XrPhoneCallProvider");
}

// A null app also gives the base class a null map view; key handling then falls straight through
// to the base.
XrNaviStepHandler::XrNaviStepHandler(XrNaviApp* app)
    : XrDefaultWindowEventHandler(app != nullptr ? &app->get_map_view() : nullptr), app(app)
{
}

// Keeps no state here: the flag only decides whether the app may scale the map automatically.
void XrNaviStepHandler::set_follow_position(bool follow)
{
    if (app != nullptr)
        app->set_auto_scale_allowed(follow);
}

bool XrNaviStepHandler::is_map_cursor_visible()
{
    auto* views = XrMapViewProvider::get_instance();
    return views != nullptr && views->is_cursor_visible();
}

// In 3D, presses less than a second apart step by elapsed time, with 500 ms as the floor: 200 ms
// gives about 36, 900 ms gives 65. Otherwise the step follows the scale, at least 12: scale 11000
// gives 20, scale 5000 gives 9, raised to 12. A negative time means no earlier press and takes the
// scale branch.
double XrNaviStepHandler::step_distance(std::uint32_t scale, bool is_3d, int elapsed_ms)
{
    if (is_3d && elapsed_ms >= 0 && elapsed_ms < 1000)
        return std::max(elapsed_ms, 500) * 72.2222 / 1000.0;
    return std::clamp(static_cast<double>(scale / 550), 12.0, 10000.0);
}

int XrNaviStepHandler::handle_key(int key, XrMapWindow* window)
{
    XrMapView* view = map_view;
    XrRouteLayer* layer = app != nullptr ? app->get_route_layer() : nullptr;
    if (view == nullptr || app == nullptr)
        return XrDefaultWindowEventHandler::handle_key(key, window);
    const std::uint32_t s = view->get_scale_value();
    const std::uint32_t now = get_tick_count_ms();
    const int elapsed = last_step_key_ms != 0 ? static_cast<int>(now - last_step_key_ms) : -1;
    const double step = step_distance(s, view->is_3d(), elapsed);
    // Must follow the elapsed calculation, which needs the previous time. Any key reaching this
    // point restarts the interval, not just step keys.
    last_step_key_ms = now;
    const bool with_route = layer != nullptr && layer->get_active_route() != nullptr;
    auto redraw = [&]() {
        if (window != nullptr)
            window->redraw(true, false, -1, -1);
    };

    if (step_mode) {
        if (key == XrMapWindow::KeyUp || key == XrMapWindow::KeyDown) {
            if (!with_route)
                return 1;
            // Rewriting the key lets the route-step branch below handle it.
            key = key == XrMapWindow::KeyUp ? KeyStepNext : KeyStepPrevious;
        } else if (key == XrMapWindow::KeyLeft || key == XrMapWindow::KeyRight) {
            if (!view->is_3d()) {
                const double f = key == XrMapWindow::KeyLeft ? 1.25 : 1.0 / 1.25;
                XrPoint centre = view->get_centre();
                if (layer != nullptr && layer->has_last_position()) {
                    const XrPoint p = layer->get_last_position();
                    // A centre within 10 map units of the last position snaps to it, so repeated
                    // zooming does not drift away.
                    if (std::hypot(double(p.x - centre.x), double(p.y - centre.y)) <= 10.0)
                        centre = p;
                }
                view->set_center_and_scale(&centre, static_cast<std::uint32_t>(s * f), false);
            }
            redraw();
            return 1;
        }
    }

    if (key == KeyStepNext || key == KeyStepPrevious || key == KeyStepAhead) {
        if (!with_route)
            return 1;
        XrPoint point;
        short heading = 0;
        // Browsing starts where the car is on the route.
        if (!app->is_browsing())
            browse_distance = layer->get_distance_travelled();
        int target = browse_distance;
        if (key == KeyStepNext) {
            target += static_cast<int>(step);
        } else if (key == KeyStepPrevious) {
            target = std::max(0, target - static_cast<int>(step));
        } else {
            int distance = layer->get_distance_to_directive();
            // Far directives are approached, not reached: 1000 away moves 600, while 300 away
            // moves the full 300.
            if (distance > 400)
                distance -= 400;
            if (distance <= 0)
                return 1;
            target += distance;
        }
        // Zero means success. On failure the browsed distance stays as it was, but the key is
        // still consumed.
        const bool moved = layer->get_point_on_route(&point, &heading, target) == 0;
        if (moved)
            browse_distance = target;
        if (moved) {
            // Adding 360 before the second modulo keeps the angle non-negative: heading 30 gives
            // -60, then 300.
            view->set_rotation(app->is_heading_up() ? ((heading - 90) % 360 + 360) % 360 : 0);
            // The car's marker shows the browsed point.
            layer->show_marker_at(point, heading);
            view->set_center_and_scale(&point, s, false);
            app->start_browsing();
            redraw();
        }
        return 1;
    }

    // In 3D, or with the centre 10 or more units from the position, F7 goes to the default
    // handler.
    if ((key == XrMapWindow::KeyF8 || (key == XrMapWindow::KeyF7 && !view->is_3d())) && layer != nullptr &&
        layer->has_last_position()) {
        const XrPoint p = layer->get_last_position();
        const XrPoint c = view->get_centre();
        if (std::hypot(double(p.x - c.x), double(p.y - c.y)) < 10.0) {
            const double f = key == XrMapWindow::KeyF7 ? 1.0 / 1.25 : 1.25;
            view->set_center_and_scale(&p, static_cast<std::uint32_t>(s * f), false);
            redraw();
            return 1;
        }
    }
    return XrDefaultWindowEventHandler::handle_key(key, window);
}
