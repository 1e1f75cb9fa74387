/*
 * Runs the modal settings window and a small dialog for the heading filter's values. The settings
 * are read once into a snapshot, the widgets are filled from it, and on OK the widgets are
 * collected into a second set of values whose differences from the snapshot are written page by
 * page. The differences come back as a mask of change bits, from which a last step decides what to
 * save and which parts of the program to refresh. POI rows can also be written while the window is
 * still open, so their part of the snapshot moves forward then. The program's settings are
 * described by a shared table of rows, while the unit system and the POI classes are handled
 * beside it with code of their own.
 */
#include "apps/maemo_map/xr_maemosettingsdlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "apps/maemo_map/xr_languagetable.h"
#include "apps/maemo_map/xr_maemomapapp.h"
#include "apps/maemo_map/xr_maemomapsdlg.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_poiprovider.h"
#include "common/corvanel_core/interfaces/xr_routeprovider.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_text.h"
#include "common/types/xr_distance.h"
#include "common/ui/dialog/xr_builders.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "platform/hildon/hildon.h"
#include "common/corvanel_core/interfaces/xr_globalbusydialog.h"
#include "common/gdi/xr_gdi.h"
#include "common/map/xr_poilayer.h"

#include <memory>

// Shared by all instances: set once run() has created its window and null again after that window
// is destroyed.
GtkWidget* XrMaemoSettingsDlg::current_dialog = nullptr;

namespace {

XrString text_of(int id)
{
    XrString out;
    get_translated_text(out, id);
    return out;
}

// Space before the captions' texts (pixels).
constexpr int caption_indent = 8;
// The unit system of the map settings, shown among the settings table's
// rows (0 metric, 1 imperial).
constexpr XrSettingWidget units_control =
    xr_shown(XrSettingControl::Choice, "measurement_units", xr_app_settings_rows::nav, 90,
             R_STR_GS_MEASUREMENT_UNITS_ITEM, {R_STR_OPTION_UNITS_METRIC, R_STR_OPTION_UNITS_IMPERIAL});
// Evaluated at compile time over the whole settings table. Two captions with the same place would
// have no defined order between them, and two controls with the same id would share one widget
// entry on the window.
constexpr bool units_apart_from_the_table()
{
    for (const XrSettingRow& r : xr_app_settings)
        if (r.widget.control != XrSettingControl::None &&
            (r.widget.place == units_control.place || std::string_view(r.widget.id) == units_control.id))
            return false;
    return true;
}
static_assert(units_apart_from_the_table(), "the units choice shares a control or caption place with a setting");
// The page boxes of the language row and of the POI list.
constexpr const char* language_page = XrAppSettingId("user_locale").def().widget.page;
constexpr const char* poi_page = "poi_list";

// The translation decides: the units choice is offered when the current language's text is exactly
// "yes", and any other text leaves it out.
bool metric_switch_allowed() { return text_of(R_STR_ALLOW_METRIC_SWITCH) == XrString(L"yes"); }

// The design's label of a control, where it has one, takes its caption.
void set_label_text(GtkWidget* dialog, const XrSettingWidget& w)
{
    // A control with the id "volume" would look for "volume_label". Where the window has no such
    // entry nothing is set, so rows without a label in the design can be passed too.
    const std::string label = std::string(w.id) + "_label";
    if (g_object_get_data(G_OBJECT(dialog), label.c_str()) != nullptr) {
        const XrMaemoCommon::ItemText text = {label.c_str(), w.caption, XrMaemoCommon::LABEL};
        XrMaemoCommon::set_item_texts(dialog, &text, 1);
    }
}

// Appending in table order makes a row's number equal to its index in choices; fill_page and
// collect rely on that when they turn numbers into rows and back. A second call would add the
// entries twice.
void append_choices(GtkWidget* dialog, const XrSettingWidget& w)
{
    for (int c = 0; c < w.choice_count; ++c)
        XrMaemoCommon::combo_append_text(dialog, w.id, text_of(w.choices[c]));
}

// The row whose value equals the stored one, or -1. With the values 5, 10, 20 a stored 10 gives
// row 1 and a stored 12 gives -1, which leaves the combo without a row.
int row_of(int value, const int* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (values[i] == value)
            return i;
    return -1;
}

// The alert distances are kept in metres and shown in metres, whatever the
// unit system of the map.
std::string distance_text(int metres)
{
    // Zero metres means no alert and gets a text of its own in place of "0" and the unit.
    // collect() finds the distance again by comparing with these texts, so a change of format here
    // must hold for both sides.
    if (metres == 0)
        return xr_utf8(text_of(R_STR_SETTINGS_PROXIMITY_DIST_NONE));
    return std::to_string(metres) + " " + xr_utf8(text_of(R_STR_METERS_ABBREVIATION));
}

// The POI layer's small icon of a class, or null.
GdkPixbuf* poi_class_icon(int class_id)
{
    // looked up at each use: the dialogs keep no provider
    XrMapProvider* maps = XrMapProvider::get_instance();
    // The cast also gives null when the layer is of another class, so a missing provider and a
    // missing or foreign layer all end in "no icon".
    auto* layer = maps != nullptr ? dynamic_cast<XrPoiLayer*>(maps->get_poi_layer()) : nullptr;
    XrBitmapHandleRec* bitmap = nullptr;
    XrBitmapHandleRec* mask = nullptr;
    int offset = 0, width = 0, height = 0;
    if (layer == nullptr || !layer->get_poi_icon(class_id, 0, bitmap, mask, offset, width, height))
        return nullptr;
    // The caller owns the returned pixbuf; fill_poi_page drops that reference once the list row
    // holds its own.
    return XrGDI::masked_bitmap_to_pixbuf(bitmap, mask, offset, 0, width, height);
}

// The help topics of the notebook's pages.
const char* const page_help_topics[] = {"Applications_maps_navigationsettings", "Applications_maps_poisettings",
                                        "Applications_maps_trafficsettings", "Applications_maps_languagesettings"};

void enable_page_help(GtkWidget* dialog, int page)
{
    // The topics are indexed by notebook page, 0 to 3. A page outside that range, a negative one
    // included, leaves the help as it was.
    if (page >= 0 && page < static_cast<int>(sizeof page_help_topics / sizeof page_help_topics[0]))
        XrMaemoCommon::enable_help(dialog, page_help_topics[page]);
}

void on_switch_page(GtkNotebook*, GtkNotebookPage*, guint page, gpointer dialog)
{
    enable_page_help(GTK_WIDGET(dialog), static_cast<int>(page));
}

int alert_metres(const XrPoiSettings& poi)
{
    // The distance may be kept in another unit, so it is converted. If it gives no value in metres
    // the class counts as having no alert (0). Fractions are cut off: 152.4 becomes 152.
    double metres = 0;
    if (!poi.get_distance().get_value(metres, XrDistance::Metres))
        return 0;
    return static_cast<int>(metres);
}

} // namespace

