// The application-framework stand-in under a real X display: windows with
// toolbars, the program's menus, banners, notes and the tap-and-hold gesture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hildon/hildon.h"
#include "common/ui/ui_test_support.h"

namespace {

class HildonTest : public ::testing::Test {
protected:
    void SetUp() override { XR_UI_REQUIRE_DISPLAY(); }
};

// Queues a button or motion event for the widget's window.
void put_event(GtkWidget* widget, GdkEventType type, int x, int y, guint state = 0)
{
    // Builds the event by hand and puts it in GDK's queue, so it is handled when the main loop
    // next runs, not during this call. The widget must be realized, as its window is the target.
    GdkEvent* e = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
        // gdk_event_free releases the event's window, so the event needs a reference of its own.
        e->motion.window = GDK_WINDOW(g_object_ref(widget->window));
        e->motion.x = x;
        e->motion.y = y;
        e->motion.state = state;
        e->motion.time = GDK_CURRENT_TIME;
    } else {
        e->button.window = GDK_WINDOW(g_object_ref(widget->window));
        e->button.x = x;
        e->button.y = y;
        e->button.button = 1;
        // The state is what was held before the event: a release or a drag passes
        // GDK_BUTTON1_MASK, a press passes nothing.
        e->button.state = state;
        e->button.time = GDK_CURRENT_TIME;
    }
    gdk_event_put(e);
    // gdk_event_put queued a copy, so this one is still ours to free.
    gdk_event_free(e);
}

// A shown window whose content is an event-receiving drawing area with the
// gesture armed; records the gesture's signals.
struct GestureFixture {
    GestureFixture()
    {
        window = hildon_window_new();
        area = gtk_drawing_area_new();
        // Set before the widget is realized, as GTK requires. A plain drawing area gets no button
        // or motion events without this mask.
        gtk_widget_set_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
        gtk_widget_set_size_request(area, 200, 100);
        gtk_container_add(GTK_CONTAINER(window), area);
        gtk_widget_tap_and_hold_setup(area, nullptr, nullptr, 0);
        // Both handlers hold a pointer to this object, so it must stay at its address until the
        // window is destroyed.
        g_signal_connect(area, "tap_and_hold_query", G_CALLBACK(on_query), this);
        g_signal_connect(area, "tap_and_hold", G_CALLBACK(on_hold), this);
        gtk_widget_show_all(window);
        // Lets the window get realized and mapped, so that put_event finds the area's window.
        while (gtk_events_pending())
            gtk_main_iteration();
    }
    // Destroys the area along with the window, which also ends the signals that point to this
    // object.
    ~GestureFixture() { gtk_widget_destroy(window); }

    // Logs where the press was. The returned flag decides what follows: TRUE keeps "tap_and_hold"
    // from being emitted.
    static gboolean on_query(GtkWidget*, GdkEvent* e, GestureFixture* f)
    {
        f->log.push_back("query " + std::to_string(static_cast<int>(e->button.x)) + "," +
                         std::to_string(static_cast<int>(e->button.y)));
        return f->suppress;
    }
    static void on_hold(GtkWidget*, GestureFixture* f) { f->log.push_back("hold"); }

    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    gboolean suppress = FALSE;
    std::vector<std::string> log;
};

TEST_F(HildonTest, ContentSitsAboveToolbarsAndCanBeSwapped)
{
    GtkWidget* w = hildon_window_new();
    HildonWindow* hw = HILDON_WINDOW(w);
    GtkWidget* toolbar = gtk_toolbar_new();
    hildon_window_add_toolbar(hw, GTK_TOOLBAR(toolbar));
    GtkWidget* a = gtk_drawing_area_new();
    GtkWidget* b = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(w), a);
    EXPECT_EQ(hildon_window_get_content(hw), a);

    // The content reports the window itself as its parent, while a toolbar sits in the window's
    // inner box.
    EXPECT_EQ(gtk_widget_get_parent(a), w);
    EXPECT_EQ(gtk_widget_get_parent(toolbar), hw->vbox);
    gtk_widget_set_size_request(a, 300, 200);
    gtk_widget_show_all(w);
    while (gtk_events_pending())
        gtk_main_iteration();
    // The content takes the top, the toolbar the foot, whatever size the
    // window manager gives the window.
    EXPECT_EQ(a->allocation.y, 0);
    EXPECT_GT(toolbar->allocation.height, 0);
    EXPECT_GE(a->allocation.height, 200);
    // The content starts at 0, so its height is where the toolbar begins, and the two heights
    // together fill the window.
    EXPECT_EQ(toolbar->allocation.y, a->allocation.height);
    EXPECT_EQ(w->allocation.height, toolbar->allocation.height + a->allocation.height);

    // Removing a child drops the container's reference, which could be the last; this one keeps
    // the widget alive until the unref below.
    g_object_ref(a);
    gtk_container_remove(GTK_CONTAINER(w), a);
    EXPECT_EQ(hildon_window_get_content(hw), nullptr);
    gtk_container_add(GTK_CONTAINER(w), b);
    EXPECT_EQ(hildon_window_get_content(hw), b);
    g_object_unref(a);
    gtk_widget_destroy(w);
}

