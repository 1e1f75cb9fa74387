// The favourites window driven through the X server (clicks and keys by
// xdotool) over the favourites file of a card in the test's root: after OK
// the file holds what the window showed, Cancel writes nothing, and the
// roads that leave for the map (navigate, a chosen row) keep the edits and
// close the window for good. Then the route-edit window over a route
// provider that records what it is handed, and the about window.
#include "apps/corvanel/ui/dialogs/favouritesdlg/xr_favouritesdlg_maemo.h"
#include "apps/maemo_map/xr_maemoaboutdlg.h"
#include "apps/maemo_map/xr_maemomapdialogfacade.h"
#include "apps/maemo_map/xr_maemowayptdlg.h"

#include "apps/apps_common/xr_naviapp.h"
#include "apps/maemo_map/navigator_run.h"
#include "apps/maemo_map/dialog_windows.h"
#include "common/ui/ui_test_support.h"
#include "common/base/xr_singleton.h"
#include "common/corvanel_core/impl/xr_favouritesproviderimpl.h"
#include "common/misc/xr_path_resolver.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "support/xr_english_texts.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs xdotool as a child and blocks until it exits. The main loop does not turn meanwhile, so the
// events it causes stay queued for this program: a caller sees the effect of a click or key only
// after it has run the loop again. A failed start is recorded as a test failure, and the test goes
// on.
void xdotool(const std::vector<std::string>& args)
{
    // The pointers borrow the strings in args, which outlive the synchronous call. The casts are
    // there because GLib takes a non-const gchar**, and the list has to end in a null pointer.
    std::vector<gchar*> argv;
    argv.push_back(const_cast<gchar*>("xdotool"));
    for (const std::string& a : args)
        argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                      &error)) {
        ADD_FAILURE() << "xdotool: " << error->message;
        g_error_free(error);
    }
}

// Clicks the middle of a widget in root coordinates. The widget must be realized, since its
// GdkWindow is read. The allocation is added because a widget without a window of its own is
// placed within its parent's. With the origin at 104,60 and an allocation of 100x40 at 10,20, the
// pointer goes to 164,100.
void click_widget(GtkWidget* w)
{
    gint ox = 0, oy = 0;
    gdk_window_get_origin(w->window, &ox, &oy);
    const int x = ox + w->allocation.x + w->allocation.width / 2;
    const int y = oy + w->allocation.y + w->allocation.height / 2;
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    xdotool({"click", "1"});
}

// Gives the X input focus to a realized toplevel; --sync holds xdotool back until the focus has
// moved. Keys sent afterwards carry no window id, so they go wherever the focus is.
void focus(GtkWidget* window)
{
    xdotool({"windowfocus", "--sync", std::to_string(GDK_WINDOW_XID(window->window))});
}

// The application: its address dialog answers with one place.
class TestApp : public XrNaviApp {
public:
    void create_position_provider() override {}
    void exit_application() override {}
    bool show_address_dialog(const XrString&, int page, XrPoint& point, XrString& name, const XrPoint*) override
    {
        // The page asked for is kept so that a test can check which kind of place the window
        // wanted. Returning true stands for a user who chose one, and the name is the row expected
        // in the list afterwards.
        pages.push_back(page);
        point = XrPoint(1000, 2000);
        name = XrString(L"Lighthouse");
        return true;
    }
    void show_favourites_list() override { ++lists_shown; }
    std::vector<int> pages;
    int lists_shown = 0;
};

// Collects label texts depth first, a parent's before its children's. The result is flat, so the
// caller cannot tell which widget a text came from.
std::vector<std::string> label_texts(GtkWidget* root)
{
    std::vector<std::string> out;
    if (GTK_IS_LABEL(root))
        out.push_back(gtk_label_get_text(GTK_LABEL(root)));
    if (GTK_IS_CONTAINER(root)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(root));
        for (GList* l = children; l != nullptr; l = l->next)
            for (const std::string& s : label_texts(GTK_WIDGET(l->data)))
                out.push_back(s);
        // The list returned by GTK belongs to the caller, but the widgets in it do not: free the
        // list and leave the children alone.
        g_list_free(children);
    }
    return out;
}

