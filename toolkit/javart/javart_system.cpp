// Natives of java/lang/System, Runtime, Thread and StackTraceElement, and of
// the VM's own class org/kotools/kojvm/KoJvm.
#include "toolkit/javart/javart_natives.h"
#include "toolkit/javart/javart_lang.h"
#include "toolkit/jvm/kojvm_class.h"

#include "lib/io/kofs.h"
#include "lib/unicode/kounicode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

#define U KO_UNUSED_NATIVE_ARGS

KoJvmObjectRec* obj(const KoJvmCat1ValueUnion* p) { return ko_obj(p->ref); }

// ---- java/lang/System and Runtime -------------------------------------------------------

// System.in/out/err are final in Java: setIn, setOut and setErr change them
// here, underneath the language. A null stream raises NullPointerException.
void set_system_stream(KoJvmRec* vm, KoJvmClassRec* system, const char* name, const char* desc,
                       KoJvmObjectRec* value, KoJvmCompletion complete, KoJvmThread* thread)
{
    KoJvmFieldRec* f = ko_jvm_find_field(vm, system, name, desc);
    if (!f) {
        ko_ret_throw(vm, complete, thread, "java/lang/InternalError");
    } else if (!value) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
    } else {
        ko_jvm_set_ref_field(vm, nullptr, f, value);
        ko_ret_void(complete, thread);
    }
}
KO_NATIVE(ko_jvm_java_lang_System_setIn) { U; set_system_stream(vm, clazz, "in", "Ljava/io/InputStream;", obj(args), complete, thread); }
KO_NATIVE(ko_jvm_java_lang_System_setOut) { U; set_system_stream(vm, clazz, "out", "Ljava/io/PrintStream;", obj(args), complete, thread); }
KO_NATIVE(ko_jvm_java_lang_System_setErr) { U; set_system_stream(vm, clazz, "err", "Ljava/io/PrintStream;", obj(args), complete, thread); }
// Wall-clock milliseconds; the toolkit's clock counts microseconds.
KO_NATIVE(ko_jvm_java_lang_System_currentTimeMillis) { U; ko_ret_long(complete, thread, ko_time_now() / 1000); }
KO_NATIVE(ko_jvm_java_lang_System_arraycopy)
{
    U;
    KoJvmObjectRec* src = obj(args);
    KoJvmObjectRec* dst = obj(args + 2);
    std::int32_t sp = args[1].i, dp = args[3].i, n = args[4].i;
    if (!src || !dst) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    KoJvmClassRec* sc = ko_jvm_class(src);
    KoJvmClassRec* dc = ko_jvm_class(dst);
    if (!(sc->vm_flags & KO_JVM_CLASS_F_ARRAY) || !(dc->vm_flags & KO_JVM_CLASS_F_ARRAY) ||
        ((sc->vm_flags | dc->vm_flags) & KO_JVM_CLASS_F_PRIMITIVE && sc != dc)) {
        ko_ret_throw(vm, complete, thread, "java/lang/ArrayStoreException");
        return;
    }
    if (n < 0 || sp < 0 || dp < 0 || std::int64_t(sp) + n > ko_jvm_length(src) || std::int64_t(dp) + n > ko_jvm_length(dst)) {
        ko_ret_throw(vm, complete, thread, "java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    // Reference arrays of different classes: each element is checked against
    // the target's element class and stored through the write barrier; the
    // elements before a failing one stay copied, as Java specifies. Arrays
    // of one class are copied at once (memmove: src and dst may be the same
    // array, overlapping).
    std::size_t es = sc->element_size;
    if (!(sc->vm_flags & KO_JVM_CLASS_F_PRIMITIVE) && sc != dc) {
        KoJvmClassRec* de = ko_cls(dc->element_class);
        KoRef* s = reinterpret_cast<KoRef*>(ko_jvm_elements(src));
        KoRef* d = reinterpret_cast<KoRef*>(ko_jvm_elements(dst));
        for (std::int32_t i = 0; i < n; ++i) {
            KoJvmObjectRec* v = ko_obj(s[sp + i]);
            if (v && de && !ko_jvm_is_assignable(vm, de, ko_jvm_class(v))) {
                ko_ret_throw(vm, complete, thread, "java/lang/ArrayStoreException");
                return;
            }
            ko_jvm_store_ref(vm, dst, d + dp + i, v);
        }
    } else {
        std::memmove(ko_jvm_elements(dst) + es * std::size_t(dp), ko_jvm_elements(src) + es * std::size_t(sp), es * std::size_t(n));
        if (!(sc->vm_flags & KO_JVM_CLASS_F_PRIMITIVE) && dst->generation > 0) {
            // References copied into an older array are remembered like stores.
            KoRef* d = reinterpret_cast<KoRef*>(ko_jvm_elements(dst));
            for (std::int32_t i = 0; i < n; ++i)
                if (KoJvmObjectRec* v = ko_obj(d[dp + i]))
                    ko_jvm_remember(vm, dst, v);
        }
    }
    ko_ret_void(complete, thread);
}
KO_NATIVE(ko_jvm_java_lang_System_identityHashCode) { U; ko_ret_int(complete, thread, ko_jvm_identity_hash(vm, obj(args))); }
// A fixed table of properties, the key compared character by character
// (lengths equal); any other key answers null.
KO_NATIVE(ko_jvm_java_lang_System_getProperty__Ljava_lang_String_2Ljava_lang_String_2)
{
    U;
    KoJvmObjectRec* key = obj(args);
    if (!key) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    static const char* const props[][2] = {{"file.separator", "/"}, {"path.separator", ":"}, {"line.separator", "\n"},
                                           {"os.name", "Unix"},       {"java.ext.dirs", ""}};
    const std::uint16_t* chars = ko_jvm_string_chars(vm, key);
    const std::size_t n = static_cast<std::size_t>(ko_jvm_string_length(vm, key));
    for (const auto& p : props)
        if (std::strlen(p[0]) == n && std::equal(chars, chars + n, p[0])) {
            ko_ret_string(vm, complete, thread, p[1]);
            return;
        }
    ko_ret_ref(complete, thread, nullptr);
}
// A new Runtime per call, where Java keeps one: it holds no state.
KO_NATIVE(ko_jvm_java_lang_Runtime_getRuntime)
{
    U;
    KoJvmObjectRec* r = ko_jvm_new_object(vm, clazz);
    if (!r)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, r);
}
KO_NATIVE(ko_jvm_java_lang_Runtime_availableProcessors) { U; ko_ret_int(complete, thread, 1); }
// Ends the process at once: no finalisers, no shutdown of other threads. The
// Java and C streams are flushed first, so no output is lost.
KO_NATIVE(ko_jvm_java_lang_Runtime_exit)
{
    U;
    KoHandle* out = vm->std_out ? vm->std_out : ko_stdout();
    ko_handle_flush(out);
    ko_handle_flush(ko_stderr());
    std::fflush(nullptr);
    std::_Exit(args[0].i);
}
// freeMemory: the free bytes of all generations; totalMemory (and
// maxMemory): the generations' areas together.
KO_NATIVE(ko_jvm_java_lang_Runtime_freeMemory)
{
    U;
    std::int64_t free = 0;
    for (std::uint32_t g = 0; g < vm->generation_count; ++g)
        free += vm->gens[g].free;
    ko_ret_long(complete, thread, free);
}
KO_NATIVE(Runtime_totalMemory)
{
    U;
    ko_ret_long(complete, thread, std::int64_t(vm->generation_count) * vm->area_size);
}
// Collects every generation, the last one first. The interpreter saved its
// state before the call and this native holds no object, so objects may
// move here.
KO_NATIVE(ko_jvm_java_lang_Runtime_gc)
{
    U;
    for (std::uint32_t g = vm->generation_count; g-- > 0;)
        ko_jvm_collect(vm, g, 0);
    ko_ret_void(complete, thread);
}
KO_NATIVE(ko_jvm_java_lang_Runtime_traceMethodCalls) { U; vm->trace_calls = args[0].i != 0; ko_ret_void(complete, thread); }

// ---- java/lang/Thread ----------------------------------------------------------------

KO_NATIVE(ko_jvm_java_lang_Thread_currentThread) { U; ko_ret_ref(complete, thread, ko_jvm_thread_object(thread)); }
// Nothing to do: the interpreter switches threads at the end of each slice.
KO_NATIVE(ko_jvm_java_lang_Thread_yield) { U; ko_ret_void(complete, thread); }
// Suspends the thread: the native completes from the timer when it expires
// (at once for millis <= 0). Without the embedding's timer hook there is no
// sleeping: InterruptedException "sleep not supported".
KO_NATIVE(ko_jvm_java_lang_Thread_sleep__JV)
{
    U;
    if (!vm->params.timer) {
        ko_ret_throw(vm, complete, thread, "java/lang/InterruptedException", "sleep not supported");
        return;
    }
    ko_jvm_thread_sleep(thread, ko_arg_long(args));
}
// A thread object whose nativePtr is set was started before (it stays set
// once the thread ended). The new thread gets the object's stackSize as its
// stack budget (0: the VM's default) and the object's flags added to its own.
KO_NATIVE(ko_jvm_java_lang_Thread_start)
{
    U;
    KoJvmObjectRec* o = obj(self);
    if (ko_jvm_get_field_pointer(vm, o, vm->f_thread_native)) {
        ko_ret_throw(vm, complete, thread, "java/lang/IllegalThreadStateException");
        return;
    }
    const auto* fields = static_cast<const KoJavartThreadFields*>(data);
    const std::int64_t stack = ko_jvm_get_long_field(vm, o, fields->stack_size);
    const std::uint32_t flags = static_cast<std::uint32_t>(ko_jvm_get_int_field(vm, o, fields->flags));
    if (!ko_jvm_start_thread_object(vm, thread, o, static_cast<std::uint32_t>(stack > 0 && stack < 0x7FFFFFFF ? stack : 0),
                                    flags)) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    ko_ret_void(complete, thread);
}
// Every thread runs at the one priority, 5: setPriority changes nothing.
KO_NATIVE(ko_jvm_java_lang_Thread_setPriority) { U; ko_ret_void(complete, thread); }
KO_NATIVE(ko_jvm_java_lang_Thread_getPriority) { U; ko_ret_int(complete, thread, 5); }
KO_NATIVE(ko_jvm_java_lang_Thread_activeCount) { U; ko_ret_int(complete, thread, ko_jvm_live_threads(vm)); }
KO_NATIVE(ko_jvm_java_lang_Thread_getThreadGroup) { U; ko_ret_ref(complete, thread, ko_obj(vm->thread_group)); }

// ---- java/lang/StackTraceElement: one frame of a raw stack trace ----------------------

// The class and method of the element's frame (the field raw, its handle
// the class's native data); false when they are unknown.
bool stack_element(KoJvmRec* vm, KoJvmCat1ValueUnion* self, void* data, KoJvmClassRec** c, KoJvmMethodRec** m,
                   std::int64_t* raw)
{
    *raw = ko_jvm_get_long_field(vm, obj(self), static_cast<KoJvmFieldRec*>(data));
    *c = ko_jvm_decode_stack_element(vm, *raw, m);
    return *c != nullptr;
}
KO_NATIVE(ko_jvm_java_lang_StackTraceElement_getFileName)
{
    U;
    KoJvmClassRec* c;
    KoJvmMethodRec* m;
    std::int64_t raw;
    KoJvmSymbol* file = stack_element(vm, self, data, &c, &m, &raw) ? ko_sym(c->source_file) : nullptr;
    KoJvmObjectRec* r = file ? ko_jvm_new_string_utf8(vm, ko_sym_bytes(file), ko_sym_len(file)) : nullptr;
    if (file && !r)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, r);
}
// The line-number table's pairs are passed in order while their start lies
// below the frame's offset; the line of the last one passed, -1 when none
// was (or the frame is unknown).
KO_NATIVE(ko_jvm_java_lang_StackTraceElement_getLineNumber)
{
    U;
    KoJvmClassRec* c;
    KoJvmMethodRec* m;
    std::int64_t raw;
    std::int32_t line = -1;
    const std::int32_t pc = stack_element(vm, self, data, &c, &m, &raw) ? ko_jvm_stack_element_pc(vm, raw) : -1;
    if (pc >= 0) {
        const KoJvmLineEntry* lines = ko_ptr<const KoJvmLineEntry>(m->lines);
        for (std::uint16_t i = 0; lines && i < m->line_count && lines[i].start_pc < pc; ++i)
            line = lines[i].line;
    }
    ko_ret_int(complete, thread, line);
}
// The names of the frame's class (dotted) and method; InternalError when
// the frame's method is unknown.
KO_NATIVE(ko_jvm_java_lang_StackTraceElement_getClassName)
{
    U;
    KoJvmClassRec* c;
    KoJvmMethodRec* m;
    std::int64_t raw;
    if (!stack_element(vm, self, data, &c, &m, &raw)) {
        ko_ret_throw(vm, complete, thread, "java/lang/InternalError");
        return;
    }
    KoJvmObjectRec* r = ko_jvm_class_name_string(vm, c);
    if (!r)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, r);
}
KO_NATIVE(ko_jvm_java_lang_StackTraceElement_getMethodName)
{
    U;
    KoJvmClassRec* c;
    KoJvmMethodRec* m;
    std::int64_t raw;
    if (!stack_element(vm, self, data, &c, &m, &raw)) {
        ko_ret_throw(vm, complete, thread, "java/lang/InternalError");
        return;
    }
    KoJvmSymbol* n = ko_sym(m->name);
    KoJvmObjectRec* r = ko_jvm_new_string_utf8(vm, ko_sym_bytes(n), ko_sym_len(n));
    if (!r)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, r);
}

KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvm_setDebugGC) { U; vm->gc_debug = args[0].i != 0; ko_ret_void(complete, thread); }
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvm_getGCCount) { U; ko_ret_int(complete, thread, static_cast<std::int32_t>(ko_jvm_gc_count(vm))); }
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvm_dumpGCStats) { U; ko_jvm_print_gc_statistics(vm); ko_ret_void(complete, thread); }
// The raw stack trace of a started thread.
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvm_systemStackTrace)
{
    U;
    KoJvmThread* t = ko_jvm_thread_of_object(vm, obj(args));
    if (!t) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    KoJvmObjectRec* a = ko_jvm_raw_stack_trace(vm, t);
    if (!a)
        complete(nullptr, vm->oom, thread);
    else
        ko_ret_ref(complete, thread, a);
}
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvm_isShuttingDown) { U; ko_ret_int(complete, thread, vm->exit_requested ? 1 : 0); }
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvm_getObjectToFinalize) { U; ko_ret_ref(complete, thread, ko_jvm_next_finalizable(vm)); }
// Returns at once when objects wait for their finalisers; otherwise the
// thread waits until the collector queues some.
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvm_waitObjectsToFinalize)
{
    U;
    if (ko_jvm_has_finalizable(vm)) {
        ko_ret_void(complete, thread);
        return;
    }
    thread->flags |= KO_JVM_THREAD_F_FINALIZER_WAIT;
}
// Characters above U+00FF become '?', as ISO-8859-1 writers replace them.
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvm_convertToLatin1)
{
    U;
    KoJvmObjectRec* chars = obj(args);
    std::int32_t off = args[1].i;
    KoJvmObjectRec* bytes = obj(args + 2);
    std::int32_t n = args[3].i;
    if (!chars || !bytes) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    if (off < 0 || n < 0 || std::int64_t(off) + n > ko_jvm_length(chars) || std::uint32_t(n) > ko_jvm_length(bytes)) {
        ko_ret_throw(vm, complete, thread, "java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    const std::uint16_t* c = ko_jvm_char_array_data(vm, chars);
    std::int8_t* b = ko_jvm_byte_array_data(vm, bytes);
    for (std::int32_t i = 0; i < n; ++i)
        b[i] = static_cast<std::int8_t>(c[off + i] < 256 ? c[off + i] : '?');
    ko_ret_void(complete, thread);
}
void load_class_done(KoJvmClassRec* c, KoJvmObjectRec* e, void* data)
{
    KoJvmThread* t = static_cast<KoJvmThread*>(data);
    KoJvmRec* vm = t->vm;
    if (!c) {
        ko_jvm_native_complete(nullptr, ko_jvm_throw_by_name(vm, t, "java/lang/ClassNotFoundException", nullptr), t);
        return;
    }
    (void)e;
    KoJvmObjectRec* o = ko_jvm_class_object(vm, c);
    KoJvmCat1ValueUnion r[1];
    r[0].ref = ko_ref(o);
    ko_jvm_native_complete(o ? r : nullptr, o ? nullptr : vm->oom, t);
}
// The class of a dotted or slashed name, loaded (not initialised) through the
// VM's class loader.
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvm_loadClass)
{
    U;
    KoJvmObjectRec* name = obj(args);
    if (!name) {
        ko_ret_throw(vm, complete, thread, "java/lang/NullPointerException");
        return;
    }
    std::size_t n = 0;
    char* utf = ko_jvm_string_to_modified_utf8(vm, name, &n);
    if (!utf) {
        complete(nullptr, vm->oom, thread);
        return;
    }
    // Dots become slashes before the last six characters only; a shorter
    // name is taken as it is.
    for (std::size_t i = 0; n > 6 && i < n - 6; ++i)
        if (utf[i] == '.')
            utf[i] = '/';
    if (!n) {
        ko_free(utf);
        ko_ret_throw(vm, complete, thread, "java/lang/ClassNotFoundException");
        return;
    }
    ko_jvm_load_class_async(thread, utf, n, false, load_class_done, thread);
    ko_free(utf);
}
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvm_traceInstructions) { U; vm->trace_instructions = args[0].i != 0; ko_ret_void(complete, thread); }
KO_NATIVE(ko_jvm_org_kotools_kojvm_KoJvm_time) { U; ko_ret_int(complete, thread, static_cast<std::int32_t>(ko_time_now() / 1000000)); }
KO_NATIVE(KoJvm_void) { U; ko_ret_void(complete, thread); }

