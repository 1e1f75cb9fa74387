// The map compiler's stages over the state they share: the roads and their
// pieces, the road network, the folder's files. Each stage is a file of its
// own: compile_roads.cpp (road pieces, isolated parts, turn restrictions),
// compile_areas.cpp, compile_labels.cpp (place names, road numbers, POIs,
// symbols),
// compile_addresses.cpp, compile_signposts.cpp, compile_tmc.cpp, the lists
// set aside between them in compile_aside.cpp, and the order of the stages
// in compile_map.cpp.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <latch>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/db/xr_datasource.h"
#include "common/db/xr_geomfilelayout.h"
#include "common/geometry/xr_projection.h"
#include "tools/mapgen/addr_writer.h"
#include "tools/mapgen/compile_folder.h"
#include "tools/mapgen/compile_osm.h"
#include "tools/mapgen/graph_writer.h"
#include "tools/mapgen/xrqt_writer.h"

namespace xr_mapcompile {

// Map coordinates are below this (24-bit fields of the road graph).
constexpr int MAX_COORD = 1 << 24;

// The zlib level of the large files (road graph and geometry, addresses):
// fast, for a few percent more bytes than the best.
constexpr int ZLIB_LEVEL = 1;

inline const char* tag(const XrOsmTags& tags, const char* key)
{
    return tags.get(key);
}

bool tag_is(const XrOsmTags& tags, const char* key, std::initializer_list<const char*> values);

// The error of roads wider than a map holds.
std::string too_wide();

std::vector<BYTE> text_bytes(const std::string& text);

// The street name of a road: its "name" without bytes below 16 (which end
// names in the address database); empty when it has none.
std::string street_name(const XrOsmWay& way);

struct Road {
    const XrOsmWay* way = nullptr;
    int category = 5;
    int speed_class = 4;
    int road_type = 0;
    int oneway = 0; // as XrNetworkEdge
};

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

// The pieces of a run of roads and their points (piece i's from first[i]
// to the next piece's).
struct CutRun {
    std::vector<PieceEnds> pieces;
    std::vector<std::uint32_t> first;
    std::vector<XrPoint> points;
};

// An area of the area file: its record type, whether it is a relation's
// (else a way's), its size (for the order), the id of its way or relation
// and its points.
struct Area {
    int type;
    bool relation;
    double size;
    std::int64_t id;
    std::vector<XrPoint> points;
};

// One end of a piece at a node (its index in the node table); kept sorted by
// node, then piece.
struct PieceAt {
    std::int32_t node = 0;
    int piece = 0;
    bool operator<(const PieceAt& o) const { return node < o.node || (node == o.node && piece < o.piece); }
};

// The files that are the same in every map folder: the language list, the
// POI classes, the layer configuration and the symbol library.
bool write_fixed_files(MapFolder& folder, std::string& error);

class Compiler {
public:
    // spare: the same data when the compile may set parts of it aside
    // for a while, and let go of what no later stage reads (and so change
    // it); null when it may not.
    Compiler(const XrOsmData& data, XrOsmData* spare, const XrCompileOptions& options, XrCompileStats& stats);
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    bool run(MapFolder& folder, std::string& error);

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
    // A street's own pieces left out of its record (one too large for a
    // block holds its numbered pieces and as many others as it can) are
    // unlisted: their road records still name the street.
    struct PlannedStreet {
        XrAddrStreetDef street;
        std::vector<int> pieces;
        size_t own = 0;
        std::vector<std::pair<std::uint32_t, XrAddrSegmentDef>> numbered;
        std::vector<int> unlisted;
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

    // The stages, in the order run() takes them (compile_map.cpp).
    bool build_roads_and_layers(std::string& error);
    bool build_road_graph(std::string& error);
    bool build_address_database(std::string& error);
    bool build_settings(std::string& error);
    // The road numbers, the signposts and whether the places name states,
    // then the map's identifier over the files written before the address
    // database, on a thread of their own while the address plan runs
    // (compile_map.cpp); objects_read once they no longer read the node
    // table and the tagged nodes, which the plan then lets go of.
    // The identifier goes on over the address database on the next thread.
    // map_id_error tells why either thread failed.
    Fnv map_id;
    std::string map_id_error;
    std::thread id_hasher;
    std::latch objects_read{1};
    bool states_named = false;
    void start_map_id();
    void hash_address_database();
    bool write_files(std::string& error);
    void text_file(const char* name, const std::string& text) { files[name] = text_bytes(text); }

