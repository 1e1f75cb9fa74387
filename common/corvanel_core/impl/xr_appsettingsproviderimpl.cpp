/*
 * Holds one value per row of the settings table and moves these values between memory and the
 * settings file. A new object starts from the table's initial values; read_app_settings_file then
 * gives each row its before value and lays over it what the file holds, section by section.
 * set_value and set_text change memory only and mark the row in given, which write_file consults
 * when it picks the rows to write. The GPS address and the beacon recipients have rows too, but
 * live in members of their own. Free-form texts without a row are left to the base class.
 */
#include "common/corvanel_core/impl/xr_appsettingsproviderimpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>

#include "common/container/xr_bytearray.h"
#include "common/corvanel_core/impl/xr_settingsfile.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_textutil.h"

namespace {

const XrSettingRow& row_def(int row) { return xr_app_settings[row]; }

// Compares the texts, not the pointers, so two rows with equal section names match wherever their
// strings are stored.
bool same_section(int a, int b) { return XrString(row_def(a).section) == row_def(b).section; }

// The whole text one finite number, blanks around it allowed.
bool is_decimal(const XrString& text)
{
    const TCHAR* begin = text.c_str();
    TCHAR* end = nullptr;
    const double v = std::wcstod(begin, &end);
    // No character consumed means no number; the finite test also turns away "inf", "nan" and a
    // number too large for a double.
    if (end == begin || !std::isfinite(v))
        return false;
    while (*end == L' ' || *end == L'\t')
        ++end;
    // Only the end of the text may follow the blanks: "12.5 " passes, "12.5m" does not.
    return *end == 0;
}

} // namespace

XrAppSettingsProviderImpl::XrAppSettingsProviderImpl()
{
    // given stays false here, so a row marked written_only_when_given is left out of a save until
    // it is set or found in the file.
    for (int i = 0; i < xr_app_setting_count; ++i) {
        values_by_row[i].number = row_def(i).initial;
        values_by_row[i].text = XrString(row_def(i).initial_text);
    }
}

void XrAppSettingsProviderImpl::set_gps_address(const unsigned char* address)
{
    std::memcpy(gps_address, address, sizeof gps_address);
}

void XrAppSettingsProviderImpl::set_value(XrAppSettingId id, int value)
{
    // The number kept is what set_check makes of value, so get_value may return another one than
    // was passed in. Numbers from the file go through read_check instead.
    values_by_row[id.row].number = id.def().set_check.apply(value);
    given[id.row] = true;
}

void XrAppSettingsProviderImpl::set_text(XrAppSettingId id, const XrString& value)
{
    values_by_row[id.row].text = value;
    given[id.row] = true;
}

int XrAppSettingsProviderImpl::free_form_row(const XrString& key)
{
    // Key and section must both fit; a key that the table has only in another section gives -1 and
    // is treated as a free-form text.
    for (int i = 0; i < xr_app_setting_count; ++i)
        if (key == row_def(i).key && XrString(row_def(i).section) == xr_free_form_section)
            return i;
    return -1;
}

XrString XrAppSettingsProviderImpl::get_string(const XrString& key, const XrString& default_value)
{
    const int row = free_form_row(key);
    return row < 0 ? XrFileSettingsProvider::get_string(key, default_value) : file_form(row);
}

bool XrAppSettingsProviderImpl::set_string(const XrString& key, const XrString& value)
{
    const int row = free_form_row(key);
    if (row < 0)
        return XrFileSettingsProvider::set_string(key, value);
    const XrAppSettingId id = XrAppSettingId::at(row);
    switch (row_def(row).type) {
    case XrSettingType::Bool:
        set_value(id, leading_int(value) != 0 ? 1 : 0);
        break;
    case XrSettingType::InverseBool:
        // The file form is the opposite of the number held: the text "1" stores 0, and file_form
        // turns that 0 back into "1".
        set_value(id, leading_int(value) != 0 ? 0 : 1);
        break;
    case XrSettingType::Int:
        set_value(id, leading_int(value));
        break;
    default:
        set_text(id, value);
        break;
    }
    return true;
}

XrString XrAppSettingsProviderImpl::file_form(int row) const
{
    const XrSettingValue& value = values_by_row[row];
    XrString text;
    switch (row_def(row).type) {
    case XrSettingType::Bool:
        text = value.number != 0 ? L"1" : L"0";
        break;
    case XrSettingType::InverseBool:
        text = value.number == 0 ? L"1" : L"0";
        break;
    case XrSettingType::Int:
        text.format(20, L"%d", value.number);
        break;
    default:
        text = value.text;
        break;
    }
    return text;
}

