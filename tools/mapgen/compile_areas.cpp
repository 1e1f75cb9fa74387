// The area file ("areas.qt"): water, green land, buildings and built-up
// land from closed ways and multipolygons, and rivers as lines.
#include "tools/mapgen/compile_stages.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace xr_mapcompile {

namespace {

// Record types of the area file (styles of the "wa" layer).
constexpr int AREA_WATER = 10;
constexpr int AREA_GREEN = 11;
constexpr int AREA_BUILDING = 12;
constexpr int AREA_LANDUSE = 13;
constexpr int LINE_WATER = 9;

// The area record type of an area's or a line's tags (LINE_WATER for
// rivers); 0 when it is drawn as none. Areas must be closed.
int area_type(const XrOsmTags& tags, bool closed)
{
    if (tag_is(tags, "natural", {"water"}) || tag_is(tags, "waterway", {"riverbank", "dock"}) ||
        tag_is(tags, "landuse", {"reservoir", "basin"}))
        return closed ? AREA_WATER : 0;
    if (tag_is(tags, "waterway", {"river", "canal", "stream"}))
        return LINE_WATER;
    if (tag_is(tags, "leisure", {"park", "garden", "pitch", "playground"}) ||
        tag_is(tags, "landuse", {"grass", "forest", "meadow", "recreation_ground", "cemetery"}) ||
        tag_is(tags, "natural", {"wood", "grassland"}))
        return closed ? AREA_GREEN : 0;
    if (tag(tags, "building") != nullptr)
        return closed ? AREA_BUILDING : 0;
    if (tag_is(tags, "landuse", {"residential", "commercial", "industrial", "retail"}))
        return closed ? AREA_LANDUSE : 0;
    return 0;
}

double polygon_area(const std::vector<XrPoint>& p)
{
    double a = 0;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        a += static_cast<double>(p[j].x) * p[i].y - static_cast<double>(p[i].x) * p[j].y;
    return std::fabs(a) / 2;
}

// Every k-th point so that at most limit remain (first and last kept).
std::vector<XrPoint> thin(const std::vector<XrPoint>& p, size_t limit)
{
    if (p.size() <= limit)
        return p;
    const size_t step = (p.size() + limit - 3) / (limit - 2);
    std::vector<XrPoint> out;
    for (size_t i = 0; i + 1 < p.size(); i += step)
        out.push_back(p[i]);
    out.push_back(p.back());
    return out;
}

// The points of a polygon record: one ring as it is; several rings (the
// outer one first, then its holes) each closed by repeating its first point,
// which is where the map reader ends a ring. At most limit points in all:
// rings are thinned alike and holes that would keep fewer than 3 points are
// left out.
std::vector<XrPoint> join_rings(const std::vector<std::vector<XrPoint>>& rings, size_t limit)
{
    if (rings.size() == 1)
        return thin(rings[0], limit);
    size_t total = 0;
    for (const auto& r : rings)
        total += r.size() + 1;
    std::vector<XrPoint> out;
    for (size_t i = 0; i < rings.size(); ++i) {
        const size_t room = limit - out.size();
        size_t keep = total <= limit ? rings[i].size() : rings[i].size() * limit / total;
        keep = std::min(keep, room > 0 ? room - 1 : 0);
        // thin() keeps 3 points of a longer ring only when it may keep 4.
        if (keep < (keep < rings[i].size() ? 4u : 3u)) {
            if (i == 0)
                return thin(rings[0], limit);
            continue;
        }
        const std::vector<XrPoint> ring = thin(rings[i], keep);
        out.insert(out.end(), ring.begin(), ring.end());
        out.push_back(ring.front());
    }
    return out;
}

// The area records in their order, each made when the file writer asks
// for it (numbered from 1), on the thread that asks.
class AreaRecords : public XrGeomRecordList {
public:
    explicit AreaRecords(const std::vector<Area>& areas) : areas(areas) {}
    size_t size() const override { return areas.size(); }
    bool concurrent() const override { return true; }
    XrGeomRec& at(size_t i) override
    {
        thread_local std::optional<XrPolypointGeomRec> record;
        const Area& a = areas[i];
        XrPolypointGeomRec& r = record.emplace(a.type != LINE_WATER, static_cast<int>(i + 1),
                                               static_cast<unsigned short>(a.type), static_cast<int>(a.points.size()));
        for (const XrPoint& p : a.points)
            r.add_point(p);
        return r;
    }

private:
    const std::vector<Area>& areas;
};

} // namespace

