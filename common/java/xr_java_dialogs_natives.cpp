/*
 * Keeps a table of the native objects that Java handles may point to, and accepts a handle only
 * while the table holds that address under the expected kind. remember adds an entry, and forget
 * or take_live must remove it no later than the object is freed, as a later allocation may reuse
 * the address. The other helpers convert strings and give calls into Java a thread of their own,
 * which end_call disposes of.
 */
#include "common/java/xr_java_dialogs_natives.h"

#include <glib.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "common/java/xr_java.h"

namespace xr_java {

namespace {

std::unordered_map<void*, Kind>& live()
{
    static std::unordered_map<void*, Kind> objects;
    return objects;
}

} // namespace

// The data must be the thread the call ran on, since the VM is found through it. The result is
// ignored, and an exception ends here in the log.
void end_call(KoJvmCat1ValueUnion*, KoJvmObjectRec* exception, void* data)
{
    auto* thread = static_cast<KoJvmThread*>(data);
    KoJvmRec* vm = ko_jvm_thread_vm(thread);
    if (exception) {
        KoJvmSymbol* n = ko_jvm_class_name(ko_jvm_class(exception));
        char* msg = ko_jvm_exception_message(vm, exception);
        g_warning("add-on call ended with %.*s%s%s", int(ko_sym_len(n)), ko_sym_bytes(n), msg ? ": " : "",
                  msg ? msg : "");
        ko_jvm_free_utf8(msg);
    }
    // Not from inside the thread's own completion.
    if (!ko_jvm_post(vm, [](void* t) { ko_jvm_destroy_thread(static_cast<KoJvmThread*>(t)); }, thread))
        g_warning("add-on call thread kept until the VM ends");
}

void remember(void* object, Kind kind)
{
    if (object)
        live()[object] = kind;
}

void forget(void* object) { live().erase(object); }

// The entries are gone before the caller frees anything, so a lookup made from a destructor no
// longer finds them.
std::vector<void*> take_live(Kind kind)
{
    std::vector<void*> taken;
    for (auto it = live().begin(); it != live().end();) {
        if (it->second == kind) {
            taken.push_back(it->first);
            it = live().erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// The kind must match too: a live list's address is refused where a dialog is asked for.
bool is_live(void* object, Kind kind)
{
    auto it = live().find(object);
    return object && it != live().end() && it->second == kind;
}

void* get_handle(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* handle)
{
    return obj ? ko_jvm_get_field_pointer(vm, obj, handle) : nullptr;
}

void set_handle(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* handle, void* value)
{
    if (obj)
        ko_jvm_set_field_pointer(vm, obj, handle, value);
}

void* live_handle(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* handle, Kind kind)
{
    void* h = get_handle(vm, obj, handle);
    return is_live(h, kind) ? h : nullptr;
}

KoJvmObjectRec* instance_or_null(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmClassRec* clazz)
{
    return obj && ko_jvm_instance_of(vm, obj, clazz) ? obj : nullptr;
}

XrString to_xr(KoJvmRec* vm, KoJvmObjectRec* string)
{
    XrString out;
    if (string)
        XrJava::unwrap_string(vm, string, out);
    return out;
}

KoJvmObjectRec* to_java(KoJvmRec* vm, const XrString& text) { return XrJava::wrap_string(vm, text); }

KoJvmThread* new_call_thread(KoJvmRec* vm, KoJvmObjectRec** obj)
{
    int mark = ko_jvm_push_handle(vm, obj);
    KoJvmThread* thread = ko_jvm_new_thread(vm, 0);
    ko_jvm_pop_handles(vm, mark);
    return thread;
}

} // namespace xr_java
