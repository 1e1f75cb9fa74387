// The list dialog over the "list_dlg" window: what it shows, how a row is
// chosen (by the test's own responses, and by keys and clicks sent through
// the X server), that the listener hears the outcome once after the window
// has gone, and that it runs modally without being destroyed twice.
#include "common/ui/dialog/xr_listdlg.h"

#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/window/xr_mapwindowmanager.h"
#include "common/misc/xr_msgids.h"
#include "platform/hildon/hildon.h"
#include "common/ui/controls/xr_listmodel.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "apps/maemo_map/navigator_run.h"
#include "support/xr_english_texts.h"
#include "../ui_test_support.h"

#include <gdk/gdkx.h>

#include <string>
#include <vector>

namespace {

// Records each outcome and whether the window was gone by then.
class Chooser : public XrListDlgListener {
public:
    // Stores the index and, beside it, whether the watched window had already been destroyed. A
    // chooser that never watched a window also records true, because its pointer starts out null.
    void item_chosen(int index) override
    {
        chosen.push_back(index);
        window_gone_first.push_back(window == nullptr);
    }
    // Watches the dialog's window.
    void watch(GtkWidget* widget)
    {
        window = widget;
        // GObject writes null into this field when the widget is destroyed. It keeps the field's
        // address, so the Chooser must not move and must outlive the widget, or that write would
        // land in dead memory.
        g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&window));
    }
    std::vector<int> chosen;
    std::vector<bool> window_gone_first;
    GtkWidget* window = nullptr;
};

// Row i reads "Place i" and "Street i". Only row 0 carries an icon id of its own, 0x1234; the
// others have -1, so a test can tell an item's icon from the dialog's default one.
std::unique_ptr<XrArray<XrListDlgItem>> make_items(int count, int icon_index = -1)
{
    auto items = std::make_unique<XrArray<XrListDlgItem>>(8);
    for (int i = 0; i < count; ++i) {
        XrListDlgItem item;
        item.text = XrString(("Place " + std::to_string(i)).c_str());
        item.detail_text = XrString(("Street " + std::to_string(i)).c_str());
        item.icon_index = icon_index;
        item.icon_id = i == 0 ? 0x1234 : -1;
        items->append(item);
    }
    return items;
}

// Joins model columns 0 and 1 of each row as "text|detail". A null string counts as empty, so a
// row without detail text ends with the bar.
std::vector<std::string> rows_of(GtkWidget* view)
{
    std::vector<std::string> out;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
        gchar *a = nullptr, *b = nullptr;
        // The model hands out copies of the strings, which is why both are freed below; the -1
        // ends the list of column and address pairs.
        gtk_tree_model_get(model, &iter, 0, &a, 1, &b, -1);
        out.push_back(std::string(a ? a : "") + "|" + (b ? b : ""));
        g_free(a);
        g_free(b);
    }
    return out;
}

// Gives the expected wording from the same text table the dialog uses, so the tests do not depend
// on fixed translations. Reading the bytes as a C string needs them to end with a zero.
std::string utf8_text(int id)
{
    XrByteArray bytes;
    XrMaemoCommon::text_to_utf8(id, bytes);
    return reinterpret_cast<const char*>(bytes.get_items());
}

class ListDlgTest : public ::testing::Test {
protected:
    void SetUp() override { XR_UI_REQUIRE_DISPLAY(); }

    // A non-modal dialog, shown.
    XrListDlgMaemo* open(XrArray<XrListDlgItem>& items, Chooser& chooser)
    {
        // The tests never delete this dialog: it goes away once it is answered. The returned
        // pointer is therefore good only until a response or an activation closes it.
        auto* dialog = new XrListDlgMaemo(XrString(L"Choose a place"), items, 0x49A70069, &chooser);
        dialog->open(1, false);
        // A non-modal open() returns at once, so the window can be watched here. The modal tests
        // have to do this from an idle callback, because their open() returns only after the
        // window has gone.
        chooser.watch(dialog->get_widget());
        return dialog;
    }
    static GtkWidget* view_of(XrListDlgMaemo* dialog)
    {
        return XrMaemoCommon::lookup_widget(dialog->get_widget(), "base_list");
    }
    // Only moves the selection; the dialog stays open and the listener hears nothing until a
    // response follows.
    static void select_row(XrListDlgMaemo* dialog, int row)
    {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view_of(dialog))), path);
        gtk_tree_path_free(path);
    }
    // Emits the signal that a double tap or Return on the row would cause. On a row that can be
    // chosen this answers and closes the dialog, so callers must not use the dialog afterwards.
    static void activate_row(XrListDlgMaemo* dialog, int row)
    {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_view_row_activated(GTK_TREE_VIEW(view_of(dialog)), path, gtk_tree_view_get_column(GTK_TREE_VIEW(view_of(dialog)), 0));
        gtk_tree_path_free(path);
    }

    EnglishTexts texts;
};

