// The interpreter's fatal texts, out of the loop's code.
#include "toolkit/jvm/kojvm_internal.h"

void ko_jvm_fatal_unlock()
{
    ko_fatal("Failed to unlock object");
}

void ko_jvm_fatal_unreachable(int where)
{
    ko_fatal("%s:%d: Unreachable code reached", "toolkit/jvm/kojvm_operands", where);
}
