// The route provider: waypoints and policies, the 100 ms calculation timer
// on the event loop, the route search driver (matching waypoints onto roads,
// roadblocks and detour penalties, toll/ferry/charge-zone questions, leg by
// leg searches), rerouting, and the route state file "?:\qj.tmp".
//
// Implemented in xr_routeproviderimpl.cpp (provider) and
// xr_routeproviderimpl_search.cpp (search driver and rerouting).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/base/xr_memorynotifier.h"
#include "common/container/xr_hash.h"
#include "common/container/xr_ownedptrarray.h"
#include "common/container/xr_ptrarray.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_roadblocksprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/graph/xr_detourstate.h"
#include "common/map/xr_routelayerhost.h"

class XrDijkstraPath2;
class XrEventloopBase;
class XrGraphAccessor2;
class XrStreetFinder;
class XrRouteInstructions;

class XrRouteProviderImpl : public XrRouteProvider,
                            public XrRouteLayerObserver,
                            public XrAppSettingsListener,
                            public XrMapListener,
                            public XrRoadblocksListener {
public:
    static constexpr const TCHAR* state_file_path = L"?:\\qj.tmp";
    static constexpr const TCHAR* graph_file_path = L"?:\\mapdata\\graph.bin";
    static constexpr const TCHAR* spill_folder_path = L"?:/mapdata";
    static constexpr int TIMER_MS = 100;
    // A search of more than one slice (or the building of a long route)
    // lets the event loop run between its slices once this long has passed,
    // for up to LOOP_WORK_MS each time.
    static constexpr int SEARCH_SLICE_MS = 6;
    static constexpr int LOOP_WORK_MS = 8;
    static constexpr int GRAPH_CACHE_SIZE = 524288;
    static constexpr int OFF_ROAD_DISTANCE = 40; // map units: a current position farther away is off the road
    static constexpr int NEAR_ROADS = 16;        // roads compared for the one under the car
    // Bitmaps pinned while a route exists.
    static constexpr unsigned ROUTE_BITMAPS[4] = {0x49A70001, 0x49A70002, 0x49A70003, 0x49A70004};

    // The pointers (not owned) name the application's shared words; the
    // holders may hold null. Listens to the registered settings, map and
    // roadblocks providers.
    XrRouteProviderImpl(XrRoutingUIDefinition* ui, void* app, bool* guidance_active, int* calculating, int* status,
                        bool* cancel_requested, bool* guidance_flag_b, XrRouteServices** services,
                        XrMemoryNotifier** memory_notifier, XrPoint* last_point, XrGid* last_gid);
    ~XrRouteProviderImpl() override;
    XrRouteProviderImpl(const XrRouteProviderImpl&) = delete;
    XrRouteProviderImpl& operator=(const XrRouteProviderImpl&) = delete;

    // ---- XrRouteProvider
    XrMapRouteLayer* get_route_layer() override;
    XrRouteLayer* get_route_layer2() override { return route_layer; }
    // Over the guidance layer's routes.
    std::unique_ptr<XrPoiSearchRoute> create_route_ahead() override;
    void drop_route() override;
    XrGeomStorage* get_road_data() override;
    XrAddrAccessor* get_addr_accessor() override;
    bool has_route() override;
    int get_route_status() override { return *status; }
    void set_guidance_option1(bool value) override { set_option(0, value); }
    void set_guidance_option2(bool value) override { set_option(1, value); }
    void set_guidance_option3(bool value) override { set_option(2, value); }
    void set_guidance_option4(bool value) override { set_option(3, value); }
    void set_guidance_option5(bool value) override { set_option(4, value); }
    void clear_waypoints() override;
    int get_waypoint_count() override { return waypoints.get_num_items(); }
    void add_waypoint(const XrWaypoint& waypoint) override { waypoints.append(waypoint); }
    void clear_pending_start() override { pending_start_valid = false; }
    void set_pending_start(const XrWaypoint& waypoint) override;
    bool get_pending_start(XrWaypoint& out) override;
    bool get_waypoint(int index, XrWaypoint& out) override;
    int copy_waypoints(XrArray<XrWaypoint>& out) override;
    void set_waypoints(const XrArray<XrWaypoint>& list, int index) override;
    void backup_waypoints() override;
    void restore_waypoints() override;
    int get_current_index() override { return current_index; }
    void set_current_index(int index) override { current_index = index; }
    bool get_current_leg(XrPoint& from, XrPoint& to) override;
    bool has_waypoints() override { return waypoints.get_num_items() > 0; }
    int get_distance_travelled() override;
    void stop_guidance() override;
    void resume_guidance(const XrWaypoint* waypoint) override;
    void clear_route() override;
    void navigate_via(const XrPoint& point, const XrString& name) override;
    void set_start_and_destination(const XrWaypoint& start, const XrWaypoint& destination) override;
    bool calculate_route(bool new_route, bool from_position, bool keep_policies) override;
    void detour() override;
    void queue_calculation(bool new_route) override { arm_timer(new_route, true); }
    void recalculate_from_position(bool new_route) override;
    void recalculate_for_traffic(bool only_if_better) override;
    void toggle_routing_mode() override;
    void get_search_progress(int& total, int& done, int& third) override;
    bool is_timer_calculation_running() override { return calculating_from_timer; }
    void save_route_state() override;
    bool restore_route_state() override;
    void delete_route_state() override;
    void set_policies(int toll, int ferry, int charge) override;
    int get_routing_mode() override;
    void set_routing_mode(int mode) override;
    void apply_settings() override;
    bool is_calculating() override { return *calculating != 0; }
    void apply_held_back() override;
    void browsing_started() override { browsing = true; }
    int forward_route_request(int a, int b, bool resumed) override;

    // The application's dialog guard (while it is false the provider asks
    // nothing and holds calculations and previews back) and its route
    // request state (2 while a route resumed at start waits to be shown).
    // Either may be null.
    void share_app_state(bool* guard, int* request) { dialog_guard = guard; request_state = request; }
    // A calculation or a preview waits for the guard.
    bool has_held_back() const
    {
        return held_calculation || held_traffic != XrTrafficCalc::None || held_preview || held_route_start;
    }

    // ---- Listener entries
    bool reroute(XrRouteLayer* layer) override;
    void waypoint_reached(int index, bool hold) override;
    void settings_changed() override { on_app_settings_changed(); }
    void map_initialized() override { on_map_opened(); }
    void map_closing() override { on_map_closing(); }
    void roadblocks_changed() override { on_roadblocks_changed(); }

    void on_app_settings_changed();
    void on_map_opened();
    void on_map_closing();
    void on_roadblocks_changed();

    // The search driver: one route per searched leg into routes (owned by
    // the caller). graph null: a reader of its own is opened.
    bool search_route(XrArray<XrWaypoint>& list, XrOwnedPtrArray<XrRouteInstructions>& routes, bool from_position,
                      XrGraphAccessor2* graph, XrRouteInstructions* old_route, XrHash<int, int>* old_edges,
                      bool interactive);

    // Arms the one-shot calculation timer (100 ms) on the application's loop.
    void arm_timer(bool new_route, bool from_position);
    // Uses this route layer (tests, or a map opened without a map provider).
    void set_route_layer(XrRouteLayer* layer);

    // Read access for tests.
    int get_toll_policy() const { return toll_policy; }
    int get_ferry_policy() const { return ferry_policy; }
    int get_charge_policy() const { return charge_policy; }
    bool is_route_valid() const { return route_valid; }
    bool is_settings_dirty() const { return settings_dirty; }
    XrDetourState& get_detour_state() { return detour_state; }
    int get_reroute_count() const { return reroute_count; }
    int get_reroute_threshold() const { return reroute_threshold; }
    int get_reroute_skip() const { return reroute_skip; }
    int get_backup_count() const { return backup.get_num_items(); }

private:
    class XrNewRoutingKludgeTimer;
    // A calculation that traffic asked for: Forced takes the new route,
    // IfBetter keeps the route shown unless the new one is faster.
    enum class XrTrafficCalc { None, IfBetter, Forced };
    // How a calculation runs and what the services are told.
    struct XrCalculation {
        bool new_route = false;
        bool from_position = false;
        bool keep_policies = false;
        XrRouteChange why = XrRouteChange::Calculated;
        bool keep_unless_better = false;
    };
    bool calculate(const XrCalculation& how);
    void calculate_for_traffic(bool only_if_better);
    void arm_traffic_timer(XrTrafficCalc traffic);
    void arm_timer_with(bool new_route, bool from_position, XrTrafficCalc traffic);
    void tell_services(XrRouteChange why);
    // Whether a new route is faster than what is left of the route shown,
    // at the roads' speeds with the traffic known now (the same roads: no).
    bool faster_than_shown(const XrRouteInstructions& fresh);
    struct XrMatch;
    struct XrSearchRun;
    struct XrLeg;

    static XrEventloopBase* event_loop();
    void set_option(int which, bool value);
    // Removes waypoint 1 current_index - 1 times; current index 1.
    void drop_passed_waypoints();
    // Replaces the passed waypoints and the start by the current position.
    void drop_passed_waypoints_from_position();
    void notify_route_changed();
    void notify_calculation(bool started);
    void notify_memory_clients();
    void pin_route_bitmaps(bool pin);
    void show_route_start();
    bool usable_position() const;
    bool match_waypoint(const XrWaypoint& wp, XrGraphAccessor2* graph, bool position_may_replace,
                        bool use_heading, XrMatch& out);
    // The road under the car at a current position: the best of the roads
    // within OFF_ROAD_DISTANCE by the finder's score, not one crossing a
    // moving car's heading while another is near; false when none is.
    bool road_under_car(XrStreetFinder& finder, const XrPoint& at, int heading, XrGraphAccessor2* graph,
                        double speed, XrMatch& out);
    // The road nearest to the car (no heading) as the "Closest road" place,
    // and the point on it; false when no road lies within the radii tried.
    bool closest_road(XrWaypoint& out, XrPoint& on_road);
    bool edge_restricted(XrGraphAccessor2* graph, XrGid gid);
    // The steps of search_route, in their order.
    void begin_search(XrSearchRun& run);
    bool open_graph(XrSearchRun& run, XrGraphAccessor2* graph);
    // The start matched onto a road (off the roads: the closest road).
    bool match_start(XrSearchRun& run, const XrWaypoint& wp, bool from_position, XrMatch& start);
    void match_destinations(XrSearchRun& run, XrArray<XrWaypoint>& list, const XrPoint& start);
    // The charge-zone question of the first leg; false when refused.
    bool ask_charge_zone(XrSearchRun& run, const XrLeg& leg);
    // The heading at the leg's start: the car's, or the leg before's end.
    bool leg_start_heading(XrSearchRun& run, XrLeg& leg);
    std::unique_ptr<XrDijkstraPath2> new_leg_search(XrSearchRun& run);
    // The leg's route (null: none, or a service took the request).
    std::unique_ptr<XrRouteInstructions> search_leg(XrSearchRun& run, const XrLeg& leg);
    bool asks_for_another_pass(const XrSearchRun& run, const XrRouteInstructions& route);
    bool finish_search(XrSearchRun& run, bool found);
    void build_reroute_hint(XrRouteInstructions*& hint_route, std::unique_ptr<XrHash<int, int>>& hint_edges);
    void set_reroute_thresholds(XrRouteInstructions* route);

    // The search's progress call: the application's callback; false cancels.
    static bool search_progress(void* provider, int count, int zero, int reference);
    // Between the search's slices: the loop's ready work once the slice is
    // used up; false cancels.
    static bool end_search_slice(void* provider);

    bool calculating_from_timer = false;
    // The application's progress callback of the running search leg.
    bool (*leg_progress)(void*, int, int, int) = nullptr;
    void* leg_progress_data = nullptr;
    std::uint32_t slice_start_ms = 0;
    XrDetourState detour_state;
    XrArray<XrWaypoint> backup{8, 8};
    int backup_index = 0;
    XrRouteLayer* route_layer = nullptr;
    XrRoutingUIDefinition* ui;
    void* app;
    bool route_valid = false;
    bool* guidance_active;
    bool* guidance_flag_b;
    int* calculating;
    int* status;
    bool* cancel_requested;
    XrRouteServices** services;
    XrMemoryNotifier** memory_notifier;
    int toll_policy = POLICY_ASK;
    int ferry_policy = POLICY_ASK;
    int charge_policy = POLICY_ASK;
    bool avoid_flag_setting = false;
    XrPoint* last_point;
    XrGid* last_gid;
    int current_index = 0;
    XrArray<XrWaypoint> waypoints{8, 8};
    int reroute_count = 0;
    int reroute_threshold = 0;
    int reroute_skip = 0;
    int legs_total_distance = 0;
    int legs_done_distance = 0;
    int progress_third = 0;
    XrPoint leg_start;
    XrPoint previous_leg_start;
    bool settings_dirty = false;
    bool pending_start_valid = false;
    XrWaypoint pending_start;
    bool bitmaps_pinned = false;
    // stop_guidance was called and no route was asked for since: the
    // route layer's requests for a new route are not searched.
    bool guidance_stopped = false;
    bool* dialog_guard = nullptr;
    int* request_state = nullptr;
    bool held_calculation = false;
    XrTrafficCalc held_traffic = XrTrafficCalc::None;
    // Traffic's searches again because the car had left the new route's
    // start meanwhile, and how many may follow one another.
    int traffic_retries = 0;
    static constexpr int TRAFFIC_RETRIES = 2;
    // Metres beyond the way driven during a search within which the car
    // must lie on the new route's first roads.
    static constexpr int START_REACH = 50;
    bool held_new_route = false;
    bool held_from_position = false;
    bool held_preview = false;
    // The route is browsed (browsing_started until apply_held_back), and the
    // view's move to a new route's start that waits for its end.
    bool browsing = false;
    bool held_route_start = false;
    bool guard_down() const { return dialog_guard != nullptr && !*dialog_guard; }
    // The calculation timers armed and not fired yet.
    std::vector<XrNewRoutingKludgeTimer*> timers;
    // The roadblocks provider this provider listens to (left in the destructor).
    XrRoadblocksProvider* roadblocks = nullptr;
    // Fallbacks when the application passes null for a shared word.
    bool own_guidance_active = false, own_guidance_flag_b = false, own_cancel = false;
    int own_calculating = 0, own_status = 0;
};
