// 100,000 favourites on the card (7.7 MB) in the whole navigator: "Add
// favourite" from the long-press menu, the favourites list window, its
// Configure (the favourites window), Delete there and OK, the address
// dialog's favourites page and a favourite chosen there each do the work of
// one action on them, and the file holds every favourite after them. The
// work: the bytes the navigator reads in each (the file once or twice, not
// once a favourite), and the main loop's longest hold in each (the processor
// time of the frame probe's longest gap while it runs) under a ceiling only
// a pathology reaches. The holds themselves are benchmark rows
// (bench_favouriteactions, docs/performance.md).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "navigator_run.h"

namespace {
namespace many_favourites {

constexpr int FAVOURITES = 100000;
// Ceilings on an action's longest hold of the main loop, in processor time,
// that only a pathology reaches: ten times the longest an action holds it
// on one loaded processor under the sanitizers (about 220 ms, OK storing the
// list and showing it again; showing a favourite chosen, the map picking and
// drawing the 100,000 favourites in view, about 800 ms). Read again from the
// file before, showing a favourite chosen held it 85 s.
constexpr double HOLD_CEILING_MS = 2500;
constexpr double SHOW_CEILING_MS = 8000;

bool xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

class ManyFavouritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok());
        xr_install_demo_card(root);
        xr_card_without_addons(root);
        std::string text = "\xEF\xBB\xBF";
        char line[160];
        for (int i = 0; i < FAVOURITES; ++i) {
            std::snprintf(line, sizeof line, "%1.10f|%1.10f|0|Place %06d|%032x\r\n", 30.99 + (i % 1000) * 2e-5,
                          -24.01 + (i / 1000) * 2e-5, i, i + 1);
            text += line;
        }
        root.write_file("/media/mmc2/map/mapdata/favourites.txt", text);
        file_bytes = static_cast<long long>(text.size());
    }

    // The longest gap from `since` until the probe writes again: the loop
    // runs then, so a gap the action holds it for after its window showed
    // has ended and is counted.
    XrLoopGap gap_since(double since)
    {
        const std::optional<std::string> gaps = xr_probe_gaps(probe);
        const double until = xr_epoch_seconds();
        EXPECT_TRUE(gaps.has_value()) << "the probe wrote no gaps";
        double most_cpu_ms = 0;
        return xr_longest_loop_gap(gaps.value_or(""), since, &most_cpu_ms, nullptr, until);
    }

    // The screen drawn and still.
    void settle()
    {
        GdkPixbuf* pb = xr_settled_screen(run);
        ASSERT_NE(pb, nullptr) << run.output();
        g_object_unref(pb);
    }

    // The bytes the navigator has read so far (its reads and preads).
    long long bytes_read() const
    {
        std::ifstream in("/proc/" + std::to_string(run.pid) + "/io");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("rchar:", 0) == 0)
                return std::atoll(line.c_str() + 6);
        return -1;
    }

    // The work of the action begun at `since` (seconds since 1970) with the
    // navigator's reads at `read_before`: at most `files` reads of the
    // favourites (and a megabyte besides: the map, the pictures), and a hold
    // of the loop under the ceiling.
    void report(const char* action, double since, long long read_before, int files,
                double ceiling_ms = HOLD_CEILING_MS)
    {
        const XrLoopGap gap = gap_since(since);
        const long long read = bytes_read() - read_before;
        std::printf("%s: %.1f MB read; longest main-loop gap %.0f ms (%.0f ms of processor time, %s)\n", action,
                    static_cast<double>(read) / 1e6, gap.ms, gap.cpu_ms, gap.source.c_str());
        EXPECT_LE(read, files * file_bytes + (1 << 20)) << action;
        EXPECT_LT(gap.cpu_ms, ceiling_ms) << action << ": " << gap.source;
    }

    // Does what opens a window, waits for the window, its rows (the
    // navigator says when `filled` is said once more) and the screen still,
    // and reports the action's work.
    void report_window(const char* action, const std::string& filled, int files, const std::function<bool()>& open)
    {
        const std::set<std::string> before = xr_navigator_windows();
        const int fills = run.said(filled);
        const long long read_before = bytes_read();
        const double since = xr_epoch_seconds();
        ASSERT_TRUE(open()) << action << "\n" << run.output();
        ASSERT_FALSE(xr_wait_new_window(before, 120).empty()) << action << "\n" << run.output();
        ASSERT_TRUE(run.wait_said(filled, fills + 1, 600)) << action << "\n" << run.output();
        settle();
        report(action, since, read_before, files);
    }

    // Taps the middle of the index-th place where a shipped image shows,
    // once it shows there (two taps activate a list row).
    bool tap_image(const std::string& name, size_t index = 0, int taps = 1)
    {
        GdkPixbuf* image =
            gdk_pixbuf_new_from_file((root.dir() + "/usr/share/kestrova/images/" + name).c_str(), nullptr);
        if (image == nullptr)
            return false;
        std::vector<XrSpot> at;
        reader.wait(60, [&](GdkPixbuf* pb) {
            at = xr_find_image(pb, image);
            return at.size() > index;
        });
        const int x = gdk_pixbuf_get_width(image) / 2, y = gdk_pixbuf_get_height(image) / 2;
        g_object_unref(image);
        if (at.size() <= index)
            return false;
        xdo("mousemove " + std::to_string(at[index].x + x) + " " + std::to_string(at[index].y + y) + " click --repeat " +
            std::to_string(taps) + " --delay 30 1 mousemove 799 0");
        return true;
    }

    // The number of favourites in the file.
    int stored() const
    {
        const std::string text = XrTempRoot::read_file(file);
        int n = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
            ++n;
        return n;
    }

    XrOwnDisplay display;
    XrSessionBus bus;
    XrTempRoot root;
    XrNavigatorRun run{root};
    XrScreenReader reader;
    const std::string probe = root.dir() + "/probe.txt";
    const std::string file = root.dir() + "/media/mmc2/map/mapdata/favourites.txt";
    long long file_bytes = 0;
};

