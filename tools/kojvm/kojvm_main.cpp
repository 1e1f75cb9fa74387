// kojvm -cp DIR|JAR[:...] Main [args]: runs a main class on the embedded VM.
#include "toolkit/javart/javart_app.h"
#include "toolkit/javart/javart_lang.h"
#include "toolkit/javart/javart_natives.h"
#include "toolkit/jvm/kojvm_zip.h"

#include "lib/io/kofs.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// A one-shot timer, due at an absolute time in microseconds on the clock of ko_time_now.
struct Timer {
    std::int64_t due_us;
    KoJvmTimerFn fn;
    void* data;
};
std::vector<Timer> g_timers;

// The callback given to the VM for delayed wake-ups. The list is left unsorted; run_until searches
// it for the earliest entry.
void add_timer(std::int64_t delay_us, KoJvmTimerFn fn, void* data)
{
    g_timers.push_back({ko_time_now() + delay_us, fn, data});
}

// Built-in classes that start-up leaves undefined come from the embedded set,
// everything else from the class path.
void loader(const char* path, std::size_t length, KoJvmLoaderCompletion completion, void* data, void* cp)
{
    // The class name is the path without its last six characters, so a/B.class is looked up as
    // a/B. The class path loader below still gets the full path.
    std::string name(path, length);
    if (name.size() > 6)
        name.resize(name.size() - 6);
    for (int i = 0; i < ko_jvm_embedded_class_count; ++i) {
        if (name == ko_jvm_embedded_classes[i].name) {
            completion(const_cast<unsigned char*>(ko_jvm_embedded_bytes(ko_jvm_embedded_classes[i])),
                       ko_jvm_embedded_classes[i].length, 1, data);
            return;
        }
    }
    ko_jvm_class_path_load(path, length, completion, data, cp);
}

// Filled in by a completion callback and polled by run_until. The status means something once done
// is set.
struct MainState {
    bool done;
    int status;
};

void streams_done(int ok, void* data)
{
    static_cast<MainState*>(data)->status = ok ? 0 : 1;
    static_cast<MainState*>(data)->done = true;
}

void print_exception(KoJvmRec* vm, KoJvmObjectRec* e)
{
    KoJvmSymbol* n = ko_jvm_class_name(ko_jvm_class(e));
    std::string name(ko_sym_bytes(n), ko_sym_len(n));
    // Class names carry slashes inside the VM; the message shows java.lang.Error in the usual
    // dotted form.
    for (char& c : name)
        if (c == '/')
            c = '.';
    char* msg = ko_jvm_exception_message(vm, e);
    std::fprintf(stderr, "Exception in thread \"main\" %s%s%s\n", name.c_str(), msg ? ": " : "", msg ? msg : "");
    ko_jvm_free_utf8(msg);
}

// main_done is not passed the VM but needs it to print an exception, so main stores it here before
// any code is invoked.
KoJvmRec* g_vm;
void main_done(KoJvmCat1ValueUnion*, KoJvmObjectRec* e, void* data)
{
    MainState* s = static_cast<MainState*>(data);
    s->done = true;
    s->status = 0;
    if (e) {
        // Flushed first so that what the program printed appears ahead of the exception on a
        // shared terminal.
        KoHandle* out = ko_stdout();
        ko_handle_flush(out);
        print_exception(g_vm, e);
        s->status = 1;
    }
}

