// The pictures of the map window's touch targets and menus, as shipped: every
// picture the screens name by file or by icon id is there, and each touch
// target's picture, drawn where the program draws it, lies on the rectangle
// its taps are tested against (and covers that rectangle's middle), so that
// a tap on what is drawn reaches it and nothing tappable is invisible.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/apps_common/xr_mapmenus.h"
#include "apps/apps_common/xr_touchctrllayer_maemo.h"
#include "common/bmloader/xr_bitmap.h"
#include "common/bmloader/xr_bitmap_loader.h"
#include "common/gdi/gdi_test_dc.h"
#include "common/gdi/window/xr_mapwindow.h"
#include "common/gdi/window/xr_newscrollmenu.h"
#include "common/gdi/window/xr_quickmenu_maemo.h"
#include "support/xr_temp_root.h"

namespace {

constexpr XrColorHandle kKey = 0xFF00FF; // a colour no picture uses

std::string images_dir() { return XrTempRoot::stage_dir() + "/usr/share/kestrova/images"; }

std::unique_ptr<XrBitmap> load_file(const std::string& name)
{
    const std::string path = images_dir() + "/" + name;
    return XrGDI::load_bitmap_file(XrString(path.c_str()).c_str());
}

// The pixels a picture covers when drawn through its mask at (x, y) of an
// 800 x 480 screen.
XrTestPixels drawn(XrBitmap* picture, int x, int y)
{
    XrTestDC screen(800, 480, kKey);
    XrGDI::draw_bitmap_object(screen.dc, x, y, picture, picture->mask() != nullptr);
    return XrTestPixels(screen.dc);
}

bool inside(const XrRectangle& ink, const XrRectangle& r)
{
    return ink.left >= r.left && ink.top >= r.top && ink.right <= r.right && ink.bottom <= r.bottom;
}

std::string text(const XrRectangle& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

class TouchPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        XR_REQUIRE_DISPLAY();
        ASSERT_TRUE(XrBitmapLoader::initialize(XrString(images_dir().c_str()), XrString("maemo")));
        ASSERT_TRUE(XrBitmapLoader::load_index(XrString("map_bitmaps.def")));
    }
    void TearDown() override { XrBitmapLoader::shutdown(); }

    // The picture drawn at (x, y) lies inside the hit rectangle; with
    // `solid`, it also covers the rectangle's middle.
    void expect_on(const char* what, XrBitmap* picture, int x, int y, const XrRectangle& hit, bool solid = true)
    {
        SCOPED_TRACE(what);
        ASSERT_NE(picture, nullptr);
        const XrTestPixels pixels = drawn(picture, x, y);
        const XrRectangle ink = pixels.ink(kKey);
        EXPECT_GT(ink.right, ink.left) << "nothing drawn";
        EXPECT_TRUE(inside(ink, hit)) << "drawn " << text(ink) << ", tapped " << text(hit);
        if (solid) {
            EXPECT_NE(pixels.at((hit.left + hit.right) / 2, (hit.top + hit.bottom) / 2), kKey)
                << "the middle of " << text(hit) << " shows nothing";
        }
    }
};

