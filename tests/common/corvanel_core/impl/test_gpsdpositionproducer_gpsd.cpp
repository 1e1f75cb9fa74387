// The gpsd producer with the real kestrova-gpsd-helper against a real gpsd
// fed by gpsfake on a private loopback port, with a private D-Bus system bus.
#include "common/corvanel_core/impl/xr_gpsdpositionproducerimpl.h"
#include "common/corvanel_core/impl/fake_loop.h"
#include "common/corvanel_core/impl/nmea_text.h"
#include "common/corvanel_core/impl/position_doubles.h"
#include "common/corvanel_core/impl/xr_positionproviderimpl.h"
#include "common/os/main_loop_pump.h"
#include "common/os/xr_eventloop.h"
#include "launcher/xr_helper_test_support.h"
#include "support/xr_loopback_port.h"
#include "support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace xr_test;
using Clock = std::chrono::steady_clock;

namespace {

bool can_connect(int family, const void* addr, socklen_t len)
{
    const int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = connect(s, static_cast<const sockaddr*>(addr), len) == 0;
    close(s);
    return ok;
}

// One "$GPRMC" per epoch, driving north at 10 m/s from 60.2 N 24.9 E.
std::string rmc_log(int epochs)
{
    std::string out;
    for (int i = 0; i < epochs; ++i) {
        char body[128];
        const double minutes = 12.0 + i * 10.0 / 1852.0;
        std::snprintf(body, sizeof(body), "GPRMC,14%02d%02d.00,A,60%07.4f,N,02454.0000,E,19.438,0.0,101226,,,A", i / 60,
                      i % 60, minutes);
        out += nmea_text::sentence(body);
    }
    return out;
}

class RealGpsdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = root.make_dirs("/tmp");
        // A private system bus for the helper (and gpsd).
        const std::string socket_path = dir + "/bus";
        std::ofstream(dir + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << socket_path
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
               "<allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "</policy></busconfig>\n";
        const int log = open((dir + "/daemons.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_TRUE(bus.start(dies_with_test({"dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork",
                                              "--nopidfile", "--nosyslog"}),
                              {}, -1, log, log));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        socket_path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
        ASSERT_TRUE(wait_for([&] { return can_connect(AF_UNIX, &addr, sizeof(addr)); }));
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket_path).c_str(), 1);

        // gpsfake: one sentence every `cycle` seconds, over and over.
        std::ofstream(dir + "/track.nmea") << rmc_log(40);
        const bool started = start_gpsfake(log);
        close(log);
        ASSERT_TRUE(started) << read_file(dir + "/daemons.log");
        setenv("KESTROVA_GPSD_PORT", std::to_string(port->port()).c_str(), 1);

        // The real helper where the producer looks for it, with its debug log.
        root.make_dirs("/usr/libexec");
        root.make_dirs("/media/mmc1/kestrova-logs/debug");
        std::filesystem::create_symlink(XR_GPSD_HELPER_PROGRAM, root.dir() + "/usr/libexec/kestrova-gpsd-helper");
        ASSERT_TRUE(loop.init());
    }

    void TearDown() override
    {
        unsetenv("KESTROVA_GPSD_PORT");
        unsetenv("KESTROVA_GPSBT_START");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        stop_gpsfake();
    }

    // Starts gpsfake on a port of its own; false when its gpsd did not come
    // to listen there with the receiver open. gpsfake names its control
    // socket by its process id in TMPDIR, and gpsd, no longer root, leaves it
    // behind: one left in /tmp under the same id made gpsfake go on without
    // handing the receiver over, so it goes in the test's folder.
    bool start_gpsfake(int log)
    {
        static const bool ipc_namespace = Process::run_ok({"unshare", "--ipc", "true"});
        // Another try when another program took the port first, or when gpsd
        // did not get the receiver.
        for (int attempt = 0; attempt < 3; ++attempt) {
            stop_gpsfake();
            port = std::make_unique<XrReservedPort>();
            if (port->port() == 0)
                return false;
            std::vector<std::string> argv;
            if (ipc_namespace)
                argv = {"unshare", "--ipc"};
            // -n: gpsd opens the receiver as soon as gpsfake hands it over.
            for (const char* a : {"gpsfake", "-q", "-n", "-P"})
                argv.push_back(a);
            argv.push_back(std::to_string(port->port()));
            argv.push_back("-c");
            argv.push_back("3.5");
            argv.push_back(dir + "/track.nmea");
            if (!gpsfake.start(dies_with_test(argv), {"TMPDIR=" + dir}, -1, log, log, true))
                return false;
            const XrPortListener who = xr_wait_port_listener(gpsfake.pid(), *port, 20s);
            if (who == XrPortListener::NONE_YET)
                return false;
            // gpsfake goes on when it cannot hand the receiver over.
            if (who == XrPortListener::OURS && wait_for([&] { return gpsd_has_receiver(); }, 20s))
                return true;
        }
        return false;
    }

    bool gpsd_has_receiver() const { return gpsd_devices().find("\"path\":") != std::string::npos; }

    // gpsd's answer to a request for its receivers.
    std::string gpsd_devices() const
    {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port->port()));
        std::string text;
        const std::string request = "?DEVICES;\n";
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size()))
            read_until(s, text, [](const std::string& t) {
                const size_t devices = t.find("\"DEVICES\"");
                return devices != std::string::npos && t.find('\n', devices) != std::string::npos;
            });
        close(s);
        return text;
    }

    // The daemons' output and the helpers' debug logs, for a failure.
    std::string logs() const
    {
        std::string text = "daemons:\n" + read_file(dir + "/daemons.log") + "gpsd:\n" + gpsd_devices() + "\n";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(root.dir() + "/media/mmc1/kestrova-logs/debug", ec))
            text += e.path().filename().string() + ":\n" + read_file(e.path().string());
        return text;
    }

    void stop_gpsfake()
    {
        // gpsfake runs gpsd in its own process group.
        if (!gpsfake.running())
            return;
        const pid_t group = gpsfake.pid();
        ::kill(-group, SIGTERM);
        if (gpsfake.wait(5s) < 0) {
            ::kill(-group, SIGKILL);
            gpsfake.kill_now();
        }
    }

    XrTempRoot root;
    std::string dir;
    Process bus;
    Process gpsfake;
    std::unique_ptr<XrReservedPort> port;
    XrEventLoop loop;
    XrFsm fsm;
    FakeMap map;
    FakeLoop timers;
    FakeApplication app{&timers};
    FakeSettings settings;
};

