/*
 * Takes the navigation program from its command line through the GTK main loop to its exit status.
 * The start is split into idle steps: run makes the map window, idle_stage_1 connects the platform
 * callbacks, fonts and dialogs, idle_stage_2 constructs the application and lays out the full
 * screen, and the Java start waits for the map's first exposure. Later, position, route and view
 * events drive the demo drive, the menu and the timer that keeps the display lit. Source ids are
 * set to 0 once their source has ended, and the cancelling code relies on that.
 */
#include "apps/maemo_map/xr_maemomapapp.h"
#include "apps/maemo_map/xr_maemocataloguehost.h"
#include "apps/maemo_map/xr_maemolocdetaildlg.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/base/xr_loopwork.h"
#include "common/base/xr_singleton.h"
#include "common/java/xr_java.h"
#include "apps/corvanel/ui/dialogs/xr_corvaneldialogfacade.h"
#include "apps/corvanel/ui/dialogs/xr_corvaneldialogfacade_maemo.h"
#include "apps/maemo_map/xr_maemomapdialogfacade.h"
#include "apps/maemo_map/xr_listdlglisteners.h"
#include "apps/maemo_map/xr_mainmenu.h"
#include "apps/maemo_map/xr_gconflibrary.h"
#include "apps/maemo_map/xr_trackpositionproducer.h"
#include "apps/apps_common/xr_serviceaggregate.h"
#include "common/container/xr_bytearray.h"
#include "common/container/xr_string.h"
#include "common/corvanel_core/impl/xr_mapproviderimpl.h"
#include "common/corvanel_core/impl/xr_positionproviderimplmaemo.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_applicationprovider.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/window/xr_routeprogress.h"
#include "common/map/xr_routelayer.h"
#include "common/map/xr_trafficlayout.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_text.h"
#include "common/misc/xr_utf8.h"
#include "common/ui/dialog/xr_commondialogs.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_system.h"
#include "common/ui/dialog/xr_busydlg_maemo.h"
#include "common/ui/fonts/xr_fontrepository_maemo.h"
#include "common/bmloader/xr_bitmap_loader.h"
#include "common/gdi/window/xr_newscrollmenu.h"
#include "apps/maemo_map/xr_maemomapsdlg.h"

#include <cstring>

HildonProgram* g_hildon_program = nullptr;
// Callbacks connected without user data that need the controller take it from here, and test it
// for null first.
XrMaemoMapApp* g_app = nullptr;
// When set, run asks for the maps window even if GConf says the wizard was already shown.
bool g_first_start = false;
bool g_developer_mode = false;
// Set in idle_stage_2 from the name of the loaded map; it opens the maps window at every start
// with that map.
bool g_demo_map = false;

namespace {

// The pending 5-second wait after a focus-in, or 0. Both focus handlers remove the old source
// first, so at most one is pending.
guint g_focus_timeout = 0;
// True from a display-on event until the next display-off event, so that repeated "on" events do
// not count as new activity.
bool g_display_on_seen = false;

// For the GConf and window callbacks, which have no controller at hand.
// looked up by name: without an application provider the program just ends
XrApplicationProvider* application_provider() { return xr_registered<XrApplicationProvider>(L"XrApplicationProvider"); }

// The characters of a command-line argument (UTF-8, else Latin-1 bytes),
// each folded: an accented letter to its base letter, then to lower case.
std::wstring folded_argument(const char* text)
{
    std::wstring out;
    // g_utf8_next_char may only walk valid UTF-8, so the whole argument is checked first.
    // Otherwise each byte becomes one character.
    if (g_utf8_validate(text, -1, nullptr)) {
        for (const char* p = text; *p != '\0'; p = g_utf8_next_char(p))
            out.push_back(static_cast<wchar_t>(g_utf8_get_char(p)));
    } else {
        for (const char* p = text; *p != '\0'; ++p)
            out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    }
    for (wchar_t& c : out) {
        c = static_cast<wchar_t>(sort_fold_char(c));
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return out;
}

const char* const gconf_show_splash = "/apps/kestrova/show_splash";
const char* const gconf_disable_splash = "/apps/kestrova/disable_splash";
const char* const gconf_wizard_shown = "/apps/kestrova/wizard_shown";
const char* const gconf_af_dir = "/system/osso/af";
const char* const gconf_mmc_cover = "/system/osso/af/mmc-cover-open";

// GConf's library, or null without a session bus (its library is then not
// loaded at all) or without the library: the settings then read as unset.
const XrGConfLibrary* gconf()
{
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        return nullptr;
    return XrGConfLibrary::get();
}

// The GConf client (a new reference), or null without GConf.
GConfClient* gconf_client()
{
    const XrGConfLibrary* lib = gconf();
    return lib != nullptr ? lib->client_get_default() : nullptr;
}

// A missing client reads as 0, the same as an unset key. In run this leaves the start-up picture
// out and requests the wizard. A non-null client means that the library was loaded, so gconf() is
// not tested again.
int gconf_int(GConfClient* client, const char* key)
{
    return client != nullptr ? gconf()->client_get_int(client, key, nullptr) : 0;
}

// The memory card's cover was opened: the card goes away, so the program ends.
void on_mmc_cover_open(GConfClient*, guint, GConfEntry* entry, gpointer)
{
    const XrGConfLibrary* lib = gconf();
    const GConfValue* value = entry != nullptr && lib != nullptr ? lib->entry_get_value(entry) : nullptr;
    // The notification also comes when the cover is closed or the key is unset; only a boolean
    // that is true goes on to end the program.
    if (value == nullptr || value->type != GCONF_VALUE_BOOL || !lib->value_get_bool(value))
        return;
    // The note has a time limit, so the exit does not wait for the user to answer it.
    XrMaemoMapApp::show_note(nullptr, "r_str_mmc_unmount_warning", XrMaemoMapApp::closing_note_seconds);
    if (XrApplicationProvider* app = application_provider())
        app->exit(0);
    // Reached without an application provider, or if its exit comes back.
    std::exit(0);
}

// The notes open now.
std::vector<GtkWidget*> open_notes()
{
    std::vector<GtkWidget*> notes;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        // Notes are recognised by their widget name, since the dialog functions hand out no
        // pointer to the note they open.
        if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(l->data)), HILDON_NOTE_NAME) == 0)
            notes.push_back(GTK_WIDGET(l->data));
    }
    // Frees the list cells only; the windows stay GTK's, so the returned pointers hold no
    // references.
    g_list_free(all);
    return notes;
}

