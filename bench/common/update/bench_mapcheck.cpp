// The check of the map in use against its record of its files, as start-up
// makes it before the map opens: on a compiled town of a real extract's
// shape with Liechtenstein's area (tools/atlantis/make_region.py --real,
// 12.6 km), or on the map folder KESTROVA_BENCH_MAP names. Warm: the
// folder's files in the page cache, as at a start soon after another;
// cold: each file's cached pages dropped before every check, so that it
// reads from the disk. Counters: the folder's size and the bytes the check
// reads (its samples), in MB. Then the whole check that follows a start,
// all of it (every byte of every file, none found before), and one step of
// it (one piece read and digested; a slice of the main loop is steps for
// about 20 ms, so its hold is that and one step).
#include "common/update/xr_mapcontents.h"
#include "common/update/xr_mapcontentslayout.h"
#include "common/update/xr_mapwholecheck.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string map_folder()
{
    const char* named = std::getenv("KESTROVA_BENCH_MAP");
    return named != nullptr && *named != 0 ? named : XR_BENCH_MAP_DIR;
}

std::vector<std::string> folder_files(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files.push_back(e.path().string());
    return files;
}

// The folder's size and what the check reads of it.
void count(benchmark::State& state, const std::string& folder)
{
    XrMapContents contents;
    double size = 0, read = 0;
    if (xr_read_map_contents(folder, contents)) {
        for (const XrMapContentsFile& f : contents.files) {
            size += static_cast<double>(f.size);
            xr_mapcontents::Range ranges[xr_mapcontents::MAX_RANGES];
            const int n = xr_mapcontents::sample_ranges(f.size, ranges);
            for (int i = 0; i < n; ++i)
                read += static_cast<double>(ranges[i].length);
        }
    }
    state.counters["folder_MB"] = size / 1e6;
    state.counters["read_MB"] = read / 1e6;
}

// The folder's files out of the page cache.
void drop_cached(const std::vector<std::string>& files)
{
    for (const std::string& path : files) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

void check(benchmark::State& state, const std::string& folder)
{
    const XrMapFolderCheck result = xr_check_map_folder(folder);
    if (result.verdict != XrMapFolderCheck::WHOLE)
        state.SkipWithError(("the map is not whole: " + result.file).c_str());
}

void BM_CheckMapInUse(benchmark::State& state)
{
    const std::string folder = map_folder();
    for (auto _ : state)
        check(state, folder);
    count(state, folder);
}
BENCHMARK(BM_CheckMapInUse)->Unit(benchmark::kMillisecond);

void BM_CheckMapInUseCold(benchmark::State& state)
{
    const std::string folder = map_folder();
    const std::vector<std::string> files = folder_files(folder);
    for (auto _ : state) {
        state.PauseTiming();
        drop_cached(files);
        state.ResumeTiming();
        check(state, folder);
    }
    count(state, folder);
}
BENCHMARK(BM_CheckMapInUseCold)->Unit(benchmark::kMillisecond);

// The findings of the benchmark's own, none kept between checks.
std::string findings_path()
{
    return (fs::temp_directory_path() / ("bench_mapcheck_findings." + std::to_string(::getpid()))).string();
}

void whole_check(benchmark::State& state, bool cold)
{
    const std::string folder = map_folder(), findings = findings_path();
    const std::vector<std::string> files = folder_files(folder);
    double read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(findings.c_str());
        if (cold)
            drop_cached(files);
        state.ResumeTiming();
        XrMapWholeCheck check(folder, findings);
        while (check.step())
            ;
        if (check.result().verdict != XrMapFolderCheck::WHOLE)
            state.SkipWithError(("the map is not whole: " + check.result().file).c_str());
        read = static_cast<double>(check.bytes_read());
    }
    std::remove(findings.c_str());
    state.counters["read_MB"] = read / 1e6;
}

void BM_WholeCheckMapInUse(benchmark::State& state)
{
    whole_check(state, false);
}
BENCHMARK(BM_WholeCheckMapInUse)->Unit(benchmark::kMillisecond);

void BM_WholeCheckMapInUseCold(benchmark::State& state)
{
    whole_check(state, true);
}
BENCHMARK(BM_WholeCheckMapInUseCold)->Unit(benchmark::kMillisecond);

// One step of the whole check, in the middle of the largest file: its
// pieces read warm, or each from the disk.
void whole_check_step(benchmark::State& state, bool cold)
{
    const std::string folder = map_folder(), findings = findings_path();
    const std::vector<std::string> files = folder_files(folder);
    std::remove(findings.c_str());
    auto check = std::make_unique<XrMapWholeCheck>(folder, findings);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            drop_cached(files);
            state.ResumeTiming();
        }
        if (!check->step()) {
            state.PauseTiming();
            std::remove(findings.c_str());
            check = std::make_unique<XrMapWholeCheck>(folder, findings);
            state.ResumeTiming();
        }
    }
    check.reset();
    std::remove(findings.c_str());
}

void BM_WholeCheckStep(benchmark::State& state)
{
    whole_check_step(state, false);
}
BENCHMARK(BM_WholeCheckStep)->Unit(benchmark::kMicrosecond);

void BM_WholeCheckStepCold(benchmark::State& state)
{
    whole_check_step(state, true);
}
BENCHMARK(BM_WholeCheckStepCold)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace
