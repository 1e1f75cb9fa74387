// House numbers of the address search: a street's number range and the map position of a number.
#include "common/corvanel_core/impl/xr_addrsearchproviderimpl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/addr/xr_addraccessor.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/db/xr_geomstorage.h"
#include "common/geometry/xr_geometry.h"
#include "common/types/xr_trig.h"
#include "common/types/xr_unitutil.h"

// Positions the shared accessor on the street and reads its record, so that the segment calls
// below deliver this street's segments. Both results stay -1 when that fails or when no segment
// carries a number.
void XrAddrSearchProviderImpl::get_house_number_range(int street_position, int& lowest, int& highest)
{
    lowest = highest = -1;
    XrAddrAccessor* acc = accessor();
    if (acc == nullptr || !acc->set_current_position(static_cast<unsigned int>(street_position)) ||
        acc->get_next_street(nullptr, nullptr, nullptr, nullptr, nullptr) != XrAddrAccessor::OK)
        return;
    XrGid gid = 0;
    short bounds[4];
    XrAddrAccessor::NumType lt{}, rt{};
    while (acc->get_next_segment(gid, bounds[0], bounds[1], lt, bounds[2], bounds[3], rt) == XrAddrAccessor::OK) {
        for (short b : bounds) {
            // The bounds are stored as signed shorts; without the cast 40000 would read as -25536.
            const int v = static_cast<unsigned short>(b);
            // 0 and 65535 count as no number here, otherwise they would end up as the lowest or
            // highest one.
            if (v == 0 || v == 65535)
                continue;
            if (lowest < 0 || v < lowest)
                lowest = v;
            if (v > highest)
                highest = v;
        }
    }
}

// Limits n to the range, then corrects its parity. Kind 0 takes even numbers, 1 odd ones, 2 both,
// and 3 yields 0 for no candidate. On a side from 1 to 9 of kind 1, 12 gives 9, 4 gives 5, and 7
// gives 7 with exact set.
int XrAddrSearchProviderImpl::nearest_number(int n, int a, int b, int kind, bool& exact)
{
    exact = false;
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (kind == 3)
        return 0;
    if (n < lo)
        return lo;
    if (n > hi)
        return hi;
    if (kind == 2 || (n % 2 == 0 ? kind == 0 : kind == 1)) {
        exact = true;
        return n;
    }
    if (n + 1 <= hi)
        return n + 1;
    if (n - 1 >= lo)
        return n - 1;
    return n;
}

// Finds the point at the share t of the polyline's length, where a is the number at its start and
// b the one at its end. An n of 0 asks for the plain middle, without a shift to one side.
XrPoint XrAddrSearchProviderImpl::point_on_polyline(const XrPoint* pts, int count, int a, int b, int n, bool left)
{
    if (count < 2)
        return XrPoint(0, 0);
    double t = 0.5;
    if (n > 0) {
        // Numbers advance by two, and an extra step at both ends keeps houses away from the end
        // points: from 1 to 9, number 1 gives 1/6, 5 gives 1/2 and 9 gives 5/6. Falling numbers
        // mirror the share, and equal bounds keep the middle.
        if (a < b)
            t = ((n - a) / 2.0 + 1) / ((b - a) / 2.0 + 2);
        else if (b < a)
            t = 1 - ((n - b) / 2.0 + 1) / ((a - b) / 2.0 + 2);
        t = std::clamp(t, 0.0, 1.0);
    }
    double total = 0;
    for (int i = 1; i < count; ++i)
        total += pts[i - 1].distance(pts[i]);
    double l = t * total;
    for (int i = 1; i < count; ++i) {
        const XrPoint& s = pts[i - 1];
        const XrPoint& e = pts[i];
        const double len = s.distance(e);
        // The last piece takes whatever length is left, so rounding cannot run past the end. A
        // piece of zero length must not become a divisor.
        if (l <= len || i == count - 1) {
            const double f = len == 0 ? 0 : l / len;
            double x = s.x + (static_cast<double>(e.x) - s.x) * f;
            double y = s.y + (static_cast<double>(e.y) - s.y) * f;
            if (n > 0) {
                const int deg = static_cast<int>(std::lround(get_angle(s, e) * 180.0 / M_PI));
                const int alpha = deg + (left ? 90 : -90);
                x += cos_deg(alpha);
                y += sin_deg(alpha);
            }
            return XrPoint(xr_trunc_coord(x), xr_trunc_coord(y));
        }
        l -= len;
    }
    return XrPoint(0, 0);
}