// A toolbar given before or after the window is shown is mapped and drawn:
// a red button fills its place on screen.
TEST_F(HildonTest, ToolbarsAreMappedAndDrawnWhenAddedBeforeOrAfterShowing)
{
    for (bool after : {false, true}) {
        SCOPED_TRACE(after ? "added after showing" : "added before showing");
        GtkWidget* w = hildon_window_new();
        GtkWidget* area = gtk_drawing_area_new();
        gtk_widget_set_size_request(area, 200, 100);
        gtk_container_add(GTK_CONTAINER(w), area);
        GtkWidget* toolbar = gtk_toolbar_new();
        GtkWidget* red = gtk_event_box_new();
        gtk_widget_set_size_request(red, 60, 40);
        // The fields are pixel, red, green and blue with 16 bits each; full red reads back as 255
        // in the 8-bit pixbuf.
        GdkColor colour = {0, 0xFFFF, 0, 0};
        gtk_widget_modify_bg(red, GTK_STATE_NORMAL, &colour);
        GtkToolItem* item = gtk_tool_item_new();
        gtk_container_add(GTK_CONTAINER(item), red);
        gtk_toolbar_insert(GTK_TOOLBAR(toolbar), item, -1);
        // Shown on its own, since in the second round it isn't yet part of the window when
        // gtk_widget_show_all runs on that.
        gtk_widget_show_all(toolbar);
        if (!after)
            hildon_window_add_toolbar(HILDON_WINDOW(w), GTK_TOOLBAR(toolbar));
        gtk_widget_show_all(w);
        // On screen before a toolbar comes after.
        ASSERT_TRUE(xr_ui_run_until([&] { return xr_ui_on_screen(w); }));
        if (after)
            hildon_window_add_toolbar(HILDON_WINDOW(w), GTK_TOOLBAR(toolbar));
        // The button's middle on screen, once drawn.
        int r = -1, g = -1;
        const auto read = [&] {
            // Reads a single pixel; 30 and 20 are half of the button's requested 60 by 40.
            GdkPixbuf* pb = gdk_pixbuf_get_from_drawable(nullptr, w->window, gdk_colormap_get_system(),
                                                         red->allocation.x + 30, red->allocation.y + 20, 0, 0, 1, 1);
            // No picture could be taken this time: false makes the waiting loop try again.
            if (pb == nullptr)
                return false;
            r = gdk_pixbuf_get_pixels(pb)[0];
            g = gdk_pixbuf_get_pixels(pb)[1];
            g_object_unref(pb);
            return true;
        };
        // The result is dropped on purpose: if the wait runs out, the checks below tell which of
        // the conditions was missing.
        xr_ui_run_until(
            [&] { return GTK_WIDGET_MAPPED(toolbar) && GTK_WIDGET_MAPPED(red) && read() && r == 255 && g == 0; });
        EXPECT_TRUE(GTK_WIDGET_MAPPED(toolbar));
        EXPECT_TRUE(GTK_WIDGET_MAPPED(red));
        EXPECT_EQ(r, 255);
        EXPECT_EQ(g, 0);
        gtk_widget_destroy(w);
    }
}