// The least distance (pixels) from the text of any label shown in the
// window to the window's edges.
int least_text_margin(GtkWidget* window)
{
    // Starting from the window's width means that a window with no measurable label returns that
    // width, a large margin and not zero.
    int least = window->allocation.width;
    // A std::function, because the lambda calls itself by name. Labels inside another GdkWindow
    // are passed over: their layout offsets count from that window, so they cannot be compared
    // with this one's edges.
    std::function<void(GtkWidget*)> visit = [&](GtkWidget* w) {
        if (GTK_IS_LABEL(w) && GTK_WIDGET_VISIBLE(w) && GTK_WIDGET_REALIZED(w) && w->window == window->window) {
            int x = 0, y = 0;
            gtk_label_get_layout_offsets(GTK_LABEL(w), &x, &y);
            PangoRectangle ink;
            // The ink rectangle is what is really drawn, without the line's blank space. In a
            // window 400 wide, ink from 13 to 393 leaves 13 on the left and 7 on the right, so 7
            // counts.
            pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(w)), &ink, nullptr);
            // An empty label draws nothing, and its offsets alone would give a margin for text
            // nobody sees.
            if (ink.width > 0 && ink.height > 0)
                least = std::min({least, x + ink.x, window->allocation.width - (x + ink.x + ink.width), y + ink.y,
                                  window->allocation.height - (y + ink.y + ink.height)});
        }
        if (GTK_IS_CONTAINER(w)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList* l = children; l != nullptr; l = l->next)
                visit(GTK_WIDGET(l->data));
            g_list_free(children);
        }
    };
    visit(window);
    return least;
}

// Keeps the main loop turning for about ms milliseconds. It may be called from inside a callback,
// as the timers below do. A slow callback can make it last longer, since the clock is read again
// only when no event is pending.
void xr_ui_run_for_ms(int ms)
{
    const gint64 end = g_get_monotonic_time() + ms * 1000;
    while (g_get_monotonic_time() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // The iterations above do not block, so without this short sleep the wait would keep a
        // processor busy.
        g_usleep(5000);
    }
}

// Owns the card, path resolver and favourites provider that the dialogs reach through global
// pointers. The tests that need a card call make_card themselves, and may call it again to get the
// three starting favourites back.
class TabletDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body but still runs TearDown, which therefore must work
        // when no card was made.
        if (const char* missing = xr_dialog_driving_missing())
            GTEST_SKIP() << missing;
    }
    void TearDown() override
    {
        // The globals hold raw pointers to objects owned by this fixture. They are cleared here,
        // before the fixture's members are destroyed.
        XrSingleton::set_instance(XrString(L"XrFavouritesProvider"), nullptr);
        set_path_resolver(nullptr);
    }

    // A card with three favourites, the provider over it.
    void make_card()
    {
        card = root.make_dirs("/media/mmc1/map/") + "/";
        root.make_dirs("/media/mmc1/map/mapdata");
        // The wide root is a member declared ahead of the resolver that is given its characters,
        // so it is destroyed after it.
        wroot = from_platform_path(card.c_str());
        resolver = std::make_unique<XrPathResolver>(wroot.c_str());
        set_path_resolver(resolver.get());
        // On a second call the assignment below destroys the previous provider, so it is taken out
        // of the registry first. The new one is registered once it is fully built.
        XrSingleton::set_instance(XrString(L"XrFavouritesProvider"), nullptr);
        provider = std::make_unique<XrFavouritesProviderImpl>(nullptr);
        XrSingleton::set_instance(XrString(L"XrFavouritesProvider"), provider.get());
        XrArray<XrFavourite> start(4, 0);
        const wchar_t* names[] = {L"Home", L"Work", L"Shop"};
        for (int i = 0; i < 3; ++i)
            start.append(XrFavourite(XrCoordinate(-24.0 + i * 0.01, 31.0), 0, XrString(names[i]), 0));
        ASSERT_TRUE(provider->set_favourites(start));
    }

    // The names of the favourites file, read afresh from the card.
    std::vector<std::string> stored_names()
    {
        std::vector<std::string> out;
        XrArray<XrFavourite> list(4, 0);
        // A second provider, apart from the registered one, so that the answer comes from the file
        // and not from what the window's provider holds in memory.
        XrFavouritesProviderImpl reader(nullptr);
        reader.get_favourites(list);
        for (int i = 0; i < list.get_num_items(); ++i) {
            const XrString& n = list.get_item_ptr(i)->get_name();
            // Each wide character is narrowed to one char, which suits the plain ASCII names used
            // here; other letters would be mangled.
            out.push_back(std::string(n.c_str(), n.c_str() + n.length()));
        }
        return out;
    }

    // Members are destroyed from the last to the first: the provider goes before the resolver, and
    // both before the temporary root they work on.
    XrTempRoot root;
    EnglishTexts texts;
    std::string card;
    XrString wroot;
    std::unique_ptr<XrPathResolver> resolver;
    std::unique_ptr<XrFavouritesProviderImpl> provider;
    // What the about test does once its window is up. A timer is given the address of this member,
    // so it must stay in place until that timer has run.
    std::function<void()> answer_when_open_;
};

