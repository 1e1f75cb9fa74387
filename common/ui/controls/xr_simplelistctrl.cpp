/*
 * Draws and drives a list whose rows show an icon and one or two lines of text. Pointer and key
 * events move the highlight, choose a row or, in moving mode, swap an item with its neighbour. A
 * choice can wait for a blink, and an overlong first line scrolls; both run on event loop timers
 * that return through execute, which arms the next step. Row heights and offsets are cached until
 * the style, icon strip or size changes. While m_selecting is set, keys and pointer events have no
 * effect.
 */
#include "common/ui/controls/xr_simplelistctrl.h"

#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_eventloop.h"
#include "common/ui/fonts/xr_fontrepository.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int FONT_FIRST_LINE = 22;
constexpr int FONT_EMPTY_TEXT = 23;
constexpr int FONT_SECOND_LINE = 24;

// Packs the timer id into the pointer the loop hands back to execute. Removing a timeout passes
// the same value, so arm and disarm must both build it here.
void* timer_data(int timer)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(timer));
}

int line_height(XrFontRepository* fonts, int font)
{
    if (fonts == nullptr)
        return 0;
    XrFontHandleRec* handle = fonts->get_font(font);
    if (handle == nullptr)
        return 0;
    int width = 0, height = 0;
    // The sample has a capital and a descender, so the height covers both. Without a repository or
    // font the result is 0, and rows are then sized by the icon alone.
    XrGDI::get_text_size(handle, L"Ag", &width, &height);
    return height;
}

} // namespace

XrSimpleListCtrl::XrSimpleListCtrl(int style)
    : m_style(style),
      m_first_normal(XrGDI::rgb(0, 0, 0)),
      m_first_high(XrGDI::rgb(255, 255, 255)),
      m_second_normal(XrGDI::rgb(0, 0, 0)),
      m_second_high(XrGDI::rgb(255, 255, 255))
{
    m_fonts = static_cast<XrFontRepository*>(XrSingleton::get_instance(XrString(L"XrFontRepository")));
    // The loop is picked up once, here. If it is null, arm and disarm do nothing and a choice is
    // made without blinking.
    m_loop = xr_global_event_loop;
}

XrSimpleListCtrl::~XrSimpleListCtrl()
{
    if (m_loop != nullptr) {
        // A timer still pending would call execute on a destroyed object. The loop covers the ids
        // from TIMER_BLINK to TIMER_MARQUEE_RESET, so a new timer needs an id within that range to
        // be removed here.
        for (int timer = TIMER_BLINK; timer <= TIMER_MARQUEE_RESET; ++timer)
            m_loop->remove_timeout(this, timer_data(timer));
    }
    // The cache owns one reference to each pixbuf; null entries stand for icons that could not be
    // made.
    for (auto& entry : m_pixbufs) {
        if (entry.second != nullptr)
            g_object_unref(entry.second);
    }
}

// The cast is unchecked: items put in through the XrListItem overloads must be
// XrSimpleListItemBase objects as well.
XrSimpleListItemBase& XrSimpleListCtrl::get_item(int index)
{
    auto* item = static_cast<XrSimpleListItemBase*>(get_item_ptr(index));
    XR_ASSERT(item);
    return *item;
}

void XrSimpleListCtrl::construct()
{
    XrListCtrlBase::construct();
    add_listener(this);
}

void XrSimpleListCtrl::add_item(XrSimpleListItemBase* item)
{
    // The cast picks the XrListItem overload; without it the call would resolve to this same
    // method and recurse without end.
    add_item(static_cast<XrListItem*>(item));
}

void XrSimpleListCtrl::add_item(const XrString& text, const XrString& detail, int icon_index, int icon_id)
{
    // The list takes the item.
    add_item(std::make_unique<XrSimpleListItem>(text, detail, icon_index, icon_id).release());
}

void XrSimpleListCtrl::insert_item(XrSimpleListItemBase* item, int index)
{
    insert_item(static_cast<XrListItem*>(item), index);
}

