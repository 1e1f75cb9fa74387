// The list controls: item ownership and highlight of the base, reordering,
// the selection blink and the scrolling first line of the simple list, the
// tree-view rows, records, paging and strip icons of the contextual list.
#include "common/bmloader/xr_bitmap_loader.h"
#include "common/misc/xr_text.h"
#include "common/os/xr_eventloop.h"
#include "common/ui/controls/xr_contextuallistctrl.h"
#include "common/ui/controls/xr_listctrlimpl.h"
#include "common/ui/controls/xr_listmodel.h"
#include "common/ui/fonts/xr_fontrepository_maemo.h"
#include "support/xr_temp_root.h"
#include "../ui_test_support.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records every notification as one line, in order.
class Recorder : public XrListCtrlListener {
public:
    explicit Recorder(XrSimpleListCtrl& list) : list(list) {}
    void item_added(XrListItem* item, int position) override { log("added " + text(item) + " " + std::to_string(position)); }
    void item_removed(XrListItem* item, int index) override { log("removed " + text(item) + " " + std::to_string(index)); }
    // Left silent so that the recorded sequences hold nothing but adds, removals, choices and
    // moves; a test that compares the whole events vector would otherwise also have to list every
    // change notice.
    void item_changed(XrListItem*, int) override {}
    void item_selected(XrListItem& item, int index) override { log("selected " + text(&item) + " " + std::to_string(index)); }
    void moving_started(XrListItem& item, int index) override { log("moving " + text(&item) + " " + std::to_string(index)); }
    void moving_stopped(XrListItem& item, int index) override { log("stopped " + text(&item) + " " + std::to_string(index)); }

    // Static so that texts_of can use it without a recorder. Each character is cut down to a char,
    // which keeps ASCII only, so the rows under test need plain names. The cast is unchecked: the
    // item must be an XrSimpleListItemBase.
    static std::string text(XrListItem* item)
    {
        const XrString t = static_cast<XrSimpleListItemBase*>(item)->get_text();
        std::string out;
        for (int i = 0; i < t.length(); ++i)
            out.push_back(static_cast<char>(t.c_str()[i]));
        return out;
    }
    void log(const std::string& line) { events.push_back(line); }

    XrSimpleListCtrl& list;
    std::vector<std::string> events;
};

// The qualified call picks the base's own item_count, whatever a derived list does under that
// name. It asserts that the items array exists, so the list must have been constructed.
std::vector<std::string> texts_of(XrSimpleListCtrl& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.XrListCtrlBase::item_count(); ++i)
        out.push_back(Recorder::text(list.get_item_ptr(i)));
    return out;
}

// The rows of a tree view's store: "first|second".
std::vector<std::string> rows_of(GtkWidget* view)
{
    std::vector<std::string> out;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
    GtkTreeIter iter;
    // For an empty store the first call returns FALSE and the body never runs; after the last row
    // iter_next returns FALSE and ends the loop.
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
        gchar *a = nullptr, *b = nullptr;
        // Both columns must hold strings. GTK hands out fresh copies here, which are freed below
        // once they are joined; the -1 ends the list of column and pointer pairs.
        gtk_tree_model_get(model, &iter, 0, &a, 1, &b, -1);
        // An unset cell comes back as null, which std::string must not be built from, so it counts
        // as empty text: a row with only a first line gives "first|".
        out.push_back(std::string(a ? a : "") + "|" + (b ? b : ""));
        g_free(a);
        g_free(b);
    }
    return out;
}

class ListCtrlTest : public ::testing::Test {
protected:
    // This may mark the test as skipped; a derived fixture has to check for that itself before it
    // touches GTK.
    void SetUp() override { XR_UI_REQUIRE_DISPLAY(); }

    // Gives a constructed list with one-letter rows: a count of 3 makes a, b and c. The names are
    // letters only up to 26 rows. The two -1 values mean no icon, and construct has to come before
    // the first add.
    std::unique_ptr<XrSimpleListCtrl> make_simple(int count)
    {
        auto list = std::make_unique<XrSimpleListCtrl>(XrSimpleListCtrl::STYLE_TWO_LINES);
        list->construct();
        for (int i = 0; i < count; ++i)
            list->add_item(xr_from_utf8(std::string(1, static_cast<char>('a' + i))), XrString(), -1, -1);
        return list;
    }
};

TEST_F(ListCtrlTest, ListenersHearAddRemoveAndSelectInOrder)
{
    auto list = make_simple(0);
    Recorder rec(*list);
    list->add_listener(&rec);
    list->add_item(xr_from_utf8("a"), XrString(), -1, -1);
    list->add_item(xr_from_utf8("b"), XrString(), -1, -1);
    // The rows go from a b to a c b here. Removing row 0 then leaves c b with the highlight on c,
    // which is why the choice below is reported as c at 0.
    list->insert_item(xr_from_utf8("c"), XrString(), 1, -1, -1);
    list->remove_item(0);
    // With this off, the choice is reported within the call itself; with it on, the highlight
    // blinks first and the report needs a running event loop, which this test does not have.
    list->set_select_on_activate(false);
    list->select_active_item();
    list->remove_all_items(); // not told
    // An add reports the count after it, 1 and then 2, while an insert reports the index it was
    // given, here 1. A removal reports the index the item had.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"added a 1", "added b 2", "added c 1", "removed a 0", "selected c 0"}));
    // rec is declared after the list and so is destroyed before it; taking it off first leaves the
    // list no pointer to a dead listener.
    list->remove_listener(&rec);
}

