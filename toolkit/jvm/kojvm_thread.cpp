// Green threads on the toolkit's task scheduler: the run rings and the VM
// task, thread records, top-level frames, native completion, stack traces,
// a thread's turn, and thread start, sleep and timed waits.
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"
#include "lib/io/kofs.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

const std::int32_t kMarker = 0x42424242;

int thread_state(KoFsm*, KoFsmTask* task, void*, void* data);
void thread_finished(void*, void* data) { ko_jvm_destroy_thread(static_cast<KoJvmThread*>(data)); }


// ---- Rings and the VM task ------------------------------------------------------

void ring_add(KoJvmRec* vm, KoJvmThread* t, int ring)
{
    KoJvmThread*& head = vm->rings[ring];
    if (!head) {
        t->ring_next = t->ring_prev = t;
        head = t;
    } else {
        // At the end: the thread is picked after every thread already there.
        t->ring_next = head;
        t->ring_prev = head->ring_prev;
        head->ring_prev->ring_next = t;
        head->ring_prev = t;
    }
    t->ring = static_cast<std::uint8_t>(ring);
}

void ring_del(KoJvmRec* vm, KoJvmThread* t)
{
    if (t->ring == KO_JVM_RING_NONE)
        return;
    KoJvmThread*& head = vm->rings[t->ring];
    if (t->ring_next == t) {
        head = nullptr;
    } else {
        t->ring_prev->ring_next = t->ring_next;
        t->ring_next->ring_prev = t->ring_prev;
        if (head == t)
            head = t->ring_next;
    }
    t->ring_next = t->ring_prev = nullptr;
    t->ring = KO_JVM_RING_NONE;
}

// Out of the run ring into the blocked ring, or the suspended ring.
void leave_run_ring(KoJvmRec* vm, KoJvmThread* t, bool finished)
{
    if (t->runnable) {
        t->runnable = 0;
        --vm->runnable_count;
    }
    ring_del(vm, t);
    if (!finished)
        ring_add(vm, t, (t->flags & KO_JVM_THREAD_F_SUSPENDED) ? KO_JVM_RING_SUSPENDED : KO_JVM_RING_BLOCKED);
}

// The current thread's turn is over: the VM task picks the next one.
void end_turn(KoJvmRec* vm, KoJvmThread* t)
{
    if (vm->current == t)
        vm->current = nullptr;
    ko_jvm_wake_scheduler(vm);
}

// The VM task picks the thread whose turn it is. Only one thread runs at a
// time (vm->current): Java threads are green threads interleaved at slice
// ends and blocking points, never preempted inside an instruction, so the
// VM's records need no locks.
int vm_task_state(KoFsm* fsm, KoFsmTask* task, void*, void* data)
{
    KoJvmRec* vm = static_cast<KoJvmRec*>(data);
    KoJvmThread* head = vm->rings[KO_JVM_RING_RUN];
    if (vm->current || vm->paused || (!head && !vm->exit_requested)) {
        vm->vm_task_waiting = true;
        ko_fsm_queue_append(&vm->vm_wait, task);
        return KO_FSM_WAIT;
    }
    if (!head)
        return KO_FSM_DONE; // exit requested and nothing left to run
    // Round robin: the head runs, the next thread is the new head.
    vm->current = head;
    vm->rings[KO_JVM_RING_RUN] = head->ring_next;
    ko_fsm_queue_append(&fsm->ready, &head->task);
    return KO_FSM_CONTINUE;
}

void vm_task_finished(void*, void* data)
{
    KoJvmRec* vm = static_cast<KoJvmRec*>(data);
    vm->vm_task_done = true;
    void (*fn)(void*) = vm->exit_fn;
    vm->exit_fn = nullptr;
    if (fn)
        fn(vm->exit_data);
}

} // namespace

void ko_jvm_scheduler_init(KoJvmRec* vm)
{
    ko_fsm_task_init(&vm->fsm, &vm->vm_task, vm_task_state, vm, vm_task_finished);
}

