// Dialogs under the tablet's window manager, read back through the X
// server: the favourite-name window, a note and the about window are framed,
// lie on the 800 x 480 screen (the favourite-name window 660 pixels wide, as
// its size hints ask out of full screen) and close by a tap on their button.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/maemo_map/xr_maemomapdialogfacade.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/misc/xr_path_resolver.h"
#include "common/ui/dialog/xr_commondialogs.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "address_run.h"
#include "dialog_windows.h"
#include "common/ui/ui_test_support.h"
#include "support/xr_english_texts.h"

#include <gdk/gdkx.h>

namespace {

struct Place {
    int x = 0, y = 0, width = 0, height = 0;
    bool inside(const Place& o) const
    {
        return x >= o.x && y >= o.y && x + width <= o.x + o.width && y + height <= o.y + o.height;
    }
    std::string text() const
    {
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
               std::to_string(height);
    }
};

const Place kScreen{0, 0, 800, 480};

// Where an X window lies on the screen, asked of the X server.
Place place_of(Display* dpy, Window xid)
{
    Place b;
    Window root = 0, child = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    int x = 0, y = 0;
    XGetGeometry(dpy, xid, &root, &x, &y, &w, &h, &border, &depth);
    XTranslateCoordinates(dpy, xid, root, 0, 0, &b.x, &b.y, &child);
    b.width = static_cast<int>(w);
    b.height = static_cast<int>(h);
    return b;
}

Place client_box(GtkWidget* window)
{
    return place_of(GDK_WINDOW_XDISPLAY(window->window), GDK_WINDOW_XID(window->window));
}

// The window manager's frame around the window (its outermost ancestor
// below the root), or the window itself when it has none.
Place frame_box(GtkWidget* window, bool& framed)
{
    Display* dpy = GDK_WINDOW_XDISPLAY(window->window);
    Window xid = GDK_WINDOW_XID(window->window), root = 0, parent = 0;
    framed = false;
    for (;;) {
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, xid, &root, &parent, &children, &n))
            break;
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        framed = true;
        xid = parent;
    }
    return place_of(dpy, xid);
}

Place widget_box(GtkWidget* widget)
{
    Place b;
    gdk_window_get_origin(widget->window, &b.x, &b.y);
    if (GTK_WIDGET_NO_WINDOW(widget)) {
        b.x += widget->allocation.x;
        b.y += widget->allocation.y;
    }
    b.width = widget->allocation.width;
    b.height = widget->allocation.height;
    return b;
}

// What was seen of the dialog before its button was tapped.
struct Seen {
    bool shown = false;
    bool framed = false;
    Place client, frame, button;
};

// Runs `run` (which shows a dialog and returns when it has ended); once the
// dialog is on screen, reads its place and taps the button `button_of`
// gives, through the X server.
Seen tap_when_shown(const std::function<GtkWidget*(GtkWidget*)>& button_of, const std::function<void()>& run)
{
    struct Pending {
        const std::function<GtkWidget*(GtkWidget*)>* button_of;
        Seen seen;
        int looks;
    } pending{&button_of, Seen{}, 0};
    const guint timer = g_timeout_add(
        50,
        [](gpointer p) -> gboolean {
            auto* pend = static_cast<Pending*>(p);
            GtkWidget* dialog = newest_dialog();
            // On screen once the X server has mapped it, not when it is
            // asked to be.
            if (pend->seen.shown || dialog == nullptr || !xr_ui_on_screen(dialog))
                return TRUE;
            GtkWidget* button = (*pend->button_of)(dialog);
            if (button == nullptr || !GTK_WIDGET_MAPPED(button))
                return TRUE;
            pend->seen.client = client_box(dialog);
            pend->seen.frame = frame_box(dialog, pend->seen.framed);
            // The window manager maps a window before it frames it: its
            // place is read once it is in its frame (or after 20 s without
            // one, and then the test fails).
            if (!(pend->seen.framed && pend->seen.client.inside(pend->seen.frame)) && ++pend->looks < 400)
                return TRUE;
            pend->seen.shown = true;
            pend->seen.button = widget_box(button);
            const Place& b = pend->seen.button;
            xdo("mousemove --sync " + std::to_string(b.x + b.width / 2) + " " + std::to_string(b.y + b.height / 2) +
                " click 1");
            return TRUE;
        },
        &pending);
    run();
    g_source_remove(timer);
    return pending.seen;
}

