/*
 * Manages a set of position producers and presents them to listeners as one position source. The
 * application settings decide which producers are active, and the first connected one with a fix
 * supplies the position. Producers report back through position_updated and
 * producer_state_changed, which forward to the provider's own listeners. Lost or missing
 * connections are retried by a single timer on the application's event loop, whose callback is
 * execute. Producers should be added before initialize and map_initialized, since both work on the
 * list as it stands.
 */
#include "common/corvanel_core/impl/xr_positionproviderimpl.h"

#include "common/base/xr_singletonref.h"
#include "common/container/xr_defs.h"
#include "common/corvanel_core/interfaces/xr_applicationprovider.h"
#include "common/os/xr_eventloopbase.h"

namespace {

XrAppSettingsProvider* app_settings()
{
    return xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider");
}

XrEventloopBase* app_event_loop()
{
    XrApplicationProvider* app = xr_registered<XrApplicationProvider>(L"XrApplicationProvider");
    return app != nullptr ? app->get_event_loop() : nullptr;
}

} // namespace

XrPositionProviderImpl::XrPositionProviderImpl() = default;

XrPositionProviderImpl::~XrPositionProviderImpl()
{
    XrPositionMap* map = XrPositionMap::get_instance();
    for (int i = 0; i < producers.get_num_items(); ++i) {
        XrPositionProducer* p = *producers.get_item_ptr(i);
        // The map must let go of the producer before it is deleted, or it would keep a pointer to
        // freed memory.
        if (map != nullptr && map->has_map())
            map->remove_draw_listener(p);
        delete p;
    }
    if (XrAppSettingsProvider* settings = app_settings())
        settings->remove_listener(this);
    // The timer is registered with this object as its target, so it must not outlive it.
    cancel_retry_timer();
}

void XrPositionProviderImpl::add_producer(XrPositionProducer* producer, const XrString& name)
{
    // Ownership passes to this object, which deletes the producers in its destructor. Both arrays
    // grow together, because a name is found by its producer's index.
    producers.append(producer);
    producer_names.append(name);
    producer->add_listener(this);
}

void XrPositionProviderImpl::initialize()
{
    XR_ASSERT_MSG(producer_names.get_num_items() == producers.get_num_items(),
                  "producer_names.items() == producers.items()");
    settings_changed();
    // Reached with no active producer when, for example, the stored name matches none of them. The
    // first producer then becomes the stored choice and is activated.
    if (!is_active() && producers.get_num_items() > 0) {
        XrPositionProducer* first = *producers.get_item_ptr(0);
        if (XrAppSettingsProvider* settings = app_settings())
            settings->set_positioning_provider(get_position_producer_name(first));
        first->activate();
        if (first->get_status() != XrPositionProducer::status_connected)
            notify_listeners(&XrPositionProviderListener::producers_changed);
    }
    // Registered only at the end, so this object is not yet a settings listener while it writes
    // the provider name above.
    if (XrAppSettingsProvider* settings = app_settings())
        settings->add_listener(this);
}

void XrPositionProviderImpl::connect()
{
    // Every active producer is connected right away, so a pending retry is no longer needed.
    cancel_retry_timer();
    for (int i = 0; i < producers.get_num_items(); ++i) {
        XrPositionProducer* p = *producers.get_item_ptr(i);
        if (p->is_active())
            p->connect();
    }
}

void XrPositionProviderImpl::check_connection()
{
    for (int i = 0; i < producers.get_num_items(); ++i) {
        XrPositionProducer* p = *producers.get_item_ptr(i);
        // One timer serves all producers, so the first unconnected one settles the matter.
        if (p->is_active() && p->get_status() != XrPositionProducer::status_connected) {
            restart_retry_timer();
            return;
        }
    }
}

void XrPositionProviderImpl::disconnect()
{
    for (int i = 0; i < producers.get_num_items(); ++i) {
        XrPositionProducer* p = *producers.get_item_ptr(i);
        if (p->is_active())
            p->disconnect();
    }
    // Cancelled after the loop, because a state change reported during a disconnect can schedule a
    // new retry.
    cancel_retry_timer();
}

bool XrPositionProviderImpl::is_connected()
{
    for (int i = 0; i < producers.get_num_items(); ++i) {
        if ((*producers.get_item_ptr(i))->get_status() == XrPositionProducer::status_connected)
            return true;
    }
    return false;
}

bool XrPositionProviderImpl::is_active()
{
    for (int i = 0; i < producers.get_num_items(); ++i) {
        if ((*producers.get_item_ptr(i))->is_active())
            return true;
    }
    return false;
}

XrPositionInfo& XrPositionProviderImpl::get_position_info()
{
    // Without a connected producer the caller gets the last stored position marked as having no
    // fix. The reference is to a member that the next call overwrites.
    position_info.set_fix(false);
    if (XrPositionProducer* current = get_current_producer())
        position_info = current->get_position_info();
    return position_info;
}

void XrPositionProviderImpl::set_connect_enabled(bool on)
{
    // Set before disconnect, so that schedule_retry already refuses any retry the disconnecting
    // asks for.
    connect_enabled = on;
    if (on)
        restart_retry_timer();
    else
        disconnect();
}

XrString XrPositionProviderImpl::get_position_producer_name(const XrPositionProducer* producer) const
{
    XR_ASSERT_MSG(producer_names.get_num_items() == producers.get_num_items(),
                  "producer_names.items() == producers.items()");
    for (int i = 0; i < producers.get_num_items(); ++i) {
        if (*producers.get_item_ptr(i) == producer)
            return *producer_names.get_item_ptr(i);
    }
    return XrString("Not available");
}

