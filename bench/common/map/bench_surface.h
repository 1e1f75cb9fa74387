// An 800 x 480 X pixmap that a benchmark draws its scene into, on the
// display or on a private Xvfb when there is none, made once per program.
#pragma once

#include <gtk/gtk.h>

#include <memory>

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
