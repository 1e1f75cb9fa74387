// The generational collector on a small heap: promotion, the write barrier's
// remembered sets (and their overflow), a full next generation, stable
// identity hashes. The test build verifies the whole heap after every
// collection, so a damaged heap ends the test with a fatal error.
#include "jvm_test_vm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

// Three generations and a to-space of 64 KiB each.
const std::uint32_t kHeap = 4 * 65536;

struct GcTest : ::testing::Test {
    TestVm t{kHeap};
    KoJvmRec* vm = t.vm;
    KoJvmClassRec* object_class = nullptr;

    void SetUp() override
    {
        ASSERT_NE(vm, nullptr);
        object_class = ko_jvm_find_class(vm, "java/lang/Object", 16);
        ASSERT_NE(object_class, nullptr);
    }
    KoJvmObjectRec* string(const std::string& s) { return ko_jvm_new_string_utf8(vm, s.data(), s.size()); }
    std::string text(KoJvmObjectRec* s)
    {
        char* u = ko_jvm_string_to_utf8(vm, s, nullptr);
        std::string r = u ? u : "";
        ko_jvm_free_utf8(u);
        return r;
    }
    // An Object[] of n slots, promoted into generation 1 by one collection.
    KoJvmObjectRec* old_array(std::int32_t n)
    {
        KoJvmObjectRec* a = ko_jvm_alloc_object_array(vm, object_class, n);
        int mark = ko_jvm_push_handle(vm, &a);
        ko_jvm_collect(vm, 0, 0);
        ko_jvm_pop_handles(vm, mark);
        return a;
    }
};

TEST_F(GcTest, ObjectReachableOnlyFromAnOlderGenerationSurvives)
{
    KoJvmObjectRec* holder = old_array(2);
    int mark = ko_jvm_push_handle(vm, &holder);
    ASSERT_EQ(holder->generation, 1);
    std::int32_t hash = ko_jvm_identity_hash(vm, holder);
    ko_jvm_set_array_ref(vm, holder, 0, string("only from the old array"));
    EXPECT_EQ(holder->remembered & 1, 1) << "the barrier records the old holder";
    std::uint32_t before = ko_jvm_gc_count(vm);
    for (int i = 0; i < 2000; ++i) { // garbage, collected at safe points as the interpreter makes them
        ko_jvm_safepoint(vm, 128);
        ASSERT_NE(ko_jvm_new_char_array(vm, 50), nullptr);
    }
    EXPECT_GT(ko_jvm_gc_count(vm), before + 2);
    ko_jvm_collect(vm, 0, 0);
    KoJvmObjectRec* young = ko_jvm_get_array_ref(vm, holder, 0);
    ASSERT_NE(young, nullptr);
    EXPECT_EQ(young->generation, 1);
    EXPECT_EQ(text(young), "only from the old array");
    // Moving the holder keeps its identity hash.
    ko_jvm_collect(vm, 1, 0);
    EXPECT_EQ(holder->generation, 2);
    EXPECT_EQ(ko_jvm_identity_hash(vm, holder), hash);
    EXPECT_EQ(text(ko_jvm_get_array_ref(vm, holder, 0)), "only from the old array");
    ko_jvm_pop_handles(vm, mark);
}

