/*
 * Draws the map window's touch controls and turns finger presses, moves and releases into button
 * actions, guidance commands or map panning. The draw method only registers a callback; the window
 * later calls it to paint through draw_controls. A gesture runs from on_press through on_move to
 * on_release, or to forget_press, which drops it without acting. These share the pressed touch
 * control, the pressed guidance control and the drag flags, where -1 means nothing is pressed. The
 * handlers return false once they have consumed the event and true to leave it to the caller.
 */
#include "apps/apps_common/xr_touchctrllayer_maemo.h"

#include <cmath>
#include <memory>

#include "apps/apps_common/xr_appproviders.h"
#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_naviapphandler.h"
#include "common/bmloader/xr_bitmap.h"
#include "common/corvanel_core/impl/xr_mapproviderimpl.h"
#include "common/corvanel_core/interfaces/xr_maplayerparts.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/xr_gdi.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_overlaylayer.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_path_resolver.h"

// Indexed by touch control, giving the window control whose rectangle it uses, or -1 for none.
// Touch control 4 maps to window control 0 and touch control 9 to window control 6. The order must
// stay in step with BUTTON_CODE.
const int XrTouchCtrlLayer::WINDOW_CONTROL[TOUCH_CONTROL_COUNT] = {3, 4, 5, 2, 0, 1, -1, -1, -1, 6, 9};
// Indexed by touch control as well, giving the code on_release passes to the map handler: touch
// control 4 sends 1, touch control 5 sends 2.
const int XrTouchCtrlLayer::BUTTON_CODE[TOUCH_CONTROL_COUNT] = {5, 4, 6, 3, 1, 2, 8, 9, 7, 11, 15};

