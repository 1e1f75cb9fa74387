// Classes once parsed: field layout, member lookup, assignability, class
// objects, array classes and loading through the class loader.
#include "toolkit/jvm/kojvm_class.h"

#include "toolkit/jvm/kojvm_internal.h"

#include "common/container/xr_bytes.h"
#include "lib/adt/kohash.h"
#include "lib/unicode/kounicode.h"
#include "toolkit/jvm/kojvm_classfile.h"
#include "toolkit/jvm/kojvm_verify.h"

#include <cstdio>


// ---- Layout -------------------------------------------------------------------

namespace {
// Size in bytes of a field by the first letter of its descriptor. References take 4, as they are
// stored as KoRef values. The sizes are all powers of two, which the alignment mask in
// ko_jvm_layout_fields relies on.
std::uint32_t type_size(char letter)
{
    switch (letter) {
    case 'B': case 'Z': return 1;
    case 'C': case 'S': return 2;
    case 'D': case 'J': return 8;
    case 'F': case 'I': case 'L': case '[': return 4;
    default: ko_fatal("%s:%d: Unreachable code reached", "toolkit/jvm/kojvm_class", 512);
    }
}

// Copies a ConstantValue from the pool into the class's static block. The block must be allocated
// and the field's offset set before the call.
void apply_constant(KoJvmRec* vm, KoJvmClassRec* c, KoJvmFieldRec& f)
{
    KoJvmConst& e = ko_pool(c)[f.constant];
    unsigned char* p = ko_ptr<unsigned char>(c->statics) + f.offset;
    char letter = ko_sym_bytes(ko_sym(f.desc))[0];
    switch (letter) {
    case 'J': case 'D': std::memcpy(p, &e.u.l, 8); break;
    case 'F': std::memcpy(p, &e.u.f, 4); break;
    case 'I': std::memcpy(p, &e.u.i, 4); break;
    // Pool integers are 32 bits wide, so they are narrowed by value first; copying the first two
    // bytes directly would depend on the byte order.
    case 'S': case 'C': { std::uint16_t v = static_cast<std::uint16_t>(e.u.i); std::memcpy(p, &v, 2); break; }
    case 'B': case 'Z': *p = static_cast<unsigned char>(e.u.i); break;
    default:
        // A string constant uses the pool's resolved object if there is one. Otherwise a string is
        // made from the text symbol, provided the String class is known; if it is not, the slot is
        // left for ko_jvm_resolve_strings.
        if (e.resolved) {
            KoRef r = e.u.string;
            std::memcpy(p, &r, 4);
        } else if (vm->known[KO_K_String]) {
            KoJvmObjectRec* s = ko_jvm_symbol_string(vm, ko_sym(ko_pool(c)[e.a].u.sym));
            KoRef r = ko_ref(s);
            std::memcpy(p, &r, 4);
        }
    }
}
}

// Instance fields continue the superclass's layout (a subclass instance is
// a superclass instance with more fields behind), statics get a block of
// their own; each field is aligned to its size. The reference and finaliser
// flags are inherited, so the collector knows from the class alone.
KoJvmObjectRec* ko_jvm_layout_fields(KoJvmRec* vm, KoJvmClassRec* c)
{
    // The superclass must have been laid out already, since its instance_size is where this
    // class's own fields begin.
    std::uint32_t offset = sizeof(KoJvmObjectRec); // fields follow the header
    if (KoJvmClassRec* s = ko_jvm_superclass(c)) {
        c->vm_flags |= s->vm_flags & (KO_JVM_CLASS_F_INSTANCE_REFS | KO_JVM_CLASS_F_FINALIZER);
        offset = s->instance_size;
    }
    c->first_field_offset = offset;
    std::uint32_t statics = 0;
    KoJvmFieldRec* fields = ko_fields(c);
    for (unsigned i = 0; i < c->field_count; ++i) {
        KoJvmFieldRec& f = fields[i];
        std::uint32_t size = type_size(ko_sym_bytes(ko_sym(f.desc))[0]);
        // Static and instance fields advance separate counters, so the two kinds may be mixed in
        // any order.
        std::uint32_t& at = (f.access & KO_ACC_STATIC) ? statics : offset;
        // Rounds up to the next multiple of the size. Statics of type byte, int and long get
        // offsets 0, (1 + 3) & ~3 = 4 and (8 + 7) & ~7 = 8, which gives a block of 16 bytes.
        at = (at + size - 1) & ~(size - 1);
        f.offset = at;
        at += size;
    }
    // Rounded up to 4, so fields ending at 17 give an instance size of 20.
    c->instance_size = (offset + 3) & ~3u;
    c->statics_size = statics;
    if (statics) {
        // A class without statics gets no block. This allocation is the only step that can fail,
        // and it comes before the class is put on the static_classes list, so a failed class is
        // never left on it.
        void* area = ko_jvm_arena_alloc(statics);
        if (!area)
            return vm->oom;
        c->statics = ko_ref(area);
        // Constant values of static fields are in place before any code runs.
        for (unsigned i = 0; i < c->field_count; ++i)
            if ((fields[i].access & KO_ACC_STATIC) && fields[i].constant)
                apply_constant(vm, c, fields[i]);
    }
    // Puts classes that hold static references or strings on the list headed by
    // vm->static_classes. The flag records the membership, so ko_jvm_resolve_strings does not link
    // the class in twice.
    if (c->vm_flags & (KO_JVM_CLASS_F_STATIC_REFS | KO_JVM_CLASS_F_STRINGS)) {
        c->vm_flags |= KO_JVM_CLASS_F_LISTED;
        c->next_static = vm->static_classes;
        vm->static_classes = ko_ref(c);
    }
    return nullptr;
}

