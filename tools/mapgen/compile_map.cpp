// The map compiler: OSM model -> map folder, stage by stage.
#include "tools/mapgen/compile_stages.h"

#include "common/update/xr_mapcontentslayout.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <thread>

namespace fs = std::filesystem;

namespace xr_mapcompile {

namespace {

// Map x is easting plus this, at least: roads up to so far west of the
// middle meridian keep the first origin that maps were made with.
constexpr int FIRST_FALSE_EASTING = 500000;
// Roads reach at most this far either side of the middle meridian (metres):
// lengths in the projection stay within about 1.2 percent.
constexpr double MAX_HALF_WIDTH = 1000000;
// The largest bucket of the geometry files besides the roads', well within
// the readers' shared inflate buffer.
constexpr int LARGEST_GEOM_BUCKET = 32768;

} // namespace

// The error of roads wider than a map holds.
std::string too_wide()
{
    return "the roads span more than a map can hold (about " + std::to_string(int(2 * MAX_HALF_WIDTH / 1000)) +
           " km across)";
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

std::vector<BYTE> text_bytes(const std::string& text)
{
    return std::vector<BYTE>(text.begin(), text.end());
}

// The files that are the same in every map folder: the language list, the
// POI classes, the layer configuration and the symbol library. The character tables are left
// out: without them the navigator takes the same tables built into it.
bool write_fixed_files(MapFolder& folder, std::string& error)
{
    return folder.write("maplcs.dat", text_bytes("eng\n"), error) &&
           folder.write("poi.reg", text_bytes(xr_poi_registry_text()), error) &&
           folder.write("maemo.reg", text_bytes(xr_compiled_map_configuration()), error) &&
           folder.write("symbols.lib", xr_compiled_symbol_library(), error);
}

bool Compiler::run(MapFolder& folder, std::string& error)
{
    out = &folder;
    if (!choose_projection(error) || !build_roads_and_layers(error) || !build_road_graph(error))
        return false;
    // Of the graph's placement only the gids are read on.
    std::vector<int>().swap(graph_result.tile_numbers);
    std::vector<bool>().swap(graph_result.main_level);
    std::vector<int>().swap(graph_result.edge_numbers);
    start_map_id();
    // Each stage's files go to the folder, and what no later stage
    // reads is freed, as soon as the stage is done. The traffic tables
    // are written meanwhile.
    if (!build_address_database(error))
        return false;
    std::vector<PlannedStreet>().swap(planned_streets);
    // The record of the files last, once every other one is written.
    return finish_traffic_tables(error) && build_settings(error) && write_files(error) &&
           out->record_contents(map_name(), error);
}

// The road pieces, and meanwhile on a thread of its own the layers that
// read the OSM objects alone (areas, place names, POIs, symbols), which go
// to the folder then: a processor would wait otherwise, and they are done
// before the road graph sets the objects aside.
bool Compiler::build_roads_and_layers(std::string& error)
{
    keep_projections();
    std::string layers_error;
    bool layers_made = false;
    std::thread layers([&] {
        layers_made = build_areas(layers_error) && build_labels(layers_error) && build_pois(layers_error) &&
                      build_symbols(layers_error) && write_files(layers_error);
    });
    const bool roads_built = build_roads(error);
    layers.join();
    if (roads_built && !layers_made)
        error = layers_error;
    return roads_built && layers_made;
}

// The road graph and the road geometry, on their own: their working memory
// is the largest of the compile, and none of the other files add to it.
// What they do not read waits in the scratch file meanwhile: the pieces,
// the node table, the ways and the tagged nodes from the start (the
// connector search reads none of them either), the traffic tables until
// the road geometry gives the gids, the network's points once the road
// geometry is made (which goes to the folder then).
bool Compiler::build_road_graph(std::string& error)
{
    XrGraphWriterOptions graph_options;
    graph_options.zlib_level = ZLIB_LEVEL;
    // The address database keeps a street record at every road's gid.
    graph_options.name_references = true;
    // The projected nodes are projected again as later stages ask.
    std::vector<std::atomic<std::uint64_t>>().swap(projected);
    // The connectors are looked for on a thread of their own while the
    // objects are set aside and the road geometry is made (which draws the
    // roads at the categories they had) and raised once it is; the graph's
    // limits are fitted to them.
    std::vector<char> raise;
    std::jthread connector_search([&] { raise = xr_find_connectors(net); });
    collect_traffic_tables();
    Aside aside;
    // Freed pages stay with the heap between the stages: giving them back
    // (malloc_trim) took a system call and a flush of every processor's
    // address cache for each free block, and a fault for each page used
    // again, a third of a large compile's time for about 1 MiB off its peak.
    if (!put_pieces_aside(aside, error) || !put_objects_aside(aside, error) || !put_traffic_aside(aside, error))
        return false;
    // A large region takes larger tiles and buckets.
    graph_options.largest_tile_edges = xr_graph::MAX_TILE_EDGES;
    graph_options.grow_geometry_buckets = true;
    graph_options.tile_numbers = options.tile_numbers;
    graph_options.geometry_nodes = options.geometry_nodes;
    std::vector<BYTE> roads_bytes;
    // The network's points wait in the scratch file while the road
    // geometry is read back, its bytes once they are in the folder.
    auto points_done = [&](std::string& err) {
        connector_search.join();
        xr_apply_connectors(net, raise);
        std::vector<char>().swap(raise);
        xr_fit_category_limits(net, graph_options);
        xr_fit_hash_capacities(net, graph_options);
        if (!put_lines_aside(aside, net.shared_first, net.shared_points, err))
            return false;
        return start_traffic_writer(aside, err);
    };
    auto geometry_done = [&](std::string& err) {
        if (!out->write("roads.qt", roads_bytes, err))
            return false;
        std::vector<BYTE>().swap(roads_bytes);
        return true;
    };
    // The graph goes to its file in pieces, as it is put together.
    auto graph_piece = [&](const BYTE* bytes, size_t size, std::string& err) {
        return out->append("graph.bin", bytes, size, err);
    };
    // A road record is a piece of a way (edge i is piece i): its road is
    // found by the pieces of each road, and the road's way in the roads by
    // way, turned round once an error asks.
    auto way_of_road = std::make_shared<std::vector<std::int64_t>>();
    graph_options.geometry_naming.source = [this, way_of_road](int edge) {
        if (way_of_road->empty()) {
            way_of_road->resize(roads.size());
            for (const auto& [way, road] : roads_by_way)
                (*way_of_road)[road] = way;
        }
        const auto after = std::upper_bound(road_first.begin(), road_first.end(), static_cast<std::uint32_t>(edge));
        return XrGeomSource{"way", (*way_of_road)[static_cast<size_t>(after - road_first.begin() - 1)]};
    };
    graph_options.geometry_naming.place = [this](const XrPoint& at) { return place_of(at); };
    if (!build_graph(net, graph_options, roads_bytes, graph_piece, graph_result, error, geometry_done,
                     points_done) ||
        !out->close("graph.bin", error))
        return false;
    if (!write_files(error))
        return false;
    net = XrNetwork();
    return take_back(aside, error) && take_objects_back(aside, error);
}

// The address database. The address plan reads the node table and the
// tagged nodes only for the towns and the house numbers, which it finds
// first: they are let go of then (once the map id's thread has read them
// too). The address database is built from its plan alone: the pieces and
// their points go before. No later stage reads any of them.
bool Compiler::build_address_database(std::string& error)
{
    if (!plan_addresses(
            [&] {
                objects_read.wait();
                let_go_of_nodes();
            },
            error))
        return false;
    const size_t piece_count = pieces.size();
    std::vector<PieceEnds>().swap(pieces);
    std::vector<XrPoint>().swap(line_points);
    std::vector<std::uint32_t>().swap(line_first);
    if (!build_addresses(piece_count, error) || !write_files(error))
        return false;
    hash_address_database();
    addresses.reset();
    return true;
}

// The options of a geometry file besides the roads': buckets grow as
// a large region needs.
XrGeomFileOptions Compiler::geom_options() const
{
    XrGeomFileOptions o;
    o.largest_bucket_bytes = LARGEST_GEOM_BUCKET;
    o.max_nodes = options.geometry_nodes;
    o.naming.place = [this](const XrPoint& at) { return place_of(at); };
    return o;
}

std::string Compiler::place_of(const XrPoint& at) const
{
    double lon = 0, lat = 0;
    if (!projection->from_map(at.x, at.y, lon, lat))
        return "x " + std::to_string(at.x) + ", y " + std::to_string(at.y) + " of the map";
    char text[64];
    std::snprintf(text, sizeof text, "latitude %.6f, longitude %.6f", lat, lon);
    return text;
}

// A geometry file of the records. One without records is written in
// the version without a format table: its 64 words would code nothing.
bool Compiler::geom_file(const std::vector<XrGeomRec*>& recs, XrGeomFileOptions o, std::vector<BYTE>& out,
                      std::string& error)
{
    XrGeomRecordVector list(recs);
    return geom_file(list, o, out, error);
}

bool Compiler::geom_file(XrGeomRecordList& recs, XrGeomFileOptions o, std::vector<BYTE>& out, std::string& error)
{
    if (recs.size() == 0)
        o.version = static_cast<int>(xrqt::VERSION_MIN);
    return build_xrqt(recs, o, out, error);
}

// Transverse Mercator in metres around the data's middle longitude.
bool Compiler::choose_projection(std::string& error)
{
    double lon_min = 1e9, lon_max = -1e9, lat_min = 1e9, lat_max = -1e9, lat_sum = 0;
    int count = 0;
    for (const XrOsmWay& w : data.ways) {
        if (tag(w.tags, "highway") == nullptr)
            continue;
        long i = -1;
        for (std::int64_t r : w.refs) {
            i = data.nodes.index_after(r, i);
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

// The map's identifier is hashed over its files in this order; those
// before the address database are made (the road numbers) and read back
// on a thread of their own while it is planned and built, which leaves a
// processor free. The signposts are made there too, before the plan lets
// go of the node table.
void Compiler::start_map_id()
{
    id_hasher = std::thread([this] {
        std::vector<BYTE> numbers, signs;
        const bool made = build_numbers(numbers, map_id_error) && build_signposts(signs, map_id_error);
        std::vector<PieceAt>().swap(pieces_at);
        states_named = has_states();
        objects_read.count_down();
        if (!made || !out->write("numbers.qt", numbers, map_id_error) ||
            !out->write("signs.bin", signs, map_id_error))
            return;
        std::vector<BYTE>().swap(numbers);
        std::vector<BYTE>().swap(signs);
        for (const char* f :
            {"graph.bin", "roads.qt", "areas.qt", "labels.qt", "pc.qt", "pb.qt", "numbers.qt", "pois.qt"})
            if (!out->hash_written(f, map_id, map_id_error))
                return;
    });
}

// The address database and the symbols go into the identifier on a
// thread of their own, once the files before them have.
void Compiler::hash_address_database()
{
    id_hasher = std::thread([this, before = std::move(id_hasher)]() mutable {
        before.join();
        for (const char* f : {"addr.dat", "symbols.qt"})
            if (!map_id_error.empty() || !out->hash_written(f, map_id, map_id_error))
                return;
    });
}

bool Compiler::build_settings(std::string& error)
{
    id_hasher.join();
    if (!map_id_error.empty()) {
        error = map_id_error;
        return false;
    }
    char guid[40];
    std::snprintf(guid, sizeof guid, "%016llx", static_cast<unsigned long long>(map_id.h));
    // The record's mark first: a copy cut off inside the file keeps it.
    text_file("mapdata.ini", "REGEDIT4\n\n[\\general]\n" + std::string(xr_mapcontents::RECORDED_KEY) + "=" +
                                 xr_mapcontents::FILE_NAME + "\nprojection=" + projection_text + "\nname=" + map_name() +
                                 "\nversion=" + options.version + "\ncountry_names_included=" + (states_named ? "1" : "0") +
                                 "\n");
    text_file("version.txt", "GUID: " + std::string(guid) + "\nVersion: " + options.version +
                                 "\nMap version: 7\nVendor: OpenStreetMap contributors\n");
    return true;
}

// The stage's files, freed once in the folder (their blocks serve the
// next stage: the heap is trimmed where larger lists go).
bool Compiler::write_files(std::string& error)
{
    for (const auto& [name, bytes] : files)
        if (!out->write(name, bytes, error))
            return false;
    files.clear();
    return true;
}


namespace {

bool compile_into(const XrOsmData& data, XrOsmData* spare, MapFolder& folder, const XrCompileOptions& options,
                  XrCompileStats& stats, std::string& error)
{
    Compiler compiler(data, spare, options, stats);
    return compiler.run(folder, error) && folder.commit(error);
}

} // namespace

} // namespace xr_mapcompile

using namespace xr_mapcompile;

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
