/*
 * Converts the beacon radius to and from its stored centimetres, with 0 for none.
 */
#include "common/corvanel_core/interfaces/xr_appsettingsprovider.h"

XrDistance XrAppSettingsProvider::get_beacon_radius()
{
    const int cm = get_value("beacon_radius");
    return cm == 0 ? XrDistance() : XrDistance(cm, XrDistance::Centimetres);
}

void XrAppSettingsProvider::set_beacon_radius(const XrDistance& value)
{
    double cm = 0;
    // The cast truncates: 0.9 cm stores 0, which reads back as no radius.
    set_value("beacon_radius", value.get_value(cm, XrDistance::Centimetres) ? static_cast<int>(cm) : 0);
}