TEST_F(GcTest, FullRememberedSetFallsBackToScanningOlderObjects)
{
    const int kHolders = 40;
    KoJvmObjectRec* holders = old_array(kHolders);
    int mark = ko_jvm_push_handle(vm, &holders);
    for (int i = 0; i < kHolders; ++i) {
        KoJvmObjectRec* h = ko_jvm_alloc_object_array(vm, object_class, 1);
        ASSERT_NE(h, nullptr);
        ko_jvm_set_array_ref(vm, holders, i, h);
    }
    ko_jvm_collect(vm, 0, 0); // the holders move to generation 1
    KoJvmObjectRec* targets = ko_jvm_alloc_object_array(vm, object_class, kHolders);
    ko_jvm_push_handle(vm, &targets);
    for (int i = 0; i < kHolders; ++i)
        ko_jvm_set_array_ref(vm, targets, i, string("target " + std::to_string(i)));
    // Fill generation 0 to the last byte: the set below its top cannot grow.
    KoJvmGeneration& young = vm->gens[0];
    while (young.free >= 1024)
        ASSERT_NE(ko_jvm_new_byte_array(vm, 1000), nullptr);
    ASSERT_NE(ko_jvm_new_byte_array(vm, static_cast<std::int32_t>(young.free) - 28), nullptr);
    ASSERT_EQ(young.free, 0u);
    for (int i = 0; i < kHolders; ++i) {
        KoJvmObjectRec* h = ko_jvm_get_array_ref(vm, holders, i);
        ASSERT_EQ(h->generation, 1);
        ko_jvm_set_array_ref(vm, h, 0, ko_jvm_get_array_ref(vm, targets, i));
    }
    EXPECT_TRUE(young.overflow);
    EXPECT_TRUE(vm->gc_wanted) << "the next safe point collects";
    ko_jvm_pop_handles(vm, mark + 1); // only the old holders keep the targets now
    ko_jvm_collect(vm, 0, 0);
    EXPECT_FALSE(vm->gens[0].overflow);
    for (int i = 0; i < kHolders; ++i) {
        KoJvmObjectRec* h = ko_jvm_get_array_ref(vm, holders, i);
        EXPECT_EQ(text(ko_jvm_get_array_ref(vm, h, 0)), "target " + std::to_string(i));
    }
    ko_jvm_pop_handles(vm, mark);
}

TEST_F(GcTest, FullNextGenerationKeepsSurvivorsAndIsCollectedNext)
{
    // Generation 1 filled with live arrays, each promoted by a collection.
    KoJvmObjectRec* keep = old_array(64);
    int mark = ko_jvm_push_handle(vm, &keep);
    for (int i = 0; i < 64 && vm->gens[1].free >= 2500; ++i) {
        ko_jvm_set_array_ref(vm, keep, i, ko_jvm_new_char_array(vm, 1000));
        ko_jvm_collect(vm, 0, 0);
    }
    ASSERT_LT(vm->gens[1].free, 2500u);
    std::uint32_t gen1_before = vm->gens[1].collections;
    KoJvmObjectRec* survivor = ko_jvm_new_char_array(vm, 1400);
    ko_jvm_push_handle(vm, &survivor);
    ko_jvm_collect(vm, 0, 0);
    EXPECT_EQ(survivor->generation, 0) << "no room in generation 1";
    EXPECT_EQ(vm->gens[1].collections, gen1_before + 1);
    EXPECT_EQ(ko_jvm_array_length(vm, survivor), 1400);
    for (int i = 0; i < 64; ++i) {
        if (KoJvmObjectRec* a = ko_jvm_get_array_ref(vm, keep, i)) {
            EXPECT_EQ(a->generation, 2) << "generation 1's objects went on to generation 2";
        }
    }
    ko_jvm_pop_handles(vm, mark);
}

// Objects move, so their identity hash is one constant: 42, and 0 for null.
TEST_F(GcTest, IdentityHashIsOneConstantThroughMoves)
{
    KoJvmObjectRec* o = ko_jvm_new_object(vm, object_class);
    int mark = ko_jvm_push_handle(vm, &o);
    EXPECT_EQ(ko_jvm_identity_hash(vm, o), 42);
    for (std::uint32_t g = 0; g < 3; ++g)
        ko_jvm_collect(vm, g, 0);
    EXPECT_EQ(o->generation, 2);
    EXPECT_EQ(ko_jvm_identity_hash(vm, o), 42);
    EXPECT_EQ(ko_jvm_identity_hash(vm, nullptr), 0);
    ko_jvm_pop_handles(vm, mark);
}

TEST_F(GcTest, CollectionRequestedWhileOneRunsDoesNothing)
{
    vm->gc_running = true;
    std::uint32_t before = ko_jvm_gc_count(vm);
    ko_jvm_collect(vm, 0, 0);
    EXPECT_EQ(ko_jvm_gc_count(vm), before);
    vm->gc_running = false;
    ko_jvm_collect(vm, 0, 0);
    EXPECT_EQ(ko_jvm_gc_count(vm), before + 1);
}

