// The window builders: every window of the design builds cleanly, and the
// name table on its top level behaves as the dialogs rely on it.
#include "common/ui/dialog/xr_builders.h"

#include "common/ui/dialog/xr_maemocommon.h"
#include "platform/hildon/hildon.h"
#include "../ui_test_support.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The parameter of BuildersTest: a builder and the name under which its window must store itself.
// No widget table is needed, because these tests look at the window as a whole.
struct Window {
    const char* top;
    GtkWidget* (*builder)();
};

// Makes GoogleTest print the window's name for a failing parameter instead of its bytes.
void PrintTo(const Window& window, std::ostream* out)
{
    *out << window.top;
}

// The names become test names through the generator below, so two entries must not share one.
const Window windows[] = {
    {"settings_dlg", create_settings_dlg},
    {"debug_settings_dlg", create_debug_settings_dlg},
    {"address_dlg", create_address_dlg},
    {"filterselect_dialog", create_filterselect_dialog},
    {"route_plan_dlg", create_route_plan_dlg},
    {"favourites_dlg", create_favourites_dlg},
    {"list_dlg", create_list_dlg},
    {"update_dlg", create_update_dlg},
    {"download_progress", create_download_progress},
    {"loc_detail_dlg", create_loc_detail_dlg},
    {"compass_dlg", create_compass_dlg},
    {"about_dlg", create_about_dlg},
    {"dummy_window", create_window1},
    {"radial_menu_dlg", create_radial_menu_dlg},
    {"wizard_dlg", create_wizard_dlg},
};

// Collects the warnings and critical messages of GLib, GObject and GTK
// while it lives.
class LogCapture {
public:
    // Registers one handler per domain, since GLib keys handlers by domain. GLib holds the address
    // of messages until the handlers are removed, so the object must stay where it is for its
    // lifetime. Captured messages go to record instead of the default handler.
    LogCapture()
    {
        for (const char* domain : domains)
            ids.push_back(g_log_set_handler(domain,
                                            static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                                            record, &messages));
    }
    ~LogCapture()
    {
        // Handler i was registered for domain i, so the ids must keep the order of domains.
        // Without the removal GLib would go on writing to a vector that no longer exists.
        for (size_t i = 0; i < ids.size(); ++i)
            g_log_remove_handler(domains[i], ids[i]);
    }
    std::vector<std::string> messages;

private:
    // Static because GLib takes a plain function. The vector arrives through the data pointer, and
    // a null domain is written as an empty one, so entries read like "Gtk: message".
    static void record(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer data)
    {
        static_cast<std::vector<std::string>*>(data)->push_back(std::string(domain ? domain : "") + ": " + message);
    }
    // Both the constructor and the destructor index this list, and messages from other domains
    // aren't captured.
    static constexpr const char* domains[] = {"Gtk", "GLib", "GLib-GObject", "Gdk"};
    std::vector<guint> ids;
};

// Holds no window: each test builds its own and destroys it, so that it can decide what happens in
// between.
class BuildersTest : public ::testing::TestWithParam<Window> {
protected:
    void SetUp() override { XR_UI_REQUIRE_DISPLAY(); }
};

TEST_P(BuildersTest, BuildsWithoutWarningsUnshownAndStoresItsOwnName)
{
    // Installed before the builder runs, and read after the window is destroyed, so warnings from
    // both ends of the window's life are counted.
    LogCapture log;
    GtkWidget* window = GetParam().builder();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(XrMaemoCommon::lookup_widget(window, GetParam().top), window);
    EXPECT_STREQ(gtk_widget_get_name(window), GetParam().top);
    // Showing the window is left to the caller, who can fill in its widgets first.
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(window));
    EXPECT_TRUE(GTK_IS_WINDOW(window));
    if (GTK_IS_DIALOG(window)) {
        EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(window)), GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    gtk_widget_destroy(window);
    // The streamed part is evaluated only when the expectation fails, so front() isn't called on
    // an empty vector.
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();
}

