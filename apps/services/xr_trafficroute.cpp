// The traffic service along the current route: the events that lie on it,
// the warnings of the next one by distance and of the one being driven
// through, and what is drawn over the map: the route's traffic strip and the
// status icon.
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "apps/services/xr_trafficservice.h"
#include "common/corvanel_core/interfaces/xr_mapviewprovider.h"
#include "common/map/xr_mapview.h"
#include "common/map/xr_trafficlayout.h"
#include "common/map/xr_trafficstate.h"
#include "common/misc/xr_path_resolver.h"

namespace {

// Half the width of the strip's marker at the vehicle's end, before scaling.
constexpr int MARKER_HALF = 4;
// The inside event's icon blinks at this period (ms).
constexpr std::uint32_t BLINK_MS = 400;

} // namespace

// Map drawing drives the warnings: each draw, flat or 3D, checks the route events against the
// length driven so far. Nothing is painted here; the strip and the status icon follow in
// post_draw.
bool XrTrafficService::OverlayLayer::draw(XrDCHandleRec*, XrMapView*)
{
    owner->route_warning_check(0, 0);
    return true;
}

bool XrTrafficService::OverlayLayer::draw_3d(XrDCHandleRec*, XrMapView*)
{
    owner->route_warning_check(0, 0);
    return true;
}

int XrTrafficService::OverlayLayer::post_draw(XrDCHandleRec* dc, XrMapView* view)
{
    return owner->draw_overlay(dc, view);
}

// The layer stays part of the service, so a caller must not delete it.
XrLayer* XrTrafficService::get_layer(int*) { return &overlay; }

XrTrafficStrings* XrTrafficService::get_strings()
{
    // Tried again while missing: the card may be prepared later.
    if (!strings)
        strings = XrTrafficStrings::load();
    return strings.get();
}

// Drops the route's events. The order matters: records handed to the helper point into
// route_flags, so the helper resets its warnings before the flags are destroyed. It is given the
// service again last, when the list is already empty.
void XrTrafficService::clear_route_events()
{
    route_events.clear();
    if (!route_flags.empty() || ahead_shown || inside_shown) {
        if (helper != nullptr)
            helper->reset_route_warnings();
        ahead_shown = inside_shown = false;
    }
    route_flags.clear();
    warning_level = 0;
    if (helper != nullptr)
        helper->set_route_events(this);
}

// The index counts only entries whose event some country still holds, so it is not a position in
// route_events: if the first of three entries is no longer resolved, index 0 yields the second.
// When nothing matches, the out parameters keep their values.
bool XrTrafficService::route_event_by_index(int index, std::uint32_t& id, int& start, int& length,
                                            std::uint32_t& delay) const
{
    int seen = 0;
    for (const RouteEvent& entry : route_events) {
        // Only events still resolved in some country count.
        bool resolved = false;
        for (const auto& country : countries)
            resolved = resolved || country->events.count(entry.id) != 0;
        if (!resolved)
            continue;
        if (seen++ == index) {
            id = entry.id;
            start = entry.start;
            length = entry.length;
            delay = entry.delay;
            return true;
        }
    }
    return false;
}

bool XrTrafficService::is_route_event(std::uint32_t id) const
{
    for (const RouteEvent& entry : route_events)
        if (entry.id == id)
            return true;
    return false;
}

// Estimates from straight distances whether a point lies towards the next waypoint, without
// looking at the route's geometry; the route lengths only prove that there is a route. With the
// waypoint 10 km away the limit is 15 km: a point 6 km from the car and 8 km from the waypoint
// passes (14), one 6 km and 10 km away does not (16).
bool XrTrafficService::near_route(const XrPoint& point)
{
    XrPoint at, next;
    int driven = 0, total = 0;
    if (helper == nullptr || !helper->get_route_lengths(driven, total) || !helper->get_position(at) ||
        !helper->get_next_waypoint(next))
        return false;
    const double to_next = at.distance(next), to_point = at.distance(point);
    return to_point <= 1.5 * to_next && to_point + next.distance(point) <= 1.5 * to_next;
}

bool XrTrafficService::position_country(XrString& code)
{
    XrPoint at;
    XrString street, city;
    return helper != nullptr && helper->get_position(at) && helper->get_location_details(at, street, city, code) &&
           !code.is_empty();
}

