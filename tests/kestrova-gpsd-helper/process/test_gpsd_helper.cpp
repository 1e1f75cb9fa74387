/*
 * Runs the helper as a separate process and judges it from outside: by its exit status, its
 * standard output and the logs it leaves under a temporary root. Sentences go from a pty through a
 * real gpsd to the helper and on into a pipe that the fixture gathers in `text`; some tests put a
 * small loopback server in gpsd's place to refuse, hang up or flood. The private bus must be up
 * first, since its address goes into the environment of gpsd and helper, and a signal on it ends a
 * normal run. Servers and feeder run on threads that destructors join.
 */
#include "kestrova-gpsd-helper/xr_log_bound.h"
#include "launcher/xr_helper_test_support.h"
#include "support/xr_loopback_port.h"
#include "support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <pty.h>
#include <regex>
#include <cstdio>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>

using namespace xr_test;

namespace {

// Sent by the feeder in this order and used again to judge the output, so what goes in and what is
// expected can't drift apart.
const std::vector<std::string> kSentences = {kRmc, kGga, kGsa};

// Every line of `text` is one of the sentences, whole.
::testing::AssertionResult whole_sentences(const std::string& text)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline() takes off the "\n", which is put back for the comparison. A "\r" stays in the
        // line and has to match as well.
        if (std::find(kSentences.begin(), kSentences.end(), line + "\n") == kSentences.end())
            return ::testing::AssertionFailure() << "unexpected line '" << line << "' in\n" << text;
    }
    // Empty text passes too, so a test first waits for some lines.
    return ::testing::AssertionSuccess();
}

bool can_connect_unix(const std::string& path)
{
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The zeroed address and the limit of one less than the field keep the path terminated by a
    // null byte.
    path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    // Connecting is a stronger sign than the socket file, which already exists once the daemon has
    // bound it but does not listen yet.
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(s);
    return ok;
}

