// The interpreter loop's registers as its instruction functions see them,
// and the instruction groups on values: constants, array elements, the
// operand stack's shuffles, long and double arithmetic, jsr. Included by
// kojvm_interp.cpp alone (with kojvm_interp_calls.h and
// kojvm_interp_objects.h).
//
// The functions of these headers are inlined into the loop: the registers
// they take (by reference where they change them) stay in the machine's
// registers, and the code is the loop's own. A function whose instruction
// may leave the loop returns how it ends (KoJvmOpEnd).
#pragma once

#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

#include "common/container/xr_bytes.h"
#include "toolkit/jvm/kojvm_classfile.h"

#include <cmath>

#define KOJVM_OP_INLINE [[gnu::always_inline]] inline

// Tag of slot p, at the distance tagb from the slot (the thread's tag base
// less its stack base): one addition, which the stores fold into their address.
#define TAG(p) (*reinterpret_cast<std::uint8_t*>(tagb + reinterpret_cast<std::uintptr_t>(p)))
#define PUSH_I(v) do { std::int32_t v_ = (v); (++sp)->i = v_; TAG(sp) = 0; } while (0)
#define PUSH_F(v) do { float v_ = (v); (++sp)->f = v_; TAG(sp) = 0; } while (0)
#define PUSH_R(r) do { KoRef r_ = (r); (++sp)->ref = r_; TAG(sp) = 1; } while (0)
// Longs and doubles take two slots, the high word first (as GET_L reads them).
#define PUSH_L(v) do { std::int64_t v_ = (v); sp[1].i = static_cast<std::int32_t>(v_ >> 32); sp[2].i = static_cast<std::int32_t>(v_); TAG(sp + 1) = TAG(sp + 2) = 0; sp += 2; } while (0)
#define PUSH_D(v) do { double v_ = (v); std::memcpy(sp + 1, &v_, 8); TAG(sp + 1) = TAG(sp + 2) = 0; sp += 2; } while (0)
#define GET_L(p) ((std::int64_t(std::uint32_t((p)[0].i)) << 32) | std::uint32_t((p)[1].i))
#define POP_I() ((sp--)->i)
#define POP_F() ((sp--)->f)
// abase: the arena base, kept in a register (tag stores alias everything).
#define POP_R() ((sp--)->ref ? reinterpret_cast<KoJvmObjectRec*>(abase + sp[1].ref) : nullptr)
// The instruction's operands, pc at the first.
#define U16(at) xr_bytes::get_u16_be(pc + (at))
#define I16(at) xr_bytes::get_i16_be(pc + (at))
#define I32(at) xr_bytes::get_i32_be(pc + (at))

// How an instruction function ends. All are positive constants: a compiler
// takes a negative return value, or one of another kind than the function's
// other returns, for a rare path and lays the loop out and gives it its
// registers by that guess; of one kind, the paths are judged by their code,
// as when it stood in the loop.
enum KoJvmOpEnd : int {
    KO_JVM_OP_NEXT = 2,    // on with the next instruction
    KO_JVM_OP_FRAME,       // frame, sp and pc are another frame's (a return, a native's call): on in it
    KO_JVM_OP_CALL,        // frame and sp are a new bytecode method's: on at its first instruction
    KO_JVM_OP_THROW,       // the exception in exc, thrown at op_pc
    KO_JVM_OP_REQUEST,     // the thread asks for a class (t->req_name); the instruction runs again then
    KO_JVM_OP_BLOCK,       // the thread waits (a monitor, a native that completes later), registers saved
    KO_JVM_OP_DONE,        // the thread's top frame returned, registers saved
};

#define OP_THROW(e) do { exc = (e); return KO_JVM_OP_THROW; } while (0)
#define OP_THROW_KNOWN(k) OP_THROW(ko_jvm_new_known(vm, (k)))
// The registers back to t, before anything that may collect, block or throw.
#define OP_SAVE() (t->sp = sp, t->frame = frame, t->pc = pc)

