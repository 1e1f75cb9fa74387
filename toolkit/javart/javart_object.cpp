// Natives of java/lang/Object, Class and ClassLoader.
#include "toolkit/javart/javart_natives.h"
#include "toolkit/javart/javart_lang.h"
#include "toolkit/jvm/kojvm_class.h"

#include "lib/io/kofs.h"
#include "lib/unicode/kounicode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

#define U KO_UNUSED_NATIVE_ARGS

KoJvmObjectRec* obj(const KoJvmCat1ValueUnion* p) { return ko_obj(p->ref); }

// ---- java/lang/Object --------------------------------------------------------------

KO_NATIVE(Object_getClass)
{
    U;
    KoJvmObjectRec* c = ko_jvm_class_object(vm, ko_jvm_class(obj(self)));
    if (!c)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, c);
}
KO_NATIVE(Object_hashCode) { U; ko_ret_int(complete, thread, ko_jvm_identity_hash(vm, obj(self))); }
KO_NATIVE(Object_equals) { U; ko_ret_int(complete, thread, self->ref == args[0].ref); }
// A shallow copy of everything behind the header, for any object (there is
// no Cloneable test); the copy gets a header of its own (no lock, no identity
// hash yet). The copy is not always young: when generation 0 is full it is
// made in an older one, so every reference copied into it goes through the
// write barrier like a store.
KO_NATIVE(Object_clone)
{
    U;
    KoJvmObjectRec* o = obj(self);
    KoJvmClassRec* c = ko_jvm_class(o);
    KoJvmObjectRec* copy = (c->vm_flags & KO_JVM_CLASS_F_ARRAY)
                               ? ko_jvm_new_array(vm, c, static_cast<std::int32_t>(ko_jvm_length(o)))
                               : ko_jvm_new_object(vm, c);
    if (!copy) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    o = obj(self);
    const std::uint32_t size = ko_jvm_object_size(o);
    std::memcpy(reinterpret_cast<unsigned char*>(copy) + 24, reinterpret_cast<unsigned char*>(o) + 24, size - 24);
    ko_jvm_remember_references(vm, copy);
    ko_ret_ref(complete, thread, copy);
}
// notify and notifyAll need the monitor (IllegalMonitorStateException
// otherwise); the woken threads compete for it once this one lets go.
KO_NATIVE(Object_notify)
{
    U;
    if (!ko_jvm_monitor_notify(thread, obj(self), false, true))
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalMonitorStateException");
    else
        ko_ret_void(complete, thread);
}
KO_NATIVE(Object_notifyAll)
{
    U;
    if (!ko_jvm_monitor_notify(thread, obj(self), true, true))
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalMonitorStateException");
    else
        ko_ret_void(complete, thread);
}
// Completed when the thread owns the monitor again (after a notify, or when
// the time limit ran out); millis 0 waits without a limit.
void wait_for(KoJvmRec* vm, KoJvmCat1ValueUnion* self, KoJvmCompletion complete, KoJvmThread* thread,
              std::int64_t millis)
{
    if (millis < 0) {
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalArgumentException");
        return;
    }
    if (!ko_jvm_monitor_wait(thread, obj(self))) {
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalMonitorStateException");
        return;
    }
    ko_jvm_wait_timeout(thread, millis);
}
KO_NATIVE(Object_wait)
{
    U;
    wait_for(vm, self, complete, thread, 0);
}
KO_NATIVE(Object_wait__J)
{
    U;
    wait_for(vm, self, complete, thread, ko_arg_long(args));
}
KO_NATIVE(Object_wait__JI)
{
    U;
    std::int64_t millis = ko_arg_long(args);
    std::int32_t nanos = args[2].i;
    if (nanos < 0 || nanos > 999999) {
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalArgumentException");
        return;
    }
    // Whole milliseconds only: a part of one rounds up.
    if (nanos > 0 && millis < INT64_MAX)
        ++millis;
    wait_for(vm, self, complete, thread, millis);
}

// ---- java/lang/Class -----------------------------------------------------------------

KoJvmClassRec* cls_of(KoJvmRec* vm, const KoJvmCat1ValueUnion* p) { return ko_jvm_class_of_object(vm, obj(p)); }

