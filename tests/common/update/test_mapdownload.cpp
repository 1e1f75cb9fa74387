// List downloads: a form POST whose body replaces a file in the card's map
// folder, against a scripted server on 127.0.0.1.
#include "common/misc/xr_path_resolver.h"
#include "common/os/main_loop_pump.h"
#include "common/os/xr_eventloop.h"
#include "common/os/xr_inet.h"
#include "common/update/http_script_server.h"
#include "common/update/xr_listdownloads.h"
#include "common/update/xr_mapdownload.h"
#include "common/update/xr_updatemanagerlistener.h"
#include "common/update/xr_updaterpcclient.h"
#include "platform/conic/conic.h"
#include "support/xr_kill_test.h"
#include "support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <functional>
#include <iterator>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Request = HttpScriptServer::Request;

// Content-Length is taken from the body, so a client can tell a whole reply from a cut one; cases
// that need a wrong or absent length build their reply by hand.
HttpScriptServer::Reply answer(const std::string& body, const std::string& status = "200 OK")
{
    return HttpScriptServer::reply("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\n\r\n" + body,
                                   HttpScriptServer::close_connection);
}

// True when the file can be opened for reading. It leaves nothing behind, so it can check for
// stray files in the map folder.
bool exists(const std::string& path)
{
    std::ifstream in(path);
    return in.good();
}

// Binary mode keeps each byte as written. A missing file reads as an empty string, so where
// absence matters use exists() instead.
std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fixture is itself the owner of the downloads: they report to component_download_result(),
// and run() waits on the vector filled there. SetUp() gives each test its own card folder and RPC
// client.
class MapDownloadTest : public ::testing::Test, public XrMapDownloadOwner {
protected:
    void SetUp() override
    {
        con_ic_standin_reset();
        // A proxy set in the environment could take the requests away from the scripted server on
        // 127.0.0.1.
        unsetenv("http_proxy");
        forget_map_card_root();
        map_dir = root.make_dirs("/media/mmc1/map/kestrova/");
        // Ends with a slash, so file names can be appended directly. This is the real path on
        // disk, while root.write_file() and root.make_dirs() take paths as seen below the
        // temporary root.
        map_dir = root.dir() + "/media/mmc1/map/";
        ASSERT_TRUE(XrInet::create_inet(&loop));
        rpc = new XrUpdateRpcClient(&fsm, &loop);
    }
    void TearDown() override
    {
        // The client is told to quit while the loop and the inet still exist, and the pump lets
        // queued work run before the inet is destroyed. The second pump does the same for what
        // destroy_inet() may queue.
        rpc->quit();
        pump_pending();
        XrInet::destroy_inet();
        pump_pending();
        con_ic_standin_reset();
        forget_map_card_root();
    }

    // Results are collected rather than overwritten, so a download that reports twice is noticed.
    void component_download_result(bool ok) override { results.push_back(ok); }

    // Points the shared RPC client at the given server first, since each server has its own port.
    // Returns null when the name is refused; callers check for that before they start the
    // download.
    XrMapDownload* make(const HttpScriptServer& server, const char* name = "maps.txt")
    {
        rpc->set_server(XrString("127.0.0.1"), server.port());
        return XrMapDownload::create(&fsm, &loop, *rpc, this, XrString(name));
    }
    // Runs the download to its end; its outcome.
    bool run(XrMapDownload* download, const XrRpcCall& call)
    {
        download->start(call);
        // Ends at the first result, so results must be empty on entry: an old entry would end the
        // wait at once. Tests that run several downloads clear it before each one.
        EXPECT_TRUE(pump_until([&] { return !results.empty(); }, 10000));
        // One more round of events gives a wrong second report the chance to arrive before the
        // count is checked.
        pump_pending();
        EXPECT_EQ(results.size(), 1u);
        // After a timeout the vector is empty; the first operand then yields false and keeps
        // back() from being called on it.
        return !results.empty() && results.back();
    }
    // map_dir already ends with a slash, so this path holds a double one, which the file system
    // treats as one. The first test expects get_target_path() to return the same spelling.
    std::string target() const { return map_dir + "/maps.txt"; }

    // Declared before the loop and the state machine, so it is destroyed after them.
    XrTempRoot root;
    std::string map_dir;
    XrEventLoop loop;
    XrFsm fsm;
    XrUpdateRpcClient* rpc = nullptr;
    // One entry for each report from a download, in order of arrival.
    std::vector<bool> results;
};

} // namespace