// A private D-Bus "system" bus on a socket in `dir`.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& dir) : m_socket(dir + "/system_bus_socket")
    {
        const std::string config = dir + "/bus.conf";
        // The stream is a temporary, closed at the end of this statement, so the daemon finds the
        // whole file. The open policy lets the helper own its name and lets dbus-send emit signals
        // under gpsd's interface.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n"
                                 "  <type>system</type>\n"
                                 "  <listen>unix:path=" << m_socket << "</listen>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow user=\"*\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";
        const int log = open((dir + "/bus.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // --nofork keeps the daemon in the process that was started, so that m_daemon still holds
        // it; a daemon that went to the background would be out of reach.
        m_daemon.start(dies_with_test({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                                       "--nosyslog"}),
                       {}, -1, log, log);
        close(log);
        // Returning before the socket answers would let a helper started next fail on the bus
        // connection.
        wait_for([&] { return can_connect_unix(m_socket); });
    }

    std::string address() const { return "unix:path=" + m_socket; }

    // Runs dbus-send on the bus; its standard output.
    std::string send(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv{"dbus-send", "--system"};
        argv.insert(argv.end(), args.begin(), args.end());
        Pipe out;
        Process p;
        EXPECT_TRUE(p.start(argv, {"DBUS_SYSTEM_BUS_ADDRESS=" + address()}, -1, out.write_fd));
        // The test's own write end must go, or read_all() would wait for an end of file that can't
        // come.
        out.close_write();
        std::string text;
        // Reads to the end before asking for the exit status, so dbus-send can't get stuck on a
        // full pipe.
        read_all(out.read_fd, text);
        EXPECT_EQ(p.exit_status(), 0);
        return text;
    }

    void status_changed(const std::string& value) const
    {
        // Takes the number as text: "0.0" becomes the argument "double:0.0". Zero reports the
        // receiver as gone.
        send({"--type=signal", "/org/gpsd", "org.gpsd.status_changed", "string:gps", "double:" + value});
    }

    bool name_has_owner(const std::string& name) const
    {
        // Judged by the printed reply, which contains "boolean true" when some connection owns the
        // name.
        return send({"--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.NameHasOwner", "string:" + name})
                   .find("boolean true") != std::string::npos;
    }

private:
    std::string m_socket;
    Process m_daemon;
};

// gpsd on a private loopback port, reading a receiver on a pty that sends
// the sentences every 100 ms. Its shared memory stays in a namespace of its
// own where the machine allows one.
class Gpsd {
public:
    Gpsd(const std::string& dir, const std::string& bus_address)
    {
        // The master end plays the receiver and the slave end is the device given to gpsd. On
        // failure the object stays without a port, which is why ready() has to be asked before
        // port().
        if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
            return;
        // Keeps both ends out of the programs started later, which would otherwise hold the pty
        // open.
        fcntl(m_master, F_SETFD, FD_CLOEXEC);
        fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        termios tio;
        tcgetattr(m_slave, &tio);
        // Without raw mode the terminal would echo the sentences back to the master and turn "\r"
        // into "\n" on the way to gpsd.
        cfmakeraw(&tio);
        tcsetattr(m_slave, TCSANOW, &tio);
        const std::string device = ttyname(m_slave);
        // Starts before gpsd, so sentences are already coming when it opens the device, and goes
        // on through repeated attempts.
        m_feeder = std::thread([this] { feed(); });

        // Static, so the trial run of unshare happens once per test process. It can be refused,
        // for instance for want of rights.
        static const bool ipc_namespace = Process::run_ok({"unshare", "--ipc", "true"});
        // 0 also tells stop() that there is nothing to remove. Otherwise the low 16 bits of the
        // process id keep test runs side by side apart: process 4660, 0x1234, gets 0x58521234.
        m_shm_key = ipc_namespace ? 0 : 0x58520000 + (getpid() & 0xffff);
        // A second try only when another program took the port first.
        for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
            // Ends the gpsd of the attempt before, which lost its port to another program.
            stop();
            m_port = std::make_unique<XrReservedPort>();
            if (m_port->port() == 0)
                return;
            std::vector<std::string> argv;
            // unshare, started without --fork, replaces itself with gpsd, so the process id stays
            // the one that is checked below.
            if (ipc_namespace)
                argv = {"unshare", "--ipc"};
            // -N keeps gpsd in the foreground under m_daemon, and -n makes it read the receiver
            // before a client asks. -b and -p hold it back from writing to the device and
            // reconfiguring it.
            const std::vector<std::string> gpsd = {"gpsd", "-N", "-n", "-b", "-p", "-S",
                                                   std::to_string(m_port->port()), device};
            argv.insert(argv.end(), gpsd.begin(), gpsd.end());
            // Opened for appending, so a second attempt adds to the log of the first.
            const int log = open((dir + "/gpsd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            m_daemon.start(dies_with_test(argv),
                           {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_address, "GPSD_SHM_KEY=" + std::to_string(m_shm_key)},
                           -1, log, log);
            close(log);
            // Something answering on the port isn't enough, as it could be another program's
            // listener. Ours ends the loop as ready, a foreign one leads to a new port, and any
            // other outcome gives up.
            const XrPortListener who = xr_wait_port_listener(m_daemon.pid(), *m_port, 20s);
            m_ready = who == XrPortListener::OURS;
            if (who != XrPortListener::FOREIGN)
                break;
        }
    }

    ~Gpsd()
    {
        // gpsd goes first, then the feeder, then the descriptors. Closing the master while the
        // feeder runs could make it write to an unrelated file that got the same number.
        stop();
        m_feeding = false;
        if (m_feeder.joinable())
            m_feeder.join();
        if (m_master >= 0)
            close(m_master);
        if (m_slave >= 0)
            close(m_slave);
    }

    bool ready() const { return m_ready; }
    // Valid once ready() has returned true; before that there may be no reserved port to ask.
    int port() const { return m_port->port(); }

    void stop()
    {
        // Asks politely, waits up to 5 s and then kills. The constructor, a test and the
        // destructor all call this, so it has to bear being repeated.
        m_daemon.signal(SIGTERM);
        if (m_daemon.running() && m_daemon.wait(5s) < 0)
            m_daemon.kill_now();
        // Comes after the process has ended, since a segment that is still attached is left alone.
        // With a namespace of its own the segments vanish along with it.
        if (m_shm_key != 0)
            remove_shared_memory();
    }

private:
    void feed()
    {
        const int flags = fcntl(m_master, F_GETFL);
        // While gpsd isn't reading, the pty fills up and a blocking write would hang, and with it
        // the join in the destructor. Non-blocking reads also let the loop below end once nothing
        // is waiting.
        fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
        char dropped[256];
        while (m_feeding) {
            for (const auto& s : kSentences) {
                // A failed or short write is accepted, because the same sentences come again in
                // the next round.
                const ssize_t n = write(m_master, s.data(), s.size());
                (void)n;
            }
            // Whatever gpsd sends to the receiver is dropped.
            while (read(m_master, dropped, sizeof(dropped)) > 0) {
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    // gpsd's segments (its own key, and the time service's "NTP0".."NTP7"),
    // once nobody has them attached.
    void remove_shared_memory() const
    {
        std::vector<key_t> keys{static_cast<key_t>(m_shm_key)};
        for (key_t k = 0x4e545030; k <= 0x4e545037; ++k)
            keys.push_back(k);
        for (key_t k : keys) {
            // Size 0 without the create flag finds an existing segment and makes no new one; a
            // missing key gives -1.
            const int id = shmget(k, 0, 0);
            shmid_ds ds;
            // The time service's keys are shared by the whole machine, so a segment that some
            // program has attached must survive.
            if (id >= 0 && shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_nattch == 0)
                shmctl(id, IPC_RMID, nullptr);
        }
    }

    std::unique_ptr<XrReservedPort> m_port;
    int m_master = -1;
    int m_slave = -1;
    int m_shm_key = 0;
    // Atomic, because the destructor clears it while the feeder thread reads it.
    std::atomic<bool> m_feeding{true};
    std::thread m_feeder;
    Process m_daemon;
    bool m_ready = false;
};

// A server on a loopback port that takes one connection and reads the
// client's first request line; serve() then has the client's socket, which
// is closed after it. The server waits for its thread when it goes.
class OneConnectionServer {
public:
    explicit OneConnectionServer(std::function<void(int client)> serve)
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // The port stays 0 in the zeroed address, so the system picks a free one, which
        // getsockname() then reports.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_listener, 1) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        // Set once the socket listens, so a port other than 0 means that a client can connect,
        // even if the thread hasn't run yet. After a failure it is 0 and there is no thread.
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this, serve = std::move(serve)] {
            pollfd p{m_listener, POLLIN, 0};
            // The limit of 20 s lets the thread end when no client comes, so the join in the
            // destructor returns.
            if (poll(&p, 1, 20000) <= 0)
                return;
            // Close-on-exec matters here: a program started meanwhile would otherwise hold a copy,
            // and the client wouldn't see the hang-up.
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::string request;
            // Taking the request before the answer also avoids closing a socket with unread data,
            // which resets the connection and can cost the client the reply.
            read_until(client, request, [](const std::string& r) { return r.find('\n') != std::string::npos; });
            serve(client);
            close(client);
        });
    }

    ~OneConnectionServer()
    {
        // The thread still uses the listener, so it is joined before the close.
        if (m_thread.joinable())
            m_thread.join();
        close(m_listener);
    }

    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Answers the client's request with `reply` (nothing when empty) and hangs up.
class OneReplyServer : public OneConnectionServer {
public:
    // The reply is captured by value, since the thread runs on after the constructor's argument
    // may be gone.
    explicit OneReplyServer(const std::string& reply)
        : OneConnectionServer([reply](int client) {
              if (!reply.empty()) {
                  const ssize_t n = write(client, reply.data(), reply.size());
                  (void)n;
              }
          })
    {
    }
};

// A gpsd that answers the watch request and then sends `flood` bytes of
// sentences as fast as they are taken, then `last` again and again until
// told that it arrived, and hangs up.
class FloodServer {
public:
    FloodServer(long long flood, const std::string& last)
        : m_server([this, flood, last](int client) {
              bool open = write_all(client, "{\"class\":\"WATCH\",\"enable\":true,\"nmea\":true}\r\n");
              std::string block;
              // Filled with whole rounds of the three sentences up to at least 64 KiB, so a block
              // ends at the end of a sentence.
              while (block.size() < 64 * 1024)
                  block += kRmc + kGga + kGsa;
              // Counts in blocks, so the flood is rounded up to a whole number of them. A failed
              // write clears `open` and skips the rest.
              for (long long sent = 0; open && sent < flood; sent += static_cast<long long>(block.size()))
                  open = write_all(client, block);
              while (open && write_all(client, last))
                  std::this_thread::sleep_for(50ms);
          })
    {
    }

    // Runs before m_server is destroyed and joins its thread. Without it the thread could go on
    // sending the last sentence while the join waits.
    ~FloodServer() { arrived = true; }

    int port() const { return m_server.port(); }
    std::atomic<bool> arrived{false};

private:
    // Sends while the helper takes it, until the test has what it waits for.
    bool write_all(int fd, const std::string& text) const
    {
        // A socket takes what it has room for, so the rest is sent in further rounds. The poll
        // gives up after 100 ms to look at `arrived` again.
        for (size_t done = 0; done < text.size() && !arrived;) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            // MSG_NOSIGNAL turns a helper that has gone into an error return; SIGPIPE would end
            // the test program.
            const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        // False also after `arrived`, although nothing failed, so that the loops of the caller
        // stop.
        return !arrived;
    }

    // Declared after `arrived`, as its thread reads the flag: the flag exists before the thread
    // starts and outlives its join.
    OneConnectionServer m_server;
};

// Each test gets a new root folder and bus; gpsd and the helper are started by the test itself, so
// that it can first put a card, old logs or a marker file in place.
class GpsdHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = root.make_dirs("/tmp");
        bus = std::make_unique<PrivateBus>(dir);
    }

    void insert_card()
    {
        // The log folders stand for the inserted card. Without them the helper runs too, but
        // writes no logs.
        root.make_dirs("/media/mmc1/kestrova-logs/debug");
    }

    // Starts the helper; its standard output is `output`.
    void start_helper(int port, const std::vector<std::string>& env = {})
    {
        std::vector<std::string> all{"DBUS_SYSTEM_BUS_ADDRESS=" + bus->address(),
                                     "KESTROVA_GPSD_PORT=" + std::to_string(port)};
        all.insert(all.end(), env.begin(), env.end());
        ASSERT_TRUE(helper.start({XR_GPSD_HELPER_PROGRAM}, all, -1, output.write_fd));
        // From here the helper alone holds the write end, so its exit shows as end of file. The
        // pipe can't be used again, so this is called once per test; tests with several runs make
        // their own pipe and process.
        output.close_write();
    }

    // Starts gpsd and the helper on it, and reads the helper's first lines.
    void run_on_gpsd(int lines)
    {
        // A fatal failure here returns from this function only, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        gpsd = std::make_unique<Gpsd>(dir, bus->address());
        ASSERT_TRUE(gpsd->ready());
        start_helper(gpsd->port());
        ASSERT_TRUE(read_lines(lines)) << text;
    }

    // Reads the helper's output until it holds `lines` lines.
    bool read_lines(int lines)
    {
        // `text` grows over the calls, so `lines` counts from the start of the output. Three more
        // lines are asked for as the present count plus 3.
        return read_until(output.read_fd, text, [&](const std::string& t) { return count_lines(t) >= lines; });
    }

    // The name of the one log in `folder` that starts with `prefix`, or "".
    std::string log_name(const std::string& folder, const std::string& prefix) const
    {
        std::error_code ec;
        // The error code makes a missing folder an empty listing instead of an exception. rfind()
        // with position 0 tests whether the name starts with the prefix.
        for (const auto& e : std::filesystem::directory_iterator(root.dir() + folder, ec))
            if (e.is_regular_file() && e.path().filename().string().rfind(prefix, 0) == 0)
                return e.path().filename().string();
        return std::string();
    }

    // The content of that log.
    std::string log_file(const std::string& folder, const std::string& prefix) const
    {
        const std::string name = log_name(folder, prefix);
        // A missing log reads as empty, so a search in it fails as an ordinary expectation.
        return name.empty() ? std::string() : read_file(root.dir() + folder + "/" + name);
    }

    std::string nmea_log() const { return log_file("/media/mmc1/kestrova-logs", "nmea-"); }
    std::string debug_log() const { return log_file("/media/mmc1/kestrova-logs/debug", "gpsd-"); }

    // Members are destroyed in reverse order: helper, gpsd, bus, and the root folder with their
    // socket and logs last.
    XrTempRoot root;
    std::string dir;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<Gpsd> gpsd;
    Pipe output;
    Process helper;
    std::string text;
};