namespace {

std::unique_ptr<XrBitmap> load_image(const char* name)
{
    // Null names stand for gaps in the image tables of load_bitmaps; the slot stays empty and
    // drawing skips it.
    if (name == nullptr)
        return nullptr;
    const XrString path = XrPathResolver::resolve(XrString(L"?:/kestrova/images/") + XrString(name));
    return XrGDI::load_bitmap_file(path.c_str());
}

// Half-open test: left and top belong to the rectangle, right and bottom do not. With left 10 and
// right 20, x from 10 to 19 is inside, so two rectangles sharing an edge never both claim a point.
bool contains(const XrRectangle& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The map window control (0..14) holding the point, from first to last.
int window_control_at(XrMapWindow* window, int first, int last, int x, int y)
{
    // Where rectangles overlap, the lowest control number wins.
    for (int c = first; c <= last; ++c) {
        const XrRectangle r = window->get_ctrl_rectangle(static_cast<XrMapWindow::Control>(c));
        if (r.right > r.left && r.bottom > r.top && contains(r, x, y))
            return c;
    }
    return -1;
}

// The window lays the guidance controls 8..14 out only in its route
// layouts; elsewhere their rectangles are empty.
bool guidance_laid_out(XrMapWindow* window)
{
    // One empty rectangle among the seven is enough to answer false, so callers can rely on each
    // of them having a position.
    for (int c = 8; c <= 14; ++c) {
        const XrRectangle r = window->get_ctrl_rectangle(static_cast<XrMapWindow::Control>(c));
        if (r.right <= r.left || r.bottom <= r.top)
            return false;
    }
    return true;
}

XrNaviApp* app_of(XrNaviAppHandler* handler) { return handler != nullptr ? handler->get_app() : nullptr; }

} // namespace

XrTouchCtrlLayer::XrTouchCtrlLayer(const char*, XrNaviAppHandler* map_handler, XrEventloopBase* event_loop,
                                   XrRouteLayer* route_layer)
    : map_handler(map_handler), event_loop(event_loop), route_layer(route_layer), observers(8)
{
}

XrTouchCtrlLayer::~XrTouchCtrlLayer()
{
    // The callback was registered with a raw pointer to this layer; left in place, the next
    // repaint would call into a destroyed object.
    if (XrMapWindow* window = XrMapWindow::get_instance())
        window->set_draw_callback(nullptr, nullptr);
}

void XrTouchCtrlLayer::load_bitmaps()
{
    static const char* const pressed[8] = {"navigation01_down_half.png", "blank_down_half.png",
                                           "navigation02_down_half.png", "navigation03_down_half.png",
                                           "navigation04_down_half.png", "button2_down.png",
                                           "button1_down.png",           "button2_down.png"};
    // In these tables index i belongs to window control 7 + i. The last three, controls 12 to 14,
    // have no released image, so they get a picture here only while pressed or highlighted.
    static const char* const released[8] = {"navigation01_up_half.png", "blank_up_half.png",
                                            "navigation02_up_half.png", "navigation03_up_half.png",
                                            "navigation04_up_half.png", nullptr,
                                            nullptr,                    nullptr};
    // Pressed variants for the windowed display. Where an entry is null, draw_controls falls back
    // to the image in the pressed table.
    static const char* const normal[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, "button2_down_half.png",
                                          "button1_down_half.png", "button2_down_half.png"};
    static const char* const gps[4] = {"gps_gray.png", "gps_red.png", "gps_yellow.png", "gps_green.png"};
    for (int i = 0; i < 8; ++i) {
        guidance_pressed[i] = load_image(pressed[i]);
        guidance_released[i] = load_image(released[i]);
        guidance_pressed_normal[i] = load_image(normal[i]);
    }
    zoom_in_image = load_image("zoomin.png");
    zoom_out_image = load_image("zoomout.png");
    for (int i = 0; i < 4; ++i)
        gps_images[i] = load_image(gps[i]);
}

XrRouteLayer* XrTouchCtrlLayer::current_route_layer() const
{
    // The layer given to the constructor takes precedence; the provider is asked only without one,
    // and the result can still be null.
    if (route_layer != nullptr)
        return route_layer;
    XrRouteProvider* route = routes();
    return route != nullptr ? route->get_route_layer2() : nullptr;
}

XrMapProvider* XrTouchCtrlLayer::maps() const { return providers != nullptr ? providers->maps : nullptr; }

XrMapViewProvider* XrTouchCtrlLayer::views() const { return providers != nullptr ? providers->views : nullptr; }

XrRouteProvider* XrTouchCtrlLayer::routes() const { return providers != nullptr ? providers->route : nullptr; }

// A set tick_source replaces the system clock for both the fix icon's display time and the
// preview's quick tap test.
std::uint32_t XrTouchCtrlLayer::tick() const { return tick_source != nullptr ? tick_source() : get_tick_count_ms(); }

void XrTouchCtrlLayer::add_observer(XrTouchCtrlLayerObserver* observer) { observers.append(observer); }

void XrTouchCtrlLayer::remove_observer(XrTouchCtrlLayerObserver* observer)
{
    observers.remove(observer);
}

// Passes true for a press and false for its end. The value is a touch control index as it is, or
// GUIDANCE_BASE plus the window control number for a guidance control, which lets one callback
// carry both kinds.
void XrTouchCtrlLayer::notify(bool flag, int value)
{
    for (int i = 0; i < observers.get_num_items(); ++i)
        observers.get_item(i)->on_touch_ctrl_event(flag, value);
}

bool XrTouchCtrlLayer::draw(XrDCHandleRec*, XrMapView*)
{
    // Hiding the layer does not unregister an earlier callback, which is why draw_controls tests
    // the flag again.
    if (!hidden) {
        if (XrMapWindow* window = XrMapWindow::get_instance())
            window->set_draw_callback(&XrTouchCtrlLayer::draw_callback, this);
    }
    return true;
}

void XrTouchCtrlLayer::draw_callback(XrDCHandleRec* dc, XrMapWindow* window, void* data)
{
    // The data pointer is the layer that draw handed over with the callback.
    static_cast<XrTouchCtrlLayer*>(data)->draw_controls(dc, window);
}

void XrTouchCtrlLayer::draw_controls(XrDCHandleRec* dc, XrMapWindow* window)
{
    if (dc == nullptr || window == nullptr || hidden)
        return;
    XrRouteProvider* route = routes();
    XrRouteLayer* layer = route != nullptr ? route->get_route_layer2() : nullptr;
    const bool full = XrMapWindow::is_fullscreen();
    // Tolerates missing images, so the code below need not check whether a bitmap exists or was
    // loaded.
    auto put = [&](XrBitmap* image, int x, int y) {
        if (image != nullptr)
            XrGDI::draw_bitmap_object(dc, x, y, image, true);
    };
    auto corner = [&](int control) {
        const XrRectangle r = window->get_ctrl_rectangle(static_cast<XrMapWindow::Control>(control));
        return XrPoint(r.left, r.top);
    };
    put(zoom_in_image.get(), corner(0).x, corner(0).y);
    put(zoom_out_image.get(), corner(1).x, corner(1).y);
    const int state = window->get_gps_state();
    XrPoint gps(740, 20);
    bool show_gps = true;
    // Without a route or its layout there is no button 8 to carry the GPS icon, so it keeps the
    // fixed place (740, 20).
    if (layer == nullptr || route == nullptr || !route->has_waypoints() || !guidance_laid_out(window)) {
        // Only the full screen shows the state here: the fix icon's time
        // starts when it is first shown there.
        show_gps = full;
        if (full && state == 3) {
            const std::uint32_t now = tick();
            // Zero means the fix icon has not been shown yet, so the first paint with state 3
            // starts the clock. The unsigned subtraction below stays correct when the tick counter
            // wraps round.
            if (gps_fix_since == 0)
                gps_fix_since = now;
            show_gps = now - gps_fix_since < GPS_FIX_SHOWN_MS;
        } else if (full) {
            // Losing the fix in full screen resets the clock, so the next fix gets its full
            // display time again.
            gps_fix_since = 0;
        }
    } else {
        for (int c = 7; c <= 14; ++c) {
            const int i = c - 7;
            XrBitmap* image = c == pressed_guidance_control
                                  ? (!full && guidance_pressed_normal[i] != nullptr ? guidance_pressed_normal[i].get()
                                                                                    : guidance_pressed[i].get())
                                  : guidance_released[i].get();
            put(image, corner(c).x, corner(c).y);
        }
        // Painted after the loop so that it covers the released image. The highlight is kept apart
        // from the press and can therefore stay visible after the finger has lifted.
        if (highlighted_control >= 7 && highlighted_control <= 14) {
            const int i = highlighted_control - 7;
            put(!full && guidance_pressed_normal[i] != nullptr ? guidance_pressed_normal[i].get() : guidance_pressed[i].get(),
                corner(highlighted_control).x, corner(highlighted_control).y);
        }
        // On button 8, where the window puts it: (501, 430) full screen and
        // (453, 346) windowed in the tables' sizes.
        gps = corner(8);
        gps.x += GPS_ON_BUTTON_X;
        gps.y += full ? GPS_ON_BUTTON_Y_FULL : GPS_ON_BUTTON_Y_WINDOWED;
        // The icon moves by one pixel each way to follow the pressed look of its button.
        if (pressed_guidance_control == 8) {
            ++gps.x;
            ++gps.y;
        }
        if (show_gps && state >= 0 && state <= 3)
            put(gps_images[state].get(), gps.x, gps.y);
        // The icon is already painted on the button; this keeps the common code at the end from
        // painting it a second time.
        show_gps = false;
        XrNaviApp* app = app_of(map_handler);
        if (app != nullptr)
            layer->get_drawer().draw_guidance_panel(dc, &app->get_map_view(), pressed_guidance_control == 7,
                                                    pressed_guidance_control == 7);
    }
    if (show_gps && state >= 0 && state <= 3)
        put(gps_images[state].get(), gps.x, gps.y);
}

// Grows a small rectangle about its centre, adding the whole shortfall on each side. With a
// minimum of 60, a width of 40 lacks 20 and becomes 80. Width and height are treated separately,
// and sides that are large enough stay as they are.
XrRectangle XrTouchCtrlLayer::touch_area(XrRectangle r)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w < MIN_TOUCH_SIZE) {
        r.left -= MIN_TOUCH_SIZE - w;
        r.right += MIN_TOUCH_SIZE - w;
    }
    if (h < MIN_TOUCH_SIZE) {
        r.top -= MIN_TOUCH_SIZE - h;
        r.bottom += MIN_TOUCH_SIZE - h;
    }
    return r;
}

