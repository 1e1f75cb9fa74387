// XrGuidanceDrawer: the drawing half of the route layer. Over the guidance
// state (the model's const view) and the layer's state as a draw sees it (a
// const XrGuidanceDrawView, taken once at the draw's entry and passed down)
// it draws what the layer shows on top of the map: the guidance box (status line, next street, instruction box with its
// direction icon and follow-up, the U-turn off the route), the signpost
// items, the screen overlays (vehicle marker, compass needle, scale bar,
// speed, GPS status icon), the proximity alert, the traffic box and the
// guidance signs. It owns the drawing resources (icons, held pictures, pens,
// brushes, colours) that the route drawing and the safety screen use too.
// What a draw changes in the layer (the traffic state's steps and its value
// in the trip statistics, the U-turn prompt, the GPS status's end) goes back
// through XrGuidanceDrawerHost, the only part of the layer it holds.
//
// An operation that takes a view is a part of the draw that passed it; one
// without takes the view itself, a draw of its own (for the touch layer, the
// panel sizes' readers and the tests).
//
//   xr_guidancedrawer.cpp           resources, direction icons, the frame's panels
//   xr_guidancedrawer_box.cpp       the guidance box and the signpost items
//   xr_guidancedrawer_overlays.cpp  marker, compass, scale bar, speed, GPS icon
//   xr_guidancedrawer_panels.cpp    proximity alert, traffic box, guidance signs
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/bmloader/xr_bitmap.h"
#include "common/container/xr_array.h"
#include "common/container/xr_string.h"
#include "common/gdi/xr_gdi.h"
#include "common/geometry/xr_point.h"
#include "common/graph/xr_routeinstructions.h"
#include "common/map/xr_guidancedrawerhost.h"
#include "common/map/xr_safetyscreendrawer.h"

class XrAddrAccessor;
class XrBitmapRectangle;
class XrGuidanceModel;
class XrMapView;

class XrGuidanceDrawer {
public:
    // Icon ids.
    static constexpr unsigned ICON_GPS_1 = 0x6DB20009, ICON_GPS_2 = 0x6DB2000B, ICON_GPS_3 = 0x6DB2000A;
    static constexpr unsigned ICON_FLAG_START = 0x6DB20078, ICON_FLAG_WAYPOINT = 0x6DB20077,
                              ICON_FLAG_DESTINATION = 0x6DB20076;
    static constexpr unsigned ICON_BOX = 0x49A70001, ICON_BOX_US = 0x49A70002;
    static constexpr unsigned ICON_FOLLOW = 0x49A70003, ICON_FOLLOW_US = 0x49A70004;
    static constexpr unsigned ICON_FOLLOW_SMALL = 0x6DB20074, ICON_FOLLOW_SMALL_US = 0x6DB20075;
    // The two tables of direction icons, 48 numbers each: the first at
    // 0x6DB20014 + n; the second (maps of the USA and Canada) at 0x6DB20029
    // + n from number 27 on, and below it, where 0x6DB20029 + n is the
    // first table's id of another icon, at ids of its own, 0x6DB20059 + n.
    static constexpr int DIRECTION_ICON_COUNT = 48;
    static constexpr unsigned DIRECTION_ICONS_1 = 0x6DB20014, DIRECTION_ICONS_2 = 0x6DB20029,
                              DIRECTION_ICONS_2_OWN = 0x6DB20059;
    static constexpr int DIRECTION_ICONS_2_SHARED = DIRECTION_ICONS_1 + DIRECTION_ICON_COUNT - DIRECTION_ICONS_2;
    // The bitmap id of direction icon number (0 to 47) of the second table
    // (us) or the first.
    static constexpr unsigned direction_icon_id(bool us, int number)
    {
        const unsigned n = static_cast<unsigned>(number);
        if (!us)
            return DIRECTION_ICONS_1 + n;
        return number < DIRECTION_ICONS_2_SHARED ? DIRECTION_ICONS_2_OWN + n : DIRECTION_ICONS_2 + n;
    }
    // Pictures of the drawing: the strip of alert signs (square icons), the
    // yellow frame of the traffic box (a strip of nine tiles) and the four
    // guidance signs (panel, panel USA, plain, plain USA).
    static constexpr unsigned ICON_ALERT_SIGNS = 0x6DB20079, ICON_YELLOW_FRAME = 0x6DB2007A;
    static constexpr unsigned ICON_GUIDANCE_SIGNS = 0x6DB2007C;
    // The sign of the traffic box and the distance from which it shows.
    static constexpr int TRAFFIC_BOX_ICON = 11, TRAFFIC_BOX_RANGE = 2500;
    static constexpr int WINDOW_WIDE = 690; // pixels

