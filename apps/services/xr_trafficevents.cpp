// The traffic service's events: what a country's data file lists, resolved
// to roads and map points, shown as map objects and road marks, weighed into
// route searches and expired when their end passes.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "apps/services/xr_trafficservice.h"
#include "common/base/xr_singleton.h"
#include "common/geometry/xr_projection.h"
#include "common/map/xr_routelayer.h"

namespace {

// High bit of an edge value, set when the road is meant against its own direction. The remaining
// bits are the road's gid, so 0x80000123 is road 0x123 taken backwards; clear the bit before any
// lookup by gid.
constexpr std::uint32_t AGAINST = 0x80000000u;

} // namespace

// Finds the middle of the box around a record's stored coordinates, in map units. x and y are
// written only on success, so a caller passing an event's own fields keeps what they held when
// nothing could be projected.
bool XrTrafficService::centre_of(const XrTrafficInfoParams& record, int& x, int& y) const
{
    if (projection == nullptr)
        return false;
    bool any = false;
    int min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    // A pair of zeros counts as no coordinate, and a pair the projection refuses is passed over,
    // so one bad point does not spoil the rest.
    for (std::size_t i = 0; i < record.xs.size() && i < record.ys.size(); ++i) {
        if (record.xs[i] == 0 && record.ys[i] == 0)
            continue;
        // Stored as degrees x 100000, signed.
        const double lon = static_cast<std::int32_t>(record.xs[i]) / 100000.0;
        // The cast to a signed 32-bit value comes before the division so that southern latitudes
        // turn out negative: 4294867296 becomes -100000 and then -1.0 degree.
        const double lat = static_cast<std::int32_t>(record.ys[i]) / 100000.0;
        int mx = 0, my = 0;
        if (!projection->to_map(lon, lat, mx, my))
            continue;
        // The first usable point sets all four bounds; starting from the zeros above would stretch
        // the box to the map's origin.
        if (!any) {
            min_x = max_x = mx;
            min_y = max_y = my;
            any = true;
        }
        min_x = std::min(min_x, mx);
        max_x = std::max(max_x, mx);
        min_y = std::min(min_y, my);
        max_y = std::max(max_y, my);
    }
    if (!any)
        return false;
    // The sum is made in 64 bits because two large coordinates can exceed an int: 2000000000 and
    // 2100000000 add up to 4100000000, whose half, 2050000000, fits again.
    x = static_cast<int>((static_cast<std::int64_t>(min_x) + max_x) / 2);
    y = static_cast<int>((static_cast<std::int64_t>(min_y) + max_y) / 2);
    return true;
}

// Takes the event's map object away and then destroys the event; an unknown id does nothing. The
// id stays in country.ids, which is why loops over ids look each one up in events. It erases from
// the map, so callers collect ids first and do not call it while iterating over events.
void XrTrafficService::remove_event(Country& country, std::uint32_t id)
{
    auto it = country.events.find(id);
    if (it == country.events.end())
        return;
    if (helper != nullptr)
        helper->remove_event_object(this, id);
    country.events.erase(it);
}

void XrTrafficService::remove_country_events(Country& country)
{
    if (helper != nullptr)
        for (const auto& [id, event] : country.events)
            helper->remove_event_object(this, id);
    country.events.clear();
    country.ids.clear();
    country.fresh.clear();
    country.expired = 0;
}

