/*
 * Ties the navigator together: it makes the providers and registers them by name, opens the map,
 * and passes position fixes, settings changes and route requests between providers, map view and
 * window. The constructor sets up what needs no provider, construct() then registers the providers
 * and opens the map, and the destructor takes things down in an order of its own. A fix enters at
 * provider_position_changed() and goes through center_on_first_fix() or update_position() to the
 * route layer, the view and a redraw. These steps share the provider pointers in `providers`, the
 * two suspension end times and flags such as follow_enabled and browsing. The provider list and
 * the registration log belong to the process, not to the object, so the destructor empties them
 * for a later application.
 */
#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_crosshairtimer.h"
#include "apps/apps_common/xr_touchctrllayer_maemo.h"
#include "common/corvanel_core/impl/xr_versioninfo.h"
#include "common/extension/xr_extension.h"
#include "common/update/xr_updateextension.h"
#include "apps/apps_common/xr_naviapp_java.h"

#include "apps/apps_common/xr_commandhandler.h"
#include "apps/apps_common/xr_naviapphandler.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/base/xr_loopwork.h"
#include "apps/apps_common/xr_appmaplayers.h"
#include "apps/apps_common/xr_appservices.h"
#include "apps/apps_common/xr_commandhandler.h"
#include "apps/apps_common/xr_naviapphandler.h"
#include "apps/apps_common/xr_serviceaggregate.h"
#include "apps/apps_common/xr_mapcheckrunner.h"
#include "apps/apps_common/xr_maprecovery.h"
#include "apps/services/xr_servcom.h"
#include "common/base/xr_root.h"
#include "common/base/xr_singletonref.h"
#include "common/bmloader/xr_bitmap.h"
#include "common/bmloader/xr_bitmap_loader.h"
#include "common/corvanel_core/impl/xr_addrsearchproviderimpl.h"
#include "common/corvanel_core/impl/xr_applicationproviderimpl.h"
#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"
#include "common/corvanel_core/impl/xr_citysearchproviderimpl.h"
#include "common/corvanel_core/impl/xr_contactsearchproviderimpl.h"
#include "common/corvanel_core/impl/xr_favouritesproviderimpl.h"
#include "common/corvanel_core/impl/xr_gpsproviderimpl.h"
#include "common/corvanel_core/impl/xr_historyproviderimpl.h"
#include "common/corvanel_core/impl/xr_locationdetailsproviderimpl.h"
#include "common/corvanel_core/impl/xr_mapproviderimpl.h"
#include "common/corvanel_core/impl/xr_mapsettingsproviderimpl.h"
#include "common/corvanel_core/impl/xr_parkingproviderimpl.h"
#include "common/corvanel_core/impl/xr_poiproviderimpl.h"
#include "common/corvanel_core/impl/xr_poisearchproviderimpl.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/impl/xr_roadblocksproviderimpl.h"
#include "common/corvanel_core/impl/xr_routeproviderimpl.h"
#include "common/corvanel_core/impl/xr_serviceproviderimpl.h"
#include "common/corvanel_core/impl/xr_userpositionproviderimpl.h"
#include "common/corvanel_core/interfaces/xr_maplayerparts.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/window/xr_routeprogress.h"
#include "common/gdi/window/xr_splashscreen.h"
#include "common/gdi/xr_gdi.h"
#include "common/geometry/xr_projection.h"
#include "common/map/xr_autozoom.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "common/os/xr_inet.h"
#include "common/os/xr_systemmaemo.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/types/xr_trig.h"

namespace {

// The event loop's data of a timer of this object.
void* timer_data(int id) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(id)); }

// A provider made by construct: destroying the entry unregisters the
// provider, then deletes it.
class Registered {
public:
    // Keeps the pointer and makes no copy of the text, so name has to outlive the entry; the names
    // passed in this code are string literals.
    explicit Registered(const TCHAR* name) : name(name) {}
    virtual ~Registered() = default;
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;
    const TCHAR* const name;
};

// Hides the provider's type behind Registered, so that one list can own providers of different
// types and delete each through the virtual destructor.
template <class T>
class RegisteredProvider : public Registered {
public:
    RegisteredProvider(const TCHAR* name, std::unique_ptr<T> provider, std::function<void()> forget)
        : Registered(name), provider(std::move(provider)), forget(std::move(forget))
    {
    }
    ~RegisteredProvider() override
    {
        // The registry entry goes first, then the controller's pointer; the provider itself is
        // deleted after this body, as the members are destroyed. While its destructor runs, the
        // provider can therefore no longer be found by name or through the controller.
        XrSingleton::set_instance(XrString(name), nullptr);
        if (forget)
            forget();
    }

private:
    std::unique_ptr<T> provider;
    std::function<void()> forget; // clears the controller's own pointer to it
};

// destroy_providers takes them in its own order. The list is never destroyed
// at exit: exit() (a SIGTERM among others) would otherwise delete the
// providers in registration order, the map provider while the services still
// have layers in its map.
using RegisteredList = std::vector<std::unique_ptr<Registered>>;
RegisteredList& registered()
{
    // Raw static bytes have no destructor to run at exit. The list is built in them by placement
    // new on the first call, and the static pointer on the next line makes that happen once.
    alignas(RegisteredList) static unsigned char storage[sizeof(RegisteredList)];
    static RegisteredList* const list = ::new (static_cast<void*>(storage)) RegisteredList();
    return *list;
}

// What the controller registered (and acquired), in order: the name and the
// registered pointer (null for the service channel, which is no registry
// entry).
struct Logged {
    std::wstring name;
    // Compared but not dereferenced: write_registry_dump() holds it against what the registry has
    // under the name at that moment.
    const void* instance;
};
std::vector<Logged>& registration_log()
{
    // Owns none of the logged objects, so unlike the provider list it can be an ordinary static
    // that is destroyed at exit.
    static std::vector<Logged> log;
    return log;
}

// The name under which the service channel appears in the log.
const TCHAR* const servcom_log_name = L"XrServCom";

// Registers instance under name and logs it.
void register_logged(const TCHAR* name, void* instance)
{
    XrSingleton::set_instance(XrString(name), instance);
    registration_log().push_back(Logged{name, instance});
}

// Unregisters name when instance is what it holds.
void unregister_if(const TCHAR* name, const void* instance)
{
    // The comparison leaves alone an object that somebody else has since registered under the same
    // name.
    if (instance != nullptr && XrSingleton::get_instance(XrString(name)) == instance)
        XrSingleton::set_instance(XrString(name), nullptr);
}

// Registers p under name as its interface I and keeps it until
// destroy_providers; own (when given) holds it while it is registered.
template <class I, class T, class S = I>
T* register_provider(const TCHAR* name, std::unique_ptr<T> p, S** own = nullptr)
{
    // Taken before p is moved into the list at the end. Moving a unique_ptr does not move the
    // object, so this pointer stays good for the log, the controller's slot and the caller until
    // destroy_providers().
    T* provider = p.get();
    register_logged(name, static_cast<I*>(provider));
    std::function<void()> forget;
    // S is deduced from the slot passed in, so the slot may have the interface type or the
    // concrete one. Without a slot, forget stays empty and the entry's destructor skips it.
    if (own != nullptr) {
        *own = provider;
        // Captures the address of the slot, not its value. The slot must therefore live until the
        // entry is destroyed, which holds because ~XrNaviApp() empties the list while its members
        // still exist.
        forget = [own]() { *own = nullptr; };
    }
    registered().push_back(std::make_unique<RegisteredProvider<T>>(name, std::move(p), std::move(forget)));
    return provider;
}

// True when time a lies before time b on a 32-bit millisecond clock that may wrap. The difference
// is read as signed: a = 0xFFFFFFF0 and b = 0x10 give 0xFFFFFFE0, which is -32, so a is earlier
// although it is the larger number. Equal times give false. The two times must be less than 2^31
// ms, about 24 days, apart.
bool before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

XrString message_text(int id)
{
    XrString text;
    text.load_text(id);
    return text;
}

} // namespace

// Hands the route provider's notifications on to the map window.
class XrMapWindowRouteForwarder : public XrRouteListener {
public:
    // Borrows the window, which has to outlive this listener's registration with the route
    // provider.
    explicit XrMapWindowRouteForwarder(XrMapWindow* window) : window(window) {}
    void route_changed() override { window->route_changed(); }

private:
    XrMapWindow* window;
};

