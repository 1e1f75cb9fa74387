/*
 * Replays a list of timed coordinates as position fixes, one per one-second timeout. Track text is
 * parsed into points with rising seconds. After connect arms the timeout, execute works out the
 * place with place_at, writes it to the record file if one is open, notifies and arms the next
 * timeout. The time into the track is second plus offset; track is the list being driven, while
 * own_track keeps the one given at construction. follow_route swaps in a route that is driven
 * once, and resume_own_track swaps the original back when the car stands close enough to it.
 */
#include "apps/maemo_map/xr_trackpositionproducer.h"

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_eventloopbase.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double earth_radius_m = 6371000.0;

// The whole text must be one finite number: "12.5x", an empty field, "inf" and "nan" all fail.
bool parse_number(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

} // namespace

std::vector<XrTrackPoint> xr_parse_track(const char* text, size_t size, size_t max_points)
{
    std::vector<XrTrackPoint> points;
    size_t at = 0;
    while (at < size && points.size() < max_points) {
        const char* nl = static_cast<const char*>(std::memchr(text + at, '\n', size - at));
        const size_t end = nl != nullptr ? static_cast<size_t>(nl - text) : size;
        std::string line(text + at, end - at);
        // Without a final newline this steps one past size, which ends the loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t c1 = line.find(',');
        // With no first comma c2 is npos as well, so the one test of c2 below covers both.
        const size_t c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
        if (line.empty() || line[0] == '#' || c2 == std::string::npos)
            continue;
        XrTrackPoint p{};
        if (!parse_number(line.substr(0, c1), p.seconds) || !parse_number(line.substr(c1 + 1, c2 - c1 - 1), p.lat) ||
            !parse_number(line.substr(c2 + 1), p.lon))
            continue;
        if (p.lat < -90 || p.lat > 90 || p.lon < -180 || p.lon > 180 || p.seconds < 0)
            continue;
        // Seconds must rise strictly, so of 0, 1, 1, 2 the second 1 is dropped. No two
        // neighbouring points then share a time.
        if (!points.empty() && p.seconds <= points.back().seconds)
            continue;
        points.push_back(p);
    }
    return points;
}

std::vector<XrTrackPoint> XrTrackPositionProducer::read_track(const std::string& path)
{
    std::vector<XrTrackPoint> track;
    std::string error;
    read_track(path, track, error);
    return track;
}

bool XrTrackPositionProducer::read_track(const std::string& path, std::vector<XrTrackPoint>& out, std::string& error)
{
    out.clear();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a file";
        return false;
    }
    if (st.st_size > max_file) {
        error = "larger than " + std::to_string(max_file) + " bytes";
        return false;
    }
    BYTE* data = nullptr;
    int size = 0;
    const bool read = read_whole_file(from_platform_path(path.c_str()), &data, &size, max_file);
    // Takes ownership before the result is tested, so the buffer is also freed on the failure
    // path.
    const std::unique_ptr<BYTE[]> owned(data);
    if (!read) {
        const int e = errno;
        error = e != 0 ? std::strerror(e) : "cannot be read";
        return false;
    }
    out = xr_parse_track(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    if (out.empty()) {
        error = "no \"seconds,lat,lon\" line in it";
        return false;
    }
    return true;
}

// The order of the member declarations matters: own_track is declared before track, so it copies
// points before track moves them away.
XrTrackPositionProducer::XrTrackPositionProducer(XrEventloopBase* loop, std::vector<XrTrackPoint> points)
    : event_loop(loop), own_track(points), track(std::move(points))
{
    position_info.set_fix(false);
}

XrTrackPositionProducer::~XrTrackPositionProducer()
{
    if (event_loop != nullptr)
        event_loop->remove_timeout(this, nullptr);
    if (record >= 0)
        ::close(record);
}

// An existing file is emptied. When the open fails, route_path is cleared too, so neither fixes
// nor routes are recorded.
bool XrTrackPositionProducer::record_to(const std::string& path)
{
    if (record >= 0)
        ::close(record);
    record = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    recorded = 0;
    route_path = record >= 0 ? path + ".route" : std::string();
    return record >= 0;
}

void XrTrackPositionProducer::write_route(const std::vector<XrTrackPoint>& route) const
{
    if (route_path.empty())
        return;
    // Whole or not at all: a reader never sees half a route.
    std::string text;
    char line[96];
    for (const XrTrackPoint& p : route) {
        std::snprintf(line, sizeof line, "%.1f,%.7f,%.7f\n", p.seconds, p.lat, p.lon);
        text += line;
    }
    const std::string temporary = route_path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // A short write counts as a failure: the temporary file is removed and the previous route file
    // stays as it was.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), route_path.c_str()) != 0)
        ::unlink(temporary.c_str());
}

void XrTrackPositionProducer::connect()
{
    if (event_loop != nullptr) {
        // Drops a timeout still pending, since execute rearms itself and a second chain would
        // advance the drive twice a second.
        event_loop->remove_timeout(this, nullptr);
        event_loop->add_timeout(0, 0, this, nullptr);
    }
    status = status_connected;
    notify_state_changed();
}

// The counter second is kept, so a later connect goes on from where the drive stopped.
void XrTrackPositionProducer::disconnect()
{
    if (event_loop != nullptr)
        event_loop->remove_timeout(this, nullptr);
    status = status_not_connected;
    position_info.set_fix(false);
    notify_state_changed();
}

