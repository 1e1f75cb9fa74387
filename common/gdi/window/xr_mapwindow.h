// XrMapWindow: the program's one top-level window, a full-screen capable
// window whose content is a drawing area showing the map. It owns the
// drawing cycle (a map buffer and a composite buffer, redraw requests that
// are queued or immediate, the copy of the exposed area to the screen), the
// screen layouts and their fixed geometry for an 800 x 480 display, the
// on-screen control rectangles, and turns GTK input into dispatches of its
// window manager.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "common/base/xr_memorynotifier.h"
#include "common/gdi/window/xr_mapwindowservices.h"
#include "common/gdi/xr_app_map_window.h"
#include "common/gdi/xr_gdi.h"
#include "common/os/xr_windoweventhandler.h"
#include "platform/hildon/hildon.h"

class XrBitmap;
class XrMapWindow;
class XrMapWindowManager;
class XrWindowEventHandler;

// Holds the window's view, manager and private handler.
class XrMapWindowBase {
public:
    XrMapWindowBase(
        XrMapWindowView* view, XrMapWindowManager* manager, std::unique_ptr<XrWindowEventHandler> private_handler);
    virtual ~XrMapWindowBase();
    XrMapWindowBase(const XrMapWindowBase&) = delete;
    XrMapWindowBase& operator=(const XrMapWindowBase&) = delete;

    XrMapWindowView* get_view() const { return m_view; }
    XrMapWindowManager* get_manager() const { return m_manager; }
    // Receives all input of the window before the manager's stack.
    XrWindowEventHandler* get_private_handler() const { return m_private_handler.get(); }

protected:
    XrMapWindowView* m_view;
    XrMapWindowManager* m_manager;
    std::unique_ptr<XrWindowEventHandler> m_private_handler;
};

// What the window draws instead of the map while it has none to draw.
class XrAlternateDrawer {
public:
    virtual void draw_alternate(XrDCHandleRec* dc) = 0;

protected:
    ~XrAlternateDrawer() = default;
};

// A message standing over the map: drawn over each frame, above the
// decorations, until the window takes it down.
class XrMapWindowMessage {
public:
    virtual ~XrMapWindowMessage() = default;
    // Draws it into dc; the rectangle it covers (a tap in it ends it).
    virtual XrRectangle draw(XrMapWindow* window, XrDCHandleRec* dc) = 0;
};

// Something drawn over the window decorations.
class XrMapWindowOverlay {
public:
    virtual ~XrMapWindowOverlay() = default;
    virtual void draw(XrMapWindow* window, XrDCHandleRec* dc) = 0;
};

class XrMapWindow : public XrMapWindowBase, public XrMemoryNotifierClient, public XrMapWindowRouteListener {
public:
    enum Control { CONTROL_COUNT = 15 };
    enum { LAYOUT_COUNT = 4 };
    // Where a layout puts the map and the controls in a drawing area of a
    // size. The tables are for each layout's nominal size; a route layout in
    // an area of another size (the window manager keeps the windowed map at
    // 696 x 420, the windowed route layout's tables are for 696 x 396) moves
    // what lies in the right half of the nominal size with the right edge,
    // and what lies in its lower half with the bottom edge. Its right-hand
    // column (the safety screen's pictures, and the preview controls 12 to
    // 14 over them) stands clear of the grip. The other layouts keep their
    // tables (the window manager's sizes with the toolbar shown).
    struct Geometry {
        int layout = 0;
        XrSize area;               // the drawing area the layout is laid out for
        XrSize view;               // the map view's screen size
        XrRectangle view_rect[2];  // the map's part: the toolbar hidden, shown
        XrRectangle controls[CONTROL_COUNT]; // control 0 as the tables put it
        XrPoint column_offset;     // the route layouts' right-hand column from the tables' place
    };
    // The right-hand column of a route layout moves this far left of the
    // tables' place: the guidance sign (166 pixels wide, at x 590 full
    // screen, 517 windowed) then ends 2 pixels left of the grip's picture
    // (55 pixels wide at the right edge), which the tables' place covers.
    static constexpr int COLUMN_SHIFT_FULL = -13, COLUMN_SHIFT_WINDOWED = -44;
    // Pixels kept between control 0 and control 1.
    static constexpr int ZOOM_GAP = 6;
    // Window key codes of the handlers.
    enum Key {
        KeyUp = 0,
        KeyDown = 1,
        KeyLeft = 2,
        KeyRight = 3,
        KeyF7 = 7,
        KeyF8 = 8,
        KeyReturn = 17,
        KeySpace = 22,
        KeyEscape = 24,
    };
    // Pointer flags of the handlers.
    enum PointerFlag {
        FlagButton1 = 1,
        FlagButton3 = 2,
        FlagButton2 = 4,
        FlagControl = 8,
        FlagShift = 16,
        FlagToggleOff = 64,
    };

