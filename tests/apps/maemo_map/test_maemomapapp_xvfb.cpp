// The application object's reactions: power saving of the built-in GPS
// (stopped through the GPS command after a long stillness, resumed when
// the program comes back), the display kept lit while the program is
// topmost and its wake-up counted as user activity; its common menu: the
// entries in their places, the commands added at run time, a new language
// and a route beginning.
#include "apps/maemo_map/xr_maemomapapp.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "apps/apps_common/xr_naviapphandler.h"
#include "apps/maemo_map/xr_languagetable.h"
#include "apps/maemo_map/xr_mainmenu.h"
#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"
#include "common/corvanel_core/impl/xr_mapviewproviderimpl.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_path_resolver.h"
#include "navigator_run.h"
#include "position_double.h"
#include "support/xr_temp_root.h"

namespace {

class TestMaemoApp : public XrMaemoMapApp {
public:
    // The controller uses the stand-ins the fixture registered as its own
    // providers.
    TestMaemoApp() : XrMaemoMapApp(nullptr)
    {
        inactivity_timer = std::make_unique<XrMaemoInactivityTimer>(&event_loop, nullptr);
        providers.position = static_cast<XrPositionProvider*>(XrSingleton::get_instance(XrString(L"XrPositionProvider")));
        providers.settings =
            static_cast<XrAppSettingsProvider*>(XrSingleton::get_instance(XrString(L"XrAppSettingsProvider")));
    }
    using XrNaviApp::use_route_provider;
    ~TestMaemoApp() override { inactivity_timer.reset(); }
    void on_view_changed() override
    {
        ++view_refreshes;
        XrMaemoMapApp::on_view_changed();
    }
    int view_refreshes = 0;
    // A moving vehicle seen `seconds` ago for the last time.
    void moved(std::uint32_t ms_ago)
    {
        fix_history.add(10, 0, XrPoint(), get_tick_count_ms() - ms_ago, 4.0);
    }
    void set_stalled_long_time(int s) { stalled_long_time = s; }
    std::uint32_t active_since() const { return fix_history.get_active_since(); }
};

class MaemoMapAppTest : public ::testing::Test {
protected:
    // A display of the suite's own, kept for the whole process (GTK stays
    // connected to it).
    static void SetUpTestSuite()
    {
        static XrOwnDisplay display;
        ASSERT_TRUE(display.ok());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        g_hildon_program = hildon_program_get_instance();
    }
    void SetUp() override
    {
        position.info.set_fix(true);
        XrSingleton::set_instance(XrString(L"XrPositionProvider"), static_cast<XrPositionProvider*>(&position));
        XrSingleton::set_instance(XrString(L"XrAppSettingsProvider"), static_cast<XrAppSettingsProvider*>(&settings));
    }
    // A board receiver that has not moved for a long time: the status
    // update pauses it.
    void pause_board_gps(TestMaemoApp& app)
    {
        settings.set_gps_name(XrString(L"Board GPS"));
        app.moved(2000);
        app.set_stalled_long_time(1);
        app.on_status_update();
        ASSERT_TRUE(app.is_gps_paused());
    }
    void TearDown() override
    {
        g_app = nullptr;
        g_developer_mode = false;
        XrSingleton::set_instance(XrString(L"XrPositionProvider"), nullptr);
        XrSingleton::set_instance(XrString(L"XrAppSettingsProvider"), nullptr);
    }