// Fills in string constants that were left open, for instance because the class was set up before
// String was known. Entries already resolved keep their object, so a repeated call is harmless.
void ko_jvm_resolve_strings(KoJvmRec* vm, KoJvmClassRec* c)
{
    KoJvmConst* pool = ko_pool(c);
    // Entry 0 of a constant pool is not used, so the walk starts at 1.
    for (unsigned i = 1; i < c->pool_count; ++i) {
        if (pool[i].tag == KO_CP_STRING && !pool[i].resolved) {
            KoJvmObjectRec* s = ko_jvm_symbol_string(vm, ko_sym(pool[pool[i].a].u.sym));
            // If no string could be made the entry stays unresolved, and a later call can try
            // again.
            if (s) {
                pool[i].u.string = ko_ref(s);
                pool[i].resolved = 1;
                c->vm_flags |= KO_JVM_CLASS_F_STRINGS;
            }
        }
    }
    // Static String fields with a constant are written again, now that their pool entries can
    // supply the object.
    KoJvmFieldRec* fields = ko_fields(c);
    for (unsigned i = 0; i < c->field_count; ++i)
        if ((fields[i].access & KO_ACC_STATIC) && fields[i].constant && fields[i].desc == ko_ref(vm->s_String_desc))
            apply_constant(vm, c, fields[i]);
    if (!(c->vm_flags & KO_JVM_CLASS_F_LISTED)) {
        c->vm_flags |= KO_JVM_CLASS_F_LISTED;
        c->next_static = vm->static_classes;
        vm->static_classes = ko_ref(c);
    }
}

// ---- Lookup -------------------------------------------------------------------

namespace {
// Looks at the class's own fields only. Name and descriptor are compared as references, which
// works because symbols are interned.
KoJvmFieldRec* own_field(KoJvmClassRec* c, KoRef name, KoRef desc)
{
    KoJvmFieldRec* f = ko_fields(c);
    for (unsigned i = 0; i < c->field_count; ++i)
        if (f[i].name == name && f[i].desc == desc)
            return &f[i];
    return nullptr;
}
// The counterpart of own_field for methods; inherited ones are left to search_method.
KoJvmMethodRec* own_method(KoJvmClassRec* c, KoRef name, KoRef desc)
{
    KoJvmMethodRec* m = ko_methods(c);
    for (unsigned i = 0; i < c->method_count; ++i)
        if (m[i].name == name && m[i].desc == desc)
            return &m[i];
    return nullptr;
}
// The per-class look-up caches: most recently used first, ten entries; a
// hit moves to the front. Symbols are interned, so name and descriptor
// compare by reference.
KoRef cache_find(KoJvmCacheEntry* cache, std::uint8_t& n, KoRef name, KoRef desc)
{
    for (unsigned i = 0; i < n; ++i) {
        if (cache[i].name == name && cache[i].desc == desc) {
            // The hit is copied out first because the shift overwrites its slot. A hit at index 2
            // moves entries 0 and 1 to 1 and 2 and then goes to 0; a hit at index 0 shifts
            // nothing.
            KoJvmCacheEntry hit = cache[i];
            std::memmove(cache + 1, cache, sizeof(KoJvmCacheEntry) * i);
            cache[0] = hit;
            return hit.rec;
        }
    }
    return 0;
}
// Meant for a pair that cache_find has just missed, since duplicates are not looked for. With ten
// entries n stays at 10, nine are shifted and the least recently used one drops out.
void cache_put(KoJvmCacheEntry* cache, std::uint8_t& n, KoRef name, KoRef desc, KoRef rec)
{
    if (n < 10)
        ++n;
    std::memmove(cache + 1, cache, sizeof(KoJvmCacheEntry) * (n - 1));
    cache[0] = {name, desc, rec};
}
// Field resolution order: the class, its superinterfaces (recursively),
// then the same for the superclass.
KoJvmFieldRec* search_field(KoJvmClassRec* c, KoRef name, KoRef desc)
{
    // An interface that is not bound to a class is passed over. The recursive call also covers the
    // interfaces that an interface itself extends.
    for (; c; c = ko_jvm_superclass(c)) {
        if (KoJvmFieldRec* f = own_field(c, name, desc))
            return f;
        KoRef* ifs = ko_ptr<KoRef>(c->interfaces);
        for (unsigned i = 0; i < c->interface_count; ++i)
            if (KoJvmClassRec* ic = ko_cls(ko_sym(ifs[i])->clazz))
                if (KoJvmFieldRec* f = search_field(ic, name, desc))
                    return f;
    }
    return nullptr;
}
// Method resolution order: the superclass chain first, then (for interface
// and abstract-class calls) the interfaces of every class of the chain,
// depth first, so a class's own method always wins over an inherited
// interface declaration.
KoJvmMethodRec* search_method(KoJvmClassRec* c, KoRef name, KoRef desc, bool interfaces)
{
    for (KoJvmClassRec* k = c; k; k = ko_jvm_superclass(k))
        if (KoJvmMethodRec* m = own_method(k, name, desc))
            return m;
    if (!interfaces)
        return nullptr;
    // Reached only when no class of the chain declares the method itself.
    for (KoJvmClassRec* k = c; k; k = ko_jvm_superclass(k)) {
        KoRef* ifs = ko_ptr<KoRef>(k->interfaces);
        for (unsigned i = 0; i < k->interface_count; ++i)
            if (KoJvmClassRec* ic = ko_cls(ko_sym(ifs[i])->clazz))
                if (KoJvmMethodRec* m = search_method(ic, name, desc, true))
                    return m;
    }
    return nullptr;
}
}