    typedef void (*DrawCallback)(XrDCHandleRec* dc, XrMapWindow* window, void* data);

    XrMapWindow(HildonProgram* program, XrMapWindowView* view, XrMapWindowManager* manager,
        std::unique_ptr<XrWindowEventHandler> private_handler);
    ~XrMapWindow() override;

    // The window created last, and its top-level widget (null without one).
    static XrMapWindow* get_instance() { return s_instance; }
    static GtkWidget* get_toplevel();
    static bool is_fullscreen() { return s_fullscreen; }
    // Told the map's size in pixels whenever the drawing area gets a new
    // size (its display mode changed): the traffic layout's reference size.
    using SizeHook = void (*)(int width, int height);
    static void set_size_hook(SizeHook hook) { s_size_hook = hook; }
    // Nominal map size of the current layout.
    static XrSize screen_size() { return s_screen_size; }

    HildonWindow* get_window() const { return m_window; }
    GtkWidget* get_drawing_area() const { return m_drawing_area; }
    GtkWidget* get_content_widget() const { return m_content; }
    bool is_ready() const { return m_ready; }
    int get_width() const { return m_width; }
    int get_height() const { return m_height; }

    void set_fullscreen(bool on);
    // Puts the widget in place of the drawing area (a full-screen menu).
    void set_content_widget(GtkWidget* widget);
    // Destroys the content widget (when given) and puts the map back.
    void restore_map_widget(GtkWidget* content);

    // Installed by the application after it built its toolbar.
    void set_toolbar(GtkWidget* toolbar, GtkToggleToolButton* toggle);
    GtkWidget* get_toolbar() const { return m_toolbar; }
    void set_busy(bool busy) { m_busy = busy; }
    bool is_busy() const { return m_busy; }
    // The overlay drawn over the decorations (not owned), or null.
    void set_overlay(XrMapWindowOverlay* overlay) { m_overlay = overlay; }
    void set_draw_callback(DrawCallback callback, void* data);
    // Stands the message over the map for duration_ms, in place of the one
    // standing; it ends at the end of its time, at a tap on it (which goes
    // no further), or at end_message. Taps elsewhere and keys are handled
    // meanwhile and the map draws on under it; nothing waits for it.
    void show_message(std::unique_ptr<XrMapWindowMessage> message, int duration_ms);
    void end_message();
    bool has_message() const { return m_message != nullptr; }
    // Called to draw while no map is open (not owned); null for none.
    void set_alternate_drawer(XrAlternateDrawer* drawer) { m_alternate_drawer = drawer; }
    XrAlternateDrawer* get_alternate_drawer() const { return m_alternate_drawer; }
    // The picture shown until it is cleared (owned); null clears it.
    void set_splash(std::unique_ptr<XrBitmap> splash);
    XrBitmap* get_splash() const { return m_splash.get(); }
    // Goes full screen and shows the start-up picture
    // ("?:/kestrova/images/splash.png"; nothing when it does not load).
    void show_splash();
    // Deletes the start-up picture.
    void free_splash();
    // Called once, after the start-up picture was first drawn and sent to
    // the X server.
    void set_splash_drawn_callback(void (*callback)(void*), void* data)
    {
        m_splash_drawn = callback;
        m_splash_drawn_data = data;
    }
    // Shows or hides the toolbar (nothing without one).
    void show_toolbar(bool show);
    // True when there is no toggle button or it is not active.
    bool is_toggle_off() const;
    // Makes the toggle button active when off is false (nothing without one).
    void set_toggle_off(bool off);
    // The map buffer: the application may draw into it for its own purposes
    // (null before the first resize).
    XrDCHandleRec* get_buffer_dc() const { return m_map_buffer; }
    // Replaces the view; a view given learns its window.
    void set_view(XrMapWindowView* view);
    // Replaces the manager; the private handler passes on to its stack.
    void set_manager(XrMapWindowManager* manager);
    // Position of the drawing area inside the window.
    XrPoint get_map_origin() const;

