// The add-on classes' natives called from Java loops (programs/BenchNatives):
// a property bag's getInt, a map object's setColor and GPSLocation's
// fillLocationInfo, 100,000 calls a run. The counter per_call is the time
// of one call with the loop around it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/java/xr_java.h"
#include "common/java/xr_java_map.h"
#include "common/java/xr_java_natives.h"
#include "common/java/xr_java_net.h"
#include "common/java/xr_java_vm.h"
#include "toolkit/javart/javart_app.h"
#include "toolkit/javart/javart_lang.h"
#include "toolkit/javart/javart_natives.h"

namespace {

// Each benchmark builds its own VM, makes a short trial run, then times whole runs of one static
// Java method picked by name. The VM pulls in classes through a loader callback, and run turns an
// asynchronous invocation into a plain success or failure. Thread creation and teardown fall
// inside the timed part, spread over the many calls of a run. A failed setup or a throwing loop
// marks the benchmark as skipped with an error.
constexpr int kCalls = 100000;

// A VM with the built-in classes, the map, navigator and network natives
// bound and the benchmark's classes on its class path.
class BenchVm {
public:
    BenchVm() : java(nullptr)
    {
        // The natives are bound once per process, by the first BenchVm; later ones reuse that
        // result.
        static const bool bound = xr_java_bind_navigator() && xr_java_bind_map() && xr_java_bind_net(XrJavaNetEnv());
        KoJvmParams p{};
        p.loader = &BenchVm::load;
        p.loader_data = this;
        p.heap_size = 16u << 20;
        p.user_data = &java;
        vm = ko_jvm_create(&p);
        // The chain stops at the first failing step, and ok then keeps run from being tried.
        ok = bound && vm && ko_jvm_define_system_classes(vm) && ko_jvm_init_reflection(vm) &&
             ko_jvm_define_stream_classes(vm) && ko_jvm_define_application_classes(vm) &&
             ko_jvm_define_ui_classes(vm) && ko_jvm_start_finalizer(vm);
    }
    ~BenchVm()
    {
        // Must come before the VM is destroyed; the class bytes in the map go last, after this
        // body.
        xr_java_release_natives();
        if (vm)
            ko_jvm_destroy(vm);
    }
    // The VM holds the addresses of this object and of its java member, so a copy would share them
    // and destroy the VM twice.
    BenchVm(const BenchVm&) = delete;
    BenchVm& operator=(const BenchVm&) = delete;

    // BenchNatives.<method>(n) on a thread of its own; false when it threw
    // or did not end.
    bool run(const char* method, int n)
    {
        KoJvmThread* t = ko_jvm_new_thread(vm, 0);
        if (!t)
            return false;
        // The callback writes to these locals through r, so done stays false if ko_jvm_run returns
        // before the method has ended.
        bool done = false, threw = false;
        struct Result {
            bool* done;
            bool* threw;
        } r{&done, &threw};
        ko_jvm_invoke_static_async(
            t, 0, "BenchNatives", 0, method, 0, "(I)I", 0, nullptr,
            [](KoJvmCat1ValueUnion*, KoJvmObjectRec* e, void* data) {
                auto* res = static_cast<Result*>(data);
                *res->done = true;
                *res->threw = e != nullptr;
            },
            &r, n);
        ko_jvm_run(vm);
        ko_jvm_destroy_thread(t);
        return done && !threw;
    }

    XrJava java;
    KoJvmRec* vm = nullptr;
    bool ok = false;

private:
    static void load(const char* path, std::size_t length, KoJvmLoaderCompletion completion, void* data, void* self)
    {
        auto* b = static_cast<BenchVm*>(self);
        // Drops the six characters of ".class": "BenchNatives.class", length 18, gives
        // "BenchNatives".
        std::string name(path, length - 6);
        // Embedded classes win over a file of the same name.
        for (int i = 0; i < ko_jvm_embedded_class_count; ++i)
            if (name == ko_jvm_embedded_classes[i].name)
                return completion(const_cast<unsigned char*>(ko_jvm_embedded_bytes(ko_jvm_embedded_classes[i])),
                                  ko_jvm_embedded_classes[i].length, 1, data);
        std::ifstream in(std::string(XR_BENCH_NATIVES) + "/" + name + ".class", std::ios::binary);
        if (!in)
            return completion(nullptr, 0, 0, data);
        // Kept in the map so that the bytes outlive this call; map entries do not move when others
        // are added.
        std::vector<std::uint8_t>& bytes = b->classes[name];
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        completion(bytes.data(), bytes.size(), 1, data);
    }
    std::map<std::string, std::vector<std::uint8_t>> classes;
};

void calls(benchmark::State& state, const char* method)
{
    BenchVm b;
    // Ten untimed calls load the class and expose a failure before timing starts.
    if (!b.ok || !b.run(method, 10)) {
        state.SkipWithError("the VM or the benchmark's class did not start");
        return;
    }
    for (auto _ : state)
        if (!b.run(method, kCalls)) {
            state.SkipWithError("the loop threw");
            return;
        }
    // Inverted rate, so seconds per call: 50 iterations in 1 s are 5,000,000 calls, shown as 200
    // ns.
    state.counters["per_call"] = benchmark::Counter(double(kCalls) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(calls, bag_get_int, "bag")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(calls, map_object_set_color, "colour")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(calls, gps_location_fill, "location")->Unit(benchmark::kMillisecond);

} // namespace
