// The definition of the built-in classes at start-up with their native
// tables, the stand-in for natives the library does not provide and Java's
// number formatting.
#include "toolkit/javart/javart_natives.h"
#include "toolkit/javart/javart_lang.h"
#include "toolkit/javart/javart_io.h"
#include "toolkit/jvm/kojvm_arena.h"
#include "toolkit/jvm/kojvm_class.h"

#include "lib/io/kofs.h"
#include "lib/unicode/kounicode.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Takes the result of the load that ko_javart_throw_loaded started. A loaded class is instantiated
// as the exception; without a class, the loader's own exception is passed on, and if there is none
// either, NoClassDefFoundError takes its place.
void thrown_class_loaded(KoJvmClassRec* c, KoJvmObjectRec* e, void* data)
{
    // The data pointer is the thread itself, so there is no block to free here.
    KoJvmThread* t = static_cast<KoJvmThread*>(data);
    KoJvmRec* vm = t->vm;
    if (c)
        e = ko_jvm_new_exception(vm, t, c, nullptr);
    else if (!e)
        e = ko_jvm_new_known(vm, KO_K_NoClassDefFoundError);
    // The completion given to ko_javart_throw_loaded is not carried through the load, so the
    // waiting native call is finished through its thread instead.
    ko_jvm_native_complete(nullptr, e, t);
}

} // namespace

// Ends a native call by throwing an exception of the named class, either at once or after a load.
// The call is completed on both paths, so a caller must not complete it a second time.
void ko_javart_throw_loaded(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread, const char* name)
{
    // A class that is missing and one still in the state KO_JVM_CLASS_LOADED both take the
    // asynchronous path below; only a class in another state is instantiated directly.
    if (KoJvmClassRec* c = ko_jvm_find_class(vm, name, std::strlen(name)))
        if (c->state != KO_JVM_CLASS_LOADED) {
            complete(nullptr, ko_jvm_new_exception(vm, thread, c, nullptr), thread);
            return;
        }
    ko_jvm_load_class_async(thread, name, 0, true, thrown_class_loaded, thread);
}

// As a native the application has not bound: a call from Java never ends
// the program.
KO_NATIVE(ko_jvm_unprovided_native) { ko_jvm_unbound_native(vm, clazz, self, args, complete, thread, data); }

