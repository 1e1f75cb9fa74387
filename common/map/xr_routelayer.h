// XrRouteLayer: the map layer that shows the computed routes and runs
// turn-by-turn guidance along the active one: it matches every position fix
// onto the route, chooses and speaks the announcements, draws the route, the
// turn arrows, the guidance box and the screen overlays, and asks the route
// observer for a new route when the vehicle has left the route.
//
// The class is implemented in several files:
//   xr_routelayer.cpp            construction, routes, voice folder, events
//   xr_routelayer_geometry.cpp   edge polylines, route geometry, rerouting test
//   xr_routelayer_guidance.cpp   position updates, route matching, rerouting
//   xr_routelayer_join.cpp       travel times, traffic delays, route joining
//   xr_routelayer_prompts.cpp    prompt choice and sentences
//   xr_routelayer_speaker.cpp    the voice: voice-set flags, prompt playback (XrPromptSpeaker)
//   xr_routelayer_draw*.cpp      the route on the map: line, flags, turn arrow
//   xr_routelayer_overlays.cpp, xr_routelayer_panels.cpp,
//   xr_routelayer_signposts.cpp  the state behind the overlays and panels
//   xr_routelayer_safety.cpp     the safety screen, the traffic states' view
// Its drawing half, the guidance box, the overlays and the panels with the
// drawing resources, is XrGuidanceDrawer (xr_guidancedrawer*.cpp): each draw
// hands it a view of the layer, and it changes the layer only through
// XrGuidanceDrawerHost (xr_guidancedrawerhost.h), which XrDrawerLink implements.
//
// Guidance writes the directive ahead, the streets, the matched point, the
// progress and the announcement state into the guidance model
// (XrGuidanceModel, xr_routelayer_model.*); the drawers read them only
// through the model's const view.
//
// Routes are stored from the destination back to the start (segment and
// directive index 0 end at the destination). Guidance distances are whole
// metres; map coordinates are metres times the map units per metre.
#pragma once

#include <cstdint>
#include <memory>

#include "common/container/xr_array.h"
#include "common/container/xr_hash.h"
#include "common/container/xr_ownedptrarray.h"
#include "common/container/xr_ptrarray.h"
#include "common/container/xr_string.h"
#include "common/db/xr_gid.h"
#include "common/gdi/xr_gdi.h"
#include "common/bmloader/xr_bitmap.h"
#include "common/geometry/xr_point.h"
#include "common/geometry/xr_polygon.h"
#include "common/graph/xr_graphaccessor.h"
#include "common/graph/xr_routeinstructions.h"
#include "common/map/xr_guidancedrawer.h"
#include "common/map/xr_layer.h"
#include "common/map/xr_routelayerhost.h"
#include "common/map/xr_routelayer_draw.h"
#include "common/map/xr_routelayer_model.h"
#include "common/map/xr_routelayer_speaker.h"
#include "common/map/xr_safetyscreendrawer.h"
#include "common/map/xr_signpostdrawer.h"
#include "common/map/xr_trafficstate.h"
#include "common/os/xr_eventhandler.h"

class XrAddrAccessor;
class XrAudioPlayer;
class XrEventloopBase;
class XrFileStorageAccessor;
class XrGeomStorage;
class XrLineLabelLayer;
class XrMap;
class XrMapView;
class XrProximityAlerter;
class XrRouteLayer;
class XrSignpostAccessor;
class XrStreetFinder;
namespace xr_prompts {
struct XrPromptState;
struct XrFollowUp;
}

// The turn arrow of one directive (map units): an open polyline, its head
// point and the head direction in whole degrees.
struct XrRouteArrow {
    int directive_index = -1;
    std::unique_ptr<XrPolygon> polyline;
    XrPoint head;
    int head_direction = 0;
};

// Draws on top of the route layer: called after the flat view is drawn, or
// before the perspective view when no route is shown.
class XrRouteLayerExternalCanvas {
public:
    virtual ~XrRouteLayerExternalCanvas() = default;
    virtual void draw(XrRouteLayer* layer, XrDCHandleRec* dc, XrMapView* view) = 0;
};

// A prompt list: file names of one announcement, in speaking order.
typedef XrArray<XrString> XrPromptList;

class XrRouteLayer : public XrLayer, public XrEventHandler {
public:
    // Event ids of the layer's one-shot timeouts.
    enum : int { EVENT_NO_FIX = 1, EVENT_GPS_STATUS = 2, EVENT_TRAFFIC = 43395 };
    // Guidance states.
    enum : int {
        STATE_ON_ROUTE = XrGuidanceModel::STATE_ON_ROUTE,
        STATE_ARRIVED = XrGuidanceModel::STATE_ARRIVED,
        STATE_REROUTING = XrGuidanceModel::STATE_REROUTING,
        STATE_OFF_ROUTE = XrGuidanceModel::STATE_OFF_ROUTE
    };
    // Display and prompt units.
    enum : int { UNITS_METRIC = 0, UNITS_YARDS = 1, UNITS_FEET = 2 };