// Returns the first touch control whose enlarged area holds the point, or -1. Since enlarged areas
// can overlap, the index order decides which one gets the tap.
int XrTouchCtrlLayer::hittest(XrMapView*, int x, int y, XrRouteLayer* layer)
{
    XR_ASSERT_MSG(layer != nullptr, "rl");
    XrMapWindow* window = XrMapWindow::get_instance();
    if (window == nullptr)
        return -1;
    for (int i = 0; i < TOUCH_CONTROL_COUNT; ++i) {
        // Touch controls 6 to 8 have no window control. Those of 0 to 3
        // (window controls 2 to 5) have the empty rectangle in every layout:
        // grown to the least touch size it would cover the window's top-left
        // corner, where the zoom-in button (touch control 4) is, and take its
        // taps. Neither can be reached.
        if (WINDOW_CONTROL[i] < 0)
            continue;
        const XrRectangle r = window->get_ctrl_rectangle(static_cast<XrMapWindow::Control>(WINDOW_CONTROL[i]));
        if (r.right <= r.left && r.bottom <= r.top)
            continue;
        if (contains(touch_area(r), x, y))
            return i;
    }
    return -1;
}

bool XrTouchCtrlLayer::is_over_control(int x, int y)
{
    XrMapProvider* map_provider = maps();
    XrMapRouteLayer* parts = map_provider != nullptr ? map_provider->get_route_layer() : nullptr;
    auto* layer = parts != nullptr ? dynamic_cast<XrRouteLayer*>(parts->as_layer()) : nullptr;
    // Must come before the hit test, which asserts that it is given a route layer.
    if (layer == nullptr)
        return false;
    XrMapViewProvider* view_provider = views();
    return hittest(view_provider != nullptr ? view_provider->get_map_view() : nullptr, x, y, layer) >= 0;
}