// The row index comes before the icon index here, while add_item goes straight to the icon index;
// the ints are easy to swap unnoticed.
void XrSimpleListCtrl::insert_item(const XrString& text, const XrString& detail, int index, int icon_index,
                                   int icon_id)
{
    insert_item(std::make_unique<XrSimpleListItem>(text, detail, icon_index, icon_id).release(), index);
}

void XrSimpleListCtrl::set_background(const XrBitmap& bitmap)
{
    m_background = bitmap;
    XR_ASSERT_MSG(m_background.bitmap(), "bitmap.bitmap()");
}

// Drawn behind the highlighted row, where set_background's bitmap serves the other rows and the
// list area.
void XrSimpleListCtrl::set_background_alpha(const XrBitmap& bitmap)
{
    m_background_alpha = bitmap;
    XR_ASSERT_MSG(m_background_alpha.bitmap(), "bitmap_alpha.bitmap()");
}

void XrSimpleListCtrl::set_style(int style)
{
    m_style = style;
    // Only marks the metrics stale; the next compute_metrics works them out for the new style.
    m_metrics_valid = false;
}

void XrSimpleListCtrl::set_icon_bitmap(const XrBitmap& bitmap)
{
    m_icons = bitmap;
    XR_ASSERT_MSG(m_icons.bitmap(), "bitmap.bitmap()");
    // The strip's height is the icon size, which can set the row height.
    m_metrics_valid = false;
}

// The index is a cell in the strip given to set_icon_bitmap, so that call must come first.
// draw_item shows this cell on the row being moved.
void XrSimpleListCtrl::set_move_icon_index(int index)
{
    XR_ASSERT_MSG(m_icons.bitmap(), "bm_icons.bitmap()");
    m_move_icon = index;
}

void XrSimpleListCtrl::set_first_line_colors(XrColorHandle normal, XrColorHandle highlighted)
{
    m_first_normal = normal;
    m_first_high = highlighted;
}

void XrSimpleListCtrl::set_second_line_colors(XrColorHandle normal, XrColorHandle highlighted)
{
    m_second_normal = normal;
    m_second_high = highlighted;
}

void XrSimpleListCtrl::arm(int timer, int ms)
{
    // Splits the delay into whole seconds and the remaining milliseconds: 1500 becomes 1 and 500.
    if (m_loop != nullptr)
        m_loop->add_timeout(ms / 1000, ms % 1000, this, timer_data(timer));
}

void XrSimpleListCtrl::disarm(int timer)
{
    if (m_loop != nullptr)
        m_loop->remove_timeout(this, timer_data(timer));
}

// Restarts the blink count and arms the first toggle; execute does the rest. The timer id carries
// whether a choice follows the blink.
void XrSimpleListCtrl::blink_and_select(bool select)
{
    m_blink_count = 0;
    if (m_loop == nullptr) {
        // No loop to blink on: the choice is made at once.
        if (select)
            XrListCtrlBase::select_active_item();
        m_selecting = false;
        return;
    }
    arm(select ? TIMER_BLINK_SELECT : TIMER_BLINK, BLINK_MS);
}

// Sets m_selecting first, so that input arriving before the choice is finished cannot start
// another. With m_select_on_activate off the choice is made at once; otherwise the flag stays set
// until the blink ends in execute.
void XrSimpleListCtrl::select_active_item()
{
    m_selecting = true;
    if (!m_select_on_activate) {
        XrListCtrlBase::select_active_item();
        m_selecting = false;
        return;
    }
    blink_and_select(true);
}

