// The application settings file on the card, byte for byte: a new file and a
// user's existing file are written exactly as the fixtures below, which the
// navigator wrote before its settings were declared in one table, and the
// written file reads back as the values that were set.
#include "common/corvanel_core/impl/provider_files.h"
#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every value of the provider set away from its default, in a new file.
constexpr const char* fresh_written =
    "REGEDIT4\n"
    "\n"
    "\n"
    "[\\settings]\n"
    "autozoom=0\n"
    "powersave=0\n"
    "antialias=0\n"
    "trafficcam_alert=0\n"
    "tollroads=0\n"
    "ferry=1\n"
    "soundset=sound_fin\n"
    "theme=2\n"
    "handsfree_invoke=1\n"
    "sounds=1\n"
    "user_locale=sv_SE\n"
    "route_type=4\n"
    "toolbar_fullscreen=0\n"
    "toolbar_normal=0\n"
    "map_orientation_to_north=0\n"
    "route_orientation_to_north=1\n"
    "settings_compatibility=2.2.8\n"
    "\n"
    "[\\gps]\n"
    "autoconnect=0\n"
    "port=5\n"
    "addr=0123456789ab\n"
    "name=receiver\n"
    "\n"
    "[\\server]\n"
    "default_access_point=home\n"
    "address=service.example.org\n"
    "httpport=8081\n"
    "updateaddress=update.kestrova.example\n"
    "updateport=80\n"
    "timeout=60\n"
    "lastlocale=fi_FI\n"
    "\n"
    "[\\traffic]\n"
    "trafficenabled=1\n"
    "routingoption=0\n"
    "updateinterval=30\n"
    "\n"
    "[\\beacon]\n"
    "autostart=1\n"
    "interval=300\n"
    "radius=250000\n"
    "\n"
    "[\\beacon\\recipients]\n"
    "0=+111\n"
    "1=+222\n"
    "\n"
    "[\\positioning]\n"
    "provider=Wifi\n"
    "secondary=GPSD\n";

// A user's file: keys in its own order, quoted and bare texts, values out of
// their sets, keys and sections this version does not know, an older
// compatibility mark.
constexpr const char* users_file =
    "REGEDIT4\r\n"
    "\r\n"
    "[\\vendor]\r\n"
    "answer=42\r\n"
    "\r\n"
    "[\\settings]\r\n"
    "theme=2\r\n"
    "future_option=\"on\"\r\n"
    "sounds=9\r\n"
    "autozoom=0\r\n"
    "soundset=\"sound_ger\"\r\n"
    "tollroads=7\r\n"
    "route_type=3\r\n"
    "antialias=0\r\n"
    "settings_compatibility=\"2.2.7\"\r\n"
    "\r\n"
    "[\\traffic]\r\n"
    "updateinterval=20\r\n"
    "trafficenabled=1\r\n"
    "\r\n"
    "[\\gps]\r\n"
    "name=\"car kit\"\r\n"
    "port=4\r\n"
    "addr=\"a0b1c2d3e4f5\"\r\n"
    "autoconnect=0\r\n"
    "\r\n"
    "[\\beacon\\recipients]\r\n"
    "5=\"+3584000001\"\r\n"
    "9=\"+3584000002\"\r\n"
    "\r\n"
    "[\\server]\r\n"
    "timeout=30\r\n"
    "httpport=8080\r\n"
    "address=\"example.net\"\r\n";