TEST_P(BuildersTest, TwoCallsGiveIndependentWindows)
{
    GtkWidget* first = GetParam().builder();
    GtkWidget* second = GetParam().builder();
    EXPECT_NE(first, second);
    // The content box (or a toolbar carrier's box) of each lies in its own window.
    const std::string inner = GTK_IS_DIALOG(first) ? gtk_widget_get_name(GTK_DIALOG(first)->vbox) : "dummy_vbox";
    // The inner name is a std::string copy, not a pointer into the first window's widget, because
    // it is used again after that window is destroyed.
    GtkWidget* a = XrMaemoCommon::lookup_widget(first, inner.c_str());
    GtkWidget* b = XrMaemoCommon::lookup_widget(second, inner.c_str());
    EXPECT_NE(a, b);
    EXPECT_EQ(gtk_widget_get_toplevel(a), first);
    EXPECT_EQ(gtk_widget_get_toplevel(b), second);
    // The second window is still alive here, so anything the two shared by mistake would be lost
    // to it and the lookup below would notice.
    gtk_widget_destroy(first);
    // The second window is untouched by the end of the first.
    EXPECT_EQ(XrMaemoCommon::lookup_widget(second, inner.c_str()), b);
    gtk_widget_destroy(second);
}

INSTANTIATE_TEST_SUITE_P(AllWindows, BuildersTest, ::testing::ValuesIn(windows),
                         [](const ::testing::TestParamInfo<Window>& info) { return std::string(info.param.top); });

// Fixture for the tests that pick particular windows. They create and destroy their own, so it
// does no more than the display check.
class NameTableTest : public ::testing::Test {
protected:
    void SetUp() override { XR_UI_REQUIRE_DISPLAY(); }
};

// The shell takes the toolbar out of its carrier: the stored pointer stays a
// live toolbar with its items, until the carrier is destroyed.
TEST_F(NameTableTest, StoredWidgetOutlivesItsRemovalUntilTheWindowGoes)
{
    GtkWidget* window = create_window1();
    GtkWidget* toolbar = XrMaemoCommon::lookup_widget(window, "main_toolbar");
    GtkWidget* box = XrMaemoCommon::lookup_widget(window, "dummy_vbox");
    // Removal drops the reference of the box. What keeps the toolbar alive from here is the
    // reference that goes with its entry in the window's name table.
    gtk_container_remove(GTK_CONTAINER(box), toolbar);
    EXPECT_EQ(gtk_widget_get_parent(toolbar), nullptr);
    EXPECT_EQ(XrMaemoCommon::lookup_widget(window, "main_toolbar"), toolbar);
    EXPECT_TRUE(GTK_IS_TOOLBAR(toolbar));
    EXPECT_EQ(gtk_toolbar_get_n_items(GTK_TOOLBAR(toolbar)), 7);

    // The weak pointer is set to null when the toolbar is disposed of. The toolbar variable itself
    // can't be used to find that out, since it would keep the old address.
    gpointer gone = toolbar;
    g_object_add_weak_pointer(G_OBJECT(toolbar), &gone);
    // The toolbar is no longer a child, so its end has to come from the name table letting go and
    // not from the window destroying its children.
    gtk_widget_destroy(window);
    EXPECT_EQ(gone, nullptr) << "the name table's reference outlived the window";
}

// A caller that keeps a widget takes a reference of its own: the widget
// then survives the window, and the window's references are all released.
TEST_F(NameTableTest, ReferencesOfTheTableGoWithTheWindow)
{
    GtkWidget* window = create_list_dlg();
    GtkWidget* list = XrMaemoCommon::lookup_widget(window, "base_list");
    GtkWidget* button = XrMaemoCommon::lookup_widget(window, "ok_button");
    // Taken before the window is destroyed. Without it the list would go along with the button and
    // the count below would be read from freed memory.
    g_object_ref(list);
    gpointer gone_button = button;
    g_object_add_weak_pointer(G_OBJECT(button), &gone_button);
    gtk_widget_destroy(window);
    EXPECT_EQ(gone_button, nullptr);
    // Exactly one reference, the one taken above, so both the container and the name table have
    // given theirs back.
    EXPECT_EQ(G_OBJECT(list)->ref_count, 1u);
    g_object_unref(list);
}