// ---- the values

int XrSettingsValues::units_for_row(int row, int stored_units)
{
    // The window shows two rows, but more than one system can count as not metric. Row 1 therefore
    // keeps a stored non-metric system as it is, and picks FeetAndMiles if the stored one was
    // metric. Without a chosen row (-1) the stored system stays.
    if (row == 0)
        return XrDistance::Metric;
    if (row == 1)
        return stored_units != XrDistance::Metric ? stored_units : XrDistance::FeetAndMiles;
    return stored_units;
}

// Fills the snapshot from the providers. Inside, this->app is the array of values and app the
// provider. Both the number and the text of each setting are taken, whatever its type, so later
// comparisons need no look at the type.
void XrSettingsValues::read(XrAppSettingsProvider& app, XrMapSettingsProvider* map,
                            const XrArray<XrPoiSettings*>* classes)
{
    for (int i = 0; i < xr_app_setting_count; ++i) {
        const XrAppSettingId id = XrAppSettingId::at(i);
        this->app[i].number = app.get_value(id);
        this->app[i].text = app.get_text(id);
    }
    // Without a map settings provider the units count as 0, which the window shows as metric.
    units = map != nullptr ? map->get_measurement_system() : 0;
    pois.clear();
    if (classes == nullptr)
        return;
    // The entries keep the order of the classes. write_changes, fill_poi_page and collect match
    // them by index, so this order must not change while the window is open.
    for (int i = 0; i < classes->get_num_items(); ++i) {
        const XrPoiSettings* poi = (*classes->get_item_ptr(i));
        pois.push_back({poi->get_class_id(), poi->is_visible() != 0, alert_metres(*poi)});
    }
}

// Writes the values that differ from before, and returns the mask of what changed. A page limits
// the table's settings and the units to one page box; null writes those of every page. Nothing is
// saved here, the providers just receive the new values; apply() does the saving.
unsigned XrSettingsValues::write_changes(const XrSettingsValues& before, XrAppSettingsProvider& app,
                                         XrMapSettingsProvider* map, XrArray<XrPoiSettings*>* classes,
                                         const char* page) const
{
    // A setting with no page box passes when no page is asked for, and is skipped for every named
    // page.
    auto on_page = [page](const char* box) {
        return page == nullptr || (box != nullptr && std::string_view(box) == page);
    };
    unsigned changes = 0;
    for (int i = 0; i < xr_app_setting_count; ++i) {
        if (this->app[i] == before.app[i])
            continue;
        const XrAppSettingId id = XrAppSettingId::at(i);
        if (!on_page(id.def().widget.page))
            continue;
        // Text settings and numeric ones go through different setters; calling the wrong one would
        // lose the edited value.
        if (id.def().type == XrSettingType::Text)
            app.set_text(id, this->app[i].text);
        else
            app.set_value(id, this->app[i].number);
        // Each changed setting adds its own effects from the table to ChangedApp, so a new setting
        // that needs a refresh states it there and this loop stays as it is.
        changes |= ChangedApp | id.def().widget.effects;
    }
    if (units != before.units && map != nullptr && on_page(units_control.page)) {
        map->set_measurement_system(units);
        changes |= ChangedUnits;
    }
    // The classes are not filtered by page. A caller that must leave them alone passes null, as
    // the other page functions do.
    if (classes != nullptr) {
        for (size_t i = 0; i < pois.size() && i < before.pois.size(); ++i) {
            // The live list may be shorter than the copy by now; the rest of the copy is then
            // dropped.
            if (static_cast<int>(i) >= classes->get_num_items())
                break;
            XrPoiSettings* poi = (*classes->get_item_ptr(static_cast<int>(i)));
            // The index alone does not prove that it is still the same class, so an entry whose id
            // no longer matches is left untouched.
            if (poi->get_class_id() != pois[i].class_id)
                continue;
            if (pois[i].visible != before.pois[i].visible) {
                poi->set_visible(pois[i].visible ? 1 : 0);
                changes |= ChangedPois;
            }
            // Compared in whole metres, as alert_metres() gave them. A stored 152.4 that the user
            // did not touch is 152 on both sides and is not rewritten in its rounded form.
            if (pois[i].alert_metres != before.pois[i].alert_metres) {
                poi->set_distance(XrDistance(pois[i].alert_metres, XrDistance::Metres));
                changes |= ChangedPois;
            }
        }
    }
    return changes;
}

