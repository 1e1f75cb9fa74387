// The update manager's full session against the loopback update server: the
// update logger's events reach the server with the session cookie, the
// logger ends before the update does, the card's component inventory goes to
// the server once the platform confirms the chosen card, and deleting the
// manager mid-session takes the logger down with it.
#include "update_manager_fixture.h"

#include "common/os/xr_system.h"
#include "platform/updatehooks/xr_updateplatformhooks.h"
#include "platform/osso/libosso.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace update_test;

// One RPC as the server logged it: the path and the decoded form fields.
struct Rpc {
    std::string path;
    std::map<std::string, std::string> fields;
};

std::vector<Rpc> read_rpc_log(const std::string& file)
{
    std::vector<Rpc> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        Rpc rpc;
        size_t pos = line.find('\t');
        rpc.path = line.substr(0, pos);
        while (pos != std::string::npos) {
            const size_t next = line.find('\t', pos + 1);
            const std::string field = line.substr(pos + 1, next == std::string::npos ? next : next - pos - 1);
            const size_t eq = field.find('=');
            std::string value;
            const std::string raw = field.substr(eq + 1);
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size()) {
                    const char c = raw[++i];
                    value += c == 'n' ? '\n' : c == 't' ? '\t' : c;
                } else {
                    value += raw[i];
                }
            }
            rpc.fields[field.substr(0, eq)] = value;
            pos = next;
        }
        out.push_back(rpc);
    }
    return out;
}

bool confirm_every_drive(char)
{
    return true;
}

class UpdateSessionTest : public UpdateCardFixture, public XrUpdateManagerListener {
protected:
    void SetUp() override
    {
        UpdateCardFixture::SetUp();
        osso_standin_reset();
        osso_standin_set_browser(nullptr); // card pages are recorded, not opened
        osso = osso_initialize("kestrova", "1", FALSE, nullptr);
        ASSERT_NE(osso, nullptr);
        set_browser_context(osso);
        rpc_log = root.dir() + "/rpc.log";
        write(content + "rpc/report_version", "version=5");
        write(content + "rpc/session_create", "cookie=se%26sion%20one");
        params.version = x("5");
    }
    void TearDown() override
    {
        delete manager;
        manager = nullptr;
        XrUpdatePlatformHooks::set_drive_confirmation(nullptr);
        tear_down(200);
        set_browser_context(nullptr);
        osso_deinitialize(osso);
        osso_standin_reset();
    }

    void on_message(const XrString&) override {}
    void on_status(const XrString& t) override
    {
        statuses.push_back(wide_to_narrow_static(t.c_str()));
        if (on_status_hook)
            on_status_hook(statuses.back());
    }
    void on_progress(const XrString&, unsigned, unsigned) override {}
    void on_error(const XrString& t) override { errors.push_back(wide_to_narrow_static(t.c_str())); }
    void on_finished() override
    {
        ++finished;
        // What the server had received when the update told its end.
        at_finish = read_rpc_log(rpc_log);
    }

    void start(const UpdatesimServer& server)
    {
        manager = XrUpdateManager::create(&loop, &params);
        ASSERT_NE(manager, nullptr);
        manager->set_server(x("127.0.0.1"), server.port());
        manager->set_listener(this);
        ASSERT_TRUE(manager->start());
    }
    std::vector<std::string> server_options() const { return {"--rpc-log", rpc_log}; }
    // Runs one session to its end, the card report answered with the reply
    // given (null: no reply, the call fails).
    void run_session(const char* report_mmcs)
    {
        fs::remove(content + "rpc/report_mmcs");
        if (report_mmcs != nullptr)
            write(content + "rpc/report_mmcs", report_mmcs);
        fs::remove(rpc_log);
        errors.clear();
        finished = 0;
        UpdatesimServer server(content, root.dir(), server_options());
        ASSERT_GT(server.port(), 0);
        start(server);
        ASSERT_TRUE(pump_until([&] { return finished > 0; }, 20000));
    }