// Alternates between running the VM and firing the earliest timer. It returns when the state is
// done and, with all_threads, no thread is live, or when no timer is left. In that second case
// done may still be false, so callers have to check it.
void run_until(KoJvmRec* vm, MainState* state, bool all_threads)
{
    for (;;) {
        ko_jvm_run(vm);
        if (state->done && (!all_threads || ko_jvm_live_threads(vm) == 0))
            return;
        if (g_timers.empty())
            return; // nothing can wake a thread any more
        std::size_t first = 0;
        // The strict comparison lets the timer that was added first win among those due at the
        // same time.
        for (std::size_t i = 1; i < g_timers.size(); ++i)
            if (g_timers[i].due_us < g_timers[first].due_us)
                first = i;
        std::int64_t wait = g_timers[first].due_us - ko_time_now();
        // An overdue timer fires without a sleep.
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
        // Copied and erased before the call, because the callback may add a timer and so move the
        // elements of g_timers.
        Timer t = g_timers[first];
        g_timers.erase(g_timers.begin() + std::ptrdiff_t(first));
        t.fn(1, t.data);
    }
}

int usage()
{
    std::fprintf(stderr, "usage: kojvm [-cp CLASSPATH] [-Xmx<KB>k|-Xmx<MB>m|-Xmx<GB>g] [-Xgc:stress] [-Xgc:report] [-Xgc:pauses] [-verbose] "
                         "MainClass [args...]\n");
    return 2;
}

// What the options before the main class ask for.
struct Options {
    std::string cp = ".";
    std::uint32_t heap_bytes = 1024u << 20;
    std::uint32_t options = 0;
    bool pauses = false;
    bool verbose = false;
};

