// What the driver reads at a glance stays readable: on the demo drive by day
// and on a drive by night over a region compiled from OpenStreetMap data of
// the test's own (a city with suburbs, towns and villages, a motorway,
// numbered main roads, street grids and POIs), at every step of the zoom
// ladder on the flat map and at every perspective of the 3D view. The navigator's draw record
// gives each frame's texts with the layer that drew them: no text of one
// layer lies on a text of another unless something opaque drawn between
// them hides the first (no case is let through: the map's labels keep out
// of the texts the route layer writes over the map). Each figure of the safety screen stands out from what lies
// behind its letters on the screen (contrast at least 4.5:1). On the
// compiled region the sample add-on runs and nothing of it is seen: its
// point and line belong to places of the demo map.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/gdi/gdi_test_dc.h"
#include "common/gdi/xr_drawrecord.h"
#include "common/map/safetyscreen_host.h"
#include "common/ui/fonts/xr_fontrepository_maemo.h"
#include "draw_record.h"
#include "navigator_run.h"

namespace {

using draw_record::Frame;
using draw_record::Item;

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// The overlaps let through: none.
bool listed_case(const Item&, const Item&) { return false; }

// The figures of the safety screen: what the route overlays write in the
// column right of the map's middle.
bool is_safety_figure(const Item& item)
{
    if (!item.text || item.owner != "route_overlays")
        return false;
    for (const draw_record::Pt& p : item.corners)
        if (p.x < 500)
            return false;
    return true;
}

// The sample add-on's colours: its point magenta, its line cyan (its
// yellow tile is not looked for: the car and the route's strip are yellow).
bool sample_colour(const XrRgb& c)
{
    const bool magenta = c.r > 220 && c.g < 50 && c.b > 220;
    const bool cyan = c.r < 50 && c.g > 220 && c.b > 220;
    return magenta || cyan;
}

int sample_pixels_on(GdkPixbuf* pb)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x)
            n += sample_colour(pb_px.at(x, y)) ? 1 : 0;
    return n;
}

class Walk {
public:
    Walk(const std::string& record, const char* map_name) : record(record), map_name(map_name) {}

