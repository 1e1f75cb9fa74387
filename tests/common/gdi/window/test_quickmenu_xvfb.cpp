// The quick menu over the map: slide-in, keyboard and stylus, images.
#include <gdk/gdkkeysyms.h>

#include <functional>

#include "common/gdi/window/xr_quickmenu_maemo.h"
#include "common/os/xr_eventloop.h"
#include "window_test_support.h"

namespace {

// Both screen greys have equal channels, so they read the same in either byte order; they differ
// from each other so that a probe tells which screen picture was loaded.
constexpr XrColorHandle kScreen = 0x303030;
constexpr XrColorHandle kScreenHalf = 0x505050;
// Red is the low byte of an XrColorHandle, so this is yellow (255, 255, 0).
constexpr XrColorHandle kFocus = 0x00FFFF;

// Writes the menu pictures below a temporary root, fills a five-item description and drives the
// blocking show_menu() call from a timer, one scripted step at a time.
class QuickMenuTest : public XrWindowFixture {
protected:
    void SetUp() override
    {
        XrWindowFixture::SetUp();
        // A skip in the base class returns only from the base SetUp(), so it has to be checked
        // again before root is used.
        if (IsSkipped())
            return;
        const std::string images = root->make_dirs("/usr/share/kestrova/images");
        xr_write_png(images + "/maemo_menuscreen_route.png", 800, 480, kScreen);
        xr_write_png(images + "/maemo_menuscreen_half.png", 800, 480, kScreenHalf);
        xr_write_png(images + "/maemo_menufocus.png", 300, 10, kFocus);
        // Icon columns of 137 pixels: column c has red = 10 * c.
        GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16 * 137, 137);
        // Each cell is a view that shares pixels with the strip, so filling it paints the strip
        // itself, and the unref drops only the view.
        for (int c = 0; c < 16; ++c) {
            GdkPixbuf* cell = gdk_pixbuf_new_subpixbuf(pb, c * 137, 0, 137, 137);
            // The fill colour is packed as RGBA. Column 8 gives 0x500080FF, which is (80, 0, 128)
            // and opaque; the last column reaches red 150, so the value stays within its byte.
            gdk_pixbuf_fill(cell, (static_cast<guint32>(10 * c) << 24) | 0x0080FF);
            g_object_unref(cell);
        }
        // Column c: (10 c, 0, 128).
        gdk_pixbuf_save(pb, (images + "/maemo_menuicons.png").c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);

        // Left, top, right, bottom: three items in the upper row and two below, with the space
        // right of item 4 left empty.
        const XrRectangle rects[5] = {{100, 110, 300, 225}, {320, 110, 520, 225}, {540, 110, 740, 225},
                                      {100, 240, 300, 348}, {320, 240, 520, 348}};
        // From index 3 on, ids and positions differ: index 3 has id 27 and index 4 has id 3. This
        // lets the tests tell get_current(), an index, from the result of show_menu(), an id.
        const int ids[5] = {0, 1, 2, 27, 3};
        for (int i = 0; i < 5; ++i) {
            desc.items[i].id = ids[i];
            desc.items[i].enabled = i != 2;
            desc.items[i].rect = rects[i];
        }
        desc.count = 5;
    }

    // Returns what show_menu() returns: the id of the chosen item, or -1. That call blocks until
    // the menu closes, so the steps run from a timer inside its loop, and the last step has to
    // close the menu.
    int run(std::vector<std::function<void(XrQuickMenuMaemo*)>> steps)
    {
        script = std::move(steps);
        g_timeout_add(
            30,
            [](gpointer p) -> gboolean {
                auto* self = static_cast<QuickMenuTest*>(p);
                // Null until the menu exists, and while it slides its state is not Shown; in both
                // cases the timer just tries again 30 ms later.
                XrQuickMenuMaemo* menu = XrQuickMenuMaemo::get_running();
                // A step runs once the menu has handled all the last one sent.
                if (menu == nullptr || menu->get_state() != XrQuickMenuMaemo::Shown ||
                    self->next_step >= self->script.size() || gdk_events_pending())
                    return self->next_step < self->script.size();
                // The index moves on before the step's body runs, so the next line already counts
                // this step. With two steps the timer stays after the first and is removed after
                // the second.
                self->script[self->next_step++](menu);
                return self->next_step < self->script.size();
            },
            this);
        return XrQuickMenuMaemo::show_menu(window.get(), &loop, desc);
    }
    // Sends a full key stroke. Its effect should be read in a later step, because run() lets the
    // event queue drain between steps.
    void key(guint keyval)
    {
        xr_put_key(toplevel, GDK_KEY_PRESS, keyval);
        xr_put_key(toplevel, GDK_KEY_RELEASE, keyval);
    }

public:
    XrEventLoop loop;
    XrQuickMenuDesc desc;
    std::vector<std::function<void(XrQuickMenuMaemo*)>> script;
    // Only ever advanced by run(), so a test that runs the menu again must first set it back to 0.
    size_t next_step = 0;
};

