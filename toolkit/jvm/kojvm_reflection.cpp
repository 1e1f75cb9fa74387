// The VM side of reflection and of the system streams: finding methods and
// constructors by parameter classes, the class of a type descriptor, the
// reflection record the class library's natives use, and the set-up of
// System.in, out and err.
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

#include "lib/io/kohandle.h"
#include "lib/rt/kolib.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

KoJvmClassRec* wrapper_class(KoJvmRec* vm, char letter) { return ko_jvm_wrapper_class(vm, letter); }

// A primitive parameter takes only its wrapper class, a class type a class
// assignable to it (a class not loaded is reported and taken as no match),
// an array type only the array class of that very name; null never matches.
bool parameter_matches(KoJvmRec* vm, const char* d, std::size_t len, KoJvmObjectRec* class_object)
{
    KoJvmClassRec* given = class_object ? ko_jvm_class_of_object(vm, class_object) : nullptr;
    if (!given)
        return false;
    if (len == 1)
        return wrapper_class(vm, d[0]) == given;
    if (d[0] == 'L') {
        KoJvmClassRec* named = ko_jvm_find_class(vm, d + 1, len - 2);
        if (!named) {
            std::fprintf(stderr, "*** %s:%d: %s not implemented yet!!! ***\n", "toolkit/jvm/kojvm_reflection", 129,
                         "Class loading in reflection");
            return false;
        }
        return ko_jvm_is_assignable(vm, named, given);
    }
    KoJvmSymbol* n = ko_jvm_class_name(given);
    return ko_sym_len(n) == len && std::memcmp(ko_sym_bytes(n), d, len) == 0;
}

// Every argument type of the descriptor matched by the array's element of
// the same place, and as many of each (a null array: no arguments).
bool parameters_match(KoJvmRec* vm, KoJvmMethodRec* m, KoJvmObjectRec* types)
{
    KoJvmSymbol* desc = ko_sym(m->desc);
    const char* p = ko_sym_bytes(desc) + 1;
    const char* end = ko_sym_bytes(desc) + ko_sym_len(desc);
    const std::int32_t given = types ? ko_jvm_array_length(vm, types) : 0;
    std::int32_t i = 0;
    for (; p < end && *p != ')'; ++i) {
        const std::size_t n = ko_jvm_field_type_length(p, std::size_t(end - p));
        if (!n || i >= given || !parameter_matches(vm, p, n, ko_jvm_get_array_ref(vm, types, i)))
            return false;
        p += n;
    }
    return i == given;
}

// A class-for-type request that waits for its class to load.
struct TypeRequest {
    KoJvmCompletion completion;
    KoJvmThread* thread;
};

void type_loaded(KoJvmClassRec* c, KoJvmObjectRec* e, void* data)
{
    const std::unique_ptr<TypeRequest> request(static_cast<TypeRequest*>(data));
    KoJvmThread* t = request->thread;
    KoJvmRec* vm = t->vm;
    if (!c) {
        // A missing wrapper class is an InternalError; any other missing class
        // a NoSuchMethodError.
        const bool internal = e && ko_jvm_class(e) == ko_jvm_known(vm, KO_K_InternalError);
        request->completion(nullptr, internal ? e : ko_jvm_new_known(vm, KO_K_NoSuchMethodError), t);
        return;
    }
    KoJvmObjectRec* o = ko_jvm_class_object(vm, c);
    KoJvmCat1ValueUnion r[1];
    r[0].ref = ko_ref(o);
    request->completion(o ? r : nullptr, o ? nullptr : vm->oom, t);
}

struct StreamsCall {
    void (*completion)(int ok, void* data);
    void* data;
};

void streams_set(KoJvmCat1ValueUnion*, KoJvmObjectRec* e, void* data)
{
    const std::unique_ptr<StreamsCall> call(static_cast<StreamsCall*>(data));
    call->completion(e ? 0 : 1, call->data);
}

} // namespace

const char* ko_jvm_find_method_by_types(KoJvmRec* vm, KoJvmClassRec* clazz, KoJvmSymbol* name, KoJvmObjectRec* types,
                                        KoJvmMethodRec** method)
{
    *method = nullptr;
    KoJvmMethodRec* m = ko_methods(clazz);
    for (unsigned i = 0; i < clazz->method_count; ++i)
        if (ko_sym(m[i].name) == name && parameters_match(vm, &m[i], types)) {
            *method = &m[i];
            return nullptr;
        }
    return "java/lang/NoSuchMethodException";
}

