// The TMC tables of the roads ("tmc_locations.bin", "tmc_paths.bin"), so that
// traffic messages can name places on any map.
#include "tools/mapgen/compile_stages.h"

#include "tools/mapgen/tmc_writer.h"

namespace xr_mapcompile {

namespace {

constexpr std::uint32_t AGAINST = 0x80000000u;
constexpr std::uint32_t CODES_PER_TABLE = 65535;
constexpr std::uint32_t MAX_TABLES = 9; // table texts "001" .. "009"
constexpr std::size_t MAX_PATHS = 65535;
constexpr std::size_t MAX_PATH_EDGES = 65534;
constexpr std::uint32_t NONE = 0xFFFFFFFFu;

} // namespace

// The tables while they are made.
struct Compiler::TrafficTables {
    std::vector<std::uint32_t> location_of; // by node index
    std::vector<TmcLocationAt> locations;
    TmcPathRecords records;
    // The runs whose paths are made: run r's pieces are run_gids[run_first[r]
    // .. run_first[r + 1]) (by number as collected, then by gid), its
    // points and the locations of its nodes (one more each, NONE where the
    // tables were full) from run_first[r] + r; each path is a run, AGAINST
    // set when it goes the other way. The paths, and the locations' entries
    // in them, are made from the runs as the file is written.
    std::vector<std::uint32_t> run_first{0}, run_gids, path_run, run_locations;
    std::vector<XrPoint> run_points;
    // Where the lists wait in the scratch file while the road geometry is
    // made.
    Scratch::Place locations_at, keys_at, run_first_at, run_gids_at, path_run_at, run_locations_at, run_points_at;

    bool put_aside(Scratch& scratch, const MapFolder& folder, std::string& error)
    {
        return scratch.put(folder, locations, locations_at, error) &&
               scratch.put(folder, records.keys, keys_at, error) &&
               scratch.put(folder, run_first, run_first_at, error) &&
               scratch.put(folder, run_gids, run_gids_at, error) &&
               scratch.put(folder, path_run, path_run_at, error) &&
               scratch.put(folder, run_locations, run_locations_at, error) &&
               scratch.put(folder, run_points, run_points_at, error);
    }

    bool take_back(const Scratch& scratch, std::string& error)
    {
        return scratch.take(locations, locations_at, error) && scratch.take(records.keys, keys_at, error) &&
               scratch.take(run_first, run_first_at, error) && scratch.take(run_gids, run_gids_at, error) &&
               scratch.take(path_run, path_run_at, error) &&
               scratch.take(run_locations, run_locations_at, error) &&
               scratch.take(run_points, run_points_at, error);
    }

    // The lists at their size: every end of a piece becomes a location.
    void reserve(size_t node_count, const std::vector<PieceEnds>& pieces)
    {
        location_of.assign(node_count, NONE);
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
        // No more than every piece, each run's points one more (the
        // untouched rest of a list costs no memory).
        run_gids.reserve(pieces.size());
        run_points.reserve(2 * pieces.size());
        run_locations.reserve(2 * pieces.size());
    }

    // The location of a node (made when it is first met); -1 when the
    // tables are full.
    int location(std::int32_t node, const XrPoint& at)
    {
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
        }
        return static_cast<int>(index);
    }

    // Calls f(location, entry) for each location that a path passes, path
    // by path and along each.
    template <class F>
    void each_entry(F f) const
    {
        for (size_t id = 0; id < path_run.size(); ++id) {
            const std::uint32_t r = path_run[id] & ~AGAINST;
            const bool against = (path_run[id] & AGAINST) != 0;
            const size_t n = run_first[r + 1] - run_first[r] + 1;
            const std::uint32_t* at = run_locations.data() + run_first[r] + r;
            for (size_t k = 0; k < n; ++k) {
                const std::uint16_t position = static_cast<std::uint16_t>(k);
                if (const std::uint32_t location = at[against ? n - 1 - k : k]; location != NONE)
                    f(location, TmcPathEntryDef{static_cast<std::uint16_t>(id), position, position});
            }
        }
    }

