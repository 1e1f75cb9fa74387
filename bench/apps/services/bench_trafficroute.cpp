// Traffic in routing: resolving a country file's 10,000 events onto the
// roads through the TMC tables (the aggregate's begin / add / resolve over
// tables of 4,000 paths and 40,000 locations on the card), and a route
// search of about 10 km with 1,000 traffic penalties beside the same search
// without, timed in one run (counter: penalty_ratio = with / without).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "apps/apps_common/xr_serviceaggregate.h"
#include "common/db/xr_heapgeomstorage.h"
#include "common/graph/xr_dijkstrapath.h"
#include "common/misc/xr_path_resolver.h"
#include "common/storage/xr_storageaccessor.h"
#include "bench/common/graph/bench_grid.h"
#include "tests/common/graph/graph_fixture.h"
#include "tools/mapgen/tmc_writer.h"

namespace {

// Times two sides of traffic routing on generated data. For the resolution, a temporary directory
// gets the TMC tables and becomes the root of the path resolver before the aggregate is created,
// and the random events are prepared ahead of the timing loop. For the route search, one grid and
// one pair of junctions serve both variants, and a helper builds a new search object per round and
// times it with its own clock. Fixed random seeds keep the input the same from run to run.
constexpr int PATHS = 4000;
// With 4000 paths this gives the codes 1 to 40000, which fit the 16 bits that the keys and the
// events leave for a code.
constexpr int LOCATIONS_PER_PATH = 10;
constexpr int EVENTS = 10000;

// The TMC tables on a card below a root of their own.
struct TmcCard {
    std::string root;
    XrString card;
    std::unique_ptr<XrPathResolver> resolver;
    TmcCard()
    {
        char tmpl[] = "/tmp/xr_bench_tmc_XXXXXX";
        // mkdtemp replaces the X characters in place, so tmpl has to be a writable array and not a
        // pointer to a literal.
        root = mkdtemp(tmpl);
        const std::string map = root + "/media/mmc2/map";
        card = XrString((map + "/").c_str());
        resolver = std::make_unique<XrPathResolver>(card.c_str());
        // Passes a raw pointer while the member keeps ownership, so the card must outlive the code
        // that resolves paths; the benchmark holds it in a static for that.
        set_path_resolver(resolver.get());
        std::filesystem::create_directories(map + "/kestrova");
        std::filesystem::create_directories(map + "/mapdata");
        std::vector<TmcPathLocationDef> records;
        std::vector<TmcLocationDef> locations;
        std::vector<TmcPathDef> paths;
        for (int p = 0; p < PATHS; ++p) {
            TmcPathDef path;
            for (int k = 0; k < LOCATIONS_PER_PATH; ++k) {
                // Codes count from 1 across all paths: path 3, location 4 gives 3 * 10 + 4 + 1 =
                // 35. The event generator uses the same formula, so the two must change together.
                const std::uint32_t code = static_cast<std::uint32_t>(p * LOCATIONS_PER_PATH + k + 1);
                // The upper half is 1 for all records and the lower half is the code: code 35
                // gives 65536 + 35 = 65571.
                const std::uint32_t key = (1u << 16) | (code & 0xFFFF);
                // A path runs along x in steps of 100 and the next one starts 1000 further on:
                // path 2, location 3 lies at x 2300, y 20.
                const std::int32_t x = p * 1000 + k * 100, y = p * 10;
                path.edges.push_back(static_cast<std::uint32_t>(p * LOCATIONS_PER_PATH + k));
                path.points.push_back(TmcPointDef{static_cast<std::uint16_t>(k), x, y});
                records.push_back(TmcPathLocationDef{
                    key, {TmcPathEntryDef{static_cast<std::uint16_t>(p), static_cast<std::uint16_t>(k),
                                          static_cast<std::uint16_t>(k)}}});
                locations.push_back(TmcLocationDef{key, {}, x, y});
            }
            paths.push_back(path);
        }
        // 40000 locations give 40000 / 8 + 1 = 5001 buckets, just under eight entries per bucket
        // on average; the added 1 keeps the count above zero for an empty list. Both files can
        // share it, as both lists hold one record per key.
        const std::uint32_t buckets = static_cast<std::uint32_t>(locations.size() / 8 + 1);
        write(map + "/mapdata/tmc_paths.bin", tmc_paths_file(buckets, records, paths));
        write(map + "/mapdata/tmc_locations.bin", tmc_locations_file(buckets, locations));
    }
    ~TmcCard() { std::filesystem::remove_all(root); }
    static void write(const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when write returns.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

void BM_TmcResolution10k(benchmark::State& state)
{
    // Static because the library may call this function several times while it looks for an
    // iteration count; the tables are then written once.
    static TmcCard card;
    // Events of two or three locations along a path (codes stay below
    // 65536: locations of one table).
    std::mt19937 rng(7);
    std::vector<std::vector<std::uint16_t>> events;
    for (int e = 0; e < EVENTS; ++e) {
        // The two remainders make the load uneven: draws of 4000 to 5999 wrap to paths 0 to 1999,
        // which therefore come up about twice as often as the others. A draw of 4500 gives path
        // 500.
        const int p = static_cast<int>(rng() % 6000u) % PATHS;
        // first is at most 7 and span at most 2, so the last location is at most 9 and an event
        // stays within its path.
        const int first = static_cast<int>(rng() % (LOCATIONS_PER_PATH - 2));
        const int span = 1 + static_cast<int>(rng() % 2u);
        std::vector<std::uint16_t> codes;
        // The bound is inclusive: path 3 with first 4 and span 2 gives the codes 35, 36 and 37.
        for (int k = first; k <= first + span; ++k)
            codes.push_back(static_cast<std::uint16_t>(p * LOCATIONS_PER_PATH + k + 1));
        events.push_back(codes);
    }
    XrServiceAggregate aggregate;
    const XrString table(L"001");
    std::size_t segments = 0;
    for (auto _ : state) {
        aggregate.begin_tmc_resolution(EVENTS);
        for (int e = 0; e < EVENTS; ++e) {
            int x = 0, y = 0;
            aggregate.add_tmc_event(table, events[static_cast<std::size_t>(e)].data(),
                                    static_cast<int>(events[static_cast<std::size_t>(e)].size()), e, x, y);
        }
        aggregate.resolve_tmc_events();
        segments = aggregate.get_tmc_segments().size();
        benchmark::DoNotOptimize(segments);
    }
    state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_TmcResolution10k)->Unit(benchmark::kMillisecond);

// A grid of about 40,000 junctions.
struct Grid : XrBenchGrid {
    Grid() : XrBenchGrid(200) {}
};

// Best time in ms of one search, with or without the penalties.
double search_ms(Grid& g, std::size_t a, std::size_t b, const std::vector<XrGid>& penalised, int rounds,
                 long long& settled)
{
    // Made before the clock starts, and for the same mode 3 that the search is given below.
    const auto table = XrDijkstraPath2::default_cost_table(3);
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        // The measured span covers building the search, adding the penalties, the search itself
        // and freeing its result.
        const auto t0 = std::chrono::steady_clock::now();
        XrDijkstraPath2 search(g.graph.get(), g.geometry.get(), g.spill(), nullptr);
        search.keep_tile_cache = true;
        search.route_mode = 3;
        // Every fiftieth road gets -1, which is 20 of 1000; the others get 2560 to 4096 in steps
        // of 256. Index 8, for example, gives 2560 + 1 * 256 = 2816.
        for (std::size_t i = 0; i < penalised.size(); ++i)
            search.add_edge_penalty(penalised[i], i % 50 == 0 ? -1 : 2560 + static_cast<int>(i % 7) * 256);
        std::unique_ptr<XrRouteInstructions> res;
        search.find_route(g.mid(a), g.result.gids[a], g.mid(b), g.result.gids[b], &res, &table, -1, -1, false, false,
                          nullptr);
        res.reset();
        // Overwritten in each round, so the caller sees the count of the last one.
        settled = search.get_settled_count();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, ms);
    }
    return best;
}

void BM_RouteWith1000Penalties(benchmark::State& state)
{
    static Grid g;
    // A pair about 10 km apart across the grid; penalties on random roads.
    const auto [a, b] = g.pair_for(10);
    std::mt19937 rng(11);
    std::vector<XrGid> penalised;
    // Drawn with replacement, so a road can appear more than once and the distinct ones may be
    // fewer than 1000.
    for (int i = 0; i < 1000; ++i)
        penalised.push_back(g.result.gids[rng() % g.result.gids.size()]);
    double with = 0, without = 0;
    long long settled = 0, settled_with = 0;
    for (auto _ : state) {
        // Interleaved, best of each: the load of the machine hits both alike.
        without = with = 1e30;
        // Each call runs a single round and the minimum is kept here. One iteration thus makes 30
        // searches, and the time the library reports covers both variants; the separate figures
        // are in the counters.
        for (int r = 0; r < 15; ++r) {
            without = std::min(without, search_ms(g, a, b, {}, 1, settled));
            with = std::min(with, search_ms(g, a, b, penalised, 1, settled_with));
        }
    }
    // The minima are reset at the start of an iteration, so the counters describe the last
    // iteration alone.
    state.counters["without_ms"] = without;
    state.counters["with_ms"] = with;
    state.counters["settled"] = static_cast<double>(settled);
    state.counters["settled_with"] = static_cast<double>(settled_with);
    state.counters["penalty_ratio"] = without > 0 ? with / without : 0;
}
BENCHMARK(BM_RouteWith1000Penalties)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
