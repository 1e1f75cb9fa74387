/*
 * Exercises a watch that cuts a byte stream into lines and reports them to a listener. One group
 * of tests passes chunks straight to feed() on a watch without a file descriptor; the other
 * registers the watch for a pipe or device with an XrEventLoop and pumps the main loop until the
 * expected reports are in. Lines and state numbers go into one log, so comparing it checks content
 * and order together. The listener's hooks let a test act inside a report, even deleting the
 * watch. A loop test adds the watch before pumping and removes it before closing the descriptor.
 */
#include "common/os/xr_eventloop.h"
#include "common/os/xr_linewatch.h"
#include "common/os/main_loop_pump.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Lines as narrow strings (each wide character must fit a byte); states as
// "<state>" entries in the same log.
class LogListener : public XrLineWatchListener {
public:
    // With the default empty dropped set, find() matches nothing and every byte passes, NUL
    // included.
    bool filter_byte(BYTE b) override { return dropped.find(static_cast<char>(b)) == std::string::npos; }
    void line_received(const TCHAR* line) override
    {
        std::string s;
        // Reading stops at the first zero character, so a line holding "A\0B\n" is logged as "A".
        for (; *line != 0; ++line) {
            // A character of 256 or more would lose its upper bits in the cast below and could
            // then pass for the wrong byte.
            EXPECT_LT(*line, 256);
            s += static_cast<char>(*line);
        }
        // Logged before the hook runs, because the hook may delete the watch that is making this
        // call. The log belongs to the listener and outlives it.
        log.push_back(s);
        if (on_line)
            on_line();
    }
    void state_changed(int state) override
    {
        log.push_back("<" + std::to_string(state) + ">");
        if (on_state)
            on_state(state);
    }
    std::vector<std::string> log;
    std::string dropped; // bytes the filter drops
    std::function<void()> on_line;
    std::function<void(int)> on_state;
};

using Lines = std::vector<std::string>;

} // namespace

