/*
 * Runs a Hildon top-level window that shows a map in a GTK drawing area and passes GTK input on to
 * a window manager. The bare map is drawn into m_map_buffer, copied to m_composite, and layers and
 * decorations are added there; expose_callback then copies that picture to the screen. redraw
 * marks the picture stale unless told to keep it, and asks for an expose. A slide moves an old
 * copy and the new composite over the screen on a timer. The buffers are made in
 * configure_callback, so no map is painted before the first real size. While another widget
 * replaces the drawing area, m_ready is false, which stops painting and key handling.
 */
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include <gdk/gdkkeysyms.h>

#include "common/base/xr_loopwork.h"
#include "common/bmloader/xr_bitmap.h"
#include "common/container/xr_defs.h"
#include "common/gdi/window/xr_frameprobe.h"
#include "common/gdi/xr_drawrecord.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/window/xr_mapwindowmanager.h"
#include "common/misc/xr_path_resolver.h"

// Set at the end of the constructor and cleared by the destructor only if it still points to that
// window, so a newer window is not forgotten when an older one goes.
XrMapWindow* XrMapWindow::s_instance = nullptr;
// Shared by all windows and read by get_layout, so a change here selects another column of the
// layout tables at the next layout update.
bool XrMapWindow::s_fullscreen = false;
// Holds the nominal size of the layout, not the real one: a 790 wide drawing area in layout 0
// still leaves 800 x 422 here. The size hook gets the real width and height.
XrSize XrMapWindow::s_screen_size;
XrMapWindow::SizeHook XrMapWindow::s_size_hook = nullptr;

namespace {

// Per layout: nominal width and height, map view width and height, grip top.
struct XrLayoutMetrics {
    int nominal_w, nominal_h, view_w, view_h, grip_top;
};
// The row index is the layout number from get_layout: 0 full screen and 1 windowed without a
// route, 2 full screen and 3 windowed with one. Code that tests for layout >= 2 relies on this
// order, as do the other tables.
constexpr XrLayoutMetrics kMetrics[XrMapWindow::LAYOUT_COUNT] = {
    {800, 422, 800, 422, 97},
    {696, 362, 696, 362, 86},
    {800, 480, 772, 421, 97},
    {696, 396, 676, 336, 86},
};

struct XrRect4 {
    int l, t, r, b;
};

// View rectangles without a visible toolbar (A) and with one (B).
constexpr XrRect4 kViewA[XrMapWindow::LAYOUT_COUNT] = {
    {0, 0, 800, 480}, {0, 0, 696, 396}, {0, 0, 580, 420}, {0, 0, 510, 336}};
// Differs from kViewA only in layouts 0 and 1, where the bottom edge moves up from 480 to 422 and
// from 396 to 362. The route layouts hide the toolbar, so both tables agree there.
constexpr XrRect4 kViewB[XrMapWindow::LAYOUT_COUNT] = {
    {0, 0, 800, 422}, {0, 0, 696, 362}, {0, 0, 580, 420}, {0, 0, 510, 336}};

// On-screen controls per layout.
constexpr XrRect4 kControls[XrMapWindow::CONTROL_COUNT][XrMapWindow::LAYOUT_COUNT] = {
    {{0, 0, 55, 55}, {0, 0, 55, 55}, {5, 18, 60, 73}, {5, 12, 60, 67}},
    {{0, 365, 55, 420}, {0, 305, 55, 360}, {5, 351, 60, 406}, {5, 283, 60, 338}},
    {{57, 205, 86, 272}, {47, 170, 71, 226}, {57, 182, 83, 249}, {46, 152, 70, 208}},
    {{373, 7, 439, 48}, {313, 6, 367, 30}, {287, 5, 353, 36}, {242, 6, 299, 32}},
    {{727, 205, 754, 272}, {609, 170, 633, 226}, {555, 183, 582, 252}, {466, 153, 493, 209}},
    {{373, 442, 439, 468}, {313, 370, 367, 393}, {280, 396, 353, 422}, {240, 331, 296, 357}},
    {{745, 99, 800, 213}, {641, 87, 696, 195}, {735, 105, 800, 213}, {646, 87, 721, 179}},
    {{110, 375, 146, 420}, {110, 315, 146, 420}, {389, 427, 459, 482}, {365, 342, 435, 394}},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {489, 427, 559, 482}, {441, 342, 511, 394}},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {589, 427, 659, 482}, {517, 342, 587, 394}},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {689, 427, 759, 482}, {593, 342, 663, 394}},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {698, 26, 753, 89}, {609, 10, 657, 64}},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {588, 291, 750, 351}, {518, 232, 658, 285}},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {588, 193, 750, 282}, {518, 156, 658, 230}},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {588, 360, 750, 422}, {518, 287, 658, 336}},
};

XrRectangle to_rect(const XrRect4& r)
{
    return XrRectangle(r.l, r.t, r.r, r.b);
}

// Keeps table lookups in range: -1 and 4 both give layout 0, so the static size queries can be
// asked with a layout that has not been determined yet.
int clamp_layout(int layout)
{
    return layout >= 0 && layout < XrMapWindow::LAYOUT_COUNT ? layout : 0;
}

// Window key code of a GDK key value; -1 for keys the handlers never see.
int window_key_code(guint keyval)
{
    switch (keyval) {
    case GDK_Up: return XrMapWindow::KeyUp;
    case GDK_Down: return XrMapWindow::KeyDown;
    case GDK_Left: return XrMapWindow::KeyLeft;
    case GDK_Right: return XrMapWindow::KeyRight;
    case GDK_F7: return XrMapWindow::KeyF7;
    case GDK_F8: return XrMapWindow::KeyF8;
    case GDK_Return: return XrMapWindow::KeyReturn;
    case GDK_space: return XrMapWindow::KeySpace;
    case GDK_Escape: return XrMapWindow::KeyEscape;
    default: return -1;
    }
}

std::unique_ptr<XrBitmap> load_decoration(const TCHAR* path)
{
    const XrString resolved = XrPathResolver::resolve(XrString(path));
    return XrGDI::load_bitmap_file(resolved.c_str());
}

// Skips a null bitmap and one without image data, so a decoration that could not be loaded is left
// out and the rest of the picture is still drawn.
void draw_masked(XrDCHandleRec* dc, int x, int y, XrBitmap* bitmap)
{
    if (bitmap != nullptr && bitmap->bitmap() != nullptr)
        XrGDI::draw_bitmap_object(dc, x, y, bitmap, true);
}

// All four edges count as inside, so a rectangle with equal edges still holds one point. Callers
// that may have an empty rectangle must test for that first, as tap_and_hold_query_callback does.
bool contains(const XrRectangle& r, int x, int y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Paints the parts of a buffer of width x height outside the map view's
// screen (the strips right of and below it) black: the layers draw past
// the view's edges, and what they left there would otherwise stay.
void clear_strips(XrDCHandleRec* dc, const XrSize& view, int width, int height)
{
    // A view that was never given a size has no strips beside it.
    if (view.width <= 0 || view.height <= 0)
        return;
    // A clip still set by the layers would cut the strips short, so it goes first. With a view of
    // 772 x 421 in an 800 x 480 buffer, the right strip starts at x = 772 and the lower one at y =
    // 421; both run to 799 and 479, so the corner is covered twice.
    XrGDI::clear_clip_rect(dc);
    XrGDI::select_pen(dc, XrGDI::get_stock_pen(XrGDI::StockBlackPen), 1);
    XrGDI::select_brush(dc, XrGDI::get_stock_brush(XrGDI::StockBlackBrush));
    if (view.width < width)
        XrGDI::draw_rectangle(dc, view.width, 0, width - 1, height - 1);
    if (view.height < height)
        XrGDI::draw_rectangle(dc, 0, view.height, width - 1, height - 1);
}

} // namespace

// The handler is owned here, while the view and the manager are plain pointers that this class
// does not delete.
XrMapWindowBase::XrMapWindowBase(
    XrMapWindowView* view, XrMapWindowManager* manager, std::unique_ptr<XrWindowEventHandler> private_handler)
    : m_view(view), m_manager(manager), m_private_handler(std::move(private_handler))
{
    // Its pass-on continues at the top of the manager's stack.
    if (m_private_handler != nullptr)
        m_private_handler->set_manager(manager);
}

XrMapWindowBase::~XrMapWindowBase() = default;

XrMapWindow::XrMapWindow(HildonProgram* program, XrMapWindowView* view, XrMapWindowManager* manager,
    std::unique_ptr<XrWindowEventHandler> private_handler)
    : XrMapWindowBase(view, manager, std::move(private_handler)), m_program(program)
{
    // The view may be null throughout this class; without one, expose_callback shows at most the
    // splash.
    if (view != nullptr)
        view->set_window(this);
    s_fullscreen = false;
    m_window = HILDON_WINDOW(hildon_window_new());
    set_fullscreen(false);
    g_signal_connect(m_window, "key_press_event", G_CALLBACK(key_callback), this);
    g_signal_connect(m_window, "key_release_event", G_CALLBACK(key_callback), this);
    // A key that opened a menu or dialog gives its release to it and leaves
    // the latch set: the window takes the next key once it has the focus
    // back.
    g_signal_connect(m_window, "focus_in_event", G_CALLBACK(+[](GtkWidget*, GdkEventFocus*, gpointer window) -> gboolean {
                         static_cast<XrMapWindow*>(window)->m_key_latch = false;
                         return FALSE;
                     }),
                     this);
    // No content exists yet, so this call creates the drawing area and connects its callbacks.
    // m_window must exist by now, as the area is added to it.
    restore_map_widget(nullptr);
    m_ready = true;
    m_grip = load_decoration(L"?:/kestrova/images/grip.png");
    m_down_arrow = load_decoration(L"?:/kestrova/images/down.png");
    m_right_arrow = load_decoration(L"?:/kestrova/images/right.png");
    m_right_half_arrow = load_decoration(L"?:/kestrova/images/right_half.png");
    // No layout is fixed until the first configure or update_layout; until then get_geometry asks
    // get_layout each time.
    m_layout = -1;
    s_instance = this;
}

XrMapWindow::~XrMapWindow()
{
    // Cleared first, so that key, expose and hold signals sent while the widgets are being
    // destroyed return early.
    m_ready = false;
    // Must come before the buffers go: it removes the frame timer and deletes the slide's own copy
    // of the old picture.
    stop_slide();
    if (m_content != nullptr && m_drawing_area != nullptr) {
        // The drawing area is out of the window: only the reference taken
        // by set_content_widget keeps it.
        gtk_widget_destroy(m_drawing_area);
        g_object_unref(m_drawing_area);
    }
    m_drawing_area = nullptr;
    m_content = nullptr;
    // Takes its child along: the drawing area in the usual case, or the content widget if one is
    // in place.
    if (m_window != nullptr)
        gtk_widget_destroy(GTK_WIDGET(m_window));
    m_window = nullptr;
    XrGDI::delete_dc(m_map_buffer);
    XrGDI::delete_dc(m_composite);
    free_window_dc();
    m_grip.reset();
    m_down_arrow.reset();
    m_right_arrow.reset();
    m_right_half_arrow.reset();
    m_splash.reset();
    m_message.reset();
    // Each call removes one source that carries this pointer, hence the loop. It catches a message
    // timer still running, whose callback would otherwise use the deleted window.
    while (g_source_remove_by_user_data(this)) {
    }
    if (s_instance == this)
        s_instance = nullptr;
}

GtkWidget* XrMapWindow::get_toplevel()
{
    return s_instance != nullptr ? GTK_WIDGET(s_instance->m_window) : nullptr;
}

// Returns early when the state already matches, so GTK is not asked twice. The layout is not
// updated here; the resize that follows does it in configure_callback, or a caller does it through
// update_layout.
void XrMapWindow::set_fullscreen(bool on)
{
    if (on == s_fullscreen)
        return;
    if (on)
        gtk_window_fullscreen(GTK_WINDOW(m_window));
    else
        gtk_window_unfullscreen(GTK_WINDOW(m_window));
    s_fullscreen = on;
}

