// Call set-up out of the interpreter loop: first-use resolution of field and
// method entries, call tracing, the monitor of a synchronized method and
// native calls.
#include "toolkit/jvm/kojvm_internal.h"

#include "toolkit/jvm/kojvm_class.h"

KoJvmObjectRec* ko_jvm_resolve_method_entry(KoJvmRec* vm, KoJvmClassRec* c, KoJvmConst& e, bool interface_call)
{
    KoJvmMethodRec* m = nullptr;
    // Interfaces and abstract classes may inherit the method from a
    // superinterface, so the search includes the interfaces.
    const bool interfaces = interface_call || (c->access & KO_ACC_INTERFACE) || (c->access & KO_ACC_ABSTRACT);
    if (KoJvmObjectRec* x = ko_jvm_resolve_method(vm, c, ko_sym(e.u.mem.name), ko_sym(e.u.mem.desc), interfaces, &m))
        return x;
    e.u.mem.rec = ko_ref(m);
    e.resolved = 1;
    return nullptr;
}

KoJvmObjectRec* ko_jvm_resolve_field_entry(KoJvmRec* vm, KoJvmClassRec* c, KoJvmConst& e)
{
    KoJvmFieldRec* f = nullptr;
    if (KoJvmObjectRec* x = ko_jvm_resolve_field(vm, c, ko_sym(e.u.mem.name), ko_sym(e.u.mem.desc), &f))
        return x;
    e.u.mem.rec = ko_ref(f);
    e.resolved = 1;
    return nullptr;
}

void ko_jvm_trace_call(KoJvmRec* vm, KoJvmMethodRec* m)
{
    KoJvmSymbol* cn = ko_jvm_class_name(ko_cls(m->clazz));
    ko_jvm_printf(vm, "%.*s.%.*s%.*s%s\n", int(ko_sym_len(cn)), ko_sym_bytes(cn), int(ko_sym_len(ko_sym(m->name))),
                  ko_sym_bytes(ko_sym(m->name)), int(ko_sym_len(ko_sym(m->desc))), ko_sym_bytes(ko_sym(m->desc)),
                  (m->access & KO_ACC_NATIVE) ? " (native)" : "");
}

KoJvmCallStep ko_jvm_enter_synchronized(KoJvmRec* vm, KoJvmThread* t, KoJvmMethodRec* m, KoJvmCat1ValueUnion* args,
                                        KoJvmObjectRec** exc)
{
    // The call runs again once a waited-for monitor is handed over; presync
    // says the monitor is this thread's by then.
    if (t->presync == ko_ref(m)) {
        t->presync = 0;
        return KO_JVM_CALL_GO_ON;
    }
    KoJvmObjectRec* lock;
    if (m->access & KO_ACC_STATIC) {
        lock = ko_jvm_class_object(vm, ko_cls(m->clazz));
        if (!lock) {
            *exc = vm->oom;
            return KO_JVM_CALL_EXCEPTION;
        }
    } else {
        lock = ko_obj(args->ref);
    }
    if (!ko_jvm_monitor_enter(t, lock)) {
        *exc = ko_jvm_new_known(vm, KO_K_InternalError);
        return KO_JVM_CALL_EXCEPTION;
    }
    if (lock->monitor_owner != ko_ref(t)) {
        t->presync = ko_ref(m);
        return KO_JVM_CALL_YIELD;
    }
    return KO_JVM_CALL_GO_ON;
}

KoJvmCallStep ko_jvm_call_native(KoJvmRec* vm, KoJvmThread* t, KoJvmMethodRec* m, KoJvmCat1ValueUnion* args,
                                 KoJvmObjectRec** exc)
{
    KoJvmNative fn = m->native_index ? vm->native_fns[m->native_index] : nullptr;
    if (!fn)
        ko_fatal("XXX No native method implementation specified!!!");
    // While the flag is set the native has not completed; it completes
    // through ko_jvm_native_complete, now or later from an event.
    t->flags |= KO_JVM_THREAD_F_NATIVE;
    t->native_method = m;
    t->native_args = args;
    KoJvmClassRec* mc = ko_cls(m->clazz);
    bool is_static = m->access & KO_ACC_STATIC;
    {
        KoJvmNativeScope scope(vm);
        fn(vm, mc, is_static ? nullptr : args, is_static ? args : args + 1, ko_jvm_native_complete, t, mc->native_data);
    }
    if (t->flags & KO_JVM_THREAD_F_NATIVE) {
        t->flags &= ~KO_JVM_THREAD_F_NATIVE;
        return KO_JVM_CALL_YIELD;
    }
    // Synchronized natives give the monitor back at once.
    if (m->access & KO_ACC_SYNCHRONIZED) {
        KoJvmObjectRec* lock = (m->access & KO_ACC_STATIC) ? ko_obj(ko_cls(m->clazz)->class_object) : ko_obj(args->ref);
        if (lock)
            ko_jvm_monitor_exit(t, lock);
    }
    if (t->flags & KO_JVM_THREAD_F_EXCEPTION) {
        t->flags &= ~KO_JVM_THREAD_F_EXCEPTION;
        *exc = ko_obj(t->pending);
        t->pending = 0;
        return KO_JVM_CALL_EXCEPTION;
    }
    return KO_JVM_CALL_GO_ON;
}

void ko_jvm_release_method_monitor(KoJvmThread* t, KoJvmMethodRec* m, KoJvmCat1ValueUnion* lv)
{
    KoJvmObjectRec* lock = (m->access & KO_ACC_STATIC) ? ko_obj(ko_cls(m->clazz)->class_object) : ko_obj(lv[0].ref);
    // The method took this monitor on entry; failing to give it back means
    // the monitor records are damaged.
    if (!lock || !ko_jvm_monitor_exit(t, lock))
        ko_jvm_fatal_unlock();
}