void XrSimpleListCtrl::execute(XrEventloopBase*, void* data)
{
    const int timer = static_cast<int>(reinterpret_cast<intptr_t>(data));
    switch (timer) {
    case TIMER_BLINK:
    case TIMER_BLINK_SELECT:
        // Toggles the highlight BLINK_TOGGLES times, one per BLINK_MS. The call after the last
        // toggle falls through to the end of the blink, so the final phase is also visible for a
        // full interval.
        if (m_blink_count < BLINK_TOGGLES) {
            m_blink_phase = !m_blink_phase;
            ++m_blink_count;
            invalidate();
            refresh();
            arm(timer, BLINK_MS);
            return;
        }
        // The highlight is forced back on, whichever phase an odd or even number of toggles left
        // it in.
        m_blink_phase = true;
        m_blink_count = 0;
        invalidate();
        refresh();
        if (timer == TIMER_BLINK_SELECT) {
            // The base choice runs with m_selecting still set, so input during it is ignored too.
            XrListCtrlBase::select_active_item();
            m_selecting = false;
        }
        return;
    case TIMER_MARQUEE_STEP: {
        m_marquee_active = true;
        m_marquee_offset += MARQUEE_STEP_PX;
        // Scrolls until the end of the text is in view, rests, starts over.
        if (m_marquee_offset >= marquee_overflow())
            arm(TIMER_MARQUEE_RESET, MARQUEE_DELAY_MS);
        else
            arm(TIMER_MARQUEE_STEP, MARQUEE_STEP_MS);
        refresh();
        return;
    }
    case TIMER_MARQUEE_RESET:
        m_marquee_active = true;
        m_marquee_offset = 0;
        // Back at the start, the text rests for the longer delay before the steps go on, so the
        // cycle repeats until restart_marquee breaks it.
        arm(TIMER_MARQUEE_STEP, MARQUEE_DELAY_MS);
        refresh();
        return;
    default:
        return;
    }
}

// Tells by how many pixels the highlighted row's first line is too wide, 0 when it fits or cannot
// be measured. The room is the control's width less 1.1 times the width of the arrow character:
// with a text of 400, a control of 320 and an arrow of 10, the room is 320 - 11 = 309 and the
// result 91.
int XrSimpleListCtrl::marquee_overflow()
{
    const int highlighted = get_highlighted();
    if (highlighted < 0 || highlighted >= item_count() || m_fonts == nullptr)
        return 0;
    XrFontHandleRec* font = m_fonts->get_font(FONT_FIRST_LINE);
    XrFontHandleRec* arrow_font = m_fonts->get_font(FONT_SECOND_LINE);
    if (font == nullptr)
        return 0;
    const XrString text = get_item(highlighted).get_text();
    int width = 0, height = 0, arrow = 0;
    XrGDI::get_text_size(font, text.c_str(), &width, &height);
    if (arrow_font != nullptr)
        XrGDI::get_text_size(arrow_font, L"\u00bb", &arrow, &height);
    const XrRectangle rect = get_rectangle();
    const int room = (rect.right - rect.left) - static_cast<int>(1.1 * arrow);
    return width > room ? width - room : 0;
}

void XrSimpleListCtrl::restart_marquee()
{
    m_marquee_offset = 0;
    m_marquee_active = false;
    // Either timer may be pending, depending on where the cycle stands. One left armed would run
    // beside the new chain and move the text twice as often.
    disarm(TIMER_MARQUEE_STEP);
    disarm(TIMER_MARQUEE_RESET);
    if (marquee_overflow() > 0)
        arm(TIMER_MARQUEE_STEP, MARQUEE_DELAY_MS);
}

void XrSimpleListCtrl::set_selection(int index)
{
    // The highlight changes first, because restart_marquee measures the text of the highlighted
    // row.
    set_highlighted(index);
    restart_marquee();
    invalidate();
}

void XrSimpleListCtrl::size_changed()
{
    XrListCtrlBase::size_changed();
    m_metrics_valid = false;
    compute_metrics();
}

// Cells in the strip are square, so its height is also the width of one icon; 0 without a strip.
int XrSimpleListCtrl::get_icon_size()
{
    return m_icons.bitmap() != nullptr ? m_icons.height() : 0;
}

