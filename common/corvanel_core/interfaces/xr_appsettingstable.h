// The application settings, each declared once: its name, where it lives in
// "settings.txt", its type, the value of a new provider and the value taken
// before the file is read, how a value read from the file (or given to the
// setter) is checked, and the control of the settings window that shows it.
//
// The provider keeps one value per row, reads and writes the rows in table
// order (the order of the keys in a new file), and the settings window
// fills, collects and writes back every row that names a control (a toggle
// or combo box the window's design lacks is made for it). Adding a setting
// is a row here; only a new kind of control needs the design too. Code
// reaches a row by its name: get_value("autozoom") of the provider.
#pragma once

#include <initializer_list>
#include <string_view>

#include "common/container/xr_defs.h"
#include "common/container/xr_string.h"
#include "common/corvanel_core/interfaces/xr_settingrowid.h"
#include "common/misc/xr_msgids.h"

// The file form of a row's value.
enum class XrSettingType : unsigned char {
    Bool,        // "1" / "0"
    Int,         // decimal
    Text,
    InverseBool, // an int held, 0 written as "1", anything else as "0"; read back as 0 / 1
    GpsAddress,  // 6 bytes as 12 hexadecimal digits; taken only with a "port" beside it
    Recipients,  // the values of the section, named "0", "1", ...; at most eight read
};

// How a number read from the file (or given to a setter) is checked: one of
// the kept values, or within low..high; anything else becomes `otherwise`.
// Without values or range every number is kept.
struct XrSettingCheck {
    int count = 0;
    int kept[4] = {};
    int low = 0;
    int high = -1;
    int otherwise = 0;

    constexpr bool checks() const { return count > 0 || low <= high; }
    constexpr int apply(int v) const
    {
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                if (kept[i] == v)
                    return v;
            return otherwise;
        }
        if (low <= high)
            return v >= low && v <= high ? v : otherwise;
        return v;
    }
};

constexpr XrSettingCheck xr_kept(std::initializer_list<int> values, int otherwise)
{
    XrSettingCheck c;
    for (int v : values)
        c.kept[c.count++] = v;
    c.otherwise = otherwise;
    return c;
}

constexpr XrSettingCheck xr_range(int low, int high, int otherwise)
{
    XrSettingCheck c;
    c.low = low;
    c.high = high;
    c.otherwise = otherwise;
    return c;
}

// The kind of control of the settings window that shows a row.
enum class XrSettingControl : unsigned char {
    None,
    Toggle,    // a check button: the bool
    Choice,    // a combo box: the row chosen is the value
    ChoiceOf,  // a combo box: the value of the row chosen (`values`)
    VoiceSet,  // a combo box of the installed voice sets: the name chosen
    Language,  // the language combo box: the locale of the row chosen
};

// What else a change of the row asks of the running program once saved.
enum XrSettingEffect : unsigned {
    XrEffectNone = 0,
    XrEffectTheme = 1u << 3,    // the map's colour theme
    XrEffectVolume = 1u << 4,   // the player's volume
    XrEffectVoice = 1u << 5,    // the route layer's voice set
    XrEffectRouting = 1u << 6,  // the route options
    XrEffectLanguage = 1u << 7, // the locale, its voice set and units
};

// The control of a row in the settings window.
struct XrSettingWidget {
    XrSettingControl control = XrSettingControl::None;
    const char* id = nullptr;        // the control in the design
    const char* page = nullptr;      // the page box its caption goes to
    int place = 0;                   // the caption's position among the window's captions (gaps leave room)
    int caption = 0;                 // the caption's text
    const char* captioned = nullptr; // the widget put under the caption, when not the control itself
    int choice_count = 0;            // Choice, ChoiceOf: the texts of the rows
    int choices[5] = {};
    int values[5] = {};              // ChoiceOf: the value of each row
    unsigned effects = XrEffectNone;

    constexpr XrSettingWidget effect(unsigned e) const
    {
        XrSettingWidget w = *this;
        w.effects |= e;
        return w;
    }
    constexpr XrSettingWidget under(const char* widget) const
    {
        XrSettingWidget w = *this;
        w.captioned = widget;
        return w;
    }
};

