/*
 * Keeps the settings that are read with each map and moves them between a settings file and
 * memory, following the table xr_map_settings. A row's type decides how its value is reset, read
 * and written: plain values sit in numbers or texts at the row's index, while the view centre, the
 * update time and the abbreviations have members of their own. The map provider drives it:
 * map_initialized resets the rows and reads the file, map_closing resets them again. Changes stay
 * in memory until save writes the file, so a change to the format in read_row needs its match in
 * write_row.
 */
#include "common/corvanel_core/impl/xr_mapsettingsproviderimpl.h"

#include "common/corvanel_core/impl/xr_settingsfile.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_tokenparser.h"
#include "common/types/xr_coordinate.h"

namespace {

constexpr const TCHAR* metric_system = L"metric_system"; // read when measurement_system is missing (1 metric)

// File value <-> field: the file says 1 for metric.
int from_file_units(int v)
{
    // File 0 becomes 1, file 1 becomes 0 and 2 stays 2. An unknown value such as 7 becomes 0, as a
    // file's 1 does.
    switch (v) {
    case 0:
        return 1;
    case 1:
        return 0;
    case 2:
        return 2;
    default:
        return 0;
    }
}

// Undoes from_file_units for 0, 1 and 2: a field of 0 is written as 1 and read back as 0. Another
// value is written as 1.
int to_file_units(int v)
{
    switch (v) {
    case 0:
        return 1;
    case 1:
        return 0;
    case 2:
        return 2;
    default:
        return 1;
    }
}

// One row index serves this table as well as numbers and texts.
const XrMapSettingRow& row_def(int row) { return xr_map_settings[row]; }

} // namespace

XrMapSettingsProviderImpl::XrMapSettingsProviderImpl()
{
    // New keeps no row back, so the values are filled before the provider can call this listener.
    set_rows(New);
    // looked up by name: the map provider is deleted before this one
    if (XrMapProvider* maps = XrMapProvider::get_instance())
        maps->add_listener(this);
}

XrMapSettingsProviderImpl::~XrMapSettingsProviderImpl()
{
    // looked up by name: the map provider is deleted before this one
    if (XrMapProvider* maps = XrMapProvider::get_instance())
        maps->remove_listener(this);
}

int XrMapSettingsProviderImpl::get_measurement_system()
{
    XrString allowed;
    // Unless the resource text is exactly "yes" the answer is 0, the metric value, whatever is
    // stored. The stored number is not changed by this.
    if (!allowed.load_text(R_STR_ALLOW_METRIC_SWITCH) || allowed != L"yes")
        return 0;
    return number("measurement_system");
}

void XrMapSettingsProviderImpl::get_default_view(XrCoordinate& centre, int& scale, int& perspective, int& rotation,
                                                 int& view_mode)
{
    centre = default_view_coordinate;
    scale = number("default_view_scale");
    perspective = number("default_view_perspective");
    rotation = number("default_view_rotation");
    view_mode = number("default_view_mode");
}

// Changes memory only; the view reaches the file with the next save.
void XrMapSettingsProviderImpl::set_default_view(const XrCoordinate& centre, int scale, int perspective,
                                                 int rotation, int view_mode)
{
    default_view_coordinate = centre;
    number("default_view_scale") = scale;
    number("default_view_perspective") = perspective;
    number("default_view_rotation") = rotation;
    number("default_view_mode") = view_mode;
}

void XrMapSettingsProviderImpl::map_initialized()
{
    read_map_settings_file();
}

void XrMapSettingsProviderImpl::map_closing()
{
    // Nothing is written here, so changes not saved before the closing are lost, except in rows
    // marked as kept.
    set_rows(Closing);
}

// New resets all rows. Closing and BeforeRead pass over the rows whose keep flag names that
// moment, and BeforeRead takes the row's before value instead of its initial one. A row passed
// over keeps its number, its text and its own member alike.
void XrMapSettingsProviderImpl::set_rows(Moment moment)
{
    const unsigned kept = moment == Closing ? XrMapKeptAtClose : moment == BeforeRead ? XrMapKeptBeforeRead : 0;
    for (int i = 0; i < xr_map_setting_count; ++i) {
        const XrMapSettingRow& def = row_def(i);
        if ((def.keep & kept) != 0)
            continue;
        numbers[i] = moment == BeforeRead ? def.before : def.initial;
        texts[i].clear();
        switch (def.type) {
        case XrMapSettingType::ViewCentre:
            default_view_coordinate = XrCoordinate();
            break;
        case XrMapSettingType::Time:
            // Before a read the time is 0, so a file without it does not look freshly updated; at
            // the other moments it is the current time.
            if (moment == BeforeRead)
                speedcam_latest_update = XrDatetime(0);
            else
                speedcam_latest_update.set_now();
            break;
        case XrMapSettingType::List:
            set_abbreviations(nullptr);
            break;
        default:
            break;
        }
    }
}

