// A message box painted straight into the map window: a bitmap (or a plain
// 150 x 75 box) centred in the view with a wrapped text inside, standing
// over the map for a while.
#pragma once

#include "common/container/xr_string.h"
#include "common/gdi/xr_gdi.h"

class XrMapWindow;

// Paints the box into the window at once; with wait_ms it then stands over
// the map for that long (XrMapWindow::show_message: drawn with each frame,
// taken down by a tap on it or by the next box; the call returns at once
// and the map comes back when it goes), and the bitmap and mask must live
// as long. font_id names a font context of the font repository (the current
// font when null or when no repository is registered); text_rect is
// relative to the box (its inner area less 5 pixels when null); centred
// centres each line. Without wait_ms, redraw draws the map again at once.
// The box's top-left corner is returned through corner when given. Nothing
// happens without a window.
void draw_splash_screen(XrMapWindow* window, const TCHAR* text, const int* font_id, int wait_ms,
                        const XrRectangle* text_rect, bool centred, XrBitmapHandleRec* bitmap,
                        XrBitmapHandleRec* mask, bool redraw, XrPoint* corner);

// The same with the translated text of a message identifier.
void draw_splash_screen(XrMapWindow* window, int text_id, const int* font_id, int wait_ms,
                        const XrRectangle* text_rect, bool centred, XrBitmapHandleRec* bitmap,
                        XrBitmapHandleRec* mask, bool redraw, XrPoint* corner);
