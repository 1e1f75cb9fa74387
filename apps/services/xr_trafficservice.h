// XrTrafficService: keeps the traffic data of the map's countries up to
// date. Per country it holds the data file "?:\kestrova\trafficdata_<code>.bin"
// and a penalty; it asks the service server for each country in turn (the
// header value of the file says which version it holds), applies the
// reply (a GDIFF difference checked by its digest, or "nothing newer"),
// keeps a status of how fresh the data is and refreshes on a timer. Along
// the current route it keeps the events that lie on it, warns of the next
// one by distance, decides when traffic justifies a new route and draws the
// route's traffic strip and the status icon over the map (through its map
// layer).
#pragma once

#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "apps/services/xr_service.h"
#include "apps/services/xr_trafficinfo.h"
#include "apps/services/xr_trafficpenalty.h"
#include "apps/services/xr_trafficstrings.h"
#include "common/bmloader/xr_bitmap.h"
#include "common/gdi/xr_gdi.h"
#include "common/map/xr_layer.h"

class XrTrafficService : public XrService {
public:
    // Request values of an exchange.
    static constexpr int REQUEST_A = 2;
    static constexpr int REQUEST_B = 1;
    // Keys of the request and reply bags.
    static constexpr int KEY_HEADER = 0;   // request: the file's header value
    static constexpr int KEY_CODE = 1;     // request and reply: the country code
    static constexpr int KEY_KIND = 0;     // reply: 1 nothing newer, else data
    static constexpr int KEY_LANGUAGE = 2; // reply
    static constexpr int KEY_DATA = 3;     // reply: the difference
    static constexpr int KEY_DIGEST = 4;   // reply: MD5 of the new file (optional)
    static constexpr int KIND_UP_TO_DATE = 1;

    // Timer ids.
    enum { TIMER_REFRESH = 1, TIMER_REROUTE = 2, TIMER_HOUSEKEEPING = 3, TIMER_ANIMATION = 4, TIMER_PARKED = 5 };
    // The reroute decision follows a check after this many ms and, while
    // the route is kept, is taken again every so many seconds.
    static constexpr int REROUTE_DELAY_MS = 100;
    static constexpr int REROUTE_RECHECK_SECONDS = 10;
    // The status icon strip: icon 0 data current, 1 old, 2 failed or none.
    static constexpr unsigned int STATUS_ICONS_ID = 0x49A700AB;
    static constexpr int STATUS_ICON_COUNT = 3;
    // Events further ahead than this are not warned of; the levels of the
    // warning ahead below 2501 and 501 m.
    static constexpr int WARNING_RANGE = 9999;
    // Metres of route ahead that the strip shows.
    static constexpr int STRIP_WINDOW = 50000;
    // POI type of an event icon: category + this.
    static constexpr int EVENT_ICON_BASE = 51;
    // Status values.
    enum { STATUS_CURRENT = 1, STATUS_FAILED = 2, STATUS_OLD = 3 };
    // A file younger than this is current.
    static constexpr int FRESH_SECONDS = 1800;

    // One resolved event: its road edges (top bit: against the edge), its
    // centre in map units ((0, 0) unknown), its penalty code and times.
    struct Event {
        std::uint8_t revision = 0;
        std::vector<std::uint32_t> edges;
        int x = 0;
        int y = 0;
        std::int32_t penalty_code = 0;
        bool fades = false;
        std::uint32_t end_time = 0;
        std::uint32_t start_time = 0;
    };

    struct Country {
        XrString code;
        std::unique_ptr<XrTrafficInfoFile> file;
        std::unique_ptr<XrTrafficPenalty> own_penalty;
        XrTrafficPenalty* penalty = nullptr; // own or the shared default
        // The file's (id, revision) pairs in index order, the resolved
        // events by id, the ids new or changed in the last update and the
        // listed events whose end has passed.
        std::vector<XrTrafficInfoEvent> ids;
        std::unordered_map<std::uint32_t, std::unique_ptr<Event>> events;
        std::unordered_set<std::uint32_t> fresh;
        int expired = 0;
    };

