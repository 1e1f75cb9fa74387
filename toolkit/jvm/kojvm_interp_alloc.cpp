// Array creation for anewarray and multianewarray.
#include "toolkit/jvm/kojvm_internal.h"

KoJvmObjectRec* ko_jvm_interp_new_reference_array(KoJvmRec* vm, KoJvmClassRec* c, std::int32_t n)
{
    ko_jvm_safepoint(vm, ko_jvm_array_bytes(vm, nullptr, n));
    return ko_jvm_alloc_object_array(vm, c, n);
}

KoJvmObjectRec* ko_jvm_interp_new_multi_array(KoJvmRec* vm, KoJvmThread* t, KoJvmClassRec* c, int dims,
                                              KoJvmObjectRec** exc)
{
    KoJvmCat1ValueUnion* sp = t->sp;
    std::int32_t lengths[255];
    for (int i = 0; i < dims; ++i)
        lengths[i] = sp[i - dims + 1].i;
    for (int i = 0; i < dims; ++i)
        if (lengths[i] < 0) {
            *exc = ko_jvm_new_known(vm, KO_K_NegativeArraySizeException);
            return nullptr;
        }
    // The lengths stay on the stack through the safe point: they are plain
    // ints, and the stack is consistent for the collector.
    ko_jvm_safepoint(vm, 0);
    t->sp = sp - dims;
    return ko_jvm_new_multi_array(vm, c, dims, lengths, exc);
}