// Brings the country's events in line with its file and returns how many are new, or 0 when a
// listed record cannot be read. Events with an unchanged revision are moved over with their roads
// and position, so only new or changed ones go through location again. The ids left in fresh are
// for refresh_icons, which clears them.
int XrTrafficService::rebuild_events(Country& country, std::int64_t now, bool* near_dropped)
{
    // Set before anything else so that the early return below also leaves a defined answer.
    if (near_dropped != nullptr)
        *near_dropped = false;
    // The file's list now, in index order (ascending ids).
    std::vector<XrTrafficInfoEvent> listed;
    const int count = country.file->get_event_count();
    listed.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        XrTrafficInfoEvent e;
        if (country.file->get_event(i, e.event_id, e.revision))
            listed.push_back(e);
    }
    // Gone or changed: their objects go with them.
    std::unordered_map<std::uint32_t, std::uint8_t> revision_now;
    for (const XrTrafficInfoEvent& e : listed)
        revision_now[e.event_id] = e.revision;
    // Collected first, because remove_event erases from the map this loop walks.
    std::vector<std::uint32_t> removed;
    for (const auto& [id, event] : country.events) {
        auto it = revision_now.find(id);
        if (it == revision_now.end() || it->second != event->revision)
            removed.push_back(id);
    }
    for (std::uint32_t id : removed) {
        // One that went from beside the route ahead may open a better way.
        auto it = country.events.find(id);
        // The position has to be read before remove_event destroys the event.
        if (near_dropped != nullptr && it != country.events.end() && !is_route_event(id) &&
            near_route(XrPoint(it->second->x, it->second->y)))
            *near_dropped = true;
        remove_event(country, id);
    }

    // From here ids holds everything the file lists, also events that have ended and get no entry
    // in events.
    country.ids = std::move(listed);
    country.fresh.clear();
    // Counted anew below, since ended events are still in the file's list and would otherwise be
    // counted twice.
    country.expired = 0;
    int extents = 0, points = 0, locations = 0;
    std::unordered_map<std::uint32_t, std::unique_ptr<Event>> kept;
    for (const XrTrafficInfoEvent& e : country.ids) {
        auto old = country.events.find(e.event_id);
        // Whatever is still in the old map has the listed revision, as the others were removed
        // above.
        if (old != country.events.end()) {
            kept.emplace(e.event_id, std::move(old->second));
            continue;
        }
        const XrTrafficInfoParams* record = country.file->get_record(e.event_id, false);
        if (record == nullptr) {
            // An index that lists what cannot be read: nothing of it is kept,
            // neither the events moved over so far nor those still to come.
            for (auto& [id, event] : kept)
                if (helper != nullptr)
                    helper->remove_event_object(this, id);
            remove_country_events(country);
            return 0;
        }
        // An end of 0 means no known end. The comparison is strict: an event ending at 1000 is
        // kept at 1000 and counted as expired at 1001.
        if (record->end_time != 0 && static_cast<std::int64_t>(record->end_time) < now) {
            ++country.expired;
            continue;
        }
        // Two or more codes describe a stretch and one code a point; a record without codes adds
        // to neither. Records with 3, 1 and 0 codes announce 2 locations to the resolution.
        const int n = static_cast<int>(record->tmc_codes.size());
        locations += n;
        if (n >= 2)
            ++extents;
        else if (n == 1)
            ++points;
        country.fresh.insert(e.event_id);
    }
    // Fresh events are not in the map yet; resolve_fresh adds them.
    country.events = std::move(kept);
    // Has to precede resolve_fresh, which hands the single events to the resolution begun here.
    if (helper != nullptr && !country.fresh.empty())
        helper->begin_tmc_resolution(extents + points);
    (void)locations;
    resolve_fresh(country);
    return static_cast<int>(country.fresh.size());
}