// That file after one read and one save.
constexpr const char* users_file_written =
    "REGEDIT4\n"
    "\n"
    "\n"
    "[\\vendor]\n"
    "answer=42\n"
    "\n"
    "[\\settings]\n"
    "theme=2\n"
    "future_option=on\n"
    "sounds=3\n"
    "autozoom=0\n"
    "soundset=sound_ger\n"
    "tollroads=2\n"
    "route_type=3\n"
    "antialias=0\n"
    "settings_compatibility=2.2.8\n"
    "powersave=0\n"
    "trafficcam_alert=1\n"
    "ferry=2\n"
    "handsfree_invoke=0\n"
    "user_locale=\n"
    "toolbar_fullscreen=1\n"
    "toolbar_normal=1\n"
    "map_orientation_to_north=1\n"
    "route_orientation_to_north=0\n"
    "\n"
    "[\\traffic]\n"
    "updateinterval=0\n"
    "trafficenabled=1\n"
    "routingoption=1\n"
    "\n"
    "[\\gps]\n"
    "name=car kit\n"
    "port=4\n"
    "addr=a0b1c2d3e4f5\n"
    "autoconnect=0\n"
    "\n"
    "[\\beacon\\recipients]\n"
    "0=+3584000001\n"
    "1=+3584000002\n"
    "\n"
    "[\\server]\n"
    "timeout=90\n"
    "httpport=8080\n"
    "address=example.net\n"
    "default_access_point=\n"
    "updateaddress=update.kestrova.example\n"
    "updateport=80\n"
    "lastlocale=\n"
    "\n"
    "[\\beacon]\n"
    "autostart=0\n"
    "interval=600\n"
    "radius=0\n"
    "\n"
    "[\\positioning]\n"
    "provider=\n"
    "secondary=\n";

// Compares the saved file as one whole string, so a change in key order, section order, blank
// lines or line ends fails a test just as a wrong value does.
class AppSettingsFileTest : public ::testing::Test {
protected:
    // Reads the file from disk rather than asking the provider, so it shows what the last save
    // really wrote.
    std::string saved() const { return ProviderFiles::read(files.user_file("settings.txt")); }

    ProviderFiles files;
};

// Sets the values behind fresh_written. The order of the calls does not show in the file: the
// volume is set second here but stands tenth in its section. No call sets updateaddress or
// updateport, so those two lines hold the same values as in users_file_written, where the user's
// file lacks them. A value changed here needs the same change in fresh_written and in the checks
// of the reading test.
void set_every_value(XrAppSettingsProvider& s)
{
    s.set_autozoom(false);
    // The volume is stored as a number under the key sounds, and VolumeLow is written as 1.
    s.set_volume(XrAppSettingsProvider::VolumeLow);
    s.set_soundset(XrString(L"sound_fin"));
    s.set_gps_autoconnect(false);
    s.set_gps_port(5);
    // Written as twelve lower-case hex digits without separators, so 0x01, 0x23 and so on become
    // addr=0123456789ab.
    const unsigned char addr[6] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab};
    s.set_gps_address(addr);
    s.set_gps_name(XrString(L"receiver"));
    s.set_powersave(false);
    s.set_trafficcam_alert(false);
    // The antialias key holds the inverse of the mode: mode 1 is written as antialias=0.
    s.set_antialias_mode(1);
    s.set_tollroads(0);
    s.set_ferry(1);
    s.set_theme(2);
    s.set_handsfree_invoke(true);
    s.set_beacon_autostart(1);
    // Emptying the list first makes the two numbers below the whole list, keyed from zero as
    // 0=+111 and 1=+222.
    s.clear_beacon_recipients();
    s.add_beacon_recipient(XrString(L"+111"));
    s.add_beacon_recipient(XrString(L"+222"));
    s.set_beacon_interval(300);
    // The radius is stored in hundredths of a metre: 2.5 km is 2500 m, written as radius=250000.
    s.set_beacon_radius(XrDistance(2.5, XrDistance::Kilometres));
    s.set_default_access_point(XrString(L"home"));
    s.set_server_address(XrString(L"service.example.org"));
    s.set_server_port(8081);
    // Has to be one of the timeouts the reading keeps, or the value would come back as 90.
    s.set_timeout(60);
    s.set_traffic_enabled(true);
    s.set_routing_option(false);
    // The reading keeps 30, while a value outside its set, such as 20, would come back as 0.
    s.set_update_interval(30);
    s.set_last_locale(XrString(L"fi_FI"));
    s.set_user_locale(XrString(L"sv_SE"));
    s.set_route_type(4);
    // The first argument picks one of the two toolbar keys and the second is its visibility, so
    // both keys are written as 0.
    s.set_toolbar_visible(true, false);
    s.set_toolbar_visible(false, false);
    // These two are set by key name rather than through a setter of their own; 0 and 1 are the
    // opposite of what a file without the keys gets.
    s.set_value("map_orientation_to_north", 0);
    s.set_value("route_orientation_to_north", 1);
    s.set_positioning_provider(XrString(L"Wifi"));
    s.set_positioning_secondary(XrString(L"GPSD"));
}

} // namespace

