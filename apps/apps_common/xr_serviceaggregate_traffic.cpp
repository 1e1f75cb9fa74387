// The service aggregate's traffic operations: event objects on a map layer
// of their own, road marks on the road layer, penalties in route searches,
// the events along the route with their warnings in the route layer, and
// the route panel and POI icons for what the service draws over the map.
#include <algorithm>
#include <climits>
#include <memory>
#include <unordered_set>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_serviceaggregate.h"
#include "common/corvanel_core/interfaces/xr_locationdetailsprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/map/xr_routelayer.h"
#include "common/graph/xr_dijkstrapath.h"
#include "common/map/xr_linelabellayer.h"
#include "common/map/xr_map.h"
#include "common/map/xr_maplayer.h"
#include "common/map/xr_mapobject.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_poilayer.h"
#include "common/map/xr_trafficstate.h"

namespace {

// The size class of the event icons drawn over the map (as the traffic box's).
constexpr int EVENT_ICON_SIZE = 0;

// The POI icons of traffic events follow the other POI types.
constexpr int EVENT_ICON_TYPE_BASE = 51;

// An event on the map: the POI icon of its type centred on its place.
class XrTrafficEventIcon : public XrMapObject {
public:
    // The owner is borrowed, not owned, and draw calls it each time, so it must outlive the icon.
    // The place is stored as the object's point in world coordinates.
    XrTrafficEventIcon(XrServiceHelper* owner, const XrPoint& place, int type_key)
        : owner(owner)
        , type_key(type_key)
    {
        points.append(place);
        size = XrServiceAggregate::EVENT_RADIUS;
    }
    void draw(XrDCHandleRec* dc, XrMapView* view) override
    {
        // The point is converted to the screen at each draw, so the icon follows the view as it
        // moves or zooms.
        const XrPoint p = get_point();
        int x = 0, y = 0;
        view->world_to_screen_2d(p.x, p.y, x, y);
        owner->draw_poi_icon(dc, type_key, x, y);
    }

private:
    XrServiceHelper* owner;
    int type_key;
};

} // namespace

// Gives null both when there is no map provider and when the road layer is of another type, so
// callers need a single check.
XrLineLabelLayer* XrServiceAggregate::road_labels()
{
    XrMapProvider* maps = map_provider();
    return maps != nullptr ? dynamic_cast<XrLineLabelLayer*>(maps->get_road_layer()) : nullptr;
}

// The layer is created with the first event that finds a map; without a map the event is dropped.
// Adding an id that is already shown replaces its icon, since the old object is removed first. The
// icon type is the category shifted past the other POI types: category 3 draws type 54.
void XrServiceAggregate::add_event_object(XrService* /*service*/, std::uint32_t id, int x, int y, int category,
                                          const XrString& /*text*/)
{
    if (!event_layer) {
        XrMapProvider* maps = map_provider();
        XrMap* map = maps != nullptr ? maps->get_map() : nullptr;
        if (map == nullptr)
            return;
        event_layer = std::make_unique<XrMapLayer>(map, XrString(L"traffic_events"));
    }
    // Without this, the assignment below would overwrite the only reference to the old object and
    // leave its icon on the layer for good.
    remove_event_object(nullptr, id);
    auto icon = std::make_unique<XrTrafficEventIcon>(this, XrPoint(x, y), category + EVENT_ICON_TYPE_BASE);
    event_objects[id] = event_layer->add_object(std::move(icon));
    redraw_map();
}

// An unknown id is ignored without a redraw, which lets add_event_object call this for ids that
// may not exist yet.
void XrServiceAggregate::remove_event_object(XrService* /*service*/, std::uint32_t id)
{
    auto it = event_objects.find(id);
    if (it == event_objects.end())
        return;
    if (event_layer)
        event_layer->remove_object(it->second);
    event_objects.erase(it);
    redraw_map();
}

// False means that nothing moved: the id is unknown, there is no layer, or the layer refused the
// move. The map is redrawn only after a successful move.
bool XrServiceAggregate::move_event_object(XrService* /*service*/, std::uint32_t id, int x, int y)
{
    auto it = event_objects.find(id);
    if (it == event_objects.end() || !event_layer || !event_layer->move_object(it->second, XrPoint(x, y)))
        return false;
    redraw_map();
    return true;
}

// Resets the road layer's traffic before a new set of marks comes in; a negative count is passed
// on as zero.
void XrServiceAggregate::reserve_road_marks(int count)
{
    if (XrLineLabelLayer* roads = road_labels())
        roads->reset_traffic(static_cast<unsigned>(count > 0 ? count : 0));
    redraw_map();
}

