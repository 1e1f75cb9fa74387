// An arrow key pans the flat map with a slide a person can follow, at each
// press: the screen, read back from the X server, shows the map at its new
// place, one eighth (or sixth) of its width away, and the navigator's frame
// probe lists the slide's frames: the old picture part of the way moved, the
// first painted by the key and each of the others by the slide's timer, a
// dispatch of the main loop of its own (the loop runs on between them).
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "draw_record.h"
#include "navigator_run.h"

namespace {

void xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// Drawn again at the new place, lines and letters may fall a pixel aside
// with other edge shades.
bool close(const XrRgb& a, const XrRgb& b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 60; }

// A part of the screen read back: pixel (x, y) of the screen is at
// (x - x0, y - y0) of pb.
struct Shot {
    GdkPixbuf* pb = nullptr;
    int x0 = 0, y0 = 0;
    XrRgb at(int x, int y) const { return xr_pixel(pb, x - x0, y - y0); }
};

// The part of the screen best_shift compares (and one pixel around it).
constexpr int band_left = 359, band_top = 119, band_right = 641, band_bottom = 321;

bool near(const Shot& shot, int x, int y, const XrRgb& c)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (close(c, shot.at(x + dx, y + dy)))
                return true;
    return false;
}

// The horizontal move (0 to 300 pixels to the right, or with sign -1 to
// the left) under which the frame's map best repeats the drawn features
// (anything but plain land) of the first picture (the whole screen), and
// the share of those features it repeats.
std::pair<int, double> best_shift(const Shot& first, const Shot& frame, int sign = 1)
{
    const int width = gdk_pixbuf_get_width(first.pb);
    int best = -1;
    double best_share = 0;
    for (int s = 0; s <= 300; ++s) {
        int features = 0, kept = 0;
        for (int y = 120; y < 320; y += 3)
            for (int x = 360; x < 640; x += 2) {
                if (x - sign * s < first.x0 || x - sign * s >= first.x0 + width)
                    continue;
                const XrRgb was = first.at(x - sign * s, y);
                if (xr_is_land(was))
                    continue;
                ++features;
                kept += near(frame, x, y, was) ? 1 : 0;
            }
        const double share = features > 0 ? static_cast<double>(kept) / features : 0;
        if (share > best_share) {
            best_share = share;
            best = s;
        }
    }
    return {best, best_share};
}

// Where a pan puts the map: one eighth of its 800 pixels, or one sixth for
// a pan before the last one's complete picture came; within a pixel or two
// (best_shift looks one pixel around).
bool where_the_pan_asked(int shift) { return std::abs(shift - 800 / 8) <= 2 || std::abs(shift - 800 / 6) <= 2; }

bool same(GdkPixbuf* a, GdkPixbuf* b)
{
    const int n = gdk_pixbuf_get_rowstride(a) * gdk_pixbuf_get_height(a);
    return gdk_pixbuf_get_rowstride(b) * gdk_pixbuf_get_height(b) == n &&
           std::memcmp(gdk_pixbuf_get_pixels(a), gdk_pixbuf_get_pixels(b), static_cast<std::size_t>(n)) == 0;
}

// Frees the pictures of a slide.
void drop(std::vector<Shot>& frames)
{
    for (const Shot& shot : frames)
        g_object_unref(shot.pb);
    frames.clear();
}

// The map stands still: a frame is recorded and two readings of the screen
// in a row agree. Returns that screen (owned by the caller), or null.
GdkPixbuf* still_screen(const XrScreenReader& screen, const std::string& record)
{
    GdkPixbuf* last = nullptr;
    const bool still = screen.wait(60, [&](GdkPixbuf* pb) {
        const bool same_again = last != nullptr && draw_record::read(record).number >= 0 && same(last, pb);
        if (last != nullptr)
            g_object_unref(last);
        last = GDK_PIXBUF(g_object_ref(pb));
        return same_again;
    });
    if (!still && last != nullptr) {
        g_object_unref(last);
        last = nullptr;
    }
    return last;
}

// Whether the band read is the same as that part of a picture of the whole
// screen.
bool unchanged(const Shot& whole, GdkPixbuf* band)
{
    const XrPixels band_px(band);
    for (int y = band_top; y < band_bottom; ++y)
        for (int x = band_left; x < band_right; ++x) {
            const XrRgb a = whole.at(x, y), b = band_px.at(x - band_left, y - band_top);
            if (a.r != b.r || a.g != b.g || a.b != b.b)
                return false;
        }
    return true;
}

// Reads the band of the screen as often as the screen allows (small, so
// that a slide's frames are not missed) until `done` holds for a picture
// read twice; each picture differing from the one before is kept. A picture
// the same as `waiting` (the screen before the key, when given) is not
// looked at closely: that look takes longer than a slide, which would pass
// unseen meanwhile.
template <typename Done>
bool read_slide(const XrScreenReader& screen, std::vector<Shot>& frames, Done done, const Shot* waiting = nullptr)
{
    bool looked = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        GdkPixbuf* pb = screen.grab(band_left, band_top, band_right - band_left, band_bottom - band_top);
        if (pb == nullptr)
            continue;
        if (frames.empty() || !same(frames.back().pb, pb)) {
            frames.push_back(Shot{pb, band_left, band_top});
            looked = false;
            continue;
        }
        g_object_unref(pb);
        // Each picture read twice is looked at closely once (the slide's
        // frames come faster than that look).
        if (!looked) {
            looked = true;
            if (waiting != nullptr && unchanged(*waiting, frames.back().pb))
                continue;
            if (done(frames.back()))
                return true;
        }
    }
    return false;
}

