// The generational copying collector, the write barrier and the finaliser
// queue.
//
// Generation g's live objects are copied into generation g+1 while it has
// room, else into the to-space, which then becomes g's area. Copied objects
// are scanned breadth first (two scan pointers, one in each target area), so
// the collector needs no memory besides the heap. Holders in older
// generations are found through g's remembered set, which grows downward
// from the top of g's area; objects of younger generations are scanned whole.
//
// The oldest generation, which holds what lives long, is evacuated instead:
// its live objects are marked (the stack of the marking in the to-space),
// then copied into the to-space a piece at a time, each piece followed by an
// update of every reference to it. On a large heap the pieces are pauses of
// their own, so that no pause copies the whole live set.
#include "common/base/xr_sanitizer.h"
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

#include "lib/io/kofs.h"
#include "lib/rt/kolib.h"

#include <algorithm>
#include <sys/mman.h>
#include <vector>

#if XR_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#define KO_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define KO_POISON(p, n) ((void)(p), (void)(n))
#define KO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr std::uintptr_t kPage = 4096;
// The nursery's least size, and how many times the fixed work of its last
// collection (4 bytes for each remembered slot visited: holders in older
// generations are visited whole, whatever the nursery's size) it takes at
// most. Copying the survivors is not counted: what survives a collection
// of a larger nursery would mostly have survived a smaller one too.
constexpr std::uint32_t kNurseryMin = 4u << 20;
constexpr std::uint32_t kNurseryWork = 8;
// An older generation is collected once it holds more than twice what its
// last collection left in it, and at least this much.
constexpr std::uint32_t kOlderMin = 16u << 20;
// Pages go back to the system only when the heap holds more than this
// beyond what it will use again before its next collections: a heap of a
// few tens of megabytes keeps every page it touched.
constexpr std::uint64_t kGiveBackSlack = 32u << 20;
// An evacuation copies pieces of at least this many bytes, and of this many
// bytes for each object that the update after a piece walks (the heap's
// objects): a piece then costs about twice its update. An evacuation of at
// most two pieces runs at once.
constexpr std::uint32_t kPieceMin = 8u << 20;
constexpr std::uint32_t kPieceBytesPerObject = 32;

std::uint32_t page_up(std::uint64_t n, std::uint64_t cap)
{
    return static_cast<std::uint32_t>(std::min(cap, (n + kPage - 1) & ~std::uint64_t(kPage - 1)));
}

inline std::uint32_t area_of(const KoJvmRec* vm, const unsigned char* p)
{
    return static_cast<std::uint32_t>((p - vm->heap) / vm->area_size);
}

// Pages up to 'end' of the area that holds [start, end) may be in memory.
void note_resident(KoJvmRec* vm, unsigned char* start, unsigned char* end)
{
    const std::uint32_t a = area_of(vm, start);
    const std::uint32_t n = page_up(static_cast<std::uint64_t>(end - (vm->heap + std::uint64_t(a) * vm->area_size)),
                                    vm->area_size);
    vm->resident[a] = std::max(vm->resident[a], n);
}

// Gives the pages inside [from, to) back to the system: they read as zero
// when used again.
void release(KoJvmRec* vm, unsigned char* from, unsigned char* to)
{
    auto* a = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(from) + kPage - 1) & ~(kPage - 1));
    auto* b = reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(to) & ~(kPage - 1));
    if (a >= b)
        return;
    ::madvise(a, static_cast<std::size_t>(b - a), MADV_DONTNEED);
    const std::uint32_t area = area_of(vm, a);
    unsigned char* base = vm->heap + std::uint64_t(area) * vm->area_size;
    if (vm->resident[area] <= static_cast<std::uint32_t>(b - base))
        vm->resident[area] = std::min<std::uint32_t>(vm->resident[area], static_cast<std::uint32_t>(a - base));
}

} // namespace

void ko_jvm_size_nursery(KoJvmRec* vm)
{
    const std::uint64_t work = 4ull * vm->gc_remembered_slots;
    KoJvmGeneration& young = vm->gens[0];
    vm->nursery = page_up(std::max<std::uint64_t>(kNurseryMin, kNurseryWork * work),
                          static_cast<std::uint64_t>(young.start + vm->area_size - young.alloc));
    vm->nursery_end = young.alloc + vm->nursery;
    vm->evac_resume = nullptr;
    for (std::uint32_t g = 1; g < vm->generation_count; ++g)
        if (!vm->older_limit[g])
            vm->older_limit[g] = page_up(kOlderMin, vm->area_size);
}

void ko_jvm_make_room(KoJvmRec* vm, std::uint32_t need)
{
    // Halfway through the nursery while an evacuation is under way: its
    // next piece, then the rest of the nursery.
    if (vm->evac_resume) {
        vm->nursery_end = vm->evac_resume;
        vm->evac_resume = nullptr;
        ko_jvm_evacuation_step(vm);
        if (vm->nursery_end - vm->gens[0].alloc >= std::ptrdiff_t(need) + 4 &&
            vm->gens[0].free >= std::uint64_t(need) + 4)
            return;
    }
    // An object larger than an area fits nowhere: its allocation fails
    // without a collection.
    if (need < vm->area_size)
        ko_jvm_collect(vm, 0, need + 4);
}