    static constexpr int EDGE_CACHE_SIZE = 18;
    static constexpr int PIN_ENTRIES = 2;
    static constexpr int GRAPH_CACHE_SIZE = 65536;
    static constexpr int MATCH_RADIUS = 100;       // metres, street finder
    static constexpr int MARGIN_DEFAULT = 30;      // metres
    static constexpr int START_RADIUS = 20;        // metres: a car this near the route's start is at it
    static constexpr int OFF_ROUTE_FIXES = XrGuidanceModel::OFF_ROUTE_FIXES;
    static constexpr int REROUTE_BACKOFF_FIXES = XrGuidanceModel::REROUTE_BACKOFF_FIXES;

    // A signpost item (its kind and text) and a signpost colour scheme, as
    // the drawer reads them (xr_guidancedrawerhost.h).
    using XrSignpostItemRec = XrRouteSignpostItem;
    using XrSignpostScheme = XrRouteSignpostScheme;

    // The cached polyline of an edge.
    struct XrEdgeEntry {
        std::unique_ptr<XrPolygon> polygon;
        XrGid gid = 0;
        XrRectangle box;             // the polyline's box grown by twice the margin
    };

    // street_labels may be null (set later with set_street_label_layer).
    XrRouteLayer(XrEventloopBase* event_loop, XrMap* map, int map_units_per_metre, XrAudioPlayer* audio,
                 XrLineLabelLayer* street_labels);
    ~XrRouteLayer() override;
    XrRouteLayer(const XrRouteLayer&) = delete;
    XrRouteLayer& operator=(const XrRouteLayer&) = delete;

    // ---- Frame (xr_routelayer.cpp)
    // The road geometry (not owned) and the address database (not owned);
    // loads icons, sign bitmaps, pens and brushes. False when the box icons
    // do not load.
    bool initialize(XrGeomStorage* road_storage, XrAddrAccessor* addr);
    // The file of the signpost sign bitmaps (on the card, under the root).
    static constexpr const char* SIGN_FILE = "/media/mmc1/kestrova/images/sp_signs.nbm";
    // Signpost sign bitmap 0 or 1 of the sign file, loaded by initialize
    // once the box icons load; null when the file or the bitmap is not
    // there.
    const XrBitmapHandleRec* get_sign_bitmap(int index) const
    {
        return index >= 0 && index < 2 ? sign_bitmaps[index].get() : nullptr;
    }
    int post_draw(XrDCHandleRec* dc, XrMapView* view) override;
    // The event-loop callback: data is the event id.
    void execute(XrEventloopBase* loop, void* data) override;
    void set_voice_folder(const XrString& name);
    // Takes the routes (null or empty clears); the active index is selected.
    void set_routes(XrPtrArray<XrRouteInstructions*>* routes, int active);
    // False (nothing changed) for an index out of range.
    bool select_route(int index);
    // Puts route in place of the active one; false (route deleted) without
    // an active route.
    bool replace_active_route(std::unique_ptr<XrRouteInstructions> route);
    // The same for callers holding a plain pointer: owned from now.
    bool replace_active_route(XrRouteInstructions* route);
    bool update_signpost_height(XrDCHandleRec* dc, const XrPoint& screen);
    void set_route_observer(XrRouteLayerObserver* observer) { route_observer = observer; }
    void set_street_label_layer(XrLineLabelLayer* layer);
    void set_warning_source(XrProximityAlerter* source) { warning_source = source; }
    void set_external_canvas(XrRouteLayerExternalCanvas* canvas) { external_canvas = canvas; }
    void set_right_hand_traffic(bool value) { right_hand_traffic = value; }
    bool is_right_hand_traffic() const { return right_hand_traffic; }
    void set_voice_prompts_on(bool value) { speaker.set_prompts_on(value); }
    bool are_voice_prompts_on() const { return speaker.are_prompts_on(); }
    void set_delay_prompt_on(bool value) { speaker.set_lead_in_on(value); }
    void set_draw_3d_route(bool value) { draw_3d_route = value; }
    void set_draw_traffic_box(bool value) { draw_traffic_box_on = value; }
    // The guidance box at the top of the map (off while a route is
    // previewed).
    void set_draw_guidance_box(bool value) { draw_guidance_box_on = value; }
    bool is_guidance_box_drawn() const { return draw_guidance_box_on; }
    // The view scale up to which the route is drawn along its roads'
    // geometry (above it: straight lines between the segment points).
    void set_scale_limit(int value) { scale_limit = value; }
    int get_scale_limit() const { return scale_limit; }
    // The graph file that the rerouting test reads (default: the resolved
    // "?:\mapdata\graph.bin"); the open reader is closed.
    void set_graph_path(const XrString& path);
    // The millisecond clock (tests); null restores the tick counter.
    void set_tick_source(std::uint32_t (*source)());
    std::uint32_t now() const;