// Names of the widgets under a container, in packing order.
std::vector<std::string> child_names(GtkWidget* container)
{
    // Copies the names, so the result stays valid after the widgets are gone. For a box the
    // children come in packing order, for a toolbar in item order. The list itself is freed and
    // the widgets are not.
    std::vector<std::string> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* l = children; l != nullptr; l = l->next)
        out.push_back(gtk_widget_get_name(GTK_WIDGET(l->data)));
    g_list_free(children);
    return out;
}

TEST_F(NameTableTest, SideButtonsStackInTheirOrder)
{
    GtkWidget* route = create_route_plan_dlg();
    // The comparison covers order and completeness: an additional or missing button fails just
    // like a swapped pair. "delete_button" occurs in both dialogs, and each lookup stays within
    // the window it is given.
    EXPECT_EQ(child_names(XrMaemoCommon::lookup_widget(route, "vbuttonbox16")),
              (std::vector<std::string>{"new_button", "up_button", "down_button", "delete_button", "activate_button"}));
    gtk_widget_destroy(route);
    GtkWidget* favourites = create_favourites_dlg();
    EXPECT_EQ(child_names(XrMaemoCommon::lookup_widget(favourites, "vbuttonbox14")),
              (std::vector<std::string>{"rename_button", "delete_button", "navigate_to_button",
                                        "add_current_location_button", "add_address_button", "move_up_button",
                                        "move_down_button"}));
    gtk_widget_destroy(favourites);
}

// The shell's use of the carrier: it takes a reference on the toolbar, moves
// it to its own window and destroys the carrier; the items keep their order
// and their stored pointers stay usable while the carrier lives.
TEST_F(NameTableTest, ToolbarMovesToAnotherWindowWithItsItemsInOrder)
{
    GtkWidget* carrier = create_window1();
    GtkWidget* toolbar = XrMaemoCommon::lookup_widget(carrier, "main_toolbar");
    GtkWidget* toggle = XrMaemoCommon::lookup_widget(carrier, "toolbutton5");
    GtkWidget* first = XrMaemoCommon::lookup_widget(carrier, "toolbutton1");
    GtkWidget* last = XrMaemoCommon::lookup_widget(carrier, "toolbutton6");
    // Keeps the toolbar alive independently of the carrier while it has no parent. It is released
    // after the new window has taken a reference of its own.
    g_object_ref(toolbar);
    // Has to come before the add below, because GTK refuses to add a widget that still has a
    // parent.
    gtk_container_remove(GTK_CONTAINER(XrMaemoCommon::lookup_widget(carrier, "dummy_vbox")), toolbar);
    GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(main_window), 800, 72);
    gtk_container_add(GTK_CONTAINER(main_window), toolbar);
    g_object_unref(toolbar);
    // The toolbar and its items now belong to the main window, so toggle, first and last remain
    // valid after this although they were looked up in the carrier.
    gtk_widget_destroy(carrier);

    // The separator counts as an item, which puts toolbutton5 at index 5 counting from 0.
    const std::vector<std::string> order{"toolbutton1", "toolbutton2",        "toolbutton3", "toolbutton4",
                                         "separatortoolitem1", "toolbutton5", "toolbutton6"};
    EXPECT_EQ(child_names(toolbar), order);
    int toggles = 0;
    // One toggle button in all, and the index check after the loop shows which item it is.
    for (int i = 0; i < gtk_toolbar_get_n_items(GTK_TOOLBAR(toolbar)); ++i)
        toggles += GTK_IS_TOGGLE_TOOL_BUTTON(gtk_toolbar_get_nth_item(GTK_TOOLBAR(toolbar), i)) ? 1 : 0;
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(gtk_toolbar_get_nth_item(GTK_TOOLBAR(toolbar), 5), GTK_TOOL_ITEM(toggle));
    gtk_widget_show_all(main_window);
    // Spread over the window's width, every item shows; the expanding
    // buttons share the width equally.
    xr_ui_run_until([&] {
        // Sizes are settled in the main loop and not by the show call, so the test waits for them.
        // One pixel of difference allows for rounding. The limit 800 / 8 is 100 pixels, a little
        // under a seventh of the width, 114, so buttons left at a small natural size don't pass.
        return GTK_WIDGET_MAPPED(toggle) && std::abs(first->allocation.width - last->allocation.width) <= 1 &&
               first->allocation.width > 800 / 8;
    });
    // The awaited conditions are asserted again, so a wait that ended without them is reported
    // with the actual widths.
    EXPECT_TRUE(GTK_WIDGET_MAPPED(toggle));
    EXPECT_NEAR(first->allocation.width, last->allocation.width, 1);
    EXPECT_GT(first->allocation.width, 800 / 8);
    gtk_widget_destroy(main_window);
}