// A timed note: the notes that were open before it (they are not it).
struct XrTimedNote {
    // Used only for comparing addresses, never followed.
    std::vector<GtkWidget*> earlier;
    // Tells show_note that the timer's source has already ended and must not be removed again.
    bool timed_out = false;
};

// Answers the timed note when its time is up.
gboolean close_note(gpointer data)
{
    // The structure lives on the stack of show_note, which removes a timer that has not fired
    // before it returns.
    auto* timed = static_cast<XrTimedNote*>(data);
    timed->timed_out = true;
    for (GtkWidget* note : open_notes()) {
        if (std::find(timed->earlier.begin(), timed->earlier.end(), note) == timed->earlier.end() &&
            GTK_IS_DIALOG(note)) {
            // Answers the first note that was not there before, as if OK had been pressed, so the
            // waiting show_note can go on. Earlier notes stay open.
            gtk_dialog_response(GTK_DIALOG(note), GTK_RESPONSE_OK);
            break;
        }
    }
    return FALSE;
}

XrString text_of_key(const char* key)
{
    // A null key gives an empty text, so callers can pass on a title that is not there.
    XrString text;
    if (key != nullptr)
        XrUTF8::decode_utf8(reinterpret_cast<const BYTE*>(translate_key(key)), -1, text);
    return text;
}

// Tests of whole programs keep the start free of the maps window with
// KESTROVA_SKIP_START_MAPS_WINDOW=1.
bool start_maps_window_skipped()
{
    // Only the exact value 1 counts; the variable set to 0 or to a word leaves the maps window in
    // place.
    const char* skip = g_getenv("KESTROVA_SKIP_START_MAPS_WINDOW");
    return skip != nullptr && std::strcmp(skip, "1") == 0;
}

// The images every session draws, loaded once and kept (pinned): the scroll
// menu's buttons, canvas and highlights, the list icons and the POI strips.
void preload_shared_images()
{
    static bool done = false;
    if (done)
        return;
    // Set before the loading starts, so the work is done at most once in a process.
    done = true;
    auto pin = [](std::initializer_list<unsigned> ids) {
        for (unsigned id : ids) {
            XrBitmapLoader::set_pinned(id, true);
            // Loaded now; the pin keeps it when this reference goes.
            XrBitmap(id, false).load();
        }
    };
    pin({0x49A70007, 0x49A70008});
    XrNewScrollMenu::load_button_bitmaps();
    pin({0x49A70015, 0x49A7000C});
    XrNewScrollMenu::load_bitmaps();
    pin({0x49A70010, 0x49A7000F, 0x49A70011, 0x49A70012});
    pin({0x49A70069, 0x49A7006B});
}

} // namespace

namespace {

// The voice folder lookups and catalogue notes go through the application.
XrMaemoCatalogueHost g_catalogue_host;

} // namespace

// Takes the listener over only on success: with a null listener it returns false and adds nothing.
// Afterwards the caller's pointer is empty.
bool XrMaemoMapApp::add_plugin_command(const XrString& text, std::unique_ptr<XrMenuHandler>& listener)
{
    if (!listener)
        return false;
    auto item = std::make_unique<XrMenuCommandItem>();
    item->text = text;
    item->listener = std::move(listener);
    // The list holds pointers, so a command stays at its address when the list grows, and a
    // reference to it stays valid.
    plugin_commands.push_back(std::move(item));
    // Nothing more before the menu's first build, which takes them all.
    if (xr_main_menu() == nullptr)
        return true;
    // The first command ever added, if the menu already exists, rebuilds the whole menu. With one
    // command in the list before it, the new one is number two and is only appended.
    if (plugin_commands.size() == 1)
        xr_rebuild_menu(*this);
    else
        xr_append_plugin_command(*plugin_commands.back());
    return true;
}

XrMaemoMapApp::XrMaemoMapApp(osso_context_t* osso_context) : osso_context(osso_context)
{
    // These two registrations point into this program's state; the destructor sets both back to
    // null.
    xr_set_note_function(&XrMaemoMapApp::show_note_text);
    XrCatalogueHost::set_instance(&g_catalogue_host);
    // The route-search progress bar: its panel and icon strip, and the
    // strip's icons for the two states.
    if (XrRouteProgress* progress = get_route_progress()) {
        progress->add_bitmap_def(ROUTE_PROGRESS_PANEL, ROUTE_PROGRESS_ICONS);
        progress->set_icon_indices(13, 15, 16, 18, 19);
    }
}

XrMaemoMapApp::~XrMaemoMapApp()
{
    // The system object, the emission hook and the idle sources all hold this object's address, so
    // they are detached before anything they use is taken apart.
    if (XrSystem* system = get_system())
        system->remove_listener(this);
    cancel_java_start();
    if (font_warm_source != 0)
        g_source_remove(font_warm_source);
    XrCatalogueHost::set_instance(nullptr);
    xr_set_note_function(nullptr);
    destroy_providers();
    // Cleared only if it is still this object's source, so that one set by somebody else is left
    // alone.
    if (get_app_map_window_source() == &window_source)
        set_app_map_window_source(nullptr);
    // Only what idle_stage_1 registered from this object's own members is taken back. A facade
    // registered through register_dialog_facade leaves base_facade empty, and its entry is not
    // touched.
    if (fonts)
        XrSingleton::set_instance(XrString(L"XrFontRepository"), nullptr);
    if (base_facade)
        XrSingleton::set_instance(XrString(L"XrCorvanelDialogFacade"), nullptr);
    // The inactivity timer lives until the process ends.
    (void)inactivity_timer.release();
}