// ---- the window

XrMaemoSettingsDlg::XrMaemoSettingsDlg(int page, const XrArray<XrString>* voice_names,
                                       XrArray<XrPoiSettings*>* poi_classes)
    : initial_page(page),
      app_settings(xr_registered<XrAppSettingsProvider>(L"XrAppSettingsProvider")),
      map_settings(xr_registered<XrMapSettingsProvider>(L"XrMapSettingsProvider")),
      voices(voice_names),
      classes(poi_classes)
{
}

XrMaemoSettingsDlg::~XrMaemoSettingsDlg()
{
    // After run() the pointer is null, so this destroys just a window that run() did not get to
    // close itself.
    if (dialog != nullptr)
        gtk_widget_destroy(dialog);
    // Compared first, so that another instance's window is not cleared from the shared pointer.
    if (current_dialog == dialog)
        current_dialog = nullptr;
    // The list stores were created with a reference held by this object, apart from those the
    // views take, so they are released here even though the window is already gone.
    if (poi_store != nullptr)
        g_object_unref(poi_store);
    if (distance_store != nullptr)
        g_object_unref(distance_store);
}

// The control belonging to a table row. A toggle or choice that the design lacks is created on
// first use and registered on the window under its id, so that later lookups by id find it. Other
// kinds are expected in the design.
GtkWidget* xr_settings_control(GtkWidget* window, const XrSettingWidget& w)
{
    if (auto* control = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), w.id)))
        return control;
    if (w.control != XrSettingControl::Toggle && w.control != XrSettingControl::Choice &&
        w.control != XrSettingControl::ChoiceOf)
        return XrMaemoCommon::lookup_widget(window, w.id); // reports the missing widget
    GtkWidget* control = w.control == XrSettingControl::Toggle ? gtk_check_button_new() : gtk_combo_box_text_new();
    gtk_widget_set_name(control, w.id);
    // The new widget's floating reference is turned into one held by the window. The control thus
    // survives until it is packed, and is released with the window even if it never is.
    g_object_set_data_full(G_OBJECT(window), w.id, g_object_ref_sink(control), g_object_unref);
    return control;
}

// Builds the captioned rows of all pages from the table. It must run before the combos are filled,
// since it creates the controls that the design does not contain.
void XrMaemoSettingsDlg::pack_captions()
{
    struct Row {
        const char* control;
        int text;
        const char* box;
        int place;
    };
    std::vector<Row> rows;
    for (const XrSettingRow& def : xr_app_settings) {
        const XrSettingWidget& w = def.widget;
        if (w.control == XrSettingControl::None)
            continue;
        xr_settings_control(dialog, w);
        // A row may name another widget to be wrapped by the caption, for example a box that holds
        // its control together with a button; otherwise the control itself is wrapped.
        rows.push_back({w.captioned != nullptr ? w.captioned : w.id, w.caption, w.page, w.place});
    }
    // Remembered because collect() must not read the units combo if it was not shown; the stored
    // units are kept in that case.
    units_shown = metric_switch_allowed();
    if (units_shown)
        rows.push_back({units_control.id, units_control.caption, units_control.page, units_control.place});
    // All pages are sorted together, and each box then receives its own rows in rising place. The
    // units row with place 90 lands after a row with 80 and before one with 100; rows with equal
    // places keep their table order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.place < b.place; });
    // One group for all pages gives the captions a common width, also across pages that are not
    // visible together.
    GtkSizeGroup* group = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    for (const Row& r : rows) {
        GtkWidget* control = XrMaemoCommon::lookup_widget(dialog, r.control);
        GtkWidget* box = XrMaemoCommon::lookup_widget(dialog, r.box);
        // Removing the control from its old parent drops the parent's reference, which may be the
        // last one. The extra reference keeps the widget alive until the caption has taken it
        // over.
        g_object_ref(control);
        if (GtkWidget* parent = gtk_widget_get_parent(control))
            gtk_container_remove(GTK_CONTAINER(parent), control);
        GtkWidget* caption = hildon_caption_new(group, xr_utf8(text_of(r.text)).c_str(), control, nullptr,
                                                HILDON_CAPTION_MANDATORY);
        g_object_unref(control);
        // Every page's captions start at one line, whichever is widest.
        GList* parts = gtk_container_get_children(GTK_CONTAINER(caption));
        if (parts != nullptr && GTK_IS_LABEL(parts->data)) {
            gtk_misc_set_alignment(GTK_MISC(parts->data), 0.0f, 0.5f);
            gtk_misc_set_padding(GTK_MISC(parts->data), caption_indent, 0);
        }
        // Frees the list alone; the children in it still belong to the caption.
        g_list_free(parts);
        gtk_box_pack_start(GTK_BOX(box), caption, FALSE, FALSE, 5);
        gtk_widget_show_all(caption);
    }
    g_object_unref(group);
}

