// The update of the map in use killed (SIGKILL) at 100 random moments: a
// child process runs the update manager against the loopback update server
// (one file fetched whole, one compressed, one built from a difference) and
// is killed after a random delay within the time a whole update takes (a
// few after its end).
// After every kill the card's map folder is the old map or the new one,
// whole (the new one with the installer's record of its files, which finds
// them whole), its description readable, and the speed-camera database that
// lives in it is never lost. Started again on what a kill left, the update always
// completes.
#include "update_manager_fixture.h"

#include "common/misc/xr_text.h"
#include "common/update/xr_mapcatalogue.h"
#include "common/update/xr_mapcontents.h"
#include "tools/mapgen/gdiff_writer.h"
#include "tools/mapgen/package_writer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace update_test;

using Files = std::map<std::string, std::string>; // name below the folder -> bytes

Files read_tree(const std::string& folder)
{
    Files out;
    if (!fs::is_directory(folder))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out[fs::relative(e.path(), folder).string()] = XrTempRoot::read_file(e.path().string());
    return out;
}

// A map folder's files but the installer's record of them, which must find
// them whole wherever a kill left one.
Files map_files(const std::string& folder)
{
    Files files = read_tree(folder);
    if (files.erase("contents.dat") > 0) {
        EXPECT_EQ(xr_check_map_folder(folder).verdict, XrMapFolderCheck::WHOLE) << "the record disagrees";
    }
    return files;
}

void write_tree(const std::string& folder, const Files& files)
{
    fs::remove_all(folder);
    for (const auto& [name, bytes] : files)
        write(folder + "/" + name, bytes);
}