// Shows a note and returns when it has been answered, by the user or by close_note when the time
// is up. A timeout of 0 or less means no limit.
void XrMaemoMapApp::show_note(const char* title_key, const char* message_key, int timeout_seconds, int type,
                              const XrString& argument)
{
    const XrString title = text_of_key(title_key);
    XrString message = text_of_key(message_key);
    // Without an argument the message is not used as a format, so a percent sign in it stays as
    // written.
    if (!argument.is_empty()) {
        XrString with;
        with.format(message.length() + argument.length() + 1, message.c_str(), argument.c_str());
        message = with;
    }
    g_printerr("note %s%s%s: %s%s%s\n", title_key != nullptr ? title_key : "", title_key != nullptr ? " " : "",
               message_key != nullptr ? message_key : "", xr_utf8(title).c_str(), title_key != nullptr ? " / " : "",
               xr_utf8(message).c_str());
    XrTimedNote timed;
    // Must be taken before the new note opens: close_note finds the note by its absence from this
    // list.
    timed.earlier = open_notes();
    const guint timer =
        timeout_seconds > 0 ? g_timeout_add(static_cast<guint>(timeout_seconds) * 1000u, close_note, &timed) : 0;
    XrCommonDialogs::show_note(message, title_key != nullptr ? &title : nullptr, type, XrCommonDialogs::BUTTONS_OK,
                               nullptr);
    // A timer that fired has removed itself by returning FALSE; only one still pending is removed
    // here, before timed goes out of scope.
    if (timer != 0 && !timed.timed_out)
        g_source_remove(timer);
}

// A missing application or system object counts as offline, and so does every device mode but the
// normal one. The note appears only when the caller wants it.
bool is_device_online(XrNaviApp* app, bool show_note)
{
    XrSystem* system = app != nullptr ? app->get_system() : nullptr;
    const bool online = system != nullptr && system->get_device_mode() == XrSystem::device_mode_normal;
    if (!online && show_note)
        XrMaemoMapApp::show_note(nullptr, "r_str_device_offline");
    return online;
}

// The leading colons pick the free function; without them the name would find this member.
bool XrMaemoMapApp::is_device_online(bool ask) { return ::is_device_online(this, ask); }

void XrMaemoMapApp::show_recovery_note(const char* title_key, const char* message_key, const XrString& argument)
{
    show_note(title_key, message_key, closing_note_seconds, 0, argument);
}

// Installed by the constructor as the general note function. An empty title selects the plain
// message window, any other title the error window that shows it.
void XrMaemoMapApp::show_note_text(const XrString& title, const XrString& text)
{
    if (title.is_empty()) {
        g_printerr("note: %s\n", xr_utf8(text).c_str());
        XrCommonDialogs::show_msg(text);
        return;
    }
    g_printerr("note: %s / %s\n", xr_utf8(title).c_str(), xr_utf8(text).c_str());
    XrCommonDialogs::show_error_msg(title, text);
}

// Both sides are folded, so "--Wizard" and "--WIZARD" match "--wizard". A null argument matches
// nothing.
bool XrMaemoMapApp::is_option(const char* argument, const char* option)
{
    return argument != nullptr && folded_argument(argument) == folded_argument(option);
}

int XrMaemoMapApp::run(int argc, char** argv)
{
    bool no_splash = false;
    for (int i = 1; i < argc; ++i) {
        if (is_option(argv[i], "--wizard"))
            wizard_requested = true;
        else if (is_option(argv[i], "--no-splash"))
            no_splash = true;
    }
    GConfClient* client = gconf_client();
    // The picture needs show_splash set to 1, disable_splash not 1, and no "--no-splash". With
    // both keys unset they read 0 and 0, so it is not shown.
    show_splash = !no_splash && gconf_int(client, gconf_show_splash) == 1 && gconf_int(client, gconf_disable_splash) != 1;
    if (gconf_int(client, gconf_wizard_shown) == 0 || g_first_start)
        wizard_requested = true;
    // Marked as shown at once, whatever becomes of the window later: the next start reads 1 and
    // asks for it only on a first start or with "--wizard". Without GConf nothing is stored, and
    // every start asks.
    if (client != nullptr) {
        gconf()->client_set_int(client, gconf_wizard_shown, 1, nullptr);
        g_object_unref(client);
    }

    // In place before the window exists, so no size of this window can come before the hook.
    XrMapWindow::set_size_hook(xr_set_traffic_reference_size);
    map_window_owned = std::make_unique<XrMapWindow>(g_hildon_program, get_window_view(), &window_manager, nullptr);
    hildon_program_add_window(g_hildon_program, map_window_owned->get_window());
    set_app_map_window_source(&window_source);
    // The tablet's screen, also where no window manager makes it full screen.
    gtk_window_set_default_size(GTK_WINDOW(map_window_owned->get_window()), 800, 480);
    if (show_splash)
        map_window_owned->show_splash();
    // Queued rather than called, so that the first stage runs inside the main loop, where the
    // signals and timers it sets up are served.
    g_idle_add(idle_stage_1, this);
    gtk_main();
    // The context is released only after the main loop, whose callbacks use it, and then cleared
    // so that it cannot be released twice.
    if (osso_context != nullptr) {
        osso_deinitialize(osso_context);
        osso_context = nullptr;
    }
    // Nonzero when the demo drive's track could not be used; idle_stage_2 sets it before it quits
    // the main loop.
    return run_status;
}

