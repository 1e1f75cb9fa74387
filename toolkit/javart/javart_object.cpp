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

KO_NATIVE(ko_jvm_java_lang_Object_getClass)
{
    U;
    KoJvmObjectRec* c = ko_jvm_class_object(vm, ko_jvm_class(obj(self)));
    if (!c)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, c);
}
KO_NATIVE(ko_jvm_java_lang_Object_hashCode) { U; ko_ret_int(complete, thread, ko_jvm_identity_hash(vm, obj(self))); }
KO_NATIVE(ko_jvm_java_lang_Object_equals) { U; ko_ret_int(complete, thread, self->ref == args[0].ref); }
// A shallow copy of everything behind the header, for any object (there is
// no Cloneable test); the copy gets a header of its own (no lock, no identity
// hash yet). The copy is not always young: when generation 0 is full it is
// made in an older one, so every reference copied into it goes through the
// write barrier like a store.
KO_NATIVE(ko_jvm_java_lang_Object_clone)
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
KO_NATIVE(ko_jvm_java_lang_Object_notify)
{
    U;
    if (!ko_jvm_monitor_notify(thread, obj(self), false, true))
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalMonitorStateException");
    else
        ko_ret_void(complete, thread);
}
KO_NATIVE(ko_jvm_java_lang_Object_notifyAll)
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
KO_NATIVE(ko_jvm_java_lang_Object_wait__V)
{
    U;
    wait_for(vm, self, complete, thread, 0);
}
KO_NATIVE(ko_jvm_java_lang_Object_wait__JV)
{
    U;
    wait_for(vm, self, complete, thread, ko_arg_long(args));
}
KO_NATIVE(ko_jvm_java_lang_Object_wait__JIV)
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

KO_NATIVE(ko_jvm_java_lang_Class_getName)
{
    U;
    KoJvmObjectRec* s = ko_jvm_class_name_string(vm, cls_of(vm, self));
    if (!s)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, s);
}
// The nine wrapper classes stand for the primitive types: toString gives
// the type's name, other classes their name as the VM keeps it ("java/lang/String").
KO_NATIVE(ko_jvm_java_lang_Class_toString)
{
    U;
    KoJvmClassRec* c = cls_of(vm, self);
    if (const char* primitive = ko_javart_primitive_name(c)) {
        ko_ret_string(vm, complete, thread, primitive);
        return;
    }
    KoJvmSymbol* n = ko_jvm_class_name(c);
    KoJvmObjectRec* s = ko_jvm_new_string_utf8(vm, ko_sym_bytes(n), ko_sym_len(n));
    if (!s)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, s);
}
KO_NATIVE(ko_jvm_java_lang_Class_desiredAssertionStatus) { U; ko_ret_int(complete, thread, 1); }
KO_NATIVE(ko_jvm_java_lang_Class_isPrimitive) { U; ko_ret_int(complete, thread, ko_javart_primitive_name(cls_of(vm, self)) != nullptr); }
// The end of Class.forName's load: the class object, or
// ClassNotFoundException whenever the loader yields no class.
void for_name_done(KoJvmClassRec* c, KoJvmObjectRec*, void* data)
{
    KoJvmThread* thread = static_cast<KoJvmThread*>(data);
    KoJvmRec* vm = nullptr;
    KoJvmCompletion complete = nullptr;
    ko_jvm_native_args(thread, &vm, nullptr, nullptr, nullptr, &complete, nullptr);
    if (!c) {
        ko_ret_throw(vm, complete, thread, "java/lang/ClassNotFoundException");
        return;
    }
    KoJvmObjectRec* o = ko_jvm_class_object(vm, c);
    if (!o)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, o);
}
// The name as the class files' symbols hold it (modified UTF-8), every '.'
// a '/'; the class is loaded and initialised on this thread, and the native
// completes then. A name of 512 characters or more names no class.
KO_NATIVE(Class_forName)
{
    U;
    KoJvmObjectRec* s = obj(args);
    if (!s) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    if (ko_jvm_string_length(vm, s) >= 512) {
        ko_ret_throw(vm, complete, thread, "java/lang/ClassNotFoundException");
        return;
    }
    std::size_t n = 0;
    char* name = ko_jvm_string_to_modified_utf8(vm, s, &n);
    if (!name) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        name[i] = name[i] == '.' ? '/' : name[i];
    // Interned at once: the text is not needed after the call.
    ko_jvm_load_class_async(thread, name, n, true, for_name_done, thread);
    ko_free(name);
}
// ---- java/lang/ClassLoader --------------------------------------------------------

