/*
 * Runs a modal menu of icon rows in place of a window's map. execute() loads the shared bitmaps
 * and builds the menu on its own stack frame; run() puts a drawing area into the window and turns
 * the main context until a key or a tap sets m_result. Choices are written straight into the
 * caller's row data as they are made, so a cancelled menu leaves them changed and only the return
 * value tells the two endings apart. draw() stores the hit rectangle of each visible item it lays
 * out, and tap() reads them, so the two must agree on which rows and items count.
 */
#include "common/gdi/window/xr_newscrollmenu.h"

#include <gdk/gdkkeysyms.h>

#include <memory>

#include "common/bmloader/xr_bitmap.h"

#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/xr_gdi.h"
#include "common/misc/xr_path_resolver.h"
#include "common/ui/fonts/xr_fontrepository.h"

XrNewScrollMenu* XrNewScrollMenu::s_running = nullptr;
// Row the last finished menu ended on, set after a cancel as well as a confirm.
int XrNewScrollMenu::s_last_row = 0;

namespace {

struct XrMenuBitmaps {
    std::unique_ptr<XrBitmap> canvas;
    std::unique_ptr<XrBitmap> highlights[4]; // current full/windowed, other full/windowed
    std::unique_ptr<XrBitmap> buttons[2]; // full, windowed
};

// Freed by free_bitmaps only, never at exit: the bitmap loader the
// highlights and buttons return to may be gone by then.
union XrKeptMenuBitmaps {
    // A union neither builds nor destroys its members by itself: kept must be constructed here,
    // and the empty destructor below leaves its pointers alone.
    XrKeptMenuBitmaps() : kept() { }
    ~XrKeptMenuBitmaps() { }
    XrKeptMenuBitmaps(const XrKeptMenuBitmaps&) = delete;
    XrKeptMenuBitmaps& operator=(const XrKeptMenuBitmaps&) = delete;
    XrMenuBitmaps kept;
};
XrKeptMenuBitmaps g_bitmaps;
// These references let the rest of the code use the kept pointers by plain names; they own nothing
// themselves.
std::unique_ptr<XrBitmap>& g_canvas = g_bitmaps.kept.canvas;
std::unique_ptr<XrBitmap> (&g_highlights)[4] = g_bitmaps.kept.highlights;
std::unique_ptr<XrBitmap> (&g_buttons)[2] = g_bitmaps.kept.buttons;

constexpr int kLabelFont = 84;
constexpr int kFirstRowY = 60;
constexpr int kFirstItemX = 300;

// x and y are the place in the menu, sx the left edge of the button's column in the strip. The
// columns adjoin: in the full-screen strip the second starts at 55 and is 107 wide, so the third
// starts at 162.
struct XrButton {
    int x, y, sx, width;
};
// The buttons, full screen and windowed: close (top right), back and
// confirm (bottom right); each cut from its column of the button strip.
constexpr XrButton kButtons[XrNewScrollMenu::BUTTON_COUNT][2] = {
    {{727, 22, 0, 55}, {608, 22, 0, 47}},
    {{551, 404, 55, 107}, {460, 342, 47, 89}},
    {{675, 404, 162, 107}, {566, 342, 136, 89}},
};

// The result indexes the button tables and strips directly and is added to the highlight index, so
// the full-screen entry must come first in each of them.
int mode()
{
    return XrMapWindow::is_fullscreen() ? 0 : 1;
}

// The current pair comes first, then the other pair: a row that is not current, in a windowed map,
// gives 2 + 1 = 3.
XrBitmap* highlight(bool current) { return g_highlights[(current ? 0 : 2) + mode()].get(); }

// Row height: the current-row highlight's height (16 without the image).
int row_height()
{
    // The fallback keeps the rows apart when the image is missing, as draw() advances by this
    // height.
    XrBitmap* h = highlight(true);
    return h != nullptr && h->height() > 0 ? h->height() : 16;
}

bool font_repository()
{
    return XrSingleton::get_instance(XrString(L"XrFontRepository")) != nullptr;
}

} // namespace

