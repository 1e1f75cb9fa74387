// Reflection natives: the member lists and finders of java/lang/Class and
// the classes of java/lang/reflect. Member objects hold the address of the
// VM's field or method record in their long field nativePtr.
#include "toolkit/javart/javart_natives.h"
#include "toolkit/jvm/kojvm_class.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Turns the VM's field and method records into Java member objects and back, and carries out field
// access, method calls and construction through them. A member native recovers its record with
// RECORD, checks its arguments, then answers directly or, when a class must be loaded or Java code
// run, hands a context derived from NativeCall to an asynchronous VM call. The completion takes
// that context back, makes the native current again with resume, and completes it or starts the
// next step. Java objects needed across such a wait sit in global references inside the context.
// Primitive types appear as their wrapper classes throughout.
#define U KO_UNUSED_NATIVE_ARGS

KoJvmObjectRec* obj(const KoJvmCat1ValueUnion* p) { return ko_obj(p->ref); }

// The values index kMemberClass here and both tables in member_class, so a new kind or a new order
// has to be made in all of them alike.
enum Kind { K_FIELD, K_METHOD, K_CONSTRUCTOR };
const char* const kMemberClass[] = {"java/lang/reflect/Field", "java/lang/reflect/Method", "java/lang/reflect/Constructor"};

struct MemberClass {
    KoJvmClassRec* clazz = nullptr;
    // The field nativePtr of clazz itself, through which new_member stores a record's address; it
    // is not the record of a reflected field.
    KoJvmFieldRec* ptr = nullptr;
};

// The member class and its nativePtr handle from the reflection record (the
// class is defined now when it was not yet); false without the record.
bool member_class(KoJvmRec* vm, Kind k, MemberClass* out)
{
    KoJvmReflection* r = vm->reflection;
    if (!r)
        return false;
    KoJvmClassRec* KoJvmReflection::*classes[] = {&KoJvmReflection::field_class, &KoJvmReflection::method_class,
                                                  &KoJvmReflection::constructor_class};
    KoJvmFieldRec* KoJvmReflection::*fields[] = {&KoJvmReflection::field_ptr, &KoJvmReflection::method_ptr,
                                                 &KoJvmReflection::constructor_ptr};
    // The slot is read again after this call rather than taken from its result, so a class that
    // could not be defined shows up as a null clazz and makes the function return false.
    if (!(r->*classes[k]))
        ko_jvm_defined_class(vm, ko_jvm_intern_cstr(vm, kMemberClass[k], true));
    out->clazz = r->*classes[k];
    out->ptr = r->*fields[k];
    return out->clazz && out->ptr;
}

// Classes are never unloaded, so a record's address in nativePtr stays good.
KoJvmObjectRec* new_member(KoJvmRec* vm, const MemberClass& m, void* rec)
{
    KoJvmObjectRec* o = ko_jvm_new_object(vm, m.clazz);
    // A failed allocation passes through as null, which callers report as out of memory.
    if (o)
        ko_jvm_set_field_pointer(vm, o, m.ptr, rec);
    return o;
}

// The record behind a member object (clazz: Field, Method or Constructor).
template <typename T> T* record(KoJvmRec* vm, KoJvmClassRec* clazz, KoJvmCat1ValueUnion* self)
{
    // The field is looked up by name on each call, in the class the native was declared in. The
    // result is null when that class has no such field or when the stored address is null, and
    // RECORD treats both alike.
    KoJvmFieldRec* f = ko_jvm_find_field(vm, clazz, "nativePtr", "J");
    return f ? static_cast<T*>(ko_jvm_get_field_pointer(vm, obj(self), f)) : nullptr;
}
// Expands to a declaration and an early return, so it needs a void function with vm, clazz, self,
// complete and thread in scope; field_native names its parameters to match. After it, var is not
// null.
#define RECORD(T, var)                                                                                           \
    T* var = record<T>(vm, clazz, self);                                                                         \
    if (!var) {                                                                                                  \
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");                                   \
        return;                                                                                                  \
    }

bool is_named(KoRef sym, const char* text) { return ko_sym_is(ko_sym(sym), text); }

KoJvmClassRec* wrapper_class(KoJvmRec* vm, char letter) { return ko_jvm_wrapper_class(vm, letter); }

// Boxes a value of a primitive type into its wrapper; references pass as
// they are. False when the wrapper is missing or out of memory.
bool box(KoJvmRec* vm, char letter, const KoJvmCat1ValueUnion* value, KoJvmCat1ValueUnion* out)
{
    // For references only the first slot counts; a null reference is a valid result here and still
    // returns true.
    if (letter == 'L' || letter == '[') {
        out->ref = value[0].ref;
        return true;
    }
    // A void method has no value: its boxed result is null, yet the call counts as a success, so
    // invoke_done does not mistake it for an allocation failure.
    if (letter == 'V') {
        out->ref = 0;
        return true;
    }
    KoJvmClassRec* w = wrapper_class(vm, letter);
    if (!w)
        return false;
    *out = ko_jvm_box(vm, w, value);
    // A wrapper object is never null, so a zero reference can only mean that boxing failed.
    return out->ref != 0;
}

// Takes null to mean out of memory. A native whose null has another meaning has to deal with it
// before calling this.
void ret_object(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread, KoJvmObjectRec* o)
{
    if (!o)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, o);
}