    // Read access for the owners of the layer and for tests.
    XrMap* get_map() const { return map; }
    int get_route_count() const { return routes.get_num_items(); }
    XrRouteInstructions* get_route(int index) const { return routes.get_item(index); }
    int get_active_index() const { return active_index; }
    XrRouteInstructions* get_active_route() const { return active_route; }
    int get_guidance_state() const { return guidance.get_state(); }
    int get_off_route_count() const { return guidance.get_off_route_count(); }
    // Guidance without drawing: state, off-route counting, trip statistics,
    // the directive ahead and the announcement state.
    const XrGuidanceModel& get_guidance() const { return guidance; }
    // The same for owners and tests that set up a guidance situation.
    XrGuidanceModel& edit_guidance() { return guidance; }
    int get_current_directive_index() const { return guidance.view().current_directive_index; }
    const XrRouteInstructions::XrRouteDirective* get_current_directive() const
    {
        return guidance.view().current_directive;
    }
    int get_distance_to_directive() const { return guidance.view().directive_distance; }
    int get_announcement_distance() const { return guidance.announcement().announce_distance; }
    int get_near_distance() const { return guidance.announcement().near_distance; }
    int get_largest_announcement() const { return guidance.announcement().largest_announce; }
    int get_distance_travelled() const { return guidance.view().distance_travelled; }
    int get_route_length() const { return guidance.view().route_length; }
    int get_current_segment() const { return guidance.view().current_segment; }
    int get_remaining_minutes() const { return guidance.view().remaining_minutes; }
    const XrPoint& get_matched_point() const { return guidance.view().matched_point; }
    // A route is shown and a fix has been placed against it: the matched
    // point is the vehicle's, not one left from an earlier route.
    bool has_matched_point() const { return active_route != nullptr && guidance.view().matched_valid; }
    bool has_last_position() const { return has_last; }
    // The last position is out of date (no receiver connected): none until
    // the next fix.
    void forget_last_position() { has_last = false; }
    const XrPoint& get_last_position() const { return last_position; }
    int get_heading() const { return guidance.view().heading; }
    int get_heading_difference() const { return heading_difference; }
    double get_odometer() const { return odometer; }
    int get_map_units_per_metre() const { return units_per_metre; }
    bool is_started() const { return guidance.announcement().started; }
    bool is_route_locked() const { return route_locked; }
    const XrArray<XrPoint>& get_route_end_points() const { return end_points; }
    const XrString& get_street_name() const { return guidance.view().street_name; }
    const XrString& get_next_street_name() const { return guidance.view().next_street_name; }
    const XrString& get_voice_root() const { return speaker.get_root(); }
    const XrString& get_voice_set() const { return speaker.get_set(); }
    // The voice: voice-set flags and prompt playback.
    const XrPromptSpeaker& get_speaker() const { return speaker; }
    int get_display_units() const { return display_units; }
    bool get_gps_fix_valid() const { return gps_fix_valid; }
    void set_current_speed(double metres_per_second) { current_speed = metres_per_second; }
    double get_current_speed() const { return current_speed; }
    XrAudioPlayer* get_audio_player() const { return audio; }

    // ---- The drawing half: the guidance box, the overlays and panels, and
    // the drawing resources (xr_guidancedrawer*.cpp).
    XrGuidanceDrawer& get_drawer() { return drawer; }
    const XrGuidanceDrawer& get_drawer() const { return drawer; }

    // ---- Screen overlays' state (xr_routelayer_overlays.cpp)
    // Draws the marker at a point of the route being browsed (heading in
    // degrees, as guidance keeps it) until the next fix or route; guidance
    // itself stays where the car is.
    void show_marker_at(const XrPoint& point, int heading);
    bool has_browse_marker() const { return browse_marker_shown; }
    void set_gps_status(int state, int duration_ms);
    void update_gps_status();
    bool set_fix_valid(bool valid);
    // How long before the next update_position its position was measured
    // (ms): the distance to the instruction allows for the way driven since,
    // for at most one fix period. Used by that update only.
    void set_fix_age(std::uint32_t ms) { pending_fix_age = ms; }
    static constexpr std::uint32_t FIX_PERIOD_MS = 1000;
    int get_traffic_mode() const { return traffic_mode; }
    void set_traffic_mode(int mode) { traffic_mode = mode; }

    // ---- Voice prompt choice (xr_routelayer_prompts.cpp)
    int get_prompt_units() const { return prompt_units; }
    int detect_prompt_units();
    void update_prompt_units(int units);
    const wchar_t* choose_distance_prompt(int m, int u, bool quiet_below_100, bool quiet_below_350,
                                          bool first_announcement, bool has_700, bool has_700y);
    const wchar_t* choose_approach_prompt(const XrRouteInstructions::XrRouteDirective* directive, int m, int u,
                                          bool quiet_below_350, bool after_allowed, int speed, bool approach_words);
    static const wchar_t* get_lane_prompt(int code);