std::vector<BYTE> bytes_of(const std::string& s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

std::string text_of(const std::vector<BYTE>& v)
{
    return std::string(v.begin(), v.end());
}

class Ender : public XrUpdateManagerListener {
public:
    void on_message(const XrString&) override {}
    // What went wrong reaches the test's output from the child.
    void on_status(const XrString& text) override
    {
        const std::string s = xr_utf8(text);
        if (s.find("ailed") != std::string::npos)
            std::fprintf(stderr, "update status: %s\n", s.c_str());
    }
    void on_progress(const XrString&, unsigned, unsigned) override {}
    void on_error(const XrString&) override { ++errors; }
    void on_finished() override { finished = true; }
    int errors = 0;
    bool finished = false;
};

class UpdateManagerKillTest : public UpdateCardFixture {
protected:
    // The map in use, with the camera database installed into it, its new
    // version on the server (one file whole, one compressed, one as a
    // difference from the installed file) and the list that names it.
    void SetUp() override
    {
        UpdateCardFixture::SetUp();
        const std::string roads = random_bytes(150000, 1), labels = random_bytes(120000, 2);
        const std::string pois = random_bytes(60000, 3) + std::string(100000, 'p');
        old_map = {{"mapdata.ini", "REGEDIT4\n\n[\\general]\nname=Kill\n"},
                   {"version.txt", "GUID: map_k\nVersion: 1.0\n"},
                   {"roads.qt", roads},
                   {"labels.qt", labels},
                   {"pois.qt", pois}};
        const Files cameras = {{"poi/speedcams/speedcams.poi", "REGEDIT4\n\n[\\data]\n0=Speed cameras\n"},
                               {"poi/speedcams/speedcams.qt", random_bytes(5000, 4)}};
        new_map = old_map;
        new_map["roads.qt"] = random_bytes(150000, 5);
        new_map["labels.qt"] = labels.substr(0, 50000) + random_bytes(3000, 6) + labels.substr(53000);
        new_map["pois.qt"] = random_bytes(60000, 7) + std::string(100000, 'q');
        for (const auto& [name, bytes] : cameras) {
            old_map[name] = bytes;
            new_map[name] = bytes;
        }
        const std::string v = content + "components/map_k/1.2.0.3/";
        write(v + "roads.qt", new_map["roads.qt"]);
        write(v + "+z/pois.qt", text_of(XrPackageWriter().add(bytes_of(new_map["pois.qt"])).bytes()));
        const std::vector<BYTE> diff = make_gdiff(bytes_of(labels), bytes_of(new_map["labels.qt"]));
        write(content + "diffs/labels.gdiff", text_of(diff));
        // The list names the map by its folder while installing: "mapdata_"
        // and its name; the update moves it there and back.
        ListComponent map{"map_k", 0, "mapdata_Kill", {}};
        map.files.push_back({"roads.qt", md5_hex(new_map["roads.qt"]), int(new_map["roads.qt"].size())});
        map.files.push_back({"pois.qt", md5_hex(new_map["pois.qt"]), int(new_map["pois.qt"].size()), 1,
                             int(fs::file_size(v + "+z/pois.qt"))});
        map.files.push_back({"labels.qt", md5_hex(new_map["labels.qt"]), int(new_map["labels.qt"].size()), 1, -1,
                             "diffs/labels.gdiff", int(diff.size())});
        list = card + "component_files.ber";
        write(list, encode_list({map}));
        folder = card + "mapdata";
    }
    // The card as before any update: the old map in use, nothing fetched.
    void reset()
    {
        write_tree(folder, old_map);
        fs::remove_all(card + ".mapdata.staging");
        fs::remove_all(card + "versions");
        fs::remove_all(card + "kestrova/update");
    }
    // Runs one update in a child process; its pid.
    pid_t start_child(int port)
    {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        XrUpdateManager* manager = XrUpdateManager::create(&loop, &params);
        Ender ender;
        manager->set_server(x("127.0.0.1"), port);
        manager->set_listener(&ender);
        manager->use_download_list(x(list));
        manager->start();
        const bool ended = pump_until([&] { return ender.finished; }, 60000);
        ::_exit(ended && ender.errors == 0 ? 0 : 1);
    }
    // One update to its end in a child: whether it succeeded, and how long
    // it took.
    bool run_whole(int port, int* took_ms = nullptr)
    {
        const auto begun = std::chrono::steady_clock::now();
        int status = 0;
        const pid_t child = start_child(port);
        if (::waitpid(child, &status, 0) != child)
            return false;
        if (took_ms != nullptr)
            *took_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - begun)
                               .count());
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Starts an update and kills it (SIGKILL) after delay_ms.
    void kill_after(int port, int delay_ms)
    {
        const pid_t child = start_child(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // Cut off while installing, the map is in its named folder: the map
    // catalogue makes it the map in use again, as the program's start does.
    void activate_named_map()
    {
        if (fs::exists(folder))
            return;
        XrMapCatalogue named(x(card), x("mapdata"));
        ASSERT_EQ(named.find_active_index(), -1);
        ASSERT_EQ(named.get_count(), 1);
        ASSERT_TRUE(named.activate_map(0, true));
    }

    Files old_map, new_map;
    std::string list, folder;
};

TEST_F(UpdateManagerKillTest, TheMapInUseIsOldOrNewAfterEveryKill)
{
    UpdatesimServer server(content, root.dir());
    ASSERT_GT(server.port(), 0);
    // One update to its end: how long it takes, and what it leaves.
    reset();
    int took_ms = 0;
    ASSERT_TRUE(run_whole(server.port(), &took_ms));
    ASSERT_TRUE(map_files(folder) == new_map);

    std::mt19937 random(20240601);
    int old_seen = 0, new_seen = 0;
    for (int kill = 0; kill < 100; ++kill) {
        reset();
        // Some land after the update's end: the new map then.
        const int delay = std::uniform_int_distribution<int>(0, took_ms * 6 / 5)(random);
        kill_after(server.port(), delay);
        ASSERT_NO_FATAL_FAILURE(activate_named_map());
        const Files now = map_files(folder);
        const bool is_old = now == old_map, is_new = now == new_map;
        old_seen += is_old;
        new_seen += is_new;
        ASSERT_TRUE(is_old || is_new) << "kill " << kill << " after " << delay << " ms: " << now.size() << " files";
        // The map opens by its description: the catalogue names it.
        XrMapCatalogue catalogue(x(card), x("mapdata"));
        XrMapEntry* active = catalogue.get_active_entry();
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->get_name(), x("Kill"));
    }
    std::fprintf(stderr, "100 kills within %d ms: %d left the old map, %d the new one\n", took_ms, old_seen,
                 new_seen);
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
}

// The same update killed at random moments and started again each time with
// what the kill left on the card (its fetched files, its transfer jobs): the
// next run always completes and installs the new map whole.
TEST_F(UpdateManagerKillTest, AnUpdateStartedAgainAfterAKillCompletes)
{
    // Slow answers, so that kills land inside transfers too.
    UpdatesimServer server(content, root.dir(), {"--chunk-delay", "0.02"});
    ASSERT_GT(server.port(), 0);
    reset();
    int took_ms = 0;
    ASSERT_TRUE(run_whole(server.port(), &took_ms));

    std::mt19937 random(20241213);
    for (int kill = 0; kill < 40; ++kill) {
        reset();
        const int delay = std::uniform_int_distribution<int>(0, took_ms)(random);
        kill_after(server.port(), delay);
        ASSERT_NO_FATAL_FAILURE(activate_named_map());
        ASSERT_TRUE(run_whole(server.port())) << "the run after a kill at " << delay << " ms of " << took_ms;
        ASSERT_TRUE(map_files(folder) == new_map) << "the run after a kill at " << delay << " ms";
        EXPECT_FALSE(fs::exists(card + "kestrova/update"));
    }
    // Some kills cut a transfer: the next run went on from where it stopped.
    int ranged = 0;
    for (const auto& line : server.requests())
        ranged += line.find(" bytes=") != std::string::npos;
    EXPECT_GT(ranged, 0);
}

} // namespace