// The highlight stays on its item while rows are inserted and removed.
TEST_F(ListCtrlTest, HighlightFollowsItsItem)
{
    // A highlight of -1 means none, and 'a' ignores the position. Example: in a b c with the
    // highlight on b at 1, an insert at 1 pushes b to 2, so 2 is expected. When the highlighted
    // last row 2 goes away, the highlight falls back to 1.
    struct Case {
        const char* name;
        int count, highlight;
        char op; // 'i' insert at, 'r' remove at, 'a' add
        int at;
        int expected;
    } cases[] = {
        {"first item of an empty list", 0, -1, 'a', 0, 0},
        {"add keeps it", 3, 1, 'a', 0, 1},
        {"insert before moves it down", 3, 1, 'i', 0, 2},
        {"insert at it moves it down", 3, 1, 'i', 1, 2},
        {"insert after leaves it", 3, 1, 'i', 2, 1},
        {"insert into an empty list", 0, -1, 'i', 0, 0},
        {"remove the last highlighted", 3, 2, 'r', 2, 1},
        {"remove the only item", 1, 0, 'r', 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = make_simple(c.count);
        // Set after the rows are in, because adding to an empty list already puts the highlight on
        // the first item, as the first case shows.
        list->set_highlighted(c.highlight);
        if (c.op == 'a')
            list->add_item(xr_from_utf8("x"), XrString(), -1, -1);
        else if (c.op == 'i')
            list->insert_item(xr_from_utf8("x"), XrString(), c.at, -1, -1);
        else
            list->remove_item(c.at);
        EXPECT_EQ(list->get_highlighted(), c.expected);
    }
}

// Misuse ends the program with the assertion's own text: the items array
// and the platform view before construct, an index past the last item,
// moving while it is not enabled.
TEST_F(ListCtrlTest, MisuseNamesWhatIsMissing)
{
    const struct {
        const char* what;
        // A lambda without captures converts to this plain function pointer. Each one builds its
        // own list, so the cases share nothing.
        void (*misuse)();
        // A regular expression searched for in what the dying process prints. The wording is that
        // of glibc's assert, which puts the function's name before the condition; a case whose
        // condition is asserted in several functions can therefore name the function too.
        const char* text;
    } cases[] = {
        {"items before construct",
         [] {
             XrSimpleListCtrl list(XrSimpleListCtrl::STYLE_TWO_LINES);
             // The assertion in this call ends the process before the list's destructor runs,
             // which would fail on impl instead, as the next case shows.
             list.XrListCtrlBase::item_count();
         },
         "Assertion `items' failed"},
        {"impl at destruction without construct",
         [] { XrSimpleListCtrl list(XrSimpleListCtrl::STYLE_TWO_LINES); }, "Assertion `impl' failed"},
        {"index past the last item",
         [] {
             XrSimpleListCtrl list(XrSimpleListCtrl::STYLE_TWO_LINES);
             list.construct();
             list.get_item_ptr(0);
         },
         "Assertion `index < num_items' failed"},
        {"negative index",
         [] {
             XrSimpleListCtrl list(XrSimpleListCtrl::STYLE_TWO_LINES);
             list.construct();
             list.get_item_ptr(-1);
         },
         "Assertion `index >= 0' failed"},
        {"moving while moving is not enabled",
         [] {
             XrSimpleListCtrl list(XrSimpleListCtrl::STYLE_TWO_LINES);
             list.construct();
             list.start_moving();
         },
         "start_moving.*Assertion `moving_enabled' failed"},
        {"stopping a move while moving is not enabled",
         [] {
             XrSimpleListCtrl list(XrSimpleListCtrl::STYLE_TWO_LINES);
             list.construct();
             list.stop_moving();
         },
         "stop_moving.*Assertion `moving_enabled' failed"},
        {"swapping before construct",
         [] {
             XrSimpleListCtrl list(XrSimpleListCtrl::STYLE_TWO_LINES);
             list.swap_items(0, 1);
         },
         "swap_items.*Assertion `items' failed"},
    };
    // Each case in a fresh process of its own: a child forked from this one
    // would share its connection to the display.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style each child starts the test program anew and runs this test again up
    // to its own case, so SetUp and all code above the loop run once more in every child.
    for (const auto& c : cases)
        EXPECT_DEATH(c.misuse(), c.text) << c.what;
}

// Wrapping is on by default: in three rows the one after 2 is 0 and the one before 0 is 2. With
// wrapping off, the end rows are their own neighbours.
TEST_F(ListCtrlTest, NeighboursWrapOnlyWhenAsked)
{
    auto list = make_simple(3);
    EXPECT_EQ(list->next_item(2), 0);
    EXPECT_EQ(list->prev_item(0), 2);
    list->set_wrap(false);
    EXPECT_EQ(list->next_item(2), 2);
    EXPECT_EQ(list->prev_item(0), 0);
    list->set_highlighted(2);
    // The result tells whether the highlight moved. At the last row without wrapping it stays and
    // the call returns false; upwards it goes from 2 to 1.
    EXPECT_FALSE(list->move_highlight(XrListCtrlBase::MOVE_DOWN));
    EXPECT_TRUE(list->move_highlight(XrListCtrlBase::MOVE_UP));
    EXPECT_EQ(list->get_highlighted(), 1);
    auto empty = make_simple(0);
    EXPECT_FALSE(empty->move_highlight(XrListCtrlBase::MOVE_DOWN));
    // With no rows there is nowhere to go, so the key is reported as not handled.
    EXPECT_FALSE(empty->handle_key(XrListCtrlBase::KEY_DOWN));
}

// Reordering by keys: a move starts, the item travels and the listeners
// hear start and stop on the highlighted row.
TEST_F(ListCtrlTest, KeysReorderWhileMoving)
{
    auto list = make_simple(4); // a b c d
    Recorder rec(*list);
    list->add_listener(&rec);
    list->set_moving_enabled(true);
    list->set_wrap(false);
    list->set_highlighted(1);
    EXPECT_TRUE(list->handle_key(XrSimpleListCtrl::KEY_TOGGLE_MOVE));
    EXPECT_TRUE(list->is_moving());
    // While a move is on, the key carries the highlighted item instead of just moving the
    // highlight: a b c d becomes a c b d, then a c d b, with the highlight following b from 1 to
    // 3.
    EXPECT_TRUE(list->handle_key(XrListCtrlBase::KEY_DOWN));
    EXPECT_TRUE(list->handle_key(XrListCtrlBase::KEY_DOWN));
    EXPECT_EQ(texts_of(*list), (std::vector<std::string>{"a", "c", "d", "b"}));
    EXPECT_EQ(list->get_highlighted(), 3);
    EXPECT_TRUE(list->handle_key(XrSimpleListCtrl::KEY_STOP_MOVE));
    EXPECT_FALSE(list->is_moving());
    // The two steps in between leave no entry; the start carries the row where the item was picked
    // up and the stop the row where it was put down.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"moving b 1", "stopped b 3"}));

    // With the first item fixed, nothing passes above row 1.
    list->set_first_item_fixed(true);
    list->set_highlighted(1);
    list->start_moving();
    // The key still counts as handled although nothing moves: c at row 1 would have to trade
    // places with the fixed a at row 0.
    EXPECT_TRUE(list->handle_key(XrListCtrlBase::KEY_UP));
    EXPECT_EQ(texts_of(*list), (std::vector<std::string>{"a", "c", "d", "b"}));
    list->stop_moving();

    auto single = make_simple(1);
    single->set_moving_enabled(true);
    // Moving is enabled, so this does not assert; with a single item there is nothing to reorder
    // and no move begins.
    single->start_moving();
    EXPECT_FALSE(single->is_moving());
}

// select_active_item blinks the highlight five times 100 ms apart and then
// reports the choice once; keys are refused meanwhile.
TEST_F(ListCtrlTest, SelectionBlinksThenReports)
{
    // Declared before the list so that it outlives it: the blinking is driven by timers, which
    // need a loop to run.
    XrEventLoop loop;
    auto list = make_simple(3);
    Recorder rec(*list);
    list->add_listener(&rec);
    list->set_highlighted(2);
    // Holds each phase once per change, not once per sample, so its size is the number of phases
    // seen in turn.
    std::vector<bool> phases;
    list->select_active_item();
    EXPECT_TRUE(list->is_selecting());
    EXPECT_FALSE(list->handle_key(XrListCtrlBase::KEY_UP));
    // Until the blinking ends (a loaded machine stretches it), each phase
    // seen.
    const gint64 bound = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (list->is_selecting() && g_get_monotonic_time() < bound) {
        // Samples about ten times per phase of 100 ms. A busy machine can still skip a phase
        // between two samples, so the check below asks for at least four and not for an exact
        // number.
        xr_ui_run_for(10);
        if (phases.empty() || phases.back() != list->get_blink_phase())
            phases.push_back(list->get_blink_phase());
    }
    EXPECT_FALSE(list->is_selecting());
    // The phase comes to rest at true once the blinking is over, ready for the next choice.
    EXPECT_TRUE(list->get_blink_phase());
    EXPECT_GE(phases.size(), 4u) << "the highlight blinked";
    EXPECT_EQ(rec.events, (std::vector<std::string>{"selected c 2"}));
}

// A first line wider than the control scrolls on the highlighted row after
// a pause, and starts over from 0.
TEST_F(ListCtrlTest, LongHighlightedTextScrolls)
{
    XrEventLoop loop;
    XrFontRepositoryMaemo fonts;
    fonts.initialize();
    // The repository is a local object registered by address. The list lives in the inner block so
    // that it is gone before the entry is cleared and the fonts are destroyed.
    XrSingleton::set_instance(XrString(L"XrFontRepository"), &fonts);
    {
        XrSimpleListCtrl list(XrSimpleListCtrl::STYLE_TWO_LINES);
        list.construct();
        list.set_rectangle(XrRectangle(0, 0, 120, 200));
        list.add_item(xr_from_utf8("A very long street name that does not fit"), XrString(), -1, -1);
        list.add_item(xr_from_utf8("Short"), XrString(), -1, -1);
        list.set_selection(0);
        // No time has passed in the loop yet, so the pause before scrolling is still on and the
        // text stands at its start.
        EXPECT_EQ(list.get_marquee_offset(), 0);
        xr_ui_run_until([&] { return list.is_marquee_active() && list.get_marquee_offset() > 0; });
        EXPECT_TRUE(list.is_marquee_active());
        const int moved = list.get_marquee_offset();
        EXPECT_GT(moved, 0);
        // The offset grows in whole steps, and starting over from 0 keeps it a multiple of the
        // step, so this holds whenever the sample is taken.
        EXPECT_EQ(moved % XrSimpleListCtrl::MARQUEE_STEP_PX, 0);
        list.set_selection(1); // fits: no scrolling
        // Waits 300 ms longer than the pause, long enough for a scroll to have begun if the short
        // text had started one; an offset still at 0 shows that none did.
        xr_ui_run_for(XrSimpleListCtrl::MARQUEE_DELAY_MS + 300);
        EXPECT_EQ(list.get_marquee_offset(), 0);
    }
    XrSingleton::set_instance(XrString(L"XrFontRepository"), nullptr);
}

// Row heights by style, from the list fonts: two-line rows are taller;
// the total counts the highlighted row with its own height.
TEST_F(ListCtrlTest, RowHeightsFollowTheStyle)
{
    XrFontRepositoryMaemo fonts;
    fonts.initialize();
    XrSingleton::set_instance(XrString(L"XrFontRepository"), &fonts);
    // Filled by the first style in the list below and compared against by the other two, so
    // STYLE_ONE_LINE has to stay first.
    int one_line = 0;
    for (int style : {XrSimpleListCtrl::STYLE_ONE_LINE, XrSimpleListCtrl::STYLE_HIGHLIGHT_TWO_LINES,
                      XrSimpleListCtrl::STYLE_TWO_LINES}) {
        SCOPED_TRACE(style);
        auto list = make_simple(0);
        list->set_style(style);
        EXPECT_EQ(list->total_height(), 0);
        for (const char* t : {"a", "b", "c", "d"})
            list->add_item(xr_from_utf8(t), xr_from_utf8("detail"), -1, -1);
        // The metrics are worked out before they are read: get_metrics(false) gives an ordinary
        // row and get_metrics(true) the highlighted one.
        list->compute_metrics();
        const auto& normal = list->get_metrics(false);
        const auto& high = list->get_metrics(true);
        EXPECT_GT(normal.row_height, 0);
        if (style == XrSimpleListCtrl::STYLE_ONE_LINE) {
            one_line = normal.row_height;
            EXPECT_EQ(high.row_height, normal.row_height);
        } else if (style == XrSimpleListCtrl::STYLE_HIGHLIGHT_TWO_LINES) {
            EXPECT_EQ(normal.row_height, one_line);
            EXPECT_GT(high.row_height, normal.row_height);
        } else {
            EXPECT_GT(normal.row_height, one_line);
            EXPECT_EQ(high.row_height, normal.row_height);
        }
        // The first added row has taken the highlight, so four rows make three ordinary heights
        // and one highlighted height. Only in the middle style do the two differ.
        EXPECT_EQ(list->total_height(), 3 * normal.row_height + high.row_height);
    }
    XrSingleton::set_instance(XrString(L"XrFontRepository"), nullptr);
}

// The record attached to each row. bind numbers the ids from 100, so an id can't be mistaken for a
// row index.
struct Place {
    XrString name;
    int id;
};

// Supplies a window with a tree view and two paging buttons, and builds lists on top of them. bind
// may be called several times in one test; each call replaces the list and uses the same widgets
// again.
class ContextualListTest : public ListCtrlTest {
protected:
    void SetUp() override
    {
        ListCtrlTest::SetUp();
        // A skip in the base SetUp returns from that function only. Without this check the code
        // below would create widgets with no display.
        if (IsSkipped())
            return;
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        GtkWidget* box = gtk_vbox_new(FALSE, 0);
        view = gtk_tree_view_new();
        up = gtk_button_new_with_label("up");
        down = gtk_button_new_with_label("down");
        gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(box), up, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), down, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
    }
    void TearDown() override
    {
        // The list goes before the window because it works on widgets the window owns. TearDown
        // also runs after a skipped SetUp, when the window is still null.
        list.reset();
        if (window != nullptr)
            gtk_widget_destroy(window);
    }
    void bind(int count)
    {
        list = std::make_unique<XrContextualListCtrl<Place>>(XrSimpleListCtrl::STYLE_TWO_LINES);
        list->construct();
        XrContextualListWidgets widgets;
        widgets.tree_view = view;
        widgets.page_up = up;
        widgets.page_down = down;
        // Binds the view before the rows are added. The structure itself lives only until bind
        // returns, while the widgets it names live as long as the window.
        list->set_native_control(&widgets);
        // Row 3, for example, shows row3 and d3 and carries the record place3 with id 103.
        for (int i = 0; i < count; ++i)
            list->add_item(xr_from_utf8("row" + std::to_string(i)), xr_from_utf8("d" + std::to_string(i)),
                           Place{xr_from_utf8("place" + std::to_string(i)), 100 + i}, -1, -1);
    }

    GtkWidget* window = nullptr;
    GtkWidget *view = nullptr, *up = nullptr, *down = nullptr;
    std::unique_ptr<XrContextualListCtrl<Place>> list;
};

