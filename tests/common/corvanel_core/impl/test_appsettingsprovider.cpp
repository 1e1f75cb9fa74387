/*
 * Checks how single settings are read, corrected and saved, mostly by feeding the provider small
 * settings files. The fixture's read() puts the file header before the given sections, writes the
 * file and has the one provider of the test read it, so a test can read several files in turn and
 * see whether an earlier value lingers. Expected values come from the getters, from the saved text
 * or from a second provider that reads the saved file. Most bodies start with the current
 * compatibility mark, because an older one changes how the timeout is read.
 */
#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"
#include "common/corvanel_core/impl/provider_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    // Reads a settings file with the given sections.
    void read(const std::string& body)
    {
        // Writes over the file of an earlier call, so each read sees only the sections given to
        // it.
        files.write(files.user_file("settings.txt"), "REGEDIT4\r\n" + body);
        settings.read_app_settings_file();
    }
    std::string saved() const { return ProviderFiles::read(files.user_file("settings.txt")); }

    ProviderFiles files;
    XrAppSettingsProviderImpl settings;
};

// Ends inside the settings section, so keys appended straight after it belong to that section
// until a new header follows.
constexpr const char* current = "[\\settings]\r\nsettings_compatibility=2.2.8\r\n";

} // namespace

TEST_F(AppSettingsTest, TimeoutKeepsOnlyItsFourValues)
{
    // The fourth value is 90 itself, which is also the answer for a number outside the set, such
    // as 45, and for a text that is no number.
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"45", 90}, {"30", 30}, {"60", 60}, {"120", 120}, {"x", 90}};
    for (const auto& c : cases) {
        read(std::string(current) + "[\\server]\r\ntimeout=" + c.text + "\r\n");
        EXPECT_EQ(settings.get_timeout(), c.expected) << c.text;
    }
}

TEST_F(AppSettingsTest, AnOlderFileReadsTimeoutAsNinety)
{
    // 30 would be kept in a current file; the mark 2.2.7 alone turns it into 90.
    read("[\\settings]\r\nsettings_compatibility=2.2.7\r\n[\\server]\r\ntimeout=30\r\n");
    EXPECT_EQ(settings.get_timeout(), 90);
    // The save brings the mark up to date, so the next read takes the timeout as it is written.
    settings.save(true);
    EXPECT_NE(saved().find("settings_compatibility=2.2.8"), std::string::npos);
}

TEST_F(AppSettingsTest, UpdateIntervalOutsideItsSetIsZero)
{
    // A new provider starts at 10, but a read that finds no usable value gives 0, so the two
    // defaults differ.
    EXPECT_EQ(settings.get_update_interval(), 10); // never read
    read(std::string(current) + "[\\traffic]\r\nupdateinterval=20\r\n");
    EXPECT_EQ(settings.get_update_interval(), 0);
    read(std::string(current) + "[\\traffic]\r\nupdateinterval=30\r\n");
    EXPECT_EQ(settings.get_update_interval(), 30);
    // Without the key the value falls to 0 instead of keeping the 30 of the read before.
    read(current);
    EXPECT_EQ(settings.get_update_interval(), 0);
}

