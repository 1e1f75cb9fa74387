// The maps window's "update" (the POST of the list of maps) through the whole
// navigator against hostile loopback update servers: zeros without end, a
// length of 1 GiB, a redirect to another host, a redirect on the same host
// whose body never ends, bodies that are no list, a body that stops coming.
// Each
// ends with the window's failure note, the old list on the card and on the
// page, and no temporary file; the card, the memory and the main loop stay
// within bounds while it runs. A temporary list left by a killed run goes at
// the next start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/bgxfer/updatesim_server.h"
#include "update_content.h"

namespace {

constexpr const char* old_list = "Second;map_second;2097152;2725888;8\n";
// Two whole records; the list reply "cut:40" ends inside the second.
constexpr const char* served_list = "First;map_first;1000;1300;1\nOther;map_other;2000;2600;2\n";
constexpr const char* list_note = "The list of maps could not be updated.";

struct HostileList {
    const char* name;
    const char* reply; // updatesim's --list-reply; {other} is the other host's URL
};

const HostileList kHostile[] = {
    {"Endless", "endless"},
    {"Length1GiB", "length:1073741824"},
    {"RedirectToAnotherHost", "redirect:{other}/maemo/list_maps"},
    {"RedirectWithoutEnd", "redirect-endless:/maemo/list_maps"},
    {"FourBytes", "file:four.lst"},
    {"Gzip1MiB", "file:list.gz"},
    {"Truncated", "cut:40"},
    // Part of the body, then silence: the client's time-out for a peer
    // that falls silent (60 s) ends it.
    {"Stalled", "stall:30"},
};

// Bytes the files of the folder take on the disk (blocks, not lengths:
// sparse files count for what they hold).
long long disk_bytes(const std::string& folder)
{
    long long total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<long long>(st.st_blocks) * 512;
    }
    return total;
}

// The file's bytes when it is short, else its size as text (a wrong list
// may be of any size: never read whole into the test, nor printed).
std::string short_file(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec)
        return "<none>";
    if (size > 4096)
        return "<" + std::to_string(size) + " bytes>";
    return XrTempRoot::read_file(path);
}

class MapsListHostileTest : public ::testing::TestWithParam<HostileList> {
protected:
    void shot(const std::string& name) { save_update_shot(run, "list-" + name); }
    // Starts the navigator on the demo card with the old list, and opens
    // the maps window on its page of offers, which shows the old list.
    void open_offers(int port)
    {
        xr_install_demo_card(root);
        write(card + "map.lst", old_list);
        point_settings_at_update_server(root, port);
        run.start({"KESTROVA_FRAME_PROBE=" + probe});
        ASSERT_TRUE(xr_wait_map(run)) << run.output();
        ASSERT_TRUE(xr_press_menu_key()) << run.output();
        xdo("key --delay 80 Down Down Down Return");
        ASSERT_TRUE(window_shown("Maps", true)) << run.output();
        // The installed page is empty (the demo map is not listed); the
        // page of offers shows the old list's row.
        ASSERT_TRUE(xr_tap_in_window("Maps", 175, 16));
        ASSERT_TRUE(run.wait_screen(30, [](GdkPixbuf* pb) { return row_shown_in(pb, "Maps", 55); }))
            << "the old list is shown\n" << run.output();
    }

    XrOwnDisplay display;
    XrSessionBus bus;
    XrTempRoot root;
    XrNavigatorRun run{root};
    const std::string card = root.dir() + "/media/mmc2/map/";
    const std::string probe = root.dir() + "/probe.txt";
};

