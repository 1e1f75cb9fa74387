// The map compiler: OSM model -> map folder.
#include "tools/mapgen/compile_osm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <type_traits>
#include <thread>
#include <signal.h>
#include <span>
#include <stdio.h>
#include <unistd.h>
#include <unordered_map>

#include "common/db/xr_datasource.h"
#include "common/db/xr_geomfilelayout.h"
#include "common/geometry/xr_projection.h"
#include "tools/mapgen/addr_writer.h"
#include "tools/mapgen/geom_tree.h"
#include "tools/mapgen/graph_writer.h"
#include "tools/mapgen/signs_writer.h"
#include "tools/mapgen/tmc_writer.h"
#include "tools/mapgen/xrqt_writer.h"

namespace fs = std::filesystem;

namespace {

// Record types of the area file (styles of the "wa" layer).
constexpr int AREA_WATER = 10;
constexpr int AREA_GREEN = 11;
constexpr int AREA_BUILDING = 12;
constexpr int AREA_LANDUSE = 13;
constexpr int LINE_WATER = 9;

// Map coordinates are below this (24-bit fields of the road graph).
constexpr int MAX_COORD = 1 << 24;
// Map x is easting plus this, at least: roads up to so far west of the
// middle meridian keep the first origin that maps were made with.
constexpr int FIRST_FALSE_EASTING = 500000;
// Roads reach at most this far either side of the middle meridian (metres):
// lengths in the projection stay within about 1.2 percent.
constexpr double MAX_HALF_WIDTH = 1000000;
// The largest bucket of the geometry files besides the roads', well within
// the readers' shared inflate buffer.
constexpr int LARGEST_GEOM_BUCKET = 32768;

// Gives the pages of freed heap blocks back to the system: the next stage's
// large blocks rarely fit the gaps that the last one left, and a gap kept
// in memory would add to the peak.
void release_free_memory()
{
    malloc_trim(0);
}

// The error of roads wider than a map holds.
std::string too_wide()
{
    return "the roads span more than a map can hold (about " + std::to_string(int(2 * MAX_HALF_WIDTH / 1000)) +
           " km across)";
}

// The zlib level of the large files (road graph and geometry, addresses):
// fast, for a few percent more bytes than the best.
constexpr int ZLIB_LEVEL = 1;

// Longest polyline that a geometry record holds.
constexpr size_t MAX_PIECE_POINTS = 2000;
// Places named at every scale, at least (where the map has as many).
constexpr size_t SMALL_SCALE_PLACES = 12;
// Text types of place labels (the place classes, and one more; see
// compile_style.cpp).
constexpr int PLACE_VILLAGE = 2;
constexpr int PLACE_VILLAGE_EVERYWHERE = 8;

const char* tag(const XrOsmTags& tags, const char* key)
{
    return tags.get(key);
}

bool tag_is(const XrOsmTags& tags, const char* key, std::initializer_list<const char*> values)
{
    const char* v = tag(tags, key);
    if (v == nullptr)
        return false;
    for (const char* x : values)
        if (std::strcmp(v, x) == 0)
            return true;
    return false;
}

using xr_routing_policy::ROAD_CLASSES;
using xr_routing_policy::XrRoadClass;

int speed_class_of(int kmh)
{
    return xr_routing_policy::speed_class_of_kmh(kmh);
}

// "50", "50 km/h", "30 mph"; 0 when not a number.
int parse_maxspeed(const char* text)
{
    if (text == nullptr)
        return 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || v <= 0 || v > 300)
        return 0;
    std::string rest(end);
    rest.erase(0, rest.find_first_not_of(' '));
    if (rest == "mph")
        return static_cast<int>(std::lround(v * 1.609344));
    return rest.empty() || rest == "km/h" || rest == "kmh" ? static_cast<int>(v) : 0;
}

struct Road {
    const XrOsmWay* way = nullptr;
    int category = 5;
    int speed_class = 4;
    int road_type = 0;
    int oneway = 0; // as XrNetworkEdge
};

bool road_of(const XrOsmWay& way, Road& road)
{
    XrOsmRoad r;
    if (!xr_osm_road(way.tags, r))
        return false;
    road.way = &way;
    road.category = r.category;
    road.speed_class = r.speed_class;
    road.road_type = r.road_type;
    road.oneway = r.oneway;
    return true;
}

struct PoiClass {
    int id;
    const char* key;
    const char* value; // nullptr: any value
    const char* name;
};

// POI classes by tag, the first match counts.
const PoiClass POI_CLASSES[] = {
    {1, "amenity", "fuel", "Petrol station"},
    {2, "amenity", "parking", "Parking"},
    {3, "amenity", "restaurant", "Restaurant"},
    {3, "amenity", "fast_food", "Restaurant"},
    {4, "amenity", "cafe", "Cafe"},
    {4, "amenity", "bar", "Cafe"},
    {4, "amenity", "pub", "Cafe"},
    {5, "tourism", "hotel", "Hotel"},
    {5, "tourism", "motel", "Hotel"},
    {5, "tourism", "guest_house", "Hotel"},
    {6, "amenity", "hospital", "Hospital"},
    {7, "amenity", "pharmacy", "Pharmacy"},
    {8, "shop", nullptr, "Shop"},
    {9, "amenity", "school", "School"},
    {9, "amenity", "university", "School"},
    {14, "tourism", "museum", "Museum"},
    {10, "tourism", "attraction", "Sight"},
    {10, "historic", nullptr, "Sight"},
    {11, "amenity", "townhall", "Public building"},
    {11, "amenity", "police", "Public building"},
    {11, "amenity", "post_office", "Public building"},
    {12, "amenity", "bank", "Bank"},
    {12, "amenity", "atm", "Bank"},
};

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

// A road piece: its points are those of the network edge of the same
// index.
struct PieceEnds {
    int road = 0; // index into the roads
    // The end nodes by their index in the node table (as node ids, in id
    // order).
    std::int32_t first_node = 0;
    std::int32_t last_node = 0;
};

// A road piece while the roads are cut.
struct Piece : PieceEnds {
    std::vector<XrPoint> points;
};

// One end of a piece at a node (its index in the node table); kept sorted by
// node, then piece.
struct PieceAt {
    std::int32_t node = 0;
    int piece = 0;
    bool operator<(const PieceAt& o) const { return node < o.node || (node == o.node && piece < o.piece); }
};

// The road pieces by the grid cells their bounding boxes touch, for the
// pieces near a point: near() gives every piece that comes within one cell
// of it (a piece may be listed more than once).
struct PieceGrid {
    double cell = 1;
    std::unordered_map<std::uint64_t, std::vector<int>> cells;

    static std::uint64_t key(long long cx, long long cy)
    {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32 | static_cast<std::uint32_t>(cy);
    }

    template <class Lines>
    void build(size_t count, Lines line_of, double cell_size)
    {
        cell = cell_size;
        for (size_t i = 0; i < count; ++i) {
            const std::span<const XrPoint> line = line_of(i);
            if (line.empty())
                continue;
            int x0 = line[0].x, x1 = x0, y0 = line[0].y, y1 = y0;
            for (const XrPoint& p : line) {
                x0 = std::min(x0, p.x);
                x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y);
                y1 = std::max(y1, p.y);
            }
            for (long long cx = static_cast<long long>(x0 / cell); cx <= static_cast<long long>(x1 / cell); ++cx)
                for (long long cy = static_cast<long long>(y0 / cell); cy <= static_cast<long long>(y1 / cell); ++cy)
                    cells[key(cx, cy)].push_back(static_cast<int>(i));
        }
    }

    std::vector<int> near(const XrPoint& at) const
    {
        std::vector<int> out;
        const long long cx = static_cast<long long>(at.x / cell), cy = static_cast<long long>(at.y / cell);
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy) {
                const auto found = cells.find(key(cx + dx, cy + dy));
                if (found != cells.end())
                    out.insert(out.end(), found->second.begin(), found->second.end());
            }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
};

// Points in grid cells of about one point each, for the nearest point to a
// place: the same as a scan of them all in order (the first of equally near
// ones), rings of cells out from the place's cell until no nearer point can
// lie beyond.
class NearestPoint {
public:
    explicit NearestPoint(std::vector<XrPoint> points) : points(std::move(points))
    {
        if (this->points.empty())
            return;
        long long x1 = this->points[0].x, y1 = this->points[0].y;
        x0 = x1;
        y0 = y1;
        for (const XrPoint& p : this->points) {
            x0 = std::min<long long>(x0, p.x);
            y0 = std::min<long long>(y0, p.y);
            x1 = std::max<long long>(x1, p.x);
            y1 = std::max<long long>(y1, p.y);
        }
        constexpr long long MOST_CELLS = 2048; // a side
        const double area = static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1);
        cell = std::max<long long>(1, std::llround(std::sqrt(area / static_cast<double>(this->points.size()))));
        cell = std::max({cell, (x1 - x0) / MOST_CELLS + 1, (y1 - y0) / MOST_CELLS + 1});
        nx = (x1 - x0) / cell + 1;
        ny = (y1 - y0) / cell + 1;
        first.assign(static_cast<size_t>(nx * ny + 1), 0);
        for (const XrPoint& p : this->points)
            ++first[static_cast<size_t>(cell_of(p.x, x0, nx) + nx * cell_of(p.y, y0, ny)) + 1];
        for (size_t k = 1; k < first.size(); ++k)
            first[k] += first[k - 1];
        in_cells.resize(this->points.size());
        std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
        for (size_t i = 0; i < this->points.size(); ++i) {
            const XrPoint& p = this->points[i];
            in_cells[fill[static_cast<size_t>(cell_of(p.x, x0, nx) + nx * cell_of(p.y, y0, ny))]++] =
                static_cast<std::uint32_t>(i);
        }
    }

    // The index of the nearest point, -1 when there are none.
    long nearest(const XrPoint& at) const
    {
        long best = -1;
        double bd = 0;
        const long long cx = cell_of(at.x, x0, nx), cy = cell_of(at.y, y0, ny);
        auto visit = [&](long long gx, long long gy) {
            const size_t c = static_cast<size_t>(gx + nx * gy);
            for (std::uint32_t k = first[c]; k < first[c + 1]; ++k) {
                const XrPoint& p = points[in_cells[k]];
                const double dx = static_cast<double>(p.x) - at.x, dy = static_cast<double>(p.y) - at.y;
                const double d = dx * dx + dy * dy;
                if (best < 0 || d < bd || (d == bd && in_cells[k] < best)) {
                    bd = d;
                    best = in_cells[k];
                }
            }
        };
        for (long long r = 0; !points.empty(); ++r) {
            // The cells r away from the place's.
            for (long long gy = std::max(0LL, cy - r); gy <= std::min(ny - 1, cy + r); ++gy) {
                if (gy == cy - r || gy == cy + r) {
                    for (long long gx = std::max(0LL, cx - r); gx <= std::min(nx - 1, cx + r); ++gx)
                        visit(gx, gy);
                    continue;
                }
                if (cx - r >= 0)
                    visit(cx - r, gy);
                if (cx + r <= nx - 1)
                    visit(cx + r, gy);
            }
            // How near a point beyond the rings searched may lie (a unit
            // less, against rounding).
            double margin = 1e300;
            bool beyond = false;
            if (cx - r > 0) {
                margin = std::min(margin, static_cast<double>(at.x) - static_cast<double>(x0 + (cx - r) * cell));
                beyond = true;
            }
            if (cx + r < nx - 1) {
                margin = std::min(margin, static_cast<double>(x0 + (cx + r + 1) * cell) - at.x);
                beyond = true;
            }
            if (cy - r > 0) {
                margin = std::min(margin, static_cast<double>(at.y) - static_cast<double>(y0 + (cy - r) * cell));
                beyond = true;
            }
            if (cy + r < ny - 1) {
                margin = std::min(margin, static_cast<double>(y0 + (cy + r + 1) * cell) - at.y);
                beyond = true;
            }
            if (!beyond)
                break;
            margin -= 1;
            if (best >= 0 && margin > 0 && margin * margin > bd)
                break;
        }
        return best;
    }

private:
    long long cell_of(long long v, long long origin, long long cells) const
    {
        return std::clamp((v - origin) / cell, 0LL, cells - 1);
    }

    std::vector<XrPoint> points;
    long long x0 = 0, y0 = 0, cell = 1, nx = 0, ny = 0;
    std::vector<std::uint32_t> first, in_cells;
};

// A stable identifier text of the input (FNV-1a over the compiled content).
struct Fnv {
    std::uint64_t h = 1469598103934665603ULL;
    void add(const void* data, size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ULL;
        }
    }
    void add(const std::string& s) { add(s.data(), s.size() + 1); }
};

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

// The largest house number the address database holds (its top bit marks
// a side of odd and even numbers).
constexpr int MAX_HOUSE_NUMBER = 0x7FFF;

// Leading digits of a house number ("12a" -> 12); 0 when none or when the
// address database cannot hold it.
int house_number(const char* text)
{
    if (text == nullptr)
        return 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return end != text && v > 0 && v <= MAX_HOUSE_NUMBER ? static_cast<int>(v) : 0;
}

// The street an address belongs to: its "addr:street", else its
// "addr:place" (an address by the name of a place without streets); null
// when it has neither.
const char* address_street(const XrOsmTags& tags, bool& place)
{
    const char* street = tag(tags, "addr:street");
    place = street == nullptr || *street == 0;
    if (place)
        street = tag(tags, "addr:place");
    return street != nullptr && *street != 0 ? street : nullptr;
}

// The street name of a road: its "name" without bytes below 16 (which end
// names in the address database); empty when it has none.
std::string street_name(const XrOsmWay& way)
{
    const char* tagged = tag(way.tags, "name");
    std::string name = tagged != nullptr ? tagged : "";
    name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 16; }),
               name.end());
    return name;
}

