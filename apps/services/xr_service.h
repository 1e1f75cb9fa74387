// Online services: the base of the traffic and speed-camera services, the
// listener of a user's request, the status record of a service and the
// helper through which a service reaches the rest of the application (the
// service aggregate implements it).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "apps/services/xr_servcom.h"
#include "common/base/xr_memorynotifier.h"
#include "common/container/xr_bytearray.h"
#include "common/container/xr_string.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/geometry/xr_point.h"
#include "common/os/xr_eventhandler.h"
#include "common/types/xr_datetime.h"

class XrDijkstraPath2;
class XrLayer;
class XrMapView;
struct XrDCHandleRec;
struct XrTrafficARecord;
struct XrTrafficCRecord;
class XrProjection;
class XrService;
class XrServComMessage;
class XrStorageConfiguration;

// The outcome of a user's request.
class XrServiceListener {
public:
    enum Result { DONE = 0, FAILED = 1, CANCELLED = 2 };
    virtual ~XrServiceListener() = default;
    virtual void service_result(int result, const TCHAR* text) = 0;
};

// A traffic event's stretch of road found in the TMC tables: the path, the
// first location's position on it, the length and the mean extra position,
// the event's running number, the road edges (top bit: against the edge)
// and the point nearest the extra position (when located).
struct XrTmcSegment {
    std::uint16_t path_id = 0;
    std::uint16_t position = 0;
    std::uint16_t length = 0;
    std::uint16_t extra = 0;
    int event = 0;
    std::vector<unsigned int> edges;
    int x = 0;
    int y = 0;
    bool located = false;
};

// What a service reports of itself; the record owns its date.
struct XrServiceStatus {
    int status = 0;
    XrString text;
    int value = 0;
    XrString text2;
    std::unique_ptr<XrDatetime> date;
};

class XrServiceHelper {
public:
    virtual ~XrServiceHelper() = default;

    // Sends payload (taken over) to the service server for the service; the
    // reply comes back through the service's receive_data. Null when there
    // is no channel.
    virtual XrServComMessage* send_request(XrService* service, int value_a, int value_b, XrPropertyBag* payload,
                                           const XrString* busy_text, XrServComClient* further,
                                           XrServiceListener* listener) = 0;
    // Cancels an exchange (its reply comes with status 1); nulls the handle.
    virtual void cancel_request(XrServComMessage** handle) = 0;

    // The country names of the map's address database.
    virtual int get_country_count() = 0;
    // Leaves name unchanged for an index out of range.
    virtual void get_country_name(int index, XrString& name) = 0;

    // An existing REGEDIT4 file opened writable, or null when it is missing
    // or does not parse. The caller owns it.
    virtual XrStorageConfiguration* open_configuration(const XrString& path) = 0;

    // One-shot timeouts on the application's event loop.
    virtual bool add_timeout(XrEventHandler* handler, int seconds, int milliseconds, int id) = 0;
    virtual void remove_timeout(XrEventHandler* handler, int id) = 0;

    virtual void redraw_map() = 0;

    // TMC resolution of a batch of events: begin, add each event (a single
    // location is located at once: true with its position), then resolve;
    // the matched segments stay readable until the next begin.
    virtual void begin_tmc_resolution(int /*events*/) {}
    virtual bool add_tmc_event(const XrString& /*table*/, const std::uint16_t* /*codes*/, int /*count*/,
                               int /*event*/, int& /*x*/, int& /*y*/)
    {
        return false;
    }
    virtual void resolve_tmc_events() {}
    virtual const std::vector<XrTmcSegment>& get_tmc_segments() const
    {
        static const std::vector<XrTmcSegment> none;
        return none;
    }

