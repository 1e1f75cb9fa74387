/*
 * Simulates a car from environment settings: a recorded track stands in for the receivers, and
 * routes found later are turned into further track points for the same producer.
 * from_environment() checks the settings and builds the producer, which hand_over_producer()
 * passes on while the car keeps a plain pointer to it. follow_route_in_force() lays out a drive
 * and parks it in route_points; fix_told() starts it once the preview is over. fix_coming() has to
 * run before a route change brought by the same fix is handled, because it updates leave_at and
 * off_road, which follow_route_in_force() reads.
 */
#include "apps/maemo_map/xr_democar.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/corvanel_core/impl/xr_routeproviderimpl.h"
#include "common/map/xr_routelayer.h"
#include "common/misc/xr_path_resolver.h"

namespace {

// The drive's map points as track points, one a second.
std::vector<XrTrackPoint> track_of(const std::vector<XrPoint>& points, const XrProjection* projection)
{
    std::vector<XrTrackPoint> out;
    out.reserve(points.size());
    for (const XrPoint& p : points) {
        // The time is the count of points already stored, so the first gets 0 and the second 1.
        // Speed therefore lies only in the spacing: points 12 m apart make a drive at 12 m/s.
        const XrCoordinate c(p, projection);
        out.push_back(XrTrackPoint{static_cast<double>(out.size()), c.get_latitude(), c.get_longitude()});
    }
    return out;
}

// The value of an environment variable, null when unset or empty.
const char* setting(const char* name)
{
    const char* value = g_getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

XrDemoCar::~XrDemoCar() = default;

bool XrDemoCar::parse_destination(const char* text, XrCoordinate& out)
{
    if (text == nullptr)
        return false;
    char* end = nullptr;
    // g_ascii_strtod takes a point as the decimal sign in any locale, which keeps the comma free
    // as the separator.
    const double lat = g_ascii_strtod(text, &end);
    if (end == text || *end != ',')
        return false;
    const char* rest = end + 1;
    const double lon = g_ascii_strtod(rest, &end);
    // "52.5,13.4" passes; "52.5," fails because no second number is read, and "52.5,13.4 " because
    // of what follows it. The finite checks are needed for NaN, which would slip through the range
    // comparisons.
    if (end == rest || *end != '\0' || !std::isfinite(lat) || !std::isfinite(lon) || lat < -90 || lat > 90 ||
        lon < -180 || lon > 180)
        return false;
    out = XrCoordinate(lon, lat);
    return true;
}

std::unique_ptr<XrDemoCar> XrDemoCar::from_environment(XrEventloopBase* loop)
{
    auto car = std::make_unique<XrDemoCar>();
    if (const char* destination = setting("KESTROVA_DRIVE_DESTINATION")) {
        car->destination_pending = parse_destination(destination, car->destination);
        if (!car->destination_pending)
            g_printerr("kestrova-navigator: KESTROVA_DRIVE_DESTINATION \"%s\" is not \"latitude,longitude\"\n",
                       destination);
    }
    if (const char* leave = setting("KESTROVA_DRIVE_LEAVE_AT")) {
        char* end = nullptr;
        const long metres = std::strtol(leave, &end, 10);
        // strtol returns the largest long on overflow, so the upper bound also refuses numbers too
        // long to hold, and the cast to int below cannot lose anything.
        if (end == leave || *end != '\0' || metres < 0 || metres > 10000000)
            g_printerr("kestrova-navigator: KESTROVA_DRIVE_LEAVE_AT \"%s\" is not a number of metres\n", leave);
        else
            car->leave_at = static_cast<int>(metres);
    }
    if (const char* speed = setting("KESTROVA_DRIVE_SPEED")) {
        char* end = nullptr;
        const double per_second = g_ascii_strtod(speed, &end);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too.
        if (end == speed || *end != '\0' || !(per_second >= 0 && per_second <= 100))
            g_printerr("kestrova-navigator: KESTROVA_DRIVE_SPEED \"%s\" is not a speed from 0 to 100 m/s\n", speed);
        else
            car->speed = per_second;
    }
    if (const char* way = setting("KESTROVA_DRIVE_LEAVE_BY"); way != nullptr && !xr_parse_leave_way(way, car->leave_way))
        g_printerr("kestrova-navigator: KESTROVA_DRIVE_LEAVE_BY \"%s\" is not \"detour\", \"back\" or \"off\"\n", way);
    const char* track = setting("KESTROVA_DRIVE_TRACK");
    if (track == nullptr)
        return car->destination_pending ? std::move(car) : nullptr;
    std::vector<XrTrackPoint> points;
    std::string error;
    if (!XrTrackPositionProducer::read_track(track, points, error)) {
        g_printerr("kestrova-navigator: the drive track KESTROVA_DRIVE_TRACK \"%s\" cannot be used: %s\n", track,
                   error.c_str());
        // A car is returned rather than null, so that the caller can tell a bad track from no
        // drive at all through track_failed().
        car->failed = true;
        return car;
    }
    car->owned_producer = std::make_unique<XrTrackPositionProducer>(loop, std::move(points));
    car->producer = car->owned_producer.get();
    if (const char* record = setting("KESTROVA_DRIVE_RECORD"); record != nullptr && !car->producer->record_to(record))
        g_printerr("kestrova-navigator: KESTROVA_DRIVE_RECORD \"%s\" cannot be written: %s\n", record,
                   std::strerror(errno));
    return car;
}

// Only ownership goes: producer still points to the same object, so the new owner must keep it
// alive for as long as this car is called.
XrTrackPositionProducer* XrDemoCar::hand_over_producer() { return owned_producer.release(); }

void XrDemoCar::fix_coming()
{
    // Setting leave_at to -1 makes this happen once per drive; a later route is then laid out
    // without a leave.
    if (producer != nullptr && leave_at >= 0 && producer->fixes_since_leaving() >= 0) {
        off_road = leave_way == XrLeaveWay::Off;
        leave_at = -1;
    }
}

void XrDemoCar::fix_told(bool route_preview_running)
{
    if (route_points.empty() || producer == nullptr || route_preview_running)
        return;
    producer->follow_route(std::move(route_points), left_at, left_metres);
    // A moved-from vector has no promised content; clearing it makes the next fix return early
    // instead of starting the drive again.
    route_points.clear();
}

bool XrDemoCar::take_destination(const XrProjection* projection, XrPoint& out)
{
    if (!destination_pending || projection == nullptr)
        return false;
    // Cleared only once a projection is there, so a call that comes too early does not use up the
    // destination.
    destination_pending = false;
    out = destination.to_point(projection);
    return true;
}

void XrDemoCar::follow_route_in_force(XrRouteLayer* layer, const XrProjection* projection, XrGeomStorage* roads)
{
    if (producer == nullptr || off_road || layer == nullptr || layer->get_active_route() == nullptr ||
        projection == nullptr)
        return;
    // From the vehicle's place on the route: the start of a planned one, or
    // where a new route after leaving the old one begins, which the car has
    // driven on from while it was searched.
    int from = std::max(0, layer->get_distance_travelled());
    XrTrackPoint fix{};
    const bool have_fix = producer->last_fix(fix);
    const XrPoint here = have_fix ? XrCoordinate(fix.lon, fix.lat).to_point(projection) : XrPoint();
    if (have_fix) {
        // With -1 the distance travelled stays in use as the starting place.
        if (const int nearest = xr_nearest_on_route(*layer, here, NEAREST_LOOKED_FOR); nearest >= 0)
            from = nearest;
    }
    XrDriveLeave left;
    // leave_at is counted from the joining point: 500 with from at 120 means leaving 620 m into
    // the route.
    std::vector<XrPoint> points =
        xr_drive_along_routes(*layer, from, speed, leave_at, leave_way, roads,
                              XrPathResolver::resolve(XrString(XrRouteProviderImpl::graph_file_path)), left);
    if (points.empty())
        return;
    if (left.cannot != nullptr)
        g_printerr("kestrova-navigator: the drive cannot leave this route %d m into it (%s); it leaves the next one\n",
                   leave_at, left.cannot);
    XrPoint start;
    short start_heading = 0;
    if (have_fix && layer->get_route_start(&start, &start_heading) == 0)
        g_printerr("kestrova-navigator: the drive joins a route of %d m %d m into it, %d m from its start\n",
                   layer->get_route_length(), from,
                   static_cast<int>(here.distance(start) / std::max(1, layer->get_map_units_per_metre())));
    if (layer->get_active_route()->turns_at_start)
        g_printerr("kestrova-navigator: the route begins with a turn at the car\n");
    // From where the car stands, without a jump.
    if (have_fix)
        points = xr_drive_without_jumps(&here, points, speed, layer->get_map_units_per_metre(), left.index);
    route_points = track_of(points, projection);
    // The car waits at its first point while the route is shown whole.
    producer->follow_route({route_points.front()});
    left_at = left.index;
    left_metres = left.metres;
}

void XrDemoCar::calculation_started() const
{
    if (producer != nullptr)
        g_printerr("kestrova-navigator: a route search begins\n");
}

int XrDemoCar::fixes_since_leaving() const { return producer != nullptr ? producer->fixes_since_leaving() : -1; }
