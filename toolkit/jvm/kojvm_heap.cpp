// The heap: objects and arrays, identity hashes, array access and the
// reference store that records old-to-young pointers.
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

#include <cstring>

namespace {
// An older generation with room for 'size' bytes and a margin, or
// generation_count when there is none.
std::uint32_t older_with_room(const KoJvmRec* vm, std::uint32_t size)
{
    std::uint32_t k = 1;
    while (k < vm->generation_count && vm->gens[k].free < size + vm->area_size / 8)
        ++k;
    return k;
}
} // namespace

// Bump allocation in generation 0. Outside a native it never collects:
// callers that may move objects call ko_jvm_safepoint first, with their
// references saved. A native's allocation is itself a safe point, and when
// no generation has the room it collects every generation and tries again
// before it fails.
KoJvmObjectRec* ko_jvm_alloc(KoJvmRec* vm, KoJvmClassRec* clazz, std::uint32_t size)
{
    size = (size + 3) & ~3u;
    const bool may_collect = vm->native_depth && !vm->gc_running;
    if (may_collect)
        ko_jvm_safepoint(vm, size);
    std::uint32_t k = 0;
    if (vm->gens[0].free < size) {
        k = older_with_room(vm, size);
        if (k >= vm->generation_count && may_collect && size < vm->area_size) {
            for (std::uint32_t g = vm->generation_count; g-- > 0;)
                ko_jvm_collect(vm, g, 0);
            k = vm->gens[0].free >= size ? 0 : older_with_room(vm, size);
        }
        if (k >= vm->generation_count) {
            vm->gc_wanted = true;
            return nullptr;
        }
        // Outside a safe point objects must not move: take room in an older
        // generation and have the next safe point collect.
        if (k)
            vm->gc_wanted = true;
    }
    if (vm->params.options & 0xFF0000)
        vm->gc_wanted = true; // collect before every allocation at a safe point
    if ((clazz->vm_flags & KO_JVM_CLASS_F_FINALIZER) && vm->with_finalizer_count == vm->with_finalizer_capacity) {
        const std::uint32_t capacity = vm->with_finalizer_capacity ? 2 * vm->with_finalizer_capacity : 64;
        auto* grown = static_cast<KoRef*>(ko_realloc(vm->with_finalizer, sizeof(KoRef) * vm->with_finalizer_capacity,
                                                     sizeof(KoRef) * capacity));
        if (!grown)
            return nullptr;
        vm->with_finalizer = grown;
        vm->with_finalizer_capacity = capacity;
    }
    KoJvmGeneration& g = vm->gens[k];
    KoJvmObjectRec* o = reinterpret_cast<KoJvmObjectRec*>(g.alloc);
    g.alloc += size;
    g.free -= size;
    ++g.objects;
    g.bytes += size;
    std::memset(o, 0, size);
    o->classp = ko_ref(clazz);
    o->generation = static_cast<std::uint8_t>(k);
    if (clazz->vm_flags & KO_JVM_CLASS_F_FINALIZER)
        vm->with_finalizer[vm->with_finalizer_count++] = ko_ref(o);
    return o;
}

KoJvmNativeScope::KoJvmNativeScope(KoJvmRec* vm) : vm(vm) { ++vm->native_depth; }
KoJvmNativeScope::~KoJvmNativeScope() { --vm->native_depth; }

KoJvmObjectRec* ko_jvm_new_object(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    return ko_jvm_alloc(vm, clazz, clazz->instance_size);
}

KoJvmObjectRec* ko_jvm_new_array(KoJvmRec* vm, KoJvmClassRec* array_class, std::int32_t length)
{
    if (length < 0)
        return nullptr;
    std::uint64_t size = (std::uint64_t(array_class->instance_size) + std::uint64_t(array_class->element_size) * length + 3) & ~3ull;
    if (size > vm->area_size)
        return nullptr;
    KoJvmObjectRec* a = ko_jvm_alloc(vm, array_class, static_cast<std::uint32_t>(size));
    if (a)
        reinterpret_cast<KoJvmArrayRec*>(a)->length = static_cast<std::uint32_t>(length);
    return a;
}

KoJvmObjectRec* ko_jvm_array_class_of(KoJvmRec* vm, KoJvmClassRec* element)
{
    if (KoJvmClassRec* a = ko_cls(element->array_class))
        return reinterpret_cast<KoJvmObjectRec*>(a);
    KoJvmSymbol* en = ko_jvm_class_name(element);
    std::size_t n = ko_sym_len(en);
    char* buf = static_cast<char*>(ko_malloc(n + 3));
    if (!buf)
        return nullptr;
    std::size_t k = 0;
    buf[k++] = '[';
    if (ko_sym_bytes(en)[0] == '[') {
        std::memcpy(buf + k, ko_sym_bytes(en), n);
        k += n;
    } else {
        buf[k++] = 'L';
        std::memcpy(buf + k, ko_sym_bytes(en), n);
        k += n;
        buf[k++] = ';';
    }
    KoJvmSymbol* s = ko_jvm_intern(vm, buf, k, false);
    ko_free(buf);
    if (!s)
        return nullptr;
    KoJvmClassRec* a = ko_cls(s->clazz);
    if (!a)
        a = ko_jvm_array_class(vm, s);
    if (a)
        element->array_class = ko_ref(a);
    return reinterpret_cast<KoJvmObjectRec*>(a);
}

