// Records and helpers shared by the VM's own source files.
#pragma once

#include "toolkit/jvm/kojvm.h"
#include "toolkit/jvm/kojvm_classfile.h"

#include <cstdint>
#include <cstring>

// Well-known classes, taken after the core classes are defined.
enum KoJvmKnown {
    KO_K_Throwable,
    KO_K_ClassCircularityError,
    KO_K_ClassFormatError,
    KO_K_UnsupportedClassVersionError,
    KO_K_ExceptionInInitializerError,
    KO_K_IncompatibleClassChangeError,
    KO_K_AbstractMethodError,
    KO_K_IllegalAccessError,
    KO_K_InstantiationError,
    KO_K_NoSuchFieldError,
    KO_K_NoSuchMethodError,
    KO_K_NoClassDefFoundError,
    KO_K_UnsatisfiedLinkError,
    KO_K_VerifyError,
    KO_K_InternalError,
    KO_K_OutOfMemoryError,
    KO_K_StackOverflowError,
    KO_K_UnknownError,
    KO_K_ArithmeticException,
    KO_K_ArrayStoreException,
    KO_K_ClassCastException,
    KO_K_IllegalThreadStateException,
    KO_K_NumberFormatException,
    KO_K_IllegalMonitorStateException,
    KO_K_IllegalStateException,
    KO_K_ArrayIndexOutOfBoundsException,
    KO_K_StringIndexOutOfBoundsException,
    KO_K_NegativeArraySizeException,
    KO_K_NullPointerException,
    KO_K_SecurityException,
    KO_K_UnsupportedOperationException,
    KO_K_ClassNotFoundException,
    KO_K_CloneNotSupportedException,
    KO_K_IllegalAccessException,
    KO_K_InstantiationException,
    KO_K_InterruptedException,
    KO_K_NoSuchFieldException,
    KO_K_NoSuchMethodException,
    KO_K_String,
    KO_K_Class,
    KO_K_COUNT
};
extern const char* const ko_jvm_known_names[KO_K_COUNT];

// One generation of the heap: an area of area_size bytes that objects are
// allocated into from start upwards (alloc: the next free byte, free: the
// bytes left), with its remembered set (older objects that refer into it)
// kept from the area's end downwards, and its counters for the statistics.
struct KoJvmGeneration {
    unsigned char* start;
    unsigned char* alloc;
    std::uint32_t free;
    std::uint32_t remembered_count;
    std::uint32_t pending;
    std::uint32_t objects;
    std::uint64_t bytes;
    std::uint32_t collections;
    std::uint32_t live_objects;
    std::uint64_t live_bytes;
    bool overflow; // the remembered set could not grow: older objects are scanned whole
};

// Slots that C code keeps across a collection (a pending call's arguments):
// the slots whose tag is 1 hold references.
struct KoJvmRootBlock {
    KoJvmRootBlock* next;
    KoJvmRootBlock* prev;
    KoJvmCat1ValueUnion* values;
    const std::uint8_t* tags;
    const int* count;
    void (*release)(KoJvmRootBlock* block); // frees the owner when the VM goes first
};
void ko_jvm_add_root_block(KoJvmRec* vm, KoJvmRootBlock* block);
void ko_jvm_remove_root_block(KoJvmRec* vm, KoJvmRootBlock* block);

// One entry of the natives registry (ko_jvm_register_native), keyed by
// "class.name(descriptor)"; the hash table links it through link.
struct KoJvmNativeEntry {
    void* link[2];
    char* key;
    KoJvmNative fn;
};
// An empty registry; the table frees its entries.
KoHash* ko_jvm_native_registry_new();

// A top-level call on a thread's stack (a call from C, a thread's run, a
// finaliser): whom to tell when it returns, and where its frame starts.
struct KoJvmTop {
    KoJvmCallCompletion completion;
    void* data;
    std::uint32_t options;
    KoJvmMethodRec* method;
    KoJvmCat1ValueUnion* args_base; // receiver or first argument slot
};

// Work a thread does in its turn instead of interpreting (the rest of a
// class request, a call's next step); returns a KO_JVM_NEXT_* state:
// run on, block (wait for an event) or idle (nothing left to do).
typedef int (*KoJvmContinuation)(KoJvmThread* thread, void* data);
enum { KO_JVM_NEXT_RUN = 0, KO_JVM_NEXT_BLOCK = 1, KO_JVM_NEXT_IDLE = 2 };

struct KoJvmContinuationEntry {
    KoJvmContinuation fn;
    void* data;
};

// The VM's rings of threads: runnable, blocked and suspended.
enum { KO_JVM_RING_NONE = 0, KO_JVM_RING_RUN = 1, KO_JVM_RING_BLOCKED = 2, KO_JVM_RING_SUSPENDED = 3 };

