// Class files: parsing into class records, descriptors and the native
// methods of a class.
#include "toolkit/jvm/kojvm_class.h"

#include "toolkit/jvm/kojvm_internal.h"

#include "common/container/xr_bytes.h"
#include "lib/adt/kohash.h"
#include "lib/unicode/kounicode.h"
#include "toolkit/jvm/kojvm_classfile.h"
#include "toolkit/jvm/kojvm_verify.h"

#include <cstdio>

namespace {

KoJvmObjectRec* format_error(KoJvmRec* vm) { return ko_jvm_new_known(vm, KO_K_ClassFormatError); }

std::uint32_t add_native(KoJvmRec* vm, KoJvmNative fn)
{
    if (!fn)
        return 0;
    if (vm->native_count == vm->native_capacity) {
        KoJvmNative* n = static_cast<KoJvmNative*>(
            ko_realloc(vm->native_fns, 0, sizeof(KoJvmNative) * vm->native_capacity * 2));
        if (!n)
            return 0;
        vm->native_fns = n;
        vm->native_capacity *= 2;
    }
    vm->native_fns[vm->native_count] = fn;
    return vm->native_count++;
}

KoJvmSymbol* utf8_at(KoJvmClassRec* c, unsigned index)
{
    if (index == 0 || index >= c->pool_count)
        return nullptr;
    KoJvmConst& e = ko_pool(c)[index];
    return e.tag == KO_CP_UTF8 ? ko_sym(e.u.sym) : nullptr;
}
KoJvmSymbol* class_at(KoJvmClassRec* c, unsigned index)
{
    if (index == 0 || index >= c->pool_count)
        return nullptr;
    KoJvmConst& e = ko_pool(c)[index];
    return e.tag == KO_CP_CLASS ? ko_sym(e.u.cls.name) : nullptr;
}

// One attribute's header: its name (null when the index names no symbol),
// its length and its bytes (cut from cur).
struct Attribute {
    KoJvmSymbol* name;
    std::uint32_t length;
    XrByteCursor body;
};

Attribute read_attribute(KoJvmClassRec* c, XrByteCursor& cur)
{
    KoJvmSymbol* name = utf8_at(c, cur.u16_be());
    const std::uint32_t length = cur.u32_be();
    return {name, length, cur.sub(length)};
}

void* arena_array(std::size_t count, std::size_t size) { return count ? ko_jvm_arena_alloc(count * size) : nullptr; }

template <class T>
T* arena_new(std::size_t count) { return static_cast<T*>(arena_array(count, sizeof(T))); }

// Resolves count class indices from cur into out; false on an index that names no class.
bool read_class_refs(KoJvmClassRec* c, XrByteCursor& cur, unsigned count, KoRef* out)
{
    for (unsigned i = 0; i < count; ++i) {
        KoJvmSymbol* s = class_at(c, cur.u16_be());
        if (!s)
            return false;
        out[i] = ko_ref(s);
    }
    return true;
}

// Parses the attributes of one Code attribute body.
bool parse_code(KoJvmRec* vm, KoJvmClassRec* c, KoJvmMethodRec* m, XrByteCursor cur)
{
    if (cur.size() < 12)
        return false;
    m->max_stack = cur.u16_be();
    m->max_locals = cur.u16_be();
    std::uint32_t len = cur.u32_be();
    const BYTE* code = cur.take(len);
    if (!code)
        return false;
    m->code_length = len;
    m->code = ko_ref(code);
    std::uint16_t n = cur.u16_be();
    if (!cur.has(std::size_t(n) * 8))
        return false;
    KoJvmExceptionEntry* ex = arena_new<KoJvmExceptionEntry>(n);
    if (n && !ex)
        return false;
    for (unsigned i = 0; i < n; ++i) {
        ex[i].start_pc = cur.u16_be();
        ex[i].end_pc = cur.u16_be();
        ex[i].handler_pc = cur.u16_be();
        std::uint16_t type = cur.u16_be();
        if (type) {
            KoJvmSymbol* s = class_at(c, type);
            if (!s)
                return false;
            ex[i].catch_type = ko_ref(s);
        }
    }
    m->exceptions = ko_ref(ex);
    m->exception_count = n;
    std::uint16_t attrs = cur.u16_be();
    bool lines = false, locals = false;
    for (unsigned a = 0; a < attrs && cur.ok(); ++a) {
        auto [name, alen, body] = read_attribute(c, cur);
        if (!name || !cur.ok())
            return false;
        if (ko_sym_is(name, "LineNumberTable")) {
            if (lines)
                return false;
            lines = true;
            std::uint16_t k = body.u16_be();
            if (!body.has(std::size_t(k) * 4))
                return false;
            KoJvmLineEntry* l = arena_new<KoJvmLineEntry>(k);
            if (k && !l)
                return false;
            for (unsigned i = 0; i < k; ++i) {
                l[i].start_pc = body.u16_be();
                l[i].line = body.u16_be();
            }
            m->lines = ko_ref(l);
            m->line_count = k;
        } else if (ko_sym_is(name, "LocalVariableTable")) {
            if (locals)
                return false;
            locals = true;
            std::uint16_t k = body.u16_be();
            if (!body.has(std::size_t(k) * 10))
                return false;
            KoJvmLocalEntry* l = arena_new<KoJvmLocalEntry>(k);
            if (k && !l)
                return false;
            for (unsigned i = 0; i < k; ++i) {
                l[i].start_pc = body.u16_be();
                l[i].length = body.u16_be();
                KoJvmSymbol* ln = utf8_at(c, body.u16_be());
                KoJvmSymbol* ld = utf8_at(c, body.u16_be());
                l[i].index = body.u16_be();
                if (!ln || !ld)
                    return false;
                l[i].name = ko_ref(ln);
                l[i].desc = ko_ref(ld);
            }
            m->locals = ko_ref(l);
            m->local_count = k;
        }
    }
    (void)vm;
    return cur.ok() && cur.at_end();
}

bool constant_fits(KoJvmRec* vm, KoJvmClassRec* c, unsigned index, KoJvmSymbol* desc)
{
    if (index == 0 || index >= c->pool_count)
        return false;
    std::uint8_t tag = ko_pool(c)[index].tag;
    switch (ko_sym_bytes(desc)[0]) {
    case 'J': return tag == KO_CP_LONG;
    case 'F': return tag == KO_CP_FLOAT;
    case 'D': return tag == KO_CP_DOUBLE;
    case 'I': case 'S': case 'C': case 'B': case 'Z': return tag == KO_CP_INTEGER;
    default: return desc == vm->s_String_desc && tag == KO_CP_STRING;
    }
}

} // namespace

