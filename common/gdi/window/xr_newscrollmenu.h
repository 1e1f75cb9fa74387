// XrNewScrollMenu: a full-window settings menu in place of the map: rows
// each with a label and a horizontal choice of icons, one selected per row.
// Runs modally until confirmed (Return, the confirm button) or cancelled
// (Escape, the close or back button) and leaves the choices in the caller's
// menu data.
#pragma once

#include <gtk/gtk.h>

#include "common/bmloader/xr_bitmap.h"
#include "common/geometry/xr_point.h"

class XrMapWindow;
struct XrDCHandleRec;

struct XrScrollMenuItem {
    int text_id = 0;
    int icon_index = 0; // column in the icon strip
    bool visible = true;
    // A disabled item is shown greyed and cannot be chosen.
    bool enabled = true;
    XrRectangle hit; // written when drawn
};

struct XrScrollMenuRow {
    int label_id = 0;
    int selected = 0;
    int item_count = 0;
    bool enabled = true; // disabled rows are neither drawn nor reachable
    XrScrollMenuItem* items = nullptr;
};

struct XrScrollMenuData {
    unsigned int strip_id = 0; // icon strip of the items
    int row_count = 0;
    XrScrollMenuRow* rows = nullptr;
};

// Told of every change the user makes while the menu runs; it may change
// the rows (enable or disable them), which the menu then shows.
class XrScrollMenuObserver {
public:
    enum { SelectionChanged = 1 };
    virtual ~XrScrollMenuObserver() = default;
    virtual void selection_changed(XrScrollMenuData& data, int code) = 0;
};

class XrNewScrollMenu {
public:
    // Icon ids of the shared images.
    enum : unsigned int {
        HIGHLIGHT_CURRENT_FULL = 0x49A70010,
        HIGHLIGHT_CURRENT_WINDOWED = 0x49A7000F,
        HIGHLIGHT_OTHER_FULL = 0x49A70012,
        HIGHLIGHT_OTHER_WINDOWED = 0x49A70011,
        BUTTONS_FULL = 0x49A70007,
        BUTTONS_WINDOWED = 0x49A70008,
        // The icons of the application's choices.
        ITEM_ICONS = 0x49A7000C,
        // Backgrounds the application names: full screen (the route
        // progress bar's icons, so the canvas stands in for it) and windowed.
        BACKGROUND_FULL = 0x49A70088,
        BACKGROUND_WINDOWED = 0x49A7000D,
    };
    enum Result { Running = 0, Confirmed = 1, Cancelled = 2 };
    enum Button { ButtonClose = 0, ButtonBack = 1, ButtonConfirm = 2, BUTTON_COUNT = 3 };

    // Runs the menu from first_row (the first enabled row when that one is
    // not) and tells the observer, when given, of each selection the user
    // changes; true when it was confirmed. False at once (logged) when the
    // background canvas cannot be loaded. Windowed, the background bitmap
    // given (BACKGROUND_WINDOWED) takes the canvas's place.
    static bool execute(XrMapWindow* window, XrScrollMenuData* data, int background, int first_row = 0,
                        XrScrollMenuObserver* observer = nullptr);
    // The row that was current when the last menu ended.
    static int get_last_row() { return s_last_row; }

    // The menu while execute runs, else null (tests).
    static XrNewScrollMenu* get_running() { return s_running; }
    GtkWidget* get_area() const { return m_area; }
    int get_current_row() const { return m_row; }
    int get_result() const { return m_result; }
    // A button's rectangle in the current screen mode (right and bottom
    // inclusive): its column of the button strip, the strip's height.
    static XrRectangle get_button_rect(int button);
    static XrRectangle get_button_rect(int button, bool full_screen);
    XrRectangle get_confirm_rect() const { return get_button_rect(ButtonConfirm); }

    static bool load_bitmaps();
    static void load_button_bitmaps();
    // Frees the shared images.
    static void free_bitmaps();

private:
    XrNewScrollMenu(XrMapWindow* window, XrScrollMenuData* data, int first_row);
    ~XrNewScrollMenu();

    void run();
    void move_row(int step);
    void move_item(int step);
    // The selection of a row changed: the observer is told.
    void selection_changed();
    void tap(int x, int y);
    void draw();
    // The icon of a disabled item: greyed, half through.
    void draw_greyed_icon(XrDCHandleRec* dc, int x, int y, int icon_index);
    void queue_redraw();

    static gboolean key_callback(GtkWidget*, GdkEventKey* event, XrNewScrollMenu* menu);
    static gboolean button_callback(GtkWidget*, GdkEventButton* event, XrNewScrollMenu* menu);
    static gboolean expose_callback(GtkWidget*, GdkEventExpose* event, XrNewScrollMenu* menu);

    static XrNewScrollMenu* s_running;
    static int s_last_row;

    XrMapWindow* m_window;
    XrScrollMenuData* m_data;
    XrScrollMenuObserver* m_observer = nullptr;
    GtkWidget* m_area = nullptr;
    XrDCHandleRec* m_dc = nullptr;
    XrDCHandleRec* m_buffer = nullptr;
    XrBitmap m_strip;
    int m_background_id = 0;
    int m_result = Running;
    int m_row = 0;
    int m_previous_row = 0;
    guint m_timer = 0;
    gulong m_key_press = 0;
    gulong m_key_release = 0;
};
