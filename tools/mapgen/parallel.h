// Runs independent pieces of a writer's work on all cores.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <sched.h>
#include <thread>
#include <vector>

// The cores this process may run on (all of the machine's unless it was
// bound to some, by taskset say), asked once: the answer is read from a
// file each time.
inline size_t xr_core_count()
{
    static const size_t cores = [] {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<size_t>(CPU_COUNT(&set));
        return static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return cores;
}

// Calls work(i) for every i in [0, count), spread over the machine's cores
// (the calling thread takes part). Each call must touch only what belongs
// to its own i; the order of the calls is not defined. bytes is about how
// much all the calls handle together: a thread is started for each 64 KiB
// of it at most, as starting one costs more than a small piece of work.
template <typename Work>
void xr_parallel_for(size_t count, size_t bytes, Work&& work)
{
    const size_t threads = std::min({xr_core_count(), count, size_t(8), std::max<size_t>(1, bytes >> 16)});
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<size_t> next{0};
    auto run = [&]() {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            work(i);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(run);
    run();
    for (std::thread& h : helpers)
        h.join();
}

// Calls work(run, begin, end) for runs of [0, count) of about the same
// length, in no defined order, as xr_parallel_for does: runs are the
// items, each run's results are joined in order afterwards.
template <typename Work>
void xr_parallel_runs(size_t count, size_t runs, size_t bytes, Work&& work)
{
    xr_parallel_for(runs, bytes, [&](size_t run) { work(run, count * run / runs, count * (run + 1) / runs); });
}