// Creates an Event for each fresh id and locates it, through TMC codes or stored coordinates. All
// TMC events are handed over first, resolved in one go, and the resulting segments are then
// matched back to their events. It leaves fresh as it is.
void XrTrafficService::resolve_fresh(Country& country)
{
    if (country.fresh.empty())
        return;
    // Running numbers of the events given to the TMC resolution.
    std::vector<std::uint32_t> numbered;
    for (const XrTrafficInfoEvent& e : country.ids) {
        if (country.fresh.count(e.event_id) == 0)
            continue;
        const XrTrafficInfoParams* record = country.file->get_record(e.event_id, false);
        if (record == nullptr)
            continue;
        auto event = std::make_unique<Event>();
        event->revision = e.revision;
        event->end_time = record->end_time;
        event->start_time = record->start_time;
        // TMC codes take precedence when the record has them and there is a helper. Otherwise a
        // record that also has bit 2 set is placed by its coordinates, and one without it starts
        // with no position.
        if ((record->flags & 1) != 0 && !record->tmc_codes.empty() && helper != nullptr) {
            // The number is the event's place in numbered, which leads from a segment back to the
            // id: the third event added gets 2, and numbered[2] is its id.
            const int number = static_cast<int>(numbered.size());
            numbered.push_back(e.event_id);
            int x = 0, y = 0;
            // Only a single code yields a position here; a stretch gets its position from its
            // segments below.
            if (helper->add_tmc_event(record->tmc_table, record->tmc_codes.data(),
                                      static_cast<int>(record->tmc_codes.size()), number, x, y) &&
                record->tmc_codes.size() == 1) {
                event->x = x;
                event->y = y;
            }
        } else if ((record->flags & 2) != 0) {
            centre_of(*record, event->x, event->y);
        }
        country.events[e.event_id] = std::move(event);
    }
    if (helper == nullptr || numbered.empty())
        return;
    // Needs all events added before it, and the segments read below exist only after it.
    helper->resolve_tmc_events();
    for (const XrTmcSegment& segment : helper->get_tmc_segments()) {
        // A segment number outside the list belongs to none of these events and would index past
        // its end.
        if (segment.event < 0 || static_cast<std::size_t>(segment.event) >= numbered.size())
            continue;
        auto it = country.events.find(numbered[static_cast<std::size_t>(segment.event)]);
        if (it == country.events.end())
            continue;
        Event& event = *it->second;
        // Several segments can name the same road. Each edge is kept once, because
        // compute_penalties passes the number of edges on; the two directions of a road differ in
        // the high bit and count as two.
        for (unsigned int edge : segment.edges)
            if (std::find(event.edges.begin(), event.edges.end(), edge) == event.edges.end())
                event.edges.push_back(edge);
        // The first located segment places the event. Later ones, and a position already found
        // from a single code, do not move it, as 0, 0 stands for not placed.
        if (segment.located && event.x == 0 && event.y == 0) {
            event.x = segment.x;
            event.y = segment.y;
        }
    }
}

// Works out each event's penalty code from its record and its number of roads, so it has to run
// after the roads are resolved.
void XrTrafficService::compute_penalties(Country& country)
{
    for (auto& [id, event] : country.events) {
        const XrTrafficInfoParams* record = country.file->get_record(id, false);
        // Reset first: without a readable record or a penalty table the code stays 0, and
        // route_request then leaves the event out.
        event->penalty_code = 0;
        event->fades = false;
        if (record != nullptr && country.penalty != nullptr)
            event->penalty_code =
                country.penalty->event_penalty(*record, static_cast<int>(event->edges.size()), event->fades);
    }
}

// Puts the events on the map as objects, either all of them or only those still in fresh. Fresh is
// emptied at the end, so a second call for fresh events adds nothing until the next rebuild.
void XrTrafficService::refresh_icons(Country& country, bool only_fresh)
{
    if (helper == nullptr)
        return;
    XrTrafficStrings* texts = get_strings();
    for (const XrTrafficInfoEvent& e : country.ids) {
        auto it = country.events.find(e.event_id);
        if (it == country.events.end() || (only_fresh && country.fresh.count(e.event_id) == 0))
            continue;
        Event& event = *it->second;
        const XrTrafficInfoParams* record = country.file->get_record(e.event_id, false);
        if (record == nullptr)
            continue;
        const int category = XrTrafficStrings::event_category(*record, country.penalty);
        XrString text;
        // The text comes from the first event code alone, or from code 0 when the record has none.
        XrTrafficStrings::event_text(texts, record->event_codes.empty() ? 0 : record->event_codes[0],
                                     category, text);
        // Coordinates stand in for roads that did not resolve, except for
        // the two countries whose coordinates are unreliable beside others.
        if (event.edges.empty() && event.x == 0 && event.y == 0 &&
            !(countries.size() > 1 && (country.code == XrString(L"DEU") || country.code == XrString(L"ITA"))))
            centre_of(*record, event.x, event.y);
        // An event still at 0, 0 has no known place and gets no object.
        if (event.x != 0 || event.y != 0)
            helper->add_event_object(this, e.event_id, event.x, event.y, category, text);
    }
    country.fresh.clear();
}

