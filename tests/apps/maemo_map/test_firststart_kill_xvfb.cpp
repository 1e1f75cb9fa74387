// The first start of the navigator cut off at its write points: killed at
// each one (a preloaded library counts the folders made, names changed,
// files created and written below the root), the next start opens the demo
// map and every file it copied is whole. A card or user folder too small
// for the copies ends the start in order and leaves the old state whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "navigator_run.h"
#include "seen_note.h"
#include "support/xr_card_mount.h"

namespace fs = std::filesystem;

namespace {

const char* const shim_env = "LD_PRELOAD=" XR_TEST_BINARY_DIR "/tests/libxr_killpoint_shim.so";

// The navigator of a root, started with the shim (and the extra entries).
class KilledStart {
public:
    explicit KilledStart(const XrTempRoot& root) : root(root), run(root) {}

    // Starts once; the status after at most `seconds` (-1 killed or running).
    int start(const std::vector<std::string>& extra, int seconds)
    {
        std::vector<std::string> env = {shim_env, "XR_KILL_PROGRAM=kestrova-navigator",
                                        "XR_KILL_LOG=" + log_path()};
        env.insert(env.end(), extra.begin(), extra.end());
        run.pid = fork();
        if (run.pid == 0) {
            for (const std::string& e : env)
                putenv(strdup(e.c_str()));
            // The shim comes first in the library list, before the sanitizer.
            setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", 1);
            const int fd = ::open((root.dir() + "/start.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            const std::string path = XrNavigatorRun::binary("apps/maemo_map/kestrova-navigator");
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return run.wait_exit(seconds);
    }

    // Starts without the shim and waits until the map is open (idle stage
    // 2 reached); true when it was, then the navigator is ended.
    bool opens_map(std::string& output)
    {
        // The log of an earlier start must not answer for this one.
        fs::remove(root.dir() + "/navigator.log");
        run.start();
        // Looked for every tenth of a second (a start takes seconds, and
        // this runs for every write point), at most a minute.
        bool open = false;
        for (int i = 0; i < 600 && !open; ++i) {
            output = run.output();
            open = output.find("maps window") != std::string::npos;
            if (!open && (run.pid < 0 || run.exited()))
                break;
            if (!open)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (open)
            open = run.terminate() == 0;
        output = run.output();
        return open;
    }

    std::string log_path() const { return root.dir() + "/points.log"; }
    std::string start_output() const { return XrTempRoot::read_file(root.dir() + "/start.log"); }

private:
    const XrTempRoot& root;
    XrNavigatorRun run;
};

// The write points of a log: kind letter and path a line.
std::vector<std::string> read_points(const std::string& log)
{
    std::vector<std::string> points;
    std::istringstream in(XrTempRoot::read_file(log));
    for (std::string line; std::getline(in, line);)
        points.push_back(line);
    return points;
}

// What a first start must leave: every copied file equal to its source.
// The user's settings hold every shipped line: the navigator saves them
// once it has chosen the voice set, so that line may differ.
bool holds_shipped_settings(const XrTempRoot& root)
{
    const std::string user = XrTempRoot::read_file(root.dir() + "/home/user/.kestrova/settings.txt");
    std::istringstream shipped(XrTempRoot::read_file(root.dir() + "/usr/share/kestrova/settings.txt"));
    std::set<std::string> lines;
    std::istringstream in(user);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    for (std::string line; std::getline(shipped, line);) {
        if (line.rfind("soundset=", 0) != 0 && lines.count(line) == 0)
            return false;
    }
    return !user.empty();
}

// A temporary file of a copy or a save ("<name>.partial", or the
// settings' "settings.txt." and six letters and digits).
bool is_temporary(const fs::path& path)
{
    const std::string name = path.filename().string();
    const std::string settings = "settings.txt.";
    if (name.size() == settings.size() + 6 && name.rfind(settings, 0) == 0)
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(settings.size()), name.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    return name.find(".partial") != std::string::npos;
}

std::vector<std::string> torn_files(const XrTempRoot& root)
{
    const std::string shipped = root.dir() + "/usr/share/kestrova";
    const std::string card = root.dir() + "/media/mmc2/map";
    const std::vector<std::pair<std::string, std::string>> trees = {
        {shipped + "/atlantis", card + "/mapdata"},
        {shipped + "/fonts", card + "/kestrova/fonts"},
        {shipped + "/sounds/english", card + "/kestrova/sounds/sound_eng"},
        {shipped + "/atlantis/maemo.reg", card + "/kestrova/maemo.reg"},
        {shipped + "/penaltymap_DEFAULT.txt", card + "/kestrova/penaltymap_DEFAULT.txt"},
        {shipped + "/legal/licence.txt", card + "/kestrova/legal/licence.txt"},
    };
    std::vector<std::string> torn;
    if (!holds_shipped_settings(root))
        torn.push_back(root.dir() + "/home/user/.kestrova/settings.txt");
    for (const auto& [from, to] : trees) {
        std::vector<std::pair<std::string, std::string>> files;
        if (fs::is_directory(from)) {
            for (const auto& e : fs::directory_iterator(from))
                files.emplace_back(e.path().string(), to + "/" + e.path().filename().string());
        } else {
            files.emplace_back(from, to);
        }
        for (const auto& [a, b] : files) {
            if (!fs::exists(b) || XrTempRoot::read_file(a) != XrTempRoot::read_file(b))
                torn.push_back(b);
        }
    }
    for (const char* tree : {"/media", "/home/user"}) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root.dir() + tree, ec), end; !ec && it != end; it.increment(ec)) {
            if (is_temporary(it->path()))
                torn.push_back(it->path().string() + " (left over)");
        }
    }
    return torn;
}

// The points killed at: every folder made and name changed, and of the
// files created and written the first two of each folder (the voice set's
// dozens of prompts are copied alike).
std::vector<int> chosen_points(const std::vector<std::string>& points)
{
    std::vector<int> chosen;
    std::map<std::string, int> seen;
    for (size_t i = 0; i < points.size(); ++i) {
        const std::string& p = points[i];
        const std::string folder = p.substr(0, p.rfind('/'));
        if (p[0] == 'm' || p[0] == 'r' || seen[folder]++ < 2)
            chosen.push_back(static_cast<int>(i) + 1);
    }
    return chosen;
}

// The points are cut off in four parts that run side by side: a part takes
// every fourth chosen point, from its own index on.
constexpr int kKillParts = 4;

class FirstStartKillPart : public ::testing::TestWithParam<int> {};

TEST_P(FirstStartKillPart, EveryCutOffStartIsFinishedByTheNext)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    // The points of a whole first start (the map open, then ended).
    std::vector<std::string> points;
    {
        XrTempRoot root;
        root.make_dirs("/media/mmc2");
        KilledStart count(root);
        count.start({}, 0);
        std::string output;
        for (int i = 0; i < 300 && output.find("maps window") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            output = count.start_output();
        }
        ASSERT_NE(output.find("maps window"), std::string::npos) << output;
        points = read_points(count.log_path());
        ASSERT_TRUE(torn_files(root).empty());
    }
    ASSERT_GT(points.size(), 50u);
    const std::vector<int> chosen = chosen_points(points);
    // Each start is bounded on its own; the whole takes as long as the
    // machine needs.
    for (size_t i = static_cast<size_t>(GetParam()); i < chosen.size(); i += kKillParts) {
        const int at = chosen[i];
        XrTempRoot root;
        root.make_dirs("/media/mmc2");
        KilledStart start(root);
        const int status = start.start({"XR_KILL_AT=" + std::to_string(at)}, 60);
        const std::vector<std::string> done = read_points(start.log_path());
        ASSERT_EQ(status, -1) << "not killed at " << points[at - 1] << "\n" << start.start_output();
        ASSERT_EQ(done.size(), static_cast<size_t>(at)) << points[at - 1];
        std::string output;
        EXPECT_TRUE(start.opens_map(output)) << "killed at " << points[at - 1] << "\n" << output;
        const std::vector<std::string> torn = torn_files(root);
        EXPECT_TRUE(torn.empty()) << "killed at " << points[at - 1] << ": " << torn.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, FirstStartKillPart, ::testing::Range(0, kKillParts));

// A file filling a folder's file system up to its last few bytes.
void fill(const std::string& dir)
{
    const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

TEST(FirstStartKill, FullCardEndsWithTheNoteAndKeepsTheCardAsItWas)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrTempRoot root;
    // Room for the user's own map and part of the program folder only.
    XrCardMount card(root.dir() + "/media/mmc2", "600k");
    if (!card.ok())
        GTEST_SKIP() << "no tmpfs mount allowed here: " << std::strerror(errno);
    root.write_file("/media/mmc2/map/mapdata/mine.txt", "user data");
    KilledStart start(root);
    EXPECT_EQ(start.start({}, 60), 0) << start.start_output();
    EXPECT_NE(start.start_output().find("Failed to start without valid MMC"), std::string::npos)
        << start.start_output();
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root.dir() + "/media/mmc2"))
        names.push_back(e.path().string().substr(root.dir().size()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"/media/mmc2/map", "/media/mmc2/map/mapdata",
                                               "/media/mmc2/map/mapdata/mine.txt"}));
    EXPECT_EQ(XrTempRoot::read_file(root.dir() + "/media/mmc2/map/mapdata/mine.txt"), "user data");
}