void XrMaemoSettingsDlg::fill_combo_choices()
{
    static const XrMaemoCommon::ItemText texts[] = {
        {"navigation_label", R_STR_SETTINGS_DLG_GENERAL_PAGE, XrMaemoCommon::LABEL},
        {"poi_label", R_STR_SETTINGS_DLG_POI_PAGE, XrMaemoCommon::LABEL},
        {"traffic_label", R_STR_SETTINGS_DLG_TRAFFIC_PAGE, XrMaemoCommon::LABEL},
        {"ok_button", R_STR_DLG_OK, XrMaemoCommon::BUTTON},
        {"voice_download_button", R_STR_DOWNLOAD, XrMaemoCommon::BUTTON},
        {"cancel_button", R_STR_DLG_BACK, XrMaemoCommon::BUTTON},
        {"language_settings_restart_warning", R_STR_SETTINGS_RESTART_NOTE1, XrMaemoCommon::LABEL},
        {"language_page_label", R_STR_LANGSETTINGS_LANG, XrMaemoCommon::LABEL},
    };
    XrMaemoCommon::set_item_texts(dialog, texts, sizeof texts / sizeof texts[0]);
    for (int i = 0; i < xr_app_setting_count; ++i) {
        const XrSettingWidget& w = xr_app_settings[i].widget;
        if (w.control != XrSettingControl::None)
            set_label_text(dialog, w);
        if (w.control == XrSettingControl::Choice || w.control == XrSettingControl::ChoiceOf)
            append_choices(dialog, w);
    }
    // Done even when the units row is not shown, as fill_navigation_page sets this combo's row in
    // either case.
    set_label_text(dialog, units_control);
    append_choices(dialog, units_control);
    // Rows follow the order of the voice names, so collect() can use the row number as an index
    // into them. Without names the combo stays empty.
    for (int v = 0; voices != nullptr && v < voices->get_num_items(); ++v)
        XrMaemoCommon::combo_append_text(dialog, XrAppSettingId("soundset").def().widget.id, (*voices->get_item_ptr(v)));
}

// Puts the snapshot's values into the controls of one page. It reads stored and not the providers,
// so stored.read() must have run, and the combos must already have their rows.
void XrMaemoSettingsDlg::fill_page(const char* page)
{
    for (int i = 0; i < xr_app_setting_count; ++i) {
        const XrSettingWidget& w = xr_app_settings[i].widget;
        if (w.control == XrSettingControl::None || w.page == nullptr || std::string_view(w.page) != page)
            continue;
        const XrSettingValue& value = stored.app[i];
        switch (w.control) {
        case XrSettingControl::None:
            break;
        case XrSettingControl::Toggle:
            XrMaemoCommon::set_toggle_active(dialog, w.id, value.number != 0);
            break;
        case XrSettingControl::Choice:
        case XrSettingControl::ChoiceOf:
            // A Choice stores its row number directly, while a ChoiceOf stores a value that is
            // looked up in the row's values. A value that is not listed selects no row, and
            // collect() then leaves it unchanged.
            XrMaemoCommon::set_combo_active(dialog, w.id,
                                            w.control == XrSettingControl::Choice
                                                ? value.number
                                                : row_of(value.number, w.values, w.choice_count));
            break;
        case XrSettingControl::VoiceSet: {
            // No row when the stored voice set is not among the names.
            int voice_row = -1;
            // The search runs to the end, so with equal names the last one is selected.
            for (int v = 0; voices != nullptr && v < voices->get_num_items(); ++v)
                if ((*voices->get_item_ptr(v)) == value.text)
                    voice_row = v;
            XrMaemoCommon::set_combo_active(dialog, w.id, voice_row);
            break;
        }
        case XrSettingControl::Language:
            fill_language_combo(GTK_COMBO_BOX(XrMaemoCommon::lookup_widget(dialog, w.id)), value.text);
            break;
        }
    }
}

void XrMaemoSettingsDlg::fill_navigation_page()
{
    fill_page(xr_app_settings_rows::nav);
    // Two rows stand for all systems: 0 is metric, and each other stored number selects the
    // imperial row. units_for_row() is the way back and keeps the exact stored system.
    XrMaemoCommon::set_combo_active(dialog, units_control.id, stored.units == 0 ? 0 : 1);
}

void XrMaemoSettingsDlg::fill_traffic_page() { fill_page(xr_app_settings_rows::traffic); }

void XrMaemoSettingsDlg::fill_language_page() { fill_page(language_page); }