TEST_F(MapDownloadTest, BodyReplacesTheTargetAndNoTemporaryFilesStay)
{
    // Declared before the server, so it outlives the handler that writes to it.
    std::vector<Request> seen;
    std::string big(20000, 'x');
    // Byte i is 'a' + i % 26, so byte 27 is 'b'. Common block sizes are no multiple of 26 (4096 %
    // 26 is 14), so blocks written in the wrong order change the content even when the length is
    // right.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    HttpScriptServer server([&](const Request& r) {
        seen.push_back(r);
        return answer(big);
    });
    // The old list is 8 bytes and the new one 20000; the comparison below fails if anything of the
    // old one remains.
    root.write_file("/media/mmc1/map/maps.txt", "old list");
    XrMapDownload* download = make(server);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->get_target_path(), XrString((map_dir + "/maps.txt").c_str()));
    XrRpcCall call{XrString(XR_COMPONENT_FILES_PATH)};
    ASSERT_TRUE(call.add_string_param("guid", "{AB-12}"));
    EXPECT_TRUE(run(download, call));
    EXPECT_EQ(read(target()), big);
    EXPECT_FALSE(exists(target() + ".tmp"));
    EXPECT_FALSE(exists(target() + ".bak"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].request_line, "POST /maemo/component_files HTTP/1.1");
    // The braces of the GUID are percent-encoded in the form body, as %7B and %7D, while the
    // hyphen stays as it is.
    EXPECT_EQ(seen[0].body, "guid=%7BAB-12%7D");
    // Header names are case-insensitive in HTTP, so the head is lowered before the search. The
    // line breaks on both sides of the searched text make it match a whole header line. The cast
    // to unsigned char is needed because tolower() is undefined for negative values.
    std::string head = seen[0].head;
    for (char& ch : head)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(head.find("\r\nconnection: close\r\n"), std::string::npos) << seen[0].head;
}

// Here no old file exists, so the download has to create the target. A call without parameters is
// still a POST, with an empty body.
TEST_F(MapDownloadTest, ListWithoutParametersCreatesTheTarget)
{
    std::vector<Request> seen;
    HttpScriptServer server([&](const Request& r) {
        seen.push_back(r);
        return answer("map1\nmap2\n");
    });
    XrMapDownload* download = make(server);
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(run(download, XrRpcCall(XrString(XR_LIST_SPEAKERS_PATH))));
    EXPECT_EQ(read(target()), "map1\nmap2\n");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].request_line, "POST /maemo/list_speakers HTTP/1.1");
    EXPECT_EQ(seen[0].body, "");
}

TEST_F(MapDownloadTest, FailuresKeepTheOldTarget)
{
    // An error status with a body, one without, and a 200 that announces 100 bytes but closes
    // after the 7 of "partial". In none of them may the received bytes reach the target.
    struct Case {
        const char* name;
        HttpScriptServer::Reply reply;
    } cases[] = {
        {"500", answer("server error page", "500 Internal Server Error")},
        {"404", answer("", "404 Not Found")},
        {"truncated", HttpScriptServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial",
                                              HttpScriptServer::close_connection)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // run() expects exactly one result, so the one of the previous case has to go first.
        results.clear();
        HttpScriptServer server([&](const Request&) { return c.reply; });
        // Written anew for each case, so damage done by one failure cannot hide or cause that of
        // the next.
        root.write_file("/media/mmc1/map/maps.txt", "old list");
        XrMapDownload* download = make(server);
        ASSERT_NE(download, nullptr);
        EXPECT_FALSE(run(download, XrRpcCall(XrString(XR_LIST_MAPS_PATH))));
        EXPECT_EQ(read(target()), "old list");
        EXPECT_FALSE(exists(target() + ".bak"));
        EXPECT_FALSE(exists(target() + ".tmp"));
    }
}

TEST_F(MapDownloadTest, OneRenameReplacesTheTargetAndALeftOverBackupGoes)
{
    // A ".bak" left by an earlier version that moved the old list aside.
    HttpScriptServer server([](const Request&) { return answer("new list"); });
    root.write_file("/media/mmc1/map/maps.txt", "old list");
    // The backup differs from both other lists, so the checks would also show a backup that was
    // moved back over the target.
    root.write_file("/media/mmc1/map/maps.txt.bak", "older list");
    XrMapDownload* download = make(server);
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(run(download, XrRpcCall(XrString(XR_LIST_MAPS_PATH))));
    EXPECT_EQ(read(target()), "new list");
    EXPECT_FALSE(exists(target() + ".bak"));
    EXPECT_FALSE(exists(target() + ".tmp"));
}