void ko_jvm_wake_scheduler(KoJvmRec* vm)
{
    if (!vm->vm_task_waiting)
        return;
    vm->vm_task_waiting = false;
    ko_fsm_queue_remove(&vm->vm_wait, &vm->vm_task);
    ko_fsm_queue_append(&vm->fsm.ready, &vm->vm_task);
}

KoJvmRec* ko_jvm_thread_vm(KoJvmThread* t) { return t->vm; }
KoJvmObjectRec* ko_jvm_thread_object(KoJvmThread* t) { return ko_obj(t->thread_object); }

KoJvmThread* ko_jvm_create_thread(KoJvmRec* vm, std::uint32_t stack_size, KoJvmObjectRec* obj)
{
    if (!stack_size)
        stack_size = vm->params.stack_size;
    // A slot for every 5 bytes (4 of stack and its tag byte); the tags take
    // 4 bytes a slot, so that a slot's tag is at a fixed distance from it.
    std::uint32_t slots = stack_size / 5;
    if (slots < 16)
        return nullptr;
    KoJvmThread* t = static_cast<KoJvmThread*>(ko_jvm_arena_alloc(sizeof(KoJvmThread)));
    if (!t)
        return nullptr;
    t->vm = vm;
    t->stack_bytes = stack_size;
    t->stack_base = static_cast<KoJvmCat1ValueUnion*>(ko_jvm_arena_alloc(std::size_t(slots) * 4));
    t->tag_base = static_cast<std::uint8_t*>(ko_jvm_arena_alloc(std::size_t(slots) * 4));
    if (!t->stack_base || !t->tag_base) {
        ko_jvm_arena_free(t->stack_base, std::size_t(slots) * 4);
        ko_jvm_arena_free(t->tag_base, std::size_t(slots) * 4);
        ko_jvm_arena_free(t, sizeof(KoJvmThread));
        return nullptr;
    }
    t->stack_limit = t->stack_base + slots;
    t->sp = t->stack_base - 1;
    t->task.fsm = &vm->fsm;
    t->task.state = thread_state;
    t->task.data = t;
    t->task.finish = thread_finished;
    t->thread_object = ko_ref(obj);
    if (obj && vm->f_thread_native)
        ko_jvm_set_field_pointer(vm, obj, vm->f_thread_native, t);
    t->all_next = vm->threads;
    vm->threads = t;
    ring_add(vm, t, KO_JVM_RING_BLOCKED);
    return t;
}

KoJvmThread* ko_jvm_new_thread(KoJvmRec* vm, std::uint32_t stack_size)
{
    KoJvmOutsideNatives outside(vm);
    KoJvmClassRec* tc = ko_cls(vm->s_Thread->clazz);
    KoJvmObjectRec* obj = tc ? ko_jvm_new_object(vm, tc) : nullptr;
    return ko_jvm_create_thread(vm, stack_size, obj);
}

namespace {
// nativePtr of a Thread object whose VM thread has ended: not 0, so that it
// is not started again, and no thread.
void* const kThreadEnded = reinterpret_cast<void*>(std::uintptr_t(1));
}

KoJvmThread* ko_jvm_thread_of_object(KoJvmRec* vm, KoJvmObjectRec* thread_object)
{
    void* p = thread_object && vm->f_thread_native ? ko_jvm_get_field_pointer(vm, thread_object, vm->f_thread_native)
                                                   : nullptr;
    return p == kThreadEnded ? nullptr : static_cast<KoJvmThread*>(p);
}

void ko_jvm_destroy_thread(KoJvmThread* t)
{
    KoJvmRec* vm = t->vm;
    for (KoJvmThread** p = &vm->threads; *p; p = &(*p)->all_next) {
        if (*p == t) {
            *p = t->all_next;
            break;
        }
    }
    for (KoJvmTimer* tm = vm->timers; tm; tm = tm->next)
        if (tm->thread == t)
            tm->thread = nullptr;
    leave_run_ring(vm, t, true);
    if (vm->current == t) {
        // Picked but not run yet.
        ko_fsm_queue_remove(&vm->fsm.ready, &t->task);
        end_turn(vm, t);
    }
    if (KoJvmObjectRec* obj = ko_obj(t->thread_object))
        if (vm->f_thread_native)
            ko_jvm_set_field_pointer(vm, obj, vm->f_thread_native, kThreadEnded);
    std::uint32_t slots = t->stack_bytes / 5;
    ko_jvm_arena_free(t->stack_base, std::size_t(slots) * 4);
    ko_jvm_arena_free(t->tag_base, std::size_t(slots) * 4);
    ko_free(t->conts);
    ko_free(t->tops);
    ko_free(t->load_stack);
    ko_jvm_arena_free(t, sizeof(KoJvmThread));
}