    // Indexes of the icons in the icon table.
    enum Icon : int {
        IconGps1, IconGps2, IconGps3, IconFlagStart, IconFlagWaypoint, IconFlagDestination,
        IconBox, IconFollow, IconFollowSmall, IconExtra1, IconExtra2, IconExtra3, IconExtra4,
        IconCount
    };
    // Pens and brushes made by load_resources, in their order there.
    enum Pen : int {
        PenLine, PenDark, PenLight, PenRed, PenRoute, PenGreenDark, PenGreenLight1, PenGreenLight2,
        PenGreen1, PenGreen2, PenCount
    };
    enum Brush : int {
        BrushWhite, BrushLightRed, BrushYellowGreen, BrushGreen, BrushBlack, BrushYellow1, BrushYellow2,
        BrushRed, BrushYellow3, BrushGreenDark, BrushGreenLight, BrushGreenBright, BrushCount
    };
    enum Colour : int { ColourWhite, ColourBlack1, ColourBlack2, ColourCount };

    // A laid-out signpost item (kind 0 frame, 1 text in a scheme, 2 plain
    // text, 3 text in the last scheme); pixels relative to the box origin.
    struct XrSiGfx {
        int kind = 0;
        int left = 0, top = 0, right = 0, bottom = 0;
        XrString text;
    };
    // Where the traffic displays go on a screen: the state's rectangle (its
    // box reaches 100 pixels further left and right, and slides up from one
    // height below), and above it the blinking box's sign and framed distance.
    struct XrTrafficPlaces {
        XrRectangle state;
        XrPoint sign;
        XrRectangle box;
    };

    using View = XrGuidanceDrawView;

    XrGuidanceDrawer(XrGuidanceDrawerHost& host, const XrGuidanceModel& guidance);
    ~XrGuidanceDrawer();
    XrGuidanceDrawer(const XrGuidanceDrawer&) = delete;
    XrGuidanceDrawer& operator=(const XrGuidanceDrawer&) = delete;

    // ---- Resources (xr_guidancedrawer.cpp)
    // Loads the icons (the US box and direction icons when the address
    // database's first country is the USA or Canada), pens and brushes of
    // line width line_width. False when the box icons do not load.
    bool load_resources(XrAddrAccessor* addr, int line_width);
    XrBitmap& get_icon(int i) { return icons[i]; }
    XrPenHandle& get_pen(int i) { return pens[i]; }
    XrBrushHandle& get_brush(int i) { return brushes[i]; }
    XrColorHandle& get_colour(int i) { return colours[i]; }
    int get_line_width() const { return line_width; }
    void set_line_width(int value) { line_width = value; }
    // The picture of a bitmap id, loaded once and held for the drawer's life,
    // so that what every frame draws is not read again each time.
    XrBitmap& held_picture(unsigned id);

    // ---- Direction icons (xr_guidancedrawer.cpp)
    // The direction icon (xr_routelayer::XrDirectionIcon) of a directive; near
    // the junction (limit: metres, -1 none) the near variants. route null:
    // the active one; directive_index -1: the current one. A roundabout's
    // exit shows the exit number of its entry, stored after it.
    int get_direction_icon(const View& v, const XrRouteInstructions::XrRouteDirective* directive,
                           const XrRouteInstructions* route, int limit, int directive_index) const;
    int get_direction_icon(const XrRouteInstructions::XrRouteDirective* directive, const XrRouteInstructions* route,
                           int limit, int directive_index) const;
    // Draws direction icon number at a point; false when there is none.
    bool draw_icon_number(XrDCHandleRec* dc, int number, const XrPoint& at);
    // The picture of direction icon number; null without one.
    XrBitmap* direction_picture(int number);

