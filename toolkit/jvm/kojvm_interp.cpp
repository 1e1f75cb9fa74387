// The bytecode interpreter: one slice of one thread. The loop dispatches
// every instruction and keeps the hot ones (locals, int arithmetic,
// branches, byte arrays); the other groups are functions of
// kojvm_interp_ops.h, kojvm_interp_calls.h and kojvm_interp_objects.h,
// inlined into it. The frame layout and the cold paths are declared in
// kojvm_internal.h.
#include "toolkit/jvm/kojvm_interp_calls.h"
#include "toolkit/jvm/kojvm_interp_objects.h"
#include "toolkit/jvm/kojvm_interp_ops.h"

#include "toolkit/jvm/kojvm_internal.h"

#include "common/container/xr_bytes.h"
#include "lib/unicode/kounicode.h"
#include "toolkit/jvm/kojvm_classfile.h"

#include <climits>
#include <cmath>

using namespace kojvm_classfile;

// Threaded dispatch: every instruction jumps through the table of
// ko_jvm_interpret to the next one's code; the switch only gives the code its
// structure. Entry i is the label of the handler that serves code i (the
// HANDLER column of KOJVM_OPCODES), then the interpreter's own (kKoJvmLocalAdd,
// kKoJvmLocalCompare); the codes past them are passed over.
#define KOJVM_OPCODE_LABEL(name, code, text, handler) &&op_##handler,
#define KOJVM_UNASSIGNED_1 &&op_default,
#define KOJVM_UNASSIGNED_4 KOJVM_UNASSIGNED_1 KOJVM_UNASSIGNED_1 KOJVM_UNASSIGNED_1 KOJVM_UNASSIGNED_1
#define KOJVM_UNASSIGNED_16 KOJVM_UNASSIGNED_4 KOJVM_UNASSIGNED_4 KOJVM_UNASSIGNED_4 KOJVM_UNASSIGNED_4
#define KOJVM_UNASSIGNED_51 KOJVM_UNASSIGNED_16 KOJVM_UNASSIGNED_16 KOJVM_UNASSIGNED_16 KOJVM_UNASSIGNED_1 \
    KOJVM_UNASSIGNED_1 KOJVM_UNASSIGNED_1

// The registers live in locals while the loop runs and go back to t (SAVE)
// before anything that may collect, block, throw or return: the collector
// and the scheduler only see t's copy.
#define SAVE() (t->sp = sp, t->frame = frame, t->pc = pc)
// A handler's entry: pc comes from op_pc there, so that pc and op_pc are not
// both carried from one instruction to the next.
#define OP(name) case name: op_##name: pc = op_pc + 1;
// The entry of a handler that serves the codes of the case labels behind it too.
#define OPS(name) OP(name) [[fallthrough]];
// Jumps to the next instruction's handler.
#define DISPATCH() do { op_pc = pc; op = *pc; goto *tbl[op]; } while (0)
// Counts the slice's budget down (its end looks at the other threads) and
// jumps to the next instruction's handler.
#define NEXT() do { if (__builtin_expect(--budget <= 0, 0)) goto slice_end; DISPATCH(); } while (0)
// Leaves the instruction with exception e, at op_pc; the handler search
// starts in this frame.
#define THROW(e) do { exc = (e); goto dispatch_exception; } while (0)
#define THROW_KNOWN(k) THROW(ko_jvm_new_known(vm, (k)))
// A conditional branch on two ints with the comparison cmp.
#define KOJVM_IF_ICMP(name, cmp)                                     \
        OP(name) {                                                  \
            std::int32_t b = POP_I(), a = POP_I();                   \
            pc = a cmp b ? op_pc + I16(0) : pc + 2;                  \
            NEXT();                                          \
        }
// Reloads the cached values of the frame in 'frame' after a call or return.
#define LOAD_FRAME() do { method = ko_meth(frame[2].ref); clazz = ko_cls(method->clazz); pool = ko_pool(clazz); \
        lv = frame - method->max_locals; code = ko_ptr<const std::uint8_t>(method->code); } while (0)
