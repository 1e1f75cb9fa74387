/*
 * Feeds map settings text to the provider and checks what its getters return and what a save
 * writes back. Most tests go from text to read to getters; others go from setters through a save
 * to the text on disk. A single provider serves a whole test, so a later read also shows that
 * values of an earlier one are gone. The last tests drive the opening and closing of a map instead
 * of plain reads.
 */
#include "common/corvanel_core/impl/xr_mapsettingsproviderimpl.h"
#include "common/corvanel_core/impl/provider_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class MapSettingsTest : public ::testing::Test {
protected:
    // The default argument lets the test framework build the fixture without arguments, while a
    // derived fixture can still pass false.
    explicit MapSettingsTest(bool english = true) : files(english) {}
    // Replaces the whole file, then reads it into the same provider, so a test may call this
    // repeatedly. The header line is added here; a body starts with its first section.
    void read(const std::string& body)
    {
        files.write(files.map_file("map_settings_v2.txt"), "REGEDIT4\r\n" + body);
        settings.read_map_settings_file();
    }
    std::string saved() const { return ProviderFiles::read(files.map_file("map_settings_v2.txt")); }

    // Declared before the provider, so it is built first and destroyed last.
    ProviderFiles files;
    XrMapSettingsProviderImpl settings;
};

class MapSettingsWithoutTexts : public MapSettingsTest {
protected:
    MapSettingsWithoutTexts() : MapSettingsTest(false) {}
};

} // namespace

TEST_F(MapSettingsTest, UnitsAreMappedBothWays)
{
    // The stored number is not the returned one: measurement_system=0 reads as 1, metric_system=0
    // as 2, and neither key gives 0. A save has to turn the 1 back into a stored 0.
    read("[\\settings]\r\nmeasurement_system=0\r\n");
    EXPECT_EQ(settings.get_measurement_system(), 1);
    ASSERT_TRUE(settings.save(true));
    EXPECT_NE(saved().find("measurement_system=0"), std::string::npos);

    read("[\\settings]\r\nmetric_system=0\r\n");
    EXPECT_EQ(settings.get_measurement_system(), 2);
    read("[\\settings]\r\n");
    EXPECT_EQ(settings.get_measurement_system(), 0);
}

TEST_F(MapSettingsWithoutTexts, UnitsAreMetricWhenTheTranslationForbidsASwitch)
{
    // The same text gives 1 in the fixture with English texts.
    read("[\\settings]\r\nmeasurement_system=0\r\n");
    EXPECT_EQ(settings.get_measurement_system(), 0);
}

TEST_F(MapSettingsTest, DefaultView)
{
    XrCoordinate c;
    int scale = 0, perspective = 0, rotation = 0, mode = 0;
    settings.get_default_view(c, scale, perspective, rotation, mode);
    EXPECT_EQ(scale, 7650); // a new provider

    // A file without a defaultview gives 7500, which differs from the 7650 held before any read.
    read("[\\settings]\r\n");
    settings.get_default_view(c, scale, perspective, rotation, mode);
    EXPECT_EQ(scale, 7500);

    // The file order is latitude, longitude, scale, mode, perspective, rotation; the getter hands
    // out mode last. A decimal comma works like a point, so 60,25 becomes 60.25.
    read("[\\settings]\r\ndefaultview=60,25|24.5|12000|1|4|90\r\n");
    settings.get_default_view(c, scale, perspective, rotation, mode);
    EXPECT_TRUE(c.is_valid());
    EXPECT_DOUBLE_EQ(c.get_latitude(), 60.25);
    EXPECT_DOUBLE_EQ(c.get_longitude(), 24.5);
    EXPECT_EQ(scale, 12000);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(perspective, 4);
    EXPECT_EQ(rotation, 90);

    // A zero scale, a latitude above 90 and a latitude that is no number each discard the whole
    // line. The first entry has a usable centre and still yields none, and the 12000 and 4 of the
    // read before must not linger.
    for (const char* bad : {"60|24|0|1|4|90", "95|24|12000|1|4|90", "x|24|12000"}) {
        read(std::string("[\\settings]\r\ndefaultview=") + bad + "\r\n");
        settings.get_default_view(c, scale, perspective, rotation, mode);
        EXPECT_FALSE(c.is_valid()) << bad;
        EXPECT_EQ(scale, 7500) << bad;
        EXPECT_EQ(perspective, 2) << bad;
    }
    // With four fields the scale is taken, but the mode stays 0 although the fourth field says 1.
    read("[\\settings]\r\ndefaultview=60|24|9000|1\r\n");
    settings.get_default_view(c, scale, perspective, rotation, mode);
    EXPECT_EQ(scale, 9000);
    EXPECT_EQ(mode, 0);

    // The coordinate takes longitude first, while the file starts with latitude. The setter's
    // 8000, 3, 45, 1 are stored as 8000|1|3|45, with the mode moved ahead.
    settings.set_default_view(XrCoordinate(24.5, 60.25), 8000, 3, 45, 1);
    ASSERT_TRUE(settings.save(true));
    EXPECT_NE(saved().find("defaultview=60.250000|24.500000|8000|1|3|45"), std::string::npos);
}

TEST_F(MapSettingsTest, AMissingFileIsMadeAtTheReadAndFilledAtTheSave)
{
    settings.read_map_settings_file();
    EXPECT_TRUE(std::filesystem::exists(files.map_file("map_settings_v2.txt")));
    EXPECT_TRUE(settings.save(true));
    EXPECT_NE(saved().find("[\\speedcam]"), std::string::npos);
}