// Reads the options from argv[i] on, leaving i at the first argument that is
// not one; false on an option it does not know.
bool parse_options(int argc, char** argv, Options& o, int& i)
{
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string a = argv[i];
        // A -cp without a value behind it matches no branch and ends in the refusal at the bottom.
        if ((a == "-cp" || a == "-classpath") && i + 1 < argc) {
            o.cp = argv[++i];
        } else if (a.rfind("-Xmx", 0) == 0) {
            // A number of kilobytes (k), megabytes (m, or no letter) or
            // gigabytes (g): at least 64 KB, at most 3000 MB.
            char* end = nullptr;
            const long n = std::strtol(a.c_str() + 4, &end, 10);
            const std::string unit = end;
            const int shift = unit == "k" ? 10 : unit == "m" || unit.empty() ? 20 : unit == "g" ? 30 : -1;
            // The number is compared with the limit shifted down, before it is shifted up, so the
            // shift cannot overflow. With g the limit is 3000 MB cut down to 2, so 2g passes and
            // 3g is refused; 512m gives 536870912 bytes.
            if (end == a.c_str() + 4 || shift < 0 || n < 1 || static_cast<unsigned long>(n) > (3000ul << 20) >> shift)
                return false;
            const unsigned long long bytes = static_cast<unsigned long long>(n) << shift;
            // Catches what is too small, such as 63k; the upper bound also makes the result fit 32
            // bits.
            if (bytes < (64u << 10) || bytes > (3000ull << 20))
                return false;
            o.heap_bytes = static_cast<std::uint32_t>(bytes);
        } else if (a == "-Xgc:stress") {
            o.options |= 0x10000; // collect at every safe point that allocates
        } else if (a == "-Xgc:pauses") {
            o.pauses = true;
        } else if (a == "-Xgc:report") {
            o.options |= 0x100;
        } else if (a == "-verbose") {
            o.verbose = true;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    int i = 1;
    if (!parse_options(argc, argv, o, i))
        return usage();
    const char* env = std::getenv("KOJVM_CLASSPATH");
    if (i >= argc)
        return usage();
    // Appended behind the -cp entries, or behind the default directory.
    if (env && *env)
        o.cp += std::string(":") + env;
#ifdef KOJVM_RT_JAR
    o.cp += ":" KOJVM_RT_JAR;
#endif
    std::string main_class = argv[i++];
    for (char& c : main_class)
        if (c == '.')
            c = '/';

    KoJvmParams params{};
    params.loader = o.verbose ? [](const char* p, std::size_t n, KoJvmLoaderCompletion c, void* d, void* x) {
        ko_jvm_class_path_load_verbose(p, n, c, d, x);
    } : loader;
    // Points into the text of o.cp, so o.cp must not change from here on; o itself lives until
    // after the VM is destroyed.
    params.loader_data = const_cast<char*>(o.cp.c_str());
    // Three generations and a to-space share the heap; generation 0 takes a quarter.
    params.heap_size = o.heap_bytes;
    params.options = o.options;
    params.stack_size = 256 * 1024;
    params.timer = add_timer;
    KoJvmRec* vm = ko_jvm_create(&params);
    // The steps run from left to right and stop at the first that fails.
    if (!vm || !ko_jvm_define_system_classes(vm) || !ko_jvm_init_reflection(vm) ||
        !ko_jvm_define_application_classes(vm) || !ko_jvm_define_ui_classes(vm)) {
        std::fprintf(stderr, "kojvm: cannot start the virtual machine\n");
        return 1;
    }
    g_vm = vm;
    if (o.pauses)
        ko_jvm_record_pauses(vm);
    KoJvmThread* t = ko_jvm_new_thread(vm, 0);
    if (!t) {
        std::fprintf(stderr, "kojvm: cannot create the main thread\n");
        return 1;
    }
    KoJvmObjectRec* tobj = ko_jvm_thread_object(t);
    if (KoJvmFieldRec* f = ko_jvm_find_field(vm, ko_jvm_class(tobj), "name", "Ljava/lang/String;"))
        ko_jvm_set_ref_field(vm, tobj, f, ko_jvm_new_string_utf8(vm, "main", 4));
    MainState streams{false, 0};
    // Completes through streams_done, so the VM has to run for it. The loop waits for this state
    // alone, not for other threads.
    ko_jvm_init_system_streams(vm, t, ko_stdin(), ko_stdout(), ko_stderr(), streams_done, &streams);
    run_until(vm, &streams, false);
    // Covers both a set-up that failed and one that ran out of things to wait for.
    if (!streams.done || streams.status) {
        std::fprintf(stderr, "kojvm: cannot set up the system streams\n");
        return 1;
    }
    if (!ko_jvm_start_finalizer(vm)) {
        std::fprintf(stderr, "kojvm: cannot start the finaliser thread\n");
        return 1;
    }
    KoJvmClassRec* string_class = ko_jvm_find_class(vm, "java/lang/String", 16);
    // i already stands behind the main class, so argc - i counts the program's own arguments: for
    // kojvm -cp x Main a b it is 6 - 4 = 2.
    KoJvmObjectRec* jargs = ko_jvm_alloc_object_array(vm, string_class, argc - i);
    if (!jargs) {
        std::fprintf(stderr, "kojvm: out of memory\n");
        return 1;
    }
    for (int k = 0; i + k < argc; ++k)
        ko_jvm_set_array_ref(vm, jargs, k, ko_jvm_new_string_utf8(vm, argv[i + k], std::strlen(argv[i + k])));
    MainState state{false, 0};
    // Only starts main; main_done records the outcome in state, which must stay in scope until the
    // loop below returns. That loop also waits for other live threads, as a Java launcher does.
    ko_jvm_invoke_static_async(t, 0, main_class.c_str(), 0, "main", 0, "([Ljava/lang/String;)V", 0, nullptr, main_done,
                               &state, jargs);
    run_until(vm, &state, true);
    ko_handle_flush(ko_stdout());
    ko_handle_flush(ko_stderr());
    // state.status starts at 0, so a main thread that did not finish is turned into a failure
    // here.
    int status = state.done ? state.status : 1;
    if (!state.done)
        std::fprintf(stderr, "kojvm: the main thread did not finish (deadlock)\n");
    if (o.pauses) {
        std::uint32_t n, max_us, p99_us;
        ko_jvm_pause_summary(vm, &n, &max_us, &p99_us);
        std::fprintf(stderr, "kojvm: %u collections, pause max %u us, p99 %u us\n", n, max_us, p99_us);
    }
    ko_jvm_destroy(vm);
    return status;
}