// First idle step: connects the program to the platform and shows the map window. A callback that
// cannot be registered is only reported, and the start goes on.
gboolean XrMaemoMapApp::idle_stage_1(gpointer data)
{
    auto* app = static_cast<XrMaemoMapApp*>(data);
    XrLoopWork work("start-up", "stage 1");
    if (osso_application_set_top_cb(app->osso_context, on_top_request, nullptr) != OSSO_OK)
        g_print("Error setting top event callback");
    const osso_return_t rpc = osso_rpc_set_default_cb_f(app->osso_context, on_rpc_default, nullptr);
    if (rpc != OSSO_OK)
        g_print("Error setting default RPC callback (%d)\n", rpc);
    if (get_map_card_flag()) {
        if (GConfClient* client = gconf_client()) {
            GError* error = nullptr;
            // GConf reports changes only below a directory the client watches, so the directory is
            // added before the notification. If that fails, the notification is not tried. A
            // returned id of 0 means that it failed.
            gconf()->client_add_dir(client, gconf_af_dir, GCONF_CLIENT_PRELOAD_NONE, &error);
            if (error != nullptr) {
                g_print("Failed to register gconf dir notify");
                g_clear_error(&error);
            } else if (gconf()->client_notify_add(client, gconf_mmc_cover, on_mmc_cover_open, nullptr, nullptr, &error) ==
                       0) {
                g_print("Failed to register gconf notify");
                g_clear_error(&error);
            }
            // The client stays referenced while its notification is wanted.
        }
    }
    // Web pages of the menus open through the osso context.
    set_browser_context(app->osso_context);
    XrMaemoCommon::set_help_context(app->osso_context);
    g_signal_connect(G_OBJECT(g_hildon_program), "notify::is-topmost", G_CALLBACK(on_topmost_changed), nullptr);
    app->inactivity_timer = std::make_unique<XrMaemoInactivityTimer>(&app->event_loop, app->osso_context);

    app->fonts = std::make_unique<XrFontRepositoryMaemo>();
    app->fonts->initialize();
    // Registered by name so that code without a pointer to this object finds the fonts; the entry
    // does not own them.
    XrSingleton::set_instance(XrString(L"XrFontRepository"), app->fonts.get());
    // Busy indication shows as banners and message boxes on this platform.
    XrBusyDlg::set_factory(&XrBusyDlgMaemo::create);
    // When this hook is set, it supplies the dialogs instead of the built-in facade, and
    // base_facade stays empty.
    if (register_dialog_facade != nullptr) {
        register_dialog_facade();
    } else {
        auto facade = std::make_unique<XrMaemoMapDialogFacade>();
        facade->set_app(app);
        facade->set_osso_context(app->osso_context);
        app->base_facade = std::move(facade);
        XrSingleton::set_instance(XrString(L"XrCorvanelDialogFacade"), app->base_facade.get());
    }

    XrMapWindow* window = app->map_window_owned.get();
    app->set_map_window(window);
    app->install_alternate_drawer();
    GtkWidget* widget = GTK_WIDGET(window->get_window());
    g_signal_connect(widget, "delete_event", G_CALLBACK(on_delete_event), nullptr);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), nullptr);
    // Shown only after the handlers are connected, so the first focus-in and any close request
    // reach them.
    gtk_widget_show_all(widget);
    // With a start-up picture, stage 2 waits until the picture has been drawn, but for 3 seconds
    // at most. Without one it is queued at once.
    if (window->get_splash() != nullptr) {
        window->set_splash_drawn_callback(
            [](void* data) {
                g_printerr("start-up picture drawn\n");
                queue_stage_2(data);
            },
            app);
        app->stage_2_fallback_source = g_timeout_add(3000, stage_2_fallback, app);
    } else {
        queue_stage_2(app);
    }
    // FALSE ends the idle source; TRUE would run the stage again.
    return FALSE;
}

void XrMaemoMapApp::queue_stage_2(void* data)
{
    auto* app = static_cast<XrMaemoMapApp*>(data);
    // The picture was drawn in time, so the fallback goes; otherwise it would queue stage 2 a
    // second time.
    if (app->stage_2_fallback_source != 0) {
        g_source_remove(app->stage_2_fallback_source);
        app->stage_2_fallback_source = 0;
    }
    g_idle_add(idle_stage_2, app);
}

gboolean XrMaemoMapApp::stage_2_fallback(gpointer data)
{
    auto* app = static_cast<XrMaemoMapApp*>(data);
    // Set to 0 before queue_stage_2, which would otherwise remove the source that is running now.
    // Returning FALSE ends it.
    app->stage_2_fallback_source = 0;
    // Taken away so that a picture drawn late cannot queue stage 2 again.
    app->map_window_owned->set_splash_drawn_callback(nullptr, nullptr);
    queue_stage_2(app);
    return FALSE;
}