// A green thread: its Java stack (slots from stack_base; a slot's tag, 1 for a
// reference, at the same distance from tag_base as the slot from stack_base,
// one byte in each 4), the interpreter's registers (frame,
// sp, pc) while it is not running, its place in the VM's rings and in a
// monitor's ring, continuations and top-level calls, the pending class
// request and the state of the class it is loading. Runs as one task of the
// toolkit's scheduler (task).
struct KoJvmThread {
    KoJvmRec* vm;
    KoRef thread_object;
    KoJvmThread* all_next;
    KoJvmThread* ring_next; // in the ring named by 'ring'
    KoJvmThread* ring_prev;
    std::uint8_t ring;
    std::uint32_t wait_seq; // counts waits and sleeps; a timer belongs to one of them
    KoRef mon_next;
    KoRef mon_prev;
    KoRef blocked_on;
    KoJvmContinuationEntry* conts;
    int cont_count;
    int cont_capacity;
    KoFsmTask task;
    KoJvmTop* tops;
    int top_count;
    int top_capacity;
    std::uint32_t options;
    std::uint32_t flags;
    // class request
    KoJvmSymbol* req_name;
    std::uint8_t req_mode;
    std::uint8_t runnable;
    std::uint8_t finished;
    std::uint8_t saved_instruction;
    KoJvmContinuation req_done;
    void* req_data;
    KoRef class_wait_next; // next thread waiting for the same class
    KoRef pending; // the exception to raise when it runs next
    KoJvmCat1ValueUnion* frame;
    KoJvmCat1ValueUnion* sp;
    const std::uint8_t* pc;
    KoJvmCat1ValueUnion* stack_base;
    std::uint8_t* tag_base;
    KoJvmCat1ValueUnion* stack_limit;
    std::uint32_t stack_bytes;
    KoJvmMethodRec* native_method;
    KoJvmCat1ValueUnion* native_args;
    KoJvmCat1ValueUnion result[2];
    std::uint8_t saved_count; // monitor count kept across wait
    std::uint8_t cont_ready;   // run the top continuation before interpreting
    std::uint8_t req_pending;  // (re)run the class request before interpreting
    std::uint8_t top_native;   // a top-level native call has not completed yet
    KoRef presync;             // synchronized method whose monitor is already held
    // loading: symbols still to load, the bytes of the top one once they arrived
    KoJvmSymbol** load_stack;
    int load_count;
    int load_capacity;
    std::uint8_t load_waiting; // the class loader has the request
    std::uint8_t load_in_call; // inside the class loader's call
    std::uint8_t load_arrived;
    int load_flags;
    unsigned char* load_bytes;
    std::size_t load_length;
};

// A timer armed through the embedding's hook for a sleep or a timed wait.
struct KoJvmTimer {
    KoJvmTimer* next;
    KoJvmRec* vm;        // null once the VM is gone
    KoJvmThread* thread; // null once the thread is gone
    std::uint32_t seq;   // the thread's wait_seq when armed
    std::uint8_t kind;
};

// The symbols every VM interns when it is created, in this order:
// SYMBOL(member, text) keeps the symbol in KoJvmRec::member, INTERN(text)
// only interns it (attribute and field names looked up by text later), and
// WRAPPER(i, text) keeps the class name of the i-th primitive wrapper in
// KoJvmRec::s_wrappers.
#define KO_JVM_WELL_KNOWN_SYMBOLS(SYMBOL, INTERN, WRAPPER)                                                    \
    SYMBOL(s_init, "<init>") SYMBOL(s_clinit, "<clinit>") SYMBOL(s_finalize, "finalize")                      \
    SYMBOL(s_void_desc, "()V") INTERN("Code") INTERN("ConstantValue") INTERN("Deprecated")                    \
    INTERN("Exceptions") INTERN("InnerClasses") INTERN("LineNumberTable") INTERN("LocalVariableTable")        \
    INTERN("SourceFile") INTERN("Synthetic") SYMBOL(s_Object, "java/lang/Object")                             \
    WRAPPER(0, "java/lang/Boolean") WRAPPER(1, "java/lang/Byte") WRAPPER(2, "java/lang/Character")            \
    WRAPPER(3, "java/lang/Short") WRAPPER(4, "java/lang/Integer") WRAPPER(5, "java/lang/Long")                \
    WRAPPER(6, "java/lang/Float") WRAPPER(7, "java/lang/Double") WRAPPER(8, "java/lang/Void")                 \
    SYMBOL(s_Cloneable, "java/lang/Cloneable") SYMBOL(s_ThreadGroup, "java/lang/ThreadGroup")                 \
    SYMBOL(s_Thread, "java/lang/Thread") SYMBOL(s_Serializable, "java/io/Serializable")                       \
    SYMBOL(s_String_desc, "Ljava/lang/String;") INTERN("nativePtr") INTERN("characters")                     \
    INTERN("rawStacktrace")