    XrTempRoot root;
    XrTestPosition position;
    XrAppSettingsProviderImpl settings;
};

TEST_F(MaemoMapAppTest, BuiltInGpsIsPausedAfterALongStillnessOnly)
{
    struct Case {
        const wchar_t* device;
        bool paused;
    };
    const Case cases[] = {{L"Board ", false}, {L"Bluetooth GPS", false}, {L"Board GPS", true}};
    for (const Case& c : cases) {
        TestMaemoApp still;
        g_app = &still;
        settings.set_gps_name(XrString(c.device));
        still.moved(2000);
        still.set_stalled_long_time(1);
        still.on_status_update();
        EXPECT_EQ(still.is_gps_paused(), c.paused) << c.device;
        // Stopped through the GPS command, which refreshes the view once.
        EXPECT_EQ(still.view_refreshes, c.paused ? 1 : 0) << c.device;
    }
    EXPECT_EQ(position.disconnects, 1);
}

TEST_F(MaemoMapAppTest, DisplayWakeUpCountsAsActivityOncePerWakeUp)
{
    TestMaemoApp app;
    g_app = &app;
    app.moved(60000);
    const std::uint32_t before = app.active_since();
    XrMaemoMapApp::on_display_event(OSSO_DISPLAY_ON, nullptr);
    const std::uint32_t woken = app.active_since();
    EXPECT_GT(woken - before, 59000u);
    XrMaemoMapApp::on_display_event(OSSO_DISPLAY_DIMMED, nullptr);
    XrMaemoMapApp::on_display_event(OSSO_DISPLAY_ON, nullptr);
    EXPECT_EQ(app.active_since(), woken); // still on: no new wake-up
    XrMaemoMapApp::on_display_event(OSSO_DISPLAY_OFF, nullptr);
    XrMaemoMapApp::on_display_event(OSSO_DISPLAY_ON, nullptr);
    EXPECT_GE(app.active_since(), woken);
    XrMaemoMapApp::on_display_event(OSSO_DISPLAY_OFF, nullptr);
}

// Runs the main loop for ms milliseconds.
void run_loop(int ms)
{
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(static_cast<guint>(ms), [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return FALSE;
    }, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

TEST_F(MaemoMapAppTest, FocusHeldFiveSecondsResumesThePausedGps)
{
    TestMaemoApp app;
    g_app = &app;
    ASSERT_NO_FATAL_FAILURE(pause_board_gps(app));
    // In and out again within five seconds: nothing.
    XrMaemoMapApp::on_focus_in(nullptr, nullptr, nullptr);
    run_loop(1000);
    XrMaemoMapApp::on_focus_out(nullptr, nullptr, nullptr);
    run_loop(4500);
    EXPECT_TRUE(app.is_gps_paused());
    EXPECT_EQ(position.checks, 0);
    XrMaemoMapApp::on_focus_in(nullptr, nullptr, nullptr);
    run_loop(5300);
    EXPECT_FALSE(app.is_gps_paused());
    EXPECT_EQ(position.checks, 1);
    g_app = nullptr;
}

// Runs the main loop until done() holds (at most `seconds`, a guard only).
template <class Done>
bool loop_until(int seconds, Done done)
{
    // The loop wakes now and then, so that the guard is looked at.
    const guint waker = g_timeout_add(200, [](gpointer) -> gboolean { return TRUE; }, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(waker);
    return done();
}

TEST_F(MaemoMapAppTest, DisplayStaysLitWhileAnyWindowOfTheProgramIsActive)
{
    g_hildon_program = hildon_program_get_instance();
    TestMaemoApp app;
    g_app = &app;
    position.info.set_fix(false);
    // Not topmost: nothing is lit.
    app.on_status_update();
    ASSERT_FALSE(hildon_program_get_is_topmost(g_hildon_program));
    EXPECT_FALSE(app.get_inactivity_timer()->is_running());

    // A window of the program (not the map window, which this object has
    // not made) takes the focus: the program is topmost.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_widget_show(window);
    ASSERT_TRUE(loop_until(20, [&] { return GTK_WIDGET_MAPPED(window) != 0; }));
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(loop_until(20, [] { return hildon_program_get_is_topmost(g_hildon_program) != FALSE; }));
    app.on_status_update();
    EXPECT_TRUE(app.get_inactivity_timer()->is_running());
    gtk_widget_destroy(window);
    g_hildon_program = nullptr;
}

// The built-in GPS paused after a long stillness comes back when the
// program becomes topmost again (the program's "is-topmost" property, which
// idle stage 1 follows), and not before.
TEST_F(MaemoMapAppTest, BecomingTopmostResumesThePausedGps)
{
    g_hildon_program = hildon_program_get_instance();
    const gulong handler = g_signal_connect(G_OBJECT(g_hildon_program), "notify::is-topmost",
                                            G_CALLBACK(XrMaemoMapApp::on_topmost_changed), nullptr);
    TestMaemoApp app;
    g_app = &app;
    ASSERT_NO_FATAL_FAILURE(pause_board_gps(app));
    ASSERT_FALSE(hildon_program_get_is_topmost(g_hildon_program));
    XrMaemoMapApp::on_topmost_changed(nullptr, nullptr, nullptr); // told while not topmost: nothing
    EXPECT_TRUE(app.is_gps_paused());
    EXPECT_EQ(position.checks, 0);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_widget_show(window);
    ASSERT_TRUE(loop_until(20, [&] { return GTK_WIDGET_MAPPED(window) != 0; }));
    gtk_window_present(GTK_WINDOW(window));
    EXPECT_TRUE(loop_until(20, [&] { return !app.is_gps_paused(); }));
    EXPECT_EQ(position.checks, 1);
    g_signal_handler_disconnect(g_hildon_program, handler);
    gtk_widget_destroy(window);
    g_app = nullptr;
    g_hildon_program = nullptr;
}

TEST_F(MaemoMapAppTest, DefaultRpcAnswersSuccessWithoutAWindow)
{
    osso_rpc_t retval;
    retval.type = 's';
    EXPECT_EQ(XrMaemoMapApp::on_rpc_default("com.nokia.kestrova", "top_application", nullptr, nullptr, &retval),
              OSSO_OK);
    EXPECT_EQ(retval.type, DBUS_TYPE_INVALID);
}

TEST_F(MaemoMapAppTest, UnknownLocaleFallsBackToTheSystemsAndStoresIt)
{
    TestMaemoApp app;
    settings.set_user_locale(XrString(L"kept"));
    // An installed locale: switched, nothing stored.
    app.set_locale(XrString(L"C"), true);
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), "C");
    EXPECT_TRUE(settings.get_user_locale() == XrString(L"kept"));
    // Neither the name nor the name with ".utf8": the system's locale.
    app.set_locale(XrString(L"xx_YY"), true);
    const std::string system = std::setlocale(LC_ALL, nullptr);
    EXPECT_TRUE(settings.get_user_locale() == XrString(system.c_str()));
    std::setlocale(LC_ALL, "C");
}

TEST_F(MaemoMapAppTest, LanguageComboOffersTheTableAndStoresTheChoice)
{
    const struct {
        const wchar_t* locale;
        int row;
    } rows[] = {{L"", 0}, {L"de_DE", 2}, {L"es_BZ", 6}, {L"pt_PT", 12}, {L"ru_RU", 15}, {L"xx_XX", 0}};
    for (const auto& r : rows)
        EXPECT_EQ(xr_language_row(XrString(r.locale)), r.row) << r.row;

    // The voice folder is looked for on the card.
    const XrString card((root.dir() + "/media/mmc2/map/").c_str());
    XrPathResolver resolver(card.c_str());
    set_path_resolver(&resolver);
    GtkWidget* combo = gtk_combo_box_new_text();
    g_object_ref_sink(combo);
    fill_language_combo(GTK_COMBO_BOX(combo), XrString(L"fr_CA"));
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 7);
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), xr_language_count);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 14);
    EXPECT_TRUE(apply_language_selection(GTK_COMBO_BOX(combo)) == XrString(L"sv_SE"));
    EXPECT_TRUE(settings.get_user_locale() == XrString(L"sv_SE"));
    gtk_widget_destroy(combo);
    g_object_unref(combo);
    set_path_resolver(nullptr);
}