TEST_F(GcTest, AllocationOutsideASafePointTakesOlderRoomAndAsksForACollection)
{
    KoJvmGeneration& young = vm->gens[0];
    while (young.free >= 256)
        ASSERT_NE(ko_jvm_new_char_array(vm, 100), nullptr);
    std::uint32_t before = ko_jvm_gc_count(vm);
    KoJvmObjectRec* o = ko_jvm_new_char_array(vm, 100);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->generation, 1) << "no object moves outside a safe point";
    EXPECT_EQ(ko_jvm_gc_count(vm), before);
    EXPECT_TRUE(vm->gc_wanted);
    ko_jvm_safepoint(vm, 0);
    EXPECT_EQ(ko_jvm_gc_count(vm), before + 1);
    EXPECT_FALSE(vm->gc_wanted);
}

TEST_F(GcTest, AllocationOfMoreThanHalfAGenerationCollectsFirst)
{
    // Garbage fills generation 0 until a 40,000-byte array no longer fits:
    // the safe point before it collects, and the array is made in
    // generation 0 (no older generation takes it).
    const std::uint32_t size = ko_jvm_array_bytes(vm, vm->prim_arrays[1], 20000);
    ASSERT_GT(size, vm->area_size / 2);
    while (vm->gens[0].free >= size / 2)
        ASSERT_NE(ko_jvm_new_char_array(vm, 100), nullptr);
    const std::uint32_t before = ko_jvm_gc_count(vm);
    for (int round = 0; round < 6; ++round) {
        ko_jvm_safepoint(vm, size);
        KoJvmObjectRec* a = ko_jvm_new_char_array(vm, 20000);
        ASSERT_NE(a, nullptr) << "round " << round;
        EXPECT_EQ(a->generation, 0) << "round " << round;
    }
    EXPECT_GE(ko_jvm_gc_count(vm), before + 6);
    for (std::uint32_t g = 1; g < vm->generation_count; ++g)
        EXPECT_LT(vm->gens[g].alloc - vm->gens[g].start, std::ptrdiff_t(size)) << "generation " << g;
}

// The heap check names the broken field of a header that a root refers to.
TEST_F(GcTest, HeapCheckNamesTheBrokenHeader)
{
    struct Breakage {
        void (*brk)(KoJvmObjectRec*);
        const char* message;
    };
    const Breakage kCases[] = {
        {[](KoJvmObjectRec* o) { o->classp = 0; }, "Object classp == NULL"},
        {[](KoJvmObjectRec* o) { o->generation = 2; }, "Object generation=2"},
        {[](KoJvmObjectRec* o) { o->flags |= KO_JVM_OBJECT_F_FORWARD; }, "KO_JVM_OBJECT_F_FORWARD != 0"},
        {[](KoJvmObjectRec* o) { o->forward = ko_ref(o); }, "obj->forward != NULL"},
        {[](KoJvmObjectRec* o) { o->scan_pos = 1; }, "obj->scan_pos != 0"},
    };
    KoJvmObjectRec* o = string("held");
    int mark = ko_jvm_push_handle(vm, &o);
    ko_jvm_verify_heap(vm); // whole
    for (const Breakage& b : kCases)
        EXPECT_DEATH(
            {
                b.brk(o);
                ko_jvm_verify_heap(vm);
            },
            std::string("FATAL: ") + b.message);
    ko_jvm_pop_handles(vm, mark);
}

// Pages of the heap that are in memory.
std::size_t resident_bytes(KoJvmRec* vm)
{
    const std::size_t page = 4096;
    auto* from = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(vm->heap) + page - 1) & ~(page - 1));
    const std::size_t n = (vm->heap + vm->heap_bytes - from) / page;
    std::vector<unsigned char> in(n);
    if (mincore(from, n * page, in.data()) != 0)
        return SIZE_MAX;
    return page * std::size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

