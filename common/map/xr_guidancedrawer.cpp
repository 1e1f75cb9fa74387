// XrGuidanceDrawer: construction, the drawing resources, the direction
// icons and the panels of a frame.
#include "common/map/xr_guidancedrawer.h"

#include <utility>

#include "common/addr/xr_addraccessor.h"
#include "common/bmloader/xr_bitmaprectangle.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_mapservices.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_routelayer_draw.h"
#include "common/map/xr_routelayer_model.h"

using Directive = XrRouteInstructions::XrRouteDirective;
using Route = XrRouteInstructions;
using namespace xr_routelayer;

namespace {

// Direction icon tables: the ids of the 48 numbers of each.
struct DirectionTables {
    // Both tables are filled once and then only read; load_resources keeps a pointer to one of
    // them in direction_icons.
    unsigned first[XrGuidanceDrawer::DIRECTION_ICON_COUNT];
    unsigned second[XrGuidanceDrawer::DIRECTION_ICON_COUNT];
    DirectionTables()
    {
        for (int i = 0; i < XrGuidanceDrawer::DIRECTION_ICON_COUNT; ++i) {
            first[i] = XrGuidanceDrawer::direction_icon_id(false, i);
            // Number 26 gives 0x6DB20073 from the second table's own range, while 27 gives
            // 0x6DB20044, one past the first table's last id 0x6DB20043, so the two tables share
            // no id.
            second[i] = XrGuidanceDrawer::direction_icon_id(true, i);
        }
    }
};

// Built on the first call and kept until the program ends, so a pointer into either array stays
// valid for as long as a drawer holds it.
const DirectionTables& direction_tables()
{
    static const DirectionTables tables;
    return tables;
}

} // namespace

// Host and model are kept as references, so both must outlive the drawer.
XrGuidanceDrawer::XrGuidanceDrawer(XrGuidanceDrawerHost& host, const XrGuidanceModel& guidance)
    : host(host), model(guidance)
{
}

// Defaulted here and not in the header because traffic_frame is a unique_ptr to XrBitmapRectangle,
// which the header only declares; deleting it needs the full type included above.
XrGuidanceDrawer::~XrGuidanceDrawer() = default;