// Hands the class sym to the thread's class request (mode 0: load and link,
// 1: also initialise).
KOJVM_OP_INLINE int ko_jvm_op_request(KoJvmThread* t, KoJvmSymbol* sym, std::uint8_t mode)
{
    t->req_name = sym;
    t->req_mode = mode;
    t->req_done = nullptr;
    return KO_JVM_OP_REQUEST;
}

// The erroneous class (its initialiser failed) that an instruction naming
// class c cannot use: c itself, or the element type at the base of an array
// class. Null when there is none.
KOJVM_OP_INLINE KoJvmClassRec* ko_jvm_op_erroneous(KoJvmClassRec* c)
{
    while (c->vm_flags & KO_JVM_CLASS_F_ARRAY) {
        c = ko_cls(c->element_class);
        if (!c)
            return nullptr; // primitive elements
    }
    return c->state == KO_JVM_CLASS_ERRONEOUS ? c : nullptr;
}

// Throws NoClassDefFoundError naming the erroneous class c into the thread.
#define OP_THROW_ERRONEOUS(c) OP_THROW(ko_jvm_no_class_def_found(vm, ko_jvm_class_name(c)))

// c: the class named sym, loaded and linked; when it is not, the thread asks
// for it and runs the instruction again once the class is there. A class
// whose initialiser failed, or an array of one, throws NoClassDefFoundError.
#define LINKED_CLASS_OR_REQUEST(c, sym) \
    KoJvmClassRec* c = ko_cls((sym)->clazz); \
    if (!c || c->state == KO_JVM_CLASS_LOADED) \
        return ko_jvm_op_request(t, (sym), 0); \
    if (KoJvmClassRec* bad_ = ko_jvm_op_erroneous(c)) [[unlikely]] \
        OP_THROW_ERRONEOUS(bad_)

// The class c of a static member, initialised for thread t: KO_JVM_OP_NEXT;
// otherwise the thread asks for its initialisation, or NoClassDefFoundError
// when it failed.
KOJVM_OP_INLINE int ko_jvm_op_initialised(KoJvmRec* vm, KoJvmThread* t, KoJvmClassRec* c, KoJvmObjectRec*& exc)
{
    if (ko_jvm_initialised_for(c, t))
        return KO_JVM_OP_NEXT;
    if (c->state == KO_JVM_CLASS_ERRONEOUS)
        OP_THROW_ERRONEOUS(c);
    return ko_jvm_op_request(t, ko_jvm_class_name(c), 1);
}

// ---- constants

// ldc, ldc_w, ldc2_w: the pool entry's value; a string is made on first use.
KOJVM_OP_INLINE int ko_jvm_op_ldc(KoJvmRec* vm, KoJvmThread* t, std::uint8_t op, KoJvmClassRec* clazz, KoJvmConst* pool,
                                  KoJvmCat1ValueUnion* frame, const std::uint8_t*& pc, KoJvmCat1ValueUnion*& sp,
                                  std::uintptr_t tagb, KoJvmObjectRec*& exc)
{
    using namespace kojvm_classfile;
    unsigned index = op == LDC ? pc[0] : U16(0);
    KoJvmConst& e = pool[index];
    switch (e.tag) {
    case KO_CP_INTEGER: PUSH_I(e.u.i); break;
    case KO_CP_FLOAT: PUSH_F(e.u.f); break;
    case KO_CP_LONG: PUSH_L(e.u.l); break;
    case KO_CP_DOUBLE: PUSH_D(e.u.d); break;
    case KO_CP_STRING:
        if (!e.resolved) {
            OP_SAVE();
            ko_jvm_resolve_strings(vm, clazz);
            if (!e.resolved)
                OP_THROW(vm->oom);
        }
        PUSH_R(e.u.string);
        break;
    case KO_CP_CLASS: {
        KoJvmSymbol* s = ko_sym(e.u.cls.name);
        LINKED_CLASS_OR_REQUEST(c, s);
        OP_SAVE();
        KoJvmObjectRec* o = ko_jvm_class_object(vm, c);
        if (!o)
            OP_THROW(vm->oom);
        PUSH_R(ko_ref(o));
        break;
    }
    default:
        ko_jvm_fatal_unreachable(2);
    }
    pc += op == LDC ? 1 : 2;
    return KO_JVM_OP_NEXT;
}