TEST(PanSlideTest, ArrowKeySlidesTheMapToItsNewPlace)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrScreenReader screen;
    ASSERT_TRUE(screen.ok());
    XrSessionBus bus;
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    const std::string record = root.dir() + "/draw-record.txt";
    const std::string probe = root.dir() + "/frames.txt";
    XrNavigatorRun run(root);
    run.start({"KESTROVA_DRAW_RECORD=" + record, "KESTROVA_FRAME_PROBE=" + probe});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    xr_focus_window();
    GdkPixbuf* first = still_screen(screen, record);
    ASSERT_NE(first, nullptr) << run.output();

    // The probe's slide lines once it has written its files after `t` (it
    // writes them once a second, the slides last).
    const std::string slides_file = probe + ".slides";
    auto slides_after = [&](std::filesystem::file_time_type t) {
        const bool written = xr_run_loop_until(
            [&] {
                std::error_code ec;
                return std::filesystem::last_write_time(slides_file, ec) > t && !ec;
            },
            60);
        EXPECT_TRUE(written) << "the probe wrote no slides";
        std::vector<std::string> out;
        std::istringstream in(XrTempRoot::read_file(slides_file));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    auto file_now = [] { return std::filesystem::file_time_type::clock::now(); };
    std::size_t listed_before = slides_after(file_now()).size();

    // Left: the view moves west, the picture east; then Right brings it
    // back. Each key slides, whatever the window was about (a redraw of the
    // map pending as the key comes, the complete picture of the last pan
    // not yet drawn).
    const struct Pan {
        const char* key;
        int sign; // +1: the picture moves right
    } pans[] = {{"Left", 1}, {"Right", -1}};
    const double since = xr_epoch_seconds();
    int between = 0;
    for (const Pan& pan : pans) {
        SCOPED_TRACE(pan.key);
        const Shot before{first, 0, 0};
        // The move of the picture from `before` to the shot, as the pan goes.
        auto moved = [&](const Shot& shot) { return best_shift(before, shot, pan.sign); };
        std::vector<Shot> frames;
        xdo(std::string("key ") + pan.key);
        ASSERT_TRUE(read_slide(screen, frames, [&](const Shot& shot) {
            const auto [shift, share] = moved(shot);
            return where_the_pan_asked(shift) && share > 0.8;
        }, &before)) << "frames read: " << frames.size();
        const auto [final_shift, final_share] = moved(frames.back());
        EXPECT_GT(final_share, 0.8);
        EXPECT_TRUE(where_the_pan_asked(final_shift)) << final_shift;
        // Those the screen showed on the way (a loaded machine may read none).
        for (const Shot& frame : frames) {
            const auto [shift, share] = moved(frame);
            if (share > 0.8 && shift > 5 && shift < final_shift - 5)
                ++between;
        }
        drop(frames);

        // The slide's frames as the probe lists them ("SECONDS FRAME FRAMES
        // DX DY < CAUSE"): the picture a part further each frame, to the new
        // place.
        const std::vector<std::string> listed = slides_after(file_now());
        ASSERT_GT(listed.size(), listed_before) << "the map jumped: the probe lists no slide";
        std::vector<int> shifts;
        std::vector<std::string> causes;
        for (std::size_t i = listed_before; i < listed.size(); ++i) {
            std::istringstream in(listed[i]);
            double seconds = 0;
            int frame = 0, count = 0, dx = 0, dy = 0;
            std::string arrow, cause;
            ASSERT_TRUE(in >> seconds >> frame >> count >> dx >> dy >> arrow) << listed[i];
            std::getline(in >> std::ws, cause);
            EXPECT_EQ(frame, static_cast<int>(shifts.size()) + 1) << listed[i];
            EXPECT_EQ(dy, 0) << listed[i];
            shifts.push_back(pan.sign * dx);
            causes.push_back(cause);
        }
        listed_before = listed.size();
        std::printf("%s: slide frames:", pan.key);
        for (std::size_t i = 0; i < shifts.size(); ++i)
            std::printf(" %d (%s)", pan.sign * shifts[i], causes[i].c_str());
        std::printf("\n");
        ASSERT_GE(shifts.size(), 2u);
        EXPECT_TRUE(where_the_pan_asked(shifts.back())) << shifts.back();
        for (std::size_t i = 0; i + 1 < shifts.size(); ++i) {
            EXPECT_GT(shifts[i], 0);
            EXPECT_LT(shifts[i], shifts[i + 1]);
        }
        // The first painted as the key is handled (within whatever work of
        // the loop handles it), each of the others by the slide's timer: a
        // frame a dispatch of the main loop, which runs on between them (a
        // slide that slept between its frames drew them all in the key's
        // handling).
        EXPECT_NE(causes.front(), "timer map slide frame");
        for (std::size_t i = 1; i < causes.size(); ++i)
            EXPECT_EQ(causes[i], "timer map slide frame") << "frame " << i + 1;

        g_object_unref(first);
        first = still_screen(screen, record);
        ASSERT_NE(first, nullptr) << run.output();
    }
    std::printf("frames on the way the screen showed: %d\n", between);

    const std::optional<std::string> gaps = xr_probe_gaps(probe);
    ASSERT_TRUE(gaps.has_value());
    double most_cpu_ms = 0, most_still_ms = 0;
    const XrLoopGap gap = xr_longest_loop_gap(*gaps, since, &most_cpu_ms, &most_still_ms);
    std::printf("longest main-loop gap %.0f ms (%.0f ms of processor time, %.0f ms waiting for one, %s); "
                "the longest time the main thread slept in a gap %.0f ms\n",
                gap.ms, gap.cpu_ms, gap.wait_ms, gap.source.c_str(), most_still_ms);

    g_object_unref(first);
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