// One user action on the open window.
enum Step { ADD_ADDRESS, SELECT_ROW_1, RENAME_TO_HARBOUR, MOVE_DOWN, MOVE_UP, DELETE_YES, DELETE_NO, OK, CANCEL, NAVIGATE, DOUBLE_CLICK_ROW_0 };

TEST_F(TabletDialogsTest, EditsThroughTheXServerReachTheFileOnlyWhenKept)
{
    // The steps rely on the selection: the first row is selected when the window opens, and the
    // selection follows a moved row. So MOVE_DOWN then RENAME_TO_HARBOUR turns Home, Work, Shop
    // into Work, Harbour, Shop. The rows shown before the closing step and the names stored differ
    // in the Cancel case alone.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> shown_before_last; // the rows before the closing step
        std::vector<std::string> stored;
    } cases[] = {
        {"rename the first, OK", {RENAME_TO_HARBOUR, OK}, {"Harbour", "Work", "Shop"}, {"Harbour", "Work", "Shop"}},
        {"add an address, OK", {ADD_ADDRESS, OK}, {"Lighthouse", "Home", "Work", "Shop"},
         {"Lighthouse", "Home", "Work", "Shop"}},
        {"move the first down twice, OK", {MOVE_DOWN, MOVE_DOWN, OK}, {"Work", "Shop", "Home"}, {"Work", "Shop", "Home"}},
        {"delete the second (yes), then one not (no), OK",
         {SELECT_ROW_1, DELETE_YES, DELETE_NO, OK},
         {"Home", "Shop"},
         {"Home", "Shop"}},
        {"move and rename, Cancel", {MOVE_DOWN, RENAME_TO_HARBOUR, CANCEL}, {"Work", "Harbour", "Shop"}, {"Home", "Work", "Shop"}},
        {"rename, then navigate: the edit is kept", {RENAME_TO_HARBOUR, NAVIGATE}, {"Harbour", "Work", "Shop"},
         {"Harbour", "Work", "Shop"}},
        {"move, then choose a row: the move is kept", {SELECT_ROW_1, MOVE_UP, DOUBLE_CLICK_ROW_0},
         {"Work", "Home", "Shop"}, {"Work", "Home", "Shop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_card();
        // Proves that the card is back in its starting state, whatever the case before wrote. It
        // also stops the test when make_card failed, since an ASSERT inside that helper returns
        // from the helper only.
        ASSERT_EQ(stored_names(), (std::vector<std::string>{"Home", "Work", "Shop"}));
        XrMaemoMapDialogFacade facade;
        TestApp app;
        facade.show_favourites_dlg(app);
        ASSERT_EQ(XrCorvanelDialogFacade::get_open_count(XrString(L"Favourites")), 1);
        facade.show_favourites_dlg(app); // one is open: nothing more
        ASSERT_EQ(XrCorvanelDialogFacade::get_open_count(XrString(L"Favourites")), 1);

        GtkWidget* window = newest_dialog();
        ASSERT_NE(window, nullptr);
        // GObject sets window to null when the widget is disposed of. The code below uses that as
        // the sign that the window is gone, and must check it before touching window or view.
        g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
        ASSERT_TRUE(xr_run_loop_until([&] { return xr_ui_on_screen(window); }, 30));
        GtkWidget* view = XrMaemoCommon::lookup_widget(window, "fav_list");
        auto rows = [&] {
            std::vector<std::string> out;
            GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
            GtkTreeIter it;
            for (gboolean more = gtk_tree_model_get_iter_first(model, &it); more;
                 more = gtk_tree_model_iter_next(model, &it)) {
                gchar* s = nullptr;
                // Column 0 holds the name. The model hands out a copy of the string, which has to
                // be freed; g_free accepts null.
                gtk_tree_model_get(model, &it, 0, &s, -1);
                out.push_back(s != nullptr ? s : "");
                g_free(s);
            }
            return out;
        };
        // Moves the pointer to the middle of a row and returns that point. The cell area counts
        // from the tree's bin window, which lies below any column headers, so that window's origin
        // is added and not the widget's. With the origin at 104,90 and a cell of 200x30 at 0,30
        // the point is 204,135.
        auto row_point = [&](int row) {
            GdkRectangle cell;
            GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
            gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view), path, gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0),
                                        &cell);
            gtk_tree_path_free(path);
            gint ox = 0, oy = 0;
            gdk_window_get_origin(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(view)), &ox, &oy);
            const std::pair<int, int> at(ox + cell.x + cell.width / 2, oy + cell.y + cell.height / 2);
            xdotool({"mousemove", "--sync", std::to_string(at.first), std::to_string(at.second)});
            return at;
        };
        // A note or input dialog opened by a button: answered from a timer
        // inside its nested loop, once it is on screen (however long that
        // takes on a loaded machine).
        int answered = 0; // the dialogs answer_later has answered
        // Must be called before the click that opens the dialog, because that dialog's own loop is
        // what fires the timer. The callback has no captures, being a plain C function pointer, so
        // its state travels in Pending.
        auto answer_later = [&window, &answered](std::function<void(GtkWidget*)> answer) {
            struct Pending {
                std::function<void(GtkWidget*)> answer;
                GtkWidget* owner;
                int* answered;
                int tries;
            };
            // Polls every 100 ms. The favourites window itself is the newest dialog until another
            // opens, hence the comparison with owner. The 200th call that finds nothing ready
            // gives up, after about 20 seconds.
            g_timeout_add(
                100,
                [](gpointer p) -> gboolean {
                    auto* pend = static_cast<Pending*>(p);
                    GtkWidget* dialog = newest_dialog();
                    if ((dialog == nullptr || dialog == pend->owner || !xr_ui_on_screen(dialog)) &&
                        ++pend->tries < 200)
                        return TRUE;
                    // The timer's last call: it owns what it was given.
                    const std::unique_ptr<Pending> owned(pend);
                    // The test is repeated because the code gets here in two ways: with a dialog
                    // ready, or with the tries used up.
                    if (dialog == nullptr || dialog == owned->owner || !xr_ui_on_screen(dialog)) {
                        ADD_FAILURE() << "no dialog opened";
                        return FALSE;
                    }
                    // Turning the loop inside a timer callback is sound here: GLib does not
                    // dispatch a source again while its own callback is still running, so the
                    // dialog is not answered twice.
                    xr_ui_run_for_ms(100);
                    owned->answer(dialog);
                    // Counted after the answer's click has been sent. The dialog may still be open
                    // at this point, so a step that needs it gone has to check that as well.
                    ++*owned->answered;
                    return FALSE;
                },
                std::make_unique<Pending>(Pending{std::move(answer), window, &answered, 0}).release());
        };
        // The loop also ends when the window has gone early; view would then point into a
        // destroyed window.
        for (size_t i = 0; i < c.steps.size() && window != nullptr; ++i) {
            if (i + 1 == c.steps.size()) {
                EXPECT_EQ(rows(), c.shown_before_last);
            }
            // A dialog answered in the step before may have taken the focus with it.
            focus(window);
            auto button = [&](const char* name) { click_widget(XrMaemoCommon::lookup_widget(window, name)); };
            // Taken before the click, as the state against which the step's effect is measured
            // further down.
            const std::vector<std::string> rows_before = rows();
            const int answered_before = answered;
            switch (c.steps[i]) {
            case ADD_ADDRESS:
                button("add_address_button");
                break;
            case SELECT_ROW_1:
                row_point(1);
                xdotool({"click", "1"});
                break;
            case RENAME_TO_HARBOUR:
                answer_later([](GtkWidget* input) {
                    focus(input);
                    // Selects the old name so that the typing replaces it. The blanks around
                    // Harbour are deliberate: the expected rows have none, so the window must trim
                    // them.
                    xdotool({"key", "ctrl+a"});
                    xdotool({"type", "--delay", "30", "  Harbour "});
                    // The typed keys are still queued when xdotool returns. The loop runs here so
                    // that the entry has taken them in before OK is clicked.
                    xr_ui_run_for_ms(200);
                    click_widget(response_button(input, GTK_RESPONSE_OK));
                });
                button("rename_button");
                break;
            case MOVE_DOWN:
                button("move_down_button");
                break;
            case MOVE_UP:
                button("move_up_button");
                break;
            case DELETE_YES:
            case DELETE_NO: {
                const int answer = c.steps[i] == DELETE_YES ? GTK_RESPONSE_YES : GTK_RESPONSE_NO;
                // Captures answer by value, since the lambda runs from the timer after this
                // block's variables have gone.
                answer_later([answer](GtkWidget* note) { click_widget(response_button(note, answer)); });
                button("delete_button");
                break;
            }
            case OK:
                button("ok_button");
                break;
            case CANCEL:
                button("back_button");
                break;
            case NAVIGATE:
                button("navigate_to_button");
                break;
            case DOUBLE_CLICK_ROW_0: {
                // Both taps in one go (xr_tap_at): a loaded machine stretches
                // a pause between them past the double-click time.
                const std::pair<int, int> at = row_point(0);
                EXPECT_TRUE(xr_tap_at(at.first, at.second, 2));
                break;
            }
            }
            // The step's effect, not a pause: the rows read before the last
            // step, and the next step's clicks, come once this one is handled.
            const auto handled = [&] {
                // A hidden window counts as closed, because it is hidden before it is destroyed.
                // For the closing steps this is the one way the wait can succeed.
                if (window == nullptr || !gtk_widget_get_visible(window))
                    return true;
                switch (c.steps[i]) {
                case SELECT_ROW_1: {
                    GtkTreePath* path = gtk_tree_path_new_from_indices(1, -1);
                    const bool selected =
                        gtk_tree_selection_path_is_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
                    gtk_tree_path_free(path);
                    return selected;
                }
                case DELETE_NO:
                    // Answering no leaves the rows as they were, so the sign is that a dialog was
                    // answered and that the favourites window is the newest one again.
                    return answered > answered_before && newest_dialog() == window;
                case OK:
                case CANCEL:
                case NAVIGATE:
                case DOUBLE_CLICK_ROW_0:
                    return false; // the window closes
                default:
                    // A step that comes here must change the list, or the wait runs out and the
                    // test fails. Two moves down give Work, Home, Shop and then Work, Shop, Home,
                    // so both are noticed.
                    return rows() != rows_before;
                }
            };
            EXPECT_TRUE(xr_run_loop_until(handled, 30)) << "step " << i;
            // The layout the step queued (the list's rows laid out again)
            // is done before the next step reads where its rows are.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        }
        EXPECT_TRUE(xr_run_loop_until([&] { return window == nullptr; }, 30)) << "the window is closed for good";
        EXPECT_EQ(XrCorvanelDialogFacade::get_open_count(XrString(L"Favourites")), 0);
        EXPECT_EQ(stored_names(), c.stored);
        if (c.steps[0] == ADD_ADDRESS) {
            EXPECT_EQ(app.pages, std::vector<int>{0}) << "asked for a location";
        }
        // OK goes back to the favourites list; the other roads do not.
        EXPECT_TRUE(xr_run_loop_until([&] { return app.lists_shown == (c.steps.back() == OK ? 1 : 0); }, 30));
        // Where no list is expected the wait above succeeds at once with a count of 0. Running on
        // a little gives an unwanted or second call time to show up.
        xr_ui_run_for_ms(100);
        EXPECT_EQ(app.lists_shown, c.steps.back() == OK ? 1 : 0);
        // After a failure the window would still be found by newest_dialog in the next case.
        // Destroying it also sets the weak pointer, whose target is a local variable of this case.
        if (window != nullptr)
            gtk_widget_destroy(window);
    }
}

