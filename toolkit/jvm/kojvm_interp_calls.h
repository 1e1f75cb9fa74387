// The interpreter loop's calls and returns: the four invoke instructions
// (resolution, the method a call binds to, synchronized and native methods,
// a bytecode method's new frame) and the six returns. Inlined into the loop
// of kojvm_interp.cpp (see kojvm_interp_ops.h); the frame layout is in
// kojvm_internal.h.
#pragma once

#include "toolkit/jvm/kojvm_interp_ops.h"

// The method an invoke instruction calls (m) and its arguments on the operand
// stack (args, the receiver first unless static): the pool entry, resolved
// on first use, checked against the instruction, and for invokevirtual and
// invokeinterface looked up in the receiver's class.
KOJVM_OP_INLINE int ko_jvm_op_invoke_target(KoJvmRec* vm, KoJvmThread* t, std::uint8_t op, KoJvmClassRec* clazz,
                                            KoJvmConst* pool, KoJvmCat1ValueUnion* frame, const std::uint8_t* pc,
                                            KoJvmCat1ValueUnion* sp, KoJvmMethodRec*& m, KoJvmCat1ValueUnion*& args,
                                            KoJvmObjectRec*& exc)
{
    using namespace kojvm_classfile;
    KoJvmConst& e = pool[U16(0)];
    if (!e.resolved) {
        KoJvmSymbol* cs = ko_sym(e.u.mem.class_name);
        LINKED_CLASS_OR_REQUEST(c, cs);
        OP_SAVE();
        if (KoJvmObjectRec* x = ko_jvm_resolve_method_entry(vm, c, e, op == INVOKEINTERFACE))
            OP_THROW(x);
    }
    m = ko_meth(e.u.mem.rec);
    args = sp - m->arg_slots + 1;
    if (op == INVOKESTATIC) {
        if (!(m->access & KO_ACC_STATIC))
            OP_THROW_KNOWN(KO_K_IncompatibleClassChangeError);
        return ko_jvm_op_initialised(vm, t, ko_cls(m->clazz), exc);
    }
    --args;
    if (m->access & KO_ACC_STATIC)
        OP_THROW_KNOWN(KO_K_IncompatibleClassChangeError);
    KoJvmObjectRec* recv = ko_obj(args->ref);
    if (!recv)
        OP_THROW_KNOWN(KO_K_NullPointerException);
    if (op == INVOKESPECIAL) {
        // A super call from an ACC_SUPER class binds to the nearest
        // superclass's method, not the resolved one.
        KoJvmClassRec* mc = ko_cls(m->clazz);
        if ((clazz->access & KO_ACC_SUPER) && ko_sym(m->name) != vm->s_init && mc != clazz &&
            ko_jvm_is_subclass(vm, clazz, mc)) {
            KoJvmClassRec* s = ko_jvm_superclass(clazz);
            KoJvmMethodRec* found = s ? ko_jvm_lookup_method(vm, s, ko_sym(m->name), ko_sym(m->desc), false) : nullptr;
            if (!found) {
                OP_SAVE();
                OP_THROW(ko_jvm_resolve_method(vm, s ? s : clazz, ko_sym(m->name), ko_sym(m->desc), false, &found));
            }
            m = found;
        }
    } else {
        // Virtual dispatch: looked up in the receiver's class unless the
        // method cannot be overridden.
        KoJvmClassRec* rc = ko_jvm_class(recv);
        if (rc != ko_cls(m->clazz) && !(m->access & (KO_ACC_PRIVATE | KO_ACC_FINAL))) {
            KoJvmMethodRec* found = ko_jvm_lookup_method(vm, rc, ko_sym(m->name), ko_sym(m->desc), true);
            if (!found) {
                OP_SAVE();
                OP_THROW(ko_jvm_resolve_method(vm, rc, ko_sym(m->name), ko_sym(m->desc), true, &found));
            }
            m = found;
        }
    }
    return KO_JVM_OP_NEXT;
}

