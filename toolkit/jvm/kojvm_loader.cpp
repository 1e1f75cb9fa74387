// The class-loader states: class requests of a thread (load, link,
// initialise), the loading stack that catches circular definitions, and
// asynchronous loads asked for by natives.
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"
#include "lib/io/kofs.h"

#include <cstring>

namespace {

// Declared ahead because clinit_done and run_class_request call or refer to each other.
int run_class_request(KoJvmThread* t);

// A class initialiser's class and the request it runs for.
struct ClinitRequest {
    KoJvmClassRec* clazz;
    // The name, mode, completion and data here are the thread's request fields as they stood
    // before the initialiser ran.
    KoJvmSymbol* name;
    std::uint8_t mode;
    KoJvmContinuation done;
    void* data;
};


// Detaches the whole list first and then re-queues its threads with req_pending set. A woken
// thread looks at the class's state again and may queue itself anew on the now empty list.
void wake_class_waiters(KoJvmClassRec* c)
{
    KoRef r = c->waiters;
    c->waiters = 0;
    while (KoJvmThread* w = ko_ptr<KoJvmThread>(r)) {
        // The link is read before it is cleared, otherwise the walk would end after the first
        // waiter.
        r = w->class_wait_next;
        w->class_wait_next = 0;
        w->req_pending = 1;
        ko_jvm_make_runnable(w);
    }
}

// The completion and its data leave the thread before the call, so a completion that files a new
// request on the same thread does not have it wiped. Without a completion the thread simply runs
// on.
int request_done(KoJvmThread* t)
{
    KoJvmContinuation done = t->req_done;
    void* data = t->req_data;
    t->req_done = nullptr;
    t->req_data = nullptr;
    return done ? done(t, data) : KO_JVM_NEXT_RUN;
}

// Leaves e pending with the exception flag set, then ends the request like a successful one; a
// completion such as async_loaded tells the failure by that flag.
int request_failed(KoJvmThread* t, KoJvmObjectRec* e)
{
    // The interpreter dispatches it as raised behind the instruction's code.
    if (!t->req_done && t->frame && t->pc)
        ++t->pc;
    t->pending = ko_ref(e);
    t->flags |= KO_JVM_THREAD_F_EXCEPTION;
    return request_done(t);
}

// Runs when a class initialiser has ended. It restores the saved request, settles the state of the
// class and wakes the threads blocked on it. On success it re-enters run_class_request, which goes
// on with the next class of the superclass chain or completes the request.
int clinit_done(KoJvmThread* t, void* data)
{
    KoJvmRec* vm = t->vm;
    // The request that started the initialiser: class requests of its code
    // used the thread's request fields meanwhile.
    ClinitRequest* saved = static_cast<ClinitRequest*>(data);
    KoJvmClassRec* c = saved->clazz;
    t->req_name = saved->name;
    t->req_mode = saved->mode;
    t->req_done = saved->done;
    t->req_data = saved->data;
    ko_free(saved);
    KoJvmObjectRec* e = nullptr;
    // The initialiser's exception is taken off the thread here, so that the wrapper made below can
    // become the pending one.
    if (t->flags & KO_JVM_THREAD_F_TOP_EXCEPTION) {
        e = ko_obj(t->pending);
        t->pending = 0;
        t->flags &= ~KO_JVM_THREAD_F_TOP_EXCEPTION;
    }
    ko_jvm_pop_top_level(t);
    c->init_thread = 0;
    if (e) {
        c->state = KO_JVM_CLASS_ERRONEOUS;
        wake_class_waiters(c);
        // Every exception the initialiser ends with, an Error too, arrives
        // wrapped.
        int mark = ko_jvm_push_handle(vm, &e);
        // The handle keeps e registered during this allocation. The result may be the shared
        // vm->oom object, which must not get a cause stored in it.
        KoJvmObjectRec* w = ko_jvm_new_known(vm, KO_K_ExceptionInInitializerError);
        ko_jvm_pop_handles(vm, mark);
        if (w != vm->oom && vm->f_eiie_exception)
            ko_jvm_set_ref_field(vm, w, vm->f_eiie_exception, e);
        return request_failed(t, w);
    }
    c->state = KO_JVM_CLASS_INITIALIZED;
    wake_class_waiters(c);
    return run_class_request(t);
}

// ---- Loading states ---------------------------------------------------------------

enum { kLoadDone, kLoadBlocked, kLoadFailed };

// Grows the stack by ten entries when it is full. On failure the thread's pointer, count and
// capacity stay as they were, so load_abandon can still walk the entries.
bool load_push(KoJvmThread* t, KoJvmSymbol* s)
{
    if (t->load_count == t->load_capacity) {
        int cap = t->load_capacity + 10;
        auto* n = static_cast<KoJvmSymbol**>(ko_realloc(t->load_stack, 0, sizeof(KoJvmSymbol*) * cap));
        if (!n)
            return false;
        t->load_stack = n;
        t->load_capacity = cap;
    }
    t->load_stack[t->load_count++] = s;
    return true;
}

bool on_load_stack(KoJvmThread* t, KoJvmSymbol* s)
{
    // Symbols are interned, so comparing pointers is enough.
    for (int i = 0; i < t->load_count; ++i)
        if (t->load_stack[i] == s)
            return true;
    return false;
}

// The class loader's completion: during its call the loading goes on at once,
// later it re-queues the thread.
void class_bytes_arrived(unsigned char* bytes, std::size_t length, int flags, void* data)
{
    KoJvmThread* t = static_cast<KoJvmThread*>(data);
    // The answer is only stored on the thread; load_states parses it when it next looks at the
    // symbol on top of the stack.
    t->load_bytes = bytes;
    t->load_length = length;
    t->load_flags = flags;
    t->load_arrived = 1;
    if (t->load_in_call)
        return;
    t->req_pending = 1;
    ko_jvm_make_runnable(t);
    ko_jvm_run(t->vm);
}

// Gives up the classes this thread had bound but not linked; their waiters retry.
void load_abandon(KoJvmThread* t)
{
    KoJvmRec* vm = t->vm;
    for (int i = t->load_count - 1; i >= 0; --i) {
        KoJvmSymbol* s = t->load_stack[i];
        KoJvmClassRec* c = ko_cls(s->clazz);
        // A symbol on the stack may also be bound to a class that is linked already or that
        // another thread is loading; those bindings must stay.
        if (c && c->state == KO_JVM_CLASS_LOADED && c->init_thread == ko_ref(t)) {
            // The symbol is unbound before the waiters wake, so they find no class there and load
            // it themselves.
            s->clazz = 0;
            c->init_thread = 0;
            wake_class_waiters(c);
            ko_jvm_release_class(vm, c);
        }
    }
    t->load_count = 0;
}

// Pushes a supertype still to load; a circle gives ClassCircularityError.
int need(KoJvmThread* t, KoJvmSymbol* s, KoJvmObjectRec** error)
{
    KoJvmClassRec* c = ko_cls(s->clazz);
    // With A extending B and B extending A, A is on the stack, B is pushed for it, and B's
    // superclass A is then found on the stack. The second test catches a class this thread has
    // bound but not linked.
    if (on_load_stack(t, s) || (c && c->state == KO_JVM_CLASS_LOADED && c->init_thread == ko_ref(t))) {
        *error = ko_jvm_new_known(t->vm, KO_K_ClassCircularityError);
        return kLoadFailed;
    }
    if (!load_push(t, s)) {
        *error = t->vm->oom;
        return kLoadFailed;
    }
    return -1; // go on with the new top
}

// Loads and links the requested class with its supertypes, one symbol of the
// load stack at a time; waits for class bytes and for other threads' loads.
int load_states(KoJvmThread* t, KoJvmObjectRec** error)
{
    KoJvmRec* vm = t->vm;
    // An empty stack means a fresh request. Otherwise the request blocked earlier, and the work
    // resumes at the symbol on top.
    if (t->load_count == 0) {
        // The requested symbol, then an array's element types down to the base.
        KoJvmSymbol* s = t->req_name;
        // For "[[Ljava/lang/String;" this pushes the name itself, then "[Ljava/lang/String;", then
        // "java/lang/String" (19 - 3 = 16 characters from offset 2). The base ends up on top and
        // is loaded first.
        for (;;) {
            if (!load_push(t, s)) {
                *error = vm->oom;
                return kLoadFailed;
            }
            const char* n = ko_sym_bytes(s);
            std::size_t len = ko_sym_len(s);
            if (len < 2 || n[0] != '[')
                break;
            if (n[1] == 'L') {
                if (len < 4 || n[len - 1] != ';')
                    ko_fatal("Invalid base array type %.*s", int(len), n);
                s = ko_jvm_intern(vm, n + 2, len - 3, false);
            } else if (n[1] == '[') {
                s = ko_jvm_intern(vm, n + 1, len - 1, false);
            } else {
                // A primitive element has no class to load, so the descent ends with the array
                // name on top.
                if (len != 2 || !std::strchr("BCDFIJSZ", n[1]))
                    ko_fatal("Invalid base array type %.*s", int(len), n);
                break;
            }
            if (!s) {
                *error = vm->oom;
                return kLoadFailed;
            }
        }
    }
    while (t->load_count > 0) {
        KoJvmSymbol* s = t->load_stack[t->load_count - 1];
        KoJvmClassRec* c = ko_cls(s->clazz);
        if (!c) {
            // The element types lay above this symbol and are finished, so the array class can be
            // built without the loader.
            if (ko_sym_bytes(s)[0] == '[') {
                if (!ko_jvm_array_class(vm, s)) {
                    *error = vm->oom;
                    return kLoadFailed;
                }
                --t->load_count;
                continue;
            }
            if (!t->load_arrived) {
                // A wake-up before the bytes have come blocks again here instead of asking the
                // loader a second time.
                if (t->load_waiting)
                    return kLoadBlocked;
                bool built_in = false;
                if (ko_jvm_defined_class(vm, s, &built_in))
                    continue;
                // A built-in class that could not be defined is not asked of the loader; the null
                // bytes make ko_jvm_class_from_bytes set the error.
                if (built_in) {
                    ko_jvm_class_from_bytes(vm, s, nullptr, 0, 0, error);
                    return kLoadFailed;
                }
                const std::size_t path_len = ko_jvm_class_file_name(vm, ko_sym_bytes(s), ko_sym_len(s));
                if (!path_len) {
                    *error = vm->oom;
                    return kLoadFailed;
                }
                // Both flags are set before the call because the loader may answer inside it.
                // load_in_call then keeps class_bytes_arrived from re-queuing a thread that is
                // still running here; if no answer comes, load_waiting stays set while the thread
                // blocks.
                t->load_waiting = 1;
                t->load_in_call = 1;
                vm->params.loader(reinterpret_cast<const char*>(ko_buffer_data(&vm->path)), path_len,
                                  class_bytes_arrived, t, vm->params.loader_data);
                t->load_in_call = 0;
                if (!t->load_arrived)
                    return kLoadBlocked;
            }
            t->load_waiting = 0;
            t->load_arrived = 0;
            if (ko_cls(s->clazz)) {
                // Bound by another thread meanwhile.
                if (t->load_bytes && !(t->load_flags & 1))
                    ko_free(t->load_bytes);
                continue;
            }
            c = ko_jvm_class_from_bytes(vm, s, t->load_bytes, t->load_length, t->load_flags, error);
            // ko_jvm_class_from_bytes has dealt with the bytes whether it succeeded or not, so the
            // thread must not keep the pointer.
            t->load_bytes = nullptr;
            if (!c)
                return kLoadFailed;
            // Bound in state 0: other threads that need it wait for this one.
            c->init_thread = ko_ref(t);
            // The next pass finds the class bound, in the loaded state and owned by this thread,
            // and turns to its supertypes.
            s->clazz = ko_ref(c);
            continue;
        }
        // Linked or further along, perhaps by another thread, so the symbol below is next.
        if (c->state != KO_JVM_CLASS_LOADED) {
            --t->load_count;
            continue;
        }
        // Another thread is loading this class. The load stack is kept while this thread waits, so
        // the work goes on with the same symbol after the wake-up.
        if (c->init_thread != ko_ref(t)) {
            t->class_wait_next = c->waiters;
            c->waiters = ko_ref(t);
            return kLoadBlocked;
        }
        // -2 stands for no supertype missing so far and -1 for one just pushed. At most one is
        // pushed in a pass; this class is examined again when that one is off the stack.
        int r = -2;
        if (c->super_name) {
            KoJvmSymbol* ss = ko_sym(c->super_name);
            KoJvmClassRec* sc = ko_cls(ss->clazz);
            if (!sc || sc->state == KO_JVM_CLASS_LOADED)
                r = need(t, ss, error);
        }
        KoRef* ifs = ko_ptr<KoRef>(c->interfaces);
        for (unsigned i = 0; r == -2 && i < c->interface_count; ++i) {
            KoJvmClassRec* ic = ko_cls(ko_sym(ifs[i])->clazz);
            if (!ic || ic->state == KO_JVM_CLASS_LOADED)
                r = need(t, ko_sym(ifs[i]), error);
        }
        if (r == kLoadFailed)
            return r;
        if (r == -1)
            continue;
        // Everything it needs is there: link it.
        KoJvmObjectRec* e = ko_jvm_link_class(vm, c);
        // Ownership and the stack entry go before the result is looked at. load_abandon therefore
        // no longer sees a class that failed to link, and the branch below unbinds and releases it
        // itself.
        c->init_thread = 0;
        --t->load_count;
        if (e) {
            s->clazz = 0;
            wake_class_waiters(c);
            ko_jvm_release_class(vm, c);
            *error = e;
            return kLoadFailed;
        }
        wake_class_waiters(c);
    }
    return kLoadDone;
}

// Carries the thread's class request as far as it can and is run again from the start after a
// block. Progress lives in the load stack and the class states, not in local variables, so
// repeating the checks is harmless.
int run_class_request(KoJvmThread* t)
{
    KoJvmRec* vm = t->vm;
    KoJvmSymbol* name = t->req_name;
    KoJvmClassRec* c = ko_cls(name->clazz);
    // The count is tested too because another thread may have finished the requested class while
    // this one was blocked; entries left on the stack must be worked off before the next request
    // uses it.
    if (!c || c->state == KO_JVM_CLASS_LOADED || t->load_count > 0) {
        KoJvmObjectRec* e = nullptr;
        int r = load_states(t, &e);
        if (r == kLoadBlocked)
            return KO_JVM_NEXT_BLOCK;
        if (r == kLoadFailed) {
            load_abandon(t);
            return request_failed(t, e);
        }
        c = ko_cls(name->clazz);
        if (!c)
            return request_failed(t, vm->oom);
    }
    // Mode 0 asks for loading and linking only; other modes go on to initialise.
    if (t->req_mode == 0)
        return request_done(t);
    for (;;) {
        KoJvmClassRec* chain[256];
        int n = 0;
        // The chain runs from the class up to its root and is searched from the far end, so a
        // superclass is initialised before its subclass. For C extending B extending Object the
        // order is Object, B, C.
        for (KoJvmClassRec* k = c; k && n < 256; k = ko_jvm_superclass(k))
            chain[n++] = k;
        KoJvmClassRec* todo = nullptr;
        for (int i = n - 1; i >= 0; --i) {
            KoJvmClassRec* k = chain[i];
            if (k->state == KO_JVM_CLASS_INITIALIZED)
                continue;
            // This thread is already initialising the class, so a request made from inside the
            // initialiser passes over it; waiting would block the thread on itself.
            if ((k->state == KO_JVM_CLASS_CLAIMED || k->state == KO_JVM_CLASS_INITIALIZING) &&
                k->init_thread == ko_ref(t))
                continue;
            todo = k;
            break;
        }
        if (!todo)
            return request_done(t);
        // An initialiser that failed once is not run again; later requests get this error instead.
        if (todo->state == KO_JVM_CLASS_ERRONEOUS)
            return request_failed(t, ko_jvm_no_class_def_found(vm, ko_jvm_class_name(todo)));
        // Another thread is at work on it. Once woken, this thread builds the chain afresh and
        // judges the new state.
        if (todo->state == KO_JVM_CLASS_CLAIMED || todo->state == KO_JVM_CLASS_INITIALIZING) {
            t->class_wait_next = todo->waiters;
            todo->waiters = ko_ref(t);
            return KO_JVM_NEXT_BLOCK;
        }
        todo->state = KO_JVM_CLASS_CLAIMED;
        todo->init_thread = ko_ref(t);
        KoJvmMethodRec* m = ko_jvm_lookup_method(vm, todo, vm->s_clinit, vm->s_void_desc, false);
        // Without an initialiser the class is done at once, and the loop looks for the next one
        // down the chain.
        if (!m) {
            todo->state = KO_JVM_CLASS_INITIALIZED;
            todo->init_thread = 0;
            wake_class_waiters(todo);
            continue;
        }
        todo->state = KO_JVM_CLASS_INITIALIZING;
        // The set-up takes a top-level entry, the saved request, the continuation and the method
        // frame, in this order. A failing step undoes the earlier ones and puts the class back to
        // linked, so a later request can try again.
        if (!ko_jvm_push_top_level(t, nullptr, nullptr, 0, m)) {
            todo->state = KO_JVM_CLASS_LINKED;
            todo->init_thread = 0;
            return request_failed(t, ko_jvm_new_known(vm, KO_K_StackOverflowError));
        }
        auto* saved = static_cast<ClinitRequest*>(ko_malloc(sizeof(ClinitRequest)));
        if (!saved) {
            ko_jvm_pop_top_level(t);
            todo->state = KO_JVM_CLASS_LINKED;
            todo->init_thread = 0;
            return request_failed(t, vm->oom);
        }
        *saved = {todo, t->req_name, t->req_mode, t->req_done, t->req_data};
        ko_jvm_thread_push_cont(t, clinit_done, saved);
        if (!ko_jvm_push_method_frame(t, m, nullptr, nullptr)) {
            // Drops the continuation just pushed; clinit_done must not run for an initialiser that
            // never started.
            --t->cont_count;
            ko_free(saved);
            ko_jvm_pop_top_level(t);
            todo->state = KO_JVM_CLASS_LINKED;
            todo->init_thread = 0;
            return request_failed(t, ko_jvm_new_known(vm, KO_K_StackOverflowError));
        }
        // The interpreter now runs the initialiser, and clinit_done takes the request up again
        // afterwards.
        return KO_JVM_NEXT_RUN;
    }
}

// An asynchronous load in progress: allocated by ko_jvm_load_class_async and freed by
// async_loaded.
struct AsyncLoad {
    KoJvmSymbol* name;
    KoJvmLoadCompletion fn;
    void* data;
    // The native call that asked, if any: initialisers may run natives meanwhile.
    KoJvmMethodRec* native_method;
    KoJvmCat1ValueUnion* native_args;
};

int async_loaded(KoJvmThread* t, void* data)
{
    // Copied and freed before fn is called, so nothing here depends on the block if fn starts
    // another load.
    AsyncLoad a = *static_cast<AsyncLoad*>(data);
    ko_free(data);
    KoJvmClassRec* c = nullptr;
    KoJvmObjectRec* e = nullptr;
    if (t->flags & KO_JVM_THREAD_F_EXCEPTION) {
        // The requester gets the exception (it is no longer pending here).
        e = ko_obj(t->pending);
        t->flags &= ~KO_JVM_THREAD_F_EXCEPTION;
        t->pending = 0;
    } else {
        // On success the class is read from the symbol, where the load bound it.
        c = ko_cls(a.name->clazz);
    }
    // The native call's own method and arguments are put back before fn runs, since fn may
    // complete that call.
    t->native_method = a.native_method;
    t->native_args = a.native_args;
    a.fn(c, e, a.data);
    return KO_JVM_NEXT_RUN;
}

} // namespace

