// The map under the long-press menu and under the "Favourite added" note is
// the map: while the car drives and the map is drawn again under them, its
// roads, street names and route stay drawn, as without them. Read from the
// screen of the whole program, in the map area that no other window of the
// navigator covers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "navigator_run.h"

namespace {

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// The part of the map that the guidance panels leave free.
constexpr XrArea kMapPart{100, 60, 480, 355};

// A road's colours: the white of streets, the yellow of main roads, the
// blue of the route.
bool road(const XrRgb& c)
{
    const bool street = c.r > 235 && c.g > 235 && c.b > 235;
    const bool main_road = c.r > 225 && c.g > 160 && c.g < 225 && c.b < 150;
    return street || main_road || xr_is_route(c);
}

bool inside(const XrXWindow& w, int x, int y)
{
    return x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height;
}

// Road pixels of the map part that the navigator's other windows (menus,
// dialogs, notes) leave uncovered.
int road_pixels(GdkPixbuf* pb, const std::vector<XrXWindow>& over)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = kMapPart.y; y < kMapPart.y + kMapPart.height; ++y)
        for (int x = kMapPart.x; x < kMapPart.x + kMapPart.width; ++x) {
            bool covered = false;
            for (const XrXWindow& w : over)
                covered = covered || inside(w, x, y);
            n += !covered && road(pb_px.at(x, y)) ? 1 : 0;
        }
    return n;
}

// The navigator's windows over its main window.
std::vector<XrXWindow> windows_over_map()
{
    const XrXWindow main = xr_main_window();
    std::vector<XrXWindow> over;
    for (const XrXWindow& w : xr_program_windows())
        if (w.id != main.id)
            over.push_back(w);
    return over;
}

void keep_shot(GdkPixbuf* pb, const std::string& name)
{
    if (const char* dir = std::getenv("XR_TEST_SHOTS"))
        gdk_pixbuf_save(pb, (std::string(dir) + "/under-" + name + ".png").c_str(), "png", nullptr, nullptr);
}

class MapUnderMenuTest : public XrDemoDriveTest {
protected:
    // While a window stands over the map: the map is drawn again under it
    // three times (the car drives on), each screen read once the map part
    // it leaves free has changed from the last one (a frame is put on the
    // screen whole); the fewest road pixels seen then.
    int fewest_roads_under(const std::string& what)
    {
        const std::vector<XrXWindow> over = windows_over_map();
        EXPECT_FALSE(over.empty()) << what << ": no window over the map\n" << run.output();
        GdkPixbuf* last = run.screenshot();
        if (last == nullptr)
            return -1;
        int fewest = road_pixels(last, over);
        for (int redrawn = 0; redrawn < 3; ++redrawn) {
            GdkPixbuf* now = run.screen_where(60, [&](GdkPixbuf* pb) {
                int changed = 0;
                for (int y = kMapPart.y; y < kMapPart.y + kMapPart.height; y += 2)
                    for (int x = kMapPart.x; x < kMapPart.x + kMapPart.width; x += 2) {
                        bool covered = false;
                        for (const XrXWindow& w : over)
                            covered = covered || inside(w, x, y);
                        const XrRgb a = xr_pixel(last, x, y), b = xr_pixel(pb, x, y);
                        changed += !covered && (a.r != b.r || a.g != b.g || a.b != b.b) ? 1 : 0;
                    }
                return changed > 20;
            });
            EXPECT_NE(now, nullptr) << what << ": the map was not drawn again under the window\n" << run.output();
            if (now == nullptr) {
                keep_shot(last, what + "-stale");
                break;
            }
            g_object_unref(last);
            last = now;
            const int roads = road_pixels(last, over);
            if (roads < fewest) {
                fewest = roads;
                keep_shot(last, what);
            }
        }
        g_object_unref(last);
        return fewest;
    }
};

// Two long presses each, for the menu and for the note, with the map drawn
// again under each three times (a map without roads under them was seen
// two times in three when the drive drew it again under them).
TEST_F(MapUnderMenuTest, TheRoadsStayUnderTheLongPressMenuAndTheFavouriteNote)
{
    // The demo drive's way out at half its speed, guided to its far end at
    // 6 m/s (1.8 km, five minutes: four presses, each waiting for the map
    // to follow the car again, take under two even on a loaded machine),
    // the map following the car: drawn again at each fix.
    std::ifstream demo(track);
    std::ostringstream slow;
    std::string line;
    while (std::getline(demo, line) && !line.empty()) {
        const double t = std::atof(line.c_str());
        slow << t * 2 << line.substr(line.find(',')) << "\n";
        if (t > 140)
            break;
    }
    const std::string way_out = root.write_file("/way_out.csv", slow.str());
    run.start({"KESTROVA_DRIVE_TRACK=" + way_out, "KESTROVA_DRIVE_DESTINATION=31.0080567,-24.0007860",
               "KESTROVA_DRIVE_SPEED=6"});
    ASSERT_TRUE(xr_wait_following(run, 90, 1)) << run.output();
    // The map with its roads, as the drive shows it.
    GdkPixbuf* plain = run.screenshot();
    ASSERT_NE(plain, nullptr);
    const int roads = road_pixels(plain, {});
    keep_shot(plain, "plain");
    g_object_unref(plain);
    ASSERT_GT(roads, 1000) << "no roads on the map before any press\n" << run.output();

    int favourites = 0;
    for (const bool note : {false, true}) {
        for (int round = 0; round < 2; ++round) {
            const std::string what = std::string(note ? "note" : "menu") + std::to_string(round);
            SCOPED_TRACE(what);
            // The map follows the car on its route again: a press holds the
            // view where it is for a while, and one made as the route was
            // searched anew (the drive's route is, once, as it starts) left
            // the map standing under the menu as long as the menu stood.
            ASSERT_TRUE(xr_wait_following(run, 120, 1)) << run.output();
            // Each press at a place of its own (a press on the favourite
            // added before opens that favourite's menu).
            const std::string menu = xr_long_press_menu(round == 0 ? 200 : 420, note ? 250 : 300);
            ASSERT_FALSE(menu.empty()) << "no menu\n" << run.output();
            if (!note) {
                EXPECT_GT(fewest_roads_under(what), roads / 4) << "the map under the menu lost its roads";
                xdo("key Escape");
            } else {
                // Add to favourites (third from the end of the ring), the
                // proposed name, then the note.
                xdo("key --delay 150 Up Up Up Return");
                ASSERT_TRUE(run.wait_said("input r_str_add_favourite_dialog_title\n", favourites + 1, 30))
                    << run.output();
                ASSERT_FALSE(xr_settled_window("Add favourite").id.empty()) << run.output();
                const std::set<std::string> asking = xr_navigator_windows();
                EXPECT_TRUE(xr_xdo_in_window("Add favourite", "key ctrl+a BackSpace"));
                xdo("type --delay 20 'Stop " + std::to_string(round) + "'");
                xdo("key Return");
                ASSERT_TRUE(run.wait_said("note r_str_msg_favourite_added", ++favourites, 30)) << run.output();
                const std::string shown = xr_wait_new_window(asking, 30);
                ASSERT_FALSE(shown.empty()) << run.output();
                EXPECT_GT(fewest_roads_under(what), roads / 4) << "the map under the note lost its roads";
                xdo("windowfocus --sync " + shown + " key Return");
            }
            ASSERT_TRUE(xr_run_loop_until([] { return xr_visible_windows() == 1; }, 30)) << run.output();
        }
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