void XrTouchCtrlLayer::set_road_layer_shown(bool shown)
{
    XrMapProvider* map_provider = maps();
    XrMap* map = map_provider != nullptr ? map_provider->get_map() : nullptr;
    if (map == nullptr)
        return;
    // The layer is looked up by name; a map without a "road" layer is left unchanged.
    if (XrMap::XrLayerInfo* info = map->get_layer_info(XrString(L"road")))
        info->visible = shown;
}

// Undoes what on_press did when the drag began, showing the road layer again under the same toggle
// condition. The window must not be null; forget_press checks that before calling.
void XrTouchCtrlLayer::end_drag(XrMapWindow* window)
{
    if (dragging && window->is_toggle_off())
        set_road_layer_shown(true);
    dragging = false;
    drag_active = false;
}

// Offers the point to the guidance controls first, then to the touch controls, and starts a map
// drag only if neither takes it. Observers hear of the first two, not of a drag.
bool XrTouchCtrlLayer::on_press(XrMapWindow* window, int x, int y)
{
    if (hidden || window == nullptr)
        return true;
    pressed_touch_control = -1;
    panned = false;
    XrNaviApp* app = app_of(map_handler);
    // The guidance controls the window lays out: with a route all of them,
    // without one control 7 alone (the compass, which turns north up).
    const int guidance = window_control_at(window, 7, 14, x, y);
    XrRouteLayer* layer = app != nullptr ? app->get_route_layer() : nullptr;
    const bool with_route = layer != nullptr && layer->get_active_route() != nullptr;
    // Without an active route a press on controls 8 to 14 is not taken here and goes on to the
    // touch controls and the drag.
    if (guidance >= 0 && (with_route || guidance == 7)) {
        pressed_guidance_control = guidance;
        // A running preview is ended before the next one starts. The button's distance from
        // PREVIEW_CONTROL_FIRST selects the preview, so the first of these buttons passes 0.
        if (guidance >= PREVIEW_CONTROL_FIRST && with_route && app != nullptr) {
            if (app->is_route_preview_running())
                app->end_route_preview(false);
            set_highlighted_control(guidance);
            app->start_route_preview(true, true, guidance - PREVIEW_CONTROL_FIRST);
            // Taken after the preview has started, so the time spent starting it does not count as
            // holding the button.
            preview_press_time = tick();
        }
        window->redraw(true, false, -1, -1);
        notify(true, XrTouchCtrlLayerObserver::GUIDANCE_BASE + guidance);
        return false;
    }
    XrMapView* view = app != nullptr ? &app->get_map_view() : nullptr;
    pressed_in_3d = view != nullptr && view->is_3d();
    const int hit = hittest(view, x, y, current_route_layer());
    if (hit >= 0) {
        pressed_touch_control = hit;
        notify(true, hit);
        return false;
    }
    if (window->is_toggle_off()) {
        dragging = true;
        drag_x = x;
        drag_y = y;
        // The road layer stays hidden for the length of the drag; end_drag brings it back.
        set_road_layer_shown(false);
        return false;
    }
    return true;
}