// One virtual machine: its parameters, natives, heap and generations,
// symbol table, well-known symbols, classes and fields, handles and global
// references, threads and their scheduler task, the collector's state and
// the limits that pause it (instructions, time slices).
// The reflection record (made by ko_jvm_init_reflection): the member
// classes with the handles of their nativePtr fields (filled when each is
// registered) and the finders the class library's natives use.
struct KoJvmReflection {
    KoJvmClassRec* constructor_class;
    KoJvmFieldRec* constructor_ptr;
    KoJvmClassRec* field_class;
    KoJvmFieldRec* field_ptr;
    KoJvmClassRec* method_class;
    KoJvmFieldRec* method_ptr;
    const char* (*find_constructor)(KoJvmRec* vm, KoJvmClassRec* clazz, KoJvmObjectRec* types, KoJvmMethodRec** method);
    const char* (*find_method)(KoJvmRec* vm, KoJvmClassRec* clazz, KoJvmObjectRec* name, KoJvmObjectRec* types,
                               KoJvmMethodRec** method);
    void (*class_for_type)(KoJvmRec* vm, const char* desc, std::size_t length, KoJvmCompletion completion,
                           KoJvmThread* thread);
};

struct KoJvmRec {
    KoJvmParams params;
    KoHash* registry;
    KoJvmNative* native_fns;
    std::uint32_t native_count;
    std::uint32_t native_capacity;
    KoBuffer path;
    KoFsm fsm;
    KoFsmTask vm_task;    // picks the current thread from the run ring
    KoFsmQueue vm_wait;   // the VM task while it waits
    bool vm_task_waiting;
    bool vm_task_done;
    KoJvmThread* current;
    KoJvmThread* rings[4]; // heads, by KO_JVM_RING_*
    KoJvmTimer* timers;
    int runnable_count;
    bool exit_requested;
    void (*exit_fn)(void*);
    void* exit_data;
    KoJvmThread* threads;
    KoRef thread_group;
    KoRef static_classes;
    KoRef parsing;
    std::uint32_t class_counter;
    KoJvmObjectRec** handles[256]; // addresses that natives keep (ko_jvm_push_handle)
    int handle_count;
    KoJvmGlobalRef* globals;
    unsigned char* heap;
    std::uint32_t heap_bytes;
    std::uint32_t area_size;
    std::uint32_t generation_count;
    KoJvmGeneration gens[9];
    KoRef symbols[256]; // hash buckets of the symbol table
    KoRef symbol_blocks;         // arena blocks the symbols are carved from, newest first
    unsigned char* symbol_next;  // the next free symbol of the newest block
    std::uint32_t symbol_room;   // symbols left in it
    // well-known symbols
    KoJvmSymbol* s_prim[8];  // B C D F I J S Z
    KoJvmSymbol* s_parr[8];  // [B [C [D [F [I [J [S [Z
#define KO_JVM_SYMBOL_MEMBER(member, text) KoJvmSymbol* member;
#define KO_JVM_SYMBOL_NONE(...)
    KO_JVM_WELL_KNOWN_SYMBOLS(KO_JVM_SYMBOL_MEMBER, KO_JVM_SYMBOL_NONE, KO_JVM_SYMBOL_NONE)
#undef KO_JVM_SYMBOL_MEMBER
#undef KO_JVM_SYMBOL_NONE
    KoJvmSymbol* s_wrappers[9]; // Boolean Byte Character Short Integer Long Float Double Void
    KoJvmClassRec* known[KO_K_COUNT];
    KoJvmClassRec* prim_arrays[8]; // [B [C [D [F [I [J [S [Z
    KoJvmFieldRec* f_class_native;
    KoJvmFieldRec* f_thread_native;
    std::uint32_t string_chars_offset;
    KoJvmFieldRec* f_throwable_raw;
    KoJvmFieldRec* f_throwable_message;
    KoJvmFieldRec* f_eiie_exception;
    KoJvmObjectRec* oom;
    KoHandle* std_in;
    KoHandle* std_out;
    KoHandle* std_err;
    bool trace_calls;
    bool trace_instructions;
    // The case mappings of Character's registration, which String's natives use.
    std::uint16_t (*to_upper)(std::uint16_t);
    KoJvmReflection* reflection;
    std::uint16_t (*to_lower)(std::uint16_t);
    bool core_defined;
    KoJvmBuiltInSource built_in_source;
    int built_in_depth;         // nested definitions on demand (supertypes first)
    std::uint32_t built_in_sets; // the class sets the source may define (its own bits)
    KoJvmMethodRec* m_uncaught;
    const std::uint8_t* return_code; // one 0xB1 byte in the arena
    // collector
    bool gc_running;
    bool gc_wanted;        // an allocation outside a safe point used older space
    // Natives running (ko_jvm_native_scope): their allocations are safe
    // points, and collect everything once more before they fail.
    std::uint32_t native_depth;
    bool gc_full;          // collect every generation at the next safe point
    std::int32_t gc_request; // older generation that copying asked for, -1 for none
    std::uint32_t gc_moved_objects;
    std::uint32_t gc_moved_bytes;
    // Free room that the next collections are likely to copy into, touched a
    // page at a time at the safe points in between, so that a collection
    // does not wait for the memory's first use: area by area (generations 1
    // and up, then the to-space), each for twice what its sources moved last.
    unsigned char* prefault_at;
    unsigned char* prefault_end;
    std::uint32_t prefault_area; // the area being touched; past the to-space: none
    std::uint32_t last_moved[8]; // bytes the last collection of each generation copied
    // Generation 0 takes only the first 'nursery' bytes of its area before a
    // safe point collects it: a size that follows what its collections
    // find alive (and the remembered slots they visit), not the heap's.
    std::uint32_t nursery;
    unsigned char* nursery_end;
    std::uint32_t gc_remembered_slots; // slots of remembered holders the last collection visited
    // Older generations likewise: generation g is collected once promotions
    // fill more than older_limit[g] bytes of it.
    std::uint32_t older_limit[8];
    // Bytes from the start of each area (areas by their place in the heap)
    // that may be in memory: pages past it were never touched or were given
    // back. Pages are given back only when the heap holds more than it will
    // use again by a margin, so that a small heap keeps all of its pages.
    std::uint32_t resident[9];
    // The oldest generation is collected by an evacuation: its live objects
    // are marked in its area, which becomes [evac_start, evac_end), and
    // copied into its new area (the to-space's) a piece of evac_piece bytes
    // at a time, each piece a pause of its own at a safe point halfway
    // through a nursery, with every reference to the piece updated then.
    // evac_at is the next object to look at; evac_left counts the marked
    // bytes still to copy, which the new area keeps room for (its free
    // bytes leave them out). Null evac_start: none under way.
    unsigned char* evac_start;
    unsigned char* evac_end;
    unsigned char* evac_at;
    unsigned char* evac_released; // pages of the old area given back up to here
    std::uint32_t evac_left;
    std::uint32_t evac_piece;
    std::uint64_t evac_used_before; // bytes in use in every generation when it began
    bool evac_gives_back;           // evacuated pieces go back to the system at once
    // The end of the nursery once the step due halfway through it ran.
    unsigned char* evac_resume;
    bool gc_debug;
    KoJvmRootBlock* root_blocks;
    KoJvmThread* finalizer;
    std::uint32_t finalizable; // objects queued for their finaliser
    // Every object whose class has a finaliser and that the finaliser thread
    // has not taken yet (kept outside the heap, entered at allocation): a
    // collection looks at these instead of walking the dead objects.
    KoRef* with_finalizer;
    std::uint32_t with_finalizer_count;
    std::uint32_t with_finalizer_capacity;
    // Collection pauses in microseconds, when asked for (ko_jvm_record_pauses).
    std::uint32_t* pauses;
    std::uint32_t pause_count;
    std::uint32_t pause_capacity;
    // With a limit, threads are suspended once the VM ran that many instructions.
    bool instruction_limited;
    std::int64_t instructions_left;
    // Time slices (ko_jvm_set_time_slice): a run that lasted slice_us pauses
    // the threads until ko_jvm_resume.
    std::int64_t slice_us;
    std::int64_t slice_deadline_us;
    bool paused;
    void (*pause_fn)(void*);
    void* pause_data;
};

