// Settings changed in the settings window take effect in the running
// navigator, without a restart: the colour theme redraws the map in the
// other palette; a POI class switched off leaves the map; during a drive a new voice set speaks the next prompts and
// new units turn them into yards and miles; the route type chosen in the
// map's scroll menu searches the route again. The window is used as a person
// would (menu key, clicks and keys through the X server); what the program
// says is heard through the sound daemon stand-in's capture folder, every
// captured sample cut back into the prompt files it was joined from.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "navigator_run.h"
#include "prompt_capture.h"
#include "settings_window.h"

namespace fs = std::filesystem;

namespace {

using namespace prompt_capture;
using Prompts = std::map<std::string, Bytes>;

using namespace xr_settings_window;

// The demo destination: two right turns from the demo track's start (1047 m).
const char* const destination = "30.9965,-24.0035";
// Beside Nova Thera, a few kilometres east, over the motorway.
const char* const nova_thera = "30.993,-23.965";
const char* const card_voices = "/media/mmc2/map/kestrova/sounds";

// The captured files of "esd.log"'s play lines, in order, as paths.
std::vector<std::string> played_paths(const std::string& capture)
{
    std::vector<std::string> files = prompt_capture::played_files(capture);
    for (std::string& f : files)
        f = capture + "/" + f;
    return files;
}

// A captured file cut into prompts of a set, without the silent lead-in;
// false when it is not a run of that set's prompts.
bool heard_from(const std::string& file, const Prompts& prompts, Sentence& out)
{
    const std::string wav = XrTempRoot::read_file(file);
    const Bytes samples = samples_of(reinterpret_cast<const BYTE*>(wav.data()), wav.size());
    Sentence all;
    if (samples.empty() || !cut(samples, 0, prompts, all))
        return false;
    out.clear();
    for (const std::string& w : all)
        if (w != "delay")
            out.push_back(w);
    return true;
}

bool is_digits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Distance prompts: "300", "1km" metric; "300y", "1ky", "qmile" imperial.
bool is_metric_distance(const std::string& w)
{
    return is_digits(w) || (w.size() > 2 && w.compare(w.size() - 2, 2, "km") == 0 && is_digits(w.substr(0, w.size() - 2)));
}
bool is_imperial_distance(const std::string& w)
{
    return w.find("mile") != std::string::npos ||
           (w.size() > 1 && w.back() == 'y' && is_digits(w.substr(0, w.size() - 1))) || w == "1ky";
}

class SettingsEffectsTest : public XrNavigatorOnCard<> {
protected:
    void open_settings() { ASSERT_TRUE(xr_settings_window::open_settings()) << run.output(); }

    void close_settings(bool keep) { ASSERT_TRUE(xr_settings_window::close_settings(keep)) << run.output(); }

    // The stored value of a key of the user settings ("" when absent).
    std::string stored(const std::string& key) const
    {
        std::istringstream in(XrTempRoot::read_file(app_file));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
        return "";
    }

