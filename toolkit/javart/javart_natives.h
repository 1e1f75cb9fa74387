// Helpers shared by the class library's native methods.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "toolkit/jvm/kojvm_internal.h"

#define KO_NATIVE(name)                                                                                          \
    void name(KoJvmRec* vm, KoJvmClassRec* clazz, KoJvmCat1ValueUnion* self, KoJvmCat1ValueUnion* args,          \
              KoJvmCompletion complete, KoJvmThread* thread, void* data)
#define KO_UNUSED_NATIVE_ARGS (void)vm, (void)clazz, (void)self, (void)args, (void)complete, (void)thread, (void)data
// A native whose work a function shared by several natives does.
#define KO_NATIVE_AS(name, body)                                                                                 \
    static KO_NATIVE(name) { body(vm, clazz, self, args, complete, thread, data); }

inline void ko_ret_void(KoJvmCompletion c, KoJvmThread* t) { c(nullptr, nullptr, t); }
inline void ko_ret_int(KoJvmCompletion c, KoJvmThread* t, std::int32_t v)
{
    KoJvmCat1ValueUnion r[1];
    r[0].i = v;
    c(r, nullptr, t);
}
inline void ko_ret_float(KoJvmCompletion c, KoJvmThread* t, float v)
{
    KoJvmCat1ValueUnion r[1];
    r[0].f = v;
    c(r, nullptr, t);
}
inline void ko_ret_long(KoJvmCompletion c, KoJvmThread* t, std::int64_t v)
{
    KoJvmCat1ValueUnion r[2];
    r[0].i = static_cast<std::int32_t>(v >> 32);
    r[1].i = static_cast<std::int32_t>(v);
    c(r, nullptr, t);
}
inline void ko_ret_double(KoJvmCompletion c, KoJvmThread* t, double v)
{
    KoJvmCat1ValueUnion r[2];
    std::memcpy(r, &v, 8);
    c(r, nullptr, t);
}
inline void ko_ret_ref(KoJvmCompletion c, KoJvmThread* t, KoJvmObjectRec* o)
{
    KoJvmCat1ValueUnion r[1];
    r[0].ref = ko_ref(o);
    c(r, nullptr, t);
}
inline void ko_ret_throw(KoJvmRec* vm, KoJvmCompletion c, KoJvmThread* t, const char* cls, const char* msg = nullptr)
{
    c(nullptr, ko_jvm_throw_by_name(vm, t, cls, msg), t);
}
// A string result; out of memory raises java/lang/OutOfMemoryError.
inline void ko_ret_string(KoJvmRec* vm, KoJvmCompletion c, KoJvmThread* t, const char* utf8)
{
    KoJvmObjectRec* s = ko_jvm_new_string_utf8(vm, utf8, std::strlen(utf8));
    if (!s)
        c(nullptr, vm->oom, t);
    else
        ko_ret_ref(c, t, s);
}
inline std::int64_t ko_arg_long(const KoJvmCat1ValueUnion* p)
{
    return (std::int64_t(std::uint32_t(p[0].i)) << 32) | std::uint32_t(p[1].i);
}
inline double ko_arg_double(const KoJvmCat1ValueUnion* p)
{
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// Native that the class library does not provide: raises
// java/lang/UnsatisfiedLinkError naming the method (class, name and
// descriptor), as ko_jvm_unbound_native does.
KO_NATIVE(ko_jvm_unprovided_native);
// Completes the native with a new exception of the named class, loaded (and
// initialised) on the thread first when it is not there yet: a class of a
// jar on the class path, which a Java catch clause can then name.
void ko_javart_throw_loaded(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread, const char* name);

// A class file held in the program, deflated (raw, no header) until it is
// defined.
struct KoJvmEmbeddedClass {
    const char* name;
    const unsigned char* packed;
    unsigned long packed_length;
    unsigned long length; // of the class file
};
// Inflates the class file into out (length bytes); false when it does not
// inflate to exactly that.
bool ko_jvm_inflate_embedded(const KoJvmEmbeddedClass& e, unsigned char* out);
// The class file inflated once and kept for the process (for class loaders
// that hand embedded classes to the VM as class-path bytes); null when it
// does not inflate.
const unsigned char* ko_jvm_embedded_bytes(const KoJvmEmbeddedClass& e);
extern const KoJvmEmbeddedClass ko_jvm_embedded_classes[];
extern const int ko_jvm_embedded_class_count;
extern const KoJvmEmbeddedClass ko_jvm_embedded_app_classes[];
extern const int ko_jvm_embedded_app_class_count;

// Defines the class of that name from an embedded table with its native
// table (true when it is already defined).
bool ko_jvm_define_embedded(KoJvmRec* vm, const KoJvmEmbeddedClass* table, int n, const char* name,
                            const KoJvmNative* natives, int count);
// The entry of that name in an embedded table, or null.
const KoJvmEmbeddedClass* ko_jvm_embedded_find(const KoJvmEmbeddedClass* table, int n, const char* name);
// True when the embedded table holds a class of that name.
bool ko_jvm_embedded_has(const KoJvmEmbeddedClass* table, int n, const char* name);
// Whether the terminated name a is the length bytes at name (a class name
// as the VM asks for it, not terminated).
inline bool ko_jvm_name_is(const char* a, const char* name, std::size_t length)
{
    return std::strlen(a) == length && !std::memcmp(a, name, length);
}

// The built-in class sets the runtime library defines when first asked for
// (bits of KoJvmRec::built_in_sets): a set's step at start-up makes its
// classes available, and each is defined when first asked for (superclass
// and interfaces first) with its native table.
enum : std::uint32_t {
    KO_JVM_SET_SYSTEM = 1,
    KO_JVM_SET_REFLECTION = 2,
    KO_JVM_SET_STREAMS = 4,
};

// Reflection natives (java/lang/Class's reflective members, java/lang/reflect).
KO_NATIVE(ko_jvm_java_lang_Class_newInstance);
KO_NATIVE(ko_jvm_java_lang_Class_getFields);
KO_NATIVE(ko_jvm_java_lang_Class_getMethods);
KO_NATIVE(ko_jvm_java_lang_Class_getConstructors);
KO_NATIVE(ko_jvm_java_lang_Class_getMethod);
KO_NATIVE(ko_jvm_java_lang_Class_getConstructor);
KO_NATIVE(ko_jvm_java_lang_Class_getDeclaredFields);
KO_NATIVE(ko_jvm_java_lang_Class_getDeclaredMethods);
KO_NATIVE(ko_jvm_java_lang_reflect_Array_newInstance);
KO_NATIVE(ko_jvm_java_lang_reflect_Array_getLength);
KO_NATIVE(Member_getDeclaringClass);
KO_NATIVE(Member_getName);
KO_NATIVE(Member_getModifiers);
KO_NATIVE(Member_isVarArgs);
KO_NATIVE(ko_jvm_java_lang_reflect_Constructor_getName);
KO_NATIVE(ko_jvm_java_lang_reflect_Constructor_getParameterTypes);
KO_NATIVE(ko_jvm_java_lang_reflect_Constructor_newInstance);
KO_NATIVE(ko_jvm_java_lang_reflect_Method_getReturnType);
KO_NATIVE(ko_jvm_java_lang_reflect_Method_getParameterTypes);
KO_NATIVE(ko_jvm_java_lang_reflect_Method_invoke);
KO_NATIVE(ko_jvm_java_lang_reflect_Field_getType);
KO_NATIVE(ko_jvm_java_lang_reflect_Field_get);
KO_NATIVE(ko_jvm_java_lang_reflect_Field_setBoolean);
KO_NATIVE(ko_jvm_java_lang_reflect_Field_setInt);
KO_NATIVE(ko_jvm_java_lang_reflect_Field_setLong);
KO_NATIVE(ko_jvm_java_lang_reflect_Field_setReference);

// Native whose binding the application has not installed: raises
// java/lang/UnsatisfiedLinkError naming the method.
KO_NATIVE(ko_jvm_unbound_native);
