// Calls from C into Java: static and virtual calls with their arguments
// converted from C values, run as top-level frames of a thread.
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

#include <cstdarg>
#include <cstring>

namespace {

// A call from C on its way to its first instruction: the method's name and
// descriptor and the converted argument slots with their tags. It may wait
// for its class to be loaded and initialised, so the reference arguments are
// kept in a root block meanwhile, where the collector updates them.
struct Call {
    // The two symbols outlive the switch from caller to VM, so a static call can look its method
    // up later, once the class is ready.
    KoJvmSymbol* name;
    KoJvmSymbol* desc;
    KoJvmRec* vm;
    // Counts slots, not arguments: a long or double takes two, and a receiver takes slot 0. The
    // root block points at this counter, so only slots already filled are seen as roots.
    int slots;
    KoJvmCat1ValueUnion values[64];
    std::uint8_t tags[64];
    KoJvmRootBlock roots; // the argument slots stay roots until the call starts
};

// The root block is embedded in the Call, so it must be unlinked before the memory is freed;
// otherwise the VM would keep a pointer into freed memory.
void free_call(Call* call)
{
    ko_jvm_remove_root_block(call->vm, &call->roots);
    ko_free(call);
}

// A call still waiting (for its class) when the VM is destroyed.
void release_call(KoJvmRootBlock* b)
{
    // The VM hands over only the embedded root block, so the address of the enclosing Call is
    // found by stepping back by the offset of roots. The block is not unlinked here, unlike in
    // free_call.
    ko_free(reinterpret_cast<char*>(b) - offsetof(Call, roots));
}

int finish_top(KoJvmThread* t, void*);

// Ends the current top level with an exception before its method ran.
int fail_top(KoJvmThread* t, KoJvmObjectRec* e)
{
    // finish_top takes the exception from pending, and only when the flag is set, so both are
    // needed. The caller must already have freed its Call and dropped any finish_top continuation,
    // since finish_top is called directly here.
    t->pending = ko_ref(e);
    t->flags |= KO_JVM_THREAD_F_TOP_EXCEPTION;
    return finish_top(t, nullptr);
}

// Carries the original completion and exception across the call to uncaughtException. It is
// allocated in finish_top and freed in uncaught_done.
struct Uncaught {
    KoJvmCallCompletion completion;
    void* data;
    KoJvmRec* vm;
    KoJvmGlobalRef exception; // kept while the handler runs
};
// Runs when the group's handler has ended. The handler's own exception, the unnamed parameter, is
// dropped, and the original completion receives the exception that started it all. Everything
// needed is copied out first, because u is freed before the completion runs.
void uncaught_done(KoJvmCat1ValueUnion* result, KoJvmObjectRec*, void* data)
{
    Uncaught* u = static_cast<Uncaught*>(data);
    KoJvmCallCompletion c = u->completion;
    void* d = u->data;
    KoJvmObjectRec* e = u->exception.object;
    ko_jvm_remove_global_ref(u->vm, &u->exception);
    ko_free(u);
    if (c)
        c(result, e, d);
}

// The continuation that ends a top-level call: hands its result or its
// exception to the caller's completion. With option 1 (a thread's run and
// the finaliser) an uncaught exception goes first to the thread group's
// uncaughtException, as a further top-level call, which reports it.
int finish_top(KoJvmThread* t, void*)
{
    // Everything the completion needs is taken from the thread before the pop, because the top
    // entry is gone afterwards and a completion may start another call that reuses the same
    // fields.
    KoJvmRec* vm = t->vm;
    KoJvmObjectRec* e = nullptr;
    if (t->flags & KO_JVM_THREAD_F_TOP_EXCEPTION) {
        e = ko_obj(t->pending);
        t->pending = 0;
        t->flags &= ~KO_JVM_THREAD_F_TOP_EXCEPTION;
    }
    KoJvmCat1ValueUnion result[2] = {t->result[0], t->result[1]};
    KoJvmTop top = t->tops[t->top_count - 1];
    std::uint32_t options = t->options;
    ko_jvm_pop_top_level(t);
    KoJvmObjectRec* group = ko_obj(vm->thread_group);
    // The handler is started with options 0, so an exception thrown inside it fails the options
    // test here and cannot start another handler. If the allocation fails, control falls through
    // and the completion gets the exception directly.
    if (e && (options & 1) && vm->m_uncaught && group && ko_obj(t->thread_object)) {
        Uncaught* u = static_cast<Uncaught*>(ko_malloc(sizeof(Uncaught)));
        if (u) {
            *u = {top.completion, top.data, vm, {nullptr, nullptr, e}};
            // The exception must be held by a global reference from here on: pending was cleared
            // above, and uncaught_done reads the object back from this reference.
            ko_jvm_add_global_ref(vm, &u->exception);
            ko_jvm_invoke_virtual_async(t, 0, group, "uncaughtException", 0,
                                        "(Ljava/lang/Thread;Ljava/lang/Throwable;)V", 0, nullptr, uncaught_done, u,
                                        ko_obj(t->thread_object), e);
            return KO_JVM_NEXT_RUN;
        }
    }
    if (top.completion)
        top.completion(result, e, top.data);
    // The thread's state is read only after the completion has run, because the completion may
    // have pushed a further call on this same thread, which then has to run.
    if (t->finished)
        return KO_JVM_NEXT_IDLE;
    return t->top_count > 0 || t->frame ? KO_JVM_NEXT_RUN : KO_JVM_NEXT_IDLE;
}

// Pushes the arguments on the thread's stack and starts the method: a
// bytecode method gets a frame and runs at the thread's next turn; a native
// runs now and may complete later (the thread then blocks until it does).
int start_call(KoJvmThread* t, Call* call, KoJvmMethodRec* m)
{
    // Takes ownership of call: every path below frees it, so callers must not touch it afterwards.
    // The caller must already have pushed the top level this method belongs to.
    KoJvmRec* vm = t->vm;
    if (m->access & KO_ACC_ABSTRACT) {
        free_call(call);
        return fail_top(t, ko_jvm_new_known(vm, KO_K_AbstractMethodError));
    }
    // A static call pushes its top level before the method is known, with a null method, so the
    // entry is filled in here.
    t->tops[t->top_count - 1].method = m;
    KoJvmCat1ValueUnion* base = t->sp + 1;
    // One slot beyond the arguments must stay below the limit. With sp at 100 and 3 slots, a limit
    // of 104 is refused and 105 is accepted, the last argument then being at 103.
    if (t->sp + call->slots + 1 >= t->stack_limit) {
        free_call(call);
        return fail_top(t, ko_jvm_new_known(vm, KO_K_StackOverflowError));
    }
    // Tags are copied along with the values, so a reference stays marked as one on the stack. Only
    // after this loop can the Call and its root block go.
    for (int i = 0; i < call->slots; ++i) {
        *++t->sp = call->values[i];
        *ko_tag(t, t->sp) = call->tags[i];
    }
    free_call(call);
    t->tops[t->top_count - 1].args_base = base;
    // Pushed before the method starts, so that it is found when a bytecode method returns or a
    // blocked native completes. Paths that finish right here must take it off again, or the top
    // level would be ended twice.
    ko_jvm_thread_push_cont(t, finish_top, nullptr);
    if (m->access & KO_ACC_NATIVE) {
        KoJvmNative fn = vm->native_fns[m->native_index];
        // Index 0 counts as having no implementation, just like an empty table entry, and is
        // treated as fatal instead of becoming a Java exception.
        if (!m->native_index || !fn)
            ko_fatal("XXX No native method implementation specified!!!");
        bool is_static = m->access & KO_ACC_STATIC;
        t->native_method = m;
        t->native_args = base;
        t->flags |= KO_JVM_THREAD_F_NATIVE;
        t->top_native = 1;
        KoJvmClassRec* c = ko_cls(m->clazz);
        {
            // The inner braces end the native scope as soon as fn returns, before its outcome is
            // examined. An instance method gets base as its receiver and its arguments from base +
            // 1; a static one gets null and its arguments from base.
            KoJvmNativeScope scope(vm);
            fn(vm, c, is_static ? nullptr : base, is_static ? base : base + 1, ko_jvm_native_complete, t,
               c->native_data);
        }
        // The flag was set just before the call, so finding it still set means the native has not
        // completed. The arguments, top_native and the finish_top continuation are left in place
        // for the later completion.
        if (t->flags & KO_JVM_THREAD_F_NATIVE) {
            t->flags &= ~KO_JVM_THREAD_F_NATIVE;
            return KO_JVM_NEXT_BLOCK; // the completion comes later
        }
        t->top_native = 0;
        // The native's exception becomes the top level's exception by swapping flags; pending is
        // left alone for finish_top to read.
        if (t->flags & KO_JVM_THREAD_F_EXCEPTION) {
            t->flags = (t->flags & ~KO_JVM_THREAD_F_EXCEPTION) | KO_JVM_THREAD_F_TOP_EXCEPTION;
        } else {
            // The result is read from the start of the argument area, overwriting the receiver or
            // first argument. A long result therefore comes from base[0] and base[1].
            for (int i = 0; i < m->return_slots; ++i)
                t->result[i] = base[i];
        }
        t->sp = base - 1;
        --t->cont_count;
        return finish_top(t, nullptr);
    }
    // On failure the arguments and the continuation are both removed before fail_top ends the top
    // level, which restores the stack to where it was on entry.
    if (!ko_jvm_push_method_frame(t, m, nullptr, nullptr)) {
        t->sp = base - 1;
        --t->cont_count;
        return fail_top(t, ko_jvm_new_known(vm, KO_K_StackOverflowError));
    }
    return KO_JVM_NEXT_RUN;
}

// Continues a static call once the class request made by ko_jvm_invoke_static_async is over. A
// pending exception means the request failed; it is moved to the top level through fail_top, so
// the call's completion receives it.
int static_after_class(KoJvmThread* t, void* data)
{
    Call* call = static_cast<Call*>(data);
    KoJvmRec* vm = t->vm;
    if (t->pending) {
        KoJvmObjectRec* e = ko_obj(t->pending);
        t->flags &= ~KO_JVM_THREAD_F_EXCEPTION;
        free_call(call);
        return fail_top(t, e);
    }
    // The class is reached through the requested name's symbol. Resolution happens only now
    // because the class may not have been there when the call was made.
    KoJvmClassRec* c = ko_cls(t->req_name->clazz);
    KoJvmMethodRec* m = nullptr;
    KoJvmObjectRec* e = ko_jvm_resolve_method(vm, c, call->name, call->desc, false, &m);
    if (!e && !(m->access & KO_ACC_STATIC))
        e = ko_jvm_new_known(vm, KO_K_IncompatibleClassChangeError);
    if (e) {
        free_call(call);
        return fail_top(t, e);
    }
    return start_call(t, call, m);
}

// Converts the arguments of a call from C into slots.
bool convert_args(KoJvmRec* vm, Call* call, KoJvmSymbol* desc, KoJvmObjectRec* array, va_list ap)
{
    // Scanning starts after the opening parenthesis. For "(IJ)V" the int takes one slot and the
    // long two, and the scan stops at index 3 with three slots added, or four in all with a
    // receiver.
    const char* d = ko_sym_bytes(desc);
    std::size_t len = ko_sym_len(desc);
    std::size_t i = 1;
    std::int32_t index = 0;
    while (i < len && d[i] != ')') {
        // The test comes before each argument, so at most 60 slots are in use when one is added. A
        // two-slot argument then ends at 62, within the 64 available.
        std::size_t n = ko_jvm_field_type_length(d + i, len - i);
        if (!n || call->slots > 60)
            return false;
        char letter = d[i];
        if (array) {
            if (index >= static_cast<std::int32_t>(ko_jvm_length(array)))
                return false;
            // Arguments may come boxed in a Java array, one element per parameter even where a
            // parameter takes two slots, so index and slots advance separately.
            KoJvmObjectRec* v = ko_jvm_get_array_ref(vm, array, index++);
            if (letter == 'L' || letter == '[') {
                call->tags[call->slots] = 1;
                call->values[call->slots++].ref = ko_ref(v);
            } else if (letter == 'J') {
                std::int64_t l;
                if (!ko_jvm_unbox_long(vm, v, &l))
                    return false;
                // The high half goes first: 4294967298 becomes 1 in the first slot and 2 in the
                // second. A double is instead copied as its eight bytes in memory order.
                call->values[call->slots].i = static_cast<std::int32_t>(l >> 32);
                call->tags[call->slots++] = 0;
                call->values[call->slots].i = static_cast<std::int32_t>(l);
                call->tags[call->slots++] = 0;
            } else if (letter == 'D') {
                double x;
                if (!ko_jvm_unbox_double(vm, v, &x))
                    return false;
                std::memcpy(&call->values[call->slots], &x, 8);
                call->tags[call->slots] = call->tags[call->slots + 1] = 0;
                call->slots += 2;
            } else {
                std::int32_t x = 0;
                if (!v)
                    return false;
                KoJvmClassRec* vc = ko_jvm_class(v);
                KoJvmFieldRec* f = nullptr;
                char vd[2] = {letter, 0};
                // The box must have a field called value whose type is exactly the parameter's
                // letter. Nothing is widened: an Integer given for a short parameter finds no "S"
                // field and makes the conversion fail.
                f = ko_jvm_find_field(vm, vc, "value", vd);
                if (!f)
                    return false;
                if (letter == 'F')
                    std::memcpy(&x, ko_jvm_field_address(vm, v, f), 4);
                else
                    x = ko_jvm_get_int_field(vm, v, f);
                call->values[call->slots].i = x;
                call->tags[call->slots++] = 0;
            }
        } else {
            switch (letter) {
            case 'L': case '[':
                call->values[call->slots].ref = ko_ref(va_arg(ap, KoJvmObjectRec*));
                call->tags[call->slots++] = 1;
                break;
            case 'J': {
                // The C caller must pass a 64-bit value here; a plain int for a J parameter would
                // be read with the wrong type and upset the arguments after it.
                std::int64_t l = va_arg(ap, long long);
                call->values[call->slots].i = static_cast<std::int32_t>(l >> 32);
                call->tags[call->slots++] = 0;
                call->values[call->slots].i = static_cast<std::int32_t>(l);
                call->tags[call->slots++] = 0;
                break;
            }
            case 'D': {
                double x = va_arg(ap, double);
                std::memcpy(&call->values[call->slots], &x, 8);
                call->tags[call->slots] = call->tags[call->slots + 1] = 0;
                call->slots += 2;
                break;
            }
            case 'F':
                // C promotes a float to double in a variable argument list, so it has to be
                // fetched as a double and narrowed.
                call->values[call->slots].f = static_cast<float>(va_arg(ap, double));
                call->tags[call->slots++] = 0;
                break;
            default:
                // The remaining primitive types, such as boolean, byte, char and short, arrive
                // promoted to int and take one slot.
                call->values[call->slots].i = va_arg(ap, int);
                call->tags[call->slots++] = 0;
            }
        }
        i += n;
    }
    // True only if the loop stopped at the closing parenthesis; a descriptor that runs out before
    // it is rejected.
    return i < len;
}

// Builds a Call from C arguments. On success the caller owns it and must pass it to start_call or
// free_call; on failure the result is null and *error holds the exception. A length of 0 means the
// string is null-terminated.
Call* prepare(KoJvmThread* t, const char* name, std::size_t name_len, const char* desc, std::size_t desc_len,
              KoJvmObjectRec* receiver, KoJvmObjectRec* array, va_list ap, KoJvmObjectRec** error)
{
    KoJvmRec* vm = t->vm;
    Call* call = static_cast<Call*>(ko_calloc(1, sizeof(Call)));
    if (!call) {
        *error = vm->oom;
        return nullptr;
    }
    call->vm = vm;
    call->name = ko_jvm_intern(vm, name, name_len ? name_len : std::strlen(name), false);
    call->desc = ko_jvm_intern(vm, desc, desc_len ? desc_len : std::strlen(desc), false);
    call->roots.values = call->values;
    call->roots.tags = call->tags;
    call->roots.count = &call->slots;
    call->roots.release = release_call;
    // Registered before the arguments are converted. The Call was zeroed, so the block starts out
    // with no slots and grows as they are filled.
    ko_jvm_add_root_block(vm, &call->roots);
    if (receiver) {
        call->values[0].ref = ko_ref(receiver);
        call->tags[0] = 1;
        call->slots = 1;
    }
    if (!call->name || !call->desc) {
        free_call(call);
        *error = vm->oom;
        return nullptr;
    }
    if (!convert_args(vm, call, call->desc, array, ap)) {
        free_call(call);
        *error = ko_jvm_new_known(vm, KO_K_VerifyError);
        return nullptr;
    }
    return call;
}

// The parameters of start_virtual_call, saved while the native that asked for the call is still
// running. Its Call remains a registered root block meanwhile.
struct DeferredCall {
    KoJvmThread* t;
    std::uint32_t options;
    Call* call;
    KoJvmMethodRec* m;
    KoJvmCallCompletion completion;
    void* data;
};
void start_virtual_call(KoJvmThread* t, std::uint32_t options, Call* call, KoJvmMethodRec* m,
                        KoJvmCallCompletion completion, void* data);
void start_deferred_call(void* p);

} // namespace

