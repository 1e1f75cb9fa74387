// Expose-to-flip of the full 800 x 480 map window with its double buffer
// (needs an X display, e.g. xvfb-run -s "-screen 0 800x480x24"). Each
// iteration asks for an immediate redraw and waits for the X server, so the
// figures include the server's copy to the screen; so do those of a pan's
// slide (to its first frame).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/window/xr_mapwindowmanager.h"
#include "common/gdi/xr_gdi.h"

namespace {

// Pass 1 fills the buffer, pass 2 draws a few shapes: a cheap map.
class XrBenchView : public XrMapWindowView {
public:
    void set_window(XrMapWindow*) override {}
    bool has_map() override { return true; }
    void draw_map(XrDCHandleRec* dc, int pass, int, int) override
    {
        XrGDI::select_pen(dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 40, 120, 40));
        XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, 200, 220, 200));
        if (pass == 1)
            XrGDI::draw_rectangle(dc, 0, 0, 799, 479);
        else
            for (int i = 0; i < 20; ++i)
                XrGDI::draw_line(dc, i * 40, 0, 800 - i * 40, 480);
    }
    void notify_draw(XrDCHandleRec*) override {}
    void set_screen_size(const XrSize&) override {}
    XrSize get_screen_size() override { return XrSize(800, 480); }
    void set_update_rect(const XrRectangle*) override {}
    void set_visible_rect(const XrRectangle&) override {}
    XrMapWindowPlace get_place() override { return place; }

    XrMapWindowPlace place;
};

struct XrBenchWindow {
    XrBenchWindow() : window(hildon_program_get_instance(), &view, &manager, nullptr)
    {
        set_app_map_window_source(&source);
        gtk_window_set_default_size(GTK_WINDOW(window.get_window()), 800, 480);
        gtk_widget_show_all(GTK_WIDGET(window.get_window()));
        for (int i = 0; i < 200 && window.get_composite_buffer() == nullptr; ++i) {
            gdk_flush();
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            g_usleep(5000);
        }
    }
    ~XrBenchWindow() { set_app_map_window_source(nullptr); }

    XrBenchView view;
    XrMapWindowManager manager;
    XrMapWindowSource source;
    XrMapWindow window;
};

bool display_ready()
{
    static const bool ready = [] {
        if (!gtk_init_check(nullptr, nullptr))
            return false;
        XrGDI::init_stock_objects();
        return true;
    }();
    return ready;
}

// The window to measure, or none (the benchmark skipped) without a display
// or a configured window.
std::unique_ptr<XrBenchWindow> bench_window(benchmark::State& state)
{
    if (!display_ready()) {
        state.SkipWithError("no X display");
        return nullptr;
    }
    auto w = std::make_unique<XrBenchWindow>();
    if (w->window.get_composite_buffer() == nullptr) {
        state.SkipWithError("window not configured");
        return nullptr;
    }
    return w;
}

// The usual expose: one copy of the finished picture to the screen.
void BM_ExposeToFlip(benchmark::State& state)
{
    const std::unique_ptr<XrBenchWindow> w = bench_window(state);
    if (w == nullptr)
        return;
    const bool keep_map = state.range(0) != 0;
    for (auto _ : state) {
        w->window.redraw(false, keep_map, -1, -1);
        gdk_display_sync(gdk_display_get_default());
    }
    state.SetLabel(keep_map ? "from the composite buffer" : "map passes rebuilt");
}
BENCHMARK(BM_ExposeToFlip)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A pan's work as the key comes, to its first frame on screen (a jump: the
// picture at the new place), and the slide ended. First argument: 0 after
// a finished picture, 1 with a redraw pending at the same place, 2 with
// one pending at another place. Second: 1 the picture prepared before the
// view moves (prepare_slide), 0 not (the slide refused while a redraw is
// pending: the map jumps, drawn once at the new place).
void BM_PanSlide(benchmark::State& state)
{
    const std::unique_ptr<XrBenchWindow> w = bench_window(state);
    if (w == nullptr)
        return;
    const int pending = static_cast<int>(state.range(0));
    const bool prepare = state.range(1) != 0;
    w->window.redraw(false, false, -1, -1);
    int slides = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (pending == 2)
            w->view.place.centre.y += 10;
        if (pending != 0)
            w->window.redraw(true, false, -1, -1);
        state.ResumeTiming();
        if (prepare)
            w->window.prepare_slide();
        w->view.place.centre.x += 40;
        if (w->window.slide_to_view(40, 0, 10, 3600 * 1000))
            ++slides;
        else
            w->window.redraw(false, false, -1, -1);
        gdk_display_sync(gdk_display_get_default());
        state.PauseTiming();
        w->window.end_slide();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        gdk_display_sync(gdk_display_get_default());
        state.ResumeTiming();
    }
    static const char* const kinds[] = {"finished picture", "redraw pending here", "redraw pending elsewhere"};
    state.SetLabel(std::string(kinds[pending]) + (prepare ? ", prepared" : "") + ": " + std::to_string(slides) +
                   " slides of " + std::to_string(state.iterations()));
}
BENCHMARK(BM_PanSlide)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
