// The tablet's address dialog on its own window, driven from its own main
// loop: the address entry's taps, list buttons and guard, the start page,
// titles and the OK button, over an address search of the test's own.
#include "addrdlg_fakes.h"

#include "apps/corvanel/ui/dialogs/xr_addrcityctrl_maemo.h"
#include "apps/corvanel/ui/dialogs/xr_addrdlg_maemo.h"
#include "common/addr/xr_addraccessor.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "platform/hildon/hildon.h"
#include "support/xr_english_texts.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>

namespace {

// The map: an address database (never read: the search is the test's).
class AddressMap : public XrMapProvider {
public:
    AddressMap() : reg(L"XrMapProvider", this) {}
    XrAddrAccessor* get_addr_accessor() override { return &reader; }
    XrAddrAccessor reader;
    XrRegistered<XrMapProvider> reg;
};

void settle()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

class MaemoDialog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

    // Runs the dialog modally; scenario runs once it is up, on its own
    // main loop, and the dialog is cancelled after it.
    void run(const std::function<void()>& scenario)
    {
        dlg = std::make_unique<XrAddrDlgMaemo>(XrString(L"Destination"), XrCorvanelDialogFacade::ADDRESS_START, &loop,
                                               projection.get(), chosen, point, name, nullptr)
                  .release();
        struct Call {
            MaemoDialog* test;
            const std::function<void()>* scenario;
        } call{this, &scenario};
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Call*>(data);
                settle();
                (*c->scenario)();
                if (c->test->dlg != nullptr)
                    gtk_dialog_response(GTK_DIALOG(c->test->window()), GTK_RESPONSE_CANCEL);
                return FALSE;
            },
            &call);
        dlg->create_dialog(0);
        dlg = nullptr; // deleted by its run
    }
    GtkWidget* window() const { return dlg->get_window(); }
    GtkWidget* widget(const char* name) const { return XrMaemoCommon::lookup_widget(window(), name); }
    bool shown(const char* name) const { return gtk_widget_get_visible(widget(name)); }
    std::string title() const { return gtk_window_get_title(GTK_WINDOW(window())); }
    void click(const char* name)
    {
        gtk_button_clicked(GTK_BUTTON(widget(name)));
        settle();
    }
    void release_on(const char* entry)
    {
        GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
        event->button.window = GDK_WINDOW(g_object_ref(widget(entry)->window));
        event->button.button = 1;
        gboolean handled = FALSE;
        g_signal_emit_by_name(widget(entry), "button-release-event", event, &handled);
        gdk_event_free(event);
        settle();
    }
    void type(const char* entry, const char* text)
    {
        gtk_entry_set_text(GTK_ENTRY(widget(entry)), text);
        settle();
    }
    // The search timer fires.
    void fire()
    {
        loop.timeouts.clear();
        dlg->execute(&loop, nullptr);
        settle();
    }
    void activate(const char* view, int row)
    {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_view_row_activated(GTK_TREE_VIEW(widget(view)), path, nullptr);
        gtk_tree_path_free(path);
        settle();
    }

    EnglishTexts texts;
    AddressMap map;
    FakeAddressSearch search;
    FakeHistory history;
    XrRecordingLoop loop;
    std::unique_ptr<XrProjection> projection = test_projection();
    bool chosen = true;
    XrPoint point{-1, -1};
    XrString name{L"untouched"};
    XrAddrDlgMaemo* dlg = nullptr;
};

TEST_F(MaemoDialog, StartPageTitlesAndTheOkButton)
{
    run([&] {
        // The start page: OK hidden, the dialog's own title, its help topic.
        EXPECT_EQ(dlg->get_active_page(), XrAddrDlgMaemo::PAGE_START);
        EXPECT_FALSE(shown("ok_button"));
        EXPECT_EQ(title(), "Destination");
        EXPECT_STREQ(hildon_help_dialog_get_topic(GTK_DIALOG(window())), "Applications_maps_findlocation");
        click("history_button");
        EXPECT_EQ(dlg->get_active_page(), XrAddrDlg::PAGE_HISTORY);
        EXPECT_EQ(title(), "History");
        EXPECT_TRUE(shown("ok_button"));
        EXPECT_FALSE(gtk_widget_is_sensitive(widget("ok_button"))); // only the no-history row
        // Cancel: back to the start page, titled "Find location".
        click("cancel_button");
        EXPECT_EQ(dlg->get_active_page(), XrAddrDlgMaemo::PAGE_START);
        EXPECT_EQ(title(), "Find location");
        click("address_button");
        EXPECT_EQ(title(), "Address");
        // The rows are captions with their icons, street first.
        EXPECT_NE(hildon_caption_get_icon_image(widget("address_row")), nullptr);
        EXPECT_EQ(hildon_caption_get_icon_position(widget("number_row")), HILDON_CAPTION_POSITION_LEFT);
    });
    EXPECT_FALSE(chosen);
}