    // The locations' records: each location's entries in the order the
    // paths pass it, at most MAX_RECORD_ENTRIES a location.
    void list_entries()
    {
        constexpr std::uint32_t MOST = xr_tmc_layout::MAX_RECORD_ENTRIES;
        records.first.assign(records.keys.size() + 1, 0);
        each_entry([&](std::uint32_t location, const TmcPathEntryDef&) {
            records.first[location + 1] += records.first[location + 1] < MOST;
        });
        for (size_t i = 1; i < records.first.size(); ++i)
            records.first[i] += records.first[i - 1];
        records.entries.resize(records.first.back());
        std::vector<std::uint32_t> fill(records.first.begin(), records.first.end() - 1);
        each_entry([&](std::uint32_t location, const TmcPathEntryDef& entry) {
            if (fill[location] < records.first[location + 1])
                records.entries[fill[location]++] = entry;
        });
    }
};

Compiler::Compiler(const XrOsmData& data, XrOsmData* spare, const XrCompileOptions& options, XrCompileStats& stats)
    : data(data), spare(spare), options(options), stats(stats)
{
}

Compiler::~Compiler()
{
    if (traffic_writer.joinable())
        traffic_writer.join();
    if (id_hasher.joinable())
        id_hasher.join();
}

// TMC tables of the roads: every way is a path in each direction it may be
// driven (its edges against the way carry the top bit), and every node
// where its pieces meet or end is a location (tables from 1, codes from 1,
// in the order the ways meet them) at its position along the path. The
// tables read no node but the number of them, of the ways only the roads'
// ids, and of the pieces their ends, points and gids: they are collected
// from the cut roads (each run of pieces by their numbers), and written
// once the gids are known.
void Compiler::collect_traffic_tables()
{
    std::vector<std::int64_t> road_ways(roads.size());
    for (size_t i = 0; i < roads.size(); ++i)
        road_ways[i] = roads[i].way->id;
    // The roads of one way's lines follow one another: its paths once.
    road_ways.erase(std::unique(road_ways.begin(), road_ways.end()), road_ways.end());
    traffic = std::make_unique<TrafficTables>();
    traffic->reserve(data.nodes.ids.size(), pieces);
    collect_traffic_paths(*traffic, road_ways);
    std::vector<std::uint32_t>().swap(traffic->location_of);
}

// The tables collected wait in the scratch file until the gids are known.
bool Compiler::put_traffic_aside(Aside& aside, std::string& error)
{
    return traffic->put_aside(aside.scratch, *out, error);
}

// The tables back from the scratch file, the runs' pieces by their gids,
// and the tables made and written to the folder on a thread of their own,
// which reads nothing else of the compile.
bool Compiler::start_traffic_writer(const Aside& aside, std::string& error)
{
    if (!traffic->take_back(aside.scratch, error))
        return false;
    for (std::uint32_t& gid : traffic->run_gids)
        gid = graph_result.gids[gid];
    traffic_writer = std::thread([this] {
        traffic_written = write_traffic_tables(*traffic, *out, traffic_error);
        traffic.reset();
    });
    return true;
}

// Waits for the traffic tables to be written. No later stage reads the
// road pieces, their points or their gids.
bool Compiler::finish_traffic_tables(std::string& error)
{
    traffic_writer.join();
    std::vector<PieceEnds>().swap(pieces);
    std::vector<XrPoint>().swap(line_points);
    std::vector<std::uint32_t>().swap(line_first);
    std::vector<std::uint32_t>().swap(road_first);
    std::vector<std::pair<std::int64_t, std::uint32_t>>().swap(roads_by_way);
    std::vector<std::uint32_t>().swap(graph_result.gids);
    if (!traffic_written)
        error = traffic_error;
    return traffic_written;
}

