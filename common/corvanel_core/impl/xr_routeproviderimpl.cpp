/*
 * Holds the waypoints of a trip and turns them into routes on the guidance layer. Requests such as
 * a new destination, a detour or changed roadblocks edit the list and arm a one-shot timer, whose
 * firing leads to calculate; that searches on a copy of the list, hands the result to the layer
 * and informs the UI, the services and the listeners. A search lets the event loop run, so a
 * request that comes up meanwhile is armed again, and one that fires under an open dialog is held
 * for apply_held_back. Entry 0 of the list is the start, and current_index names the waypoint
 * being driven to.
 */
#include "common/corvanel_core/impl/xr_routeproviderimpl.h"

#include <algorithm>
#include <memory>
#include <string>

#include "common/bmloader/xr_bitmap_loader.h"
#include "common/corvanel_core/impl/xr_mapviewproviderimpl.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/impl/xr_routelayerroute.h"
#include "common/corvanel_core/impl/xr_routestatefile.h"
#include "common/corvanel_core/interfaces/xr_applicationprovider.h"
#include "common/corvanel_core/interfaces/xr_historyprovider.h"
#include "common/corvanel_core/interfaces/xr_locationdetailsprovider.h"
#include "common/corvanel_core/interfaces/xr_maplayerparts.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/graph/xr_routeinstructions.h"
#include "common/graph/xr_routemode.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_eventloopbase.h"
#include "common/os/xr_file.h"

