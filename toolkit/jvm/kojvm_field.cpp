// Field access by field record, and boxing and unboxing of primitive values.
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

#include <cstring>

// Static fields live in the class's statics block, instance fields at their
// offset from the object header; obj is ignored for statics. Fields are
// stored at their own size (1, 2, 4 or 8 bytes), unlike stack slots.
void* ko_jvm_field_address(KoJvmRec*, KoJvmObjectRec* obj, KoJvmFieldRec* f)
{
    // An instance field needs a non-null obj, since nothing here checks it. The result is a raw
    // address: for an instance field it goes stale once a collection moves the object, so use it
    // at once and don't keep it across an allocation.
    if (f->access & KO_ACC_STATIC)
        return ko_ptr<unsigned char>(ko_cls(f->clazz)->statics) + f->offset;
    return reinterpret_cast<unsigned char*>(obj) + f->offset;
}
// Any int-like field widened to int as the VM's stack holds it: booleans
// and chars zero-extended, bytes and shorts sign-extended.
std::int32_t ko_jvm_get_int_field(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* f)
{
    unsigned char* p = static_cast<unsigned char*>(ko_jvm_field_address(vm, obj, f));
    // The first letter of the descriptor picks both width and extension. A stored byte 0xFF reads
    // as 255 from a 'Z' field but as -1 from a 'B' field; 0xFFFF reads as 65535 from 'C' and -1
    // from 'S'. The default case reads four bytes unchanged.
    switch (ko_sym_bytes(ko_sym(f->desc))[0]) {
    case 'Z': return *p;
    case 'B': return static_cast<std::int8_t>(*p);
    case 'C': { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 'S': { std::int16_t v; std::memcpy(&v, p, 2); return v; }
    default: { std::int32_t v; std::memcpy(&v, p, 4); return v; }
    }
}
void ko_jvm_set_int_field(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* f, std::int32_t value)
{
    unsigned char* p = static_cast<unsigned char*>(ko_jvm_field_address(vm, obj, f));
    // Writes no more than the field's own size, because a four-byte store into a narrower field
    // would overwrite its neighbours. Higher bits are dropped: 0x12345 stored in a 'C' field
    // becomes 0x2345, and 256 stored in a 'Z' field becomes 0.
    switch (ko_sym_bytes(ko_sym(f->desc))[0]) {
    case 'Z': case 'B': *p = static_cast<unsigned char>(value); break;
    case 'C': case 'S': { std::uint16_t v = static_cast<std::uint16_t>(value); std::memcpy(p, &v, 2); break; }
    default: std::memcpy(p, &value, 4);
    }
}
namespace {
// The width comes from T alone and the descriptor is not consulted, so the caller must pick the
// accessor that matches the field.
template <typename T>
T load_field(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* f)
{
    T v;
    std::memcpy(&v, ko_jvm_field_address(vm, obj, f), sizeof v);
    return v;
}
// T is deduced from v, so the parameter type of each setter below decides how many bytes are
// written. This is a plain copy that records no holder, so references must go through
// ko_jvm_set_ref_field.
template <typename T>
void store_field(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* f, T v)
{
    std::memcpy(ko_jvm_field_address(vm, obj, f), &v, sizeof v);
}
} // namespace
// Returns the stored byte as it is, not reduced to 0 or 1; ko_jvm_unbox_boolean does that with its
// own comparison.
std::uint8_t ko_jvm_get_boolean_field(KoJvmRec* vm, KoJvmObjectRec* o, KoJvmFieldRec* f) { return load_field<std::uint8_t>(vm, o, f); }
std::int8_t ko_jvm_get_byte_field(KoJvmRec* vm, KoJvmObjectRec* o, KoJvmFieldRec* f) { return load_field<std::int8_t>(vm, o, f); }
std::uint16_t ko_jvm_get_char_field(KoJvmRec* vm, KoJvmObjectRec* o, KoJvmFieldRec* f) { return load_field<std::uint16_t>(vm, o, f); }
std::int16_t ko_jvm_get_short_field(KoJvmRec* vm, KoJvmObjectRec* o, KoJvmFieldRec* f) { return load_field<std::int16_t>(vm, o, f); }
float ko_jvm_get_float_field(KoJvmRec* vm, KoJvmObjectRec* o, KoJvmFieldRec* f) { return load_field<float>(vm, o, f); }
double ko_jvm_get_double_field(KoJvmRec* vm, KoJvmObjectRec* o, KoJvmFieldRec* f) { return load_field<double>(vm, o, f); }
void ko_jvm_set_boolean_field(KoJvmRec* vm, KoJvmObjectRec* o, KoJvmFieldRec* f, std::uint8_t v) { store_field(vm, o, f, v); }
void ko_jvm_set_byte_field(KoJvmRec* vm, KoJvmObjectRec* o, KoJvmFieldRec* f, std::int8_t v) { store_field(vm, o, f, v); }
void ko_jvm_set_char_field(KoJvmRec* vm, KoJvmObjectRec* o, KoJvmFieldRec* f, std::uint16_t v) { store_field(vm, o, f, v); }
void ko_jvm_set_short_field(KoJvmRec* vm, KoJvmObjectRec* o, KoJvmFieldRec* f, std::int16_t v) { store_field(vm, o, f, v); }
void ko_jvm_set_float_field(KoJvmRec* vm, KoJvmObjectRec* o, KoJvmFieldRec* f, float v) { store_field(vm, o, f, v); }
void ko_jvm_set_double_field(KoJvmRec* vm, KoJvmObjectRec* o, KoJvmFieldRec* f, double v) { store_field(vm, o, f, v); }
std::int64_t ko_jvm_get_long_field(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* f)
{
    std::int64_t v;
    std::memcpy(&v, ko_jvm_field_address(vm, obj, f), 8);
    return v;
}
void ko_jvm_set_long_field(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* f, std::int64_t value)
{
    std::memcpy(ko_jvm_field_address(vm, obj, f), &value, 8);
}
// The field holds a four-byte KoRef, which is turned into a pointer here. Nothing roots that
// pointer: a caller that may trigger a collection must first put it in a handle.
KoJvmObjectRec* ko_jvm_get_ref_field(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* f)
{
    KoRef r;
    std::memcpy(&r, ko_jvm_field_address(vm, obj, f), 4);
    return ko_obj(r);
}
// Passes the holder to ko_jvm_store_ref instead of copying four bytes. A collection finds older
// objects that refer to younger ones through remembered sets, and an unrecorded holder would keep
// the old address after its target moved.
void ko_jvm_set_ref_field(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* f, KoJvmObjectRec* value)
{
    // Static fields are roots: no holder to remember.
    ko_jvm_store_ref(vm, (f->access & KO_ACC_STATIC) ? nullptr : obj,
                     static_cast<KoRef*>(ko_jvm_field_address(vm, obj, f)), value);
}
void* ko_jvm_get_field_pointer(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* f)
{
    // Native addresses keep all 64 bits in the long field.
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(ko_jvm_get_long_field(vm, obj, f)));
}
// The field must be eight bytes wide, as a long is; a narrower one would have its neighbours
// overwritten.
void ko_jvm_set_field_pointer(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* f, void* pointer)
{
    ko_jvm_set_long_field(vm, obj, f, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(pointer)));
}