constexpr XrSettingWidget xr_shown(XrSettingControl control, const char* id, const char* page, int place,
                                   int caption, std::initializer_list<int> choices = {},
                                   std::initializer_list<int> values = {})
{
    XrSettingWidget w;
    w.control = control;
    w.id = id;
    w.page = page;
    w.place = place;
    w.caption = caption;
    for (int c : choices)
        w.choices[w.choice_count++] = c;
    int i = 0;
    for (int v : values)
        w.values[i++] = v;
    return w;
}

struct XrSettingRow {
    const char* name = nullptr; // the provider's value, as the code names it
    const TCHAR* section = nullptr;
    const TCHAR* key = nullptr;
    XrSettingType type = XrSettingType::Int;
    int initial = 0;                   // numbers: a new provider's value
    int before = 0;                    // numbers: the value before the file is read
    const TCHAR* initial_text = L"";   // texts: the same two
    const TCHAR* before_text = L"";
    XrSettingCheck read_check = {};    // a number read from the file
    XrSettingCheck set_check = {};     // a number given to the setter
    XrSettingWidget widget = {};
    bool decimal = false;                 // texts: a number with a fraction; a text that is no finite
                                          // number reads as the value before reading
    bool written_only_when_given = false; // written back only when the file held it (or it was set since)

    // Each builder returns a copy of the row with one change.
    constexpr XrSettingRow numbers(int new_value, int before_reading) const
    {
        XrSettingRow r = *this;
        r.initial = new_value;
        r.before = before_reading;
        return r;
    }
    constexpr XrSettingRow texts(const TCHAR* new_value, const TCHAR* before_reading) const
    {
        XrSettingRow r = *this;
        r.initial_text = new_value;
        r.before_text = before_reading;
        return r;
    }
    constexpr XrSettingRow read_as(XrSettingCheck check) const
    {
        XrSettingRow r = *this;
        r.read_check = check;
        return r;
    }
    constexpr XrSettingRow set_as(XrSettingCheck check) const
    {
        XrSettingRow r = *this;
        r.set_check = check;
        return r;
    }
    constexpr XrSettingRow as_decimal() const
    {
        XrSettingRow r = *this;
        r.decimal = true;
        return r;
    }
    constexpr XrSettingRow only_when_given() const
    {
        XrSettingRow r = *this;
        r.written_only_when_given = true;
        return r;
    }
    constexpr XrSettingRow shown(XrSettingWidget w) const
    {
        XrSettingRow r = *this;
        r.widget = w;
        return r;
    }
};

constexpr XrSettingRow xr_setting(const char* name, const TCHAR* section, const TCHAR* key, XrSettingType type)
{
    XrSettingRow r;
    r.name = name;
    r.section = section;
    r.key = key;
    r.type = type;
    return r;
}

// The section whose values the provider also keeps as free-form texts, so
// that keys this version does not know survive a save.
inline constexpr const TCHAR* xr_free_form_section = L"\\settings";
// The service host used while the file names none.
inline constexpr const TCHAR* xr_default_service_host = L"service.kestrova.example";
inline constexpr const TCHAR* xr_default_update_host = L"update.kestrova.example";
// The compatibility mark of the current file layout.
inline constexpr const TCHAR* xr_settings_compatibility = L"2.2.8";

