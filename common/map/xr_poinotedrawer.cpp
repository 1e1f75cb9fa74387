/*
 * Lays out and paints one note bubble in a single pass. The text height sets the shadow offset (a
 * third) and the pointer length (a half), so the font has to be selected before anything is
 * measured. The bubble goes on the side of the anchor with more screen, above or below, and is
 * sized from the title and second line. Both output rectangles are filled even when there is no
 * text and only the icon is painted.
 */
#include "common/map/xr_poinotedrawer.h"

#include <algorithm>

#include "common/base/xr_singletonref.h"
#include "common/bmloader/xr_bitmap.h"
#include "common/map/xr_mapservices.h"
#include "common/misc/xr_locale_dummy.h"
#include "common/ui/fonts/xr_fontrepository.h"

namespace {

constexpr int kNoteFont = 40;

XrFontHandleRec* note_font()
{
    // Null without a registered repository; draw() then keeps the font already selected in the
    // device context.
    XrFontRepository* repository = xr_registered<XrFontRepository>(L"XrFontRepository");
    return repository != nullptr ? repository->get_font(kNoteFont) : nullptr;
}

// The bubble's shadow, then the bubble: its box and the pointer `tri` to
// the place.
void draw_bubble(XrDCHandleRec* dc, const XrPoint (&tri)[3], const XrRectangle& box, int t3)
{
    const int ring = 3;
    XrPoint shadow[3];
    for (int i = 0; i < 3; ++i)
        shadow[i] = XrPoint(tri[i].x + t3, tri[i].y + t3);
    // The shadow goes first so that the bubble covers all but its right and lower edges. Each pass
    // uses a pen of the brush's own colour, which hides the seam between pointer and box.
    XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, 0, 0, 0));
    XrGDI::select_pen(dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 0, 0, 0), 1);
    XrGDI::draw_polygon(dc, shadow, &ring, 1);
    XrGDI::draw_round_rect(dc, box.left + t3, box.top + t3, box.right + t3, box.bottom + t3, 1, 6);
    XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, 255, 255, 192));
    XrGDI::select_pen(dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 255, 192), 1);
    XrGDI::draw_polygon(dc, tri, &ring, 1);
    XrGDI::draw_round_rect(dc, box.left, box.top, box.right, box.bottom, 1, 6);
}

// The second line in `block`: the symbol (`b` pixels square, none when 0)
// on the reading direction's leading side, then the text.
void draw_second_line(XrDCHandleRec* dc, const XrString& second, XrBitmap& symbol, int b,
                      const XrRectangle& block)
{
    const int left = block.left, top = block.top;
    const int block_w = block.right - block.left, block_h = block.bottom - block.top;
    const bool rtl = XrLocale::get_text_direction() != XrLocale::LeftToRight;
    // With b 16, text 60 wide and left 100, the block is 80 wide. Left to right, the symbol takes
    // 100 to 116 and the text 120 to 180; right to left, the text takes 100 to 160 and the symbol
    // 164 to 180.
    const int sym_x = rtl ? left + block_w - b : left;
    if (b > 0 && symbol.bitmap() != nullptr) {
        if (symbol.mask() != nullptr)
            XrGDI::select_brush(dc, XrGDI::get_stock_brush(XrGDI::StockHollowBrush));
        XrGDI::draw_bitmap_masked(dc, sym_x, top, sym_x + b, top + b, symbol.bitmap(), 0, 0, symbol.mask());
    }
    XrGDI::set_text_color(dc, XrGDI::rgb(0, 0, 0));
    const int text_left = rtl ? left : left + b + 4;
    const int text_right = rtl ? left + block_w - b - 4 : left + block_w;
    XrGDI::draw_text_rect(dc, second.c_str(), text_left, top, text_right, top + block_h, XrGDI::CentreMiddle, -1);
}

} // namespace