#undef U

} // namespace

KO_NATIVE(KoJvm_zero)
{
    KO_UNUSED_NATIVE_ARGS;
    ko_ret_int(complete, thread, 0);
}

// Native tables, in class-file order of each class's native methods.
#define X ko_jvm_unprovided_native
KO_NATIVE_AS(ko_jvm_java_lang_Runtime_totalMemory, Runtime_totalMemory)
KO_NATIVE_AS(ko_jvm_java_lang_Runtime_maxMemory, Runtime_totalMemory)
const KoJvmNative kRuntime[8] = {
    ko_jvm_java_lang_Runtime_getRuntime,
    ko_jvm_java_lang_Runtime_availableProcessors,
    ko_jvm_java_lang_Runtime_exit,
    ko_jvm_java_lang_Runtime_freeMemory,
    ko_jvm_java_lang_Runtime_totalMemory,
    ko_jvm_java_lang_Runtime_maxMemory,
    ko_jvm_java_lang_Runtime_gc,
    ko_jvm_java_lang_Runtime_traceMethodCalls,
};

const KoJvmNative kSystem[7] = {
    ko_jvm_java_lang_System_setIn,
    ko_jvm_java_lang_System_setOut,
    ko_jvm_java_lang_System_setErr,
    ko_jvm_java_lang_System_currentTimeMillis,
    ko_jvm_java_lang_System_arraycopy,
    ko_jvm_java_lang_System_identityHashCode,
    ko_jvm_java_lang_System_getProperty__Ljava_lang_String_2Ljava_lang_String_2,
};