// ---- array elements (bytes and booleans have handlers of their own in the loop;
// the elements of all but long and double arrays begin at kKoJvmArrayElements)

// The array and the index (i) of an element instruction, taken off the
// operand stack; null when the instruction throws (exc set): a null array or
// an index out of its bounds.
KOJVM_OP_INLINE KoJvmObjectRec* ko_jvm_op_element_array(KoJvmRec* vm, KoJvmCat1ValueUnion*& sp, unsigned char* abase,
                                                        std::int32_t& i, KoJvmObjectRec*& exc)
{
    i = POP_I();
    KoJvmObjectRec* a = POP_R();
    if (!a) {
        exc = ko_jvm_new_known(vm, KO_K_NullPointerException);
        return nullptr;
    }
    if (std::uint32_t(i) >= ko_jvm_length(a)) {
        exc = ko_jvm_new_known(vm, KO_K_ArrayIndexOutOfBoundsException);
        return nullptr;
    }
    return a;
}

// iaload, laload, faload, daload, aaload, caload, saload.
KOJVM_OP_INLINE int ko_jvm_op_array_load(KoJvmRec* vm, std::uint8_t op, KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb,
                                         unsigned char* abase, KoJvmObjectRec*& exc)
{
    using namespace kojvm_classfile;
    std::int32_t i;
    KoJvmObjectRec* a = ko_jvm_op_element_array(vm, sp, abase, i, exc);
    if (!a)
        return KO_JVM_OP_THROW;
    unsigned char* el = ko_jvm_narrow_elements(a);
    switch (op) {
    case IALOAD: case FALOAD: { std::int32_t v; std::memcpy(&v, el + 4 * i, 4); PUSH_I(v); break; }
    case AALOAD: { KoRef v; std::memcpy(&v, el + 4 * i, 4); PUSH_R(v); break; }
    case LALOAD: case DALOAD: { std::int64_t v; std::memcpy(&v, ko_jvm_elements(a) + 8 * std::size_t(i), 8);
        if (op == LALOAD) PUSH_L(v); else { double d; std::memcpy(&d, &v, 8); PUSH_D(d); } break; }
    case CALOAD: { std::uint16_t v; std::memcpy(&v, el + 2 * i, 2); PUSH_I(v); break; }
    default: { std::int16_t v; std::memcpy(&v, el + 2 * i, 2); PUSH_I(v); break; }
    }
    return KO_JVM_OP_NEXT;
}

// iastore, fastore, aastore (checked against the array's element class, and
// through the write barrier), castore, sastore.
KOJVM_OP_INLINE int ko_jvm_op_array_store(KoJvmRec* vm, std::uint8_t op, KoJvmCat1ValueUnion*& sp,
                                          unsigned char* abase, KoJvmObjectRec*& exc)
{
    using namespace kojvm_classfile;
    std::int32_t i;
    KoJvmCat1ValueUnion v = *sp--;
    KoJvmObjectRec* a = ko_jvm_op_element_array(vm, sp, abase, i, exc);
    if (!a)
        return KO_JVM_OP_THROW;
    unsigned char* el = ko_jvm_narrow_elements(a);
    switch (op) {
    case IASTORE: case FASTORE: std::memcpy(el + 4 * i, &v, 4); break;
    case AASTORE: {
        KoJvmObjectRec* o = ko_obj(v.ref);
        if (o) {
            KoJvmClassRec* ec = ko_cls(ko_jvm_class(a)->element_class);
            if (ec && !ko_jvm_is_assignable(vm, ec, ko_jvm_class(o)))
                OP_THROW_KNOWN(KO_K_ArrayStoreException);
        }
        // Through the write barrier: the array may be older than o.
        ko_jvm_store_ref(vm, a, reinterpret_cast<KoRef*>(el) + i, o);
        break;
    }
    default: { std::uint16_t s = static_cast<std::uint16_t>(v.i); std::memcpy(el + 2 * i, &s, 2); break; }
    }
    return KO_JVM_OP_NEXT;
}

