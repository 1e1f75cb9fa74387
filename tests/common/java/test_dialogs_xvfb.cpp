// A Java add-on's dialog driven through the X server: the edited text and
// the chosen list row come back to Java through the bindings.
#include "addon_vm.h"
#include "common/ui/ui_test_support.h"
#include "support/xr_x_windows.h"

#include <gdk/gdkx.h>

namespace {

// Drives native GTK dialogs opened by Java code with real pointer and key input, then checks what
// the Java side received. The helpers find a dialog by title, turn widgets and list rows into
// screen coordinates, and pass those to the xdotool program. Each xdotool run blocks until the
// program exits, so the dialog handles the input later, when pump_until runs the UI loop. The
// fixture binds the dialog natives before a test creates its AddonVm. One test covers a dialog
// whose opening call returns at once, the other a call that stays pending until the user chooses.
void xdotool(const std::vector<std::string>& args)
{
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

// Gives the first match, or null while no such dialog exists, so it can be polled. Dialogs without
// a title are passed over.
GtkWidget* dialog_titled(const char* title)
{
    for (GtkWidget* d : xr_ui_dialogs())
        if (const char* t = gtk_window_get_title(GTK_WINDOW(d)); t && std::string(t) == title)
            return d;
    return nullptr;
}

// Runs the UI in 20 ms slices, at most 400 of them by default. The condition is evaluated once
// more for the return value, so it must stay true once met and bear being repeated.
bool pump_until(const std::function<bool()>& done, int ms = 8000)
{
    for (int waited = 0; waited < ms && !done(); waited += 20)
        xr_ui_run_for(20);
    return done();
}

// The widget must be realised first, as its window is null until then.
std::pair<int, int> centre_of(GtkWidget* w)
{
    gint ox = 0, oy = 0;
    gdk_window_get_origin(w->window, &ox, &oy);
    return {ox + w->allocation.x + w->allocation.width / 2, oy + w->allocation.y + w->allocation.height / 2};
}

// GTK gives the cell area in the coordinates of the tree's bin window, so that window's origin is
// added, not the widget's own. Rows count from 0.
std::pair<int, int> row_of(GtkWidget* view, int row)
{
    GdkRectangle cell;
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view), path, gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0), &cell);
    gtk_tree_path_free(path);
    gint ox = 0, oy = 0;
    gdk_window_get_origin(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(view)), &ox, &oy);
    return {ox + cell.x + cell.width / 2, oy + cell.y + cell.height / 2};
}

void click(std::pair<int, int> p)
{
    // With --sync the move has taken effect before the button is pressed, so the press lands on
    // the new spot.
    xdotool({"mousemove", "--sync", std::to_string(p.first), std::to_string(p.second)});
    xdotool({"click", "1"});
}

class JavaDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        XR_UI_REQUIRE_DISPLAY();
        gchar* found = g_find_program_in_path("xdotool");
        const bool have = found != nullptr;
        g_free(found);
        if (!have)
            GTEST_SKIP() << "no xdotool";
        ASSERT_TRUE(xr_java_bind_dialogs(XrJavaDialogsEnv()));
    }
};