namespace {

// Fills the slot of a native that is not provided. The tables hold bare functions without names,
// so a slot's position is its only link to a Java method. Dropping an X would shift the later
// entries: in kConstructor, getParameterTypes would move from index 3 to 2, the place of
// getModifiers.
#define X ko_jvm_unprovided_native
const KoJvmNative kArray[] = {
    ko_jvm_java_lang_reflect_Array_newInstance,
    ko_jvm_java_lang_reflect_Array_getLength,
};
// Not provided: Constructor's getModifiers, getExceptionTypes, equals,
// hashCode, toString; Field's getDeclaringClass, equals, hashCode, toString
// and the byte, char, short, float and double setters; Method's
// getExceptionTypes, equals, hashCode and toString; all of Proxy.
KO_NATIVE_AS(ko_jvm_java_lang_reflect_Constructor_getDeclaringClass, Member_getDeclaringClass)
KO_NATIVE_AS(ko_jvm_java_lang_reflect_Constructor_isVarArgs, Member_isVarArgs)
const KoJvmNative kConstructor[] = {
    ko_jvm_java_lang_reflect_Constructor_getDeclaringClass,
    ko_jvm_java_lang_reflect_Constructor_getName,
    X,
    ko_jvm_java_lang_reflect_Constructor_getParameterTypes,
    X,
    ko_jvm_java_lang_reflect_Constructor_isVarArgs,
    X,
    X,
    X,
    ko_jvm_java_lang_reflect_Constructor_newInstance,
};
// Name and modifiers come from the natives shared by the member classes. The setters keep a slot
// for each primitive type, so setBoolean is at index 8, setInt at 12, setLong at 13 and
// setReference at 16, with X between them.
KO_NATIVE_AS(ko_jvm_java_lang_reflect_Field_getName, Member_getName)
KO_NATIVE_AS(ko_jvm_java_lang_reflect_Field_getModifiers, Member_getModifiers)
const KoJvmNative kField[] = {
    X,
    ko_jvm_java_lang_reflect_Field_getName,
    ko_jvm_java_lang_reflect_Field_getModifiers,
    ko_jvm_java_lang_reflect_Field_getType,
    X,
    X,
    X,
    ko_jvm_java_lang_reflect_Field_get,
    ko_jvm_java_lang_reflect_Field_setBoolean,
    X,
    X,
    X,
    ko_jvm_java_lang_reflect_Field_setInt,
    ko_jvm_java_lang_reflect_Field_setLong,
    X,
    X,
    ko_jvm_java_lang_reflect_Field_setReference,
};
// Four of Method's natives are the shared Member ones. The slot order differs from Constructor's:
// isVarArgs is last here, at index 10, but at index 5 there, so entries cannot be copied across by
// position.
KO_NATIVE_AS(ko_jvm_java_lang_reflect_Method_getDeclaringClass, Member_getDeclaringClass)
KO_NATIVE_AS(ko_jvm_java_lang_reflect_Method_getName, Member_getName)
KO_NATIVE_AS(ko_jvm_java_lang_reflect_Method_getModifiers, Member_getModifiers)
KO_NATIVE_AS(ko_jvm_java_lang_reflect_Method_isVarArgs, Member_isVarArgs)
const KoJvmNative kMethod[] = {
    ko_jvm_java_lang_reflect_Method_getDeclaringClass,
    ko_jvm_java_lang_reflect_Method_getName,
    ko_jvm_java_lang_reflect_Method_getModifiers,
    ko_jvm_java_lang_reflect_Method_getReturnType,
    ko_jvm_java_lang_reflect_Method_getParameterTypes,
    X,
    X,
    X,
    X,
    ko_jvm_java_lang_reflect_Method_invoke,
    ko_jvm_java_lang_reflect_Method_isVarArgs,
};
const KoJvmNative kProxy[] = {
    X,
    X,
    X,
    X,
};
#undef X

// The fields a registration looks up; a missing one ends the program with
// the message given.
KoJvmFieldRec* fetch_field(KoJvmRec* vm, KoJvmClassRec* c, const char* name, const char* desc, const char* missing)
{
    // Name and descriptor are both given, so a field of the right name but another type does not
    // count as found.
    KoJvmFieldRec* f = ko_jvm_find_field(vm, c, name, desc);
    if (!f)
        ko_fatal("%s", missing);
    return f;
}

// Registration work beyond defining the class: the field handles its natives
// and the VM use.
void register_class(KoJvmRec* vm, KoJvmClassRec* c)
{
    // Stored as soon as Class is defined, ahead of the loop in ko_jvm_define_core_classes that
    // fills the known[] array, because the definitions in between may already need it.
    vm->known[KO_K_Class] = c;
    vm->f_class_native = fetch_field(vm, c, "nativePtr", "J", "Could not fetch Class' nativePtr field");
}
void register_string(KoJvmRec* vm, KoJvmClassRec* c)
{
    vm->known[KO_K_String] = c;
    // Only the offset is kept, as the VM reaches a string's char array directly in the object.
    // String constants cannot be resolved before this is set.
    vm->string_chars_offset =
        fetch_field(vm, c, "characters", "[C", "Could not fetch String's characters field")->offset;
}
// Gathers the three field handles in one block and hangs it on the class as its native data, with
// ko_free as the release function. The block must therefore come from ko_malloc.
void register_thread(KoJvmRec* vm, KoJvmClassRec* c)
{
    auto* f = static_cast<KoJavartThreadFields*>(ko_malloc(sizeof(KoJavartThreadFields)));
    if (!f)
        ko_fatal("%s", "Could not fetch Thread's nativePtr field");
    f->native_ptr = fetch_field(vm, c, "nativePtr", "J", "Could not fetch Thread's nativePtr field");
    f->flags = fetch_field(vm, c, "flags", "I", "Could not fetch Thread's flags field");
    f->stack_size = fetch_field(vm, c, "stackSize", "J", "Could not fetch Thread's stackSize field");
    // The VM keeps its own copy of this handle, so it can reach nativePtr without going through
    // the class data.
    vm->f_thread_native = f->native_ptr;
    ko_jvm_set_class_data(vm, c, f, ko_free);
}
void register_thread_group(KoJvmRec* vm, KoJvmClassRec* c)
{
    // The result is dropped on purpose: the call only makes sure that the field exists, and ends
    // the program if it does not.
    fetch_field(vm, c, "nativePtr", "J", "Could not fetch ThreadGroup's nativePtr field");
    // The method is matched by name alone, without its descriptor. The loop does not stop at a
    // match, so with several methods of that name the last one would be kept.
    for (std::uint16_t i = 0; i < c->method_count; ++i)
        if (ko_jvm_name_is("uncaughtException", ko_sym_bytes(ko_sym(ko_methods(c)[i].name)),
                           ko_sym_len(ko_sym(ko_methods(c)[i].name))))
            vm->m_uncaught = ko_methods(c) + i;
}
void register_throwable(KoJvmRec* vm, KoJvmClassRec* c)
{
    // These two use the plain lookup, so a missing field leaves a null handle instead of ending
    // the program as fetch_field does.
    vm->f_throwable_raw = ko_jvm_find_field(vm, c, "rawStacktrace", "[J");
    vm->f_throwable_message = ko_jvm_find_field(vm, c, "detailMessage", "Ljava/lang/String;");
}
void register_stack_trace_element(KoJvmRec* vm, KoJvmClassRec* c)
{
    // The class data is the field record itself, which was not allocated here, hence no release
    // function.
    ko_jvm_set_class_data(vm, c, fetch_field(vm, c, "raw", "J", "Could not fetch StackTraceElement's `raw' field"),
                          nullptr);
}

// The case mappings String's natives use.
std::uint16_t upper_case(std::uint16_t c) { return static_cast<std::uint16_t>(ko_unicode_to_case(c, 1)); }
// The second argument of ko_unicode_to_case picks the direction: 0 here for lower case, 1 above
// for upper case.
std::uint16_t lower_case(std::uint16_t c) { return static_cast<std::uint16_t>(ko_unicode_to_case(c, 0)); }
void register_character(KoJvmRec* vm, KoJvmClassRec*)
{
    // The mappings belong to the VM and not to the class, which is why the class argument goes
    // unused.
    vm->to_upper = upper_case;
    vm->to_lower = lower_case;
}
// The field of the chosen converter, the readers' and writers' native data.
void register_reader(KoJvmRec* vm, KoJvmClassRec* c)
{
    ko_jvm_set_class_data(vm, c,
                          fetch_field(vm, c, "nativeEncoding", "J", "Could not fetch InputStreamReader's nativeEncoding field"),
                          nullptr);
}
void register_writer(KoJvmRec* vm, KoJvmClassRec* c)
{
    ko_jvm_set_class_data(vm, c,
                          fetch_field(vm, c, "nativeEncoding", "J", "Could not fetch OutputStreamWriter's nativeEncoding field"),
                          nullptr);
}

// The handle streams' field of their toolkit handle, as their native data.
void register_handle_stream(KoJvmRec* vm, KoJvmClassRec* c)
{
    // Serves both the input and the output stream class. Each gets the handle looked up in its own
    // class c, so the two may place the field differently.
    ko_jvm_set_class_data(vm, c, fetch_field(vm, c, "nativeHandle", "J", "Could not fetch the handle stream's nativeHandle field"),
                          nullptr);
}

// The member classes enter the reflection record with their nativePtr.
void register_member(KoJvmRec* vm, KoJvmClassRec* c, KoJvmClassRec* KoJvmReflection::*clazz,
                     KoJvmFieldRec* KoJvmReflection::*ptr)
{
    // The pointers to members choose which pair of the record is filled; register_constructor, for
    // example, passes constructor_class and constructor_ptr. Without a reflection record nothing
    // is stored, so the record must exist before a member class is first defined.
    if (KoJvmReflection* r = vm->reflection) {
        r->*clazz = c;
        r->*ptr = ko_jvm_find_field(vm, c, "nativePtr", "J");
    }
}
void register_constructor(KoJvmRec* vm, KoJvmClassRec* c)
{
    register_member(vm, c, &KoJvmReflection::constructor_class, &KoJvmReflection::constructor_ptr);
}
void register_field(KoJvmRec* vm, KoJvmClassRec* c)
{
    register_member(vm, c, &KoJvmReflection::field_class, &KoJvmReflection::field_ptr);
}
void register_method(KoJvmRec* vm, KoJvmClassRec* c)
{
    register_member(vm, c, &KoJvmReflection::method_class, &KoJvmReflection::method_ptr);
}

// One built-in class with what its definition needs. N and NONE below each expand to two members,
// the table and its count, and a row that gives no registration gets a null one.
struct BuiltIn {
    const char* name;
    const KoJvmNative* natives;
    int count;
    // Run once, right after the class is defined, as it looks up fields and methods in the
    // finished class.
    void (*registration)(KoJvmRec* vm, KoJvmClassRec* c) = nullptr;
};
// Gives the table and its length, so N(kHandle) becomes kHandle, 2. The sizeof needs the array
// bound to be visible, which is why the headers must declare the tables with their sizes, as in
// kFile[13].
#define N(t) t, int(sizeof t / sizeof t[0])
#define NONE nullptr, 0

// The order matters: String implements Serializable, CharSequence and Comparable, so these stand
// before it. The rows carry their own tables because kNativeTables has no entry for these classes.
const BuiltIn kCoreFirst[] = {
    {"java/lang/Object", N(kObject)},         {"java/io/Serializable", NONE},
    {"java/lang/Class", N(kClass), register_class}, {"java/lang/CharSequence", NONE},
    {"java/lang/Comparable", NONE},           {"java/lang/String", N(kString), register_string},
};
// In package java/lang, in definition order; those marked lazy are the
// exceptions and errors the VM itself does not need at creation: they are
// defined the first time one is thrown or named.
struct CoreClass {
    // Without the package; users of the table put java/lang/ in front.
    const char* name;
    bool lazy;
};
// Entries that are not lazy are defined in this order, so a superclass must stand before its
// subclasses: Throwable, Error, VirtualMachineError, then OutOfMemoryError.
const CoreClass kCoreLang[] = {
    {"ClassLoader", false}, {"StringBuffer", false}, {"Runnable", false}, {"Runtime", false}, {"System", false},
    {"Thread", false}, {"ThreadGroup", false}, {"Throwable", false}, {"Error", false}, {"AssertionError", true},
    {"LinkageError", false}, {"ClassCircularityError", true}, {"ClassFormatError", true},
    {"UnsupportedClassVersionError", true}, {"ExceptionInInitializerError", false},
    {"IncompatibleClassChangeError", true}, {"AbstractMethodError", true}, {"IllegalAccessError", true},
    {"InstantiationError", true}, {"NoSuchFieldError", true}, {"NoSuchMethodError", true},
    {"NoClassDefFoundError", true}, {"UnsatisfiedLinkError", true}, {"VerifyError", true}, {"ThreadDeath", true},
    {"VirtualMachineError", false}, {"InternalError", true}, {"OutOfMemoryError", false},
    {"StackOverflowError", true}, {"UnknownError", true}, {"Exception", false}, {"ClassNotFoundException", true},
    {"CloneNotSupportedException", true}, {"IllegalAccessException", true}, {"InstantiationException", true},
    {"InterruptedException", true}, {"NoSuchFieldException", true}, {"NoSuchMethodException", true},
    {"RuntimeException", false}, {"ArithmeticException", true}, {"ArrayStoreException", true},
    {"ClassCastException", true}, {"IllegalArgumentException", true}, {"IllegalThreadStateException", true},
    {"NumberFormatException", true}, {"IllegalMonitorStateException", true}, {"IllegalStateException", true},
    {"IndexOutOfBoundsException", true}, {"ArrayIndexOutOfBoundsException", true},
    {"StringIndexOutOfBoundsException", true}, {"NegativeArraySizeException", true},
    {"NullPointerException", true}, {"SecurityException", true}, {"UnsupportedOperationException", true},
    {"StackTraceElement", false}};
// Searched by name in define, so the order is free. A row here does not make a class available;
// that takes an entry in kCoreLang or in one of the sets below. ThreadGroup and Throwable have no
// table and are listed just for their registration.
const BuiltIn kNativeTables[] = {
    {"java/lang/ClassLoader", N(kClassLoader)}, {"java/lang/Runtime", N(kRuntime)}, {"java/lang/System", N(kSystem)},
    {"java/lang/Thread", N(kThread), register_thread}, {"java/lang/ThreadGroup", NONE, register_thread_group},
    {"java/lang/Throwable", NONE, register_throwable},
    {"java/lang/StackTraceElement", N(kStackTraceElement), register_stack_trace_element},
    {"org/kotools/kojvm/KoJvm", N(kKoJvm)}, {"java/lang/Byte", N(kByte)}, {"java/lang/Short", N(kShort)},
    {"java/lang/Character", N(kCharacter), register_character}, {"java/lang/Double", N(kDouble)}, {"java/lang/Float", N(kFloat)},
    {"java/lang/Integer", N(kInteger)}, {"java/lang/Long", N(kLong)}, {"java/lang/Math", N(kMath)},
    {"java/io/File", N(kFile)}, {"java/io/FileInputStream", N(kFileInputStream)},
    {"java/io/FileOutputStream", N(kFileOutputStream)}, {"java/lang/reflect/Array", N(kArray)},
    {"java/lang/reflect/Constructor", N(kConstructor), register_constructor},
    {"java/lang/reflect/Field", N(kField), register_field}, {"java/lang/reflect/Method", N(kMethod), register_method}, {"java/lang/reflect/Proxy", N(kProxy)},
    {"java/io/InputStreamReader", N(kInputStreamReader), register_reader},
    {"java/io/OutputStreamWriter", N(kOutputStreamWriter), register_writer},
    {"org/kotools/ko/io/Handle", N(kHandle)}, {"org/kotools/ko/io/HandleInputStream", N(kHandleInputStream), register_handle_stream},
    {"org/kotools/ko/io/HandleOutputStream", N(kHandleOutputStream), register_handle_stream},
    {"org/kotools/kojvm/KoJvmSystemStreams", N(kSystemStreams)},
};
// The order does not matter in this list or the next two, since the classes are defined one by one
// as they are asked for.
const char* const kSystemClasses[] = {
    "java/lang/Boolean", "java/lang/Character", "java/lang/Number", "java/lang/Byte", "java/lang/Double",
    "java/lang/Float", "java/lang/Integer", "java/lang/Long", "java/lang/Short", "java/lang/Math", "java/lang/Void",
    "java/io/File", "java/io/InputStream", "java/io/FileInputStream", "java/io/OutputStream",
    "java/io/FileOutputStream", "java/io/FilterOutputStream", "java/io/PrintStream", "java/io/IOException",
    "java/io/FileNotFoundException", "java/io/Writer", "java/io/OutputStreamWriter", "java/io/PrintWriter"};
const char* const kReflectionClasses[] = {
    "java/lang/reflect/Member", "java/lang/reflect/AccessibleObject", "java/lang/reflect/Constructor",
    "java/lang/reflect/Field", "java/lang/reflect/Method", "java/lang/reflect/Modifier",
    "java/lang/reflect/InvocationTargetException", "java/lang/reflect/InvocationHandler", "java/lang/reflect/Array",
    "java/lang/reflect/Proxy"};
// InputStreamReader belongs to this set but OutputStreamWriter to the system set, so the reader
// needs the stream set to be switched on as well.
const char* const kStreamClasses[] = {
    "java/io/Reader", "java/io/InputStreamReader", "org/kotools/ko/io/Handle",
    "org/kotools/ko/io/HandleInputStream", "org/kotools/ko/io/HandleOutputStream",
    "org/kotools/kojvm/KoJvmSystemStreams"};

// Defines an embedded class under its name with its native table and its
// registration work (those of kNativeTables unless given).
bool define(KoJvmRec* vm, const char* name, const BuiltIn* entry = nullptr)
{
    // The classes of kCoreFirst bring their own entry. A class found in no table is defined
    // without natives or registration.
    if (!entry)
        for (const BuiltIn& b : kNativeTables)
            if (!std::strcmp(b.name, name))
                entry = &b;
    KoJvmSymbol* s = ko_jvm_intern_cstr(vm, name, false);
    // A repeated request ends here and does not register again; register_thread, for one, would
    // otherwise allocate a second block.
    if (s && s->clazz)
        return true;
    if (!ko_jvm_define_embedded(vm, ko_jvm_embedded_classes, ko_jvm_embedded_class_count, name,
                                entry ? entry->natives : nullptr, entry ? entry->count : 0))
        return false;
    // The definition has filled in the symbol's class by now, so the registration can search its
    // fields.
    if (entry && entry->registration)
        entry->registration(vm, ko_cls(s->clazz));
    return true;
}

struct ClassSet {
    // The set's flag in vm->built_in_sets.
    std::uint32_t bit;
    const char* const* names;
    std::size_t count;
};
#define SET(bit, list) {bit, list, sizeof list / sizeof list[0]}
const ClassSet kSets[] = {SET(KO_JVM_SET_SYSTEM, kSystemClasses), SET(KO_JVM_SET_REFLECTION, kReflectionClasses),
                          SET(KO_JVM_SET_STREAMS, kStreamClasses)};
#undef SET

// The VM's source of built-in classes: a class of an available set is
// defined the first time the VM asks for it.
bool define_on_demand(KoJvmRec* vm, const char* name, std::size_t length)
{
    // The sizeof counts the closing NUL, so 11 - 1 gives the 10 characters of the prefix.
    constexpr std::size_t kLang = sizeof "java/lang/" - 1;
    // The name comes with a length, so the test for more than 10 characters must precede the
    // memcmp. For java/lang/ThreadDeath, 21 characters long, the remaining 11 are compared with
    // the table's short names.
    if (length > kLang && !std::memcmp(name, "java/lang/", kLang))
        for (const CoreClass& c : kCoreLang)
            if (c.lazy && ko_jvm_name_is(c.name, name + kLang, length - kLang)) {
                // The full name is built from the table's entry because define needs a
                // NUL-terminated string.
                define(vm, (std::string("java/lang/") + c.name).c_str());
                return true;
            }
    // The lazy core classes above are served whatever sets are on; these are served only once
    // their bit is set. A name such as java/lang/Integer is not in kCoreLang and so gets here too.
    for (const ClassSet& set : kSets)
        if (vm->built_in_sets & set.bit)
            for (std::size_t i = 0; i < set.count; ++i)
                if (ko_jvm_name_is(set.names[i], name, length)) {
                    define(vm, set.names[i]);
                    return true;
                }
    return false;
}

// Makes a set available; false when one of its classes is not embedded.
bool make_available(KoJvmRec* vm, std::uint32_t bit)
{
    // Every class of the set is checked before the bit is set, so a set becomes available as a
    // whole or not at all. Nothing is defined yet.
    for (const ClassSet& set : kSets)
        if (set.bit == bit)
            for (std::size_t i = 0; i < set.count; ++i)
                if (!ko_jvm_embedded_has(ko_jvm_embedded_classes, ko_jvm_embedded_class_count, set.names[i]))
                    return false;
    vm->built_in_sets |= bit;
    return true;
}

} // namespace