class TimedListener : public XrPositionProviderListener {
public:
    void producers_changed() override {}
    void provider_state_changed() override {}
    void provider_position_changed(bool*) override { times.push_back(Clock::now()); }
    std::vector<Clock::time_point> times;
};

// gpsd fed by gpsfake when the temporary folder holds the control sockets
// that stopped gpsfakes left under the process ids that come next.
class RealGpsdStaleTmpTest : public RealGpsdTest {
protected:
    void SetUp() override
    {
        const std::string tmp = root.make_dirs("/stale-tmp");
        int pid_max = 32768;
        int last_pid = 0;
        std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
        std::ifstream("/proc/sys/kernel/ns_last_pid") >> last_pid;
        for (int i = 1; i <= 4000; ++i) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const std::string path = tmp + "/gpsfake-" + std::to_string((last_pid + i) % pid_max) + ".sock";
            path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
            const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << path;
            close(s);
        }
        if (const char* old = getenv("TMPDIR"))
            saved_tmpdir = old;
        setenv("TMPDIR", tmp.c_str(), 1);
        RealGpsdTest::SetUp();
    }

    void TearDown() override
    {
        RealGpsdTest::TearDown();
        if (saved_tmpdir)
            setenv("TMPDIR", saved_tmpdir->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    std::optional<std::string> saved_tmpdir;
};

} // namespace

