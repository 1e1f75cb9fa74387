#include "kestrova-gpsd-helper/xr_nmea_stream.h"

#include "support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace {

// Reads `text` into the buffer as one read.
int feed(XrNmeaLineBuffer& buffer, const std::string& text)
{
    EXPECT_LE(static_cast<int>(text.size()), buffer.free_count());
    text.copy(buffer.free_space(), text.size());
    return buffer.add(static_cast<int>(text.size()));
}

std::string pending(XrNmeaLineBuffer& buffer)
{
    const char* data;
    int length;
    return buffer.pending_line(data, length) ? std::string(data, static_cast<size_t>(length)) : std::string();
}

TEST(XrNmeaLineBuffer, PartlyWrittenLineStaysPendingUntilWrittenWhole)
{
    XrNmeaLineBuffer buffer;
    feed(buffer, "$A,1*00\r\n$B,2");
    EXPECT_EQ(pending(buffer), "$A,1*00\r\n");
    buffer.consume(3);
    EXPECT_EQ(pending(buffer), "1*00\r\n");
    buffer.consume(6);
    EXPECT_EQ(buffer.pending(), 0);
    EXPECT_EQ(pending(buffer), "");
    EXPECT_EQ(buffer.fill(), 4);
    feed(buffer, "*00\n");
    EXPECT_EQ(pending(buffer), "$B,2*00\n");
}

TEST(XrNmeaLineBuffer, FullBufferKeepsOnlyThePendingLine)
{
    struct Case {
        std::string content;   // 128 bytes read while nothing could be written
        int discarded;
        int kept;
        std::string next_read;
        std::string next_line;
    };
    const std::string line40 = std::string(38, 'a') + "\r\n";
    const Case cases[] = {
        // No line end at all: everything goes, and the line's rest after it.
        {std::string(128, 'x'), 128, 0, "xx\r\n$N*00\r\n", "$N*00\r\n"},
        // A pending line, then the start of another: the start goes.
        {line40 + std::string(88, 'y'), 88, 40, "yy\n$N\n", line40},
        // A pending line and a complete one after it: the second is lost.
        {line40 + std::string(86, 'z') + "\r\n", 88, 40, "$N\n", line40},
        // The pending line fills the buffer: it goes too.
        {std::string(126, 'p') + "\r\n", 128, 0, "$N\n", "$N\n"},
    };
    for (const Case& c : cases) {
        XrNmeaLineBuffer buffer;
        feed(buffer, c.content);
        pending(buffer);
        EXPECT_EQ(buffer.make_room(), c.discarded) << c.content;
        EXPECT_EQ(buffer.fill(), c.kept) << c.content;
        feed(buffer, c.next_read);
        EXPECT_EQ(pending(buffer), c.next_line) << c.content;
    }
}

TEST(XrNmeaLineBuffer, RestOfAnOverlongLineIsDroppedOverSeveralReads)
{
    XrNmeaLineBuffer buffer;
    feed(buffer, std::string(128, 'x'));
    EXPECT_EQ(buffer.make_room(), 128);
    EXPECT_EQ(feed(buffer, std::string(50, 'x')), 50);
    EXPECT_EQ(buffer.fill(), 0);
    EXPECT_EQ(feed(buffer, "xx\n$GOOD\n$NE"), 3);
    EXPECT_EQ(pending(buffer), "$GOOD\n");
    buffer.consume(6);
    EXPECT_EQ(buffer.fill(), 3);
}

TEST(XrNmeaLog, TimingLineCarriesTheTimeAndItsChecksum)
{
    char line[256];
    const struct {
        timeval time;
        const char* expected;
    } cases[] = {
        {{1234567890, 42}, "$PKSTT,1234567890.000042*4D\r\n"},
        {{1700000000, 999999}, "$PKSTT,1700000000.999999*4C\r\n"},
    };
    for (const auto& c : cases) {
        const int n = XrNmeaLog::timing_line(line, sizeof(line), c.time);
        EXPECT_EQ(std::string(line, static_cast<size_t>(n)), c.expected);
    }
    EXPECT_EQ(XrNmeaLog::timing_line(line, 10, cases[0].time), 0);
}

// The log folder keeps under its bound: the oldest logs of the helpers go
// first, until the new logs have their room; other files stay, and when
// they leave too little room the new logs get what is left.
TEST(XrLogRoom, OldestLogsOfTheHelpersGoToMakeRoom)
{
    namespace fs = std::filesystem;
    constexpr long long mib = 1 << 20;
    static_assert(xr_log_folder_bound == 32 * mib);
    XrTempRoot root;
    const std::string folder = root.make_dirs("/logs");
    root.make_dirs("/logs/debug");
    // A file of that many bytes (sparse), last written `age` seconds ago.
    auto make = [&](const std::string& name, long long size, int age) {
        const std::string path = root.write_file("/logs/" + name, "");
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    };
    auto files = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                names.insert(fs::relative(e.path(), folder).string());
        return names;
    };
    make("notes.txt", 2 * mib, 1000);
    make("nmea-100-1", 10 * mib, 400);
    make("debug/gpsd-100-1", 10 * mib, 399);
    make("nmea-bt-200-2", 10 * mib, 300);
    make("nmea-300-3", 4 * mib, 100);

    XrLogRoom room = xr_make_log_room(folder, 16 * mib);
    EXPECT_EQ(room.removed, (std::vector<std::string>{"nmea-100-1", "gpsd-100-1"}));
    EXPECT_EQ(room.bytes, 16 * mib);
    EXPECT_EQ(files(), (std::set<std::string>{"notes.txt", "nmea-bt-200-2", "nmea-300-3"}));

    // Room enough: nothing goes.
    room = xr_make_log_room(folder, 16 * mib);
    EXPECT_TRUE(room.removed.empty());
    EXPECT_EQ(room.bytes, 16 * mib);

    // Another's file fills most of it: every log of the helpers goes, and
    // the new logs get the rest.
    make("big.bin", 28 * mib, 2000);
    room = xr_make_log_room(folder, 16 * mib);
    EXPECT_EQ(room.removed, (std::vector<std::string>{"nmea-bt-200-2", "nmea-300-3"}));
    EXPECT_EQ(room.bytes, 2 * mib);
    EXPECT_EQ(files(), (std::set<std::string>{"notes.txt", "big.bin"}));
    make("bigger.bin", 4 * mib, 10);
    EXPECT_EQ(xr_make_log_room(folder, 16 * mib).bytes, 0);

    // Without the folder: nothing to make room in.
    room = xr_make_log_room(root.dir() + "/none", 16 * mib);
    EXPECT_EQ(room.bytes, 16 * mib);
    EXPECT_TRUE(room.removed.empty());
}

} // namespace