TEST(LineWatchFeed, SplitsLines)
{
    struct Case {
        const char* what;
        // Each chunk is a separate feed() call, so a break cut in two tests what the watch
        // remembers between calls. Strings with a NUL need an explicit length, since a plain
        // literal would end there.
        std::vector<std::string> chunks;
        // CR LF and LF CR each count as one break, two equal characters as two. In
        // "A\r\nB\n\rC\r\rD\n" the second CR after C therefore ends an empty line, which gives A,
        // B, C, "" and D.
        Lines lines;
        std::string dropped = "";
    } cases[] = {
        {"all four breaks", {std::string("A\r\nB\n\rC\r\rD\n")}, {"A", "B", "C", "", "D"}},
        {"further LFs after CR LF dropped", {"A\r\n\nB\n"}, {"A", "B"}},
        {"LF LF is an empty line", {"A\n\nB\n"}, {"A", "", "B"}},
        {"CR LF CR LF", {"\r\n\r\n"}, {"", ""}},
        {"LF CR LF CR", {"A\n\r\n\rB\n"}, {"A", "", "B"}},
        {"NUL inside a line skipped", {std::string("A\0B\0\n", 5)}, {"AB"}},
        {"NUL between breaks ends the pair", {std::string("A\r\0\nB\n", 6)}, {"A", "", "B"}},
        {"last line without break kept back", {"A\nB"}, {"A"}},
        {"break split across reads", {"$GPRMC,1", "23\r", "\n$GPGGA\r", "\n"}, {"$GPRMC,123", "$GPGGA"}},
        {"Latin-1 bytes widened", {"caf\xe9\xff\n"}, {"caf\xe9\xff"}},
        {"filtered bytes dropped", {"A*B*\nC\n"}, {"AB", "C"}, "*"},
        {"filtered break is no break", {"A\nB\rC\n"}, {"A", "BC"}, "\r"},
        {"nothing", {""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogListener listener;
        listener.dropped = c.dropped;
        XrLineWatch watch(-1, &listener);
        for (const std::string& chunk : c.chunks)
            EXPECT_TRUE(watch.feed(reinterpret_cast<const BYTE*>(chunk.data()), static_cast<int>(chunk.size())));
        EXPECT_EQ(listener.log, c.lines);
    }
}

// Lines ending at LF alone keep their line end; a lone CR and a NUL are
// bytes of the line (the text handed on ends at the NUL).
TEST(LineWatchFeed, LinesEndingAtLfAloneKeepTheirEnd)
{
    const struct {
        const char* what;
        std::vector<std::string> chunks;
        // The kept end is part of the expected text. A CR after LF is not paired with it but opens
        // the next line: "A\n\rB\n" gives "A\n" and "\rB\n".
        Lines lines;
    } cases[] = {
        {"CR LF kept", {"$GPRMC,1*00\r\nB\n"}, {"$GPRMC,1*00\r\n", "B\n"}},
        {"a lone CR stays in the line", {"A\rB\r\n"}, {"A\rB\r\n"}},
        {"LF CR: the CR begins the next line", {"A\n\rB\n"}, {"A\n", "\rB\n"}},
        {"NUL ends the text", {std::string("A\0B\n", 4)}, {"A"}},
        {"end split across reads", {"A\r", "\nB", "\n"}, {"A\r\n", "B\n"}},
        {"last line without LF kept back", {"A\nB\r"}, {"A\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogListener listener;
        XrLineWatch watch(-1, &listener);
        // Set before the first byte is fed; under the default rule the lone CR in "A\rB\r\n" would
        // already end a line.
        watch.lf_only = true;
        for (const std::string& chunk : c.chunks)
            EXPECT_TRUE(watch.feed(reinterpret_cast<const BYTE*>(chunk.data()), static_cast<int>(chunk.size())));
        EXPECT_EQ(listener.log, c.lines);
    }
}

TEST(LineWatchFeed, LongLinesAreCutAndMemoryStaysBounded)
{
    LogListener listener;
    XrLineWatch watch(-1, &listener);
    std::string big(100000, 'x');
    for (int i = 0; i < 10; ++i)
        watch.feed(reinterpret_cast<const BYTE*>(big.data()), static_cast<int>(big.size()));
    // A million characters have arrived without a break, yet the buffer may exceed the line limit
    // by no more than 16.
    EXPECT_LE(watch.line.get_capacity(), XrLineWatch::max_line_chars + 16);
    std::string tail = "\nshort\n";
    watch.feed(reinterpret_cast<const BYTE*>(tail.data()), static_cast<int>(tail.size()));
    // The first LF ends the cut line. What lay beyond the limit is discarded and does not come out
    // as a line of its own, so only two entries appear.
    ASSERT_EQ(listener.log.size(), 2u);
    EXPECT_EQ(listener.log[0], std::string(XrLineWatch::max_line_chars, 'x'));
    EXPECT_EQ(listener.log[1], "short");
}

TEST(LineWatchFeed, WithoutListenerLinesAreDropped)
{
    XrLineWatch watch;
    std::string text = "abc\ndef";
    EXPECT_TRUE(watch.feed(reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size())));
    // "abc" is cleared at its LF even though nobody receives it, and the unfinished "def" stays
    // buffered. Had "abc" been kept, the count would be 6.
    EXPECT_EQ(watch.line.get_num_items(), 3);
}

namespace {

class LineWatchLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(fds), 0);
        watch = std::make_unique<XrLineWatch>(fds[0], &listener);
    }
    void TearDown() override
    {
        // A hook may already have deleted the watch. Otherwise it leaves the loop before its
        // descriptor is closed, because the number could be reused for another file.
        if (watch != nullptr)
            loop.remove_fd_watch(watch.get());
        close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
        pump_pending();
    }
    void write_text(const std::string& s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size())); }
    void close_writer()
    {
        close(fds[1]);
        // Marks the end as closed so that TearDown does not close the same number twice.
        fds[1] = -1;
    }

    XrEventLoop loop;
    LogListener listener;
    std::unique_ptr<XrLineWatch> watch;
    int fds[2] = {-1, -1};
};

} // namespace