void XrAppSettingsProviderImpl::read_app_settings_file()
{
    std::unique_ptr<XrStorageConfiguration> c = open_settings_file(XrPathResolver::resolve(file_path), true);
    if (!c)
        return; // no file to be had: the values of a new object stay
    for_each_section(xr_app_settings, [&](int first, int end) { read_section(*c, first, end); });
    // A file with another mark, or none, has its timeout replaced by 90, whatever it held. This
    // has to follow the reading of the sections, which would overwrite both values. The new mark
    // stays in memory until the next save.
    if (get_text("settings_compatibility") != compatibility) {
        values_by_row[XrAppSettingId("timeout").row].number = 90;
        set_text("settings_compatibility", XrString(compatibility));
    }
}

// The rows first..end-1 share a section: each takes its value before
// reading, then the one the file holds.
void XrAppSettingsProviderImpl::read_section(XrConfiguration& c, int first, int end)
{
    // The rows are reset before the section is opened, so a section that cannot be opened leaves
    // the before values, not those of the constructor or of an earlier reading.
    for (int i = first; i < end; ++i) {
        values_by_row[i].number = row_def(i).before;
        values_by_row[i].text = XrString(row_def(i).before_text);
        given[i] = false;
        if (row_def(i).type == XrSettingType::GpsAddress)
            std::memset(gps_address, 0, sizeof gps_address);
        if (row_def(i).type == XrSettingType::Recipients)
            beacon_recipients.remove_all();
    }
    if (c.create_key_path(row_def(first).section) != XrConfiguration::OK)
        return;
    if (XrString(row_def(first).section) == xr_free_form_section) {
        // The free-form texts keep the keys the table does not know; a
        // row's key is its row.
        load_values(c);
        for (int i = first; i < end; ++i)
            values.remove(XrString(row_def(i).key));
    }
    for (int i = first; i < end; ++i)
        read_row(c, i);
}

void XrAppSettingsProviderImpl::read_row(XrConfiguration& c, int row)
{
    const XrSettingRow& def = row_def(row);
    XrSettingValue& value = values_by_row[row];
    XrString held;
    // Notes whether the key can be had as text, apart from whether the typed reading below
    // succeeds. A key with an unusable value thus still counts as given, and the next save writes
    // the value the row ended up with.
    given[row] = c.get_string(def.key, held) == XrConfiguration::OK;
    switch (def.type) {
    case XrSettingType::Bool: {
        bool b = false;
        if (read_setting(c, def.key, b))
            value.number = b ? 1 : 0;
        break;
    }
    case XrSettingType::InverseBool: {
        // The result of the reading is not tested: b starts true, so unless the reading changes it
        // the number becomes 0, whatever before says. The Bool case keeps before instead.
        bool b = true;
        read_setting(c, def.key, b);
        value.number = b ? 0 : 1;
        break;
    }
    case XrSettingType::Int: {
        int n = 0;
        if (read_setting(c, def.key, n))
            value.number = n;
        // Runs also when nothing was read, so the before value has to pass read_check as well.
        value.number = def.read_check.apply(value.number);
        break;
    }
    case XrSettingType::Text:
        // A row marked decimal falls back to before_text when the file's text is not one whole
        // number; other texts are taken as they are.
        if (read_setting(c, def.key, value.text) && def.decimal && !is_decimal(value.text))
            value.text = XrString(def.before_text);
        break;
    case XrSettingType::GpsAddress:
        read_gps_address(c, row);
        break;
    case XrSettingType::Recipients:
        read_recipients(c);
        break;
    }
}