namespace xr_app_settings_rows {

using T = XrSettingType;
using C = XrSettingControl;
constexpr const char* nav = "navigation_options";
constexpr const char* traffic = "traffic_options";
constexpr const TCHAR* settings = L"\\settings";
constexpr const TCHAR* gps = L"\\gps";
constexpr const TCHAR* server = L"\\server";
constexpr const TCHAR* traffic_section = L"\\traffic";
constexpr const TCHAR* beacon = L"\\beacon";
constexpr const TCHAR* positioning = L"\\positioning";
constexpr std::initializer_list<int> no_yes_ask = {R_STR_GS_TOLLROADS_NO, R_STR_GS_TOLLROADS_YES,
                                                   R_STR_GS_TOLLROADS_PROMPT};

inline constexpr XrSettingRow rows[] = {
    xr_setting("autozoom", settings, L"autozoom", T::Bool)
        .numbers(1, 1)
        .shown(xr_shown(C::Toggle, "automatic_scaling", nav, 10, R_STR_GS_AUTOZOOM_ITEM)),
    xr_setting("powersave", settings, L"powersave", T::Bool)
        .numbers(1, 0)
        .shown(xr_shown(C::Toggle, "powersave", nav, 40, R_STR_GS_POWERSAVE_ITEM)),
    xr_setting("antialias_mode", settings, L"antialias", T::InverseBool),
    xr_setting("trafficcam_alert", settings, L"trafficcam_alert", T::Bool)
        .numbers(1, 1)
        .shown(xr_shown(C::Toggle, "safety_camera_alerts", nav, 50, R_STR_GS_TRAFFICCAM_ALERT_ITEM)),
    xr_setting("tollroads", settings, L"tollroads", T::Int)
        .numbers(2, 2)
        .read_as(xr_kept({0, 1}, 2))
        .shown(xr_shown(C::Choice, "allow_toll_roads", nav, 60, R_STR_ROUTING_OPTIONS_TOLLROADS, no_yes_ask)
                   .effect(XrEffectRouting)),
    xr_setting("ferry", settings, L"ferry", T::Int)
        .numbers(2, 2)
        .read_as(xr_kept({0, 1}, 2))
        .shown(xr_shown(C::Choice, "allow_ferry", nav, 70, R_STR_ROUTING_OPTIONS_FERRY, no_yes_ask)
                   .effect(XrEffectRouting)),
    xr_setting("soundset", settings, L"soundset", T::Text)
        .shown(xr_shown(C::VoiceSet, "voice", nav, 30, R_STR_GS_SOUNDSET_ITEM)
                   .under("voice_hbox")
                   .effect(XrEffectVoice)),
    xr_setting("theme", settings, L"theme", T::Int)
        .read_as(xr_kept({1, 2}, 0))
        .shown(xr_shown(C::Choice, "colour_theme", nav, 80, R_STR_GS_THEME_ITEM,
                        {R_STR_GS_THEME_DAYLIGHT, R_STR_GS_THEME_NIGHT, R_STR_GS_THEME_BRIGHT})
                   .effect(XrEffectTheme)),
    xr_setting("handsfree_invoke", settings, L"handsfree_invoke", T::Bool),
    xr_setting("volume", settings, L"sounds", T::Int)
        .numbers(3, 3)
        .read_as(xr_kept({0, 1, 2}, 3))
        .shown(xr_shown(C::Choice, "guidance_volume", nav, 20, R_STR_GS_SOUND_ITEM,
                        {R_STR_SOUND_MUTE, R_STR_SOUND_LOW, R_STR_SOUND_MED, R_STR_SOUND_HIGH})
                   .effect(XrEffectVolume)),
    xr_setting("user_locale", settings, L"user_locale", T::Text)
        .shown(xr_shown(C::Language, "language", "language_options", 130, R_STR_LANGSETTINGS_LANG)
                   .effect(XrEffectLanguage)),
    xr_setting("route_type", settings, L"route_type", T::Int).read_as(xr_range(0, 4, 0)),
    xr_setting("toolbar_fullscreen", settings, L"toolbar_fullscreen", T::Bool).numbers(1, 1),
    xr_setting("toolbar_normal", settings, L"toolbar_normal", T::Bool).numbers(1, 1),
    // The map (without a route) and the route (while one is shown) north up
    // rather than turned with the heading.
    xr_setting("map_orientation_to_north", settings, L"map_orientation_to_north", T::Bool).numbers(1, 1),
    xr_setting("route_orientation_to_north", settings, L"route_orientation_to_north", T::Bool),
    // Tuning of the idle watch, absent from a new file: the lowest speed of
    // the recent fixes (m/s) that counts as moving, and the idle seconds
    // after which a board receiver is paused.
    xr_setting("fast_move_velocity", settings, L"fast_move_velocity", T::Text)
        .texts(L"4.0", L"4.0")
        .as_decimal()
        .only_when_given(),
    xr_setting("stalled_long_time", settings, L"stalled_long_time", T::Int)
        .numbers(10800, 10800)
        .only_when_given(),
    xr_setting("settings_compatibility", settings, L"settings_compatibility", T::Text),

    xr_setting("gps_autoconnect", gps, L"autoconnect", T::Bool).numbers(1, 1),
    xr_setting("gps_port", gps, L"port", T::Int).numbers(0, -1),
    xr_setting("gps_address", gps, L"addr", T::GpsAddress),
    xr_setting("gps_name", gps, L"name", T::Text),

    xr_setting("default_access_point", server, L"default_access_point", T::Text),
    xr_setting("server_address", server, L"address", T::Text).texts(L"", xr_default_service_host),
    xr_setting("server_port", server, L"httpport", T::Int).numbers(80, 80).set_as(xr_range(1, 65535, 80)),
    xr_setting("update_address", server, L"updateaddress", T::Text).texts(L"", xr_default_update_host),
    xr_setting("update_port", server, L"updateport", T::Int).numbers(80, 80).read_as(xr_range(1, 65535, 80)),
    xr_setting("timeout", server, L"timeout", T::Int).numbers(90, 90).read_as(xr_kept({60, 90, 120, 30}, 90)),
    xr_setting("last_locale", server, L"lastlocale", T::Text),

    xr_setting("traffic_enabled", traffic_section, L"trafficenabled", T::Bool)
        .shown(xr_shown(C::Toggle, "traffic_information", traffic, 100, R_STR_TRAFFIC_INFORMATION)
                   .effect(XrEffectRouting)),
    xr_setting("routing_option", traffic_section, L"routingoption", T::Bool)
        .numbers(1, 1)
        .shown(xr_shown(C::Toggle, "dynamic_routing", traffic, 110, R_STR_TRAFFIC_ROUTING_OPTIONS)
                   .effect(XrEffectRouting)),
    // A file without the key asks for manual updates.
    xr_setting("update_interval", traffic_section, L"updateinterval", T::Int)
        .numbers(10, 0)
        .read_as(xr_kept({10, 30, 60}, 0))
        .shown(xr_shown(C::ChoiceOf, "update_interval", traffic, 120, R_STR_TRAFFIC_UPDATE_INTERVAL,
                        {R_STR_UPDATE_INTERVAL_MANUAL, R_STR_UPDATE_INTERVAL_10, R_STR_UPDATE_INTERVAL_30,
                         R_STR_UPDATE_INTERVAL_60},
                        {0, 10, 30, 60})),

    xr_setting("beacon_autostart", beacon, L"autostart", T::Int).read_as(xr_kept({0, 1}, 2)),
    xr_setting("beacon_interval", beacon, L"interval", T::Int).numbers(600, 600),
    // Centimetres; 0 (and a file without the key) is no radius.
    xr_setting("beacon_radius", beacon, L"radius", T::Int).numbers(10000, 0),
    xr_setting("beacon_recipients", L"\\beacon\\recipients", L"", T::Recipients),

    xr_setting("positioning_provider", positioning, L"provider", T::Text),
    xr_setting("positioning_secondary", positioning, L"secondary", T::Text),
};

} // namespace xr_app_settings_rows