    // ---- The frame (xr_guidancedrawer.cpp)
    // The map window's screen as it is now (window false without one).
    static XrGuidanceScreen window_screen();
    // What both the 2D and the 3D frame draw over the route: the marker,
    // compass or guidance box, alert, speed and traffic box.
    void draw_frame_panels(const View& v, XrDCHandleRec* dc, XrMapView* view, const XrPoint& screen);
    // The guidance box's height for the frame (panel size 0): the top panel
    // of the safety screen (the next street's box within 1000 m, or the
    // signpost of the directive ahead) below the status line, and never
    // less than what the frame's panels took already; answers whether the
    // signpost is shown.
    bool fit_guidance_box(const XrPoint& screen);
    bool fit_guidance_box(const View& v, const XrPoint& screen);
    // The bottom of the status line at the top (0 when none is drawn).
    int status_line_bottom(const View& v) const;
    // Where the safety screen goes on the screen of this draw: its column,
    // the top panel below the status line and inside the map's part, the
    // driven street's line in the band below the map.
    XrSafetyScreenFrame safety_frame(const View& v, const XrPoint& screen) const;
    // The speed's box of the frame (empty when it was not drawn).
    const XrRectangle& get_speed_box() const { return speed_box; }
    // A text written with its halo at a fixed place over the map; its box
    // is kept free of the map's labels from the next frame on.
    void draw_fixed_text(XrDCHandleRec* dc, const XrString& text, int x, int y, XrColorHandle colour,
                         XrColorHandle halo);

    // ---- Guidance box (xr_guidancedrawer_box.cpp)
    // Returns whether the instruction box was drawn; nothing for a null
    // directive or one of code 0.
    bool draw_guidance_box(XrDCHandleRec* dc, const XrPoint& screen,
                           const XrRouteInstructions::XrRouteDirective* directive, int d);
    void draw_signpost_items(const View& v, XrDCHandleRec* dc, const XrPoint& screen, int& height, bool draw_frame,
                             const XrPoint* origin, bool frame_bottom);
    void draw_signpost_items(XrDCHandleRec* dc, const XrPoint& screen, int& height, bool draw_frame,
                             const XrPoint* origin, bool frame_bottom);
    const XrArray<XrSiGfx>& get_signpost_gfx() const { return signpost_gfx; }
    // New signpost items: the layout of the old ones is dropped.
    void forget_signpost_layout() { signpost_gfx.remove_all(); }
    void get_box_metrics(int& first, int& second) const;
    // Shows the remaining distance instead of the time; the vehicle marker
    // flips it at next_toggle.
    void set_show_distance(bool on, std::uint32_t next_toggle)
    {
        show_distance = on;
        show_distance_toggle = next_toggle;
    }
    bool is_distance_shown() const { return show_distance; }
    // The status line shows the remaining time (a new route).
    void show_time() { show_distance = false; }

    // ---- Screen overlays (xr_guidancedrawer_overlays.cpp)
    void draw_vehicle_marker(XrDCHandleRec* dc, XrMapView* view);
    void draw_compass(const View& v, XrDCHandleRec* dc, XrMapView* view, int x, int y);
    void draw_compass(XrDCHandleRec* dc, XrMapView* view, int x, int y);
    // The guidance panel's part on the touch layer's north button while a
    // route is shown: the compass needle, one pixel down and right while
    // the button is pressed.
    void draw_guidance_panel(XrDCHandleRec* dc, XrMapView* view, bool pressed, bool pressed_look);
    void draw_scale_bar(XrDCHandleRec* dc, XrMapView* view);
    void draw_bevel_box(XrDCHandleRec* dc, const XrRectangle& box);
    void draw_speed(XrDCHandleRec* dc, const XrPoint& screen);
    void draw_gps_status_icon(XrDCHandleRec* dc, const XrPoint& top_right);
    void draw_shape(XrDCHandleRec* dc, XrPoint* points, int count, const XrPenHandle* pen,
                    const XrBrushHandle* brush);
    static void transform_points(XrPoint* points, int count, int angle, int dx, int dy);