TEST_F(TouchPictures, EveryPictureTheScreensNameIsShipped)
{
    // By file name, under the shared images folder.
    const char* const files[] = {
        // The map window: grip (the quick menu's target), the route layouts'
        // arrows, the start-up picture.
        "grip.png", "down.png", "right.png", "right_half.png", "splash.png",
        // The toolbar.
        "Toolbar_01.png", "Toolbar_02.png", "Toolbar_03.png", "Toolbar_04.png", "Toolbar_05_02.png",
        "Toolbar_06.png",
        // The touch control layer: zoom buttons, guidance buttons, GPS states.
        "zoomin.png", "zoomout.png", "navigation01_up_half.png", "navigation01_down_half.png", "blank_up_half.png",
        "blank_down_half.png", "navigation02_up_half.png", "navigation02_down_half.png", "navigation03_up_half.png",
        "navigation03_down_half.png", "navigation04_up_half.png", "navigation04_down_half.png", "button1_down.png",
        "button1_down_half.png", "button2_down.png", "button2_down_half.png", "gps_gray.png", "gps_red.png",
        "gps_yellow.png", "gps_green.png",
        // The radial, scroll and quick menus.
        "rmactions_maemo.png", "canvas.png", "maemo_menuscreen.png", "maemo_menuscreen_route.png",
        "maemo_menuscreen_half.png", "maemo_menuscreen_route_half.png", "maemo_menuicons.png",
        "maemo_menuicons_half.png", "maemo_menufocus.png",
        // The map's overlays.
        "position.png", "pin.png", "center_point.png", "indicator_highlight.png", "route_01.png",
        "route_01_half.png", "route_02.png", "route_02_half.png", "route_03.png", "route_03_half.png"};
    for (const char* name : files) {
        std::unique_ptr<XrBitmap> picture = load_file(name);
        ASSERT_NE(picture, nullptr) << name << " is not shipped";
        EXPECT_GT(picture->width(), 0) << name;
    }
    // By icon id, through the shipped bitmap index.
    const unsigned ids[] = {
        0x49A70007, 0x49A70008,             // the scroll menu's buttons
        0x49A7000C,                         // ... its choices' icons
        0x49A7000D, 0x49A70088,             // ... its backgrounds (windowed; full screen: the canvas)
        0x49A7000F, 0x49A70010, 0x49A70011, // ... its row highlights
        0x49A70012,
        0x49A7000B,                         // the route progress bar
        0x49A7001D,                         // the map cursor
        0x49A7002C, 0x49A7002D,             // the list dialogs' rows
        0x49A7007C, 0x49A7007D, 0x49A7007E, // the radial ring of other platforms
        0x49A7007F,
        0x49A70069, 0x49A7006B,             // the POI icon strips pinned at start
    };
    for (unsigned id : ids) {
        XrBitmap picture(id, false);
        EXPECT_NE(picture.bitmap(), nullptr) << std::hex << id << " is not shipped";
        EXPECT_GT(picture.width(), 0) << std::hex << id;
    }
}

// Zoom buttons, guidance buttons, the GPS state over its button and the
// grip, in each layout of the map window, where the touch control layer and
// the window draw them: in the layouts' own sizes, and in the windowed route
// layout's real size (696 x 420).
TEST_F(TouchPictures, OnMapButtonsLieOnTheirControls)
{
    struct Screen {
        int layout;
        XrSize area;
    };
    const Screen screens[] = {{0, XrSize()}, {1, XrSize()}, {2, XrSize()}, {3, XrSize()}, {3, XrSize(696, 420)}};
    std::unique_ptr<XrBitmap> zoom_in = load_file("zoomin.png"), zoom_out = load_file("zoomout.png");
    std::unique_ptr<XrBitmap> grip = load_file("grip.png");
    ASSERT_NE(grip, nullptr);
    // The guidance buttons of the layouts with a route: 2 full screen, 3
    // windowed. Each button's released and pressed looks.
    struct Button {
        int control;
        const char* up;
        const char* down;
        const char* down_windowed;
    };
    const Button buttons[] = {
        {7, "navigation01_up_half.png", "navigation01_down_half.png", nullptr},
        {8, "blank_up_half.png", "blank_down_half.png", nullptr},
        {9, "navigation02_up_half.png", "navigation02_down_half.png", nullptr},
        {10, "navigation03_up_half.png", "navigation03_down_half.png", nullptr},
        {11, "navigation04_up_half.png", "navigation04_down_half.png", nullptr},
        {12, nullptr, "button2_down.png", "button2_down_half.png"},
        {13, nullptr, "button1_down.png", "button1_down_half.png"},
        {14, nullptr, "button2_down.png", "button2_down_half.png"},
    };
    for (const Screen& screen : screens) {
        const XrMapWindow::Geometry g = XrMapWindow::geometry_of(screen.layout, screen.area);
        const int layout = g.layout;
        SCOPED_TRACE("layout " + std::to_string(layout) + " in " + std::to_string(g.area.width) + " x " +
                     std::to_string(g.area.height));
        auto control = [&](int c) { return g.controls[c]; };
        auto corner = [&](int c) { return XrPoint(control(c).left, control(c).top); };
        expect_on("zoom in", zoom_in.get(), corner(0).x, corner(0).y, control(0));
        expect_on("zoom out", zoom_out.get(), corner(1).x, corner(1).y, control(1));
        expect_on("grip", grip.get(), g.area.width - grip->width(), XrMapWindow::get_grip_top_of(layout), control(6));
        if (layout < 2)
            continue;
        for (const Button& b : buttons) {
            const XrPoint at = corner(b.control);
            // The preview buttons' pressed look frames the guidance panel.
            const bool frame = b.control >= 12;
            if (b.up != nullptr)
                expect_on(b.up, load_file(b.up).get(), at.x, at.y, control(b.control));
            const char* down = layout == 3 && b.down_windowed != nullptr ? b.down_windowed : b.down;
            expect_on(down, load_file(down).get(), at.x, at.y, control(b.control), !frame);
        }
        // The GPS state over its button, also one pixel down and right
        // while the button is pressed: (501, 430) full screen and (453, 346)
        // windowed in the tables' sizes.
        const XrPoint gps(corner(8).x + XrTouchCtrlLayer::GPS_ON_BUTTON_X,
                          corner(8).y + (layout == 2 ? XrTouchCtrlLayer::GPS_ON_BUTTON_Y_FULL
                                                     : XrTouchCtrlLayer::GPS_ON_BUTTON_Y_WINDOWED));
        if (screen.area.width == 0) {
            EXPECT_EQ(gps, layout == 2 ? XrPoint(501, 430) : XrPoint(453, 346));
        }
        for (const char* state : {"gps_gray.png", "gps_red.png", "gps_yellow.png", "gps_green.png"})
            for (int pressed : {0, 1})
                expect_on(state, load_file(state).get(), gps.x + pressed, gps.y + pressed, control(8));
    }
}