// The files of a compiled map folder.
const char* const MAP_FILES[] = {"addr.dat",   "areas.qt",  "graph.bin", "labels.qt", "maemo.reg", "mapdata.ini",
                                 "maplcs.dat", "numbers.qt", "pb.qt",    "pc.qt",     "poi.reg",   "pois.qt",
                                 "roads.qt",   "signs.bin", "tmc_locations.bin", "tmc_paths.bin", "version.txt"};
// The files of a map folder compiled before its folders were marked, which
// held the character tables too.
const char* const UNMARKED_MAP_FILES[] = {"addr.dat",    "areas.qt",   "graph.bin", "labels.qt", "maemo.reg",
                                          "mapdata.ini", "maplcs.dat", "numbers.qt", "pb.qt",    "pc.qt",
                                          "poi.reg",     "pois.qt",    "roads.qt",  "signs.bin", "tmc_locations.bin",
                                          "tmc_paths.bin", "unicode.binmap", "version.txt"};
// The files of such a folder written before the TMC tables were.
const char* const UNMARKED_MAP_FILES_WITHOUT_TMC[] = {
    "addr.dat", "areas.qt", "graph.bin", "labels.qt", "maemo.reg", "mapdata.ini", "maplcs.dat", "numbers.qt",
    "pb.qt",    "pc.qt",    "poi.reg",   "pois.qt",   "roads.qt",  "signs.bin",   "unicode.binmap", "version.txt"};

// The folder a map is compiled into: made with its files under a temporary
// name next to the output, and moved into place once every file is
// written; removed when the compile does not get that far.
// The file that marks a folder as written by this compiler.
const char* const COMPILER_MARKER = ".mapgen-compiled";

// True when the folder is one this compiler wrote: it holds the marker, or
// exactly the files of a map folder (one written before the marker existed,
// or copied without it).
bool is_compiled_map(const fs::path& folder)
{
    std::error_code ec;
    if (fs::is_regular_file(folder / COMPILER_MARKER, ec))
        return true;
    std::set<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    if (ec)
        return false;
    return names == std::set<std::string>(std::begin(MAP_FILES), std::end(MAP_FILES)) ||
           names == std::set<std::string>(std::begin(UNMARKED_MAP_FILES), std::end(UNMARKED_MAP_FILES)) ||
           names == std::set<std::string>(std::begin(UNMARKED_MAP_FILES_WITHOUT_TMC),
                                          std::end(UNMARKED_MAP_FILES_WITHOUT_TMC));
}

// fsync of a file or folder; a folder whose file system cannot sync one
// counts as synced.
bool sync_path(const fs::path& path, bool folder)
{
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || (folder && errno == EINVAL);
    ::close(fd);
    return ok;
}

fs::path parent_of(const fs::path& out)
{
    return out.parent_path().empty() ? fs::path(".") : out.parent_path();
}

// Tidies what runs that no longer go on left beside out: their ".part-PID"
// folders (a map half written) are removed. A ".old-PID" folder is the old
// map that a run set aside where the file system has no exchange of names;
// when that run ended before its new map took the name, out is missing and
// the old map goes back to it (the newest, should there be more), and only
// then are the other set-aside maps removed.
void recover_stale_leftovers(const fs::path& out)
{
    std::error_code ec;
    const std::string base = out.filename().string();
    std::vector<fs::path> parts, olds;
    for (fs::directory_iterator it(parent_of(out), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const char* kind : {".part-", ".old-"}) {
            const std::string prefix = base + kind;
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string pid = name.substr(prefix.size());
            if (pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9)
                continue;
            if (::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH)
                (kind[1] == 'p' ? parts : olds).push_back(it->path());
        }
    }
    if (!olds.empty() && !fs::exists(fs::symlink_status(out, ec))) {
        auto newest = std::max_element(olds.begin(), olds.end(), [](const fs::path& a, const fs::path& b) {
            std::error_code e;
            return fs::last_write_time(a, e) < fs::last_write_time(b, e);
        });
        if (::rename(newest->c_str(), out.c_str()) != 0 || !sync_path(parent_of(out), true))
            return; // nothing is removed while the old map lies aside
        std::fprintf(stderr, "mapgen: %s put back in place of a compile that was cut off\n", newest->c_str());
        olds.erase(newest);
    }
    for (const fs::path& p : parts)
        fs::remove_all(p, ec);
    if (fs::exists(fs::symlink_status(out, ec)))
        for (const fs::path& p : olds)
            fs::remove_all(p, ec);
}

class MapFolder {
public:
    MapFolder(const std::string& outdir, bool force) : outdir(outdir), force(force)
    {
        out = fs::path(outdir).lexically_normal();
        if (out.filename().empty())
            out = out.parent_path();
        const std::string suffix = std::to_string(static_cast<long>(getpid()));
        tmp = out.string() + ".part-" + suffix;
        old = out.string() + ".old-" + suffix;
    }
    MapFolder(const MapFolder&) = delete;
    MapFolder& operator=(const MapFolder&) = delete;
    ~MapFolder()
    {
        for (auto& [name, fd] : fds)
            if (fd >= 0)
                ::close(fd);
        std::error_code ec;
        if (made && !committed)
            fs::remove_all(tmp, ec);
    }

    // Makes the temporary folder and opens its (empty) files.
    bool create(std::string& error)
    {
        std::error_code ec;
        if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
            error = outdir + " exists and is not a folder";
            return false;
        }
        if (!force && fs::is_directory(out, ec) && !fs::is_empty(out, ec) && !is_compiled_map(out)) {
            error = outdir + " exists and is no map folder written by mapgen compile (--force replaces it)";
            return false;
        }
        recover_stale_leftovers(out);
        fs::remove_all(tmp, ec);
        if (!fs::create_directories(tmp, ec)) {
            error = "cannot make " + tmp.string() + ": " + ec.message();
            return false;
        }
        made = true;
        const int marker = ::open((tmp / COMPILER_MARKER).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (marker < 0 || ::fsync(marker) != 0 || ::close(marker) != 0) {
            error = "cannot write " + (tmp / COMPILER_MARKER).string();
            return false;
        }
        for (const char* name : MAP_FILES) {
            const int fd = ::open((tmp / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                error = "cannot write " + (tmp / name).string();
                return false;
            }
            fds[name] = fd;
        }
        return true;
    }

    // The contents of one of the files.
    bool write(const std::string& name, const std::vector<BYTE>& bytes, std::string& error)
    {
        return append(name, bytes.data(), bytes.size(), error) && close(name, error);
    }

    // A piece of one of the files, after those before it.
    bool append(const std::string& name, const BYTE* data, size_t size, std::string& error)
    {
        auto it = fds.find(name);
        if (it == fds.end() || it->second < 0) {
            error = "no file " + name + " in a map folder";
            return false;
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(it->second, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        if (done != size) {
            ::close(it->second);
            it->second = -1;
            error = "cannot write " + (tmp / name).string();
            return false;
        }
        return true;
    }

    // Ends one of the files: on the disk before the folder takes the map's name.
    bool close(const std::string& name, std::string& error)
    {
        auto it = fds.find(name);
        if (it == fds.end() || it->second < 0) {
            error = "no file " + name + " in a map folder";
            return false;
        }
        const int fd = it->second;
        it->second = -1;
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            error = "cannot write " + (tmp / name).string();
            return false;
        }
        return true;
    }

    // An unnamed file in the temporary folder for memory set aside while a
    // stage runs; -1 with error set when none can be made. It goes with
    // its descriptor, whatever ends the run.
    int scratch(std::string& error) const
    {
        int fd = ::open(tmp.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
        if (fd < 0) {
            const fs::path named = tmp / "scratch";
            fd = ::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::unlink(named.c_str());
        }
        if (fd < 0)
            error = "cannot make a scratch file in " + tmp.string() + ": " + std::strerror(errno);
        return fd;
    }

    // Adds the contents of a file already written to id, read back in
    // pieces.
    bool hash_written(const std::string& name, Fnv& id, std::string& error) const
    {
        const int fd = ::open((tmp / name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot read " + (tmp / name).string();
            return false;
        }
        std::vector<unsigned char> buffer(size_t(1) << 16);
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), buffer.size())) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            id.add(buffer.data(), static_cast<size_t>(n));
        }
        ::close(fd);
        if (n != 0) {
            error = "cannot read " + (tmp / name).string();
            return false;
        }
        return true;
    }

    // Moves the folder into place (replacing an older one) once every file
    // has been written.
    bool commit(std::string& error)
    {
        for (const auto& [name, fd] : fds)
            if (fd >= 0) {
                error = "the map folder lacks " + name;
                return false;
            }
        std::error_code ec;
        if (!sync_path(tmp, true)) {
            error = "cannot sync " + tmp.string() + ": " + std::strerror(errno);
            return false;
        }
        const fs::path parent = parent_of(out);
        const bool had = fs::exists(out, ec);
        // One exchange where the file system has it: OUT is always the old
        // map or the new one, and the old one then lies at the temporary
        // name.
        if (had && ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) == 0) {
            committed = true;
            sync_path(parent, true);
            fs::remove_all(tmp, ec);
            return true;
        }
        if (had && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            error = "cannot move the map into " + out.string() + ": " + std::strerror(errno);
            return false;
        }
        // Two renames: between them OUT is missing and the old map lies at
        // the ".old-PID" name, which the next run puts back should this one
        // end there.
        if (had && (::rename(out.c_str(), old.c_str()) != 0 || !sync_path(parent, true))) {
            error = "cannot move the old map aside to " + old.string() + ": " + std::strerror(errno);
            return false;
        }
        if (::rename(tmp.c_str(), out.c_str()) != 0) {
            error = "cannot move the map into " + out.string() + ": " + std::strerror(errno);
            if (had && !fs::exists(out, ec))
                ::rename(old.c_str(), out.c_str());
            return false;
        }
        committed = true;
        sync_path(parent, true);
        if (had)
            fs::remove_all(old, ec);
        return true;
    }

private:
    std::string outdir;
    bool force;
    fs::path out, tmp, old;
    std::map<std::string, int> fds; // -1 once written
    bool made = false;
    bool committed = false;
};

// Lists set aside in a scratch file while stages that do not read them
// run, and taken back as they were: the file is the process's own and goes
// with it.
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Where a list lies in the file.
    struct Place {
        off_t at = 0;
        size_t count = 0;
    };

    // Writes the list to the file and frees it.
    template <class T>
    bool put(const MapFolder& folder, std::vector<T>& list, Place& place, std::string& error)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!open(folder, error))
            return false;
        place = Place{end, list.size()};
        if (!write(list.data(), list.size() * sizeof(T), error))
            return false;
        std::vector<T>().swap(list);
        return true;
    }

    // Writes one list in parts as they come, through a small buffer, so
    // that the list is never whole in memory: start, add the parts in
    // order, finish. No other list is written in between.
    template <class T>
    bool start(const MapFolder& folder, Place& place, std::string& error)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!open(folder, error))
            return false;
        place = Place{end, 0};
        buffer.reserve(BUFFER_BYTES);
        return true;
    }

    template <class T>
    bool add(Place& place, const T* items, size_t count, std::string& error)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        place.count += count;
        const auto* p = reinterpret_cast<const char*>(items);
        size_t n = count * sizeof(T);
        while (n > 0) {
            if (buffer.size() == BUFFER_BYTES && !flush(error))
                return false;
            const size_t part = std::min(n, BUFFER_BYTES - buffer.size());
            buffer.insert(buffer.end(), p, p + part);
            p += part;
            n -= part;
        }
        return true;
    }

    bool finish(std::string& error)
    {
        const bool ok = flush(error);
        std::vector<char>().swap(buffer);
        return ok;
    }

    // Reads a list back from where put left it.
    template <class T>
    bool take(std::vector<T>& list, const Place& place, std::string& error) const
    {
        list.resize(place.count);
        return read(list.data(), place.count * sizeof(T), place.at, error);
    }

    // Reads a list back in parts, in order, through a small buffer.
    class Reader {
    public:
        Reader(const Scratch& scratch, const Place& place, size_t item_size)
            : scratch(scratch), at(place.at), left(place.count * item_size)
        {
        }

        template <class T>
        bool next(T* items, size_t count, std::string& error)
        {
            static_assert(std::is_trivially_copyable_v<T>);
            auto* p = reinterpret_cast<char*>(items);
            size_t n = count * sizeof(T);
            while (n > 0) {
                if (from == buffer.size()) {
                    const size_t part = std::min(left, BUFFER_BYTES);
                    if (part == 0) {
                        error = "cannot read the scratch file back";
                        return false;
                    }
                    buffer.resize(part);
                    if (!scratch.read(buffer.data(), part, at, error))
                        return false;
                    at += static_cast<off_t>(part);
                    left -= part;
                    from = 0;
                }
                const size_t part = std::min(n, buffer.size() - from);
                std::memcpy(p, buffer.data() + from, part);
                from += part;
                p += part;
                n -= part;
            }
            return true;
        }

    private:
        const Scratch& scratch;
        off_t at;
        size_t left;
        std::vector<char> buffer;
        size_t from = 0;
    };