    const std::string app_file = root.dir() + "/home/user/.kestrova/settings.txt";
};

// Land and night pixels of the map area (beside the controls).
struct Palette {
    int land = 0, dark = 0;
};

Palette palette_of(GdkPixbuf* pb)
{
    Palette p;
    const XrPixels pb_px(pb);
    for (int y = 40; y < 400; y += 10)
        for (int x = 300; x < 740; x += 10) {
            const XrRgb c = pb_px.at(x, y);
            p.land += xr_is_land(c) ? 1 : 0;
            p.dark += c.r + c.g + c.b < 200 ? 1 : 0;
        }
    return p;
}

TEST_F(SettingsEffectsTest, ThemeRedrawsTheMapInItsPalette)
{
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    struct Case {
        const char* name;
        const char* keys; // from the stored row
        bool keep;
        bool night; // the map afterwards
        const char* stored;
    } cases[] = {
        {"night, back", "Down", false, false, "0"},
        {"night, ok", "Down", true, true, "1"},
        {"daylight again, ok", "Up", true, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_settings();
        choose(theme_row, c.keys);
        close_settings(c.keep);
        const bool redrawn = run.wait_screen(10, [&](GdkPixbuf* pb) {
            const Palette p = palette_of(pb);
            return c.night ? p.dark > 700 && p.land < 50 : p.land > 700 && p.dark < 50;
        });
        EXPECT_TRUE(redrawn) << run.output();
        if (c.keep) {
            EXPECT_EQ(stored("theme"), c.stored) << XrTempRoot::read_file(app_file);
        }
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The parking icon's blue in the box where the demo map's parking lies
// once the start view is zoomed out three steps.
int parking_icon_pixels(GdkPixbuf* pb)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 306; y < 337; ++y)
        for (int x = 600; x < 631; ++x) {
            const XrRgb c = pb_px.at(x, y);
            n += c.b - c.r > 100 ? 1 : 0;
        }
    return n;
}

// The POI page opens from the POI categories (the toolbar's third button)
// through its Configure button; a class switched off there leaves the map
// once kept. An alert distance chosen in a row's list applies the rows at
// once: Back keeps it.
TEST_F(SettingsEffectsTest, PoiClassSwitchedOffLeavesTheMap)
{
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    ASSERT_TRUE(xr_wait_sample_layer(run)) << run.output();
    xr_focus_window();
    // Three steps out, each once the last has been drawn.
    GdkPixbuf* zoomed = xr_settled_screen(run);
    ASSERT_NE(zoomed, nullptr);
    for (int i = 0; i < 3; ++i) {
        xdo("key F8");
        GdkPixbuf* next = xr_settled_screen(run, zoomed, 2000);
        g_object_unref(zoomed);
        zoomed = next;
        ASSERT_NE(zoomed, nullptr) << "zoom step " << i << "\n" << run.output();
    }
    g_object_unref(zoomed);
    ASSERT_TRUE(run.wait_screen(10, [](GdkPixbuf* pb) { return parking_icon_pixels(pb) > 40; })) << run.output();
    struct Case {
        const char* name;
        bool keep;
        bool shown; // the parking icon afterwards
        const char* stored; // the parking class's line of the POI settings afterwards, when given
        bool alert = false; // chooses the next alert distance instead
    } cases[] = {
        {"off, back", false, true, nullptr},
        {"off, ok", true, false, "2=0,0"},
        {"on again, ok", true, true, "2=1,0"},
        {"alert distance, back", false, true, "2=1,100", true},
    };
    const std::string poi_file = root.dir() + "/media/mmc2/map/mapdata/poi_settings.txt";
    int opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xdo("mousemove 333 450 click 1");
        ASSERT_TRUE(run.wait_said("POI categories: ", ++opened)) << run.output();
        ASSERT_TRUE(window_shown("Places", true)) << run.output();
        // Tapped once the window is drawn and still: its place is read then
        // (a tap from a place read as it was being shown hit nothing once).
        GdkPixbuf* drawn = xr_settled_screen(run);
        ASSERT_NE(drawn, nullptr) << run.output();
        g_object_unref(drawn);
        // The list window's "Configure", from its right and bottom edges.
        EXPECT_TRUE(xr_tap_in_window("Places", -143, -22)) << "no list window";
        ASSERT_TRUE(run.wait_said("settings window on page 1", opened)) << run.output();
        ASSERT_TRUE(window_shown("Settings", true)) << run.output();
        // The page's rows drawn (the parking row is the sixth).
        ASSERT_TRUE(xr_run_loop_until([] { return shown_rows().size() >= 6; }, 20)) << run.output();
        if (c.alert) {
            // The parking row's alert distance: the first tap selects the
            // row, the second opens the list of distances.
            click_in_settings(190, 151);
            click_in_settings(190, 151);
            const XrXWindow w = settings_place();
            ASSERT_TRUE(run.wait_screen(10, [&](GdkPixbuf* pb) {
                // The list's white, or the open list of distances.
                const XrRgb c = xr_pixel(pb, w.x + 480, w.y + 190);
                return c.r < 240 && c.g < 240 && c.b < 240;
            })) << run.output();
            xdo("key --delay 150 Down Return");
            ASSERT_TRUE(run.wait_said("POI rows applied", 1)) << run.output();
        } else {
            click_in_settings(14, 151); // the parking row's check box (the sixth, after Museum)
        }
        close_settings(c.keep);
        const bool as_wanted = run.wait_screen(10, [&](GdkPixbuf* pb) {
            const int n = parking_icon_pixels(pb);
            return c.shown ? n > 40 : n == 0;
        });
        EXPECT_TRUE(as_wanted) << run.output();
        if (c.stored != nullptr) {
            EXPECT_NE(XrTempRoot::read_file(poi_file).find(c.stored), std::string::npos)
                << XrTempRoot::read_file(poi_file);
        }
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The navigator drives the demo route (it follows the route at 12 m/s once
// the route is there) and plays its prompts into the capture folder.
class SettingsDriveTest : public SettingsEffectsTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SettingsEffectsTest::SetUp());
        track = xr_write_demo_track(root);
        ASSERT_FALSE(track.empty());
        parked = xr_write_parked_track(root, xr_track_start(track));
        capture = root.make_dirs("/capture");
    }

    void start_drive(const char* to = destination)
    {
        run.start({"KESTROVA_DRIVE_TRACK=" + parked, std::string("KESTROVA_DRIVE_DESTINATION=") + to,
                   "KESTROVA_ESD_CAPTURE=" + capture});
        ASSERT_TRUE(xr_wait_map(run)) << run.output();
    }

    // Waits until the arrival has been played (the drive takes about 90 s).
    void wait_arrival(const Prompts& prompts)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (std::chrono::steady_clock::now() < end) {
            const std::vector<std::string> files = played_paths(capture);
            Sentence last;
            if (!files.empty() && heard_from(files.back(), prompts, last) && !last.empty() &&
                last.front().rfind("dest", 0) == 0)
                return;
            pause(1000);
        }
    }

