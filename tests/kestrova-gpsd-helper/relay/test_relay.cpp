/*
 * Drives the relay's read handler over real descriptors: a socket pair carries the input, a pipe
 * takes the output, and both logs are files in a temporary folder. Each send() writes a text and
 * then runs on_input() once on the same thread, so the result can be checked straight after it.
 * The checks compare the bytes in the pipe, the fill of the line buffer, the returned status and
 * the log texts. The relay is created on first use, so log and timing choices have to be made
 * before the first send().
 */
#include "kestrova-gpsd-helper/xr_gpsd_relay.h"
#include "launcher/xr_helper_test_support.h"
#include "support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

using namespace xr_test;

namespace {

// The read handler between a socket that stands for gpsd and a pipe that
// stands for standard output, both non-blocking on the relay's side.
class GpsdRelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this, writing to a pipe whose reader is closed would kill the test process;
        // ignored, the write fails with EPIPE instead.
        signal(SIGPIPE, SIG_IGN);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        gpsd_fd = sv[0];
        input_fd = sv[1];
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        output_read_fd = out[0];
        output_fd = out[1];
        ASSERT_TRUE(xr_set_nonblocking(input_fd, true));
        ASSERT_TRUE(xr_set_nonblocking(output_fd, true));
        // The write end stays open during a test, so a blocking read in output() would wait
        // forever once the pipe is empty.
        ASSERT_TRUE(xr_set_nonblocking(output_read_fd, true));
        debug.set_program_name("helper");
        ASSERT_TRUE(debug.open(root.dir() + "/debug"));
    }

    void TearDown() override
    {
        // A test that closes a descriptor itself sets it to -1, which keeps it from being closed
        // twice here.
        for (int fd : {gpsd_fd, input_fd, output_read_fd, output_fd})
            if (fd >= 0)
                close(fd);
    }

    // `timing` counts only in the call that creates the relay; later calls, such as those from
    // send(), return the same object whatever they pass.
    XrGpsdRelay& relay(bool timing = false)
    {
        if (!m_relay) {
            if (timing) {
                EXPECT_TRUE(nmea_log.open(root.dir() + "/nmea"));
            }
            m_relay = std::make_unique<XrGpsdRelay>(input_fd, output_fd, nmea_log, timing, debug);
        }
        return *m_relay;
    }

    // gpsd sends `text`; the handler runs once.
    int send(const std::string& text)
    {
        EXPECT_EQ(write(gpsd_fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        return relay().on_input();
    }

    // Empties the pipe, so each call returns only what was written since the one before.
    std::string output()
    {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(output_read_fd, buf, sizeof(buf))) > 0)
            text.append(buf, static_cast<size_t>(n));
        return text;
    }

    std::string debug_log() const { return read_file(root.dir() + "/debug"); }

    XrTempRoot root;
    int gpsd_fd = -1, input_fd = -1, output_read_fd = -1, output_fd = -1;
    XrNmeaLog nmea_log;
    XrDebugLog debug;

private:
    // Declared after the logs, so it is destroyed before them.
    std::unique_ptr<XrGpsdRelay> m_relay;
};

TEST_F(GpsdRelayTest, CompleteLineGoesOutAtOnceAndTheStartOfTheNextWaits)
{
    EXPECT_EQ(send(kRmc + kGga.substr(0, 4)), XrGpsdRelay::KEEP_RUNNING);
    EXPECT_EQ(output(), kRmc);
    EXPECT_EQ(relay().buffer().fill(), 4);
    EXPECT_EQ(send(kGga.substr(4)), XrGpsdRelay::KEEP_RUNNING);
    EXPECT_EQ(output(), kGga);
    const std::string log = debug_log();
    // The read count includes the 4 bytes of the next sentence; the write count covers the
    // finished line alone.
    EXPECT_NE(log.find("helper: Got " + std::to_string(kRmc.size() + 4) + " bytes of data\n"), std::string::npos);
    EXPECT_NE(log.find("helper: Wrote " + std::to_string(kRmc.size()) + " bytes of data\n"), std::string::npos);
}

TEST_F(GpsdRelayTest, RunOf128BytesWithoutLineEndIsDiscardedWhole)
{
    EXPECT_EQ(send(std::string(128, 'x')), XrGpsdRelay::KEEP_RUNNING);
    EXPECT_EQ(relay().buffer().fill(), 0);
    // The first 6 bytes, up to and including the line end, still belong to the discarded line,
    // hence the second discard message.
    EXPECT_EQ(send("xxxx\r\n" + kRmc), XrGpsdRelay::KEEP_RUNNING);
    EXPECT_EQ(output(), kRmc);
    const std::string log = debug_log();
    EXPECT_NE(log.find("helper: Discarding 128 bytes of data\n"), std::string::npos);
    EXPECT_NE(log.find("helper: Discarding 6 bytes of data\n"), std::string::npos);
}