// Makes what construct() builds on, but no provider yet. The order counts: the card root is needed
// for the path resolver, and the resolver for the bitmap indexes, whose folder is a "?:" path.
XrNaviApp::XrNaviApp(int start_mode)
    : start_mode(start_mode),
      map_check(std::make_unique<XrMapCheckRunner>([this](const XrMapWholeCheck& check) { map_check_ended(check); }))
{
    // The card is looked for at each start: a root found for an earlier
    // application of this process (its card since gone) is not this one's.
    forget_map_card_root();
    // Without a card, card_root stays empty and no resolver is set here. Later steps test for
    // that: handle_corrupted_map() skips the recovery and map_initialized() the map check.
    if (const TCHAR* root = find_map_card_root()) {
        card_root = XrString(root);
        resolver = std::make_unique<XrPathResolver>(card_root.c_str());
        set_path_resolver(resolver.get());
    }
    // Without the platform's connection service the program runs offline.
    if (!XrInet::has_inet() && XrInet::create_inet(&event_loop))
        own_inet = true;
    if (XrInet::has_inet())
        XrInet::set_inet_listener(this);
    // The callback is a plain function, so this object travels as its data pointer. The destructor
    // has to clear the registration, or a later memory warning would reach a deleted object.
    set_low_memory_callback(on_low_memory, this);
    XrGDI::init_stock_objects();
    busy_dialog = std::make_unique<XrGlobalBusyDialogImpl>();
    register_logged(L"XrGlobalBusyDialog", static_cast<XrGlobalBusyDialog*>(busy_dialog.get()));
    dialog_manager = std::make_unique<XrDialogManager>();
    dialog_manager->add_listener(this);
    register_logged(L"XrDialogManager", dialog_manager.get());
    // A loader that is already there is used as it is. own_bitmap_loader is set only for one made
    // here, so that the destructor shuts down no loader of another owner. Without a path resolver
    // the image folder cannot be found and no loader is made.
    if (XrBitmapLoader::get_instance() == nullptr && get_path_resolver() != nullptr) {
        // A missing index leaves its pictures out; what draws them copes.
        XrBitmapLoader::initialize(XrPathResolver::resolve(XrString(L"?:/kestrova/images")), XrString(L"maemo"));
        own_bitmap_loader = true;
        for (const TCHAR* index : {L"corvanel_bitmaps.def", L"gdi_bitmaps.def", L"map_bitmaps.def"})
            XrBitmapLoader::load_index(XrString(index));
    }
    route_progress = std::make_unique<XrRouteProgress>();
    window_view = std::make_unique<XrAppMapWindowView>(providers, &map_view, &guidance_active);
    set_map_window_services(window_view.get());
    // The window is asked for at the time of use, through a function and a void*, instead of being
    // handed over now: set_map_window() sets or replaces it later.
    route_host = std::make_unique<XrAppRouteLayerHost>(
        providers, &map_view, [](void* app) { return static_cast<XrNaviApp*>(app)->get_map_window(); }, this);
    set_route_layer_host(route_host.get());
}

// The order is written out because the order of the members would not do. The services go before
// the providers they listen to, the service channel goes before the scheduler members it runs on,
// and the bitmap loader goes after the progress bar that uses its bitmaps. Objects made in
// construct() may be missing, hence the tests.
XrNaviApp::~XrNaviApp()
{
    shutdown_java();
    // The handler's timers live on the event loop, which goes first.
    forget_touch_layer();
    // The handler is held by the window manager's stack and map_handler merely points to it. It is
    // popped only when it is the top one, so that no other handler is taken off in its place; the
    // pointer is cleared in either case.
    if (map_handler != nullptr && window_manager.top_handler() == map_handler)
        window_manager.pop_handler().reset();
    map_handler = nullptr;
    set_map_engine_services(nullptr);
    if (route_layer_settings)
        route_layer_settings->detach();
    end_route_preview(false);
    // A refresh still pending would have the event loop call execute() on an object that is being
    // destroyed.
    event_loop.remove_timeout(this, timer_data(DEFERRED_REFRESH));
    if (XrInet::has_inet())
        XrInet::set_inet_listener(nullptr);
    // Before the providers: it still needs the map provider to take the aggregate off its
    // listeners.
    destroy_service_aggregate();
    destroy_providers();
    set_low_memory_callback(nullptr, nullptr);
    set_map_window_services(nullptr);
    set_route_layer_host(nullptr);
    // trig_ready is set in construct(), so an application that never got there has no table to
    // free.
    if (trig_ready)
        free_trig_table();
    XrGDI::free_stock_objects();
    if (dialog_manager) {
        dialog_manager->remove_listener(this);
        unregister_if(L"XrDialogManager", dialog_manager.get());
        dialog_manager.reset();
    }
    // The channel's exchanges end on the scheduler, which goes with the
    // members.
    if (servcom != nullptr) {
        // The counterpart of acquire() in create_servcom(): the channel is given back, not
        // deleted.
        servcom->release();
        servcom = nullptr;
    }
    // Ends a connection service that the constructor made; one that existed before is left to its
    // owner.
    if (own_inet)
        XrInet::destroy_inet();
    // The progress bar unpins and releases its bitmaps while the loader is
    // there.
    route_progress.reset();
    if (own_bitmap_loader)
        XrBitmapLoader::shutdown();
    // The resolver is deleted with the members, so the global pointer must not keep it. A resolver
    // that somebody else has set in the meantime stays.
    if (resolver && get_path_resolver() == resolver.get())
        set_path_resolver(nullptr);
    // The card found at this start goes with the application.
    forget_map_card_root();
    if (system) {
        unregister_if(L"XrSystem", system.get());
        system.reset();
    }
    if (busy_dialog) {
        busy_dialog->end();
        // The same cast as at the registration: unregister_if() compares addresses, and that of
        // the interface part may differ from that of the object.
        unregister_if(L"XrGlobalBusyDialog", static_cast<XrGlobalBusyDialog*>(busy_dialog.get()));
        busy_dialog.reset();
    }
    // The log outlives this object; emptied, it starts afresh for another application in the same
    // process.
    registration_log().clear();
}

// Does nothing when no aggregate was made or it is already gone. The listener is taken off first,
// so that the map provider cannot call an aggregate whose services have ended.
void XrNaviApp::destroy_service_aggregate()
{
    if (service_aggregate == nullptr)
        return;
    if (XrMapProvider* maps = providers.maps)
        maps->remove_listener(service_aggregate.get());
    // The route provider holds the address of this pointer and is destroyed later, so it has to
    // read null from here on, not a deleted aggregate.
    route_services = nullptr;
    service_aggregate->destroy_services();
    service_aggregate.reset();
}

// Has no effect while there is no aggregate or it has no traffic service; the wish is not
// remembered for later.
void XrNaviApp::set_traffic_active(bool active)
{
    XrService* traffic = service_aggregate != nullptr ? service_aggregate->find_service(XrService::TYPE_TRAFFIC) : nullptr;
    if (traffic != nullptr)
        traffic->set_active(active);
}

// Takes the timeout from the settings, so construct() registers and reads those before it calls
// this. Without a settings provider the channel's default timeout is used. The caller owes the
// channel a release().
XrServCom* XrNaviApp::create_servcom()
{
    XrServCom* channel = XrServComImplementation::acquire(&fsm, &event_loop);
    // Every request names the program and the map it runs on.
    XrServComImplementation::set_version_text(format_version_string(), get_platform_name());
    auto* settings = providers.settings;
    channel->set_timeout(settings != nullptr ? settings->get_timeout() : XrServComImplementation::default_timeout);
    return channel;
}

// Finds the id of the access point whose name is in the settings by comparing that name with the
// platform's list; of several with the same name the first one counts. name and id are written on
// a match only. False means that none is configured, that there is no connection service, or that
// the name is not in the list.
bool XrNaviApp::get_default_access_point(XrString& name, XrString& id)
{
    auto* settings = providers.settings;
    if (settings == nullptr || settings->get_default_access_point().is_empty() || !XrInet::has_inet())
        return false;
    const XrString wanted = settings->get_default_access_point();
    XrPtrArray<XrIap*> iaps(8);
    XrInet::list_iaps(iaps);
    bool found = false;
    for (int i = 0; i < iaps.get_num_items() && !found; ++i) {
        XrIap* iap = iaps.get_item(i);
        if (iap != nullptr && iap->get_name() == wanted) {
            name = wanted;
            id = iap->get_id();
            found = true;
        }
    }
    // Frees the listed entries, so the name and id have to be taken inside the loop and no entry
    // may be used after this line.
    XrInet::free_iaps(iaps);
    return found;
}

void XrNaviApp::on_inet_config_changed()
{
    // looked up by name: access-point events need nothing of the
    // controller but the busy indication's lookup
    (void)XrGlobalBusyDialog::get_instance();
}

// The object's timers are told apart by their data, an id packed into a pointer by timer_data().
// Any other value is ignored.
void XrNaviApp::execute(XrEventloopBase*, void* data)
{
    if (data == timer_data(DEFERRED_REFRESH))
        on_deferred_refresh();
}

// Cancels a refresh left over from a dialog closed just before, so that it does not run under the
// new one. on_dialog_closed() schedules it again.
void XrNaviApp::on_dialog_opened()
{
    event_loop.remove_timeout(this, timer_data(DEFERRED_REFRESH));
}

// With dialogs on top of each other, the closing of an inner one ends at the test below. The
// refresh, the held-back route work and a requested exit wait until the last dialog has closed.
void XrNaviApp::on_dialog_closed()
{
    XrDialogManager* manager = dialog_manager.get();
    if (manager != nullptr && manager->is_dialog_open())
        return;
    schedule_dialog_refresh();
    if (XrRouteProvider* route = providers.route)
        route->apply_held_back();
    if (auto* app = providers.application)
        app->exit_if_requested();
}