    // The last frame once it is one with the route's guidance on screen and
    // settled at a scale: two frames in a row at the same scale and view
    // after `newer_than`.
    bool wait_frame(Frame& out, long newer_than, int seconds = 30)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        Frame last;
        while (std::chrono::steady_clock::now() < end) {
            Frame f = draw_record::read(record);
            if (f.number > newer_than && f.number != last.number) {
                if (last.number > newer_than && f.scale == last.scale && f.is_3d == last.is_3d && guided(f)) {
                    out = f;
                    return true;
                }
                last = f;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static bool guided(const Frame& f)
    {
        for (const Item& item : f.items)
            if (is_safety_figure(item))
                return true;
        return false;
    }

    // Checks the frame (and the screen while it shows that frame).
    void check(const Frame& f, const XrScreenReader& screen)
    {
        const std::string where = std::string(map_name) + (f.is_3d ? " 3D" : " 2D") + " at " +
                                  std::to_string(f.scale) + ": ";
        for (const std::string& o : draw_record::overlaps(f, 800, 480, listed_case))
            faults.insert(where + o);
        ++frames_checked;
        scales.insert(f.scale);
        std::map<std::string, int> texts;
        for (const Item& item : f.items)
            texts[item.owner] += item.text ? 1 : 0;
        std::printf("%s", where.c_str());
        for (const auto& [owner, count] : texts)
            if (count > 0)
                std::printf(" %s %d", owner.c_str(), count);
        std::printf("\n");
        // The screen of this frame, read while no newer frame was drawn; when
        // the drive draws the next one first (a loaded machine), the screen
        // of that one, if it is a frame of the same view.
        Frame shown = f;
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            GdkPixbuf* pb = screen.grab();
            const Frame after = draw_record::read(record);
            if (pb != nullptr && after.number == shown.number) {
                ++screens_read;
                for (const Item& item : shown.items) {
                    if (!is_safety_figure(item))
                        continue;
                    ++figures_checked;
                    const double ratio = draw_record::contrast_behind(pb, item);
                    if (ratio < 4.5)
                        faults.insert(where + "figure '" + item.words + "' at contrast " + std::to_string(ratio));
                }
                if (const int sample = sample_pixels_on(pb); sample > 0)
                    sample_pixels[where] = sample;
                // LEGIBILITY_SHOTS=DIR keeps the screen and the record of every frame checked.
                if (const char* dir = std::getenv("LEGIBILITY_SHOTS")) {
                    const std::string base = std::string(dir) + "/" + map_name + "-" + (f.is_3d ? "3d-" : "2d-") +
                                             std::to_string(f.scale) + "-" + std::to_string(shown.number);
                    gdk_pixbuf_save(pb, (base + ".png").c_str(), "png", nullptr, nullptr);
                    // The navigator may be rewriting the record: a copy that fails is left out.
                    std::error_code ignored;
                    std::filesystem::copy_file(record, base + ".txt", std::filesystem::copy_options::overwrite_existing,
                                               ignored);
                }
                g_object_unref(pb);
                return;
            }
            if (pb != nullptr)
                g_object_unref(pb);
            if (after.number > shown.number && after.scale == f.scale && after.is_3d == f.is_3d && guided(after))
                shown = after;
        }
    }

    // Presses a key and waits for the settled frame after it; false when
    // the view did not change within the time.
    bool press(const char* key, Frame& f)
    {
        const Frame before = f;
        xdo(std::string("key ") + key);
        // A few settled frames without a change: the key changed nothing.
        for (int tries = 0; tries < 4; ++tries) {
            Frame next;
            if (!wait_frame(next, f.number, 20))
                return false;
            f = next;
            if (f.scale != before.scale || f.is_3d != before.is_3d)
                return true;
        }
        return false;
    }

    std::string record;
    const char* map_name;
    std::set<std::string> faults;
    std::set<long> scales;
    // Screens with the sample add-on's colours: pixels by frame.
    std::map<std::string, int> sample_pixels;
    int frames_checked = 0;
    // Frames whose screen was read while it showed them (a loaded machine
    // may draw the next frame, of another view, before the screen is read).
    int screens_read = 0;
    int figures_checked = 0;
};

void focus()
{
    xr_focus_window();
}

// The main menu's "3D view" entry (second menu, first entry).
void toggle_3d()
{
    focus();
    xr_press_menu_key();
    xdo("key --delay 80 Down Down Right Return");
}

// Every zoom step from the closest view to the widest on the flat map, then
// every perspective of the 3D view.
void walk(XrNavigatorRun& run, Walk& w)
{
    XrScreenReader screen;
    ASSERT_TRUE(screen.ok());
    Frame f;
    ASSERT_TRUE(w.wait_frame(f, -1, 240)) << run.output();
    // The route's preview is over (the view follows the car again).
    ASSERT_TRUE(xr_run_loop_until(
        [&] {
            const int shown = run.said("route preview shown");
            return shown > 0 && run.said("route preview ended") >= shown;
        },
        60))
        << run.output();
    ASSERT_TRUE(w.wait_frame(f, f.number)) << run.output();
    focus();
    for (int i = 0; i < 20 && f.scale > 2600; ++i)
        if (!w.press("F7", f))
            break;
    EXPECT_LE(f.scale, 2600) << "the closest view";
    w.check(f, screen);
    int steps = 0;
    while (steps < 30 && w.press("F8", f)) {
        w.check(f, screen);
        ++steps;
    }
    EXPECT_GE(steps, 10) << "zoom steps out to " << f.scale;

    toggle_3d();
    ASSERT_TRUE(w.wait_frame(f, f.number)) << run.output();
    for (int i = 0; i < 60 && !f.is_3d; ++i)
        ASSERT_TRUE(w.wait_frame(f, f.number)) << run.output();
    ASSERT_TRUE(f.is_3d);
    w.check(f, screen);
    // Each perspective: flatter five times, then steeper five times.
    for (const char* key : {"F7", "F7", "F7", "F7", "F7", "F8", "F8", "F8", "F8", "F8"}) {
        xdo(std::string("key ") + key);
        ASSERT_TRUE(w.wait_frame(f, f.number)) << run.output();
        w.check(f, screen);
    }
    toggle_3d();
}

std::string faults_text(const Walk& w)
{
    std::string out;
    for (const std::string& fault : w.faults)
        out += "  " + fault + "\n";
    return out;
}

// ---- The region of the test's own

constexpr double kLat0 = 52.0, kLon0 = 5.0;

class OsmWriter {
public:
    int node(double east, double north, const std::map<std::string, std::string>& tags = {})
    {
        const int id = next_node++;
        char buf[160];
        std::snprintf(buf, sizeof buf, "  <node id=\"%d\" lat=\"%.7f\" lon=\"%.7f\"", id, kLat0 + north / 111320.0,
                      kLon0 + east / (111320.0 * std::cos(kLat0 * M_PI / 180)));
        nodes += buf;
        if (tags.empty()) {
            nodes += "/>\n";
        } else {
            nodes += ">\n" + tag_lines(tags) + "  </node>\n";
        }
        return id;
    }
    // A node shared by every way through that point.
    int at(double east, double north)
    {
        const auto key = std::make_pair(std::lround(east), std::lround(north));
        auto it = shared.find(key);
        if (it != shared.end())
            return it->second;
        return shared[key] = node(east, north);
    }
    void way(const std::vector<std::pair<double, double>>& points, const std::map<std::string, std::string>& tags)
    {
        ways += "  <way id=\"" + std::to_string(next_way++) + "\">\n";
        for (const auto& [e, n] : points)
            ways += "    <nd ref=\"" + std::to_string(at(e, n)) + "\"/>\n";
        ways += tag_lines(tags) + "  </way>\n";
    }
    bool write(const std::string& path) const
    {
        std::ofstream out(path);
        out << "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n" << nodes << ways << "</osm>\n";
        return static_cast<bool>(out);
    }

private:
    static std::string tag_lines(const std::map<std::string, std::string>& tags)
    {
        std::string t;
        for (const auto& [k, v] : tags)
            t += "    <tag k=\"" + k + "\" v=\"" + v + "\"/>\n";
        return t;
    }
    std::string nodes, ways;
    std::map<std::pair<long, long>, int> shared;
    int next_node = 1, next_way = 1000000;
};

// A street grid of n lines each way, pitch metres apart, round a middle.
void street_grid(OsmWriter& osm, double east, double north, int n, double pitch, const char* const* names,
                 size_t& name_index, size_t name_count)
{
    const double half = pitch * (n - 1) / 2;
    for (int i = 0; i < n; ++i) {
        std::vector<std::pair<double, double>> row, column;
        for (int j = 0; j < n; ++j) {
            row.emplace_back(east - half + j * pitch, north - half + i * pitch);
            column.emplace_back(east - half + i * pitch, north - half + j * pitch);
        }
        osm.way(row, {{"highway", "residential"}, {"name", names[name_index++ % name_count]}});
        osm.way(column, {{"highway", "residential"}, {"name", names[name_index++ % name_count]}});
    }
}

// The region: the city of Brightmoor with three suburbs and a
// neighbourhood, the towns Larkhill and Westbury, four villages and a
// hamlet; the motorway M4 south of the city with a junction, the A61 and
// A62 through the city, B roads to the towns, lanes to the villages; street
// grids in the city and the towns, a river, parks and a few POIs.
bool write_region(const std::string& path)
{
    static const char* const names[] = {
        "Ash Street",      "Birch Lane",     "Cedar Avenue",   "Elm Street",      "Hazel Road",    "Juniper Way",
        "Larch Street",    "Maple Avenue",   "Oak Lane",       "Pine Street",     "Rowan Road",    "Willow Way",
        "Alder Close",     "Beech Street",   "Holly Road",     "Linden Avenue",   "Poplar Lane",   "Spruce Street",
        "Yew Road",        "Chestnut Street", "Sycamore Lane", "Hawthorn Road",   "Aspen Way",     "Cherry Street",
        "Plum Lane",       "Walnut Avenue",  "Laurel Road",    "Myrtle Street",   "Olive Lane",    "Fir Road",
        "Heather Street",  "Ivy Lane",       "Lime Avenue",    "Magnolia Road",   "Pear Street",   "Quince Lane",
    };
    const size_t count = sizeof names / sizeof names[0];
    size_t next_name = 0;
    OsmWriter osm;
    osm.node(0, 0, {{"place", "city"}, {"name", "Brightmoor"}, {"population", "150000"}});
    osm.node(0, 1800, {{"place", "suburb"}, {"name", "Northgate"}});
    osm.node(1800, 200, {{"place", "suburb"}, {"name", "Eastbrook"}});
    osm.node(-200, -1700, {{"place", "suburb"}, {"name", "Southmere"}});
    osm.node(-900, 700, {{"place", "neighbourhood"}, {"name", "Millbank"}});
    osm.node(6000, 2500, {{"place", "town"}, {"name", "Larkhill"}, {"population", "22000"}});
    osm.node(-6500, -1500, {{"place", "town"}, {"name", "Westbury"}, {"population", "18000"}});
    osm.node(3500, 4500, {{"place", "village"}, {"name", "Ashby"}});
    osm.node(-3500, 4000, {{"place", "village"}, {"name", "Oakham"}});
    osm.node(7000, -2500, {{"place", "village"}, {"name", "Fenwick"}});
    osm.node(-7000, 2500, {{"place", "village"}, {"name", "Holt"}});
    osm.node(2500, -3000, {{"place", "hamlet"}, {"name", "Moss End"}});

    street_grid(osm, 0, 0, 17, 180, names, next_name, count);
    street_grid(osm, 6000, 2500, 7, 140, names, next_name, count);
    street_grid(osm, -6500, -1500, 7, 140, names, next_name, count);

    osm.way({{-9000, -4500}, {-4000, -4500}, {0, -4500}, {4000, -4500}, {9000, -4500}},
            {{"highway", "motorway"}, {"ref", "M4"}, {"name", "Western Motorway"}, {"oneway", "yes"}});
    osm.way({{9000, -4560}, {4000, -4560}, {0, -4560}, {-4000, -4560}, {-9000, -4560}},
            {{"highway", "motorway"}, {"ref", "M4"}, {"name", "Western Motorway"}, {"oneway", "yes"}});
    osm.way({{0, -4500}, {0, -4200}}, {{"highway", "motorway_link"}});
    osm.way({{0, -4200}, {0, -4560}}, {{"highway", "motorway_link"}});
    osm.way({{-8000, 0}, {-1440, 0}, {0, 0}, {1440, 0}, {8000, 0}},
            {{"highway", "primary"}, {"ref", "A61"}, {"name", "High Street"}, {"maxspeed", "50"}});
    osm.way({{0, 5500}, {0, 1440}, {0, 0}, {0, -1440}, {0, -4200}},
            {{"highway", "primary"}, {"ref", "A62"}, {"name", "Market Road"}, {"maxspeed", "50"}});
    osm.way({{1440, 720}, {4000, 1600}, {6000, 2500}},
            {{"highway", "secondary"}, {"ref", "B3120"}, {"name", "Larkhill Road"}});
    osm.way({{-1440, -720}, {-4000, -1200}, {-6500, -1500}},
            {{"highway", "secondary"}, {"ref", "B3121"}, {"name", "Westbury Road"}});
    osm.way({{4000, 1600}, {3500, 4500}}, {{"highway", "tertiary"}, {"name", "Ashby Lane"}});
    osm.way({{0, 4000}, {-3500, 4000}}, {{"highway", "tertiary"}, {"name", "Oakham Road"}});
    osm.way({{6000, 2500}, {7000, -2500}}, {{"highway", "unclassified"}, {"name", "Fenwick Lane"}});
    osm.way({{-6500, -1500}, {-7000, 2500}}, {{"highway", "unclassified"}, {"name", "Holt Lane"}});
    osm.way({{0, -3000}, {2500, -3000}}, {{"highway", "unclassified"}, {"name", "Moss Lane"}});
    osm.way({{-9000, 2600}, {-3000, 2200}, {0, 2900}, {3000, 2300}, {9000, 3000}},
            {{"waterway", "river"}, {"name", "Bright"}});
    osm.way({{500, 500}, {900, 500}, {900, 900}, {500, 900}, {500, 500}}, {{"leisure", "park"}, {"name", "Victoria Park"}});
    osm.node(200, 100, {{"amenity", "fuel"}, {"name", "Central Fuel"}});
    osm.node(-300, 400, {{"amenity", "restaurant"}, {"name", "The Mill"}});
    osm.node(6100, 2400, {{"amenity", "cafe"}, {"name", "Larkhill Cafe"}});
    return osm.write(path);
}

class ScreenLegibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        root.make_dirs("/media/mmc2");
        record = root.dir() + "/draw.txt";
    }

    static void report(const Walk& w)
    {
        EXPECT_TRUE(w.faults.empty()) << w.faults.size() << " faults:\n" << faults_text(w);
        EXPECT_GT(w.screens_read, 0) << "no screen was read while it showed its frame";
        EXPECT_GE(w.figures_checked, 3 * w.screens_read) << "the safety screen's figures";
    }

    XrOwnDisplay display;
    XrTempRoot root;
    XrNavigatorRun run{root};
    std::string record;
};

