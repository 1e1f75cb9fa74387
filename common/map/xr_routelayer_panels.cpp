// XrRouteLayer: the state behind the panels (traffic records and state,
// signposts ahead, trip statistics, street names of edges); the panels
// themselves are drawn by XrGuidanceDrawer.
#include <algorithm>
#include <cstring>
#include <utility>

#include "common/addr/xr_addraccessor.h"
#include "common/graph/xr_routemode.h"
#include "common/map/xr_poilayer.h"
#include "common/map/xr_routelayer.h"

// ---- The drawer's view of the layer

XrGuidanceDrawView XrRouteLayer::get_draw_view() const
{
    // Most values are taken at the moment of the call, but signpost_items, alert_text and the two
    // event records are pointers into the layer. The view must not outlive the layer, and changes
    // to those members show through it.
    XrGuidanceDrawView v;
    v.screen = XrGuidanceDrawer::window_screen();
    v.active_route = active_route;
    v.guidance_box = draw_guidance_box_on;
    v.traffic_panel = draw_traffic_box_on && options[OPTION_TRAFFIC_BOX] != 0;
    v.proximity_alerts = options[OPTION_PROXIMITY_ALERTS] != 0;
    v.right_hand_traffic = right_hand_traffic;
    v.display_units = display_units;
    v.prompt_units = prompt_units;
    v.has_traffic_state = traffic_state != nullptr;
    // Without a traffic state the value is 0, which a state may also return; has_traffic_state
    // tells the two apart.
    v.traffic_value = traffic_state != nullptr ? traffic_state->get_value() : 0;
    v.later_legs_length = get_later_legs_length();
    v.external_canvas = external_canvas != nullptr;
    v.signpost_items = &signpost_items;
    v.schemes = schemes;
    v.now = now();
    v.browse_marker_shown = browse_marker_shown;
    v.browse_marker = browse_marker;
    v.browse_heading = browse_heading;
    v.scale_factor = host->get_scale_factor();
    v.street_labels = street_labels;
    v.traffic_mode = traffic_mode;
    v.gps_fix_valid = gps_fix_valid;
    v.current_speed = current_speed;
    v.alert_end = alert_end;
    v.alert_text = &alert_text;
    v.a_event = &a_event;
    v.c_event = &c_event;
    return v;
}

XrGuidanceDrawView XrRouteLayer::XrDrawerLink::draw_view() const { return layer->get_draw_view(); }

bool XrRouteLayer::XrDrawerLink::should_show_signpost(const XrRouteInstructions::XrRouteDirective* directive,
                                                      int distance) const
{
    return layer->should_show_signpost(directive, distance);
}

bool XrRouteLayer::XrDrawerLink::get_alert_icon(XrBitmapHandleRec*& bitmap, XrBitmapHandleRec*& mask, int& source_x,
                                                int& width, int& height)
{
    return layer->warning_source != nullptr &&
           layer->warning_source->get_alert_icon(bitmap, mask, source_x, width, height);
}

bool XrRouteLayer::XrDrawerLink::traffic_icon_size(int kind, int& width, int& height)
{
    return XrTrafficVisualization::icon_size(&layer->traffic_link, kind, width, height);
}

void XrRouteLayer::XrDrawerLink::step_traffic_state(XrDCHandleRec* dc)
{
    // draw_state takes ownership of the state and returns the one to keep. Without storing the
    // result the layer would be left with an empty pointer.
    if (layer->traffic_state != nullptr)
        layer->traffic_state = XrTrafficVisualization::draw_state(std::move(layer->traffic_state), dc);
}

bool XrRouteLayer::XrDrawerLink::draw_traffic_state_in(XrDCHandleRec* dc, const XrRectangle& rect)
{
    // Here the state is only lent through get(); the layer keeps owning it.
    return layer->traffic_state != nullptr && XrTrafficVisualization::draw_in_rect(layer->traffic_state.get(), dc, rect);
}

void XrRouteLayer::XrDrawerLink::count_traffic_value()
{
    // Adds the current value to the trip total on each call, so the number of calls weighs in the
    // sum that get_trip_statistics reports.
    if (layer->traffic_state != nullptr)
        layer->guidance.add_trip_value(layer->traffic_state->get_value());
}

void XrRouteLayer::XrDrawerLink::reset_traffic_state() { layer->reset_traffic_state(); }
void XrRouteLayer::XrDrawerLink::announce_uturn_once() { layer->announce_uturn_once(); }
int XrRouteLayer::XrDrawerLink::current_gps_status() { return layer->current_gps_status(); }

// ---- Traffic state

void XrRouteLayer::reset_traffic_state()
{
    traffic_state = XrTrafficVisualization::reset(std::move(traffic_state), &traffic_link);
}

bool XrRouteLayer::is_traffic_value_high() const { return traffic_state != nullptr && traffic_state->get_value() > 25; }

