// The interpreter's fatal texts, out of the loop's code.
#include "toolkit/jvm/kojvm_internal.h"

#include "toolkit/jvm/kojvm_classfile.h"

void ko_jvm_fatal_erroneous_class(std::uint8_t op)
{
    // The text names multianewarray "multinewarray".
    const char* name =
        op == kojvm_classfile::MULTIANEWARRAY ? "multinewarray" : kojvm_classfile::opcode_mnemonic(op);
    ko_fatal("XXX %s: KO_JVM_CLASS_ERRONEOUS", name);
}

void ko_jvm_fatal_unlock()
{
    ko_fatal("Failed to unlock object");
}

void ko_jvm_fatal_unreachable(int where)
{
    ko_fatal("%s:%d: Unreachable code reached", "toolkit/jvm/kojvm_operands", where);
}
