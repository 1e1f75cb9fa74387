// XrServiceAggregate: the owner of the online services. It creates them when
// a map opens (each with a geometry storage of its own in the map and, when
// the service has one, a map layer), sends their requests over the service
// channel and routes each reply back to the service that asked, and is the
// services' window onto the application (XrServiceHelper). It also takes
// the route provider's online-routing questions (XrRouteServices).
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "apps/services/xr_service.h"
#include "apps/services/xr_trafficservice.h"
#include "common/container/xr_ownedptrarray.h"
#include "common/container/xr_ptrarray.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"

class XrEventloopBase;
class XrLineLabelLayer;
class XrMapLayer;
class XrNaviApp;
class XrPoiLayer;
class XrRouteLayer;
class XrSpeedCamService;
class XrTmcTableFile;

class XrServiceAggregate : public XrServiceHelper,
                           public XrServComClient,
                           public XrMapListener,
                           public XrRouteServices {
public:
    // Scale limit of the services' storages.
    static constexpr int STORAGE_SCALE_LIMIT = 5000000;
    // Position a service's layer gets unless the service names another.
    static constexpr int DEFAULT_LAYER_POSITION = 1000;

    XrServiceAggregate();
    ~XrServiceAggregate() override;
    // Whether a finger is on a touch control of the map (the application
    // tells it).
    void set_touch_active(bool on) { touch_active = on; }
    bool is_touch_active() const { return touch_active; }
    XrServiceAggregate(const XrServiceAggregate&) = delete;
    XrServiceAggregate& operator=(const XrServiceAggregate&) = delete;

    void set_app(XrNaviApp* app);

    // Acquires the channel on first use, creates the services and gives
    // each its storage, configuration and layer.
    void initialize_services(XrProjection* projection);
    // Removes the services' layers and deletes the services.
    void destroy_services();

    XrService* find_service(int type) const;
    int call_service(int type, const XrString* text, XrServComClient* further, XrServiceListener* listener);
    void notify_services(int a, int b);
    int get_service_count() const { return services.get_num_items(); }
    XrService* get_service(int index) const { return services.get_item(index); }
    // One traffic event's validity (seconds since 1970, 0 = not set) and
    // description, and with details its other fields; 0 without a traffic
    // service or such an event, else 1.
    int get_traffic_event_info(int id, std::uint32_t& start, std::uint32_t& end, XrString& description,
                               XrTrafficService::EventDetails* details = nullptr) const;
    // The index-th event on the route of the traffic service (those still
    // resolved): its id, start and length (metres from the route's
    // beginning) and delay (seconds); false past them or without the service.
    bool route_event_by_index(int index, std::uint32_t& id, int& start, int& length, std::uint32_t& delay) const;
    // The index-th traffic event by distance from a position; false past the list.
    bool get_traffic_event_by_distance(int index, const XrPoint& position, std::uint32_t& id,
                                       std::uint32_t& distance) const;

    // The end of an exchange made for a service with the server id:
    // service_id picks the service; the reply (with its error code and
    // details) and the payload are passed on to further, or the payload is
    // deleted.
    void route_reply(int status, int code, const XrString& title, const XrString& details, int service_id,
                     int value_a, int value_b, XrPropertyBag* payload, XrServComClient* further,
                     XrServiceListener* listener);

    // Listeners told (result 0) when a service of their type has new data.
    void add_service_listener(int type, XrServiceListener* listener);
    void remove_service_listener(int type, XrServiceListener* listener);
    void notify_service_listeners(XrService* service);

    // XrRouteServices
    bool dispatch_route_request(XrDijkstraPath2* search, const XrPoint& start, const XrPoint& end) override;
    void route_changed(XrRouteChange why) override;
    std::int64_t traffic_delay(const XrRouteInstructions& route, int first) override;

    // XrMapListener
    void map_initialized() override;
    void map_closing() override;

    // XrServiceHelper
    XrServComMessage* send_request(XrService* service, int value_a, int value_b, XrPropertyBag* payload,
                                   const XrString* busy_text, XrServComClient* further,
                                   XrServiceListener* listener) override;
    void cancel_request(XrServComMessage** handle) override;
    int get_country_count() override;
    void get_country_name(int index, XrString& name) override;
    XrStorageConfiguration* open_configuration(const XrString& path) override;
    bool add_timeout(XrEventHandler* handler, int seconds, int milliseconds, int id) override;
    void remove_timeout(XrEventHandler* handler, int id) override;
    void redraw_map() override;
    void begin_tmc_resolution(int events) override;
    bool add_tmc_event(const XrString& table, const std::uint16_t* codes, int count, int event, int& x,
                       int& y) override;
    void resolve_tmc_events() override;
    const std::vector<XrTmcSegment>& get_tmc_segments() const override { return tmc_segments; }
    void add_event_object(XrService* service, std::uint32_t id, int x, int y, int category,
                          const XrString& text) override;
    void remove_event_object(XrService* service, std::uint32_t id) override;
    void reserve_road_marks(int count) override;
    bool mark_road(unsigned int gid, bool along, int cls) override;
    void unmark_road(unsigned int gid) override;
    void add_edge_penalty(XrDijkstraPath2* search, unsigned int gid, int penalty) override;
    void update_route_edge_set(bool refresh) override;
    void reconsider_route() override;
    bool route_edges_in_set() override;
    void play_prompts(const TCHAR* first, const TCHAR* second, const TCHAR* third) override;
    bool is_guidance_busy() override;
    void suspend_auto_follow(int centre_ms, int scale_ms) override;
    void show_map_message(const XrString& text, int duration_ms, int kind) override;
    void show_note(const XrString& text) override;
    bool move_event_object(XrService* service, std::uint32_t id, int x, int y) override;
    bool add_storage_record(XrService* service, int type, const BYTE* data, std::size_t size) override;
    int delete_storage_records(XrService* service, int id) override;
    std::unique_ptr<XrPoi> make_record_map_point(XrService* service) override;
    bool get_position(XrPoint& at) override;
    bool get_location_details(const XrPoint& at, XrString& street, XrString& city, XrString& country) override;
    bool get_next_waypoint(XrPoint& at) override;
    bool get_route_lengths(int& driven, int& total) override;
    int get_route_remaining_time() override;
    bool get_route_layer_flag() override;
    bool match_event_on_route(int segment, const std::vector<std::uint32_t>& edges, std::int32_t penalty_code,
                              int& start, int& end, int& delay) override;
    void warn_event_ahead(int value_a, int value_b, const XrTrafficARecord* record) override;
    void report_inside_event(int value_a, int value_b, const XrTrafficCRecord* record) override;
    // The route layer's traffic delays become those of the traffic
    // service's route events: each event's delay spread over the route's
    // roads it covers, by their share of its length.
    void set_route_events(XrService* service) override;
    void ask_attention() override;
    void reset_route_warnings() override;
    bool is_traffic_strip_shown() override;
    bool get_route_panel(int& top, int& band) override;
    bool draw_poi_icon(XrDCHandleRec* dc, int type_key, int x, int y) override;
    bool get_poi_icon_size(int type_key, int& width, int& height) override;

    // Half the size in pixels of an event's icon on the map.
    static constexpr int EVENT_RADIUS = 9;
    // The layer of the traffic events' objects (null before the first).
    XrMapLayer* get_event_layer() const { return event_layer.get(); }
    int get_event_object_count() const { return static_cast<int>(event_objects.size()); }
    // The road layer's traffic value of a road (0: not marked).
    int get_road_mark(unsigned int gid);

    XrServCom* get_channel() const { return channel; }

protected:
    // The service channel with one reference for the aggregate; the
    // application's by default.
    virtual XrServCom* acquire_channel();
    // The services a map gets, in their order.
    virtual void create_services();
    // The event loop of the timeouts, or null.
    virtual XrEventloopBase* get_event_loop();
    void add_service(std::unique_ptr<XrService> service) { services.append(std::move(service)); }

private:
    bool touch_active = false;
    XrMapProvider* map_provider();
    // Gives the service its storage in the map's POI geometry; false when
    // the map has none.
    bool create_storage(XrService* service);
    void remove_storage(XrService* service);
    // The member storage of the map named after the service; null when none.
    XrGeomStorage* service_storage(XrService* service);

    XrLineLabelLayer* road_labels();
    XrRouteLayer* route_layer();
    XrPoiLayer* poi_layer();
    void drop_event_objects();
    std::unique_ptr<XrMapLayer> event_layer;
    std::unordered_map<std::uint32_t, int> event_objects; // event id -> object id
    // The road edges of the route recorded before a traffic reroute.
    std::unordered_set<std::uint32_t> route_edge_set;

    XrServCom* channel = nullptr;
    XrNaviApp* app = nullptr;
    XrOwnedPtrArray<XrService> services{8, 8};
    XrProjection* projection = nullptr;
    // The map the services' layers were added to: taken off it again at
    // map_closing, when the registry may no longer name its provider.
    XrMap* layer_map = nullptr;
    std::vector<std::pair<int, XrServiceListener*>> listeners;

    // The map's TMC tables, opened on first use.
    bool open_tmc_tables();
    struct TmcLocationRef {
        std::uint32_t key;
        std::uint32_t group;  // bucket group of the key
        int event;            // running number
        std::int64_t offset;  // of the path record, -1 when none
    };
    struct TmcEventRef {
        std::uint16_t table;
        int first_code; // index into tmc_codes
        int count;
    };
    std::unique_ptr<XrTmcTableFile> tmc_tables;
    bool tmc_resolving = false;
    std::vector<TmcLocationRef> tmc_locations;
    std::vector<TmcEventRef> tmc_events;
    std::vector<std::uint16_t> tmc_codes;
    std::vector<int> tmc_event_numbers; // the caller's, by event
    std::vector<XrString> tmc_countries;
    std::vector<XrTmcSegment> tmc_segments;
};