// Works out the layout of a normal and a highlighted row. With line heights 20 and 15 and an icon
// of 32, the spacing is 4 and the double spacing 8. A one-line row needs 8 + 20 = 28 but grows to
// 32 + 8 = 40 for the icon, with the text at 10 and the icon at 4. A two-line row is 8 + 20 + 15 +
// 2 = 45 high, with lines at 4 and 26 and the icon at 6.
void XrSimpleListCtrl::compute_metrics()
{
    if (m_metrics_valid)
        return;
    const int first = line_height(m_fonts, FONT_FIRST_LINE);
    const int second = line_height(m_fonts, FONT_SECOND_LINE);
    m_spacing = first / 5;
    m_double_spacing = 2 * m_spacing;
    const int one_line = m_double_spacing + (first > second ? first : second);
    const int two_lines = m_double_spacing + first + second + 2;
    RowMetrics* rows[2] = {&m_normal, &m_high};
    for (RowMetrics* row : rows) {
        // In STYLE_HIGHLIGHT_TWO_LINES just the highlighted row has a second line, so the two
        // kinds of row can differ in height.
        const bool two = m_style == STYLE_TWO_LINES || (m_style == STYLE_HIGHLIGHT_TWO_LINES && row == &m_high);
        *row = RowMetrics();
        row->first_height = first;
        row->second_height = two ? second : 0;
        row->row_height = two ? two_lines : one_line;
        const int icon = get_icon_size();
        if (row->row_height < icon + m_double_spacing)
            row->row_height = icon + m_double_spacing;
        row->first_y = (row->row_height - (two ? first + second + 2 : first)) / 2;
        row->second_y = two ? row->first_y + first + 2 : row->first_y;
        row->icon_x = m_spacing;
        row->icon_y = (row->row_height - icon) / 2;
    }
    m_metrics_valid = true;
}

// At most one row has the highlighted height. Five rows of 40 with a highlighted one of 45 give 4
// * 40 + 45 = 205; with no highlight they give 200.
int XrSimpleListCtrl::total_height()
{
    const int count = item_count();
    if (count == 0)
        return 0;
    compute_metrics();
    if (get_highlighted() >= 0)
        return (count - 1) * m_normal.row_height + m_high.row_height;
    return count * m_normal.row_height;
}

bool XrSimpleListCtrl::tapped_within_radius(int x, int y) const
{
    // Both coordinates are -1 while no press is recorded, and then nothing counts as a tap.
    if (m_press_x < 0 && m_press_y < 0)
        return false;
    const double dx = x - m_press_x, dy = y - m_press_y;
    return std::sqrt(dx * dx + dy * dy) < TAP_RADIUS;
}

// A press on another row only highlights it; a press on the row already highlighted chooses it on
// release, if the pointer stayed close. Dragging onto a neighbouring row moves the highlight and,
// with moving enabled, takes the item along.
bool XrSimpleListCtrl::handle_pointer_event(const XrPointerEvent& event)
{
    if (m_selecting)
        return true;
    switch (event.kind) {
    case POINTER_DOWN: {
        const int row = hit_test(event.x, event.y);
        if (row < 0)
            return false;
        m_pressed = row;
        m_press_x = event.x;
        m_press_y = event.y;
        if (row == get_highlighted())
            m_tap_on_highlight = true;
        else
            set_selection(row);
        return true;
    }
    case POINTER_UP: {
        m_pressed = -1;
        if (m_moving)
            stop_moving();
        // Must be worked out before the press point and the flag are cleared below, as it depends
        // on both.
        const bool tap = m_tap_on_highlight && tapped_within_radius(event.x, event.y);
        m_press_x = m_press_y = -1;
        m_tap_on_highlight = false;
        if (tap)
            select_active_item();
        return false;
    }
    case POINTER_DRAG: {
        if (m_pressed < 0)
            return false;
        // Leaving the tap radius turns the press into a drag: it can no longer choose the row,
        // even if the pointer comes back before release.
        if (!m_moving && !tapped_within_radius(event.x, event.y)) {
            if (m_moving_enabled && item_count() >= 2)
                start_moving();
            m_tap_on_highlight = false;
        }
        const int row = hit_test(event.x, event.y);
        // Only a step to a direct neighbour counts. If the pointer jumps from row 2 to row 5,
        // nothing happens until it reaches row 1 or 3.
        if (row != m_pressed + 1 && row != m_pressed - 1)
            return false;
        const bool down = row == m_pressed + 1;
        if (!m_moving && m_moving_enabled)
            start_moving();
        move_highlight(down ? MOVE_DOWN : MOVE_UP);
        // With the first row fixed, a swap that involves row 0 is left out, whether it would move
        // row 0 down or another item up into its place. The highlight moves all the same.
        const bool blocked = m_first_fixed && (down ? m_pressed == 0 : row == 0);
        if (m_moving_enabled && !blocked)
            swap_items(m_pressed, row);
        m_tap_on_highlight = false;
        // The item now stands at the new row, so the next step is measured from there.
        m_pressed = row;
        return true;
    }
    default:
        return false;
    }
}