namespace {

inline KoRef* set_top(KoJvmRec* vm, KoJvmGeneration* gen)
{
    return reinterpret_cast<KoRef*>(gen->start + vm->area_size);
}

bool append_remembered(KoJvmRec* vm, KoJvmGeneration* gen, KoRef holder)
{
    if (gen->free < 4)
        return false;
    gen->free -= 4;
    set_top(vm, gen)[-1 - static_cast<std::int64_t>(gen->remembered_count)] = holder;
    ++gen->remembered_count;
    return true;
}

// Offsets of the reference fields of instances of c (its own and its
// superclasses'): word 0 is the count.
const std::uint32_t* ref_map(KoJvmClassRec* c)
{
    if (const std::uint32_t* m = ko_ptr<const std::uint32_t>(c->ref_map))
        return m;
    std::uint32_t count = 0;
    for (KoJvmClassRec* k = c; k; k = ko_jvm_superclass(k))
        for (std::uint16_t i = 0; i < k->field_count; ++i) {
            const KoJvmFieldRec& f = ko_fields(k)[i];
            char d = ko_sym_bytes(ko_sym(f.desc))[0];
            if (!(f.access & KO_ACC_STATIC) && (d == 'L' || d == '['))
                ++count;
        }
    auto* m = static_cast<std::uint32_t*>(ko_jvm_arena_alloc(4 * (count + 1)));
    if (!m)
        ko_fatal("GC: out of memory for a reference map");
    m[0] = count;
    std::uint32_t n = 1;
    for (KoJvmClassRec* k = c; k; k = ko_jvm_superclass(k))
        for (std::uint16_t i = 0; i < k->field_count; ++i) {
            const KoJvmFieldRec& f = ko_fields(k)[i];
            char d = ko_sym_bytes(ko_sym(f.desc))[0];
            if (!(f.access & KO_ACC_STATIC) && (d == 'L' || d == '['))
                m[n++] = f.offset;
        }
    c->ref_map = ko_ref(m);
    return m;
}

// The number of reference slots of o.
inline std::uint32_t slot_count(KoJvmObjectRec* o)
{
    KoJvmClassRec* c = ko_jvm_class(o);
    if (c->vm_flags & KO_JVM_CLASS_F_ARRAY)
        return c->vm_flags & KO_JVM_CLASS_F_PRIMITIVE ? 0 : reinterpret_cast<KoJvmArrayRec*>(o)->length;
    return ref_map(c)[0];
}

// Calls fn(slot) for every reference slot of o.
template <typename Fn>
inline void for_each_slot(KoJvmObjectRec* o, Fn fn)
{
    KoJvmClassRec* c = ko_jvm_class(o);
    unsigned char* base = reinterpret_cast<unsigned char*>(o);
    if (c->vm_flags & KO_JVM_CLASS_F_ARRAY) {
        if (c->vm_flags & KO_JVM_CLASS_F_PRIMITIVE)
            return;
        KoRef* e = reinterpret_cast<KoRef*>(base + c->instance_size);
        std::uint32_t n = reinterpret_cast<KoJvmArrayRec*>(o)->length;
        for (std::uint32_t i = 0; i < n; ++i)
            fn(e + i);
        return;
    }
    const std::uint32_t* m = ref_map(c);
    for (std::uint32_t i = 1; i <= m[0]; ++i)
        fn(reinterpret_cast<KoRef*>(base + m[i]));
}

struct Gc {
    KoJvmRec* vm;
    std::uint32_t g;
    KoRef lo;              // the collected generation's old objects: [lo, lo + span)
    std::uint32_t span;
    KoJvmGeneration* to;   // the to-space
    KoJvmGeneration* next; // generation g+1, null for the last one
    std::uint32_t reserve; // room g+1 keeps for remembered entries
    unsigned char* scan_to;
    unsigned char* scan_next;

    bool in_old(KoRef r) const { return r - lo < span; }

    KoRef copy(KoRef r)
    {
        KoJvmObjectRec* o = ko_obj(r);
        if (o->flags & KO_JVM_OBJECT_F_FORWARD)
            return o->forward;
        std::uint32_t size = ko_jvm_object_size(o);
        KoJvmGeneration* dest;
        std::uint8_t gen;
        if (next && next->free >= size + reserve) {
            dest = next;
            gen = static_cast<std::uint8_t>(g + 1);
        } else {
            dest = to;
            gen = static_cast<std::uint8_t>(g);
            if (next)
                vm->gc_request = static_cast<std::int32_t>(g + 1);
        }
        if (dest->free < size || (dest == to && vm->evac_start))
            ko_fatal("GC: no room to copy an object");
        KoJvmObjectRec* n = reinterpret_cast<KoJvmObjectRec*>(dest->alloc);
        std::memcpy(n, o, size);
        dest->alloc += size;
        dest->free -= size;
        n->generation = gen;
        n->flags &= ~(KO_JVM_OBJECT_F_FORWARD | KO_JVM_OBJECT_F_VISITED);
        n->forward = 0;
        o->flags |= KO_JVM_OBJECT_F_FORWARD;
        o->forward = ko_ref(n);
        ++vm->gc_moved_objects;
        vm->gc_moved_bytes += size;
        KoJvmGeneration& src = vm->gens[g];
        ++src.live_objects;
        src.live_bytes += size;
        return o->forward;
    }

    // Records a holder that now refers into a younger generation.
    void remember(KoJvmObjectRec* holder, KoJvmObjectRec* target)
    {
        std::uint8_t tg = target->generation;
        if (holder->generation <= tg)
            return;
        std::uint8_t bit = static_cast<std::uint8_t>(1u << tg);
        if (holder->remembered & bit)
            return;
        KoJvmGeneration* set = tg == g ? to : &vm->gens[tg];
        if (!append_remembered(vm, set, ko_ref(holder)))
            ko_fatal("GC: set reference failed");
        holder->remembered |= bit;
    }

    void root(KoRef* slot)
    {
        KoRef r = *slot;
        if (r && in_old(r))
            *slot = copy(r);
    }
    void root(KoJvmObjectRec** slot)
    {
        KoRef r = ko_ref(*slot);
        if (r && in_old(r))
            *slot = ko_obj(copy(r));
    }

    // Copies what o refers to in the collected generation and records o
    // where it now refers to a younger generation. A reference elsewhere
    // keeps its remembered bit (only generation g's bits are cleared, and
    // only for holders scanned once), so its target is not read; 'rescan'
    // is for holders whose references were updated already.
    template <bool rescan = false>
    void scan(KoJvmObjectRec* o)
    {
        for_each_slot(o, [this, o](KoRef* slot) {
            KoRef r = *slot;
            if (!r)
                return;
            if (in_old(r)) {
                r = copy(r);
                *slot = r;
            } else if (!rescan) {
                return;
            }
            remember(o, ko_obj(r));
        });
    }