    // Lists that wait in a scratch file while a stage runs without them
    // (compile_aside.cpp).
    struct Aside {
        Scratch scratch;
        Scratch::Place pieces, ids, nodes, first, points;
        bool with_pieces = false, with_nodes = false, lines = false;
        // The ways and the tagged nodes, flat.
        Scratch::Place way_ids, ref_counts, refs, way_tags, way_text, point_ids, point_at, point_tags, point_text;
        std::vector<std::uint32_t> road_way; // the index of each road's way
        bool with_ways = false, with_points = false;
    };
    bool put_objects_aside(Aside& aside, std::string& error);
    bool put_ways_aside(Aside& aside, std::string& error);
    bool put_points_aside(Aside& aside, std::string& error);
    bool take_objects_back(const Aside& aside, std::string& error);
    static bool next_tags(Scratch::Reader& text, XrOsmTags& tags, size_t length, std::string& error);
    bool take_ways_back(const Aside& aside, std::string& error);
    bool take_points_back(const Aside& aside, std::string& error);
    bool put_pieces_aside(Aside& aside, std::string& error);
    bool put_nodes_aside(Aside& aside, std::string& error);
    bool put_lines_aside(Aside& aside, std::vector<std::uint32_t>& first, std::vector<XrPoint>& points,
                         std::string& error);
    bool take_back(const Aside& aside, std::string& error);
    void let_go_of_nodes();

    // The geometry files besides the roads' (compile_map.cpp).
    XrGeomFileOptions geom_options() const;
    // Where a point of the map lies, for errors: "latitude 60.170000,
    // longitude 24.940000".
    std::string place_of(const XrPoint& at) const;
    static bool geom_file(const std::vector<XrGeomRec*>& recs, XrGeomFileOptions o, std::vector<BYTE>& out,
                          std::string& error);
    static bool geom_file(XrGeomRecordList& recs, XrGeomFileOptions o, std::vector<BYTE>& out, std::string& error);

    // Projected once per node, on whichever thread asks first (threads
    // that ask at once store the same): 0 not yet, OUTSIDE, or IN_MAP with
    // x in the high word and y in the low one (point_at keeps both within
    // 0 .. MAX_COORD, so the top bit is IN_MAP's alone).
    mutable std::vector<std::atomic<std::uint64_t>> projected;
    static constexpr std::uint64_t OUTSIDE = 1;
    static constexpr std::uint64_t IN_MAP = std::uint64_t(1) << 63;

    bool point_of(std::int64_t node, XrPoint& p) const
    {
        const long i = data.nodes.index(node);
        return i >= 0 && point_of_index(static_cast<size_t>(i), p);
    }

    // Makes the list of projected nodes where there is none: a stage that
    // projects on more than one thread makes it first.
    void keep_projections() const
    {
        if (projected.empty())
            projected = std::vector<std::atomic<std::uint64_t>>(data.nodes.ids.size());
    }

    // The same for the node at index k of the node table (p is not set
    // for a node outside the map).
    bool point_of_index(size_t k, XrPoint& p) const
    {
        keep_projections();
        std::uint64_t v = projected[k].load(std::memory_order_relaxed);
        if (v == 0) {
            v = point_at(data.nodes.at[k].degrees(), p)
                    ? IN_MAP | std::uint64_t(static_cast<std::uint32_t>(p.x)) << 32 | static_cast<std::uint32_t>(p.y)
                    : OUTSIDE;
            projected[k].store(v, std::memory_order_relaxed);
        }
        if (v == OUTSIDE)
            return false;
        p = XrPoint(static_cast<int>((v & ~IN_MAP) >> 32), static_cast<int>(v & 0xFFFFFFFFu));
        return true;
    }

    // False for places that the map's coordinates cannot hold (24 bits in
    // the road graph: about 500 km either side of the middle meridian).
    bool point_at(const XrOsmLocation& at, XrPoint& p) const
    {
        return projection->to_map(at.lon, at.lat, p.x, p.y) && p.x >= 0 && p.x < MAX_COORD && p.y >= 0 &&
               p.y < MAX_COORD;
    }

    bool choose_projection(std::string& error);