    // Traffic on the map: one map object per event (category picks its
    // look), road marks by traffic class (reserve first; 0 clears them;
    // mark answers whether the road was newly marked).
    virtual void add_event_object(XrService* /*service*/, std::uint32_t /*id*/, int /*x*/, int /*y*/,
                                  int /*category*/, const XrString& /*text*/)
    {
    }
    virtual void remove_event_object(XrService* /*service*/, std::uint32_t /*id*/) {}
    // Moves an event's object to a map point; false when it has none.
    virtual bool move_event_object(XrService* /*service*/, std::uint32_t /*id*/, int /*x*/, int /*y*/)
    {
        return false;
    }
    virtual void reserve_road_marks(int /*count*/) {}
    virtual bool mark_road(unsigned int /*gid*/, bool /*along*/, int /*cls*/) { return false; }
    virtual void unmark_road(unsigned int /*gid*/) {}

    // Routing: a penalty on a road for one search (-1 closes it).
    virtual void add_edge_penalty(XrDijkstraPath2* /*search*/, unsigned int /*gid*/, int /*penalty*/) {}
    // The current map position; false without one.
    virtual bool get_position(XrPoint& /*at*/) { return false; }
    // What lies at a map point: its street, its city and the country of the
    // map's address data there (the country code of the traffic data);
    // false when no street is found there.
    virtual bool get_location_details(const XrPoint& /*at*/, XrString& /*street*/, XrString& /*city*/,
                                      XrString& /*country*/)
    {
        return false;
    }
    // The next waypoint of the route (its destination when it has none
    // between); false without a route.
    virtual bool get_next_waypoint(XrPoint& /*at*/) { return false; }
    // Records the road edges of the current route; with refresh the route
    // is then searched again from the position (XrRouteChange::Traffic).
    virtual void update_route_edge_set(bool /*refresh*/) {}
    // Records them too, and asks whether another route from the position is
    // faster with the traffic known now: the route shown stays unless it is.
    virtual void reconsider_route() {}
    // True when every road edge of the current route is in the recorded set
    // (so with no route).
    virtual bool route_edges_in_set() { return true; }
    // Prompt files played to the driver one after the other ("tf_reroute.wav"
    // and the like); second and third may be null.
    virtual void play_prompts(const TCHAR* /*first*/, const TCHAR* /*second*/, const TCHAR* /*third*/) {}
    // True while the route layer is announcing.
    virtual bool is_guidance_busy() { return false; }
    // The application's: automatic following of the position and the map
    // scale held for so many milliseconds (-1 resumes, 0 leaves it), and a
    // message over the map for duration_ms.
    virtual void suspend_auto_follow(int /*centre_ms*/, int /*scale_ms*/) {}
    virtual void show_map_message(const XrString& /*text*/, int /*duration_ms*/, int /*kind*/) {}
    // A passing note (a banner) the person reads while the map goes on.
    virtual void show_note(const XrString& /*text*/) {}

    // Traffic along the route. The driven and total length of the route in
    // metres; false without a route.
    virtual bool get_route_lengths(int& /*driven*/, int& /*total*/) { return false; }
    // The route's remaining travel time in seconds; -1 without a route.
    virtual int get_route_remaining_time() { return -1; }
    // True while the route layer's guidance is started (it announces).
    virtual bool get_route_layer_flag() { return false; }
    // Where an event's roads (top bit of each id ignored) lie in route
    // segment k: start and end in metres from the route's beginning (start
    // -1 when none lies in it) and the delay in seconds of those roads for
    // the penalty code (-1 adds none). False without a route or past its
    // segments.
    virtual bool match_event_on_route(int /*segment*/, const std::vector<std::uint32_t>& /*edges*/,
                                      std::int32_t /*penalty_code*/, int& /*start*/, int& /*end*/, int& /*delay*/)
    {
        return false;
    }
    // The event ahead and the event being driven through, shown and played
    // by the route layer; null: none. value_a and value_b are the values of
    // the position update that found them. The records' flag pointers must
    // stay valid until reset_route_warnings.
    virtual void warn_event_ahead(int /*value_a*/, int /*value_b*/, const XrTrafficARecord* /*record*/) {}
    virtual void report_inside_event(int /*value_a*/, int /*value_b*/, const XrTrafficCRecord* /*record*/) {}
    // The service's events on the route were found anew or emptied; the
    // aggregate reads them back by index for the route layer.
    virtual void set_route_events(XrService* /*service*/) {}
    // The warning ahead came a level closer: it is sounded again.
    virtual void ask_attention() {}
    // Drops both records and whatever the route layer shows of them.
    virtual void reset_route_warnings() {}
    // Drawing over the map: whether the route's traffic strip is shown, the
    // route panel (the bottom of the top panel, the height of the bottom
    // band), and a POI icon of a type centred on a point, and its size.
    virtual bool is_traffic_strip_shown() { return false; }
    virtual bool get_route_panel(int& /*top*/, int& /*band*/) { return false; }
    virtual bool draw_poi_icon(XrDCHandleRec* /*dc*/, int /*type_key*/, int /*x*/, int /*y*/) { return false; }
    virtual bool get_poi_icon_size(int /*type_key*/, int& /*width*/, int& /*height*/) { return false; }