bool XrSimpleListCtrl::handle_key(int key)
{
    if (item_count() == 0 || m_selecting)
        return false;
    const int highlighted = get_highlighted();
    switch (key) {
    case KEY_UP:
    case KEY_DOWN: {
        if (!m_moving)
            return move_highlight(key == KEY_UP ? MOVE_UP : MOVE_DOWN);
        // Going up from row 1 would displace the fixed first row, and the last row goes no further
        // down. The key still counts as handled.
        if (m_first_fixed && ((key == KEY_UP && highlighted == 1) || (key == KEY_DOWN && highlighted == item_count() - 1)))
            return true;
        // The neighbour is looked up before the swap and the move, since both need the old
        // highlight. Moving the highlight afterwards keeps it on the item that was carried.
        const int neighbour = key == KEY_UP ? prev_item(highlighted) : next_item(highlighted);
        swap_items(highlighted, neighbour);
        move_highlight(key == KEY_UP ? MOVE_UP : MOVE_DOWN);
        return true;
    }
    case KEY_TOGGLE_MOVE:
    case KEY_TOGGLE_MOVE_2:
        // A fixed first row cannot be picked up; the key is consumed even so.
        if (m_moving_enabled && !(m_first_fixed && highlighted == 0)) {
            if (m_moving)
                stop_moving();
            else
                start_moving();
        }
        return true;
    case KEY_STOP_MOVE:
        if (m_moving)
            stop_moving();
        return true;
    default:
        return false;
    }
}

void XrSimpleListCtrl::start_moving()
{
    XR_ASSERT_MSG(m_moving_enabled, "moving_enabled");
    const int highlighted = get_highlighted();
    // Two items must be free to change places, which takes three rows when the first is fixed.
    // Otherwise m_moving stays false without an error, so callers cannot assume that moving has
    // begun.
    if (item_count() < (m_first_fixed ? 3 : 2) || highlighted < 0 || (m_first_fixed && highlighted == 0))
        return;
    m_moving = true;
    XrListItem* item = get_item_ptr(highlighted);
    notify([&](XrListCtrlListener* l) { l->moving_started(*item, highlighted); });
    refresh();
}

void XrSimpleListCtrl::stop_moving()
{
    XR_ASSERT_MSG(m_moving_enabled, "moving_enabled");
    // Cleared before the listeners are told, so they find the control out of moving mode.
    m_moving = false;
    const int highlighted = get_highlighted();
    // Moving also ends when no valid row is highlighted; then no listener is called, as there is
    // no item to pass.
    if (highlighted >= 0 && highlighted < item_count()) {
        XrListItem* item = get_item_ptr(highlighted);
        notify([&](XrListCtrlListener* l) { l->moving_stopped(*item, highlighted); });
    }
    refresh();
}