    // What the warnings write back: announced (its sound was played) and
    // current (shown now; cleared by every warning check). Kept apart from
    // the route event list so that the route layer's pointers to them stay
    // valid while the list is rebuilt.
    struct RouteFlags {
        bool announced = false;
        bool current = false;
    };
    // An event on the current route: metres from the route's beginning to
    // where its roads begin, metres covered, its delay (seconds, weighted),
    // and what its warnings show (category, name).
    struct RouteEvent {
        std::uint32_t id = 0;
        int start = 0;
        int length = 0;
        Country* country = nullptr;
        std::uint32_t delay = 0;
        int category = 0;
        XrString name;
        RouteFlags* flags = nullptr;
    };

    XrTrafficService();
    ~XrTrafficService() override;

    bool configure(XrServiceHelper* helper, XrProjection* projection) override;
    int request(const XrString* text, XrServComClient* further, XrServiceListener* listener) override;
    int get_type() const override { return TYPE_TRAFFIC; }
    XrServiceStatus* get_status() override;
    void refresh(int a, int b) override;
    // Adds the penalties of the resolved events to a route search (when
    // route searches use traffic) and notes which it gave; never takes the
    // search over.
    bool route_request(XrDijkstraPath2* search, const XrPoint& start, const XrPoint& end) override;
    // The route changed: traffic's own new route is announced when it
    // leaves the roads of the route before (a route the driver's departure
    // or a plan brought, or the route kept, is not); the route shown now
    // knows the penalties its search was given; the events on the route are
    // found again.
    void route_event(XrRouteChange why) override;
    void receive_data(int value_a, int value_b, Status status, const XrString* title, XrPropertyBag* payload,
                      XrServiceListener* listener) override;
    int get_server_id() const override { return 2; }
    void set_active(bool value) override;
    XrLayer* get_layer(int* position) override;

    // XrEventHandler: the timers.
    void execute(XrEventloopBase* loop, void* data) override;
    // XrAppSettingsListener
    void settings_changed() override;

    // The platform path of a country's data file.
    static XrString data_path(const XrString& code);
    // Whether a country code can name files of the program folder: not
    // empty and without a path separator.
    static bool is_file_code(const XrString& code);

    int get_status_value() const { return status; }
    const XrString& get_message() const { return message; }
    bool is_request_in_flight() const { return request_in_flight; }
    std::size_t queued_requests() const { return queue.size(); }
    const std::vector<std::unique_ptr<Country>>& get_countries() const { return countries; }
    Country* find_country(const XrString& code) const;
    // Freshness of a country's file: 1 current, 3 old, 4 missing.
    static int freshness(const Country& country);
    void recompute_status();

    // Events of the countries (resolved, on the map and on the roads).
    // The number of events of a country code less its expired ones; every
    // country's without a code.
    int count_events(const XrString* code);
    // Drops the events whose end has passed: their marks and objects go.
    void expire_events(std::int64_t now);
    // The index-th event by straight-line distance from a position (in index
    // order, distances 0, when the position is (0, 0)); false past the list
    // or while traffic is off. The list is kept for the position.
    bool event_by_distance(int index, const XrPoint& position, std::uint32_t& id, std::uint32_t& distance);
    // What the event details show of one event.
    struct EventDetails {
        int category = 0;
        XrString text;
        XrString name;
        // Where it is: the street and the city at its centre (empty when
        // unknown there).
        XrString street;
        XrString city;
        XrPoint centre;
        std::uint32_t end_time = 0;   // seconds since 1970, 0 = not set
        std::uint32_t start_time = 0; // seconds since 1970, 0 = not set
    };
    // The details of an event of any country; false for an unknown event or
    // while traffic is off.
    bool event_details(std::uint32_t id, EventDetails& out);
    // Reroute check (only with a route). Forced: a new route is asked for
    // at once. Otherwise the events on the route are found again and the
    // next one warned of; when searches use traffic the reroute decision
    // follows on its timer.
    void reroute_check(bool force);
    // An event on the route as the reroute decision weighs it.
    struct RouteTraffic {
        int end = 0;              // metres from the route's beginning to its end on the route
        std::int32_t penalty = 0; // its penalty code now; 0 when it weighs nothing now
        bool searched = false;    // the search of the route shown was given it ...
        std::int32_t searched_penalty = 0; // ... with this penalty code
    };
    // The reroute decision for the route lengths (when known) and the
    // events on the route: true to ask for another route, when an event on
    // the route ahead weighs something now that the route's search was not
    // given, or was given with another penalty.
    static bool reroute_decision(bool lengths, int driven, int total, const std::vector<RouteTraffic>& events);
    // The route events as the decision weighs them now.
    std::vector<RouteTraffic> route_traffic();
    // Seconds the traffic known now adds to a route from its segment first
    // on (XrRouteServices::ROAD_CLOSED with a closed road on it).
    std::int64_t route_traffic_delay(const XrRouteInstructions& route, int first);
    bool is_reroute_pending() const { return reroute_pending; }
    // The file of the update waiting for the route's end; empty: none.
    const XrString& get_parked_path() const { return parked_path; }
    int get_parked_retries() const { return parked_retries; }
    // An update is parked while the route has at most this many seconds
    // left; it waits PARKED_WAIT_SECONDS at a time, at most
    // PARKED_RETRIES_MAX + 1 times.
    static constexpr int PARKED_REMAINING_MAX = 10;
    static constexpr int PARKED_WAIT_SECONDS = 2;
    static constexpr int PARKED_RETRIES_MAX = 29;
    // The penalty codes by event id that the last route search was given,
    // and those the search of the route shown was given.
    const std::unordered_map<std::uint32_t, std::int32_t>& get_searched_penalties() const { return searched_penalties; }
    const std::unordered_map<std::uint32_t, std::int32_t>& get_route_penalties() const { return route_penalties; }