// Each group is loaded once and then kept for later menus. Without the canvas it fails and
// execute() shows no menu; g_canvas stays null, so the next call tries again.
bool XrNewScrollMenu::load_bitmaps()
{
    if (g_canvas == nullptr) {
        g_canvas = XrGDI::load_bitmap_file(
            XrPathResolver::resolve(XrString(L"?:/kestrova/images/canvas.png")).c_str());
        if (g_canvas == nullptr) {
            g_warning("scroll menu: background canvas image missing");
            return false;
        }
    }
    // The four are created together, so testing the first is enough.
    if (g_highlights[0] == nullptr) {
        const unsigned int ids[4] = {HIGHLIGHT_CURRENT_FULL, HIGHLIGHT_CURRENT_WINDOWED, HIGHLIGHT_OTHER_FULL,
                                     HIGHLIGHT_OTHER_WINDOWED};
        for (int i = 0; i < 4; ++i)
            g_highlights[i] = std::make_unique<XrBitmap>(ids[i], false);
    }
    return true;
}

void XrNewScrollMenu::load_button_bitmaps()
{
    if (g_buttons[0] == nullptr) {
        g_buttons[0] = std::make_unique<XrBitmap>(BUTTONS_FULL, false);
        g_buttons[1] = std::make_unique<XrBitmap>(BUTTONS_WINDOWED, false);
    }
}

// The null pointers make the next execute() load everything anew. It must not be called while a
// menu runs, since the first draw() dereferences g_canvas.
void XrNewScrollMenu::free_bitmaps()
{
    g_canvas.reset();
    for (std::unique_ptr<XrBitmap>& b : g_highlights)
        b.reset();
    for (std::unique_ptr<XrBitmap>& b : g_buttons)
        b.reset();
}

// The window and the data are borrowed and must outlive the menu.
XrNewScrollMenu::XrNewScrollMenu(XrMapWindow* window, XrScrollMenuData* data, int first_row)
    : m_window(window), m_data(data), m_strip(data->strip_id, false)
{
    // Start on the row asked for, else on the first enabled row.
    if (first_row >= 0 && first_row < m_data->row_count && m_data->rows[first_row].enabled) {
        m_row = first_row;
        m_previous_row = m_row;
        return;
    }
    m_row = 0;
    while (m_row < m_data->row_count && !m_data->rows[m_row].enabled)
        ++m_row;
    // With no enabled row the search runs off the end, and row 0 is taken so that the index stays
    // usable for a menu that has rows.
    if (m_row >= m_data->row_count)
        m_row = 0;
    m_previous_row = m_row;
}

XrNewScrollMenu::~XrNewScrollMenu()
{
    if (m_timer != 0)
        g_source_remove(m_timer);
    XrGDI::delete_dc(m_buffer);
    // run() clears m_dc when it releases it, so the DC is not released twice.
    if (m_dc != nullptr)
        m_window->release_window_dc(m_dc);
}

// Blocks until the menu is left. True means confirmed; false covers a cancel as well as null
// arguments or a missing canvas, where no menu was shown.
bool XrNewScrollMenu::execute(XrMapWindow* window, XrScrollMenuData* data, int background, int first_row,
                              XrScrollMenuObserver* observer)
{
    if (window == nullptr || data == nullptr || !load_bitmaps())
        return false;
    load_button_bitmaps();
    XrNewScrollMenu menu(window, data, first_row);
    menu.m_background_id = background;
    menu.m_observer = observer;
    // A menu can be opened from inside another one's main loop, so the outer pointer is kept and
    // put back afterwards.
    XrNewScrollMenu* outer = s_running;
    s_running = &menu;
    menu.run();
    s_running = outer;
    s_last_row = menu.m_row;
    return menu.m_result == Confirmed;
}

XrRectangle XrNewScrollMenu::get_button_rect(int button)
{
    return get_button_rect(button, mode() == 0);
}

// An index out of range is taken as the confirm button. The edges are inclusive, so the
// full-screen close button spans x 727 to 727 + 55 - 1 = 781. Without a loaded strip the height
// falls back to one pixel.
XrRectangle XrNewScrollMenu::get_button_rect(int button, bool full_screen)
{
    const int m = full_screen ? 0 : 1;
    const XrButton& b = kButtons[button >= 0 && button < BUTTON_COUNT ? button : ButtonConfirm][m];
    XrBitmap* strip = g_buttons[m].get();
    const int h = strip != nullptr ? strip->height() : 0;
    return XrRectangle(b.x, b.y, b.x + b.width - 1, b.y + (h > 0 ? h : 1) - 1);
}