// The parameter descriptors of a method descriptor "(...)R".
std::vector<std::pair<const char*, std::size_t>> parameters(KoJvmSymbol* desc)
{
    // The entries point into the symbol's own bytes and are not terminated, so each needs its
    // length and the symbol must outlive the list. "(ILjava/lang/String;[J)V" gives three entries,
    // "I", "Ljava/lang/String;" and "[J", of lengths 1, 18 and 2. Callers take length 1 to mean a
    // primitive type, as the shortest reference descriptors, such as "[I", have two characters or
    // more.
    std::vector<std::pair<const char*, std::size_t>> out;
    const char* p = ko_sym_bytes(desc) + 1;
    const char* end = ko_sym_bytes(desc) + ko_sym_len(desc);
    while (p < end && *p != ')') {
        std::size_t n = ko_jvm_field_type_length(p, std::size_t(end - p));
        // A length of zero means no type could be read at p; stopping here also keeps the loop
        // from standing still.
        if (!n)
            break;
        out.emplace_back(p, n);
        p += n;
    }
    return out;
}

// True when the argument array suits the method's parameters: as many
// elements, a wrapper object for each primitive parameter, null or an
// assignable object for each reference (unloaded classes are left to the call).
bool arguments_fit(KoJvmRec* vm, KoJvmMethodRec* m, KoJvmObjectRec* args)
{
    auto params = parameters(ko_sym(m->desc));
    // A null array counts as no arguments. Class.newInstance relies on this, since it passes null
    // for its constructor without parameters.
    const std::size_t given = args ? std::size_t(ko_jvm_array_length(vm, args)) : 0;
    if (params.size() != given)
        return false;
    for (std::size_t i = 0; i < given; ++i) {
        KoJvmObjectRec* a = ko_jvm_get_array_ref(vm, args, std::int32_t(i));
        const char* d = params[i].first;
        const std::size_t len = params[i].second;
        KoJvmClassRec* type = len == 1 ? wrapper_class(vm, d[0]) : ko_jvm_class_for_descriptor(vm, d, len);
        // The wrapper must match exactly, with no widening: for a parameter "J" a Long fits, while
        // an Integer is refused although an int would fit in a long.
        if (len == 1 && (!a || !type || ko_jvm_class(a) != type))
            return false;
        if (len > 1 && a && type && !ko_jvm_is_assignable(vm, type, ko_jvm_class(a)))
            return false;
    }
    return true;
}

// ---- Classes of type descriptors ----------------------------------------------

// The native call a context belongs to: work done for it later (a class
// load, a call into Java) may run other natives on the thread meanwhile.
struct NativeCall {
    // Both fields are captured from the thread in the constructor, so a context has to be created
    // while its own native is still the current one, before any asynchronous call is started.
    KoJvmThread* t;
    KoJvmMethodRec* native_method;
    KoJvmCat1ValueUnion* native_args;
    explicit NativeCall(KoJvmThread* thread)
        : t(thread), native_method(thread->native_method), native_args(thread->native_args)
    {
    }
    // Makes the call the thread's current native again, for its completion.
    void resume() const
    {
        t->native_method = native_method;
        t->native_args = native_args;
    }
};

struct TypeCall : NativeCall {
    using NativeCall::NativeCall;
    KoJvmGlobalRef array{}; // the Class[] being filled, null for one type
    // These point into the descriptor symbol of the method and are not copies.
    std::vector<std::pair<const char*, std::size_t>> params;
    // Index of the parameter being resolved. It moves on only when that parameter's class object
    // is stored, so after a load the completion knows which element to fill.
    std::size_t next = 0;
};

// Gives null when memory runs out. The constructor records the current native, so call this from
// the native itself and not from a completion.
std::unique_ptr<TypeCall> new_type_call(KoJvmThread* t) { return std::unique_ptr<TypeCall>(new (std::nothrow) TypeCall(t)); }

void finish_type_call(TypeCall* c, KoJvmObjectRec* result, KoJvmObjectRec* e)
{
    std::unique_ptr<TypeCall> owned(c); // the call's completions hand it back here to end it
    KoJvmThread* t = c->t;
    KoJvmRec* vm = t->vm;
    // Other natives may have run on the thread during a load, so the saved call has to be put back
    // before the native is completed below.
    c->resume();
    // A single type leaves the array null, so there is no root to remove. For a parameter list,
    // result was read from this reference by the caller and passed by value, so clearing it does
    // not lose the array.
    if (c->array.object)
        ko_jvm_remove_global_ref(vm, &c->array);
    // The context is freed before completing; c must not be used past this point.
    owned.reset();
    if (e)
        ko_jvm_native_complete(nullptr, e, t);
    else
        ko_ret_ref(ko_jvm_native_complete, t, result);
}

// Ends a request for one type. Without a class the loader's exception is passed on, or
// NoSuchMethodError if it gave none; a class whose class object could not be made is reported as
// out of memory; otherwise the error is null and the class object is the result.
void one_type_done(KoJvmClassRec* c, KoJvmObjectRec* e, void* data)
{
    TypeCall* call = static_cast<TypeCall*>(data);
    KoJvmRec* vm = call->t->vm;
    KoJvmObjectRec* o = c ? ko_jvm_class_object(vm, c) : nullptr;
    finish_type_call(call, o, !c ? (e ? e : ko_jvm_new_known(vm, KO_K_NoSuchMethodError)) : (o ? nullptr : vm->oom));
}

// Declared ahead because it and next_parameter refer to each other.
void parameter_type_done(KoJvmClassRec* c, KoJvmObjectRec* e, void* data);

