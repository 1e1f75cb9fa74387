// An update killed (SIGKILL) while its files download, then run again: with
// the same list its transfers go on where they stopped and its progress
// counts every file; with another list nothing of the first one is taken
// for the second, which installs whole.
#include "update_manager_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace update_test;

class UpdateResumeTest : public UpdateCardFixture, public XrUpdateManagerListener {
protected:
    void TearDown() override
    {
        delete manager;
        manager = nullptr;
        tear_down(200);
    }
    void on_message(const XrString&) override {}
    void on_status(const XrString&) override {}
    void on_progress(const XrString& stage, unsigned done, unsigned total) override
    {
        if (stage == x("install"))
            installs.push_back({done, total});
    }
    void on_error(const XrString& t) override { errors.push_back(wide_to_narrow_static(t.c_str())); }
    void on_finished() override { ++finished; }

    // Runs the update of list in a child process and kills it once the file
    // below the working folder has grown to at least bytes.
    void kill_while_downloading(int port, const std::string& list, const std::string& file, std::uintmax_t bytes)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            XrUpdateManager* m = XrUpdateManager::create(&loop, &params);
            m->set_server(x("127.0.0.1"), port);
            m->use_download_list(x(list));
            m->start();
            pump_until([] { return false; }, 60000);
            ::_exit(1);
        }
        const std::string path = card + "kestrova/update/" + file;
        const bool grown = pump_until(
            [&] {
                std::error_code ec;
                const auto size = fs::file_size(path, ec);
                return !ec && size >= bytes;
            },
            30000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_TRUE(grown) << path;
    }
    bool install(int port, const std::string& list)
    {
        manager = XrUpdateManager::create(&loop, &params);
        EXPECT_NE(manager, nullptr);
        manager->set_server(x("127.0.0.1"), port);
        manager->set_listener(this);
        manager->use_download_list(x(list));
        EXPECT_TRUE(manager->start());
        return pump_until([&] { return finished > 0; }, 60000);
    }

    XrUpdateManager* manager = nullptr;
    std::vector<std::pair<unsigned, unsigned>> installs; // done, total
    std::vector<std::string> errors;
    int finished = 0;
};

TEST_F(UpdateResumeTest, AKilledDownloadResumesForItsListOnlyAndCountsEveryFile)
{
    const std::string roads = random_bytes(1500000, 21), labels = random_bytes(700000, 22);
    const std::string towns = random_bytes(400000, 23);
    write(content + "components/map_r/1.2.0.3/roads.qt", roads);
    write(content + "components/map_r/1.2.0.3/labels.qt", labels);
    write(content + "components/map_s/1.2.0.3/towns.qt", towns);
    const std::string first = card + "first.ber", second = card + "second.ber";
    write(first, encode_list({{"map_r", 0, "mapdata_r",
                               {{"roads.qt", md5_hex(roads), int(roads.size())},
                                {"labels.qt", md5_hex(labels), int(labels.size())}}}}));
    write(second, encode_list({{"map_s", 0, "mapdata_s", {{"towns.qt", md5_hex(towns), int(towns.size())}}}}));
    const struct {
        const char* what;
        const std::string& list; // run again after the kill
        const char* folder;
        std::vector<std::pair<std::string, const std::string*>> files;
        bool resumes; // the killed file is fetched from where it stopped
    } cases[] = {
        {"the same list", first, "mapdata_r/", {{"roads.qt", &roads}, {"labels.qt", &labels}}, true},
        {"another list", second, "mapdata_s/", {{"towns.qt", &towns}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(card + "kestrova/update");
        fs::remove_all(card + "mapdata_r");
        fs::remove_all(card + "mapdata_s");
        fs::remove_all(card + "versions");
        {
            UpdatesimServer slow(content, root.dir(), {"--chunk-delay", "0.05"});
            ASSERT_GT(slow.port(), 0);
            kill_while_downloading(slow.port(), first, "target/map_r/roads.qt", 300000);
        }
        installs.clear();
        errors.clear();
        finished = 0;
        fs::remove(root.dir() + "/updatesim.log"); // the second run's requests only
        UpdatesimServer server(content, root.dir());
        ASSERT_GT(server.port(), 0);
        ASSERT_TRUE(install(server.port(), c.list));
        EXPECT_TRUE(errors.empty()) << errors[0];
        unsigned sum = 0;
        for (const auto& [name, bytes] : c.files) {
            EXPECT_TRUE(XrTempRoot::read_file(card + c.folder + name) == *bytes) << name;
            sum += static_cast<unsigned>(bytes->size());
        }
        // The first list's map is installed only when its list runs.
        EXPECT_EQ(fs::exists(card + "mapdata_r"), c.resumes);
        EXPECT_FALSE(fs::exists(card + "kestrova/update"));
        // Progress of the installation: every file counted, never past its total.
        ASSERT_FALSE(installs.empty());
        for (const auto& [done, total] : installs) {
            EXPECT_EQ(total, sum);
            EXPECT_LE(done, total);
        }
        EXPECT_EQ(installs.back().first, sum);
        bool ranged = false;
        for (const auto& line : server.requests())
            if (line.find("/components/map_r/1.2.0.3/roads.qt bytes=") != std::string::npos)
                ranged = true;
        EXPECT_EQ(ranged, c.resumes);
        delete manager;
        manager = nullptr;
        pump_for(50);
    }
}

} // namespace
