// Deleting the update manager while its transfers run: the deletion returns,
// whatever still runs is torn down (ASan sees any use after free), the main
// loop goes on, and the card keeps its installed files. Deleted while it
// installs, the map in use is back in its folder.
#include "update_manager_fixture.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace update_test;

class Listener : public XrUpdateManagerListener {
public:
    void on_message(const XrString&) override {}
    void on_status(const XrString&) override {}
    void on_progress(const XrString&, unsigned done, unsigned) override { received = done; }
    void on_error(const XrString&) override {}
    void on_finished() override { ++finished; }
    unsigned received = 0;
    int finished = 0;
};

class UpdateManagerDeleteTest : public UpdateCardFixture {
protected:
    // A manager installing from the list file, told to the listener.
    std::unique_ptr<XrUpdateManager> start_update(const UpdatesimServer& server, Listener& listener,
                                                  const std::string& list)
    {
        std::unique_ptr<XrUpdateManager> manager(XrUpdateManager::create(&loop, &params));
        if (manager == nullptr)
            return nullptr;
        manager->set_server(x("127.0.0.1"), server.port());
        manager->set_listener(&listener);
        manager->use_download_list(x(list));
        return manager->start() ? std::move(manager) : nullptr;
    }
};

// Files that arrive slowly, so that deletion meets them in the middle.
TEST_F(UpdateManagerDeleteTest, DeletionMidTransferEndsEverythingWhileTheLoopRuns)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 7; ++i) // more files than parallel transfers: some wait for a slot
        files.push_back({"part" + std::to_string(i) + ".dat", std::string(200000, char('a' + i))});
    for (const auto& [name, bytes] : files)
        write(content + "components/map_b/1.2.0.3/" + name, bytes);
    write(card + "mapdata_b/part0.dat", "old");
    const std::string list = card + "list.ber";
    write(list, one_component_list(files));

    for (const int wait_ms : {0, 300, 900}) {
        SCOPED_TRACE(wait_ms);
        // Half a second a 64 KiB chunk: the files take seconds, which a
        // deletion that waited for them would take too.
        UpdatesimServer server(content, root.dir(), {"--chunk-delay", "0.5"});
        ASSERT_GT(server.port(), 0);
        Listener listener;
        std::unique_ptr<XrUpdateManager> manager = start_update(server, listener, list);
        ASSERT_NE(manager, nullptr);
        pump_for(wait_ms);
        ASSERT_TRUE(manager->is_running());

        const auto before = std::chrono::steady_clock::now();
        manager.reset();
        // A ceiling only waiting for the transfers reaches (the deletion
        // itself takes milliseconds).
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        // The main loop stays alive and serves other sources while the rest
        // ends (and no end is reported meanwhile).
        int ticks = 0;
        guint tick = g_timeout_add(10, [](gpointer n) -> gboolean { return ++*static_cast<int*>(n), TRUE; }, &ticks);
        EXPECT_TRUE(pump_until([&] { return ticks > 50; }, 60000));
        pump_for(1500);
        g_source_remove(tick);
        EXPECT_EQ(listener.finished, 0); // ends are no longer reported
        EXPECT_EQ(XrTempRoot::read_file(card + "mapdata_b/part0.dat"), "old");
    }
}

// The installation moves the map in use to its named folder; the manager
// deleted then leaves it in use again, and the map being installed as it was.
TEST_F(UpdateManagerDeleteTest, DeletionWhileInstallingLeavesTheMapInUseInPlace)
{
    const std::string big = random_bytes(12 << 20, 7);
    write(content + "components/map_b/1.2.0.3/big.dat", big);
    write(card + "mapdata_b/big.dat", "old");
    write(card + "mapdata/mapdata.ini", "REGEDIT4\n\n[\\general]\nname=\"Town\"\n");
    const std::string list = card + "list.ber";
    write(list, one_component_list({{"big.dat", big}}));
    UpdatesimServer server(content, root.dir());
    ASSERT_GT(server.port(), 0);
    Listener listener;
    std::unique_ptr<XrUpdateManager> manager = start_update(server, listener, list);
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(pump_until([&] { return !fs::exists(card + "mapdata") || listener.finished > 0; }, 60000));
    ASSERT_TRUE(fs::exists(card + "mapdata_Town/mapdata.ini"));
    manager.reset();
    EXPECT_NE(XrTempRoot::read_file(card + "mapdata/mapdata.ini").find("name=\"Town\""), std::string::npos);
    EXPECT_FALSE(fs::exists(card + "mapdata_Town"));
    EXPECT_FALSE(fs::exists(card + ".mapdata.moved"));
    pump_for(500);
    EXPECT_EQ(XrTempRoot::read_file(card + "mapdata_b/big.dat"), "old");
    EXPECT_EQ(listener.finished, 0);
}

} // namespace
