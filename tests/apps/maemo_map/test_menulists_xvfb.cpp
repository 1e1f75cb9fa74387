// The lists the menu opens (the favourites list here), in the program's own
// process: a key the user presses as the list shows moves the choice from
// its first row, whatever the main loop still has to do first.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>

#include <fstream>
#include <string>

#include "apps/maemo_map/xr_listdlglisteners.h"
#include "apps/maemo_map/xr_maemomapapp.h"
#include "common/misc/xr_path_resolver.h"
#include "navigator_run.h"
#include "position_double.h"
#include "support/xr_temp_root.h"

namespace {

class ListApp : public XrMaemoMapApp {
public:
    ListApp() : XrMaemoMapApp(nullptr) {}
    ~ListApp() override { destroy_providers(); }
    void create_position_provider() override { register_position_provider(std::make_unique<XrTestPosition>()); }
};

class MenuListsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(xr_own_process_display()); }
    ~MenuListsTest() override { forget_map_card_root(); }
    XrTempRoot root;
};

// The shown window of that title, or null.
GtkWidget* window_titled(const char* title)
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
        if (GTK_WIDGET_VISIBLE(l->data) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), title) == 0)
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

// The keyboard's focus given to the window, as the X server tells it.
void put_focus(GtkWidget* window)
{
    GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
    e->focus_change.window = GDK_WINDOW(g_object_ref(window->window));
    e->focus_change.send_event = TRUE;
    e->focus_change.in = TRUE;
    gdk_event_put(e);
    gdk_event_free(e);
}

// A press and a release of the key, queued to the window as the X server
// would deliver them.
void put_key(GtkWidget* window, guint keyval)
{
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &n);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* e = gdk_event_new(type);
        e->key.window = GDK_WINDOW(g_object_ref(window->window));
        e->key.send_event = TRUE;
        e->key.time = GDK_CURRENT_TIME;
        e->key.keyval = keyval;
        e->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        gdk_event_put(e);
        gdk_event_free(e);
    }
    g_free(keys);
}

// Down comes as the list shows, before the main loop has run anything but
// the window's own events; Return once the loop has been idle. The second
// favourite is chosen.
TEST_F(MenuListsTest, DownPressedAsTheFavouritesListShowsChoosesTheSecond)
{
    xr_install_demo_card(root);
    std::ofstream(root.dir() + "/media/mmc2/map/mapdata/favourites.txt", std::ios::binary)
        << "\xEF\xBB\xBF"
           "31.0010000000|-24.0020000000|0|First place|\r\n"
           "30.9950000000|-24.0050000000|0|Second place|\r\n";
    ListApp app;
    ASSERT_TRUE(app.construct());
    // The first thing the list's run does (the window is shown by then).
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer) -> gboolean {
            GtkWidget* list = window_titled("Favourites");
            EXPECT_NE(list, nullptr);
            if (list == nullptr)
                return G_SOURCE_REMOVE;
            put_focus(list);
            put_key(list, GDK_Down);
            // After everything the loop had waiting, at its lowest priority.
            g_idle_add_full(
                G_PRIORITY_LOW,
                +[](gpointer) -> gboolean {
                    if (GtkWidget* shown = window_titled("Favourites"))
                        put_key(shown, GDK_Return);
                    return G_SOURCE_REMOVE;
                },
                nullptr, nullptr);
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    testing::internal::CaptureStderr();
    xr_show_favourites_list(app);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("favourite shown: Second place"), std::string::npos) << said;
}

} // namespace
