/*
 * Checks how app and map version details are read from text files and joined into one line of
 * text. The fixture makes a map directory under a temporary root and registers a path resolver for
 * it, because the functions under test take no path and find the files through that shared
 * resolver. Google Test builds the fixture anew for each test, so a test that writes no files sees
 * the built-in defaults.
 */
#include "common/corvanel_core/impl/xr_versioninfo.h"

#include <gtest/gtest.h>

#include <string>

#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "support/xr_temp_root.h"

namespace {

class VersionInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        card = root.make_dirs("/media/mmc1/map/") + "/";
        wroot = from_platform_path(card.c_str());
        resolver = std::make_unique<XrPathResolver>(wroot.c_str());
        set_path_resolver(resolver.get());
    }
    // Unregisters the resolver before the fixture's members are destroyed, so the global pointer
    // never outlives the object.
    void TearDown() override { set_path_resolver(nullptr); }

    XrTempRoot root;
    std::string card;
    XrString wroot;
    std::unique_ptr<XrPathResolver> resolver;
};

TEST_F(VersionInfoTest, ExtractsUpToTheLineEndAndAtMost63Characters)
{
    EXPECT_EQ(xr_utf8(extract_version_value(XrString(L"a\r\nVersion: 1.2\r\nx"), XrString(L"Version: "))), "1.2");
    EXPECT_EQ(xr_utf8(extract_version_value(XrString(L"Title: T"), XrString(L"Version: "))), "");
    // 70 digits follow the marker, 7 more than the limit, so the length must come out as 63.
    const std::wstring long_value(70, L'7');
    EXPECT_EQ(extract_version_value(XrString((L"Version: " + long_value).c_str()), XrString(L"Version: ")).length(),
              63);
}

TEST_F(VersionInfoTest, DefaultsWithoutFiles)
{
    XrString title, version, build, full;
    EXPECT_FALSE(read_app_version_info(title, version, build, full));
    EXPECT_EQ(xr_utf8(title), "Kestrova Corvanel");
    EXPECT_EQ(xr_utf8(full), "2.2.7.436");
    // The double space is where the empty map name goes; the empty map versions leave the two
    // spaces at the end.
    EXPECT_EQ(xr_utf8(format_version_string()), "Kestrova Corvanel  App 2.2.7.436 Map  ");
    EXPECT_EQ(xr_utf8(get_platform_name()), "Linux");
}

TEST_F(VersionInfoTest, ReadsBothFilesAndTheMapName)
{
    root.write_file("/media/mmc1/map/version.txt", "Version: 3.0.1\nTitle: Kestrova\n");
    root.write_file("/media/mmc1/map/mapdata/version.txt",
                    "Version: 2026.1\r\nCopyright year: 2026\r\nMap version: 7\r\nVendor: Kestrova\r\n");
    root.write_file("/media/mmc1/map/mapdata/mapdata.ini", "REGEDIT4\n\n[\\general]\nname=Atlantis\n");
    XrString name;
    EXPECT_TRUE(read_map_name(name));
    EXPECT_EQ(xr_utf8(name), "Atlantis");
    XrString map_name, version, year, map_version, vendor;
    EXPECT_TRUE(read_map_version_info(map_name, version, year, map_version, vendor));
    EXPECT_EQ(xr_utf8(version), "2026.1");
    EXPECT_EQ(xr_utf8(year), "2026");
    EXPECT_EQ(xr_utf8(map_version), "7");
    EXPECT_EQ(xr_utf8(vendor), "Kestrova");
    EXPECT_EQ(xr_utf8(format_version_string()), "Kestrova Atlantis App 2.2.7.436 Map 2026.1 7");
}

TEST_F(VersionInfoTest, VersionFileWithoutTitleGivesAnEmptyTitle)
{
    root.write_file("/media/mmc1/map/version.txt", "Version: 3.0.1\n");
    // Starts as "x" to show that a missing title line overwrites the caller's text with an empty
    // one.
    XrString title(L"x"), version, build, full;
    EXPECT_TRUE(read_app_version_info(title, version, build, full));
    EXPECT_EQ(xr_utf8(title), "");
    EXPECT_EQ(xr_utf8(full), "3.0.1");
    EXPECT_EQ(xr_utf8(version), "2.2.7");
}

} // namespace