// On a large heap generation 0 is collected once a few megabytes were
// made, not once its quarter of the heap is full; what the heap keeps in
// memory follows the live data.
TEST(GcLargeHeap, NurseryAndResidentMemoryFollowTheLiveData)
{
    TestVm t(1u << 30);
    KoJvmRec* vm = t.vm;
    ASSERT_NE(vm, nullptr);
    ASSERT_EQ(vm->area_size, 256u << 20);
    const std::uint32_t before = ko_jvm_gc_count(vm);
    for (int i = 0; i < 64 * 1024; ++i) { // 64 MB of garbage
        ko_jvm_safepoint(vm, 1100);
        ASSERT_NE(ko_jvm_new_byte_array(vm, 1000), nullptr);
    }
    EXPECT_GE(ko_jvm_gc_count(vm), before + 8);
    EXPECT_LT(resident_bytes(vm), std::size_t(24) << 20);

    // 80 MB alive, promoted, then dead: each older generation's collection
    // gives back all but the room it fills before its next one.
    KoJvmClassRec* bytes = vm->prim_arrays[0];
    KoJvmObjectRec* holder = ko_jvm_alloc_object_array(vm, ko_jvm_find_class(vm, "java/lang/Object", 16), 80 * 1024);
    ASSERT_NE(holder, nullptr);
    int mark = ko_jvm_push_handle(vm, &holder);
    for (int i = 0; i < 80 * 1024; ++i) {
        ko_jvm_safepoint(vm, ko_jvm_array_bytes(vm, bytes, 1000));
        KoJvmObjectRec* a = ko_jvm_new_byte_array(vm, 1000);
        ASSERT_NE(a, nullptr);
        ko_jvm_set_array_ref(vm, holder, i, a);
    }
    for (std::uint32_t g = 0; g < vm->generation_count; ++g)
        ko_jvm_collect(vm, g, 0);
    EXPECT_GT(resident_bytes(vm), std::size_t(80) << 20);
    holder = nullptr;
    for (std::uint32_t g = 0; g < vm->generation_count; ++g)
        ko_jvm_collect(vm, g, 0);
    EXPECT_LT(resident_bytes(vm), std::size_t(48) << 20);
    ko_jvm_pop_handles(vm, mark);
}

// A small heap keeps the pages it touched: a collection whose survivors
// move into the to-space leaves the area they came from in memory for the
// next copies instead of giving it back and faulting it in again.
TEST(GcSmallHeap, PagesStayInMemoryThroughCollections)
{
    TestVm t(16u << 20);
    KoJvmRec* vm = t.vm;
    ASSERT_NE(vm, nullptr);
    KoJvmClassRec* bytes = vm->prim_arrays[0];
    KoJvmObjectRec* ring = ko_jvm_alloc_object_array(vm, ko_jvm_find_class(vm, "java/lang/Object", 16), 512);
    ASSERT_NE(ring, nullptr);
    int mark = ko_jvm_push_handle(vm, &ring);
    std::size_t most = 0;
    std::uint32_t collections = ko_jvm_gc_count(vm);
    std::uint32_t swaps = 0;
    for (int i = 0; i < 200000; ++i) { // 200 MB, half a megabyte of it alive at a time
        ko_jvm_safepoint(vm, ko_jvm_array_bytes(vm, bytes, 1000));
        KoJvmObjectRec* a = ko_jvm_new_byte_array(vm, 1000);
        ASSERT_NE(a, nullptr);
        if (i % 8 == 0)
            ko_jvm_set_array_ref(vm, ring, (i / 8) % 512, a);
        if (ko_jvm_gc_count(vm) == collections)
            continue;
        collections = ko_jvm_gc_count(vm);
        if (vm->gens[0].start != vm->heap)
            ++swaps;
        const std::size_t now = resident_bytes(vm);
        if (collections > 20) {
            EXPECT_GE(now + (1u << 20), most) << "collection " << collections;
        }
        most = std::max(most, now);
    }
    EXPECT_GT(swaps, 0u) << "survivors went to the to-space";
    ko_jvm_pop_handles(vm, mark);
}

