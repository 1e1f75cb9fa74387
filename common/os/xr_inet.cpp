/*
 * Keeps a record for each access point in use and moves it to the waiting list when its last
 * listener leaves and a delayed disconnect is set. connect() settles on an id, then takes back a
 * waiting record, joins one in use, or adds a new one and asks the platform through connect_iap().
 * Answers arrive in on_connected(), on_disconnected() and on_connect_failed(), and report() passes
 * them to the record's listeners and then to the config listener. The XrInet functions forward to
 * a single object that create_inet() has to make first; release() also copes without it.
 */
#include "common/os/xr_inet.h"

#include "common/container/xr_defs.h"
#include "common/os/xr_eventloopbase.h"
#include "common/os/xr_inetconfiglistener.h"
#include "common/os/xr_inetmaemo.h"

#include <memory>
#include <new>
#include <vector>

const TCHAR xr_any_iap_id[] = L"{Internet}";

bool XrIapInternal::has_listener(XrIapListener* listener) const
{
    for (int i = 0; i < listeners.get_num_items(); ++i) {
        if (listeners.get_item(i) == listener)
            return true;
    }
    return false;
}

XrInetImpl::XrInetImpl(XrEventloopBase* loop_) : loop(loop_) {}

XrInetImpl::~XrInetImpl()
{
    // Only access points waiting for their disconnect have timeouts.
    if (loop != nullptr && waiting.get_num_items() > 0)
        loop->remove_timeout(this, nullptr);
    for (XrPtrArray<XrIapInternal*>* list : {&in_use, &waiting}) {
        for (int i = 0; i < list->get_num_items(); ++i)
            delete list->get_item(i);
    }
}

XrIapInternal* XrInetImpl::new_iap()
{
    return new (std::nothrow) XrIapInternal;
}

void XrInetImpl::default_iap(XrString& name, XrString& id)
{
    // With "home" in use, a request for "work" keeps the name "work" but gets the id "home", so
    // connect() joins the link that exists. With both lists empty the id is "{Internet}".
    if (name.is_empty())
        name = xr_any_iap_id;
    if (XrIapInternal* first = in_use.get_item(0))
        id = first->name;
    else if (XrIapInternal* first_waiting = waiting.get_item(0))
        id = first_waiting->name;
    else
        id = xr_any_iap_id;
}

void XrInetImpl::list_iaps(XrPtrArray<XrIap*>&) {}

bool XrInetImpl::connect_iap(XrIapInternal*)
{
    return false;
}

// A record that is still connecting is reported before it goes; a connected one is deleted without
// a report. The pointer is dead afterwards, so callers take it off the lists first.
void XrInetImpl::disconnect_iap(XrIapInternal* iap)
{
    if (iap->state != XrIap::state_connected)
        report(XrIapListener::event_disconnected, iap);
    delete iap;
}

std::unique_ptr<XrInetProxy> XrInetImpl::get_proxy(const XrString&)
{
    return nullptr;
}

XrIapInternal* XrInetImpl::find_iap_by_id(const XrString& id)
{
    for (int i = 0; i < in_use.get_num_items(); ++i) {
        if (in_use.get_item(i)->id == id)
            return in_use.get_item(i);
    }
    return nullptr;
}

XrIapInternal* XrInetImpl::find_by_name(const XrPtrArray<XrIapInternal*>& list, const XrString& name) const
{
    for (int i = 0; i < list.get_num_items(); ++i) {
        if (list.get_item(i)->name == name)
            return list.get_item(i);
    }
    return nullptr;
}

// An id that no record has as its name falls to the first record still connecting, because a
// request for "{Internet}" cannot know which access point the platform will pick. If such a record
// is pending and "home" comes up, it gets the event and on_connected() renames it to "home".
XrIapInternal* XrInetImpl::find_for_event(const XrString& id, bool& waiting_list)
{
    waiting_list = false;
    if (XrIapInternal* iap = find_by_name(in_use, id))
        return iap;
    if (XrIapInternal* iap = find_by_name(waiting, id)) {
        waiting_list = true;
        return iap;
    }
    for (int i = 0; i < in_use.get_num_items(); ++i) {
        if (in_use.get_item(i)->state == XrIap::state_connecting)
            return in_use.get_item(i);
    }
    return nullptr;
}

