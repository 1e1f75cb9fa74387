// Sockets: addresses, connecting to a closed port and to a listening server
// socket, the one-shot wants, datagrams.
#include "common/os/main_loop_pump.h"
#include "common/os/xr_eventloop.h"
#include "common/container/xr_string.h"
#include "common/os/xr_socket.h"

#include <gtest/gtest.h>

#include "common/misc/xr_text.h"

#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Records each callback with its argument as text, so that a test can compare both the order and
// the values of events.
class Observer : public XrSocketObserver {
public:
    void socket_removed() override { events.push_back("removed"); }
    void socket_connected(XrSocketResult error) override
    {
        events.push_back("connected(" + std::to_string(error) + ")");
    }
    void socket_readable(int bytes) override { events.push_back("readable(" + std::to_string(bytes) + ")"); }
    void socket_writable() override { events.push_back("writable"); }
    std::vector<std::string> events;
};

class Server : public XrServerSocket {
public:
    XrDataSocket* accept() override
    {
        int accepted = ::accept(fd, nullptr, nullptr);
        // The new socket belongs to the caller; the tests hold it in a unique_ptr. A failed accept
        // gives null.
        return accepted < 0 ? nullptr : create_stream_socket(accepted);
    }
    // The tests listen on port 0, which lets the system pick a free port, so the number has to be
    // read back from the socket. It comes in network byte order.
    int port() const
    {
        sockaddr_in addr = {};
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }
};

XrIpAddress loopback()
{
    XrIpAddress a;
    // The highest byte is the first part of the address: 0x7F, 0, 0, 1 is 127.0.0.1.
    a.set(std::uint32_t(0x7F000001));
    return a;
}

} // namespace

// A wide text makes an address only of ASCII digits and dots.
TEST(IpAddress, WideTextsOfOtherCharactersAreNoAddress)
{
    // An Arabic-Indic digit, a no-break space, a fullwidth digit and an emoji. A check that
    // accepts any Unicode digit, or stops reading after a valid address, would let some of them
    // through.
    for (const wchar_t* text : {L"10.0.0.\u0661", L"10.0.0.1\u00a0", L"\uff11.2.3.4", L"1.2.3.4\U0001F600"}) {
        XrIpAddress a;
        EXPECT_FALSE(a.parse(XrString(text))) << xr_utf8(text);
        EXPECT_EQ(a.get_kind(), XrIpAddress::kind_none);
    }
    XrIpAddress a;
    // At 15 characters this is as long as a dotted IPv4 address can get.
    EXPECT_TRUE(a.parse(XrString(L"100.200.255.255")));
}