    void drain()
    {
        for (;;) {
            bool any = false;
            while (scan_to < to->alloc) {
                KoJvmObjectRec* o = reinterpret_cast<KoJvmObjectRec*>(scan_to);
                scan_to += ko_jvm_object_size(o);
                scan(o);
                any = true;
            }
            while (next && scan_next < next->alloc) {
                KoJvmObjectRec* o = reinterpret_cast<KoJvmObjectRec*>(scan_next);
                scan_next += ko_jvm_object_size(o);
                scan(o);
                any = true;
            }
            if (!any)
                return;
        }
    }
};

template <typename Fn>
void for_each_object(KoJvmGeneration& gen, Fn fn)
{
    for (unsigned char* p = gen.start; p < gen.alloc;) {
        KoJvmObjectRec* o = reinterpret_cast<KoJvmObjectRec*>(p);
        p += ko_jvm_object_size(o);
        fn(o);
    }
}

// Calls fn(object) for every marked object of the oldest generation's old
// area that is not copied yet (an evacuation is under way); the others are
// dead and never read again.
template <typename Fn>
void for_each_marked(KoJvmRec* vm, Fn fn)
{
    for (unsigned char* p = vm->evac_at; p < vm->evac_end;) {
        KoJvmObjectRec* o = reinterpret_cast<KoJvmObjectRec*>(p);
        p += ko_jvm_object_size(o);
        if (o->flags & KO_JVM_OBJECT_F_VISITED)
            fn(o);
    }
}

// The roots: handles and global references held by C code, the prepared
// OutOfMemoryError, root blocks (a pending call's arguments), the thread
// group, every class's class object, static reference fields and resolved
// string constants, interned strings of symbols, the class being parsed, and
// per thread its objects and the tagged slots of its stack up to sp. Nothing
// else may hold a heap reference across a collection: C code that does keeps
// it in a handle or a root block. c.root(slot) is called for each.
template <typename Visitor>
void scan_roots(KoJvmRec* vm, Visitor& c)
{
    for (int i = 0; i < vm->handle_count; ++i)
        c.root(vm->handles[i]);
    for (KoJvmGlobalRef* n = vm->globals; n; n = n->next)
        c.root(&n->object);
    c.root(&vm->oom);
    for (KoJvmRootBlock* b = vm->root_blocks; b; b = b->next)
        for (int i = 0; i < *b->count; ++i)
            if (b->tags[i] == 1)
                c.root(&b->values[i].ref);
    c.root(&vm->thread_group);
    auto class_roots = [&c](KoJvmClassRec* k) {
        c.root(&k->class_object);
        // Flags set while linking spare the walk over classes without
        // static references or string constants.
        if (!(k->vm_flags & (KO_JVM_CLASS_F_STATIC_REFS | KO_JVM_CLASS_F_STRINGS)))
            return;
        if (k->statics)
            for (std::uint16_t i = 0; i < k->field_count; ++i) {
                const KoJvmFieldRec& f = ko_fields(k)[i];
                char d = ko_sym_bytes(ko_sym(f.desc))[0];
                if ((f.access & KO_ACC_STATIC) && (d == 'L' || d == '['))
                    c.root(reinterpret_cast<KoRef*>(ko_ptr<unsigned char>(k->statics) + f.offset));
            }
        KoJvmConst* pool = ko_pool(k);
        for (std::uint16_t i = 1; pool && i < k->pool_count; ++i)
            if (pool[i].tag == KO_CP_STRING && pool[i].resolved)
                c.root(&pool[i].u.string);
    };
    for (KoRef head : vm->symbols)
        for (KoJvmSymbol* s = ko_sym(head); s; s = ko_sym(s->next)) {
            c.root(&s->string);
            if (KoJvmClassRec* k = ko_cls(s->clazz))
                class_roots(k);
        }
    if (KoJvmClassRec* k = ko_cls(vm->parsing))
        class_roots(k);
    for (KoJvmThread* t = vm->threads; t; t = t->all_next) {
        c.root(&t->thread_object);
        c.root(&t->pending);
        c.root(&t->blocked_on);
        c.root(&t->presync);
        // Slots above sp are dead; the saved sp must be current (SAVE).
        for (KoJvmCat1ValueUnion* s = t->stack_base; s && s <= t->sp; ++s)
            if (*ko_tag(t, s) == 1)
                c.root(&s->ref);
    }
}

void collect_one(KoJvmRec* vm, std::uint32_t g)
{
    KoJvmGeneration& from = vm->gens[g];
    KoJvmGeneration* to = &vm->gens[vm->generation_count];
    // While an evacuation holds the to-space every survivor goes to the
    // next generation, which has the room (make_way).
    if (!vm->evac_start) {
        KO_UNPOISON(to->start, vm->area_size);
        to->alloc = to->start;
        to->free = vm->area_size;
        to->remembered_count = 0;
        to->overflow = false;
    }
    vm->gc_moved_objects = 0;
    vm->gc_moved_bytes = 0;
    ++from.collections;
    std::uint64_t before = 0;
    for (std::uint32_t k = 0; k < vm->generation_count; ++k)
        before += vm->gens[k].alloc - vm->gens[k].start;

    Gc c{};
    c.vm = vm;
    c.g = g;
    c.lo = ko_ref(from.start);
    c.span = static_cast<std::uint32_t>(from.alloc - from.start);
    c.to = to;
    c.next = g + 1 < vm->generation_count ? &vm->gens[g + 1] : nullptr;
    c.reserve = 4 * from.remembered_count + 4;
    c.scan_to = to->start;
    c.scan_next = c.next ? c.next->alloc : nullptr;

    scan_roots(vm, c);
    // Holders in older generations: the remembered set, or every object when
    // the set overflowed.
    std::uint8_t bit = static_cast<std::uint8_t>(1u << g);
    KoRef* top = set_top(vm, &from);
    vm->gc_remembered_slots = 0;
    for (std::uint32_t i = 0; i < from.remembered_count; ++i) {
        KoJvmObjectRec* h = ko_obj(top[-1 - static_cast<std::int64_t>(i)]);
        h->remembered &= ~bit;
        vm->gc_remembered_slots += slot_count(h);
        c.scan(h);
    }
    if (from.overflow)
        for (std::uint32_t k = g + 1; k < vm->generation_count; ++k) {
            unsigned char* end = vm->gens[k].alloc; // objects copied into g+1 now are scanned by drain
            for (unsigned char* p = vm->gens[k].start; p < end && p < (k == g + 1 ? c.scan_next : end);) {
                KoJvmObjectRec* o = reinterpret_cast<KoJvmObjectRec*>(p);
                p += ko_jvm_object_size(o);
                o->remembered &= ~bit;
                c.scan<true>(o);
            }
        }
    if (from.overflow && vm->evac_start)
        for_each_marked(vm, [&c, bit](KoJvmObjectRec* o) {
            o->remembered &= ~bit;
            c.scan<true>(o);
        });
    // Younger generations are scanned whole.
    for (std::uint32_t k = 0; k < g; ++k)
        for_each_object(vm->gens[k], [&c](KoJvmObjectRec* o) { c.scan(o); });
    c.drain();
    if (c.next && c.next->alloc - c.next->start > c.vm->older_limit[g + 1] &&
        !(vm->evac_start && g + 2 == vm->generation_count))
        vm->gc_request = static_cast<std::int32_t>(g + 1);

    // Objects with a finaliser (the list of them, not a walk over the dead):
    // those that moved are followed; those that died survive once more,
    // queued for the finaliser thread, or (without one) leave the list.
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < vm->with_finalizer_count;) {
        KoRef& entry = vm->with_finalizer[i];
        if (!c.in_old(entry)) {
            ++i;
            continue;
        }
        KoJvmObjectRec* o = ko_obj(entry);
        if (o->flags & KO_JVM_OBJECT_F_FORWARD) {
            entry = o->forward;
            ++i;
            continue;
        }
        if (!vm->finalizer) {
            entry = vm->with_finalizer[--vm->with_finalizer_count];
            continue;
        }
        if (!(o->flags & KO_JVM_OBJECT_F_FINALIZE_PENDING)) {
            o->flags |= KO_JVM_OBJECT_F_FINALIZE_PENDING;
            ++vm->finalizable;
        }
        entry = c.copy(entry);
        ++kept;
        ++i;
    }
    if (kept) {
        c.drain();
        if (vm->finalizer->flags & KO_JVM_THREAD_F_FINALIZER_WAIT)
            ko_jvm_wake_finalizer(vm);
    }