KoJvmFieldRec* ko_jvm_lookup_field(KoJvmRec*, KoJvmClassRec* c, KoJvmSymbol* name, KoJvmSymbol* desc)
{
    KoRef n = ko_ref(name), d = ko_ref(desc);
    if (KoRef r = cache_find(c->field_cache, c->field_cache_count, n, d))
        return ko_ptr<KoJvmFieldRec>(r);
    // Only hits are cached, so a failed look-up walks the whole hierarchy again next time.
    KoJvmFieldRec* f = search_field(c, n, d);
    if (f)
        cache_put(c->field_cache, c->field_cache_count, n, d, ko_ref(f));
    return f;
}

KoJvmMethodRec* ko_jvm_lookup_method(KoJvmRec* vm, KoJvmClassRec* c, KoJvmSymbol* name, KoJvmSymbol* desc, bool interfaces)
{
    KoRef n = ko_ref(name), d = ko_ref(desc);
    if (KoRef r = cache_find(c->method_cache, c->method_cache_count, n, d))
        return ko_meth(r);
    // A class initialiser is looked for in the class itself only; an inherited one would otherwise
    // run a second time for the subclass.
    KoJvmMethodRec* m = name == vm->s_clinit ? own_method(c, n, d) : search_method(c, n, d, interfaces);
    if (m)
        cache_put(c->method_cache, c->method_cache_count, n, d, ko_ref(m));
    return m;
}

// Convenience for C strings. Null means either that there is no such field or that a symbol could
// not be interned.
KoJvmFieldRec* ko_jvm_find_field(KoJvmRec* vm, KoJvmClassRec* c, const char* name, const char* desc)
{
    KoJvmSymbol* n = ko_jvm_intern_cstr(vm, name, false);
    KoJvmSymbol* d = ko_jvm_intern_cstr(vm, desc, false);
    return n && d ? ko_jvm_lookup_field(vm, c, n, d) : nullptr;
}
// Searches interfaces as well; null has the same two meanings as in ko_jvm_find_field.
KoJvmMethodRec* ko_jvm_find_method(KoJvmRec* vm, KoJvmClassRec* c, const char* name, const char* desc)
{
    KoJvmSymbol* n = ko_jvm_intern_cstr(vm, name, false);
    KoJvmSymbol* d = ko_jvm_intern_cstr(vm, desc, false);
    return n && d ? ko_jvm_lookup_method(vm, c, n, d, true) : nullptr;
}