// The paths of the roads' ways: each run of consecutive pieces of a way, a
// path each way it may be driven.
void Compiler::collect_traffic_paths(TrafficTables& t, const std::vector<std::int64_t>& road_ways)
{
    // One run at a time: its pieces, the locations of its nodes in order
    // and their points, each list reused from run to run.
    std::vector<int> run, at;
    std::vector<XrPoint> points;
    auto add_run = [&] {
        const int oneway = roads[static_cast<size_t>(pieces[static_cast<size_t>(run.front())].road)].oneway;
        at.clear();
        points.clear();
        const std::span<const XrPoint> first = net.points(static_cast<size_t>(run.front()));
        at.push_back(t.location(pieces[static_cast<size_t>(run.front())].first_node, first.front()));
        points.push_back(first.front());
        for (int p : run) {
            const std::span<const XrPoint> e = net.points(static_cast<size_t>(p));
            at.push_back(t.location(pieces[static_cast<size_t>(p)].last_node, e.back()));
            points.push_back(e.back());
        }
        bool kept = false;
        for (int against = 0; against < 2; ++against) {
            if ((against == 0 && oneway == 2) || (against == 1 && oneway == 1) || t.path_run.size() >= MAX_PATHS)
                continue;
            if (!kept) {
                for (int p : run)
                    t.run_gids.push_back(static_cast<std::uint32_t>(p));
                t.run_points.insert(t.run_points.end(), points.begin(), points.end());
                for (const int location : at)
                    t.run_locations.push_back(location < 0 ? NONE : static_cast<std::uint32_t>(location));
                t.run_first.push_back(static_cast<std::uint32_t>(t.run_gids.size()));
                kept = true;
            }
            t.path_run.push_back(static_cast<std::uint32_t>(t.run_first.size() - 2) | (against ? AGAINST : 0));
        }
    };
    for (const std::int64_t way : road_ways) {
        run.clear();
        each_piece_of_way(way, [&](int p) {
            const PieceEnds& pc = pieces[static_cast<size_t>(p)];
            if (!run.empty() && (pieces[static_cast<size_t>(run.back())].last_node != pc.first_node ||
                                 run.size() >= MAX_PATH_EDGES)) {
                add_run();
                run.clear();
            }
            run.push_back(p);
        });
        if (!run.empty())
            add_run();
    }
}

// The location table, then the path table, to the folder: the inputs of
// each freed once it is made, its bytes once written.
bool Compiler::write_traffic_tables(TrafficTables& t, MapFolder& folder, std::string& error)
{
    const std::uint32_t buckets = static_cast<std::uint32_t>(t.locations.size() / 8 + 1);
    if (!folder.write("tmc_locations.bin", tmc_plain_locations_file(buckets, t.locations), error))
        return false;
    std::vector<TmcLocationAt>().swap(t.locations);
    t.list_entries();
    std::vector<std::uint32_t>().swap(t.run_locations);
    auto path_of = [&](size_t id, TmcPathDef& path) {
        const std::uint32_t r = t.path_run[id] & ~AGAINST;
        const bool against = (t.path_run[id] & AGAINST) != 0;
        const size_t first = t.run_first[r], n = t.run_first[r + 1] - first;
        const XrPoint* points = t.run_points.data() + first + r;
        path.edges.resize(n);
        path.points.resize(n + 1);
        for (size_t k = 0; k < n; ++k)
            path.edges[k] = t.run_gids[first + (against ? n - 1 - k : k)] | (against ? AGAINST : 0);
        for (size_t k = 0; k <= n; ++k) {
            const XrPoint& p = points[against ? n - k : k];
            path.points[k] = TmcPointDef{static_cast<std::uint16_t>(k), p.x, p.y};
        }
    };
    std::vector<std::vector<BYTE>> paths =
        tmc_listed_paths_pieces(buckets, std::move(t.records), t.path_run.size(), path_of, ZLIB_LEVEL);
    for (std::vector<BYTE>& piece : paths) {
        if (!folder.append("tmc_paths.bin", piece.data(), piece.size(), error))
            return false;
        std::vector<BYTE>().swap(piece);
    }
    return folder.close("tmc_paths.bin", error);
}

} // namespace xr_mapcompile
