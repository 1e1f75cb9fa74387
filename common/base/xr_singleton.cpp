/*
 * Holds the name-to-object registry and the untyped part of the listener lists. Every registration
 * or removal moves the generation on, which tells a held XrSingletonRef to look its object up
 * again. Listener removal depends on whether a notification is running: then the entry is only
 * nulled, and the end of the outermost notification closes the gaps.
 */
#include "common/base/xr_singleton.h"
#include "common/base/xr_singletonref.h"

#include <atomic>
#include <new>

#include "common/container/xr_hash.h"

namespace {

XrHash<XrString, void*>* l_singletons = nullptr;
std::atomic<unsigned> l_generation{1};

} // namespace

void XrSingleton::set_instance(const XrString& name, void* instance)
{
    // 0 is never a generation: a fresh reference always looks up.
    if (l_generation.fetch_add(1) + 1 == 0)
        l_generation.fetch_add(1);
    if (instance == nullptr) {
        if (l_singletons != nullptr)
            l_singletons->remove(name);
        return;
    }
    // The table is made by the first registration; lookups and removals before that find no table
    // and do nothing.
    if (l_singletons == nullptr)
        l_singletons = new (std::nothrow) XrHash<XrString, void*>(10, true, 80);
    XR_ASSERT_MSG(l_singletons != nullptr, "l_singletons != 0");
    // To replace an object, first register null under its name.
    XR_ASSERT_MSG(l_singletons->num_items_for_key(name) == 0, "l_singletons->num_items_for_key( name ) == 0");
    l_singletons->insert(name, instance);
}

void* XrSingleton::get_instance(const XrString& name)
{
    if (l_singletons == nullptr)
        return nullptr;
    void* instance = nullptr;
    l_singletons->find(name, instance);
    return instance;
}

unsigned xr_singleton_generation() { return l_generation.load(std::memory_order_relaxed); }

void XrObservableBase::add_listener_ptr(void* listener)
{
    m_listeners.append(listener);
}

void XrObservableBase::add_listener_ptr_first(void* listener)
{
    if (listener == nullptr)
        return;
    // Inserting at the front would shift every entry by one, and the running walk would call the
    // current listener again.
    if (m_notify_depth > 0)
        m_listeners.append(listener);
    else
        m_listeners.insert(listener, 0);
}

void XrObservableBase::remove_listener_ptr(void* listener)
{
    if (listener == nullptr)
        return;
    const int n = m_listeners.get_num_items();
    for (int i = 0; i < n; ++i) {
        if (m_listeners.get_item(i) != listener)
            continue;
        if (m_notify_depth > 0) {
            *m_listeners.get_item_ptr(i) = nullptr;
            m_has_holes = true;
        } else {
            m_listeners.remove_item(i);
        }
        return;
    }
}

void XrObservableBase::end_notify()
{
    // A nested notification ends here with the depth still above 0; closing holes then would move
    // entries under the outer walk.
    if (--m_notify_depth > 0 || !m_has_holes)
        return;
    m_has_holes = false;
    // Walking from the end, a removal shifts only entries already checked.
    for (int i = m_listeners.get_num_items() - 1; i >= 0; --i) {
        if (m_listeners.get_item(i) == nullptr)
            m_listeners.remove_item(i);
    }
}