void XrTrackPositionProducer::place_at(double seconds)
{
    if (track.empty()) {
        position_info.set_fix(false);
        return;
    }
    const double first = track.front().seconds;
    const double length = track.back().seconds - first;
    // For a track from 10 s to 70 s, 75 seconds gives 25 when looping (10 + 75 mod 60) and 70 when
    // not. A single point has length 0 and stays at its own time.
    const double t = length <= 0 ? first : loop ? first + std::fmod(seconds, length) : first + std::min(seconds, length);
    size_t i = 0;
    // Stops at the last pair of points at the latest, so the end of the track still has a stretch
    // to take its heading from.
    while (i + 2 < track.size() && track[i + 1].seconds <= t)
        ++i;
    const XrTrackPoint& a = track[i];
    const XrTrackPoint& b = track[std::min(i + 1, track.size() - 1)];
    const double span = b.seconds - a.seconds;
    const double f = span > 0 ? std::min(1.0, std::max(0.0, (t - a.seconds) / span)) : 0;
    const double lat = a.lat + (b.lat - a.lat) * f;
    const double lon = a.lon + (b.lon - a.lon) * f;
    const double north = (b.lat - a.lat) * pi / 180 * earth_radius_m;
    const double east = (b.lon - a.lon) * pi / 180 * earth_radius_m * std::cos(lat * pi / 180);
    // Clockwise from north: due east gives 90, due west gives -90 and becomes 270.
    double heading = std::atan2(east, north) * 180 / pi;
    if (heading < 0)
        heading += 360;
    // A tiny negative angle plus 360 can round to exactly 360, which must read as 0.
    if (heading >= 360)
        heading = 0;
    position_info.set_coordinate(XrCoordinate(lon, lat));
    const bool stopped = !loop && seconds >= length;
    position_info.set_velocity(
        XrVelocity(span > 0 && !stopped ? std::hypot(north, east) / span : 0, XrVelocity::MetresPerSecond));
    position_info.set_heading(XrAngle(heading, XrAngle::Degrees));
    position_info.set_fix(true);
}

void XrTrackPositionProducer::follow_route(std::vector<XrTrackPoint> route, int leaves_at, int leaves_metres)
{
    if (route.empty())
        return;
    if (route.size() >= 2)
        write_route(route);
    track = std::move(route);
    loop = false;
    // Restarts the count because execute compares second with left_at: the point's index serves as
    // its time, which holds for a route with one point a second.
    second = 0;
    offset = 0;
    left_at = leaves_at;
    left_metres = leaves_metres;
}

bool XrTrackPositionProducer::last_fix(XrTrackPoint& out) const
{
    if (!position_info.has_fix())
        return false;
    const XrCoordinate& c = position_info.get_coordinate();
    out = XrTrackPoint{0, c.get_latitude(), c.get_longitude()};
    return true;
}

void XrTrackPositionProducer::resume_own_track()
{
    if (own_track.size() < 2 || !position_info.has_fix())
        return;
    const XrCoordinate& c = position_info.get_coordinate();
    const double lat = c.get_latitude(), lon = c.get_longitude();
    // Metres east and north of the car, in the plane near it.
    const double per_degree = pi / 180 * earth_radius_m;
    const double east_scale = per_degree * std::cos(lat * pi / 180);
    // Starting at resume_metres lets only stretches within that distance qualify; at stays -1 when
    // none does.
    double nearest = resume_metres, at = -1;
    for (size_t i = 0; i + 1 < own_track.size(); ++i) {
        const XrTrackPoint& a = own_track[i];
        const XrTrackPoint& b = own_track[i + 1];
        const double ax = (a.lon - lon) * east_scale, ay = (a.lat - lat) * per_degree;
        const double bx = (b.lon - lon) * east_scale, by = (b.lat - lat) * per_degree;
        const double dx = bx - ax, dy = by - ay, span = dx * dx + dy * dy;
        // The share of the stretch at which it passes nearest the car, which is the origin here.
        // From (-30, 5) to (10, 5) it is 1200 / 1600 = 0.75, and the distance is 5 m.
        const double f = span > 0 ? std::min(1.0, std::max(0.0, -(ax * dx + ay * dy) / span)) : 0;
        const double d = std::hypot(ax + f * dx, ay + f * dy);
        // On equal distances the later stretch wins, so where the track crosses itself the car
        // takes the later pass.
        if (d <= nearest) {
            nearest = d;
            at = a.seconds + f * (b.seconds - a.seconds);
        }
    }
    if (at < 0)
        return;
    track = own_track;
    loop = true;
    // second runs on, so offset makes up the difference: with a track starting at 0, at = 103 and
    // second = 50, it is 53, and the place_at call that follows in execute gets 103.
    offset = at - track.front().seconds - second;
    left_at = left_metres = -1;
    g_printerr("kestrova-navigator: the drive goes on along its track\n");
}

void XrTrackPositionProducer::execute(XrEventloopBase*, void*)
{
    if (second == left_at)
        g_printerr("kestrova-navigator: the drive leaves the route %d m into it\n", left_metres);
    // A route driven to its end (one point alone is a wait at its place).
    if (!loop && track.size() > 1 && second >= track.back().seconds - track.front().seconds + resume_seconds)
        resume_own_track();
    // second now names the next fix, which is why fixes_since_leaving subtracts one.
    place_at(second++ + offset);
    if (record >= 0 && position_info.has_fix()) {
        const XrCoordinate& c = position_info.get_coordinate();
        // One line in one write: a reader sees whole lines.
        dprintf(record, "%ld,%.7f,%.7f\n", recorded++, c.get_latitude(), c.get_longitude());
    }
    notify_position_updated();
    if (event_loop != nullptr)
        event_loop->add_timeout(1, 0, this, nullptr);
}