// Marks the roads of all events anew and returns true when a road not marked before belongs to an
// event that is not on the route. The set of marked roads is kept for the next pass to compare
// with.
bool XrTrafficService::rebuild_marks()
{
    if (helper == nullptr)
        return false;
    // A road counts as newly marked when the last pass left it unmarked.
    const std::unordered_set<std::uint32_t> before = std::move(marked_roads);
    // A set that was moved from has unspecified content, so it is emptied explicitly.
    marked_roads.clear();
    bool off_route = false;
    // An upper bound for the reservation: events skipped below for want of a class are counted
    // too.
    int total = 0;
    for (const auto& country : countries)
        for (const auto& [id, event] : country->events)
            total += static_cast<int>(event->edges.size());
    helper->reserve_road_marks(total);
    // Walking ids instead of the map marks the roads in the order of the file's list.
    for (const auto& country : countries)
        for (const XrTrafficInfoEvent& e : country->ids) {
            auto it = country->events.find(e.event_id);
            if (it == country->events.end() || it->second->edges.empty())
                continue;
            const XrTrafficInfoParams* record = country->file->get_record(e.event_id, false);
            if (record == nullptr)
                continue;
            const int cls = country->penalty != nullptr ? country->penalty->event_class(*record)
                                                        : XrTrafficPenalty::NO_CLASS;
            // An event without a class leaves no mark; without a penalty table that holds for the
            // whole country.
            if (cls == XrTrafficPenalty::NO_CLASS)
                continue;
            const bool on_route = is_route_event(e.event_id);
            for (std::uint32_t edge : it->second->edges) {
                const std::uint32_t gid = edge & ~AGAINST;
                // mark_road stands first in the condition so that it runs for each edge, whatever
                // the other tests say. The comparison is with before, not marked_roads, so a road
                // that an earlier event marked in this same pass still counts as new.
                if (helper->mark_road(gid, (edge & AGAINST) == 0, cls) && before.count(gid) == 0 && !on_route)
                    off_route = true;
                marked_roads.insert(gid);
            }
        }
    return off_route;
}

// Drops events whose end has passed, going by the end time copied into each Event, so the data
// file is not read.
void XrTrafficService::expire_events(std::int64_t now)
{
    bool any = false;
    for (const auto& country : countries) {
        // Gathered first, because remove_event changes the map being walked.
        std::vector<std::uint32_t> ended;
        for (const auto& [id, event] : country->events)
            if (event->end_time != 0 && static_cast<std::int64_t>(event->end_time) < now)
                ended.push_back(id);
        for (std::uint32_t id : ended) {
            // The roads have to be unmarked before remove_event destroys the list that names them.
            for (std::uint32_t edge : country->events[id]->edges) {
                if (helper != nullptr)
                    helper->unmark_road(edge & ~AGAINST);
                marked_roads.erase(edge & ~AGAINST);
            }
            remove_event(*country, id);
            // The file still lists the event, and count_events subtracts this number from the
            // file's count.
            ++country->expired;
            any = true;
            // The list by distance still holds the removed id and has to be built again.
            by_distance_valid = false;
        }
    }
    if (any) {
        // Once for all countries, after the last removal, so that the route's events are computed
        // from what is left.
        compute_route_events();
        if (helper != nullptr)
            helper->redraw_map();
    }
}

// Counts the current events of one country, or with a null code sums over the map's countries by
// calling itself for each. A file listing 12 events of which 3 have expired gives 9.
int XrTrafficService::count_events(const XrString* code)
{
    if (code == nullptr) {
        // Every country the map lists.
        int total = 0;
        const int count = helper != nullptr ? helper->get_country_count() : 0;
        for (int i = 0; i < count; ++i) {
            XrString listed;
            helper->get_country_name(i, listed);
            if (is_file_code(listed))
                total += count_events(&listed);
        }
        return total;
    }
    // The records the country's file lists, less those whose end passed.
    if (!is_file_code(*code))
        return 0;
    // A file object of its own, without a penalty table, so a country that is not loaded can be
    // counted and the weights of a loaded one stay untouched.
    XrTrafficInfoFile file(data_path(*code), nullptr);
    int events = file.get_event_count();
    if (const Country* country = find_country(*code))
        events -= country->expired;
    // The file may by now list fewer events than were counted as expired, or be unreadable and
    // list none; the result does not go below 0.
    return std::max(0, events);
}