// ---- Boxing -----------------------------------------------------------------

KoJvmCat1ValueUnion ko_jvm_box(KoJvmRec* vm, KoJvmClassRec* clazz, const KoJvmCat1ValueUnion* value)
{
    // The order must match vm->s_wrappers and the index that each unbox function passes to
    // wrapper_value, for example 4 for "I" and 7 for "D".
    static const char letters[] = "ZBCSIJFD";
    KoJvmCat1ValueUnion r;
    // A zero reference is the failure result, returned when the class has no fitting "value" field
    // or the object can't be allocated.
    r.ref = 0;
    for (int i = 0; i < 8; ++i) {
        // Compares symbol addresses, not text.
        if (ko_ptr<KoJvmSymbol>(clazz->name) != vm->s_wrappers[i])
            continue;
        char desc[2] = {letters[i], 0};
        KoJvmFieldRec* f = ko_jvm_find_field(vm, clazz, "value", desc);
        KoJvmObjectRec* o = f ? ko_jvm_new_object(vm, clazz) : nullptr;
        if (!o)
            return r;
        if (letters[i] == 'J') {
            // The first slot is the high word. The unsigned casts stop a negative low word from
            // spreading into it: slots 1 and -1 give 0x1FFFFFFFF, where a sign-extended low word
            // would give -1.
            std::int64_t v = (std::int64_t(std::uint32_t(value[0].i)) << 32) | std::uint32_t(value[1].i);
            ko_jvm_set_long_field(vm, o, f, v);
        } else if (letters[i] == 'D') {
            // Both slots are copied in memory order, without the high and low assembly used for
            // 'J'.
            std::memcpy(ko_jvm_field_address(vm, o, f), value, 8);
        } else {
            // Floats come this way too: the slot's bits are read as an int, and the default case
            // of ko_jvm_set_int_field stores them unchanged, so 1.0f stays 0x3F800000.
            ko_jvm_set_int_field(vm, o, f, value[0].i);
        }
        r.ref = ko_ref(o);
        return r;
    }
    // A class that is no wrapper gets its first slot back unchanged.
    return value[0];
}