// Escape on the favourites window is Cancel: the window closes, nothing is
// written, and GTK does not destroy it under the dialog (which destroys it
// itself a moment later, and would then reach a freed window).
TEST_F(TabletDialogsTest, EscapeOnTheFavouritesWindowCancelsIt)
{
    make_card();
    // GLib wants a plain function as log handler, so the counter comes in through the user data
    // pointer.
    struct Warnings {
        static void count(const gchar*, GLogLevelFlags, const gchar* message, gpointer n)
        {
            ++*static_cast<int*>(n);
            ADD_FAILURE() << message;
        }
    };
    int warnings = 0;
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
    const guint gtk_handler = g_log_set_handler("Gtk", levels, Warnings::count, &warnings);
    const guint gobject_handler = g_log_set_handler("GLib-GObject", levels, Warnings::count, &warnings);
    {
        // The facade and the application live in an inner block, so that a warning raised while
        // they are destroyed still reaches the handlers.
        XrMaemoMapDialogFacade facade;
        TestApp app;
        facade.show_favourites_dlg(app);
        GtkWidget* window = newest_dialog();
        ASSERT_NE(window, nullptr);
        g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
        ASSERT_TRUE(xr_run_loop_until([&] { return xr_ui_on_screen(window); }, 30));
        focus(window);
        // The key goes to the window holding the focus, so Escape is sent once GTK itself reports
        // the window as active.
        ASSERT_TRUE(xr_run_loop_until([&] { return gtk_window_is_active(GTK_WINDOW(window)); }, 30));
        xdotool({"key", "Escape"});
        // Answered as Cancel: the dialog has let go of the window...
        ASSERT_TRUE(xr_run_loop_until(
            [] { return XrCorvanelDialogFacade::get_open_count(XrString(L"Favourites")) == 0; }, 30));
        // ...which is hidden, still whole (GTK destroys a window's content
        // with it)...
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(gtk_widget_get_visible(window));
        EXPECT_NE(gtk_bin_get_child(GTK_BIN(window)), nullptr);
        // ...until the dialog deletes itself, from an idle call.
        EXPECT_TRUE(xr_run_loop_until([&] { return window == nullptr; }, 30)) << "the window is closed for good";
        EXPECT_EQ(stored_names(), (std::vector<std::string>{"Home", "Work", "Shop"}));
        EXPECT_EQ(app.lists_shown, 0);
        if (window != nullptr)
            gtk_widget_destroy(window);
    }
    g_log_remove_handler("Gtk", gtk_handler);
    g_log_remove_handler("GLib-GObject", gobject_handler);
    EXPECT_EQ(warnings, 0);
}