TEST_F(GpsdHelperTest, WritesWholeSentencesUntilGpsdReportsTheReceiverGone)
{
    insert_card();
    ASSERT_NO_FATAL_FAILURE(run_on_gpsd(3));
    EXPECT_TRUE(bus->name_has_owner("com.kestrovatech.gpsd-helper"));

    // Only a status_changed of gpsd's interface with the value 0 ends it.
    bus->status_changed("1.0");
    // Right interface but an int32 in place of the double: expected in the log as InvalidArgs,
    // without ending the run.
    bus->send({"--type=signal", "/org/gpsd", "org.gpsd.status_changed", "string:gps", "int32:0"});
    // Right member and value 0, but another interface: it must leave no trace in the log, as
    // checked below.
    bus->send({"--type=signal", "/org/gpsd", "org.example.status_changed", "string:gps", "double:0"});
    const int seen = count_lines(text);
    ASSERT_TRUE(read_lines(seen + 3)) << text;
    ASSERT_TRUE(helper.running());
    // Kept while the helper runs, for the names of its logs.
    const pid_t pid = helper.pid();
    bus->status_changed("0.0");
    EXPECT_EQ(helper.exit_status(), 0);

    // Reads on to the end of file, so the last line is checked for being whole too.
    read_all(output.read_fd, text);
    EXPECT_TRUE(whole_sentences(text));
    const std::string debug = debug_log();
    EXPECT_NE(debug.find("kestrova-gpsd-helper: status_changed: gps=1.000000\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("kestrova-gpsd-helper: status_changed: gps=0.000000\n"
                         "kestrova-gpsd-helper: GPSD disconnected\n"),
              std::string::npos)
        << debug;
    EXPECT_NE(debug.find("kestrova-gpsd-helper:   interface:   org.gpsd\n"), std::string::npos);
    EXPECT_NE(debug.find("kestrova-gpsd-helper: D-BUS error: org.freedesktop.DBus.Error.InvalidArgs / "),
              std::string::npos)
        << debug;
    EXPECT_EQ(debug.find("org.example"), std::string::npos) << debug;
    // Both logs are named by the start time and the process id.
    const std::string numbers = "-([0-9]+)-" + std::to_string(pid);
    const std::string nmea_name = log_name("/media/mmc1/kestrova-logs", "nmea-");
    const std::string debug_name = log_name("/media/mmc1/kestrova-logs/debug", "gpsd-");
    std::smatch nmea_match, debug_match;
    ASSERT_TRUE(std::regex_match(nmea_name, nmea_match, std::regex("nmea" + numbers))) << nmea_name;
    ASSERT_TRUE(std::regex_match(debug_name, debug_match, std::regex("gpsd" + numbers))) << debug_name;
    // One start time serves both names, so the two logs of a run can be matched.
    EXPECT_EQ(nmea_match[1], debug_match[1]);
    EXPECT_LE(std::abs(std::stol(nmea_match[1]) - static_cast<long>(time(nullptr))), 60);
    // The log holds every byte read: the output's lines, then perhaps a part line.
    const std::string nmea = nmea_log();
    // Compares just the length of the output, since the log may hold a few bytes more.
    EXPECT_EQ(nmea.compare(0, text.size(), text), 0) << nmea;
    EXPECT_EQ(nmea.find("PKSTT"), std::string::npos);
}