    // Waits until a prompt played from the `from`th on holds a word that
    // pred accepts.
    template <class Pred>
    bool wait_heard(const Prompts& prompts, Pred pred, std::size_t from, int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const std::vector<std::string> files = played_paths(capture);
            for (std::size_t i = from; i < files.size(); ++i) {
                Sentence s;
                if (heard_from(files[i], prompts, s) && std::any_of(s.begin(), s.end(), pred))
                    return true;
            }
            pause(300);
        }
        return false;
    }

    // What was heard from the `from`th prompt on (for a failure's message).
    std::string heard_since(const Prompts& prompts, std::size_t from)
    {
        std::vector<Sentence> heard;
        const std::vector<std::string> files = played_paths(capture);
        for (std::size_t i = from; i < files.size(); ++i) {
            Sentence s;
            if (heard_from(files[i], prompts, s))
                heard.push_back(s);
        }
        return text(heard);
    }

    std::string track, parked, capture;
};

// A second voice set on the card: the English prompts spoken by another
// voice, so that every prompt differs from the shipped set's.
TEST_F(SettingsDriveTest, NewVoiceSetSpeaksTheNextPrompts)
{
    const std::string spoken = root.dir() + "/sound_usa";
    const std::string cmd = "sh " + XrNavigatorRun::source("tools/voice/make_voice.sh") + " " +
                            XrNavigatorRun::source("data/voice/english.tsv") + " " + spoken + " en-us";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    start_drive();
    // The shipped set is on the card once the map is up; the second set joins it.
    const std::string voices = root.dir() + card_voices;
    ASSERT_TRUE(fs::is_directory(voices + "/sound_eng")) << run.output();
    fs::rename(spoken, voices + "/sound_usa");
    const Prompts shipped = load_prompts(voices + "/sound_eng");
    const Prompts other = load_prompts(voices + "/sound_usa");
    ASSERT_GE(shipped.size(), 60u);
    ASSERT_EQ(other.size(), shipped.size());

    // The start prompt in the shipped voice, then the other set is chosen.
    ASSERT_TRUE(wait_heard(shipped, [](const std::string&) { return true; }, 0, 60)) << run.output();
    const std::size_t before = played_paths(capture).size();
    open_settings();
    // The window lists both sets; the stored one is selected. The other is
    // the first or the last row.
    choose(voice_row, "End");
    close_settings(true);
    if (stored("soundset") != "sound_usa") {
        open_settings();
        choose(voice_row, "Home");
        close_settings(true);
    }
    ASSERT_EQ(stored("soundset"), "sound_usa") << XrTempRoot::read_file(app_file);
    const std::size_t after = played_paths(capture).size();

    wait_arrival(other);
    EXPECT_EQ(run.terminate(), 0) << run.output();

    const std::vector<std::string> files = played_paths(capture);
    std::vector<Sentence> old_voice, new_voice;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Sentence s;
        if (i < before) {
            EXPECT_TRUE(heard_from(files[i], shipped, s)) << files[i] << " is not of the shipped set";
            if (!s.empty())
                old_voice.push_back(s);
        } else if (i >= after) {
            EXPECT_TRUE(heard_from(files[i], other, s)) << files[i] << " is not of the chosen set";
            if (s.empty())
                continue; // the silent lead-in alone is the same in both sets
            new_voice.push_back(s);
            EXPECT_FALSE(heard_from(files[i], shipped, s)) << files[i] << " is of the shipped set";
        }
    }
    // The first turn taken, the second announced and taken, the arrival.
    ASSERT_GE(new_voice.size(), 3u) << text(new_voice) << run.output();
    EXPECT_EQ(new_voice.back().front().substr(0, 4), "dest") << text(new_voice);
    EXPECT_FALSE(old_voice.empty());
}