TEST_F(JavaDialogs, EditedTextAndChosenRowReachTheListener)
{
    AddonVm a;
    ASSERT_TRUE(a.ok);
    AddonVm::Call open = a.call("DialogAddon", "open", "()V");
    ASSERT_TRUE(open.done);
    ASSERT_EQ(open.exception_class(), "");

    GtkWidget* window = nullptr;
    ASSERT_TRUE(pump_until([&] { return (window = dialog_titled("Add-on dialog")) != nullptr; }));
    // A dialog can be listed before it is shown; the coordinates taken below need it on screen.
    ASSERT_TRUE(pump_until([&] { return xr_ui_on_screen(window); }));
    GtkWidget* entry = xr_ui_find_child(window, GTK_TYPE_ENTRY);
    GtkWidget* view = xr_ui_find_child(window, GTK_TYPE_TREE_VIEW);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "start");
    EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(view)), nullptr), 3);

    // Keys go to whichever X window has the focus, so it is set before typing.
    xdotool({"windowfocus", "--sync", std::to_string(GDK_WINDOW_XID(window->window))});
    click(centre_of(entry));
    // Selects and deletes "start", so that the typed text replaces it and is not added to it.
    xdotool({"key", "ctrl+a", "BackSpace"});
    xdotool({"type", "--delay", "20", "Kestrel road"});
    ASSERT_TRUE(pump_until([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "Kestrel road"; }))
        << gtk_entry_get_text(GTK_ENTRY(entry));
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    GtkTreePath* third = gtk_tree_path_new_from_indices(2, -1);
    // Without this check, a row that was selected from the beginning would pass for a successful
    // click.
    EXPECT_FALSE(gtk_tree_selection_path_is_selected(selection, third)) << "chosen before the click";
    click(row_of(view, 2));
    EXPECT_TRUE(pump_until([&] { return gtk_tree_selection_path_is_selected(selection, third) != FALSE; }))
        << "the row's click";
    gtk_tree_path_free(third);
    // Done lies below the screen's edge: reach it with the keyboard.
    xdotool({"key", "--delay", "60", "Tab", "space"});

    std::string result;
    // The key press is handled while the UI runs, so the Java result is asked for again after each
    // slice until it is no longer null.
    ASSERT_TRUE(pump_until([&] {
        result = a.call("DialogAddon", "result", "()Ljava/lang/String;").text();
        return result != "<null>";
    }));
    // The last part is the index of the row clicked, counted from 0; the 7 is the same number that
    // is sent as a response further down.
    EXPECT_EQ(result, "7:Kestrel road:2");
    EXPECT_TRUE(pump_until([&] { return !GTK_WIDGET_VISIBLE(window); })) << "close hides the dialog";

    // After close, a command no longer reaches Java.
    gtk_dialog_response(GTK_DIALOG(window), 7);
    // Gives a wrongly delivered command time to arrive before the count is read; the 1 is the
    // press of Done.
    xr_ui_run_for(50);
    EXPECT_EQ(a.call("DialogAddon", "commands", "()I").value[0].i, 1);

    // Once Java lets go, the collector's finaliser frees the native dialog.
    a.call("DialogAddon", "drop", "()V");
    a.collect();
}

TEST_F(JavaDialogs, ListQueryWaitsForTheRowChosenThroughTheXServer)
{
    AddonVm a;
    ASSERT_TRUE(a.ok);
    // The VM writes the outcome into this object when the call ends, so it has to live on through
    // the wait.
    AddonVm::Call choose;
    a.start(choose, "DialogAddon", "choose", "()I");
    EXPECT_FALSE(choose.done) << "the Java thread waits for the user";

    GtkWidget* window = nullptr;
    ASSERT_TRUE(pump_until([&] { return (window = dialog_titled("Which way")) != nullptr; }));
    ASSERT_TRUE(pump_until([&] { return xr_ui_on_screen(window); }));
    GtkWidget* view = xr_ui_find_child(window, GTK_TYPE_TREE_VIEW);
    ASSERT_NE(view, nullptr);
    xdotool({"windowfocus", "--sync", std::to_string(GDK_WINDOW_XID(window->window))});
    // Both presses in one go: sent one by one, a loaded machine stretched
    // them past the double-click time.
    const std::pair<int, int> row = row_of(view, 2);
    ASSERT_TRUE(xr_tap_at(row.first, row.second, 2));
    // Nothing here runs the VM by hand: the choice made in the UI loop must itself let the waiting
    // Java call finish.
    ASSERT_TRUE(pump_until([&] { return choose.done; }));
    EXPECT_EQ(choose.exception_class(), "");
    EXPECT_EQ(choose.value[0].i, 2);
}

} // namespace