TEST_F(ListDlgTest, ShowsOneRowPerItemWithTextsAndIcons)
{
    std::unique_ptr<XrArray<XrListDlgItem>> items = make_items(3);
    Chooser chooser;
    XrListDlgMaemo* dialog = open(*items, chooser);
    GtkWidget* window = dialog->get_widget();
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(window));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(window)));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Choose a place");
    EXPECT_EQ(rows_of(view_of(dialog)), (std::vector<std::string>{"Place 0|Street 0", "Place 1|Street 1", "Place 2|Street 2"}));
    // Item 0 keeps its own id, while item 1 has -1 and falls back to the default that open()
    // passed to the constructor.
    EXPECT_EQ(dialog->get_list()->get_ctx_item(0).get_icon_id(), 0x1234);
    EXPECT_EQ(dialog->get_list()->get_ctx_item(1).get_icon_id(), 0x49A70069) << "the default icon id";
    EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(XrMaemoCommon::lookup_widget(window, "ok_button"))), utf8_text(R_STR_DLG_OK));
    EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(XrMaemoCommon::lookup_widget(window, "cancel_button"))),
              utf8_text(R_STR_DLG_CANCEL));
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(XrMaemoCommon::lookup_widget(window, "ok_button")));
    // The answer is also the clean-up: it closes the dialog, and -1 is what the listener gets when
    // nothing was chosen.
    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(chooser.chosen, std::vector<int>{-1});
}

TEST_F(ListDlgTest, EmptyListOffersNothing)
{
    XrArray<XrListDlgItem> items(8);
    Chooser chooser;
    XrListDlgMaemo* dialog = open(items, chooser);
    const std::string none = utf8_text(R_STR_LIST_NO_CONTACTS);
    ASSERT_TRUE(texts.bound);
    // Searching backwards from position 0 can match only at the very start, so the result is 0 if
    // the text is still a raw "r_str_" name and npos otherwise.
    EXPECT_NE(none.rfind("r_str_", 0), 0u) << "translated";
    // The message is itself a row of the model, with an empty detail text. The list is therefore
    // not empty, and only the insensitive view and OK button keep that row from being chosen.
    EXPECT_EQ(rows_of(view_of(dialog)), std::vector<std::string>{none + "|"});
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(view_of(dialog)));
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(XrMaemoCommon::lookup_widget(dialog->get_widget(), "ok_button")));
    gtk_dialog_response(GTK_DIALOG(dialog->get_widget()), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(chooser.chosen, std::vector<int>{-1});
}

