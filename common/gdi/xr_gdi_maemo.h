// What the files of XrGDI on GDK 2 share: colours, the pen and brush
// tests, the clip record and text conversion.
#pragma once

#include <gdk/gdk.h>

#include "common/container/xr_bytearray.h"
#include "common/gdi/xr_gdi.h"

namespace xr_gdi_maemo {

// A colour of 8-bit channels allocated in the system colormap.
GdkColor make_color(int r, int g, int b);
GdkColor make_color(XrColorHandle color);

inline bool same_rgb(const GdkColor& a, const GdkColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

inline bool is_null_pen(const XrPenHandle& pen)
{
    return pen.style == XrPenHandle::Null;
}

inline bool is_null_brush(const XrBrushHandle& brush)
{
    return brush.null_marker == XrBrushHandle::NullMarker;
}

inline bool is_solid_brush(const XrBrushHandle& brush)
{
    return !is_null_brush(brush) && brush.fill == XrBrushHandle::SolidFill;
}

inline bool has_clip(const XrRectangle& clip)
{
    return clip.left != clip.right && !(clip.left == 0 && clip.top == 0 && clip.right == 0 && clip.bottom == 0);
}

// UTF-8 of len characters (-1: up to the terminator) into out (emptied
// first), cut at the first character that has no valid encoding; no
// terminator is added.
void xr_gdi_to_utf8(const TCHAR* str, int len, XrByteArray& out);

} // namespace xr_gdi_maemo
