// The route preview: the view fitted to the new route, the next
// instruction or the next waypoint, then put back on the position, by the
// crosshair timer; its button held keeps the preview.
#include "apps/apps_common/xr_crosshairtimer.h"
#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_naviapphandler.h"
#include "apps/apps_common/xr_touchctrllayer_maemo.h"
#include "common/map/xr_overlaylayer.h"
#include "common/map/xr_routelayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

XrRectangle xr_route_preview_rect(const XrMapView& view, const XrRectangle& route)
{
    // Pixels kept free round the route: what the panels and the toolbar
    // hide of the screen, 40 more on every side and 80 more on the right
    // for the buttons.
    const XrRectangle& visible = view.get_visible_rect();
    const double left = std::max(0, visible.left) + 40;
    const double right = std::max(0, view.get_screen_width() - visible.right) + 80 + 40;
    const double top = std::max(0, visible.top) + 40;
    const double bottom = std::max(0, view.get_screen_height() - visible.bottom) + 40;
    const double width = view.get_extent_width(), height = view.get_extent_height();
    const double dx = std::max(1, route.right - route.left);
    const double dy = std::max(1, route.bottom - route.top);
    // Pixels per world unit of the view that shows the route between the
    // margins; a screen too small for them shows the route alone.
    const double k = std::min((width - left - right) / dx, (height - top - bottom) / dy);
    if (!(k > 0))
        return route;
    const auto units = [k](double pixels) { return static_cast<int>(std::ceil(pixels / k)); };
    // North (the larger y) is up on the screen.
    return XrRectangle(route.left - units(left), route.top - units(bottom), route.right + units(right),
                       route.bottom + units(top));
}

void XrCrosshairTimer::execute(XrEventloopBase* loop, void* data)
{
    if (!first_run) {
        if (!keep_scale)
            owner->end_route_preview(true);
        else
            held = true;
        return;
    }
    XrRouteLayer* layer = owner->get_route_layer();
    XrRectangle box;
    bool have = false;
    const auto join = [&](const XrRectangle& r) {
        box = have ? XrRectangle(std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                                 std::max(box.bottom, r.bottom))
                   : r;
        have = true;
    };
    if (layer != nullptr) {
        if (mode == 0) {
            // Every route and the flags of its places (which may lie off
            // the road).
            for (int i = 0; i < layer->get_route_count(); ++i) {
                XrRectangle r;
                if (layer->get_route(i)->segments.items() == 0)
                    continue;
                layer->get_route(i)->get_bounds(r);
                join(r);
            }
            const XrArray<XrPoint>& flags = layer->get_route_end_points();
            for (int i = 0; have && i < flags.get_num_items(); ++i) {
                const XrPoint& p = *flags.get_item_ptr(i);
                join(XrRectangle(p.x, p.y, p.x, p.y));
            }
        } else {
            // 1: the next instruction, 2: the next waypoint.
            XrPoint p, from;
            short heading = 0;
            if (mode == 1 && layer->get_current_directive() != nullptr)
                have = layer->get_point_on_route(&p, &heading,
                                                 layer->get_distance_travelled() + layer->get_distance_to_directive()) == 0;
            else if (mode == 2) {
                if (XrRouteProvider* route = owner->providers.route)
                    have = route->get_current_leg(from, p);
            }
            const int d = mode == 1 ? 500 : 300;
            box = XrRectangle(p.x - d, p.y - d, p.x + d, p.y + d);
        }
    }
    if (!have && mode == 0) {
        // No route to show: the preview goes, the map and its keys as they
        // were.
        if (owner->touch_layer != nullptr)
            owner->touch_layer->clear_highlighted_control();
        owner->preview_timer.reset(); // this object
        return;
    }
    if (!have) {
        owner->end_route_preview(false);
        return;
    }
    // The map's keys wait until the preview has ended; the route is shown
    // on the flat map, the highlight off.
    owner->set_map_handler_busy(true);
    XrMapViewProvider* views = owner->providers.views;
    if (views != nullptr && views->is_3d()) {
        scale_before_3d = owner->saved_scale;
        owner->toggle_3d_view(true);
        was_3d = true;
    }
    if (XrOverlayLayer* overlay = owner->get_overlay_layer())
        overlay->set_highlight_phase(0);
    XrMapView& view = owner->get_map_view();
    if (mode == 0)
        box = xr_route_preview_rect(view, box);
    view.set_rotation(0);
    view.zoom_to_rect(box);
    // The guidance box and the street names at the top would cover the
    // route's far end.
    owner->show_route_panels(false);
    owner->redraw_map_window();
    std::fprintf(stderr, "kestrova-navigator: route preview shown\n");
    first_run = false;
    loop->add_timeout(2, 500, this, data);
}

void XrNaviApp::start_route_preview(bool enable, bool keep_scale, int mode)
{
    if (!enable)
        return;
    end_route_preview(false);
    // A new route's preview lights its button; a held button lights itself.
    if (!keep_scale && touch_layer != nullptr)
        touch_layer->set_highlighted_control(XrTouchCtrlLayer::PREVIEW_CONTROL_FIRST + mode);
    preview_timer = std::make_unique<XrCrosshairTimer>(this, keep_scale, mode,
                                                       keep_scale ? static_cast<int>(map_view.get_scale_value()) : 6250);
    event_loop.add_timeout(0, 0, preview_timer.get(), XrCrosshairTimer::event_data());
}

bool XrNaviApp::is_route_preview_held() const { return preview_timer != nullptr && preview_timer->is_held(); }

void XrNaviApp::show_route_panels(bool on)
{
    if (XrRouteLayer* layer = get_route_layer()) {
        layer->set_draw_guidance_box(on);
        layer->set_show_street_names(on);
    }
}

void XrNaviApp::forward_to_preview_timer()
{
    if (preview_timer == nullptr)
        return;
    if (preview_timer->is_held())
        end_route_preview(true);
    else
        preview_timer->set_keep_scale(false);
}

void XrNaviApp::end_route_preview(bool redraw)
{
    if (preview_timer == nullptr)
        return;
    const std::unique_ptr<XrCrosshairTimer> timer = std::move(preview_timer);
    std::fprintf(stderr, "kestrova-navigator: route preview ended\n");
    show_route_panels(true);
    if (touch_layer != nullptr)
        touch_layer->clear_highlighted_control();
    XrRouteLayer* layer = get_route_layer();
    if (layer != nullptr && layer->has_last_position()) {
        const XrPoint p = layer->get_last_position();
        map_view.set_center_and_scale(&p, static_cast<std::uint32_t>(timer->get_scale()), false);
        map_view.set_rotation(route_orientation_to_north ? 0 : static_cast<int>(std::fmod(layer->get_heading() - 90 + 720, 360)));
    } else if (layer != nullptr && layer->get_active_route() != nullptr) {
        XrPoint first;
        short heading = 0;
        if (layer->get_point_on_route(&first, &heading, 0) == 0)
            map_view.set_center_and_scale(&first, XrMapViewProviderImpl::DETAIL_SCALE, false);
    }
    // Back to the 3D view the preview left; leaving it later brings back
    // the scale it was entered at.
    if (timer->left_3d()) {
        toggle_3d_view(true);
        saved_scale = timer->get_scale_before_3d();
    }
    if (redraw)
        redraw_map_window();
    // The keys browse the new route from now on.
    if (map_handler != nullptr) {
        map_handler->set_busy(false);
        if (!map_handler->is_step_mode())
            map_handler->toggle_step_mode();
    }
    follow_enabled = true;
    event_loop.remove_timeout(timer.get(), nullptr);
    set_dialog_guard(true);
}