TEST_F(ManyFavouritesTest, EachActionReadsTheFileAtMostTwiceAndKeepsEveryFavourite)
{
    run.start({"KESTROVA_FRAME_PROBE=" + probe});
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    settle();
    const long start_kb = xr_status_kb(run.pid, "VmHWM:");

    // "Add favourite" from the long-press menu (third from the end of its
    // ring), named in the text input window: the name is looked for in the
    // file, then the file is read for the change.
    ASSERT_FALSE(xr_long_press_menu(300, 200).empty()) << run.output();
    xdo("key Up Up Up Return");
    ASSERT_TRUE(run.wait_said("input r_str_add_favourite_dialog_title\n", 1, 60)) << run.output();
    ASSERT_FALSE(xr_wait_window_id("Add favourite", 60).empty()) << run.output();
    ASSERT_TRUE(xr_xdo_in_window("Add favourite", "key ctrl+a BackSpace")) << run.output();
    xdo("type --delay 20 'Harbour view'");
    std::set<std::string> before = xr_navigator_windows();
    long long read_before = bytes_read();
    double since = xr_epoch_seconds();
    xdo("key Return");
    ASSERT_TRUE(run.wait_said("note r_str_msg_favourite_added", 1, 120)) << run.output();
    std::string note = xr_wait_new_window(before, 60);
    ASSERT_FALSE(note.empty()) << run.output();
    settle();
    report("Add favourite", since, read_before, 2);
    xdo("windowfocus --sync " + note + " key Return");
    ASSERT_TRUE(xr_run_loop_until([] { return xr_visible_windows() == 1; }, 60)) << run.output();
    EXPECT_EQ(stored(), FAVOURITES + 1);

    // The favourites list from the menu (its fourth entry): its window
    // shows with the first rows, the others come while it shows, of one
    // reading of the file.
    ASSERT_TRUE(xr_press_menu_key()) << run.output();
    ASSERT_NO_FATAL_FAILURE(report_window("Favourites list", "favourites list: 100001 rows", 1, [&] {
        xdo("key --delay 80 Down Down Down Down Return");
        return true;
    }));

    // Its Configure button opens the favourites window (the whole screen).
    ASSERT_NO_FATAL_FAILURE(report_window("Configure", "favourites window: 100001 rows", 1,
                                          [] { return xr_tap_in_window("Favourites", -143, -22); }));

    // Delete (the first row, the new favourite; the button second of the
    // column at the right), confirmed: the file is not read.
    before = xr_navigator_windows();
    read_before = bytes_read();
    since = xr_epoch_seconds();
    ASSERT_TRUE(xr_tap_in_window("Favourites", -105, -325)) << run.output();
    note = xr_wait_new_window(before, 60);
    ASSERT_FALSE(note.empty()) << run.output();
    xdo("windowfocus --sync " + note + " key Return");
    ASSERT_TRUE(xr_run_loop_until([&] { return xr_navigator_windows().count(note) == 0; }, 60)) << run.output();
    settle();
    report("Delete", since, read_before, 0);

    // OK stores the list (read for the change) and shows the favourites
    // list again (read for its rows).
    ASSERT_NO_FATAL_FAILURE(report_window("OK", "favourites list: 100000 rows", 2,
                                          [] { return xr_tap_in_window("Favourites", -145, -27); }));

    ASSERT_TRUE(xr_xdo_in_window("Favourites", "key Escape")) << run.output();
    ASSERT_TRUE(xr_run_loop_until([] { return xr_visible_windows() == 1; }, 60)) << run.output();

    // The address dialog (Find, "Find location") on its start page; its
    // favourites page (the button of the favourites' large icon) shows with
    // the first rows, the others come while it shows.
    const int shown = run.said("show_address_dlg");
    ASSERT_TRUE(xr_press_menu_key()) << run.output();
    xdo("key --delay 80 Down Right Return");
    ASSERT_TRUE(run.wait_said("show_address_dlg", shown + 1, 60)) << run.output();
    settle();
    read_before = bytes_read();
    since = xr_epoch_seconds();
    ASSERT_TRUE(tap_image("96x96_12.png")) << run.output();
    ASSERT_TRUE(run.wait_said("address dialog: favourites list \"\": 100000 rows", 1, 600)) << run.output();
    settle();
    report("Address dialog's favourites", since, read_before, 1);

    // Two taps on the second row (its favourite icon): that favourite, the
    // file's second, is chosen and shown, of what its row holds (the file
    // is not read).
    read_before = bytes_read();
    since = xr_epoch_seconds();
    ASSERT_TRUE(tap_image("64x64_12.png", 1, 2)) << run.output();
    ASSERT_TRUE(run.wait_said("address dialog: chosen \"Place 000001\"", 1, 60)) << run.output();
    ASSERT_TRUE(run.wait_said("address dialog: place chosen", 1, 60)) << run.output();
    ASSERT_TRUE(xr_run_loop_until([] { return xr_visible_windows() == 1; }, 60)) << run.output();
    settle();
    report("Favourite chosen", since, read_before, 0, SHOW_CEILING_MS);

    const long peak_kb = xr_status_kb(run.pid, "VmHWM:");
    std::printf("peak memory %ld MB (%ld MB on the map before the actions)\n", peak_kb / 1024, start_kb / 1024);
    EXPECT_EQ(run.terminate(), 0) << run.output();
    EXPECT_EQ(stored(), FAVOURITES);
    const std::string text = XrTempRoot::read_file(file);
    EXPECT_EQ(text.find("|Harbour view|"), std::string::npos);
    EXPECT_NE(text.find("|Place 099999|"), std::string::npos);
}

} // namespace many_favourites
} // namespace
