/*
 * Answers each dialog request with one GLib log message and keeps the table of open-dialog counts.
 * Requests with nothing to show but their name go through log_unavailable; those with an id, page,
 * title or type format their own message. The counts are separate from this: no show operation
 * here touches them, so code that opens a dialog has to call add_open_count itself, once with 1
 * and once with -1.
 */
#include "apps/corvanel/ui/dialogs/xr_corvaneldialogfacade.h"

#include "common/base/xr_singletonref.h"
#include "common/container/xr_hash.h"
#include "common/misc/xr_text.h"
#include "common/misc/xr_utf8.h"

#include <glib.h>

#include <memory>
#include <string>

namespace {

// The open-dialog counts live from first use to exit.
XrHash<XrString, int>& open_counts()
{
    // Being local to the function, the table is built at the first call, so even a call during the
    // static initialisation of another file finds it ready.
    static XrHash<XrString, int> counts(10, false, 80);
    return counts;
}

} // namespace

void XrCorvanelDialogFacade::log_unavailable(const char* operation, const char* what)
{
    // For example "show_gps_dlg: GPS dialog not implemented to this platform". The message level
    // lets the program go on, whereas GLib's error level would abort it.
    g_log(XR_DIALOG_FACADE_LOG_DOMAIN, G_LOG_LEVEL_MESSAGE, "%s: %s not implemented to this platform", operation,
          what);
}

void XrCorvanelDialogFacade::show_favourites_dlg(const XrNaviApp&) const
{
    log_unavailable("show_favourites_dlg", "Favourites dialog");
}

void XrCorvanelDialogFacade::show_favourites_dlg(const XrNaviApp&, const XrFavourite&) const
{
    // The suffix tells the two overloads apart in the log.
    log_unavailable("show_favourites_dlg(favourite)", "Favourites dialog");
}

void XrCorvanelDialogFacade::show_roadblocks_dlg() const
{
    log_unavailable("show_roadblocks_dlg", "Roadblocks dialog");
}

void XrCorvanelDialogFacade::show_roadblocks_dlg(const XrRoadblock&) const
{
    log_unavailable("show_roadblocks_dlg(roadblock)", "Roadblocks dialog");
}

void XrCorvanelDialogFacade::show_traffic_list_dlg(const XrCoordinate&) const
{
    log_unavailable("show_traffic_list_dlg", "TrafficList dialog");
}

void XrCorvanelDialogFacade::show_traffic_details_dlg(XrUInt32 id, bool*) const
{
    // Logged directly to include the id. The bool behind the second parameter is not written, so
    // the caller must give it a value beforehand.
    g_log(XR_DIALOG_FACADE_LOG_DOMAIN, G_LOG_LEVEL_MESSAGE,
          "show_traffic_details_dlg(%u): traffic detail dialog not implemented to this platform", id);
}

void XrCorvanelDialogFacade::show_location_details_dlg(const XrCoordinate&) const
{
    log_unavailable("show_location_details_dlg", "Location details dialog");
}

void XrCorvanelDialogFacade::show_waypoints_dlg(XrNaviApp&) const
{
    log_unavailable("show_waypoints_dlg", "Waypoints dialog");
}

void XrCorvanelDialogFacade::show_about_dlg() const
{
    log_unavailable("show_about_dlg", "About dialog");
}

void XrCorvanelDialogFacade::show_settings_dlg(XrNaviApp&, int page) const
{
    g_log(XR_DIALOG_FACADE_LOG_DOMAIN, G_LOG_LEVEL_MESSAGE,
          "show_settings_dlg(page %d): Settings dialog not implemented to this platform", page);
}

void XrCorvanelDialogFacade::show_parking_dlg() const
{
    log_unavailable("show_parking_dlg", "Parking dialog");
}

void XrCorvanelDialogFacade::show_route_details_dlg() const
{
    log_unavailable("show_route_details_dlg", "Route details dialog");
}

void XrCorvanelDialogFacade::show_services_dlg() const
{
    log_unavailable("show_services_dlg", "Services dialog");
}

void XrCorvanelDialogFacade::show_service_details_dlg(XrService*) const
{
    // The service is neither read nor kept, so a null pointer does no harm in this base.
    log_unavailable("show_service_details_dlg", "Service details dialog");
}

void XrCorvanelDialogFacade::show_gps_dlg(XrNaviApp&) const
{
    log_unavailable("show_gps_dlg", "GPS dialog");
}

void XrCorvanelDialogFacade::show_address_dlg(XrString title, AddressDlgType type, XrEventloopBase*, XrProjection*,
                                              bool& ok, XrPoint&, XrString&, const XrPoint*, XrAddressChoice*) const
{
    // The one output written here. The caller's XrAddressChoice also keeps its values, so kind and
    // id mean something only after ok came back true.
    ok = false;
    // The converted title is a temporary that lives until the end of this statement, long enough
    // for g_log to read its characters.
    g_log(XR_DIALOG_FACADE_LOG_DOMAIN, G_LOG_LEVEL_MESSAGE,
          "show_address_dlg(\"%s\", type %d): Address dialog not implemented to this platform", xr_utf8(title).c_str(),
          static_cast<int>(type));
}

void XrCorvanelDialogFacade::show_list_dlg(XrString title, XrArray<XrListDlgItem>&, int default_icon_id,
                                           XrListDlgListener*) const
{
    // The listener is not called, not even to report a cancel, so a caller must not wait for an
    // answer from this base.
    g_log(XR_DIALOG_FACADE_LOG_DOMAIN, G_LOG_LEVEL_MESSAGE,
          "show_list_dlg(\"%s\", icon %d): List dialog not implemented to this platform", xr_utf8(title).c_str(),
          default_icon_id);
}

// looked up by name for every request: the platform registers its own facade
XrCorvanelDialogFacade* XrCorvanelDialogFacade::get_instance()
{
    return xr_registered<XrCorvanelDialogFacade>(L"XrCorvanelDialogFacade");
}

int XrCorvanelDialogFacade::get_open_count(const XrString& name)
{
    // Zero is the answer for an unknown name, since find then has no value to store.
    int count = 0;
    open_counts().find(name, count);
    return count;
}

// Changes an existing count in place or starts a new one at delta. For a new name, deltas 1, 1 and
// -1 return 1, 2 and 1. A name whose count falls to 0 stays in the table, and nothing stops a
// count at 0, so each -1 needs its earlier 1.
int XrCorvanelDialogFacade::add_open_count(const XrString& name, int delta)
{
    XrHash<XrString, int>& counts = open_counts();
    if (int* count = counts.find_ptr(name)) {
        *count += delta;
        return *count;
    }
    counts.insert(name, delta);
    return delta;
}
