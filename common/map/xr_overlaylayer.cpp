/*
 * Draws the markers of the map that belong to no data layer, working in screen pixels. load_images
 * fills the images once, and draw then turns each stored world point into a screen point. A point
 * within the screen gets its image there, while one outside goes to draw_indicator, which places
 * an arrow and a distance at the border. The setters only store values, so a change shows at the
 * next draw.
 */
#include "common/map/xr_overlaylayer.h"

#include <cmath>

#include "common/base/xr_singletonref.h"
#include "common/geometry/xr_geometry.h"
#include "common/map/xr_map.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_poinotedrawer.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_path_resolver.h"
#include "common/types/xr_distance.h"
#include "common/ui/fonts/xr_fontrepository.h"

namespace {

constexpr int kIndicatorFont = 39;

// Loads one image of the images folder into out; null when it cannot.
void load_image(const TCHAR* path, std::unique_ptr<XrBitmap>& out)
{
    const XrString file = XrPathResolver::resolve(XrString(path));
    out = XrGDI::load_bitmap_file(file.c_str());
}

// A null image draws nothing here, so callers can pass an image that failed to load without a test
// of their own.
void draw_image(XrDCHandleRec* dc, int x, int y, XrBitmap* image)
{
    if (image != nullptr)
        XrGDI::draw_bitmap_object(dc, x, y, image, true);
}

void draw_centred(XrDCHandleRec* dc, const XrPoint& at, XrBitmap* image)
{
    if (image != nullptr)
        draw_image(dc, at.x - image->width() / 2, at.y - image->height() / 2, image);
}

// Whether a route is shown: the route provider's answer through the engine
// services, or else the routes of the map's own route layer (the route
// provider's has_route answers from that layer).
bool route_shown(const XrMapView* view)
{
    if (get_map_engine_services().has_route())
        return true;
    XrMap* map = view->get_map();
    if (map == nullptr)
        return false;
    static const XrString name(L"route_layer");
    // The cast gives null both for a missing layer and for a layer of another type under that
    // name, so one test covers both.
    const auto* routes = dynamic_cast<const XrRouteLayer*>(map->get_layer(name));
    return routes != nullptr && routes->get_route_count() > 0;
}

} // namespace

XrOverlayLayer::XrOverlayLayer() = default;

bool XrOverlayLayer::load_images()
{
    load_image(L"?:/kestrova/images/position.png", vehicle_marker_image);
    load_image(L"?:/kestrova/images/center_point.png", centre_image);
    load_image(L"?:/kestrova/images/pin.png", pin_image);
    load_image(L"?:/kestrova/images/indicator_highlight.png", highlight_image);
    pin_edge_arrow = XrBitmap(PIN_EDGE_ARROW_ID, false);
    vehicle_edge_arrow = XrBitmap(VEHICLE_EDGE_ARROW_ID, false);
    return true;
}

bool XrOverlayLayer::draw(XrDCHandleRec* dc, XrMapView* view)
{
    if (dc == nullptr || view == nullptr)
        return true;
    const bool route = route_shown(view);
    const int width = view->get_screen_width(), height = view->get_screen_height();
    // The bounds are inclusive: with a width of 320, x = 320 still counts as on screen.
    auto on_screen = [&](const XrPoint& p) { return p.x >= 0 && p.x <= width && p.y >= 0 && p.y <= height; };

    if (!route) {
        XrPoint centre;
        view->world_to_screen(view->get_centre(), centre);
        draw_centred(dc, centre, centre_image.get());
        if (vehicle_valid != 0) {
            XrPoint at;
            view->world_to_screen(vehicle, at);
            if (on_screen(at))
                draw_centred(dc, at, vehicle_marker_image.get());
            else
                draw_indicator(dc, view, vehicle, vehicle_edge_arrow);
        }
    }

    // Without its image the pin is skipped as a whole, so its label and edge arrow are not drawn
    // either.
    if (pin_set && pin_image != nullptr) {
        XrPoint at;
        view->world_to_screen(pin, at);
        if (on_screen(at)) {
            // The note is drawn before the pin image, so the pin lies on top where they overlap.
            if (!pin_label.is_empty()) {
                XrPoiNoteDrawer note(pin_label.c_str());
                note.set_screen_size(XrSize(width, height));
                note.set_anchor(at);
                XrRectangle icon_rect, note_rect;
                note.draw(dc, icon_rect, note_rect);
            }
            // Puts the tip, not the corner, on the point: for a pin at (100, 200) the image starts
            // at (73, 138).
            draw_image(dc, at.x - PIN_TIP_X, at.y - PIN_TIP_Y, pin_image.get());
        } else {
            // A shown route suppresses the arrow but not the loss of the label, which returns only
            // with the next set_pin.
            if (!route)
                draw_indicator(dc, view, pin, pin_edge_arrow);
            // A pin that has left the screen loses its label.
            pin_label = XrString();
        }
    }

    if (progress > 0 && progress < 1)
        draw_progress(dc, view);
    return true;
}