// Builds the new event list aside, fills in what the warnings show, carries over the flags and
// only then replaces the old list. When the service is disabled or there is no route, the new list
// is empty, so the same path clears the old events. Entries keep plain pointers to their country
// and flags, so the list must be recomputed or cleared before a country is removed.
bool XrTrafficService::compute_route_events()
{
    std::vector<RouteEvent> found;
    int driven = 0, total = 0;
    if (enabled && helper != nullptr && helper->get_route_lengths(driven, total) && total != 0) {
        XrPoint at;
        const bool located = helper->get_position(at) && (at.x != 0 || at.y != 0);
        const std::int64_t now = std::time(nullptr);
        for (const auto& country : countries)
            for (const XrTrafficInfoEvent& listed : country->ids) {
                auto it = country->events.find(listed.event_id);
                if (it == country->events.end() || it->second->edges.empty())
                    continue;
                const Event& event = *it->second;
                // Without a usable position no distance can be weighed, so the full delay counts.
                const int weight = located ? event_weight(*country, event, at, now) : 100;
                // An event may meet the route more than once: k asks for match after match until
                // the helper reports no more, and each match with a valid start becomes an entry
                // of its own.
                for (int k = 0;; ++k) {
                    int start = -1, end = -1, delay = 0;
                    if (!helper->match_event_on_route(k, event.edges, event.penalty_code, start, end, delay))
                        break;
                    if (start < 0)
                        continue;
                    RouteEvent entry;
                    entry.id = listed.event_id;
                    entry.start = start;
                    entry.length = end - start;
                    entry.country = country.get();
                    // A delay of 600 at weight 50 is stored as 300.
                    entry.delay = static_cast<std::uint32_t>(delay) * static_cast<std::uint32_t>(weight) / 100u;
                    found.push_back(entry);
                }
            }
        // route_warning_check and draw_strip rely on this ascending order. Entries with equal
        // starts keep the order of the countries and their lists.
        std::stable_sort(found.begin(), found.end(),
                         [](const RouteEvent& a, const RouteEvent& b) { return a.start < b.start; });
    }
    // What the warnings show is read once here, not at every draw.
    for (RouteEvent& entry : found) {
        // The record belongs to the file's cache, so the category and name go into the entry
        // before release_record. An entry whose record cannot be had stays on the route without
        // them.
        const XrTrafficInfoParams* record = entry.country->file->get_record(entry.id, true);
        if (record == nullptr)
            continue;
        entry.category = XrTrafficStrings::event_category(*record, entry.country->penalty);
        entry.name = record->name;
        if (entry.name.is_empty())
            XrTrafficStrings::event_text(get_strings(), record->event_codes.empty() ? 0 : record->event_codes[0],
                                         entry.category, entry.name);
        entry.country->file->release_record(entry.id);
    }
    // The flags of events that stay on the route are kept; the others go,
    // with whatever the route layer shows that points at them.
    std::unordered_map<std::uint32_t, std::unique_ptr<RouteFlags>> kept;
    for (RouteEvent& entry : found) {
        // Entries of the same event share one RouteFlags. Each is allocated on its own, so
        // entry.flags stays valid when kept grows and when it is moved into route_flags.
        auto it = kept.find(entry.id);
        if (it == kept.end()) {
            auto old = route_flags.find(entry.id);
            std::unique_ptr<RouteFlags> flags =
                old != route_flags.end() ? std::move(old->second) : std::make_unique<RouteFlags>();
            if (old != route_flags.end())
                route_flags.erase(old);
            it = kept.emplace(entry.id, std::move(flags)).first;
        }
        entry.flags = it->second.get();
    }
    // What is left in route_flags belongs to events that are off the route. The helper must let go
    // of them before the assignment below frees them.
    if (!route_flags.empty() && helper != nullptr) {
        helper->reset_route_warnings();
        ahead_shown = inside_shown = false;
    }
    route_flags = std::move(kept);
    route_events = std::move(found);
    if (route_events.empty())
        warning_level = 0;
    if (helper != nullptr)
        helper->set_route_events(this);
    return !route_events.empty();
}