KoJvmObjectRec* ko_jvm_alloc_object_array(KoJvmRec* vm, KoJvmClassRec* element, std::int32_t length)
{
    KoJvmClassRec* a = reinterpret_cast<KoJvmClassRec*>(ko_jvm_array_class_of(vm, element));
    return a ? ko_jvm_new_array(vm, a, length) : nullptr;
}

KoJvmObjectRec* ko_jvm_new_object_array(KoJvmRec* vm, std::int32_t length, KoJvmClassRec* element, KoJvmObjectRec* fill)
{
    const int mark = ko_jvm_push_handle(vm, &fill);
    KoJvmObjectRec* a = ko_jvm_alloc_object_array(vm, element, length);
    ko_jvm_pop_handles(vm, mark);
    if (a && fill)
        for (std::int32_t i = 0; i < length; ++i)
            ko_jvm_store_ref(vm, a, reinterpret_cast<KoRef*>(ko_jvm_elements(a)) + i, fill);
    return a;
}

KoJvmObjectRec* ko_jvm_new_byte_array(KoJvmRec* vm, std::int32_t length) { return ko_jvm_new_array(vm, vm->prim_arrays[0], length); }
KoJvmObjectRec* ko_jvm_new_char_array(KoJvmRec* vm, std::int32_t length) { return ko_jvm_new_array(vm, vm->prim_arrays[1], length); }

KoJvmObjectRec* ko_jvm_new_multi_array(KoJvmRec* vm, KoJvmClassRec* clazz, int dims, const std::int32_t* lengths,
                                       KoJvmObjectRec** exception)
{
    *exception = nullptr;
    if (lengths[0] < 0) {
        *exception = ko_jvm_new_known(vm, KO_K_NegativeArraySizeException);
        return nullptr;
    }
    KoJvmObjectRec* outer = ko_jvm_new_array(vm, clazz, lengths[0]);
    if (!outer) {
        *exception = vm->oom;
        return nullptr;
    }
    // The outer array stays in a handle while the inner ones are made, depth
    // first; every way out pops it (the handle names this stack frame).
    int mark = ko_jvm_push_handle(vm, &outer);
    if (dims >= 2) {
        KoJvmClassRec* sub = ko_cls(clazz->element_class);
        if (!sub) {
            ko_jvm_pop_handles(vm, mark);
            *exception = ko_jvm_new_known(vm, KO_K_NoClassDefFoundError);
            return nullptr;
        }
        for (std::int32_t i = 0; i < lengths[0]; ++i) {
            KoJvmObjectRec* e = ko_jvm_new_multi_array(vm, sub, dims - 1, lengths + 1, exception);
            if (*exception) {
                ko_jvm_pop_handles(vm, mark);
                return nullptr;
            }
            ko_jvm_store_ref(vm, outer, reinterpret_cast<KoRef*>(ko_jvm_elements(outer)) + i, e);
        }
    }
    ko_jvm_pop_handles(vm, mark);
    return outer;
}

// Objects move, so no address can serve as their identity hash: every
// object answers the same constant, 42 (null 0).
std::int32_t ko_jvm_identity_hash(KoJvmRec*, KoJvmObjectRec* obj) { return obj ? 42 : 0; }
std::int32_t ko_jvm_array_length(KoJvmRec*, KoJvmObjectRec* a) { return static_cast<std::int32_t>(ko_jvm_length(a)); }
void* ko_jvm_array_data(KoJvmRec*, KoJvmObjectRec* a) { return ko_jvm_elements(a); }
std::int8_t* ko_jvm_byte_array_data(KoJvmRec*, KoJvmObjectRec* a)
{
    return reinterpret_cast<std::int8_t*>(ko_jvm_elements(a));
}
std::uint16_t* ko_jvm_char_array_data(KoJvmRec*, KoJvmObjectRec* a)
{
    return reinterpret_cast<std::uint16_t*>(ko_jvm_elements(a));
}
KoJvmObjectRec* ko_jvm_get_array_ref(KoJvmRec*, KoJvmObjectRec* a, std::int32_t i)
{
    return ko_obj(reinterpret_cast<KoRef*>(ko_jvm_elements(a))[i]);
}
bool ko_jvm_set_array_ref(KoJvmRec* vm, KoJvmObjectRec* a, std::int32_t i, KoJvmObjectRec* v)
{
    ko_jvm_store_ref(vm, a, reinterpret_cast<KoRef*>(ko_jvm_elements(a)) + i, v);
    return true;
}

// The write barrier for reference stores into heap objects: an older
// holder of a younger object goes into the young generation's remembered
// set, which is how a minor collection finds it without scanning old ones.
void ko_jvm_store_ref(KoJvmRec* vm, KoJvmObjectRec* holder, KoRef* slot, KoJvmObjectRec* value)
{
    *slot = ko_ref(value);
    if (holder && value && value->generation < holder->generation)
        ko_jvm_remember(vm, holder, value);
}
