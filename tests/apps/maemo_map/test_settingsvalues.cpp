// The settings window's values over the real settings files: each value the
// window edits is read from its key, and writing the window's values back
// changes exactly that key's line of "settings.txt" or
// "map_settings_v2.txt" and nothing else; unchanged values leave both files
// as they were. POI classes change only when their values changed.
#include "changed_lines.h"
#include "apps/maemo_map/xr_maemosettingsdlg.h"

#include "common/corvanel_core/impl/provider_files.h"
#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"
#include "common/corvanel_core/impl/xr_mapsettingsproviderimpl.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"
#include "common/misc/xr_text.h"
#include "common/types/xr_distance.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the providers on two small settings files and compares what they save, line by line, with a
// saved baseline. The fixture writes these bodies, loads and saves them once, and keeps the result
// as the baseline. A test then reads values into a copy, edits a second copy, and hands both to
// write_changes, which puts the differences into the providers and returns flags for what changed.
// Nothing shows in the files until the providers are saved, so a save must come before a
// comparison. The POI test stops at the live classes and compares no file.
constexpr const char* app_file_body =
    "REGEDIT4\r\n[\\settings]\r\nsettings_compatibility=2.2.8\r\nautozoom=1\r\nsounds=2\r\n"
    "soundset=\"sound_eng\"\r\npowersave=0\r\ntrafficcam_alert=1\r\ntollroads=2\r\nferry=1\r\ntheme=0\r\n"
    "user_locale=\"\"\r\n[\\traffic]\r\ntrafficenabled=0\r\nroutingoption=1\r\nupdateinterval=30\r\n";
// measurement_system=0 in the file is yards and miles.
constexpr const char* map_file_body = "REGEDIT4\r\n[\\settings]\r\nmeasurement_system=0\r\n";

// Holds one pair of providers at a time over one pair of files. The baselines are valid only after
// SetUp, and both reload and restore replace the provider objects, so a reference to the old ones
// must not be kept across these calls.
class SettingsValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        files.write(files.user_file("settings.txt"), app_file_body);
        files.write(files.map_file("map_settings_v2.txt"), map_file_body);
        reload();
        // Both files as the providers write them when nothing changed.
        ASSERT_TRUE(app->save(true));
        ASSERT_TRUE(map->save(true));
        // The baselines are taken after the save, not from the bodies above: whatever the
        // providers alter in layout by merely writing a file is then in the baseline already and
        // does not count as a change.
        app_baseline = ProviderFiles::read(files.user_file("settings.txt"));
        map_baseline = ProviderFiles::read(files.map_file("map_settings_v2.txt"));
    }
    // Drops both providers before making new ones, so the values afterwards come from the files
    // and not from what an earlier step set in memory. Unsaved changes are lost.
    void reload()
    {
        map.reset();
        app.reset();
        app = std::make_unique<XrAppSettingsProviderImpl>();
        app->read_app_settings_file();
        map = std::make_unique<XrMapSettingsProviderImpl>();
        map->read_map_settings_file();
    }
    // Puts back the saved baselines, not the first bodies, and reloads, so that a provider starts
    // with exactly the text its next save is compared with.
    void restore()
    {
        files.write(files.user_file("settings.txt"), app_baseline);
        files.write(files.map_file("map_settings_v2.txt"), map_baseline);
        reload();
    }

    // Declared before the providers and so destroyed after them.
    ProviderFiles files;
    std::unique_ptr<XrAppSettingsProviderImpl> app;
    std::unique_ptr<XrMapSettingsProviderImpl> map;
    std::string app_baseline;
    std::string map_baseline;
};

} // namespace

