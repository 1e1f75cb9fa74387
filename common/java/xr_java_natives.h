// Shared helpers of the add-on bindings' natives.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "common/java/xr_java.h"
#include "common/geometry/xr_point.h"
#include "common/java/xr_java_dialogs_natives.h"
#include "toolkit/javart/javart_app.h"
#include "toolkit/javart/javart_natives.h"

class XrProjection;

namespace xr_java {

inline KoJvmObjectRec* arg_obj(const KoJvmCat1ValueUnion& v) { return ko_obj(v.ref); }

// A class's record of the classes and fields its natives use: made by the
// class's registration work and attached as its data, freed with the class.
template <class T>
T* attach_context(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    auto ctx = std::make_unique<T>();
    T* record = ctx.get();
    ko_jvm_set_class_data(vm, clazz, ctx.release(), [](void* p) { std::unique_ptr<T>(static_cast<T*>(p)).reset(); });
    return record;
}
// The field of that name and descriptor (searched as ko_jvm_find_field
// does) or the defined class of that name; a missing one ends the program
// with the text what.
KoJvmFieldRec* need_field(KoJvmRec* vm, KoJvmClassRec* clazz, const char* name, const char* desc, const char* what);
KoJvmClassRec* need_class(KoJvmRec* vm, const char* name, const char* what);


// One lookup into a member of a class's record T: a field (name and
// descriptor) of the class the lookups begin with, or of the class of the
// last class lookup before it; or a class by name, whose built-in
// definition (define, when given) is made first. what names the member
// ("ctx->f_ImageLayer_nativeHandle").
template <class T>
struct Lookup {
    KoJvmFieldRec* T::*field;
    KoJvmClassRec* T::*cls;
    const char* name;
    const char* desc;
    const char* what;
    bool (*define)(KoJvmRec*) = nullptr;
};

// Fills the record's members by the lookups in order, fields first of the
// class of. When required, a missing class or field ends the program
// naming the member; else (a class of the add-on API's class path, maybe
// not loaded yet) the record changes only when every lookup succeeds, and
// false says one failed.
template <class T>
bool fill_record(KoJvmRec* vm, KoJvmClassRec* of, T* ctx, std::initializer_list<Lookup<T>> lookups,
                 bool required = true)
{
    T found = *ctx;
    for (const Lookup<T>& l : lookups) {
        if (l.field != nullptr) {
            if (required)
                found.*l.field = need_field(vm, of, l.name, l.desc, l.what);
            else
                found.*l.field = of != nullptr ? ko_jvm_find_field(vm, of, l.name, l.desc) : nullptr;
            if (found.*l.field == nullptr)
                return false;
            continue;
        }
        if (l.define != nullptr)
            l.define(vm);
        if (required)
            of = found.*l.cls = need_class(vm, l.name, l.what);
        else
            of = found.*l.cls = ko_jvm_find_class(vm, l.name, std::strlen(l.name));
        if (of == nullptr)
            return false;
    }
    *ctx = found;
    return true;
}

// A new record T attached to the class, filled by the lookups (fields
// first of the class itself).
template <class T>
T* attach_record(KoJvmRec* vm, KoJvmClassRec* clazz, std::initializer_list<Lookup<T>> lookups)
{
    T* ctx = attach_context<T>(vm, clazz);
    fill_record(vm, clazz, ctx, lookups);
    return ctx;
}

} // namespace xr_java

// Lookups of a record T's members (xr_java::Lookup): a field, the native
// handle field ("nativeHandle", a long), a class, a built-in class defined
// first.
#define XR_JAVA_LOOKUP_FIELD(T, member, name, desc) \
    xr_java::Lookup<T> { &T::member, nullptr, name, desc, "ctx->" #member }
#define XR_JAVA_LOOKUP_HANDLE(T, member) XR_JAVA_LOOKUP_FIELD(T, member, "nativeHandle", "J")
#define XR_JAVA_LOOKUP_CLASS(T, member, name) \
    xr_java::Lookup<T> { nullptr, &T::member, name, nullptr, "ctx->" #member }
#define XR_JAVA_LOOKUP_BUILT_IN(T, member, name, define) \
    xr_java::Lookup<T> { nullptr, &T::member, name, nullptr, "ctx->" #member, define }

namespace xr_java {

// The map provider's projection, or null.
const XrProjection* projection();

// Logs an exception that ended a call into Java (class and message).
void log_exception(KoJvmRec* vm, KoJvmObjectRec* exception, const char* where);

} // namespace xr_java

// One native of an add-on API class: the class, the method's name and
// descriptor, and its function; a class's entries are in the order of its
// class file's natives, the position the function is bound at.
struct XrJavaNative {
    const char* class_name;
    const char* method; // name and descriptor, "getMmcRoot()Ljava/lang/String;"
    KoJvmNative fn;
};
// The registration work of an add-on API class (its context).
struct XrJavaRegistration {
    const char* class_name;
    KoJvmClassRegistration fn;
};
// The natives of the navigator, location, locale and connector classes (the
// map classes': xr_java_map.h), and their classes' registration work.
const std::vector<XrJavaNative>& xr_java_navigator_natives();
const std::vector<XrJavaRegistration>& xr_java_navigator_registrations();
// Those of Http, PropertyBag and ServCom (bound by xr_java_bind_net).
const std::vector<XrJavaNative>& xr_java_net_natives();
const std::vector<XrJavaRegistration>& xr_java_net_registrations();
// Those of CommonDialogs, BusyDlg and the ui package (xr_java_bind_dialogs).
const std::vector<XrJavaNative>& xr_java_dialog_natives();
const std::vector<XrJavaRegistration>& xr_java_dialog_registrations();
// Binds a table's natives by position; false when a position was refused.
// The natives read the records their classes' registration work attaches:
// bind that too (xr_java_bind_registrations, or a group's bind function).
bool xr_java_bind_natives(const std::vector<XrJavaNative>& natives);
// Binds the natives and the registration work of the navigator's classes
// (Navigator, GPSLocation, Locale, Connector), before the VM registers them.
bool xr_java_bind_navigator();
// Binds a table's registration work; false when a class was refused.
bool xr_java_bind_registrations(const std::vector<XrJavaRegistration>& registrations);