// Classes are linked when they are defined: nothing is left to resolve.
KO_NATIVE(ko_jvm_java_lang_ClassLoader_resolveClass)
{
    U;
    if (!obj(args))
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
    else
        ko_ret_void(complete, thread);
}
KO_NATIVE(ko_jvm_java_lang_ClassLoader_findLoadedClass)
{
    U;
    KoJvmObjectRec* s = obj(args);
    if (!s) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    std::size_t n = 0;
    char* name = ko_jvm_string_to_modified_utf8(vm, s, &n);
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
KO_NATIVE(ko_jvm_java_lang_ClassLoader_getSystemResourceAsHandle)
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
    vm->params.loader(name, std::strlen(name), resource_arrived, r, vm->params.loader_data);
    ko_free(name);
}

KO_NATIVE(ko_jvm_java_lang_Class_isAssignableFrom)
{
    U;
    KoJvmClassRec* other = cls_of(vm, args);
    if (!other)
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
    else
        ko_ret_int(complete, thread, ko_jvm_is_assignable(vm, cls_of(vm, self), other));
}
KO_NATIVE(ko_jvm_java_lang_Class_isInterface) { U; ko_ret_int(complete, thread, (cls_of(vm, self)->access & KO_ACC_INTERFACE) != 0); }
KO_NATIVE(ko_jvm_java_lang_Class_isArray) { U; ko_ret_int(complete, thread, (cls_of(vm, self)->vm_flags & KO_JVM_CLASS_F_ARRAY) != 0); }
KO_NATIVE(Class_null) { U; ko_ret_ref(complete, thread, nullptr); }
// The class object of c (null for none); false when it could not be made
// (the native has raised OutOfMemoryError).
void ret_class_object(KoJvmRec* vm, KoJvmClassRec* c, KoJvmCompletion complete, KoJvmThread* thread)
{
    KoJvmObjectRec* o = c ? ko_jvm_class_object(vm, c) : nullptr;
    if (c && !o)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, o);
}
KO_NATIVE(ko_jvm_java_lang_Class_getSuperclass)
{
    U;
    KoJvmClassRec* c = cls_of(vm, self);
    ret_class_object(vm, (c->access & KO_ACC_INTERFACE) ? nullptr : ko_jvm_superclass(c), complete, thread);
}
// The element class of an array class; for an array of a primitive type the
// wrapper class that stands for the type (int[]: Integer.class, which is
// int.class here).
KO_NATIVE(ko_jvm_java_lang_Class_getComponentType)
{
    U;
    KoJvmClassRec* c = cls_of(vm, self);
    if (!(c->vm_flags & KO_JVM_CLASS_F_ARRAY)) {
        ko_ret_ref(complete, thread, nullptr);
        return;
    }
    if (c->vm_flags & KO_JVM_CLASS_F_PRIMITIVE) {
        KoJvmSymbol* n = ko_jvm_class_name(c);
        ret_class_object(vm, ko_sym_len(n) == 2 ? ko_jvm_wrapper_class(vm, ko_sym_bytes(n)[1]) : nullptr, complete, thread);
        return;
    }
    ret_class_object(vm, ko_cls(c->element_class), complete, thread);
}
KO_NATIVE(ko_jvm_java_lang_Class_getModifiers) { U; ko_ret_int(complete, thread, cls_of(vm, self)->access); }
// The class record's address shifted right by two.
KO_NATIVE(ko_jvm_java_lang_Class_hashCode)
{
    U;
    ko_ret_int(complete, thread, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(cls_of(vm, self)) >> 2));
}