    // Asks for new pixels: queued (drawn from the main loop) or at once;
    // keep_map repaints from the finished picture without drawing the map.
    void redraw(bool queued, bool keep_map, int arg1, int arg2);
    // Slides the picture on screen to the view's new position: the old
    // picture moves by (dx, dy) pixels over `frames` frames while the new one
    // (drawn first, off screen) slides in behind it. The first frame is shown
    // at once, each further one `frame_ms` later from a timer of the main
    // loop, which runs free between them. A slide asked for while one runs
    // starts from the frame on screen and carries on its remaining move. A
    // press or a drag on the map, a redraw at another place of the view, a
    // message, a menu in the map's place and a new size or layout end it
    // (the first two with its last picture shown at once); a redraw at the
    // same place shows the frame again over the new picture. False (nothing
    // shown) when there is no old picture to slide, or while a message
    // stands over the map. The old picture is the composite buffer's: the
    // finished one, or the one prepare_slide kept or drew before the view
    // moved (a redraw still pending then does not stop the slide).
    bool slide_to_view(int dx, int dy, int frames, int frame_ms);
    // Called before the view moves for a slide: makes the composite
    // buffer's picture that of the view's place now. The picture it holds
    // is kept when it shows this place (a redraw pending here shows its
    // change at the slide's end); otherwise the map is drawn anew into it,
    // off screen. Nothing while a slide runs (the next one starts from its
    // frame on screen). False when no slide could follow (as for
    // slide_to_view).
    bool prepare_slide();
    bool is_sliding() const { return m_slide.has_value(); }
    // Ends a running slide with its last picture on screen.
    void end_slide();
    bool is_redraw_pending() const { return m_redraw_pending; }
    bool is_composite_valid() const { return m_composite_valid; }
    XrDCHandleRec* get_composite_buffer() const { return m_composite; }

    // Screen geometry of the current layout (-1 before the first resize
    // counts as layout 0 for the tables).
    int get_layout() const;
    int get_current_layout() const { return m_layout; }
    XrRectangle get_view_rect() const;
    // The control's rectangle in the drawing area as it is; control 0 moved
    // below the route panel (place_zoom_in).
    XrRectangle get_ctrl_rectangle(Control ctrl) const;
    // The tables' rectangle (the layout's nominal size).
    static XrRectangle get_ctrl_rectangle_of(int layout, int ctrl);
    // The current layout in the drawing area's size (its nominal size
    // before the first resize).
    Geometry get_geometry() const;
    static Geometry geometry_of(int layout, const XrSize& area);
    // Control 0 moved down by the height the route panel takes above the
    // map; where it would then come closer than ZOOM_GAP to control 1 it
    // stands right of control 1 instead.
    static XrRectangle place_zoom_in(const XrRectangle& zoom_in, const XrRectangle& zoom_out, int panel_top);
    // Where the down arrow of the route layouts lies (empty in the other
    // layouts, or without its picture).
    XrRectangle get_down_arrow_rect() const;
    static XrSize get_view_size_of(int layout);
    static XrSize get_nominal_size_of(int layout);
    // Where the grip's picture starts (its left edge: nominal width less
    // the picture's width).
    static int get_grip_top_of(int layout);
    // 0 no position provider, 1 inactive, 2 no fix, 3 fix.
    int get_gps_state() const;
    int get_pointer_flags(guint state) const;

    // The cached DC of the drawing area (the window DC) and its release.
    XrDCHandleRec* get_window_dc();
    void release_window_dc(XrDCHandleRec* dc);

    // XrMemoryNotifierClient: the window frees no caches.
    void free_memory() override {}
    // XrMapWindowRouteListener.
    void route_changed() override { update_layout(); }
    void update_layout();