TEST(QuickMenuIcons, IconTable)
{
    // The column does not follow from the id by a formula: id 26 disabled is 15 while id 27
    // disabled is 9. Ids without an icon, such as 5 and -3, give -1.
    struct {
        int id;
        bool enabled;
        int index;
    } cases[] = {{0, true, 0},    {1, true, 1},     {1, false, 2},   {2, false, 4},  {27, true, 8},
                 {27, false, 9},  {26, false, 15},  {32, true, 14},  {5, true, -1},  {-3, false, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(XrQuickMenuMaemo::icon_index(c.id, c.enabled), c.index) << c.id;
}

TEST_F(QuickMenuTest, KeyboardNavigation)
{
    // Each row: keys from item 0, then the current item.
    struct {
        std::vector<guint> keys;
        int current;
    } cases[] = {
        {{GDK_Left}, 0},
        {{GDK_Right, GDK_Right, GDK_Right, GDK_Right, GDK_Right}, 4},
        {{GDK_Down}, 3},
        {{GDK_Right, GDK_Right, GDK_Down}, 4}, // down from 2 goes to 4
        {{GDK_Right, GDK_Down}, 4},
        {{GDK_Right, GDK_Right, GDK_Right, GDK_Right, GDK_Up}, 1}, // up from 4 goes to 1
        {{GDK_Up}, 0},
    };
    std::vector<int> seen;
    std::vector<std::function<void(XrQuickMenuMaemo*)>> steps;
    // All rows share one open menu, so each begins by bringing the current item back to 0 from
    // wherever the row before ended.
    for (const auto& c : cases) {
        // The keys are copied into the step because it runs only later, inside run(), when this
        // loop is over.
        steps.push_back([&, keys = c.keys](XrQuickMenuMaemo*) {
            key(GDK_Left); // back to 0 through Up and Left
            // Up leaves the lower row, and Left at item 0 stays there, so surplus strokes do no
            // harm. After a row that ended on 4, this reaches 0 whichever way the first Left went.
            key(GDK_Up);
            key(GDK_Left);
            key(GDK_Left);
            key(GDK_Left);
            key(GDK_Left);
            for (guint k : keys)
                key(k);
        });
        // Reading the current item needs its own step, since the strokes of the step before are
        // still queued when that one returns.
        steps.push_back([&](XrQuickMenuMaemo* m) { seen.push_back(m->get_current()); });
    }
    steps.push_back([&](XrQuickMenuMaemo*) { key(GDK_Escape); });
    EXPECT_EQ(run(steps), -1);
    std::vector<int> expected;
    for (const auto& c : cases)
        expected.push_back(c.current);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(window->is_ready());
}

TEST_F(QuickMenuTest, ReturnChoosesAnEnabledItemOnly)
{
    int state_on_disabled = -1;
    const int chosen = run({
        [&](XrQuickMenuMaemo*) {
            key(GDK_Right);
            key(GDK_Right);
            xr_put_key(toplevel, GDK_KEY_PRESS, GDK_Return); // item 2 is disabled
            xr_put_key(toplevel, GDK_KEY_RELEASE, GDK_Return);
        },
        [&](XrQuickMenuMaemo* m) {
            // Steps run only while the menu is Shown. Had Return closed it on the disabled item,
            // this step would not run and the value would stay -1.
            state_on_disabled = m->get_state();
            key(GDK_Down); // item 4 (id 3)
            key(GDK_Return);
        },
    });
    EXPECT_EQ(state_on_disabled, XrQuickMenuMaemo::Shown);
    EXPECT_EQ(chosen, 3);
}

TEST_F(QuickMenuTest, StylusPicksItemsAndTheBackStripCloses)
{
    struct {
        int x, y;
        int result;
    } cases[] = {
        {400, 300, 3},   // item 4
        {200, 150, 0},   // item 0
        {30, 200, -1},   // back strip: slides out without a choice
    };
    for (const auto& c : cases) {
        // Each case opens a new menu in the same fixture, so the script has to start over.
        next_step = 0;
        const int chosen = run({
            [&](XrQuickMenuMaemo* m) {
                // Beside every item and on the disabled one: nothing.
                xr_put_button(m->get_area(), GDK_BUTTON_PRESS, 780, 20, 0);
                xr_put_button(m->get_area(), GDK_BUTTON_PRESS, 600, 150, 0);
            },
            [&](XrQuickMenuMaemo* m) {
                // Confirms that neither press of the first step closed the menu before the real
                // tap is sent.
                EXPECT_EQ(m->get_state(), XrQuickMenuMaemo::Shown);
                xr_put_button(m->get_area(), GDK_BUTTON_PRESS, c.x, c.y, 0);
                xr_put_button(m->get_area(), GDK_BUTTON_RELEASE, c.x, c.y, GDK_BUTTON1_MASK);
            },
        });
        EXPECT_EQ(chosen, c.result) << c.x << "," << c.y;
    }
}

TEST_F(QuickMenuTest, DrawsScreenFocusAndIcon)
{
    // Filled inside the step but compared after run(), so a mismatch reports the colours of the
    // last attempt.
    std::vector<XrColorHandle> probes;
    const std::vector<XrColorHandle> drawn{kScreen, kFocus, XrGDI::rgb(80, 0, 128), kScreen};
    run({
        [&](XrQuickMenuMaemo*) { key(GDK_Down); }, // item 3 (id 27: column 8)
        [&](XrQuickMenuMaemo* m) {
            // Painting follows the key stroke with a delay, so the pixels are read again until
            // they match or the wait gives up. Escape is sent either way, so that run() can
            // return.
            xr_pump_until([&] {
                XrTestPixels px(m->get_area()->window);
                // Item 3 is centred at x 200, y 294. The 300 x 10 focus picture therefore covers x
                // 50 to 349 just above y 348, and the icon spans about x 132 to 268 from y 226.
                // The point (80, 346) lies on the focus but left of the icon.
                probes = {
                    px.at(790, 470), // the route screen
                    px.at(80, 346),  // focus (x 50 to 349) with its bottom at 348
                    px.at(150, 235), // icon (137 square centred on the item; the label sits in the middle)
                    px.at(200, 220), // item 0 has no focus
                };
                return probes == drawn;
            });
            key(GDK_Escape);
        },
    });
    EXPECT_EQ(probes, drawn);
}

TEST_F(QuickMenuTest, HalfScreenWithoutRoute)
{
    // Mode 1 with item 1 disabled selects the half picture; with the fixture's defaults the route
    // picture is drawn instead.
    desc.mode = 1;
    desc.items[1].enabled = false;
    XrColorHandle screen = 0;
    run({[&](XrQuickMenuMaemo* m) {
        xr_pump_until([&] {
            screen = XrTestPixels(m->get_area()->window).at(790, 470);
            return screen == kScreenHalf;
        });
        key(GDK_Escape);
    }});
    EXPECT_EQ(screen, kScreenHalf);
}

TEST_F(QuickMenuTest, MissingScreenImageGivesNoChoice)
{
    desc.items[1].enabled = false; // "maemo_menuscreen.png" does not exist
    // Called directly and not through run(): the menu never reaches Shown, so no scripted step
    // could run.
    EXPECT_EQ(XrQuickMenuMaemo::show_menu(window.get(), &loop, desc), -1);
    EXPECT_TRUE(window->is_ready());
}

} // namespace