TEST_F(SettingsValuesTest, EachValueReadsItsKeyAndWritesOnlyItsLine)
{
    XrSettingsValues stored;
    stored.read(*app, map.get(), nullptr);
    EXPECT_TRUE(stored.flag("autozoom"));
    // The window's name for a value can differ from its key in the file: "volume" is the key
    // sounds, "traffic_enabled" is trafficenabled. Here sounds=2 gives 2.
    EXPECT_EQ(stored.number("volume"), 2);
    EXPECT_TRUE(stored.text("soundset") == XrString(L"sound_eng"));
    EXPECT_FALSE(stored.flag("powersave"));
    EXPECT_TRUE(stored.flag("trafficcam_alert"));
    EXPECT_EQ(stored.number("tollroads"), 2);
    EXPECT_EQ(stored.number("ferry"), 1);
    EXPECT_EQ(stored.number("theme"), 0);
    EXPECT_EQ(stored.units, XrDistance::YardsAndMiles);
    EXPECT_FALSE(stored.flag("traffic_enabled"));
    EXPECT_TRUE(stored.flag("routing_option"));
    EXPECT_EQ(stored.number("update_interval"), 30);
    EXPECT_TRUE(stored.text("user_locale").is_empty());

    // One edit and all it may cause. A null line means that file must not change at all, and flags
    // is compared as a whole, so an effect too many fails like one missing. The units cases expect
    // ChangedUnits without ChangedApp, since their key is in the map file.
    struct Case {
        const char* name;
        std::function<void(XrSettingsValues&)> edit;
        const char* app_line; // the one changed line of settings.txt, or null
        const char* map_line; // the one changed line of map_settings_v2.txt, or null
        unsigned flags;
    } cases[] = {
        {"autozoom", [](XrSettingsValues& v) { v.set("autozoom", false); }, "autozoom=0", nullptr,
         XrSettingsValues::ChangedApp},
        {"sounds", [](XrSettingsValues& v) { v.set("volume", 0); }, "sounds=0", nullptr,
         XrSettingsValues::ChangedApp | XrSettingsValues::ChangedVolume},
        {"soundset", [](XrSettingsValues& v) { v.set("soundset", XrString(L"sound_ger")); }, "soundset=sound_ger",
         nullptr, XrSettingsValues::ChangedApp | XrSettingsValues::ChangedVoice},
        {"powersave", [](XrSettingsValues& v) { v.set("powersave", true); }, "powersave=1", nullptr,
         XrSettingsValues::ChangedApp},
        {"trafficcam_alert", [](XrSettingsValues& v) { v.set("trafficcam_alert", false); }, "trafficcam_alert=0",
         nullptr, XrSettingsValues::ChangedApp},
        {"tollroads", [](XrSettingsValues& v) { v.set("tollroads", 0); }, "tollroads=0", nullptr,
         XrSettingsValues::ChangedApp | XrSettingsValues::ChangedRouting},
        {"ferry", [](XrSettingsValues& v) { v.set("ferry", 2); }, "ferry=2", nullptr,
         XrSettingsValues::ChangedApp | XrSettingsValues::ChangedRouting},
        {"theme", [](XrSettingsValues& v) { v.set("theme", 1); }, "theme=1", nullptr,
         XrSettingsValues::ChangedApp | XrSettingsValues::ChangedTheme},
        {"trafficenabled", [](XrSettingsValues& v) { v.set("traffic_enabled", true); }, "trafficenabled=1", nullptr,
         XrSettingsValues::ChangedApp | XrSettingsValues::ChangedRouting},
        {"routingoption", [](XrSettingsValues& v) { v.set("routing_option", false); }, "routingoption=0", nullptr,
         XrSettingsValues::ChangedApp | XrSettingsValues::ChangedRouting},
        {"updateinterval", [](XrSettingsValues& v) { v.set("update_interval", 0); }, "updateinterval=0", nullptr,
         XrSettingsValues::ChangedApp},
        {"user_locale", [](XrSettingsValues& v) { v.set("user_locale", XrString(L"de_DE")); }, "user_locale=de_DE",
         nullptr, XrSettingsValues::ChangedApp | XrSettingsValues::ChangedLanguage},
        {"measurement_system metric", [](XrSettingsValues& v) { v.units = XrDistance::Metric; }, nullptr,
         "measurement_system=1", XrSettingsValues::ChangedUnits},
        {"measurement_system feet", [](XrSettingsValues& v) { v.units = XrDistance::FeetAndMiles; }, nullptr,
         "measurement_system=2", XrSettingsValues::ChangedUnits},
        {"nothing", [](XrSettingsValues&) {}, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the line changed by the previous case would still differ from the baseline
        // and be counted in this one.
        restore();
        XrSettingsValues before;
        before.read(*app, map.get(), nullptr);
        // The copy "before" stays as read, because write_changes finds the edits by comparing
        // "now" with it.
        XrSettingsValues now = before;
        c.edit(now);
        const unsigned flags = now.write_changes(before, *app, map.get(), nullptr);
        EXPECT_EQ(flags, c.flags);
        // Both providers are saved in every case, also the one expected to stay the same, so that
        // a value set in the wrong provider reaches its file and is seen.
        ASSERT_TRUE(app->save(true));
        ASSERT_TRUE(map->save(true));
        const std::vector<std::string> app_changes =
            xr_changed_lines(app_baseline, ProviderFiles::read(files.user_file("settings.txt")));
        const std::vector<std::string> map_changes =
            xr_changed_lines(map_baseline, ProviderFiles::read(files.map_file("map_settings_v2.txt")));
        if (c.app_line != nullptr) {
            // Must stop the test on failure, as the next line reads the first entry.
            ASSERT_EQ(app_changes.size(), 1u);
            EXPECT_EQ(app_changes[0], c.app_line);
        } else {
            // The message is evaluated only when the check fails, which means there is an entry 0
            // to print.
            EXPECT_TRUE(app_changes.empty()) << app_changes[0];
        }
        if (c.map_line != nullptr) {
            ASSERT_EQ(map_changes.size(), 1u);
            EXPECT_EQ(map_changes[0], c.map_line);
        } else {
            EXPECT_TRUE(map_changes.empty()) << map_changes[0];
        }
        // Read back, the value is what the window wrote.
        reload();
        XrSettingsValues again;
        again.read(*app, map.get(), nullptr);
        // With "again" freshly read from the files as the starting point, a result of 0 means that
        // no value differs from what was written.
        EXPECT_EQ(now.write_changes(again, *app, map.get(), nullptr), 0u);
    }
}

// The units choice keeps the stored imperial system: a stored yards setting
// stays yards when the imperial row stays chosen.
TEST_F(SettingsValuesTest, UnitsRowKeepsTheStoredSystem)
{
    // Row 0 is metric whatever was stored. Row 1 keeps a stored imperial system and turns metric
    // into feet and miles; row -1 returns the stored system, so yards stay yards.
    const struct {
        int row, stored, expected;
    } cases[] = {
        {0, XrDistance::Metric, XrDistance::Metric},
        {0, XrDistance::YardsAndMiles, XrDistance::Metric},
        {1, XrDistance::Metric, XrDistance::FeetAndMiles},
        {1, XrDistance::YardsAndMiles, XrDistance::YardsAndMiles},
        {1, XrDistance::FeetAndMiles, XrDistance::FeetAndMiles},
        {-1, XrDistance::YardsAndMiles, XrDistance::YardsAndMiles},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XrSettingsValues::units_for_row(c.row, c.stored), c.expected) << c.row << " " << c.stored;
}

// POI classes: the window's copy changes the live classes only through
// write_changes, and only the classes whose values changed.
TEST_F(SettingsValuesTest, PoiClassesChangeOnlyWhenWritten)
{
    // Owns the classes; the array below holds plain pointers to the same objects, so they must
    // live until the last write_changes.
    std::vector<std::unique_ptr<XrPoiSettings>> owned;
    XrArray<XrPoiSettings*> classes(8);
    for (int id : {7, 9, 12}) {
        owned.push_back(std::make_unique<XrPoiSettings>(XrPoiSettings::KindStatic));
        owned.back()->set_class_id(id);
        owned.back()->set_visible(1);
        // Only class 9, at index 1, gets a distance, 250 metres; the other two start at 0.
        owned.back()->set_distance(XrDistance(id == 9 ? 250 : 0, XrDistance::Metres));
        classes.append(owned.back().get());
    }
    XrSettingsValues before;
    before.read(*app, map.get(), &classes);
    ASSERT_EQ(before.pois.size(), 3u);
    EXPECT_EQ(before.pois[1].alert_metres, 250);

    XrSettingsValues now = before;
    // Index 0 changes its visibility and index 2 its distance, one value each; index 1 is left
    // alone to show that an unedited class keeps both.
    now.pois[0].visible = false;
    now.pois[2].alert_metres = 100;
    // Edits of the copy leave the live classes alone (what Cancel relies on).
    EXPECT_EQ(owned[0]->is_visible(), 1);
    // Starts at a value no class has, so the 0 checked below must come from get_value.
    double metres = -1;
    ASSERT_TRUE(owned[2]->get_distance().get_value(metres, XrDistance::Metres));
    EXPECT_EQ(metres, 0);

    // Equality with the single flag also shows that neither the app settings nor the units were
    // reported as changed.
    EXPECT_EQ(now.write_changes(before, *app, map.get(), &classes), unsigned(XrSettingsValues::ChangedPois));
    EXPECT_EQ(owned[0]->is_visible(), 0);
    ASSERT_TRUE(owned[2]->get_distance().get_value(metres, XrDistance::Metres));
    EXPECT_EQ(metres, 100);
    EXPECT_EQ(owned[1]->is_visible(), 1);
    ASSERT_TRUE(owned[1]->get_distance().get_value(metres, XrDistance::Metres));
    EXPECT_EQ(metres, 250);
}

namespace {

} // namespace

// Whatever the table holds: each row the window shows, changed in the
// window's copy, is written to its own key alone, with its row's effects.
TEST_F(SettingsValuesTest, EveryShownRowWritesOnlyItsKey)
{
    // Rows added to the table are covered without a change here. The index serves both the table
    // and the values' app array, which must keep the same order.
    for (int i = 0; i < xr_app_setting_count; ++i) {
        const XrSettingRow& def = xr_app_settings[i];
        const XrSettingWidget& w = def.widget;
        if (w.control == XrSettingControl::None)
            continue;
        SCOPED_TRACE(def.name);
        restore();
        XrSettingsValues before;
        before.read(*app, map.get(), nullptr);
        XrSettingsValues now = before;
        XrSettingValue& value = now.app[i];
        // The expected line is built from the row's key, not its name, because the two can differ.
        std::string line = xr_utf8(def.key) + "=";
        if (def.type == XrSettingType::Text) {
            value.text = XrString(L"changed");
            line += "changed";
        } else {
            // Each branch must give a number other than the stored one, or no line would change. A
            // toggle flips; a ChoiceOf takes its first listed value, or the second when the first
            // is stored; other controls step on and wrap, so with three choices 2 becomes (2 + 1)
            // % 3 = 0. A choice therefore needs at least two different values.
            if (w.control == XrSettingControl::Toggle)
                value.number = value.number != 0 ? 0 : 1;
            else if (w.control == XrSettingControl::ChoiceOf)
                value.number = w.values[value.number != w.values[0] ? 0 : 1];
            else
                value.number = (value.number + 1) % w.choice_count;
            line += std::to_string(value.number);
        }
        // The effects come from the same table row, so this checks that they are reported, not
        // that the row lists the right ones; the literal flags in the case table above do that for
        // the settings named there.
        EXPECT_EQ(now.write_changes(before, *app, map.get(), nullptr), XrSettingsValues::ChangedApp | w.effects);
        ASSERT_TRUE(app->save(true));
        const std::vector<std::string> changes =
            xr_changed_lines(app_baseline, ProviderFiles::read(files.user_file("settings.txt")));
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0], line);
    }
}
