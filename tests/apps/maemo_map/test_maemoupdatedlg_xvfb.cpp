// The frame of the maps and voices window: the texts of its two tabs are
// shown whole, clear of the tabs' edges, where the focus line is drawn; its
// buttons follow the page shown and the operation running.
#include "apps/maemo_map/xr_maemoupdatedlg.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/misc/xr_msgids.h"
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

// The frame run as its creator runs it (show), driven from inside its modal
// run through its own widgets: the notebook's pages and the buttons.
struct ButtonRecord {
    std::vector<std::string> log; // what the frame showed and did, in order
    std::vector<std::string> labels;
    bool deleted = false;
};

class ScriptedFrame : public XrMaemoUpdateDlg {
public:
    explicit ScriptedFrame(ButtonRecord& record)
        : XrMaemoUpdateDlg(XrString(L"Maps"), XrString(L"Installed maps"), XrString(L"Available maps")),
          record(record)
    {
    }
    ~ScriptedFrame() override { record.deleted = true; }

protected:
    void init_pages() override { g_idle_add(&ScriptedFrame::script, this); }
    void remove_selected() override { record.log.push_back("remove_selected " + busy_text()); }
    void download_selected() override { record.log.push_back("download_selected " + busy_text()); }
    void refresh_list() override { record.log.push_back("refresh_list " + busy_text()); }

private:
    std::string busy_text() const { return is_busy() ? "busy" : "idle"; }
    GtkWidget* widget(const char* name) const { return XrMaemoCommon::lookup_widget(get_dialog(), name); }
    // The page shown and which of the three buttons the frame governs take
    // a tap: "page 0: remove+ update- close+".
    void note_buttons()
    {
        std::string line = "page " + std::to_string(get_page()) + ":";
        for (const char* name : {"remove", "update", "close"})
            line += std::string(" ") + name + (GTK_WIDGET_SENSITIVE(widget(name)) ? "+" : "-");
        record.log.push_back(line);
    }
    void show_page(int page)
    {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(widget("notebook")), page);
        note_buttons();
    }
    void tap(const char* name) { gtk_button_clicked(GTK_BUTTON(widget(name))); }

    static gboolean script(gpointer data)
    {
        auto* self = static_cast<ScriptedFrame*>(data);
        for (const char* name : {"remove", "download", "update", "close"})
            self->record.labels.push_back(gtk_button_get_label(GTK_BUTTON(self->widget(name))));
        self->note_buttons();
        self->show_page(1);
        self->show_page(0);
        self->tap("remove");
        self->show_page(1);
        self->tap("update");
        self->note_buttons();
        self->show_page(0);
        self->set_busy(false); // the operation ended
        self->note_buttons();
        self->tap("download");
        self->show_page(1);
        self->set_busy(false);
        self->note_buttons();
        self->tap("close"); // ends the run: the object goes after this
        return FALSE;
    }

    ButtonRecord& record;
};

// The buttons follow the page shown and whether an operation runs:
// "remove" on the installed page, "update" on the available page, "close"
// on both, none of them while busy; "update" and "download" make the frame
// busy before their operation runs; "close" ends the run and the frame
// goes with its window.
TEST(MaemoUpdateDlg, ButtonsFollowThePageAndTheOperationRunning)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    ButtonRecord record;
    (new ScriptedFrame(record))->show();
    EXPECT_TRUE(record.deleted);
    EXPECT_EQ(record.labels,
              (std::vector<std::string>{xr_utf8(XrString(R_STR_REMOVE)), xr_utf8(XrString(R_STR_DOWNLOAD)),
                                        xr_utf8(XrString(R_STR_REFRESH_LIST)), xr_utf8(XrString(R_STR_DLG_OK))}));
    EXPECT_EQ(record.log, (std::vector<std::string>{
                              "page 0: remove+ update- close+",
                              "page 1: remove- update+ close+",
                              "page 0: remove+ update- close+",
                              "remove_selected idle",
                              "page 1: remove- update+ close+",
                              "refresh_list busy",
                              "page 1: remove- update- close-",
                              "page 0: remove- update- close-",
                              "page 0: remove+ update- close+",
                              "download_selected busy",
                              "page 1: remove- update- close-",
                              "page 1: remove- update+ close+",
                          }));
}

} // namespace
