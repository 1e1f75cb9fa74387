// The interpreter's cold paths: work an instruction hands over to a function
// of its own (call set-up, natives, array creation, exception dispatch,
// first-use resolution, wide, fatal texts), so that the loop in kojvm_interp.cpp
// stays small enough for the compiler to keep its state in registers.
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
#pragma once

#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_classfile.h"

#include <cstdint>

// The frame slots above the locals (caller frame, return pc, method).
const int kKoJvmFrameHeader = 3;

// Instructions of one slice: the interpreter looks at collections asked for,
// instruction limits, time slices and other threads only between slices.
const int kKoJvmSlice = 100;

// The tag byte of a stack slot. Every store of a slot stores its tag too: the
// collector takes a slot with tag 1 for a reference, so a stale tag keeps
// garbage alive or, worse, makes the collector rewrite an int as if it were
// a moved object's address.
inline std::uint8_t& ko_jvm_slot_tag(KoJvmThread* t, KoJvmCat1ValueUnion* slot)
{
    return t->tag_base[slot - t->stack_base];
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

// A class that must be usable was left erroneous.
[[noreturn]] __attribute__((cold)) void ko_jvm_fatal_erroneous_class(std::uint8_t op);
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