void XrNewScrollMenu::run()
{
    m_area = gtk_drawing_area_new();
    gtk_widget_show(m_area);
    gtk_widget_set_events(m_area, GDK_EXPOSURE_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
    // Keys are taken on the window's widget, because a drawing area does not accept the focus by
    // default. That widget stays after the menu is gone, so both handler ids are kept for
    // disconnecting.
    GtkWidget* top = GTK_WIDGET(m_window->get_window());
    m_key_press = g_signal_connect(top, "key_press_event", G_CALLBACK(key_callback), this);
    m_key_release = g_signal_connect(top, "key_release_event", G_CALLBACK(key_callback), this);
    g_signal_connect(m_area, "button_press_event", G_CALLBACK(button_callback), this);
    g_signal_connect(m_area, "button_release_event", G_CALLBACK(button_callback), this);
    g_signal_connect(m_area, "expose_event", G_CALLBACK(expose_callback), this);
    gtk_widget_set_app_paintable(m_area, TRUE);
    // draw() composes the picture off screen and copies it over in one step, so GTK's own buffer
    // is not needed.
    gtk_widget_set_double_buffered(m_area, FALSE);
    m_window->set_content_widget(m_area);
    if (GtkWidget* toolbar = m_window->get_toolbar())
        gtk_widget_hide(toolbar);

    // TRUE makes each turn wait for an event instead of spinning. Timers and other sources of the
    // default context are still served meanwhile, so other code can run while execute() waits.
    while (m_result == Running)
        g_main_context_iteration(nullptr, TRUE);

    gtk_widget_hide(m_area);
    // The callbacks hold a pointer to this menu, which is a local of execute(), so they must be
    // gone before it returns.
    g_signal_handler_disconnect(top, m_key_press);
    g_signal_handler_disconnect(top, m_key_release);
    // The DC belongs to the menu's area, so it is given back before the map widget takes the
    // area's place.
    if (m_dc != nullptr) {
        m_window->release_window_dc(m_dc);
        m_dc = nullptr;
    }
    m_window->restore_map_widget(m_area);
    m_area = nullptr;
}

void XrNewScrollMenu::queue_redraw()
{
    if (m_area != nullptr)
        gtk_widget_queue_draw(m_area);
}

void XrNewScrollMenu::move_row(int step)
{
    // Skips disabled rows and stops at the ends without wrapping: with rows 0 and 2 enabled, a
    // step of 1 from row 0 lands on 2, and another leaves it there.
    for (int r = m_row + step; r >= 0 && r < m_data->row_count; r += step)
        if (m_data->rows[r].enabled) {
            m_previous_row = m_row;
            m_row = r;
            return;
        }
}

void XrNewScrollMenu::move_item(int step)
{
    if (m_row < 0 || m_row >= m_data->row_count)
        return;
    XrScrollMenuRow& row = m_data->rows[m_row];
    // Hidden and disabled items are stepped over. The observer hears only of a real move; at the
    // end of the row nothing changes.
    for (int i = row.selected + step; i >= 0 && i < row.item_count; i += step)
        if (row.items[i].visible && row.items[i].enabled) {
            row.selected = i;
            selection_changed();
            return;
        }
}

void XrNewScrollMenu::selection_changed()
{
    if (m_observer != nullptr)
        m_observer->selection_changed(*m_data, XrScrollMenuObserver::SelectionChanged);
}

void XrNewScrollMenu::tap(int x, int y)
{
    // Confirm applies the choices; close and back leave without them (they
    // are drawn too, so that the menu is left by a tap as well as by a key).
    for (int b = 0; b < BUTTON_COUNT; ++b) {
        const XrRectangle r = get_button_rect(b);
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) {
            m_result = b == ButtonConfirm ? Confirmed : Cancelled;
            return;
        }
    }
    for (int r = 0; r < m_data->row_count; ++r) {
        XrScrollMenuRow& row = m_data->rows[r];
        // draw() does not lay out disabled rows, so their hit rectangles may be out of date.
        if (!row.enabled)
            continue;
        for (int i = 0; i < row.item_count; ++i) {
            const XrScrollMenuItem& item = row.items[i];
            const XrRectangle& h = item.hit;
            // The width test rejects a rectangle that has no extent. Both edges count as inside,
            // matching the size minus one that draw() stores.
            if (item.visible && h.right > h.left && x >= h.left && x <= h.right && y >= h.top && y <= h.bottom) {
                if (!item.enabled)
                    return; // shown, but not to be chosen
                // Tapping the item already selected in another row still makes that row current,
                // but the observer is not called because no choice changed.
                const bool changed = row.selected != i;
                row.selected = i;
                m_previous_row = m_row;
                m_row = r;
                if (changed)
                    selection_changed();
                queue_redraw();
                return;
            }
        }
    }
}