// Not provided: countStackFrames, dumpStack.
const KoJvmNative kThread[10] = {
    ko_jvm_java_lang_Thread_currentThread,
    ko_jvm_java_lang_Thread_yield,
    ko_jvm_java_lang_Thread_sleep__JV,
    ko_jvm_java_lang_Thread_start,
    ko_jvm_java_lang_Thread_setPriority,
    ko_jvm_java_lang_Thread_getPriority,
    ko_jvm_java_lang_Thread_activeCount,
    ko_jvm_java_lang_Thread_getThreadGroup,
    X,
    X,
};

const KoJvmNative kStackTraceElement[4] = {
    ko_jvm_java_lang_StackTraceElement_getFileName,
    ko_jvm_java_lang_StackTraceElement_getLineNumber,
    ko_jvm_java_lang_StackTraceElement_getClassName,
    ko_jvm_java_lang_StackTraceElement_getMethodName,
};

// debug(...), dumpHeap and dumpObject do nothing.
KO_NATIVE_AS(ko_jvm_org_kotools_kojvm_KoJvm_debug__Ljava_lang_String_2V, KoJvm_void)
KO_NATIVE_AS(ko_jvm_org_kotools_kojvm_KoJvm_debug__IV, KoJvm_void)
KO_NATIVE_AS(ko_jvm_org_kotools_kojvm_KoJvm_debug__JV, KoJvm_void)
KO_NATIVE_AS(ko_jvm_org_kotools_kojvm_KoJvm_dumpHeap, KoJvm_void)
KO_NATIVE_AS(ko_jvm_org_kotools_kojvm_KoJvm_dumpObject, KoJvm_void)
const KoJvmNative kKoJvm[16] = {
    ko_jvm_org_kotools_kojvm_KoJvm_debug__Ljava_lang_String_2V,
    ko_jvm_org_kotools_kojvm_KoJvm_debug__IV,
    ko_jvm_org_kotools_kojvm_KoJvm_debug__JV,
    ko_jvm_org_kotools_kojvm_KoJvm_time,
    ko_jvm_org_kotools_kojvm_KoJvm_convertToLatin1,
    ko_jvm_org_kotools_kojvm_KoJvm_setDebugGC,
    ko_jvm_org_kotools_kojvm_KoJvm_getGCCount,
    ko_jvm_org_kotools_kojvm_KoJvm_dumpGCStats,
    ko_jvm_org_kotools_kojvm_KoJvm_dumpHeap,
    ko_jvm_org_kotools_kojvm_KoJvm_dumpObject,
    ko_jvm_org_kotools_kojvm_KoJvm_traceInstructions,
    ko_jvm_org_kotools_kojvm_KoJvm_systemStackTrace,
    ko_jvm_org_kotools_kojvm_KoJvm_isShuttingDown,
    ko_jvm_org_kotools_kojvm_KoJvm_getObjectToFinalize,
    ko_jvm_org_kotools_kojvm_KoJvm_waitObjectsToFinalize,
    ko_jvm_org_kotools_kojvm_KoJvm_loadClass,
};
#undef X