    // ---- Route geometry and the rerouting decision (xr_routelayer_geometry.cpp)
    bool should_reroute(XrPoint& position, int heading, XrPoint* last_point, XrGid* last_gid,
                        XrGraphAccessor2::XrEdgeData* edge);
    // The route provider's test before it searches a new route: the state
    // is off the route while less than 16 m of it were driven (the vehicle
    // set off the wrong way), or should_reroute answers true.
    bool confirm_departure(XrPoint& position, int heading, XrPoint* last_point, XrGid* last_gid);
    // Whether a point lies on the first metres of a route (within the
    // matching margin of its roads): a route searched from where the car
    // was is still one it is on.
    bool lies_on_route_start(const XrRouteInstructions& route, const XrPoint& at, int metres);
    // The first route segment near the matched position, not ahead of the
    // current one; its index goes to index when given.
    bool find_segment_near_position(int distance, XrRouteSegment* out, int* index = nullptr);
    // 0 on success, 1 without a route or geometry.
    int get_point_on_route(XrPoint* point, short* heading, int distance);
    // The same on any route (the shown one, a later leg, or one that is not
    // the layer's), distance metres from its start.
    int get_point_on_route(const XrRouteInstructions* route, XrPoint* point, short* heading, int distance);
    int step_back(XrPoint* point, short* heading, int step);
    int step_forward(XrPoint* point, short* heading, int step);
    int get_route_start(XrPoint* point, short* heading);
    XrPolygon* get_edge_polygon(XrGid gid, bool create, bool pinned);
    void clear_edge_polygons();
    void pin_edge_polygon(XrGid gid, std::unique_ptr<XrPolygon> polygon, bool first);
    static std::unique_ptr<XrPolygon> copy_polygon(const XrPolygon& polygon);
    int get_edge_heading(XrGeomStorage* storage, XrGid gid, bool at_start, bool pinned);
    void classify_exit(XrRouteInstructions::XrRouteDirective& directive,
                       const XrBlockStorage<XrRouteSegment>& segments);
    int get_bend_ahead_icon(XrRouteInstructions* route);
    int get_route_heading_between(XrRouteInstructions* route, int from, int to);
    static int sum_segment_lengths(int first, int last, const XrBlockStorage<XrRouteSegment>& segments);
    bool is_road_type_one(const XrRouteInstructions::XrRouteDirective* directive);
    static void cut_polyline(XrPolygon* out, const XrPolygon& line, bool from_start, int length);
    static int angle_between(int a, int b);
    // The display scale factor of the map view provider, truncated (at least 1).
    int get_scale_factor();
    // The cache entry i (tests).
    const XrEdgeEntry& get_edge_entry(int i) const { return edge_cache[i]; }

    // ---- The panels' state (xr_routelayer_panels.cpp)
    static void format_remaining_time(int minutes, XrString& out) { out = xr_routelayer::format_remaining_time(minutes); }
    bool should_show_signpost(const XrRouteInstructions::XrRouteDirective* directive, int distance) const;
    static bool is_signpost_directive(const XrRouteInstructions::XrRouteDirective* directive);
    bool is_guidance_busy() const;
    long long get_trip_statistics(int& seconds) const;
    void reset_trip_statistics();
    // The five option bytes, in the order of set_option1..5.
    enum XrRouteOption : int {
        OPTION_SPEAK_WAYPOINTS = 0,
        OPTION_TURN_ARROW = 1,
        OPTION_PROXIMITY_ALERTS = 2, // spoken warnings and the drawn alert
        OPTION_OPEN_ROAD_ONLY = 3,   // warnings only on the open road
        OPTION_TRAFFIC_BOX = 4,
        OPTION_COUNT = 5,
    };
    enum XrOptionValue : std::uint8_t { OPTION_OFF = 0, OPTION_ON = 1 };
    void set_option1(XrOptionValue value) { options[OPTION_SPEAK_WAYPOINTS] = value; }
    void set_option2(XrOptionValue value) { options[OPTION_TURN_ARROW] = value; }
    void set_option3(XrOptionValue value) { options[OPTION_PROXIMITY_ALERTS] = value; }
    void set_option4(XrOptionValue value) { options[OPTION_OPEN_ROAD_ONLY] = value; }
    void set_option5(XrOptionValue value) { options[OPTION_TRAFFIC_BOX] = value; }
    std::uint8_t get_option(int i) const { return i >= 0 && i < OPTION_COUNT ? options[i] : 0; }
    // The C-event (current road) and A-event (ahead) records of the traffic service.
    void set_info_record(const XrTrafficCRecord& record);
    void set_info_record2(const XrTrafficARecord& record);
    // No C-event, no A-event any more.
    void clear_info_record() { c_event = XrTrafficCRecord(); }
    void clear_info_record2() { a_event = XrTrafficARecord(); }
    const XrTrafficARecord& get_info_record2() const { return a_event; }
    const XrTrafficCRecord& get_info_record() const { return c_event; }
    // Plays the A-event's sound (its fallback when the prompt file does not
    // load) and marks it played; false without an A-event.
    bool play_traffic_warning();
    bool get_edge_street_name(XrGid gid, XrString* name, XrString* area);
    void mark_traffic_time();
    void reset_traffic_state();
    bool is_traffic_value_high() const;

    // ---- Signposts (xr_routelayer_signposts.cpp)
    void set_signpost_accessor(std::unique_ptr<XrSignpostAccessor> accessor);
    // The same for callers holding a plain pointer: owned from now on.
    void set_signpost_accessor(XrSignpostAccessor* accessor);
    XrSignpostAccessor* get_signpost_accessor() const { return signposts.get(); }
    // The signpost items found ahead, and the segment their path starts at.
    const XrArray<XrSignpostItemRec>& get_signpost_items() const { return signpost_items; }
    int get_signpost_start() const { return signpost_start; }
    void initialize_signpost_drawer();
    // False for a text too short to hold a prefix.
    static bool parse_scheme_prefix(const XrString& text, int& text_start, int& scheme)
    {
        xr_routelayer::parse_scheme_prefix(text, text_start, scheme);
        return text.length() >= 2;
    }
    void clear_signpost_items();
    void clear_route_arrows();