    // Younger generations' sets may list holders that moved or died.
    for (std::uint32_t k = 0; k < g; ++k) {
        KoJvmGeneration& y = vm->gens[k];
        KoRef* yt = set_top(vm, &y);
        for (std::uint32_t i = 0; i < y.remembered_count;) {
            KoRef& e = yt[-1 - static_cast<std::int64_t>(i)];
            if (c.in_old(e)) {
                KoJvmObjectRec* h = ko_obj(e);
                if (h->flags & KO_JVM_OBJECT_F_FORWARD) {
                    e = h->forward;
                } else {
                    e = yt[-static_cast<std::int64_t>(y.remembered_count)];
                    --y.remembered_count;
                    y.free += 4;
                    continue;
                }
            }
            ++i;
        }
    }

    // Generation g continues in the area that holds the copies. When every
    // survivor went to the next generation the to-space holds nothing: g
    // starts its own area afresh instead, and the to-space stays untouched
    // (its memory is never used while promotions keep working).
    unsigned char* old = from.start;
    unsigned char* const old_end = from.alloc;
    note_resident(vm, old, old_end);
    if (c.next)
        note_resident(vm, c.next->start, c.next->alloc);
    const bool reused = to->alloc == to->start && to->remembered_count == 0;
    if (!reused)
        note_resident(vm, to->start, to->alloc);
    if (reused) {
        from.alloc = from.start;
        from.free = vm->area_size;
        from.remembered_count = 0;
    } else {
        from.start = to->start;
        from.alloc = to->alloc;
        from.free = to->free;
        from.remembered_count = to->remembered_count;
        to->start = old;
    }
    from.overflow = false;
    if (!vm->evac_start) {
        to->alloc = to->start;
        to->free = vm->area_size;
        to->remembered_count = 0;
    }
    if (g == 0) {
        ko_jvm_size_nursery(vm);
    } else {
        const std::uint64_t kept = static_cast<std::uint64_t>(from.alloc - from.start);
        vm->older_limit[g] = page_up(std::max<std::uint64_t>(kOlderMin, 2 * kept), vm->area_size);
    }
    // The dead objects' pages stay: the generation fills them again, or the
    // to-space takes the next copies there (give_back_excess decides).
#ifndef NDEBUG
    std::memset(old, 0xDB, static_cast<std::size_t>(old_end - old));
#endif
    if (old != from.start)
        KO_POISON(old, vm->area_size);

    if (vm->gc_debug) {
        std::uint64_t after = 0;
        for (std::uint32_t k = 0; k < vm->generation_count; ++k)
            after += vm->gens[k].alloc - vm->gens[k].start;
        ko_jvm_printf(vm, "GC %u done: moved %u objects, %u bytes, alloc %u -> %u\n", g, vm->gc_moved_objects,
                      vm->gc_moved_bytes, static_cast<unsigned>(before), static_cast<unsigned>(after));
        ko_jvm_print_gc_statistics(vm);
    }
#ifdef NDEBUG
    if (vm->params.options & 0xFF0000) // collector stress: verify in every build
#endif
        ko_jvm_verify_heap(vm);
}

// Marks what is reachable in the oldest generation's area [lo, lo + span):
// from the roots and from every object of the younger generations (as a
// collection of a generation scans the younger ones whole). The stack of
// objects whose references are still to follow grows down from the top of
// the to-space, which is empty now: each object is pushed once, and an
// object's 4 bytes on the stack are less than its size.
struct Marker {
    KoRef lo;
    std::uint32_t span;
    KoRef* base;
    KoRef* top;
    std::uint64_t bytes;
    std::uint32_t objects;

    void mark(KoRef r)
    {
        if (r - lo >= span)
            return;
        KoJvmObjectRec* o = ko_obj(r);
        if (o->flags & KO_JVM_OBJECT_F_VISITED)
            return;
        o->flags |= KO_JVM_OBJECT_F_VISITED;
        bytes += ko_jvm_object_size(o);
        ++objects;
        *--top = r;
    }
    void root(KoRef* slot) { mark(*slot); }
    void root(KoJvmObjectRec** slot) { mark(ko_ref(*slot)); }
    void drain()
    {
        while (top < base)
            for_each_slot(ko_obj(*top++), [this](KoRef* slot) { mark(*slot); });
    }
};

// Points every reference to a copied object of [lo, lo + span) at its copy.
struct Forwarder {
    KoRef lo;
    std::uint32_t span;

    KoRef fix(KoRef r) const
    {
        if (r - lo >= span)
            return r;
        KoJvmObjectRec* o = ko_obj(r);
        if (!(o->flags & KO_JVM_OBJECT_F_FORWARD))
            ko_fatal("GC: a reference to a dead object at %#x", r);
        return o->forward;
    }
    void root(KoRef* slot) { *slot = fix(*slot); }
    void root(KoJvmObjectRec** slot) { *slot = ko_obj(fix(ko_ref(*slot))); }
    void object(KoJvmObjectRec* o)
    {
        for_each_slot(o, [this](KoRef* slot) { *slot = fix(*slot); });
    }
};

// Calls fn(entry) for every remembered-set entry of the generations younger
// than the oldest; fn returns false to drop the entry.
template <typename Fn>
void filter_young_sets(KoJvmRec* vm, Fn fn)
{
    for (std::uint32_t k = 0; k + 1 < vm->generation_count; ++k) {
        KoJvmGeneration& y = vm->gens[k];
        KoRef* yt = set_top(vm, &y);
        for (std::uint32_t i = 0; i < y.remembered_count;) {
            KoRef& e = yt[-1 - static_cast<std::int64_t>(i)];
            if (fn(e)) {
                ++i;
                continue;
            }
            e = yt[-static_cast<std::int64_t>(y.remembered_count)];
            --y.remembered_count;
            y.free += 4;
        }
    }
}

std::uint64_t bytes_in_use(KoJvmRec* vm)
{
    std::uint64_t n = 0;
    for (std::uint32_t k = 0; k < vm->generation_count; ++k)
        n += vm->gens[k].alloc - vm->gens[k].start;
    return n + vm->evac_left;
}