// Says in percent how much of an event's penalty applies at this place and time. An event without
// an end counts in full, even without a penalty table.
int XrTrafficService::event_weight(const Country& country, const Event& event, const XrPoint& at, std::int64_t now)
{
    if (event.end_time == 0)
        return 100;
    if (country.penalty == nullptr)
        return 0;
    const double distance = XrPoint(event.x, event.y).distance(at);
    const int w = country.penalty->weight(event.fades, distance, event.start_time, event.end_time, now);
    if (w == 0)
        return 0;
    // A code of -1 is a closed road, which is not partly closed: any weight above 0 becomes 100,
    // while 0 still drops it.
    return event.penalty_code == -1 ? 100 : w;
}

// Adds the penalties of all relevant events to a route search about to run and records which codes
// it was given. route_event later takes that record over for the route shown.
bool XrTrafficService::route_request(XrDijkstraPath2* search, const XrPoint& start, const XrPoint& /*end*/)
{
    XrAppSettingsProvider* settings = app_settings();
    routing_option = settings != nullptr && settings->get_routing_option();
    // Emptied before the early return, so a search run without traffic is not credited with the
    // penalties of the one before.
    searched_penalties.clear();
    if (!enabled || helper == nullptr || !routing_option)
        return false;
    XrPoint at;
    // Without a position the distances are measured from the start of the route.
    if (!helper->get_position(at))
        at = start;
    const std::int64_t now = current_time();
    for (const auto& country : countries) {
        if (country->penalty == nullptr)
            continue;
        for (const auto& [id, event] : country->events) {
            if (event->penalty_code == 0 || event->edges.empty())
                continue;
            const int w = event_weight(*country, *event, at, now);
            if (w == 0)
                continue;
            // A closure is passed on as -1, since scaling it would lose it: -1 * 40 / 100 is 0.
            // Other codes are scaled, so code 50 at weight 40 gives 20.
            const int penalty = event->penalty_code == -1
                                    ? -1
                                    : static_cast<int>(static_cast<std::int64_t>(w) * event->penalty_code / 100);
            for (std::uint32_t edge : event->edges)
                helper->add_edge_penalty(search, edge & ~AGAINST, penalty);
            // The unscaled code is recorded. route_traffic reports unscaled codes as well, so a
            // weight that shifts with time or distance does not look like new traffic to
            // reroute_decision.
            searched_penalties[id] = event->penalty_code;
        }
    }
    return false;
}

// Asks for a new route, outright when forced and otherwise as a reconsideration. The helper is
// used unchecked, so callers make sure that there is one.
void XrTrafficService::reroute(bool forced)
{
    // Set before the helper is asked, so that it already stands when route_event reports the
    // outcome.
    reroute_pending = true;
    if (forced)
        helper->update_route_edge_set(true);
    else
        helper->reconsider_route();
}

// Reacts to changed traffic. A forced call asks for a new route at once, without looking at the
// routing setting; any other call leaves the choice to a short timer.
void XrTrafficService::reroute_check(bool force)
{
    if (helper == nullptr)
        return;
    if (!force) {
        // The events on the route now, and the warning of the next one at
        // once: a jam found ahead is warned of before the route is searched
        // again, and also when the route is kept.
        compute_route_events();
        route_warning_check(0, 0);
    }
    int driven = 0, total = 0;
    if (!helper->get_route_lengths(driven, total))
        return;
    if (force) {
        reroute(true);
        return;
    }
    XrAppSettingsProvider* settings = app_settings();
    if (settings != nullptr && settings->get_routing_option()) {
        // An earlier timer is dropped first, so several changes in quick succession restart the
        // delay.
        disarm(TIMER_REROUTE);
        arm(TIMER_REROUTE, 0, REROUTE_DELAY_MS);
    }
}