// Returns null on success with the field in *out; otherwise *out is null and a NoSuchFieldError
// object is returned for the caller to raise.
KoJvmObjectRec* ko_jvm_resolve_field(KoJvmRec* vm, KoJvmClassRec* c, KoJvmSymbol* name, KoJvmSymbol* desc, KoJvmFieldRec** out)
{
    *out = ko_jvm_lookup_field(vm, c, name, desc);
    if (*out)
        return nullptr;
    // Symbols are printed with explicit lengths. The text reads like "pkg/Name.field I" and is cut
    // off at the buffer's size.
    char msg[1024];
    KoJvmSymbol* cn = ko_jvm_class_name(c);
    ko_snprintf(msg, sizeof msg, "%.*s.%.*s %.*s", int(ko_sym_len(cn)), ko_sym_bytes(cn), int(ko_sym_len(name)),
                ko_sym_bytes(name), int(ko_sym_len(desc)), ko_sym_bytes(desc));
    return ko_jvm_new_exception(vm, nullptr, ko_jvm_known(vm, KO_K_NoSuchFieldError), msg);
}

// Works like ko_jvm_resolve_field; the message joins name and descriptor, as in "pkg/Name.run()V".
KoJvmObjectRec* ko_jvm_resolve_method(KoJvmRec* vm, KoJvmClassRec* c, KoJvmSymbol* name, KoJvmSymbol* desc,
                                      bool interfaces, KoJvmMethodRec** out)
{
    *out = ko_jvm_lookup_method(vm, c, name, desc, interfaces);
    if (*out)
        return nullptr;
    char msg[1024];
    KoJvmSymbol* cn = ko_jvm_class_name(c);
    ko_snprintf(msg, sizeof msg, "%.*s.%.*s%.*s", int(ko_sym_len(cn)), ko_sym_bytes(cn), int(ko_sym_len(name)),
                ko_sym_bytes(name), int(ko_sym_len(desc)), ko_sym_bytes(desc));
    return ko_jvm_new_exception(vm, nullptr, ko_jvm_known(vm, KO_K_NoSuchMethodError), msg);
}

// ---- Type relations -------------------------------------------------------------

bool ko_jvm_is_subclass(KoJvmRec*, KoJvmClassRec* c, KoJvmClassRec* ancestor)
{
    for (; c; c = ko_jvm_superclass(c))
        if (c == ancestor)
            return true;
    return false;
}

// A type counts as implementing itself. The superclass chain is walked, and the interfaces of each
// class on it are searched recursively, so inherited interfaces and superinterfaces are found too.
bool ko_jvm_implements(KoJvmRec* vm, KoJvmClassRec* iface, KoJvmClassRec* c)
{
    for (; c; c = ko_jvm_superclass(c)) {
        if (c == iface)
            return true;
        KoRef* ifs = ko_ptr<KoRef>(c->interfaces);
        for (unsigned i = 0; i < c->interface_count; ++i) {
            KoJvmClassRec* ic = ko_cls(ko_sym(ifs[i])->clazz);
            if (ic && ko_jvm_implements(vm, iface, ic))
                return true;
        }
    }
    return false;
}

// Java's assignment rules: arrays go to Object, Cloneable and Serializable
// or to arrays whose reference element types are assignable (primitive
// element types only to the same class); interfaces accept implementing
// classes and subinterfaces; an interface type goes only to Object.
bool ko_jvm_is_assignable(KoJvmRec* vm, KoJvmClassRec* target, KoJvmClassRec* source)
{
    // The identity test comes first and also settles primitive arrays: int[] to int[] ends here,
    // while any other pairing with a primitive array is refused further down.
    if (target == source)
        return true;
    bool target_array = target->vm_flags & KO_JVM_CLASS_F_ARRAY;
    if (source->vm_flags & KO_JVM_CLASS_F_ARRAY) {
        if (!target_array) {
            KoJvmSymbol* n = ko_jvm_class_name(target);
            return n == vm->s_Object || n == vm->s_Cloneable || n == vm->s_Serializable;
        }
        bool sp = source->vm_flags & KO_JVM_CLASS_F_PRIMITIVE, tp = target->vm_flags & KO_JVM_CLASS_F_PRIMITIVE;
        if (sp || tp)
            return false;
        // The test is repeated on the element classes. For String[][] to Object[] the source
        // element is String[] and the target element Object, so the next round ends in the array
        // rule above and succeeds.
        KoJvmClassRec* se = ko_cls(source->element_class);
        KoJvmClassRec* te = ko_cls(target->element_class);
        return se && te && ko_jvm_is_assignable(vm, te, se);
    }
    // The source is not an array here, so an array target cannot fit.
    if (target_array)
        return false;
    if (target->access & KO_ACC_INTERFACE) {
        if (source->access & KO_ACC_INTERFACE)
            return ko_jvm_implements(vm, target, source);
        return ko_jvm_implements(vm, target, source);
    }
    if (source->access & KO_ACC_INTERFACE)
        return ko_jvm_class_name(target) == vm->s_Object;
    return ko_jvm_is_subclass(vm, source, target);
}