private:
    static constexpr size_t BUFFER_BYTES = size_t(1) << 20;

    bool open(const MapFolder& folder, std::string& error)
    {
        return fd >= 0 || (fd = folder.scratch(error)) >= 0;
    }

    bool write(const void* data, size_t n, std::string& error)
    {
        const auto* p = static_cast<const char*>(data);
        while (n > 0) {
            const ssize_t w = ::pwrite(fd, p, n, end);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                error = std::string("cannot write the scratch file: ") + std::strerror(w < 0 ? errno : ENOSPC);
                return false;
            }
            p += w;
            end += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    bool flush(std::string& error)
    {
        const bool ok = write(buffer.data(), buffer.size(), error);
        buffer.clear();
        return ok;
    }

    bool read(void* data, size_t n, off_t at, std::string& error) const
    {
        auto* p = static_cast<char*>(data);
        while (n > 0) {
            const ssize_t r = ::pread(fd, p, n, at);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                error = "cannot read the scratch file back";
                return false;
            }
            p += r;
            at += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }

    int fd = -1;
    off_t end = 0;
    std::vector<char> buffer; // of the list being written in parts
};

std::vector<BYTE> text_bytes(const std::string& text)
{
    return std::vector<BYTE>(text.begin(), text.end());
}

// The files that are the same in every map folder: the language list, the
// POI classes and the layer configuration. The character tables are left
// out: without them the navigator takes the same tables built into it.
bool write_fixed_files(MapFolder& folder, std::string& error)
{
    return folder.write("maplcs.dat", text_bytes("eng\n"), error) &&
           folder.write("poi.reg", text_bytes(xr_poi_registry_text()), error) &&
           folder.write("maemo.reg", text_bytes(xr_compiled_map_configuration()), error);
}

class Compiler {
public:
    // spare: the same data when the compile may set parts of it aside
    // (and so change it) for a while; null when it may not.
    Compiler(const XrOsmData& data, XrOsmData* spare, const XrCompileOptions& options, XrCompileStats& stats)
        : data(data), spare(spare), options(options), stats(stats)
    {
    }

    bool run(MapFolder& folder, std::string& error)
    {
        out = &folder;
        if (!choose_projection(error) || !build_roads(error))
            return false;
        XrGraphWriterOptions graph_options;
        graph_options.zlib_level = ZLIB_LEVEL;
        // The address database keeps a street record at every road's gid.
        graph_options.name_references = true;
        // The projected nodes are projected again as later stages ask.
        std::vector<XrPoint>().swap(projected);
        std::vector<char>().swap(projected_state);
        // The road graph first, on its own: its working memory is the
        // largest of the compile, and none of the other files add to it.
        // What it does not read waits in the scratch file meanwhile: the
        // pieces, the node table, the ways and the tagged nodes from the
        // start (the connector search reads none of them either), the
        // network's points once the road geometry is made (which goes to the
        // folder then).
        {
            Aside aside;
            if (!put_pieces_aside(aside, error) || !put_objects_aside(aside, error))
                return false;
            release_free_memory();
            xr_raise_connectors(net);
            xr_fit_category_limits(net, graph_options);
            xr_fit_hash_capacities(net, graph_options);
            // A large region takes larger tiles and buckets.
            graph_options.largest_tile_edges = xr_graph::MAX_TILE_EDGES;
            graph_options.grow_geometry_buckets = true;
            graph_options.tile_numbers = options.tile_numbers;
            graph_options.geometry_nodes = options.geometry_nodes;
            release_free_memory();
            std::vector<BYTE> roads_bytes;
            // The network's points wait in the scratch file while the road
            // geometry is read back, its bytes once they are in the folder.
            auto points_done = [&](std::string& err) {
                if (!put_lines_aside(aside, net.shared_first, net.shared_points, err))
                    return false;
                release_free_memory();
                return true;
            };
            auto geometry_done = [&](std::string& err) {
                if (!out->write("roads.qt", roads_bytes, err))
                    return false;
                std::vector<BYTE>().swap(roads_bytes);
                release_free_memory();
                return true;
            };
            // The graph goes to its file in pieces, as it is put together.
            auto graph_piece = [&](const BYTE* bytes, size_t size, std::string& err) {
                return out->append("graph.bin", bytes, size, err);
            };
            if (!build_graph(net, graph_options, roads_bytes, graph_piece, graph_result, error, geometry_done,
                             points_done) ||
                !out->close("graph.bin", error))
                return false;
            if (!write_files(error))
                return false;
            net = XrNetwork();
            if (!take_back(aside, error) || !take_objects_back(aside, error))
                return false;
        }
        release_free_memory();
        // Of the graph's placement only the gids are read on.
        std::vector<int>().swap(graph_result.tile_numbers);
        std::vector<bool>().swap(graph_result.main_level);
        std::vector<int>().swap(graph_result.edge_numbers);
        if (!build_areas(error) || !build_labels(error) || !build_numbers(error) || !build_pois(error) ||
            !write_files(error))
            return false;
        // Each stage's files go to the folder, and what no later stage
        // reads is freed, as soon as the stage is done.
        // The address plan reads the node table and the tagged nodes only
        // for the towns and the house numbers, which it finds first: they
        // wait in the scratch file for the rest of the plan. The address
        // database is built from its plan alone: the pieces and the lines
        // wait there too meanwhile.
        {
            Aside aside;
            auto numbers_found = [&] {
                if (!put_nodes_aside(aside, error) || !put_points_aside(aside, error))
                    return false;
                release_free_memory();
                return true;
            };
            if (!plan_addresses(numbers_found))
                return false;
            const size_t piece_count = pieces.size();
            if (!put_pieces_aside(aside, error) || !put_lines_aside(aside, line_first, line_points, error))
                return false;
            release_free_memory();
            if (!build_addresses(piece_count, error) || !write_files(error))
                return false;
            addresses.reset();
            if (!take_back(aside, error) || !take_objects_back(aside, error))
                return false;
        }
        std::vector<PlannedStreet>().swap(planned_streets);
        if (!build_signposts(error) || !write_files(error))
            return false;
        std::vector<PieceAt>().swap(pieces_at);
        // The traffic tables read no node but their number, and of the ways
        // only the roads' ids: the node table, the ways and the tagged nodes
        // wait in the scratch file meanwhile.
        {
            Aside aside;
            const size_t node_count = data.nodes.ids.size();
            std::vector<std::int64_t> road_ways(roads.size());
            for (size_t i = 0; i < roads.size(); ++i)
                road_ways[i] = roads[i].way->id;
            if (!put_nodes_aside(aside, error) || !put_objects_aside(aside, error))
                return false;
            release_free_memory();
            if (!build_tmc(node_count, road_ways, error) || !write_files(error) || !take_back(aside, error) ||
                !take_objects_back(aside, error))
                return false;
        }
        const bool ok = build_settings(error) && write_files(error);
        return ok;
    }

private:
    const XrOsmData& data;
    XrOsmData* spare;
    const XrCompileOptions& options;
    XrCompileStats& stats;

    std::string projection_text;
    std::unique_ptr<XrProjection> projection;
    std::vector<Road> roads;
    std::vector<PieceEnds> pieces;
    XrNetwork net;
    XrGraphWriterResult graph_result;
    // The map folder, and the files of the stage at work by name (written
    // and freed at the end of each stage).
    MapFolder* out = nullptr;
    std::map<std::string, std::vector<BYTE>> files;
    // The address database from its planning to its build, and its streets with
    // their pieces.
    std::unique_ptr<XrAddrWriter> addresses;
    // A street of the address database: its record (without segments), and
    // its pieces, the first `own` named like it, the rest nearby roads that
    // carry numbers of it; the segments of the pieces with house numbers by
    // their index in pieces, in order (the others carry none).
    struct PlannedStreet {
        XrAddrStreetDef street;
        std::vector<int> pieces;
        size_t own = 0;
        std::vector<std::pair<std::uint32_t, XrAddrSegmentDef>> numbered;
    };
    std::vector<PlannedStreet> planned_streets;
    std::vector<PieceAt> pieces_at; // the pieces that end at each node
    // The pieces of each way: a road's pieces follow one another (road r's
    // are road_first[r] .. road_first[r + 1] - 1), and the roads are found by
    // their ways' ids in roads_by_way (id, road), sorted.
    std::vector<std::uint32_t> road_first;
    std::vector<std::pair<std::int64_t, std::uint32_t>> roads_by_way;

    // Calls f(piece) for each piece of the way with the given id, in piece order.
    template <class F>
    void each_piece_of_way(std::int64_t way, F&& f) const
    {
        auto it = std::lower_bound(roads_by_way.begin(), roads_by_way.end(), std::make_pair(way, std::uint32_t(0)));
        for (; it != roads_by_way.end() && it->first == way; ++it)
            for (std::uint32_t p = road_first[it->second]; p < road_first[it->second + 1]; ++p)
                f(static_cast<int>(p));
    }

    bool way_has_pieces(std::int64_t way) const
    {
        bool any = false;
        each_piece_of_way(way, [&](int) { any = true; });
        return any;
    }

    // The points of the pieces once the road graph is written and the
    // network freed: piece i's are line_points[line_first[i] .. line_first[i + 1]).
    std::vector<XrPoint> line_points;
    std::vector<std::uint32_t> line_first;

    std::span<const XrPoint> line_of(size_t piece) const
    {
        return {line_points.data() + line_first[piece], line_first[piece + 1] - line_first[piece]};
    }

    // Lists that wait in a scratch file while a stage runs without them.
    struct Aside {
        Scratch scratch;
        Scratch::Place pieces, ids, nodes, first, points;
        bool with_pieces = false, with_nodes = false, lines = false;
        // The ways and the tagged nodes, flat.
        Scratch::Place way_ids, ref_counts, refs, way_tags, way_text, point_ids, point_at, point_tags, point_text;
        std::vector<std::uint32_t> road_way; // the index of each road's way
        bool with_ways = false, with_points = false;
    };

    // The ways and the tagged nodes where the compile may set them aside
    // (the roads find their ways again by index).
    bool put_objects_aside(Aside& aside, std::string& error)
    {
        return put_ways_aside(aside, error) && put_points_aside(aside, error);
    }

    // The lists of a number a way or node go whole; the nodes of the ways
    // and the tags' text in parts, never whole in memory.
    bool put_ways_aside(Aside& aside, std::string& error)
    {
        if (spare == nullptr || aside.with_ways)
            return true;
        aside.with_ways = true;
        aside.road_way.resize(roads.size());
        for (size_t i = 0; i < roads.size(); ++i)
            aside.road_way[i] = static_cast<std::uint32_t>(roads[i].way - spare->ways.data());
        std::vector<std::int64_t> ids;
        std::vector<std::uint32_t> counts, lengths;
        ids.reserve(spare->ways.size());
        counts.reserve(spare->ways.size());
        lengths.reserve(spare->ways.size());
        for (const XrOsmWay& w : spare->ways) {
            ids.push_back(w.id);
            counts.push_back(static_cast<std::uint32_t>(w.refs.size()));
            lengths.push_back(static_cast<std::uint32_t>(w.tags.block().size()));
        }
        if (!aside.scratch.put(*out, ids, aside.way_ids, error) ||
            !aside.scratch.put(*out, counts, aside.ref_counts, error) ||
            !aside.scratch.put(*out, lengths, aside.way_tags, error))
            return false;
        bool ok = aside.scratch.start<std::int64_t>(*out, aside.refs, error);
        for (XrOsmWay& w : spare->ways) {
            ok = ok && aside.scratch.add(aside.refs, w.refs.data(), w.refs.size(), error);
            std::vector<std::int64_t>().swap(w.refs);
        }
        ok = ok && aside.scratch.finish(error) && aside.scratch.start<char>(*out, aside.way_text, error);
        for (XrOsmWay& w : spare->ways) {
            ok = ok && aside.scratch.add(aside.way_text, w.tags.block().data(), w.tags.block().size(), error);
            w.tags = XrOsmTags();
        }
        std::vector<XrOsmWay>().swap(spare->ways);
        return aside.scratch.finish(error) && ok;
    }

    bool put_points_aside(Aside& aside, std::string& error)
    {
        if (spare == nullptr || aside.with_points)
            return true;
        aside.with_points = true;
        std::vector<std::int64_t> ids;
        std::vector<XrOsmLocation> at;
        std::vector<std::uint32_t> lengths;
        ids.reserve(spare->points.size());
        at.reserve(spare->points.size());
        lengths.reserve(spare->points.size());
        for (const XrOsmPoint& p : spare->points) {
            ids.push_back(p.id);
            at.push_back(p.at);
            lengths.push_back(static_cast<std::uint32_t>(p.tags.block().size()));
        }
        if (!aside.scratch.put(*out, ids, aside.point_ids, error) || !aside.scratch.put(*out, at, aside.point_at, error) ||
            !aside.scratch.put(*out, lengths, aside.point_tags, error))
            return false;
        bool ok = aside.scratch.start<char>(*out, aside.point_text, error);
        for (XrOsmPoint& p : spare->points) {
            ok = ok && aside.scratch.add(aside.point_text, p.tags.block().data(), p.tags.block().size(), error);
            p.tags = XrOsmTags();
        }
        std::vector<XrOsmPoint>().swap(spare->points);
        return aside.scratch.finish(error) && ok;
    }

    // Whichever of the ways and the tagged nodes were set aside.
    bool take_objects_back(const Aside& aside, std::string& error)
    {
        return take_ways_back(aside, error) && take_points_back(aside, error);
    }

    // A block of tags as long as given, read on from where the last ended.
    static bool next_tags(Scratch::Reader& text, XrOsmTags& tags, size_t length, std::string& error)
    {
        std::string block(length, '\0');
        if (!text.next(block.data(), length, error))
            return false;
        tags.set_block(std::move(block));
        return true;
    }

