// The VM record: creation and destruction, the well-known symbols and
// classes, interning and output through the VM's standard output.
#include "common/base/xr_sanitizer.h"
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

#include "lib/adt/kohash.h"
#include "lib/unicode/kounicode.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#if XR_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

const char* const ko_jvm_known_names[KO_K_COUNT] = {
    "java/lang/Throwable",
    "java/lang/ClassCircularityError",
    "java/lang/ClassFormatError",
    "java/lang/UnsupportedClassVersionError",
    "java/lang/ExceptionInInitializerError",
    "java/lang/IncompatibleClassChangeError",
    "java/lang/AbstractMethodError",
    "java/lang/IllegalAccessError",
    "java/lang/InstantiationError",
    "java/lang/NoSuchFieldError",
    "java/lang/NoSuchMethodError",
    "java/lang/NoClassDefFoundError",
    "java/lang/UnsatisfiedLinkError",
    "java/lang/VerifyError",
    "java/lang/InternalError",
    "java/lang/OutOfMemoryError",
    "java/lang/StackOverflowError",
    "java/lang/UnknownError",
    "java/lang/ArithmeticException",
    "java/lang/ArrayStoreException",
    "java/lang/ClassCastException",
    "java/lang/IllegalThreadStateException",
    "java/lang/NumberFormatException",
    "java/lang/IllegalMonitorStateException",
    "java/lang/IllegalStateException",
    "java/lang/ArrayIndexOutOfBoundsException",
    "java/lang/StringIndexOutOfBoundsException",
    "java/lang/NegativeArraySizeException",
    "java/lang/NullPointerException",
    "java/lang/SecurityException",
    "java/lang/UnsupportedOperationException",
    "java/lang/ClassNotFoundException",
    "java/lang/CloneNotSupportedException",
    "java/lang/IllegalAccessException",
    "java/lang/InstantiationException",
    "java/lang/InterruptedException",
    "java/lang/NoSuchFieldException",
    "java/lang/NoSuchMethodException",
    "java/lang/String",
    "java/lang/Class",
};

namespace {

// Without a class loader of the embedding's every class is missing.
void default_loader(const char*, std::size_t, KoJvmLoaderCompletion completion, void* data, void*)
{
    completion(nullptr, 0, 0, data);
}


const char* const kPrim = "BCDFIJSZ";
// One arena block of symbols (the largest block the arena keeps on its
// size lists).
constexpr std::size_t kSymbolBlock = 4096;

// Interns the symbols the VM compares by reference (primitive types and
// their array classes, well-known names): a class or member name equals one
// of them exactly when its symbol is that one.
bool intern_known(KoJvmRec* vm)
{
    char buf[3] = {0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        buf[0] = kPrim[i];
        buf[1] = 0;
        if (!(vm->s_prim[i] = ko_jvm_intern(vm, buf, 1, false)))
            return false;
    }
    for (int i = 0; i < 8; ++i) {
        buf[0] = '[';
        buf[1] = kPrim[i];
        if (!(vm->s_parr[i] = ko_jvm_intern(vm, buf, 2, false)))
            return false;
    }
#define SYMBOL(member, text) if (!(vm->member = ko_jvm_intern_cstr(vm, text, false))) return false;
#define INTERN(text) if (!ko_jvm_intern_cstr(vm, text, false)) return false;
#define WRAPPER(i, text) if (!(vm->s_wrappers[i] = ko_jvm_intern_cstr(vm, text, false))) return false;
    KO_JVM_WELL_KNOWN_SYMBOLS(SYMBOL, INTERN, WRAPPER)
#undef SYMBOL
#undef INTERN
#undef WRAPPER
    return true;
}

// Symbols own the classes defined under their names, so freeing the symbol
// table frees every class record too.
void free_symbols(KoJvmRec* vm)
{
    for (KoRef& head : vm->symbols) {
        while (KoJvmSymbol* s = ko_sym(head)) {
            head = s->next;
            if (KoJvmClassRec* c = ko_cls(s->clazz))
                ko_jvm_release_class(vm, c);
            if (!(s->length_flags >> 24 & KO_JVM_SYMBOL_F_STATIC))
                ko_jvm_arena_free(ko_ptr<void>(s->bytes), ko_sym_len(s) + 1);
        }
    }
    while (KoRef block = vm->symbol_blocks) {
        std::memcpy(&vm->symbol_blocks, ko_ptr<void>(block), sizeof(KoRef));
        ko_jvm_arena_free(ko_ptr<void>(block), kSymbolBlock);
    }
}

// Symbols are never freed one by one, so they are carved from blocks of the
// arena at their own size (a block link, then the symbols) rather than taking
// a rounded arena block each.
KoJvmSymbol* new_symbol(KoJvmRec* vm)
{
    if (vm->symbol_room == 0) {
        auto* block = static_cast<unsigned char*>(ko_jvm_arena_alloc(kSymbolBlock));
        if (!block)
            return nullptr;
        std::memcpy(block, &vm->symbol_blocks, sizeof(KoRef));
        vm->symbol_blocks = ko_ref(block);
        vm->symbol_next = block + sizeof(KoRef);
        vm->symbol_room = (kSymbolBlock - sizeof(KoRef)) / sizeof(KoJvmSymbol);
    }
    auto* s = reinterpret_cast<KoJvmSymbol*>(vm->symbol_next);
    vm->symbol_next += sizeof(KoJvmSymbol);
    --vm->symbol_room;
    return s;
}

} // namespace