    // The service's own storage in the map (the one named after it):
    // a record added (a copy of the bytes; false when the storage is
    // missing or refuses it), the records of an id deleted (how many), and
    // a new POI of type SERVICE_POINT_TYPE at the text record that a cursor
    // over the storage yields first, with its text and the storage (null
    // when that record is not a text or there is none). The caller owns the
    // POI.
    static constexpr int SERVICE_POINT_TYPE = 51;
    virtual bool add_storage_record(XrService* /*service*/, int /*type*/, const BYTE* /*data*/, std::size_t /*size*/)
    {
        return false;
    }
    virtual int delete_storage_records(XrService* /*service*/, int /*id*/) { return 0; }
    virtual std::unique_ptr<XrPoi> make_record_map_point(XrService* /*service*/) { return nullptr; }

    // A flag byte kept for the services: 1 until set.
    void set_service_flag(std::uint8_t value) { service_flag = value; }
    std::uint8_t get_service_flag() const { return service_flag; }

    // The MD5 digest of the bytes as 32 lower-case hexadecimal characters
    // (out holds 33 with the terminator).
    static void compute_md5_hex(const XrByteArray& bytes, char out[33]);
    static void compute_md5_hex(const BYTE* bytes, std::size_t length, char out[33]);
    // True when text is exactly the 32-character digest of the bytes.
    static bool check_md5_hex(const BYTE* bytes, std::size_t length, const XrString& text);

private:
    std::uint8_t service_flag = 1;
};

class XrService : public XrMemoryNotifierClient, public XrEventHandler, public XrAppSettingsListener {
public:
    // The outcome of an exchange given to receive_data.
    enum Status { SUCCEEDED = 0, CANCELLED = 1, FAILED = 2 };
    enum Type { TYPE_TRAFFIC = 2, TYPE_SPEEDCAM = 3 };

    ~XrService() override = default;

    // The service's storage exists; false when the service cannot work.
    virtual bool configure(XrServiceHelper* helper, XrProjection* projection) = 0;
    // The user asks for fresh data; returns 1.
    virtual int request(const XrString* text, XrServComClient* further, XrServiceListener* listener) = 0;
    virtual int get_type() const = 0;
    // A new record, the caller's.
    virtual XrServiceStatus* get_status() = 0;
    // True when the service took the routing request over.
    virtual bool route_request(XrDijkstraPath2* /*search*/, const XrPoint& /*start*/, const XrPoint& /*end*/)
    {
        return false;
    }
    // The route changed, or traffic's question about it was answered.
    virtual void route_event(XrRouteChange /*why*/) {}
    virtual void refresh(int /*a*/, int /*b*/) {}
    // The end of an exchange; payload (may be null) stays the caller's.
    virtual void receive_data(int value_a, int value_b, Status status, const XrString* title,
                              XrPropertyBag* payload, XrServiceListener* listener) = 0;
    virtual int get_server_id() const = 0;
    // The service's map layer and its position (preset to 1000), or null.
    virtual XrLayer* get_layer(int* /*position*/) { return nullptr; }
    virtual void set_active(bool /*active*/) {}

    const XrString& get_name() const { return name; }

    // XrMemoryNotifierClient, XrAppSettingsListener
    void free_memory() override {}
    void settings_changed() override {}

protected:
    XrString name;
};