TEST_F(MapDownloadTest, KilledDownloadLeavesTheOldOrTheNewList)
{
    // Ten times the size of the first test's body, which gives a kill more time to land in the
    // middle of a transfer or write.
    std::string big(200000, ' ');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    HttpScriptServer server([&](const Request&) { return answer(big); });
    const std::string old_content = "old list";
    XrKillTestWriter writer;
    // The save counts as done only when the download reported success within 10 seconds. A refused
    // name or a timeout yields false, which would show up in saves_failed.
    writer.save = [&] {
        // In the child: one whole download with the fixture's loop.
        results.clear();
        XrMapDownload* download = make(server);
        if (download == nullptr)
            return false;
        download->start(XrRpcCall(XrString(XR_LIST_MAPS_PATH)));
        return pump_until([&] { return !results.empty(); }, 10000) && results.back();
    };
    XrKillTestOptions options;
    options.max_kills = 30;
    options.max_delay_ms = 60;
    // After a kill the file may hold the old content or the whole new content, nothing between.
    // The callback puts the old list back, so that each round can start from a known state.
    XrKillTestResult r = xr_kill_test(
        map_dir + "maps.txt", old_content, big, [&] { root.write_file("/media/mmc1/map/maps.txt", old_content); },
        writer, options);
    // If too few kills landed, an empty fault list would prove little, so more than 10 are
    // required.
    EXPECT_GT(r.kills, 10);
    EXPECT_EQ(r.saves_failed, 0);
    // Comparing with an empty vector, rather than testing empty(), prints the faults when the
    // check fails.
    EXPECT_EQ(r.faults, std::vector<std::string>());
    EXPECT_FALSE(exists(target() + ".bak"));
}

TEST_F(MapDownloadTest, RefusedConnectionFails)
{
    // The inner scope destroys the server but keeps its port number, so nothing of this test
    // listens there any more. make() needs a live server, hence the download is set up by hand
    // below.
    int port = 0;
    {
        HttpScriptServer server([](const Request&) { return answer(""); });
        port = server.port();
    }
    rpc->set_server(XrString("127.0.0.1"), port);
    XrMapDownload* download = XrMapDownload::create(&fsm, &loop, *rpc, this, XrString("maps.txt"));
    ASSERT_NE(download, nullptr);
    EXPECT_FALSE(run(download, XrRpcCall(XrString(XR_LIST_MAPS_PATH))));
    EXPECT_FALSE(exists(target()));
}

TEST_F(MapDownloadTest, CancelEndsAsFailure)
{
    HttpScriptServer server([](const Request&) {
        HttpScriptServer::Reply r = answer("late");
        // The reply is held back for a second, so the cancel after 50 ms falls while the request
        // is still waiting for its answer.
        r.pieces[0].delay_ms = 1000;
        return r;
    });
    root.write_file("/media/mmc1/map/maps.txt", "old list");
    XrMapDownload* download = make(server);
    ASSERT_NE(download, nullptr);
    download->start(XrRpcCall(XrString(XR_LIST_MAPS_PATH)));
    pump_for(50);
    // Shows that the failure checked below comes from cancel() and not from an earlier error.
    EXPECT_TRUE(results.empty());
    download->cancel();
    EXPECT_TRUE(pump_until([&] { return !results.empty(); }, 10000));
    // Cancelling must give one report only; pumping again before the count would reveal a second.
    pump_pending();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]);
    EXPECT_EQ(read(target()), "old list");
}

TEST_F(MapDownloadTest, UnusableTargetIsRefusedOrFailsAtOnce)
{
    HttpScriptServer server([](const Request&) { return answer("x"); });
    // Too long a path is refused rather than cut.
    std::string long_name(300, 'n');
    EXPECT_EQ(make(server, long_name.c_str()), nullptr);
    // A folder where the temporary file should be: failure reported during start.
    root.make_dirs("/media/mmc1/map/maps.txt.tmp/");
    XrMapDownload* download = make(server);
    ASSERT_NE(download, nullptr);
    download->start(XrRpcCall(XrString(XR_LIST_MAPS_PATH)));
    // Nothing is pumped between start() and this check, so the result has to come from inside
    // start(). An owner must therefore be ready for the callback before start() returns.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]);
}