// Sets up the POI list's stores and columns without any rows. Needed before fill_poi_page, and
// before collect(), which walks poi_store.
void XrMaemoSettingsDlg::prepare_poi_page()
{
    GtkWidget* view = XrMaemoCommon::lookup_widget(dialog, "poi_list");
    // Visible, the class's icon, its name and its alert distance.
    poi_store = gtk_list_store_new(4, G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING);
    distance_store = gtk_list_store_new(1, G_TYPE_STRING);
    // The same distances are offered here and searched in collect(), so each text that can be
    // picked leads back to its number of metres.
    for (int metres : proximity_metres) {
        GtkTreeIter it;
        gtk_list_store_append(distance_store, &it);
        gtk_list_store_set(distance_store, &it, 0, distance_text(metres).c_str(), -1);
    }
    gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(poi_store));
    // The rows' own check boxes show and change the classes' visibility;
    // the platform's check box mode of the list would add a second one.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(view), "allow-checkbox-mode") != nullptr)
        g_object_set(view, "allow-checkbox-mode", FALSE, nullptr);
    GtkCellRenderer* toggle = gtk_cell_renderer_toggle_new();
    g_signal_connect(toggle, "toggled", G_CALLBACK(on_poi_toggled), this);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "", toggle, "active", 0, nullptr);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "", gtk_cell_renderer_pixbuf_new(), "pixbuf",
                                                1, nullptr);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "", gtk_cell_renderer_text_new(), "text", 2,
                                                nullptr);
    GtkCellRenderer* combo = gtk_cell_renderer_combo_new();
    // Without an entry field the user can pick only from the list, so no free text has to be
    // parsed.
    g_object_set(combo, "model", distance_store, "text-column", 0, "has-entry", FALSE, "editable", TRUE, nullptr);
    g_signal_connect(combo, "editing_started", G_CALLBACK(on_poi_editing_started), this);
    g_signal_connect(combo, "changed", G_CALLBACK(on_poi_changed), this);
    g_signal_connect(combo, "edited", G_CALLBACK(on_poi_edited), this);
    g_signal_connect(combo, "editing_canceled", G_CALLBACK(on_poi_editing_canceled), this);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "", combo, "text", 3, nullptr);
}

void XrMaemoSettingsDlg::fill_poi_page()
{
    if (classes == nullptr)
        return;
    // One row per class in the order of stored.pois; collect() pairs rows and classes by position
    // and so depends on this order. Sorting the list would assign edits to the wrong class.
    for (size_t i = 0; i < stored.pois.size(); ++i) {
        GtkTreeIter it;
        gtk_list_store_append(poi_store, &it);
        GdkPixbuf* icon = poi_class_icon(stored.pois[i].class_id);
        gtk_list_store_set(poi_store, &it, 0, stored.pois[i].visible ? TRUE : FALSE, 1, icon, 2,
                           xr_utf8((*classes->get_item_ptr(static_cast<int>(i)))->get_name()).c_str(), 3,
                           distance_text(stored.pois[i].alert_metres).c_str(), -1);
        // The list row took a reference of its own, so the one from poi_class_icon is given back
        // here.
        if (icon != nullptr)
            g_object_unref(icon);
    }
}

// A toggle changes the window's copy only; OK applies it. An alert distance
// chosen applies the page's rows at once.
void XrMaemoSettingsDlg::on_poi_toggled(GtkCellRendererToggle*, gchar* path, gpointer data)
{
    auto* self = static_cast<XrMaemoSettingsDlg*>(data);
    GtkTreeIter it;
    if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(self->poi_store), &it, path))
        return;
    // The renderer does not change the model by itself: the value is read, inverted and written
    // back, and the check box then redraws from the store.
    gboolean visible = FALSE;
    gtk_tree_model_get(GTK_TREE_MODEL(self->poi_store), &it, 0, &visible, -1);
    gtk_list_store_set(self->poi_store, &it, 0, !visible, -1);
}

void XrMaemoSettingsDlg::on_poi_editing_started(GtkCellRenderer* renderer, GtkCellEditable*, gchar* path, gpointer)
{
    // The signal's path is copied because the cancel handler gets none and has to find the row
    // later. Clearing current-value keeps a pick from an earlier edit from being taken for this
    // one.
    g_object_set_data_full(G_OBJECT(renderer), "path", g_strdup(path), g_free);
    g_object_set_data(G_OBJECT(renderer), "current-value", nullptr);
}

void XrMaemoSettingsDlg::on_poi_changed(GtkCellRendererCombo* renderer, gchar*, GtkTreeIter* row, gpointer data)
{
    auto* self = static_cast<XrMaemoSettingsDlg*>(data);
    gchar* text = nullptr;
    // Without a row the text stays null, which clears the pending pick below.
    if (row != nullptr)
        gtk_tree_model_get(GTK_TREE_MODEL(self->distance_store), row, 0, &text, -1);
    // The renderer owns the copy.
    g_object_set_data_full(G_OBJECT(renderer), "current-value", text, g_free);
}