// Resolves the parameter types one at a time; a type that has to be loaded
// ends this loop and resumes it from its completion.
void next_parameter(TypeCall* call)
{
    KoJvmRec* vm = call->t->vm;
    while (call->next < call->params.size()) {
        const std::size_t i = call->next;
        const char* d = call->params[i].first;
        const std::size_t len = call->params[i].second;
        KoJvmClassRec* c = len == 1 ? wrapper_class(vm, d[0]) : ko_jvm_class_for_descriptor(vm, d, len);
        if (!c) {
            // A primitive type has no class file to load, so a missing wrapper cannot be cured by
            // waiting and ends the call with InternalError.
            if (len == 1) {
                finish_type_call(call, nullptr, ko_jvm_new_known(vm, KO_K_InternalError));
                return;
            }
            // From here the context belongs to parameter_type_done, which may free it, so the loop
            // must return without looking at call again. next still names this parameter.
            ko_jvm_type_class_async(call->t, d, len, parameter_type_done, call);
            return;
        }
        KoJvmObjectRec* o = ko_jvm_class_object(vm, c);
        if (!o) {
            finish_type_call(call, nullptr, vm->oom);
            return;
        }
        ko_jvm_set_array_ref(vm, call->array.object, std::int32_t(i), o);
        ++call->next;
    }
    // Reached once every element is stored, and at once for a method without parameters, which
    // gets an empty array.
    finish_type_call(call, call->array.object, nullptr);
}

void parameter_type_done(KoJvmClassRec* c, KoJvmObjectRec* e, void* data)
{
    TypeCall* call = static_cast<TypeCall*>(data);
    KoJvmRec* vm = call->t->vm;
    if (!c) {
        finish_type_call(call, nullptr, e ? e : ko_jvm_new_known(vm, KO_K_NoSuchMethodError));
        return;
    }
    KoJvmObjectRec* o = ko_jvm_class_object(vm, c);
    if (!o) {
        finish_type_call(call, nullptr, vm->oom);
        return;
    }
    // Stores the class that was waited for and steps past it before the loop goes on. For
    // parameters int, Foo, long with only Foo unloaded, the first run of the loop fills element 0,
    // this line fills element 1, and the second run fills element 2.
    ko_jvm_set_array_ref(vm, call->array.object, std::int32_t(call->next++), o);
    next_parameter(call);
}

// ---- Calls into Java -------------------------------------------------------------

// Method.invoke or Constructor.newInstance under way: receiver and arguments
// are kept as global references (roots) until the call returns.
struct Invoke : NativeCall {
    Invoke(KoJvmThread* thread, KoJvmMethodRec* m, bool is_constructor)
        : NativeCall(thread), target(m), construct(is_constructor)
    {
    }
    // Kept for its descriptor, from which invoke_done learns the return type and so how to box the
    // result.
    KoJvmMethodRec* target;
    KoJvmGlobalRef receiver{}; // the object the call runs on (the new one for constructors)
    KoJvmGlobalRef args{};
    // Selects the result in invoke_done: a constructor returns void, so the new object held in
    // receiver is handed out instead.
    bool construct;
};

// The boxed result (a constructor's: the new object) or the exception.
void invoke_done(KoJvmCat1ValueUnion* result, KoJvmObjectRec* e, void* data)
{
    std::unique_ptr<Invoke> c(static_cast<Invoke*>(data));
    KoJvmThread* t = c->t;
    KoJvmRec* vm = t->vm;
    c->resume();
    // Two slots, since a completion takes its result in the two-slot form a long or double needs;
    // a reference uses just the first.
    KoJvmCat1ValueUnion r[2]{};
    if (!e) {
        if (c->construct) {
            // The new object is read through its global reference, which is still in place; the
            // roots are removed only after the result has been picked.
            r[0].ref = ko_ref(c->receiver.object);
        } else {
            // The type letter follows the closing parenthesis: in "(I)J" it is 'J', so the long in
            // result is boxed into a Long. When boxing fails, the call has already run and its
            // effects stay, but the native ends with out of memory.
            KoJvmSymbol* d = ko_sym(c->target->desc);
            const char* ret = std::strchr(ko_sym_bytes(d), ')') + 1;
            if (!std::strchr("BCDFIJSZLV[", *ret))
                ko_fatal("%s:%d: Unreachable code reached", "toolkit/javart/java/lang/reflect/Method", 1);
            if (!box(vm, *ret, result, r))
                e = vm->oom;
        }
    }
    if (c->receiver.object)
        ko_jvm_remove_global_ref(vm, &c->receiver);
    if (c->args.object)
        ko_jvm_remove_global_ref(vm, &c->args);
    // The context goes before the native is completed, so everything still needed, r, e and t, is
    // in locals by now.
    c.reset();
    ko_jvm_native_complete(e ? nullptr : r, e, t);
}