// Begins the oldest generation's evacuation: marks its live objects (and
// keeps those with a finaliser that died, queued for the finaliser thread),
// drops the remembered entries of its dead holders, and moves the
// generation to the to-space's area, keeping room there for every marked
// byte.
void mark_oldest(KoJvmRec* vm)
{
    const std::uint32_t L = vm->generation_count - 1;
    KoJvmGeneration& gen = vm->gens[L];
    KoJvmGeneration& to = vm->gens[L + 1];
    ++gen.collections;
    vm->gc_moved_objects = 0;
    vm->gc_moved_bytes = 0;
    vm->evac_used_before = bytes_in_use(vm);
    KO_UNPOISON(to.start, vm->area_size);
    Marker m{ko_ref(gen.start), static_cast<std::uint32_t>(gen.alloc - gen.start),
             reinterpret_cast<KoRef*>(to.start + vm->area_size), nullptr, 0, 0};
    m.top = m.base;
    scan_roots(vm, m);
    std::uint32_t young_objects = 0;
    for (std::uint32_t k = 0; k < L; ++k)
        for_each_object(vm->gens[k], [&m, &young_objects](KoJvmObjectRec* o) {
            ++young_objects;
            for_each_slot(o, [&m](KoRef* slot) { m.mark(*slot); });
        });
    m.drain();
    bool kept = false;
    for (std::uint32_t i = 0; i < vm->with_finalizer_count;) {
        KoRef entry = vm->with_finalizer[i];
        KoJvmObjectRec* o = ko_obj(entry);
        if (entry - m.lo >= m.span || (o->flags & KO_JVM_OBJECT_F_VISITED)) {
            ++i;
            continue;
        }
        if (!vm->finalizer) {
            vm->with_finalizer[i] = vm->with_finalizer[--vm->with_finalizer_count];
            continue;
        }
        if (!(o->flags & KO_JVM_OBJECT_F_FINALIZE_PENDING)) {
            o->flags |= KO_JVM_OBJECT_F_FINALIZE_PENDING;
            ++vm->finalizable;
        }
        m.mark(entry);
        m.drain();
        kept = true;
        ++i;
    }
    if (kept && (vm->finalizer->flags & KO_JVM_THREAD_F_FINALIZER_WAIT))
        ko_jvm_wake_finalizer(vm);
    filter_young_sets(vm, [&m](KoRef e) {
        return e - m.lo >= m.span || (ko_obj(e)->flags & KO_JVM_OBJECT_F_VISITED);
    });
    note_resident(vm, gen.start, gen.alloc);
    vm->evac_start = vm->evac_at = vm->evac_released = gen.start;
    vm->evac_end = gen.alloc;
    vm->evac_left = static_cast<std::uint32_t>(m.bytes);
    vm->evac_piece = static_cast<std::uint32_t>(std::max<std::uint64_t>(
        kPieceMin, std::uint64_t(kPieceBytesPerObject) * (young_objects + m.objects)));
    vm->evac_gives_back = vm->evac_left > 2ull * vm->evac_piece;
    gen.start = gen.alloc = to.start;
    gen.free = vm->area_size - vm->evac_left;
    gen.remembered_count = 0;
    gen.overflow = false;
    to.start = to.alloc = vm->evac_start;
    to.free = 0; // nothing is copied there until the evacuation ends
    to.remembered_count = 0;
}

// Ends the evacuation: the old area becomes the to-space.
void finish_evacuation(KoJvmRec* vm)
{
    const std::uint32_t L = vm->generation_count - 1;
    KoJvmGeneration& gen = vm->gens[L];
    KoJvmGeneration& to = vm->gens[L + 1];
    unsigned char* old = vm->evac_start;
    if (vm->evac_gives_back) {
        release(vm, vm->evac_released, vm->evac_end);
        vm->resident[area_of(vm, old)] = 0;
    }
    vm->evac_start = vm->evac_end = vm->evac_at = vm->evac_released = nullptr;
    if (vm->evac_resume) { // no step is due any more: the whole nursery
        vm->nursery_end = vm->evac_resume;
        vm->evac_resume = nullptr;
    }
    to.start = to.alloc = old;
    to.free = vm->area_size;
    to.remembered_count = 0;
    to.overflow = false;
    KO_POISON(old, vm->area_size);
    const std::uint64_t kept = static_cast<std::uint64_t>(gen.alloc - gen.start);
    vm->older_limit[L] = page_up(std::max<std::uint64_t>(kOlderMin, 2 * kept), vm->area_size);
    vm->last_moved[L] = vm->gc_moved_bytes;
    if (vm->gc_debug) {
        ko_jvm_printf(vm, "GC %u done: moved %u objects, %u bytes, alloc %u -> %u\n", L, vm->gc_moved_objects,
                      vm->gc_moved_bytes, static_cast<unsigned>(vm->evac_used_before),
                      static_cast<unsigned>(bytes_in_use(vm)));
        ko_jvm_print_gc_statistics(vm);
    }
}

// Copies the next marked objects of the old area, about 'budget' bytes of
// them, and points every reference to them at the copies: the roots, every
// object of the younger generations and of the new area, the marked objects
// still to copy, the younger generations' remembered sets and the list of
// objects with a finaliser.
void evacuate(KoJvmRec* vm, std::uint64_t budget)
{
    const std::uint32_t L = vm->generation_count - 1;
    KoJvmGeneration& gen = vm->gens[L];
    unsigned char* const lo = vm->evac_at;
    unsigned char* p = lo;
    std::uint64_t copied = 0;
    while (p < vm->evac_end && copied < budget) {
        KoJvmObjectRec* o = reinterpret_cast<KoJvmObjectRec*>(p);
        const std::uint32_t size = ko_jvm_object_size(o);
        p += size;
        if (!(o->flags & KO_JVM_OBJECT_F_VISITED))
            continue;
        KoJvmObjectRec* n = reinterpret_cast<KoJvmObjectRec*>(gen.alloc);
        std::memcpy(n, o, size);
        gen.alloc += size;
        vm->evac_left -= size;
        copied += size;
        n->flags &= ~KO_JVM_OBJECT_F_VISITED;
        o->flags |= KO_JVM_OBJECT_F_FORWARD;
        o->forward = ko_ref(n);
        ++gen.live_objects;
        gen.live_bytes += size;
        ++vm->gc_moved_objects;
        vm->gc_moved_bytes += size;
    }
    vm->evac_at = p;
    note_resident(vm, gen.start, gen.alloc);
    Forwarder f{ko_ref(lo), static_cast<std::uint32_t>(p - lo)};
    scan_roots(vm, f);
    for (std::uint32_t k = 0; k <= L; ++k)
        for_each_object(vm->gens[k], [&f](KoJvmObjectRec* o) { f.object(o); });
    for_each_marked(vm, [&f](KoJvmObjectRec* o) { f.object(o); });
    filter_young_sets(vm, [&f](KoRef& e) {
        e = f.fix(e);
        return true;
    });
    for (std::uint32_t i = 0; i < vm->with_finalizer_count; ++i)
        vm->with_finalizer[i] = f.fix(vm->with_finalizer[i]);
    // Nothing refers to [evac_start, p) any more.
#ifndef NDEBUG
    std::memset(lo, 0xDB, static_cast<std::size_t>(p - lo));
#endif
    KO_POISON(lo, static_cast<std::size_t>(p - lo));
    if (vm->evac_gives_back) {
        release(vm, vm->evac_released, p);
        vm->evac_released = std::max(vm->evac_released, reinterpret_cast<unsigned char*>(
                                                            reinterpret_cast<std::uintptr_t>(p) & ~(kPage - 1)));
    }
    if (p >= vm->evac_end)
        finish_evacuation(vm);
#ifdef NDEBUG
    if (vm->params.options & 0xFF0000) // collector stress: verify in every build
#endif
        ko_jvm_verify_heap(vm);
}