// Moves a blocked thread back into the run ring (or, while it is
// suspended, into the suspended ring) and wakes the VM task.
void ko_jvm_make_runnable(KoJvmThread* t)
{
    KoJvmRec* vm = t->vm;
    if (t->runnable || t->finished)
        return;
    ring_del(vm, t);
    if (t->flags & KO_JVM_THREAD_F_SUSPENDED) {
        ring_add(vm, t, KO_JVM_RING_SUSPENDED);
        return;
    }
    t->runnable = 1;
    ++vm->runnable_count;
    ring_add(vm, t, KO_JVM_RING_RUN);
    ko_jvm_wake_scheduler(vm);
}

void ko_jvm_run(KoJvmRec* vm)
{
    if (vm->slice_us && !vm->paused && !(vm->fsm.flags & KO_FSM_F_RUNNING))
        vm->slice_deadline_us = ko_time_now() + vm->slice_us;
    ko_fsm_run(&vm->fsm);
}

// With time slices the embedding's main loop keeps control: once the slice
// is used up the VM pauses and tells the embedding, which resumes it later.
bool ko_jvm_slice_expired(KoJvmRec* vm)
{
    if (vm->paused)
        return true;
    if (ko_time_now() < vm->slice_deadline_us)
        return false;
    vm->paused = true;
    if (vm->pause_fn)
        vm->pause_fn(vm->pause_data);
    return true;
}

void ko_jvm_set_time_slice(KoJvmRec* vm, std::int64_t slice_us, void (*fn)(void*), void* data)
{
    vm->slice_us = slice_us > 0 ? slice_us : 0;
    vm->pause_fn = fn;
    vm->pause_data = data;
}

void ko_jvm_resume(KoJvmRec* vm)
{
    if (!vm->paused)
        return;
    vm->paused = false;
    vm->slice_deadline_us = ko_time_now() + vm->slice_us;
    ko_jvm_wake_scheduler(vm);
    ko_jvm_run(vm);
}

int ko_jvm_live_threads(KoJvmRec* vm)
{
    int n = 0;
    for (KoJvmThread* t = vm->threads; t; t = t->all_next)
        if (t != vm->finalizer && !t->finished && (t->runnable || t->top_count > 0))
            ++n;
    return n;
}

namespace {
void finalizer_ended(KoJvmCat1ValueUnion*, KoJvmObjectRec*, void* data)
{
    KoJvmRec* vm = static_cast<KoJvmRec*>(data);
    KoJvmThread* t = vm->finalizer;
    vm->finalizer = nullptr;
    if (t)
        t->finished = 1;
    ko_jvm_wake_scheduler(vm);
}
}

// The finaliser thread runs org/kotools/kojvm/KoJvm.finalizer, which takes
// the objects the collector queues and runs their finalize methods.
bool ko_jvm_start_finalizer(KoJvmRec* vm)
{
    if (vm->finalizer)
        return true;
    if (!ko_jvm_find_class(vm, "java/lang/ThreadGroup", 21))
        return false;
    KoJvmThread* t = ko_jvm_new_thread(vm, 8192);
    if (!t)
        return false;
    vm->finalizer = t;
    ko_jvm_invoke_static_async(t, 1, "org/kotools/kojvm/KoJvm", 0, "finalizer", 0, "()V", 0, nullptr, finalizer_ended,
                               vm);
    return true;
}

bool ko_jvm_post(KoJvmRec* vm, void (*fn)(void*), void* arg) { return ko_fsm_post(&vm->fsm, fn, arg); }