// The quick menu's screens show each button on the cell its taps are tested
// against, and the icon of the button with the focus on the same place.
TEST_F(TouchPictures, QuickMenuButtonsAreDrawnOnTheirCells)
{
    for (bool full : {true, false}) {
        for (bool route : {false, true}) {
            const std::string name = std::string("maemo_menuscreen") + (route ? "_route" : "") + (full ? "" : "_half") + ".png";
            SCOPED_TRACE(name);
            std::unique_ptr<XrBitmap> screen = load_file(name);
            ASSERT_NE(screen, nullptr);
            const XrTestPixels pixels = drawn(screen.get(), 0, 0);
            const XrColorHandle backdrop = pixels.at(300, 20);
            // The back strip and the five cells (edges included): every
            // pixel of another colour than the screen's lies on one of them.
            XrRectangle cells[6];
            cells[0] = XrRectangle(0, 101, 59, 399);
            const int columns[5] = {0, 1, 2, 0, 1}, rows[5] = {0, 0, 0, 1, 1};
            for (int i = 0; i < 5; ++i)
                cells[i + 1] = XrQuickMenuHandler::cell_rect(columns[i], rows[i], full);
            int stray = 0;
            for (int y = 0; y < (full ? 480 : 396); ++y)
                for (int x = 0; x < (full ? 800 : 696); ++x) {
                    if (pixels.at(x, y) == backdrop)
                        continue;
                    bool on_cell = false;
                    for (const XrRectangle& c : cells)
                        on_cell = on_cell || (x >= c.left && x <= c.right && y >= c.top && y <= c.bottom);
                    stray += on_cell ? 0 : 1;
                }
            EXPECT_EQ(stray, 0) << "pixels drawn beside the buttons";
            for (const XrRectangle& c : cells)
                EXPECT_NE(pixels.at((c.left + c.right) / 2, (c.top + c.bottom) / 2), backdrop)
                    << "nothing drawn on " << text(c);
            // Where cells overlap the first one takes the tap: every pixel
            // of a drawn tile (its colour joined to a point beside its
            // label) lies in no earlier cell.
            for (int i = 0; i < 5; ++i) {
                const XrRectangle& cell = cells[i + 1];
                const XrPoint seed(cell.left + 10, (cell.top + cell.bottom) / 2);
                const XrColorHandle tile = pixels.at(seed.x, seed.y);
                ASSERT_NE(tile, backdrop);
                std::vector<bool> seen(800 * 480, false);
                std::vector<XrPoint> open{seed};
                seen[seed.y * 800 + seed.x] = true;
                int elsewhere = 0;
                XrPoint first_elsewhere;
                while (!open.empty()) {
                    const XrPoint q = open.back();
                    open.pop_back();
                    for (int earlier = 0; earlier <= i; ++earlier) {
                        const XrRectangle& e = cells[earlier];
                        if (q.x >= e.left && q.x <= e.right && q.y >= e.top && q.y <= e.bottom) {
                            if (earlier < i && elsewhere++ == 0)
                                first_elsewhere = q;
                            break;
                        }
                    }
                    for (const XrPoint& n : {XrPoint(q.x + 1, q.y), XrPoint(q.x - 1, q.y), XrPoint(q.x, q.y + 1),
                                             XrPoint(q.x, q.y - 1)})
                        if (n.x >= 0 && n.y >= 0 && n.x < 800 && n.y < 480 && !seen[n.y * 800 + n.x] &&
                            pixels.at(n.x, n.y) == tile) {
                            seen[n.y * 800 + n.x] = true;
                            open.push_back(n);
                        }
                }
                EXPECT_EQ(elsewhere, 0) << "tile " << i << " drawn on an earlier cell, first at (" << first_elsewhere.x
                                        << ", " << first_elsewhere.y << ")";
            }
        }
    }
    // The focused button's icon: the glyph of each command the menu offers
    // lies on its cell, in both sizes.
    for (bool full : {true, false}) {
        std::unique_ptr<XrBitmap> icons = load_file(full ? "maemo_menuicons.png" : "maemo_menuicons_half.png");
        ASSERT_NE(icons, nullptr);
        const int side = full ? 137 : 115;
        const int commands[5] = {0, 2, 1, 4, 26}, columns[5] = {0, 1, 2, 0, 1}, rows[5] = {0, 0, 0, 1, 1};
        for (int i = 0; i < 5; ++i)
            for (bool enabled : {true, false}) {
                const XrRectangle cell = XrQuickMenuHandler::cell_rect(columns[i], rows[i], full);
                const int column = XrQuickMenuMaemo::icon_index(commands[i], enabled);
                XrTestDC screen(800, 480, kKey);
                const int x = (cell.left + cell.right) / 2 - side / 2, y = (cell.top + cell.bottom) / 2 - side / 2;
                XrGDI::draw_bitmap_masked(screen.dc, x, y, x + side, y + side, icons->bitmap(), column * side, 0,
                                          icons->mask());
                const XrRectangle ink = XrTestPixels(screen.dc).ink(kKey);
                EXPECT_GT(ink.right, ink.left) << "command " << commands[i] << ": no icon";
                EXPECT_TRUE(inside(ink, XrRectangle(cell.left, cell.top, cell.right + 1, cell.bottom + 1)))
                    << "command " << commands[i] << ": icon " << text(ink) << " off its cell " << text(cell);
            }
    }
}