// A null reference is an instance of nothing.
bool ko_jvm_instance_of(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmClassRec* c)
{
    return obj && ko_jvm_is_assignable(vm, c, ko_jvm_class(obj));
}

// ---- Class objects, array classes, ids --------------------------------------------

KoJvmObjectRec* ko_jvm_class_object(KoJvmRec* vm, KoJvmClassRec* c)
{
    // The class object is created on first use and then kept, so a class has one object and
    // comparing references compares classes.
    if (KoJvmObjectRec* o = ko_obj(c->class_object))
        return o;
    // Before the Class class and its native field are known there is nothing to create, and the
    // caller gets null.
    KoJvmClassRec* cc = vm->known[KO_K_Class];
    if (!cc || !vm->f_class_native)
        return nullptr;
    KoJvmObjectRec* o = ko_jvm_new_object(vm, cc);
    if (!o)
        return nullptr;
    // The object points back to its record, which is how ko_jvm_class_of_object finds the class.
    ko_jvm_set_field_pointer(vm, o, vm->f_class_native, c);
    c->class_object = ko_ref(o);
    return o;
}

// The reverse of ko_jvm_class_object. It reads the pointer field without checking that o really is
// a class object; that is the caller's duty.
KoJvmClassRec* ko_jvm_class_of_object(KoJvmRec* vm, KoJvmObjectRec* o)
{
    if (!o || !vm->f_class_native)
        return nullptr;
    return static_cast<KoJvmClassRec*>(ko_jvm_get_field_pointer(vm, o, vm->f_class_native));
}

// Walks the whole symbol table, so the cost grows with the number of symbols. Null when no bound
// class has the id.
KoJvmClassRec* ko_jvm_class_by_id(KoJvmRec* vm, std::uint32_t id)
{
    for (KoRef head : vm->symbols)
        for (KoJvmSymbol* s = ko_sym(head); s; s = ko_sym(s->next))
            if (KoJvmClassRec* c = ko_cls(s->clazz))
                if (c->id == id)
                    return c;
    return nullptr;
}

// Returns the array class of that name, building it if needed. It does not load anything: the
// class of an object element must be bound already, while inner array classes are built
// recursively. A null result may mean a malformed name, a missing element class or a lack of
// memory.
KoJvmClassRec* ko_jvm_array_class(KoJvmRec* vm, KoJvmSymbol* name)
{
    KoJvmOutsideNatives outside(vm);
    const char* n = ko_sym_bytes(name);
    std::size_t len = ko_sym_len(name);
    // The name must be exactly one array type with nothing behind it.
    if (len < 2 || n[0] != '[' || ko_jvm_field_type_length(n, len) != len)
        return nullptr;
    // Object is the superclass of arrays, so none can be made before it is bound.
    KoJvmClassRec* object = ko_cls(vm->s_Object->clazz);
    if (!object)
        return nullptr;
    KoJvmSymbol* element;
    KoJvmClassRec* element_class = nullptr;
    // 4 bytes suits references and also int and float elements.
    std::uint8_t esize = 4;
    bool primitive = false;
    if (n[1] == 'L') {
        element = ko_jvm_intern(vm, n + 2, len - 3, false);
        if (!element || !(element_class = ko_cls(element->clazz)))
            return nullptr;
    } else if (n[1] == '[') {
        // For "[[I" the element is "[I", whose class is built first if it does not exist yet.
        element = ko_jvm_intern(vm, n + 1, len - 1, false);
        if (!element)
            return nullptr;
        element_class = ko_cls(element->clazz);
        if (!element_class && !(element_class = ko_jvm_array_class(vm, element)))
            return nullptr;
    } else {
        // Primitive elements keep a name but no element class.
        element = ko_jvm_intern(vm, n + 1, 1, false);
        primitive = true;
        switch (n[1]) {
        case 'Z': case 'B': esize = 1; break;
        case 'C': case 'S': esize = 2; break;
        case 'J': case 'D': esize = 8; break;
        default: esize = 4;
        }
    }
    // Looked up only after the element work; an existing class is returned, so a name is not bound
    // to two records.
    if (KoJvmClassRec* have = ko_cls(name->clazz))
        return have;
    KoJvmClassRec* c = ko_jvm_new_class_record(vm);
    if (!c)
        return nullptr;
    // An array class has no initialiser to run, so it starts in the final state and class requests
    // pass over it.
    c->state = KO_JVM_CLASS_INITIALIZED;
    c->name = ko_ref(name);
    c->super_name = ko_ref(vm->s_Object);
    c->superclass = ko_ref(object);
    c->element_name = ko_ref(element);
    c->element_class = ko_ref(element_class);
    c->element_size = esize;
    // The instance size is the offset where the elements begin; 8-byte elements have an offset of
    // their own.
    c->instance_size = esize == 8 ? kKoJvmWideArrayElements : kKoJvmArrayElements;
    c->first_field_offset = c->instance_size;
    c->access = 0x0011;
    c->vm_flags = KO_JVM_CLASS_F_ARRAY | (primitive ? KO_JVM_CLASS_F_PRIMITIVE : 0);
    static const char* const kArrayIfaces[2] = {"java/lang/Cloneable", "java/io/Serializable"};
    (void)kArrayIfaces;
    // The new class refers to Object as its superclass and is counted there.
    ++object->refs;
    name->clazz = ko_ref(c);
    if (element_class)
        element_class->array_class = ko_ref(c);
    return c;
}