TEST_F(ContextualListTest, OneRowPerItemWithItsRecord)
{
    list = std::make_unique<XrContextualListCtrl<Place>>(XrSimpleListCtrl::STYLE_TWO_LINES);
    list->construct();
    EXPECT_EQ(list->item_count(), 0) << "no view bound";
    bind(5);
    EXPECT_EQ(list->item_count(), 5);
    EXPECT_EQ(rows_of(view).size(), 5u);
    EXPECT_EQ(rows_of(view)[3], "row3|d3");
    EXPECT_EQ(list->get_ctx_item(3).get_context().id, 103);
    EXPECT_TRUE(list->get_ctx_item(3).get_context().name == xr_from_utf8("place3"));

    list->remove_item(2);
    EXPECT_EQ(rows_of(view), (std::vector<std::string>{"row0|d0", "row1|d1", "row3|d3", "row4|d4"}));
    // The record leaves with its row: after row 2 is removed, index 2 holds the former row 3 and
    // its id 103.
    EXPECT_EQ(list->get_ctx_item(2).get_context().id, 103);

    // Items added through the simple list's own operations get rows too.
    list->XrSimpleListCtrl::add_item(xr_from_utf8("plain"), xr_from_utf8("p"), -1, -1);
    list->XrSimpleListCtrl::insert_item(xr_from_utf8("first"), xr_from_utf8("f"), 0, -1, -1);
    // Four rows were left after the removal, and the two added here make six.
    EXPECT_EQ(list->item_count(), 6);
    EXPECT_EQ(rows_of(view).front(), "first|f");
    EXPECT_EQ(rows_of(view).back(), "plain|p");

    list->remove_all_items();
    EXPECT_EQ(list->item_count(), 0);
    EXPECT_EQ(list->get_highlighted(), -1);
}