// The icon strips hold a picture at every index the menus use.
TEST_F(TouchPictures, MenuIconStripsHoldEveryIconTheMenusUse)
{
    auto icon_drawn = [](XrBitmap* strip, int index) {
        const int side = strip->height();
        XrTestDC cell(side, side, kKey);
        XrGDI::draw_bitmap_masked(cell.dc, 0, 0, side, side, strip->bitmap(), index * side, 0, strip->mask());
        return XrTestPixels(cell.dc).count(kKey) < side * side;
    };
    // The radial menu's items (its popup cuts squares of the strip's height).
    std::unique_ptr<XrBitmap> radial = load_file("rmactions_maemo.png");
    ASSERT_NE(radial, nullptr);
    for (int index : {0, 1, 3, 15, 17, 22, 24, 25})
        EXPECT_TRUE(icon_drawn(radial.get(), index)) << "radial icon " << index;
    // The scroll menu's choices.
    XrBitmap choices(XrNewScrollMenu::ITEM_ICONS, false);
    ASSERT_NE(choices.bitmap(), nullptr);
    for (int index : {0, 1, 9, 10, 11, 12, 13, 15, 16, 18, 19, 21, 23, 24, 25, 27, 28})
        EXPECT_TRUE(icon_drawn(&choices, index)) << "scroll menu icon " << index;
}