// Finds the class for a descriptor without loading: a single letter gives the wrapper class,
// "Lpkg/Name;" the class if it is bound, and an array type is built if its element class is there.
// Null otherwise, so the caller must be ready to load.
KoJvmClassRec* ko_jvm_class_for_descriptor(KoJvmRec* vm, const char* d, std::size_t len)
{
    KoJvmOutsideNatives outside(vm);
    static const char letters[] = "ZBCSIJFD";
    if (len == 1) {
        // The position of the letter is the index into s_wrappers, so 'I' gives 4. The test of *p
        // rules out a null character, which strchr would find at the end of the text.
        const char* p = std::strchr(letters, d[0]);
        return p && *p ? ko_jvm_defined_class(vm, vm->s_wrappers[p - letters]) : nullptr;
    }
    KoJvmSymbol* s = d[0] == 'L' && len > 2 ? ko_jvm_intern(vm, d + 1, len - 2, false) : ko_jvm_intern(vm, d, len, false);
    if (!s)
        return nullptr;
    if (KoJvmClassRec* c = ko_cls(s->clazz))
        return c;
    return d[0] == '[' ? ko_jvm_array_class(vm, s) : nullptr;
}

// ---- Loading ------------------------------------------------------------------

namespace {
// Where load_done leaves the loader's answer for a synchronous load; called stays false until the
// loader has answered.
struct LoadResult {
    unsigned char* bytes;
    std::size_t length;
    int flags;
    bool called;
};
void load_done(unsigned char* bytes, std::size_t length, int flags, void* data)
{
    LoadResult* r = static_cast<LoadResult*>(data);
    r->bytes = bytes;
    r->length = length;
    r->flags = flags;
    r->called = true;
}

// The classes being loaded by one synchronous load, innermost last: a
// superclass or interface already on it means a circular hierarchy.
struct LoadStack {
    KoJvmSymbol* items[64];
    int count;
};

KoJvmClassRec* load(KoJvmRec* vm, KoJvmSymbol* name, LoadStack* stack, KoJvmObjectRec** exception);

// A class that is bound but not linked is returned as it is; ko_jvm_link_class then refuses to
// link against it.
KoJvmClassRec* load_super(KoJvmRec* vm, KoJvmSymbol* name, LoadStack* stack, KoJvmObjectRec** exception)
{
    if (KoJvmClassRec* c = ko_cls(name->clazz))
        return c;
    for (int i = 0; i < stack->count; ++i) {
        if (stack->items[i] == name) {
            *exception = ko_jvm_new_known(vm, KO_K_ClassCircularityError);
            return nullptr;
        }
    }
    return load(vm, name, stack, exception);
}

// Loads, parses and links a class in one go, recursing for its supertypes, and cannot wait as
// load_states does. It returns null on failure, and the stack entry it pushes is popped on every
// way out.
KoJvmClassRec* load(KoJvmRec* vm, KoJvmSymbol* name, LoadStack* stack, KoJvmObjectRec** exception)
{
    if (KoJvmClassRec* c = ko_cls(name->clazz)) {
        if (c->state != KO_JVM_CLASS_LOADED)
            return c;
        // A thread is loading it: not available to a synchronous load.
        *exception = ko_jvm_no_class_def_found(vm, name);
        return nullptr;
    }
    const char* n = ko_sym_bytes(name);
    std::size_t len = ko_sym_len(name);
    if (len && n[0] == '[') {
        // Counts the dimensions. "[[Ljava/lang/String;" has 20 characters and d = 2, so the base
        // name starts at 3 and is 20 - 2 - 2 = 16 long.
        std::size_t d = 0;
        while (d < len && n[d] == '[')
            ++d;
        if (d < len && n[d] == 'L' && len > d + 2) {
            KoJvmSymbol* base = ko_jvm_intern(vm, n + d + 1, len - d - 2, false);
            if (!base || !load(vm, base, stack, exception))
                return nullptr;
        } else if (d + 1 != len || !std::strchr("BCDFIJSZ", n[d])) {
            ko_fatal("Invalid base array type %.*s", int(len), n);
        }
        // The base is loaded by now, and the inner dimensions are built on the way.
        KoJvmClassRec* a = ko_jvm_array_class(vm, name);
        if (!a)
            *exception = vm->oom;
        return a;
    }
    bool built_in = false;
    if (KoJvmClassRec* c = ko_jvm_defined_class(vm, name, &built_in))
        return c;
    // A built-in class that could not be defined is not looked for through the loader.
    if (built_in) {
        *exception = ko_jvm_no_class_def_found(vm, name);
        return nullptr;
    }
    // More than 64 nested loads are treated as a circle, which also keeps the index within items.
    if (stack->count >= 64) {
        *exception = ko_jvm_new_known(vm, KO_K_ClassCircularityError);
        return nullptr;
    }
    stack->items[stack->count++] = name;
    const std::size_t path_len = ko_jvm_class_file_name(vm, n, len);
    if (!path_len) {
        --stack->count;
        *exception = vm->oom;
        return nullptr;
    }
    LoadResult r{};
    vm->params.loader(reinterpret_cast<const char*>(ko_buffer_data(&vm->path)), path_len, load_done, &r,
                      vm->params.loader_data);
    // Only an answer given during the call counts. A loader that has not called back, or that
    // delivers null, means that the class was not found.
    if (!r.called || !r.bytes) {
        --stack->count;
        *exception = ko_jvm_no_class_def_found(vm, name);
        return nullptr;
    }
    KoJvmObjectRec* e = nullptr;
    KoJvmClassRec* c = ko_jvm_class_from_bytes(vm, name, r.bytes, r.length, r.flags, &e);
    // Supertypes are loaded before linking because ko_jvm_link_class needs them bound and linked.
    // The first error stops the interface loop below.
    if (c && c->super_name)
        load_super(vm, ko_sym(c->super_name), stack, &e);
    KoRef* ifs = c ? ko_ptr<KoRef>(c->interfaces) : nullptr;
    for (unsigned i = 0; c && !e && i < c->interface_count; ++i)
        load_super(vm, ko_sym(ifs[i]), stack, &e);
    --stack->count;
    if (!c) {
        *exception = e;
        return nullptr;
    }
    // The name may have been bound while the supertypes were loading; that class wins and the
    // record made here is dropped.
    if (!e && ko_cls(name->clazz)) {
        ko_jvm_release_class(vm, c);
        return ko_cls(name->clazz);
    }
    if (!e)
        e = ko_jvm_link_class(vm, c);
    if (e) {
        ko_jvm_release_class(vm, c);
        *exception = e;
        return nullptr;
    }
    // The symbol is bound only after linking, so other code does not see a half-made class.
    // load_states binds earlier, because there other threads have to find the class and wait for
    // it.
    name->clazz = ko_ref(c);
    return c;
}
} // namespace

