// Writer of the road graph file "graph.bin" and of the road geometry file
// that goes with it, from a network model: polylines with road classes,
// one-ways, restricted edges, turn restrictions and turn classes. Each edge
// lives in the tile that holds its polyline midpoint.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "common/container/xr_defs.h"
#include "common/geometry/xr_point.h"
#include "common/graph/xr_graphlayout.h"
#include "tools/mapgen/geom_tree.h"

// A network holds an edge for every road piece of a map: its small values
// take a byte each.
struct XrNetworkEdgeValues {
    std::int8_t category = 4;      // 0 (major) .. 7
    std::int8_t road_type = 0;     // stored road type 0..7
    std::int8_t speed_class = 3;   // stored speed class 0..7
    std::int8_t oneway = 0;        // 0 both ways, 1 only in direction 1, 2 only in direction 0
    bool restricted = false;
    bool tile_flag = false;        // marks the leaf that holds the edge
    std::int8_t main_level = -1;   // 1 main-level tile, 0 detail tile, -1 by category
    bool named = false;            // carries a street name (see name_references)
};
static_assert(sizeof(XrNetworkEdgeValues) == 8);

struct XrNetworkEdge : XrNetworkEdgeValues {
    std::vector<XrPoint> points;   // direction 1 runs from the first point to the last
};

// A turn with given bits (overrides the computed turn byte bits 0-5).
struct XrNetworkTurn {
    int from = 0;
    int to = 0;
    int turn_class = 0;
    int kind = 0;
    bool side = false;
};

// A penalised sequence of edges: edges[0] is entered from edges[1], which was
// entered from edges[2] (and edges[3]); two to four edges.
struct XrNetworkManoeuvre {
    std::vector<int> edges;
};

struct XrNetwork {
    std::vector<XrNetworkEdge> edges;
    std::vector<XrNetworkTurn> turns;
    std::vector<XrNetworkManoeuvre> manoeuvres;
    // Per edge when not empty: the category the road geometry file keeps
    // (what the map draws) where the graph's, which the search reads, was
    // raised.
    std::vector<std::int8_t> drawn_categories;
    // A large network keeps its edges in these instead, with edges left
    // empty (a block of points and a list of them per edge would take
    // several times the room): the values of each edge, and the points of
    // all in one list, edge i's shared_points[shared_first[i] ..
    // shared_first[i + 1]).
    std::vector<XrNetworkEdgeValues> shared_values;
    std::vector<XrPoint> shared_points;
    std::vector<std::uint32_t> shared_first;

    bool shared() const { return !shared_values.empty(); }
    size_t edge_count() const { return shared() ? shared_values.size() : edges.size(); }
    // The values and the points of edge i, wherever they are kept.
    const XrNetworkEdgeValues& values(size_t i) const { return shared() ? shared_values[i] : edges[i]; }
    XrNetworkEdgeValues& values(size_t i) { return shared() ? shared_values[i] : edges[i]; }
    std::span<const XrPoint> points(size_t i) const
    {
        if (!shared())
            return edges[i].points;
        return {shared_points.data() + shared_first[i], shared_first[i + 1] - shared_first[i]};
    }
};

struct XrGraphWriterOptions {
    int max_tile_edges = 600;     // edges per tile (at most 2048)
    int coord_bits = 0;           // 8 or 12 to force the delta coding, 0 to choose
    int main_max_category = xr_routing_policy::MAIN_MAX_CATEGORY.value; // categories up to this go to main-level tiles
    // Routing parameters in the header (defaults of the route search).
    int level_mode = xr_routing_policy::LEVEL_MODE.value;
    std::uint32_t level_distance = static_cast<std::uint32_t>(xr_routing_policy::LEVEL_DISTANCE.value);
    bool geom_opt = true;
    bool flag_b = false;
    bool flag_c = true;
    // Pruning tables in the order A1, B1, C1, A2, B2, C2 and the two sets
    // of category limits (the routing policy's defaults).
    std::uint32_t pruning[6][5][3] = {};
    int category_limits[2][9] = {};
    XrGraphWriterOptions();
    std::array<int, xr_graph::ROUTING_VALUES> routing_values = xr_graph::ROUTING_VALUE_DEFAULTS;
    int geometry_bucket_bytes = 8192;
    // Road records keyed for the address database: each record's id is its
    // own gid and its 4 attribute bytes hold its street-name reference (the
    // gid again for a named edge, else 0); first points are not shared, so
    // every record takes at least ROAD_RECORD_MIN_BYTES and the address
    // database can keep a street record at each road's gid.
    bool name_references = false;
    int zlib_level = Z_DEFAULT_COMPRESSION; // of the tiles and the geometry buckets (9 when default)
    // Sizes raised to fit a large network: tiles of up to this many edges
    // (0: max_tile_edges only) while they would be more than the 16-bit
    // tile numbers tell apart, and road geometry buckets up to the largest
    // that gids allow while the file would need more nodes than it numbers.
    int largest_tile_edges = 0;
    bool grow_geometry_buckets = false;
    // Lower limits for tests: tile numbers and geometry file nodes (0: the
    // formats' own).
    int tile_numbers = 0;
    int geometry_nodes = 0;
    // How the road geometry's errors name its records (edges) and places.
    XrGeomNaming geometry_naming;
};