TEST_F(ContextualListTest, PagingMovesTheSelectionByThreeRows)
{
    // A page is three rows, held within the list: 1 up would be -2 and becomes 0, 3 down in five
    // rows would be 6 and becomes 4. With nothing selected, down counts from -1 and reaches 2. An
    // empty list stays at -1.
    struct Case {
        int count, selected;
        GtkWidget** button;
        int expected;
    } cases[] = {
        {5, 1, &up, 0}, {5, 3, &down, 4}, {5, -1, &down, 2}, {10, 2, &down, 5}, {10, 7, &up, 4}, {0, -1, &down, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " rows, from " << c.selected);
        bind(c.count);
        // For -1 the selection is cleared on the view itself, since the case starts with no row
        // selected.
        if (c.selected >= 0)
            list->set_selection(c.selected);
        else
            gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)));
        // Emits the clicked signal directly, so the window needs neither to be shown nor to have
        // an event loop running.
        gtk_button_clicked(GTK_BUTTON(*c.button));
        EXPECT_EQ(list->get_selected_index(), c.expected);
        if (c.expected >= 0) {
            EXPECT_EQ(list->get_highlighted(), c.expected) << "the highlight follows the view";
        }
    }
}

TEST_F(ContextualListTest, ReorderingMovesTheRowsToo)
{
    bind(3);
    list->set_moving_enabled(true);
    list->set_wrap(false);
    list->set_selection(0);
    list->start_moving();
    list->handle_key(XrListCtrlBase::KEY_DOWN);
    list->stop_moving();
    EXPECT_EQ(rows_of(view), (std::vector<std::string>{"row1|d1", "row0|d0", "row2|d2"}));
    // The record travels with the row: row0 went from 0 to 1 and still has id 100, and the view's
    // selection has followed it.
    EXPECT_EQ(list->get_ctx_item(1).get_context().id, 100);
    EXPECT_EQ(list->get_selected_index(), 1);
}