TEST_F(MapDownloadTest, NamesLeavingTheMapFolderAreRefused)
{
    HttpScriptServer server([](const Request&) { return answer("x"); });
    // Refused are an empty name, one that begins with either kind of slash, and one with ".." as a
    // whole part, even if the path would end up inside the map folder again, as "mapdata\..\x"
    // does. "..maps.txt" only begins with two dots and is accepted.
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"maps.txt", true},          {"mapdata_new/graph.bin", true}, {"..maps.txt", true},
        {"", false},                 {"..", false},                   {"../maps.txt", false},
        {"mapdata/../../x", false},  {"mapdata\\..\\x", false},      {"/etc/passwd", false},
        {"\\x", false},
    };
    for (const auto& c : cases) {
        XrMapDownload* download = make(server, c.name);
        EXPECT_EQ(download != nullptr, c.accepted) << c.name;
        if (download == nullptr)
            continue;
        // An accepted name is downloaded below the card's map folder.
        results.clear();
        EXPECT_TRUE(run(download, XrRpcCall(XrString(XR_LIST_MAPS_PATH)))) << c.name;
        // For "mapdata_new/graph.bin" this also shows that the download creates the missing
        // subfolder, as nothing in the test makes it.
        EXPECT_EQ(read(root.dir() + "/media/mmc1/map/" + c.name), "x") << c.name;
    }
}

TEST_F(MapDownloadTest, TooLongAUrlFailsAtOnceWithoutARequest)
{
    HttpScriptServer server([](const Request&) { return answer("new list"); });
    root.write_file("/media/mmc1/map/maps.txt", "old list");
    const std::string host = "127.0.0.1";
    // "http://" host ":" port and the path: one character over 255, then at 255.
    const std::string prefix = "http://" + host + ":" + std::to_string(server.port());
    // The refused length comes first, while the target still holds the old list and the server has
    // had no request; both rounds share the server, so its count goes from 0 to 1.
    for (size_t length : {256u, 255u}) {
        SCOPED_TRACE(length);
        results.clear();
        XrMapDownload* download = make(server);
        ASSERT_NE(download, nullptr);
        // The path fills the URL up to the wanted length. With a five-digit port the prefix has 22
        // characters, so for 255 the path is a slash and 232 letters.
        const std::string path = "/" + std::string(length - prefix.size() - 1, 'p');
        const bool ok = run(download, XrRpcCall(XrString(path.c_str())));
        EXPECT_EQ(ok, length == 255u);
        EXPECT_EQ(read(target()), ok ? "new list" : "old list");
        EXPECT_EQ(server.requests().size(), ok ? 1u : 0u);
    }
    const std::vector<Request> seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The request line carries the path but not the prefix. With a prefix of 22 characters that is
    // 14 + 255 - 22 = 247, which shows that the path was sent uncut.
    EXPECT_EQ(seen[0].request_line.size(), std::string("POST  HTTP/1.1").size() + 255 - prefix.size());
}

