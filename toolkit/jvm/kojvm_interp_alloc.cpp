// Object and array creation for new, newarray and anewarray.
#include "toolkit/jvm/kojvm_interp.h"

#include "toolkit/jvm/kojvm_classfile.h"

namespace {

using namespace kojvm_classfile;

// Bytes of an array of n elements (of 4 bytes when the class is not known yet).
std::uint32_t array_bytes(KoJvmRec* vm, KoJvmClassRec* ac, std::int32_t n)
{
    std::uint64_t b = (ac ? ac->instance_size : 28) + std::uint64_t(ac ? ac->element_size : 4) * std::uint32_t(n);
    return b > vm->area_size ? vm->area_size : static_cast<std::uint32_t>(b);
}

KoJvmClassRec* newarray_class(KoJvmRec* vm, int code)
{
    // "[B", "[C", "[D", "[F", "[I", "[J", "[S", "[Z"
    switch (code) {
    case T_BOOLEAN: return vm->prim_arrays[7];
    case T_CHAR: return vm->prim_arrays[1];
    case T_FLOAT: return vm->prim_arrays[3];
    case T_DOUBLE: return vm->prim_arrays[2];
    case T_BYTE: return vm->prim_arrays[0];
    case T_SHORT: return vm->prim_arrays[6];
    case T_INT: return vm->prim_arrays[4];
    case T_LONG: return vm->prim_arrays[5];
    default: ko_jvm_fatal_unreachable(1);
    }
}

} // namespace

KoJvmObjectRec* ko_jvm_interp_new_object(KoJvmRec* vm, KoJvmThread* t, KoJvmClassRec* c)
{
    // The safe point comes first: a collection moves objects, and none is
    // held in a C variable here.
    ko_jvm_safepoint(vm, c->instance_size);
    KoJvmObjectRec* o = ko_jvm_new_object(vm, c);
    if (!o)
        return nullptr;
    if (vm->known[KO_K_Throwable] && ko_jvm_is_subclass(vm, c, vm->known[KO_K_Throwable]))
        ko_jvm_fill_stack_trace(vm, t, o);
    return o;
}

KoJvmObjectRec* ko_jvm_interp_new_primitive_array(KoJvmRec* vm, int code, std::int32_t n)
{
    KoJvmClassRec* ac = newarray_class(vm, code);
    ko_jvm_safepoint(vm, array_bytes(vm, ac, n));
    return ko_jvm_new_array(vm, ac, n);
}

KoJvmObjectRec* ko_jvm_interp_new_reference_array(KoJvmRec* vm, KoJvmClassRec* c, std::int32_t n)
{
    ko_jvm_safepoint(vm, array_bytes(vm, nullptr, n));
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