void ko_jvm_thread_push_cont(KoJvmThread* t, KoJvmContinuation fn, void* data)
{
    if (t->cont_count == t->cont_capacity) {
        int cap = t->cont_capacity ? t->cont_capacity * 2 : 8;
        auto* n = static_cast<KoJvmContinuationEntry*>(ko_realloc(t->conts, 0, sizeof(KoJvmContinuationEntry) * cap));
        if (!n)
            ko_fatal("Out of memory for thread continuations");
        t->conts = n;
        t->cont_capacity = cap;
    }
    t->conts[t->cont_count++] = {fn, data};
}

bool ko_jvm_push_top_level(KoJvmThread* t, KoJvmCallCompletion completion, void* data, std::uint32_t options,
                           KoJvmMethodRec* method)
{
    if (t->sp + 10 >= t->stack_limit)
        return false;
    if (t->top_count == t->top_capacity) {
        int cap = t->top_capacity ? t->top_capacity * 2 : 8;
        auto* n = static_cast<KoJvmTop*>(ko_realloc(t->tops, 0, sizeof(KoJvmTop) * cap));
        if (!n)
            return false;
        t->tops = n;
        t->top_capacity = cap;
    }
    t->tops[t->top_count] = {completion, data, t->options, method, nullptr};
    KoJvmCat1ValueUnion words[10];
    std::memset(words, 0, sizeof words);
    words[0].ref = ko_ref(t->frame);
    words[1].ref = ko_ref(t->pc);
    words[2].i = t->top_count;
    words[5].ref = ko_ref(method);
    words[7].i = static_cast<std::int32_t>(t->options);
    words[8].ref = ko_ref(t->frame);
    words[9].i = kMarker;
    for (auto& w : words) {
        *++t->sp = w;
        *ko_tag(t, t->sp) = 0;
    }
    ++t->top_count;
    t->frame = nullptr;
    t->pc = nullptr;
    t->options = options;
    return true;
}

void ko_jvm_pop_top_level(KoJvmThread* t)
{
    if (t->sp - 9 < t->stack_base || t->sp->i != kMarker || t->top_count == 0)
        ko_fatal("No top-level at the top of the thread stack");
    KoJvmCat1ValueUnion* w = t->sp - 9;
    t->frame = ko_ptr<KoJvmCat1ValueUnion>(w[0].ref);
    t->pc = ko_ptr<const std::uint8_t>(w[1].ref);
    t->options = static_cast<std::uint32_t>(w[7].i);
    t->sp = w - 1;
    --t->top_count;
}

// The frame the interpreter's invoke builds (see kojvm_internal.h), for calls
// from C: the arguments are already on the stack as the first locals.
bool ko_jvm_push_method_frame(KoJvmThread* t, KoJvmMethodRec* m, KoJvmCat1ValueUnion* caller, const std::uint8_t* ret)
{
    int own = m->arg_slots + ((m->access & KO_ACC_STATIC) ? 0 : 1);
    int extra = m->max_locals - own;
    if (t->sp + extra + 3 + m->max_stack + 1 >= t->stack_limit)
        return false;
    for (int i = 0; i < extra; ++i) {
        ++t->sp;
        *ko_tag(t, t->sp) = 0;
    }
    KoJvmCat1ValueUnion* f = t->sp + 1;
    f[0].ref = ko_ref(caller);
    f[1].ref = ko_ref(ret);
    f[2].ref = ko_ref(m);
    *ko_tag(t, f) = *ko_tag(t, f + 1) = *ko_tag(t, f + 2) = 0;
    t->sp = f + 2;
    t->frame = f;
    t->pc = ko_ptr<const std::uint8_t>(m->code);
    return true;
}