// Finds the nearest event ahead and the first one the car is inside, and reports each to the
// helper. The two are independent, so both can be shown at once. A null record withdraws a warning
// and is sent only if one was shown before.
int XrTrafficService::route_warning_check(int value_a, int value_b)
{
    if (!enabled || helper == nullptr)
        return 1;
    int driven = 0, total = 0;
    if (!helper->get_route_lengths(driven, total))
        return 1;
    const RouteEvent* next = nullptr;
    const RouteEvent* inside = nullptr;
    for (RouteEvent& entry : route_events) {
        entry.flags->current = false;
        // The list is sorted by start, so the first entry beyond the driven length is the nearest.
        // An event covers its start but not its end: start 1000 and length 500 is inside from 1000
        // to 1499.
        if (next == nullptr && entry.start > driven)
            next = &entry;
        if (inside == nullptr && entry.start <= driven && driven < entry.start + entry.length)
            inside = &entry;
    }
    if (next != nullptr && next->start - driven <= WARNING_RANGE) {
        const int ahead = next->start - driven;
        XrTrafficARecord record;
        record.present = true;
        record.icon_kind = next->category;
        record.distance = ahead;
        record.text = next->name;
        record.delay = static_cast<int>(next->delay);
        record.length = next->length;
        record.sound = XrString(XrTrafficStrings::category_sound(next->category));
        record.fallback_sound = XrString(L"tf_warning.wav");
        // These pointers lead into the event's flags, not into the local record, so an
        // announcement is remembered across draws and recomputed lists while the event stays on
        // the route.
        record.played = &next->flags->announced;
        record.shown = &next->flags->current;
        record.id = static_cast<int>(next->id);
        helper->warn_event_ahead(value_a, value_b, &record);
        ahead_shown = true;
        // Attention is asked for only when the level rises: at 2500 ahead (level 1) and again at
        // 500 (level 2), but not on the draws between. A drop is stored silently, so a later rise
        // asks again.
        const int level = ahead < 501 ? 2 : ahead < 2501 ? 1 : 0;
        if (level > warning_level)
            helper->ask_attention();
        warning_level = level;
    } else {
        warning_level = 0;
        if (ahead_shown)
            helper->warn_event_ahead(value_a, value_b, nullptr);
        ahead_shown = false;
    }
    if (inside != nullptr) {
        XrTrafficCRecord record;
        record.present = true;
        record.icon_kind = inside->category;
        record.text = inside->name;
        record.distance = inside->start + inside->length - driven;
        record.id = static_cast<int>(inside->id);
        record.shown = &inside->flags->current;
        helper->report_inside_event(value_a, value_b, &record);
        inside_shown = true;
    } else if (inside_shown) {
        helper->report_inside_event(value_a, value_b, nullptr);
        inside_shown = false;
    }
    return 1;
}

int XrTrafficService::status_icon_index() const
{
    if (countries.empty())
        return 2;
    switch (status) {
    case STATUS_CURRENT:
        return 0;
    case STATUS_OLD:
        return 1;
    default:
        return 2;
    }
}

// Maps a place on the route to pixels above the strip's lower end. With 10000 driven, a window end
// of 30000 and height 200, a start of 15000 gives 5000 * 200 / 20000 = 50. Starts already passed
// give 0, those beyond the window the full height. 64-bit arithmetic keeps the product from
// overflowing.
int XrTrafficService::strip_offset(int start, int driven, int window_end, int height)
{
    const std::int64_t window = static_cast<std::int64_t>(window_end) - driven;
    if (window <= 0 || height <= 0)
        return 0;
    const std::int64_t ahead = std::clamp<std::int64_t>(static_cast<std::int64_t>(start) - driven, 0, window);
    return static_cast<int>(ahead * height / window);
}

void XrTrafficService::make_tools()
{
    // Pens and brush are created at the first draw and reused by the later ones.
    if (tools_made)
        return;
    tools_made = true;
    strip_pen_wide = XrGDI::create_pen(XrGDI::PenSolid, 4, 64, 64, 64);
    strip_pen_green = XrGDI::create_pen(XrGDI::PenSolid, 2, 0, 192, 0);
    strip_pen_thin = XrGDI::create_pen(XrGDI::PenSolid, 1, 64, 64, 64);
    strip_brush = XrGDI::create_brush(XrGDI::BrushSolid, 0, 192, 0);
}

int XrTrafficService::draw_overlay(XrDCHandleRec* dc, XrMapView* view)
{
    if (!enabled || helper == nullptr || dc == nullptr || view == nullptr)
        return 1;
    int panel_top = 0, band = 0;
    if (!helper->get_route_panel(panel_top, band))
        return 1;
    double scale = 1.0;
    if (XrMapViewProvider* views = XrMapViewProvider::get_instance())
        scale = views->get_scale_factor();
    const int margin = static_cast<int>(2 * scale);
    XrRectangle map = view->get_visible_rect();
    // An empty visible rectangle would leave no room to draw, so the whole screen is used.
    if (map.right <= map.left || map.bottom <= map.top)
        map = XrRectangle(0, 0, view->get_screen_width(), view->get_screen_height());
    make_tools();
    // draw_strip selects its own pens and brush and does not put the old ones back; that happens
    // at the end of this method.
    const XrPenHandle old_pen = XrGDI::get_pen(dc);
    const XrBrushHandle old_brush = XrGDI::get_brush(dc);

    XrIcon& icon = status_icons[status_icon_index()];
    const bool has_icon = icon.bitmap() != nullptr;
    const int icon_w = has_icon ? icon.icon_width() : 0;
    const int icon_h = has_icon ? icon.icon_height() : 0;
    // The icon's height is passed even while the icon is blinked off, so the strip keeps its
    // place.
    draw_strip(dc, map, panel_top, band, margin, icon_h);

    // The status icon; it blinks (off in odd seconds) while a request runs.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (has_icon && !(request_in_flight && (local.tm_sec & 1) != 0)) {
        const int x = map.right - margin - icon_w;
        const int y = map.bottom - band - margin - icon_h;
        XrGDI::draw_bitmap_masked(dc, x, y, x + icon_w, y + icon_h, icon.bitmap(), icon.x_offset(), 0, icon.mask());
    }
    XrGDI::restore_pen(dc, old_pen);
    XrGDI::restore_brush(dc, old_brush);
    return 1;
}

