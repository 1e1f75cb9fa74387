// The end of an interpreter slice: a collection asked for, the instruction
// limit, the time slice and the other threads' turn.
#include "toolkit/jvm/kojvm_internal.h"

int ko_jvm_end_slice(KoJvmRec* vm, KoJvmThread* t)
{
    if (vm->gc_wanted)
        ko_jvm_collect_requested(vm);
    if (vm->instruction_limited && (vm->instructions_left -= kKoJvmSlice) <= 0)
        return 2;
    if (vm->slice_us && ko_jvm_slice_expired(vm))
        return 0;
    // With no other thread or task ready the scheduler would pick this
    // thread again at once: carry on with a new slice.
    if (!ko_jvm_slice_over(vm, t))
        return -1;
    return 0;
}
