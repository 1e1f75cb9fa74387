/*
 * Turns pointer, key and touch-button input into changes of the map view: taps, drags, zooming,
 * panning, the cursor and the placing of roadblocks. A pointer event in the map area is offered to
 * the map's layers and the touch layer first, and what they leave goes to the base class
 * XrNaviStepHandler. Delayed work runs through the event loop: post_timer files an id, and execute
 * gets it back and does the work. The cursor's place is kept in screen pixels in cursor_x and
 * cursor_y, so code that moves or scales the view has to work out its world coordinate again.
 */
#include "apps/apps_common/xr_naviapphandler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_touchctrllayer_maemo.h"
#include "common/base/xr_singletonref.h"
#include "common/corvanel_core/impl/xr_mapproviderimpl.h"
#include "common/corvanel_core/interfaces/xr_locationdetailsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/xr_gdi.h"
#include "common/geometry/xr_geometry.h"
#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_routelayer.h"
#include "common/os/xr_eventloop.h"
#include "common/types/xr_coordinate.h"

// Must stay in rising order: ladder_target scans it from one end or the other and takes the first
// rung that fits.
const std::uint32_t XrNaviAppHandler::ZOOM_LADDER[ZOOM_LADDER_SIZE] = {
    2500,    3325,    4511,    6242,    8809,     12682,    18623,    27894,    42615,    66407,    105551,  171127,
    282990,  477337,  821256,  1441228, 2579805,  4710221,  8771943,  16662899, 32285347, 63805856, 100000000};

XrMapViewProvider* XrNaviAppHandler::views() const { return app != nullptr ? app->own_providers().views : nullptr; }

XrMapProvider* XrNaviAppHandler::maps() const { return app != nullptr ? app->own_providers().maps : nullptr; }

namespace {

// The id itself travels as the pointer value and is never dereferenced; execute turns it back into
// a number. Adding and removing a timer both build the value here, so that they name the same
// timer.
void* timer_data(int id) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(id)); }

// The remainder of a negative number is negative in C++, hence the second step: -90 gives 270, and
// 450 gives 90.
int normalise(int degrees) { return ((degrees % 360) + 360) % 360; }

// For one in-between frame of an animated zoom at scale s: only the
// layers that frame draws, each without its labels; the rest is put back
// when the frame has been drawn.
class XrZoomFrameLayers {
public:
    // Saves one entry per layer in the map's layer order, which is how the destructor finds them
    // again. A layer that was hidden before stays hidden, as its flag is combined with the frame's
    // choice.
    XrZoomFrameLayers(XrMap* map, std::uint32_t s) : map(map)
    {
        if (map == nullptr)
            return;
        for (int i = 0; i < map->get_layer_count(); ++i) {
            XrMap::XrLayerInfo* info = map->get_layer_info_at(i);
            auto* labelled = dynamic_cast<XrLineLabelLayer*>(info->layer);
            saved.push_back(Saved{info->visible, labelled != nullptr && labelled->get_draw_labels()});
            info->visible = info->visible && XrNaviAppHandler::draws_in_zoom_frame(info->name, s);
            if (labelled != nullptr)
                labelled->set_draw_labels(false);
        }
    }
    ~XrZoomFrameLayers()
    {
        if (map == nullptr)
            return;
        // Restores by index, so the layer order must not change while the object lives; the second
        // bound keeps the loop inside saved if layers were added meanwhile.
        for (int i = 0; i < map->get_layer_count() && i < static_cast<int>(saved.size()); ++i) {
            XrMap::XrLayerInfo* info = map->get_layer_info_at(i);
            info->visible = saved[static_cast<std::size_t>(i)].visible;
            if (auto* labelled = dynamic_cast<XrLineLabelLayer*>(info->layer))
                labelled->set_draw_labels(saved[static_cast<std::size_t>(i)].labels);
        }
    }
    XrZoomFrameLayers(const XrZoomFrameLayers&) = delete;
    XrZoomFrameLayers& operator=(const XrZoomFrameLayers&) = delete;

private:
    struct Saved {
        bool visible;
        bool labels;
    };
    XrMap* map;
    std::vector<Saved> saved;
};

} // namespace

// Decides by layer name and scale; a name not listed here is left out of the in-between frames. At
// 300000, for example, "bu" and "wa" are drawn besides the two names that come first, while "lu",
// "road", "road2" and "poi" have dropped out.
bool XrNaviAppHandler::draws_in_zoom_frame(const XrString& name, std::uint32_t s)
{
    // The application's top layer (the touch controls) is drawn in every frame.
    if (name == L"touch_ctrl" || name == L"addr_pt")
        return true;
    if (name == L"bu")
        return s < 1000000;
    if (name == L"a7")
        return s >= 1000000;
    if (name == L"lu")
        return s < 100000;
    // Exactly one of the four names fits a given scale, and a limit belongs to the next one:
    // 399999 gives "wa", 400000 gives "wa3".
    const TCHAR* water = s < 400000 ? L"wa" : s < 2300000 ? L"wa3" : s < 8000000 ? L"wa4" : L"wa5";
    if (name == water)
        return true;
    if (name == L"road")
        return s < 50000;
    if (name == L"road2")
        return s >= 50000 && s < 200000;
    if (name == L"poi")
        return s < 20000;
    return false;
}

XrNaviAppHandler::XrNaviAppHandler(XrNaviApp* app) : XrNaviStepHandler(app), cursor_image(CURSOR_BITMAP_ID, false) {}

// As long as the height is still 0 the next call measures again, so code that needs the frame size
// calls this first.
void XrNaviAppHandler::measure_cursor()
{
    // The bitmap loads on first use, once the map's files are reachable.
    if (cursor_frame_height > 0)
        return;
    // The strip holds ten frames side by side: a picture 480 wide gives frames of 48, each as high
    // as the strip.
    cursor_frame_width = cursor_image.width() / 10;
    cursor_frame_height = cursor_image.height();
}