// Runs an instruction function and goes on as it ends (KoJvmOpEnd); a class
// request leaves with 4, the instruction at op_pc to run again.
#define STEP(call)                                                                \
    do {                                                                          \
        const int end_ = (call);                                                  \
        if (end_ != KO_JVM_OP_NEXT) {                                             \
            if (end_ == KO_JVM_OP_CALL) {                                         \
                LOAD_FRAME();                                                     \
                pc = code;                                                        \
                NEXT();                                                   \
            }                                                                     \
            if (end_ == KO_JVM_OP_FRAME) {                                        \
                LOAD_FRAME();                                                     \
                NEXT();                                                   \
            }                                                                     \
            if (end_ == KO_JVM_OP_THROW)                                          \
                goto dispatch_exception;                                          \
            if (end_ == KO_JVM_OP_REQUEST) {                                      \
                pc = op_pc;                                                       \
                SAVE();                                                           \
                return 4;                                                         \
            }                                                                     \
            return end_ == KO_JVM_OP_BLOCK ? 1 : 3;                               \
        }                                                                         \
    } while (0)

int ko_jvm_interpret(KoJvmRec* vm, KoJvmThread* t)
{
    static void* const tbl[] = {KOJVM_OPCODES(KOJVM_OPCODE_LABEL) &&op_local_add, &&op_local_compare,
                                KOJVM_UNASSIGNED_51};
    static_assert(kKoJvmLocalAdd == BREAKPOINT + 1 && kKoJvmLocalCompare == kKoJvmLocalAdd + 1,
                  "the interpreter's own codes follow the class file's");
    static_assert(sizeof tbl / sizeof tbl[0] == 256, "one dispatch entry per byte value");
    // The distance from a slot to its tag (TAG).
    const std::uintptr_t tagb = reinterpret_cast<std::uintptr_t>(t->tag_base) -
                                reinterpret_cast<std::uintptr_t>(t->stack_base);
    KoJvmCat1ValueUnion* sp = t->sp;
    KoJvmCat1ValueUnion* frame = t->frame;
    const std::uint8_t* pc = t->pc;
    KoJvmMethodRec* method = ko_meth(frame[2].ref);
    KoJvmClassRec* clazz = ko_cls(method->clazz);
    KoJvmConst* pool = ko_pool(clazz);
    // lv (read by every load and store of a local) would share the stack
    // frame with the spilled values: on x86-64 it has a register of its own.
#if defined(__x86_64__)
    register KoJvmCat1ValueUnion* lv asm("r14") = frame - method->max_locals;
#else
    KoJvmCat1ValueUnion* lv = frame - method->max_locals;
#endif
    const std::uint8_t* code = ko_ptr<const std::uint8_t>(method->code);
    // op_pc: the running instruction (branch offsets and exception ranges
    // count from it); pc moves over its operands (from op_pc + 1, see OP).
    const std::uint8_t* op_pc = pc;
    KoJvmObjectRec* exc = nullptr;
    // Instructions left in this slice; NEXT counts down and ends the slice.
    int budget = kKoJvmSlice;
    std::uint8_t op;
    // Tag stores alias everything; a local copy of the arena base stays in a register.
    unsigned char* const abase = ko_jvm_arena_base;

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
        goto *tbl[op];
    }
    goto dispatch;

    for (;;) {
        switch (op) {
        OP(NOP) NEXT();
        OP(ACONST_NULL) PUSH_R(0); NEXT();
        OPS(ICONST_M1) case ICONST_0: case ICONST_1: case ICONST_2: case ICONST_3: case ICONST_4: case ICONST_5:
            PUSH_I(op - ICONST_0);
            break;
        OPS(LCONST_0) case LCONST_1: PUSH_L(op - LCONST_0); NEXT();
        OPS(FCONST_0) case FCONST_1: case FCONST_2: PUSH_F(static_cast<float>(op - FCONST_0)); NEXT();
        OPS(DCONST_0) case DCONST_1: PUSH_D(op - DCONST_0); NEXT();
        OP(BIPUSH) PUSH_I(static_cast<std::int8_t>(pc[0])); pc += 1; NEXT();
        OP(SIPUSH) PUSH_I(I16(0)); pc += 2; NEXT();
        OPS(LDC) case LDC_W: case LDC2_W: STEP(ko_jvm_op_ldc(vm, t, op, clazz, pool, frame, pc, sp, tagb, exc)); NEXT();
        OPS(ILOAD) case FLOAD: case ALOAD: { KoJvmCat1ValueUnion* l = lv + pc[0]; *++sp = *l; TAG(sp) = TAG(l); pc += 1; NEXT(); }
        OPS(LLOAD) case DLOAD: { KoJvmCat1ValueUnion* l = lv + pc[0]; sp[1] = l[0]; sp[2] = l[1]; TAG(sp + 1) = TAG(sp + 2) = 0; sp += 2; pc += 1; NEXT(); }
        // Loads and stores of locals 0 to 3, a handler for each local.
#define KOJVM_LOAD_N(n) \
        OPS(ILOAD_##n) case FLOAD_##n: case ALOAD_##n: { KoJvmCat1ValueUnion* l = lv + n; *++sp = *l; TAG(sp) = TAG(l); NEXT(); }
#define KOJVM_STORE_N(n) \
        OPS(ISTORE_##n) case FSTORE_##n: case ASTORE_##n: { KoJvmCat1ValueUnion* l = lv + n; *l = *sp; TAG(l) = TAG(sp); --sp; NEXT(); }
        KOJVM_LOAD_N(0)
        KOJVM_LOAD_N(1)
        KOJVM_LOAD_N(2)
        KOJVM_LOAD_N(3)
        OPS(LLOAD_0) case LLOAD_1: case LLOAD_2: case LLOAD_3: case DLOAD_0: case DLOAD_1: case DLOAD_2: case DLOAD_3: {
            KoJvmCat1ValueUnion* l = lv + ((op - LLOAD_0) & 3);
            sp[1] = l[0]; sp[2] = l[1]; TAG(sp + 1) = TAG(sp + 2) = 0; sp += 2;
            NEXT();
        }
        OPS(ISTORE) case FSTORE: case ASTORE: { KoJvmCat1ValueUnion* l = lv + pc[0]; *l = *sp; TAG(l) = TAG(sp); --sp; pc += 1; NEXT(); }
        OPS(LSTORE) case DSTORE: { KoJvmCat1ValueUnion* l = lv + pc[0]; l[0] = sp[-1]; l[1] = sp[0]; TAG(l) = TAG(l + 1) = 0; sp -= 2; pc += 1; NEXT(); }
        KOJVM_STORE_N(0)
        KOJVM_STORE_N(1)
        KOJVM_STORE_N(2)
        KOJVM_STORE_N(3)
        OPS(LSTORE_0) case LSTORE_1: case LSTORE_2: case LSTORE_3: case DSTORE_0: case DSTORE_1: case DSTORE_2: case DSTORE_3: {
            KoJvmCat1ValueUnion* l = lv + ((op - LSTORE_0) & 3);
            l[0] = sp[-1]; l[1] = sp[0]; TAG(l) = TAG(l + 1) = 0; sp -= 2;
            NEXT();
        }
        // Byte arrays (booleans among them) have handlers of their own: the
        // tight loops over them dispatch straight to the code.
        OP(BALOAD) {
            const std::int32_t i = POP_I();
            KoJvmObjectRec* a = POP_R();
            if (!a)
                THROW_KNOWN(KO_K_NullPointerException);
            if (std::uint32_t(i) >= ko_jvm_length(a))
                THROW_KNOWN(KO_K_ArrayIndexOutOfBoundsException);
            PUSH_I(static_cast<std::int8_t>(ko_jvm_narrow_elements(a)[i]));
            NEXT();
        }
        OP(BASTORE) {
            const std::int32_t v = POP_I();
            const std::int32_t i = POP_I();
            KoJvmObjectRec* a = POP_R();
            if (!a)
                THROW_KNOWN(KO_K_NullPointerException);
            if (std::uint32_t(i) >= ko_jvm_length(a))
                THROW_KNOWN(KO_K_ArrayIndexOutOfBoundsException);
            ko_jvm_narrow_elements(a)[i] = static_cast<unsigned char>(v);
            NEXT();
        }
        OPS(IALOAD) case LALOAD: case FALOAD: case DALOAD: case AALOAD: case CALOAD: case SALOAD:
            STEP(ko_jvm_op_array_load(vm, op, sp, tagb, abase, exc));
            NEXT();
        OPS(IASTORE) case FASTORE: case AASTORE: case CASTORE: case SASTORE:
            STEP(ko_jvm_op_array_store(vm, op, sp, abase, exc));
            NEXT();
        OPS(LASTORE) case DASTORE: STEP(ko_jvm_op_array_store2(vm, op, sp, abase, exc)); NEXT();
        OP(POP) --sp; NEXT();
        OP(POP2) sp -= 2; NEXT();
        OP(DUP) sp[1] = sp[0]; TAG(sp + 1) = TAG(sp); ++sp; NEXT();
        OP(DUP_X1) ko_jvm_op_dup_x1(sp, tagb); NEXT();
        OP(DUP_X2) ko_jvm_op_dup_x2(sp, tagb); NEXT();
        OP(DUP2) sp[1] = sp[-1]; sp[2] = sp[0]; TAG(sp + 1) = TAG(sp - 1); TAG(sp + 2) = TAG(sp); sp += 2; NEXT();
        OP(DUP2_X1) ko_jvm_op_dup2_x1(sp, tagb); NEXT();
        OP(DUP2_X2) ko_jvm_op_dup2_x2(sp, tagb); NEXT();
        OP(SWAP) ko_jvm_op_swap(sp, tagb); NEXT();
        OP(IADD) sp[-1].i = std::int32_t(std::uint32_t(sp[-1].i) + std::uint32_t(sp[0].i)); --sp; NEXT();
        OP(ISUB) sp[-1].i = std::int32_t(std::uint32_t(sp[-1].i) - std::uint32_t(sp[0].i)); --sp; NEXT();
        OP(IMUL) sp[-1].i = std::int32_t(std::uint32_t(sp[-1].i) * std::uint32_t(sp[0].i)); --sp; NEXT();
        OPS(IDIV) case IREM: {
            std::int32_t b = POP_I(), a = POP_I();
            if (b == 0)
                THROW_KNOWN(KO_K_ArithmeticException);
            if (b == -1)
                PUSH_I(op == IDIV ? std::int32_t(0u - std::uint32_t(a)) : 0);
            else
                PUSH_I(op == IDIV ? a / b : a % b);
            NEXT();
        }
        OP(INEG) sp[0].i = std::int32_t(0u - std::uint32_t(sp[0].i)); NEXT();
        OP(ISHL) sp[-1].i = std::int32_t(std::uint32_t(sp[-1].i) << (sp[0].i & 31)); --sp; NEXT();
        OP(ISHR) sp[-1].i = sp[-1].i >> (sp[0].i & 31); --sp; NEXT();
        OP(IUSHR) sp[-1].i = std::int32_t(std::uint32_t(sp[-1].i) >> (sp[0].i & 31)); --sp; NEXT();
        OP(IAND) sp[-1].i &= sp[0].i; --sp; NEXT();
        OP(IOR) sp[-1].i |= sp[0].i; --sp; NEXT();
        OP(IXOR) sp[-1].i ^= sp[0].i; --sp; NEXT();
        OPS(LADD) case LSUB: case LMUL: case LDIV: case LREM: case LAND: case LOR: case LXOR:
            STEP(ko_jvm_op_long_arith(vm, op, sp, tagb, exc));
            NEXT();
        OP(LNEG) { std::int64_t a = GET_L(sp - 1); sp -= 2; PUSH_L(std::int64_t(0 - std::uint64_t(a))); NEXT(); }
        OPS(LSHL) case LSHR: case LUSHR: ko_jvm_op_long_shift(op, sp, tagb); NEXT();
        OP(FADD) sp[-1].f = sp[-1].f + sp[0].f; --sp; NEXT();
        OP(FSUB) sp[-1].f = sp[-1].f - sp[0].f; --sp; NEXT();
        OP(FMUL) sp[-1].f = sp[-1].f * sp[0].f; --sp; NEXT();
        OP(FDIV) sp[-1].f = sp[-1].f / sp[0].f; --sp; NEXT();
        OP(FREM) sp[-1].f = std::fmod(sp[-1].f, sp[0].f); --sp; NEXT();
        OP(FNEG) sp[0].f = -sp[0].f; NEXT();
        OPS(DADD) case DSUB: case DMUL: case DDIV: case DREM: ko_jvm_op_double_arith(op, sp, tagb); NEXT();
        OP(DNEG) { double a; std::memcpy(&a, sp - 1, 8); a = -a; std::memcpy(sp - 1, &a, 8); NEXT(); }
        case kKoJvmLocalAdd: op_local_add: {
            // iload x; iload y; iadd; istore x: x keeps its tag, as the four leave it.
            // The four count as four instructions; with fewer left in the slice
            // the first runs alone (the others' bytes are unchanged).
            if (budget < 4)
                goto op_ILOAD;
            pc = op_pc + 1;
            KoJvmCat1ValueUnion* x = lv + pc[0];
            x->i = std::int32_t(std::uint32_t(x->i) + std::uint32_t(lv[pc[2]].i));
            pc += 6;
            budget -= 3;
            NEXT();
        }
        case kKoJvmLocalCompare: op_local_compare: {
            // iload x; iload y (or iload_n); if_icmp<cond>: three instructions
            // of the slice, as kKoJvmLocalAdd counts its four.
            if (budget < 3)
                goto op_ILOAD;
            const std::int32_t a = lv[op_pc[1]].i;
            const bool short_load = op_pc[2] != ILOAD;
            const std::int32_t b = lv[short_load ? op_pc[2] - ILOAD_0 : op_pc[3]].i;
            const std::uint8_t* branch = op_pc + (short_load ? 3 : 4);
            bool take;
            switch (branch[0]) {
            case IF_ICMPEQ: take = a == b; break;
            case IF_ICMPNE: take = a != b; break;
            case IF_ICMPLT: take = a < b; break;
            case IF_ICMPGE: take = a >= b; break;
            case IF_ICMPGT: take = a > b; break;
            default: take = a <= b; break;
            }
            pc = take ? branch + xr_bytes::get_i16_be(branch + 1) : branch + 3;
            budget -= 2;
            NEXT();
        }
        OP(IINC) lv[pc[0]].i = std::int32_t(std::uint32_t(lv[pc[0]].i) + std::uint32_t(std::int8_t(pc[1]))); TAG(lv + pc[0]) = 0; pc += 2; NEXT();
        OP(I2L) { std::int32_t a = POP_I(); PUSH_L(a); NEXT(); }
        OP(I2F) sp[0].f = static_cast<float>(sp[0].i); NEXT();
        OP(I2D) { std::int32_t a = POP_I(); PUSH_D(a); NEXT(); }
        OP(L2I) { std::int64_t a = GET_L(sp - 1); sp -= 2; PUSH_I(static_cast<std::int32_t>(a)); NEXT(); }
        OP(L2F) { std::int64_t a = GET_L(sp - 1); sp -= 2; PUSH_F(static_cast<float>(a)); NEXT(); }
        OP(L2D) { std::int64_t a = GET_L(sp - 1); sp -= 2; PUSH_D(static_cast<double>(a)); NEXT(); }
        OP(F2I) sp[0].i = ko_jvm_f2i(sp[0].f); NEXT();
        OP(F2L) { float a = POP_F(); PUSH_L(ko_jvm_f2l(a)); NEXT(); }
        OP(F2D) { float a = POP_F(); PUSH_D(a); NEXT(); }
        OP(D2I) { double a; std::memcpy(&a, sp - 1, 8); sp -= 2; PUSH_I(ko_jvm_f2i(a)); NEXT(); }
        OP(D2L) { double a; std::memcpy(&a, sp - 1, 8); sp -= 2; PUSH_L(ko_jvm_f2l(a)); NEXT(); }
        OP(D2F) { double a; std::memcpy(&a, sp - 1, 8); sp -= 2; PUSH_F(static_cast<float>(a)); NEXT(); }
        OP(I2B) sp[0].i = static_cast<std::int8_t>(sp[0].i); NEXT();
        OP(I2C) sp[0].i = static_cast<std::uint16_t>(sp[0].i); NEXT();
        OP(I2S) sp[0].i = static_cast<std::int16_t>(sp[0].i); NEXT();
        OP(LCMP) ko_jvm_op_lcmp(sp, tagb); NEXT();
        OPS(FCMPL) case FCMPG: { float b = POP_F(), a = POP_F(); PUSH_I(ko_jvm_fcmp(a, b, op == FCMPL ? -1 : 1)); NEXT(); }
        OPS(DCMPL) case DCMPG: ko_jvm_op_dcmp(op, sp, tagb); NEXT();
        OPS(IFEQ) case IFNE: case IFLT: case IFGE: case IFGT: case IFLE: {
            std::int32_t a = POP_I();
            bool take = op == IFEQ ? a == 0 : op == IFNE ? a != 0 : op == IFLT ? a < 0 : op == IFGE ? a >= 0 : op == IFGT ? a > 0 : a <= 0;
            pc = take ? op_pc + I16(0) : pc + 2;
            NEXT();
        }
        OPS(IF_ICMPEQ) case IF_ICMPNE: {
            std::int32_t b = POP_I(), a = POP_I();
            pc = (a == b) == (op == IF_ICMPEQ) ? op_pc + I16(0) : pc + 2;
            NEXT();
        }
        // The loops' comparisons, one handler each.
        KOJVM_IF_ICMP(IF_ICMPLT, <)
        KOJVM_IF_ICMP(IF_ICMPGE, >=)
        KOJVM_IF_ICMP(IF_ICMPGT, >)
        KOJVM_IF_ICMP(IF_ICMPLE, <=)
        OPS(IF_ACMPEQ) case IF_ACMPNE: {
            KoRef b = (sp--)->ref, a = (sp--)->ref;
            pc = ((a == b) == (op == IF_ACMPEQ)) ? op_pc + I16(0) : pc + 2;
            NEXT();
        }
        OPS(IFNULL) case IFNONNULL: {
            KoRef a = (sp--)->ref;
            pc = ((a == 0) == (op == IFNULL)) ? op_pc + I16(0) : pc + 2;
            NEXT();
        }
        OP(GOTO) pc = op_pc + I16(0); NEXT();
        OP(GOTO_W) pc = op_pc + I32(0); NEXT();
        OPS(JSR) case JSR_W: ko_jvm_op_jsr(op, op_pc, code, pc, sp, tagb); NEXT();
        OP(RET) pc = code + lv[pc[0]].i; NEXT();
        OP(TABLESWITCH) pc = op_pc + tableswitch_offset(switch_operands(code, op_pc), POP_I()); NEXT();
        OP(LOOKUPSWITCH) pc = op_pc + lookupswitch_offset(switch_operands(code, op_pc), POP_I()); NEXT();
        OPS(IRETURN) case LRETURN: case FRETURN: case DRETURN: case ARETURN: case RETURN:
            STEP(ko_jvm_op_return(t, op, method, lv, frame, pc, sp, tagb));
            NEXT();
        OPS(GETSTATIC) case PUTSTATIC: case GETFIELD: case PUTFIELD: {
            KoJvmConst& e = pool[U16(0)];
            if (!e.resolved)
                STEP(ko_jvm_op_resolve_field(vm, t, e, frame, pc, sp, exc));
            KoJvmFieldRec* f = ko_ptr<KoJvmFieldRec>(e.u.mem.rec);
            const char letter = ko_sym_bytes(ko_sym(f->desc))[0];
            unsigned char* p = nullptr;
            KoJvmObjectRec* holder = nullptr;
            STEP(ko_jvm_op_field_place(vm, t, op, f, letter, sp, p, holder, exc));
            if (op == GETSTATIC || op == GETFIELD)
                ko_jvm_op_get_field(letter, p, sp, tagb);
            else
                ko_jvm_op_put_field(vm, op, letter, p, holder, sp, abase);
            pc += 2;
            NEXT();
        }
        OPS(INVOKEVIRTUAL) case INVOKESPECIAL: case INVOKESTATIC: case INVOKEINTERFACE: {
            KoJvmMethodRec* m = nullptr;
            KoJvmCat1ValueUnion* args = nullptr;
            STEP(ko_jvm_op_invoke_target(vm, t, op, clazz, pool, frame, pc, sp, m, args, exc));
            STEP(ko_jvm_op_call(vm, t, op, m, args, op_pc, frame, pc, sp, tagb, exc));
            NEXT();
        }
        OP(NEW) STEP(ko_jvm_op_new(vm, t, pool, frame, pc, sp, tagb, exc)); NEXT();
        OP(NEWARRAY) STEP(ko_jvm_op_newarray(vm, t, frame, pc, sp, tagb, exc)); NEXT();
        OP(ANEWARRAY) STEP(ko_jvm_op_anewarray(vm, t, pool, frame, pc, sp, tagb, exc)); NEXT();
        OP(MULTIANEWARRAY) STEP(ko_jvm_op_multianewarray(vm, t, pool, frame, pc, sp, tagb, exc)); NEXT();
        OP(ARRAYLENGTH) {
            KoJvmObjectRec* a = ko_obj(sp[0].ref);
            if (!a)
                THROW_KNOWN(KO_K_NullPointerException);
            sp[0].i = static_cast<std::int32_t>(ko_jvm_length(a));
            TAG(sp) = 0;
            NEXT();
        }
        OP(ATHROW) {
            KoJvmObjectRec* o = ko_obj(sp[0].ref);
            if (!o)
                THROW_KNOWN(KO_K_NullPointerException);
            THROW(o);
        }
        OPS(CHECKCAST) case INSTANCEOF: STEP(ko_jvm_op_type_check(vm, t, op, pool, pc, sp, tagb, exc)); NEXT();
        OP(MONITORENTER) STEP(ko_jvm_op_monitor(vm, t, true, frame, pc, sp, exc)); NEXT();
        OP(MONITOREXIT) STEP(ko_jvm_op_monitor(vm, t, false, frame, pc, sp, exc)); NEXT();
        OP(WIDE) {
            // sp goes through a copy: with its own address taken it would live in memory.
            KoJvmCat1ValueUnion* s = sp;
            pc = ko_jvm_interp_wide(t, pc, code, lv, s);
            sp = s;
            NEXT();
        }
        OP(BREAKPOINT)
            t->saved_instruction = BREAKPOINT;
            t->flags |= KO_JVM_THREAD_F_BREAKPOINT;
            THROW(ko_jvm_throw_by_name(vm, nullptr, "java/lang/InternalError", "no debugger"));
        default: op_default:
            // Unassigned codes are passed over without using the budget.
            pc = op_pc + 1;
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
        DISPATCH();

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