// A native's completion, now or later. While the native is still running
// (F_NATIVE set) the interpreter carries on itself; otherwise the thread
// waits in a blocked ring and is made runnable here, with the result in
// place of the arguments or the exception pending.
void ko_jvm_native_complete(KoJvmCat1ValueUnion* result, KoJvmObjectRec* exception, KoJvmThread* t)
{
    KoJvmMethodRec* m = t->native_method;
    if (exception) {
        t->pending = ko_ref(exception);
        t->flags |= KO_JVM_THREAD_F_EXCEPTION;
    } else {
        t->sp = t->native_args - 1;
        for (int i = 0; m && i < m->return_slots; ++i) {
            *++t->sp = result[i];
            *ko_tag(t, t->sp) = m->return_is_ref ? 1 : 0;
        }
    }
    if (t->flags & KO_JVM_THREAD_F_NATIVE) {
        t->flags &= ~KO_JVM_THREAD_F_NATIVE;
        return;
    }
    if (t->top_native) {
        t->top_native = 0;
        t->cont_ready = 1;
        if (exception) {
            t->flags = (t->flags & ~KO_JVM_THREAD_F_EXCEPTION) | KO_JVM_THREAD_F_TOP_EXCEPTION;
        } else {
            for (int i = 0; m && i < m->return_slots; ++i)
                t->result[i] = t->native_args[i];
            t->sp = t->native_args - 1;
        }
    }
    ko_jvm_make_runnable(t);
    ko_jvm_run(t->vm);
}

void ko_jvm_native_args(KoJvmThread* t, KoJvmRec** vm, KoJvmClassRec** clazz, KoJvmCat1ValueUnion** receiver,
                        KoJvmCat1ValueUnion** args, KoJvmCompletion* complete, void** class_data)
{
    KoJvmMethodRec* m = t->native_method;
    KoJvmClassRec* c = m ? ko_cls(m->clazz) : nullptr;
    bool is_static = m && (m->access & KO_ACC_STATIC);
    if (vm)
        *vm = t->vm;
    if (clazz)
        *clazz = c;
    if (receiver)
        *receiver = is_static ? nullptr : t->native_args;
    if (args)
        *args = is_static ? t->native_args : t->native_args + 1;
    if (complete)
        *complete = ko_jvm_native_complete;
    if (class_data)
        *class_data = c ? c->native_data : nullptr;
}

// ---- Stack traces -------------------------------------------------------------

namespace {
// Calls fn(element) for every frame of t, innermost first (class identity,
// method index, offset in the code), leaving out the frames of throwables'
// constructors.
template <typename Fn>
void for_each_trace_element(KoJvmRec* vm, KoJvmThread* t, Fn fn)
{
    KoJvmClassRec* throwable = vm->known[KO_K_Throwable];
    const std::uint8_t* pc = t->pc;
    for (KoJvmCat1ValueUnion* f = t->frame; f;) {
        KoJvmMethodRec* m = ko_meth(f[2].ref);
        KoJvmClassRec* c = ko_cls(m->clazz);
        if (!(throwable && ko_jvm_is_subclass(vm, c, throwable))) {
            std::uint32_t off = pc ? static_cast<std::uint32_t>(pc - ko_ptr<const std::uint8_t>(m->code)) : 0;
            fn((std::int64_t(c->id) << 32) | (std::int64_t(m->index) << 16) | (off & 0xFFFF));
        }
        // A caller's frame is recorded at its call instruction, not at the
        // instruction the call returns to (which may begin the next line).
        pc = ko_ptr<const std::uint8_t>(f[1].ref);
        if (pc)
            --pc;
        f = ko_ptr<KoJvmCat1ValueUnion>(f[0].ref);
    }
}
} // namespace

// The raw stack trace of a thread: one long for every frame (see
// for_each_trace_element). Null when the array cannot be made.
KoJvmObjectRec* ko_jvm_raw_stack_trace(KoJvmRec* vm, KoJvmThread* t)
{
    std::int32_t n = 0;
    for_each_trace_element(vm, t, [&n](std::int64_t) { ++n; });
    KoJvmObjectRec* a = ko_jvm_new_array(vm, vm->prim_arrays[5], n);
    if (!a)
        return nullptr;
    // Elements of a long array are 4-byte aligned only.
    unsigned char* out = ko_jvm_elements(a);
    for_each_trace_element(vm, t, [&out](std::int64_t e) {
        std::memcpy(out, &e, sizeof e);
        out += sizeof e;
    });
    return a;
}