TEST_F(AppSettingsTest, ReceiverAddress)
{
    // With a good address the file's autoconnect=0 and port=3 hold, so in the cases below it is
    // the address that overrules them.
    read(std::string(current) + "[\\gps]\r\nautoconnect=0\r\nport=3\r\naddr=001122334455\r\n");
    const unsigned char want[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(std::memcmp(settings.get_gps_address(), want, 6), 0);
    EXPECT_FALSE(settings.get_gps_autoconnect());
    EXPECT_EQ(settings.get_gps_port(), 3);

    // A bad address is searched for; the bytes before the fault stay.
    const struct {
        const char* addr;
        std::vector<unsigned char> kept;
    } bad[] = {
        {"00112233445", {0x00, 0x11, 0x22, 0x33, 0x44, 0}},
        {"0011zz334455", {0x00, 0x11, 0, 0, 0, 0}},
        {"00112233445566", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"AbCd:0", {0xab, 0xcd, 0, 0, 0, 0}},
    };
    // Digits are taken in pairs up to the fault. Eleven digits give five bytes and the lone last
    // digit is dropped; zz ends the reading after two bytes, although good digits follow; fourteen
    // digits fill all six bytes and still count as bad. Either letter case is accepted. Each time
    // the port becomes -1 and autoconnect is turned on, against what the file says.
    for (const auto& b : bad) {
        read(std::string(current) + "[\\gps]\r\nautoconnect=0\r\nport=3\r\naddr=" + b.addr + "\r\n");
        EXPECT_TRUE(settings.get_gps_autoconnect()) << b.addr;
        EXPECT_EQ(settings.get_gps_port(), -1) << b.addr;
        // Comparing all six bytes also shows that none is left from the address read before: the
        // last case follows a full one and must end in zeros.
        EXPECT_EQ(std::vector<unsigned char>(settings.get_gps_address(), settings.get_gps_address() + 6), b.kept)
            << b.addr;
    }
    // No address at all is treated like a bad one, while the name is still read.
    read(std::string(current) + "[\\gps]\r\nautoconnect=0\r\nname=car\r\n");
    EXPECT_TRUE(settings.get_gps_autoconnect());
    EXPECT_EQ(settings.get_gps_port(), -1);
    EXPECT_EQ(settings.get_gps_name(), L"car");
}

TEST_F(AppSettingsTest, ServerPortOutsideTheRangeIsEighty)
{
    // Each pair is the port given and the port kept. The setter itself does the correcting, with
    // no file involved, and both ends of the range, 1 and 65535, are accepted.
    const int cases[][2] = {{0, 80}, {70000, 80}, {-1, 80}, {65535, 65535}, {1, 1}};
    for (const auto& c : cases) {
        settings.set_server_port(c[0]);
        EXPECT_EQ(settings.get_server_port(), c[1]) << c[0];
    }
}

// Of nine recipients keyed 0 to 8 the first eight are kept in order, so the last item is the
// number ending in 7 and the ninth is dropped.
TEST_F(AppSettingsTest, AtMostEightBeaconRecipients)
{
    std::string body = std::string(current) + "[\\beacon\\recipients]\r\n";
    for (int i = 0; i < 9; ++i)
        body += std::to_string(i) + "=+35840000000" + std::to_string(i) + "\r\n";
    read(body);
    ASSERT_EQ(settings.get_beacon_recipients().get_num_items(), 8);
    EXPECT_EQ(*settings.get_beacon_recipients().get_item_ptr(7), L"+358400000007");
}

TEST_F(AppSettingsTest, ClampedValuesOfTheSettingsSection)
{
    // A value out of range goes to the fallback of its own key, not to the nearest good value:
    // theme 3 becomes 0 although 2 is allowed, and route_type 9 becomes 0. The good ferry=1 stays,
    // and antialias=0 reads as mode 1 because the key is stored inverted.
    read("[\\settings]\r\nsettings_compatibility=2.2.8\r\ntollroads=5\r\nferry=1\r\ntheme=3\r\nsounds=7\r\n"
         "route_type=9\r\nantialias=0\r\n[\\beacon]\r\nautostart=4\r\n");
    EXPECT_EQ(settings.get_tollroads(), 2);
    EXPECT_EQ(settings.get_ferry(), 1);
    EXPECT_EQ(settings.get_theme(), 0);
    EXPECT_EQ(settings.get_volume(), XrAppSettingsProvider::VolumeHigh);
    EXPECT_EQ(settings.get_route_type(), 0);
    EXPECT_EQ(settings.get_antialias_mode(), 1);
    EXPECT_EQ(settings.get_beacon_autostart(), 2);
}

TEST_F(AppSettingsTest, RoundTripKeepsUnknownKeysAndWritesTheValues)
{
    read(std::string(current) + "future_option=on\r\n[\\vendor]\r\nanswer=42\r\n[\\server]\r\naddress=example.net\r\n");
    settings.set_beacon_radius(XrDistance(250.0, XrDistance::Metres));
    settings.clear_beacon_recipients();
    settings.add_beacon_recipient(XrString(L"a"));
    settings.add_beacon_recipient(XrString(L"b"));
    // The bytes 1 to 4 check that a small byte is still written as two digits, 01 and not 1.
    const unsigned char addr[6] = {0xab, 1, 2, 3, 4, 0xff};
    settings.set_gps_address(addr);
    settings.set_positioning_provider(XrString(L"GPSD"));
    ASSERT_TRUE(settings.save(true));

    const std::string text = saved();
    // The radius of 250 m appears in hundredths of a metre, as 25000.
    for (const char* line : {"future_option=on", "answer=42", "radius=25000", "addr=ab01020304ff", "provider=GPSD",
                             "address=example.net", "0=a", "1=b"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    XrAppSettingsProviderImpl again;
    again.read_app_settings_file();
    double m = 0;
    ASSERT_TRUE(again.get_beacon_radius().get_value(m, XrDistance::Metres));
    EXPECT_DOUBLE_EQ(m, 250.0);
    EXPECT_EQ(again.get_beacon_recipients().get_num_items(), 2);
    EXPECT_EQ(again.get_positioning_provider(), L"GPSD");
    EXPECT_EQ(std::memcmp(again.get_gps_address(), addr, 6), 0);
    // A key outside the table can still be asked for by its name after the round trip.
    EXPECT_EQ(again.get_string(XrString(L"future_option"), XrString()), L"on");
}

TEST_F(AppSettingsTest, AMissingFileIsMadeAndTheDefaultsHold)
{
    settings.read_app_settings_file();
    EXPECT_TRUE(std::filesystem::exists(files.user_file("settings.txt")));
    EXPECT_EQ(settings.get_timeout(), 90);
    // An empty file counts as read, so this is 0 and not the 10 of a new provider.
    EXPECT_EQ(settings.get_update_interval(), 0);
    EXPECT_FALSE(settings.get_powersave());
    EXPECT_EQ(settings.get_server_address(), XrAppSettingsProviderImpl::default_server);
}

namespace {

// Adds its id to a log shared by reference, so the order of the ids is the order of the calls. The
// log has to outlive the listener.
class Listener : public XrAppSettingsListener {
public:
    Listener(std::vector<int>& log, int id) : log(log), id(id) {}
    void settings_changed() override { log.push_back(id); }
    std::vector<int>& log;
    int id;
};

} // namespace

TEST_F(AppSettingsTest, SaveTellsListenersInOrderUnlessSilent)
{
    std::vector<int> log;
    Listener a(log, 1), b(log, 2);
    settings.add_listener(&a);
    settings.add_listener(&b);
    // The argument true asks for a silent save.
    settings.save(true);
    EXPECT_TRUE(log.empty());
    settings.save(false);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST_F(AppSettingsTest, AFailedWriteIsReportedAndListenersAreStillTold)
{
    std::vector<int> log;
    Listener a(log, 1);
    settings.add_listener(&a);
    std::filesystem::create_directories(files.user_file("settings.txt")); // a folder in the way
    // The result reports the failed write, but the listeners are called all the same, because the
    // settings in memory may have changed.
    EXPECT_FALSE(settings.save(false));
    EXPECT_EQ(log.size(), 1u);
}

// A key of the table reached by its name (as the map menu's orientation
// items do) and through its row is one value: set either way, both read it
// and a save writes it.
TEST_F(AppSettingsTest, AKeyOfTheTableByNameIsItsRow)
{
    read(std::string(current) + "map_orientation_to_north=1\r\n");
    // The 7 is the fallback for an unknown name; getting 1 shows that the file's value was found.
    EXPECT_EQ(settings.get_int(XrString(L"map_orientation_to_north"), 7), 1);
    settings.set_int(XrString(L"map_orientation_to_north"), 0);
    EXPECT_EQ(settings.get_value("map_orientation_to_north"), 0);
    settings.set_value("route_orientation_to_north", 1);
    EXPECT_EQ(settings.get_int(XrString(L"route_orientation_to_north"), 0), 1);
    // A text set by name goes through the same reading as the file, so 0 turns into mode 1.
    settings.set_string(XrString(L"antialias"), XrString(L"0"));
    EXPECT_EQ(settings.get_antialias_mode(), 1);
    ASSERT_TRUE(settings.save(true));
    const std::string text = saved();
    for (const char* line : {"map_orientation_to_north=0", "route_orientation_to_north=1", "antialias=0"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The old line must be gone: a value kept apart from its row would be written a second time
    // here.
    EXPECT_EQ(text.find("map_orientation_to_north=1"), std::string::npos);
}

// The idle watch's tuning: absent from the file, it keeps its defaults and
// is not written; a file's own value is kept and written back; a velocity
// that is no number reads as the default.
TEST_F(AppSettingsTest, TuningValuesAreWrittenOnlyWhenGiven)
{
    const struct {
        const char* lines;
        const char* velocity;
        int stalled;
        const char* written; // null: neither key written
    } cases[] = {
        {"", "4.0", 10800, nullptr},
        {"fast_move_velocity=2.5\r\nstalled_long_time=60\r\n", "2.5", 60, "fast_move_velocity=2.5"},
        {"fast_move_velocity=fast\r\n", "4.0", 10800, "fast_move_velocity=4.0"},
        {"fast_move_velocity=1e999\r\n", "4.0", 10800, "fast_move_velocity=4.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        read(std::string(current) + c.lines);
        // The number is kept as text, so 4.0 must come back with its decimal. A velocity of 1e999
        // is too large for a double and counts as no number.
        EXPECT_EQ(settings.get_text("fast_move_velocity"), XrString(c.velocity));
        EXPECT_EQ(settings.get_value("stalled_long_time"), c.stalled);
        ASSERT_TRUE(settings.save(true));
        const std::string text = saved();
        // A key that was given is written even when its value was refused, then with the default.
        if (c.written == nullptr) {
            EXPECT_EQ(text.find("fast_move_velocity"), std::string::npos);
            EXPECT_EQ(text.find("stalled_long_time"), std::string::npos);
        } else {
            EXPECT_NE(text.find(c.written), std::string::npos);
        }
    }
    // Clears what the last case gave, so that it is the setter alone that gets the key written.
    read(current);
    settings.set_value("stalled_long_time", 120);
    ASSERT_TRUE(settings.save(true));
    EXPECT_NE(saved().find("stalled_long_time=120"), std::string::npos);
}