// Invokes m with the argument array (static by class name, else on the
// receiver); the native completes with the boxed result.
void invoke(KoJvmRec* vm, KoJvmThread* t, KoJvmMethodRec* m, KoJvmObjectRec* receiver, KoJvmObjectRec* args,
            bool construct)
{
    // Checked before anything is allocated, so a refused call has no context or roots to undo.
    // Method.invoke and both ways of constructing pass through this test.
    if (!arguments_fit(vm, m, args)) {
        ko_jvm_native_complete(nullptr, ko_jvm_throw_by_name(vm, t, "java/lang/IllegalArgumentException", nullptr), t);
        return;
    }
    std::unique_ptr<Invoke> owned(new (std::nothrow) Invoke(t, m, construct));
    if (!owned) {
        ko_jvm_native_complete(nullptr, vm->oom, t);
        return;
    }
    Invoke* c = owned.release(); // invoke_done takes it back
    // With no array, args.object stays null and invoke_done skips its removal; only a reference
    // that was added may be removed.
    if (args) {
        c->args.object = args;
        ko_jvm_add_global_ref(vm, &c->args);
    }
    // A static method is named by its declaring class, and receiver is neither used nor rooted, so
    // whatever object the Java caller passed is ignored.
    if (m->access & KO_ACC_STATIC) {
        KoJvmSymbol* cn = ko_jvm_class_name(ko_cls(m->clazz));
        KoJvmSymbol* n = ko_sym(m->name);
        KoJvmSymbol* d = ko_sym(m->desc);
        ko_jvm_invoke_static_async(t, 0, ko_sym_bytes(cn), ko_sym_len(cn), ko_sym_bytes(n), ko_sym_len(n), ko_sym_bytes(d),
                                   ko_sym_len(d), args, invoke_done, c);
        return;
    }
    // Constructors take this path too: their receiver is the object just made, and m's name is
    // "<init>". The root keeps that object alive while the constructor runs and lets invoke_done
    // return it.
    c->receiver.object = receiver;
    ko_jvm_add_global_ref(vm, &c->receiver);
    KoJvmSymbol* n = ko_sym(m->name);
    KoJvmSymbol* d = ko_sym(m->desc);
    ko_jvm_invoke_virtual_async(t, 0, receiver, ko_sym_bytes(n), ko_sym_len(n), ko_sym_bytes(d), ko_sym_len(d), args,
                                invoke_done, c);
}

// A new instance of initialised class c, its constructor m run with the
// arguments; the native completes.
void construct_initialised(KoJvmRec* vm, KoJvmThread* thread, KoJvmClassRec* c, KoJvmMethodRec* m, KoJvmObjectRec* args)
{
    // The argument array waits in a handle while the object is made.
    const int mark = ko_jvm_push_handle(vm, &args);
    KoJvmObjectRec* o = ko_jvm_new_object(vm, c);
    ko_jvm_pop_handles(vm, mark);
    if (!o) {
        ko_jvm_native_complete(nullptr, vm->oom, thread);
        return;
    }
    // The instance exists before the arguments are checked, so arguments that do not fit leave an
    // object without any reference to it, to be collected.
    invoke(vm, thread, m, o, args, true);
}

// A constructor call waiting for its class's initialiser.
struct ConstructCall : NativeCall {
    ConstructCall(KoJvmThread* thread, KoJvmMethodRec* constructor) : NativeCall(thread), m(constructor) {}
    KoJvmMethodRec* m;
    // The only Java object to keep while the class is initialised; the instance itself is made
    // afterwards.
    KoJvmGlobalRef args{};
};

void construct_class_ready(KoJvmClassRec* c, KoJvmObjectRec* e, void* data)
{
    std::unique_ptr<ConstructCall> call(static_cast<ConstructCall*>(data));
    KoJvmThread* t = call->t;
    KoJvmRec* vm = t->vm;
    // Needed before either way out below, as both the failure and the Invoke context built later
    // depend on the thread's current native being the constructing one.
    call->resume();
    KoJvmObjectRec* args = call->args.object;
    if (args)
        ko_jvm_remove_global_ref(vm, &call->args);
    // Copied out because the context is freed before construction goes on with a context of its
    // own.
    KoJvmMethodRec* m = call->m;
    call.reset();
    if (!c)
        ko_jvm_native_complete(nullptr, e ? e : ko_jvm_new_known(vm, KO_K_NoClassDefFoundError), t);
    else
        construct_initialised(vm, t, c, m, args);
}

// A new instance of c, its constructor m run with the arguments. A class
// that cannot be made (an interface, an abstract class, an array, or none
// with such a constructor) raises InstantiationException, as Java does: an
// Error here would end the add-on loader's round, and the add-ons after it
// would not load. The class is initialised first: one whose initialiser
// failed raises NoClassDefFoundError, as new does.
void construct(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread, KoJvmClassRec* c, KoJvmMethodRec* m,
               KoJvmObjectRec* args)
{
    // The test on m catches a class without a fitting constructor, where Class.newInstance is left
    // with null. All of this comes before initialisation, so a class that cannot be made does not
    // have its initialiser run from here.
    if ((c->access & (KO_ACC_INTERFACE | KO_ACC_ABSTRACT)) || (c->vm_flags & KO_JVM_CLASS_F_ARRAY) || !m) {
        ko_ret_throw(vm, complete, thread, "java/lang/InstantiationException");
        return;
    }
    // Most of the work is shared: an initialised class goes straight on, while any other reaches
    // the same construct_initialised through construct_class_ready.
    if (ko_jvm_initialised_for(c, thread)) {
        construct_initialised(vm, thread, c, m, args);
        return;
    }
    std::unique_ptr<ConstructCall> call(new (std::nothrow) ConstructCall(thread, m));
    if (!call) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    if (args) {
        call->args.object = args;
        ko_jvm_add_global_ref(vm, &call->args);
    }
    KoJvmSymbol* n = ko_jvm_class_name(c);
    // The class is already at hand, but it is loaded again by name because this call, with its
    // flag set to true, also brings it to the initialised state and reports back when that is
    // done.
    ko_jvm_load_class_async(thread, ko_sym_bytes(n), ko_sym_len(n), true, construct_class_ready,
                            call.release()); // construct_class_ready takes it back
}

// ---- Member arrays ------------------------------------------------------------------