// Second idle step: constructs the application, then brings up the system events, the toolbar, the
// full screen and the Java start. A map that cannot be used ends the process here, with the status
// handle_corrupted_map returns.
gboolean XrMaemoMapApp::idle_stage_2(gpointer data)
{
    auto* app = static_cast<XrMaemoMapApp*>(data);
    XrLoopWork work("start-up", "stage 2");
    if (!app->construct()) {
        const int status = app->handle_corrupted_map();
        app->audio_player.set_event_loop(nullptr); // its thread ends before the exit
        std::exit(status);
    }
    // The first text and the first image drawn wait for the X server's
    // answers (its extensions, the shared-memory images): asked here, before
    // the first frame rather than inside it.
    if (GdkWindow* target = gtk_widget_get_window(app->map_window_owned->get_drawing_area())) {
        XrLoopWork work("start-up", "drawing set-up");
        // One pixel is enough, and nothing of it reaches the screen; the depth of -1 takes over
        // the window's own.
        GdkPixmap* pixmap = gdk_pixmap_new(target, 1, 1, -1);
        cairo_destroy(gdk_cairo_create(pixmap));
        GdkGC* gc = gdk_gc_new(pixmap);
        const guchar pixel[3] = {0, 0, 0};
        gdk_draw_rgb_image(pixmap, gc, 0, 0, 1, 1, GDK_RGB_DITHER_NONE, pixel, 3);
        g_object_unref(gc);
        g_object_unref(pixmap);
    }
    // A demo drive without a usable track has left the program without a position provider, so it
    // ends here and run returns 1.
    if (app->demo_car && app->demo_car->track_failed()) {
        app->run_status = 1;
        gtk_main_quit();
        return FALSE;
    }
    // The GPS state on screen from the start, before any producer reports.
    app->provider_state_changed();
    if (XrSystem* system = app->get_system()) {
        // Added before start, so that an event reported during the start already finds its
        // listener.
        system->add_listener(app);
        system->start(app->osso_context);
    }
    osso_hw_set_display_event_cb(app->osso_context, on_display_event, nullptr);
    preload_shared_images();
    XrMapWindow* window = app->map_window_owned.get();
    window->free_splash();
    // Called for its note alone; the result is not used, and the start goes on offline too.
    app->is_device_online(true);
    xr_build_toolbar(*app);
    window->set_fullscreen(true);
    // The full-screen layout at once, also where no window manager answers.
    window->update_layout();
    app->start_java_after_first_frame();
    if (XrMapProvider* maps = app->providers.maps) {
        if (maps->get_map_name() == XrString(L"Atlantis"))
            g_demo_map = true;
    }
    // The demo map, a first start or "--wizard": the maps window, once this
    // stage has ended (its modal run is not part of the start-up's work).
    if (g_demo_map || app->wizard_requested) {
        // The window named by its title, as a person reads it.
        XrString title;
        title.load_text(R_STR_MAPS_DLG_TITLE);
        if (start_maps_window_skipped()) {
            g_printerr("kestrova-navigator: maps window \"%s\" at start skipped\n", xr_utf8(title).c_str());
        } else {
            g_printerr("kestrova-navigator: maps window \"%s\" opens at start\n", xr_utf8(title).c_str());
            g_idle_add(idle_start_maps_window, app);
        }
    }
    return FALSE;
}

gboolean XrMaemoMapApp::idle_start_maps_window(gpointer data)
{
    static_cast<XrMaemoMapApp*>(data)->show_maps_window(false);
    return FALSE;
}

void XrMaemoMapApp::show_maps_window(bool voices)
{
    g_printerr("%s window shown\n", voices ? "voice sets" : "maps");
    // The window deletes itself when its run ends.
    (new XrMaemoMapsDlg(this, voices))->show();
    redraw_map_window();
}

namespace {

// The VM starts this long after the map's first exposure, or after
// start-up when the map is never exposed.
constexpr guint JAVA_START_AFTER_FRAME_MS = 1000;
constexpr guint JAVA_START_FALLBACK_S = 3;

guint expose_signal()
{
    return g_signal_lookup("expose-event", GTK_TYPE_WIDGET);
}

} // namespace

// Arms two ways to the same start. A first exposure after 0.5 s starts the VM at about 1.5 s; if
// the map is never exposed, the fallback starts it after about 3 s.
void XrMaemoMapApp::start_java_after_first_frame()
{
    // An emission hook on GtkWidget's signal is called for the exposures of all widgets, so
    // on_widget_exposed has to pick out the map's drawing area.
    java_expose_hook = g_signal_add_emission_hook(expose_signal(), 0, on_widget_exposed, this, nullptr);
    java_start_source = g_timeout_add_seconds(JAVA_START_FALLBACK_S, idle_start_java, this);
}

// Both ids end as 0, so a second call does nothing. The destructor relies on this when the VM has
// already started.
void XrMaemoMapApp::cancel_java_start()
{
    if (java_expose_hook != 0)
        g_signal_remove_emission_hook(expose_signal(), java_expose_hook);
    if (java_start_source != 0)
        g_source_remove(java_start_source);
    java_expose_hook = 0;
    java_start_source = 0;
}

gboolean XrMaemoMapApp::on_widget_exposed(GSignalInvocationHint*, guint count, const GValue* params, gpointer data)
{
    auto* app = static_cast<XrMaemoMapApp*>(data);
    XrMapWindow* window = app->map_window_owned.get();
    // The first signal parameter is the widget being exposed. TRUE keeps the hook waiting for the
    // map's drawing area.
    if (count < 1 || window == nullptr || g_value_get_object(&params[0]) != window->get_drawing_area())
        return TRUE;
    // The hook runs before the exposure is drawn: the VM starts a moment
    // after it, so that it does not compete with the first frames.
    app->java_expose_hook = 0;
    // Low priority lets drawing and input go first, and the test keeps a second warm-up from being
    // queued.
    if (app->font_warm_source == 0 && app->fonts)
        app->font_warm_source = g_idle_add_full(G_PRIORITY_LOW, idle_warm_fonts, app, nullptr);
    // The short delay replaces the fallback timer, so only one start is ever pending.
    if (app->java_start_source != 0)
        g_source_remove(app->java_start_source);
    app->java_start_source = g_timeout_add(JAVA_START_AFTER_FRAME_MS, idle_start_java, app);
    // FALSE removes the hook, which is why its id was cleared above: cancel_java_start must not
    // remove it again.
    return FALSE;
}

gboolean XrMaemoMapApp::idle_warm_fonts(gpointer data)
{
    auto* app = static_cast<XrMaemoMapApp*>(data);
    XrLoopWork work("idle", "font warm-up");
    // Does one piece of the work per call and asks to be called again while more is left, so the
    // main loop stays responsive between the pieces.
    if (app->fonts->warm_up_next())
        return TRUE;
    app->font_warm_source = 0;
    return FALSE;
}

