/*
 * Drives data and server sockets through XrEventLoop and compares the callbacks they get with an
 * expected log. Most data socket tests put one end of a socket pair into the loop as a LogSocket
 * and use the other end as the peer. The main loop is pumped until the log or a flag shows the
 * event, then often a little longer to catch reports that should not come. The ownership flag
 * given on adding decides whether the loop deletes a socket on removal or at its own end.
 */
#include "common/os/xr_eventloop.h"
#include "common/os/xr_socket.h"
#include "common/os/main_loop_pump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Writes each callback into a log as text and then calls on_event, through which a test can act
// from inside the callback. The log and the deleted flag belong to the test and must outlive their
// use by the socket.
class LogSocket : public XrDataSocket {
public:
    LogSocket(int fd, std::vector<std::string>& log, bool* deleted = nullptr)
        : XrDataSocket(fd), m_log(log), m_deleted(deleted)
    {
    }
    ~LogSocket() override
    {
        if (m_deleted != nullptr)
            *m_deleted = true;
    }
    void connected(XrSocketResult error) override { event("connected(" + std::to_string(error) + ")"); }
    void readable(int bytes) override { event("readable(" + std::to_string(bytes) + ")"); }
    void writable() override { event("writable"); }
    void removed() override { event("removed"); }
    std::function<void(const std::string&)> on_event;

private:
    void event(const std::string& e)
    {
        // Logged before the hook runs, so that "readable(4)" stands ahead of the "removed" which
        // the hook may cause.
        m_log.push_back(e);
        if (on_event)
            on_event(e);
    }
    std::vector<std::string>& m_log;
    bool* m_deleted;
};

using Log = std::vector<std::string>;

class DataSocketTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    // Closes the peer end only, as fds[0] is handed to a LogSocket by the tests; -1 marks an end
    // already closed. What is still pending is dispatched while the loop member exists.
    void TearDown() override
    {
        if (fds[1] >= 0)
            close(fds[1]);
        pump_pending();
    }
    // MSG_NOSIGNAL turns a send to a closed peer into an error; otherwise SIGPIPE could end the
    // whole test program.
    void peer_send(const std::string& s) { ASSERT_EQ(send(fds[1], s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }

    XrEventLoop loop;
    std::vector<std::string> log;
    int fds[2] = {-1, -1};
};

} // namespace

TEST_F(DataSocketTest, ReadinessIsReportedOncePerWant)
{
    LogSocket socket(fds[0], log);
    ASSERT_EQ(loop.add_data_socket(&socket, false), XR_SOCKET_ADDED);
    // Adding a socket makes its descriptor non-blocking, which the would-block result below relies
    // on.
    EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(loop.add_data_socket(&socket, false), XR_SOCKET_ALREADY_IN);
    // Both wants start set: an idle connected socket is writable at once.
    ASSERT_TRUE(pump_until([&] { return !log.empty(); }));
    EXPECT_EQ(log, Log({"writable"}));
    peer_send("hello");
    ASSERT_TRUE(pump_until([&] { return log.size() == 2; }));
    EXPECT_EQ(log[1], "readable(5)");
    // No new report until a receive would block again.
    peer_send("!");
    // Gives an unwanted second report time to show up.
    pump_for(20);
    EXPECT_EQ(log.size(), 2u);
    char buf[16];
    // A stream keeps no message boundaries: the 5 bytes and the later 1 arrive in one receive.
    EXPECT_EQ(socket.receive(buf, sizeof(buf), nullptr), 6);
    EXPECT_EQ(std::string(buf, 6), "hello!");
    // This receive finds nothing and sets want_read again, which lets the next data be reported.
    // Without it "xy" would go unreported.
    EXPECT_EQ(socket.receive(buf, sizeof(buf), nullptr), XR_SOCKET_WOULD_BLOCK);
    EXPECT_TRUE(socket.want_read);
    peer_send("xy");
    ASSERT_TRUE(pump_until([&] { return log.size() == 3; }));
    EXPECT_EQ(log[2], "readable(2)");
    // The socket was added as not owned, so removal calls removed() and clears source but leaves
    // the object alive.
    loop.remove_data_socket(&socket);
    EXPECT_EQ(log.back(), "removed");
    EXPECT_EQ(socket.source, nullptr);
}