// Symbols
inline bool ko_sym_is(const KoJvmSymbol* s, const char* text)
{
    std::size_t n = std::strlen(text);
    return ko_sym_len(s) == n && std::memcmp(ko_sym_bytes(s), text, n) == 0;
}
inline KoJvmSymbol* ko_sym(KoRef r) { return ko_ptr<KoJvmSymbol>(r); }

// Heap helpers
// Where an array's elements begin (its class's instance size): behind the
// length, on an 8-byte boundary for longs and doubles.
const std::uint32_t kKoJvmArrayElements = sizeof(KoJvmArrayRec);
const std::uint32_t kKoJvmWideArrayElements = 32;
inline std::uint32_t ko_jvm_element_offset(const KoJvmClassRec* array_class) { return array_class->instance_size; }
inline unsigned char* ko_jvm_elements(KoJvmObjectRec* a)
{
    return reinterpret_cast<unsigned char*>(a) + ko_jvm_class(a)->instance_size;
}
// The elements of an array of 1, 2 or 4-byte elements, without a look at its class.
inline unsigned char* ko_jvm_narrow_elements(KoJvmObjectRec* a)
{
    return reinterpret_cast<unsigned char*>(a) + kKoJvmArrayElements;
}
inline std::uint32_t ko_jvm_length(KoJvmObjectRec* a) { return reinterpret_cast<KoJvmArrayRec*>(a)->length; }
inline KoJvmObjectRec* ko_obj(KoRef r) { return ko_ptr<KoJvmObjectRec>(r); }
inline KoJvmClassRec* ko_cls(KoRef r) { return ko_ptr<KoJvmClassRec>(r); }
inline KoJvmMethodRec* ko_meth(KoRef r) { return ko_ptr<KoJvmMethodRec>(r); }
inline KoJvmConst* ko_pool(KoJvmClassRec* c) { return ko_ptr<KoJvmConst>(c->pool); }
inline KoJvmMethodRec* ko_methods(KoJvmClassRec* c) { return ko_ptr<KoJvmMethodRec>(c->methods); }
inline KoJvmFieldRec* ko_fields(KoJvmClassRec* c) { return ko_ptr<KoJvmFieldRec>(c->fields); }
inline std::uint8_t* ko_tag(KoJvmThread* t, KoJvmCat1ValueUnion* slot)
{
    return t->tag_base + sizeof(KoJvmCat1ValueUnion) * std::size_t(slot - t->stack_base);
}

