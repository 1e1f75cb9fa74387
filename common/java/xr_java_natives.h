// Shared helpers of the add-on bindings' natives.
#pragma once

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

} // namespace xr_java

// Fills a context's member; a missing field or class ends the program
// naming the member ("ctx->f_ImageLayer_nativeHandle").
#define XR_JAVA_FIELD(member, vm, clazz, name, desc) ((member) = xr_java::need_field(vm, clazz, name, desc, #member))
#define XR_JAVA_CLASS(member, vm, name) ((member) = xr_java::need_class(vm, name, #member))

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