// A window, the widgets that must stay hidden when it is shown, and one that must appear. The
// hidden names are a vector because their number differs from window to window.
struct Hidden {
    const char* top;
    GtkWidget* (*builder)();
    std::vector<const char*> hidden;
    const char* shown; // a widget of the first page that shows
};

class HiddenWidgetsTest : public ::testing::TestWithParam<Hidden> {
protected:
    void SetUp() override { XR_UI_REQUIRE_DISPLAY(); }
};

// Prints the window's name; the vector of names would add little to a failure message.
void PrintTo(const Hidden& hidden, std::ostream* out)
{
    *out << hidden.top;
}

TEST_P(HiddenWidgetsTest, StayHiddenUnderShowAndAppearUnderShowAll)
{
    GtkWidget* window = GetParam().builder();
    // Shows the top level and, through it, those children whose own visible flag is set.
    // gtk_widget_show_all would set that flag throughout the tree and spoil the check.
    gtk_widget_show(window);
    GtkWidget* shown = XrMaemoCommon::lookup_widget(window, GetParam().shown);
    // Waiting for a widget that does appear gives the checks below their meaning: before the
    // window is mapped, every widget in it is unmapped.
    xr_ui_run_until([&] { return GTK_WIDGET_MAPPED(shown); });
    EXPECT_TRUE(GTK_WIDGET_MAPPED(shown)) << GetParam().shown;
    for (const char* name : GetParam().hidden) {
        GtkWidget* widget = XrMaemoCommon::lookup_widget(window, name);
        // The visible flag is the widget's own, so it tells a widget hidden for itself from one
        // that is unseen because of a hidden container.
        EXPECT_FALSE(GTK_WIDGET_VISIBLE(widget)) << name;
        EXPECT_FALSE(GTK_WIDGET_MAPPED(widget)) << name;
    }
    gtk_widget_show_all(window);
    xr_ui_run_for(100);
    // Looks at the visible flag rather than at mapping, since a widget on a notebook page that
    // isn't in front stays unmapped even when visible. This also tells callers that
    // gtk_widget_show_all undoes the hiding.
    for (const char* name : GetParam().hidden)
        EXPECT_TRUE(GTK_WIDGET_VISIBLE(XrMaemoCommon::lookup_widget(window, name))) << name;
    gtk_widget_destroy(window);
}

// The hidden names include containers as well as single buttons. The last field must name a widget
// that shows as soon as the window opens, or the wait in the test can't be met.
INSTANTIATE_TEST_SUITE_P(
    Windows, HiddenWidgetsTest,
    ::testing::Values(Hidden{"settings_dlg",
                             create_settings_dlg,
                             {"scrolledwindow1", "viewport1", "table5", "table3", "table6"},
                             "navigation_options"},
                      Hidden{"address_dlg",
                             create_address_dlg,
                             {"street_list_button", "dummy_button", "city_list_button", "separator", "street_list_row",
                              "city_list_row"},
                             "street_text"},
                      Hidden{"favourites_dlg", create_favourites_dlg, {"move_up_button", "move_down_button"},
                             "rename_button"}),
    [](const ::testing::TestParamInfo<Hidden>& info) { return std::string(info.param.top); });

// One click to try: the window to build, the name of the button to press and the response
// gtk_dialog_run must return.
struct Answer {
    GtkWidget* (*builder)();
    const char* button;
    int response;
};