TEST(FirstStartKill, FullUserFolderLeavesNoTornSettingsAndTheMapStillOpens)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrTempRoot root;
    root.make_dirs("/media/mmc2");
    XrCardMount home(root.dir() + "/home", "64k");
    if (!home.ok())
        GTEST_SKIP() << "no tmpfs mount allowed here: " << std::strerror(errno);
    root.make_dirs("/home/user");
    fill(root.dir() + "/home");
    KilledStart start(root);
    std::string output;
    EXPECT_TRUE(start.opens_map(output)) << output;
    EXPECT_NE(output.find("no settings file copied"), std::string::npos) << output;
    for (const auto& e : fs::recursive_directory_iterator(root.dir() + "/home/user"))
        EXPECT_FALSE(is_temporary(e.path())) << e.path();
    // With room again, the next start installs the shipped settings whole
    // (an empty file that a full disk left is no settings file).
    fs::remove(root.dir() + "/home/filler");
    EXPECT_TRUE(start.opens_map(output)) << output;
    EXPECT_TRUE(holds_shipped_settings(root));
}

// The bytes the files of a tree take on a tmpfs: each in whole pages.
std::uintmax_t pages_of(const std::string& path)
{
    const auto pages = [](std::uintmax_t n) { return (n + 4095) / 4096 * 4096; };
    if (!fs::is_directory(path))
        return pages(fs::file_size(path));
    std::uintmax_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(path))
        n += e.is_directory() ? 0 : pages(e.file_size());
    return n;
}