TEST_F(AppSettingsFileTest, ANewFileIsWrittenAsBefore)
{
    XrAppSettingsProviderImpl settings;
    settings.read_app_settings_file(); // makes the empty file
    set_every_value(settings);
    ASSERT_TRUE(settings.save(true));
    // The expected text has plain LF line ends and bare, unquoted values.
    EXPECT_EQ(saved(), fresh_written);

    // Read back, every value is the one set, and a second save changes
    // nothing.
    XrAppSettingsProviderImpl again;
    // A second provider knows nothing of the values set above, so what it returns must have come
    // from the file.
    again.read_app_settings_file();
    EXPECT_FALSE(again.get_autozoom());
    EXPECT_EQ(again.get_volume(), XrAppSettingsProvider::VolumeLow);
    EXPECT_EQ(again.get_soundset(), L"sound_fin");
    EXPECT_FALSE(again.get_gps_autoconnect());
    EXPECT_EQ(again.get_gps_port(), 5);
    const unsigned char addr[6] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab};
    EXPECT_EQ(std::memcmp(again.get_gps_address(), addr, 6), 0);
    EXPECT_EQ(again.get_gps_name(), L"receiver");
    EXPECT_FALSE(again.get_powersave());
    EXPECT_FALSE(again.get_trafficcam_alert());
    EXPECT_EQ(again.get_antialias_mode(), 1);
    EXPECT_EQ(again.get_tollroads(), 0);
    EXPECT_EQ(again.get_ferry(), 1);
    EXPECT_EQ(again.get_theme(), 2);
    EXPECT_TRUE(again.get_handsfree_invoke());
    EXPECT_EQ(again.get_beacon_autostart(), 1);
    // Stops the test here when the count is wrong, because the next line dereferences the second
    // item.
    ASSERT_EQ(again.get_beacon_recipients().get_num_items(), 2);
    EXPECT_EQ(*again.get_beacon_recipients().get_item_ptr(1), L"+222");
    EXPECT_EQ(again.get_beacon_interval(), 300);
    double metres = 0;
    // The stored 250000 comes back as 2500 m, the same length as the 2.5 km that was set.
    ASSERT_TRUE(again.get_beacon_radius().get_value(metres, XrDistance::Metres));
    EXPECT_DOUBLE_EQ(metres, 2500.0);
    EXPECT_EQ(again.get_default_access_point(), L"home");
    EXPECT_EQ(again.get_server_address(), L"service.example.org");
    EXPECT_EQ(again.get_server_port(), 8081);
    EXPECT_EQ(again.get_timeout(), 60);
    EXPECT_TRUE(again.get_traffic_enabled());
    EXPECT_FALSE(again.get_routing_option());
    EXPECT_EQ(again.get_update_interval(), 30);
    EXPECT_EQ(again.get_last_locale(), L"fi_FI");
    EXPECT_EQ(again.get_user_locale(), L"sv_SE");
    EXPECT_EQ(again.get_route_type(), 4);
    EXPECT_FALSE(again.get_toolbar_visible(true));
    EXPECT_FALSE(again.get_toolbar_visible(false));
    EXPECT_EQ(again.get_value("map_orientation_to_north"), 0);
    EXPECT_EQ(again.get_value("route_orientation_to_north"), 1);
    EXPECT_EQ(again.get_positioning_provider(), L"Wifi");
    EXPECT_EQ(again.get_positioning_secondary(), L"GPSD");
    // Saving from the provider that only read the file shows that reading loses or alters nothing.
    ASSERT_TRUE(again.save(true));
    EXPECT_EQ(saved(), fresh_written);
}