// Returns a pointer into the caller's table and not a copy. ko_jvm_embedded_bytes uses an entry's
// address as its key, so a table passed on to it has to stay in place.
const KoJvmEmbeddedClass* ko_jvm_embedded_find(const KoJvmEmbeddedClass* table, int n, const char* name)
{
    for (int i = 0; i < n; ++i)
        if (!std::strcmp(table[i].name, name))
            return &table[i];
    return nullptr;
}

bool ko_jvm_embedded_has(const KoJvmEmbeddedClass* table, int n, const char* name)
{
    return ko_jvm_embedded_find(table, n, name) != nullptr;
}

bool ko_jvm_define_embedded(KoJvmRec* vm, const KoJvmEmbeddedClass* table, int n, const char* name,
                            const KoJvmNative* natives, int count)
{
    KoJvmSymbol* s = ko_jvm_intern_cstr(vm, name, false);
    if (!s)
        return false;
    // A class that exists already counts as success and keeps the natives it was defined with; the
    // table passed now is ignored.
    if (s->clazz)
        return true;
    const KoJvmEmbeddedClass* e = ko_jvm_embedded_find(table, n, name);
    if (!e)
        return false;
    // Inflated straight into the arena, where the class refers to the bytes
    // in place (flags 1). A definition that fails keeps them: the symbols it
    // interned may refer into them.
    auto* bytes = static_cast<unsigned char*>(ko_jvm_arena_alloc(e->length));
    if (!bytes || !ko_jvm_inflate_embedded(*e, bytes))
        return false;
    return ko_jvm_define_built_in_class(vm, 1, bytes, e->length, natives, count) != nullptr;
}