TEST_F(DataSocketTest, SocketRemovedFromReadableGetsNoWritable)
{
    bool deleted = false;
    auto made = std::make_unique<LogSocket>(fds[0], log, &deleted);
    // A plain pointer for the hook, since release() below gives the object to the loop.
    LogSocket* socket = made.get();
    socket->on_event = [&](const std::string& e) {
        if (e.rfind("readable", 0) == 0)
            loop.remove_data_socket(socket); // owned: deleted here
    };
    peer_send("data"); // readable and writable in the same poll
    ASSERT_EQ(loop.add_data_socket(made.release(), true), XR_SOCKET_ADDED);
    ASSERT_TRUE(pump_until([&] { return deleted; }));
    pump_for(20);
    // No "writable" may follow, although the same poll found it: the loop must notice that the
    // socket was deleted during the first callback. "removed" is logged, so that call comes before
    // the deletion.
    EXPECT_EQ(log, Log({"readable(4)", "removed"}));
}

TEST_F(DataSocketTest, PeerHangUpWakesPendingWantsAndThenStaysQuiet)
{
    LogSocket socket(fds[0], log);
    ASSERT_EQ(loop.add_data_socket(&socket, false), XR_SOCKET_ADDED);
    ASSERT_TRUE(pump_until([&] { return log.size() == 1; })); // writable
    close(fds[1]);
    // Keeps TearDown from closing the same number again, which might belong to another descriptor
    // by then.
    fds[1] = -1;
    ASSERT_TRUE(pump_until([&] { return log.size() == 2; }));
    EXPECT_EQ(log[1], "readable(0)");
    char buf[4];
    EXPECT_EQ(socket.receive(buf, sizeof(buf), nullptr), 0); // end of stream
    // Nothing is wanted any more and the hang-up stays: the main loop must
    // not spin on it.
    pump_for(20);
    // A loop spinning on the hang-up would dispatch again and again, up to the limit in
    // pump_pending.
    EXPECT_LE(pump_pending(), 1);
    EXPECT_EQ(log.size(), 2u);
    loop.remove_data_socket(&socket);
}

TEST(DataSocketLifetime, OwnedSocketsAreDeletedWithTheLoopWithoutRemovedCall)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::vector<std::string> log;
    bool deleted = false;
    {
        // The inner scope ends the loop before the checks, with the socket still in it.
        XrEventLoop loop;
        ASSERT_EQ(loop.add_data_socket(std::make_unique<LogSocket>(fds[0], log, &deleted).release(), true),
                  XR_SOCKET_ADDED);
    }
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(log.empty());
    // The source left the main context with the loop.
    send(fds[1], "x", 1, MSG_NOSIGNAL); // the socket is closed
    pump_for(20);
    EXPECT_TRUE(log.empty());
    close(fds[1]);
}

TEST_F(DataSocketTest, SocketDeletedWhileInTheLoopLeavesNoSourceBehind)
{
    bool deleted = false;
    auto socket = std::make_unique<LogSocket>(fds[0], log, &deleted);
    // The socket closes this descriptor when it is deleted.
    fds[0] = -1;
    ASSERT_EQ(loop.add_data_socket(socket.get(), false), XR_SOCKET_ADDED);
    // Deleted without remove_data_socket, so the destructor itself has to take the socket out of
    // the loop. Nothing was pumped before, hence not even "writable" is in the log.
    socket.reset();
    EXPECT_TRUE(deleted);
    send(fds[1], "x", 1, MSG_NOSIGNAL); // the socket is closed
    pump_for(20);
    EXPECT_TRUE(log.empty());
}