// Parses the bytes into a new record, which is neither linked nor bound to its symbol on return.
// Non-null bytes are used up on every path: they are freed here unless bit 0 of flags is set, so
// the caller must not free them again.
KoJvmClassRec* ko_jvm_class_from_bytes(KoJvmRec* vm, KoJvmSymbol* name, unsigned char* bytes, std::size_t length,
                                       int flags, KoJvmObjectRec** exception)
{
    KoJvmOutsideNatives outside(vm);
    if (!bytes) {
        *exception = ko_jvm_no_class_def_found(vm, name);
        return nullptr;
    }
    KoJvmClassRec* c = ko_jvm_new_class_record(vm);
    if (!c) {
        if (!(flags & 1))
            ko_free(bytes);
        *exception = vm->oom;
        return nullptr;
    }
    KoJvmObjectRec* e = ko_jvm_parse_class(vm, c, bytes, length, 0, nullptr, 0);
    vm->parsing = 0;
    if (!(flags & 1))
        ko_free(bytes);
    // The file has to define the class that was asked for; a different name inside counts as not
    // found.
    if (!e && ko_ptr<KoJvmSymbol>(c->name) != name)
        e = ko_jvm_no_class_def_found(vm, name);
    // Only Object may have no superclass.
    if (!e && !c->super_name && name != vm->s_Object)
        e = ko_jvm_new_known(vm, KO_K_ClassFormatError);
    if (e) {
        ko_jvm_release_class(vm, c);
        *exception = e;
        return nullptr;
    }
    return c;
}