// The entries of a menu in order: widget names, "-" for a separator.
std::vector<std::string> entries_of(GtkWidget* menu)
{
    std::vector<std::string> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = children; l != nullptr; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        out.push_back(GTK_IS_SEPARATOR_MENU_ITEM(item) ? "-" : gtk_widget_get_name(item));
    }
    g_list_free(children);
    return out;
}

// The entry of that name in the menu or one of its submenus, or null.
GtkWidget* find_entry(GtkWidget* menu, const std::string& name)
{
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = children; l != nullptr && found == nullptr; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        if (gtk_widget_get_name(item) == name)
            found = item;
        else if (GTK_IS_MENU_ITEM(item) && gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) != nullptr)
            found = find_entry(gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)), name);
    }
    g_list_free(children);
    return found;
}

GtkWidget* plugins_submenu()
{
    GtkWidget* item = find_entry(xr_main_menu(), "Plugins");
    return item != nullptr ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
}

class CountingCommand : public XrMenuHandler {
public:
    explicit CountingCommand(int& count) : count(count) {}
    void command() override { ++count; }
    int& count;
};

bool add_command(TestMaemoApp& app, const wchar_t* text, int& count)
{
    std::unique_ptr<XrMenuHandler> handler = std::make_unique<CountingCommand>(count);
    return app.add_plugin_command(XrString(text), handler);
}