    // ---- Proximity alert, traffic box and guidance signs (xr_guidancedrawer_panels.cpp)
    bool draw_proximity_alert(XrDCHandleRec* dc, const XrPoint& position, const XrPoint* offset);
    bool draw_alert_icon(XrDCHandleRec* dc, XrPoint& position);
    // A rounded rectangle inset by half the border, corner radius 5.
    static void draw_rounded_frame(XrDCHandleRec* dc, XrRectangle& box, int& border)
    {
        const int half = border / 2;
        XrGDI::set_pen_width(dc, border);
        XrGDI::draw_round_rect(dc, box.left + half, box.top + half, box.right - half, box.bottom - half, border, 5);
    }
    bool draw_traffic_box(XrDCHandleRec* dc, XrPoint& position, XrRectangle& box, int icon, int distance);
    // Draws the traffic box while a warned event lies near ahead, else the
    // traffic state box alone; both in the free map area's bottom-left corner.
    void draw_traffic_panel(XrDCHandleRec* dc, const XrPoint& screen);
    void draw_traffic_state(XrDCHandleRec* dc, const XrPoint& screen);
    XrTrafficPlaces get_traffic_places(const XrPoint& screen);
    void init_traffic_bitmaps();
    // The traffic box is asked for by the next draw_traffic_box.
    void request_traffic_box() { traffic_box_requested = true; }
    void draw_guidance_sign(XrDCHandleRec* dc, const XrPoint& position, bool panel, const XrPoint* offset);
    void draw_lane_glyph(XrDCHandleRec* dc, int kind, XrPoint& top_left, XrPoint& bottom_right);