// Unpacks one embedded class into out, which must have room for e.length bytes. When it returns
// false, out may be partly written.
bool ko_jvm_inflate_embedded(const KoJvmEmbeddedClass& e, unsigned char* out)
{
    // The zeroed struct leaves zlib's allocator members null, which selects its default
    // allocation.
    z_stream z{};
    // Negative window bits mean a raw deflate stream without zlib header or checksum; 15 stands
    // for a window of 32 KB.
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(e.packed);
    z.avail_in = static_cast<uInt>(e.packed_length);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(e.length);
    // All input and the whole output buffer are on hand, so a single call with Z_FINISH must reach
    // the end of the stream.
    const int r = inflate(&z, Z_FINISH);
    // Both tests are needed to prove the exact length. With a length of 100, a stream of 90 bytes
    // ends properly but leaves avail_out at 10, while a longer one fills the buffer without
    // reaching Z_STREAM_END.
    const bool ok = r == Z_STREAM_END && z.avail_out == 0;
    inflateEnd(&z);
    return ok;
}

// Gives the unpacked bytes of an entry, inflated on first use and then kept for the rest of the
// program. The cache owns them, so callers must not free them.
const unsigned char* ko_jvm_embedded_bytes(const KoJvmEmbeddedClass& e)
{
    static std::mutex lock;
    static std::map<const KoJvmEmbeddedClass*, std::unique_ptr<unsigned char[]>> kept;
    // Held during the inflation too, so that two threads asking for the same entry do not both
    // unpack it.
    const std::lock_guard<std::mutex> hold(lock);
    // The lookup creates an empty slot for a new entry. It stays empty if inflation fails, so the
    // next call tries again.
    std::unique_ptr<unsigned char[]>& bytes = kept[&e];
    if (!bytes) {
        auto made = std::make_unique<unsigned char[]>(e.length);
        if (!ko_jvm_inflate_embedded(e, made.get()))
            return nullptr;
        bytes = std::move(made);
    }
    return bytes.get();
}