TEST_P(MapsListHostileTest, RefusedWithTheNoteAndTheOldListStays)
{
    const HostileList& c = GetParam();
    ASSERT_TRUE(display.ok());
    const std::string content = root.make_dirs("/srv/content/");
    write(content + "map.lst", served_list);
    write(content + "four.lst", "evil");
    // A gzip body of about 1 MiB (bytes that do not compress).
    {
        std::string noise(1 << 20, '\0');
        std::uint32_t x = 2463534242u;
        for (char& ch : noise) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            ch = static_cast<char>(x);
        }
        write(content + "noise", noise);
        ASSERT_EQ(std::system(("gzip -n -c " + content + "noise > " + content + "list.gz").c_str()), 0);
    }
    // The other host: 127.0.0.2 of the loopback range, with a list of its own.
    const std::string other_content = root.make_dirs("/srv/other/");
    write(other_content + "map.lst", "Elsewhere;map_elsewhere;1000\n");
    const std::string other_work = root.make_dirs("/srv/other-work/");
    UpdatesimServer other(other_content, other_work, {"--host", "127.0.0.2"});
    ASSERT_GT(other.port(), 0);
    std::string reply = c.reply;
    const auto at = reply.find("{other}");
    if (at != std::string::npos)
        reply.replace(at, 7, "http://127.0.0.2:" + std::to_string(other.port()));
    UpdatesimServer server(content, root.dir(), {"--list-reply", reply});
    ASSERT_GT(server.port(), 0);

    open_offers(server.port());
    if (HasFatalFailure())
        return;
    const long memory_before_kb = xr_status_kb(run.pid, "VmHWM:");
    const double since = xr_epoch_seconds();
    const auto start = std::chrono::steady_clock::now();
    long long card_peak = 0;
    xr_tap_in_window("Maps", -145, -21); // "update"
    const bool noted = wait_for(
        [&] {
            card_peak = std::max(card_peak, disk_bytes(card));
            return !update_notes(run.output()).empty();
        },
        150);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long memory_kb = xr_status_kb(run.pid, "VmHWM:");
    EXPECT_TRUE(noted) << run.output();
    EXPECT_EQ(update_notes(run.output()), std::string(list_note) + "|") << run.output();
    EXPECT_EQ(close_update_note(run, "list-" + std::string(c.name) + "-note"), "");

    // The old list stays, on the card and on the page; nothing is left.
    EXPECT_EQ(short_file(card + "map.lst"), old_list);
    EXPECT_FALSE(fs::exists(card + "map.lst.tmp"));
    EXPECT_TRUE(run.wait_screen(30, [](GdkPixbuf* pb) { return !progress_shown(pb) && row_shown_in(pb, "Maps", 55); }))
        << run.output();
    shot(std::string(c.name) + "-after");
    for (const std::string& line : other.requests())
        ADD_FAILURE() << "the other host was asked: " << line;

    // What it cost while it ran: the card (the old list and the demo card's
    // files at its root are a few kB), the memory, the main loop.
    const std::optional<std::string> gaps = xr_probe_gaps(probe);
    EXPECT_TRUE(gaps.has_value());
    double most_cpu_ms = 0;
    const XrLoopGap gap = xr_longest_loop_gap(gaps.value_or(""), since, &most_cpu_ms);
    std::printf("%s: %.1f s to the note, card peak %lld kB, memory peak %ld MB (%ld MB before), longest main-loop gap "
                "%.0f ms (%.0f ms of processor time, %s), most processor time in a gap %.0f ms\n",
                c.name, seconds, card_peak / 1024, memory_kb / 1024, memory_before_kb / 1024, gap.ms, gap.cpu_ms,
                gap.source.c_str(), most_cpu_ms);
    EXPECT_LT(card_peak, 8 << 20);
    EXPECT_LT(memory_kb - memory_before_kb, 64 * 1024);
    // The processor time of a gap is what the navigator did in it, which
    // other work on the machine does not stretch.
    EXPECT_LT(most_cpu_ms, 1000) << gap.source;
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

INSTANTIATE_TEST_SUITE_P(Replies, MapsListHostileTest, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileList>& i) { return std::string(i.param.name); });

// A list the server sends whole replaces the old one after a hostile reply,
// and the temporary lists and staging folders a killed run left go at the
// next start.
TEST(MapsListLeftoversTest, TemporaryListsOfAKilledRunGoAtTheNextStart)
{
    XrOwnDisplay display;
    XrSessionBus bus;
    XrTempRoot root;
    XrNavigatorRun run{root};
    ASSERT_TRUE(display.ok());
    xr_install_demo_card(root);
    const std::string card = root.dir() + "/media/mmc2/map/";
    write(card + "map.lst", old_list);
    for (const char* name : {"map.lst.tmp", "speaker.lst.tmp", "map_second.dl.tmp"})
        write(card + name, std::string(1 << 20, '\0'));
    write(card + "notes.tmp", "not ours");
    // The staging folders of installs a kill cut off.
    const char* const staging[] = {".mapdata_second.staging", "kestrova/sounds/.sound_deu.staging"};
    for (const char* folder : staging)
        write(card + folder + "/part", std::string(1 << 20, '\0'));
    const std::string content = root.make_dirs("/srv/content/");
    write(content + "map.lst", served_list);
    UpdatesimServer server(content, root.dir(), {"--list-reply", "cut:40,file"});
    ASSERT_GT(server.port(), 0);
    point_settings_at_update_server(root, server.port());
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    for (const char* name : {"map.lst.tmp", "speaker.lst.tmp", "map_second.dl.tmp"})
        EXPECT_FALSE(fs::exists(card + name)) << name;
    EXPECT_EQ(XrTempRoot::read_file(card + "notes.tmp"), "not ours");
    for (const char* folder : staging)
        EXPECT_FALSE(fs::exists(card + folder)) << folder;
    EXPECT_EQ(short_file(card + "map.lst"), old_list);

    ASSERT_TRUE(xr_press_menu_key()) << run.output();
    xdo("key --delay 80 Down Down Down Return");
    ASSERT_TRUE(window_shown("Maps", true)) << run.output();
    ASSERT_TRUE(xr_tap_in_window("Maps", 175, 16));
    ASSERT_TRUE(run.wait_screen(30, [](GdkPixbuf* pb) { return row_shown_in(pb, "Maps", 55); })) << run.output();
    // The cut list is refused with the note; the next "update" takes the
    // whole one, whose two rows are then shown.
    xr_tap_in_window("Maps", -145, -21);
    ASSERT_TRUE(wait_for([&] { return !update_notes(run.output()).empty(); }, 60)) << run.output();
    ASSERT_EQ(close_update_note(run, "list-cut-note"), "");
    EXPECT_EQ(short_file(card + "map.lst"), old_list);
    xr_tap_in_window("Maps", -145, -21);
    ASSERT_TRUE(wait_for([&] { return short_file(card + "map.lst") == served_list; }, 60))
        << run.output();
    EXPECT_TRUE(run.wait_screen(30, [](GdkPixbuf* pb) {
        return !progress_shown(pb) && row_shown_in(pb, "Maps", 55) && row_shown_in(pb, "Maps", 55 + 30);
    })) << "both offers are listed\n" << run.output();
    EXPECT_FALSE(fs::exists(card + "map.lst.tmp"));
    EXPECT_EQ(update_notes(run.output()), std::string(list_note) + "|") << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
