// The application provider's version record comes from the same version
// file reading as the client version text the service channel sends.
#include "common/corvanel_core/impl/provider_files.h"
#include "common/corvanel_core/impl/xr_applicationproviderimpl.h"
#include "common/corvanel_core/impl/xr_versioninfo.h"
#include "common/misc/xr_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AppVersionRecord, FollowsTheVersionFilesAsTheClientVersionTextDoes)
{
    ProviderFiles files;
    // Seventy nines run into both limits. The file reading cuts them to 63, and the client version
    // text has 42 characters before them, so its limit of 99 leaves room for 57 nines and drops
    // the map version.
    const std::string long_value(70, '9');
    // Values holding colons, CR line ends and a value longer than 63
    // characters.
    files.write(files.card_root + "version.txt", "Title: Kestrova: Road\r\nVersion: 3.1.0 build: 7\r\n");
    files.write(files.map_file("version.txt"), "Map version: 2024.1\rVersion: " + long_value +
                                                   "\rCopyright year: 2024\rVendor: Maps: North\r");
    // This name goes into the client version text only, between the title and the word App.
    files.write(files.map_file("mapdata.ini"), "[\\general]\nname=\"Atlantis\"\n");
    XrApplicationProviderImpl app{nullptr, nullptr};
    XrVersionInfo info;
    app.get_version_info(info);

    XrString title, version, build, full;
    ASSERT_TRUE(read_app_version_info(title, version, build, full));
    XrString map_name, map_file_version, year, map_version, vendor;
    ASSERT_TRUE(read_map_version_info(map_name, map_file_version, year, map_version, vendor));

    struct Case {
        const char* what;
        XrString got;
        std::string want;
    };
    // A value runs from the first colon to the line end, so later colons belong to it. The version
    // 3.1.0 of the file shows up only as the full version; the plain version stays 2.2.7.436.
    const Case cases[] = {
        {"title", info.get_app_title(), "Kestrova: Road"},
        {"version and build", info.get_app_version(), "2.2.7.436"},
        {"full version", info.get_app_full_version(), "3.1.0 build: 7"},
        {"map file version", info.get_map_data_version(), std::string(63, '9')},
        {"vendor", info.get_map_vendor(), "Maps: North"},
        {"year", info.get_map_copyright_year(), "2024"},
        {"map version", info.get_map_version(), "2024.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xr_utf8(c.got), c.want) << c.what;
    // One reading for both.
    EXPECT_EQ(info.get_app_title(), title);
    // Comparing with the direct reading catches the two drifting apart, even where both would
    // still look plausible.
    EXPECT_EQ(info.get_app_full_version(), full);
    EXPECT_EQ(info.get_map_data_version(), map_file_version);
    EXPECT_EQ(info.get_map_vendor(), vendor);
    // The client version text keeps its first 99 characters.
    EXPECT_EQ(xr_utf8(format_version_string()),
              ("Kestrova: Road Atlantis App 2.2.7.436 Map " + std::string(63, '9') + " 2024.1").substr(0, 99));
}

TEST(AppVersionRecord, DefaultsWithoutVersionFiles)
{
    ProviderFiles files;
    XrApplicationProviderImpl app{nullptr, nullptr};
    XrVersionInfo info;
    // The record is filled in place, so an old vendor must be overwritten with an empty text even
    // when there is no file to read.
    info.set_map_vendor(XrString(L"left over"));
    app.get_version_info(info);
    // Title and full version have built-in texts, while the map's texts have none and stay empty.
    EXPECT_EQ(xr_utf8(info.get_app_title()), "Kestrova Corvanel");
    EXPECT_EQ(xr_utf8(info.get_app_full_version()), "2.2.7.436");
    EXPECT_EQ(xr_utf8(info.get_map_vendor()), "");
    EXPECT_EQ(xr_utf8(info.get_map_version()), "");
}

} // namespace