// Returns true only when the road had no traffic value before this call, so a caller can tell a
// new mark from a repeated one. The mark is handed to the layer in both cases, and nothing is
// redrawn here.
bool XrServiceAggregate::mark_road(unsigned int gid, bool along, int cls)
{
    XrLineLabelLayer* roads = road_labels();
    // The old value must be read before add_traffic_road, which may change it.
    const bool before = roads != nullptr && roads->get_traffic_value(gid) != 0;
    if (roads != nullptr)
        roads->add_traffic_road(gid, along, cls);
    return roads != nullptr && !before;
}

void XrServiceAggregate::unmark_road(unsigned int gid)
{
    if (XrLineLabelLayer* roads = road_labels())
        roads->clear_traffic_road(gid);
}

void XrServiceAggregate::add_edge_penalty(XrDijkstraPath2* search, unsigned int gid, int penalty)
{
    if (search != nullptr)
        search->add_edge_penalty(static_cast<XrGid>(gid), penalty);
}

// Zero stands both for a road without a mark and for a missing road layer.
int XrServiceAggregate::get_road_mark(unsigned int gid)
{
    XrLineLabelLayer* roads = road_labels();
    return roads != nullptr ? roads->get_traffic_value(gid) : 0;
}

// The stored objects belong to the layer, so the references are dropped before the layer goes. The
// next add_event_object creates a new layer.
void XrServiceAggregate::drop_event_objects()
{
    event_objects.clear();
    event_layer.reset();
}

XrRouteLayer* XrServiceAggregate::route_layer() { return app != nullptr ? app->get_route_layer() : nullptr; }

XrPoiLayer* XrServiceAggregate::poi_layer()
{
    XrMapProvider* maps = map_provider();
    XrMap* map = maps != nullptr ? maps->get_map() : nullptr;
    return map != nullptr ? dynamic_cast<XrPoiLayer*>(map->get_layer(XrString(L"poi"))) : nullptr;
}

bool XrServiceAggregate::get_position(XrPoint& at)
{
    XrRouteLayer* route = route_layer();
    if (route == nullptr || !route->has_last_position())
        return false;
    at = route->get_last_position();
    return true;
}

// The three strings are written only on success; on failure the caller's values stay as they were.
// The city is taken from the county_part1 field of the details.
bool XrServiceAggregate::get_location_details(const XrPoint& at, XrString& street, XrString& city,
                                              XrString& country)
{
    XrLocationDetailsProvider* details = app != nullptr ? app->own_providers().details : nullptr;
    XrLocationDetails found;
    if (details == nullptr || !details->get_details(at, found))
        return false;
    street = found.text;
    city = found.county_part1;
    country = found.country;
    return true;
}

// The start of the current leg is fetched only because the call delivers both ends; it is thrown
// away.
bool XrServiceAggregate::get_next_waypoint(XrPoint& at)
{
    XrRouteProvider* provider = app != nullptr ? app->own_providers().route : nullptr;
    XrPoint from;
    return provider != nullptr && provider->has_route() && provider->get_current_leg(from, at);
}

// On success total is above zero, so a caller can divide by it. The driven length is held at zero
// or more but is not capped at total.
bool XrServiceAggregate::get_route_lengths(int& driven, int& total)
{
    XrRouteLayer* route = route_layer();
    if (route == nullptr || route->get_active_route() == nullptr || route->get_route_length() <= 0)
        return false;
    driven = std::max(0, route->get_distance_travelled());
    total = route->get_route_length();
    return true;
}

bool XrServiceAggregate::get_route_layer_flag()
{
    XrRouteLayer* route = route_layer();
    return route != nullptr && route->is_started();
}

// Returns -1 without an active route, which keeps that case apart from zero seconds left.
int XrServiceAggregate::get_route_remaining_time()
{
    XrRouteLayer* route = route_layer();
    XrRouteInstructions* active = route != nullptr ? route->get_active_route() : nullptr;
    if (active == nullptr)
        return -1;
    // The segments run from the destination (index 0) back to the start:
    // what is left is the current segment and those before it, then the
    // routes to the further waypoints.
    const int count = active->segments.items();
    const int current = route->get_current_segment();
    // With 10 segments and current segment 3, indexes 3 to 0 are left, so rest is 4. A current
    // segment outside the route counts the whole route.
    const int rest = current >= 0 && current < count ? current + 1 : count;
    // The sum is made in 64 bits and clamped afterwards, so adding the further routes cannot
    // overflow an int.
    const std::int64_t seconds =
        static_cast<std::int64_t>(route->get_route_time(active, 0, 0, rest)) + route->get_following_routes_time();
    return static_cast<int>(std::clamp<std::int64_t>(seconds, 0, INT32_MAX));
}