int ko_jvm_run_class_request(KoJvmThread* t) { return run_class_request(t); }

// Calls fn with a class or an exception. That may happen before this function returns: at once
// when the class is ready or memory is short, or during ko_jvm_run below. A length of 0 means that
// name ends with a null character.
void ko_jvm_load_class_async(KoJvmThread* t, const char* name, std::size_t length, bool initialise,
                             KoJvmLoadCompletion fn, void* data)
{
    KoJvmRec* vm = t->vm;
    KoJvmSymbol* s = ko_jvm_intern(vm, name, length ? length : std::strlen(name), false);
    KoJvmClassRec* c = s ? ko_cls(s->clazz) : nullptr;
    // For a plain load any state past loaded will do, a failed initialiser included; with
    // initialise set only a fully initialised class is ready.
    if (c && (initialise ? c->state == KO_JVM_CLASS_INITIALIZED : c->state != KO_JVM_CLASS_LOADED)) {
        fn(c, nullptr, data);
        return;
    }
    AsyncLoad* a = s ? static_cast<AsyncLoad*>(ko_malloc(sizeof(AsyncLoad))) : nullptr;
    if (!a) {
        fn(nullptr, vm->oom, data);
        return;
    }
    *a = {s, fn, data, t->native_method, t->native_args};
    // Runs on the thread: at once when it is idle, after the current native
    // call when a native of this thread asks.
    t->req_name = s;
    t->req_mode = initialise ? 1 : 0;
    t->req_done = async_loaded;
    t->req_data = a;
    t->req_pending = 1;
    ko_jvm_make_runnable(t);
    ko_jvm_run(vm);
}