// Needs a non-null helper, which draw_overlay has checked. The car is at the lower end and the
// route runs upwards, up to STRIP_WINDOW ahead or to the route's end if that is nearer.
void XrTrafficService::draw_strip(XrDCHandleRec* dc, const XrRectangle& map, int panel_top, int band, int margin,
                                  int icon_height)
{
    int driven = 0, total = 0;
    if (!helper->is_traffic_strip_shown() || !helper->get_route_lengths(driven, total))
        return;
    const int window_end = static_cast<int>(std::min<std::int64_t>(total, static_cast<std::int64_t>(driven) + STRIP_WINDOW));
    if (window_end <= driven)
        return;
    // Right-aligned over the status icon, from above the bottom panel up to
    // below the top panel.
    const XrPoint inset = xr_traffic_metric_point(1);
    const XrPoint gap = xr_traffic_metric_point(3);
    const int x = map.right - margin - inset.x;
    const int bottom = map.bottom - band - margin - icon_height - inset.y;
    const int top = std::max(map.top, panel_top) + gap.y;
    const int height = bottom - top;
    if (height <= 0)
        return;

    const std::uint32_t tick = get_tick_count_ms();
    // The blink state is advanced only here, so it changes at most once per draw.
    if (tick - blink_time >= BLINK_MS) {
        blink_on = !blink_on;
        blink_time = tick;
    }
    bool strip_drawn = false;
    int last_icon_y = 0;
    bool any_icon = false;
    for (const RouteEvent& entry : route_events) {
        const auto& events = entry.country->events;
        if (events.find(entry.id) == events.end())
            continue;
        // Leaves out events that end before the car or start beyond the window; one the car is
        // inside still passes and sits at the lower end.
        if (static_cast<std::int64_t>(entry.start) + entry.length < driven || entry.start > window_end)
            continue;
        const int y = bottom - strip_offset(entry.start, driven, window_end, height);
        // The line and marker wait for the first event that passes the checks above, so a route
        // without one shows no strip. They are drawn before any icon and so lie beneath them.
        if (!strip_drawn) {
            strip_drawn = true;
            const XrPoint line[2] = {XrPoint(x, bottom), XrPoint(x, top)};
            XrGDI::select_pen(dc, strip_pen_wide);
            XrGDI::draw_polyline(dc, line, 2);
            // A margin of 2 gives h = 4: the marker reaches 8 pixels above the strip's lower end,
            // 4 below it and 4 to each side.
            const int h = std::max(1, margin) * MARKER_HALF / 2;
            const XrPoint marker[4] = {XrPoint(x, bottom - 2 * h), XrPoint(x + h, bottom), XrPoint(x, bottom + h),
                                       XrPoint(x - h, bottom)};
            const int ring = 4;
            XrGDI::select_pen(dc, strip_pen_thin);
            XrGDI::select_brush(dc, strip_brush);
            XrGDI::draw_polygon(dc, marker, &ring, 1);
            XrGDI::select_pen(dc, strip_pen_green);
            XrGDI::draw_polyline(dc, line, 2);
        }
        const bool inside = entry.start <= driven && driven < entry.start + entry.length;
        const int type = EVENT_ICON_BASE + entry.category;
        int w = 0, h = 0;
        if (!helper->get_poi_icon_size(type, w, h))
            continue;
        if (inside) {
            if (blink_on)
                helper->draw_poi_icon(dc, type, x, y);
        } else if (!any_icon || std::abs(y - last_icon_y) >= h / 2) {
            // An icon closer than half its height to the last placed one is skipped: at height 24,
            // 11 pixels apart is too close, 12 is enough. The inside event is exempt from this
            // test.
            helper->draw_poi_icon(dc, type, x, y);
        } else {
            continue;
        }
        // Also set when the inside event's icon is blinked off, so its place stays reserved and
        // neighbours do not appear and vanish with the blinking.
        any_icon = true;
        last_icon_y = y;
    }
}