// Removing the timer before adding it keeps at most one refresh pending, however many dialogs
// close in a row. The refresh runs from the event loop and not inside the closing of the dialog.
void XrNaviApp::schedule_dialog_refresh()
{
    event_loop.remove_timeout(this, timer_data(DEFERRED_REFRESH));
    event_loop.add_timeout(0, 0, this, timer_data(DEFERRED_REFRESH));
}

// Does the refresh at once in place of the pending one, so that it is not done twice. With a
// dialog open it does nothing more than cancel, as on_dialog_closed() will schedule a new one.
void XrNaviApp::refresh_dialog_state_now()
{
    event_loop.remove_timeout(this, timer_data(DEFERRED_REFRESH));
    XrDialogManager* manager = dialog_manager.get();
    if (manager == nullptr || !manager->is_dialog_open())
        on_deferred_refresh();
}

int XrNaviApp::forward_route_request(int a, int b, bool resumed)
{
    XrRouteProvider* route = providers.route;
    return route != nullptr ? route->forward_route_request(a, b, resumed) : 0;
}

// Does nothing unless the environment variable KESTROVA_REGISTRY_DUMP names a file. That file then
// gets the logged names in UTF-8, one to a line, in the order of registration.
void XrNaviApp::write_registry_dump() const
{
    const char* path = std::getenv("KESTROVA_REGISTRY_DUMP");
    if (path == nullptr || *path == '\0')
        return;
    std::string text;
    for (const Logged& entry : registration_log()) {
        // Only what is still registered as logged (the channel: while it exists).
        const bool present = entry.name == servcom_log_name
                                 ? servcom != nullptr
                                 : XrSingleton::get_instance(XrString(entry.name.c_str())) == entry.instance;
        if (!present)
            continue;
        xr_append_utf8(text, entry.name.c_str(), static_cast<int>(entry.name.size()));
        text += '\n';
    }
    // Written whole under a temporary name, then renamed.
    const std::string temp = std::string(path) + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "kestrova-navigator: cannot write %s\n", temp.c_str());
        return;
    }
    // The text has to reach the disk before the rename below; otherwise a crash could leave an
    // empty or cut-off file under the final name.
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 &&
                    fsync(fileno(f)) == 0;
    // fclose() stands first in the condition so that the file is closed even when writing failed.
    // The rename is reached only if everything before it succeeded; on any failure the temporary
    // file is removed and an earlier dump stays as it was.
    if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "kestrova-navigator: cannot write %s\n", path);
    }
}

// Works in two stages. Level 0 reports a shortage and any other level resets the count. The first
// report at level 0 goes to the memory clients and gives 1; a second one with no other level in
// between gives up the saved route, ends the application and gives 0.
int XrNaviApp::on_low_memory(void* data, int level)
{
    auto* app = static_cast<XrNaviApp*>(data);
    if (level != 0) {
        app->low_memory_count = 0;
        return 0;
    }
    if (app->low_memory_count == 0) {
        app->low_memory_count = 1;
        app->notify_low_memory();
        return 1;
    }
    if (XrRouteProvider* route = app->providers.route)
        route->delete_route_state();
    app->exit_application();
    return 0;
}

XrMapWindowView* XrNaviApp::get_window_view() { return window_view.get(); }

// Goes through the same list as the other providers, so destroy_providers() deletes it, and fills
// providers.position, which construct() reads to add its listener.
XrPositionProvider* XrNaviApp::register_position_provider(std::unique_ptr<XrPositionProvider> provider)
{
    return register_provider<XrPositionProvider>(L"XrPositionProvider", std::move(provider), &providers.position);
}

// Registers the providers, opens the map and then starts the position. False is returned in one
// case, when open_map() fails; what has been registered by then stays until the destructor removes
// it.
bool XrNaviApp::construct()
{
    XrMemoryNotifier::set_instance(&memory_notifier);
    init_trig_table();
    trig_ready = true;

    // The settings come before the other providers, because the locale, the orientation and the
    // service channel's timeout are read from them further down.
    auto* settings = register_provider<XrAppSettingsProvider>(L"XrAppSettingsProvider",
                                                              std::make_unique<XrAppSettingsProviderImpl>(),
                                                              &providers.settings);
    settings->read_app_settings_file();
    // Added after the file has been read, so that the reading itself does not set off
    // on_app_settings_changed() while the other providers are missing.
    settings->add_listener(static_cast<XrAppSettingsListener*>(this));
    read_orientation_settings(*settings);
    set_locale(settings->get_user_locale(), true);
    // The map window's input goes to the map handler from here on; the
    // map's touch controls are made for it as the map opens.
    install_map_handler();

    auto* maps = register_provider<XrMapProvider>(L"XrMapProvider", std::make_unique<XrMapProviderImpl>(), &providers.maps);
    maps->add_listener(this);
    layers = std::make_unique<XrAppMapLayers>();
    maps->set_layer_maker(layers.get());
    register_provider<XrMapSettingsProvider>(L"XrMapSettingsProvider", std::make_unique<XrMapSettingsProviderImpl>(),
                                             &providers.map_settings);
    register_provider<XrGpsProvider>(L"XrGpsProvider", std::make_unique<XrGpsProviderImpl>());
    event_loop.init();
    // An update that removes an extension removes what it installed.
    xr_update_set_extension_remover(&remove_extension_everywhere);
    if (servcom == nullptr) {
        servcom = create_servcom();
        registration_log().push_back(Logged{servcom_log_name, nullptr});
    }
    if (service_aggregate == nullptr) {
        service_aggregate = std::make_unique<XrServiceAggregate>();
        service_aggregate->set_app(this);
        // Ahead of the controller: the services' map layers go in before
        // the touch controls, which are drawn over them.
        maps->add_listener_first(service_aggregate.get());
        route_services = service_aggregate.get();
    }
    register_provider<XrPoiProvider>(L"XrPoiProvider",
                                     std::make_unique<XrPoiProviderImpl>(XrPathResolver::resolve(XrString(L"?:\\mapdata\\poi\\")),
                                                           static_cast<XrExtensionHandler*>(this)));
    register_provider<XrRoadblocksProvider>(L"XrRoadblocksProvider", std::make_unique<XrRoadblocksProviderImpl>(),
                                            &providers.roadblocks);
    if (!system) {
        system.reset(create_system());
        register_logged(L"XrSystem", static_cast<XrSystem*>(system.get()));
    }
    register_provider<XrLocationDetailsProvider>(L"XrLocationDetailsProvider",
                                                 std::make_unique<XrLocationDetailsProviderImpl>(), &providers.details);
    // After the service aggregate has been made: the service provider is given its pointer, and
    // the route provider the address of route_services.
    create_providers();
    // looked up by name: a build with telephony registered it before the
    // controller was made, the one provider the controller finds rather
    // than makes
    phone_provider = XrPhoneCallProvider::get_instance();
    if (phone_provider != nullptr)
        phone_provider->add_listener(static_cast<XrPhoneCallListener*>(this));
    engine_services = std::make_unique<XrAppMapEngineServices>(
        [](void* app) { return static_cast<XrNaviApp*>(app)->get_map_window(); }, this);
    set_map_engine_services(engine_services.get());
    route_layer_settings = std::make_unique<XrAppRouteLayerSettings>();
    route_layer_settings->attach();

    if (!open_map(*maps))
        return false;
    // Not before this point: to confirm a demo map that did not open would let the recovery put it
    // in place again and again.
    xr_map_recovery_confirm(platform_path(card_root));
    // A route saved by an earlier run that did not end it is resumed.
    if (auto* route = providers.route)
        route->restore_route_state();
    register_provider<XrUserPositionProvider>(L"XrUserPositionProvider", std::make_unique<XrUserPositionProviderImpl>());
    // The position starts after the saved route has been restored, so a search from the car's
    // position may first end with "no fix"; resume_route_waiting_for_fix() repeats it when a fix
    // arrives.
    create_position_provider();
    if (XrPositionProvider* position = providers.position)
        position->add_listener(this);
    read_tuning_settings();
    // Written when the registrations above are complete. A start whose map does not open has
    // returned earlier and writes no dump.
    write_registry_dump();
    show_map_middle_if_outside();
    return true;
}

// Opens the map in one attempt, or in two when the card's layer configuration had to be restored
// in between. While the first attempt runs, notes go to a list and not to the user.
bool XrNaviApp::open_map(XrMapProviderImpl& maps)
{
    // A damaged layer configuration is the card's, not the map's: it is put
    // back and the map opened again. The notes of the first opening are
    // held until then: a damage mended this way asks for no tap, any other
    // note is shown.
    static std::vector<std::pair<XrString, XrString>> held_notes; // title, text
    // The list is static because the note function below captures nothing and could not reach a
    // local one. It therefore survives the call and has to be emptied before use.
    held_notes.clear();
    const XrNoteFunction note = xr_note_function();
    xr_set_note_function([](const XrString& title, const XrString& text) { held_notes.emplace_back(title, text); });
    bool opened = maps.initialize(&event_loop, &audio_player, static_cast<XrPoiLayerClient*>(this), &memory_notifier);
    // The earlier note function is put back before anything else happens, so a second attempt
    // shows its notes directly.
    xr_set_note_function(note);
    // The test of opened comes first, so the card's configuration is not looked at, let alone
    // replaced, when the map has opened.
    const bool restored = !opened && xr_restore_layer_configuration(
                                         platform_path(card_root), XrRoot::path("/usr/share/kestrova/atlantis/maemo.reg"));
    if (!restored)
        for (const auto& [title, text] : held_notes)
            xr_show_note_text(text, title);
    held_notes.clear();
    if (restored)
        opened = maps.initialize(&event_loop, &audio_player, static_cast<XrPoiLayerClient*>(this), &memory_notifier);
    if (!opened) {
        std::fprintf(stderr, "kestrova-navigator: the map provider could not be initialised: no valid map data\n");
        return false;
    }
    return true;
}

