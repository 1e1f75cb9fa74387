// Traffic in the whole program: the navigator starts on an empty card with
// the loopback service server as its service host and a route to the demo
// destination. The server refuses the first exchange (the service tries
// again on its timer) and then sends a jam on the road of the route: its
// icon (a warning triangle) and road marks appear on the map, the warning sounds, the route is
// searched again around it and the new route announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "servicesim_drive.h"

namespace fs = std::filesystem;

namespace {

using namespace servicesim_drive;

// Whether a purple shape on screen is a warning triangle: a narrow tip and
// a wide base (a disc is as wide near its top as near its bottom). Each
// shape is tried from its top, so that the route's traffic strip or the
// traffic box above the map's icon does not hide it.
bool jam_is_triangle(GdkPixbuf* pb)
{
    auto purple = [&](int x, int y) { return is_jam(xr_pixel(pb, x, y)); };
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!purple(x, y))
                continue;
            bool top = true;
            for (int i = std::max(0, x - 1); y > 0 && i <= std::min(w - 1, x + 1); ++i)
                top = top && !purple(i, y - 1);
            if (!top)
                continue;
            auto width = [&](int row) {
                int n = 0;
                for (int i = std::max(0, x - 12); i <= std::min(w - 1, x + 12) && row < h; ++i)
                    n += purple(i, row);
                return n;
            };
            if (width(y + 13) >= 2 * width(y + 1) + 4)
                return true;
        }
    return false;
}

// Pixels of the road marks of heavy traffic (pure red) on the map: left of
// the guidance panel and between the top and bottom bars, since the
// panel's traffic gauge is pure red as well.
int mark_pixels(GdkPixbuf* pb)
{
    int n = 0;
    const XrPixels pb_px(pb);
    for (int y = 40; y < std::min(420, gdk_pixbuf_get_height(pb)); ++y)
        for (int x = 0; x < std::min(580, gdk_pixbuf_get_width(pb)); ++x) {
            const XrRgb c = pb_px.at(x, y);
            if (c.r > 245 && c.g < 10 && c.b < 10)
                ++n;
        }
    return n;
}


class TrafficDriveTest : public XrServiceDriveTest {
protected:
    // Reads which of the named prompts the drive has played (into sounds,
    // in order) until done() holds, at most `seconds`; the prompts found in
    // the card's voice set stay in prompts.
    template <class Done>
    void listen(const std::string& capture, const std::vector<std::string>& names, Done done, int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end && !done()) {
            if (prompts.size() < names.size() && fs::is_directory(root.dir() + card_voice))
                prompts = load_prompts(root.dir() + card_voice, names);
            sounds = heard(capture, prompts);
            if (!done())
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    std::string played() const
    {
        std::string out;
        for (const std::string& s : sounds)
            out += s + " ";
        return out;
    }

    std::map<std::string, Bytes> prompts;
    std::vector<std::string> sounds;
};

TEST_F(TrafficDriveTest, AJamOnTheRouteIsShownWarnedOfAndDrivenAround)
{
    // The user's settings: the loopback server, traffic on.
    ASSERT_TRUE(serve(jam_scenario, {}, {{"trafficenabled", "1"}}));
    const std::string capture = start_parked_drive(jam_destination);
    ASSERT_TRUE(xr_wait_map(run)) << run.output();

    // The first exchange fails; the retry 30 s later brings the jam: its
    // roads' marks, and its icon, a warning triangle. The icon shows for a
    // moment in the panels while the jam lies ahead on the route, and on the
    // map once the car comes near it (about 50 s in): what each frame shows
    // is gathered until all three were seen.
    int marks = 0;
    int icon = 0;
    bool triangle = false;
    const bool shown = run.wait_screen(90, [&](GdkPixbuf* pb) {
        marks = std::max(marks, mark_pixels(pb));
        icon = std::max(icon, jam_pixels(pb));
        triangle = triangle || jam_is_triangle(pb);
        return marks > 200 && icon > 40 && triangle;
    });
    EXPECT_TRUE(shown) << "marks " << marks << ", icon " << icon << ", triangle " << triangle << "\n"
                       << run.output();

    // The drive goes on until both prompts were heard, or for at most 90 s.
    const std::vector<std::string> names = {"tf_warning", "tf_reroute"};
    listen(
        capture, names,
        [&] {
            return std::all_of(names.begin(), names.end(), [&](const std::string& n) {
                return std::find(sounds.begin(), sounds.end(), n) != sounds.end();
            });
        },
        90);
    ASSERT_EQ(prompts.size(), 2u);
    // The warning, then the new route announced (a new route that passes
    // another road of the jam is warned of again).
    ASSERT_GE(sounds.size(), 2u) << played() << "\n" << XrTempRoot::read_file(capture + "/esd.log") << run.output();
    EXPECT_EQ(sounds[0], "tf_warning") << played();
    EXPECT_EQ(sounds[1], "tf_reroute") << played();

    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The same drive, rerouted around the jam, goes on to its destination: once
// the arrival is announced and the route has ended, a long press on the map
// opens the place's menu again (the reroute held it until the program
// ended).
TEST_F(TrafficDriveTest, AfterAReroutedDriveArrivesALongPressOpensThePlaceMenu)
{
    ASSERT_TRUE(serve(jam_scenario, {}, {{"trafficenabled", "1"}}));
    const std::string capture = start_parked_drive(jam_destination);
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    // The new route announced, then an arrival.
    auto arrived = [&] {
        const auto reroute = std::find(sounds.begin(), sounds.end(), "tf_reroute");
        return reroute != sounds.end() &&
               std::any_of(reroute, sounds.end(), [](const std::string& s) { return s.rfind("dest", 0) == 0; });
    };
    listen(capture, {"tf_reroute", "dest", "dest2"}, arrived, 300);
    ASSERT_TRUE(arrived()) << played() << "\n" << run.output();
    // The route goes with the arrival.
    EXPECT_TRUE(run.wait_screen(60, [](GdkPixbuf* pb) { return xr_route_pixels(pb) < 50; })) << run.output();
    EXPECT_FALSE(xr_long_press_menu(620, 120).empty()) << "no place menu after the drive\n" << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