TEST_F(GpsdHelperTest, TimingLinesGoToTheNmeaLogOnly)
{
    insert_card();
    // An empty file is enough: its presence switches the timing lines on.
    root.write_file("/media/mmc1/kestrova_rd_mode/nmea_timing", "");
    ASSERT_NO_FATAL_FAILURE(run_on_gpsd(6));
    bus->status_changed("0");
    EXPECT_EQ(helper.exit_status(), 0);
    read_all(output.read_fd, text);
    EXPECT_TRUE(whole_sentences(text));

    const std::string nmea = nmea_log();
    // The first group is the time with six decimals, the second the checksum in two hex digits.
    const std::regex timing("\\$PKSTT,([0-9]+\\.[0-9]{6})\\*([0-9A-F]{2})\r\n");
    int lines = 0;
    for (auto it = std::sregex_iterator(nmea.begin(), nmea.end(), timing); it != std::sregex_iterator(); ++it) {
        unsigned sum = 0;
        // The checksum is the XOR of the characters between "$" and "*". For "PKSTT,1.000000" the
        // two T and the six 0 cancel out and the rest gives 7B.
        for (char c : "PKSTT," + (*it)[1].str())
            sum ^= static_cast<unsigned char>(c);
        EXPECT_EQ(std::stoul((*it)[2].str(), nullptr, 16), sum);
        // Each stands before a sentence.
        EXPECT_EQ(nmea[static_cast<size_t>(it->position() + it->length())], '$');
        ++lines;
    }
    EXPECT_GE(lines, 1);
    // With the timing lines cut out the log must begin with exactly the output, so they add to the
    // sentences and change none.
    const std::string stripped = std::regex_replace(nmea, timing, "");
    EXPECT_EQ(stripped.compare(0, text.size(), text), 0) << nmea;
}