// "Debug settings" (developer extras) and the "Plugins" submenu (commands
// added at run time) follow "Help", each after a separator; "Exit" stays
// last.
TEST_F(MaemoMapAppTest, DebugSettingsAndPluginsStandBetweenHelpAndExit)
{
    const std::vector<std::string> head = {"r_menu_main_find",     "r_menu_main_view", "r_str_maps_dlg_title",
                                           "r_menu_favourites",    "r_menu_main_services", "r_menu_main_settings",
                                           "-",                    "r_menu_main_about_map", "r_menu_main_help"};
    const struct Case {
        bool developer;
        bool plugins;
        std::vector<std::string> tail;
    } cases[] = {
        {false, false, {"-", "r_menu_main_exit"}},
        {true, false, {"-", "Debug settings", "-", "r_menu_main_exit"}},
        {false, true, {"-", "Plugins", "-", "r_menu_main_exit"}},
        {true, true, {"-", "Debug settings", "-", "Plugins", "-", "r_menu_main_exit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.developer) + " " + std::to_string(c.plugins));
        TestMaemoApp app;
        g_developer_mode = c.developer;
        int runs = 0;
        if (c.plugins) {
            ASSERT_TRUE(add_command(app, L"Sample tour", runs));
        }
        xr_build_menu(app);
        std::vector<std::string> expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(entries_of(xr_main_menu()), expected);
        if (c.plugins) {
            ASSERT_NE(plugins_submenu(), nullptr);
            EXPECT_EQ(entries_of(plugins_submenu()), std::vector<std::string>{"plugin-command"});
        }
    }
}

// The first command added rebuilds the menu with its "Plugins" submenu;
// later ones join that submenu; every build takes them all; each entry
// runs its own command.
TEST_F(MaemoMapAppTest, PluginCommandsGoIntoTheirSubmenu)
{
    TestMaemoApp app;
    int first = 0, second = 0;
    std::unique_ptr<XrMenuHandler> none;
    EXPECT_FALSE(app.add_plugin_command(XrString(L"Nothing"), none));
    xr_build_menu(app);
    GtkWidget* built = xr_main_menu();
    EXPECT_EQ(plugins_submenu(), nullptr);
    g_object_add_weak_pointer(G_OBJECT(built), reinterpret_cast<gpointer*>(&built));

    ASSERT_TRUE(add_command(app, L"First", first));
    EXPECT_EQ(built, nullptr) << "the menu was not built anew";
    GtkWidget* rebuilt = xr_main_menu();
    ASSERT_NE(plugins_submenu(), nullptr);
    EXPECT_EQ(entries_of(plugins_submenu()).size(), 1u);

    ASSERT_TRUE(add_command(app, L"Second", second));
    EXPECT_EQ(xr_main_menu(), rebuilt);
    EXPECT_EQ(entries_of(plugins_submenu()).size(), 2u);

    xr_build_menu(app);
    GtkWidget* plugins = plugins_submenu();
    ASSERT_NE(plugins, nullptr);
    GList* items = gtk_container_get_children(GTK_CONTAINER(plugins));
    ASSERT_EQ(g_list_length(items), 2u);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(items->next->data)))), "Second");
    gtk_menu_item_activate(GTK_MENU_ITEM(items->next->data));
    g_list_free(items);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// The first command arriving while the menu is shown leaves it in the