// Exchanges the two pointers within the item array, so no item is copied or freed. Both indices
// must be valid rows. items_swapped is called only after both slots are written.
void XrSimpleListCtrl::swap_items(int index1, int index2)
{
    XR_ASSERT_MSG(items(), "items");
    XR_ASSERT(index1 >= 0 && index1 < item_count());
    XR_ASSERT(index2 >= 0 && index2 < item_count());
    if (item_count() == 1 || index1 == index2)
        return;
    XrListItem* first = items()->get_item(index1);
    XrListItem* second = items()->get_item(index2);
    items()->get_items()[index1] = second;
    items()->get_items()[index2] = first;
    items_swapped(index1, index2);
}

// Finds the strip an item's icon is cut from: the bitmap with the item's own id if it has one,
// else the shared strip. A bitmap is created once per id and kept even if it came out empty, so a
// failed one is not tried again and the shared strip stands in.
XrBitmap* XrSimpleListCtrl::icon_bitmap_of(const XrSimpleListItemBase& item)
{
    XrBitmap* bitmap = m_icons.bitmap() != nullptr ? &m_icons : nullptr;
    const int id = item.get_icon_id();
    if (item.get_icon_index() != -1 && id != 0 && id != -1) {
        auto found = m_icon_cache.find(id);
        if (found == m_icon_cache.end())
            found = m_icon_cache.emplace(id, std::make_unique<XrBitmap>(static_cast<unsigned int>(id), false)).first;
        if (found->second->bitmap() != nullptr)
            bitmap = found->second.get();
    }
    return bitmap;
}

// Returns the item's icon as a pixbuf, or null for none. The cache keeps the reference, so a
// caller that wants to hold the pixbuf beyond the control's life must take its own.
GdkPixbuf* XrSimpleListCtrl::icon_pixbuf_of(const XrSimpleListItemBase& item)
{
    const int index = item.get_icon_index();
    if (index == -1)
        return nullptr;
    const std::pair<int, int> key(item.get_icon_id(), index);
    auto found = m_pixbufs.find(key);
    if (found != m_pixbufs.end())
        return found->second;
    GdkPixbuf* pixbuf = nullptr;
    if (item.get_icon_id() == FILE_ICON_ID) {
        wchar_t name[256];
        // File numbers start at 1 and have two digits: index 0 gives 01, index 11 gives 12.
        std::swprintf(name, 256, L"?:/kestrova/images/64x64_%02d.png", index + 1);
        pixbuf = gdk_pixbuf_new_from_file(platform_path(XrPathResolver::resolve(XrString(name))).c_str(), nullptr);
    } else if (XrBitmap* strip = icon_bitmap_of(item)) {
        const int side = strip->height();
        // The whole cell must lie within the strip. A strip of 128 by 32 holds indices 0 to 3:
        // index 3 ends at 128, index 4 would end at 160 and gives no pixbuf.
        if (side > 0 && (index + 1) * side <= strip->width())
            pixbuf = XrGDI::masked_bitmap_to_pixbuf(strip->bitmap(), strip->mask(), index * side, 0, side, side);
    }
    // Null is stored as well, so an icon that could not be made is not tried again at each
    // request.
    m_pixbufs.emplace(key, pixbuf);
    return pixbuf;
}

void XrSimpleListCtrl::draw(XrDCHandleRec* dc) const
{
    const XrRectangle area = list_rect();
    auto* self = const_cast<XrSimpleListCtrl*>(this);
    if (self->m_background.bitmap() != nullptr)
        XrGDI::draw_bitmap(dc, area.left, area.top, area.right, area.bottom, self->m_background.bitmap(), area.left,
                           area.top);
    // The empty text replaces the rows; without one, an empty list still goes through the base
    // class.
    if (self->item_count() == 0 && m_empty_text.length() > 0) {
        XrGDI::set_text_color(dc, XrGDI::rgb(0, 0, 0));
        XrFontRepository::select_font(dc, FONT_EMPTY_TEXT);
        XrGDI::draw_bidi_text(dc, m_empty_text.c_str(), area, 15);
        return;
    }
    XrListCtrlBase::draw(dc);
}