// Failures are reported through the completion, as there is no return value. The top level is
// pushed first, then the thread is given a class request, and static_after_class resolves and
// starts the method when that is done.
void ko_jvm_invoke_static_async(KoJvmThread* t, std::uint32_t options, const char* class_name, std::size_t class_len,
                                const char* name, std::size_t name_len, const char* desc, std::size_t desc_len,
                                KoJvmObjectRec* array, KoJvmCallCompletion completion, void* data, ...)
{
    KoJvmRec* vm = t->vm;
    // The arguments are raw pointers until they are on the stack.
    KoJvmOutsideNatives outside(vm);
    va_list ap;
    va_start(ap, data);
    KoJvmObjectRec* error = nullptr;
    Call* call = prepare(t, name, name_len, desc, desc_len, nullptr, array, ap, &error);
    va_end(ap);
    KoJvmSymbol* cs = ko_jvm_intern(vm, class_name, class_len ? class_len : std::strlen(class_name), false);
    if (call && !cs) {
        free_call(call);
        call = nullptr;
        error = vm->oom;
    }
    if (!call) {
        if (completion)
            completion(t->result, error, data);
        return;
    }
    if (!ko_jvm_push_top_level(t, completion, data, options, nullptr)) {
        free_call(call);
        if (completion)
            completion(t->result, ko_jvm_new_known(vm, KO_K_StackOverflowError), data);
        return;
    }
    // req_done and req_data hand the Call over to static_after_class, which frees it or passes it
    // on to start_call.
    t->req_name = cs;
    t->req_mode = 1;
    t->req_done = static_after_class;
    t->req_data = call;
    t->req_pending = 1;
    ko_jvm_make_runnable(t);
    ko_jvm_run(vm);
}