// ---- Descriptors ------------------------------------------------------------

std::size_t ko_jvm_field_type_length(const char* t, std::size_t avail)
{
    std::size_t i = 0;
    while (i < avail && t[i] == '[')
        ++i;
    if (i >= avail || i > 255)
        return 0;
    switch (t[i]) {
    case 'B': case 'C': case 'D': case 'F': case 'I': case 'J': case 'S': case 'Z':
        return i + 1;
    case 'L': {
        std::size_t j = i + 1;
        while (j < avail && t[j] != ';')
            ++j;
        if (j >= avail || j == i + 1)
            return 0;
        return j + 1;
    }
    default:
        return 0;
    }
}

int ko_jvm_descriptor_slots(const char* d, std::size_t len, int* return_slots, bool* return_ref, std::size_t* return_offset)
{
    if (len < 3 || d[0] != '(')
        return -1;
    std::size_t i = 1;
    int slots = 0;
    while (i < len && d[i] != ')') {
        std::size_t n = ko_jvm_field_type_length(d + i, len - i);
        if (!n)
            return -1;
        slots += (n == 1 && (d[i] == 'J' || d[i] == 'D')) ? 2 : 1;
        i += n;
    }
    if (i >= len)
        return -1;
    ++i;
    if (return_offset)
        *return_offset = i;
    if (i + 1 == len && d[i] == 'V') {
        if (return_slots)
            *return_slots = 0;
        if (return_ref)
            *return_ref = false;
        return slots;
    }
    std::size_t n = ko_jvm_field_type_length(d + i, len - i);
    if (!n || i + n != len)
        return -1;
    if (return_slots)
        *return_slots = (n == 1 && (d[i] == 'J' || d[i] == 'D')) ? 2 : 1;
    if (return_ref)
        *return_ref = d[i] == 'L' || d[i] == '[';
    return slots;
}

// ---- Records ------------------------------------------------------------------

KoJvmClassRec* ko_jvm_new_class_record(KoJvmRec* vm)
{
    KoJvmClassRec* c = static_cast<KoJvmClassRec*>(ko_jvm_arena_alloc(sizeof(KoJvmClassRec)));
    if (c) {
        c->refs = 1;
        c->id = ++vm->class_counter;
    }
    return c;
}