// Icons come from the strip of the item's icon id, the square at its index;
// each is made once and then taken from the cache.
TEST_F(ContextualListTest, StripIconsAppearInTheRows)
{
    XrTempRoot root;
    XrBitmapLoader::initialize(XrString(L"/nonexistent"), XrString(L"maemo"));
    const int side = 24;
    // Written as red, green, blue and alpha from the highest byte down, the order gdk_pixbuf_fill
    // takes; pixel_at_row builds its result the same way so that the two can be compared.
    const guint32 colours[3] = {0xff0000ff, 0x00c000ff, 0x0000ffff};
    GdkPixbuf* strip = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3 * side, side);
    for (int i = 0; i < 3; ++i) {
        // A sub-pixbuf shares its pixels with the strip, so filling it paints the square at i * 24
        // in the strip itself. The unref below drops only this window onto it.
        GdkPixbuf* cell = gdk_pixbuf_new_subpixbuf(strip, i * side, 0, side, side);
        gdk_pixbuf_fill(cell, colours[i]);
        g_object_unref(cell);
    }
    const std::string path = root.dir() + "/strip.png";
    gdk_pixbuf_save(strip, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(strip);
    XrBitmapHandleRec *image = nullptr, *mask = nullptr;
    ASSERT_TRUE(XrGDI::load_image_file(XrString(path.c_str()).c_str(), image, mask));
    const int id = XrBitmapLoader::add_bitmap(image, mask);

    bind(0);
    // Index 1 is the square from x 24 to 47, green, and index 2 the blue one after it. No row uses
    // the red square 0, so a lookup that ignored the index would show up as red.
    list->add_item(xr_from_utf8("green"), xr_from_utf8(""), Place{}, 1, id);
    list->add_item(xr_from_utf8("blue"), xr_from_utf8(""), Place{}, 2, id);
    list->add_item(xr_from_utf8("none"), xr_from_utf8(""), Place{}, -1, -1);
    EXPECT_EQ(list->icon_pixbuf_of(list->get_item(0)), list->icon_pixbuf_of(list->get_item(0))) << "cached";
    EXPECT_EQ(list->icon_pixbuf_of(list->get_item(2)), nullptr);
    // The view has to be realized before its window can be copied below.
    gtk_widget_show_all(window);

    // Probe the image cell of each row: the first column's left edge, once
    // the rows with icons are drawn.
    GdkPixbuf* shot = nullptr;
    const auto take = [&] {
        if (shot != nullptr)
            g_object_unref(shot);
        // Called again and again while waiting, so the previous picture is released first. With no
        // target given, GDK makes a new pixbuf without alpha, owned by the caller.
        shot = gdk_pixbuf_get_from_drawable(nullptr, view->window, nullptr, 0, 0, 0, 0, view->allocation.width,
                                            view->allocation.height);
    };
    GdkRectangle cell;
    // Needs a picture in shot. It looks 14 pixels right of the cell's left edge and halfway down,
    // which falls inside a 24-pixel icon with a little room for padding.
    auto pixel_at_row = [&](int row) {
        GtkTreePath* p = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view), p, gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0), &cell);
        gtk_tree_path_free(p);
        int bx = 0, by = 0;
        // The cell area is given in the coordinates of the view's inner window, while the picture
        // was taken of the widget; without the conversion the probe could land in the wrong place.
        gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(view), cell.x, cell.y, &bx, &by);
        const int x = bx + side / 2 + 2, y = by + cell.height / 2;
        const guchar* px = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                           x * gdk_pixbuf_get_n_channels(shot);
        // The first byte is cast because a value of 128 or more shifted by 24 does not fit a
        // signed int. The picture has no alpha, so ff is put in to match the colours above.
        return (static_cast<guint32>(px[0]) << 24) | (px[1] << 16) | (px[2] << 8) | 0xff;
    };
    xr_ui_run_until([&] {
        // A new picture each round, because drawing goes on while the loop runs; the null check
        // comes first since pixel_at_row reads from it.
        take();
        return shot != nullptr && pixel_at_row(0) == colours[1] && pixel_at_row(1) == colours[2];
    });
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(pixel_at_row(0), colours[1]);
    EXPECT_EQ(pixel_at_row(1), colours[2]);
    EXPECT_NE(pixel_at_row(2), colours[1]) << "a row without icon shows none";
    g_object_unref(shot);
    // The list is destroyed while the bitmap loader is still up, because its icons come from
    // there; the reset in TearDown then finds nothing to do.
    list.reset();
    XrBitmapLoader::shutdown();
}