namespace {
// Type check and field lookup in one, so a null result means "can't unbox" to the callers. There
// is no widening: an object of the int wrapper fails ko_jvm_unbox_long.
KoJvmFieldRec* wrapper_value(KoJvmRec* vm, KoJvmObjectRec* obj, int index, const char* desc)
{
    if (!obj)
        return nullptr;
    KoJvmClassRec* w = ko_cls(vm->s_wrappers[index]->clazz);
    if (!w || !ko_jvm_is_subclass(vm, ko_jvm_class(obj), w))
        return nullptr;
    return ko_jvm_find_field(vm, w, "value", desc);
}
}
// As in the other unbox functions, *out is written only on success and keeps its old value when
// false is returned.
bool ko_jvm_unbox_boolean(KoJvmRec* vm, KoJvmObjectRec* obj, bool* out)
{
    KoJvmFieldRec* f = wrapper_value(vm, obj, 0, "Z");
    if (f)
        *out = ko_jvm_get_boolean_field(vm, obj, f) != 0;
    return f != nullptr;
}
bool ko_jvm_unbox_byte(KoJvmRec* vm, KoJvmObjectRec* obj, std::int8_t* out)
{
    KoJvmFieldRec* f = wrapper_value(vm, obj, 1, "B");
    if (f)
        *out = ko_jvm_get_byte_field(vm, obj, f);
    return f != nullptr;
}
bool ko_jvm_unbox_char(KoJvmRec* vm, KoJvmObjectRec* obj, std::uint16_t* out)
{
    KoJvmFieldRec* f = wrapper_value(vm, obj, 2, "C");
    if (f)
        *out = ko_jvm_get_char_field(vm, obj, f);
    return f != nullptr;
}
bool ko_jvm_unbox_short(KoJvmRec* vm, KoJvmObjectRec* obj, std::int16_t* out)
{
    KoJvmFieldRec* f = wrapper_value(vm, obj, 3, "S");
    if (f)
        *out = ko_jvm_get_short_field(vm, obj, f);
    return f != nullptr;
}
bool ko_jvm_unbox_float(KoJvmRec* vm, KoJvmObjectRec* obj, float* out)
{
    KoJvmFieldRec* f = wrapper_value(vm, obj, 6, "F");
    if (f)
        *out = ko_jvm_get_float_field(vm, obj, f);
    return f != nullptr;
}
bool ko_jvm_unbox_int(KoJvmRec* vm, KoJvmObjectRec* obj, std::int32_t* out)
{
    KoJvmFieldRec* f = wrapper_value(vm, obj, 4, "I");
    if (f)
        *out = ko_jvm_get_int_field(vm, obj, f);
    return f != nullptr;
}
bool ko_jvm_unbox_long(KoJvmRec* vm, KoJvmObjectRec* obj, std::int64_t* out)
{
    KoJvmFieldRec* f = wrapper_value(vm, obj, 5, "J");
    if (f)
        *out = ko_jvm_get_long_field(vm, obj, f);
    return f != nullptr;
}
bool ko_jvm_unbox_double(KoJvmRec* vm, KoJvmObjectRec* obj, double* out)
{
    KoJvmFieldRec* f = wrapper_value(vm, obj, 7, "D");
    // Copies the eight bytes directly, with the same result as ko_jvm_get_double_field.
    if (f)
        std::memcpy(out, ko_jvm_field_address(vm, obj, f), 8);
    return f != nullptr;
}
