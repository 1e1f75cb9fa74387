/*
 * Keeps an ordered list of signs that it owns and, on draw, breaks them into rows inside a framed
 * box. The adders build a sign with the border and font held at that moment and pass it to
 * add_owned_sign, which checks and stores it. The rows hold plain pointers into the owned signs,
 * so they are valid only while those items live. Each draw takes the font again, derives margin
 * and gaps from it, fills the rows and then gives each sign its rectangle before drawing it.
 */
#include "common/map/xr_signpostdrawer.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/map/xr_mapservices.h"
#include "common/ui/fonts/xr_fontrepository.h"

// The tallest sign sets the height of the row; a row without signs gives 0.
int XrSignpostDrawer::XrSignpostRow::get_minimum_height() const
{
    int h = 0;
    for (XrRoadSign* s : signs)
        h = std::max(h, static_cast<int>(s->get_size().y));
    return h;
}

XrSignpostDrawer::XrSignpostDrawer()
{
    items.reserve(5);
    rows.reserve(8);
    // Null styles use no colour: nothing is allocated, so a drawer can be
    // made without a display.
    frame_pen = XrPenHandle{GdkColor{0, 0, 0, 0}, 1, XrPenHandle::Null};
    background = XrBrushHandle{XrBrushHandle::Hollow, XrBrushHandle::NullMarker, GdkColor{0, 0, 0, 0}};
    take_font();
}

// Without a repository the font becomes null, which draw and add_road_name_sign check for.
void XrSignpostDrawer::take_font()
{
    auto* repository = static_cast<XrFontRepository*>(XrSingleton::get_instance(XrString(L"XrFontRepository")));
    font = repository != nullptr ? repository->get_font(FONT_CONTEXT) : nullptr;
}

bool XrSignpostDrawer::add_sign(XrRoadSign* sign, XrSignpostItem::Type type)
{
    // Ownership passes here before any check, so a refused sign is deleted and the caller must not
    // use the pointer after false.
    return add_owned_sign(std::unique_ptr<XrRoadSign>(sign), type);
}

bool XrSignpostDrawer::add_owned_sign(std::unique_ptr<XrRoadSign> sign, XrSignpostItem::Type type)
{
    if (sign == nullptr || type == XrSignpostItem::TypeUnknown) {
        xr_map_warning("signpost item without sign or type refused");
        return false;
    }
    XrSignpostItem item;
    item.sign = std::move(sign);
    item.type = type;
    items.push_back(std::move(item));
    return true;
}

void XrSignpostDrawer::add_exit_number_sign(const XrString& text, XrBrushHandle& brush, XrPenHandle& pen,
                                            XrColorHandle& colour, bool rounded)
{
    add_owned_sign(std::make_unique<XrExitNumberSign>(text, brush, pen, border, colour, font, rounded), XrSignpostItem::TypeExitNumber);
}

void XrSignpostDrawer::add_default_number_sign(const XrString& text, XrBrushHandle& brush, XrPenHandle& pen,
                                               XrColorHandle& colour, bool rounded)
{
    add_owned_sign(std::make_unique<XrRoadNumberSignDefault>(text, brush, pen, border, colour, font, false, rounded),
             XrSignpostItem::TypeRoadNumber);
}

void XrSignpostDrawer::add_usa_interstate_sign(const XrString& text)
{
    add_owned_sign(std::make_unique<XrRoadNumberSignUSAInterState>(text, border, font), XrSignpostItem::TypeRoadNumber);
}

void XrSignpostDrawer::add_usa_highway_sign(const XrString& text)
{
    add_owned_sign(std::make_unique<XrRoadNumberSignUSAHighway>(text, border, font), XrSignpostItem::TypeRoadNumber);
}

void XrSignpostDrawer::add_can_autoroute_sign(const XrString& text)
{
    add_owned_sign(std::make_unique<XrRoadNumberSignCanAutoRoute>(text, border, font), XrSignpostItem::TypeRoadNumber);
}