    static std::vector<Rpc> events(const std::vector<Rpc>& log)
    {
        std::vector<Rpc> out;
        for (const auto& r : log)
            if (r.path == "/rpc/event_logger")
                out.push_back(r);
        return out;
    }
    static const Rpc* find(const std::vector<Rpc>& log, const std::string& path)
    {
        for (const auto& r : log)
            if (r.path == path)
                return &r;
        return nullptr;
    }
    static bool has_event(const std::vector<Rpc>& log, const std::string& type, const std::string& key,
                          const std::string& text)
    {
        for (const auto& e : events(log)) {
            auto t = e.fields.find("type");
            auto v = e.fields.find(key);
            if (t != e.fields.end() && t->second == type && v != e.fields.end() && v->second == text)
                return true;
        }
        return false;
    }

    osso_context_t* osso = nullptr;
    std::string rpc_log;
    XrUpdateManager* manager = nullptr;
    std::vector<std::string> statuses, errors;
    std::vector<Rpc> at_finish;
    int finished = 0;
    std::function<void(const std::string&)> on_status_hook;
};

// The whole road: session, confirmed card with its inventory, server
// command, download list, download, installation, then the logger's end.
TEST_F(UpdateSessionTest, ConfirmedCardReportsItsInventoryAndEveryReportReachesTheServerBeforeTheEnd)
{
    XrUpdatePlatformHooks::set_drive_confirmation(confirm_every_drive);
    write(card + "versions/base_app", "Version: 3.1.0.7\nGUID: base_app\n");
    write(card + "mapdata/mapdata.ini", "REGEDIT4\n\n[\\general]\nname=\"Atlantis\"\n");
    write(card + "mapdata/version.txt", "Version: 1.0.0.2\nGUID: MAP-ATLANTIS\n");
    write(card + "mapdata2/mapdata.ini", "REGEDIT4\n\n[\\general]\nname=\"Nordic\"\n");
    write(card + "mapdata2/version.txt", "Version: 2.0.0.1\nGUID: MAP-NORDIC\n");
    write(card + "kestrova/sounds/sound_eng/john/version.txt", "Version: 2.1.0.0\nGUID: VOICE-JOHN\n");
    const std::string roads = random_bytes(100000, 7);
    write(content + "components/map_b/1.2.0.3/roads.qt", roads);
    write(content + "rpc/report_mmcs", "mmc_drive=E");
    write(content + "rpc/mmc_info", "cancel=0");
    write(content + "rpc/get_server_command", "client_command=poll_download_list");
    write(content + "rpc/poll_download_list", "download_list=1");
    write(content + "rpc/get_download_list", one_component_list({{"roads.qt", roads}}));
    UpdatesimServer server(content, root.dir(), server_options());
    ASSERT_GT(server.port(), 0);
    start(server);
    ASSERT_TRUE(pump_until([&] { return finished > 0; }, 30000));
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(XrTempRoot::read_file(card + "mapdata_b/roads.qt"), roads);

    // The inventory of the confirmed card, with the spare map folder renamed
    // after its map and the one in use left in place.
    const std::vector<Rpc> log = read_rpc_log(rpc_log);
    const Rpc* info = find(log, "/rpc/mmc_info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->fields.at("cookie"), "se&sion one");
    EXPECT_EQ(info->fields.at("mmc_drive_letter"), "47"); // '/' of the card root
    EXPECT_EQ(info->fields.at("bps"), "2097152");
    std::vector<std::string> components;
    std::istringstream lines(info->fields.at("components"));
    for (std::string line; std::getline(lines, line, '\n');)
        components.push_back(line);
    std::sort(components.begin(), components.end());
    EXPECT_EQ(components, (std::vector<std::string>{"MAP-ATLANTIS|1.0.0.2", "MAP-NORDIC|2.0.0.1",
                                                    "VOICE-JOHN|2.1.0.0", "base_app|3.1.0.7"}));
    EXPECT_TRUE(fs::exists(card + "mapdata_Nordic/mapdata.ini"));
    EXPECT_TRUE(fs::exists(card + "mapdata/mapdata.ini"));
    ASSERT_EQ(osso_standin_rpc_count(), 1u); // the card page, once
    const gchar *service, *method, *argument;
    ASSERT_TRUE(osso_standin_rpc_get(0, &service, &method, &argument));
    EXPECT_EQ(std::string(argument), "http://127.0.0.1:" + std::to_string(server.port()) +
                                         "/update/mmc_found?cookie=se%26sion%20one");

    // Every report went to the server as an event of the session before the
    // update ended: the logger was stopped and waited for first.
    ASSERT_FALSE(events(at_finish).empty());
    EXPECT_EQ(events(at_finish).size(), events(log).size());
    for (const auto& e : events(at_finish))
        EXPECT_EQ(e.fields.at("cookie"), "se&sion one");
    for (const char* status : {"Getting download list.", "Starting file download.", "Downloading files.",
                               "Installing updates.", "Update completed."})
        EXPECT_TRUE(has_event(at_finish, "message", "event", status)) << status;
    // A queued progress event takes later reports in place: the last one
    // sent is the finished installation.
    const std::vector<Rpc> sent = events(at_finish);
    const Rpc* last_progress = nullptr;
    for (const auto& e : sent)
        if (e.fields.at("type") == "progress")
            last_progress = &e;
    ASSERT_NE(last_progress, nullptr);
    EXPECT_EQ(last_progress->fields.at("operation"), "install");
    EXPECT_EQ(last_progress->fields.at("done"), last_progress->fields.at("total"));
    EXPECT_EQ(events(at_finish).back().fields.at("event"), "Update completed.");
    EXPECT_EQ(finished, 1);
}

TEST_F(UpdateSessionTest, FailuresAfterTheSessionOpensAreLoggedAndNoInventoryGoesOut)
{
    const struct {
        const char* what;
        bool confirmed;
        const char* bad_version_file; // in "versions/", null: none
        const char* report_mmcs;      // null: no reply (the call fails)
    } cases[] = {
        {"card report fails", true, nullptr, nullptr},
        {"inventory fails", true, "Version: 1.x\nGUID: broken\n", "mmc_drive=E"},
        {"drive name too long", true, nullptr, "mmc_drive=EF"}, // no drive: the card page, then no browser
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XrUpdatePlatformHooks::set_drive_confirmation(c.confirmed ? confirm_every_drive : nullptr);
        fs::remove_all(card + "versions");
        if (c.bad_version_file != nullptr)
            write(card + "versions/broken", c.bad_version_file);
        osso_standin_set_rpc_result(OSSO_RPC_ERROR); // a card page cannot be shown
        ASSERT_NO_FATAL_FAILURE(run_session(c.report_mmcs));
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), "Kestrova Update Failed");
        EXPECT_EQ(find(at_finish, "/rpc/mmc_info"), nullptr);
        EXPECT_TRUE(has_event(at_finish, "error", "message", "Kestrova Update Failed"));
        EXPECT_EQ(events(at_finish).size(), events(read_rpc_log(rpc_log)).size());
        delete manager;
        manager = nullptr;
        pump_for(50);
    }
}