KoJvmClassRec* ko_jvm_superclass(KoJvmClassRec* c) { return ko_cls(c->superclass); }

void ko_jvm_release_class(KoJvmRec*, KoJvmClassRec* c)
{
    if (c->native_data_free)
        c->native_data_free(c->native_data);
    c->native_data_free = nullptr;
    c->native_data = nullptr;
    // The arena is given back as a whole when the last VM goes; class records
    // of a VM that lives on stay (a failed load leaves a few hundred bytes).
}

void ko_jvm_set_class_data(KoJvmRec*, KoJvmClassRec* c, void* data, KoJvmDataFree destructor)
{
    if (c->native_data_free)
        c->native_data_free(c->native_data);
    c->native_data = data;
    c->native_data_free = destructor;
}

// ---- Parsing ------------------------------------------------------------------

namespace {

using namespace kojvm_classfile;

// Reads the constant pool's entries; the symbols are interned at once.
KoJvmObjectRec* read_pool_entries(KoJvmRec* vm, KoJvmConst* pool, unsigned pool_count, XrByteCursor& cur)
{
    for (unsigned i = 1; i < pool_count; ++i) {
        KoJvmConst& e = pool[i];
        e.tag = cur.u8();
        switch (e.tag) {
        case KO_CP_UTF8: {
            std::uint16_t n = cur.u16_be();
            const BYTE* p = cur.take(n);
            if (!p || !ko_utf8_check(p, n, 0xFFFF, nullptr))
                return format_error(vm);
            KoJvmSymbol* s = ko_jvm_intern(vm, reinterpret_cast<const char*>(p), n, true);
            if (!s)
                return vm->oom;
            e.u.sym = ko_ref(s);
            e.resolved = 1;
            break;
        }
        case KO_CP_INTEGER: e.u.i = cur.i32_be(); e.resolved = 1; break;
        case KO_CP_FLOAT: {
            std::uint32_t bits = cur.u32_be();
            std::memcpy(&e.u.f, &bits, 4);
            e.resolved = 1;
            break;
        }
        case KO_CP_LONG: case KO_CP_DOUBLE: {
            std::uint64_t bits = cur.u64_be();
            std::memcpy(&e.u.l, &bits, 8);
            e.resolved = 1;
            if (++i >= pool_count)
                return format_error(vm);
            break;
        }
        case KO_CP_CLASS: case KO_CP_STRING: e.a = cur.u16_be(); break;
        case KO_CP_FIELDREF: case KO_CP_METHODREF: case KO_CP_INTERFACE_METHODREF: case KO_CP_NAME_AND_TYPE:
            e.a = cur.u16_be();
            e.b = cur.u16_be();
            break;
        default:
            return format_error(vm);
        }
        if (!cur.ok())
            return format_error(vm);
    }
    return nullptr;
}

// Links the entries that name others (three passes reach every order);
// the member references are left to be resolved on first use.
KoJvmObjectRec* link_pool_entries(KoJvmRec* vm, KoJvmClassRec* c, KoJvmConst* pool, unsigned pool_count)
{
    for (int pass = 0; pass < 3; ++pass) {
        for (unsigned i = 1; i < pool_count; ++i) {
            KoJvmConst& e = pool[i];
            if (e.resolved || e.tag == 0)
                continue;
            switch (e.tag) {
            case KO_CP_CLASS: {
                KoJvmSymbol* s = utf8_at(c, e.a);
                if (!s)
                    return format_error(vm);
                e.u.cls.name = ko_ref(s);
                e.resolved = 1;
                break;
            }
            case KO_CP_STRING:
                if (!utf8_at(c, e.a))
                    return format_error(vm);
                if (vm->known[KO_K_String]) {
                    KoJvmObjectRec* s = ko_jvm_symbol_string(vm, utf8_at(c, e.a));
                    if (!s)
                        return vm->oom;
                    e.u.string = ko_ref(s);
                    e.resolved = 1;
                    c->vm_flags |= KO_JVM_CLASS_F_STRINGS;
                }
                break;
            case KO_CP_NAME_AND_TYPE: {
                KoJvmSymbol* n = utf8_at(c, e.a);
                KoJvmSymbol* d = utf8_at(c, e.b);
                if (!n || !d)
                    return format_error(vm);
                e.u.nat.name = ko_ref(n);
                e.u.nat.desc = ko_ref(d);
                e.resolved = 1;
                break;
            }
            default: { // member references
                if (e.a == 0 || e.a >= pool_count || e.b == 0 || e.b >= pool_count ||
                    pool[e.a].tag != KO_CP_CLASS || pool[e.b].tag != KO_CP_NAME_AND_TYPE)
                    return format_error(vm);
                if (!pool[e.a].resolved || !pool[e.b].resolved)
                    break;
                e.u.mem.class_name = pool[e.a].u.cls.name;
                e.u.mem.name = pool[e.b].u.nat.name;
                e.u.mem.desc = pool[e.b].u.nat.desc;
                e.resolved = 2; // names linked; the record is resolved on first use
                break;
            }
            }
        }
    }
    for (unsigned i = 1; i < pool_count; ++i)
        if (pool[i].tag && pool[i].tag != KO_CP_STRING && !pool[i].resolved)
            return format_error(vm);
    for (unsigned i = 1; i < pool_count; ++i)
        if (pool[i].tag == KO_CP_FIELDREF || pool[i].tag == KO_CP_METHODREF || pool[i].tag == KO_CP_INTERFACE_METHODREF)
            pool[i].resolved = 0;
    return nullptr;
}

KoJvmObjectRec* parse_pool(KoJvmRec* vm, KoJvmClassRec* c, XrByteCursor& cur)
{
    std::uint16_t pool_count = cur.u16_be();
    if (pool_count == 0)
        return format_error(vm);
    KoJvmConst* pool = static_cast<KoJvmConst*>(ko_jvm_arena_alloc(sizeof(KoJvmConst) * pool_count));
    if (!pool)
        return vm->oom;
    c->pool = ko_ref(pool);
    c->pool_count = pool_count;
    if (KoJvmObjectRec* e = read_pool_entries(vm, pool, pool_count, cur))
        return e;
    return link_pool_entries(vm, c, pool, pool_count);
}

KoJvmObjectRec* parse_fields(KoJvmRec* vm, KoJvmClassRec* c, XrByteCursor& cur)
{
    std::uint16_t fcount = cur.u16_be();
    KoJvmFieldRec* fields = arena_new<KoJvmFieldRec>(fcount);
    if (fcount && !fields)
        return vm->oom;
    c->fields = ko_ref(fields);
    c->field_count = fcount;
    for (unsigned i = 0; i < fcount; ++i) {
        KoJvmFieldRec& f = fields[i];
        f.clazz = ko_ref(c);
        f.access = cur.u16_be();
        KoJvmSymbol* name = utf8_at(c, cur.u16_be());
        KoJvmSymbol* desc = utf8_at(c, cur.u16_be());
        if (!name || !desc || ko_jvm_field_type_length(ko_sym_bytes(desc), ko_sym_len(desc)) != ko_sym_len(desc))
            return format_error(vm);
        f.name = ko_ref(name);
        f.desc = ko_ref(desc);
        char letter = ko_sym_bytes(desc)[0];
        if (letter == 'L' || letter == '[')
            c->vm_flags |= (f.access & KO_ACC_STATIC) ? KO_JVM_CLASS_F_STATIC_REFS : KO_JVM_CLASS_F_INSTANCE_REFS;
        std::uint16_t attrs = cur.u16_be();
        for (unsigned a = 0; a < attrs && cur.ok(); ++a) {
            auto [an, alen, body] = read_attribute(c, cur);
            if (!an || !cur.ok())
                return format_error(vm);
            if (ko_sym_is(an, "ConstantValue")) {
                if (!(f.access & KO_ACC_STATIC))
                    continue;
                if (alen != 2)
                    return format_error(vm);
                std::uint16_t ci = body.u16_be();
                if (!constant_fits(vm, c, ci, desc))
                    return format_error(vm);
                f.constant = ci;
            } else if (ko_sym_is(an, "Synthetic")) {
                f.flags |= 0x02;
            } else if (ko_sym_is(an, "Deprecated")) {
                f.flags |= 0x01;
            }
        }
        for (unsigned k = 0; k < i; ++k)
            if (fields[k].name == f.name && fields[k].desc == f.desc)
                return format_error(vm);
        if (!cur.ok())
            return format_error(vm);
    }
    return nullptr;
}

// The native of a method: the next of those given, else the one registered
// under "Class.nameDescriptor" (null when none is).
KoJvmNative find_native(KoJvmRec* vm, KoJvmSymbol* self, KoJvmSymbol* name, KoJvmSymbol* desc,
                        const KoJvmNative* natives, int count, int seen)
{
    if (seen < count)
        return natives[seen];
    char key[1024];
    ko_snprintf(key, sizeof key, "%.*s.%.*s%.*s", int(ko_sym_len(self)), ko_sym_bytes(self), int(ko_sym_len(name)),
                ko_sym_bytes(name), int(ko_sym_len(desc)), ko_sym_bytes(desc));
    KoJvmNativeEntry probe{};
    probe.key = key;
    if (KoJvmNativeEntry* e = static_cast<KoJvmNativeEntry*>(ko_hash_find(vm->registry, &probe)))
        return e->fn;
    return nullptr;
}

// A method's attributes (Code, Exceptions, Synthetic, Deprecated).
KoJvmObjectRec* parse_method_attributes(KoJvmRec* vm, KoJvmClassRec* c, KoJvmMethodRec& m, XrByteCursor& cur)
{
    std::uint16_t attrs = cur.u16_be();
    bool code_seen = false, exceptions_seen = false;
    for (unsigned a = 0; a < attrs && cur.ok(); ++a) {
        auto [an, alen, body] = read_attribute(c, cur);
        if (!an || !cur.ok())
            return format_error(vm);
        if (ko_sym_is(an, "Code")) {
            if (code_seen || !parse_code(vm, c, &m, body))
                return format_error(vm);
            code_seen = true;
        } else if (ko_sym_is(an, "Exceptions")) {
            if (exceptions_seen)
                return format_error(vm);
            exceptions_seen = true;
            std::uint16_t k = body.u16_be();
            if (!body.has(std::size_t(k) * 2))
                return format_error(vm);
            KoRef* decl = arena_new<KoRef>(k);
            if (k && !decl)
                return vm->oom;
            if (!read_class_refs(c, body, k, decl))
                return format_error(vm);
            m.declared = ko_ref(decl);
            m.declared_count = k;
        } else if (ko_sym_is(an, "Synthetic")) {
            m.flags |= KO_JVM_METHOD_F_SYNTHETIC;
        } else if (ko_sym_is(an, "Deprecated")) {
            m.flags |= KO_JVM_METHOD_F_DEPRECATED;
        }
    }
    if (!cur.ok())
        return format_error(vm);
    // Concrete bytecode methods need code; native and abstract ones none.
    if (!(m.access & (KO_ACC_NATIVE | KO_ACC_ABSTRACT)) && !code_seen)
        return format_error(vm);
    return nullptr;
}

KoJvmObjectRec* parse_methods(KoJvmRec* vm, KoJvmClassRec* c, KoJvmSymbol* self, XrByteCursor& cur,
                              const KoJvmNative* natives, int count)
{
    std::uint16_t mcount = cur.u16_be();
    KoJvmMethodRec* methods = arena_new<KoJvmMethodRec>(mcount);
    if (mcount && !methods)
        return vm->oom;
    c->methods = ko_ref(methods);
    c->method_count = mcount;
    int native_seen = 0;
    for (unsigned i = 0; i < mcount; ++i) {
        KoJvmMethodRec& m = methods[i];
        m.clazz = ko_ref(c);
        m.index = static_cast<std::uint16_t>(i);
        m.access = cur.u16_be();
        KoJvmSymbol* name = utf8_at(c, cur.u16_be());
        KoJvmSymbol* desc = utf8_at(c, cur.u16_be());
        if (!name || !desc)
            return format_error(vm);
        m.name = ko_ref(name);
        m.desc = ko_ref(desc);
        int rs = 0;
        bool rref = false;
        std::size_t roff = 0;
        int slots = ko_jvm_descriptor_slots(ko_sym_bytes(desc), ko_sym_len(desc), &rs, &rref, &roff);
        if (slots < 0 || slots > 255)
            return format_error(vm);
        m.arg_slots = static_cast<std::uint16_t>(slots);
        m.return_slots = static_cast<std::uint8_t>(rs);
        m.return_is_ref = rref;
        m.return_type = ko_ref(ko_sym_bytes(desc) + roff);
        m.return_type_length = static_cast<std::uint16_t>(ko_sym_len(desc) - roff);
        if (name == vm->s_finalize && desc == vm->s_void_desc && self != vm->s_Object)
            c->vm_flags |= KO_JVM_CLASS_F_FINALIZER;
        if (m.access & KO_ACC_NATIVE) {
            KoJvmNative fn = find_native(vm, self, name, desc, natives, count, native_seen);
            ++native_seen;
            m.native_index = add_native(vm, fn);
        }
        if (KoJvmObjectRec* e = parse_method_attributes(vm, c, m, cur))
            return e;
    }
    if (native_seen < count)
        ko_fatal("Excess native methods specified");
    for (unsigned i = 0; i < mcount; ++i)
        for (unsigned k = i + 1; k < mcount; ++k)
            if (methods[i].name == methods[k].name) {
                methods[i].flags |= KO_JVM_METHOD_F_OVERLOADED;
                methods[k].flags |= KO_JVM_METHOD_F_OVERLOADED;
            }
    return nullptr;
}

// The class's own attributes (Deprecated, SourceFile); the bytes must end
// with them.
KoJvmObjectRec* parse_class_attributes(KoJvmRec* vm, KoJvmClassRec* c, XrByteCursor& cur)
{
    std::uint16_t attrs = cur.u16_be();
    bool source_seen = false;
    for (unsigned a = 0; a < attrs && cur.ok(); ++a) {
        auto [an, alen, body] = read_attribute(c, cur);
        if (!an || !cur.ok())
            return format_error(vm);
        if (ko_sym_is(an, "Deprecated")) {
            c->vm_flags |= KO_JVM_CLASS_F_DEPRECATED;
        } else if (ko_sym_is(an, "SourceFile")) {
            if (alen != 2 || source_seen)
                return format_error(vm);
            source_seen = true;
            KoJvmSymbol* s = utf8_at(c, body.u16_be());
            if (!s)
                return format_error(vm);
            c->source_file = ko_ref(s);
        }
    }
    if (!cur.ok() || !cur.at_end())
        return format_error(vm);
    return nullptr;
}

} // namespace

