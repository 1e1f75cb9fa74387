// The settings window's controls for the rows of the settings table: a row
// finds the design's widget of its name; a toggle or combo box the design
// lacks is made once and kept on the window under the row's name, ready for
// the window to put under its caption.
#include "apps/maemo_map/xr_maemosettingsdlg.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "common/ui/dialog/xr_builders.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "navigator_run.h"

TEST(SettingsControls, TheDesignsControlOrOneMadeForTheRow)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* window = create_settings_dlg();

    for (const XrSettingRow& def : xr_app_settings) {
        if (def.widget.control == XrSettingControl::None)
            continue;
        SCOPED_TRACE(def.name);
        GtkWidget* control = xr_settings_control(window, def.widget);
        EXPECT_EQ(control, g_object_get_data(G_OBJECT(window), def.widget.id));
        EXPECT_NE(gtk_widget_get_parent(control), nullptr); // still in the design's table
    }

    const struct {
        XrSettingControl control;
        const char* id;
        GType type;
    } made[] = {
        {XrSettingControl::Toggle, "new_toggle", GTK_TYPE_CHECK_BUTTON},
        {XrSettingControl::Choice, "new_choice", GTK_TYPE_COMBO_BOX},
        {XrSettingControl::ChoiceOf, "new_choice_of", GTK_TYPE_COMBO_BOX},
    };
    for (const auto& m : made) {
        SCOPED_TRACE(m.id);
        const XrSettingWidget w =
            xr_shown(m.control, m.id, "navigation_options", 1000, R_STR_GS_AUTOZOOM_ITEM, {R_STR_SOUND_LOW}, {5});
        GtkWidget* control = xr_settings_control(window, w);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(control, m.type));
        EXPECT_EQ(gtk_widget_get_parent(control), nullptr);
        EXPECT_STREQ(gtk_widget_get_name(control), m.id);
        EXPECT_EQ(XrMaemoCommon::lookup_widget(window, m.id), control);
        EXPECT_EQ(xr_settings_control(window, w), control); // made once
    }
    // A made combo box takes the texts as the design's do.
    XrMaemoCommon::combo_append_text(window, "new_choice", XrString(L"row"));
    XrMaemoCommon::set_combo_active(window, "new_choice", 0);
    EXPECT_EQ(XrMaemoCommon::get_combo_active(window, "new_choice"), 0);
    gtk_widget_destroy(window);
}