TEST(DataSocketConnect, ReportsConnectOutcomeOn127001)
{
    XrEventLoop loop;
    int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then reads it back for the clients.
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    sockaddr_in closed_addr = addr;

    struct Case {
        const char* what;
        bool listening;
        const char* expected;
    } cases[] = {{"refused", false, "connected(1)"}, {"accepted", true, "connected(0)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.listening) {
            // No accept call is needed, since the system completes connections into the backlog by
            // itself.
            ASSERT_EQ(listen(server, 4), 0);
        }
        std::vector<std::string> log;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        LogSocket client(fd, log);
        ASSERT_EQ(loop.add_data_socket(&client, false), XR_SOCKET_ADDED);
        int r = connect(fd, reinterpret_cast<const sockaddr*>(c.listening ? &addr : &closed_addr), sizeof(addr));
        // A non-blocking connect normally returns -1 with EINPROGRESS. A refusal may also come at
        // once, which the else branch allows for the closed port only.
        if (r == 0 || errno == EINPROGRESS) {
            // Makes the loop report the outcome through connected(), with 0 for success;
            // afterwards neither want is set.
            client.connecting = true;
            ASSERT_TRUE(pump_until([&] { return !log.empty(); }));
            EXPECT_EQ(log[0], c.expected);
            EXPECT_FALSE(client.want_read);
            EXPECT_FALSE(client.want_write);
        } else {
            EXPECT_FALSE(c.listening) << "connect failed: " << errno;
        }
        loop.remove_data_socket(&client);
    }
    close(server);
}

TEST(ServerSockets, TableBookkeeping)
{
    struct Server : XrServerSocket {
        explicit Server(std::vector<std::string>& l, bool* d = nullptr) : log(l), deleted(d) {}
        ~Server() override
        {
            if (deleted != nullptr)
                *deleted = true;
        }
        XrDataSocket* accept() override { return nullptr; }
        void removed() override { log.push_back("removed"); }
        std::vector<std::string>& log;
        bool* deleted;
    };
    std::vector<std::string> log;
    bool owned_deleted = false, kept_deleted = false;
    {
        XrEventLoop loop;
        Server plain(log);
        auto made_owned = std::make_unique<Server>(log, &owned_deleted);
        auto made_kept = std::make_unique<Server>(log, &kept_deleted);
        Server* owned = made_owned.get();
        EXPECT_EQ(loop.add_server_socket(&plain, false), XR_SOCKET_ADDED);
        EXPECT_EQ(loop.add_server_socket(&plain, false), XR_SOCKET_ALREADY_IN);
        EXPECT_EQ(loop.add_server_socket(made_owned.release(), true), XR_SOCKET_ADDED);
        loop.remove_server_socket(owned);
        EXPECT_TRUE(owned_deleted);
        // The object is already deleted, so the lookup may compare the pointer but not follow it.
        loop.remove_server_socket(owned); // no longer there: nothing
        EXPECT_EQ(log, Log({"removed"}));
        loop.remove_server_socket(&plain);
        EXPECT_EQ(log, Log({"removed", "removed"}));
        EXPECT_EQ(loop.add_server_socket(made_kept.release(), true), XR_SOCKET_ADDED);
        // At most 1025 sockets in the tables.
        std::vector<std::unique_ptr<Server>> many;
        // made_kept already holds one place, so max_sockets more bring the table to max_sockets +
        // 1, and the next one is refused.
        for (int i = 0; i < XrEventloopCommon::max_sockets; ++i) {
            many.push_back(std::make_unique<Server>(log));
            ASSERT_EQ(loop.add_server_socket(many.back().get(), false), XR_SOCKET_ADDED);
        }
        Server extra(log);
        EXPECT_EQ(loop.add_server_socket(&extra, false), XR_SOCKET_TOO_MANY);
        for (std::unique_ptr<Server>& s : many) {
            // Taken out before it is destroyed, because the loop holds plain pointers to sockets
            // it does not own.
            loop.remove_server_socket(s.get());
            s.reset();
        }
    }
    EXPECT_TRUE(kept_deleted);
}