    bool take_ways_back(const Aside& aside, std::string& error)
    {
        if (!aside.with_ways)
            return true;
        std::vector<std::int64_t> ids;
        std::vector<std::uint32_t> counts, lengths;
        if (!aside.scratch.take(ids, aside.way_ids, error) || !aside.scratch.take(counts, aside.ref_counts, error) ||
            !aside.scratch.take(lengths, aside.way_tags, error))
            return false;
        Scratch::Reader refs(aside.scratch, aside.refs, sizeof(std::int64_t));
        Scratch::Reader text(aside.scratch, aside.way_text, 1);
        spare->ways.resize(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            XrOsmWay& w = spare->ways[i];
            w.id = ids[i];
            w.refs.resize(counts[i]);
            if (!refs.next(w.refs.data(), counts[i], error) || !next_tags(text, w.tags, lengths[i], error))
                return false;
        }
        for (size_t i = 0; i < roads.size(); ++i)
            roads[i].way = &spare->ways[aside.road_way[i]];
        return true;
    }

    bool take_points_back(const Aside& aside, std::string& error)
    {
        if (!aside.with_points)
            return true;
        std::vector<std::int64_t> ids;
        std::vector<XrOsmLocation> at;
        std::vector<std::uint32_t> lengths;
        if (!aside.scratch.take(ids, aside.point_ids, error) || !aside.scratch.take(at, aside.point_at, error) ||
            !aside.scratch.take(lengths, aside.point_tags, error))
            return false;
        Scratch::Reader text(aside.scratch, aside.point_text, 1);
        spare->points.resize(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            XrOsmPoint& p = spare->points[i];
            p.id = ids[i];
            p.at = at[i];
            if (!next_tags(text, p.tags, lengths[i], error))
                return false;
        }
        return true;
    }

    // The pieces, and the node table where the compile may set it aside.
    bool put_pieces_aside(Aside& aside, std::string& error)
    {
        aside.with_pieces = true;
        return aside.scratch.put(*out, pieces, aside.pieces, error) && put_nodes_aside(aside, error);
    }

    // The node table where the compile may set it aside.
    bool put_nodes_aside(Aside& aside, std::string& error)
    {
        if (spare == nullptr || aside.with_nodes)
            return true;
        aside.with_nodes = true;
        return aside.scratch.put(*out, spare->nodes.ids, aside.ids, error) &&
               aside.scratch.put(*out, spare->nodes.at, aside.nodes, error);
    }

    // The points of the pieces (the network's or the kept lines), taken back
    // as the kept lines.
    bool put_lines_aside(Aside& aside, std::vector<std::uint32_t>& first, std::vector<XrPoint>& points,
                         std::string& error)
    {
        aside.lines = true;
        return aside.scratch.put(*out, first, aside.first, error) && aside.scratch.put(*out, points, aside.points, error);
    }

    bool take_back(const Aside& aside, std::string& error)
    {
        return (!aside.lines || (aside.scratch.take(line_first, aside.first, error) &&
                                 aside.scratch.take(line_points, aside.points, error))) &&
               (!aside.with_pieces || aside.scratch.take(pieces, aside.pieces, error)) &&
               (!aside.with_nodes || (aside.scratch.take(spare->nodes.ids, aside.ids, error) &&
                                      aside.scratch.take(spare->nodes.at, aside.nodes, error)));
    }

    // The options of a geometry file besides the roads': buckets grow as
    // a large region needs.
    XrGeomFileOptions geom_options() const
    {
        XrGeomFileOptions o;
        o.largest_bucket_bytes = LARGEST_GEOM_BUCKET;
        o.max_nodes = options.geometry_nodes;
        return o;
    }

    // A geometry file of the records. One without records is written in
    // the version without a format table: its 64 words would code nothing.
    static bool geom_file(const std::vector<XrGeomRec*>& recs, XrGeomFileOptions o, std::vector<BYTE>& out,
                          std::string& error)
    {
        if (recs.empty())
            o.version = static_cast<int>(xrqt::VERSION_MIN);
        return build_xrqt(recs, o, out, error);
    }

    // Projected once per node: 0 not yet, 1 in the map, 2 outside.
    mutable std::vector<XrPoint> projected;
    mutable std::vector<char> projected_state;

    bool point_of(std::int64_t node, XrPoint& p) const
    {
        const long i = data.nodes.index(node);
        return i >= 0 && point_of_index(static_cast<size_t>(i), p);
    }

    // The same for the node at index k of the node table.
    bool point_of_index(size_t k, XrPoint& p) const
    {
        if (projected_state.empty()) {
            projected.resize(data.nodes.ids.size());
            projected_state.assign(data.nodes.ids.size(), 0);
        }
        if (projected_state[k] == 0)
            projected_state[k] = point_at(data.nodes.at[k].degrees(), projected[k]) ? 1 : 2;
        p = projected[k];
        return projected_state[k] == 1;
    }

    // False for places that the map's coordinates cannot hold (24 bits in
    // the road graph: about 500 km either side of the middle meridian).
    bool point_at(const XrOsmLocation& at, XrPoint& p) const
    {
        return projection->to_map(at.lon, at.lat, p.x, p.y) && p.x >= 0 && p.x < MAX_COORD && p.y >= 0 &&
               p.y < MAX_COORD;
    }

    // Transverse Mercator in metres around the data's middle longitude.
    bool choose_projection(std::string& error)
    {
        double lon_min = 1e9, lon_max = -1e9, lat_min = 1e9, lat_max = -1e9, lat_sum = 0;
        int count = 0;
        for (const XrOsmWay& w : data.ways) {
            if (tag(w.tags, "highway") == nullptr)
                continue;
            for (std::int64_t r : w.refs) {
                const long i = data.nodes.index(r);
                if (i < 0)
                    continue;
                const XrOsmLocation at = data.nodes.at[static_cast<size_t>(i)].degrees();
                lon_min = std::min(lon_min, at.lon);
                lon_max = std::max(lon_max, at.lon);
                lat_min = std::min(lat_min, at.lat);
                lat_max = std::max(lat_max, at.lat);
                lat_sum += at.lat;
                ++count;
            }
        }
        if (count == 0) {
            error = "the input holds no roads";
            return false;
        }
        const int lon0 = static_cast<int>(std::lround((lon_min + lon_max) / 2));
        const bool south = lat_sum / count < 0;
        // The eastings reach farthest from the meridian nearest the equator.
        const double lat_near = lat_min > 0 ? lat_min : lat_max < 0 ? lat_max : 0;
        const std::unique_ptr<XrProjection> plain(
            create_projection(XrString(("wgs84://" + std::to_string(lon0) + ",1,0,0").c_str())));
        int west = 0, east = 0, y = 0;
        if (!plain || !plain->to_map(lon_min, lat_near, west, y) || !plain->to_map(lon_max, lat_near, east, y)) {
            error = "cannot make the projection around " + std::to_string(lon0);
            return false;
        }
        if (-static_cast<double>(west) > MAX_HALF_WIDTH || east > MAX_HALF_WIDTH) {
            error = too_wide();
            return false;
        }
        // A wider region moves its origin west, in steps of 100 km.
        int false_easting = FIRST_FALSE_EASTING;
        if (-west > false_easting)
            false_easting = (-west / 100000 + 2) * 100000;
        projection_text = "wgs84://" + std::to_string(lon0) + ",1,-" + std::to_string(false_easting) + "," +
                          (south ? "-10000000" : "0");
        projection.reset(create_projection(XrString(projection_text.c_str())));
        if (!projection) {
            error = "cannot make the projection " + projection_text;
            return false;
        }
        return true;
    }

    bool build_roads(std::string& error)
    {
        for (const XrOsmWay& w : data.ways) {
            Road r;
            if (road_of(w, r))
                roads.push_back(r);
        }
        stats.roads = static_cast<int>(roads.size());
        // Each road node looked up once: its index in the node table, -1
        // when the file lacks it.
        if (data.nodes.ids.size() > static_cast<size_t>(INT32_MAX)) {
            error = "the input holds more nodes than a compile takes";
            return false;
        }
        std::vector<std::int32_t> road_index;
        {
            size_t refs = 0;
            for (const Road& r : roads)
                refs += r.way->refs.size();
            road_index.reserve(refs);
        }
        std::vector<size_t> road_start(roads.size() + 1, 0);
        for (size_t ri = 0; ri < roads.size(); ++ri) {
            road_start[ri] = road_index.size();
            for (std::int64_t ref : roads[ri].way->refs) {
                const long k = data.nodes.index(ref);
                road_index.push_back(static_cast<std::int32_t>(k));
                XrPoint p;
                if (k >= 0 && !point_of_index(static_cast<size_t>(k), p)) {
                    error = too_wide() + ": node " + std::to_string(ref);
                    return false;
                }
            }
        }
        road_start[roads.size()] = road_index.size();
        // Ways are cut at every node that two roads share and at their ends
        // (uses: 2 or more for such nodes).
        std::vector<std::uint8_t> uses(data.nodes.ids.size(), 0);
        // Every piece has a segment of its own, and only its first point
        // repeats a point of another: the lists at their largest, of which
        // only the part used is ever touched. The points go straight to the
        // network's one list.
        if (2 * road_index.size() >= UINT32_MAX) {
            error = "the input holds more road points than a compile takes";
            return false;
        }
        pieces.reserve(road_index.size());
        net.shared_first.reserve(road_index.size() + 1);
        net.shared_points.reserve(2 * road_index.size());
        for (size_t ri = 0; ri < roads.size(); ++ri) {
            const size_t first = road_start[ri], end = road_start[ri + 1];
            for (size_t j = first; j < end; ++j) {
                const long k = road_index[j];
                if (k >= 0)
                    uses[static_cast<size_t>(k)] = static_cast<std::uint8_t>(
                        std::min(2, uses[static_cast<size_t>(k)] + ((j == first || j + 1 == end) ? 2 : 1)));
            }
        }
        std::vector<std::int32_t> nodes_of_cur;
        for (size_t ri = 0; ri < roads.size(); ++ri) {
            const auto& refs = roads[ri].way->refs;
            const std::int32_t* index = road_index.data() + road_start[ri];
            Piece cur;
            cur.road = static_cast<int>(ri);
            nodes_of_cur.clear();
            auto flush = [&]() {
                if (cur.points.size() >= 2)
                    add_piece(cur, nodes_of_cur);
                cur.points.clear();
                cur.road = static_cast<int>(ri);
                nodes_of_cur.clear();
            };
            for (size_t i = 0; i < refs.size(); ++i) {
                XrPoint p;
                if (index[i] < 0 || !point_of_index(static_cast<size_t>(index[i]), p))
                    continue; // a missing node: the way goes on from the next one
                const auto node = static_cast<std::int32_t>(index[i]);
                if (cur.points.empty())
                    cur.first_node = node;
                if (cur.points.empty() || !(cur.points.back() == p)) {
                    cur.points.push_back(p);
                    nodes_of_cur.push_back(node);
                } else {
                    nodes_of_cur.back() = node;
                }
                cur.last_node = node;
                const bool cut =
                    i + 1 < refs.size() && uses[static_cast<size_t>(index[i])] >= 2 && cur.points.size() >= 2;
                if (cut || cur.points.size() >= MAX_PIECE_POINTS) {
                    flush();
                    cur.points.push_back(p);
                    nodes_of_cur.push_back(node);
                    cur.first_node = node;
                }
            }
            flush();
        }
        std::vector<std::int32_t>().swap(road_index);
        std::vector<std::uint8_t>().swap(uses);
        net.shared_first.push_back(static_cast<std::uint32_t>(net.shared_points.size()));
        drop_isolated_pieces();
        if (pieces.empty()) {
            error = "the input holds no roads for cars";
            return false;
        }
        net.shared_values.reserve(pieces.size());
        road_first.assign(roads.size() + 1, 0);
        for (size_t i = 0; i < pieces.size(); ++i) {
            const Road& r = roads[static_cast<size_t>(pieces[i].road)];
            // Piece i is edge i.
            XrNetworkEdgeValues e;
            e.category = r.category;
            // The road's class as the search reads it.
            e.speed_class = xr_graph::stored_speed_class(r.road_type, r.speed_class);
            e.road_type = r.road_type;
            e.oneway = r.oneway;
            e.named = !street_name(*r.way).empty();
            net.shared_values.push_back(e);
            ++road_first[static_cast<size_t>(pieces[i].road) + 1];
        }
        for (size_t r = 1; r < road_first.size(); ++r)
            road_first[r] += road_first[r - 1];
        roads_by_way.reserve(roads.size());
        for (size_t r = 0; r < roads.size(); ++r)
            roads_by_way.emplace_back(roads[r].way->id, static_cast<std::uint32_t>(r));
        std::sort(roads_by_way.begin(), roads_by_way.end());
        stats.edges = static_cast<int>(pieces.size());
        if (!data.restrictions.empty()) {
            std::vector<std::int32_t> vias;
            for (const XrOsmRestriction& r : data.restrictions) {
                const long via = data.nodes.index(r.via);
                if (via >= 0 && via <= INT32_MAX)
                    vias.push_back(static_cast<std::int32_t>(via));
            }
            index_piece_ends(std::move(vias));
            add_restrictions();
            std::vector<PieceAt>().swap(pieces_at);
        }
        return true;
    }

    // The table of the piece ends at the given nodes only (made for the
    // restrictions, and again for the signposts once the road graph and the
    // address database are written): a table of every end would take 16
    // bytes a piece for the few nodes that are looked up.
    void index_piece_ends(std::vector<std::int32_t> nodes)
    {
        std::sort(nodes.begin(), nodes.end());
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
        auto wanted = [&](std::int32_t node) { return std::binary_search(nodes.begin(), nodes.end(), node); };
        pieces_at.clear();
        for (size_t i = 0; i < pieces.size(); ++i) {
            const PieceEnds& pc = pieces[i];
            if (wanted(pc.first_node))
                pieces_at.push_back(PieceAt{pc.first_node, static_cast<int>(i)});
            if (pc.last_node != pc.first_node && wanted(pc.last_node))
                pieces_at.push_back(PieceAt{pc.last_node, static_cast<int>(i)});
        }
        pieces_at.shrink_to_fit();
        std::sort(pieces_at.begin(), pieces_at.end());
    }