// A saved view outside this map (a new card) shows the map's middle.
void XrNaviApp::show_map_middle_if_outside()
{
    // The view stays as it is when its centre lies inside the map's limits or when the map cannot
    // tell its extent.
    XrRectangle extent;
    if (!map_view.is_inside_limits(map_view.get_centre()) && map_view.get_map_extent(extent)) {
        // The mean of opposite edges: left 1000 and right 3000 give 2000.
        const XrPoint middle((extent.left + extent.right) / 2, (extent.top + extent.bottom) / 2);
        XrCoordinate centre;
        int scale = 0, preset = 0, rotation = 0, mode = 0;
        if (auto* settings = providers.map_settings)
            settings->get_default_view(centre, scale, preset, rotation, mode);
        // Of the saved view only the scale is used here. When it is 0 or less, or there is no
        // settings provider, the initial value from the definition of "default_view_scale" takes
        // its place.
        const int fallback = XrMapSettingId("default_view_scale").def().initial;
        map_view.set_center_and_scale(&middle, static_cast<std::uint32_t>(scale > 0 ? scale : fallback), true);
    }
}

// Handles a map that did not open and gives 42 when the demo map is in place and the program is to
// start again, otherwise 1. The test for unreadable files comes first because the recovery renames
// the map folder, which must not happen to a map that merely lacks permission.
int XrNaviApp::handle_corrupted_map()
{
    // A file that cannot be opened (no permission, another user's card) is
    // not a damaged one: nothing on the card is touched.
    if (!card_root.is_empty()) {
        const std::string unreadable = xr_unreadable_map_file(platform_path(card_root));
        if (!unreadable.empty()) {
            std::fprintf(stderr, "kestrova-navigator: cannot read %s: the map is left as it is\n", unreadable.c_str());
            show_recovery_note(nullptr, "r_str_cannot_read_file", from_platform_path(unreadable.c_str()));
            return 1;
        }
    }
    show_recovery_note(nullptr, "r_str_map_data_corrupted");
    // This text is what gets reported when there is no card, as the recovery that fills in a
    // reason of its own is then not run.
    std::string reason = "no memory card with map data";
    XrMapRecoveryResult result = XrMapRecoveryResult::GAVE_UP;
    if (!card_root.is_empty())
        result = xr_recover_corrupted_map(platform_path(card_root), XrRoot::path("/usr/share/kestrova/atlantis"), reason);
    if (result == XrMapRecoveryResult::RESTART) {
        std::fprintf(stderr, "kestrova-navigator: the demo map is in place; starting again\n");
        return 42;
    }
    std::fprintf(stderr, "kestrova-navigator: the map provider could not be initialised: no valid map data (%s)\n",
                 reason.c_str());
    show_recovery_note("r_str_no_mmc_title", "r_str_no_mmc_message");
    return 1;
}

void XrNaviApp::show_recovery_note(const char*, const char* message_key, const XrString& argument)
{
    std::fprintf(stderr, "note: %s (%s)\n", translate_key(message_key), xr_utf8(argument).c_str());
}

// Makes the providers that build on those construct() has already registered, above all the map
// provider and the service aggregate. Its result is true on every path.
bool XrNaviApp::create_providers()
{
    register_provider<XrFavouritesProvider>(L"XrFavouritesProvider", std::make_unique<XrFavouritesProviderImpl>(this),
                                            &providers.favourites);
    register_provider<XrHistoryProvider>(L"XrHistoryProvider", std::make_unique<XrHistoryProviderImpl>(), &providers.history);
    auto* view = register_provider<XrMapViewProvider>(L"XrMapViewProvider",
                                                   std::make_unique<XrMapViewProviderImpl>(this, &map_view), &providers.views);
    register_provider<XrServiceProvider>(L"XrServiceProvider", std::make_unique<XrServiceProviderImpl>(service_aggregate.get()));
    // Has to be filled before the route provider is made, which gets the address of this pointer
    // and not the pointer itself.
    notifier_holder = &memory_notifier;
    // The route provider works on the controller's own fields through these addresses, so a change
    // on one side is seen on the other without a call. The fields must outlive it; they do, since
    // destroy_providers() runs in the body of the destructor.
    auto route_impl =
        std::make_unique<XrRouteProviderImpl>(this, this, &guidance_active, &route_calculating, &route_status, &cancel_requested,
                                              &guidance_flag_b, &route_services, &notifier_holder, &last_matched_point,
                                              &last_matched_gid);
    // Shares two more fields: the flag that set_dialog_guard() raises and lowers, and the request
    // state that update_position() checks for a resumed route.
    route_impl->share_app_state(&dialog_guard, &route_request_state);
    auto* route = register_provider<XrRouteProvider>(L"XrRouteProvider", std::move(route_impl), &providers.route);
    route->add_listener(this);
    // The forwarder is made when a window has been set before construct(). The controller keeps
    // it, and destroy_providers() takes it off the route provider.
    if (map_window != nullptr) {
        window_route_listener = std::make_unique<XrMapWindowRouteForwarder>(map_window);
        route->add_listener(window_route_listener.get());
    }
    register_provider<XrPoiSearchProvider>(L"XrPoiSearchProvider", std::make_unique<XrPoiSearchProviderImpl>());
    register_provider<XrAddrSearchProvider>(L"XrAddrSearchProvider", std::make_unique<XrAddrSearchProviderImpl>());
    register_provider<XrCitySearchProvider>(L"XrCitySearchProvider", std::make_unique<XrCitySearchProviderImpl>());
    register_provider<XrContactSearchProvider>(L"XrContactSearchProvider", std::make_unique<XrContactSearchProviderImpl>());
    register_provider<XrParkingProvider>(L"XrParkingProvider", std::make_unique<XrParkingProviderImpl>(this),
                                         &providers.parking);
    view->initialize();
    auto* application = register_provider<XrApplicationProvider>(
        L"XrApplicationProvider", std::make_unique<XrApplicationProviderImpl>(&event_loop, this), &providers.application);
    application->add_exit_handler(&view_state_saver);
    application->add_exit_handler(&worker_stopper);
    return true;
}

// Destroys the providers in the order of the table, which differs from the order of registration.
// A name that is not registered is passed over, and a provider the table does not name goes at the
// end, the last registered first. A second call finds the list empty and returns.
void XrNaviApp::destroy_providers()
{
    static const TCHAR* const order[] = {
        L"XrHistoryProvider",     L"XrLocationDetailsProvider", L"XrServiceProvider",      L"XrMapProvider",
        L"XrMapViewProvider",     L"XrFavouritesProvider",      L"XrRoadblocksProvider",   L"XrMapSettingsProvider",
        L"XrPoiProvider",         L"XrParkingProvider",         L"XrRouteProvider",        L"XrAppSettingsProvider",
        L"XrAddrSearchProvider",  L"XrPoiSearchProvider",       L"XrCitySearchProvider",   L"XrContactSearchProvider", L"XrUserPositionProvider",
        L"XrPositionProvider",    L"XrApplicationProvider",     L"XrGpsProvider",
    };
    // looked up by name: told only while the platform's telephony is
    // still registered
    if (phone_provider != nullptr && XrPhoneCallProvider::get_instance() == phone_provider)
        phone_provider->remove_listener(static_cast<XrPhoneCallListener*>(this));
    phone_provider = nullptr;
    auto& list = registered();
    if (list.empty())
        return;
    // This object stops listening before the map is closed, so a notice of the closing no longer
    // reaches it. The map closes here, while the other providers still exist.
    if (XrMapProviderImpl* maps = providers.maps) {
        maps->remove_listener(this);
        maps->close_map();
    }
    // From here on no fix may arrive, since update_position() would work with providers that are
    // being destroyed.
    if (XrPositionProvider* position = providers.position)
        position->remove_listener(this);
    for (const TCHAR* name : order) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (XrString(list[i]->name) == XrString(name)) {
                // The settings provider is about to be deleted, so the controller takes itself off
                // its listeners while that is still possible.
                if (XrString(name) == XrString(L"XrAppSettingsProvider")) {
                    if (XrAppSettingsProvider* settings = providers.settings)
                        settings->remove_listener(static_cast<XrAppSettingsListener*>(this));
                }
                if (XrString(name) == XrString(L"XrRouteProvider")) {
                    // Set whenever this entry is found: the provider was registered with the
                    // address of providers.route, which is cleared only as the entry is destroyed.
                    XrRouteProvider* route = providers.route;
                    route->remove_listener(this);
                    route->remove_listener(window_route_listener.get());
                }
                // Moved out and erased from the list before it is destroyed, so the list is in
                // order while the provider's destructor runs. The erase shifts the later entries,
                // which is why the inner loop stops here and the next name searches from the
                // start.
                auto entry = std::move(list[i]);
                list.erase(list.begin() + static_cast<long>(i));
                entry.reset();
                break;
            }
        }
    }
    while (!list.empty()) {
        auto entry = std::move(list.back());
        list.pop_back();
        entry.reset();
    }
    // The map is gone with its provider, while the view is a member and lives on; it must not keep
    // the old pointer.
    map_view.set_map(nullptr);
}