TEST(IpAddress, ParseAndCompare)
{
    // Missing parts are filled with zeros at the end, so "192.168.1" means 192.168.1.0. This
    // differs from inet_aton(), which reads it as 192.168.0.1. Empty parts, a trailing dot or
    // space and a fifth part are errors.
    struct Case {
        const char* text;
        bool ok;
        int bytes[4];
    } cases[] = {
        {"10.0.0.1", true, {10, 0, 0, 1}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"192.168.1", true, {192, 168, 1, 0}},
        {"7", true, {7, 0, 0, 0}},
        {"256.0.0.1", false, {}},
        {"a.b.c.d", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1..2", false, {}},
        {"1.2.3.", false, {}},
        {"1.2.3.4 ", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        XrIpAddress a;
        EXPECT_EQ(a.parse(c.text), c.ok);
        EXPECT_EQ(a.parse(XrString(c.text)), c.ok);
        EXPECT_EQ(a.get_kind(), c.ok ? XrIpAddress::kind_ipv4 : XrIpAddress::kind_none);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(a.byte(i), c.ok ? c.bytes[i] : 0);
        // An index outside the address reads as 0 and does not fail.
        EXPECT_EQ(a.byte(4), 0);
        EXPECT_EQ(a.byte(-1), 0);
    }
    XrIpAddress a, b, none;
    a.set(std::uint32_t(0x0A000001));
    b.parse("10.0.0.1");
    EXPECT_EQ(a, b);
    b.parse("10.0.0.2");
    EXPECT_NE(a, b);
    unsigned char v6[16] = {0xfe, 0x80};
    EXPECT_TRUE(b.set(v6, 16));
    EXPECT_EQ(b.get_kind(), XrIpAddress::kind_ipv6);
    EXPECT_EQ(b.byte(15), 0);
    EXPECT_EQ(b.byte(0), 0xfe);
    EXPECT_NE(a, b);
    // A length that fits no address kind clears the object: the IPv6 address set before is gone
    // and b equals an unset one.
    EXPECT_FALSE(b.set(v6, 5));
    EXPECT_EQ(b, none);
    XrIpAddress copy = a;
    EXPECT_EQ(copy, a);
}

TEST(StreamSocket, ConnectToClosedPortAndToListeningServer)
{
    XrEventLoop loop;
    Server server;
    ASSERT_EQ(server.listen(loopback(), 0), XR_SOCKET_OK);
    int open_port = server.port();
    // Listening briefly and then closing yields a port number on which nothing listens any more,
    // so the connect below is refused.
    Server closed;
    ASSERT_EQ(closed.listen(loopback(), 0), XR_SOCKET_OK);
    int closed_port = closed.port();
    closed.close();
    EXPECT_EQ(closed.fd, 0);

    struct Case {
        const char* name;
        int port;
        const char* expected;
    } cases[] = {{"closed port", closed_port, "connected(1)"}, {"listening server", open_port, "connected(0)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Observer observer;
        XrStreamSocketObs socket(&observer);
        ASSERT_GE(socket.fd, 0);
        EXPECT_NE(fcntl(socket.fd, F_GETFD) & FD_CLOEXEC, 0);
        ASSERT_EQ(loop.add_data_socket(&socket, false), XR_SOCKET_ADDED);
        // connect() returns OK while the attempt is still under way. Its outcome comes through the
        // loop as an event, 0 for success and 1 for the refused port.
        ASSERT_EQ(socket.connect(loopback(), c.port), XR_SOCKET_OK);
        EXPECT_TRUE(socket.connecting);
        EXPECT_TRUE(socket.connected_mode);
        ASSERT_TRUE(pump_until([&] { return !observer.events.empty(); }));
        EXPECT_EQ(observer.events[0], c.expected);
        EXPECT_FALSE(socket.want_read);
        EXPECT_FALSE(socket.want_write);
        loop.remove_data_socket(&socket);
        // The removal is reported within the call itself, with no pumping in between.
        EXPECT_EQ(observer.events.back(), "removed");
    }
    // The connection made by the second case is still queued at the server, although its client
    // socket no longer exists.
    std::unique_ptr<XrDataSocket> accepted(server.accept());
    ASSERT_NE(accepted, nullptr);
    EXPECT_GE(accepted->get_fd(), 0);
    accepted.reset();

    Observer observer;
    XrStreamSocketObs socket(&observer);
    XrIpAddress v6;
    unsigned char raw[16] = {};
    v6.set(raw, 16);
    // An IPv6 address and a port above 65535 are refused at once, so no attempt starts and no
    // event is due.
    EXPECT_EQ(socket.connect(v6, open_port), XR_SOCKET_FAILED);
    EXPECT_EQ(socket.connect(loopback(), 70000), XR_SOCKET_FAILED);
    EXPECT_FALSE(socket.connecting);
}

TEST(StreamSocket, WantsAreOneShot)
{
    XrEventLoop loop;
    Server server;
    ASSERT_EQ(server.listen(loopback(), 0), XR_SOCKET_OK);
    Observer observer;
    XrStreamSocketObs client(&observer);
    ASSERT_EQ(loop.add_data_socket(&client, false), XR_SOCKET_ADDED);
    ASSERT_EQ(client.connect(loopback(), server.port()), XR_SOCKET_OK);
    ASSERT_TRUE(pump_until([&] { return !observer.events.empty(); }));
    std::unique_ptr<XrDataSocket> peer(server.accept());
    ASSERT_NE(peer, nullptr);
    observer.events.clear();

    // Nothing is wanted after the connect: an idle socket is polled only for errors.
    EXPECT_EQ(client.poll_events(), G_IO_ERR);
    char buf[64];
    // A receive that finds nothing is what arms the read want; only then does the socket poll for
    // input.
    EXPECT_EQ(client.receive(buf, sizeof(buf), nullptr), XR_SOCKET_WOULD_BLOCK);
    EXPECT_EQ(client.poll_events(), G_IO_ERR | G_IO_IN);
    ASSERT_EQ(send(peer->get_fd(), "abc", 3, 0), 3);
    ASSERT_TRUE(pump_until([&] { return !observer.events.empty(); }));
    EXPECT_EQ(observer.events, std::vector<std::string>({"readable(3)"}));
    // The report disarms the want again. The byte sent next therefore causes no event, and one
    // receive later returns all 3 + 1 = 4 bytes.
    EXPECT_EQ(client.poll_events(), G_IO_ERR);
    // No second report until a receive would block again.
    ASSERT_EQ(send(peer->get_fd(), "d", 1, 0), 1);
    pump_for(30);
    EXPECT_EQ(observer.events.size(), 1u);
    EXPECT_EQ(client.receive(buf, sizeof(buf), nullptr), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");

    // Sending until the socket is full arms want_write; draining the peer
    // makes it writable once.
    std::string block(65536, 'x');
    int sent = 0;
    int n;
    while ((n = client.send(block.data(), static_cast<int>(block.size()))) > 0)
        sent += n;
    EXPECT_EQ(n, XR_SOCKET_WOULD_BLOCK);
    EXPECT_GT(sent, 0);
    EXPECT_TRUE(client.want_write);
    int drained = 0;
    while (!std::count(observer.events.begin(), observer.events.end(), "writable")) {
        // Both ends live in this thread, so the read must not block: when the peer has nothing
        // queued, the loop has to go on pumping until the client reports writable.
        ssize_t r = recv(peer->get_fd(), &block[0], block.size(), MSG_DONTWAIT);
        if (r > 0)
            drained += static_cast<int>(r);
        pump_pending();
    }
    EXPECT_GT(drained, 0);
    EXPECT_FALSE(client.want_write);

    // Shutting down the write side ends the peer's stream.
    EXPECT_TRUE(client.shutdown_write());
    int r;
    do {
        // Bytes still queued come out first; only then does recv() return 0, which is the end of
        // the stream.
        r = static_cast<int>(recv(peer->get_fd(), &block[0], block.size(), 0));
    } while (r > 0);
    EXPECT_EQ(r, 0);
    loop.remove_data_socket(&client);
}

TEST(DatagramSocket, BindAndSendTo)
{
    {
        // bind() takes every local address: nothing is sent to this one.
        XrDatagramSocket unused;
        EXPECT_EQ(unused.bind(0), XR_SOCKET_OK);
    }
    // The receiver takes datagrams on the loopback only.
    XrDatagramSocket receiver;
    ASSERT_GE(receiver.fd, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bound with the system call, because the class's own bind() would take every local address.
    ASSERT_EQ(::bind(receiver.fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(receiver.fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);

    XrDatagramSocket sender;
    unsigned char to[16] = {};
    // send_to() takes the destination as the raw 16 bytes of a sockaddr_in.
    std::memcpy(to, &addr, sizeof(addr));
    EXPECT_EQ(sender.send_to("one", 3, to), 3);
    // A datagram send sets the write want even when the whole datagram went out.
    EXPECT_TRUE(sender.want_write);
    ASSERT_EQ(sender.connect(loopback(), port), XR_SOCKET_OK);
    // After connect() a null destination means the connected address.
    EXPECT_EQ(sender.send_to("two", 3, nullptr), 3);

    char buf[16];
    unsigned char from[16];
    // Each receive returns one datagram, so "one" and "two" stay apart although both are already
    // waiting. The sender's address is filled in when a buffer is given.
    EXPECT_EQ(receiver.receive(buf, sizeof(buf), from), 3);
    EXPECT_EQ(std::string(buf, 3), "one");
    EXPECT_EQ(reinterpret_cast<sockaddr_in*>(from)->sin_family, AF_INET);
    EXPECT_EQ(receiver.receive(buf, sizeof(buf), nullptr), 3);
    EXPECT_EQ(std::string(buf, 3), "two");
    XrDatagramSocket other;
    // The receiver holds this port on the loopback, which is enough to make a bind to every local
    // address fail.
    EXPECT_EQ(other.bind(port), XR_SOCKET_FAILED); // taken
}