TEST_F(HildonTest, ProgramListsWindowsOnceAndChoosesTheirMenu)
{
    HildonProgram* program = hildon_program_get_instance();
    GtkWidget* w1 = hildon_window_new();
    GtkWidget* w2 = hildon_window_new();
    hildon_program_add_window(program, HILDON_WINDOW(w1));
    // Adding the same window again must change nothing, so three calls leave two entries.
    hildon_program_add_window(program, HILDON_WINDOW(w1));
    hildon_program_add_window(program, HILDON_WINDOW(w2));
    EXPECT_EQ(g_list_length(hildon_program_get_windows(program)), 2u);

    GtkWidget* common = gtk_menu_new();
    GtkWidget* own = gtk_menu_new();
    hildon_program_set_common_menu(program, GTK_MENU(common));
    hildon_window_set_menu(HILDON_WINDOW(w2), GTK_MENU(own));
    // w1 has no menu of its own and falls back to the common one; for w2 its own menu wins.
    EXPECT_EQ(hildon_program_get_menu_for(program, HILDON_WINDOW(w1)), GTK_MENU(common));
    EXPECT_EQ(hildon_program_get_menu_for(program, HILDON_WINDOW(w2)), GTK_MENU(own));

    // Destroying a window is enough to take it off the program's list; no call to remove it is
    // needed.
    gtk_widget_destroy(w1);
    EXPECT_EQ(g_list_length(hildon_program_get_windows(program)), 1u);
    gtk_widget_destroy(w2);
    EXPECT_EQ(hildon_program_get_windows(program), nullptr);
    // The program object is shared by the tests in this process, so the menu must not stay set for
    // the next one.
    hildon_program_set_common_menu(program, nullptr);
}

// The title area names the program's window (the application while the
// window has no title) and follows its title; a tap on it pops the window's
// menu up at the window's top left corner.
TEST_F(HildonTest, TitleAreaNamesTheWindowAndATapOpensItsMenuAtTheWindowsCorner)
{
    HildonProgram* program = hildon_program_get_instance();
    GtkWidget* window = hildon_window_new();
    gtk_widget_set_size_request(window, 300, 200);
    hildon_program_add_window(program, HILDON_WINDOW(window));
    GtkWidget* area = hildon_program_get_title_area(program);
    ASSERT_NE(area, nullptr);
    EXPECT_STREQ(gtk_widget_get_name(area), HILDON_TITLE_AREA_NAME);
    EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(area)), GDK_WINDOW_TYPE_HINT_DOCK);
    EXPECT_STREQ(hildon_program_get_title_text(program), g_get_application_name());
    gtk_window_set_title(GTK_WINDOW(window), "Harbour map");
    // The title was set after the window was added, so the text has to follow the window and not a
    // copy made when adding.
    EXPECT_STREQ(hildon_program_get_title_text(program), "Harbour map");

    GtkWidget* menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("Find"));
    gtk_widget_show_all(menu);
    hildon_program_set_common_menu(program, GTK_MENU(menu));
    gtk_widget_show_all(window);
    // Both on screen (mapped by the X server).
    auto viewable = [](GtkWidget* w) { return w->window != nullptr && gdk_window_is_viewable(w->window); };
    // The window manager gives the window its place beside the panels.
    auto at_its_place = [&] {
        // Compares root coordinates: the window belongs right of the navigator and below the title
        // area. The popup is placed by the window's origin, so tapping earlier could compare
        // against a place that still changes.
        gint x = -1, y = -1;
        if (!viewable(window) || !viewable(area))
            return false;
        gdk_window_get_origin(window->window, &x, &y);
        return x == HILDON_TASK_NAVIGATOR_WIDTH && y == HILDON_TITLE_AREA_HEIGHT;
    };
    while (!at_its_place())
        gtk_main_iteration();

    // The tap goes to the title area's child, not to the toplevel. Press and release are queued
    // together and handled in the loop below.
    put_event(gtk_bin_get_child(GTK_BIN(area)), GDK_BUTTON_PRESS, 20, 20);
    put_event(gtk_bin_get_child(GTK_BIN(area)), GDK_BUTTON_RELEASE, 20, 20);
    while (!viewable(GTK_MENU(menu)->toplevel))
        gtk_main_iteration();
    // The two pairs start out different, so origins that were never filled in can't pass as equal.
    gint wx = -1, wy = -1, mx = -2, my = -2;
    gdk_window_get_origin(window->window, &wx, &wy);
    gdk_window_get_origin(GTK_MENU(menu)->toplevel->window, &mx, &my);
    EXPECT_EQ(mx, wx);
    EXPECT_EQ(my, wy);
    gtk_menu_popdown(GTK_MENU(menu));

    gtk_widget_destroy(window);
    // With its window gone, the title falls back to the application's name.
    EXPECT_STREQ(hildon_program_get_title_text(program), g_get_application_name());
    hildon_program_set_common_menu(program, nullptr);
}