// Traces one read and one save of a user's file. Known and unknown keys keep their places, keys
// the file lacks are added at the end of their section, and lacking sections follow at the end of
// the file. CRLF becomes LF and quotes are dropped. Values outside their sets are replaced: sounds
// 9 becomes 3, tollroads 7 becomes 2 and updateinterval 20 becomes 0. The recipients keyed 5 and 9
// are renumbered 0 and 1. The timeout of 30 becomes 90 because the file carries the mark 2.2.7.
TEST_F(AppSettingsFileTest, AUsersFileIsWrittenBackAsBefore)
{
    files.write(files.user_file("settings.txt"), users_file);
    XrAppSettingsProviderImpl settings;
    settings.read_app_settings_file();
    ASSERT_TRUE(settings.save(true));
    EXPECT_EQ(saved(), users_file_written);

    // The file now carries the mark 2.2.8, so this read takes the path for current files; the
    // result must be stable from here on.
    XrAppSettingsProviderImpl again;
    again.read_app_settings_file();
    ASSERT_TRUE(again.save(true));
    EXPECT_EQ(saved(), users_file_written);
}

namespace {

// A value of the row other than a new provider's, one its reading keeps.
XrSettingValue another_value(const XrSettingRow& def)
{
    XrSettingValue v;
    switch (def.type) {
    case XrSettingType::Bool:
    case XrSettingType::InverseBool:
        // A flag has just one other value, so the default is flipped.
        v.number = def.initial != 0 ? 0 : 1;
        break;
    case XrSettingType::Int: {
        const XrSettingCheck& check = def.read_check;
        // Stands only for a row without a list of kept values and without a range; the steps below
        // replace it for the others, whose reading might refuse the default plus 7.
        v.number = def.initial + 7;
        // The last kept value that differs from the default wins: a list of 30, 60, 90 and 120
        // with a default of 90 would give 120.
        for (int i = 0; i < check.count; ++i)
            if (check.kept[i] != def.initial)
                v.number = check.kept[i];
        // A range counts only when low is not above high. Its upper end is taken, or its lower end
        // when the default already is the upper one: 1 to 65535 with a default of 80 would give
        // 65535.
        if (check.count == 0 && check.low <= check.high)
            v.number = def.initial != check.high ? check.high : check.low;
        break;
    }
    case XrSettingType::Text:
        // A decimal row reads a text that is no number as its default, so it needs a text that
        // parses.
        if (def.decimal) {
            v.text = XrString(L"2.5");
            break;
        }
        v.text = XrString(L"text of ");
        // The key makes the text differ from row to row, so a value stored under the wrong row is
        // noticed.
        v.text += def.key;
        break;
    // Neither type is held as a plain number or text; the caller skips such rows, and the value
    // stays empty.
    case XrSettingType::GpsAddress:
    case XrSettingType::Recipients:
        break;
    }
    return v;
}

} // namespace

// Whatever the table holds: every row of a plain type, set away from its
// default, reads back as set. (The compatibility mark is not the user's: a
// file with another one is read as an older layout.)
TEST_F(AppSettingsFileTest, EveryRowReadsBackAsSet)
{
    XrAppSettingsProviderImpl settings;
    settings.read_app_settings_file();
    // Remembers which rows were set, so the second loop checks exactly those and the skip rule
    // stands in one place.
    std::vector<int> rows;
    for (int i = 0; i < xr_app_setting_count; ++i) {
        const XrSettingRow& def = xr_app_settings[i];
        if (def.type == XrSettingType::GpsAddress || def.type == XrSettingType::Recipients ||
            std::string(def.name) == "settings_compatibility")
            continue;
        rows.push_back(i);
        const XrSettingValue v = another_value(def);
        if (def.type == XrSettingType::Text)
            settings.set_text(XrAppSettingId::at(i), v.text);
        else
            settings.set_value(XrAppSettingId::at(i), v.number);
    }
    ASSERT_TRUE(settings.save(true));

    XrAppSettingsProviderImpl again;
    again.read_app_settings_file();
    for (int i : rows) {
        const XrSettingRow& def = xr_app_settings[i];
        SCOPED_TRACE(def.name);
        // The value depends on the row alone, so it can be worked out again instead of being
        // stored.
        const XrSettingValue v = another_value(def);
        if (def.type == XrSettingType::Text)
            EXPECT_EQ(again.get_text(XrAppSettingId::at(i)), v.text);
        else
            EXPECT_EQ(again.get_value(XrAppSettingId::at(i)), v.number);
        // Guards the test itself: if the chosen value equalled the default, a row that was never
        // written or read would still pass.
        EXPECT_FALSE((v == XrSettingValue{def.initial, XrString(def.initial_text)}));
    }
}
