/*
 * Checks how a timed track turns into position fixes, and how a destination text turns into a
 * coordinate. Track text is parsed into points of seconds, latitude and longitude; a producer
 * built on such points is moved by place_at to a chosen second, and its position info is then read
 * back. The tests pass times directly, so no clock is involved. A route given to follow_route
 * takes the place of the starting track and, once record_to has succeeded, is also written to a
 * file beside the record.
 */
#include "apps/maemo_map/xr_trackpositionproducer.h"
#include "apps/maemo_map/xr_maemomapapp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/xr_temp_root.h"

namespace {

TEST(TrackPositionProducerTest, ReadsOnlyWellFormedRisingLines)
{
    const std::string text = "# drive\n0,31.0,-24.0\r\n\n5,31.001,-24.0\n5,31.5,-24.0\n7,abc,-24\n8,95,-24\n"
                             "9,31.0,-181\n10,31.002,-24.0,extra\n12,31.002,-24.001";
    // Three lines survive: 0, 5 and 12 seconds. The second line at 5 does not rise, 95 and -181
    // are out of range, and the line with a fourth field is dropped whole. The last line counts
    // although no newline ends it.
    const std::vector<XrTrackPoint> t = xr_parse_track(text.data(), text.size());
    ASSERT_EQ(t.size(), 3u);
    EXPECT_DOUBLE_EQ(t[1].seconds, 5);
    EXPECT_DOUBLE_EQ(t[2].lon, -24.001);
    // The third argument caps the number of points: 2 of the 3 good ones are returned.
    EXPECT_EQ(xr_parse_track(text.data(), text.size(), 2).size(), 2u);
}

TEST(TrackPositionProducerTest, FixesFollowTheTrackWithSpeedAndHeading)
{
    // North for 10 s (about 111 m), then east.
    XrTrackPositionProducer p(nullptr, {{0, 31.0, -24.0}, {10, 31.001, -24.0}, {20, 31.001, -23.999}});
    p.place_at(5);
    // The reference is taken once; later place_at calls show through it.
    XrPositionInfo& info = p.get_position_info();
    EXPECT_TRUE(info.has_fix());
    EXPECT_NEAR(info.get_coordinate().get_latitude(), 31.0005, 1e-9);
    double speed = 0, heading = -1;
    ASSERT_TRUE(info.get_velocity().get_value(speed, XrVelocity::MetresPerSecond));
    ASSERT_TRUE(info.get_heading().get_value(heading, XrAngle::Degrees));
    // 0.001 degrees of latitude is about 111 m, driven in 10 s: 11.1 m/s.
    EXPECT_NEAR(speed, 11.1, 0.1);
    EXPECT_NEAR(heading, 0, 1e-6);
    p.place_at(15);
    ASSERT_TRUE(info.get_heading().get_value(heading, XrAngle::Degrees));
    EXPECT_NEAR(heading, 90, 1e-6);
    // The track lasts 20 s, so second 25 falls on second 5 again, halfway up the first leg.
    p.place_at(25); // the drive starts again
    EXPECT_NEAR(info.get_coordinate().get_latitude(), 31.0005, 1e-9);
}

TEST(TrackPositionProducerTest, EmptyTrackGivesNoFix)
{
    XrTrackPositionProducer p(nullptr, {});
    p.place_at(3);
    EXPECT_FALSE(p.get_position_info().has_fix());
    EXPECT_TRUE(XrTrackPositionProducer::read_track("/nonexistent/track.csv").empty());
}

TEST(TrackPositionProducerTest, RouteIsDrivenOnceAndEndsStanding)
{
    XrTrackPositionProducer p(nullptr, {{0, 30.0, -24.0}, {100, 30.01, -24.0}});
    p.place_at(50);
    p.follow_route({{0, 31.0, -24.0}, {10, 31.001, -24.0}});
    XrPositionInfo& info = p.get_position_info();
    p.place_at(5);
    EXPECT_NEAR(info.get_coordinate().get_latitude(), 31.0005, 1e-9);
    // A route does not wrap as the starting track does: 30 s on a 10 s route stays at the last
    // point.
    p.place_at(30); // past the end: at the destination, standing
    EXPECT_NEAR(info.get_coordinate().get_latitude(), 31.001, 1e-9);
    // Starts at -1 so that the zero must come from get_value.
    double speed = -1;
    ASSERT_TRUE(info.get_velocity().get_value(speed, XrVelocity::MetresPerSecond));
    EXPECT_EQ(speed, 0);
    p.follow_route({}); // nothing to drive: unchanged
    p.place_at(5);
    EXPECT_NEAR(info.get_coordinate().get_latitude(), 31.0005, 1e-9);
}

TEST(TrackPositionProducerTest, RecordHoldsEachRouteFollowedWholeBesideIt)
{
    XrTempRoot root;
    const std::string record = root.dir() + "/drive.csv";
    XrTrackPositionProducer p(nullptr, {{0, 30.0, -24.0}, {100, 30.01, -24.0}});
    p.follow_route({{0, 31.0, -24.0}, {1, 31.001, -24.0}}); // before the record: not written
    EXPECT_FALSE(std::filesystem::exists(record + ".route"));
    ASSERT_TRUE(p.record_to(record));
    p.follow_route({{0, 31.0, -24.0}, {1, 31.001, -24.0}, {2, 31.002, -24.0}});
    // Read while the producer is still alive: the route file is complete as soon as follow_route
    // returns.
    EXPECT_EQ(XrTempRoot::read_file(record + ".route"),
              "0.0,31.0000000,-24.0000000\n1.0,31.0010000,-24.0000000\n2.0,31.0020000,-24.0000000\n");
    // A wait at one point is no route; the next route replaces the last.
    p.follow_route({{0, 32.0, -24.0}});
    p.follow_route({{0, 33.0, -24.0}, {1, 33.001, -24.0}});
    EXPECT_EQ(XrTempRoot::read_file(record + ".route"), "0.0,33.0000000,-24.0000000\n1.0,33.0010000,-24.0000000\n");
    EXPECT_FALSE(std::filesystem::exists(record + ".route.tmp"));
}

TEST(DriveDestinationTest, OnlyLatitudeCommaLongitudeInRange)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"31.0080567,-24.0007860", true}, {"-90,180", true},   {"31.0", false},     {"31.0,", false},
        {",-24", false},                  {"31.0,-24 ", false}, {"91,0", false},     {"0,-181", false},
        {"nan,0", false},                 {"31;-24", false},    {"31.0,east", false}, {"", false},
    };
    // The limits themselves, -90 and 180, are accepted; a trailing space or nan is refused.
    for (const auto& c : cases) {
        XrCoordinate out;
        EXPECT_EQ(XrDemoCar::parse_destination(c.text, out), c.ok) << c.text;
    }
    XrCoordinate out;
    ASSERT_TRUE(XrDemoCar::parse_destination("31.5,-24.25", out));
    EXPECT_DOUBLE_EQ(out.get_latitude(), 31.5);
    EXPECT_DOUBLE_EQ(out.get_longitude(), -24.25);
    EXPECT_FALSE(XrDemoCar::parse_destination(nullptr, out));
}

} // namespace