void member_array(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread, KoJvmClassRec* c, Kind k, bool inherited)
{
    MemberClass mc;
    if (!member_class(vm, k, &mc)) {
        ko_ret_throw(vm, complete, thread, "java/lang/InternalError");
        return;
    }
    // The records are gathered first, since the Java array needs its length up front. They are
    // addresses of VM records and not of Java objects, so they need no handle while the members
    // are made.
    std::vector<void*> records;
    // Walks from c up through its superclasses when inherited is set, else looks at c alone.
    // Nothing is filtered by access, and an overridden method is listed once per class: if B
    // extends A and both declare run(), getMethods on B gives B's run first and A's later.
    // Interfaces are not visited.
    for (KoJvmClassRec* x = c; x; x = inherited ? ko_jvm_superclass(x) : nullptr) {
        if (k == K_FIELD) {
            for (unsigned i = 0; i < x->field_count; ++i)
                records.push_back(&ko_fields(x)[i]);
            continue;
        }
        KoJvmMethodRec* m = ko_methods(x);
        for (unsigned i = 0; i < x->method_count; ++i) {
            const bool init = is_named(m[i].name, "<init>");
            // Constructors and class initialisers are stored among the methods under special
            // names. The constructor list takes "<init>" only; the method list leaves out both
            // "<init>" and "<clinit>".
            if (k == K_CONSTRUCTOR ? init : !init && !is_named(m[i].name, "<clinit>"))
                records.push_back(&m[i]);
        }
    }
    KoJvmObjectRec* a = ko_jvm_alloc_object_array(vm, mc.clazz, std::int32_t(records.size()));
    if (!a) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    // Each new_member allocates, so the array has to be held by a handle until the last one is
    // stored. Every way out after this has to pop back to mark.
    const int mark = ko_jvm_push_handle(vm, &a);
    for (std::size_t i = 0; i < records.size(); ++i) {
        KoJvmObjectRec* o = new_member(vm, mc, records[i]);
        if (!o) {
            ko_jvm_pop_handles(vm, mark);
            complete(nullptr, vm->oom, thread);
            return;
        }
        ko_jvm_set_array_ref(vm, a, std::int32_t(i), o);
    }
    ko_jvm_pop_handles(vm, mark);
    ko_ret_ref(complete, thread, a);
}

KoJvmClassRec* self_class(KoJvmRec* vm, KoJvmCat1ValueUnion* self) { return ko_jvm_class_of_object(vm, obj(self)); }

// The member object of a finder's method, or the exception the finder named.
void found_member(KoJvmRec* vm, KoJvmCompletion complete, KoJvmThread* thread, Kind k, KoJvmMethodRec* m,
                  const char* exception)
{
    // A finder that names an exception leaves no usable method, so that case is tested before m is
    // touched.
    MemberClass mc;
    if (exception)
        ko_ret_throw(vm, complete, thread, exception);
    else if (!member_class(vm, k, &mc))
        ko_ret_throw(vm, complete, thread, "java/lang/InternalError");
    else
        ret_object(vm, complete, thread, new_member(vm, mc, m));
}

// ---- Field access ------------------------------------------------------------------------

enum FieldOp { F_GET, F_SET_BOOLEAN, F_SET_INT, F_SET_LONG, F_SET_REFERENCE };

// An access to a static field, kept while the declaring class is initialised. Static fields have
// no object, so only a reference to be stored needs a root.
struct FieldCall : NativeCall {
    FieldCall(KoJvmThread* thread, KoJvmFieldRec* field, FieldOp operation) : NativeCall(thread), f(field), op(operation) {}
    KoJvmFieldRec* f;
    FieldOp op;
    // The value is copied out of the native's arguments; two slots, because a long takes both.
    KoJvmCat1ValueUnion value[2]{};
    KoJvmGlobalRef ref_value{};
};

// Reads or writes the field; the native completes.
void field_access(KoJvmRec* vm, KoJvmThread* t, KoJvmFieldRec* f, FieldOp op, KoJvmObjectRec* o,
                  const KoJvmCat1ValueUnion* value, KoJvmObjectRec* ref_value)
{
    const char letter = ko_sym_bytes(ko_sym(f->desc))[0];
    KoJvmCompletion complete = ko_jvm_native_complete;
    unsigned char* p = static_cast<unsigned char*>(ko_jvm_field_address(vm, o, f));
    // Each setter leaves the switch with break when the field's type does not suit it, and so ends
    // in the IllegalArgumentException at the bottom. Every path that succeeds, or fails for
    // another reason, completes the native and returns before that.
    switch (op) {
    case F_GET: {
        KoJvmCat1ValueUnion v[2]{};
        if (letter == 'J' || letter == 'D' || letter == 'F') {
            if (letter == 'J') {
                std::int64_t l = ko_jvm_get_long_field(vm, o, f);
                // A long travels as two slots with the high word first: 0x0000000100000002 becomes
                // v[0] = 1 and v[1] = 2, the order ko_arg_long reads back in the setter.
                v[0].i = std::int32_t(l >> 32);
                v[1].i = std::int32_t(l);
            } else {
                // The bits are copied as they lie in the field, 8 bytes for a double and 4 for a
                // float, with no numeric conversion.
                std::memcpy(v, p, letter == 'D' ? 8 : 4);
            }
        } else if (letter == 'L' || letter == '[') {
            v[0].ref = ko_ref(ko_jvm_get_ref_field(vm, o, f));
        } else {
            // The remaining types, boolean, byte, char, short and int, are all read as an int; box
            // then uses the letter to choose the wrapper.
            v[0].i = ko_jvm_get_int_field(vm, o, f);
        }
        KoJvmCat1ValueUnion r{};
        if (!box(vm, letter, v, &r))
            complete(nullptr, vm->oom, t);
        else
            ko_ret_ref(complete, t, ko_obj(r.ref));
        return;
    }
    case F_SET_BOOLEAN:
        if (letter != 'Z')
            break;
        // Any value but zero is stored as 1, so a boolean field holds just 0 or 1.
        ko_jvm_set_int_field(vm, o, f, value[0].i ? 1 : 0);
        ko_ret_void(complete, t);
        return;
    case F_SET_INT:
        // An int may also go into a long field, where it is widened with its sign: -1 is stored as
        // -1L. Narrower fields such as short or byte are refused even when the value would fit.
        if (letter == 'I')
            ko_jvm_set_int_field(vm, o, f, value[0].i);
        else if (letter == 'J')
            ko_jvm_set_long_field(vm, o, f, value[0].i);
        else
            break;
        ko_ret_void(complete, t);
        return;
    case F_SET_LONG:
        if (letter != 'J')
            break;
        ko_jvm_set_long_field(vm, o, f, ko_arg_long(value));
        ko_ret_void(complete, t);
        return;
    case F_SET_REFERENCE: {
        if (letter != 'L' && letter != '[')
            break;
        KoJvmSymbol* d = ko_sym(f->desc);
        KoJvmClassRec* type = ko_jvm_class_for_descriptor(vm, ko_sym_bytes(d), ko_sym_len(d));
        // Null may be stored in a field of any reference type, but the type itself must be found
        // first: when the lookup gives no class, the store is refused even for null.
        if (!type || (ref_value && !ko_jvm_is_assignable(vm, type, ko_jvm_class(ref_value))))
            break;
        ko_jvm_set_ref_field(vm, o, f, ref_value);
        ko_ret_void(complete, t);
        return;
    }
    }
    complete(nullptr, ko_jvm_throw_by_name(vm, t, "java/lang/IllegalArgumentException", nullptr), t);
}