KoJvmClassRec* ko_jvm_decode_stack_element(KoJvmRec* vm, std::int64_t element, KoJvmMethodRec** method)
{
    const std::uint64_t raw = static_cast<std::uint64_t>(element);
    KoJvmClassRec* c = ko_jvm_class_by_id(vm, static_cast<std::uint32_t>(raw >> 32));
    const std::uint32_t index = (raw >> 16) & 0xFFFF;
    if (!c || index >= c->method_count) {
        *method = nullptr;
        return nullptr;
    }
    *method = ko_methods(c) + index;
    return c;
}

std::int32_t ko_jvm_stack_element_pc(KoJvmRec* vm, std::int64_t element)
{
    KoJvmMethodRec* m = nullptr;
    if (!ko_jvm_decode_stack_element(vm, element, &m))
        return -1;
    const std::uint32_t pc = static_cast<std::uint64_t>(element) & 0xFFFF;
    return pc < m->code_length ? static_cast<std::int32_t>(pc) : -1;
}

void ko_jvm_fill_stack_trace(KoJvmRec* vm, KoJvmThread* t, KoJvmObjectRec* e)
{
    if (!vm->f_throwable_raw || !e || e == vm->oom || ko_jvm_get_ref_field(vm, e, vm->f_throwable_raw))
        return;
    int mark = ko_jvm_push_handle(vm, &e);
    KoJvmObjectRec* a = ko_jvm_raw_stack_trace(vm, t);
    ko_jvm_pop_handles(vm, mark);
    if (a)
        ko_jvm_set_ref_field(vm, e, vm->f_throwable_raw, a);
}


namespace {

int run_cont(KoJvmThread* t)
{
    if (t->cont_count == 0)
        ko_fatal("%s:%d: Unreachable code reached", "toolkit/jvm/kojvm_thread", 590);
    KoJvmContinuationEntry e = t->conts[--t->cont_count];
    return e.fn(t, e.data);
}

// Runs when the VM task picked this thread: one turn, up to the end of its
// slice or until it blocks or has nothing left to do.
int thread_state(KoFsm*, KoFsmTask*, void*, void* data)
{
    KoJvmThread* t = static_cast<KoJvmThread*>(data);
    KoJvmRec* vm = t->vm;
    // The interpreter and the VM's own steps, even when a native's
    // completion runs this turn from inside its scope.
    KoJvmOutsideNatives outside(vm);
    for (;;) {
        int next = KO_JVM_NEXT_RUN;
        if (t->req_pending) {
            t->req_pending = 0;
            next = ko_jvm_run_class_request(t);
        } else if (t->cont_ready) {
            t->cont_ready = 0;
            next = run_cont(t);
        } else if (!t->frame) {
            next = t->top_count > 0 && t->cont_count > 0 ? run_cont(t) : KO_JVM_NEXT_IDLE;
        } else {
            int r = ko_jvm_interpret(vm, t);
            switch (r) {
            case 0:
                end_turn(vm, t);
                return KO_FSM_WAIT;
            case 1:
                next = KO_JVM_NEXT_BLOCK;
                break;
            case 2:
                t->flags |= KO_JVM_THREAD_F_SUSPENDED;
                next = KO_JVM_NEXT_BLOCK;
                break;
            case 3:
                next = run_cont(t);
                break;
            case 4:
                next = ko_jvm_run_class_request(t);
                break;
            default:
                ko_fatal("%s:%d: Unreachable code reached", "toolkit/jvm/kojvm_thread", 630);
            }
        }
        if (t->finished) {
            leave_run_ring(vm, t, true);
            end_turn(vm, t);
            return KO_FSM_DONE;
        }
        if (next == KO_JVM_NEXT_BLOCK || next == KO_JVM_NEXT_IDLE) {
            // A class request made meanwhile (by a native of this thread) runs first.
            if (t->cont_ready || t->req_pending)
                continue;
            leave_run_ring(vm, t, false);
            end_turn(vm, t);
            return KO_FSM_WAIT;
        }
    }
}

} // namespace

// ---- Thread start and sleep ----------------------------------------------------------