KoJvmObjectRec* ko_jvm_new_known(KoJvmRec* vm, int known);
// java/lang/NoClassDefFoundError with the class name as its message: a class
// that cannot be found, or one whose initialiser failed (erroneous).
__attribute__((cold)) KoJvmObjectRec* ko_jvm_no_class_def_found(KoJvmRec* vm, KoJvmSymbol* name);
// The well-known class; one that start-up left to be defined on first use
// is defined now. Null when it cannot be.
KoJvmClassRec* ko_jvm_known(KoJvmRec* vm, int known);
// The class defined under name, or the built-in class of that name defined
// now; null otherwise, with *built_in (when given) telling whether the name
// is a built-in class that could not be defined.
KoJvmClassRec* ko_jvm_defined_class(KoJvmRec* vm, KoJvmSymbol* name, bool* built_in = nullptr);
void ko_jvm_store_ref(KoJvmRec* vm, KoJvmObjectRec* holder, KoRef* slot, KoJvmObjectRec* value);
// The file name of the class named (modified UTF-8, as a symbol holds it)
// into vm->path: UTF-8, a pair of encoded surrogates as one 4-byte
// sequence, then ".class" and a NUL. Answers its length without the NUL, 0
// when out of memory.
std::size_t ko_jvm_class_file_name(KoJvmRec* vm, const char* name, std::size_t length);

// Collector (kojvm_gc)
// Bytes an object takes in the heap.
inline std::uint32_t ko_jvm_object_size(const KoJvmObjectRec* o)
{
    const KoJvmClassRec* c = ko_ptr<KoJvmClassRec>(o->classp);
    std::uint64_t n = c->instance_size;
    if (c->vm_flags & KO_JVM_CLASS_F_ARRAY)
        n += std::uint64_t(c->element_size) * reinterpret_cast<const KoJvmArrayRec*>(o)->length;
    return static_cast<std::uint32_t>((n + 3) & ~3ull);
}
// Collects generation g (and older ones when copying asks for it) until g has
// at least 'need' free bytes or nothing more can be done. Only called where
// every live reference is in a root: a thread's tagged stack slots, handles,
// global references, root blocks, classes and symbols.
void ko_jvm_collect(KoJvmRec* vm, std::uint32_t g, std::uint32_t need);
// At a safe point: the collection that an allocation or Runtime.gc asked for.
void ko_jvm_collect_requested(KoJvmRec* vm);

// Sizes generation 0's nursery after a collection of it (and at creation).
void ko_jvm_size_nursery(KoJvmRec* vm);
// Touches the next page of the room that ko_jvm_collect marked.
void ko_jvm_prefault_step(KoJvmRec* vm);
// The next piece of the oldest generation's evacuation (a pause of its own).
void ko_jvm_evacuation_step(KoJvmRec* vm);
// Collects generation 0 so that it has room for 'need' bytes (an object of
// any size that fits an area: the collection comes first).
void ko_jvm_make_room(KoJvmRec* vm, std::uint32_t need);

// The VM's own work (a thread's turn, class loading and linking) runs
// outside the native scopes open around it: it holds pointers into the heap
// between its safe points, so its allocations must not collect.
struct KoJvmOutsideNatives {
    explicit KoJvmOutsideNatives(KoJvmRec* vm) : vm(vm), depth(vm->native_depth) { vm->native_depth = 0; }
    ~KoJvmOutsideNatives() { vm->native_depth = depth; }
    KoJvmOutsideNatives(const KoJvmOutsideNatives&) = delete;
    KoJvmOutsideNatives& operator=(const KoJvmOutsideNatives&) = delete;
    KoJvmRec* vm;
    std::uint32_t depth;
};