    // Small parts of the network that no car reaches from its largest part
    // (a service road mapped without its access) are left out: a point
    // snapped onto one would find no route anywhere.
    void drop_isolated_pieces()
    {
        std::vector<int> node_set(data.nodes.ids.size(), -1); // by node index
        std::vector<int> parent;
        auto find = [&](int a) {
            while (parent[static_cast<size_t>(a)] != a)
                a = parent[static_cast<size_t>(a)] = parent[static_cast<size_t>(parent[static_cast<size_t>(a)])];
            return a;
        };
        auto set_of = [&](std::int32_t node) {
            int& set = node_set[static_cast<size_t>(node)];
            if (set < 0) {
                set = static_cast<int>(parent.size());
                parent.push_back(set);
            }
            return set;
        };
        for (const PieceEnds& pc : pieces) {
            const int a = find(set_of(pc.first_node)), b = find(set_of(pc.last_node));
            if (a != b)
                parent[static_cast<size_t>(a)] = b;
        }
        std::vector<double> length(parent.size(), 0.0);
        for (size_t i = 0; i < pieces.size(); ++i)
            length[static_cast<size_t>(find(node_set[static_cast<size_t>(pieces[i].first_node)]))] +=
                polyline_length({net.shared_points.data() + net.shared_first[i],
                                 net.shared_points.data() + net.shared_first[i + 1]});
        const auto largest = std::max_element(length.begin(), length.end());
        if (largest == length.end())
            return;
        const size_t main_part = static_cast<size_t>(largest - length.begin());
        // The pieces kept, and their points, move to the front of the lists.
        std::vector<std::uint32_t>& first = net.shared_first;
        std::vector<XrPoint>& points = net.shared_points;
        size_t kept = 0;
        std::uint32_t at = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const size_t part = static_cast<size_t>(find(node_set[static_cast<size_t>(pieces[i].first_node)]));
            if (part != main_part && length[part] < xr_routing_policy::ISOLATED_PART_LENGTH.value) {
                ++stats.isolated_pieces;
                continue;
            }
            const std::uint32_t from = first[i], to = first[i + 1];
            if (at != from)
                std::copy(points.begin() + from, points.begin() + to, points.begin() + at);
            pieces[kept] = pieces[i];
            first[kept] = at;
            at += to - from;
            ++kept;
        }
        pieces.resize(kept);
        first.resize(kept + 1);
        first[kept] = at;
        points.resize(at);
    }

    static double polyline_length(std::span<const XrPoint> points)
    {
        double l = 0;
        for (size_t i = 1; i < points.size(); ++i)
            l += std::hypot(static_cast<double>(points[i].x) - points[i - 1].x,
                            static_cast<double>(points[i].y) - points[i - 1].y);
        return l;
    }

    // A piece that starts and ends at one point is split in two, so that
    // every edge joins two different points.
    // Each piece's points are copied to the network's list; the caller's
    // list is used again.
    void add_piece(const Piece& piece, const std::vector<std::int32_t>& nodes)
    {
        auto part = [&](size_t from, size_t to) {
            pieces.push_back(piece);
            net.shared_first.push_back(static_cast<std::uint32_t>(net.shared_points.size()));
            net.shared_points.insert(net.shared_points.end(), piece.points.begin() + static_cast<long>(from),
                                     piece.points.begin() + static_cast<long>(to));
        };
        if (piece.points.front() == piece.points.back()) {
            if (piece.points.size() < 4)
                return;
            const size_t mid = piece.points.size() / 2;
            part(0, mid + 1);
            pieces.back().last_node = nodes[mid];
            part(mid, piece.points.size());
            pieces.back().first_node = nodes[mid];
            return;
        }
        part(0, piece.points.size());
    }

    // The one piece of a way that ends at a node; -1 when none does or the
    // way passes through the node (two pieces end there).
    int piece_of_way_at(std::int64_t way, long node) const
    {
        int found = -1;
        bool twice = false;
        each_piece_of_way(way, [&](int p) {
            if (pieces[static_cast<size_t>(p)].first_node != node && pieces[static_cast<size_t>(p)].last_node != node)
                return;
            twice = twice || found >= 0;
            found = p;
        });
        return twice ? -1 : found;
    }

    // The pieces that end at a node, in piece order.
    struct PieceAtRange {
        std::vector<PieceAt>::const_iterator first, last;
        auto begin() const { return first; }
        auto end() const { return last; }
    };
    PieceAtRange ending_at(long node) const
    {
        if (node < 0 || node > INT32_MAX)
            return PieceAtRange{pieces_at.end(), pieces_at.end()};
        const auto [first, last] = std::equal_range(pieces_at.begin(), pieces_at.end(),
                                                    PieceAt{static_cast<std::int32_t>(node), 0},
                                                    [](const PieceAt& a, const PieceAt& b) { return a.node < b.node; });
        return PieceAtRange{first, last};
    }

    void add_restrictions()
    {
        std::set<std::pair<int, int>> forbidden;
        for (const XrOsmRestriction& r : data.restrictions) {
            const long via = data.nodes.index(r.via);
            const int from = piece_of_way_at(r.from, via);
            const int to = piece_of_way_at(r.to, via);
            if (from < 0 || to < 0)
                continue;
            if (!r.only) {
                if (from != to)
                    forbidden.insert({from, to});
                continue;
            }
            for (const PieceAt& at : ending_at(via))
                if (at.piece != to && at.piece != from)
                    forbidden.insert({from, at.piece});
        }
        for (const auto& [from, to] : forbidden)
            net.manoeuvres.push_back(XrNetworkManoeuvre{{to, from}});
        stats.restrictions = static_cast<int>(forbidden.size());
    }

    bool build_areas(std::string& error)
    {
        struct Area {
            int type;
            double size;
            std::int64_t id;
            std::vector<XrPoint> points;
        };
        std::vector<Area> areas;
        for (const XrOsmWay& w : data.ways) {
            const bool closed = w.refs.size() >= 4 && w.refs.front() == w.refs.back();
            const int type = area_type(w.tags, closed);
            if (type == 0)
                continue;
            std::vector<XrPoint> pts;
            for (std::int64_t r : w.refs) {
                XrPoint p;
                if (point_of(r, p) && (pts.empty() || !(pts.back() == p)))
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
            areas.push_back(Area{type, type == LINE_WATER ? 0.0 : polygon_area(pts), w.id, std::move(pts)});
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
                // Relation ids after way ids in the ordering of equal sizes.
                areas.push_back(
                    Area{type, size, (std::int64_t(1) << 62) + a.id,
                         join_rings(rings, static_cast<size_t>(XrPolypointGeomRec::MAX_POINTS) - 1)});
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
            return a.id < b.id;
        });
        std::vector<std::unique_ptr<XrGeomRec>> owned;
        std::vector<XrGeomRec*> recs;
        int id = 1;
        for (const Area& a : areas) {
            auto rec = std::make_unique<XrPolypointGeomRec>(a.type != LINE_WATER, id++,
                                                            static_cast<unsigned short>(a.type));
            for (const XrPoint& p : a.points)
                rec->add_point(p);
            recs.push_back(rec.get());
            owned.push_back(std::move(rec));
        }
        stats.areas = static_cast<int>(recs.size());
        return geom_file(recs, geom_options(), files["areas.qt"], error);
    }

    static int place_class(const char* place)
    {
        static const char* const order[] = {"city", "town", "village", "suburb", "neighbourhood", "hamlet",
                                            "quarter", "locality"};
        for (int i = 0; i < 8; ++i)
            if (std::strcmp(place, order[i]) == 0)
                return i;
        return -1;
    }

    // Calls f(node, place, name, point) for each named settlement node on
    // the map, in input order (the order of the place labels).
    template <class F>
    void for_each_place(F f) const
    {
        for (const XrOsmPoint& pt : data.points) {
            const char* place = tag(pt.tags, "place");
            const char* name = tag(pt.tags, "name");
            XrPoint p;
            if (place != nullptr && name != nullptr && place_class(place) >= 0 && point_at(pt.at, p))
                f(pt, place, name, p);
        }
    }

    // The text type of each place label (the places of build_labels in their
    // order): its place class, raised by its population (from 100,000 a
    // city's, from 10,000 a town's); and while the map names fewer than
    // SMALL_SCALE_PLACES places at every scale (types 0 and 1), its largest
    // villages become PLACE_VILLAGE_EVERYWHERE (a village's label that small
    // scales show too), so that a small country's map names its main
    // villages when the whole country is in view.
    std::vector<int> label_types() const
    {
        struct Place {
            int type;
            long population;
            size_t index;
        };
        std::vector<Place> places;
        for_each_place([&](const XrOsmPoint& pt, const char* place, const char*, const XrPoint&) {
            const char* pop = tag(pt.tags, "population");
            const long population = pop != nullptr ? std::max(0L, std::strtol(pop, nullptr, 10)) : 0;
            int type = place_class(place);
            if (population >= 100000)
                type = 0;
            else if (population >= 10000)
                type = std::min(type, 1);
            places.push_back(Place{type, population, places.size()});
        });
        std::vector<Place*> order;
        size_t everywhere = 0;
        for (Place& pl : places) {
            order.push_back(&pl);
            everywhere += pl.type <= 1;
        }
        std::stable_sort(order.begin(), order.end(), [](const Place* a, const Place* b) {
            return a->type != b->type ? a->type < b->type : a->population > b->population;
        });
        for (Place* pl : order) {
            if (everywhere >= SMALL_SCALE_PLACES)
                break;
            if (pl->type != PLACE_VILLAGE)
                continue;
            pl->type = PLACE_VILLAGE_EVERYWHERE;
            ++everywhere;
        }
        std::vector<int> types;
        for (const Place& pl : places)
            types.push_back(pl.type);
        return types;
    }

    // Settlement names: the map text layer ("labels.qt", the name and, behind
    // a TAB, the county), the place-name storage ("pc.qt") and the area
    // storage ("pb.qt": towns with the side of their square in three
    // big-endian attribute bytes).
    bool build_labels(std::string& error)
    {
        std::vector<std::unique_ptr<XrGeomRec>> owned;
        std::vector<XrGeomRec*> labels, names, areas;
        int id = 1;
        const std::vector<int> shown = label_types();
        size_t k = 0;
        for_each_place([&](const XrOsmPoint& pt, const char* place, const char* name, const XrPoint& p) {
            const auto cls = static_cast<unsigned short>(place_class(place));
            const auto label_type = static_cast<unsigned short>(shown[k++]);
            // The name field ends at the TAB; the region behind it ends with
            // one character that the readers drop ('/').
            std::string text = std::string(name) + "\t";
            if (const char* county = tag(pt.tags, "is_in:county"))
                text += std::string(county) + "/";
            owned.push_back(std::make_unique<XrTextGeomRec>(id++, p.x, p.y, label_type, 0, text.c_str()));
            labels.push_back(owned.back().get());
            owned.push_back(std::make_unique<XrTextGeomRec>(id++, p.x, p.y, cls, 0, name));
            names.push_back(owned.back().get());
            if (place_class(place) <= 2) {
                const int side = place_class(place) == 0 ? 20000 : place_class(place) == 1 ? 8000 : 3000;
                const BYTE bytes[3] = {static_cast<BYTE>(side >> 16), static_cast<BYTE>(side >> 8),
                                       static_cast<BYTE>(side)};
                auto area = std::make_unique<XrTextGeomRec>(id++, p.x, p.y, cls, 0, name);
                area->set_attributes(bytes, 3);
                areas.push_back(area.get());
                owned.push_back(std::move(area));
            }
        });
        stats.labels = static_cast<int>(labels.size());
        XrGeomFileOptions with_side = geom_options();
        with_side.attr_count = 3;
        return geom_file(labels, geom_options(), files["labels.qt"], error) &&
               geom_file(names, geom_options(), files["pc.qt"], error) &&
               geom_file(areas, with_side, files["pb.qt"], error);
    }

    // One road number on each way with a "ref" (motorways and trunk roads:
    // scheme 1, others: scheme 2), at the point nearest the way's middle
    // that keeps clear of the place labels and of the numbers of other
    // roads placed before it (the motorways' first; see
    // xr_compiled_shield_clearance); a way without such a point carries
    // no number.
    bool build_numbers(std::string& error)
    {
        struct Clear {
            XrPoint at;
            double metres;
            std::string text; // a shield's text; empty for a place
        };
        std::vector<Clear> taken;
        {
            const std::vector<int> types = label_types();
            size_t k = 0;
            for_each_place([&](const XrOsmPoint&, const char*, const char* name, const XrPoint& p) {
                const double metres = xr_compiled_shield_clearance(types[k++], name);
                if (metres > 0)
                    taken.push_back(Clear{p, metres, std::string()});
            });
        }
        const double spacing = xr_compiled_shield_spacing();
        // Everything to keep clear of, by cells as wide as the largest
        // distance kept.
        double cell = spacing;
        for (const Clear& c : taken)
            cell = std::max(cell, c.metres);
        auto cell_of = [cell](const XrPoint& p, int dx, int dy) {
            const auto cx = static_cast<std::int64_t>(std::floor(p.x / cell)) + dx;
            const auto cy = static_cast<std::int64_t>(std::floor(p.y / cell)) + dy;
            return (cx << 32) ^ (cy & 0xFFFFFFFF);
        };
        std::unordered_map<std::int64_t, std::vector<size_t>> cells;
        for (size_t i = 0; i < taken.size(); ++i)
            cells[cell_of(taken[i].at, 0, 0)].push_back(i);
        std::vector<const Road*> numbered;
        for (const Road& r : roads) {
            const char* ref = tag(r.way->tags, "ref");
            if (ref != nullptr && *ref != 0 && way_has_pieces(r.way->id))
                numbered.push_back(&r);
        }
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const Road* a, const Road* b) { return (a->category <= 1) > (b->category <= 1); });
        std::vector<std::unique_ptr<XrGeomRec>> owned;
        std::vector<XrGeomRec*> recs;
        int id = 1;
        for (const Road* r : numbered) {
            const std::string ref = tag(r->way->tags, "ref");
            // The way's points and the middles of its segments, in order.
            std::vector<XrPoint> candidates;
            each_piece_of_way(r->way->id, [&](int piece) {
                const std::span<const XrPoint> points = line_of(static_cast<size_t>(piece));
                for (size_t i = 0; i < points.size(); ++i) {
                    candidates.push_back(points[i]);
                    if (i + 1 < points.size())
                        candidates.emplace_back((points[i].x + points[i + 1].x) / 2, (points[i].y + points[i + 1].y) / 2);
                }
            });
            auto clear = [&](const XrPoint& p) {
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy) {
                        const auto it = cells.find(cell_of(p, dx, dy));
                        if (it == cells.end())
                            continue;
                        for (size_t k : it->second) {
                            const Clear& c = taken[k];
                            const double d =
                                std::hypot(static_cast<double>(p.x) - c.at.x, static_cast<double>(p.y) - c.at.y);
                            if (c.text != ref && d < (c.text.empty() ? c.metres : spacing))
                                return false;
                        }
                    }
                return true;
            };
            const std::ptrdiff_t middle = static_cast<std::ptrdiff_t>(candidates.size() / 2);
            bool found = false;
            XrPoint at;
            for (std::ptrdiff_t step = 0; !found && step <= middle + 1; ++step) {
                for (std::ptrdiff_t i : {middle - step, middle + step}) {
                    if (i >= 0 && i < static_cast<std::ptrdiff_t>(candidates.size()) && clear(candidates[i])) {
                        at = candidates[static_cast<size_t>(i)];
                        found = true;
                        break;
                    }
                }
            }
            if (!found)
                continue;
            const int cls = r->category <= 1 ? 1 : 2;
            owned.push_back(std::make_unique<XrTextGeomRec>(id++, at.x, at.y, static_cast<unsigned short>(cls), 0,
                                                            ref.c_str()));
            recs.push_back(owned.back().get());
            cells[cell_of(at, 0, 0)].push_back(taken.size());
            taken.push_back(Clear{at, spacing, ref});
        }
        stats.numbers = static_cast<int>(recs.size());
        return geom_file(recs, geom_options(), files["numbers.qt"], error);
    }

    // Named POIs: nodes, and areas at the middle of their outline.
    bool build_pois(std::string& error)
    {
        std::vector<std::unique_ptr<XrGeomRec>> owned;
        std::vector<XrGeomRec*> recs;
        int id = 1;
        auto add = [&](const XrOsmTags& tags, const XrPoint& p) {
            const int cls = xr_osm_poi_class(tags);
            const char* name = tag(tags, "name");
            if (cls == 0)
                return;
            // A POI's text is its name, phone number and web address,
            // separated by tabs; readers take a text without a tab as
            // having no name.
            const std::string text = std::string(name != nullptr ? name : "") + "\t\t";
            owned.push_back(
                std::make_unique<XrTextGeomRec>(id++, p.x, p.y, static_cast<unsigned short>(cls), 0, text.c_str()));
            recs.push_back(owned.back().get());
        };
        for (const XrOsmPoint& pt : data.points) {
            XrPoint p;
            if (point_at(pt.at, p))
                add(pt.tags, p);
        }
        for (const XrOsmWay& w : data.ways) {
            if (xr_osm_poi_class(w.tags) == 0 || tag(w.tags, "highway") != nullptr)
                continue;
            long long sx = 0, sy = 0, k = 0;
            for (std::int64_t r : w.refs) {
                XrPoint p;
                if (point_of(r, p)) {
                    sx += p.x;
                    sy += p.y;
                    ++k;
                }
            }
            if (k > 0)
                add(w.tags, XrPoint(static_cast<int>(sx / k), static_cast<int>(sy / k)));
        }
        stats.pois = static_cast<int>(recs.size());
        return geom_file(recs, geom_options(), files["pois.qt"], error);
    }

    // Settlements that name the counties of the streets, and the country
    // each lies in ("is_in:country", else the map's country).
    struct Town {
        std::string county; // "Town" or "Town#County"
        XrPoint at;
        std::string country;
    };

    std::vector<Town> towns() const
    {
        std::vector<Town> out;
        // The country of the towns that name none (looked up once).
        std::string map_country;
        bool map_country_known = false;
        for (const XrOsmPoint& pt : data.points) {
            const char* place = tag(pt.tags, "place");
            const char* name = tag(pt.tags, "name");
            XrPoint p;
            if (place == nullptr || name == nullptr || place_class(place) < 0 || place_class(place) > 2 ||
                !point_at(pt.at, p))
                continue;
            // Town, county and upper county, each part present (maybe
            // empty): the address search reads exactly three.
            std::string county = name;
            const char* c = tag(pt.tags, "is_in:county");
            std::string second = c != nullptr ? c : "";
            const std::string state = state_of(pt.tags);
            if (!state.empty())
                second += (second.empty() ? "" : " ") + state;
            county += "#" + second + "#";
            const char* country = tag(pt.tags, "is_in:country");
            if (country == nullptr && !map_country_known) {
                map_country = country_name();
                map_country_known = true;
            }
            out.push_back(Town{county, p, (country != nullptr ? std::string(country) : map_country).substr(0, 32)});
        }
        return out;
    }

    // The state a place lies in, as the last word of its county text: its
    // "is_in:state_code", else its "is_in:state" with no-break spaces for
    // blanks; empty when it has neither.
    static std::string state_of(const XrOsmTags& tags)
    {
        const char* code = tag(tags, "is_in:state_code");
        const char* state = code != nullptr && *code != 0 ? code : tag(tags, "is_in:state");
        std::string out;
        for (const char* s = state; s != nullptr && *s != 0; ++s) {
            if (*s == '#' || static_cast<unsigned char>(*s) < 32)
                continue;
            out += *s == ' ' ? std::string("\xC2\xA0") : std::string(1, *s);
        }
        return out;
    }

    // Whether the places name at least two states: the address search then
    // offers a state filter.
    bool has_states() const
    {
        std::string first;
        for (const XrOsmPoint& pt : data.points) {
            if (tag(pt.tags, "place") == nullptr)
                continue;
            const std::string state = state_of(pt.tags);
            if (state.empty())
                continue;
            if (first.empty())
                first = state;
            else if (state != first)
                return true;
        }
        return false;
    }

    std::string country_name() const
    {
        for (const XrOsmPoint& pt : data.points)
            if (const char* c = tag(pt.tags, "is_in:country"))
                return c;
        return map_name();
    }

    // The display name without the characters that REGEDIT4 values quote.
    std::string map_name() const
    {
        std::string n;
        for (char c : options.name)
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 32)
                n += c;
        return n.empty() ? std::string("Map") : n;
    }

    // Address points by street name: each house number at its place.
    struct NumberAt {
        int number;
        XrPoint at;
        bool place; // named by "addr:place": no street of its own is expected
    };

    // The middle of points (their mean); false when there are none.
    static bool middle_of(const std::vector<XrPoint>& pts, XrPoint& out)
    {
        if (pts.empty())
            return false;
        long long sx = 0, sy = 0;
        for (const XrPoint& p : pts) {
            sx += p.x;
            sy += p.y;
        }
        const long long k = static_cast<long long>(pts.size());
        out = XrPoint(static_cast<int>(sx / k), static_cast<int>(sy / k));
        return true;
    }

    std::map<std::string, std::vector<NumberAt>> house_numbers() const
    {
        std::map<std::string, std::vector<NumberAt>> out;
        auto add = [&](const XrOsmTags& tags, const XrPoint& p) {
            bool place = false;
            const char* street = address_street(tags, place);
            const int n = house_number(tag(tags, "addr:housenumber"));
            if (street != nullptr && n > 0)
                out[street].push_back(NumberAt{n, p, place});
        };
        auto add_middle = [&](const XrOsmTags& tags, const std::vector<XrPoint>& pts) {
            XrPoint mid;
            if (middle_of(pts, mid))
                add(tags, mid);
        };
        for (const XrOsmPoint& pt : data.points) {
            XrPoint p;
            if (point_at(pt.at, p))
                add(pt.tags, p);
        }
        // Buildings and other outlines with an address: the middle of their
        // outline.
        for (const XrOsmWay& w : data.ways) {
            if (tag(w.tags, "addr:housenumber") == nullptr)
                continue;
            std::vector<XrPoint> pts;
            for (std::int64_t r : w.refs) {
                XrPoint p;
                if (point_of(r, p))
                    pts.push_back(p);
            }
            add_middle(w.tags, pts);
        }
        // Multipolygons with an address: the middle of their outer rings.
        for (const XrOsmArea& a : data.areas) {
            if (tag(a.tags, "addr:housenumber") == nullptr)
                continue;
            std::vector<XrPoint> pts;
            for (const std::vector<XrOsmLocation>& ring : a.outers)
                for (const XrOsmLocation& at : ring) {
                    XrPoint p;
                    if (point_at(at, p))
                        pts.push_back(p);
                }
            add_middle(a.tags, pts);
        }
        add_interpolated_numbers(out);
        return out;
    }

    // Interpolation ways: the numbers between each two address nodes of the
    // way, spread evenly along it ("odd" and "even" step by 2, others by 1),
    // so that the pieces of the street along the way carry the whole range
    // rather than its two ends only.
    void add_interpolated_numbers(std::map<std::string, std::vector<NumberAt>>& out) const
    {
        constexpr int MAX_NUMBERS = 2000; // of one stretch
        struct Numbered {
            int number;
            std::string street;
            bool place;
        };
        std::unordered_map<std::int64_t, Numbered> numbered;
        for (const XrOsmPoint& pt : data.points) {
            bool place = false;
            const char* street = address_street(pt.tags, place);
            const int n = house_number(tag(pt.tags, "addr:housenumber"));
            if (n > 0)
                numbered[pt.id] = {n, street != nullptr ? street : "", place};
        }
        for (const XrOsmWay& w : data.ways) {
            const char* kind = tag(w.tags, "addr:interpolation");
            if (kind == nullptr || w.refs.size() < 2)
                continue;
            const int step = std::string(kind) == "odd" || std::string(kind) == "even" ? 2 : 1;
            std::vector<XrPoint> line(w.refs.size());
            std::vector<double> run(w.refs.size(), 0);
            bool whole = true;
            for (size_t i = 0; i < w.refs.size() && whole; ++i) {
                whole = point_of(w.refs[i], line[i]);
                if (i > 0)
                    run[i] = run[i - 1] + std::hypot(static_cast<double>(line[i].x) - line[i - 1].x,
                                                     static_cast<double>(line[i].y) - line[i - 1].y);
            }
            if (!whole)
                continue;
            size_t from = w.refs.size();
            for (size_t i = 0; i < w.refs.size(); ++i) {
                auto to = numbered.find(w.refs[i]);
                if (to == numbered.end())
                    continue;
                if (from < i) {
                    const Numbered& a = numbered.at(w.refs[from]);
                    const bool a_named = !a.street.empty();
                    const std::string street = a_named ? a.street : to->second.street;
                    const bool place = a_named ? a.place : to->second.place;
                    const int lo = a.number, hi = to->second.number;
                    const int dir = hi > lo ? 1 : -1;
                    const int count = (std::abs(hi - lo) / step) - 1;
                    for (int k = 1; !street.empty() && k <= count && k <= MAX_NUMBERS; ++k) {
                        // The place at the fraction k / (count + 1) of the stretch's length.
                        const double at = run[from] + (run[i] - run[from]) * k / (count + 1);
                        size_t j = from + 1;
                        while (j < i && run[j] < at)
                            ++j;
                        const double len = run[j] - run[j - 1];
                        const double t = len > 0 ? (at - run[j - 1]) / len : 0;
                        const XrPoint p(static_cast<int>(line[j - 1].x + t * (line[j].x - line[j - 1].x)),
                                        static_cast<int>(line[j - 1].y + t * (line[j].y - line[j - 1].y)));
                        out[street].push_back(NumberAt{lo + dir * k * step, p, place});
                    }
                }
                from = i;
            }
        }
    }

    // Where a point lies against a piece: distance, position along it and
    // side (true: left of direction 1).
    static void locate(std::span<const XrPoint> line, const XrPoint& p, double& dist, double& along, bool& left)
    {
        dist = 1e18;
        double run = 0;
        for (size_t i = 1; i < line.size(); ++i) {
            const double ax = line[i - 1].x, ay = line[i - 1].y, bx = line[i].x, by = line[i].y;
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double qx = ax + t * dx, qy = ay + t * dy;
            const double d = std::hypot(p.x - qx, p.y - qy);
            if (d < dist) {
                dist = d;
                along = run + t * std::sqrt(len2);
                left = dx * (p.y - ay) - dy * (p.x - ax) > 0;
            }
            run += std::sqrt(len2);
        }
    }

    // The address database but the roads' gids: its counties, and its
    // streets with their pieces and house number ranges.
    // numbers_found is called once the towns and the house numbers are
    // found, which are all that the plan reads of the tagged nodes and the
    // node table; false when it fails.
    template <class F>
    bool plan_addresses(F&& numbers_found)
    {
        XrAddrFileOptions fo;
        const std::vector<Town> town_list = towns();
        // The countries of the towns, the map's own first; a county's
        // attribute byte is the index of its town's country.
        fo.countries = {country_name().substr(0, 32)};
        for (const Town& t : town_list)
            if (std::find(fo.countries.begin(), fo.countries.end(), t.country) == fo.countries.end() &&
                fo.countries.size() < 255)
                fo.countries.push_back(t.country);
        auto country_index = [&](const std::string& country) {
            const auto at = std::find(fo.countries.begin(), fo.countries.end(), country);
            return static_cast<BYTE>(at != fo.countries.end() ? at - fo.countries.begin() : 0);
        };
        fo.languages = {'e' | 'n' << 8 | 'g' << 16};
        fo.zlib_level = ZLIB_LEVEL;
        addresses = std::make_unique<XrAddrWriter>(fo);
        XrAddrWriter& writer = *addresses;
        std::map<std::string, std::uint32_t> county_ids;
        std::map<std::string, BYTE> county_country;
        std::vector<std::string> county_names;
        for (const Town& t : town_list)
            if (!county_ids.count(t.county)) {
                county_ids[t.county] = 0;
                county_country[t.county] = country_index(t.country);
            }
        if (county_ids.empty())
            county_ids[map_name()] = 0;
        for (auto& [name, cid] : county_ids)
            cid = writer.add_county(name, county_country.count(name) ? county_country[name] : 0);
        // The county of the nearest town.
        std::vector<XrPoint> town_points;
        town_points.reserve(town_list.size());
        for (const Town& t : town_list)
            town_points.push_back(t.at);
        const NearestPoint nearest_town(std::move(town_points));
        auto county_of = [&](const XrPoint& p) {
            if (town_list.empty())
                return county_ids.begin()->second;
            return county_ids[town_list[static_cast<size_t>(nearest_town.nearest(p))].county];
        };
        // Streets: named road pieces by name and county.
        using StreetKey = std::pair<std::string, std::uint32_t>;
        struct StreetPieces {
            std::uint32_t number = 0; // in the order the streets are met
            std::vector<int> list;
        };
        std::map<StreetKey, StreetPieces> streets;
        auto street = [&](const StreetKey& key) -> StreetPieces& {
            auto [it, added] = streets.try_emplace(key);
            if (added)
                it->second.number = static_cast<std::uint32_t>(streets.size() - 1);
            return it->second;
        };
        std::map<std::string, std::vector<NumberAt>> numbers = house_numbers();
        if (!numbers_found())
            return false;
        std::vector<std::uint32_t> piece_county(pieces.size(), 0);
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::string name = street_name(*roads[static_cast<size_t>(pieces[i].road)].way);
            if (name.empty())
                continue;
            const std::span<const XrPoint> points = line_of(i);
            piece_county[i] = county_of(points[points.size() / 2]);
            street({name, piece_county[i]}).list.push_back(static_cast<int>(i));
        }
        // Each house number goes to the nearest piece named like its street
        // (whichever county that piece is in), within 150 m. A number with
        // no such piece near (a street that is no road for cars, or an
        // address by a place's name) goes to the nearest road within 300 m,
        // which then also stands for that street of the number's county.
        constexpr double NAMED_REACH = 150, ANY_REACH = 300;
        struct Side {
            double lo_at = 1e18, hi_at = -1;
            int lo = 0, hi = 0;
            bool odd = false, even = false;
        };
        // The sides of each street's pieces that get a number, by street
        // number and piece.
        std::unordered_map<std::uint64_t, Side> left, right;
        auto side_key = [](std::uint32_t street_number, int piece) {
            return static_cast<std::uint64_t>(street_number) << 32 | static_cast<std::uint32_t>(piece);
        };
        std::map<StreetKey, std::vector<int>> borrowed;
        PieceGrid grid;
        // The nearest of the candidate pieces within reach (the lowest
        // numbered of equally near ones, whatever the order they come in).
        struct Nearest {
            double best;
            int piece = -1;
            double along = 0;
            bool on_left = false;
        };
        auto consider = [&](const std::vector<int>& candidates, const XrPoint& at, Nearest& found) {
            for (int p : candidates) {
                double d = 0, a = 0;
                bool l = false;
                locate(line_of(static_cast<size_t>(p)), at, d, a, l);
                if (d < found.best || (d == found.best && found.piece >= 0 && p < found.piece)) {
                    found.best = d;
                    found.piece = p;
                    found.along = a;
                    found.on_left = l;
                }
            }
        };
        for (const auto& [name, list] : numbers) {
            // The streets of this name in every county follow one another.
            const auto named = streets.lower_bound(StreetKey{name, 0});
            for (const NumberAt& n : list) {
                Nearest found{NAMED_REACH};
                for (auto it = named; it != streets.end() && it->first.first == name; ++it)
                    consider(it->second.list, n.at, found);
                std::uint32_t number = 0;
                if (found.piece >= 0) {
                    number =
                        streets.find(StreetKey{name, piece_county[static_cast<size_t>(found.piece)]})->second.number;
                } else {
                    if (grid.cells.empty())
                        grid.build(pieces.size(), [&](size_t i) { return line_of(i); }, ANY_REACH);
                    found = Nearest{ANY_REACH};
                    consider(grid.near(n.at), n.at, found);
                    if (found.piece < 0)
                        continue;
                    const StreetKey key{name, county_of(n.at)};
                    StreetPieces& own_street = street(key);
                    number = own_street.number;
                    const std::vector<int>& own = own_street.list;
                    std::vector<int>& extra = borrowed[key];
                    if (std::find(own.begin(), own.end(), found.piece) == own.end() &&
                        std::find(extra.begin(), extra.end(), found.piece) == extra.end())
                        extra.push_back(found.piece);
                }
                Side& side = (found.on_left ? left : right)[side_key(number, found.piece)];
                if (found.along < side.lo_at) {
                    side.lo_at = found.along;
                    side.lo = n.number;
                }
                if (found.along > side.hi_at) {
                    side.hi_at = found.along;
                    side.hi = n.number;
                }
                (n.number % 2 ? side.odd : side.even) = true;
            }
        }
        // The grid, the house numbers and the pieces' counties are read no
        // more, and each street's lists are freed as soon as its plan is made.
        grid = PieceGrid();
        std::map<std::string, std::vector<NumberAt>>().swap(numbers);
        std::vector<std::uint32_t>().swap(piece_county);
        release_free_memory();
        planned_streets.reserve(streets.size());
        for (auto it = streets.begin(); it != streets.end(); it = streets.erase(it)) {
            const StreetKey& key = it->first;
            StreetPieces& named = it->second;
            PlannedStreet planned;
            planned.street.name = key.first;
            planned.street.county = key.second;
            planned.street.type = 0;
            planned.own = named.list.size();
            planned.pieces = std::move(named.list);
            const auto extra = borrowed.find(key);
            if (extra != borrowed.end()) {
                planned.pieces.insert(planned.pieces.end(), extra->second.begin(), extra->second.end());
                borrowed.erase(extra);
            }
            if (planned.pieces.empty())
                continue;
            for (size_t k = 0; k < planned.pieces.size(); ++k) {
                const int p = planned.pieces[k];
                XrAddrSegmentDef seg;
                const Side none;
                const auto li = left.find(side_key(named.number, p)), ri = right.find(side_key(named.number, p));
                const Side& l = li != left.end() ? li->second : none;
                const Side& r = ri != right.end() ? ri->second : none;
                if (l.hi_at < 0 && r.hi_at < 0)
                    continue;
                if (l.hi_at >= 0) {
                    seg.left_from = l.lo;
                    seg.left_to = l.hi;
                    seg.left_mixed = l.odd && l.even;
                    ++stats.house_ranges;
                }
                if (r.hi_at >= 0) {
                    seg.right_from = r.lo;
                    seg.right_to = r.hi;
                    seg.right_mixed = r.odd && r.even;
                    ++stats.house_ranges;
                }
                planned.numbered.emplace_back(static_cast<std::uint32_t>(k), seg);
            }
            planned_streets.push_back(std::move(planned));
            ++stats.streets;
        }
        return true;
    }

    // The address database with the roads' gids (of piece_count pieces).
    bool build_addresses(size_t piece_count, std::string& error)
    {
        XrAddrWriter& writer = *addresses;
        writer.reserve(planned_streets.size(), piece_count);
        // Every road's own record at its gid: the key that the street labels
        // and the route guidance look names up with. Its street is set as
        // the streets are added (no list of them beside the records).
        for (size_t i = 0; i < piece_count; ++i)
            writer.add_road(graph_result.gids[i], -1);
        for (PlannedStreet& planned : planned_streets) {
            std::vector<XrAddrSegmentDef>& segments = planned.street.segments;
            segments.reserve(planned.pieces.size());
            size_t next = 0;
            for (size_t k = 0; k < planned.pieces.size(); ++k) {
                XrAddrSegmentDef seg;
                if (next < planned.numbered.size() && planned.numbered[next].first == k)
                    seg = planned.numbered[next++].second;
                else
                    seg.numbers = false;
                seg.gid = graph_result.gids[static_cast<size_t>(planned.pieces[k])];
                segments.push_back(seg);
            }
            std::vector<std::pair<std::uint32_t, XrAddrSegmentDef>>().swap(planned.numbered);
            const int index = writer.add_street(std::move(planned.street));
            // A road's own record links to its own street, not to the streets
            // whose numbers it carries.
            for (size_t k = 0; k < planned.own; ++k)
                writer.set_road_street(static_cast<size_t>(planned.pieces[k]), index);
        }
        std::vector<PlannedStreet>().swap(planned_streets);
        return writer.build_releasing(files["addr.dat"], error);
    }

    // Signposts from "destination" (and "destination:ref") of the slip roads
    // and roads that leave a motorway: on the motorway piece that reaches
    // the way's first node, the way's first piece follows.
    bool build_signposts(std::string& error)
    {
        XrSignsFile file;
        const BYTE blue[9] = {255, 255, 255, 0, 70, 160, 255, 255, 255};
        const BYTE green[9] = {255, 255, 255, 0, 120, 60, 255, 255, 255};
        const BYTE yellow[9] = {0, 0, 0, 250, 210, 40, 0, 0, 0};
        for (int i = 0; i < XrSignsFile::NUM_SCHEMES; ++i) {
            const BYTE* c = i == 0 ? blue : i == 1 ? yellow : green;
            std::copy(c, c + 9, file.schemes[i].colors);
            file.schemes[i].shape = 1;
        }
        // The motorway pieces are looked for at the first nodes of the ways
        // with destinations.
        std::vector<std::int32_t> starts;
        for (const Road& r : roads) {
            if (tag(r.way->tags, "destination") == nullptr && tag(r.way->tags, "destination:ref") == nullptr)
                continue;
            const int first = piece_of_way_at(r.way->id, data.nodes.index(r.way->refs.front()));
            if (first >= 0)
                starts.push_back(pieces[static_cast<size_t>(first)].first_node);
        }
        index_piece_ends(std::move(starts));
        std::map<XrGid, XrSignsEntry> entries;
        for (const Road& r : roads) {
            const char* dest = tag(r.way->tags, "destination");
            const char* dref = tag(r.way->tags, "destination:ref");
            if (dest == nullptr && dref == nullptr)
                continue;
            const int first = piece_of_way_at(r.way->id, data.nodes.index(r.way->refs.front()));
            if (first < 0)
                continue;
            const std::int32_t node = pieces[static_cast<size_t>(first)].first_node;
            for (const PieceAt& at : ending_at(node)) {
                const int key = at.piece;
                if (key == first ||
                    !tag_is(roads[static_cast<size_t>(pieces[static_cast<size_t>(key)].road)].way->tags, "highway",
                            {"motorway"}))
                    continue;
                // Only a motorway piece that leads into the node.
                const PieceEnds& kp = pieces[static_cast<size_t>(key)];
                const int ow = roads[static_cast<size_t>(kp.road)].oneway;
                if ((ow == 1 && kp.last_node != node) || (ow == 2 && kp.first_node != node))
                    continue;
                XrSignsRecord rec;
                rec.following.push_back(graph_result.gids[static_cast<size_t>(first)]);
                if (dref != nullptr)
                    rec.instructions.push_back(XrSignsInstruction{2, dref});
                if (dest != nullptr) {
                    std::string d = dest;
                    for (size_t s = 0; (s = d.find(';')) != std::string::npos;)
                        d.replace(s, 1, ", ");
                    rec.instructions.push_back(XrSignsInstruction{1, d});
                }
                XrSignsEntry& e = entries[graph_result.gids[static_cast<size_t>(key)]];
                e.gid = graph_result.gids[static_cast<size_t>(key)];
                e.records.push_back(std::move(rec));
                ++stats.signposts;
            }
        }
        for (auto& [gid, e] : entries)
            file.entries.push_back(std::move(e));
        return build_signs(file, files["signs.bin"], error);
    }

    // TMC tables of the roads, so that traffic messages can name places on
    // any map: every way is a path in each direction it may be driven (its
    // edges against the way carry the top bit), and every node where its
    // pieces meet or end is a location (tables from 1, codes from 1, in the
    // order the ways meet them) at its position along the path. node_count
    // is the size of the node table (which is not read).
    // road_ways: the id of each road's way.
    bool build_tmc(size_t node_count, const std::vector<std::int64_t>& road_ways, std::string& error)
    {
        constexpr std::uint32_t AGAINST = 0x80000000u;
        constexpr std::uint32_t CODES_PER_TABLE = 65535;
        constexpr std::uint32_t MAX_TABLES = 9; // table texts "001" .. "009"
        constexpr std::size_t MAX_PATHS = 65535;
        constexpr std::size_t MAX_PATH_EDGES = 65534;
        constexpr std::uint32_t NONE = 0xFFFFFFFFu;
        std::vector<std::uint32_t> location_of(node_count, NONE); // by node index
        std::vector<TmcLocationAt> locations;
        // The path entries of the locations as they come (location, entry),
        // put in location order at the end; at most MAX_RECORD_ENTRIES a
        // location.
        struct Entry {
            std::uint32_t location;
            TmcPathEntryDef entry;
        };
        std::vector<Entry> entries;
        std::vector<std::uint8_t> entry_count;
        TmcPathRecords records;
        // The runs whose paths are made: run r's gids are run_gids[run_first[r]
        // .. run_first[r + 1]), its points (one more) from run_first[r] + r;
        // each path is a run, AGAINST set when it goes the other way. The
        // paths are made one at a time as the file is written.
        std::vector<std::uint32_t> run_first{0}, run_gids, path_run;
        std::vector<XrPoint> run_points;
        {
            // Every end of a piece becomes a location: the tables at their size.
            std::vector<bool> end(node_count, false);
            size_t ends = 0;
            for (const PieceEnds& pc : pieces)
                for (const std::int32_t node : {pc.first_node, pc.last_node}) {
                    const size_t k = static_cast<size_t>(node);
                    ends += !end[k];
                    end[k] = true;
                }
            ends = std::min<size_t>(ends, size_t(CODES_PER_TABLE) * MAX_TABLES);
            locations.reserve(ends);
            records.keys.reserve(ends);
            entry_count.reserve(ends);
            // A location on a road passable both ways is in two paths.
            entries.reserve(2 * ends);
            // No more than every piece, each run's points one more (the
            // untouched rest of a list costs no memory).
            run_gids.reserve(pieces.size());
            run_points.reserve(2 * pieces.size());
        }
        auto location = [&](std::int32_t node, const XrPoint& at) -> int {
            std::uint32_t& index = location_of[static_cast<size_t>(node)];
            if (index == NONE) {
                const std::uint32_t n = static_cast<std::uint32_t>(locations.size());
                if (n >= CODES_PER_TABLE * MAX_TABLES)
                    return -1;
                index = n;
                TmcLocationAt def;
                def.key = ((n / CODES_PER_TABLE + 1) << 16) | (n % CODES_PER_TABLE + 1);
                def.x = at.x;
                def.y = at.y;
                locations.push_back(def);
                records.keys.push_back(def.key);
                entry_count.push_back(0);
            }
            return static_cast<int>(index);
        };
        // One run of consecutive pieces of a way, as a path both ways.
        auto add_run = [&](const std::vector<int>& run) {
            const int oneway = roads[static_cast<size_t>(pieces[static_cast<size_t>(run.front())].road)].oneway;
            std::vector<int> at; // the locations of the run's nodes, in order
            std::vector<XrPoint> points;
            const std::span<const XrPoint> first = line_of(static_cast<size_t>(run.front()));
            at.push_back(location(pieces[static_cast<size_t>(run.front())].first_node, first.front()));
            points.push_back(first.front());
            for (int p : run) {
                const std::span<const XrPoint> e = line_of(static_cast<size_t>(p));
                at.push_back(location(pieces[static_cast<size_t>(p)].last_node, e.back()));
                points.push_back(e.back());
            }
            bool kept = false;
            for (int against = 0; against < 2; ++against) {
                if ((against == 0 && oneway == 2) || (against == 1 && oneway == 1) || path_run.size() >= MAX_PATHS)
                    continue;
                const std::uint16_t id = static_cast<std::uint16_t>(path_run.size());
                if (!kept) {
                    for (int p : run)
                        run_gids.push_back(graph_result.gids[static_cast<size_t>(p)]);
                    run_points.insert(run_points.end(), points.begin(), points.end());
                    run_first.push_back(static_cast<std::uint32_t>(run_gids.size()));
                    kept = true;
                }
                path_run.push_back(static_cast<std::uint32_t>(run_first.size() - 2) | (against ? AGAINST : 0));
                for (size_t k = 0; k < at.size(); ++k) {
                    const size_t node = against ? at.size() - 1 - k : k;
                    const std::uint16_t position = static_cast<std::uint16_t>(k);
                    if (at[node] < 0)
                        continue;
                    std::uint8_t& count = entry_count[static_cast<size_t>(at[node])];
                    if (count < xr_tmc_layout::MAX_RECORD_ENTRIES) {
                        ++count;
                        entries.push_back(
                            Entry{static_cast<std::uint32_t>(at[node]), TmcPathEntryDef{id, position, position}});
                    }
                }
            }
        };
        for (const std::int64_t way : road_ways) {
            std::vector<int> run;
            each_piece_of_way(way, [&](int p) {
                const PieceEnds& pc = pieces[static_cast<size_t>(p)];
                if (!run.empty() && (pieces[static_cast<size_t>(run.back())].last_node != pc.first_node ||
                                     run.size() >= MAX_PATH_EDGES)) {
                    add_run(run);
                    run.clear();
                }
                run.push_back(p);
            });
            if (!run.empty())
                add_run(run);
        }
        // Each table is written and its inputs freed before the next is made.
        // No later stage reads the road pieces, their points or their gids.
        std::vector<std::uint32_t>().swap(location_of);
        std::vector<PieceEnds>().swap(pieces);
        std::vector<XrPoint>().swap(line_points);
        std::vector<std::uint32_t>().swap(line_first);
        std::vector<std::uint32_t>().swap(road_first);
        std::vector<std::pair<std::int64_t, std::uint32_t>>().swap(roads_by_way);
        std::vector<std::uint32_t>().swap(graph_result.gids);
        const std::uint32_t buckets = static_cast<std::uint32_t>(locations.size() / 8 + 1);
        files["tmc_locations.bin"] = tmc_plain_locations_file(buckets, locations);
        std::vector<TmcLocationAt>().swap(locations);
        if (!write_files(error))
            return false;
        // Each location's entries in their order, one location after another.
        records.first.assign(records.keys.size() + 1, 0);
        for (size_t i = 0; i < entry_count.size(); ++i)
            records.first[i + 1] = records.first[i] + entry_count[i];
        std::vector<std::uint8_t>().swap(entry_count);
        records.entries.resize(entries.size());
        {
            std::vector<std::uint32_t> fill(records.first.begin(), records.first.end() - 1);
            for (const Entry& e : entries)
                records.entries[fill[e.location]++] = e.entry;
        }
        std::vector<Entry>().swap(entries);
        auto path_of = [&](size_t id, TmcPathDef& path) {
            const std::uint32_t r = path_run[id] & ~AGAINST;
            const bool against = (path_run[id] & AGAINST) != 0;
            const size_t first = run_first[r], n = run_first[r + 1] - first;
            const XrPoint* points = run_points.data() + first + r;
            path.edges.resize(n);
            path.points.resize(n + 1);
            for (size_t k = 0; k < n; ++k)
                path.edges[k] = run_gids[first + (against ? n - 1 - k : k)] | (against ? AGAINST : 0);
            for (size_t k = 0; k <= n; ++k) {
                const XrPoint& p = points[against ? n - k : k];
                path.points[k] = TmcPointDef{static_cast<std::uint16_t>(k), p.x, p.y};
            }
        };
        files["tmc_paths.bin"] = tmc_listed_paths_file(buckets, records, path_run.size(), path_of);
        return true;
    }

    void text_file(const char* name, const std::string& text) { files[name] = text_bytes(text); }

    bool build_settings(std::string& error)
    {
        Fnv id;
        for (const char* f : {"graph.bin", "roads.qt", "areas.qt", "labels.qt", "pc.qt", "pb.qt", "numbers.qt", "pois.qt",
                              "addr.dat"})
            if (!out->hash_written(f, id, error))
                return false;
        char guid[40];
        std::snprintf(guid, sizeof guid, "%016llx", static_cast<unsigned long long>(id.h));
        text_file("mapdata.ini", "REGEDIT4\n\n[\\general]\nprojection=" + projection_text + "\nname=" + map_name() +
                                     "\nversion=" + options.version + "\ncountry_names_included=" + (has_states() ? "1" : "0") +
                                     "\n");
        text_file("version.txt", "GUID: " + std::string(guid) + "\nVersion: " + options.version +
                                     "\nMap version: 7\nVendor: OpenStreetMap contributors\n");
        return true;
    }

    bool write_files(std::string& error)
    {
        for (const auto& [name, bytes] : files)
            if (!out->write(name, bytes, error))
                return false;
        files.clear();
        release_free_memory();
        return true;
    }
};