// lastore, dastore.
KOJVM_OP_INLINE int ko_jvm_op_array_store2(KoJvmRec* vm, std::uint8_t op, KoJvmCat1ValueUnion*& sp,
                                           unsigned char* abase, KoJvmObjectRec*& exc)
{
    KoJvmCat1ValueUnion v[2] = {sp[-1], sp[0]};
    sp -= 2;
    std::int32_t i;
    KoJvmObjectRec* a = ko_jvm_op_element_array(vm, sp, abase, i, exc);
    if (!a)
        return KO_JVM_OP_THROW;
    unsigned char* el = ko_jvm_elements(a) + 8 * std::size_t(i);
    if (op == kojvm_classfile::LASTORE) {
        std::int64_t l = GET_L(v);
        std::memcpy(el, &l, 8);
    } else {
        std::memcpy(el, v, 8);
    }
    return KO_JVM_OP_NEXT;
}

// ---- the operand stack's shuffles (each slot moves with its tag)

KOJVM_OP_INLINE void ko_jvm_op_dup_x1(KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb)
{
    KoJvmCat1ValueUnion a = sp[0], b = sp[-1];
    std::uint8_t ta = TAG(sp), tb = TAG(sp - 1);
    sp[-1] = a; TAG(sp - 1) = ta; sp[0] = b; TAG(sp) = tb; sp[1] = a; TAG(sp + 1) = ta; ++sp;
}

KOJVM_OP_INLINE void ko_jvm_op_dup_x2(KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb)
{
    KoJvmCat1ValueUnion a = sp[0], b = sp[-1], c = sp[-2];
    std::uint8_t ta = TAG(sp), tb = TAG(sp - 1), tc = TAG(sp - 2);
    sp[-2] = a; TAG(sp - 2) = ta; sp[-1] = c; TAG(sp - 1) = tc; sp[0] = b; TAG(sp) = tb; sp[1] = a; TAG(sp + 1) = ta; ++sp;
}

KOJVM_OP_INLINE void ko_jvm_op_dup2_x1(KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb)
{
    KoJvmCat1ValueUnion a = sp[0], b = sp[-1], c = sp[-2];
    std::uint8_t ta = TAG(sp), tb = TAG(sp - 1), tc = TAG(sp - 2);
    sp[-2] = b; TAG(sp - 2) = tb; sp[-1] = a; TAG(sp - 1) = ta; sp[0] = c; TAG(sp) = tc;
    sp[1] = b; TAG(sp + 1) = tb; sp[2] = a; TAG(sp + 2) = ta; sp += 2;
}

KOJVM_OP_INLINE void ko_jvm_op_dup2_x2(KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb)
{
    KoJvmCat1ValueUnion a = sp[0], b = sp[-1], c = sp[-2], d = sp[-3];
    std::uint8_t ta = TAG(sp), tb = TAG(sp - 1), tc = TAG(sp - 2), td = TAG(sp - 3);
    sp[-3] = b; TAG(sp - 3) = tb; sp[-2] = a; TAG(sp - 2) = ta; sp[-1] = d; TAG(sp - 1) = td; sp[0] = c; TAG(sp) = tc;
    sp[1] = b; TAG(sp + 1) = tb; sp[2] = a; TAG(sp + 2) = ta; sp += 2;
}