namespace {
// The VMs alive: the arena's class, method and field records are not given
// back one by one, but all at once when the last VM goes.
int g_live_vms = 0;
} // namespace

KoJvmRec* ko_jvm_create(const KoJvmParams* params)
{
    KoJvmRec* vm = static_cast<KoJvmRec*>(ko_calloc(1, sizeof(KoJvmRec)));
    if (!vm)
        return nullptr;
    ++g_live_vms;
    if (params)
        vm->params = *params;
    if (!vm->params.loader)
        vm->params.loader = default_loader;
    if (!vm->params.heap_size)
        vm->params.heap_size = 131072;
    if (!vm->params.generations)
        vm->params.generations = 3;
    if (vm->params.generations > 8)
        vm->params.generations = 8;
    if (!vm->params.stack_size)
        vm->params.stack_size = 8192;
    vm->registry = ko_jvm_native_registry_new();
    vm->native_capacity = 256;
    vm->native_fns = static_cast<KoJvmNative*>(ko_calloc(vm->native_capacity, sizeof(KoJvmNative)));
    vm->native_count = 1;
    ko_buffer_init(&vm->path);
    ko_fsm_init(&vm->fsm, vm);
    ko_jvm_scheduler_init(vm);
    vm->generation_count = vm->params.generations;
    vm->area_size = (vm->params.heap_size / (vm->generation_count + 1)) & ~7u;
    if (vm->area_size < 4096)
        vm->area_size = 4096;
    vm->gc_debug = (vm->params.options & 0xFF00) != 0;
    vm->heap_bytes = vm->area_size * (vm->generation_count + 1);
    vm->heap = static_cast<unsigned char*>(ko_jvm_arena_alloc(vm->heap_bytes));
    unsigned char* code = static_cast<unsigned char*>(ko_jvm_arena_alloc(8));
    if (!vm->registry || !vm->native_fns || !vm->heap || !code) {
        ko_jvm_destroy(vm);
        return nullptr;
    }
    code[0] = 0xB1;
    vm->return_code = code;
    for (std::uint32_t g = 0; g <= vm->generation_count; ++g) {
        vm->gens[g].start = vm->gens[g].alloc = vm->heap + g * vm->area_size;
        vm->gens[g].free = vm->area_size;
    }
    ko_jvm_size_nursery(vm);
    // Before the first collection the room for its survivors is a guess: a
    // megabyte of generation 1, touched by the first safe points.
    vm->prefault_area = vm->generation_count + 1;
    if (vm->generation_count > 1) {
        vm->prefault_area = 1;
        vm->prefault_at = vm->gens[1].start;
        vm->prefault_end = vm->gens[1].start + std::min<std::uint32_t>(vm->area_size, 1u << 20);
    }
    if (!intern_known(vm) || !ko_jvm_define_core_classes(vm)) {
        ko_jvm_destroy(vm);
        return nullptr;
    }
    return vm;
}

// Tears down in dependency order: timers (which name threads), threads
// (which hold stacks and monitors), root blocks (whose owners are told),
// then the heap, handles, symbols and classes.
void ko_jvm_destroy(KoJvmRec* vm)
{
    if (!vm)
        return;
    ko_jvm_orphan_timers(vm);
    ko_free(vm->reflection);
    vm->reflection = nullptr;
    ko_free(vm->with_finalizer);
    vm->with_finalizer = nullptr;
    while (KoJvmThread* t = vm->threads)
        ko_jvm_destroy_thread(t);
    while (KoJvmRootBlock* b = vm->root_blocks) {
        ko_jvm_remove_root_block(vm, b);
        if (b->release)
            b->release(b);
    }
    if (vm->heap) {
#if XR_ADDRESS_SANITIZER
        __asan_unpoison_memory_region(vm->heap, vm->heap_bytes);
#endif
        ko_jvm_arena_free(vm->heap, vm->heap_bytes);
    }
    if (vm->return_code)
        ko_jvm_arena_free(const_cast<std::uint8_t*>(vm->return_code), 8);
    for (KoHandle* h : {vm->std_in, vm->std_out, vm->std_err})
        if (h)
            ko_handle_release(h);
    free_symbols(vm);
    ko_free(vm->pauses);
    ko_hash_free(vm->registry);
    ko_free(vm->native_fns);
    ko_buffer_release(&vm->path);
    ko_fsm_done(&vm->fsm);
    ko_free(vm);
    if (--g_live_vms == 0)
        ko_jvm_arena_reset();
}