bool XrPoiNoteDrawer::draw(XrDCHandleRec* dc, XrRectangle& icon_rect, XrRectangle& note_rect)
{
    if (screen.width <= 0 || screen.height <= 0) {
        xr_map_warning("note bubble on a screen of %d x %d not drawn", screen.width, screen.height);
        return false;
    }
    // Icons are square and lie side by side, so the strip's height is the icon's side. It stays 0
    // without an icon.
    int s = 0;
    if (icon != nullptr) {
        int w = 0;
        XrGDI::get_bitmap_size(icon, &w, &s);
    }
    XrFontHandleRec* font = note_font();
    if (font != nullptr)
        XrGDI::select_font(dc, font);
    int tw = 0, th = 0;
    // An empty title is measured as a space, so that pointer and shadow keep their size.
    XrGDI::get_dc_text_size(dc, title.is_empty() ? L" " : title.c_str(), &tw, &th, -1);
    const int t3 = th / 3, t2 = th / 2;
    const int maxw = screen.width - 3 * t3;
    const bool below = anchor.y < screen.height - anchor.y;
    // The room runs from the icon's edge to the screen edge, less shadow and pointer. Screen
    // height 480, anchor y 100, icon 32 and text height 18 put the bubble below: 480 - 116 = 364,
    // less 12 + 9, leaves 343.
    int room = below ? screen.height - (anchor.y + s / 2) : anchor.y - s / 2;
    room -= 2 * t3 + t2;

    const int area_w = maxw - 8, area_h = room - 8;
    int block_w = 0, block_h = 0, min_w = 8, extra_h = 8;
    XrBitmap symbol(symbol_id, false);
    int b = 0;
    if (!second.is_empty()) {
        int w2 = 0, h2 = 0;
        XrGDI::get_dc_text_size(dc, second.c_str(), &w2, &h2, -1);
        b = symbol_id != 0 ? symbol.height() : 0;
        block_w = b + w2 + 4;
        block_h = std::max(b, h2);
        extra_h = block_h + 12;
        min_w = b + w2 + 12;
    }
    XrRectangle title_rect(0, 0, area_w, 0);
    if (font != nullptr && !title.is_empty()) {
        const int h = XrGDI::bidi_text_height(font, title.c_str(), std::max(area_w, 1), XrGDI::BidiWordWrap);
        // The second line's height is reserved first, so a long title loses height instead of
        // pushing that line out of the box.
        title_rect.bottom = std::min(h, area_h - block_h);
        XrGDI::bidi_text_rect(font, title.c_str(), title_rect, XrGDI::BidiWordWrap);
        title_rect.right += 4;
    }
    const int title_w = title_rect.right - title_rect.left;
    const int title_h = title_rect.bottom - title_rect.top;
    const int bw = std::min(std::max(min_w, title_w + 8), maxw);
    const int bh = std::min(extra_h + title_h, room);
    int bx = anchor.x - bw / 2;
    if (bx < 1)
        bx = 2;
    else if (bx + bw >= screen.width)
        bx = screen.width - bw - 2;
    // The pointer follows the anchor, not the shifted box, and the clamp leaves space for its base
    // to the right of px: on a screen 320 wide, an anchor at 318 gives 310.
    const int px = std::max(std::min(anchor.x, screen.width - 10), 2);
    int by = 0;
    XrPoint tri[3];
    if (below) {
        const int tip = anchor.y + s / 2;
        by = tip + t2;
        tri[0] = XrPoint(px + t2, by);
        tri[1] = XrPoint(px, tip);
        tri[2] = XrPoint(px, by);
    } else {
        by = anchor.y - s / 2 - bh - t2;
        const int bb = by + bh;
        tri[0] = XrPoint(px + 8, bb);
        tri[1] = XrPoint(px, bb + t2);
        tri[2] = XrPoint(px, bb);
    }
    note_rect = XrRectangle(bx, by, bx + bw, by + bh);
    title_rect.left += bx + 4;
    title_rect.top += by + 4;
    title_rect.bottom += by + 4;
    title_rect.right = bx + bw - 4;

    // Right and bottom add the full s to left and top, so an odd side is not cut: 33 runs from -16
    // to +17.
    icon_rect = XrRectangle(anchor.x - s / 2, anchor.y - s / 2, anchor.x - s / 2 + s, anchor.y - s / 2 + s);
    if (icon != nullptr) {
        if (icon_mask != nullptr)
            XrGDI::select_brush(dc, XrGDI::get_stock_brush(XrGDI::StockHollowBrush));
        XrGDI::draw_bitmap_masked(dc, icon_rect.left, icon_rect.top, icon_rect.right, icon_rect.bottom, icon,
                                  s * icon_index, 0, icon_mask);
    }

    if (!title.is_empty() || !second.is_empty()) {
        draw_bubble(dc, tri, note_rect, t3);
        XrGDI::set_opaque_text(dc, false);
        const bool linked = !third.is_empty();
        XrGDI::set_text_color(dc, linked ? XrGDI::rgb(0, 0, 255) : XrGDI::rgb(0, 0, 0));
        if (!title.is_empty())
            XrGDI::draw_bidi_text(dc, title.c_str(), title_rect, linked ? 27 : 11);
        if (!second.is_empty()) {
            const int left = bx + (bw - block_w) / 2;
            draw_second_line(dc, second, symbol, b,
                             XrRectangle(left, title_rect.bottom, left + block_w, title_rect.bottom + block_h));
        }
    }
    // Deselects the bubble's fill, which would otherwise fill shapes drawn later on this context.
    XrGDI::select_brush(dc, XrGDI::get_stock_brush(XrGDI::StockHollowBrush));
    return true;
}