void XrMaemoSettingsDlg::on_poi_edited(GtkCellRendererText* renderer, gchar* path, gchar* text, gpointer data)
{
    auto* self = static_cast<XrMaemoSettingsDlg*>(data);
    // Clears the pending pick, as this edit is settled by the text passed in. The path used below
    // is the signal's argument, not the stored copy.
    g_object_set_data(G_OBJECT(renderer), "path", nullptr);
    g_object_set_data(G_OBJECT(renderer), "current-value", nullptr);
    GtkTreeIter it;
    if (text == nullptr || !gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(self->poi_store), &it, path))
        return;
    gtk_list_store_set(self->poi_store, &it, 3, text, -1);
    self->save_poi_rows_now();
}

// A distance picked from the popup is kept even if the edit ends as canceled, by way of the path
// and pick noted by the two handlers above. With no pick the row stays as it was, but the page's
// rows are still applied, and with them any visibility toggled before.
void XrMaemoSettingsDlg::on_poi_editing_canceled(GtkCellRenderer* renderer, gpointer data)
{
    auto* self = static_cast<XrMaemoSettingsDlg*>(data);
    const auto* path = static_cast<const gchar*>(g_object_get_data(G_OBJECT(renderer), "path"));
    const auto* value = static_cast<const gchar*>(g_object_get_data(G_OBJECT(renderer), "current-value"));
    GtkTreeIter it;
    if (path != nullptr && value != nullptr &&
        gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(self->poi_store), &it, path))
        gtk_list_store_set(self->poi_store, &it, 3, value, -1);
    self->save_poi_rows_now();
    // Cleared last: path and value point into this data, and clearing frees the strings.
    g_object_set_data(G_OBJECT(renderer), "path", nullptr);
    g_object_set_data(G_OBJECT(renderer), "current-value", nullptr);
}

void XrMaemoSettingsDlg::save_poi_rows_now()
{
    // The flag is switched off before the window is destroyed, since destroying it can cancel an
    // open edit and so lead here.
    if (app_settings == nullptr || classes == nullptr || !save_poi_edits_at_once)
        return;
    const XrSettingsValues now = collect();
    const unsigned changes = save_poi_page_values(now);
    std::fprintf(stderr, "kestrova-navigator: POI rows applied (changes %#x)\n", changes);
    // Not accepted as a whole: the mask can hold just ChangedPois here, so the POI settings are
    // saved and the map redrawn, while the other pages' edits wait for OK.
    apply(changes, now, false);
}

// Writes the page's settings and the units. The POI classes stay out through the null argument.
unsigned XrMaemoSettingsDlg::save_navigation_page_values(const XrSettingsValues& now)
{
    return now.write_changes(stored, *app_settings, map_settings, nullptr, xr_app_settings_rows::nav);
}

unsigned XrMaemoSettingsDlg::save_poi_page_values(const XrSettingsValues& now)
{
    if (classes == nullptr)
        return 0;
    // The POI rows alone; they count as stored from now on (a later OK
    // does not write them again).
    XrSettingsValues rows = stored;
    rows.pois = now.pois;
    // All values but the POI rows are equal to the snapshot in this copy, so they cannot be
    // written by accident, even if other pages hold unsaved edits.
    const unsigned changes = rows.write_changes(stored, *app_settings, nullptr, classes, poi_page);
    stored.pois = now.pois;
    return changes;
}

unsigned XrMaemoSettingsDlg::save_traffic_page_values(const XrSettingsValues& now)
{
    return now.write_changes(stored, *app_settings, map_settings, nullptr, xr_app_settings_rows::traffic);
}

unsigned XrMaemoSettingsDlg::save_language_page_values(const XrSettingsValues& now)
{
    unsigned changes = now.write_changes(stored, *app_settings, map_settings, nullptr, language_page);
    // The language in force again, with what it brings: the voice set found
    // for the stored one, metric units where the language has no switch.
    const XrString voice_before = app_settings->get_soundset();
    const int units_before = map_settings != nullptr ? map_settings->get_measurement_system() : 0;
    // Called on every OK, also with an unchanged language.
    xr_switch_language(now.text(XrAppSettingId("user_locale")));
    if (!(app_settings->get_soundset() == voice_before))
        changes |= XrSettingsValues::ChangedApp | XrSettingsValues::ChangedVoice;
    if (map_settings != nullptr && map_settings->get_measurement_system() != units_before)
        changes |= XrSettingsValues::ChangedUnits;
    return changes;
}

// All pages are compared with one collected set of values. The language comes last because
// switching it may replace the voice set and the units; run earlier, its result could be
// overwritten by the navigation page's values.
unsigned XrMaemoSettingsDlg::save_all_values()
{
    const XrSettingsValues now = collect();
    unsigned changes = save_navigation_page_values(now);
    changes |= save_poi_page_values(now);
    changes |= save_traffic_page_values(now);
    changes |= save_language_page_values(now);
    return changes;
}