// Pans in steps: the finger must get further than DRAG_START_DISTANCE from the last anchor before
// the map moves, and each step sets a new anchor.
bool XrTouchCtrlLayer::on_move(XrMapWindow* window, int x, int y)
{
    if (hidden || window == nullptr || !window->is_toggle_off() || pressed_guidance_control >= 0)
        return true;
    if (dragging && std::hypot(double(x - drag_x), double(y - drag_y)) > DRAG_START_DISTANCE)
        drag_active = true;
    if (!drag_active)
        return true;
    XrNaviApp* app = app_of(map_handler);
    if (app == nullptr)
        return false;
    app->suspend_auto_follow(15000, 15000);
    app->freeze_rotation();
    // The threshold applies to each axis: a move of (9, 9) waits, while (10, 0) pans. The anchor
    // stays put meanwhile, so small moves add up.
    if (std::abs(x - drag_x) < 10 && std::abs(y - drag_y) < 10)
        return false;
    XrMapView& view = app->get_map_view();
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    view.screen_to_world_2d(drag_x, drag_y, x0, y0);
    view.screen_to_world_2d(x, y, x1, y1);
    const XrRectangle r = view.get_world_rect();
    // Shifts the view against the finger so the grabbed world point stays under it. If the finger
    // goes from world x 1000 to 1300, dx is -300 and the view's left and right both drop by 300.
    // Equal shifts keep the rectangle's size.
    const int dx = x0 - x1, dy = y0 - y1;
    view.zoom_to_rect(XrRectangle(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy));
    window->redraw(true, false, -1, -1);
    drag_x = x;
    drag_y = y;
    // Disarms the drag until the finger has again moved far enough from the new anchor; dragging
    // itself stays set.
    drag_active = false;
    panned = true;
    return false;
}

// Cancels the gesture: observers are told that the controls are released, but no button action or
// guidance command runs.
void XrTouchCtrlLayer::forget_press(XrMapWindow* window)
{
    // Copied before clearing, so observers are notified when the layer already counts as
    // unpressed.
    const int touch = pressed_touch_control, guidance = pressed_guidance_control;
    pressed_touch_control = -1;
    pressed_guidance_control = -1;
    panned = false;
    if (window != nullptr) {
        end_drag(window);
        window->redraw(true, false, -1, -1);
    } else {
        dragging = false;
        drag_active = false;
    }
    if (guidance >= 0)
        notify(false, XrTouchCtrlLayerObserver::GUIDANCE_BASE + guidance);
    if (touch >= 0)
        notify(false, touch);
}

