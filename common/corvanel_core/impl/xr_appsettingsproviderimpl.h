// The application settings kept in "?:\kestrova\settings.txt": one value per
// row of the settings table (xr_appsettingstable.h), read and written in the
// table's order.
#pragma once

#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"

class XrConfiguration;

class XrAppSettingsProviderImpl : public XrAppSettingsProvider {
public:
    // The file the settings live in.
    static constexpr const TCHAR* file_path = L"?:\\kestrova\\settings.txt";
    // The compatibility mark of the current file layout.
    static constexpr const TCHAR* compatibility = xr_settings_compatibility;
    // The service host used while the file names none.
    static constexpr const TCHAR* default_server = xr_default_service_host;
    static constexpr int max_beacon_recipients = 8;

    // Every row holds its value of a new provider.
    XrAppSettingsProviderImpl();
    ~XrAppSettingsProviderImpl() override = default;

    // Reads the file once at start (made when missing); a file that cannot
    // be read leaves the values of a new object. The file is not written.
    void read_app_settings_file();
    // Writes the file (keys this version does not know are kept) and, unless
    // silent, tells every listener, whether or not the write succeeded.
    bool save(bool silent) override;

    const unsigned char* get_gps_address() override { return gps_address; }
    void set_gps_address(const unsigned char* address) override;
    XrArray<XrString>& get_beacon_recipients() override { return beacon_recipients; }
    void clear_beacon_recipients() override { beacon_recipients.remove_all(); }
    void add_beacon_recipient(const XrString& r) override { beacon_recipients.append(r); }

    int get_value(XrAppSettingId id) override { return values_by_row[id.row].number; }
    void set_value(XrAppSettingId id, int value) override;
    const XrString& get_text(XrAppSettingId id) override { return values_by_row[id.row].text; }
    void set_text(XrAppSettingId id, const XrString& value) override;

    // A key of a row of the free-form section reaches the row's value, in
    // its file form; other keys are free-form texts.
    XrString get_string(const XrString& key, const XrString& default_value) override;
    bool set_string(const XrString& key, const XrString& value) override;

private:
    void read_section(XrConfiguration& c, int first, int end);
    void read_row(XrConfiguration& c, int row);
    void read_gps_address(XrConfiguration& c, int row);
    void read_recipients(XrConfiguration& c);
    // The row of the free-form section with this key; -1 for none.
    static int free_form_row(const XrString& key);
    XrString file_form(int row) const;
    void write_row(XrConfiguration& c, int row);
    bool write_file();

    XrSettingValue values_by_row[xr_app_setting_count];
    // Read from the file or set since: rows written only when given.
    bool given[xr_app_setting_count] = {};
    unsigned char gps_address[6] = {0, 0, 0, 0, 0, 0};
    XrArray<XrString> beacon_recipients{8, 0};
};
