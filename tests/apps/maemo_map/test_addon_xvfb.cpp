// The sample add-on in the whole program: the navigator started on an empty
// card installs it, the VM runs it, its layer is drawn at its place of the
// demo map, a click on its point, its key and its menu item (XTest through
// xdotool) reach it, and key and menu item read the location, look an
// address up and ask for a route to it. An add-on cancelling each kind of
// dialog catches UserCancelledException.
// GoogleTest before Xlib, whose None macro would break its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../../common/java/loopback_server.h"
#include "navigator_run.h"
#include "support/xr_command_run.h"

namespace {

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// Whether no program holds the pointer: a press goes where it is made (a
// closing menu's grab would take it).
bool pointer_free()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const int grabbed = XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask, GrabModeAsync,
                                     GrabModeAsync, None, None, CurrentTime);
    if (grabbed == GrabSuccess)
        XUngrabPointer(display, CurrentTime);
    XCloseDisplay(display);
    return grabbed == GrabSuccess;
}

// The pixels of one colour on screen, with their centre.
struct Spot {
    int count = 0;
    int x = 0;
    int y = 0;
};

template <typename Pred>
Spot find_spot(GdkPixbuf* pb, Pred colour)
{
    Spot s;
    long sx = 0, sy = 0;
    const XrPixels pb_px(pb);
    for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x)
            if (colour(pb_px.at(x, y))) {
                ++s.count;
                sx += x;
                sy += y;
            }
    if (s.count > 0) {
        s.x = int(sx / s.count);
        s.y = int(sy / s.count);
    }
    return s;
}

// The sample's point is magenta, its polyline cyan.
bool magenta(const XrRgb& c) { return c.r > 220 && c.g < 50 && c.b > 220; }
bool cyan(const XrRgb& c) { return c.r < 50 && c.g > 220 && c.b > 220; }
// Its image tile is yellow.
bool yellow(const XrRgb& c) { return c.r > 240 && c.g > 240 && c.b < 20; }