// The one-shot calculation timer; deletes itself after firing or when the
// loop cancels it.
class XrRouteProviderImpl::XrNewRoutingKludgeTimer : public XrEventHandler {
public:
    // Joins the provider's list on creation and leaves it on destruction, so that the provider can
    // find the timers still armed when it goes away itself.
    XrNewRoutingKludgeTimer(XrRouteProviderImpl* provider, bool new_route, bool from_position,
                            XrTrafficCalc traffic = XrTrafficCalc::None)
        : provider(provider), new_route(new_route), from_position(from_position), traffic(traffic)
    {
        provider->timers.push_back(this);
    }
    ~XrNewRoutingKludgeTimer() override
    {
        auto& list = provider->timers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // Ends in one of three ways: armed again as the same object while a search runs, held back in
    // the provider's held fields, or calculated now. Only the first keeps the timer alive.
    void execute(XrEventloopBase* loop, void* /*data*/) override
    {
        // Fired while a search lets the loop run: after that search.
        if (*provider->calculating != 0 && loop != nullptr && loop->add_timeout(0, TIMER_MS, this, nullptr))
            return;
        // A dialog of the application has the user: no questions now; the
        // calculation runs when the dialog has closed.
        if (provider->guard_down()) {
            // Several held traffic requests merge into the one with the greatest enum value.
            if (traffic != XrTrafficCalc::None) {
                // Traffic's own, held apart: its answer goes to the services.
                provider->held_traffic = std::max(provider->held_traffic, traffic);
            } else {
                // Held requests merge into one: a new route once asked for stays a new route,
                // while from_position is that of the latest. Holding (true, false) and then
                // (false, true) gives a new route from the position.
                provider->held_new_route = provider->held_new_route || new_route;
                provider->held_from_position = from_position;
                provider->held_calculation = true;
            }
            delete this;
            return;
        }
        provider->calculating_from_timer = true;
        if (traffic != XrTrafficCalc::None)
            provider->calculate_for_traffic(traffic == XrTrafficCalc::IfBetter);
        else
            provider->calculate_route(new_route, from_position, false);
        provider->calculating_from_timer = false;
        delete this;
    }
    void cancelled(XrEventloopBase* /*loop*/, void* /*data*/) override { delete this; }

private:
    XrRouteProviderImpl* provider;
    bool new_route;
    bool from_position;
    XrTrafficCalc traffic;
};

namespace {

XrAppSettingsProvider* app_settings()
{
    return xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
}

XrRoadblocksProvider* roadblocks_provider()
{
    return xr_registered<XrRoadblocksProvider>(L"XrRoadblocksProvider");
}

// Puts a chosen place first in the history; the current position (an
// unused waypoint) is no place to keep.
void remember_place(const XrRouteProvider::XrWaypoint& wp)
{
    // Needs no map: without a map provider the coordinate is built with a null projection.
    auto* history = xr_registered<XrHistoryProvider>(L"XrHistoryProvider");
    if (history == nullptr || wp.used == 0)
        return;
    XrMapProvider* maps = xr_map_provider();
    history->add_history_point(XrHistoryMapPoint(
        XrCoordinate(XrPoint(wp.x, wp.y), maps != nullptr ? maps->get_projection() : nullptr), wp.name));
}

} // namespace

// The state shared with the application comes in as pointers. Where one of the flags, calculating
// or status is null, a member of this object takes its place, so the code below uses them without
// a test. services and memory_notifier have no such stand-by and are tested at each use, on both
// levels, since the object behind them can be absent too.
XrRouteProviderImpl::XrRouteProviderImpl(XrRoutingUIDefinition* ui, void* app, bool* guidance_active,
                                         int* calculating, int* status, bool* cancel_requested,
                                         bool* guidance_flag_b, XrRouteServices** services,
                                         XrMemoryNotifier** memory_notifier, XrPoint* last_point, XrGid* last_gid)
    : ui(ui),
      app(app),
      guidance_active(guidance_active != nullptr ? guidance_active : &own_guidance_active),
      guidance_flag_b(guidance_flag_b != nullptr ? guidance_flag_b : &own_guidance_flag_b),
      calculating(calculating != nullptr ? calculating : &own_calculating),
      status(status != nullptr ? status : &own_status),
      cancel_requested(cancel_requested != nullptr ? cancel_requested : &own_cancel),
      services(services),
      memory_notifier(memory_notifier),
      last_point(last_point),
      last_gid(last_gid)
{
    XR_ASSERT_MSG(ui != nullptr, "ui");
    if (XrAppSettingsProvider* settings = app_settings())
        settings->add_listener(static_cast<XrAppSettingsListener*>(this));
    if (XrMapProvider* maps = xr_map_provider())
        maps->add_listener(static_cast<XrMapListener*>(this));
    // Remembered, because the destructor must leave the provider that was joined here and not one
    // registered later in its place.
    roadblocks = roadblocks_provider();
    if (roadblocks != nullptr)
        roadblocks->add_listener(static_cast<XrRoadblocksListener*>(this));
}

XrRouteProviderImpl::~XrRouteProviderImpl()
{
    // Calculations still armed would reach a provider that is gone.
    if (XrEventloopBase* loop = event_loop()) {
        // remove_timeout normally ends in cancelled, which deletes the timer and thereby takes it
        // off the list. If it is still last on the list afterwards, it is deleted here; either way
        // the list gets shorter, so the loop ends.
        while (!timers.empty()) {
            XrNewRoutingKludgeTimer* t = timers.back();
            loop->remove_timeout(t, nullptr);
            if (!timers.empty() && timers.back() == t)
                delete t; // the loop did not know it
        }
    }
    // Covers the case without an event loop. Each delete removes its own entry through the timer's
    // destructor.
    while (!timers.empty())
        delete timers.back();
    if (XrAppSettingsProvider* settings = app_settings())
        settings->remove_listener(static_cast<XrAppSettingsListener*>(this));
    if (XrMapProvider* maps = xr_map_provider())
        maps->remove_listener(static_cast<XrMapListener*>(this));
    // Only while the provider it joined is still the registered one.
    if (roadblocks != nullptr && roadblocks == roadblocks_provider())
        roadblocks->remove_listener(static_cast<XrRoadblocksListener*>(this));
    // The layer can outlive this object and would otherwise go on calling it as its observer.
    if (route_layer != nullptr)
        route_layer->set_route_observer(nullptr);
    pin_route_bitmaps(false);
}

// The result reads the layer through a plain pointer, so it follows later changes of the route and
// must not be used once the layer is gone.
std::unique_ptr<XrPoiSearchRoute> XrRouteProviderImpl::create_route_ahead()
{
    return route_layer != nullptr ? std::make_unique<XrRouteLayerRoute>(route_layer) : nullptr;
}

XrMapRouteLayer* XrRouteProviderImpl::get_route_layer()
{
    XrMapProvider* maps = xr_map_provider();
    return maps != nullptr ? maps->get_route_layer() : nullptr;
}

// The waypoints stay, so the route can be calculated again; clear_route drops them too.
void XrRouteProviderImpl::drop_route()
{
    if (route_layer != nullptr)
        route_layer->set_routes(nullptr, 0);
    route_valid = false;
}

XrGeomStorage* XrRouteProviderImpl::get_road_data()
{
    XrMapProvider* maps = xr_map_provider();
    return maps != nullptr ? maps->get_road_geometry() : nullptr;
}

XrAddrAccessor* XrRouteProviderImpl::get_addr_accessor()
{
    XrMapProvider* maps = xr_map_provider();
    return maps != nullptr ? maps->get_addr_accessor() : nullptr;
}

bool XrRouteProviderImpl::has_route()
{
    return route_layer != nullptr && route_layer->get_route_count() > 0;
}

// A value of which other than the four named ones sets option 5. Without a layer the value is
// dropped, not kept for the next one.
void XrRouteProviderImpl::set_option(int which, bool value)
{
    if (route_layer == nullptr)
        return;
    const XrRouteLayer::XrOptionValue v = value ? XrRouteLayer::OPTION_ON : XrRouteLayer::OPTION_OFF;
    switch (which) {
    case XrRouteLayer::OPTION_SPEAK_WAYPOINTS: route_layer->set_option1(v); break;
    case XrRouteLayer::OPTION_TURN_ARROW: route_layer->set_option2(v); break;
    case XrRouteLayer::OPTION_PROXIMITY_ALERTS: route_layer->set_option3(v); break;
    case XrRouteLayer::OPTION_OPEN_ROAD_ONLY: route_layer->set_option4(v); break;
    default: route_layer->set_option5(v); break;
    }
}

void XrRouteProviderImpl::set_route_layer(XrRouteLayer* layer)
{
    // Setting the same layer again must not cut the observer, hence the comparison.
    if (route_layer != nullptr && route_layer != layer)
        route_layer->set_route_observer(nullptr);
    route_layer = layer;
    if (layer != nullptr)
        layer->set_route_observer(this);
}

void XrRouteProviderImpl::clear_waypoints()
{
    waypoints.remove_all();
    current_index = 0;
}

void XrRouteProviderImpl::set_pending_start(const XrWaypoint& waypoint)
{
    pending_start = waypoint;
    pending_start_valid = true;
}

bool XrRouteProviderImpl::get_pending_start(XrWaypoint& out)
{
    // Reading does not use the pending start up; it stays valid for the next call. Without one,
    // out is left alone.
    if (pending_start_valid)
        out = pending_start;
    return pending_start_valid;
}

bool XrRouteProviderImpl::get_waypoint(int index, XrWaypoint& out)
{
    if (index < 0 || index >= waypoints.get_num_items())
        return false;
    out = *waypoints.get_item_ptr(index);
    return true;
}

// Appends to out without emptying it, so callers pass an empty array, as backup_waypoints does by
// clearing its own first. The result is the index that belongs to the copied list.
int XrRouteProviderImpl::copy_waypoints(XrArray<XrWaypoint>& out)
{
    for (int i = 0; i < waypoints.get_num_items(); ++i)
        out.append(*waypoints.get_item_ptr(i));
    return current_index;
}

void XrRouteProviderImpl::set_waypoints(const XrArray<XrWaypoint>& list, int index)
{
    // Copying the list onto itself would empty it before the first entry is read.
    if (&list == &waypoints)
        return;
    clear_waypoints();
    for (int i = 0; i < list.get_num_items(); ++i)
        waypoints.append(*list.get_item_ptr(i));
    // Entry 0 is the start and no target, so index 0 on a filled list becomes 1.
    current_index = index == 0 && waypoints.get_num_items() > 0 ? 1 : index;
}

void XrRouteProviderImpl::backup_waypoints()
{
    backup.remove_all();
    copy_waypoints(backup);
    backup_index = current_index;
}

void XrRouteProviderImpl::restore_waypoints()
{
    if (backup.get_num_items() == 0)
        return;
    set_waypoints(backup, backup_index);
    // A backup serves once: the next restore finds it empty and does nothing.
    backup.remove_all();
    recalculate_from_position(false);
}

bool XrRouteProviderImpl::get_current_leg(XrPoint& from, XrPoint& to)
{
    if (!route_valid)
        return false;
    // leg_start holds the waypoint now driven to, and previous_leg_start the one before it. With
    // waypoints A, B, C, once B is reached the leg runs from B to C.
    from = previous_leg_start;
    to = leg_start;
    return true;
}

int XrRouteProviderImpl::get_distance_travelled()
{
    // -1 tells a missing route from one on which nothing has been driven yet, which gives 0.
    if (!has_route())
        return -1;
    int total = route_layer->get_distance_travelled();
    // Adds the full lengths of the parts before the active one. With active part 1, a first part
    // of 1000 and 200 from the layer, the total is 1200.
    for (int i = 0; i < route_layer->get_route_count() && i < route_layer->get_active_index(); ++i)
        total += route_layer->get_route(i)->total_length;
    return total;
}

void XrRouteProviderImpl::stop_guidance()
{
    // A failure or a missing fix stays visible after guidance stops; every other status goes back
    // to OK.
    if (*status != STATUS_FAILED && *status != STATUS_NO_FIX)
        *status = STATUS_OK;
    detour_state.add_detour(nullptr, 0, XrDetourState::KIND_CLEAR);
    *guidance_active = false;
    *guidance_flag_b = false;
    guidance_stopped = true;
}

// A null waypoint only switches the two flags back on, for a route that is still there. Otherwise
// the route is calculated anew, or the user is asked for one when fewer than two waypoints are
// left to calculate with.
void XrRouteProviderImpl::resume_guidance(const XrWaypoint* waypoint)
{
    guidance_stopped = false;
    if (waypoint == nullptr) {
        *guidance_active = true;
        *guidance_flag_b = true;
        return;
    }
    if (*status == STATUS_FAILED)
        *status = STATUS_OK;
    if (waypoints.get_num_items() < 2) {
        ui->ask_for_route();
        *guidance_active = true;
        *guidance_flag_b = true;
        return;
    }
    *guidance_flag_b = false;
    arm_timer(true, false);
}

void XrRouteProviderImpl::clear_route()
{
    if (route_layer != nullptr)
        route_layer->set_routes(nullptr, 0);
    route_valid = false;
    clear_waypoints();
    backup.remove_all();
    // Without this, apply_held_back would bring back a calculation or a preview of the route just
    // cleared. A held traffic request may stay: with an empty list calculate_for_traffic only
    // answers the services.
    held_calculation = held_preview = held_new_route = held_route_start = browsing = false;
    // 2 is what restore_route_state leaves for a resumed route; taking it back keeps
    // forward_route_request from reporting one.
    if (request_state != nullptr && *request_state == 2)
        *request_state = 0;
    notify_route_changed();
    pin_route_bitmaps(false);
}

// Puts the via point before the destination and makes it the next target: A, C becomes A, V, C
// with index 1. A lone A becomes A, V, and an empty list becomes the current position followed by
// V, both also with index 1. An empty name is filled from the location details.
void XrRouteProviderImpl::navigate_via(const XrPoint& point, const XrString& name)
{
    XrWaypoint wp;
    wp.used = 1;
    wp.x = point.x;
    wp.y = point.y;
    wp.name = name;
    if (wp.name.is_empty()) {
        if (auto* details = xr_registered<XrLocationDetailsProvider>(L"XrLocationDetailsProvider")) {
            XrLocationDetails d;
            details->get_details_or_coordinates(point, d);
            wp.name = d.text;
        }
    }
    XrArray<XrWaypoint> copy(8, 8);
    copy_waypoints(copy);
    int index;
    if (copy.get_num_items() < 2) {
        // With no start yet the via point is the only waypoint: it is the
        // target, and a calculation starts from the current position.
        copy.append(wp);
        index = copy.get_num_items() - 1;
    } else {
        // The position is worked out before the insertion: the last entry, the destination, moves
        // back by one.
        copy.insert_item(wp, copy.get_num_items() - 1);
        index = copy.get_num_items() - 2;
    }
    remember_place(wp);
    if (copy.get_num_items() == 1) {
        // Keep the list consistent: the current position is the start.
        XrWaypoint here;
        // used at 0 marks the current position rather than a chosen place; remember_place and
        // calculate go by it.
        here.used = 0;
        here.name.load_text(506);
        copy.insert_item(here, 0);
        index = 1;
    }
    clear_waypoints();
    for (int i = 0; i < copy.get_num_items(); ++i)
        waypoints.append(*copy.get_item_ptr(i));
    current_index = index == 0 ? 1 : index;
    arm_timer(true, false);
}

void XrRouteProviderImpl::set_start_and_destination(const XrWaypoint& start, const XrWaypoint& destination)
{
    clear_waypoints();
    waypoints.append(start);
    waypoints.append(destination);
    current_index = 1;
    remember_place(start);
    // Remembered after the start, so the destination ends up first in the history.
    remember_place(destination);
    // Detours belong to the route they were asked on and would otherwise burden the new one.
    detour_state.add_detour(nullptr, 0, XrDetourState::KIND_CLEAR);
    arm_timer(true, false);
}

XrEventloopBase* XrRouteProviderImpl::event_loop()
{
    auto* app_provider = xr_registered<XrApplicationProvider>(L"XrApplicationProvider");
    return app_provider != nullptr ? app_provider->get_event_loop() : nullptr;
}

void XrRouteProviderImpl::arm_timer(bool new_route, bool from_position)
{
    arm_timer_with(new_route, from_position, XrTrafficCalc::None);
}

// Calculations start from the event loop, not inside the caller. When there is no loop, or it
// refuses the timer, nobody else would free the timer, so it is deleted here and the request
// lapses.
void XrRouteProviderImpl::arm_timer_with(bool new_route, bool from_position, XrTrafficCalc traffic)
{
    XrEventloopBase* loop = event_loop();
    auto* timer = new XrNewRoutingKludgeTimer(this, new_route, from_position, traffic);
    if (loop == nullptr || !loop->add_timeout(0, TIMER_MS, timer, nullptr))
        delete timer;
}

void XrRouteProviderImpl::arm_traffic_timer(XrTrafficCalc traffic)
{
    arm_timer_with(false, true, traffic);
}

void XrRouteProviderImpl::recalculate_for_traffic(bool only_if_better)
{
    if (only_if_better) {
        // The driver's detour stays: traffic only weighs the route again.
        arm_traffic_timer(XrTrafficCalc::IfBetter);
        return;
    }
    // Unlike the weighing above, a forced calculation starts afresh: no detours, and the next
    // target directly after the start.
    detour_state.add_detour(nullptr, 0, XrDetourState::KIND_CLEAR);
    drop_passed_waypoints();
    arm_traffic_timer(XrTrafficCalc::Forced);
}

// A last position alone is not enough: it counts only while a route is shown or the GPS fix is
// valid.
bool XrRouteProviderImpl::usable_position() const
{
    return route_layer != nullptr && route_layer->has_last_position() &&
           (route_layer->get_route_count() > 0 || route_layer->get_gps_fix_valid());
}

void XrRouteProviderImpl::drop_passed_waypoints()
{
    if (waypoints.get_num_items() == 0)
        return;
    // Keeps the start and removes what lies between it and the target, always at place 1 because
    // the rest moves up. A, B, C, D with index 3 becomes A, D with index 1.
    for (int i = 1; i < current_index && waypoints.get_num_items() > 1; ++i)
        waypoints.remove_item(1);
    current_index = 1;
}

// Replaces the start as well, unlike drop_passed_waypoints: A, B, C with index 2 becomes the
// current position and C, with index 1.
void XrRouteProviderImpl::drop_passed_waypoints_from_position()
{
    while (current_index > 0 && waypoints.get_num_items() > 0) {
        waypoints.remove_item(0);
        --current_index;
    }
    current_index = 0;
    XrWaypoint here;
    here.used = 0;
    here.name.load_text(506); // "r_str_msg_current_location"
    waypoints.insert_item(here, 0);
    ++current_index;
}

bool XrRouteProviderImpl::calculate_route(bool new_route, bool from_position, bool keep_policies)
{
    XrCalculation how;
    how.new_route = new_route;
    how.from_position = from_position;
    how.keep_policies = keep_policies;
    return calculate(how);
}

// Compares only if a route is shown; with none to keep, the request runs as an ordinary
// calculation.
void XrRouteProviderImpl::calculate_for_traffic(bool only_if_better)
{
    XrCalculation how;
    how.from_position = true;
    how.why = XrRouteChange::Traffic;
    // Weighed against the route shown, which stays while the search runs.
    how.keep_unless_better = only_if_better && route_layer != nullptr && route_layer->get_active_route() != nullptr;
    if (waypoints.get_num_items() == 0) {
        tell_services(XrRouteChange::Traffic); // no route to weigh: the question is answered
        return;
    }
    calculate(how);
}

// Runs the search and deals with its outcome. Weighing a route for traffic ends early, leaving the
// shown one in place, unless the new one is faster. Otherwise a route found replaces the old one,
// while a failed search empties both the layer and the waypoints. False also comes back when there
// is nothing to calculate or the request was put off.
bool XrRouteProviderImpl::calculate(const XrCalculation& how)
{
    if (waypoints.get_num_items() == 0)
        return false;
    // Asked for while a search lets the loop run: after that search.
    if (*calculating != 0) {
        if (how.why == XrRouteChange::Traffic)
            arm_traffic_timer(how.keep_unless_better ? XrTrafficCalc::IfBetter : XrTrafficCalc::Forced);
        else
            arm_timer(how.new_route, how.from_position);
        return false;
    }
    // The old route goes before the search starts, except when it is what the new one is measured
    // against.
    if (route_layer != nullptr && !how.keep_unless_better)
        route_layer->set_routes(nullptr, 0);
    // A route asked for is guided again, also after stop_guidance.
    guidance_stopped = false;
    XrAppSettingsProvider* settings = app_settings();
    if (settings != nullptr) {
        // Kept so that on_app_settings_changed can tell whether this setting has changed since the
        // last calculation.
        avoid_flag_setting = settings->get_routing_option() && settings->get_traffic_enabled();
        if (!how.keep_policies) {
            toll_policy = settings->get_tollroads();
            ferry_policy = settings->get_ferry();
            charge_policy = get_routing_mode() == ROUTE_MODE_PEDESTRIAN ? POLICY_ALLOW : POLICY_ASK;
        }
    }
    // With a GPS fix the trip starts where the car is, so a chosen start place is replaced. Entry
    // 0 exists, as an empty list has returned above.
    if (usable_position() && route_layer->get_gps_fix_valid() && waypoints.get_item_ptr(0)->used != 0)
        drop_passed_waypoints_from_position();

    XrOwnedPtrArray<XrRouteInstructions> results(8);
    XrArray<XrWaypoint> list(8, 8);
    // The search gets a copy because the list can change while the loop runs; on_map_closing
    // empties it, for one. The loop that copies the road points back therefore checks both
    // lengths.
    copy_waypoints(list);
    const double odometer_before = route_layer != nullptr ? route_layer->get_odometer() : 0.0;
    // Traffic's weighing asks nothing and shows no message of its own.
    const bool ok = search_route(list, results, how.from_position, nullptr, nullptr, nullptr, !how.keep_unless_better);
    // The driver writes the road points into its copy.
    for (int i = 0; i < list.get_num_items() && i < waypoints.get_num_items(); ++i) {
        waypoints.get_item_ptr(i)->road_x = list.get_item_ptr(i)->road_x;
        waypoints.get_item_ptr(i)->road_y = list.get_item_ptr(i)->road_y;
    }
    if (how.keep_unless_better) {
        const bool found = ok && *status == STATUS_OK && results.get_num_items() > 0;
        // The car drove on while the search ran: a route it is no longer on
        // (it took another road meanwhile) is searched again from where it is.
        const int driven =
            static_cast<int>((route_layer->get_odometer() - odometer_before) / route_layer->get_map_units_per_metre());
        // driven is in metres: 300 map units on the odometer at 2 units per metre make 150. If the
        // car is not on the new route within that distance plus START_REACH of its start, the
        // search is repeated. After TRAFFIC_RETRIES repeats in a row the result is judged as it
        // is.
        if (found && !route_layer->lies_on_route_start(*results.get_item(0), route_layer->get_last_position(),
                                                        driven + START_REACH) &&
            ++traffic_retries <= TRAFFIC_RETRIES) {
            results.delete_all();
            *status = STATUS_OK;
            // The services are not told yet; the repeated calculation gives them their answer.
            arm_traffic_timer(XrTrafficCalc::IfBetter);
            return ok;
        }
        // The count covers one weighing only, so the next one has all its repeats again.
        traffic_retries = 0;
        if (!found || !faster_than_shown(*results.get_item(0))) {
            // The route shown stays: the new one is no faster, or none was
            // found (the search asked nothing and showed nothing).
            results.delete_all();
            *status = STATUS_OK;
            tell_services(XrRouteChange::Traffic);
            return ok;
        }
    }
    if (ok) {
        if (*status == STATUS_OK && results.get_num_items() > 0) {
            route_valid = true;
            // The index may lie outside the list if the waypoints changed during the search;
            // leg_start then keeps its value.
            if (current_index >= 0 && current_index < waypoints.get_num_items()) {
                const XrWaypoint* cur = waypoints.get_item_ptr(current_index);
                leg_start = XrPoint(cur->x, cur->y);
            }
            if (route_layer != nullptr)
                route_layer->set_routes(&results, 0);
            results.delete_all();
            // The preview would open on top of the dialog; apply_held_back shows it later.
            if (how.new_route && guard_down()) {
                held_preview = true;
            } else if (how.new_route) {
                held_preview = false;
                ui->route_ready(true, 0, 0);
            } else {
                ui->show_route_status(*status);
                ui->refresh_map();
            }
            notify_memory_clients();
            // Without a fix no position would move the map, so it is turned to the start of the
            // route.
            if (route_layer != nullptr && !route_layer->get_gps_fix_valid())
                show_route_start();
        }
        tell_services(how.why);
    } else {
        // The waypoints go with the route, so a timer still armed finds an empty list and does
        // nothing.
        if (route_layer != nullptr)
            route_layer->set_routes(nullptr, 0);
        clear_waypoints();
        // Traffic waits for an answer even when there is no route; other requests report only a
        // search that succeeded.
        if (how.why == XrRouteChange::Traffic)
            tell_services(how.why);
    }
    results.delete_all();
    notify_route_changed();
    // A recalculated route is guided at once. A new one leaves the flags as they are, since it is
    // first presented through route_ready.
    if (!how.new_route) {
        *guidance_active = true;
        *guidance_flag_b = true;
    }
    return ok;
}

void XrRouteProviderImpl::tell_services(XrRouteChange why)
{
    if (services != nullptr && *services != nullptr)
        (*services)->route_changed(why);
}

// Compares the whole fresh route with what is left of the shown one. With no route shown, any
// fresh one counts as faster.
bool XrRouteProviderImpl::faster_than_shown(const XrRouteInstructions& fresh)
{
    XrRouteInstructions* shown = route_layer != nullptr ? route_layer->get_active_route() : nullptr;
    if (shown == nullptr)
        return true;
    const int current = route_layer->get_current_segment();
    // Segments are numbered from the destination back, so those from the current one down to 0 are
    // still ahead. With 10 segments and the car on 6, seven are left. An index out of range counts
    // the whole route.
    const int left = current >= 0 && current < shown->segments.items() ? current : shown->segments.items() - 1;
    // The same roads to the destination: nothing to change.
    const int n = fresh.segments.items();
    // Both lists end at segment 0, so equal numbers and equal ids index by index mean the same
    // roads.
    bool same = n == left + 1;
    for (int i = 0; same && i < n; ++i)
        same = fresh.segments.get_item_ptr(i)->gid == shown->segments.get_item_ptr(i)->gid;
    if (same)
        return false;
    // Seconds at the roads' speeds with the traffic known now, on each.
    auto seconds = [&](const XrRouteInstructions& route, int first) {
        // Without services both routes are compared by free-flow time alone.
        const std::int64_t delay =
            services != nullptr && *services != nullptr ? (*services)->traffic_delay(route, first) : 0;
        return static_cast<std::int64_t>(route_layer->get_free_flow_time(route, first)) + delay;
    };
    // A tie keeps the shown route: 1200 seconds against 1200 is not faster.
    return seconds(fresh, n - 1) < seconds(*shown, left);
}

// Callers make sure there is a route_layer before they call.
void XrRouteProviderImpl::show_route_start()
{
    // The user looks at another part of the route.
    if (browsing) {
        held_route_start = true;
        return;
    }
    XrPoint start;
    short heading = 0;
    if (route_layer->get_route_start(&start, &heading) != 0)
        return;
    XrMapViewProvider* views = xr_registered<XrMapViewProvider>(L"XrMapViewProvider");
    XrMapView* view = views != nullptr ? views->get_map_view() : nullptr;
    if (view == nullptr)
        return;
    // Read first, so that centring at the end keeps the scale the user had.
    const std::uint32_t scale = view->get_scale_value();
    // A heading of 90 gives a rotation of 0.
    view->set_rotation(heading - 90);
    route_layer->update_position(start, heading, -1.0, true, nullptr, nullptr, 0);
    // The start a little ahead of the centre, as the map shows a position.
    const XrPoint centre = xr_move_point_ahead(*view, start);
    view->set_center_and_scale(&centre, scale, false);
}

void XrRouteProviderImpl::detour()
{
    if (has_route()) {
        // Once two detours have been asked for, the next request clears them instead of adding a
        // third. The route is calculated again in either case.
        if (detour_state.get_request_count() != 2)
            detour_state.add_detour(route_layer->get_active_route(), route_layer->get_current_segment(),
                                    XrDetourState::KIND_MEDIUM);
        else
            detour_state.add_detour(nullptr, 0, XrDetourState::KIND_CLEAR);
    }
    drop_passed_waypoints();
    arm_timer(false, true);
}

void XrRouteProviderImpl::recalculate_from_position(bool new_route)
{
    detour_state.add_detour(nullptr, 0, XrDetourState::KIND_CLEAR);
    drop_passed_waypoints();
    arm_timer(new_route, true);
}

void XrRouteProviderImpl::toggle_routing_mode()
{
    const int mode = get_routing_mode();
    if (!is_car_route_mode(mode))
        return;
    *status = STATUS_OK;
    // Any car mode other than the fastest switches to the fastest.
    set_routing_mode(mode == ROUTE_MODE_FASTEST ? ROUTE_MODE_SHORTEST : ROUTE_MODE_FASTEST);
    recalculate_from_position(true);
}

void XrRouteProviderImpl::get_search_progress(int& total, int& done, int& third)
{
    total = legs_total_distance;
    done = legs_done_distance;
    third = progress_third;
}

// These values last only for a calculation that keeps policies. One started by the timer does not,
// and reads toll and ferry from the settings again.
void XrRouteProviderImpl::set_policies(int toll, int ferry, int charge)
{
    toll_policy = toll;
    ferry_policy = ferry;
    charge_policy = charge;
}

int XrRouteProviderImpl::get_routing_mode()
{
    XrAppSettingsProvider* settings = app_settings();
    return settings != nullptr ? settings->get_route_type() : 0;
}

void XrRouteProviderImpl::set_routing_mode(int mode)
{
    const int old = get_routing_mode();
    if (old == mode)
        return;
    if (XrAppSettingsProvider* settings = app_settings())
        settings->set_route_type(mode);
    // Only marked here; apply_settings calculates, so several changed settings cost one
    // calculation.
    if (has_route() || old == 4)
        settings_dirty = true;
}

void XrRouteProviderImpl::apply_settings()
{
    if (!settings_dirty)
        return;
    // Reset even without a route, since the next calculation reads the settings anyway.
    settings_dirty = false;
    if (has_route())
        recalculate_from_position(true);
}

void XrRouteProviderImpl::waypoint_reached(int index, bool hold)
{
    if (index == -1) {
        // -1 stands for the destination. Index 0 also makes save_route_state delete the file
        // instead of saving a finished trip.
        set_current_index(0);
        ui->destination_reached(hold);
        return;
    }
    if (route_layer == nullptr || route_layer->get_route(index + 1) == nullptr)
        return;
    // Stops at the last waypoint. An empty list gives -1, which is why the index is tested again
    // below.
    current_index = std::min(current_index + 1, waypoints.get_num_items() - 1);
    previous_leg_start = leg_start;
    if (current_index >= 0 && current_index < waypoints.get_num_items()) {
        const XrWaypoint* cur = waypoints.get_item_ptr(current_index);
        leg_start = XrPoint(cur->x, cur->y);
    }
}

void XrRouteProviderImpl::on_app_settings_changed()
{
    XrAppSettingsProvider* settings = app_settings();
    if (settings == nullptr)
        return;
    const int toll = settings->get_tollroads();
    const int ferry = settings->get_ferry();
    // A setting of POLICY_ASK does not count as a change, as the policy in use may then have come
    // from set_policies.
    if ((toll != toll_policy && toll != POLICY_ASK) || (ferry != ferry_policy && ferry != POLICY_ASK))
        settings_dirty = true;
    if ((settings->get_routing_option() && settings->get_traffic_enabled()) != avoid_flag_setting)
        settings_dirty = true;
}

void XrRouteProviderImpl::on_map_opened()
{
    XrMapRouteLayer* layer = get_route_layer();
    XrLayer* as_layer = layer != nullptr ? layer->as_layer() : nullptr;
    // The cast gives null for no layer or one of another type, and the provider then works without
    // a layer.
    set_route_layer(dynamic_cast<XrRouteLayer*>(as_layer));
}

void XrRouteProviderImpl::on_map_closing()
{
    // A search letting the loop run stops at its next slice.
    if (*calculating != 0)
        *cancel_requested = true;
    // A timer that fires after this finds no waypoints, and calculate returns at once.
    waypoints.remove_all();
    backup.remove_all();
    backup_index = 0;
    current_index = 0;
    route_valid = false;
    ui->show_route_status(STATUS_FAILED);
    delete_route_state();
    settings_dirty = false;
    set_route_layer(nullptr);
}

void XrRouteProviderImpl::on_roadblocks_changed()
{
    // Armed without looking for a route; with an empty list the calculation ends before it touches
    // anything.
    arm_timer(true, false);
}

void XrRouteProviderImpl::notify_route_changed()
{
    notify_listeners(&XrRouteListener::route_changed);
}

// The flag changes before the listeners hear of it, so they see the new state. The timer and
// calculate use the same flag to put requests off.
void XrRouteProviderImpl::notify_calculation(bool started)
{
    *calculating = started ? 1 : 0;
    if (started)
        notify_listeners(&XrRouteListener::calculation_started);
    else
        notify_listeners(&XrRouteListener::calculation_finished);
}

void XrRouteProviderImpl::notify_memory_clients()
{
    if (memory_notifier != nullptr && *memory_notifier != nullptr)
        (*memory_notifier)->notify_clients();
}

void XrRouteProviderImpl::pin_route_bitmaps(bool pin)
{
    // Keeps pinning and unpinning in pairs, however often the same state is asked for.
    if (pin == bitmaps_pinned)
        return;
    bitmaps_pinned = pin;
    for (unsigned id : ROUTE_BITMAPS)
        XrBitmapLoader::set_pinned(id, pin);
}

// ---- The route state file

void XrRouteProviderImpl::save_route_state()
{
    if (waypoints.get_num_items() < 2 || current_index == 0) {
        // Nothing left to resume: an older file would bring back a route
        // that is no longer wanted.
        delete_route_state();
        return;
    }
    const std::string text = xr_route_state::format(waypoints, current_index);
    write_whole_file(XrPathResolver::resolve(state_file_path), reinterpret_cast<const BYTE*>(text.data()),
                     static_cast<int>(text.size()));
}

bool XrRouteProviderImpl::restore_route_state()
{
    const XrString path = XrPathResolver::resolve(state_file_path);
    // A negative size means there is no file, the usual case when no trip was left open.
    if (get_file_size(path) < 0)
        return false;
    BYTE* raw = nullptr;
    int size = 0;
    // Reads at most 1 << 20, that is 1048576 bytes.
    if (!read_whole_file(path, &raw, &size, 1 << 20))
        return false;
    // Frees the buffer on each way out from here on.
    std::unique_ptr<BYTE[]> data(raw);
    clear_waypoints();
    XrArray<XrWaypoint> list(8, 8);
    const bool complete = xr_route_state::parse(data.get(), size, list);
    for (int i = 0; i < list.get_num_items(); ++i)
        add_waypoint(*list.get_item_ptr(i));
    // An incomplete file starts no calculation, though the waypoints read from it stay in the
    // list.
    if (!complete || waypoints.get_num_items() == 0)
        return false;
    detour_state.add_detour(nullptr, 0, XrDetourState::KIND_CLEAR);
    // Not a new route, so calculate goes on to guidance without a preview.
    arm_timer(false, false);
    if (request_state != nullptr)
        *request_state = 2;
    return true;
}

// To be called when a dialog has closed. While guard_down still holds it does nothing, and
// everything held waits for the next call.
void XrRouteProviderImpl::apply_held_back()
{
    if (guard_down())
        return;
    if (held_calculation) {
        // Cleared before arming, so that a timer firing under another dialog can hold the request
        // anew.
        held_calculation = false;
        const bool new_route = held_new_route;
        held_new_route = false;
        arm_timer(new_route, held_from_position);
    }
    if (held_traffic != XrTrafficCalc::None) {
        const XrTrafficCalc traffic = held_traffic;
        held_traffic = XrTrafficCalc::None;
        arm_traffic_timer(traffic);
    }
    if (held_preview) {
        held_preview = false;
        // The route may have been dropped while the dialog was open.
        if (has_route() && route_layer != nullptr && route_layer->get_active_route() != nullptr)
            ui->route_ready(true, 0, 0);
    }
    // Must come before show_route_start, which would otherwise hold the start back again.
    browsing = false;
    if (held_route_start) {
        held_route_start = false;
        // If a fix has come in the meantime, the map follows the car and the start is no longer
        // shown.
        if (route_layer != nullptr && route_layer->get_active_route() != nullptr && !route_layer->get_gps_fix_valid())
            show_route_start();
    }
}

// Reports a resumed route once: the state goes from 2 to 1, so a second call gives 0. While the
// route is still being calculated the state stays 2 and the caller can ask again.
int XrRouteProviderImpl::forward_route_request(int, int, bool resumed)
{
    if (!resumed || request_state == nullptr || *request_state != 2)
        return 0;
    if (route_layer == nullptr || route_layer->get_active_route() == nullptr)
        return 0;
    *request_state = 1;
    return 1;
}

void XrRouteProviderImpl::delete_route_state()
{
    const XrString path = XrPathResolver::resolve(state_file_path);
    if (get_file_size(path) >= 0)
        delete_file(path);
}