    // The events on the current route, by start (rebuilt after updates and
    // route changes); true when there is any.
    bool compute_route_events();
    // The index-th route event whose event is still resolved: its id, start,
    // length (metres) and delay (seconds); false past them.
    bool route_event_by_index(int index, std::uint32_t& id, int& start, int& length, std::uint32_t& delay) const;
    bool is_route_event(std::uint32_t id) const;
    // Whether a point lies near the route ahead: within 1.5 times the
    // distance from the position to the next waypoint, by way of both; false
    // without a route or a position.
    bool near_route(const XrPoint& point);
    // The country code of the car's position; false when it is not known.
    bool position_country(XrString& code);
    const std::vector<RouteEvent>& get_route_events() const { return route_events; }
    // The warnings along the route for the driven distance: the next event
    // within WARNING_RANGE and the one being driven through, handed on with
    // the two values of the update; answers 1.
    int route_warning_check(int a, int b);
    int get_warning_level() const { return warning_level; }
    // Draws the route's traffic strip and the status icon over the map;
    // answers 1.
    int draw_overlay(XrDCHandleRec* dc, XrMapView* view);
    // The status icon drawn: 0 current, 1 old, 2 failed or no countries.
    int status_icon_index() const;
    // Where the strip shows an event that starts start metres from the
    // route's beginning: pixels above the strip's bottom, for a strip of
    // height pixels over the route from driven to window_end.
    static int strip_offset(int start, int driven, int window_end, int height);
    // Seconds before a failed exchange is tried again, and before the
    // refresh looks again for guidance to run or for a country of the map
    // at the car.
    static constexpr int RETRY_SECONDS = 30;
    static constexpr int REFRESH_WAIT_SECONDS = 30;
    // The weight (percent) of an event for a car at a position.
    static int event_weight(const Country& country, const Event& event, const XrPoint& at, std::int64_t now);

    // After the country's file changed: the events listed now, those gone
    // or changed removed with their objects, new ones decoded and resolved
    // (expired ones dropped); answers the number of new or changed events
    // and whether one that went lay near the route. A listed record that
    // cannot be read leaves the country without events.
    int rebuild_events(Country& country, std::int64_t now, bool* near_dropped = nullptr);

protected:
    // Seconds since 1970.
    virtual std::int64_t current_time() const;

private:
    // The registered application settings, looked up at each use (the
    // aggregate that makes the services hands them no providers).
    static XrAppSettingsProvider* app_settings();
    struct PendingRequest {
        Country* country;
        XrString busy_text;
        XrServComClient* further;
        XrServiceListener* listener;
    };