// A modal run of the window ends with the response of the action button
// that is clicked.
TEST_F(NameTableTest, ActionButtonsEndAModalRunWithTheirResponse)
{
    // A window appears once for each button tried, and is built anew each time. In the favourites
    // window it is back_button that gives the cancel response.
    const Answer answers[] = {
        {create_settings_dlg, "ok_button", GTK_RESPONSE_OK},
        {create_settings_dlg, "cancel_button", GTK_RESPONSE_CANCEL},
        {create_debug_settings_dlg, "okbutton1", GTK_RESPONSE_OK},
        {create_debug_settings_dlg, "cancelbutton1", GTK_RESPONSE_CANCEL},
        {create_route_plan_dlg, "ok_button", GTK_RESPONSE_OK},
        {create_route_plan_dlg, "cancel_button", GTK_RESPONSE_CANCEL},
        {create_favourites_dlg, "ok_button", GTK_RESPONSE_OK},
        {create_favourites_dlg, "back_button", GTK_RESPONSE_CANCEL},
        {create_list_dlg, "ok_button", GTK_RESPONSE_OK},
        {create_list_dlg, "cancel_button", GTK_RESPONSE_CANCEL},
        {create_loc_detail_dlg, "close_button", GTK_RESPONSE_CLOSE},
        {create_compass_dlg, "close_button", GTK_RESPONSE_CLOSE},
    };
    for (const Answer& answer : answers) {
        GtkWidget* dialog = answer.builder();
        GtkWidget* button = XrMaemoCommon::lookup_widget(dialog, answer.button);
        // Queued before the run, because gtk_dialog_run doesn't return until there is a response.
        // The idle call is delivered by the main loop inside it. The button is captured by value,
        // as the pointer is a local of this pass.
        xr_ui_when_idle([button] { gtk_button_clicked(GTK_BUTTON(button)); });
        EXPECT_EQ(gtk_dialog_run(GTK_DIALOG(dialog)), answer.response)
            << gtk_widget_get_name(dialog) << " " << answer.button;
        // gtk_dialog_run returns with the dialog still alive, so it has to be destroyed here.
        gtk_widget_destroy(dialog);
    }
}

// Buttons the design puts in the content area act only through their own
// click handlers: a click is no dialog response.
TEST_F(NameTableTest, ContentAreaButtonsEmitNoResponse)
{
    const std::pair<GtkWidget* (*)(), const char*> buttons[] = {
        {create_download_progress, "cancel"},
        {create_about_dlg, "version_button"},
        {create_about_dlg, "close_button"},
    };
    for (const auto& [builder, name] : buttons) {
        GtkWidget* dialog = builder();
        int responses = 0, clicks = 0;
        // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can
        // cast. The counter's address is passed as user data and remains valid because the dialog
        // is destroyed within the same pass.
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int, gpointer n) { ++*static_cast<int*>(n); }),
                         &responses);
        GtkWidget* button = XrMaemoCommon::lookup_widget(dialog, name);
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer n) { ++*static_cast<int*>(n); }),
                         &clicks);
        gtk_widget_show(dialog);
        gtk_button_clicked(GTK_BUTTON(button));
        // Shows that the click really reached the button; otherwise zero responses would prove
        // nothing.
        EXPECT_EQ(clicks, 1) << name;
        EXPECT_EQ(responses, 0) << name;
        // An empty container gives a null list, so this states that the action area has no buttons
        // at all, and there is nothing to free.
        EXPECT_EQ(gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area)), nullptr);
        gtk_widget_destroy(dialog);
    }
}

TEST_F(NameTableTest, HeadingFilterRadioButtonsAreOneGroup)
{
    GtkWidget* dialog = create_debug_settings_dlg();
    GtkWidget* median = XrMaemoCommon::lookup_widget(dialog, "heading_median");
    GtkWidget* average = XrMaemoCommon::lookup_widget(dialog, "heading_average");
    // The median button is active from the start, before anything is clicked.
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(median)));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(average)));
    // Median isn't touched directly. It goes off because activating one member of a radio group
    // releases the member that was active, which wouldn't happen between separate groups.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(average), TRUE);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(median)));
    gtk_widget_destroy(dialog);
}

