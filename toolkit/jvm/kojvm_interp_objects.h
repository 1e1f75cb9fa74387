// The interpreter loop's object instructions: field and static access,
// object and array creation, type checks and monitors. Inlined into the loop
// of kojvm_interp.cpp (see kojvm_interp_ops.h).
#pragma once

#include "toolkit/jvm/kojvm_interp_ops.h"

// ---- fields and statics

// Resolves the field entry e of getstatic, putstatic, getfield or putfield
// on first use.
KOJVM_OP_INLINE int ko_jvm_op_resolve_field(KoJvmRec* vm, KoJvmThread* t, KoJvmConst& e,
                                            KoJvmCat1ValueUnion* frame, const std::uint8_t* pc,
                                            KoJvmCat1ValueUnion* sp, KoJvmObjectRec*& exc)
{
    KoJvmSymbol* cs = ko_sym(e.u.mem.class_name);
    LINKED_CLASS_OR_REQUEST(c, cs);
    OP_SAVE();
    if (KoJvmObjectRec* x = ko_jvm_resolve_field_entry(vm, c, e))
        OP_THROW(x);
    return KO_JVM_OP_NEXT;
}

// The bytes of field f (type letter 'letter') that the instruction reads or
// writes (p), and the object holding them (null for a static): a static's
// class initialised first, an instance field's object checked (and taken off
// the operand stack for getfield).
KOJVM_OP_INLINE int ko_jvm_op_field_place(KoJvmRec* vm, KoJvmThread* t, std::uint8_t op, KoJvmFieldRec* f, char letter,
                                          KoJvmCat1ValueUnion*& sp, unsigned char*& p, KoJvmObjectRec*& holder,
                                          KoJvmObjectRec*& exc)
{
    using namespace kojvm_classfile;
    bool is_static = f->access & KO_ACC_STATIC;
    if (op == GETSTATIC || op == PUTSTATIC) {
        if (!is_static)
            OP_THROW_KNOWN(KO_K_IncompatibleClassChangeError);
        KoJvmClassRec* fc = ko_cls(f->clazz);
        if (int end = ko_jvm_op_initialised(vm, t, fc, exc); end != KO_JVM_OP_NEXT)
            return end;
        p = ko_ptr<unsigned char>(fc->statics) + f->offset;
        return KO_JVM_OP_NEXT;
    }
    if (is_static)
        OP_THROW_KNOWN(KO_K_IncompatibleClassChangeError);
    int w = letter == 'J' || letter == 'D' ? 2 : 1;
    KoJvmObjectRec* o = ko_obj(op == GETFIELD ? sp[0].ref : sp[-w].ref);
    if (!o)
        OP_THROW_KNOWN(KO_K_NullPointerException);
    if (ko_jvm_class(o)->vm_flags & KO_JVM_CLASS_F_ARRAY)
        OP_THROW_KNOWN(KO_K_IncompatibleClassChangeError);
    p = reinterpret_cast<unsigned char*>(o) + f->offset;
    holder = o;
    if (op == GETFIELD)
        --sp;
    return KO_JVM_OP_NEXT;
}

// getstatic, getfield: pushes the value at p, of type letter 'letter'.
KOJVM_OP_INLINE void ko_jvm_op_get_field(char letter, const unsigned char* p, KoJvmCat1ValueUnion*& sp,
                                         std::uintptr_t tagb)
{
    switch (letter) {
    case 'Z': PUSH_I(*p); break;
    case 'B': PUSH_I(static_cast<std::int8_t>(*p)); break;
    case 'C': { std::uint16_t v; std::memcpy(&v, p, 2); PUSH_I(v); break; }
    case 'S': { std::int16_t v; std::memcpy(&v, p, 2); PUSH_I(v); break; }
    case 'J': { std::int64_t v; std::memcpy(&v, p, 8); PUSH_L(v); break; }
    case 'D': { double v; std::memcpy(&v, p, 8); PUSH_D(v); break; }
    case 'L': case '[': { KoRef v; std::memcpy(&v, p, 4); PUSH_R(v); break; }
    default: { std::int32_t v; std::memcpy(&v, p, 4); PUSH_I(v); break; }
    }
}