void XrNaviApp::read_orientation_settings(XrAppSettingsProvider& settings)
{
    map_orientation_to_north = settings.get_value("map_orientation_to_north") != 0;
    route_orientation_to_north = settings.get_value("route_orientation_to_north") != 0;
}

// Applies the settings anew without asking which one has changed. Parts whose provider or layer is
// not there yet are skipped.
void XrNaviApp::on_app_settings_changed()
{
    XrAppSettingsProvider* settings = providers.settings;
    if (settings == nullptr)
        return;
    read_orientation_settings(*settings);
    XrMapProvider* maps = providers.maps;
    if (maps != nullptr)
        maps->set_theme(settings->get_theme());
    XrRouteLayer* layer = get_route_layer();
    const int level = settings->get_volume();
    // A level outside this range changes neither the volume nor the voice prompts. Inside it,
    // VolumeOff silences the prompts and any other level turns them on.
    if (level >= XrAppSettingsProvider::VolumeOff && level <= XrAppSettingsProvider::VolumeHigh) {
        audio_player.set_volume_level(level);
        if (layer != nullptr)
            layer->set_voice_prompts_on(level != XrAppSettingsProvider::VolumeOff);
    }
    if (layer != nullptr)
        layer->set_voice_folder(settings->get_soundset());
    if (XrMapRouteLayer* parts = maps != nullptr ? maps->get_route_layer() : nullptr)
        parts->set_handsfree(settings->get_handsfree_invoke());
    // The orientation holds from now on: north up at once, or the view
    // turns with the heading at the next fix.
    if (!is_heading_up())
        map_view.set_rotation(0);
    redraw_map_window();
}

void XrNaviApp::read_tuning_settings()
{
    XrAppSettingsProvider* settings = providers.settings;
    if (settings == nullptr)
        return;
    // A value that is not a positive number keeps the default (a 0 would
    // count every stop as a long stillness).
    const XrString& text = settings->get_text("fast_move_velocity");
    wchar_t* end = nullptr;
    const double velocity = std::wcstod(text.c_str(), &end);
    // The whole text has to be a number: "12" is taken, while "12 km" leaves text behind and an
    // empty text leaves end at its start. "inf" and "nan" are numbers to wcstod(), hence the test
    // with isfinite().
    if (end != text.c_str() && *end == L'\0' && std::isfinite(velocity) && velocity > 0)
        fast_move_velocity = velocity;
    const int stalled = settings->get_value("stalled_long_time");
    if (stalled > 0)
        stalled_long_time = stalled;
}

// Borrows the window; null means that there is none. The old one is taken off the memory notifier
// first, as it may be about to be destroyed and must not be called at the next shortage.
void XrNaviApp::set_map_window(XrMapWindow* window)
{
    if (map_window != nullptr)
        memory_notifier.remove_client(map_window);
    map_window = window;
    if (window != nullptr)
        memory_notifier.add_client(window);
}

void XrNaviApp::redraw_map_window()
{
    if (XrMapWindow* w = get_map_window())
        w->redraw(true, false, -1, -1);
}

// With immediate false this draws as redraw_map_window() does; true reverses the first argument of
// redraw().
void XrNaviApp::redraw_map(bool immediate)
{
    if (XrMapWindow* w = get_map_window())
        w->redraw(!immediate, false, -1, -1);
}

XrMapProvider* XrNaviApp::get_map_provider() { return providers.maps; }

void XrNaviApp::set_map_scale(const XrPoint& centre, int scale)
{
    map_view.set_center_and_scale(&centre, static_cast<std::uint32_t>(scale), false);
    view_moved();
    redraw_map_window();
}

// Called after the view has been moved or scaled, so that a highlighted place does not stay
// selected once it is off the screen.
void XrNaviApp::view_moved()
{
    if (auto* views = providers.views)
        views->clear_hilight_if_off_screen();
}

// Turns a compass heading, clockwise from north, into the map's drawing angle, counter-clockwise
// from east, as whole degrees from 0 to 359.
int xr_display_heading(const XrProjection* projection, const XrCoordinate& where, double heading)
{
    const double pi = 3.14159265358979323846;
    double convergence = 0;
    // Away from the projection's central meridian, north on the map is not true north. The offset
    // in longitude is weighted by the sine of the latitude: nothing at the equator, half at 30
    // degrees, so an offset of 4 degrees there gives 2. Without a projection or a valid place the
    // heading is used uncorrected.
    if (projection != nullptr && where.is_valid())
        convergence = projection->get_meridian_offset(where.get_longitude()) * std::fabs(std::sin(where.get_latitude() * pi / 180.0));
    // With no correction, north (0) gives 450 and so 90, east (90) gives 0, and south (180) gives
    // 270. fmod() keeps the sign of its first argument, so a sum above 450 comes out negative and
    // is lifted by 360 below.
    double shown = std::fmod(360.0 - (convergence + heading) + 90.0, 360.0);
    if (shown < 0)
        shown += 360.0;
    // Whole degrees towards 0 of the wrapped value: -0.3 is 359, not 0.
    const int whole = static_cast<int>(std::floor(shown));
    // A tiny negative value plus 360 can round to exactly 360.0, which must become 0 to stay in
    // range.
    return whole >= 360 ? 0 : whole;
}

// Null without a map provider, without such a layer, or when the layer is of another class;
// callers have to test the result.
XrOverlayLayer* XrNaviApp::get_overlay_layer() const
{
    XrMapProvider* maps = providers.maps;
    if (maps == nullptr)
        return nullptr;
    return dynamic_cast<XrOverlayLayer*>(maps->get_overlay_layer());
}

// ---- map life cycle

void XrNaviApp::map_initialized()
{
    // Opens the gate for update_position() and save_view_state(), which do nothing while it is
    // false.
    map_ready = true;
    ++map_openings;
    if (!card_root.is_empty())
        map_check->map_opened(platform_path(card_root) + "mapdata");
    register_poi_icon_sets();
    create_touch_layer();
    // Keeps the view where it opened for 4 seconds before it may move to the car.
    suspend_auto_follow(4000, 4000);
    // Has to come after the suspension, which clears this flag when the route layer has no active
    // route; in the other order the view would not follow once the 4 seconds are over.
    auto_scale_allowed = true;
    on_map_ready();
}

void XrNaviApp::map_closing()
{
    map_check->map_closing();
    install_alternate_drawer();
    forget_touch_layer();
    if (map_handler != nullptr)
        map_handler->set_step_mode(false);
    // Before map_ready is cleared below, as nothing is saved without it.
    save_view_state();
    end_route_preview(false);
    // Forgotten with the map, so that the next fix on a newly opened one counts as a first fix and
    // centres the view.
    has_fix = false;
    map_ready = false;
    resume_auto_follow();
}

// Without an open map the view's values mean nothing, and to write them would spoil the view saved
// earlier. The 3D view is stored as mode 1, the flat one as 0.
void XrNaviApp::save_view_state()
{
    auto* view = providers.views;
    auto* settings = providers.map_settings;
    if (!map_ready || view == nullptr || settings == nullptr || map_view.get_map() == nullptr)
        return;
    settings->set_default_view(view->get_center_coordinate(), view->get_scale(), view->get_perspective(),
                               view->get_rotation(), map_view.is_3d() ? 1 : 0);
    settings->save(true);
}

// ---- following the position

std::uint32_t XrNaviApp::now_ms() const { return tick_source != nullptr ? tick_source() : get_tick_count_ms(); }

// Sets how long the view keeps from moving to the car and from scaling by itself. A negative time
// ends the wait, 0 leaves it as it is, and a positive one can lengthen it but not shorten it: at
// 10000 with an end at 14000, a wait of 2000 changes nothing, while 6000 moves the end to 16000.
void XrNaviApp::suspend_auto_follow(int centre_ms, int scale_ms)
{
    const std::uint32_t now = now_ms();
    auto apply = [&](int ms, std::uint32_t& until) {
        if (ms < 0) {
            until = now;
        } else if (ms > 0) {
            // Set even if the end is not moved; update_position() measures the progress of the
            // highlight from this time.
            suspend_started = now;
            if (before(until, now + static_cast<std::uint32_t>(ms)))
                until = now + static_cast<std::uint32_t>(ms);
        }
    };
    apply(centre_ms, follow_suspended_until);
    apply(scale_ms, scale_suspended_until);
    if (scale_ms > 0 || centre_ms > 0) {
        if (XrMapProvider* maps = providers.maps)
            maps->tick_block_cache(false);
    }
    // A view moved away from the car without a route stays where the user
    // put it once the suspension has run out.
    if (centre_ms > 0) {
        if (XrRouteLayer* layer = get_route_layer()) {
            if (layer->get_active_route() == nullptr)
                auto_scale_allowed = false;
            // A speed of -1 is also what update_position() gives the layer while the view neither
            // follows nor updates the route.
            layer->set_current_speed(-1.0);
        }
    }
}