// Each way of answering, and what the listener hears: once, after the
// window has gone.
TEST_F(ListDlgTest, OutcomeReachesTheListenerOnce)
{
    enum Action { OK_WITH_SELECTION, OK_WITHOUT_SELECTION, ACTIVATE, CANCEL, CLOSE };
    // ok_sensitive is checked before the action runs, and expected is the index finally reported.
    // The row matters only to the actions that select or activate; the plain OK and the close
    // ignore it.
    struct Case {
        const char* name;
        int count, icon_index;
        Action action;
        int row;
        bool ok_sensitive;
        int expected;
    } cases[] = {
        {"OK on the second row", 3, -1, OK_WITH_SELECTION, 1, true, 1},
        {"OK without a selection", 3, -1, OK_WITHOUT_SELECTION, 0, true, -1},
        {"double tap on the third row", 3, -1, ACTIVATE, 2, true, 2},
        {"cancel after selecting", 3, -1, CANCEL, 1, true, -1},
        {"window closed", 3, -1, CLOSE, 1, true, -1},
        {"the only row can be chosen", 1, 3, ACTIVATE, 0, true, 0},
        {"the only row with icon 12 cannot", 1, XrListDlg::UNCHOOSABLE_ICON_INDEX, ACTIVATE, 0, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<XrArray<XrListDlgItem>> items = make_items(c.count, c.icon_index);
        Chooser chooser;
        XrListDlgMaemo* dialog = open(*items, chooser);
        GtkWidget* window = dialog->get_widget();
        // The state depends on the items, not on the selection: three rows with nothing selected
        // leave OK enabled, while a single row with the unchoosable icon disables it.
        EXPECT_EQ(static_cast<bool>(GTK_WIDGET_SENSITIVE(XrMaemoCommon::lookup_widget(window, "ok_button"))),
                  c.ok_sensitive);
        switch (c.action) {
        case OK_WITH_SELECTION:
            select_row(dialog, c.row);
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
            break;
        case OK_WITHOUT_SELECTION:
            // Nothing has been selected, so OK closes the dialog like a cancel and reports -1
            // rather than row 0.
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
            break;
        case ACTIVATE:
            activate_row(dialog, c.row);
            break;
        case CANCEL:
            // The selected row 1 must not leak into the outcome: cancelling reports -1 all the
            // same.
            select_row(dialog, c.row);
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
            break;
        case CLOSE:
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
            break;
        }
        // The watched pointer tells whether the action closed the dialog, and it must be tested
        // before the local window pointer is used again, since that one is not cleared.
        if (chooser.window != nullptr) { // an unchoosable row left it open
            EXPECT_TRUE(chooser.chosen.empty());
            // For the unchoosable row the activation reported nothing, so this cancel supplies the
            // one expected -1 and frees the dialog.
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
        }
        // Comparing whole vectors checks the count too: a second report, even of the same index,
        // would make the vector longer and fail.
        EXPECT_EQ(chooser.chosen, std::vector<int>{c.expected});
        EXPECT_EQ(chooser.window_gone_first, std::vector<bool>{true});
    }
}

// Run modally, the dialog ends with its run and is deleted once (ASan
// would report a second destruction).
TEST_F(ListDlgTest, ModalRunReturnsTheChoiceAndDeletesTheDialogOnce)
{
    for (bool by_row : {false, true}) {
        SCOPED_TRACE(by_row ? "row activated" : "OK");
        std::unique_ptr<XrArray<XrListDlgItem>> items = make_items(4);
        Chooser chooser;
        auto* dialog = new XrListDlgMaemo(XrString(L"Modal"), *items, -1, &chooser);
        // Queued before open(), because a modal open() blocks until the dialog is answered; the
        // callback runs inside its nested loop. Capturing by reference works since these locals
        // outlive that call.
        xr_ui_when_idle([&] {
            chooser.watch(dialog->get_widget());
            if (by_row) {
                activate_row(dialog, 3);
            } else {
                select_row(dialog, 2);
                gtk_dialog_response(GTK_DIALOG(dialog->get_widget()), GTK_RESPONSE_OK);
            }
        });
        dialog->open(1, true);
        // Only the chooser is read from here on: the dialog was deleted at the end of its run and
        // its pointer is stale.
        EXPECT_EQ(chooser.chosen, std::vector<int>{by_row ? 3 : 2});
        EXPECT_EQ(chooser.window_gone_first, std::vector<bool>{true});
    }
}

// Over the map window: transient for it and modal; closing frees the map
// window's busy flag that its opener set.
TEST_F(ListDlgTest, OpensOnTheMapWindowAndFreesItWhenClosed)
{
    // Declared before the map window that is given its address, so it is destroyed after it.
    XrMapWindowManager manager;
    auto map = std::make_unique<XrMapWindow>(hildon_program_get_instance(), nullptr, &manager, nullptr);
    for (bool modal : {false, true}) {
        SCOPED_TRACE(modal ? "modal" : "not modal");
        std::unique_ptr<XrArray<XrListDlgItem>> items = make_items(2);
        Chooser chooser;
        // The test plays the opener. The flag is set again in each round, so the release seen
        // below comes from that round's closing and not from the one before.
        map->set_busy(true);
        auto* dialog = new XrListDlgMaemo(XrString(L"Over the map"), *items, -1, &chooser);
        GtkWindow* parent = nullptr;
        bool was_modal = false, busy_while_open = false;
        // Copies everything into locals first, because activating the row closes the dialog and
        // takes its window along; the checks then run after both kinds of opening have finished.
        auto answer = [&] {
            parent = gtk_window_get_transient_for(GTK_WINDOW(dialog->get_widget()));
            was_modal = gtk_window_get_modal(GTK_WINDOW(dialog->get_widget()));
            busy_while_open = map->is_busy();
            activate_row(dialog, 1);
        };
        if (modal) {
            // The modal round needs the answer waiting before open() blocks; the other round can
            // give it directly once open() has returned.
            xr_ui_when_idle(answer);
            dialog->open(1, true);
        } else {
            dialog->open(1, false);
            answer();
        }
        EXPECT_EQ(parent, GTK_WINDOW(XrMapWindow::get_toplevel()));
        // True in both rounds: the second argument of open() decides whether the call waits for
        // the answer, not whether the window is modal.
        EXPECT_TRUE(was_modal);
        EXPECT_TRUE(busy_while_open);
        EXPECT_FALSE(map->is_busy());
        EXPECT_EQ(chooser.chosen, std::vector<int>{1});
    }
}

// Sends X events with xdotool, from inside the dialog's nested loop.
void xdotool(const std::vector<std::string>& args)
{
    // The spawn call wants a null-terminated array of non-const pointers. The strings still belong
    // to args, which outlives the call, so nothing is copied or freed here.
    std::vector<gchar*> argv;
    argv.push_back(const_cast<gchar*>("xdotool"));
    for (const std::string& a : args)
        argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    gint status = 0;
    // Blocks until xdotool has exited. GTK handles the events it caused only when the main loop
    // next runs, so a caller that needs their effect has to run the loop afterwards.
    const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                      nullptr, &status, &error);
    if (!ran) {
        ADD_FAILURE() << "xdotool: " << error->message;
        g_error_free(error);
    }
}