// TRUE ends the signal's emission, so GTK's default key handling does not run while the menu is
// up. Releases and unknown keys are swallowed too, without a redraw.
gboolean XrNewScrollMenu::key_callback(GtkWidget*, GdkEventKey* event, XrNewScrollMenu* menu)
{
    if (event->type != GDK_KEY_PRESS)
        return TRUE;
    switch (event->keyval) {
    case GDK_Return: menu->m_result = Confirmed; break;
    case GDK_Escape: menu->m_result = Cancelled; break;
    case GDK_Up: menu->move_row(-1); break;
    case GDK_Down: menu->move_row(1); break;
    case GDK_Left: menu->move_item(-1); break;
    case GDK_Right: menu->move_item(1); break;
    default: return TRUE;
    }
    menu->queue_redraw();
    return TRUE;
}

gboolean XrNewScrollMenu::button_callback(GtkWidget*, GdkEventButton* event, XrNewScrollMenu* menu)
{
    // Acts on the release; the press is only swallowed.
    if (event->type == GDK_BUTTON_RELEASE)
        menu->tap(static_cast<int>(event->x), static_cast<int>(event->y));
    return TRUE;
}

gboolean XrNewScrollMenu::expose_callback(GtkWidget* widget, GdkEventExpose*, XrNewScrollMenu* menu)
{
    if (widget->window == nullptr)
        return TRUE;
    menu->draw();
    return TRUE;
}

// Draws a disabled item's icon from a pixbuf copy, so the shared strip keeps its colours.
void XrNewScrollMenu::draw_greyed_icon(XrDCHandleRec* dc, int x, int y, int icon_index)
{
    const int s = m_strip.height();
    GdkPixbuf* icon = XrGDI::masked_bitmap_to_pixbuf(m_strip.bitmap(), m_strip.mask(), icon_index * s, 0, s, s);
    if (icon == nullptr || dc == nullptr || dc->drawable == nullptr) {
        if (icon != nullptr)
            g_object_unref(icon);
        return;
    }
    // No colour, and the background showing through at 60 percent.
    gdk_pixbuf_saturate_and_pixelate(icon, icon, 0.0f, FALSE);
    // Rows are stepped by the stride, which may be larger than s * 4 because of padding.
    const int stride = gdk_pixbuf_get_rowstride(icon);
    guchar* pixels = gdk_pixbuf_get_pixels(icon);
    for (int row = 0; row < s; ++row)
        for (int column = 0; column < s; ++column) {
            // The fourth byte of a pixel is its alpha. Scaling by 2/5 keeps the mask's shape: 255
            // becomes 102 and 0 stays 0.
            guchar* alpha = pixels + row * stride + column * 4 + 3;
            *alpha = static_cast<guchar>(*alpha * 2 / 5);
        }
    gdk_draw_pixbuf(dc->drawable, dc->gc, icon, 0, 0, x, y, s, s, GDK_RGB_DITHER_NONE, 0, 0);
    g_object_unref(icon);
}

