// The colour of a pixel of a small picture of a map folder, drawn by the
// probe (XR_PROBE_PROGRAM, with the staged files of XR_STAGE_DIR).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <string>

#include "support/xr_command_run.h"

using XrRgb = std::array<int, 3>;

// The colour at (x, y) of a picture of 60 x 60 pixels at a scale of 5,000
// centred on a place ("LAT,LON"); false with error set when none is drawn.
inline bool xr_map_picture_colour(const std::string& map, const std::string& png, const std::string& place, int x,
    int y, XrRgb& out, std::string& error)
{
    const XrCommandRun r =
        xr_run_command("KESTROVA_ROOT=" + std::string(XR_STAGE_DIR) + " " + XR_PROBE_PROGRAM + " render " + map +
                       " --center " + place + " --scale 5000 --size 60x60 -o " + png);
    if (r.status != 0) {
        error = r.out;
        return false;
    }
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    if (pb == nullptr) {
        error = "no picture";
        return false;
    }
    const guchar* p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * gdk_pixbuf_get_n_channels(pb);
    out = {p[0], p[1], p[2]};
    g_object_unref(pb);
    return true;
}
