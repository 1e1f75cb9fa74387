// The POI page's alert distance combo of the settings window: the row being
// edited is kept as the renderer's "path", the distance chosen in the list
// as its "current-value"; when the list closes without an edit (editing
// canceled) the chosen distance is written into the row and applied to the
// POI class at once, and stays applied when the window is then cancelled.
#include "apps/maemo_map/xr_maemosettingsdlg.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "common/corvanel_core/impl/provider_files.h"
#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"
#include "common/corvanel_core/impl/xr_mapsettingsproviderimpl.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/types/xr_distance.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "navigator_run.h"

namespace {

// Chooses a distance in a row's list while the window runs, as the list
// does, and closes the list without an edit; then cancels the window.
struct ListChooser {
    const char* path = "1";
    int distance_row = 2; // 250 m
    bool done = false;
    std::string path_kept, value_kept, row_text; // seen after the choice, after the close

    static gboolean tick(gpointer p)
    {
        auto* self = static_cast<ListChooser*>(p);
        GtkWidget* window = XrMaemoSettingsDlg::current();
        if (self->done || window == nullptr || !GTK_WIDGET_MAPPED(window))
            return TRUE;
        self->done = true;
        GtkTreeView* view = GTK_TREE_VIEW(XrMaemoCommon::lookup_widget(window, "poi_list"));
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtk_tree_view_get_column(view, 3)));
        auto* combo = static_cast<GtkCellRenderer*>(cells->data);
        g_list_free(cells);
        GtkTreeModel* distances = nullptr;
        g_object_get(combo, "model", &distances, nullptr);
        GtkTreeIter chosen;
        gtk_tree_model_iter_nth_child(distances, &chosen, nullptr, self->distance_row);
        g_signal_emit_by_name(combo, "editing-started", nullptr, self->path);
        g_signal_emit_by_name(combo, "changed", self->path, &chosen);
        auto text_of = [&](const char* key) {
            const auto* s = static_cast<const char*>(g_object_get_data(G_OBJECT(combo), key));
            return std::string(s != nullptr ? s : "");
        };
        self->path_kept = text_of("path");
        self->value_kept = text_of("current-value");
        g_signal_emit_by_name(combo, "editing-canceled");
        EXPECT_EQ(g_object_get_data(G_OBJECT(combo), "path"), nullptr);
        EXPECT_EQ(g_object_get_data(G_OBJECT(combo), "current-value"), nullptr);
        GtkTreeIter row;
        gchar* text = nullptr;
        if (gtk_tree_model_get_iter_from_string(gtk_tree_view_get_model(view), &row, self->path))
            gtk_tree_model_get(gtk_tree_view_get_model(view), &row, 3, &text, -1);
        self->row_text = text != nullptr ? text : "";
        g_free(text);
        g_object_unref(distances);
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
        return FALSE;
    }
};

double alert_metres(const XrPoiSettings& poi)
{
    double metres = -1;
    poi.get_distance().get_value(metres, XrDistance::Metres);
    return metres;
}

TEST(SettingsPoiCombo, AListClosedWithoutAnEditAppliesTheDistanceChosen)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    ProviderFiles files;
    XrAppSettingsProviderImpl app;
    app.read_app_settings_file();
    XrMapSettingsProviderImpl map;
    map.read_map_settings_file();
    XrSingleton::set_instance(XrString(L"XrAppSettingsProvider"), static_cast<XrAppSettingsProvider*>(&app));
    XrSingleton::set_instance(XrString(L"XrMapSettingsProvider"), static_cast<XrMapSettingsProvider*>(&map));
    std::vector<std::unique_ptr<XrPoiSettings>> owned;
    XrArray<XrPoiSettings*> classes(4);
    for (int id : {7, 9}) {
        owned.push_back(std::make_unique<XrPoiSettings>(XrPoiSettings::KindStatic));
        owned.back()->set_class_id(id);
        owned.back()->set_name(XrString(id == 7 ? L"Fuel" : L"Parking"));
        owned.back()->set_visible(1);
        owned.back()->set_distance(XrDistance(0, XrDistance::Metres));
        classes.append(owned.back().get());
    }

    ListChooser chooser;
    const guint source = g_timeout_add(20, &ListChooser::tick, &chooser);
    XrMaemoSettingsDlg window(1, nullptr, &classes);
    EXPECT_FALSE(window.run());
    g_source_remove(source);
    ASSERT_TRUE(chooser.done);
    EXPECT_EQ(chooser.path_kept, "1");
    EXPECT_EQ(chooser.value_kept, "250 m");
    EXPECT_EQ(chooser.row_text, "250 m");
    EXPECT_EQ(alert_metres(*owned[1]), 250) << "applied as the list closed, kept when the window was cancelled";
    EXPECT_EQ(alert_metres(*owned[0]), 0);
    XrSingleton::set_instance(XrString(L"XrMapSettingsProvider"), nullptr);
    XrSingleton::set_instance(XrString(L"XrAppSettingsProvider"), nullptr);
}

} // namespace