TEST_F(GpsdHelperTest, FailedStartsEndWithTheirStatus)
{
    insert_card();
    const struct {
        std::vector<std::string> env;
        int status;
        std::string log;
    } cases[] = {
        {{"KESTROVA_GPSBT_START=cancel"}, 42,
         "kestrova-gpsd-helper: Failed to start GPSBT: Receiver selection cancelled, ret=-1, "
         "errno=Operation canceled(125)\n"
         "kestrova-gpsd-helper: Got dialog cancel errno 125: exiting with magic value 42\n"},
        {{"KESTROVA_GPSBT_START=nodata"}, 42, "Got dialog cancel errno 61: exiting with magic value 42\n"},
        {{"KESTROVA_GPSBT_START=No adapter"}, 14,
         "kestrova-gpsd-helper: Failed to start GPSBT: No adapter, ret=-1, errno=Input/output error(5)\n"},
        {{"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir + "/no-bus"}, 12,
         "kestrova-gpsd-helper: Failed to initialize D-BUS connection\n"
         "kestrova-gpsd-helper: D-BUS error: org.freedesktop.DBus.Error."},
    };
    for (const auto& c : cases) {
        // Clears the debug log of the case before, as log_name() takes the first match it meets.
        std::filesystem::remove_all(root.dir() + "/media/mmc1/kestrova-logs/debug");
        insert_card();
        Pipe out;
        Process p;
        std::vector<std::string> env{"DBUS_SYSTEM_BUS_ADDRESS=" + bus->address()};
        // The case's entries come last, so the one with its own bus address replaces the working
        // address set above.
        env.insert(env.end(), c.env.begin(), c.env.end());
        ASSERT_TRUE(p.start({XR_GPSD_HELPER_PROGRAM}, env, -1, out.write_fd));
        EXPECT_EQ(p.exit_status(), c.status) << c.log;
        EXPECT_NE(debug_log().find(c.log), std::string::npos) << debug_log();
    }
}

TEST_F(GpsdHelperTest, RawModeRefusedEndsWith0)
{
    insert_card();
    // gpsd's answer to a request it does not take, and a hang-up.
    for (const std::string reply : {"{\"class\":\"ERROR\",\"message\":\"Unrecognized request\"}\r\n", ""}) {
        std::filesystem::remove_all(root.dir() + "/media/mmc1/kestrova-logs/debug");
        insert_card();
        // Made before the process, and so destroyed after it; its destructor then joins the thread
        // that served the helper.
        OneReplyServer server(reply);
        ASSERT_NE(server.port(), 0);
        Pipe out;
        Process p;
        ASSERT_TRUE(p.start({XR_GPSD_HELPER_PROGRAM},
                            {"DBUS_SYSTEM_BUS_ADDRESS=" + bus->address(),
                             "KESTROVA_GPSD_PORT=" + std::to_string(server.port())},
                            -1, out.write_fd));
        // A refusal and a hang-up both count as a normal end, and only the debug log tells that
        // raw mode failed.
        EXPECT_EQ(p.exit_status(), 0) << reply;
        EXPECT_NE(debug_log().find("kestrova-gpsd-helper: Failed to set GPSD into raw mode\n"), std::string::npos)
            << debug_log();
    }
}

// A flood from gpsd with the card's log folder present: each log stops at
// its bound with a line saying so, the folder stays under its own (the
// oldest logs of earlier runs go, another's file stays), and the sentences
// go on to the output all the while.
TEST_F(GpsdHelperTest, AFloodFillsTheLogsOnlyToTheirBounds)
{
    insert_card();
    namespace fs = std::filesystem;
    const std::string logs = root.dir() + "/media/mmc1/kestrova-logs";
    // Logs of earlier runs, oldest first (sparse), and a file of the person's.
    const char* const earlier[] = {"/nmea-1-1", "/debug/gpsd-1-1", "/nmea-bt-2-2"};
    for (int i = 0; i < 3; ++i) {
        const std::string path = root.write_file("/media/mmc1/kestrova-logs" + std::string(earlier[i]), "");
        // Three files of 10485760 bytes make 31457280, which leaves 2097152 below the folder's
        // bound of 33554432, so the new logs soon need room.
        ASSERT_EQ(truncate(path.c_str(), 10 << 20), 0);
        // Three, two and one hours ago. Set after truncate(), which would make the files new
        // again, and the age decides which go first.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(3 - i));
    }
    root.write_file("/media/mmc1/kestrova-logs/notes.txt", "mine");

    const std::string last = "$GPTXT,01,01,02,LAST*00\r\n";
    constexpr long long flood = 12LL << 20;
    FloodServer server(flood, last);
    ASSERT_NE(server.port(), 0);
    start_helper(server.port());
    const pid_t pid = helper.pid();
    const auto started = Clock::now();
    // The last sentence comes out after the flood, the logs long stopped.
    long long out_bytes = 0;
    EXPECT_TRUE(read_until_text(output.read_fd, last, out_bytes, 120s));
    // Lets the server stop and hang up, which in turn ends the helper with 21; the wait below
    // relies on that.
    server.arrived = true;
    EXPECT_EQ(helper.exit_status(), 21);
    // Over half of the 12582912 bytes is asked for, not the full amount.
    EXPECT_GT(out_bytes, flood / 2) << "the sentences went on to the output";

    // Adds up file sizes as reported, so the sparse logs count in full, as if written.
    long long held = 0;
    for (const auto& e : fs::recursive_directory_iterator(logs))
        if (e.is_regular_file())
            held += static_cast<long long>(e.file_size());
    // The log is picked by the process id, because "nmea-bt-2-2" starts with the same prefix and
    // stays in the folder.
    const std::string ends = "-" + std::to_string(pid);
    std::string nmea;
    for (const auto& e : fs::directory_iterator(logs)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("nmea-", 0) == 0 && name.size() > ends.size() &&
            name.compare(name.size() - ends.size(), ends.size(), ends) == 0)
            nmea = read_file(e.path().string());
    }
    const std::string debug = debug_log();
    std::printf("a flood of %lld bytes in %.1f s: %lld bytes went out, the log folder holds %lld bytes (the NMEA log "
                "%zu, the debug log %zu)\n",
                flood, std::chrono::duration<double>(Clock::now() - started).count(), out_bytes, held, nmea.size(),
                debug.size());
    const std::string stop = "log stopped: it reached its bound of ";
    // The closing line counts towards the bound, so room for it has to be kept back.
    EXPECT_LE(static_cast<long long>(nmea.size()), xr_log_file_bound);
    // Begins with a line break, as the log may stop in the middle of a sentence.
    const std::string nmea_end = "\n# " + stop + std::to_string(xr_log_file_bound) + " bytes\n";
    EXPECT_TRUE(nmea.size() > nmea_end.size() &&
                nmea.compare(nmea.size() - nmea_end.size(), nmea_end.size(), nmea_end) == 0)
        << nmea.substr(nmea.size() - std::min<size_t>(nmea.size(), 200));
    EXPECT_LE(static_cast<long long>(debug.size()), xr_log_file_bound);
    // The search starts before the final line break and so finds the one in front of the last
    // line: in "a\nb\n" it starts at 2, finds 1 and leaves "b\n".
    EXPECT_EQ(debug.substr(debug.rfind('\n', debug.size() - 2) + 1),
              "kestrova-gpsd-helper: " + stop + std::to_string(xr_log_file_bound) + " bytes\n");
    EXPECT_LE(held, xr_log_folder_bound);
    // The two oldest went, each said in the debug log; the rest stayed.
    EXPECT_FALSE(file_exists(logs + "/nmea-1-1"));
    EXPECT_FALSE(file_exists(logs + "/debug/gpsd-1-1"));
    EXPECT_TRUE(file_exists(logs + "/nmea-bt-2-2"));
    EXPECT_EQ(read_file(logs + "/notes.txt"), "mine");
    EXPECT_NE(debug.find("kestrova-gpsd-helper: Removed the old log nmea-1-1: the log folder holds at most 33554432 "
                         "bytes\n"),
              std::string::npos);
    EXPECT_NE(debug.find("Removed the old log gpsd-1-1"), std::string::npos);
}