// Calls m with its arguments at args for the invoke instruction at op_pc
// (pc at its operands): takes a synchronized method's monitor, runs a native
// (on in the same frame, unless it called into Java) or pushes a bytecode
// method's frame (KO_JVM_OP_CALL).
KOJVM_OP_INLINE int ko_jvm_op_call(KoJvmRec* vm, KoJvmThread* t, std::uint8_t op, KoJvmMethodRec* m,
                                   KoJvmCat1ValueUnion* args, const std::uint8_t* op_pc,
                                   KoJvmCat1ValueUnion*& frame, const std::uint8_t*& pc, KoJvmCat1ValueUnion*& sp,
                                   std::uintptr_t tagb, KoJvmObjectRec*& exc)
{
    const std::uint8_t* ret = pc + (op == kojvm_classfile::INVOKEINTERFACE ? 4 : 2);
    if (m->access & KO_ACC_ABSTRACT)
        OP_THROW_KNOWN(KO_K_AbstractMethodError);
    if (vm->trace_calls)
        ko_jvm_trace_call(vm, m);
    if (m->access & KO_ACC_SYNCHRONIZED) {
        OP_SAVE();
        KoJvmCallStep step = ko_jvm_enter_synchronized(vm, t, m, args, &exc);
        if (step == KO_JVM_CALL_EXCEPTION)
            return KO_JVM_OP_THROW;
        if (step == KO_JVM_CALL_YIELD) {
            // Runs the call again once the monitor is handed over.
            pc = op_pc;
            OP_SAVE();
            return KO_JVM_OP_BLOCK;
        }
    }
    if (m->access & KO_ACC_NATIVE) {
        pc = ret;
        OP_SAVE();
        KoJvmCallStep step = ko_jvm_call_native(vm, t, m, args, &exc);
        if (step == KO_JVM_CALL_YIELD)
            return KO_JVM_OP_BLOCK;
        sp = t->sp;
        if (step == KO_JVM_CALL_EXCEPTION)
            return KO_JVM_OP_THROW;
        if (t->frame != frame) {
            frame = t->frame;
            pc = t->pc;
            return KO_JVM_OP_FRAME;
        }
        return KO_JVM_OP_NEXT;
    }
    // A bytecode method: its arguments become its first locals, the other
    // locals follow (tag 0 until stored), then the frame header and the
    // operand stack (see kojvm_internal.h). The limit check covers the
    // header and the whole operand stack at once.
    int own = m->arg_slots + ((m->access & KO_ACC_STATIC) ? 0 : 1);
    int extra = m->max_locals - own;
    if (sp + extra + 3 + m->max_stack + 1 >= t->stack_limit)
        OP_THROW_KNOWN(KO_K_StackOverflowError);
    for (int i = 0; i < extra; ++i) {
        ++sp;
        TAG(sp) = 0;
    }
    KoJvmCat1ValueUnion* f = sp + 1;
    f[0].ref = ko_ref(frame);
    f[1].ref = ko_ref(ret);
    f[2].ref = ko_ref(m);
    TAG(f) = TAG(f + 1) = TAG(f + 2) = 0;
    sp = f + 2;
    frame = f;
    return KO_JVM_OP_CALL;
}

// ireturn, lreturn, freturn, dreturn, areturn, return from method (locals
// lv): the caller's frame with the result on its operand stack
// (KO_JVM_OP_FRAME), or KO_JVM_OP_DONE when the thread's top frame returned (the result
// in t->result).
KOJVM_OP_INLINE int ko_jvm_op_return(KoJvmThread* t, std::uint8_t op, KoJvmMethodRec* method, KoJvmCat1ValueUnion* lv,
                                     KoJvmCat1ValueUnion*& frame, const std::uint8_t*& pc, KoJvmCat1ValueUnion*& sp,
                                     std::uintptr_t tagb)
{
    // The result is copied out before the frame goes: the caller's operand
    // stack continues where the callee's locals began.
    int n = method->return_slots;
    KoJvmCat1ValueUnion r[2] = {sp[n == 2 ? -1 : 0], sp[0]};
    std::uint8_t rt = op == kojvm_classfile::ARETURN ? 1 : 0;
    if (method->access & KO_ACC_SYNCHRONIZED)
        ko_jvm_release_method_monitor(t, method, lv);
    KoJvmCat1ValueUnion* caller = ko_ptr<KoJvmCat1ValueUnion>(frame[0].ref);
    sp = lv - 1;
    if (!caller) {
        t->result[0] = r[0];
        t->result[1] = r[1];
        frame = nullptr;
        pc = nullptr;
        OP_SAVE();
        return KO_JVM_OP_DONE;
    }
    pc = ko_ptr<const std::uint8_t>(frame[1].ref);
    frame = caller;
    for (int i = 0; i < n; ++i) {
        *++sp = r[i];
        TAG(sp) = rt;
    }
    return KO_JVM_OP_FRAME;
}
