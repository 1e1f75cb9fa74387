// XrAddrDlg: the coordinates page: latitude and longitude typed in one of
// three formats.
#include "apps/corvanel/ui/dialogs/xr_addrdlg.h"

#include "apps/corvanel/ui/dialogs/xr_addrdlg_rows.h"
#include "apps/corvanel/ui/dialogs/xr_coordsearchctrl.h"
#include "common/types/xr_coordinate.h"
#include "common/ui/dialog/xr_commondialogs.h"

#include <cstdio>

using namespace xr_addrdlg_rows;

// The texts lie in pairs, latitude then longitude, one pair for each format.
// set_coordinate_format() relies on this order.
void XrAddrDlg::set_coordinate_templates()
{
    static const wchar_t* const templates[6] = {L"00\u00b000'00\" N", L"000\u00b000'00\" E", L"00\u00b000.000' N",
                                                L"000\u00b000.000' E", L"00.0000 N",          L"000.0000 E"};
    for (int i = 0; i < 6; ++i)
        m_templates[i] = XrString(templates[i]);
}

// Replaces what both edits hold with the format's templates. Format 1, for example, takes entries
// 2 and 3. The format has to be 0, 1 or 2, since it also indexes the error texts in
// finish_coordinates().
void XrAddrDlg::set_coordinate_format(int format)
{
    m_coordinate_format = format;
    if (m_latitude_edit != nullptr)
        write_text(m_latitude_edit, m_templates[2 * m_coordinate_format]);
    if (m_longitude_edit != nullptr)
        write_text(m_longitude_edit, m_templates[2 * m_coordinate_format + 1]);
    if (m_coordinates != nullptr)
        m_coordinates->invalidate();
}

void XrAddrDlg::finish_coordinates()
{
    XrString latitude, longitude;
    get_coordinate_texts(latitude, longitude);
    double lat = 0, lon = 0;
    const bool lat_ok = parse_dms_coordinate(latitude, false, lat);
    // Longitude is parsed after latitude has passed, so when both are bad the message is about
    // latitude.
    const bool lon_ok = lat_ok && parse_dms_coordinate(longitude, true, lon);
    if (!lat_ok || !lon_ok || m_projection == nullptr) {
        const int lat_forms[3] = {R_STR_COORD_FORMAT_LAT1, R_STR_COORD_FORMAT_LAT2, R_STR_COORD_FORMAT_LAT3};
        const int lon_forms[3] = {R_STR_COORD_FORMAT_LON1, R_STR_COORD_FORMAT_LON2, R_STR_COORD_FORMAT_LON3};
        std::fprintf(stderr, "kestrova-navigator: address dialog: %s refused\n", lat_ok ? "longitude" : "latitude");
        XrCommonDialogs::show_error_msg(text_of(R_STR_MSG_ERROR), text_of(lat_ok ? lon_forms[m_coordinate_format]
                                                                                 : lat_forms[m_coordinate_format]));
        return;
    }
    XrString name;
    // The place is named by the texts as typed, latitude first, while XrCoordinate below takes
    // longitude first.
    name.format(512, L"(%s,%s)", latitude.c_str(), longitude.c_str());
    choose_place(XrCoordinate(lon, lat).to_point(m_projection), name, true);
}

// An edit that does not exist gives an empty text, so callers need no null check of their own.
void XrAddrDlg::get_coordinate_texts(XrString& latitude, XrString& longitude)
{
    latitude = m_latitude_edit != nullptr ? m_latitude_edit->get_text() : XrString();
    longitude = m_longitude_edit != nullptr ? m_longitude_edit->get_text() : XrString();
}