    // ---- Prompt sentences and playback (xr_routelayer_prompts.cpp)
    // A sentence being heard is heard whole: the list waits for it unless
    // it is more urgent (XrAudioPlayerBase::Urgency); a U-turn is urgent.
    void play_prompt_list(const XrPromptList& list, XrAudioPlayerBase::Urgency urgency = XrAudioPlayerBase::NORMAL);
    void play_prompts(const wchar_t* first, const wchar_t* second, const wchar_t* third);
    void build_turn_prompt(const XrRouteInstructions::XrRouteDirective* directive, XrPromptList& list, bool first,
                           bool allow_variants);
    void build_distance_prompt(const XrRouteInstructions::XrRouteDirective* directive, XrPromptList& list, int d,
                               bool only_with_distance, bool quiet_below_350, bool enabled);
    void announce_near(const XrRouteInstructions::XrRouteDirective* directive);
    void announce_far(const XrRouteInstructions::XrRouteDirective* directive, int distance);
    void check_lead_in();
    void collect_arrival_prompts() { speaker.collect_arrival_prompts(); }
    const wchar_t* choose_prompt(const XrArray<XrString>& names, const XrArray<int>* weights);
    const wchar_t* choose_variant(const wchar_t* a, const wchar_t* b, const wchar_t* c, const wchar_t* d, int wa,
                                  int wb, int wc, int wd);
    bool set_gps_present(bool present, bool speak);
    void check_uturn();
    // The active route begins with a turn at the car (xr_carstart.h) and
    // the car is not on its way along it yet: the U-turn is said once and
    // shown.
    bool uturn_at_start_due() const
    {
        return active_route != nullptr && active_route->turns_at_start && !guidance.announcement().started;
    }
    // While it is due: "uturn.wav" the first time; true.
    bool say_uturn_at_start();
    // The U-turn of a route that begins with one was said, and the car's
    // turn at the start is still under way: no other U-turn for it.
    bool start_uturn_covers() const
    {
        return guidance.announcement().start_uturn_said && guidance.is_reversed_start();
    }

    // ---- Route drawing (xr_routelayer_draw*.cpp)
    bool draw(XrDCHandleRec* dc, XrMapView* view) override;
    bool draw_3d(XrDCHandleRec* dc, XrMapView* view) override;
    void draw_route(XrDCHandleRec* dc, XrMapView* view);
    void draw_route_pieces(XrDCHandleRec* dc, XrMapView* view, XrArray<XrPoint>& buffer);
    XrRouteArrow* get_arrow(int directive_index);
    int build_arrow_path(XrRouteArrow* arrow, int directive_index, bool forward, int length);
    void draw_turn_arrow(XrDCHandleRec* dc, XrMapView* view, XrRouteArrow* arrow, int width,
                         XrArray<XrPoint>& buffer);
    // ---- Safety screen (xr_routelayer_safety.cpp)
    // Loads the six pictures of the safety screen (route_01 to route_03 and
    // their half-size versions); a missing one is left out of the drawing.
    void load_safety_screen_images();
    // The whole safety screen for a screen size; nothing without a route.
    void draw_safety_screen(XrDCHandleRec* dc, const XrPoint& screen);
    // The driven street's name and, unless next_street is empty, the
    // next-street box.
    void draw_street_boxes(XrDCHandleRec* dc, const XrPoint& screen, const XrString& next_street,
                           const XrString& street);
    // Whether the safety screen shows the street names (initially true).
    void set_show_street_names(bool value) { show_street_names = value; }
    bool are_street_names_shown() const { return show_street_names; }
    // The loaded safety-screen picture index (0 to 5); null when missing.
    XrBitmap* get_safety_image(int index) const;

    // ---- Guidance on position updates (xr_routelayer_guidance.cpp)
    // position in map units; heading 0..359 or -1; speed m/s or -1.0; hold:
    // the fix neither counts as off the route nor asks for a new route;
    // street and road_data receive the street finder's match (may be null).
    void update_position(const XrPoint& position, int heading, double speed, bool hold, XrGid* street,
                         XrPoint* road_data, int extra_distance);
    // Metres: -1 without a route; off the route, what is left of the road
    // under the vehicle; on it, the way driven since the instruction passed
    // last (-1 before the first).
    int get_distance_to_next_instruction();

    // ---- Travel time and traffic delays (xr_routelayer_join.cpp)
    bool set_traffic_delay(const XrRouteSegment& segment, std::uint32_t value, std::uint32_t* out);
    // The delay in seconds that a penalty value (delay above bit 8, speed
    // share in the low 8 bits) puts on a segment.
    static std::uint32_t segment_traffic_delay(const XrRouteSegment& segment, std::uint32_t value);
    // The penalty value that puts so many seconds on any segment.
    static std::uint32_t packed_traffic_delay(std::uint64_t seconds);
    // Forgets every stored delay.
    void clear_traffic_delays();
    int get_route_time(XrRouteInstructions* route, int part, int road_class, int start);
    // The seconds of a route's segments first down to 0 at the roads'
    // speeds alone (no traffic delays).
    int get_free_flow_time(const XrRouteInstructions& route, int first) const;
    // Seconds of the routes after the active one; their stored times are
    // computed afresh first when a delay was stored since.
    int get_following_routes_time();
    int get_time_ahead(bool whole);
    int get_traffic_delay_ahead(int distance);

    // ---- Route joining (xr_routelayer_join.cpp)
    bool join_routes(XrGraphAccessor2* graph, XrRouteInstructions* new_route, XrRouteInstructions* old_route,
                     XrRouteInstructions::XrRouteDirective* junction);
    static int find_directive_index(const XrBlockStorage<XrRouteInstructions::XrRouteDirective>& directives,
                                    int segment, bool backward);