// The oldest generation's collection. One asked for by a younger one's
// (its target ran out of room, or grew past its limit) finishes the
// evacuation under way, or begins one whose pieces follow at later safe
// points; one asked for by the caller (at_once) is done in this pause.
void collect_oldest(KoJvmRec* vm, bool at_once)
{
    if (vm->evac_start) {
        evacuate(vm, UINT64_MAX);
        if (!at_once)
            return;
    }
    mark_oldest(vm);
    if (at_once || !vm->evac_gives_back)
        evacuate(vm, UINT64_MAX);
}

// While an evacuation holds the to-space, generation g's survivors must all
// fit into generation g+1: when they might not, g+1 is collected first, and
// when that is the oldest generation, the evacuation is finished. So is it
// when g's remembered set overflowed (the older objects scanned whole may
// take any room in g+1's set).
void make_way(KoJvmRec* vm, std::uint32_t g)
{
    const std::uint32_t L = vm->generation_count - 1;
    if (!vm->evac_start || g >= L)
        return;
    if (vm->gens[g].overflow) {
        evacuate(vm, UINT64_MAX);
        return;
    }
    auto fits = [vm, g] {
        const KoJvmGeneration& y = vm->gens[g];
        return vm->gens[g + 1].free >= std::uint64_t(y.alloc - y.start) + 4ull * y.remembered_count + 4;
    };
    if (fits())
        return;
    if (g + 1 < L) {
        make_way(vm, g + 1);
        vm->gc_request = -1;
        collect_one(vm, g + 1);
        vm->last_moved[g + 1] = vm->gc_moved_bytes;
        if (!vm->evac_start || fits())
            return;
    }
    evacuate(vm, UINT64_MAX);
}

// Gives back the pages that the heap will not use again soon, when they are
// many: each generation keeps its used part and the room it fills before its
// next collection (the nursery; an older generation up to its limit), the
// to-space what the next collection of the oldest generation copies into it
// when that is done in one pause. The areas of an evacuation are left as
// they are.
void give_back_excess(KoJvmRec* vm)
{
    const std::uint32_t n = vm->generation_count;
    std::uint32_t want[9] = {};
    bool fixed[9] = {};
    for (std::uint32_t k = 0; k <= n; ++k) {
        const KoJvmGeneration& gen = vm->gens[k];
        const std::uint32_t a = area_of(vm, gen.start);
        std::uint64_t room;
        if (k == n)
            room = vm->last_moved[n - 1] <= 2ull * kPieceMin ? vm->last_moved[n - 1] : 0;
        else if (k == 0)
            room = static_cast<std::uint64_t>(vm->nursery_end - gen.start);
        else
            room = std::max<std::uint64_t>(static_cast<std::uint64_t>(gen.alloc - gen.start), vm->older_limit[k]);
        want[a] = page_up(std::max<std::uint64_t>(room, static_cast<std::uint64_t>(gen.alloc - gen.start)),
                          vm->area_size);
        // A remembered set at the top of the area stays.
        if (gen.remembered_count)
            fixed[a] = true;
    }
    if (vm->evac_start)
        fixed[area_of(vm, vm->evac_start)] = fixed[area_of(vm, vm->gens[n - 1].start)] = true;
    std::uint64_t excess = 0;
    for (std::uint32_t a = 0; a <= n; ++a)
        if (!fixed[a] && vm->resident[a] > want[a])
            excess += vm->resident[a] - want[a];
    if (excess <= kGiveBackSlack)
        return;
    for (std::uint32_t a = 0; a <= n; ++a)
        if (!fixed[a] && vm->resident[a] > want[a]) {
            unsigned char* base = vm->heap + std::uint64_t(a) * vm->area_size;
            release(vm, base + want[a], base + vm->resident[a]);
        }
}

void record_pause(KoJvmRec* vm, std::int64_t started)
{
    if (vm->pauses && vm->pause_count < vm->pause_capacity)
        vm->pauses[vm->pause_count++] = static_cast<std::uint32_t>(ko_time_now() - started);
}

// A write to free heap memory (the to-space is poisoned for the address
// sanitiser: the write is not an access to an object).
#if XR_ADDRESS_SANITIZER
__attribute__((no_sanitize_address))
#endif
void touch(unsigned char* p)
{
    *static_cast<volatile unsigned char*>(p) = 0;
}

// The next area's room to touch: generation a receives the survivors of
// generation a-1 (and, before its own first collection, about as much as
// generation 0 passes on); the to-space those of any collection whose
// target is full or that is of the oldest generation.
void next_prefault_area(KoJvmRec* vm)
{
    vm->prefault_at = vm->prefault_end = nullptr;
    const std::uint32_t n = vm->generation_count;
    while (++vm->prefault_area <= n) {
        const std::uint32_t a = vm->prefault_area;
        std::uint32_t expect = 0;
        if (a < n) {
            expect = std::max(vm->last_moved[a - 1], vm->last_moved[0]);
        } else {
            for (std::uint32_t g = 0; g < n; ++g)
                expect = std::max(expect, vm->last_moved[g]);
        }
        // At most what the next collections of the nursery can copy: an
        // older generation's collection touches its room itself, so that
        // the resident memory follows the live data.
        const std::uint64_t touch = std::min<std::uint64_t>(2ull * expect, 2ull * vm->nursery);
        const KoJvmGeneration& area = vm->gens[a];
        if (a == n && vm->evac_start)
            continue; // the evacuation's old area
        // Pages in memory already need no touch.
        unsigned char* const resident = vm->heap + std::uint64_t(area_of(vm, area.start)) * vm->area_size +
                                        vm->resident[area_of(vm, area.start)];
        unsigned char* at = std::max(resident, reinterpret_cast<unsigned char*>(
                                                   (reinterpret_cast<std::uintptr_t>(area.alloc) + kPage - 1) &
                                                   ~(kPage - 1)));
        unsigned char* end = area.alloc + std::min<std::uint64_t>(area.free, touch);
        if (at < end) {
            vm->prefault_at = at;
            vm->prefault_end = end;
            return;
        }
    }
}

} // namespace