void XrSimpleListCtrl::draw_item(XrDCHandleRec* dc, int index, const XrRectangle& rect) const
{
    auto* self = const_cast<XrSimpleListCtrl*>(this);
    const int rtl = is_right_to_left();
    XR_ASSERT_MSG(rtl == 0 || rtl == 1, "!\"Unsupported alignment!\"");
    // In the off phase of a blink the row is drawn as a normal one, with normal metrics,
    // background and colours.
    const bool highlighted = index == get_highlighted() && m_blink_phase;
    const RowMetrics& m = highlighted ? m_high : m_normal;
    XrBitmap& back = highlighted ? self->m_background_alpha : self->m_background;
    if (back.bitmap() != nullptr) {
        XrGDI::draw_bitmap(dc, rect.left, rect.top, rect.right, rect.bottom, back.bitmap(), rect.left, rect.top);
    } else {
        XrGDI::select_pen(dc, XrGDI::get_stock_pen(XrGDI::StockBlackPen));
        if (highlighted)
            XrGDI::set_brush_color(dc, 100, 100, 255);
        else
            XrGDI::set_brush_color(dc, 255, 255, 150);
        XrGDI::draw_rectangle(dc, rect);
    }
    const XrSimpleListItemBase& item = self->get_item(index);
    XrBitmap* strip = nullptr;
    int cell = -1;
    // The row being moved shows the move icon in place of its own, even if its item has none.
    if (index == get_highlighted() && m_moving && !(m_first_fixed && index == 0)) {
        XR_ASSERT_MSG(self->m_icons.bitmap(), "bm_icons.bitmap()");
        strip = &self->m_icons;
        cell = m_move_icon;
    } else if (item.get_icon_index() != -1) {
        strip = self->icon_bitmap_of(item);
        cell = item.get_icon_index();
    }
    int text_left = rect.left + m_spacing;
    if (strip != nullptr && cell >= 0 && strip->bitmap() != nullptr) {
        const int side = strip->height();
        XR_ASSERT_MSG(rtl == 0 || rtl == 1, "!\"Unsupported alignment\"");
        // Right to left, the icon is mirrored to the other edge: with a right edge of 320, an
        // icon_x of 4 and a side of 32, it starts at 284.
        const int x = rtl == 0 ? rect.left + m.icon_x : rect.right - m.icon_x - side;
        XrGDI::draw_bitmap_masked(dc, x, rect.top + m.icon_y, x + side, rect.top + m.icon_y + side, strip->bitmap(),
                                  cell * side, 0, strip->mask());
        text_left += side + m_spacing;
    }
    const XrColorHandle grey = XrGDI::rgb(192, 192, 192);
    // While an item is being moved the other rows are greyed, so that it stands out.
    const bool others_grey = m_moving && index != get_highlighted();
    XrGDI::set_opaque_text(dc, false);
    XrGDI::set_text_color(dc, others_grey ? grey : highlighted ? m_first_high : m_first_normal);
    XrFontRepository::select_font(dc, FONT_FIRST_LINE);
    // Only the highlighted row's first line scrolls, to the left or, in a right-to-left layout, to
    // the right. The second line stays in place.
    const int shift = index == get_highlighted() ? (rtl == 0 ? -m_marquee_offset : m_marquee_offset) : 0;
    XrGDI::draw_text(dc, item.get_text().c_str(), XrPoint(text_left + shift, rect.top + m.first_y));
    // compute_metrics leaves this height at 0 for one-line rows, whose detail text is then not
    // drawn.
    if (m.second_height > 0) {
        XrGDI::set_text_color(dc, others_grey ? grey : highlighted ? m_second_high : m_second_normal);
        XrFontRepository::select_font(dc, FONT_SECOND_LINE);
        XrGDI::draw_text(dc, item.get_detail_text().c_str(), XrPoint(text_left, rect.top + m.second_y));
    }
    // Called last, so whatever the item draws lies over the row.
    item.draw_extra(dc);
}
