// The map settings, each declared once: its name, where it lives in the map
// folder's "map_settings_v2.txt", its file form, and its value at each of the
// three moments that set it: a new provider, the map closing, and just
// before the file is read (the file's value, when it holds one, follows).
//
// The map settings provider holds one value per row, reads and writes the
// rows in table order, and sets every row at those moments from here.
// Adding a map setting is a row here. Code reaches a row by its name:
// XrMapSettingId("default_view_scale").
#pragma once

#include <string_view>

#include "common/container/xr_defs.h"
#include "common/corvanel_core/interfaces/xr_settingrowid.h"

// The file form of a row's value.
enum class XrMapSettingType : unsigned char {
    Int,             // decimal
    Bool,            // "1" / "0"; read only: a save leaves the file's line as it is
    Units,           // the unit system; the file says 1 for metric (0 and 1 swap), or the older
                     // "metric_system" (1 metric, else the third system) when the key is absent
    ViewCentre,      // the parts of the start view, one text "lat|lon|scale|mode|perspective|rotation"
    ViewScale,       // (each part a row of its own; the centre is taken only with a scale above 0,
    ViewMode,        // the last three only together)
    ViewPerspective,
    ViewRotation,
    Time,            // UTC seconds; absent from a section that is there: 0
    Text,
    OptionalText,    // taken and written only when not empty
    List,            // texts split at "|" and ";" (blanks trimmed, empty pieces dropped), written joined
                     // by "|", and only when there is one
};

// What a moment does to a row: sets it to the row's number (texts empty,
// the centre invalid, the list none, the time now or, before the file is
// read, 0), or keeps what it holds.
enum XrMapSettingKeep : unsigned char {
    XrMapKeepNone = 0,
    XrMapKeptAtClose = 1,
    XrMapKeptBeforeRead = 2,
};

struct XrMapSettingRow {
    const char* name = nullptr; // the provider's value, as the code names it
    const TCHAR* section = nullptr;
    const TCHAR* key = nullptr;
    XrMapSettingType type = XrMapSettingType::Int;
    int initial = 0; // a new provider's number, and the number once the map closes
    int before = 0;  // the number just before the file is read
    unsigned keep = XrMapKeepNone;

    constexpr XrMapSettingRow numbers(int new_value, int before_reading) const
    {
        XrMapSettingRow r = *this;
        r.initial = new_value;
        r.before = before_reading;
        return r;
    }
    constexpr XrMapSettingRow kept(unsigned moments) const
    {
        XrMapSettingRow r = *this;
        r.keep = moments;
        return r;
    }
};

constexpr XrMapSettingRow xr_map_setting(const char* name, const TCHAR* section, const TCHAR* key,
                                         XrMapSettingType type)
{
    XrMapSettingRow r;
    r.name = name;
    r.section = section;
    r.key = key;
    r.type = type;
    return r;
}

namespace xr_map_settings_rows {

using T = XrMapSettingType;
constexpr const TCHAR* settings = L"\\settings";
constexpr const TCHAR* speedcam = L"\\speedcam";
constexpr const TCHAR* filter = L"\\uppercountyfilter";
constexpr const TCHAR* view = L"defaultview";

inline constexpr XrMapSettingRow rows[] = {
    xr_map_setting("measurement_system", settings, L"measurement_system", T::Units),
    xr_map_setting("right_side_traffic", settings, L"right_side_traffic", T::Bool).numbers(1, 1),
    xr_map_setting("default_view_centre", settings, view, T::ViewCentre),
    // A map whose file holds no start view is shown a little closer than a
    // provider that has read none.
    xr_map_setting("default_view_scale", settings, view, T::ViewScale).numbers(7650, 7500),
    // 1 = 3D.
    xr_map_setting("default_view_mode", settings, view, T::ViewMode).kept(XrMapKeptAtClose),
    xr_map_setting("default_view_perspective", settings, view, T::ViewPerspective).numbers(2, 2),
    xr_map_setting("default_view_rotation", settings, view, T::ViewRotation),
    xr_map_setting("latest_searched_poi_category", settings, L"latest_searched_poi_category", T::Int),

    xr_map_setting("speedcam_latest_update", speedcam, L"latest_update", T::Time).kept(XrMapKeptBeforeRead),
    xr_map_setting("speedcam_db_size", speedcam, L"db_size", T::Int),
    xr_map_setting("speedcam_latest_checksum", speedcam, L"latest_checksum", T::Text).kept(XrMapKeptBeforeRead),

    // The map's upper-county names, built by the address search and cached here.
    xr_map_setting("abbreviations", filter, L"abbreviations", T::List).kept(XrMapKeptAtClose),
    xr_map_setting("last_filter", filter, L"last_filter", T::OptionalText)
        .kept(XrMapKeptAtClose | XrMapKeptBeforeRead),
};

} // namespace xr_map_settings_rows

inline constexpr const auto& xr_map_settings = xr_map_settings_rows::rows;
inline constexpr int xr_map_setting_count = sizeof xr_map_settings / sizeof xr_map_settings[0];

// A row of the table, named at compile time by its name.
using XrMapSettingId = XrSettingRowId<xr_map_settings_rows::rows>;

namespace xr_map_settings_rows {

// Each name once, the rows of a section together, the parts of the start
// view together and in the order of its text.
constexpr bool well_formed()
{
    int view_parts = 0;
    for (int i = 0; i < xr_map_setting_count; ++i) {
        const T t = rows[i].type;
        if (t >= T::ViewCentre && t <= T::ViewRotation) {
            if (static_cast<int>(t) - static_cast<int>(T::ViewCentre) != view_parts++)
                return false;
        } else if (view_parts != 0 && view_parts != 5) {
            return false;
        }
        for (int j = i + 1; j < xr_map_setting_count; ++j)
            if (std::string_view(rows[i].name) == rows[j].name)
                return false;
    }
    for (int i = 1; i < xr_map_setting_count; ++i)
        for (int j = i + 1; j < xr_map_setting_count; ++j)
            if (std::wstring_view(rows[j].section) == rows[i - 1].section &&
                std::wstring_view(rows[i].section) != rows[i - 1].section)
                return false;
    return view_parts == 5;
}
static_assert(well_formed(), "the map settings table holds a name twice or splits a section or the start view");

} // namespace xr_map_settings_rows
