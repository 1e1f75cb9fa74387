// The quick settings (the scroll menu) on the whole program, through the X
// server: while its pages are read a "Loading..." note is on screen, and
// the note is gone before the menu takes the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "apps/apps_common/xr_mapmenus.h"
#include "common/bmloader/xr_bitmap.h"
#include "common/bmloader/xr_bitmap_loader.h"
#include "common/misc/xr_text.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/window/xr_newscrollmenu.h"
#include "navigator_run.h"
#include "touch_tour.h"
#include "x_requests.h"

namespace {

XrPoint middle(const XrRectangle& r) { return XrPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

class ScrollMenuNoteTest : public XrNavigatorOnMap<> {
protected:
    // The screen once it has changed from `before` by more than `pixels`.
    GdkPixbuf* changed_from(GdkPixbuf* before, int pixels)
    {
        GdkPixbuf* now = nullptr;
        screen.wait(20, [&](GdkPixbuf* pb) {
            if (xr_differing_pixels(before, pb) <= pixels)
                return false;
            now = GDK_PIXBUF(g_object_ref(pb));
            return true;
        });
        return now;
    }

    // The grip opens the quick menu, whose settings tile is tapped to open
    // the scroll menu: the quick menu's screen (the caller's), or null.
    GdkPixbuf* tap_settings_tile()
    {
        GdkPixbuf* map = screen.grab();
        if (map == nullptr)
            return nullptr;
        const XrPoint grip = middle(XrMapWindow::get_ctrl_rectangle_of(0, 6));
        xr_tour_tap(grip.x, grip.y);
        GdkPixbuf* quick = changed_from(map, 20000);
        g_object_unref(map);
        if (quick == nullptr)
            return nullptr;
        const XrPoint settings = middle(XrQuickMenuHandler::cell_rect(1, 1, true));
        xr_tour_tap(settings.x, settings.y);
        return quick;
    }

    XrScreenReader screen;
};

TEST_F(ScrollMenuNoteTest, LoadingNoteShowsWhileThePagesAreReadAndIsGoneBeforeTheMenu)
{
    ASSERT_TRUE(screen.ok());
    XrRequestRecorder requests;
    ASSERT_TRUE(requests.ok()) << "the X server records no requests";

    GdkPixbuf* quick = tap_settings_tile();
    ASSERT_NE(quick, nullptr) << run.output();

    const std::uint32_t note = requests.wait_titled("Loading...", 20);
    ASSERT_NE(note, 0u) << run.output();
    EXPECT_TRUE(requests.wait_gone(note, 20)) << run.output();
    // The menu is drawn with no note over it.
    GdkPixbuf* menu = changed_from(quick, 20000);
    g_object_unref(quick);
    ASSERT_NE(menu, nullptr) << run.output();
    g_object_unref(menu);
    EXPECT_TRUE(xr_window_titled("Loading...").id.empty());

    const XrPoint close = middle(XrNewScrollMenu::get_button_rect(XrNewScrollMenu::ButtonClose, true));
    xr_tour_tap(close.x, close.y);
    EXPECT_TRUE(run.wait_said("scroll menu: cancelled on page 0")) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The route type page offers "avoid motorways" greyed: shown, not to be
// chosen. Read from the screen where the menu puts the page's third icon.
TEST_F(ScrollMenuNoteTest, AvoidMotorwaysIsShownGreyed)
{
    ASSERT_TRUE(screen.ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The shipped pictures give the rows' height and the icons' side.
    const std::string images = XrTempRoot::stage_dir() + "/usr/share/kestrova/images";
    ASSERT_TRUE(XrBitmapLoader::initialize(xr_from_utf8(images), XrString(L"maemo")));
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString(L"map_bitmaps.def")));
    int step = 0, side = 0;
    {
        XrBitmap highlight(XrNewScrollMenu::HIGHLIGHT_CURRENT_FULL, false);
        XrBitmap strip(XrNewScrollMenu::ITEM_ICONS, false);
        step = highlight.height();
        side = strip.height();
    }
    XrBitmapLoader::shutdown();
    ASSERT_GT(step, 0);
    ASSERT_GT(side, 0);

    // Route type: the third row; its items from x 300, a highlight and 20
    // pixels apart. The first two icons are drawn in bright white, the third
    // dimmed.
    auto brighter = [&](GdkPixbuf* pb, int item, int level) {
        const int x0 = 300 + item * (step + 20), y0 = 60 + 2 * step;
        int n = 0;
        const XrPixels pb_px(pb);
        for (int y = y0; y < y0 + side; ++y)
            for (int x = x0; x < x0 + side; ++x) {
                const XrRgb c = pb_px.at(x, y);
                n += std::min({c.r, c.g, c.b}) > level;
            }
        return n;
    };
    XrRequestRecorder requests;
    ASSERT_TRUE(requests.ok()) << "the X server records no requests";
    GdkPixbuf* quick = tap_settings_tile();
    ASSERT_NE(quick, nullptr) << run.output();
    g_object_unref(quick);
    const std::uint32_t note = requests.wait_titled("Loading...", 20);
    ASSERT_NE(note, 0u) << run.output();
    ASSERT_TRUE(requests.wait_gone(note, 20)) << run.output();
    // The screen once the row's three icons are drawn (the menu may still be
    // coming in before): the first two bright, the third at least dimmed.
    GdkPixbuf* menu = nullptr;
    screen.wait(20, [&](GdkPixbuf* pb) {
        if (brighter(pb, 0, 200) <= 20 || brighter(pb, 1, 200) <= 20 || brighter(pb, 2, 70) <= 20)
            return false;
        menu = GDK_PIXBUF(g_object_ref(pb));
        return true;
    });
    ASSERT_NE(menu, nullptr) << "the route types are not drawn\n" << run.output();
    if (const char* dir = std::getenv("XR_TEST_SHOTS"))
        gdk_pixbuf_save(menu, (std::string(dir) + "/scroll-menu.png").c_str(), "png", nullptr, nullptr);
    EXPECT_EQ(brighter(menu, 2, 200), 0) << "the third icon is not dimmed";
    g_object_unref(menu);

    const XrPoint close = middle(XrNewScrollMenu::get_button_rect(XrNewScrollMenu::ButtonClose, true));
    xr_tour_tap(close.x, close.y);
    EXPECT_TRUE(run.wait_said("scroll menu: cancelled")) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