// Replies that end the session early: a cookie longer than 256 bytes fails
// the update before the card is reported (one of 256 is kept and sent), and
// a poll status "A" cancels it quietly even with a list ready.
TEST_F(UpdateSessionTest, ALongCookieFailsAndAPollStatusOfACancels)
{
    XrUpdatePlatformHooks::set_drive_confirmation(confirm_every_drive);
    const std::string kept(256, 'c'), too_long(257, 'c');
    const struct {
        const char* what;
        std::string cookie;
        const char* report_mmcs; // null: no reply (the call fails)
        bool failed;
        const char* reached; // the last call made, null: none after the session
        const char* not_reached;
    } cases[] = {
        {"cookie of 257 bytes", too_long, "mmc_drive=E", true, nullptr, "/rpc/report_mmcs"},
        {"cookie of 256 bytes", kept, nullptr, true, "/rpc/report_mmcs", "/rpc/mmc_info"},
        {"poll status A", "one", "mmc_drive=E", false, "/rpc/poll_download_list", "/rpc/get_download_list"},
    };
    write(content + "rpc/mmc_info", "cancel=0");
    write(content + "rpc/get_server_command", "client_command=poll_download_list");
    write(content + "rpc/poll_download_list", "download_list=1&status=A");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(content + "rpc/session_create", "cookie=" + c.cookie);
        ASSERT_NO_FATAL_FAILURE(run_session(c.report_mmcs));
        EXPECT_EQ(!errors.empty(), c.failed);
        if (c.reached != nullptr) {
            const Rpc* last = find(at_finish, c.reached);
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->fields.at("cookie"), c.cookie);
        }
        EXPECT_EQ(find(at_finish, c.not_reached), nullptr);
        delete manager;
        manager = nullptr;
        pump_for(50);
    }
}