// Finds the stretch of the active route that an event covers, in the units of the segment lengths
// and counted from the start of the route. True means that the route was examined, not that the
// event lies on it: without a common edge start and end stay -1. On false the outputs are not
// written.
bool XrServiceAggregate::match_event_on_route(int segment, const std::vector<std::uint32_t>& edges,
                                              std::int32_t penalty_code, int& start, int& end, int& delay)
{
    XrRouteLayer* route = route_layer();
    XrRouteInstructions* active = route != nullptr ? route->get_active_route() : nullptr;
    // The active route is the one segment that the route layer drives.
    if (active == nullptr || segment != 0)
        return false;
    start = -1;
    end = -1;
    delay = 0;
    std::unordered_set<std::uint32_t> wanted;
    for (std::uint32_t edge : edges)
        wanted.insert(edge & 0x7FFFFFFFu);
    // The segments run from the destination (index 0) back to the start.
    std::int64_t before = 0;
    std::int64_t sum = 0;
    for (int i = active->segments.items() - 1; i >= 0; --i) {
        const XrRouteSegment* s = active->segments.get_item_ptr(i);
        const int length = std::max(0, s->length);
        if (wanted.count(static_cast<std::uint32_t>(s->gid) & 0x7FFFFFFFu) != 0) {
            // Start is fixed at the first matching road and end moves on with each later one, so a
            // gap between matches counts as covered. With lengths 100, 200 and 300 in driving
            // order and matches on the last two, start is 100 and end is 600.
            if (start < 0)
                start = static_cast<int>(before);
            end = static_cast<int>(before + length);
            // A penalty code of -1 leaves the delay at zero while the stretch is still found.
            if (penalty_code != -1)
                sum += XrRouteLayer::segment_traffic_delay(*s, static_cast<std::uint32_t>(penalty_code));
        }
        before += length;
    }
    delay = static_cast<int>(std::min<std::int64_t>(sum, INT32_MAX));
    return true;
}

// A null record takes the warning back. This uses the route layer's second info record, while
// report_inside_event uses the first, so the two can be shown and cleared independently.
void XrServiceAggregate::warn_event_ahead(int /*value_a*/, int /*value_b*/, const XrTrafficARecord* record)
{
    if (XrRouteLayer* route = route_layer()) {
        if (record != nullptr)
            route->set_info_record2(*record);
        else
            route->clear_info_record2();
    }
}

void XrServiceAggregate::report_inside_event(int /*value_a*/, int /*value_b*/, const XrTrafficCRecord* record)
{
    if (XrRouteLayer* route = route_layer()) {
        if (record != nullptr)
            route->set_info_record(*record);
        else
            route->clear_info_record();
    }
}

// The redraw happens even when there is no route layer to play the sound.
void XrServiceAggregate::ask_attention()
{
    if (XrRouteLayer* route = route_layer())
        route->play_traffic_warning();
    redraw_map();
}

// Clears what warn_event_ahead and report_inside_event have set, together with the route layer's
// traffic state.
void XrServiceAggregate::reset_route_warnings()
{
    if (XrRouteLayer* route = route_layer()) {
        route->clear_info_record();
        route->clear_info_record2();
        route->reset_traffic_state();
    }
}

bool XrServiceAggregate::is_traffic_strip_shown()
{
    XrRouteLayer* route = route_layer();
    return route != nullptr && route->get_active_route() != nullptr &&
           route->get_option(XrRouteLayer::OPTION_TRAFFIC_BOX) != 0;
}

bool XrServiceAggregate::get_route_panel(int& top, int& band)
{
    XrRouteLayer* route = route_layer();
    return route != nullptr && route->get_drawer().get_panel_sizes(top, band, nullptr, nullptr);
}