void static_class_ready(KoJvmClassRec* c, KoJvmObjectRec* e, void* data)
{
    std::unique_ptr<FieldCall> call(static_cast<FieldCall*>(data));
    KoJvmThread* t = call->t;
    KoJvmRec* vm = t->vm;
    // The initialiser may have run natives of its own on this thread, so the field native is made
    // current again before it is completed.
    call->resume();
    KoJvmObjectRec* ref_value = call->ref_value.object;
    if (ref_value)
        ko_jvm_remove_global_ref(vm, &call->ref_value);
    // The copy lives on the stack and keeps f, op and the value slots usable after the context is
    // freed; ref_value was taken out separately above, before its root was removed.
    FieldCall copy = *call;
    call.reset();
    if (!c)
        ko_jvm_native_complete(nullptr, e ? e : ko_jvm_new_known(vm, KO_K_NoSuchMethodError), t);
    else
        field_access(vm, t, copy.f, copy.op, nullptr, copy.value, ref_value);
}

// The checks common to Field.get and the setters, then the access (after
// the declaring class's initialisation for a static field).
void field_native(KoJvmRec* vm, KoJvmClassRec* clazz, KoJvmCat1ValueUnion* self, KoJvmCat1ValueUnion* args,
                  KoJvmCompletion complete, KoJvmThread* thread, FieldOp op)
{
    RECORD(KoJvmFieldRec, f);
    KoJvmObjectRec* o = obj(args);
    // The first argument is the object and the value starts at the second. For a static field the
    // object is not looked at, so it may be null or of any class.
    KoJvmCat1ValueUnion* value = args + 1;
    KoJvmObjectRec* ref_value = op == F_SET_REFERENCE ? obj(value) : nullptr;
    KoJvmClassRec* declaring = ko_cls(f->clazz);
    // An instance field needs no initialisation step: once the object has passed both checks, the
    // access runs at once and without a context.
    if (!(f->access & KO_ACC_STATIC)) {
        if (!o)
            ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        else if (!ko_jvm_is_assignable(vm, declaring, ko_jvm_class(o)))
            ko_ret_throw(vm, complete, thread, "java/lang/IllegalArgumentException");
        else
            field_access(vm, thread, f, op, o, value, ref_value);
        return;
    }
    // Only a fully initialised class takes the direct way; one that is still being initialised
    // goes through the load call below like one not started.
    if (declaring->state == KO_JVM_CLASS_INITIALIZED) {
        field_access(vm, thread, f, op, nullptr, value, ref_value);
        return;
    }
    std::unique_ptr<FieldCall> call(new (std::nothrow) FieldCall(thread, f, op));
    if (!call) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    call->value[0] = value[0];
    // The second slot belongs to the value only for setLong; the other operations get a zero
    // there.
    call->value[1] = op == F_SET_LONG ? value[1] : KoJvmCat1ValueUnion{};
    if (ref_value) {
        call->ref_value.object = ref_value;
        ko_jvm_add_global_ref(vm, &call->ref_value);
    }
    KoJvmSymbol* n = ko_jvm_class_name(declaring);
    ko_jvm_load_class_async(thread, ko_sym_bytes(n), ko_sym_len(n), true, static_class_ready,
                            call.release()); // static_class_ready takes it back
}

} // namespace

// ---- java/lang/Class -------------------------------------------------------------------