gboolean XrMaemoMapApp::idle_start_java(gpointer data)
{
    auto* app = static_cast<XrMaemoMapApp*>(data);
    XrLoopWork work("start-up", "java start");
    // This source ends with the return below, so its id is cleared before cancel_java_start looks
    // at it. What is left to cancel is the exposure hook, still set when the fallback timer got
    // here first.
    app->java_start_source = 0;
    app->cancel_java_start();
    // The VM's end is set before it starts: an exit while a note of its
    // start stands (a damaged add-on's) ends it too.
    if (XrApplicationProvider* application = app->providers.application)
        application->add_exit_handler(&app->java_exit_handler);
    app->init_java();
    return FALSE;
}

bool XrMaemoMapApp::show_address_dialog(const XrString& title_key, int page, XrPoint& point, XrString& name,
                                        const XrPoint* centre)
{
    // looked up by name: the platform's dialogs, registered at start-up
    XrCorvanelDialogFacade* facade = XrCorvanelDialogFacade::get_instance();
    XrMapProvider* maps = providers.maps;
    // Leaves before traffic is switched off, so each pause below is matched by a resume.
    if (facade == nullptr)
        return false;
    bool ok = false;
    // Traffic rests while the user looks for a place.
    set_traffic_active(false);
    XrAddressChoice choice;
    // Pages 1 and 2 become the facade's types 0 and 1, and any other page becomes type 2.
    facade->show_address_dlg(title_key, static_cast<XrCorvanelDialogFacade::AddressDlgType>(page == 1 ? 0 : page == 2 ? 1 : 2),
                             &event_loop, maps != nullptr ? maps->get_projection() : nullptr, ok, point, name, centre,
                             &choice);
    // Taken over after a cancel too: the choice is new for each call, so the kind and id of an
    // earlier place do not linger.
    chosen_place_kind = choice.kind;
    chosen_place_id = choice.id;
    set_traffic_active(true);
    return ok;
}

// Only a yes to a query gives true; a plain note returns false. The note shows no title.
bool XrMaemoMapApp::show_route_query(const char* title_key, const char* text_key, bool ask)
{
    const XrString title = text_of_key(title_key);
    const XrString text = text_of_key(text_key);
    g_printerr("%s %s: %s\n", ask ? "query" : "note", text_key != nullptr ? text_key : "", xr_utf8(text).c_str());
    if (ask) {
        const bool yes = XrCommonDialogs::show_query_msg(title, text);
        g_printerr("query %s: %s\n", text_key != nullptr ? text_key : "", yes ? "yes" : "no");
        return yes;
    }
    XrCommonDialogs::show_msg(text);
    return false;
}

bool XrMaemoMapApp::ask_text(const char* title_key, const char* prompt_key, int max_length, XrString& text)
{
    g_printerr("input %s\n", title_key != nullptr ? title_key : "");
    // The caller's text is handed on by reference, so the result must be checked before the text
    // is used.
    const bool ok = XrCommonDialogs::show_input_dlg(text_of_key(title_key), text_of_key(prompt_key), text, max_length,
                                                    false, nullptr);
    g_printerr("input %s: %s\n", title_key != nullptr ? title_key : "", ok ? "confirmed" : "cancelled");
    return ok;
}

void XrMaemoMapApp::show_route_status(int status)
{
    // Only states 2 and 3 have a message for the driver; all others are ignored. The key serves
    // the log line, while the event itself gets the number.
    if (status != 2 && status != 3)
        return;
    const char* key = status == 2 ? "r_str_drive_to_road" : "r_str_gps_not_yet_active";
    g_printerr("map message: %s\n", translate_key(key));
    show_route_event(status);
}

void XrMaemoMapApp::show_help()
{
    show_banner(text_of_key("r_str_help_not_available"));
}

void XrMaemoMapApp::show_banner(const XrString& text)
{
    const std::string utf8 = xr_utf8(text);
    g_printerr("banner: %s\n", utf8.c_str());
    // Without a map window the text goes to the log only.
    if (XrMapWindow* window = get_map_window())
        hildon_banner_show_information(GTK_WIDGET(window->get_window()), nullptr, utf8.c_str());
}

void XrMaemoMapApp::request_service_update(int service_type)
{
    // This object is handed over as the listener, so the outcome comes back through
    // service_result. Without a service aggregate the request is dropped silently.
    if (XrServiceAggregate* services = get_service_aggregate())
        services->call_service(service_type, nullptr, nullptr, this);
}

void XrMaemoMapApp::service_result(int result, const TCHAR* text)
{
    // Failure and cancelling get their own stock icons. Any other result passes null, which leaves
    // the banner its default icon.
    const char* icon = result == XrServiceListener::FAILED      ? "gtk-stop"
                       : result == XrServiceListener::CANCELLED ? "gtk-cancel"
                                                                : nullptr;
    std::string utf8;
    if (text != nullptr) {
        XrByteArray bytes;
        XrUTF8::encode_utf8(text, -1, bytes);
        // Stops at the first zero byte, so a terminator among the encoded bytes does not become
        // part of the text.
        for (int i = 0; i < bytes.get_num_items() && *bytes.get_item_ptr(i) != 0; ++i)
            utf8 += static_cast<char>(*bytes.get_item_ptr(i));
    }
    g_printerr("banner service result %d%s%s: %s\n", result, icon != nullptr ? " " : "", icon != nullptr ? icon : "",
               utf8.c_str());
    if (XrMapWindow* window = get_map_window())
        hildon_banner_show_information(GTK_WIDGET(window->get_window()), icon, utf8.c_str());
    redraw_map_window();
}

