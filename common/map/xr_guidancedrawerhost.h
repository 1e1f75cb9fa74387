// The seam between the route layer and its drawing half (XrGuidanceDrawer):
// the view a draw reads, taken once at the draw's entry and passed down, and
// the one interface through which a draw reaches back into the layer. The
// drawer holds nothing else of the layer, so the compiler refuses any write
// that is not an operation of XrGuidanceDrawerHost.
#pragma once

#include <cstdint>

#include "common/container/xr_array.h"
#include "common/container/xr_string.h"
#include "common/gdi/xr_gdi.h"
#include "common/geometry/xr_point.h"
#include "common/graph/xr_routeinstructions.h"

class XrLineLabelLayer;
struct XrTrafficARecord;
struct XrTrafficCRecord;

// A signpost item found ahead: its kind and text.
struct XrRouteSignpostItem {
    int kind = 0;
    XrString text;
};

// A signpost colour scheme.
struct XrRouteSignpostScheme {
    XrPenHandle pen{};
    XrBrushHandle brush{};
    XrColorHandle text_colour = 0;
    int shape = 0;
};

// The screen round the layer's panels as the map window lays it out for
// the size it really has. Without a map window (window false) only the
// screen's size is known and the panels keep their own places.
struct XrGuidanceScreen {
    bool window = false;
    // The window's route layout: the safety screen beside the map draws the
    // top panel (next street, signposts) below the status line, and the GPS
    // state has its button.
    bool route_layout = false;
    bool full_screen = true;
    XrSize area;              // the drawing area
    XrRectangle map_area;     // the map's part, left of the safety screen's column
    XrRectangle zoom_in;      // control 0 as the tables put it, before the panel moves it
    XrRectangle zoom_out;     // control 1
    XrRectangle clear_route;  // control 11 (empty outside the route layouts)
    XrRectangle first_button; // control 7, the compass's (empty outside the route layouts)
    XrRectangle down_arrow;   // the route layouts' down arrow at the bottom left (empty without one)
    XrPoint column_offset;    // the safety screen's column from the places of its layout
};

// What a draw reads of the route layer besides the guidance model: values,
// and read-only views of state that no draw changes.
struct XrGuidanceDrawView {
    XrGuidanceScreen screen;
    const XrRouteInstructions* active_route = nullptr;
    bool guidance_box = true;  // the guidance box is drawn
    bool traffic_panel = true; // the traffic box switch and its option
    bool proximity_alerts = true;
    bool right_hand_traffic = true;
    int display_units = 0, prompt_units = 0;
    // A traffic display state is kept, and its value (0 without one).
    bool has_traffic_state = false;
    int traffic_value = 0;
    long long later_legs_length = 0; // metres of the routes after the active one
    bool external_canvas = false;
    const XrArray<XrRouteSignpostItem>* signpost_items = nullptr;
    const XrRouteSignpostScheme* schemes = nullptr; // 20 of them
    // The tick of the draw (milliseconds): blinking and alternating read it.
    std::uint32_t now = 0;
    bool browse_marker_shown = false;
    XrPoint browse_marker;
    int browse_heading = -1;
    double scale_factor = 1.0;
    const XrLineLabelLayer* street_labels = nullptr;
    int traffic_mode = 0;
    bool gps_fix_valid = false;
    double current_speed = -1.0;
    std::uint32_t alert_end = 0;
    const XrString* alert_text = nullptr;
    const XrTrafficARecord* a_event = nullptr;
    const XrTrafficCRecord* c_event = nullptr;
};

// The drawer's way into the route layer, which implements it.
class XrGuidanceDrawerHost {
public:
    virtual ~XrGuidanceDrawerHost() = default;

    // ---- Reads
    // The view of one draw.
    virtual XrGuidanceDrawView draw_view() const = 0;
    // A signpost is shown for a directive at a distance in metres.
    virtual bool should_show_signpost(const XrRouteInstructions::XrRouteDirective* directive,
                                      int distance) const = 0;
    // Look-ups through the caches of the layer's neighbours: the picture of
    // the proximity alerter's alert (false without an alerter or a picture)
    // and the size of a traffic event's icon (the POI layer's icons).
    virtual bool get_alert_icon(XrBitmapHandleRec*& bitmap, XrBitmapHandleRec*& mask, int& source_x, int& width,
                                int& height) = 0;
    virtual bool traffic_icon_size(int kind, int& width, int& height) = 0;

    // ---- What a draw changes in the layer
    // The traffic display state steps on (its animation, a state after it).
    virtual void step_traffic_state(XrDCHandleRec* dc) = 0;
    // Draws the traffic display state into a rectangle, which moves its
    // slide on; false when it drew nothing.
    virtual bool draw_traffic_state_in(XrDCHandleRec* dc, const XrRectangle& rect) = 0;
    // The value of the traffic display state shown goes to the trip statistics.
    virtual void count_traffic_value() = 0;
    // Without a route: a new clear traffic display state.
    virtual void reset_traffic_state() = 0;
    // Off the route, the first time it is shown: "uturn.wav" (unless the
    // route is a pedestrian's or waypoints are not spoken).
    virtual void announce_uturn_once() = 0;
    // The GPS status, back to 0 once a timed one has passed its end.
    virtual int current_gps_status() = 0;
};
