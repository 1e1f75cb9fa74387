/*
 * Paints a message box in the middle of the map window and, if asked, keeps it there as a window
 * message. Both draw_splash_screen overloads end in paint_splash, which draws the box once through
 * the window DC. With a positive wait_ms the same XrSplash then moves into an XrSplashMessage
 * handed to the window, whose draw calls paint_splash again, so the first picture and the later
 * ones come from the same code. The bitmaps are only borrowed, so the caller must keep them alive
 * while the message stands.
 */
#include "common/gdi/window/xr_splashscreen.h"

#include <memory>
#include <optional>
#include <utility>

#include "common/base/xr_singleton.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/ui/fonts/xr_fontrepository.h"

namespace {

// Frame and fill of a box without a bitmap.
constexpr int box_r = 40, box_g = 60, box_b = 90;
constexpr int plain_width = 150, plain_height = 75;

// What a box shows; the bitmaps are the caller's.
struct XrSplash {
    XrString text;
    // Empty when the caller named no font, which is treated differently from a font that cannot be
    // found.
    std::optional<int> font_id;
    // Relative to the box's top-left corner; paint_splash shifts it to the box's position.
    std::optional<XrRectangle> text_rect;
    bool centred = true;
    XrBitmapHandleRec* bitmap = nullptr;
    XrBitmapHandleRec* mask = nullptr;
};

// Paints the box centred in the window's view; the rectangle it covers. The
// DC's font, text colour and clipping are as they were afterwards.
XrRectangle paint_splash(XrMapWindow* window, XrDCHandleRec* dc, const XrSplash& s, XrPoint* corner)
{
    int box_w = plain_width, box_h = plain_height;
    // If the bitmap's size cannot be read, the plain box's measures are put back, whatever the
    // failed call left in the variables.
    if (s.bitmap != nullptr && !XrGDI::get_bitmap_size(s.bitmap, &box_w, &box_h)) {
        box_w = plain_width;
        box_h = plain_height;
    }
    const XrRectangle view = window->get_view_rect();
    // A 150 x 75 box in an 800 x 480 view starts at 325, 202. A box larger than the view gets a
    // negative corner and sticks out on both sides.
    const XrPoint at((view.right - view.left - box_w) / 2, (view.bottom - view.top - box_h) / 2);
    if (corner != nullptr)
        *corner = at;
    // The DC may be in use for a whole map frame, so its state is saved here and put back below.
    const XrRectangle old_clip = dc->clip;
    XrFontHandleRec* const old_font = dc->font;
    const GdkColor old_text_color = dc->text_color;
    // A clip left over from other drawing could cut off part of the box.
    XrGDI::clear_clip_rect(dc);

    if (s.bitmap == nullptr) {
        const XrPenHandle old_pen = XrGDI::get_pen(dc);
        const XrBrushHandle old_brush = XrGDI::get_brush(dc);
        XrGDI::select_pen(dc, XrGDI::create_pen(XrGDI::PenSolid, 1, box_r, box_g, box_b));
        XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, box_r, box_g, box_b));
        // The rectangle's edges are inclusive, hence the minus 1, while the returned rectangle has
        // exclusive ones: a box at 325 paints columns 325 to 474 and reports 475 as its right
        // edge.
        XrGDI::draw_rectangle(dc, at.x, at.y, at.x + box_w - 1, at.y + box_h - 1);
        XrGDI::restore_pen(dc, old_pen);
        XrGDI::restore_brush(dc, old_brush);
    } else {
        XrGDI::draw_bitmap_masked(dc, at.x, at.y, at.x + box_w, at.y + box_h, s.bitmap, 0, 0, s.mask);
    }

    auto* fonts = static_cast<XrFontRepository*>(XrSingleton::get_instance(XrString(L"XrFontRepository")));
    XrFontHandleRec* font = s.font_id && fonts != nullptr ? fonts->get_font(*s.font_id) : nullptr;
    // The fallback font serves two cases: a named font that could not be had, and no named font
    // while none has been selected yet. Otherwise font stays null and the DC's current font is
    // used.
    if (font == nullptr && (s.font_id || XrGDI::get_last_selected_font() == nullptr)) {
        // Created on first need and then shared by all later boxes, so painting with each frame
        // does not create a font each time.
        static XrFontHandleRec* own_font = XrGDI::create_font(L"Sans", 18, 700, false);
        font = own_font;
    }
    if (font != nullptr)
        XrGDI::select_font(dc, font);
    XrGDI::set_text_color(dc, XrGDI::rgb(255, 255, 255));
    XrRectangle r;
    if (s.text_rect) {
        r = XrRectangle(s.text_rect->left + at.x, s.text_rect->top + at.y, s.text_rect->right + at.x,
                        s.text_rect->bottom + at.y);
    } else {
        // The plain box gives a text area from 5, 5 to 140, 65 within it. The swaps keep the
        // rectangle ordered for tiny bitmaps: a width of 12 gives 5 and 2, which become 2 and 5.
        int left = 5, right = box_w - 10, top = 5, bottom = box_h - 10;
        if (right < left)
            std::swap(left, right);
        if (bottom < top)
            std::swap(top, bottom);
        r = XrRectangle(at.x + left, at.y + top, at.x + right, at.y + bottom);
    }
    if (!s.text.is_empty())
        XrGDI::draw_bidi_text(dc, s.text.c_str(), r, s.centred ? 5 : 4);

    if (old_font != nullptr)
        XrGDI::select_font(dc, old_font);
    dc->text_color = old_text_color;
    // An old clip without width counts as no clip, so the DC then stays unclipped.
    if (old_clip.right > old_clip.left)
        XrGDI::set_clip_rect(dc, old_clip);
    return XrRectangle(at.x, at.y, at.x + box_w, at.y + box_h);
}