// Serves two cases. With no drawing area yet it builds one; later it destroys the content widget,
// which also takes it out of the window, and puts the existing drawing area back. Pass the same
// widget that was given to set_content_widget.
void XrMapWindow::restore_map_widget(GtkWidget* content)
{
    if (content != nullptr) {
        gtk_widget_destroy(content);
        m_content = nullptr;
    }
    if (m_drawing_area == nullptr) {
        m_drawing_area = gtk_drawing_area_new();
        gtk_widget_show(m_drawing_area);
        gtk_widget_set_events(m_drawing_area, GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                                  GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK |
                                                  GDK_KEY_RELEASE_MASK);
        gtk_widget_tap_and_hold_setup(m_drawing_area, nullptr, nullptr, 0);
        g_signal_connect(m_drawing_area, "tap_and_hold", G_CALLBACK(tap_and_hold_callback), this);
        g_signal_connect(m_drawing_area, "tap_and_hold_query", G_CALLBACK(tap_and_hold_query_callback), this);
        g_signal_connect(m_drawing_area, "button_press_event", G_CALLBACK(button_callback), this);
        g_signal_connect(m_drawing_area, "button_release_event", G_CALLBACK(button_callback), this);
        g_signal_connect(m_drawing_area, "motion_notify_event", G_CALLBACK(motion_callback), this);
        g_signal_connect(m_drawing_area, "expose_event", G_CALLBACK(expose_callback), this);
        g_signal_connect(m_drawing_area, "configure_event", G_CALLBACK(configure_callback), this);
        // With this and double buffering off, GTK neither clears the background nor buffers the
        // drawing itself. The composite buffer already prevents flicker, and slide frames are
        // drawn outside an expose.
        gtk_widget_set_app_paintable(m_drawing_area, TRUE);
        gtk_widget_set_double_buffered(m_drawing_area, FALSE);
        gtk_container_add(GTK_CONTAINER(m_window), m_drawing_area);
        return;
    }
    if (gtk_widget_get_parent(m_drawing_area) != nullptr)
        return; // already in place
    // Painting and keys work again from here on. The area keeps its signal connections while it is
    // out of the window, so nothing is connected a second time.
    m_ready = true;
    gtk_container_add(GTK_CONTAINER(m_window), m_drawing_area);
    // Drops the reference taken in set_content_widget. It must follow gtk_container_add, since
    // until then that reference is what keeps the area alive.
    g_object_unref(m_drawing_area);
}

// Swaps the drawing area for another widget until restore_map_widget is called. A second widget is
// refused while one is in place, because the window holds a single child.
void XrMapWindow::set_content_widget(GtkWidget* widget)
{
    if (widget == nullptr || m_content != nullptr)
        return;
    stop_slide();
    // The container holds the area's only other reference, so removing it without this one would
    // destroy the area along with its signal connections.
    g_object_ref(m_drawing_area);
    gtk_container_remove(GTK_CONTAINER(m_window), m_drawing_area);
    gtk_container_add(GTK_CONTAINER(m_window), widget);
    // The cached record points to the drawing area's GDK window, which is no longer the target;
    // get_window_dc builds a new one for the content widget.
    free_window_dc();
    m_content = widget;
    m_ready = false;
}

// No reference is taken on either widget. Both may be null: the view rectangle is then the one
// without a toolbar, and the toggle counts as off.
void XrMapWindow::set_toolbar(GtkWidget* toolbar, GtkToggleToolButton* toggle)
{
    m_toolbar = toolbar;
    m_toggle = toggle;
}

// The callback runs while a picture is composed, not at each expose. What it draws stays in the
// composite, so changed output shows only after the next composition, such as one requested by
// redraw with keep_map false.
void XrMapWindow::set_draw_callback(DrawCallback callback, void* data)
{
    m_draw_callback = callback;
    m_draw_data = data;
}

// The splash is painted at each expose for as long as it is set, and once a map is available the
// composite is copied over it. Passing null ends it.
void XrMapWindow::set_splash(std::unique_ptr<XrBitmap> splash) { m_splash = std::move(splash); }

// Replaces the message on show. A duration of 0 or less discards the new message too, so a
// standing message always has a timer that ends it; end_message uses this to clear the current
// one.
void XrMapWindow::show_message(std::unique_ptr<XrMapWindowMessage> message, int duration_ms)
{
    // Drawn into the new picture, it would slide in with it.
    stop_slide();
    if (m_message_timer != 0)
        g_source_remove(m_message_timer);
    m_message_timer = 0;
    m_message_rect = XrRectangle();
    m_message = std::move(message);
    // The held picture still shows the old message or lacks the new one, so prepare_slide must not
    // take it for current even though the map has not moved.
    m_composite_place.reset();
    if (duration_ms <= 0)
        m_message.reset();
    if (m_message != nullptr)
        m_message_timer = g_timeout_add(static_cast<guint>(duration_ms), message_time_up, this);
    redraw(true, false, -1, -1);
}

void XrMapWindow::end_message()
{
    if (m_message == nullptr)
        return;
    show_message(nullptr, 0);
}

gboolean XrMapWindow::message_time_up(gpointer data)
{
    XrLoopWork work("timer", "map message end");
    auto* w = static_cast<XrMapWindow*>(data);
    // Cleared before end_message, because show_message would otherwise remove the source that is
    // running right now.
    w->m_message_timer = 0;
    w->end_message();
    return G_SOURCE_REMOVE;
}

// A press on the message removes it and starts a swallowed tap: further button events are taken
// until the release, which is taken as well. Without m_message_tap the handlers would see a
// release that had no press. motion_callback checks the same flag.
bool XrMapWindow::takes_message_tap(GdkEventType type, int x, int y)
{
    if (type == GDK_BUTTON_PRESS && m_message != nullptr && contains(m_message_rect, x, y)) {
        m_message_tap = true;
        end_message();
        return true;
    }
    if (!m_message_tap)
        return false;
    if (type == GDK_BUTTON_RELEASE)
        m_message_tap = false;
    return true;
}

// Frees the record and its Pango layout only. The drawable and the GC are borrowed from the
// widget, and the Pango context belongs to the layout.
void XrMapWindow::free_window_dc()
{
    if (m_window_dc == nullptr)
        return;
    if (m_window_dc->layout != nullptr)
        g_object_unref(m_window_dc->layout);
    delete m_window_dc;
    m_window_dc = nullptr;
}

// Returns a record for whichever widget is in the window, or null if that widget is not realized.
// For the drawing area the record is cached and reused; for a content widget the caller gets it
// outright. Each result must go to release_window_dc, which tells the two cases apart by comparing
// with m_window_dc.
XrDCHandleRec* XrMapWindow::get_window_dc()
{
    GtkWidget* widget = m_content != nullptr ? m_content : m_drawing_area;
    if (widget == nullptr || widget->window == nullptr)
        return nullptr; // not realized: nothing to draw on
    if (m_window_dc == nullptr) {
        auto* dc = new XrDCHandleRec{};
        dc->layout = gtk_widget_create_pango_layout(m_drawing_area, nullptr);
        dc->context = pango_layout_get_context(dc->layout);
        dc->text_color = GdkColor{0, 0, 0, 0};
        gdk_colormap_alloc_color(gdk_colormap_get_system(), &dc->text_color, FALSE, TRUE);
        dc->transparent_text = 1;
        m_window_dc = dc;
        m_dc_dirty = true;
    }
    XrDCHandleRec* dc = m_window_dc;
    // Expose and configure set this flag, so pen, brush, font, clip and GC start afresh after
    // those events. Between them, a caller gets the record with whatever the previous one
    // selected.
    if (m_dc_dirty) {
        m_dc_dirty = false;
        dc->drawable = widget->window;
        dc->owns_drawable = 0;
        dc->gc = widget->style->fg_gc[GTK_WIDGET_STATE(widget)];
        dc->pen = XrPenHandle{{0, 0, 0, 0}, 1, XrPenHandle::Null};
        dc->brush = XrBrushHandle{0, XrBrushHandle::NullMarker, {0, 0, 0, 0}};
        dc->font = nullptr;
        dc->clip = XrRectangle();
        dc->transparent_text = 1;
    }
    GdkGCValues values;
    gdk_gc_get_values(dc->gc, &values);
    // The GC comes from the widget's style and GTK draws with it too, so its foreground has to be
    // put back by release_window_dc. The colour noted by the latest call is the one restored.
    m_saved_foreground = values.foreground;
    if (m_content != nullptr) {
        // Handed over: the next call builds a new record.
        m_window_dc = nullptr;
        m_dc_dirty = true;
    }
    return dc;
}