void XrRouteLayer::mark_traffic_time()
{
    if (traffic_state != nullptr)
        traffic_state->set_start(now());
}

// ---- Panel texts

bool XrRouteLayer::should_show_signpost(const XrRouteInstructions::XrRouteDirective* directive, int distance) const
{
    // A signpost segment of -1 means that none is set, and it must be ruled out before it is used
    // as the end of a range.
    if (signpost_items.get_num_items() == 0 || signpost_segment == -1)
        return false;
    // The two ends may come in either order. With signpost_segment 12 and signpost_start 9, the
    // current segments 9 to 12 pass, both ends included.
    const int lo = std::min(signpost_segment, signpost_start);
    const int hi = std::max(signpost_segment, signpost_start);
    if (guidance.view().current_segment < lo || guidance.view().current_segment > hi)
        return false;
    return is_signpost_directive(directive) && distance < signpost_distance;
}

bool XrRouteLayer::is_signpost_directive(const XrRouteInstructions::XrRouteDirective* directive)
{
    if (directive == nullptr)
        return false;
    // A destination and directives without a usable code get no signpost, whatever the distance.
    const std::uint32_t code = directive->code();
    return code != XrRouteInstructions::CODE_NONE && code != XrRouteInstructions::CODE_DESTINATION &&
           code != XrRouteInstructions::CODE_UNUSED;
}

void XrRouteLayer::announce_uturn_once()
{
    // say_uturn_at_start comes first because it may play the prompt itself; while it returns true,
    // nothing more is said here. announced_far then serves as the "once" flag.
    if (say_uturn_at_start() || guidance.announcement().announced_far || start_uturn_covers())
        return;
    if (active_route != nullptr && active_route->route_mode != ROUTE_MODE_PEDESTRIAN &&
        options[OPTION_SPEAK_WAYPOINTS])
        play_prompts(L"uturn.wav", nullptr, nullptr);
    // Set even when the route mode or the option kept the prompt silent, so it is not made up for
    // later while the flag stands.
    ann().announced_far = true;
}

bool XrRouteLayer::is_guidance_busy() const
{
    if (active_route == nullptr)
        return false;
    // Widened before multiplying, so a long distance in map units cannot overflow an int.
    const long long product = static_cast<long long>(guidance.view().directive_distance) * units_per_metre;
    if (product == -1)
        return false;
    // Busy means that the directive is nearer than the largest announcement distance, or that the
    // alert has not ended; the millisecond of alert_end itself still counts as busy.
    return product < guidance.announcement().largest_announce || static_cast<std::int32_t>(now() - alert_end) <= 0;
}

long long XrRouteLayer::get_trip_statistics(int& seconds) const
{
    return guidance.get_trip_statistics(now(), seconds);
}

void XrRouteLayer::reset_trip_statistics()
{
    guidance.start_trip(now());
}

void XrRouteLayer::set_info_record(const XrTrafficCRecord& record)
{
    // The assignment overwrites present as well, so the flag is set after it, whatever the given
    // record held.
    c_event = record;
    c_event.present = true;
}

void XrRouteLayer::set_info_record2(const XrTrafficARecord& record)
{
    a_event = record;
    a_event.present = true;
}

bool XrRouteLayer::play_traffic_warning()
{
    if (!a_event.present)
        return false;
    XrString path;
    // The full path only serves to test whether the file loads. What is played is the bare name:
    // the record's sound, or its fallback_sound when the test fails.
    path.format(1024, L"%s/%s/%s", speaker.get_root().c_str(), speaker.get_set().c_str(), a_event.sound.c_str());
    play_prompts((traffic_link.prompt_file_loads(path) ? a_event.sound : a_event.fallback_sound).c_str(), nullptr,
                 nullptr);
    // played points to a flag outside this function, set once the prompt has been handed over, not
    // when it has been heard.
    if (a_event.played != nullptr)
        *a_event.played = true;
    return true;
}

bool XrRouteLayer::get_edge_street_name(XrGid gid, XrString* name, XrString* area)
{
    // Cleared before any lookup, so a failure leaves area empty; name keeps its old text then.
    if (area != nullptr)
        area->clear();
    if (addr == nullptr)
        return false;
    // The road's geometry id is its key in the address database, as for the
    // street labels.
    XrString found;
    unsigned int county = 0;
    int type = 0;
    if (addr->get_street_by_gid(gid, found, &county, &type, 0, nullptr) != XrAddrAccessor::OK)
        return false;
    if (name != nullptr)
        *name = found;
    if (area != nullptr) {
        BYTE attribute = 0;
        int next = 0;
        XrString county_name;
        // A county that cannot be read is no failure: the street name is still returned, with area
        // empty.
        if (addr->get_county(county, county_name, attribute, next) == XrAddrAccessor::OK)
            *area = county_name;
    }
    return true;
}

// ---- Guidance box