// The box standing over the map, painted again with each frame.
class XrSplashMessage : public XrMapWindowMessage {
public:
    explicit XrSplashMessage(XrSplash splash) : m_splash(std::move(splash)) {}
    XrRectangle draw(XrMapWindow* window, XrDCHandleRec* dc) override
    {
        // No corner is passed, since the caller received it from the first painting.
        return paint_splash(window, dc, m_splash, nullptr);
    }

private:
    XrSplash m_splash;
};

} // namespace

void draw_splash_screen(XrMapWindow* window, const TCHAR* text, const int* font_id, int wait_ms,
                        const XrRectangle* text_rect, bool centred, XrBitmapHandleRec* bitmap,
                        XrBitmapHandleRec* mask, bool redraw, XrPoint* corner)
{
    if (window == nullptr)
        return;
    XrDCHandleRec* dc = window->get_window_dc();
    if (dc == nullptr)
        return;
    XrSplash splash;
    // A null text becomes an empty one, and the box is then painted without words.
    splash.text = XrString(text != nullptr ? text : L"");
    // Font number and text rectangle are copied by value, so the caller's variables need not
    // outlive this call.
    if (font_id != nullptr)
        splash.font_id = *font_id;
    if (text_rect != nullptr)
        splash.text_rect = *text_rect;
    splash.centred = centred;
    splash.bitmap = bitmap;
    splash.mask = mask;
    // Must come before the move into the message below, which empties splash.
    paint_splash(window, dc, splash, corner);
    // Brings the box to the screen before the DC is released.
    XrGDI::flush_and_wait(window, dc, 0);
    window->release_window_dc(dc);
    // Held by the window, not by waiting here: the main loop goes on, and
    // the map comes back when the box goes.
    if (wait_ms > 0)
        window->show_message(std::make_unique<XrSplashMessage>(std::move(splash)), wait_ms);
    else if (redraw)
        window->redraw(false, false, -1, -1);
}

void draw_splash_screen(XrMapWindow* window, int text_id, const int* font_id, int wait_ms,
                        const XrRectangle* text_rect, bool centred, XrBitmapHandleRec* bitmap,
                        XrBitmapHandleRec* mask, bool redraw, XrPoint* corner)
{
    XrString text;
    // An identifier without a text still paints the box, only empty.
    if (!text.load_text(text_id))
        text = XrString(L"");
    draw_splash_screen(window, text.c_str(), font_id, wait_ms, text_rect, centred, bitmap, mask, redraw, corner);
}
