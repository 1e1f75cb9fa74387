// The interpreter instruction by instruction: a table of hand-assembled
// methods and what each returns or throws.
#include "jvm_test_vm.h"
#include "tools/mapgen/classfile_writer.h"
#include "toolkit/jvm/kojvm_classfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace kojvm_classfile;

namespace {

// Assembles small JVM class files in memory, loads them into a fresh VM and checks what each
// method returns or throws. The helpers turn opcodes, constant pool indexes and switch words into
// bytes, and the tables pair such code with its expected outcome. A case's code is built by a
// function that takes the class writer, because the indexes in the bytes hold only for the pool of
// the class they end up in. The parameterised tests then add the method, take the writer's bytes,
// load the class and call it. Single tests cover unwinding between frames, argument passing, stack
// exhaustion and missing classes.
typedef std::vector<std::uint8_t> Code;

// One row of the opcode table. A row with an exception name is judged by that name alone, and its
// expect value is not looked at.
struct OpCase {
    // Also becomes the suffix of the generated test's name, so it has to be unique in the table
    // and made of letters, digits and underscores.
    const char* name;
    // The character at index 2, just after the parentheses, decides whether the result is read as
    // a long or an int.
    const char* desc; // ()I or ()J
    // Runs before the class bytes are taken, so the constants it adds to the writer are in the
    // pool that the loaded class gets.
    std::function<Code(ClassFileWriter&)> code;
    // Compared in full for ()J and cut to 32 bits for ()I, so an int case can be written as a
    // plain sum such as -128 + 0xFF80 + -128.
    std::int64_t expect;
    const char* exception; // expected exception class, or null
    // Each entry gives start, end, handler pc and catch class, with the end exclusive: {0, 3, 4,
    // ...} covers pcs 0 to 2 and jumps to 4.
    std::vector<ClassFileMethod::Handler> handlers = {};
};

// Class files store multi-byte operands with the high byte first, so index 0x0123 is emitted as hi
// 0x01, then lo 0x23.
std::uint8_t hi(std::uint16_t v) { return std::uint8_t(v >> 8); }
std::uint8_t lo(std::uint16_t v) { return std::uint8_t(v); }
// The two-byte index form reaches any pool entry, where plain LDC has a single index byte and
// stops at 255.
Code ldc_w(std::uint16_t i) { return {LDC_W, hi(i), lo(i)}; }
// Long and double constants take two stack slots and have to be loaded by LDC2_W; neither LDC nor
// LDC_W may name them.
Code ldc2(std::uint16_t i) { return {LDC2_W, hi(i), lo(i)}; }
// Joins code fragments in order. Branch offsets inside a fragment are relative to their own
// instruction, so they survive being moved, but switch padding depends on the absolute pc and does
// not.
Code cat(std::initializer_list<Code> parts)
{
    Code out;
    for (const Code& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Switch defaults, counts, keys and offsets are signed 32-bit words, high byte first: -5 becomes
// FF FF FF FB.
Code i32(std::int32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

// The order has to match the array in compare_bits, since a result is identified only by its bit
// position.
const std::uint8_t kIntCompares[] = {IF_ICMPEQ, IF_ICMPNE, IF_ICMPLT, IF_ICMPGE, IF_ICMPGT, IF_ICMPLE};

// a (local 4) against b (local 5, then local 1 read by iload_1) by each
// int comparison that branches: a bit for each, the first the highest.
Code compare_each_way(std::int8_t a, std::int8_t b)
{
    // BIPUSH sign-extends its byte, so -5 passed as 0xFB is -5 again on the stack. b is stored in
    // both local 5 and local 1 to give each load form its own source, and local 6 starts the bit
    // total at 0.
    Code c = {BIPUSH, std::uint8_t(a), ISTORE, 4, BIPUSH, std::uint8_t(b), ISTORE, 5, BIPUSH, std::uint8_t(b), ISTORE_0 + 1,
              ICONST_0, ISTORE, 6};
    // The two-byte iload 5 and the one-byte iload_1 give the following comparison a different
    // distance from the first load. The offsets after it stay right, as they count from the
    // comparison: +6 lands on the iinc, and the goto three bytes later also jumps +6, just past
    // it.
    for (const Code& second : {Code{ILOAD, 5}, Code{ILOAD_0 + 1}})
        for (std::uint8_t cmp : kIntCompares)
            // bits <<= 1; if (a cmp b) bits += 1 (the branch skips a goto past the iinc)
            c = cat({c, {ILOAD, 6, ICONST_1, ISHL, ISTORE, 6, ILOAD, 4}, second,
                     {cmp, 0, 6, GOTO, 0, 6, IINC, 6, 1}});
    return cat({c, {ILOAD, 6, IRETURN}});
}
// Works out in C++ the total that the assembled method should return. For 3 and 5 the six outcomes
// are 0 1 1 0 0 1, which is 25.
constexpr std::int64_t compare_bits(std::int32_t a, std::int32_t b)
{
    const bool each[] = {a == b, a != b, a < b, a >= b, a > b, a <= b};
    std::int64_t bits = 0;
    // The outcomes are appended twice because both load forms must agree: for 3 and 5 that gives
    // 25 * 64 + 25 = 1625.
    for (int form = 0; form < 2; ++form)
        for (bool taken : each)
            bits = bits * 2 + (taken ? 1 : 0);
    return bits;
}

// Many rows sit on an edge of the arithmetic rules. An int shift uses the low five bits of its
// count, so 3 << 33 is 3 << 1 = 6, and a long shift the low six, so 1 << 65 is 2. INT64_MAX * 2
// wraps to -2. Storing 200 in a byte array and loading it gives 200 - 256 = -56. In the row
// branching into operands, the IFEQ at pc 1 jumps +4 to pc 5, inside the SIPUSH that starts at 4;
// the code must be refused even though the branch would not be taken.
const OpCase kCases[] = {
    {"iadd_wraps", "()I", [](ClassFileWriter& w) { return cat({ldc_w(w.integer(INT32_MAX)), {ICONST_1, IADD, IRETURN}}); }, INT32_MIN, nullptr},
    {"idiv_min_by_minus_one", "()I", [](ClassFileWriter& w) { return cat({ldc_w(w.integer(INT32_MIN)), {ICONST_M1, IDIV, IRETURN}}); }, INT32_MIN, nullptr},
    {"irem_by_zero", "()I", [](ClassFileWriter&) { return Code{ICONST_5, ICONST_0, IREM, IRETURN}; }, 0, "java/lang/ArithmeticException"},
    {"ldiv_by_zero", "()J", [](ClassFileWriter&) { return Code{LCONST_1, LCONST_0, LDIV, LRETURN}; }, 0, "java/lang/ArithmeticException"},
    {"ishl_by_33", "()I", [](ClassFileWriter&) { return Code{ICONST_3, BIPUSH, 33, ISHL, IRETURN}; }, 6, nullptr},
    {"iushr_negative", "()I", [](ClassFileWriter&) { return Code{ICONST_M1, BIPUSH, 28, IUSHR, IRETURN}; }, 15, nullptr},
    {"lshl_by_65", "()J", [](ClassFileWriter&) { return Code{LCONST_1, BIPUSH, 65, LSHL, LRETURN}; }, 2, nullptr},
    {"lmul_wraps", "()J", [](ClassFileWriter& w) { return cat({ldc2(w.long_const(INT64_MAX)), {ICONST_2, I2L, LMUL, LRETURN}}); }, -2, nullptr},
    {"lcmp", "()I", [](ClassFileWriter& w) { return cat({ldc2(w.long_const(-5)), {LCONST_1, LCMP, IRETURN}}); }, -1, nullptr},
    {"fcmpg_nan", "()I", [](ClassFileWriter& w) { return cat({ldc_w(w.float_const(NAN)), {FCONST_1, FCMPG, IRETURN}}); }, 1, nullptr},
    {"fcmpl_nan", "()I", [](ClassFileWriter& w) { return cat({ldc_w(w.float_const(NAN)), {FCONST_1, FCMPL, IRETURN}}); }, -1, nullptr},
    {"dcmpg_nan", "()I", [](ClassFileWriter& w) { return cat({ldc2(w.double_const(NAN)), {DCONST_1, DCMPG, IRETURN}}); }, 1, nullptr},
    {"frem_7_5_by_2", "()I", [](ClassFileWriter& w) { return cat({ldc_w(w.float_const(7.5f)), {FCONST_2, FREM}, ldc_w(w.float_const(10.0f)), {FMUL, F2I, IRETURN}}); }, 15, nullptr},
    {"drem_large_quotient", "()J", [](ClassFileWriter& w) { return cat({ldc2(w.double_const(1e20)), ldc2(w.double_const(3.0)), {DREM, D2L, LRETURN}}); }, static_cast<std::int64_t>(std::fmod(1e20, 3.0)), nullptr},
    {"drem_by_infinity", "()J", [](ClassFileWriter& w) { return cat({ldc2(w.double_const(5.0)), ldc2(w.double_const(INFINITY)), {DREM, D2L, LRETURN}}); }, 5, nullptr},
    {"drem_infinity_is_nan", "()I", [](ClassFileWriter& w) { return cat({ldc2(w.double_const(INFINITY)), ldc2(w.double_const(2.0)), {DREM, DUP2, DCMPL, IRETURN}}); }, -1, nullptr},
    {"f2i_nan", "()I", [](ClassFileWriter& w) { return cat({ldc_w(w.float_const(NAN)), {F2I, IRETURN}}); }, 0, nullptr},
    {"f2i_saturates", "()I", [](ClassFileWriter& w) { return cat({ldc_w(w.float_const(1e20f)), {F2I, IRETURN}}); }, INT32_MAX, nullptr},
    {"d2i_saturates_low", "()I", [](ClassFileWriter& w) { return cat({ldc2(w.double_const(-1e20)), {D2I, IRETURN}}); }, INT32_MIN, nullptr},
    {"d2l_saturates", "()J", [](ClassFileWriter& w) { return cat({ldc2(w.double_const(-1e30)), {D2L, LRETURN}}); }, INT64_MIN, nullptr},
    {"f2l_nan", "()J", [](ClassFileWriter& w) { return cat({ldc_w(w.float_const(NAN)), {F2L, LRETURN}}); }, 0, nullptr},
    {"i2b_i2c_i2s", "()I", [](ClassFileWriter& w) { return cat({ldc_w(w.integer(0x1FF80)), {DUP, I2B, SWAP, DUP, I2C, SWAP, I2S, IADD, IADD, IRETURN}}); }, -128 + 0xFF80 + -128, nullptr},
    {"lookupswitch_hit", "()I", [](ClassFileWriter&) {
         // 2: lookupswitch (pad 1) default -> 38, -5 -> 36, 1 -> 36, 100 -> 41
         Code c = {BIPUSH, 100, LOOKUPSWITCH, 0};
         // Offsets count from the switch opcode at pc 2, not from the end of the table: 39 leads
         // to 41. The keys are in ascending order, as the class file format demands. Four bytes
         // before, two words and three pairs end the table at 36.
         c = cat({c, i32(36), i32(3), i32(-5), i32(34), i32(1), i32(34), i32(100), i32(39)});
         // The blocks begin at 36, 38 and 41. Key 100 selects the last, which returns 3; changing
         // a block's length means changing the offsets above.
         return cat({c, {ICONST_1, IRETURN, BIPUSH, 9, IRETURN, ICONST_3, IRETURN}});
     }, 3, nullptr},
    {"lookupswitch_default", "()I", [](ClassFileWriter&) {
         // The NOP keeps the switch opcode at pc 2, as in the case before, so the same padding and
         // offsets hold. The key is now 2, which matches no pair.
         Code c = {ICONST_2, NOP, LOOKUPSWITCH, 0};
         c = cat({c, i32(36), i32(3), i32(-5), i32(34), i32(1), i32(34), i32(100), i32(39)});
         // The default offset 36 leads to pc 38, where 9 is pushed and returned.
         return cat({c, {ICONST_1, IRETURN, BIPUSH, 9, IRETURN, ICONST_3, IRETURN}});
     }, 9, nullptr},
    {"tableswitch", "()I", [](ClassFileWriter&) {
         // 0: iconst_2; 1: tableswitch (pad 2) default -> 28, 1..3 -> 28, 30, 32
         Code c = {ICONST_2, TABLESWITCH, 0, 0};
         // The words are default, low and high, then one offset for each key from 1 to 3, again
         // counted from the opcode, here at pc 1. Key 2 takes the second offset, 29, and so
         // arrives at 30.
         c = cat({c, i32(27), i32(1), i32(3), i32(27), i32(29), i32(31)});
         // The targets below are laid out from pc 28, which is where 4 bytes plus six words of 4
         // end.
         c.resize(28, NOP);
         // Each block is two bytes long, so they start at 28, 30 and 32; key 2 returns 4 from the
         // middle one.
         return cat({c, {ICONST_0, IRETURN, ICONST_4, IRETURN, ICONST_5, IRETURN}});
     }, 4, nullptr},
    {"branch_into_operands", "()I", [](ClassFileWriter&) { return Code{ICONST_1, IFEQ, 0, 4, SIPUSH, 3, 232, IRETURN}; }, 0, "java/lang/VerifyError"},
    {"branch_outside_code", "()I", [](ClassFileWriter&) { return Code{ICONST_1, IFEQ, 0, 40, ICONST_0, IRETURN}; }, 0, "java/lang/VerifyError"},
    {"unknown_opcode", "()I", [](ClassFileWriter&) { return Code{ICONST_1, 0xBA, IRETURN}; }, 0, "java/lang/VerifyError"},
    {"ldc_of_a_method_ref", "()I", [](ClassFileWriter& w) { std::uint16_t m = w.method_ref("T", "run", "()I"); return Code{LDC_W, hi(m), lo(m), IRETURN}; }, 0, "java/lang/VerifyError"},
    {"ret_local_out_of_range", "()I", [](ClassFileWriter&) { return Code{RET, 200}; }, 0, "java/lang/VerifyError"},
    {"inconsistent_depth_at_join", "()I", [](ClassFileWriter&) { return Code{ICONST_0, IFEQ, 0, 4, ICONST_1, ICONST_2, IRETURN}; }, 0, "java/lang/VerifyError"},
    {"newarray_negative", "()I", [](ClassFileWriter&) { return Code{ICONST_M1, NEWARRAY, T_INT, ARRAYLENGTH, IRETURN}; }, 0, "java/lang/NegativeArraySizeException"},
    {"iaload_out_of_bounds", "()I", [](ClassFileWriter&) { return Code{ICONST_2, NEWARRAY, T_INT, ICONST_2, IALOAD, IRETURN}; }, 0, "java/lang/ArrayIndexOutOfBoundsException"},
    {"baload_sign_extends", "()I", [](ClassFileWriter&) { return Code{ICONST_1, NEWARRAY, T_BYTE, DUP, ICONST_0, SIPUSH, 0, 200, BASTORE, ICONST_0, BALOAD, IRETURN}; }, -56, nullptr},
    {"caload_zero_extends", "()I", [](ClassFileWriter&) { return Code{ICONST_1, NEWARRAY, T_CHAR, DUP, ICONST_0, ICONST_M1, CASTORE, ICONST_0, CALOAD, IRETURN}; }, 0xFFFF, nullptr},
    {"arraylength_null", "()I", [](ClassFileWriter&) { return Code{ACONST_NULL, ARRAYLENGTH, IRETURN}; }, 0, "java/lang/NullPointerException"},
    {"athrow_null", "()I", [](ClassFileWriter&) { return Code{ACONST_NULL, ATHROW}; }, 0, "java/lang/NullPointerException"},
    {"checkcast_null_unloaded", "()I", [](ClassFileWriter& w) { std::uint16_t c = w.class_ref("java/lang/Number"); return Code{ACONST_NULL, CHECKCAST, hi(c), lo(c), IFNULL, 0, 5, ICONST_0, IRETURN, ICONST_1, IRETURN}; }, 1, nullptr},
    {"instanceof_null", "()I", [](ClassFileWriter& w) { std::uint16_t c = w.class_ref("java/lang/Object"); return Code{ACONST_NULL, INSTANCEOF, hi(c), lo(c), IRETURN}; }, 0, nullptr},
    {"monitorexit_not_owner", "()I", [](ClassFileWriter& w) { std::uint16_t s = w.string("x"); return Code{LDC, std::uint8_t(s), MONITOREXIT, ICONST_0, IRETURN}; }, 0, "java/lang/IllegalMonitorStateException"},
    // iload x; iload y; iadd; istore x runs as one instruction (x += y).
    {"local_add_wraps", "()I", [](ClassFileWriter& w) {
         // Local 4 starts at INT32_MAX and local 5 at 1. The sum is written back to local 4 and
         // loaded again, so the test sees the stored value and not just the one left by the
         // addition.
         return cat({ldc_w(w.integer(INT32_MAX)), {ISTORE, 4, ICONST_1, ISTORE, 5, ILOAD, 4, ILOAD, 5, IADD, ISTORE, 4, ILOAD, 4, IRETURN}});
     }, INT32_MIN, nullptr},
    // Entered at its second load by a branch (x = 5), then from its start twice: 15.
    {"local_add_entered_in_the_middle", "()I", [](ClassFileWriter&) {
         // 0: x = 0, y = 5, n = 3; 9: iload x goto 16; 14: iload x; 16: iload y iadd istore x;
         // 21: iinc n -1; iload n; ifne 14; 29: iload x ireturn
         return Code{ICONST_0, ISTORE, 4, ICONST_5, ISTORE, 5, ICONST_3, ISTORE, 6, ILOAD, 4, GOTO, 0, 5,
                     ILOAD, 4, ILOAD, 5, IADD, ISTORE, 4, IINC, 6, 0xFF, ILOAD, 6, IFNE, 0xFF, 0xF4, ILOAD, 4, IRETURN};
     }, 15, nullptr},
    // iload x; iload y (or iload_n); if_icmp<cond> runs as one instruction.
    {"local_compare_below", "()I", [](ClassFileWriter&) { return compare_each_way(3, 5); }, compare_bits(3, 5), nullptr},
    {"local_compare_equal", "()I", [](ClassFileWriter&) { return compare_each_way(-5, -5); }, compare_bits(-5, -5), nullptr},
    {"local_compare_above", "()I", [](ClassFileWriter&) { return compare_each_way(7, -5); }, compare_bits(7, -5), nullptr},
    // Entered at its second load by a branch (0 < y: x += 4), then from its
    // start (x < y no more): x is 8.
    {"local_compare_entered_in_the_middle", "()I", [](ClassFileWriter&) {
         // 0: x = 4, y = 1; 6: iconst_0 goto 12; 10: iload x; 12: iload y if_icmplt 21;
         // 17: iload x ireturn; 20: nop; 21: iinc x 4; goto 10
         return Code{ICONST_4, ISTORE, 4, ICONST_1, ISTORE, 5, ICONST_0, GOTO, 0, 5, ILOAD, 4, ILOAD, 5, IF_ICMPLT, 0, 7,
                     ILOAD, 4, IRETURN, NOP, IINC, 4, 4, GOTO, 0xFF, 0xF2};
     }, 8, nullptr},
    // A loop of 1000 rounds on its comparison: the slice ends at every place
    // in it, the comparison among them (it then runs one load at a time).
    {"local_compare_loop", "()I", [](ClassFileWriter&) {
         // 0: sum = 0, i = 0, n = 1000; 11: iload i iload_1 if_icmpge 30; iload sum iload i iadd istore sum; iinc i 1; goto 11
         return Code{ICONST_0, ISTORE, 4, ICONST_0, ISTORE, 5, SIPUSH, 0x03, 0xE8, ISTORE_0 + 1, NOP,
                     ILOAD, 5, ILOAD_0 + 1, IF_ICMPGE, 0, 16, ILOAD, 4, ILOAD, 5, IADD, ISTORE, 4, IINC, 5, 1,
                     GOTO, 0xFF, 0xF0, ILOAD, 4, IRETURN};
     }, 499500, nullptr},
    {"wide_iinc", "()I", [](ClassFileWriter&) { return Code{ICONST_0, ISTORE_0, WIDE, IINC, 0, 0, 0x03, 0xE8, ILOAD_0, IRETURN}; }, 1000, nullptr},
    {"jsr_ret", "()I", [](ClassFileWriter&) {
         // 0: iconst_1 istore_0; 2: jsr 8; 5: iload_0 ireturn; 7: nop; 8: astore_1 iinc 0 41 ret 1
         return Code{ICONST_1, ISTORE_0, JSR, 0, 6, ILOAD_0, IRETURN, NOP, ASTORE_0 + 1, IINC, 0, 41, RET, 1};
     }, 42, nullptr},
    // The last instruction inside a try range is covered (start <= pc < end).
    {"handler_covers_last_instruction", "()I", [](ClassFileWriter& w) {
         std::uint16_t c = w.class_ref("java/lang/ArithmeticException");
         (void)c;
         // IDIV is at pc 2, the last pc the range 0 to 3 covers. The handler at 4 starts with the
         // exception on the stack, drops it and returns 77.
         return Code{ICONST_1, ICONST_0, IDIV, IRETURN, POP, BIPUSH, 77, IRETURN};
     }, 77, nullptr, {{0, 3, 4, "java/lang/ArithmeticException"}}},
    // The instruction at end_pc is outside the range.
    {"handler_excludes_end", "()I", [](ClassFileWriter&) {
         // The same bytes as the case before, but the range now ends at 2, the pc of IDIV itself.
         // The exception therefore leaves the method and 77 is not returned.
         return Code{ICONST_1, ICONST_0, IDIV, IRETURN, POP, BIPUSH, 77, IRETURN};
     }, 0, "java/lang/ArithmeticException", {{0, 2, 4, ""}}},
    // Values already on the stack are dropped; the handler sees the exception alone.
    {"handler_stack_holds_exception_only", "()I", [](ClassFileWriter&) {
         // When IDIV at pc 6 throws, 5 and 6 are still waiting for later instructions. The handler
         // at 9 pops one entry, the exception, and pushes its own result of 2.
         return Code{BIPUSH, 5, BIPUSH, 6, ICONST_1, ICONST_0, IDIV, IADD, IRETURN, POP, ICONST_2, IRETURN};
     }, 2, nullptr, {{0, 9, 9, ""}}},
};

// Adds nothing to the fixture: each case makes its own VM inside the test body, so classes and
// failures of one case cannot reach the next.
class Opcode : public ::testing::TestWithParam<OpCase> {};

TEST_P(Opcode, ResultOrException)
{
    const OpCase& c = GetParam();
    TestVm t;
    ASSERT_TRUE(t.vm);
    ClassFileWriter w("T");
    ClassFileMethod m;
    m.name = "run";
    m.desc = c.desc;
    // Has to come before w.bytes(), since this call also puts the case's constants into the pool.
    m.code = c.code(w);
    m.handlers = c.handlers;
    w.add_method(m);
    t.add_class("T", w.bytes());
    TestVm::Result r = t.call("T", "run", c.desc);
    // Stops here if the call did not finish, because neither the exception nor the value would
    // mean anything yet.
    ASSERT_TRUE(r.done);
    if (c.exception) {
        EXPECT_EQ(r.exception_class(), c.exception);
        return;
    }
    // Checked before the value, so that an unexpected exception is reported by its class name and
    // not as a wrong number.
    ASSERT_EQ(r.exception_class(), "");
    if (c.desc[2] == 'J')
        EXPECT_EQ(r.as_long(), c.expect);
    else
        EXPECT_EQ(r.value[0].i, static_cast<std::int32_t>(c.expect));
}

// Uses each row's name in place of a running index, so a failing case can be picked out or
// filtered by name.
INSTANTIATE_TEST_SUITE_P(Table, Opcode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OpCase>& i) { return std::string(i.param.name); });

TEST(Interpreter, ExceptionFromCalleeIsCaughtByCaller)
{
    TestVm t;
    ClassFileWriter w("C");
    // The reference is made before boom is added. That works because it is only names and a
    // descriptor in the pool, resolved when the code runs.
    std::uint16_t callee = w.method_ref("C", "boom", "()I");
    ClassFileMethod boom;
    boom.name = "boom";
    boom.desc = "()I";
    // Has no handler of its own, so the division's exception has to end this frame and go on to
    // the caller.
    boom.code = {ICONST_1, ICONST_0, IDIV, IRETURN};
    w.add_method(boom);
    ClassFileMethod run;
    run.name = "run";
    run.desc = "()I";
    // The call takes pcs 0 to 2 and its return is at 3, which puts the handler at 4. There the
    // exception is dropped and 9 returned.
    run.code = {INVOKESTATIC, hi(callee), lo(callee), IRETURN, POP, BIPUSH, 9, IRETURN};
    // In the calling frame the exception counts as thrown at the invokestatic, pc 0, which lies
    // within 0 to 4.
    run.handlers = {{0, 4, 4, "java/lang/ArithmeticException"}};
    w.add_method(run);
    t.add_class("C", w.bytes());
    TestVm::Result r = t.call("C", "run", "()I");
    ASSERT_EQ(r.exception_class(), "");
    EXPECT_EQ(r.value[0].i, 9);
}

// Each argument arrives whole: the float is scaled by 2^24 before it is
// truncated, so that every float from 1 to 2 gives a long of its own (1.5
// gives 25165824, its neighbours 25165823 and 25165825).
TEST(Interpreter, ArgumentsFromC)
{
    TestVm t;
    ClassFileWriter w("A");
    const std::uint16_t scale = w.float_const(16777216.0f);
    // The code below loads this constant with LDC, whose index is one byte; a larger index would
    // be cut off and name another entry.
    ASSERT_LT(scale, 256);
    ClassFileMethod m;
    m.name = "mix";
    m.desc = "(IJF)J";
    // The long takes two locals, so the int is in local 0, the long in 1 and 2 and the float in 3.
    // The int is widened first and the scaled float becomes a long, so both additions are done in
    // 64 bits.
    m.code = {ILOAD_0, I2L, LLOAD_0 + 1, LADD, FLOAD_0 + 3, LDC, static_cast<std::uint8_t>(scale), FMUL, F2L, LADD,
              LRETURN};
    w.add_method(m);
    t.add_class("A", w.bytes());
    // 1 << 40 does not fit in 32 bits, so losing the upper half of the long would change the sum.
    // The float goes in as a C++ double, the type that C variable arguments use for it.
    TestVm::Result r = t.call("A", "mix", "(IJF)J", 5, static_cast<long long>(1) << 40, 1.5);
    ASSERT_EQ(r.exception_class(), "");
    EXPECT_EQ(r.as_long(), 5 + (std::int64_t(1) << 40) + 25165824);
}

TEST(Interpreter, DeepRecursionThrowsStackOverflowError)
{
    TestVm t;
    ClassFileWriter w("R");
    std::uint16_t self = w.method_ref("R", "run", "()I");
    ClassFileMethod m;
    m.name = "run";
    m.desc = "()I";
    // Calls itself with no condition to stop it, so the IRETURN is not reached and the only way
    // out is running out of stack.
    m.code = {INVOKESTATIC, hi(self), lo(self), IRETURN};
    w.add_method(m);
    t.add_class("R", w.bytes());
    EXPECT_EQ(t.call("R", "run", "()I").exception_class(), "java/lang/StackOverflowError");
}

TEST(Interpreter, MissingClassGivesNoClassDefFoundError)
{
    TestVm t;
    EXPECT_EQ(t.call("Nowhere", "run", "()I").exception_class(), "java/lang/NoClassDefFoundError");
}

// Bad and the interface BadI, whose initialisers divide by zero, and Sub,
// a subclass of Bad; each case's code names one of them after their
// initialisers failed.
void add_erroneous_classes(TestVm& t)
{
    ClassFileMethod clinit;
    clinit.name = "<clinit>";
    clinit.desc = "()V";
    // 0x0008 is the static flag, which a class initialiser needs.
    clinit.access = 0x0008;
    // The division throws, so the POP and RETURN are there only to make the code well formed.
    clinit.code = {ICONST_1, ICONST_0, IDIV, POP, RETURN};
    ClassFileWriter bad("Bad");
    bad.add_static_field("s", "I");
    bad.add_field("x", "I");
    bad.add_method(clinit);
    ClassFileMethod m;
    m.name = "m";
    m.desc = "()I";
    m.code = {ICONST_1, IRETURN};
    bad.add_method(m);
    // Copies the name-independent parts of m, then turns the copy into an instance method: 0x0001
    // is public without static. This gives invokevirtual and invokespecial a proper target.
    ClassFileMethod v = m;
    v.name = "v";
    v.access = 0x0001;
    bad.add_method(v);
    t.add_class("Bad", bad.bytes());
    ClassFileWriter badi("BadI");
    // 0x0601 combines public, interface and abstract.
    badi.set_access(0x0601);
    badi.add_static_field("s", "I");
    badi.add_method(clinit);
    ClassFileMethod im;
    im.name = "m";
    im.desc = "()I";
    // 0x0401 is public and abstract, which is why this method is given no code.
    im.access = 0x0401;
    badi.add_method(im);
    t.add_class("BadI", badi.bytes());
    // Sub has a sound method and no initialiser, so a failure when it is used can only come from
    // its superclass.
    ClassFileWriter sub("Sub", "Bad");
    sub.add_method(m);
    t.add_class("Sub", sub.bytes());
}

// One use of a class whose initialisation has already failed.
struct ErroneousCase {
    const char* name;
    // Differs from the class in the code where that is an array or a subclass: both [LBad; and Sub
    // are expected to report Bad.
    const char* names; // the erroneous class the exception's message names
    // The balanced stack lets the test append the same return sequence after any row's code. It
    // must also run straight through to its end, where that sequence starts.
    std::function<Code(ClassFileWriter&)> code; // leaves the operand stack as it found it
};

// Covers the instructions whose first operand is a two-byte pool index. Those with more operands,
// such as multianewarray and invokeinterface, get the extra bytes appended by their row.
Code op_cp(std::uint8_t op, std::uint16_t i) { return {op, hi(i), lo(i)}; }

// The rows with a null receiver or null object would otherwise throw NullPointerException or
// simply succeed, so they also check that the class's state is looked at first.
const ErroneousCase kErroneous[] = {
    {"new", "Bad", [](ClassFileWriter& w) { return cat({op_cp(NEW, w.class_ref("Bad")), {POP}}); }},
    {"anewarray", "Bad", [](ClassFileWriter& w) { return cat({{ICONST_1}, op_cp(ANEWARRAY, w.class_ref("Bad")), {POP}}); }},
    {"anewarray_of_arrays", "Bad", [](ClassFileWriter& w) { return cat({{ICONST_1}, op_cp(ANEWARRAY, w.class_ref("[LBad;")), {POP}}); }},
    {"multianewarray", "Bad", [](ClassFileWriter& w) { return cat({{ICONST_1, ICONST_1}, op_cp(MULTIANEWARRAY, w.class_ref("[[LBad;")), {2, POP}}); }},
    {"ldc", "Bad", [](ClassFileWriter& w) { std::uint16_t c = w.class_ref("Bad"); return Code{LDC, std::uint8_t(c), POP}; }},
    {"ldc_w_array", "Bad", [](ClassFileWriter& w) { return cat({ldc_w(w.class_ref("[LBad;")), {POP}}); }},
    // Null is checked against the class too.
    {"checkcast", "Bad", [](ClassFileWriter& w) { return cat({{ACONST_NULL}, op_cp(CHECKCAST, w.class_ref("Bad")), {POP}}); }},
    {"instanceof", "Bad", [](ClassFileWriter& w) { return cat({{ACONST_NULL}, op_cp(INSTANCEOF, w.class_ref("[LBad;")), {POP}}); }},
    {"getstatic", "Bad", [](ClassFileWriter& w) { return cat({op_cp(GETSTATIC, w.field_ref("Bad", "s", "I")), {POP}}); }},
    {"putstatic", "Bad", [](ClassFileWriter& w) { return cat({{ICONST_1}, op_cp(PUTSTATIC, w.field_ref("Bad", "s", "I"))}); }},
    // The class before the null object.
    {"getfield", "Bad", [](ClassFileWriter& w) { return cat({{ACONST_NULL}, op_cp(GETFIELD, w.field_ref("Bad", "x", "I")), {POP}}); }},
    {"putfield", "Bad", [](ClassFileWriter& w) { return cat({{ACONST_NULL, ICONST_1}, op_cp(PUTFIELD, w.field_ref("Bad", "x", "I"))}); }},
    {"invokestatic", "Bad", [](ClassFileWriter& w) { return cat({op_cp(INVOKESTATIC, w.method_ref("Bad", "m", "()I")), {POP}}); }},
    {"invokevirtual", "Bad", [](ClassFileWriter& w) { return cat({{ACONST_NULL}, op_cp(INVOKEVIRTUAL, w.method_ref("Bad", "v", "()I")), {POP}}); }},
    {"invokespecial", "Bad", [](ClassFileWriter& w) { return cat({{ACONST_NULL}, op_cp(INVOKESPECIAL, w.method_ref("Bad", "v", "()I")), {POP}}); }},
    {"invokeinterface", "BadI", [](ClassFileWriter& w) { return cat({{ACONST_NULL}, op_cp(INVOKEINTERFACE, w.interface_method_ref("BadI", "m", "()I")), {1, 0, POP}}); }},
    {"getstatic_of_an_interface", "BadI", [](ClassFileWriter& w) { return cat({op_cp(GETSTATIC, w.field_ref("BadI", "s", "I")), {POP}}); }},
    // A subclass loaded after its superclass failed cannot be linked.
    {"new_of_a_subclass", "Bad", [](ClassFileWriter& w) { return cat({op_cp(NEW, w.class_ref("Sub")), {POP}}); }},
    {"invokestatic_of_a_subclass", "Bad", [](ClassFileWriter& w) { return cat({op_cp(INVOKESTATIC, w.method_ref("Sub", "m", "()I")), {POP}}); }},
};

// Like the fixture above it holds no state; the test needs a new VM each time because a failed
// initialisation cannot be undone.
class ErroneousClass : public ::testing::TestWithParam<ErroneousCase> {};

// A class whose initialiser failed stays erroneous: every instruction that
// names it (or an array of it) throws NoClassDefFoundError naming it into
// the thread, where a handler catches it, and the VM goes on.
TEST_P(ErroneousClass, ThrowsNoClassDefFoundErrorTheThreadCanCatch)
{
    const ErroneousCase& c = GetParam();
    TestVm t;
    ASSERT_TRUE(t.vm);
    add_erroneous_classes(t);
    ClassFileWriter w("T");
    const Code use = c.code(w);
    // Serves as the exclusive end of the try range, so exactly the instruction under test and its
    // operands' setup are covered.
    const auto length = static_cast<std::uint16_t>(use.size());
    ClassFileMethod caught; // the use, else 0; 42 from its handler
    caught.name = "caught";
    caught.desc = "()I";
    caught.code = cat({use, {ICONST_0, IRETURN, POP, BIPUSH, 42, IRETURN}});
    // The handler follows ICONST_0 and IRETURN, one byte each, hence the + 2. For the row "new"
    // the use is 3 + 1 = 4 bytes, so the range is 0 to 4 and the handler is at 6.
    caught.handlers = {{0, length, std::uint16_t(length + 2), "java/lang/NoClassDefFoundError"}};
    w.add_method(caught);
    ClassFileMethod bare = caught; // the use without a handler
    bare.name = "bare";
    bare.code = cat({use, {ICONST_0, IRETURN}});
    // The copied entry has to go: its handler pc is the length of this shorter code, which is just
    // past the end.
    bare.handlers = {};
    w.add_method(bare);
    for (const char* cls : {"Bad", "BadI"}) {
        ClassFileMethod init = bare; // the class's initialisation
        init.name = std::string("init") + cls;
        // Reading a static field is enough to start the initialisation of the class that declares
        // it.
        init.code = cat({op_cp(GETSTATIC, w.field_ref(cls, "s", "I")), {IRETURN}});
        w.add_method(init);
    }
    ClassFileMethod fine = bare;
    fine.name = "fine";
    fine.code = {BIPUSH, 7, IRETURN};
    w.add_method(fine);
    t.add_class("T", w.bytes());

    // These calls must come before the rounds below. The first use runs the initialiser and
    // reports its failure as ExceptionInInitializerError; only later uses get
    // NoClassDefFoundError.
    EXPECT_EQ(t.call("T", "initBad", "()I").exception_class(), "java/lang/ExceptionInInitializerError");
    EXPECT_EQ(t.call("T", "initBadI", "()I").exception_class(), "java/lang/ExceptionInInitializerError");
    KoJvmClassRec* named = ko_jvm_find_class(t.vm, c.names, std::strlen(c.names));
    ASSERT_NE(named, nullptr);
    // Confirms the starting condition, so that a failure further down points at the instruction
    // and not at the setup.
    ASSERT_EQ(named->state, KO_JVM_CLASS_ERRONEOUS);
    // Twice: the class stays erroneous, each use throws again.
    for (int round = 0; round < 2; ++round) {
        TestVm::Result r = t.call("T", "caught", "()I");
        ASSERT_TRUE(r.done);
        ASSERT_EQ(r.exception_class(), "") << "round " << round;
        // A 0 here would mean that the use went through without throwing.
        EXPECT_EQ(r.value[0].i, 42) << "round " << round;
        r = t.call("T", "bare", "()I");
        ASSERT_TRUE(r.done);
        ASSERT_EQ(r.exception_class(), "java/lang/NoClassDefFoundError") << "round " << round;
        // Reached only after the exception's class has been asserted. The returned text belongs to
        // the caller and is released below once it has been compared.
        char* message = ko_jvm_exception_message(t.vm, r.exception);
        EXPECT_STREQ(message, c.names);
        ko_jvm_free_utf8(message);
    }
    EXPECT_EQ(named->state, KO_JVM_CLASS_ERRONEOUS);
    // Calls a method of the same class T that does not touch the failed ones, to show that the VM
    // still runs code after the repeated throws.
    TestVm::Result r = t.call("T", "fine", "()I");
    ASSERT_EQ(r.exception_class(), "");
    EXPECT_EQ(r.value[0].i, 7);
}

INSTANTIATE_TEST_SUITE_P(Instructions, ErroneousClass, ::testing::ValuesIn(kErroneous),
                         [](const ::testing::TestParamInfo<ErroneousCase>& i) { return std::string(i.param.name); });

} // namespace
