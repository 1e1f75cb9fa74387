// The "Track" producer of the demo drive: replays a track file of
// "seconds,lat,lon" lines (the drive track of kestrova-probe drive), one
// fix a second, with the speed and heading of the stretch being driven; at
// the end of the track it starts again. The navigator uses it in place of
// the receivers when KESTROVA_DRIVE_TRACK names a track file. A drive with
// a destination goes on along the computed route (follow_route) and stops
// at its end; when that end lies on the track (within resume_metres of it),
// the car drives on along the track from there a few seconds later.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/corvanel_core/interfaces/xr_positionproducer.h"
#include "common/os/xr_eventhandler.h"

class XrEventloopBase;

struct XrTrackPoint {
    double seconds;
    double lat;
    double lon;
};

// The points of a track text: lines "seconds,lat,lon" with seconds rising
// and the coordinate in range; other lines (blank, "#" comments, bad
// numbers) are skipped. At most max_points points.
std::vector<XrTrackPoint> xr_parse_track(const char* text, size_t size, size_t max_points = 100000);

class XrTrackPositionProducer : public XrPositionProducer, public XrEventHandler {
public:
    static constexpr int max_file = 4 * 1024 * 1024;
    // A route's end this near the track (metres) goes on along it after
    // resume_seconds standing there.
    static constexpr double resume_metres = 15;
    static constexpr int resume_seconds = 3;

    XrTrackPositionProducer(XrEventloopBase* loop, std::vector<XrTrackPoint> track);
    ~XrTrackPositionProducer() override;
    // Reads a track file; an empty track when it cannot be read.
    static std::vector<XrTrackPoint> read_track(const std::string& path);
    // The same; false with the reason in error when the file cannot be read,
    // is larger than max_file or holds no track point.
    static bool read_track(const std::string& path, std::vector<XrTrackPoint>& out, std::string& error);

    // Connecting starts the drive (one fix at once, then one a second).
    void connect() override;
    void disconnect() override;
    void reconnect() override { connect(); }
    int get_status() override { return status; }
    XrPositionInfo& get_position_info() override { return position_info; }

    // The fix at a time of the drive (seconds since its start).
    void place_at(double seconds);
    // From the next fix on, drives this track from its start once and then
    // stays at its last point, or, when that lies on the drive's own track
    // (of two points or more), goes on along that from there. An empty
    // track changes nothing. left_at: the
    // index of the point where the track leaves the route it follows (-1
    // none), left_metres metres into that route; the fix there is reported
    // on the standard error.
    void follow_route(std::vector<XrTrackPoint> route, int left_at = -1, int left_metres = -1);
    // The fix given last, when there is one.
    bool last_fix(XrTrackPoint& out) const;
    // Fixes given since the one at which the track left its route; -1
    // before it or without one.
    int fixes_since_leaving() const { return left_at >= 0 && second > left_at ? second - 1 - left_at : -1; }
    // From now on every fix given is added to the file at path as a
    // "seconds,lat,lon" line (seconds counting the fixes since then), flushed
    // at once; false when it cannot be opened. Each route followed from
    // then on (follow_route, two points or more) replaces the file at
    // path + ".route", in the same form, a point a second.
    bool record_to(const std::string& path);
    void execute(XrEventloopBase* loop, void* data) override;

private:
    // After a route: back on the own track where the car stands on it.
    void resume_own_track();
    // The route followed, written whole to route_path (when recording).
    void write_route(const std::vector<XrTrackPoint>& route) const;

    XrEventloopBase* event_loop;
    std::vector<XrTrackPoint> own_track; // the track the drive was given
    std::vector<XrTrackPoint> track;
    double offset = 0; // seconds into track at second 0
    XrPositionInfo position_info;
    int status = status_not_connected;
    int second = 0;
    bool loop = true;
    int left_at = -1;
    int left_metres = -1;
    int record = -1; // the file descriptor of the record, -1 without one
    long recorded = 0;
    std::string route_path; // the record's path + ".route" while recording
};