// The shipped add-ons, installed on the new card at start-up (the navigator
// run copies them too: what is there already is kept).
void ship_addons(const XrTempRoot& root)
{
    std::filesystem::copy(XrTempRoot::stage_dir() + "/usr/share/kestrova-addons",
                          root.dir() + "/usr/share/kestrova-addons",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
}

TEST(AddonTest, TheSampleDrawsItsLayerAndHearsItsKeyItsMenuItemAndATapOnItsPoint)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    ship_addons(root);
    XrNavigatorRun run(root);
    run.start();
    ASSERT_TRUE(xr_wait_map(run, 60)) << run.output();
    ASSERT_TRUE(run.wait_said("sample: layer drawn", 1, 30)) << run.output();

    // The point north of the first view's centre, the line south of it.
    Spot point, line;
    ASSERT_TRUE(run.wait_screen(20, [&](GdkPixbuf* pb) {
        point = find_spot(pb, magenta);
        line = find_spot(pb, cyan);
        return point.count > 20 && line.count > 20;
    })) << "point " << point.count << " line " << line.count << "\n" << run.output();
    EXPECT_LT(point.y, line.y);
    EXPECT_NEAR(point.x, line.x, 60);

    // Its key (space) reads the location and asks for a route to its place.
    xdo("key space");
    EXPECT_TRUE(run.wait_said("sample: key 22", 1, 20)) << run.output();
    EXPECT_TRUE(run.wait_said("sample: location", 1, 20)) << run.output();
    EXPECT_TRUE(run.wait_said("sample: found Orchard Street 11 at 30.", 1, 20)) << run.output();
    EXPECT_TRUE(run.wait_said("sample: route requested", 1, 20)) << run.output();

    // Its menu item, in the "Plugins" submenu just above "Exit" (menu key,
    // Up from the top wraps to the end), runs the same tour.
    xr_focus_window();
    const int before_menu = xr_visible_windows();
    xdo("key F4");
    ASSERT_TRUE(xr_run_loop_until([&] { return xr_visible_windows() > before_menu; }, 30)) << run.output();
    xdo("key --delay 80 Up Up Right Return");
    EXPECT_TRUE(run.wait_said("sample: route requested", 2, 20)) << run.output();
    EXPECT_EQ(run.said("sample: key"), 1) << run.output();

    // A long press elsewhere (the navigator's own popup) does not reach the
    // add-on; a press on the point does, and the finger lifted there too.
    // The finger stays down until the navigator's menu is on screen (its
    // window mapped), and the menu is closed before the next tap.
    const int windows = xr_visible_windows();
    xdo("mousemove 400 " + std::to_string(line.y + 30) + " mousedown 1");
    const bool menu_shown = xr_run_loop_until([&] { return xr_visible_windows() > windows; }, 30);
    xdo("mouseup 1");
    ASSERT_TRUE(menu_shown) << run.output();
    xdo("key Escape");
    ASSERT_TRUE(run.wait_said("radial menu: closed", 1, 30)) << run.output();
    // The press goes to the map only once the menu's window is gone from the
    // screen (until then the X server gives it to that window).
    ASSERT_TRUE(xr_run_loop_until([&] { return xr_visible_windows() <= windows; }, 30)) << run.output();
    ASSERT_TRUE(xr_run_loop_until(pointer_free, 30)) << run.output();
    EXPECT_EQ(run.said("sample: tap"), 0) << run.output();
    xdo("mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) + " click 1");
    EXPECT_TRUE(run.wait_said("sample: tap 1 at", 1, 20)) << run.output();
    EXPECT_TRUE(run.wait_said("sample: tap 0 at", 1, 20)) << run.output();
    EXPECT_EQ(run.said("sample: tap 0 at"), 1) << run.output();

    EXPECT_EQ(run.terminate(), 0) << run.output();
}

class AddonDriveTest : public XrDemoDriveTest {};

// With a position from the demo drive, the route the add-on asks for is
// computed and drawn.
TEST_F(AddonDriveTest, TheSamplesRouteRequestStartsARoute)
{
    ship_addons(root);
    run.start({"KESTROVA_DRIVE_TRACK=" + track});
    ASSERT_TRUE(xr_wait_map(run, 60)) << run.output();
    ASSERT_TRUE(run.wait_said("sample: layer drawn", 1, 30)) << run.output();
    GdkPixbuf* before = run.screenshot();
    ASSERT_NE(before, nullptr);
    EXPECT_LT(xr_route_pixels(before, 0, 40, 740, 420, 1), 50);
    g_object_unref(before);

    xdo("key space");
    ASSERT_TRUE(run.wait_said("sample: route requested", 1, 20)) << run.output();
    EXPECT_TRUE(run.wait_said("fix true", 1, 1)) << run.output();
    EXPECT_TRUE(run.wait_screen(40, [](GdkPixbuf* pb) { return xr_route_pixels(pb, 0, 40, 740, 420, 1) > 300; })) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// With its settings naming a web server and the service server on loopback,
// the tour posts to the one and exchanges a bag with the other; both answers
// come back to the add-on.
TEST(AddonTest, TheSamplesWebRequestAndBagExchangeReachTheLoopbackServers)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    const std::string dir = root.dir();
    LoopbackServer web({"python3", XrNavigatorRun::source("tests/common/java/http_fixture.py"), dir + "/web.port"},
                       dir + "/web.port");
    ASSERT_NE(web.port, 0);
    std::ofstream(dir + "/empty.scenario") << "# nothing\n";
    LoopbackServer services({"sh", "-c",
                             "exec python3 " + XrNavigatorRun::source("tools/servicesim/servicesim.py") + " " +
                                 XrNavigatorRun::binary("tools/servicesim/servicesim-answer") + " " + dir +
                                 "/empty.scenario " + dir + "/state --port-file " + dir + "/services.port 2>" + dir +
                                 "/services.log"},
                            dir + "/services.port");
    ASSERT_NE(services.port, 0);
    ship_addons(root);
    std::ofstream(dir + "/usr/share/kestrova-addons/KestrovaSample.properties")
        << "http=" << web.url("/echo") << "\nservcom=" << services.url("/cb/client") << "\n";

    XrNavigatorRun run(root);
    run.start();
    ASSERT_TRUE(xr_wait_map(run, 60)) << run.output();
    ASSERT_TRUE(run.wait_said("sample: layer drawn", 1, 30)) << run.output();
    xdo("key space");
    EXPECT_TRUE(run.wait_said("sample: http 200 hello from the sample", 1, 20)) << run.output();
    EXPECT_TRUE(run.wait_said("sample: servcom 0 sample bag 7", 1, 20)) << run.output();
    EXPECT_NE(XrTempRoot::read_file(dir + "/services.log").find("service 99 request 1/1 answered"), std::string::npos)
        << XrTempRoot::read_file(dir + "/services.log");
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Zoomed out far enough, the sample's image layer asks for the tiles in
// view and the one it fills is drawn round the place it chose.
TEST(AddonTest, TheSamplesImageTileIsDrawnWhenZoomedOut)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    ship_addons(root);
    XrNavigatorRun run(root);
    run.start();
    ASSERT_TRUE(xr_wait_map(run, 60)) << run.output();
    ASSERT_TRUE(run.wait_said("sample: layer drawn", 1, 30)) << run.output();
    GdkPixbuf* first = run.screenshot();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(find_spot(first, yellow).count, 0) << "no tile at the first scale";
    g_object_unref(first);

    xr_focus_window();
    Spot tile;
    for (int i = 0; i < 20 && tile.count < 2000; ++i) {
        xdo("key F8");
        run.wait_screen(2, [&](GdkPixbuf* pb) {
            tile = find_spot(pb, yellow);
            return tile.count >= 2000;
        });
    }
    ASSERT_GE(tile.count, 2000) << run.output();
    EXPECT_TRUE(run.wait_said("sample: tile at", 1, 20)) << run.output();
    // The view's centre, where the sample put it, is inside the tile.
    EXPECT_NEAR(tile.x, 400, 200);
    EXPECT_NEAR(tile.y, 240, 150);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A tap on the point opens the sample's dialog; text typed into it through
// the X server comes back to the add-on, which saves it; the map hears keys
// again once the dialog is gone.
// The sample's dialog is on screen, and no map shows where it lies.
bool dialog_covers_map(GdkPixbuf* pb)
{
    const XrXWindow w = xr_window_titled("Sample note");
    if (w.id.empty() || w.width < 600 || w.height < 300)
        return false;
    GdkPixbuf* part = gdk_pixbuf_new_subpixbuf(pb, w.x, w.y, w.width, w.height);
    const bool covered = find_spot(part, xr_is_land).count < 100;
    g_object_unref(part);
    return covered;
}

// The dialog's Close button is drawn where the tap goes (its label is dark
// on the button): the navigator has laid the dialog out at the size the
// window manager gave it. Until then a tap there finds no button.
bool close_button_drawn(GdkPixbuf* pb)
{
    const XrXWindow w = xr_window_titled("Sample note");
    if (w.id.empty() || w.width < 600 || w.height < 300)
        return false;
    GdkPixbuf* part = gdk_pixbuf_new_subpixbuf(pb, w.x + w.width - 90, w.y + w.height - 34, 80, 24);
    const int dark = find_spot(part, [](const XrRgb& c) { return c.r < 90 && c.g < 90 && c.b < 90; }).count;
    g_object_unref(part);
    return dark > 20;
}

TEST(AddonTest, TextTypedIntoTheSamplesDialogComesBackToIt)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    ship_addons(root);
    XrNavigatorRun run(root);
    run.start();
    ASSERT_TRUE(xr_wait_map(run, 60)) << run.output();
    ASSERT_TRUE(run.wait_said("sample: layer drawn", 1, 30)) << run.output();
    Spot point;
    ASSERT_TRUE(run.wait_screen(20, [&](GdkPixbuf* pb) {
        point = find_spot(pb, magenta);
        return point.count > 20;
    })) << run.output();

    xdo("mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) + " click 1");
    ASSERT_TRUE(run.wait_said("sample: dialog open", 1, 20)) << run.output();
    // The dialog, as large as the window manager lets it be: the note's
    // field first, the places below it, then Save and Close at the bottom.
    const std::string note = xr_wait_window_id("Sample note");
    ASSERT_FALSE(note.empty()) << run.output();
    xdo("windowactivate --sync " + note);
    EXPECT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return dialog_covers_map(pb); })) << "the dialog covers the map";
    xdo("type --delay 30 \"Quay side\"");
    xdo("key --delay 100 Tab Down Down Tab Return");
    EXPECT_TRUE(run.wait_said("sample: note Quay side @1", 1, 20)) << run.output();
    EXPECT_EQ(XrTempRoot::read_file(root.dir() + "/media/mmc2/map/extensions/addons/KestrovaSample.note"),
              "Quay side @1");

    // Back on the map, its key reaches the add-on.
    xdo("key space");
    EXPECT_TRUE(run.wait_said("sample: key 22", 1, 20)) << run.output();

    // Opened again, a tap on Close (the last button, at the bottom right)
    // closes it without saving.
    xdo("mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) + " click 1");
    ASSERT_TRUE(run.wait_said("sample: dialog open", 2, 20)) << run.output();
    EXPECT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return dialog_covers_map(pb); }));
    // A map message may hold the navigator for a while just as the dialog
    // opens; the tap goes once the button is there to take it.
    EXPECT_TRUE(run.wait_screen(20, close_button_drawn)) << "no Close button drawn";
    EXPECT_TRUE(xr_tap_in_window("Sample note", -50, -22));
    EXPECT_TRUE(run.wait_said("sample: dialog closed", 1, 20)) << run.output();
    EXPECT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return find_spot(pb, magenta).count > 20; }))
        << "the map is back";
    EXPECT_EQ(XrTempRoot::read_file(root.dir() + "/media/mmc2/map/extensions/addons/KestrovaSample.note"),
              "Quay side @1");
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// An add-on asks each kind of dialog in turn and the user cancels each
// (Escape through the X server): the number and text queries end in its
// catch clause for UserCancelledException, the Show/Exit query answers
// false, the list -1. Then it finds an address of the demo map.
TEST(AddonTest, AnAddOnCatchesTheCancelOfEachDialogAndFindsAnAddress)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    const std::string addons = root.make_dirs("/media/mmc2/map/extensions/addons");
    std::filesystem::copy_file(std::string(XR_TEST_ADDONS) + "/DialogCanceller.jar", addons + "/DialogCanceller.jar");
    XrNavigatorRun run(root);
    run.start();
    ASSERT_TRUE(xr_wait_map(run, 60)) << run.output();
    struct Step {
        const char* asked;
        const char* window;
        const char* answer;
    };
    const Step steps[] = {
        {"canceller: number?", "Pick a number", "canceller: number cancelled com.kestrovatech.UserCancelledException"},
        {"canceller: text?", "Type a name", "canceller: text cancelled com.kestrovatech.UserCancelledException"},
        {"canceller: show or exit?", "Show the harbour?", "canceller: show false"},
        {"canceller: list?", "Choose a way", "canceller: list -1"},
        {"canceller: note?", "A note", "canceller: note closed"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.asked);
        ASSERT_TRUE(run.wait_said(step.asked, 1, 30)) << run.output();
        ASSERT_FALSE(xr_wait_window_id(step.window).empty()) << run.output();
        EXPECT_TRUE(xr_xdo_in_window(step.window, "key Escape"));
        ASSERT_TRUE(run.wait_said(step.answer, 1, 20)) << run.output();
    }
    EXPECT_TRUE(run.wait_said("canceller: address true true true", 1, 20)) << run.output();
    EXPECT_EQ(run.said("NoClassDefFoundError"), 0) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