// On this platform no card is confirmed: the session waits in the card loop
// (the card page opened once) until the update is cancelled.
TEST_F(UpdateSessionTest, UnconfirmedCardWaitsInTheCardLoopUntilCancelled)
{
    write(content + "rpc/report_mmcs", "mmc_drive=E");
    UpdatesimServer server(content, root.dir(), server_options());
    ASSERT_GT(server.port(), 0);
    start(server);
    ASSERT_TRUE(pump_until(
        [&] {
            int rounds = 0;
            for (const auto& r : read_rpc_log(rpc_log))
                rounds += r.path == "/rpc/report_mmcs";
            return rounds >= 2;
        },
        10000));
    EXPECT_EQ(osso_standin_rpc_count(), 1u);
    manager->cancel();
    ASSERT_TRUE(pump_until([&] { return finished > 0; }, 10000));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(find(at_finish, "/rpc/mmc_info"), nullptr);
}

// The server cancels while the files download, while they are built and
// while they are installed: the first two stop the work, remove what was
// fetched and end when the server says so; an installation goes on with
// the note that it does. The installed component is whole each time.
TEST_F(UpdateSessionTest, ServerCancelsStopDownloadAndConstructionAndInstallationGoesOn)
{
    XrUpdatePlatformHooks::set_drive_confirmation(confirm_every_drive);
    const std::string roads = random_bytes(4 << 20, 11);
    write(content + "components/map_b/1.2.0.3/roads.qt", roads);
    write(content + "rpc/report_mmcs", "mmc_drive=E");
    write(content + "rpc/mmc_info", "cancel=0");
    write(content + "rpc/poll_download_list", "download_list=1");
    write(content + "rpc/get_download_list", one_component_list({{"roads.qt", roads}}));
    const struct {
        const char* what;
        // From this status on the server answers its commands with reply.
        const char* status;
        const char* reply;
        bool slow; // the download runs while the server is asked
        bool installed;
        const char* note;
    } cases[] = {
        {"download", "Downloading files.", "client_command=cancel", true, false, nullptr},
        {"construction", "Constructing updates.", "cancel=1", false, false, nullptr},
        {"installation", "Installing updates.", "client_command=abort&message=Cancelled", false, true,
         "Update continues"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(card + "mapdata_b/roads.qt", "old roads");
        fs::remove_all(card + "versions");
        write(content + "rpc/get_server_command", "client_command=poll_download_list");
        // The server's mind changes as the update reaches the phase: its
        // next command check hears it.
        on_status_hook = [&](const std::string& status) {
            if (status == c.status)
                write(content + "rpc/get_server_command", c.reply);
        };
        std::vector<std::string> options = server_options();
        if (c.slow)
            options.insert(options.end(), {"--chunk-delay", "0.15"});
        fs::remove(rpc_log);
        errors.clear();
        statuses.clear();
        params.notes.clear();
        finished = 0;
        UpdatesimServer server(content, root.dir(), options);
        ASSERT_GT(server.port(), 0);
        start(server);
        ASSERT_TRUE(pump_until([&] { return finished > 0; }, 60000));
        on_status_hook = nullptr;
        EXPECT_TRUE(errors.empty()) << errors[0];
        EXPECT_TRUE(XrTempRoot::read_file(card + "mapdata_b/roads.qt") == (c.installed ? roads : "old roads"));
        EXPECT_EQ(fs::exists(card + "versions/map_b"), c.installed);
        EXPECT_FALSE(fs::exists(card + ".mapdata_b.staging"));
        EXPECT_FALSE(fs::exists(card + "kestrova/update"));
        if (c.note != nullptr) {
            ASSERT_FALSE(params.notes.empty());
            EXPECT_EQ(params.notes[0], x(c.note));
            EXPECT_EQ(params.notes.back(), x("Kestrova Update completed"));
        } else {
            EXPECT_TRUE(params.notes.empty());
        }
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Update completed."), c.installed ? 1 : 0);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Installing updates."), c.installed ? 1 : 0);
        delete manager;
        manager = nullptr;
        pump_for(50);
    }
}