TEST_F(MapDownloadTest, AStalledDownloadEndsAtItsTimeLimit)
{
    // The head and a part of the body, then silence.
    HttpScriptServer server([](const Request&) {
        // Announces 100 bytes, sends the 6 of one whole record and keeps the connection open, so
        // neither an end of data nor a close can finish the download.
        return HttpScriptServer::Reply{{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nA;a;1\n", 0}},
                                       HttpScriptServer::hold};
    });
    root.write_file("/media/mmc1/map/maps.txt", "old list");
    XrMapDownload* download = make(server);
    ASSERT_NE(download, nullptr);
    download->set_time_limit(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run(download, XrRpcCall(XrString(XR_LIST_MAPS_PATH))));
    // Five seconds is far above the limit set but below the 10 seconds run() waits, so passing
    // means that the download ended by itself and not that the wait gave up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(read(target()), "old list");
    EXPECT_FALSE(exists(target() + ".tmp"));
}

TEST_F(MapDownloadTest, TemporaryListsOfAKilledRunAreRemoved)
{
    // Names ending in ".lst.tmp" or ".dl.tmp" directly in the map folder are removed. The others
    // each miss one condition: no ".tmp" end, another ending before it, something after it, or a
    // place in a subfolder.
    const char* ours[] = {"map.lst.tmp", "speaker.lst.tmp", "{AB-12}.dl.tmp"};
    const char* others[] = {"map.lst", "notes.tmp", "map.lst.tmp.keep", "kestrova/map.lst.tmp"};
    for (const char* name : ours)
        root.write_file(std::string("/media/mmc1/map/") + name, "left");
    for (const char* name : others)
        root.write_file(std::string("/media/mmc1/map/") + name, "kept");
    // Needs no download object and no server, only the map folder.
    XrMapDownload::remove_leftovers();
    for (const char* name : ours)
        EXPECT_FALSE(exists(map_dir + name)) << name;
    for (const char* name : others)
        EXPECT_EQ(read(map_dir + name), "kept") << name;
}

// The staging folders of installs a kill cut off go too, at the depths a
// component folder has; the installed folders, other hidden folders and
// files of those names stay.
TEST_F(MapDownloadTest, StagingFoldersOfKilledInstallsAreRemoved)
{
    // These folders begin with a dot and end in ".staging" or ".staging.old", and lie from
    // directly in the map folder to three folders down, as "a/b/c/.deep.staging" does.
    const char* ours[] = {".mapdata_second.staging/mapdata.dat", ".mapdata_x.staging.old/a",
                          "kestrova/sounds/.sound_deu.staging/hello.wav", "a/b/c/.deep.staging/f"};
    // Each misses one condition: no leading dot, no name between the dot and the ending, a parent
    // that is itself hidden, or a place four folders down, as under "a/b/c/d".
    const char* others[] = {"mapdata_second/mapdata.dat", ".staging/f", "kestrova/sounds/sound_deu.staging/f",
                            ".notes/.x.staging/f", "kestrova/.keep", "a/b/c/d/.too_deep.staging/f"};
    for (const char* name : ours)
        root.write_file(std::string("/media/mmc1/map/") + name, "left");
    for (const char* name : others)
        root.write_file(std::string("/media/mmc1/map/") + name, "kept");
    root.write_file("/media/mmc1/map/.file.staging", "a file, not a folder");
    XrMapDownload::remove_leftovers();
    for (const char* name : ours) {
        const std::string path = map_dir + name;
        // The last part of the path is cut off, so the check is on the staging folder itself: an
        // emptied folder left behind would fail too.
        EXPECT_FALSE(std::filesystem::exists(path.substr(0, path.rfind('/')))) << name;
    }
    for (const char* name : others)
        EXPECT_EQ(read(map_dir + name), "kept") << name;
    EXPECT_EQ(read(map_dir + ".file.staging"), "a file, not a folder");
}

TEST_F(MapDownloadTest, NoCardMeansNoDownload)
{
    // The second root has no map folder. The card folder remembered from SetUp() has to be
    // forgotten again, or the fixture's could still be found.
    XrTempRoot empty_root;
    forget_map_card_root();
    HttpScriptServer server([](const Request&) { return answer("x"); });
    EXPECT_EQ(make(server), nullptr);
}

// ---- the update manager's list downloads

namespace {

// Tests the layer above single downloads. Its reports come through on_download_result() into
// outcomes, apart from the results the base fixture collects; the other notices are ignored.
class ListDownloadsTest : public MapDownloadTest, public XrUpdateManagerListener {
protected:
    void on_message(const XrString&) override {}
    void on_status(const XrString&) override {}
    void on_progress(const XrString&, unsigned, unsigned) override {}
    void on_error(const XrString&) override {}
    void on_finished() override {}
    void on_download_result(bool ok) override { outcomes.push_back(ok); }

    // The caller owns the object. As a local of the test it is destroyed before TearDown() ends
    // the RPC client it refers to.
    std::unique_ptr<XrListDownloads> make_lists(const HttpScriptServer& server)
    {
        rpc->set_server(XrString("127.0.0.1"), server.port());
        auto lists = std::make_unique<XrListDownloads>(&fsm, &loop, *rpc);
        lists->set_listener(this);
        return lists;
    }
    // n is the total number of outcomes since the vector was last cleared, not the number of new
    // ones. False means that the 10 seconds ran out. The extra pump lets surplus reports arrive,
    // so that callers can compare the whole vector.
    bool wait_outcome(size_t n = 1)
    {
        const bool done = pump_until([&] { return outcomes.size() >= n; }, 10000);
        pump_pending();
        return done;
    }

    std::vector<bool> outcomes;
};

} // namespace

TEST_F(ListDownloadsTest, EachKindGoesToItsPathIntoItsFile)
{
    // A record that names the request.
    HttpScriptServer server([](const Request& r) { return answer(r.request_line + ";g;1\n"); });
    auto lists = make_lists(server);
    struct Case {
        std::function<void()> start;
        const char* file;
        const char* request_line;
        const char* body;
    };
    // Kind 0 asks for the maps and kind 1 for the speakers; only the component files send a
    // parameter.
    const Case cases[] = {
        {[&] { lists->download_list(0, XrString("maps.txt")); }, "maps.txt", "POST /maemo/list_maps HTTP/1.1", ""},
        {[&] { lists->download_list(1, XrString("voices.txt")); }, "voices.txt", "POST /maemo/list_speakers HTTP/1.1",
         ""},
        {[&] { lists->download_component_files(XrString(L"{AB-12}"), XrString("files.txt")); }, "files.txt",
         "POST /maemo/component_files HTTP/1.1", "guid=%7BAB-12%7D"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file);
        c.start();
        EXPECT_TRUE(lists->is_downloading());
        // The outcomes are not cleared between cases, so case i waits for i + 1 of them.
        ASSERT_TRUE(wait_outcome(i + 1));
        EXPECT_TRUE(outcomes.back());
        // Has to be false before the next case starts, since a request made while one is running
        // is ignored.
        EXPECT_FALSE(lists->is_downloading());
        const Request r = server.requests().back();
        EXPECT_EQ(r.request_line, c.request_line);
        EXPECT_EQ(r.body, c.body);
        // The server echoes the request line, so each file shows which request filled it: maps.txt
        // holds "POST /maemo/list_maps HTTP/1.1;g;1".
        EXPECT_EQ(read(map_dir + c.file), std::string(c.request_line) + ";g;1\n");
    }
    EXPECT_EQ(outcomes.size(), 3u);
}

TEST_F(ListDownloadsTest, ASecondRequestWhileOneRunsIsIgnored)
{
    HttpScriptServer server([](const Request&) {
        HttpScriptServer::Reply r = answer("maps;m;1\n");
        // The delay keeps the first download open while the two others are asked for.
        r.pieces[0].delay_ms = 300;
        return r;
    });
    auto lists = make_lists(server);
    lists->download_list(0, XrString("maps.txt"));
    lists->download_list(1, XrString("voices.txt"));
    lists->download_component_files(XrString("g"), XrString("files.txt"));
    ASSERT_TRUE(wait_outcome());
    // Waits a little longer for reports or requests of the ignored calls. They must give no
    // outcome at all, not even a failure.
    pump_for(100);
    EXPECT_EQ(outcomes, std::vector<bool>{true});
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(read(target()), "maps;m;1\n");
    EXPECT_FALSE(exists(map_dir + "voices.txt"));
    EXPECT_FALSE(exists(map_dir + "files.txt"));
}

TEST_F(ListDownloadsTest, CancelAndFailuresReportFalse)
{
    HttpScriptServer server([](const Request&) {
        HttpScriptServer::Reply r = answer("late");
        r.pieces[0].delay_ms = 1000;
        return r;
    });
    root.write_file("/media/mmc1/map/maps.txt", "old list");
    auto lists = make_lists(server);
    lists->cancel_list_download(); // nothing running: nothing happens
    lists->download_list(0, XrString("maps.txt"));
    pump_for(50);
    lists->cancel_list_download();
    lists->cancel_list_download(); // given up once only
    ASSERT_TRUE(wait_outcome());
    // Three cancels, but one outcome: the one before the start and the repeated one report
    // nothing.
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    EXPECT_EQ(read(target()), "old list");

    // A download that cannot be made is reported at once.
    outcomes.clear();
    lists->download_list(0, XrString(std::string(300, 'n').c_str()));
    // Checked without pumping, so the listener has been called from inside download_list().
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    EXPECT_FALSE(lists->is_downloading());
}

// A component's file list is named after the GUID of the server's list:
// one that would name a file in a folder of the card fails at once, asks
// the server nothing and writes nothing.
TEST_F(ListDownloadsTest, AComponentListIsAFileOfTheMapFolderItself)
{
    HttpScriptServer server([](const Request&) { return answer("files"); });
    auto lists = make_lists(server);
    // The folders exist, so a list named into them could really be written; it is the name that
    // has to be refused.
    root.make_dirs("/media/mmc1/map/mapdata/poi/");
    const struct {
        const char* guid;
        bool fetched;
    } cases[] = {
        {"{AB-12}", true},
        {"mapdata/poi/evil", false},
        {"mapdata\\evil", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.guid);
        outcomes.clear();
        // The server lives through all cases, so the requests of a case are counted from here.
        const size_t asked = server.requests().size();
        const std::string name = std::string(c.guid) + ".dl";
        lists->download_component_files(XrString(c.guid), XrString(name.c_str()));
        ASSERT_TRUE(wait_outcome());
        EXPECT_EQ(outcomes, std::vector<bool>{c.fetched});
        EXPECT_EQ(server.requests().size(), asked + (c.fetched ? 1 : 0));
        // With backslashes taken as separators, "mapdata\evil.dl" would land in the folder
        // mapdata, so that is where the check looks.
        std::string on_card = name;
        std::replace(on_card.begin(), on_card.end(), '\\', '/');
        EXPECT_EQ(exists(map_dir + on_card), c.fetched);
    }
}

// Replies that are no list end the download as a failure, most of them at
// once, and leave the old list and no temporary file.
TEST_F(ListDownloadsTest, RepliesThatAreNoListFailAndKeepTheOldList)
{
    using Reply = HttpScriptServer::Reply;
    const std::string mib(1 << 20, '\0');
    // Bodies that go on until the client leaves: the download must end them.
    const auto without_end = [&](const std::string& head) {
        // After the head come 8 pieces of 1 MiB, then the connection is held open. The server does
        // not end the reply, so the outcome must come from the client's side.
        Reply r{{{head, 0}}, HttpScriptServer::hold};
        for (int i = 0; i < 8; ++i)
            r.pieces.push_back({mib, 0});
        return r;
    };
    // Serves a valid list, so a redirect that was followed would give a success and a new file
    // instead of the expected failure.
    HttpScriptServer elsewhere([](const Request&) { return answer("Elsewhere;e;1\n"); });
    const std::string moved = "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: ";
    // The gzip case gives its length of 14 because the bytes include zeros, which would end a
    // plain literal; it also holds two semicolons and a line end, so separators alone do not make
    // a list. The case cut inside a record has no Content-Length: the close looks like a regular
    // end, and only the missing last line end shows the cut.
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {
        {"zeros without end", without_end("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")},
        {"a length of 1 GiB", without_end("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n")},
        {"an error page without end", without_end("HTTP/1.1 500 Oops\r\nConnection: close\r\n\r\n")},
        {"four bytes", answer("evil")},
        {"gzip bytes", answer(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03;;\n\xff", 14))},
        {"cut inside a record", HttpScriptServer::reply("HTTP/1.1 200 OK\r\n\r\nA;a;1\nB;b;2",
                                                        HttpScriptServer::close_connection)},
        {"a redirect to another port", HttpScriptServer::reply(moved + elsewhere.url("/maemo/list_maps") + "\r\n\r\n")},
        {"a same-host redirect with zeros without end",
         Reply{{{"HTTP/1.1 302 Found\r\nLocation: /maemo/list_maps\r\nConnection: close\r\n\r\n", 0}},
               HttpScriptServer::endless}},
        {"a redirect to another host name",
         HttpScriptServer::reply(moved + "http://localhost:" + std::to_string(elsewhere.port()) +
                                 "/maemo/list_maps\r\n\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcomes.clear();
        HttpScriptServer server([&](const Request&) { return c.reply; });
        root.write_file("/media/mmc1/map/maps.txt", "A;a;1\n");
        auto lists = make_lists(server);
        lists->download_list(0, XrString("maps.txt"));
        ASSERT_TRUE(wait_outcome()) << "no end";
        EXPECT_EQ(outcomes, std::vector<bool>{false});
        EXPECT_EQ(read(target()), "A;a;1\n");
        EXPECT_FALSE(exists(target() + ".tmp"));
    }
    // Neither the other port nor the other host name was contacted.
    EXPECT_TRUE(elsewhere.requests().empty());
    // A whole list, also an empty one, replaces the old list.
    for (const std::string list : {"North;n;1000;1300;2\nSouth;s;5\n\n", ""}) {
        outcomes.clear();
        HttpScriptServer server([&](const Request&) { return answer(list); });
        auto lists = make_lists(server);
        // The records of the first list have five and three fields and an empty line follows them;
        // all of this is accepted and stored unchanged.
        lists->download_list(1, XrString("maps.txt"));
        ASSERT_TRUE(wait_outcome());
        EXPECT_EQ(outcomes, std::vector<bool>{true});
        EXPECT_EQ(read(target()), list);
    }
}

// A body that the card cannot take ends the download at its first failed
// write (the file limit of the process stands for a full card).
TEST_F(ListDownloadsTest, TheFirstFailedWriteEndsTheDownload)
{
    HttpScriptServer server([](const Request&) {
        HttpScriptServer::Reply r{{{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0}}, HttpScriptServer::hold};
        // Four pieces of 512 KiB against a limit of 256 KiB: the limit is passed within the first
        // piece. The connection is then held open, so the end of the reply cannot be what finishes
        // the download.
        for (int i = 0; i < 4; ++i)
            r.pieces.push_back({std::string(1 << 19, 'z'), 0});
        return r;
    });
    auto lists = make_lists(server);
    // Holds the lowered limit for the rest of the test and restores it on each way out of the
    // scope, since it applies to the whole process.
    struct FileLimit {
        rlimit old{};
        // By default this signal kills the process when a write passes the limit; ignored, the
        // write fails with an error instead. As a member initialiser this runs before the
        // constructor lowers the limit.
        void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
        FileLimit(rlim_t bytes)
        {
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit now = old;
            // Only the soft limit is lowered. The hard one stays, so the old value can be set
            // again without special rights.
            now.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &now);
        }
        ~FileLimit()
        {
            // The limit goes back first and the signal handler after it, so the default action is
            // not restored while the low limit still holds.
            setrlimit(RLIMIT_FSIZE, &old);
            signal(SIGXFSZ, old_handler);
        }
    } limit(256 << 10);
    // A component's file list: any body is taken, up to the bound.
    lists->download_component_files(XrString("g"), XrString("files.txt"));
    const bool ended = wait_outcome();
    EXPECT_TRUE(ended) << "the download goes on";
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    EXPECT_FALSE(exists(map_dir + "files.txt"));
    EXPECT_FALSE(exists(map_dir + "files.txt.tmp"));
}

// A body longer than any list ends the download once the bound is passed,
// whatever its kind.
TEST_F(ListDownloadsTest, ABodyPastTheBoundEndsTheDownload)
{
    // One byte more than is allowed. It is sent once with a Content-Length, which tells the size
    // beforehand, and once without, where only the bytes received show it.
    const std::string body(XrMapDownload::max_body_bytes + 1, 'z');
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "announced" : "without a length");
        outcomes.clear();
        HttpScriptServer server([&](const Request&) {
            if (announced)
                return answer(body);
            return HttpScriptServer::reply("HTTP/1.1 200 OK\r\n\r\n" + body, HttpScriptServer::close_connection);
        });
        auto lists = make_lists(server);
        lists->download_component_files(XrString("g"), XrString("files.txt"));
        ASSERT_TRUE(wait_outcome());
        EXPECT_EQ(outcomes, std::vector<bool>{false});
        EXPECT_FALSE(exists(map_dir + "files.txt"));
        EXPECT_FALSE(exists(map_dir + "files.txt.tmp"));
    }
    // At the bound it is taken.
    outcomes.clear();
    // Dropping one character leaves exactly max_body_bytes, so the bound itself is still allowed.
    HttpScriptServer server([&](const Request&) { return answer(body.substr(1)); });
    auto lists = make_lists(server);
    lists->download_component_files(XrString("g"), XrString("files.txt"));
    ASSERT_TRUE(wait_outcome());
    EXPECT_EQ(outcomes, std::vector<bool>{true});
    EXPECT_EQ(read(map_dir + "files.txt").size(), std::size_t(XrMapDownload::max_body_bytes));
}

TEST_F(ListDownloadsTest, GoingAwayWhileDownloadingReportsNothing)
{
    HttpScriptServer server([](const Request&) {
        HttpScriptServer::Reply r = answer("late");
        r.pieces[0].delay_ms = 1000;
        return r;
    });
    root.write_file("/media/mmc1/map/maps.txt", "old list");
    auto lists = make_lists(server);
    lists->download_list(0, XrString("maps.txt"));
    pump_for(50);
    // Destroys the object in the middle of a download. The listener must not be called for it,
    // neither during the destruction nor by events handled afterwards.
    lists.reset();
    // Long enough for a stray report to show up, yet shorter than the server's delay of one
    // second.
    pump_for(200);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(read(target()), "old list");
}

