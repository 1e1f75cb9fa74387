// What OK in the settings window saves, on the whole program (menu key,
// taps through the X server): both settings files are written anew and
// their listeners told on every OK, changes or none, so that the traffic
// service refreshes (it asks the loopback service server again); and the
// language saved with the window brings its voice set (the stored one when
// installed, else the first one found) and metric units where the
// language's texts allow no unit switch.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/container/xr_bytes.h"
#include "servicesim_drive.h"
#include "settings_window.h"

namespace {

using namespace servicesim_drive;
using namespace xr_settings_window;

ino_t inode_of(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The value of a key's line in a settings file ("" when absent).
std::string stored(const std::string& file, const std::string& key)
{
    std::istringstream in(XrTempRoot::read_file(file));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "";
}

// The file with a key's line set to a value.
void store(const std::string& file, const std::string& key, const std::string& value)
{
    std::string text = XrTempRoot::read_file(file);
    const std::size_t at = text.find("\n" + key + "=");
    ASSERT_NE(at, std::string::npos) << key << " in " << file;
    const std::size_t end = text.find_first_of("\r\n", at + 1);
    text.replace(at + 1, end - at - 1, key + "=" + value);
    std::ofstream(file, std::ios::binary) << text;
}

// Traffic requests the loopback server has heard.
int traffic_requests(const std::string& log)
{
    std::istringstream in(XrTempRoot::read_file(log));
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.rfind("service=2 ", 0) == 0 ? 1 : 0;
    return n;
}

class SettingsSaveTest : public XrNavigatorOnCard<> {
protected:
    const std::string app_file = root.dir() + "/home/user/.kestrova/settings.txt";
    const std::string map_file = root.dir() + "/media/mmc2/map/mapdata/map_settings_v2.txt";
};

// Traffic on, the server refusing every exchange: the service asks once at
// the start and, with no route driven, not again by itself. OK without a
// change rewrites both files and the service asks again.
TEST_F(SettingsSaveTest, OkWithoutChangesSavesBothFilesAndRefreshesTraffic)
{
    const std::string services = root.make_dirs("/services");
    ServiceServer server(services, "fail 1000\n",
                         {"--map", XrTempRoot::stage_dir() + "/usr/share/kestrova/atlantis"});
    ASSERT_NE(server.port, 0);
    ASSERT_TRUE(write_user_settings(root, {{"address", "127.0.0.1"},
                                           {"httpport", std::to_string(server.port)},
                                           {"trafficenabled", "1"},
                                           {"updateinterval", "10"}}));
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    const std::string requests = services + "/state/requests.log";
    ASSERT_TRUE(xr_run_loop_until([&] { return traffic_requests(requests) >= 1; }, 60)) << run.output();

    ASSERT_TRUE(open_settings()) << run.output();
    const int asked = traffic_requests(requests);
    const ino_t app_inode = inode_of(app_file), map_inode = inode_of(map_file);
    const std::string app_before = XrTempRoot::read_file(app_file);
    ASSERT_NE(app_inode, 0u);
    ASSERT_NE(map_inode, 0u);
    ASSERT_TRUE(close_settings(true)) << run.output();
    ASSERT_TRUE(run.wait_said("settings accepted (changes 0)")) << run.output();

    EXPECT_NE(inode_of(app_file), app_inode) << "the user settings written";
    EXPECT_NE(inode_of(map_file), map_inode) << "the map settings written";
    EXPECT_EQ(XrTempRoot::read_file(app_file), app_before);
    EXPECT_TRUE(xr_run_loop_until([&] { return traffic_requests(requests) > asked; }, 30))
        << "no new traffic request\n"
        << XrTempRoot::read_file(requests) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The English catalogue (the root's copy of the shipped one) with the unit
// switch's text "yes" turned into "non", in place: the catalogue's tables
// stay as they are.
void write_catalogue_without_unit_switch(const XrTempRoot& root)
{
    const std::string path = root.dir() + "/usr/share/locale/en/LC_MESSAGES/kestrova.mo";
    std::string mo = XrTempRoot::read_file(path);
    ASSERT_GE(mo.size(), 20u) << path;
    auto u32 = [&](std::size_t at) { return xr_bytes::get_u32_le(reinterpret_cast<const BYTE*>(mo.data()) + at); };
    const std::uint32_t count = u32(8), keys = u32(12), texts = u32(16);
    const std::string key = "r_str_allow_metric_switch";
    bool done = false;
    for (std::uint32_t i = 0; i < count && !done; ++i) {
        if (mo.compare(u32(keys + 8 * i + 4), u32(keys + 8 * i), key) != 0 || u32(keys + 8 * i) != key.size())
            continue;
        ASSERT_EQ(mo.substr(u32(texts + 8 * i + 4), u32(texts + 8 * i)), "yes");
        mo.replace(u32(texts + 8 * i + 4), 3, "non");
        done = true;
    }
    ASSERT_TRUE(done) << key;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << mo;
}

// A language whose texts allow no unit switch makes the units metric when
// the window saves it; a stored voice set that is not installed gives way
// to the one that is.
TEST_F(SettingsSaveTest, SavedLanguageBringsMetricUnitsAndAnInstalledVoiceSet)
{
    // A first start puts the demo map and both files on the card.
    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    ASSERT_EQ(run.terminate(), 0) << run.output();
    store(map_file, "measurement_system", "2"); // feet and miles
    store(app_file, "soundset", "\"sound_gone\"");
    ASSERT_TRUE(std::filesystem::is_directory(root.dir() + card_voice));
    ASSERT_NO_FATAL_FAILURE(write_catalogue_without_unit_switch(root));

    run.start();
    ASSERT_TRUE(xr_wait_map(run)) << run.output();
    EXPECT_EQ(stored(map_file, "measurement_system"), "2");
    EXPECT_EQ(stored(app_file, "soundset"), "\"sound_gone\"");
    ASSERT_TRUE(open_settings()) << run.output();
    ASSERT_TRUE(close_settings(true)) << run.output();
    ASSERT_TRUE(run.wait_said("settings accepted")) << run.output();
    EXPECT_EQ(stored(map_file, "measurement_system"), "1") << "metric\n" << run.output();
    EXPECT_EQ(stored(app_file, "soundset"), "sound_eng") << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
