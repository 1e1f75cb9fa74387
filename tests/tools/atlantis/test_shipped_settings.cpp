// The shipped default settings file, as start-up copies it to a first-time
// user: it reads back as the values of a new settings object and needs no
// rewrite.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "common/corvanel_core/impl/provider_files.h"
#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"

namespace {

std::string shipped_file()
{
    return ProviderFiles::read(std::string(XR_STAGE_DIR) + "/usr/share/kestrova/settings.txt");
}

// "section|key" -> value of every line of a REGEDIT4 text.
using Lines = std::map<std::string, std::string>;

Lines lines_of(const std::string& text)
{
    Lines out;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
            section = line.substr(1, line.size() - 2);
        else if (const auto eq = line.find('='); eq != std::string::npos)
            out[section + "|" + line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// The row of the settings table that holds a key of the file; null for none.
const XrSettingRow* row_of(const std::string& entry)
{
    const auto bar = entry.find('|');
    const XrString section(entry.substr(0, bar).c_str());
    const XrString key(entry.substr(bar + 1).c_str());
    for (const XrSettingRow& row : xr_app_settings)
        if (section == row.section && (row.type == XrSettingType::Recipients || key == row.key))
            return &row;
    return nullptr;
}

// The file the provider writes after it is made, and after it has read an
// empty file: each row's two defaults in their file form.
std::pair<Lines, Lines> defaults_written()
{
    ProviderFiles files;
    XrAppSettingsProviderImpl fresh;
    EXPECT_TRUE(fresh.save(true));
    const Lines of_new = lines_of(ProviderFiles::read(files.user_file("settings.txt")));
    files.write(files.user_file("settings.txt"), "REGEDIT4\r\n");
    XrAppSettingsProviderImpl empty;
    empty.read_app_settings_file();
    EXPECT_TRUE(empty.save(true));
    return {of_new, lines_of(ProviderFiles::read(files.user_file("settings.txt")))};
}

// Every key of the shipped file is a row of the settings table, holds a
// value its row keeps (read and written back unchanged), and agrees with
// one of its row's defaults: a new provider's or the value taken before
// the file is read.
TEST(ShippedSettings, EveryKeyIsARowWithAValidDefaultValue)
{
    const std::string shipped = shipped_file();
    ASSERT_FALSE(shipped.empty());
    const Lines keys = lines_of(shipped);
    const auto [of_new, before_reading] = defaults_written();

    ProviderFiles files;
    files.write(files.user_file("settings.txt"), shipped);
    XrAppSettingsProviderImpl read;
    read.read_app_settings_file();
    ASSERT_TRUE(read.save(true));
    const Lines written = lines_of(ProviderFiles::read(files.user_file("settings.txt")));

    for (const auto& [entry, value] : keys) {
        SCOPED_TRACE(entry + "=" + value);
        const XrSettingRow* row = row_of(entry);
        if (row == nullptr) {
            ADD_FAILURE() << "a key the settings table does not hold";
            continue;
        }
        EXPECT_EQ(written.at(entry), value) << "the reader replaces the shipped value";
        // The shipped file names the default voice set; the row's default is
        // none chosen.
        if (std::string(row->name) == "soundset")
            continue;
        const auto fresh = of_new.find(entry);
        const auto before = before_reading.find(entry);
        ASSERT_TRUE(fresh != of_new.end() && before != before_reading.end());
        EXPECT_TRUE(value == fresh->second || value == before->second)
            << "defaults " << fresh->second << " and " << before->second;
    }
}

TEST(ShippedSettings, ReadAsTheDefaultsOfANewObject)
{
    ProviderFiles files;
    const std::string shipped = shipped_file();
    ASSERT_FALSE(shipped.empty());
    files.write(files.user_file("settings.txt"), shipped);
    XrAppSettingsProviderImpl fresh;
    XrAppSettingsProviderImpl read;
    read.read_app_settings_file();
    EXPECT_EQ(read.get_autozoom(), fresh.get_autozoom());
    EXPECT_EQ(read.get_volume(), fresh.get_volume());
    EXPECT_EQ(read.get_gps_autoconnect(), fresh.get_gps_autoconnect());
    EXPECT_EQ(read.get_gps_port(), fresh.get_gps_port());
    EXPECT_EQ(read.get_powersave(), fresh.get_powersave());
    EXPECT_EQ(read.get_trafficcam_alert(), fresh.get_trafficcam_alert());
    EXPECT_EQ(read.get_antialias_mode(), fresh.get_antialias_mode());
    EXPECT_EQ(read.get_tollroads(), fresh.get_tollroads());
    EXPECT_EQ(read.get_ferry(), fresh.get_ferry());
    EXPECT_EQ(read.get_theme(), fresh.get_theme());
    EXPECT_EQ(read.get_beacon_interval(), fresh.get_beacon_interval());
    EXPECT_EQ(read.get_beacon_radius().to_display_string(XrDistance::Metric, 0),
              fresh.get_beacon_radius().to_display_string(XrDistance::Metric, 0));
    EXPECT_EQ(read.get_server_port(), fresh.get_server_port());
    EXPECT_EQ(read.get_timeout(), fresh.get_timeout());
    EXPECT_EQ(read.get_routing_option(), fresh.get_routing_option());
    EXPECT_EQ(read.get_update_interval(), fresh.get_update_interval());
    EXPECT_EQ(read.get_route_type(), fresh.get_route_type());
    EXPECT_EQ(read.get_toolbar_visible(true), fresh.get_toolbar_visible(true));
    EXPECT_EQ(read.get_toolbar_visible(false), fresh.get_toolbar_visible(false));
    EXPECT_TRUE(read.get_server_address() == XrString(XrAppSettingsProviderImpl::default_server));
}

} // namespace