inline constexpr const auto& xr_app_settings = xr_app_settings_rows::rows;
inline constexpr int xr_app_setting_count = sizeof xr_app_settings / sizeof xr_app_settings[0];

// A row of the table, named at compile time by its name ("autozoom").
using XrAppSettingId = XrSettingRowId<xr_app_settings_rows::rows>;

// A row's value as the provider holds it: booleans and integers as the
// number, texts as the text.
struct XrSettingValue {
    int number = 0;
    XrString text;

    bool operator==(const XrSettingValue& other) const { return number == other.number && text == other.text; }
};

namespace xr_app_settings_rows {

constexpr bool same_text(const TCHAR* a, const TCHAR* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Each name once, each key once in its section, the rows of a section
// together, each control and caption place once, as many values as texts.
constexpr bool well_formed()
{
    for (int i = 0; i < xr_app_setting_count; ++i) {
        const XrSettingRow& a = rows[i];
        const XrSettingWidget& w = a.widget;
        if (w.choice_count > 5 || (w.control == C::ChoiceOf && w.choice_count == 0))
            return false;
        if (w.control != C::None && (w.id == nullptr || w.page == nullptr || w.place <= 0))
            return false;
        for (int j = i + 1; j < xr_app_setting_count; ++j) {
            const XrSettingRow& b = rows[j];
            if (std::string_view(a.name) == b.name)
                return false;
            const bool section = same_text(a.section, b.section);
            if (section && same_text(a.key, b.key))
                return false;
            if (section && j > i + 1 && !same_text(rows[j - 1].section, a.section))
                return false;
            if (w.control != C::None && b.widget.control != C::None &&
                (std::string_view(w.id) == b.widget.id || w.place == b.widget.place))
                return false;
        }
    }
    return true;
}
static_assert(well_formed(), "the settings table holds a name, key, control or place twice");

} // namespace xr_app_settings_rows