TEST_F(GpsdRelayTest, BlockedOutputKeepsThePendingLineAndDropsWhatDoesNotFit)
{
    // Fill the output pipe.
    fcntl(output_fd, F_SETPIPE_SZ, 4096);
    const std::string filler(4096, '.');
    // Writes of up to PIPE_BUF bytes (4096 on Linux) to a pipe are all or nothing, so the loop
    // ends with no partial filler.
    while (write(output_fd, filler.data(), filler.size()) > 0) {
    }
    // 128 bytes fit: the first line waits, the start of the second is cut
    // off and its rest dropped.
    EXPECT_EQ(send(kRmc + kGga), XrGpsdRelay::KEEP_RUNNING);
    EXPECT_NE(debug_log().find("helper: Output would block\n"), std::string::npos);
    // With a first line of 70 bytes, for example, 58 bytes of the second would have fitted and
    // then been discarded.
    EXPECT_NE(debug_log().find("helper: Discarding " + std::to_string(128 - kRmc.size()) + " bytes of data\n"),
              std::string::npos);
    EXPECT_EQ(relay().buffer().pending(), static_cast<int>(kRmc.size()));
    EXPECT_EQ(relay().buffer().fill(), static_cast<int>(kRmc.size()));
    // The cut sentence has already ended, so this one is kept whole behind the pending line and
    // comes out in the final check.
    EXPECT_EQ(send(kGsa), XrGpsdRelay::KEEP_RUNNING);

    // Drained: the pending line goes out first, then whole lines.
    const std::string drained = output();
    // Only filler was in the pipe, so no part of the pending line had been written early.
    EXPECT_EQ(drained.find_first_not_of('.'), std::string::npos);
    EXPECT_EQ(send(kGsa), XrGpsdRelay::KEEP_RUNNING);
    EXPECT_EQ(output(), kRmc + kGsa + kGsa);
}

TEST_F(GpsdRelayTest, TimingLineGoesToTheLogBeforeTheNextSentenceOncePerCall)
{
    // Has to come before the first send(), which would otherwise create the relay without timing.
    relay(true);
    // One call, several reads (more than the buffer holds).
    const std::string first = kRmc.substr(50) + kGga + kGsa + kRmc;
    EXPECT_EQ(send(first), XrGpsdRelay::KEEP_RUNNING);
    EXPECT_EQ(send(kGga), XrGpsdRelay::KEEP_RUNNING);

    const std::string log = read_file(root.dir() + "/nmea");
    const std::regex timing("\\$PKSTT,[0-9]+\\.[0-9]{6}\\*[0-9A-F]{2}\r\n");
    // With the timing lines taken out, the log must equal the input byte for byte, the cut first
    // sentence included.
    const std::string stripped = std::regex_replace(log, timing, "");
    EXPECT_EQ(stripped, first + kGga);
    // Two handler calls give two timing lines, although the first call passes on several
    // sentences.
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), timing), std::sregex_iterator()), 2);
    // The first timing line follows the line end of the cut sentence.
    EXPECT_EQ(log.compare(0, kRmc.size() - 50 + 7, kRmc.substr(50) + "$PKSTT,"), 0) << log;
    EXPECT_EQ(output().find("PKSTT"), std::string::npos);
}

// Both logs at their bound: each ends with one line saying so and takes
// nothing more, while every line still goes out.
TEST_F(GpsdRelayTest, LogsStopAtTheirBoundWhileTheLinesGoOn)
{
    // relay() opens this log only with timing on; here timing stays off, so the log holds nothing
    // but the stream and its stop line.
    ASSERT_TRUE(nmea_log.open(root.dir() + "/nmea"));
    nmea_log.set_limit(1000);
    debug.set_limit(600);
    std::string sent, out;
    // 40 sentences of at least 50 bytes make 2000 bytes or more, well past the bound of 1000.
    for (int i = 0; i < 40; ++i) {
        sent += kRmc;
        EXPECT_EQ(send(kRmc), XrGpsdRelay::KEEP_RUNNING);
        out += output();
    }
    EXPECT_EQ(out, sent);
    EXPECT_TRUE(nmea_log.stopped());
    EXPECT_TRUE(debug.stopped());

    const std::string stop = "log stopped: it reached its bound of ";
    const std::string nmea = read_file(root.dir() + "/nmea");
    EXPECT_LE(nmea.size(), 1000u);
    const std::size_t end = nmea.rfind("# " + stop + "1000 bytes\n");
    ASSERT_NE(end, std::string::npos) << nmea;
    // 13 is the 2 characters of "# " plus the 11 of "1000 bytes" and its newline, so the stop line
    // must end the file.
    EXPECT_EQ(end + stop.size() + 13, nmea.size()) << nmea;
    // What it holds before that line is the stream from its start, the stop
    // line on a line of its own.
    EXPECT_EQ(sent.compare(0, end, nmea, 0, end), 0) << nmea;
    EXPECT_TRUE(end == 0 || nmea[end - 1] == '\n') << nmea;

    const std::string log = debug_log();
    // The stop line itself counts towards the bound.
    EXPECT_LE(log.size(), 600u);
    EXPECT_EQ(log.substr(log.rfind("helper: ")), "helper: " + stop + "600 bytes\n") << log;
    EXPECT_EQ(log.find(stop), log.rfind(stop)) << "one stop line";
}

TEST_F(GpsdRelayTest, EndsWithTheStatusOfTheFailure)
{
    close(gpsd_fd);
    gpsd_fd = -1;
    EXPECT_EQ(relay().on_input(), 21);
    EXPECT_NE(debug_log().find("helper: GPSD input EOF\n"), std::string::npos);

    // The write end of a pipe cannot be read, so the read fails with EBADF; a second relay is
    // needed because the first keeps its input.
    XrGpsdRelay unreadable(output_fd, output_fd, nmea_log, false, debug);
    EXPECT_EQ(unreadable.on_input(), 20);
    EXPECT_NE(debug_log().find("helper: I/O error occurred when reading GPSD: Bad file descriptor\n"),
              std::string::npos);
}

TEST_F(GpsdRelayTest, ClosedOutputIsAnOutputError)
{
    close(output_read_fd);
    output_read_fd = -1;
    EXPECT_EQ(send(kRmc), 22);
    EXPECT_NE(debug_log().find("helper: Output error: Broken pipe\n"), std::string::npos);
}

} // namespace
