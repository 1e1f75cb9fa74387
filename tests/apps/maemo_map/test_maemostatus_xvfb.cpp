// The application object's status hook: the built-in GPS paused after a
// long stillness is stopped through the controller's GPS command (which
// refreshes the view), and the display is kept lit while the program is
// topmost, whichever of its windows is the active one.
#include "apps/maemo_map/xr_maemomapapp.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>

#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"
#include "common/misc/xr_path_resolver.h"
#include "navigator_run.h"
#include "position_double.h"
#include "support/xr_temp_root.h"

// The font and toolkit libraries keep their caches for the whole process.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libgtk-x11\nleak:libgdk-x11\nleak:libglib\nleak:libgobject\nleak:libpango\n";
}

namespace {

class StatusApp : public XrMaemoMapApp {
public:
    StatusApp() : XrMaemoMapApp(nullptr)
    {
        inactivity_timer = std::make_unique<XrMaemoInactivityTimer>(&event_loop, nullptr);
    }
    ~StatusApp() override { inactivity_timer.reset(); }
    void still_since(std::uint32_t ms)
    {
        fix_history.add(10, 0, XrPoint(), get_tick_count_ms() - ms, 4.0);
        stalled_long_time = 1;
    }
    void on_view_changed() override
    {
        ++view_refreshes;
        XrMaemoMapApp::on_view_changed();
    }
    int view_refreshes = 0;
};

class MaemoStatusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static XrOwnDisplay display;
        ASSERT_TRUE(display.ok());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        g_hildon_program = hildon_program_get_instance();
    }
    void SetUp() override
    {
        XrSingleton::set_instance(XrString(L"XrPositionProvider"), static_cast<XrPositionProvider*>(&receiver));
        XrSingleton::set_instance(XrString(L"XrAppSettingsProvider"), static_cast<XrAppSettingsProvider*>(&settings));
        settings.set_gps_name(XrString(L"Board GPS"));
    }
    void TearDown() override
    {
        g_app = nullptr;
        XrSingleton::set_instance(XrString(L"XrPositionProvider"), nullptr);
        XrSingleton::set_instance(XrString(L"XrAppSettingsProvider"), nullptr);
    }

    XrTempRoot root;
    XrTestPosition receiver;
    XrAppSettingsProviderImpl settings;
};

TEST_F(MaemoStatusTest, LongStillnessStopsTheBuiltInGpsThroughTheGpsCommand)
{
    StatusApp app;
    g_app = &app;
    receiver.info.set_fix(true);
    app.still_since(2000);
    app.on_status_update();
    EXPECT_TRUE(app.is_gps_paused());
    EXPECT_EQ(receiver.disconnects, 1);
    // The GPS command refreshes the view (menu items, status) once.
    EXPECT_EQ(app.view_refreshes, 1);
    EXPECT_FALSE(app.get_inactivity_timer()->is_running());
}

// Runs the main loop until done() holds (at most `seconds`, a guard only).
template <class Done>
bool loop_until(int seconds, Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, TRUE);
    return done();
}

gboolean wake_loop(gpointer) { return TRUE; }

TEST_F(MaemoStatusTest, DisplayStaysLitWhileAnyWindowOfTheProgramIsActive)
{
    StatusApp app;
    g_app = &app;
    receiver.info.set_fix(false);
    // Not topmost: nothing is lit.
    app.on_status_update();
    ASSERT_FALSE(hildon_program_get_is_topmost(g_hildon_program));
    EXPECT_FALSE(app.get_inactivity_timer()->is_running());

    // A window of the program (not the map window, which this object has
    // not made) takes the focus: the program is topmost.
    GtkWidget* dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 200, 100);
    gtk_widget_show(dialog);
    // The loop wakes now and then, so that the guard is looked at.
    const guint waker = g_timeout_add(200, wake_loop, nullptr);
    ASSERT_TRUE(loop_until(20, [&] { return GTK_WIDGET_MAPPED(dialog) != 0; }));
    gtk_window_present(GTK_WINDOW(dialog));
    ASSERT_TRUE(loop_until(20, [] { return hildon_program_get_is_topmost(g_hildon_program) != FALSE; }));
    app.on_status_update();
    EXPECT_TRUE(app.get_inactivity_timer()->is_running());
    g_source_remove(waker);
    gtk_widget_destroy(dialog);
}

} // namespace