bool XrGuidanceDrawer::load_resources(XrAddrAccessor* addr, int width)
{
    // The ids are listed one by one because they do not rise with the index: ICON_GPS_2 ends in 0B
    // and ICON_GPS_3 in 0A.
    const unsigned gps_ids[3] = {ICON_GPS_1, ICON_GPS_2, ICON_GPS_3};
    for (int i = 0; i < 3; ++i) {
        icons[IconGps1 + i] = XrBitmap(gps_ids[i], false);
        icons[IconGps1 + i].load();
    }
    icons[IconFlagStart] = XrBitmap(ICON_FLAG_START, false);
    icons[IconFlagWaypoint] = XrBitmap(ICON_FLAG_WAYPOINT, false);
    icons[IconFlagDestination] = XrBitmap(ICON_FLAG_DESTINATION, false);
    for (int i = IconFlagStart; i <= IconFlagDestination; ++i)
        icons[i].load();

    bool us = false;
    // Reset on each load so that the signs of an earlier map do not linger. Canada sets only us,
    // so it gets the US icons but not the USA guidance signs; with no accessor, no country or a
    // failed name lookup both flags stay false.
    usa_signs = false;
    if (addr != nullptr && addr->get_country_count() > 0) {
        XrString country;
        if (addr->get_country_name(0, country) == XrAddrAccessor::OK) {
            us = country == L"USA" || country == L"CAN";
            usa_signs = country == L"USA";
        }
    }
    icons[IconBox] = XrBitmap(us ? ICON_BOX_US : ICON_BOX, false);
    icons[IconFollow] = XrBitmap(us ? ICON_FOLLOW_US : ICON_FOLLOW, false);
    icons[IconFollowSmall] = XrBitmap(us ? ICON_FOLLOW_SMALL_US : ICON_FOLLOW_SMALL, false);
    icons[IconFollowSmall].load();
    direction_icons = us ? direction_tables().second : direction_tables().first;
    // The cached follow-up picture is known only by its number, and the same number can mean
    // another bitmap once the table changes. held_pictures is keyed by bitmap id and can stay.
    follow_up_picture.reset();
    follow_up_number = -1;
    // Only these two pictures are required; the load results above are not checked. On failure the
    // method leaves before any pen, brush or colour is made and before line_width is taken over.
    if (!icons[IconBox].load() || !icons[IconFollow].load())
        return false;

    line_width = width;
    typedef XrGDI G;
    pens[PenLine] = G::create_pen(G::PenSolid, line_width, 0, 0, 0);
    pens[PenDark] = G::create_pen(G::PenSolid, 1, 32, 32, 32);
    pens[PenLight] = G::create_pen(G::PenSolid, 1, 192, 192, 192);
    pens[PenRed] = G::create_pen(G::PenSolid, 1, 192, 0, 0);
    const int brush_rgb[9][3] = {{255, 255, 255}, {255, 80, 80}, {192, 255, 0}, {128, 192, 0}, {0, 0, 0},
                                 {255, 255, 0},   {255, 255, 0}, {192, 0, 0},   {255, 255, 0}};
    // Row i belongs to brush BrushWhite + i, so the rows must keep the order of the Brush enum
    // from BrushWhite to BrushYellow3.
    for (int i = 0; i < 9; ++i)
        brushes[BrushWhite + i] = G::create_brush(G::BrushSolid, brush_rgb[i][0], brush_rgb[i][1], brush_rgb[i][2]);
    pens[PenRoute] = G::create_pen(G::PenSolid, line_width, 0, 0, 255);
    colours[ColourWhite] = G::rgb(255, 255, 255);
    colours[ColourBlack1] = G::rgb(0, 0, 0);
    colours[ColourBlack2] = G::rgb(0, 0, 0);
    const int pen_rgb[5][3] = {{0, 64, 32}, {192, 255, 192}, {192, 255, 192}, {0, 255, 128}, {0, 255, 128}};
    // The same pairing by position holds for the five pens from PenGreenDark to PenGreen2.
    for (int i = 0; i < 5; ++i)
        pens[PenGreenDark + i] = G::create_pen(G::PenSolid, 1, pen_rgb[i][0], pen_rgb[i][1], pen_rgb[i][2]);
    brushes[BrushGreenDark] = G::create_brush(G::BrushSolid, 0, 64, 32);
    brushes[BrushGreenLight] = G::create_brush(G::BrushSolid, 192, 255, 192);
    brushes[BrushGreenBright] = G::create_brush(G::BrushSolid, 0, 255, 128);
    return true;
}

XrBitmap& XrGuidanceDrawer::held_picture(unsigned id)
{
    // try_emplace builds the bitmap only when the id is new, so a picture that failed to load is
    // not tried again and stays in the map without a bitmap. References to unordered_map elements
    // survive later insertions, so callers may keep the result.
    auto [it, added] = held_pictures.try_emplace(id, id, false);
    if (added)
        it->second.load();
    return it->second;
}

XrBitmap* XrGuidanceDrawer::direction_picture(int number)
{
    // The table pointer is null until load_resources has chosen a table, so asking earlier gives
    // no picture.
    if (number < 0 || number >= DIRECTION_ICON_COUNT || direction_icons == nullptr)
        return nullptr;
    return &held_picture(direction_icons[number]);
}

bool XrGuidanceDrawer::draw_icon_number(XrDCHandleRec* dc, int number, const XrPoint& at)
{
    XrBitmap* icon = direction_picture(number);
    if (icon == nullptr)
        return false;
    // The number is valid here but its picture did not load, which is logged, unlike a number
    // without an icon.
    if (icon->bitmap() == nullptr) {
        xr_map_warning("route layer: direction icon %d (0x%08X) missing", number, direction_icons[number]);
        return false;
    }
    XrGDI::draw_bitmap_object(dc, at.x, at.y, icon, icon->mask() != nullptr);
    return true;
}

void XrGuidanceDrawer::draw_fixed_text(XrDCHandleRec* dc, const XrString& text, int x, int y, XrColorHandle colour,
                                       XrColorHandle halo)
{
    // An empty text must leave no box, or labels would be kept off a spot where nothing is drawn.
    if (text.is_empty())
        return;
    xr_routelayer::draw_halo_text(dc, text, x, y, colour, halo);
    // The size is measured in the font selected in dc. A text of 50 by 12 pixels at (10, 20)
    // reserves the box from (8, 18) to (60, 32).
    int w = 0, h = 0;
    XrGDI::get_dc_text_size(dc, text.c_str(), &w, &h);
    // The halo's copies lie 2 pixels up and left of the text.
    fixed_text_boxes.emplace_back(x - 2, y - 2, x + w, y + h);
}