bool compile_into(const XrOsmData& data, XrOsmData* spare, MapFolder& folder, const XrCompileOptions& options,
                  XrCompileStats& stats, std::string& error)
{
    Compiler compiler(data, spare, options, stats);
    return compiler.run(folder, error) && folder.commit(error);
}

} // namespace

int xr_osm_poi_class(const XrOsmTags& tags)
{
    // Rows of one key follow each other: the key is looked up once a run.
    const char* key = nullptr;
    const char* v = nullptr;
    for (const PoiClass& c : POI_CLASSES) {
        if (key == nullptr || std::strcmp(key, c.key) != 0) {
            key = c.key;
            v = tag(tags, key);
        }
        if (v != nullptr && (c.value == nullptr || std::strcmp(v, c.value) == 0))
            return c.id;
    }
    return 0;
}

std::string xr_poi_registry_text()
{
    std::map<int, const char*> names;
    for (const PoiClass& c : POI_CLASSES)
        names.emplace(c.id, c.name);
    std::string t = "REGEDIT4\n\n[\\poi]\n\n[\\poi\\default]\n";
    for (const auto& [id, name] : names)
        t += std::to_string(id) + "=" + name + "\n";
    return t;
}

bool xr_osm_road(const XrOsmTags& tags, XrOsmRoad& road)
{
    const char* hw = tag(tags, "highway");
    if (hw == nullptr || tag_is(tags, "area", {"yes"}))
        return false;
    const XrRoadClass* rc = nullptr;
    for (const XrRoadClass& c : ROAD_CLASSES)
        if (std::strcmp(hw, c.highway) == 0)
            rc = &c;
    if (rc == nullptr)
        return false;
    const bool allowed = tag_is(tags, "motor_vehicle", {"yes", "designated", "destination", "permissive"}) ||
                         tag_is(tags, "motorcar", {"yes", "designated", "destination", "permissive"});
    if (!allowed && (tag_is(tags, "access", {"no", "private"}) || tag_is(tags, "motor_vehicle", {"no", "private"}) ||
                     tag_is(tags, "motorcar", {"no", "private"}) || tag_is(tags, "vehicle", {"no"})))
        return false;
    road = XrOsmRoad();
    road.category = rc->category;
    const int kmh = parse_maxspeed(tag(tags, "maxspeed"));
    road.speed_class = speed_class_of(kmh > 0 ? kmh : rc->kmh);
    const std::string h = hw;
    const bool roundabout = tag_is(tags, "junction", {"roundabout", "circular"});
    if (roundabout)
        road.road_type = 5;
    else if (h == "motorway" && road.speed_class == 0)
        // The search reads every motorway as the fastest class: one with a
        // lower limit is stored as an ordinary road of its class.
        road.road_type = 1;
    else if (h == "motorway_link" || h == "trunk_link")
        road.road_type = 3;
    // The most particular one-way key for cars holds.
    const char* oneway = "oneway";
    for (const char* k : {"oneway:motorcar", "oneway:motor_vehicle", "oneway:vehicle"})
        if (tag(tags, k) != nullptr) {
            oneway = k;
            break;
        }
    if (tag_is(tags, oneway, {"yes", "true", "1"}))
        road.oneway = 1;
    else if (tag_is(tags, oneway, {"-1", "reverse"}))
        road.oneway = 2;
    else if (!tag_is(tags, oneway, {"no", "false", "0"}) && (roundabout || h == "motorway"))
        road.oneway = 1;
    return true;
}