TEST_F(ScreenLegibilityTest, DemoDriveReadsCleanlyAtEveryZoomStep)
{
    const std::string track = xr_write_demo_track(root);
    ASSERT_FALSE(track.empty());
    const std::string parked = xr_write_parked_track(root, xr_track_start(track));
    // The sample add-on draws on this map: its marks are not the map's.
    xr_card_without_addons(root);
    // Nova Thera, a few kilometres east: the drive lasts the whole walk.
    run.start({"KESTROVA_DRIVE_TRACK=" + parked, "KESTROVA_DRIVE_DESTINATION=30.9973,-23.9690",
               "KESTROVA_DRAW_RECORD=" + record});
    Walk w(record, "demo");
    walk(run, w);
    report(w);
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ScreenLegibilityTest, CompiledRegionReadsCleanlyAtEveryZoomStepByNight)
{
    const std::string osm = root.dir() + "/region.osm";
    ASSERT_TRUE(write_region(osm));
    const std::string map = root.dir() + "/media/mmc2/map/mapdata";
    std::filesystem::create_directories(root.dir() + "/media/mmc2/map");
    const std::string compile = "ASAN_OPTIONS=detect_leaks=0 " + XrNavigatorRun::binary("tools/mapgen/mapgen") +
                                " compile " + osm + " " + map + " >" + root.dir() + "/compile.log 2>&1";
    ASSERT_EQ(std::system(compile.c_str()), 0) << XrTempRoot::read_file(root.dir() + "/compile.log");
    // The night theme chosen in the settings.
    std::string settings = XrTempRoot::read_file(XrTempRoot::stage_dir() + "/usr/share/kestrova/settings.txt");
    ASSERT_NE(settings.find("theme=0"), std::string::npos);
    settings.replace(settings.find("theme=0"), 7, "theme=1");
    root.write_file("/home/user/.kestrova/settings.txt", settings);
    // Parked in the city's middle; the route runs to Larkhill.
    char parked[96], destination[64];
    std::snprintf(parked, sizeof parked, "0,%.7f,%.7f\n", kLat0 - 540 / 111320.0, kLon0);
    std::snprintf(destination, sizeof destination, "%.7f,%.7f", kLat0 + 2500 / 111320.0,
                  kLon0 + 6000 / (111320.0 * std::cos(kLat0 * M_PI / 180)));
    run.start({"KESTROVA_DRIVE_TRACK=" + root.write_file("/parked.csv", parked),
               std::string("KESTROVA_DRIVE_DESTINATION=") + destination, "KESTROVA_DRAW_RECORD=" + record});
    // The shipped add-ons run here too: the sample's layer is there before
    // the walk, and nothing of it is seen.
    ASSERT_TRUE(run.wait_said("sample: layer drawn", 1, 120)) << run.output();
    Walk w(record, "region");
    walk(run, w);
    report(w);
    for (const auto& [frame, pixels] : w.sample_pixels)
        ADD_FAILURE() << frame << pixels << " pixels of the sample add-on's colours";
    EXPECT_EQ(run.terminate(), 0);
}