void XrInetImpl::report(int event, XrIapInternal* iap, XrIapListener* only)
{
    if (event == XrIapListener::event_disconnected && iap != nullptr && waiting.remove(iap) && loop != nullptr)
        loop->remove_timeout(this, iap);
    if (iap == nullptr) {
        if (only != nullptr)
            only->iap_event(event, nullptr);
    } else {
        // A listener may release itself or others while it is told: each
        // one is told only while it still waits on the access point.
        std::vector<XrIapListener*> told;
        for (int i = 0; i < iap->listeners.get_num_items(); ++i)
            told.push_back(iap->listeners.get_item(i));
        for (XrIapListener* listener : told) {
            if (iap->has_listener(listener))
                listener->iap_event(event, iap);
        }
    }
    if (config_listener != nullptr)
        config_listener->iap_state_changed(event, iap);
}

XrIapInternal* XrInetImpl::add_record()
{
    std::unique_ptr<XrIapInternal> iap(new_iap());
    if (iap == nullptr || !in_use.append(iap.get()))
        return nullptr;
    return iap.release();
}

// The caller owns the record from here on. The timeout has to go together with the waiting entry,
// or execute() would later be handed a deleted record.
std::unique_ptr<XrIapInternal> XrInetImpl::take_record(XrIapInternal* iap)
{
    in_use.remove(iap);
    if (waiting.remove(iap) && loop != nullptr)
        loop->remove_timeout(this, iap);
    return std::unique_ptr<XrIapInternal>(iap);
}

void XrInetImpl::on_connected(const XrString& id)
{
    bool in_waiting;
    XrIapInternal* iap = find_for_event(id, in_waiting);
    // A link that nobody here asked for still gets a record, so a later connect() can find it
    // through default_iap() and join it without a new platform request.
    if (iap == nullptr)
        iap = add_record();
    if (iap == nullptr)
        return;
    iap->name = id;
    iap->id = id;
    iap->state = XrIap::state_connected;
    report(XrIapListener::event_connected, iap);
}

void XrInetImpl::on_disconnected(const XrString& id)
{
    bool in_waiting;
    XrIapInternal* iap = find_for_event(id, in_waiting);
    if (iap == nullptr)
        return;
    // Taken off the lists before anyone is told, so a listener that calls connect() from the event
    // cannot be attached to this record, which is deleted on return.
    std::unique_ptr<XrIapInternal> record = take_record(iap);
    report(XrIapListener::event_disconnected, record.get());
}

void XrInetImpl::on_connect_failed(const XrString& id)
{
    if (XrIapInternal* iap = find_iap_by_id(id)) {
        std::unique_ptr<XrIapInternal> record = take_record(iap);
        report(XrIapListener::event_connect_failed, record.get());
        return;
    }
    // No record in use has this id, so they are all failed in turn. take_record() shortens the
    // list, which is why item 0 is read afresh each time.
    while (XrIapInternal* iap = in_use.get_item(0)) {
        std::unique_ptr<XrIapInternal> record = take_record(iap);
        report(XrIapListener::event_connect_failed, record.get());
    }
}

void XrInetImpl::connect(XrIapListener* listener, const XrString& name_)
{
    XrString name = name_;
    XrString id;
    if (config_listener == nullptr || config_listener->choose_iap(name, id) != 1)
        default_iap(name, id);
    if (id.is_empty()) {
        report(XrIapListener::event_no_iap, nullptr, listener);
        return;
    }
    XrIapInternal* iap = nullptr;
    for (int i = 0; i < waiting.get_num_items(); ++i) {
        if (waiting.get_item(i)->id == id) {
            iap = waiting.get_item(i);
            break;
        }
    }
    if (iap != nullptr) {
        // Taken back into use before its delayed disconnect.
        std::unique_ptr<XrIapInternal> record = take_record(iap);
        // Until append() succeeds the unique_ptr still owns the record and frees it on the early
        // return, so the listener is given a null access point.
        if (!in_use.append(iap)) {
            report(XrIapListener::event_connect_failed, nullptr, listener);
            return;
        }
        record.release(); // in use again
        if (iap->state != XrIap::state_connected) {
            iap->state = XrIap::state_connecting;
            if (!connect_iap(iap)) {
                // The listener joins first, so that on_connect_failed(), which finds the record by
                // its id and deletes it, tells this caller too.
                iap->listeners.append(listener);
                on_connect_failed(iap->id);
                return;
            }
        }
    } else {
        refresh();
        iap = find_iap_by_id(id);
    }
    if (iap != nullptr) {
        if (!iap->has_listener(listener))
            iap->listeners.append(listener);
        if (iap->state == XrIap::state_connected)
            report(XrIapListener::event_connected, iap);
        else if (config_listener != nullptr)
            config_listener->iap_state_changed(XrIapListener::event_created, iap);
        return;
    }
    iap = add_record();
    if (iap == nullptr) {
        report(XrIapListener::event_connect_failed, nullptr, listener);
        return;
    }
    iap->name = name;
    iap->id = id;
    iap->state = XrIap::state_connecting;
    // Reported before the listener is added, so only the config listener hears event 0.
    report(XrIapListener::event_created, iap);
    iap->listeners.append(listener);
    if (!connect_iap(iap))
        on_connect_failed(id);
}