void XrMapWindow::release_window_dc(XrDCHandleRec* dc)
{
    if (dc == nullptr)
        return;
    if (dc->gc != nullptr)
        gdk_gc_set_foreground(dc->gc, &m_saved_foreground);
    // A record that is not the cached one was handed over for a content widget and is freed here.
    // The cached one stays for the next call.
    if (dc != m_window_dc) {
        if (dc->layout != nullptr)
            g_object_unref(dc->layout);
        delete dc;
    }
}

// With keep_map the composite stays valid, so the expose only copies it and lets the listeners
// draw again; otherwise the map is composed anew. Requests that arrive while one is pending share
// its expose, and the latest arguments win. If queued is false the expose runs before this
// returns.
void XrMapWindow::redraw(bool queued, bool keep_map, int arg1, int arg2)
{
    // The view moved on: the slide's picture is no longer the one to show.
    if (!keep_map && m_slide && m_view != nullptr && m_view->get_place() != m_slide->place)
        stop_slide();
    m_redraw_arg1 = arg1;
    if (!keep_map)
        m_composite_valid = false;
    XrFrameProbe::note_redraw_request();
    m_redraw_arg2 = arg2;

    bool temporary_pending = false;
    GtkWidget* target = m_content != nullptr ? m_content : m_drawing_area;
    // The pending flag is cleared by expose_callback of the drawing area. A content widget has no
    // such callback here, so its requests use a local flag that starts false each time.
    bool& pending = m_content != nullptr ? temporary_pending : m_redraw_pending;
    if (target == nullptr || !GTK_WIDGET_DRAWABLE(target) || !gdk_window_is_viewable(target->window) ||
        target->allocation.width <= 0 || target->allocation.height <= 0) {
        // No expose will come for a widget that is not on screen: a pending
        // flag set now would swallow every later request.
        pending = false;
        return;
    }
    if (!pending) {
        pending = true;
        if (queued) {
            gtk_widget_queue_draw(target);
        } else {
            gtk_widget_queue_draw(target);
            gdk_window_process_updates(target->window, TRUE);
            pending = false;
        }
    } else if (!queued) {
        // An earlier request is already queued, so it is enough to carry it out now.
        gdk_window_process_updates(target->window, TRUE);
        pending = false;
    }
}

bool XrMapWindow::can_slide() const
{
    // A standing message would slide out with the old picture while the
    // new one brings it in again: the map is drawn anew without a slide.
    // (A message ends a slide, so none runs while one stands.)
    return m_ready && m_view != nullptr && m_view->has_map() && m_composite != nullptr && m_map_buffer != nullptr &&
           m_content == nullptr && m_message == nullptr;
}

// Builds the finished picture. The bare map is kept apart in m_map_buffer, and the second draw_map
// pass puts its layers on the copy. The strips are cleared after the layers, which may run over
// the edge, and before the decorations, which may lie there. Callers must make sure that the view
// and both buffers exist.
void XrMapWindow::compose(int arg1, int arg2)
{
    int cw = 0, ch = 0;
    XrGDI::get_dc_size(m_composite, &cw, &ch);
    m_view->draw_map(m_map_buffer, 1, arg1, arg2);
    XrFrameProbe::frame_phase("map");
    XrGDI::bit_blt(m_composite, 0, 0, cw, ch, m_map_buffer, 0, 0);
    XrFrameProbe::frame_phase("copy");
    m_view->draw_map(m_composite, 2, arg1, arg2);
    XrFrameProbe::frame_phase("layers");
    clear_strips(m_composite, m_view->get_screen_size(), cw, ch);
    draw_decorations(m_composite);
    m_composite_valid = true;
    // Records the place the picture shows. Together with m_composite_valid it lets prepare_slide
    // and slide_to_view judge whether the buffer can serve as the old picture.
    m_composite_place = m_view->get_place();
}

// To be called before the view moves, with slide_to_view after the move. It makes sure the
// composite shows the present place, composing it if needed, and notes that place in
// m_slide_start. A redraw request in between may mark the composite invalid, yet the slide can
// still start from it.
bool XrMapWindow::prepare_slide()
{
    m_slide_start.reset();
    // A running slide already holds what is needed for the next one: its old picture, and its new
    // one in the composite.
    if (m_slide)
        return true;
    if (!can_slide())
        return false;
    const XrMapWindowPlace place = m_view->get_place();
    if (m_composite_place != place)
        compose(m_redraw_arg1, m_redraw_arg2);
    m_slide_start = place;
    return true;
}