// user's hands: the menu is built anew once it has closed.
TEST_F(MaemoMapAppTest, FirstPluginCommandWaitsForTheShownMenuToClose)
{
    TestMaemoApp app;
    int count = 0;
    xr_build_menu(app);
    GtkWidget* shown = xr_main_menu();
    g_object_add_weak_pointer(G_OBJECT(shown), reinterpret_cast<gpointer*>(&shown));
    gtk_menu_popup(GTK_MENU(shown), nullptr, nullptr, nullptr, nullptr, 0, gtk_get_current_event_time());
    ASSERT_TRUE(GTK_WIDGET_MAPPED(shown));

    ASSERT_TRUE(add_command(app, L"First", count));
    EXPECT_EQ(xr_main_menu(), shown) << "the shown menu was taken away";
    EXPECT_EQ(plugins_submenu(), nullptr);

    gtk_menu_shell_deactivate(GTK_MENU_SHELL(shown));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown != nullptr && std::chrono::steady_clock::now() < until)
        gtk_main_iteration_do(FALSE);
    EXPECT_EQ(shown, nullptr) << "the menu was not built anew once closed";
    ASSERT_NE(plugins_submenu(), nullptr);
    EXPECT_EQ(entries_of(plugins_submenu()).size(), 1u);
}

// A new language builds the menu anew (its labels in that language),
// unless the caller refreshes later.
TEST_F(MaemoMapAppTest, NewLanguageBuildsTheMenuAnew)
{
    TestMaemoApp app;
    xr_build_menu(app);
    GtkWidget* built = xr_main_menu();
    g_object_add_weak_pointer(G_OBJECT(built), reinterpret_cast<gpointer*>(&built));
    app.set_locale(XrString(L"C"), true);
    EXPECT_EQ(xr_main_menu(), built);
    app.set_locale(XrString(L"C"), false);
    EXPECT_EQ(built, nullptr);
    ASSERT_NE(xr_main_menu(), nullptr);
    EXPECT_EQ(entries_of(xr_main_menu()).back(), "r_menu_main_exit");
}

class ShownRoute : public XrRouteProvider {
public:
    bool has_route() override { return route; }
    bool route = true;
};

// A route and a route layer that has seen a fix with its heading (degrees
// as the route layer keeps them), or no fix at all.
class RouteWithHeading : public XrRouteProvider {
public:
    explicit RouteWithHeading(bool route, int heading) : route(route)
    {
        if (heading >= 0) {
            layer.update_position(XrPoint(1000, 1000), heading, 10.0, true, nullptr, nullptr, 0);
            layer.set_fix_valid(true);
        }
    }
    bool has_route() override { return route; }
    XrRouteLayer* get_route_layer2() override { return &layer; }
    bool route;
    XrRouteLayer layer{nullptr, nullptr, 1, nullptr, nullptr};
};

