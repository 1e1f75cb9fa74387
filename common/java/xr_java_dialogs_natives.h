// Helpers of the add-on classes' natives (dialogs and network): handles of
// native objects kept in Java long fields (read through the field records
// of the classes' records), checked against the objects this process made;
// Java and XrString texts; calls into Java on a thread of their own.
#pragma once

#include "common/container/xr_string.h"
#include "toolkit/javart/javart_natives.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace xr_java {

// Kinds of native objects behind a Java handle.
enum Kind : int {
    KIND_BUSY = 1,
    KIND_COMMAND,
    KIND_DIALOG,
    KIND_EDIT,
    KIND_LIST,
    KIND_MODEL,
    KIND_RENDERER,
    KIND_HTTP,
    KIND_BAG,
    KIND_CHANNEL,
};

// Native objects live until forgotten; a handle that names no live object
// of the kind (0, freed, or a number an add-on wrote) is no handle.
void remember(void* object, Kind kind);
void forget(void* object);
bool is_live(void* object, Kind kind);
// Forgets every live object of the kind and hands them to the caller, who
// frees them (their Java objects are never finalised when the VM ends).
std::vector<void*> take_live(Kind kind);
// take_live, each object deleted as a T (the type it was remembered as).
template <class T>
void free_live(Kind kind)
{
    for (void* object : take_live(kind))
        std::unique_ptr<T>(static_cast<T*>(object)).reset();
}

// The receiver of an instance native (null for a static one).
inline KoJvmObjectRec* receiver(KoJvmCat1ValueUnion* self) { return self ? ko_obj(self[0].ref) : nullptr; }
inline KoJvmObjectRec* arg_object(KoJvmCat1ValueUnion* args, int slot) { return ko_obj(args[slot].ref); }

// An object's handle: its long field nativeHandle (handle, from its
// class's record), 0 for none.
void* get_handle(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* handle);
void set_handle(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* handle, void* value);
// The live native object of the kind behind obj's handle, or null (also
// for a null obj).
void* live_handle(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* handle, Kind kind);
// Argument objects of another class than the native's: the object when it
// is an instance of that class, else null (only forged code passes one).
KoJvmObjectRec* instance_or_null(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmClassRec* clazz);

// A Java string as an XrString (empty for null).
XrString to_xr(KoJvmRec* vm, KoJvmObjectRec* string);
// A new Java string, or null without memory.
KoJvmObjectRec* to_java(KoJvmRec* vm, const XrString& text);

// A new VM thread for a call into Java from native code (obj is kept where
// the collector sees it meanwhile), or null. Start the call with end_call
// as its completion and the thread as its data: the thread goes when the
// call has ended, an exception is logged.
KoJvmThread* new_call_thread(KoJvmRec* vm, KoJvmObjectRec** obj);
void end_call(KoJvmCat1ValueUnion* result, KoJvmObjectRec* exception, void* thread);

} // namespace xr_java
