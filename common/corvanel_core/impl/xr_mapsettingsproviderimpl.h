// The map settings kept in the map folder's "?:\mapdata\map_settings_v2.txt":
// one value per row of the map settings table (xr_mapsettingstable.h), read
// when a map has been opened, back to the table's values when it closes.
#pragma once

#include <memory>

#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/corvanel_core/interfaces/xr_mapsettingsprovider.h"
#include "common/corvanel_core/interfaces/xr_mapsettingstable.h"

class XrConfiguration;

class XrMapSettingsProviderImpl : public XrMapSettingsProvider, public XrMapListener {
public:
    static constexpr const TCHAR* file_path = L"?:\\mapdata\\map_settings_v2.txt";

    // Listens to the registered map provider.
    XrMapSettingsProviderImpl();
    ~XrMapSettingsProviderImpl() override;

    bool save(bool silent) override;

    int get_measurement_system() override;
    void set_measurement_system(int value) override { number("measurement_system") = value; }
    bool get_right_side_traffic() override { return number("right_side_traffic") != 0; }
    void get_default_view(XrCoordinate& centre, int& scale, int& perspective, int& rotation, int& view_mode) override;
    void set_default_view(const XrCoordinate& centre, int scale, int perspective, int rotation,
                          int view_mode) override;
    void set_default_view_flag(int view_mode) override { number("default_view_mode") = view_mode; }
    int get_latest_searched_poi_category() override { return number("latest_searched_poi_category"); }
    void set_latest_searched_poi_category(int v) override { number("latest_searched_poi_category") = v; }
    int get_reserved_value() override { return 0; }
    const XrDatetime& get_speedcam_latest_update() override { return speedcam_latest_update; }
    void set_speedcam_latest_update(const XrDatetime& v) override { speedcam_latest_update = v; }
    int get_speedcam_db_size() override { return number("speedcam_db_size"); }
    void set_speedcam_db_size(int v) override { number("speedcam_db_size") = v; }
    const XrString& get_speedcam_latest_checksum() override { return text("speedcam_latest_checksum"); }
    void set_speedcam_latest_checksum(const XrString& v) override { text("speedcam_latest_checksum") = v; }
    void set_abbreviations(XrArray<XrString>* list) override { abbreviations.reset(list); }
    XrArray<XrString>* get_abbreviations() override { return abbreviations.get(); }
    XrString get_last_filter() override { return text("last_filter"); }
    void set_last_filter(const XrString& v) override { text("last_filter") = v; }

    // Reads the file.
    void map_initialized() override;
    // Back to the defaults.
    void map_closing() override;

    // Reads the file (made empty when missing); a file that cannot be read
    // leaves the values set before the read.
    void read_map_settings_file();

private:
    enum Moment { New, Closing, BeforeRead };
    // Every row not kept at the moment takes the table's value for it.
    void set_rows(Moment moment);
    void read_section(XrConfiguration& c, int first, int end);
    void read_row(XrConfiguration& c, int row);
    void read_default_view(const XrString& text);
    // Whether the row has something of its own to write.
    bool writes(int row) const;
    void write_row(XrConfiguration& c, int row);
    bool write_file();

    int& number(XrMapSettingId id) { return numbers[id.row]; }
    XrString& text(XrMapSettingId id) { return texts[id.row]; }

    int numbers[xr_map_setting_count] = {};
    XrString texts[xr_map_setting_count];
    XrCoordinate default_view_coordinate;
    XrDatetime speedcam_latest_update;
    std::unique_ptr<XrArray<XrString>> abbreviations;
};