XrGuidanceScreen XrGuidanceDrawer::window_screen()
{
    XrGuidanceScreen s;
    const XrMapWindow* window = XrMapWindow::get_instance();
    if (window == nullptr)
        return s;
    const XrMapWindow::Geometry g = window->get_geometry();
    s.window = true;
    s.route_layout = g.layout >= 2;
    s.full_screen = XrMapWindow::is_fullscreen();
    s.area = g.area;
    s.map_area = window->get_view_rect();
    s.zoom_in = g.controls[0];
    s.zoom_out = g.controls[1];
    // Outside the route layouts clear_route and first_button keep their default values.
    if (s.route_layout) {
        s.clear_route = g.controls[11];
        s.first_button = g.controls[7];
    }
    s.down_arrow = window->get_down_arrow_rect();
    s.column_offset = g.column_offset;
    return s;
}

int XrGuidanceDrawer::map_right(const View& v, const XrPoint& screen) const
{
    const XrRectangle& map = v.screen.map_area;
    // A map area of no width counts as unknown and gives the screen's edge. With a screen 800 wide
    // and a map part ending at 480 the result is 480.
    return v.screen.window && map.right > map.left ? std::min(map.right, screen.x) : screen.x;
}

void XrGuidanceDrawer::draw_frame_panels(const View& v, XrDCHandleRec* dc, XrMapView* view, const XrPoint& screen)
{
    // The boxes are gathered anew by each draw_fixed_text call of this frame and handed to the
    // view at the end, so this must come before any panel draws.
    fixed_text_boxes.clear();
    speed_box = XrRectangle();
    draw_vehicle_marker(v, dc, view);
    // Sets panel size 0 before the panels below are drawn; the signpost answer is not needed here.
    fit_guidance_box(v, screen);
    // With an active route but the guidance box switched off, neither the compass nor the box is
    // drawn.
    if (v.active_route == nullptr)
        draw_compass(v, dc, view, 0, 0);
    else if (v.guidance_box)
        draw_guidance_box(v, dc, screen, guidance().view().current_directive, guidance().view().directive_distance);
    // The alert's picture stands at the right edge of the map's part.
    if (v.proximity_alerts)
        draw_proximity_alert(v, dc, XrPoint(map_right(v, screen), 0), nullptr);
    draw_speed(v, dc, screen);
    // The route layouts show the GPS state on a button of their own.
    if (!v.screen.route_layout)
        draw_gps_status_icon(dc, XrPoint(screen.x, 0));
    if (v.traffic_panel)
        draw_traffic_panel(v, dc, screen);
    view->set_label_keep_out(fixed_text_boxes);
}

bool XrGuidanceDrawer::fit_guidance_box(const XrPoint& screen)
{
    return fit_guidance_box(take_view(), screen);
}

bool XrGuidanceDrawer::fit_guidance_box(const View& v, const XrPoint& screen)
{
    const XrGuidanceState& ahead = guidance().view();
    const bool signpost = host.should_show_signpost(ahead.current_directive, ahead.directive_distance);
    // Assigned, not merged with the old value, so the height can shrink again. With drawn_top at
    // 40, a panel bottom of 60 gives 60 even if the size was 120 before; with drawn_top at 120 it
    // gives 120.
    panel_sizes[0] = std::max(top_panel_bottom(v, screen, signpost), drawn_top);
    return signpost;
}

int XrGuidanceDrawer::get_direction_icon(const XrRouteInstructions::XrRouteDirective* directive,
                                         const XrRouteInstructions* route, int limit, int directive_index) const
{
    return get_direction_icon(take_view(), directive, route, limit, directive_index);
}

