// The bytecode interpreter: one slice of one thread, with calls, returns,
// monitors and exception dispatch. The frame layout and the cold paths are
// declared in kojvm_internal.h.
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

#include "common/container/xr_bytes.h"
#include "lib/unicode/kounicode.h"
#include "toolkit/jvm/kojvm_classfile.h"

#include <climits>
#include <cmath>

using namespace kojvm_classfile;

int ko_jvm_interpret(KoJvmRec* vm, KoJvmThread* t)
{
    // Threaded dispatch: every instruction jumps through this table to the
    // next one's code; the switch below only gives the code its structure.
    // Entry i is the label of the handler that serves code i (the HANDLER
    // column of KOJVM_OPCODES); codes past BREAKPOINT are passed over.
#define KOJVM_OPCODE_LABEL(name, code, text, handler) &&op_##handler,
#define KOJVM_UNASSIGNED_1 &&op_default,
#define KOJVM_UNASSIGNED_4 KOJVM_UNASSIGNED_1 KOJVM_UNASSIGNED_1 KOJVM_UNASSIGNED_1 KOJVM_UNASSIGNED_1
#define KOJVM_UNASSIGNED_16 KOJVM_UNASSIGNED_4 KOJVM_UNASSIGNED_4 KOJVM_UNASSIGNED_4 KOJVM_UNASSIGNED_4
    static void* const tbl[] = {
        KOJVM_OPCODES(KOJVM_OPCODE_LABEL)
        KOJVM_UNASSIGNED_16 KOJVM_UNASSIGNED_16 KOJVM_UNASSIGNED_16 KOJVM_UNASSIGNED_4 KOJVM_UNASSIGNED_1
    };
#undef KOJVM_UNASSIGNED_16
#undef KOJVM_UNASSIGNED_4
#undef KOJVM_UNASSIGNED_1
#undef KOJVM_OPCODE_LABEL
    static_assert(sizeof tbl / sizeof tbl[0] == 256, "one dispatch entry per byte value");
    // Tag of slot p: one byte per 4-byte slot, found from the slot's address.
    const std::uintptr_t tagb = reinterpret_cast<std::uintptr_t>(t->tag_base) -
                                (reinterpret_cast<std::uintptr_t>(t->stack_base) >> 2);
    // The registers live in locals while the loop runs and go back to t
    // (SAVE) before anything that may collect, block, throw or return: the
    // collector and the scheduler only see t's copy.
    KoJvmCat1ValueUnion* sp = t->sp;
    KoJvmCat1ValueUnion* frame = t->frame;
    const std::uint8_t* pc = t->pc;
    KoJvmMethodRec* method = ko_meth(frame[2].ref);
    KoJvmClassRec* clazz = ko_cls(method->clazz);
    KoJvmConst* pool = ko_pool(clazz);
    KoJvmCat1ValueUnion* lv = frame - method->max_locals;
    const std::uint8_t* code = ko_ptr<const std::uint8_t>(method->code);
    // op_pc: the running instruction (branch offsets and exception ranges
    // count from it); pc moves over its operands.
    const std::uint8_t* op_pc = pc;
    KoJvmObjectRec* exc = nullptr;
    // Instructions left in this slice; NEXT counts down and ends the slice.
    int budget = kKoJvmSlice;
    std::uint8_t op;
    // Tag stores alias everything; a local copy of the arena base stays in a register.
    unsigned char* const abase = ko_jvm_arena_base;

#define TAG(p) (*reinterpret_cast<std::uint8_t*>(tagb + (reinterpret_cast<std::uintptr_t>(p) >> 2)))
#define SAVE() (t->sp = sp, t->frame = frame, t->pc = pc)
#define OP(name) case name: op_##name
#define NEXT() do { if (__builtin_expect(--budget == 0, 0)) goto slice_end; op_pc = pc; op = *pc++; goto *tbl[op]; } while (0)
#define PUSH_I(v) do { std::int32_t v_ = (v); (++sp)->i = v_; TAG(sp) = 0; } while (0)
#define PUSH_F(v) do { float v_ = (v); (++sp)->f = v_; TAG(sp) = 0; } while (0)
#define PUSH_R(r) do { KoRef r_ = (r); (++sp)->ref = r_; TAG(sp) = 1; } while (0)
// Longs and doubles take two slots, the high word first (as GET_L reads them).
#define PUSH_L(v) do { std::int64_t v_ = (v); sp[1].i = static_cast<std::int32_t>(v_ >> 32); sp[2].i = static_cast<std::int32_t>(v_); TAG(sp + 1) = TAG(sp + 2) = 0; sp += 2; } while (0)
#define PUSH_D(v) do { double v_ = (v); std::memcpy(sp + 1, &v_, 8); TAG(sp + 1) = TAG(sp + 2) = 0; sp += 2; } while (0)
#define GET_L(p) ((std::int64_t(std::uint32_t((p)[0].i)) << 32) | std::uint32_t((p)[1].i))
#define POP_I() ((sp--)->i)
#define POP_F() ((sp--)->f)
#define POP_R() ((sp--)->ref ? reinterpret_cast<KoJvmObjectRec*>(abase + sp[1].ref) : nullptr)
// Leaves the instruction with exception e, at op_pc; the handler search
// starts in this frame.
#define THROW(e) do { exc = (e); goto dispatch_exception; } while (0)
#define THROW_KNOWN(k) THROW(ko_jvm_new_known(vm, (k)))
#define U16(at) xr_bytes::get_u16_be(pc + (at))
#define I16(at) xr_bytes::get_i16_be(pc + (at))
#define I32(at) xr_bytes::get_i32_be(pc + (at))
// Reloads the cached values of the frame in 'frame' after a call or return.
#define LOAD_FRAME() do { method = ko_meth(frame[2].ref); clazz = ko_cls(method->clazz); pool = ko_pool(clazz); \
        lv = frame - method->max_locals; code = ko_ptr<const std::uint8_t>(method->code); } while (0)