void XrMapSettingsProviderImpl::read_map_settings_file()
{
    // Reset before the file is opened, so a map without a settings file gets the defaults and not
    // the previous map's values.
    set_rows(BeforeRead);
    std::unique_ptr<XrStorageConfiguration> c = open_settings_file(XrPathResolver::resolve(file_path), true);
    if (!c)
        return;
    for_each_section(xr_map_settings, [&](int first, int end) { read_section(*c, first, end); });
}

// The rows first..end-1 share a section.
void XrMapSettingsProviderImpl::read_section(XrConfiguration& c, int first, int end)
{
    // A section that cannot be opened leaves its rows at the values set before the read.
    if (c.create_key_path(row_def(first).section) != XrConfiguration::OK)
        return;
    if (XrString(row_def(first).section) == xr_map_settings_rows::settings) {
        // The free-form texts keep the keys the table does not know; a row's
        // key is its row (and a row that writes nothing leaves the file's
        // line as it is).
        load_values(c);
        for (int i = first; i < end; ++i)
            values.remove(XrString(row_def(i).key));
    }
    for (int i = first; i < end; ++i)
        read_row(c, i);
}

// Takes one row's value from the open section. Int, Bool and Text pass in the current value and
// ignore the result, which relies on read_setting leaving the value alone when the key is missing.
void XrMapSettingsProviderImpl::read_row(XrConfiguration& c, int row)
{
    const XrMapSettingRow& def = row_def(row);
    switch (def.type) {
    case XrMapSettingType::Int:
        read_setting(c, def.key, numbers[row]);
        break;
    case XrMapSettingType::Bool: {
        bool b = numbers[row] != 0;
        read_setting(c, def.key, b);
        numbers[row] = b ? 1 : 0;
        break;
    }
    case XrMapSettingType::Units: {
        int units = 0;
        if (read_setting(c, def.key, units)) {
            numbers[row] = from_file_units(units);
        } else {
            // Without the units key metric_system decides: 1 gives 0 and another number gives 2.
            // With neither key metric keeps its 1 and the result is 0.
            int metric = 1;
            read_setting(c, metric_system, metric);
            numbers[row] = metric == 1 ? 0 : 2;
        }
        break;
    }
    case XrMapSettingType::ViewCentre: {
        XrString view;
        if (read_setting(c, def.key, view))
            read_default_view(view);
        break;
    }
    case XrMapSettingType::ViewScale:
    case XrMapSettingType::ViewMode:
    case XrMapSettingType::ViewPerspective:
    case XrMapSettingType::ViewRotation:
        break; // read with the centre
    case XrMapSettingType::Time: {
        int seconds = 0;
        read_setting(c, def.key, seconds);
        speedcam_latest_update = XrDatetime(seconds);
        break;
    }
    case XrMapSettingType::Text:
        read_setting(c, def.key, texts[row]);
        break;
    case XrMapSettingType::OptionalText: {
        XrString t;
        // An empty value is ignored, so it cannot wipe a text that set_rows kept.
        if (read_setting(c, def.key, t) && !t.is_empty())
            texts[row] = t;
        break;
    }
    case XrMapSettingType::List: {
        XrString t;
        if (!read_setting(c, def.key, t))
            break;
        // Both | and ; separate items and empty pieces are dropped: "a;b||c" gives a, b and c. A
        // text with no items leaves the abbreviations as they were.
        auto list = std::make_unique<XrArray<XrString>>(8, 0);
        XrTokenParser parser(t, L'|');
        parser.add_delimiter(L';');
        while (const TCHAR* piece = parser.parse_next(true, true)) {
            if (*piece != 0)
                list->append(XrString(piece));
        }
        if (list->get_num_items() > 0)
            set_abbreviations(list.release());
        break;
    }
    }
}

// The fields are latitude, longitude, scale, mode, perspective and rotation.
// "50.5|14.25|2000|1|30|0" sets them all, while "||2000|0|0|0" leaves the centre and sets the
// rest.
void XrMapSettingsProviderImpl::read_default_view(const XrString& text)
{
    XrTokenParser parser(text, L'|');
    const TCHAR* lat_text = parser.parse_next(true, true);
    const TCHAR* lon_text = lat_text != nullptr ? parser.parse_next(true, true) : nullptr;
    double lat = 0;
    double lon = 0;
    int scale = 0;
    // A view saved without a centre has both fields empty: its scale and
    // mode are kept all the same.
    const bool centre = lon_text == nullptr || *lat_text != 0 || *lon_text != 0;
    // Nothing is stored until the centre and a scale above 0 have been read, so a damaged text
    // leaves the whole view as it was. The null test comes first because the latitude text may be
    // null as well.
    if (lon_text == nullptr ||
        (centre && (!parse_latitude(XrString(lat_text), lat) || !parse_longitude(XrString(lon_text), lon))) ||
        !parser.parse_int(scale) || scale <= 0)
        return;
    if (centre)
        default_view_coordinate = XrCoordinate(lon, lat);
    number("default_view_scale") = scale;
    int mode = 0;
    int perspective = 0;
    int rotation = 0;
    // Mode, perspective and rotation are taken together or not at all; if one is missing, only the
    // centre and the scale change.
    if (parser.parse_int(mode) && parser.parse_int(perspective) && parser.parse_int(rotation)) {
        number("default_view_mode") = mode != 0 ? 1 : 0;
        number("default_view_perspective") = perspective;
        number("default_view_rotation") = rotation;
    }
}

