// The user's application settings: voice and sound, map display, route
// preferences, the GPS receiver, the service server, traffic, the position
// beacon and the positioning source. Registered as "XrAppSettingsProvider";
// setters tell nobody, save() tells the listeners. Every value is a row of
// the settings table (xr_appsettingstable.h); the named operations reach
// their row through the four value operations at the end.
#pragma once

#include "common/container/xr_array.h"
#include "common/container/xr_string.h"
#include "common/corvanel_core/interfaces/xr_appsettingstable.h"
#include "common/corvanel_core/interfaces/xr_settingsprovider.h"
#include "common/types/xr_distance.h"

class XrAppSettingsListener {
public:
    virtual ~XrAppSettingsListener() = default;
    virtual void settings_changed() = 0;
};

class XrAppSettingsProvider : public XrFileSettingsProvider, public XrObservable<XrAppSettingsListener> {
public:
    // Voice volume levels 0..3.
    enum Volume : int { VolumeOff = 0, VolumeLow = 1, VolumeMedium = 2, VolumeHigh = 3 };

    ~XrAppSettingsProvider() override = default;

    virtual bool get_autozoom() { return flag("autozoom"); }
    virtual void set_autozoom(bool value) { set_value("autozoom", value); }
    virtual Volume get_volume() { return static_cast<Volume>(get_value("volume")); }
    virtual void set_volume(Volume value) { set_value("volume", value); }
    // The voice set folder name.
    virtual const XrString& get_soundset() { return get_text("soundset"); }
    virtual void set_soundset(const XrString& value) { set_text("soundset", value); }
    // Key "autoconnect" of section "\gps".
    virtual bool get_gps_autoconnect() { return flag("gps_autoconnect"); }
    virtual void set_gps_autoconnect(bool value) { set_value("gps_autoconnect", value); }
    virtual int get_gps_port() { return get_value("gps_port"); }
    virtual void set_gps_port(int value) { set_value("gps_port", value); }
    // The receiver's 6-byte address.
    virtual const unsigned char* get_gps_address() = 0;
    virtual void set_gps_address(const unsigned char* address) = 0;
    virtual const XrString& get_gps_name() { return get_text("gps_name"); }
    virtual void set_gps_name(const XrString& value) { set_text("gps_name", value); }
    virtual bool get_powersave() { return flag("powersave"); }
    virtual void set_powersave(bool value) { set_value("powersave", value); }
    virtual bool get_trafficcam_alert() { return flag("trafficcam_alert"); }
    virtual void set_trafficcam_alert(bool value) { set_value("trafficcam_alert", value); }
    // 0 antialiased, 1 not.
    virtual int get_antialias_mode() { return get_value("antialias_mode"); }
    virtual void set_antialias_mode(int value) { set_value("antialias_mode", value); }
    virtual int get_tollroads() { return get_value("tollroads"); }
    virtual void set_tollroads(int value) { set_value("tollroads", value); }
    virtual int get_ferry() { return get_value("ferry"); }
    virtual void set_ferry(int value) { set_value("ferry", value); }
    virtual int get_theme() { return get_value("theme"); }
    virtual void set_theme(int value) { set_value("theme", value); }
    virtual bool get_handsfree_invoke() { return flag("handsfree_invoke"); }
    virtual void set_handsfree_invoke(bool value) { set_value("handsfree_invoke", value); }
    virtual int get_beacon_autostart() { return get_value("beacon_autostart"); }
    virtual void set_beacon_autostart(int value) { set_value("beacon_autostart", value); }
    virtual XrArray<XrString>& get_beacon_recipients() = 0;
    virtual void clear_beacon_recipients() = 0;
    virtual void add_beacon_recipient(const XrString& recipient) = 0;
    virtual int get_beacon_interval() { return get_value("beacon_interval"); }
    virtual void set_beacon_interval(int value) { set_value("beacon_interval", value); }
    // Kept in whole centimetres; an invalid distance is no radius.
    virtual XrDistance get_beacon_radius();
    virtual void set_beacon_radius(const XrDistance& value);
    virtual const XrString& get_default_access_point() { return get_text("default_access_point"); }
    virtual void set_default_access_point(const XrString& value) { set_text("default_access_point", value); }
    virtual const XrString& get_server_address() { return get_text("server_address"); }
    virtual void set_server_address(const XrString& value) { set_text("server_address", value); }
    virtual int get_server_port() { return get_value("server_port"); }
    // Values outside 1..65535 store 80.
    virtual void set_server_port(int value) { set_value("server_port", value); }
    // The update server of the maps dialog ("updateaddress", "updateport").
    virtual XrString get_update_address() { return get_text("update_address"); }
    virtual int get_update_port() { return get_value("update_port"); }
    virtual int get_timeout() { return get_value("timeout"); }
    virtual void set_timeout(int value) { set_value("timeout", value); }
    virtual bool get_traffic_enabled() { return flag("traffic_enabled"); }
    virtual void set_traffic_enabled(bool value) { set_value("traffic_enabled", value); }
    virtual bool get_routing_option() { return flag("routing_option"); }
    virtual void set_routing_option(bool value) { set_value("routing_option", value); }
    virtual int get_update_interval() { return get_value("update_interval"); }
    virtual void set_update_interval(int value) { set_value("update_interval", value); }
    virtual const XrString& get_last_locale() { return get_text("last_locale"); }
    virtual void set_last_locale(const XrString& value) { set_text("last_locale", value); }
    virtual const XrString& get_user_locale() { return get_text("user_locale"); }
    virtual void set_user_locale(const XrString& value) { set_text("user_locale", value); }
    virtual int get_route_type() { return get_value("route_type"); }
    virtual void set_route_type(int value) { set_value("route_type", value); }
    // The toolbar in full-screen mode (true) or in the normal window.
    virtual bool get_toolbar_visible(bool fullscreen)
    {
        return flag(fullscreen ? XrAppSettingId("toolbar_fullscreen") : XrAppSettingId("toolbar_normal"));
    }
    virtual void set_toolbar_visible(bool fullscreen, bool visible)
    {
        set_value(fullscreen ? XrAppSettingId("toolbar_fullscreen") : XrAppSettingId("toolbar_normal"), visible);
    }
    // Key "provider" of section "\positioning": the name of the producer
    // that delivers positions ("GPSD", "Wifi", "Fake"), empty for the first.
    virtual const XrString& get_positioning_provider() { return get_text("positioning_provider"); }
    virtual void set_positioning_provider(const XrString& name) { set_text("positioning_provider", name); }
    // Key "secondary" of section "\positioning": a second enabled producer.
    virtual const XrString& get_positioning_secondary() { return get_text("positioning_secondary"); }
    virtual void set_positioning_secondary(const XrString& name) { set_text("positioning_secondary", name); }

    // Any row of the settings table: its number (booleans 0 or 1) or its
    // text. set_value applies the row's setter check; like the named
    // setters, neither setter tells the listeners.
    virtual int get_value(XrAppSettingId id) = 0;
    virtual void set_value(XrAppSettingId id, int value) = 0;
    virtual const XrString& get_text(XrAppSettingId id) = 0;
    virtual void set_text(XrAppSettingId id, const XrString& value) = 0;

private:
    bool flag(XrAppSettingId id) { return get_value(id) != 0; }
};