namespace {

// The data pointer is the address of an int, raised by one for each notification.
void count_notify(GObject*, GParamSpec*, gpointer count)
{
    ++*static_cast<int*>(count);
}

void send_focus(GtkWidget* window, bool in)
{
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    // The event owns a reference to its window, which gdk_event_free gives back.
    event->focus_change.window = GDK_WINDOW(g_object_ref(window->window));
    event->focus_change.in = in;
    // Handed straight to the widget without the X server, so the focus change doesn't depend on
    // the window manager.
    gtk_widget_send_focus_change(window, event);
    gdk_event_free(event);
}

} // namespace

// The program is topmost while one of the process's windows has the focus;
// "notify::is-topmost" tells each change once.
TEST_F(HildonTest, ProgramIsTopmostWhileItsWindowHasTheFocus)
{
    HildonProgram* program = hildon_program_get_instance();
    int changes = 0;
    const gulong handler = g_signal_connect(program, "notify::is-topmost", G_CALLBACK(count_notify), &changes);
    GtkWidget* w = hildon_window_new();
    hildon_program_add_window(program, HILDON_WINDOW(w));
    EXPECT_FALSE(hildon_program_get_is_topmost(program));
    // The window manager gives the shown window the focus.
    gtk_widget_show(w);
    // The clock counts microseconds, so this is a deadline 30 s ahead.
    const gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    // The loop turns without blocking and sleeps 1 ms when idle, so the deadline is checked even
    // if no event ever comes.
    while (!hildon_program_get_is_topmost(program) && g_get_monotonic_time() < end)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    EXPECT_TRUE(hildon_program_get_is_topmost(program));
    gboolean property = FALSE;
    g_object_get(program, "is-topmost", &property, nullptr);
    EXPECT_TRUE(property);
    EXPECT_EQ(changes, 1);
    // The window has the focus already; a second focus-in must not count as a change.
    send_focus(w, true);
    while (gtk_events_pending())
        gtk_main_iteration();
    EXPECT_EQ(changes, 1) << "no change, no notification";
    send_focus(w, false);
    // Pending events are handled first, so a change that is settled in the main loop has arrived
    // before the check.
    while (gtk_events_pending())
        gtk_main_iteration();
    EXPECT_FALSE(hildon_program_get_is_topmost(program));
    EXPECT_EQ(changes, 2);
    // The program outlives this test while changes lies on its stack; a handler left connected
    // would write to a dead variable.
    g_signal_handler_disconnect(program, handler);
    gtk_widget_destroy(w);
}

// A dialog keeps its help topic; a shown topic is remembered and answered
// as unavailable.
TEST_F(HildonTest, HelpTopicsOfDialogsAndShownTopics)
{
    GtkWidget* dialog = gtk_dialog_new();
    EXPECT_TRUE(hildon_help_dialog_help_enable(GTK_DIALOG(dialog), "Applications_maps_editroute", nullptr));
    EXPECT_STREQ(static_cast<const char*>(g_object_get_data(G_OBJECT(dialog), "hildon-help-topic")),
                 "Applications_maps_editroute");
    // Enabling help again replaces the topic, it doesn't add one.
    EXPECT_TRUE(hildon_help_dialog_help_enable(GTK_DIALOG(dialog), "Applications_maps_poisettings", nullptr));
    EXPECT_STREQ(static_cast<const char*>(g_object_get_data(G_OBJECT(dialog), "hildon-help-topic")),
                 "Applications_maps_poisettings");
    EXPECT_FALSE(hildon_help_dialog_help_enable(nullptr, "x", nullptr));
    gtk_widget_destroy(dialog);
    // The error is the expected answer, as no help can be shown; the topic is recorded all the
    // same.
    EXPECT_EQ(hildon_help_show(nullptr, "Applications_maps_mainview", 0), OSSO_ERROR);
    EXPECT_STREQ(hildon_help_standin_last_topic(), "Applications_maps_mainview");
}

