// The map window's shell as a person uses it, every input through the X
// server (xdotool): a pan that the car does not undo, a tap on the marker
// pin, adding a favourite from the radial menu, a quick tap on a route
// preview button, and the zoom box.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "navigator_run.h"

namespace {

bool xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// The car on the map: without a route the red position marker
// (xr_install_red_marker), while guided the route layer's arrow (filled
// light green, 192, 255, 0). How many of its pixels are on screen and
// their middle.
struct Marker {
    int count = 0;
    int x = -1, y = -1;
    double distance_to(int px, int py) const { return std::hypot(double(x - px), double(y - py)); }
};

bool is_red(const XrRgb& c) { return c.r > 230 && c.g < 30 && c.b < 30; }

bool is_arrow(const XrRgb& c) { return c.r > 170 && c.r < 215 && c.g > 235 && c.b < 40; }

// The map area of every layout (the guidance panels stand right of it).
Marker find_marker(GdkPixbuf* pb, bool (*is_car)(const XrRgb&) = is_red)
{
    Marker m;
    long sx = 0, sy = 0;
    const XrPixels pb_px(pb);
    for (int y = 40; y < 420; ++y) {
        for (int x = 0; x < 580; ++x) {
            if (is_car(pb_px.at(x, y))) {
                ++m.count;
                sx += x;
                sy += y;
            }
        }
    }
    if (m.count > 0) {
        m.x = static_cast<int>(sx / m.count);
        m.y = static_cast<int>(sy / m.count);
    }
    return m;
}

// A track that stays at the first point of the demo drive for `wait`
// seconds, then about 30 m north of it.
std::string stop_then_jump(const XrTempRoot& root, const std::string& demo, int wait)
{
    std::ifstream in(demo);
    double t = 0, lat = 0, lon = 0;
    char c1 = 0, c2 = 0;
    if (!(in >> t >> c1 >> lat >> c2 >> lon))
        return std::string();
    const std::string path = root.dir() + "/stop_then_jump.csv";
    std::ofstream out(path);
    out.precision(9);
    for (int s = 0; s < wait + 600; ++s)
        out << s << "," << (s < wait ? lat : lat + 0.0003) << "," << lon << "\n";
    return path;
}

// The finger down, moved in steps and lifted. The first step goes with the
// press: a finger held still for half a second does not start a drag.
void drag(int x0, int y0, int x1, int y1)
{
    xdo("mousemove " + at(x0, y0) + " mousedown 1 mousemove " + at(x0 + (x1 - x0) / 8, y0 + (y1 - y0) / 8));
    for (int i = 2; i <= 8; ++i)
        xdo("mousemove " + at(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8));
    xdo("mouseup 1");
}

class ShellFaultsTest : public XrDemoDriveTest {
protected:
    // The marker once it has stood still for two screens in a row.
    Marker settled_marker(int seconds)
    {
        Marker last, now;
        const bool ok = run.wait_screen(seconds, [&](GdkPixbuf* pb) {
            now = find_marker(pb);
            const bool same = now.count > 40 && last.count > 40 && now.distance_to(last.x, last.y) < 1.0;
            last = now;
            return same;
        });
        return ok ? now : Marker();
    }

    // Starts the drive on the track and, once the view follows the car,
    // drags the map 150 pixels left and 60 up. The marker as it was
    // followed; its count is 0 when either step failed.
    Marker start_and_pan(const std::string& track_file)
    {
        run.start({"KESTROVA_DRIVE_TRACK=" + track_file});
        const Marker followed = settled_marker(60);
        if (followed.count <= 40) {
            ADD_FAILURE() << "no followed marker\n" << run.output();
            return Marker();
        }
        drag(400, 200, 250, 140);
        const int px = followed.x - 150, py = followed.y - 60;
        Marker panned;
        if (!run.wait_screen(20, [&](GdkPixbuf* pb) {
                panned = find_marker(pb);
                return panned.count > 40 && panned.distance_to(px, py) <= 4;
            })) {
            ADD_FAILURE() << "marker at " << panned.x << "," << panned.y << ", expected " << px << "," << py << "\n"
                          << run.output();
            return Marker();
        }
        return followed;
    }

    // A long press at (x, y) held until the radial menu is on screen.
    bool long_press_menu(int x, int y)
    {
        const int windows = xr_visible_windows();
        xdo("mousemove " + at(x, y) + " mousedown 1");
        const bool shown = xr_run_loop_until([&] { return xr_visible_windows() > windows; }, 30);
        xdo("mouseup 1");
        return shown;
    }