// A new instance with its constructor "()V" run.
KO_NATIVE(ko_jvm_java_lang_Class_newInstance)
{
    U;
    KoJvmClassRec* c = self_class(vm, self);
    KoJvmMethodRec* m = nullptr;
    // Null for the types asks for the constructor without parameters. The result is judged by m
    // alone: if none is found it stays null, and construct raises InstantiationException.
    ko_jvm_find_constructor(vm, c, nullptr, &m);
    construct(vm, complete, thread, c, m, nullptr);
}
KO_NATIVE(ko_jvm_java_lang_Class_getFields) { U; member_array(vm, complete, thread, self_class(vm, self), K_FIELD, true); }
KO_NATIVE(ko_jvm_java_lang_Class_getMethods) { U; member_array(vm, complete, thread, self_class(vm, self), K_METHOD, true); }
// Not inherited: a superclass's constructors do not make instances of this class.
KO_NATIVE(ko_jvm_java_lang_Class_getConstructors) { U; member_array(vm, complete, thread, self_class(vm, self), K_CONSTRUCTOR, false); }
KO_NATIVE(ko_jvm_java_lang_Class_getDeclaredFields) { U; member_array(vm, complete, thread, self_class(vm, self), K_FIELD, false); }
KO_NATIVE(ko_jvm_java_lang_Class_getDeclaredMethods) { U; member_array(vm, complete, thread, self_class(vm, self), K_METHOD, false); }
// The finders of the reflection record: the class's own methods, in order.
KO_NATIVE(ko_jvm_java_lang_Class_getMethod)
{
    U;
    KoJvmObjectRec* name = obj(args);
    if (!name) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    if (!vm->reflection) {
        ko_ret_throw(vm, complete, thread, "java/lang/InternalError");
        return;
    }
    KoJvmMethodRec* m = nullptr;
    // The finder returns the name of the exception to raise, or null after storing the method in
    // m. The array of parameter types goes to it unchecked, so a null there is the finder's to
    // judge.
    const char* e = vm->reflection->find_method(vm, self_class(vm, self), name, obj(args + 1), &m);
    found_member(vm, complete, thread, K_METHOD, m, e);
}
KO_NATIVE(ko_jvm_java_lang_Class_getConstructor)
{
    U;
    KoJvmObjectRec* types = obj(args);
    if (!types) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    if (!vm->reflection) {
        ko_ret_throw(vm, complete, thread, "java/lang/InternalError");
        return;
    }
    KoJvmMethodRec* m = nullptr;
    const char* e = vm->reflection->find_constructor(vm, self_class(vm, self), types, &m);
    found_member(vm, complete, thread, K_CONSTRUCTOR, m, e);
}

// ---- java/lang/reflect/Array ----------------------------------------------------------

KO_NATIVE(ko_jvm_java_lang_reflect_Array_newInstance)
{
    U;
    // A null class argument is caught before the length is looked at, so null with a negative
    // length raises NullPointerException. A length of 0 is accepted.
    KoJvmClassRec* c = obj(args) ? ko_jvm_class_of_object(vm, obj(args)) : nullptr;
    if (!c)
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
    else if (args[1].i < 0)
        ko_ret_throw(vm, complete, thread, "java/lang/NegativeArraySizeException");
    else
        ret_object(vm, complete, thread, ko_jvm_alloc_object_array(vm, c, args[1].i));
}
KO_NATIVE(ko_jvm_java_lang_reflect_Array_getLength)
{
    U;
    KoJvmObjectRec* a = obj(args);
    if (!a)
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
    else if (!(ko_jvm_class(a)->vm_flags & KO_JVM_CLASS_F_ARRAY))
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalArgumentException");
    else
        ko_ret_int(complete, thread, std::int32_t(ko_jvm_length(a)));
}

// ---- Members: Constructor, Method, Field ------------------------------------------------

KO_NATIVE(Member_getDeclaringClass)
{
    U;
    RECORD(KoJvmMethodRec, m);
    ret_object(vm, complete, thread, ko_jvm_class_object(vm, ko_cls(m->clazz)));
}
// Fields and methods both begin with class, flags, access and name.
KO_NATIVE(Member_getName)
{
    U;
    RECORD(KoJvmMethodRec, m);
    ret_object(vm, complete, thread, ko_jvm_symbol_string(vm, ko_sym(m->name)));
}
KO_NATIVE(Member_getModifiers)
{
    U;
    RECORD(KoJvmMethodRec, m);
    ko_ret_int(complete, thread, m->access);
}
KO_NATIVE(Member_isVarArgs)
{
    U;
    RECORD(KoJvmMethodRec, m);
    ko_ret_int(complete, thread, (m->access & 0x0080) != 0);
}
// The shared member natives read name and access through KoJvmMethodRec whichever kind of record
// they get. These checks stop the build if a change moves either one in just one of the two
// records.
static_assert(offsetof(KoJvmFieldRec, name) == offsetof(KoJvmMethodRec, name), "member records share their head");
static_assert(offsetof(KoJvmFieldRec, access) == offsetof(KoJvmMethodRec, access), "member records share their head");