TEST_F(HildonTest, BannerShowsTextAndGoesAway)
{
    // Taken before the banner is made, so the measured time can't come out shorter than the
    // banner's real one.
    const gint64 shown = g_get_monotonic_time();
    GtkWidget* banner = hildon_banner_show_information(nullptr, nullptr, "Route ready");
    EXPECT_EQ(hildon_find_toplevel(HILDON_BANNER_NAME), banner);
    EXPECT_STREQ(hildon_banner_get_text(banner), "Route ready");
    // Gone after its time, not before.
    EXPECT_TRUE(
        xr_ui_run_until([] { return hildon_find_toplevel(HILDON_BANNER_NAME) == nullptr; }, HILDON_BANNER_MS + 10000));
    // The clock is in microseconds and HILDON_BANNER_MS in milliseconds, hence the factor 1000.
    EXPECT_GE(g_get_monotonic_time() - shown, static_cast<gint64>(HILDON_BANNER_MS) * 1000);
}

TEST_F(HildonTest, NotesAreAnsweredByTheirResponse)
{
    struct {
        bool confirmation;
        int answer;
    } cases[] = {{true, GTK_RESPONSE_OK}, {true, GTK_RESPONSE_CANCEL}, {false, GTK_RESPONSE_OK}};
    for (const auto& c : cases) {
        GtkWidget* note = c.confirmation ? hildon_note_new_confirmation(nullptr, "Delete the favourite?")
                                         : hildon_note_new_information(nullptr, "No GPS");
        EXPECT_STREQ(hildon_note_get_text(note), c.confirmation ? "Delete the favourite?" : "No GPS");
        // Static because the idle callback is a plain C function pointer, and a lambda converts to
        // one only if it captures nothing.
        static int answer;
        answer = c.answer;
        // Queued before gtk_dialog_run and carried out in the loop that gtk_dialog_run starts,
        // which is what lets that blocking call return.
        g_idle_add(
            [](gpointer) -> gboolean {
                EXPECT_TRUE(hildon_note_respond(answer));
                // FALSE removes the idle source, so each note is answered once.
                return FALSE;
            },
            nullptr);
        EXPECT_EQ(gtk_dialog_run(GTK_DIALOG(note)), c.answer);
        gtk_widget_destroy(note);
    }
    // No note is open any more, so there is none to answer.
    EXPECT_FALSE(hildon_note_respond(GTK_RESPONSE_OK));
}

// Notes and banners are found and read through the X server: their role
// names them; a banner's title is its text, a note's the first line of its
// text (a title bar draws one line: line breaks would show as boxes).
TEST_F(HildonTest, NotesAndBannersCarryRoleAndTextAsWindowProperties)
{
    GtkWidget* note = hildon_note_new_information(nullptr, "No map card\n\nInsert a card");
    GtkWidget* untitled = hildon_note_new_information(nullptr, "\r\nA text after a line break");
    GtkWidget* query = hildon_note_new_confirmation_add_buttons(nullptr, "Allow ferries?", "Yes", GTK_RESPONSE_YES,
                                                                "No", GTK_RESPONSE_NO, nullptr);
    GtkWidget* banner = hildon_banner_show_information(nullptr, nullptr, "Drive to a road");
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(note)), HILDON_NOTE_NAME);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(note)), "No map card");
    EXPECT_STREQ(hildon_note_get_text(note), "No map card\n\nInsert a card");
    // The text begins with a line break, so its first line is empty, and the title with it.
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(untitled)), "");
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(query)), HILDON_NOTE_NAME);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(query)), "Allow ferries?");
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(banner)), HILDON_BANNER_NAME);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(banner)), "Drive to a road");
    hildon_banner_set_text(banner, "Searching");
    // Changing the text has to change the title too, or the window property would still show the
    // old banner.
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(banner)), "Searching");
    gtk_widget_destroy(note);
    gtk_widget_destroy(untitled);
    gtk_widget_destroy(query);
    gtk_widget_destroy(banner);
}

TEST_F(HildonTest, HeldPressEmitsQueryThenGesture)
{
    GestureFixture f;
    // The gesture comes after the press has been held its time, not before
    // (a loaded machine only makes it later).
    const gint64 pressed = g_get_monotonic_time();
    // The start time is taken before the press is queued, so the span measured below includes the
    // whole hold.
    put_event(f.area, GDK_BUTTON_PRESS, 40, 30);
    EXPECT_TRUE(xr_ui_run_until([&] { return !f.log.empty(); }, HILDON_TAP_AND_HOLD_MS + 10000));
    EXPECT_GE(g_get_monotonic_time() - pressed, static_cast<gint64>(HILDON_TAP_AND_HOLD_MS) * 1000);
    // The first wait ends with the first entry; this one lets the second signal come before the
    // whole log is compared.
    xr_ui_run_until([&] { return f.log.size() >= 2; });
    EXPECT_EQ(f.log, (std::vector<std::string>{"query 40,30", "hold"}));
}

