// Exceptions by class, by name and by well-known index, and their messages.
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

#include <cstring>

namespace {
// Stands for an exception while the classes that describe them are not
// defined yet (start-up); never dispatched.
KoJvmObjectRec g_early_failure;
}

KoJvmClassRec* ko_jvm_known(KoJvmRec* vm, int known)
{
    KoJvmClassRec*& c = vm->known[known];
    if (!c && vm->core_defined)
        c = ko_jvm_find_class(vm, ko_jvm_known_names[known], std::strlen(ko_jvm_known_names[known]));
    return c;
}

KoJvmObjectRec* ko_jvm_new_known(KoJvmRec* vm, int known)
{
    KoJvmClassRec* c = ko_jvm_known(vm, known);
    KoJvmObjectRec* o = c ? ko_jvm_new_object(vm, c) : nullptr;
    if (!o)
        o = vm->oom;
    return o ? o : &g_early_failure;
}

KoJvmObjectRec* ko_jvm_no_class_def_found(KoJvmRec* vm, KoJvmSymbol* name)
{
    char msg[1024];
    ko_snprintf(msg, sizeof msg, "%.*s", int(ko_sym_len(name)), ko_sym_bytes(name));
    return ko_jvm_new_exception(vm, nullptr, ko_jvm_known(vm, KO_K_NoClassDefFoundError), msg);
}

KoJvmObjectRec* ko_jvm_new_exception(KoJvmRec* vm, KoJvmThread* thread, KoJvmClassRec* clazz, const char* message)
{
    KoJvmObjectRec* e = clazz ? ko_jvm_new_object(vm, clazz) : nullptr;
    if (!e)
        return vm->oom ? vm->oom : ko_jvm_new_known(vm, KO_K_OutOfMemoryError);
    // The message and the stack trace may collect (inside a native): the
    // exception waits in a handle.
    const int mark = ko_jvm_push_handle(vm, &e);
    if (message && vm->f_throwable_message) {
        KoJvmObjectRec* s = ko_jvm_new_string_utf8(vm, message, std::strlen(message));
        if (s)
            ko_jvm_set_ref_field(vm, e, vm->f_throwable_message, s);
    }
    if (thread)
        ko_jvm_fill_stack_trace(vm, thread, e);
    ko_jvm_pop_handles(vm, mark);
    return e;
}

KoJvmObjectRec* ko_jvm_throw_by_name(KoJvmRec* vm, KoJvmThread* thread, const char* name, const char* message)
{
    KoJvmClassRec* c = ko_jvm_find_class(vm, name, std::strlen(name));
    if (!c)
        c = ko_jvm_known(vm, KO_K_NoClassDefFoundError);
    return ko_jvm_new_exception(vm, thread, c, message);
}

char* ko_jvm_exception_message(KoJvmRec* vm, KoJvmObjectRec* e)
{
    if (!e || !vm->f_throwable_message)
        return nullptr;
    KoJvmObjectRec* s = ko_jvm_get_ref_field(vm, e, vm->f_throwable_message);
    return s ? ko_jvm_string_to_utf8(vm, s, nullptr) : nullptr;
}