    // ---- State that owners and tests set up directly
    // The safety screen's picture i (route_01 to route_03, then the half ones).
    std::unique_ptr<XrBitmap>& get_safety_image_slot(int i) { return safety_images[i]; }
    void set_gps_state(bool present, bool fix_valid)
    {
        gps_present = present;
        gps_fix_valid = fix_valid;
    }
    int get_gps_status() const { return gps_status; }
    // Display and prompt units together.
    void set_units(int units) { display_units = prompt_units = units; }
    void set_alert(const XrString& text, std::uint32_t end)
    {
        alert_text = text;
        alert_end = end;
    }
    void add_signpost_item(const XrSignpostItemRec& item) { signpost_items.append(item); }
    void set_signpost_range(int segment, int start, int distance)
    {
        signpost_segment = segment;
        signpost_start = start;
        signpost_distance = distance;
    }
    const XrSignpostScheme& get_signpost_scheme(int i) const { return schemes[i]; }
    const XrPenHandle& get_signpost_pen() const { return signpost_pen; }
    const XrBrushHandle& get_signpost_brush() const { return signpost_brush; }
    XrSignpostDrawer& get_signpost_drawer() { return signpost_drawer; }
    void set_odometer(double metres) { odometer = metres; }
    // Points the layer at a route it does not own, guidance untouched: the
    // prompt builders' tests (null: none).
    void set_active_route_unowned(XrRouteInstructions* route) { active_route = route; }

private:
    // The drawer's view of the layer (XrGuidanceDrawerHost): the view of a
    // draw, and the only way a draw changes the layer.
    class XrDrawerLink : public XrGuidanceDrawerHost {
    public:
        explicit XrDrawerLink(XrRouteLayer* layer) : layer(layer) {}
        XrGuidanceDrawView draw_view() const override;
        bool should_show_signpost(const XrRouteInstructions::XrRouteDirective* directive,
                                  int distance) const override;
        bool get_alert_icon(XrBitmapHandleRec*& bitmap, XrBitmapHandleRec*& mask, int& source_x, int& width,
                            int& height) override;
        bool traffic_icon_size(int kind, int& width, int& height) override;
        void step_traffic_state(XrDCHandleRec* dc) override;
        bool draw_traffic_state_in(XrDCHandleRec* dc, const XrRectangle& rect) override;
        void count_traffic_value() override;
        void reset_traffic_state() override;
        void announce_uturn_once() override;
        int current_gps_status() override;

    private:
        XrRouteLayer* layer;
    };
    // The view of a draw of the drawer (XrDrawerLink::draw_view).
    XrGuidanceDrawView get_draw_view() const;
    // The GPS status, back to 0 once a timed one has passed its end.
    int current_gps_status();
    // Off the route, the first time it is shown: "uturn.wav" (unless the
    // route is a pedestrian's or waypoints are not spoken).
    void announce_uturn_once();

    // The traffic-display states' view of the layer.
    class XrTrafficLink : public XrTrafficHost {
    public:
        explicit XrTrafficLink(XrRouteLayer* layer) : layer(layer) {}
        const XrTrafficARecord& get_a_event() const override;
        const XrTrafficCRecord& get_c_event() const override;
        std::uint32_t get_tick_ms() const override;
        XrPoint layout_point_for_id(int key) const override;
        int measure_text(const XrString& text) const override;
        bool get_poi_icon(int type_key, XrBitmapHandleRec*& bitmap, XrBitmapHandleRec*& mask, int& offset,
                          int& width, int& height) override;
        int get_display_units() const override;
        int get_traffic_delay_ahead(int metres) override;
        void set_box_timer(int ms) override;
        XrString get_voice_root() const override;
        XrString get_voice_set() const override;
        bool is_audio_playing() const override;
        bool prompt_file_loads(const XrString& path) override;
        void play_prompt(const XrString& file) override;

    private:
        XrRouteLayer* layer;
    };

    // The edge polyline cache as the guidance model's matcher reads it.
    class XrEdgeLink : public XrEdgeLines {
    public:
        explicit XrEdgeLink(XrRouteLayer* layer) : layer(layer) {}
        XrPolygon* get_line(XrGid gid, bool create, bool pinned) override;
        const XrRectangle* get_match_box(const XrPolygon* line, bool pinned) const override;

    private:
        XrRouteLayer* layer;
    };

