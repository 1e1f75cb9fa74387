// The frame of the maps and voices window: the texts of its two tabs are
// shown whole, clear of the tabs' edges, where the focus line is drawn.
#include "apps/maemo_map/xr_maemoupdatedlg.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "common/misc/xr_text.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "navigator_run.h"

namespace {

// The frame alone, its pages empty.
class FrameOnly : public XrMaemoUpdateDlg {
public:
    using XrMaemoUpdateDlg::XrMaemoUpdateDlg;

protected:
    void init_pages() override {}
};

TEST(MaemoUpdateDlg, TabTextsAreWholeAndClearOfTheTabsEdges)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    const struct {
        const wchar_t* title;
        const wchar_t* installed;
        const wchar_t* available;
    } windows[] = {
        {L"Maps", L"Installed maps", L"Available maps"},
        {L"Voice", L"Installed voices", L"Available voices"},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(xr_utf8(XrString(w.title)));
        FrameOnly frame{XrString(w.title), XrString(w.installed), XrString(w.available)};
        GtkWidget* dialog = frame.get_dialog();
        gtk_widget_show_all(dialog);
        GtkWidget* tabs[] = {XrMaemoCommon::lookup_widget(dialog, "installed_label"),
                             XrMaemoCommon::lookup_widget(dialog, "available_label")};
        ASSERT_TRUE(xr_run_loop_until(
            [&] {
                return std::all_of(std::begin(tabs), std::end(tabs), [](GtkWidget* t) {
                    return GTK_WIDGET_MAPPED(t) && t->allocation.width > 1;
                });
            },
            10));
        const wchar_t* texts[] = {w.installed, w.available};
        for (int i = 0; i < 2; ++i) {
            GtkWidget* tab = tabs[i];
            SCOPED_TRACE(xr_utf8(XrString(texts[i])));
            EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(tab))), xr_utf8(XrString(texts[i])));
            GtkRequisition wanted;
            gtk_widget_size_request(tab, &wanted);
            EXPECT_GE(tab->allocation.width, wanted.width) << "the tab cuts its text";
            EXPECT_GE(tab->allocation.height, wanted.height) << "the tab cuts its text";
            // The text's ink against the tab label's own place, around which
            // the focus line goes.
            int x = 0, y = 0;
            gtk_label_get_layout_offsets(GTK_LABEL(tab), &x, &y);
            PangoRectangle ink;
            pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(tab)), &ink, nullptr);
            const GtkAllocation& a = tab->allocation;
            const int left = x + ink.x - a.x, right = a.x + a.width - (x + ink.x + ink.width);
            const int top = y + ink.y - a.y, bottom = a.y + a.height - (y + ink.y + ink.height);
            EXPECT_GE(std::min(left, right), 4) << "left " << left << " right " << right;
            EXPECT_GE(std::min(top, bottom), 1) << "top " << top << " bottom " << bottom;
        }
        gtk_widget_destroy(dialog);
    }
}

} // namespace