TEST_F(LineWatchLoopTest, ReportsStartLinesAndEndOfFileOnce)
{
    ASSERT_TRUE(loop.add_fd_watch(watch.get()));
    EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    write_text("$GPGSA,A\r\n$GPRMC");
    // The two entries are the start state and the first line; "$GPRMC" has no break yet and waits
    // in the watch.
    ASSERT_TRUE(pump_until([&] { return listener.log.size() == 2; }));
    EXPECT_EQ(listener.log, Lines({"<1>", "$GPGSA,A"}));
    // Completes the waiting text to "$GPRMC,1". The partial line after it is lost at end of file,
    // since only a break releases a line.
    write_text(",1\r\n$GPGSV,partial");
    close_writer();
    ASSERT_TRUE(pump_until([&] { return listener.log.size() == 4; }));
    EXPECT_EQ(listener.log, Lines({"<1>", "$GPGSA,A", "$GPRMC,1", "<0>"}));
    // The fd stays at end of file: no further reports, and nothing keeps
    // the main loop busy.
    pump_for(30);
    EXPECT_EQ(pump_pending(), 0);
    EXPECT_EQ(listener.log.size(), 4u);
    EXPECT_TRUE(loop.remove_fd_watch(watch.get()));
    // The pipe was created blocking; adding the watch set O_NONBLOCK and removing it must put the
    // flag back.
    EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(LineWatchLoopTest, OwnerMayRemoveAndDeleteTheWatchFromItsListener)
{
    ASSERT_TRUE(loop.add_fd_watch(watch.get()));
    listener.on_line = [&] {
        // Removal comes first, so that the loop does not keep a pointer to a deleted watch.
        loop.remove_fd_watch(watch.get());
        watch.reset();
    };
    // All three lines go out in one write, so "two" and "three" may already have been read when
    // the hook deletes the watch. Delivery must stop there without touching it again.
    write_text("one\ntwo\nthree\n");
    ASSERT_TRUE(pump_until([&] { return watch == nullptr; }));
    pump_for(30);
    EXPECT_EQ(listener.log, Lines({"<1>", "one"}));
}

TEST_F(LineWatchLoopTest, OwnerMayRemoveTheWatchOnEndOfFile)
{
    ASSERT_TRUE(loop.add_fd_watch(watch.get()));
    listener.on_state = [&](int state) {
        // The start report, state 1, passes through this hook too and must leave the watch alone.
        if (state == 0) {
            loop.remove_fd_watch(watch.get());
            watch.reset();
        }
    };
    write_text("last\n");
    close_writer();
    ASSERT_TRUE(pump_until([&] { return watch == nullptr; }));
    EXPECT_EQ(listener.log, Lines({"<1>", "last", "<0>"}));
}

TEST_F(LineWatchLoopTest, RemovedWatchGetsNothingMore)
{
    ASSERT_TRUE(loop.add_fd_watch(watch.get()));
    write_text("a\n");
    ASSERT_TRUE(pump_until([&] { return listener.log.size() == 2; }));
    loop.remove_fd_watch(watch.get());
    // Both new data and end of file occur after the removal, so neither a line nor "<0>" may
    // follow.
    write_text("b\n");
    close_writer();
    pump_for(30);
    EXPECT_EQ(listener.log, Lines({"<1>", "a"}));
}

TEST(LineWatchLoop, BadFdIsRefused)
{
    XrEventLoop loop;
    XrLineWatch watch(-1, nullptr);
    EXPECT_FALSE(loop.add_fd_watch(&watch));
}

TEST(LineWatchLoop, EndlessSourceDoesNotHoldTheMainLoop)
{
    XrEventLoop loop;
    // This device is readable at any time and yields only NULs, so a handler that read until
    // nothing was left would not return.
    int fd = open("/dev/zero", O_RDONLY);
    ASSERT_GE(fd, 0);
    LogListener listener;
    XrLineWatch watch(fd, &listener);
    ASSERT_TRUE(loop.add_fd_watch(&watch));
    struct Flag : XrEventHandler {
        bool fired = false;
        void execute(XrEventloopBase*, void*) override { fired = true; }
    } flag;
    // The timeout can fire only if the watch gives control back to the main loop between reads.
    loop.add_timeout(0, 0, &flag, nullptr);
    EXPECT_TRUE(pump_until([&] { return flag.fired; }));
    EXPECT_EQ(listener.log, Lines({"<1>"})); // NUL bytes never make a line
    loop.remove_fd_watch(&watch);
    close(fd);
}
