// The address database ("addr.dat"): towns and their counties, streets of
// the named road pieces, and the house numbers placed on their sides.
#include "tools/mapgen/compile_stages.h"
#include "tools/mapgen/geom_tree.h"
#include "tools/mapgen/parallel.h"

#include "common/addr/xr_addrlayout.h"
#include "common/container/xr_hash.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace xr_mapcompile {

namespace {

// The bounding box of a line; everywhere for one without points.
struct LineBox {
    int x0 = std::numeric_limits<int>::min(), y0 = x0;
    int x1 = std::numeric_limits<int>::max(), y1 = x1;

    LineBox() = default;
    explicit LineBox(std::span<const XrPoint> line) : x0(line[0].x), y0(line[0].y), x1(x0), y1(y0)
    {
        for (const XrPoint& p : line) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }

    // No point of the line is nearer to p than this.
    double distance(const XrPoint& p) const
    {
        const double dx = std::max({static_cast<double>(x0) - p.x, 0.0, static_cast<double>(p.x) - x1});
        const double dy = std::max({static_cast<double>(y0) - p.y, 0.0, static_cast<double>(p.y) - y1});
        return std::sqrt(dx * dx + dy * dy);
    }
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
            const LineBox box(line);
            for (long long cx = static_cast<long long>(box.x0 / cell); cx <= static_cast<long long>(box.x1 / cell);
                 ++cx)
                for (long long cy = static_cast<long long>(box.y0 / cell);
                     cy <= static_cast<long long>(box.y1 / cell); ++cy)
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

// Calls f(k) for every k below count, in runs of a thousand or so on all
// cores; each k takes about as long as handling bytes_each bytes.
template <class F>
void for_each_part(size_t count, size_t bytes_each, F&& f)
{
    constexpr size_t RUN = 1024;
    xr_parallel_for((count + RUN - 1) / RUN, count * bytes_each, [&](size_t run) {
        for (size_t k = run * RUN; k < std::min(count, (run + 1) * RUN); ++k)
            f(k);
    });
}

// The house numbers placed at a time (their nearest pieces found on all
// cores first).
constexpr size_t NUMBERS_A_BATCH = 8192;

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

} // namespace

std::vector<Compiler::Town> Compiler::towns() const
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
std::string Compiler::state_of(const XrOsmTags& tags)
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
bool Compiler::has_states() const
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

std::string Compiler::country_name() const
{
    for (const XrOsmPoint& pt : data.points)
        if (const char* c = tag(pt.tags, "is_in:country"))
            return c;
    return map_name();
}

// The display name without the characters that REGEDIT4 values quote.
std::string Compiler::map_name() const
{
    std::string n;
    for (char c : options.name)
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 32)
            n += c;
    return n.empty() ? std::string("Map") : n;
}

// The middle of points (their mean); false when there are none.
bool Compiler::middle_of(const std::vector<XrPoint>& pts, XrPoint& out)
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