const char* ko_jvm_find_constructor(KoJvmRec* vm, KoJvmClassRec* clazz, KoJvmObjectRec* types, KoJvmMethodRec** method)
{
    return ko_jvm_find_method_by_types(vm, clazz, vm->s_init, types, method);
}

const char* ko_jvm_find_method_by_string(KoJvmRec* vm, KoJvmClassRec* clazz, KoJvmObjectRec* name,
                                         KoJvmObjectRec* types, KoJvmMethodRec** method)
{
    *method = nullptr;
    std::size_t n = 0;
    char* text = ko_jvm_string_to_modified_utf8(vm, name, &n);
    KoJvmSymbol* s = text ? ko_jvm_intern(vm, text, n, false) : nullptr;
    ko_jvm_free_utf8(text);
    if (!s)
        return "java/lang/OutOfMemoryError";
    return ko_jvm_find_method_by_types(vm, clazz, s, types, method);
}

KoJvmClassRec* ko_jvm_wrapper_class(KoJvmRec* vm, char letter)
{
    static const char kPrimitives[] = "ZBCSIJFD";
    if (letter == 'V')
        return ko_jvm_defined_class(vm, vm->s_wrappers[8]);
    const char* p = std::strchr(kPrimitives, letter);
    return p && *p ? ko_jvm_defined_class(vm, vm->s_wrappers[p - kPrimitives]) : nullptr;
}

void ko_jvm_type_class_async(KoJvmThread* thread, const char* desc, std::size_t length, KoJvmLoadCompletion done,
                             void* data)
{
    KoJvmRec* vm = thread->vm;
    if (length == 1) {
        KoJvmClassRec* c = wrapper_class(vm, desc[0]);
        done(c, c ? nullptr : ko_jvm_new_known(vm, KO_K_InternalError), data);
        return;
    }
    // A class or array name; loaded on the thread when it is not there yet.
    const char* name = desc[0] == 'L' ? desc + 1 : desc;
    const std::size_t name_length = desc[0] == 'L' ? length - 2 : length;
    if (!ko_jvm_intern(vm, name, name_length, false)) {
        done(nullptr, vm->oom, data);
        return;
    }
    if (KoJvmClassRec* c = ko_jvm_class_for_descriptor(vm, desc, length)) {
        done(c, nullptr, data);
        return;
    }
    ko_jvm_load_class_async(thread, name, name_length, false, done, data);
}

void ko_jvm_class_for_type(KoJvmRec*, const char* desc, std::size_t length, KoJvmCompletion completion,
                           KoJvmThread* thread)
{
    auto request = std::make_unique<TypeRequest>(TypeRequest{completion, thread});
    ko_jvm_type_class_async(thread, desc, length, type_loaded, request.release()); // type_loaded takes it back
}

bool ko_jvm_init_reflection(KoJvmRec* vm)
{
    if (!ko_jvm_define_reflection_classes(vm))
        return false;
    if (!vm->reflection) {
        vm->reflection = static_cast<KoJvmReflection*>(ko_calloc(1, sizeof(KoJvmReflection)));
        if (!vm->reflection)
            return false;
    }
    vm->reflection->find_constructor = ko_jvm_find_constructor;
    vm->reflection->find_method = ko_jvm_find_method_by_string;
    vm->reflection->class_for_type = ko_jvm_class_for_type;
    return true;
}

void ko_jvm_init_system_streams(KoJvmRec* vm, KoJvmThread* thread, KoHandle* in, KoHandle* out, KoHandle* err,
                                void (*completion)(int ok, void* data), void* data)
{
    auto call = std::make_unique<StreamsCall>(StreamsCall{completion, data});
    if (!ko_jvm_define_stream_classes(vm)) {
        completion(0, data);
        return;
    }
    for (KoHandle** slot : {&vm->std_in, &vm->std_out, &vm->std_err})
        if (*slot)
            ko_handle_release(*slot);
    vm->std_in = in ? ko_handle_ref(in) : nullptr;
    vm->std_out = out ? ko_handle_ref(out) : nullptr;
    vm->std_err = err ? ko_handle_ref(err) : nullptr;
    ko_jvm_invoke_static_async(thread, 0, "org/kotools/kojvm/KoJvmSystemStreams", 0, "setSystemStreamsSync", 0, "()V", 0,
                               nullptr, streams_set, call.release()); // streams_set takes it back
}
