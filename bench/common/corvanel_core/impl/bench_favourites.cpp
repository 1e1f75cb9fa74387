// Favourites with 100,000 entries (7.7 MB): an add and a remove through the
// provider, without a map and with the map's records, beside a plain copy of
// the file (read whole, written through a temporary file, synced, renamed),
// and the list read as the add dialog reads it to check the name.
#include <benchmark/benchmark.h>

#include "common/corvanel_core/impl/map_doubles.h"
#include "common/corvanel_core/impl/xr_favouritesproviderimpl.h"
#include "common/misc/xr_path_resolver.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

constexpr int FAVOURITES = 100000;

struct Card {
    std::string root;
    std::string file;
    std::string text;
    XrString wide_root;
    std::unique_ptr<XrPathResolver> resolver;

    Card()
    {
        root = "/tmp/bench_favourites_" + std::to_string(getpid()) + "/";
        std::filesystem::create_directories(root + "mapdata");
        file = root + "mapdata/favourites.txt";
        text = "\xEF\xBB\xBF";
        char line[160];
        for (int i = 0; i < FAVOURITES; ++i) {
            std::snprintf(line, sizeof line, "%1.10f|%1.10f|0|Place %06d|%032x\r\n", 60.0 + (i % 1000) * 1e-3,
                          24.0 + (i / 1000) * 1e-3, i, i + 1);
            text += line;
        }
        wide_root = XrString(root.c_str());
        resolver = std::make_unique<XrPathResolver>(wide_root.c_str());
        set_path_resolver(resolver.get());
        std::atexit([] { std::filesystem::remove_all("/tmp/bench_favourites_" + std::to_string(getpid())); });
    }
    void restore() const { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; }
};

Card& card()
{
    static Card c;
    return c;
}

const XrFavourite fresh(XrCoordinate(24.5, 60.5), 0, XrString(L"A new place"), 0);

void BM_PlainCopyOfTheFile(benchmark::State& state)
{
    card().restore();
    const XrString path = XrPathResolver::resolve(XrFavouritesProviderImpl::file_path);
    for (auto _ : state) {
        BYTE* data = nullptr;
        int size = 0;
        if (!read_whole_file(path, &data, &size, 0) || !write_whole_file(path, data, size))
            state.SkipWithError("copy failed");
        delete[] data;
    }
}
BENCHMARK(BM_PlainCopyOfTheFile)->Unit(benchmark::kMillisecond);

void BM_ReadTheList(benchmark::State& state)
{
    card().restore();
    XrFavouritesProviderImpl favourites(nullptr);
    for (auto _ : state) {
        XrArray<XrFavourite> list(8, 0);
        favourites.get_favourites(list);
        if (list.get_num_items() != FAVOURITES)
            state.SkipWithError("not every favourite read");
    }
}
BENCHMARK(BM_ReadTheList)->Unit(benchmark::kMillisecond);

// range(0): 1 with the map's records. Each add (remove) changes the file the
// one before left, as one after another in the program do: the file grows
// (shrinks) by one favourite an iteration.
void BM_Add(benchmark::State& state)
{
    std::unique_ptr<FakeMapProvider> maps;
    if (state.range(0) != 0)
        maps = std::make_unique<FakeMapProvider>();
    XrFavouritesProviderImpl favourites(nullptr);
    card().restore();
    if (maps)
        maps->open();
    for (auto _ : state) {
        if (!favourites.add_favourite(fresh))
            state.SkipWithError("add failed");
    }
}
BENCHMARK(BM_Add)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Remove(benchmark::State& state)
{
    std::unique_ptr<FakeMapProvider> maps;
    if (state.range(0) != 0)
        maps = std::make_unique<FakeMapProvider>();
    XrFavouritesProviderImpl favourites(nullptr);
    card().restore();
    if (maps)
        maps->open();
    for (auto _ : state) {
        if (!favourites.remove_favourite(FAVOURITES / 2))
            state.SkipWithError("remove failed");
    }
}
BENCHMARK(BM_Remove)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