// Checks the supertypes, lays out the fields and marks the class linked. Returns null on success
// or the exception to raise. It does not bind the name or release c; both are up to the caller.
KoJvmObjectRec* ko_jvm_link_class(KoJvmRec* vm, KoJvmClassRec* c)
{
    KoJvmClassRec* super = nullptr;
    if (c->super_name) {
        super = ko_cls(ko_sym(c->super_name)->clazz);
        if (!super || super->state == KO_JVM_CLASS_LOADED)
            return ko_jvm_new_known(vm, KO_K_ClassCircularityError);
        // A superclass whose initialiser failed stays unusable.
        if (super->state == KO_JVM_CLASS_ERRONEOUS)
            return ko_jvm_no_class_def_found(vm, ko_sym(c->super_name));
        // A superclass must be a class, and the entries of the interface list must be interfaces;
        // a mix-up of the two gives the same error.
        if (super->access & KO_ACC_INTERFACE)
            return ko_jvm_new_known(vm, KO_K_IncompatibleClassChangeError);
    }
    KoRef* ifs = ko_ptr<KoRef>(c->interfaces);
    for (unsigned i = 0; i < c->interface_count; ++i) {
        KoJvmClassRec* ic = ko_cls(ko_sym(ifs[i])->clazz);
        if (!ic || ic->state == KO_JVM_CLASS_LOADED)
            return ko_jvm_new_known(vm, KO_K_ClassCircularityError);
        if (!(ic->access & KO_ACC_INTERFACE))
            return ko_jvm_new_known(vm, KO_K_IncompatibleClassChangeError);
    }
    // Set before the layout, which takes the starting offset and the inherited flags from the
    // superclass.
    c->superclass = ko_ref(super);
    if (KoJvmObjectRec* e = ko_jvm_layout_fields(vm, c))
        return e;
    // The supertypes are counted only now that no step can fail any more, so an early return
    // leaves their counts untouched.
    if (super)
        ++super->refs;
    for (unsigned i = 0; i < c->interface_count; ++i)
        ++ko_cls(ko_sym(ifs[i])->clazz)->refs;
    c->state = KO_JVM_CLASS_LINKED;
    return nullptr;
}

// Synchronous entry with an empty load stack. The class comes back at least linked, but its
// initialiser is not run here.
KoJvmClassRec* ko_jvm_load_class(KoJvmRec* vm, KoJvmSymbol* name, KoJvmObjectRec** exception)
{
    KoJvmOutsideNatives outside(vm);
    *exception = nullptr;
    LoadStack stack;
    stack.count = 0;
    return load(vm, name, &stack, exception);
}

// Defines a class from bytes held by the program; they are not freed here. Any failure gives null
// without an exception, so the reason is not passed on.
KoJvmClassRec* ko_jvm_define_built_in_class(KoJvmRec* vm, int flags, const unsigned char* bytes, std::size_t length,
                                            const KoJvmNative* natives, int count)
{
    KoJvmOutsideNatives outside(vm);
    KoJvmClassRec* c = ko_jvm_new_class_record(vm);
    if (!c)
        return nullptr;
    KoJvmObjectRec* e = ko_jvm_parse_class(vm, c, bytes, length, flags, natives, count);
    vm->parsing = 0;
    KoJvmSymbol* name = e ? nullptr : ko_jvm_class_name(c);
    // Supertypes that are built-in classes not defined yet are defined now.
    bool ok = name && !name->clazz;
    KoJvmClassRec* super = nullptr;
    if (ok && c->super_name)
        ok = (super = ko_jvm_defined_class(vm, ko_sym(c->super_name))) != nullptr;
    KoRef* ifs = ok ? ko_ptr<KoRef>(c->interfaces) : nullptr;
    for (unsigned i = 0; ok && i < c->interface_count; ++i)
        ok = ko_jvm_defined_class(vm, ko_sym(ifs[i])) != nullptr;
    // Checked a second time because defining the supertypes may have defined this very class in
    // the meantime.
    ok = ok && !name->clazz;
    if (ok) {
        c->superclass = ko_ref(super);
        ok = !ko_jvm_layout_fields(vm, c);
    }
    if (!ok) {
        // The superclass's count has not been raised at this point, so the link to it is cut
        // before the record is released.
        c->superclass = 0;
        ko_jvm_release_class(vm, c);
        return nullptr;
    }
    if (super)
        ++super->refs;
    for (unsigned i = 0; i < c->interface_count; ++i)
        ++ko_cls(ko_sym(ifs[i])->clazz)->refs;
    c->state = KO_JVM_CLASS_LINKED;
    // Bound as the last step, when the class is complete and linked.
    name->clazz = ko_ref(c);
    return c;
}