// The north toggle flips the orientation stored for the mode now (with or
// without a route) and leaves the other mode's alone: north up turns the
// view to 0, turned with the heading turns it to the heading less 90
// degrees (a heading of 30: 300); without a heading the view stays.
TEST_F(MaemoMapAppTest, NorthToggleFlipsTheOrientationOfTheModeNow)
{
    const struct Case {
        const char* name;
        bool route;
        int heading; // -1: no fix yet
        const wchar_t* key;
        int stored;  // before
        int rotation_before;
        int rotation_after;
    } cases[] = {
        {"no route, north up to turned", false, 30, L"map_orientation_to_north", 1, 0, 300},
        {"no route, turned to north up", false, 30, L"map_orientation_to_north", 0, 300, 0},
        {"route, north up to turned", true, 120, L"route_orientation_to_north", 1, 0, 30},
        {"route, turned to north up", true, 120, L"route_orientation_to_north", 0, 30, 0},
        {"no heading yet: the view stays", false, -1, L"map_orientation_to_north", 1, 45, 45},
    };
    // The toggle saves the settings (on the card's side of the root).
    const XrString card((root.dir() + "/media/mmc2/map/").c_str());
    XrPathResolver resolver(card.c_str());
    set_path_resolver(&resolver);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMaemoApp app;
        const wchar_t* other = c.route ? L"map_orientation_to_north" : L"route_orientation_to_north";
        settings.set_int(XrString(c.key), c.stored);
        // The other mode's value is the toggled one's before: a toggle that
        // wrote both would change it.
        settings.set_int(XrString(other), c.stored);
        RouteWithHeading route(c.route, c.heading);
        XrSingleton::set_instance(XrString(L"XrRouteProvider"), static_cast<XrRouteProvider*>(&route));
        app.use_route_provider(&route);
        xr_build_menu(app);
        GtkWidget* north = find_entry(xr_main_menu(), "r_menu_view_reset_north");
        ASSERT_NE(north, nullptr);
        app.get_map_view().set_rotation(static_cast<short>(c.rotation_before));

        app.toggle_north(true);
        EXPECT_EQ(settings.get_int(XrString(c.key), -1), c.stored == 0 ? 1 : 0);
        EXPECT_EQ(settings.get_int(XrString(other), -1), c.stored);
        EXPECT_EQ(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(north)), c.stored == 0);
        EXPECT_EQ(app.get_map_view().get_rotation(), c.rotation_after);
        XrSingleton::set_instance(XrString(L"XrRouteProvider"), nullptr);
    }
    set_path_resolver(nullptr);
}

// A route beginning or ending: the view takes the orientation stored for
// the new mode and the "North up" item shows it; nothing is written.
TEST_F(MaemoMapAppTest, RouteChangeAppliesTheOrientationOfTheNewMode)
{
    const struct Case {
        const char* name;
        bool route;
        int map_north, route_north;
        bool item;
        int rotation;
    } cases[] = {
        {"route, north up with a route", true, 0, 1, true, 0},
        {"route ended, north up without one", false, 1, 0, true, 0},
        {"route, turned with the heading (none yet): north up until one comes", true, 1, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMaemoApp app;
        settings.set_int(XrString(L"map_orientation_to_north"), c.map_north);
        settings.set_int(XrString(L"route_orientation_to_north"), c.route_north);
        ShownRoute route;
        route.route = !c.route;
        XrSingleton::set_instance(XrString(L"XrRouteProvider"), static_cast<XrRouteProvider*>(&route));
        app.use_route_provider(&route);
        xr_build_menu(app);
        GtkWidget* north = find_entry(xr_main_menu(), "r_menu_view_reset_north");
        ASSERT_NE(north, nullptr);
        // The mode before showed the other state.
        ASSERT_NE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(north)), c.item);
        app.get_map_view().set_rotation(90);

        route.route = c.route;
        app.route_changed();
        EXPECT_EQ(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(north)), c.item);
        EXPECT_EQ(app.get_map_view().get_rotation(), c.rotation);
        EXPECT_EQ(settings.get_int(XrString(L"map_orientation_to_north"), -1), c.map_north);
        EXPECT_EQ(settings.get_int(XrString(L"route_orientation_to_north"), -1), c.route_north);
        XrSingleton::set_instance(XrString(L"XrRouteProvider"), nullptr);
    }
}

} // namespace
