/*
 * Resolves one host name to its first IPv4 address in two phases: resolve parks the name in
 * pending_host and asks XrInet for a connection, then iap_event takes it out and start_lookup
 * hands it to GLib. At most one of pending_host and lookup is set, and either makes the resolver
 * busy. The Lookup record belongs to GLib's callback, lookup_done, which reads its owner pointer
 * to learn whether the result is still wanted.
 */
#include "common/os/xr_resolver.h"

#include "common/container/xr_defs.h"

#include <gio/gio.h>

#include <memory>

// One lookup on GLib's resolver. Outlives a cancelled resolver: the
// completion then only frees it.
struct XrResolver::Lookup {
    XrResolver* owner;
    GCancellable* cancellable;
};

XrResolver::XrResolver(XrResolverListener* listener_) : listener(listener_) {}

XrResolver::~XrResolver()
{
    cancel();
}

bool XrResolver::resolve(const XrString& host)
{
    if (is_busy() || host.is_empty()) {
        listener->resolved(-1, XrString());
        return false;
    }
    // Set before connect, since iap_event ignores events while pending_host is empty.
    pending_host = host;
    XrInet::connect(this, XrString());
    return true;
}

void XrResolver::cancel()
{
    if (!pending_host.is_empty()) {
        pending_host.clear();
        XrInet::release(this);
    }
    if (lookup != nullptr) {
        // GLib still calls lookup_done after a cancel; the null owner tells it not to touch this
        // resolver, which may be gone by then.
        lookup->owner = nullptr;
        g_cancellable_cancel(lookup->cancellable);
        lookup = nullptr;
    }
}

bool XrResolver::get_host_by_address(const XrString&, XrString&)
{
    XR_ASSERT_MSG(false, "false");
    return false;
}

void XrResolver::iap_event(int event, XrIap*)
{
    if (pending_host.is_empty() || event == event_created)
        return;
    XrString host = pending_host;
    pending_host.clear();
    XrInet::release(this);
    if (event != event_connected) {
        listener->resolved(-1, XrString());
        return;
    }
    start_lookup(host);
}

void XrResolver::start_lookup(const XrString& host)
{
    // Names are Latin-1 text; a character beyond it cannot be in a host name.
    for (int i = 0; i < host.length(); ++i) {
        if (host.char_at(i) > 0xFF || host.char_at(i) == 0) {
            listener->resolved(-1, XrString());
            return;
        }
    }
    // The call below reads the cancellable through lookup, because made.release() may be evaluated
    // first and leave made empty.
    auto made = std::make_unique<Lookup>(Lookup{this, g_cancellable_new()});
    lookup = made.get();
    GResolver* resolver = g_resolver_get_default();
    // The lookup's callback owns the record from here.
    g_resolver_lookup_by_name_async(resolver, wide_to_narrow_static(host.c_str()), lookup->cancellable,
                                    lookup_done, made.release());
    g_object_unref(resolver);
}

void XrResolver::lookup_done(GObject* source, GAsyncResult* result, void* data)
{
    std::unique_ptr<Lookup> done(static_cast<Lookup*>(data));
    // Null on failure, so the loop below finds nothing and text stays empty; a host with only IPv6
    // addresses also ends as -1.
    GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, nullptr);
    XrResolver* self = done->owner;
    g_object_unref(done->cancellable);
    done.reset();
    if (self == nullptr) {
        g_resolver_free_addresses(addresses);
        return;
    }
    // Cleared before the listener hears, so that it can call resolve again from resolved().
    self->lookup = nullptr;
    XrString text;
    for (GList* a = addresses; a != nullptr; a = a->next) {
        auto* address = static_cast<GInetAddress*>(a->data);
        if (g_inet_address_get_family(address) == G_SOCKET_FAMILY_IPV4) {
            gchar* dotted = g_inet_address_to_string(address);
            text.assign_latin1(dotted);
            g_free(dotted);
            break;
        }
    }
    g_resolver_free_addresses(addresses);
    // The listener may delete this resolver: nothing of it is touched after.
    if (text.is_empty())
        self->listener->resolved(-1, XrString());
    else
        self->listener->resolved(0, text);
}
