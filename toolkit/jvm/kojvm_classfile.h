// Class-file format: magic, versions, constant tags, attribute names and the
// instruction codes, shared by the class reader, the verifier, the
// interpreter, the class-file writer and the tests.
#pragma once

#include <cstdint>

namespace kojvm_classfile {

const std::uint32_t kMagic = 0xCAFEBABE;
const int kMinMajor = 45;
const int kMaxMajor = 50;
const std::size_t kMinSize = 24;

// The instruction set, one entry per code in code order, every code from 0
// up to BREAKPOINT: X(NAME, code, "mnemonic"). The enum below and the
// mnemonics of fatal texts come from it.
#define KOJVM_OPCODES(X)                                                                                           \
    X(NOP, 0x00, "nop") X(ACONST_NULL, 0x01, "aconst_null") X(ICONST_M1, 0x02, "iconst_m1")                        \
    X(ICONST_0, 0x03, "iconst_0") X(ICONST_1, 0x04, "iconst_1") X(ICONST_2, 0x05, "iconst_2")                      \
    X(ICONST_3, 0x06, "iconst_3") X(ICONST_4, 0x07, "iconst_4") X(ICONST_5, 0x08, "iconst_5")                      \
    X(LCONST_0, 0x09, "lconst_0") X(LCONST_1, 0x0A, "lconst_1") X(FCONST_0, 0x0B, "fconst_0")                      \
    X(FCONST_1, 0x0C, "fconst_1") X(FCONST_2, 0x0D, "fconst_2") X(DCONST_0, 0x0E, "dconst_0")                      \
    X(DCONST_1, 0x0F, "dconst_1") X(BIPUSH, 0x10, "bipush") X(SIPUSH, 0x11, "sipush") X(LDC, 0x12, "ldc")          \
    X(LDC_W, 0x13, "ldc_w") X(LDC2_W, 0x14, "ldc2_w") X(ILOAD, 0x15, "iload") X(LLOAD, 0x16, "lload")              \
    X(FLOAD, 0x17, "fload") X(DLOAD, 0x18, "dload") X(ALOAD, 0x19, "aload") X(ILOAD_0, 0x1A, "iload_0")            \
    X(ILOAD_1, 0x1B, "iload_1") X(ILOAD_2, 0x1C, "iload_2") X(ILOAD_3, 0x1D, "iload_3")                            \
    X(LLOAD_0, 0x1E, "lload_0") X(LLOAD_1, 0x1F, "lload_1") X(LLOAD_2, 0x20, "lload_2")                            \
    X(LLOAD_3, 0x21, "lload_3") X(FLOAD_0, 0x22, "fload_0") X(FLOAD_1, 0x23, "fload_1")                            \
    X(FLOAD_2, 0x24, "fload_2") X(FLOAD_3, 0x25, "fload_3") X(DLOAD_0, 0x26, "dload_0")                            \
    X(DLOAD_1, 0x27, "dload_1") X(DLOAD_2, 0x28, "dload_2") X(DLOAD_3, 0x29, "dload_3")                            \
    X(ALOAD_0, 0x2A, "aload_0") X(ALOAD_1, 0x2B, "aload_1") X(ALOAD_2, 0x2C, "aload_2")                            \
    X(ALOAD_3, 0x2D, "aload_3") X(IALOAD, 0x2E, "iaload") X(LALOAD, 0x2F, "laload") X(FALOAD, 0x30, "faload")      \
    X(DALOAD, 0x31, "daload") X(AALOAD, 0x32, "aaload") X(BALOAD, 0x33, "baload") X(CALOAD, 0x34, "caload")        \
    X(SALOAD, 0x35, "saload") X(ISTORE, 0x36, "istore") X(LSTORE, 0x37, "lstore") X(FSTORE, 0x38, "fstore")        \
    X(DSTORE, 0x39, "dstore") X(ASTORE, 0x3A, "astore") X(ISTORE_0, 0x3B, "istore_0")                              \
    X(ISTORE_1, 0x3C, "istore_1") X(ISTORE_2, 0x3D, "istore_2") X(ISTORE_3, 0x3E, "istore_3")                      \
    X(LSTORE_0, 0x3F, "lstore_0") X(LSTORE_1, 0x40, "lstore_1") X(LSTORE_2, 0x41, "lstore_2")                      \
    X(LSTORE_3, 0x42, "lstore_3") X(FSTORE_0, 0x43, "fstore_0") X(FSTORE_1, 0x44, "fstore_1")                      \
    X(FSTORE_2, 0x45, "fstore_2") X(FSTORE_3, 0x46, "fstore_3") X(DSTORE_0, 0x47, "dstore_0")                      \
    X(DSTORE_1, 0x48, "dstore_1") X(DSTORE_2, 0x49, "dstore_2") X(DSTORE_3, 0x4A, "dstore_3")                      \
    X(ASTORE_0, 0x4B, "astore_0") X(ASTORE_1, 0x4C, "astore_1") X(ASTORE_2, 0x4D, "astore_2")                      \
    X(ASTORE_3, 0x4E, "astore_3") X(IASTORE, 0x4F, "iastore") X(LASTORE, 0x50, "lastore")                          \
    X(FASTORE, 0x51, "fastore") X(DASTORE, 0x52, "dastore") X(AASTORE, 0x53, "aastore")                            \
    X(BASTORE, 0x54, "bastore") X(CASTORE, 0x55, "castore") X(SASTORE, 0x56, "sastore") X(POP, 0x57, "pop")        \
    X(POP2, 0x58, "pop2") X(DUP, 0x59, "dup") X(DUP_X1, 0x5A, "dup_x1") X(DUP_X2, 0x5B, "dup_x2")                  \
    X(DUP2, 0x5C, "dup2") X(DUP2_X1, 0x5D, "dup2_x1") X(DUP2_X2, 0x5E, "dup2_x2") X(SWAP, 0x5F, "swap")            \
    X(IADD, 0x60, "iadd") X(LADD, 0x61, "ladd") X(FADD, 0x62, "fadd") X(DADD, 0x63, "dadd")                        \
    X(ISUB, 0x64, "isub") X(LSUB, 0x65, "lsub") X(FSUB, 0x66, "fsub") X(DSUB, 0x67, "dsub")                        \
    X(IMUL, 0x68, "imul") X(LMUL, 0x69, "lmul") X(FMUL, 0x6A, "fmul") X(DMUL, 0x6B, "dmul")                        \
    X(IDIV, 0x6C, "idiv") X(LDIV, 0x6D, "ldiv") X(FDIV, 0x6E, "fdiv") X(DDIV, 0x6F, "ddiv")                        \
    X(IREM, 0x70, "irem") X(LREM, 0x71, "lrem") X(FREM, 0x72, "frem") X(DREM, 0x73, "drem")                        \
    X(INEG, 0x74, "ineg") X(LNEG, 0x75, "lneg") X(FNEG, 0x76, "fneg") X(DNEG, 0x77, "dneg")                        \
    X(ISHL, 0x78, "ishl") X(LSHL, 0x79, "lshl") X(ISHR, 0x7A, "ishr") X(LSHR, 0x7B, "lshr")                        \
    X(IUSHR, 0x7C, "iushr") X(LUSHR, 0x7D, "lushr") X(IAND, 0x7E, "iand") X(LAND, 0x7F, "land")                    \
    X(IOR, 0x80, "ior") X(LOR, 0x81, "lor") X(IXOR, 0x82, "ixor") X(LXOR, 0x83, "lxor") X(IINC, 0x84, "iinc")      \
    X(I2L, 0x85, "i2l") X(I2F, 0x86, "i2f") X(I2D, 0x87, "i2d") X(L2I, 0x88, "l2i") X(L2F, 0x89, "l2f")            \
    X(L2D, 0x8A, "l2d") X(F2I, 0x8B, "f2i") X(F2L, 0x8C, "f2l") X(F2D, 0x8D, "f2d") X(D2I, 0x8E, "d2i")            \
    X(D2L, 0x8F, "d2l") X(D2F, 0x90, "d2f") X(I2B, 0x91, "i2b") X(I2C, 0x92, "i2c") X(I2S, 0x93, "i2s")            \
    X(LCMP, 0x94, "lcmp") X(FCMPL, 0x95, "fcmpl") X(FCMPG, 0x96, "fcmpg") X(DCMPL, 0x97, "dcmpl")                  \
    X(DCMPG, 0x98, "dcmpg") X(IFEQ, 0x99, "ifeq") X(IFNE, 0x9A, "ifne") X(IFLT, 0x9B, "iflt")                      \
    X(IFGE, 0x9C, "ifge") X(IFGT, 0x9D, "ifgt") X(IFLE, 0x9E, "ifle") X(IF_ICMPEQ, 0x9F, "if_icmpeq")              \
    X(IF_ICMPNE, 0xA0, "if_icmpne") X(IF_ICMPLT, 0xA1, "if_icmplt") X(IF_ICMPGE, 0xA2, "if_icmpge")                \
    X(IF_ICMPGT, 0xA3, "if_icmpgt") X(IF_ICMPLE, 0xA4, "if_icmple") X(IF_ACMPEQ, 0xA5, "if_acmpeq")                \
    X(IF_ACMPNE, 0xA6, "if_acmpne") X(GOTO, 0xA7, "goto") X(JSR, 0xA8, "jsr") X(RET, 0xA9, "ret")                  \
    X(TABLESWITCH, 0xAA, "tableswitch") X(LOOKUPSWITCH, 0xAB, "lookupswitch") X(IRETURN, 0xAC, "ireturn")          \
    X(LRETURN, 0xAD, "lreturn") X(FRETURN, 0xAE, "freturn") X(DRETURN, 0xAF, "dreturn")                            \
    X(ARETURN, 0xB0, "areturn") X(RETURN, 0xB1, "return") X(GETSTATIC, 0xB2, "getstatic")                          \
    X(PUTSTATIC, 0xB3, "putstatic") X(GETFIELD, 0xB4, "getfield") X(PUTFIELD, 0xB5, "putfield")                    \
    X(INVOKEVIRTUAL, 0xB6, "invokevirtual") X(INVOKESPECIAL, 0xB7, "invokespecial")                                \
    X(INVOKESTATIC, 0xB8, "invokestatic") X(INVOKEINTERFACE, 0xB9, "invokeinterface")                              \
    X(XXXUNUSEDXXX, 0xBA, "xxxunusedxxx") X(NEW, 0xBB, "new") X(NEWARRAY, 0xBC, "newarray")                        \
    X(ANEWARRAY, 0xBD, "anewarray") X(ARRAYLENGTH, 0xBE, "arraylength") X(ATHROW, 0xBF, "athrow")                  \
    X(CHECKCAST, 0xC0, "checkcast") X(INSTANCEOF, 0xC1, "instanceof") X(MONITORENTER, 0xC2, "monitorenter")        \
    X(MONITOREXIT, 0xC3, "monitorexit") X(WIDE, 0xC4, "wide") X(MULTIANEWARRAY, 0xC5, "multianewarray")            \
    X(IFNULL, 0xC6, "ifnull") X(IFNONNULL, 0xC7, "ifnonnull") X(GOTO_W, 0xC8, "goto_w") X(JSR_W, 0xC9, "jsr_w")    \
    X(BREAKPOINT, 0xCA, "breakpoint")

enum Opcode : std::uint8_t {
#define KOJVM_OPCODE_ENUM(name, code, text) name = code,
    KOJVM_OPCODES(KOJVM_OPCODE_ENUM)
#undef KOJVM_OPCODE_ENUM
};

// Codes 0 .. kOpcodeCount - 1 are assigned; the rest are not instructions.
const int kOpcodeCount = BREAKPOINT + 1;

namespace detail {
constexpr std::uint8_t kCodes[] = {
#define KOJVM_OPCODE_CODE(name, code, text) code,
    KOJVM_OPCODES(KOJVM_OPCODE_CODE)
#undef KOJVM_OPCODE_CODE
};
constexpr bool in_code_order()
{
    for (int i = 0; i < kOpcodeCount; ++i)
        if (kCodes[i] != i)
            return false;
    return sizeof kCodes == kOpcodeCount;
}
static_assert(in_code_order(), "KOJVM_OPCODES lists every code once, in code order");
} // namespace detail

// The mnemonic of an instruction code ("iload_1"); "?" for unassigned codes.
inline const char* opcode_mnemonic(std::uint8_t op)
{
    static const char* const kNames[] = {
#define KOJVM_OPCODE_NAME(name, code, text) text,
        KOJVM_OPCODES(KOJVM_OPCODE_NAME)
#undef KOJVM_OPCODE_NAME
    };
    return op < kOpcodeCount ? kNames[op] : "?";
}

// Element codes of newarray.
enum { T_BOOLEAN = 4, T_CHAR = 5, T_FLOAT = 6, T_DOUBLE = 7, T_BYTE = 8, T_SHORT = 9, T_INT = 10, T_LONG = 11 };

} // namespace kojvm_classfile
