/*
 * Keeps the online services for the time a map is open and links them with the map, the server and
 * the application. Opening a map sets up the services one after the other: storage, configuration,
 * layer, registration; closing it takes layers and storages out of the map before the services are
 * deleted. A request leaves with a receiver of its own, which brings the reply back to be matched
 * to its service by server id. The channel outlives the maps and is released in the destructor.
 * Service and storage are tied together by name alone, so service names must differ.
 */
#include "apps/apps_common/xr_serviceaggregate.h"

#include <algorithm>
#include <memory>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_tmctablefile.h"
#include "common/corvanel_core/impl/xr_versioninfo.h"
#include "apps/services/xr_speedcamservice.h"
#include "apps/services/xr_trafficservice.h"
#include "common/addr/xr_addraccessor.h"
#include <cstdint>

#include "common/container/xr_defs.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/db/xr_aggregategeomstorage.h"
#include "common/db/xr_memorygeomstorage.h"
#include "common/map/xr_map.h"
#include "common/map/xr_maplayer.h"
#include "common/storage/xr_storageaccessor.h"

namespace {

// One exchange's way back: made for every request, deleted after its reply.
class XrServiceAggregateReceiver : public XrServComClient {
public:
    // Keeps the service id and both values of the request, because a reply that is not OK is
    // routed by these and not by what the channel reports.
    XrServiceAggregateReceiver(XrServiceAggregate* aggregate, XrServComClient* further,
                               XrServiceListener* listener, int service_id, int value_a, int value_b)
        : aggregate(aggregate), further(further), listener(listener), service_id(service_id), value_a(value_a),
          value_b(value_b)
    {
    }

    void reply_received(int status, int code, const XrString& title, const XrString& details, int id, int a,
                        int b, XrPropertyBag* payload) override
    {
        // An exchange that failed or was cancelled may carry no usable ids; with the request's
        // own, route_reply still finds the service that asked.
        if (status != XR_SERVCOM_OK) {
            id = service_id;
            a = value_a;
            b = value_b;
        }
        aggregate->route_reply(status, code, title, details, id, a, b, payload, further, listener);
        // Must stay the last statement: no member may be touched after it. The object therefore
        // has to come from new, as in send_request, and takes one reply.
        delete this;
    }

private:
    XrServiceAggregate* aggregate;
    XrServComClient* further;
    XrServiceListener* listener;
    int service_id;
    int value_a;
    int value_b;
};

} // namespace

XrServiceAggregate::XrServiceAggregate() = default;

// The services go first, while the channel still exists for them; then the aggregate leaves the
// client list before it gives up its reference. After map_closing the service list is already
// empty and destroy_services finds nothing to do there.
XrServiceAggregate::~XrServiceAggregate()
{
    destroy_services();
    if (channel != nullptr) {
        channel->remove_client(this);
        channel->release();
        channel = nullptr;
    }
}

void XrServiceAggregate::set_app(XrNaviApp* value)
{
    app = value;
}

// Looked up at each call and not kept; the callers check for null.
XrMapProvider* XrServiceAggregate::map_provider()
{
    return xr_map_provider();
}

// The reference returned here belongs to the aggregate and is released in the destructor. Without
// an application there is no channel, and send_request then returns null.
XrServCom* XrServiceAggregate::acquire_channel()
{
    return app != nullptr ? app->create_servcom() : nullptr;
}

XrEventloopBase* XrServiceAggregate::get_event_loop()
{
    return app != nullptr ? &app->get_event_loop() : nullptr;
}

// The order counts: dispatch_route_request asks the services in it, traffic before speed cameras.
// The asserts catch a second creation without destroy_services in between, after which
// find_service would reach just the first service of a type.
void XrServiceAggregate::create_services()
{
    XR_ASSERT_MSG(find_service(XrService::TYPE_TRAFFIC) == nullptr, "!traffic_service");
    XR_ASSERT_MSG(find_service(XrService::TYPE_SPEEDCAM) == nullptr, "!speedcam_service");
    add_service(std::make_unique<XrTrafficService>());
    add_service(std::make_unique<XrSpeedCamService>());
}