void XrOverlayLayer::draw_indicator(XrDCHandleRec* dc, XrMapView* view, const XrPoint& target, XrBitmap& arrow)
{
    const XrRectangle r(0, 0, view->get_screen_width(), view->get_screen_height());
    XrPoint s;
    view->world_to_screen_2d(target.x, target.y, s.x, s.y);
    const XrPoint e = get_edge_point(r, s);

    // The distance runs from the edge point, taken back to world coordinates, to the target. It
    // tells how far the target lies beyond the screen edge, not how far it is from the vehicle or
    // the centre.
    XrPoint world;
    view->screen_to_world_2d(e.x, e.y, world.x, world.y);
    const double metres = std::hypot(static_cast<double>(target.x) - world.x, static_cast<double>(target.y) - world.y);
    const XrString text =
        XrDistance(metres, XrDistance::Metres).to_display_string(get_map_engine_services().get_distance_units(), 1);
    XrFontRepository* fonts = xr_registered<XrFontRepository>(L"XrFontRepository");
    XrFontHandleRec* font = fonts != nullptr ? fonts->get_font(kIndicatorFont) : nullptr;
    if (font != nullptr)
        XrGDI::select_font(dc, font);
    int tw = 0, th = 0;
    XrGDI::get_text_size(font, text.c_str(), &tw, &th);

    const int aw = arrow.width(), ah = arrow.height();
    const int hh = highlight_image != nullptr ? highlight_image->height() : 0;
    int dx = 0, dy = 0;
    int align = XrGDI::LeftMiddle;
    // With a width of 320, an arrow of 20 and a text of 50, the text moves to the left of the
    // arrow once e.x exceeds 250.
    if (r.right - aw - tw < e.x) {
        // No room for the text on the right.
        dx = -aw;
        dy = -ah / 2;
        align = XrGDI::RightMiddle;
    }
    // On the bottom edge the arrow has to stand above the point, on the top edge below it. Both
    // centre it sideways unless the text was moved left; then the bottom case shifts a further
    // half arrow and the top case keeps the full width.
    if (e.y == r.bottom) {
        dy = -ah;
        dx -= aw / 2;
    } else if (e.y == r.top) {
        dy = 0;
        if (dx == 0)
            dx = -aw / 2;
    } else if (e.x == r.left) {
        dx = 0;
        dy = -ah / 2;
    }
    if (e.y + dy + ah > r.bottom)
        dy = r.bottom - (ah + e.y);
    if (e.y + dy < 0)
        dy = 0;
    if (e.x + dx < 0)
        dx = 0;

    const bool text_left = align == XrGDI::RightMiddle;
    // The highlight reaches past the arrow by the difference in height, and past the text too when
    // that is on the left: heights 40 and 20 with a text of 50 give 70.
    const int k = hh - ah + (text_left ? tw : 0);
    draw_image(dc, e.x + dx - k, e.y + dy - (hh - ah) / 2, highlight_image.get());
    draw_image(dc, e.x + dx, e.y + dy, &arrow);

    XrGDI::set_text_color(dc, XrGDI::rgb(0, 0, 0));
    XrGDI::set_opaque_text(dc, false);
    // The text rectangle is a single point at the arrow's side, so align decides in which
    // direction the text runs.
    const int x = e.x + dx + (text_left ? 0 : aw), y = e.y + dy + ah / 2;
    XrGDI::draw_text_rect(dc, text.c_str(), x, y, x, y, align, -1);
}

void XrOverlayLayer::draw_progress(XrDCHandleRec* dc, XrMapView* view)
{
    // The wider black line stays visible as a frame around the white one. For w = 320 and progress
    // 0.5 the frame runs from 70 to 250 and the white part from 71 to 159.
    const int w = view->get_visible_rect().right - view->get_visible_rect().left;
    const int y = view->get_screen_height() - 3;
    XrGDI::select_pen(dc, XrGDI::get_stock_pen(XrGDI::StockBlackPen), 5);
    XrGDI::draw_line(dc, 70, y, w - 70, y);
    XrGDI::select_pen(dc, XrGDI::get_stock_pen(XrGDI::StockWhitePen), 3);
    XrGDI::draw_line(dc, 71, y, 70 + static_cast<int>((w - 141) * progress), y);
}