// The safety screen drawn in this process: the staged fonts registered and
// the draw record on, once (the record reads its path at its first use,
// into a folder that lasts as long as the process).
const std::string& figures_record()
{
    static const std::string path = [] {
        static XrFontRepositoryMaemo fonts;
        fonts.initialize();
        XrSingleton::set_instance(XrString(L"XrFontRepository"), &fonts);
        static XrTempRoot root;
        const std::string p = root.dir() + "/figures.txt";
        setenv("KESTROVA_DRAW_RECORD", p.c_str(), 1);
        const bool on = XrDrawRecord::enabled();
        // The navigators of other tests do not inherit it.
        unsetenv("KESTROVA_DRAW_RECORD");
        return on ? p : std::string();
    }();
    return path;
}

// Draws the safety screen for a screen `width` wide and returns its frame.
Frame draw_safety_screen(XrTestDC& dc, FakeSafetyHost& host, int width, std::uint32_t ms)
{
    XrDrawRecord::begin_frame(dc.dc, nullptr);
    {
        const XrDrawOwner owner("route_overlays");
        xr_draw_safety_screen(dc.dc, XrPoint(width, 480), host, ms, 0);
    }
    XrDrawRecord::end_frame("0 0 0");
    return draw_record::read(figures_record());
}

// The figures the route pictures carry, drawn with the shipped pictures and
// fonts in both layouts, on the day's land and on the night's ground, in
// both phases of the second picture (remaining time, arrival time), short
// and long: each stands out from what lies behind its letters.
TEST(SafetyScreenFigures, StandOutOnTheirPicturesInBothLayoutsByDayAndByNight)
{
    XR_REQUIRE_DISPLAY();
    ASSERT_FALSE(figures_record().empty());
    // Only the figures of the pictures: no guidance sign and its distance.
    FakeSafetyHost host(false);
    host.state = 2;
    for (const char* name : {"route_01", "route_02", "route_03", "route_01_half", "route_02_half", "route_03_half"}) {
        const std::string file = XrTempRoot::stage_dir() + "/usr/share/kestrova/images/" + name + ".png";
        host.pictures.emplace_back(XrGDI::load_bitmap_file(XrString(file.c_str()).c_str()));
        ASSERT_NE(host.pictures.back(), nullptr) << file;
    }
    struct Ground {
        const char* name;
        XrColorHandle colour;
    };
    const Ground grounds[] = {{"day", XrGDI::rgb(208, 203, 192)}, {"night", XrGDI::rgb(40, 44, 52)}};
    // Remaining metres and minutes: a short drive, one of a day's length.
    const std::pair<int, int> drives[] = {{10500, 75}, {1490000, 1500}};
    XrTestDC dc(800, 480);
    for (const int width : {800, 600})
        for (const Ground& ground : grounds)
            for (const auto& [metres, minutes] : drives)
                for (const std::uint32_t ms : {0u, 10000u}) {
                    SCOPED_TRACE(std::to_string(width) + " wide by " + ground.name + ", " + std::to_string(metres) +
                                 " m, " + std::to_string(minutes) + " min, phase " + std::to_string(ms / 10000));
                    host.route_length = metres + host.travelled - host.later_legs;
                    host.minutes = minutes;
                    dc.clear(ground.colour);
                    const Frame f = draw_safety_screen(dc, host, width, ms);
                    GdkPixbuf* pb = gdk_pixbuf_get_from_drawable(nullptr, dc.pixmap, gdk_colormap_get_system(), 0, 0,
                                                                 0, 0, 800, 480);
                    ASSERT_NE(pb, nullptr);
                    int figures = 0;
                    for (const Item& item : f.items) {
                        if (!is_safety_figure(item))
                            continue;
                        ++figures;
                        EXPECT_GE(draw_record::contrast_behind(pb, item), 4.5) << "'" << item.words << "'";
                    }
                    g_object_unref(pb);
                    EXPECT_GE(figures, 2) << "the remaining distance and the time";
                }
}