KoJvmObjectRec* ko_jvm_parse_class(KoJvmRec* vm, KoJvmClassRec* c, const unsigned char* in, std::size_t length,
                                   int flags, const KoJvmNative* natives, int count)
{
    if (length < kMinSize || length > 0x3FFFFFFF)
        return format_error(vm);
    // Symbols, code and tables refer into the bytes, so they live in the arena.
    const unsigned char* bytes = in;
    if (!ko_jvm_arena_contains(in)) {
        unsigned char* copy = static_cast<unsigned char*>(ko_jvm_arena_alloc(length));
        if (!copy)
            return vm->oom;
        std::memcpy(copy, in, length);
        bytes = copy;
    }
    c->bytes = ko_ref(bytes);
    c->bytes_length = static_cast<std::uint32_t>(length);
    if (flags & 1)
        c->vm_flags |= KO_JVM_CLASS_F_KEPT_BYTES;
    vm->parsing = ko_ref(c);
    XrByteCursor cur(bytes, length);
    if (cur.u32_be() != kMagic)
        return format_error(vm);
    std::uint16_t minor = cur.u16_be();
    std::uint16_t major = cur.u16_be();
    if (major < kMinMajor || major > kMaxMajor || (major == kMaxMajor && minor != 0))
        return ko_jvm_new_known(vm, KO_K_UnsupportedClassVersionError);
    if (KoJvmObjectRec* e = parse_pool(vm, c, cur))
        return e;
    if (!cur.has(8))
        return format_error(vm);
    c->access = cur.u16_be();
    KoJvmSymbol* self = class_at(c, cur.u16_be());
    if (!self)
        return format_error(vm);
    c->name = ko_ref(self);
    std::uint16_t super_index = cur.u16_be();
    if (super_index) {
        KoJvmSymbol* s = class_at(c, super_index);
        if (!s)
            return format_error(vm);
        if (s == self)
            return ko_jvm_new_known(vm, KO_K_ClassCircularityError);
        c->super_name = ko_ref(s);
    }
    std::uint16_t icount = cur.u16_be();
    if (!cur.has(std::size_t(icount) * 2 + 6))
        return format_error(vm);
    KoRef* ifaces = arena_new<KoRef>(icount);
    if (icount && !ifaces)
        return vm->oom;
    if (!read_class_refs(c, cur, icount, ifaces))
        return format_error(vm);
    c->interfaces = ko_ref(ifaces);
    c->interface_count = icount;
    if (KoJvmObjectRec* e = parse_fields(vm, c, cur))
        return e;
    if (KoJvmObjectRec* e = parse_methods(vm, c, self, cur, natives, count))
        return e;
    if (KoJvmObjectRec* e = parse_class_attributes(vm, c, cur))
        return e;
    if (KoJvmObjectRec* e = ko_jvm_verify_class(vm, c))
        return e;
    vm->parsing = 0;
    return nullptr;
}