TEST_F(HildonTest, GestureCancelledOrSuppressed)
{
    // What happens between the press and the end of the holding time. Only a release or a move
    // beyond the slack cancels; a small move doesn't, and a suppressed query stops just the second
    // signal.
    enum Interrupt { Release, FarMotion, NearMotion, Suppress };
    struct {
        Interrupt what;
        std::vector<std::string> expected;
    } cases[] = {
        {Release, {}},
        {FarMotion, {}},
        {NearMotion, {"query 40,30", "hold"}},
        {Suppress, {"query 40,30"}},
    };
    for (const auto& c : cases) {
        GestureFixture f;
        f.suppress = c.what == Suppress;
        put_event(f.area, GDK_BUTTON_PRESS, 40, 30);
        // The release is queued right behind the press, so it is handled long before the holding
        // time is over.
        if (c.what == Release)
            put_event(f.area, GDK_BUTTON_RELEASE, 40, 30, GDK_BUTTON1_MASK);
        // The move goes 5 pixels beyond the slack. The near move to 42,31 is 2 and 1 pixels off
        // and has to count as holding still.
        if (c.what == FarMotion)
            put_event(f.area, GDK_MOTION_NOTIFY, 40 + HILDON_TAP_AND_HOLD_SLACK + 5, 30, GDK_BUTTON1_MASK);
        if (c.what == NearMotion)
            put_event(f.area, GDK_MOTION_NOTIFY, 42, 31, GDK_BUTTON1_MASK);
        // Past the gesture's time: what came (waited for), or nothing.
        xr_ui_run_for(HILDON_TAP_AND_HOLD_MS + 200);
        // For the empty cases this is true at once, so the fixed time above is what would let an
        // unwanted signal show up.
        xr_ui_run_until([&] { return f.log.size() >= c.expected.size(); });
        // After the near move the query still names 40,30, the place of the press, not that of the
        // last motion.
        EXPECT_EQ(f.log, c.expected) << c.what;
    }
}

TEST_F(HildonTest, FiringRunsTheSameSequenceAtOnce)
{
    GestureFixture f;
    // The log is checked without running the main loop: both signals come during the call. The
    // result tells whether the gesture went through, so the suppressed call below returns FALSE.
    EXPECT_TRUE(hildon_tap_and_hold_fire(f.area, 12, 34));
    EXPECT_EQ(f.log, (std::vector<std::string>{"query 12,34", "hold"}));
    f.log.clear();
    f.suppress = TRUE;
    EXPECT_FALSE(hildon_tap_and_hold_fire(f.area, 12, 34));
    EXPECT_EQ(f.log, (std::vector<std::string>{"query 12,34"}));
}

// A caption's icon sits left or right of its label; its label text can be
// replaced.
TEST_F(HildonTest, CaptionIconOnEitherSideAndItsLabel)
{
    GtkWidget* entry = gtk_entry_new();
    GtkWidget* caption = hildon_caption_new(nullptr, "Street", entry, nullptr, HILDON_CAPTION_MANDATORY);
    // The caption is never put into a container, so the test takes the floating reference and
    // gives it back at the end.
    g_object_ref_sink(caption);
    EXPECT_EQ(hildon_caption_get_icon_image(caption), nullptr);
    GtkWidget* icon = gtk_image_new();
    hildon_caption_set_icon_image(caption, icon);
    EXPECT_EQ(hildon_caption_get_icon_image(caption), icon);
    // Gives a child's place in the box, or -1 if it isn't one. The list is a new one and must be
    // freed, but the widgets in it are not.
    auto position_of = [&](GtkWidget* child) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(caption));
        const int at = g_list_index(children, child);
        g_list_free(children);
        return at;
    };
    EXPECT_EQ(hildon_caption_get_icon_position(caption), HILDON_CAPTION_POSITION_RIGHT);
    // The children are now label, icon, entry at 0, 1, 2; with the icon on the left they become
    // icon, label, entry.
    EXPECT_EQ(position_of(icon), 1);
    hildon_caption_set_icon_position(caption, HILDON_CAPTION_POSITION_LEFT);
    EXPECT_EQ(position_of(icon), 0);
    EXPECT_EQ(position_of(entry), 2);
    hildon_caption_set_label(caption, "Number (1-40)");
    EXPECT_STREQ(hildon_caption_get_label(caption), "Number (1-40)");
    GList* children = gtk_container_get_children(GTK_CONTAINER(caption));
    // An ASSERT, since the next line casts this child to a label.
    ASSERT_TRUE(GTK_IS_LABEL(g_list_nth_data(children, 1)));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(g_list_nth_data(children, 1))), "Number (1-40)");
    g_list_free(children);
    // A new icon takes the old one's place.
    GtkWidget* other = gtk_image_new();
    hildon_caption_set_icon_image(caption, other);
    EXPECT_EQ(position_of(other), 0);
    // The old icon may be gone after its removal; its pointer is only compared here, never
    // followed.
    EXPECT_EQ(position_of(icon), -1);
    gtk_widget_destroy(caption);
    g_object_unref(caption);
}