// The distance to the manoeuvre stays on the guidance sign it is written on
// (from the sign's left edge to its right-aligned end), however far ahead
// the manoeuvre lies, in both layouts and in every unit system.
TEST(SafetyScreenFigures, DistanceToTheManoeuvreStaysOnItsSign)
{
    XR_REQUIRE_DISPLAY();
    ASSERT_FALSE(figures_record().empty());
    FakeSafetyHost host(false);
    host.largest = 2000000000;
    XrTestDC dc(800, 480);
    for (const int width : {800, 600}) {
        const XrSafetyScreenLayout& layout = XrSafetyScreenLayout::for_width(width);
        for (const int units : {0, 1, 2})
            for (const int metres : {75, 2600, 9900, 15000, 150000, 999000, 1500000}) {
                SCOPED_TRACE(std::to_string(width) + " wide, units " + std::to_string(units) + ", " +
                             std::to_string(metres) + " m");
                host.distance = metres;
                host.units = units;
                const Frame f = draw_safety_screen(dc, host, width, 0);
                const Item* figure = nullptr;
                for (const Item& item : f.items) {
                    double l = 0, t = 0, r = 0, b = 0;
                    draw_record::bounds(item, l, t, r, b);
                    if (item.text && std::abs(t - layout.distance.y) < 12 && r > layout.distance.x - 20)
                        figure = &item;
                }
                ASSERT_NE(figure, nullptr);
                double l = 0, t = 0, r = 0, b = 0;
                draw_record::bounds(*figure, l, t, r, b);
                EXPECT_GE(l, layout.sign.x + 2) << "'" << figure->words << "'";
                EXPECT_LE(r, layout.distance.x + 1) << "'" << figure->words << "'";
            }
    }
}

} // namespace