// Reads the window into a set of values without changing anything. It starts from the snapshot, so
// whatever is not shown, has no chosen row or matches nothing keeps its stored value and does not
// count as a change.
XrSettingsValues XrMaemoSettingsDlg::collect() const
{
    XrSettingsValues v = stored;
    for (int i = 0; i < xr_app_setting_count; ++i) {
        const XrSettingWidget& w = xr_app_settings[i].widget;
        XrSettingValue& value = v.app[i];
        // Only the combo kinds are asked for a row; for the others -1 stands in and is not used.
        const int row = w.control == XrSettingControl::None || w.control == XrSettingControl::Toggle
                            ? -1
                            : XrMaemoCommon::get_combo_active(dialog, w.id);
        switch (w.control) {
        case XrSettingControl::None:
            break;
        case XrSettingControl::Toggle:
            value.number = XrMaemoCommon::get_toggle_active(dialog, w.id) ? 1 : 0;
            break;
        case XrSettingControl::Choice:
            if (row >= 0)
                value.number = row;
            break;
        case XrSettingControl::ChoiceOf:
            // The way back from row to value: with the values 5, 10, 20, row 2 gives 20. The upper
            // limit guards the array.
            if (row >= 0 && row < w.choice_count)
                value.number = w.values[row];
            break;
        case XrSettingControl::VoiceSet:
            // No row chosen leaves the voice set as stored.
            if (voices != nullptr && row >= 0 && row < voices->get_num_items())
                value.text = (*voices->get_item_ptr(row));
            break;
        case XrSettingControl::Language:
            // The stored locale's own row keeps it as stored (it may be
            // the row's alternate code).
            if (row >= 0 && row < xr_language_count && row != xr_language_row(stored.text(XrAppSettingId::at(i))))
                value.text = XrString(xr_language_table[row].locale);
            break;
        }
    }
    if (units_shown)
        v.units = XrSettingsValues::units_for_row(XrMaemoCommon::get_combo_active(dialog, units_control.id),
                                                  stored.units);

    GtkTreeIter it;
    gboolean more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(poi_store), &it);
    for (size_t i = 0; more && i < v.pois.size(); ++i) {
        gboolean visible = FALSE;
        gchar* text = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(poi_store), &it, 0, &visible, 3, &text, -1);
        v.pois[i].visible = visible != FALSE;
        // The store holds just the shown text, so the distance is found by building each offered
        // text again. If 130 metres were stored but not offered, no text would match and 130 would
        // stay, not jump to a listed distance.
        for (int metres : proximity_metres)
            if (text != nullptr && distance_text(metres) == text)
                v.pois[i].alert_metres = metres;
        // The model hands out a copy of the string, which has to be freed for each row.
        g_free(text);
        more = gtk_tree_model_iter_next(GTK_TREE_MODEL(poi_store), &it);
    }
    return v;
}

// Makes written values take effect. With accepted set, both settings providers are saved even if
// nothing changed; otherwise their change bits decide. The remaining steps follow the bits alone,
// except for the redraw at the end, which is done in both cases.
void XrMaemoSettingsDlg::apply(unsigned changes, const XrSettingsValues& now, bool accepted)
{
    // Saved with their listeners told: the program takes the values over
    // (the traffic service, for one, refreshes on every OK).
    if (app_settings != nullptr && (accepted || (changes & XrSettingsValues::ChangedApp)))
        app_settings->save(false);
    if (map_settings != nullptr &&
        (accepted || (changes & (XrSettingsValues::ChangedUnits | XrSettingsValues::ChangedLanguage))))
        map_settings->save(false);
    XrRouteLayer* layer = g_app != nullptr ? g_app->get_route_layer() : nullptr;
    // The folder is taken from the provider and not from now, because the language switch may have
    // chosen another voice set than the one in the window.
    if ((changes & XrSettingsValues::ChangedVoice) && layer != nullptr && app_settings != nullptr)
        layer->set_voice_folder(app_settings->get_soundset());
    if ((changes & XrSettingsValues::ChangedVolume) && g_app != nullptr)
        g_app->change_sound_level(static_cast<XrAppSettingsProvider::Volume>(now.number("volume")));
    if (changes & XrSettingsValues::ChangedTheme) {
        // looked up at each use: the dialogs keep no provider
        if (XrMapProvider* maps = XrMapProvider::get_instance())
            maps->set_theme(now.number("theme"));
    }
    if (changes & XrSettingsValues::ChangedPois) {
        // poi_settings.txt and the layer's class table; the map view redraws.
        if (auto* pois = xr_registered<XrPoiProvider>(L"XrPoiProvider"))
            pois->save_poi_settings(false);
    }
    if (changes & XrSettingsValues::ChangedRouting) {
        if (XrRouteProvider* route = XrRouteProvider::get_instance())
            route->apply_settings();
    }
    if (g_app != nullptr)
        g_app->redraw_map_window();
}

namespace {

// "voice_download_button": the settings end as with OK once the voice sets
// window, opened here over them, has closed.
void on_voice_download(GtkButton*, gpointer settings_window)
{
    // The response is recorded and ends the settings window's loop, but that loop cannot return
    // while this handler is still running. So the values are saved as accepted only after the
    // voice window has closed.
    gtk_dialog_response(GTK_DIALOG(settings_window), GTK_RESPONSE_OK);
    std::fprintf(stderr, "kestrova-navigator: voice sets window from the settings\n");
    // The window deletes itself when its run ends.
    (new XrMaemoMapsDlg(g_app, true))->show();
}

} // namespace

