/*
 * Backs the add-on natives with fatal-on-missing lookups, exception logging and the binding of
 * function tables to the VM. A class's registration work looks up its classes and fields through
 * need_class and need_field, so a native that later reads its record finds them filled. The two
 * bind functions walk a whole table even after a refusal and report the combined result.
 */
#include "common/java/xr_java_natives.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/types/xr_coordinate.h"
#include "toolkit/javart/javart_app.h"

namespace xr_java {

KoJvmFieldRec* need_field(KoJvmRec* vm, KoJvmClassRec* clazz, const char* name, const char* desc, const char* what)
{
    KoJvmFieldRec* f = clazz != nullptr ? ko_jvm_find_field(vm, clazz, name, desc) : nullptr;
    if (f == nullptr)
        ko_fatal("%s", what);
    return f;
}

KoJvmClassRec* need_class(KoJvmRec* vm, const char* name, const char* what)
{
    KoJvmClassRec* c = ko_jvm_find_class(vm, name, std::strlen(name));
    if (c == nullptr)
        ko_fatal("%s", what);
    return c;
}

const XrProjection* projection()
{
    XrMapProvider* maps = XrMapProvider::get_instance();
    return maps != nullptr ? maps->get_projection() : nullptr;
}

void log_exception(KoJvmRec* vm, KoJvmObjectRec* exception, const char* where)
{
    if (exception == nullptr)
        return;
    KoJvmSymbol* n = ko_jvm_class_name(ko_jvm_class(exception));
    std::string name(ko_sym_bytes(n), ko_sym_len(n));
    for (char& c : name)
        if (c == '/')
            c = '.';
    char* msg = ko_jvm_exception_message(vm, exception);
    std::fprintf(stderr, "kestrova-navigator: add-on %s ended with %s%s%s\n", where, name.c_str(), msg ? ": " : "",
                 msg ? msg : "");
    ko_jvm_free_utf8(msg);
}

} // namespace xr_java

bool xr_java_bind_natives(const std::vector<XrJavaNative>& natives)
{
    bool ok = true;
    const char* current = nullptr;
    int position = 0;
    for (const XrJavaNative& n : natives) {
        // The position counts within a run of entries of one class and restarts at 0 when the
        // class name changes. For a table A, A, B the positions are 0, 1, 0, so a class's entries
        // must stand together.
        if (current == nullptr || std::strcmp(current, n.class_name) != 0) {
            current = n.class_name;
            position = 0;
        }
        // The bind call stands left of && so that it still runs once ok is false.
        ok = ko_jvm_bind_application_native(n.class_name, position++, n.fn) && ok;
    }
    return ok;
}

bool xr_java_bind_registrations(const std::vector<XrJavaRegistration>& registrations)
{
    bool ok = true;
    for (const XrJavaRegistration& r : registrations)
        ok = ko_jvm_bind_application_registration(r.class_name, r.fn) && ok;
    return ok;
}