// Hands the class sym to the thread's class request (mode 0: load and link,
// 1: also initialise) and leaves; the instruction at op_pc runs again.
#define REQUEST(sym, mode) do { pc = op_pc; SAVE(); t->req_name = (sym); t->req_mode = (mode); t->req_done = nullptr; return 4; } while (0)
// c: the class named sym, loaded and linked; when it is not, the thread asks
// for it and runs the instruction again once the class is there.
#define LINKED_CLASS_OR_REQUEST(c, sym) \
    KoJvmClassRec* c = ko_cls((sym)->clazz); \
    if (!c || c->state == KO_JVM_CLASS_LOADED) \
        REQUEST(sym, 0); \
    if (c->state == KO_JVM_CLASS_ERRONEOUS) \
        ko_jvm_fatal_erroneous_class(op)

    // A native, a class request or another thread left an exception for
    // this thread while it was away.
    if (t->flags & KO_JVM_THREAD_F_EXCEPTION) {
        t->flags &= ~KO_JVM_THREAD_F_EXCEPTION;
        exc = ko_obj(t->pending);
        t->pending = 0;
        op_pc = pc - 1; // behind the instruction that raised it
        goto dispatch_exception;
    }
    if (t->flags & KO_JVM_THREAD_F_BREAKPOINT) {
        // The instruction that a breakpoint replaced runs in its place.
        t->flags &= ~KO_JVM_THREAD_F_BREAKPOINT;
        op_pc = pc;
        op = t->saved_instruction;
        ++pc;
        goto *tbl[op];
    }
    goto dispatch;

    for (;;) {
        switch (op) {
        OP(NOP): NEXT();
        OP(ACONST_NULL): PUSH_R(0); NEXT();
        OP(ICONST_M1): case ICONST_0: case ICONST_1: case ICONST_2: case ICONST_3: case ICONST_4: case ICONST_5:
            PUSH_I(op - ICONST_0);
            break;
        OP(LCONST_0): case LCONST_1: PUSH_L(op - LCONST_0); NEXT();
        OP(FCONST_0): case FCONST_1: case FCONST_2: PUSH_F(static_cast<float>(op - FCONST_0)); NEXT();
        OP(DCONST_0): case DCONST_1: PUSH_D(op - DCONST_0); NEXT();
        OP(BIPUSH): PUSH_I(static_cast<std::int8_t>(pc[0])); pc += 1; NEXT();
        OP(SIPUSH): PUSH_I(I16(0)); pc += 2; NEXT();
        OP(LDC): case LDC_W: case LDC2_W: {
            unsigned index = op == LDC ? pc[0] : U16(0);
            KoJvmConst& e = pool[index];
            switch (e.tag) {
            case KO_CP_INTEGER: PUSH_I(e.u.i); break;
            case KO_CP_FLOAT: PUSH_F(e.u.f); break;
            case KO_CP_LONG: PUSH_L(e.u.l); break;
            case KO_CP_DOUBLE: PUSH_D(e.u.d); break;
            case KO_CP_STRING:
                if (!e.resolved) {
                    SAVE();
                    ko_jvm_resolve_strings(vm, clazz);
                    if (!e.resolved)
                        THROW(vm->oom);
                }
                PUSH_R(e.u.string);
                break;
            case KO_CP_CLASS: {
                KoJvmSymbol* s = ko_sym(e.u.cls.name);
                LINKED_CLASS_OR_REQUEST(c, s);
                SAVE();
                KoJvmObjectRec* o = ko_jvm_class_object(vm, c);
                if (!o)
                    THROW(vm->oom);
                PUSH_R(ko_ref(o));
                break;
            }
            default:
                ko_jvm_fatal_unreachable(2);
            }
            pc += op == LDC ? 1 : 2;
            NEXT();
        }
        OP(ILOAD): case FLOAD: case ALOAD: { KoJvmCat1ValueUnion* l = lv + pc[0]; *++sp = *l; TAG(sp) = TAG(l); pc += 1; NEXT(); }
        OP(LLOAD): case DLOAD: { KoJvmCat1ValueUnion* l = lv + pc[0]; sp[1] = l[0]; sp[2] = l[1]; TAG(sp + 1) = TAG(sp + 2) = 0; sp += 2; pc += 1; NEXT(); }
        OP(ILOAD_0): case ILOAD_1: case ILOAD_2: case ILOAD_3: case FLOAD_0: case FLOAD_1: case FLOAD_2: case FLOAD_3:
        case ALOAD_0: case ALOAD_1: case ALOAD_2: case ALOAD_3: {
            KoJvmCat1ValueUnion* l = lv + ((op - ILOAD_0) & 3);
            *++sp = *l;
            TAG(sp) = TAG(l);
            NEXT();
        }
        OP(LLOAD_0): case LLOAD_1: case LLOAD_2: case LLOAD_3: case DLOAD_0: case DLOAD_1: case DLOAD_2: case DLOAD_3: {
            KoJvmCat1ValueUnion* l = lv + ((op - LLOAD_0) & 3);
            sp[1] = l[0]; sp[2] = l[1]; TAG(sp + 1) = TAG(sp + 2) = 0; sp += 2;
            NEXT();
        }
        OP(ISTORE): case FSTORE: case ASTORE: { KoJvmCat1ValueUnion* l = lv + pc[0]; *l = *sp; TAG(l) = TAG(sp); --sp; pc += 1; NEXT(); }
        OP(LSTORE): case DSTORE: { KoJvmCat1ValueUnion* l = lv + pc[0]; l[0] = sp[-1]; l[1] = sp[0]; TAG(l) = TAG(l + 1) = 0; sp -= 2; pc += 1; NEXT(); }
        OP(ISTORE_0): case ISTORE_1: case ISTORE_2: case ISTORE_3: case FSTORE_0: case FSTORE_1: case FSTORE_2: case FSTORE_3:
        case ASTORE_0: case ASTORE_1: case ASTORE_2: case ASTORE_3: {
            KoJvmCat1ValueUnion* l = lv + ((op - ISTORE_0) & 3);
            *l = *sp; TAG(l) = TAG(sp); --sp;
            NEXT();
        }
        OP(LSTORE_0): case LSTORE_1: case LSTORE_2: case LSTORE_3: case DSTORE_0: case DSTORE_1: case DSTORE_2: case DSTORE_3: {
            KoJvmCat1ValueUnion* l = lv + ((op - LSTORE_0) & 3);
            l[0] = sp[-1]; l[1] = sp[0]; TAG(l) = TAG(l + 1) = 0; sp -= 2;
            NEXT();
        }
        // Byte arrays (booleans among them) have handlers of their own: the
        // tight loops over them dispatch straight to the code.
        OP(BALOAD): {
            const std::int32_t i = POP_I();
            KoJvmObjectRec* a = POP_R();
            if (!a)
                THROW_KNOWN(KO_K_NullPointerException);
            if (std::uint32_t(i) >= ko_jvm_length(a))
                THROW_KNOWN(KO_K_ArrayIndexOutOfBoundsException);
            PUSH_I(static_cast<std::int8_t>(ko_jvm_elements(a)[i]));
            NEXT();
        }
        OP(BASTORE): {
            const std::int32_t v = POP_I();
            const std::int32_t i = POP_I();
            KoJvmObjectRec* a = POP_R();
            if (!a)
                THROW_KNOWN(KO_K_NullPointerException);
            if (std::uint32_t(i) >= ko_jvm_length(a))
                THROW_KNOWN(KO_K_ArrayIndexOutOfBoundsException);
            ko_jvm_elements(a)[i] = static_cast<unsigned char>(v);
            NEXT();
        }
        OP(IALOAD): case LALOAD: case FALOAD: case DALOAD: case AALOAD: case CALOAD: case SALOAD: {
            std::int32_t i = POP_I();
            KoJvmObjectRec* a = POP_R();
            if (!a)
                THROW_KNOWN(KO_K_NullPointerException);
            if (std::uint32_t(i) >= ko_jvm_length(a))
                THROW_KNOWN(KO_K_ArrayIndexOutOfBoundsException);
            unsigned char* el = ko_jvm_elements(a);
            switch (op) {
            case IALOAD: case FALOAD: { std::int32_t v; std::memcpy(&v, el + 4 * i, 4); PUSH_I(v); break; }
            case AALOAD: { KoRef v; std::memcpy(&v, el + 4 * i, 4); PUSH_R(v); break; }
            case LALOAD: case DALOAD: { std::int64_t v; std::memcpy(&v, el + 8 * std::size_t(i), 8);
                if (op == LALOAD) PUSH_L(v); else { double d; std::memcpy(&d, &v, 8); PUSH_D(d); } break; }
            case CALOAD: { std::uint16_t v; std::memcpy(&v, el + 2 * i, 2); PUSH_I(v); break; }
            default: { std::int16_t v; std::memcpy(&v, el + 2 * i, 2); PUSH_I(v); break; }
            }
            NEXT();
        }
        OP(IASTORE): case FASTORE: case AASTORE: case CASTORE: case SASTORE: {
            KoJvmCat1ValueUnion v = *sp--;
            std::int32_t i = POP_I();
            KoJvmObjectRec* a = POP_R();
            if (!a)
                THROW_KNOWN(KO_K_NullPointerException);
            if (std::uint32_t(i) >= ko_jvm_length(a))
                THROW_KNOWN(KO_K_ArrayIndexOutOfBoundsException);
            unsigned char* el = ko_jvm_elements(a);
            switch (op) {
            case IASTORE: case FASTORE: std::memcpy(el + 4 * i, &v, 4); break;
            case AASTORE: {
                KoJvmObjectRec* o = ko_obj(v.ref);
                if (o) {
                    KoJvmClassRec* ec = ko_cls(ko_jvm_class(a)->element_class);
                    if (ec && !ko_jvm_is_assignable(vm, ec, ko_jvm_class(o)))
                        THROW_KNOWN(KO_K_ArrayStoreException);
                }
                // Through the write barrier: the array may be older than o.
                ko_jvm_store_ref(vm, a, reinterpret_cast<KoRef*>(el) + i, o);
                break;
            }
            default: { std::uint16_t s = static_cast<std::uint16_t>(v.i); std::memcpy(el + 2 * i, &s, 2); break; }
            }
            NEXT();
        }
        OP(LASTORE): case DASTORE: {
            KoJvmCat1ValueUnion v[2] = {sp[-1], sp[0]};
            sp -= 2;
            std::int32_t i = POP_I();
            KoJvmObjectRec* a = POP_R();
            if (!a)
                THROW_KNOWN(KO_K_NullPointerException);
            if (std::uint32_t(i) >= ko_jvm_length(a))
                THROW_KNOWN(KO_K_ArrayIndexOutOfBoundsException);
            unsigned char* el = ko_jvm_elements(a) + 8 * std::size_t(i);
            if (op == LASTORE) {
                std::int64_t l = GET_L(v);
                std::memcpy(el, &l, 8);
            } else {
                std::memcpy(el, v, 8);
            }
            NEXT();
        }
        OP(POP): --sp; NEXT();
        OP(POP2): sp -= 2; NEXT();
        OP(DUP): sp[1] = sp[0]; TAG(sp + 1) = TAG(sp); ++sp; NEXT();
        OP(DUP_X1): {
            KoJvmCat1ValueUnion a = sp[0], b = sp[-1];
            std::uint8_t ta = TAG(sp), tb = TAG(sp - 1);
            sp[-1] = a; TAG(sp - 1) = ta; sp[0] = b; TAG(sp) = tb; sp[1] = a; TAG(sp + 1) = ta; ++sp;
            NEXT();
        }
        OP(DUP_X2): {
            KoJvmCat1ValueUnion a = sp[0], b = sp[-1], c = sp[-2];
            std::uint8_t ta = TAG(sp), tb = TAG(sp - 1), tc = TAG(sp - 2);
            sp[-2] = a; TAG(sp - 2) = ta; sp[-1] = c; TAG(sp - 1) = tc; sp[0] = b; TAG(sp) = tb; sp[1] = a; TAG(sp + 1) = ta; ++sp;
            NEXT();
        }
        OP(DUP2): sp[1] = sp[-1]; sp[2] = sp[0]; TAG(sp + 1) = TAG(sp - 1); TAG(sp + 2) = TAG(sp); sp += 2; NEXT();
        OP(DUP2_X1): {
            KoJvmCat1ValueUnion a = sp[0], b = sp[-1], c = sp[-2];
            std::uint8_t ta = TAG(sp), tb = TAG(sp - 1), tc = TAG(sp - 2);
            sp[-2] = b; TAG(sp - 2) = tb; sp[-1] = a; TAG(sp - 1) = ta; sp[0] = c; TAG(sp) = tc;
            sp[1] = b; TAG(sp + 1) = tb; sp[2] = a; TAG(sp + 2) = ta; sp += 2;
            NEXT();
        }
        OP(DUP2_X2): {
            KoJvmCat1ValueUnion a = sp[0], b = sp[-1], c = sp[-2], d = sp[-3];
            std::uint8_t ta = TAG(sp), tb = TAG(sp - 1), tc = TAG(sp - 2), td = TAG(sp - 3);
            sp[-3] = b; TAG(sp - 3) = tb; sp[-2] = a; TAG(sp - 2) = ta; sp[-1] = d; TAG(sp - 1) = td; sp[0] = c; TAG(sp) = tc;
            sp[1] = b; TAG(sp + 1) = tb; sp[2] = a; TAG(sp + 2) = ta; sp += 2;
            NEXT();
        }
        OP(SWAP): {
            KoJvmCat1ValueUnion a = sp[0];
            std::uint8_t ta = TAG(sp);
            sp[0] = sp[-1]; TAG(sp) = TAG(sp - 1); sp[-1] = a; TAG(sp - 1) = ta;
            NEXT();
        }
        OP(IADD): sp[-1].i = std::int32_t(std::uint32_t(sp[-1].i) + std::uint32_t(sp[0].i)); --sp; NEXT();
        OP(ISUB): sp[-1].i = std::int32_t(std::uint32_t(sp[-1].i) - std::uint32_t(sp[0].i)); --sp; NEXT();
        OP(IMUL): sp[-1].i = std::int32_t(std::uint32_t(sp[-1].i) * std::uint32_t(sp[0].i)); --sp; NEXT();
        OP(IDIV): case IREM: {
            std::int32_t b = POP_I(), a = POP_I();
            if (b == 0)
                THROW_KNOWN(KO_K_ArithmeticException);
            if (b == -1)
                PUSH_I(op == IDIV ? std::int32_t(0u - std::uint32_t(a)) : 0);
            else
                PUSH_I(op == IDIV ? a / b : a % b);
            NEXT();
        }
        OP(INEG): sp[0].i = std::int32_t(0u - std::uint32_t(sp[0].i)); NEXT();
        OP(ISHL): sp[-1].i = std::int32_t(std::uint32_t(sp[-1].i) << (sp[0].i & 31)); --sp; NEXT();
        OP(ISHR): sp[-1].i = sp[-1].i >> (sp[0].i & 31); --sp; NEXT();
        OP(IUSHR): sp[-1].i = std::int32_t(std::uint32_t(sp[-1].i) >> (sp[0].i & 31)); --sp; NEXT();
        OP(IAND): sp[-1].i &= sp[0].i; --sp; NEXT();
        OP(IOR): sp[-1].i |= sp[0].i; --sp; NEXT();
        OP(IXOR): sp[-1].i ^= sp[0].i; --sp; NEXT();
        OP(LADD): case LSUB: case LMUL: case LDIV: case LREM: case LAND: case LOR: case LXOR: {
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
                    THROW_KNOWN(KO_K_ArithmeticException);
                if (std::int64_t(b) == -1)
                    r = op == LDIV ? 0 - a : 0;
                else
                    r = std::uint64_t(op == LDIV ? std::int64_t(a) / std::int64_t(b) : std::int64_t(a) % std::int64_t(b));
            }
            PUSH_L(std::int64_t(r));
            NEXT();
        }
        OP(LNEG): { std::int64_t a = GET_L(sp - 1); sp -= 2; PUSH_L(std::int64_t(0 - std::uint64_t(a))); NEXT(); }
        OP(LSHL): case LSHR: case LUSHR: {
            int s = POP_I() & 63;
            std::int64_t a = GET_L(sp - 1);
            sp -= 2;
            if (op == LSHL) PUSH_L(std::int64_t(std::uint64_t(a) << s));
            else if (op == LSHR) PUSH_L(a >> s);
            else PUSH_L(std::int64_t(std::uint64_t(a) >> s));
            NEXT();
        }
        OP(FADD): sp[-1].f = sp[-1].f + sp[0].f; --sp; NEXT();
        OP(FSUB): sp[-1].f = sp[-1].f - sp[0].f; --sp; NEXT();
        OP(FMUL): sp[-1].f = sp[-1].f * sp[0].f; --sp; NEXT();
        OP(FDIV): sp[-1].f = sp[-1].f / sp[0].f; --sp; NEXT();
        OP(FREM): sp[-1].f = std::fmod(sp[-1].f, sp[0].f); --sp; NEXT();
        OP(FNEG): sp[0].f = -sp[0].f; NEXT();
        OP(DADD): case DSUB: case DMUL: case DDIV: case DREM: {
            double b, a;
            std::memcpy(&b, sp - 1, 8);
            std::memcpy(&a, sp - 3, 8);
            sp -= 4;
            double r = op == DADD ? a + b : op == DSUB ? a - b : op == DMUL ? a * b : op == DDIV ? a / b : std::fmod(a, b);
            PUSH_D(r);
            NEXT();
        }
        OP(DNEG): { double a; std::memcpy(&a, sp - 1, 8); a = -a; std::memcpy(sp - 1, &a, 8); NEXT(); }
        OP(IINC): lv[pc[0]].i = std::int32_t(std::uint32_t(lv[pc[0]].i) + std::uint32_t(std::int8_t(pc[1]))); TAG(lv + pc[0]) = 0; pc += 2; NEXT();
        OP(I2L): { std::int32_t a = POP_I(); PUSH_L(a); NEXT(); }
        OP(I2F): sp[0].f = static_cast<float>(sp[0].i); NEXT();
        OP(I2D): { std::int32_t a = POP_I(); PUSH_D(a); NEXT(); }
        OP(L2I): { std::int64_t a = GET_L(sp - 1); sp -= 2; PUSH_I(static_cast<std::int32_t>(a)); NEXT(); }
        OP(L2F): { std::int64_t a = GET_L(sp - 1); sp -= 2; PUSH_F(static_cast<float>(a)); NEXT(); }
        OP(L2D): { std::int64_t a = GET_L(sp - 1); sp -= 2; PUSH_D(static_cast<double>(a)); NEXT(); }
        OP(F2I): sp[0].i = ko_jvm_f2i(sp[0].f); NEXT();
        OP(F2L): { float a = POP_F(); PUSH_L(ko_jvm_f2l(a)); NEXT(); }
        OP(F2D): { float a = POP_F(); PUSH_D(a); NEXT(); }
        OP(D2I): { double a; std::memcpy(&a, sp - 1, 8); sp -= 2; PUSH_I(ko_jvm_f2i(a)); NEXT(); }
        OP(D2L): { double a; std::memcpy(&a, sp - 1, 8); sp -= 2; PUSH_L(ko_jvm_f2l(a)); NEXT(); }
        OP(D2F): { double a; std::memcpy(&a, sp - 1, 8); sp -= 2; PUSH_F(static_cast<float>(a)); NEXT(); }
        OP(I2B): sp[0].i = static_cast<std::int8_t>(sp[0].i); NEXT();
        OP(I2C): sp[0].i = static_cast<std::uint16_t>(sp[0].i); NEXT();
        OP(I2S): sp[0].i = static_cast<std::int16_t>(sp[0].i); NEXT();
        OP(LCMP): {
            std::int64_t b = GET_L(sp - 1), a = GET_L(sp - 3);
            sp -= 4;
            PUSH_I(a < b ? -1 : a > b ? 1 : 0);
            NEXT();
        }
        OP(FCMPL): case FCMPG: { float b = POP_F(), a = POP_F(); PUSH_I(ko_jvm_fcmp(a, b, op == FCMPL ? -1 : 1)); NEXT(); }
        OP(DCMPL): case DCMPG: {
            double b, a;
            std::memcpy(&b, sp - 1, 8);
            std::memcpy(&a, sp - 3, 8);
            sp -= 4;
            PUSH_I(ko_jvm_fcmp(a, b, op == DCMPL ? -1 : 1));
            NEXT();
        }
        OP(IFEQ): case IFNE: case IFLT: case IFGE: case IFGT: case IFLE: {
            std::int32_t a = POP_I();
            bool take = op == IFEQ ? a == 0 : op == IFNE ? a != 0 : op == IFLT ? a < 0 : op == IFGE ? a >= 0 : op == IFGT ? a > 0 : a <= 0;
            pc = take ? op_pc + I16(0) : pc + 2;
            NEXT();
        }
        OP(IF_ICMPEQ): case IF_ICMPNE: {
            std::int32_t b = POP_I(), a = POP_I();
            pc = (a == b) == (op == IF_ICMPEQ) ? op_pc + I16(0) : pc + 2;
            NEXT();
        }
        // The loops' comparisons, one handler each.
#define KOJVM_IF_ICMP(name, cmp)                                     \
        OP(name): {                                                  \
            std::int32_t b = POP_I(), a = POP_I();                   \
            pc = a cmp b ? op_pc + I16(0) : pc + 2;                  \
            NEXT();                                                  \
        }
        KOJVM_IF_ICMP(IF_ICMPLT, <)
        KOJVM_IF_ICMP(IF_ICMPGE, >=)
        KOJVM_IF_ICMP(IF_ICMPGT, >)
        KOJVM_IF_ICMP(IF_ICMPLE, <=)
#undef KOJVM_IF_ICMP
        OP(IF_ACMPEQ): case IF_ACMPNE: {
            KoRef b = (sp--)->ref, a = (sp--)->ref;
            pc = ((a == b) == (op == IF_ACMPEQ)) ? op_pc + I16(0) : pc + 2;
            NEXT();
        }
        OP(IFNULL): case IFNONNULL: {
            KoRef a = (sp--)->ref;
            pc = ((a == 0) == (op == IFNULL)) ? op_pc + I16(0) : pc + 2;
            NEXT();
        }
        OP(GOTO): pc = op_pc + I16(0); NEXT();
        OP(GOTO_W): pc = op_pc + I32(0); NEXT();
        // Return addresses of jsr/ret are code offsets (ints, tag 0), so a
        // collection never takes them for references.
        OP(JSR): case JSR_W: {
            const std::uint8_t* next = pc + (op == JSR ? 2 : 4);
            PUSH_I(static_cast<std::int32_t>(next - code));
            pc = op_pc + (op == JSR ? I16(0) : I32(0));
            NEXT();
        }
        OP(RET): pc = code + lv[pc[0]].i; NEXT();
        OP(TABLESWITCH): pc = op_pc + tableswitch_offset(switch_operands(code, op_pc), POP_I()); NEXT();
        OP(LOOKUPSWITCH): pc = op_pc + lookupswitch_offset(switch_operands(code, op_pc), POP_I()); NEXT();
        OP(IRETURN): case LRETURN: case FRETURN: case DRETURN: case ARETURN: case RETURN: {
            // The result is copied out before the frame goes: the caller's
            // operand stack continues where the callee's locals began.
            int n = method->return_slots;
            KoJvmCat1ValueUnion r[2] = {sp[n == 2 ? -1 : 0], sp[0]};
            std::uint8_t rt = op == ARETURN ? 1 : 0;
            if (method->access & KO_ACC_SYNCHRONIZED)
                ko_jvm_release_method_monitor(t, method, lv);
            KoJvmCat1ValueUnion* caller = ko_ptr<KoJvmCat1ValueUnion>(frame[0].ref);
            sp = lv - 1;
            if (!caller) {
                t->result[0] = r[0];
                t->result[1] = r[1];
                frame = nullptr;
                pc = nullptr;
                SAVE();
                return 3;
            }
            pc = ko_ptr<const std::uint8_t>(frame[1].ref);
            frame = caller;
            LOAD_FRAME();
            for (int i = 0; i < n; ++i) {
                *++sp = r[i];
                TAG(sp) = rt;
            }
            NEXT();
        }
        OP(GETSTATIC): case PUTSTATIC: case GETFIELD: case PUTFIELD: {
            KoJvmConst& e = pool[U16(0)];
            if (!e.resolved) {
                KoJvmSymbol* cs = ko_sym(e.u.mem.class_name);
                LINKED_CLASS_OR_REQUEST(c, cs);
                SAVE();
                if (KoJvmObjectRec* x = ko_jvm_resolve_field_entry(vm, c, e))
                    THROW(x);
            }
            KoJvmFieldRec* f = ko_ptr<KoJvmFieldRec>(e.u.mem.rec);
            char letter = ko_sym_bytes(ko_sym(f->desc))[0];
            unsigned char* p;
            KoJvmObjectRec* holder = nullptr;
            bool is_static = f->access & KO_ACC_STATIC;
            if (op == GETSTATIC || op == PUTSTATIC) {
                if (!is_static)
                    THROW_KNOWN(KO_K_IncompatibleClassChangeError);
                KoJvmClassRec* fc = ko_cls(f->clazz);
                if (!ko_jvm_initialised_for(fc, t)) {
                    if (fc->state == KO_JVM_CLASS_ERRONEOUS)
                        THROW_KNOWN(KO_K_NoClassDefFoundError);
                    REQUEST(ko_jvm_class_name(fc), 1);
                }
                p = ko_ptr<unsigned char>(fc->statics) + f->offset;
            } else {
                if (is_static)
                    THROW_KNOWN(KO_K_IncompatibleClassChangeError);
                int w = letter == 'J' || letter == 'D' ? 2 : 1;
                KoJvmObjectRec* o = ko_obj(op == GETFIELD ? sp[0].ref : sp[-w].ref);
                if (!o)
                    THROW_KNOWN(KO_K_NullPointerException);
                if (ko_jvm_class(o)->vm_flags & KO_JVM_CLASS_F_ARRAY)
                    THROW_KNOWN(KO_K_IncompatibleClassChangeError);
                p = reinterpret_cast<unsigned char*>(o) + f->offset;
                holder = o;
                if (op == GETFIELD)
                    --sp;
            }
            if (op == GETSTATIC || op == GETFIELD) {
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
            } else {
                switch (letter) {
                case 'Z': case 'B': *p = static_cast<unsigned char>(sp[0].i); --sp; break;
                case 'C': case 'S': { std::uint16_t v = static_cast<std::uint16_t>(sp[0].i); std::memcpy(p, &v, 2); --sp; break; }
                case 'J': { std::int64_t v = GET_L(sp - 1); std::memcpy(p, &v, 8); sp -= 2; break; }
                case 'D': std::memcpy(p, sp - 1, 8); sp -= 2; break;
                case 'L': case '[': {
                    KoRef v = sp[0].ref;
                    std::memcpy(p, &v, 4);
                    --sp;
                    // Write barrier: an older holder that now refers to a
                    // younger object goes into the remembered set (statics
                    // are roots of their own).
                    if (v && holder) {
                        KoJvmObjectRec* target = reinterpret_cast<KoJvmObjectRec*>(abase + v);
                        if (target->generation < holder->generation)
                            ko_jvm_remember(vm, holder, target);
                    }
                    break;
                }
                default: std::memcpy(p, sp, 4); --sp; break;
                }
                if (op == PUTFIELD)
                    --sp;
            }
            pc += 2;
            NEXT();
        }
        OP(INVOKEVIRTUAL): case INVOKESPECIAL: case INVOKESTATIC: case INVOKEINTERFACE: {
            KoJvmConst& e = pool[U16(0)];
            if (!e.resolved) {
                KoJvmSymbol* cs = ko_sym(e.u.mem.class_name);
                LINKED_CLASS_OR_REQUEST(c, cs);
                SAVE();
                if (KoJvmObjectRec* x = ko_jvm_resolve_method_entry(vm, c, e, op == INVOKEINTERFACE))
                    THROW(x);
            }
            KoJvmMethodRec* m = ko_meth(e.u.mem.rec);
            KoJvmCat1ValueUnion* args = sp - m->arg_slots + 1;
            if (op == INVOKESTATIC) {
                if (!(m->access & KO_ACC_STATIC))
                    THROW_KNOWN(KO_K_IncompatibleClassChangeError);
                KoJvmClassRec* mc = ko_cls(m->clazz);
                if (!ko_jvm_initialised_for(mc, t)) {
                    if (mc->state == KO_JVM_CLASS_ERRONEOUS)
                        THROW_KNOWN(KO_K_NoClassDefFoundError);
                    REQUEST(ko_jvm_class_name(mc), 1);
                }
            } else {
                --args;
                if (m->access & KO_ACC_STATIC)
                    THROW_KNOWN(KO_K_IncompatibleClassChangeError);
                KoJvmObjectRec* recv = ko_obj(args->ref);
                if (!recv)
                    THROW_KNOWN(KO_K_NullPointerException);
                if (op == INVOKESPECIAL) {
                    // A super call from an ACC_SUPER class binds to the
                    // nearest superclass's method, not the resolved one.
                    KoJvmClassRec* mc = ko_cls(m->clazz);
                    if ((clazz->access & KO_ACC_SUPER) && ko_sym(m->name) != vm->s_init && mc != clazz &&
                        ko_jvm_is_subclass(vm, clazz, mc)) {
                        KoJvmClassRec* s = ko_jvm_superclass(clazz);
                        KoJvmMethodRec* found = s ? ko_jvm_lookup_method(vm, s, ko_sym(m->name), ko_sym(m->desc), false) : nullptr;
                        if (!found) {
                            SAVE();
                            THROW(ko_jvm_resolve_method(vm, s ? s : clazz, ko_sym(m->name), ko_sym(m->desc), false, &found));
                        }
                        m = found;
                    }
                } else {
                    // Virtual dispatch: looked up in the receiver's class
                    // unless the method cannot be overridden.
                    KoJvmClassRec* rc = ko_jvm_class(recv);
                    if (rc != ko_cls(m->clazz) && !(m->access & (KO_ACC_PRIVATE | KO_ACC_FINAL))) {
                        KoJvmMethodRec* found = ko_jvm_lookup_method(vm, rc, ko_sym(m->name), ko_sym(m->desc), true);
                        if (!found) {
                            SAVE();
                            THROW(ko_jvm_resolve_method(vm, rc, ko_sym(m->name), ko_sym(m->desc), true, &found));
                        }
                        m = found;
                    }
                }
            }
            const std::uint8_t* ret = pc + (op == INVOKEINTERFACE ? 4 : 2);
            if (m->access & KO_ACC_ABSTRACT)
                THROW_KNOWN(KO_K_AbstractMethodError);
            if (vm->trace_calls)
                ko_jvm_trace_call(vm, m);
            if (m->access & KO_ACC_SYNCHRONIZED) {
                SAVE();
                KoJvmCallStep step = ko_jvm_enter_synchronized(vm, t, m, args, &exc);
                if (step == KO_JVM_CALL_EXCEPTION)
                    goto dispatch_exception;
                if (step == KO_JVM_CALL_YIELD) {
                    // Runs the call again once the monitor is handed over.
                    pc = op_pc;
                    SAVE();
                    return 1;
                }
            }
            if (m->access & KO_ACC_NATIVE) {
                pc = ret;
                SAVE();
                KoJvmCallStep step = ko_jvm_call_native(vm, t, m, args, &exc);
                if (step == KO_JVM_CALL_YIELD)
                    return 1;
                sp = t->sp;
                if (step == KO_JVM_CALL_EXCEPTION)
                    goto dispatch_exception;
                if (t->frame != frame) {
                    frame = t->frame;
                    pc = t->pc;
                    LOAD_FRAME();
                }
                break;
            }
            // A bytecode method: its arguments become its first locals, the
            // other locals follow (tag 0 until stored), then the frame header
            // and the operand stack (see kojvm_internal.h). The limit check
            // covers the header and the whole operand stack at once.
            int own = m->arg_slots + ((m->access & KO_ACC_STATIC) ? 0 : 1);
            int extra = m->max_locals - own;
            if (sp + extra + 3 + m->max_stack + 1 >= t->stack_limit)
                THROW_KNOWN(KO_K_StackOverflowError);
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
            LOAD_FRAME();
            pc = code;
            NEXT();
        }
        OP(NEW): {
            KoJvmSymbol* s = ko_sym(pool[U16(0)].u.cls.name);
            KoJvmClassRec* c = ko_cls(s->clazz);
            if (!c || !ko_jvm_initialised_for(c, t)) {
                if (c && c->state == KO_JVM_CLASS_ERRONEOUS)
                    THROW_KNOWN(KO_K_NoClassDefFoundError);
                REQUEST(s, 1);
            }
            if (c->access & (KO_ACC_INTERFACE | KO_ACC_ABSTRACT))
                THROW_KNOWN(KO_K_InstantiationError);
            SAVE();
            ko_jvm_safepoint(vm, c->instance_size);
            KoJvmObjectRec* o = ko_jvm_new_object(vm, c);
            if (!o)
                THROW(vm->oom);
            // A throwable's trace starts at the method that made it.
            if (vm->known[KO_K_Throwable] && ko_jvm_is_subclass(vm, c, vm->known[KO_K_Throwable]))
                ko_jvm_fill_stack_trace(vm, t, o);
            PUSH_R(ko_ref(o));
            pc += 2;
            NEXT();
        }
        OP(NEWARRAY): {
            std::int32_t n = POP_I();
            if (n < 0)
                THROW_KNOWN(KO_K_NegativeArraySizeException);
            SAVE();
            KoJvmClassRec* ac = ko_jvm_newarray_class(vm, pc[0]);
            ko_jvm_safepoint(vm, ko_jvm_array_bytes(vm, ac, n));
            KoJvmObjectRec* a = ko_jvm_new_array(vm, ac, n);
            if (!a)
                THROW(vm->oom);
            PUSH_R(ko_ref(a));
            pc += 1;
            NEXT();
        }
        OP(ANEWARRAY): {
            KoJvmSymbol* s = ko_sym(pool[U16(0)].u.cls.name);
            LINKED_CLASS_OR_REQUEST(c, s);
            std::int32_t n = sp[0].i;
            if (n < 0)
                THROW_KNOWN(KO_K_NegativeArraySizeException);
            SAVE();
            KoJvmObjectRec* a = ko_jvm_interp_new_reference_array(vm, c, n);
            if (!a)
                THROW(vm->oom);
            sp[0].ref = ko_ref(a);
            TAG(sp) = 1;
            pc += 2;
            NEXT();
        }
        OP(MULTIANEWARRAY): {
            KoJvmSymbol* s = ko_sym(pool[U16(0)].u.cls.name);
            LINKED_CLASS_OR_REQUEST(c, s);
            int dims = pc[2];
            SAVE();
            KoJvmObjectRec* x = nullptr;
            KoJvmObjectRec* a = ko_jvm_interp_new_multi_array(vm, t, c, dims, &x);
            sp = t->sp;
            if (x)
                THROW(x);
            PUSH_R(ko_ref(a));
            pc += 3;
            NEXT();
        }
        OP(ARRAYLENGTH): {
            KoJvmObjectRec* a = ko_obj(sp[0].ref);
            if (!a)
                THROW_KNOWN(KO_K_NullPointerException);
            sp[0].i = static_cast<std::int32_t>(ko_jvm_length(a));
            TAG(sp) = 0;
            NEXT();
        }
        OP(ATHROW): {
            KoJvmObjectRec* o = ko_obj(sp[0].ref);
            if (!o)
                THROW_KNOWN(KO_K_NullPointerException);
            THROW(o);
        }
        OP(CHECKCAST): case INSTANCEOF: {
            KoJvmSymbol* s = ko_sym(pool[U16(0)].u.cls.name);
            KoJvmClassRec* c = ko_cls(s->clazz);
            if (!c || c->state == KO_JVM_CLASS_LOADED)
                REQUEST(s, 0);
            KoJvmObjectRec* o = ko_obj(sp[0].ref);
            if (op == CHECKCAST) {
                if (o && !ko_jvm_is_assignable(vm, c, ko_jvm_class(o)))
                    THROW_KNOWN(KO_K_ClassCastException);
            } else {
                sp[0].i = o && ko_jvm_is_assignable(vm, c, ko_jvm_class(o)) ? 1 : 0;
                TAG(sp) = 0;
            }
            pc += 2;
            NEXT();
        }
        OP(MONITORENTER): {
            KoJvmObjectRec* o = ko_obj(sp[0].ref);
            if (!o)
                THROW_KNOWN(KO_K_NullPointerException);
            --sp;
            if (!ko_jvm_monitor_enter(t, o))
                THROW_KNOWN(KO_K_InternalError);
            if (o->monitor_owner != ko_ref(t)) {
                SAVE();
                return 1;
            }
            NEXT();
        }
        OP(MONITOREXIT): {
            KoJvmObjectRec* o = ko_obj(sp[0].ref);
            if (!o)
                THROW_KNOWN(KO_K_NullPointerException);
            if (o->monitor_owner != ko_ref(t))
                THROW_KNOWN(KO_K_IllegalMonitorStateException);
            --sp;
            SAVE();
            if (!ko_jvm_monitor_exit(t, o))
                ko_jvm_fatal_unlock();
            NEXT();
        }
        OP(WIDE): pc = ko_jvm_interp_wide(t, pc, code, lv, sp); NEXT();
        OP(BREAKPOINT):
            t->saved_instruction = BREAKPOINT;
            t->flags |= KO_JVM_THREAD_F_BREAKPOINT;
            THROW(ko_jvm_throw_by_name(vm, nullptr, "java/lang/InternalError", "no debugger"));
        default: op_default:
            // Unassigned codes are passed over without using the budget.
            goto dispatch;
        }
        // Handlers that break out of the switch go on from here.
        NEXT();
    slice_end:
        // Inline for the common case: nothing asked for, no other thread
        // ready, and the same thread goes on with a new slice.
        if (vm->gc_wanted || vm->instruction_limited || vm->slice_us) {
            SAVE();
            if (int r = ko_jvm_end_slice(vm, t); r >= 0)
                return r;
        } else if (ko_jvm_slice_over(vm, t)) {
            SAVE();
            return 0;
        }
        budget = kKoJvmSlice;
        goto dispatch;
    dispatch:
        op_pc = pc;
        op = *pc++;
        goto *tbl[op];

    dispatch_exception:
        SAVE();
        if (!ko_jvm_unwind(vm, t, exc, op_pc))
            return 3;
        sp = t->sp;
        frame = t->frame;
        pc = t->pc;
        LOAD_FRAME();
        NEXT();
    }
}