// The loop holds this object's address, so a timer left behind would call into a destroyed
// handler. The loop relies on the ids being consecutive from TimerRedraw to TimerZoomReady; a new
// timer has to lie in that range, here and in execute. The application's event loop must still
// exist at this point.
XrNaviAppHandler::~XrNaviAppHandler()
{
    for (int id = TimerRedraw; id <= TimerZoomReady; ++id)
        remove_timer(static_cast<Timer>(id));
}

XrMapWindow* XrNaviAppHandler::window_of_app() const { return app != nullptr ? app->get_map_window() : nullptr; }

// Posting an id again restarts its wait, since the earlier timer is removed first. The loop takes
// seconds and milliseconds apart: 1500 becomes 1 and 500. With 0 the work still waits for the
// event loop instead of running inside this call.
void XrNaviAppHandler::post_timer(Timer id, int ms)
{
    if (app == nullptr)
        return;
    remove_timer(id);
    if (app->get_event_loop().add_timeout(ms / 1000, ms % 1000, this, timer_data(id)))
        timer_posted[id] = true;
}

// Does nothing for a timer that is not posted, so callers need not check first. timer_posted has
// to match what the loop holds: set after a successful add, cleared here and in execute.
void XrNaviAppHandler::remove_timer(Timer id)
{
    if (app == nullptr || !timer_posted[id])
        return;
    timer_posted[id] = false;
    app->get_event_loop().remove_timeout(this, timer_data(id));
}