    // ---- Panel sizes: guidance box height, bottom band, bottom of the last alert
    bool get_panel_sizes(int& top, int& band, int* alert_bottom, int* traffic_value) const;
    const int* get_panel_size_table() const { return panel_sizes; }
    void clear_panel_sizes()
    {
        panel_sizes[0] = panel_sizes[1] = panel_sizes[2] = 0;
        drawn_top = 0;
        speed_box = XrRectangle();
    }
    // What is drawn at the top takes the room down to height; the room
    // below it is free (it only grows within a frame).
    void set_guidance_box_height(int height) { reserve_top(height); }

private:
    const XrGuidanceModel& guidance() const { return model; }
    void reserve_top(int bottom)
    {
        drawn_top = std::max(drawn_top, bottom);
        panel_sizes[0] = std::max(panel_sizes[0], bottom);
    }
    // The right edge of the part of the screen the panels over the map keep
    // to: the map's part of the window's route layout, else the screen.
    int map_right(const View& v, const XrPoint& screen) const;
    // The top panel of the safety screen below the status line: its top
    // left corner, and the bottom of the room it takes (0: none).
    XrPoint top_panel_origin(const View& v) const;
    int top_panel_bottom(const View& v, const XrPoint& screen, bool signpost);
    // Where the speed goes below (or beside) the zoom buttons; false when
    // it has no room.
    bool place_speed(const View& v, const XrPoint& screen, const XrSize& size, XrRectangle& out);
    // What the traffic displays take of the screen in this frame (the state's
    // box over the height it slides through, the blinking box): how many of
    // out's two rectangles hold.
    int traffic_region(const View& v, const XrPoint& screen, XrRectangle out[2]);
    // The view of a draw that starts here.
    View take_view() const { return host.draw_view(); }
    // The parts of a draw, over the view it took.
    void draw_direction_icon(const View& v, XrDCHandleRec* dc, const XrRouteInstructions::XrRouteDirective* directive,
                             const XrPoint& position, int distance);
    bool draw_guidance_box(const View& v, XrDCHandleRec* dc, const XrPoint& screen,
                           const XrRouteInstructions::XrRouteDirective* directive, int d);
    // The steps of the guidance box; each returns the top of what follows.
    int draw_status_line(const View& v, XrDCHandleRec* dc, const XrPoint& screen);
    int draw_next_street_line(XrDCHandleRec* dc, int right, const XrRouteInstructions::XrRouteDirective* directive,
                              int d, int top);
    int draw_instruction_box(const View& v, XrDCHandleRec* dc, const XrPoint& screen,
                             const XrRouteInstructions::XrRouteDirective* directive, int d, int top);
    int draw_follow_up(const View& v, XrDCHandleRec* dc, const XrRectangle& box);
    int draw_off_route(const View& v, XrDCHandleRec* dc, int top);
    void layout_signpost_items(const View& v, const XrPoint& screen, bool with_icon);
    void draw_vehicle_marker(const View& v, XrDCHandleRec* dc, XrMapView* view);
    void draw_scale_bar(const View& v, XrDCHandleRec* dc, XrMapView* view);
    void draw_speed(const View& v, XrDCHandleRec* dc, const XrPoint& screen);
    // The picture of the proximity alert in force; false when none is.
    struct AlertPicture {
        XrBitmapHandleRec* bitmap = nullptr;
        XrBitmapHandleRec* mask = nullptr;
        int source_x = 0, width = 0, height = 0;
    };
    bool alert_in_force(const View& v, AlertPicture& out);
    bool draw_proximity_alert(const View& v, XrDCHandleRec* dc, const XrPoint& position, const XrPoint* offset);
    void blink_traffic_box(const View& v);
    // The state draws into state_rect (its answer in state_drawn), the
    // blinking box into box (box_drawn when it showed).
    bool draw_traffic_box(const View& v, XrDCHandleRec* dc, XrPoint& position, XrRectangle& state_rect,
                          XrRectangle& box, bool& state_drawn, bool& box_drawn);
    void draw_traffic_panel(const View& v, XrDCHandleRec* dc, const XrPoint& screen);
    void draw_traffic_state(const View& v, XrDCHandleRec* dc, const XrPoint& screen);
    XrTrafficPlaces get_traffic_places(const View& v, const XrPoint& screen);
    // The direction icon of a number scaled into the follow-up frame (kept
    // for the number last asked for); null without one.
    XrBitmap* follow_up_icon(int number, XrBitmap& frame);
    // Icon index of the alert signs' strip.
    XrIcon alert_sign(int index);

    // All the drawer holds of the route layer.
    XrGuidanceDrawerHost& host;
    // The layer's guidance model, read only.
    const XrGuidanceModel& model;
    XrBitmap icons[IconCount];
    std::unordered_map<unsigned, XrBitmap> held_pictures;
    static constexpr int FOLLOW_UP_BORDER = 3; // pixels kept free inside the follow-up frame
    int follow_up_number = -1;
    std::unique_ptr<XrBitmap> follow_up_picture;
    // The boxes of the fixed texts of the draw under way.
    std::vector<XrRectangle> fixed_text_boxes;
    // The map's first country is the USA: its guidance signs.
    bool usa_signs = false;
    XrPenHandle pens[PenCount]{};
    XrBrushHandle brushes[BrushCount]{};
    XrColorHandle colours[ColourCount]{};
    int line_width = 1;
    const unsigned* direction_icons = nullptr;
    XrArray<XrSiGfx> signpost_gfx;
    // Panel sizes: guidance box height, bottom band, bottom of the last alert.
    int panel_sizes[3] = {0, 0, 0};
    // The bottom of what the frame's panels drew at the top so far.
    int drawn_top = 0;
    XrRectangle speed_box;
    int box_metrics[2] = {0, 0};
    bool show_distance = false;
    std::uint32_t show_distance_toggle = 0;
    double last_shown_speed = -1.0;
    // Traffic box.
    bool traffic_box_requested = false;
    bool traffic_state_drawn = false;
    int traffic_icon = 0;
    int traffic_distance = 0;
    int blink_count = 0;
    std::uint32_t blink_time = 0;
    std::unique_ptr<XrBitmapRectangle> traffic_frame;
};