// The about window: the version note shows the program's and the map's
// versions; the window ends by its close button and by Escape alike.
TEST_F(TabletDialogsTest, AboutWindowShowsTheVersionsAndCloses)
{
    make_card();
    // The program's version comes from the first file and the map's from the second. The second
    // has CRLF line ends, and the text looked for in the note has bare newlines, so a carriage
    // return left after 2026.1 would make the search fail.
    root.write_file("/media/mmc1/map/version.txt", "Version: 3.0.1\nTitle: Kestrova Navigator\n");
    root.write_file("/media/mmc1/map/mapdata/version.txt",
                    "Version: 2026.1\r\nCopyright year: 2026\r\nMap version: 7\r\nVendor: OpenStreetMap contributors\r\n");
    for (bool by_escape : {false, true}) {
        SCOPED_TRACE(by_escape ? "Escape" : "close button");
        std::vector<std::string> note;
        std::vector<std::string> window_labels;
        std::string title;
        // Stays below the limit checked at the end, so a run in which the window was never
        // measured fails there.
        int margin = -1;
        bool ran_to_end = false;
        // Runs from a timer while show_about_dlg is still waiting. It captures this pass's
        // variables by reference, which are alive until that call returns.
        answer_when_open_ = [&] {
            // The title, labels and margin are read first, while the about window is still the
            // newest dialog.
            GtkWidget* about = newest_dialog();
            title = gtk_window_get_title(GTK_WINDOW(about));
            window_labels = label_texts(about);
            margin = least_text_margin(about);
            focus(about);
            // The version note, read and closed once it is on screen.
            struct Seen {
                std::vector<std::string>* note;
                GtkWidget* about;
                int tries;
            };
            g_timeout_add(
                100,
                [](gpointer p) -> gboolean {
                    auto* s = static_cast<Seen*>(p);
                    GtkWidget* shown = newest_dialog();
                    if ((shown == nullptr || shown == s->about || !xr_ui_on_screen(shown)) && ++s->tries < 200)
                        return TRUE;
                    // The timer's last call: it owns what it was given.
                    const std::unique_ptr<Seen> owned(s);
                    // If no note opened, the vector stays empty and the search for the version
                    // text fails later, with no separate failure recorded here.
                    if (shown != nullptr && shown != owned->about) {
                        xr_ui_run_for_ms(100);
                        *owned->note = label_texts(shown);
                        focus(shown);
                        xdotool({"key", "Return"});
                    }
                    return FALSE;
                },
                std::make_unique<Seen>(Seen{&note, about, 0}).release());
            // The click is only queued here; the loop run just below lets the button act and the
            // timer find the note.
            click_widget(XrMaemoCommon::lookup_widget(about, "version_button"));
            // The about window ends once the note has been read and answered.
            xr_run_loop_until([&] { return !note.empty(); }, 30);
            focus(about);
            if (by_escape)
                xdotool({"key", "Escape"});
            else
                click_widget(XrMaemoCommon::lookup_widget(about, "close_button"));
        };
        // Set up before the dialog is shown, because show_about_dlg does not return until the
        // window has ended. The function to run is passed by address as the timer's data.
        g_timeout_add(100, [](gpointer p) -> gboolean {
            // On screen and given the focus: the window manager has put it
            // in its place, where the taps go.
            GtkWidget* about = newest_dialog();
            if (about == nullptr || !xr_ui_on_screen(about) || !gtk_window_is_active(GTK_WINDOW(about)))
                return TRUE;
            (*static_cast<std::function<void()>*>(p))();
            return FALSE;
        }, &answer_when_open_);
        // Never hang: a window still open after a while is closed.
        const guint guard = g_timeout_add(30000, [](gpointer) -> gboolean {
            // The timer repeats, so if both the note and the about window are stuck, each gets its
            // turn: the newest first, the next one 30 seconds later.
            if (GtkWidget* w = newest_dialog())
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_DELETE_EVENT);
            return TRUE;
        }, nullptr);
        XrMaemoMapDialogFacade facade;
        facade.show_about_dlg();
        ran_to_end = true;
        // Left running, it would close windows in the next pass or in a later test.
        g_source_remove(guard);
        EXPECT_TRUE(ran_to_end);
        EXPECT_EQ(title, "About Kestrova Navigator");
        std::string all_note;
        // The separator keeps a match from running across two labels, and makes the text readable
        // when a check fails.
        for (const std::string& s : note)
            all_note += s + "|";
        EXPECT_NE(all_note.find("Map          \nApp v.3.0.1\nMap v.2026.1\n7"), std::string::npos) << all_note;
        std::string all_labels;
        for (const std::string& s : window_labels)
            all_labels += s + "|";
        EXPECT_NE(all_labels.find("Kestrova Navigator 3.0.1"), std::string::npos) << all_labels;
        EXPECT_EQ(all_labels.find("r_str_"), std::string::npos) << all_labels;
        // No text touches the window's edges (the copyright line is the
        // widest).
        EXPECT_GE(margin, 8) << all_labels;
        EXPECT_EQ(newest_dialog(), nullptr);
    }
}