// Thumb scroll bars are wider than the standard ones, and back to standard
// when switched off.
TEST_F(HildonTest, ThumbScrollBarsAreFingerWide)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_hbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkWidget* plain = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* thumb = gtk_scrolled_window_new(nullptr, nullptr);
    for (GtkWidget* sw : {plain, thumb}) {
        // Shown at all times, both bars have a size to ask for even though the tree views are
        // empty.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_ALWAYS, GTK_POLICY_ALWAYS);
        gtk_container_add(GTK_CONTAINER(sw), gtk_tree_view_new());
        gtk_box_pack_start(GTK_BOX(box), sw, TRUE, TRUE, 0);
    }
    hildon_helper_set_thumb_scrollbar(thumb, TRUE);
    EXPECT_TRUE(hildon_helper_get_thumb_scrollbar(thumb));
    gtk_widget_show_all(window);
    // Asks the bar for its requested size rather than its allocation, so the answer follows the
    // style and not the layout.
    auto width = [](GtkWidget* sw) {
        GtkRequisition r;
        gtk_widget_size_request(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(sw)), &r);
        return r.width;
    };
    auto height = [](GtkWidget* sw) {
        GtkRequisition r;
        gtk_widget_size_request(gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(sw)), &r);
        return r.height;
    };
    EXPECT_GE(width(thumb), 40);
    EXPECT_GE(height(thumb), 40);
    // The plain window beside it shows that the setting reaches just the widget it was made for.
    EXPECT_LT(width(plain), 40);
    hildon_helper_set_thumb_scrollbar(thumb, FALSE);
    EXPECT_FALSE(hildon_helper_get_thumb_scrollbar(thumb));
    // Compared with the untouched window and not with a fixed number, since the standard width
    // depends on the theme.
    EXPECT_EQ(width(thumb), width(plain));
    gtk_widget_destroy(window);
}

// A dialog's help topic is kept on it and, once shown, on its X window.
TEST_F(HildonTest, DialogHelpTopicOnTheWindow)
{
    GtkWidget* dialog = gtk_dialog_new();
    EXPECT_EQ(hildon_help_dialog_get_topic(GTK_DIALOG(dialog)), nullptr);
    hildon_help_dialog_help_enable(GTK_DIALOG(dialog), "Applications_maps_findlocation", nullptr);
    EXPECT_STREQ(hildon_help_dialog_get_topic(GTK_DIALOG(dialog)), "Applications_maps_findlocation");
    // Realizing creates the X window without showing the dialog, and the topic must be written to
    // it by then.
    gtk_widget_realize(dialog);
    GdkAtom type = nullptr;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    // The property is read back through GDK and not from the dialog's own data, so this checks
    // what another program would see.
    ASSERT_TRUE(gdk_property_get(dialog->window, gdk_atom_intern("_HILDON_HELP_TOPIC", FALSE), GDK_NONE, 0, 1024,
                                 FALSE, &type, &format, &length, &data));
    // Built with the reported length, so surplus bytes at the end would make the comparison fail.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)),
              "Applications_maps_findlocation");
    g_free(data);
    gtk_widget_destroy(dialog);
}

} // namespace