// putstatic, putfield: stores the value on top of the operand stack at p
// (in holder, null for a static) and takes it (and putfield's object) off.
KOJVM_OP_INLINE void ko_jvm_op_put_field(KoJvmRec* vm, std::uint8_t op, char letter, unsigned char* p,
                                         KoJvmObjectRec* holder, KoJvmCat1ValueUnion*& sp, unsigned char* abase)
{
    switch (letter) {
    case 'Z': case 'B': *p = static_cast<unsigned char>(sp[0].i); --sp; break;
    case 'C': case 'S': { std::uint16_t v = static_cast<std::uint16_t>(sp[0].i); std::memcpy(p, &v, 2); --sp; break; }
    case 'J': { std::int64_t v = GET_L(sp - 1); std::memcpy(p, &v, 8); sp -= 2; break; }
    case 'D': std::memcpy(p, sp - 1, 8); sp -= 2; break;
    case 'L': case '[': {
        KoRef v = sp[0].ref;
        std::memcpy(p, &v, 4);
        --sp;
        // Write barrier: an older holder that now refers to a younger
        // object goes into the remembered set (statics are roots of their
        // own).
        if (v && holder) {
            KoJvmObjectRec* target = reinterpret_cast<KoJvmObjectRec*>(abase + v);
            if (target->generation < holder->generation)
                ko_jvm_remember(vm, holder, target);
        }
        break;
    }
    default: std::memcpy(p, sp, 4); --sp; break;
    }
    if (op == kojvm_classfile::PUTFIELD)
        --sp;
}

// ---- object and array creation

// new: the class initialised first; a throwable's stack trace starts at the
// method that made it.
KOJVM_OP_INLINE int ko_jvm_op_new(KoJvmRec* vm, KoJvmThread* t, KoJvmConst* pool, KoJvmCat1ValueUnion* frame,
                                  const std::uint8_t*& pc, KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb,
                                  KoJvmObjectRec*& exc)
{
    KoJvmSymbol* s = ko_sym(pool[U16(0)].u.cls.name);
    KoJvmClassRec* c = ko_cls(s->clazz);
    if (!c || !ko_jvm_initialised_for(c, t)) {
        if (c && c->state == KO_JVM_CLASS_ERRONEOUS)
            OP_THROW_ERRONEOUS(c);
        return ko_jvm_op_request(t, s, 1);
    }
    if (c->access & (KO_ACC_INTERFACE | KO_ACC_ABSTRACT))
        OP_THROW_KNOWN(KO_K_InstantiationError);
    OP_SAVE();
    ko_jvm_safepoint(vm, c->instance_size);
    KoJvmObjectRec* o = ko_jvm_new_object(vm, c);
    if (!o)
        OP_THROW(vm->oom);
    if (vm->known[KO_K_Throwable] && ko_jvm_is_subclass(vm, c, vm->known[KO_K_Throwable]))
        ko_jvm_fill_stack_trace(vm, t, o);
    PUSH_R(ko_ref(o));
    pc += 2;
    return KO_JVM_OP_NEXT;
}

// newarray: an array of a primitive type.
KOJVM_OP_INLINE int ko_jvm_op_newarray(KoJvmRec* vm, KoJvmThread* t, KoJvmCat1ValueUnion* frame,
                                       const std::uint8_t*& pc, KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb,
                                       KoJvmObjectRec*& exc)
{
    std::int32_t n = POP_I();
    if (n < 0)
        OP_THROW_KNOWN(KO_K_NegativeArraySizeException);
    OP_SAVE();
    KoJvmClassRec* ac = ko_jvm_newarray_class(vm, pc[0]);
    ko_jvm_safepoint(vm, ko_jvm_array_bytes(vm, ac, n));
    KoJvmObjectRec* a = ko_jvm_new_array(vm, ac, n);
    if (!a)
        OP_THROW(vm->oom);
    PUSH_R(ko_ref(a));
    pc += 1;
    return KO_JVM_OP_NEXT;
}