    // The GTK callbacks (public for tests that drive them directly).
    static gboolean key_callback(GtkWidget* widget, GdkEventKey* event, XrMapWindow* window);
    static gboolean button_callback(GtkWidget* widget, GdkEventButton* event, XrMapWindow* window);
    static gboolean motion_callback(GtkWidget* widget, GdkEventMotion* event, XrMapWindow* window);
    static gboolean tap_and_hold_query_callback(GtkWidget* widget, GdkEvent* event, XrMapWindow* window);
    static void tap_and_hold_callback(GtkWidget* widget, XrMapWindow* window);
    static gboolean expose_callback(GtkWidget* widget, GdkEventExpose* event, XrMapWindow* window);
    static gboolean configure_callback(GtkWidget* widget, GdkEventConfigure* event, XrMapWindow* window);

private:
    void draw_decorations(XrDCHandleRec* dc);
    void free_window_dc();
    void apply_layout_to_view();
    static gboolean message_time_up(gpointer window);
    static gboolean slide_time_up(gpointer window);
    // Shows the next frame of the slide (its last: the finished picture,
    // and the slide ends).
    void next_slide_frame(XrDCHandleRec* dc);
    // Paints the slide's current frame into the view's part of dc.
    void paint_slide_frame(XrDCHandleRec* dc);
    // Forgets the slide; the screen keeps what it shows.
    void stop_slide();
    // Whether a slide could be shown now (the old picture aside).
    bool can_slide() const;
    // Draws the finished picture of the view's place into the composite
    // buffer (the map's two passes, the strips, the decorations).
    void compose(int arg1, int arg2);
    // Whether a press there is a tap on the standing message (ends it).
    bool takes_message_tap(GdkEventType type, int x, int y);

    static XrMapWindow* s_instance;
    static bool s_fullscreen;
    static XrSize s_screen_size;
    static SizeHook s_size_hook;

    int m_width = 0;
    int m_height = 0;
    [[maybe_unused]] HildonProgram* m_program; // the window's program, kept for its lifetime
    HildonWindow* m_window = nullptr;
    GtkWidget* m_drawing_area = nullptr;
    GtkWidget* m_content = nullptr;
    bool m_ready = false;
    GtkWidget* m_toolbar = nullptr;
    GtkToggleToolButton* m_toggle = nullptr;
    bool m_busy = false;
    XrDCHandleRec* m_window_dc = nullptr;
    bool m_dc_dirty = true;
    XrDCHandleRec* m_map_buffer = nullptr;
    XrDCHandleRec* m_composite = nullptr;
    bool m_composite_valid = false;
    // The view's place in the composite buffer's picture, valid or not;
    // none before the first, after a new size or layout, and once a message
    // came or went (the picture is not one to slide then).
    std::optional<XrMapWindowPlace> m_composite_place;
    // The place prepare_slide readied that picture for.
    std::optional<XrMapWindowPlace> m_slide_start;
    XrMapWindowOverlay* m_overlay = nullptr;
    XrAlternateDrawer* m_alternate_drawer = nullptr;
    bool m_redraw_pending = false;
    GdkColor m_saved_foreground = {0, 0, 0, 0};
    int m_redraw_arg1 = -1;
    int m_redraw_arg2 = -1;
    DrawCallback m_draw_callback = nullptr;
    void* m_draw_data = nullptr;
    bool m_key_latch = false;
    std::unique_ptr<XrBitmap> m_grip;
    std::unique_ptr<XrBitmap> m_down_arrow;
    std::unique_ptr<XrBitmap> m_right_arrow;
    std::unique_ptr<XrBitmap> m_right_half_arrow;
    int m_layout = -1;
    std::unique_ptr<XrBitmap> m_splash;
    void (*m_splash_drawn)(void*) = nullptr;
    void* m_splash_drawn_data = nullptr;
    std::unique_ptr<XrMapWindowMessage> m_message;
    XrRectangle m_message_rect;
    guint m_message_timer = 0;
    // A press ended the message: its moves, hold and release are its own.
    bool m_message_tap = false;
    // A slide under way: the picture it moves away (owned), its move in
    // pixels, the frame on screen (1 to frames - 1), its timer and the
    // place of the view it slides to.
    struct Slide {
        XrDCHandleRec* from = nullptr;
        int dx = 0, dy = 0;
        int frames = 0, frame = 0;
        guint timer = 0;
        XrMapWindowPlace place;
    };
    std::optional<Slide> m_slide;
};

// Routes XrGDI::get_window_dc / get_app_map_window to the window instance.
class XrMapWindowSource : public XrAppMapWindowSource {
public:
    XrMapWindow* get_map_window() override { return XrMapWindow::get_instance(); }
    XrDCHandleRec* get_window_dc(XrMapWindow* window) override;
    void release_window_dc(XrMapWindow* window, XrDCHandleRec* dc) override;
    GtkWidget* get_widget(XrMapWindow* window) override;
};
