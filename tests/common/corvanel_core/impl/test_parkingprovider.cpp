/*
 * Checks how the parked car is kept: in memory, in the map's parking.txt, and as a record on the
 * map. Parking and unparking write the file and tell the listener, and opening a map reads the
 * file back. Tests that supply their own file therefore write it while no map is open.
 */
#include "common/corvanel_core/impl/xr_parkingproviderimpl.h"
#include "common/corvanel_core/impl/map_doubles.h"
#include "common/corvanel_core/impl/provider_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

class Counter : public XrParkingListener {
public:
    void parking_changed() override { ++calls; }
    int calls = 0;
};

class ParkingTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so the counter can be registered although it is
    // declared last.
    ParkingTest() { parking.add_listener(&counter); }
    std::string path() const { return files.map_file("parking.txt"); }

    ProviderFiles files;
    FakeMapProvider maps;
    XrParkingProviderImpl parking{nullptr};
    Counter counter;
};

} // namespace

TEST_F(ParkingTest, ParkingWritesTheThreeValues)
{
    maps.open();
    const XrDatetime when(1700000000);
    // XrCoordinate takes the longitude first, while the file holds the latitude first.
    ASSERT_TRUE(parking.park_car(XrCoordinate(24.9, 60.1), &when));
    EXPECT_EQ(counter.calls, 1);
    const std::string text = ProviderFiles::read(path());
    EXPECT_NE(text.find("parked=1"), std::string::npos);
    EXPECT_NE(text.find("position=60.1000000000|24.9000000000"), std::string::npos);
    EXPECT_NE(text.find("time=1700000000"), std::string::npos);

    auto records = maps.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, 69);
}

TEST_F(ParkingTest, TheParkTimeSurvivesRoundTrips)
{
    maps.open();
    const XrDatetime when(1700000000);
    ASSERT_TRUE(parking.park_car(XrCoordinate(24.9, 60.1), &when));
    // Each round reads the file and writes it again. If the conversions to and from local time did
    // not cancel out, the error would grow with every round.
    for (int i = 0; i < 3; ++i) {
        maps.close();
        maps.open();
        ASSERT_TRUE(parking.write_data());
    }
    XrDatetime back;
    parking.get_park_datetime(back);
    EXPECT_TRUE(parking.is_parked());
    EXPECT_EQ(back.get_utc(), when.get_utc());
    XrCoordinate c;
    ASSERT_TRUE(parking.get_car_coordinate(c));
    EXPECT_DOUBLE_EQ(c.get_latitude(), 60.1);
}

// The park time is written and read as local-time seconds: two hours east
// of UTC a car parked at 22:13:20 UTC is written as 00:13:20 of the next
// day, and a file holding that reads back as the same moment.
TEST_F(ParkingTest, TheFileHoldsLocalTimeSeconds)
{
    const char* old_tz = std::getenv("TZ");
    // Copied, because the setenv below may invalidate the pointer from getenv; old_tz itself is
    // used afterwards just to tell whether TZ was set.
    const std::string saved = old_tz != nullptr ? old_tz : "";
    // POSIX counts the offset westwards, so -2 means two hours east of UTC. The C library takes it
    // up with tzset.
    setenv("TZ", "XST-2", 1);
    tzset();
    maps.open();
    const XrDatetime when(1700000000); // 2023-11-14 22:13:20 UTC
    ASSERT_TRUE(parking.park_car(XrCoordinate(24.9, 60.1), &when));
    // 1700000000 + 2 * 3600 = 1700007200.
    EXPECT_NE(ProviderFiles::read(path()).find("time=1700007200"), std::string::npos) << ProviderFiles::read(path());
    maps.close();
    files.write(path(), "REGEDIT4\r\n[\\parking]\r\nparked=1\r\ntime=1700007200\r\nposition=60.1|24.9\r\n");
    maps.open();
    XrDatetime back;
    parking.get_park_datetime(back);
    EXPECT_EQ(back.get_utc(), 1700000000);
    int h, m, sec, d, mo, y, e;
    ASSERT_TRUE(parking.get_park_time(h, m, sec, d, mo, y, e));
    EXPECT_EQ(h, 0);
    EXPECT_EQ(d, 15);
    // The zone holds for the whole process, so it is put back for the tests that follow; an unset
    // TZ must be unset again, not left empty.
    if (old_tz != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(ParkingTest, AFileWithoutPositionIsNotParked)
{
    // The flag says parked, but without a place the car cannot be shown, so the flag is not
    // believed.
    files.write(path(), "REGEDIT4\r\n[\\parking]\r\nparked=1\r\ntime=1700000000\r\n");
    maps.open();
    EXPECT_FALSE(parking.is_parked());
    EXPECT_TRUE(maps.records().empty());
}

TEST_F(ParkingTest, UnparkingKeepsTimeAndPosition)
{
    maps.open();
    // With no time given the provider supplies one itself; the check for the time line below
    // depends on that.
    ASSERT_TRUE(parking.park_car(XrCoordinate(24.9, 60.1), nullptr));
    ASSERT_TRUE(parking.unpark_car());
    const std::string text = ProviderFiles::read(path());
    EXPECT_NE(text.find("parked=0"), std::string::npos);
    EXPECT_NE(text.find("position=60.1000000000|24.9000000000"), std::string::npos);
    EXPECT_NE(text.find("time="), std::string::npos);
    EXPECT_TRUE(maps.records().empty());
    EXPECT_EQ(counter.calls, 2);
}

TEST_F(ParkingTest, NotParked)
{
    XrString address(L"unchanged");
    // A failed call must leave the caller's string as it was.
    EXPECT_FALSE(parking.get_car_address(address));
    EXPECT_EQ(address, L"unchanged");
    int h, m, s, d, mo, y, e;
    EXPECT_FALSE(parking.get_park_time(h, m, s, d, mo, y, e));
}

TEST_F(ParkingTest, ParkTimeFields)
{
    XrDatetime when;
    when.add_seconds(-120);
    // No map is open here: parking works from memory alone.
    ASSERT_TRUE(parking.park_car(XrCoordinate(24.9, 60.1), &when));
    int h, m, s, d, mo, y, e = 0;
    ASSERT_TRUE(parking.get_park_time(h, m, s, d, mo, y, e));
    // Parked 120 seconds ago: one second less allows for rounding, five more for a slow run.
    EXPECT_GE(e, 119);
    EXPECT_LE(e, 125);
    // The year is the full number, not years since 1900.
    EXPECT_GE(y, 2000);
}