TEST_F(GpsdHelperTest, OutputThatCannotBeMadeNonBlockingEndsWith10)
{
    insert_card();
    Process p;
    // The shell closes standard output and then replaces itself with the helper, passed as $0, so
    // the exit status is the helper's own.
    ASSERT_TRUE(p.start({"sh", "-c", "exec \"$0\" >&-", XR_GPSD_HELPER_PROGRAM},
                        {"DBUS_SYSTEM_BUS_ADDRESS=" + bus->address()}));
    EXPECT_EQ(p.exit_status(), 10);
    // It ends before the logs are opened.
    EXPECT_EQ(log_name("/media/mmc1/kestrova-logs", "nmea-"), "");
    EXPECT_EQ(log_name("/media/mmc1/kestrova-logs/debug", "gpsd-"), "");
}

TEST_F(GpsdHelperTest, NoGpsdAfterThreeAttemptsEndsWith15)
{
    insert_card();
    // Reserved for the whole test but not listening, so connections are refused and no other
    // program can take the port.
    const XrReservedPort nobody;
    start_helper(nobody.port());
    // The limit of 8 s also bounds how long the three attempts together may take.
    EXPECT_EQ(helper.exit_status(8s), 15);
    EXPECT_NE(debug_log().find("Failed to connect to GPSD: retries=3, errno=Connection refused(111)\n"),
              std::string::npos)
        << debug_log();
}

TEST_F(GpsdHelperTest, WorksWithoutCardAndEndsWith21WhenGpsdGoes)
{
    ASSERT_NO_FATAL_FAILURE(run_on_gpsd(3));
    // The connection is lost without a signal that the receiver is gone, which is told apart by 21
    // in place of 0.
    gpsd->stop();
    EXPECT_EQ(helper.exit_status(), 21);
    read_all(output.read_fd, text);
    EXPECT_TRUE(whole_sentences(text));
    // Without a card the helper must not create the folders itself.
    EXPECT_FALSE(file_exists(root.dir() + "/media"));
}

TEST_F(GpsdHelperTest, ClosedOutputEndsWith22)
{
    insert_card();
    ASSERT_NO_FATAL_FAILURE(run_on_gpsd(1));
    // With no reader left the next write fails. The status of 22 and the logged error show that
    // the helper handles this itself and isn't ended by SIGPIPE.
    output.close_read();
    EXPECT_EQ(helper.exit_status(), 22);
    EXPECT_NE(debug_log().find("kestrova-gpsd-helper: Output error: Broken pipe\n"), std::string::npos);
}

} // namespace