// A safe point before an allocation of 'need' bytes: collects generation 0
// when its nursery is short of room or an earlier allocation asked for a
// collection.
inline void ko_jvm_safepoint(KoJvmRec* vm, std::uint32_t need)
{
    if (vm->prefault_at < vm->prefault_end)
        ko_jvm_prefault_step(vm);
    if (vm->gc_wanted)
        ko_jvm_collect_requested(vm);
    if (vm->nursery_end - vm->gens[0].alloc < std::ptrdiff_t(need) + 4 || vm->gens[0].free < std::uint64_t(need) + 4)
        ko_jvm_make_room(vm, need);
}
// Checks every object and remembered set of the heap; ends the process on damage.
void ko_jvm_verify_heap(KoJvmRec* vm);
void ko_jvm_print_gc_statistics(KoJvmRec* vm);
// The next object whose finaliser is to run, or null.
KoJvmObjectRec* ko_jvm_next_finalizable(KoJvmRec* vm);
bool ko_jvm_has_finalizable(KoJvmRec* vm);
// The write barrier: records a holder of an older generation that refers to
// a younger object.
bool ko_jvm_remember(KoJvmRec* vm, KoJvmObjectRec* holder, KoJvmObjectRec* target);
// The write barrier for every reference a holder holds (its contents were
// copied in whole, as clone does).
void ko_jvm_remember_references(KoJvmRec* vm, KoJvmObjectRec* holder);
// Wakes the finaliser thread waiting for queued objects.
void ko_jvm_wake_finalizer(KoJvmRec* vm);
std::uint32_t ko_jvm_gc_count(KoJvmRec* vm);

// Threads (kojvm_thread)
// True when the thread must give up the processor at the end of its slice:
// another thread or task is waiting for its turn.
inline bool ko_jvm_slice_over(KoJvmRec* vm, KoJvmThread* t)
{
    return t->ring_next != t || vm->fsm.ready.head != nullptr;
}
// With time slices: true once the run's slice is used up (the VM is then
// paused and its pause hook told).
bool ko_jvm_slice_expired(KoJvmRec* vm);
// Sets up the VM's scheduler task (at creation).
void ko_jvm_scheduler_init(KoJvmRec* vm);
// Puts the VM's scheduler task back into the ready queue when it waits.
void ko_jvm_wake_scheduler(KoJvmRec* vm);
// Works on the thread's pending class request (load, link, initialise) in
// the thread's turn; returns the thread's next scheduler state.
int ko_jvm_run_class_request(KoJvmThread* t);
// Gives up the pending timers of a VM that goes away.
void ko_jvm_orphan_timers(KoJvmRec* vm);
// The time limit of a waiting thread passed: it leaves o's wait set and
// contends for o's monitor again (or takes it when it is free).
void ko_jvm_monitor_wait_expired(KoJvmThread* t, KoJvmObjectRec* o);
// Object.wait with a time limit: the thread leaves the wait set after millis.
void ko_jvm_wait_timeout(KoJvmThread* thread, std::int64_t millis);
void ko_jvm_thread_push_cont(KoJvmThread* t, KoJvmContinuation fn, void* data);
bool ko_jvm_push_top_level(KoJvmThread* t, KoJvmCallCompletion completion, void* data, std::uint32_t options,
                           KoJvmMethodRec* method);
void ko_jvm_pop_top_level(KoJvmThread* t);
// Pushes the frame of a bytecode method whose arguments lie on the stack.
bool ko_jvm_push_method_frame(KoJvmThread* t, KoJvmMethodRec* m, KoJvmCat1ValueUnion* caller_frame,
                              const std::uint8_t* return_pc);
void ko_jvm_native_complete(KoJvmCat1ValueUnion* result, KoJvmObjectRec* exception, KoJvmThread* thread);
KoJvmObjectRec* ko_jvm_raw_stack_trace(KoJvmRec* vm, KoJvmThread* thread);
bool ko_jvm_start_thread_object(KoJvmRec* vm, KoJvmThread* caller, KoJvmObjectRec* thread_object,
                                std::uint32_t stack_size, std::uint32_t flags);
// The VM thread of a java/lang/Thread object: null before it started and
// after it ended (its nativePtr stays non-zero then: a Thread starts once).
KoJvmThread* ko_jvm_thread_of_object(KoJvmRec* vm, KoJvmObjectRec* thread_object);
void ko_jvm_thread_sleep(KoJvmThread* thread, std::int64_t millis);