TEST_F(MapSettingsTest, Abbreviations)
{
    // Separators and blanks alone give a null list, not an empty one.
    read("[\\settings]\r\n[\\uppercountyfilter]\r\nabbreviations=| ; |\r\n");
    EXPECT_EQ(settings.get_abbreviations(), nullptr);
    // Both | and ; separate entries and blanks are trimmed, leaving CA, NY and TX; the save joins
    // them with | only.
    read("[\\settings]\r\n[\\uppercountyfilter]\r\nabbreviations= CA | NY;TX \r\nlast_filter=NY\r\n");
    ASSERT_NE(settings.get_abbreviations(), nullptr);
    ASSERT_EQ(settings.get_abbreviations()->get_num_items(), 3);
    EXPECT_EQ(*settings.get_abbreviations()->get_item_ptr(1), L"NY");
    EXPECT_EQ(settings.get_last_filter(), L"NY");
    ASSERT_TRUE(settings.save(true));
    EXPECT_NE(saved().find("abbreviations=CA|NY|TX"), std::string::npos);
}

TEST_F(MapSettingsTest, SpeedCameraTimeSurvivesRoundTrips)
{
    const XrDatetime when(1700000000);
    settings.set_speedcam_latest_update(when);
    settings.set_speedcam_db_size(512);
    settings.set_speedcam_latest_checksum(XrString(L"abc"));
    // Several rounds, because a small shift of the time in one write and read would add up.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(settings.save(true));
        settings.read_map_settings_file();
    }
    EXPECT_EQ(settings.get_speedcam_latest_update().get_utc(), when.get_utc());
    EXPECT_EQ(settings.get_speedcam_db_size(), 512);
    EXPECT_EQ(settings.get_speedcam_latest_checksum(), L"abc");
}

TEST_F(MapSettingsTest, UnknownKeysSurviveASave)
{
    // Covers an unknown key in a known section as well as a whole unknown section.
    read("[\\settings]\r\nright_side_traffic=0\r\nnew_thing=1\r\n[\\other]\r\nx=y\r\n");
    EXPECT_FALSE(settings.get_right_side_traffic());
    ASSERT_TRUE(settings.save(true));
    const std::string text = saved();
    for (const char* line : {"new_thing=1", "right_side_traffic=0", "x=y"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(MapSettingsTest, ClosingTheMapResetsTheFields)
{
    read("[\\settings]\r\nright_side_traffic=0\r\ndefaultview=60|24|9000|1|4|90\r\nlatest_searched_poi_category=7\r\n");
    settings.map_closing();
    XrCoordinate c;
    int scale = 0, perspective = 0, rotation = 0, mode = 0;
    settings.get_default_view(c, scale, perspective, rotation, mode);
    EXPECT_TRUE(settings.get_right_side_traffic());
    EXPECT_EQ(scale, 7650);
    EXPECT_EQ(mode, 1); // the view mode is kept
    EXPECT_EQ(settings.get_latest_searched_poi_category(), 0);
}

// The start view through a map's life: a map opened, closed and opened
// again (with a save between) shows the same view each time it is open,
// whether its file names one or not; a closed map holds a new provider's
// scale.
// A view saved without a centre (a new card: the person switched the map
// to 3D before any start view was set) keeps its scale and mode through a
// save and a new start.
TEST_F(MapSettingsTest, AViewWithoutACentreKeepsItsScaleAndMode)
{
    // Written directly, since map_initialized does the reading here. The file is not written again
    // between rounds, so the second round reads what the first one saved.
    files.write(files.map_file("map_settings_v2.txt"), "REGEDIT4\r\n[\\settings]\r\ndefaultview=||9000|1|2|0\r\n");
    XrCoordinate c;
    int scale = 0, perspective = 0, rotation = 0, mode = 0;
    for (int round = 0; round < 2; ++round) {
        settings.map_initialized();
        settings.get_default_view(c, scale, perspective, rotation, mode);
        EXPECT_FALSE(c.is_valid()) << round;
        EXPECT_EQ(scale, 9000) << round;
        EXPECT_EQ(mode, 1) << round;
        ASSERT_TRUE(settings.save(true));
        settings.map_closing();
    }
}

TEST_F(MapSettingsTest, AMapClosedAndOpenedAgainKeepsItsStartView)
{
    const struct {
        const char* file;
        bool centre;
        int open_scale;
    } cases[] = {
        {"[\\settings]\r\ndefaultview=60|24|12000|0|2|0\r\n", true, 12000},
        {"[\\settings]\r\n", false, 7500},
        {"[\\settings]\r\ndefaultview=95|24|12000|0|2|0\r\n", false, 7500},
    };
    XrCoordinate c;
    int scale = 0, perspective = 0, rotation = 0, mode = 0;
    // Taken from the provider before any map is opened, as the value each closing must bring back.
    settings.get_default_view(c, scale, perspective, rotation, mode);
    const int closed_scale = scale;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        files.write(files.map_file("map_settings_v2.txt"), std::string("REGEDIT4\r\n") + k.file);
        for (int round = 0; round < 2; ++round) {
            settings.map_initialized();
            settings.get_default_view(c, scale, perspective, rotation, mode);
            EXPECT_EQ(c.is_valid(), k.centre) << round;
            EXPECT_EQ(scale, k.open_scale) << round;
            // The save comes before the closing, which resets the scale to the closed value.
            ASSERT_TRUE(settings.save(true));
            settings.map_closing();
            settings.get_default_view(c, scale, perspective, rotation, mode);
            EXPECT_EQ(scale, closed_scale) << round;
        }
    }
}