KO_NATIVE(ko_jvm_java_lang_reflect_Constructor_getName)
{
    U;
    RECORD(KoJvmMethodRec, m);
    KoJvmSymbol* n = ko_jvm_class_name(ko_cls(m->clazz));
    std::string s(ko_sym_bytes(n), ko_sym_len(n));
    // Keeps what follows the last '/': "java/util/ArrayList" gives "ArrayList", and
    // "a/Outer$Inner" gives "Outer$Inner". A class without a package has no slash and keeps its
    // whole name.
    const std::size_t slash = s.rfind('/');
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    ret_object(vm, complete, thread, ko_jvm_new_string_utf8(vm, s.data(), s.size()));
}
KO_NATIVE(ko_jvm_java_lang_reflect_Constructor_getParameterTypes)
{
    U;
    RECORD(KoJvmMethodRec, m);
    auto params = parameters(ko_sym(m->desc));
    KoJvmObjectRec* a = ko_jvm_alloc_object_array(vm, vm->known[KO_K_Class], std::int32_t(params.size()));
    if (!a) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    // The array waits in a handle while the class objects are made.
    const int mark = ko_jvm_push_handle(vm, &a);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const char* d = params[i].first;
        const std::size_t len = params[i].second;
        // Nothing is loaded here, unlike in Method.getParameterTypes: a parameter whose class the
        // lookup does not give ends the native with InternalError, so no context is needed and the
        // result is ready on return.
        KoJvmClassRec* c = len == 1 ? wrapper_class(vm, d[0]) : ko_jvm_class_for_descriptor(vm, d, len);
        KoJvmObjectRec* o = c ? ko_jvm_class_object(vm, c) : nullptr;
        if (!o) {
            ko_jvm_pop_handles(vm, mark);
            // c tells the two failures apart: without it the type has no class at hand, with it
            // the class object could not be allocated.
            if (!c)
                ko_ret_throw(vm, complete, thread, "java/lang/InternalError");
            else
                complete(nullptr, vm->oom, thread);
            return;
        }
        ko_jvm_set_array_ref(vm, a, std::int32_t(i), o);
    }
    ko_jvm_pop_handles(vm, mark);
    ko_ret_ref(complete, thread, a);
}
KO_NATIVE(ko_jvm_java_lang_reflect_Constructor_newInstance)
{
    U;
    RECORD(KoJvmMethodRec, m);
    // A null argument array is passed on and counts as no arguments, so it suits a constructor
    // without parameters; Method.invoke raises NullPointerException for the same null.
    construct(vm, complete, thread, ko_cls(m->clazz), m, obj(args));
}

KO_NATIVE(ko_jvm_java_lang_reflect_Method_getReturnType)
{
    U;
    RECORD(KoJvmMethodRec, m);
    KoJvmSymbol* d = ko_sym(m->desc);
    const char* ret = std::strchr(ko_sym_bytes(d), ')') + 1;
    std::unique_ptr<TypeCall> call = new_type_call(thread);
    if (!call) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    // The length runs from the return type to the end of the descriptor: for
    // "(I)Ljava/lang/String;", 21 characters long, ret is at offset 3 and 18 remain. The context's
    // array stays null, which marks this as a request for one type.
    ko_jvm_type_class_async(thread, ret, std::size_t(ko_sym_bytes(d) + ko_sym_len(d) - ret), one_type_done, call.release());
}
KO_NATIVE(ko_jvm_java_lang_reflect_Method_getParameterTypes)
{
    U;
    RECORD(KoJvmMethodRec, m);
    std::unique_ptr<TypeCall> call = new_type_call(thread);
    KoJvmObjectRec* a = nullptr;
    if (call) {
        call->params = parameters(ko_sym(m->desc));
        a = ko_jvm_alloc_object_array(vm, vm->known[KO_K_Class], std::int32_t(call->params.size()));
    }
    // One test serves both allocations, as a is still null when the context could not be made; if
    // only the array failed, the unique_ptr frees the context on return.
    if (!a) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    call->array.object = a;
    // A global reference and not a handle, because loading a parameter's class can outlast this
    // function.
    ko_jvm_add_global_ref(vm, &call->array);
    next_parameter(call.release()); // the parameters' completions end it
}
KO_NATIVE(ko_jvm_java_lang_reflect_Method_invoke)
{
    U;
    RECORD(KoJvmMethodRec, m);
    KoJvmObjectRec* receiver = obj(args);
    KoJvmObjectRec* arguments = obj(args + 1);
    // The argument array must be there even for a method without parameters. The receiver is
    // tested for null before its class is read in the next branch, and a static method skips both
    // receiver tests.
    if (!arguments || (!receiver && !(m->access & KO_ACC_STATIC)))
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
    else if (!(m->access & KO_ACC_STATIC) && !ko_jvm_is_assignable(vm, ko_cls(m->clazz), ko_jvm_class(receiver)))
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalArgumentException");
    else
        invoke(vm, thread, m, receiver, arguments, false);
}

KO_NATIVE(ko_jvm_java_lang_reflect_Field_getType)
{
    U;
    RECORD(KoJvmFieldRec, f);
    std::unique_ptr<TypeCall> call = new_type_call(thread);
    if (!call) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    KoJvmSymbol* d = ko_sym(f->desc);
    // A field's descriptor is a single type, so it is passed whole, and one_type_done completes
    // the native as it does for a return type.
    ko_jvm_type_class_async(thread, ko_sym_bytes(d), ko_sym_len(d), one_type_done, call.release());
}
KO_NATIVE(ko_jvm_java_lang_reflect_Field_get) { (void)data; field_native(vm, clazz, self, args, complete, thread, F_GET); }
KO_NATIVE(ko_jvm_java_lang_reflect_Field_setBoolean) { (void)data; field_native(vm, clazz, self, args, complete, thread, F_SET_BOOLEAN); }
KO_NATIVE(ko_jvm_java_lang_reflect_Field_setInt) { (void)data; field_native(vm, clazz, self, args, complete, thread, F_SET_INT); }
// The long takes up two argument slots after the object, which is why field_native keeps a second
// value slot for this operation.
KO_NATIVE(ko_jvm_java_lang_reflect_Field_setLong) { (void)data; field_native(vm, clazz, self, args, complete, thread, F_SET_LONG); }
KO_NATIVE(ko_jvm_java_lang_reflect_Field_setReference) { (void)data; field_native(vm, clazz, self, args, complete, thread, F_SET_REFERENCE); }
