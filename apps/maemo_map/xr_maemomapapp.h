// XrMaemoMapApp: the tablet's application object. It owns the osso context,
// creates the map window, runs the GTK main loop, finishes start-up in two
// idle stages (the second builds the providers), connects the platform's
// callbacks and keeps the display lit while the car moves.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/maemo_map/xr_maemoinactivitytimer.h"
#include "apps/maemo_map/xr_mainmenu.h"
#include "apps/maemo_map/xr_democar.h"
#include "apps/services/xr_service.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/os/xr_system.h"
#include "common/ui/dialog/xr_dialogmanager.h"
#include "platform/hildon/hildon.h"
#include "platform/osso/libosso.h"

class XrCorvanelDialogFacade;
class XrFontRepositoryMaemo;
class XrMapWindow;

class XrMaemoMapApp : public XrNaviApp, public XrServiceListener, public XrSystemObserver {
public:
    explicit XrMaemoMapApp(osso_context_t* osso_context);
    ~XrMaemoMapApp() override;

    // The interactive run; returns when the main loop has ended: 0, or 1
    // when the start failed (a drive track that cannot be used).
    int run(int argc, char** argv);

    // Registers the tablet's dialog facade as "XrCorvanelDialogFacade"
    // (installed by the dialog toolkit). Without one the tablet facade is
    // registered: it opens the list dialog and logs every other request.
    static inline void (*register_dialog_facade)() = nullptr;
    // How long a note stays up when the program ends behind it.
    static constexpr int closing_note_seconds = 10;
    // Bitmap ids of the route progress bar's panel and its icon strip.
    static constexpr int ROUTE_PROGRESS_PANEL = 0x49A7000B;
    static constexpr int ROUTE_PROGRESS_ICONS = 0x49A70088;
    // Shows the texts of two message keys (title_key may be null) in a modal
    // note on screen and waits until it is answered or, with timeout_seconds
    // above 0, that time has passed. Logged on standard error with the keys
    // and the texts. type: XrCommonDialogs::NoteType. A message with "%s"
    // takes argument there.
    static void show_note(const char* title_key, const char* message_key, int timeout_seconds = 0, int type = 0,
                          const XrString& argument = XrString());
    // The providers' notes (xr_show_note): a modal note with the text, an
    // error note under the title when one is given; logged.
    static void show_note_text(const XrString& title, const XrString& text);

    // XrNaviApp
    void create_position_provider() override;
    void on_status_update() override;
    void exit_application() override;
    // The recovery's notes close themselves after closing_note_seconds.
    void show_recovery_note(const char* title_key, const char* message_key, const XrString& argument) override;
    XrMapWindow* get_map_window() override { return map_window_owned.get(); }
    // Through the dialog facade.
    bool show_address_dialog(const XrString& title_key, int page, XrPoint& point, XrString& name,
                             const XrPoint* centre) override;
    // A Yes/No query with the texts (ask), else a note with the text alone;
    // logged. True for Yes.
    bool show_route_query(const char* title_key, const char* text_key, bool ask) override;
    // The text input dialog (title and caption are message keys); logged.
    bool ask_text(const char* title_key, const char* prompt_key, int max_length, XrString& text) override;
    // Status 2 ("drive to a road") and 3 ("GPS not active yet"): a banner
    // with the text over the map window for a few seconds; logged.
    void show_route_status(int status) override;
    // No help pages on this device: a banner over the map window says so.
    void show_help() override;
    void show_banner(const XrString& text) override;
    // With KESTROVA_DRIVE_DESTINATION ("latitude,longitude") the first fix
    // starts navigation to that place.
    void provider_position_changed(bool* redrawn) override;
    // The view takes the orientation stored for the mode now (with or
    // without a route); with a route it scales with the speed again. A
    // drive's car then follows the route in force.
    void route_changed() override;
    // Says on the standard error that a new route is searched (with a drive
    // track that left its route: how many fixes after it did).
    void rerouting_started() override;
    // With a drive track: says on the standard error that a route search
    // begins (planned or new).
    void calculation_started() override;
    // setlocale with the name, then with ".utf8" appended; when both fail
    // the system's locale, stored as the user's language. Unless no_refresh
    // the menu is built anew in it.
    void set_locale(const XrString& name, bool no_refresh) override;
    // Through the dialog facade.
    void show_location_details(const XrPoint& point, const XrString& details) override;
    // Map-window input: while a route is shown, left zooms out and right
    // zooms in; back answers mode 6, everything else mode 0.
    int adjust_key_code(int& code) override;
    // The map opened: the common menu is built anew, sound on.
    void on_map_ready() override;
    // The status and the menu items follow the view.
    void on_view_changed() override;
    // Asks the online service of that type for new data; its result comes
    // back as a banner (service_result).
    void request_service_update(int service_type) override;
    // XrSystemObserver: system events are not acted on here.
    void system_event(int) override {}
    // The maps window (maps or voice sets), modal; the map window is
    // redrawn after it.
    void show_maps_window(bool voices);
    // XrServiceListener: a banner over the map window with the text, the
    // stop icon for a failure and the cancel icon for a cancelled request;
    // logged. The map is redrawn.
    void service_result(int result, const TCHAR* text) override;
    // The menu's 3D item and route items follow the state (xr_mainmenu.cpp).
    virtual void update_menu_items();
    // A command of the menu's "Plugins" submenu (an add-on's), kept for
    // every build of the menu: the first one rebuilds the menu built
    // already, later ones join its submenu.
    bool add_plugin_command(const XrString& text, std::unique_ptr<XrMenuHandler>& listener) override;
    const std::vector<std::unique_ptr<XrMenuCommandItem>>& get_plugin_commands() const { return plugin_commands; }
    // The menu's hooks: north toggle, GPS status and POI categories.
    void toggle_north(bool redraw) override;
    void show_gps_status() override;
    void show_poi_categories() override;
    void show_favourites_list() override;
    // The developer extras' heading filter window (xr_maemosettingsdlg.cpp).
    void show_debug_settings();
    // The online check: whether the device state of "XrSystem" is online
    // (2); when it is not and ask is set, the note "r_str_device_offline".
    bool is_device_online(bool ask);
    // Whether a command-line argument names the option ("--wizard"),
    // compared with accents and case folded: "--WIZARD" counts.
    static bool is_option(const char* argument, const char* option);