// A connected producer with a fix wins over an earlier one without. If producer 0 is connected but
// has no fix and producer 1 has one, the result is 1; with no fix anywhere it is 0, and with no
// connection null.
XrPositionProducer* XrPositionProviderImpl::get_current_producer()
{
    XrPositionProducer* first = nullptr;
    for (int i = 0; i < producers.get_num_items(); ++i) {
        XrPositionProducer* p = *producers.get_item_ptr(i);
        if (!p->is_active() || p->get_status() != XrPositionProducer::status_connected)
            continue;
        if (p->get_position_info().has_fix())
            return p;
        if (first == nullptr)
            first = p;
    }
    return first;
}

void XrPositionProviderImpl::position_updated(XrPositionProducer* producer, bool* handled)
{
    bool flag = false;
    // Updates from the other producers are not passed on, and they get false in handled.
    if (get_current_producer() == producer)
        notify_listeners(&XrPositionProviderListener::provider_position_changed, &flag);
    *handled = flag;
}

void XrPositionProviderImpl::producer_state_changed(XrPositionProducer* producer)
{
    if (producer == nullptr || !producer->is_active())
        return;
    XrAppSettingsProvider* settings = app_settings();
    if (settings == nullptr)
        return;
    // With autoconnect off a lost connection is still reported to the listeners but not retried.
    if (producer->get_status() == XrPositionProducer::status_not_connected && settings->get_gps_autoconnect())
        schedule_retry(retry_seconds);
    notify_listeners(&XrPositionProviderListener::provider_state_changed);
}

void XrPositionProviderImpl::settings_changed()
{
    XrAppSettingsProvider* settings = app_settings();
    if (settings == nullptr)
        return;
    const XrString provider = settings->get_positioning_provider();
    const XrString secondary = settings->get_positioning_secondary();
    // Taken before the loop, which may disconnect the producer that was in use.
    const bool was_connected = is_connected();
    bool needs_connection = false;
    for (int i = 0; i < producers.get_num_items(); ++i) {
        XrPositionProducer* p = *producers.get_item_ptr(i);
        const XrString& name = *producer_names.get_item_ptr(i);
        // With no provider name stored, the first producer is enabled as the default.
        const bool enabled = name == provider || name == secondary || (provider.is_empty() && i == 0);
        if (enabled) {
            if (!p->is_active())
                p->activate();
            if (p->get_status() != XrPositionProducer::status_connected)
                needs_connection = true;
        } else if (p->is_active()) {
            // Disconnected while still active, since connect and disconnect of this class pass
            // over inactive producers.
            p->disconnect();
            p->deactivate();
        }
    }
    if (needs_connection)
        notify_listeners(&XrPositionProviderListener::producers_changed);
    bool switched_on = false;
    const bool now_autoconnect = settings->get_gps_autoconnect();
    // The member holds the last value seen, so that only a change from off to on counts as
    // switching on.
    if (now_autoconnect != autoconnect) {
        autoconnect = now_autoconnect;
        switched_on = now_autoconnect;
    }
    // Connects by itself only when a live connection is being replaced or autoconnect has just
    // been switched on; otherwise the producer waits for an explicit connect.
    if (needs_connection && (was_connected || switched_on))
        restart_retry_timer();
}

void XrPositionProviderImpl::execute(XrEventloopBase*, void*)
{
    bool any = false;
    for (int i = 0; i < producers.get_num_items(); ++i) {
        XrPositionProducer* p = *producers.get_item_ptr(i);
        if (p->is_active() && p->get_status() != XrPositionProducer::status_connected) {
            p->reconnect();
            any = true;
        }
    }
    // Each run schedules the next one while a producer was found unconnected; once all active ones
    // are connected the retries end.
    if (any)
        schedule_retry(retry_seconds);
}

void XrPositionProviderImpl::map_initialized()
{
    XrPositionMap* map = XrPositionMap::get_instance();
    if (map == nullptr || !map->has_map())
        return;
    for (int i = 0; i < producers.get_num_items(); ++i)
        map->add_draw_listener(*producers.get_item_ptr(i));
}

void XrPositionProviderImpl::register_map_draw_listener(XrMapDrawListener* listener)
{
    // A listener registered while there is no map is not remembered, so the caller has to register
    // again once a map exists.
    XR_ASSERT_MSG(listener != nullptr, "listener");
    XrPositionMap* map = XrPositionMap::get_instance();
    if (map != nullptr && map->has_map())
        map->add_draw_listener(listener);
}

void XrPositionProviderImpl::cancel_retry_timer()
{
    if (XrEventloopBase* loop = app_event_loop())
        loop->remove_timeout(this, nullptr);
}

void XrPositionProviderImpl::schedule_retry(int seconds)
{
    if (!connect_enabled)
        return;
    XrEventloopBase* loop = app_event_loop();
    if (loop == nullptr)
        return;
    // Removing the old timeout first keeps at most one pending, however many producers report a
    // lost connection.
    loop->remove_timeout(this, nullptr);
    loop->add_timeout(seconds, 0, this, nullptr);
}

void XrPositionProviderImpl::restart_retry_timer()
{
    // Needed although schedule_retry also removes the timeout: with connecting disabled that
    // method returns before it gets there.
    cancel_retry_timer();
    schedule_retry(first_retry_seconds);
}