KO_NATIVE(Class_getName)
{
    U;
    KoJvmObjectRec* s = ko_javart_dotted_name(vm, cls_of(vm, self));
    if (!s)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, s);
}
KO_NATIVE(Class_toString)
{
    U;
    KoJvmClassRec* c = cls_of(vm, self);
    KoJvmSymbol* n = ko_jvm_class_name(c);
    std::string s = (c->access & KO_ACC_INTERFACE) ? "interface " : "class ";
    s.append(ko_sym_bytes(n), ko_sym_len(n));
    for (char& ch : s)
        if (ch == '/')
            ch = '.';
    ko_ret_string(vm, complete, thread, s.c_str());
}
KO_NATIVE(Class_false) { U; ko_ret_int(complete, thread, 0); }
struct ForName {
    char* name;
    KoJvmThread* thread;
};
// True when the load failed because the class itself does not exist: no
// record of the name, and the NoClassDefFoundError the loader made for it.
bool class_is_missing(KoJvmRec* vm, KoJvmObjectRec* e, const char* name)
{
    if (!e || ko_jvm_class(e) != ko_jvm_known(vm, KO_K_NoClassDefFoundError) ||
        ko_jvm_find_class(vm, name, std::strlen(name)) != nullptr)
        return false;
    char* message = ko_jvm_exception_message(vm, e);
    const bool same = message && std::strcmp(message, name) == 0;
    ko_free(message);
    return same;
}

// The end of Class.forName's load: the thread's native completes with the
// class object, or with the exception Java gives for the case.
void for_name_done(KoJvmClassRec* c, KoJvmObjectRec* e, void* data)
{
    ForName f = *static_cast<ForName*>(data);
    ko_free(data);
    char* name = f.name;
    KoJvmThread* thread = f.thread;
    KoJvmRec* vm = nullptr;
    KoJvmCompletion complete = nullptr;
    ko_jvm_native_args(thread, &vm, nullptr, nullptr, nullptr, &complete, nullptr);
    if (!c && e && !class_is_missing(vm, e, name)) {
        // The class exists but could not be loaded, linked or initialised:
        // its error (ExceptionInInitializerError, ClassFormatError, ...)
        // goes to the caller as it is.
        ko_free(name);
        complete(nullptr, e, thread);
        return;
    }
    if (!c) {
        for (char* p = name; *p; ++p)
            if (*p == '/')
                *p = '.';
        ko_ret_throw(vm, complete, thread, "java/lang/ClassNotFoundException", name);
        ko_free(name);
        return;
    }
    ko_free(name);
    KoJvmObjectRec* o = ko_jvm_class_object(vm, c);
    if (!o)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, o);
}
KO_NATIVE(Class_forName)
{
    U;
    char* name = ko_jvm_string_to_utf8(vm, obj(args), nullptr);
    if (!name) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    for (char* p = name; *p; ++p)
        if (*p == '.')
            *p = '/';
    ForName* f = static_cast<ForName*>(ko_malloc(sizeof(ForName)));
    if (!f) {
        ko_free(name);
        complete(nullptr, vm->oom, thread);
        return;
    }
    *f = {name, thread};
    // Loaded and initialised on this thread; the native completes then.
    ko_jvm_load_class_async(thread, name, 0, true, for_name_done, f);
}
// ---- java/lang/ClassLoader --------------------------------------------------------