bool xr_compile_map(const XrOsmData& data, const std::string& outdir, const XrCompileOptions& options,
                    XrCompileStats& stats, std::string& error)
{
    MapFolder folder(outdir, options.force);
    return folder.create(error) && write_fixed_files(folder, error) && compile_into(data, nullptr, folder, options, stats, error);
}

bool xr_compile_osm_file(const std::string& input, const std::string& outdir, const XrCompileOptions& options,
                         XrCompileStats& stats, std::string& error)
{
    // The folder, its files and those of them that do not depend on the
    // input are made while the input is read.
    MapFolder folder(outdir, options.force);
    std::string folder_error;
    bool folder_made = false;
    std::thread maker([&] { folder_made = folder.create(folder_error) && write_fixed_files(folder, folder_error); });
    XrOsmData data;
    const bool read = xr_read_osm(input, data, error);
    maker.join();
    // What the reader's threads freed goes back to the system: the compile
    // allocates afresh.
    malloc_trim(0);
    if (!read)
        return false;
    if (!folder_made) {
        error = folder_error;
        return false;
    }
    XrCompileOptions o = options;
    if (o.name.empty()) {
        std::string base = fs::path(input).filename().string();
        for (const char* ext : {".pbf", ".bz2", ".osm"})
            if (base.size() > std::strlen(ext) && base.compare(base.size() - std::strlen(ext), std::string::npos, ext) == 0)
                base.resize(base.size() - std::strlen(ext));
        if (!base.empty())
            base[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[0])));
        o.name = base;
    }
    return compile_into(data, &data, folder, o, stats, error);
}
