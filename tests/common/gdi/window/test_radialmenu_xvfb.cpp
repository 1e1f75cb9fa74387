// The radial menu: built from its data, run as a popup, answered by
// activation, dismissal or stray releases; opened by tap-and-hold on the map.
#include <gdk/gdkkeysyms.h>

#include "common/gdi/window/xr_radialmenu.h"
#include "common/os/xr_eventloop.h"
#include "support/xr_english_texts.h"
#include "window_test_support.h"

namespace {

// Supplies a three-icon strip and menu data with four ring entries and two further ones, and runs
// the menu with a callback that answers it.
class RadialMenuTest : public XrWindowFixture {
protected:
    void SetUp() override
    {
        XrWindowFixture::SetUp();
        if (IsSkipped())
            return;
        // Strip of 3 icons of 16 x 16: red, green, blue.
        GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 16);
        // These are RGBA, while XrColorHandle keeps red in the low byte: 0xFF0000FF here is read
        // back from the screen as 0x0000FF.
        const guint32 colors[3] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF};
        for (int i = 0; i < 3; ++i) {
            GdkPixbuf* cell = gdk_pixbuf_new_subpixbuf(pb, i * 16, 0, 16, 16);
            gdk_pixbuf_fill(cell, colors[i]);
            g_object_unref(cell);
        }
        gdk_pixbuf_save(pb, (root->make_dirs("/usr/share/kestrova/images") + "/rmactions_maemo.png").c_str(),
                        "png", nullptr, nullptr);
        g_object_unref(pb);

        // The second field picks the icon and the third is the command. An entry whose last field
        // is true, such as ring[1], does not appear in the menu.
        data.ring[0] = {10, 0, 100, false};
        data.ring[1] = {11, 1, 101, true};
        data.ring[2] = {12, 2, 102, false};
        data.ring[3] = {13, 1, 103, false};
        data.add_item(14, 2, 200);
        data.add_item(15, 0, 201);
    }

    // The menu's items in order, their commands.
    static std::vector<int> commands(GtkWidget* menu)
    {
        // GTK hands over the list but not the widgets in it, so only the list is freed.
        std::vector<int> out;
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* l = items; l != nullptr; l = l->next)
            out.push_back(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(l->data), "cmd_id")));
        g_list_free(items);
        return out;
    }
    static GtkWidget* item_at(GtkWidget* menu, int index)
    {
        // The index counts the items present in the menu, not ring slots: with the fixture's data,
        // 1 is command 102 and 3 is command 200.
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        GtkWidget* item = GTK_WIDGET(g_list_nth_data(items, index));
        g_list_free(items);
        return item;
    }

    // Runs the menu with `answer` called once it is up.
    int run(int& command, void (*answer)(GtkWidget* menu, RadialMenuTest* self))
    {
        XrString title(L"Here");
        XrRadialMenu menu(&data, nullptr, nullptr, 0, window.get(), &loop, title, nullptr);
        // Stored in the fixture because the timer callback receives a single pointer. As a plain
        // function pointer, an answer cannot capture anything and gets the fixture as its second
        // argument.
        pending_answer = answer;
        g_timeout_add(
            50,
            [](gpointer p) -> gboolean {
                auto* self = static_cast<RadialMenuTest*>(p);
                // The timer may fire before the menu exists or before it is mapped, and then polls
                // again after 50 ms.
                GtkWidget* open = XrRadialMenu::get_open_menu();
                if (open == nullptr || !GTK_WIDGET_MAPPED(open))
                    return TRUE; // not up yet
                self->pending_answer(open, self);
                // Removes the timer, so a menu is answered only once.
                return FALSE;
            },
            this);
        // Blocks until the menu closes. The result is 1 when an item was activated, with its
        // command stored, and 0 otherwise, with command left as it was.
        return menu.show_at(XrPoint(300, 200), command, 0);
    }

public:
    EnglishTexts texts;
    XrEventLoop loop;
    XrRadialMenuData data;
    void (*pending_answer)(GtkWidget*, RadialMenuTest*) = nullptr;
    // Answers leave what they saw here, for the test body to compare once run() has returned.
    std::vector<int> seen_commands;
    std::vector<XrColorHandle> seen_icons;
};

TEST_F(RadialMenuTest, ShownRingEntriesThenFurtherOnesAndActivation)
{
    // No entry uses -7, so a command that was never written can be recognised.
    int command = -7;
    const int result = run(command, [](GtkWidget* menu, RadialMenuTest* self) {
        self->seen_commands = commands(menu);
        // Icon pixels of the first three items, once the menu has painted
        // them: red, blue (ring 2), green.
        const std::vector<XrColorHandle> icons{0x0000FF, 0xFF0000, 0x00FF00};
        xr_pump_until([&] {
            // The condition is evaluated repeatedly; without clearing, the list would grow past
            // three colours and never match.
            self->seen_icons.clear();
            for (int i = 0; i < 3; ++i) {
                GtkWidget* image = gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(item_at(menu, i)));
                XrTestPixels px(image->window);
                // A GtkImage has no window of its own: image->window belongs to an ancestor and
                // the allocation is relative to it. Adding half the size gives the middle of the
                // icon.
                self->seen_icons.push_back(px.at(image->allocation.x + image->allocation.width / 2,
                                                 image->allocation.y + image->allocation.height / 2));
            }
            return self->seen_icons == icons;
        });
        // Item 3 is the first entry after the three visible ring entries. TRUE also closes the
        // menu, which lets show_at() return.
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item_at(menu, 3), TRUE);
    });
    EXPECT_EQ(seen_commands, (std::vector<int>{100, 102, 103, 200, 201}));
    EXPECT_EQ(seen_icons, (std::vector<XrColorHandle>{0x0000FF, 0xFF0000, 0x00FF00}));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(command, 200);
    EXPECT_EQ(XrRadialMenu::get_open_menu(), nullptr);
}

