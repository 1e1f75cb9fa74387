// Full redraws of the dense city at 800 x 480 into an X pixmap, waiting for
// the server each frame (a private Xvfb when there is no display).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include "bench_city.h"
#include "bench_surface.h"

namespace {

using Surface = XrBenchSurface<XrBenchCity>;

void BM_MapRenderFrame(benchmark::State& state)
{
    Surface& s = Surface::get();
    if (!s.ready) {
        state.SkipWithError("no X display and no Xvfb");
        return;
    }
    s.scene->set_view(static_cast<unsigned>(state.range(0)), state.range(1) != 0);
    xr_bench_first_frame(s.scene->view, s.target->dc);
    for (auto _ : state) {
        s.scene->view.draw(s.target->dc, nullptr, XrMap::AllLayers, -1, -1);
        gdk_display_sync(gdk_display_get_default());
    }
}

BENCHMARK(BM_MapRenderFrame)
    ->ArgNames({"scale", "3d"})
    ->ArgsProduct({{5000, 20000, 60000, 250000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