bool XrTouchCtrlLayer::on_release(XrMapWindow* window, int x, int y)
{
    if (hidden || window == nullptr) {
        drag_active = false;
        return true;
    }
    // While the zoom rectangle is shown, the release is left to the caller and the press state
    // stays untouched.
    if (map_handler != nullptr && map_handler->shows_zoom_rect())
        return true;
    XrNaviApp* app = app_of(map_handler);
    XrMapView* view = app != nullptr ? &app->get_map_view() : nullptr;
    // Uses the view without a check, so it may be called only where the view is known to exist.
    // The distance is measured in screen pixels, which keeps the target equally large at every
    // zoom level.
    auto near_release = [&](const XrPoint& world) {
        XrPoint screen;
        view->world_to_screen(world, screen);
        return std::hypot(double(screen.x - x), double(screen.y - y)) <= PIN_RADIUS;
    };
    // A finger that panned the map has not tapped a point.
    if (view != nullptr && !panned && pressed_touch_control < 0 && pressed_guidance_control < 0) {
        XrMapViewProvider* view_provider = views();
        XrMapProvider* map_provider = maps();
        if (view_provider != nullptr && view_provider->get_hilighted_point() != nullptr && map_provider != nullptr &&
            map_provider->get_projection() != nullptr) {
            drag_active = false;
            XrPoint world = view_provider->get_hilighted_point()->get_coordinate().to_point(map_provider->get_projection());
            // The highlighted point is tried before the overlay's pin, so it wins when both lie
            // within reach of the finger.
            if (near_release(world)) {
                end_drag(window);
                // The handler needs no null check here: a view exists only if app_of found an app,
                // and that takes a handler.
                map_handler->open_radial_menu(window, &world);
                return false;
            }
        }
        auto* overlay = map_provider != nullptr ? dynamic_cast<XrOverlayLayer*>(map_provider->get_overlay_layer()) : nullptr;
        if (overlay != nullptr && overlay->get_pin() != nullptr) {
            XrPoint world = *overlay->get_pin();
            if (near_release(world)) {
                end_drag(window);
                map_handler->open_radial_menu(window, &world);
                return false;
            }
        }
    }
    const int control = window_control_at(window, 0, 12, x, y);
    // Preview buttons act on press, so their release does not depend on where the finger lifts.
    if (pressed_guidance_control >= PREVIEW_CONTROL_FIRST && pressed_guidance_control <= 14) {
        XrRouteLayer* layer = app != nullptr ? app->get_route_layer() : nullptr;
        if (layer != nullptr && layer->get_active_route() != nullptr && app->is_route_preview_running()) {
            // A quick tap leaves the preview to its timer; a held button
            // ends it on release.
            if (tick() - preview_press_time < PREVIEW_QUICK_RELEASE_MS)
                app->forward_to_preview_timer();
            else
                app->end_route_preview(true);
        }
        const int released = pressed_guidance_control;
        pressed_guidance_control = -1;
        notify(false, XrTouchCtrlLayerObserver::GUIDANCE_BASE + released);
        return false;
    }
    if (pressed_guidance_control >= 0) {
        // A guidance command runs only if the finger lifts over the control it pressed. Pressing
        // 10 and releasing over 11 does nothing except report the release of 10, which gives the
        // user a way to cancel.
        if (control == pressed_guidance_control && app != nullptr) {
            switch (control) {
            case 7:
                app->toggle_north(true);
                break;
            case 8:
                app->show_gps_status();
                break;
            case 10:
                app->show_poi_categories();
                break;
            case 11:
                app->clear_route_with_query();
                break;
            default:
                break;
            }
        }
        const int released = pressed_guidance_control;
        pressed_guidance_control = -1;
        window->redraw(true, false, -1, -1);
        notify(false, XrTouchCtrlLayerObserver::GUIDANCE_BASE + released);
        return false;
    }
    XrRouteLayer* positions = current_route_layer();
    // Tests the exact rectangles of window controls 0 to 12, not the enlarged touch areas, so a
    // touch control pressed just outside its edge also gets here with -1.
    if (control < 0 && positions != nullptr && !positions->has_last_position() && map_handler != nullptr)
        map_handler->set_follow_position(false);
    // Unlike guidance controls, a touch control fires wherever the finger lifts. The press is
    // cleared and reported before the handler runs the button's action.
    if (pressed_touch_control >= 0) {
        const int released = pressed_touch_control;
        const int code = BUTTON_CODE[released];
        pressed_touch_control = -1;
        notify(false, released);
        if (map_handler != nullptr)
            map_handler->touch_button(code);
        return false;
    }
    // Comes before the redraw so that the road layer is visible again when the window repaints.
    end_drag(window);
    window->redraw(true, false, -1, -1);
    // A finger that panned the map ends here; one that did not is a tap for
    // the map handler.
    const bool was_pan = panned;
    panned = false;
    return !was_pan;
}