// Expects the view to be at its new place already, with dx and dy telling how far the old picture
// moves. Returns false if no slide was started; the new place has then not been drawn, and that is
// left to the caller.
bool XrMapWindow::slide_to_view(int dx, int dy, int frames, int frame_ms)
{
    // A slide under way still holds its old picture in the composite
    // buffer; without one, the finished picture or the one prepared.
    const bool prepared = m_slide_start.has_value() && m_slide_start == m_composite_place;
    m_slide_start.reset();
    // Any one of three sources will do for the old picture: a valid composite, a running slide or
    // a prepared place. Refusing frames <= 0 also keeps the divisions in the frame steps from
    // dividing by zero.
    if (!can_slide() || (!m_composite_valid && !m_slide && !prepared) || frames <= 0 || (dx == 0 && dy == 0)) {
        end_slide();
        return false;
    }
    XrDCHandleRec* dc = get_window_dc();
    if (dc == nullptr) {
        stop_slide();
        return false;
    }
    int cw = 0, ch = 0;
    XrGDI::get_dc_size(m_composite, &cw, &ch);
    XrDCHandleRec* from = XrGDI::create_memory_dc(dc, cw, ch);
    if (from == nullptr) {
        release_window_dc(dc);
        end_slide();
        return false;
    }
    // The picture on screen moves away: the finished one, or the frame of
    // the slide under way, whose remaining move the new slide carries on.
    XrGDI::bit_blt(from, 0, 0, cw, ch, m_composite, 0, 0);
    if (m_slide) {
        // Must run before compose overwrites the composite, which is still the running slide's new
        // picture. The frame is clipped to the view, so the area around it keeps the copy made
        // above.
        paint_slide_frame(from);
        // Adds what the running slide has not yet moved. With a move of 100 in 4 frames and frame
        // 1 shown, 100 - 25 = 75 remains; a new move of 40 then becomes 115.
        dx += m_slide->dx - m_slide->dx * m_slide->frame / m_slide->frames;
        dy += m_slide->dy - m_slide->dy * m_slide->frame / m_slide->frames;
        stop_slide();
    }
    m_redraw_arg1 = -1;
    m_redraw_arg2 = -1;
    compose(-1, -1);

    m_slide = Slide{from, dx, dy, frames, 0, 0, m_view->get_place()};
    // Shows frame 1 at once. With frames = 1 this is already the end and m_slide is empty
    // afterwards, hence the test before a timer is started.
    next_slide_frame(dc);
    release_window_dc(dc);
    if (m_slide)
        m_slide->timer = g_timeout_add(static_cast<guint>(std::max(frame_ms, 0)), slide_time_up, this);
    return true;
}

// For dx = 100, 4 frames and frame 1, the old picture is drawn 25 to the right and the new one at
// 25 - 100 = -75. In an 800 wide buffer the new one covers up to x = 725 and the old one fills the
// rest.
void XrMapWindow::paint_slide_frame(XrDCHandleRec* dc)
{
    // The new picture is the old one moved by (dx, dy): old at t * d and new
    // at (t - 1) * d agree wherever both lie.
    int cw = 0, ch = 0;
    XrGDI::get_dc_size(m_composite, &cw, &ch);
    const Slide& s = *m_slide;
    const int ox = s.dx * s.frame / s.frames, oy = s.dy * s.frame / s.frames;
    XrGDI::set_clip_rect(dc, get_view_rect());
    XrGDI::bit_blt(dc, ox, oy, ox + cw, oy + ch, s.from, 0, 0);
    XrGDI::bit_blt(dc, ox - s.dx, oy - s.dy, ox - s.dx + cw, oy - s.dy + ch, m_composite, 0, 0);
    XrGDI::clear_clip_rect(dc);
}

// May end the slide: after the last frame m_slide is empty, so callers must test it before using
// it again. The final copy is unclipped and puts the whole composite on screen.
void XrMapWindow::next_slide_frame(XrDCHandleRec* dc)
{
    if (++m_slide->frame < m_slide->frames) {
        paint_slide_frame(dc);
        XrFrameProbe::add_slide_frame(m_slide->frame, m_slide->frames, m_slide->dx * m_slide->frame / m_slide->frames,
                                      m_slide->dy * m_slide->frame / m_slide->frames);
    } else {
        XrFrameProbe::add_slide_frame(m_slide->frames, m_slide->frames, m_slide->dx, m_slide->dy);
        // The last frame is the finished picture.
        stop_slide();
        int cw = 0, ch = 0;
        XrGDI::get_dc_size(m_composite, &cw, &ch);
        XrGDI::bit_blt(dc, 0, 0, cw, ch, m_composite, 0, 0);
    }
    XrGDI::flush_and_wait(dc, 0);
}

gboolean XrMapWindow::slide_time_up(gpointer data)
{
    XrLoopWork work("timer", "map slide frame");
    auto* w = static_cast<XrMapWindow*>(data);
    // The timer is this call's own: it ends by the answer.
    const guint timer = std::exchange(w->m_slide->timer, 0);
    XrDCHandleRec* dc = w->get_window_dc();
    if (dc == nullptr) {
        w->stop_slide();
        return G_SOURCE_REMOVE;
    }
    w->next_slide_frame(dc);
    w->release_window_dc(dc);
    if (!w->m_slide)
        return G_SOURCE_REMOVE;
    // Puts the id back, so that a later stop_slide can remove the timer while it waits for the
    // next frame.
    w->m_slide->timer = timer;
    return G_SOURCE_CONTINUE;
}

// Drops the slide without painting, for callers that draw anew or are about to free the buffers.
// Use end_slide where the screen must show the finished picture at once.
void XrMapWindow::stop_slide()
{
    if (!m_slide)
        return;
    if (m_slide->timer != 0)
        g_source_remove(m_slide->timer);
    XrGDI::delete_dc(m_slide->from);
    m_slide.reset();
}

// Jumps to the end of a running slide. The composite already holds the new picture, so one copy
// brings the screen up to date without composing.
void XrMapWindow::end_slide()
{
    if (!m_slide)
        return;
    stop_slide();
    if (!m_ready || m_composite == nullptr)
        return;
    if (XrDCHandleRec* dc = get_window_dc()) {
        int cw = 0, ch = 0;
        XrGDI::get_dc_size(m_composite, &cw, &ch);
        XrGDI::bit_blt(dc, 0, 0, cw, ch, m_composite, 0, 0);
        XrGDI::flush_and_wait(dc, 0);
        release_window_dc(dc);
    }
}

// The number is built from two facts: a route adds 2, and a window that is not full screen adds 1.
// The provider is asked for first, and has_route only if there is one.
int XrMapWindow::get_layout() const
{
    XrMapWindowServices* services = get_map_window_services();
    const bool route = services->has_route_provider() && services->has_route();
    if (s_fullscreen)
        return route ? 2 : 0;
    return route ? 3 : 1;
}

XrRectangle XrMapWindow::get_view_rect() const
{
    const bool toolbar = m_toolbar != nullptr && GTK_WIDGET_VISIBLE(m_toolbar);
    return get_geometry().view_rect[toolbar ? 1 : 0];
}

// Controls 2 to 5 have table entries but are reported as empty, so hit tests pass over them. The
// rectangles are for the nominal size; geometry_of moves them to fit the real area.
XrRectangle XrMapWindow::get_ctrl_rectangle_of(int layout, int ctrl)
{
    XR_ASSERT_MSG(ctrl >= 0 && ctrl < CONTROL_COUNT, "ctrl_index >= 0 && ctrl_index < 15");
    if (ctrl >= 2 && ctrl <= 5)
        return XrRectangle();
    return to_rect(kControls[ctrl][clamp_layout(layout)]);
}