Compiler::NumbersByStreet Compiler::house_numbers() const
{
    NumbersByStreet out;
    auto add = [&](const XrOsmTags& tags, const XrPoint& p) {
        bool place = false;
        const char* street = address_street(tags, place);
        const int n = house_number(tag(tags, "addr:housenumber"));
        if (street == nullptr || n <= 0)
            return;
        auto it = out.find(std::string_view(street));
        if (it == out.end())
            it = out.emplace(street, std::vector<NumberAt>()).first;
        it->second.push_back(NumberAt{n, p, place});
    };
    auto add_middle = [&](const XrOsmTags& tags, const std::vector<XrPoint>& pts) {
        XrPoint mid;
        if (middle_of(pts, mid))
            add(tags, mid);
    };
    for (const XrOsmPoint& pt : data.points) {
        XrPoint p;
        if (tag(pt.tags, "addr:housenumber") != nullptr && point_at(pt.at, p))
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
void Compiler::add_interpolated_numbers(NumbersByStreet& out) const
{
    constexpr int MAX_NUMBERS = 2000; // of one stretch
    struct Numbered {
        int number;
        const char* street; // empty when none
        bool place;
    };
    // The address nodes that interpolation ways pass.
    std::vector<std::int64_t> passed;
    for (const XrOsmWay& w : data.ways)
        if (w.refs.size() >= 2 && tag(w.tags, "addr:interpolation") != nullptr)
            passed.insert(passed.end(), w.refs.begin(), w.refs.end());
    if (passed.empty())
        return;
    std::sort(passed.begin(), passed.end());
    std::unordered_map<std::int64_t, Numbered> numbered;
    for (const XrOsmPoint& pt : data.points) {
        if (!std::binary_search(passed.begin(), passed.end(), pt.id))
            continue;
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
                const bool a_named = *a.street != 0;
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
void Compiler::locate(std::span<const XrPoint> line, const XrPoint& p, double& dist, double& along, bool& left)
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


// The address plan between its steps.
struct Compiler::AddressPlan {
    using StreetKey = std::pair<std::string, std::uint32_t>;
    // A street's name and county looked up without a copy of the name.
    using StreetRef = std::pair<std::string_view, std::uint32_t>;
    struct StreetOrder {
        using is_transparent = void;
        bool operator()(const StreetRef& a, const StreetRef& b) const { return a < b; }
    };
    struct StreetPieces {
        std::uint32_t number = 0; // in the order the streets are met
        std::vector<int> list;
    };
    struct Side {
        double lo_at = 1e18, hi_at = -1;
        int lo = 0, hi = 0;
        bool odd = false, even = false;
    };

    std::vector<Town> town_list;
    std::map<std::string, std::uint32_t> county_ids;
    std::vector<std::uint32_t> town_county; // the county id of each town
    std::unique_ptr<NearestPoint> nearest_town;
    // Streets: named road pieces by name and county.
    std::map<StreetKey, StreetPieces, StreetOrder> streets;
    std::vector<std::uint32_t> piece_county;
    // The sides of each street's pieces that get a number, by street
    // number and piece (hashed by the piece, the key's low half).
    struct Sides : XrHash<std::uint64_t, Side> {
        Sides() : XrHash(1024, false, 50) {}

        // The side of key, added when missing.
        Side& at(std::uint64_t key)
        {
            Side* side = find_ptr(key);
            if (side == nullptr && insert(key, Side()))
                side = find_ptr(key);
            if (side == nullptr)
                throw std::bad_alloc();
            return *side;
        }
    };
    Sides left, right;
    // The pieces of other names that carry numbers of a street.
    std::map<StreetKey, std::vector<int>, StreetOrder> borrowed;

    // The county of the nearest town.
    std::uint32_t county_of(const XrPoint& p) const
    {
        if (town_list.empty())
            return county_ids.begin()->second;
        return town_county[static_cast<size_t>(nearest_town->nearest(p))];
    }

    // The entry of key in a map of streets, added when missing (added
    // is then set).
    template <class Map>
    static typename Map::mapped_type& entry(Map& map, const StreetRef& key, bool& added)
    {
        auto it = map.lower_bound(key);
        added = it == map.end() || map.key_comp()(key, it->first);
        if (added)
            it = map.emplace_hint(it, StreetKey(key.first, key.second), typename Map::mapped_type());
        return it->second;
    }

    StreetPieces& street(const StreetRef& key)
    {
        bool added = false;
        StreetPieces& found = entry(streets, key, added);
        if (added)
            found.number = static_cast<std::uint32_t>(streets.size() - 1);
        return found;
    }

    static std::uint64_t side_key(std::uint32_t street_number, int piece)
    {
        return static_cast<std::uint64_t>(street_number) << 32 | static_cast<std::uint32_t>(piece);
    }
    static std::uint32_t street_of(std::uint64_t side_key) { return static_cast<std::uint32_t>(side_key >> 32); }
};

// The address database but the roads' gids: its counties, and its
// streets with their pieces and house number ranges.
// numbers_found is called once the towns and the house numbers are
// found, which are all that the plan reads of the tagged nodes and the
// node table.
bool Compiler::plan_addresses(const std::function<void()>& numbers_found, std::string& error)
{
    AddressPlan plan;
    plan_counties(plan);
    NumbersByStreet numbers = house_numbers();
    numbers_found();
    find_piece_counties(plan);
    // A road's pieces follow one another: its name is found once, and its
    // street again only where the county changes.
    std::string name;
    int named_road = -1;
    AddressPlan::StreetPieces* street = nullptr;
    std::uint32_t street_county = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].road != named_road) {
            named_road = pieces[i].road;
            name = street_name(*roads[static_cast<size_t>(named_road)].way);
            street = nullptr;
        }
        if (name.empty())
            continue;
        if (street == nullptr || street_county != plan.piece_county[i]) {
            street_county = plan.piece_county[i];
            street = &plan.street({name, street_county});
        }
        street->list.push_back(static_cast<int>(i));
    }
    place_house_numbers(plan, numbers);
    // The house numbers and the pieces' counties are read no more, and
    // each street's lists are freed as soon as its plan is made.
    NumbersByStreet().swap(numbers);
    std::vector<std::uint32_t>().swap(plan.piece_county);
    return plan_streets(plan, error);
}

// The county of each named piece: that of the town nearest its middle
// point, found on all cores (the other pieces' is 0).
void Compiler::find_piece_counties(AddressPlan& plan) const
{
    std::vector<char> named(roads.size());
    for (size_t r = 0; r < roads.size(); ++r)
        named[r] = !street_name(*roads[r].way).empty();
    plan.piece_county.assign(pieces.size(), 0);
    for_each_part(pieces.size(), 64, [&](size_t i) {
        if (!named[static_cast<size_t>(pieces[i].road)])
            return;
        const std::span<const XrPoint> points = line_of(i);
        plan.piece_county[i] = plan.county_of(points[points.size() / 2]);
    });
}

// The address file's countries and counties (the towns' and their
// countries, the map's own first), and the writer that takes them.
void Compiler::plan_counties(AddressPlan& plan)
{
    XrAddrFileOptions fo;
    plan.town_list = towns();
    const std::vector<Town>& town_list = plan.town_list;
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
    std::map<std::string, std::uint32_t>& county_ids = plan.county_ids;
    std::map<std::string, BYTE> county_country;
    for (const Town& t : town_list)
        if (!county_ids.count(t.county)) {
            county_ids[t.county] = 0;
            county_country[t.county] = country_index(t.country);
        }
    if (county_ids.empty())
        county_ids[map_name()] = 0;
    for (auto& [name, cid] : county_ids)
        cid = writer.add_county(name, county_country.count(name) ? county_country[name] : 0);
    std::vector<XrPoint> town_points;
    town_points.reserve(town_list.size());
    plan.town_county.reserve(town_list.size());
    for (const Town& t : town_list) {
        town_points.push_back(t.at);
        plan.town_county.push_back(county_ids.at(t.county));
    }
    plan.nearest_town = std::make_unique<NearestPoint>(std::move(town_points));
}

// Each house number goes to the nearest piece named like its street
// (whichever county that piece is in), within 150 m. A number with no such
// piece near (a street that is no road for cars, or an address by a
// place's name) goes to the nearest road within 300 m, which then also
// stands for that street of the number's county.
void Compiler::place_house_numbers(AddressPlan& plan, const NumbersByStreet& numbers)
{
    using StreetRef = AddressPlan::StreetRef;
    constexpr double NAMED_REACH = 150, ANY_REACH = 300;
    auto& streets = plan.streets;
    PieceGrid grid;
    // A piece whose box lies farther than the nearest found (with a margin
    // for rounding) cannot be nearer.
    std::vector<LineBox> boxes;
    boxes.reserve(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i)
        boxes.push_back(line_of(i).empty() ? LineBox() : LineBox(line_of(i)));
    auto consider = [&](const std::vector<int>& candidates, const XrPoint& at, Nearest& found) {
        for (int p : candidates) {
            if (boxes[static_cast<size_t>(p)].distance(at) > found.best + 1e-3)
                continue;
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
    // The numbers in order, a batch at a time: the nearest piece of each
    // is found on all cores (streets added meanwhile have no pieces of
    // their own yet, so none is missed), then each number is placed in
    // turn.
    std::vector<std::pair<const std::string*, const NumberAt*>> batch;
    std::vector<Nearest> nearest;
    auto place_batch = [&] {
        nearest.assign(batch.size(), Nearest{NAMED_REACH});
        for_each_part(batch.size(), 256, [&](size_t k) {
            const auto& [name, n] = batch[k];
            for (auto it = streets.lower_bound(StreetRef{*name, 0}); it != streets.end() && it->first.first == *name;
                 ++it)
                consider(it->second.list, n->at, nearest[k]);
        });
        if (grid.cells.empty() &&
            std::any_of(nearest.begin(), nearest.end(), [](const Nearest& f) { return f.piece < 0; }))
            grid.build(pieces.size(), [&](size_t i) { return line_of(i); }, ANY_REACH);
        for_each_part(batch.size(), 256, [&](size_t k) {
            if (nearest[k].piece >= 0)
                return;
            nearest[k] = Nearest{ANY_REACH};
            consider(grid.near(batch[k].second->at), batch[k].second->at, nearest[k]);
            nearest[k].by_name = false;
        });
        for (size_t k = 0; k < batch.size(); ++k)
            place_number(plan, *batch[k].first, *batch[k].second, nearest[k]);
        batch.clear();
    };
    for (const auto& [name, list] : numbers)
        for (const NumberAt& n : list) {
            batch.emplace_back(&name, &n);
            if (batch.size() == NUMBERS_A_BATCH)
                place_batch();
        }
    place_batch();
}

// A house number on the side of the piece found nearest: of a street of
// its name, or else of any name (whose piece then also stands for that
// street of the number's county).
void Compiler::place_number(AddressPlan& plan, const std::string& name, const NumberAt& n, const Nearest& found)
{
    using StreetRef = AddressPlan::StreetRef;
    if (found.piece < 0)
        return;
    std::uint32_t number = 0;
    if (found.by_name) {
        number = plan.streets.find(StreetRef{name, plan.piece_county[static_cast<size_t>(found.piece)]})->second.number;
    } else {
        const StreetRef key{name, plan.county_of(n.at)};
        AddressPlan::StreetPieces& own_street = plan.street(key);
        number = own_street.number;
        const std::vector<int>& own = own_street.list;
        bool added = false;
        std::vector<int>& extra = AddressPlan::entry(plan.borrowed, key, added);
        if (std::find(own.begin(), own.end(), found.piece) == own.end() &&
            std::find(extra.begin(), extra.end(), found.piece) == extra.end())
            extra.push_back(found.piece);
    }
    AddressPlan::Side& side = (found.on_left ? plan.left : plan.right).at(AddressPlan::side_key(number, found.piece));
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

// Each street's record with its pieces and the house number ranges of
// their sides, its lists freed as soon as its plan is made. The sides are
// looked up only on the streets that have some.
bool Compiler::plan_streets(AddressPlan& plan, std::string& error)
{
    using Side = AddressPlan::Side;
    auto& streets = plan.streets;
    std::vector<char> with_sides(streets.size());
    for (auto* sides : {&plan.left, &plan.right}) {
        AddressPlan::Sides::XrHashIterator it(*sides);
        while (const auto* slot = it.get_next())
            with_sides[AddressPlan::street_of(slot->key)] = 1;
    }
    planned_streets.reserve(streets.size());
    for (auto it = streets.begin(); it != streets.end(); it = streets.erase(it)) {
        const AddressPlan::StreetKey& key = it->first;
        AddressPlan::StreetPieces& named = it->second;
        PlannedStreet planned;
        planned.street.name = key.first;
        planned.street.county = key.second;
        planned.street.type = 0;
        planned.own = named.list.size();
        planned.pieces = std::move(named.list);
        const auto extra = plan.borrowed.find(key);
        if (extra != plan.borrowed.end()) {
            planned.pieces.insert(planned.pieces.end(), extra->second.begin(), extra->second.end());
            plan.borrowed.erase(extra);
        }
        if (planned.pieces.empty())
            continue;
        for (size_t k = 0; with_sides[named.number] && k < planned.pieces.size(); ++k) {
            const int p = planned.pieces[k];
            XrAddrSegmentDef seg;
            const Side none;
            const Side* li = plan.left.find_ptr(AddressPlan::side_key(named.number, p));
            const Side* ri = plan.right.find_ptr(AddressPlan::side_key(named.number, p));
            const Side& l = li != nullptr ? *li : none;
            const Side& r = ri != nullptr ? *ri : none;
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
        if (!fit_street_record(planned, plan, error))
            return false;
        planned_streets.push_back(std::move(planned));
        ++stats.streets;
    }
    return true;
}

// A street whose record would be larger than a block holds keeps its
// numbered pieces and as many of its others as fit, in order: the rest are
// unlisted (their road records still name the street; a street's pieces
// without numbers serve no look-up but its first). A street whose numbers
// alone do not fit is refused, named with its ways and the bound (a name
// is 1,024 characters at most: it fits with some).
bool Compiler::fit_street_record(PlannedStreet& planned, const AddressPlan& plan, std::string& error) const
{
    const XrAddrWriter& writer = *addresses;
    const std::string& name = planned.street.name;
    const size_t numbered = planned.numbered.size();
    auto fits = [&](size_t plain) {
        return numbered + plain <= xr_addr_layout::MAX_SEGMENTS &&
               writer.record_bound(name, numbered, plain) <= XrAddrWriter::LARGEST_RECORD;
    };
    const size_t plain = planned.pieces.size() - numbered;
    if (fits(plain))
        return true;
    if (!fits(0)) {
        std::vector<int> pieces_numbered;
        for (const auto& [k, seg] : planned.numbered)
            pieces_numbered.push_back(planned.pieces[k]);
        XrGeomNaming naming;
        naming.source = [this](int p) {
            return XrGeomSource{"way", roads[static_cast<size_t>(pieces[static_cast<size_t>(p)].road)].way->id};
        };
        std::string county;
        for (const auto& [text, id] : plan.county_ids)
            if (id == planned.street.county)
                county = text.substr(0, text.find('#')); // the town
        size_t most = 0;
        while (most < numbered && most < xr_addr_layout::MAX_SEGMENTS &&
               writer.record_bound(name, most + 1, 0) <= XrAddrWriter::LARGEST_RECORD)
            ++most;
        error = "street " + name + " in " + county + " has house numbers on " + std::to_string(numbered) +
                " road pieces, more than its record holds (" + std::to_string(most) +
                "): " + naming.sources_of(pieces_numbered);
        return false;
    }
    // The most plain pieces that fit, found by halving.
    size_t lo = 0, hi = plain;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    std::vector<int> kept;
    std::vector<std::pair<std::uint32_t, XrAddrSegmentDef>> kept_numbered;
    size_t kept_own = 0, plain_kept = 0, next = 0;
    for (size_t k = 0; k < planned.pieces.size(); ++k) {
        const bool has_numbers = next < planned.numbered.size() && planned.numbered[next].first == k;
        if (has_numbers || plain_kept < lo) {
            if (has_numbers)
                kept_numbered.emplace_back(static_cast<std::uint32_t>(kept.size()), planned.numbered[next].second);
            else
                ++plain_kept;
            kept_own += k < planned.own;
            kept.push_back(planned.pieces[k]);
        } else if (k < planned.own) {
            planned.unlisted.push_back(planned.pieces[k]);
        }
        next += has_numbers;
    }
    planned.pieces = std::move(kept);
    planned.numbered = std::move(kept_numbered);
    planned.own = kept_own;
    return true;
}

// The address database with the roads' gids (of piece_count pieces).
bool Compiler::build_addresses(size_t piece_count, std::string& error)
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
        for (const int p : planned.unlisted)
            writer.set_road_street(static_cast<size_t>(p), index);
    }
    std::vector<PlannedStreet>().swap(planned_streets);
    return writer.build_releasing(files["addr.dat"], error);
}


} // namespace xr_mapcompile