// The core classes, run by ko_jvm_create. The runtime library above the VM
// defines them (toolkit/javart/javart_lang.h declares the class sets).
bool ko_jvm_define_core_classes(KoJvmRec* vm);
bool ko_jvm_define_reflection_classes(KoJvmRec* vm);
bool ko_jvm_define_stream_classes(KoJvmRec* vm);
// The wrapper class standing for a primitive type letter (V: java/lang/Void),
// defined now when needed; null when there is none.
KoJvmClassRec* ko_jvm_wrapper_class(KoJvmRec* vm, char letter);
// The class of a type descriptor through done(class or null, exception,
// data): at once when it is there, after loading it on the thread otherwise.
void ko_jvm_type_class_async(KoJvmThread* thread, const char* desc, std::size_t length, KoJvmLoadCompletion done,
                             void* data);

// Interpreter (kojvm_interp*): the loop of kojvm_interp.cpp, its instruction
// groups inlined into it (kojvm_interp_ops.h, kojvm_interp_calls.h,
// kojvm_interp_objects.h), and its cold paths, the work an instruction hands
// over to a function of its own (call set-up, natives, array creation,
// exception dispatch, first-use resolution, wide, fatal texts) so that the
// loop stays small enough for the compiler to keep its state in registers.
//
// Frame layout on a thread's stack (slots grow upwards):
//   lv[0] .. lv[max_locals - 1]  locals; a call's arguments are the first ones
//   frame[0]  the caller's frame (0 for a top-level call)
//   frame[1]  the pc to go on at in the caller (behind the invoke instruction)
//   frame[2]  the running method
//   frame[3] ..  the operand stack; sp points at its top slot
// with lv = frame - max_locals. Every slot has a tag byte (1: a reference),
// which is how the collector finds the stack's roots; a slot's tag must be
// right whenever the thread can reach a safe point.
//
// The functions are called with the thread's registers saved (t->sp,
// t->frame, t->pc), as the collector may run inside them.

// The frame slots above the locals (caller frame, return pc, method).
const int kKoJvmFrameHeader = 3;

// Instructions of one slice: the interpreter looks at collections asked for,
// instruction limits, time slices and other threads only between slices.
const int kKoJvmSlice = 100;

// A code of the interpreter's own, past the class file's: put by the verifier
// in place of the first of iload x; iload y; iadd; istore x (x += y on two
// locals of 4 and above), which runs the four at once. The other bytes stay
// as they were (a branch into the sequence runs the rest of it).
const std::uint8_t kKoJvmLocalAdd = 0xCB;
// The same for iload x; iload y (or iload_n); if_icmp<cond> (x of 4 and
// above): the two ints compared and the branch taken or not at once.
const std::uint8_t kKoJvmLocalCompare = 0xCC;

// The tag byte of a stack slot. Every store of a slot stores its tag too: the
// collector takes a slot with tag 1 for a reference, so a stale tag keeps
// garbage alive or, worse, makes the collector rewrite an int as if it were
// a moved object's address.
inline std::uint8_t& ko_jvm_slot_tag(KoJvmThread* t, KoJvmCat1ValueUnion* slot)
{
    return *ko_tag(t, slot);
}

// A class whose statics and instances thread t may use: initialised, or
// being initialised by t itself (its <clinit> may use the class, as Java
// allows; other threads wait for the initialisation to end).
inline bool ko_jvm_initialised_for(KoJvmClassRec* c, KoJvmThread* t)
{
    return c->state == KO_JVM_CLASS_INITIALIZED ||
           ((c->state == KO_JVM_CLASS_CLAIMED || c->state == KO_JVM_CLASS_INITIALIZING) && c->init_thread == ko_ref(t));
}

// ---- exception dispatch (kojvm_interp_unwind.cpp)

// Finds the handler of exc thrown at op_pc in the saved frame, leaving frames
// without one (and releasing their monitors). True: the registers are set to
// the handler with exc on its empty operand stack. False: the exception left
// the thread's top frame; it is pending in t with KO_JVM_THREAD_F_TOP_EXCEPTION.
bool ko_jvm_unwind(KoJvmRec* vm, KoJvmThread* t, KoJvmObjectRec* exc, const std::uint8_t* op_pc);

// ---- the wide prefix (kojvm_interp_wide.cpp)

// Runs the instruction behind a wide prefix (pc is at its code) on the frame's
// locals lv and the operand stack top sp; returns the pc of the next one.
const std::uint8_t* ko_jvm_interp_wide(KoJvmThread* t, const std::uint8_t* pc, const std::uint8_t* code,
                                       KoJvmCat1ValueUnion* lv, KoJvmCat1ValueUnion*& sp);

// ---- the end of a slice (kojvm_interp_slice.cpp)

// Runs a collection that was asked for and decides whether the thread goes
// on: -1 for another slice, otherwise the interpreter's result (0: the turn
// is over, 2: the instruction limit is reached).
int ko_jvm_end_slice(KoJvmRec* vm, KoJvmThread* t);

// ---- calls and returns (kojvm_interp_invoke.cpp)