TEST_F(MaemoDialog, TapsOpenListsAndListButtonsCloseThem)
{
    run([&] {
        click("address_button");
        // A release on the number field focuses its row and opens nothing.
        release_on("number_text");
        auto* address = dlg->get_address_control();
        EXPECT_EQ(address->get_focused_item(), XrAddrDlg::ROW_NUMBER);
        EXPECT_FALSE(dlg->is_list_mode());
        EXPECT_TRUE(shown("city_row"));
        // On the street field it opens the street list: the other rows and
        // the buttons go, the list's Back button comes.
        release_on("street_text");
        EXPECT_EQ(address->get_focused_item(), XrAddrDlg::ROW_STREET);
        EXPECT_TRUE(dlg->is_list_mode());
        EXPECT_TRUE(shown("street_list_row"));
        EXPECT_FALSE(shown("city_row"));
        EXPECT_FALSE(shown("number_row"));
        EXPECT_FALSE(shown("action_area"));
        EXPECT_TRUE(shown("street_list_button"));
        EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(widget("street_list_button")))), "Back");
        // The list button on an open list empties its field and list.
        type("street_text", "Mil");
        fire();
        EXPECT_EQ(dlg->get_street_list()->item_count(), 1);
        click("street_list_button");
        EXPECT_FALSE(dlg->is_list_mode());
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widget("street_text"))), "");
        EXPECT_EQ(dlg->get_street_list()->item_count(), 0);
        EXPECT_TRUE(shown("city_row"));
        EXPECT_TRUE(shown("action_area"));
        EXPECT_FALSE(shown("street_list_row"));
    });
}

TEST_F(MaemoDialog, AChosenStreetCompletesTheFormAndFocusesTheNumber)
{
    run([&] {
        click("address_button");
        release_on("street_text");
        type("street_text", "Mil");
        fire();
        activate("street_list", 0);
        EXPECT_FALSE(dlg->is_list_mode());
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widget("county_text"))), "Westfield");
        // Both filled: the focus is on the house number.
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window())), widget("number_text"));
        EXPECT_STREQ(hildon_caption_get_label(widget("number_row")), "Number (2-20)");
        type("number_text", "12");
        settle();
        EXPECT_TRUE(gtk_widget_is_sensitive(widget("ok_button")));
        EXPECT_FALSE(chosen); // the OK button's check writes nothing
        // Switching pages empties the focused field.
        click("cancel_button");
        click("address_button");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widget("number_text"))), "");
        type("number_text", "12");
        click("ok_button");
        EXPECT_TRUE(chosen);
        dlg = nullptr; // the dialog ended with the place
    });
    EXPECT_EQ(point.x, 1012);
    EXPECT_EQ(xr_wstring(name), L"Mill Lane 12");
    EXPECT_EQ(history.added, 1);
}

// A row activated again while the first activation is still being handled
// is ignored.
TEST_F(MaemoDialog, ANestedRowActivationIsIgnored)
{
    run([&] {
        click("address_button");
        release_on("street_text");
        type("street_text", "Long");
        fire();
        auto* address = static_cast<XrAddrCityCtrlMaemo*>(dlg->get_address_control());
        // Choosing the street searches its cities; meanwhile the row is
        // activated again.
        int nested = 0;
        search.on_county_search = [&] {
            EXPECT_TRUE(address->is_activating());
            const int searches = search.county_searches;
            activate("street_list", 0);
            nested += search.county_searches - searches;
        };
        activate("street_list", 0);
        search.on_county_search = nullptr;
        EXPECT_EQ(nested, 0);
        EXPECT_EQ(search.county_searches, 1);
        EXPECT_FALSE(address->is_activating());
        EXPECT_EQ(address->get_focused_item(), XrAddrDlg::ROW_CITY); // Long Road: two cities
        EXPECT_TRUE(shown("city_list_row"));
    });
}

} // namespace