// The maps dialog and the download progress hand their builder to the
// modal-dialog routine: the window comes back modal over the given parent.
TEST_F(NameTableTest, ModalDialogRoutineBuildsTheWindowOverItsParent)
{
    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The routine receives the builder itself and calls it. The about window is the telling case:
    // its builder leaves it non-modal, so the modal setting found here must come from the routine.
    for (XrMaemoCommon::Builder builder : {create_update_dlg, create_download_progress, create_about_dlg}) {
        GtkWidget* dialog = XrMaemoCommon::create_modal_dialog(builder, parent);
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(parent));
        // The routine leaves the window unshown, so the caller can still fill it in.
        EXPECT_FALSE(GTK_WIDGET_VISIBLE(dialog));
        gtk_widget_destroy(dialog);
    }
    gtk_widget_destroy(parent);
}

// The helpers the dialogs use work on the built widgets: text combo boxes
// take entries, labels, buttons and entries take texts, and the Hildon
// settings land on the named entry and scrolled window.
TEST_F(NameTableTest, DialogHelpersWorkOnTheBuiltWidgets)
{
    GtkWidget* settings = create_settings_dlg();
    // The combo box starts without entries, so "Loud" becomes index 0 and "Quiet" index 1, the one
    // selected below.
    XrMaemoCommon::combo_append_text(settings, "guidance_volume", XrString(L"Loud"));
    XrMaemoCommon::combo_append_text(settings, "guidance_volume", XrString(L"Quiet"));
    XrMaemoCommon::set_combo_active(settings, "guidance_volume", 1);
    EXPECT_EQ(XrMaemoCommon::get_combo_active(settings, "guidance_volume"), 1);
    // Returns a new string, which the caller frees.
    gchar* active = gtk_combo_box_get_active_text(GTK_COMBO_BOX(XrMaemoCommon::lookup_widget(settings, "guidance_volume")));
    EXPECT_STREQ(active, "Quiet");
    g_free(active);
    XrMaemoCommon::set_label_text(settings, "poi_label", XrString(L"Points of interest"));
    // Read back through the notebook and not from the label, which also shows that poi_label is
    // the tab label of the page scrolledwindow2.
    EXPECT_STREQ(gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(XrMaemoCommon::lookup_widget(settings, "notebook1")),
                                                 XrMaemoCommon::lookup_widget(settings, "scrolledwindow2")),
                 "Points of interest");
    XrMaemoCommon::set_button_label(settings, "ok_button", XrString(L"Save"));
    // The button is fetched by its response here, so the new text must have landed on the button
    // that answers OK.
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(xr_ui_response_button(settings, GTK_RESPONSE_OK))), "Save");
    XrMaemoCommon::set_toggle_active(settings, "powersave", true);
    EXPECT_TRUE(XrMaemoCommon::get_toggle_active(settings, "powersave"));
    gtk_widget_destroy(settings);

    GtkWidget* address = create_address_dlg();
    XrMaemoCommon::set_numeric_input(address, "lat_h");
    EXPECT_EQ(hildon_gtk_entry_get_input_mode(GTK_ENTRY(XrMaemoCommon::lookup_widget(address, "lat_h"))),
              HILDON_GTK_INPUT_MODE_NUMERIC);
    // The entry's limit of three characters cuts "1234" to "123". The helper doesn't get round the
    // limit, so callers can't rely on longer texts being kept.
    XrMaemoCommon::set_entry_text(address, "lon_h", L"1234");
    EXPECT_EQ(XrMaemoCommon::get_entry_text(address, "lon_h"), XrString(L"123")) << "three characters at most";
    XrMaemoCommon::set_thumb_scrollbar(address, "scrolledwindow4");
    EXPECT_TRUE(hildon_helper_get_thumb_scrollbar(XrMaemoCommon::lookup_widget(address, "scrolledwindow4")));
    gtk_widget_destroy(address);
}