void XrNaviApp::resume_auto_follow() { follow_suspended_until = scale_suspended_until = 0; }

bool XrNaviApp::is_follow_suspended() const { return before(now_ms(), follow_suspended_until); }

// Two settings share this answer: with a route the one for routes counts, otherwise the one for
// the plain map.
bool XrNaviApp::is_heading_up() const
{
    XrRouteProvider* route = providers.route;
    if (route != nullptr && route->has_route())
        return !route_orientation_to_north;
    return !map_orientation_to_north;
}

void XrNaviApp::reset_activity_time() { fix_history.set_active_since(now_ms()); }

// Whole seconds, rounded down: 2999 ms are 2. The unsigned difference stays right when the clock
// wraps. Without a valid fix history the answer is 0.
unsigned XrNaviApp::get_idle_seconds() const
{
    if (!fix_history.is_valid())
        return 0;
    return (now_ms() - fix_history.get_active_since()) / 1000;
}

void XrNaviApp::provider_state_changed()
{
    XrPositionProvider* position = providers.position;
    if (position == nullptr)
        return;
    has_fix = position->get_position_info().has_fix();
    const bool running = position->is_active();
    if (running) {
        on_status_update();
        position_state_shown = 0;
    }
    // The route layer shows the state; a receiver lost is announced once.
    if (XrRouteLayer* layer = get_route_layer())
        layer->set_gps_present(running, position_state_shown < 1);
    // Changed after the layer has been told, so the first stop passes true and further ones false,
    // until an active provider sets it back to 0.
    if (!running)
        position_state_shown = 1;
    redraw_map_window();
    if (position->is_active() && has_fix)
        on_view_changed();
}

void XrNaviApp::provider_position_changed(bool* redrawn)
{
    XrLoopWork work("position", "map update");
    XrPositionProvider* position = providers.position;
    if (position == nullptr)
        return;
    const bool fix = position->get_position_info().has_fix();
    // A first fix is one that follows a time without a fix, so it also occurs after a lost signal
    // or a newly opened map, not just once in a run.
    const bool first = fix && !has_fix;
    has_fix = fix;
    // update_position() takes the age of the fix from this time, also when it runs again later
    // without a new fix.
    fix_arrived = now_ms();
    if (first) {
        center_on_first_fix();
        resume_route_waiting_for_fix();
    } else {
        update_position(false, redrawn);
    }
}

// A route resumed at start (or asked for) before the receiver had a fix
// ended with "no fix"; the first fix searches it again instead of losing it.
void XrNaviApp::resume_route_waiting_for_fix()
{
    auto* route = providers.route;
    if (route == nullptr || route->has_route() || route->get_route_status() != XrRouteProvider::STATUS_NO_FIX)
        return;
    XrArray<XrRouteProvider::XrWaypoint> waypoints(8, 8);
    route->copy_waypoints(waypoints);
    // Fewer than two waypoints make no route, so there is nothing to search again.
    if (waypoints.get_num_items() >= 2)
        route->recalculate_from_position(false);
}

// Gives the view back to the car: it ends the suspensions and browsing, forces a position update
// and sets the scale. end_navigation() uses it too, so it is not limited to first fixes.
void XrNaviApp::center_on_first_fix()
{
    XrPositionProvider* position = providers.position;
    XrMapProvider* maps = providers.maps;
    if (position == nullptr || maps == nullptr || maps->get_projection() == nullptr)
        return;
    XrPositionInfo& info = position->get_position_info();
    double speed = 0;
    info.get_velocity().get_value(speed, XrVelocity::MetresPerSecond);
    const XrPoint point = info.get_coordinate().to_point(maps->get_projection());
    // A position off this map would pull the view to where nothing is drawn. The view stays, and
    // with automatic scaling off later fixes do not move it either.
    if (!map_view.is_inside_limits(point)) {
        auto_scale_allowed = false;
        return;
    }
    follow_enabled = auto_scale_allowed = true;
    // Negative times end both waits at once; otherwise the forced update below would leave the
    // view in place.
    suspend_auto_follow(-1, -1);
    browsing = rotation_frozen = false;
    bool redrawn = false;
    update_position(true, &redrawn);
    // Scales by the speed of this one fix, whereas the update above goes by the mean speed of the
    // history.
    apply_auto_zoom(speed);
}

// The distances ahead for the automatic scale. Without an active route there are none, and default
// inputs are given.
XrNaviApp::AutoZoomInputs XrNaviApp::auto_zoom_inputs()
{
    XrRouteLayer* layer = get_route_layer();
    if (layer == nullptr || layer->get_active_route() == nullptr)
        return {};
    return {layer->get_distance_to_directive(), layer->get_distance_to_next_instruction()};
}

// Adapts the view to the speed and the way ahead and returns the scale. In 3D that is the
// unchanged scale, as only the perspective moves. In the flat view a result of 0 or less means
// that no scale was found and the present one was kept, so callers test for more than 0.
int XrNaviApp::apply_auto_zoom(double speed)
{
    const AutoZoomInputs ahead = auto_zoom_inputs();
    // The 3D view keeps its scale; its perspective follows the speed and
    // the way ahead.
    if (map_view.is_3d()) {
        const XrMapAutozoomScaler scaler;
        const int level = get_autozoom_level(scaler, 0, 0, speed, ahead.lookahead, ahead.distance_to_next);
        if (auto* views = providers.views)
            views->set_perspective(level);
        view_moved();
        return static_cast<int>(map_view.get_scale_value());
    }
    const int scale = calculate_autozoom_scale(1, speed, ahead.lookahead, ahead.distance_to_next);
    if (scale > 0)
        map_view.set_center_and_scale(nullptr, static_cast<std::uint32_t>(scale), false);
    view_moved();
    return scale;
}

