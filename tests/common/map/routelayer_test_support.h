// Shared set-up of the route layer's drawing tests: an event loop that
// records timeouts, a hand-made route (west to east, then a left turn north
// to the destination) and access to the layer's guidance state.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "common/map/xr_routelayer.h"
#include "tests/support/xr_recording_loop.h"

class RouteTestLoop : public XrRecordingLoop {
public:
    // The delays of the pending timeouts with an event id.
    std::vector<int> pending(int id) const
    {
        std::vector<int> out;
        for (const Timeout& t : timeouts)
            if (t.data == reinterpret_cast<void*>(static_cast<std::intptr_t>(id)))
                out.push_back(t.ms);
        return out;
    }
};

// The layer's guidance and drawing state, set up by the tests through the
// layer's and the guidance model's public interface.
class RouteLayerSetup {
public:
    explicit RouteLayerSetup(XrRouteLayer& layer)
        : l(layer)
    {
    }
    void set_matched(const XrPoint& p, int heading)
    {
        l.edit_guidance().edit().matched_point = p;
        l.edit_guidance().edit().matched_valid = true;
        l.edit_guidance().edit().heading = heading;
    }
    void set_guidance(int directive_index, int distance, const wchar_t* next_street, int state = 1)
    {
        l.edit_guidance().edit().current_directive_index = directive_index;
        l.edit_guidance().edit().current_directive = l.get_active_route() != nullptr
            ? l.get_active_route()->directives.get_item_ptr(directive_index)
            : nullptr;
        l.edit_guidance().edit().next_directive = l.get_active_route() != nullptr && directive_index > 0
            ? l.get_active_route()->directives.get_item_ptr(directive_index - 1)
            : nullptr;
        l.edit_guidance().edit().directive_distance = distance;
        l.edit_guidance().edit().next_street_name = next_street != nullptr ? XrString(next_street) : XrString();
        l.edit_guidance().set_state(state);
    }
    void set_next_directive(const XrRouteInstructions::XrRouteDirective* d)
    {
        l.edit_guidance().edit().next_directive = d;
    }
    // The traffic box is asked for by the next draw_traffic_box.
    void request_traffic_box() { l.get_drawer().request_traffic_box(); }
    void set_travelled(int metres) { l.edit_guidance().edit().distance_travelled = metres; }
    void set_street(const wchar_t* name) { l.edit_guidance().edit().street_name = XrString(name); }
    void set_remaining_minutes(int m) { l.edit_guidance().edit().remaining_minutes = m; }
    void set_show_distance(bool on, std::uint32_t next_toggle) { l.get_drawer().set_show_distance(on, next_toggle); }
    bool show_distance() const { return l.get_drawer().is_distance_shown(); }
    void set_gps(bool present, bool fix) { l.set_gps_state(present, fix); }
    int gps_status() const { return l.get_gps_status(); }
    void set_display_units(int units) { l.set_units(units); }
    void set_alert(const wchar_t* text, std::uint32_t end) { l.set_alert(XrString(text), end); }
    void set_right_hand(bool value) { l.set_right_hand_traffic(value); }
    void set_close_follow_up(bool value) { l.edit_guidance().edit_announcement().close_follow_up = value; }
    // The safety screen's picture i (route_01 to route_03, then the half ones).
    std::unique_ptr<XrBitmap>& safety_image(int i) { return l.get_safety_image_slot(i); }
    bool announced_far() const { return l.get_guidance().announcement().announced_far; }
    const int* panel_sizes() const { return l.get_drawer().get_panel_size_table(); }
    void add_signpost_item(int kind, const wchar_t* text)
    {
        XrRouteLayer::XrSignpostItemRec item;
        item.kind = kind;
        item.text = XrString(text);
        l.add_signpost_item(item);
    }
    void set_signpost_range(int segment, int start, int distance, int current_segment)
    {
        l.set_signpost_range(segment, start, distance);
        l.edit_guidance().edit().current_segment = current_segment;
    }
    const XrRouteLayer::XrSignpostScheme& scheme(int i) const { return l.get_signpost_scheme(i); }
    const XrPenHandle& signpost_pen() const { return l.get_signpost_pen(); }
    const XrBrushHandle& signpost_brush() const { return l.get_signpost_brush(); }
    XrSignpostDrawer& drawer() { return l.get_signpost_drawer(); }
    const XrArray<XrGuidanceDrawer::XrSiGfx>& gfx() const { return l.get_drawer().get_signpost_gfx(); }
    XrBitmap& icon(int i) { return l.get_drawer().get_icon(i); }
    // The pens and brushes that initialize makes once the box icons load
    // (the recording backend loads no pictures).
    void make_pens()
    {
        typedef XrGDI G;
        XrGuidanceDrawer& d = l.get_drawer();
        d.set_line_width(1);
        d.get_pen(XrGuidanceDrawer::PenLine) = G::create_pen(G::PenSolid, 1, 0, 0, 0);
        d.get_pen(XrGuidanceDrawer::PenDark) = G::create_pen(G::PenSolid, 1, 32, 32, 32);
        d.get_pen(XrGuidanceDrawer::PenLight) = G::create_pen(G::PenSolid, 1, 192, 192, 192);
        d.get_pen(XrGuidanceDrawer::PenRed) = G::create_pen(G::PenSolid, 1, 192, 0, 0);
        d.get_pen(XrGuidanceDrawer::PenRoute) = G::create_pen(G::PenSolid, 1, 0, 0, 255);
        const int brush_rgb[9][3] = {{255, 255, 255}, {255, 80, 80}, {192, 255, 0}, {128, 192, 0}, {0, 0, 0},
                                     {255, 255, 0},   {255, 255, 0}, {192, 0, 0},   {255, 255, 0}};
        for (int i = 0; i < 9; ++i)
            d.get_brush(i) = G::create_brush(G::BrushSolid, brush_rgb[i][0], brush_rgb[i][1], brush_rgb[i][2]);
        d.get_colour(XrGuidanceDrawer::ColourWhite) = G::rgb(255, 255, 255);
        const int pen_rgb[5][3] = {{0, 64, 32}, {192, 255, 192}, {192, 255, 192}, {0, 255, 128}, {0, 255, 128}};
        for (int i = 0; i < 5; ++i)
            d.get_pen(XrGuidanceDrawer::PenGreenDark + i)
                = G::create_pen(G::PenSolid, 1, pen_rgb[i][0], pen_rgb[i][1], pen_rgb[i][2]);
        d.get_brush(XrGuidanceDrawer::BrushGreenDark) = G::create_brush(G::BrushSolid, 0, 64, 32);
        d.get_brush(XrGuidanceDrawer::BrushGreenLight) = G::create_brush(G::BrushSolid, 192, 255, 192);
        d.get_brush(XrGuidanceDrawer::BrushGreenBright) = G::create_brush(G::BrushSolid, 0, 255, 128);
    }

private:
    XrRouteLayer& l;
};