// The method is looked up at once from the receiver's class, which needs no class request because
// the object already exists. The completion may run before this function returns, for instance
// when the method is a native that completes immediately.
void ko_jvm_invoke_virtual_async(KoJvmThread* t, std::uint32_t options, KoJvmObjectRec* receiver, const char* name,
                                 std::size_t name_len, const char* desc, std::size_t desc_len, KoJvmObjectRec* array,
                                 KoJvmCallCompletion completion, void* data, ...)
{
    KoJvmRec* vm = t->vm;
    // The arguments are raw pointers until they are on the stack.
    KoJvmOutsideNatives outside(vm);
    va_list ap;
    va_start(ap, data);
    KoJvmObjectRec* error = nullptr;
    Call* call = prepare(t, name, name_len, desc, desc_len, receiver, array, ap, &error);
    va_end(ap);
    KoJvmMethodRec* m = nullptr;
    if (call && !receiver)
        error = ko_jvm_new_known(vm, KO_K_NullPointerException);
    else if (call)
        error = ko_jvm_resolve_method(vm, ko_jvm_class(receiver), call->name, call->desc, true, &m);
    if (error) {
        free_call(call);
        if (completion)
            completion(t->result, error, data);
        return;
    }
    if (t->flags & KO_JVM_THREAD_F_NATIVE) {
        // Asked by a native running on this thread: the call starts once the
        // native has returned and the thread waits for its completion.
        auto* d = static_cast<DeferredCall*>(ko_malloc(sizeof(DeferredCall)));
        // The record is filled only after it has been queued, so ko_jvm_post must not run the
        // callback before returning.
        if (!d || !ko_jvm_post(vm, start_deferred_call, d)) {
            ko_free(d);
            free_call(call);
            if (completion)
                completion(t->result, vm->oom, data);
            return;
        }
        *d = {t, options, call, m, completion, data};
        return;
    }
    start_virtual_call(t, options, call, m, completion, data);
}

namespace {

void start_virtual_call(KoJvmThread* t, std::uint32_t options, Call* call, KoJvmMethodRec* m,
                        KoJvmCallCompletion completion, void* data)
{
    KoJvmRec* vm = t->vm;
    if (!ko_jvm_push_top_level(t, completion, data, options, m)) {
        free_call(call);
        if (completion)
            completion(t->result, ko_jvm_new_known(vm, KO_K_StackOverflowError), data);
        return;
    }
    // start_call may already have ended the top level and run the completion, so the thread's
    // state is looked at afresh below. A blocked thread must not be made runnable, as it waits for
    // its native to complete.
    int r = start_call(t, call, m);
    if (r == KO_JVM_NEXT_BLOCK)
        return;
    // With neither a top level nor a frame left, the thread has nothing to run.
    if (t->top_count > 0 || t->frame)
        ko_jvm_make_runnable(t);
    ko_jvm_run(vm);
}

void start_deferred_call(void* p)
{
    // Copied to the stack so the record can be freed before the call starts, since that call may
    // run further Java code and post more calls.
    DeferredCall d = *static_cast<DeferredCall*>(p);
    ko_free(p);
    start_virtual_call(d.t, d.options, d.call, d.m, d.completion, d.data);
}

} // namespace