// Builds the whole picture in a memory DC and copies it to the area at the end, so no half-drawn
// state shows.
void XrNewScrollMenu::draw()
{
    if (m_dc == nullptr) {
        // Fetched on the first draw and kept for the later ones; run() gives it back.
        m_dc = m_window->get_window_dc(); // handed over: the menu's area
        if (m_dc == nullptr)
            return;
    }
    const int w = m_area->allocation.width, h = m_area->allocation.height;
    XrDCHandleRec* dc = XrGDI::create_memory_dc(m_dc, w, h);
    if (dc == nullptr)
        return;
    // The first draw paints the background and creates m_buffer from it before any row is drawn;
    // later draws start from that buffer, which wipes the old marker and highlights.
    if (m_buffer == nullptr) {
        XrBitmap windowed(BACKGROUND_WINDOWED, false);
        XrBitmap* background = g_canvas.get();
        // The windowed image is used only if it was asked for, the map is windowed and the image
        // loaded; otherwise the canvas serves.
        if (mode() == 1 && m_background_id == BACKGROUND_WINDOWED && windowed.bitmap() != nullptr)
            background = &windowed;
        XrGDI::draw_bitmap_object(dc, 0, 0, background, background->mask() != nullptr);
        m_buffer = XrGDI::create_memory_dc(dc, w, h);
    } else {
        XrGDI::bit_blt(dc, 0, 0, w, h, m_buffer, 0, 0);
    }

    const int s = m_strip.height();
    const int step = row_height();
    int y = kFirstRowY;
    for (int r = 0; r < m_data->row_count; ++r) {
        XrScrollMenuRow& row = m_data->rows[r];
        // A disabled row takes no space: y advances only for drawn rows, so the next enabled one
        // moves up.
        if (!row.enabled)
            continue;
        const bool current = r == m_row;
        if (current) {
            // A small triangle pointing right, its tip at y + 25, on the middle line of the label.
            const XrPoint marker[3] = {XrPoint(15, y + 20), XrPoint(25, y + 25), XrPoint(15, y + 30)};
            const int ring = 3;
            XrGDI::select_pen(dc, XrGDI::create_pen(XrGDI::PenSolid, 1, 255, 255, 255));
            XrGDI::select_brush(dc, XrGDI::create_brush(XrGDI::BrushSolid, 255, 255, 255));
            XrGDI::draw_polygon(dc, marker, &ring, 1);
        }
        // The label names the row's selected item, so it changes with the choice; a selection out
        // of range leaves it blank.
        if (row.selected >= 0 && row.selected < row.item_count) {
            XrString label;
            label.load_text(row.items[row.selected].text_id);
            if (font_repository())
                XrFontRepository::select_font(dc, kLabelFont);
            XrGDI::set_text_color(dc, XrGDI::rgb(255, 255, 255));
            // Halfway down on the marker's middle, ending before the items.
            XrGDI::draw_text(dc, label.c_str(), XrRectangle(40, y + 25 - step / 2, kFirstItemX - 8, y + 25 + step / 2),
                             XrGDI::LeftMiddle);
        }
        int x = kFirstItemX;
        for (int i = 0; i < row.item_count; ++i) {
            XrScrollMenuItem& item = row.items[i];
            if (!item.visible)
                continue;
            // Drawn before the icon so that the icon lies on top, and offset by 3 pixels so that a
            // border shows around it.
            if (i == row.selected) {
                XrBitmap* hl = highlight(current);
                if (hl != nullptr && hl->bitmap() != nullptr)
                    XrGDI::draw_bitmap_object(dc, x - 3, y - 3, hl, hl->mask() != nullptr);
            }
            // An icon index beyond the strip (a short image) draws nothing.
            if (s > 0 && m_strip.bitmap() != nullptr && item.icon_index >= 0 &&
                (item.icon_index + 1) * s <= m_strip.width()) {
                if (item.enabled)
                    XrGDI::draw_bitmap_masked(dc, x, y, x + s, y + s, m_strip.bitmap(), item.icon_index * s, 0,
                                              m_strip.mask());
                else
                    draw_greyed_icon(dc, x, y, item.icon_index);
            }
            // Stored even when no icon could be drawn, so the item can still be tapped. Hidden
            // items are passed over above and leave no gap.
            item.hit = XrRectangle(x, y, x + s - 1, y + s - 1);
            // The pitch follows the row height, not the icon size: with the fallback height of 16
            // the items start at 300, 336 and 372.
            x += step + 20;
        }
        y += step;
    }

    XrBitmap* buttons = g_buttons[mode()].get();
    if (buttons != nullptr && buttons->bitmap() != nullptr)
        for (const auto& button : kButtons) {
            // The place and the strip must come from the same mode, as the column offsets differ
            // between the two strips.
            const XrButton& b = button[mode()];
            XrGDI::draw_bitmap_masked(dc, b.x, b.y, b.x + b.width, b.y + buttons->height(), buttons->bitmap(), b.sx,
                                      0, buttons->mask());
        }
    XrGDI::bit_blt(m_dc, 0, 0, w, h, dc, 0, 0);
    XrGDI::delete_dc(dc);
}