void XrServiceAggregate::initialize_services(XrProjection* value)
{
    // The map just opened is the one the server hears of from now on.
    XrServComImplementation::set_version_text(format_version_string(), get_platform_name());
    // The channel is kept from one map to the next, so the aggregate registers as its client once.
    // If none could be had, the next map tries again.
    if (channel == nullptr) {
        channel = acquire_channel();
        if (channel != nullptr)
            channel->add_client(this);
    }
    create_services();
    projection = value;
    for (int i = 0; i < services.get_num_items(); ++i) {
        XrService* service = services.get_item(i);
        // The storage is in place before configure, so the service can already add records while
        // it configures itself.
        const bool stored = create_storage(service);
        // A service that refuses stays in the list without storage, layer or registration;
        // find_service still returns it and notify_services still calls it.
        if (!service->configure(this, projection)) {
            // Out of the map's storage first, so that nothing keeps a
            // pointer to the deleted storage.
            if (stored)
                remove_storage(service);
            continue;
        }
        // The service may overwrite the position; otherwise its layer is added at the default one.
        int position = DEFAULT_LAYER_POSITION;
        if (XrLayer* layer = service->get_layer(&position)) {
            XrMapProvider* maps = map_provider();
            XrMap* map = maps != nullptr ? maps->get_map() : nullptr;
            if (map != nullptr) {
                map->add_borrowed_layer(layer, service->get_name(), &position);
                // Remembered for destroy_services, which must take the borrowed layers off this
                // same map.
                layer_map = map;
            }
        }
        service->register_client();
    }
}

// The name given to the storage is the key by which service_storage finds it later. Ownership
// passes to the aggregate storage, so the service's storage is looked up again for each use and no
// pointer to it is kept here.
bool XrServiceAggregate::create_storage(XrService* service)
{
    XrAggregateGeomStorage* aggregate = xr_poi_layer_storage();
    if (aggregate == nullptr)
        return false;
    auto storage = std::make_unique<XrMemoryGeomStorage>();
    storage->set_name(service->get_name());
    aggregate->add_storage(std::move(storage), STORAGE_SCALE_LIMIT);
    return true;
}

// Returns the first member with the service's name, or null when the map has no POI storage or the
// service was given none.
XrGeomStorage* XrServiceAggregate::service_storage(XrService* service)
{
    XrAggregateGeomStorage* aggregate = xr_poi_layer_storage();
    if (aggregate == nullptr || service == nullptr)
        return nullptr;
    for (int i = 0; i < aggregate->get_member_count(); ++i) {
        XrGeomStorage* member = aggregate->get_member(i);
        if (member->get_name() == service->get_name())
            return member;
    }
    return nullptr;
}

void XrServiceAggregate::remove_storage(XrService* service)
{
    if (XrGeomStorage* member = service_storage(service))
        xr_poi_layer_storage()->remove_storage(member); // takes it out, then deletes it
}

// The kind is checked before the cast, so a number that is no record kind never reaches the
// storage. False covers a missing storage, null data and a refused record alike.
bool XrServiceAggregate::add_storage_record(XrService* service, int type, const BYTE* data, std::size_t size)
{
    XrGeomStorage* storage = service_storage(service);
    return storage != nullptr && XrGeomStorage::is_record_kind(type) && data != nullptr &&
           storage->add_record(static_cast<XrGeomStorage::XrRecordType>(type), data, size) == XrGeomStorage::OK;
}

// Walks the whole storage, with no area given, and compares the id stored little-endian in the
// record. Several records may share an id: all that match are deleted, and the result counts the
// deletions that succeeded.
int XrServiceAggregate::delete_storage_records(XrService* service, int id)
{
    XrGeomStorage* storage = service_storage(service);
    if (storage == nullptr)
        return 0;
    const std::unique_ptr<XrGeomCursor> cursor(storage->get_cursor(nullptr, 0));
    if (cursor == nullptr)
        return 0;
    int deleted = 0;
    const BYTE* data = nullptr;
    XrGeomStorage::XrRecordType type{};
    while (cursor->get_next_record(data, type) == XrGeomCursor::OK)
        if (data != nullptr && static_cast<int>(xr_bytes::get_u32_le(data + xr_memory_record::ID)) == id &&
            cursor->delete_current_record() == XrGeomCursor::OK)
            ++deleted;
    return deleted;
}

// Looks at the first record only: if that is not a text record the result is null, even when text
// records follow. The position is paired with the projection given to initialize_services.
std::unique_ptr<XrPoi> XrServiceAggregate::make_record_map_point(XrService* service)
{
    XrGeomStorage* storage = service_storage(service);
    if (storage == nullptr)
        return nullptr;
    const std::unique_ptr<XrGeomCursor> cursor(storage->get_cursor(nullptr, 0));
    const BYTE* data = nullptr;
    XrGeomStorage::XrRecordType type{};
    if (cursor == nullptr || cursor->get_next_record(data, type) != XrGeomCursor::OK ||
        type != XrGeomStorage::RecText)
        return nullptr;
    XrTextRecord r;
    if (!cursor->get_txt(data, r.id, r.x, r.y, r.type, r.aux, r.text, r.attributes, 0, nullptr))
        return nullptr;
    auto point = std::make_unique<XrPoi>(XrCoordinate(XrPoint(r.x, r.y), projection), SERVICE_POINT_TYPE);
    point->set_name(XrString(r.text != nullptr ? r.text : L""));
    point->set_storage(storage);
    return point;
}