void XrInetImpl::release(XrIapListener* listener)
{
    // Walks a copy: moving an access point to the waiting list changes the list.
    std::vector<XrIapInternal*> iaps;
    for (int i = 0; i < in_use.get_num_items(); ++i)
        iaps.push_back(in_use.get_item(i));
    for (XrIapInternal* iap : iaps) {
        if (!iap->listeners.remove(listener))
            continue;
        while (iap->listeners.remove(listener)) {
        }
        // Without a positive delay the record stays in use with no listeners, and a later
        // connect() can join it. With a delay of 5, the last release() moves it to the waiting
        // list and sets a timeout of 5.
        if (iap->listeners.get_num_items() > 0 || disconnect_delay <= 0 || loop == nullptr)
            continue;
        in_use.remove(iap);
        if (!waiting.append(iap)) {
            disconnect_iap(iap);
            continue;
        }
        // The record is the timeout's data: execute() learns from it which access point is due,
        // and take_record() uses it to cancel. If no timeout can be set the disconnect happens
        // now, since nothing would trigger it later.
        if (!loop->add_timeout(disconnect_delay, 0, this, iap)) {
            waiting.remove(iap);
            disconnect_iap(iap);
        }
    }
}

void XrInetImpl::execute(XrEventloopBase*, void* data)
{
    auto* iap = static_cast<XrIapInternal*>(data);
    XR_ASSERT_MSG(iap != nullptr, "iap");
    waiting.remove(iap);
    disconnect_iap(iap);
}

int XrInetImpl::get_iap_state(const XrString& name) const
{
    XrIap* iap = find_iap(name);
    return iap != nullptr ? iap->get_state() : XrIap::state_none;
}

// Searches in_use only, names before ids. An access point waiting for its disconnect gives null,
// and get_iap_state() then returns 0 although the link may still be up.
XrIap* XrInetImpl::find_iap(const XrString& name) const
{
    if (XrIapInternal* iap = find_by_name(in_use, name))
        return iap;
    for (int i = 0; i < in_use.get_num_items(); ++i) {
        if (in_use.get_item(i)->id == name)
            return in_use.get_item(i);
    }
    return nullptr;
}

void XrInetImpl::free_iaps(XrPtrArray<XrIap*>& iaps)
{
    for (int i = 0; i < iaps.get_num_items(); ++i)
        delete iaps.get_item(i);
    iaps.remove_all();
}

// ---- the process-wide object

namespace {
XrInetImpl* inet = nullptr;
}

namespace XrInet {

bool create_inet(XrEventloopBase* loop)
{
    if (inet != nullptr)
        return true;
    std::unique_ptr<XrInetMaemo> made(new (std::nothrow) XrInetMaemo(loop));
    if (made != nullptr && !made->is_ready())
        made.reset();
    inet = made.release();
    return inet != nullptr;
}

void destroy_inet()
{
    const std::unique_ptr<XrInetImpl> old(inet); // gone before this returns
    // Cleared while old still holds the object, so during its destructor has_inet() is false and
    // release() does nothing.
    inet = nullptr;
}

XrInetImpl* get_inet()
{
    XR_ASSERT_MSG(inet != nullptr, "inet");
    return inet;
}

bool has_inet()
{
    return inet != nullptr;
}

void set_inet_listener(XrInetConfigListener* listener)
{
    get_inet()->set_config_listener(listener);
}

void set_disconnect_delay(int seconds)
{
    get_inet()->set_disconnect_delay(seconds);
}

void connect(XrIapListener* listener, const XrString& name)
{
    get_inet()->connect(listener, name);
}

void release(XrIapListener* listener)
{
    if (inet != nullptr)
        inet->release(listener);
}

std::unique_ptr<XrInetProxy> get_proxy(const XrString& name)
{
    return get_inet()->get_proxy(name);
}

int get_iap_state(const XrString& name)
{
    return get_inet()->get_iap_state(name);
}

XrIap* find_iap(const XrString& name)
{
    return get_inet()->find_iap(name);
}

void list_iaps(XrPtrArray<XrIap*>& iaps)
{
    get_inet()->list_iaps(iaps);
}

void free_iaps(XrPtrArray<XrIap*>& iaps)
{
    get_inet()->free_iaps(iaps);
}

} // namespace XrInet