    // The safety screen's view of the layer, for one draw: the drawer's
    // parts of it read the view that the draw took.
    class XrSafetyLink : public XrSafetyScreenHost {
    public:
        XrSafetyLink(XrRouteLayer* layer, const XrGuidanceDrawView& view) : layer(layer), view(view) {}
        bool has_active_route() const override;
        int get_guidance_state() const override;
        int get_directive_distance() const override;
        int get_largest_announcement() const override;
        int get_display_units() const override;
        bool is_right_hand_traffic() const override;
        XrString get_next_street_text() const override;
        XrString get_street_name() const override;
        bool shows_street_names() const override;
        int get_route_length() const override;
        int get_distance_travelled() const override;
        int get_later_legs_length() const override;
        int get_remaining_minutes() const override;
        bool is_uturn_announced() const override;
        void set_uturn_announced() override;
        void play_prompt(const TCHAR* file) override;
        XrBitmap* get_picture(int index, bool half) override;
        int get_direction_icon() override;
        int get_bend_ahead_icon() override;
        void draw_guidance_sign(XrDCHandleRec* dc, const XrPoint& at, int icon) override;
        bool draw_direction_icon(XrDCHandleRec* dc, const XrRectangle& box, bool next) override;
        bool should_show_signpost() override;
        void draw_instruction_graphics(XrDCHandleRec* dc, const XrRectangle& box) override;
        void set_guidance_box_height(int height) override;
        void draw_compass(XrDCHandleRec* dc) override;
        void update_signpost_height(XrDCHandleRec* dc, const XrPoint& screen) override;
        void draw_street_box(XrDCHandleRec* dc, const XrRectangle& box) override;
        XrFontHandleRec* get_font(int context) override;
        XrSafetyScreenFrame get_frame(const XrPoint& screen) override;

    private:
        XrRouteLayer* layer;
        const XrGuidanceDrawView& view;
    };

    // Guidance's own writable view of the model's guidance state and
    // announcement state (the drawers read guidance.view()).
    XrGuidanceState& gs() { return guidance.edit(); }
    XrAnnouncementState& ann() { return guidance.edit_announcement(); }
    // The lengths of the routes after the active one, metres.
    long long get_later_legs_length() const;
    // Turns a route's directive distances around (from the start).
    static void convert_directive_distances(XrRouteInstructions* route);
    void rebuild_end_points();
    void update_street_labels();
    void clear_routes();
    void reset_guidance();
    // The kept graph reader (opened on first use); null when the file
    // cannot be read.
    XrGraphAccessor2* get_graph_reader();
    // The prompt builders' view of the voice state, and its changes back.
    void fill_prompt_state(xr_prompts::XrPromptState& state) const;
    void keep_prompt_state(const xr_prompts::XrPromptState& state);
    // What the announcement of directive may chain: the next directive and
    // the follow-up flags.
    void fill_follow_up(const XrRouteInstructions::XrRouteDirective& directive, xr_prompts::XrFollowUp& follow) const;
    // Root "/" set "/" name.
    XrString voice_path(const XrString& name) const;
    // Route matching (guidance).
    bool match_route(const XrPoint& position, int heading, double speed, int extra_distance);
    bool find_signpost(int segment);
    // Asks the observer for a new route (not for a held fix, and not while
    // the back-off after a request without result lasts).
    void request_reroute(bool hold);
    // The rerouting test proper: matches the position onto the road network
    // and answers whether the road is off the route (true on failures and
    // when no road lies within the radius).
    bool is_off_route_road(XrPoint& position, int heading, XrPoint* last_point, XrGid* last_gid,
                           XrGraphAccessor2::XrEdgeData* edge);
    // Reads an edge's polyline from the road geometry; null when it cannot.
    std::unique_ptr<XrPolygon> read_edge_polygon(XrGid gid);
    // The point and direction at offset metres into a segment, in driving
    // direction; false without geometry.
    bool point_in_segment(const XrRouteSegment& segment, int offset, XrPoint& point, int& direction);
    // The point offset metres into a segment driven along line (null: false).
    bool point_in_line(const XrPolygon* line, const XrRouteSegment& segment, int offset, XrPoint& point,
                       int& direction) const;
    // The polyline driven of a route's segment: the shown route's from the
    // cache, another route's start and end parts its own.
    const XrPolygon* segment_line(const XrRouteInstructions& route, int index);

    // ---- The steps of a position update (xr_routelayer_guidance.cpp)
    // One position fix as update_position hands it through its steps; the
    // heading is derived from the movement or turned at a reversed start.
    struct XrFix {
        XrPoint position;
        int heading;
        double speed;
        bool hold;
        int extra_distance;
        std::uint32_t time;
        std::uint32_t age; // ms from the measurement to time
    };
    // The street finder's match of a fix, looked for at most once.
    struct XrStreetSnap {
        XrGid* street;
        XrPoint* road_data;
        bool snapped = false;
        XrPoint point;
    };
    // OnRoute: matched (or at the start point); NearStart: not matched
    // before the start, only the distances update; Left: off the route.
    enum class MatchOutcome { OnRoute, NearStart, Left };
    void begin_fix(XrFix& fix);
    void finish_fix(const XrFix& fix);
    void speak_proximity_warning(const XrFix& fix);
    void snap_to_street(const XrFix& fix, XrStreetSnap& snap);
    MatchOutcome match_fix(const XrFix& fix, XrStreetSnap& snap);
    void check_start(XrFix& fix);
    void advance_directive();
    // True when the driven street changed.
    bool update_street_names(const XrRouteSegment* seg);
    void find_signposts_ahead(const XrRouteSegment* seg);
    void update_follow_up(const XrRouteSegment* seg);
    // The end of the active route: arrival or the next waypoint's leg.
    void finish_route_leg(const XrFix& fix);
    void count_progress(const XrFix& fix);
    void update_announcement_distances(const XrFix& fix);
    void move_announcement_behind_side_road();
    void announce_due();
    // An announcement of the instruction at a point stands while the car has
    // hardly moved since (50 m) and come no nearer (25 m): a route selected
    // anew (the same, or a new one through that instruction) does not
    // repeat it. near: the final announcement, else the far one.
    struct XrSpoken {
        XrPoint point;
        int distance = 0;
        double odometer = -1; // map units; -1: none
    };
    XrSpoken spoken_far, spoken_near;
    bool instruction_point(XrPoint& out);
    bool still_spoken(const XrSpoken& spoken, const XrPoint& at) const
    {
        return spoken.odometer >= 0 && spoken.point == at && guidance.view().directive_distance >= spoken.distance - 25 &&
               odometer - spoken.odometer < 50.0 * units_per_metre;
    }
    void remember_spoken(XrSpoken& spoken, const XrPoint& at)
    {
        spoken = XrSpoken{at, gs().directive_distance, odometer};
    }