void XrServiceAggregate::destroy_services()
{
    // Cleared at once, so a repeated call has no map to touch. It is null when no service had a
    // layer, and the removal below is then skipped.
    XrMap* map = layer_map;
    layer_map = nullptr;
    std::vector<std::unique_ptr<XrService>> doomed;
    for (int i = 0; i < services.get_num_items(); ++i) {
        XrService* service = services.get_item(i);
        // The layer stays the service's.
        if (map != nullptr && map->get_layer_index(service->get_name()) >= 0)
            map->remove_layer(service->get_name());
        // The service must still exist here, since its name is what finds the storage.
        remove_storage(service);
    }
    // Out of the list before they go.
    while (services.get_num_items() > 0)
        doomed.push_back(services.take(0));
    // The list is already empty when the destructors run, so a call back into the aggregate from
    // one of them finds no half-deleted service.
    doomed.clear();
    // Event objects and TMC tables outlast the services, whose destructors may still use them. The
    // tables belong to the closed map and are opened anew on next use.
    drop_event_objects();
    tmc_tables.reset();
}

XrService* XrServiceAggregate::find_service(int type) const
{
    for (int i = 0; i < services.get_num_items(); ++i)
        if (services.get_item(i)->get_type() == type)
            return services.get_item(i);
    return nullptr;
}

// Without a service of this type the result is 0, and neither further nor listener hears anything.
int XrServiceAggregate::call_service(int type, const XrString* text, XrServComClient* further,
                                     XrServiceListener* listener)
{
    XrService* service = find_service(type);
    return service != nullptr ? service->request(text, further, listener) : 0;
}

void XrServiceAggregate::notify_services(int a, int b)
{
    for (int i = 0; i < services.get_num_items(); ++i)
        services.get_item(i)->refresh(a, b);
}

void XrServiceAggregate::route_changed(XrRouteChange why)
{
    for (int i = 0; i < services.get_num_items(); ++i)
        services.get_item(i)->route_event(why);
}

// The first service that accepts the request ends the round; those after it are not asked. False
// means that none took it.
bool XrServiceAggregate::dispatch_route_request(XrDijkstraPath2* search, const XrPoint& start, const XrPoint& end)
{
    for (int i = 0; i < services.get_num_items(); ++i)
        if (services.get_item(i)->route_request(search, start, end))
            return true;
    return false;
}

// Without a map provider the services are still created, with a null projection.
void XrServiceAggregate::map_initialized()
{
    XrMapProvider* maps = map_provider();
    initialize_services(maps != nullptr ? maps->get_projection() : nullptr);
}

// The channel stays open for the next map.
void XrServiceAggregate::map_closing()
{
    destroy_services();
}

// The service hears of the reply before further does. If no service has the id, the listener is
// not told, but further still receives the reply.
void XrServiceAggregate::route_reply(int status, int code, const XrString& title, const XrString& details,
                                     int service_id, int value_a, int value_b, XrPropertyBag* payload,
                                     XrServComClient* further, XrServiceListener* listener)
{
    XrService* service = nullptr;
    for (int i = 0; i < services.get_num_items() && service == nullptr; ++i)
        if (services.get_item(i)->get_server_id() == service_id)
            service = services.get_item(i);
    if (service != nullptr) {
        // On success the listener is only handed to the service; on cancellation or failure it is
        // also told here, after the service.
        if (status == XR_SERVCOM_OK) {
            service->receive_data(value_a, value_b, XrService::SUCCEEDED, &title, payload, listener);
        } else if (status == XR_SERVCOM_CANCELLED) {
            service->receive_data(value_a, value_b, XrService::CANCELLED, &title, payload, listener);
            if (listener != nullptr)
                listener->service_result(XrServiceListener::CANCELLED, nullptr);
        } else {
            service->receive_data(value_a, value_b, XrService::FAILED, &title, payload, listener);
            if (listener != nullptr)
                listener->service_result(XrServiceListener::FAILED, title.c_str());
        }
    }
    // The payload ends here: further takes it over, or it is deleted. receive_data may read it but
    // must not delete or keep it.
    if (further != nullptr)
        further->reply_received(status, code, title, details, service_id, value_a, value_b, payload);
    else
        delete payload;
}