void ko_jvm_collect(KoJvmRec* vm, std::uint32_t g, std::uint32_t need)
{
    if (vm->gc_running || g >= vm->generation_count || !vm->heap)
        return;
    vm->gc_running = true;
    std::int64_t started = vm->pauses ? ko_time_now() : 0;
    // A collection may ask for an older generation's (gc_request: the copy's
    // target ran out of room), which runs next; then g is collected once
    // more if it still lacks 'need' bytes. After that retry no more requests.
    bool retry = false;
    std::uint32_t cur = g;
    const std::uint32_t oldest = vm->generation_count - 1;
    for (bool asked = true;; asked = false) {
        vm->gc_request = -1;
        if (cur == oldest && oldest > 0) {
            collect_oldest(vm, asked);
        } else {
            make_way(vm, cur);
            vm->gc_request = -1;
            collect_one(vm, cur);
            vm->last_moved[cur] = vm->gc_moved_bytes;
        }
        if (vm->gc_request >= 0 && !retry) {
            cur = static_cast<std::uint32_t>(vm->gc_request);
            continue;
        }
        if (cur != g && !retry && vm->gens[g].free < need) {
            retry = true;
            cur = g;
            continue;
        }
        break;
    }
    vm->gc_wanted = false;
    give_back_excess(vm);
    vm->gc_running = false;
    record_pause(vm, started);
    vm->prefault_area = 0;
    next_prefault_area(vm);
    // The evacuation's next piece halfway through the nursery.
    if (vm->evac_start && !vm->evac_resume) {
        vm->evac_resume = vm->nursery_end;
        vm->nursery_end = vm->gens[0].alloc + (vm->nursery_end - vm->gens[0].alloc) / 2;
    }
}

void ko_jvm_evacuation_step(KoJvmRec* vm)
{
    if (vm->gc_running || !vm->evac_start)
        return;
    vm->gc_running = true;
    const std::int64_t started = vm->pauses ? ko_time_now() : 0;
    evacuate(vm, vm->evac_piece);
    vm->gc_running = false;
    record_pause(vm, started);
}

void ko_jvm_prefault_step(KoJvmRec* vm)
{
    // Only free room is touched: the area may have taken some of it (an
    // allocation that did not fit generation 0) or given its top to its
    // remembered set meanwhile.
    KoJvmGeneration& area = vm->gens[vm->prefault_area];
    unsigned char* const free_end = area.alloc + area.free;
    if (vm->prefault_at < area.alloc)
        vm->prefault_at = area.alloc;
    if (vm->prefault_at < free_end && vm->prefault_at < vm->prefault_end) {
        touch(vm->prefault_at);
        vm->prefault_at += kPage;
        note_resident(vm, area.start, vm->prefault_at);
    }
    if (vm->prefault_at >= free_end || vm->prefault_at >= vm->prefault_end)
        next_prefault_area(vm);
}

void ko_jvm_record_pauses(KoJvmRec* vm)
{
    if (vm->pauses)
        return;
    vm->pause_capacity = 1u << 20;
    vm->pauses = static_cast<std::uint32_t*>(ko_malloc(sizeof(std::uint32_t) * vm->pause_capacity));
    if (!vm->pauses)
        vm->pause_capacity = 0;
}

void ko_jvm_pause_summary(KoJvmRec* vm, std::uint32_t* count, std::uint32_t* max_us, std::uint32_t* p99_us)
{
    *count = vm->pause_count;
    *max_us = *p99_us = 0;
    if (!vm->pause_count)
        return;
    std::vector<std::uint32_t> v(vm->pauses, vm->pauses + vm->pause_count);
    std::sort(v.begin(), v.end());
    *max_us = v.back();
    *p99_us = v[(v.size() * 99 + 99) / 100 - 1];
}

bool ko_jvm_remember(KoJvmRec* vm, KoJvmObjectRec* holder, KoJvmObjectRec* target)
{
    if (!holder || !target || target->generation >= holder->generation)
        return true;
    std::uint8_t bit = static_cast<std::uint8_t>(1u << target->generation);
    if (holder->remembered & bit)
        return true;
    KoJvmGeneration& gen = vm->gens[target->generation];
    if (!append_remembered(vm, &gen, ko_ref(holder))) {
        // The next collection of that generation scans every older object.
        gen.overflow = true;
        vm->gc_wanted = true;
    }
    holder->remembered |= bit;
    return true;
}

void ko_jvm_remember_references(KoJvmRec* vm, KoJvmObjectRec* holder)
{
    if (!holder->generation)
        return;
    for_each_slot(holder, [vm, holder](KoRef* slot) {
        if (KoJvmObjectRec* v = ko_obj(*slot))
            ko_jvm_remember(vm, holder, v);
    });
}

void ko_jvm_add_root_block(KoJvmRec* vm, KoJvmRootBlock* b)
{
    b->prev = nullptr;
    b->next = vm->root_blocks;
    if (b->next)
        b->next->prev = b;
    vm->root_blocks = b;
}

void ko_jvm_remove_root_block(KoJvmRec* vm, KoJvmRootBlock* b)
{
    if (b->prev)
        b->prev->next = b->next;
    else if (vm->root_blocks == b)
        vm->root_blocks = b->next;
    if (b->next)
        b->next->prev = b->prev;
    b->next = b->prev = nullptr;
}

namespace {
// A broken object header ends the program with what is broken.
void check_header(const KoJvmObjectRec* o, std::uint32_t generation)
{
    if (!o->classp)
        ko_fatal("Object classp == NULL");
    if (o->generation != generation)
        ko_fatal("Object generation=%d", o->generation);
    if (o->flags & KO_JVM_OBJECT_F_FORWARD)
        ko_fatal("KO_JVM_OBJECT_F_FORWARD != 0");
    if (o->forward)
        ko_fatal("obj->forward != NULL");
    if (o->scan_pos)
        ko_fatal("obj->scan_pos != 0");
}
} // namespace