// A list whose rows are 40 pixels high, for pointer input where the
// platform's view does not take it itself.
class RowsOf40 : public XrSimpleListCtrl {
public:
    RowsOf40() : XrSimpleListCtrl(STYLE_TWO_LINES) {}

protected:
    // Row 1 covers y from 40 to 79, so 50 gives 1. The test for negative y is needed because -10 /
    // 40 rounds to 0 and would hit the first row. Below the last row the answer is -1.
    int hit_test(int, int y) const override
    {
        const int row = y / 40;
        return y >= 0 && row < const_cast<RowsOf40*>(this)->XrListCtrlBase::item_count() ? row : -1;
    }
};

XrPointerEvent pointer(int kind, int x, int y)
{
    XrPointerEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    return event;
}

// A tap on the highlighted row chooses it when released within 7 pixels.
TEST_F(ListCtrlTest, TapOnTheHighlightedRowChoosesIt)
{
    // The press is at x 10, so a release at 16 is 6 pixels away and still chooses, while 17 is 7
    // away and does not. A press at y 50 falls on the highlighted row 1, one at y 10 on row 0.
    struct Case {
        const char* name;
        int press_y, release_x, release_y;
        bool chosen;
    } cases[] = {
        {"release on the spot", 50, 10, 50, true},
        {"release 6 pixels away", 50, 16, 50, true},
        {"release 7 pixels away", 50, 17, 50, false},
        {"first tap on another row only highlights", 10, 10, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowsOf40 list;
        list.construct();
        list.set_select_on_activate(false);
        for (const char* t : {"a", "b", "c"})
            list.add_item(xr_from_utf8(t), XrString(), -1, -1);
        Recorder rec(list);
        list.add_listener(&rec);
        // The recorder is already listening, and the cases without a choice expect no events:
        // setting the selection is not reported as a choice.
        list.set_selection(1);
        EXPECT_TRUE(list.handle_pointer_event(pointer(XrSimpleListCtrl::POINTER_DOWN, 10, c.press_y)));
        list.handle_pointer_event(pointer(XrSimpleListCtrl::POINTER_UP, c.release_x, c.release_y));
        EXPECT_EQ(rec.events, c.chosen ? std::vector<std::string>{"selected b 1"} : std::vector<std::string>{});
        // The press alone moves the highlight, whether or not the release chooses: y 10 gives row
        // 0 and y 50 row 1.
        EXPECT_EQ(list.get_highlighted(), c.press_y / 40);
        EXPECT_FALSE(list.handle_pointer_event(pointer(XrSimpleListCtrl::POINTER_DOWN, 10, 500))) << "no row there";
    }
}

// Dragging a row over its neighbours carries it along; the release ends
// the move.
TEST_F(ListCtrlTest, DraggingReordersTheRows)
{
    RowsOf40 list;
    list.construct();
    for (const char* t : {"a", "b", "c", "d"})
        list.add_item(xr_from_utf8(t), XrString(), -1, -1);
    list.set_moving_enabled(true);
    Recorder rec(list);
    list.add_listener(&rec);
    list.set_selection(0);
    list.handle_pointer_event(pointer(XrSimpleListCtrl::POINTER_DOWN, 10, 20));
    // y 60 is row 1, the neighbour of the dragged row 0, so the rows become b a c d. The next
    // drag, at y 100 on row 2, makes them b c a d.
    EXPECT_TRUE(list.handle_pointer_event(pointer(XrSimpleListCtrl::POINTER_DRAG, 10, 60)));
    EXPECT_TRUE(list.handle_pointer_event(pointer(XrSimpleListCtrl::POINTER_DRAG, 10, 100)));
    // y 20 is row 0, two rows from where a now lies; the drag is refused and the order stays as it
    // is.
    EXPECT_FALSE(list.handle_pointer_event(pointer(XrSimpleListCtrl::POINTER_DRAG, 10, 20))) << "not a neighbour";
    list.handle_pointer_event(pointer(XrSimpleListCtrl::POINTER_UP, 10, 100));
    EXPECT_EQ(texts_of(list), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_EQ(list.get_highlighted(), 2);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"moving a 0", "stopped a 2"}));
}