// Fits the tables to an area. In layout 3 with 720 x 420, dw and dh are both 24, so the view grows
// from 676 x 336 to 700 x 360. Layouts 0 and 1 always use their nominal size, so both differences
// are 0 there.
XrMapWindow::Geometry XrMapWindow::geometry_of(int layout, const XrSize& area)
{
    Geometry g;
    g.layout = clamp_layout(layout);
    const XrLayoutMetrics& m = kMetrics[g.layout];
    const bool route = g.layout >= 2;
    // The route layouts take the area as it is (before the first resize,
    // the layout's own); the others have the size of their tables (the
    // window manager's sizes with the toolbar shown).
    g.area = route && area.width > 1 && area.height > 1 ? area : XrSize(m.nominal_w, m.nominal_h);
    const int dw = g.area.width - m.nominal_w, dh = g.area.height - m.nominal_h;
    const int column = route ? (g.layout == 2 ? COLUMN_SHIFT_FULL : COLUMN_SHIFT_WINDOWED) : 0;
    g.column_offset = XrPoint(dw + column, dh);
    g.view = XrSize(m.view_w + dw, m.view_h + dh);
    const XrRect4* tables[2] = {kViewA, kViewB};
    for (int t = 0; t < 2; ++t) {
        const XrRect4& r = tables[t][g.layout];
        // In the route layouts the map's part ends where the column begins.
        g.view_rect[t] = XrRectangle(r.l, r.t, r.r + (route ? g.column_offset.x : dw), r.b + dh);
    }
    for (int c = 0; c < CONTROL_COUNT; ++c) {
        XrRectangle r = get_ctrl_rectangle_of(g.layout, c);
        // Empty entries stay as they are; shifting them would only move an empty rectangle away
        // from the origin.
        if (r.right > r.left && r.bottom > r.top) {
            const bool column_control = route && c >= 12;
            // Controls keep their distance to the nearer edge: those starting in the right or
            // lower half move with it. In layout 3 at 720 x 420, control 6 starts at 646 and 2 *
            // 646 >= 696, so it moves 24 right; 2 * 87 < 396 leaves its top at 87. Controls from
            // 12 on follow the route column instead.
            const int dx = column_control ? g.column_offset.x : 2 * r.left >= m.nominal_w ? dw : 0;
            const int dy = column_control ? g.column_offset.y : 2 * r.top >= m.nominal_h ? dh : 0;
            r = XrRectangle(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
        }
        g.controls[c] = r;
    }
    return g;
}

// Depends on m_layout, m_width and m_height, so these must be set before anything is placed after
// a resize.
XrMapWindow::Geometry XrMapWindow::get_geometry() const
{
    return geometry_of(m_layout >= 0 ? m_layout : get_layout(), XrSize(m_width, m_height));
}

// Moves zoom-in down below the route panel, or beside zoom-out if it would come too close. With
// {5, 18, 60, 73}, zoom-out {5, 351, 60, 406} and a panel top of 300, the bottom would be 373,
// past 351; it then takes top 351 and starts ZOOM_GAP right of 60, still 55 x 55.
XrRectangle XrMapWindow::place_zoom_in(const XrRectangle& zoom_in, const XrRectangle& zoom_out, int panel_top)
{
    XrRectangle r(zoom_in.left, zoom_in.top + panel_top, zoom_in.right, zoom_in.bottom + panel_top);
    const bool same_column = r.left < zoom_out.right && zoom_out.left < r.right;
    if (panel_top <= 0 || !same_column || zoom_out.bottom <= zoom_out.top || r.bottom + ZOOM_GAP <= zoom_out.top)
        return r;
    const int left = zoom_out.right + ZOOM_GAP;
    return XrRectangle(left, zoom_out.top, left + (r.right - r.left), zoom_out.top + (r.bottom - r.top));
}

// Gives the place a control has right now. Only control 0 differs from the geometry, since it
// gives way to the route panel; hit tests should use this rather than the table values.
XrRectangle XrMapWindow::get_ctrl_rectangle(Control ctrl) const
{
    XR_ASSERT_MSG(ctrl >= 0 && ctrl < CONTROL_COUNT, "ctrl_index >= 0 && ctrl_index < 15");
    const Geometry g = get_geometry();
    if (ctrl != 0)
        return g.controls[ctrl];
    XrMapWindowServices* services = get_map_window_services();
    const int top = services->has_route_provider() ? services->get_route_panel_top() : 0;
    return place_zoom_in(g.controls[0], g.controls[1], top);
}

// Matches the spot where draw_decorations paints the arrow. It is empty in the layouts without a
// route, where the arrow is not drawn, and when its image is not there.
XrRectangle XrMapWindow::get_down_arrow_rect() const
{
    const Geometry g = get_geometry();
    if (g.layout < 2 || m_down_arrow == nullptr || m_down_arrow->bitmap() == nullptr)
        return XrRectangle();
    const int h = m_down_arrow->height();
    return XrRectangle(0, g.area.height - h, m_down_arrow->width(), g.area.height);
}

XrSize XrMapWindow::get_view_size_of(int layout)
{
    const XrLayoutMetrics& m = kMetrics[clamp_layout(layout)];
    return XrSize(m.view_w, m.view_h);
}

XrSize XrMapWindow::get_nominal_size_of(int layout)
{
    const XrLayoutMetrics& m = kMetrics[clamp_layout(layout)];
    return XrSize(m.nominal_w, m.nominal_h);
}

int XrMapWindow::get_grip_top_of(int layout)
{
    return kMetrics[clamp_layout(layout)].grip_top;
}

// Answers 0 without a position provider, 1 if it is not active, 2 if it is active without a fix
// and 3 with a fix. The order of the questions matters, as the later ones are put only to an
// existing provider.
int XrMapWindow::get_gps_state() const
{
    XrMapWindowServices* services = get_map_window_services();
    if (!services->has_position_provider())
        return 0;
    if (!services->is_position_active())
        return 1;
    return services->position_has_fix() ? 3 : 2;
}

int XrMapWindow::get_pointer_flags(guint state) const
{
    int flags = 0;
    // A missing toggle button counts as switched off, so handlers see the same flag in both cases.
    if (m_toggle == nullptr || !gtk_toggle_tool_button_get_active(m_toggle))
        flags |= FlagToggleOff;
    if (state & GDK_SHIFT_MASK)
        flags |= FlagShift;
    if (state & GDK_CONTROL_MASK)
        flags |= FlagControl;
    if (state & GDK_BUTTON1_MASK)
        flags |= FlagButton1;
    if (state & GDK_BUTTON2_MASK)
        flags |= FlagButton2;
    if (state & GDK_BUTTON3_MASK)
        flags |= FlagButton3;
    return flags;
}

// Hands the new sizes to the view. Callers set m_layout, and after a resize also the width and
// height, before this, because both values come from get_geometry.
void XrMapWindow::apply_layout_to_view()
{
    // The picture held is laid out for the old size or layout.
    m_composite_place.reset();
    if (m_view == nullptr)
        return;
    m_view->set_visible_rect(get_view_rect());
    m_view->set_screen_size(get_geometry().view);
}

// For a change of route or mode that need not resize the drawing area. The buffers are kept; only
// the layout, the view's rectangles and the toolbar are brought up to date, and a new picture is
// requested.
void XrMapWindow::update_layout()
{
    stop_slide();
    m_layout = get_layout();
    XrDCHandleRec* dc = get_window_dc();
    apply_layout_to_view();
    if (m_toolbar != nullptr) {
        if (m_layout >= 2)
            gtk_widget_hide(m_toolbar);
        else
            gtk_widget_show(m_toolbar);
    }
    redraw(true, false, -1, -1);
    release_window_dc(dc);
}

// Paints from bottom to top: grip and arrows, overlay, draw callback, route overlays and finally
// the message, which thus covers the others. All of it becomes part of the composite and is not
// repeated at each expose.
void XrMapWindow::draw_decorations(XrDCHandleRec* dc)
{
    const Geometry g = get_geometry();
    const int layout = g.layout;
    XrDrawOwner owner("window");
    // At the edges of the drawing area as it is.
    if (m_grip != nullptr)
        draw_masked(dc, g.area.width - m_grip->width(), kMetrics[layout].grip_top, m_grip.get());
    if (layout >= 2) {
        if (m_down_arrow != nullptr)
            draw_masked(dc, 0, g.area.height - m_down_arrow->height(), m_down_arrow.get());
        XrBitmap* right = layout == 2 ? m_right_arrow.get() : m_right_half_arrow.get();
        if (right != nullptr)
            draw_masked(dc, g.area.width - right->width(), 0, right);
    }
    if (m_overlay != nullptr) {
        XrDrawOwner overlay("window_overlay");
        m_overlay->draw(this, dc);
    }
    if (m_draw_callback != nullptr) {
        XrDrawOwner controls("touch_ctrl");
        m_draw_callback(dc, this, m_draw_data);
    }
    XrMapWindowServices* services = get_map_window_services();
    if (services->has_route_provider()) {
        XrDrawOwner route("route_overlays");
        services->draw_route_overlays(dc, m_view != nullptr ? m_view->get_screen_size() : g.view);
    }
    if (m_message != nullptr) {
        XrDrawOwner message("map_message");
        // The message decides its own place while drawing, and takes_message_tap compares later
        // presses with this rectangle.
        m_message_rect = m_message->draw(this, dc);
    }
}

// Each way out clears m_redraw_pending. If one did not, redraw would take the request as still
// waiting and would queue no further expose.
gboolean XrMapWindow::expose_callback(GtkWidget*, GdkEventExpose*, XrMapWindow* w)
{
    w->m_dc_dirty = true;
    if (!w->m_ready || w->m_map_buffer == nullptr || w->m_composite == nullptr) {
        w->m_redraw_pending = false;
        return TRUE;
    }
    if (w->m_splash != nullptr) {
        if (XrDCHandleRec* dc = w->get_window_dc()) {
            draw_masked(dc, 0, 0, w->m_splash.get());
            w->release_window_dc(dc);
            // Taken out before the call, so it runs once, after the first splash that was really
            // painted. gdk_flush makes the X server handle the drawing before the callback goes
            // on.
            if (void (*drawn)(void*) = std::exchange(w->m_splash_drawn, nullptr)) {
                gdk_flush();
                drawn(w->m_splash_drawn_data);
            }
        }
    }
    if (w->m_view == nullptr) {
        w->m_redraw_pending = false;
        return TRUE;
    }
    if (!w->m_view->has_map()) {
        if (w->m_alternate_drawer != nullptr) {
            if (XrDCHandleRec* dc = w->get_window_dc()) {
                w->m_alternate_drawer->draw_alternate(dc);
                w->release_window_dc(dc);
            }
        }
        w->m_redraw_pending = false;
        return FALSE;
    }
    XrDCHandleRec* dc = w->get_window_dc();
    if (dc == nullptr) {
        w->m_redraw_pending = false;
        return TRUE;
    }
    if (w->m_slide && w->m_view->get_place() != w->m_slide->place)
        w->stop_slide();
    // A frame of the benchmark's probe: map drawn, composed and shown.
    std::optional<XrFrameTimer> frame;
    // A valid composite is just copied again, which makes an expose after another window has
    // covered this one cheap. Only a newly composed picture is timed and recorded as a frame.
    if (!w->m_composite_valid) {
        frame.emplace();
        XrDrawRecord::begin_frame(w->m_map_buffer, w->m_composite);
        w->compose(w->m_redraw_arg1, w->m_redraw_arg2);
        XrDrawRecord::end_frame(w->m_view->get_draw_state());
        XrFrameProbe::frame_phase("overlays");
    }
    // The whole window, not only the exposed area: the listeners then draw
    // their overlays again over all of it (an overlay inverted in place,
    // such as the zoom box, drawn again outside the exposed area would
    // vanish there).
    int ww = 0, wh = 0;
    XrGDI::get_dc_size(w->m_composite, &ww, &wh);
    XrGDI::bit_blt(dc, 0, 0, ww, wh, w->m_composite, 0, 0);
    // Under way, the slide's frame stays on screen, over the new picture.
    if (w->m_slide)
        w->paint_slide_frame(dc);
    XrFrameProbe::frame_phase("show");
    w->m_view->set_update_rect(nullptr);
    // The listeners draw on the screen and not into the composite, so their output is gone with
    // the next copy and has to be drawn at each expose.
    w->m_view->notify_draw(dc);
    XrFrameProbe::frame_phase("listeners");
    w->release_window_dc(dc);
    w->m_redraw_pending = false;
    return TRUE;
}

gboolean XrMapWindow::configure_callback(GtkWidget*, GdkEventConfigure* event, XrMapWindow* w)
{
    w->m_dc_dirty = true;
    // GTK uses 1 x 1 as a placeholder before the real allocation; buffers of that size would be of
    // no use.
    if (event->width == 1 && event->height == 1)
        return TRUE;
    // The slide's pictures have the old size, and its frames read the composite that is deleted
    // below.
    w->stop_slide();
    w->m_layout = w->get_layout();
    XrDCHandleRec* dc = w->get_window_dc();
    w->m_width = event->width;
    w->m_height = event->height;
    s_screen_size = get_nominal_size_of(w->m_layout);
    if (s_size_hook != nullptr)
        s_size_hook(w->m_width, w->m_height);
    XrGDI::delete_dc(w->m_map_buffer);
    XrGDI::delete_dc(w->m_composite);
    w->m_map_buffer = nullptr;
    w->m_composite = nullptr;
    // Without a record there is nothing to make the buffers from. They stay null, and
    // expose_callback and can_slide both check for that.
    if (dc != nullptr) {
        w->m_map_buffer = XrGDI::create_memory_dc(dc, event->width, event->height);
        w->m_composite = XrGDI::create_memory_dc(dc, event->width, event->height);
    }
    w->apply_layout_to_view();
    if (w->m_toolbar != nullptr) {
        XrMapWindowServices* services = get_map_window_services();
        if (services->has_route_provider() && services->has_route())
            gtk_widget_hide(w->m_toolbar);
        else
            gtk_widget_show(w->m_toolbar);
    }
    w->m_composite_valid = false;
    w->redraw(true, false, -1, -1);
    w->release_window_dc(dc);
    return TRUE;
}

// Handles one press per release: the latch drops the repeated presses of a held key, and it is set
// for unknown keys as well. Returning TRUE ends GTK's handling, while Escape is dispatched and
// still passed on.
gboolean XrMapWindow::key_callback(GtkWidget*, GdkEventKey* event, XrMapWindow* w)
{
    if (!w->m_ready)
        return FALSE;
    if (event->type == GDK_KEY_RELEASE) {
        w->m_key_latch = false;
        return FALSE;
    }
    if (w->m_key_latch)
        return FALSE;
    w->m_key_latch = true;
    if (event->keyval == GDK_F6) {
        w->set_fullscreen(!s_fullscreen);
        return TRUE;
    }
    const int code = window_key_code(event->keyval);
    if (code < 0)
        return FALSE;
    if (w->m_manager != nullptr)
        w->m_manager->dispatch_key(code, w);
    return event->keyval != GDK_Escape;
}

// GDK gives the button state from just before the event. A plain first press therefore reaches
// only dispatch_pointer_down, while at the release the button is still in the mask and selects the
// matching pointer-up call.
gboolean XrMapWindow::button_callback(GtkWidget*, GdkEventButton* event, XrMapWindow* w)
{
    const int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
    // What is pressed is the map at its new place, and what the handlers
    // draw straight on the screen no slide frame may paint over.
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS)
        w->end_slide();
    if (w->takes_message_tap(event->type, x, y))
        return TRUE;
    if (w->m_manager == nullptr)
        return FALSE;
    const int flags = w->get_pointer_flags(event->state);
    switch (event->type) {
    case GDK_BUTTON_PRESS:
        w->m_manager->dispatch_pointer_down(x, y, 1, w);
        // A press goes on to the held-button test as well; a double press enters there directly
        // and sends no second pointer-down.
        [[fallthrough]];
    case GDK_2BUTTON_PRESS:
        if (event->state & GDK_BUTTON1_MASK)
            w->m_manager->dispatch_held_press(x, y, flags, w);
        else if (event->state & GDK_BUTTON3_MASK)
            w->m_manager->dispatch_held_press_alt(x, y, flags, w);
        break;
    case GDK_BUTTON_RELEASE:
        if (event->state & GDK_BUTTON1_MASK)
            w->m_manager->dispatch_pointer_up(x, y, flags, w);
        else if (event->state & GDK_BUTTON3_MASK)
            w->m_manager->dispatch_pointer_up_alt(x, y, flags, w);
        break;
    default:
        break;
    }
    return FALSE;
}