bool Compiler::build_areas(std::string& error)
{
    std::vector<Area> areas;
    for (const XrOsmWay& w : data.ways) {
        const bool closed = w.refs.size() >= 4 && w.refs.front() == w.refs.back();
        const int type = area_type(w.tags, closed);
        if (type == 0)
            continue;
        std::vector<XrPoint> pts;
        long k = -1;
        for (std::int64_t r : w.refs) {
            k = data.nodes.index_after(r, k);
            XrPoint p;
            if (k >= 0 && point_of_index(static_cast<size_t>(k), p) && (pts.empty() || !(pts.back() == p)))
                pts.push_back(p);
        }
        if (type != LINE_WATER) {
            if (pts.size() >= 2 && pts.front() == pts.back())
                pts.pop_back();
            if (pts.size() < 3)
                continue;
        } else if (pts.size() < 2) {
            continue;
        }
        pts = thin(pts, static_cast<size_t>(XrPolypointGeomRec::MAX_POINTS) - 1);
        areas.push_back(Area{type, false, type == LINE_WATER ? 0.0 : polygon_area(pts), w.id, std::move(pts)});
    }
    // Multipolygons: each outer ring is one area, its holes with it.
    auto ring_points = [&](const std::vector<XrOsmLocation>& ring) {
        std::vector<XrPoint> pts;
        for (const XrOsmLocation& at : ring) {
            XrPoint p;
            if (point_at(at, p) && (pts.empty() || !(pts.back() == p)))
                pts.push_back(p);
        }
        if (pts.size() >= 2 && pts.front() == pts.back())
            pts.pop_back();
        return pts;
    };
    for (const XrOsmArea& a : data.areas) {
        const int type = area_type(a.tags, true);
        if (type == 0 || type == LINE_WATER)
            continue;
        for (size_t r = 0; r < a.outers.size(); ++r) {
            std::vector<std::vector<XrPoint>> rings{ring_points(a.outers[r])};
            if (rings[0].size() < 3)
                continue;
            if (r < a.inners.size())
                for (const auto& hole : a.inners[r]) {
                    std::vector<XrPoint> pts = ring_points(hole);
                    if (pts.size() >= 3)
                        rings.push_back(std::move(pts));
                }
            const double size = polygon_area(rings[0]);
            areas.push_back(Area{
                type, true, size, a.id, join_rings(rings, static_cast<size_t>(XrPolypointGeomRec::MAX_POINTS) - 1)});
        }
    }
    // Land use under green under water under buildings, rivers on top;
    // larger areas first.
    auto rank = [](int type) {
        switch (type) {
        case AREA_LANDUSE: return 0;
        case AREA_GREEN: return 1;
        case AREA_WATER: return 2;
        case LINE_WATER: return 3;
        default: return 4;
        }
    };
    std::sort(areas.begin(), areas.end(), [&](const Area& a, const Area& b) {
        if (rank(a.type) != rank(b.type))
            return rank(a.type) < rank(b.type);
        if (a.size != b.size)
            return a.size > b.size;
        // Relations after ways in the ordering of equal sizes.
        return a.relation != b.relation ? b.relation : a.id < b.id;
    });
    stats.areas = static_cast<int>(areas.size());
    AreaRecords records(areas);
    XrGeomFileOptions o = geom_options();
    o.naming.source = [&areas](int i) {
        const Area& a = areas[static_cast<size_t>(i)];
        return XrGeomSource{a.relation ? "relation" : "way", a.id};
    };
    return geom_file(records, o, files["areas.qt"], error);
}

} // namespace xr_mapcompile