// Brings the current position to the screen in stages: heading and history, the overlay, the
// question whether the view follows, then the route layer, scale, rotation and centre. Several
// returns on the way leave out the later stages: no map, a running preview, a zoom rectangle, no
// fix, or a car that has hardly moved. force skips that last shortcut. *redrawn tells whether a
// redraw was asked for.
void XrNaviApp::update_position(bool force, bool* redrawn)
{
    bool drew = false;
    if (redrawn != nullptr)
        *redrawn = false;
    XrPositionProvider* position = providers.position;
    XrMapProvider* maps = providers.maps;
    if (!map_ready || preview_timer != nullptr || position == nullptr || maps == nullptr ||
        maps->get_projection() == nullptr)
        return;

    auto* settings = providers.settings;
    XrPositionInfo& info = position->get_position_info();
    const XrPoint point = info.get_coordinate().to_point(maps->get_projection());
    const bool fix = info.has_fix();
    double speed = 0, heading = 0;
    info.get_velocity().get_value(speed, XrVelocity::MetresPerSecond);
    info.get_heading().get_value(heading, XrAngle::Degrees);
    // The receiver's uncertainty values widen the route matching.
    const int receiver_a = static_cast<int>(info.get_receiver_value_a() * precision_factor);
    const int receiver_c = static_cast<int>(info.get_receiver_value_c() * precision_factor);

    if (!fix)
        last_good_heading = 0;
    // At or below the threshold a receiver's heading says little about the car, so the last one
    // taken above it is used instead. Route types from 2 up keep the receiver's own value, and a
    // lost fix has reset the kept heading to 0.
    if (speed > heading_speed_threshold)
        last_good_heading = heading;
    else if (settings == nullptr || settings->get_route_type() < 2)
        heading = last_good_heading;
    // Read once, so that the history, both suspensions and the highlight are judged at the same
    // moment.
    const std::uint32_t now = now_ms();
    if (fix)
        fix_history.add(speed, heading, point, now, fast_move_velocity);
    else
        fix_history.clear();
    // After the fix has been added, so that the filter includes it. Below the threshold the kept
    // heading from above stands.
    if (speed > heading_speed_threshold)
        heading = fix_history.filtered_heading(heading_window, heading_median);
    // The zoom rectangle is drawn over the map on screen: a redraw now would
    // leave its outline and label behind when the finger moves on.
    if (map_handler != nullptr && map_handler->shows_zoom_rect())
        return;

    XrRouteLayer* layer = get_route_layer();
    const bool with_route = layer != nullptr && layer->get_active_route() != nullptr;
    if (!with_route)
        browsing = false;
    const int steps = with_route ? 5 : 3;
    // A wait that ends exactly now is over. A negative time given to suspend_auto_follow()
    // therefore takes effect at once.
    bool follow = !before(now, follow_suspended_until);
    const bool auto_scale = !before(now, scale_suspended_until) && auto_scale_allowed;

    XrOverlayLayer* overlay = get_overlay_layer();
    if (overlay != nullptr)
        overlay->set_position(point, fix ? 1 : 0);
    if (!follow && fix && with_route) {
        // The highlight runs from 0 to 1 while following waits.
        const std::uint32_t span = follow_suspended_until - suspend_started;
        // With a wait begun at 10000 and ending at 14000, a fix at 11000 gives 0.25. A span of 0
        // is left out, as it would divide by zero.
        if (overlay != nullptr && span != 0)
            overlay->set_highlight_phase(static_cast<float>(now - suspend_started) / static_cast<float>(span));
        // Arms the branch below, which then runs once when the wait is over. The forced update
        // next to it redraws the highlight even if the car stands still.
        highlight_done = false;
        force = true;
    } else if (!highlight_done) {
        // Following resumed: a browsed route gives the view back to the car.
        if (overlay != nullptr)
            overlay->set_highlight_phase(0);
        highlight_done = true;
        browsing = rotation_frozen = false;
        if (XrRouteProvider* route = providers.route)
            route->apply_held_back();
    }
    maps->tick_block_cache(true);
    std::uint32_t scale = map_view.get_scale_value();

    // Without a fix neither the view nor the route position moves; only the lost state is passed
    // on. A redraw needs an overlay, or a route layer whose state has just changed and which has a
    // position to show.
    if (!fix) {
        const bool changed = layer != nullptr && layer->set_fix_valid(false);
        if (overlay != nullptr || (changed && layer->has_last_position())) {
            redraw_map_window();
            drew = true;
        }
        if (redrawn != nullptr)
            *redrawn = drew;
        return;
    }
    bool guidance_changed = layer != nullptr && layer->set_fix_valid(true);
    // Measured from the last fix that went the whole way, as last_point is set after the shortcut
    // below. Slow movement thus adds up: with a threshold of 30, steps of 10 are passed over twice
    // and the third one counts.
    const double d = std::hypot(static_cast<double>(point.x) - last_point.x, static_cast<double>(point.y) - last_point.y);
    const bool powersave = settings != nullptr && settings->get_powersave();
    // The shortcut for a car that stands or creeps: at most the speed shown is brought up to date.
    // It applies below 3 m/s, if nothing forces an update and following has neither begun nor
    // stopped since the last full update.
    if (follow == last_follow && !force && speed < 3.0) {
        const int r = map_view.get_reference_pixels();
        // With 100 reference pixels a step is 10, so 3 steps give a threshold of 30 without a
        // route and 5 steps give 50 with one. Without reference pixels the threshold is 0, which
        // no distance falls below, and the full update is made.
        const double threshold = r != 0 ? steps * (1000.0 / r) : 0;
        if (d < threshold) {
            const double shown = layer != nullptr && layer->has_last_position() ? layer->get_current_speed() : -1.0;
            if (layer != nullptr && shown != speed && follow) {
                layer->set_current_speed(speed);
                redraw_map_window();
                drew = true;
            }
            if (!powersave)
                on_status_update();
            if (redrawn != nullptr)
                *redrawn = drew;
            return;
        }
    } else if (follow != last_follow) {
        // Following has just begun or stopped; the window is to show that even if the car has not
        // moved.
        force = true;
    }
    // To save power the status is updated only while the route layer is busy with guidance or,
    // without a route, after a move of at least 5 map units. with_route implies that layer is not
    // null.
    if (!powersave || (with_route ? layer->is_guidance_busy() : d >= 5.0))
        on_status_update();
    // Without power saving the car is shown where it is: a view the user
    // moved (no automatic scale) counts as following, and while following
    // waits the route position is still updated without moving the map;
    // either way the window is drawn again.
    bool route_only = false;
    if (!powersave) {
        if (!auto_scale_allowed)
            follow = true;
        else if (!follow)
            route_only = true;
        guidance_changed = map_handler == nullptr || !map_handler->shows_zoom_rect();
    }
    last_point = point;
    const int display_heading = xr_display_heading(maps->get_projection(), info.get_coordinate(), heading);
    auto update_route_layer = [&]() {
        if (layer == nullptr)
            return;
        // A fix shown again later (a forced update) was measured before now.
        layer->set_fix_age(fix_arrived != 0 ? now - fix_arrived : 0);
        // The last argument is the larger of the two receiver values, but at least 0: -5 and 12
        // give 12, -5 and -1 give 0. The two last_matched fields are the ones whose addresses the
        // route provider also holds.
        layer->update_position(point, display_heading, speed, false, &last_matched_gid, &last_matched_point,
                               std::max(0, std::max(receiver_a, receiver_c)));
    };

    // The view is not to be moved: a place is being asked for, the user has moved the map, or the
    // route is being browsed. The route position may still be updated.
    if (!follow_enabled || !auto_scale_allowed || browsing) {
        if (follow || (route_only && !browsing)) {
            update_route_layer();
            on_status_update();
        }
    } else {
        if (auto_scale && (settings == nullptr || settings->get_autozoom())) {
            const int s = apply_auto_zoom(std::max(0.0, mean_history_speed()));
            // The new scale has to be taken over here, or the centring below would set the old one
            // again.
            if (s > 0)
                scale = static_cast<std::uint32_t>(s);
        }
        if (follow || route_only)
            update_route_layer();
        if (layer != nullptr)
            layer->set_current_speed(follow || route_only ? speed : -1.0);
        if (!is_heading_up())
            map_view.set_rotation(0);
        else if (follow && scale < XrMapView::NORTH_UP_SCALE && !rotation_frozen) {
            // Display headings count from east, so north is 90 and gives rotation 0, while east is
            // 0 and gives -90 + 720 = 630, that is 270. The 720 keeps fmod() from a negative
            // result. The route layer's heading is preferred as soon as the layer has a position.
            const double h = layer != nullptr && layer->has_last_position() ? layer->get_heading() : display_heading;
            map_view.set_rotation(static_cast<int>(std::fmod(h - 90 + 720, 360)));
        }
        turn_with_route = with_route && (settings == nullptr || settings->get_route_type() != 2) && is_heading_up();
        // Only real following moves the centre; with route_only the car moves across a map that
        // stays in place.
        if (follow) {
            map_view.set_center_and_scale(&point, scale, false);
            view_moved();
            redraw_map_window();
            drew = true;
        }
    }
    // A route resumed at start: once it is shown the keys step through it.
    if (route_request_state > 1 && forward_route_request(0, 0, route_request_state == 2) == 1 && map_handler != nullptr &&
        !map_handler->is_step_mode())
        map_handler->toggle_step_mode();
    // A car that is followed has moved on the map: it is drawn again even
    // when power saving leaves guidance_changed to the route layer.
    if (force || follow || ((route_only || browsing) && guidance_changed)) {
        redraw_map_window();
        drew = true;
    }
    if (redrawn != nullptr)
        *redrawn = drew;
    // Set on the full path alone. If following changes on a report that ends early, for instance
    // without a fix, the next full one still sees the change.
    last_follow = follow;
}

// ---- routing

XrRouteLayer* XrNaviApp::get_route_layer() const
{
    XrRouteProvider* route = providers.route;
    return route != nullptr ? route->get_route_layer2() : nullptr;
}

bool XrNaviApp::is_navigating()
{
    XrRouteLayer* layer = get_route_layer();
    return layer != nullptr && is_guiding(layer->get_active_route() != nullptr, layer->get_guidance_state());
}

// A car that has left its route is still being guided, so both states count, provided that a route
// is shown.
bool XrNaviApp::is_guiding(bool route_shown, int guidance_state)
{
    return route_shown &&
           (guidance_state == XrRouteLayer::STATE_ON_ROUTE || guidance_state == XrRouteLayer::STATE_OFF_ROUTE);
}

// There is no dialog to show, so it answers as a cancelled one would and leaves the point and the
// name untouched. ask_waypoint() then fails, and app_navigate_to() sets no route where it would
// have to ask.
bool XrNaviApp::show_address_dialog(const XrString& title_key, int page, XrPoint&, XrString&, const XrPoint*)
{
    std::fprintf(stderr, "kestrova-navigator: address dialog \"%ls\" (page %d): none on this platform\n",
                 title_key.c_str(), page);
    return false;
}

// Writes the question or note to standard error and answers false, which for a question means no.
// A missing title is written as an empty text, since printing a null string is undefined.
bool XrNaviApp::show_route_query(const char* title_key, const char* text_key, bool ask)
{
    std::fprintf(stderr, "kestrova-navigator: %s %s: %s\n", ask ? "query" : "note", title_key != nullptr ? title_key : "",
                 text_key);
    return false;
}