// Decides from its arguments alone. With 5000 driven, an event ending at 4000 is behind and
// ignored; one ending at 6000 with code 30 asks for a new route if the search weighed it as 20 or
// not at all, but not if it weighed 30.
bool XrTrafficService::reroute_decision(bool lengths, int driven, int total, const std::vector<RouteTraffic>& events)
{
    // Without a route there is none to replace.
    if (!lengths || total == 0)
        return false;
    // What the search of the route shown weighed is in the route already:
    // only traffic ahead that it did not weigh, or weighed otherwise, can
    // make another route better.
    for (const RouteTraffic& e : events)
        if (e.end > driven && e.penalty != 0 && (!e.searched || e.searched_penalty != e.penalty))
            return true;
    return false;
}

// Describes the events on the route for reroute_decision: where each ends, what it costs now and
// what the search of the route shown was told.
std::vector<XrTrafficService::RouteTraffic> XrTrafficService::route_traffic()
{
    std::vector<RouteTraffic> out;
    XrPoint at;
    // A position of 0, 0 is taken as none.
    const bool located = helper != nullptr && helper->get_position(at) && (at.x != 0 || at.y != 0);
    const std::int64_t now = current_time();
    for (const RouteEvent& entry : route_events) {
        const Event* event = nullptr;
        // The stored pointer is only compared with the countries now loaded and is used after a
        // match, so an entry whose country or event has gone is passed over.
        const Country* country = entry.country;
        for (const auto& c : countries)
            if (c.get() == country) {
                auto it = c->events.find(entry.id);
                event = it != c->events.end() ? it->second.get() : nullptr;
            }
        if (event == nullptr)
            continue;
        RouteTraffic t;
        t.end = entry.start + entry.length;
        // Without a position the event counts in full instead of dropping out.
        const int weight = located ? event_weight(*country, *event, at, now) : 100;
        t.penalty = weight != 0 ? event->penalty_code : 0;
        // Looked up in route_penalties, which belongs to the route shown, and not in
        // searched_penalties, which a newer search may have refilled.
        auto known = route_penalties.find(entry.id);
        t.searched = known != route_penalties.end();
        t.searched_penalty = t.searched ? known->second : 0;
        out.push_back(t);
    }
    return out;
}

// Sums the delay that traffic causes on the route's segments from index first down to 0, or
// returns ROAD_CLOSED as soon as one of those roads is closed.
std::int64_t XrTrafficService::route_traffic_delay(const XrRouteInstructions& route, int first)
{
    if (!enabled || first < 0)
        return 0;
    std::unordered_map<std::uint32_t, const XrRouteSegment*> on_route;
    // The clamp keeps first within the list, and an empty list starts at -1 and skips the loop. If
    // a road occurs twice, emplace keeps the segment with the higher index.
    for (int i = std::min(first, route.segments.items() - 1); i >= 0; --i) {
        const XrRouteSegment* s = route.segments.get_item_ptr(i);
        on_route.emplace(static_cast<std::uint32_t>(s->gid) & ~AGAINST, s);
    }
    XrPoint at;
    const bool located = helper != nullptr && helper->get_position(at) && (at.x != 0 || at.y != 0);
    const std::int64_t now = current_time();
    std::int64_t seconds = 0;
    for (const auto& country : countries)
        for (const auto& [id, event] : country->events) {
            if (event->penalty_code == 0 || event->edges.empty())
                continue;
            const int weight = located ? event_weight(*country, *event, at, now) : 100;
            if (weight == 0)
                continue;
            std::int64_t delay = 0;
            for (std::uint32_t edge : event->edges) {
                auto it = on_route.find(edge & ~AGAINST);
                if (it == on_route.end())
                    continue;
                if (event->penalty_code == -1)
                    return XrRouteServices::ROAD_CLOSED;
                delay += XrRouteLayer::segment_traffic_delay(*it->second, static_cast<std::uint32_t>(event->penalty_code));
            }
            // A delay of 300 at weight 40 adds 120.
            seconds += delay * weight / 100;
        }
    return seconds;
}