// Hands out three waypoints and records what comes back.
class RecordingRoute : public XrRouteProvider {
public:
    int copy_waypoints(XrArray<XrWaypoint>& out) override
    {
        // Each name is a single letter, so that the list handed back can be written as a short
        // string such as ACB.
        for (const wchar_t* n : {L"A", L"B", L"C"}) {
            XrWaypoint w;
            w.name = XrString(n);
            out.append(w);
        }
        return 1;
    }
    // The current waypoint is B, the middle one. The indices expected in the cases below are
    // worked out from that.
    int get_current_index() override { return 1; }
    void set_waypoints(const XrArray<XrWaypoint>& list, int index) override
    {
        handed.clear();
        // Keeps the letters and not a reference to the list, which belongs to the caller.
        for (int i = 0; i < list.get_num_items(); ++i)
            handed += static_cast<char>(list.get_item_ptr(i)->name.c_str()[0]);
        handed_index = index;
    }
    bool calculate_route(bool, bool, bool) override
    {
        ++calculations;
        return true;
    }
    void clear_route() override { ++clears; }
    // Starting values that a real call would not leave behind: an empty list would give an empty
    // string and not a dash, so "-" and -9 mean that nothing was handed over.
    std::string handed = "-";
    int handed_index = -9;
    int calculations = 0;
    int clears = 0;
};