bool XrNaviApp::show_address_dialog(int mode, XrPoint& point, XrString& name, const XrPoint* centre)
{
    // The title and the page of each purpose: start point, destination,
    // location, new waypoint.
    static const struct {
        int title;
        int page;
    } purposes[] = {{R_STR_POSDLG_TITLE_SOURCE, 1},
                    {R_STR_POSDLG_TITLE_DESTINATION, 2},
                    {R_STR_POSDLG_TITLE_LOCATION, 0},
                    {R_WAYPT_NEW, 0}};
    XR_ASSERT_MSG(mode >= 0 && mode <= 3, "mode >= 0 && mode <= 3");
    // Cleared before the dialog, so that the place chosen in an earlier one does not lend its road
    // id to this one in ask_waypoint().
    chosen_place_kind = chosen_place_id = 0;
    // The guard is down while the dialog is open, so the route provider holds its work back.
    // Restoring the former value through set_dialog_guard() hands that work on if the guard was
    // up; inside app_navigate_to() it was already down and stays so.
    const bool guard = dialog_guard;
    dialog_guard = false;
    const bool ok = show_address_dialog(message_text(purposes[mode].title), purposes[mode].page, point, name, centre);
    set_dialog_guard(guard);
    return ok;
}

// Lets the user choose a place and fills wpt from it. If the dialog is cancelled, wpt is left
// untouched. Without a given centre the dialog starts at the car's last position, if there is one.
bool XrNaviApp::ask_waypoint(XrRouteProvider::XrWaypoint& wpt, int mode, const XrPoint* centre)
{
    XrRouteLayer* layer = get_route_layer();
    if (centre == nullptr && layer != nullptr && layer->has_last_position())
        centre = &layer->get_last_position();
    XrPoint point;
    XrString name;
    if (!show_address_dialog(mode, point, name, centre))
        return false;
    // Reset as a whole, so that nothing from the waypoint's former use remains in fields not set
    // below.
    wpt = XrRouteProvider::XrWaypoint();
    wpt.used = 1;
    wpt.x = point.x;
    wpt.y = point.y;
    wpt.name = name;
    // A plain place may come with the road it lies on; the id of a point of
    // interest, a favourite or any other kind of place is no road.
    wpt.gid = chosen_place_kind == XrMapPoint::TypeCoordinate ? static_cast<XrGid>(chosen_place_id) : 0;
    return true;
}

// Settles both ends of a route and hands them to the route provider. A null start means the car's
// position, or a question if that cannot be used; a null destination is asked for. If the user
// cancels, no route is set. The result is 0 on every path.
int XrNaviApp::app_navigate_to(const XrPoint* start, const XrPoint* destination, const XrString& destination_name)
{
    XrRouteProvider* route = providers.route;
    if (route == nullptr)
        return 0;
    // While places are being asked for, the route provider holds back its work and fixes do not
    // move the view. Both settings are undone at the end, whichever way the questions go.
    dialog_guard = false;
    follow_enabled = false;
    XrRouteProvider::XrWaypoint from, to;
    bool go = true;
    if (start != nullptr) {
        from.x = start->x;
        from.y = start->y;
    } else {
        XrPositionProvider* position = providers.position;
        auto* settings = providers.settings;
        XrRouteLayer* layer = get_route_layer();
        // The car's position cannot serve as the start when the position provider is not running
        // or when, with route type 4, the route layer has no last position. The start is then
        // asked for.
        if (position == nullptr || !position->is_active() ||
            (settings != nullptr && settings->get_route_type() == 4 &&
             (layer == nullptr || !layer->has_last_position()))) {
            go = ask_waypoint(from, 0, nullptr);
        } else {
            // used at 0 marks the start as the car's own position; the code below tells the two
            // kinds of start apart by it.
            from.used = 0;
            from.name = message_text(R_STR_MSG_CURRENT_LOCATION);
        }
    }
    if (go) {
        // The provider knows a chosen start while the destination is being asked for. It is
        // cleared on both ways out, after a cancelled dialog and before the route is set.
        if (from.used == 0)
            route->clear_pending_start();
        else
            route->set_pending_start(from);
        if (destination != nullptr) {
            to.x = destination->x;
            to.y = destination->y;
            to.name = destination_name;
        } else {
            XrRouteLayer* layer = get_route_layer();
            const XrPoint from_point(from.x, from.y);
            // The dialog opens at the chosen start if there is one, otherwise at the car's last
            // position, otherwise without a centre. from_point is a named copy because the pointer
            // has to stay good during the dialog.
            const XrPoint* centre = from.used != 0                                      ? &from_point
                                    : layer != nullptr && layer->has_last_position() ? &layer->get_last_position()
                                                                                     : nullptr;
            if (!ask_waypoint(to, 1, centre)) {
                route->clear_pending_start();
                go = false;
            }
        }
    }
    if (go) {
        route->clear_pending_start();
        route->set_start_and_destination(from, to);
    }
    follow_enabled = true;
    set_dialog_guard(true);
    return 0;
}

// Returns the application to plain map use: the route, its saved state, the guidance flag, the
// step mode of the keys and the suspensions go, and the view is given back to the car.
void XrNaviApp::end_navigation()
{
    install_alternate_drawer();
    end_route_preview(false);
    if (XrRouteProvider* route = providers.route)
        route->clear_route();
    // Guidance ends with its route (a reroute or a failed search set it): a
    // long press on the map opens the place's menu again.
    guidance_active = false;
    redraw_map_window();
    // Without a route the keys pan and zoom again.
    if (map_handler != nullptr && map_handler->is_step_mode())
        map_handler->toggle_step_mode();
    resume_auto_follow();
    // After clear_route(), since a notice of that change may come back to route_changed(), which
    // saves the route state; deleted earlier, it could be written again.
    if (XrRouteProvider* route = providers.route)
        route->delete_route_state();
    center_on_first_fix();
}

void XrNaviApp::clear_route_with_query()
{
    XrRouteProvider* route = providers.route;
    // The question is asked only when there are waypoints to clear. The redraw below follows
    // whatever the answer was.
    if (route != nullptr && route->has_waypoints() && show_route_query("r_str_clear_route_title", "r_str_clear_route", true))
        end_navigation();
    redraw_map_window();
}

// Turns the route provider's question or note into texts. The rows of the table stand in the order
// of the enum, so a new value needs a row at its place and a wider range in the assertion. For a
// note the result is false and says nothing.
bool XrNaviApp::XrCommonDialogs_show_query_msg(XrRouteProvider::EnumStrSel which, bool ask)
{
    static const char* const texts[][2] = {
        {"r_str_destination_charge_title", "r_str_destination_charge"},
        {"r_str_allow_tollroads_title", "r_str_allow_tollroads"},
        {"r_str_allow_ferry_title", "r_str_allow_ferry"},
        {"r_str_msg_no_route_found", "r_str_msg_no_route_found"},
        {"r_str_allow_charge_title", "r_str_allow_charge"},
    };
    XR_ASSERT_MSG(which >= 0 && which <= 4, "0");
    if (ask)
        return show_route_query(texts[which][0], texts[which][1], true);
    show_route_query(nullptr, texts[which][1], false);
    return false;
}

// Of the route events only 2 and 3 have a message for the map; others are passed over without a
// redraw.
void XrNaviApp::show_route_event(int kind)
{
    if (kind != 2 && kind != 3)
        return;
    // The map is brought up to date first, as the message is drawn on top of it.
    redraw_map_window();
    XrString text;
    text.load_text(get_message_id(kind == 2 ? "r_str_drive_to_road" : "r_str_gps_not_yet_active"));
    show_map_message(text, 3000, 1);
}

void XrNaviApp::show_map_message(const XrString& text, int duration_ms, int kind)
{
    std::fprintf(stderr, "kestrova-navigator: map message (%d ms, kind %d): %ls\n", duration_ms, kind, text.c_str());
    XrMapWindow* window = get_map_window();
    // The line on standard error has been written by now, so a message is recorded even if there
    // is no visible window to draw it on.
    if (window == nullptr || !window->is_ready() || !GTK_WIDGET_VISIBLE(GTK_WIDGET(window->get_window())))
        return;
    // The information box; a plain one when the picture does not load.
    // Loaded once and kept for the life of the process (never freed).
    static XrBitmap* box =
        XrGDI::load_bitmap_file(XrPathResolver::resolve(XrString(L"?:/kestrova/images/message.png")).c_str()).release();
    // The font context of map messages (bold, 18 points).
    const int font = 16;
    draw_splash_screen(window, text.c_str(), &font, duration_ms, nullptr, true, box != nullptr ? box->bitmap() : nullptr,
                       box != nullptr ? box->mask() : nullptr, false, nullptr);
}

void XrNaviApp::show_banner(const XrString& text)
{
    std::fprintf(stderr, "kestrova-navigator: banner: %s\n", xr_utf8(text).c_str());
}

// With hold the route stays as it is; otherwise reaching the destination ends it in the same way
// as a user's request. The result is true in both cases.
bool XrNaviApp::destination_reached(bool hold)
{
    install_alternate_drawer();
    if (!hold)
        end_navigation();
    return true;
}

void XrNaviApp::route_changed()
{
    // The route still to be driven survives a kill or a crash.
    if (auto* route = providers.route)
        route->save_route_state();
    on_view_changed();
    redraw_map_window();
}

void XrNaviApp::set_dialog_guard(bool on)
{
    // Stored before the provider is called, as it reads this very flag through the address it was
    // given in create_providers() and must find the guard up.
    dialog_guard = on;
    // What the route provider held back while the guard was down.
    if (on)
        if (XrRouteProvider* route = providers.route)
            route->apply_held_back();
}