void XrMaemoMapApp::provider_position_changed(bool* redrawn)
{
    // The demo drive is told on both sides of the base class's work: before it that a fix is
    // coming, after it that the fix was handled and whether a route preview is running.
    if (demo_car)
        demo_car->fix_coming();
    XrNaviApp::provider_position_changed(redrawn);
    if (!demo_car)
        return;
    demo_car->fix_told(is_route_preview_running());
    XrPositionProvider* position = providers.position;
    XrMapProvider* maps = providers.maps;
    // The demo's destination is asked for only when the map is ready and there is a fix, so the
    // route search has a start to work from.
    if (!map_ready || position == nullptr || maps == nullptr || !position->get_position_info().has_fix())
        return;
    // From the current position: the search matches it with the heading.
    XrPoint destination;
    if (demo_car->take_destination(maps->get_projection(), destination))
        app_navigate_to(nullptr, &destination, XrString(L""));
}

void XrMaemoMapApp::route_changed()
{
    // A route begun or ended: the view takes the orientation stored for
    // the mode now, and the menu item shows it.
    xr_apply_stored_north(*this);
    XrNaviApp::route_changed();
    XrRouteProvider* route = providers.route;
    // Auto-scaling becomes allowed with a route; nothing here takes it back when the route ends.
    if (route != nullptr && route->has_route())
        auto_scale_allowed = true;
    // The demo car is given the route layer, projection and road geometry anew at each change, so
    // that it drives the route now in force.
    if (XrMapProvider* maps = providers.maps; demo_car && maps != nullptr)
        demo_car->follow_route_in_force(get_route_layer(), maps->get_projection(), maps->get_road_geometry());
}

void XrMaemoMapApp::calculation_started()
{
    XrNaviApp::calculation_started();
    if (demo_car)
        demo_car->calculation_started();
}

void XrMaemoMapApp::rerouting_started()
{
    XrNaviApp::rerouting_started();
    // Without a demo drive the count is -1, which selects the shorter message. A count of 0 is
    // valid and is printed.
    const int fixes = demo_car ? demo_car->fixes_since_leaving() : -1;
    // The time on the monotonic clock, in milliseconds as the sound
    // daemon's capture log gives them, orders the prompts around the search.
    if (fixes >= 0)
        g_printerr("kestrova-navigator: a new route is searched %d fixes after the drive left the route, at %lld ms\n",
                   fixes, static_cast<long long>(g_get_monotonic_time() / 1000));
    else
        g_printerr("kestrova-navigator: a new route is searched\n");
}

void XrMaemoMapApp::set_locale(const XrString& name, bool no_refresh)
{
    std::string locale;
    for (int i = 0; i < name.length(); ++i)
        locale.push_back(static_cast<char>(name.c_str()[i]));
    // For "de_DE" this tries "de_DE" and then "de_DE.utf8". Only if both are refused is the
    // fallback set, and its name is stored as the user's locale.
    if (std::setlocale(LC_ALL, locale.c_str()) == nullptr && std::setlocale(LC_ALL, (locale + ".utf8").c_str()) == nullptr) {
        if (const char* system = std::setlocale(LC_ALL, "")) {
            if (XrAppSettingsProvider* settings = providers.settings)
                settings->set_user_locale(XrString(system));
        }
    }
    // The menu's labels in the new language.
    if (!no_refresh) {
        // The menu is built first, because on_view_changed then brings its items up to date.
        xr_build_menu(*this);
        on_view_changed();
    }
}

void XrMaemoMapApp::show_location_details(const XrPoint& point, const XrString& details)
{
    XrMapProvider* maps = providers.maps;
    // A map point turns into latitude and longitude only through the projection, so without one no
    // window opens.
    if (maps == nullptr || maps->get_projection() == nullptr)
        return;
    XrMaemoLocDetailDlg::run(XrCoordinate(point, maps->get_projection()), details);
}

void XrMaemoMapApp::create_position_provider()
{
    // Registering moves the ownership away; the plain pointer allows the provider to be used
    // afterwards.
    auto owned = std::make_unique<XrPositionProviderImplMaemo>();
    XrPositionProviderImplMaemo* provider = owned.get();
    demo_car = XrDemoCar::from_environment(&event_loop);
    // Leaves without registering a provider; idle_stage_2 sees the same failure and ends the
    // program.
    if (demo_car && demo_car->track_failed())
        return;
    // The demo drive replaces the receivers.
    if (XrTrackPositionProducer* track = demo_car ? demo_car->hand_over_producer() : nullptr) {
        // The track is the only producer in a demo drive. The provider is initialized, registered
        // and only then connected, so whatever connecting reports finds it registered.
        provider->add_producer(track, XrString(L"Track"));
        provider->initialize();
        register_position_provider(std::move(owned));
        provider->connect();
        return;
    }
    provider->create_producers(&fsm, &event_loop, false);
    register_position_provider(std::move(owned));
}

void XrMaemoMapApp::exit_application()
{
    if (XrApplicationProvider* app = application_provider())
        app->exit(0);
    else
        std::exit(0);
}