void expect_on_screen(const Seen& seen)
{
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.framed) << "a window manager's frame";
    EXPECT_TRUE(seen.frame.inside(kScreen)) << seen.frame.text();
    EXPECT_TRUE(seen.client.inside(seen.frame)) << seen.client.text() << " in " << seen.frame.text();
    EXPECT_TRUE(seen.button.inside(seen.client)) << seen.button.text() << " in " << seen.client.text();
}

class DialogPlacesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* missing = xr_dialog_driving_missing())
            GTEST_SKIP() << missing;
        card = root.make_dirs("/media/mmc1/map/") + "/";
        root.make_dirs("/media/mmc1/map/mapdata");
        wroot = from_platform_path(card.c_str());
        resolver = std::make_unique<XrPathResolver>(wroot.c_str());
        set_path_resolver(resolver.get());
    }
    void TearDown() override { set_path_resolver(nullptr); }

    XrTempRoot root;
    EnglishTexts texts;
    std::string card;
    XrString wroot;
    std::unique_ptr<XrPathResolver> resolver;
};

// The name entry is 128 characters wide: the window asks for far more than
// the screen's width. Out of full screen its size hints make it 660 pixels
// wide; in full screen (no hints) the window manager keeps it on the screen
// with its buttons.
TEST_F(DialogPlacesTest, FavouriteNameWindowLiesOnTheScreenAndClosesByItsButton)
{
    for (const bool full_screen : {false, true}) {
        SCOPED_TRACE(full_screen ? "full screen" : "window");
        // The map window the dialog belongs to, in the mode (not shown).
        XrMapWindow map_window(hildon_program_get_instance(), nullptr, nullptr, nullptr);
        map_window.set_fullscreen(full_screen);
        bool kept = false;
        XrString name(L"Harbour");
        const Seen seen = tap_when_shown([](GtkWidget* d) { return response_button(d, GTK_RESPONSE_OK); },
                                         [&] {
                                             kept = XrCommonDialogs::show_input_dlg(
                                                 XrString(L"Add favourite"), XrString(L"Name"), name, 128, false);
                                         });
        expect_on_screen(seen);
        if (!full_screen) {
            EXPECT_EQ(seen.client.width, 660) << seen.client.text();
            EXPECT_LE(seen.client.height, 394) << seen.client.text();
        }
        EXPECT_TRUE(kept) << "closed by its OK button";
        EXPECT_TRUE(name == XrString(L"Harbour"));
    }
}

TEST_F(DialogPlacesTest, NoteIsFramedOnTheScreenAndClosesByItsButton)
{
    const Seen seen = tap_when_shown([](GtkWidget* d) { return response_button(d, GTK_RESPONSE_OK); },
                                     [] {
                                         XrCommonDialogs::show_info_msg(
                                             XrString(L"Route"),
                                             XrString(L"The destination cannot be reached from the current "
                                                      L"position by the roads of the active map."));
                                     });
    expect_on_screen(seen);
    EXPECT_EQ(newest_dialog(), nullptr) << "the note is closed";
}

TEST_F(DialogPlacesTest, AboutWindowIsFramedOnTheScreenAndClosesByItsButton)
{
    root.write_file("/media/mmc1/map/version.txt", "Version: 3.0.1\nTitle: Kestrova Navigator\n");
    XrMaemoMapDialogFacade facade;
    const Seen seen = tap_when_shown(
        [](GtkWidget* d) { return XrMaemoCommon::lookup_widget(d, "close_button"); }, [&] { facade.show_about_dlg(); });
    expect_on_screen(seen);
    EXPECT_EQ(newest_dialog(), nullptr) << "the about window is closed";
}

} // namespace
