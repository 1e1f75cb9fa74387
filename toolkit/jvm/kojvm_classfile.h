// Class-file format: magic, versions, constant tags, attribute names and the
// instruction codes, shared by the class reader, the verifier, the
// interpreter, the class-file writer and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/container/xr_bytes.h"

namespace kojvm_classfile {

const std::uint32_t kMagic = 0xCAFEBABE;
const int kMinMajor = 45;
const int kMaxMajor = 50;
const std::size_t kMinSize = 24;

// The instruction set, one entry per code in code order, every code from 0
// up to BREAKPOINT: X(NAME, code, "mnemonic", HANDLER). The enum below, the
// mnemonics of fatal texts and the interpreter's dispatch table come from it.
// HANDLER names the interpreter code that runs the instruction: the first
// opcode of a group that shares one body (the ICONST_* codes all run
// ICONST_M1's), or "default" for a code the interpreter passes over.
// Sharing keeps the interpreter loop small enough for GCC to keep its
// state in registers; giving every opcode its own body costs array loops
// about a tenth of their speed.
#define KOJVM_OPCODES(X)                                         \
    X(NOP,             0x00, "nop",             NOP)             \
    X(ACONST_NULL,     0x01, "aconst_null",     ACONST_NULL)     \
    X(ICONST_M1,       0x02, "iconst_m1",       ICONST_M1)       \
    X(ICONST_0,        0x03, "iconst_0",        ICONST_M1)       \
    X(ICONST_1,        0x04, "iconst_1",        ICONST_M1)       \
    X(ICONST_2,        0x05, "iconst_2",        ICONST_M1)       \
    X(ICONST_3,        0x06, "iconst_3",        ICONST_M1)       \
    X(ICONST_4,        0x07, "iconst_4",        ICONST_M1)       \
    X(ICONST_5,        0x08, "iconst_5",        ICONST_M1)       \
    X(LCONST_0,        0x09, "lconst_0",        LCONST_0)        \
    X(LCONST_1,        0x0A, "lconst_1",        LCONST_0)        \
    X(FCONST_0,        0x0B, "fconst_0",        FCONST_0)        \
    X(FCONST_1,        0x0C, "fconst_1",        FCONST_0)        \
    X(FCONST_2,        0x0D, "fconst_2",        FCONST_0)        \
    X(DCONST_0,        0x0E, "dconst_0",        DCONST_0)        \
    X(DCONST_1,        0x0F, "dconst_1",        DCONST_0)        \
    X(BIPUSH,          0x10, "bipush",          BIPUSH)          \
    X(SIPUSH,          0x11, "sipush",          SIPUSH)          \
    X(LDC,             0x12, "ldc",             LDC)             \
    X(LDC_W,           0x13, "ldc_w",           LDC)             \
    X(LDC2_W,          0x14, "ldc2_w",          LDC)             \
    X(ILOAD,           0x15, "iload",           ILOAD)           \
    X(LLOAD,           0x16, "lload",           LLOAD)           \
    X(FLOAD,           0x17, "fload",           ILOAD)           \
    X(DLOAD,           0x18, "dload",           LLOAD)           \
    X(ALOAD,           0x19, "aload",           ILOAD)           \
    X(ILOAD_0,         0x1A, "iload_0",         ILOAD_0)         \
    X(ILOAD_1,         0x1B, "iload_1",         ILOAD_1)         \
    X(ILOAD_2,         0x1C, "iload_2",         ILOAD_2)         \
    X(ILOAD_3,         0x1D, "iload_3",         ILOAD_3)         \
    X(LLOAD_0,         0x1E, "lload_0",         LLOAD_0)         \
    X(LLOAD_1,         0x1F, "lload_1",         LLOAD_0)         \
    X(LLOAD_2,         0x20, "lload_2",         LLOAD_0)         \
    X(LLOAD_3,         0x21, "lload_3",         LLOAD_0)         \
    X(FLOAD_0,         0x22, "fload_0",         ILOAD_0)         \
    X(FLOAD_1,         0x23, "fload_1",         ILOAD_1)         \
    X(FLOAD_2,         0x24, "fload_2",         ILOAD_2)         \
    X(FLOAD_3,         0x25, "fload_3",         ILOAD_3)         \
    X(DLOAD_0,         0x26, "dload_0",         LLOAD_0)         \
    X(DLOAD_1,         0x27, "dload_1",         LLOAD_0)         \
    X(DLOAD_2,         0x28, "dload_2",         LLOAD_0)         \
    X(DLOAD_3,         0x29, "dload_3",         LLOAD_0)         \
    X(ALOAD_0,         0x2A, "aload_0",         ILOAD_0)         \
    X(ALOAD_1,         0x2B, "aload_1",         ILOAD_1)         \
    X(ALOAD_2,         0x2C, "aload_2",         ILOAD_2)         \
    X(ALOAD_3,         0x2D, "aload_3",         ILOAD_3)         \
    X(IALOAD,          0x2E, "iaload",          IALOAD)          \
    X(LALOAD,          0x2F, "laload",          IALOAD)          \
    X(FALOAD,          0x30, "faload",          IALOAD)          \
    X(DALOAD,          0x31, "daload",          IALOAD)          \
    X(AALOAD,          0x32, "aaload",          IALOAD)          \
    X(BALOAD,          0x33, "baload",          BALOAD)          \
    X(CALOAD,          0x34, "caload",          IALOAD)          \
    X(SALOAD,          0x35, "saload",          IALOAD)          \
    X(ISTORE,          0x36, "istore",          ISTORE)          \
    X(LSTORE,          0x37, "lstore",          LSTORE)          \
    X(FSTORE,          0x38, "fstore",          ISTORE)          \
    X(DSTORE,          0x39, "dstore",          LSTORE)          \
    X(ASTORE,          0x3A, "astore",          ISTORE)          \
    X(ISTORE_0,        0x3B, "istore_0",        ISTORE_0)        \
    X(ISTORE_1,        0x3C, "istore_1",        ISTORE_1)        \
    X(ISTORE_2,        0x3D, "istore_2",        ISTORE_2)        \
    X(ISTORE_3,        0x3E, "istore_3",        ISTORE_3)        \
    X(LSTORE_0,        0x3F, "lstore_0",        LSTORE_0)        \
    X(LSTORE_1,        0x40, "lstore_1",        LSTORE_0)        \
    X(LSTORE_2,        0x41, "lstore_2",        LSTORE_0)        \
    X(LSTORE_3,        0x42, "lstore_3",        LSTORE_0)        \
    X(FSTORE_0,        0x43, "fstore_0",        ISTORE_0)        \
    X(FSTORE_1,        0x44, "fstore_1",        ISTORE_1)        \
    X(FSTORE_2,        0x45, "fstore_2",        ISTORE_2)        \
    X(FSTORE_3,        0x46, "fstore_3",        ISTORE_3)        \
    X(DSTORE_0,        0x47, "dstore_0",        LSTORE_0)        \
    X(DSTORE_1,        0x48, "dstore_1",        LSTORE_0)        \
    X(DSTORE_2,        0x49, "dstore_2",        LSTORE_0)        \
    X(DSTORE_3,        0x4A, "dstore_3",        LSTORE_0)        \
    X(ASTORE_0,        0x4B, "astore_0",        ISTORE_0)        \
    X(ASTORE_1,        0x4C, "astore_1",        ISTORE_1)        \
    X(ASTORE_2,        0x4D, "astore_2",        ISTORE_2)        \
    X(ASTORE_3,        0x4E, "astore_3",        ISTORE_3)        \
    X(IASTORE,         0x4F, "iastore",         IASTORE)         \
    X(LASTORE,         0x50, "lastore",         LASTORE)         \
    X(FASTORE,         0x51, "fastore",         IASTORE)         \
    X(DASTORE,         0x52, "dastore",         LASTORE)         \
    X(AASTORE,         0x53, "aastore",         IASTORE)         \
    X(BASTORE,         0x54, "bastore",         BASTORE)         \
    X(CASTORE,         0x55, "castore",         IASTORE)         \
    X(SASTORE,         0x56, "sastore",         IASTORE)         \
    X(POP,             0x57, "pop",             POP)             \
    X(POP2,            0x58, "pop2",            POP2)            \
    X(DUP,             0x59, "dup",             DUP)             \
    X(DUP_X1,          0x5A, "dup_x1",          DUP_X1)          \
    X(DUP_X2,          0x5B, "dup_x2",          DUP_X2)          \
    X(DUP2,            0x5C, "dup2",            DUP2)            \
    X(DUP2_X1,         0x5D, "dup2_x1",         DUP2_X1)         \
    X(DUP2_X2,         0x5E, "dup2_x2",         DUP2_X2)         \
    X(SWAP,            0x5F, "swap",            SWAP)            \
    X(IADD,            0x60, "iadd",            IADD)            \
    X(LADD,            0x61, "ladd",            LADD)            \
    X(FADD,            0x62, "fadd",            FADD)            \
    X(DADD,            0x63, "dadd",            DADD)            \
    X(ISUB,            0x64, "isub",            ISUB)            \
    X(LSUB,            0x65, "lsub",            LADD)            \
    X(FSUB,            0x66, "fsub",            FSUB)            \
    X(DSUB,            0x67, "dsub",            DADD)            \
    X(IMUL,            0x68, "imul",            IMUL)            \
    X(LMUL,            0x69, "lmul",            LADD)            \
    X(FMUL,            0x6A, "fmul",            FMUL)            \
    X(DMUL,            0x6B, "dmul",            DADD)            \
    X(IDIV,            0x6C, "idiv",            IDIV)            \
    X(LDIV,            0x6D, "ldiv",            LADD)            \
    X(FDIV,            0x6E, "fdiv",            FDIV)            \
    X(DDIV,            0x6F, "ddiv",            DADD)            \
    X(IREM,            0x70, "irem",            IDIV)            \
    X(LREM,            0x71, "lrem",            LADD)            \
    X(FREM,            0x72, "frem",            FREM)            \
    X(DREM,            0x73, "drem",            DADD)            \
    X(INEG,            0x74, "ineg",            INEG)            \
    X(LNEG,            0x75, "lneg",            LNEG)            \
    X(FNEG,            0x76, "fneg",            FNEG)            \
    X(DNEG,            0x77, "dneg",            DNEG)            \
    X(ISHL,            0x78, "ishl",            ISHL)            \
    X(LSHL,            0x79, "lshl",            LSHL)            \
    X(ISHR,            0x7A, "ishr",            ISHR)            \
    X(LSHR,            0x7B, "lshr",            LSHL)            \
    X(IUSHR,           0x7C, "iushr",           IUSHR)           \
    X(LUSHR,           0x7D, "lushr",           LSHL)            \
    X(IAND,            0x7E, "iand",            IAND)            \
    X(LAND,            0x7F, "land",            LADD)            \
    X(IOR,             0x80, "ior",             IOR)             \
    X(LOR,             0x81, "lor",             LADD)            \
    X(IXOR,            0x82, "ixor",            IXOR)            \
    X(LXOR,            0x83, "lxor",            LADD)            \
    X(IINC,            0x84, "iinc",            IINC)            \
    X(I2L,             0x85, "i2l",             I2L)             \
    X(I2F,             0x86, "i2f",             I2F)             \
    X(I2D,             0x87, "i2d",             I2D)             \
    X(L2I,             0x88, "l2i",             L2I)             \
    X(L2F,             0x89, "l2f",             L2F)             \
    X(L2D,             0x8A, "l2d",             L2D)             \
    X(F2I,             0x8B, "f2i",             F2I)             \
    X(F2L,             0x8C, "f2l",             F2L)             \
    X(F2D,             0x8D, "f2d",             F2D)             \
    X(D2I,             0x8E, "d2i",             D2I)             \
    X(D2L,             0x8F, "d2l",             D2L)             \
    X(D2F,             0x90, "d2f",             D2F)             \
    X(I2B,             0x91, "i2b",             I2B)             \
    X(I2C,             0x92, "i2c",             I2C)             \
    X(I2S,             0x93, "i2s",             I2S)             \
    X(LCMP,            0x94, "lcmp",            LCMP)            \
    X(FCMPL,           0x95, "fcmpl",           FCMPL)           \
    X(FCMPG,           0x96, "fcmpg",           FCMPL)           \
    X(DCMPL,           0x97, "dcmpl",           DCMPL)           \
    X(DCMPG,           0x98, "dcmpg",           DCMPL)           \
    X(IFEQ,            0x99, "ifeq",            IFEQ)            \
    X(IFNE,            0x9A, "ifne",            IFEQ)            \
    X(IFLT,            0x9B, "iflt",            IFEQ)            \
    X(IFGE,            0x9C, "ifge",            IFEQ)            \
    X(IFGT,            0x9D, "ifgt",            IFEQ)            \
    X(IFLE,            0x9E, "ifle",            IFEQ)            \
    X(IF_ICMPEQ,       0x9F, "if_icmpeq",       IF_ICMPEQ)       \
    X(IF_ICMPNE,       0xA0, "if_icmpne",       IF_ICMPEQ)       \
    X(IF_ICMPLT,       0xA1, "if_icmplt",       IF_ICMPLT)       \
    X(IF_ICMPGE,       0xA2, "if_icmpge",       IF_ICMPGE)       \
    X(IF_ICMPGT,       0xA3, "if_icmpgt",       IF_ICMPGT)       \
    X(IF_ICMPLE,       0xA4, "if_icmple",       IF_ICMPLE)       \
    X(IF_ACMPEQ,       0xA5, "if_acmpeq",       IF_ACMPEQ)       \
    X(IF_ACMPNE,       0xA6, "if_acmpne",       IF_ACMPEQ)       \
    X(GOTO,            0xA7, "goto",            GOTO)            \
    X(JSR,             0xA8, "jsr",             JSR)             \
    X(RET,             0xA9, "ret",             RET)             \
    X(TABLESWITCH,     0xAA, "tableswitch",     TABLESWITCH)     \
    X(LOOKUPSWITCH,    0xAB, "lookupswitch",    LOOKUPSWITCH)    \
    X(IRETURN,         0xAC, "ireturn",         IRETURN)         \
    X(LRETURN,         0xAD, "lreturn",         IRETURN)         \
    X(FRETURN,         0xAE, "freturn",         IRETURN)         \
    X(DRETURN,         0xAF, "dreturn",         IRETURN)         \
    X(ARETURN,         0xB0, "areturn",         IRETURN)         \
    X(RETURN,          0xB1, "return",          IRETURN)         \
    X(GETSTATIC,       0xB2, "getstatic",       GETSTATIC)       \
    X(PUTSTATIC,       0xB3, "putstatic",       GETSTATIC)       \
    X(GETFIELD,        0xB4, "getfield",        GETSTATIC)       \
    X(PUTFIELD,        0xB5, "putfield",        GETSTATIC)       \
    X(INVOKEVIRTUAL,   0xB6, "invokevirtual",   INVOKEVIRTUAL)   \
    X(INVOKESPECIAL,   0xB7, "invokespecial",   INVOKEVIRTUAL)   \
    X(INVOKESTATIC,    0xB8, "invokestatic",    INVOKEVIRTUAL)   \
    X(INVOKEINTERFACE, 0xB9, "invokeinterface", INVOKEVIRTUAL)   \
    X(XXXUNUSEDXXX,    0xBA, "xxxunusedxxx",    default)         \
    X(NEW,             0xBB, "new",             NEW)             \
    X(NEWARRAY,        0xBC, "newarray",        NEWARRAY)        \
    X(ANEWARRAY,       0xBD, "anewarray",       ANEWARRAY)       \
    X(ARRAYLENGTH,     0xBE, "arraylength",     ARRAYLENGTH)     \
    X(ATHROW,          0xBF, "athrow",          ATHROW)          \
    X(CHECKCAST,       0xC0, "checkcast",       CHECKCAST)       \
    X(INSTANCEOF,      0xC1, "instanceof",      CHECKCAST)       \
    X(MONITORENTER,    0xC2, "monitorenter",    MONITORENTER)    \
    X(MONITOREXIT,     0xC3, "monitorexit",     MONITOREXIT)     \
    X(WIDE,            0xC4, "wide",            WIDE)            \
    X(MULTIANEWARRAY,  0xC5, "multianewarray",  MULTIANEWARRAY)  \
    X(IFNULL,          0xC6, "ifnull",          IFNULL)          \
    X(IFNONNULL,       0xC7, "ifnonnull",       IFNULL)          \
    X(GOTO_W,          0xC8, "goto_w",          GOTO_W)          \
    X(JSR_W,           0xC9, "jsr_w",           JSR)             \
    X(BREAKPOINT,      0xCA, "breakpoint",      BREAKPOINT)

enum Opcode : std::uint8_t {
#define KOJVM_OPCODE_ENUM(name, code, text, handler) name = code,
    KOJVM_OPCODES(KOJVM_OPCODE_ENUM)
#undef KOJVM_OPCODE_ENUM
};

// Codes 0 .. kOpcodeCount - 1 are assigned; the rest are not instructions.
const int kOpcodeCount = BREAKPOINT + 1;

namespace detail {
constexpr std::uint8_t kCodes[] = {
#define KOJVM_OPCODE_CODE(name, code, text, handler) code,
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
#define KOJVM_OPCODE_NAME(name, code, text, handler) text,
        KOJVM_OPCODES(KOJVM_OPCODE_NAME)
#undef KOJVM_OPCODE_NAME
    };
    return op < kOpcodeCount ? kNames[op] : "?";
}

// The operands of tableswitch and lookupswitch, which start at the next
// multiple of 4 from the method's code start behind the instruction at op.
inline const std::uint8_t* switch_operands(const std::uint8_t* code, const std::uint8_t* op)
{
    return code + ((op - code + 4) & ~std::ptrdiff_t(3));
}

// The jump of a tableswitch for key, relative to the instruction: default,
// low, high, then one offset per key from low to high.
inline std::int32_t tableswitch_offset(const std::uint8_t* operands, std::int32_t key)
{
    std::int32_t lo = xr_bytes::get_i32_be(operands + 4), hi = xr_bytes::get_i32_be(operands + 8);
    return key < lo || key > hi ? xr_bytes::get_i32_be(operands)
                                : xr_bytes::get_i32_be(operands + 12 + 4 * std::size_t(std::int64_t(key) - lo));
}

// The jump of a lookupswitch for key: default, pair count, then (key,
// offset) pairs sorted by key, searched by halving.
inline std::int32_t lookupswitch_offset(const std::uint8_t* operands, std::int32_t key)
{
    std::int32_t n = xr_bytes::get_i32_be(operands + 4);
    std::int32_t lo = 0, hi = n;
    while (lo < hi) {
        std::int32_t mid = (lo + hi) / 2;
        std::int32_t k = xr_bytes::get_i32_be(operands + 8 + 8 * std::size_t(mid));
        if (k == key)
            return xr_bytes::get_i32_be(operands + 12 + 8 * std::size_t(mid));
        if (k < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return xr_bytes::get_i32_be(operands);
}

// Element codes of newarray.
enum { T_BOOLEAN = 4, T_CHAR = 5, T_FLOAT = 6, T_DOUBLE = 7, T_BYTE = 8, T_SHORT = 9, T_INT = 10, T_LONG = 11 };

} // namespace kojvm_classfile