TEST_F(RealGpsdTest, FixesArriveAndDeadReckoningEndsThreeSecondsAfterTheLastLine)
{
    XrPositionProviderImpl provider;
    auto* producer = XrGpsdPositionProducerImpl::create(&fsm, &loop);
    provider.add_producer(producer, XrString("GPSD"));
    provider.initialize();
    TimedListener listener;
    provider.add_listener(&listener);
    provider.connect();
    ASSERT_TRUE(pump_until([&] { return !listener.times.empty(); }, 20000)) << logs();
    EXPECT_TRUE(provider.is_connected());
    XrPositionInfo& info = provider.get_position_info();
    EXPECT_TRUE(info.has_fix());
    EXPECT_NEAR(info.get_coordinate().get_latitude(), 60.2, 0.01);
    EXPECT_NEAR(info.get_coordinate().get_longitude(), 24.9, 1e-6);

    // Lines come every 3.5 s: bursts of 200 ms steps that end after 3 s. A
    // loaded machine can only make the steps late and fewer, so the test
    // holds what no lateness gives: steps no quicker than their period, a
    // quiet gap after each burst, and no burst of more steps than 3 s holds.
    pump_for(8000);
    std::vector<double> gaps;
    for (size_t i = 1; i < listener.times.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(listener.times[i] - listener.times[i - 1]).count());
    ASSERT_GE(gaps.size(), 10u);
    std::vector<size_t> quiet;
    for (size_t i = 0; i < gaps.size(); ++i)
        if (gaps[i] > 350)
            quiet.push_back(i);
    EXPECT_GE(quiet.size(), 1u);
    std::vector<double> steps(gaps);
    std::sort(steps.begin(), steps.end());
    EXPECT_GE(steps[steps.size() / 2], 140);
    // Between two quiet gaps: the line and its steps, 3000 / 200 of them at
    // the most (dead reckoning that went on would fill the quiet too).
    for (size_t q = 1; q < quiet.size(); ++q)
        EXPECT_LE(quiet[q] - quiet[q - 1], 3000u / 200u + 2u) << "a burst from gap " << quiet[q - 1];
}

TEST_F(RealGpsdTest, HelperThatDiesIsRestartedByTheRetryTimer)
{
    XrPositionProviderImpl provider;
    auto* producer = XrGpsdPositionProducerImpl::create(&fsm, &loop);
    provider.add_producer(producer, XrString("GPSD"));
    provider.initialize();
    // The first attempt 5 s after the start.
    ASSERT_EQ(timers.fire(&provider, nullptr), 5000);
    ASSERT_TRUE(pump_until([&] { return producer->get_status() == 0; }, 20000)) << logs();
    const pid_t first = producer->get_helper_pid();
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    ASSERT_TRUE(pump_until([&] { return producer->get_status() == 1; }));
    // Then every 30 s.
    ASSERT_EQ(timers.timeouts.size(), 1u);
    EXPECT_EQ(timers.fire(&provider, nullptr), 30000);
    ASSERT_TRUE(pump_until([&] { return producer->get_status() == 0; }, 20000)) << logs();
    EXPECT_NE(producer->get_helper_pid(), first);
    EXPECT_TRUE(provider.is_connect_enabled());
}

TEST_F(RealGpsdTest, CancelledReceiverChoiceStopsTheRetries)
{
    setenv("KESTROVA_GPSBT_START", "cancel", 1);
    XrPositionProviderImpl provider;
    XrSingleton::set_instance(XrString("XrPositionProvider"), &provider);
    auto* producer = XrGpsdPositionProducerImpl::create(&fsm, &loop);
    provider.add_producer(producer, XrString("GPSD"));
    provider.initialize();
    provider.connect();
    const bool stopped = pump_until([&] { return !provider.is_connect_enabled(); }, 10000);
    XrSingleton::set_instance(XrString("XrPositionProvider"), nullptr);
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(pump_until([&] { return producer->get_helper_pid() == -1 && !producer->is_reading(); }));
    EXPECT_EQ(producer->get_status(), 1);
    EXPECT_TRUE(timers.timeouts.empty());
}

TEST_F(RealGpsdStaleTmpTest, LinesArriveDespiteStaleGpsfakeSockets)
{
    XrPositionProviderImpl provider;
    auto* producer = XrGpsdPositionProducerImpl::create(&fsm, &loop);
    provider.add_producer(producer, XrString("GPSD"));
    provider.initialize();
    provider.connect();
    EXPECT_TRUE(pump_until([&] { return producer->get_status() == 0; }, 20000)) << logs();
}