KOJVM_OP_INLINE void ko_jvm_op_swap(KoJvmCat1ValueUnion* sp, std::uintptr_t tagb)
{
    KoJvmCat1ValueUnion a = sp[0];
    std::uint8_t ta = TAG(sp);
    sp[0] = sp[-1]; TAG(sp) = TAG(sp - 1); sp[-1] = a; TAG(sp - 1) = ta;
}

// ---- long and double arithmetic (Java's: wrapping, division by -1 without a trap)

// ladd, lsub, lmul, ldiv, lrem, land, lor, lxor.
KOJVM_OP_INLINE int ko_jvm_op_long_arith(KoJvmRec* vm, std::uint8_t op, KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb,
                                         KoJvmObjectRec*& exc)
{
    using namespace kojvm_classfile;
    std::uint64_t b = std::uint64_t(GET_L(sp - 1)), a = std::uint64_t(GET_L(sp - 3));
    sp -= 4;
    std::uint64_t r;
    switch (op) {
    case LADD: r = a + b; break;
    case LSUB: r = a - b; break;
    case LMUL: r = a * b; break;
    case LAND: r = a & b; break;
    case LOR: r = a | b; break;
    case LXOR: r = a ^ b; break;
    default:
        if (b == 0)
            OP_THROW_KNOWN(KO_K_ArithmeticException);
        if (std::int64_t(b) == -1)
            r = op == LDIV ? 0 - a : 0;
        else
            r = std::uint64_t(op == LDIV ? std::int64_t(a) / std::int64_t(b) : std::int64_t(a) % std::int64_t(b));
    }
    PUSH_L(std::int64_t(r));
    return KO_JVM_OP_NEXT;
}

// lshl, lshr, lushr.
KOJVM_OP_INLINE void ko_jvm_op_long_shift(std::uint8_t op, KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb)
{
    using namespace kojvm_classfile;
    int s = POP_I() & 63;
    std::int64_t a = GET_L(sp - 1);
    sp -= 2;
    if (op == LSHL) PUSH_L(std::int64_t(std::uint64_t(a) << s));
    else if (op == LSHR) PUSH_L(a >> s);
    else PUSH_L(std::int64_t(std::uint64_t(a) >> s));
}

KOJVM_OP_INLINE void ko_jvm_op_lcmp(KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb)
{
    std::int64_t b = GET_L(sp - 1), a = GET_L(sp - 3);
    sp -= 4;
    PUSH_I(a < b ? -1 : a > b ? 1 : 0);
}

// dadd, dsub, dmul, ddiv, drem.
KOJVM_OP_INLINE void ko_jvm_op_double_arith(std::uint8_t op, KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb)
{
    using namespace kojvm_classfile;
    double b, a;
    std::memcpy(&b, sp - 1, 8);
    std::memcpy(&a, sp - 3, 8);
    sp -= 4;
    double r = op == DADD ? a + b : op == DSUB ? a - b : op == DMUL ? a * b : op == DDIV ? a / b : std::fmod(a, b);
    PUSH_D(r);
}

// dcmpl, dcmpg.
KOJVM_OP_INLINE void ko_jvm_op_dcmp(std::uint8_t op, KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb)
{
    double b, a;
    std::memcpy(&b, sp - 1, 8);
    std::memcpy(&a, sp - 3, 8);
    sp -= 4;
    PUSH_I(ko_jvm_fcmp(a, b, op == kojvm_classfile::DCMPL ? -1 : 1));
}

// ---- subroutines

// jsr, jsr_w: the return address is a code offset (an int, tag 0), so a
// collection never takes it for a reference.
KOJVM_OP_INLINE void ko_jvm_op_jsr(std::uint8_t op, const std::uint8_t* op_pc, const std::uint8_t* code,
                                   const std::uint8_t*& pc, KoJvmCat1ValueUnion*& sp, std::uintptr_t tagb)
{
    using namespace kojvm_classfile;
    const std::uint8_t* next = pc + (op == JSR ? 2 : 4);
    PUSH_I(static_cast<std::int32_t>(next - code));
    pc = op_pc + (op == JSR ? I16(0) : I32(0));
}