// The scroll menu's buttons (close, back, confirm): the part of the button
// strip each draws lies on the rectangle its taps are tested against, full
// screen and windowed, apart from the other buttons and the rows; the
// highlight behind a chosen icon frames the icon it stands behind.
TEST_F(TouchPictures, ScrollMenuButtonsLieWhereTheyAreTapped)
{
    struct Mode {
        bool full;
        unsigned strip;
        unsigned highlight;
        int width, height; // the menu's area
    };
    const Mode modes[2] = {
        {true, XrNewScrollMenu::BUTTONS_FULL, XrNewScrollMenu::HIGHLIGHT_CURRENT_FULL, 800, 480},
        {false, XrNewScrollMenu::BUTTONS_WINDOWED, XrNewScrollMenu::HIGHLIGHT_CURRENT_WINDOWED, 696, 396}};
    XrBitmap choices(XrNewScrollMenu::ITEM_ICONS, false);
    XrNewScrollMenu::load_button_bitmaps();
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.full ? "full screen" : "windowed");
        XrBitmap strip(m.strip, false);
        ASSERT_NE(strip.bitmap(), nullptr);
        XrBitmap highlight(m.highlight, false);
        ASSERT_GT(highlight.height(), 0);
        EXPECT_GE(highlight.width(), choices.height() + 6);
        EXPECT_GE(highlight.height(), choices.height() + 6);
        // Six rows of the highlight's height from line 60, up to five
        // icons a row from x 300.
        const XrRectangle rows(0, 60, 300 + 4 * (highlight.height() + 20) + choices.height() - 1,
                               60 + 6 * highlight.height() - 1);
        XrRectangle hits[XrNewScrollMenu::BUTTON_COUNT];
        int source_x = 0;
        for (int b = 0; b < XrNewScrollMenu::BUTTON_COUNT; ++b) {
            SCOPED_TRACE("button " + std::to_string(b));
            const XrRectangle hit = hits[b] = XrNewScrollMenu::get_button_rect(b, m.full);
            EXPECT_EQ(hit.bottom - hit.top + 1, strip.height());
            // The strip's columns side by side, in the buttons' order.
            const int width = hit.right - hit.left + 1;
            XrTestDC screen(800, 480, kKey);
            XrGDI::draw_bitmap_masked(screen.dc, hit.left, hit.top, hit.left + width, hit.top + strip.height(),
                                      strip.bitmap(), source_x, 0, strip.mask());
            source_x += width;
            const XrTestPixels pixels(screen.dc);
            EXPECT_GT(pixels.ink(kKey).right, pixels.ink(kKey).left) << "nothing drawn";
            EXPECT_TRUE(inside(pixels.ink(kKey), hit)) << text(pixels.ink(kKey)) << " tapped " << text(hit);
            EXPECT_NE(pixels.at((hit.left + hit.right) / 2, (hit.top + hit.bottom) / 2), kKey);
            EXPECT_GE(hit.left, 0);
            EXPECT_LT(hit.right, m.width);
            EXPECT_LT(hit.bottom, m.height);
            EXPECT_TRUE(hit.left > rows.right || hit.top > rows.bottom) << text(hit) << " on the rows";
            for (int o = 0; o < b; ++o)
                EXPECT_TRUE(hit.left > hits[o].right || hits[o].left > hit.right || hit.top > hits[o].bottom ||
                            hits[o].top > hit.bottom)
                    << text(hit) << " on button " << o;
        }
        EXPECT_EQ(source_x, strip.width());
    }
    XrNewScrollMenu::free_bitmaps();
}

} // namespace