// What the writer made: the gid of each edge (in the road geometry file)
// and where it was placed.
// With name_references: the attribute bytes of a road record (its street-name
// reference, little-endian) and the smallest record written.
constexpr int NAME_REFERENCE_BYTES = 4;
constexpr unsigned int ROAD_RECORD_MIN_BYTES = 15;

struct XrGraphWriterResult {
    std::vector<std::uint32_t> gids;
    std::vector<int> tile_numbers; // tile number (group's first number for the main level)
    std::vector<bool> main_level;
    std::vector<int> edge_numbers;
    int inner_nodes = 0;
    int leaves = 0;
};

// Polyline aux bits of the road geometry records: one way in direction 1 / 0.
constexpr int XR_ROAD_ONEWAY_FORWARD = 32;
constexpr int XR_ROAD_ONEWAY_BACKWARD = 64;

// Category limits that fit a network, written into both limit sets of
// options. The backbone is the smallest set of the major categories whose
// largest connected part spans at least three quarters of the network's
// extent; the backbone and every category up to 4 are not limited in the
// first set, the minor categories keep their limits there. The second set
// limits no category. "Not limited" is written as a distance that no two
// points of the network exceed (the search also takes the limit of
// category 4 as the radius around the ends within which it leaves the main
// level, so -1 would keep it on the main level everywhere else).
void xr_fit_category_limits(const XrNetwork& net, XrGraphWriterOptions& options);
// Capacities of the route search's edge hash (routing values 13 to 16) in
// which a search can settle every edge of the network in both directions:
// the main table's five pages take the pairs of one tile, the cross-tile
// table the others (at most a third on the writer's tiles). Never below the
// routing policy's defaults, at most MAX_HASH_CAPACITY slots each.
constexpr int MAX_HASH_CAPACITY = 4000000;
void xr_fit_hash_capacities(const XrNetwork& net, XrGraphWriterOptions& options);
// Raises through connectors to the routing policy's connector category: the
// minor roads (categories that the fitted limits prune) on the best minor way
// between two portals (nodes where minor roads meet a higher one, the way
// passing no other portal), at most the policy's longest connector, when the
// higher roads join the two portals only by a way worse by the policy's
// detour factor (or not at all within reach). Ways are weighed as the
// quickest and as the shortest search weigh them (length times the cost
// factor of the speed class); either counts, when it saves at least the
// policy's least gain. Tunnels, pass roads and links between valleys are
// such ways, side roads off them are not. The road geometry file keeps the
// categories as they were (drawn_categories). Returns the number of edges
// raised.
int xr_raise_connectors(XrNetwork& net);
// The same in two steps: the search, which only reads the network (the
// edges to raise, by edge), then the raising.
std::vector<char> xr_find_connectors(const XrNetwork& net);
int xr_apply_connectors(XrNetwork& net, const std::vector<char>& raise);
// The highest category of that backbone (7 for a network without edges).
int xr_backbone_category(const XrNetwork& net);

// Builds the road geometry file (XRQT) first and reads the gids back from
// it, then the graph. Errors name the edge. geometry_done, when given, is
// called once the geometry file is made and read back (result.gids set):
// from then on the writer reads neither the geometry bytes nor the points
// of the network (only the edges' values and the turns), so the caller may
// take or free them; its false ends the build with its error.
using XrGeometryDone = std::function<bool(std::string& error)>;
bool build_graph(const XrNetwork& net, const XrGraphWriterOptions& options, std::vector<BYTE>& geometry,
                 std::vector<BYTE>& graph, XrGraphWriterResult& result, std::string& error,
                 const XrGeometryDone& geometry_done = {});
// The same, with the graph file handed to graph in pieces as it is put
// together, in file order (no copy of it is made whole); graph's false
// ends the build with its error. points_done, when given, is called
// earlier, once the geometry file is made and before it is read back: from
// then on the writer reads no point of the network (geometry bytes yes), so
// the caller may take or free them; its false ends the build with its error.
// Until then the writer reads of the edges' values only what the geometry
// file draws: points_done may still raise categories (xr_apply_connectors)
// and fit the options' category limits and routing values.
using XrGraphSink = std::function<bool(const BYTE* data, size_t size, std::string& error)>;
bool build_graph(const XrNetwork& net, const XrGraphWriterOptions& options, std::vector<BYTE>& geometry,
                 const XrGraphSink& graph, XrGraphWriterResult& result, std::string& error,
                 const XrGeometryDone& geometry_done = {}, const XrGeometryDone& points_done = {});
// The same, with the road geometry file written to geometry_path.
bool build_graph(const XrNetwork& net, const XrGraphWriterOptions& options, const std::string& geometry_path,
                 std::vector<BYTE>& graph, XrGraphWriterResult& result, std::string& error);
// Both files, each through a temporary name.
bool write_graph(const std::string& graph_path, const std::string& geometry_path, const XrNetwork& net,
                 const XrGraphWriterOptions& options, XrGraphWriterResult& result, std::string& error);