// The start prompt gives the first turn in metres; imperial units chosen
// during the drive, the route searched again (the quick menu's detour
// button) announces its turn in yards or miles.
TEST_F(SettingsDriveTest, NewUnitsTurnTheNextPromptsImperial)
{
    // Nova Thera, a few kilometres east: the car is still on its way, with
    // prompts that say a distance ahead of it, however long the settings
    // take on a loaded machine (to the demo destination it can be past both
    // turns by then, and prompts so close to a turn say no distance). Its
    // first such prompt comes after the first turn.
    start_drive(nova_thera);
    const Prompts prompts = load_prompts(root.dir() + card_voices + "/sound_eng");
    ASSERT_GE(prompts.size(), 60u);
    ASSERT_TRUE(wait_heard(prompts, is_metric_distance, 0, 240))
        << "heard: " << heard_since(prompts, 0) << "\n" << run.output();

    const std::size_t before = played_paths(capture).size();
    open_settings();
    choose(units_row, "Down");
    close_settings(true);
    const std::size_t after = played_paths(capture).size();
    // The detour: the grip of the side panel opens the quick menu.
    xdo("mousemove 772 156 click 1");
    ASSERT_TRUE(run.wait_screen(30, xr_quick_menu_shown)) << run.output();
    xdo("mousemove 421 169 click 1");
    EXPECT_TRUE(run.wait_said("quick menu: 2")) << run.output();
    EXPECT_TRUE(wait_heard(prompts, is_imperial_distance, after, 180))
        << "heard since the change: " << heard_since(prompts, after) << "\n" << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();

    std::vector<Sentence> metric, imperial;
    const std::vector<std::string> files = played_paths(capture);
    for (std::size_t i = 0; i < files.size(); ++i) {
        Sentence s;
        ASSERT_TRUE(heard_from(files[i], prompts, s)) << files[i] << " is not a run of prompts";
        if (s.empty())
            continue;
        if (i < before)
            metric.push_back(s);
        else if (i >= after)
            imperial.push_back(s);
    }
    for (const Sentence& s : imperial)
        for (const std::string& w : s)
            EXPECT_FALSE(is_metric_distance(w)) << text(imperial);
    EXPECT_FALSE(metric.empty());
    EXPECT_FALSE(imperial.empty()) << run.output();
}

} // namespace

namespace {

// White pixels of the turn panel's arrow (the instruction box at the top
// left, below the status line and the next street's box): a right turn's
// head points right, straight on's head points up. The box is found by its
// light green frame at x 2, which only the box reaches under the status line.
struct TurnArrow {
    int right = 0, up = 0;
};

TurnArrow turn_arrow(GdkPixbuf* pb)
{
    const auto white = [pb](int x0, int y0, int x1, int y1) {
        int n = 0;
        const XrPixels pb_px(pb);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const XrRgb c = pb_px.at(x, y);
                n += c.r + c.g + c.b > 600 ? 1 : 0;
            }
        return n;
    };
    int top = -1;
    const XrPixels pb_px(pb);
    for (int y = 35; y < 300 && top < 0; ++y) {
        const XrRgb c = pb_px.at(2, y);
        if (c.r == 192 && c.g == 255 && c.b == 192)
            top = y;
    }
    if (top < 0)
        return {};
    return {white(52, top + 21, 68, top + 43), white(26, top + 3, 50, top + 17)};
}

bool turns_right(GdkPixbuf* pb)
{
    const TurnArrow a = turn_arrow(pb);
    return a.right > 80 && a.up == 0;
}

bool goes_straight(GdkPixbuf* pb)
{
    const TurnArrow a = turn_arrow(pb);
    return a.up > 50 && a.right == 0;
}

// A drive west of the demo destination: on the quickest route the next turn
// is right into South-West Boulevard; the shortest goes straight on into
// Marble Street. The grip of the side panel opens the quick menu, its
// settings button the scroll menu, whose third row is the route type; the
// route is searched again from where the car is.
TEST_F(SettingsDriveTest, RouteTypeChosenInTheScrollMenuRecalculatesTheRoute)
{
    start_drive("30.9965,-24.0040");
    ASSERT_TRUE(run.wait_screen(40, [](GdkPixbuf* pb) { return xr_route_pixels(pb) > 300 && turns_right(pb); }))
        << run.output();
    struct Case {
        const char* name;
        const char* keys; // to the route type row (the menu opens on the row shown last), then on it
        const char* stored;
        bool right; // the next turn afterwards
    } cases[] = {
        {"shortest", "Down Down Right", "1", false},
        {"quickest again", "Left", "0", true},
    };
    int opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xr_focus_window();
        xdo("mousemove 772 156 click 1");
        ASSERT_TRUE(run.wait_screen(30, xr_quick_menu_shown)) << run.output();
        xdo("mousemove 518 287 click 1");
        ASSERT_TRUE(run.wait_said("quick menu: 26", ++opened)) << run.output();
        ASSERT_TRUE(run.wait_screen(30, xr_scroll_menu_shown)) << run.output();
        xdo(std::string("key --delay 150 ") + c.keys + " Return");
        ASSERT_TRUE(run.wait_said("scroll menu: confirmed", opened)) << run.output();
        EXPECT_TRUE(run.wait_screen(20, [&](GdkPixbuf* pb) { return c.right ? turns_right(pb) : goes_straight(pb); }))
            << run.output();
        EXPECT_EQ(stored("route_type"), c.stored) << XrTempRoot::read_file(app_file);
    }
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