// On an X server of its own, so that no other test's windows take the
// focus or the pointer.
class ListDlgOverXTest : public ListDlgTest {
protected:
    // Replaces the base class's SetUp instead of calling it: here the display has to come from
    // xr_own_process_display(), and either missing requirement skips the test.
    void SetUp() override
    {
        gchar* found = g_find_program_in_path("xdotool");
        // The result is noted before the path is freed, as the skip below comes after the free.
        // Freeing null is allowed, so a missing program needs no branch.
        const bool have_xdotool = found != nullptr;
        g_free(found);
        if (!have_xdotool)
            GTEST_SKIP() << "no xdotool";
        if (!xr_own_process_display())
            GTEST_SKIP() << "no Xvfb of its own";
    }
};

// Input through the X server: keys move the cursor and Return chooses, a
// double click chooses the row under the pointer, Escape chooses nothing.
TEST_F(ListDlgOverXTest, RowChosenByKeysAndClicksThroughTheXServer)
{
    enum Input { KEYS, DOUBLE_CLICK, CLICK_THEN_OK, ESCAPE };
    // Keys start from row 0, so Down twice goes 0, 1, 2 and Return reports 2. The clicks aim at
    // rows 3 and 1 by index, which are the fourth and the second row.
    struct Case {
        const char* name;
        Input input;
        int expected;
    } cases[] = {
        {"Down twice from the first row, Return", KEYS, 2},
        {"double click on the fourth row", DOUBLE_CLICK, 3},
        {"click on the second row, click OK", CLICK_THEN_OK, 1},
        {"Escape", ESCAPE, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<XrArray<XrListDlgItem>> items = make_items(5);
        Chooser chooser;
        auto* dialog = new XrListDlgMaemo(XrString(L"Through X"), *items, -1, &chooser);
        // Never hang: a dialog still open after a while is cancelled.
        const guint guard = g_timeout_add(
            60000,
            [](gpointer w) -> gboolean {
                // The guard gets the address of the chooser's window field, not the window,
                // because the window becomes known only later, in the idle callback.
                gtk_dialog_response(GTK_DIALOG(*static_cast<GtkWidget**>(w)), GTK_RESPONSE_CANCEL);
                return FALSE;
            },
            &chooser.window);
        xr_ui_when_idle([&] {
            GtkWidget* window = dialog->get_widget();
            chooser.watch(window);
            // The window has to be on the screen before it can take the X focus and before the
            // positions computed below mean anything to the pointer.
            xr_ui_run_until([&] { return xr_ui_on_screen(window); });
            const std::string xid = std::to_string(GDK_WINDOW_XID(window->window));
            GtkWidget* view = view_of(dialog);
            // Gives the middle of a cell in screen coordinates. Cell areas are relative to the
            // tree view's bin window, so its origin is added: with origin (100, 200) and a cell at
            // (0, 90) of 300 by 30, the point is (250, 305).
            auto row_point = [&](int row) {
                GdkRectangle cell;
                GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
                gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view), path, gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0), &cell);
                gtk_tree_path_free(path);
                gint ox = 0, oy = 0;
                gdk_window_get_origin(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(view)), &ox, &oy);
                return std::make_pair(ox + cell.x + cell.width / 2, oy + cell.y + cell.height / 2);
            };
            // Meant for the OK button, which draws in its parent's window: the allocation is
            // relative to that window and has to be added to its origin. For a widget with a
            // window of its own the offset would be counted twice.
            auto widget_point = [&](GtkWidget* w) {
                gint ox = 0, oy = 0;
                gdk_window_get_origin(w->window, &ox, &oy);
                return std::make_pair(ox + w->allocation.x + w->allocation.width / 2,
                                      oy + w->allocation.y + w->allocation.height / 2);
            };
            // Keys sent without a window go to whichever X window has the focus, so the dialog
            // must hold it before any are sent.
            xdotool({"windowfocus", "--sync", xid});
            switch (c.input) {
            case KEYS: {
                GtkTreePath* first = gtk_tree_path_new_from_indices(0, -1);
                // Fixes the starting row, so the two Down keys end on row 2 whatever the dialog
                // had as its cursor.
                gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), first, nullptr, FALSE);
                gtk_tree_path_free(first);
                gtk_widget_grab_focus(view);
                // The window's focus has come: the list takes the keys.
                EXPECT_TRUE(xr_ui_run_until([&] { return GTK_WIDGET_HAS_FOCUS(view); })) << "the list has no focus";
                // The keys are only queued here. The dialog's own loop handles them after this
                // callback returns, and Return then activates the row under the cursor.
                xdotool({"key", "--delay", "60", "Down", "Down", "Return"});
                break;
            }
            case DOUBLE_CLICK: {
                const auto p = row_point(3);
                // Both taps in one go: a pause between them, stretched by
                // load, makes two taps.
                EXPECT_TRUE(xr_tap_at(p.first, p.second, 2));
                break;
            }
            case CLICK_THEN_OK: {
                const auto p = row_point(1);
                // If row 1 were already selected, the wait after the click would succeed at once
                // and prove nothing about the click.
                EXPECT_NE(xr_selected_row(GTK_TREE_VIEW(view)), 1) << "chosen before the click";
                xdotool({"mousemove", "--sync", std::to_string(p.first), std::to_string(p.second)});
                xdotool({"click", "1"});
                // The row is chosen before OK is clicked (on a window of
                // its own: no double click).
                EXPECT_TRUE(xr_ui_run_until([&] { return xr_selected_row(GTK_TREE_VIEW(view)) == 1; })) << "the row's click";
                // Computed after the row's click has been handled, in the same screen coordinates
                // as the row's point.
                const auto ok = widget_point(XrMaemoCommon::lookup_widget(window, "ok_button"));
                xdotool({"mousemove", "--sync", std::to_string(ok.first), std::to_string(ok.second)});
                xdotool({"click", "1"});
                break;
            }
            case ESCAPE:
                xdotool({"key", "Escape"});
                break;
            }
        });
        dialog->open(1, true);
        // The timer points into this round's chooser, so it has to go before the chooser leaves
        // scope; it would otherwise fire during a later round on a dead address.
        g_source_remove(guard);
        EXPECT_EQ(chooser.chosen, std::vector<int>{c.expected});
    }
}