void ko_jvm_exit(KoJvmRec* vm, void (*fn)(void*), void* data)
{
    if (!vm) {
        if (fn)
            fn(data);
        return;
    }
    if (vm->vm_task_done) {
        // An earlier exit ended the scheduler already.
        if (fn)
            fn(data);
        return;
    }
    vm->exit_requested = true;
    vm->exit_fn = fn;
    vm->exit_data = data;
    ko_jvm_wake_scheduler(vm);
    ko_jvm_run(vm);
}

void* ko_jvm_user_data(KoJvmRec* vm) { return vm->params.user_data; }

void ko_jvm_set_stdout(KoJvmRec* vm, KoHandle* out)
{
    if (vm->std_out)
        ko_handle_release(vm->std_out);
    vm->std_out = out;
}

KoJvmSymbol* ko_jvm_intern(KoJvmRec* vm, const char* bytes, std::size_t length, bool is_static)
{
    if (length > 0x0FFFFFFF)
        return nullptr;
    // One-at-a-time hash over 256 buckets; a symbol found again is marked
    // SEEN. Symbols are never removed while the VM lives, so a KoJvmSymbol*
    // may be kept anywhere.
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < length; ++i) {
        h += static_cast<unsigned char>(bytes[i]);
        h += h << 10;
        h ^= h >> 6;
    }
    std::uint32_t x = h + (h << 3);
    std::uint32_t bucket = (x ^ (x >> 11)) & 255;
    for (KoJvmSymbol* s = ko_sym(vm->symbols[bucket]); s; s = ko_sym(s->next)) {
        if (ko_sym_len(s) == length && std::memcmp(ko_sym_bytes(s), bytes, length) == 0) {
            s->length_flags |= std::uint32_t(KO_JVM_SYMBOL_F_SEEN) << 24;
            return s;
        }
    }
    // Only bytes that live in the arena can be referenced in place.
    const bool in_place = is_static && ko_jvm_arena_contains(bytes) && ko_jvm_arena_contains(bytes + length);
    char* copy = nullptr;
    if (!in_place) {
        copy = static_cast<char*>(ko_jvm_arena_alloc(length + 1));
        if (!copy)
            return nullptr;
        std::memcpy(copy, bytes, length);
    }
    KoJvmSymbol* s = new_symbol(vm);
    if (!s) {
        if (copy)
            ko_jvm_arena_free(copy, length + 1);
        return nullptr;
    }
    if (in_place) {
        s->bytes = ko_ref(bytes);
        s->length_flags = static_cast<std::uint32_t>(length) | (std::uint32_t(KO_JVM_SYMBOL_F_STATIC) << 24);
    } else {
        s->bytes = ko_ref(copy);
        s->length_flags = static_cast<std::uint32_t>(length);
    }
    s->clazz = 0;
    s->string = 0;
    s->next = vm->symbols[bucket];
    vm->symbols[bucket] = ko_ref(s);
    return s;
}

KoJvmSymbol* ko_jvm_intern_cstr(KoJvmRec* vm, const char* text, bool is_static)
{
    return ko_jvm_intern(vm, text, std::strlen(text), is_static);
}

KoJvmClassRec* ko_jvm_find_class(KoJvmRec* vm, const char* name, std::size_t length)
{
    KoJvmOutsideNatives outside(vm);
    KoJvmSymbol* s = ko_jvm_intern(vm, name, length, false);
    return s ? ko_jvm_defined_class(vm, s) : nullptr;
}

void ko_jvm_set_built_in_source(KoJvmRec* vm, KoJvmBuiltInSource source) { vm->built_in_source = source; }

KoJvmClassRec* ko_jvm_defined_class(KoJvmRec* vm, KoJvmSymbol* name, bool* built_in)
{
    KoJvmOutsideNatives outside(vm);
    if (built_in)
        *built_in = false;
    if (KoJvmClassRec* c = ko_cls(name->clazz))
        return c;
    const std::size_t length = ko_sym_len(name);
    // Built-in hierarchies are shallow; the bound only stops a set whose
    // classes would name each other as supertypes.
    if (!vm->built_in_source || length == 0 || ko_sym_bytes(name)[0] == '[' || vm->built_in_depth >= 32)
        return nullptr;
    ++vm->built_in_depth;
    const bool known = vm->built_in_source(vm, ko_sym_bytes(name), length);
    --vm->built_in_depth;
    if (built_in)
        *built_in = known && !name->clazz;
    return ko_cls(name->clazz);
}

int ko_jvm_printf(KoJvmRec* vm, const char* fmt, ...)
{
    for (std::size_t size = 1024; size <= 102400; size += 1024) {
        char* buf = static_cast<char*>(ko_malloc(size));
        if (!buf)
            return -1;
        va_list ap;
        va_start(ap, fmt);
        int n = ko_vsnprintf(buf, size, fmt, ap);
        va_end(ap);
        if (n >= 0 && std::size_t(n) < size) {
            KoHandle* out = vm->std_out ? vm->std_out : ko_stdout();
            ko_handle_write(out, buf, n);
            ko_handle_flush(out);
            ko_free(buf);
            return n;
        }
        ko_free(buf);
    }
    return -1;
}