// Called at each view change. It pauses an unused board GPS, and otherwise passes the update to
// the inactivity timer so that the display stays lit.
void XrMaemoMapApp::on_status_update()
{
    XrPositionProvider* position = providers.position;
    // Stopping the GPS refreshes the view, which comes back here.
    if (position == nullptr || in_status_update)
        return;
    // Resets the flag on every way out of the method, including the early returns.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(in_status_update);
    if (position->get_position_info().has_fix()) {
        const unsigned idle = get_idle_seconds();
        XrAppSettingsProvider* settings = providers.settings;
        const XrString name = settings != nullptr ? settings->get_gps_name() : XrString(L"");
        // The name must start with "Board " and go on after it: "Board X" has 7 characters and
        // passes, "Board " alone has 6 and does not. Other receivers are not paused.
        if (idle >= static_cast<unsigned>(stalled_long_time) && name.length() > 6 &&
            std::wstring(name.c_str()).rfind(L"Board ", 0) == 0) {
            // Set before the GPS stops, so that code run by gps_off already sees the pause.
            // resume_gps undoes it.
            gps_paused = true;
            gps_off();
            return;
        }
        // With a fix but no use for 180 seconds or more, the timer gets no update, so the display
        // may go dark. At 179 seconds it is still kept lit. Without a fix the idle time is not
        // looked at.
        if (idle > 179)
            return;
    }
    // The program is topmost while one of its windows is active
    // ("is-topmost" of the program, which on_topmost_changed follows).
    const bool topmost = g_hildon_program != nullptr && hildon_program_get_is_topmost(g_hildon_program);
    // While the GPS is paused or another program is in front, the display is left to its own
    // blanking.
    if (topmost && !gps_paused && inactivity_timer)
        inactivity_timer->on_update();
}

void XrMaemoMapApp::resume_gps()
{
    // Undoes only the pause made by on_status_update; a GPS that was switched off in another way
    // stays off.
    if (!gps_paused)
        return;
    gps_paused = false;
    if (XrPositionProvider* position = providers.position)
        position->check_connection();
}

gboolean XrMaemoMapApp::on_delete_event(GtkWidget*, GdkEvent*, gpointer)
{
    if (XrApplicationProvider* app = application_provider())
        app->exit(0);
    else
        std::exit(0);
    // TRUE keeps GTK from destroying the window itself if the exit comes back.
    return TRUE;
}

gboolean XrMaemoMapApp::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer)
{
    if (g_focus_timeout != 0)
        g_source_remove(g_focus_timeout);
    // The GPS resumes only after 5 seconds of focus: gained at 0 s and lost at 3 s, nothing
    // happens. A new focus-in starts the wait again.
    g_focus_timeout = g_timeout_add(5000, on_focus_timeout, nullptr);
    return FALSE;
}

gboolean XrMaemoMapApp::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer)
{
    if (g_focus_timeout != 0)
        g_source_remove(g_focus_timeout);
    g_focus_timeout = 0;
    return FALSE;
}

gboolean XrMaemoMapApp::on_focus_timeout(gpointer)
{
    // The source ends with this call, so the focus handlers must not find its id any more.
    g_focus_timeout = 0;
    if (g_app != nullptr)
        g_app->resume_gps();
    return FALSE;
}

void XrMaemoMapApp::on_topmost_changed(GObject*, GParamSpec*, gpointer)
{
    // The signal comes for both directions of the change, so the property is read again. Coming to
    // the front resumes the GPS at once, without the wait that a focus-in has.
    if (g_app != nullptr && g_hildon_program != nullptr && hildon_program_get_is_topmost(g_hildon_program))
        g_app->resume_gps();
}

void XrMaemoMapApp::on_top_request(const gchar*, gpointer) {}

// Whatever the call asks for, the map window is brought to the front, so starting the program
// again shows the running one.
gint XrMaemoMapApp::on_rpc_default(const gchar*, const gchar*, GArray*, gpointer, osso_rpc_t* retval)
{
    if (g_app != nullptr && g_app->get_map_window() != nullptr)
        gtk_window_present(GTK_WINDOW(g_app->get_map_window()->get_window()));
    // The invalid type tells the caller that there is no return value.
    if (retval != nullptr)
        retval->type = DBUS_TYPE_INVALID;
    return OSSO_OK;
}

void XrMaemoMapApp::on_display_event(osso_display_state_t state, gpointer)
{
    if (state == OSSO_DISPLAY_ON) {
        // Only the first "on" after an "off", or after the start, counts as activity. Other
        // display states leave the flag as it is.
        if (!g_display_on_seen && g_app != nullptr)
            g_app->reset_activity_time();
        g_display_on_seen = true;
    } else if (state == OSSO_DISPLAY_OFF) {
        g_display_on_seen = false;
    }
}

// ---- map-window input

int XrMaemoMapApp::adjust_key_code(int& code)
{
    // With an active route, Right becomes F7 and Left becomes F8, changed in the caller's
    // variable; without one they stay as they are. The return value is separate: 6 for Escape, 0
    // for any other key.
    XrRouteLayer* layer = providers.maps != nullptr ? get_route_layer() : nullptr;
    if ((code == XrMapWindow::KeyLeft || code == XrMapWindow::KeyRight) && layer != nullptr &&
        layer->get_active_route() != nullptr)
        code = code == XrMapWindow::KeyRight ? XrMapWindow::KeyF7 : XrMapWindow::KeyF8;
    return code == XrMapWindow::KeyEscape ? 6 : 0;
}

void XrMaemoMapApp::on_map_ready()
{
    // The menu must exist before on_view_changed updates its items.
    xr_build_menu(*this);
    audio_player.set_muted(false);
    on_view_changed();
}

void XrMaemoMapApp::on_view_changed()
{
    // May pause the GPS, so it runs before the menu items are updated.
    on_status_update();
    update_menu_items();
}

void XrMaemoMapApp::update_menu_items()
{
    xr_update_3d_item(*this);
    xr_update_route_items(*this);
}

void XrMaemoMapApp::toggle_north(bool redraw) { xr_toggle_north(*this, redraw); }

void XrMaemoMapApp::show_gps_status()
{
    // looked up by name: the platform's dialogs, registered at start-up
    if (XrCorvanelDialogFacade* facade = XrCorvanelDialogFacade::get_instance())
        facade->show_gps_dlg(*this);
}

void XrMaemoMapApp::show_poi_categories() { xr_show_poi_categories(*this); }

void XrMaemoMapApp::show_favourites_list() { xr_show_favourites_list(*this); }