// Icons of the numbered-file set come from "64x64_NN.png" (index + 1) among
// the program's images, loaded once; also from a folder whose name has
// letters beyond ASCII.
TEST_F(ListCtrlTest, FileIconsComeFromNumberedImages)
{
    // The second name is the UTF-8 form of a folder with an umlaut. The hex escape ends before the
    // s because s is not a hex digit; a letter from a to f there would be read as part of it.
    for (const char* folder : {"", "/K\xC3\xA4se"}) {
        SCOPED_TRACE(folder);
        XrTempRoot root;
        XrSubRoot sub(root, folder);
        const std::string images = root.make_dirs(std::string(folder) + "/usr/share/kestrova/images");
        GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64);
        gdk_pixbuf_fill(picture, 0x11aa55ff);
        ASSERT_TRUE(gdk_pixbuf_save(picture, (images + "/64x64_05.png").c_str(), "png", nullptr, nullptr));
        g_object_unref(picture);
        {
            auto list = make_simple(0);
            // Index 4 asks for 64x64_05.png, the one file made above. Index 7 would be
            // 64x64_08.png, which does not exist, so that item gets no picture.
            list->add_item(xr_from_utf8("five"), XrString(), 4, XrSimpleListCtrl::FILE_ICON_ID);
            list->add_item(xr_from_utf8("missing"), XrString(), 7, XrSimpleListCtrl::FILE_ICON_ID);
            GdkPixbuf* shown = list->icon_pixbuf_of(list->get_item(0));
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(gdk_pixbuf_get_width(shown), 64);
            const guchar* px = gdk_pixbuf_get_pixels(shown);
            EXPECT_EQ((px[0] << 16) | (px[1] << 8) | px[2], 0x11aa55);
            // With the file gone, a second request can be answered only from the picture already
            // loaded.
            std::remove((images + "/64x64_05.png").c_str());
            EXPECT_EQ(list->icon_pixbuf_of(list->get_item(0)), shown) << "not read again";
            EXPECT_EQ(list->icon_pixbuf_of(list->get_item(1)), nullptr);
        }
    }
}

