// XrRouteLayer: the state behind the screen overlays: the marker's place
// while a route is browsed, and the GPS status with its timers (the
// overlays themselves are drawn by XrGuidanceDrawer).
#include "common/map/xr_routelayer.h"
#include "common/os/xr_eventloopbase.h"

// Stores the position and heading and turns browse_marker_shown on; get_draw_view hands all three
// to the drawer.
void XrRouteLayer::show_marker_at(const XrPoint& point, int heading)
{
    browse_marker = point;
    browse_heading = heading;
    browse_marker_shown = true;
}

// Without GPS the status is 3, without a fix 2, with a fix 1. States 1 and 3 carry an end time
// 5000 ms ahead; 2 is untimed and stays until another status is set.
void XrRouteLayer::update_gps_status()
{
    const std::uint32_t t = now();
    if (!gps_present) {
        gps_status = 3;
        gps_status_end = t + 5000;
        gps_status_timed = true;
    } else if (!gps_fix_valid) {
        gps_status = 2;
        gps_status_end = 0;
        gps_status_timed = false;
    } else {
        gps_status = 1;
        gps_status_end = t + 5000;
        gps_status_timed = true;
    }
    if (event_loop == nullptr)
        return;
    // The old timeout goes first, so one left from an earlier status cannot fire during the new
    // one.
    event_loop->remove_timeout(this, event_data(EVENT_GPS_STATUS));
    if (gps_status != 2)
        event_loop->add_timeout(5, 0, this, event_data(EVENT_GPS_STATUS));
}

bool XrRouteLayer::set_fix_valid(bool valid)
{
    // An unchanged value returns before the timers are touched, so repeated reports without a fix
    // do not postpone EVENT_NO_FIX.
    if (gps_fix_valid == valid)
        return false;
    gps_fix_valid = valid;
    if (event_loop != nullptr) {
        event_loop->remove_timeout(this, event_data(EVENT_NO_FIX));
        if (!valid)
            event_loop->add_timeout(10, 0, this, event_data(EVENT_NO_FIX));
    }
    update_gps_status();
    return true;
}

int XrRouteLayer::current_gps_status()
{
    // The signed difference still orders the two times when the 32-bit clock wraps between them.
    if (gps_status_timed && static_cast<std::int32_t>(now() - gps_status_end) > 0) {
        gps_status = 0;
        gps_status_timed = false;
    }
    return gps_status;
}

void XrRouteLayer::set_gps_status(int state, int duration_ms)
{
    const std::uint32_t t = now();
    // States 5 and 6 hold the display: 0 and 4 cannot replace them before their time is up, the
    // other states can.
    const bool held = (gps_status == 5 || gps_status == 6) &&
                      (!gps_status_timed || static_cast<std::int32_t>(t - gps_status_end) < 0);
    if ((state == 0 || state == 4) && held)
        return;
    gps_status = state;
    gps_status_end = t + static_cast<std::uint32_t>(duration_ms);
    gps_status_timed = gps_status_end != 0;
}