    // ---- Members (construction order)
    XrMap* map;
    XrEventloopBase* event_loop;
    XrProximityAlerter* warning_source = nullptr;
    int display_units = UNITS_METRIC;
    int prompt_units = UNITS_METRIC;
    bool right_hand_traffic = true;
    int gps_status = 0;
    std::uint32_t gps_status_end = 0;
    bool gps_status_timed = false;
    XrRouteLayerObserver* route_observer = nullptr;
    XrGuidanceModel guidance;
    XrOwnedPtrArray<XrRouteInstructions> routes;
    int active_index = -1;
    XrRouteInstructions* active_route = nullptr;
    int scale_limit = 100000;
    bool route_locked = false;
    XrGeomStorage* road_storage = nullptr;
    XrAddrAccessor* addr = nullptr;
    struct BitmapDeleter {
        void operator()(XrBitmapHandleRec* bitmap) const { XrGDI::delete_bitmap(bitmap); }
    };
    std::unique_ptr<XrBitmapHandleRec, BitmapDeleter> sign_bitmaps[2];
    std::unique_ptr<XrSignpostAccessor> signposts;
    // Last position.
    XrPoint last_position;
    int last_heading = -1;
    bool has_last = false;
    // The marker's place while the route is browsed (show_marker_at).
    XrPoint browse_marker;
    int browse_heading = -1;
    bool browse_marker_shown = false;
    int heading_difference = -1;
    int road_heading = -1;
    int matched_directive_index = -1;
    std::uint32_t last_update = 0;
    std::uint32_t pending_fix_age = 0;
    double guidance_speed = 0.0;
    double spare_speed = 3.0;
    double current_speed = -1.0;
    // Route progress.
    int last_segment = -1;
    std::uint32_t time_mark = 0;
    XrPoint route_start;
    // Metres: the largest distance from the start of an unmatched fix
    // before the start, a held update's included.
    int largest_start_distance = 0;
    int margin = MARGIN_DEFAULT;
    int margin_reset = MARGIN_DEFAULT;
    int units_per_metre;
    XrAudioPlayer* audio;
    XrPromptSpeaker speaker;
    // A timeout's data: its event id.
    static void* event_data(int id) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(id)); }
    bool gps_present = false;
    bool gps_fix_valid = false;
    XrSignpostDrawer signpost_drawer;
    XrOwnedPtrArray<XrRouteArrow> arrows;
    XrTrafficLink traffic_link;
    std::unique_ptr<XrTrafficVisualization> traffic_state;
    XrRouteLayerExternalCanvas* external_canvas = nullptr;
    XrSignpostScheme schemes[20];
    XrPenHandle signpost_pen{};
    XrBrushHandle signpost_brush{};
    XrColorHandle plain_text_colour = 0;
    int signpost_segment = -1, signpost_start = -1;
    int signpost_distance = 0;
    XrArray<XrSignpostItemRec> signpost_items;
    XrArray<XrPoint> end_points;
    XrLineLabelLayer* street_labels;
    double odometer = 0.0;
    std::uint32_t creation_time = 0;
    std::uint32_t warning_pause_end = 0;
    XrString last_warning_text;
    // Alert box: its text and until when it shows.
    XrString alert_text;
    std::uint32_t alert_end = 0;
    XrHash<int, std::uint32_t> traffic_delays;
    bool delays_summed = false;
    XrRouteLayerHost* host;
    std::uint8_t options[OPTION_COUNT] = {OPTION_ON, OPTION_ON, OPTION_ON, OPTION_ON, OPTION_ON};
    bool draw_3d_route = true;
    bool draw_traffic_box_on = true;
    bool draw_guidance_box_on = true;
    int traffic_mode = 0;
    // Traffic box.
    XrTrafficARecord a_event;
    XrTrafficCRecord c_event;
    bool a_event_played = false;
    // Safety screen pictures (route_01 to route_03, then the half ones) and
    // its street-name switch.
    std::unique_ptr<XrBitmap> safety_images[6];
    bool show_street_names = true;
    // Edge polyline cache: 0 and 1 pinned, 2..17 first in, first out.
    XrEdgeEntry edge_cache[EDGE_CACHE_SIZE];
    XrEdgeLink edge_link;
    // The graph reader kept between calls.
    XrString graph_path;
    std::unique_ptr<XrFileStorageAccessor> graph_file;
    std::unique_ptr<XrGraphAccessor2> graph_reader;
    bool graph_failed = false;
    std::uint32_t (*tick_source)() = nullptr;
    // Last: they read the members above.
    XrDrawerLink drawer_link{this};
    XrGuidanceDrawer drawer{drawer_link, guidance};
};