// A first start on a card with room for the map data but not for the voice
// set: the person is told in a note (it was said only on standard error),
// and the map opens without voice guidance.
TEST(FirstStartKill, FullCardForTheVoiceSetSaysSoInANote)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrTempRoot root;
    XrNavigatorRun run(root);
    const std::string shipped = root.dir() + "/usr/share/kestrova";
    // The program folder and the demo map fit, with room to spare; the
    // voice set does not.
    std::uintmax_t room = pages_of(shipped + "/atlantis") + pages_of(shipped + "/atlantis/maemo.reg") +
                          pages_of(shipped + "/fonts") + pages_of(shipped + "/legal") + 64 * 4096;
    for (const char* file : {"/penaltymap_DEFAULT.txt", "/strings_ENG.bin"})
        if (fs::exists(shipped + file))
            room += pages_of(shipped + file);
    ASSERT_GT(pages_of(shipped + "/sounds/english"), 2 * 64 * 4096);
    XrCardMount card(root.dir() + "/media/mmc2", std::to_string(room));
    if (!card.ok())
        GTEST_SKIP() << "no tmpfs mount allowed here: " << std::strerror(errno);
    run.start();
    EXPECT_TRUE(xr_note_seen_and_answered(
        run, "note r_str_voice_no_space: There is not enough space on the memory card for the voice."))
        << run.output();
    EXPECT_TRUE(xr_wait_map(run)) << run.output();
    EXPECT_FALSE(fs::exists(root.dir() + "/media/mmc2/map/kestrova/sounds/sound_eng"));
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// An empty card that cannot be written (read-only) is named so, not as a
// missing card; nothing is made on it.
TEST(FirstStartKill, ReadOnlyCardIsNamedSo)
{
    XrOwnDisplay display;
    ASSERT_TRUE(display.ok());
    XrTempRoot root;
    XrNavigatorRun run(root);
    XrCardMount card(root.dir() + "/media/mmc2", "1m", MS_RDONLY);
    if (!card.ok())
        GTEST_SKIP() << "no tmpfs mount allowed here: " << std::strerror(errno);
    run.start();
    EXPECT_TRUE(xr_note_seen_and_answered(run, "note r_str_mmc_read_only_title r_str_mmc_read_only_message: "
                                               "Memory card is read-only / The memory card cannot be written to."))
        << run.output();
    EXPECT_EQ(run.wait_exit(60), 0) << run.output();
    EXPECT_EQ(run.said("r_str_no_mmc"), 0) << run.output();
    EXPECT_TRUE(fs::is_empty(root.dir() + "/media/mmc2"));
}

} // namespace