// All four edges belong to the area. Without a window no point is inside.
bool XrNaviAppHandler::in_map_area(XrMapWindow* window, int x, int y) const
{
    if (window == nullptr)
        return false;
    const XrRectangle r = window->get_view_rect();
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// False just when there is no map view, and world is then left as it came. The 2D and the 3D view
// need different conversions, so callers go through here instead of asking the view themselves.
bool XrNaviAppHandler::screen_to_world(const XrPoint& screen, XrPoint& world) const
{
    if (map_view == nullptr)
        return false;
    if (map_view->is_3d())
        map_view->screen_to_world_3d(screen.x, screen.y, 150, world.x, world.y);
    else
        map_view->screen_to_world_2d(screen.x, screen.y, world.x, world.y);
    return true;
}

// The point found is owned here and freed when the branch ends. Where nothing is found the old
// highlight goes, so it does not stay behind on a place the cursor has left.
void XrNaviAppHandler::highlight_at(const XrPoint& screen)
{
    XrMapViewProvider* provider = views();
    if (provider == nullptr)
        return;
    if (const std::unique_ptr<XrMapPoint> point{provider->get_mappoint_by_screen_coordinate(screen, 15)}) {
        provider->hilight(*point);
    } else {
        provider->clear_hilight();
    }
}

bool XrNaviAppHandler::is_cursor_visible() const
{
    XrMapViewProvider* provider = views();
    return provider != nullptr && provider->is_cursor_visible();
}

// ---- pointer

int XrNaviAppHandler::pointer_down(int x, int y, int button, XrMapWindow* window)
{
    // Without a touch layer every press counts as inside, which is what lets the branch below use
    // touch_layer unchecked.
    const bool inside = in_map_area(window, x, y) || touch_layer == nullptr;
    if (!inside)
        return touch_layer->on_press(window, x, y) ? 0 : 1;
    XrMapProvider* provider = maps();
    XrMap* map = provider != nullptr ? provider->get_map() : nullptr;
    if (map != nullptr && map->dispatch_map_layer_event(0, x, y, map_view))
        return 1;
    // False from the touch layer means it has taken the press. The cursor goes, and the point is
    // still noted because pointer_up hands press_x and press_y to the base.
    if (touch_layer != nullptr && !touch_layer->on_press(window, x, y)) {
        set_cursor_mode(window, false, nullptr);
        // A finger that does not pan is a tap at this point.
        press_x = x;
        press_y = y;
        tap_pending = false;
        return 1;
    }
    (void)button;
    if (app != nullptr) {
        app->report_user_input();
        if (app->is_progress_shown())
            return 1;
    }
    // The base is not told of the press yet. pointer_move passes it on once the finger has gone
    // far enough, pointer_up when it lifts. If the timer runs out first, tap_pending drops and
    // later moves reach the base without a press before them.
    post_timer(TimerTap, TAP_TIMEOUT_MS);
    press_x = x;
    press_y = y;
    tap_pending = true;
    return 1;
}

int XrNaviAppHandler::pointer_move(int x, int y, int flags, XrMapWindow* window)
{
    if (touch_layer != nullptr && !touch_layer->on_move(window, x, y))
        return 1;
    if (app != nullptr) {
        app->report_user_input();
        if (app->is_progress_shown())
            return 1;
    }
    // The distance is measured from the press, not from the last move, so slow movement adds up: 3
    // across and 4 down count as 5. Up to and including TAP_DISTANCE the finger is still a tap and
    // the move is swallowed.
    if (tap_pending) {
        if (std::hypot(double(x - press_x), double(y - press_y)) <= TAP_DISTANCE)
            return 1;
        remove_timer(TimerTap);
        tap_pending = false;
        // The base gets the held-back press at the point where the finger came down, then the
        // current move below, so the drag starts at its true origin.
        XrNaviStepHandler::pointer_down(press_x, press_y, 1, window);
    }
    return XrNaviStepHandler::pointer_move(x, y, flags, window);
}

int XrNaviAppHandler::pointer_up(int x, int y, int flags, XrMapWindow* window)
{
    // Stands before the early returns, so a drag without an active route switches auto scaling off
    // even when a layer takes the release.
    XrRouteLayer* layer = app != nullptr ? app->get_route_layer() : nullptr;
    if (dragging && app != nullptr && (layer == nullptr || layer->get_active_route() == nullptr))
        app->set_auto_scale_allowed(false);
    const bool inside = in_map_area(window, x, y) || touch_layer == nullptr;
    if (!inside)
        return touch_layer->on_release(window, x, y) ? 0 : 1;
    XrMapProvider* provider = maps();
    XrMap* map = provider != nullptr ? provider->get_map() : nullptr;
    if (map != nullptr && map->dispatch_map_layer_event(1, x, y, map_view))
        return 1;
    if (touch_layer != nullptr && !touch_layer->on_release(window, x, y))
        return 1;
    if (app != nullptr) {
        app->report_user_input();
        if (app->is_progress_shown())
            return 1;
    }
    remove_timer(TimerTap);
    tap_pending = false;
    // A tap reaches the base as a press and a release; a drag under way
    // keeps its rectangle, which the release takes off the screen.
    if (!dragging)
        XrNaviStepHandler::pointer_down(press_x, press_y, 1, window);
    XrNaviStepHandler::pointer_up(x, y, flags, window);
    // Without a map (none opened, or it closed) there is nothing to pick.
    map = provider != nullptr ? provider->get_map() : nullptr;
    if (map == nullptr)
        return 1;
    XrMapViewProvider* view_provider = views();
    // The first picked item becomes the highlight; a tap that picked nothing clears the old one.
    if (view_provider != nullptr) {
        if (map->get_picked_items().get_count() > 0)
            view_provider->hilight_mapitem(map->get_picked_items().get_item(0));
        else
            view_provider->clear_hilight();
    }
    return 1;
}

// Acts only while the cursor is shown. The conversion comes last in the condition, so world is
// filled whenever on_right_click is called.
int XrNaviAppHandler::pointer_up_alt(int x, int y, int, XrMapWindow*)
{
    XrPoint world;
    if (is_cursor_visible() && app != nullptr && screen_to_world(XrPoint(x, y), world))
        app->on_right_click(world);
    return 1;
}

int XrNaviAppHandler::held_press(int, int, int, XrMapWindow*)
{
    if (app != nullptr)
        app->report_user_input();
    return touch_layer != nullptr && touch_layer->is_dragging() ? 1 : 0;
}

// Notes the point because tap_and_hold is called without coordinates and reads it from press_x and
// press_y.
int XrNaviAppHandler::can_tap_and_hold(int x, int y, XrMapWindow*)
{
    press_x = x;
    press_y = y;
    return 1;
}

// Puts the cursor on the held point before the menu opens. A drag under way is ended by a release
// carrying FlagNoZoom, so that it is closed before the menu runs.
int XrNaviAppHandler::tap_and_hold(XrMapWindow* window)
{
    const XrPoint point(press_x, press_y);
    set_cursor_mode(window, true, &point);
    if (dragging)
        pointer_up(0, 0, FlagNoZoom, window);
    open_radial_menu(window, nullptr);
    return 1;
}

// ---- the cursor

bool XrNaviAppHandler::set_cursor_mode(XrMapWindow* window, bool on, const XrPoint* point)
{
    // Removed in both directions: switching on starts the full wait again below, and switching off
    // must not leave a timer that would later hide a newly shown cursor.
    remove_timer(TimerCursor);
    XrMapViewProvider* provider = views();
    XrMapProvider* map_prov = maps();
    XrPoint screen = point != nullptr ? *point : XrPoint(0, 0);
    if (on) {
        post_timer(TimerCursor, CURSOR_TIMEOUT_MS);
        // Without a point the cursor goes to the middle: a view rectangle from 0, 0 to 800, 480
        // gives 400, 240.
        if (point == nullptr && window != nullptr) {
            const XrRectangle r = window->get_view_rect();
            screen = XrPoint((r.right - r.left) / 2, (r.bottom - r.top) / 2);
        }
    }
    XrCoordinate coordinate;
    XrPoint world;
    const bool have_world = screen_to_world(screen, world);
    if (have_world && map_prov != nullptr && map_prov->get_projection() != nullptr)
        coordinate = XrCoordinate(world, map_prov->get_projection());
    if (provider == nullptr) {
        if (app != nullptr)
            app->on_view_changed();
        return true;
    }
    // No change of state: a cursor already shown just moves, and the highlight stays as it is. On
    // a real change the old highlight is cleared, and switching on looks for a new one. Switching
    // off leaves cursor_x and cursor_y alone; confirm_roadblock and zoom_by_factor read them after
    // hiding the cursor.
    if (provider->is_cursor_visible() == on) {
        if (on) {
            provider->set_cursor_coordinate(coordinate);
            cursor_x = screen.x;
            cursor_y = screen.y;
        }
    } else {
        provider->set_cursor_visible(on);
        provider->clear_hilight();
        if (on) {
            provider->set_cursor_coordinate(coordinate);
            cursor_x = screen.x;
            cursor_y = screen.y;
            highlight_at(screen);
        }
    }
    if (app != nullptr)
        app->on_view_changed();
    return true;
}

// Uses the visible rectangle, not the whole screen: with 100 to 700 visible across, the cursor
// point goes to 400. handle_key calls this while the cursor is hidden.
void XrNaviAppHandler::centre_cursor_point(XrMapView* view)
{
    if (view == nullptr)
        return;
    const XrRectangle r = view->get_visible_rect();
    cursor_x = (r.left + r.right) / 2;
    cursor_y = (r.top + r.bottom) / 2;
}

// Directions are 0 up, 1 down, 2 left and anything else right. The cursor moves 10 pixels within a
// margin of 2; pressed again at the margin, it stays and the map moves by a tenth instead.
void XrNaviAppHandler::move_cursor(int direction, XrMapWindow* window)
{
    if (map_view == nullptr)
        return;
    measure_cursor();
    const int w = map_view->get_screen_width(), h = map_view->get_screen_height();
    // With a screen 480 high and a frame of 40, max_y is 438: from 430 one press down stops at
    // 438, and the next one finds at_limit set and moves the map.
    const int max_x = w - cursor_frame_width - 2, max_y = h - cursor_frame_height - 2;
    bool at_limit = false;
    switch (direction) {
    case 0:
        at_limit = cursor_y < 3;
        cursor_y = std::max(2, cursor_y - 10);
        break;
    case 1:
        at_limit = cursor_y >= max_y;
        cursor_y = std::min(max_y, cursor_y + 10);
        break;
    case 2:
        at_limit = cursor_x < 3;
        cursor_x = std::max(2, cursor_x - 10);
        break;
    default:
        at_limit = cursor_x >= max_x;
        cursor_x = std::min(max_x, cursor_x + 10);
        break;
    }
    if (at_limit) {
        // World y grows to the north while screen y grows downwards, so up is a positive step here
        // although it lowers cursor_y above.
        const XrRectangle r = map_view->get_world_rect();
        XrPoint step(0, 0);
        if (direction == 0)
            step.y = (r.bottom - r.top) / 10;
        else if (direction == 1)
            step.y = -(r.bottom - r.top) / 10;
        else if (direction == 2)
            step.x = -(r.right - r.left) / 10;
        else
            step.x = (r.right - r.left) / 10;
        // The step was built along the screen's axes; turning it back by the view's rotation makes
        // up mean up on a turned map as well.
        rotate_point(step, -map_view->get_rotation());
        map_view->zoom_to_rect(XrRectangle(r.left + step.x, r.top + step.y, r.right + step.x, r.bottom + step.y));
    }
    // Even when the cursor's pixel has not changed, the map may have moved under it, so its
    // coordinate and the highlight are worked out again after the move.
    XrMapViewProvider* provider = views();
    XrMapProvider* map_prov = maps();
    XrPoint world;
    if (provider != nullptr && map_prov != nullptr && map_prov->get_projection() != nullptr &&
        screen_to_world(XrPoint(cursor_x, cursor_y), world)) {
        provider->set_cursor_coordinate(XrCoordinate(world, map_prov->get_projection()));
        highlight_at(XrPoint(cursor_x, cursor_y));
    }
    if (window != nullptr)
        window->redraw(true, false, -1, -1);
    if (app != nullptr) {
        app->on_view_changed();
        app->suspend_auto_follow(15000, 15000);
    }
}

// ---- roadblock placing

void XrNaviAppHandler::set_roadblock_mode(bool on)
{
    // The highlight is cleared when the mode is really left, not when it is switched off a second
    // time.
    if (roadblock_mode && !on) {
        if (XrMapViewProvider* provider = views())
            provider->clear_hilight();
    }
    // Reset on entering as well as on leaving: a caller that wants an id has to set it after
    // switching the mode on, and anyone who needs it has to read it before this call.
    roadblock_id = 0;
    roadblock_mode = on;
}

void XrNaviAppHandler::cancel_roadblock_mode(XrMapWindow* window)
{
    if (!roadblock_mode)
        return;
    set_cursor_mode(window, false, nullptr);
    set_roadblock_mode(false);
    if (app != nullptr)
        app->on_view_changed();
}

// Needs both the mode and a visible cursor; otherwise the mode simply goes on. Hiding the cursor
// keeps its pixel position, which is converted afterwards. The mode ends even if no world point
// could be worked out, and no roadblock is added then.
void XrNaviAppHandler::confirm_roadblock(XrMapWindow* window)
{
    if (!roadblock_mode || !is_cursor_visible())
        return;
    set_cursor_mode(window, false, nullptr);
    XrPoint world;
    const int id = roadblock_id;
    if (app != nullptr && screen_to_world(XrPoint(cursor_x, cursor_y), world))
        app->add_roadblock(world, id, true);
    set_roadblock_mode(false);
}

// ---- menus

void XrNaviAppHandler::open_radial_menu(XrMapWindow* window, XrPoint* world_point)
{
    // While the menu runs, handle_key sees this flag and does not open a second radial menu on the
    // return key.
    radial_open = true;
    display_radial_menu(window, world_point);
    radial_open = false;
    if (app != nullptr)
        app->on_view_changed();
}

void XrNaviAppHandler::open_quick_menu()
{
    // A second request while run_quick_menu is still running is dropped, so the menu cannot nest.
    if (quick_open)
        return;
    quick_open = true;
    run_quick_menu();
    quick_open = false;
    if (app != nullptr)
        app->on_view_changed();
}

// ---- zoom and pan

std::uint32_t XrNaviAppHandler::ladder_target(std::uint32_t s, bool zoom_in)
{
    // Takes the nearest rung more than 50 away, so a scale that is almost on a rung does not
    // produce a step too small to see: from 6250 zooming in gives 4511, not 6242. The signed
    // 64-bit comparison keeps s - 50 from wrapping round when s is below 50.
    if (zoom_in) {
        for (int i = ZOOM_LADDER_SIZE - 1; i >= 0; --i) {
            if (static_cast<std::int64_t>(ZOOM_LADDER[i]) < static_cast<std::int64_t>(s) - 50)
                return ZOOM_LADDER[i];
        }
        return ZOOM_LADDER[0];
    }
    // The other way, 6250 gives 8809. Past the last rung the result is the last rung itself.
    for (int i = 0; i < ZOOM_LADDER_SIZE; ++i) {
        if (static_cast<std::int64_t>(ZOOM_LADDER[i]) > static_cast<std::int64_t>(s) + 50)
            return ZOOM_LADDER[i];
    }
    return ZOOM_LADDER[ZOOM_LADDER_SIZE - 1];
}

void XrNaviAppHandler::zoom_step(bool zoom_in, const XrPoint* point)
{
    // Steps that arrive within 100 ms of the last one are dropped until TimerZoomReady sets the
    // flag again. The timer is posted before the scale is checked, so the early return for 0
    // cannot leave zooming locked.
    if (!zoom_ready || map_view == nullptr)
        return;
    zoom_ready = false;
    post_timer(TimerZoomReady, 100);
    const std::uint32_t s = map_view->get_scale_value();
    if (s == 0)
        return;
    const std::uint32_t t = ladder_target(s, zoom_in);
    // The factor leads back to the rung by rounding: 4511 / 6250 is 0.72176, and zoom_by_factor
    // makes 4511 of it again.
    zoom_by_factor(double(t) / double(s), point);
}

void XrNaviAppHandler::zoom_by_factor(double factor, const XrPoint* point)
{
    if (map_view == nullptr)
        return;
    std::uint32_t scale = static_cast<std::uint32_t>(std::llround(map_view->get_scale_value() * factor));
    // std::clamp requires its upper bound not to lie below the lower one, hence the std::max.
    scale = std::clamp(scale, map_view->get_min_scale(), std::max(map_view->get_min_scale(), map_view->get_max_scale()));
    XrRouteLayer* layer = app != nullptr ? app->get_route_layer() : nullptr;
    const bool follow = app != nullptr && app->can_follow();
    XrPoint centre = layer != nullptr && layer->get_active_route() != nullptr && follow && layer->has_last_position()
                         ? layer->get_last_position()
                         : map_view->get_centre();
    // The centre moves by the point's offset from the view's centre. If the view's own centre was
    // chosen above, the result is the point itself.
    if (point != nullptr) {
        const XrPoint c = map_view->get_centre();
        centre.x += point->x - c.x;
        centre.y += point->y - c.y;
    }
    // A visible cursor is taken away before the scale changes and put back at the same pixel
    // afterwards; that makes set_cursor_mode work out the coordinate now lying under it.
    const bool cursor = is_cursor_visible();
    XrMapWindow* window = window_of_app();
    if (cursor)
        set_cursor_mode(window, false, nullptr);
    map_view->set_center_and_scale(&centre, scale, !follow);
    if (cursor) {
        const XrPoint p(cursor_x, cursor_y);
        set_cursor_mode(window, true, &p);
    }
    if (window != nullptr)
        window->redraw(true, false, -1, -1);
}

void XrNaviAppHandler::zoom_animated(double factor, const XrPoint* point, bool deferred_redraw)
{
    if (map_view == nullptr)
        return;
    remove_timer(TimerRedraw);
    const std::uint32_t s = map_view->get_scale_value();
    const std::uint32_t t = static_cast<std::uint32_t>(
        std::min<double>(s * factor, std::max(map_view->get_min_scale(), map_view->get_max_scale())));
    XrPoint centre = map_view->get_centre();
    XrRouteLayer* layer = app != nullptr ? app->get_route_layer() : nullptr;
    if (point != nullptr) {
        centre = *point;
    } else if (app != nullptr && app->can_follow() && layer != nullptr && layer->has_last_position()) {
        centre = layer->get_last_position();
        // A heading of 90 gives rotation 0, and a heading of 0 gives 270 through normalise. From
        // NORTH_UP_SCALE upwards, or without heading-up, the map is not turned.
        const int rotation = t < XrMapView::NORTH_UP_SCALE && app->is_heading_up()
                                 ? normalise(layer->get_heading() - 90)
                                 : 0;
        map_view->set_rotation(rotation);
    } else {
        map_view->set_rotation(0);
    }
    // Two frames between the scales on the way, the centre moving a third
    // of the way each time.
    const XrPoint from = map_view->get_centre();
    // The test below leaves out a step that the scale limit has made too small. With a limit of
    // 100000000, doubling 80000000 yields 100000000, which is under the 120000000 it asks for, so
    // the view stays unless the centre has far to go.
    XrMapWindow* frame_window = window_of_app();
    // The largest scale cut the step short: stay.
    if (t < s + s * factor / 4 && s < t && std::abs(centre.x - from.x) / 3 <= 999 &&
        std::abs(centre.y - from.y) / 3 <= 999)
        return;
    XrMapProvider* map_prov = maps();
    // From 60000 to 120000 the frames are drawn at 80000 and 100000, and the call after the loop
    // sets the target. Without a window, or with the scale unchanged, there are no frames.
    for (int frame = 1; frame <= 2 && frame_window != nullptr && t != s; ++frame) {
        const XrPoint c(from.x + (centre.x - from.x) * frame / 3, from.y + (centre.y - from.y) * frame / 3);
        // The difference is taken in double because it is negative when zooming in; as unsigned
        // numbers it would wrap round.
        const std::uint32_t scale = static_cast<std::uint32_t>(s + (static_cast<double>(t) - s) * frame / 3);
        map_view->set_center_and_scale(&c, scale, false);
        // Lives for one pass of the loop, so the layers are restored before the next frame and
        // before the final picture.
        const XrZoomFrameLayers only(map_prov != nullptr ? map_prov->get_map() : nullptr, scale);
        frame_window->redraw(false, false, -1, -1);
    }
    map_view->set_center_and_scale(&centre, t, false);
    if (XrMapViewProvider* provider = views())
        provider->clear_hilight_if_off_screen();
    XrMapWindow* window = window_of_app();
    if (deferred_redraw) {
        redraw_pending = true;
        post_timer(TimerRedraw, 100);
    } else if (window != nullptr) {
        window->redraw(true, false, -1, -1);
    }
}

void XrNaviAppHandler::pan_step(int direction)
{
    if (map_view == nullptr)
        return;
    // A complete redraw still waiting is put off by a further step, so quick panning goes on
    // without it.
    remove_timer(TimerRedraw);
    redraw_pending = false;
    // After a finished delayed redraw the step is a quarter of the height or an eighth of the
    // width; when steps follow faster than that, a third or a sixth. A view 1200 units high thus
    // moves 300 at first and 400 on the next quick press.
    const int n = redraw_done ? 4 : 3;
    const XrRectangle r = map_view->get_world_rect();
    XrPoint step(0, 0);
    if (direction == 0)
        step.y = (r.bottom - r.top) / n;
    else if (direction == 1)
        step.y = -(r.bottom - r.top) / n;
    else if (direction == 2)
        step.x = -(r.right - r.left) / (2 * n);
    else
        step.x = (r.right - r.left) / (2 * n);
    // As in move_cursor, the step is turned to follow the screen's axes.
    rotate_point(step, -map_view->get_rotation());
    // The slide starts from the picture of the place the view leaves (a
    // redraw pending here or a picture not yet drawn notwithstanding).
    XrMapWindow* window = window_of_app();
    if (window != nullptr)
        window->prepare_slide();
    if (!map_view->zoom_to_rect(XrRectangle(r.left + step.x, r.top + step.y, r.right + step.x, r.bottom + step.y)))
        return;
    if (XrMapViewProvider* provider = views())
        provider->clear_hilight_if_off_screen();
    // The picture slides the other way: the uncovered strip comes in.
    bool slid = false;
    if (window != nullptr) {
        const XrRectangle view = window->get_view_rect();
        // The same fractions as the world step, in pixels, so that the moved picture fits the new
        // view: 480 high with n of 4 slides 120. Panning up pushes the picture down.
        const int h = (view.bottom - view.top) / n, w = (view.right - view.left) / (2 * n);
        const int dx = direction == 2 ? w : direction == 3 ? -w : 0;
        const int dy = direction == 0 ? h : direction == 1 ? -h : 0;
        slid = window->slide_to_view(dx, dy, pan_frames, pan_frame_ms);
    }
    redraw_done = false;
    // Roads (and with them their labels) come back at once while they are
    // drawn at this scale.
    XrMapProvider* map_prov = maps();
    XrMap* map = map_prov != nullptr ? map_prov->get_map() : nullptr;
    // A highest_scale of 0 counts as no limit; otherwise the layer is drawn up to and including
    // that scale.
    const XrMap::XrLayerInfo* road = map != nullptr ? map->get_layer_info(XrString(L"road")) : nullptr;
    if (road != nullptr && (road->highest_scale == 0 || map_view->get_scale_value() <= road->highest_scale))
        redraw_forced = true;
    // The complete picture 30 ms after the slide's last frame (the slide
    // goes on from the loop's timer).
    post_timer(TimerRedraw, 30 + (slid ? (pan_frames - 1) * pan_frame_ms : 0));
}

void XrNaviAppHandler::change_perspective(bool flatter)
{
    XrMapViewProvider* provider = views();
    if (provider == nullptr)
        return;
    // Moves one step at a time and stops at 0 and 5; a further call at the end sets the same value
    // again.
    provider->set_perspective(std::clamp(provider->get_perspective() + (flatter ? -1 : 1), 0, 5));
}

void XrNaviAppHandler::zoom_by_factor(int world_x, int world_y, double factor, XrMapWindow* window)
{
    XrNaviStepHandler::zoom_by_factor(world_x, world_y, factor, window);
    if (app != nullptr)
        app->suspend_auto_follow(15000, 15000);
}

void XrNaviAppHandler::zoom_in_rect(XrMapWindow* window)
{
    if (app != nullptr)
        app->suspend_auto_follow(0, 15000);
    // In 3D the request changes the perspective and the base is not called. base_zoom_running is
    // raised just for the time of the base's own zoom, so the 3D return must stay before it.
    if (map_view != nullptr && map_view->is_3d()) {
        change_perspective(true);
        if (window != nullptr)
            window->redraw(true, false, -1, -1);
        return;
    }
    base_zoom_running = true;
    XrNaviStepHandler::zoom_in_rect(window);
    base_zoom_running = false;
}

void XrNaviAppHandler::zoom_out_rect(XrMapWindow* window)
{
    if (app != nullptr)
        app->suspend_auto_follow(0, 15000);
    if (map_view != nullptr && map_view->is_3d()) {
        change_perspective(false);
        if (window != nullptr)
            window->redraw(true, false, -1, -1);
        return;
    }
    base_zoom_running = true;
    XrNaviStepHandler::zoom_out_rect(window);
    base_zoom_running = false;
}

// ---- keys

int XrNaviAppHandler::handle_key(int key, XrMapWindow* window)
{
    if (app == nullptr || map_view == nullptr)
        return XrNaviStepHandler::handle_key(key, window);
    app->report_user_input();
    // While the search progress is shown keys do nothing else; Escape asks for the drawing to
    // stop, and the search itself goes on, as search_progress returns true either way.
    if (app->is_progress_shown()) {
        if (key == XrMapWindow::KeyEscape)
            app->set_stop_drawing(true);
        return 1;
    }
    // Set while a route preview is on the screen and released by end_route_preview.
    if (busy)
        return 1;
    const int mode = app->adjust_key_code(key);
    if (mode == 1)
        return 1;
    XrMapViewProvider* provider = views();
    XrMapProvider* map_prov = maps();
    XrMap* map = map_prov != nullptr ? map_prov->get_map() : nullptr;
    XrRouteLayer* layer = app->get_route_layer();
    const bool with_route = layer != nullptr && layer->get_active_route() != nullptr;
    const bool cursor = is_cursor_visible();
    const bool is_3d = map_view->is_3d();
    auto redraw = [&]() {
        if (window != nullptr)
            window->redraw(true, false, -1, -1);
    };

    // In 3D the zoom keys change the perspective instead of the scale. Left and right do the same
    // in step mode, but not while the cursor is shown, since they have to move it then. Keys not
    // taken here go on to the general handling below.
    if (mode == 0 && is_3d) {
        bool taken = false;
        if (key == XrMapWindow::KeyF7 || key == XrMapWindow::KeyF8) {
            change_perspective(key == XrMapWindow::KeyF7);
            taken = true;
        } else if (step_mode && !cursor && (key == XrMapWindow::KeyLeft || key == XrMapWindow::KeyRight)) {
            change_perspective(key == XrMapWindow::KeyRight);
            taken = true;
        }
        if (taken) {
            if (cursor) {
                // The view turned under the cursor: its place follows.
                XrPoint world;
                if (provider != nullptr && map_prov != nullptr && map_prov->get_projection() != nullptr &&
                    screen_to_world(XrPoint(cursor_x, cursor_y), world))
                    provider->set_cursor_coordinate(XrCoordinate(world, map_prov->get_projection()));
                highlight_at(XrPoint(cursor_x, cursor_y));
                post_timer(TimerCursor, CURSOR_TIMEOUT_MS);
            }
            if (provider != nullptr)
                provider->clear_hilight_if_off_screen();
            app->suspend_auto_follow(0, 15000);
            redraw();
            return 1;
        }
        if (key == KeyCursor || key == 19)
            return 1;
    }
    // Each key that gets this far gives a visible cursor its full time again.
    if (cursor)
        post_timer(TimerCursor, CURSOR_TIMEOUT_MS);
    else
        centre_cursor_point(map_view);

    if (key == XrMapWindow::KeyF7 || key == XrMapWindow::KeyF8) {
        // The cursor's place becomes the centre of the view before the zoom, and the scale is read
        // after that.
        if (cursor) {
            XrPoint world;
            if (screen_to_world(XrPoint(cursor_x, cursor_y), world))
                map_view->set_center_and_scale(&world, map_view->get_scale_value(), true);
        }
        const std::uint32_t s = map_view->get_scale_value();
        if (key == XrMapWindow::KeyF8) {
            if (map_view->get_rotation() != 0 && s > 250000) {
                map_view->set_rotation(0);
                redraw();
            }
            // Small scales follow the ladder, larger ones are doubled with animation: 27894 goes
            // to 42615, and the next press gives 85230. On the way in, 85230 is halved to 42615,
            // from where the ladder leads back to 27894.
            if (s < 40001)
                zoom_step(false, nullptr);
            else
                zoom_animated(2.0, nullptr, false);
        } else {
            // Heading-up on zooming in, except for pedestrians (routing mode 2).
            XrRouteProvider* routes = app != nullptr ? app->own_providers().route : nullptr;
            const bool pedestrian = routes != nullptr && routes->get_routing_mode() == 2;
            if (s <= 250000 && map_view->get_rotation() == 0 && step_mode && !pedestrian && app->can_follow() &&
                layer != nullptr && layer->has_last_position() && app->is_heading_up())
                map_view->set_rotation(normalise(layer->get_heading() - 90));
            if (s < 50001)
                zoom_step(true, nullptr);
            else
                zoom_animated(0.5, nullptr, false);
        }
        app->suspend_auto_follow(0, 15000);
        if (cursor)
            highlight_at(XrPoint(cursor_x, cursor_y));
        redraw();
        return 1;
    }
    // The key code itself serves as the direction, so the arrow codes must match the order 0 up, 1
    // down, 2 left, 3 right that move_cursor and pan_step expect.
    if (key <= XrMapWindow::KeyRight && cursor) {
        move_cursor(key, window);
        return 1;
    }
    if (key == XrMapWindow::KeyReturn) {
        const bool picked = map != nullptr && map->get_picked_items().get_count() > 0;
        const bool highlighted = provider != nullptr && provider->get_hilighted_point() != nullptr;
        // Something under the cursor or highlighted comes first and gets the radial menu, or,
        // while a roadblock is being placed, switches the cursor. Next comes the scroll menu of an
        // active route; with neither, the radial menu opens for the centre of the view.
        if (cursor || picked || highlighted) {
            if (roadblock_mode)
                set_cursor_mode(window, !cursor, nullptr);
            else if (!radial_open)
                open_radial_menu(window, nullptr);
        } else if (with_route) {
            show_scroll_menu();
        } else if (!radial_open) {
            XrPoint centre = map_view->get_centre();
            open_radial_menu(window, &centre);
        }
        return 1;
    }
    if (mode == 6) {
        set_cursor_mode(window, false, nullptr);
        // Steps to the next highlight just while the "poi" layer is drawn at this scale, so that
        // it does not land on something the map does not show.
        const XrMap::XrLayerInfo* poi = map != nullptr ? map->get_layer_info(XrString(L"poi")) : nullptr;
        if (provider != nullptr && poi != nullptr &&
            (poi->highest_scale == 0 || map_view->get_scale_value() <= poi->highest_scale))
            provider->hilight_next();
        app->on_view_changed();
        return 1;
    }
    if (key >= KeySpeedDialFirst && key <= KeySpeedDialLast) {
        set_cursor_mode(window, false, nullptr);
        app->show_speed_dial(key - 6);
        return 1;
    }
    if (key == KeyCallPoi) {
        // Comes before the cursor is hidden, because hiding a visible cursor clears the highlight.
        app->call_highlighted_poi();
        set_cursor_mode(window, false, nullptr);
        return 1;
    }
    if (key == KeyCursor) {
        set_cursor_mode(window, !cursor, nullptr);
        return 1;
    }
    if (key == KeyToggle3d) {
        if (provider != nullptr)
            provider->clear_hilight();
        app->toggle_3d_view();
        redraw();
        return 1;
    }
    if (key == KeyClearRoute) {
        app->clear_route_with_query();
        return 1;
    }
    if (key == KeyNone16)
        return 1;
    if (key > XrMapWindow::KeyRight) {
        saved_rotation = map_view->get_rotation();
        return XrNaviStepHandler::handle_key(key, window);
    }
    // Arrows without the cursor.
    if (layer != nullptr && !with_route)
        app->set_auto_scale_allowed(false);
    // In step mode the base handles the arrows; the panning and the 3D movement below belong to
    // free browsing.
    if (step_mode) {
        saved_rotation = map_view->get_rotation();
        return XrNaviStepHandler::handle_key(key, window);
    }
    if (!is_3d) {
        app->suspend_auto_follow(15000, 15000);
        pan_step(key);
        return 1;
    }
    int rotation = map_view->get_rotation();
    XrPoint centre = map_view->get_centre();
    if (key == XrMapWindow::KeyLeft) {
        // normalise keeps the angle from 0 to 359: at 350, a step of 20 would give 10.
        rotation = normalise(rotation + rotation_step);
    } else if (key == XrMapWindow::KeyRight) {
        rotation = normalise(rotation - rotation_step);
    } else {
        // The direction the view looks in, counted from the east: rotation 0 gives 90 degrees, so
        // the up key moves the centre north by d, and rotation 90 moves it west. Down goes the
        // opposite way.
        const double heading = (rotation + 90) * M_PI / 180.0;
        const int sign = key == XrMapWindow::KeyUp ? 1 : -1;
        const int d = map_view->pixels_to_world(50);
        centre.x += static_cast<int>(sign * d * std::cos(heading));
        centre.y += static_cast<int>(sign * d * std::sin(heading));
    }
    // Turning with left and right shows just in heading-up mode; otherwise the map is set back to
    // rotation 0. The scale becomes 6250 whatever it was.
    map_view->set_rotation(app->is_heading_up() ? rotation : 0);
    map_view->set_center_and_scale(&centre, 6250, true);
    if (provider != nullptr)
        provider->clear_hilight_if_off_screen();
    redraw();
    return 1;
}

// ---- touch buttons

void XrNaviAppHandler::touch_button(int button)
{
    XrMapWindow* window = window_of_app();
    switch (button) {
    case 1:
    case 2:
        // Goes through handle_key, so the buttons share the keys' checks and their 3D behaviour.
        handle_key(button == 1 ? XrMapWindow::KeyF7 : XrMapWindow::KeyF8, window);
        if (app != nullptr)
            app->suspend_auto_follow(0, 15000);
        break;
    case 3:
    case 4:
    case 5:
    case 6: {
        // In the order of buttons 3 to 6, not of the direction codes: button 3 is left, button 5
        // is up.
        static const int keys[4] = {XrMapWindow::KeyLeft, XrMapWindow::KeyRight, XrMapWindow::KeyUp,
                                    XrMapWindow::KeyDown};
        const int key = keys[button - 3];
        if (map_view != nullptr && map_view->is_3d()) {
            handle_key(key, window);
        } else {
            if (app != nullptr)
                app->suspend_auto_follow(15000, 15000);
            // In 2D the buttons pan directly, past handle_key, so they move the map even where the
            // arrow keys would move the cursor or step along the route.
            pan_step(key);
        }
        break;
    }
    case 7:
        if (map_view != nullptr)
            map_view->set_rotation(0);
        if (window != nullptr)
            window->redraw(true, false, -1, -1);
        break;
    case 8:
    case 9:
        XrNaviStepHandler::handle_key(button == 8 ? KeyStepNext : KeyStepPrevious, window);
        break;
    case 10:
        if (app != nullptr)
            app->return_to_position();
        break;
    case 11:
        // Posted with 0 ms so that the menu runs from the event loop, after the button's own
        // handling has returned.
        post_timer(TimerQuickMenu, 0);
        break;
    case 15:
        show_scroll_menu();
        break;
    default:
        break;
    }
}

// ---- timers and drawing

void XrNaviAppHandler::execute(XrEventloopBase*, void* data)
{
    const int id = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
    // Cleared before the work starts, because the cases may post or remove the same timer again.
    // The range check keeps an unknown id from indexing the array.
    if (id >= TimerRedraw && id <= TimerZoomReady)
        timer_posted[id] = false;
    XrMapWindow* window = window_of_app();
    switch (id) {
    case TimerRedraw:
        if (window != nullptr)
            window->redraw(!(redraw_pending || redraw_forced), false, -1, -1);
        redraw_pending = redraw_forced = false;
        // Tells pan_step that the complete picture was reached, so the next step is the smaller
        // one.
        redraw_done = true;
        break;
    case TimerCursor:
        // The cursor may have been hidden in the meantime; then there is nothing to change and no
        // need to tell the application.
        if (is_cursor_visible())
            set_cursor_mode(window, false, nullptr);
        break;
    case TimerTap:
        tap_pending = false;
        break;
    case TimerQuickMenu:
        open_quick_menu();
        break;
    case TimerZoomReady:
        zoom_ready = true;
        break;
    default:
        break;
    }
}

void XrNaviAppHandler::on_map_draw(XrDCHandleRec* dc, XrMapView*)
{
    // A new map picture ends the progress display, which also lets keys and taps through again.
    if (app != nullptr && app->is_progress_shown())
        app->reset_progress();
    draw_cursor(dc);
    window_redrawn(window_of_app());
}

void XrNaviAppHandler::draw_cursor(XrDCHandleRec* dc)
{
    if (dc == nullptr || !is_cursor_visible())
        return;
    measure_cursor();
    XrBitmapHandleRec* strip = cursor_image.bitmap();
    if (strip == nullptr || cursor_frame_width <= 0 || cursor_frame_height <= 0)
        return;
    // The crosshair's centre on the cursor point; the roadblock frame while
    // a roadblock's place is picked.
    const int frame = roadblock_mode ? 9 : 0;
    // Centres the frame on the cursor point: at 400 with a frame of 48, it starts at 376. The
    // roadblock frame is the last of the ten and is read from 9 * 48 = 432 pixels into the strip.
    const int left = cursor_x - cursor_frame_width / 2;
    const int top = cursor_y - cursor_frame_height / 2;
    XrGDI::draw_bitmap_masked(dc, left, top, left + cursor_frame_width, top + cursor_frame_height, strip,
                              frame * cursor_frame_width, 0, cursor_image.mask());
}

// ---- place names

void XrNaviAppHandler::get_place_name(const XrCoordinate& where, XrString& name)
{
    // Emptied first, so the caller sees an empty name on the early return and when nothing is
    // found.
    name = XrString();
    XrMapProvider* map_prov = maps();
    if (app == nullptr || map_view == nullptr || map_prov == nullptr || map_prov->get_projection() == nullptr)
        return;
    const std::uint32_t s = map_view->get_scale_value();
    const XrPoint point = where.to_point(map_prov->get_projection());
    if (s < 50000) {
        // Near the ground the "poi" layer is asked first; the location details are the fallback.
        // The search distance is 10 screen pixels turned into world units, so it grows with the
        // scale.
        name = app->find_nearest_name(XrString(L"poi"), point, map_view->pixels_to_world(10), -1);
        if (name.is_empty()) {
            XrLocationDetailsProvider* details = app->own_providers().details;
            XrLocationDetails found;
            if (details != nullptr && details->get_details(where, found))
                name = found.text;
        }
        return;
    }
    // From 50000 to 999999 the names come from "sm", from 1000000 upwards from "smd".
    const bool large = s > 999999;
    const XrString layer(large ? L"smd" : L"sm");
    // A near name within 10 pixels wins; the wider search of 50 pixels runs just when that finds
    // none, and without the large scale's extra argument of 10.
    name = app->find_nearest_name(layer, point, map_view->pixels_to_world(10), large ? 10 : -1);
    if (name.is_empty())
        name = app->find_nearest_name(layer, point, map_view->pixels_to_world(50), -1);
}