    // The road pieces (compile_roads.cpp).
    bool build_roads(std::string& error);
    bool index_road_nodes(std::vector<std::int32_t>& road_index, std::vector<size_t>& road_start,
                          std::string& error);
    void cut_roads(const std::vector<std::int32_t>& road_index, const std::vector<size_t>& road_start);
    void cut_run(size_t from, size_t to, const std::vector<std::int32_t>& road_index,
                 const std::vector<size_t>& road_start, const std::vector<std::uint8_t>& uses, CutRun& out) const;
    void index_pieces_by_way();
    void index_piece_ends(std::vector<std::int32_t> nodes);
    void drop_isolated_pieces();
    static double polyline_length(std::span<const XrPoint> points);
    static void add_piece(const Piece& piece, const std::vector<std::int32_t>& nodes, CutRun& out);
    int piece_of_way_at(std::int64_t way, long node) const;
    // The pieces that end at a node, in piece order.
    struct PieceAtRange {
        std::vector<PieceAt>::const_iterator first, last;
        auto begin() const { return first; }
        auto end() const { return last; }
    };
    PieceAtRange ending_at(long node) const;
    void add_restrictions();

    // compile_areas.cpp
    bool build_areas(std::string& error);

    // compile_labels.cpp
    static int place_class(const char* place);
    template <class F>
    void for_each_place(F f) const;
    std::vector<int> label_types() const;
    bool build_labels(std::string& error);
    bool build_numbers(std::vector<BYTE>& bytes, std::string& error);
    bool build_pois(std::string& error);
    bool build_symbols(std::string& error);

    // The address database (compile_addresses.cpp).
    // Settlements that name the counties of the streets, and the country
    // each lies in ("is_in:country", else the map's country).
    struct Town {
        std::string county; // "Town" or "Town#County"
        XrPoint at;
        std::string country;
    };
    std::vector<Town> towns() const;
    static std::string state_of(const XrOsmTags& tags);
    bool has_states() const;
    std::string country_name() const;
    std::string map_name() const;
    // Address points by street name: each house number at its place.
    struct NumberAt {
        int number;
        XrPoint at;
        bool place; // named by "addr:place": no street of its own is expected
    };
    using NumbersByStreet = std::map<std::string, std::vector<NumberAt>, std::less<>>;
    static bool middle_of(const std::vector<XrPoint>& pts, XrPoint& out);
    NumbersByStreet house_numbers() const;
    void add_interpolated_numbers(NumbersByStreet& out) const;
    static void locate(std::span<const XrPoint> line, const XrPoint& p, double& dist, double& along, bool& left);
    struct AddressPlan;
    void plan_counties(AddressPlan& plan);
    void find_piece_counties(AddressPlan& plan) const;
    // The piece found nearest to a house number (the lowest numbered of
    // equally near ones, whatever the order they come in) within best:
    // one of a street of the number's name, or of any name.
    struct Nearest {
        double best;
        int piece = -1;
        double along = 0;
        bool on_left = false;
        bool by_name = true;
    };
    void place_house_numbers(AddressPlan& plan, const NumbersByStreet& numbers);
    static void place_number(AddressPlan& plan, const std::string& name, const NumberAt& n, const Nearest& found);
    bool plan_streets(AddressPlan& plan, std::string& error);
    bool fit_street_record(PlannedStreet& planned, const AddressPlan& plan, std::string& error) const;
    bool plan_addresses(const std::function<void()>& numbers_found, std::string& error);
    bool build_addresses(size_t piece_count, std::string& error);

    // compile_signposts.cpp
    bool build_signposts(std::vector<BYTE>& bytes, std::string& error);

    // The traffic tables (compile_tmc.cpp): collected once the roads are
    // cut, then (once they have waited in the scratch file) made and
    // written to the folder on a thread of their own from the time the
    // road geometry gives the gids (waited for once the other stages are
    // done); traffic_error tells why they were not.
    struct TrafficTables;
    std::unique_ptr<TrafficTables> traffic;
    std::thread traffic_writer;
    bool traffic_written = false;
    std::string traffic_error;
    void collect_traffic_tables();
    bool put_traffic_aside(Aside& aside, std::string& error);
    bool start_traffic_writer(const Aside& aside, std::string& error);
    bool finish_traffic_tables(std::string& error);
    void collect_traffic_paths(TrafficTables& t, const std::vector<std::int64_t>& road_ways);
    static bool write_traffic_tables(TrafficTables& t, MapFolder& folder, std::string& error);
};

} // namespace xr_mapcompile