// Decodes the road's polyline for point_on_polyline. Each failure here gives (0, 0), which callers
// treat as no position.
XrPoint XrAddrSearchProviderImpl::segment_point(unsigned int gid, int a, int b, int n, bool left)
{
    XrMapProvider* maps = xr_map_provider();
    XrGeomStorage* roads = maps != nullptr ? maps->get_road_geometry() : nullptr;
    if (roads == nullptr)
        return XrPoint(0, 0);
    std::unique_ptr<XrGeomCursor> cursor(roads->get_cursor(nullptr, 0));
    XrGeomStorage::XrRecordType type{};
    const BYTE* data = nullptr;
    if (!cursor || cursor->get_record_by_geom_id(gid, type, data) != XrGeomCursor::OK ||
        type != XrGeomStorage::RecPolyline)
        return XrPoint(0, 0);
    int id = 0, x = 0, y = 0;
    short t = 0, aux = 0;
    const BYTE* p = nullptr;
    const BYTE* attributes = nullptr;
    BYTE coding = 0;
    // The first point already arrives in x and y, so only count - 1 more are decoded, in order,
    // through p.
    const int count = cursor->get_pp(data, id, x, y, t, aux, p, coding, attributes);
    if (count < 2)
        return XrPoint(0, 0);
    std::vector<XrPoint> pts;
    pts.reserve(static_cast<size_t>(count));
    pts.emplace_back(x, y);
    for (int i = 1; i < count; ++i) {
        cursor->get_pp_next_pt(coding, x, y, p);
        pts.emplace_back(x, y);
    }
    return point_on_polyline(pts.data(), count, a, b, n, left);
}

// house_number is both input and output. A negative one asks for the middle of the first segment.
// With exact_only a missing number gives (0, 0) and the closest number is written back; without it
// the closest number's position is returned.
XrPoint XrAddrSearchProviderImpl::get_house_number_position(int street_position, int& house_number, bool exact_only)
{
    XrAddrAccessor* acc = accessor();
    if (acc == nullptr || street_position < 0)
        return XrPoint(0, 0);
    const unsigned int pos = static_cast<unsigned int>(street_position);
    // The lower 16 bits of the position are the offset, the rest is the block: 196628 is block 3,
    // offset 20.
    if (acc->seek_block(pos / 65536, pos % 65536) != XrAddrAccessor::OK ||
        acc->get_next_street(nullptr, nullptr, nullptr, nullptr, nullptr) != XrAddrAccessor::OK)
        return XrPoint(0, 0);
    XrGid gid = 0;
    short lf = 0, lt = 0, rf = 0, rt = 0;
    XrAddrAccessor::NumType lk{}, rk{};
    bool any = false, exact = false;
    int best = 0;
    XrGid best_gid = 0, last_gid = 0;
    int best_a = 0, best_b = 0;
    bool best_left = true;
    while (acc->get_next_segment(gid, lf, lt, lk, rf, rt, rk) == XrAddrAccessor::OK) {
        any = true;
        if (house_number < 0)
            return segment_point(gid, 0, 0, 0, true);
        last_gid = gid;
        // The bounds keep their stored order, because point_on_polyline reads the direction of
        // numbering from it.
        const int sides[2][3] = {{static_cast<unsigned short>(lf), static_cast<unsigned short>(lt), lk},
                                 {static_cast<unsigned short>(rf), static_cast<unsigned short>(rt), rk}};
        for (int s = 0; s < 2 && !exact; ++s) {
            bool is_exact = false;
            const int cand = nearest_number(house_number, sides[s][0], sides[s][1], sides[s][2], is_exact);
            if (is_exact) {
                exact = true;
                best = cand;
                best_gid = gid;
                best_a = sides[s][0];
                best_b = sides[s][1];
                best_left = s == 0;
            } else if (cand != 0 && (best == 0 || std::abs(cand - house_number) < std::abs(best - house_number))) {
                // The strict comparison keeps the earlier side on a tie: asked for 10, a 7 found
                // first is not replaced by 13.
                best = cand;
                best_gid = gid;
                best_a = sides[s][0];
                best_b = sides[s][1];
                best_left = s == 0;
            }
        }
        if (exact)
            break;
    }
    if (!any) {
        if (exact_only)
            house_number = -1; // a street without segments has no numbers
        return XrPoint(0, 0);
    }
    if (!exact && exact_only) {
        // The closest number, or -1 when the street has none (never 0).
        house_number = best != 0 ? best : -1;
        return XrPoint(0, 0);
    }
    if (best == 0) { // no side has numbers: the middle of the last segment
        house_number = -1;
        return segment_point(last_gid, 0, 0, 0, true);
    }
    house_number = best;
    return segment_point(best_gid, best_a, best_b, best, best_left);
}
