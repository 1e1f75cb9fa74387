// XrRouteLayer: construction, routes, voice folder and event-loop callbacks.
#include "common/map/xr_routelayer.h"

#include <sys/stat.h>

#include <string>
#include <utility>

#include "common/addr/xr_addraccessor.h"
#include "common/addr/xr_signpostacc.h"
#include "common/audio/xr_audiofile.h"
#include "common/audio/xr_audioplayer.h"
#include "common/base/xr_root.h"
#include "common/bmloader/xr_bitmaprectangle.h"
#include "common/map/xr_linelabellayer.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "common/misc/xr_utf8.h"
#include "common/container/xr_bytearray.h"
#include "common/os/xr_eventloopbase.h"
#include "common/storage/xr_storageaccessor.h"

using Directive = XrRouteInstructions::XrRouteDirective;

namespace {

// An empty path answers false before stat is tried, and a plain file of that name does not count
// as a folder. The stat record is read only after stat has returned 0, since it is unset
// otherwise.
bool folder_exists(const XrString& path)
{
    struct stat st;
    return !path.is_empty() && stat(xr_utf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A route as the street-label layer reads it: its segments and its start
// and end geometries.
class RouteEdges : public XrRouteEdgeSource {
public:
    // Keeps the plain pointer without a null check, so the route must exist and outlive this
    // object.
    explicit RouteEdges(const XrRouteInstructions* route) : route(route) {}
    int get_segment_count() const override { return route->segments.items(); }
    XrGid get_segment_gid(int index) const override
    {
        const XrRouteSegment* s = route->segments.get_item_ptr(index);
        return s != nullptr ? s->gid : 0;
    }
    // Index 0 is the start geometry and any other value the end geometry. Null means that the
    // route carries no such geometry of its own.
    const XrPolygon* get_polyline(int which) const override
    {
        return which == 0 ? route->start_geometry.get() : route->end_geometry.get();
    }

private:
    const XrRouteInstructions* route;
};

} // namespace

XrRouteLayer::XrRouteLayer(XrEventloopBase* event_loop, XrMap* map, int map_units_per_metre, XrAudioPlayer* audio,
                           XrLineLabelLayer* street_labels)
    : map(map), event_loop(event_loop), routes(8, 8), units_per_metre(map_units_per_metre),
      audio(audio), speaker(audio), arrows(32, 32), traffic_link(this), end_points(5, 5), street_labels(street_labels),
      traffic_delays(16, true, 80), host(&get_route_layer_host()), edge_link(this)
{
    set_double_bufferable(false);
    // Distances in metres are scaled by this value, so zero or a negative value is raised to 1.
    if (units_per_metre < 1)
        units_per_metre = 1;
    margin_reset = margin;
    // No tick source can be set yet, so the creation time and the trip's start come from the
    // system tick counter, even if a test installs its own clock later.
    creation_time = now();
    guidance.start_trip(creation_time);
    speaker.set_root(host->get_sounds_path());
    traffic_state = XrTrafficVisualization::reset(nullptr, &traffic_link);
}

XrRouteLayer::~XrRouteLayer()
{
    // Timeouts name this layer as their handler, so they go first, before the members that execute
    // uses are torn down.
    if (event_loop != nullptr)
        event_loop->remove_timeout(this, nullptr);
    clear_route_arrows();
    clear_signpost_items();
    clear_edge_polygons();
    traffic_state.reset();
    routes.delete_all();
    // This pointer refers into the routes just deleted and owns nothing itself.
    active_route = nullptr;
}

// The 32-bit millisecond count wraps to 0 after about 49.7 days, so a time computed from it, such
// as now() + 4000, can be a smaller number than now().
std::uint32_t XrRouteLayer::now() const { return tick_source != nullptr ? tick_source() : get_tick_count_ms(); }

void XrRouteLayer::set_tick_source(std::uint32_t (*source)()) { tick_source = source; }

void XrRouteLayer::set_graph_path(const XrString& path)
{
    graph_path = path;
    // The reader was built on the file accessor's plain pointer, so it must be destroyed before
    // the file. Clearing the failure mark afterwards lets the next get_graph_reader try the new
    // path.
    graph_reader.reset();
    graph_file.reset();
    graph_failed = false;
}

// Opens the graph on first use and keeps it. A file or reader that fails to open is remembered, so
// later calls return null at once until set_graph_path clears the mark. A missing path resolver is
// not remembered, and the next call tries again.
XrGraphAccessor2* XrRouteLayer::get_graph_reader()
{
    if (graph_reader != nullptr)
        return graph_reader.get();
    if (graph_failed)
        return nullptr;
    XrString path = graph_path;
    if (path.is_empty()) {
        if (get_path_resolver() == nullptr)
            return nullptr;
        path = XrPathResolver::resolve(XrString(L"?:\\mapdata\\graph.bin"));
    }
    auto file = std::make_unique<XrFileStorageAccessor>();
    if (!file->open(path, true)) {
        graph_failed = true;
        return nullptr;
    }
    auto reader = std::make_unique<XrGraphAccessor2>(file.get(), GRAPH_CACHE_SIZE);
    if (reader->open(nullptr) != 0) {
        graph_failed = true;
        return nullptr;
    }
    // Both objects become members only after both have opened, so a failure leaves no half-open
    // pair. Moving the owners does not move the accessor itself, so the pointer the reader holds
    // stays valid.
    graph_file = std::move(file);
    graph_reader = std::move(reader);
    return graph_reader.get();
}

int XrRouteLayer::post_draw(XrDCHandleRec* /*dc*/, XrMapView* /*view*/) { return 1; }

// Only the drawer's resources decide the result: without any sign bitmap it still returns true.
// The old sign bitmaps are dropped first, so after a false return both slots are null.
bool XrRouteLayer::initialize(XrGeomStorage* road_storage_, XrAddrAccessor* addr_)
{
    road_storage = road_storage_;
    addr = addr_;
    for (auto& bitmap : sign_bitmaps)
        bitmap.reset();
    if (!drawer.load_resources(addr, get_scale_factor()))
        return false;
    // The sign file on the card, else the one shipped with the other images.
    for (const char* file : {SIGN_FILE, "/usr/share/kestrova/images/sp_signs.nbm"}) {
        const XrString path = from_platform_path(XrRoot::path(file).c_str());
        for (int i = 0; i < 2; ++i)
            sign_bitmaps[i].reset(XrGDI::load_bitmap(path.c_str(), i));
        // One bitmap is enough to settle on a file. The second file is tried only when the first
        // gave neither, so the pair never mixes two files.
        if (sign_bitmaps[0] != nullptr || sign_bitmaps[1] != nullptr)
            break;
    }
    return true;
}

void XrRouteLayer::execute(XrEventloopBase* /*loop*/, void* data)
{
    // The pointer carries the event id itself, packed by event_data, and must never be
    // dereferenced.
    const auto id = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
    switch (id) {
    case EVENT_TRAFFIC:
        // The state is handed over to draw_state, and whatever state comes back takes its place,
        // so no pointer to the old one may be kept across this call.
        if (traffic_state != nullptr)
            traffic_state = XrTrafficVisualization::draw_state(std::move(traffic_state), nullptr);
        host->redraw_map_window();
        break;
    case EVENT_GPS_STATUS:
        host->redraw_map_window();
        break;
    case EVENT_NO_FIX:
        play_prompts(L"nogpsfix.wav", nullptr, nullptr);
        break;
    default:
        break;
    }
}

// Naming the set already in use changes nothing, unless that name is empty: then the voice is set
// again. The prompt units are detected after the switch, so the early return also leaves them as
// they are.
void XrRouteLayer::set_voice_folder(const XrString& name)
{
    if (name == speaker.get_set() && !speaker.get_set().is_empty())
        return;
    XrString root = host->get_sounds_path();
    // The resolved default folder replaces the host's root only when that root is not an existing
    // folder and a resolver is there to ask. Otherwise the host's path is used even if it does not
    // exist.
    if (!folder_exists(root) && get_path_resolver() != nullptr)
        root = XrPathResolver::resolve(XrString(L"?:\\kestrova\\sounds\\sound_eng"));
    speaker.set_voice(root, name);
    detect_prompt_units();
}

// Turns distances counted from the destination into distances from the start. With a base of 1000,
// a directive holding 700 and 400 becomes 300 and 600. It must run exactly once per route:
// afterwards the last directive's previous distance is 0, so a second run would take 0 as the base
// and wrap the unsigned values.
void XrRouteLayer::convert_directive_distances(XrRouteInstructions* route)
{
    const int count = route->directives.items();
    if (count == 0)
        return;
    const XrRouteInstructions::XrRouteDirective* last = route->directives.get_item_ptr(count - 1);
    // Copied before the loop, because the loop's final pass overwrites the very word it comes
    // from.
    const std::uint32_t base = last->words[Directive::W_PREV_DISTANCE];
    for (int i = 0; i < count; ++i) {
        XrRouteInstructions::XrRouteDirective* d = route->directives.get_item_ptr(i);
        d->words[Directive::W_PREV_DISTANCE] = base - d->words[Directive::W_PREV_DISTANCE];
        d->words[Directive::W_DISTANCE] = base - d->words[Directive::W_DISTANCE];
    }
}

// The active route and the guidance directives point into the routes being deleted, so they are
// all nulled here. Progress and announcement state are left to reset_guidance.
void XrRouteLayer::clear_routes()
{
    routes.delete_all();
    active_route = nullptr;
    active_index = -1;
    gs().current_directive = nullptr;
    gs().next_directive = nullptr;
    gs().current_directive_index = -1;
    clear_edge_polygons();
    clear_route_arrows();
    clear_signpost_items();
    end_points.remove_all();
}

// The old routes are deleted before the list is read, so the list must not contain a route that
// the layer already owns. Null entries are skipped, and index counts the routes kept, not the
// list's entries.
void XrRouteLayer::set_routes(XrPtrArray<XrRouteInstructions*>* list, int index)
{
    browse_marker_shown = false;
    clear_routes();
    // Delays stored for the old routes go before get_route_time runs for the new ones.
    traffic_delays.clear();
    delays_summed = false;
    if (list != nullptr && list->get_num_items() > 0) {
        for (int i = 0; i < list->get_num_items(); ++i) {
            XrRouteInstructions* route = list->get_item(i);
            // Ownership passes in this call, so a route that append refuses must not be touched
            // again.
            if (route == nullptr || !routes.append(std::unique_ptr<XrRouteInstructions>(route)))
                continue;
            convert_directive_distances(route);
            route->travel_time = get_route_time(route, 0, 0, route->segments.items());
        }
        // The routes now belong to the layer; emptying the list keeps the caller from using or
        // deleting them through it.
        list->remove_all();
        // A bad index must not leave the layer without an active route while
        // it holds routes: the first route takes its place.
        if (!select_route(index))
            select_route(0);
        rebuild_end_points();
        if (active_route != nullptr)
            return;
    }
    // Reached for a null or empty list, and also when no route of the list could be selected.
    active_route = nullptr;
    active_index = -1;
    update_street_labels();
    drawer.clear_panel_sizes();
    gs().next_street_name.clear();
}

void XrRouteLayer::reset_guidance()
{
    time_mark = now() + 4000;
    signpost_segment = signpost_start = -1;
    clear_signpost_items();
    margin = margin_reset;
    // A new route: nothing announced, no directive ahead, no progress (the
    // matched point and heading stay).
    XrGuidanceState& g = guidance.edit();
    g.current_directive_index = -1;
    g.current_directive = nullptr;
    g.next_directive = nullptr;
    guidance.edit_announcement() = XrAnnouncementState{};
    route_locked = false;
    g.directive_distance = 0;
    g.street_id = g.next_street_id = 0;
    g.street_name.clear();
    g.next_street_name.clear();
    guidance.reset();
    g.distance_travelled = 0;
    g.current_segment = -1;
    matched_directive_index = -1;
    largest_start_distance = 0;
    drawer.show_time();
    g.remaining_minutes = 0;
    // The pinned start and end lines and the turn arrows belong to one route, so they must not
    // survive into the next.
    clear_edge_polygons();
    clear_route_arrows();
}

// Both checks come before any change, so a refused index leaves the current route and its guidance
// running.
bool XrRouteLayer::select_route(int index)
{
    if (index < 0 || index >= routes.get_num_items())
        return false;
    XrRouteInstructions* route = routes.get_item(index);
    if (route == nullptr)
        return false;
    active_index = index;
    // The reset must precede everything below: it clears the current directive, the pinned edge
    // lines and the arrows that are then set up for the new route.
    reset_guidance();
    active_route = route;
    const int directive_count = route->directives.items();
    if (directive_count > 0) {
        // Directives are stored from the destination back, so the first one driven has the highest
        // index: of five directives, guidance starts with number 4.
        gs().current_directive_index = directive_count - 1;
        gs().current_directive = route->directives.get_item_ptr(gs().current_directive_index);
        // The converted distance counts from the start, so at the start it is also the distance
        // still ahead.
        gs().directive_distance = gs().current_directive->value(Directive::W_DISTANCE);
        get_arrow(gs().current_directive_index);
    }
    const int segment_count = route->segments.items();
    last_segment = segment_count - 1;
    if (route->start_geometry != nullptr) {
        const XrRouteSegment* first = route->segments.get_item_ptr(segment_count - 1);
        // The cache owns its polygons, hence the copy; the route keeps its own geometry for the
        // label layer.
        pin_edge_polygon(first != nullptr ? first->gid : 0, copy_polygon(*route->start_geometry), true);
    }
    if (route->end_geometry != nullptr) {
        const XrRouteSegment* last = route->segments.get_item_ptr(0);
        pin_edge_polygon(last != nullptr ? last->gid : 0, copy_polygon(*route->end_geometry), false);
    }
    // The start point: an end of the start geometry, or of the first
    // driven edge, by the edge's direction.
    route_start = XrPoint(route->start_x, route->start_y);
    if (const XrRouteSegment* first = route->segments.get_item_ptr(segment_count - 1)) {
        const XrPolygon* line = route->start_geometry != nullptr ? route->start_geometry.get()
                                                                  : get_edge_polygon(first->gid, true, false);
        if (line != nullptr && line->get_point_count() > 0) {
            // A segment driven along its line starts at point 0, one driven against it at the last
            // point, so a line of 12 points then gives point 11. Without a line the route's own
            // start coordinates stay.
            const bool along = (first->flags & XrRouteSegment::FLAG_ALONG) != 0;
            line->get_point(along ? 0 : line->get_point_count() - 1, route_start);
        }
    }
    gs().route_length = route->total_length;
    // Directive 0 lies nearest the destination, so its converted distance from the start is the
    // length to drive. The route's total length stands in when there is no directive or its
    // distance is not positive.
    if (const XrRouteInstructions::XrRouteDirective* first = route->directives.get_item_ptr(0))
        gs().route_length = first->value(Directive::W_DISTANCE);
    if (gs().route_length <= 0)
        gs().route_length = route->total_length;
    // Places the last known fix on the new route at once instead of waiting for the next one. It
    // is passed as held, so selecting a route cannot itself ask for another. Everything above must
    // be set before this call.
    if (has_last)
        update_position(last_position, last_heading, current_speed, true, nullptr, nullptr, 0);
    update_street_labels();
    return true;
}

bool XrRouteLayer::replace_active_route(XrRouteInstructions* route)
{
    return replace_active_route(std::unique_ptr<XrRouteInstructions>(route));
}

// The route is owned from the call on, so a false return deletes it. Only the active slot changes:
// the other legs and the active index stay, and stored traffic delays are not cleared here, unlike
// in set_routes.
bool XrRouteLayer::replace_active_route(std::unique_ptr<XrRouteInstructions> owned)
{
    XrRouteInstructions* route = owned.get();
    if (route == nullptr || active_route == nullptr || active_index < 0)
        return false;
    clear_edge_polygons();
    clear_route_arrows();
    routes.reset(active_index);
    // The old route has just been deleted, so every pointer into it is cleared before more code
    // runs.
    active_route = nullptr;
    gs().current_directive = gs().next_directive = nullptr;
    route->travel_time = get_route_time(route, 0, 0, route->segments.items());
    convert_directive_distances(route);
    // Only ownership moves into the slot; the route object stays where it was.
    routes.reset(active_index, std::move(owned));
    select_route(active_index);
    rebuild_end_points();
    return true;
}

// The list holds the first route's start and then each route's target, so three routes give four
// points. Targets can change with a route, so it is rebuilt after every replacement.
void XrRouteLayer::rebuild_end_points()
{
    end_points.remove_all();
    if (routes.get_num_items() == 0)
        return;
    XrRouteInstructions* first = routes.get_item(0);
    end_points.append(XrPoint(first->start_x, first->start_y));
    for (int i = 0; i < routes.get_num_items(); ++i) {
        XrRouteInstructions* r = routes.get_item(i);
        end_points.append(XrPoint(r->target_x, r->target_y));
    }
}

void XrRouteLayer::set_street_label_layer(XrLineLabelLayer* layer)
{
    street_labels = layer;
    update_street_labels();
}

void XrRouteLayer::update_street_labels()
{
    if (street_labels == nullptr)
        return;
    // Without an active route the count is taken as 0, so the label layer is told to drop its
    // route edges.
    const int count = active_route != nullptr ? routes.get_num_items() : 0;
    if (count == 0) {
        street_labels->set_route_edges(nullptr, 0, -1);
        return;
    }
    std::vector<RouteEdges> sources;
    sources.reserve(static_cast<size_t>(count));
    std::vector<const XrRouteEdgeSource*> pointers;
    for (int i = 0; i < count; ++i)
        sources.emplace_back(routes.get_item(i));
    // Addresses are taken only once the vector is full, since growing it could move its elements.
    // The sources live until this function returns, so the label layer must not use them after its
    // call.
    for (auto& s : sources)
        pointers.push_back(&s);
    street_labels->set_route_edges(pointers.data(), count, active_index);
}

bool XrRouteLayer::update_signpost_height(XrDCHandleRec* /*dc*/, const XrPoint& screen)
{
    return drawer.fit_guidance_box(screen);
}

int XrRouteLayer::get_scale_factor()
{
    const int f = static_cast<int>(host->get_scale_factor());
    // A factor of 2.75 gives 2, while 0.5 truncates to 0 and is raised to 1.
    return f < 1 ? 1 : f;
}
