/*
 * Turns keys and pointer input on the map window into changes of the map view. Keys pan, zoom and
 * rotate; a drag draws a box with a label and zooms in or out on release; a tap picks map items or
 * centres the map. A press starts the drag state, moves redraw box and label, and the release
 * removes them before it acts. The view is stored in a ring before it is changed, so that
 * step_back can return to it. Box and label are painted directly on the window, so each must be
 * taken off with the same coordinates it was drawn with.
 */
#include "apps/apps_common/xr_defaultwindoweventhandler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/base/xr_singletonref.h"
#include "common/container/xr_string.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/xr_gdi.h"
#include "common/geometry/xr_geometry.h"
#include "common/geometry/xr_polygon.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapview.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_path_resolver.h"
#include "common/ui/fonts/xr_fontrepository.h"
#include "common/visualization/xr_visualsetting.h"

namespace {

// The world point of a screen point (3D views through their projection).
XrPoint to_world(XrMapView* view, int x, int y)
{
    XrPoint p;
    if (view->is_3d())
        view->screen_to_world_3d(x, y, 0, p.x, p.y);
    else
        view->screen_to_world_2d(x, y, p.x, p.y);
    return p;
}

// All four edges count as inside.
bool inside(const XrRectangle& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// 1000 over the view's scale base (unsigned); 0 for a base of 0.
unsigned pan_unit_3d(const XrMapView* view)
{
    // Whole-number division: a base of 4 gives 250, hence a key step of 25000 units, and a base
    // above 1000 gives 0.
    const int base = view->get_scale_base();
    return base > 0 ? 1000u / static_cast<unsigned>(base) : 0u;
}

} // namespace

XrDefaultWindowEventHandler::XrDefaultWindowEventHandler(XrMapView* view)
    : map_view(view), history(std::make_unique<XrViewRecord[]>(HISTORY_SIZE))
{
}

// The bitmaps belong to this object; the map view does not and is left alone.
XrDefaultWindowEventHandler::~XrDefaultWindowEventHandler()
{
    XrGDI::delete_bitmap(label_bitmap);
    XrGDI::delete_bitmap(zoom_icons);
    XrGDI::delete_bitmap(zoom_icons_mask);
}

// Takes over both bitmaps and deletes the former ones first, so the new handles must not be those
// already held.
void XrDefaultWindowEventHandler::set_zoom_icons(XrBitmapHandleRec* icons, XrBitmapHandleRec* mask)
{
    XrGDI::delete_bitmap(zoom_icons);
    XrGDI::delete_bitmap(zoom_icons_mask);
    zoom_icons = icons;
    zoom_icons_mask = mask;
}

// The head is the next free slot and the tail the oldest view. Equal positions mean an empty ring,
// so one slot stays unused and at most HISTORY_SIZE - 1 views are kept. When the head catches up
// with the tail, the oldest view is dropped.
void XrDefaultWindowEventHandler::push_view(XrMapView* view)
{
    const XrRectangle r = view->get_world_rect();
    history[history_head] = XrViewRecord{r.left, r.top, r.right, r.bottom, static_cast<std::int16_t>(view->get_rotation())};
    history_head = (history_head + 1) % HISTORY_SIZE;
    if (history_head == history_tail)
        history_tail = (history_tail + 1) % HISTORY_SIZE;
}

bool XrDefaultWindowEventHandler::step_back(XrMapView* view)
{
    if (history_head == history_tail)
        return false;
    // HISTORY_SIZE is added before the subtraction so that going back from slot 0 lands on the
    // last slot and not on -1.
    history_head = (history_head + HISTORY_SIZE - 1) % HISTORY_SIZE;
    const XrViewRecord& r = history[history_head];
    view->set_rotation(r.rotation);
    view->zoom_to_rect(XrRectangle(r.left, r.top, r.right, r.bottom));
    return true;
}

int XrDefaultWindowEventHandler::history_count() const
{
    // The added size keeps the difference positive once the head has wrapped: in a ring of 10,
    // head 2 and tail 8 give 4 views.
    return (history_head - history_tail + HISTORY_SIZE) % HISTORY_SIZE;
}

// Returns 1 for a key it has used and 0 for any other. An unknown key leaves before a view is
// stored or a redraw requested, so it adds no step to the history.
int XrDefaultWindowEventHandler::handle_key(int key, XrMapWindow* window)
{
    XrMapView* view = map_view;
    if (view == nullptr)
        return 0;
    const std::uint32_t s = view->get_scale_value();
    switch (key) {
    case XrMapWindow::KeyUp:
    case XrMapWindow::KeyDown:
    case XrMapWindow::KeyLeft:
    case XrMapWindow::KeyRight: {
        const XrRectangle r = view->get_world_rect();
        // A third of the view; in the perspective view, whose rectangle
        // reaches far ahead, a fixed step of 100 units at the view's scale
        // base.
        const int step_3d = view->is_3d() ? static_cast<int>(100 * pan_unit_3d(view)) : 0;
        const int step_y = view->is_3d() ? step_3d : (r.bottom - r.top) / 3;
        const int step_x = view->is_3d() ? step_3d : (r.right - r.left) / 3;
        XrPoint step(0, 0);
        if (key == XrMapWindow::KeyUp)
            step.y = step_y;
        else if (key == XrMapWindow::KeyDown)
            step.y = -step_y;
        else if (key == XrMapWindow::KeyLeft)
            step.x = -step_x;
        else
            step.x = step_x;
        // The step was chosen in screen directions. Turning it against the view's rotation makes
        // the arrow keys follow the screen on a rotated map too.
        rotate_point(step, -view->get_rotation());
        push_view(view);
        // Both corners move by the same step, so the rectangle keeps its size.
        view->zoom_to_rect(XrRectangle(r.left + step.x, r.top + step.y, r.right + step.x, r.bottom + step.y));
        break;
    }
    case KeyZoomIn:
    case XrMapWindow::KeyF7: {
        // A larger scale value shows more of the map, so zooming in multiplies by less than 1,
        // with bigger steps further out: 50000 becomes 37500, 200000 becomes 132000 and 500000
        // becomes 300000.
        const double f = s <= 100000 ? 0.75 : s <= 300000 ? 0.66 : 0.6;
        push_view(view);
        view->set_center_and_scale(nullptr, static_cast<std::uint32_t>(s * f), false);
        break;
    }
    case KeyZoomOut:
    case XrMapWindow::KeyF8: {
        // The inverse factors of zooming in. The range is chosen by the scale before the step, so
        // in and out across a limit does not return exactly: 120000 goes in to 79200 and out to
        // about 105600.
        const double f = s <= 100000 ? 4.0 / 3.0 : s <= 300000 ? 1.0 / 0.66 : 5.0 / 3.0;
        push_view(view);
        view->set_center_and_scale(nullptr, static_cast<std::uint32_t>(s * f), false);
        break;
    }
    case KeyNorth:
        push_view(view);
        view->set_rotation(0);
        break;
    case KeyRotateLeft:
    case KeyRotateRight:
        push_view(view);
        // The remainder of a negative number is negative in C++, hence the second round: 5 turned
        // right is -5 and becomes 355; 355 turned left is 365 and becomes 5.
        view->set_rotation(((view->get_rotation() + (key == KeyRotateLeft ? 10 : -10)) % 360 + 360) % 360);
        break;
    case KeyOverview:
        push_view(view);
        // -1 means that no scale is remembered. The first press keeps the current scale and goes
        // to 200000, the next one returns to it: 25000, 200000, 25000.
        if (overview_scale == -1) {
            overview_scale = static_cast<int>(s);
            view->set_center_and_scale(nullptr, 200000, false);
        } else {
            view->set_center_and_scale(nullptr, static_cast<std::uint32_t>(overview_scale), false);
            overview_scale = -1;
        }
        break;
    default:
        return 0;
    }
    if (window != nullptr)
        window->redraw(true, false, -1, -1);
    return 1;
}

int XrDefaultWindowEventHandler::pointer_down(int x, int y, int, XrMapWindow*)
{
    drag_start_x = x;
    drag_start_y = y;
    dragging = true;
    // -1 in both marks a press that has not moved yet.
    drag_x = drag_y = -1;
    rect_drawn = false;
    press_time = get_tick_count_ms();
    // The background saved in an earlier drag is out of date and must not be painted back in this
    // one.
    XrGDI::delete_bitmap(label_bitmap);
    label_bitmap = nullptr;
    return 1;
}

// Draws the box or removes it, depending on whether it is already there. Calls have to come in
// pairs with the drag points unchanged between them, or parts of the old outline stay behind.
void XrDefaultWindowEventHandler::draw_zoom_rect(XrMapWindow* window)
{
    XrDCHandleRec* dc = XrGDI::get_window_dc(window);
    if (dc == nullptr)
        return;
    const int l = std::min(drag_start_x, drag_x), r = std::max(drag_start_x, drag_x);
    const int t = std::min(drag_start_y, drag_y), b = std::max(drag_start_y, drag_y);
    const XrPoint outline[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    // XOR with white inverts the pixels: drawn twice, the outline is gone.
    const XrPenHandle old_pen = XrGDI::get_pen(dc);
    XrGDI::select_pen(dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 255, 255));
    XrGDI::set_raster_op(dc, XrGDI::RopXor);
    XrGDI::draw_polyline(dc, outline, 5);
    // Back to plain copying before the context is released, so that later drawing through it does
    // not invert.
    XrGDI::set_raster_op(dc, XrGDI::RopCopy);
    XrGDI::restore_pen(dc, old_pen);
    XrGDI::release_window_dc(window, dc);
}

// Paints the saved background over the label. The bitmap is kept, so the next draw_label can reuse
// it.
void XrDefaultWindowEventHandler::erase_label(XrMapWindow* window)
{
    if (label_bitmap == nullptr)
        return;
    XrDCHandleRec* dc = XrGDI::get_window_dc(window);
    if (dc == nullptr)
        return;
    XrGDI::draw_bitmap(dc, label_x, label_y, label_x + label_width, label_y + label_height, label_bitmap, 0, 0);
    XrGDI::release_window_dc(window, dc);
}

void XrDefaultWindowEventHandler::draw_label(XrMapWindow* window, bool zoom_in)
{
    XrDCHandleRec* dc = XrGDI::get_window_dc(window);
    if (dc == nullptr)
        return;
    const XrString text(translate_key(zoom_in ? "r_str_cba_zoom_in" : "r_str_cba_zoom_out"));
    XrFontHandleRec* font = nullptr;
    if (XrFontRepository* fonts = xr_registered<XrFontRepository>(L"XrFontRepository"))
        font = fonts->get_font(static_cast<XrFntCtx::FontContext>(42));
    // The map's own label look (text style 1 at the first scale range);
    // black in font 42 without one. The label is measured in the font it is
    // drawn in, so that the saved background covers all of it.
    XrFontHandleRec* style_font = nullptr;
    XrColorHandle color = XrGDI::rgb(0, 0, 0);
    XrMap* map = map_view != nullptr ? map_view->get_map() : nullptr;
    XrVisualSetting* visual = map != nullptr ? map->get_background() : nullptr;
    // A result other than 0 means that no style was found; both outputs are then set back, in case
    // the call has changed them.
    if (visual == nullptr || visual->get_font_info(static_cast<short>(1), 0, style_font, color) != 0) {
        style_font = nullptr;
        color = XrGDI::rgb(0, 0, 0);
    }
    if (style_font != nullptr)
        font = style_font;
    int w = 0, h = 0;
    if (zoom_icons != nullptr) {
        XrGDI::get_bitmap_size(zoom_icons, &w, &h);
        // The icons are two squares side by side, so the height is also the width of one: in a
        // strip of 48 by 24, zoom in starts at 0 and zoom out at 24.
        w = h;
    } else if (font != nullptr) {
        XrGDI::get_text_size(font, text.c_str(), &w, &h);
        w += 8;
        h += 8;
    }
    // With neither icons nor a font the size is still 0, and there is nothing to draw. The text
    // branch below can therefore rely on a font.
    if (w <= 0 || h <= 0) {
        XrGDI::release_window_dc(window, dc);
        return;
    }
    // The bitmap is made anew only when the label's size changes, not at each pointer move.
    if (label_bitmap == nullptr || w != label_width || h != label_height) {
        XrGDI::delete_bitmap(label_bitmap);
        label_bitmap = XrGDI::create_bitmap(dc, w, h);
        label_width = w;
        label_height = h;
    }
    label_x = (drag_start_x + drag_x) / 2 - w / 2;
    label_y = (drag_start_y + drag_y) / 2 - h / 2;
    // The background must be saved before the label is drawn, or erase_label would bring the label
    // itself back.
    XrGDI::draw_to_bitmap(label_bitmap, 0, 0, w, h, dc, label_x, label_y, window);
    if (zoom_icons != nullptr) {
        XrGDI::draw_bitmap_masked(dc, label_x, label_y, label_x + w, label_y + h, zoom_icons, zoom_in ? 0 : w, 0,
                                  zoom_icons_mask);
    } else {
        XrGDI::select_font(dc, font);
        XrGDI::set_text_color(dc, color);
        XrGDI::draw_text_rect(dc, text.c_str(), label_x, label_y, label_x + w, label_y + h, 5, -1);
        XrGDI::deselect_font(dc);
    }
    XrGDI::release_window_dc(window, dc);
}

// A redraw has painted over the box and label of a running drag, so they are drawn again without
// being removed first. The label goes first, so that the background it saves is free of the
// outline.
void XrDefaultWindowEventHandler::window_redrawn(XrMapWindow* window)
{
    if (!rect_drawn || !dragging || window == nullptr)
        return;
    if (std::abs(drag_start_x - drag_x) > TAP_SLOP || std::abs(drag_start_y - drag_y) > TAP_SLOP)
        draw_label(window, drag_x - drag_start_x >= 1);
    draw_zoom_rect(window);
}

int XrDefaultWindowEventHandler::pointer_move(int x, int y, int, XrMapWindow* window)
{
    if (!dragging || window == nullptr)
        return 0;
    // Leaving the map area ends the drag. Further moves are ignored until the next press.
    if (!inside(window->get_view_rect(), x, y)) {
        if (rect_drawn) {
            draw_zoom_rect(window);
            erase_label(window);
        }
        dragging = rect_drawn = false;
        window->redraw(true, false, -1, -1);
        return 1;
    }
    // Removal runs in the reverse order of drawing: the outline lies on top and goes first, then
    // the label's background comes back. It must also happen before the drag point changes, since
    // both calls work from the old one.
    if (rect_drawn) {
        draw_zoom_rect(window);
        erase_label(window);
    }
    drag_x = x;
    drag_y = y;
    // Up to TAP_SLOP pixels in both directions still count as a tap and get no label. A move to
    // the right announces zooming in, the same test by which pointer_up chooses.
    if (std::abs(drag_start_x - x) > TAP_SLOP || std::abs(drag_start_y - y) > TAP_SLOP)
        draw_label(window, x - drag_start_x >= 1);
    draw_zoom_rect(window);
    rect_drawn = true;
    return 1;
}

// Ends the press in one of three ways: a drag zooms, a tap on map items picks them, and a tap on
// an empty place centres the map there. Box and label are removed first, while the drag point is
// still the one they were drawn with.
int XrDefaultWindowEventHandler::pointer_up(int x, int y, int flags, XrMapWindow* window)
{
    if (drag_x == -1 && drag_y == -1) {
        drag_x = drag_start_x;
        drag_y = drag_start_y;
    }
    dragging = false;
    if (rect_drawn && window != nullptr) {
        draw_zoom_rect(window);
        erase_label(window);
    }
    rect_drawn = false;
    XrGDI::delete_bitmap(label_bitmap);
    label_bitmap = nullptr;
    drag_x = x;
    drag_y = y;
    XrMapView* view = map_view;
    if (view == nullptr)
        return 1;
    // FlagTap makes a tap of any movement, and FlagNoZoom turns a drag into a mere redraw.
    // Otherwise a drag to the right zooms in; one to the left, or straight up or down, zooms out.
    if (!(flags & FlagTap) && (std::abs(drag_start_x - x) > TAP_SLOP || std::abs(drag_start_y - y) > TAP_SLOP)) {
        if (flags & FlagNoZoom) {
            if (window != nullptr)
                window->redraw(true, false, -1, -1);
        } else if (drag_start_x < x) {
            zoom_in_rect(window);
        } else {
            zoom_out_rect(window);
        }
        drag_x = drag_y = -1;
        return 1;
    }
    const XrPoint world = to_world(view, x, y);
    int h = 0;
    if (view->is_3d()) {
        // 12 pixels at the tap, as far as they reach there.
        const XrPoint other = to_world(view, x + 12, y);
        h = static_cast<int>(std::hypot(double(other.x) - world.x, double(other.y) - world.y));
    } else {
        h = view->pixels_to_world(12) + 1;
    }
    // Half of 1 is 0 in whole numbers, which would shrink the pick area to a single point; 2
    // leaves one unit on each side.
    if (h <= 1)
        h = 2;
    XrMap* map = view->get_map();
    int picked = 0;
    if (map != nullptr) {
        // Items of an earlier tap must not count in this one. The area is a square around the
        // tapped point: a side of 40 reaches 20 units each way.
        map->get_picked_items().clear();
        XrPolygon area;
        area.add_point(XrPoint(world.x - h / 2, world.y - h / 2));
        area.add_point(XrPoint(world.x + h / 2, world.y - h / 2));
        area.add_point(XrPoint(world.x + h / 2, world.y + h / 2));
        area.add_point(XrPoint(world.x - h / 2, world.y + h / 2));
        map->pick(area, view, &map->get_picked_items());
        picked = map->get_picked_items().get_count();
    }
    // A factor of 1.0 keeps the scale and only moves the centre. With FlagTap an empty place
    // changes nothing.
    if (picked == 0 && !(flags & FlagTap)) {
        push_view(view);
        zoom_by_factor(world.x, world.y, 1.0, window);
    } else if (picked > 0) {
        picked_items(window);
        if (window != nullptr)
            window->redraw(true, false, -1, -1);
    }
    return 1;
}

// The factor multiplies the scale value: 0.25 turns 20000 into 5000 and zooms in, while a factor
// above 1 zooms out. The history is left to the callers, which store the view beforehand.
void XrDefaultWindowEventHandler::zoom_by_factor(int world_x, int world_y, double factor, XrMapWindow* window)
{
    if (map_view == nullptr)
        return;
    const XrPoint centre(world_x, world_y);
    map_view->set_center_and_scale(&centre, static_cast<std::uint32_t>(map_view->get_scale_value() * factor), false);
    if (window != nullptr)
        window->redraw(true, false, -1, -1);
}

void XrDefaultWindowEventHandler::zoom_in_rect(XrMapWindow* window)
{
    XrMapView* view = map_view;
    push_view(view);
    int xs[4], ys[4];
    // On a rotated map the box's sides are not parallel to the world's axes, so all four corners
    // are converted and the rectangle around them is taken.
    view->screen_to_world_2d(drag_start_x, drag_start_y, xs[0], ys[0]);
    view->screen_to_world_2d(drag_x, drag_start_y, xs[1], ys[1]);
    view->screen_to_world_2d(drag_x, drag_y, xs[2], ys[2]);
    view->screen_to_world_2d(drag_start_x, drag_y, xs[3], ys[3]);
    const int l = *std::min_element(xs, xs + 4), r = *std::max_element(xs, xs + 4);
    const int t = *std::min_element(ys, ys + 4), b = *std::max_element(ys, ys + 4);
    // The scale at which the box fills the view: the larger of its ratios
    // to the visible world rectangle.
    const XrRectangle now = view->get_world_rect();
    // A box of 400 by 200 units in a view of 1600 by 1000 gives 0.25 and 0.2; the larger one keeps
    // the whole box visible. The lower bound of 1 prevents a division by zero.
    const double fx = double(r - l) / std::max(1, now.right - now.left);
    const double fy = double(b - t) / std::max(1, now.bottom - now.top);
    zoom_by_factor((l + r) / 2, (t + b) / 2, std::max(fx, fy), window);
}

// The smaller the box, the further out: with a screen of 800 by 480, a box of 200 by 60 pixels
// gives 4 and 8, so 20000 becomes 160000. The factor stops at 15, sides of 0 count as 1 pixel, and
// the centre stays where it is, wherever the box was drawn.
void XrDefaultWindowEventHandler::zoom_out_rect(XrMapWindow* window)
{
    XrMapView* view = map_view;
    const int dx = std::max(1, std::abs(drag_start_x - drag_x));
    const int dy = std::max(1, std::abs(drag_start_y - drag_y));
    const double factor =
        std::min(15.0, std::max(double(view->get_screen_width()) / dx, double(view->get_screen_height()) / dy));
    push_view(view);
    const XrPoint c = view->get_centre();
    zoom_by_factor(c.x, c.y, factor, window);
}