// Draws the icon with its middle at x, y and returns false without drawing when the layer has no
// bitmap for the type. At x = 100 a width of 24 spans 88 to 112; a width of 25 spans 88 to 113, as
// the half is rounded down.
bool XrServiceAggregate::draw_poi_icon(XrDCHandleRec* dc, int type_key, int x, int y)
{
    XrPoiLayer* pois = poi_layer();
    XrBitmapHandleRec* bitmap = nullptr;
    XrBitmapHandleRec* mask = nullptr;
    int offset = 0, width = 0, height = 0;
    if (pois == nullptr || !pois->get_poi_icon(type_key, EVENT_ICON_SIZE, bitmap, mask, offset, width, height) ||
        bitmap == nullptr)
        return false;
    const int left = x - width / 2;
    const int top = y - height / 2;
    XrGDI::draw_bitmap_masked(dc, left, top, left + width, top + height, bitmap, offset, 0, mask);
    return true;
}

// Applies the same conditions as draw_poi_icon and the same size class, so a size reported here is
// the one that would be drawn.
bool XrServiceAggregate::get_poi_icon_size(int type_key, int& width, int& height)
{
    XrPoiLayer* pois = poi_layer();
    XrBitmapHandleRec* bitmap = nullptr;
    XrBitmapHandleRec* mask = nullptr;
    int offset = 0;
    return pois != nullptr && pois->get_poi_icon(type_key, EVENT_ICON_SIZE, bitmap, mask, offset, width, height) &&
           bitmap != nullptr;
}

// Remembers the edges of the active route for route_edges_in_set. The set is emptied first, so
// without an active route it ends up empty. With refresh set, the route provider is then asked to
// recalculate for traffic.
void XrServiceAggregate::update_route_edge_set(bool refresh)
{
    route_edge_set.clear();
    XrRouteLayer* route = route_layer();
    if (const XrRouteInstructions* active = route != nullptr ? route->get_active_route() : nullptr)
        for (int i = 0; i < active->segments.items(); ++i)
            route_edge_set.insert(static_cast<std::uint32_t>(active->segments.get_item_ptr(i)->gid) & 0x7FFFFFFFu);
    if (!refresh)
        return;
    if (XrRouteProvider* provider = app != nullptr ? app->own_providers().route : nullptr)
        provider->recalculate_for_traffic(false);
}

void XrServiceAggregate::reconsider_route()
{
    // Passing false keeps update_route_edge_set from starting a recalculation of its own; the one
    // below, with the other flag value, is the only one.
    update_route_edge_set(false);
    if (XrRouteProvider* provider = app != nullptr ? app->own_providers().route : nullptr)
        provider->recalculate_for_traffic(true);
}

// Without a traffic service the delay is zero, so callers can add the result unconditionally.
std::int64_t XrServiceAggregate::traffic_delay(const XrRouteInstructions& route, int first)
{
    auto* traffic = dynamic_cast<XrTrafficService*>(find_service(XrService::TYPE_TRAFFIC));
    return traffic != nullptr ? traffic->route_traffic_delay(route, first) : 0;
}

// Tells whether the active route still uses only edges remembered by update_route_edge_set. The
// test runs one way: a route that has lost edges still passes, and one new edge makes it fail. No
// active route counts as a pass.
bool XrServiceAggregate::route_edges_in_set()
{
    XrRouteLayer* route = route_layer();
    const XrRouteInstructions* active = route != nullptr ? route->get_active_route() : nullptr;
    if (active == nullptr)
        return true;
    for (int i = 0; i < active->segments.items(); ++i)
        if (route_edge_set.count(static_cast<std::uint32_t>(active->segments.get_item_ptr(i)->gid) & 0x7FFFFFFFu) ==
            0)
            return false;
    return true;
}

void XrServiceAggregate::play_prompts(const TCHAR* first, const TCHAR* second, const TCHAR* third)
{
    // One sentence each: a name whose prompt does not load leaves the
    // others; they follow the sentence being heard, one after the other.
    if (XrRouteLayer* route = route_layer())
        for (const TCHAR* name : {first, second, third})
            if (name != nullptr && *name != 0)
                route->play_prompts(name, nullptr, nullptr);
}

bool XrServiceAggregate::is_guidance_busy()
{
    XrRouteLayer* route = route_layer();
    return route != nullptr && route->is_guidance_busy();
}

void XrServiceAggregate::suspend_auto_follow(int centre_ms, int scale_ms)
{
    if (app != nullptr)
        app->suspend_auto_follow(centre_ms, scale_ms);
}

void XrServiceAggregate::show_map_message(const XrString& text, int duration_ms, int kind)
{
    if (app != nullptr)
        app->show_map_message(text, duration_ms, kind);
}