// The core classes go first and in order: Object, String and Class are
// needed before any string or class object can be made. Their string
// constants are resolved only once String's layout is known. Then the rest
// of java/lang, the well-known classes the VM keeps (known[]), the fields it
// reads directly, the prepared OutOfMemoryError (made now, as there will be
// no room when it is thrown) and the main thread group.
bool ko_jvm_define_core_classes(KoJvmRec* vm)
{
    for (const BuiltIn& b : kCoreFirst)
        if (!define(vm, b.name, &b))
            return false;
    // The eight primitive array classes come before the string constants are resolved, since a
    // String keeps its characters in a char array.
    for (int i = 0; i < 8; ++i)
        if (!(vm->prim_arrays[i] = ko_jvm_array_class(vm, vm->s_parr[i])))
            return false;
    for (const BuiltIn& b : kCoreFirst)
        ko_jvm_resolve_strings(vm, ko_jvm_find_class(vm, b.name, std::strlen(b.name)));
    for (const CoreClass& c : kCoreLang) {
        std::string full = std::string("java/lang/") + c.name;
        // A lazy class is only checked for its presence, so a class missing from the embedded
        // table fails the start-up and not a later throw.
        if (c.lazy ? !ko_jvm_embedded_has(ko_jvm_embedded_classes, ko_jvm_embedded_class_count, full.c_str())
                   : !define(vm, full.c_str()))
            return false;
    }
    if (!define(vm, "org/kotools/kojvm/KoJvm"))
        return false;
    // The well-known classes defined now; the others are taken when first
    // needed (ko_jvm_known).
    for (int k = 0; k < KO_K_COUNT; ++k) {
        KoJvmSymbol* s = ko_jvm_intern_cstr(vm, ko_jvm_known_names[k], false);
        if (!s)
            return false;
        vm->known[k] = ko_cls(s->clazz);
    }
    // Possible here because ExceptionInInitializerError is not lazy in kCoreLang, so its known[]
    // entry is already filled.
    vm->f_eiie_exception = ko_jvm_find_field(vm, vm->known[KO_K_ExceptionInInitializerError], "exception", "Ljava/lang/Throwable;");
    vm->oom = ko_jvm_new_object(vm, vm->known[KO_K_OutOfMemoryError]);
    if (!vm->oom)
        return false;
    // The length is that of the name: 10 for java/lang/ and 11 for ThreadGroup.
    KoJvmClassRec* group = ko_jvm_find_class(vm, "java/lang/ThreadGroup", 21);
    if (group) {
        KoJvmObjectRec* g = ko_jvm_new_object(vm, group);
        if (!g)
            return false;
        vm->thread_group = ko_ref(g);
        if (KoJvmFieldRec* f = ko_jvm_find_field(vm, group, "name", "Ljava/lang/String;"))
            ko_jvm_set_ref_field(vm, g, f, ko_jvm_new_string_utf8(vm, "main", 4));
    }
    // Installed last: the VM cannot ask define_on_demand for a class until the core is complete,
    // and an early return above leaves both this and core_defined untouched.
    ko_jvm_set_built_in_source(vm, define_on_demand);
    vm->core_defined = true;
    return true;
}

// Character is defined at once: its registration installs the case mappings
// that String's natives need.
bool ko_jvm_define_system_classes(KoJvmRec* vm)
{
    return make_available(vm, KO_JVM_SET_SYSTEM) && define(vm, "java/lang/Character");
}
// This only switches the set on. Constructor, Field and Method enter the reflection record when
// each is first asked for.
bool ko_jvm_define_reflection_classes(KoJvmRec* vm) { return make_available(vm, KO_JVM_SET_REFLECTION); }
bool ko_jvm_define_stream_classes(KoJvmRec* vm) { return make_available(vm, KO_JVM_SET_STREAMS); }