// On a large heap the oldest generation is evacuated a piece at a time, the
// program running between the pieces: what the live objects hold stays
// whole (references among them included, across pieces), objects made and
// stored meanwhile survive, dead ones go, and the old area's pages go back.
TEST(GcLargeHeap, TheOldestGenerationIsEvacuatedInPieces)
{
    TestVm t(1u << 30);
    KoJvmRec* vm = t.vm;
    ASSERT_NE(vm, nullptr);
    ko_jvm_record_pauses(vm);
    KoJvmClassRec* object = ko_jvm_find_class(vm, "java/lang/Object", 16);
    const int kLive = 48 * 1024; // 48 MB of byte arrays, with a pair of references between every 16th two
    KoJvmObjectRec* holder = ko_jvm_alloc_object_array(vm, object, kLive);
    ASSERT_NE(holder, nullptr);
    int mark = ko_jvm_push_handle(vm, &holder);
    auto make = [&](int i) {
        if (i % 16 == 15) {
            ko_jvm_safepoint(vm, 64);
            KoJvmObjectRec* pair = ko_jvm_alloc_object_array(vm, object, 2);
            EXPECT_NE(pair, nullptr);
            ko_jvm_set_array_ref(vm, pair, 0, ko_jvm_get_array_ref(vm, holder, i - 15));
            ko_jvm_set_array_ref(vm, pair, 1, ko_jvm_get_array_ref(vm, holder, (i * 7919) % i));
            ko_jvm_set_array_ref(vm, holder, i, pair);
            return;
        }
        ko_jvm_safepoint(vm, ko_jvm_array_bytes(vm, vm->prim_arrays[0], 1000));
        KoJvmObjectRec* a = ko_jvm_new_byte_array(vm, 1000);
        EXPECT_NE(a, nullptr);
        ko_jvm_byte_array_data(vm, a)[999] = static_cast<std::int8_t>(i % 127);
        ko_jvm_set_array_ref(vm, holder, i, a);
    };
    for (int i = 0; i < kLive; ++i)
        make(i);
    for (std::uint32_t g = 0; g < vm->generation_count; ++g)
        ko_jvm_collect(vm, g, 0);
    const std::uint32_t oldest = vm->generation_count - 1;
    ASSERT_EQ(holder->generation, oldest);
    auto check = [&](int i) {
        KoJvmObjectRec* o = ko_jvm_get_array_ref(vm, holder, i);
        if (i % 16 == 15)
            return ko_jvm_get_array_ref(vm, o, 0) == ko_jvm_get_array_ref(vm, holder, i - 15) &&
                   ko_jvm_get_array_ref(vm, o, 1) == ko_jvm_get_array_ref(vm, holder, (i * 7919) % i);
        return ko_jvm_array_length(vm, o) == 1000 && ko_jvm_byte_array_data(vm, o)[999] == i % 127;
    };

    // The oldest generation grows past its limit: its collection begins.
    const std::uint32_t collections = vm->gens[oldest].collections;
    const std::size_t resident_before = resident_bytes(vm);
    vm->older_limit[oldest] = 4096;
    for (int i = 0; i < 4096 && !vm->evac_start; ++i) { // promoted garbage
        ko_jvm_safepoint(vm, 1100);
        ASSERT_NE(ko_jvm_new_byte_array(vm, 1000), nullptr);
        if (i % 256 == 0)
            ko_jvm_collect(vm, 1, 0);
    }
    ASSERT_NE(vm->evac_start, nullptr) << "an evacuation under way";
    EXPECT_EQ(vm->gens[oldest].collections, collections + 1);
    const std::uint32_t pauses = vm->pause_count;

    // The program goes on: it replaces live objects (a quarter of them,
    // spread over every piece) and makes garbage, until the last piece.
    int replaced = 0;
    for (int round = 0; vm->evac_start && round < 1000000; ++round) {
        const int i = (round * 4 + 1) % kLive;
        if (round < kLive / 4) {
            make(i);
            ++replaced;
        } else {
            ko_jvm_safepoint(vm, 1100);
            ASSERT_NE(ko_jvm_new_byte_array(vm, 1000), nullptr);
        }
    }
    ASSERT_EQ(vm->evac_start, nullptr) << "the evacuation ended";
    EXPECT_GT(vm->pause_count - pauses, 4u) << "in pieces, each a pause";
    EXPECT_EQ(replaced, kLive / 4);
    int intact = 0;
    for (int i = 0; i < kLive; ++i)
        intact += check(i);
    EXPECT_EQ(intact, kLive);
    EXPECT_EQ(holder->generation, oldest);
    // The evacuated area went back piece by piece.
    EXPECT_LT(resident_bytes(vm), resident_before + (16u << 20));
    // An evacuation asked for by the caller runs whole.
    ko_jvm_collect(vm, oldest, 0);
    EXPECT_EQ(vm->evac_start, nullptr);
    intact = 0;
    for (int i = 0; i < kLive; ++i)
        intact += check(i);
    EXPECT_EQ(intact, kLive);
    ko_jvm_pop_handles(vm, mark);
}

} // namespace