void XrServiceAggregate::show_note(const XrString& text)
{
    if (app != nullptr)
        app->show_banner(text);
}

// Returns 1 when the event is found and 0 otherwise, leaving the outputs unwritten on 0. The
// event's name stands in when it has no text, and details may be null.
int XrServiceAggregate::get_traffic_event_info(int id, std::uint32_t& start, std::uint32_t& end,
                                               XrString& description, XrTrafficService::EventDetails* details) const
{
    auto* traffic = dynamic_cast<XrTrafficService*>(find_service(XrService::TYPE_TRAFFIC));
    XrTrafficService::EventDetails found;
    // The sign is tested before the cast, since a negative id would turn into a large unsigned
    // one.
    if (traffic == nullptr || id < 0 || !traffic->event_details(static_cast<std::uint32_t>(id), found))
        return 0;
    start = found.start_time;
    end = found.end_time;
    description = found.text.is_empty() ? found.name : found.text;
    if (details != nullptr)
        *details = found;
    return 1;
}

// set_route_events counts index up from 0 until this returns false, so a missing traffic service
// simply means no events.
bool XrServiceAggregate::route_event_by_index(int index, std::uint32_t& id, int& start, int& length,
                                              std::uint32_t& delay) const
{
    auto* traffic = dynamic_cast<XrTrafficService*>(find_service(XrService::TYPE_TRAFFIC));
    return traffic != nullptr && traffic->route_event_by_index(index, id, start, length, delay);
}

// Spreads each route event's delay over the roads it covers, in proportion to the metres covered.
// Delays of overlapping events are added up per segment before anything is set, so each road
// receives one total. The old delays are cleared first, even when there is no active route.
void XrServiceAggregate::set_route_events(XrService* /*service*/)
{
    XrRouteLayer* route = route_layer();
    if (route == nullptr)
        return;
    route->clear_traffic_delays();
    XrRouteInstructions* active = route->get_active_route();
    if (active == nullptr)
        return;
    // The segments run from the destination (index 0) back to the start;
    // an event's start and length count from the start.
    const int count = active->segments.items();
    std::vector<std::uint64_t> seconds(static_cast<std::size_t>(count), 0);
    std::uint32_t id = 0, delay = 0;
    int start = 0, length = 0;
    for (int n = 0; route_event_by_index(n, id, start, length, delay); ++n) {
        // Skipping events without a length also keeps the division by length below from dividing
        // by zero.
        if (delay == 0 || length <= 0)
            continue;
        const std::int64_t end = static_cast<std::int64_t>(start) + length;
        std::int64_t before = 0;
        std::uint64_t given = 0;
        int last = -1;
        for (int i = count - 1; i >= 0 && before < end; --i) {
            const int metres = std::max(0, active->segments.get_item_ptr(i)->length);
            // Overlap of the road with the event, both as distances from the start. A road from
            // 200 to 500 and an event from 300 to 900 share 200; zero or less means that they do
            // not meet.
            const std::int64_t overlap = std::min<std::int64_t>(before + metres, end) - std::max<std::int64_t>(before, start);
            before += metres;
            if (overlap <= 0)
                continue;
            // Rounds down. A delay of 100 over a length of 300 gives three roads of 100 each a
            // share of 33, so given ends at 99 and the last road gets the missing 1. The shares
            // cannot add up to more than the delay, so the subtraction below stays at zero or
            // above.
            const std::uint64_t share = static_cast<std::uint64_t>(delay) * static_cast<std::uint64_t>(overlap) /
                                        static_cast<std::uint64_t>(length);
            seconds[static_cast<std::size_t>(i)] += share;
            given += share;
            last = i;
        }
        // What the shares rounded away goes with the event's last road.
        if (last >= 0)
            seconds[static_cast<std::size_t>(last)] += delay - given;
    }
    for (int i = 0; i < count; ++i)
        if (seconds[static_cast<std::size_t>(i)] != 0)
            route->set_traffic_delay(*active->segments.get_item_ptr(i),
                                     XrRouteLayer::packed_traffic_delay(seconds[static_cast<std::size_t>(i)]), nullptr);
}

bool XrServiceAggregate::get_traffic_event_by_distance(int index, const XrPoint& position, std::uint32_t& id,
                                                       std::uint32_t& distance) const
{
    auto* traffic = dynamic_cast<XrTrafficService*>(find_service(XrService::TYPE_TRAFFIC));
    return traffic != nullptr && traffic->event_by_distance(index, position, id, distance);
}