// Listeners are told even when the file could not be written, since the values in memory hold
// either way. With silent set only the result reports the outcome.
bool XrMapSettingsProviderImpl::save(bool silent)
{
    const bool written = write_file();
    if (!silent)
        notify_listeners(&XrMapSettingsListener::map_settings_changed);
    return written;
}

bool XrMapSettingsProviderImpl::write_file()
{
    std::unique_ptr<XrStorageConfiguration> c = open_settings_file(XrPathResolver::resolve(file_path), false);
    if (!c)
        return false;
    // The return inside ends one section, not the whole save: the remaining sections are still
    // written, and the result comes from the final save alone.
    for_each_section(xr_map_settings, [&](int first, int end) {
        bool open = false;
        for (int i = first; i < end; ++i) {
            if (!open) {
                // A section whose rows have nothing to write is not made.
                if (!writes(i))
                    continue;
                if (c->create_key_path(row_def(first).section) != XrConfiguration::OK)
                    return;
                open = true;
                // The free-form values go in first and the table's rows after them, so a row wins
                // over a free-form value with its key.
                if (XrString(row_def(first).section) == xr_map_settings_rows::settings)
                    write_to(*c);
            }
            write_row(*c, i);
        }
    });
    return c->save() == XrConfiguration::OK;
}

// Tells whether a row puts a line of its own into the file. The scale, mode, perspective and
// rotation travel in the view centre's line, and Bool rows are read but not written. write_row
// relies on the List case here before it uses the abbreviations.
bool XrMapSettingsProviderImpl::writes(int row) const
{
    switch (row_def(row).type) {
    case XrMapSettingType::Bool:
    case XrMapSettingType::ViewScale:
    case XrMapSettingType::ViewMode:
    case XrMapSettingType::ViewPerspective:
    case XrMapSettingType::ViewRotation:
        return false;
    case XrMapSettingType::OptionalText:
        return !texts[row].is_empty();
    case XrMapSettingType::List:
        return abbreviations && abbreviations->get_num_items() > 0;
    default:
        return true;
    }
}

void XrMapSettingsProviderImpl::write_row(XrConfiguration& c, int row)
{
    if (!writes(row))
        return;
    const XrMapSettingRow& def = row_def(row);
    switch (def.type) {
    case XrMapSettingType::Int:
        c.set_int(def.key, numbers[row]);
        break;
    case XrMapSettingType::Units:
        c.set_int(def.key, to_file_units(numbers[row]));
        break;
    case XrMapSettingType::ViewCentre: {
        // Without a centre its two fields stay empty (written as 0/0 they
        // would read back as a view of that place); the scale and the mode
        // the person chose are kept.
        XrString position;
        if (default_view_coordinate.is_valid())
            position.format(64, L"%f|%f", default_view_coordinate.get_latitude(),
                            default_view_coordinate.get_longitude());
        else
            position = XrString(L"|");
        XrString view;
        // Same field order as read_default_view. With a centre the text is like
        // "50.500000|14.250000|2000|1|30|0", without one "||2000|1|30|0".
        view.format(128, L"%s|%d|%d|%d|%d", position.c_str(), number("default_view_scale"),
                    number("default_view_mode") != 0 ? 1 : 0, number("default_view_perspective"),
                    number("default_view_rotation"));
        c.set_string(def.key, view.c_str());
        break;
    }
    case XrMapSettingType::Time:
        // UTC seconds: the reader takes them as UTC, so the time survives any
        // number of round trips.
        c.set_int(def.key, speedcam_latest_update.get_utc());
        break;
    case XrMapSettingType::Text:
    case XrMapSettingType::OptionalText:
        c.set_string(def.key, texts[row].c_str());
        break;
    case XrMapSettingType::List: {
        // Joined with | alone, though reading accepts ; too; an item that contains either sign
        // would come back as two.
        XrString joined;
        for (int i = 0; i < abbreviations->get_num_items(); ++i) {
            if (i > 0)
                joined += L"|";
            joined += *abbreviations->get_item_ptr(i);
        }
        c.set_string(def.key, joined.c_str());
        break;
    }
    default:
        break;
    }
}