namespace route_test {

// Route points: start S, junction J 600 m east, destination D 400 m north
// of J (map units are metres).
struct RoutePoints {
    XrPoint s, j, d;
};

inline XrRouteInstructions::XrRouteDirective directive(std::uint32_t code, int segment_word, std::uint32_t word1 = 0)
{
    XrRouteInstructions::XrRouteDirective d;
    d.words[XrRouteInstructions::XrRouteDirective::W_CODE] = code;
    d.words[XrRouteInstructions::XrRouteDirective::W_TURN_DATA] = word1;
    d.words[XrRouteInstructions::XrRouteDirective::W_SEGMENT] = static_cast<std::uint32_t>(segment_word);
    return d;
}

// Two segments (stored destination first) and two directives: index 0 the
// destination, index 1 the turn of the given code at J. A new route: the
// caller takes it over.
inline XrRouteInstructions* make_route(const RoutePoints& p, std::uint32_t turn_code = 2, std::uint32_t word1 = 0)
{
    auto r = std::make_unique<XrRouteInstructions>();
    XrRouteSegment b;
    b.gid = 0x00020001;
    b.x = p.j.x;
    b.y = p.j.y;
    b.length = p.d.y - p.j.y;
    b.flags = XrRouteSegment::FLAG_ALONG;
    XrRouteSegment a;
    a.gid = 0x00010001;
    a.x = p.s.x;
    a.y = p.s.y;
    a.length = p.j.x - p.s.x;
    a.flags = XrRouteSegment::FLAG_ALONG | XrRouteSegment::FLAG_FIRST;
    r->segments.add_item(b, -1);
    r->segments.add_item(a, -1);
    XrRouteInstructions::XrRouteDirective dest = directive(XrRouteInstructions::CODE_DESTINATION, 1);
    XrRouteInstructions::XrRouteDirective turn = directive(turn_code, 2, word1);
    turn.words[XrRouteInstructions::XrRouteDirective::W_DISTANCE] = static_cast<std::uint32_t>(b.length);
    dest.words[XrRouteInstructions::XrRouteDirective::W_PREV_DISTANCE] = static_cast<std::uint32_t>(b.length);
    r->directives.add_item(dest, -1);
    r->directives.add_item(turn, -1);
    r->start_x = p.s.x;
    r->start_y = p.s.y;
    r->target_x = p.d.x;
    r->target_y = p.d.y;
    r->total_length = a.length + b.length;
    return r.release();
}

inline void set_route(XrRouteLayer& layer, XrRouteInstructions* route)
{
    XrPtrArray<XrRouteInstructions*> list;
    list.append(route);
    layer.set_routes(&list, 0);
}

} // namespace route_test