// A model's image cell shows the picture of its file, also in a folder
// whose name has letters beyond ASCII.
TEST_F(ListCtrlTest, ModelImagesFromAFolderOfAnyName)
{
    XrTempRoot root;
    const std::string folder = root.make_dirs("/K\xC3\xA4se");
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
    gdk_pixbuf_fill(picture, 0x11aa55ff);
    ASSERT_TRUE(gdk_pixbuf_save(picture, (folder + "/row.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(picture);
    const XrListModel::ColumnType types[1] = {XrListModel::COLUMN_IMAGE};
    XrListModel model(1, types);
    XrString image = xr_from_utf8(folder + "/row.png");
    // For an image column the cell's value is a pointer to the path as an XrString; the model
    // loads the picture and stores that in the cell.
    model.append_row(&image);
    GtkTreeIter it;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(GTK_TREE_MODEL(model.get_store()), &it));
    GdkPixbuf* shown = nullptr;
    // Reading an object cell gives the caller a reference of its own, which is released at the
    // end.
    gtk_tree_model_get(GTK_TREE_MODEL(model.get_store()), &it, 0, &shown, -1);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(shown), 16);
    g_object_unref(shown);
}

TEST_F(ListCtrlTest, ModelRowsGoInAndComeBack)
{
    const XrListModel::ColumnType types[3] = {XrListModel::COLUMN_INT, XrListModel::COLUMN_STRING,
                                              XrListModel::COLUMN_IMAGE};
    XrListModel model(3, types);
    XrString name(L"Caf\u00e9"), image(L"/nonexistent.png");
    // One argument per column, in the order of the types. An int column takes the number itself
    // packed into a pointer, not the address of one, and is unpacked the same way below.
    model.append_row(reinterpret_cast<void*>(intptr_t{42}), &name, &image);
    // Goes in ahead of the existing row, so 7 is read back from row 0 and 42 from row 1.
    model.insert_row(0, reinterpret_cast<void*>(intptr_t{7}), nullptr, nullptr);
    void** first = model.get_row(0);
    void** second = model.get_row(1);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(first[0]), 7);
    EXPECT_TRUE(static_cast<XrString*>(first[1])->is_empty()) << "a null value leaves the cell empty";
    EXPECT_EQ(reinterpret_cast<intptr_t>(second[0]), 42);
    EXPECT_TRUE(*static_cast<XrString*>(second[1]) == name);
    EXPECT_EQ(second[2], nullptr) << "images are not read back";
    // The rows and their strings are the caller's.
    for (void** row : {first, second}) {
        // The array is declared first and so freed last, after the string taken out of it. The int
        // cell is a number in the shape of a pointer and must never be deleted.
        const std::unique_ptr<void*[]> cells(row);
        const std::unique_ptr<XrString> text(static_cast<XrString*>(cells[1]));
    }
    EXPECT_EQ(model.get_row(2), nullptr);

    // Shown through a list control's own view.
    XrSimpleListCtrl list(XrSimpleListCtrl::STYLE_ONE_LINE);
    list.construct();
    // The model is declared before the list and so outlives it.
    list.set_model(&model);
    XrListRendererString renderer;
    list.set_renderer(1, &renderer);
    list.set_column_title(0, XrString(L"Name"));
    // The cast is unchecked and holds only where the platform view is the Maemo one. The control
    // handed out for layout is the scrolled window around the tree view, not the tree view itself.
    auto* impl = static_cast<XrListCtrlImplMaemo*>(list.get_impl());
    EXPECT_EQ(list.get_control(), impl->get_scrolled_window());
    EXPECT_TRUE(gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(impl->get_tree_view())));
    EXPECT_EQ(list.get_selection(), -1);
    GtkTreePath* second_row = gtk_tree_path_new_from_indices(1, -1);
    // Selects in the view directly, past the list, to show that get_selection reports what the
    // view has selected. The path stays the caller's to free.
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(impl->get_tree_view())), second_row);
    gtk_tree_path_free(second_row);
    EXPECT_EQ(list.get_selection(), 1);
}

} // namespace