// Where a person sees it: the details window's frames share the left
// column's height with the description on their right, and the GPS status
// window's close button sits at the edge of its action area.
TEST_F(NameTableTest, DetailAndGpsWindowsLayOutAsDesigned)
{
    GtkWidget* details = create_loc_detail_dlg();
    // The builder sets no default size for this window, so the test gives it one with room to
    // share out.
    gtk_window_set_default_size(GTK_WINDOW(details), 700, 400);
    gtk_widget_show(details);
    GtkAllocation top{}, below{}, scroller{};
    // Read once the window has its size and the frames are laid out in it.
    xr_ui_run_until([&] {
        // Copied on each pass of the wait, so the expectations below use the values of the last
        // pass. A widget not yet laid out has a height of 1 in GTK 2, hence the test for more than
        // 1.
        top = XrMaemoCommon::lookup_widget(details, "frame2")->allocation;
        below = XrMaemoCommon::lookup_widget(details, "frame3")->allocation;
        scroller = XrMaemoCommon::lookup_widget(details, "detail_scroller")->allocation;
        return GTK_WIDGET_MAPPED(details) && top.height > 1 && below.y >= top.y + top.height &&
               scroller.height >= top.height + below.height;
    });
    EXPECT_EQ(top.x, below.x);
    EXPECT_GE(below.y, top.y + top.height);
    // An equal share of the column, with one pixel allowed for an odd height.
    EXPECT_NEAR(top.height, below.height, 1);
    // The description begins where the frames end, so the two columns don't overlap.
    EXPECT_GE(scroller.x, top.x + top.width);
    // The description is at least as tall as both frames together, so it spans the whole column
    // beside them.
    EXPECT_GE(scroller.height, top.height + below.height);
    gtk_widget_destroy(details);

    // The GPS status dialog adds its own check button beside the close button.
    GtkWidget* gps = create_compass_dlg();
    GtkWidget* area = GTK_DIALOG(gps)->action_area;
    GtkWidget* check = gtk_check_button_new_with_label("Fix");
    // Packed after the close button that the builder put there, which makes it the last child.
    // Where the two end up depends on the layout of the action area, and that is what the checks
    // below measure.
    gtk_box_pack_start(GTK_BOX(area), check, FALSE, FALSE, 0);
    gtk_widget_show(check);
    gtk_widget_show(gps);
    GtkWidget* drawing_area = XrMaemoCommon::lookup_widget(gps, "drawingarea");
    // Waits on the height of the drawing area as well as on mapping, because a window can be
    // mapped before its final sizes are in place.
    xr_ui_run_until([&] { return GTK_WIDGET_MAPPED(gps) && drawing_area->allocation.height > 300; });
    GtkAllocation button = XrMaemoCommon::lookup_widget(gps, "close_button")->allocation;
    // The container keeps this margin free inside its allocation, so a button at the edge starts
    // that far in.
    const int border = static_cast<int>(GTK_CONTAINER(area)->border_width);
    EXPECT_LE(button.x - area->allocation.x, border + 1) << "close button at the left edge";
    // Compares right edges. With an area at 0 that is 800 wide and a border of 5, the check button
    // must reach at least 800 - 5 - 1 = 794.
    EXPECT_GE(check->allocation.x + check->allocation.width,
              area->allocation.x + area->allocation.width - border - 1) << "the other at the right edge";
    GtkAllocation drawing = XrMaemoCommon::lookup_widget(gps, "drawingarea")->allocation;
    EXPECT_GT(drawing.height, 300) << "the drawing area fills the window";
    gtk_widget_destroy(gps);
}

TEST_F(NameTableTest, NameOfAnotherWindowIsAFatalLookup)
{
    GtkWidget* dialog = create_list_dlg();
    // The lookup runs in a child process, whose error output must contain this text. The dialog in
    // this process isn't affected and is destroyed as usual. Code that can't be sure of a name has
    // to read the object data instead of calling lookup_widget.
    EXPECT_DEATH(XrMaemoCommon::lookup_widget(dialog, "fav_list"), "`fav_list' widget not found");
    gtk_widget_destroy(dialog);
}

} // namespace