// anewarray: an array of references; the length stays on the operand stack
// until the array takes its slot.
KOJVM_OP_INLINE int ko_jvm_op_anewarray(KoJvmRec* vm, KoJvmThread* t, KoJvmConst* pool,
                                        KoJvmCat1ValueUnion* frame, const std::uint8_t*& pc, KoJvmCat1ValueUnion* sp,
                                        std::uintptr_t tagb, KoJvmObjectRec*& exc)
{
    KoJvmSymbol* s = ko_sym(pool[U16(0)].u.cls.name);
    LINKED_CLASS_OR_REQUEST(c, s);
    std::int32_t n = sp[0].i;
    if (n < 0)
        OP_THROW_KNOWN(KO_K_NegativeArraySizeException);
    OP_SAVE();
    KoJvmObjectRec* a = ko_jvm_interp_new_reference_array(vm, c, n);
    if (!a)
        OP_THROW(vm->oom);
    sp[0].ref = ko_ref(a);
    TAG(sp) = 1;
    pc += 2;
    return KO_JVM_OP_NEXT;
}

// multianewarray.
KOJVM_OP_INLINE int ko_jvm_op_multianewarray(KoJvmRec* vm, KoJvmThread* t, KoJvmConst* pool,
                                             KoJvmCat1ValueUnion* frame, const std::uint8_t*& pc,
                                             KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb, KoJvmObjectRec*& exc)
{
    KoJvmSymbol* s = ko_sym(pool[U16(0)].u.cls.name);
    LINKED_CLASS_OR_REQUEST(c, s);
    int dims = pc[2];
    OP_SAVE();
    KoJvmObjectRec* x = nullptr;
    KoJvmObjectRec* a = ko_jvm_interp_new_multi_array(vm, t, c, dims, &x);
    sp = t->sp;
    if (x)
        OP_THROW(x);
    PUSH_R(ko_ref(a));
    pc += 3;
    return KO_JVM_OP_NEXT;
}

// ---- type checks and monitors

// checkcast, instanceof.
KOJVM_OP_INLINE int ko_jvm_op_type_check(KoJvmRec* vm, KoJvmThread* t, std::uint8_t op, KoJvmConst* pool,
                                         const std::uint8_t*& pc, KoJvmCat1ValueUnion* sp, std::uintptr_t tagb,
                                         KoJvmObjectRec*& exc)
{
    KoJvmSymbol* s = ko_sym(pool[U16(0)].u.cls.name);
    LINKED_CLASS_OR_REQUEST(c, s);
    KoJvmObjectRec* o = ko_obj(sp[0].ref);
    if (op == kojvm_classfile::CHECKCAST) {
        if (o && !ko_jvm_is_assignable(vm, c, ko_jvm_class(o)))
            OP_THROW_KNOWN(KO_K_ClassCastException);
    } else {
        sp[0].i = o && ko_jvm_is_assignable(vm, c, ko_jvm_class(o)) ? 1 : 0;
        TAG(sp) = 0;
    }
    pc += 2;
    return KO_JVM_OP_NEXT;
}

// monitorenter (enter) and monitorexit on the object on top of the operand
// stack: KO_JVM_OP_BLOCK when another thread owns the monitor to enter (the
// thread waits with the object taken off its operand stack).
KOJVM_OP_INLINE int ko_jvm_op_monitor(KoJvmRec* vm, KoJvmThread* t, bool enter, KoJvmCat1ValueUnion* frame,
                                      const std::uint8_t* pc, KoJvmCat1ValueUnion*& sp, KoJvmObjectRec*& exc)
{
    KoJvmObjectRec* o = ko_obj(sp[0].ref);
    if (!o)
        OP_THROW_KNOWN(KO_K_NullPointerException);
    if (enter) {
        --sp;
        if (!ko_jvm_monitor_enter(t, o))
            OP_THROW_KNOWN(KO_K_InternalError);
        if (o->monitor_owner != ko_ref(t)) {
            OP_SAVE();
            return KO_JVM_OP_BLOCK;
        }
        return KO_JVM_OP_NEXT;
    }
    if (o->monitor_owner != ko_ref(t))
        OP_THROW_KNOWN(KO_K_IllegalMonitorStateException);
    --sp;
    OP_SAVE();
    if (!ko_jvm_monitor_exit(t, o))
        ko_jvm_fatal_unlock();
    return KO_JVM_OP_NEXT;
}
