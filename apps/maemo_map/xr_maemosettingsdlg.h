// The settings window of the tablet: a notebook with the navigation, POI,
// traffic and language pages. It edits a copy of the stored values and, on
// OK, writes back only what the user changed (a stored value the window
// cannot show stays as it is), saves both settings files, tells their
// listeners (the traffic service refreshes) and lets the running program act
// on the change (map theme, voice set and volume, units, route options).
// Cancel changes nothing, except the POI rows: an alert distance chosen in
// a row's list applies the POI page's rows at once.
//
// Also the developer extras' debug settings window for the heading filter.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "common/container/xr_array.h"
#include "common/container/xr_string.h"
#include "common/corvanel_core/interfaces/xr_appsettingstable.h"

class XrAppSettingsProvider;
class XrMapSettingsProvider;
class XrPoiSettings;

// Every value the settings window shows, as the providers hold it: the
// application settings by row of the settings table, the unit system of the
// map settings and the POI classes.
struct XrSettingsValues {
    struct Poi {
        int class_id = 0;
        bool visible = false;
        int alert_metres = 0;
    };

    XrSettingValue app[xr_app_setting_count];
    int units = 0; // unit system of the map settings: 0 metric, 1 yards, 2 feet
    std::vector<Poi> pois; // in the caller's class order

    bool flag(XrAppSettingId id) const { return app[id.row].number != 0; }
    int number(XrAppSettingId id) const { return app[id.row].number; }
    const XrString& text(XrAppSettingId id) const { return app[id.row].text; }
    void set(XrAppSettingId id, int value) { app[id.row].number = value; }
    void set(XrAppSettingId id, const XrString& value) { app[id.row].text = value; }

    // What write_changes wrote: ChangedApp with the effects of the rows
    // written (XrSettingEffect), the units, the POI classes.
    enum Change : unsigned {
        ChangedApp = 1u << 0,      // a value of the application settings
        ChangedUnits = 1u << 1,    // the unit system (map settings)
        ChangedPois = 1u << 2,     // a POI class's visibility or alert distance
        ChangedTheme = XrEffectTheme,
        ChangedVolume = XrEffectVolume,
        ChangedVoice = XrEffectVoice,
        ChangedRouting = XrEffectRouting, // toll roads, ferries or traffic routing
        ChangedLanguage = XrEffectLanguage,
    };

    // The unit system for a row of the units choice (0 metric, 1 imperial):
    // imperial keeps a stored imperial system (yards or feet); a switch from
    // metric takes feet and miles.
    static int units_for_row(int row, int stored_units);

    void read(XrAppSettingsProvider& app, XrMapSettingsProvider* map, const XrArray<XrPoiSettings*>* classes);
    // Writes each value that differs from `before` (values read when the
    // window opened) through the providers' setters; the rest is left as
    // stored. With a page (the page box of the settings table, such as
    // "navigation_options") only that page's values: the application
    // settings shown on it and, on the navigation page, the units; the POI
    // classes whenever they are given. Returns the Change flags.
    unsigned write_changes(const XrSettingsValues& before, XrAppSettingsProvider& app, XrMapSettingsProvider* map,
                           XrArray<XrPoiSettings*>* classes, const char* page = nullptr) const;
};

// The control of a settings table row in the settings window: the design's
// widget of that name or, for a toggle or combo box the design lacks, one
// made and kept on the window under the name (the window packs it under its
// caption). Another kind of control must be in the design.
GtkWidget* xr_settings_control(GtkWidget* window, const XrSettingWidget& w);

class XrMaemoSettingsDlg {
public:
    // Alert distance choices in metres; row 0 is "none".
    static constexpr int proximity_metres[5] = {0, 100, 250, 500, 1000};

    // page: the notebook page shown first (1 shows the POI page alone);
    // voices: the installed voice set names; classes: the POI classes.
    XrMaemoSettingsDlg(int page, const XrArray<XrString>* voices, XrArray<XrPoiSettings*>* classes);
    ~XrMaemoSettingsDlg();
    XrMaemoSettingsDlg(const XrMaemoSettingsDlg&) = delete;
    XrMaemoSettingsDlg& operator=(const XrMaemoSettingsDlg&) = delete;

    // Builds, fills and runs the window modally; true when closed with OK
    // (the values are then written, saved and applied).
    bool run();

    // The window while run() runs (null otherwise).
    static GtkWidget* current() { return current_dialog; }

private:
    void pack_captions();
    // The fixed texts, the choices of every combo box and the voice names.
    void fill_combo_choices();
    // The POI list's columns.
    void prepare_poi_page();
    // Each page's controls show the stored values.
    void fill_navigation_page();
    void fill_poi_page();
    void fill_traffic_page();
    void fill_language_page();
    // Shows the stored value of each table row on the page box.
    void fill_page(const char* page);
    XrSettingsValues collect() const;
    // Each writes its page's values that the person changed (Change flags).
    unsigned save_navigation_page_values(const XrSettingsValues& now);
    unsigned save_poi_page_values(const XrSettingsValues& now);
    unsigned save_traffic_page_values(const XrSettingsValues& now);
    // Also, whatever changed: the language is switched to (its voice set
    // looked for, the units made metric where it has no unit switch).
    unsigned save_language_page_values(const XrSettingsValues& now);
    // The four pages in order; the Change flags of all.
    unsigned save_all_values();
    // Carries out the changes; on OK (accepted) both settings files are
    // saved and their listeners told, whatever changed.
    void apply(unsigned changes, const XrSettingsValues& now, bool accepted);
    // An alert distance chosen in the POI list applies the POI rows at once
    // (not once the window's run has ended).
    void save_poi_rows_now();
    static void on_poi_toggled(GtkCellRendererToggle* renderer, gchar* path, gpointer data);
    // The alert distance combo: the row's path kept as "path" while it is
    // edited, the row last chosen in its list as "current-value"; the choice
    // is written and applied when the list closes, taken (edited) or not
    // (editing canceled).
    static void on_poi_editing_started(GtkCellRenderer* renderer, GtkCellEditable* editable, gchar* path,
                                       gpointer data);
    static void on_poi_changed(GtkCellRendererCombo* renderer, gchar* path, GtkTreeIter* row, gpointer data);
    static void on_poi_edited(GtkCellRendererText* renderer, gchar* path, gchar* text, gpointer data);
    static void on_poi_editing_canceled(GtkCellRenderer* renderer, gpointer data);

    int initial_page;
    GtkWidget* dialog = nullptr;
    XrAppSettingsProvider* app_settings;
    XrMapSettingsProvider* map_settings;
    const XrArray<XrString>* voices;
    XrArray<XrPoiSettings*>* classes;
    bool units_shown = false;
    bool save_poi_edits_at_once = true; // cleared once the window's run ended
    GtkListStore* poi_store = nullptr;
    GtkListStore* distance_store = nullptr;
    XrSettingsValues stored;
    static GtkWidget* current_dialog;
};

// The developer extras' heading filter settings, as the window edits them.
struct XrHeadingFilterSettings {
    double speed_limit = 1.5433;
    int samples = 3;
    bool median = true;
    double uncertainty_scale = 0.75;
};

// Runs the debug settings window over the values; true (values updated)
// on OK, false (values untouched) otherwise.
bool xr_run_debug_settings(XrHeadingFilterSettings& values);
