// An 800 x 480 X pixmap that a benchmark draws its scene into, on the
// display or on a private Xvfb when there is none, made once per program.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "common/map/xr_map.h"
#include "common/map/xr_mapview.h"
#include "tools/mapstyle/xr_pixmap_dc.h"
#include "tools/mapstyle/xr_private_display.h"

template <class Scene>
struct XrBenchSurface {
    XrPrivateDisplay display;
    bool ready = false;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<XrPixmapDC> target;

    static XrBenchSurface& get()
    {
        static XrBenchSurface s;
        return s;
    }

private:
    XrBenchSurface()
    {
        ready = display.ensure() && gtk_init_check(nullptr, nullptr);
        if (!ready)
            return;
        scene = std::make_unique<Scene>();
        target = std::make_unique<XrPixmapDC>(800, 480);
    }
};

// A first frame of a view, waited for, and the idle work that the
// program's main loop runs after it (the drawing's one-time set-up), before
// the timed frames.
inline void xr_bench_first_frame(XrMapView& view, XrDCHandleRec* dc)
{
    view.draw(dc, nullptr, XrMap::AllLayers, -1, -1);
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}