gboolean XrMapWindow::motion_callback(GtkWidget*, GdkEventMotion* event, XrMapWindow* w)
{
    // A drag (its zoom box is drawn straight on the screen) ends a slide.
    if (event->state & (GDK_BUTTON1_MASK | GDK_BUTTON3_MASK))
        w->end_slide();
    if (w->m_manager != nullptr && !w->m_message_tap)
        w->m_manager->dispatch_pointer_move(static_cast<int>(event->x), static_cast<int>(event->y),
                                            w->get_pointer_flags(event->state), w);
    return TRUE;
}

// TRUE refuses the hold and FALSE allows it. It is refused without a route provider, during a
// swallowed message tap, outside the map view, where a handler objects, and on a control.
gboolean XrMapWindow::tap_and_hold_query_callback(GtkWidget*, GdkEvent* event, XrMapWindow* w)
{
    XrMapWindowServices* services = get_map_window_services();
    if (!services->has_route_provider() || services->get_hold_flag() || !w->m_ready || w->m_message_tap)
        return TRUE;
    // An event of another type, or none, is judged as if it were at the point 0, 0.
    int x = 0, y = 0;
    if (event != nullptr && (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE)) {
        x = static_cast<int>(event->button.x);
        y = static_cast<int>(event->button.y);
    }
    const XrSize view = w->get_geometry().view;
    if (x < 0 || y < 0 || x >= view.width || y >= view.height)
        return TRUE;
    if (w->m_manager != nullptr && !w->m_manager->dispatch_can_tap_and_hold(x, y, w))
        return TRUE;
    for (int c = 0; c < CONTROL_COUNT; ++c) {
        // Asks for the current place, so a zoom-in control moved by the route panel is tested
        // where it is shown.
        const XrRectangle r = w->get_ctrl_rectangle(static_cast<Control>(c));
        if (r.right > r.left && r.bottom > r.top && contains(r, x, y))
            return TRUE;
    }
    return FALSE;
}

void XrMapWindow::tap_and_hold_callback(GtkWidget*, XrMapWindow* w)
{
    if (w->m_ready && w->m_manager != nullptr)
        w->m_manager->dispatch_tap_and_hold(w);
}

// A null window gives a null record, and the release below accepts null for both arguments, so a
// get and release pair needs no test around it.
XrDCHandleRec* XrMapWindowSource::get_window_dc(XrMapWindow* window)
{
    return window != nullptr ? window->get_window_dc() : nullptr;
}

void XrMapWindowSource::release_window_dc(XrMapWindow* window, XrDCHandleRec* dc)
{
    if (window != nullptr)
        window->release_window_dc(dc);
}

GtkWidget* XrMapWindowSource::get_widget(XrMapWindow* window)
{
    return window != nullptr ? window->get_drawing_area() : nullptr;
}