// Compares the traffic on the route with what its search weighed and asks for a reconsideration if
// they differ. Otherwise, as long as there is a route, it arms the next check, since weights
// change with time and position.
void XrTrafficService::decide_reroute()
{
    if (helper == nullptr)
        return;
    int driven = 0, total = 0;
    const bool lengths = helper->get_route_lengths(driven, total);
    if (reroute_decision(lengths, driven, total, route_traffic())) {
        std::fprintf(stderr, "kestrova-navigator: traffic on the route asks for another route\n");
        reroute(false);
    }
    else if (lengths && total != 0)
        arm(TIMER_REROUTE, REROUTE_RECHECK_SECONDS);
}

// Takes note of a route change, or of a route kept after a search.
void XrTrafficService::route_event(XrRouteChange why)
{
    if (!enabled || helper == nullptr)
        return;
    // Traffic's own answer is announced when its new route leaves the
    // roads recorded before; the route of a plan or of the driver's
    // departure is none of traffic's doing.
    if (why == XrRouteChange::Traffic) {
        if (reroute_pending && !helper->route_edges_in_set())
            helper->play_prompts(L"tf_reroute.wav", nullptr, nullptr);
        // Cleared whether or not the prompt was played, so one request is announced at most once.
        reroute_pending = false;
    }
    // The route shown weighed what its search was given (also a route kept:
    // the search found nothing better with it).
    route_penalties = searched_penalties;
    compute_route_events();
}

// Fills in the details of one event from the first country that has it and can read its record. On
// false, out is left as it was.
bool XrTrafficService::event_details(std::uint32_t id, EventDetails& out)
{
    if (!enabled)
        return false;
    XrTrafficStrings* texts = get_strings();
    for (const auto& country : countries) {
        auto it = country->events.find(id);
        if (it == country->events.end() || !country->file)
            continue;
        // Asks for the name too, which the other readers of records in this service do without.
        const XrTrafficInfoParams* record = country->file->get_record(id, true);
        if (record == nullptr)
            continue;
        // Reset so that text or place names from an earlier call do not remain when this event has
        // none.
        out = EventDetails();
        out.category = XrTrafficStrings::event_category(*record, country->penalty);
        if (!record->event_codes.empty())
            XrTrafficStrings::event_text(texts, record->event_codes[0], out.category, out.text);
        out.name = record->name;
        out.centre = XrPoint(it->second->x, it->second->y);
        if (helper != nullptr) {
            XrString country_there;
            helper->get_location_details(out.centre, out.street, out.city, country_there);
        }
        out.end_time = record->end_time;
        out.start_time = record->start_time;
        return true;
    }
    return false;
}

// Gives the event at a place in the list ordered by distance, starting with index 0. The sorted
// list is kept between calls, so stepping through the indexes from one position sorts only once.
bool XrTrafficService::event_by_distance(int index, const XrPoint& position, std::uint32_t& id,
                                         std::uint32_t& distance)
{
    if (!enabled)
        return false;
    // Any change of position, however small, makes the list stale.
    if (by_distance_valid && !(by_distance_at == position))
        by_distance_valid = false;
    if (!by_distance_valid) {
        by_distance.clear();
        const bool known = position.x != 0 || position.y != 0;
        for (const auto& country : countries)
            for (const XrTrafficInfoEvent& e : country->ids) {
                auto it = country->events.find(e.event_id);
                if (it == country->events.end())
                    continue;
                const Event& event = *it->second;
                const bool located = event.x != 0 || event.y != 0;
                // An event without a place gets distance 0 and so comes before those with one.
                const std::uint32_t d =
                    known && located ? static_cast<std::uint32_t>(XrPoint(event.x, event.y).distance(position)) : 0;
                by_distance.push_back({d, e.event_id});
            }
        // Stable, so events equally far away keep the file's order. Without a known position that
        // order is used as it is.
        if (known)
            std::stable_sort(by_distance.begin(), by_distance.end(),
                             [](const EventDistance& a, const EventDistance& b) { return a.distance < b.distance; });
        by_distance_at = position;
        by_distance_valid = true;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= by_distance.size())
        return false;
    id = by_distance[static_cast<std::size_t>(index)].id;
    distance = by_distance[static_cast<std::size_t>(index)].distance;
    return true;
}