int XrGuidanceDrawer::get_direction_icon(const View& v, const XrRouteInstructions::XrRouteDirective* directive,
                                         const XrRouteInstructions* route, int limit, int directive_index) const
{
    if (directive == nullptr)
        return ICON_NO_DIRECTIVE;
    const XrRouteInstructions* shown = route != nullptr ? route : v.active_route;
    // The index matters only for a roundabout exit, whose entry is looked up beside it. A caller
    // asking about another directive must pass that one's index, or the entry is sought after the
    // current directive.
    if (directive_index == -1)
        directive_index = guidance().view().current_directive_index;
    const std::uint32_t junction = directive->words[Directive::W_JUNCTION_DISTANCE];
    // A junction distance of 0 counts as not given. With a limit of 100, a distance of 80 is near
    // and 100 is not. The comparison is unsigned, so -1 must be the only negative limit passed.
    const bool near = limit != -1 && junction != 0 && junction < static_cast<std::uint32_t>(limit);
    const bool second_road = directive->words[Directive::W_TURN_DATA] == 1;
    switch (directive->code()) {
    case Route::CODE_KEEP:
        return ICON_KEEP;
    case Route::CODE_SLIGHT_LEFT:
    case Route::CODE_LANE_TURN_LEFT:
        return near ? ICON_SLIGHT_LEFT_NEAR : ICON_SLIGHT_LEFT;
    case Route::CODE_LEFT:
        // The second-road icon wins over the near one.
        return second_road ? ICON_LEFT_SECOND_ROAD : near ? ICON_LEFT_NEAR : ICON_LEFT;
    case Route::CODE_SLIGHT_RIGHT:
    case Route::CODE_LANE_TURN_RIGHT:
        return near ? ICON_SLIGHT_RIGHT_NEAR : ICON_SLIGHT_RIGHT;
    case Route::CODE_RIGHT:
        return second_road ? ICON_RIGHT_SECOND_ROAD : near ? ICON_RIGHT_NEAR : ICON_RIGHT;
    case Route::CODE_UTURN:
        return uturn_icon(v.right_hand_traffic);
    case Route::CODE_DESTINATION:
        return ICON_DESTINATION;
    case Route::CODE_MOTORWAY_EXIT_LEFT:
        return ICON_MOTORWAY_EXIT_LEFT;
    case Route::CODE_MOTORWAY_EXIT_RIGHT:
        return ICON_MOTORWAY_EXIT_RIGHT;
    case Route::CODE_RAMP_LEFT:
        return ICON_RAMP_LEFT;
    case Route::CODE_RAMP_RIGHT:
        return ICON_RAMP_RIGHT;
    case Route::CODE_ROUNDABOUT:
        // Only the low 16 bits hold the exit number: a word of 0x20003 gives exit 3.
        return roundabout_icon(static_cast<int>(directive->words[Directive::W_TURN_DATA] & 0xFFFF),
                               v.right_hand_traffic);
    case Route::CODE_ROUNDABOUT_EXIT: {
        // The exit number is the entry's whether or not guidance has
        // classified the entry's exit yet (the class takes the high bits).
        const XrRouteInstructions::XrRouteDirective* entry =
            shown != nullptr ? shown->directives.get_item_ptr(directive_index + 1) : nullptr;
        // Without a route, past its last directive, or when the next one is no roundabout entry,
        // the exit number is unknown and the general exit icon is used.
        if (entry == nullptr || entry->code() != Route::CODE_ROUNDABOUT)
            return ICON_ROUNDABOUT_EXIT;
        return roundabout_icon(static_cast<int>(entry->words[Directive::W_TURN_DATA] & 0xFFFF), v.right_hand_traffic);
    }
    case Route::CODE_LANE_LEFT:
    case Route::CODE_KEEP_LEFT:
        return ICON_LANE_LEFT;
    case Route::CODE_LANE_RIGHT:
    case Route::CODE_KEEP_RIGHT:
        return ICON_LANE_RIGHT;
    default:
        return ICON_NONE;
    }
}

void XrGuidanceDrawer::draw_direction_icon(const View& v, XrDCHandleRec* dc,
                                           const XrRouteInstructions::XrRouteDirective* directive,
                                           const XrPoint& position, int distance)
{
    // The distance serves as the limit for the near variants. Index -1 ties a roundabout exit to
    // the current directive, so directive should be that one. A number without a picture draws
    // nothing.
    draw_icon_number(dc, get_direction_icon(v, directive, nullptr, distance, -1), position);
}