    // "Add favourite" from the long-press menu with that name, until the
    // navigator says `said` and its note is dismissed.
    void add_favourite_named(const std::string& name, const std::string& said)
    {
        ASSERT_TRUE(long_press_menu(300, 200)) << run.output();
        // Third from the end of the ring: add to favourites.
        xdo("key Up Up Up Return");
        ASSERT_TRUE(run.wait_said("input r_str_add_favourite_dialog_title\n", 1, 20)) << run.output();
        ASSERT_FALSE(xr_wait_window_id("Add favourite", 20).empty()) << run.output();
        EXPECT_TRUE(xr_xdo_in_window("Add favourite", "key ctrl+a BackSpace"));
        xdo("type --delay 20 '" + name + "'");
        const std::set<std::string> asking = xr_navigator_windows();
        xdo("key Return");
        ASSERT_TRUE(run.wait_said(said, 1, 60)) << run.output();
        const std::string note = xr_wait_new_window(asking, 20);
        ASSERT_FALSE(note.empty()) << run.output();
        xdo("windowfocus --sync " + note + " key Return");
        ASSERT_TRUE(xr_run_loop_until([] { return xr_visible_windows() == 1; }, 20)) << run.output();
    }
};

// Without a route the car does not take the view back from a pan: once the
// pause of following has run out, the car moves on the map the finger put
// in place instead of the map jumping back to the car.
TEST_F(ShellFaultsTest, PanWithoutARouteKeepsTheViewWhenTheCarMovesOn)
{
    const std::string jumping = stop_then_jump(root, track, 60);
    ASSERT_FALSE(jumping.empty());
    const Marker followed = start_and_pan(jumping);
    ASSERT_GT(followed.count, 40);
    const int px = followed.x - 150, py = followed.y - 60;

    // A minute into the drive the car moves on: it must show up moved on the
    // panned map, not with the map put back round it.
    Marker later;
    ASSERT_TRUE(run.wait_screen(120, [&](GdkPixbuf* pb) {
        later = find_marker(pb);
        return later.count > 40 && (later.distance_to(followed.x, followed.y) <= 6 || later.distance_to(px, py) >= 15);
    })) << run.output();
    EXPECT_GT(later.distance_to(followed.x, followed.y), 20)
        << "the map went back to the car: marker at " << later.x << "," << later.y;
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The toolbar's current-location button takes the map back to the car
// after a pan (the car stands still meanwhile).
TEST_F(ShellFaultsTest, CurrentLocationButtonBringsThePannedMapBackToTheCar)
{
    const std::string standing = stop_then_jump(root, track, 600);
    ASSERT_FALSE(standing.empty());
    const Marker followed = start_and_pan(standing);
    ASSERT_GT(followed.count, 40);

    xdo("mousemove 733 451 click 1");
    ASSERT_TRUE(run.wait_said("menu: toolbutton6")) << run.output();
    Marker back;
    EXPECT_TRUE(run.wait_screen(20, [&](GdkPixbuf* pb) {
        back = find_marker(pb);
        return back.count > 40 && back.distance_to(followed.x, followed.y) <= 4;
    })) << "marker at " << back.x << "," << back.y << ", expected " << followed.x << "," << followed.y << "\n"
        << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A tap on the marker pin opens the radial menu of the pinned place.
TEST_F(ShellFaultsTest, TapOnThePinOpensItsRadialMenu)
{
    xr_card_without_addons(root);
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    ASSERT_TRUE(long_press_menu(300, 200)) << run.output();
    // The last entry of the ring: set the marker here.
    xdo("key Up Return");
    ASSERT_TRUE(run.wait_said("radial menu: command 11", 1, 20)) << run.output();
    // The line comes before the menu's window has left the screen: the
    // windows are counted once only the map's is left.
    ASSERT_TRUE(xr_run_loop_until([] { return xr_visible_windows() == 1; }, 20)) << run.output();

    const int windows = xr_visible_windows();
    xdo("mousemove " + at(302, 198) + " click 1");
    EXPECT_TRUE(xr_run_loop_until([&] { return xr_visible_windows() > windows; }, 20))
        << "no menu for the pin\n" << run.output();
    xdo("key Escape");
    EXPECT_TRUE(run.wait_said("radial menu: closed", 1, 20)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// "Add to favourites" of the radial menu asks for the name in the text
// input dialog, adds the favourite and refuses an empty name and a name
// taken already.
TEST_F(ShellFaultsTest, AddToFavouritesAsksForTheName)
{
    xr_card_without_addons(root);
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    struct NameCase {
        const char* typed;
        const char* said; // what the navigator tells the user
    };
    const NameCase cases[] = {
        {"Harbour view", "note r_str_msg_favourite_added"},
        {"   ", "note r_str_favourite_invalid_name"},
        {"Harbour view", "note: A favourite named Harbour view already exists."},
    };
    int asked = 0;
    for (const NameCase& c : cases) {
        ASSERT_TRUE(long_press_menu(300 + 40 * asked, 200)) << run.output();
        // Third from the end of the ring: add to favourites.
        xdo("key Up Up Up Return");
        ASSERT_TRUE(run.wait_said("input r_str_add_favourite_dialog_title\n", ++asked, 20)) << c.typed << "\n"
                                                                                            << run.output();
        // The dialog fits the screen; the proposed name gives way to ours.
        // Its place read once it is drawn and still (the window manager
        // places it after it is mapped).
        const XrXWindow d = xr_settled_window("Add favourite");
        ASSERT_FALSE(d.id.empty()) << run.output();
        EXPECT_TRUE(d.x >= 0 && d.y >= 0 && d.x + d.width <= 800 && d.y + d.height <= 480)
            << "dialog at " << d.x << "," << d.y << " size " << d.width << "x" << d.height;
        EXPECT_TRUE(xr_xdo_in_window("Add favourite", "key ctrl+a BackSpace"));
        xdo("type --delay 20 '" + std::string(c.typed) + "'");
        const std::set<std::string> asking = xr_navigator_windows();
        xdo("key Return");
        ASSERT_TRUE(run.wait_said(c.said, 1, 20)) << c.typed << "\n" << run.output();
        // The note goes with its button. Its line comes before it is on
        // screen: the key goes to its window once that is shown.
        const std::string note = xr_wait_new_window(asking, 20);
        ASSERT_FALSE(note.empty()) << c.typed << "\n" << run.output();
        xdo("windowfocus --sync " + note + " key Return");
        ASSERT_TRUE(xr_run_loop_until([] { return xr_visible_windows() == 1; }, 20)) << run.output();
    }
    EXPECT_EQ(run.said("note r_str_msg_favourite_added"), 1) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
    std::ifstream favourites(root.dir() + "/media/mmc2/map/mapdata/favourites.txt");
    const std::string text((std::istreambuf_iterator<char>(favourites)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Harbour view"), std::string::npos) << text;
}

// A short tap on a route preview button (the distance to the destination,
// beside the map while guided) shows the whole route for a moment; then
// the map follows the car again.
TEST_F(ShellFaultsTest, QuickTapOnAPreviewButtonReturnsToTheCar)
{
    run.start({"KESTROVA_DRIVE_TRACK=" + track, "KESTROVA_DRIVE_DESTINATION=30.995,-24.005"});
    // Guided: the car stays at one place of the screen while the map moves
    // under it, once the route has been shown whole (a screen that did not
    // change since the last look is compared again later: under load the
    // map may move less often than it is looked at).
    ASSERT_TRUE(xr_wait_following(run, 90, 1)) << run.output();
    Marker followed;
    ASSERT_TRUE(run.wait_screen(10, [&](GdkPixbuf* pb) {
        followed = find_marker(pb, is_arrow);
        return followed.count > 20;
    })) << run.output();

    xdo("mousemove 669 321 click 1");
    Marker moved;
    ASSERT_TRUE(run.wait_screen(20, [&](GdkPixbuf* pb) {
        moved = find_marker(pb, is_arrow);
        return moved.count < 20 || moved.distance_to(followed.x, followed.y) > 20;
    })) << "no preview\n" << run.output();
    Marker back;
    EXPECT_TRUE(run.wait_screen(30, [&](GdkPixbuf* pb) {
        back = find_marker(pb, is_arrow);
        return back.count > 20 && back.distance_to(followed.x, followed.y) <= 3;
    })) << "the map stays on the preview: car at " << back.x << "," << back.y << ", followed at " << followed.x << ","
        << followed.y << "\n" << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}


bool inverse_of(const XrRgb& c, const XrRgb& of, int tolerance)
{
    return std::abs(c.r - (255 - of.r)) <= tolerance && std::abs(c.g - (255 - of.g)) <= tolerance &&
           std::abs(c.b - (255 - of.b)) <= tolerance;
}

// The share of the points of a screen line (x0, y0)-(x1, y1), one of them
// equal, drawn inverted: the zoom box's outline is the map under it with
// every channel turned round (drawn with XOR over it), and the map under it
// is guessed from the map beside it, dx, dy away (and, with both_sides, as
// far the other way: a road or a junction along one side of the line does
// not hide it).
double inverted_share(GdkPixbuf* pb, int x0, int y0, int x1, int y1, int dx, int dy, bool both_sides = false)
{
    int inverted = 0, seen = 0;
    const XrPixels pb_px(pb);
    for (int x = x0; x <= x1; ++x) {
        for (int y = y0; y <= y1; ++y) {
            const XrRgb c = pb_px.at(x, y);
            inverted += inverse_of(c, pb_px.at(x + dx, y + dy), 39) ||
                        (both_sides && inverse_of(c, pb_px.at(x - dx, y - dy), 39));
            ++seen;
        }
    }
    return seen > 0 ? double(inverted) / seen : 0;
}

// The share of the points of a screen line that one screen shows exactly
// turned round from the other: where the outline was drawn over the map,
// or taken off it again.
double turned_share(GdkPixbuf* a, GdkPixbuf* b, int x0, int y0, int x1, int y1)
{
    int turned = 0, seen = 0;
    const XrPixels a_px(a);
    const XrPixels b_px(b);
    for (int x = x0; x <= x1; ++x) {
        for (int y = y0; y <= y1; ++y) {
            turned += inverse_of(a_px.at(x, y), b_px.at(x, y), 0);
            ++seen;
        }
    }
    return seen > 0 ? double(turned) / seen : 0;
}

// Whether the screens agree on every point of a screen line.
bool same_line(GdkPixbuf* a, GdkPixbuf* b, int x0, int y0, int x1, int y1)
{
    const XrPixels a_px(a);
    const XrPixels b_px(b);
    for (int x = x0; x <= x1; ++x) {
        for (int y = y0; y <= y1; ++y) {
            const XrRgb p = a_px.at(x, y), q = b_px.at(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b)
                return false;
        }
    }
    return true;
}

// Whether the outline of the box from (l, t) to (r, b), corners left out,
// shows on screen: most of its points drawn inverted (where it runs along
// a road's edge the map beside it does not tell the map under it).
bool box_on_screen(GdkPixbuf* pb, int l, int t, int r, int b)
{
    const double across = r - l - 19, down = b - t - 19;
    const double inverted = (inverted_share(pb, l + 10, t, r - 10, t, 0, -3, true) +
                             inverted_share(pb, l + 10, b, r - 10, b, 0, 3, true)) * across +
                            (inverted_share(pb, l, t + 10, l, b - 10, -3, 0, true) +
                             inverted_share(pb, r, t + 10, r, b - 10, 3, 0, true)) * down;
    return inverted / (2 * (across + down)) > 0.7;
}

// With the zoom buttons on (the toolbar's toggle), a drag while the car
// drives draws the zoom box over a map that keeps still until the finger
// lifts; moving on leaves nothing of the box behind, and lifting the finger
// zooms into the box.
TEST_F(ShellFaultsTest, ZoomBoxWhileTheCarDrives)
{
    xr_card_without_addons(root);
    run.start({"KESTROVA_DRIVE_TRACK=" + track});
    const Marker followed = settled_marker(60);
    ASSERT_GT(followed.count, 40) << run.output();
    xdo("mousemove 602 451 click 1");
    ASSERT_TRUE(run.wait_said("menu: toolbutton5")) << run.output();

    // The first step goes with the press (a finger held still for half a
    // second starts no box).
    xdo("mousemove 300 150 mousedown 1 mousemove " + at(325, 168));
    for (int i = 2; i <= 8; ++i)
        xdo("mousemove " + at(300 + 25 * i, 150 + 18 * i));
    ASSERT_TRUE(run.wait_screen(20, [](GdkPixbuf* pb) { return box_on_screen(pb, 300, 150, 500, 294); }))
        << run.output();
    // The car drives on meanwhile (a fix a second): the box stays whole.
    EXPECT_FALSE(xr_poll_screen(5, std::chrono::milliseconds(200), [this] { return run.screenshot(); },
                                [](GdkPixbuf* pb) { return !box_on_screen(pb, 300, 150, 500, 294); }))
        << "the map was drawn over the zoom box";
    // The box held over the still map.
    const std::unique_ptr<GdkPixbuf, void (*)(gpointer)> kept(
        run.screen_where(20, [](GdkPixbuf* pb) { return box_on_screen(pb, 300, 150, 500, 294); }), g_object_unref);
    GdkPixbuf* first = kept.get();
    ASSERT_NE(first, nullptr) << run.output();
    // A larger box: the first one's right and bottom edges are gone, the map
    // under them as it was, and the new box's drawn over the map the held
    // box showed there.
    xdo("mousemove " + at(600, 330));
    GdkPixbuf* held = run.screen_where(20, [&](GdkPixbuf* pb) {
        return turned_share(first, pb, 600, 160, 600, 320) == 1.0 && turned_share(first, pb, 310, 330, 590, 330) == 1.0;
    });
    ASSERT_NE(held, nullptr) << run.output();
    EXPECT_TRUE(same_line(first, held, 300, 150, 490, 150) && same_line(first, held, 300, 150, 300, 284))
        << "the edges the boxes share";
    EXPECT_LT(inverted_share(held, 500, 160, 500, 200, 3, 0), 0.3) << "the first box's outline is left on the map";
    EXPECT_EQ(turned_share(first, held, 500, 160, 500, 284), 1.0) << "the first box's right edge is left on the map";
    EXPECT_EQ(turned_share(first, held, 310, 294, 490, 294), 1.0) << "the first box's bottom edge is left on the map";

    // Lifting the finger zooms in round the box's middle, which leaves the
    // car away from the middle of the map (or off it) for a while.
    xdo("mouseup 1");
    EXPECT_TRUE(run.wait_screen(20, [&](GdkPixbuf* pb) {
        const Marker car = find_marker(pb);
        return !box_on_screen(pb, 300, 150, 600, 330) && (car.count < 40 || car.distance_to(followed.x, followed.y) > 40);
    })) << run.output();
    g_object_unref(held);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A favourite named with characters beyond the 16-bit range (an emoji, a
// mathematical letter), typed through the X server, is stored as typed: it
// was stored with U+FFFD in their place.
TEST_F(ShellFaultsTest, AFavouriteKeepsEveryCharacterOfItsName)
{
    const std::string name = "Orch\xF0\x9F\x98\x80" "ard \xF0\x9D\x90\x80"; // U+1F600, U+1D400
    xr_card_without_addons(root);
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    ASSERT_TRUE(long_press_menu(300, 200)) << run.output();
    // Third from the end of the ring: add to favourites.
    xdo("key Up Up Up Return");
    ASSERT_TRUE(run.wait_said("input r_str_add_favourite_dialog_title\n", 1, 20)) << run.output();
    ASSERT_FALSE(xr_wait_window_id("Add favourite", 20).empty()) << run.output();
    EXPECT_TRUE(xr_xdo_in_window("Add favourite", "key ctrl+a BackSpace"));
    ASSERT_TRUE(xr_bind_keys_for(name));
    xdo("type --delay 20 '" + name + "'");
    xdo("key Return");
    ASSERT_TRUE(run.wait_said("note r_str_msg_favourite_added", 1, 20)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
    const std::string text = XrTempRoot::read_file(root.dir() + "/media/mmc2/map/mapdata/favourites.txt");
    EXPECT_NE(text.find("|" + name + "|"), std::string::npos) << text;
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
}

// "Add favourite" on a favourites file larger than the program reads
// (100,000 favourites with names of 128 characters, 20 MB) is refused with
// a note naming the file instead of "Favourite added", and the file stays
// byte for byte as it was (it was written anew with the one new entry).
TEST_F(ShellFaultsTest, AFavouritesFileThatCannotBeReadWholeIsNamedAndKept)
{
    xr_card_without_addons(root);
    const std::string path = root.dir() + "/media/mmc2/map/mapdata/favourites.txt";
    std::string big = "\xEF\xBB\xBF";
    char line[256];
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(line, sizeof line, "%1.10f|%1.10f|0|%0128d|%032x\r\n", 31.0 + i * 1e-6, -24.0, i, i + 1);
        big += line;
    }
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    // Every change reads the file anew.
    root.write_file(path.substr(root.dir().size()), big);
    ASSERT_TRUE(long_press_menu(300, 200)) << run.output();
    // Third from the end of the ring: add to favourites.
    xdo("key Up Up Up Return");
    ASSERT_TRUE(run.wait_said("input r_str_add_favourite_dialog_title\n", 1, 20)) << run.output();
    ASSERT_FALSE(xr_wait_window_id("Add favourite", 20).empty()) << run.output();
    EXPECT_TRUE(xr_xdo_in_window("Add favourite", "key ctrl+a BackSpace"));
    xdo("type --delay 20 'Harbour view'");
    const std::set<std::string> asking = xr_navigator_windows();
    xdo("key Return");
    ASSERT_TRUE(run.wait_said("note: Cannot read " + path + ". Nothing was changed.", 1, 60)) << run.output();
    // The note is on screen with its button.
    const std::string note = xr_wait_new_window(asking, 20);
    ASSERT_FALSE(note.empty()) << run.output();
    xdo("windowfocus --sync " + note + " key Return");
    ASSERT_TRUE(xr_run_loop_until([] { return xr_visible_windows() == 1; }, 20)) << run.output();
    EXPECT_EQ(run.said("r_str_msg_favourite_added"), 0) << run.output();
    EXPECT_EQ(run.said("r_str_memory_card_write_error"), 0) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
    EXPECT_TRUE(XrTempRoot::read_file(path) == big) << XrTempRoot::read_file(path).size() << " bytes now";
}

// "Add favourite" that would take favourites.txt past what is read of it
// (a file of 16,777,156 bytes, 212,000 favourites) is refused with a note
// naming the file, before anything is written (it became 16,777,235 bytes,
// and every favourite was hidden from then on). A file over the bound is
// named in the favourites list, never "No favourites".
TEST_F(ShellFaultsTest, AFavouritesFileAtTheBoundIsKeptAndOneOverItIsNamedInTheList)
{
    xr_card_without_addons(root);
    const std::string path = root.dir() + "/media/mmc2/map/mapdata/favourites.txt";
    std::string text = "\xEF\xBB\xBF";
    char line[96];
    for (int i = 0; text.size() + 78 + 3 <= 16777156u; ++i) {
        std::snprintf(line, sizeof line, "%1.10f|%1.10f|0|Place %07d|%032x\r\n", 31.0 + i % 1000 * 1e-5, -24.0, i,
                      i + 1);
        text += line;
    }
    text += std::string(16777156u - 2 - text.size(), '#') + "\r\n";
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    // Every change reads the file anew.
    root.write_file(path.substr(root.dir().size()), text);
    add_favourite_named("Harbour view", "note: " + path +
                                            " is full: it would grow past 16 MB, the most that is read of it. Remove "
                                            "some entries first. Nothing was changed.");
    EXPECT_EQ(run.said("r_str_msg_favourite_added"), 0) << run.output();
    EXPECT_EQ(run.said("r_str_memory_card_write_error"), 0) << run.output();
    EXPECT_TRUE(XrTempRoot::read_file(path) == text) << XrTempRoot::read_file(path).size() << " bytes now";

    // 100 bytes more, 40 past the bound: the list names the file.
    root.write_file(path.substr(root.dir().size()), text + std::string(98, '#') + "\r\n");
    ASSERT_TRUE(xr_press_menu_key()) << run.output();
    xdo("key --delay 80 Down Down Down Down Return");
    ASSERT_TRUE(run.wait_said("favourites list: Cannot read " + path + ".\n", 1, 60)) << run.output();
    ASSERT_FALSE(xr_wait_window_id("Favourites", 30).empty()) << run.output();
    EXPECT_TRUE(xr_xdo_in_window("Favourites", "key Escape"));
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Five favourites the program may not open (mode 000, the program without
// root's permission override): "Add favourite" is refused with the note
// naming the file, and the five stay (they became the one new entry).
TEST_F(ShellFaultsTest, AFavouritesFileThatCannotBeOpenedIsNamedAndKept)
{
    xr_card_without_addons(root);
    const std::string path = root.dir() + "/media/mmc2/map/mapdata/favourites.txt";
    std::string five = "\xEF\xBB\xBF";
    for (int i = 0; i < 5; ++i)
        five += "31.00" + std::to_string(i) + "|-24.0|0|Place " + std::to_string(i) + "|0000000000000000000000000000000" +
                std::to_string(i + 1) + "\r\n";
    run.without_permission_override = true;
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    // Every change reads the file anew (one there before the map would keep
    // the demo map from being installed).
    root.write_file(path.substr(root.dir().size()), five);
    ::chmod(path.c_str(), 0);
    if (!xr_unreadable_for_another_user(path)) {
        ::chmod(path.c_str(), 0644);
        GTEST_SKIP() << "file permissions cannot be enforced on this test's process";
    }
    add_favourite_named("Harbour view", "note: Cannot read " + path + ". Nothing was changed.");
    EXPECT_EQ(run.said("r_str_msg_favourite_added"), 0) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
    ::chmod(path.c_str(), 0644);
    EXPECT_TRUE(XrTempRoot::read_file(path) == five) << XrTempRoot::read_file(path);
}

// A line of 70,000 characters among five favourites, which the reader
// passes over: after "Add favourite" it is still there, in its place, with
// the five and the new favourite.
TEST_F(ShellFaultsTest, AVeryLongLineAmongTheFavouritesStaysThroughAnAdd)
{
    xr_card_without_addons(root);
    const std::string path = root.dir() + "/media/mmc2/map/mapdata/favourites.txt";
    const std::string wide = "31.0|-24.0|0|" + std::string(70000, 'x') + "|";
    std::string text = "\xEF\xBB\xBF";
    for (int i = 0; i < 5; ++i) {
        text += "31.00" + std::to_string(i) + "|-24.0|0|Place " + std::to_string(i) + "|0000000000000000000000000000000" +
                std::to_string(i + 1) + "\r\n";
        if (i == 2)
            text += wide + "\r\n";
    }
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    root.write_file(path.substr(root.dir().size()), text);
    add_favourite_named("Harbour view", "note r_str_msg_favourite_added");
    EXPECT_EQ(run.terminate(), 0) << run.output();
    const std::string after = XrTempRoot::read_file(path);
    const std::size_t long_line = after.find("\r\n" + wide + "\r\n");
    EXPECT_NE(long_line, std::string::npos) << after.size() << " bytes";
    EXPECT_LT(after.find("|Place 2|"), long_line);
    EXPECT_GT(after.find("|Place 3|"), long_line);
    for (const char* name : {"|Harbour view|", "|Place 0|", "|Place 4|"})
        EXPECT_NE(after.find(name), std::string::npos) << name;
}

// A history file over the read bound (17 MB): navigating to a place, which
// adds a history point, brings the note naming history.txt, and the file
// stays byte for byte as it was.
TEST_F(ShellFaultsTest, AHistoryFileOverTheBoundIsNamedAndKeptWhenNavigating)
{
    const std::string path = root.dir() + "/media/mmc2/map/mapdata/history.txt";
    std::string big = "\xEF\xBB\xBF";
    while (big.size() <= 17u * 1024 * 1024)
        big += "31.0000000000|-24.0000000000|" + std::string(128, 'h') + "\r\n";
    run.start({"KESTROVA_DRIVE_TRACK=" + track});
    ASSERT_TRUE(run.wait_screen(60, [&](GdkPixbuf* pb) {
        int x = 0, y = 0;
        return (xr_is_land(xr_pixel(pb, 300, 150)) || xr_is_land(xr_pixel(pb, 600, 300))) && xr_car_at(pb, x, y);
    })) << run.output();
    // Every change reads the file anew.
    root.write_file(path.substr(root.dir().size()), big);
    ASSERT_FALSE(xr_long_press_menu(620, 120).empty()) << "no radial menu\n" << run.output();
    // Its first entry: navigate to the place.
    xdo("key --delay 150 Down Return");
    ASSERT_TRUE(run.wait_said("radial menu: command 1", 1, 20)) << run.output();
    ASSERT_TRUE(run.wait_said("note: Cannot read " + path + ". Nothing was changed.", 1, 60)) << run.output();
    // The note is on screen.
    EXPECT_TRUE(xr_run_loop_until([] { return !xr_windows_with_role("hildon-note").empty(); }, 30)) << run.output();
    EXPECT_EQ(run.said("r_str_memory_card_write_error"), 0) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
    const std::string after = XrTempRoot::read_file(path);
    EXPECT_TRUE(after == big) << after.size() << " bytes now";
}

} // namespace