namespace {
void thread_run_done(KoJvmCat1ValueUnion*, KoJvmObjectRec*, void* data)
{
    KoJvmThread* t = static_cast<KoJvmThread*>(data);
    KoJvmRec* vm = t->vm;
    KoJvmObjectRec* obj = ko_obj(t->thread_object);
    if (obj) {
        if (KoJvmFieldRec* f = ko_jvm_find_field(vm, ko_jvm_class(obj), "alive", "Z"))
            ko_jvm_set_int_field(vm, obj, f, 0);
        ko_jvm_monitor_notify(t, obj, true, false);
    }
    t->finished = 1;
}

enum { kTimerSleep, kTimerWait };

KoJvmTimer* arm_timer(KoJvmThread* t, std::int64_t millis, int kind);

// A timer of the embedding fired (1) or could not be kept (0).
void timer_fired(int fired, void* data)
{
    KoJvmTimer* tm = static_cast<KoJvmTimer*>(data);
    KoJvmRec* vm = tm->vm;
    KoJvmThread* t = tm->thread;
    if (vm) {
        for (KoJvmTimer** p = &vm->timers; *p; p = &(*p)->next) {
            if (*p == tm) {
                *p = tm->next;
                break;
            }
        }
    }
    bool current = t && t->wait_seq == tm->seq;
    int kind = tm->kind;
    ko_free(tm);
    if (!vm || !current)
        return; // the VM, the thread or its wait is gone
    if (kind == kTimerSleep) {
        if (fired)
            ko_jvm_native_complete(nullptr, nullptr, t);
        else
            ko_jvm_native_complete(nullptr, ko_jvm_new_known(vm, KO_K_InterruptedException), t);
        return;
    }
    if (!fired || !(t->flags & KO_JVM_THREAD_F_WAIT_SET))
        return; // notified already, or the wait goes on without a limit
    KoJvmObjectRec* o = ko_obj(t->blocked_on);
    if (!o)
        return;
    ko_jvm_monitor_wait_expired(t, o);
    ko_jvm_run(vm);
}

KoJvmTimer* arm_timer(KoJvmThread* t, std::int64_t millis, int kind)
{
    KoJvmRec* vm = t->vm;
    KoJvmTimer* tm = static_cast<KoJvmTimer*>(ko_calloc(1, sizeof(KoJvmTimer)));
    if (!tm)
        return nullptr;
    tm->vm = vm;
    tm->thread = t;
    tm->seq = t->wait_seq;
    tm->kind = static_cast<std::uint8_t>(kind);
    tm->next = vm->timers;
    vm->timers = tm;
    std::int64_t us = millis > INT64_MAX / 1000 ? INT64_MAX : millis * 1000;
    vm->params.timer(us, timer_fired, tm);
    return tm;
}
}

void ko_jvm_orphan_timers(KoJvmRec* vm)
{
    // The embedding still calls them; they find no VM and only free themselves.
    while (KoJvmTimer* tm = vm->timers) {
        vm->timers = tm->next;
        tm->vm = nullptr;
        tm->thread = nullptr;
    }
}

void ko_jvm_wait_timeout(KoJvmThread* t, std::int64_t millis)
{
    if (t->vm->params.timer && millis > 0)
        arm_timer(t, millis, kTimerWait);
}

bool ko_jvm_start_thread_object(KoJvmRec* vm, KoJvmThread*, KoJvmObjectRec* obj, std::uint32_t stack_size,
                                std::uint32_t flags)
{
    KoJvmThread* t = ko_jvm_create_thread(vm, stack_size, obj);
    if (!t)
        return false;
    t->flags |= flags;
    if (KoJvmFieldRec* f = ko_jvm_find_field(vm, ko_jvm_class(obj), "alive", "Z"))
        ko_jvm_set_int_field(vm, obj, f, 1);
    ko_jvm_invoke_virtual_async(t, 1, obj, "run", 0, "()V", 0, nullptr, thread_run_done, t);
    return true;
}

void ko_jvm_thread_sleep(KoJvmThread* t, std::int64_t millis)
{
    KoJvmRec* vm = t->vm;
    ++t->wait_seq;
    if (!vm->params.timer || millis <= 0 || !arm_timer(t, millis, kTimerSleep))
        ko_jvm_native_complete(nullptr, nullptr, t);
}
