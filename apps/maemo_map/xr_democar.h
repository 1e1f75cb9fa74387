// XrDemoCar: the simulated car of the demo and test drives, set up from the
// environment (KESTROVA_DRIVE_*). It replaces the receivers with a drive
// track (the "Track" producer), starts navigation to a destination at the
// first fix, and, once the navigator has a route, drives that route (and
// the legs after it) from where it stands on it, leaving it where and how it
// is told to. The application makes one only when the environment asks for
// a drive and calls it at a few points of its own.
#pragma once

#include <memory>
#include <vector>

#include "apps/maemo_map/xr_drivetrack.h"
#include "apps/maemo_map/xr_trackpositionproducer.h"
#include "common/types/xr_coordinate.h"

class XrEventloopBase;
class XrGeomStorage;
class XrProjection;
class XrRouteLayer;

class XrDemoCar {
public:
    // The drive the environment asks for: KESTROVA_DRIVE_TRACK (the track
    // replayed in place of the receivers, and KESTROVA_DRIVE_RECORD beside
    // it), KESTROVA_DRIVE_DESTINATION, KESTROVA_DRIVE_LEAVE_AT,
    // KESTROVA_DRIVE_LEAVE_BY and KESTROVA_DRIVE_SPEED. A value that cannot
    // be used is said on the standard error and has no effect. Null without
    // a drive track and without a destination.
    static std::unique_ptr<XrDemoCar> from_environment(XrEventloopBase* loop);
    // A car asked for nothing: without a track and a destination it does
    // nothing.
    XrDemoCar() = default;
    ~XrDemoCar();
    XrDemoCar(const XrDemoCar&) = delete;
    XrDemoCar& operator=(const XrDemoCar&) = delete;

    // Reads "latitude,longitude"; false for anything else.
    static bool parse_destination(const char* text, XrCoordinate& out);

    // The drive track named cannot be used (said on the standard error):
    // the start ends.
    bool track_failed() const { return failed; }
    // The drive track's producer, handed to the position provider, which
    // owns it from then on; null without a drive track, or the second time.
    XrTrackPositionProducer* hand_over_producer();

    // A fix is about to be told to the application: the leave is used up
    // as the car leaves its route (a route replaced before the car got
    // there leaves it to the next one).
    void fix_coming();
    // The fix was told: the route's drive begins once the route is no
    // longer shown whole (the car waits at its start while it is).
    void fix_told(bool route_preview_running);
    // The destination's map point, the first time it is asked for (with a
    // fix and a projection); false without one, and from then on.
    bool take_destination(const XrProjection* projection, XrPoint& out);
    // A route begun, replaced or ended: the car follows the active route
    // (and the legs after it) from where it stands on it; off the roads it
    // stays where it went. roads and the route search's graph file give
    // the detours.
    void follow_route_in_force(XrRouteLayer* layer, const XrProjection* projection, XrGeomStorage* roads);
    // A route search begins: said on the standard error with a drive track.
    void calculation_started() const;
    // Fixes given since the car left its route; -1 before it, or without a
    // drive track.
    int fixes_since_leaving() const;

private:
    // How far into a route the car's place on it is looked for.
    static constexpr int NEAREST_LOOKED_FOR = 2000;

    std::unique_ptr<XrTrackPositionProducer> owned_producer; // until handed over
    XrTrackPositionProducer* producer = nullptr;              // owned by the position provider then
    bool failed = false;
    bool destination_pending = false;
    XrCoordinate destination;
    // Metres into the first route driven that can be left there at which
    // the drive leaves it (-1: it never does, or has done so).
    int leave_at = -1;
    XrLeaveWay leave_way = XrLeaveWay::Detour;
    // Once it has left the roads it follows no route again.
    bool off_road = false;
    double speed = 12.0; // m/s along a route; 0 stays put
    // The computed route's drive, started once the route preview is over,
    // with the point where it leaves its route and how far into it.
    std::vector<XrTrackPoint> route_points;
    int left_at = -1;
    int left_metres = -1;
};