// Shows the window and blocks until it is closed; true means OK. The order of the steps matters:
// snapshot, window, captioned controls, combo rows, POI stores, and then the stored values, each
// step using what the one before has set up.
bool XrMaemoSettingsDlg::run()
{
    if (app_settings == nullptr)
        return false;
    // Building the window takes a moment: the busy note says so meanwhile.
    std::unique_ptr<XrBusyDlg> busy(XrBusyDlg::create(text_of(R_STR_LOADING), text_of(R_STR_LOADING), nullptr));
    // The basis for every later comparison, so it must be taken before the user can edit anything.
    stored.read(*app_settings, map_settings, classes);
    dialog = create_settings_dlg();
    current_dialog = dialog;
    pack_captions();
    if (GtkWidget* top = XrMapWindow::get_toplevel())
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(top));
    GtkNotebook* notebook = GTK_NOTEBOOK(XrMaemoCommon::lookup_widget(dialog, "notebook1"));
    // Page 1, the POI page, is shown alone and without tabs when asked for. Otherwise it is hidden
    // but keeps its index, so the traffic and language pages remain 2 and 3.
    if (initial_page == 1) {
        gtk_notebook_set_show_tabs(notebook, FALSE);
    } else {
        gtk_widget_hide(gtk_notebook_get_nth_page(notebook, 1));
    }
    g_signal_connect(notebook, "switch-page", G_CALLBACK(on_switch_page), dialog);
    // Set by hand because the notebook sends no switch-page signal if the wanted page is already
    // the current one.
    enable_page_help(dialog, initial_page);
    g_signal_connect(XrMaemoCommon::lookup_widget(dialog, "voice_download_button"), "clicked",
                     G_CALLBACK(on_voice_download), dialog);
    XrMaemoCommon::set_dialog_title(dialog, text_of(R_STR_SETTINGS_DLG_TITLE), true);
    fill_combo_choices();
    prepare_poi_page();
    fill_navigation_page();
    fill_poi_page();
    fill_traffic_page();
    fill_language_page();
    busy.reset();
    gtk_widget_show(dialog);
    gtk_notebook_set_current_page(notebook, initial_page);
    std::fprintf(stderr, "kestrova-navigator: settings window on page %d\n", initial_page);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    const bool ok = response == GTK_RESPONSE_OK;
    if (ok) {
        const unsigned changes = save_all_values();
        std::fprintf(stderr, "kestrova-navigator: settings accepted (changes %#x)\n", changes);
        // The widgets are still alive and are collected again for the volume and theme that
        // apply() reads from these values.
        apply(changes, collect(), true);
    }
    // A list closed as the window goes applies nothing.
    save_poi_edits_at_once = false;
    // Everything has been read from the widgets by now. Clearing both pointers afterwards keeps
    // the destructor from destroying the window a second time.
    gtk_widget_destroy(dialog);
    dialog = nullptr;
    current_dialog = nullptr;
    return ok;
}

// ---- debug settings

bool xr_run_debug_settings(XrHeadingFilterSettings& values)
{
    // Shows the values passed in and overwrites them on OK alone; a dialog closed in another way
    // leaves them as they were and returns false.
    GtkWidget* dialog = create_debug_settings_dlg();
    if (GtkWidget* top = XrMapWindow::get_toplevel())
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(top));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    auto range = [&](const char* name) { return GTK_RANGE(XrMaemoCommon::lookup_widget(dialog, name)); };
    gtk_range_set_value(range("heading_speed"), values.speed_limit);
    gtk_range_set_value(range("heading_num_samples"), values.samples);
    gtk_range_set_value(range("uncertainty_scale"), values.uncertainty_scale);
    // Just the button of the current method is switched on here. On OK heading_median alone
    // decides: if it is not active, averaging is used.
    XrMaemoCommon::set_toggle_active(dialog, values.median ? "heading_median" : "heading_average", true);
    const bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    if (ok) {
        values.speed_limit = gtk_range_get_value(range("heading_speed"));
        // The slider delivers a double and the fraction is cut off, so 7.9 gives 7 samples.
        values.samples = static_cast<int>(gtk_range_get_value(range("heading_num_samples")));
        values.uncertainty_scale = gtk_range_get_value(range("uncertainty_scale"));
        values.median = XrMaemoCommon::get_toggle_active(dialog, "heading_median");
    }
    gtk_widget_destroy(dialog);
    return ok;
}

void XrMaemoMapApp::show_debug_settings()
{
    // The dialog works on a copy, so the filter in use keeps its values until OK. All four are
    // then taken over together and are in force for this run of the program; nothing is saved
    // here.
    XrHeadingFilterSettings values;
    values.speed_limit = heading_speed_threshold;
    values.samples = heading_window;
    values.median = heading_median;
    values.uncertainty_scale = precision_factor;
    if (!xr_run_debug_settings(values))
        return;
    heading_speed_threshold = values.speed_limit;
    heading_window = values.samples;
    heading_median = values.median;
    precision_factor = values.uncertainty_scale;
    std::fprintf(stderr, "kestrova-navigator: heading filter %.2f m/s, %d samples, %s, uncertainty %.2f\n",
                 heading_speed_threshold, heading_window, heading_median ? "median" : "average", precision_factor);
}