#undef U

} // namespace

const char* ko_javart_primitive_name(KoJvmClassRec* c)
{
    static const char* const kTypes[][2] = {
        {"java/lang/Boolean", "boolean"}, {"java/lang/Byte", "byte"},   {"java/lang/Character", "char"},
        {"java/lang/Short", "short"},     {"java/lang/Integer", "int"}, {"java/lang/Long", "long"},
        {"java/lang/Float", "float"},     {"java/lang/Double", "double"}, {"java/lang/Void", "void"}};
    KoJvmSymbol* n = ko_jvm_class_name(c);
    for (const auto& t : kTypes)
        if (ko_jvm_name_is(t[0], ko_sym_bytes(n), ko_sym_len(n)))
            return t[1];
    return nullptr;
}

// Native tables, in class-file order of each class's native methods.
#define X ko_jvm_unprovided_native
const KoJvmNative kObject[9] = {
    ko_jvm_java_lang_Object_getClass,
    ko_jvm_java_lang_Object_hashCode,
    ko_jvm_java_lang_Object_equals,
    ko_jvm_java_lang_Object_clone,
    ko_jvm_java_lang_Object_notify,
    ko_jvm_java_lang_Object_notifyAll,
    ko_jvm_java_lang_Object_wait__V,
    ko_jvm_java_lang_Object_wait__JV,
    ko_jvm_java_lang_Object_wait__JIV,
};

// Not provided: getInterfaces, getDeclaringClass, getClasses,
// getDeclaredClasses. forName with a class loader loads as forName does;
// getSigners answers null (no class is signed).
KO_NATIVE_AS(ko_jvm_java_lang_Class_forName__Ljava_lang_String_2Ljava_lang_Class_2, Class_forName)
KO_NATIVE_AS(ko_jvm_java_lang_Class_forName__Ljava_lang_String_2Ljava_lang_ClassLoader_2Ljava_lang_Class_2, Class_forName)
KO_NATIVE_AS(ko_jvm_java_lang_Class_getClassLoader, Class_null)
KO_NATIVE_AS(ko_jvm_java_lang_Class_getSigners, Class_null)
const KoJvmNative kClass[27] = {
    ko_jvm_java_lang_Class_toString,
    ko_jvm_java_lang_Class_desiredAssertionStatus,
    ko_jvm_java_lang_Class_forName__Ljava_lang_String_2Ljava_lang_Class_2,
    ko_jvm_java_lang_Class_forName__Ljava_lang_String_2Ljava_lang_ClassLoader_2Ljava_lang_Class_2,
    ko_jvm_java_lang_Class_newInstance,
    ko_jvm_java_lang_Class_isAssignableFrom,
    ko_jvm_java_lang_Class_isInterface,
    ko_jvm_java_lang_Class_isArray,
    ko_jvm_java_lang_Class_isPrimitive,
    ko_jvm_java_lang_Class_getName,
    ko_jvm_java_lang_Class_getClassLoader,
    ko_jvm_java_lang_Class_getSuperclass,
    X,
    ko_jvm_java_lang_Class_getComponentType,
    ko_jvm_java_lang_Class_getModifiers,
    ko_jvm_java_lang_Class_getSigners,
    X,
    X,
    ko_jvm_java_lang_Class_getFields,
    ko_jvm_java_lang_Class_getMethods,
    ko_jvm_java_lang_Class_getConstructors,
    ko_jvm_java_lang_Class_getMethod,
    ko_jvm_java_lang_Class_getConstructor,
    X,
    ko_jvm_java_lang_Class_getDeclaredFields,
    ko_jvm_java_lang_Class_getDeclaredMethods,
    ko_jvm_java_lang_Class_hashCode,
};

const KoJvmNative kClassLoader[3] = {
    ko_jvm_java_lang_ClassLoader_resolveClass,
    ko_jvm_java_lang_ClassLoader_findLoadedClass,
    ko_jvm_java_lang_ClassLoader_getSystemResourceAsHandle,
};
#undef X