// Classes are linked when they are defined: nothing is left to resolve.
KO_NATIVE(ClassLoader_resolveClass)
{
    U;
    if (!obj(args))
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
    else
        ko_ret_void(complete, thread);
}
KO_NATIVE(ClassLoader_findLoadedClass)
{
    U;
    KoJvmObjectRec* s = obj(args);
    if (!s) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    std::size_t n = 0;
    char* name = ko_jvm_string_to_utf8(vm, s, &n);
    if (!name) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    KoJvmClassRec* c = ko_jvm_find_class(vm, name, std::strlen(name));
    ko_free(name);
    KoJvmObjectRec* mirror = c ? ko_jvm_class_object(vm, c) : nullptr;
    if (c && !mirror)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, mirror);
}
struct ResourceRequest {
    KoJvmRec* vm;
    KoJvmCompletion complete;
    KoJvmThread* thread;
};
void resource_arrived(unsigned char* bytes, std::size_t length, int flags, void* data)
{
    ResourceRequest r = *static_cast<ResourceRequest*>(data);
    ko_free(data);
    if (!bytes) {
        ko_ret_long(r.complete, r.thread, 0);
        return;
    }
    KoHandle* h = ko_memory_open(bytes, length, (flags & 1) != 0);
    if (!h) {
        if (!(flags & 1))
            ko_free(bytes);
        r.complete(nullptr, r.vm->oom, r.thread);
        return;
    }
    ko_ret_long(r.complete, r.thread, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(h)));
}
// A class-path resource through the embedder's loader, as a memory handle.
KO_NATIVE(ClassLoader_getSystemResourceAsHandle)
{
    U;
    KoJvmObjectRec* s = obj(args);
    if (!s) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    char* name = ko_jvm_string_to_utf8(vm, s, nullptr);
    ResourceRequest* r = name ? static_cast<ResourceRequest*>(ko_malloc(sizeof(ResourceRequest))) : nullptr;
    if (!r) {
        ko_free(name);
        complete(nullptr, vm->oom, thread);
        return;
    }
    *r = {vm, complete, thread};
    const char* path = name[0] == '/' ? name + 1 : name;
    vm->params.loader(path, std::strlen(path), resource_arrived, r, vm->params.loader_data);
    ko_free(name);
}

KO_NATIVE(Class_isAssignableFrom)
{
    U;
    KoJvmClassRec* other = cls_of(vm, args);
    if (!other)
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
    else
        ko_ret_int(complete, thread, ko_jvm_is_assignable(vm, cls_of(vm, self), other));
}
KO_NATIVE(Class_isInterface) { U; ko_ret_int(complete, thread, (cls_of(vm, self)->access & KO_ACC_INTERFACE) != 0); }
KO_NATIVE(Class_isArray) { U; ko_ret_int(complete, thread, (cls_of(vm, self)->vm_flags & KO_JVM_CLASS_F_ARRAY) != 0); }
KO_NATIVE(Class_null) { U; ko_ret_ref(complete, thread, nullptr); }
KO_NATIVE(Class_getSuperclass)
{
    U;
    KoJvmClassRec* c = cls_of(vm, self);
    KoJvmClassRec* s = (c->access & KO_ACC_INTERFACE) ? nullptr : ko_jvm_superclass(c);
    ko_ret_ref(complete, thread, s ? ko_jvm_class_object(vm, s) : nullptr);
}
KO_NATIVE(Class_getComponentType)
{
    U;
    KoJvmClassRec* c = cls_of(vm, self);
    KoJvmClassRec* e = ko_cls(c->element_class);
    ko_ret_ref(complete, thread, e ? ko_jvm_class_object(vm, e) : nullptr);
}
KO_NATIVE(Class_getModifiers) { U; ko_ret_int(complete, thread, cls_of(vm, self)->access); }
KO_NATIVE(Class_hashCode) { U; ko_ret_int(complete, thread, static_cast<std::int32_t>(cls_of(vm, self)->id)); }

#undef U

} // namespace

KoJvmObjectRec* ko_javart_dotted_name(KoJvmRec* vm, KoJvmClassRec* c)
{
    KoJvmSymbol* n = ko_jvm_class_name(c);
    std::string s(ko_sym_bytes(n), ko_sym_len(n));
    for (char& ch : s)
        if (ch == '/')
            ch = '.';
    return ko_jvm_new_string_utf8(vm, s.data(), s.size());
}

// Native tables, in class-file order of each class's native methods.
#define X ko_jvm_unsupported_native
const KoJvmNative kObject[9] = {Object_getClass, Object_hashCode, Object_equals, Object_clone, Object_notify,
                               Object_notifyAll, Object_wait, Object_wait__J, Object_wait__JI};

const KoJvmNative kClass[27] = {Class_toString, Class_false, Class_forName, Class_forName, Class_newInstance,
                              Class_isAssignableFrom, Class_isInterface, Class_isArray, Class_false, Class_getName, Class_null,
                              Class_getSuperclass, X, Class_getComponentType, Class_getModifiers, Class_null, Class_null, X,
                              Class_getFields, Class_getMethods, Class_getConstructors, Class_getMethod,
                              Class_getConstructor, X, Class_getDeclaredFields, Class_getDeclaredMethods, Class_hashCode};

const KoJvmNative kClassLoader[3] = {ClassLoader_resolveClass, ClassLoader_findLoadedClass,
                                    ClassLoader_getSystemResourceAsHandle};
#undef X