    void apply_settings(bool enabled_now);
    void sync_countries();
    void clear_all();
    void send(const PendingRequest& pending);
    void send_next();
    // Ends the round after a failed or cancelled exchange: the waiting
    // requests are dropped, so that the next refresh can start a new one.
    void end_round();
    // False when the update did not verify (the file stays as it was).
    bool apply_update(const XrByteArray& blob, const XrString* digest, const XrString& code,
                      XrServiceListener* listener);
    // Resolves the events of the fresh set: TMC locations through the
    // aggregate, else the coordinates of the record.
    void resolve_fresh(Country& country);
    void compute_penalties(Country& country);
    // Map objects for the country's events (only the fresh ones).
    void refresh_icons(Country& country, bool only_fresh);
    // Marks every resolved event's roads by its traffic class; true when a
    // road was newly marked for an event that is not on the route.
    bool rebuild_marks();
    // Queues a request for the country and sends it unless one is under way.
    void request_country(Country& country);
    void remove_event(Country& country, std::uint32_t id);
    void remove_country_events(Country& country);
    // The centre of a record's coordinates in map units; (0, 0) when none.
    bool centre_of(const XrTrafficInfoParams& record, int& x, int& y) const;
    void arm(int id, int seconds, int milliseconds = 0);
    void disarm(int id);
    // Refresh timer; at least min_seconds ahead.
    void arm_refresh(int min_seconds = 0);
    // Timer 2: reroute, or keep the route and decide again later.
    void decide_reroute();
    // Asks for the route again: forced, the new route replaces it; else it
    // is kept unless the new one is faster.
    void reroute(bool forced);
    // An update that comes in the last seconds of a route waits in a file
    // beside the country's data; timer 5 applies it once the route allows,
    // at the latest after PARKED_RETRIES_MAX waits.
    // False when the file cannot be written.
    bool park_update(const XrByteArray& blob, const XrString* digest, const XrString& code);
    void apply_parked();
    void drop_parked();

    // The map layer: its draws run the warning check, its post-draw the
    // overlay.
    class OverlayLayer : public XrLayer {
    public:
        explicit OverlayLayer(XrTrafficService* owner) : owner(owner) {}
        bool draw(XrDCHandleRec* dc, XrMapView* view) override;
        bool draw_3d(XrDCHandleRec* dc, XrMapView* view) override;
        int post_draw(XrDCHandleRec* dc, XrMapView* view) override;

    private:
        XrTrafficService* owner;
    };

    void draw_strip(XrDCHandleRec* dc, const XrRectangle& map, int panel_top, int band, int margin,
                    int icon_height);
    void make_tools();
    // Drops the route events and their flags (and what the route layer
    // shows of them).
    void clear_route_events();
    // The traffic texts, loaded on first use.
    XrTrafficStrings* get_strings();

    OverlayLayer overlay{this};
    std::unique_ptr<XrTrafficStrings> strings;
    std::vector<RouteEvent> route_events;
    std::unordered_map<std::uint32_t, std::unique_ptr<RouteFlags>> route_flags;
    int warning_level = 0;
    bool ahead_shown = false;
    bool inside_shown = false;
    XrIcon status_icons[STATUS_ICON_COUNT];
    bool tools_made = false;
    XrPenHandle strip_pen_wide{};
    XrPenHandle strip_pen_green{};
    XrPenHandle strip_pen_thin{};
    XrBrushHandle strip_brush{};
    bool blink_on = true;
    std::uint32_t blink_time = 0;

    XrServiceHelper* helper = nullptr;
    XrProjection* projection = nullptr;
    struct EventDistance {
        std::uint32_t distance;
        std::uint32_t id;
    };
    std::vector<EventDistance> by_distance;
    XrPoint by_distance_at;
    bool by_distance_valid = false;
    // The roads the last marking pass marked.
    std::unordered_set<std::uint32_t> marked_roads;
    bool reroute_pending = false;
    std::unordered_map<std::uint32_t, std::int32_t> searched_penalties;
    std::unordered_map<std::uint32_t, std::int32_t> route_penalties;
    bool request_in_flight = false;
    std::vector<std::unique_ptr<Country>> countries;
    std::unique_ptr<XrTrafficPenalty> default_penalty;
    bool default_penalty_tried = false;
    int refresh_minutes = 0;
    int status = STATUS_CURRENT;
    bool enabled = false;
    bool routing_option = false;
    bool configured = false;
    XrString message;
    // The person was told that the service channel failed: not again until
    // an exchange has worked.
    bool failure_told = false;
    bool active = true;
    std::deque<PendingRequest> queue;
    XrServComMessage* pending = nullptr;
    // The parked update: its file, digest (when the reply had one),
    // country and the 2-second waits so far.
    XrString parked_path;
    XrString parked_digest;
    bool parked_has_digest = false;
    XrString parked_code;
    int parked_retries = 0;
};