TEST_F(RadialMenuTest, DismissalLeavesTheCommand)
{
    int command = -7;
    EXPECT_EQ(run(command, [](GtkWidget* menu, RadialMenuTest*) { gtk_menu_shell_cancel(GTK_MENU_SHELL(menu)); }),
              0);
    EXPECT_EQ(command, -7);
}

TEST_F(RadialMenuTest, ReleaseOfTheOpeningTapActivatesNothing)
{
    int command = -7;
    const int result = run(command, [](GtkWidget* menu, RadialMenuTest*) {
        GtkWidget* item = item_at(menu, 0);
        // Selecting the item first makes the release land on a selected entry, where a menu would
        // normally activate it.
        gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), item);
        xr_put_button(menu, GDK_BUTTON_RELEASE, item->allocation.x + 5, item->allocation.y + 5, GDK_BUTTON1_MASK);
        // The check waits 150 ms so that the queued release is handled first. Had it activated the
        // item, the result would be 1 and not 0.
        g_timeout_add(
            150,
            [](gpointer m) -> gboolean {
                // Still open: the release was swallowed.
                if (XrRadialMenu::get_open_menu() == m)
                    gtk_menu_shell_cancel(GTK_MENU_SHELL(m));
                return FALSE;
            },
            menu);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(command, -7);
}

TEST_F(RadialMenuTest, FurtherEntriesGrowOneByOne)
{
    XrRadialMenuData d;
    // Each command is 300 plus the index, so index 4 must hold 304 after growing from an empty
    // list.
    for (int i = 0; i < 5; ++i)
        d.add_item(i, i, 300 + i);
    ASSERT_EQ(d.get_item_count(), 5);
    EXPECT_EQ(d.get_item(4).command, 304);
    EXPECT_EQ(d.get_item(2).icon_index, 2);
    d.clear_items();
    EXPECT_EQ(d.get_item_count(), 0);
}

TEST_F(RadialMenuTest, RequiredArgumentsAreFatal)
{
    XrString title;
    // The statement runs in a child process, so its abort does not end the test program; the
    // string is a pattern that the child's error output must match.
    EXPECT_DEATH(XrRadialMenu(nullptr, nullptr, nullptr, 0, window.get(), &loop, title, nullptr), "menu");
    EXPECT_DEATH(XrRadialMenu(&data, nullptr, nullptr, 0, nullptr, &loop, title, nullptr), "wnd");
}

// The application's handler opens the menu on tap-and-hold at the point of
// the last press.
class OpensRadialMenu : public XrWindowEventHandler {
public:
    // Keeps both pointers without owning them, so the data and the loop must outlive any hold that
    // can still arrive.
    OpensRadialMenu(XrRadialMenuData* data, XrEventloopBase* loop) : m_data(data), m_loop(loop) {}
    int pointer_down(int x, int y, int, XrMapWindow*) override
    {
        // tap_and_hold() is not given a position, so the press has to be remembered here.
        m_point = XrPoint(x, y);
        return 0;
    }
    int can_tap_and_hold(int, int, XrMapWindow*) override { return 1; }
    int tap_and_hold(XrMapWindow* window) override
    {
        XrString title;
        // A local menu is enough, because show_at() returns only after the menu has closed.
        XrRadialMenu menu(m_data, nullptr, nullptr, 0, window, m_loop, title, nullptr);
        opened_at = m_point;
        // result is assigned after show_at() has settled command, so a waiter that sees result
        // change can read both.
        result = menu.show_at(m_point, command, 0);
        return 1;
    }
    XrPoint opened_at;
    int command = 0;
    // Stays at -1 until the menu has closed, which is what the test waits on.
    int result = -1;

private:
    XrRadialMenuData* m_data;
    XrEventloopBase* m_loop;
    XrPoint m_point;
};

TEST_F(RadialMenuTest, HoldOnTheMapOpensIt)
{
    auto owned = std::make_unique<OpensRadialMenu>(&data, &loop);
    // Ownership moves to the manager on the next line, so the plain pointer is taken first to read
    // the results later.
    OpensRadialMenu* handler = owned.get();
    manager.add_handler(std::move(owned));
    // Has to be installed before the press: the menu blocks inside tap_and_hold(), and only a
    // timer running in that nested loop can answer it.
    g_timeout_add(
        20,
        [](gpointer) -> gboolean {
            GtkWidget* open = XrRadialMenu::get_open_menu();
            if (open == nullptr || !GTK_WIDGET_MAPPED(open))
                return TRUE;
            // Index 1 is ring[2], because ring[1] is not shown; hence command 102 below.
            gtk_menu_shell_activate_item(GTK_MENU_SHELL(open), item_at(open, 1), TRUE);
            return FALSE;
        },
        nullptr);
    // No release follows, since the button must stay down for the hold to develop.
    xr_put_button(area(), GDK_BUTTON_PRESS, 300, 200, 0);
    // The wait covers the hold time itself plus 10 seconds for opening and answering the menu.
    ASSERT_TRUE(xr_pump_until([&] { return handler->result >= 0; }, HILDON_TAP_AND_HOLD_MS + 10000));
    EXPECT_EQ(handler->opened_at, XrPoint(300, 200));
    EXPECT_EQ(handler->result, 1);
    EXPECT_EQ(handler->command, 102);
}

} // namespace