// How a call set-up step ends.
enum KoJvmCallStep {
    KO_JVM_CALL_GO_ON,    // carry on
    KO_JVM_CALL_YIELD,    // the thread waits (a monitor, a native's completion)
    KO_JVM_CALL_EXCEPTION // an exception is pending in t
};

// Resolves a method entry of the pool on first use in class c (linked).
// Null or the exception to throw.
__attribute__((cold)) KoJvmObjectRec* ko_jvm_resolve_method_entry(KoJvmRec* vm, KoJvmClassRec* c, KoJvmConst& e,
                                                                   bool interface_call);
// Resolves a field entry of the pool on first use in class c (linked).
__attribute__((cold)) KoJvmObjectRec* ko_jvm_resolve_field_entry(KoJvmRec* vm, KoJvmClassRec* c, KoJvmConst& e);
// Prints a call for -verbose:calls style tracing.
__attribute__((cold)) void ko_jvm_trace_call(KoJvmRec* vm, KoJvmMethodRec* m);
// Takes the monitor of a synchronized method before its call. YIELD when
// another thread owns it (the call runs again once it is handed over);
// EXCEPTION with *exc set.
KoJvmCallStep ko_jvm_enter_synchronized(KoJvmRec* vm, KoJvmThread* t, KoJvmMethodRec* m,
                                        KoJvmCat1ValueUnion* args, KoJvmObjectRec** exc);
// Calls a native method with its arguments at args (the receiver first
// unless static); t->pc is already behind the invoke. YIELD when the native
// completes later; EXCEPTION when it raised one (cleared from t's flags,
// returned in *exc). On GO_ON the registers in t may name another frame (a
// native that calls into Java).
KoJvmCallStep ko_jvm_call_native(KoJvmRec* vm, KoJvmThread* t, KoJvmMethodRec* m, KoJvmCat1ValueUnion* args,
                                 KoJvmObjectRec** exc);

// Gives back the monitor of a synchronized method whose frame ends (by a
// return or an exception); lv are the frame's locals (the receiver first).
void ko_jvm_release_method_monitor(KoJvmThread* t, KoJvmMethodRec* m, KoJvmCat1ValueUnion* lv);

// ---- array creation (kojvm_interp_alloc.cpp); new and newarray stay in the
// loop, where allocation-heavy code spends its time

// anewarray: n >= 0 references of class c.
KoJvmObjectRec* ko_jvm_interp_new_reference_array(KoJvmRec* vm, KoJvmClassRec* c, std::int32_t n);
// multianewarray of class c with dims lengths on top of t's saved operand
// stack: takes them off (t->sp) and returns the array, or null and *exc.
KoJvmObjectRec* ko_jvm_interp_new_multi_array(KoJvmRec* vm, KoJvmThread* t, KoJvmClassRec* c, int dims,
                                              KoJvmObjectRec** exc);

// ---- fatal texts (kojvm_interp_fatal.cpp)

// A monitor the method holds could not be given back.
[[noreturn]] __attribute__((cold)) void ko_jvm_fatal_unlock();
// A constant or element code the verifier lets through but the interpreter
// does not know.
[[noreturn]] __attribute__((cold)) void ko_jvm_fatal_unreachable(int where);

// Bytes of an array of n elements (of 4 bytes when the class is not known
// yet), for the safe point before its allocation.
inline std::uint32_t ko_jvm_array_bytes(KoJvmRec* vm, KoJvmClassRec* ac, std::int32_t n)
{
    std::uint64_t b = (ac ? ac->instance_size : 28) + std::uint64_t(ac ? ac->element_size : 4) * std::uint32_t(n);
    return b > vm->area_size ? vm->area_size : static_cast<std::uint32_t>(b);
}

// The array class of newarray's element code.
inline KoJvmClassRec* ko_jvm_newarray_class(KoJvmRec* vm, int code)
{
    using namespace kojvm_classfile;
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

// Java's arithmetic where C++ differs (the interpreter, Math.round): float-to-integer conversions saturate
// (NaN gives 0), and comparisons involving NaN give the instruction's own
// answer instead of an unordered result.
inline std::int32_t ko_jvm_f2i(double x)
{
    if (x != x)
        return 0;
    if (x >= 2147483647.0)
        return INT32_MAX;
    if (x <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(x);
}

inline std::int64_t ko_jvm_f2l(double x)
{
    if (x != x)
        return 0;
    if (x >= 9223372036854775807.0)
        return INT64_MAX;
    if (x <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<std::int64_t>(x);
}

// -1, 0 or 1; nan when either operand is NaN (-1 for fcmpl/dcmpl, 1 for
// fcmpg/dcmpg).
inline std::int32_t ko_jvm_fcmp(double a, double b, int nan)
{
    if (a != a || b != b)
        return nan;
    return a < b ? -1 : a > b ? 1 : 0;
}
