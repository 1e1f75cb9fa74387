/*
 * Feeds NMEA sentences to the kestrova-probe program itself and compares what it prints line by
 * line. A local helper starts "kestrova-probe nmea" with a file as its standard input, drains both
 * pipes and hands back exit status, output lines and error text. The input comes from
 * nmea_track::log, nmea_text::sentence or raw strings, so a test can spoil a checksum or leave out
 * a field. Several expected lines are whole JSON texts, so the order of fields and the number of
 * decimals count too.
 */
#include "common/corvanel_core/impl/nmea_track.h"
#include "launcher/xr_helper_test_support.h"
#include "support/xr_temp_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace xr_test;

namespace {

struct Result {
    int status;
    std::vector<std::string> lines;
    std::string err;
};

// Runs "kestrova-probe nmea args..." with `input` on its standard input.
Result run_probe(const std::vector<std::string>& args, const std::string& input)
{
    XrTempRoot root;
    const std::string in_path = root.write_file("/tmp/in.nmea", input);
    const int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    Pipe out, err;
    Process p;
    std::vector<std::string> argv{XR_PROBE_PROGRAM, "nmea"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_TRUE(p.start(argv, {}, in, out.write_fd, err.write_fd));
    close(in);
    // The parent gives up its own write ends before it reads: a pipe ends only when its last write
    // end is closed, so the reads below would otherwise wait for ever.
    out.close_write();
    err.close_write();
    std::string text, error;
    read_all(out.read_fd, text);
    read_all(err.read_fd, error);
    Result r{p.exit_status(), {}, error};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        r.lines.push_back(line);
    return r;
}

} // namespace

TEST(ProbeNmea, PrintsEachFixAndSatelliteView)
{
    const Result r = run_probe({}, nmea_track::log(12));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 4u);
    // The first fix comes before any "$GPGSA": the satellite count is unknown.
    EXPECT_EQ(r.lines[0], "{\"class\":\"fix\",\"time\":\"2026-12-10T14:00:00.00Z\",\"lat\":60.2000000,\"lon\":24.9000000,"
                          "\"speed\":15.000,\"course\":45.0,\"valid\":true}");
    // The view of the first epoch: ten satellites, eight of them used.
    EXPECT_EQ(r.lines[1].rfind("{\"class\":\"sky\",\"satellites\":[{\"PRN\":2,\"el\":10,\"az\":0,\"ss\":20,\"used\":true},",
                               0),
              0u)
        << r.lines[1];
    EXPECT_NE(r.lines[1].find("{\"PRN\":27,\"el\":73,\"az\":333,\"ss\":38,\"used\":false}]}"), std::string::npos)
        << r.lines[1];
    // By now the satellites of the first epoch are known, hence "sats" 8. The fix has moved
    // 0.000095 degrees north, about 10.6 m, which is one second at 15 m/s on course 45 (15 x cos
    // 45).
    EXPECT_EQ(r.lines[2], "{\"class\":\"fix\",\"time\":\"2026-12-10T14:00:01.00Z\",\"lat\":60.2000950,\"lon\":24.9001917,"
                          "\"speed\":15.000,\"course\":45.0,\"valid\":true,\"sats\":8}");
}

TEST(ProbeNmea, BadLinesAreSkippedAndUnknownValuesLeftOut)
{
    std::string input = nmea_text::sentence("GPRMC,140000,V,,,,,,,101226,,");
    std::string bad = nmea_text::sentence("GPRMC,140001,A,6012.000,N,02454.000,E,1.0,10.0,101226,,");
    // Flips the lowest bit of the second checksum digit, so the sentence is well formed but its
    // checksum no longer matches.
    bad[bad.find('*') + 2] ^= 1;
    input += bad;
    input += "$GPRMC,140002,A,6060.000,N,02454.000,E,1.0,10.0,101226,,\r\n"; // minutes of 60
    input += "no NMEA at all\n";
    // Taken although it has no checksum, so that is not why the line above it is skipped. The date
    // expected for it, 10 December 2026, is carried over from an earlier sentence (101226).
    input += "$GPRMC,140003,A,6012.000,N,02454.000,E,,,,,"; // no line end, no date
    const Result r = run_probe({}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0], "{\"class\":\"fix\",\"time\":\"2026-12-10T14:00:00Z\",\"speed\":0.000,\"course\":0.0,"
                          "\"valid\":false}");
    EXPECT_EQ(r.lines[1], "{\"class\":\"fix\",\"time\":\"2026-12-10T14:00:03Z\",\"lat\":60.2000000,\"lon\":24.9000000,"
                          "\"speed\":0.000,\"course\":0.0,\"valid\":true}");
}

TEST(ProbeNmea, ReadsAFileAndRefusesBadUsage)
{
    XrTempRoot root;
    const std::string path = root.write_file("/tmp/track.nmea", nmea_track::log(60));
    Result r = run_probe({path}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines.size(), 20u);
    r = run_probe({root.dir() + "/missing.nmea"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos);
    r = run_probe({"a", "b"}, "");
    EXPECT_EQ(r.status, 2);
}

// A 2 Hz receiver: three fixes within two seconds keep their fractions, so
// they do not read as another epoch.
TEST(ProbeNmea, TimesKeepTheirFractionsOfASecond)
{
    std::string input;
    for (const char* t : {"140000.00", "140000.50", "140001.0"})
        input += nmea_text::sentence(std::string("GPRMC,") + t + ",A,6012.000,N,02454.000,E,1.0,10.0,101226,,");
    const Result r = run_probe({}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 3u);
    // The digits come out as they went in: "140001.0" keeps its single decimal and is not padded
    // to two.
    const char* expect[] = {"2026-12-10T14:00:00.00Z", "2026-12-10T14:00:00.50Z", "2026-12-10T14:00:01.0Z"};
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(r.lines[static_cast<size_t>(i)].find(std::string("\"time\":\"") + expect[i] + "\""), std::string::npos)
            << r.lines[static_cast<size_t>(i)];
}