// Takes over the payload in every case, so the caller must not delete it, even when null comes
// back. Without a channel no receiver is made, and no reply will follow.
XrServComMessage* XrServiceAggregate::send_request(XrService* service, int value_a, int value_b,
                                                   XrPropertyBag* payload, const XrString* busy_text,
                                                   XrServComClient* further, XrServiceListener* listener)
{
    if (channel == nullptr) {
        delete payload;
        return nullptr;
    }
    XrString host(L"localhost");
    int port = 80;
    if (auto* settings = xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider")) {
        host = settings->get_server_address();
        port = settings->get_server_port();
    }
    XrString url;
    url.format(200, L"http://%s:%d/cb/client", host.c_str(), port);
    // Not stored anywhere in the aggregate: the receiver deletes itself once its reply has come.
    // It gets the same id and values as the message sent below.
    auto* receiver = new XrServiceAggregateReceiver(this, further, listener, service->get_server_id(), value_a,
                                                    value_b);
    return channel->send_request(url, service->get_server_id(), value_a, value_b, payload, busy_text, receiver);
}

// Does nothing for a null handle or an empty one. The status passed is the one route_reply turns
// into CANCELLED for service and listener.
void XrServiceAggregate::cancel_request(XrServComMessage** handle)
{
    if (channel != nullptr && handle != nullptr && *handle != nullptr)
        channel->cancel_request(handle, true, XR_SERVCOM_CANCELLED, nullptr, nullptr);
}

int XrServiceAggregate::get_country_count()
{
    XrMapProvider* maps = map_provider();
    XrAddrAccessor* addr = maps != nullptr ? maps->get_addr_accessor() : nullptr;
    return addr != nullptr ? static_cast<int>(addr->get_country_count()) : 0;
}

// Leaves name as it was when there is no address data, the index is out of range or the read
// fails; with 3 countries the valid indices are 0 to 2.
void XrServiceAggregate::get_country_name(int index, XrString& name)
{
    XrMapProvider* maps = map_provider();
    XrAddrAccessor* addr = maps != nullptr ? maps->get_addr_accessor() : nullptr;
    if (addr == nullptr || index < 0 || index >= static_cast<int>(addr->get_country_count()))
        return;
    XrString found;
    if (addr->get_country_name(static_cast<unsigned int>(index), found) == XrAddrAccessor::OK)
        name = found;
}

// The caller owns the configuration returned; null means that the file or the configuration in it
// could not be opened.
XrStorageConfiguration* XrServiceAggregate::open_configuration(const XrString& path)
{
    auto accessor = std::make_unique<XrFileStorageAccessor>();
    if (!accessor->open(path, false))
        return nullptr;
    // The accessor changes hands here, so from now on it is the configuration's to clean up, also
    // when open fails.
    auto config = std::make_unique<XrStorageConfiguration>(accessor.release(), L"");
    if (config->open(false) != XrConfiguration::OK)
        return nullptr;
    return config.release();
}

// The id travels as the pointer argument of the timeout. remove_timeout must convert it the same
// way, since handler and argument together name the timeout. Without an event loop the result is
// false and nothing is scheduled.
bool XrServiceAggregate::add_timeout(XrEventHandler* handler, int seconds, int milliseconds, int id)
{
    XrEventloopBase* loop = get_event_loop();
    return loop != nullptr &&
           loop->add_timeout(seconds, milliseconds, handler, reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
}

void XrServiceAggregate::remove_timeout(XrEventHandler* handler, int id)
{
    if (XrEventloopBase* loop = get_event_loop())
        loop->remove_timeout(handler, reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
}

void XrServiceAggregate::redraw_map()
{
    if (app != nullptr)
        app->redraw_map_window();
}

// Duplicates are not filtered: a listener added twice for a type is told twice.
void XrServiceAggregate::add_service_listener(int type, XrServiceListener* listener)
{
    listeners.emplace_back(type, listener);
}

// Removes all entries with this type and listener, also repeated ones; entries of the same
// listener for other types stay.
void XrServiceAggregate::remove_service_listener(int type, XrServiceListener* listener)
{
    listeners.erase(std::remove(listeners.begin(), listeners.end(), std::make_pair(type, listener)),
                    listeners.end());
}

// Walks a copy, because a listener may add or remove listeners while it is being told, which would
// invalidate the iterators of the list itself. Such changes take effect from the next round.
void XrServiceAggregate::notify_service_listeners(XrService* service)
{
    const auto copy = listeners;
    for (const auto& entry : copy)
        if (entry.first == service->get_type())
            entry.second->service_result(XrServiceListener::DONE, nullptr);
}