// Waypoints moved, activated and deleted through the X server: OK hands
// the copy over and computes the route; fewer than two waypoints clear it;
// Cancel hands nothing.
TEST_F(TabletDialogsTest, RoutePlanThroughTheXServer)
{
    // The index follows the current waypoint B, not its position: moving C up gives ACB with B at
    // 2. When B itself is deleted the index stays 1, now C. Deleting A puts B at 0, which is
    // handed over as 1. With two deleted a single waypoint is left, so the route is cleared and no
    // list is handed over.
    enum Action { SELECT_0, SELECT_1, SELECT_2, UP, DOWN, ACTIVATE, DELETE, PRESS_OK, PRESS_CANCEL };
    struct Case {
        const char* name;
        std::vector<Action> actions;
        std::string handed;
        int index;
        int calculations;
        int clears;
    } cases[] = {
        {"move the last up, OK", {SELECT_2, UP, PRESS_OK}, "ACB", 2, 1, 0},
        {"activate the last, OK", {SELECT_2, ACTIVATE, PRESS_OK}, "ABC", 2, 1, 0},
        {"delete the current one, OK", {SELECT_1, DELETE, PRESS_OK}, "AC", 1, 1, 0},
        {"delete the first, OK: index 0 goes as 1", {SELECT_0, DELETE, PRESS_OK}, "BC", 1, 1, 0},
        {"delete two, OK: no route", {SELECT_2, DELETE, SELECT_1, DELETE, PRESS_OK}, "-", -9, 0, 1},
        {"move, Cancel", {SELECT_2, UP, PRESS_CANCEL}, "-", -9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRoute route;
        // A fresh recorder for each case starts the counts from zero. The registry gets its bare
        // address, so the entry is cleared at the end of the case, before the recorder goes out of
        // scope.
        XrSingleton::set_instance(XrString(L"XrRouteProvider"), &route);
        TestApp app;
        XrMaemoMapDialogFacade facade;
        facade.show_waypoints_dlg(app);
        GtkWidget* window = newest_dialog();
        ASSERT_NE(window, nullptr);
        g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
        ASSERT_TRUE(xr_run_loop_until([&] { return xr_ui_on_screen(window); }, 30));
        GtkWidget* view = XrMaemoCommon::lookup_widget(window, "waypt_list");
        for (Action a : c.actions) {
            if (window == nullptr)
                break;
            focus(window);
            auto button = [&](const char* name) { click_widget(XrMaemoCommon::lookup_widget(window, name)); };
            switch (a) {
            case SELECT_0:
            case SELECT_1:
            case SELECT_2: {
                const int row = a == SELECT_0 ? 0 : a == SELECT_1 ? 1 : 2;
                GdkRectangle cell;
                GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
                gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view), path,
                                            gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0), &cell);
                gtk_tree_path_free(path);
                gint ox = 0, oy = 0;
                // The bin window's origin again, for the reason given at row_point: cell areas are
                // measured from it.
                gdk_window_get_origin(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(view)), &ox, &oy);
                xdotool({"mousemove", "--sync", std::to_string(ox + cell.x + cell.width / 2),
                         std::to_string(oy + cell.y + cell.height / 2)});
                xdotool({"click", "1"});
                break;
            }
            case UP:
                button("up_button");
                break;
            case DOWN:
                button("down_button");
                break;
            case ACTIVATE:
                button("activate_button");
                break;
            case DELETE:
                button("delete_button");
                break;
            case PRESS_OK:
                button("ok_button");
                break;
            case PRESS_CANCEL:
                button("cancel_button");
                break;
            }
            // Lets the click take effect and the list be laid out again before the next action
            // reads a row's position or finds the window gone.
            xr_ui_run_for_ms(600);
        }
        EXPECT_TRUE(xr_run_loop_until([&] { return window == nullptr; }, 30)) << "the window is closed";
        EXPECT_EQ(route.handed, c.handed);
        EXPECT_EQ(route.handed_index, c.index);
        EXPECT_EQ(route.calculations, c.calculations);
        EXPECT_EQ(route.clears, c.clears);
        if (window != nullptr)
            gtk_widget_destroy(window);
        XrSingleton::set_instance(XrString(L"XrRouteProvider"), nullptr);
    }
}

} // namespace