void XrSignpostDrawer::add_road_name_sign(const XrString& text, XrColorHandle& colour)
{
    // A name is only text, so it is refused without a font; the number signs are still added and
    // get the null font.
    if (font == nullptr) {
        xr_map_warning("road name sign without a font refused");
        return;
    }
    add_owned_sign(std::make_unique<XrRoadNameSign>(text, font, colour), XrSignpostItem::TypeRoadName);
}

void XrSignpostDrawer::flush()
{
    // Rows go first because they point to signs that the items own.
    rows.clear();
    items.clear();
}

XrRectangle XrSignpostDrawer::draw(XrDCHandleRec* dc, const XrPoint& origin, int width, int height)
{
    take_font();
    // A font size of 20 gives a margin of 5 and gaps of 3 (3.75 truncated); the gap never falls
    // below 1.
    margin = font != nullptr ? XrGDI::get_font_size(font) / 4 : 2;
    h_gap = v_gap = std::max(1, static_cast<int>(0.75 * margin));
    // The rows are laid out afresh on every draw.
    rows.clear();
    if (items.empty())
        return XrRectangle(0, 0, 0, 0);

    const int inset = border + margin;
    int x = inset;
    // Holds both insets and, for each closed row, its height and a gap; the last row's height is
    // added after the loop.
    int content = 2 * inset;
    rows.emplace_back();
    auto close_row = [&]() {
        content += rows.back().get_minimum_height() + v_gap;
        rows.emplace_back();
        x = inset;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const XrSignpostItem& item = items[i];
        // A road number that follows a road name starts a new row, even when there is room left.
        if (i > 0 && item.type == XrSignpostItem::TypeRoadNumber &&
            items[i - 1].type == XrSignpostItem::TypeRoadName && !rows.back().signs.empty())
            close_row();
        const XrPoint size = item.sign->get_size();
        // The origin cancels out; the sums are 64-bit so that large coordinates cannot overflow.
        // With width 100, inset 6 and x at 59, a sign 34 wide stays and one 35 wide wraps. The
        // first sign of a row is placed however wide it is.
        if (!rows.back().signs.empty() &&
            static_cast<long long>(origin.x) + x + size.x >= static_cast<long long>(origin.x) + width - inset)
            close_row();
        rows.back().signs.push_back(item.sign.get());
        x += size.x + h_gap;
    }
    // With inset 6, gap 3 and rows 20 and 16 high this gives 12 + 23 + 16 = 51.
    if (height == -1)
        height = content + rows.back().get_minimum_height();

    XrGDI::select_pen(dc, frame_pen, -1);
    XrGDI::select_brush(dc, background);
    // A negative width or height still gives a box with ordered edges.
    XrRectangle box(std::min(origin.x, origin.x + width), std::min(origin.y, origin.y + height),
                    std::max(origin.x, origin.x + width), std::max(origin.y, origin.y + height));
    XrGDI::set_pen_width(dc, border);
    // Draws the frame inside the box: a border of 4 moves the left and top edges in by 1 and the
    // others by 2. For a border of 1 the cast truncates -0.5 to 0.
    const int in = static_cast<int>(border * 0.5 - 1.0);
    XrGDI::draw_rectangle(dc, box.left + in, box.top + in, box.right - border / 2, box.bottom - border / 2);

    int y = inset;
    for (const XrSignpostRow& row : rows) {
        const int r = row.get_minimum_height();
        int sx = inset;
        for (XrRoadSign* sign : row.signs) {
            const XrPoint size = sign->get_size();
            // Signs in a row all get the row's height, not their own. A row of height 0 puts the
            // bottom above the top, which the min and max below put in order.
            const XrRectangle rect(origin.x + sx, origin.y + y, origin.x + sx + size.x, origin.y + y + r - 1);
            sign->set_rect(XrRectangle(std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                                       std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)));
            sign->draw(dc);
            sx += size.x + h_gap;
        }
        y += r + v_gap;
    }
    return box;
}
