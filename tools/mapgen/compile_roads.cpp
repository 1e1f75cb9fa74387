// The road pieces of the map: which ways are roads for cars, the ways cut
// into pieces at the nodes that roads share, the small parts left out that
// no car reaches, and the turn restrictions between pieces.
#include "tools/mapgen/compile_stages.h"
#include "tools/mapgen/parallel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace xr_mapcompile {

namespace {

// Longest polyline that a geometry record holds.
constexpr size_t MAX_PIECE_POINTS = 2000;

// The roads and pieces go to the processors in this many runs each: the
// layers' thread takes one of them for a while.
size_t road_runs()
{
    return xr_core_count() > 1 ? 2 * xr_core_count() : 1;
}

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

} // namespace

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

bool Compiler::build_roads(std::string& error)
{
    for (const XrOsmWay& w : data.ways) {
        Road r;
        if (road_of(w, r))
            roads.push_back(r);
    }
    stats.roads = static_cast<int>(roads.size());
    if (data.nodes.ids.size() > static_cast<size_t>(INT32_MAX)) {
        error = "the input holds more nodes than a compile takes";
        return false;
    }
    std::vector<std::int32_t> road_index;
    std::vector<size_t> road_start(roads.size() + 1, 0);
    if (!index_road_nodes(road_index, road_start, error))
        return false;
    if (2 * road_index.size() >= UINT32_MAX) {
        error = "the input holds more road points than a compile takes";
        return false;
    }
    cut_roads(road_index, road_start);
    std::vector<std::int32_t>().swap(road_index);
    net.shared_first.push_back(static_cast<std::uint32_t>(net.shared_points.size()));
    drop_isolated_pieces();
    if (pieces.empty()) {
        error = "the input holds no roads for cars";
        return false;
    }
    index_pieces_by_way();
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

// Each road node looked up once: its index in the node table, -1 when the
// file lacks it (road r's at road_start[r] .. road_start[r + 1]). The
// roads are looked up in runs on all processors; the first node outside
// the map in road order is the one reported.
bool Compiler::index_road_nodes(std::vector<std::int32_t>& road_index, std::vector<size_t>& road_start,
                                std::string& error)
{
    for (size_t ri = 0; ri < roads.size(); ++ri)
        road_start[ri + 1] = road_start[ri] + roads[ri].way->refs.size();
    road_index.resize(road_start[roads.size()]);
    const size_t runs = road_runs();
    std::vector<const std::int64_t*> outside(runs, nullptr); // each run's first
    xr_parallel_runs(roads.size(), runs, road_index.size() * sizeof(XrPoint), [&](size_t run, size_t from, size_t to) {
        for (size_t ri = from; ri < to; ++ri) {
            long k = -1;
            std::int32_t* index = road_index.data() + road_start[ri];
            for (const std::int64_t& ref : roads[ri].way->refs) {
                k = data.nodes.index_after(ref, k);
                *index++ = static_cast<std::int32_t>(k);
                XrPoint p;
                if (k >= 0 && !point_of_index(static_cast<size_t>(k), p)) {
                    outside[run] = &ref;
                    return;
                }
            }
        }
    });
    for (const std::int64_t* ref : outside)
        if (ref != nullptr) {
            error = too_wide() + ": node " + std::to_string(*ref);
            return false;
        }
    return true;
}

// The pieces of the roads: ways are cut at every node that two roads share
// and at their ends. The roads are cut in runs on all processors, and the
// runs' pieces joined in order.
void Compiler::cut_roads(const std::vector<std::int32_t>& road_index, const std::vector<size_t>& road_start)
{
    // uses: 2 or more for the nodes where ways are cut.
    std::vector<std::uint8_t> uses(data.nodes.ids.size(), 0);
    for (size_t ri = 0; ri < roads.size(); ++ri) {
        const size_t first = road_start[ri], end = road_start[ri + 1];
        for (size_t j = first; j < end; ++j) {
            const long k = road_index[j];
            if (k >= 0)
                uses[static_cast<size_t>(k)] = static_cast<std::uint8_t>(
                    std::min(2, uses[static_cast<size_t>(k)] + ((j == first || j + 1 == end) ? 2 : 1)));
        }
    }
    // Every piece has a segment of its own, and only its first point
    // repeats a point of another: each run's lists at their largest, of
    // which only the part used is ever touched. The first run's are the
    // network's, large enough for all.
    const size_t runs = road_runs();
    std::vector<CutRun> cut(runs);
    cut[0].pieces.swap(pieces);
    cut[0].first.swap(net.shared_first);
    cut[0].points.swap(net.shared_points);
    xr_parallel_runs(roads.size(), runs, road_index.size() * sizeof(XrPoint), [&](size_t run, size_t from, size_t to) {
        const size_t refs = run == 0 ? road_index.size() : road_start[to] - road_start[from];
        cut[run].pieces.reserve(refs);
        cut[run].first.reserve(refs + 1);
        cut[run].points.reserve(2 * refs);
        cut_run(from, to, road_index, road_start, uses, cut[run]);
    });
    pieces.swap(cut[0].pieces);
    net.shared_first.swap(cut[0].first);
    net.shared_points.swap(cut[0].points);
    for (size_t run = 1; run < runs; ++run) {
        const auto at = static_cast<std::uint32_t>(net.shared_points.size());
        pieces.insert(pieces.end(), cut[run].pieces.begin(), cut[run].pieces.end());
        for (std::uint32_t first : cut[run].first)
            net.shared_first.push_back(at + first);
        net.shared_points.insert(net.shared_points.end(), cut[run].points.begin(), cut[run].points.end());
        cut[run] = CutRun();
    }
}

// The pieces of roads from .. to (not included), at the nodes that uses
// marks.
void Compiler::cut_run(size_t from, size_t to, const std::vector<std::int32_t>& road_index,
                       const std::vector<size_t>& road_start, const std::vector<std::uint8_t>& uses, CutRun& out) const
{
    std::vector<std::int32_t> nodes_of_cur;
    for (size_t ri = from; ri < to; ++ri) {
        const auto& refs = roads[ri].way->refs;
        const std::int32_t* index = road_index.data() + road_start[ri];
        Piece cur;
        cur.road = static_cast<int>(ri);
        nodes_of_cur.clear();
        auto flush = [&]() {
            if (cur.points.size() >= 2)
                add_piece(cur, nodes_of_cur, out);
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
}

// The network values of the pieces (piece i is edge i), and the pieces of
// each way.
void Compiler::index_pieces_by_way()
{
    net.shared_values.reserve(pieces.size());
    road_first.assign(roads.size() + 1, 0);
    // A road's pieces follow one another: its name is looked at once.
    int named_road = -1;
    bool named = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Road& r = roads[static_cast<size_t>(pieces[i].road)];
        if (pieces[i].road != named_road) {
            named_road = pieces[i].road;
            named = !street_name(*r.way).empty();
        }
        XrNetworkEdgeValues e;
        e.category = r.category;
        // The road's class as the search reads it.
        e.speed_class = xr_graph::stored_speed_class(r.road_type, r.speed_class);
        e.road_type = r.road_type;
        e.oneway = r.oneway;
        e.named = named;
        net.shared_values.push_back(e);
        ++road_first[static_cast<size_t>(pieces[i].road) + 1];
    }
    for (size_t r = 1; r < road_first.size(); ++r)
        road_first[r] += road_first[r - 1];
    roads_by_way.reserve(roads.size());
    for (size_t r = 0; r < roads.size(); ++r)
        roads_by_way.emplace_back(roads[r].way->id, static_cast<std::uint32_t>(r));
    std::sort(roads_by_way.begin(), roads_by_way.end());
}

// The table of the piece ends at the given nodes only (made for the
// restrictions, and again for the signposts once the road graph and the
// address database are written): a table of every end would take 16
// bytes a piece for the few nodes that are looked up.
void Compiler::index_piece_ends(std::vector<std::int32_t> nodes)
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
void Compiler::drop_isolated_pieces()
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
    auto join_parts = [&] {
        for (const PieceEnds& pc : pieces) {
            const int a = find(set_of(pc.first_node)), b = find(set_of(pc.last_node));
            if (a != b)
                parent[static_cast<size_t>(a)] = b;
        }
    };
    // The parts are joined (item 0) while the pieces are measured in runs
    // (the other items); the lengths are added up in piece order then.
    std::vector<double> piece_length(pieces.size());
    const size_t runs = road_runs();
    xr_parallel_for(runs + 1, net.shared_points.size() * sizeof(XrPoint), [&](size_t item) {
        if (item == 0)
            return join_parts();
        for (size_t i = pieces.size() * (item - 1) / runs; i < pieces.size() * item / runs; ++i)
            piece_length[i] = polyline_length(
                {net.shared_points.data() + net.shared_first[i], net.shared_points.data() + net.shared_first[i + 1]});
    });
    std::vector<double> length(parent.size(), 0.0);
    for (size_t i = 0; i < pieces.size(); ++i)
        length[static_cast<size_t>(find(node_set[static_cast<size_t>(pieces[i].first_node)]))] += piece_length[i];
    std::vector<double>().swap(piece_length);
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

double Compiler::polyline_length(std::span<const XrPoint> points)
{
    double l = 0;
    for (size_t i = 1; i < points.size(); ++i)
        l += std::hypot(static_cast<double>(points[i].x) - points[i - 1].x,
                        static_cast<double>(points[i].y) - points[i - 1].y);
    return l;
}

// A piece that starts and ends at one point is split in two, so that
// every edge joins two different points: one that goes out to a point and
// back (three points) is the way there and the way back.
// Each piece's points are copied to the run's list; the caller's list is
// used again.
void Compiler::add_piece(const Piece& piece, const std::vector<std::int32_t>& nodes, CutRun& out)
{
    auto part = [&](size_t from, size_t to) {
        out.pieces.push_back(piece);
        out.first.push_back(static_cast<std::uint32_t>(out.points.size()));
        out.points.insert(out.points.end(), piece.points.begin() + static_cast<long>(from),
                          piece.points.begin() + static_cast<long>(to));
    };
    if (piece.points.front() == piece.points.back()) {
        if (piece.points.size() < 3)
            return;
        const size_t mid = piece.points.size() / 2;
        part(0, mid + 1);
        out.pieces.back().last_node = nodes[mid];
        part(mid, piece.points.size());
        out.pieces.back().first_node = nodes[mid];
        return;
    }
    part(0, piece.points.size());
}

// The one piece of a way that ends at a node; -1 when none does or the
// way passes through the node (two pieces end there).
int Compiler::piece_of_way_at(std::int64_t way, long node) const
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

Compiler::PieceAtRange Compiler::ending_at(long node) const
{
    if (node < 0 || node > INT32_MAX)
        return PieceAtRange{pieces_at.end(), pieces_at.end()};
    const auto [first, last] = std::equal_range(pieces_at.begin(), pieces_at.end(),
                                                PieceAt{static_cast<std::int32_t>(node), 0},
                                                [](const PieceAt& a, const PieceAt& b) { return a.node < b.node; });
    return PieceAtRange{first, last};
}

void Compiler::add_restrictions()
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


} // namespace xr_mapcompile

using namespace xr_mapcompile;

bool xr_osm_road(const XrOsmTags& tags, XrOsmRoad& road)
{
    const char* hw = tag(tags, "highway");
    if (hw == nullptr || tag_is(tags, "area", {"yes"}))
        return false;
    const xr_routing_policy::XrRoadClass* rc = nullptr;
    for (const xr_routing_policy::XrRoadClass& c : xr_routing_policy::ROAD_CLASSES)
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