// Taken only beside a "port"; a receiver without both is searched for.
void XrAppSettingsProviderImpl::read_gps_address(XrConfiguration& c, int row)
{
    // The rows of these two keys must be read before the address row: a later read_section or
    // read_row of them would put the default or the file's value back.
    auto search = [this] {
        set_value("gps_autoconnect", 1);
        set_value("gps_port", -1);
    };
    int port = 0;
    // Only the presence of the port counts here; its number is not used.
    if (!read_setting(c, XrAppSettingId("gps_port").def().key, port)) {
        search();
        return;
    }
    XrString addr;
    if (!read_setting(c, row_def(row).key, addr)) {
        // The port is known but the address is not, so gps_port keeps its value and only
        // autoconnect is switched on.
        set_value("gps_autoconnect", 1);
        return;
    }
    // Whole pairs of digits give bytes, high digit first; a character that
    // is no digit, a pair without its second digit or a seventh byte ends
    // the address, and the receiver is searched for. The bytes before the
    // fault stay.
    const int n = addr.length();
    int digits = 0;
    while (digits < n && hex_value(addr.char_at(digits)) >= 0)
        ++digits;
    // The limit of six bytes keeps the copy below inside gps_address. For "0a1b2" digits is 5 and
    // whole is 2, so 0a and 1b are stored; the odd length then starts the search.
    const int whole = std::min(digits / 2, static_cast<int>(sizeof gps_address));
    XrByteArray bytes(8, 8);
    if (hex_to_bytes(XrString(addr.c_str(), 2 * whole).c_str(), bytes) && bytes.get_num_items() > 0)
        std::memcpy(gps_address, bytes.get_items(), static_cast<std::size_t>(bytes.get_num_items()));
    if (digits != n || n % 2 != 0 || n / 2 > static_cast<int>(sizeof gps_address))
        search();
}

void XrAppSettingsProviderImpl::read_recipients(XrConfiguration& c)
{
    std::unique_ptr<XrConfigurationIterator> it(c.create_value_iterator());
    XrString name;
    // The names serve only to fetch the values, which are taken in the iterator's order until
    // eight are held.
    while (it && beacon_recipients.get_num_items() < max_beacon_recipients && it->get_next(name)) {
        XrString value;
        if (c.get_string(name.c_str(), value) == XrConfiguration::OK)
            beacon_recipients.append(value);
    }
}

bool XrAppSettingsProviderImpl::save(bool silent)
{
    const bool written = write_file();
    if (!silent)
        notify_listeners(&XrAppSettingsListener::settings_changed);
    return written;
}

bool XrAppSettingsProviderImpl::write_file()
{
    std::unique_ptr<XrStorageConfiguration> c = open_settings_file(XrPathResolver::resolve(file_path), false);
    if (!c)
        return false;
    bool section_open = false;
    for (int i = 0; i < xr_app_setting_count; ++i) {
        // Rows of one section must stand together in the table, since a section is opened only
        // where its name differs from the row before.
        if (i == 0 || !same_section(i - 1, i)) {
            section_open = c->create_key_path(row_def(i).section) == XrConfiguration::OK;
            // The free-form texts go first, so a row with the same key overwrites them and the
            // row's value wins.
            if (section_open && XrString(row_def(i).section) == xr_free_form_section)
                write_to(*c);
        }
        // A section that cannot be opened loses its rows from this write without failing it; the
        // result depends on the final save alone.
        if (section_open && (given[i] || !row_def(i).written_only_when_given))
            write_row(*c, i);
    }
    return c->save() == XrConfiguration::OK;
}

void XrAppSettingsProviderImpl::write_row(XrConfiguration& c, int row)
{
    const XrSettingRow& def = row_def(row);
    const XrSettingValue& value = values_by_row[row];
    switch (def.type) {
    case XrSettingType::Bool:
        c.set_bool(def.key, value.number != 0);
        break;
    case XrSettingType::InverseBool:
        c.set_int(def.key, value.number == 0 ? 1 : 0);
        break;
    case XrSettingType::Int:
        c.set_int(def.key, value.number);
        break;
    case XrSettingType::Text:
        c.set_string(def.key, value.text.c_str());
        break;
    case XrSettingType::GpsAddress: {
        XrString addr;
        for (unsigned char b : gps_address) {
            XrString pair;
            // Two digits for each byte, with a leading zero, because read_gps_address takes the
            // text in pairs: 10 becomes "0a", and six bytes give twelve digits.
            pair.format(3, L"%02x", b);
            addr += pair;
        }
        c.set_string(def.key, addr.c_str());
        break;
    }
    case XrSettingType::Recipients: {
        std::unique_ptr<XrConfigurationIterator> it(c.create_value_iterator());
        XrString name;
        // Old entries go first, so a shorter list leaves none behind; two recipients end up under
        // the keys 0 and 1. The section must hold nothing but recipients, as all its values are
        // deleted here and all are read as recipients.
        while (it && it->get_next(name))
            c.delete_value(name.c_str());
        for (int i = 0; i < beacon_recipients.get_num_items(); ++i) {
            XrString key;
            key.format(12, L"%d", i);
            c.set_string(key.c_str(), beacon_recipients.get_item_ptr(i)->c_str());
        }
        break;
    }
    }
}