// Opened and closed many times, modally and not: each dialog and its
// window go away (LeakSanitizer checks at exit).
TEST_F(ListDlgTest, OpenedAndClosedAThousandTimes)
{
    // One item array and one chooser serve all the rounds; nothing is watched here, only the
    // outcomes are counted.
    std::unique_ptr<XrArray<XrListDlgItem>> items = make_items(20);
    Chooser chooser;
    for (int i = 0; i < 1000; ++i) {
        auto* dialog = new XrListDlgMaemo(XrString(L"Again"), *items, -1, &chooser);
        // Rounds 0, 10, 20 and so on up to 990 run modally, 100 of the 1000. Their response is
        // queued first because open() blocks.
        if (i % 10 == 0) {
            xr_ui_when_idle([dialog] { gtk_dialog_response(GTK_DIALOG(dialog->get_widget()), GTK_RESPONSE_CANCEL); });
            dialog->open(1, true);
        } else {
            dialog->open(1, false);
            // Odd rounds answer OK and even ones cancel. Without a selection both count as no
            // choice, but each still has to report once.
            gtk_dialog_response(GTK_DIALOG(dialog->get_widget()), i % 2 ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
        }
    }
    EXPECT_EQ(chooser.chosen.size(), 1000u);
    // Lets work still waiting in the main loop finish, so a dialog whose end was only deferred is
    // not mistaken for one left behind.
    while (gtk_events_pending())
        gtk_main_iteration();
    EXPECT_TRUE(xr_ui_dialogs().empty());
}

} // namespace