void ko_jvm_verify_heap(KoJvmRec* vm)
{
    // Object starts of every generation.
    std::vector<std::vector<bool>> starts(vm->generation_count);
    const std::uint32_t oldest = vm->generation_count - 1;
    for (std::uint32_t k = 0; k < vm->generation_count; ++k) {
        KoJvmGeneration& gen = vm->gens[k];
        const std::uint64_t reserved = k == oldest ? vm->evac_left : 0;
        if (gen.alloc < gen.start || gen.alloc - gen.start + 4 * std::uint64_t(gen.remembered_count) + gen.free +
                                             reserved != vm->area_size)
            ko_fatal("GC verify: generation %u accounts for %u bytes", k, vm->area_size);
        starts[k].assign(static_cast<std::size_t>(gen.alloc - gen.start) / 4, false);
        for (unsigned char* p = gen.start; p < gen.alloc;) {
            KoJvmObjectRec* o = reinterpret_cast<KoJvmObjectRec*>(p);
            check_header(o, k);
            KoJvmClassRec* c = ko_jvm_class(o);
            if (!ko_jvm_arena_contains(c) || !ko_sym(c->name))
                ko_fatal("GC verify: object without class in generation %u", k);
            starts[k][(p - gen.start) / 4] = true;
            p += ko_jvm_object_size(o);
            if (p > gen.alloc)
                ko_fatal("GC verify: object runs past generation %u", k);
        }
    }
    // The marked objects of an evacuation's old area not copied yet belong
    // to the oldest generation too.
    std::vector<bool> marked;
    if (vm->evac_start) {
        marked.assign(static_cast<std::size_t>(vm->evac_end - vm->evac_start) / 4, false);
        for_each_marked(vm, [&](KoJvmObjectRec* o) {
            check_header(o, oldest);
            marked[(reinterpret_cast<unsigned char*>(o) - vm->evac_start) / 4] = true;
        });
    }
    auto find_gen = [vm](KoRef r) -> int {
        for (std::uint32_t k = 0; k < vm->generation_count; ++k) {
            KoRef lo = ko_ref(vm->gens[k].start);
            if (r - lo < static_cast<std::uint32_t>(vm->gens[k].alloc - vm->gens[k].start))
                return static_cast<int>(k);
        }
        return -1;
    };
    // A root or a field that refers to a broken header ends the program with
    // what is broken.
    auto check = [&](KoRef r, const char* what) {
        if (!r)
            return -2;
        if (vm->evac_start && r - ko_ref(vm->evac_start) < static_cast<std::uint32_t>(vm->evac_end - vm->evac_start)) {
            if (!marked[(r - ko_ref(vm->evac_start)) / 4])
                ko_fatal("GC verify: %s refers to %#x, not a live object of the evacuated area", what, r);
            return static_cast<int>(oldest);
        }
        int k = find_gen(r);
        if (k < 0)
            ko_fatal("GC verify: %s refers to %#x, outside the generations", what, r);
        if (!starts[k][(r - ko_ref(vm->gens[k].start)) / 4])
            ko_fatal("GC verify: %s refers to %#x, not an object", what, r);
        return k;
    };
    for (std::uint32_t k = 0; k < vm->generation_count; ++k) {
        // Set entries name objects of older generations that carry the bit.
        KoRef* top = set_top(vm, &vm->gens[k]);
        for (std::uint32_t i = 0; i < vm->gens[k].remembered_count; ++i) {
            KoRef h = top[-1 - static_cast<std::int64_t>(i)];
            int hk = check(h, "a remembered entry");
            if (hk <= static_cast<int>(k) || !(ko_obj(h)->remembered & (1u << k)))
                ko_fatal("GC verify: remembered entry of generation %u is wrong", k);
        }
        auto fields = [&](KoJvmObjectRec* o) {
            for_each_slot(o, [&](KoRef* slot) {
                int tk = check(*slot, "a field");
                if (tk >= 0 && tk < static_cast<int>(k) && !(o->remembered & (1u << tk)) &&
                    !vm->gens[tk].overflow)
                    ko_fatal("GC verify: unremembered reference from generation %u to %d", k, tk);
            });
        };
        for_each_object(vm->gens[k], fields);
        if (k == oldest && vm->evac_start)
            for_each_marked(vm, fields);
    }
    for (int i = 0; i < vm->handle_count; ++i)
        check(ko_ref(*vm->handles[i]), "a handle");
    for (KoJvmThread* t = vm->threads; t; t = t->all_next)
        for (KoJvmCat1ValueUnion* s = t->stack_base; s && s <= t->sp; ++s)
            if (*ko_tag(t, s) == 1)
                check(s->ref, "a stack slot");
}

void ko_jvm_print_gc_statistics(KoJvmRec* vm)
{
    // Every column is set apart by a space: a generation whose objects are
    // mostly moved in (generation 1 and up) counts more live than allocated
    // bytes, a percentage of thousands, and its figures must not run together.
    static const char kRule[] =
        "------------------------------------------------------------------------------------\n";
    ko_jvm_printf(vm, "%s"
                      "Gen     GC           Allocated                          Live\n"
                      "       Count    Objects        Bytes    Objects           %%        Bytes           %%\n"
                      "%s",
                  kRule, kRule);
    for (std::uint32_t k = 0; k < vm->generation_count; ++k) {
        const KoJvmGeneration& g = vm->gens[k];
        std::uint64_t po = g.objects ? std::uint64_t(g.live_objects) * 10000 / g.objects : 0;
        std::uint64_t pb = g.bytes ? g.live_bytes * 10000 / g.bytes : 0;
        ko_jvm_printf(vm, "%d %10d %10d %12llu %10d %8llu.%02d %12llu %8llu.%02d\n", static_cast<int>(k),
                      static_cast<int>(g.collections), static_cast<int>(g.objects),
                      static_cast<unsigned long long>(g.bytes), static_cast<int>(g.live_objects),
                      static_cast<unsigned long long>(po / 100), static_cast<int>(po % 100),
                      static_cast<unsigned long long>(g.live_bytes), static_cast<unsigned long long>(pb / 100),
                      static_cast<int>(pb % 100));
    }
    ko_jvm_printf(vm, "%s", kRule);
}

std::uint32_t ko_jvm_gc_count(KoJvmRec* vm)
{
    std::uint32_t n = 0;
    for (std::uint32_t k = 0; k < vm->generation_count; ++k)
        n += vm->gens[k].collections;
    return n;
}

bool ko_jvm_has_finalizable(KoJvmRec* vm) { return vm->finalizable > 0; }

// The first queued object of the list: marked as handed over, it leaves the
// list (from now on it is an ordinary object).
KoJvmObjectRec* ko_jvm_next_finalizable(KoJvmRec* vm)
{
    if (!vm->finalizable)
        return nullptr;
    for (std::uint32_t i = 0; i < vm->with_finalizer_count; ++i) {
        KoJvmObjectRec* o = ko_obj(vm->with_finalizer[i]);
        if (!(o->flags & KO_JVM_OBJECT_F_FINALIZE_PENDING))
            continue;
        o->flags |= KO_JVM_OBJECT_F_FINALIZER;
        --vm->finalizable;
        vm->with_finalizer[i] = vm->with_finalizer[--vm->with_finalizer_count];
        return o;
    }
    vm->finalizable = 0;
    return nullptr;
}

void ko_jvm_collect_requested(KoJvmRec* vm)
{
    bool full = vm->gc_full;
    vm->gc_full = false;
    ko_jvm_collect(vm, 0, 0);
    for (std::uint32_t g = 1; full && g < vm->generation_count; ++g)
        ko_jvm_collect(vm, g, 0);
}

namespace {
void resume_finalizer(void* p)
{
    KoJvmRec* vm = static_cast<KoJvmRec*>(p);
    KoJvmThread* f = vm->finalizer;
    if (f && (f->flags & KO_JVM_THREAD_F_FINALIZER_WAIT)) {
        f->flags &= ~KO_JVM_THREAD_F_FINALIZER_WAIT;
        ko_jvm_native_complete(nullptr, nullptr, f);
    }
}
}

// The finaliser thread waits inside its native; it resumes from the
// scheduler, not from inside the collection.
void ko_jvm_wake_finalizer(KoJvmRec* vm)
{
    KoJvmThread* f = vm->finalizer;
    if (f && (f->flags & KO_JVM_THREAD_F_FINALIZER_WAIT))
        ko_jvm_post(vm, resume_finalizer, vm);
}
