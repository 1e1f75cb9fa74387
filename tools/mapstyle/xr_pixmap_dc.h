// A DC on an off-screen pixmap, made like the map window's DC (no pen,
// brush or font, transparent text), and its PNG. Needs an open display.
#pragma once

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/gdi/xr_gdi.h"

// Pairs an off-screen pixmap with a DC record, so that drawing code given dc paints into memory
// and save_png can write out the result. The object owns the pixmap, graphics context and layout;
// dc only points at them and must not be used after the object is gone.
class XrPixmapDC {
public:
    XrPixmapDC(int w, int h) : width(w), height(h)
    {
        pixmap = gdk_pixmap_new(gdk_get_default_root_window(), w, h, -1);
        gdk_drawable_set_colormap(pixmap, gdk_colormap_get_system());
        gc = gdk_gc_new(pixmap);
        PangoContext* context = gdk_pango_context_get();
        layout = pango_layout_new(context);
        // The layout keeps its own reference to the context, so this one can go; dc borrows the
        // pointer from the layout.
        g_object_unref(context);
        dc->drawable = pixmap;
        dc->gc = gc;
        dc->layout = layout;
        dc->context = pango_layout_get_context(layout);
        dc->brush = XrBrushHandle{0, XrBrushHandle::NullMarker, {0, 0, 0, 0}};
        dc->pen = XrPenHandle{{0, 0, 0, 0}, 1, XrPenHandle::Null};
        dc->text_color = GdkColor{0, 0, 0, 0};
        gdk_colormap_alloc_color(gdk_colormap_get_system(), &dc->text_color, FALSE, TRUE);
        dc->transparent_text = 1;
    }
    ~XrPixmapDC()
    {
        g_object_unref(layout);
        g_object_unref(gc);
        g_object_unref(pixmap);
    }
    // A copy would release the same GDK objects twice.
    XrPixmapDC(const XrPixmapDC&) = delete;
    XrPixmapDC& operator=(const XrPixmapDC&) = delete;

    // Writes the pixmap as PNG through a temporary file; false on failure.
    bool save_png(const std::string& path) const
    {
        GdkPixbuf* pb =
            gdk_pixbuf_get_from_drawable(nullptr, pixmap, gdk_colormap_get_system(), 0, 0, 0, 0, width, height);
        if (pb == nullptr)
            return false;
        // Beside the target, so that the rename stays within one file system and replaces the
        // picture in one step.
        const std::string tmp = path + ".tmp";
        GError* error = nullptr;
        const bool ok = gdk_pixbuf_save(pb, tmp.c_str(), "png", &error, nullptr) != FALSE;
        if (error != nullptr)
            g_error_free(error);
        g_object_unref(pb);
        return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
    }

    int width;
    int height;
    GdkPixmap* pixmap;
    GdkGC* gc;
    PangoLayout* layout;
    // Must be declared before dc: members are initialised in declaration order, and dc takes its
    // pointer from here.
    std::unique_ptr<XrDCHandleRec> owned_dc = std::make_unique<XrDCHandleRec>();
    XrDCHandleRec* dc = owned_dc.get();
};