// The server may name another root for the content ("mmc_root"): the
// marker text keeps the installed root; a root the content cannot move to
// whole (the card's root holds the update's own folder) stops the install
// with the card as it was. The map in use, moved to its named folder while
// the files are installed, is the map in use again afterwards.
TEST_F(UpdateSessionTest, TheServersRootIsKeptOrRefusedAndTheMapInUseComesBack)
{
    XrUpdatePlatformHooks::set_drive_confirmation(confirm_every_drive);
    write(card + "mapdata/mapdata.ini", "REGEDIT4\n\n[\\general]\nname=\"Atlantis\"\n");
    const std::string roads = random_bytes(50000, 13);
    write(content + "components/map_b/1.2.0.3/roads.qt", roads);
    write(content + "rpc/report_mmcs", "mmc_drive=E");
    write(content + "rpc/mmc_info", "cancel=0");
    write(content + "rpc/get_server_command", "client_command=poll_download_list");
    const std::string good_list = one_component_list({{"roads.qt", roads}});
    std::string other = roads;
    other.back() = static_cast<char>(other.back() ^ 1);
    const std::string bad_list = one_component_list({{"roads.qt", other}}); // another file's digest
    const struct {
        const char* root;
        bool good; // the files match the list
        bool installed;
    } cases[] = {{"old_root_correct", true, true}, {"", true, true}, {"elsewhere/", true, false},
                 {"old_root_correct", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + (c.good ? "" : ", a file that does not match"));
        write(content + "rpc/get_download_list", c.good ? good_list : bad_list);
        fs::remove_all(card + "mapdata_b");
        fs::remove_all(card + "versions");
        write(content + "rpc/poll_download_list", std::string("download_list=1&mmc_root=") + c.root);
        errors.clear();
        statuses.clear();
        finished = 0;
        UpdatesimServer server(content, root.dir(), server_options());
        ASSERT_GT(server.port(), 0);
        start(server);
        ASSERT_TRUE(pump_until([&] { return finished > 0; }, 30000));
        EXPECT_EQ(fs::exists(card + "mapdata_b/roads.qt"), c.installed);
        EXPECT_EQ(errors.empty(), c.installed);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "old root prefix correct"), 1);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Failed to rename kestrova root"),
                  std::string(c.root) == "elsewhere/" ? 1 : 0);
        EXPECT_TRUE(fs::exists(card + "mapdata/mapdata.ini"));
        EXPECT_FALSE(fs::exists(card + "mapdata_Atlantis"));
        EXPECT_FALSE(fs::exists(card + "elsewhere"));
        delete manager;
        manager = nullptr;
        pump_for(50);
    }
}

// Deleting the manager while its session downloads: the logger is torn down
// with the rest (ASan sees any use after free) and the loop goes on.
TEST_F(UpdateSessionTest, DeletionMidSessionTakesTheLoggerDown)
{
    XrUpdatePlatformHooks::set_drive_confirmation(confirm_every_drive);
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 3; ++i)
        files.push_back({"part" + std::to_string(i) + ".dat", std::string(300000, char('a' + i))});
    for (const auto& [name, bytes] : files)
        write(content + "components/map_b/1.2.0.3/" + name, bytes);
    write(content + "rpc/report_mmcs", "mmc_drive=E");
    write(content + "rpc/mmc_info", "cancel=0");
    write(content + "rpc/get_server_command", "client_command=poll_download_list");
    write(content + "rpc/poll_download_list", "download_list=1");
    write(content + "rpc/get_download_list", one_component_list(files));
    std::vector<std::string> options = server_options();
    options.insert(options.end(), {"--chunk-delay", "0.05"});
    UpdatesimServer server(content, root.dir(), options);
    ASSERT_GT(server.port(), 0);
    start(server);
    ASSERT_TRUE(pump_until([&] { return has_event(read_rpc_log(rpc_log), "message", "event", "Downloading files."); },
                           20000));
    ASSERT_TRUE(manager->is_running());
    delete manager;
    manager = nullptr;
    int ticks = 0;
    guint tick = g_timeout_add(10, [](gpointer n) -> gboolean { return ++*static_cast<int*>(n), TRUE; }, &ticks);
    pump_for(1500);
    g_source_remove(tick);
    EXPECT_GT(ticks, 50);
    EXPECT_EQ(finished, 0);
    EXPECT_FALSE(fs::exists(card + "mapdata_b/part0.dat"));
}

} // namespace