    // Whether the built-in GPS was stopped for a long time without activity.
    bool is_gps_paused() const { return gps_paused; }
    bool is_wizard_requested() const { return wizard_requested; }
    XrMaemoInactivityTimer* get_inactivity_timer() const { return inactivity_timer.get(); }
    osso_context_t* get_osso_context() const { return osso_context; }

    // Platform callbacks (static: they reach the object through g_app).
    static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer data);
    static gboolean on_focus_in(GtkWidget* widget, GdkEventFocus* event, gpointer data);
    static gboolean on_focus_out(GtkWidget* widget, GdkEventFocus* event, gpointer data);
    static gboolean on_focus_timeout(gpointer data);
    // "notify::is-topmost" of the program: the GPS resumes when the program
    // comes to the top.
    static void on_topmost_changed(GObject* program, GParamSpec* property, gpointer data);
    static void on_top_request(const gchar* arguments, gpointer data);
    static gint on_rpc_default(const gchar* interface, const gchar* method, GArray* arguments, gpointer data,
                               osso_rpc_t* retval);
    static void on_display_event(osso_display_state_t state, gpointer data);

private:
    std::vector<std::unique_ptr<XrMenuCommandItem>> plugin_commands;
    // Ends the add-ons' time slices when the application exits.
    struct JavaExitHandler : XrExitHandler {
        explicit JavaExitHandler(XrMaemoMapApp* app) : app(app) {}
        void handle_exit() override { app->shutdown_java(); }
        XrMaemoMapApp* app;
    };
    JavaExitHandler java_exit_handler{this};
    static gboolean idle_stage_1(gpointer data);
    static gboolean idle_stage_2(gpointer data);
    // With the start-up picture, the second stage (which opens the map and
    // frees the picture) is queued once the picture is on the screen, or
    // after a while for a window that is never drawn (whichever comes first
    // cancels the other).
    static void queue_stage_2(void* data);
    static gboolean stage_2_fallback(gpointer data);
    guint stage_2_fallback_source = 0;
    static gboolean idle_start_maps_window(gpointer data);
    // The VM is not needed for the map's first frame: it starts a moment
    // after the map's drawing area is first exposed (or after a while
    // without that).
    void start_java_after_first_frame();
    void cancel_java_start();
    static gboolean on_widget_exposed(GSignalInvocationHint* hint, guint count, const GValue* params, gpointer data);
    static gboolean idle_start_java(gpointer data);
    // Loads one font a call in the loop's quiet moments after the first frame.
    static gboolean idle_warm_fonts(gpointer data);
    guint font_warm_source = 0;
    gulong java_expose_hook = 0;
    guint java_start_source = 0;
    void resume_gps();

    osso_context_t* osso_context;

protected:
    // Made in idle stage 1 (a test makes its own).
    std::unique_ptr<XrMaemoInactivityTimer> inactivity_timer;

private:
    bool in_status_update = false;
    std::unique_ptr<XrFontRepositoryMaemo> fonts;
    std::unique_ptr<XrCorvanelDialogFacade> base_facade;
    std::unique_ptr<XrMapWindow> map_window_owned;
    // What the drawing layer reaches of the map window (its DC and widget).
    XrMapWindowSource window_source;
    bool wizard_requested = false;
    bool gps_paused = false;
    bool show_splash = false;
    int run_status = 0; // what run returns
    // The demo or test drive the environment asks for (KESTROVA_DRIVE_*),
    // made with the position provider; null without one.
    std::unique_ptr<XrDemoCar> demo_car;
};

// The online check of the dialogs (the application is not used).
bool is_device_online(XrNaviApp* app, bool show_note);

// Process-wide state of start-up.
extern HildonProgram* g_hildon_program;
extern XrMaemoMapApp* g_app;
extern bool g_first_start;
extern bool g_developer_mode;
extern bool g_demo_map;
